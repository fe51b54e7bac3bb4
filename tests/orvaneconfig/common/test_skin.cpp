// The skin folder the build generates: every image the table names, at its size, with
// the sprite pieces the screens cut from it; and every image name the program's
// sources use is one the generator draws.
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include "SkinList.h"
#include "TestApp.h"
#include "backend/SFQtProcess.h"

namespace {

QString SkinDir()
{
    return QCoreApplication::applicationDirPath() + "/Skin/";
}

const skin::Entry* Find(const QString& name)
{
    for (const skin::Entry& e : skin::kEntries) {
        if (name == QLatin1String(e.name))
            return &e;
    }
    return nullptr;
}

TEST(Skin, EveryImageIsGeneratedAtItsSize)
{
    TestApp app;
    QSet<QString> seen;
    for (const skin::Entry& e : skin::kEntries) {
        const QString name = QLatin1String(e.name);
        EXPECT_FALSE(seen.contains(name)) << "listed twice: " << e.name;
        seen.insert(name);
        QImageReader reader(SkinDir() + name);
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << e.name << ": " << reader.errorString().toStdString();
        EXPECT_EQ(img.size(), QSize(e.width, e.height)) << e.name;
        if (e.kind == skin::Kind::Spinner) {
            EXPECT_TRUE(reader.supportsAnimation()) << e.name;
            EXPECT_EQ(reader.imageCount(), static_cast<int>(e.arg)) << e.name;
            int frames = 1;
            while (reader.canRead() && !reader.read().isNull())
                ++frames;
            EXPECT_EQ(frames, static_cast<int>(e.arg)) << e.name;
        }
    }
}

// Sprite pieces as the screens' style records give them: all inside their pictures.
TEST(Skin, SpritePiecesLieInsideTheirPictures)
{
    TestApp app;
    const struct {
        const char* image;
        std::vector<std::wstring> pieces;
    } sprites[] = {
        {"Frame.png",
         {L"0,0,10,27", L"30,0,1,27", L"138,0,10,27", L"0,0,10,30", L"30,0,1,30", L"138,0,10,30", L"0,27,1,80",
          L"0,110,1,20", L"0,139,10,1", L"10,139,1,1", L"138,139,10,1", L"147,110,1,20", L"147,27,1,80",
          L"11,41,23,14", L"41,41,23,14", L"71,41,23,14", L"0,130,10,10", L"10,130,1,10", L"138,130,10,10"}},
        {"FrameMain.png",
         {L"0,0,10,1", L"30,0,1,1", L"138,0,10,1", L"0,65,1,1", L"0,139,10,1", L"10,139,30,1", L"138,139,10,1",
          L"147,65,1,1"}},
        {"ComboBox_small.png", {L"0,0,88,21", L"0,66,88,22", L"0,44,88,22", L"0,22,88,22"}},
        // The encode page's combos and time fields (pieces cut one pixel larger than written).
        {"ComboBox.png", {L"0,2,151,23", L"0,58,151,23", L"0,86,151,24", L"0,58,151,24", L"0,30,151,23"}},
        {"bg_time_noal.png",
         {L"0,0,182,27", L"0,26,182,27", L"0,52,182,27", L"0,72,182,27", L"161,0,21,27", L"161,13,21,14"}},
        {"ListCtrlnew.png",
         {L"0,0,1,27", L"2,0,2,27", L"0,34,14,13", L"14,34,1,13", L"19,34,1,13", L"20,34,14,13", L"34,0,13,14",
          L"34,14,13,1", L"34,19,13,1", L"34,20,13,14", L"5,0,13,27", L"34,34,13,13"}},
    };
    for (const auto& s : sprites) {
        const QImage img(SkinDir() + s.image);
        ASSERT_FALSE(img.isNull()) << s.image;
        for (const std::wstring& piece : s.pieces) {
            const QRect r = SFParseSkinRect(piece);
            EXPECT_TRUE(img.rect().contains(r)) << s.image << " " << QString::fromStdWString(piece).toStdString();
        }
    }
}

// The dialog frame: an opaque title band and border around a see-through middle, so the
// dialog's own background shows inside whatever size the pieces are tiled to.
TEST(Skin, DialogFrameHasBandBorderAndClearMiddle)
{
    TestApp app;
    const QImage frame = QImage(SkinDir() + "Frame.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(frame.isNull());
    const struct {
        int x, y;
        bool opaque;
    } probes[] = {
        {0, 0, true},     {30, 13, true},  {147, 26, true}, {0, 60, true},   {147, 120, true},
        {70, 139, true},  {30, 27, false}, {30, 29, false}, {5, 100, false}, {140, 130, false},
    };
    for (const auto& pr : probes)
        EXPECT_EQ(qAlpha(frame.pixel(pr.x, pr.y)) == 255, pr.opaque) << pr.x << "," << pr.y;
    // The three close-button pieces differ (normal, hover, pressed).
    const QImage a = frame.copy(11, 41, 23, 14);
    const QImage b = frame.copy(41, 41, 23, 14);
    const QImage c = frame.copy(71, 41, 23, 14);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

// Button states must be told apart.
TEST(Skin, StatesOfOneControlDiffer)
{
    TestApp app;
    const std::vector<std::vector<const char*>> groups = {
        {"btn_nor.png", "btn_over.png", "btn_down.png", "btn_dis.png"},
        {"close-normal.png", "close-hover.png", "close-pressed.png", "close-disabled.png"},
        {"update_n.png", "update_h.png", "update_p.png", "update_d.png"},
        {"home_check.png", "home_h.png", "home_n.png"},
        {"Select_Check.png", "Select_unCheck.png", "Select_UnableCheck.png", "Select_UnableUnCheck.png"},
        {"check_p.png", "check_h.png", "check_d.png"},
        {"down_nor.png", "delect_nor.png"},
        {"button_n.png", "button_h.png", "button_p.png", "button_d.png"},
        {"tabAll_Check.png", "tabAll_unCheck.png"},
        {"radio_check.png", "radio_uncheck.png"},
        {"max_press.png", "max_hover.png", "max_disabled.png", "min_press.png", "min_hover.png", "min_disabled.png"},
        {"start.png", "loadfaile.png"},
    };
    for (const auto& group : groups) {
        for (size_t i = 0; i < group.size(); ++i) {
            for (size_t j = i + 1; j < group.size(); ++j)
                EXPECT_NE(QImage(SkinDir() + group[i]), QImage(SkinDir() + group[j])) << group[i] << " " << group[j];
        }
    }
}

// Pictures that stand for what a control does show it: the template tab's two cards
// (at the size of their buttons) each carry their glyph above the caption's middle, and a
// time field's own step arrows carry theirs.
TEST(Skin, PicturesOfChoicesAndArrowsShowTheirGlyph)
{
    TestApp app;
    const struct {
        const char* image;
        QSize size;
        QRect glyphArea;
    } cases[] = {
        {"loadmode_nor.png", QSize(200, 155), QRect(60, 10, 80, 60)},
        {"addmode_nor.png", QSize(200, 155), QRect(60, 10, 80, 60)},
        {"time_up.png", QSize(21, 13), QRect(4, 1, 13, 11)},
        {"time_down.png", QSize(21, 13), QRect(4, 1, 13, 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const QImage img = QImage(SkinDir() + c.image).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), c.size);
        int glyph = 0;
        for (int y = c.glyphArea.top(); y <= c.glyphArea.bottom(); ++y)
            for (int x = c.glyphArea.left(); x <= c.glyphArea.right(); ++x) {
                const QColor px = img.pixelColor(x, y);
                // Stroke pixels: the accent blue or the dark ink, not the face around them.
                if (px.alpha() > 128 && (px.blue() - px.red() > 60 || px.lightness() < 150))
                    ++glyph;
            }
        EXPECT_GE(glyph, 10) << "no glyph drawn";
    }
}

// Every image name written in the program's sources is drawn by the generator.
TEST(Skin, EveryNameTheProgramUsesIsGenerated)
{
    const QRegularExpression literal(QStringLiteral("\"/?([A-Za-z0-9_\\-\\.]+\\.(?:png|gif|ico))\""));
    QDirIterator it(QStringLiteral(ORV_SOURCE_DIR "/orvaneconfig"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ++files;
        const QString text = QString::fromUtf8(f.readAll());
        auto matches = literal.globalMatch(text);
        while (matches.hasNext()) {
            const QString name = matches.next().captured(1);
            EXPECT_NE(Find(name), nullptr) << name.toStdString() << " in " << f.fileName().toStdString()
                                           << " is not in the skin generator's table";
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace

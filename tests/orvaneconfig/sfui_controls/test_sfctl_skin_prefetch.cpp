// Skin pictures decoded ahead on their own thread: the controls get the same pictures
// as from the files, whether the thread got there first or the GUI thread asked first.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include "SFCtlTestKit.h"
#include "backend/SFQTChrome.h"
#include "backend/SFQtProcess.h"
#include "backend/SFSkinPrefetch.h"
#include "controls/SFControlKit.h"

namespace {

// Kinds of picture Qt turns into pixmaps differently: opaque, with alpha, with an alpha
// channel that is all opaque, a palette with a transparent entry, grey, one bit.
QImage Picture(int kind, int seed)
{
    const int w = 17 + seed % 13, h = 9 + seed % 7;
    QImage argb(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            argb.setPixel(x, y, qRgba((x * 15 + seed) & 255, (y * 31 + seed * 7) & 255, (seed * 53) & 255,
                                      kind == 1 ? (x * 40 + y * 9) & 255 : 255));
    switch (kind % 6) {
    case 0:
        return argb.convertToFormat(QImage::Format_RGB32);
    case 1:
    case 2:
        return argb;
    case 3: {
        QImage indexed = argb.convertToFormat(QImage::Format_Indexed8);
        QVector<QRgb> table = indexed.colorTable();
        table[0] = qRgba(0, 0, 0, 0);
        indexed.setColorTable(table);
        return indexed;
    }
    case 4:
        return argb.convertToFormat(QImage::Format_Grayscale8);
    default:
        return argb.convertToFormat(QImage::Format_Mono);
    }
}

class SkinPrefetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SFCtlApp();
        ASSERT_TRUE(dir.isValid());
        SFSetSkinPath((dir.path() + QLatin1Char('/')).toStdWString());
    }
    void TearDown() override
    {
        SFEndSkinPrefetch();
        SFCtlSkin(); // the other suites' skin root again
    }

    QString File(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // Writes count pictures of every kind and keeps what QPixmap makes of each file.
    void MakePictures(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0'));
            ASSERT_TRUE(Picture(i % 6, i).save(File(name)));
            names.push_back(name);
            direct.push_back(QPixmap(File(name)).toImage());
            ASSERT_FALSE(direct.back().isNull());
        }
        QFile broken(File(QStringLiteral("broken.png")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\n not a picture");
    }

    void ExpectSameAsFile(const QPixmap& got, int i) const
    {
        SCOPED_TRACE(names[i].toStdString());
        ASSERT_FALSE(got.isNull());
        const QImage image = got.toImage();
        EXPECT_EQ(got.hasAlphaChannel(), direct[i].hasAlphaChannel());
        EXPECT_EQ(image.format(), direct[i].format());
        EXPECT_EQ(image.size(), direct[i].size());
        EXPECT_TRUE(image == direct[i]) << "pixels differ";
    }

    void WaitForAllDecoded()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return SFSkinPrefetchPending() == 0; }, 20000))
            << SFSkinPrefetchPending() << " files still waiting";
    }

    QTemporaryDir dir;
    std::vector<QString> names;
    std::vector<QImage> direct;
};

TEST_F(SkinPrefetchTest, PicturesDecodedAheadAreTheFilesPicturesAndNeedNoFileLater)
{
    MakePictures(12);
    SFStartSkinPrefetch();
    EXPECT_LE(SFSkinPrefetchPending(), 13) << "the PNG files of the folder, the broken one too";
    WaitForAllDecoded();
    // From here only the decoded images can give the pictures.
    for (const QString& name : names)
        ASSERT_TRUE(QFile::remove(File(name)));
    for (size_t i = 0; i < names.size(); ++i)
        ExpectSameAsFile(SFLoadSkinPixmap(names[i].toStdWString()), static_cast<int>(i));
    EXPECT_TRUE(SFLoadSkinPixmap(L"broken.png").isNull());

    // The window chrome's own copies share the one picture.
    std::unique_ptr<QPixmap> chrome(SFLoadSkinPng(names[1].toStdWString()));
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->cacheKey(), SFLoadSkinPixmap(names[1].toStdWString()).cacheKey());
    ExpectSameAsFile(*chrome, 1);
    EXPECT_EQ(SFLoadSkinPng(L""), nullptr);
    EXPECT_EQ(SFLoadSkinPng(L"broken.png"), nullptr);
}

TEST_F(SkinPrefetchTest, PicturesAskedForBeforeTheThreadGotThereAreTheFilesPictures)
{
    MakePictures(240);
    SFStartSkinPrefetch();
    // Last name first, while the thread works from the first: some are decoded by the
    // GUI thread (one perhaps while the thread decodes it too), the rest taken decoded.
    for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i)
        ExpectSameAsFile(SFLoadSkinPixmap(names[i].toStdWString()), i);
    // At most the broken file, which nobody asked for, is left to the thread.
    EXPECT_LE(SFSkinPrefetchPending(), 1);
    WaitForAllDecoded();
    EXPECT_TRUE(SFLoadSkinPixmap(L"broken.png").isNull());
    // Every picture came once: asked again, the shared one.
    for (size_t i = 0; i < names.size(); i += 37) {
        const QPixmap again = SFLoadSkinPixmap(names[i].toStdWString());
        EXPECT_EQ(again.cacheKey(), SFLoadSkinPixmap(names[i].toStdWString()).cacheKey());
    }
}

TEST_F(SkinPrefetchTest, EndingDropsWhatNobodyTookAndLaterFilesLoadAsAlways)
{
    MakePictures(6);
    // Without a skin folder nothing starts.
    SFSetSkinPath(std::wstring());
    SFStartSkinPrefetch();
    EXPECT_EQ(SFSkinPrefetchPending(), 0);
    SFSetSkinPath((dir.path() + QLatin1Char('/')).toStdWString());

    SFStartSkinPrefetch();
    WaitForAllDecoded();
    // Started again: the folder is read afresh.
    const QImage added = Picture(2, 99);
    ASSERT_TRUE(added.save(File(QStringLiteral("added.png"))));
    const QImage addedDirect = QPixmap(File(QStringLiteral("added.png"))).toImage();
    SFStartSkinPrefetch();
    WaitForAllDecoded();
    ASSERT_TRUE(QFile::remove(File(QStringLiteral("added.png"))));
    const QPixmap addedGot = SFLoadSkinPixmap(L"added.png");
    ASSERT_FALSE(addedGot.isNull()) << "decoded by the second prefetch";
    EXPECT_TRUE(addedGot.toImage() == addedDirect);
    SFEndSkinPrefetch();
    EXPECT_EQ(SFSkinPrefetchPending(), 0);
    ASSERT_TRUE(QFile::remove(File(names[0])));
    EXPECT_TRUE(SFLoadSkinPixmap(names[0].toStdWString()).isNull()) << "the ended prefetch gave it";
    ExpectSameAsFile(SFLoadSkinPixmap(names[1].toStdWString()), 1);

    // A file the folder did not have when the prefetch started is read from the file.
    SFStartSkinPrefetch();
    const QImage late = Picture(1, 7);
    ASSERT_TRUE(late.save(File(QStringLiteral("late.png"))));
    const QPixmap got = SFLoadSkinPixmap(L"late.png");
    ASSERT_FALSE(got.isNull());
    EXPECT_TRUE(got.toImage() == QPixmap(File(QStringLiteral("late.png"))).toImage());
}

} // namespace

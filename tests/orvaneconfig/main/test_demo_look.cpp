// The screens' demos start as the program does: the main frame in a demo's window draws
// its label texts as whole as the program's window does (with the program's font, the
// "g" of "Geräte gefunden" keeps its descender). One language per process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QImage>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DemoKit.h"
#include "FrameTestKit.h"
#include "controls/SFQTStatic.h"
#include "frame/MainFrameEventImp.h"

namespace {

// Rows of the picture holding a pixel other than the fill.
int InkRows(const QImage& picture, QRgb fill)
{
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        rows += std::any_of(line, line + picture.width(), [fill](QRgb p) {
            return std::abs(qRed(p) - qRed(fill)) + std::abs(qGreen(p) - qGreen(fill))
                + std::abs(qBlue(p) - qBlue(fill))
                > 96;
        });
    }
    return rows;
}

// Rows of the label's text ink at its present size: drawn on black and on white, so that
// text of any colour shows on one of them.
int TextRows(CSFQTStatic* label)
{
    int rows = 0;
    for (QRgb fill : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
        QImage picture(label->size(), QImage::Format_RGB32);
        picture.fill(fill);
        label->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        rows = std::max(rows, InkRows(picture, fill));
    }
    return rows;
}

class DemoLookTest : public ::testing::TestWithParam<int> {};

TEST_P(DemoLookTest, FrameLabelsAreDrawnWholeInTheProgramsFont)
{
    // The language table is loaded once per process (ctest runs each test alone).
    static const int language = GetParam();
    if (language != GetParam())
        GTEST_SKIP() << "this process already shows the other language";
    if (!QFile::exists(DefaultTahomaFiles().first()))
        GTEST_SKIP() << "no Tahoma here (scripts/deps.sh installs fonts-wine)";
    static char name[] = "demo", lang[] = "--lang", value[2] = {char('0' + GetParam()), 0};
    static char* argv[] = {name, lang, value, nullptr};
    static int argc = 3;
    static demokit::Demo* demo = new demokit::Demo(argc, argv); // one application per process
    (void)demo;

    // As the cloud page's fixture shows it.
    std::shared_ptr<CMainFrameEventImp> frame = CMainFrameEventImp::Create();
    auto* window = static_cast<QWidget*>(frame->GetUIWnd());
    frame->SwitchPage(CMainFrameEventImp::PAGE_CLOUDUPGRADE);
    window->show();
    PumpFor(200);

    int looked = 0;
    bool counterSeen = false;
    QStringList otherFont; // labels not drawn in the program's font
    const QString counter = QString::fromWCharArray(GetLangText(L"Devices ware found"));
    for (CSFQTStatic* label : window->findChildren<CSFQTStatic*>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty() || label->wordWrap()
            || (label->GetTextAlignFlag() & Qt::TextWordWrap))
            continue;
        ++looked;
        counterSeen = counterSeen || label->text() == counter;
        if (QFontInfo(label->font()).family() != QStringLiteral("Tahoma"))
            otherFont << label->text() + " (" + QFontInfo(label->font()).family() + ")";
        const QSize size = label->size();
        const int drawn = TextRows(label);
        // Room above and below: what the text needs.
        label->resize(size.width(), size.height() + 40);
        const int whole = TextRows(label);
        label->resize(size);
        EXPECT_EQ(drawn, whole) << "\"" << label->text().toStdString() << "\" (" << size.height()
                                << " px high) loses rows of its text, font " << label->font().family().toStdString();
    }
    EXPECT_TRUE(otherFont.isEmpty()) << "not in the program's Tahoma: " << otherFont.join(", ").toStdString();
    EXPECT_TRUE(counterSeen) << "the tool bar's count text is among the " << looked << " labels";
    frame->DestroyMainWnd();
    frame.reset();
    QXNet_Cleanup();
}

INSTANTIATE_TEST_SUITE_P(Languages, DemoLookTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? "English" : "German";
                         });

} // namespace

// The encode page's live video panel against a recording owner, offscreen: the start of a
// play and the handle it stops, full screen and back with the button's corners, and the
// focus assistant driven by keys and clicks while it runs modally.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QXmlStreamReader>

#include <functional>
#include <map>
#include <vector>

#include "DevConfigTestKit.h"
#include "VideoInfocus.h"
#include "backend/SFQtProcess.h"
#include "video/SFQTScenes.h"

using namespace devcfgtest;

namespace {

// Clicks the left button at the widget's centre; on a null widget the fatal assertion only returns
// from this helper, so the calling test goes on and fails later on what the click should have
// done.
void Click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// Searches every descendant, not only direct children, and returns the first button whose text
// matches exactly, or nullptr when none does; the close test relies on the first button with an
// empty text.
QAbstractButton* ButtonOf(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Each test gets a fresh PageHost in SetUp and drops it in TearDown; app is declared before host,
// so the application object is built before the page and outlives it.
class CodeVideoCfgVideoTest : public ::testing::Test {
protected:
    void SetUp() override { host = std::make_unique<PageHost>(); }
    void TearDown() override { host.reset(); }
    CCodeVideoCfgEventImp& Page() { return *host->page; }
    const CodeVideoCfgControls& C() const { return host->C(); }
    // The page showing a loaded device's IMAGE tab.
    void OpenImageTab()
    {
        // Shows only the IMAGE tab's controls and sets CurrentTab to 1 by hand, the same value the
        // load test reads after a real click on the IMAGE tab.
        Page().ShowStartPanel(false);
        Page().ShowTabButtons(true);
        Page().ShowEncodeTab(false);
        Page().ShowFileManageTab(false);
        Page().ShowImageTab(true);
        Page().CurrentTab = 1;
    }
    // A null widget gives an empty rectangle, so a missing control fails the comparison instead of
    // crashing the test.
    QRect Geometry(QWidget* w) const { return w ? w->geometry() : QRect(); }

    App app;
    std::unique_ptr<PageHost> host;
};

// Traces the handle through five starts: the first stops 0 and keeps the answered 5; an answer of
// 0 counts as a failed start and keeps 5; no answer keeps 5; 9 replaces it; a later 0 keeps 9, so
// each start stops whatever handle was last kept.
TEST_F(CodeVideoCfgVideoTest, EachStartStopsTheKnownPlayFirst)
{
    OpenImageTab();
    // Sub-window 0 is the window every start must be given.
    const HWND sub = HWND(C().m_pVideoWnd->GetSubWinHandle(0));
    ASSERT_NE(sub, nullptr);
    // show is passed to StartLiveVideo and must match the full-screen button's visibility; stopped
    // is the stop call expected before "start 0"; kept is the handle after the answer.
    const struct {
        bool show;
        int answer; // handle the start reports, -1: none arrives before the next start
        const char* stopped;
        int kept;
    } steps[] = {
        {true, 5, "stop 0", 5},  {false, 0, "stop 5", 5}, // a failed start keeps the last play
        {true, -1, "stop 5", 5}, {true, 9, "stop 5", 9},  {true, 0, "stop 9", 9},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.stopped);
        // Both records are cleared on each step so the comparisons see only this start's calls.
        host->owner->calls.clear();
        host->owner->windows.clear();
        Page().StartLiveVideo(s.show);
        EXPECT_EQ(host->owner->calls, (std::vector<std::string>{s.stopped, "start 0"}));
        ASSERT_EQ(host->owner->windows.size(), 1u);
        EXPECT_EQ(host->owner->windows[0], sub) << "the sub-window's own handle, not narrowed";
        EXPECT_EQ(Page().GetVideoSubWnd(), sub);
        EXPECT_EQ(Shown(C().m_pBtnFullScreen), s.show);
        // A step whose answer is -1 sends no answer, so the next start still stops the handle kept
        // before.
        if (s.answer >= 0)
            Page().OnStartPlay(s.answer);
        EXPECT_EQ(Page().GetPlayHandle(), s.kept);
    }
}

TEST_F(CodeVideoCfgVideoTest, FullScreenAndBack)
{
    OpenImageTab();
    Page().StartLiveVideo(true);
    // The normal video rectangle of the page as PageHost lays it out; the test compares against it
    // after returning from full screen.
    const QRect video = Geometry(W(C().m_pVideoWnd));
    ASSERT_EQ(video, QRect(20, 50, 700, 525));
    host->owner->calls.clear();

    // Escape outside full screen changes nothing.
    Page().ExitFullScreen();
    EXPECT_TRUE(host->owner->calls.empty());
    EXPECT_EQ(Geometry(W(C().m_pVideoWnd)), video);

    // The desktop rectangle feeds both the expected owner call, built from its right and bottom,
    // and the expected geometries.
    RECT screen;
    SFGetDesktopRect(&screen);
    const QRect desk = SFWinRectToQRect(screen);
    ASSERT_FALSE(desk.isEmpty());
    Click(W(C().m_pBtnFullScreen));
    ASSERT_TRUE(Page().IsFullScreen());
    const std::string keep = "main 0,0," + std::to_string(screen.right) + "," + std::to_string(screen.bottom) + " keep";
    // The owner must see three calls in this order: the main window set to the desktop, the bars
    // hidden, then full screen.
    EXPECT_EQ(host->owner->calls, (std::vector<std::string>{keep, "bars off", "full screen"}));
    EXPECT_EQ(Geometry(W(Page().GetView())), desk);
    EXPECT_EQ(Geometry(W(C().m_pVideoWnd)), desk);
    EXPECT_TRUE(Shown(C().m_pVideoWnd));
    // The button sits 30 pixels in from the desktop's bottom-right corner and is 24 square; a 1920
    // by 1080 desktop gives QRect(1890, 1050, 24, 24).
    EXPECT_EQ(Geometry(W(C().m_pBtnFullScreen)), QRect(screen.right - 30, screen.bottom - 30, 24, 24));
    EXPECT_TRUE(Shown(C().m_pBtnFullScreen));
    EXPECT_EQ(W(C().m_pBtnFullScreen)->toolTip(), "Restore");
    // Every tab and image control except the video window and its button is hidden while in full
    // screen.
    for (QWidget* hidden : {W(C().m_pTabEncode), W(C().m_pTabImage), W(C().m_pTabFileManage), W(C().m_pBtnEasyFocus),
                            W(C().m_pPicTabBorder), W(C().m_pBtnDefault), W(C().m_pCmbImageChannel)})
        EXPECT_TRUE(hidden->isHidden());

    // The same button returns; the page goes back to the rectangle its owner gives it.
    host->owner->calls.clear();
    // The return takes the owner's encode rectangle: right 999 and bottom 699 are reported
    // centred, and the view is expected to be 1000 by 700.
    host->owner->encodeRect = CSFRect(0, 0, 999, 699);
    // BLC mode 2 is chosen while in full screen, and the BLC level slider is expected to be
    // visible after the return.
    C().m_pCmbBLCMode->SetCurSel(2);
    Click(W(C().m_pBtnFullScreen));
    EXPECT_FALSE(Page().IsFullScreen());
    EXPECT_EQ(host->owner->calls, (std::vector<std::string>{"main 0,0,999,699 centre", "bars on"}));
    EXPECT_EQ(Geometry(W(Page().GetView())), QRect(0, 0, 1000, 700));
    EXPECT_EQ(Geometry(W(C().m_pVideoWnd)), video);
    // right() + 1 and bottom() + 1 are one past the video's last pixel: for QRect(20, 50, 700,
    // 525) they are 720 and 575, so the button is expected at (690, 545).
    EXPECT_EQ(Geometry(W(C().m_pBtnFullScreen)), QRect(video.right() + 1 - 30, video.bottom() + 1 - 30, 24, 24));
    EXPECT_EQ(W(C().m_pBtnFullScreen)->toolTip(), "Full Screen");
    for (QWidget* shown : {W(C().m_pTabImage), W(C().m_pBtnEasyFocus), W(C().m_pPicTabBorder), W(C().m_pVideoWnd),
                           W(C().m_pBtnFullScreen), W(C().m_pSldBLCLevel)})
        EXPECT_FALSE(shown->isHidden());
    // The next layout pass puts the button 34 pixels in.
    Page().OnSize(0, 1000, 700);
    // After the layout pass the inset is 34, which puts the same button at (686, 541).
    EXPECT_EQ(Geometry(W(C().m_pBtnFullScreen)), QRect(video.right() + 1 - 34, video.bottom() + 1 - 34, 24, 24));
}

// A layout pass in full screen must not move the video, but the normal video rectangle follows the
// new page size; for a 900 by 600 page its width is expected to be 600.
TEST_F(CodeVideoCfgVideoTest, ALayoutPassInFullScreenLeavesTheVideo)
{
    OpenImageTab();
    Page().OnBtnFullScreen();
    const QRect full = Geometry(W(C().m_pVideoWnd));
    Page().OnSize(0, 900, 600);
    EXPECT_EQ(Geometry(W(C().m_pVideoWnd)), full);
    EXPECT_EQ(Page().GetVideoRect().Width(), 600) << "the normal rectangle still follows the page";
    // Leaves full screen so the fixture is torn down in the normal layout.
    Page().ExitFullScreen();
}

// Runs the focus assistant from its button; each step runs once the dialog is up, on
// the modal's own event loop.
class FocusDialogTest : public CodeVideoCfgVideoTest {
protected:
    // The timer starts before the click because the click opens the modal dialog and returns only
    // after it closes. Each tick runs at most one step, and only while a visible modal is up. The
    // last step has to close the dialog, or the click never returns.
    void RunDialog(const std::vector<std::function<void(QWidget*)>>& steps)
    {
        size_t next = 0;
        QTimer driver;
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [&]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || next >= steps.size())
                return;
            // Every step checks that the modal up is the focus dialog and not some other box.
            EXPECT_EQ(modal, Dialog());
            steps[next++](modal);
        });
        driver.start();
        OpenImageTab();
        Click(W(C().m_pBtnEasyFocus));
        driver.stop();
        EXPECT_EQ(next, steps.size()) << "the dialog closed early";
    }
    QWidget* Dialog() { return W(Page().GetFocusDlg()->GetDialog()); }
    // nullptr when the dialog's curve is not a CSFQTVideoInFocus.
    CSFQTVideoInFocus* Curve() { return dynamic_cast<CSFQTVideoInFocus*>(Page().GetFocusDlg()->GetCurve()); }
    // Sample, Adjust, Stop enabled.
    std::vector<bool> Enabled(QWidget* dialog)
    {
        std::vector<bool> out;
        for (const char* text : {"Sample", "Adjust", "Stop"}) {
            QAbstractButton* b = ButtonOf(dialog, text);
            out.push_back(b && b->isEnabled());
        }
        return out;
    }
    // Feeds each value to the page in order, as focus values arriving from the device.
    void Values(std::initializer_list<int> values)
    {
        for (int v : values)
            Page().OnFocusAF(v);
    }
};

TEST_F(FocusDialogTest, ModesButtonsAndTheCurve)
{
    ASSERT_NE(Dialog(), nullptr);
    // The dialog must have the size given by CVideoInfocus's constants before it is opened.
    EXPECT_EQ(Dialog()->size(), QSize(CVideoInfocus::kWidth, CVideoInfocus::kHeight));
    EXPECT_TRUE(Dialog()->isHidden()) << "made hidden by the page";
    RunDialog({
        [&](QWidget* d) {
            // Opening the dialog asks the owner once for focus data.
            EXPECT_EQ(host->owner->calls, std::vector<std::string>{"focus on"});
            // Mode 0, stopped: only Sample is enabled, and values arriving now are not recorded.
            EXPECT_EQ(Enabled(d), (std::vector<bool>{true, false, false}));
            Values({10, 20, 30});
            EXPECT_EQ(Curve()->Count(), 0) << "values before Sample are dropped";
            Click(ButtonOf(d, "Sample"));
        },
        [&](QWidget* d) {
            EXPECT_EQ(Page().GetFocusDlg()->GetMode(), 1);
            EXPECT_EQ(Enabled(d), (std::vector<bool>{false, true, true}));
            // In mode 1, 10, 40, 40, 25 give three points because the second 40 repeats the last
            // one; the maximum is 40.
            Values({10, 40, 40, 25});
            EXPECT_EQ(Curve()->Count(), 3) << "a repeated value is not added";
            EXPECT_EQ(Curve()->MaxValue(), 40);
            Click(ButtonOf(d, "Adjust"));
        },
        [&](QWidget* d) {
            EXPECT_EQ(Page().GetFocusDlg()->GetMode(), 2);
            EXPECT_EQ(Enabled(d), (std::vector<bool>{false, false, true}));
            // In mode 2, a value updates the current value without adding a point, so the count
            // stays 3.
            Values({33});
            EXPECT_EQ(Curve()->CurrentValue(), 33);
            EXPECT_EQ(Curve()->Count(), 3);
            QTest::keyClick(d, Qt::Key_Return);
        },
        [&](QWidget* d) {
            // Enter while adjusting: back to sampling, the curve kept.
            EXPECT_EQ(Page().GetFocusDlg()->GetMode(), 1);
            EXPECT_EQ(Enabled(d), (std::vector<bool>{false, true, true}));
            EXPECT_EQ(Curve()->Count(), 3);
            Click(ButtonOf(d, "Stop"));
        },
        [&](QWidget* d) {
            // Stop goes to mode 0 and clears both the points and the maximum; a value after it is
            // dropped until Sample starts a new curve.
            EXPECT_EQ(Page().GetFocusDlg()->GetMode(), 0);
            EXPECT_EQ(Curve()->Count(), 0);
            EXPECT_EQ(Curve()->MaxValue(), 0);
            Values({50});
            EXPECT_EQ(Curve()->Count(), 0);
            Click(ButtonOf(d, "Sample"));
            Values({7});
            EXPECT_EQ(Curve()->Count(), 1) << "a new curve";
            // Nothing is cancelled until the dialog closes; Escape then hides it.
            EXPECT_TRUE(host->owner->Calls("cancel").empty());
            QTest::keyClick(d, Qt::Key_Escape);
        },
    });
    EXPECT_TRUE(Dialog()->isHidden());
    // Over the whole session the owner sees only the opening request and one cancel.
    EXPECT_EQ(host->owner->calls, (std::vector<std::string>{"focus on", "cancel focus"}));
    EXPECT_EQ(Page().GetFocusDlg()->GetMode(), 0);
}

// Each of the three ways of closing must cancel exactly once, and the next opening starts in mode
// 0 with an empty curve, although the last round left two points.
TEST_F(FocusDialogTest, EveryCloseCancelsOnceAndTheNextOpeningStartsStopped)
{
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> closes = {
        {"Esc", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close button", [](QWidget* d) { Click(ButtonOf(d, "")); }},
        {"desktop close", [](QWidget* d) { d->close(); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.first);
        host->owner->calls.clear();
        RunDialog({
            [&](QWidget* d) {
                EXPECT_EQ(Page().GetFocusDlg()->GetMode(), 0);
                EXPECT_EQ(Curve()->Count(), 0);
                // Return in mode 0 starts sampling, so 3 and 4 give two points before the dialog
                // closes.
                QTest::keyClick(d, Qt::Key_Return);
                Values({3, 4});
                EXPECT_EQ(Curve()->Count(), 2);
                c.second(d);
            },
        });
        EXPECT_TRUE(Dialog()->isHidden());
        EXPECT_EQ(host->owner->calls, (std::vector<std::string>{"focus on", "cancel focus"}));
    }
}

TEST_F(FocusDialogTest, StepTextsAndPlaces)
{
    QWidget* d = Dialog();
    const std::string texts = LabelTexts(d);
    for (const char* t : {"1.Minimum the focal length", "2.Magnify the focus length", "3. Tune the focus",
                          "Click the Sample button,and adjust focus length to the max manully."})
        EXPECT_NE(texts.find(t), std::string::npos) << t;
    QAbstractButton* sample = ButtonOf(d, "Sample");
    QAbstractButton* adjust = ButtonOf(d, "Adjust");
    QAbstractButton* stop = ButtonOf(d, "Stop");
    ASSERT_TRUE(sample && adjust && stop);
    // Sample's x is (750 - 164) / 3, which is 586 / 3 truncated to 195, and its y is 350.
    EXPECT_EQ(sample->pos(), QPoint((750 - 164) / 3, 350));
    // 72 wide, or as wide as the widest text needs in this font; 20 apart.
    const int width = sample->width();
    EXPECT_GE(width, 72);
    for (QAbstractButton* b : {sample, adjust, stop}) {
        EXPECT_EQ(b->width(), width);
        // Each label needs at least 4 pixels of spare width in the button's own font.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), width - 4) << b->text().toStdString();
    }
    EXPECT_EQ(adjust->x(), sample->x() + width + 20);
    EXPECT_EQ(stop->x(), adjust->x() + width + 20);
    EXPECT_FALSE(adjust->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    ASSERT_NE(Curve(), nullptr);
    EXPECT_EQ(Curve()->pos(), QPoint(20, 40));
}

// The German texts of the shipped language file, by English key.
std::map<QString, QString> GermanTexts()
{
    std::map<QString, QString> out;
    QFile file(QCoreApplication::applicationDirPath() + "/Lang/Lang_1.xml");
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Item"))
            out[xml.attributes().value("name").toString()] = xml.attributes().value("value").toString();
    return out;
}

// Every step text fits its box in English and in German (the explanations wrap).
TEST_F(FocusDialogTest, StepTextsFitTheirBoxesInEnglishAndGerman)
{
    const std::map<QString, QString> german = GermanTexts();
    ASSERT_FALSE(german.empty());
    int index = 0;
    for (CSFStatic* step : Page().GetFocusDlg()->GetStepTexts()) {
        auto* label = dynamic_cast<QLabel*>(W(step));
        ASSERT_NE(label, nullptr);
        SCOPED_TRACE(label->text().toStdString());
        // Each step label is 160 wide and starts at x 585 (750 - 165); only its y and height are
        // left free.
        EXPECT_EQ(label->geometry(), QRect(750 - 165, label->y(), 160, label->height()));
        const auto found = german.find(label->text());
        ASSERT_NE(found, german.end()) << "no German text";
        // Labels at even positions are measured on one line, those at odd positions with word
        // wrap.
        const bool wraps = index++ % 2 == 1;
        for (const QString& text : {label->text(), found->second}) {
            // The 1000-pixel height lets the wrapped text take the height it needs, and that
            // height is then checked against the label's.
            const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000),
                                                                 wraps ? Qt::TextWordWrap : Qt::TextSingleLine, text);
            EXPECT_LE(need.width(), label->width()) << text.toStdString();
            EXPECT_LE(need.height(), label->height()) << text.toStdString();
        }
    }
}

} // namespace

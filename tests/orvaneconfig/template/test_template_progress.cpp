// The two template progress dialogs, run modally and driven by clicks, with an owner
// that records what it is asked and says whether its work is still running.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "../common/ProgramApp.h"
#include "SFControl.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "TemplateProgressDlg.h"
#include "controls/SFQTStatic.h"
#include "modal_script.h"

using modaltest::ModalScript;

namespace {

// Every fixture binds this as its first member, so the application object is in place before the
// owner and any dialog the test then creates.
modaltest::App& TheApp()
{
    return testkit::ProgramApp<modaltest::App>();
}

class Owner : public ITemplateProgressOwner {
public:
    // The dialogs get their parent through this untyped pointer, and it is the address of window.
    void* GetProgressDialogParent() override { return &window; }
    void StartProgressWork() override
    {
        calls.push_back("start");
        busy = true;
    }
    // Only records the call; busy is cleared by the test itself, once the jobs it pretends to run
    // are over.
    void StopProgressWork() override { calls.push_back("stop"); }
    bool IsProgressWorkBusy() override { return busy; }
    QWidget window;
    bool busy = false;
    std::vector<std::string> calls;
};

// dynamic_cast gives null for a control that is not a QWidget.
template <class Ctrl> QWidget* W(Ctrl* ctrl)
{
    return dynamic_cast<QWidget*>(ctrl);
}

// Clicks the middle of the control, for example (40, 15) on an 80 by 30 button.
template <class Ctrl> void ClickOn(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// The buffer holds 512 characters and only 511 are asked for, so the last one stays the
// terminator; a longer text comes back cut to 511.
std::wstring LabelText(CSFStatic* label)
{
    wchar_t text[512] = {0};
    label->GetStaticText(text, 511);
    return text;
}

// Turns the left, top, right and bottom edges into a position and a size: the edges {130, 50, 430,
// 90} give QRect(130, 50, 300, 40).
QRect Geometry(CSFStatic* label)
{
    const RECT r = label->GetGeometry();
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// app is declared before owner, so it is initialised first; owner is a shared_ptr because both
// Create functions take it in that form.
class ProgressDialog : public ::testing::Test {
protected:
    modaltest::App& app = TheApp();
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_F(ProgressDialog, TextsOfTheTwins)
{
    auto apply = CTemplateApplyDlg::Create(owner);
    apply->SetTotal(12);
    apply->SetTemplateName("C:/T/Lobby.xml");
    // The question is built from the total of 12 and the template path, with no Reset needed.
    EXPECT_EQ(apply->QuestionText(), L"configure 12 device(s) using template C:/T/Lobby.xml, continue?");
    // Right after SetTemplateName the label already holds the question text.
    EXPECT_EQ(LabelText(apply->GetLabel()), apply->QuestionText());
    EXPECT_EQ(apply->RunningText(), L"12 device(s) are configuring template C:/T/Lobby.xml, please wait......");
    EXPECT_EQ(apply->CancellingText(), L"devices are canceled configuration template C:/T/Lobby.xml, please wait......");

    auto exporter = CTemplateLoadApplyDlg::Create(owner);
    exporter->SetDeviceIP("192.168.1.108");
    EXPECT_EQ(exporter->QuestionText(), L"Export template from 192.168.1.108, continue?");
    EXPECT_EQ(exporter->CancellingText(), L"Device is canceled export template from192.168.1.108, please wait......");
    // Both start at -1, so a GetRange that writes nothing fails both checks.
    int lo = -1, hi = -1;
    exporter->GetProgress()->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 3);
    // Titles.
    bool titled = false;
    // The title is found by scanning every QLabel under the dialog's window for its text.
    for (QLabel* l : W(exporter->GetDialog())->findChildren<QLabel*>())
        titled = titled || l->text() == "Export Template";
    EXPECT_TRUE(titled);
}

TEST_F(ProgressDialog, LaidOutBelowTheLabelWithNothingCut)
{
    auto dlg = CTemplateApplyDlg::Create(owner);
    dlg->SetTotal(7);
    // A long path wraps: the label grows and everything below moves with it.
    const std::string longPath = "/srv/templates/" + std::string(150, 'x') + "/Lobby North.xml";
    for (const std::string& path : {std::string("C:/T/Lobby.xml"), longPath}) {
        // The trace tells the 14-character path from the 181-character one.
        SCOPED_TRACE(path.size());
        dlg->SetTemplateName(path);
        // Reset comes after the name, so the label and the rows below it are laid out for the text
        // now in force.
        dlg->Reset();
        const QRect label = Geometry(dlg->GetLabel());
        EXPECT_EQ(label.left(), 130);
        EXPECT_EQ(label.top(), 50);
        EXPECT_LE(label.width(), 300) << "wrapped inside its width";
        // Every line the label draws, the whole question in them, fits its height.
        auto* shown = dynamic_cast<CSFQTStatic*>(W(dlg->GetLabel()));
        ASSERT_NE(shown, nullptr);
        const QStringList lines = shown->DrawnLines();
        // Joining the drawn lines with nothing between them must give back the question, so the
        // wrap loses no character.
        EXPECT_EQ(lines.join(QString()), QString::fromStdWString(dlg->QuestionText()));
        // The label must be at least as tall as its number of lines times the font's line spacing.
        EXPECT_GE(label.height(), lines.size() * QFontMetrics(shown->font()).lineSpacing()) << "the whole text shows";
        const QRect progress = W(dlg->GetProgress())->geometry();
        EXPECT_EQ(progress, QRect(130, label.top() + label.height() + 20, 300, 20));
        EXPECT_EQ(W(dlg->GetWaitAnimation())->geometry(), QRect(280, progress.top(), 30, 30));
        const QRect ok = W(dlg->GetOkButton())->geometry();
        const QRect cancel = W(dlg->GetCancelButton())->geometry();
        // QRect::bottom is top + height - 1, hence the + 1. A progress bar at top 110 and 20 high
        // ends at 129, so OK starts at 170 and the window is 240 high.
        EXPECT_EQ(ok, QRect(350, progress.bottom() + 1 + 40, 80, 30));
        EXPECT_EQ(cancel, QRect(440, ok.top(), 80, 30));
        QWidget* window = W(dlg->GetDialog());
        EXPECT_EQ(window->width(), 550);
        EXPECT_EQ(window->height(), cancel.bottom() + 1 + 40);
    }
}

// Cancel pressed while the question is showing: the owner is told "stop" once and never "start",
// and the dialog is hidden once DoModalDlg returns.
TEST_F(ProgressDialog, CancelBeforeOkClosesAtOnce)
{
    auto dlg = CTemplateApplyDlg::Create(owner);
    dlg->SetTotal(3);
    dlg->SetTemplateName("/t/Lobby.xml");
    dlg->Reset();
    // The step runs while the dialog is modal and clicks Cancel; script.Done() confirms afterwards
    // that it ran.
    ModalScript script({[&](QWidget*) { ClickOn(dlg->GetCancelButton()); }});
    dlg->GetDialog()->CenterWindow(nullptr);
    dlg->GetDialog()->DoModalDlg();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(owner->calls, std::vector<std::string>{"stop"});
    EXPECT_FALSE(W(dlg->GetDialog())->isVisible());
}

// OK starts the work; Cancel then swaps in the cancelling text, hides the bar, shows the wait
// animation and disables Cancel. The dialog stays open until the owner, no longer busy, closes it
// from a timer 100 ms later.
TEST_F(ProgressDialog, CancelWhileRunningWaitsForTheOwner)
{
    auto dlg = CTemplateApplyDlg::Create(owner);
    dlg->SetTotal(7);
    dlg->SetTemplateName("/t/Lobby.xml");
    dlg->Reset();
    // Before OK the progress bar is not shown.
    EXPECT_FALSE(W(dlg->GetProgress())->isVisible());
    bool runningSeen = false, cancellingSeen = false, stillOpen = false;
    int closedAfter = 0;
    ModalScript script({[&](QWidget* w) {
        ClickOn(dlg->GetOkButton());
        runningSeen = LabelText(dlg->GetLabel()) == dlg->RunningText() && W(dlg->GetProgress())->isVisible()
            && !dlg->GetOkButton()->IsEnabled();
        // Two steps of the total of 7 are reported between the clicks.
        dlg->SetProgress(2);
        ClickOn(dlg->GetCancelButton());
        cancellingSeen = LabelText(dlg->GetLabel()) == dlg->CancellingText() && !W(dlg->GetProgress())->isVisible()
            && W(dlg->GetWaitAnimation())->isVisible() && !W(dlg->GetCancelButton())->isEnabled();
        // The posted jobs end a little later; the owner closes the dialog then.
        QTimer::singleShot(100, w, [&] {
            // Checked before busy is cleared: the dialog must still be up with the cancelling
            // text.
            stillOpen = W(dlg->GetDialog())->isVisible() && LabelText(dlg->GetLabel()) == dlg->CancellingText();
            // busy goes false first, so the close that follows finds the owner idle.
            owner->busy = false;
            closedAfter = 1;
            dlg->GetDialog()->MFCCancel();
        });
    }});
    dlg->GetDialog()->DoModalDlg();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(runningSeen);
    EXPECT_TRUE(cancellingSeen);
    EXPECT_TRUE(stillOpen) << "open while the owner is busy";
    EXPECT_EQ(closedAfter, 1);
    // One start from OK and one stop from Cancel, in that order.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"start", "stop"}));

    // The next run starts from the question again.
    dlg->Reset();
    // After Reset everything is back to the question state: the question text, both buttons
    // enabled, the animation hidden and the position 0.
    EXPECT_EQ(LabelText(dlg->GetLabel()), dlg->QuestionText());
    EXPECT_TRUE(dlg->GetOkButton()->IsEnabled());
    EXPECT_TRUE(W(dlg->GetCancelButton())->isEnabled());
    EXPECT_TRUE(W(dlg->GetWaitAnimation())->isHidden());
    EXPECT_EQ(dlg->GetProgress()->GetPos(), 0);
}

// Runs only when screenshots are asked for. Each shot is taken in every suite language under its
// suffix, and processEvents lets the dialog repaint before the next shot. Clearing busy before
// MFCCancel lets the dialog close.
TEST_F(ProgressDialog, ScreenshotsWhenAsked)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    auto dlg = CTemplateApplyDlg::Create(owner);
    dlg->SetTotal(12);
    dlg->SetTemplateName("/opt/orvaneconfig/Lobby North.xml");
    dlg->Reset();
    ModalScript script({[&](QWidget* w) {
        modaltest::InSuiteLanguage([&](const QString& s) { modaltest::Shot(w, "tpl_progress_ask" + s); });
        ClickOn(dlg->GetOkButton());
        dlg->SetProgress(5);
        QApplication::processEvents();
        modaltest::InSuiteLanguage([&](const QString& s) { modaltest::Shot(w, "tpl_progress_run" + s); });
        ClickOn(dlg->GetCancelButton());
        QApplication::processEvents();
        modaltest::InSuiteLanguage([&](const QString& s) { modaltest::Shot(w, "tpl_progress_cancel" + s); });
        owner->busy = false;
        dlg->GetDialog()->MFCCancel();
    }});
    dlg->GetDialog()->DoModalDlg();
    EXPECT_TRUE(script.Done());
}

} // namespace

// The request-file wizard offscreen: its steps as the user clicks through them, with the
// page's answers played by a recording owner; the path-length rule and the Finish rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "PwdResetXmlDlg.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "pwdreset_ui_kit.h"

using pwdui::BoxAnswerer;
using pwdui::Saw;

namespace {

std::string Narrow(const std::wstring& w)
{
    // Goes through QString, so wide text is converted to UTF-8, the form every expected string
    // here is written in.
    return QString::fromStdWString(w).toStdString();
}

// Records the wizard's calls to its owner and answers from its flags: exports and imports count
// calls, importedPath keeps the dialog's path at import time, and a successful match sets the
// device count the step-3 tip reports.
struct Owner : IPwdResetXmlDlgOwner {
    void StartGetPwdDescriptionXML() override { ++exports; }
    int ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& create) override
    {
        ++imports;
        // The path is read from the dialog at the moment of the call, which shows the import uses
        // the path currently shown.
        importedPath = dlg ? Narrow(dlg->GetFilePath()) : std::string();
        if (!importOk)
            return 0;
        // A fixed two-serial table; TheStepsCallThePageOnceEach checks that the match receives
        // exactly these two entries.
        codes = {{"ZXQ0000001", {"41414141"}}, {"ZXQ0000002", {"42424242"}}};
        create = "2026-12-10T09:30:00";
        return 1;
    }
    bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) override
    {
        matchedCodes = codes.size();
        if (dlg)
            dlg->SetDeviceCount(matchOk ? matched : 0);
        return matchOk;
    }
    CPwdResetXmlDlg* dlg = nullptr;
    int exports = 0, imports = 0, matched = 3;
    size_t matchedCodes = 0;
    bool importOk = true, matchOk = true;
    std::string importedPath;
};

// The owner's import never opens this file, so the path only has to pass the dialog's path checks
// and need not exist.
const char kResultPath[] = "/tmp/zeta-support/result.xml";

class XmlDlgTest : public pwdui::DialogTest<CPwdResetXmlDlg, Owner> {
protected:
    void SetUp() override
    {
        window.resize(900, 600);
        window.show();
        // A new owner for each test; its dlg is filled in after Create, because the owner is
        // handed to Create before the dialog exists.
        owner = std::make_shared<Owner>();
        ASSERT_NO_FATAL_FAILURE(Adopt(CPwdResetXmlDlg::Create(owner, &window)));
        owner->dlg = dlg.get();
    }

    QWidget* Widget() { return DialogWidget(); }
    void Click(unsigned id)
    {
        // The button is cast to QWidget so that Qt test mouse events can be sent to it.
        auto* b = dynamic_cast<QWidget*>(dlg->GetButton(id));
        ASSERT_NE(b, nullptr);
        // A hidden button would ignore the click, so this fails with the button id instead of
        // leaving the step silently unchanged; the assertion returns only from Click.
        ASSERT_TRUE(b->isVisible()) << "button " << id << " is not on screen";
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
    }
    // Plays a script: N Next, B BackUp, g the page's export succeeded, x no device answered,
    // p the user chose a result file.
    void Play(const std::string& script)
    {
        // Letters not handled in the switch are ignored.
        for (char c : script) {
            switch (c) {
            case 'N': Click(CPwdResetXmlDlg::ID_NEXT); break;
            case 'B': Click(CPwdResetXmlDlg::ID_BACK); break;
            case 'g':
                // 'g' and 'x' make the calls that follow an export, success moving on to import
                // and failure going back to export, and both end the waiting state that Next on
                // step 1 starts.
                dlg->GotoImportStep();
                dlg->ShowWaiting(false);
                break;
            case 'x':
                dlg->BackToExportStep();
                dlg->ShowWaiting(false);
                break;
            case 'p': dlg->SetPathForTest(QString(kResultPath).toStdWString()); break;
            }
        }
    }
    void Start(int type, bool mail = false)
    {
        // Type 1 opens on the export step (step 1) and type 2 directly on the import step (step
        // 2); calling it again resets the wizard, which every table case relies on.
        dlg->InitStep(type, mail);
        dlg->GetDialog()->ShowWindow(1);
    }
    std::string Path() { return Narrow(dlg->GetFilePath()); }
    // The export default is ExportFile.xml in the application folder.
    static std::string DefaultPath() { return Narrow(SFGetAppPath()) + "/ExportFile.xml"; }

    QWidget window;
};

TEST_F(XmlDlgTest, StepsAsTheUserClicksThrough)
{
    const struct {
        int type;
        const char* script;
        int step;
        const char* image;
        bool back, path, passwordStep, waiting, nextEnabled;
        const char* next;
        const char* tip;
        const char* shownPath; // "default" for the export default
        const char* box;       // a message box text expected, or null for none
    } cases[] = {
        {1, "", 1, "step1.png", false, true, false, false, true, "Next", "Please export the password reset request file first and then send to your local", "default", nullptr},
        {1, "N", 2, "step1.png", false, true, false, true, false, "Next", "Please export", "default", nullptr},
        {1, "Ng", 2, "step2.png", true, true, false, false, true, "Next", "authorization file named 'result'", "", nullptr},
        {1, "Nx", 1, "step1.png", false, true, false, false, true, "Next", "Please export", "default", nullptr},
        {1, "NgN", 2, "step2.png", true, true, false, false, true, "Next", "authorization file", "", "Please select the file path."},
        {1, "NgpN", 3, "step3.png", true, false, true, false, true, "Finish", "You have chosen 3 devices", kResultPath, nullptr},
        {1, "NgpNB", 2, "step2.png", true, true, false, false, true, "Next", "authorization file", kResultPath, nullptr},
        {1, "NgB", 1, "step1.png", false, true, false, false, true, "Next", "send to your local agent", "default", nullptr},
        {2, "", 2, "step2.png", false, true, false, false, true, "Next", "authorization file", "", nullptr},
        {2, "N", 2, "step2.png", false, true, false, false, true, "Next", "authorization file", "", "Please select the file path."},
        {2, "pN", 3, "step3.png", true, false, true, false, true, "Finish", "You have chosen 3 devices", kResultPath, nullptr},
        {2, "pNB", 2, "step2.png", false, true, false, false, true, "Next", "authorization file", kResultPath, nullptr},
    };
    // Example: type 1 with "NgN" exports, receives success, then presses Next without a chosen
    // file, so it stays on step 2 with "Please select the file path."; inserting 'p' before the
    // last N reaches step 3, where Next reads Finish and the path row hides. Back shows on step 2
    // only when step 1 came first in this run.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ":" + c.script);
        Start(c.type);
        // Discards message boxes left over from the previous case, so seen holds only this
        // script's.
        answers.Take();
        Play(c.script);
        EXPECT_EQ(dlg->GetStep(), c.step);
        EXPECT_EQ(Narrow(dlg->GetStepImage()), c.image);
        EXPECT_EQ(dlg->IsBackShown(), c.back);
        EXPECT_EQ(dlg->IsPathShown(), c.path);
        EXPECT_EQ(dlg->IsPasswordStepShown(), c.passwordStep);
        EXPECT_EQ(dlg->IsWaiting(), c.waiting);
        EXPECT_EQ(dlg->IsNextEnabled(), c.nextEnabled);
        EXPECT_EQ(Narrow(dlg->GetNextText()), c.next);
        EXPECT_NE(Narrow(dlg->GetTipText()).find(c.tip), std::string::npos) << Narrow(dlg->GetTipText());
        // After a successful export the path is cleared for the import step, and returning to step
        // 1 brings the export default back.
        EXPECT_EQ(Path(), std::string(c.shownPath) == "default" ? DefaultPath() : std::string(c.shownPath));
        const std::vector<std::string> seen = answers.Take();
        if (c.box) {
            EXPECT_TRUE(Saw(seen, c.box));
        } else {
            EXPECT_TRUE(seen.empty()) << seen.front();
        }
        if (c.path) {
            const bool exporting = std::string(c.image) == "step1.png";
            // The label and the browse text follow the step: step 1 exports, step 2 imports.
            EXPECT_EQ(Narrow(dlg->GetPathLabel()), exporting ? "Export Path:" : "Import File:");
            EXPECT_EQ(Narrow(dlg->GetBrowseText()), exporting ? "Browse" : "Open");
        }
    }
}

TEST_F(XmlDlgTest, TheStepsCallThePageOnceEach)
{
    Start(1);
    Play("N");
    // Next on step 1 must start exactly one export.
    EXPECT_EQ(owner->exports, 1);
    Play("gpN");
    EXPECT_EQ(owner->imports, 1);
    EXPECT_EQ(owner->importedPath, kResultPath);
    EXPECT_EQ(owner->matchedCodes, 2u) << "the match gets what the import read";
    // Failed import or failed match: the wizard stays on the import step.
    for (bool importOk : {false, true}) {
        // Each pass restarts at step 2 with a failing match; with importOk false the import itself
        // fails, with true it succeeds but the match fails, and in both cases step 3 is not
        // reached.
        Start(2);
        owner->importOk = importOk;
        owner->matchOk = false;
        Play("pN");
        EXPECT_EQ(dlg->GetStep(), 2) << importOk;
        EXPECT_FALSE(dlg->IsPasswordStepShown()) << importOk;
        EXPECT_EQ(Narrow(dlg->GetNextText()), "Next");
    }
}

TEST_F(XmlDlgTest, MailTipNamesTheSupportAddress)
{
    // With mail set, the step-1 tip names a fixed mail recipient instead of the local agent.
    Start(1, true);
    EXPECT_EQ(Narrow(dlg->GetTipText()),
              "Please export the password reset request file first and then send to reset-requests@support.example.com");
    // Back on step 1 the general text returns.
    Play("NgB");
    EXPECT_NE(Narrow(dlg->GetTipText()).find("local agent"), std::string::npos);
}

TEST_F(XmlDlgTest, PathOfTwoHundredSixtyCharactersIsRefused)
{
    Start(2);
    // The folder part is 206 characters, "/tmp/" plus 200 letters plus "/", so lengths 259, 260
    // and 300 reach into the file name while 12 cuts inside the folder name.
    const std::string folder = "/tmp/" + std::string(200, 'd') + "/";
    const struct {
        size_t length;
        bool accepted;
    } cases[] = {{259, true}, {260, false}, {300, false}, {12, true}};
    for (const auto& c : cases) {
        const std::string path = (folder + std::string(300, 'r')).substr(0, c.length);
        dlg->SetPathForTest(QString::fromStdString(path).toStdWString());
        // 259 characters are accepted and 260 or more refused; a refusal disables Next both in the
        // dialog's state and on the widget, and shows the path error.
        EXPECT_EQ(dlg->IsNextEnabled(), c.accepted) << c.length;
        EXPECT_EQ(dlg->IsPathErrorShown(), !c.accepted) << c.length;
        auto* next = dynamic_cast<QWidget*>(dlg->GetButton(CPwdResetXmlDlg::ID_NEXT));
        EXPECT_EQ(next->isEnabled(), c.accepted) << c.length;
        if (c.accepted) {
            // Path() is compared only for accepted paths; no check here fixes what GetFilePath
            // returns after a refusal.
            EXPECT_EQ(Path(), path);
        }
    }
    // A refused path leads nowhere, by click or by Enter.
    dlg->SetPathForTest(QString::fromStdString(std::string(260, 'r')).toStdWString());
    // Calls the handler directly, bypassing the disabled button, then sends Return to the dialog;
    // neither may start an import or leave step 2.
    dlg->OnBtnNext();
    QTest::keyClick(Widget(), Qt::Key_Return);
    EXPECT_EQ(owner->imports, 0);
    EXPECT_EQ(dlg->GetStep(), 2);
}

TEST_F(XmlDlgTest, BackUpRestoresTheExportPathThatWasUsed)
{
    Start(1);
    const std::string used = "/tmp/zeta-exports/ExportFile.xml";
    dlg->SetPathForTest(QString::fromStdString(used).toStdWString());
    // Exports from a chosen path, reaches import with a result chosen, then goes back: step 1 must
    // show the path the export used, not the default and not the result path.
    Play("NgpB");
    EXPECT_EQ(dlg->GetStep(), 1);
    EXPECT_EQ(Path(), used);
    // A new run starts from the default again.
    Start(1);
    EXPECT_EQ(Path(), DefaultPath());
}

TEST_F(XmlDlgTest, FinishRules)
{
    const struct {
        const char *password, *confirm, *phone;
        bool reserved;
        const char* refusal; // null: accepted
    } cases[] = {
        {"Abc12345", "Abc12345", "", false, nullptr},
        {"Abc12345", "Abc12345", "13900001111", true, nullptr},
        {"Abc1234", "Abc1234", "", false, "New Password length can't be less than 8 bytes."},
        {"abcdefgh", "abcdefgh", "", false, "Password input error."},
        {"Abc12345", "Abc12346", "", false, "New passwords do not match."},
        {"Abc12345", "Abc12345", "1390000111", false, "The phone number format is not correct"},
        {"Abc12345", "Abc12345", "", true, "The phone number format is not correct"},
    };
    // Under 8 characters, "abcdefgh" and a differing confirmation are refused, as are a 10-digit
    // phone and the reserved box checked with no phone; an empty phone left unchecked and an
    // 11-digit phone checked are accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + "/" + c.phone);
        Start(2);
        Play("pN");
        ASSERT_EQ(dlg->GetStep(), 3);
        answers.Take();
        int result = 0;
        // DoModalDlg runs its own event loop and returns only when the dialog closes, so the
        // fields are filled and Finish is clicked from a zero-delay timer that fires inside that
        // loop.
        QTimer::singleShot(0, [&] {
            dlg->GetEdit(CPwdResetXmlDlg::ID_NEW_PASSWORD)->SetWindowTextW(QString(c.password).toStdWString().c_str());
            dlg->GetEdit(CPwdResetXmlDlg::ID_CONFIRM)->SetWindowTextW(QString(c.confirm).toStdWString().c_str());
            dlg->GetEdit(CPwdResetXmlDlg::ID_PHONE)->SetWindowTextW(QString(c.phone).toStdWString().c_str());
            dlg->GetReservedPhoneBox()->SetCheck(c.reserved ? 1 : 0);
            Click(CPwdResetXmlDlg::ID_NEXT);
            if (c.refusal) { // still open: leave it
                EXPECT_EQ(dlg->GetStep(), 3);
                // Closing returns 2 from DoModalDlg, the same code Escape gives in the next test.
                dlg->OnBtnClose();
            }
        });
        result = dlg->GetDialog()->DoModalDlg();
        const std::vector<std::string> seen = answers.Take();
        if (c.refusal) {
            EXPECT_EQ(result, 2);
            EXPECT_TRUE(Saw(seen, c.refusal));
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(seen.empty());
        std::string password, phone, create;
        // reserved starts at -1, so the check below proves that GetResetParam writes it.
        int reserved = -1;
        std::map<std::string, std::vector<std::string>> codes{{"KEPT", {"1"}}};
        dlg->GetResetParam(password, phone, &reserved, codes, create);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(phone, c.phone);
        EXPECT_EQ(reserved, c.reserved ? 1 : 0);
        EXPECT_EQ(create, "2026-12-10T09:30:00");
        const std::map<std::string, std::vector<std::string>> expected{
            {"KEPT", {"1"}}, {"ZXQ0000001", {"41414141"}}, {"ZXQ0000002", {"42424242"}}};
        EXPECT_EQ(codes, expected) << "the table is added to the caller's map";
    }
}

TEST_F(XmlDlgTest, EscapeCancelsAndPasswordEditsAreFiltered)
{
    Start(2);
    Play("pN");
    ASSERT_EQ(dlg->GetStep(), 3);
    auto* edit = dynamic_cast<QLineEdit*>(dlg->GetEdit(CPwdResetXmlDlg::ID_NEW_PASSWORD));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // keyClicks types one character at a time, each going through the edit's input filter.
    QTest::keyClicks(edit, "Ab1 ");
    EXPECT_EQ(edit->text().toStdString(), "Ab1") << "the space is dropped";
    // "Ab1" shows the error mark and "Ab1x" clears it, while the strength bars show a level above
    // zero.
    EXPECT_TRUE(dlg->IsErrorMarkShown(CPwdResetXmlDlg::ID_NEW_PASSWORD));
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text().toStdString(), "Ab1x");
    EXPECT_FALSE(dlg->IsErrorMarkShown(CPwdResetXmlDlg::ID_NEW_PASSWORD));
    EXPECT_GT(dlg->GetStrengthShown(), 0);
    int result = 0;
    // Escape is sent from inside the modal loop, as in FinishRules, and must end it with result 2.
    QTimer::singleShot(0, [&] { QTest::keyClick(Widget(), Qt::Key_Escape); });
    result = dlg->GetDialog()->DoModalDlg();
    EXPECT_EQ(result, 2);
    // BackUp greys the bars.
    Start(2);
    Play("pNB");
    EXPECT_EQ(dlg->GetStrengthShown(), 0);
}

TEST_F(XmlDlgTest, BrowseChoosesTheExportFolder)
{
    // QTemporaryDir removes the folder and its contents when tmp goes out of scope at the end of
    // the test.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir(tmp.path()).mkdir("zeta exports"));
    const QString folder = tmp.path() + "/zeta exports";
    // Answers the next chooser as the user would: types the name and presses Enter, or
    // cancels when name is empty.
    std::function<void()> attempt;
    // The chooser appears only after Click has entered its modal loop, so whenShown polls every 10
    // ms and attempt re-arms its own timer until a QFileDialog is the active modal widget.
    auto whenShown = [&](const QString& name) {
        // attempt is captured by reference so the lambda can reschedule itself through the same
        // std::function; name is copied because the argument may be a temporary that is gone
        // before the timer fires.
        attempt = [&, name] {
            if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                if (name.isEmpty()) {
                    // Rejecting is the user cancelling, after which the dialog must keep its
                    // previous path.
                    d->reject();
                    return;
                }
                // Picks the name and presses the chooser's accepting button.
                d->selectFile(name);
                auto* box = d->findChild<QDialogButtonBox*>();
                ASSERT_NE(box, nullptr);
                for (QAbstractButton* b : box->buttons())
                    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                        // Clicks the first button with the accept role, as the user would after
                        // typing the name.
                        QTest::mouseClick(b, Qt::LeftButton);
                        break;
                    }
                return;
            }
            QTimer::singleShot(10, attempt);
        };
        QTimer::singleShot(10, attempt);
    };

    Start(1);
    whenShown(folder);
    Click(CPwdResetXmlDlg::ID_BROWSE);
    // The chooser picks a folder and the dialog appends the fixed name ExportFile.xml; the space
    // in the folder name must survive as is.
    EXPECT_EQ(Path(), folder.toStdString() + "/ExportFile.xml");
    EXPECT_EQ(Narrow(dlg->GetSavedExportPath()), DefaultPath()) << "browsing does not touch the saved path";
    whenShown(QString());
    Click(CPwdResetXmlDlg::ID_BROWSE);
    EXPECT_EQ(Path(), folder.toStdString() + "/ExportFile.xml") << "a cancelled chooser changes nothing";
}

} // namespace

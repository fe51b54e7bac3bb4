// The cloud page's login dialog, driven by keys as a user would: what the edits take, the
// user names refused with the dialog left open, OK handing the account to the page, and
// Esc and the close box handing nothing on; every run starts with empty edits.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "CloudAcountDlg.h"
#include "ShellTestApp.h"
#include "common/LangText.h"

namespace {

// Stands in for the page: each CheckWithAccount call is kept as one "user/password" string, in
// call order, so a test can compare the whole list of hand-offs at once.
struct Owner : ICloudAccountOwner {
    void CheckWithAccount(std::string user, std::string password) override { calls.push_back(user + "/" + password); }
    std::vector<std::string> calls;
};

// Builds the long inputs of the cases; an n of zero or less gives an empty string, and Repeat("a",
// 3) gives "aaa".
QString Repeat(const QString& s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class CloudLoginDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One application object for the whole test program, created by the first SetUp and never
        // deleted, so the widgets of every later test find it in place.
        static ShellTestApp* app = new ShellTestApp;
        (void)app;
        // The expected texts below are matched under language index 0, which is set before the
        // dialog is created so its labels and messages take it.
        g_nLangIndex = 0;
        SFSetSkinPath(SFGetAppPath() + L"/Skin/");
        parent = std::make_unique<QWidget>();
        parent->resize(800, 600);
        parent->show();
        owner = std::make_shared<Owner>();
        // The dialog gets the owner as a shared pointer; OkWithoutItsPageCallsNothing shows it
        // keeps no strong reference, since dropping the test's own makes it expire.
        dlg = CCloudAcountDlg::Create(owner, parent.get());
        ASSERT_TRUE(dlg && dlg->GetDialog());
        dialog = dynamic_cast<QWidget*>(dlg->GetDialog());
        ASSERT_TRUE(dialog);
    }
    // One modal run; action works on it; whatever it leaves open is closed with Esc.
    int Run(std::function<void(QWidget*, QLineEdit* user, QLineEdit* password)> action)
    {
        OnNextModal([action](QWidget* modal) {
            const std::vector<QLineEdit*> edits = EditsOf(modal);
            // EditsOf must list the user edit first and the password edit second; any other count
            // fails the run before the action touches it.
            ASSERT_EQ(edits.size(), 2u);
            action(modal, edits[0], edits[1]);
            if (modal->isVisible())
                QTest::keyClick(edits[0], Qt::Key_Escape);
        });
        // DoModalDlg blocks until the dialog closes; the tests read 1 after an accepted OK and 2
        // after Esc, the close box or the closing Esc of a refused run.
        return dlg->GetDialog()->DoModalDlg();
    }
    static void ClickOk(QWidget* modal)
    {
        // Clicks every push button labelled exactly "OK"; with none, nothing is clicked and the
        // dialog is left for Run's Esc.
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == "OK")
                QTest::mouseClick(b, Qt::LeftButton);
    }

    std::unique_ptr<QWidget> parent;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<CCloudAcountDlg> dlg;
    QWidget* dialog = nullptr;

    void TearDown() override
    {
        dlg.reset(); // before its parent window
        parent.reset();
    }
};

// Typed key by key: the user edit takes 64 characters and OK takes the first 31; the
// password edit takes 16, handed on whole.
TEST_F(CloudLoginDlg, OkHandsTheTypedAccountToThePage)
{
    // Each case types user and password, checks what the edits kept, then confirms with Return or
    // OK; 70 "b"s leave 64 in the edit, and OK hands on 31 of them with the empty password, giving
    // "bbb…b/".
    const struct {
        const char* name;
        bool enter; // else the OK button
        QString user, password;
        QString userShown, passwordShown; // in the edits before OK
        std::string call;
    } cases[] = {
        {"40 characters cut to 31", true, Repeat("a", 40), "pw", Repeat("a", 40), "pw",
         Repeat("a", 31).toStdString() + "/pw"},
        {"70 characters typed, 64 shown", false, Repeat("b", 70), "", Repeat("b", 64), "",
         Repeat("b", 31).toStdString() + "/"},
        {"a 16-character password", false, "admin_7", "Abcdefgh12345678", "admin_7", "Abcdefgh12345678",
         "admin_7/Abcdefgh12345678"},
        {"20 typed, 16 taken", true, "Op3rator", Repeat("p", 20), "Op3rator", Repeat("p", 16),
         "Op3rator/" + Repeat("p", 16).toStdString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the comparison below sees only this run's hand-off.
        owner->calls.clear();
        const int result = Run([&](QWidget* modal, QLineEdit* user, QLineEdit* password) {
            // In the first case this checks the fresh dialog; in later ones, that the previous OK
            // emptied the edits.
            EXPECT_TRUE(user->text().isEmpty() && password->text().isEmpty()) << "a run starts empty";
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            user->setFocus();
            QTest::keyClicks(user, c.user);
            password->setFocus();
            QTest::keyClicks(password, c.password);
            EXPECT_EQ(user->text(), c.userShown);
            EXPECT_EQ(password->text(), c.passwordShown);
            if (c.enter)
                QTest::keyClick(password, Qt::Key_Return);
            else
                ClickOk(modal);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(owner->calls, std::vector<std::string>{c.call});
        // Read from the dialog after the run has ended, so the next run is sure to start with
        // empty edits.
        for (QLineEdit* e : EditsOf(dialog))
            EXPECT_TRUE(e->text().isEmpty());
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(CloudLoginDlg, BadUserNamesAreRefusedWithTheDialogOpen)
{
    const std::string onlyLetters = "Your input shall only contain numbers, letters and '_'.";
    const struct {
        QString user;
        bool enter;
        std::string message;
    } cases[] = {
        {"", true, "Please input default username."},
        {"", false, "Please input default username."},
        {"ad min", true, onlyLetters},
        {"ad-min", false, onlyLetters},
        {QString::fromUtf8("admün"), true, onlyLetters},
        // Refused within the 31 characters taken, though valid after them.
        {Repeat("a", 30) + "-", true, onlyLetters},
    };
    // All cases share one modal run: each refusal must leave the dialog open for the next case,
    // and the Esc that Run sends at the end makes the result 2.
    const int result = Run([&](QWidget* modal, QLineEdit* user, QLineEdit* password) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.user.toStdString());
            user->setText(c.user);
            password->setText("pw");
            // AnswerBoxOpenedBy gives the text of the message box that the confirm opens; both the
            // message and the "Attention" title are looked for in it.
            const std::string seen = AnswerBoxOpenedBy(
                [&] {
                    if (c.enter)
                        QTest::keyClick(user, Qt::Key_Return);
                    else
                        ClickOk(modal);
                },
                modal);
            EXPECT_NE(seen.find(c.message), std::string::npos) << seen;
            EXPECT_NE(seen.find("Attention"), std::string::npos) << seen;
            EXPECT_TRUE(modal->isVisible());
            // A refusal keeps both edits as they were set, so the user can correct them.
            EXPECT_EQ(user->text(), c.user);
            EXPECT_EQ(password->text(), "pw");
        }
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(owner->calls.empty());
}

// Esc and the close box end the run with Cancel, hand nothing on and empty the edits.
TEST_F(CloudLoginDlg, EscapeAndTheCloseBoxHandNothingOn)
{
    for (const char* how : {"escape", "close box"}) {
        SCOPED_TRACE(how);
        const int result = Run([&](QWidget* modal, QLineEdit* user, QLineEdit* password) {
            EXPECT_TRUE(user->text().isEmpty() && password->text().isEmpty());
            QTest::keyClicks(user, "guest");
            QTest::keyClicks(password, "typed");
            if (std::string(how) == "escape") {
                QTest::keyClick(password, Qt::Key_Escape);
            } else {
                // The close box is taken to be a textless push button within 40 px of the dialog's
                // right edge; every such button is clicked.
                for (QPushButton* b : modal->findChildren<QPushButton*>())
                    if (b->text().isEmpty() && b->x() > modal->width() - 40)
                        QTest::mouseClick(b, Qt::LeftButton);
            }
            EXPECT_FALSE(modal->isVisible());
        });
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(owner->calls.empty());
        for (QLineEdit* e : EditsOf(dialog))
            EXPECT_TRUE(e->text().isEmpty());
    }
}

// A page already gone: OK still ends the run and calls nothing.
TEST_F(CloudLoginDlg, OkWithoutItsPageCallsNothing)
{
    // The weak pointer proves the test held the only strong reference, so the dialog is left with
    // an expired owner; passing means OK still ends the run with 1 and nothing crashes.
    std::weak_ptr<Owner> gone = owner;
    owner.reset();
    ASSERT_TRUE(gone.expired());
    const int result = Run([](QWidget*, QLineEdit* user, QLineEdit*) {
        QTest::keyClicks(user, "admin");
        QTest::keyClick(user, Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
}

TEST_F(CloudLoginDlg, IsTheLoginWindowOfItsSize)
{
    // Checked before any run: the dialog has its fixed size and is still hidden.
    EXPECT_EQ(dialog->size(), QSize(CCloudAcountDlg::kWidth, CCloudAcountDlg::kHeight));
    EXPECT_TRUE(dialog->isHidden());
    // The title, then the two labels.
    EXPECT_NE(LabelTexts(dialog).find("Login|"), std::string::npos) << LabelTexts(dialog);
    EXPECT_NE(LabelTexts(dialog).find("Username|Password|"), std::string::npos) << LabelTexts(dialog);
    const std::vector<QLineEdit*> edits = EditsOf(dialog);
    ASSERT_EQ(edits.size(), 2u);
    // Both edits sit at x 150, 200 wide and 28 high, with the password edit 50 px below the user
    // edit.
    EXPECT_EQ(edits[0]->geometry(), QRect(150, 60, 200, 28));
    EXPECT_EQ(edits[1]->geometry(), QRect(150, 110, 200, 28));
}

} // namespace

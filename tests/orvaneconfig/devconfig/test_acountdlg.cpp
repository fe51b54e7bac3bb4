// The account dialog the encode page opens after a refused login: typed texts cut to
// their byte limits at whole characters, user names refused with the dialog left open,
// and OK storing the account and opening the device again while Esc and the close box
// store nothing.
#include <gtest/gtest.h>

#include <QPushButton>

#include <map>

#include "AcountDlg.h"
#include "DevConfigTestKit.h"

using namespace devcfgtest;

namespace {

// Each test gets a fresh PageHost, and the account dialog is looked up once here so that later
// checks can compare it with whatever comes up modal.
class AcountDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called before any widget is built, so that the page and its dialog are made after it.
        TheApp();
        host = std::make_unique<PageHost>();
        dialog = W(host->page->GetAccountDlg()->GetDialog());
        // Stops the test if the dialog interface has no widget behind it, since every test drives
        // that widget.
        ASSERT_NE(dialog, nullptr);
    }
    // Runs the dialog as a refused login does (code 1); action acts on it.
    void RunDialog(std::function<void(QWidget*, QLineEdit* user, QLineEdit* password)> action)
    {
        // The handler is registered before ShowLoadFailure because that call opens the dialog
        // modally and only returns once it closes. A handler registered afterwards would never
        // run.
        OnNextModal([this, action](QWidget* modal) {
            EXPECT_EQ(modal, dialog);
            // The first edit is the user name and the second is the password, as their echo modes
            // in the size test show.
            const std::vector<QLineEdit*> edits = EditsOf(modal);
            ASSERT_EQ(edits.size(), 2u);
            action(modal, edits[0], edits[1]);
            // Whatever the action left open ends here, so the test never hangs.
            if (modal->isVisible())
                QTest::keyClick(edits[0], Qt::Key_Escape);
        });
        // Code 1 is the refused-password code, one of the two codes (1 and 2) whose failure text
        // opens the account dialog.
        host->page->ShowLoadFailure(true, 1);
    }
    std::unique_ptr<PageHost> host;
    QWidget* dialog = nullptr;
};

// Joins n copies of s; an n of zero or less gives an empty string.
QString Repeat(const QString& s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The limits are 31 UTF-8 bytes for a user name and 63 for a password. A character that would
// cross the limit is dropped whole, so the last case keeps 62 ASCII bytes and loses the two-byte
// é.
TEST_F(AcountDlgTest, TypedTextsAreCutToTheirBytesAtWholeCharacters)
{
    const struct {
        const char* name;
        bool password;
        QString typed;
        QString kept;
    } cases[] = {
        {"40 letters", false, Repeat("a", 40), Repeat("a", 31)},
        {"31 letters stay", false, Repeat("b", 31), Repeat("b", 31)},
        {"70 ASCII characters", true, Repeat("x", 70), Repeat("x", 63)},
        // Two bytes each: 31 of them make 62 bytes, the 32nd would cross 63.
        {"two-byte letters", true, Repeat(QString::fromUtf8("ä"), 40), Repeat(QString::fromUtf8("ä"), 31)},
        // Three bytes each: 21 fill 63 bytes exactly.
        {"three-byte signs", true, Repeat(QString::fromUtf8("€"), 30), Repeat(QString::fromUtf8("€"), 21)},
        // Four bytes each in a user name: 7 make 28 bytes.
        {"four-byte signs", false, Repeat(QString::fromUtf8("😀"), 10), Repeat(QString::fromUtf8("😀"), 7)},
        {"ASCII then a two-byte letter at byte 63", true, Repeat("y", 62) + QString::fromUtf8("é"), Repeat("y", 62)},
    };
    RunDialog([&](QWidget*, QLineEdit* user, QLineEdit* password) {
        for (const auto& c : cases) {
            // The cases alternate between the two edits, and each starts from a cleared edit so
            // earlier text does not count toward the limit.
            QLineEdit* edit = c.password ? password : user;
            edit->clear();
            edit->setFocus();
            // Typed key by key for ASCII; pasted for the rest (the way such text arrives).
            if (c.typed.toLatin1() == c.typed.toUtf8())
                QTest::keyClicks(edit, c.typed);
            else
                edit->insert(c.typed);
            // The name is streamed so that a failure points at the case.
            EXPECT_EQ(edit->text(), c.kept) << c.name;
        }
    });
    // Typing alone never reaches the owner; only OK stores anything.
    EXPECT_TRUE(host->owner->calls.empty());
}

// Each refused name shows an "Attention" box over the dialog. The dialog stays open with both
// texts untouched, so the user can correct the name.
TEST_F(AcountDlgTest, BadUserNamesAreRefusedWithTheDialogOpen)
{
    const struct {
        QString user;
        std::string message;
    } cases[] = {
        {"", "Please input default username."},
        {"ad min", "Your input shall only contain numbers, letters and '_'."},
        {"ad-min", "Your input shall only contain numbers, letters and '_'."},
        {QString::fromUtf8("admün"), "Your input shall only contain numbers, letters and '_'."},
    };
    RunDialog([&](QWidget* dlg, QLineEdit* user, QLineEdit* password) {
        for (const auto& c : cases) {
            user->setText(c.user);
            password->setText("pw");
            std::string seen;
            // Registered before Return, because the message box opens while the key is handled and
            // would otherwise block the loop. Return closes the box after its labels are read.
            OnNextModal(
                [&seen](QWidget* box) {
                    seen = LabelTexts(box);
                    QTest::keyClick(box, Qt::Key_Return);
                },
                dlg);
            // Return in the user edit acts as OK, which runs the name check.
            QTest::keyClick(user, Qt::Key_Return);
            EXPECT_NE(seen.find(c.message), std::string::npos) << seen;
            EXPECT_NE(seen.find("Attention"), std::string::npos) << seen;
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(user->text(), c.user);
            EXPECT_EQ(password->text(), "pw");
        }
    });
    EXPECT_TRUE(host->owner->calls.empty());
}

// OK first stores the account with the owner as "account <user> <password>" and then asks it to
// load again. The password is passed as typed, including an empty one, which gives the trailing
// space.
TEST_F(AcountDlgTest, OkStoresTheAccountThenOpensTheDeviceAgain)
{
    const struct {
        const char* how;
        QString user, password;
        std::string stored;
    } cases[] = {
        {"enter", "admin_7", QString::fromUtf8("pässwörd;&\""), "account admin_7 pässwörd;&\""},
        {"button", "Op3rator", "", "account Op3rator "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Cleared per case so that each comparison sees only the calls of that run.
        host->owner->calls.clear();
        int result = 0;
        OnNextModal([&](QWidget* dlg) {
            const std::vector<QLineEdit*> edits = EditsOf(dlg);
            ASSERT_EQ(edits.size(), 2u);
            edits[0]->setText(c.user);
            edits[1]->setText(c.password);
            // The same submission is reached two ways: Return in the password edit, or a click on
            // the button whose text is "OK".
            if (std::string(c.how) == "enter") {
                QTest::keyClick(edits[1], Qt::Key_Return);
            } else {
                for (QPushButton* b : dlg->findChildren<QPushButton*>())
                    if (b->text() == "OK")
                        QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        // DoModalDlg runs the dialog and returns 1 for OK and 2 for Escape or the close box.
        result = host->page->GetAccountDlg()->GetDialog()->DoModalDlg();
        EXPECT_EQ(result, 1);
        // The order matters: the account is stored before the load that uses it.
        EXPECT_EQ(host->owner->calls, (std::vector<std::string>{c.stored, "load"}));
        EXPECT_EQ(host->page->GetAccountDlg()->GetUser(), c.user.toStdString());
        // The stored password is compared as UTF-8 bytes, so the non-ASCII case checks the
        // encoding as well as the text.
        EXPECT_EQ(host->page->GetAccountDlg()->GetPassword(), c.password.toUtf8().toStdString());
        // Both edits are emptied after OK, so the next run of the dialog starts blank.
        for (QLineEdit* e : EditsOf(dialog))
            EXPECT_TRUE(e->text().isEmpty());
        EXPECT_FALSE(dialog->isVisible());
    }
}

// Both ways out return 2 with nothing stored and the user name left empty, even though text was
// typed before closing.
TEST_F(AcountDlgTest, EscapeAndTheCloseBoxStoreNothing)
{
    for (const char* how : {"escape", "close box"}) {
        SCOPED_TRACE(how);
        OnNextModal([&](QWidget* dlg) {
            const std::vector<QLineEdit*> edits = EditsOf(dlg);
            ASSERT_EQ(edits.size(), 2u);
            edits[0]->setText("guest");
            edits[1]->setText("typed");
            if (std::string(how) == "escape") {
                QTest::keyClick(edits[0], Qt::Key_Escape);
            } else {
                // The close box has no text, so it is found as the text-less button within 40
                // pixels of the right edge; per the size test it sits at x 375.
                for (QPushButton* b : dlg->findChildren<QPushButton*>())
                    if (b->text().isEmpty() && b->x() > dlg->width() - 40)
                        QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        EXPECT_EQ(host->page->GetAccountDlg()->GetDialog()->DoModalDlg(), 2);
        EXPECT_TRUE(host->owner->calls.empty());
        EXPECT_EQ(host->page->GetAccountDlg()->GetUser(), "");
        for (QLineEdit* e : EditsOf(dialog))
            EXPECT_TRUE(e->text().isEmpty());
    }
}

// The dialog keeps its fixed size and stays hidden until it is run. Both edits share x 150 and
// width 200, 50 pixels apart.
TEST_F(AcountDlgTest, DialogIsTheLoginWindowOfItsSize)
{
    EXPECT_EQ(dialog->size(), QSize(CAcountDlg::kWidth, CAcountDlg::kHeight));
    EXPECT_TRUE(dialog->isHidden());
    const std::vector<QLineEdit*> edits = EditsOf(dialog);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0]->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edits[0]->geometry(), QRect(150, 60, 200, 28));
    EXPECT_EQ(edits[1]->geometry(), QRect(150, 110, 200, 28));
    // The close box in the top right corner, OK 80 from the right and 35 from the bottom.
    std::map<QString, QRect> buttons;
    // Buttons are keyed by text, so the text-less close box sits under the empty QString key.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        buttons[b->text()] = b->geometry();
    EXPECT_EQ(buttons[QString()], QRect(375, 2, 24, 24));
    EXPECT_EQ(buttons["OK"], QRect(320, 165, 72, 25));
}

} // namespace

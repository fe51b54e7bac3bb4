// The batch password change dialog offscreen: its input rules in their order, the edit
// filtering, the prepared state after ResetInput, its keys and the passwords it hands out.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <string>

#include "ModifyPasswordDlg.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "common/TextHelper.h"
#include "pwdreset_ui_kit.h"

using pwdui::BoxAnswerer;
using pwdui::Saw;

namespace {

// The owner gives the dialog the shown test window as its parent.
struct Owner : IModifyPasswordDlgOwner {
    explicit Owner(QWidget* w) : window(w) {}
    void* GetParentWnd() override { return window; }
    QWidget* window;
};

class ModifyDlgTest : public pwdui::DialogTest<CModifyPasswordDlg, Owner> {
protected:
    void SetUp() override
    {
        // The parent window is sized and shown before the dialog is created.
        // ASSERT_NO_FATAL_FAILURE stops SetUp if Adopt failed.
        window.resize(800, 600);
        window.show();
        owner = std::make_shared<Owner>(&window);
        ASSERT_NO_FATAL_FAILURE(Adopt(CModifyPasswordDlg::Create(owner)));
    }

    void Fill(const QString& oldPassword, const QString& password, const QString& confirm)
    {
        // The whole text is set at once rather than typed. The temporary wide string lasts to the
        // end of each statement, so c_str stays valid for the call.
        dlg->GetEdit(CModifyPasswordDlg::ID_OLD_PASSWORD)->SetWindowTextW(oldPassword.toStdWString().c_str());
        dlg->GetEdit(CModifyPasswordDlg::ID_NEW_PASSWORD)->SetWindowTextW(password.toStdWString().c_str());
        dlg->GetEdit(CModifyPasswordDlg::ID_CONFIRM)->SetWindowTextW(confirm.toStdWString().c_str());
    }
    // Labels of the dialog, shown or not, that read text (the skinned title is one).
    int Labels(const char* text, bool visibleOnly)
    {
        int n = 0;
        // Hidden labels are counted too unless visibleOnly is set, which tells "removed" apart
        // from "hidden".
        for (QLabel* l : DialogWidget()->findChildren<QLabel*>())
            if (l->text() == text && (!visibleOnly || l->isVisible()))
                ++n;
        return n;
    }

    QWidget window;
};

TEST_F(ModifyDlgTest, InputRulesApplyInOrder)
{
    const struct {
        const char *oldPassword, *password, *confirm;
        const char* refusal; // null: accepted
    } cases[] = {
        {"abcd123", "abcd123", "zzzz999", "New Password length can't be less than 8 bytes."},
        {"", "", "", "New Password length can't be less than 8 bytes."},
        {"abcdefgh", "abcdefgh", "zzzzzzzz", "Password input error."},
        {"abcd1234", "abcd1234", "abcd1235", "New passwords do not match."},
        {"abcd1234", "abcd1234", "abcd1234", "The new password is not allowed to be the same as the old password."},
        {"", "abcd1234", "abcd1234", nullptr},
        {"old-one9", "abcd1234", "abcd1234", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldPassword) + " / " + c.password + " / " + c.confirm);
        Fill(c.oldPassword, c.password, c.confirm);
        const auto [accepted, seen] = RunCheck();
        EXPECT_EQ(accepted, c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(seen.size(), 1u);
            // A refusal is exactly one box, recorded as title, text and an empty tail joined by
            // '|'.
            EXPECT_EQ(seen[0], std::string("Attention|") + c.refusal + "|");
            continue;
        }
        EXPECT_TRUE(seen.empty());
        // Sizes of 33 and 64 bytes give room for 32 and 63 bytes plus the terminator, which the
        // later tests check.
        char password[33], oldPassword[64];
        dlg->GetPassword(password, oldPassword);
        EXPECT_STREQ(password, c.password);
        EXPECT_STREQ(oldPassword, c.oldPassword);
    }
}

TEST_F(ModifyDlgTest, RefusedInputKeepsTheLastAcceptedPasswords)
{
    Fill("first-old1", "abcd1234", "abcd1234");
    ASSERT_TRUE(dlg->CheckInput());
    Fill("x", "qwer5678", "qwer0000");
    EXPECT_FALSE(dlg->CheckInput());
    answers.Take();
    char password[33], oldPassword[64];
    // The buffers are filled with 'x' first, so a missing terminator or an unwritten buffer would
    // show.
    std::memset(password, 'x', sizeof password);
    std::memset(oldPassword, 'x', sizeof oldPassword);
    dlg->GetPassword(password, oldPassword);
    // The refused second input left GetPassword with the passwords of the last accepted
    // CheckInput.
    EXPECT_STREQ(password, "abcd1234");
    EXPECT_STREQ(oldPassword, "first-old1");
    EXPECT_EQ(password[32], '\0');
    EXPECT_EQ(oldPassword[63], '\0');
}

TEST_F(ModifyDlgTest, PasswordsGoOutInTheDeviceCodePage)
{
    // Chinese characters are two bytes each in code page 936; the old password takes at
    // most 63 bytes, so 32 of them (64 bytes) lose their last one whole.
    const QString han = QString::fromUtf8("\xE5\xAF\x86"); // U+5BC6, GBK C3 DC
    QString oldPassword;
    for (int i = 0; i < 32; ++i)
        oldPassword += han;
    Fill(oldPassword, "abcd1234", "abcd1234");
    // CheckInput must accept first, since GetPassword hands out the passwords of the last accepted
    // check.
    ASSERT_TRUE(dlg->CheckInput());
    char password[33], old[64];
    dlg->GetPassword(password, old);
    EXPECT_STREQ(password, "abcd1234");
    ASSERT_EQ(std::strlen(old), 63u);
    EXPECT_EQ(static_cast<unsigned char>(old[0]), 0xC3);
    EXPECT_EQ(static_cast<unsigned char>(old[1]), 0xDC);
}

TEST_F(ModifyDlgTest, EditsFilterAsTheUserTypes)
{
    DialogWidget()->show();
    QLineEdit* password = Edit(CModifyPasswordDlg::ID_NEW_PASSWORD);
    ASSERT_NE(password, nullptr);
    ExpectRefused(CModifyPasswordDlg::ID_NEW_PASSWORD, " ");

    QLineEdit* confirm = Edit(CModifyPasswordDlg::ID_CONFIRM);
    // '&' is dropped from the confirm edit as it is typed, and the error mark stays up for the
    // remaining "x".
    QTest::keyClicks(confirm, "x&");
    EXPECT_EQ(confirm->text().toStdString(), "x");
    EXPECT_TRUE(dlg->IsErrorMarkShown(CModifyPasswordDlg::ID_CONFIRM));

    // The old password is the device's as it stands: nothing is removed from it.
    QLineEdit* old = Edit(CModifyPasswordDlg::ID_OLD_PASSWORD);
    QTest::keyClicks(old, "a b;c");
    EXPECT_EQ(old->text().toStdString(), "a b;c");

    // Pasted text keeps its first 32 characters.
    const std::string forty = "Abcdefghij1234567890!klmnopqrstuvwxyz#$%";
    ASSERT_EQ(forty.size(), 40u);
    password->clear();
    password->insert(QString::fromStdString(forty));
    // Of the 40 pasted characters, the edit keeps the first 32.
    EXPECT_EQ(password->text().toStdString(), forty.substr(0, 32));

    // The shown strength follows GetPwdStrength for each input, the empty one included.
    for (const char* typed : {"", "abcdefgh", "abcd1234", "Abcd1234!x"}) {
        SCOPED_TRACE(typed);
        password->clear();
        QTest::keyClicks(password, typed);
        const std::wstring w = QString(typed).toStdWString();
        EXPECT_EQ(dlg->GetStrengthShown(), GetPwdStrength(w.c_str(), int(w.size())));
    }
    // The dialog was shown by the test, so it is hidden again.
    dlg->GetDialog()->ShowWindow(0);
}

TEST_F(ModifyDlgTest, ResetInputPreparesTheSingleDeviceForm)
{
    EXPECT_EQ(QString::fromStdWString(dlg->GetTitle()).toStdString(), "Batch Modify Password");
    EXPECT_EQ(Labels("Batch Modify Password", false), 1);
    EXPECT_TRUE(dlg->IsDeviceCountShown());
    // Before ResetInput the dialog has the batch title, shows the device count and has its fixed
    // size.
    EXPECT_EQ(DialogWidget()->width(), CModifyPasswordDlg::kWidth);
    EXPECT_EQ(DialogWidget()->height(), CModifyPasswordDlg::kHeight);
    Fill("old", "abcd1234", "abcd1234");
    dlg->ResetInput();
    for (unsigned id : {CModifyPasswordDlg::ID_OLD_PASSWORD, CModifyPasswordDlg::ID_NEW_PASSWORD,
                        CModifyPasswordDlg::ID_CONFIRM})
        EXPECT_TRUE(Edit(id)->text().isEmpty()) << id;
    // After ResetInput the title label is replaced, not duplicated; the count label still exists
    // but stays hidden once shown.
    EXPECT_EQ(Labels("Modify Password", false), 1);
    EXPECT_EQ(Labels("Batch Modify Password", false), 0);
    EXPECT_FALSE(dlg->IsDeviceCountShown());
    DialogWidget()->show();
    EXPECT_EQ(Labels("Selected number of devices:", false), 1);
    EXPECT_EQ(Labels("Selected number of devices:", true), 0);
    EXPECT_EQ(Labels("Old Password", true), 1);
    dlg->GetDialog()->ShowWindow(0);
}

TEST_F(ModifyDlgTest, EnterActsAsOkAndEscapeCancels)
{
    dlg->ResetInput();
    bool openAfterRefusal = false;
    int result = RunModal([&] {
        // Seven characters are refused by the length rule and the dialog stays open; the following
        // eight-character input closes it with 1.
        Fill("", "abcd123", "abcd123");
        QTest::keyClick(DialogWidget(), Qt::Key_Return);
        openAfterRefusal = DialogWidget()->isVisible();
        Fill("", "abcd1234", "abcd1234");
        QTest::keyClick(DialogWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_TRUE(Saw(answers.Take(), "New Password length can't be less than 8 bytes."));

    dlg->ResetInput();
    // Escape and the close button both end the dialog with 2, and neither raises a box.
    result = RunModal([&] { QTest::keyClick(DialogWidget(), Qt::Key_Escape); });
    EXPECT_EQ(result, 2);
    result = RunModal([&] { dlg->OnBtnClose(); });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(answers.Take().empty());
}

} // namespace

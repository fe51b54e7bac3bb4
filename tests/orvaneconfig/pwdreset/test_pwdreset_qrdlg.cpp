// The QR-code reset dialog offscreen: the serial line, the input rules in their order,
// the outcomes of a reset description, the edit filtering and the check result texts.
// The dialog writes "SN.bmp" beside the program, so this suite runs alone.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <string>

#include "PwdResetQRDlg.h"
#include "QRCodeBmp.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "common/TextHelper.h"
#include "pwdreset_ui_kit.h"

using pwdui::BoxAnswerer;
using pwdui::Description;
using pwdui::Narrow;
using pwdui::Saw;

namespace {

// Records each security code and phone the dialog hands over, in call order, so tests can check
// what OK sent to the owner.
struct Owner : IPwdResetQRDlgOwner {
    void CheckSecurityCode(std::string code, std::string phone) override { checks.push_back({code, phone}); }
    std::vector<std::pair<std::string, std::string>> checks;
};

// Invented device texts.
const char kQrText[] = "sn=DEMOIP0A1B2C3D&mac=02:00:5e:10:00:01&nonce=4c1d";
// A masked phone in the form a device description carries it.
const char kMaskedPhone[] = "139****1111";

class QRDlgTest : public pwdui::DialogTest<CPwdResetQRDlg, Owner> {
protected:
    // The parent window is sized and shown before the dialog is created; removing the bitmap makes
    // each later existence check reflect only this test.
    void SetUp() override
    {
        window.resize(1000, 700);
        window.show();
        owner = std::make_shared<Owner>();
        ASSERT_NO_FATAL_FAILURE(Adopt(CPwdResetQRDlg::Create(owner, &window)));
        QFile::remove(BmpPath());
    }

    static QString BmpPath() { return QString::fromStdString(pwdqr::QRCodeBmpPath()); }
    // Writes the four edits through their wide-string setters; the phone defaults to empty for
    // ways that do not use it.
    void Fill(const char* code, const char* password, const char* confirm, const char* phone = "")
    {
        dlg->GetEdit(CPwdResetQRDlg::ID_SECURITY_CODE)->SetWindowTextW(QString(code).toStdWString().c_str());
        dlg->GetEdit(CPwdResetQRDlg::ID_NEW_PASSWORD)->SetWindowTextW(QString(password).toStdWString().c_str());
        dlg->GetEdit(CPwdResetQRDlg::ID_CONFIRM)->SetWindowTextW(QString(confirm).toStdWString().c_str());
        dlg->GetEdit(CPwdResetQRDlg::ID_PHONE)->SetWindowTextW(QString(phone).toStdWString().c_str());
    }

    QWidget window;
};

// Up to 8 characters show unchanged; longer serials keep the first two and last six and star the
// rest, so 9 characters give one star and 20 give twelve.
TEST_F(QRDlgTest, SerialLineMasksLongSerials)
{
    const struct {
        const char* serial;
        const char* shown;
    } cases[] = {
        {"ABCDEFGH", "SN:ABCDEFGH"},
        {"ABCDEFGHI", "SN:AB*DEFGHI"},
        {"ABCDEFGHIJKLMNOPQRST", "SN:AB************OPQRST"},
        {"", "SN:"},
    };
    for (const auto& c : cases) {
        dlg->SetDeviceSN(c.serial);
        EXPECT_EQ(Narrow(dlg->GetSerialText()), c.shown);
    }
}

// Each row sets own, phone, mail, xml and newQR and expects the serial line, picture width, phone
// field and a piece of the hint; only phone without own hides the serial and widens the picture to
// 210.
TEST_F(QRDlgTest, LayoutsByWay)
{
    const struct {
        bool own, phone, mail, xml, newQR;
        bool serialShown;
        int pictureWidth;
        bool phoneShown;
        const char* hintPart;
    } cases[] = {
        {true, false, true, true, false, true, 200, false, "Vizmo app"},
        {false, false, true, false, false, true, 200, false, "partner-support@example.net"},
        {false, true, false, true, false, false, 210, false, "text message"},
        {true, true, false, false, false, true, 200, false, "partner-support@example.net"},
        {false, true, false, false, true, true, 200, true, "partner-support@example.net"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hintPart);
        dlg->SetResetWay(c.own, c.phone, c.mail, c.xml, c.newQR);
        EXPECT_EQ(dlg->IsSerialShown(), c.serialShown);
        EXPECT_EQ(dlg->GetQRPictureRect().right - dlg->GetQRPictureRect().left, c.pictureWidth);
        EXPECT_EQ(dlg->IsPhoneShown(), c.phoneShown);
        EXPECT_NE(Narrow(dlg->GetHintText()).find(c.hintPart), std::string::npos) << Narrow(dlg->GetHintText());
        // Every SetResetWay call clears xml mode, hides the picture and checks the reserved-phone
        // box, whatever the way.
        EXPECT_FALSE(dlg->IsXmlMode());
        EXPECT_FALSE(dlg->IsQRPictureShown());
        EXPECT_EQ(dlg->GetReservedPhoneBox()->GetCheck(), 1);
    }
}

// Each row breaks one rule and only the first broken rule is reported: empty code,
// non-alphanumeric code, password under 8, letters-only password, mismatch, then the phone, which
// counts only with newQR and the reserved box checked and must be 11 characters of any kind.
TEST_F(QRDlgTest, InputRulesApplyInOrder)
{
    const struct {
        bool newQR;
        const char *code, *password, *confirm, *phone;
        bool reserved;
        const char* refusal; // null: accepted
    } cases[] = {
        {false, "", "x", "y", "", true, "SecurityCode can't be empty."},
        {false, "AB-12", "x", "y", "", true, "SecurityCode shall only contain numbers and letters."},
        {false, "AB12", "ab12cd", "ab12cd", "", true, "New Password length can't be less than 8 bytes."},
        {false, "AB12", "abcdefgh", "abcdefgh", "", true, "Password input error."},
        {false, "AB12", "abcd1234", "abcd1235", "", true, "New passwords do not match."},
        {false, "AB12", "abcd1234", "abcd1234", "12", true, nullptr}, // the phone plays no part
        {true, "AB12", "abcd1234", "abcd1234", "1390000111", true, "The phone number format is not correct"},
        {true, "AB12", "abcd1234", "abcd1234", "", true, "The phone number format is not correct"},
        {true, "AB12", "abcd1234", "abcd1234", "", false, nullptr},
        {true, "AB12", "abcd1234", "abcd1234", "1a2b3c4d5e!", true, nullptr}, // only the length counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.password + " " + c.phone);
        dlg->SetResetWay(true, false, false, false, c.newQR);
        Fill(c.code, c.password, c.confirm, c.phone);
        dlg->GetReservedPhoneBox()->SetCheck(c.reserved ? 1 : 0);
        // accepted is the check result, seen the message boxes answered during it.
        const auto [accepted, seen] = RunCheck();
        EXPECT_EQ(accepted, c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(Saw(seen, c.refusal)) << seen[0];
            continue;
        }
        EXPECT_TRUE(seen.empty());
        // Buffers of 33, 9 and 16 bytes receive the accepted values; reserved starts at -1 so a
        // flag left unwritten would show.
        char password[33], code[9], phone[16];
        int reserved = -1;
        dlg->GetResetParam(password, code, phone, &reserved);
        EXPECT_STREQ(password, c.password);
        EXPECT_STREQ(code, c.code);
        EXPECT_STREQ(phone, c.phone);
        EXPECT_EQ(reserved, c.reserved ? 1 : 0);
    }
}

// Each failure code from the device maps to its own text; a code not listed, such as 0x12345678,
// falls back to the generic description failure.
TEST_F(QRDlgTest, DescriptionErrorsShowTheirTextAndLeaveNoPicture)
{
    const struct {
        unsigned long error;
        const char* text;
    } cases[] = {
        {0x800003F7, "Encryption data failed."},
        {0x800003FA, "Security code error."},
        {0x80000401, "Password reset has been disabled."},
        {0x80000002, "Get password description time out."},
        {0x80000064, "password error"},
        {0x80000450, "Failed to check security code, you can use local GUI to reset the password error"},
        {0x80000451, "Failed to check security code, you can use app or tunewerk to reset the password"},
        {0x80000452, "Failed to check security code, you can use web to reset the password"},
        {0x12345678, "Get password description failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dlg->SetResetWay(true, true, false, true, true);
        bool openAfter = false;
        const int result = RunModal([&] {
            // A result of 0 with an error code takes the failure path: one box is shown but the
            // dialog stays open until OnBtnClose ends it with 2.
            dlg->InitPwdDescription(Description(kMaskedPhone, ""), kQrText, 0, c.error);
            openAfter = DialogWidget()->isVisible();
            dlg->OnBtnClose();
        });
        EXPECT_EQ(result, 2);
        EXPECT_TRUE(openAfter) << "an error leaves the dialog open";
        const std::vector<std::string> seen = answers.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "Error|" + std::string(c.text) + "|") << "caption, then text";
        EXPECT_FALSE(QFile::exists(BmpPath()));
        EXPECT_FALSE(dlg->IsQRPictureShown());
    }
    // No phone or mail way: the device offers no description to show.
    dlg->SetResetWay(true, false, false, true, false);
    // Called outside a modal loop: the refusal is recorded and no picture file is written.
    dlg->InitPwdDescription(Description(kMaskedPhone, ""), kQrText, 1, 0);
    EXPECT_TRUE(Saw(answers.Take(), "Password reset has been disabled."));
    EXPECT_FALSE(QFile::exists(BmpPath()));
}

// With the old QR and no contact in the description, the dialog asks about xml when xml is a way
// and ends with 2 either way; Return sets xml mode, Escape leaves it off, and without xml it only
// informs.
TEST_F(QRDlgTest, NoContactEndsTheDialogWithTheXmlChoice)
{
    const struct {
        bool phone, mail, xml;
        Qt::Key answer;
        const char* question;
        bool xmlMode;
    } cases[] = {
        {false, true, true, Qt::Key_Return, "No email address is reserved, do you want to reset with xml?", true},
        {false, true, true, Qt::Key_Escape, "No email address is reserved, do you want to reset with xml?", false},
        {true, false, true, Qt::Key_Return, "No phone number is reserved, do you want to reset with xml?", true},
        {true, false, false, Qt::Key_Return, "No phone number is reserved!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        dlg->SetResetWay(false, c.phone, c.mail, c.xml, false);
        answers.QueueKey(c.answer);
        const int result =
            RunModal([&] { dlg->InitPwdDescription(Description("", ""), kQrText, 1, 0); });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(dlg->IsXmlMode(), c.xmlMode);
        EXPECT_TRUE(Saw(answers.Take(), c.question));
        EXPECT_FALSE(QFile::exists(BmpPath())) << "the QR text is not used on this path";
    }
}

// The new QR way without any contact keeps the dialog open, writes and shows the picture and
// builds the hint from three language texts, each ending with a newline.
TEST_F(QRDlgTest, NewQrWithoutContactStaysOpenWithItsPicture)
{
    dlg->SetResetWay(true, true, false, true, true);
    std::string hint;
    bool open = false, picture = false;
    const int result = RunModal([&] {
        dlg->InitPwdDescription(Description("", ""), kQrText, 1, 0);
        hint = Narrow(dlg->GetHintText());
        open = DialogWidget()->isVisible();
        picture = dlg->IsQRPictureShown();
        dlg->OnBtnClose();
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(open);
    EXPECT_TRUE(picture);
    EXPECT_TRUE(answers.Take().empty());
    EXPECT_FALSE(dlg->HasContact());
    EXPECT_EQ(hint, Narrow(std::wstring(GetLangText(L"QRcodeNoContactNotify1")) + L"\n" +
                           GetLangText(L"QRcodeWeiXinNotify1") + L"\n" + GetLangText(L"QRcodeWeiXinNotify2") +
                           L"\n"));
    EXPECT_TRUE(QFile::exists(BmpPath()));
    EXPECT_FALSE(dlg->IsXmlMode());
    // The next device starts without the old picture.
    dlg->SetResetWay(true, true, false, true, true);
    EXPECT_FALSE(QFile::exists(BmpPath()));
}

TEST_F(QRDlgTest, ContactTextsAreReadWithinTheirFields)
{
    // A phone field the device filled to the last byte, with no terminator.
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD d = Description("", "owner@example.com");
    std::memset(d.szCellPhone, '7', sizeof d.szCellPhone);
    dlg->SetResetWay(true, true, false, false, false);
    dlg->InitPwdDescription(d, kQrText, 1, 0);
    // The contact is cut at 32 characters though no terminator follows, and that text appears in
    // the hint both before a comma and in the scan sentence.
    EXPECT_EQ(dlg->GetContact(), std::string(32, '7'));
    const std::string hint = Narrow(dlg->GetHintText());
    EXPECT_NE(hint.find(std::string(32, '7') + ", "), std::string::npos) << hint;
    EXPECT_NE(hint.find("After a successful scan, the security code will be sent to " + std::string(32, '7') + "."),
              std::string::npos)
        << hint;
    EXPECT_TRUE(dlg->IsQRPictureShown());

    // A mail field without terminator: at most 63 bytes of it.
    d = Description("", "");
    std::memset(d.szMailAddr, 'm', sizeof d.szMailAddr);
    dlg->SetResetWay(false, false, true, false, false);
    dlg->InitPwdDescription(d, kQrText, 1, 0);
    EXPECT_EQ(dlg->GetContact(), std::string(63, 'm'));
    // A mail address counts as a contact just as a phone does.
    EXPECT_TRUE(dlg->HasContact());
}

TEST_F(QRDlgTest, EditsFilterAsTheUserTypes)
{
    dlg->SetResetWay(true, false, true, false, false);
    DialogWidget()->show();
    QLineEdit* password = Edit(CPwdResetQRDlg::ID_NEW_PASSWORD);
    ASSERT_NE(password, nullptr);
    // Each of these characters typed into the password edit is refused.
    for (const char* bad : {"'", "\"", ";", ":", "&", " "}) {
        SCOPED_TRACE(bad);
        ExpectRefused(CPwdResetQRDlg::ID_NEW_PASSWORD, bad);
    }
    QLineEdit* confirm = Edit(CPwdResetQRDlg::ID_CONFIRM);
    // The confirm edit drops the semicolon and marks only itself, leaving the password's error
    // mark off.
    QTest::keyClicks(confirm, "x;");
    EXPECT_EQ(confirm->text().toStdString(), "x");
    EXPECT_TRUE(dlg->IsErrorMarkShown(CPwdResetQRDlg::ID_CONFIRM));
    EXPECT_FALSE(dlg->IsErrorMarkShown(CPwdResetQRDlg::ID_NEW_PASSWORD));

    // Exactly the bar of the rating is green.
    for (const char* typed : {"", "abcdefgh", "abcd1234", "Abcd1234!x", "Ab1!"}) {
        SCOPED_TRACE(typed);
        password->clear();
        QTest::keyClicks(password, typed);
        const std::wstring w = QString(typed).toStdWString();
        // The strength shown must equal GetPwdStrength on the same wide text, from empty through
        // mixed character classes.
        EXPECT_EQ(dlg->GetStrengthShown(), GetPwdStrength(w.c_str(), int(w.size())));
    }

    QLineEdit* code = Edit(CPwdResetQRDlg::ID_SECURITY_CODE);
    // The security code edit stops taking characters after 8.
    QTest::keyClicks(code, "ABCDEFGHIJ");
    EXPECT_EQ(code->text().toStdString(), "ABCDEFGH");
    // Hides the dialog shown at the start of the test.
    dlg->GetDialog()->ShowWindow(0);
}

TEST_F(QRDlgTest, OkAsksTheDeviceAndItsAnswerEndsOrExplains)
{
    dlg->SetResetWay(true, true, false, true, true);
    Fill("AB12CD34", "abcd1234", "abcd1234", "13900001111");
    int result = RunModal([&] {
        // OK passes code and phone to the owner and disables the edits until CheckSecurityCodeRet
        // answers.
        dlg->OnBtnOK();
        ASSERT_EQ(owner->checks.size(), 1u);
        EXPECT_EQ(owner->checks[0].first, "AB12CD34");
        EXPECT_EQ(owner->checks[0].second, "13900001111");
        EXPECT_FALSE(Edit(CPwdResetQRDlg::ID_SECURITY_CODE)->isEnabled()) << "disabled while the device checks";
        // The device refuses: the values go into the text in order, and the dialog stays.
        dlg->CheckSecurityCodeRet(false, 0x800003FA);
        EXPECT_TRUE(Edit(CPwdResetQRDlg::ID_SECURITY_CODE)->isEnabled());
        EXPECT_TRUE(DialogWidget()->isVisible());
        dlg->OnBtnOK();
        // A second OK followed by a successful answer ends the dialog with 1.
        dlg->CheckSecurityCodeRet(true, 0);
    });
    EXPECT_EQ(result, 1);
    std::vector<std::string> seen = answers.Take();
    ASSERT_EQ(seen.size(), 1u);
    // The refusal from the first round, with code and phone filled into the text.
    EXPECT_EQ(seen[0], "Error|Security code AB12CD34 or phone 13900001111 not match|");

    const struct {
        bool newQR;
        unsigned long error;
        const char* text;
    } cases[] = {
        {false, 0x800003FA, "Error|Security code error|"},
        {true, 0x80000401, "Error|Password reset has been disabled.|"},
        {false, 0x80000401, "Error|Password reset has been disabled.|"},
    };
    for (const auto& c : cases) {
        dlg->SetResetWay(true, true, false, true, c.newQR);
        Fill("AB12CD34", "abcd1234", "abcd1234", "");
        dlg->GetReservedPhoneBox()->SetCheck(0);
        // CheckInput validates the filled edits directly before the device answer is fed in.
        ASSERT_TRUE(dlg->CheckInput());
        dlg->CheckSecurityCodeRet(false, c.error);
        seen = answers.Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.text);
    }
}

TEST_F(QRDlgTest, EnterRunsTheOkChecksAndKeysWaitForTheDevice)
{
    dlg->SetResetWay(true, false, true, false, false);
    bool openAfterEnter = false, openWhileChecking = false;
    const int result = RunModal([&] {
        // Enter with empty edits runs the same checks as OK, shows the empty-code refusal and
        // keeps the dialog open.
        QTest::keyClick(DialogWidget(), Qt::Key_Return);
        openAfterEnter = DialogWidget()->isVisible();
        Fill("AB12CD34", "abcd1234", "abcd1234");
        QTest::keyClick(DialogWidget(), Qt::Key_Return);
        // The device checks the code: Escape does nothing until it answers.
        QTest::keyClick(DialogWidget(), Qt::Key_Escape);
        openWhileChecking = DialogWidget()->isVisible();
        // Only the device answer ends the dialog, with 1.
        dlg->CheckSecurityCodeRet(true, 0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_TRUE(openWhileChecking);
    EXPECT_TRUE(Saw(answers.Take(), "SecurityCode can't be empty."));
    ASSERT_EQ(owner->checks.size(), 1u);
    EXPECT_EQ(owner->checks[0].first, "AB12CD34");
}

TEST_F(QRDlgTest, XmlFileChoiceAndCloseEndTheDialog)
{
    dlg->SetResetWay(true, false, true, true, false);
    // Choosing entry 1 of the find-mode box switches to xml and ends the dialog with 2.
    int result = RunModal([&] { dlg->GetFindModeBox()->SetCurSel(1), dlg->SelectChanged(CPwdResetQRDlg::ID_FIND_MODE, 1); });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(dlg->IsXmlMode());
    dlg->SetResetWay(true, false, true, true, false);
    // Escape also ends with 2 but leaves xml mode off.
    result = RunModal([&] { QTest::keyClick(DialogWidget(), Qt::Key_Escape); });
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(dlg->IsXmlMode());
}

} // namespace

// The activation wizard's password page driven as a user would: typed passwords, the
// contact of the first device's reset way, the P/N choice, and the checks of Next.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "DevInitUILogic.h"
#include "InitDevEventImp.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "../ipconfig/modal_script.h"
#include "InitDevCloudEventImp.h"
#include "message_catcher.h"

using devinittest::MessageCatcher;
using modaltest::App;

namespace {

// Cross-casts the page's edit control to a QLineEdit so QTest can send it key events; it gives
// nullptr when the object is not a QLineEdit, and every caller asserts against that before using
// it.
QLineEdit* Line(CSFEditCtrl* edit)
{
    return dynamic_cast<QLineEdit*>(edit);
}

class InitDevPageTest : public ::testing::Test {
protected:
    // The page is created on the shared logic with window as its parent; the two asserts end the
    // test early, before any helper dereferences a missing dialog or password edit.
    void SetUp() override
    {
        window.resize(800, 600);
        page = CInitDevEventImp::Create(logic, &window);
        ASSERT_NE(page->GetDialog(), nullptr);
        ASSERT_NE(page->GetPasswordEdit(), nullptr);
    }
    void Type(CSFEditCtrl* edit, const QString& text)
    {
        // ASSERT_NE inside this void helper only returns from Type, so a failed cast shows as a
        // failure while the calling test goes on.
        QLineEdit* line = Line(edit);
        ASSERT_NE(line, nullptr);
        // Cleared first so each call starts from an empty field; keyClicks then sends real key
        // events, which run the page's per-key handling (the removal of a forbidden character in a
        // test below) rather than setting the text directly.
        line->clear();
        QTest::keyClicks(line, text);
    }
    // Next with these inputs: the message it showed, or "" when it accepted.
    std::string Next(const QString& password, const QString& confirm, const QString& contact, bool contactChecked)
    {
        Type(page->GetPasswordEdit(), password);
        Type(page->GetConfirmEdit(), confirm);
        Type(page->GetContactEdit(), contact);
        // The box is set after the contact is typed, so Next sees exactly the state this case asks
        // for.
        page->GetContactCheck()->SetCheck(contactChecked ? 1 : 0);
        // Built right before the click so it collects only the messages this Next produced; only
        // the first one is returned.
        MessageCatcher catcher;
        page->OnBtnNext();
        return catcher.texts.empty() ? std::string() : catcher.texts[0];
    }

    // Members are built in declaration order, so app exists before window and is destroyed after
    // it.
    App app;
    QWidget window;
    // Made with an empty argument: this page is driven without any found-device list.
    std::shared_ptr<CDevInitUILogic> logic = CDevInitUILogic::Create({});
    std::shared_ptr<CInitDevEventImp> page;
};

// phone picks the reset way passed to SetResetWay and which account field, szCellPhone or szMail,
// must receive the contact.
struct NextCase {
    bool phone;
    const char* password;
    const char* confirm;
    const char* contact;
    bool checked;
    const char* message; // part of the message; "" when Next accepts
};

TEST_F(InitDevPageTest, NextChecksTheInputsInOrder)
{
    // Traced: "Abc12" has 5 characters and fails on length; "abcdefgh" is long enough but is
    // refused as an input error, while "abcdefg1" passes; "abcdefG1" differs from its confirmation
    // only in one letter's case; the 10-digit phone number is refused only while its box is
    // checked.
    const NextCase cases[] = {
        {false, "Abc12", "Abc12", "", false, "New Password length can't be less than 8 bytes."},
        {false, "abcdefgh", "abcdefgh", "", false, "Password input error."},
        {false, "abcdefg1", "abcdefg1", "", false, ""},
        {false, "abcdefG1", "abcdefg1", "", false, "New passwords do not match."},
        {true, "abcdefg1", "abcdefg1", "1380000000", true, "Phone number must be 11 numbers."},
        {true, "abcdefg1", "abcdefg1", "1380000000", false, ""},
        {true, "abcdefg1", "abcdefg1", "13800000001", true, ""},
        {false, "abcdefg1", "abcdefg1", "", true, "Email address can't be empty."},
        {false, "abcdefg1", "abcdefg1", "someone@example", true, "Email address format error."},
        {false, "abcdefg1", "abcdefg1", "someone@example.org", true, ""},
    };
    // All rows share one page, so each row sets its own reset way, and Type clears every field
    // before typing.
    for (const NextCase& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.contact);
        // 0x15 is the value the phone rows pass and 0x16 the value for the others; the second
        // argument 0 keeps the P/N combo hidden, as the P/N test shows.
        page->SetResetWay(c.phone ? 0x15 : 0x16, 0);
        std::string message = Next(c.password, c.confirm, c.contact, c.checked);
        // An empty expected message means Next must accept and fill the account.
        if (!*c.message) {
            EXPECT_EQ(message, "");
            EXPECT_STREQ(page->GetAccount().szPwd, c.password);
            EXPECT_STREQ(page->GetAccount().szUserName, "admin");
            // The contact lands in the phone or mail field only when its box was checked;
            // unchecked, that field stays empty even though text was typed.
            EXPECT_STREQ(c.phone ? page->GetAccount().szCellPhone : page->GetAccount().szMail,
                         c.checked ? c.contact : "");
        } else {
            // Matched as a substring, since the shown message may hold more than the expected
            // part.
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

TEST_F(InitDevPageTest, ATypedForbiddenCharacterIsRemovedWithAMarkUntilTheNextCleanChange)
{
    QLineEdit* line = Line(page->GetPasswordEdit());
    ASSERT_NE(line, nullptr);
    QWidget* error = dynamic_cast<QWidget*>(page->GetPasswordError());
    ASSERT_NE(error, nullptr);
    // The space comes after valid text, so the check sees it removed from the end while "abc"
    // stays.
    QTest::keyClicks(line, "abc");
    QTest::keyClick(line, Qt::Key_Space);
    EXPECT_EQ(line->text(), "abc");
    EXPECT_FALSE(error->isHidden());
    // A clean key both keeps its character and hides the error mark again.
    QTest::keyClicks(line, "d");
    EXPECT_EQ(line->text(), "abcd");
    EXPECT_TRUE(error->isHidden());
    EXPECT_GT(page->GetStrengthMark(), 0);
    // Clearing the field changes its text too, which brings the strength mark back to 0.
    line->clear();
    EXPECT_EQ(page->GetStrengthMark(), 0);
}

TEST_F(InitDevPageTest, ThePhoneWayHidesTheVideoStandardWhateverTheDeviceOffers)
{
    QWidget* combo = dynamic_cast<QWidget*>(page->GetPNCombo());
    ASSERT_NE(combo, nullptr);
    // Both start at -1 so a value that is never written shows up as a failure.
    int bPN = -1, standard = -1;
    // Even with 2 passed as the device's offer, the phone way reports bPN 0 and hides the combo.
    page->SetResetWay(0x15, 2);
    page->GetVideoStandard(bPN, standard);
    EXPECT_EQ(bPN, 0);
    EXPECT_TRUE(combo->isHidden());
    // With the other way the offer 2 passes through and the combo's default selection yields
    // standard 1; selecting index 1 then yields 2.
    page->SetResetWay(0x16, 2);
    page->GetVideoStandard(bPN, standard);
    EXPECT_EQ(bPN, 2);
    EXPECT_EQ(standard, 1); // "P"
    EXPECT_FALSE(combo->isHidden());
    page->GetPNCombo()->SetCurSel(1);
    page->GetVideoStandard(bPN, standard);
    EXPECT_EQ(standard, 2);
    // Passing 0 hides the combo again for the non-phone way.
    page->SetResetWay(0x16, 0);
    EXPECT_TRUE(combo->isHidden());
}

TEST_F(InitDevPageTest, ResetEmptiesThePasswordsAndTicksTheContactAgain)
{
    Type(page->GetPasswordEdit(), "abcdefg1");
    Type(page->GetConfirmEdit(), "abcdefg1");
    Type(page->GetContactEdit(), "someone@example.org");
    QAbstractButton* box = dynamic_cast<QAbstractButton*>(page->GetContactCheck());
    ASSERT_NE(box, nullptr);
    // Clicked through Qt so the page's own handler runs; the edit turning disabled shows the box
    // went from ticked to unticked.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(dynamic_cast<QWidget*>(page->GetContactEdit())->isEnabled());
    // Reset must undo all of it: empty fields, an enabled edit, a ticked box and a zero strength
    // mark.
    page->Reset();
    EXPECT_EQ(Line(page->GetPasswordEdit())->text(), "");
    EXPECT_EQ(Line(page->GetConfirmEdit())->text(), "");
    EXPECT_EQ(Line(page->GetContactEdit())->text(), "");
    EXPECT_TRUE(dynamic_cast<QWidget*>(page->GetContactEdit())->isEnabled());
    int checked = 0;
    page->GetContactCheck()->GetCheck(&checked);
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(page->GetStrengthMark(), 0);
}

TEST_F(InitDevPageTest, Screenshots)
{
    // Skipped unless the shot folder is configured; InSuiteLanguage runs the lambda once per
    // language, passing the suffix for the file name.
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    modaltest::InSuiteLanguage([&](const QString& suffix) {
        page->SetDeviceCount(3);
        page->SetResetWay(0x16, 2);
        // Inputs left visible in the shot: a password shorter than the 8 characters Next requires,
        // and a confirmation typed with a space, the character the earlier test shows being
        // removed with a mark.
        Type(page->GetPasswordEdit(), "abc12");
        Type(page->GetConfirmEdit(), "abc1 ");
        page->GetDialog()->ShowWindow(1);
        // The wait lets the shown dialog lay out and paint before it is captured.
        QTest::qWait(100);
        modaltest::Shot(dynamic_cast<QWidget*>(page->GetDialog()), "devinit_password" + suffix);
        // Hidden again so the next language's pass starts from a closed dialog.
        page->GetDialog()->ShowWindow(0);
        // The cloud page is made on the same logic and window and shot the same way.
        std::shared_ptr<CInitDevCloudEventImp> cloud = CInitDevCloudEventImp::Create(logic, &window);
        cloud->GetDialog()->ShowWindow(1);
        QTest::qWait(100);
        modaltest::Shot(dynamic_cast<QWidget*>(cloud->GetDialog()), "devinit_cloud" + suffix);
        cloud->GetDialog()->ShowWindow(0);
    });
}

} // namespace

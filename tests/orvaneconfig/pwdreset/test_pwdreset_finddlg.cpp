// The configuration screens' "Find Password" dialogs offscreen: the security-code dialog's
// three layouts, its hover pictures, description outcomes and check results, and the
// request-file wizard's path limit and "BackUp" button. The security-code dialog writes
// "SN.bmp" beside the program, so this suite runs alone.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FindPasswordDlg.h"
#include "FindPasswordXmlDlg.h"
#include "QRCodeBmp.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "pwdreset_ui_kit.h"

using pwdui::BoxAnswerer;
using pwdui::Description;
using pwdui::Narrow;
using pwdui::Saw;

namespace {

// Records what the dialogs ask of their screen; the import answers as told.
struct Owner : IFindPasswordOwner {
    // The dialogs are given this widget as their parent window; each fixture's SetUp sizes it to
    // 1000 x 700 and shows it before the dialog is created.
    void* GetParentWnd() override { return &window; }
    // Keeps every code the dialog sends, in order; tests clear it first and then expect exactly
    // one entry per OK press that passes the input rules.
    void CheckSecurityCode(std::string code) override { codes.push_back(code); }
    // Counts export requests; the path-length test compares this plus the import count before and
    // after Next to see whether the wizard went on.
    void StartGet2CodeInfo() override { ++exports; }
    // Hands back importTable and a fixed time and reports importOk, so a test picks the import's
    // outcome by setting those two fields first; the wizard's GetResetParam is later expected to
    // return this same time.
    bool ImportResetFile(std::map<std::string, std::vector<std::string>>& table, std::string& time) override
    {
        ++imports;
        table = importTable;
        time = "2026-12-10T09:30:00";
        return importOk;
    }
    // Records the table size and forwards it to setCount when that is wired (the wizard fixture
    // makes it call SetDeviceCount). It fails only on an empty table, which is how the
    // failed-import test's second case stays on step two.
    bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& table) override
    {
        matched = table.size();
        if (setCount)
            setCount(int(table.size()));
        return !table.empty();
    }
    // Shown by SetUp, so geometry and visibility checks run against a visible parent.
    QWidget window;
    std::vector<std::string> codes;
    int exports = 0, imports = 0;
    size_t matched = 0;
    // True by default; the failed-import test sets it false to make the import itself report
    // failure.
    bool importOk = true;
    // One serial by default, which makes the wizard's third step read "You have chosen 1 device".
    std::map<std::string, std::vector<std::string>> importTable = {{"DEMOSN0001", {"C0DE0001", "", ""}}};
    // Empty unless the wizard fixture sets it; it captures the fixture, so that fixture's TearDown
    // clears it before the dialog goes away.
    std::function<void(int)> setCount;
};

// Invented device texts.
const char kQrText[] = "sn=DEMOFP0A1B2C3D&mac=02:00:5e:10:00:07&nonce=9f3e";
// Expected verbatim in the phone-way hint, as in "the security code will be sent to 155****0100."
const char kMaskedPhone[] = "155****0100";

// The edits take wide strings through SetWindowTextW, so test texts go through QString from UTF-8.
std::wstring Wide(const char* s)
{
    return QString::fromUtf8(s).toStdWString();
}

// Compares all four edges; the layout and hover tests use it for the dialog's RECT getters.
bool Equal(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameRect(const QRect& q, const RECT& r)
{
    // A RECT holds edges and a QRect a size, so width is right minus left: RECT {270, 5, 390, 125}
    // matches a 120 x 120 widget at (270, 5).
    return q.left() == r.left && q.top() == r.top && q.width() == r.right - r.left && q.height() == r.bottom - r.top;
}

// Each test gets a fresh security-code dialog whose owner is an Owner; the base class supplies
// dlg, DialogWidget, RunModal and the message-box answers.
class FindDlgTest : public pwdui::DialogTest<CFindPasswordDlg, Owner> {
protected:
    void SetUp() override
    {
        // The owner exists before the dialog, since Create takes it.
        owner = std::make_shared<Owner>();
        owner->window.resize(1000, 700);
        owner->window.show();
        ASSERT_NO_FATAL_FAILURE(Adopt(CFindPasswordDlg::Create(owner)));
        // Removes the QR picture so each test starts without it. DescriptionOutcomes does not
        // remove it between its cases, so there every case without a picture comes before those
        // with one.
        QFile::remove(BmpPath());
    }

    // The file the dialog writes its QR picture to; tests check its presence and bytes.
    static QString BmpPath() { return QString::fromStdString(pwdqr::QRCodeBmpPath()); }
    // Sets the three edits at once; tests then check whether the dialog clears them or what OK
    // sends.
    void Fill(const char* code, const char* password, const char* confirm)
    {
        dlg->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE)->SetWindowTextW(Wide(code).c_str());
        dlg->GetEdit(CFindPasswordDlg::ID_NEW_PASSWORD)->SetWindowTextW(Wide(password).c_str());
        dlg->GetEdit(CFindPasswordDlg::ID_CONFIRM)->SetWindowTextW(Wide(confirm).c_str());
    }
    // Moves the pointer over an after-sales text to the dialog point p.
    void MoveOver(unsigned textId, int x, int y)
    {
        // The after-sales texts are reached through the dialog as controls and used here as
        // QWidgets.
        auto* text = dynamic_cast<QWidget*>(dlg->GetAfterSalesText(textId));
        ASSERT_NE(text, nullptr);
        // Turns a dialog point into the text's own coordinates: with text 1 starting at y 123,
        // dialog y 130 becomes local y 7.
        const QPoint local = QPoint(x, y) - text->geometry().topLeft();
        QMouseEvent move(QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once, so GetHoverShown can be read straight after without running
        // an event loop.
        QApplication::sendEvent(text, &move);
    }
};

TEST_F(FindDlgTest, ThreeLayoutsByWay)
{
    // Each row gives the way flags, whether the after-sales texts show, the expected hint and QR
    // rectangles, and a piece of the hint text.
    const struct {
        bool own, phone, mail;
        bool afterSales;
        RECT hint, qr;
        const char* hintPart;
    } cases[] = {
        {true, false, true, false, {60, 123, 360, 205}, {120, 208, 320, 408}, "Vizmo app"},
        {false, false, true, false, {60, 123, 360, 205}, {120, 208, 320, 408}, "Save the QR code picture"},
        {true,
         true,
         false,
         true,
         {60, 243, 360, 293},
         {115, 294, 325, 503},
         "the security code will be sent to XXXXXXXXXXX."},
        {false, true, true, false, {60, 123, 360, 190}, {115, 193, 325, 403}, "text message to +1 555 0100"},
    };
    // The "Find Mode" box keeps whatever state it had: preparing a device does not touch it.
    for (int enabled = 0; enabled < 2; ++enabled)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.hintPart);
            // Both enabled states are tried, to show that SetResetWay keeps the enable state
            // EnableControls set.
            dlg->EnableControls(enabled != 0);
            // Filling the edits and picking item 1 first lets the checks below show that
            // SetResetWay clears the edits and puts the find-mode box back to item 0.
            Fill("AB12", "abcd1234", "abcd1234");
            dlg->GetFindModeBox()->SetCurSel(1);
            dlg->SetResetWay(c.own, c.phone, c.mail);
            EXPECT_EQ(dlg->IsAfterSalesShown(), c.afterSales);
            for (unsigned id : {CFindPasswordDlg::ID_AFTER_SALES_1, CFindPasswordDlg::ID_AFTER_SALES_2})
                EXPECT_EQ(dynamic_cast<QWidget*>(dlg->GetAfterSalesText(id))->isVisibleTo(DialogWidget()),
                          c.afterSales);
            EXPECT_TRUE(Equal(dlg->GetHintRect(), c.hint));
            EXPECT_TRUE(Equal(dlg->GetQRPictureRect(), c.qr));
            // The full hint goes into the failure message so a missing part can be seen in
            // context.
            EXPECT_NE(Narrow(dlg->GetHintText()).find(c.hintPart), std::string::npos) << Narrow(dlg->GetHintText());
            EXPECT_FALSE(dlg->IsXmlMode());
            // Preparing a device shows no QR picture; the picture comes only with a description.
            EXPECT_FALSE(dlg->IsQRPictureShown());
            EXPECT_EQ(dlg->GetFindModeBox()->GetCurSel(), 0);
            EXPECT_EQ(dynamic_cast<QWidget*>(dlg->GetFindModeBox())->isEnabled(), enabled != 0);
            for (unsigned id :
                 {CFindPasswordDlg::ID_SECURITY_CODE, CFindPasswordDlg::ID_NEW_PASSWORD, CFindPasswordDlg::ID_CONFIRM})
                EXPECT_TRUE(dynamic_cast<QLineEdit*>(dlg->GetEdit(id))->text().isEmpty());
        }
    // The own phone-way texts are ours, with their invented account and numbers.
    dlg->SetResetWay(true, true, false);
    // These parts may sit in any label, so each is looked for over all visible labels of the
    // dialog.
    for (const char* part : {"OrvaneCare-Demo", "Vizmo Care", "+1 555 0101"}) {
        bool found = false;
        for (QLabel* l : DialogWidget()->findChildren<QLabel*>())
            found = found || (l->isVisibleTo(DialogWidget()) && l->text().contains(part));
        EXPECT_TRUE(found) << part;
    }
}

TEST_F(FindDlgTest, FindModeFollowsEnableAlone)
{
    // Whatever the device supports: the file way is always offered here.
    for (bool own : {true, false})
        for (bool phone : {true, false}) {
            // The mail flag is the opposite of the phone flag, so each combination offers exactly
            // one contact way.
            dlg->SetResetWay(own, phone, !phone);
            // The false, true, false order checks both the switch on and the switch off.
            for (bool enable : {false, true, false}) {
                dlg->EnableControls(enable);
                EXPECT_EQ(dynamic_cast<QWidget*>(dlg->GetFindModeBox())->isEnabled(), enable);
                EXPECT_EQ(dynamic_cast<QWidget*>(dlg->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE))->isEnabled(),
                          enable);
            }
        }
}

TEST_F(FindDlgTest, HoverShowsThePictureOfTheZone)
{
    using H = CFindPasswordDlg::Hover;
    // The own phone way is the layout that shows both after-sales texts (per ThreeLayoutsByWay),
    // which hover needs.
    dlg->SetResetWay(true, true, false);
    // Shown here because the picture search below uses isVisible, which is false for widgets of a
    // hidden dialog.
    DialogWidget()->show();
    const unsigned t1 = CFindPasswordDlg::ID_AFTER_SALES_1, t2 = CFindPasswordDlg::ID_AFTER_SALES_2;
    // Points are dialog coordinates; rows with bounds probe one pixel inside and one outside each
    // zone edge.
    const struct {
        unsigned text;
        int x, y;
        H shown;
    } cases[] = {
        {t1, 200, 130, H::Messenger},
        {t2, 200, 200, H::App},
        {t1, 300, 150, H::None},
        // The messenger zone x 180..270, y 120..140, as far as text 1 (from y 123) reaches it.
        {t1, 180, 123, H::Messenger},
        {t1, 270, 140, H::Messenger},
        {t1, 179, 130, H::None},
        {t1, 271, 130, H::None},
        {t1, 200, 141, H::None},
        // The app zone x 140..240, y 190..210, inside text 2.
        {t2, 140, 190, H::App},
        {t2, 240, 210, H::App},
        {t2, 139, 200, H::None},
        {t2, 241, 200, H::None},
        {t2, 200, 189, H::None},
        {t2, 200, 211, H::None},
        // Each zone counts over either text: the point decides.
        {t2, 200, 230, H::None},
        {t1, 150, 150, H::None},
    };
    // Kept to check at the end that the two zones show different picture widgets.
    QWidget* messenger = nullptr;
    QWidget* app = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        // Start from the other state, so that every row shows its own change.
        if (c.shown == H::None)
            MoveOver(t1, 200, 130);
        else
            MoveOver(t1, 300, 150);
        // The move under test; the one just before sets the opposite state so a stale state cannot
        // pass the check.
        MoveOver(c.text, c.x, c.y);
        EXPECT_EQ(dlg->GetHoverShown(), c.shown);
        // The pictures are the 120 x 120 widgets now visible over the dialog.
        std::vector<QWidget*> visible;
        // The hover pictures are found by their 120 x 120 size among visible children, without
        // naming them.
        for (QWidget* w : DialogWidget()->findChildren<QWidget*>())
            if (w->isVisible() && w->width() == 120 && w->height() == 120)
                visible.push_back(w);
        if (c.shown == H::None) {
            EXPECT_TRUE(visible.empty());
            continue;
        }
        // Exactly one picture may be on screen at a time.
        ASSERT_EQ(visible.size(), 1u);
        const RECT r = dlg->GetHoverRect();
        EXPECT_TRUE(SameRect(visible[0]->geometry(), r));
        // The messenger picture's left edge, x 270, is the right edge of its zone; the app picture
        // starts at x 240, its zone's right edge, and ends at y 190, its zone's top.
        const RECT expected = c.shown == H::Messenger ? RECT{270, 5, 390, 125} : RECT{240, 70, 360, 190};
        EXPECT_TRUE(Equal(r, expected));
        (c.shown == H::Messenger ? messenger : app) = visible[0];
    }
    // Both zones must have been hit by some row.
    ASSERT_NE(messenger, nullptr);
    ASSERT_NE(app, nullptr);
    EXPECT_NE(messenger, app);

    // Moves over other controls change nothing.
    MoveOver(t1, 200, 130);
    // Sends a move to each label other than the two after-sales texts, starting from the messenger
    // state set just before.
    for (QLabel* l : DialogWidget()->findChildren<QLabel*>()) {
        if (l == dynamic_cast<QWidget*>(dlg->GetAfterSalesText(t1))
            || l == dynamic_cast<QWidget*>(dlg->GetAfterSalesText(t2)))
            continue;
        // Point (2, 2) is in each label's own coordinates.
        QMouseEvent move(QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(l, &move);
    }
    // Those moves leave the hover state and its picture as they were.
    EXPECT_EQ(dlg->GetHoverShown(), H::Messenger);
    EXPECT_TRUE(messenger->isVisible());
}

TEST_F(FindDlgTest, HoverPicturesAreBesideTheProgram)
{
    // The pictures are read from the program's directory by name, as the dialog is expected to
    // find them.
    for (const wchar_t* name : {L"/APP.bmp", L"/WeiXin.bmp"}) {
        const QString path = QString::fromStdWString(SFGetAppPath() + name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // The two bytes every BMP file starts with.
        EXPECT_EQ(f.read(2), QByteArray("BM"));
        const QImage img(path);
        EXPECT_EQ(img.size(), QSize(120, 120)) << path.toStdString();
    }
    // Equal pictures would let one zone's picture stand in for the other.
    EXPECT_NE(QImage(QString::fromStdWString(SFGetAppPath() + L"/APP.bmp")),
              QImage(QString::fromStdWString(SFGetAppPath() + L"/WeiXin.bmp")));
}

TEST_F(FindDlgTest, DescriptionOutcomes)
{
    // Each row is a device's ways and contacts plus a description result and error, with what the
    // dialog should then show and do.
    const struct {
        bool own, phone, mail;
        const char* phoneText;
        const char* mailText;
        int result;
        unsigned long error;
        const char* box; // the one message shown; null: none
        int ended; // 0: stays open, 2: ended as cancelled
        bool xmlMode;
        const char* hintPart; // with a picture; null: no picture
    } cases[] = {
        {true, true, false, kMaskedPhone, "", 0, 0x800003F7, "Error|Encryption data failed.|", 0, false, nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x800003FA, "Error|Security code error.|", 0, false, nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x80000401, "Error|Password reset has been disabled.|", 0, false,
         nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x80000002, "Error|Get password description time out.|", 0, false,
         nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x80000064, "Error|password error|", 0, false, nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x80000450, "Error|Get password description failed.|", 0, false,
         nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x80000451, "Error|Get password description failed.|", 0, false,
         nullptr},
        {true, true, false, kMaskedPhone, "", 0, 0x80000452, "Error|Get password description failed.|", 0, false,
         nullptr},
        {true, false, false, kMaskedPhone, "", 1, 0, "Error|Password reset has been disabled.|", 0, false, nullptr},
        // No contact: straight on to the request file, without a question.
        {true, true, false, "", "own@example.com", 1, 0, nullptr, 2, true, nullptr},
        {false, false, true, kMaskedPhone, "", 1, 0, nullptr, 2, true, nullptr},
        {true, true, false, kMaskedPhone, "", 1, 0, nullptr, 0, false,
         "the security code will be sent to 155****0100."},
        {false, true, false, kMaskedPhone, "", 1, 0, nullptr, 0, false, "text message to +1 555 0100"},
        {true, false, true, "", "o***@example.com", 1, 0, nullptr, 0, false, "Vizmo app"},
        {false, false, true, "", "o***@example.com", 1, 0, nullptr, 0, false,
         "send the scan result to partner-support@example.net"},
    };
    for (const auto& c : cases) {
        // The trace names the expected box, else the hint part, followed by the contacts.
        SCOPED_TRACE(std::string(c.box            ? c.box
                                     : c.hintPart ? c.hintPart
                                                  : "no contact")
                     + " " + c.phoneText + c.mailText);
        dlg->SetResetWay(c.own, c.phone, c.mail);
        // Controls are disabled and waiting is shown first, so the later find-mode check shows
        // that the description itself enables them.
        dlg->EnableControls(false);
        dlg->ShowWaiting(true);
        bool open = false, findModeOn = false;
        // The lambda runs while the dialog is modal; the result is the dialog's end code.
        const int result = RunModal([&] {
            dlg->InitPwdDescription(Description(c.phoneText, c.mailText), kQrText, c.result, c.error);
            // Read before any closing, to tell whether the description ended the dialog by itself.
            open = DialogWidget()->isVisible();
            findModeOn = dynamic_cast<QWidget*>(dlg->GetFindModeBox())->isEnabled();
            // Still open: closed here, which also gives end code 2.
            if (open)
                dlg->OnBtnClose();
        });
        // Every row ends with 2, either through the close above or by the dialog ending itself as
        // cancelled.
        EXPECT_EQ(result, 2);
        EXPECT_EQ(open, c.ended == 0);
        EXPECT_EQ(dlg->IsXmlMode(), c.xmlMode);
        if (c.ended == 0) {
            EXPECT_TRUE(findModeOn) << "the description enables the box whatever the device offers";
        }
        // Each message box shown since the last Take, as "title|text|".
        const std::vector<std::string> seen = answers.Take();
        if (c.box) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], c.box);
        } else {
            EXPECT_TRUE(seen.empty()) << seen[0];
        }
        // The QR picture file is written only for rows that show a picture with a hint.
        EXPECT_EQ(QFile::exists(BmpPath()), c.hintPart != nullptr);
        if (c.hintPart) {
            EXPECT_NE(Narrow(dlg->GetHintText()).find(c.hintPart), std::string::npos) << Narrow(dlg->GetHintText());
        }
    }
}

TEST_F(FindDlgTest, QRPictureIsLevelH)
{
    // Texts of three lengths, so the level check covers different QR sizes.
    const std::string texts[] = {kQrText, std::string(120, 'Z') + "&nonce=1", "sn=1"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        dlg->SetResetWay(true, true, false);
        // Shows a description and closes at once; the description alone writes the file.
        RunModal([&] {
            dlg->InitPwdDescription(Description(kMaskedPhone, ""), text, 1, 0);
            dlg->OnBtnClose();
        });
        QFile f(BmpPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        // The written file must equal the library's level-H picture of the same text, byte for
        // byte.
        const std::string high = pwdqr::EncodeQRCodeBmp(text, QR_ECLEVEL_H);
        EXPECT_EQ(written.toStdString(), high);
        // Level H never yields a smaller picture here than level L, so the comparison above tells
        // the levels apart.
        EXPECT_GE(high.size(), pwdqr::EncodeQRCodeBmp(text, QR_ECLEVEL_L).size());
    }
}

TEST_F(FindDlgTest, OkAsksTheDeviceAndItsAnswerEndsOrExplains)
{
    // Each row is the device's answer to the check and the box expected for it; null means no box.
    const struct {
        bool ok;
        unsigned long error;
        const char* box;
    } cases[] = {
        {false, 0x80000401, "Error|Password reset has been disabled.|"},
        {false, 0x800003FA, "Error|SecurityCode error or invalid.|"},
        {false, 0x80000002, "Error|SecurityCode error or invalid.|"},
        {true, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box ? c.box : "ok");
        dlg->SetResetWay(true, true, false);
        // Cleared per row so each row's OK is seen to send exactly one code.
        owner->codes.clear();
        bool disabledWhileAsking = false, openAfter = false, enabledAfter = false;
        const int result = RunModal([&] {
            dlg->InitPwdDescription(Description(kMaskedPhone, ""), kQrText, 1, 0);
            Fill("Ab12Cd34", "abcd1234", "abcd1234");
            // OK sends the code through the owner and disables the code edit until the answer
            // comes.
            dlg->OnBtnOK();
            disabledWhileAsking
                = !dynamic_cast<QWidget*>(dlg->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE))->isEnabled();
            // Feeds the device's answer back as the screen would; success ends the dialog with 1,
            // failure keeps it open and enables the edit again.
            dlg->CheckSecurityCodeRet(c.ok, c.error);
            openAfter = DialogWidget()->isVisible();
            enabledAfter = dynamic_cast<QWidget*>(dlg->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE))->isEnabled();
            if (openAfter)
                dlg->OnBtnClose();
        });
        EXPECT_TRUE(disabledWhileAsking);
        EXPECT_TRUE(enabledAfter);
        ASSERT_EQ(owner->codes.size(), 1u);
        EXPECT_EQ(owner->codes[0], "Ab12Cd34");
        const std::vector<std::string> seen = answers.Take();
        // 1 only on success; a failing row ends through the close above with 2.
        EXPECT_EQ(result, c.ok ? 1 : 2);
        EXPECT_EQ(openAfter, !c.ok);
        if (c.box) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], c.box);
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }
    // Filled with 'x' so STREQ also proves GetResetParam writes the terminators: an 8-character
    // code fits 9 bytes, a password up to 32 characters fits 33.
    char password[33], code[9];
    std::memset(password, 'x', sizeof password);
    std::memset(code, 'x', sizeof code);
    // After the loop the dialog still holds the last row's filled values.
    dlg->GetResetParam(password, code);
    EXPECT_STREQ(password, "abcd1234");
    EXPECT_STREQ(code, "Ab12Cd34");
}

TEST_F(FindDlgTest, InputRulesWithoutAPhoneRule)
{
    // Rows are refused in the listed order; eight letters alone are refused while "abcd1234" is
    // sent.
    const struct {
        const char *code, *password, *confirm;
        const char* refusal; // null: accepted and sent
    } cases[] = {
        {"", "abcd1234", "abcd1234", "SecurityCode can't be empty."},
        {"AB-12", "abcd1234", "abcd1234", "SecurityCode shall only contain numbers and letters."},
        {"AB12", "abc123", "xyz", "New Password length can't be less than 8 bytes."},
        {"AB12", "abcdefgh", "abcdefgh", "Password input error."},
        {"AB12", "abcd1234", "abcd1235", "New passwords do not match."},
        {"AB12", "abcd1234", "abcd1234", nullptr},
    };
    // The phone way without own, set once for all rows.
    dlg->SetResetWay(false, true, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.password);
        owner->codes.clear();
        Fill(c.code, c.password, c.confirm);
        dlg->OnBtnOK();
        const std::vector<std::string> seen = answers.Take();
        if (c.refusal) {
            ASSERT_EQ(seen.size(), 1u);
            // Refusals show one box titled "Attention" and send nothing to the owner.
            EXPECT_EQ(seen[0], "Attention|" + std::string(c.refusal) + "|");
            EXPECT_TRUE(owner->codes.empty());
        } else {
            EXPECT_TRUE(seen.empty());
            ASSERT_EQ(owner->codes.size(), 1u);
            EXPECT_EQ(owner->codes[0], c.code);
        }
        // A sent code leaves the edits disabled until an answer (as in the OK test), so they are
        // enabled again for the next row.
        dlg->EnableControls(true);
    }
}

TEST_F(FindDlgTest, CloseEscapeAndXmlFile)
{
    const struct {
        // Each row is a way to leave the dialog and whether it then stands in the request-file
        // mode.
        std::function<void(CFindPasswordDlg&)> act;
        bool xmlMode;
    } cases[] = {
        {[](CFindPasswordDlg& d) { d.OnBtnClose(); }, false},
        {[](CFindPasswordDlg& d) { d.OnDlgKeyDown(0, 27); }, false},
        {[](CFindPasswordDlg& d) { QTest::keyClick(dynamic_cast<QWidget*>(d.GetFindModeBox()), Qt::Key_Down); }, true},
    };
    for (const auto& c : cases) {
        // Each row starts from the same mail way with enabled controls, since the previous row
        // ended the dialog.
        dlg->SetResetWay(true, false, true);
        dlg->EnableControls(true);
        const int result = RunModal([&] { c.act(*dlg); });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(dlg->IsXmlMode(), c.xmlMode);
    }
}

// ---- the request-file wizard ----------------------------------------------------------------

class FindXmlDlgTest : public pwdui::DialogTest<CFindPasswordXmlDlg, Owner> {
protected:
    // Same owner setup as the security-code tests, but the wizard dialog is shown because Click
    // requires visible buttons.
    void SetUp() override
    {
        owner = std::make_shared<Owner>();
        owner->window.resize(1000, 700);
        owner->window.show();
        ASSERT_NO_FATAL_FAILURE(Adopt(CFindPasswordXmlDlg::Create(owner)));
        // Device counts from CheckDevicesBySerial reach the wizard's tip, as in "You have chosen 2
        // devices".
        owner->setCount = [this](int n) { dlg->SetDeviceCount(n); };
        DialogWidget()->show();
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is dropped before the base TearDown ends the
        // dialog.
        owner->setCount = nullptr;
        DialogTest::TearDown();
    }
    QWidget* Button(unsigned id) { return dynamic_cast<QWidget*>(dlg->GetButton(id)); }
    void Click(unsigned id)
    {
        QWidget* b = Button(id);
        ASSERT_NE(b, nullptr);
        // A real click on a hidden button would do nothing, so hidden buttons fail here instead of
        // passing silently.
        ASSERT_TRUE(b->isVisible()) << "button " << id << " is not on screen";
        // Clicks the centre, so the button's own click handling runs rather than calling its
        // handler directly.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
    }
    void Type(unsigned id, const char* text)
    {
        // Cleared and then typed key by key, so the edit receives real key events.
        auto* e = dynamic_cast<QLineEdit*>(dlg->GetEdit(id));
        e->clear();
        QTest::keyClicks(e, text);
    }
};

TEST_F(FindXmlDlgTest, WindowHasNoPhonePart)
{
    QWidget* window = dynamic_cast<QWidget*>(dlg->GetDialog());
    // The window without a phone part is expected at 700 x 340.
    EXPECT_EQ(window->size(), QSize(700, 340));
    for (QLabel* l : window->findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains("Registered Phone") || l->text().contains("Path length error"))
            << l->text().toStdString();
    // Only three edits: the path, the new password and its confirmation.
    EXPECT_EQ(window->findChildren<QLineEdit*>().size(), 3) << "path, new password, confirmation";
}

TEST_F(FindXmlDlgTest, LongPathIsRefusedOnNext)
{
    // The file name is built on the program's directory so the total length can be set exactly.
    const std::wstring base = SFGetAppPath() + L"/";
    // 256 characters and longer are refused, 255 is accepted.
    const struct {
        size_t length;
        bool refused;
    } cases[] = {{300, true}, {256, true}, {255, false}, {40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The same limit is checked on the export step (1) and the import step (2).
        for (int step = 1; step <= 2; ++step) {
            if (step == 1)
                dlg->InitExportStep(true, true);
            else
                dlg->InitImportStep();
            // Fills with 'p' so that base, filler and ".xml" add up to exactly the row's length.
            const std::wstring path = base + std::wstring(c.length - base.size() - 4, L'p') + L".xml";
            ASSERT_EQ(path.size(), c.length);
            dlg->SetPathForTest(path);
            // Length never disables Next; the limit is only enforced when Next is pressed.
            EXPECT_TRUE(dlg->IsNextEnabled()) << "the length never disables Next";
            EXPECT_TRUE(Button(CFindPasswordXmlDlg::ID_NEXT)->isEnabled());
            EXPECT_FALSE(dlg->IsPathErrorShown());
            // The path field gives back at most the first 255 characters, yet Next still refuses a
            // longer path typed in.
            EXPECT_EQ(dlg->GetFilePath(), path.substr(0, 255));
            // Taken before the click; an accepted path adds exactly one export or import.
            const int exports = owner->exports, imports = owner->imports;
            Click(CFindPasswordXmlDlg::ID_NEXT);
            const std::vector<std::string> seen = answers.Take();
            if (c.refused) {
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0], "Attention|Path length error|");
                // A refused path leaves the wizard on its step and asks nothing of the owner.
                EXPECT_EQ(dlg->GetStep(), step) << "the step stays";
                EXPECT_EQ(owner->exports, exports);
                EXPECT_EQ(owner->imports, imports);
            } else {
                EXPECT_TRUE(seen.empty());
                EXPECT_EQ(owner->exports + owner->imports, exports + imports + 1);
            }
            // After the export step's Next, the waiting state is cleared before the import step is
            // set up.
            if (step == 1)
                dlg->ShowWaiting(false);
        }
    }
}

TEST_F(FindXmlDlgTest, ExportStepIgnoresItsFlags)
{
    // All four flag combinations must give the same export step.
    for (bool own : {false, true})
        for (bool phone : {false, true}) {
            dlg->InitExportStep(own, phone);
            EXPECT_EQ(dlg->GetStep(), 1);
            EXPECT_EQ(Narrow(dlg->GetTipText()),
                      "Please export the password reset request file first and then send to your local agent, "
                      "salesperson or technical support.");
            // The default export file lies in the program's directory.
            EXPECT_EQ(dlg->GetFilePath(), SFGetAppPath() + L"/ExportFile.xml");
            EXPECT_FALSE(dlg->IsBackShown());
            EXPECT_TRUE(dlg->IsPathShown());
            EXPECT_FALSE(dlg->IsPasswordStepShown());
        }
}

TEST_F(FindXmlDlgTest, BackUpOfAWizardStartedAtImport)
{
    // Started at import, BackUp is shown but disabled.
    dlg->InitImportStep();
    EXPECT_EQ(dlg->GetStep(), 2);
    EXPECT_TRUE(dlg->IsBackShown());
    EXPECT_FALSE(dlg->IsBackEnabled());
    EXPECT_TRUE(Button(CFindPasswordXmlDlg::ID_BACK)->isVisible());
    EXPECT_FALSE(Button(CFindPasswordXmlDlg::ID_BACK)->isEnabled());
    // Called directly, bypassing the disabled button, so the handler itself must refuse.
    dlg->OnBtnBack();
    EXPECT_EQ(dlg->GetStep(), 2) << "a disabled BackUp leads nowhere";

    // Any path works, since the owner's import does not read it; the default table gives one
    // device.
    dlg->SetPathForTest(L"/tmp/result.xml");
    Click(CFindPasswordXmlDlg::ID_NEXT);
    ASSERT_EQ(dlg->GetStep(), 3);
    EXPECT_EQ(Narrow(dlg->GetTipText()), "You have chosen 1 device");
    EXPECT_TRUE(dlg->IsBackShown());
    EXPECT_TRUE(dlg->IsBackEnabled());

    // From step 3 BackUp returns to step 2 and stays enabled there.
    Click(CFindPasswordXmlDlg::ID_BACK);
    EXPECT_EQ(dlg->GetStep(), 2);
    EXPECT_TRUE(dlg->IsBackShown()) << "BackUp keeps its state on step 2";
    EXPECT_TRUE(dlg->IsBackEnabled());
    EXPECT_TRUE(Button(CFindPasswordXmlDlg::ID_BACK)->isEnabled());

    // From step 2 it reaches step 1, where it is hidden.
    Click(CFindPasswordXmlDlg::ID_BACK);
    EXPECT_EQ(dlg->GetStep(), 1);
    EXPECT_FALSE(dlg->IsBackShown());
    EXPECT_EQ(Narrow(dlg->GetPathLabel()), "Export Path:");
    // No export was done in this test, so step 1 offers the default path.
    EXPECT_EQ(dlg->GetFilePath(), SFGetAppPath() + L"/ExportFile.xml") << "nothing exported yet: the default path";

    // Started again at import: disabled again.
    dlg->InitImportStep();
    EXPECT_TRUE(dlg->IsBackShown());
    EXPECT_FALSE(dlg->IsBackEnabled());
}

TEST_F(FindXmlDlgTest, FailedImportStaysOnStepTwo)
{
    // Two ways to fail: the import reports failure, or it succeeds with a table that matches no
    // device.
    const struct {
        bool importOk;
        std::map<std::string, std::vector<std::string>> table;
    } cases[] = {{false, {{"DEMOSN0001", {"C0DE0001"}}}}, {true, {}}};
    for (const auto& c : cases) {
        // Each row starts over at import, since the previous row left the wizard on step two.
        dlg->InitImportStep();
        owner->importOk = c.importOk;
        owner->importTable = c.table;
        dlg->SetPathForTest(L"/tmp/result.xml");
        Click(CFindPasswordXmlDlg::ID_NEXT);
        EXPECT_EQ(dlg->GetStep(), 2);
        // The password step does not appear after either failure.
        EXPECT_FALSE(dlg->IsPasswordStepShown());
    }
}

TEST_F(FindXmlDlgTest, FinishAppliesThreeRules)
{
    // Rows are refused in the listed order, as on the security-code dialog.
    const struct {
        const char *password, *confirm;
        const char* refusal;
    } cases[] = {
        {"abc123", "zzz", "New Password length can't be less than 8 bytes."},
        {"abcdefgh", "abcdefgh", "Password input error."},
        {"abcd1234", "abcd1235", "New passwords do not match."},
        {"abcd1234", "abcd1234", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // The previous row's modal run ended and hid the window, so it is shown again.
        dynamic_cast<QWidget*>(dlg->GetDialog())->show();
        dlg->InitImportStep();
        // Two serials, so the tip counts two devices.
        owner->importTable = {{"DEMOSN0001", {"C0DE0001", "", ""}}, {"DEMOSN0002", {"C0DE0002", "", ""}}};
        dlg->SetPathForTest(L"/tmp/result.xml");
        Click(CFindPasswordXmlDlg::ID_NEXT);
        ASSERT_EQ(dlg->GetStep(), 3);
        EXPECT_EQ(Narrow(dlg->GetTipText()), "You have chosen 2 devices");
        Type(CFindPasswordXmlDlg::ID_NEW_PASSWORD, c.password);
        Type(CFindPasswordXmlDlg::ID_CONFIRM, c.confirm);
        int result = 0;
        // Queued with a zero timeout so the click runs inside DoModalDlg's event loop; after a
        // refusal the dialog is still open and is closed with 2.
        QTimer::singleShot(0, [&] {
            Click(CFindPasswordXmlDlg::ID_NEXT);
            if (dynamic_cast<QWidget*>(dlg->GetDialog())->isVisible())
                dlg->OnBtnClose();
        });
        // Blocks until the queued lambda ends the dialog.
        result = dlg->GetDialog()->DoModalDlg();
        const std::vector<std::string> seen = answers.Take();
        EXPECT_EQ(result, c.refusal ? 2 : 1);
        if (c.refusal) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], "Attention|" + std::string(c.refusal) + "|");
            continue;
        }
        EXPECT_TRUE(seen.empty());
        // Filled with 'x' so STREQ also proves the password is terminated.
        char password[33];
        std::memset(password, 'x', sizeof password);
        std::string time;
        // The caller's table already holds one entry; three entries afterwards show the imported
        // two are added rather than replacing it.
        std::map<std::string, std::vector<std::string>> codes = {{"KEPT", {}}};
        dlg->GetResetParam(password, time, codes);
        EXPECT_STREQ(password, "abcd1234");
        // The time the owner's import handed back.
        EXPECT_EQ(time, "2026-12-10T09:30:00");
        EXPECT_EQ(codes.size(), 3u) << "the table is added to what the caller holds";
        EXPECT_EQ(codes["DEMOSN0002"].front(), "C0DE0002");
    }
}

} // namespace

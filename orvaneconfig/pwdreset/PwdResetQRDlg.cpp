/*
 * Runs the one-device security-code reset dialog. SetResetWay lays it out for the device's reset
 * ways and clears old input. InitPwdDescription takes the engine's description, picks the contact
 * hint and draws the QR bitmap. Without a contact it closes the dialog cancelled instead, with
 * m_bXmlMode saying whether to go on with a request file. On OK, CheckInput validates and stores
 * the code, password and phone as ANSI bytes, and the owner is asked to check the code.
 * CheckSecurityCodeRet then closes the dialog with OK or explains the refusal, and GetResetParam
 * hands the stored values out in fixed fields.
 */
#include "PwdResetQRDlg.h"

#include <QFile>
#include <QString>

#include <cstring>

#include "PwdDlgKit.h"
#include "PwdEditRules.h"
#include "QRCodeBmp.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFStreamConvert.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"

namespace {

using namespace pwddlg::look;
constexpr unsigned kAlignLeft = 0x0;
constexpr unsigned kAlignRight = 0x2;
constexpr unsigned kAlignCentre = 0x1;
constexpr unsigned kWordBreak = 0x10;
// Every edit is limited to this many characters, both at creation and in EDIT_OnTextChange.
constexpr int kEditChars = 32;
// The security code edit keeps at most this many UTF-8 bytes, which fits the 9-byte field of
// GetResetParam with its terminator.
constexpr size_t kMaxCodeBytes = 8;
// Reading bounds for the device's reserved phone and mail fields in TakeContact.
constexpr size_t kReservedPhoneBytes = 32;
constexpr size_t kReservedMailBytes = 64;

// Help texts whose contacts are our own; the QRcode... keys live only in the language files.
const wchar_t kHintOwnApp[] = L"PwdResetHintOwnApp";
const wchar_t kHintPartnerMail[] = L"PwdResetHintPartnerMail";
const wchar_t kHintSms[] = L"PwdResetHintSms";
const wchar_t kHintPartnerScan[] = L"PwdResetHintPartnerScan";

std::wstring Lang(const wchar_t* key)
{
    return GetLangText(key);
}

using pwdedit::ToAnsi;

std::wstring FromAnsi(const std::string& bytes)
{
    SF_SOFT_BASE::CSFStreamConvert convert(bytes.c_str(), SF_SOFT_BASE::SF_CP_GBK);
    // A failed conversion gives an empty text rather than a null pointer.
    return convert.GetWideChar() ? convert.GetWideChar() : L"";
}

} // namespace

SF_BEGIN_MSGMAP(CPwdResetQRDlg)
SF_ON_COMMAND(CPwdResetQRDlg::ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(CPwdResetQRDlg::ID_OK, OnBtnOK)
SF_END_MSGMAP()

std::shared_ptr<CPwdResetQRDlg> CPwdResetQRDlg::Create(std::weak_ptr<IPwdResetQRDlgOwner> owner, void* parentWnd)
{
    std::shared_ptr<CPwdResetQRDlg> dlg(new CPwdResetQRDlg);
    dlg->m_owner = std::move(owner);
    dlg->InitDialog(parentWnd);
    return dlg;
}

CPwdResetQRDlg::CPwdResetQRDlg() : m_variant(Variant()) {}

CPwdResetQRDlg::CPwdResetQRDlg(const Variant& variant) : m_variant(variant) {}

CPwdResetQRDlg::~CPwdResetQRDlg()
{
    pwddlg::DestroyDialogs(this, m_pDialog, m_pWaitBox.get(), m_pWaitDialog);
}

const wchar_t* CPwdResetQRDlg::DescriptionErrorKey(unsigned long error, bool withOutcomes)
{
    switch (error) {
    case 0x800003F7:
        return L"Encryption data failed.";
    case 0x800003FA:
        return L"Security code error.";
    case 0x80000401:
        return L"Password reset has been disabled.";
    case 0x80000002:
        return L"Get password description time out.";
    case 0x80000064:
        return L"password error";
    default:
        break;
    }
    if (withOutcomes) {
        switch (error) {
        case 0x80000450:
            return L"Failed to check security code, you can use local GUI to reset the password error";
        case 0x80000451:
            return L"Failed to check security code, you can use app or tunewerk to reset the password";
        case 0x80000452:
            return L"Failed to check security code, you can use web to reset the password";
        default:
            break;
        }
    }
    return L"Get password description failed.";
}

void CPwdResetQRDlg::InitDialogStyle(DialogStyle* style)
{
    // A null style is ignored.
    if (!style)
        return;
    using S = DialogStyle;
    DialogStyle& s = *style;
    s[S::FRAME_IMAGE] = L"Frame.png";
    s[S::BG_IMAGE] = L"background.png";
    s[S::BG_MODE] = L"tile";
    s[S::BG_COLOUR] = L"000000";
    s[S::PIECE_TOP_LEFT] = L"0,0,10,30";
    s[S::PieceMode(S::PIECE_TOP_LEFT)] = L"tile";
    s[S::PIECE_TOP] = L"30,0,1,30";
    s[S::PieceMode(S::PIECE_TOP)] = L"stretch";
    s[S::PIECE_TOP_RIGHT] = L"138,0,10,30";
    s[S::PIECE_LEFT_TOP] = L"0,37,1,30";
    s[S::PIECE_LEFT_MID] = L"0,37,1,30";
    s[S::PIECE_LEFT_BOTTOM] = L"0,37,1,40";
    s[S::PIECE_BOTTOM_LEFT] = L"0,130,10,40";
    s[S::PIECE_BOTTOM] = L"10,130,30,40";
    s[S::PIECE_BOTTOM_RIGHT] = L"138,130,10,40";
    s[S::PIECE_RIGHT_BOTTOM] = L"147,37,1,40";
    s[S::PIECE_RIGHT_MID] = L"147,37,1,30";
    s[S::PIECE_RIGHT_TOP] = L"147,37,1,30";
    s[S::TITLE_FONT] = L"Tahoma";
    s[S::TITLE_FONT_SIZE] = L"11";
    s[S::TITLE_COLOUR] = L"FFFFFF";
    s[S::TITLE_COLOUR_2] = L"999999";
    s[S::TITLE_ALIGN] = L"left";
    s[S::TITLE_STRIP] = L"10,0,1000,27";
}

void CPwdResetQRDlg::InitDialog(void* parentWnd)
{
    m_pParentWnd = parentWnd;
    m_pDialog = pwddlg::CreateFindPasswordDialog(this, parentWnd, kWidth, kHeight);
}

int CPwdResetQRDlg::OnInitDialog(int create)
{
    // m_pBtnOK is made late in CreateControls, so a second create call leaves the controls already
    // built alone.
    if (create == 1 && !m_pBtnOK)
        CreateControls();
    return 1;
}

CSFStatic* CPwdResetQRDlg::MakeLabel(const wchar_t* key, const RECT& rect, unsigned align)
{
    return pwddlg::MakeLabel(this, GetUIWnd(), key, rect, align);
}

CSFEditCtrl* CPwdResetQRDlg::MakeEdit(unsigned id, const RECT& rect, bool password)
{
    CSFEditCtrl* e
        = pwddlg::MakeFramedEdit(this, GetUIWnd(), id, rect, password, id == ID_PHONE ? &m_pPhoneFrame : nullptr);
    e->SetMaxLength(kEditChars);
    return e;
}

void CPwdResetQRDlg::CreateControls()
{
    void* wnd = GetUIWnd();
    m_pBtnClose = CreateSFButton(nullptr);
    ImageButtonStyle close = dlgkit::CloseButtonImages();
    m_pBtnClose->Create(L"", kVisible, RECT{kWidth - 30, 3, kWidth - 6, 27}, wnd, ID_CLOSE);
    m_pBtnClose->SetSkin(&close);
    m_pBtnClose->SetToolTipText(GetLangText(L"Close"));

    MakeLabel(L"Find Mode", RECT{40, 48, 190, 70}, kAlignRight);
    m_pFindMode = CreateSFComboBox(this);
    ImageComboBoxStyle combo;
    const wchar_t* const parts[6] = {L"ComboBox_big.png", L"0,0,500,21", L"0,0,500,21",
                                     L"0,22,500,22",      L"0,44,500,22", L"0,66,500,22"};
    for (int i = 0; i < 6; ++i)
        combo[i] = parts[i];
    m_pFindMode->Create(kChild | kVisible | kTabStop, RECT{200, 48, 700, 70}, wnd, ID_FIND_MODE);
    m_pFindMode->SetSkin(&combo);
    m_pFindMode->AddString(GetLangText(L"QR Code"));
    m_pFindMode->AddString(GetLangText(L"XML File"));
    m_pFindMode->SetCurSel(0);

    const int divider = m_variant.divider;
    // Two one-pixel lines: one across, under the find mode row, and one down, at the variant's
    // divider.
    for (const RECT& r : {RECT{10, 95, kWidth - 10, 96}, RECT{divider, 105, divider + 1, kHeight - 60}}) {
        CSFPictureCtrl* line = CreateSFPictureCtrl(nullptr);
        line->Create(L"", kChild | kVisible, r, wnd, unsigned(-1));
        line->SetImage(L"border.png", false);
    }

    // The hint takes the whole band above the picture: its texts run to six lines.
    m_pHint = MakeLabel(nullptr, RECT{30, 105, 395, 203}, kAlignLeft | kWordBreak);
    m_pQRPicture = CreateSFPictureCtrl(nullptr);
    m_qrRect = RECT{120, 208, 320, 408};
    m_pQRPicture->Create(L"", kChild, m_qrRect, wnd, unsigned(-1));
    if (m_variant.phonePart)
        m_pSerial = MakeLabel(nullptr, RECT{60, 438, 360, 488}, kAlignLeft | kWordBreak);

    // The right half starts beside the divider; labels and edits give up what it moved right.
    const int labelLeft = divider + 5, labelRight = 575 + (divider - 400) / 2;
    // For any divider the edits end at 745. With a divider of 400, labels end at 575 and edits run
    // from 585 to 745; with 440, labels end at 595 and edits run from 605 to 745.
    const int editLeft = labelRight + 10, editRight = editLeft + 160 - (divider - 400) / 2;
    int y = 120;
    MakeLabel(L"Security Code", RECT{labelLeft, y, labelRight, y + 24}, kAlignRight);
    m_pSecurityCode = MakeEdit(ID_SECURITY_CODE, RECT{editLeft, y, editRight, y + 24}, false);
    y += 40;
    // The phone label, edit and reserved box exist only in the phone variant, which is why every
    // later use checks them for null.
    if (m_variant.phonePart) {
        m_pPhoneLabel = MakeLabel(L"Registered Phone", RECT{labelLeft, y, labelRight, y + 24}, kAlignRight);
        m_pPhone = MakeEdit(ID_PHONE, RECT{editLeft, y, editRight, y + 24}, false);
        y += 32;
        m_pReservedPhone = CreateSFRadioBox(this);
        ImageRadioBox box = RowCheckImages();
        m_pReservedPhone->SetSkin(&box);
        m_pReservedPhone->Create(GetLangText(L"Set to reserved phone number"), kVisible | kTabStop,
                                 RECT{editLeft, y, kWidth - 10, y + 24}, wnd, ID_RESERVED_PHONE);
        m_pReservedPhone->SetTextColor(kGrey150);
        m_pReservedPhone->SetTextOffset(-20);
        y += 40;
    }
    auto passwordRow = [&](const wchar_t* key, unsigned id, CSFEditCtrl*& edit, CSFStatic*& mark) {
        MakeLabel(key, RECT{labelLeft, y, labelRight, y + 24}, kAlignRight);
        edit = MakeEdit(id, RECT{editLeft, y, editRight, y + 24}, true);
        mark = MakeLabel(L"input error", RECT{editRight + 5, y, kWidth - 10, y + 24}, kAlignLeft);
        mark->SetTextColor(kRed);
        mark->ShowWindow(0);
    };
    passwordRow(L"New Password", ID_NEW_PASSWORD, m_pNewPassword, m_marks.newPassword);
    y += 30;
    const wchar_t* const strength[3] = {L"Weak", L"Middle", L"Strong"};
    // Three 60-pixel strength bars, 62 pixels apart, each with its caption under it; PaintStrength
    // colours them.
    for (int i = 0; i < 3; ++i) {
        const int left = editLeft + i * 62;
        m_pBars[i] = CreateSFStatic(this);
        m_pBars[i]->Create(L"", kChild | kVisible, RECT{left, y, left + 60, y + 8}, wnd, 0);
        m_pBars[i]->SetBgColor(kGrey190, 1);
        MakeLabel(strength[i], RECT{left, y + 10, left + 60, y + 26}, kAlignCentre);
    }
    y += 40;
    passwordRow(L"Confirm Password", ID_CONFIRM, m_pConfirm, m_marks.confirm);
    y += 40;
    CSFStatic* rule = MakeLabel(L"Please input 8~32 bytes from letters or numbers or symbols.",
                                RECT{labelLeft + 20, y, kWidth - 20, y + 40}, kAlignLeft | kWordBreak);
    rule->SetTextColor(kGrey150);
    y += 44;
    CSFStatic* note = MakeLabel(L"*After you have set new password, please set password again in Search Setup.",
                                RECT{labelLeft + 20, y, kWidth - 20, y + 40}, kAlignLeft | kWordBreak);
    note->SetTextColor(kDarkRed);

    m_pBtnOK = CreateSFButton(nullptr);
    ImageButtonStyle ok = dlgkit::TextButtonImages();
    const int okRight = kWidth - 120, okBottom = kHeight - 80;
    m_pBtnOK->Create(GetLangText(L"OK"), kVisible | kTabStop, RECT{okRight - 82, okBottom - 25, okRight, okBottom},
                     wnd, ID_OK);
    m_pBtnOK->SetSkin(&ok);

    CreateExtraControls();
    // The wait box, a message box without buttons that this dialog shows and hides.
    pwddlg::CreateWaitBox(L"Getting,please wait...", wnd, m_pWaitBox, m_pWaitDialog);
}

CSFEditCtrl* CPwdResetQRDlg::GetEdit(unsigned id) const
{
    switch (id) {
    case ID_SECURITY_CODE: return m_pSecurityCode;
    case ID_PHONE: return m_pPhone;
    case ID_NEW_PASSWORD: return m_pNewPassword;
    case ID_CONFIRM: return m_pConfirm;
    default: return nullptr;
    }
}

// ---- one device ---------------------------------------------------------------------------

void CPwdResetQRDlg::StartResetWay(bool ownVendor, bool byPhone, bool byMail, bool byXml, bool byNewQR)
{
    m_bOwnVendor = ownVendor;
    m_bByPhone = byPhone;
    m_bByMail = byMail;
    m_bByXml = byXml;
    m_bByNewQR = byNewQR;
    m_bXmlMode = false;
    m_bHasContact = false;
    if (m_pFindMode)
        m_pFindMode->SetCurSel(0);
    // The previous device's bitmap file is deleted and the picture hidden before a new code is
    // drawn. The contact goes back to kNoContact, so TakeContact decides it afresh.
    QFile::remove(QString::fromStdString(pwdqr::QRCodeBmpPath()));
    ShowQRPicture(false);
    m_contact = kNoContact;
}

void CPwdResetQRDlg::SetResetWay(bool ownVendor, bool byPhone, bool byMail, bool byXml, bool byNewQR)
{
    StartResetWay(ownVendor, byPhone, byMail, byXml, byNewQR);
    if (m_pFindMode)
        m_pFindMode->EnableWindow(byXml ? 1 : 0);

    // For example, the phone way on a partner device without the new QR gives the SMS layout:
    // serial hidden, a 210-pixel picture at 115,193 and the SMS hint. Any other mix keeps the
    // serial and the 200-pixel picture at 120,208.
    const bool layoutA = !byPhone || ownVendor || byNewQR;
    m_bSerialShown = layoutA;
    if (m_pSerial)
        m_pSerial->ShowWindow(layoutA ? 1 : 0);
    m_qrRect = layoutA ? RECT{120, 208, 320, 408} : RECT{115, 193, 325, 403};
    if (m_pQRPicture)
        m_pQRPicture->MoveWindow(&m_qrRect);
    if (layoutA)
        SetHint(Lang(ownVendor && !byPhone ? kHintOwnApp : kHintPartnerMail));
    else
        SetHint(Lang(kHintSms));

    ClearInput();
    // The phone entry and the reserved-phone box are shown only for the new-QR way.
    m_bPhoneShown = byNewQR;
    for (CSFStatic* s : {m_pPhoneLabel, m_pPhoneFrame})
        if (s)
            s->ShowWindow(byNewQR ? 1 : 0);
    if (m_pPhone)
        m_pPhone->ShowWindow(byNewQR ? 1 : 0);
    if (m_pReservedPhone)
        m_pReservedPhone->ShowWindow(byNewQR ? 1 : 0);
}

void CPwdResetQRDlg::ClearInput()
{
    for (CSFEditCtrl* e : {m_pSecurityCode, m_pConfirm, m_pNewPassword, m_pPhone})
        if (e)
            e->SetWindowTextW(L"");
    if (m_pReservedPhone)
        m_pReservedPhone->SetCheck(1);
    PaintStrength(0);
    ShowErrorMark(ID_NEW_PASSWORD, false);
    ShowErrorMark(ID_CONFIRM, false);
}

void CPwdResetQRDlg::ShowWaiting(bool show)
{
    pwddlg::ShowWaitBox(m_pWaitDialog, m_pDialog, show);
}

void CPwdResetQRDlg::SetDeviceSN(const std::string& serialNumber)
{
    std::string shown = serialNumber;
    // Keeps the first 2 and last 6 characters and stars the rest, so the length is unchanged:
    // "AB1234567890" shows as "AB****567890". Serials of 8 characters or fewer are shown whole.
    if (serialNumber.size() >= 9)
        shown = serialNumber.substr(0, 2) + std::string(serialNumber.size() - 8, '*') +
                serialNumber.substr(serialNumber.size() - 6);
    m_serialText = Lang(L"SN:") + QString::fromUtf8(shown.c_str(), int(shown.size())).toStdWString();
    if (m_pSerial)
        m_pSerial->SetStaticText(m_serialText.c_str());
}

void CPwdResetQRDlg::EnableControls(bool enable)
{
    if (m_pFindMode)
        m_pFindMode->EnableWindow(enable && (m_bByXml || !m_variant.findModeNeedsXmlWay) ? 1 : 0);
    for (CSFEditCtrl* e : {m_pPhone, m_pSecurityCode, m_pNewPassword, m_pConfirm})
        if (e)
            e->EnableWindow(enable ? 1 : 0);
    for (CSFButton* b : {m_pBtnClose, m_pBtnOK})
        if (b)
            b->EnableWindow(enable ? 1 : 0);
}

// ---- the description ------------------------------------------------------------------------

void CPwdResetQRDlg::InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description,
                                        const std::string& qrText, int result, unsigned long error)
{
    // On failure, AcceptDescription has already shown its message, and the dialog stays open
    // without a picture.
    if (!AcceptDescription(description, result, error, true))
        return;
    // Without a contact, and outside the new-QR way, no code is shown. The dialog closes
    // cancelled, and m_bXmlMode is true only when the user answered anything other than 2 to an
    // xml question.
    if (!m_bHasContact && !m_bByNewQR) {
        void* wnd = GetUIWnd();
        if (!m_bByPhone) {
            m_bXmlMode
                = ShowAttention(L"No email address is reserved, do you want to reset with xml?", wnd, MSGBOX_OKCANCEL)
                != 2;
        } else if (m_bByXml) {
            m_bXmlMode
                = ShowAttention(L"No phone number is reserved, do you want to reset with xml?", wnd, MSGBOX_OKCANCEL)
                != 2;
        } else {
            ShowAttention(L"No phone number is reserved!", wnd);
            m_bXmlMode = false;
        }
        EndCancelled();
        return;
    }

    const std::wstring contact = QString::fromUtf8(m_contact.c_str(), int(m_contact.size())).toStdWString();
    const std::wstring weixin = Lang(L"QRcodeWeiXinNotify1") + L"\n" + Lang(L"QRcodeWeiXinNotify2") + L"\n";
    const std::wstring withContact = Lang(L"QRcodeHasContactNotify1") + contact + Lang(L"\xFF0C") +
                                     Lang(L"QRcodeHasContactNotify2") + L"\n" + weixin;
    std::wstring hint;
    // The new-QR way on a partner device leaves the hint empty, which clears the one shown before.
    if (m_bByNewQR) {
        if (m_bOwnVendor)
            hint = m_bHasContact ? withContact : Lang(L"QRcodeNoContactNotify1") + L"\n" + weixin;
    } else if (m_bByPhone) {
        hint = m_bOwnVendor ? withContact + Lang(L"After scan success,security code will be send to ") + contact +
                                  Lang(L".")
                            : Lang(kHintSms);
    } else {
        hint = Lang(m_bOwnVendor ? kHintOwnApp : kHintPartnerScan);
    }
    SetHint(hint);

    // QR_ECLEVEL_L is the lowest error correction level of libqrencode.
    ShowQRCode(qrText, QR_ECLEVEL_L);
}

bool CPwdResetQRDlg::AcceptDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description, int result,
                                       unsigned long error, bool withOutcomes)
{
    // Controls and the wait box are restored first, so the dialog is usable whatever answer
    // follows.
    EnableControls(true);
    ShowWaiting(false);
    if (!result) {
        Refuse(DescriptionErrorKey(error, withOutcomes), L"Error");
        return false;
    }
    // A description for a device with neither the phone nor the mail way is refused as disabled.
    if (!m_bByPhone && !m_bByMail) {
        Refuse(L"Password reset has been disabled.", L"Error");
        return false;
    }
    TakeContact(description);
    m_bHasContact = m_contact != kNoContact;
    return true;
}

void CPwdResetQRDlg::TakeContact(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description)
{
    // The device's texts are read within their fields, terminated or not.
    const std::string phone = FieldString(description.szCellPhone, kReservedPhoneBytes);
    const std::string mail = FieldString(description.szMailAddr, kReservedMailBytes);
    // The phone way uses only the phone. The mail way is used only when there is no phone way, and
    // the mail is cut to 63 bytes. An empty field leaves kNoContact, so m_bHasContact becomes
    // false.
    if (m_bByPhone) {
        if (!phone.empty())
            m_contact = phone;
    } else if (m_bByMail && !mail.empty()) {
        m_contact = mail.substr(0, 63);
    }
    // Rebuilding the list puts the selection back on "QR Code".
    if (m_pFindMode) {
        m_pFindMode->Clear();
        m_pFindMode->AddString(GetLangText(L"QR Code"));
        m_pFindMode->AddString(GetLangText(L"XML File"));
        m_pFindMode->SetCurSel(0);
    }
}

bool CPwdResetQRDlg::ShowQRCode(const std::string& qrText, QRecLevel level)
{
    const std::string path = pwdqr::QRCodeBmpPath();
    // Writes the bitmap at the fixed path and loads the picture from that file; on failure the
    // picture stays hidden.
    if (!CreateQRCodeBmp(qrText, level, path)) {
        Refuse(L"Generate QR code failed.", L"Error");
        return false;
    }
    if (m_pQRPicture)
        m_pQRPicture->SetImageWithPath(QString::fromStdString(path).toStdWString().c_str());
    ShowQRPicture(true);
    return true;
}

bool CPwdResetQRDlg::EndOnCheckOk(bool ok)
{
    EnableControls(true);
    // Only a passed check closes the dialog with OK; a failed one leaves it open with its controls
    // back on.
    if (ok && m_pDialog)
        m_pDialog->MFCOK();
    return ok;
}

void CPwdResetQRDlg::CheckSecurityCodeRet(bool ok, unsigned long error)
{
    if (EndOnCheckOk(ok))
        return;
    std::wstring text;
    if (error == 0x80000401) {
        text = Lang(L"Password reset has been disabled.");
    } else if (m_bByNewQR) {
        // The two values go in as texts, in order, whatever the translation holds.
        QString format = QString::fromStdWString(Lang(L"Security code %S or phone %S not match"));
        const QString values[2] = {QString::fromStdWString(FromAnsi(m_securityCode)),
                                   QString::fromStdWString(FromAnsi(m_phone))};
        QString out;
        int next = 0;
        // Only the first two %S are filled, in order. For example, code "AB12" and an empty phone
        // give "Security code AB12 or phone  not match", and a third %S stays as written. The
        // stored values are ANSI bytes, which FromAnsi reads back as GBK.
        for (int i = 0; i < format.size(); ++i) {
            if (next < 2 && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'S') {
                out += values[next++];
                ++i;
            } else {
                out += format[i];
            }
        }
        text = out.toStdWString();
    } else {
        text = Lang(L"Security code error");
    }
    ShowMessageBox(text.c_str(), GetLangText(L"Error"), GetUIWnd(), MSGBOX_OK);
}

// ---- input ------------------------------------------------------------------------------------

std::wstring CPwdResetQRDlg::ReadEdit(CSFEditCtrl* edit, int maxChars) const
{
    return pwdedit::ReadEdit(edit, maxChars);
}

void CPwdResetQRDlg::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    std::wstring value = text ? std::wstring(text) : std::wstring();
    // An edit never holds more than 32 characters, so longer pasted text is cut before any check.
    if (value.size() > size_t(kEditChars))
        value.resize(size_t(kEditChars));
    CSFEditCtrl* edit = GetEdit(id);
    if (id == ID_NEW_PASSWORD || id == ID_CONFIRM) {
        int strength = 0;
        // pwdedit filters and marks both password edits; only the new password paints the strength
        // bars.
        ShowErrorMark(id, pwdedit::FilterPasswordEdit(edit, value.c_str(), &strength));
        if (id == ID_NEW_PASSWORD)
            PaintStrength(strength);
    } else if (id == ID_SECURITY_CODE) {
        std::string utf8 = QString::fromStdWString(value).toStdString();
        if (utf8.size() > kMaxCodeBytes) {
            // Cut on a character boundary, so that no half character is left behind.
            size_t end = kMaxCodeBytes;
            // For example, "abcdefg" followed by "é" is 9 bytes. Byte 8 is a continuation byte, so
            // end drops to 7 and the edit keeps "abcdefg".
            while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
                --end;
            utf8.resize(end);
        }
        if (edit)
            edit->SetWindowTextW(QString::fromStdString(utf8).toStdWString().c_str());
    }
}

bool CPwdResetQRDlg::CheckInput()
{
    const std::wstring password = ReadEdit(m_pNewPassword, 32);
    const std::wstring confirm = ReadEdit(m_pConfirm, 32);
    const std::wstring code = ReadEdit(m_pSecurityCode, 15);
    const std::wstring phone = ReadEdit(m_pPhone, 15);
    const bool reserved = m_pReservedPhone && m_pReservedPhone->GetCheck();
    const wchar_t* failure = nullptr;
    // The checks run in this order and only the first failure is shown.
    if (code.empty())
        failure = L"SecurityCode can't be empty.";
    else if (!IsAlnumString(code.c_str(), int(code.size())))
        failure = L"SecurityCode shall only contain numbers and letters.";
    else if (password.size() < 8)
        failure = L"New Password length can't be less than 8 bytes.";
    else if (!IsPwdCharsValid(password.c_str(), int(password.size())))
        failure = L"Password input error.";
    else if (password != confirm)
        failure = L"New passwords do not match.";
    else if (m_bByNewQR && ((phone.size() != 0 && phone.size() != 11) || (phone.empty() && reserved)))
        failure = L"The phone number format is not correct";
    // For the new-QR way the phone must be either 11 characters or empty, and empty only with the
    // reserved box unticked, so a 10-digit phone is refused.
    if (failure) {
        Refuse(failure, L"Attention");
        return false;
    }
    // Only an input that passes every check overwrites the stored values that GetResetParam and
    // the owner's check use.
    m_newPassword = ToAnsi(password, 32);
    m_securityCode = ToAnsi(code, 15);
    m_phone = ToAnsi(phone, 15);
    m_nReservedPhone = reserved ? 1 : 0;
    return true;
}

void CPwdResetQRDlg::GetResetParam(char newPassword[33], char securityCode[9], char phone[16],
                                   int* reservedPhone) const
{
    // Each field gets at most size - 1 bytes and a terminator, so a 10-byte stored code arrives as
    // its first 8.
    auto copy = [](char* out, size_t size, const std::string& value) {
        std::memset(out, 0, size);
        std::memcpy(out, value.data(), std::min(value.size(), size - 1));
    };
    copy(newPassword, 33, m_newPassword);
    copy(securityCode, 9, m_securityCode);
    copy(phone, 16, m_phone);
    if (reservedPhone)
        *reservedPhone = m_nReservedPhone;
}

void CPwdResetQRDlg::OnBtnOK()
{
    if (!CheckInput())
        return;
    // Controls stay off until CheckSecurityCodeRet turns them back on through EndOnCheckOk.
    EnableControls(false);
    if (std::shared_ptr<IPwdResetQRDlgOwner> owner = m_owner.lock())
        owner->CheckSecurityCode(m_securityCode, m_phone);
}

void CPwdResetQRDlg::OnBtnClose()
{
    // Closing the dialog also means no switch to the request file.
    m_bXmlMode = false;
    EndCancelled();
}

void CPwdResetQRDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    // While the device checks the code the buttons are off, and so are their keys.
    if (m_pBtnOK && !m_pBtnOK->IsEnabled())
        return;
    if (key == kKeyEscape)
        OnBtnClose();
    else if (key == kKeyEnter)
        OnBtnOK();
}

void CPwdResetQRDlg::SelectChanged(int id, int index)
{
    // Index 1 is "XML File", the second entry; choosing it ends the dialog cancelled with
    // m_bXmlMode set.
    if (unsigned(id) != ID_FIND_MODE || index != 1)
        return;
    m_bXmlMode = true;
    EndCancelled();
}

// ---- helpers ----------------------------------------------------------------------------------

void CPwdResetQRDlg::EndCancelled()
{
    // The wait box is hidden before the dialog ends.
    ShowWaiting(false);
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CPwdResetQRDlg::Refuse(const wchar_t* key, const wchar_t* caption)
{
    // Both the text and the caption are language keys.
    std::wstring text = GetLangText(key);
    std::wstring title = GetLangText(caption);
    ShowMessageBox(text.c_str(), title.c_str(), GetUIWnd(), MSGBOX_OK);
}

void CPwdResetQRDlg::SetHint(const std::wstring& text)
{
    // The text is kept even when there is no control, and GetHintText returns it.
    m_hint = text;
    if (m_pHint)
        m_pHint->SetStaticText(text.c_str());
}

std::wstring CPwdResetQRDlg::GetHintText() const
{
    return m_hint;
}

std::wstring CPwdResetQRDlg::GetSerialText() const
{
    return m_serialText;
}

void CPwdResetQRDlg::ShowQRPicture(bool show)
{
    // The state is recorded even without a control, and the description paths read it.
    m_bPictureShown = show;
    if (m_pQRPicture)
        m_pQRPicture->ShowWindow(show ? 1 : 0);
}

void CPwdResetQRDlg::ShowErrorMark(unsigned editId, bool show)
{
    // Any id other than ID_NEW_PASSWORD works on the confirm mark.
    m_marks.Show(editId == ID_NEW_PASSWORD, show);
}

bool CPwdResetQRDlg::IsErrorMarkShown(unsigned editId) const
{
    return m_marks.Shown(editId == ID_NEW_PASSWORD);
}

void CPwdResetQRDlg::PaintStrength(int strength)
{
    // Keeps the level that pwddlg returns.
    m_nStrength = pwddlg::PaintStrength(m_pBars, strength);
}

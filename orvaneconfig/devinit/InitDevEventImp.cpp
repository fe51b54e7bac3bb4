/*
 * Builds and drives the password page of the activation wizard. OnInitDialog lays out the controls
 * once, then SetDeviceCount and SetResetWay adapt the count text, the contact field and the P/N
 * choice to the devices chosen earlier. Text typed into either password edit is filtered by Clean,
 * and the password's strength marks one of three labels. OnBtnNext checks the inputs in order and
 * fills m_account with the password, the contact and the fixed user name. Only after that does it
 * close with OK. Reset empties the inputs for the next run.
 */
#include "InitDevEventImp.h"

#include <cstring>
#include <string>

#include "DevInitUILogic.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFStreamConvert.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"

using dlgkit::kChild;
using dlgkit::kVisible;
using SF_SOFT_BASE::CSFStreamConvert;

namespace {

// Limit shared by both password edits, the truncation in Clean and the text read back in
// OnBtnNext.
constexpr int kPasswordChars = 32;
// Colours are packed with red in the low byte and blue in the high byte, as the comments show:
// kDarkRed 0x3636B9 gives red 0xB9 = 185.
constexpr unsigned kRed = 0x0000FF;          // (255, 0, 0)
constexpr unsigned kGrey = 0x969696;         // (150, 150, 150)
constexpr unsigned kLightGrey = 0xBEBEBE;    // (190, 190, 190)
constexpr unsigned kDarkRed = 0x3636B9;      // (185, 54, 54)
constexpr unsigned kStrengthColour = 0x41BE47; // (71, 190, 65)

// The text in the program's narrow code page, at most size - 1 bytes, into a zeroed field.
void StoreNarrow(char* field, size_t size, const std::wstring& text)
{
    CSFStreamConvert convert;
    const char* narrow = convert.ToMultiByte(text.c_str(), 0);
    // A failed conversion passes a null source with length 0; otherwise the length includes the
    // terminating zero.
    CopyFieldText(field, size, narrow, narrow ? strlen(narrow) + 1 : 0);
}

} // namespace

SF_BEGIN_MSGMAP(CInitDevEventImp)
SF_ON_COMMAND(CInitDevEventImp::ID_NEXT, OnBtnNext)
SF_ON_COMMAND(CInitDevEventImp::ID_CLOSE, OnBtnClose)
SF_END_MSGMAP()

std::shared_ptr<CInitDevEventImp> CInitDevEventImp::Create(std::weak_ptr<CDevInitUILogic> logic, void* parent)
{
    auto page = std::make_shared<CInitDevEventImp>();
    page->m_logic = std::move(logic);
    page->m_pDialog = dlgkit::MakeDialog(page.get(), parent, L"Device Initialize", kWidth, kHeight,
                                         L"bgColorWhite.png");
    return page;
}

CInitDevEventImp::~CInitDevEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

int CInitDevEventImp::OnInitDialog(int create)
{
    // Builds the controls only on the first create call. m_pNext is made near the end, so a later
    // call finds it set and returns without building a second set.
    if (!create || m_pNext)
        return 1;
    void* wnd = GetUIWnd();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);

    m_pCount = dlgkit::MakeLabel(wnd, L"", RECT{20, 45, 70, 70});
    m_pCount->SetStaticText(L"0");
    m_pCount->SetTextColor(kRed);
    m_pCount->SetTextSize(16);
    m_pCount->SetTextAlignFlag(2);
    m_pCountNoun = dlgkit::MakeLabel(wnd, L"devices not initialized", RECT{75, 45, 400, 70});
    m_pCountNoun->SetTextSize(16);

    auto editRow = [&](int top, const wchar_t* key, unsigned id, bool password, int maxChars) {
        dlgkit::MakeLabel(wnd, key, RECT{30, top, 160, top + 25});
        CSFEditCtrl* edit = CreateSFEditCtrl(this);
        edit->Create(kChild | kVisible, RECT{165, top, 345, top + 25}, wnd, id, password);
        edit->SetSkin(L"bg_edit.png");
        edit->SetMaxLength(maxChars);
        return edit;
    };
    m_pUser = editRow(85, L"Username", ID_USER, false, 15);
    m_pUser->SetWindowTextW(L"admin");
    m_pUser->EnableWindow(0);
    m_pPassword = editRow(120, L"New Password", ID_PASSWORD, true, kPasswordChars);
    m_pPasswordError = dlgkit::MakeLabel(wnd, L"input error", RECT{350, 120, 470, 145});
    m_pPasswordError->SetTextColor(kRed);
    m_pPasswordError->ShowWindow(0);
    const wchar_t* const levels[3] = {L"Weak", L"Middle", L"Strong"};
    auto line = [&](const RECT& rect) {
        CSFPictureCtrl* picture = CreateSFPictureCtrl(nullptr);
        picture->SetImage(L"border.png", false);
        picture->Create(L"", kChild | kVisible, rect, wnd, 0);
    };
    for (int i = 0; i < 3; ++i) {
        // Each strength label is 58 wide at a 60 step, so the three sit side by side under the
        // password edit: Strong, i = 2, spans 285 to 343, inside the edit's 165 to 345.
        m_pStrength[i] = dlgkit::MakeLabel(wnd, levels[i], RECT{165 + i * 60, 150, 223 + i * 60, 168});
        m_pStrength[i]->SetTextAlignFlag(1);
        line(RECT{165 + i * 60, 168, 223 + i * 60, 170}); // the bar under its label
    }
    m_pConfirm = editRow(175, L"Confirm Password", ID_CONFIRM, true, kPasswordChars);
    m_pConfirmError = dlgkit::MakeLabel(wnd, L"input error", RECT{350, 175, 470, 200});
    m_pConfirmError->SetTextColor(kRed);
    m_pConfirmError->ShowWindow(0);
    CSFStatic* hint = dlgkit::MakeWrappedLabel(wnd, L"Please input 8~32 bytes from letters or numbers or symbols.",
                                               RECT{30, 203, 470, 240});
    hint->SetTextColor(kGrey);

    line(RECT{30, 243, 470, 244}); // separates the contact from the password
    m_pContactLabel = dlgkit::MakeLabel(wnd, L"Email Address", RECT{30, 250, 135, 275}); // clear of its check box
    m_pContactCheck = dlgkit::MakeCheckBox(this, wnd, RECT{140, 254, 156, 270}, ID_CONTACT_CHECK);
    // The contact starts ticked and enabled, and Reset restores both.
    m_pContactCheck->SetCheck(1);
    m_pContact = CreateSFEditCtrl(nullptr);
    m_pContact->Create(kChild | kVisible, RECT{165, 250, 345, 275}, wnd, 0, false);
    m_pContact->SetSkin(L"bg_edit.png");
    CSFStatic* note = dlgkit::MakeLabel(wnd, L"(For password reset)", RECT{165, 277, 470, 297});
    note->SetTextColor(kLightGrey);

    m_pPNLabel = dlgkit::MakeLabel(wnd, L"Select P/N", RECT{30, 305, 160, 327});
    m_pPN = CreateSFComboBox(this);
    ImageComboBoxStyle combo;
    const wchar_t* const parts[6] = {L"ComboBox_small.png", L"0,0,88,21",  L"0,0,88,21",
                                     L"0,66,88,22",         L"0,44,88,22", L"0,22,88,22"};
    for (int i = 0; i < 6; ++i)
        combo[i] = parts[i];
    m_pPN->Create(kChild | kVisible, RECT{165, 305, 253, 326}, wnd, ID_PN);
    m_pPN->SetSkin(&combo);
    m_pPN->AddString(GetLangText(L"P"));
    m_pPN->AddString(GetLangText(L"N"));
    m_pPN->SetCurSel(0);
    // The P/N row stays hidden until SetResetWay reports a device offering it.
    m_pPNLabel->ShowWindow(0);
    m_pPN->ShowWindow(0);

    CSFStatic* bottom = dlgkit::MakeWrappedLabel(
        wnd, L"*After you have set new password, please set password again in Search Setup.", RECT{20, 345, 470, 400});
    bottom->SetTextColor(kDarkRed);
    m_pNext = dlgkit::MakeTextButton(this, wnd, L"Next", RECT{kWidth - 92, kHeight - 40, kWidth - 20, kHeight - 15},
                                     ID_NEXT);
    // Shows a count set by SetDeviceCount before the labels existed, which was kept only in
    // m_nCount.
    SetDeviceCount(m_nCount);
    return 1;
}

void CInitDevEventImp::SetDeviceCount(int count)
{
    m_nCount = count;
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
    if (m_pCountNoun)
        m_pCountNoun->SetStaticText(GetCountLangText(count, L"device not initialized", L"devices not initialized"));
}

void CInitDevEventImp::SetResetWay(BYTE resetWay, int pnFlag)
{
    m_bPhone = IsResetByPhone(resetWay);
    if (m_pContactLabel)
        m_pContactLabel->SetStaticText(GetLangText(m_bPhone ? L"Cell Phone No." : L"Email Address"));
    if (m_pContact) {
        if (m_bPhone) {
            // Phone way: at most 11 characters, digits only, matching the 11-byte check in
            // OnBtnNext.
            m_pContact->SetMaxLength(11);
            m_pContact->SetNumType(1);
        } else {
            m_pContact->SetNumType(0);
            m_pContact->SetMaxLength(63);
            m_pContact->SetEmailType();
        }
    }
    // The P/N choice is offered only for the e-mail way; phone mode forces it off whatever pnFlag
    // says.
    m_bPN = m_bPhone ? 0 : pnFlag;
    if (m_pPNLabel)
        m_pPNLabel->ShowWindow(m_bPN ? 1 : 0);
    if (m_pPN)
        m_pPN->ShowWindow(m_bPN ? 1 : 0);
}

void CInitDevEventImp::GetVideoStandard(int& bPN, int& videoStandard) const
{
    bPN = m_bPN;
    int sel = m_pPN ? m_pPN->GetCurSel() : -1;
    // Maps selection 0 to 1 and 1 to 2; no selection (-1) or no combo gives 0. The value is filled
    // even while the row is hidden, so callers must check bPN.
    videoStandard = sel == 0 ? 1 : sel == 1 ? 2 : 0;
}

void CInitDevEventImp::Reset()
{
    // Clears the strength mark and both passwords, then ticks and re-enables the contact so the
    // box and the edit agree again.
    MarkStrength(0);
    if (m_pPassword)
        m_pPassword->SetWindowTextW(L"");
    if (m_pConfirm)
        m_pConfirm->SetWindowTextW(L"");
    if (m_pContactCheck)
        m_pContactCheck->SetCheck(1);
    if (m_pContact) {
        m_pContact->SetWindowTextW(L"");
        m_pContact->EnableWindow(1);
    }
    if (m_pPasswordError)
        m_pPasswordError->ShowWindow(0);
}

void CInitDevEventImp::MarkStrength(int strength)
{
    m_nStrength = strength;
    for (int i = 0; i < 3; ++i) {
        // Only the label whose position matches the strength gets the colour. Strength 2 lights
        // index 1, Middle; 0 or any value outside 1 to 3 lights none.
        if (m_pStrength[i])
            m_pStrength[i]->SetBgColor(kStrengthColour, strength == i + 1 ? 1 : 0);
    }
}

std::wstring CInitDevEventImp::Clean(CSFEditCtrl* edit, CSFStatic* error, const wchar_t* text)
{
    std::wstring value(text ? text : L"");
    // Input over 32 characters is cut for the check and the result, though the edit itself is
    // rewritten only when a character was removed.
    if (value.size() > size_t(kPasswordChars))
        value.resize(size_t(kPasswordChars));
    std::wstring buffer = value;
    // A zero-terminated copy lets RemoveIllegalPwdChar edit in place; reading it back through
    // c_str stops at the first zero.
    buffer.push_back(L'\0');
    // A return of 0 is taken to mean a character was removed; the error text then shows and the
    // edit receives the filtered text.
    bool removed = RemoveIllegalPwdChar(&buffer[0], int(value.size())) == 0;
    value = buffer.c_str();
    if (error)
        error->ShowWindow(removed ? 1 : 0);
    if (removed && edit)
        edit->SetWindowTextW(value.c_str());
    return value;
}

void CInitDevEventImp::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    if (id == ID_PASSWORD) {
        std::wstring value = Clean(m_pPassword, m_pPasswordError, text);
        // The strength is computed from the filtered text, so a removed character does not count
        // toward it.
        MarkStrength(GetPwdStrength(value.c_str(), int(value.size())));
    } else if (id == ID_CONFIRM) {
        // The confirmation is only filtered here; its match with the password is checked in
        // OnBtnNext.
        Clean(m_pConfirm, m_pConfirmError, text);
    }
}

void CInitDevEventImp::Check_OnCheckStateChanged(int checked, int id, POINT)
{
    // The contact edit follows the box, so an unticked contact cannot be typed and OnBtnNext skips
    // it.
    if (unsigned(id) == ID_CONTACT_CHECK && m_pContact)
        m_pContact->EnableWindow(checked ? 1 : 0);
}

void CInitDevEventImp::Warn(const wchar_t* key)
{
    ShowAttention(key, GetUIWnd());
}

void CInitDevEventImp::OnBtnNext()
{
    // Zeroed first so no field from an earlier attempt survives; an unticked contact leaves both
    // the phone and mail fields empty.
    memset(&m_account, 0, sizeof m_account);
    std::wstring password = dlgkit::EditText(m_pPassword, kPasswordChars);
    // The checks run in the order length, characters, match, and the first failure warns and
    // leaves the dialog open. Length is counted in wide characters.
    if (password.size() < 8)
        return Warn(L"New Password length can't be less than 8 bytes.");
    if (!IsPwdCharsValid(password.c_str(), int(password.size())))
        return Warn(L"Password input error.");
    if (dlgkit::EditText(m_pConfirm, kPasswordChars) != password)
        return Warn(L"New passwords do not match.");
    // The password is stored before the contact checks, so a contact failure leaves it in
    // m_account while the dialog stays open.
    StoreNarrow(m_account.szPwd, 128, password);
    int checked = 0;
    if (m_pContactCheck)
        m_pContactCheck->GetCheck(&checked);
    if (checked) {
        std::wstring contact = dlgkit::EditText(m_pContact, 127);
        if (m_bPhone) {
            StoreNarrow(m_account.szCellPhone, 32, contact);
            // The 11 counts bytes after narrow conversion, so only 11 single-byte characters pass.
            if (strlen(m_account.szCellPhone) != 11)
                return Warn(L"Phone number must be 11 numbers.");
        } else {
            StoreNarrow(m_account.szMail, 64, contact);
            if (!m_account.szMail[0])
                return Warn(L"Email address can't be empty.");
            // The format is checked by the edit in e-mail mode; without the edit the address is
            // refused.
            if (!m_pContact || !m_pContact->CheckEmailMatch())
                return Warn(L"Email address format error.");
        }
    }
    StoreNarrow(m_account.szUserName, 128, dlgkit::EditText(m_pUser, 127));
    // OK is reached only after every check passed and the user name is stored, so GetAccount is
    // complete by then.
    if (m_pDialog)
        m_pDialog->MFCOK();
}

void CInitDevEventImp::OnBtnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CInitDevEventImp::Dlg_OnOK()
{
    // Clears the accepting flag on the logic when it still exists; a logic already destroyed is
    // skipped.
    if (std::shared_ptr<CDevInitUILogic> logic = m_logic.lock())
        logic->SetAccepting(false);
}

void CInitDevEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Enter acts as Next. Escape calls Dlg_OnCancel, which does nothing on this page.
    if (key == 13)
        OnBtnNext();
    else if (key == 27)
        Dlg_OnCancel();
}

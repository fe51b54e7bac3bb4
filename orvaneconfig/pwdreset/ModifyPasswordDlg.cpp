/*
 * Builds and runs the batch password-change dialog. Create stores the weak owner and makes the
 * skinned window, which takes its style from CPwdResetQRDlg::InitDialogStyle. OnInitDialog builds
 * the controls once. Text changes arrive at EDIT_OnTextChange, which filters the input, toggles
 * the error marks and repaints the strength bars. OK runs CheckInput, which applies the shared
 * change rules and stores both passwords converted by pwdedit::ToAnsi. GetPassword later copies
 * them into the owner's buffers.
 */
#include "ModifyPasswordDlg.h"

#include <algorithm>
#include <cstring>

#include "PwdDlgKit.h"
#include "PwdEditRules.h"
#include "PwdResetQRDlg.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"

namespace {

using namespace pwddlg::look;
constexpr unsigned kAlignCentre = 0x1;
constexpr unsigned kAlignRight = 0x2;
constexpr unsigned kAlignCentreBoth = 0x5;
constexpr unsigned kWrapped = 8212;
constexpr unsigned kCountGreen = 0x7DD66A; // red 106, green 214, blue 125
// The old-password edit accepts 64 characters, but the old password is read and stored with a 63
// limit. That leaves room for a terminating zero in the 64-byte buffer.
constexpr int kOldChars = 64;
constexpr size_t kOldBytes = 63;
constexpr size_t kNewBytes = 32;

} // namespace

// Routes the close and OK buttons' commands to their handlers.
SF_BEGIN_MSGMAP(CModifyPasswordDlg)
SF_ON_COMMAND(CModifyPasswordDlg::ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(CModifyPasswordDlg::ID_OK, OnBtnOK)
SF_END_MSGMAP()

std::shared_ptr<CModifyPasswordDlg> CModifyPasswordDlg::Create(std::weak_ptr<IModifyPasswordDlgOwner> owner)
{
    // Built with new because the constructor is private.
    std::shared_ptr<CModifyPasswordDlg> dlg(new CModifyPasswordDlg);
    dlg->m_owner = std::move(owner);
    dlg->CreateDialogWnd();
    return dlg;
}

CModifyPasswordDlg::~CModifyPasswordDlg()
{
    CSFDialog* none = nullptr;
    // The second dialog slot is unused here, so it gets null.
    pwddlg::DestroyDialogs(this, m_pDialog, nullptr, none);
}

void CModifyPasswordDlg::InitDialogStyle(DialogStyle* style)
{
    CPwdResetQRDlg::InitDialogStyle(style);
}

void CModifyPasswordDlg::CreateDialogWnd()
{
    void* parent = nullptr;
    // The parent stays null when the owner is already gone.
    if (std::shared_ptr<IModifyPasswordDlgOwner> owner = m_owner.lock())
        parent = owner->GetParentWnd();
    auto style = std::make_unique<DialogStyle>();
    InitDialogStyle(style.get());
    m_pDialog = dlgkit::MakeSkinnedDialog(this, parent, *style, GetLangText(L"Batch Modify Password"),
                                          L"Batch Modify Password", kWidth, kHeight);
    // The title is stored and applied only when the window was actually made.
    if (m_pDialog)
        SetTitle(L"Batch Modify Password");
}

int CModifyPasswordDlg::OnInitDialog(int create)
{
    if (!create)
        return 0;
    // m_pBtnOK is the last control CreateControls makes, so its presence shows that the controls
    // were already built.
    if (!m_pBtnOK)
        CreateControls();
    return 1;
}

CSFStatic* CModifyPasswordDlg::MakeLabel(const wchar_t* key, const RECT& rect, unsigned align)
{
    return pwddlg::MakeLabel(nullptr, GetUIWnd(), key, rect, align);
}

CSFEditCtrl* CModifyPasswordDlg::MakeEdit(unsigned id, const RECT& rect, int maxChars)
{
    CSFEditCtrl* e = pwddlg::MakeFramedEdit(this, GetUIWnd(), id, rect, true);
    e->SetMaxLength(maxChars);
    return e;
}

void CModifyPasswordDlg::CreateControls()
{
    void* wnd = GetUIWnd();
    const int W = kWidth, H = kHeight;
    m_pBtnClose = CreateSFButton(nullptr);
    ImageButtonStyle close = dlgkit::CloseButtonImages();
    // With W 480 the close button spans x 455–479, a 24-pixel square in the top-right corner.
    m_pBtnClose->Create(L"", kVisible, RECT{W - 25, 2, W - 1, 26}, wnd, ID_CLOSE);
    m_pBtnClose->SetSkin(&close);
    m_pBtnClose->SetToolTipText(GetLangText(L"Close"));

    m_pCountLabel = MakeLabel(L"Selected number of devices:", RECT{20, H - 30, 140, H}, kAlignRight);
    dlgkit::EndLabelAt(m_pCountLabel, 185); // grown to its text: clear of the count
    m_pCount = CreateSFStatic(nullptr);
    // The count starts at "0". ResetInput hides it together with its label.
    m_pCount->Create(L"0", kChild | kVisible, RECT{190, H - 37, 230, H - 7}, wnd, 0);
    m_pCount->SetTextAlignFlag(kAlignCentre);
    m_pCount->SetTextBold(1);
    m_pCount->SetTextSize(25);
    m_pCount->SetTextColor(kCountGreen);

    MakeLabel(L"Old Password", RECT{25, 70, 145, 95}, kAlignRight);
    m_pOldPassword = MakeEdit(ID_OLD_PASSWORD, RECT{165, 65, 355, 93}, kOldChars);
    MakeLabel(L"New Password", RECT{25, 120, 145, 145}, kAlignRight);
    m_pNewPassword = MakeEdit(ID_NEW_PASSWORD, RECT{165, 115, 355, 143}, pwdedit::kEditChars);
    m_marks.newPassword = MakeLabel(L"input error", RECT{360, 117, 400, 137}, 0);
    m_marks.newPassword->SetTextColor(kRed);
    m_marks.newPassword->ShowWindow(0);

    const wchar_t* const strength[3] = {L"Weak", L"Middle", L"Strong"};
    for (int i = 0; i < 3; ++i) {
        // The bars start at x 165, 227 and 289: each is 60 wide with a 2-pixel gap between them.
        const int left = 165 + i * 62;
        m_pBars[i] = CreateSFStatic(nullptr);
        m_pBars[i]->Create(L"", kChild | kVisible, RECT{left, 158, left + 60, 166}, wnd, 0);
        m_pBars[i]->SetBgColor(kGrey190, 1);
        // Below the bars: a 16-pixel label at y 151 would cover them.
        MakeLabel(strength[i], RECT{left, 168, left + 60, 184}, kAlignCentreBoth);
    }

    MakeLabel(L"Confirm Password", RECT{25, 205, 145, 230}, kAlignRight);
    m_pConfirm = MakeEdit(ID_CONFIRM, RECT{165, 201, 355, 229}, pwdedit::kEditChars);
    m_marks.confirm = MakeLabel(L"input error", RECT{360, 203, 400, 223}, 0);
    m_marks.confirm->SetTextColor(kRed);
    m_marks.confirm->ShowWindow(0);

    CSFStatic* rule = MakeLabel(L"Please input 8~32 bytes from letters or numbers or symbols.",
                                RECT{165, 239, 425, 309}, kWrapped);
    rule->SetTextColor(kGrey150);
    // Two lines high: the note wraps in English and in German.
    CSFStatic* note = MakeLabel(L"*After you have set new password, please set password again in Search Setup.",
                                RECT{20, H - 72, 470, H - 38}, kWrapped);
    note->SetTextColor(kDarkRed);

    m_pBtnOK = CreateSFButton(nullptr);
    ImageButtonStyle ok = dlgkit::TextButtonImages();
    // With W 480 and H 380 the OK button spans x 380–452 and y 345–370.
    m_pBtnOK->Create(GetLangText(L"OK"), kVisible | kTabStop, RECT{W - 100, H - 35, W - 28, H - 10}, wnd, ID_OK);
    m_pBtnOK->SetSkin(&ok);
}

CSFEditCtrl* CModifyPasswordDlg::GetEdit(unsigned id) const
{
    switch (id) {
    case ID_OLD_PASSWORD: return m_pOldPassword;
    case ID_NEW_PASSWORD: return m_pNewPassword;
    case ID_CONFIRM: return m_pConfirm;
    default: return nullptr;
    }
}

void CModifyPasswordDlg::SetTitle(const wchar_t* key)
{
    m_title = GetLangText(key);
    if (m_pDialog)
        m_pDialog->SetWindowTextW(m_title.c_str());
}

void CModifyPasswordDlg::ResetInput()
{
    // Null checks allow a reset before the controls exist.
    for (CSFEditCtrl* e : {m_pOldPassword, m_pNewPassword, m_pConfirm})
        if (e)
            e->SetWindowTextW(L"");
    // The title becomes "Modify Password", not the creation title "Batch Modify Password".
    SetTitle(L"Modify Password");
    m_bCountShown = false;
    for (CSFStatic* s : {m_pCountLabel, m_pCount})
        if (s)
            s->ShowWindow(0);
}

void CModifyPasswordDlg::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    // The old-password edit is not filtered and has no error mark.
    if (id != ID_NEW_PASSWORD && id != ID_CONFIRM)
        return;
    int strength = 0;
    // The filter's result decides whether the edit's error mark shows.
    ShowErrorMark(id, pwdedit::FilterPasswordEdit(GetEdit(id), text, &strength));
    // Only the new password drives the bars. The painted level is kept for GetStrengthShown.
    if (id == ID_NEW_PASSWORD)
        m_nStrength = pwddlg::PaintStrength(m_pBars, strength);
}

bool CModifyPasswordDlg::CheckInput()
{
    const std::wstring oldPassword = pwdedit::ReadEdit(m_pOldPassword, int(kOldBytes));
    const std::wstring password = pwdedit::ReadEdit(m_pNewPassword, pwdedit::kEditChars);
    const std::wstring confirm = pwdedit::ReadEdit(m_pConfirm, pwdedit::kEditChars);
    // PasswordChangeFault returns the first failing rule's message, or null when all rules pass.
    // On failure the stored passwords stay as they were.
    if (const wchar_t* failure = pwdedit::PasswordChangeFault(oldPassword, password, confirm)) {
        ShowAttention(failure, GetUIWnd());
        return false;
    }
    m_oldPassword = pwdedit::ToAnsi(oldPassword, kOldBytes);
    m_newPassword = pwdedit::ToAnsi(password, kNewBytes);
    return true;
}

void CModifyPasswordDlg::GetPassword(char newPassword[33], char oldPassword[64]) const
{
    // Both buffers are zeroed in full before at most 32 and 63 bytes are copied, so each always
    // ends with a zero.
    std::memset(newPassword, 0, kNewBytes + 1);
    std::memset(oldPassword, 0, kOldBytes + 1);
    std::memcpy(newPassword, m_newPassword.data(), std::min(m_newPassword.size(), kNewBytes));
    std::memcpy(oldPassword, m_oldPassword.data(), std::min(m_oldPassword.size(), kOldBytes));
}

void CModifyPasswordDlg::OnBtnOK()
{
    // A failed check leaves the dialog open with its message shown.
    if (CheckInput() && m_pDialog)
        m_pDialog->MFCOK();
}

void CModifyPasswordDlg::OnBtnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CModifyPasswordDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    // Keys other than Escape and Enter are ignored.
    if (key == kKeyEscape)
        OnBtnClose();
    else if (key == kKeyEnter)
        OnBtnOK();
}

void CModifyPasswordDlg::ShowErrorMark(unsigned editId, bool show)
{
    // Any id other than the new-password edit selects the confirm mark.
    m_marks.Show(editId == ID_NEW_PASSWORD, show);
}

bool CModifyPasswordDlg::IsErrorMarkShown(unsigned editId) const
{
    return m_marks.Shown(editId == ID_NEW_PASSWORD);
}

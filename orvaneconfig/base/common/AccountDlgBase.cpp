/*
 * Implements the login dialog declared in the header. MakeWindow builds the skinned window from
 * the InitDialogStyle table, and OnInitDialog then creates the labels, edits and buttons once.
 * While the user types, EDIT_OnTextChange can trim each edit to its UTF-8 byte limit. OnBtnOK
 * checks the user name, copies both texts into the fixed buffers, empties the edits, hands the
 * account to OnAccepted and ends the dialog with OK. Close, Esc and cancel only empty the edits,
 * and the password edit is prefilled from the last accepted password.
 */
#include "AccountDlgBase.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned kAlignRight = 2;

// The UTF-8 form of text cut to at most maxBytes, never inside a character.
QByteArray Utf8Cut(const wchar_t* text, int maxBytes)
{
    QByteArray bytes = QString::fromWCharArray(text ? text : L"").toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // Continuation bytes have the bit pattern 10xxxxxx, so stepping back over them lands on the
    // lead byte of the character that would be split, and the cut falls just before it. For
    // example, with maxBytes 31 and a two-byte character at bytes 30 and 31, bytes[31] is a
    // continuation byte, so cut becomes 30 and 30 bytes are returned.
    int cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

std::wstring WideOf(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8).toStdWString();
}

// The edit's text, at most N characters.
template <int N> std::wstring EditText(CSFEditCtrl* edit)
{
    // The buffer holds N characters plus the terminator. A null edit gives an empty string, and
    // buf[N] ends the text even if the read fills the whole buffer.
    wchar_t buf[N + 1] = {0};
    if (edit)
        edit->GetWindowTextW(buf, N + 1);
    buf[N] = 0;
    return buf;
}

void CopyField(char* field, int size, const QByteArray& value)
{
    // Zero-filling first and copying at most size - 1 bytes leaves at least one terminating zero,
    // so the field is a C string whatever the length of value.
    std::memset(field, 0, size);
    std::memcpy(field, value.constData(), std::min<int>(value.size(), size - 1));
}

} // namespace

// Routes the close box to OnBtnClose and the OK button to OnBtnOK.
SF_BEGIN_MSGMAP(CAccountDlgBase)
SF_ON_COMMAND(ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(ID_OK, OnBtnOK)
SF_END_MSGMAP()

CAccountDlgBase::CAccountDlgBase(const Typing& typing) : m_typing(typing) {}

CAccountDlgBase::~CAccountDlgBase()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CAccountDlgBase::MakeWindow(void* parent)
{
    DialogStyle style;
    InitDialogStyle(style);
    m_pDialog = dlgkit::MakeSkinnedDialog(this, parent, style, L"Login", L"Login", kWidth, kHeight);
}

void CAccountDlgBase::InitDialogStyle(DialogStyle& s)
{
    const struct {
        int slot;
        const wchar_t* text;
    } fields[] = {
        {0, L"Frame.png"},
        {1, L"background.png"},
        {2, L"tile"},
        {3, L"000000"},
        {4, L"0,0,10,30"},
        {5, L"tile"},
        {6, L"30,0,1,30"},
        {7, L"stretch"},
        {8, L"138,0,10,30"},
        {10, L"0,37,1,30"},
        {12, L"0,37,1,30"},
        {14, L"0,37,1,40"},
        {16, L"0,130,10,40"},
        {18, L"10,130,30,40"},
        {20, L"138,130,10,40"},
        {22, L"147,37,1,40"},
        {24, L"147,37,1,30"},
        {26, L"147,37,1,30"},
        {37, L"11,41,23,14"},
        {38, L"41,41,23,14"},
        {39, L"71,41,23,14"},
        {45, L"Tahoma"},
        {46, L"11"},
        {47, L"normal"},
        {48, L"FFFFFF"},
        {49, L"999999"},
        {53, L"left"},
        {54, L"10,0,1000,27"},
    };
    for (const auto& f : fields)
        s[f.slot] = f.text;
    s.bFlag = true;
}

int CAccountDlgBase::OnInitDialog(int create)
{
    // m_pBtnOK is the last control created, so once it is set, a later init call does not build a
    // second set of controls.
    if (!create || m_pBtnOK)
        return 1;
    void* wnd = GetUIWnd();
    // The window takes its size after Create: place by the size it gets.
    const RECT client = {0, 0, kWidth, kHeight};
    const int R = client.right;

    m_pBtnClose = dlgkit::MakeCloseButton(nullptr, wnd, R, ID_CLOSE);

    m_pStcUser = CreateSFStatic(nullptr);
    m_pStcUser->Create(GetLangText(L"Username"), kChild | kVisible, RECT{30, 65, 130, 90}, wnd, 0);
    m_pStcUser->SetTextAlignFlag(kAlignRight);
    m_pEdtUser = CreateSFEditCtrl(this);
    m_pEdtUser->Create(kChild | kVisible, RECT{150, 60, 350, 88}, wnd, ID_USER, false);
    m_pEdtUser->SetSkin(L"bg_edit.png");
    if (m_typing.userChars > 0)
        m_pEdtUser->SetMaxLength(m_typing.userChars);

    m_pStcPassword = CreateSFStatic(nullptr);
    m_pStcPassword->Create(GetLangText(L"Password"), kChild | kVisible, RECT{30, 115, 130, 140}, wnd, 0);
    m_pStcPassword->SetTextAlignFlag(kAlignRight);
    m_pEdtPassword = CreateSFEditCtrl(this);
    m_pEdtPassword->Create(kChild | kVisible, RECT{150, 110, 350, 138}, wnd, ID_PASSWORD, true);
    if (m_typing.passwordSkin)
        m_pEdtPassword->SetSkin(L"bg_edit.png");
    if (m_typing.passwordChars > 0)
        m_pEdtPassword->SetMaxLength(m_typing.passwordChars);
    // The password edit starts with the password last accepted by this dialog, which is empty
    // until the first OK.
    m_pEdtPassword->SetWindowTextW(WideOf(QByteArray(m_szPassword)).c_str());

    m_pBtnOK = CreateSFButton(nullptr);
    ImageButtonStyle ok = dlgkit::TextButtonImages();
    m_pBtnOK->SetSkin(&ok);
    // With the 400 x 200 client area, this puts the OK button at x 320 and y 165, so it spans
    // 320..392 across and 165..190 down.
    const int x = client.right - client.left - 80;
    const int y = client.bottom - 35;
    m_pBtnOK->Create(GetLangText(L"OK"), kChild | kVisible, RECT{x, y, x + 72, y + 25}, wnd, ID_OK);
    return 1;
}

void CAccountDlgBase::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    CSFEditCtrl* edit = id == ID_USER ? m_pEdtUser : id == ID_PASSWORD ? m_pEdtPassword : nullptr;
    if (!m_typing.cutToBytes || !edit || !text)
        return;
    // Trimming only happens when the Typing asks for it, and only for the two edits. The user edit
    // is limited to 31 bytes and the password edit to 63 bytes, always at whole characters.
    const int limit = id == ID_USER ? kUserBytes : kPasswordBytes;
    const std::wstring cut = WideOf(Utf8Cut(text, limit));
    // Writing back an unchanged text would only move the cursor.
    if (cut != text)
        edit->SetWindowTextW(cut.c_str());
}

void CAccountDlgBase::OnBtnOK()
{
    // At most kUserBytes characters are read, then cut to kUserBytes bytes.
    const std::wstring user = EditText<kUserBytes>(m_pEdtUser);
    if (user.empty()) {
        ShowAttention(L"Please input default username.", GetUIWnd());
        return;
    }
    // The name is validated on the same cut bytes that are stored, so the check and the stored
    // value always agree. The password gets no content check.
    const QByteArray userUtf8 = Utf8Cut(user.c_str(), kUserBytes);
    if (!IsValidUserName(userUtf8.constData(), userUtf8.size())) {
        ShowAttention(L"Your input shall only contain numbers, letters and '_'.", GetUIWnd());
        return;
    }
    const QByteArray passwordUtf8 = Utf8Cut(EditText<kPasswordBytes>(m_pEdtPassword).c_str(), kPasswordBytes);
    // The buffers are filled before OnAccepted runs, so GetUser and GetPassword already return the
    // new account inside that call.
    CopyField(m_szUser, sizeof m_szUser, userUtf8);
    CopyField(m_szPassword, sizeof m_szPassword, passwordUtf8);
    EmptyEdits();
    OnAccepted(m_szUser, m_szPassword);
    if (m_pDialog)
        m_pDialog->MFCOK();
}

void CAccountDlgBase::OnBtnClose()
{
    EmptyEdits();
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CAccountDlgBase::Dlg_OnCancel()
{
    // However the dialog is cancelled, the next showing starts empty.
    EmptyEdits();
}

void CAccountDlgBase::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == 27)
        OnBtnClose();
    else if (key == 13)
        OnBtnOK();
}

void CAccountDlgBase::EmptyEdits()
{
    if (m_pEdtUser)
        m_pEdtUser->SetWindowTextW(L"");
    if (m_pEdtPassword)
        m_pEdtPassword->SetWindowTextW(L"");
}

/*
 * Builds the shell's four small dialogs on one base, which makes a hidden skinned dialog under the
 * host's window and offers a close box and static text. Each dialog is made through
 * MakeShellDialog, which sets the host before building the window, and each creates its controls
 * once in OnInitDialog. The About and result dialogs only show text, program settings edits the
 * two timeouts in CConfigRegistry, and RunNotice shows the notice modally and can switch a kind of
 * notice off.
 */
#include "ShellDialogs.h"

#include <QString>

#include <cwchar>

#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

namespace {

// The notice's two buttons, widened to the right for the German texts.
constexpr int kNoticeButtonWidth = 90;
// Agree spans x 110 to 200 and Disagree x 240 to 330, leaving a 40-pixel gap between them.
constexpr int kAgreeLeft = 110;
constexpr int kDisagreeLeft = 240;

constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kText = 0x10010000UL;

// Gives a button the shared text-button images.
void SkinPlainButton(CSFButton* b)
{
    ImageButtonStyle img = dlgkit::TextButtonImages();
    b->SetSkin(&img);
}

// Made, then its hidden window built.
template <class Dialog>
std::shared_ptr<Dialog> MakeShellDialog(std::weak_ptr<IPageHost> host)
{
    auto dlg = std::make_shared<Dialog>();
    // The host comes first, since CreateShellDialog reads m_host to find the parent window.
    dlg->SetHost(std::move(host));
    dlg->CreateDialogWnd();
    return dlg;
}

} // namespace

// ---------------------------------------------------------------------------

CShellDialogBase::~CShellDialogBase()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CShellDialogBase::CreateShellDialog(const wchar_t* name, const wchar_t* titleKey, int width, int height,
                                         int edge)
{
    // edge is passed to the message skin; callers use 27 for About and 30 for the others.
    DialogStyle s;
    dlgkit::InitMessageSkin(s, edge);
    m_pDialog = dlgkit::MakeSkinnedDialog(this, PageParentWnd(m_host), s, name, titleKey, width, height);
}

CSFButton* CShellDialogBase::MakeCloseBox(int dialogWidth)
{
    // The close box is made with command id 2.
    return dlgkit::MakeCloseButton(this, GetUIWnd(), dialogWidth, 2);
}

CSFStatic* CShellDialogBase::MakeText(const wchar_t* text, const RECT& r, unsigned long style)
{
    // Static text without an event sink or an id; style is always joined with kChild, so callers
    // choose visibility through style.
    CSFStatic* t = CreateSFStatic(nullptr);
    t->Create(text, kChild | style, r, GetUIWnd(), 0);
    return t;
}

// ---------------------------------------------------------------------------
// About

std::shared_ptr<CAboutDlgEventImp> CAboutDlgEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeShellDialog<CAboutDlgEventImp>(std::move(host));
}

int CAboutDlgEventImp::CreateDialogWnd()
{
    CreateShellDialog(L"AboutDlg", L"About", 358, 250, 27);
    return 0;
}

int CAboutDlgEventImp::OnInitDialog(int create)
{
    // Controls are built only on the first init with create set; m_pBanner marks that they exist.
    if (!create || m_pBanner)
        return 1;
    void* wnd = GetUIWnd();
    m_pBanner = CreateSFPictureCtrl(nullptr);
    m_pBanner->Create(L"", 0x50000000UL, RECT{1, 27, 357, 85}, wnd, 0);
    m_pBanner->SetImage(L"AboutPic.png", false);
    m_pVersion = MakeText(GetLangText(L"ProductVer"), RECT{20, 105, 350, 125}, kText);
    m_pVersion->SetTextAlignFlag(0);
    m_pRights = MakeText(GetLangText(L"CopyrightString"), RECT{20, 135, 350, 155}, kText);
    m_pClose = MakeCloseBox(358);
    // Kept hidden: the program names no web site.
    m_pWebSite = CreateSFButton(this);
    m_pWebSite->Create(GetLangText(L"WebSite"), kChild | 0x10000UL, RECT{20, 165, 350, 185}, wnd, 600);
    m_pWebSite->SetTextAlign(36);
    m_pWebSite->SetTextColor(0);
    return 1;
}

void CAboutDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Keys 13 and 27 both cancel the dialog.
    if ((key == 27 || key == 13) && m_pDialog)
        m_pDialog->MFCCancel();
}

// ---------------------------------------------------------------------------
// Program settings

SF_BEGIN_MSGMAP(CUserConfigSettingEventImp)
SF_ON_COMMAND(CUserConfigSettingEventImp::kOkId, SaveSettings)
SF_END_MSGMAP()

std::shared_ptr<CUserConfigSettingEventImp> CUserConfigSettingEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeShellDialog<CUserConfigSettingEventImp>(std::move(host));
}

int CUserConfigSettingEventImp::CreateDialogWnd()
{
    CreateShellDialog(L"Setting", L"Setting", 500, 200, 30);
    return 0;
}

int CUserConfigSettingEventImp::OnInitDialog(int create)
{
    // Built once, like the other dialogs, with m_pMinEdit marking that the controls exist.
    if (!create || m_pMinEdit)
        return 1;
    void* wnd = GetUIWnd();
    // With g_nLangIndex 1, the edits and notes move 20 pixels right, to x 225 and 380 instead of
    // 205 and 360.
    const int x1 = g_nLangIndex == 1 ? 225 : 205;
    const int x2 = g_nLangIndex == 1 ? 380 : 360;
    m_pClose = MakeCloseBox(500);
    auto makeRow = [&](int top, const wchar_t* label, CSFStatic*& l, CSFEditCtrl*& e, CSFStatic*& n) {
        l = MakeText(GetLangText(label), RECT{45, top, 195, top + 25}, kVisible);
        l->SetTextAlignFlag(2);
        e = CreateSFEditCtrl(this);
        e->Create(kChild | kVisible, RECT{x1, top, x1 + 150, top + 25}, wnd, 0, false);
        e->SetSkin(L"bg_edit.png");
        n = MakeText(GetLangText(L"(5~30)"), RECT{x2, top, x2 + 70, top + 25}, kVisible);
        n->SetTextAlignFlag(0);
    };
    makeRow(50, L"Update Timeout(/Min)", m_pMinLabel, m_pMinEdit, m_pMinNote);
    makeRow(100, L"Network Timeout(/Sec)", m_pSecLabel, m_pSecEdit, m_pSecNote);
    ShowStored();
    // Both edits take numbers of at most 5 characters; the stored values were put in just before
    // this.
    for (CSFEditCtrl* e : {m_pMinEdit, m_pSecEdit}) {
        e->SetNumType(1);
        e->SetMaxLength(5);
    }
    m_pOk = CreateSFButton(nullptr);
    m_pOk->Create(GetLangText(L"OK"), kChild | kVisible, RECT{420, 155, 492, 180}, wnd, kOkId);
    SkinPlainButton(m_pOk);
    return 1;
}

void CUserConfigSettingEventImp::ShowStored()
{
    const CConfigRegistry& reg = CConfigRegistry::Instance();
    if (m_pMinEdit)
        m_pMinEdit->SetWindowTextW(std::to_wstring(reg.nUpdateTimeout_Minute).c_str());
    if (m_pSecEdit)
        m_pSecEdit->SetWindowTextW(std::to_wstring(reg.nUpdateWaittime_Sec).c_str());
}

void CUserConfigSettingEventImp::Dlg_OnCancel()
{
    // Cancel drops typed values, so the next opening shows the stored ones.
    ShowStored();
}

void CUserConfigSettingEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Key 13 saves and closes only if the values pass; key 27 cancels without saving.
    if (key == 13)
        SaveSettings();
    else if (key == 27 && m_pDialog)
        m_pDialog->MFCCancel();
}

void CUserConfigSettingEventImp::SaveSettings()
{
    if (!m_pMinEdit || !m_pSecEdit)
        return;
    wchar_t minText[10] = {0};
    wchar_t secText[10] = {0};
    m_pMinEdit->GetWindowTextW(minText, 10);
    m_pSecEdit->GetWindowTextW(secText, 10);
    // An empty field is refused before conversion, since wcstoul would read it as 0.
    if (!minText[0] || !secText[0]) {
        ShowAttention(L"Parameter can't be empty.", GetUIWnd());
        return;
    }
    const unsigned long minutes = wcstoul(minText, nullptr, 10);
    const unsigned long seconds = wcstoul(secText, nullptr, 10);
    // Both values must lie from 5 to 30: 4 or 31 is refused, while 05 reads as 5 and passes.
    if (minutes < 5 || minutes > 30 || seconds < 5 || seconds > 30) {
        ShowAttention(L"Parameter out of rang.", GetUIWnd());
        return;
    }
    CConfigRegistry& reg = CConfigRegistry::Instance();
    reg.nUpdateTimeout_Minute = int(minutes);
    reg.nUpdateWaittime_Sec = int(seconds);
    // Saved to the registry before the dialog closes with OK; any refusal above leaves the dialog
    // open and the registry unchanged.
    reg.Save();
    m_pDialog->MFCOK();
}

// ---------------------------------------------------------------------------
// Operation result

std::shared_ptr<CDetialsResDlgEventImp> CDetialsResDlgEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeShellDialog<CDetialsResDlgEventImp>(std::move(host));
}

int CDetialsResDlgEventImp::CreateDialogWnd()
{
    CreateShellDialog(L"Details", L"Details", 550, 250, 30);
    return 0;
}

int CDetialsResDlgEventImp::OnInitDialog(int create)
{
    if (!create || m_pIp)
        return 1;
    auto make = [&](const wchar_t* text, int left, int top, int right) {
        CSFStatic* t = MakeText(text, RECT{left, top, right, top + 20}, kText);
        t->SetTextAlignFlag(0);
        return t;
    };
    m_pIpLabel = make(GetLangText(L"IP"), 100, 80, 200);
    m_pIp = make(L"", 250, 80, 500);
    m_pOpLabel = make(GetLangText(L"Operation Type"), 100, 120, 200);
    m_pOp = make(L"", 250, 120, 500);
    m_pResLabel = make(GetLangText(L"Operation Result"), 100, 160, 200);
    m_pRes = make(L"", 250, 160, 500);
    m_pRes->SetWordWrap(1);
    m_pClose = MakeCloseBox(550);
    return 1;
}

void CDetialsResDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if ((key == 27 || key == 13) && m_pDialog)
        m_pDialog->MFCCancel();
}

const wchar_t* CDetialsResDlgEventImp::OperationKey(int operation)
{
    // Maps an operation number to its text key. 7 and 8 share one key, 15 to 21 are all
    // certificate imports, and numbers without a case, such as 10, give null.
    switch (operation) {
    case 0: return L"Sync PC";
    case 1: return L"Manual Sync";
    case 2: return L"Auto Reboot";
    case 3: return L"Manual Reboot";
    case 4: return L"Default Device";
    case 5: return L"DST Save";
    case 6: return L"NTP Save";
    case 7:
    case 8: return L"Modify Password";
    case 9: return L"Get Video Password";
    case 13: return L"GB28181 Configure";
    case 14: return L"Export Request";
    case 24: return L"Server Info";
    default: break;
    }
    if (operation >= 15 && operation <= 21)
        return L"Import Certificate";
    return nullptr;
}

const wchar_t* CDetialsResDlgEventImp::ResultKey(int code)
{
    // Row i is code i + 10, and a null row stands for a code without its own text.
    static const wchar_t* const kRows[] = {
        /*10*/ L"Failed, Not match with this device or video file is destory!",
        L"Security Code is invalid", L"Can't find device's SN", L"Encryption data failed",
        L"New password illegal", L"Security code error", L"Not same factory,set failed",
        /*17-21*/ nullptr, nullptr, nullptr, nullptr, nullptr,
        /*22*/ L"Fail", L"Not find the configure", L"Identificate Export Failed", L"Encryption Export Failed",
        L"CA Import Failed", L"CRL Import Failed", L"User Import Failed", L"Identification Import Failed",
        L"Encryption Import Failed", L"Certificate not found", L"Internal error.", L"Failed to get device ID.",
        L"Illegal certificate documents.", L"Certificate sn duplication or error.",
        L"Illegal certificate general name.", L"Root certificate is not imported or dose not exist.",
        L"Certificate revoked.", L"Certificate not available,not valid,expired.",
        L"Certificate signature mismatch.", L"Exceeding certificate import upper limit.",
        L"Certificate file does not exist.", L"Error checking returned data.",
        L"Device not support this operation.", /*45, 46*/ nullptr, nullptr,
        /*47*/ L"Password reset has been disabled.", /*48*/ nullptr, L"Time out", L"password error",
        L"Account doesn't exist.", L"Login over time.", L"Account has been registered.",
        L"Account has been locked.", L"Account is in the blacklist.", L"System is busy.",
        /*57*/ L"Connection failed."};
    if (code == 1)
        return L"Success";
    if (code == 2)
        return L"Login Error";
    // Examples: 22 gives Fail from the table, while 18 has a null row and 58 lies past the table,
    // so both fall through to Fail, as 0 does too.
    if (code >= 10 && code <= 57 && kRows[code - 10])
        return kRows[code - 10];
    // Codes without a row, also those above the table, are failures.
    return L"Fail";
}

void CDetialsResDlgEventImp::SetResultText(const char* ip, std::wstring operation, std::wstring result)
{
    // Before init there are no labels to fill, and the texts are dropped.
    if (!m_pIp)
        return;
    // A null ip shows as empty, and the address arrives as UTF-8.
    m_pIp->SetStaticText(QString::fromUtf8(ip ? ip : "").toStdWString().c_str());
    m_pOp->SetStaticText(operation.c_str());
    m_pRes->SetStaticText(result.c_str());
    // Lays the wrapped text out again.
    RECT r = m_pRes->GetGeometry();
    m_pRes->MoveWindow(&r);
}

void CDetialsResDlgEventImp::ShowResults(const char* ip, int operation, const std::vector<int>& codes)
{
    const wchar_t* opKey = OperationKey(operation);
    std::wstring result;
    // Each code becomes one line ended with \r\n. A success shows only as the first line: {1, 1,
    // 22} gives Success then Fail, while {22, 1} gives Fail alone.
    for (int code : codes) {
        if (code == 1 && !result.empty())
            continue;
        result += GetLangText(ResultKey(code));
        result += L"\r\n";
    }
    // An operation without a key shows an empty type.
    SetResultText(ip, opKey ? GetLangText(opKey) : L"", result);
}

// ---------------------------------------------------------------------------
// Notice

std::shared_ptr<CNoticeDlgEventImp> CNoticeDlgEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeShellDialog<CNoticeDlgEventImp>(std::move(host));
}

int CNoticeDlgEventImp::CreateDialogWnd()
{
    CreateShellDialog(L"Details", L"Attention", 400, 250, 30);
    return 0;
}

int CNoticeDlgEventImp::OnInitDialog(int create)
{
    // An init without create only unticks Never notify; the controls are built once, on the first
    // init with create.
    if (!create) {
        if (m_pNever)
            m_pNever->SetCheck(0);
        return 1;
    }
    if (m_pText)
        return 1;
    void* wnd = GetUIWnd();
    m_pText = CreateSFStatic(nullptr);
    m_pText->Create(L"", kChild | kText, RECT{20, 50, 380, 130}, wnd, unsigned(-1));
    m_pText->SetTextAlignFlag(0x2014);
    // A radio box skinned with the check-box images serves as the Never notify tick.
    m_pNever = CreateSFRadioBox(this);
    ImageRadioBox check = dlgkit::CheckBoxRadioImages();
    m_pNever->SetSkin(&check);
    m_pNever->Create(GetLangText(L"Never notify"), kChild | kText, RECT{20, 140, 380, 160}, wnd, 0);
    m_pNever->SetTextOffset(10);
    m_pNever->SetTextAlign(0);
    m_pNever->SetTextSize(10);
    m_pAgree = CreateSFButton(nullptr);
    m_pAgree->Create(GetLangText(L"Agree"), kChild | kText, RECT{kAgreeLeft, 205, kAgreeLeft + kNoticeButtonWidth, 230},
                     wnd, 1);
    SkinPlainButton(m_pAgree);
    m_pDisagree = CreateSFButton(nullptr);
    m_pDisagree->Create(GetLangText(L"Disagree"), kChild | kText,
                        RECT{kDisagreeLeft, 205, kDisagreeLeft + kNoticeButtonWidth, 230}, wnd, 2);
    SkinPlainButton(m_pDisagree);
    m_pClose = MakeCloseBox(400);
    return 1;
}

void CNoticeDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (!m_pDialog)
        return;
    // Here key 13 confirms and key 27 cancels.
    if (key == 13)
        m_pDialog->MFCOK();
    else if (key == 27)
        m_pDialog->MFCCancel();
}

void CNoticeDlgEventImp::SetText(const wchar_t* text)
{
    if (m_pText)
        m_pText->SetStaticText(text ? text : L"");
}

void CNoticeDlgEventImp::SetMode(int mode)
{
    // The mode is stored even when it is out of range or the buttons do not exist yet; in those
    // cases the layout is left as it is.
    m_nMode = mode;
    if (mode < 0 || mode > 2 || !m_pAgree)
        return;
    // Mode 2 turns Agree into an OK button at x 300 to 380 and hides Disagree, while modes 0 and 1
    // restore both buttons and their texts.
    if (mode == 2) {
        m_pAgree->SetWindowTextW(GetLangText(L"OK"));
        RECT r = {300, 205, 380, 230};
        m_pAgree->MoveWindow(&r);
        m_pDisagree->ShowWindow(0);
        return;
    }
    m_pAgree->SetWindowTextW(GetLangText(L"Agree"));
    RECT a = {kAgreeLeft, 205, kAgreeLeft + kNoticeButtonWidth, 230};
    m_pAgree->MoveWindow(&a);
    m_pDisagree->SetWindowTextW(GetLangText(L"Disagree"));
    RECT d = {kDisagreeLeft, 205, kDisagreeLeft + kNoticeButtonWidth, 230};
    m_pDisagree->MoveWindow(&d);
    m_pDisagree->ShowWindow(1);
}

int CNoticeDlgEventImp::IsNeverNotify() const
{
    // 0 before init.
    return m_pNever ? m_pNever->GetCheck() : 0;
}

// Shows the notice of kind 0, 1 or 2, each tied to a registry flag; the password and cloud notices
// take mode 1, and the XML reset notice takes mode 2. Returns 1 when nothing is shown or the
// dialog ends with 1, and 0 for any other end.
int RunNotice(CNoticeDlgEventImp* dialog, const wchar_t* text, int kind)
{
    CConfigRegistry& reg = CConfigRegistry::Instance();
    bool* flags[] = {&reg.NoticePassword, &reg.NoticeCloud, &reg.NoticeXMLReset};
    const int modes[] = {1, 1, 2};
    // An out-of-range kind, a flag that is already off or a dialog without a window skips the
    // notice.
    if (kind < 0 || kind > 2 || !*flags[kind] || !dialog || !dialog->GetDialog())
        return 1;
    dialog->SetText(text);
    dialog->SetMode(modes[kind]);
    CSFDialog* dlg = dialog->GetDialog();
    dlg->CenterWindow(nullptr);
    if (dlg->DoModalDlg() != 1)
        return 0;
    // Never notify clears this kind's flag and saves at once, so RunNotice skips this kind from
    // then on.
    if (dialog->IsNeverNotify()) {
        *flags[kind] = false;
        reg.Save();
    }
    return 1;
}

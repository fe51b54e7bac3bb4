/*
 * Builds the search Setting dialog over the process-wide CConfigRegistry and hands an accepted
 * setting to its ISearchSettingHost. Create stores the host, makes the window and gathers the
 * local IPv4 addresses, and OnInitDialog then builds the controls once from the stored values.
 * Ticking the other-network box enables the range row, and typed names and passwords are held to
 * their limits. OnBtnOK checks the range, the user name and the password in that order, writes
 * them to the registry, passes mode, count and start address to the host, restarts its search and
 * saves. Dlg_OnCancel puts the stored values back.
 */
#include "UserSearchSettingEventImp.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>

#include <cstdio>
#include <vector>

#include "LoginDevEventImp.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "common/AddrHelper.h"
#include "common/DeviceInfo.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"

using dlgkit::EditText;
using dlgkit::Utf8;
using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 330;

// A missing box reads as unchecked, and any nonzero state counts as checked.
bool Checked(const CSFCheckBox* box)
{
    int state = 0;
    if (box)
        box->GetCheck(&state);
    return state != 0;
}

// The control's address, first octet most significant, and its dotted text.
uint32_t ReadAddress(CSFIPAddressCtrl* control, std::string& text)
{
    unsigned char a = 0, b = 0, c = 0, d = 0;
    control->GetAddress(a, b, c, d);
    char dotted[64] = {0};
    snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", a, b, c, d);
    text = dotted;
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

} // namespace

SF_BEGIN_MSGMAP(CUserSearchSettingEventImp)
SF_ON_COMMAND(CUserSearchSettingEventImp::ID_OK, OnBtnOK)
SF_END_MSGMAP()

CUserSearchSettingEventImp::CUserSearchSettingEventImp()
{
    // Each construction overwrites the registry's login password with kDefaultPassword, so a
    // password set earlier in the run is replaced whenever a new dialog is made.
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    cfg.LoginPassword = kDefaultPassword;
    std::string utf8 = Utf8(cfg.LoginPassword);
    // Kept as UTF-8 in m_szInitPassword, whose size is passed along, for OnInitDialog to show in
    // the password field.
    CopyFieldText(m_szInitPassword, sizeof m_szInitPassword, utf8.c_str(), utf8.size());
}

std::shared_ptr<CUserSearchSettingEventImp> CUserSearchSettingEventImp::Create(std::weak_ptr<ISearchSettingHost> host)
{
    auto dlg = std::make_shared<CUserSearchSettingEventImp>();
    dlg->m_host = std::move(host);
    dlg->CreateDialogWnd();
    return dlg;
}

CUserSearchSettingEventImp::~CUserSearchSettingEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CUserSearchSettingEventImp::CreateDialogWnd()
{
    m_pDialog = dlgkit::MakeDialog(this, PageParentWnd(std::weak_ptr<IPageHost>(m_host.lock())), L"Setting", kWidth,
                                   kHeight, L"bgColorWhite.png");
    FillNicList();
}

int CUserSearchSettingEventImp::OnInitDialog(int create)
{
    // Controls are built only on the first init with create set; m_pOk marks that they exist, so
    // later inits keep them and their contents.
    if (!create || m_pOk)
        return 1;
    void* wnd = GetUIWnd();
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);
    auto makeCheck = [&](const wchar_t* key, int top, unsigned id, bool on) {
        CSFCheckBox* box = dlgkit::MakeCheckBox(this, wnd, RECT{60, top + 4, 76, top + 20}, id);
        box->SetCheck(on ? 1 : 0);
        dlgkit::MakeLabel(wnd, key, RECT{84, top, 400, top + 25});
        return box;
    };
    m_pCurrent = makeCheck(L"current network search", 45, ID_CURRENT, cfg.SearchBoadcast);
    m_pOther = makeCheck(L"other network search", 85, ID_OTHER, cfg.SearchByIp);
    // Start row at x 60, end row at x 330, both at y 125: an 80-pixel label, then a 160-pixel
    // address field 85 pixels from the row's left edge.
    auto addressRow = [&](int left, const wchar_t* key, CSFStatic*& label, CSFIPAddressCtrl*& control, unsigned id) {
        label = dlgkit::MakeLabel(wnd, key, RECT{left, 125, left + 80, 150});
        control = CreateSFIPAddressCtrl(this);
        control->Create(kChild | kVisible, RECT{left + 85, 125, left + 245, 150}, wnd, id, true);
    };
    addressRow(60, L"Start IP", m_pStartLabel, m_pStart, ID_START);
    addressRow(330, L"End IP", m_pEndLabel, m_pEnd, ID_END);
    auto editRow = [&](int top, const wchar_t* key, CSFStatic*& label, CSFEditCtrl*& edit, unsigned id,
                       bool password) {
        label = dlgkit::MakeLabel(wnd, key, RECT{60, top, 200, top + 25});
        edit = CreateSFEditCtrl(this);
        edit->Create(kChild | kVisible, RECT{205, top, 405, top + 25}, wnd, id, password);
        edit->SetSkin(L"bg_edit.png");
    };
    editRow(175, L"Username", m_pUserLabel, m_pUser, ID_USER, false);
    editRow(220, L"Password", m_pPasswordLabel, m_pPassword, ID_PASSWORD, true);
    m_pUser->SetWindowTextW(cfg.User.c_str());
    m_pPassword->SetWindowTextW(QString::fromUtf8(m_szInitPassword).toStdWString().c_str());
    // Kept hidden: the search uses every network card.
    m_pNicLabel = CreateSFStatic(nullptr);
    // Made without kVisible, so this label and the address list stay hidden.
    m_pNicLabel->Create(GetLangText(L"NIC"), kChild, RECT{420, 175, 480, 200}, wnd, 0);
    m_pNics = CreateSFStatic(nullptr);
    m_pNics->Create(m_strNics.c_str(), kChild, RECT{480, 175, 590, 200}, wnd, 0);
    m_pOk = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{508, 285, 580, 310}, ID_OK);
    ShowStoredRange();
    // The range shows the stored addresses but accepts input only while the stored other-network
    // flag is on.
    EnableRange(cfg.SearchByIp);
    return 1;
}

void CUserSearchSettingEventImp::FillNicList()
{
    // Collects each IPv4 address that is neither null nor loopback, separated by spaces, and
    // clears the registry's SearchLocalIp.
    m_strNics.clear();
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isNull() || a.isLoopback())
            continue;
        if (!m_strNics.empty())
            m_strNics += L" ";
        m_strNics += a.toString().toStdWString();
    }
    CConfigRegistry::Instance().SearchLocalIp.clear();
}

void CUserSearchSettingEventImp::EnableRange(bool enable)
{
    for (CSFIPAddressCtrl* c : {m_pStart, m_pEnd})
        if (c)
            c->EnableWindow(enable ? 1 : 0);
    for (CSFStatic* l : {m_pStartLabel, m_pEndLabel})
        if (l)
            l->EnableWindow(enable ? 1 : 0);
}

void CUserSearchSettingEventImp::ShowStoredRange()
{
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    m_pStart->SetAddress((unsigned long)uint32_t(IPStrToInt(Utf8(cfg.SearchIpS))));
    m_pEnd->SetAddress((unsigned long)uint32_t(IPStrToInt(Utf8(cfg.SearchIpE))));
}

void CUserSearchSettingEventImp::Check_OnCheckStateChanged(int state, int id, POINT)
{
    // Only the other-network box toggles the range; a change to the current-network box has no
    // effect here.
    if (unsigned(id) == ID_OTHER)
        EnableRange(state != 0);
}

void CUserSearchSettingEventImp::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    if (!text)
        return;
    CSFEditCtrl* edit = id == ID_USER ? m_pUser : id == ID_PASSWORD ? m_pPassword : nullptr;
    if (!edit)
        return;
    std::wstring now = text;
    // LimitUtf8Bytes holds the user name to 31 and the password to 63, and the text is set back
    // only when the limit cut something.
    std::wstring limited = LimitUtf8Bytes(now, id == ID_USER ? 31 : 63);
    if (limited != now)
        edit->SetWindowTextW(limited.c_str());
}

void CUserSearchSettingEventImp::OnBtnOK()
{
    if (!m_pOk)
        return;
    CConfigRegistry& cfg = CConfigRegistry::Instance();
    std::string startText, endText;
    // Both addresses are read even when the range is off, since the count handed to the host is
    // taken from them either way.
    uint32_t start = ReadAddress(m_pStart, startText);
    uint32_t end = ReadAddress(m_pEnd, endText);
    bool current = Checked(m_pCurrent), other = Checked(m_pOther);
    if (other) {
        const wchar_t* refusal = nullptr;
        if (end < start)
            refusal = L"IP Range is not valid!";
        else if (uint64_t(end) - start + 1 > uint64_t(kMaxRange))
            refusal = L"IP Range is too large!";
        if (refusal) {
            // The typed addresses stay, so the user can correct them.
            ShowMessageBox(GetLangText(refusal), GetLangText(L"Error"), GetUIWnd(), 0);
            return;
        }
        // The range is stored only after it passed; with the box unticked, the earlier stored
        // range stays.
        cfg.SearchIpS = QString::fromStdString(startText).toStdWString();
        cfg.SearchIpE = QString::fromStdString(endText).toStdWString();
    }
    // The flags reach the registry before the user name and password are checked, so a refusal
    // after this point returns with them set but not saved.
    cfg.SearchBoadcast = current;
    cfg.SearchByIp = other;
    // Bit 0 is current-network search and bit 1 is the range, so both ticked gives 3.
    int mode = (current ? 1 : 0) | (other ? 2 : 0);

    std::wstring user = EditText(m_pUser, 31);
    std::string userUtf8 = Utf8(user);
    if (!IsValidUserName(userUtf8.c_str(), int(userUtf8.size()))) {
        ShowAttention(L"User Name shall only contain numbers, letters and '_'.", GetUIWnd());
        return;
    }
    std::wstring password = EditText(m_pPassword, 63);
    // RemoveIllegalPwdChar works on a terminated, writable copy, so the entered password itself is
    // not touched; a result of 0 refuses, and an empty password is not checked.
    std::vector<wchar_t> probe(password.begin(), password.end());
    probe.push_back(0);
    if (!password.empty() && RemoveIllegalPwdChar(probe.data(), int(password.size())) == 0) {
        ShowAttention(L"Password shall only contain letters or numbers or "
                      L"symbols(except'''\u3001'\"'\u3001':'\u3001';'\u3001'&').",
                      GetUIWnd());
        return;
    }
    cfg.LoginPassword = password;
    cfg.User = user;
    cfg.SearchLocalIp.clear();
    // The count is handed on whether the range is in use or not; the search reads it
    // only when it searches the range.
    int count = end >= start ? int(std::min<uint64_t>(uint64_t(end) - start + 1, 0x7FFFFFFF)) : 0;
    // If the host is gone, nothing is passed on and no search restarts, but the settings are still
    // saved and the dialog closes.
    if (std::shared_ptr<ISearchSettingHost> host = m_host.lock()) {
        host->SetSearchRange(mode, count, startText);
        host->RefreshSearch();
    }
    cfg.Save();
    m_pDialog->MFCOK();
}

void CUserSearchSettingEventImp::Dlg_OnCancel()
{
    if (!m_pOk)
        return;
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    // Puts every control back to the registry's values, so unsaved edits are dropped; the password
    // field now shows the stored password.
    ShowStoredRange();
    m_pCurrent->SetCheck(cfg.SearchBoadcast ? 1 : 0);
    m_pOther->SetCheck(cfg.SearchByIp ? 1 : 0);
    EnableRange(cfg.SearchByIp);
    m_pUser->SetWindowTextW(cfg.User.c_str());
    m_pPassword->SetWindowTextW(cfg.LoginPassword.c_str());
}

void CUserSearchSettingEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Key 13 acts as OK, and key 27 only reverts the controls.
    if (key == 13)
        OnBtnOK();
    else if (key == 27)
        Dlg_OnCancel(); // the dialog stays open
}

/*
 * The manual add dialog: the user picks an IP address or a device serial, gives user name,
 * password and, for an address, a port, and OK hands a login to the worker on the SDK loop and
 * closes the dialog. The login's answer posts five queries and a logout. Each query's answer is
 * kept in a record and ticked off, and once all five are in, one device record is built from them
 * and added, sorted, to the host's device list. Error boxes are raised later from the Qt event
 * loop.
 */
#include "LoginDevEventImp.h"

#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "common/AddrHelper.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"

using dlgkit::EditText;
using dlgkit::Utf8;
using dlgkit::kChild;
using dlgkit::kVisible;
using LumivoBase::ML_SDK;

namespace {

// Dialog size; the width also places the close button.
constexpr int kWidth = 520;
constexpr int kHeight = 320;
// Byte limits of the user name and password, counted in UTF-8 while typing.
constexpr size_t kUserBytes = 31;
constexpr size_t kPasswordBytes = 63;

// Copies a text field of a device answer into a record field of its own width.
template <size_t D>
void CopyAnswer(char (&dst)[D], const char* src, size_t srcSize)
{
    CopyFieldText(dst, D, src, std::min(srcSize, D));
}

} // namespace

// An empty text stays empty so the field can be cleared. Over 5 characters becomes "65535" by
// length alone, text that does not parse becomes "0", and a value over 65535 is capped; for
// example "70000" gives "65535".
std::wstring LimitPortText(const std::wstring& text)
{
    if (text.empty())
        return text;
    if (text.size() > 5)
        return L"65535";
    int value = 0;
    if (!WStrToInt(text.c_str(), &value, 9))
        return L"0";
    if (value > 65535)
        return L"65535";
    return std::to_wstring(value);
}

// Cuts the text to at most maxBytes UTF-8 bytes without splitting a character: with maxBytes 31
// and a 3-byte character at bytes 30 to 32, utf8[31] is a continuation byte, so cut stops at 30
// and the whole character is dropped.
std::wstring LimitUtf8Bytes(const std::wstring& text, size_t maxBytes)
{
    std::string utf8 = Utf8(text);
    if (utf8.size() <= maxBytes)
        return text;
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut; // utf8[cut] continues a character: cut before the character
    return QString::fromUtf8(utf8.data(), int(cut)).toStdWString();
}

// Routes the close and OK button commands to their handlers.
SF_BEGIN_MSGMAP(CLoginDevEventImp)
SF_ON_COMMAND(CLoginDevEventImp::ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(CLoginDevEventImp::ID_OK, OnBtnOK)
SF_END_MSGMAP()

std::shared_ptr<CLoginDevEventImp> CLoginDevEventImp::Create(std::weak_ptr<ILoginDevHost> host,
                                                             std::shared_ptr<IProxyClientApi> proxy)
{
    auto dlg = std::make_shared<CLoginDevEventImp>();
    dlg->m_host = host;
    // A null proxy is replaced by the default proxy client.
    dlg->m_pMapper = std::make_unique<CP2PPortMapper>(proxy ? std::move(proxy) : MakeQelProxyClientApi());
    // The worker holds a shared pointer to this dialog and sends its answers back through the
    // *_Ret methods.
    dlg->m_pWorker = std::make_shared<CLoginDevLogic>(dlg);
    dlg->m_pDialog = dlgkit::MakeDialog(dlg.get(), PageParentWnd(std::weak_ptr<IPageHost>(host.lock())),
                                        L"Manual Add", kWidth, kHeight, L"bgColorWhite.png");
    return dlg;
}

CLoginDevEventImp::~CLoginDevEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

// Builds the controls once: later calls, or calls not from creation, return at once. m_pOk is set
// last, and the other methods treat it as the mark that the controls exist.
int CLoginDevEventImp::OnInitDialog(int create)
{
    if (!create || m_pOk)
        return 1;
    void* wnd = GetUIWnd();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);
    m_pAddTypeLabel = dlgkit::MakeLabel(wnd, L"Add Type", RECT{50, 50, 150, 72});
    m_pAddType = CreateSFComboBox(this);
    m_pAddType->Create(kChild | kVisible, RECT{160, 50, 460, 72}, wnd, ID_ADDTYPE);
    ImageComboBoxStyle combo;
    const wchar_t* const parts[6] = {L"ComboBox_long.png", L"0,0,300,21",  L"0,0,300,21",
                                     L"0,66,300,22",        L"0,44,300,22", L"0,22,300,22"};
    for (int i = 0; i < 6; ++i)
        combo[i] = parts[i];
    m_pAddType->SetSkin(&combo);
    // Index 0 is the address mode and index 1 the serial mode; SelectChanged and OnBtnOK rely on
    // this order.
    m_pAddType->AddString(GetLangText(L"IP Address"));
    m_pAddType->AddString(GetLangText(L"Device SN"));
    m_pAddType->SetCurSel(0);

    auto editRow = [&](int top, const wchar_t* key, CSFStatic*& label, CSFEditCtrl*& edit, unsigned id,
                       bool password) {
        label = dlgkit::MakeLabel(wnd, key, RECT{50, top, 150, top + 25});
        edit = CreateSFEditCtrl(this);
        edit->Create(kChild | kVisible, RECT{160, top, 360, top + 25}, wnd, id, password);
        edit->SetSkin(L"bg_edit.png");
    };
    // The serial row and the address row share the same spot; ShowAddressRows keeps only one of
    // them visible.
    editRow(95, L"SN.", m_pSerialLabel, m_pSerial, ID_SERIAL, false);
    m_pAddressLabel = dlgkit::MakeLabel(wnd, L"IP Address", RECT{50, 95, 150, 120});
    m_pAddress = CreateSFIPAddressCtrl(this);
    m_pAddress->Create(kChild | kVisible, RECT{160, 95, 360, 120}, wnd, 0, false);
    editRow(140, L"Username", m_pUserLabel, m_pUser, ID_USER, false);
    editRow(185, L"Password", m_pPasswordLabel, m_pPassword, ID_PASSWORD, true);
    editRow(230, L"Port", m_pPortLabel, m_pPort, ID_PORT, false);
    // User name and port start from the stored settings.
    m_pUser->SetWindowTextW(CConfigRegistry::Instance().User.c_str());
    m_pPort->SetWindowTextW(std::to_wstring(CConfigRegistry::Instance().Port).c_str());
    m_pOk = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{420, 280, 500, 304}, ID_OK, L"btn-dis.png");
    // Starts in address mode, matching the first combo entry.
    ShowAddressRows(true);
    return 1;
}

// Address mode shows the address and port rows and hides the serial row; serial mode does the
// reverse, since it needs no port.
void CLoginDevEventImp::ShowAddressRows(bool address)
{
    if (!m_pOk)
        return;
    m_pAddressLabel->ShowWindow(address);
    m_pAddress->ShowWindow(address);
    m_pPortLabel->ShowWindow(address);
    m_pPort->ShowWindow(address);
    m_pSerialLabel->ShowWindow(!address);
    m_pSerial->ShowWindow(!address);
}

void CLoginDevEventImp::SelectChanged(int id, int index)
{
    if (unsigned(id) == ID_ADDTYPE)
        ShowAddressRows(index == 0);
}

void CLoginDevEventImp::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    if (!text)
        return;
    std::wstring now = text, limited;
    CSFEditCtrl* edit = nullptr;
    if (id == ID_PORT) {
        edit = m_pPort;
        limited = LimitPortText(now);
    } else if (id == ID_USER) {
        edit = m_pUser;
        limited = LimitUtf8Bytes(now, kUserBytes);
    } else if (id == ID_PASSWORD) {
        edit = m_pPassword;
        limited = LimitUtf8Bytes(now, kPasswordBytes);
    }
    // Writes back only when the limit changed the text. If that write raises another change event,
    // the limited text passes unchanged, so it does not loop.
    if (edit && limited != now)
        edit->SetWindowTextW(limited.c_str());
}

void CLoginDevEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // 27 is Escape and 13 is Enter.
    if (key == 27)
        OnBtnClose();
    else if (key == 13)
        OnBtnOK();
}

void CLoginDevEventImp::OnBtnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CLoginDevEventImp::OnBtnOK()
{
    if (!m_pOk)
        return;
    m_nLoginMode = EM_LOGIN_SPEC_CAP_TCP;
    m_strUser = Utf8(EditText(m_pUser, 31));
    m_strPassword = Utf8(EditText(m_pPassword, 63));
    m_strSerial = Utf8(EditText(m_pSerial, 511));
    std::wstring portText = EditText(m_pPort, 15);
    int port = 0;
    // A port that does not parse stays 0.
    WStrToInt(portText.c_str(), &port, 9);

    if (m_pAddType->GetCurSel() == 1) {
        m_nLoginMode = EM_LOGIN_SPEC_CAP_P2P;
        // Serial mode logs in through the current P2P server and does not use the port field.
        SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_StartLoginDev_P2P, "CLoginDevEventImp::OnBtnOK", m_pWorker,
                     m_strSerial, m_strUser, m_strPassword, CurrentP2PServer());
    } else {
        unsigned char a = 0, b = 0, c = 0, d = 0;
        // A positive return from GetAddress is taken as an invalid address and keeps the dialog
        // open.
        if (m_pAddress->GetAddress(a, b, c, d) > 0) {
            ShowMessageBox(GetLangText(L"Invalid IP address."), GetLangText(L"Error"), GetUIWnd(), 0);
            return;
        }
        char address[64] = {0};
        snprintf(address, sizeof address, "%d.%d.%d.%d", a, b, c, d);
        std::shared_ptr<ILoginDevHost> host = m_host.lock();
        std::shared_ptr<CDeviceListUILogic> logic = host ? host->GetDeviceListUILogic() : nullptr;
        if (logic) {
            // The exact address text matching a listed device rejects the add as a duplicate.
            for (const DEVICE_INFO_PTR& dev : logic->GetDeviceList()) {
                if (strncmp(dev->stuSearchInfo.szIP, address, sizeof dev->stuSearchInfo.szIP) == 0) {
                    ShowMessageBox(GetLangText(L"IP address has existed."), GetLangText(L"Error"), GetUIWnd(), 0);
                    return;
                }
            }
        }
        m_nPort = port;
        m_strAddress = address;
        SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_StartLoginDev, "CLoginDevEventImp::OnBtnOK", m_pWorker,
                     m_strAddress, m_nPort, m_strUser, m_strPassword);
    }
    // Closes the dialog right after posting; the login's result arrives later through
    // Task_LoginDev_Ret.
    m_pDialog->MFCOK();
}

int CLoginDevEventImp::P2PGetPort(const char* serial, const P2PServerAddress& server)
{
    // Without a mapper the port is 0.
    return m_pMapper ? m_pMapper->GetPort(server, serial) : 0;
}

void CLoginDevEventImp::PostMessageBox(const std::wstring& text, const wchar_t* captionKey)
{
    std::weak_ptr<CLoginDevEventImp> self = weak_from_this();
    std::wstring caption = GetLangText(captionKey);
    // The caption is looked up now. The weak pointer makes the delayed box skip itself when the
    // dialog is gone before the timer fires.
    QTimer::singleShot(0, [self, text, caption] {
        if (std::shared_ptr<CLoginDevEventImp> alive = self.lock())
            ShowMessageBox(text.c_str(), caption.c_str(),
                           PageParentWnd(std::weak_ptr<IPageHost>(alive->m_host.lock())), 0);
    });
}

void CLoginDevEventImp::Task_LoginDev_Ret(long handle, int, int port)
{
    // A handle below 1 means the login failed; nothing is queried.
    if (handle < 1) {
        PostMessageBox(GetLangText(L"Login Failed"), L"Login Failed");
        return;
    }
    // The port from the login replaces the one kept by OnBtnOK, so a P2P login also has a port.
    m_nPort = port;
    m_lLoginHandle = handle;
    // Clears the arrival flags before the queries go out, so StoreResult waits for all five
    // answers of this login.
    std::fill(std::begin(m_received), std::end(m_received), 0);
    const char* caller = "CLoginDevEventImp::Task_LoginDev_Ret";
    SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_QueryNetworkInfo, caller, m_pWorker, handle, m_nLoginMode);
    SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_QueryDVRIPInfo, caller, m_pWorker, handle, port, m_nLoginMode);
    SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_QueryHttpsInfo, caller, m_pWorker, handle);
    SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_QueryVesInfo, caller, m_pWorker, handle);
    SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_QuerySysInfo, caller, m_pWorker, handle);
    // The logout is posted after the five queries.
    SF_POST_TASK(ML_SDK, &CLoginDevLogic::Task_LogoutDev, caller, m_pWorker, handle);
}

void CLoginDevEventImp::StoreResult(int query, int result)
{
    // query indexes both arrays; the record is built only when every flag is set.
    m_results[query] = result;
    m_received[query] = 1;
    for (int r : m_received)
        if (!r)
            return;
    // Clearing the flags keeps a further answer from building the record again before a full new
    // set arrives.
    std::fill(std::begin(m_received), std::end(m_received), 0); // one record per login
    DealLoginInfo(m_nInterfaceIndex);
}

void CLoginDevEventImp::Task_QueryNetworkInfo_Ret(NetworkRecordPtr record, int result, int index)
{
    m_pNetwork = std::move(record);
    // The interface index chosen by the network query picks the interface DealLoginInfo builds
    // from.
    m_nInterfaceIndex = index;
    StoreResult(QUERY_NETWORK, result);
}

void CLoginDevEventImp::Task_QueryDVRIPInfo_Ret(DvripRecordPtr record, int result)
{
    m_pDvrip = std::move(record);
    StoreResult(QUERY_DVRIP, result);
}

void CLoginDevEventImp::Task_QueryHttpsInfo_Ret(HttpsRecordPtr record, int result)
{
    m_pHttps = std::move(record);
    StoreResult(QUERY_HTTPS, result);
}

void CLoginDevEventImp::Task_QueryVesInfo_Ret(VersionRecordPtr record, int result)
{
    m_pVersion = std::move(record);
    StoreResult(QUERY_VERSION, result);
}

void CLoginDevEventImp::Task_QuerySysInfo_Ret(SystemRecordPtr record, int result)
{
    m_pSystem = std::move(record);
    StoreResult(QUERY_SYSTEM, result);
}

void CLoginDevEventImp::DealLoginInfo(int index)
{
    std::shared_ptr<ILoginDevHost> host = m_host.lock();
    // With the host gone or any answer missing, the add is dropped without a message.
    if (!host || !m_pNetwork || !m_pDvrip || !m_pHttps || !m_pVersion || !m_pSystem)
        return;
    DEVICE_INFO_PTR device = NewDeviceInfo();
    const bool p2p = m_nLoginMode == EM_LOGIN_SPEC_CAP_P2P;
    // Only the network, DVRIP and version results decide usability; the HTTPS and system results
    // are not checked. An unusable address login falls back to a manual-add search of the address,
    // while a P2P login goes on.
    bool usable = m_results[QUERY_NETWORK] && m_results[QUERY_DVRIP] && m_results[QUERY_VERSION];
    if (!usable && !p2p) {
        host->StartManualAddSearch(m_strAddress);
        return;
    }
    const QXDEV_VERSION_INFO& version = *m_pVersion;
    std::string type(version.szDevType, strnlen(version.szDevType, sizeof version.szDevType));
    // Upper-cased for the access or intercom test further down.
    StrToUpper(type);
    if (type.empty() && !p2p) {
        host->StartManualAddSearch(m_strAddress);
        return;
    }
    // Clamps the reported interface count into 0 to QXCFG_MAX_INTERFACES; a negative count gives
    // 0, so every index is then rejected.
    int count = std::min(std::max(m_pNetwork->nInterfaceNum, 0), QXCFG_MAX_INTERFACES);
    if (index < 0 || index >= count) {
        // Only a P2P add gets here: its network query gave no interface to build from.
        PostMessageBox(GetLangText(L"Failed to add device:") + QString::fromStdString(m_strSerial).toStdWString(),
                       L"Error");
        return;
    }
    const CFG_NETWORK_INTERFACE& nic = m_pNetwork->stuInterfaces[index];
    DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    // The record is always marked IPv4; the address, mask and gateway texts are read at 16 bytes
    // at most.
    rec.iIPVersion = 4;
    CopyAnswer(rec.szIP, nic.szIP, 16);
    rec.nPort = m_pDvrip->nTcpPort;
    CopyAnswer(rec.szSubmask, nic.szSubnetMask, 16);
    CopyAnswer(rec.szGateway, nic.szDefGateway, 16);
    CopyAnswer(rec.szMac, nic.szMacAddress, sizeof nic.szMacAddress);
    CopyAnswer(rec.szDeviceType, version.szDevType, sizeof version.szDevType);
    rec.byDhcp = nic.bDhcpEnable ? 1 : 0;
    CopyAnswer(rec.szSerialNo, version.szDevSerialNo, sizeof version.szDevSerialNo);
    CopyAnswer(rec.szDevSoftVersion, version.szSoftWareVersion, sizeof version.szSoftWareVersion);
    CopyAnswer(rec.szDetailType, version.szDetailType, sizeof version.szDetailType);
    CopyAnswer(rec.szNetInterface, nic.szName, 16);
    // Only the low 16 bits of the HTTPS answer's port are kept.
    rec.wHttpPort = WORD(m_pHttps->nPort & 0xFFFF);
    rec.wVideoInputCh = m_pSystem->byVideoCaptureNum;
    rec.wAlarmInputCh = m_pSystem->byAlarmInNum;
    rec.wAlarmOutputCh = m_pSystem->byAlarmOutNum;
    // The typed credentials stay with the device record.
    CopyFieldText(device->szUserName, sizeof device->szUserName, m_strUser.c_str(), m_strUser.size());
    CopyFieldText(device->szPassword, sizeof device->szPassword, m_strPassword.c_str(), m_strPassword.size());

    // The checks run on the built record; any failure shows its box and adds nothing.
    if (!IsValidMac(rec.szMac)) {
        PostMessageBox(GetLangText(L"MAC Error"), L"Error");
        return;
    }
    if (strcmp(rec.szIP, "0.0.0.0") == 0) {
        PostMessageBox(GetLangText(L"IP Error"), L"Error");
        return;
    }
    if (IsAccessOrIntercomDevice(type)) {
        std::wstring text = GetLangText(L"Failed to add device:");
        text += QString::fromUtf8(rec.szIP).toStdWString();
        text += GetLangText(L", please try to use other tool in Vavozuz Udidiz.");
        PostMessageBox(text, L"Error");
        return;
    }
    // P2P adds are marked as proxy logins, and every add from here is marked as manually added.
    device->bProxyLogin = p2p ? 1 : 0;
    device->bManualAdd = 1;
    if (std::shared_ptr<CDeviceListUILogic> logic = host->GetDeviceListUILogic())
        logic->SortAddDevice(device);
}

bool CLoginDevEventImp::GetLoginUserPwd(std::string& user, std::string& password) const
{
    // Hands out the credentials of the last OK; always returns true.
    user = m_strUser;
    password = m_strPassword;
    return true;
}

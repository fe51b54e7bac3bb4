/*
 * Keeps the program's device list on the GUI loop and mirrors it into every screen through
 * IDeviceListScreens. Searches are started and stopped by posting tasks to CSearchDevLogic on the
 * SDK loop, whose answers come back as the Task_*_Ret methods and as Task_InsertDevice for each
 * device. Every accepted device goes into m_devices, and a MAC and address index follows that list
 * incrementally as long as it only grows at its end; any other change forces a full rebuild. A
 * search number given to each search lets answers of an older search be dropped, and rebuilds such
 * as SortAddDevice and ReloadDeviceList clear the screens and feed the kept records through
 * Task_InsertDevice again.
 */
#include "DeviceListUILogic.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "SFConfigRegistry.h"
#include "SFMessageLoop.h"
#include "SFStreamConvert.h"
#include "SearchDevLogic.h"
#include "common/AddrHelper.h"
#include "common/DevTypeHelper.h"
#include "common/TextHelper.h"
#include "common/LangText.h"

using namespace LumivoBase;

namespace {

// Upper-cases a MAC for index keys, so "aa:bb:…" and "AA:BB:…" meet under one key; the unsigned
// char cast keeps toupper defined for bytes above 127.
std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Case-insensitive MAC comparison, agreeing with the upper-cased keys of the index.
bool SameMac(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

// Anything IsDevUninit does not call uninitialised counts as initialised, including the 255 an
// import gives an unknown status text.
bool IsInitialised(const DEVICE_SEARCH_INFO& r)
{
    return !IsDevUninit(r.byInitStatus);
}

// Settings and dialogs give wide strings, while device records hold UTF-8.
std::string Utf8Of(const std::wstring& text)
{
    SF_SOFT_BASE::CSFStreamConvert conv(text.c_str(), SF_SOFT_BASE::SF_CP_UTF8);
    return conv.GetMultiByteString();
}

} // namespace

// Init needs weak_from_this, which is empty until a shared_ptr owns the object, so it cannot run
// in the constructor; creating through here gives both steps in order.
std::shared_ptr<CDeviceListUILogic> CDeviceListUILogic::Create(std::shared_ptr<IDeviceListScreens> screens)
{
    auto logic = std::make_shared<CDeviceListUILogic>(std::move(screens));
    logic->Init();
    return logic;
}

// Without screens, a default IDeviceListScreens is used, whose operations do nothing and whose
// tests answer no, so m_screens can be dereferenced everywhere without a check.
CDeviceListUILogic::CDeviceListUILogic(std::shared_ptr<IDeviceListScreens> screens) : m_screens(std::move(screens))
{
    if (!m_screens)
        m_screens = std::make_shared<IDeviceListScreens>();
}

CDeviceListUILogic::~CDeviceListUILogic() = default;

int CDeviceListUILogic::Init()
{
    // The search logic holds only a weak reference back, so it does not keep this object alive.
    m_searchLogic = std::make_shared<CSearchDevLogic>(weak_from_this());
    return 1;
}

bool CDeviceListUILogic::IsAccessOrIntercom(const DEVICE_SEARCH_INFO& r)
{
    return IsAccessOrIntercomDevice(r.szDeviceType) || IsAccessOrIntercomDevice(r.szDetailType);
}

void CDeviceListUILogic::SetLoginFromSettings(DEVICE_INFO& dev)
{
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    std::string user = Utf8Of(cfg.User), pwd = Utf8Of(cfg.LoginPassword);
    CopyFieldText(dev.szUserName, sizeof dev.szUserName, user.c_str(), user.size());
    CopyFieldText(dev.szPassword, sizeof dev.szPassword, pwd.c_str(), pwd.size());
}

// ---- searches -------------------------------------------------------------------------

int CDeviceListUILogic::StartSearch(SF_SEARCHTYPE mode, int count, std::string start)
{
    // A search or its preparation is already under way; 0 tells the caller nothing was started.
    if (m_bSearching)
        return 0;
    // Searching from here on: the preparation on the SDK loop can take seconds (it logs in to
    // manually added devices), and a second start or a hand-over must be refused meanwhile.
    m_bSearching = true;
    // Answers carry the number of the search they belong to, and Task_InsertDevice drops any whose
    // number differs, so late answers of the previous search stay out.
    ++m_bySearchNo;
    m_nDeviceCount = 0;
    m_nShownCount = 0;
    ResetScreenLists(true);
    m_screens->ToolBar_ShowSearching(true);

    // Manually added devices survive a new search: they go with the preparation task and come back
    // into Task_PreStartSearch_Ret to be inserted again; all other devices and the password-reset
    // list start empty.
    std::vector<DEVICE_INFO_PTR> kept;
    for (const DEVICE_INFO_PTR& d : m_devices)
        if (d->bManualAdd)
            kept.push_back(d);
    m_devices.clear();
    m_pwdResetDevices.clear();
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_PreStartSearch, "CDeviceListUILogic::StartSearch", m_searchLogic, mode,
                 count, start, kept);
    return 1;
}

void CDeviceListUILogic::Task_PreStartSearch_Ret(SF_SEARCHTYPE mode, int count, std::string start,
                                                 std::vector<DEVICE_INFO_PTR> kept)
{
    // These pass the search-number check in Task_InsertDevice because they are manually added.
    for (const DEVICE_INFO_PTR& d : kept)
        Task_InsertDevice(d);
    m_bSearching = true;
    m_screens->DevCfg_LogoutDevice();
    // Remembered so that FilterPage stops the NIC search before refiltering.
    if (mode == SF_SEARCH_NIC || mode == SF_SEARCH_BOTH)
        m_bNicSearchOpen = true;
    m_screens->Cloud_ShowEmptyTip(true);
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StartSearch, "CDeviceListUILogic::Task_PreStartSearch_Ret",
                 m_searchLogic, mode, count, start);
}

// The end of the search proper: the flag set in StartSearch is cleared only here.
void CDeviceListUILogic::Task_StartSearch_Ret(bool broadcastFailed)
{
    m_screens->ToolBar_ShowSearching(false);
    m_bSearching = false;
    if (broadcastFailed)
        m_screens->Frame_PostMessage(GetLangText(L"Broadcast searching failed, please modify broadcast alternate port."),
                                     L"Attention");
}

// Only one manual add runs at a time; m_bRejected is cleared so that the failure text below
// reflects only this add.
int CDeviceListUILogic::StartSearch_ManulAdd(SF_SEARCHTYPE mode, int count, std::string address)
{
    if (m_nManualAdding)
        return 0;
    m_nManualAdding = 1;
    m_bRejected = false;
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StartSearch_ManulAdd, "CDeviceListUILogic::StartSearch_ManulAdd",
                 m_searchLogic, mode, count, address);
    return 1;
}

// Success is judged by whether any listed device now has the typed address; no message then.
void CDeviceListUILogic::Task_StartSearch_ManulAdd_Ret(std::string address)
{
    m_nManualAdding = 0;
    for (const DEVICE_INFO_PTR& d : m_devices)
        if (address == d->stuSearchInfo.szIP)
            return;
    SF_SOFT_BASE::CSFStreamConvert addr(address.c_str(), SF_SOFT_BASE::SF_CP_UTF8);
    std::wstring text = GetLangText(L"Failed to add device:");
    text += addr.GetWideChar() ? addr.GetWideChar() : L"";
    // Set by Task_InsertDevice when the added device was an access or intercom device, which is
    // refused when added by hand.
    if (m_bRejected)
        text += GetLangText(L", please try to use other tool in Vavozuz Udidiz.");
    m_screens->Frame_PostMessage(text, L"Attention");
}

// EndSearch is called directly, not posted, so the running search task sees it at once; the stop
// itself is queued with page 0.
int CDeviceListUILogic::StopSearch(int refilter)
{
    // The search under way ends now: its task on the SDK loop, which the stop queues behind,
    // would otherwise wait out its batches.
    if (m_searchLogic)
        m_searchLogic->EndSearch(m_bySearchNo);
    SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StopSearch, "CDeviceListUILogic::StopSearch", m_searchLogic, refilter,
                 0);
    return 0;
}

// ---- accepting answers ----------------------------------------------------------------

void CDeviceListUILogic::Task_InsertDevice(DEVICE_INFO_PTR device)
{
    if (!device)
        return;
    DEVICE_INFO& dev = *device;
    DEVICE_SEARCH_INFO& rec = dev.stuSearchInfo;
    // Terminates the record's texts before any strcmp, strlen or index lookup below reads them.
    TerminateSearchTexts(rec);
    if (!dev.bManualAdd && dev.bySearchNo != m_bySearchNo)
        return; // an answer of an older search
    if (!rec.szMac[0] || !rec.szIP[0])
        return;
    if (!IsValidMac(rec.szMac))
        return;
    if (!strcmp(rec.szDeviceType, "unknown") || !rec.szDeviceType[0] || !rec.szDetailType[0])
        return;
    if (!strcmp(rec.szIP, "0.0.0.0"))
        return;
    if (IsIgnoredMacOui(rec.szMac))
        return;
    // An IPv6 address may carry a prefix length: "fe80::1/64" is checked as "fe80::1", while the
    // record keeps the full text.
    if (rec.iIPVersion == 6) {
        std::string ip = rec.szIP;
        if (!IsValidIPv6(ip.substr(0, ip.find('/')).c_str()))
            return;
    } else if (!IsIPv4Format(rec.szIP)) {
        return;
    }

    if (!dev.bManualAdd)
        SetLoginFromSettings(dev);
    bool access = IsAccessOrIntercom(rec);
    // The password-reset list is fed before the duplicate check below, so it may take a device the
    // main list already has; InsertPwdResetDevice drops its own duplicates by MAC and IP version.
    if (dev.nSearchSource == 1 && strcmp(rec.szAnswerKind, "Multicast") != 0 && IsInitialised(rec) && !access)
        InsertPwdResetDevice(device);

    // Brings the index up to date with m_devices before it is looked up.
    SyncIndex();
    m_bNewMac = true;
    // The index keeps, per MAC, the IP versions listed. A MAC listed as IPv4 that answers over
    // IPv6 is listed again but not counted again, because m_bNewMac stays false.
    auto listed = m_macIndex.find(Upper(rec.szMac));
    if (listed != m_macIndex.end()) {
        m_bNewMac = false;
        const std::vector<int>& versions = listed->second;
        if (std::find(versions.begin(), versions.end(), rec.iIPVersion) != versions.end())
            return; // already listed; a listed device is never updated
    }
    dev.nRowNum = -1;

    std::string otherMac;
    // Marks the first listed device with the same address as conflicting too, and that device's
    // row is highlighted on the home page.
    dev.bIPConflict = FindIpConflict(m_devices, &rec, otherMac);
    IDeviceListScreens& s = *m_screens;
    if (dev.bIPConflict)
        s.Home_HighlightDevice(otherMac, rec.szIP);

    if (access) {
        // An access or intercom device added by hand or by import is refused, and
        // StartSearch_ManulAdd's result reports the refusal.
        if (dev.bManualAdd || m_bImporting) {
            m_bRejected = true;
            return;
        }
        m_devices.push_back(device); // listed, but shown nowhere and not counted
        IndexDevice(device);
        return;
    }

    // The index the device gets when it is appended below; the tree screens use it as the device's
    // position in m_devices.
    int position = int(m_devices.size());
    bool conflict = dev.bIPConflict;
    if (s.Home_IsMatchFilter(&rec))
        s.Home_InsertDevice(&rec, conflict);
    // Only the home page shows uninitialised devices; the other screens take a device when
    // Task_InitDevice_Success reports it initialised.
    if (IsInitialised(rec)) {
        s.Upgrade_AddDeviceInfo(&dev);
        if (conflict)
            s.Upgrade_SetRowColorByIp(rec.szIP);
        if (s.Upgrade_IsMatchFilter(&rec))
            s.Upgrade_InsertDevice(&rec, conflict, 0);
        if (CConfigRegistry::Instance().CloudEnable && s.Cloud_GetStopCheck() == 0) {
            s.Cloud_AddDeviceInfo(&dev);
            if (conflict)
                s.Cloud_SetRowColorByIp(rec.szIP);
            if (s.Cloud_IsIPv4(&rec)) {
                s.Cloud_ShowEmptyTip(false);
                s.Cloud_InsertDevice(&rec, conflict, 0);
            }
        }
        AddToTreeScreens(device, position);
    }
    if (m_bNewMac) {
        ++m_nDeviceCount;
        // The shown count follows the device count here; only InsertCloudUpgradeDevice moves it
        // alone.
        m_nShownCount = m_nDeviceCount;
        s.ToolBar_SetDeviceCount(m_nDeviceCount);
    }
    m_devices.push_back(device);
    IndexDevice(device);
}

void CDeviceListUILogic::ReindexDevices()
{
    m_macIndex.clear();
    m_ipIndex.clear();
    m_nIndexed = 0;
    m_pLastIndexed = nullptr;
    SyncIndex();
}

void CDeviceListUILogic::SyncIndex()
{
    // The index is valid while the slot it last indexed still holds the same device, meaning the
    // list only grew. The size test comes first, so a shortened list is rebuilt rather than read
    // out of range.
    bool sameHead = m_nIndexed == 0 ||
                    (m_nIndexed <= m_devices.size() && m_devices[m_nIndexed - 1].get() == m_pLastIndexed);
    if (!sameHead) {
        ReindexDevices();
        return;
    }
    while (m_nIndexed < m_devices.size())
        IndexDevice(m_devices[m_nIndexed]);
}

void CDeviceListUILogic::IndexDevice(const DEVICE_INFO_PTR& device)
{
    // Must be called with the device just appended after a SyncIndex; otherwise a full rebuild
    // indexes the whole list, this device included since it is already in m_devices.
    if (m_nIndexed >= m_devices.size() || m_devices[m_nIndexed] != device) {
        ReindexDevices(); // not the next device of the list: the list changed behind us
        return;
    }
    const DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    m_macIndex[Upper(rec.szMac)].push_back(rec.iIPVersion);
    m_ipIndex.emplace(rec.szIP, device.get()); // keeps the first device of each address
    ++m_nIndexed;
    m_pLastIndexed = device.get();
}

// The first listed device with the given address, or null.
DEVICE_INFO* CDeviceListUILogic::FirstWithIp(const char* ip)
{
    SyncIndex();
    auto it = m_ipIndex.find(ip);
    if (it == m_ipIndex.end())
        return nullptr;
    // A record's address can change in place; the stale hit is caught here and the lookup is
    // retried on a rebuilt index.
    if (strcmp(it->second->stuSearchInfo.szIP, ip) != 0) {
        ReindexDevices(); // an address changed in place without a reindex
        it = m_ipIndex.find(ip);
        return it == m_ipIndex.end() ? nullptr : it->second;
    }
    return it->second;
}

void CDeviceListUILogic::AddToTreeScreens(const DEVICE_INFO_PTR& device, int position)
{
    IDeviceListScreens& s = *m_screens;
    const DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    bool conflict = device->bIPConflict;
    s.Sys_AddDevice(&rec, conflict, position);
    if (s.Tpl_IsTemplateKindDevice(&rec))
        s.Tpl_AddDevice(&rec, conflict, position);
    if (s.TplLoad_IsTemplateDeviceType(&rec)) {
        s.TplLoad_InsertDevice(device);
        s.TplLoad_ExpandDeviceTree();
    }
    // Every initialised device goes to the system and device-configuration trees; the two template
    // screens take only the kinds they accept.
    s.DevCfg_AddDevice(device, conflict, position);
}

void CDeviceListUILogic::ResetScreenLists(bool withPwdReset)
{
    IDeviceListScreens& s = *m_screens;
    s.Home_ResetDeviceList();
    s.Upgrade_ResetDeviceList();
    s.Cloud_ResetDeviceList();
    s.Sys_ClearDeviceTree();
    s.Tpl_ClearDeviceTree();
    s.DevCfg_ClearDeviceTree();
    if (withPwdReset)
        s.Pwd_ResetDeviceList();
    s.ToolBar_SetDeviceCount(0);
}

void CDeviceListUILogic::ResetScreensForRebuild(bool withPwdReset)
{
    ResetScreenLists(withPwdReset);
    m_screens->DevCfg_LogoutDevice();
    m_screens->Cloud_SetStopCheck(0);
}

// Puts a manually added device at the head of the list. Swapping the list out makes the next
// SyncIndex rebuild the index, and reinserting the old devices after the new one keeps their
// order. An old record with the same MAC and IP version as the new device is dropped as a
// duplicate. The password-reset list is left as it is.
void CDeviceListUILogic::SortAddDevice(DEVICE_INFO_PTR device)
{
    if (!device)
        return;
    std::vector<DEVICE_INFO_PTR> copy;
    copy.swap(m_devices);
    m_nDeviceCount = 0;
    m_nShownCount = 0;
    ResetScreensForRebuild(false);
    std::string user, pwd;
    // When the dialog has no login, user and password stay empty and the fields are set to empty
    // text.
    m_screens->LoginDlg_GetUserPwd(user, pwd);
    CopyFieldText(device->szUserName, sizeof device->szUserName, user.c_str(), user.size());
    CopyFieldText(device->szPassword, sizeof device->szPassword, pwd.c_str(), pwd.size());
    Task_InsertDevice(device);
    for (const DEVICE_INFO_PTR& d : copy)
        Task_InsertDevice(d);
}

// position is an index into m_devices as given to the tree screens; an index outside the list is
// ignored.
void CDeviceListUILogic::Task_InitDevice_Success(int position)
{
    if (position < 0 || position >= int(m_devices.size()))
        return;
    DEVICE_INFO_PTR device = m_devices[size_t(position)];
    DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    // Sets the bit that makes IsDevUninit false, so the device then passes every initialised-only
    // test in this file.
    rec.byInitStatus |= 0x02;
    IDeviceListScreens& s = *m_screens;
    bool conflict = device->bIPConflict;
    s.Home_SetDeviceInitialized(&rec, conflict);
    s.Upgrade_AddDeviceInfo(device.get());
    if (s.Upgrade_IsMatchFilter(&rec))
        s.Upgrade_InsertDevice(&rec, conflict, 0);
    s.Cloud_AddDeviceInfo(device.get());
    if (s.Cloud_IsIPv4(&rec)) {
        s.Cloud_ShowEmptyTip(false);
        s.Cloud_InsertDevice(&rec, conflict, 0);
    }
    AddToTreeScreens(device, position);
    if (device->nSearchSource == 1 && strcmp(rec.szAnswerKind, "Multicast") != 0)
        InsertPwdResetDevice(device);
}

// Shown only on the cloud upgrade page: the device is neither put into m_devices nor indexed, and
// only the shown count grows.
void CDeviceListUILogic::InsertCloudUpgradeDevice(DEVICE_INFO_PTR device)
{
    if (!device)
        return;
    DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    TerminateSearchTexts(rec);
    if (!rec.szMac[0] || !rec.szIP[0] || !IsValidMac(rec.szMac) || !strcmp(rec.szDeviceType, "unknown") ||
        !strcmp(rec.szIP, "0.0.0.0"))
        return;
    device->nRowNum = -1;
    if (IsAccessOrIntercom(rec))
        return;
    IDeviceListScreens& s = *m_screens;
    s.Cloud_AddDeviceInfo(device.get());
    if (s.Cloud_IsIPv4(&rec)) {
        s.Cloud_InsertCheckingDevice(&rec, false, 0);
        if (device->byCloudHasNewVersion == 0)
            s.Cloud_CheckNewDevice(device.get());
    }
    ++m_nShownCount;
    s.ToolBar_SetDeviceCount(m_nShownCount);
}

// ---- re-filtering and maintenance -----------------------------------------------------

int CDeviceListUILogic::FilterPage(int page)
{
    // A NIC search still open is stopped first; its return, Task_StopSearch_Ret, then runs the
    // filter for the page. Otherwise the filter is posted straight to the main loop.
    if (m_bNicSearchOpen)
        SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StopSearch, "CDeviceListUILogic::FilterPage", m_searchLogic, 1, page);
    else
        SF_POST_TASK(ML_MAIN, &CDeviceListUILogic::Task_FilterFunc, "CDeviceListUILogic::FilterPage",
                     shared_from_this(), page);
    return 0;
}

void CDeviceListUILogic::Task_StopSearch_Ret(int refilter, int page)
{
    m_bNicSearchOpen = false;
    if (refilter)
        Task_FilterFunc(page);
    else
        m_screens->Frame_OnModuleStopped(0);
}

void CDeviceListUILogic::Task_FilterFunc(int page)
{
    IDeviceListScreens& s = *m_screens;
    switch (page) {
    case DLP_HOME: s.Home_ClearDeviceList(); break;
    case DLP_SYSCONFIG: s.Sys_DeleteAllTreeItems(); break;
    case DLP_UPGRADE: s.Upgrade_ClearDeviceList(); break;
    case DLP_TEMPLATE_EXPORT: s.TplLoad_ClearDeviceTree(); break;
    case DLP_PWDRESET: s.Pwd_ClearDeviceList(); break;
    default: break;
    }
    // The upgrade page refilters the records it already keeps, so nothing is fed from here.
    if (page == DLP_UPGRADE) {
        s.Upgrade_FilterDeviceList();
        return;
    }
    if (page == DLP_PWDRESET) {
        for (const DEVICE_INFO_PTR& d : m_pwdResetDevices) {
            const DEVICE_SEARCH_INFO& rec = d->stuSearchInfo;
            if (IsAccessOrIntercom(rec) || !IsInitialised(rec))
                continue;
            if (s.Pwd_IsMatchFilter(&rec) && s.Pwd_AddDeviceInfo(d.get()) == 1)
                s.Pwd_InsertDevice(&rec, d->bIPConflict, 0);
        }
        return;
    }
    // Pages not listed here only get the clear above.
    if (page != DLP_HOME && page != DLP_SYSCONFIG && page != DLP_TEMPLATE && page != DLP_TEMPLATE_EXPORT)
        return;
    // p is the device's index in m_devices, the same position the tree screens got when the device
    // was first inserted.
    for (size_t p = 0; p < m_devices.size(); ++p) {
        const DEVICE_INFO_PTR& d = m_devices[p];
        const DEVICE_SEARCH_INFO& rec = d->stuSearchInfo;
        if (IsAccessOrIntercom(rec))
            continue;
        if (page != DLP_HOME && !IsInitialised(rec))
            continue;
        switch (page) {
        case DLP_HOME:
            if (s.Home_IsMatchFilter(&rec))
                s.Home_InsertDevice(&rec, d->bIPConflict);
            break;
        case DLP_SYSCONFIG:
            if (s.Sys_IsDeviceInFilter(rec.szDeviceType, rec.iIPVersion, rec.szIP))
                s.Sys_AddDevice(&rec, d->bIPConflict, int(p));
            s.Sys_ExpandDeviceTree();
            break;
        case DLP_TEMPLATE:
            if (s.Tpl_IsTemplateKindDevice(&rec))
                s.Tpl_AddDevice(&rec, d->bIPConflict, int(p));
            break;
        case DLP_TEMPLATE_EXPORT:
            if (s.TplLoad_IsDeviceOfTemplateKind(rec.szDeviceType, rec.iIPVersion, rec.szIP))
                s.TplLoad_InsertDevice(d);
            s.TplLoad_ExpandDeviceTree();
            break;
        default: break;
        }
    }
}

void CDeviceListUILogic::InsertPwdResetDevice(DEVICE_INFO_PTR device)
{
    DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    // One entry per MAC, compared without regard to case, and IP version.
    for (const DEVICE_INFO_PTR& d : m_pwdResetDevices)
        if (SameMac(d->stuSearchInfo.szMac, rec.szMac) && d->stuSearchInfo.iIPVersion == rec.iIPVersion)
            return;
    std::string otherMac;
    device->bIPConflict = FindIpConflict(m_pwdResetDevices, &rec, otherMac);
    IDeviceListScreens& s = *m_screens;
    if (device->bIPConflict)
        s.Pwd_SetRowColorByMacIp(otherMac, rec.szIP);
    if (s.Pwd_IsMatchFilter(&rec) && s.Pwd_AddDeviceInfo(device.get()) == 1)
        s.Pwd_InsertDevice(&rec, device->bIPConflict, 0);
    m_pwdResetDevices.push_back(device);
}

bool CDeviceListUILogic::FindIpConflict(std::vector<DEVICE_INFO_PTR>& list, const DEVICE_SEARCH_INFO* record,
                                        std::string& otherMac)
{
    // The main list is searched through the address index; any other list is scanned, and the
    // first device with the same address wins in both paths.
    if (&list == &m_devices) {
        DEVICE_INFO* d = FirstWithIp(record->szIP);
        if (!d)
            return false;
        d->bIPConflict = true;
        otherMac = d->stuSearchInfo.szMac;
        return true;
    }
    for (const DEVICE_INFO_PTR& d : list) {
        if (strcmp(d->stuSearchInfo.szIP, record->szIP) != 0)
            continue;
        d->bIPConflict = true;
        otherMac = d->stuSearchInfo.szMac;
        return true;
    }
    return false;
}

// Collects the index of every record with that MAC, once for each IP version listed; case is
// ignored.
void CDeviceListUILogic::FindDevicesByMac(const wchar_t* mac, std::vector<int>& positions)
{
    positions.clear();
    if (!mac)
        return;
    std::string wanted = Upper(Utf8Of(mac));
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (Upper(m_devices[i]->stuSearchInfo.szMac) == wanted)
            positions.push_back(int(i));
}

void CDeviceListUILogic::DeleteDevice(const wchar_t* mac)
{
    if (!mac)
        return;
    std::string wanted = Utf8Of(mac);
    // Removes every record with that MAC, whatever its IP version. Neither the screens nor the
    // counts are changed here.
    m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                   [&](const DEVICE_INFO_PTR& d) { return SameMac(d->stuSearchInfo.szMac, wanted.c_str()); }),
                    m_devices.end());
    // An erase in the middle breaks the only-grows rule that SyncIndex relies on, so the index is
    // rebuilt at once.
    ReindexDevices();
}

// Rebuilds the screens and the password-reset list from the records already held, in their order,
// each passing Task_InsertDevice's checks again.
void CDeviceListUILogic::ReloadDeviceList()
{
    std::vector<DEVICE_INFO_PTR> copy;
    copy.swap(m_devices);
    m_pwdResetDevices.clear();
    m_nDeviceCount = 0;
    m_nShownCount = 0;
    ResetScreensForRebuild(true);
    for (const DEVICE_INFO_PTR& d : copy)
        Task_InsertDevice(d);
    if (copy.empty())
        m_screens->Cloud_ShowEmptyTip(true);
}

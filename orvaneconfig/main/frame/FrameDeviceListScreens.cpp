/*
 * Forwards device-list calls to the frame's pages, its toolbar, the login dialog and the template
 * page's export screen. Each call locks the weak frame pointer and fetches the page again, so no
 * page pointer is kept between calls. A closed frame or a missing page turns the call into
 * nothing, a false answer or 0.
 */
#include "FrameDeviceListScreens.h"

#include "DevConfigEventImp.h"
#include "MainFrameEventImp.h"
#include "SysConfigEventImp.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateLoadEventImp.h"
#include "home/SearchDevEventImp.h"
#include "pages/HomePage.h"
#include "pages/ShellBars.h"
#include "UpgradeEventImp.h"
#include "CloudUpgradeEventImp.h"

namespace {

// The home page is the device search page object; null when the frame is gone.
std::shared_ptr<CSearchDevEventImp> HomePage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetSearchDevEventImp() : nullptr;
}

// Null when the frame is gone; the same holds for each lookup below.
std::shared_ptr<CPwdResetEventImp> PwdResetPage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetPwdResetEventImp() : nullptr;
}

std::shared_ptr<CTemplateEventImp> TemplatePage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetTemplateEventImp() : nullptr;
}

// The export screen of the template page's manager tab.
std::shared_ptr<CTemplateLoadEventImp> TemplateExportScreen(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    // Looked up three steps deep: a missing template page or manager tab also gives null.
    std::shared_ptr<CTemplateEventImp> page = TemplatePage(frame);
    std::shared_ptr<CTemplateEditEventImp> tab = page ? page->GetTemplateEdit() : nullptr;
    return tab ? tab->GetTemplateLoad() : nullptr;
}

std::shared_ptr<CUpgradeEventImp> UpgradePage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetUpgradeEventImp() : nullptr;
}

std::shared_ptr<CCloudUpgradeEventImp> CloudPage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetCloudUpgradeEventImp() : nullptr;
}

std::shared_ptr<CSysConfigEventImp> SysConfigPage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetSysConfigEventImp() : nullptr;
}

std::shared_ptr<CDevConfigEventImp> DevConfigPage(const std::weak_ptr<CMainFrameEventImp>& frame)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    return f ? f->GetDevConfigEventImp() : nullptr;
}

} // namespace

void CFrameDeviceListScreens::DevCfg_ClearDeviceTree()
{
    if (auto page = DevConfigPage(m_frame))
        page->ClearDeviceTree();
}

// The bool is ignored, and the device config page always gets 0 as its second argument.
void CFrameDeviceListScreens::DevCfg_AddDevice(const DEVICE_INFO_PTR& device, bool, int position)
{
    if (auto page = DevConfigPage(m_frame))
        page->AddDevice(device, 0, position);
}

void CFrameDeviceListScreens::DevCfg_LogoutDevice()
{
    if (auto page = DevConfigPage(m_frame))
        page->LogoutDevice();
}

void CFrameDeviceListScreens::Sys_ClearDeviceTree()
{
    if (auto page = SysConfigPage(m_frame))
        page->ClearDeviceTree();
}

void CFrameDeviceListScreens::Sys_DeleteAllTreeItems()
{
    if (auto page = SysConfigPage(m_frame))
        page->DeleteAllTreeItems();
}

// False without the page, so the device then counts as outside the filter.
bool CFrameDeviceListScreens::Sys_IsDeviceInFilter(const std::string& type, int ipVersion, const std::string& ip)
{
    auto page = SysConfigPage(m_frame);
    return page && page->IsDeviceInFilter(type, ipVersion, ip);
}

// The bool is ignored; only the record and the position reach the page.
void CFrameDeviceListScreens::Sys_AddDevice(const DEVICE_SEARCH_INFO* record, bool, int position)
{
    if (auto page = SysConfigPage(m_frame))
        page->AddDevice(record, position);
}

void CFrameDeviceListScreens::Sys_ExpandDeviceTree()
{
    if (auto page = SysConfigPage(m_frame))
        page->ExpandDeviceTree();
}

void CFrameDeviceListScreens::Home_ResetDeviceList()
{
    if (auto page = HomePage(m_frame))
        page->ResetDeviceList();
}

void CFrameDeviceListScreens::Home_ClearDeviceList()
{
    if (auto page = HomePage(m_frame))
        page->ClearDeviceList();
}

// Without a home page, every record fails the match.
bool CFrameDeviceListScreens::Home_IsMatchFilter(const DEVICE_SEARCH_INFO* record)
{
    auto page = HomePage(m_frame);
    return page && page->IsMatchFilter(record);
}

// The record and the highlight flag pass through unchanged.
void CFrameDeviceListScreens::Home_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight)
{
    if (auto page = HomePage(m_frame))
        page->InsertDevice(record, highlight);
}

void CFrameDeviceListScreens::Home_HighlightDevice(const std::string& mac, const std::string& ip)
{
    if (auto page = HomePage(m_frame))
        page->HighlightDevice(mac, ip);
}

void CFrameDeviceListScreens::Home_SetDeviceInitialized(DEVICE_SEARCH_INFO* record, bool highlight)
{
    if (auto page = HomePage(m_frame))
        page->SetDeviceInitialized(record, highlight);
}

// The toolbar is reached through the frame; if either is missing, the count is dropped.
void CFrameDeviceListScreens::ToolBar_SetDeviceCount(int count)
{
    if (std::shared_ptr<CMainFrameEventImp> frame = m_frame.lock()) {
        if (std::shared_ptr<CToolBarEventImp> bar = frame->GetToolBarEventImp())
            bar->SetDeviceCount(count);
    }
}

void CFrameDeviceListScreens::ToolBar_ShowSearching(bool searching)
{
    if (std::shared_ptr<CMainFrameEventImp> frame = m_frame.lock()) {
        if (std::shared_ptr<CToolBarEventImp> bar = frame->GetToolBarEventImp())
            bar->ShowSearching(searching);
    }
}

void CFrameDeviceListScreens::Upgrade_ResetDeviceList()
{
    if (auto page = UpgradePage(m_frame))
        page->ResetDeviceList();
}

void CFrameDeviceListScreens::Upgrade_ClearDeviceList()
{
    if (auto page = UpgradePage(m_frame))
        page->ClearDeviceList();
}

void CFrameDeviceListScreens::Upgrade_AddDeviceInfo(const DEVICE_INFO* device)
{
    if (auto page = UpgradePage(m_frame))
        page->AddDeviceInfo(device);
}

void CFrameDeviceListScreens::Upgrade_SetRowColorByIp(const std::string& ip)
{
    if (auto page = UpgradePage(m_frame))
        page->SetRowColorByIp(ip);
}

// False without the upgrade page.
bool CFrameDeviceListScreens::Upgrade_IsMatchFilter(const DEVICE_SEARCH_INFO* record)
{
    auto page = UpgradePage(m_frame);
    return page && page->IsMatchFilter(record);
}

// The check state reaches the upgrade page unchanged, unlike in the cloud forwards.
void CFrameDeviceListScreens::Upgrade_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int checkState)
{
    if (auto page = UpgradePage(m_frame))
        page->InsertDevice(record, highlight, checkState);
}

void CFrameDeviceListScreens::Upgrade_FilterDeviceList()
{
    if (auto page = UpgradePage(m_frame))
        page->FilterDeviceList();
}

void CFrameDeviceListScreens::Cloud_ResetDeviceList()
{
    if (auto page = CloudPage(m_frame))
        page->ResetDeviceList();
}

void CFrameDeviceListScreens::Cloud_SetStopCheck(int stop)
{
    if (auto page = CloudPage(m_frame))
        page->SetStopCheck(stop);
}

// Reports 0 when the cloud page is gone.
int CFrameDeviceListScreens::Cloud_GetStopCheck()
{
    auto page = CloudPage(m_frame);
    return page ? page->GetStopCheck() : 0;
}

void CFrameDeviceListScreens::Cloud_ShowEmptyTip(bool empty)
{
    if (auto page = CloudPage(m_frame))
        page->ShowEmptyTip(empty);
}

void CFrameDeviceListScreens::Cloud_AddDeviceInfo(const DEVICE_INFO* device)
{
    if (auto page = CloudPage(m_frame))
        page->AddDeviceInfo(device);
}

void CFrameDeviceListScreens::Cloud_SetRowColorByIp(const std::string& ip)
{
    if (auto page = CloudPage(m_frame))
        page->SetRowColorByIp(ip);
}

// A static check needs no page, so it answers even without a frame.
bool CFrameDeviceListScreens::Cloud_IsIPv4(const DEVICE_SEARCH_INFO* record)
{
    return CCloudUpgradeEventImp::IsIPv4(record);
}

// The int argument is ignored; only the record and the highlight flag reach the page.
void CFrameDeviceListScreens::Cloud_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int)
{
    if (auto page = CloudPage(m_frame))
        page->InsertDevice(record, highlight);
}

// As in Cloud_InsertDevice, the int argument is dropped.
void CFrameDeviceListScreens::Cloud_InsertCheckingDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int)
{
    if (auto page = CloudPage(m_frame))
        page->InsertCheckingDevice(record, highlight);
}

// The device pointer is passed as given, without a copy made here.
void CFrameDeviceListScreens::Cloud_CheckNewDevice(DEVICE_INFO* device)
{
    if (auto page = CloudPage(m_frame))
        page->CheckNewDevice(device);
}

void CFrameDeviceListScreens::Pwd_ResetDeviceList()
{
    if (auto page = PwdResetPage(m_frame))
        page->ResetDeviceList();
}

void CFrameDeviceListScreens::Pwd_ClearDeviceList()
{
    if (auto page = PwdResetPage(m_frame))
        page->ClearDeviceList();
}

bool CFrameDeviceListScreens::Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO* record)
{
    auto page = PwdResetPage(m_frame);
    return page && page->IsMatchFilter(record);
}

// Returns 0 without the page, otherwise whatever the page returns.
int CFrameDeviceListScreens::Pwd_AddDeviceInfo(const DEVICE_INFO* device)
{
    auto page = PwdResetPage(m_frame);
    return page ? page->AddDeviceInfo(device) : 0;
}

void CFrameDeviceListScreens::Pwd_InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int ticked)
{
    // Any nonzero value ticks the row.
    if (auto page = PwdResetPage(m_frame))
        page->InsertDevice(record, highlight, ticked != 0);
}

void CFrameDeviceListScreens::Pwd_SetRowColorByMacIp(const std::string& mac, const std::string& ip)
{
    if (auto page = PwdResetPage(m_frame))
        page->SetRowColorByMacIp(mac, ip);
}

void CFrameDeviceListScreens::Frame_PostMessage(const std::wstring& text, const std::wstring& caption)
{
    if (std::shared_ptr<CMainFrameEventImp> frame = m_frame.lock())
        frame->PostMessageBox(text, caption);
}

void CFrameDeviceListScreens::Frame_OnModuleStopped(int module)
{
    // The module number is passed on as given; dropped when the frame is gone.
    if (std::shared_ptr<CMainFrameEventImp> frame = m_frame.lock())
        frame->OnModuleStopped(module);
}

bool CFrameDeviceListScreens::LoginDlg_GetUserPwd(std::string& user, std::string& password)
{
    // False without the frame or the login dialog; this code then leaves user and password as they
    // were passed in.
    std::shared_ptr<CMainFrameEventImp> frame = m_frame.lock();
    std::shared_ptr<CLoginDevEventImp> dialog = frame ? frame->GetLoginDevEventImp() : nullptr;
    return dialog && dialog->GetLoginUserPwd(user, password);
}

void CFrameDeviceListScreens::Tpl_ClearDeviceTree()
{
    if (auto page = TemplatePage(m_frame))
        page->ClearDeviceTree();
}

bool CFrameDeviceListScreens::Tpl_IsTemplateKindDevice(const DEVICE_SEARCH_INFO* record)
{
    auto page = TemplatePage(m_frame);
    // The page's int answer becomes true for any nonzero value.
    return page && page->IsTemplateKindDevice(record) != 0;
}

void CFrameDeviceListScreens::Tpl_AddDevice(const DEVICE_SEARCH_INFO* record, bool listed, int position)
{
    // Unlike the other AddDevice forwards, the listed flag reaches the template page.
    if (auto page = TemplatePage(m_frame))
        page->AddDevice(record, listed, position);
}

void CFrameDeviceListScreens::TplLoad_ClearDeviceTree()
{
    if (auto screen = TemplateExportScreen(m_frame))
        screen->ClearDeviceTree();
}

bool CFrameDeviceListScreens::TplLoad_IsTemplateDeviceType(const DEVICE_SEARCH_INFO* record)
{
    // Goes through TemplateExportScreen, so the answer is false when the manager tab or its export
    // screen is missing.
    auto screen = TemplateExportScreen(m_frame);
    return screen && screen->IsTemplateDeviceType(record);
}

bool CFrameDeviceListScreens::TplLoad_IsDeviceOfTemplateKind(const std::string& type, int ipVersion,
                                                             const std::string& ip)
{
    auto screen = TemplateExportScreen(m_frame);
    return screen && screen->IsDeviceOfTemplateKind(type, ipVersion, ip);
}

void CFrameDeviceListScreens::TplLoad_InsertDevice(const DEVICE_INFO_PTR& device)
{
    // Does nothing without the export screen.
    if (auto screen = TemplateExportScreen(m_frame))
        screen->InsertDevice(device);
}

void CFrameDeviceListScreens::TplLoad_ExpandDeviceTree()
{
    if (auto screen = TemplateExportScreen(m_frame))
        screen->ExpandDeviceTree();
}

#include "SysConfigEventImp.h"

#include <cstring>

#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "SysConfigHost.h"
#include "SysDeviceFilter.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "search/DeviceListUILogic.h"
#include "timer/SFTimer.h"

namespace {

constexpr unsigned long kChild = 0x40000000UL;
constexpr int kPageColour = 0xF5EFED;
constexpr int kClockMs = 500;
constexpr int kTreeWidth = 200;

// A fixed text field of a search answer, which need not be terminated.
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

} // namespace

std::shared_ptr<CSysConfigEventImp> CSysConfigEventImp::Create(std::weak_ptr<ISysConfigHost> host)
{
    auto page = std::make_shared<CSysConfigEventImp>();
    page->m_host = std::move(host);
    page->CreateView();
    return page;
}

CSysConfigEventImp::~CSysConfigEventImp()
{
    delete m_pClockTimer;
    m_pClockTimer = nullptr;
}

void CSysConfigEventImp::CreateView()
{
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kPageColour);
    m_pView->SetFrameClr(kPageColour, 1);
    RECT rect = {68, 0, 1000, 62};
    m_pView->Create(nullptr, L"SysConfig", kChild, rect, PageParentWnd(m_host), ID_VIEW);
}

void* CSysConfigEventImp::GetUIWnd() const
{
    return ISFViewEvent::GetUIWnd();
}

int CSysConfigEventImp::OnCreate()
{
    m_pSysTree = CSysTreeEventImp::Create(weak_from_this());
    m_pSysTab = CSysTabEventImp::Create(weak_from_this());
    m_pConfigUILogic = CConfigUILogic::Create(shared_from_this());
    return 1;
}

void CSysConfigEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pSysTree)
        return;
    RECT tree = {12, 10, 12 + kTreeWidth, cy - 10};
    if (CSFView* view = m_pSysTree->GetView())
        view->MoveWindow(&tree);
    RECT tab = {tree.right + 10, 10, cx - 10, cy - 10};
    if (CSFView* view = m_pSysTab ? m_pSysTab->GetView() : nullptr)
        view->MoveWindow(&tab);
}

void CSysConfigEventImp::EnableClockTimer(bool enable)
{
    m_bClockTimer = enable;
    if (!enable) {
        if (m_pClockTimer)
            m_pClockTimer->KillTimer();
        return;
    }
    if (!m_pClockTimer)
        m_pClockTimer = new CSFTimer();
    m_pClockTimer->KillTimer();
    m_pClockTimer->SetTimer(
        kClockMs, [](int, void* user) { static_cast<CSysConfigEventImp*>(user)->OnClockTimer(); }, this);
}

void CSysConfigEventImp::OnClockTimer()
{
    if (m_pSysTab)
        m_pSysTab->ShowPCTime(SF_SOFT_BASE::CSFTime::GetCurrentTime());
}

void CSysConfigEventImp::ClearDeviceTree()
{
    if (!m_pSysTree)
        return;
    // The stored filter stays: it keeps filtering the refills of the next search.
    m_pSysTree->ClearFilterText();
    m_pSysTree->DeleteAllItems();
    ShowCheckedCount(m_pSysTree->GetCheckedCount());
}

void CSysConfigEventImp::DeleteAllTreeItems()
{
    if (m_pSysTree)
        m_pSysTree->DeleteAllItems();
}

bool CSysConfigEventImp::IsDeviceInFilter(std::string deviceType, int ipVersion, std::string ip)
{
    return SysConfig::IsDeviceInFilter(m_strFilter, std::move(deviceType), ipVersion, ip);
}

void CSysConfigEventImp::AddDevice(const DEVICE_SEARCH_INFO* record, int deviceIndex)
{
    if (!record || !m_pSysTree || record->iIPVersion != 4 || deviceIndex < 0)
        return;
    m_pSysTree->AddDeviceItem(SysConfig::TreeGroupOf(FieldText(record->szDeviceType)), FieldText(record->szIP),
                              static_cast<unsigned long>(deviceIndex));
    ShowCheckedCount(m_pSysTree->GetCheckedCount());
}

void CSysConfigEventImp::ExpandDeviceTree()
{
    if (m_pSysTree && m_pSysTree->GetTreeCtrl())
        m_pSysTree->GetTreeCtrl()->ExpangAll();
}

void CSysConfigEventImp::Message(const wchar_t* key)
{
    const std::wstring text = GetLangText(key);
    const std::wstring caption = GetLangText(L"Attention");
    ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK);
}

void CSysConfigEventImp::SetFilterText(std::string text)
{
    std::shared_ptr<ISysConfigHost> host = m_host.lock();
    std::shared_ptr<CDeviceListUILogic> list = host ? host->GetDeviceListUILogic() : nullptr;
    if (!list)
        return;
    if (!list->IsSearchIdle(DLP_SYSCONFIG)) {
        Message(L"Searching,please wait...");
        return;
    }
    m_strFilter = std::move(text);
    list->FilterPage(DLP_SYSCONFIG);
}

void CSysConfigEventImp::ShowCheckedCount(int count)
{
    if (m_pSysTab)
        m_pSysTab->ShowCheckedCount(count);
}

bool CSysConfigEventImp::IsConfiguring()
{
    return m_pConfigUILogic && m_pConfigUILogic->IsConfiguring();
}

void CSysConfigEventImp::SetItemResult(void* treeItem, int result)
{
    if (m_pSysTree)
        m_pSysTree->SetItemResult(treeItem, result);
}

bool CSysConfigEventImp::IsRecorderChecked()
{
    return m_pSysTree && m_pSysTree->IsRecorderChecked();
}

void CSysConfigEventImp::EnableRecorderItems(bool enable)
{
    if (m_pSysTree)
        m_pSysTree->EnableRecorderItems(enable);
}

void CSysConfigEventImp::ShowVideoPassword(const std::string& password)
{
    if (m_pSysTab)
        m_pSysTab->ShowVideoPassword(password);
}

void CSysConfigEventImp::ShowDeviceResult(void* item, std::string ip)
{
    std::shared_ptr<ISysConfigHost> host = m_host.lock();
    if (!host || !m_pConfigUILogic)
        return;
    const int code = m_pConfigUILogic->GetJobResult(item);
    if (code == 0)
        return;
    std::vector<int> codes = m_pConfigUILogic->GetJobResultList(item);
    if (!codes.empty())
        host->ShowOperateResults(ip.c_str(), m_nCurrentType, std::move(codes));
    else
        host->ShowOperateResult(ip.c_str(), m_nCurrentType, code);
}

void CSysConfigEventImp::SysConfig(int type, bool flag)
{
    (void)flag; // the reset-file import path comes with the password reset
    int passArg = 1;
    if (!m_pConfigUILogic || !m_pSysTree || !m_pSysTree->GetTreeCtrl())
        return;
    if (IsConfiguring()) {
        Message(L"Setting,please wait...");
        return;
    }
    std::shared_ptr<ISysConfigHost> host = m_host.lock();
    std::shared_ptr<CDeviceListUILogic> list = host ? host->GetDeviceListUILogic() : nullptr;
    if (!list)
        return;
    // Nothing ticked starts nothing and changes nothing: the last results stay readable.
    if (m_pSysTree->GetCheckedCount() == 0) {
        Message(L"Please select one device.");
        m_pSysTree->EnableRecorderItems(true);
        return;
    }
    m_nCurrentType = type;
    const CConfigUILogic::JobList previous = m_pConfigUILogic->GetJobs();
    m_pConfigUILogic->ResetJobs();

    CSFTreeCtrl* tree = m_pSysTree->GetTreeCtrl();
    const std::vector<DEVICE_INFO_PTR>& devices = list->GetDeviceList();
    int ticked = 0;
    for (void* group = tree->GetRootItem(); group; group = tree->GetNextSiblingItem(group)) {
        const bool expanded = tree->IsExpang(group);
        if (expanded)
            tree->SetExpang(group, false);
        for (void* item = tree->GetChildItem(group); item; item = tree->GetNextSiblingItem(item)) {
            for (const auto& job : previous)
                if (job->treeItem == item)
                    tree->SetItemIconBack(item, L"");
            // The item data is an index into the list as it was when the tree was filled.
            const unsigned long index = tree->GetItemData(item);
            if (!tree->GetCheck(item) || index >= devices.size() || !devices[index])
                continue;
            const DEVICE_INFO& d = *devices[index];
            const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
            ++ticked;
            m_pConfigUILogic->AddJob(r.nPort, FieldText(r.szIP).c_str(), FieldText(d.szUserName),
                                     FieldText(d.szPassword), FieldText(r.szMac).c_str(), d.bProxyLogin,
                                     FieldText(r.szDeviceType), item, FieldText(r.szLocalIP),
                                     FieldText(r.szSerialNo));
        }
        if (expanded)
            tree->SetExpang(group, true);
    }
    if (ticked == 0)
        return;
    m_nJobCount = ticked;
    m_pConfigUILogic->SetConfigType(type);
    if (!TakeParameters(type, passArg))
        return;
    m_pConfigUILogic->StartConfig(passArg, type);
}

bool CSysConfigEventImp::TakeParameters(int type, int& passArg)
{
    if (!m_pSysTab)
        return false;
    switch (type) {
    case SYSCONFIG_MANUALSYNC: {
        int t[6] = {};
        m_pSysTab->GetManualSyncTime(t);
        passArg = m_pConfigUILogic->SetManualTime(t[0], t[1], t[2], t[3], t[4], t[5]);
        break;
    }
    case SYSCONFIG_AUTOREBOOT: {
        int r[4] = {};
        m_pSysTab->GetAutoRebootInfo(r);
        m_pConfigUILogic->SetAutoRebootParam(r[0], r[1], r[2], r[3]);
        break;
    }
    case SYSCONFIG_DST: {
        CFG_LOCALES_INFO dst;
        memset(&dst, 0, sizeof dst);
        m_pSysTab->GetDSTInfo(&dst);
        m_pConfigUILogic->SetDSTInfo(dst);
        break;
    }
    case SYSCONFIG_NTP: {
        CFG_NTP_INFO ntp;
        memset(&ntp, 0, sizeof ntp);
        m_pSysTab->GetNTPInfo(&ntp);
        m_pConfigUILogic->SetNTPInfo(&ntp);
        break;
    }
    case SYSCONFIG_MODIFYPASSWORD: {
        char newPwd[33] = {};
        char oldPwd[33] = {};
        m_pSysTab->GetPasswords(newPwd, oldPwd);
        m_pConfigUILogic->SetModifyPassword(oldPwd, newPwd);
        break;
    }
    case SYSCONFIG_VIDEOFILEPWD: {
        std::string path;
        m_pSysTab->GetVideoFilePath(path);
        m_pConfigUILogic->SetVideoFileName(path);
        break;
    }
    default:
        // The other operations' values join here with their pages.
        break;
    }
    return true;
}

/*
 * Runs the system-configuration page. It creates the view and the child tree, tab and password
 * dialogs, and acts as the IConfigUIHost that receives result marks, password descriptions and
 * exported descriptions from CConfigUILogic. SysConfig turns the ticked tree items into
 * CConfigUILogic jobs, takes the operation's values from the tab screen, and starts the batch.
 * Password reset takes one of two routes: a security-code dialog for a single device, or a
 * request/result file wizard. Exporting writes and seals the request file; importing reads the
 * result file and ticks devices by serial number. OnCreate must run before any batch, because it
 * creates the children that every later call checks for.
 */
#include "SysConfigEventImp.h"

#include <cstring>

#include <sys/statvfs.h>

#include "FindPasswordDlg.h"
#include "FindPasswordXmlDlg.h"
#include "PwdResetEventImp.h"
#include "RstInfoXml.h"
#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "SysConfigHost.h"
#include "SysDeviceFilter.h"
#include "backend/SFQtProcess.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"
#include "timer/SFTimer.h"

#include <QString>

namespace {

// Window style bits passed to the view's Create in CreateView.
constexpr unsigned long kChild = 0x40000000UL;
constexpr int kPageColour = 0xF5EFED;
// The clock timer period in milliseconds, so the PC time on the tab refreshes twice a second.
constexpr int kClockMs = 500;
// The device tree's column width; OnSize gives the tab everything right of it.
constexpr int kTreeWidth = 200;

// Qt converts wide text to UTF-8 here, and file paths and tree item texts are compared and stored
// in that form.
std::string Utf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toUtf8().toStdString();
}

// The reset ways a search record announces.
CSysConfigEventImp::ResetWayFlags ResetWaysOf(const DEVICE_SEARCH_INFO& r)
{
    // Flags the record does not announce keep the ResetWayFlags defaults.
    CSysConfigEventImp::ResetWayFlags ways;
    ways.ownVendor = IsOwnVendor(FieldString(r.szVendor), r.byManuFactory != 0);
    ways.phone = IsResetByPhone(r.byPwdResetWay);
    ways.mail = IsResetByMail(r.byPwdResetWay);
    ways.xml = IsResetByXml(r.byPwdResetWay, r.byPwdResetAbility);
    return ways;
}

// The modal result that RunResetDialogs and RunResetWizard treat as the user cancelling.
constexpr int kCancelled = 2;

} // namespace

// The page keeps only a weak reference to its host. Both file paths sit beside the application,
// and ExportResetFile later replaces m_strExportPath with the path the wizard exported to.
std::shared_ptr<CSysConfigEventImp> CSysConfigEventImp::Create(std::weak_ptr<ISysConfigHost> host)
{
    auto page = std::make_shared<CSysConfigEventImp>();
    page->m_host = std::move(host);
    page->m_strExportPath = Utf8(SFGetAppPath() + L"/ExportFile.xml");
    page->m_strPublicKeyPath = Utf8(SFGetAppPath() + L"/public.pem");
    page->CreateView();
    return page;
}

CSysConfigEventImp::~CSysConfigEventImp()
{
    // The page owns the timer as a raw pointer, created on the first EnableClockTimer(true).
    delete m_pClockTimer;
    m_pClockTimer = nullptr;
}

void CSysConfigEventImp::CreateView()
{
    // If no view can be made, the page stays windowless and later calls find their children null.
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
    // The children get weak references back to the page. The config logic receives the page as its
    // IConfigUIHost and stores it as a weak_ptr, so neither side keeps the other alive.
    m_pSysTree = CSysTreeEventImp::Create(weak_from_this());
    m_pSysTab = CSysTabEventImp::Create(weak_from_this());
    m_pConfigUILogic = CConfigUILogic::Create(shared_from_this());
    m_pFindPasswordXmlDlg = CFindPasswordXmlDlg::Create(weak_from_this());
    m_pFindPasswordDlg = CFindPasswordDlg::Create(weak_from_this());
    return 1;
}

// Example: cx 1000 and cy 600 give the tree {12,10,212,590} and the tab {222,10,990,590}.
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

// m_bClockTimer records the wish even when no timer is running.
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
    // Killing first means a repeated enable restarts the timer instead of adding a second one.
    m_pClockTimer->KillTimer();
    // The callback gets the page back through the user pointer, so the timer must not fire after
    // the page is gone.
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
    // The count is read again after the deletion, so the tab shows what the emptied tree reports.
    ShowCheckedCount(m_pSysTree->GetCheckedCount());
}

void CSysConfigEventImp::DeleteAllTreeItems()
{
    if (m_pSysTree)
        m_pSysTree->DeleteAllItems();
}

bool CSysConfigEventImp::IsDeviceInFilter(std::string deviceType, int ipVersion, std::string ip)
{
    // The stored m_strFilter decides, so a filter set by SetFilterText applies to every record of
    // later searches.
    return SysConfig::IsDeviceInFilter(m_strFilter, std::move(deviceType), ipVersion, ip);
}

void CSysConfigEventImp::AddDevice(const DEVICE_SEARCH_INFO* record, int deviceIndex)
{
    // Only IPv4 records with a non-negative index get an item. The index becomes the item data
    // that SysConfig and CheckDevicesBySerial use to find the device in the list.
    if (!record || !m_pSysTree || record->iIPVersion != 4 || deviceIndex < 0)
        return;
    m_pSysTree->AddDeviceItem(SysConfig::TreeGroupOf(FieldString(record->szDeviceType)), FieldString(record->szIP),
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
    ShowAttention(key, GetUIWnd());
}

void CSysConfigEventImp::SetFilterText(std::string text)
{
    std::shared_ptr<ISysConfigHost> host = m_host.lock();
    std::shared_ptr<CDeviceListUILogic> list = host ? host->GetDeviceListUILogic() : nullptr;
    if (!list)
        return;
    // A new filter is refused while the search runs. When idle, FilterPage rebuilds the page's
    // list under the new text.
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
    // Code 0 means the item has no result to show. A non-empty result list is preferred over the
    // single code.
    const int code = m_pConfigUILogic->GetJobResult(item);
    if (code == 0)
        return;
    std::vector<int> codes = m_pConfigUILogic->GetJobResultList(item);
    if (!codes.empty())
        host->ShowOperateResults(ip.c_str(), m_nCurrentType, std::move(codes));
    else
        host->ShowOperateResult(ip.c_str(), m_nCurrentType, code);
}

void CSysConfigEventImp::AddJobFor(void* item, const DEVICE_INFO& d)
{
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    // Both callers have checked m_pConfigUILogic before they get here.
    m_pConfigUILogic->AddJob(r.nPort, FieldString(r.szIP).c_str(), FieldString(d.szUserName), FieldString(d.szPassword),
                             FieldString(r.szMac).c_str(), d.bProxyLogin, FieldString(r.szDeviceType), item,
                             FieldString(r.szLocalIP), FieldString(r.szSerialNo));
}

void CSysConfigEventImp::SysConfig(int type, bool flag)
{
    // The ways are cleared first, so a batch whose first ticked device cannot be read keeps the
    // defaults.
    m_resetWays = ResetWayFlags();
    // Most operations start with 1. A manual time sync replaces it with what SetManualTime
    // returns.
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
    // Called with flag set, the reset runs from an imported result file instead of the tree's
    // ticks.
    if (type == SYSCONFIG_PASSWORDRESET && flag) {
        m_nCurrentType = type;
        // The devices come from the imported file, not from the ticks.
        RunImportWizard();
        return;
    }
    // Nothing ticked starts nothing and changes nothing: the last results stay readable.
    if (m_pSysTree->GetCheckedCount() == 0) {
        Message(L"Please select one device.");
        m_pSysTree->EnableRecorderItems(true);
        return;
    }
    // A refused batch keeps the last one's results: its values are taken before anything is
    // reset. The password reset's dialogs ask the ticked devices, so its jobs come first.
    const bool jobsFirst = type == SYSCONFIG_PASSWORDRESET;
    if (!jobsFirst && !TakeParameters(type, passArg))
        return;
    m_nCurrentType = type;
    // The previous jobs are copied before ResetJobs, so their tree items can lose the old result
    // icons in the walk below.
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
            // Every item of the previous batch loses its icon, ticked now or not.
            for (const auto& job : previous)
                if (job->treeItem == item)
                    tree->SetItemIconBack(item, L"");
            // The item data is an index into the list as it was when the tree was filled.
            const unsigned long index = tree->GetItemData(item);
            // Unticked items, stale indexes and empty list slots add no job.
            if (!tree->GetCheck(item) || index >= devices.size() || !devices[index])
                continue;
            // Only the first ticked device decides the reset ways. With three devices ticked, the
            // second and third are never asked.
            if (ticked++ == 0)
                m_resetWays = ResetWaysOf(devices[index]->stuSearchInfo);
            AddJobFor(item, *devices[index]);
        }
        if (expanded)
            tree->SetExpang(group, true);
    }
    // Ticked items may all fail the check above. The jobs are already reset by then, and nothing
    // starts.
    if (ticked == 0)
        return;
    // RunResetDialogs reads this count to choose between the single-device dialog and the file
    // wizard.
    m_nJobCount = ticked;
    m_pConfigUILogic->SetConfigType(type);
    // A cancelled reset dialog leaves the new jobs listed but never started.
    if (jobsFirst && !TakeParameters(type, passArg))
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
        // The SDK's answer to the manual time becomes the batch's start argument.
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
    case SYSCONFIG_PASSWORDRESET:
        // The reset's outcome is whatever its dialogs decide. A cancel refuses the batch.
        return RunResetDialogs();
    case SYSCONFIG_VIDEOFILEPWD: {
        std::string path;
        m_pSysTab->GetVideoFilePath(path);
        m_pConfigUILogic->SetVideoFileName(path);
        break;
    }
    case SYSCONFIG_CERTREQUEST:
        return TakeCertRequest();
    case SYSCONFIG_CACERT: {
        std::string path;
        m_pSysTab->GetCACertPath(path);
        m_pConfigUILogic->SetCACertPath(path);
        break;
    }
    case SYSCONFIG_CRLCERT: {
        std::string path;
        m_pSysTab->GetCRLPath(path);
        m_pConfigUILogic->SetCRLPath(path);
        break;
    }
    case SYSCONFIG_USERCERT: {
        std::string path;
        m_pSysTab->GetUserCertPath(path);
        m_pConfigUILogic->SetUserCertPath(path);
        break;
    }
    case SYSCONFIG_ENCRYPTCERT: {
        // A folder that cannot be read has been reported by the tab screen.
        CSysTabEventImp::CertMap files;
        if (!m_pSysTab->GetCertFolderFiles(type, files))
            return false;
        m_pConfigUILogic->SetCertFileMap(type, files);
        break;
    }
    case SYSCONFIG_REMOTEENCRYPTCERT: {
        std::vector<std::wstring> files;
        if (!m_pSysTab->GetRemoteCertFiles(type, files)) {
            Message(L"Read file data failed.");
            return false;
        }
        m_pConfigUILogic->SetRemoteCertFiles(files, type);
        break;
    }
    case SYSCONFIG_GB28181:
        return TakeGB28181Rows();
    case SYSCONFIG_SERVERINFO: {
        std::string address;
        int port = 0;
        m_pSysTab->GetServerInfo(&address, &port);
        m_pConfigUILogic->SetServerInfo(address, port);
        break;
    }
    default:
        // The other operations' values join here with their pages.
        break;
    }
    return true;
}

bool CSysConfigEventImp::TakeGB28181Rows()
{
    // An empty path has had its own message; no rows read has this one after it.
    GB28181_TEMPLATE_MAP rows;
    m_pSysTab->ReadGB28181File(&rows);
    if (rows.empty()) {
        Message(L"Read file data failed.");
        return false;
    }
    m_pConfigUILogic->SetGB28181Data(rows);
    return true;
}

bool CSysConfigEventImp::TakeCertRequest()
{
    // An answer of 2 from the OK/Cancel box refuses the request before any value is read.
    if (ShowAttention(
            L"Please confirm whether the checked devices has successfully initialized the GB28181 configuration?",
            GetUIWnd(), MSGBOX_OKCANCEL)
        == 2)
        return false;
    int certType = 0;
    int networkType = 0;
    std::string outPath;
    m_pSysTab->GetCertRequestInfo(&certType, &networkType, &outPath);
    // Only a query that answers "nothing left" refuses; one that fails lets the export go on.
    struct statvfs fs;
    // A query that succeeds with zero available blocks refuses. Example: f_bavail 0 with f_frsize
    // 4096 gives 0 bytes. A failed query falls through.
    if (statvfs(outPath.c_str(), &fs) == 0 && uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) == 0) {
        Message(L"Disk space is full.");
        return false;
    }
    m_pConfigUILogic->SetCertRequestParam(certType, networkType, outPath);
    return true;
}

// ---- password reset ------------------------------------------------------------------

bool CSysConfigEventImp::RunResetDialogs()
{
    // A missing host or dialog refuses. A zero answer from the host's notice also refuses, before
    // any dialog opens.
    std::shared_ptr<ISysConfigHost> host = m_host.lock();
    if (!host || !m_pFindPasswordDlg || !m_pFindPasswordXmlDlg)
        return false;
    if (host->CheckNotice(std::wstring(GetLangText(L"FindPwdNotice")).c_str(), 0) == 0)
        return false;
    const ResetWayFlags ways = m_resetWays;
    // Only a single-device batch gets the security-code dialog; larger batches go straight to the
    // request-file wizard.
    if (m_nJobCount == 1) {
        // When the first device announces no reset way at all, the batch is refused outright.
        if (!ways.phone && !ways.mail && !ways.xml) {
            Message(L"Password reset has been disabled.");
            return false;
        }
        m_pFindPasswordDlg->SetResetWay(ways.ownVendor, ways.phone, ways.mail);
        m_pFindPasswordDlg->EnableControls(false);
        m_pFindPasswordDlg->ShowWaiting(true);
        // The description answers while the dialog is open.
        m_pConfigUILogic->GetPwdDescription();
        m_pFindPasswordDlg->GetDialog()->CenterWindow(nullptr);
        // On acceptance, the password and security code go to the worker with XML mode 0, and the
        // batch may start.
        if (m_pFindPasswordDlg->GetDialog()->DoModalDlg() != kCancelled) {
            char password[33] = {};
            char code[9] = {};
            m_pFindPasswordDlg->GetResetParam(password, code);
            m_pConfigUILogic->SetXmlMode(0);
            m_pConfigUILogic->SetResetPassword(password, code);
            EnableRecorderItems(true);
            return true;
        }
        // A cancelled dialog continues to the file route only when the user switched it to XML
        // mode.
        if (!m_pFindPasswordDlg->IsXmlMode()) {
            EnableRecorderItems(true);
            return false;
        }
    }
    // One request file holds at most 256 descriptions: refused before any is asked.
    if (m_nJobCount > RSTINFO_REQUEST::kMaxDevices) {
        Message(L"At most 256 devices can be reset by one request file.");
        EnableRecorderItems(true);
        return false;
    }
    // The export step opens with the first device's ways and the job count.
    m_pFindPasswordXmlDlg->InitExportStep(ways.ownVendor, ways.phone);
    m_pFindPasswordXmlDlg->SetDeviceCount(m_nJobCount);
    return RunResetWizard();
}

void CSysConfigEventImp::RunImportWizard()
{
    if (!m_pFindPasswordXmlDlg)
        return;
    // The wizard starts at its import step. Only an accepted wizard starts the reset batch, with
    // start argument 1.
    m_pFindPasswordXmlDlg->InitImportStep();
    if (!RunResetWizard())
        return;
    m_pConfigUILogic->SetConfigType(SYSCONFIG_PASSWORDRESET);
    m_pConfigUILogic->StartConfig(1, SYSCONFIG_PASSWORDRESET);
}

bool CSysConfigEventImp::RunResetWizard()
{
    m_pFindPasswordXmlDlg->GetDialog()->CenterWindow(nullptr);
    const int result = m_pFindPasswordXmlDlg->GetDialog()->DoModalDlg();
    // The continue-reset button is updated whatever the wizard returned.
    if (m_pSysTab)
        m_pSysTab->UpdateContinueResetButton();
    if (result == kCancelled) {
        EnableRecorderItems(true);
        return false;
    }
    char password[33] = {};
    std::string created;
    CConfigUILogic::ResetCodes codes;
    // The new password, the file's creation text and the codes by serial go to the worker in XML
    // mode 1.
    m_pFindPasswordXmlDlg->GetResetParam(password, created, codes);
    m_pConfigUILogic->SetXmlMode(1);
    m_pConfigUILogic->SetResetXmlInfo(password, created, codes);
    EnableRecorderItems(true);
    return true;
}

void CSysConfigEventImp::InitPwdDescription(const PWD_DESCRIPTION& description, int success, unsigned long sdkError)
{
    // The worker's description and code answers are shown only while the dialog is visible;
    // otherwise they are dropped.
    if (m_pFindPasswordDlg && m_pFindPasswordDlg->GetDialog()->IsDlgVisible())
        m_pFindPasswordDlg->InitPwdDescription(description.record, description.text, success, sdkError);
}

void CSysConfigEventImp::CheckSecurityCodeRet(int success, unsigned long sdkError)
{
    if (m_pFindPasswordDlg && m_pFindPasswordDlg->GetDialog()->IsDlgVisible())
        m_pFindPasswordDlg->CheckSecurityCodeRet(success != 0, sdkError);
}

void CSysConfigEventImp::CheckSecurityCode(std::string securityCode)
{
    if (m_pConfigUILogic)
        m_pConfigUILogic->CheckSecurityCode(std::move(securityCode));
}

void CSysConfigEventImp::StartGet2CodeInfo()
{
    if (m_pConfigUILogic)
        m_pConfigUILogic->StartGet2CodeInfo();
}

void CSysConfigEventImp::FinishDescriptionExport(std::vector<std::string> descriptions)
{
    if (!m_pFindPasswordXmlDlg)
        return;
    // A request that was not written or sealed leaves the wizard where the user can retry.
    if (!descriptions.empty() && ExportResetFile(descriptions) == 0) {
        // The registry flag is set only after a written and sealed export. ImportResetFile clears
        // it again after a successful read.
        CConfigRegistry& settings = CConfigRegistry::Instance();
        settings.PasswordResetXmlFlag = true;
        settings.Save();
        m_pFindPasswordXmlDlg->GotoImportStep();
    } else {
        m_pFindPasswordXmlDlg->BackToExportStep();
    }
    m_pFindPasswordXmlDlg->ShowWaiting(false);
    // The summary compares the job count with the descriptions collected, for example 5 jobs and 3
    // descriptions.
    ShowAttentionText(GetDescriptionSummaryText(m_nJobCount, int(descriptions.size())), GetUIWnd());
}

// Returns 0 on success and -1 otherwise, after showing the failure message. An empty wizard path
// or more than kMaxDevices descriptions fails before anything is written.
int CSysConfigEventImp::ExportResetFile(const std::vector<std::string>& descriptions)
{
    const std::string path = m_pFindPasswordXmlDlg ? Utf8(m_pFindPasswordXmlDlg->GetFilePath()) : std::string();
    if (path.empty() || descriptions.size() > size_t(RSTINFO_REQUEST::kMaxDevices)) {
        Message(L"Export File Failed.");
        return -1;
    }
    RSTINFO_REQUEST request;
    char ip[256] = {};
    char mac[256] = {};
    // The local IP and MAC of this computer go into the request, each in a 256-byte buffer.
    GetLocalIpAndMac(ip, mac, int(sizeof ip), int(sizeof mac));
    request.IP = ip;
    request.MAC = mac;
    request.deviceCount = int(descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i)
        request.deviceTexts[i] = descriptions[i].substr(0, RSTINFO_REQUEST::kMaxTextLength);
    CRstInfoXml xml("");
    if (xml.WriteRequest(request, path) == -1) {
        Message(L"Export File Failed.");
        return -1;
    }
    // The export path is recorded once the plain request is written. Sealing is given this same
    // path as both input and output.
    m_strExportPath = path;
    // The writer keeps the plain request when sealing fails.
    if (EncryptXmlEnvelope(path.c_str(), m_strExportPath.c_str(), m_strPublicKeyPath.c_str(), "39796011",
                           int(descriptions.size()))
        != 0) {
        Message(L"Export File Failed.");
        return -1;
    }
    return 0;
}

void CSysConfigEventImp::GetLocalIpAndMac(char* ip, char* mac, int ipLength, int macLength)
{
    CPwdResetEventImp::GetLocalIpMac(ip, mac, ipLength, macLength);
}

bool CSysConfigEventImp::ImportResetFile(std::map<std::string, std::vector<std::string>>& codes,
                                         std::string& creationTime)
{
    // The wizard's chosen file is read. Without the dialog, the path is empty.
    CRstInfoXml xml(m_pFindPasswordXmlDlg ? Utf8(m_pFindPasswordXmlDlg->GetFilePath()) : std::string());
    if (!xml.CheckFormat()) {
        Message(L"XML file's format is error.");
        return false;
    }
    // A result file that passes the format check but cannot be read gets its own message.
    if (!xml.ReadResult(codes, creationTime)) {
        Message(L"Import File Failed.");
        return false;
    }
    // The registry flag is cleared only after a successful read.
    CConfigRegistry& settings = CConfigRegistry::Instance();
    settings.PasswordResetXmlFlag = false;
    settings.Save();
    return true;
}

// All ticks and jobs are cleared first. Then each serial in the result file ticks and adds at most
// one matching device, and each group with a match is expanded. Returns whether any device
// matched.
bool CSysConfigEventImp::CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes)
{
    std::shared_ptr<ISysConfigHost> host = m_host.lock();
    std::shared_ptr<CDeviceListUILogic> list = host ? host->GetDeviceListUILogic() : nullptr;
    CSFTreeCtrl* tree = m_pSysTree ? m_pSysTree->GetTreeCtrl() : nullptr;
    if (!list || !tree || !m_pConfigUILogic)
        return false;
    for (void* group = tree->GetRootItem(); group; group = tree->GetNextSiblingItem(group)) {
        tree->SetCheck(group, 0);
        for (void* item = tree->GetChildItem(group); item; item = tree->GetNextSiblingItem(item))
            tree->SetCheck(item, 0);
    }
    m_pConfigUILogic->ResetJobs();
    m_resetWays = ResetWayFlags();
    const std::vector<DEVICE_INFO_PTR>& devices = list->GetDeviceList();
    // Item texts are read as up to 255 wide characters and compared in UTF-8.
    auto text = [tree](void* item) {
        wchar_t buffer[256] = {};
        tree->GetTreeItemText(item, buffer, 255);
        return Utf8(buffer);
    };
    int count = 0;
    for (const auto& entry : codes) {
        bool found = false;
        for (void* group = tree->GetRootItem(); group && !found; group = tree->GetNextSiblingItem(group)) {
            const std::string family = text(group);
            // Recorders are never reset from here.
            if (family == "DVR" || family == "NVR")
                continue;
            for (void* item = tree->GetChildItem(group); item && !found; item = tree->GetNextSiblingItem(item)) {
                // Each item visited during the search loses its result icon.
                tree->SetItemIconBack(item, L"");
                const unsigned long index = tree->GetItemData(item);
                if (index >= devices.size() || !devices[index])
                    continue;
                const DEVICE_INFO& d = *devices[index];
                // The item's text must equal the IP of the device its index points to. The serial
                // must also equal the file's entry, so an index into a list that has since changed
                // does not match.
                if (text(item) != FieldString(d.stuSearchInfo.szIP)
                    || FieldString(d.stuSearchInfo.szSerialNo) != entry.first)
                    continue;
                tree->SetCheck(item, 1);
                // As in SysConfig, the first matched device decides the reset ways.
                if (count == 0)
                    m_resetWays = ResetWaysOf(d.stuSearchInfo);
                AddJobFor(item, d);
                ++count;
                tree->ExpandTreeItem(group, 2);
                found = true;
            }
        }
    }
    // The wizard, the tab and RunResetDialogs all see the same matched count.
    if (m_pFindPasswordXmlDlg)
        m_pFindPasswordXmlDlg->SetDeviceCount(count);
    ShowCheckedCount(count);
    m_nJobCount = count;
    if (count > 0)
        return true;
    // With no serial matched, the page refuses with a message, and the ticks and jobs stay
    // cleared.
    Message(L"Can't find devices of the same serial number.");
    return false;
}

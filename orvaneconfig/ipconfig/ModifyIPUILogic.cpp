/*
 * Runs a batch of IP changes across two loops: CModifyIPUILogic on the GUI loop keeps the jobs and
 * the table's result marks, and CModifyIPLogic makes the blocking device calls as tasks on the
 * device loop, posting each outcome back through PostBack. SetModifyParam must come before
 * AddDevice, because each job's new address is fixed when the job is added. StartModifyIP queues
 * up to kJobsAhead jobs, and each Task_StartConfig_Ret that comes back queues one more. Results
 * find their job by current address plus MAC, so a duplicated pair always resolves to the first
 * such job. Stop sets a flag that ends the refilling and reports back through Task_Stop_Ret.
 */
#include "ModifyIPUILogic.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFStyle.h"
#include "common/AddrHelper.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

using LumivoBase::ML_MAIN;
using LumivoBase::ML_SDK;

namespace {

// Column of the home page's table that shows the login error picture and the result button.
constexpr int kIpColumn = 5;
constexpr int kResultButton = 2138;
constexpr int kDefaultPort = 37777;
// A read fills the whole 32768-byte buffer; packing reuses only its first kWriteBufferSize bytes.
constexpr int kReadBufferSize = 32768;
constexpr int kWriteBufferSize = 10240;
// Waits passed to the library: kConfigWaitMs for each configuration read or write, and
// kMulticastWaitMs for the multicast change.
constexpr int kConfigWaitMs = 3000;
constexpr int kMulticastWaitMs = 10000;

// MAC texts match ignoring letter case, so "AA:bb" equals "aa:BB"; texts of different lengths
// never match.
bool SameMac(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

void CopyText(char* field, size_t size, const std::string& text)
{
    CopyFieldText(field, size, text.c_str(), text.size());
}

} // namespace

// ---- batch, GUI loop -----------------------------------------------------------------

std::shared_ptr<CModifyIPUILogic> CModifyIPUILogic::Create(std::weak_ptr<IModifyIPPage> page)
{
    // The worker gets only a weak pointer back, so the logic must already be owned by a shared_ptr
    // when the worker is made, which is why construction goes through Create.
    auto logic = std::make_shared<CModifyIPUILogic>(std::move(page));
    logic->m_worker = std::make_shared<CModifyIPLogic>(logic);
    return logic;
}

void CModifyIPUILogic::SetModifyParam(std::string address, std::string mask, std::string gateway, int sameAddress,
                                      int dhcp)
{
    // In static mode the worker gets its own copy of mask and gateway now, because it reads that
    // copy when a job runs. In DHCP mode the start address fields keep their old values, and
    // AddDevice does not read them.
    if (dhcp == 0) {
        m_strStartIp = std::move(address);
        m_strMask = std::move(mask);
        m_strGateway = std::move(gateway);
        m_bSameIp = sameAddress;
        m_nDHCP = 0;
        m_worker->SetNetParam(m_strMask, m_strGateway);
    } else {
        m_nDHCP = 1;
        m_worker->SetDHCP();
    }
}

void CModifyIPUILogic::ClearDevices()
{
    // Clear before adding a new batch: a static job's address offset is its position in m_jobs.
    m_jobs.clear();
}

void CModifyIPUILogic::AddDevice(const DEVICE_INFO_PTR& device, int row)
{
    if (!device)
        return;
    DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    // TerminateSearchTexts and the two credential copies below write into the listed device's own
    // record, not into a copy.
    TerminateSearchTexts(rec);
    auto job = std::make_shared<MODIFYIP_INFO>();
    job->nPort = rec.nPort;
    job->strIp = rec.szIP;
    job->strUser.assign(device->szUserName, strnlen(device->szUserName, sizeof device->szUserName));
    job->strPwd.assign(device->szPassword, strnlen(device->szPassword, sizeof device->szPassword));
    job->strMac = rec.szMac;
    job->bIPConflict = device->bIPConflict ? 1 : 0;
    job->nSearchSource = device->nSearchSource;
    // An uninitialized device still becomes a job. When its turn comes it is reported as failed
    // with MODIFYIP_ERR_UNINITIALIZED and is never sent.
    job->bInitialized = IsDevUninit(rec.byInitStatus) ? 0 : 1;
    job->bProxyLogin = device->bProxyLogin;
    job->nRow = row;
    // The multicast request carries the credentials in the record's short fields.
    CopyFieldText(rec.szUserName, sizeof rec.szUserName, device->szUserName, 15);
    CopyFieldText(rec.szPassWord, sizeof rec.szPassWord, device->szPassword, 15);
    job->stuDevice = rec;
    // With "same address" every job gets the start address; otherwise OffsetIP gets the job's
    // position in the batch, 0 for the first job added. The result also replaces szIP in the job's
    // record copy, which is the record the multicast route sends.
    if (!m_nDHCP) {
        char next[kIPFieldSize] = {0};
        if (m_bSameIp)
            CopyFieldText(next, sizeof next, m_strStartIp.c_str(), m_strStartIp.size());
        else
            OffsetIP(m_strStartIp.c_str(), int(m_jobs.size()), next, 0);
        job->strNewIp = next;
        CopyText(job->stuDevice.szIP, sizeof job->stuDevice.szIP, job->strNewIp);
    }
    m_jobs.push_back(job);
}

void CModifyIPUILogic::StartModifyIP()
{
    // bDone is reset on every job so a batch can be started again, because Task_Modify_Ret clears
    // m_bBusy only once all jobs are done.
    m_bBusy = 1;
    m_bStop = 0;
    m_nIndex = -1;
    for (const MODIFYIP_INFO_PTR& job : m_jobs)
        job->bDone = 0;
    int started = 0;
    // Walks the list until kJobsAhead jobs are sent; uninitialized jobs are reported at once and
    // don't count. m_nIndex ends on the last job looked at. With jobs 1 and 3 uninitialized out of
    // ten, jobs 0, 2, 4, 5 and 6 are sent and m_nIndex is 6.
    for (size_t i = 0; i < m_jobs.size() && started < kJobsAhead; ++i) {
        m_nIndex = int(i);
        MODIFYIP_INFO_PTR job = m_jobs[i];
        if (!job->bInitialized) {
            Task_Modify_Ret(job->strIp, job->strMac, 0, MODIFYIP_ERR_UNINITIALIZED);
            continue;
        }
        StartJob(job);
        ++started;
    }
    // When nothing was sent (an empty batch, or only uninitialized jobs), no worker result will
    // arrive to end the busy state, so it ends here.
    if (started == 0) {
        m_bBusy = 0;
        EnableSort(true);
    }
}

void CModifyIPUILogic::StartJob(const MODIFYIP_INFO_PTR& job)
{
    // Network-card jobs stop the running device searches first and hand the job itself to the
    // worker, which sends the job's record copy. Login jobs pass only texts and numbers.
    if (job->nSearchSource != 0) {
        if (std::shared_ptr<IModifyIPPage> page = m_page.lock())
            page->StopDeviceSearch();
        SF_POST_TASK(ML_SDK, &CModifyIPLogic::Task_StartModifyIPEx, "CModifyIPUILogic::StartJob", m_worker, job,
                     job->strIp, job->strMac, m_nDHCP != 0);
    } else {
        SF_POST_TASK(ML_SDK, &CModifyIPLogic::Task_StartModifyIP, "CModifyIPUILogic::StartJob", m_worker, job->strIp,
                     job->strNewIp, job->strUser, job->strPwd, job->nPort, job->strMac, job->bProxyLogin, m_nDHCP);
    }
}

void CModifyIPUILogic::ConfigNext()
{
    // An m_nIndex below kJobsAhead-1 means StartModifyIP's scan reached the end of the list before
    // filling its slots, so nothing is left to start. For example, three jobs leave m_nIndex at 2,
    // and every return stops here.
    if (m_nIndex + 1 < kJobsAhead)
        return;
    // Each finished job starts at most one new job, reporting and skipping uninitialized ones
    // along the way. After Stop, or past the last job, nothing more starts.
    for (;;) {
        int next = m_nIndex + 1;
        if (m_bStop || next >= int(m_jobs.size()))
            return;
        m_nIndex = next;
        MODIFYIP_INFO_PTR job = m_jobs[size_t(next)];
        // In DHCP mode the record keeps the device's current address, which the device
        // is found by.
        if (!m_nDHCP)
            CopyFieldText(job->stuDevice.szIP, sizeof job->stuDevice.szIP, job->strNewIp.c_str(),
                          std::min<size_t>(job->strNewIp.size(), 63));
        if (!job->bInitialized) {
            Task_Modify_Ret(job->strIp, job->strMac, 0, MODIFYIP_ERR_UNINITIALIZED);
            continue;
        }
        StartJob(job);
        return;
    }
}

// Returns the first job whose current address matches exactly and whose MAC matches ignoring case;
// results for unknown pairs are dropped by the callers.
MODIFYIP_INFO_PTR CModifyIPUILogic::FindJob(const std::string& address, const std::string& mac) const
{
    for (const MODIFYIP_INFO_PTR& job : m_jobs)
        if (job->strIp == address && SameMac(job->strMac, mac))
            return job;
    return nullptr;
}

void CModifyIPUILogic::EnableSort(bool enable)
{
    if (std::shared_ptr<IModifyIPPage> page = m_page.lock())
        page->EnableHeaderSort(enable);
}

// The handle is kept on the job; a handle below 1 marks the job's address cell with the error
// picture.
void CModifyIPUILogic::Task_Login_Ret(std::string address, std::string mac, long handle)
{
    MODIFYIP_INFO_PTR job = FindJob(address, mac);
    if (!job)
        return;
    job->lLoginHandle = handle;
    std::shared_ptr<IModifyIPPage> page = m_page.lock();
    CSFListCtrl* list = page ? page->GetListCtrl() : nullptr;
    if (handle < 1 && list)
        list->SetItemPicture(job->nRow, kIpColumn, L"/error.png");
}

void CModifyIPUILogic::Task_Modify_Ret(std::string address, std::string mac, int result, unsigned long error)
{
    MODIFYIP_INFO_PTR job = FindJob(address, mac);
    if (!job)
        return;
    // Any result below 1 counts as failure. The row's item data gets 0 on success and the passed
    // error code on failure, for example MODIFYIP_ERR_NO_INTERFACE (101) when no interface carries
    // the job's address.
    job->bSucceed = result < 1 ? 0 : 1;
    job->bDone = 1;
    std::shared_ptr<IModifyIPPage> page = m_page.lock();
    if (CSFListCtrl* list = page ? page->GetListCtrl() : nullptr) {
        // Each of the four button states takes its image from the success set or the error set.
        ImageButtonStyle images;
        const wchar_t* const ok[4] = {L"ok_hover.png", L"ok.png", L"ok_press.png", L"ok.png"};
        const wchar_t* const bad[4] = {L"erro_hover.png", L"error.png", L"erro_press.png", L"error.png"};
        for (int i = 0; i < 4; ++i)
            images[i] = job->bSucceed ? ok[i] : bad[i];
        list->AddOneOperateBtn(job->nRow, kIpColumn, kResultButton, GetLangText(L"Result"), images, 16, 16, 100);
        list->SetItemData(job->nRow, job->bSucceed ? 0 : error, 0);
    }
    // The batch ends only when every job, skipped uninitialized ones included, is marked done.
    for (const MODIFYIP_INFO_PTR& j : m_jobs)
        if (!j->bDone)
            return;
    m_bBusy = 0;
    EnableSort(true);
}

void CModifyIPUILogic::Task_StartConfig_Ret(std::string, std::string)
{
    // Which job ended doesn't matter here; each return only lets ConfigNext start the next job.
    ConfigNext();
}

void CModifyIPUILogic::Stop()
{
    // m_bStop halts ConfigNext at once on the GUI loop, while Task_Stop is queued on the device
    // loop behind the jobs already sent there.
    m_bStop = 1;
    SF_POST_TASK(ML_SDK, &CModifyIPLogic::Task_Stop, "CModifyIPUILogic::Stop", m_worker);
}

void CModifyIPUILogic::Task_Stop_Ret()
{
    // Moving the index to the last job keeps any later ConfigNext from starting another job.
    m_nIndex = int(m_jobs.size()) - 1;
    m_bBusy = 0;
    EnableSort(true);
    if (std::shared_ptr<IModifyIPPage> page = m_page.lock())
        page->OnModifyIPStopped();
}

// ---- device work, device loop ---------------------------------------------------------

template <class Method, class... Args>
void CModifyIPLogic::PostBack(Method method, const char* caller, Args... args)
{
    // If the batch logic no longer exists, the result is dropped.
    if (std::shared_ptr<CModifyIPUILogic> owner = m_owner.lock())
        ::LumivoBase::PostTaskToLoop(ML_MAIN, ::LumivoBase::CreateTask(method, owner, args...), __FILE__, __LINE__,
                                     "CModifyIPUILogic result", caller);
}

void CModifyIPLogic::SetNetParam(std::string mask, std::string gateway)
{
    // Both routes read this mask and gateway when a static job runs on the device loop.
    m_strMask = std::move(mask);
    m_strGateway = std::move(gateway);
    m_nDHCP = 0;
}

void CModifyIPLogic::SetDHCP()
{
    m_nDHCP = 1;
}

int CModifyIPLogic::ChangeNetwork(long handle, const std::string& address, const std::string& newAddress, int dhcp,
                                  unsigned long& error)
{
    std::vector<char> text;
    auto record = std::make_unique<CFG_NETWORK_INFO>();
    // A failed allocation of the read buffer becomes MODIFYIP_ERR_NO_MEMORY instead of an
    // exception escaping onto the loop.
    try {
        text.assign(kReadBufferSize, 0);
    } catch (const std::bad_alloc&) {
        error = MODIFYIP_ERR_NO_MEMORY;
        return 0;
    }
    int sdkError = 0;
    if (!QXNet_GetConfigByName(handle, "Network", 0, text.data(), kReadBufferSize, &sdkError, kConfigWaitMs)) {
        error = QXNet_GetLastError();
        return 0;
    }
    // Forces a terminator at the buffer's end so parsing stays inside the buffer even when the
    // reply fills all 32768 bytes.
    text.back() = 0;
    *record = CFG_NETWORK_INFO{};
    int parseError = 0;
    if (!QXCfg_ParseConfig("Network", text.data(), record.get(), sizeof(CFG_NETWORK_INFO), &parseError)) {
        error = MODIFYIP_ERR_NETWORK_TEXT;
        return 0;
    }
    // The interface count is clamped to 0..QXCFG_MAX_INTERFACES, so a bad count can't index past
    // stuInterfaces.
    int count = std::max(0, std::min(record->nInterfaceNum, QXCFG_MAX_INTERFACES));
    CFG_NETWORK_INTERFACE* entry = nullptr;
    for (int i = 0; i < count && !entry; ++i) {
        CFG_NETWORK_INTERFACE& e = record->stuInterfaces[i];
        // Only the interface whose IP text is terminated within its field and equals the current
        // address is changed; the other interfaces are written back as they were read.
        if (strnlen(e.szIP, sizeof e.szIP) < sizeof e.szIP && address == e.szIP)
            entry = &e;
    }
    if (!entry) {
        error = MODIFYIP_ERR_NO_INTERFACE;
        return 0;
    }
    // In DHCP mode the interface keeps its address, gateway and mask, and only the flag is set.
    if (!dhcp) {
        CopyText(entry->szIP, sizeof entry->szIP, newAddress);
        CopyText(entry->szDefGateway, sizeof entry->szDefGateway, m_strGateway);
        CopyText(entry->szSubnetMask, sizeof entry->szSubnetMask, m_strMask);
    }
    entry->bDhcpEnable = dhcp;
    // The packed text goes into the read buffer, zeroed over the write size first.
    std::fill(text.begin(), text.begin() + kWriteBufferSize, 0);
    if (!QXCfg_PackConfig("Network", record.get(), sizeof(CFG_NETWORK_INFO), text.data(), kWriteBufferSize)) {
        error = MODIFYIP_ERR_NETWORK_TEXT;
        return 0;
    }
    int restart = 0;
    BOOL set = QXNet_SetConfigByName(handle, "Network", 0, text.data(), kWriteBufferSize, &sdkError, &restart,
                                     kConfigWaitMs);
    // error is 0 on success and the library's last error otherwise.
    error = set ? 0 : QXNet_GetLastError();
    return set ? 1 : 0;
}

void CModifyIPLogic::Task_StartModifyIP(std::string address, std::string newAddress, std::string user,
                                        std::string password, int port, std::string mac, int proxyLogin, int dhcp)
{
    // A port of 0 from the search means the default service port.
    if (port == 0)
        port = kDefaultPort;
    int loginError = 0;
    long handle = 0;
    // Proxy login uses the P2P login mode and does not use the device's address.
    if (proxyLogin) {
        QXNET_DEVICEINFO_EX info{};
        handle = QXNet_LoginWithMode("127.0.0.1", WORD(port), user.c_str(), password.c_str(), EM_LOGIN_SPEC_CAP_P2P,
                                     nullptr, &info, &loginError);
    } else {
        QXNET_DEVICEINFO info{};
        handle = QXNet_Login(address.c_str(), WORD(port), user.c_str(), password.c_str(), &info, &loginError);
    }
    // A failed login becomes the job's result. On success the handle is posted before the change
    // result, and the session is closed afterwards.
    if (handle == 0) {
        unsigned long error = QXNet_GetLastError();
        PostBack(&CModifyIPUILogic::Task_Modify_Ret, "CModifyIPLogic::Task_StartModifyIP", address, mac, 0, error);
    } else {
        PostBack(&CModifyIPUILogic::Task_Login_Ret, "CModifyIPLogic::Task_StartModifyIP", address, mac, handle);
        unsigned long error = 0;
        int result = ChangeNetwork(handle, address, newAddress, dhcp, error);
        PostBack(&CModifyIPUILogic::Task_Modify_Ret, "CModifyIPLogic::Task_StartModifyIP", address, mac, result,
                 error);
        QXNet_Logout(handle);
    }
    // Posted on every path, so the GUI always gets the chance to start the next job.
    PostBack(&CModifyIPUILogic::Task_StartConfig_Ret, "CModifyIPLogic::Task_StartModifyIP", address, mac);
}

void CModifyIPLogic::Task_StartModifyIPEx(MODIFYIP_INFO_PTR job, std::string address, std::string mac, bool dhcp)
{
    if (!job)
        return;
    DEVICE_SEARCH_INFO& rec = job->stuDevice;
    // In static mode, gateway and mask join the new address already placed in szIP. In DHCP mode
    // only the flag changes.
    if (!dhcp) {
        CopyText(rec.szGateway, sizeof rec.szGateway, m_strGateway);
        CopyText(rec.szSubmask, sizeof rec.szSubmask, m_strMask);
    }
    rec.byDhcp = dhcp ? 1 : 0;
    CopyText(rec.szAnswerKind, sizeof rec.szAnswerKind, "Multicast");
    QXNET_IN_MODIFY_NET in{};
    in.dwSize = sizeof in;
    in.stuDevice = rec;
    QXNET_OUT_MODIFY_NET out{};
    out.dwSize = sizeof out;
    // Blocks for up to kMulticastWaitMs; no login is made on this route.
    BOOL result = QXNet_ModifyNetByMulticast(&in, &out, kMulticastWaitMs);
    unsigned long error = result ? 0 : QXNet_GetLastError();
    PostBack(&CModifyIPUILogic::Task_Modify_Ret, "CModifyIPLogic::Task_StartModifyIPEx", address, mac,
             result ? 1 : 0, error);
    PostBack(&CModifyIPUILogic::Task_StartConfig_Ret, "CModifyIPLogic::Task_StartModifyIPEx", address, mac);
}

void CModifyIPLogic::Task_Stop()
{
    // Only answers back; its place in the device loop's order marks the stop point.
    PostBack(&CModifyIPUILogic::Task_Stop_Ret, "CModifyIPLogic::Task_Stop");
}

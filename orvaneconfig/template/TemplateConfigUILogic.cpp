/*
 * Drives a batch of template jobs from the UI loop. AddJob builds the list, and StartConfig posts
 * up to kMaxQueued jobs to the worker on the SDK loop. Each end report posts the next job until
 * the list runs out or a stop is set. Worker reports are matched to their entry by job id, IP and
 * MAC. Failure reports replace the success flag with a group flag, and end reports update the
 * owner's icon and progress. The owner's dialog closes once every posted job has ended.
 */
#include "TemplateConfigUILogic.h"

#include "SFMessageLoop.h"
#include "TemplateConfigLogic.h"
#include "common/TextHelper.h"

using LumivoBase::ML_SDK;

// Init needs shared_from_this, which works only once a shared_ptr owns the object, so construction
// and Init are two steps.
std::shared_ptr<CTemplateConfigUILogic> CTemplateConfigUILogic::Create(const std::shared_ptr<ITemplateApplyOwner>& owner)
{
    auto logic = std::make_shared<CTemplateConfigUILogic>(owner);
    logic->Init();
    return logic;
}

CTemplateConfigUILogic::CTemplateConfigUILogic(const std::shared_ptr<ITemplateApplyOwner>& owner) : m_wpOwner(owner) {}

int CTemplateConfigUILogic::Init()
{
    // The worker holds this object only through a weak_ptr, so it does not keep the UI logic
    // alive.
    m_pLogic = std::make_shared<CTemplateConfigLogic>(shared_from_this());
    return 1;
}

void CTemplateConfigUILogic::ClearJobs()
{
    m_vecJobs.clear();
}

// A null ip or mac becomes an empty string; flags start as NORESULT alone.
void CTemplateConfigUILogic::AddJob(int port, const char* ip, std::string user, std::string password, const char* mac,
                                    int treeItem, int p2p)
{
    auto job = std::make_shared<TEMPLATE_CONFIG_INFO>();
    job->nPort = port;
    job->strIp = ip ? ip : "";
    job->strUser = std::move(user);
    job->strPassword = std::move(password);
    job->strMac = mac ? mac : "";
    job->bP2P = p2p;
    ResetBitFlags(job->dwResultFlags.data());
    SetBitFlagOn(job->dwResultFlags.data(), TEMPLATE_APPLY_NORESULT);
    job->hTreeItem = treeItem;
    m_vecJobs.push_back(job);
}

void CTemplateConfigUILogic::SetTemplatePath(std::string path)
{
    m_strTemplatePath = path;
    m_pLogic->SetTemplatePath(std::move(path));
}

void CTemplateConfigUILogic::PostJob(int index, const char* caller)
{
    TEMPLATE_CONFIG_INFO& job = *m_vecJobs[size_t(index)];
    // Success is set on posting; any failure report later clears it.
    SetBitFlagOff(job.dwResultFlags.data(), TEMPLATE_APPLY_NORESULT);
    SetBitFlagOn(job.dwResultFlags.data(), TEMPLATE_APPLY_SUCCESS);
    // A fresh id on every post means reports left over from an earlier post of the same entry no
    // longer match in FindJob.
    job.nJobId = ++m_nLastJobId;
    job.bEnded = 0;
    SF_POST_TASK(ML_SDK, &CTemplateConfigLogic::Task_StartConfig, caller, m_pLogic, job.strIp, job.strUser,
                 job.strPassword, job.nPort, job.strMac, job.bP2P, job.nJobId);
}

void CTemplateConfigUILogic::StartConfig()
{
    m_bBusy = 1;
    m_nFinished = 0;
    m_nNextJob = 0;
    m_bStop = 0;
    // Called before any post, so the first job rereads the template and an earlier stop no longer
    // holds.
    m_pLogic->BeginBatch();
    while (m_nNextJob < kMaxQueued && m_nNextJob < int(m_vecJobs.size())) {
        PostJob(m_nNextJob, "CTemplateConfigUILogic::StartConfig");
        ++m_nNextJob;
    }
    // No device at all: no report will ever end the batch.
    if (m_nNextJob == 0)
        ConfigNext();
}

void CTemplateConfigUILogic::ConfigNext()
{
    // Each end report posts at most one job, which keeps the number in flight at what StartConfig
    // queued.
    if (!m_bStop && m_nNextJob < int(m_vecJobs.size())) {
        PostJob(m_nNextJob, "CTemplateConfigUILogic::ConfigNext");
        ++m_nNextJob;
        return;
    }
    // A failure report marks its job finished before the job has ended: only end reports
    // complete the batch.
    for (int k = 0; k < m_nNextJob && k < int(m_vecJobs.size()); ++k)
        if (!m_vecJobs[size_t(k)]->bEnded)
            return;
    m_bBusy = 0;
    if (std::shared_ptr<ITemplateApplyOwner> owner = m_wpOwner.lock()) {
        owner->SetApplyProgress(int(m_vecJobs.size()));
        owner->CloseApplyDialog();
    }
}

int CTemplateConfigUILogic::Stop()
{
    m_bStop = 1;
    // The worker looks at it before each device call; the task below only answers once
    // the queued jobs have ended.
    m_pLogic->RequestStop();
    SF_POST_TASK(ML_SDK, &CTemplateConfigLogic::Task_Stop, "CTemplateConfigUILogic::Stop", m_pLogic);
    return 0;
}

// The first entry with the id decides: a different IP or MAC returns -1 instead of searching on.
int CTemplateConfigUILogic::FindJob(int jobId, const std::string& ip, const std::string& mac) const
{
    if (jobId <= 0)
        return -1;
    for (size_t k = 0; k < m_vecJobs.size(); ++k) {
        const TEMPLATE_CONFIG_INFO& job = *m_vecJobs[k];
        if (job.nJobId == jobId)
            return job.strIp == ip && job.strMac == mac ? int(k) : -1;
    }
    return -1;
}

TemplateResultFlags CTemplateConfigUILogic::GetResult(int treeItem) const
{
    for (const auto& job : m_vecJobs)
        if (job->hTreeItem == treeItem)
            return job->dwResultFlags;
    // An unknown tree item reads as NORESULT only.
    TemplateResultFlags none = {};
    SetBitFlagOn(none.data(), TEMPLATE_APPLY_NORESULT);
    return none;
}

void CTemplateConfigUILogic::MarkFailed(const std::string& ip, const std::string& mac, int result, int jobId,
                                        unsigned flag)
{
    const int index = FindJob(jobId, ip, mac);
    // A nonzero result is a successful channel and changes nothing.
    if (index < 0 || result != 0)
        return;
    TEMPLATE_CONFIG_INFO& job = *m_vecJobs[size_t(index)];
    job.bFinished = 1;
    job.nStatus = 0;
    SetBitFlagOff(job.dwResultFlags.data(), TEMPLATE_APPLY_SUCCESS);
    SetBitFlagOn(job.dwResultFlags.data(), flag);
}

void CTemplateConfigUILogic::Task_Login_Ret(std::string ip, std::string mac, long handle, int jobId)
{
    const int index = FindJob(jobId, ip, mac);
    if (index < 0)
        return;
    m_vecJobs[size_t(index)]->lLoginHandle = int(handle);
    if (handle <= 0)
        MarkFailed(ip, mac, 0, jobId, TEMPLATE_APPLY_LOGIN_FAILED);
}

void CTemplateConfigUILogic::Task_SetVideoColor_Ret(std::string ip, std::string mac, int, int result, int jobId)
{
    MarkFailed(ip, mac, result, jobId, TEMPLATE_APPLY_VIDEOCOLOR_FAILED);
}

void CTemplateConfigUILogic::Task_SetBLCMode_Ret(std::string ip, std::string mac, int, int result, int jobId)
{
    MarkFailed(ip, mac, result, jobId, TEMPLATE_APPLY_BLCMODE_FAILED);
}

void CTemplateConfigUILogic::Task_SetDayNightMode_Ret(std::string ip, std::string mac, int, int result, int jobId)
{
    MarkFailed(ip, mac, result, jobId, TEMPLATE_APPLY_DAYNIGHT_FAILED);
}

void CTemplateConfigUILogic::Task_SetFileManage_Ret(std::string ip, std::string mac, int, int result, int jobId)
{
    MarkFailed(ip, mac, result, jobId, TEMPLATE_APPLY_FILEMANAGE_FAILED);
}

void CTemplateConfigUILogic::Task_CodeConfig_Ret(std::string ip, std::string mac, int, int result, int jobId)
{
    MarkFailed(ip, mac, result, jobId, TEMPLATE_APPLY_ENCODE_FAILED);
}

// The bEnded check drops a repeated end report, so m_nFinished counts each job once.
void CTemplateConfigUILogic::Task_StartConfig_Ret(std::string ip, std::string mac, int jobId)
{
    const int index = FindJob(jobId, ip, mac);
    if (index < 0 || m_vecJobs[size_t(index)]->bEnded)
        return;
    TEMPLATE_CONFIG_INFO& job = *m_vecJobs[size_t(index)];
    job.bFinished = 1;
    job.bEnded = 1;
    std::shared_ptr<ITemplateApplyOwner> owner = m_wpOwner.lock();
    if (owner)
        owner->SetDeviceResultIcon(job.hTreeItem, job.dwResultFlags);
    ++m_nFinished;
    if (owner)
        owner->SetApplyProgress(m_nFinished);
    ConfigNext();
}

void CTemplateConfigUILogic::Task_Stop_Ret() {}

/*
 * Schedules the batch configuration on the UI loop. AddJob builds the job list, the setters pass
 * the batch's parameters to the CConfigLogic worker, and PostJob hands each job to the worker on
 * the SDK loop. StartConfig and StartGet2CodeInfo post the first kMaxQueued jobs, or only one for
 * the video file password. After that, each finish report starts the next unstarted job through
 * PostNext, so m_lastStarted walks the list in order. Reports find their job through FindJob by
 * index, IP and MAC, and results reach the host through ShowResult. Init must run before any other
 * call, because the worker is created there.
 */
#include "ConfigUILogic.h"

#include "ConfigLogic.h"
#include "SFMessageLoop.h"
#include "common/TextHelper.h"

using LumivoBase::ML_SDK;

// Init runs after make_shared because shared_from_this needs an owning shared_ptr, and that exists
// only once construction has returned.
std::shared_ptr<CConfigUILogic> CConfigUILogic::Create(const std::shared_ptr<IConfigUIHost>& owner)
{
    auto logic = std::make_shared<CConfigUILogic>(owner);
    logic->Init();
    return logic;
}

CConfigUILogic::CConfigUILogic(const std::shared_ptr<IConfigUIHost>& owner) : m_owner(owner) {}

void CConfigUILogic::Init()
{
    m_worker = std::make_shared<CConfigLogic>(shared_from_this());
}

void CConfigUILogic::ResetJobs()
{
    // Copies the shared pointers, so m_previousJobs shares the same records as the cleared list
    // held.
    m_previousJobs = m_jobs;
    m_jobs.clear();
}

void CConfigUILogic::AddJob(int port, const char* ip, std::string user, std::string password, const char* mac,
                            int viaProxy, std::string deviceType, void* treeItem, std::string localIp,
                            std::string serial)
{
    auto job = std::make_shared<CONFIG_INFO>();
    job->port = port;
    // A null IP or MAC becomes an empty text, so later comparisons in FindJob never touch a null
    // pointer.
    job->ip = ip ? ip : "";
    job->mac = mac ? mac : "";
    job->user = std::move(user);
    job->password = std::move(password);
    job->viaProxy = viaProxy;
    job->deviceType = std::move(deviceType);
    job->treeItem = treeItem;
    job->localIp = std::move(localIp);
    job->serial = std::move(serial);
    m_jobs.push_back(job);
}

const CONFIG_INFO* CConfigUILogic::FindFinished(void* treeItem) const
{
    // Only a finished job counts. With duplicate tree items, the earliest finished match wins.
    // GetJobResult gives 0 and GetJobResultList gives an empty list when none matches.
    for (const auto& job : m_jobs)
        if (job->finished && job->treeItem == treeItem)
            return job.get();
    return nullptr;
}

int CConfigUILogic::GetJobResult(void* treeItem) const
{
    const CONFIG_INFO* job = FindFinished(treeItem);
    return job ? job->result : 0;
}

std::vector<int> CConfigUILogic::GetJobResultList(void* treeItem) const
{
    const CONFIG_INFO* job = FindFinished(treeItem);
    return job ? job->resultList : std::vector<int>();
}

void CConfigUILogic::SetConfigType(int type)
{
    // Kept here as well, because Task_Config_Ret maps failure codes through the batch type.
    m_type = type;
    m_worker->SetConfigType(type);
}

int CConfigUILogic::SetManualTime(int year, int month, int day, int hour, int minute, int second)
{
    return m_worker->SetManualTime(year, month, day, hour, minute, second);
}

void CConfigUILogic::SetAutoRebootParam(int enable, int day, int hour, int minute)
{
    m_worker->SetAutoRebootParam(enable, day, hour, minute);
}

void CConfigUILogic::SetDSTInfo(CFG_LOCALES_INFO info)
{
    m_worker->SetDSTInfo(info);
}

void CConfigUILogic::SetNTPInfo(const CFG_NTP_INFO* info)
{
    m_worker->SetNTPInfo(info);
}

void CConfigUILogic::SetModifyPassword(const char* oldPwd, const char* newPwd)
{
    m_worker->SetModifyPassword(oldPwd, newPwd);
}

void CConfigUILogic::SetVideoFileName(std::string name)
{
    m_worker->SetVideoFileName(std::move(name));
}

void CConfigUILogic::SetServerInfo(std::string ip, int port)
{
    m_worker->SetServerInfo(std::move(ip), port);
}

void CConfigUILogic::SetGB28181Data(const GB28181_TEMPLATE_MAP& rows)
{
    m_gbRows = rows;
}

bool CConfigUILogic::FindGB28181Row(const std::string& ip, GB28181_TEMPLATE_INFO& row) const
{
    // Rows are looked up by exact IP text; a miss leaves row untouched and returns false.
    auto it = m_gbRows.find(ip);
    if (it == m_gbRows.end())
        return false;
    row = it->second;
    return true;
}

void CConfigUILogic::SetCertRequestParam(int certType, int networkType, std::string outPath)
{
    m_worker->SetCertRequestParam(certType, networkType, std::move(outPath));
}

void CConfigUILogic::SetCACertPath(std::string path)
{
    m_worker->SetCACertPath(std::move(path));
}

void CConfigUILogic::SetCRLPath(std::string path)
{
    m_worker->SetCRLPath(std::move(path));
}

void CConfigUILogic::SetUserCertPath(std::string path)
{
    m_worker->SetUserCertPath(std::move(path));
}

void CConfigUILogic::SetCertFileMap(int, std::map<std::string, std::wstring> files)
{
    // The integer argument is ignored; only the file map reaches the worker.
    m_worker->SetCertFileMap(std::move(files));
}

void CConfigUILogic::SetRemoteCertFiles(std::vector<std::wstring> files, int type)
{
    m_worker->SetRemoteCertFiles(std::move(files), type);
}

void CConfigUILogic::SetResetPassword(const char* newPwd, const char* securityCode)
{
    m_worker->SetResetPassword(newPwd, securityCode);
}

void CConfigUILogic::SetResetXmlInfo(const char* newPwd, std::string createText, const ResetCodes& codes)
{
    m_worker->SetNewPassword(newPwd);
    m_createText = std::move(createText);
    // The earlier file's codes are dropped before the new ones are copied, so serials absent from
    // this file find nothing.
    m_codes.clear();
    for (const auto& entry : codes)
        m_codes[entry.first] = entry.second;
}

int CConfigUILogic::ResetCodeDays() const
{
    return GetElapsedDays(m_createText);
}

// Three cases. A serial missing from the file gives three empty codes, which the worker reports as
// NO_SERIAL. An age under one day gives "invalid" first and empty codes after it. A serial with
// two codes leaves the third empty, so the worker stops after two tries.
std::array<std::string, 3> CConfigUILogic::ResetCodesFor(const std::string& serial, int days) const
{
    std::array<std::string, 3> out;
    auto it = m_codes.find(serial);
    if (it == m_codes.end())
        return out;
    if (days < 1) {
        out[0] = "invalid";
        return out;
    }
    // A file may hold fewer than three codes for a device: the missing ones stay empty.
    for (size_t k = 0; k < out.size() && k < it->second.size(); ++k)
        out[k] = it->second[k];
    return out;
}

int CConfigUILogic::InFlight() const
{
    // Counts the started jobs, 0 to m_lastStarted, minus the finished ones among them. For
    // example, if m_lastStarted is 4 and jobs 1 and 3 are finished, 5 - 2 = 3 are in flight.
    int finished = 0;
    for (int k = 0; k <= m_lastStarted && k < int(m_jobs.size()); ++k)
        finished += m_jobs[size_t(k)]->finished ? 1 : 0;
    return m_lastStarted + 1 - finished;
}

void CConfigUILogic::PostJob(int index, int passArg, const char* caller, JobTask task)
{
    const std::shared_ptr<CONFIG_INFO>& job = m_jobs[size_t(index)];
    // Set before posting, so FindJob already accepts this index when the worker's report arrives.
    m_lastStarted = index;
    using ::LumivoBase::CreateTask;
    using ::LumivoBase::PostTaskToLoop;
    switch (task) {
    case JobTask::Config:
        PostTaskToLoop(ML_SDK,
                       CreateTask(&CConfigLogic::Task_StartConfig, m_worker, job, job->viaProxy, passArg, index),
                       __FILE__, __LINE__, "&CConfigLogic::Task_StartConfig", caller);
        break;
    case JobTask::Reset:
        PostTaskToLoop(ML_SDK,
                       CreateTask(&CConfigLogic::Task_StartConfigReset, m_worker, job->ip, job->user, job->mac,
                                  job->localIp, index),
                       __FILE__, __LINE__, "&CConfigLogic::Task_StartConfigReset", caller);
        break;
    case JobTask::ResetXml: {
        // The file's age is asked again for every job: a batch may cross a day.
        const std::array<std::string, 3> codes = ResetCodesFor(job->serial, ResetCodeDays());
        PostTaskToLoop(
            ML_SDK,
            CreateTask(&CConfigLogic::Task_StartConfigResetXml, m_worker, job, codes[0], codes[1], codes[2], index),
            __FILE__, __LINE__, "&CConfigLogic::Task_StartConfigResetXml", caller);
        break;
    }
    case JobTask::Description:
        PostTaskToLoop(ML_SDK,
                       CreateTask(&CConfigLogic::Task_GetPwdDescriptionXML, m_worker, job->ip, job->mac, job->localIp,
                                  job->user, job->password, job->port, index),
                       __FILE__, __LINE__, "&CConfigLogic::Task_GetPwdDescriptionXML", caller);
        break;
    }
    m_peakInFlight = std::max(m_peakInFlight, InFlight());
}

void CConfigUILogic::StartConfig(int passArg, int type)
{
    // Resets the run counters without clearing finished marks. A password reset picks the file
    // form or the plain form by m_xmlMode. The video file password starts a single job, so the
    // devices are tried one after another.
    m_running = 1;
    m_lastStarted = -1;
    m_peakInFlight = 0;
    JobTask task = JobTask::Config;
    if (type == SYSCONFIG_PASSWORDRESET)
        task = m_xmlMode ? JobTask::ResetXml : JobTask::Reset;
    const int limit = type == SYSCONFIG_VIDEOFILEPWD ? 1 : kMaxQueued;
    for (int k = 0; k < int(m_jobs.size()) && k < limit; ++k)
        PostJob(k, passArg, "CConfigUILogic::StartConfig", task);
    // With no jobs, nothing is posted and no report will ever clear the flag, so it is cleared
    // here.
    if (m_jobs.empty())
        m_running = 0;
}

void CConfigUILogic::PostNext(JobTask task, int passArg, const char* caller)
{
    // Posts the next unstarted job, if any; an empty MAC is replaced by "NULL" before posting, so
    // its reports carry and match that text. Once every index is started, running ends only when
    // all jobs are finished, and only a description batch then hands its texts to the host.
    int next = m_lastStarted + 1;
    if (next < int(m_jobs.size())) {
        if (m_jobs[size_t(next)]->mac.empty())
            m_jobs[size_t(next)]->mac = "NULL";
        PostJob(next, passArg, caller, task);
        return;
    }
    for (const auto& job : m_jobs)
        if (!job->finished)
            return;
    m_running = 0;
    if (task != JobTask::Description)
        return;
    if (std::shared_ptr<IConfigUIHost> owner = m_owner.lock())
        owner->FinishDescriptionExport(m_descriptions);
}

void CConfigUILogic::ConfigNext(int passArg)
{
    PostNext(JobTask::Config, passArg, "CConfigUILogic::ConfigNext");
}

void CConfigUILogic::ConfigNextEx()
{
    PostNext(JobTask::Reset, 1, "CConfigUILogic::ConfigNextEx");
}

void CConfigUILogic::ConfigNextExXml()
{
    PostNext(JobTask::ResetXml, 1, "CConfigUILogic::ConfigNextExXml");
}

void CConfigUILogic::GetInfoNext()
{
    PostNext(JobTask::Description, 1, "CConfigUILogic::GetInfoNext");
}

void CConfigUILogic::StartGet2CodeInfo()
{
    m_running = 1;
    m_lastStarted = -1;
    m_peakInFlight = 0;
    m_descriptions.clear();
    for (const auto& job : m_jobs)
        job->finished = 0;
    for (int k = 0; k < int(m_jobs.size()) && k < kMaxQueued; ++k)
        PostJob(k, 1, "CConfigUILogic::StartGet2CodeInfo", JobTask::Description);
    if (m_jobs.empty())
        PostNext(JobTask::Description, 1, "CConfigUILogic::StartGet2CodeInfo");
}

void CConfigUILogic::GetPwdDescription()
{
    // Both single-device dialogs act on the first job only; an empty list posts nothing.
    if (m_jobs.empty())
        return;
    const CONFIG_INFO& job = *m_jobs.front();
    SF_POST_TASK(ML_SDK, &CConfigLogic::Task_GetPwdDescription, "CConfigUILogic::GetPwdDescription", m_worker, job.mac,
                 job.localIp, job.ip, job.user, job.password, job.port);
}

void CConfigUILogic::CheckSecurityCode(std::string code)
{
    if (m_jobs.empty())
        return;
    const CONFIG_INFO& job = *m_jobs.front();
    SF_POST_TASK(ML_SDK, &CConfigLogic::Task_CheckSecurityCode, "CConfigUILogic::CheckSecurityCode", m_worker, job.ip,
                 job.mac, job.localIp, std::move(code));
}

int CConfigUILogic::FindJob(int jobIndex, const std::string& ip, const std::string& mac) const
{
    // A report is accepted only for a started index within the list whose IP and MAC still match.
    // This drops reports from a list replaced by ResetJobs.
    if (jobIndex < 0 || jobIndex > m_lastStarted || jobIndex >= int(m_jobs.size()))
        return -1;
    const CONFIG_INFO& job = *m_jobs[size_t(jobIndex)];
    return job.ip == ip && job.mac == mac ? jobIndex : -1;
}

void CConfigUILogic::ShowResult(const CONFIG_INFO& job)
{
    if (std::shared_ptr<IConfigUIHost> owner = m_owner.lock())
        owner->SetItemResult(job.treeItem, job.result);
}

void CConfigUILogic::Task_Login_Ret(std::string ip, std::string mac, long handle, int error, int jobIndex)
{
    int k = FindJob(jobIndex, ip, mac);
    if (k < 0)
        return;
    CONFIG_INFO& job = *m_jobs[size_t(k)];
    // A positive handle means the login succeeded, and the job waits for further reports.
    // Otherwise the job ends here with the mapped login error, which is also appended to
    // resultList.
    job.loginHandle = int(handle);
    if (handle > 0)
        return;
    job.finished = 1;
    job.result = SysConfig::LoginErrorCode(error);
    job.resultList.push_back(job.result);
    ShowResult(job);
}

void CConfigUILogic::Task_Config_Ret(std::string ip, std::string mac, int success, int code, int jobIndex)
{
    int k = FindJob(jobIndex, ip, mac);
    if (k < 0)
        return;
    CONFIG_INFO& job = *m_jobs[size_t(k)];
    // Success clears the error history. A failure only sets the mapped result and does not mark
    // the job finished.
    if (success > 0) {
        job.result = SYSCONFIG_ERROR_SUCCESS;
        job.resultList.clear();
    } else {
        job.result = SysConfig::ConfigErrorCode(m_type, code);
    }
    ShowResult(job);
}

void CConfigUILogic::Task_StartConfig_Ret(std::string ip, std::string mac, int passArg, int continueBatch, int jobIndex)
{
    int k = FindJob(jobIndex, ip, mac);
    if (k < 0)
        return;
    m_jobs[size_t(k)]->finished = 1;
    // Continuing starts the next device. A stop instead marks every job finished and ends the run
    // without calling PostNext.
    if (continueBatch) {
        ConfigNext(passArg);
        return;
    }
    // The video file password was found: the devices not yet tried stay untried.
    for (const auto& job : m_jobs)
        job->finished = 1;
    m_running = 0;
}

void CConfigUILogic::FinishResetJob(int index, int success, int code, void (CConfigUILogic::*next)())
{
    CONFIG_INFO& job = *m_jobs[size_t(index)];
    // Marked finished before next runs, so PostNext counts this job when it checks whether the
    // batch is complete.
    job.finished = 1;
    // The next device starts before this one's mark is drawn.
    (this->*next)();
    job.result = success ? int(SYSCONFIG_ERROR_SUCCESS) : code;
    ShowResult(job);
}

void CConfigUILogic::Task_StartConfigReset_Ret(std::string ip, std::string mac, int success, int code, int jobIndex)
{
    int k = FindJob(jobIndex, ip, mac);
    if (k >= 0)
        FinishResetJob(k, success, code, &CConfigUILogic::ConfigNextEx);
}

void CConfigUILogic::Task_StartConfigResetXml_Ret(std::string ip, std::string mac, int success, int code, int jobIndex)
{
    int k = FindJob(jobIndex, ip, mac);
    if (k >= 0)
        FinishResetJob(k, success, code, &CConfigUILogic::ConfigNextExXml);
}

void CConfigUILogic::Task_GetPwdDescriptionXML_Ret(std::string ip, std::string mac, PWD_DESCRIPTION description,
                                                   int success, unsigned long, int jobIndex)
{
    int k = FindJob(jobIndex, ip, mac);
    if (k < 0)
        return;
    // A failed description leaves no text and no result code.
    if (success && !description.text.empty())
        m_descriptions.push_back(std::move(description.text));
    // Marked finished before GetInfoNext so that, on the last job, PostNext sees the batch
    // complete and exports the gathered texts.
    m_jobs[size_t(k)]->finished = 1;
    GetInfoNext();
}

void CConfigUILogic::Task_GetPwdDescription_Ret(PWD_DESCRIPTION description, int success, unsigned long sdkError)
{
    if (std::shared_ptr<IConfigUIHost> owner = m_owner.lock())
        owner->InitPwdDescription(description, success, sdkError);
}

void CConfigUILogic::Task_CheckSecurityCode_Ret(std::string ip, std::string mac, int success, unsigned long sdkError)
{
    // The dialog asks for the first job only; an answer for another device is stale.
    if (m_jobs.empty() || m_jobs.front()->ip != ip || m_jobs.front()->mac != mac)
        return;
    if (std::shared_ptr<IConfigUIHost> owner = m_owner.lock())
        owner->CheckSecurityCodeRet(success, sdkError);
}

void CConfigUILogic::Task_GetRecordFilePassword_Ret(int ok, std::string password)
{
    // Only a successful find reaches the host; a failed one shows nothing.
    if (!ok)
        return;
    if (std::shared_ptr<IConfigUIHost> owner = m_owner.lock())
        owner->ShowVideoPassword(password);
}

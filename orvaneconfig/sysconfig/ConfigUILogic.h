// The UI-thread side of a batch: the job list, at most five jobs (one for the video
// file password) queued on the SDK loop, each finished job posting the next, the
// result codes and marks, and the end of the batch.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GB28181Template.h"
#include "SysConfigTypes.h"
#include "SysPasswordTypes.h"
#include "qxconfigsdk.h"

class CConfigLogic;

// What the scheduler needs of its page.
class IConfigUIHost {
public:
    virtual ~IConfigUIHost() = default;
    // Shows a job's result mark on its tree item.
    virtual void SetItemResult(void* treeItem, int result) = 0;
    // Password work. A page that has not the screens for them yet leaves them alone.
    // A device gave the video file password.
    virtual void ShowVideoPassword(const std::string& password) { (void)password; }
    // The first job's reset description, for the security-code dialog.
    virtual void InitPwdDescription(const PWD_DESCRIPTION& description, int success, unsigned long sdkError)
    {
        (void)description, (void)success, (void)sdkError;
    }
    // The first job's answer to a security code.
    virtual void CheckSecurityCodeRet(int success, unsigned long sdkError) { (void)success, (void)sdkError; }
    // The descriptions collected for the request file, in arrival order.
    virtual void FinishDescriptionExport(std::vector<std::string> descriptions) { (void)descriptions; }
};

class CConfigUILogic : public std::enable_shared_from_this<CConfigUILogic> {
public:
    using JobList = std::vector<std::shared_ptr<CONFIG_INFO>>;
    static constexpr int kMaxQueued = 5;

    static std::shared_ptr<CConfigUILogic> Create(const std::shared_ptr<IConfigUIHost>& owner);
    explicit CConfigUILogic(const std::shared_ptr<IConfigUIHost>& owner);

    void ResetJobs();
    void AddJob(int port, const char* ip, std::string user, std::string password, const char* mac, int viaProxy,
                std::string deviceType, void* treeItem, std::string localIp, std::string serial);
    JobList GetJobs() const { return m_jobs; }
    JobList GetPreviousJobs() const { return m_previousJobs; }
    int GetJobResult(void* treeItem) const;
    std::vector<int> GetJobResultList(void* treeItem) const;
    int IsConfiguring() const { return m_running; }
    void SetConfigType(int type);
    void SetXmlMode(int mode) { m_xmlMode = mode; }

    int SetManualTime(int year, int month, int day, int hour, int minute, int second);
    void SetAutoRebootParam(int enable, int day, int hour, int minute);
    void SetDSTInfo(CFG_LOCALES_INFO info);
    void SetNTPInfo(const CFG_NTP_INFO* info);
    void SetModifyPassword(const char* oldPwd, const char* newPwd);
    void SetVideoFileName(std::string name);
    void SetServerInfo(std::string ip, int port);
    // The GB28181 workbook's rows stay here; the worker looks each job's IP up in them
    // while the batch runs, and only a batch that is not running replaces them.
    void SetGB28181Data(const GB28181_TEMPLATE_MAP& rows);
    bool FindGB28181Row(const std::string& ip, GB28181_TEMPLATE_INFO& row) const;
    // Certificate operations: kept by the worker for the jobs.
    void SetCertRequestParam(int certType, int networkType, std::string outPath);
    void SetCACertPath(std::string path);
    void SetCRLPath(std::string path);
    void SetUserCertPath(std::string path);
    void SetCertFileMap(int type, std::map<std::string, std::wstring> files);
    void SetRemoteCertFiles(std::vector<std::wstring> files, int type);
    void SetResetPassword(const char* newPwd, const char* securityCode);

    // Reset by an imported result file: the new password goes to the worker; the file's
    // creation time (local "year-month-day" "T" "hour:minute:second") and its code texts
    // by serial number stay here.
    using ResetCodes = std::map<std::string, std::vector<std::string>>;
    void SetResetXmlInfo(const char* newPwd, std::string createText, const ResetCodes& codes);
    int GetXmlMode() const { return m_xmlMode; }
    // Age class of the result file: 1, 2 or 3 days at most, else -1 (too old, or dated
    // after now). Asked again for every job, as a batch may cross a day.
    int ResetCodeDays() const;
    // The three code texts a result-file reset job of this serial is posted with: its
    // codes while the file is young enough (days >= 1), "invalid" and two empty texts
    // once it is not, three empty texts when the file does not name the serial.
    std::array<std::string, 3> ResetCodesFor(const std::string& serial, int days) const;

    void StartConfig(int passArg, int type);
    void ConfigNext(int passArg);
    // Password reset by security code (ConfigNextEx) or by result file (ConfigNextExXml),
    // and the descriptions collected for the request file.
    void ConfigNextEx();
    void ConfigNextExXml();
    void StartGet2CodeInfo();
    void GetInfoNext();
    std::vector<std::string> GetDescriptions() const { return m_descriptions; }
    // The security-code dialog's requests, for the first job.
    void GetPwdDescription();
    void CheckSecurityCode(std::string code);

    // Results of the worker, on the UI loop. jobIndex names the job; ip and mac must
    // still be that job's, or the result belongs to no job of this batch and is dropped.
    void Task_Login_Ret(std::string ip, std::string mac, long handle, int error, int jobIndex);
    void Task_Config_Ret(std::string ip, std::string mac, int success, int code, int jobIndex);
    void Task_StartConfig_Ret(std::string ip, std::string mac, int passArg, int continueBatch, int jobIndex);
    void Task_StartConfigReset_Ret(std::string ip, std::string mac, int success, int code, int jobIndex);
    void Task_StartConfigResetXml_Ret(std::string ip, std::string mac, int success, int code, int jobIndex);
    void Task_GetPwdDescriptionXML_Ret(std::string ip, std::string mac, PWD_DESCRIPTION description, int success,
                                       unsigned long sdkError, int jobIndex);
    void Task_GetPwdDescription_Ret(PWD_DESCRIPTION description, int success, unsigned long sdkError);
    void Task_CheckSecurityCode_Ret(std::string ip, std::string mac, int success, unsigned long sdkError);
    void Task_GetRecordFilePassword_Ret(int ok, std::string password);

    // Jobs posted and not finished: now, and the most there ever were.
    int InFlight() const;
    int PeakInFlight() const { return m_peakInFlight; }

private:
    void Init();
    int FindJob(int jobIndex, const std::string& ip, const std::string& mac) const;
    const CONFIG_INFO* FindFinished(void* treeItem) const;
    // What a posted job runs on the worker.
    enum class JobTask { Config, Reset, ResetXml, Description };
    void PostJob(int index, int passArg, const char* caller, JobTask task = JobTask::Config);
    // Posts the next job of the list, or ends the batch when none is left and all ended.
    void PostNext(JobTask task, int passArg, const char* caller);
    // A reset job's answer: finished, the next one posted, then its mark.
    void FinishResetJob(int index, int success, int code, void (CConfigUILogic::*next)());
    void ShowResult(const CONFIG_INFO& job);

    std::weak_ptr<IConfigUIHost> m_owner;
    std::shared_ptr<CConfigLogic> m_worker;
    int m_lastStarted = -1;
    JobList m_jobs;
    JobList m_previousJobs;
    int m_running = 0;
    int m_type = 0;
    int m_xmlMode = 0;
    ResetCodes m_codes;
    std::string m_createText;
    std::vector<std::string> m_descriptions;
    int m_peakInFlight = 0;
    GB28181_TEMPLATE_MAP m_gbRows;
};

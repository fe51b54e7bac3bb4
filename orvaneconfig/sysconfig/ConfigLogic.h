// The worker of the batch system configuration: runs one device's job on the SDK loop
// (network parameters, login, the batch's operation, logout) and posts every report to
// the scheduler on the UI loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GB28181Template.h"
#include "SysConfigTypes.h"
#include "SysPasswordTypes.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

class CConfigUILogic;

class CConfigLogic : public std::enable_shared_from_this<CConfigLogic> {
public:
    // Waits of the jobs, in milliseconds. The program keeps these values; tests shorten them.
    struct Waits {
        int connectMs = 10000; // network parameters: connect and login wait
        int certStateMs = 5000; // certificate state query
        // Passwords and the password reset.
        int userQueryMs = 1000; // user list of a password change
        int userModifyMs = 5000; // password change of one user
        int recordPasswordMs = 5000; // video file password
        int resetMs = 3000; // reset, code check and description by MAC
        int resetSwitchMs = 5000; // the device's "PwdReset" switch
        // Time, reboot and factory default.
        int setTimeMs = 6000; // device clock
        int getConfigMs = 5000; // reading "AutoMaintain", "Locales", "NTP"
        int setAutoMaintainMs = 3000; // writing "AutoMaintain"
        int setConfigMs = 5000; // writing "Locales", "NTP"
        int restoreMs = 15000; // factory values, and the recorders' restore command
    };
    static Waits& JobWaits();

    // Login port of a record: its own, or the service default when it has none.
    static constexpr int kDefaultPort = 37777;
    // Address and login mode of devices reached through the local proxy.
    static const char* const kProxyAddress;
    static constexpr int kProxyLoginMode = 19;

    explicit CConfigLogic(const std::shared_ptr<CConfigUILogic>& owner);

    void SetConfigType(int type);
    int SetManualTime(int year, int month, int day, int hour, int minute, int second);
    void SetAutoRebootParam(int enable, int day, int hour, int minute);
    void SetDSTInfo(CFG_LOCALES_INFO info);
    void SetNTPInfo(const CFG_NTP_INFO* info);
    void SetModifyPassword(const char* oldPwd, const char* newPwd);
    void SetNewPassword(const char* newPwd);
    void SetResetPassword(const char* newPwd, const char* securityCode);
    void SetVideoFileName(std::string name);
    void SetCertRequestParam(int certType, int networkType, std::string outFolder);
    void SetCACertPath(std::string path);
    void SetCRLPath(std::string path);
    void SetUserCertPath(std::string path);
    void SetCertFileMap(std::map<std::string, std::wstring> files);
    void SetRemoteCertFiles(std::vector<std::wstring> files, int type);
    void SetServerInfo(std::string address, int port);

    // One device's job. jobIndex is the job's place in the scheduler's list; every
    // report carries it back so that jobs with equal IP and MAC texts stay apart.
    void Task_StartConfig(std::shared_ptr<CONFIG_INFO> info, int viaProxy, int passArg, int jobIndex);

    // Password reset of a device whose password is lost: no login for the reset itself;
    // the device is named by its MAC, through the local card localIp when it has one.
    // jobIndex names the job in the scheduler's list, as for Task_StartConfig.
    void Task_StartConfigReset(std::string ip, std::string user, std::string mac, std::string localIp, int jobIndex);
    void Task_StartConfigResetXml(std::shared_ptr<CONFIG_INFO> info, std::string code1, std::string code2,
                                  std::string code3, int jobIndex);
    void Task_CheckSecurityCode(std::string ip, std::string mac, std::string localIp, std::string code);
    void Task_GetPwdDescription(std::string mac, std::string localIp, std::string ip, std::string user,
                                std::string password, int port);
    void Task_GetPwdDescriptionXML(std::string ip, std::string mac, std::string localIp, std::string user,
                                   std::string password, int port, int jobIndex);

    // Certificate capability level of the logged-in device: the digit after the first
    // character of its state text, 0 for a non-digit, -1 when the query fails.
    int QueryCertCapability(long handle);
    int CertLevel() const { return m_certLevel; }
    int ChannelCount() const { return m_channelCount; }

    // Result code of a certificate call that failed with the SDK's error sdkError: the
    // device's own certificate error when it has one, else the operation's default.
    static int MapCertError(unsigned long sdkError, int defaultCode);
    // A device ID usable in a file name: letters, digits, '-' and '_' only, not empty.
    static bool IsSafeDeviceId(const std::string& id);
    // Name of a request file: ID, the network's and the encryption's texts, ".csr".
    static std::wstring CertRequestFileName(const std::string& deviceId, int networkType);

    // Elements of the channel array of type 9001 for the channels the login reported: at
    // least one, so the channel ID has a place, and at most kGbMaxChannelElements.
    static constexpr int kGbMaxChannelElements = 1024;
    static int GbChannelElements(int loginChannels);
    // The channel, alarm and audio-output arrays of both servers of a type 9001 record,
    // attached on construction and released with this object.
    struct GbArrays {
        GbArrays(QXNET_GB28181_EX& record, int loginChannels);
        std::vector<QXNET_GB28181_CHANNEL> lists[2][2];
        std::vector<QXNET_GB28181_AUDIO_OUT> audio[2];
    };

    // Recorder families that take the restore command when a factory reset fails, found
    // in the upper-cased device type.
    static bool IsRestoreFallbackType(const std::string& deviceType);

private:
    struct Job {
        long handle;
        const CONFIG_INFO& info;
        int passArg;
        int jobIndex;
        int continueBatch = 1; // 0 ends the batch after this job
    };
    template <class Method, class... Args>
    void PostBack(const char* caller, const char* target, Method method, Args... args);
    // Runs the batch type's operation; false for a type without one.
    bool RunOperation(Job& job);
    // Password operations of a job.
    void ModifyPassword(const Job& job);
    bool FindVideoFilePwd(const Job& job);
    // Login of the reset tasks with the record's values; 0 when it fails.
    long ResetLogin(const std::string& ip, int port, const std::string& user, const std::string& password);
    // True only when the logged-in device's "PwdReset" switch was read and is off.
    bool IsResetSwitchedOff(long handle, char* buffer);
    // One reset by MAC with the stored new password and the given security code.
    int ResetPassword(const std::string& mac, const std::string& user, const char* code, const std::string& localIp,
                      int& resultCode);
    // One description by MAC; the text is owned by the result.
    int AskDescription(const std::string& mac, const std::string& localIp, PWD_DESCRIPTION& description,
                       unsigned long& sdkError);

    // Certificate requests and imports (ConfigCertOps.cpp); each posts one result.
    bool RunCertOperation(const Job& job);
    bool ReadGBDeviceId(long handle);
    // Both servers of type 9001 with the arrays attached for the read, released after.
    bool ReadGBDeviceIdEx(long handle);
    // The form the device's certificate level selects (3 or more: type 9001).
    bool ReadDeviceIdForLevel(long handle);
    void ExportCertRequest(const Job& job);
    // One certificate file to the device: 1 when it took it, else the failure's code.
    int SendCertFile(long handle, const std::string& path, int kind, const std::string& user, int defaultCode);
    void ImportCertFile(const Job& job, const std::string& path, int kind, int defaultCode);
    void ImportCRLCert(const Job& job);
    void ImportEncrytionCert(const Job& job);
    void ImportRemoteCert(const Job& job);
    void PostCertResult(const Job& job, int success, int code);

    // GB28181 and the server address (ConfigGbOps.cpp); each posts one result.
    bool RunGbOperation(const Job& job);
    bool FindGbRow(const std::string& ip, GB28181_TEMPLATE_INFO& row) const;
    void ImportGB28181(const Job& job);
    void ImportGB28181Ex(const Job& job);
    void SaveServerInfo(const Job& job);

    // Time, reboot and factory default (ConfigDeviceOps.cpp); each posts one result.
    bool RunTimeOrRebootOperation(const Job& job);
    void PostConfigResult(const Job& job, int success);
    void PcSync_Config(const Job& job);
    void ManualSync_Config(const Job& job, int timeValid);
    void AutoReboot(const Job& job);
    void Config_DST(const Job& job);
    void Config_NTP(const Job& job);
    bool ApplyDSTConfig(long handle);
    bool ApplyNTPConfig(long handle);
    void ManualReboot(const Job& job);
    // Logs out itself: the job then does not.
    void Restore(const Job& job);
    bool m_loggedOut = false; // the operation has ended the job's login

    std::weak_ptr<CConfigUILogic> m_owner;
    int m_type = 0;
    int m_manualTime[6] = {};
    int m_autoReboot[4] = {};
    CFG_LOCALES_INFO m_dst = {};
    CFG_NTP_INFO m_ntp = {};
    char m_oldPassword[64] = {};
    char m_newPassword[64] = {};
    char m_securityCode[16] = {};
    std::string m_videoFileName;
    int m_networkType = 0;
    std::string m_requestFolder;
    std::string m_caCertPath, m_crlPath, m_userCertPath;
    std::map<std::string, std::wstring> m_certFiles;
    std::vector<std::wstring> m_remoteCertFiles;
    std::string m_serverAddress;
    int m_serverPort = 0;
    int m_channelCount = 0;
    int m_certLevel = -1;
    std::string m_deviceId;
};

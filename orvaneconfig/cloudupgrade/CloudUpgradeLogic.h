// Device and cloud side of the cloud upgrade. The version check of a device runs on the
// helper loop (2), every other job on the device loop (3); each job posts its result to
// the scheduler on loop 1. The SDK's upgrade and download callbacks only post.
#pragma once

#include "CloudUpgradeTypes.h"
#include "UpgradeTypes.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qxnetsdk.h"

class CCloudUpgradeLogic;
class CCloudUpgradeUILogic;

// The user data of one package download handed to the SDK. The worker owns it: it lives
// until QXNet_StopDownloadFile for its handle has returned (after that no callback of
// the download runs), or ends at once when the start returned no handle.
struct DOWNLOADUSER {
    CCloudUpgradeLogic* owner = nullptr;
    int index = 0; // the download's index in the scheduler's download list
    int batch = 0; // the download list's batch, so reports of an emptied list are known
};

// The state a download callback reports, as the scheduler reads it.
enum tagemCloudDownloadState : int {
    EM_CLOUD_DOWNLOAD_FINISHED = 1,
    EM_CLOUD_DOWNLOAD_NOTHING = 2,
    EM_CLOUD_DOWNLOAD_PROGRESS = 3,
    EM_CLOUD_DOWNLOAD_NO_SPACE = 4,
};

// The waits of the worker; tests shorten them, the program keeps these values.
struct CloudUpgradeWaits {
    int checkMs = 15000; // a device's cloud check
    int upgradeInfoMs = 5000; // the device's firmware information
    int remoteCheckMs = 5000; // a remote device's cloud check; the first read of a recorder's list
    int connectMsPerSecond = 2000; // connect wait of an upgrade: nUpdateWaittime_Sec x this
};

// Check codes of a device check besides the SDK's login errors (1 to 10).
enum CloudCheckCode : int {
    CLOUD_CHECK_OK = 0,
    CLOUD_CHECK_CANCELED = 11,
    CLOUD_CHECK_NETWORK = 12,
    CLOUD_CHECK_FAILED = 13,
};

// MD5 digest (RFC 1321) of length bytes at data as 32 upper-case hexadecimal digits at
// out; no terminating zero is written (callers pass a zero-filled buffer of 33 or more).
void MD5HexUpper(const char* data, int length, char* out);

// The check credentials of a serial number from the operator's two templates, each with
// one place "%s" filled as text (the first one only; the rest stays as it is). Both are
// cut to 127 characters, as the request fields hold them.
std::string CloudCheckCredential1(const std::string& template1, const std::string& serial);
std::string CloudCheckCredential2(const std::string& template2, const std::string& serial);

// A device behind a recorder and the firmware it runs, as the recorder tells (UTF-8).
struct RemoteVersion {
    std::string sn;
    std::string version;
};

class CCloudUpgradeLogic : public std::enable_shared_from_this<CCloudUpgradeLogic> {
public:
    static constexpr int kDefaultPort = 37777;
    static constexpr int kUpgradeParamWaitMs = 7000;
    // Devices behind one recorder whose firmware a read takes: all the device library
    // takes, so no device it lists is left unread.
    static constexpr int kMaxRemoteVersions = QXNET_MAX_REMOTE_DEVICES;

    explicit CCloudUpgradeLogic(std::weak_ptr<CCloudUpgradeUILogic> owner, CloudUpgradeWaits waits = {});
    // Ends the downloads still running, so no callback reaches a released user record.
    ~CCloudUpgradeLogic();

    // Loop 2. request is the job's own copy of the device's request block.
    void Task_CloudUpgradeCheck(std::string ip, int port, std::string user, std::string password, std::string mac,
                                std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request, std::string serial,
                                unsigned char flag);
    // Loop 3; the remote device travels as a copy.
    void Task_RemoteUpgraderCheck(std::shared_ptr<strudevice> device, std::string recorderMac, int row);
    // Loop 3. url and savePath are UTF-8, at most 1023 bytes each. batch is handed back
    // with every result and report of the download.
    void Task_StartDownloadFile(std::string url, std::string savePath, std::string mac, int index, int batch);
    void Task_StopDownloadFile(LONG downloadHandle, int index, int ok, int batch);
    // Loop 3: login, start, send. path is the package file, UTF-8.
    // batch is the queue's, handed back with every result.
    void Task_StartUpgrade(std::string ip, std::string user, std::string password, int port, std::string mac,
                           std::string path, int index, int batch);
    void Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, int index, UPGRADE_ERROR_NUMBER reason, int batch);
    void Task_DisconnectStopUpgrade(int index, int batch);
    // An upgrade no task wants any more (a stopped or emptied queue's): stopped, login closed.
    void Task_CleanUpUpgrade(LONG loginHandle, LONG upgradeHandle);
    // Loop 3: what the devices behind a recorder back from its reboot run now, asked on the
    // recorder's login, which is closed afterwards. A recorder that did not answer in time
    // is asked once more, waiting twice as long (at most three times remoteCheckMs in all);
    // none is asked once its cameras no longer wait for its word (ended, or the batch stopped).
    static constexpr int kRemoteVersionReads = 2;
    void Task_ReadRemoteVersions(LONG loginHandle, int index, int batch);

    // Stops a download from the calling thread and then releases its user record; the
    // stop's result. Used by the stop job and by the scheduler's immediate stop.
    BOOL StopDownloadAndRelease(LONG downloadHandle);
    // Downloads whose user record is still held (tests).
    size_t HeldDownloadUsers() const;
    // The program's end (its close, GUI thread): every download under way is stopped, its
    // partial file removed, and none starts any more, also one whose start is queued or
    // running now. Nothing of a download outlives the program.
    void EndDownloads();

    // The block applied by an upgrade job: connect wait nUpdateWaittime_Sec x 2000 ms.
    QXNET_PARAM UpgradeNetworkParam() const;
    const CloudUpgradeWaits& Waits() const { return m_waits; }

    // SDK callbacks: post to loop 1 and do nothing else.
    static int BatchCloudUpgradeCallBackFunc(LONG loginHandle, LONG upgradeHandle, LONG total, LONG sent, void* user);
    static int CloudUpgraderDownCallBackFunc(LONG downloadHandle, int state, int reserved1, int reserved2,
                                             unsigned long progress, void* user);

    // The request fields a check fills from the settings: the update address and both
    // credentials of serial.
    static void FillCheckAddressAndCredentials(tagNET_IN_CLOUD_UPGRADER_CHECK& request, const std::string& serial);

private:
    std::weak_ptr<CCloudUpgradeUILogic> m_owner;
    const CloudUpgradeWaits m_waits;
    mutable std::mutex m_downloadsMutex;
    std::map<LONG, std::unique_ptr<DOWNLOADUSER>> m_downloads;
    bool m_downloadsEnded = false; // under m_downloadsMutex
};

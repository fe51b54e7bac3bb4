#include "CloudUpgradeLogic.h"

#include "CloudUpgradeUILogic.h"
#include "UpgradeLogic.h"

#include "SFConfigRegistry.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFStreamConvert.h"

#include <QString>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

using namespace LumivoBase;

namespace {

// Room of a credential field without its terminating zero.
constexpr size_t kCredentialChars = 127;
constexpr size_t kUrlChars = 1023;

// Copies at most maxChars bytes of text (up to its first zero, at most textSize bytes)
// into a zero-filled field; the field keeps a terminator.
void CopyField(char* field, size_t fieldSize, const char* text, size_t textSize, size_t maxChars)
{
    std::memset(field, 0, fieldSize);
    size_t n = text ? strnlen(text, textSize) : 0;
    if (n > maxChars)
        n = maxChars;
    if (n > fieldSize - 1)
        n = fieldSize - 1;
    if (n)
        std::memcpy(field, text, n);
}

template <size_t N> void CopyField(char (&field)[N], const std::string& text, size_t maxChars)
{
    CopyField(field, N, text.c_str(), text.size(), maxChars);
}

template <size_t N, size_t M> void CopyField(char (&field)[N], const char (&text)[M], size_t maxChars)
{
    CopyField(field, N, text, M, maxChars);
}

std::string FillTemplate(const std::string& tmpl, const std::string& text)
{
    std::string out = tmpl;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, text);
    if (out.size() > kCredentialChars)
        out.resize(kCredentialChars);
    return out;
}

std::string Md5Text(const std::string& data)
{
    char hex[33] = {};
    MD5HexUpper(data.data(), static_cast<int>(data.size()), hex);
    return hex;
}

std::string Utf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toUtf8().toStdString();
}

// A device's text (code page 936, up to its first zero) as UTF-8.
std::string Utf8OfCp936(const char* field, size_t size)
{
    const std::string text(field, strnlen(field, size));
    SF_SOFT_BASE::CSFStreamConvert wide(text.c_str(), SF_SOFT_BASE::SF_CP_GBK);
    return wide.GetWideChar() ? QString::fromWCharArray(wide.GetWideChar()).toUtf8().toStdString() : std::string();
}

std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> NewRequest()
{
    auto request = std::make_shared<tagNET_IN_CLOUD_UPGRADER_CHECK>();
    std::memset(request.get(), 0, sizeof *request);
    request->RequestSize = sizeof *request;
    return request;
}

std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> NewAnswer()
{
    auto answer = std::make_shared<tagNET_OUT_CLOUD_UPGRADER_CHECK>();
    std::memset(answer.get(), 0, sizeof *answer);
    answer->AnswerSize = sizeof *answer;
    return answer;
}

int FailedCheckCode()
{
    return QXNet_GetLastError() == QXNET_ERR_NETWORK ? CLOUD_CHECK_NETWORK : CLOUD_CHECK_FAILED;
}

} // namespace

void MD5HexUpper(const char* data, int length, char* out)
{
    static const char kHex[] = "0123456789ABCDEF";
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1
        && EVP_DigestUpdate(ctx, data, length > 0 ? static_cast<size_t>(length) : 0) == 1
        && EVP_DigestFinal_ex(ctx, digest, &size) == 1 && size == 16;
    EVP_MD_CTX_free(ctx);
    if (!ok) // never a credential from an unfinished digest
        size = 16, std::memset(digest, 0, sizeof digest);
    for (unsigned int i = 0; i < size; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
}

std::string CloudCheckCredential1(const std::string& template1, const std::string& serial)
{
    return FillTemplate(template1, serial);
}

std::string CloudCheckCredential2(const std::string& template2, const std::string& serial)
{
    return Md5Text(FillTemplate(template2, Md5Text(serial)));
}

void CCloudUpgradeLogic::FillCheckAddressAndCredentials(tagNET_IN_CLOUD_UPGRADER_CHECK& request,
                                                        const std::string& serial)
{
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    CopyField(request.UpdateUrl, Utf8(cfg.CloudURL), kUrlChars);
    CopyField(request.CheckCredential1, CloudCheckCredential1(Utf8(cfg.CloudCheckTemplate1), serial), kCredentialChars);
    CopyField(request.CheckCredential2, CloudCheckCredential2(Utf8(cfg.CloudCheckTemplate2), serial), kCredentialChars);
}

CCloudUpgradeLogic::CCloudUpgradeLogic(std::weak_ptr<CCloudUpgradeUILogic> owner, CloudUpgradeWaits waits)
    : m_owner(std::move(owner)), m_waits(waits)
{
}

CCloudUpgradeLogic::~CCloudUpgradeLogic()
{
    EndDownloads();
}

void CCloudUpgradeLogic::EndDownloads()
{
    std::map<LONG, std::unique_ptr<DOWNLOADUSER>> left;
    {
        std::lock_guard<std::mutex> lock(m_downloadsMutex);
        m_downloadsEnded = true;
        left.swap(m_downloads);
    }
    // Outside the lock: a stop waits for the download's running callback.
    for (auto& entry : left)
        QXNet_StopDownloadFile(entry.first);
}

void CCloudUpgradeLogic::Task_CloudUpgradeCheck(std::string ip, int port, std::string user, std::string password,
                                                std::string mac, std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> copy,
                                                std::string serial, unsigned char /*flag*/)
{
    std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request = NewRequest();
    std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer = NewAnswer();
    std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock();
    if (!owner)
        return;
    int result = 0;
    LONG login = 0;
    int loginError = 0;
    int code = CLOUD_CHECK_OK;
    if (port == 0)
        port = kDefaultPort;
    if (owner->IsStopCheck()) {
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_CloudUpgradeCheck_Ret,
                     "CCloudUpgradeLogic::Task_CloudUpgradeCheck", owner, request, answer, 0, ip, mac, LONG(0),
                     int(CLOUD_CHECK_CANCELED));
        return;
    }
    const bool fromFile = copy && copy->Serial[0] != '\0';
    if (!fromFile)
        login = QXNet_Login(ip.c_str(), static_cast<WORD>(port & 0xFFFF), user.c_str(), password.c_str(), nullptr,
                            &loginError);
    if (login != 0) {
        QXNET_IN_UPGRADE_INFO query;
        query.dwSize = sizeof query;
        auto info = std::make_unique<QXNET_OUT_UPGRADE_INFO>();
        std::memset(info.get(), 0, sizeof *info);
        info->dwSize = sizeof *info;
        if (QXNet_GetDevUpgradeInfo(login, &query, info.get(), m_waits.upgradeInfoMs)) {
            const QXNET_UPGRADE_INFO_ENTRY& e = info->stuEntries[0];
            request->Vendor = e.nVendor;
            request->VideoStandard = e.nVideoStandard;
            std::memcpy(&request->BuildTime, &e.stuBuildTime, sizeof request->BuildTime);
            CopyField(request->Serial, e.szSerial, 255);
            CopyField(request->Language, e.szLanguage, 127);
            CopyField(request->SN, e.szSN, 63);
            CopyField(request->SWVersion, e.szSWVersion, 63);
            CopyField(request->Tag1, e.szTag1, 255);
            CopyField(request->Tag2, e.szTag2, 255);
        }
        FillCheckAddressAndCredentials(*request, serial);
        QXNet_Logout(login);
        result = QXNet_CloudUpgradeCheck(request.get(), answer.get(), m_waits.checkMs) ? 1 : 0;
        if (!result)
            code = FailedCheckCode();
    } else if (fromFile) {
        tagNET_IN_CLOUD_UPGRADER_CHECK& sent = *copy;
        sent.RequestSize = sizeof sent;
        FillCheckAddressAndCredentials(sent, serial);
        result = QXNet_CloudUpgradeCheck(&sent, answer.get(), m_waits.checkMs) ? 1 : 0;
        if (!result)
            code = FailedCheckCode();
        request->Vendor = sent.Vendor;
        request->VideoStandard = sent.VideoStandard;
        request->BuildTime = sent.BuildTime;
        CopyField(request->Serial, sent.Serial, 255);
        CopyField(request->Language, sent.Language, 127);
        CopyField(request->Tag1, sent.Tag1, 255);
        CopyField(request->Tag2, sent.Tag2, 255);
        CopyField(request->SN, sent.SN, 63);
        CopyField(request->SWVersion, sent.SWVersion, 63);
        CopyField(request->UpdateUrl, sent.UpdateUrl, kUrlChars);
        CopyField(request->CheckCredential1, sent.CheckCredential1, kCredentialChars);
        CopyField(request->CheckCredential2, sent.CheckCredential2, kCredentialChars);
    } else {
        code = loginError;
    }
    SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_CloudUpgradeCheck_Ret,
                 "CCloudUpgradeLogic::Task_CloudUpgradeCheck", owner, request, answer, result, ip, mac, login, code);
}

void CCloudUpgradeLogic::Task_RemoteUpgraderCheck(std::shared_ptr<strudevice> device, std::string recorderMac, int row)
{
    std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request = NewRequest();
    std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer = NewAnswer();
    strudevice empty;
    std::memset(&empty, 0, sizeof empty);
    const strudevice& d = device ? *device : empty;
    request->BuildTime.nYear = 2000;
    request->BuildTime.nMonth = 1;
    request->BuildTime.nDay = 1;
    request->BuildTime.nHour = 1;
    request->BuildTime.nMinute = 1;
    request->BuildTime.nSecond = 1;
    CopyField(request->DevClass, d.Type, 63);
    CopyField(request->Serial, d.DetailType, 63);
    CopyField(request->Language, d.Tag2, 63);
    CopyField(request->SN, d.SN, 63);
    CopyField(request->SWVersion, d.SWVersion, 63);
    const std::string sn(d.SN, strnlen(d.SN, sizeof d.SN));
    FillCheckAddressAndCredentials(*request, sn);
    // The check runs beside this loop, whose other work (the modules' stops at the program's
    // end among it) waits behind it: once the end begins it is abandoned with its copies.
    auto done = std::make_shared<int>(0);
    const int waitMs = m_waits.remoteCheckMs;
    if (!LumivoBase::RunUnlessProgramEnds([request, answer, done, waitMs] {
            *done = QXNet_CloudUpgradeCheck(request.get(), answer.get(), waitMs) ? 1 : 0;
            if (!*done)
                QXNet_GetLastError();
        }))
        return;
    const int result = *done;
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_RemoteUpgraderCheck_Ret,
                     "CCloudUpgradeLogic::Task_RemoteUpgraderCheck", owner, answer, result, sn, recorderMac, row);
}

void CCloudUpgradeLogic::Task_StartDownloadFile(std::string url, std::string savePath, std::string mac, int index,
                                                int batch)
{
    auto user = std::make_unique<DOWNLOADUSER>();
    user->owner = this;
    user->index = index;
    user->batch = batch;
    QXNET_IN_DOWNLOAD_FILE in;
    std::memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    CopyField(in.szUrl, url, kUrlChars);
    CopyField(in.szSavePath, savePath, kUrlChars);
    in.cbDownload = &CCloudUpgradeLogic::CloudUpgraderDownCallBackFunc;
    in.pUserData = user.get();
    QXNET_OUT_DOWNLOAD_FILE out;
    std::memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    // A path cut to fit the record would name another file: such a download does not start.
    LONG handle = 0;
    if (url.size() <= kUrlChars && savePath.size() <= kUrlChars) {
        // The record is kept before the start: its first callback may come before the
        // start returns.
        // Under the lock that EndDownloads takes: a start either is held (and ended there)
        // or sees the end and does not begin.
        std::lock_guard<std::mutex> lock(m_downloadsMutex);
        handle = m_downloadsEnded || LumivoBase::ProgramEnding() ? 0 : QXNet_StartDownloadFile(&in, &out);
        if (handle != 0)
            m_downloads[handle] = std::move(user);
    }
    // A start without handle gets no callback: its record (still in user) ends here.
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_StartDownloadFile_Ret,
                     "CCloudUpgradeLogic::Task_StartDownloadFile", owner, mac, handle, index, batch);
}

BOOL CCloudUpgradeLogic::StopDownloadAndRelease(LONG downloadHandle)
{
    const BOOL stopped = QXNet_StopDownloadFile(downloadHandle);
    // No callback of the download runs after the stop returned: its record may go.
    std::unique_ptr<DOWNLOADUSER> released;
    {
        std::lock_guard<std::mutex> lock(m_downloadsMutex);
        auto it = m_downloads.find(downloadHandle);
        if (it != m_downloads.end()) {
            released = std::move(it->second);
            m_downloads.erase(it);
        }
    }
    return stopped;
}

size_t CCloudUpgradeLogic::HeldDownloadUsers() const
{
    std::lock_guard<std::mutex> lock(m_downloadsMutex);
    return m_downloads.size();
}

void CCloudUpgradeLogic::Task_StopDownloadFile(LONG downloadHandle, int index, int ok, int batch)
{
    const int stopResult = StopDownloadAndRelease(downloadHandle) ? 1 : 0;
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_StopDownloadFile_Ret,
                     "CCloudUpgradeLogic::Task_StopDownloadFile", owner, stopResult, downloadHandle, index, ok, batch);
}

QXNET_PARAM CCloudUpgradeLogic::UpgradeNetworkParam() const
{
    return CUpgradeLogic::MakeNetworkParam(CConfigRegistry::Instance().nUpdateWaittime_Sec
                                           * m_waits.connectMsPerSecond);
}

void CCloudUpgradeLogic::Task_StartUpgrade(std::string ip, std::string user, std::string password, int port,
                                           std::string mac, std::string path, int index, int batch)
{
    const QXNET_PARAM param = UpgradeNetworkParam();
    QXNet_SetNetworkParam(&param);
    if (port == 0)
        port = kDefaultPort;
    // The job's batch and task are asked before every device call: a stop, a new batch or
    // the task's end may have come since it was posted.
    std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock();
    if (!owner || !owner->IsJobLive(index, batch))
        return;

    int error = 0;
    const LONG login
        = QXNet_Login(ip.c_str(), static_cast<WORD>(port & 0xFFFF), user.c_str(), password.c_str(), nullptr, &error);
    SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_Login_Ret, "CCloudUpgradeLogic::Task_StartUpgrade", owner, ip,
                 mac, login, index, error, batch);
    if (login == 0) {
        QXNet_GetLastError();
    } else {
        // Not started for a job that may no longer act: the scheduler then closes the login
        // it was told of.
        const LONG upgrade = owner->IsJobLive(index, batch)
            ? QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, path.c_str(),
                                 &CCloudUpgradeLogic::BatchCloudUpgradeCallBackFunc, this)
            : 0;
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_StartUpgrade_Ret, "CCloudUpgradeLogic::Task_StartUpgrade",
                     owner, ip, mac, upgrade, index, batch);
        // Without an upgrade the login stays open: the scheduler keeps its handle. A job that
        // may no longer act sends nothing: the stop or the end that came owns the upgrade.
        if (upgrade == 0) {
            QXNet_GetLastError();
        } else if (owner->IsJobLive(index, batch)) {
            const BOOL sent = QXNet_SendUpgrade(upgrade);
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_SendFile_Ret, "CCloudUpgradeLogic::Task_StartUpgrade",
                         owner, ip, mac, sent ? 1 : 0, index, batch);
            if (!sent)
                QXNet_StopUpgrade(upgrade);
        }
    }
    QXNet_SetNetworkParam(&param);
}

void CCloudUpgradeLogic::Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, int index, UPGRADE_ERROR_NUMBER reason,
                                          int batch)
{
    std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock();
    if (!owner)
        return;
    // The decision reads and changes the queue under the scheduler's lock; the device calls
    // and the post run without it.
    const CCloudUpgradeUILogic::StopDecision decision = owner->DecideStopUpgrade(index, reason, batch);
    // The upgrade the task held when its end was decided: a stop posted before its job's
    // start had answered names none, and the upgrade that start began would run on in a
    // place given back.
    QXNet_StopUpgrade(decision.upgradeHandle > 1 ? decision.upgradeHandle : upgradeHandle);
    // A task of an emptied queue is gone: its login is closed. A queue emptied since (the
    // batch ended at the user's stop and the rows were rebuilt) names no task to answer.
    if (decision.logout || decision.noTask || decision.queueEmpty)
        QXNet_Logout(loginHandle);
    if (decision.queueEmpty)
        return;
    for (LONG follower : decision.followerLogouts)
        QXNet_Logout(follower);
    SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_StopUpgrade_Ret, "CCloudUpgradeLogic::Task_StopUpgrade", owner,
                 index, reason, batch);
}

void CCloudUpgradeLogic::Task_CleanUpUpgrade(LONG loginHandle, LONG upgradeHandle)
{
    if (upgradeHandle > 1)
        QXNet_StopUpgrade(upgradeHandle);
    if (loginHandle != 0)
        QXNet_Logout(loginHandle);
}

void CCloudUpgradeLogic::Task_ReadRemoteVersions(LONG loginHandle, int index, int batch)
{
    std::vector<QXNET_REMOTE_UPGRADE_ENTRY> entries(kMaxRemoteVersions);
    QXNET_OUT_REMOTE_UPGRADE_INFO out;
    std::memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    out.nMaxNum = kMaxRemoteVersions;
    out.pEntries = entries.data();
    bool ok = false;
    // Asked again only when the answer did not come in time: a refusal is the recorder's word.
    for (int read = 0, slow = 1; read < kRemoteVersionReads && !ok && slow; ++read) {
        std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock();
        if (!owner || !owner->WaitsForRemoteVersions(index, batch))
            break;
        ok = QXNet_GetRemoteUpgradeInfo(loginHandle, &out, m_waits.remoteCheckMs << read) != FALSE;
        slow = !ok && QXNet_GetLastError() == QXNET_ERR_NETWORK;
    }
    QXNet_Logout(loginHandle);
    std::vector<RemoteVersion> versions;
    for (int i = 0; ok && i < out.nRetNum && i < kMaxRemoteVersions; ++i) {
        const QXNET_REMOTE_UPGRADE_ENTRY& e = entries[static_cast<size_t>(i)];
        versions.push_back({Utf8OfCp936(e.szSN, sizeof e.szSN), Utf8OfCp936(e.szSWVersion, sizeof e.szSWVersion)});
    }
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_ReadRemoteVersions_Ret,
                     "CCloudUpgradeLogic::Task_ReadRemoteVersions", owner, index, ok ? 1 : 0, versions, batch);
}

void CCloudUpgradeLogic::Task_DisconnectStopUpgrade(int index, int batch)
{
    std::shared_ptr<CCloudUpgradeUILogic> owner = m_owner.lock();
    if (!owner)
        return;
    LONG upgrade = 0, login = 0;
    int remoteTarget = -1;
    if (owner->GetDisconnectHandles(index, batch, upgrade, login, remoteTarget)) {
        if (remoteTarget < 0)
            QXNet_StopUpgrade(upgrade);
        QXNet_Logout(login);
    }
    SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_DisconnectStopUpgrade_Ret,
                 "CCloudUpgradeLogic::Task_DisconnectStopUpgrade", owner, index, batch);
}

int CCloudUpgradeLogic::BatchCloudUpgradeCallBackFunc(LONG loginHandle, LONG upgradeHandle, LONG total, LONG sent,
                                                      void* user)
{
    auto* self = static_cast<CCloudUpgradeLogic*>(user);
    if (!self)
        return 0;
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = self->m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_UpgradeCallBack_Ret, "BatchCloudUpgradeCallBackFunc", owner,
                     loginHandle, upgradeHandle, static_cast<int>(total), static_cast<int>(sent));
    return 0;
}

int CCloudUpgradeLogic::CloudUpgraderDownCallBackFunc(LONG downloadHandle, int state, int, int, unsigned long progress,
                                                      void* user)
{
    auto* record = static_cast<DOWNLOADUSER*>(user);
    if (!record || !record->owner)
        return 0;
    // The record lives until the stop of this download has returned, which waits for
    // this callback: reading it here is safe; loop 1 gets only its address as a tag.
    if (std::shared_ptr<CCloudUpgradeUILogic> owner = record->owner->m_owner.lock())
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::Task_DownLoadCallBack_Ret, "CloudUpgraderDownCallBackFunc", owner,
                     downloadHandle, static_cast<tagemCloudDownloadState>(state), progress, record->index, record,
                     record->batch);
    return 0;
}

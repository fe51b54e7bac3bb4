// The worker's GB28181 work inside a job: a workbook row written into the device's
// "VSP_GAYS" configuration (one server) or configuration type 9001 (both servers), and the
// platform server address of type 9002.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ConfigLogic.h"
#include "ConfigLogicPost.h"
#include "GB28181Template.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

namespace {

// The "VSP_GAYS" text is read into this buffer, parsed, then packed back into it.
constexpr DWORD kGbTextSize = 32768;

// At most count bytes of src (of srcSize bytes), stopping at its end, into dst; dst is
// zero-padded up to count. Bytes of dst after count stay as they are.
template <size_t N, size_t M> void CopyBounded(char (&dst)[N], size_t count, const char (&src)[M])
{
    static_assert(N > 0 && M > 0, "fields");
    // count is capped at the destination size, and strnlen at both count and the source size, so
    // neither array is overrun. For example, with dst of 16, count 24 and src "abc": count becomes
    // 16, n is 3, 3 bytes are copied and 13 are zeroed.
    count = std::min(count, N);
    const size_t n = strnlen(src, std::min(count, M));
    memcpy(dst, src, n);
    memset(dst + n, 0, count - n);
}

// A text of the Ex record: at most the field less its end, which stays zero.
template <size_t N, size_t M> void CopyText(char (&dst)[N], const char (&src)[M])
{
    memset(dst, 0, N);
    CopyBounded(dst, N - 1, src);
}

} // namespace

// Channel entries allocated per server. For example, a login count of 0 gives 1, and a count above
// kGbMaxChannelElements gives that limit.
int CConfigLogic::GbChannelElements(int loginChannels)
{
    // The login may report no channels, or a count of any size through the proxy.
    return std::clamp(loginChannels, 1, kGbMaxChannelElements);
}

// Owns the vectors that the extended record points at: per server, one channel list sized from the
// login, four alarm entries and two audio outputs. The record's pointers are valid only while this
// object lives, and each count is set to its vector's size.
CConfigLogic::GbArrays::GbArrays(QXNET_GB28181_EX& record, int loginChannels)
{
    record.dwSize = sizeof record;
    // Both servers are always prepared, matching the two-server loops of ImportGB28181Ex.
    record.nServers = 2;
    const int channels = GbChannelElements(loginChannels);
    for (int i = 0; i < 2; ++i) {
        QXNET_GB28181_SERVER_EX& e = record.stuServers[i];
        lists[i][0].assign(size_t(channels), QXNET_GB28181_CHANNEL());
        lists[i][1].assign(4, QXNET_GB28181_CHANNEL());
        audio[i].assign(2, QXNET_GB28181_AUDIO_OUT());
        e.pChannels = lists[i][0].data();
        e.nChannels = channels;
        e.pAlarms = lists[i][1].data();
        e.nAlarms = 4;
        e.pAudioOuts = audio[i].data();
        e.nAudioOuts = 2;
    }
}

bool CConfigLogic::RunGbOperation(const Job& job)
{
    switch (m_type) {
    case SYSCONFIG_GB28181:
        // A level of 3 or more writes both servers through the extended record. A lower level, or
        // a failed query (-1), writes only server 1 through the text configuration.
        if (QueryCertCapability(job.handle) >= 3)
            ImportGB28181Ex(job);
        else
            ImportGB28181(job);
        return true;
    case SYSCONFIG_SERVERINFO:
        SaveServerInfo(job);
        return true;
    default:
        return false;
    }
}

bool CConfigLogic::FindGbRow(const std::string& ip, GB28181_TEMPLATE_INFO& row) const
{
    // The owner is held weakly: once the UI logic is gone, no row is found and the import fails.
    std::shared_ptr<CConfigUILogic> owner = m_owner.lock();
    return owner && owner->FindGB28181Row(ip, row);
}

void CConfigLogic::ImportGB28181(const Job& job)
{
    GB28181_TEMPLATE_INFO row;
    if (!FindGbRow(job.info.ip, row)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GB28181_NOROW);
        return;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[kGbTextSize]());
    std::unique_ptr<CFG_VSP_GAYS_INFO> record(new (std::nothrow) CFG_VSP_GAYS_INFO());
    int error = 0;
    // A failed allocation and a failed read report the same generic error.
    if (!text || !record
        || !QXNet_GetConfigByName(job.handle, "VSP_GAYS", -1, text.get(), kGbTextSize, &error,
                                  JobWaits().getConfigMs)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GENERIC);
        return;
    }
    text[kGbTextSize - 1] = 0;
    if (!QXCfg_ParseConfig("VSP_GAYS", text.get(), record.get(), sizeof *record, &error)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GENERIC);
        return;
    }
    // Server 1 of the row; everything else stays as the device has it.
    const GB28181_SERVER_INFO& s = row.Server[0];
    CFG_VSP_GAYS_INFO& g = *record;
    // AllEnable switches the single server on or off as a whole.
    g.nEnable = row.AllEnable ? 1 : 0;
    CopyBounded(g.szSipServerId, 24, s.SipSvrId);
    CopyBounded(g.szDomain, 128, s.Domain);
    CopyBounded(g.szSipServerIp, 16, s.SipSvrIp);
    CopyBounded(g.szDeviceId, 24, s.DeviceId);
    CopyBounded(g.szPassword, 24, s.Password);
    g.wLocalSipPort = s.LocalSipPort;
    g.wSipServerPort = s.SipSvrPort;
    g.nRegExpires = s.SipRegExpires;
    g.nKeepAlive = s.KeepAliveCircle;
    g.nMaxTimeouts = s.MaxTimeoutTimes;
    CopyBounded(g.szCivilCode, 24, s.CivilCode);
    CopyBounded(g.szIntervideoId, 24, s.IntervideoID);
    // Only the first channel entry and the first alarm entry take values from the row; the others
    // keep what the device sent.
    CopyBounded(g.stuChannels[0].szId, 64, s.ChannelId);
    g.stuChannels[0].nLevel = s.ChannelAlarmLevel;
    CopyBounded(g.stuAlarms[0].szId, 64, s.AlarmChannelId);
    g.stuAlarms[0].nLevel = s.AlarmChannelAlarmLevel;

    // The buffer is cleared before packing so that no bytes of the read text trail the packed
    // text.
    memset(text.get(), 0, kGbTextSize);
    if (!QXCfg_PackConfig("VSP_GAYS", record.get(), sizeof *record, text.get(), kGbTextSize)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GENERIC);
        return;
    }
    int restart = 0;
    const BOOL ok = QXNet_SetConfigByName(job.handle, "VSP_GAYS", -1, text.get(), kGbTextSize, &error, &restart,
                                          JobWaits().setConfigMs);
    QXNet_GetLastError();
    PostCertResult(job, ok, SYSCONFIG_ERROR_SUCCESS);
}

void CConfigLogic::ImportGB28181Ex(const Job& job)
{
    GB28181_TEMPLATE_INFO row;
    if (!FindGbRow(job.info.ip, row)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GENERIC);
        return;
    }
    std::unique_ptr<QXNET_GB28181_EX> record(new (std::nothrow) QXNET_GB28181_EX());
    if (!record) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GENERIC);
        return;
    }
    // Released when the operation ends, whatever its outcome.
    GbArrays arrays(*record, m_channelCount);
    // The read fills the record, with its lists going into the vectors, so every value the row
    // does not set keeps the device's value.
    if (!QXNet_GetConfigByType(job.handle, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record,
                               JobWaits().getConfigMs, nullptr)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_GENERIC);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const GB28181_SERVER_INFO& s = row.Server[i];
        QXNET_GB28181_SERVER_EX& e = record->stuServers[i];
        // Template 0 off, 1 GB28181, 2 GB35114; the device counts from 1.
        e.nAccessMode = s.Enable >= 0 && s.Enable <= 2 ? s.Enable + 1 : 0;
        CopyText(e.szSipServerId, s.SipSvrId);
        CopyText(e.szDomain, s.Domain);
        CopyText(e.szSipServerIp, s.SipSvrIp);
        CopyText(e.szDeviceId, s.DeviceId);
        CopyText(e.szPassword, s.Password);
        e.wLocalSipPort = s.LocalSipPort;
        e.wSipServerPort = s.SipSvrPort;
        e.nRegExpires = s.SipRegExpires;
        e.nKeepAlive = s.KeepAliveCircle;
        e.nMaxTimeouts = s.MaxTimeoutTimes;
        CopyText(e.szCivilCode, s.CivilCode);
        CopyText(e.szIntervideoId, s.IntervideoID);
        CopyText(e.pChannels[0].szId, s.ChannelId);
        e.pChannels[0].nLevel = s.ChannelAlarmLevel;
        CopyText(e.pAlarms[0].szId, s.AlarmChannelId);
        e.pAlarms[0].nLevel = s.AlarmChannelAlarmLevel;
        // Only the extended record carries an audio output id; it goes into the first of the two
        // entries.
        CopyText(e.pAudioOuts[0].szId, s.AudioOutPutChnId);
    }
    const BOOL ok = QXNet_SetConfigByType(job.handle, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record,
                                          JobWaits().setConfigMs, nullptr, nullptr);
    QXNet_GetLastError();
    PostCertResult(job, ok, SYSCONFIG_ERROR_SUCCESS);
}

// A read-modify-write of the platform server address: only the address and the port change.
void CConfigLogic::SaveServerInfo(const Job& job)
{
    QXNET_SERVER_ADDRESS record;
    memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
    if (!QXNet_GetConfigByType(job.handle, QXNET_CFG_SERVER_ADDRESS, -1, &record, sizeof record, JobWaits().getConfigMs,
                               nullptr)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_SERVER_READ);
        return;
    }
    // The field is cleared, and at most its size less one is copied, so a long address is cut and
    // always terminated.
    memset(record.szAddress, 0, sizeof record.szAddress);
    m_serverAddress.copy(record.szAddress, sizeof record.szAddress - 1);
    // The port is stored as given, with no range check here.
    record.nPort = m_serverPort;
    if (!QXNet_SetConfigByType(job.handle, QXNET_CFG_SERVER_ADDRESS, -1, &record, sizeof record, JobWaits().setConfigMs,
                               nullptr, nullptr)) {
        PostCertResult(job, 0, SYSCONFIG_ERROR_SERVER_WRITE);
        return;
    }
    PostCertResult(job, 1, SYSCONFIG_ERROR_SUCCESS);
}

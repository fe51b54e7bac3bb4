// The worker's time, reboot and factory-default operations: device clock, automatic
// reboot ("AutoMaintain"), daylight saving ("Locales"), NTP, reboot and restore.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "ConfigLogic.h"
#include "SFBase.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

namespace {

// Size of the text buffer used both for reading and for packing named configurations.
constexpr DWORD kTextSize = 0x8000;
constexpr int kDeviceConfig = -1; // named configurations of the device as a whole

// Reads the named configuration into its zeroed record (size fields set by the
// library); false when the device does not answer or the text is not that record.
template <class Record> bool ReadConfig(long handle, const char* name, Record& record, int waitMs)
{
    std::vector<char> text(kTextSize, 0);
    int error = 0;
    if (!QXNet_GetConfigByName(handle, name, kDeviceConfig, text.data(), kTextSize, &error, waitMs))
        return false;
    // Forces a terminator in case the device text filled the whole buffer.
    text.back() = 0;
    memset(&record, 0, sizeof record);
    int value = 0;
    return QXCfg_ParseConfig(name, text.data(), &record, sizeof record, &value) != FALSE;
}

// Packs the record to text and stores it under the name. Returns false when packing or the set
// fails; the restart flag the device returns is not examined.
template <class Record> bool WriteConfig(long handle, const char* name, const Record& record, int waitMs)
{
    std::vector<char> text(kTextSize, 0);
    if (!QXCfg_PackConfig(name, &record, sizeof record, text.data(), kTextSize))
        return false;
    int error = 0, restart = 0;
    return QXNet_SetConfigByName(handle, name, kDeviceConfig, text.data(), kTextSize, &error, &restart, waitMs)
        != FALSE;
}

// values holds year, month, day, hour, minute and second in that order, as PcSync_Config builds
// them and SetManualTime stores them.
bool SetDeviceTime(long handle, const int (&values)[6], int waitMs)
{
    QXDEV_TIME time;
    memset(&time, 0, sizeof time);
    time.nYear = values[0];
    time.nMonth = values[1];
    time.nDay = values[2];
    time.nHour = values[3];
    time.nMinute = values[4];
    time.nSecond = values[5];
    if (QXNet_SetDevConfig(handle, QXDEV_CONFIG_TIME, kDeviceConfig, &time, sizeof time, waitMs))
        return true;
    QXNet_GetLastError();
    return false;
}

// A daylight-saving point from the tab, keeping the device's own field.
void MergePoint(CFG_DST_POINT& device, const CFG_DST_POINT& tab)
{
    // nDeviceValue is saved before the whole-struct copy overwrites it, and nStructSize is set
    // back to this build's size.
    int own = device.nDeviceValue;
    device = tab;
    device.nStructSize = sizeof device;
    device.nDeviceValue = own;
}

} // namespace

// A case-insensitive substring test: for example, "hd-nvr4" becomes "HD-NVR4" and matches NVR.
bool CConfigLogic::IsRestoreFallbackType(const std::string& deviceType)
{
    std::string upper = deviceType;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(toupper(c)); });
    for (const char* family : {"DVR", "NVR", "KRMQ", "ZOV", "QJN"})
        if (upper.find(family) != std::string::npos)
            return true;
    return false;
}

bool CConfigLogic::RunTimeOrRebootOperation(const Job& job)
{
    // Returns false for any other type so that RunOperation moves on to the certificate group.
    switch (m_type) {
    case SYSCONFIG_PCSYNC:
        PcSync_Config(job);
        return true;
    case SYSCONFIG_MANUALSYNC:
        ManualSync_Config(job, job.passArg);
        return true;
    case SYSCONFIG_AUTOREBOOT:
        AutoReboot(job);
        return true;
    case SYSCONFIG_MANUALREBOOT:
        ManualReboot(job);
        return true;
    case SYSCONFIG_RESTORE:
        Restore(job);
        return true;
    case SYSCONFIG_DST:
        Config_DST(job);
        return true;
    case SYSCONFIG_NTP:
        Config_NTP(job);
        return true;
    default:
        return false;
    }
}

void CConfigLogic::PcSync_Config(const Job& job)
{
    // The PC clock is read when each job runs, so every device in a batch gets the time current at
    // its own turn.
    SF_SOFT_BASE::CSFTime now = SF_SOFT_BASE::CSFTime::GetCurrentTime();
    const int values[6]
        = {now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond()};
    PostConfigResult(job, SetDeviceTime(job.handle, values, JobWaits().setTimeMs));
}

void CConfigLogic::ManualSync_Config(const Job& job, int timeValid)
{
    // A time the setter refused never reaches the device.
    bool ok = timeValid != 0 && SetDeviceTime(job.handle, m_manualTime, JobWaits().setTimeMs);
    PostConfigResult(job, ok);
}

void CConfigLogic::AutoReboot(const Job& job)
{
    CFG_AUTOMAINTAIN_INFO info;
    bool ok = ReadConfig(job.handle, "AutoMaintain", info, JobWaits().getConfigMs);
    if (ok) {
        // m_autoReboot holds enable, day, hour and minute as SetAutoRebootParam stored them.
        // Disabling also sends day -1: {0,3,2,30} writes day -1, hour 2, minute 30.
        const int enable = m_autoReboot[0];
        info.bEnable = enable;
        info.nAutoRebootDay = enable == 0 ? -1 : m_autoReboot[1];
        info.nAutoRebootHour = m_autoReboot[2];
        info.nAutoRebootMinute = m_autoReboot[3];
        // Written with its own wait, setAutoMaintainMs, rather than setConfigMs.
        ok = WriteConfig(job.handle, "AutoMaintain", info, JobWaits().setAutoMaintainMs);
    }
    PostConfigResult(job, ok);
}

void CConfigLogic::Config_DST(const Job& job)
{
    PostConfigResult(job, ApplyDSTConfig(job.handle));
}

void CConfigLogic::Config_NTP(const Job& job)
{
    PostConfigResult(job, ApplyNTPConfig(job.handle));
}

bool CConfigLogic::ApplyDSTConfig(long handle)
{
    CFG_LOCALES_INFO info;
    if (!ReadConfig(handle, "Locales", info, JobWaits().getConfigMs))
        return false;
    // The locale settings in front stay as the device has them.
    info.bDSTEnable = m_dst.bDSTEnable;
    MergePoint(info.stuDstStart, m_dst.stuDstStart);
    MergePoint(info.stuDstEnd, m_dst.stuDstEnd);
    return WriteConfig(handle, "Locales", info, JobWaits().setConfigMs);
}

bool CConfigLogic::ApplyNTPConfig(long handle)
{
    // The read only proves that the device answers for "NTP"; its values are replaced.
    CFG_NTP_INFO info;
    if (!ReadConfig(handle, "NTP", info, JobWaits().getConfigMs))
        return false;
    // The whole record becomes m_ntp, and the reserved bytes are zeroed so nothing the setter left
    // in them reaches the device.
    info = m_ntp;
    memset(info.reserved, 0, sizeof info.reserved);
    return WriteConfig(handle, "NTP", info, JobWaits().setConfigMs);
}

void CConfigLogic::ManualReboot(const Job& job)
{
    bool ok = QXNet_RebootDev(job.handle) != FALSE;
    if (!ok)
        QXNet_GetLastError();
    PostConfigResult(job, ok);
}

void CConfigLogic::Restore(const Job& job)
{
    // Both records are zeroed and only their sizes are set, so the reset carries no options.
    QXNET_RESET_SYSTEM_PARAM in, out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.dwSize = sizeof in;
    out.dwSize = sizeof out;
    const int waitMs = JobWaits().restoreMs;
    bool ok = QXNet_ResetSystem(job.handle, &in, &out, waitMs) != FALSE;
    // The fallback runs only when the first call failed for a reason other than the network, and
    // only for the families that IsRestoreFallbackType matches.
    if (!ok && QXNet_GetLastError() != QXNET_ERR_NETWORK && IsRestoreFallbackType(job.info.deviceType)) {
        int everything = -1;
        ok = QXNet_ControlDevice(job.handle, QXNET_CTRL_RESTORE_DEFAULT, &everything, waitMs) != FALSE;
    }
    // A restoring device drops the link: that is the reset going through.
    if (!ok && QXNet_GetLastError() == QXNET_ERR_NETWORK)
        ok = true;
    // A reboot follows every successful restore; its result is not checked.
    if (ok)
        QXNet_RebootDev(job.handle);
    // The session is closed here and m_loggedOut is set, so Task_StartConfig does not log out the
    // same handle again.
    QXNet_Logout(job.handle);
    m_loggedOut = true;
    PostConfigResult(job, ok);
}

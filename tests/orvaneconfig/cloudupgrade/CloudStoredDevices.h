// Invented devices of the cloud page with a stored check and download state, and remote
// devices behind a recorder, for the page's demo fixture and the geometry test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "CloudUpgradeTypes.h"
#include "common/DeviceInfo.h"

namespace clouddemo {

// An invented device of a stored state.
inline DEVICE_INFO Stored(int n, const char* type, int checkOk, int hasNew, int download, int progress)
{
    DEVICE_INFO d{};
    DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    r.iIPVersion = 4;
    std::snprintf(r.szIP, sizeof r.szIP, "127.199.0.%d", n);
    std::snprintf(r.szMac, sizeof r.szMac, "02:5e:00:00:00:%02x", n);
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", type);
    std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-STATE-%d", n);
    std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "DEMOSTATE%04d", n);
    std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "1.0.%d", n);
    d.byCloudCheckOk = uint8_t(checkOk);
    d.nCloudCheckResult = checkOk ? 0 : 13;
    d.byCloudHasNewVersion = uint8_t(hasNew);
    std::snprintf(d.szCloudNewestVersion, sizeof d.szCloudNewestVersion, "9.9.%d-cloud", n);
    d.nCloudUpgradeState = download;
    d.nCloudDownloadProgress = progress;
    return d;
}

// A device of every stored state: check failed, no new version, then a new version not
// downloaded, downloading, to be continued, downloaded and download failed. The fourth, an
// NVR, is the recorder of the remote devices.
inline std::vector<DEVICE_INFO> EveryStoredState()
{
    return {Stored(1, "IPC", 0, 0, 0, 0),  Stored(2, "IPC", 1, 0, 0, 0),  Stored(3, "SD", 1, 1, 0, 0),
            Stored(4, "NVR", 1, 1, 1, 30), Stored(5, "DVR", 1, 1, 2, 45), Stored(6, "IPC", 1, 1, 3, 100),
            Stored(7, "IPC", 1, 1, 4, 0)};
}
constexpr int kStoredRecorder = 3;

// The k-th (from 0) invented camera behind a recorder.
inline strudevice Remote(const DEVICE_INFO& recorder, int k, int checkOk, int hasNew)
{
    strudevice remote{};
    std::snprintf(remote.Type, sizeof remote.Type, "IPC");
    std::snprintf(remote.DeviceID, sizeof remote.DeviceID, "channel-%d", k + 1);
    std::snprintf(remote.SN, sizeof remote.SN, "DEMOREMOTE%02d", k + 1);
    std::snprintf(remote.SWVersion, sizeof remote.SWVersion, "2.0.%d", k);
    std::snprintf(remote.Mac, sizeof remote.Mac, "%s", recorder.stuSearchInfo.szMac);
    remote.CheckResult = uint8_t(checkOk);
    remote.ErrorCode = 12;
    remote.HasNewVersion = uint8_t(hasNew);
    std::snprintf(remote.NewVersion, sizeof remote.NewVersion, "2.1.0-cloud");
    return remote;
}

} // namespace clouddemo

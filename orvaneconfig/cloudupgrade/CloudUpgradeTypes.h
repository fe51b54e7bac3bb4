// Records of the cloud upgrade: a device's check record (the SDK's check request
// followed by its answer) and one remote device behind a recorder, with the two maps
// the cloud page keeps of them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "qxnetsdk.h"

// Created zero-filled (value-initialised) and copied whole. Texts are UTF-8; the
// request part is what a check sends, the answer part what it received.
struct CLOUDCHECK {
    tagNET_IN_CLOUD_UPGRADER_CHECK stuRequest; // RequestSize is 0 in records read from a list file
    tagNET_OUT_CLOUD_UPGRADER_CHECK stuAnswer;
};

// One remote device behind a recorder. Created zero-filled and copied whole; texts UTF-8.
struct strudevice {
    char reserved[1024]; // neither filled nor read by the upgrade
    char DeviceID[128]; // the device at its recorder; handed to its upgrade request
    char IP[16];
    char Mac[40]; // tells the remote rows of one recorder apart
    int Port;
    int UpgradeTarget; // handed on with DeviceID; 0 in records read from a list file
    int Vendor;
    char Type[64]; // sent as DevClass by a check
    char DetailType[64]; // model; sent as Serial
    char Tag2[64]; // sent as Language
    char VideoStandard[64]; // one name, or "PAL" and "NTSC" joined by ","
    char SN[64]; // identifies the device in check results
    char SWVersion[64];
    char SpareText[64]; // carried by the list file only
    BYTE CheckResult; // 1: the last check succeeded
    int ErrorCode; // result code of a failed check
    BYTE HasNewVersion;
    char NewVersion[64];
    int DownLoadStatus; // 0 none, 1 downloading, 2 to be continued, 3 downloaded, 4 failed
    int DownloadProgress; // percent while downloading
    int UpgradeStatus; // 0 none, 1 running
    char UpgradeFileName[1024]; // package file in the download folder
    char PackageUrl[1024];
    char Xml[1024]; // opaque text
};

// Upper-case device MAC -> its check record.
typedef std::map<std::string, CLOUDCHECK> CloudCheckMap;
// Upper-case recorder MAC -> its remote devices, in file order.
typedef std::map<std::string, std::vector<strudevice>> RemoteDeviceMap;

// The record's layout is the SDK's: the worker hands the parts to it as they are.
static_assert(sizeof(CLOUDCHECK) == 4600, "CLOUDCHECK size");
static_assert(offsetof(CLOUDCHECK, stuAnswer) == 2416, "answer block");
static_assert(offsetof(CLOUDCHECK, stuAnswer.HasNewVersion) == 2420, "HasNewVersion");
static_assert(offsetof(CLOUDCHECK, stuAnswer.NewVersion) == 2424, "NewVersion");
static_assert(offsetof(CLOUDCHECK, stuAnswer.PackageUrl) == 3512, "PackageUrl");
static_assert(offsetof(CLOUDCHECK, stuRequest.Language) == 1392, "Language");
static_assert(offsetof(CLOUDCHECK, stuRequest.SN) == 1520, "SN");

// Upper case of the ASCII letters of a MAC text: the key of both maps.
std::string CloudMacKey(const char* mac, size_t width);

// The part of a cloud upgrade task that the page builds for a remote device (140 bytes,
// copied whole); for a device of the list itself remote target and parent task are -1.
struct CLOUD_REMOTE_BLOCK {
    int nRemoteTarget; // -1 a device itself; else the UpgradeTarget of its strudevice
    int nParentTask; // queue index of its recorder's own task; -1 none
    char szDeviceID[128];
    int nRemoteValue; // the Vendor of its strudevice; 0 for a device itself
};
static_assert(sizeof(CLOUD_REMOTE_BLOCK) == 140, "remote block");

// One device in the cloud upgrade queue, held by shared pointer. Its fields are guarded by
// the scheduler's one mutex (the worker's stop jobs read and change them on loop 3).
struct CCloudUpgradeTaskInfo {
    enum State : int { STATE_WAITING = 0, STATE_RUNNING = 1, STATE_FINISHED = 2 };

    int nPort = 0; // 0: the default port
    char szIP[64] = {};
    char szMac[40] = {};
    char szUser[32] = {};
    char szPassword[64] = {};
    char szSN[64] = {}; // the device's own serial number, also for a remote device
    LONG lLoginHandle = 0;
    LONG lUpgradeHandle = 0; // 1 while the job is requested
    int nProgress = 0;
    int nIndex = 0;
    int nSuccess = 0;
    int nMinute = 0;
    int nState = STATE_WAITING;
    int nSending = 0; // 0 not sending, 1 the transfer has begun, 2 the whole file was sent
    int nRow = 0;
    std::string strFilePath; // package file, UTF-8
    int nFileSent = 0; // 1 the whole file was sent, 2 the task succeeded
    int nSameDeviceLead = -1;
    int nSameFilePredecessor = -1;
    int nRebooted = 0;
    int nStopped = 0; // stopped alone or gone offline: its login is closed at the stop
    // Gone offline, its disconnect job (which stops the device's upgrade) not yet answered:
    // till then it holds its place and its row.
    int nDropJobOut = 0;
    // Its job's start result was taken: the login it closes, if any, was closed then, and a
    // result that comes again closes nothing the task holds now.
    int nStartAnswered = 0;
    CLOUD_REMOTE_BLOCK remote = {-1, -1, {}, 0};
    int nBatch = 0; // the queue's batch when the task was added
    // A remote device's firmware when it was queued: once its recorder is back from its
    // upgrade, a version it then reports other than this one is the camera's success.
    char szVersion[64] = {};
};

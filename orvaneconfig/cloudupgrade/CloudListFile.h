// The offline list file "CloudUpgradeTemplate.csv": a header of 26 translated titles,
// then one row per device (position 5 "0") and one per remote device behind a recorder
// (position 5 "1"). Text is code page 936, lines end in CR LF, fields are separated by
// "," and a "," inside a text field is written as "%44".
#pragma once

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

#include "CloudUpgradeTypes.h"
#include "common/DeviceInfo.h"

class CSFReplaceWriter;

enum CloudListReadStatus : int {
    CLOUD_LIST_READ_OK = 0,
    CLOUD_LIST_BAD_HEADER = 1, // not exactly 26 header fields (also an empty file)
    CLOUD_LIST_CANNOT_OPEN = 2,
    CLOUD_LIST_TOO_LARGE = 3, // beyond the device-list file's size limit
    CLOUD_LIST_TOO_MANY_ROWS = 4, // beyond the device-list file's row limit
};

// Login given to every device read from a list file (UTF-8).
struct CloudListLogin {
    std::string user; // at most 31 bytes are kept
    std::string password; // at most 63 bytes are kept
};

class CCloudListFile {
public:
    static constexpr const char* kFileName = "CloudUpgradeTemplate.csv";
    static constexpr int kColumns = 26;

    // path: UTF-8 file name; nothing is opened yet.
    explicit CCloudListFile(const char* path);
    ~CCloudListFile();
    CCloudListFile(const CCloudListFile&) = delete;
    CCloudListFile& operator=(const CCloudListFile&) = delete;

    // Starts the new file beside the path (CSFReplaceWriter) and writes line 1; false when
    // it cannot be created. The file of that name is replaced only by Commit.
    bool WriteListHeader();
    // One device row from its search record and check record (a zero-filled one when
    // check is null). The login is never written. False when the write failed.
    bool WriteDeviceRow(const DEVICE_SEARCH_INFO* device, const CLOUDCHECK* check, int downLoadStatus,
                        const char* upgradeFileName, bool checkResult, std::string user, std::string password,
                        std::string xml);
    // One remote device row under its recorder's MAC. False when the write failed.
    bool WriteRemoteDeviceRow(const strudevice* device, std::string higherMac);
    // Puts the complete file in place of any old one; false (old file untouched) when any
    // write, the flush or the rename failed.
    bool Commit();

    // Reads the file: local devices are appended to devices, their check records stored
    // in checks under the upper-case MAC (a later row of one MAC replaces the record),
    // remote devices appended under their recorder's upper-case MAC in remotes. A file
    // beyond the limits or with a bad header adds nothing. Rows too short are skipped.
    CloudListReadStatus ReadList(CloudCheckMap& checks, RemoteDeviceMap& remotes, std::vector<DEVICE_INFO>& devices,
                                 const CloudListLogin& login);

    // The login of the search settings ("User" and the in-memory "LoginPassword");
    // read it on the UI thread, where the settings change.
    static CloudListLogin SettingsLogin();

private:
    bool WriteLine(const std::string& line);

    std::string m_path;
    std::unique_ptr<CSFReplaceWriter> m_pOut;
    bool m_bWriteFailed = false;
};

// The offline list file "CloudUpgradeTemplate.csv": a header of 26 translated titles,
// then one row per device (position 5 "0") and one per remote device behind a recorder
// (position 5 "1"). Text is code page 936, lines end in CR LF, fields are separated by
// "," and a "," inside a text field is written as "%44".
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CloudUpgradeTypes.h"
#include "common/DeviceInfo.h"

class CSFStagedFile;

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

// The texts of one row as read: decoded (UTF-8, "%44" back to ","), each cut to its
// field, one after another in one string. A row so takes a few hundred bytes; the records
// it stands for (about 9 KB for a device) are made only when it is handed over.
template <int N> struct CloudListTexts {
    std::string texts;
    uint32_t ends[N] = {};
    std::string Text(int i) const
    {
        const uint32_t start = i > 0 ? ends[i - 1] : 0;
        return texts.substr(start, ends[i] - start);
    }
};

// One device row of a list file.
struct CloudListDevice {
    enum Text : int {
        TYPE,
        DETAIL_TYPE,
        IP,
        DEV_CLASS,
        TAG1,
        TAG2,
        SERIAL,
        LANGUAGE,
        SN,
        SW_VERSION,
        NEW_VERSION,
        MAC,
        PACKAGE,
        XML,
        TEXTS
    };
    CloudListTexts<TEXTS> t;
    int port = 0, vendor = 0, videoStandard = 0, downloadStatus = 0;
    QXNET_BUILD_TIME buildTime{};
    BYTE hasNewVersion = 0, checkOk = 0;

    // The upper-case MAC: the check map's key.
    std::string Key() const;
    // The device's record with the given login, and its check record, zero-filled but for
    // what the row carries.
    void ToDevice(DEVICE_INFO& device, const CloudListLogin& login) const;
    void ToCheck(CLOUDCHECK& check) const;
};

// One remote device row (its check worked: other rows are not kept).
struct CloudListRemote {
    enum Text : int {
        RECORDER_MAC,
        TYPE,
        DETAIL_TYPE,
        IP,
        DEVICE_ID,
        TAG2,
        VIDEO_STANDARD,
        SN,
        SW_VERSION,
        SPARE_TEXT,
        NEW_VERSION,
        MAC,
        PACKAGE,
        XML,
        TEXTS
    };
    CloudListTexts<TEXTS> t;
    int port = 0, vendor = 0, downloadStatus = 0;
    BYTE hasNewVersion = 0;

    // The recorder's upper-case MAC: the remote-device map's key.
    std::string Key() const;
    void ToRemote(strudevice& remote) const;
};

// What a list file holds, rows in file order.
struct CloudListRows {
    std::vector<CloudListDevice> devices;
    std::vector<CloudListRemote> remotes;
    void Clear()
    {
        devices.clear();
        remotes.clear();
    }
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

    // Starts the new file in a private folder beside the path (CSFStagedFile) and writes
    // line 1; false when it cannot be made or written. The file of that name is replaced
    // only by Commit.
    bool WriteListHeader();
    // One device row from its search record and check record (a zero-filled one when
    // check is null). The login is never written. False when the write failed.
    bool WriteDeviceRow(const DEVICE_SEARCH_INFO* device, const CLOUDCHECK* check, int downLoadStatus,
                        const char* upgradeFileName, bool checkResult, std::string user, std::string password,
                        std::string xml);
    // One remote device row under its recorder's MAC. False when the write failed.
    bool WriteRemoteDeviceRow(const strudevice* device, std::string higherMac);
    // Forces the rows to disk and closes the new file, which stays whole at StagedPath()
    // (under the list file's own name, for a packer to read) until Commit or the object's
    // end; false when any write or the flush failed. Once only.
    bool Finish();
    const std::string& StagedPath() const { return m_staged; }
    // Puts the complete file in place of any old one (finished first when it is not yet);
    // false (old file untouched) when any write, the flush or the rename failed.
    bool Commit();
    // The finished file's stage, for a commit together with other files (SFCommitTogether,
    // which ends it); null before Finish worked and after Commit.
    CSFStagedFile* FinishedStage() const { return m_bFinished ? m_pStage.get() : nullptr; }
    // The system's error number of what failed first (making, writing, flushing or putting
    // the new file in place, here or in a commit together); 0 when nothing failed or the
    // target was refused for what it is (no plain file, read-only).
    int Errno() const;

    // Reads the file in one pass into its rows. A file beyond the limits or with a bad
    // header adds nothing. Rows too short are skipped, and remote rows whose check failed.
    CloudListReadStatus ReadRows(CloudListRows& rows);
    // ReadRows, then the records: local devices are appended to devices, their check
    // records stored in checks under the upper-case MAC (a later row of one MAC replaces
    // the record), remote devices appended under their recorder's upper-case MAC in remotes.
    CloudListReadStatus ReadList(CloudCheckMap& checks, RemoteDeviceMap& remotes, std::vector<DEVICE_INFO>& devices,
                                 const CloudListLogin& login);

    // The login of the search settings ("User" and the in-memory "LoginPassword");
    // read it on the UI thread, where the settings change.
    static CloudListLogin SettingsLogin();

private:
    bool WriteLine(const std::string& line);
    bool Fail(int err);

    std::string m_path;
    std::unique_ptr<CSFStagedFile> m_pStage; // the new file until it is put in place
    std::string m_staged;
    int m_fd = -1; // open for writing until Finish
    bool m_bFinished = false, m_bFailed = false;
    int m_errno = 0; // of the first failure
};

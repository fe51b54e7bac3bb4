// The cloud upgrade's offline list file: written from a page state and read back, its
// bytes on disk, the header and remote-row rules, and the package paths.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CloudListFile.h"
#include "CloudPackagePath.h"
#include "SFConfigRegistry.h"
#include "TestApp.h"
#include "common/LangText.h"
#include "file_limit.h"
#include "search/DeviceListCsv.h"

namespace {

// Copies the text into a fixed char array through CopyFieldText, with the array's size N deduced
// from the reference so no caller passes a length by hand. How a text longer than the field is cut
// is left to CopyFieldText.
template <size_t N> void Set(char (&field)[N], const std::string& text)
{
    CopyFieldText(field, N, text.data(), text.size());
}

// Reads at most N bytes and stops at the first NUL. A field filled to its full size with no NUL
// still gives N characters and no read past the array.
template <size_t N> std::string Get(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Turns UTF-8 text into GBK bytes through Qt's codec. The tests build the exact code page 936
// bytes they expect on disk with it.
std::string Gbk(const std::string& utf8)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(utf8.c_str())).toStdString();
}

// One listed device of the page: its record, its check record (if any) and what the
// export passes for it.
struct PageDevice {
    // The page's record of the device: search fields, cloud state, package file name and cloud
    // text.
    DEVICE_INFO info{};
    // Chooses whether Export passes the check record or a null pointer for this device.
    bool hasCheck = false;
    CLOUDCHECK check{};
};

// A remote device and the MAC of the recorder it is written under. The reader files it under that
// MAC in upper case.
struct RemoteOf {
    std::string recorderMac;
    strudevice dev{};
};

// Each test gets a fresh QTemporaryDir, so every file a test writes goes away with the fixture.
class CloudListTest : public ::testing::Test {
protected:
    // The default name is the list file's own name, placed in this test's temporary folder.
    std::string Path(const char* name = CCloudListFile::kFileName)
    {
        return QDir(dir.path()).filePath(name).toStdString();
    }
    // Writes the bytes as given, with no encoding or line-end change, so a test controls every
    // byte of what the reader sees. The ASSERT ends only this helper.
    void WriteFile(const std::string& path, const std::string& bytes)
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // Uses EXPECT rather than ASSERT because it returns a value. A file that will not open yields
    // an empty string.
    std::string ReadFile(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    // The export: header, one row per device, then the remote rows.
    bool Export(const std::string& path, const std::vector<PageDevice>& devs, const std::vector<RemoteOf>& remotes)
    {
        // The writer is built on the final path; the rows written below reach that path only
        // through Commit.
        CCloudListFile file(path.c_str());
        // Without a header nothing else is tried, and the old file is left as it was.
        if (!file.WriteListHeader())
            return false;
        bool ok = true;
        for (const PageDevice& d : devs) {
            // Only state 3 passes the package file name; every other state passes "", so only a
            // downloaded package is named in the file. The login "admin"/"secret" is passed here,
            // yet the byte test finds neither in the file.
            const int status = d.info.nCloudUpgradeState;
            // The check record is passed only when the device has one; otherwise a null pointer is
            // passed.
            ok &= file.WriteDeviceRow(&d.info.stuSearchInfo, d.hasCheck ? &d.check : nullptr, status,
                                      status == 3 ? d.info.szCloudPackageFile : "", d.info.byCloudCheckOk != 0, "admin",
                                      "secret", Get(d.info.szCloudText));
        }
        // Remote rows follow all local rows.
        for (const RemoteOf& r : remotes)
            ok &= file.WriteRemoteDeviceRow(&r.dev, r.recorderMac);
        // ok &= keeps writing after a failed row, so every row is still tried. The && means Commit
        // runs only when the header and all rows succeeded.
        return ok && file.Commit();
    }
    // The default login {"admin", "pw"} is what every device read back carries as user name and
    // password.
    CloudListReadStatus Import(const std::string& path, CloudCheckMap& checks, RemoteDeviceMap& remotes,
                               std::vector<DEVICE_INFO>& devices, CloudListLogin login = {"admin", "pw"})
    {
        CCloudListFile file(path.c_str());
        // The given maps are added to, not cleared; HeaderTable checks this with a pre-filled
        // entry.
        return file.ReadList(checks, remotes, devices, login);
    }
    // A data row: base fields changed by change, joined with "," and ended with CR LF.
    static std::string Row(std::vector<std::string> f, const std::function<void(std::vector<std::string>&)>& change)
    {
        change(f);
        std::string line;
        for (size_t i = 0; i < f.size(); ++i)
            line += (i ? "," : "") + f[i];
        return line + "\r\n";
    }
    // Everything one read returns, kept together so a table case can check the status, devices,
    // checks and remotes at once.
    struct ReadBack {
        CloudListReadStatus status;
        CloudCheckMap checks;
        RemoteDeviceMap remotes;
        std::vector<DEVICE_INFO> devices;
    };
    // Reads a file of these bytes into fresh maps.
    ReadBack ReadBytes(const std::string& bytes)
    {
        const std::string path = Path("read.csv");
        WriteFile(path, bytes);
        ReadBack r;
        r.status = Import(path, r.checks, r.remotes, r.devices);
        return r;
    }
    // 26 titles, T0 to T25, each followed by a comma. HeaderTable shows this trailing comma still
    // counts as 26 titles and is accepted.
    std::string HeaderLine()
    {
        std::string line;
        for (int i = 0; i < 26; ++i)
            line += "T" + std::to_string(i) + ",";
        return line + "\r\n";
    }

    // Owned by the fixture; every path the tests build lies inside it.
    QTemporaryDir dir;
};

// A local IPv4 device on port 37777. Every other field stays zero from PageDevice's
// value-initialised members.
PageDevice Device(const std::string& ip, const std::string& mac, const std::string& type, const std::string& model)
{
    PageDevice d;
    DEVICE_SEARCH_INFO& s = d.info.stuSearchInfo;
    s.iIPVersion = 4;
    Set(s.szIP, ip);
    Set(s.szMac, mac);
    Set(s.szDeviceType, type);
    Set(s.szDetailType, model);
    s.nPort = 37777;
    return d;
}

// A remote device that is checked, offered a newer version and downloaded (status 3), so its file
// name is written. UpgradeTarget 5 is set here but reads back as 0, because the file does not
// carry it.
strudevice Remote(const std::string& id, const std::string& mac, const std::string& video)
{
    strudevice r{};
    Set(r.DeviceID, id);
    Set(r.IP, "192.168.77.2");
    Set(r.Mac, mac);
    r.Port = 37777;
    r.UpgradeTarget = 5;
    r.Vendor = 3;
    Set(r.Type, "IPC");
    Set(r.DetailType, "ZQ-CAM 2");
    Set(r.Tag2, "SimpChinese");
    Set(r.VideoStandard, video);
    Set(r.SN, "ZQREMOTE" + id);
    Set(r.SWVersion, "2.400.0");
    Set(r.SpareText, "spare");
    r.CheckResult = 1;
    r.ErrorCode = 0;
    r.HasNewVersion = 1;
    Set(r.NewVersion, "2.401.0");
    r.DownLoadStatus = 3;
    Set(r.UpgradeFileName, "remote_" + id + ".bin");
    Set(r.PackageUrl, "http://127.0.0.1/remote_" + id + ".bin");
    // ErrorCode, Xml and the fields not set above stay zero from r{}.
    return r;
}

// The fixture page: a camera with a full check record and Chinese texts, a camera that
// was never checked, and a recorder with three remote devices.
struct Fixture {
    // The three local devices in page order: camera a, camera b and recorder c.
    std::vector<PageDevice> devs;
    // The three remote devices, all under recorder c's MAC.
    std::vector<RemoteOf> remotes;
};

Fixture MakeFixture()
{
    Fixture f;
    // The type and model hold Chinese text and a comma. The comma is written as %44, and both read
    // back unchanged.
    PageDevice a = Device("10.20.0.11", "02:5a:00:00:0a:01", "网络摄像机", "ZQ-CAM, 巡航");
    Set(a.info.stuSearchInfo.szSerialNo, "ZQSN0001");
    // Device a has a check record, so the version written is the request's SWVersion "V1.0.0", not
    // this search text; that is why "V1.0.0" reads back.
    Set(a.info.stuSearchInfo.szDevSoftVersion, "V1.0.0 (search)");
    a.hasCheck = true;
    tagNET_IN_CLOUD_UPGRADER_CHECK& q = a.check.stuRequest;
    // RequestSize and AnswerSize are not carried by the file, and neither are UpdateUrl and
    // PackageUrl. The expected record zeroes them.
    q.RequestSize = 2416;
    q.Vendor = 7;
    q.VideoStandard = 1;
    // Written as "2026-03-09_17:05:42"; the three reserved parts read back as zero.
    q.BuildTime = {2026, 3, 9, 17, 5, 42, {0, 0, 0}};
    Set(q.UpdateUrl, "http://127.0.0.1:9/cloud");
    Set(q.DevClass, "IPC,Dome");
    Set(q.Serial, "ZQ-CAM 巡航");
    // 127 characters; the byte test expects all 127 on disk and the read returns them whole.
    Set(q.Language, std::string(127, 'L'));
    Set(q.SN, "ZQSN0001");
    Set(q.SWVersion, "V1.0.0");
    // A literal "%44" is written as it stands and so reads back as ",". The file cannot tell it
    // apart from an escaped comma.
    Set(q.Tag1, "tag %44 literal");
    // The comma inside the tag is escaped as %44 on disk and restored on read.
    Set(q.Tag2, "中文,标签");
    a.check.stuAnswer.AnswerSize = 2184;
    a.check.stuAnswer.HasNewVersion = 1;
    Set(a.check.stuAnswer.NewVersion, "V1.1.0,测试");
    Set(a.check.stuAnswer.PackageUrl, "http://127.0.0.1:9/pkg/zq_cam_1.1.bin");
    a.info.byCloudCheckOk = 1;
    a.info.byCloudHasNewVersion = 1;
    Set(a.info.szCloudNewestVersion, "V1.1.0,测试");
    a.info.nCloudUpgradeState = 3;
    Set(a.info.szCloudPackageFile, "zq_cam_1.1.bin");
    // The comma in the cloud text is written as "a%44b" and restored on read.
    Set(a.info.szCloudText, "<root><note>a,b</note></root>");
    f.devs.push_back(a);

    // With no check record, the row carries zeros, an empty offer and the build time
    // "0-00-00_00:00:00". The reader turns that time into 0, 0, 0, -1, -1, -1.
    PageDevice b = Device("10.20.0.12", "02:5a:00:00:0b:02", "IPC", "ZQ-CAM 1");
    Set(b.info.stuSearchInfo.szDevSoftVersion, "V0.9");
    f.devs.push_back(b); // no check record, nothing downloaded, empty Xml

    PageDevice c = Device("10.20.0.13", "02:5a:00:00:0c:03", "NVR", "ZQ-REC 8");
    c.hasCheck = true;
    // Recorder c's check record holds only the offer "R2".
    c.check.stuAnswer.HasNewVersion = 1;
    Set(c.check.stuAnswer.NewVersion, "R2");
    c.info.byCloudCheckOk = 1;
    c.info.byCloudHasNewVersion = 1;
    c.info.nCloudUpgradeState = 4; // failed: no file name is written
    Set(c.info.szCloudPackageFile, "zq_rec_r2.bin");
    f.devs.push_back(c);

    // Remote 1 is a plain row with the single standard "PAL".
    f.remotes.push_back({"02:5a:00:00:0c:03", Remote("1", "02:5a:00:00:c1:01", "PAL")});
    strudevice r2 = Remote("2", "02:5a:00:00:c1:02", "NTSC,PAL");
    Set(r2.NewVersion, "2.401.0,hotfix"); // from the service: may hold a ","
    f.remotes.push_back({"02:5a:00:00:0c:03", r2});
    strudevice r3 = Remote("3", "02:5a:00:00:c1:03", "NTSC");
    r3.DownLoadStatus = 1; // downloading: the file name is not written
    r3.HasNewVersion = 0;
    f.remotes.push_back({"02:5a:00:00:0c:03", r3});
    return f;
}

// What a remote device reads back as: the fields the file carries, the rest zero.
strudevice ReadBackOf(const strudevice& w)
{
    strudevice r;
    memset(&r, 0, sizeof r);
    memcpy(r.DeviceID, w.DeviceID, sizeof r.DeviceID);
    memcpy(r.IP, w.IP, sizeof r.IP);
    memcpy(r.Mac, w.Mac, sizeof r.Mac);
    r.Port = w.Port;
    r.Vendor = w.Vendor;
    memcpy(r.Type, w.Type, sizeof r.Type);
    memcpy(r.DetailType, w.DetailType, sizeof r.DetailType);
    memcpy(r.Tag2, w.Tag2, sizeof r.Tag2);
    memcpy(r.VideoStandard, w.VideoStandard, sizeof r.VideoStandard);
    memcpy(r.SN, w.SN, sizeof r.SN);
    memcpy(r.SWVersion, w.SWVersion, sizeof r.SWVersion);
    memcpy(r.SpareText, w.SpareText, sizeof r.SpareText);
    r.CheckResult = 1;
    r.HasNewVersion = w.HasNewVersion;
    memcpy(r.NewVersion, w.NewVersion, sizeof r.NewVersion);
    r.DownLoadStatus = w.DownLoadStatus;
    if (w.DownLoadStatus == 3)
        memcpy(r.UpgradeFileName, w.UpgradeFileName, sizeof r.UpgradeFileName);
    Set(r.Xml, "<root></root>");
    return r;
}

void ExpectSameRemote(const strudevice& got, const strudevice& want, const std::string& what)
{
    // Names which remote failed when several are compared in a loop.
    SCOPED_TRACE(what);
    // Field-by-field checks first, so a failure names the field; the memcmp below then covers
    // every other byte.
    EXPECT_EQ(Get(got.DeviceID), Get(want.DeviceID));
    EXPECT_EQ(Get(got.Mac), Get(want.Mac));
    EXPECT_EQ(Get(got.VideoStandard), Get(want.VideoStandard));
    EXPECT_EQ(Get(got.SN), Get(want.SN));
    EXPECT_EQ(Get(got.NewVersion), Get(want.NewVersion));
    EXPECT_EQ(got.DownLoadStatus, want.DownLoadStatus);
    EXPECT_EQ(Get(got.UpgradeFileName), Get(want.UpgradeFileName));
    // UpgradeTarget is not carried by the file and always reads back as 0.
    EXPECT_EQ(got.UpgradeTarget, 0);
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << "every other byte";
}

TEST_F(CloudListTest, FixturePageReadsBackToTheSameRecordsMapsAndFields)
{
    const Fixture f = MakeFixture();
    const std::string path = Path();
    // Header, 3 local rows and 3 remote rows.
    ASSERT_TRUE(Export(path, f.devs, f.remotes));

    CloudCheckMap checks;
    RemoteDeviceMap remotes;
    std::vector<DEVICE_INFO> devices;
    // The import's default login gives every device "admin"/"pw".
    ASSERT_EQ(Import(path, checks, remotes, devices), CLOUD_LIST_READ_OK);
    ASSERT_EQ(devices.size(), 3u);
    // Device b, which has no check record, still gets one on read, made from zeros and its
    // version.
    ASSERT_EQ(checks.size(), 3u);

    // Device a: every field comes back, the literal "%44" as ",".
    const DEVICE_INFO& a = devices[0];
    EXPECT_EQ(Get(a.stuSearchInfo.szDeviceType), "网络摄像机");
    EXPECT_EQ(Get(a.stuSearchInfo.szDetailType), "ZQ-CAM, 巡航");
    EXPECT_EQ(Get(a.stuSearchInfo.szIP), "10.20.0.11");
    EXPECT_EQ(a.stuSearchInfo.nPort, 37777);
    EXPECT_EQ(Get(a.stuSearchInfo.szMac), "02:5a:00:00:0a:01");
    EXPECT_EQ(Get(a.stuSearchInfo.szSerialNo), "ZQSN0001");
    // The version from the check request, not the search text "V1.0.0 (search)".
    EXPECT_EQ(Get(a.stuSearchInfo.szDevSoftVersion), "V1.0.0");
    EXPECT_EQ(a.byCloudCheckOk, 1);
    EXPECT_EQ(a.byCloudHasNewVersion, 1);
    EXPECT_EQ(Get(a.szCloudNewestVersion), "V1.1.0,测试");
    EXPECT_EQ(a.nCloudUpgradeState, 3);
    EXPECT_EQ(Get(a.szCloudPackageFile), "zq_cam_1.1.bin");
    EXPECT_EQ(Get(a.szCloudText), "<root><note>a,b</note></root>");
    EXPECT_EQ(Get(a.szUserName), "admin");
    EXPECT_EQ(Get(a.szPassword), "pw");

    // checks is keyed by the upper-case MAC, while the record itself keeps the MAC as written.
    ASSERT_EQ(checks.count("02:5A:00:00:0A:01"), 1u) << "keyed by the upper-case MAC";
    // The expected record is the written one with the fields the file does not carry cleared, and
    // Tag1's literal %44 turned into a comma.
    CLOUDCHECK want = f.devs[0].check;
    want.stuRequest.RequestSize = 0; // not carried
    memset(want.stuRequest.UpdateUrl, 0, sizeof want.stuRequest.UpdateUrl);
    want.stuAnswer.AnswerSize = 0;
    memset(want.stuAnswer.PackageUrl, 0, sizeof want.stuAnswer.PackageUrl);
    Set(want.stuRequest.Tag1, "tag , literal");
    const CLOUDCHECK& got = checks["02:5A:00:00:0A:01"];
    EXPECT_EQ(Get(got.stuRequest.Language), std::string(127, 'L'));
    EXPECT_EQ(Get(got.stuRequest.Tag2), "中文,标签");
    EXPECT_EQ(Get(got.stuRequest.DevClass), "IPC,Dome");
    EXPECT_EQ(got.stuRequest.BuildTime.nYear, 2026);
    EXPECT_EQ(got.stuRequest.BuildTime.nSecond, 42);
    // Compares every byte, padding included, after the field-level checks above.
    EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << "the whole check record";

    // Device b: no check record was written as zeros; the version from the search record.
    const DEVICE_INFO& b = devices[1];
    // An empty cloud text reads back as "<root></root>".
    EXPECT_EQ(Get(b.szCloudText), "<root></root>");
    EXPECT_EQ(b.byCloudCheckOk, 0);
    const CLOUDCHECK& bc = checks["02:5A:00:00:0B:02"];
    EXPECT_EQ(Get(bc.stuRequest.SWVersion), "V0.9");
    EXPECT_EQ(bc.stuRequest.Vendor, 0);
    const QXNET_BUILD_TIME& t = bc.stuRequest.BuildTime;
    // The six zero parts written for device b do not form a valid time, so hour, minute and second
    // come back as -1.
    EXPECT_EQ(std::vector<int>({t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond}),
              std::vector<int>({0, 0, 0, -1, -1, -1}))
        << "six zero parts do not parse";

    // Recorder c: a failed download writes no file name.
    EXPECT_EQ(devices[2].nCloudUpgradeState, 4);
    EXPECT_EQ(Get(devices[2].szCloudPackageFile), "");
    EXPECT_EQ(Get(checks["02:5A:00:00:0C:03"].stuAnswer.NewVersion), "R2");

    // The three remote devices share one recorder MAC, so the map has one key.
    ASSERT_EQ(remotes.size(), 1u);
    const std::vector<strudevice>& rv = remotes["02:5A:00:00:0C:03"];
    ASSERT_EQ(rv.size(), 3u) << "in file order under the recorder's upper-case MAC";
    for (size_t i = 0; i < 3; ++i)
        ExpectSameRemote(rv[i], ReadBackOf(f.remotes[i].dev), "remote " + std::to_string(i + 1));
    // A comma from the service is restored from its %44 escape.
    EXPECT_EQ(Get(rv[1].NewVersion), "2.401.0,hotfix");
    // The video standard is quoted on disk rather than escaped, and reads back with its comma.
    EXPECT_EQ(Get(rv[1].VideoStandard), "NTSC,PAL");
}

// Every check and download state of a device and of a remote device reads back as it was
// written: the check's outcome (failed or never made, nothing offered, an offer), the
// package's state (none, downloading, to be continued, downloaded, failed) and its file
// name where it is downloaded. A remote device whose check failed is not kept.
TEST_F(CloudListTest, EveryCheckAndDownloadStateReadsBack)
{
    // One combination of check outcome, offer flag and download state.
    struct State {
        int checkOk, hasNew, download;
    };
    std::vector<State> states;
    // Download states 0 to 4, each with three outcomes: check failed, checked with no offer,
    // checked with an offer. That makes 15 devices.
    for (int download = 0; download <= 4; ++download)
        for (const State s : {State{0, 0, download}, State{1, 0, download}, State{1, 1, download}})
            states.push_back(s);
    std::vector<PageDevice> devs;
    std::vector<RemoteOf> remotes;
    for (size_t i = 0; i < states.size(); ++i) {
        const State& st = states[i];
        char mac[40];
        // A distinct MAC per device, so each device has its own check record key.
        std::snprintf(mac, sizeof mac, "02:5a:00:00:0d:%02x", unsigned(i));
        PageDevice d = Device("10.20.1." + std::to_string(i + 1), mac, "IPC", "ZQ-CAM 1");
        d.hasCheck = true;
        d.check.stuAnswer.HasNewVersion = st.hasNew;
        if (st.hasNew)
            Set(d.check.stuAnswer.NewVersion, "9.0." + std::to_string(i));
        d.info.byCloudCheckOk = BYTE(st.checkOk);
        d.info.byCloudHasNewVersion = BYTE(st.hasNew);
        Set(d.info.szCloudNewestVersion, Get(d.check.stuAnswer.NewVersion));
        d.info.nCloudUpgradeState = st.download;
        // Every device is given a file name, but only state 3 writes it; the other states must
        // read back "".
        Set(d.info.szCloudPackageFile, "pkg_" + std::to_string(i) + ".bin");
        devs.push_back(d);
        strudevice r = Remote(std::to_string(i), mac, "PAL");
        r.CheckResult = BYTE(st.checkOk);
        r.HasNewVersion = BYTE(st.hasNew);
        r.DownLoadStatus = st.download;
        // All remote devices sit under one recorder MAC that is not among the local rows, and they
        // are still read back under it.
        remotes.push_back({"02:5a:00:00:0e:01", r});
    }
    const std::string path = Path();
    ASSERT_TRUE(Export(path, devs, remotes));
    CloudCheckMap checks;
    RemoteDeviceMap readRemotes;
    std::vector<DEVICE_INFO> devices;
    ASSERT_EQ(Import(path, checks, readRemotes, devices), CLOUD_LIST_READ_OK);
    ASSERT_EQ(devices.size(), states.size());
    std::vector<strudevice> kept;
    for (size_t i = 0; i < states.size(); ++i) {
        const State& st = states[i];
        SCOPED_TRACE("check " + std::to_string(st.checkOk) + ", offer " + std::to_string(st.hasNew) + ", download "
                     + std::to_string(st.download));
        const DEVICE_INFO& d = devices[i];
        EXPECT_EQ(d.byCloudCheckOk, st.checkOk);
        EXPECT_EQ(d.byCloudHasNewVersion, st.hasNew);
        EXPECT_EQ(d.nCloudUpgradeState, st.download);
        EXPECT_EQ(Get(d.szCloudNewestVersion), Get(devs[i].info.szCloudNewestVersion));
        // A state other than 3 writes no file name, so none reads back.
        EXPECT_EQ(Get(d.szCloudPackageFile), st.download == 3 ? Get(devs[i].info.szCloudPackageFile) : "");
        // Looks the record up under the same upper-case key the reader uses.
        const CLOUDCHECK& c = checks[CloudMacKey(d.stuSearchInfo.szMac, sizeof d.stuSearchInfo.szMac)];
        EXPECT_EQ(c.stuAnswer.HasNewVersion, st.hasNew);
        EXPECT_EQ(Get(c.stuAnswer.NewVersion), Get(devs[i].check.stuAnswer.NewVersion));
        // Only remote devices whose check succeeded are expected back, in file order.
        if (st.checkOk)
            kept.push_back(ReadBackOf(remotes[i].dev));
    }
    // checkOk 0 in five of the 15 cases, so ten remote devices are expected here.
    const std::vector<strudevice>& got = readRemotes["02:5A:00:00:0E:01"];
    ASSERT_EQ(got.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        ExpectSameRemote(got[i], kept[i], "remote " + Get(kept[i].DeviceID));
}

TEST_F(CloudListTest, BytesOnDiskAreCodePage936WithCrLf)
{
    // Header titles come from the language file, which needs the app object.
    TestApp app; // the language file is found beside the program
    const Fixture f = MakeFixture();
    const std::string path = Path();
    ASSERT_TRUE(Export(path, f.devs, f.remotes));
    const std::string bytes = ReadFile(path);

    // Header: each translated title followed by ",".
    std::string header;
    // The 26 column keys in file order. Index 5 (RemoteFlag) is what tells local rows from remote
    // rows.
    for (const wchar_t* key : {L"Type",
                               L"DetailType",
                               L"DeviceName",
                               L"IP",
                               L"Port",
                               L"RemoteFlag",
                               L"HigherMac",
                               L"DeviceID",
                               L"Vendor",
                               L"DevClass",
                               L"Tag1",
                               L"Tag2",
                               L"Serial",
                               L"Language",
                               L"VideoStandard",
                               L"SN",
                               L"SWVersion",
                               L"BuildTime",
                               L"HasNewVersion",
                               L"NewVersion",
                               L"UpgradeFilePath",
                               L"DownLoadStatus",
                               L"Device Mac",
                               L"UpgradeFileName",
                               L"CheckResult",
                               L"xml"}) {
        const QString title = QString::fromWCharArray(GetLangText(key));
        // Each translated title must fit code page 936, or the header would lose characters.
        EXPECT_TRUE(QTextCodec::codecForName("GBK")->canEncode(title)) << title.toStdString();
        header += Gbk(title.toStdString()) + ",";
    }
    // Guards against the language file not being found, in which case the titles would equal their
    // keys.
    EXPECT_NE(QString::fromWCharArray(GetLangText(L"DetailType")), QStringLiteral("DetailType")) << "translated";
    // The header is followed directly by CR LF.
    ASSERT_EQ(bytes.substr(0, header.size() + 2), header + "\r\n");

    // Every line ends in CR LF, and there is no other CR or LF.
    size_t lines = 0;
    // Each LF must follow a CR and each CR must precede an LF. A lone line end inside a text would
    // split a row.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "at " << i;
            ++lines;
        } else if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "at " << i;
        }
    }
    // 1 header, 3 local rows and 3 remote rows.
    EXPECT_EQ(lines, 7u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    // Device a's row, built in UTF-8 and converted to GBK. The commas in model, class, tag,
    // version and text show as %44. The tag's literal %44 is unchanged. The 127 L's are plain
    // ASCII and need no conversion.
    const std::string rowA = Gbk("网络摄像机,ZQ-CAM%44 巡航,,10.20.0.11,37777,0,,,7,IPC%44Dome,tag %44 literal,"
                                 "中文%44标签,ZQ-CAM 巡航,")
        + std::string(127, 'L')
        + Gbk(",1,ZQSN0001,V1.0.0,2026-03-09_17:05:42,1,V1.1.0%44测试,,3,02:5a:00:00:0a:01,"
              "zq_cam_1.1.bin,1,<root><note>a%44b</note></root>\r\n");
    EXPECT_NE(bytes.find(rowA), std::string::npos) << "the local row, code page 936";
    // Device b's row: zeros for the missing check, the search version V0.9, the zero build time
    // and no file name.
    EXPECT_NE(bytes.find("IPC,ZQ-CAM 1,,10.20.0.12,37777,0,,,0,,,,,,0,,V0.9,0-00-00_00:00:00,0,,,0,"
                         "02:5a:00:00:0b:02,,0,<root></root>\r\n"),
              std::string::npos)
        << "a device without a check record";
    // Remote 2's row. The recorder MAC is written in upper case although it was given in lower
    // case. The video standard is quoted with its comma, the version is escaped, and there are 25
    // fields, which make 26 comma pieces because of the quoted comma.
    EXPECT_NE(bytes.find("IPC,ZQ-CAM 2,,192.168.77.2,37777,1,02:5A:00:00:0C:03,2,3,IPC,ZQ-CAM 2,SimpChinese,"
                         "\"NTSC,PAL\",ZQREMOTE2,2.400.0,spare,1,2.401.0%44hotfix,3,02:5a:00:00:c1:02,remote_2.bin,1,,,"
                         "<root></root>\r\n"),
              std::string::npos)
        << "a remote row: 26 fields, quoted video standard, escaped version";
    // The login given to WriteDeviceRow never reaches the file.
    EXPECT_EQ(bytes.find("admin"), std::string::npos) << "no login in the file";
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
}

TEST_F(CloudListTest, PythonCsvWithGbkSeesTheColumns)
{
    TestApp app; // the language file is found beside the program
    // The system's own first: a version manager's shim on the path is a shell script that
    // takes seconds to start on a busy machine.
    QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    const Fixture f = MakeFixture();
    const std::string path = Path();
    ASSERT_TRUE(Export(path, f.devs, f.remotes));
    // Python's csv reader honours the quotes but does not undo %44. It prints, for the first four
    // lines, the piece count, the first two fields and fields 19 and 25.
    const char* script = "import csv,sys\n"
                         "rows=list(csv.reader(open(sys.argv[1],encoding='gbk',newline='')))\n"
                         "for r in rows[:4]: print(len(r), '|'.join(r[:2]), r[19], r[25], sep='\\t')\n";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes Python's output UTF-8, whatever the locale, so it can be read back with fromUtf8.
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    p.setProcessEnvironment(env);
    p.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(path)});
    // Waits up to 30 seconds for the script to finish.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Empty pieces are skipped, so the trailing newline adds no fifth line.
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 4);
    const QString typeTitle = QString::fromWCharArray(GetLangText(L"Type"));
    const QString detailTitle = QString::fromWCharArray(GetLangText(L"DetailType"));
    // The header's trailing comma gives Python a 27th, empty field.
    EXPECT_EQ(out[0],
              QStringLiteral("27\t%1|%2\t%3\t%4")
                  .arg(typeTitle, detailTitle, QString::fromWCharArray(GetLangText(L"NewVersion")),
                       QString::fromWCharArray(GetLangText(L"xml"))))
        << "26 titles and the empty piece after the last comma";
    // Python sees the escapes as they are: %44 in the model, the version and the text.
    EXPECT_EQ(out[1], QStringLiteral("26\t网络摄像机|ZQ-CAM%44 巡航\tV1.1.0%44测试\t<root><note>a%44b</note></root>"));
    // Device b has no offer, so field 19 is empty.
    EXPECT_EQ(out[2], QStringLiteral("26\tIPC|ZQ-CAM 1\t\t<root></root>"));
    // Field 19 of the recorder row is its offered version, R2.
    EXPECT_EQ(out[3], QStringLiteral("26\tNVR|ZQ-REC 8\tR2\t<root></root>"));
}

// Local rows built field by field: the reader's rules one at a time.
TEST_F(CloudListTest, LocalRowTable)
{
    auto row = [](std::function<void(std::vector<std::string>&)> change) {
        // A valid local row of 26 fields: RemoteFlag 0 at index 5, build time at 17, status 3 at
        // 21, MAC at 22, file name at 23 and check result at 24.
        return Row({"IPC",
                    "ZQ-CAM",
                    "",
                    "10.0.0.1",
                    "37777",
                    "0",
                    "",
                    "",
                    "7",
                    "dc",
                    "t1",
                    "t2",
                    "ser",
                    "lang",
                    "1",
                    "SN1",
                    "V1",
                    "2026-01-02_03:04:05",
                    "1",
                    "V2",
                    "",
                    "3",
                    "02:5a:00:00:00:01",
                    "pkg.bin",
                    "1",
                    "<root/>"},
                   change);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> change;
        std::function<void(const DEVICE_INFO&, const CLOUDCHECK&)> expect;
    };
    const std::vector<Case> cases = {
        {"escaped commas and a literal %44",
         [](auto& f) {
             // "a%44b%44%44c" unescapes to "a,b,,c"; two escapes in a row give two commas.
             f[9] = "a%44b%44%44c";
             // "%4%444": "%4%" does not match, "%44" at index 2 becomes ",", and the last "4" is
             // copied. The result "%4,4" is not scanned again.
             f[19] = "%4%444";
         },
         [](const DEVICE_INFO& d, const CLOUDCHECK& c) {
             EXPECT_EQ(Get(c.stuRequest.DevClass), "a,b,,c");
             EXPECT_EQ(Get(c.stuAnswer.NewVersion), "%4,4") << "left to right, no rescan";
             EXPECT_EQ(Get(d.szCloudNewestVersion), "%4,4");
         }},
        {"real build time", [](auto&) {},
         [](const DEVICE_INFO&, const CLOUDCHECK& c) {
             const QXNET_BUILD_TIME& t = c.stuRequest.BuildTime;
             EXPECT_EQ(std::vector<int>({t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond, t.reserved[0]}),
                       std::vector<int>({2026, 1, 2, 3, 4, 5, 0}));
         }},
        {"build time that does not parse", [](auto& f) { f[17] = "2026-13-02_03:04:05"; },
         [](const DEVICE_INFO&, const CLOUDCHECK& c) {
             const QXNET_BUILD_TIME& t = c.stuRequest.BuildTime;
             EXPECT_EQ(std::vector<int>({t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond}),
                       std::vector<int>({0, 0, 0, -1, -1, -1}));
         }},
        {"DownLoadStatus 0 keeps the offer, not downloaded", [](auto& f) { f[21] = "0"; },
         [](const DEVICE_INFO& d, const CLOUDCHECK& c) {
             // Status 0 does not clear the offer; both the device and its check record keep it.
             EXPECT_EQ(d.nCloudUpgradeState, 0);
             EXPECT_EQ(d.byCloudHasNewVersion, 1);
             EXPECT_EQ(c.stuAnswer.HasNewVersion, 1);
             EXPECT_EQ(Get(d.szCloudNewestVersion), "V2");
         }},
        {"atoi numbers and flags",
         [](auto& f) {
             // Numbers read like atoi: " 80x" gives 80 and "abc" gives 0. Flags take any nonzero
             // value as 1, so "7" and "-2" both give 1. A status too large for an int stops at
             // 2147483647.
             f[4] = " 80x";
             f[8] = "abc";
             f[18] = "7";
             f[24] = "-2";
             f[21] = "99999999999";
         },
         [](const DEVICE_INFO& d, const CLOUDCHECK& c) {
             EXPECT_EQ(d.stuSearchInfo.nPort, 80);
             EXPECT_EQ(c.stuRequest.Vendor, 0);
             EXPECT_EQ(d.byCloudHasNewVersion, 1);
             EXPECT_EQ(d.byCloudCheckOk, 1);
             EXPECT_EQ(d.nCloudUpgradeState, 2147483647);
         }},
        {"texts cut at their limits",
         [](auto& f) {
             // Each text is cut to its field: type 40 to 31, serial 70 to 47 in the search record
             // and 63 in the request, language 200 to 127.
             f[0] = std::string(40, 'T');
             f[15] = std::string(70, 'S');
             f[13] = std::string(200, 'L');
         },
         [](const DEVICE_INFO& d, const CLOUDCHECK& c) {
             EXPECT_EQ(Get(d.stuSearchInfo.szDeviceType), std::string(31, 'T'));
             EXPECT_EQ(Get(d.stuSearchInfo.szSerialNo), std::string(47, 'S'));
             EXPECT_EQ(Get(c.stuRequest.SN), std::string(63, 'S'));
             EXPECT_EQ(Get(c.stuRequest.Language), std::string(127, 'L'));
         }},
        {"unsafe file name reads as no package", [](auto& f) { f[23] = "..%44..%44x"; },
         [](const DEVICE_INFO& d, const CLOUDCHECK& c) {
             EXPECT_EQ(Get(d.szCloudPackageFile), "");
             EXPECT_EQ(d.nCloudUpgradeState, 0);
             EXPECT_EQ(d.byCloudHasNewVersion, 1) << "the offer stands, its package is not here";
             EXPECT_EQ(c.stuAnswer.HasNewVersion, 1);
         }},
        {"file name with a path", [](auto& f) { f[23] = "/etc/passwd"; },
         [](const DEVICE_INFO& d, const CLOUDCHECK&) {
             EXPECT_EQ(Get(d.szCloudPackageFile), "");
             EXPECT_EQ(d.nCloudUpgradeState, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is read from its own fresh file: the header and one row.
        ReadBack r = ReadBytes(HeaderLine() + row(c.change));
        ASSERT_EQ(r.status, CLOUD_LIST_READ_OK);
        ASSERT_EQ(r.devices.size(), 1u);
        // The check key is the row's MAC, index 22, in upper case.
        ASSERT_EQ(r.checks.count("02:5A:00:00:00:01"), 1u);
        c.expect(r.devices[0], r.checks["02:5A:00:00:00:01"]);
    }
}

TEST_F(CloudListTest, HeaderTable)
{
    // n titles T0 and on, with or without a comma after the last one.
    auto titles = [](int n, bool trailingComma) {
        std::string line;
        for (int i = 0; i < n; ++i)
            line += (i ? "," : "") + std::string("T") + std::to_string(i);
        return line + (trailingComma ? "," : "");
    };
    // A minimal local row of 26 fields with status 3, used after every header.
    const std::string row = "IPC,M,,10.0.0.1,80,0,,,0,,,,,,0,,,x,0,,,3,02:5a:00:00:00:09,,1,x\r\n";
    // Titles in another language are accepted: only the field count of the header is checked, and
    // it is 26 here with the trailing comma.
    const std::string german = Gbk("Typ,Modell,Name,IP,Port,Entfernt,Rekorder,Kennung,Anbieter,Klasse,Merkmal 1,"
                                   "Merkmal 2,Serie,Sprache,Videonorm,SN,Version,Erstellt,Neu,Neue Version,Pfad,"
                                   "Status,MAC-Adresse,Paketdatei,Ergebnis,xml,");
    struct Case {
        const char* what;
        std::string bytes;
        CloudListReadStatus status;
    };
    // 25 or 27 header fields are refused, as are an empty file and a blank first line. LF-only and
    // lone-CR line ends are accepted.
    const std::vector<Case> cases = {
        {"25 fields", titles(25, true) + "\r\n" + row, CLOUD_LIST_BAD_HEADER},
        {"26 fields", titles(26, true) + "\r\n" + row, CLOUD_LIST_READ_OK},
        {"26 fields without the last comma", titles(26, false) + "\r\n" + row, CLOUD_LIST_READ_OK},
        {"27 fields", titles(27, true) + "\r\n" + row, CLOUD_LIST_BAD_HEADER},
        {"empty file", "", CLOUD_LIST_BAD_HEADER},
        {"only a line end", "\r\n" + row, CLOUD_LIST_BAD_HEADER},
        {"translated titles, LF only", german + "\n" + row, CLOUD_LIST_READ_OK},
        {"a translated title holding a comma", Gbk("Typ,Modell, Name,") + titles(24, true) + "\r\n" + row,
         CLOUD_LIST_BAD_HEADER},
        {"lone CR line ends", titles(26, true) + "\r" + row.substr(0, row.size() - 2) + "\r", CLOUD_LIST_READ_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("header.csv");
        WriteFile(path, c.bytes);
        CloudCheckMap checks;
        // A pre-filled entry: after a good read the map has two records, after a refused one it
        // still has just this one.
        checks["KEEP"] = CLOUDCHECK{};
        RemoteDeviceMap remotes;
        std::vector<DEVICE_INFO> devices;
        EXPECT_EQ(Import(path, checks, remotes, devices), c.status);
        const bool ok = c.status == CLOUD_LIST_READ_OK;
        EXPECT_EQ(devices.size(), ok ? 1u : 0u);
        EXPECT_EQ(checks.size(), ok ? 2u : 1u) << "a refused file adds nothing; the given map is added to";
        if (ok) {
            // The row after the header was read as a local device with its status.
            EXPECT_EQ(devices[0].nCloudUpgradeState, 3);
        }
    }
}

TEST_F(CloudListTest, RemoteRowTable)
{
    // Positions 0..24 of a remote row with video standard "PAL".
    auto row = [](std::function<void(std::vector<std::string>&)> change) {
        // Remote flag 1 at index 5, recorder MAC at 6, vendor 3 at 8, the quoted standard at 12,
        // status 3 at 18, MAC at 19, file name at 20 and check result at 21.
        return Row({"IPC",
                    "ZQ-CAM",
                    "",
                    "192.168.77.9",
                    "37777",
                    "1",
                    "02:5a:00:00:0c:03",
                    "7",
                    "3",
                    "IPC",
                    "ZQ-CAM",
                    "tag2",
                    "\"PAL\"",
                    "SNR",
                    "V1",
                    "sp",
                    "1",
                    "V2",
                    "3",
                    "02:5a:00:00:c1:09",
                    "pkg.bin",
                    "1",
                    "",
                    "",
                    "<root></root>"},
                   change);
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> change;
        size_t kept;
        std::function<void(const strudevice&)> expect;
    };
    const std::vector<Case> cases = {
        {"PAL", [](auto&) {}, 1,
         [](const strudevice& r) {
             EXPECT_EQ(Get(r.VideoStandard), "PAL");
             EXPECT_EQ(Get(r.SN), "SNR");
             EXPECT_EQ(Get(r.Mac), "02:5a:00:00:c1:09");
             EXPECT_EQ(Get(r.UpgradeFileName), "pkg.bin");
             EXPECT_EQ(r.DownLoadStatus, 3);
             EXPECT_EQ(Get(r.Xml), "<root></root>");
         }},
        {"NTSC,PAL moves the later fields",
         [](auto& f) {
             // The standard "NTSC,PAL" is split over two comma pieces as the writer emits it.
             // Every later field moves one place right, and each must still be read from its own
             // place.
             f[12] = "\"NTSC";
             f.insert(f.begin() + 13, "PAL\"");
         },
         1,
         [](const strudevice& r) {
             EXPECT_EQ(Get(r.VideoStandard), "NTSC,PAL");
             EXPECT_EQ(Get(r.SN), "SNR");
             EXPECT_EQ(Get(r.SWVersion), "V1");
             EXPECT_EQ(Get(r.SpareText), "sp");
             EXPECT_EQ(Get(r.NewVersion), "V2");
             EXPECT_EQ(r.DownLoadStatus, 3);
             EXPECT_EQ(Get(r.Mac), "02:5a:00:00:c1:09");
             EXPECT_EQ(Get(r.UpgradeFileName), "pkg.bin");
             EXPECT_EQ(Get(r.Xml), "<root></root>");
         }},
        {"NTSC,PAL row cut short",
         [](auto& f) {
             // With the quoted pair counted as one field, only 24 fields remain, and the row is
             // dropped.
             f[12] = "\"NTSC";
             f.insert(f.begin() + 13, "PAL\"");
             f.pop_back();
         },
         0, nullptr},
        {"leading apostrophe of SN", [](auto& f) { f[13] = "'0012"; }, 1,
         [](const strudevice& r) { EXPECT_EQ(Get(r.SN), "0012"); }},
        {"CheckResult 0 is dropped", [](auto& f) { f[21] = "0"; }, 0, nullptr},
        {"short row skipped", [](auto& f) { f.resize(24); }, 0, nullptr},
        {"unsafe file name reads as empty", [](auto& f) { f[20] = "..\\..\\boot.ini"; }, 1,
         [](const strudevice& r) {
             EXPECT_EQ(Get(r.UpgradeFileName), "");
             EXPECT_EQ(r.DownLoadStatus, 0);
         }},
        {"escaped comma in NewVersion", [](auto& f) { f[17] = "V2%44hotfix"; }, 1,
         [](const strudevice& r) {
             EXPECT_EQ(Get(r.NewVersion), "V2,hotfix");
             EXPECT_EQ(r.DownLoadStatus, 3);
         }},
        {"texts cut",
         [](auto& f) {
             // The IP is cut from 30 to 15 characters, the device id from 200 to 127.
             f[3] = std::string(30, '1');
             f[7] = std::string(200, 'D');
         },
         1,
         [](const strudevice& r) {
             EXPECT_EQ(Get(r.IP), std::string(15, '1'));
             EXPECT_EQ(Get(r.DeviceID), std::string(127, 'D'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadBack rb = ReadBytes(HeaderLine() + row(c.change));
        ASSERT_EQ(rb.status, CLOUD_LIST_READ_OK);
        // A file of remote rows only gives no local devices and no check records.
        EXPECT_TRUE(rb.devices.empty());
        EXPECT_TRUE(rb.checks.empty());
        const auto it = rb.remotes.find("02:5A:00:00:0C:03");
        // A missing recorder key counts as zero kept devices.
        ASSERT_EQ(it == rb.remotes.end() ? 0u : it->second.size(), c.kept);
        if (c.kept) {
            const strudevice& r = it->second[0];
            EXPECT_EQ(r.CheckResult, 1);
            EXPECT_EQ(r.UpgradeTarget, 0);
            // Vendor is read from index 8, while UpgradeTarget stays 0.
            EXPECT_EQ(r.Vendor, 3);
            c.expect(r);
        }
    }
}

TEST_F(CloudListTest, LineEndsInsideTextsDoNotSplitTheRow)
{
    // CR and LF inside texts are written as spaces, one per character, so "\r\n" becomes two
    // spaces and the row stays on one line.
    PageDevice d = Device("10.0.0.5", "02:5a:00:00:00:05", "IPC", "ZQ\rCAM");
    d.hasCheck = true;
    Set(d.check.stuRequest.Tag1, "line one\nline two");
    Set(d.info.szCloudText, "<root>\r\n<a/>\r\n</root>");
    strudevice r = Remote("9", "02:5a:00:00:c1:09", "PAL");
    Set(r.SpareText, "x\r\ny");
    const std::string path = Path();
    // The remote device is put under the local device's own MAC.
    ASSERT_TRUE(Export(path, {d}, {{"02:5a:00:00:00:05", r}}));
    const ReadBack rb = ReadBytes(ReadFile(path));
    ASSERT_EQ(rb.status, CLOUD_LIST_READ_OK);
    ASSERT_EQ(rb.devices.size(), 1u);
    EXPECT_EQ(Get(rb.devices[0].stuSearchInfo.szDetailType), "ZQ CAM");
    EXPECT_EQ(Get(rb.devices[0].szCloudText), "<root>  <a/>  </root>");
    // The MAC after the changed fields still lands in its place, which shows no field was split
    // off.
    EXPECT_EQ(Get(rb.devices[0].stuSearchInfo.szMac), "02:5a:00:00:00:05");
    EXPECT_EQ(Get(rb.checks.at("02:5A:00:00:00:05").stuRequest.Tag1), "line one line two");
    ASSERT_EQ(rb.remotes.at("02:5A:00:00:00:05").size(), 1u);
    EXPECT_EQ(Get(rb.remotes.at("02:5A:00:00:00:05")[0].SpareText), "x  y");
}

TEST_F(CloudListTest, LaterRowOfOneMacReplacesItsCheckRecord)
{
    // Both rows have one MAC, differing only in case, so they share one upper-case key. The second
    // row's record replaces the first.
    const ReadBack r = ReadBytes(HeaderLine()
                                 + "IPC,A,,10.0.0.1,80,0,,,1,,,,,,0,,,x,1,first,,3,02:5a:00:00:00:01,,1,x\r\n"
                                   "IPC,B,,10.0.0.2,80,0,,,2,,,,,,0,,,x,1,second,,3,02:5A:00:00:00:01,,1,x\r\n");
    ASSERT_EQ(r.status, CLOUD_LIST_READ_OK);
    EXPECT_EQ(r.devices.size(), 2u) << "both devices are returned";
    ASSERT_EQ(r.checks.size(), 1u);
    // Vendor 2 and "second" come from the later row.
    EXPECT_EQ(r.checks.begin()->second.stuRequest.Vendor, 2);
    EXPECT_EQ(Get(r.checks.begin()->second.stuAnswer.NewVersion), "second");
}

TEST_F(CloudListTest, FilesBeyondTheLimitsAreRefusedWhole)
{
    const std::string big = Path("big.csv");
    WriteFile(big, HeaderLine() + "IPC,A,,10.0.0.1,80,0,,,1,,,,,,0,,,x,1,v,,3,02:5a:00:00:00:01,,1,x\r\n");
    {
        QFile f(QString::fromStdString(big));
        // Growing the file one byte past kMaxFileBytes must refuse it whole, though its contents
        // are a valid list.
        ASSERT_TRUE(f.resize(CDeviceListCsv::kMaxFileBytes + 1)); // sparse: no disk taken
    }
    const std::string many = Path("many.csv");
    WriteFile(many,
              HeaderLine() + "IPC,A,,10.0.0.1,80,0,,,1,,,,,,0,,,x,1,v,,3,02:5a:00:00:00:01,,1,x\r\n"
                  + std::string(CDeviceListCsv::kMaxRows, '\n'));
    // Each refusal has its own status, a missing file included.
    for (const auto& [path, status] : {std::pair<std::string, CloudListReadStatus>{big, CLOUD_LIST_TOO_LARGE},
                                       {many, CLOUD_LIST_TOO_MANY_ROWS},
                                       {Path("missing.csv"), CLOUD_LIST_CANNOT_OPEN}}) {
        CloudCheckMap checks;
        RemoteDeviceMap remotes;
        std::vector<DEVICE_INFO> devices;
        EXPECT_EQ(Import(path, checks, remotes, devices), status) << path;
        // A refused file adds nothing to any of the three outputs.
        EXPECT_TRUE(devices.empty() && checks.empty() && remotes.empty());
    }
}

TEST_F(CloudListTest, LoginComesFromTheSettingsCutToItsFields)
{
    CConfigRegistry& settings = CConfigRegistry::Instance();
    const std::wstring oldUser = settings.User, oldPassword = settings.LoginPassword;
    // 30 ASCII characters plus one 3-byte character make 33 bytes. The cut drops the whole
    // character, leaving 30 'u', rather than keeping part of its bytes.
    settings.User = std::wstring(30, L'u') + L"用"; // 33 bytes of UTF-8
    // 62 ASCII characters plus one 3-byte character make 65 bytes; the cut leaves 62 'p'.
    settings.LoginPassword = std::wstring(62, L'p') + L"密"; // 65 bytes
    // The login is taken from the settings at this call; the settings are restored straight after,
    // so later tests see their old values.
    const CloudListLogin login = CCloudListFile::SettingsLogin();
    settings.User = oldUser;
    settings.LoginPassword = oldPassword;

    const std::string path = Path();
    WriteFile(path, HeaderLine() + "IPC,A,,10.0.0.1,80,0,,,1,,,,,,0,,,x,1,v,,3,02:5a:00:00:00:01,,1,x\r\n");
    CloudCheckMap checks;
    RemoteDeviceMap remotes;
    std::vector<DEVICE_INFO> devices;
    // The devices read take their user name and password from this login, not from the file.
    ASSERT_EQ(Import(path, checks, remotes, devices, login), CLOUD_LIST_READ_OK);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(Get(devices[0].szUserName), std::string(30, 'u')) << "no character is split";
    EXPECT_EQ(Get(devices[0].szPassword), std::string(62, 'p'));
}

TEST_F(CloudListTest, OldFileStaysUntilACompleteCommit)
{
    const std::string path = Path();
    // Content that is not a list; it must survive every write below that is not committed.
    WriteFile(path, "old list\r\n");
    const Fixture f = MakeFixture();
    std::string staged;
    {
        CCloudListFile file(path.c_str());
        ASSERT_TRUE(file.WriteListHeader());
        EXPECT_TRUE(file.WriteDeviceRow(&f.devs[0].info.stuSearchInfo, &f.devs[0].check, 3, "a.bin", true, "", "", ""));
        // Rows written so far do not touch the list file.
        EXPECT_EQ(ReadFile(path), "old list\r\n");
        // Finished, the new file is whole where it is staged, under the list file's name.
        ASSERT_TRUE(file.Finish());
        staged = ReadFile(file.StagedPath());
        EXPECT_EQ(QFileInfo(QString::fromStdString(file.StagedPath())).fileName().toStdString(),
                  CCloudListFile::kFileName);
        // Two LF bytes: the header and one row.
        EXPECT_EQ(std::count(staged.begin(), staged.end(), '\n'), 2) << staged;
        EXPECT_EQ(ReadFile(path), "old list\r\n");
    } // never committed
    EXPECT_EQ(ReadFile(path), "old list\r\n");
    {
        // Writes stop once the file would pass 100 bytes, so the header already fails.
        FileSizeLimit limit(100); // the file may not grow past 100 bytes: within the header
        ASSERT_TRUE(limit.ok);
        CCloudListFile file(path.c_str());
        // After the failed header, the row and Commit fail too.
        EXPECT_FALSE(file.WriteListHeader());
        EXPECT_FALSE(
            file.WriteDeviceRow(&f.devs[0].info.stuSearchInfo, &f.devs[0].check, 3, "a.bin", true, "", "", ""));
        EXPECT_FALSE(file.Commit());
        // The error recorded is not a full disk or quota error.
        EXPECT_TRUE(file.Errno() != ENOSPC && file.Errno() != EDQUOT) << "a file too large is no full disk";
    }
    EXPECT_EQ(ReadFile(path), "old list\r\n") << "a failed write never replaces the old file";
    // The failed attempt leaves only the old file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
    {
        CCloudListFile file(path.c_str());
        ASSERT_TRUE(file.WriteListHeader());
        EXPECT_TRUE(file.WriteDeviceRow(&f.devs[0].info.stuSearchInfo, &f.devs[0].check, 3, "a.bin", true, "", "", ""));
        // Commit also finishes the file when Finish was not called first.
        EXPECT_TRUE(file.Commit()) << "finished by the commit";
    }
    // The committed file has the same bytes as the staged one made by Finish earlier.
    EXPECT_EQ(ReadFile(path), staged);
    // Hidden entries are counted too, so a staging folder left behind would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1)
        << "no staging folder left";
}

TEST(CloudPackagePath, PlainFileNamesOnly)
{
    struct Case {
        std::string name;
        bool ok;
    };
    // Accepted: plain names, non-ASCII names included. Refused: empty, ".", "..", any name holding
    // "..", slashes, backslashes and control characters such as TAB and DEL.
    const std::vector<Case> cases = {
        {"zq_cam_1.1.bin", true},
        {"", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"a\x01"
         "b",
         false},
        {"a\tb", false},
        {"a\x7f", false},
        {"固件包.bin", true},
        {"..", false},
        {".", false},
        {"x..y", false},
        {"/abs.bin", false},
    };
    for (const Case& c : cases) {
        // "unchanged" shows that a refused name leaves the output untouched.
        std::string path = "unchanged";
        // A folder given with its trailing slash gets no second one.
        EXPECT_EQ(MakeCloudPackagePath(L"/srv/downloads/", c.name, path), c.ok) << c.name;
        EXPECT_EQ(path, c.ok ? "/srv/downloads/" + c.name : "unchanged") << c.name;
    }
    std::string path;
    // A folder without a trailing slash gets one, and the wide folder name becomes UTF-8.
    EXPECT_TRUE(MakeCloudPackagePath(L"/data/下载", "a.bin", path));
    EXPECT_EQ(path, "/data/下载/a.bin") << "the folder as UTF-8";
    // No folder means no package path.
    EXPECT_FALSE(MakeCloudPackagePath(L"", "a.bin", path)) << "no folder set";

    CConfigRegistry& settings = CConfigRegistry::Instance();
    const std::wstring old = settings.DownloadPath;
    // CloudPackagePath takes its folder from the DownloadPath setting. The setting is restored
    // before the result is checked, so a failing check does not leak it into later tests.
    settings.DownloadPath = L"/tmp/orv-dl";
    EXPECT_TRUE(CloudPackagePath("p.bin", path));
    settings.DownloadPath = old;
    EXPECT_EQ(path, "/tmp/orv-dl/p.bin");
}

} // namespace

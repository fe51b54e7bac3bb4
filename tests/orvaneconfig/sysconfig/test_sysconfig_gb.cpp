// The job's GB28181 imports (by name, and both servers of type 9001 at certificate level
// 3 or more) and the server address, against the emulator: field by field, what stays the
// device's, missing rows, failures and the channel array's bounds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../devsdk/forwarder.h"
#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "SysTabEventImp.h"
#include "backend/SFQtProcess.h"
#include "emu_fixture.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "raw_session.h"
#include "sysconfig_jobs.h"

using sysconfigtest::Item;

namespace {

template <size_t N> void Put(char (&field)[N], const std::string& text)
{
    ASSERT_LT(text.size(), N) << text;
    memset(field, 0, N);
    memcpy(field, text.data(), text.size());
}

// A text of n characters: the tag, then digits.
std::string Long(const std::string& tag, size_t n)
{
    std::string t = tag;
    while (t.size() < n)
        t += char('0' + t.size() % 10);
    return t.substr(0, n);
}

// A row whose every field of server s tells it apart; texts at their limits.
GB28181_TEMPLATE_INFO Row(bool allEnable, int enable1, int enable2)
{
    GB28181_TEMPLATE_INFO row;
    memset(&row, 0, sizeof row);
    row.AllEnable = allEnable;
    for (int s = 0; s < 2; ++s) {
        GB28181_SERVER_INFO& v = row.Server[s];
        const std::string t = "S" + std::to_string(s + 1);
        v.Enable = s == 0 ? enable1 : enable2;
        Put(v.SipSvrId, Long(t + "sip", 23));
        Put(v.Domain, Long(t + "domain", 127));
        Put(v.SipSvrIp, s == 0 ? "192.0.2.111" : "198.51.100.22");
        Put(v.DeviceId, Long(t + "dev", 23));
        Put(v.Password, Long(t + "pw", 23));
        v.LocalSipPort = uint16_t(5070 + s);
        v.SipSvrPort = uint16_t(65535 - s);
        v.SipRegExpires = 7200 + s;
        v.RegInterval = 99;
        v.KeepAliveCircle = 45 + s;
        v.MaxTimeoutTimes = 6 + s;
        Put(v.CivilCode, Long(t + "civ", 23));
        Put(v.IntervideoID, Long(t + "ivd", 23));
        Put(v.ChannelId, Long(t + "ch", 23));
        v.ChannelAlarmLevel = 3 + s;
        Put(v.AlarmChannelId, Long(t + "al", 23));
        v.AlarmChannelAlarmLevel = 5 + s;
        Put(v.AudioOutPutChnId, Long(t + "au", 23));
    }
    return row;
}

// The texts and ints a row's server block writes, by the device's keys.
void ExpectServer(const Json::Value& dev, const GB28181_SERVER_INFO& v, const std::string& what)
{
    EXPECT_EQ(dev["SipServerId"].asString(), v.SipSvrId) << what;
    EXPECT_EQ(dev["Domain"].asString(), v.Domain) << what;
    EXPECT_EQ(dev["SipServerIp"].asString(), v.SipSvrIp) << what;
    EXPECT_EQ(dev["DeviceID"].asString(), v.DeviceId) << what;
    EXPECT_EQ(dev["Password"].asString(), v.Password) << what;
    EXPECT_EQ(dev["LocalSipPort"].asInt(), v.LocalSipPort) << what;
    EXPECT_EQ(dev["SipServerPort"].asInt(), v.SipSvrPort) << what;
    EXPECT_EQ(dev["RegExpires"].asInt(), v.SipRegExpires) << what;
    EXPECT_EQ(dev["KeepAlive"].asInt(), v.KeepAliveCircle) << what;
    EXPECT_EQ(dev["MaxTimeouts"].asInt(), v.MaxTimeoutTimes) << what;
    EXPECT_EQ(dev["CivilCode"].asString(), v.CivilCode) << what;
    EXPECT_EQ(dev["IntervideoId"].asString(), v.IntervideoID) << what;
    EXPECT_EQ(dev["Channels"][0]["ID"].asString(), v.ChannelId) << what;
    EXPECT_EQ(dev["Channels"][0]["Level"].asInt(), v.ChannelAlarmLevel) << what;
    EXPECT_EQ(dev["Alarms"][0]["ID"].asString(), v.AlarmChannelId) << what;
    EXPECT_EQ(dev["Alarms"][0]["Level"].asInt(), v.AlarmChannelAlarmLevel) << what;
}

// The entries after the first of each list of a server, for comparing what must stay.
Json::Value Rest(const Json::Value& server)
{
    Json::Value rest;
    for (const char* list : {"Channels", "Alarms", "AudioOuts"}) {
        rest[list] = Json::arrayValue;
        for (Json::ArrayIndex i = 1; i < server[list].size(); ++i)
            rest[list].append(server[list][i]);
    }
    return rest;
}

class GbJobTest : public sysconfigtest::JobTest<QApplication> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(JobTest::SetUp());
        CConfigLogic::JobWaits().certStateMs = 2000;
        CConfigLogic::JobWaits().getConfigMs = 2000;
        CConfigLogic::JobWaits().setConfigMs = 2000;
    }
    // One batch of type over the devices (direct logins, or through port for a proxied
    // one); their result codes in order.
    std::vector<int> Run(emutest::Fleet& fleet, int type, std::vector<int> devices, int proxyPort = 0)
    {
        logic->ResetJobs();
        for (int i : devices)
            logic->AddJob(proxyPort ? proxyPort : 37777, fleet.Ip(i).c_str(), "admin", "admin123", fleet.Mac(i).c_str(),
                          proxyPort ? 1 : 0, "IPC", Item(i), "", "");
        EXPECT_TRUE(RunBatch(type));
        return Results();
    }
    static void SetLevel(emutest::Fleet& fleet, int i, const char* level)
    {
        Json::Value s;
        s["certState"] = level;
        ASSERT_TRUE(fleet.emu.Set(i, s));
    }
    static Json::Value Gb(emutest::Fleet& fleet, int i) { return fleet.emu.Device(i)["gb28181"]; }
};

TEST(GbChannels, ArrayHoldsOneToMaxElements)
{
    const int cases[][2]
        = {{0, 1}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {4, 4}, {1024, 1024}, {1025, 1024}, {2000, 1024}, {INT_MAX, 1024}};
    for (const auto& c : cases)
        EXPECT_EQ(CConfigLogic::GbChannelElements(c[0]), c[1]) << c[0];
}

// By name: server 1 of the row lands in the device's fields; the module switch follows
// "AllEnable"; everything the record does not name, server 2 and the entries after the
// first stay the device's.
TEST_F(GbJobTest, PlainImportWritesServerOneAndKeepsTheRest)
{
    emutest::Fleet fleet(1, {"NVR"});
    ASSERT_TRUE(fleet.started);
    SetLevel(fleet, 0, "V2");
    for (bool allEnable : {false, true}) {
        const Json::Value before = Gb(fleet, 0);
        const GB28181_TEMPLATE_INFO row = Row(allEnable, 2, 1);
        logic->SetGB28181Data({{fleet.Ip(0), row}});
        fleet.emu.ClearLog();
        ASSERT_EQ(Run(fleet, SYSCONFIG_GB28181, {0}), std::vector<int>{1}) << allEnable;
        EXPECT_EQ(fleet.emu.Calls("setConfig", 0).size(), 1u);
        EXPECT_TRUE(fleet.emu.Calls("setConfigByType", 0).empty());
        const Json::Value after = Gb(fleet, 0);
        EXPECT_EQ(after["Enable"].asInt(), allEnable ? 1 : 0);
        EXPECT_EQ(after["DeviceMode"], before["DeviceMode"]);
        const Json::Value& s1 = after["Servers"][0];
        ExpectServer(s1, row.Server[0], "server 1");
        // Not in the record: the device's own values.
        EXPECT_EQ(s1["AccessMode"], before["Servers"][0]["AccessMode"]);
        EXPECT_EQ(s1["RegInterval"], before["Servers"][0]["RegInterval"]);
        EXPECT_EQ(Rest(s1), Rest(before["Servers"][0])) << "entries after the first";
        EXPECT_EQ(s1["AudioOuts"], before["Servers"][0]["AudioOuts"]);
        EXPECT_EQ(after["Servers"][1], before["Servers"][1]);
        EXPECT_GE(s1["Channels"].size(), 16u);
    }
    // The certificate calls read the new device ID.
    EXPECT_EQ(fleet.emu.Device(0)["gbId"].asString(), Row(true, 2, 1).Server[0].DeviceId);
}

// A recorder with the most channel entries the by-name form holds reads and writes it whole.
TEST_F(GbJobTest, PlainImportOnARecorderWithEveryChannelEntry)
{
    emutest::Fleet fleet(1, {"NVR-ch2000"});
    ASSERT_TRUE(fleet.started);
    SetLevel(fleet, 0, "V2");
    // The job under test is the import, not a failing login: on a loaded machine the login
    // to this recorder took longer than the fixture's short connect wait, so the program's.
    CConfigLogic::JobWaits().connectMs = CConfigLogic::Waits().connectMs;
    const Json::Value before = Gb(fleet, 0);
    ASSERT_EQ(before["Servers"][0]["Channels"].size(), 256u);
    logic->SetGB28181Data({{fleet.Ip(0), Row(true, 1, 1)}});
    ASSERT_EQ(Run(fleet, SYSCONFIG_GB28181, {0}), std::vector<int>{1});
    const Json::Value after = Gb(fleet, 0);
    EXPECT_EQ(after["Servers"][0]["Channels"][0]["ID"].asString(), Row(true, 1, 1).Server[0].ChannelId);
    EXPECT_EQ(Rest(after["Servers"][0]), Rest(before["Servers"][0]));
}

// By name, an empty "ChannelId" / "AlarmChannelId" with level 0 clears the first entry
// even when it is the only one the device fills: a one-channel camera, and alarm inputs
// after the first left empty.
TEST_F(GbJobTest, PlainImportClearsTheOnlyFilledEntry)
{
    emutest::Fleet fleet(1, {"IPC-ch1"});
    ASSERT_TRUE(fleet.started);
    SetLevel(fleet, 0, "V2");
    Json::Value blank;
    Json::Value& alarms = blank["gb28181"]["Servers"][0]["Alarms"];
    alarms.append(Json::objectValue);
    for (int i = 1; i < 4; ++i) {
        Json::Value e;
        e["ID"] = "";
        e["Level"] = 0;
        alarms.append(e);
    }
    ASSERT_TRUE(fleet.emu.Set(0, blank));
    const Json::Value before = Gb(fleet, 0)["Servers"][0];
    ASSERT_EQ(before["Channels"].size(), 1u);
    ASSERT_FALSE(before["Channels"][0]["ID"].asString().empty());
    ASSERT_FALSE(before["Alarms"][0]["ID"].asString().empty());
    ASSERT_TRUE(before["Alarms"][1]["ID"].asString().empty());

    GB28181_TEMPLATE_INFO row = Row(true, 1, 1);
    for (GB28181_SERVER_INFO& v : row.Server) {
        Put(v.ChannelId, "");
        v.ChannelAlarmLevel = 0;
        Put(v.AlarmChannelId, "");
        v.AlarmChannelAlarmLevel = 0;
    }
    logic->SetGB28181Data({{fleet.Ip(0), row}});
    ASSERT_EQ(Run(fleet, SYSCONFIG_GB28181, {0}), std::vector<int>{1});
    const Json::Value after = Gb(fleet, 0)["Servers"][0];
    ExpectServer(after, row.Server[0], "server 1");
    EXPECT_EQ(Rest(after), Rest(before));
}

// Type 9001: both servers, "Enable" + 1 as the access mode (0 for other values); the
// switch, "RegInterval" and the entries after the first stay the device's.
TEST_F(GbJobTest, ExImportWritesBothServers)
{
    emutest::Fleet fleet(1, {"NVR"});
    ASSERT_TRUE(fleet.started);
    SetLevel(fleet, 0, "V3");
    const struct {
        int enable1, enable2, mode1, mode2;
    } cases[] = {{2, 0, 3, 1}, {1, 2, 2, 3}, {3, -1, 0, 0}};
    for (const auto& c : cases) {
        const Json::Value before = Gb(fleet, 0);
        const GB28181_TEMPLATE_INFO row = Row(false, c.enable1, c.enable2);
        logic->SetGB28181Data({{fleet.Ip(0), row}});
        fleet.emu.ClearLog();
        ASSERT_EQ(Run(fleet, SYSCONFIG_GB28181, {0}), std::vector<int>{1}) << c.enable1;
        EXPECT_TRUE(fleet.emu.Calls("setConfig", 0).empty());
        std::vector<Json::Value> writes = fleet.emu.Calls("setConfigByType", 0);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0]["args"]["type"].asInt(), 9001);
        const Json::Value after = Gb(fleet, 0);
        EXPECT_EQ(after["Enable"], before["Enable"]) << "\"AllEnable\" is not this form's";
        const int modes[2] = {c.mode1, c.mode2};
        for (int s = 0; s < 2; ++s) {
            const Json::Value& dev = after["Servers"][s];
            const std::string what = "server " + std::to_string(s + 1) + " enable " + std::to_string(c.enable1);
            ExpectServer(dev, row.Server[s], what);
            EXPECT_EQ(dev["AccessMode"].asInt(), modes[s]) << what;
            EXPECT_EQ(dev["AudioOuts"][0].asString(), row.Server[s].AudioOutPutChnId) << what;
            EXPECT_EQ(dev["RegInterval"], before["Servers"][s]["RegInterval"]) << what;
            EXPECT_EQ(Rest(dev), Rest(before["Servers"][s])) << what;
        }
    }
}

// A row whose IP differs from the device's in any character is no row: the plain form
// names it, the level-3 form fails; neither writes.
TEST_F(GbJobTest, DeviceWithoutARowIsMarkedAndNotWritten)
{
    emutest::Fleet fleet(2, {"IPC", "NVR"});
    ASSERT_TRUE(fleet.started);
    SetLevel(fleet, 0, "V2");
    SetLevel(fleet, 1, "V3");
    for (const std::string& key :
         {fleet.Ip(0) + " ", fleet.Ip(0).substr(0, fleet.Ip(0).size() - 1), fleet.Ip(1) + "0"}) {
        logic->SetGB28181Data({{key, Row(true, 1, 1)}});
        fleet.emu.ClearLog();
        EXPECT_EQ(Run(fleet, SYSCONFIG_GB28181, {0, 1}),
                  (std::vector<int>{SYSCONFIG_ERROR_GB28181_NOROW, SYSCONFIG_ERROR_GB28181}))
            << key;
        EXPECT_TRUE(fleet.emu.Calls("setConfig").empty());
        EXPECT_TRUE(fleet.emu.Calls("setConfigByType").empty());
    }
}

// Reads and writes that fail give the common failure; nothing is retried.
TEST_F(GbJobTest, FailedReadsAndWritesFail)
{
    emutest::Fleet fleet(2, {"IPC", "NVR"});
    ASSERT_TRUE(fleet.started);
    SetLevel(fleet, 0, "V2");
    SetLevel(fleet, 1, "V4");
    logic->SetGB28181Data({{fleet.Ip(0), Row(true, 1, 1)}, {fleet.Ip(1), Row(true, 1, 1)}});
    for (const char* op : {"getConfig", "setConfig"}) {
        const Json::Value before = Gb(fleet, 0);
        ASSERT_TRUE(fleet.emu.InjectFault(0, op, "error", 0x80000002));
        fleet.emu.ClearLog();
        EXPECT_EQ(Run(fleet, SYSCONFIG_GB28181, {0}), std::vector<int>{SYSCONFIG_ERROR_GB28181}) << op;
        EXPECT_EQ(fleet.emu.Calls(op, 0).size(), 1u) << op;
        EXPECT_EQ(Gb(fleet, 0), before) << op;
    }
    for (const char* op : {"getConfigByType", "setConfigByType"}) {
        const Json::Value before = Gb(fleet, 1);
        ASSERT_TRUE(fleet.emu.InjectFault(1, op, "error", 0x80000002));
        fleet.emu.ClearLog();
        EXPECT_EQ(Run(fleet, SYSCONFIG_GB28181, {1}), std::vector<int>{SYSCONFIG_ERROR_GB28181}) << op;
        EXPECT_EQ(fleet.emu.Calls(op, 1).size(), 1u) << op;
        EXPECT_EQ(Gb(fleet, 1), before) << op;
    }
    // Without faults both go through.
    EXPECT_EQ(Run(fleet, SYSCONFIG_GB28181, {0, 1}), (std::vector<int>{1, 1}));
}

// The channel array follows the login's channel count within 1..1024: a device that
// reports none still gets its channel ID; 2000 channels through the proxy's block work.
TEST_F(GbJobTest, ChannelIdReachesTheDeviceWhateverTheLoginReports)
{
    emutest::Fleet fleet(3, {"NVR-ch4", "NVR-ch2000", "NVR"});
    ASSERT_TRUE(fleet.started);
    Json::Value none;
    none["channels"] = 0;
    ASSERT_TRUE(fleet.emu.Set(2, none));
    devtest::Forwarder proxy(fleet.Ip(1), 37777);
    for (int i = 0; i < 3; ++i)
        SetLevel(fleet, i, "V3");
    const struct {
        int device;
        int proxyPort;
        int reported;
    } cases[] = {{2, 0, 0}, {0, 0, 4}, {1, proxy.localPort, 2000}};
    for (const auto& c : cases) {
        GB28181_TEMPLATE_INFO row = Row(true, 1, 1);
        Put(row.Server[0].ChannelId, "CH-of-" + std::to_string(c.reported));
        logic->SetGB28181Data({{fleet.Ip(c.device), row}});
        fleet.emu.ClearLog();
        EXPECT_EQ(Run(fleet, SYSCONFIG_GB28181, {c.device}, c.proxyPort), std::vector<int>{1}) << c.reported;
        std::vector<Json::Value> logins = fleet.emu.Calls("login", c.device);
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(Gb(fleet, c.device)["Servers"][0]["Channels"][0]["ID"].asString(), row.Server[0].ChannelId)
            << c.reported;
    }
}

// The server address: 63 characters written whole, the port replacing the device's; a
// failed read is 45 and a failed write 46, and neither changes the device.
TEST_F(GbJobTest, ServerAddressReachesTheDevice)
{
    emutest::Fleet fleet(2, {"IPC", "SD"});
    ASSERT_TRUE(fleet.started);
    const std::string address = Long("srv", 63);
    logic->SetServerInfo(address, 7001);
    EXPECT_EQ(Run(fleet, SYSCONFIG_SERVERINFO, {0, 1}), (std::vector<int>{1, 1}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fleet.emu.Device(i)["serverAddress"]["Address"].asString(), address);
        EXPECT_EQ(fleet.emu.Device(i)["serverAddress"]["Port"].asInt(), 7001);
    }
    // A longer text is cut to the field's 63 bytes.
    logic->SetServerInfo(address + "X", 0);
    EXPECT_EQ(Run(fleet, SYSCONFIG_SERVERINFO, {0}), std::vector<int>{1});
    EXPECT_EQ(fleet.emu.Device(0)["serverAddress"]["Address"].asString(), address);
    EXPECT_EQ(fleet.emu.Device(0)["serverAddress"]["Port"].asInt(), 0);

    logic->SetServerInfo("192.0.2.99", 65535);
    const Json::Value before = fleet.emu.Device(1)["serverAddress"];
    ASSERT_TRUE(fleet.emu.InjectFault(1, "getConfigByType", "error", 0x80000002));
    EXPECT_EQ(Run(fleet, SYSCONFIG_SERVERINFO, {1}), std::vector<int>{SYSCONFIG_ERROR_SERVER_READ});
    ASSERT_TRUE(fleet.emu.InjectFault(1, "setConfigByType", "error", 0x80000002));
    EXPECT_EQ(Run(fleet, SYSCONFIG_SERVERINFO, {1}), std::vector<int>{SYSCONFIG_ERROR_SERVER_WRITE});
    EXPECT_EQ(fleet.emu.Device(1)["serverAddress"], before);
    EXPECT_EQ(Run(fleet, SYSCONFIG_SERVERINFO, {1}), std::vector<int>{1});
    EXPECT_EQ(fleet.emu.Device(1)["serverAddress"]["Address"].asString(), "192.0.2.99");
    EXPECT_EQ(fleet.emu.Device(1)["serverAddress"]["Port"].asInt(), 65535);
}

// The download's path checks in their order, with the byte limits counted in code page
// 936 (a Chinese character is two bytes there, three in UTF-8).
TEST(TemplatePath, ChecksInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::wstring base = dir.path().toStdWString();
    const std::wstring chinese = base + L"/国标";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdWString(chinese)));
    const wchar_t* const longPath = L"Path Length too Long.";
    const wchar_t* const illegal = L"Path contains illegal symbols.";
    const std::wstring han(125, L'中');
    struct Case {
        std::wstring path;
        const wchar_t* refusal;
        std::wstring written; // when accepted
    } cases[] = {
        {base + L"/GB28181_Templet", nullptr, base + L"/GB28181_Templet.xlsx"},
        {base + L"/a.xlsx", nullptr, base + L"/a.xlsx"},
        {base + L"/a.xlsx.bak", nullptr, base + L"/a.xlsx.bak"},
        {base + L"/name.txt", nullptr, base + L"/name.txt.xlsx"},
        {chinese + L"/模板", nullptr, chinese + L"/模板.xlsx"},
        {base + L"/missing/a.xlsx", illegal, L""},
        {base + L"/missing/a*b.xlsx", illegal, L""},
        {L"no-folder.xlsx", illegal, L""},
        {L"C:\\folder\\a.xlsx", illegal, L""},
        {std::wstring(L"/") + std::wstring(250, L'n') + L".xlsx", nullptr, L""},
        {std::wstring(L"/") + std::wstring(251, L'n') + L".xlsx", longPath, L""},
        {L"/" + han + L".xlsx", nullptr, L""},
        {L"/" + han + L"a.xlsx", longPath, L""},
        {std::wstring(L"/") + std::wstring(259, L'n'), longPath, L""},
        {std::wstring(L"/") + std::wstring(255, L'n'), longPath, L""},
        {base + L"/" + std::wstring(260, L'n'), longPath, L""},
    };
    for (Case& c : cases) {
        std::wstring path = c.path;
        const wchar_t* got = CSysTabEventImp::CheckTemplatePath(path);
        EXPECT_EQ(got ? std::wstring(got) : L"-", c.refusal ? std::wstring(c.refusal) : L"-")
            << QString::fromStdWString(c.path).toStdString();
        if (!got && !c.written.empty()) {
            EXPECT_EQ(path, c.written);
        }
    }
    for (wchar_t bad : std::wstring(L"\\:*?\"><|")) {
        std::wstring path = base + L"/a" + bad + L"b.xlsx";
        const wchar_t* got = CSysTabEventImp::CheckTemplatePath(path);
        EXPECT_TRUE(got && std::wstring(got) == illegal) << char(bad);
    }
}

// What the device cannot hold is refused whole: by the library before any call (a text
// without its end, an array without its pointer), by the device after it (more entries than
// it has, a text over its limit); the device keeps what it had.
TEST_F(GbJobTest, DeviceRefusesWhatItCannotHold)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    LONG h = sysconfigtest::Login(fleet.Ip(0));
    ASSERT_GT(h, 0);
    const Json::Value before = fleet.emu.Device(0);

    QXNET_SERVER_ADDRESS server{};
    server.dwSize = sizeof server;
    memset(server.szAddress, 'a', sizeof server.szAddress);
    fleet.emu.ClearLog();
    EXPECT_FALSE(
        QXNet_SetConfigByType(h, QXNET_CFG_SERVER_ADDRESS, -1, &server, sizeof server, 2000, nullptr, nullptr));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
    server.dwSize = 64;
    EXPECT_FALSE(QXNet_GetConfigByType(h, QXNET_CFG_SERVER_ADDRESS, -1, &server, sizeof server, 2000, nullptr));
    EXPECT_TRUE(fleet.emu.Calls("setConfigByType", 0).empty());
    EXPECT_TRUE(fleet.emu.Calls("getConfigByType", 0).empty());

    auto record = std::make_unique<QXNET_GB28181_EX>();
    CConfigLogic::GbArrays arrays(*record, 1);
    ASSERT_TRUE(QXNet_GetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr));
    EXPECT_STREQ(record->stuServers[0].szDeviceId, before["gbId"].asCString());
    EXPECT_STREQ(record->stuServers[0].pChannels[0].szId,
                 before["gb28181"]["Servers"][0]["Channels"][0]["ID"].asCString());
    auto wrong = std::make_unique<QXNET_GB28181_EX>(*record);
    wrong->stuServers[0].pAlarms = nullptr;
    EXPECT_FALSE(
        QXNet_SetConfigByType(h, QXNET_CFG_GB28181_EX, -1, wrong.get(), sizeof *wrong, 2000, nullptr, nullptr));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
    memset(record->stuServers[0].szPassword, 'p', sizeof record->stuServers[0].szPassword);
    EXPECT_FALSE(
        QXNet_SetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr, nullptr));
    EXPECT_TRUE(fleet.emu.Calls("setConfigByType", 0).empty());
    EXPECT_EQ(fleet.emu.Device(0)["gb28181"], before["gb28181"]);
    EXPECT_EQ(fleet.emu.Device(0)["serverAddress"], before["serverAddress"]);

    // The control interface keeps to the same limits.
    Json::Value tooMany;
    tooMany["gb28181"]["Servers"][0]["Channels"] = Json::arrayValue;
    for (int k = 0; k < 2; ++k)
        tooMany["gb28181"]["Servers"][0]["Channels"].append(Json::Value(Json::objectValue));
    EXPECT_FALSE(fleet.emu.Set(0, tooMany)) << "an IPC has one channel entry";
    Json::Value longDomain;
    longDomain["gb28181"]["Servers"][0] = Json::objectValue; // server 1 as it is
    longDomain["gb28181"]["Servers"][1]["Domain"] = std::string(128, 'd');
    EXPECT_FALSE(fleet.emu.Set(0, longDomain));
    longDomain["gb28181"]["Servers"][1]["Domain"] = std::string(127, 'd');
    EXPECT_TRUE(fleet.emu.Set(0, longDomain));
    EXPECT_EQ(fleet.emu.Device(0)["gb28181"]["Servers"][1]["Domain"].asString(), std::string(127, 'd'));
    QXNet_Logout(h);
}

// The SIP server address holds 31 bytes by name and 127 through type 9001, in one state: a
// wider address written by type reads back whole that way, and by name it does not fit the
// library's record, so that read fails instead of cutting it.
TEST_F(GbJobTest, ServerIpHoldsMoreByType)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // By name, on the wire: one byte over is refused, the limit is taken.
    for (size_t n : {32, 31}) {
        emutest::RawSession raw(fleet.Ip(0));
        Json::Value req, ans;
        req["id"] = 1;
        req["op"] = "login";
        req["user"] = "admin";
        req["password"] = "admin123";
        ASSERT_TRUE(raw.Ask(req, ans) && ans["ok"].asBool());
        req = Json::Value();
        req["id"] = 2;
        req["op"] = "setConfig";
        req["name"] = "VSP_GAYS";
        req["channel"] = -1;
        req["config"]["Servers"][0]["SipServerIp"] = std::string(n, '1');
        ASSERT_TRUE(raw.Ask(req, ans));
        EXPECT_EQ(ans["ok"].asBool(), n == 31) << n;
        EXPECT_EQ(Gb(fleet, 0)["Servers"][0]["SipServerIp"].asString().size(), n == 31 ? 31u : 10u) << n;
    }

    int error = 0;
    LONG h = sysconfigtest::Login(fleet.Ip(0));
    ASSERT_GT(h, 0);
    auto record = std::make_unique<QXNET_GB28181_EX>();
    CConfigLogic::GbArrays arrays(*record, 1);
    ASSERT_TRUE(QXNet_GetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr));
    const std::string wide = Long("ip", 127);
    Put(record->stuServers[1].szSipServerIp, wide);
    ASSERT_TRUE(
        QXNet_SetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr, nullptr));
    EXPECT_EQ(Gb(fleet, 0)["Servers"][1]["SipServerIp"].asString(), wide);
    auto back = std::make_unique<QXNET_GB28181_EX>();
    CConfigLogic::GbArrays backArrays(*back, 1);
    ASSERT_TRUE(QXNet_GetConfigByType(h, QXNET_CFG_GB28181_EX, -1, back.get(), sizeof *back, 2000, nullptr));
    EXPECT_EQ(std::string(back->stuServers[1].szSipServerIp), wide);

    // Server 2 is not in the by-name record; server 1's address is.
    std::vector<char> text(32768);
    auto byName = std::make_unique<CFG_VSP_GAYS_INFO>();
    ASSERT_TRUE(QXNet_GetConfigByName(h, "VSP_GAYS", -1, text.data(), DWORD(text.size()), &error, 2000));
    EXPECT_TRUE(QXCfg_ParseConfig("VSP_GAYS", text.data(), byName.get(), sizeof *byName, &error));
    Put(record->stuServers[0].szSipServerIp, wide);
    ASSERT_TRUE(
        QXNet_SetConfigByType(h, QXNET_CFG_GB28181_EX, -1, record.get(), sizeof *record, 2000, nullptr, nullptr));
    ASSERT_TRUE(QXNet_GetConfigByName(h, "VSP_GAYS", -1, text.data(), DWORD(text.size()), &error, 2000));
    EXPECT_FALSE(QXCfg_ParseConfig("VSP_GAYS", text.data(), byName.get(), sizeof *byName, &error));
    QXNet_Logout(h);
}

} // namespace

// The batch scheduler and the per-device job against an emulated fleet, with the UI loop
// driven by Qt and the SDK loop on its own thread as in the program.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../devsdk/forwarder.h"
#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "emu_fixture.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "sysconfig_jobs.h"

using sysconfigtest::Item;

namespace {

class BatchTest : public sysconfigtest::JobTest<> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(JobTest::SetUp());
        CConfigLogic::JobWaits().certStateMs = 2000;
    }
    void AddDevice(emutest::Fleet& fleet, int i, const char* password = "admin123", int treeItem = -1)
    {
        logic->AddJob(37777, fleet.Ip(i).c_str(), "admin", password, fleet.Mac(i).c_str(), 0, "IPC",
                      Item(treeItem < 0 ? 100 + i : treeItem), "", "SN-TEST-" + std::to_string(i));
    }
};

TEST_F(BatchTest, TwelveDevicesRunWithAtMostFiveQueuedAndWrongPasswordsMarked)
{
    emutest::Fleet fleet(12, {"IPC", "NVR", "SD", "DVR"});
    ASSERT_TRUE(fleet.started);
    fleet.emu.ClearLog();
    for (int i = 0; i < 12; ++i)
        AddDevice(fleet, i, i == 4 || i == 9 ? "other-pass1" : "admin123");
    ASSERT_TRUE(RunBatch(SYSCONFIG_PCSYNC));

    EXPECT_EQ(logic->PeakInFlight(), CConfigUILogic::kMaxQueued);
    EXPECT_LE(peak, CConfigUILogic::kMaxQueued);
    EXPECT_EQ(fleet.emu.Calls("login").size(), 12u);
    EXPECT_EQ(fleet.emu.Calls("logout").size(), 10u);
    for (int i = 0; i < 12; ++i) {
        const CONFIG_INFO& job = *logic->GetJobs()[size_t(i)];
        EXPECT_EQ(job.finished, 1) << i;
        if (i == 4 || i == 9) {
            EXPECT_EQ(job.result, SYSCONFIG_ERROR_LOGIN_PASSWORD) << i;
            EXPECT_EQ(job.loginHandle, 0);
            EXPECT_EQ(host->marks[100 + i], std::vector<int>{SYSCONFIG_ERROR_LOGIN_PASSWORD});
            EXPECT_EQ(logic->GetJobResultList(Item(100 + i)), std::vector<int>{SYSCONFIG_ERROR_LOGIN_PASSWORD});
        } else {
            // The clock was set: the success mark.
            EXPECT_GT(job.loginHandle, 0) << i;
            EXPECT_EQ(job.result, SYSCONFIG_ERROR_SUCCESS) << i;
            EXPECT_EQ(host->marks[100 + i], std::vector<int>{SYSCONFIG_ERROR_SUCCESS}) << i;
        }
    }
    // Started in list order; the sixth only after one of the first five had ended.
    std::vector<Json::Value> logins = fleet.emu.Calls("login");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(logins[size_t(i)]["ip"].asString(), fleet.Ip(i));
}

TEST_F(BatchTest, EqualAddressesWithEmptyMacsBothFinish)
{
    emutest::Fleet fleet(2, {"IPC"});
    ASSERT_TRUE(fleet.started);
    for (int k = 0; k < 7; ++k)
        logic->AddJob(37777, fleet.Ip(0).c_str(), "admin", "admin123", "", 0, "IPC", Item(200 + k), "", "");
    ASSERT_TRUE(RunBatch(SYSCONFIG_PCSYNC));
    std::vector<std::string> macs;
    for (const auto& job : logic->GetJobs()) {
        EXPECT_EQ(job->finished, 1);
        EXPECT_GT(job->loginHandle, 0);
        macs.push_back(job->mac);
    }
    // The first five went out as they stood; the later ones as "NULL".
    EXPECT_EQ(macs, (std::vector<std::string>{"", "", "", "", "", "NULL", "NULL"}));
}

TEST_F(BatchTest, LoginErrorsGiveTheirCodes)
{
    struct Case {
        int sdkError, code;
    } cases[] = {{1, 50}, {2, 51}, {3, 52}, {4, 53}, {5, 54}, {6, 55},  {7, 56},
                 {8, 57}, {9, 57}, {10, 2}, {0, 2},  {-1, 2}, {1000, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(SysConfig::LoginErrorCode(c.sdkError), c.code) << c.sdkError;

    // Through the handlers: the job is finished, marked and listed with its code.
    logic->AddJob(37777, "127.0.0.9", "admin", "x", "aa:bb:cc:00:00:01", 0, "IPC", Item(7), "", "");
    logic->AddJob(37777, "127.0.0.9", "admin", "x", "aa:bb:cc:00:00:01", 0, "IPC", Item(8), "", "");
    sdk.reset(); // nothing runs: the results below are the worker's as it would post them
    logic->StartConfig(1, SYSCONFIG_PCSYNC);
    logic->Task_Login_Ret("127.0.0.9", "aa:bb:cc:00:00:01", 0, 0, 1);
    logic->Task_Login_Ret("127.0.0.9", "aa:bb:cc:00:00:01", 0, -1, 0);
    EXPECT_EQ(logic->GetJobResult(Item(7)), SYSCONFIG_ERROR_LOGIN);
    EXPECT_EQ(logic->GetJobResult(Item(8)), SYSCONFIG_ERROR_LOGIN);
    EXPECT_EQ(host->marks[7], std::vector<int>{SYSCONFIG_ERROR_LOGIN});
    // A result naming a job that is not the one at its index is dropped.
    logic->Task_StartConfig_Ret("127.0.0.9", "aa:bb:cc:00:00:02", 1, 1, 0);
    logic->Task_StartConfig_Ret("127.0.0.9", "aa:bb:cc:00:00:01", 1, 1, 5);
    EXPECT_TRUE(logic->IsConfiguring());
    logic->Task_StartConfig_Ret("127.0.0.9", "aa:bb:cc:00:00:01", 1, 1, 0);
    logic->Task_StartConfig_Ret("127.0.0.9", "aa:bb:cc:00:00:01", 1, 1, 1);
    EXPECT_FALSE(logic->IsConfiguring());
}

TEST_F(BatchTest, VideoPasswordRunsOneAtATimeAndAFoundPasswordEndsTheBatch)
{
    for (int k = 0; k < 4; ++k)
        logic->AddJob(37777, "127.0.0.9", "admin", "x", ("aa:bb:cc:00:00:0" + std::to_string(k)).c_str(), 0, "IPC",
                      Item(k), "", "");
    sdk.reset(); // the answers are given by hand
    logic->SetConfigType(SYSCONFIG_VIDEOFILEPWD);
    logic->StartConfig(1, SYSCONFIG_VIDEOFILEPWD);
    EXPECT_EQ(logic->InFlight(), 1);
    logic->Task_StartConfig_Ret("127.0.0.9", "aa:bb:cc:00:00:00", 1, 1, 0);
    EXPECT_EQ(logic->InFlight(), 1);
    EXPECT_TRUE(logic->IsConfiguring());
    logic->Task_StartConfig_Ret("127.0.0.9", "aa:bb:cc:00:00:01", 1, 0, 1);
    EXPECT_FALSE(logic->IsConfiguring());
    EXPECT_EQ(logic->PeakInFlight(), 1);
    // The two untried devices count as ended but carry no result.
    EXPECT_EQ(logic->GetJobResult(Item(2)), 0);
    EXPECT_EQ(logic->GetJobResult(Item(3)), 0);
}

TEST_F(BatchTest, ConfigResultsByType)
{
    struct Case {
        int type, workerCode, code;
    } cases[] = {{0, 0, 3}, {1, 0, 3},  {3, 0, 4},    {2, 0, 5},   {4, 0, 6},    {5, 0, 7},    {6, 0, 8},
                 {7, 0, 9}, {9, 0, 10}, {13, 23, 23}, {13, 1, 22}, {14, 25, 25}, {19, 31, 31}, {24, 44, 44}};
    for (const Case& c : cases)
        EXPECT_EQ(SysConfig::ConfigErrorCode(c.type, c.workerCode), c.code) << c.type;
}

TEST_F(BatchTest, JobLogsInByPortProxyFlagAndOldPassword)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    devtest::Forwarder proxy(fleet.Ip(0), 37777);
    const std::string mac = fleet.Mac(0);
    struct Case {
        int port;
        const char* ip;
        const char* password;
        int viaProxy;
        bool loggedIn;
        int result;
    } cases[] = {
        {0, nullptr, "admin123", 0, true, 1}, // no port: the service port
        {1, nullptr, "admin123", 0, false, 57}, // a port nothing listens on
        {70000, nullptr, "admin123", 0, false, 2}, // not a port at all: never cut to one
        {proxy.localPort, "10.99.0.1", "admin123", 1, true, 1}, // the record's address is never used
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const Case& c = cases[k];
        std::string ip = c.ip ? c.ip : fleet.Ip(0);
        logic->AddJob(c.port, ip.c_str(), "admin", c.password, mac.c_str(), c.viaProxy, "IPC", Item(int(k)), "", "");
    }
    ASSERT_TRUE(RunBatch(SYSCONFIG_PCSYNC));
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const CONFIG_INFO& job = *logic->GetJobs()[k];
        EXPECT_EQ(job.loginHandle > 0, cases[k].loggedIn) << k;
        EXPECT_EQ(job.result, cases[k].result) << k;
    }
    std::vector<Json::Value> logins = fleet.emu.Calls("login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1]["args"]["mode"].asInt(), CConfigLogic::kProxyLoginMode);

    // A password change logs in with the old password typed, not the stored one.
    logic->ResetJobs();
    logic->AddJob(37777, fleet.Ip(0).c_str(), "admin", "stored-wrong1", mac.c_str(), 0, "IPC", Item(1), "", "");
    logic->SetModifyPassword("admin123", "Newpass123");
    ASSERT_TRUE(RunBatch(SYSCONFIG_MODIFYPASSWORD));
    EXPECT_GT(logic->GetJobs()[0]->loginHandle, 0);
    logic->ResetJobs();
    logic->AddJob(37777, fleet.Ip(0).c_str(), "admin", "stored-wrong1", mac.c_str(), 0, "IPC", Item(1), "", "");
    ASSERT_TRUE(RunBatch(SYSCONFIG_PCSYNC));
    EXPECT_EQ(logic->GetJobs()[0]->result, SYSCONFIG_ERROR_LOGIN_PASSWORD);
    EXPECT_EQ(logic->GetPreviousJobs().size(), 1u);
}

TEST_F(BatchTest, CertificateLevelComesFromTheStateText)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    LONG h = sysconfigtest::Login(fleet.Ip(0));
    ASSERT_GT(h, 0);
    struct Case {
        const char* state;
        bool fail;
        int level;
    } cases[] = {{"V3", false, 3}, {"VX", false, 0}, {"V", false, 0}, {"V2", true, -1}, {"", false, -1}};
    for (const Case& c : cases) {
        Json::Value s;
        s["certState"] = c.state;
        ASSERT_TRUE(fleet.emu.Set(0, s));
        if (c.fail) {
            ASSERT_TRUE(fleet.emu.InjectFault(0, "queryCertState", "error", QXNET_ERR_BUSY));
        }
        // A worker starts without a level; a failed query leaves it so.
        CConfigLogic worker(logic);
        EXPECT_EQ(worker.CertLevel(), -1);
        EXPECT_EQ(worker.QueryCertCapability(h), c.level) << c.state << c.fail;
        EXPECT_EQ(worker.CertLevel(), c.level);
    }
    QXNet_Logout(h);
}

} // namespace

namespace {

// ---- Time, reboot and factory default against the emulator ----------------------------

class DeviceOpsTest : public BatchTest {
protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        // Far below the program's waits: a failing call shows in a test's time, not 15 s.
        CConfigLogic::Waits& w = CConfigLogic::JobWaits();
        w.setTimeMs = w.getConfigMs = w.setAutoMaintainMs = w.setConfigMs = 2000;
        w.restoreMs = 3000;
    }
    void TearDown() override
    {
        CConfigLogic::JobWaits() = CConfigLogic::Waits();
        CConfigLogic::JobWaits().connectMs = 2000;
        BatchTest::TearDown();
    }
    // One job on device i of the fleet with the type text given; runs type to the end.
    int RunOne(emutest::Fleet& fleet, int i, int type, const char* deviceType = "IPC", int passArg = 1)
    {
        logic->ResetJobs();
        logic->AddJob(37777, fleet.Ip(i).c_str(), "admin", "admin123", fleet.Mac(i).c_str(), 0, deviceType, Item(i), "",
                      "");
        logic->SetConfigType(type);
        logic->StartConfig(passArg, type);
        EXPECT_TRUE(Pump([&] { return !logic->IsConfiguring(); }));
        return logic->GetJobs()[0]->result;
    }
    static Json::Value Maintain(emutest::Fleet& fleet, int i, const char* name)
    {
        return fleet.emu.Device(i)["maintain"][name];
    }
    static Json::Value Point(int year, int month, int week, int day, int hour, int minute)
    {
        Json::Value p;
        p["Year"] = year;
        p["Month"] = month;
        p["Week"] = week;
        p["Day"] = day;
        p["Hour"] = hour;
        p["Minute"] = minute;
        return p;
    }
};

// Device clock in seconds, read as local time.
time_t DeviceClock(emutest::Fleet& fleet, int i)
{
    struct tm t = {};
    std::string text = fleet.emu.Device(i)["clock"].asString();
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t))
        return 0;
    t.tm_isdst = -1;
    return mktime(&t);
}

TEST_F(DeviceOpsTest, ClockFromThePcAndAManualTimeOnlyWhenValid)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    Json::Value old;
    old["clock"] = "2011-03-04 05:06:07";
    ASSERT_TRUE(fleet.emu.Set(0, old));
    EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_PCSYNC), SYSCONFIG_ERROR_SUCCESS);
    EXPECT_LE(std::abs(double(DeviceClock(fleet, 0) - time(nullptr))), 2.0);

    // A manual time the setter refuses (year 1999) fails without contacting the device.
    fleet.emu.ClearLog();
    int valid = logic->SetManualTime(1999, 12, 31, 23, 59, 59);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_MANUALSYNC, "IPC", valid),
              SysConfig::ConfigErrorCode(SYSCONFIG_MANUALSYNC, 1));
    EXPECT_TRUE(fleet.emu.Calls("setDevConfig").empty());
    EXPECT_EQ(fleet.emu.Calls("logout").size(), 1u);

    valid = logic->SetManualTime(2031, 7, 8, 9, 10, 11);
    ASSERT_EQ(valid, 1);
    EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_MANUALSYNC, "IPC", valid), SYSCONFIG_ERROR_SUCCESS);
    EXPECT_EQ(fleet.emu.Device(0)["clock"].asString().substr(0, 16), "2031-07-08 09:10");
}

TEST_F(DeviceOpsTest, AutomaticRebootKeepsTheDeviceSettings)
{
    emutest::Fleet fleet(1, {"NVR"});
    ASSERT_TRUE(fleet.started);
    const Json::Value before = Maintain(fleet, 0, "AutoMaintain");
    struct Case {
        int enable, day, hour, minute;
        int wantDay;
    } cases[] = {
        {0, 3, 4, 30, -1}, // disabled: no reboot day, whatever day was chosen
        {1, 7, 23, 59, 7}, // every day
        {1, 0, 0, 0, 0}, // Sunday midnight
    };
    for (const Case& c : cases) {
        logic->SetAutoRebootParam(c.enable, c.day, c.hour, c.minute);
        EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_AUTOREBOOT), SYSCONFIG_ERROR_SUCCESS) << c.day;
        Json::Value want = before;
        want["Enable"] = c.enable != 0;
        want["AutoRebootDay"] = c.wantDay;
        want["AutoRebootHour"] = c.hour;
        want["AutoRebootMinute"] = c.minute;
        EXPECT_EQ(Maintain(fleet, 0, "AutoMaintain"), want) << c.day;
    }
}

TEST_F(DeviceOpsTest, DaylightSavingLeavesTheDeviceFieldsAlone)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    const Json::Value before = Maintain(fleet, 0, "Locales");
    // The tab's record: zeros in the device's part, other values in the points' own field.
    CFG_LOCALES_INFO tab;
    memset(&tab, 0, sizeof tab);
    tab.nStructSize = sizeof tab;
    tab.bDSTEnable = TRUE;
    tab.stuDstStart = CFG_DST_POINT{28, 0, 4, 2, 0, 1, 30};
    tab.stuDstEnd = CFG_DST_POINT{28, 7777, 9, 0, 21, 22, 45};
    logic->SetDSTInfo(tab);
    EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_DST), SYSCONFIG_ERROR_SUCCESS);
    Json::Value want = before;
    want["DSTEnable"] = true;
    want["DSTStart"] = Point(before["DSTStart"]["Year"].asInt(), 4, 2, 0, 1, 30);
    want["DSTEnd"] = Point(before["DSTEnd"]["Year"].asInt(), 9, 0, 21, 22, 45);
    EXPECT_EQ(Maintain(fleet, 0, "Locales"), want);
}

TEST_F(DeviceOpsTest, NtpIsReplacedWholeAfterTheDeviceAnswers)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    CFG_NTP_INFO tab;
    memset(&tab, 0, sizeof tab);
    tab.bEnable = TRUE;
    strcpy(tab.szAddress, "ntp.zeitgeber.example");
    tab.nPort = 1123;
    tab.nUpdatePeriod = 30;
    tab.nTimeZone = 21;
    memset(tab.reserved, 0x5A, sizeof tab.reserved); // whatever lies behind the fields
    logic->SetNTPInfo(&tab);
    EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_NTP), SYSCONFIG_ERROR_SUCCESS);
    Json::Value want;
    want["Enable"] = true;
    want["Address"] = "ntp.zeitgeber.example";
    want["Port"] = 1123;
    want["UpdatePeriod"] = 30;
    want["TimeZone"] = 21;
    EXPECT_EQ(Maintain(fleet, 0, "NTP"), want);
    // What the written record reads back as: every byte after the zone zero.
    std::vector<Json::Value> sets = fleet.emu.Calls("setConfig");
    ASSERT_EQ(sets.size(), 1u);
    std::string text = Json::FastWriter().write(sets[0]["args"]["config"]);
    CFG_NTP_INFO back;
    memset(&back, 0x33, sizeof back);
    int error = -1;
    ASSERT_TRUE(QXCfg_ParseConfig("NTP", text.c_str(), &back, sizeof back, &error));
    const char zeros[sizeof back.reserved] = {};
    EXPECT_EQ(memcmp(back.reserved, zeros, sizeof zeros), 0);
}

TEST_F(DeviceOpsTest, AFailedReadWritesNothing)
{
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    CFG_NTP_INFO ntp = {};
    strcpy(ntp.szAddress, "ntp.zeitgeber.example");
    logic->SetNTPInfo(&ntp);
    logic->SetAutoRebootParam(1, 2, 3, 4);
    const Json::Value before = fleet.emu.Device(0)["maintain"];
    for (int type : {SYSCONFIG_AUTOREBOOT, SYSCONFIG_DST, SYSCONFIG_NTP}) {
        for (const char* action : {"error", "drop"}) {
            fleet.emu.ClearLog();
            ASSERT_TRUE(fleet.emu.InjectFault(0, "getConfig", action, 0x80000017u));
            EXPECT_EQ(RunOne(fleet, 0, type), SysConfig::ConfigErrorCode(type, 1)) << type << action;
            EXPECT_TRUE(fleet.emu.Calls("setConfig").empty()) << type << action;
        }
        // The write refused: failed too.
        ASSERT_TRUE(fleet.emu.InjectFault(0, "setConfig", "error", 0x80000017u));
        EXPECT_EQ(RunOne(fleet, 0, type), SysConfig::ConfigErrorCode(type, 1)) << type;
    }
    EXPECT_EQ(fleet.emu.Device(0)["maintain"], before);
}

TEST_F(DeviceOpsTest, RestoreTakesTheFallbackOnlyForRecorders)
{
    struct Case {
        const char* kind; // of the emulated device
        const char* deviceType; // the job's type text
        uint32_t resetFault; // 0: the reset goes through
        bool dropsSession; // the device restarts before answering the reset
        size_t fallbackCalls;
        bool success;
    } cases[] = {
        {"IPC", "IPC-HX2231", 0, false, 0, true},
        {"IPC", "IPC-HX2231", 0x80000017u, false, 0, false}, // a camera: no second attempt
        {"NVR", "nvr5216-4ks", 0x80000017u, false, 1, true}, // lower case still a recorder
        {"IPC", "ipc-in-an-nvr-box", 0x80000017u, false, 1, false}, // the device refuses the command
        {"DVR", "XVR-QJN8", 0x80000002u, false, 0, true}, // network error: the reset went through
        {"IPC", "IPC-HX2231", 0, true, 0, true}, // dropped session
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(k++);
        emutest::Fleet fleet(1, {c.kind});
        ASSERT_TRUE(fleet.started);
        Json::Value d;
        d["rebootMs"] = 300;
        d["resetDropsSession"] = c.dropsSession;
        ASSERT_TRUE(fleet.emu.Set(0, d));
        // A value changed before the restore, and a login of someone else.
        Json::Value changed;
        changed["titles"][0] = "Gate";
        changed["maintain"]["NTP"] = Maintain(fleet, 0, "NTP");
        changed["maintain"]["NTP"]["Port"] = 4123;
        ASSERT_TRUE(fleet.emu.Set(0, changed));
        if (c.resetFault) {
            ASSERT_TRUE(fleet.emu.InjectFault(0, "resetSystem", "error", c.resetFault));
        }
        fleet.emu.ClearLog();
        int result = RunOne(fleet, 0, SYSCONFIG_RESTORE, c.deviceType);
        EXPECT_EQ(result, c.success ? SYSCONFIG_ERROR_SUCCESS : SysConfig::ConfigErrorCode(SYSCONFIG_RESTORE, 1));
        EXPECT_EQ(fleet.emu.Calls("controlDevice").size(), c.fallbackCalls);
        bool restored = (c.resetFault == 0 || c.fallbackCalls > 0) && c.success;
        EXPECT_EQ(Maintain(fleet, 0, "NTP")["Port"].asInt(), restored ? 123 : 4123);
        EXPECT_EQ(fleet.emu.Device(0)["titles"][0].asString(), restored ? "CH1" : "Gate");
        if (!c.success) {
            // No reboot; the job's login was released once, by the operation.
            EXPECT_TRUE(fleet.emu.Calls("reboot").empty());
            EXPECT_EQ(fleet.emu.Calls("logout").size(), 1u);
        } else if (!c.dropsSession) {
            EXPECT_EQ(fleet.emu.Calls("reboot").size(), 1u);
        }
        // The account stays, so the device is reachable again after its restart.
        ASSERT_TRUE(emutest::WaitFor([&] { return fleet.emu.Device(0)["online"].asBool(); }, 5000));
        EXPECT_EQ(RunOne(fleet, 0, SYSCONFIG_PCSYNC), SYSCONFIG_ERROR_SUCCESS);
    }
}

TEST_F(DeviceOpsTest, RebootTakesTheDeviceOfflineAndBack)
{
    emutest::Fleet fleet(2, {"IPC", "SD"});
    ASSERT_TRUE(fleet.started);
    Json::Value quick;
    quick["rebootMs"] = 1500; // long enough to be seen off line after the batch, however slow the run
    ASSERT_TRUE(fleet.emu.Set(0, quick));
    logic->AddJob(37777, fleet.Ip(0).c_str(), "admin", "admin123", fleet.Mac(0).c_str(), 0, "IPC", Item(0), "", "");
    logic->SetConfigType(SYSCONFIG_MANUALREBOOT);
    logic->StartConfig(1, SYSCONFIG_MANUALREBOOT);
    ASSERT_TRUE(Pump([&] { return !logic->IsConfiguring(); }));
    EXPECT_EQ(logic->GetJobs()[0]->result, SYSCONFIG_ERROR_SUCCESS);
    EXPECT_EQ(host->marks[0], std::vector<int>{SYSCONFIG_ERROR_SUCCESS});
    auto online = [&](int i) { return fleet.emu.Device(i)["online"].asBool(); };
    // Off line right after the answer; back after its reboot time (a bound it would
    // cross if it stayed away), the other device never touched.
    EXPECT_TRUE(emutest::WaitFor([&] { return !online(0); }, 1000));
    ASSERT_TRUE(emutest::WaitFor([&] { return online(0); }, 4000));
    EXPECT_TRUE(online(1));
    EXPECT_EQ(fleet.emu.Calls("reboot", 0).size(), 1u);
    EXPECT_TRUE(fleet.emu.Calls("reboot", 1).empty());
}

std::string LocalText(time_t t)
{
    char text[32];
    struct tm local;
    localtime_r(&t, &local);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

TEST_F(BatchTest, ResultFileCodesFollowTheFileAgeAndTheSerial)
{
    CConfigUILogic::ResetCodes codes = {{"SN-A", {"c1", "c2", "c3"}}, {"SN-B", {"only"}}, {"SN-C", {}}};
    const time_t now = time(nullptr);
    struct Case {
        time_t created;
        const char* serial;
        std::array<std::string, 3> posted;
    } cases[] = {
        {now - 3600, "SN-A", {"c1", "c2", "c3"}},
        {now - 60 * 3600, "SN-A", {"c1", "c2", "c3"}}, // three days old still counts
        {now - 4 * 86400, "SN-A", {"invalid", "", ""}}, // too old
        {now + 86400, "SN-A", {"invalid", "", ""}}, // dated after now
        {now - 3600, "SN-B", {"only", "", ""}}, // fewer codes than three
        {now - 3600, "SN-C", {"", "", ""}},
        {now - 4 * 86400, "SN-missing", {"", "", ""}}, // not in the file: no codes at all
    };
    for (const Case& c : cases) {
        logic->SetResetXmlInfo("Newpass123", LocalText(c.created), codes);
        EXPECT_EQ(logic->ResetCodesFor(c.serial, logic->ResetCodeDays()), c.posted) << c.serial << " " << c.created;
    }
    // A later file replaces the codes of the earlier one entry by entry.
    logic->SetResetXmlInfo("Newpass123", LocalText(now), {{"SN-B", {"x1", "x2", "x3"}}});
    EXPECT_EQ(logic->ResetCodesFor("SN-A", 1), (std::array<std::string, 3>{"", "", ""}));
    EXPECT_EQ(logic->ResetCodesFor("SN-B", 1), (std::array<std::string, 3>{"x1", "x2", "x3"}));
}

} // namespace

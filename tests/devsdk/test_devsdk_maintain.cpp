// The device clock's upkeep ("AutoMaintain", "Locales", "NTP"), reboot, factory values
// and the recorders' restore command: configuration library, SDK and emulator together.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"

namespace {

using emutest::Fleet;
using emutest::WaitFor;

using Events = devtest::SessionEvents;

// Device 0 a camera, 1 a recorder; both off line 300 ms when they reboot.
class MaintainTest : public ::testing::Test {
 protected:
  MaintainTest() : fleet(2, {"IPC", "NVR"}) {}
  // Each device's reboot time is set to 300 ms before any session exists. The same events object
  // is the user pointer for both the disconnect and the reconnect callbacks, so the tests read
  // both kinds from it. QXNet_Cleanup in TearDown pairs with this QXNet_Init.
  void SetUp() override {
    ASSERT_TRUE(fleet.started);
    Json::Value quick;
    quick["rebootMs"] = 300;
    ASSERT_TRUE(fleet.emu.Set(0, quick));
    ASSERT_TRUE(fleet.emu.Set(1, quick));
    ASSERT_TRUE(QXNet_Init(Events::OnDisconnect, &events));
    QXNet_SetAutoReconnect(Events::OnReconnect, &events);
    // The other fields stay zero. The short reconnect time matters to the reboot test, which waits
    // at most 5000 ms for the session to come back.
    QXNET_PARAM p{};
    p.nWaittime = 2000;
    p.nReconnectTime = 100;
    QXNet_SetNetworkParam(&p);
  }
  void TearDown() override { QXNet_Cleanup(); }
  // Device info and the error code are thrown away. Callers treat a handle of 1 or more as a
  // session.
  LONG Login(int i) {
    QXNET_DEVICEINFO info{};
    int e = -1;
    return QXNet_Login(fleet.Ip(i).c_str(), 37777, "admin", "admin123", &info, &e);
  }
  // The text is read from channel -1 into a zero-filled 32768-byte buffer and returned up to the
  // first zero byte. A failed call records a non-fatal failure naming the configuration, and the
  // test goes on with whatever the buffer holds.
  std::string Read(LONG h, const char* name) {
    std::vector<char> buf(0x8000, 0);
    int err = -1;
    EXPECT_TRUE(QXNet_GetConfigByName(h, name, -1, buf.data(), DWORD(buf.size()), &err, 2000)) << name;
    return buf.data();
  }
  // Each call takes a fresh copy of the emulator's state, so two calls compare the state at two
  // different moments.
  Json::Value Maintain(int i, const char* name) { return fleet.emu.Device(i)["maintain"][name]; }
  // Changes a value of each kind of state that a factory reset restores.
  void ChangeSettings(int i) {
    Json::Value s;
    s["titles"][0] = "Gate";
    // The NTP object and the 1301/0 image record are copied whole before one member changes. A
    // partial image record such as {"size":28,"profile":0} is refused by emu.Set, as
    // ControlStateIsTheStateTheCallsSee shows.
    s["maintain"]["NTP"] = Maintain(i, "NTP");
    s["maintain"]["NTP"]["Address"] = "ntp.changed.example";
    s["images"][0]["1301/0"] = fleet.emu.Device(i)["images"][0]["1301/0"];
    s["images"][0]["1301/0"]["brightness"] = 7;
    ASSERT_TRUE(fleet.emu.Set(i, s));
  }
  bool Restored(int i) {
    // Restored is true only when all three changes are gone. Only the title is compared with a
    // factory value, "CH1"; the address and the brightness need only differ from what
    // ChangeSettings wrote.
    Json::Value d = fleet.emu.Device(i);
    return d["titles"][0] == "CH1" && d["maintain"]["NTP"]["Address"] != "ntp.changed.example" &&
           d["images"][0]["1301/0"]["brightness"] != 7;
  }

  Fleet fleet;
  Events events;
};

TEST_F(MaintainTest, RecordsReadWriteAndKeepTheDeviceFields) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  CFG_AUTOMAINTAIN_INFO a;
  // With the 0x55 fill, the size of 44 and the reboot day of -1 can only have come from the parsed
  // text.
  memset(&a, 0x55, sizeof a);
  ASSERT_TRUE(QXCfg_ParseConfig("AutoMaintain", Read(h, "AutoMaintain").c_str(), &a, sizeof a, nullptr));
  EXPECT_EQ(a.nStructSize, 44);
  EXPECT_EQ(a.nAutoRebootDay, -1);
  for (int v : a.nDeviceSettings) EXPECT_NE(v, 0);  // distinctive values
  a.bEnable = TRUE;
  a.nAutoRebootDay = 3;
  a.nAutoRebootHour = 1;
  a.nAutoRebootMinute = 2;
  // The sixth device setting is carried as AutoStartupMinute in the emulator's state, which the
  // check after the write reads.
  a.nDeviceSettings[5] = -77;
  std::vector<char> text(0x8000, 0);
  ASSERT_TRUE(QXCfg_PackConfig("AutoMaintain", &a, sizeof a, text.data(), DWORD(text.size())));
  int err = -1, restart = -1;
  ASSERT_TRUE(QXNet_SetConfigByName(h, "AutoMaintain", -1, text.data(), DWORD(text.size()), &err, &restart, 2000));
  CFG_AUTOMAINTAIN_INFO back;
  ASSERT_TRUE(QXCfg_ParseConfig("AutoMaintain", Read(h, "AutoMaintain").c_str(), &back, sizeof back, nullptr));
  // The whole record must match byte for byte, so device settings that were not edited also
  // survive the write and read.
  EXPECT_EQ(memcmp(&a, &back, sizeof a), 0);
  EXPECT_EQ(Maintain(0, "AutoMaintain")["AutoStartupMinute"].asInt(), -77);  // the control interface sees it

  CFG_LOCALES_INFO l;
  memset(&l, 0x55, sizeof l);
  ASSERT_TRUE(QXCfg_ParseConfig("Locales", Read(h, "Locales").c_str(), &l, sizeof l, nullptr));
  EXPECT_EQ(l.nStructSize, 96);
  EXPECT_EQ(l.stuDstStart.nStructSize, 28);
  EXPECT_EQ(l.stuDstEnd.nStructSize, 28);
  EXPECT_NE(l.stuDstStart.nDeviceValue, 0);
  // The first eight ints of reserved carry device values. They are copied out into an int array
  // before being read, and the eighth must equal the state's RegionCode.
  int device[8];
  memcpy(device, l.reserved, sizeof device);
  EXPECT_EQ(device[7], Maintain(0, "Locales")["RegionCode"].asInt());

  CFG_NTP_INFO n;
  memset(&n, 0x55, sizeof n);
  ASSERT_TRUE(QXCfg_ParseConfig("NTP", Read(h, "NTP").c_str(), &n, sizeof n, nullptr));
  EXPECT_EQ(std::string(n.szAddress), Maintain(0, "NTP")["Address"].asString());
  // The parser leaves every reserved byte of the NTP record zero, even after the 0x55 fill.
  const char zeros[sizeof n.reserved] = {};
  EXPECT_EQ(memcmp(n.reserved, zeros, sizeof zeros), 0);
  // A server name that fills its field without an end is not packed.
  memset(n.szAddress, 'a', sizeof n.szAddress);
  EXPECT_FALSE(QXCfg_PackConfig("NTP", &n, sizeof n, text.data(), DWORD(text.size())));
  QXNet_Logout(h);
}

TEST_F(MaintainTest, BadRecordsAreRefusedOnBothSides) {
  // Texts the library refuses to parse, which the device refuses to store as well.
  struct Case {
    const char* name;
    const char* key;  // member replaced (a.b: inside object a)
    Json::Value value;
  } cases[] = {
      {"AutoMaintain", "AutoRebootDay", 8},
      {"AutoMaintain", "AutoRebootHour", 24},
      {"AutoMaintain", "Enable", "yes"},
      {"AutoMaintain", "AutoShutdownDay", Json::Value()},
      {"Locales", "DSTStart.Month", 13},
      {"Locales", "DSTEnd.Week", 5},
      {"Locales", "DSTEnd.Year", 1.5},
      {"Locales", "DSTStart", 4},
      {"Locales", "DateFormat", "3"},
      {"NTP", "Address", std::string(256, 'n')},
      {"NTP", "TimeZone", 33},
      {"NTP", "Port", 65536},
      {"NTP", "UpdatePeriod", -1},
  };
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  for (const Case& c : cases) {
    Json::Value config = Maintain(0, c.name);
    const Json::Value before = config;
    std::string key = c.key;
    Json::Value* target = &config;
    // Only one level of nesting is supported: the key is split at its first dot into the object
    // member and the inner key.
    size_t dot = key.find('.');
    if (dot != std::string::npos) {
      target = &config[key.substr(0, dot)];
      key = key.substr(dot + 1);
    }
    // A null value in a case means the member is removed rather than replaced.
    if (c.value.isNull())
      target->removeMember(key);
    else
      (*target)[key] = c.value;
    std::string text = Json::FastWriter().write(config);
    std::vector<char> rec(2000, 0x55);
    // The sizes are the record sizes per name: 44 and 96 match the nStructSize values checked
    // above. The 2000-byte buffer is larger than any of them.
    DWORD size = std::string(c.name) == "NTP" ? 1460 : std::string(c.name) == "Locales" ? 96 : 44;
    int err = -1;
    EXPECT_FALSE(QXCfg_ParseConfig(c.name, text.c_str(), rec.data(), size, &err)) << c.key;
    EXPECT_EQ(err, QXCFG_ERR_JSON) << c.key;
    // A failed parse zeroes all size bytes of the record, not just the bad field.
    EXPECT_EQ(std::vector<char>(rec.begin(), rec.begin() + size), std::vector<char>(size, 0)) << c.key;
    int restart = 0;
    // The length passed includes the text's terminating zero byte.
    EXPECT_FALSE(QXNet_SetConfigByName(h, c.name, -1, text.c_str(), DWORD(text.size() + 1), &err, &restart, 2000))
        << c.key;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM) << c.key;
    EXPECT_EQ(Maintain(0, c.name), before) << c.key;
  }
  // A day that does not fit its week: by date 1-31, by week a weekday.
  Json::Value locales = Maintain(0, "Locales");
  // Week 0 selects a day by date, where the day must be 1 to 31, so day 0 is refused. Only the
  // call's result is checked here.
  locales["DSTStart"]["Week"] = 0;
  locales["DSTStart"]["Day"] = 0;
  std::string text = Json::FastWriter().write(locales);
  int err = 0, restart = 0;
  EXPECT_FALSE(QXNet_SetConfigByName(h, "Locales", -1, text.c_str(), DWORD(text.size() + 1), &err, &restart, 2000));
  QXNet_Logout(h);
}

TEST_F(MaintainTest, RebootAnswersThenDropsAndComesBack) {
  Json::Value slower;
  slower["rebootMs"] = 1500;  // long enough to be seen off line however slow the run
  ASSERT_TRUE(fleet.emu.Set(0, slower));
  LONG h = Login(0), other = Login(1);
  ASSERT_GE(h, 1);
  ASSERT_GE(other, 1);
  // The log is cleared, so the reboot count below sees only this call and not the logins.
  fleet.emu.ClearLog();
  EXPECT_TRUE(QXNet_RebootDev(h));
  EXPECT_EQ(fleet.emu.Calls("reboot").size(), 1u);
  // Count(false) counts the disconnects delivered through the callback; the device must also show
  // as off line.
  ASSERT_TRUE(WaitFor([&] { return events.Count(false) == 1; }, 2000));
  EXPECT_FALSE(fleet.emu.Device(0)["online"].asBool());
  // Back after its reboot time; the library logs the session in again, same handle.
  ASSERT_TRUE(WaitFor([&] { return events.Count(true) == 1; }, 5000));
  {
    // events.mu guards the vectors that the callback threads fill. Each entry's first member is
    // the handle the event was for.
    std::lock_guard<std::mutex> l(events.mu);
    EXPECT_EQ(events.disconnects[0].first, h);
    EXPECT_EQ(events.reconnects[0].first, h);
  }
  // The recorder's session and state are unaffected by the camera's reboot.
  EXPECT_TRUE(fleet.emu.Device(1)["online"].asBool());
  // Faults reach the caller: a refusal, and a session dropped before the answer.
  ASSERT_TRUE(fleet.emu.InjectFault(1, "reboot", "error", 0x8000006Au));
  EXPECT_FALSE(QXNet_RebootDev(other));
  EXPECT_EQ(QXNet_GetLastError(), 0x8000006Au);
  EXPECT_TRUE(fleet.emu.Device(1)["online"].asBool());
  QXNet_Logout(h);
  QXNet_Logout(other);
}

TEST_F(MaintainTest, FactoryResetKeepsAccountsAndAddress) {
  LONG h = Login(0);
  ASSERT_GE(h, 1);
  ChangeSettings(0);
  const Json::Value before = fleet.emu.Device(0);
  // bad differs from in and out only in its first member. Every call that uses it, or passes a
  // null out, fails before the device is asked.
  QXNET_RESET_SYSTEM_PARAM in{4}, out{4}, bad{8};
  fleet.emu.ClearLog();
  // Wrong sizes never reach the device.
  EXPECT_FALSE(QXNet_ResetSystem(h, &bad, &out, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_FALSE(QXNet_ResetSystem(h, &in, &bad, 2000));
  EXPECT_FALSE(QXNet_ResetSystem(h, &in, nullptr, 2000));
  EXPECT_TRUE(fleet.emu.Calls("resetSystem").empty());
  // An injected refusal changes nothing.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "resetSystem", "error", 0x80000017u));
  EXPECT_FALSE(QXNet_ResetSystem(h, &in, &out, 2000));
  EXPECT_EQ(QXNet_GetLastError(), 0x80000017u);
  EXPECT_FALSE(Restored(0));

  // A refused reset leaves the settings as they were; only this call restores them.
  EXPECT_TRUE(QXNet_ResetSystem(h, &in, &out, 2000));
  EXPECT_TRUE(Restored(0));
  Json::Value after = fleet.emu.Device(0);
  // Device 1 was never changed in this test, so its maintain values stand for the factory ones.
  EXPECT_EQ(after["maintain"], fleet.emu.Device(1)["maintain"]);  // the untouched device
  ASSERT_TRUE(before["users"].isArray());
  EXPECT_EQ(after["users"], before["users"]);
  EXPECT_EQ(after["ip"], before["ip"]);
  EXPECT_EQ(after["initialized"], before["initialized"]);
  // Two calls are logged: the refused one and the successful one. The wrong-size calls never
  // appear in the log.
  EXPECT_EQ(fleet.emu.Calls("resetSystem").size(), 2u);
  QXNet_Logout(h);
  // Accounts survive the reset, so the same credentials still log in.
  EXPECT_GE(Login(0), 1);
}

TEST_F(MaintainTest, ResetThatDropsTheSessionIsSeenAsANetworkError) {
  for (const char* how : {"fault", "device"}) {
    SCOPED_TRACE(how);
    LONG h = Login(0);
    ASSERT_GE(h, 1);
    ChangeSettings(0);
    Json::Value drops;
    // "fault" drops the session through an injected fault while the device itself does not drop.
    // "device" makes the device drop the session during its own reset.
    drops["resetDropsSession"] = std::string(how) == "device";
    ASSERT_TRUE(fleet.emu.Set(0, drops));
    if (std::string(how) == "fault") {
      ASSERT_TRUE(fleet.emu.InjectFault(0, "resetSystem", "drop"));
    }
    QXNET_RESET_SYSTEM_PARAM in{4}, out{4};
    EXPECT_FALSE(QXNet_ResetSystem(h, &in, &out, 2000));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
    // The device that drops on its own has restored first and restarts.
    EXPECT_EQ(Restored(0), std::string(how) == "device");
    QXNet_Logout(h);
    // The device must be back on line before the next case logs in again.
    ASSERT_TRUE(WaitFor([&] { return fleet.emu.Device(0)["online"].asBool(); }, 3000));
  }
}

TEST_F(MaintainTest, RestoreCommandOnlyOnRecorders) {
  LONG cam = Login(0), rec = Login(1);
  ASSERT_GE(cam, 1);
  ASSERT_GE(rec, 1);
  ChangeSettings(0);
  ChangeSettings(1);
  fleet.emu.ClearLog();
  int everything = -1, some = 5;
  // An unknown command and a null argument are refused by the library; neither reaches the device,
  // so the control log stays empty.
  EXPECT_FALSE(QXNet_ControlDevice(rec, 111, &everything, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  EXPECT_FALSE(QXNet_ControlDevice(rec, QXNET_CTRL_RESTORE_DEFAULT, nullptr, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_TRUE(fleet.emu.Calls("controlDevice").empty());

  // The camera's refusal, with code 0x8000004F, comes from the device and is logged. The mask of 5
  // also reaches the recorder and is refused there. That gives three logged calls with the
  // accepted one.
  EXPECT_FALSE(QXNet_ControlDevice(cam, QXNET_CTRL_RESTORE_DEFAULT, &everything, 2000));
  EXPECT_EQ(QXNet_GetLastError(), 0x8000004Fu);
  EXPECT_FALSE(Restored(0));
  EXPECT_FALSE(QXNet_ControlDevice(rec, QXNET_CTRL_RESTORE_DEFAULT, &some, 2000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_FALSE(Restored(1));
  EXPECT_TRUE(QXNet_ControlDevice(rec, QXNET_CTRL_RESTORE_DEFAULT, &everything, 2000));
  EXPECT_TRUE(Restored(1));
  std::vector<Json::Value> calls = fleet.emu.Calls("controlDevice");
  ASSERT_EQ(calls.size(), 3u);
  // The accepted call is logged with type 110 and the mask of -1 that the caller passed.
  EXPECT_EQ(calls[2]["args"]["type"].asInt(), 110);
  EXPECT_EQ(calls[2]["args"]["mask"].asInt(), -1);
  QXNet_Logout(cam);
  QXNet_Logout(rec);
}

}  // namespace

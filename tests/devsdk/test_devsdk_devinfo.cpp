// Device information, the device clock, watermarks and user lists against the emulator,
// directly and through a plain TCP forwarder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "devemu/emulator.h"
#include "forwarder.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"

namespace {

using devtest::Forwarder;
using emutest::Fleet;

using DevInfoTest = devtest::SdkTest;

// Builds the zero-padded "YYYY-MM-DD hh:mm:ss" form so a clock read from the library can be
// compared as a string with the emulator's "clock" value, e.g. 2024, 2, 29, 23, 59, 58 gives
// "2024-02-29 23:59:58".
std::string TimeText(const QXDEV_TIME& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.nYear, t.nMonth, t.nDay, t.nHour, t.nMinute,
           t.nSecond);
  return buf;
}

// Zeroes the record first so a failed read leaves no stale fields, reads the time on channel -1
// with a 1 s wait, and reports the size the library returned only when the caller asks for it.
BOOL GetTime(LONG h, QXDEV_TIME& t, DWORD* got = nullptr) {
  memset(&t, 0, sizeof t);
  DWORD ret = 0;
  BOOL ok = QXNet_GetDevConfig(h, QXDEV_CONFIG_TIME, -1, &t, sizeof t, &ret, 1000);
  if (got) *got = ret;
  return ok;
}

BOOL SetTime(LONG h, int y, int mo, int d, int hh, int mi, int s) {
  // The aggregate takes year, month, day, hour, minute and second in the order TimeText prints
  // them.
  QXDEV_TIME t{y, mo, d, hh, mi, s};
  return QXNet_SetDevConfig(h, QXDEV_CONFIG_TIME, -1, &t, sizeof t, 6000);
}

// Reads everything the configuration screens read of one device on login h and checks it
// against the emulator's state d.
void ReadsMatchTheDevice(LONG h, const Json::Value& d, const std::string& label) {
  SCOPED_TRACE(label);
  // Each channel is checked on its own, for both its attribute record and its watermark record,
  // against the matching entry of the emulator's per-channel arrays.
  int channels = d["channels"].asInt();
  for (int ch = 0; ch < channels; ++ch) {
    QXDEV_SYSTEM_ATTR_CFG a;
    memset(&a, 0, sizeof a);
    DWORD got = 0;
    ASSERT_TRUE(QXNet_GetDevConfig(h, QXDEV_CONFIG_SYSTEM_ATTR, ch, &a, sizeof a, &got, 1000)) << ch;
    // 212 is the exact size the library must report for this record, not merely a size that fits
    // the buffer.
    ASSERT_EQ(got, 212u);
    EXPECT_EQ(a.byDevClass, d["devClass"].asInt()) << ch;
    ASSERT_EQ(a.byVideoStandard, d["videoStandards"][ch].asInt()) << ch;
    EXPECT_EQ(a.nBuildDate, d["buildDate"].asInt());
    // The count is clamped to 255, so a device with more channels still reports 255 here; the demo
    // kinds tested reach at most 64.
    EXPECT_EQ(a.byVideoCaptureNum, std::min(channels, 255));
    __QXDEV_WATERMAKE_CFG w;
    memset(&w, 0, sizeof w);
    // The library reads dwSize and refuses a record whose size field is smaller than the record,
    // as the watermark test shows with 4000.
    w.dwSize = sizeof w;
    ASSERT_TRUE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, ch, &w, sizeof w, &got, 1000)) << ch;
    EXPECT_EQ(got, 4752u);
    EXPECT_EQ(w.dwSize, 4752u);
    EXPECT_EQ(w.bEnable, d["watermarks"][ch]["enable"].asBool() ? 1 : 0);
    EXPECT_EQ(w.nDataType, d["watermarks"][ch]["select"].asInt());
    EXPECT_EQ(std::string(w.szUserText), d["watermarks"][ch]["text"].asString());  // ASCII: same bytes
    EXPECT_EQ(std::string(w.szDevText), d["watermarks"][ch]["deviceText"].asString());
  }
  int ret = 0;
  QXDEV_DSP_ENCODECAP cap;
  // Filling with 0xCC means reserved1[0] can only read 0 if the library itself cleared the
  // reserved bytes.
  memset(&cap, 0xCC, sizeof cap);
  ASSERT_TRUE(QXNet_QueryDevState(h, QXDEV_STATE_DSP_CAP, reinterpret_cast<char*>(&cap), sizeof cap, &ret, 1000));
  EXPECT_EQ(ret, 280);
  EXPECT_EQ(cap.nStreamTypeMask, d["streamMask"].asInt());
  EXPECT_EQ(cap.reserved1[0], 0);
  char type[QXDEV_TYPE_TEXT_LEN];
  // Filling with 'x' makes the string comparison fail unless the library writes a terminator
  // inside the buffer.
  memset(type, 'x', sizeof type);
  ASSERT_TRUE(QXNet_QueryDevState(h, QXDEV_STATE_TYPE_TEXT, type, sizeof type, &ret, 2000));
  EXPECT_EQ(ret, QXDEV_TYPE_TEXT_LEN);
  EXPECT_EQ(std::string(type), d["typeText"].asString());
  auto ability = std::make_unique<QX_DEV_ENABLE_INFO>();
  ASSERT_TRUE(QXNet_QueryDevAbility(h, QXDEV_ABILITY_ENABLE, reinterpret_cast<char*>(ability.get()),
                                    sizeof *ability, &ret, 3000));
  EXPECT_EQ(ret, 2048);
  EXPECT_EQ(ability->nVideoInChannels, channels);
  EXPECT_EQ(ability->nStreamTypeMask, d["streamMask"].asInt());
  EXPECT_EQ(ability->bWatermark, 1);
  QXDEV_TIME t;
  DWORD got = 0;
  ASSERT_TRUE(GetTime(h, t, &got));
  EXPECT_EQ(got, 24u);
  // The caller froze the clock before taking d, so the read must equal the stored string exactly.
  EXPECT_EQ(TimeText(t), d["clock"].asString());  // the device clock stands still here
  // 29 February is valid in 2024, a leap year, so the set must succeed; it also leaves the device
  // clock changed for later reads.
  ASSERT_TRUE(SetTime(h, 2024, 2, 29, 23, 59, 58));
  ASSERT_TRUE(GetTime(h, t));
  EXPECT_EQ(TimeText(t), "2024-02-29 23:59:58");
}

// Every kind of the demo fleet, read directly and through a forwarder (login mode 19).
TEST_F(DevInfoTest, EveryDemoKindAnswersWhatItHolds) {
  devemu::FleetOptions demo;
  std::string error;
  ASSERT_TRUE(devemu::LoadFleetFile(DEMO_FLEET_FILE, demo, error)) << error;
  std::vector<std::string> kinds;
  std::set<int> counts;
  for (const std::string& k : demo.kinds)
    if (k.find("uninit") == std::string::npos && k.find("ch2000") == std::string::npos) kinds.push_back(k);
  Fleet fleet(int(kinds.size()), kinds);
  ASSERT_TRUE(fleet.started);
  std::set<std::vector<int>> shapes;  // the kinds differ in mask, class and standards
  for (size_t i = 0; i < kinds.size(); ++i) {
    Json::Value freeze;
    // Freezing before the state is read keeps the "clock" value from moving between Device() and
    // the library's read.
    freeze["clockFrozen"] = true;
    ASSERT_TRUE(fleet.emu.Set(int(i), freeze));
    Json::Value d = fleet.emu.Device(int(i));
    counts.insert(d["channels"].asInt());
    std::vector<int> shape = {d["streamMask"].asInt(), d["devClass"].asInt()};
    for (auto& v : d["videoStandards"]) shape.push_back(v.asInt());
    shapes.insert(shape);
    LONG h = Login(fleet, int(i));
    ASSERT_GE(h, 1) << kinds[i];
    ReadsMatchTheDevice(h, d, kinds[i] + " direct");
    QXNet_Logout(h);
    // The forwarder relays a local port to the device's port 37777, so the second login reaches
    // the same emulated device through 127.0.0.1.
    Forwarder fwd(fleet.Ip(int(i)), 37777);
    QXNET_DEVICEINFO_EX info{};
    int err = -1;
    h = QXNet_LoginWithMode("127.0.0.1", fwd.localPort, "admin", "admin123", EM_LOGIN_SPEC_CAP_P2P, nullptr, &info,
                            &err);
    ASSERT_GE(h, 1) << kinds[i];
    EXPECT_EQ(info.nChanNum, d["channels"].asInt());
    // The device state is fetched again because the direct pass set the clock to 2024-02-29
    // 23:59:58; the d taken earlier still holds the old clock.
    ReadsMatchTheDevice(h, fleet.emu.Device(int(i)), kinds[i] + " forwarded");
    QXNet_Logout(h);
  }
  // The lowest channel count among the kinds must be 1 and the highest 64.
  EXPECT_EQ(*counts.begin(), 1);
  EXPECT_EQ(*counts.rbegin(), 64);
  EXPECT_GE(shapes.size(), 4u);
  EXPECT_NE(std::find(demo.kinds.begin(), demo.kinds.end(), "NVR-ch2000"), demo.kinds.end());

  // The log shows each call with its fields.
  auto sets = fleet.emu.Calls("setDevConfig", 0);
  // Device 0 gets exactly two sets: SetTime from the direct pass and from the forwarded pass.
  ASSERT_EQ(sets.size(), 2u);
  const Json::Value& a = sets[0]["args"];
  EXPECT_EQ(a["command"].asInt(), 8);
  EXPECT_EQ(a["channel"].asInt(), -1);
  EXPECT_EQ(a["time"]["year"].asInt(), 2024);
  EXPECT_EQ(a["time"]["month"].asInt(), 2);
  EXPECT_EQ(a["time"]["second"].asInt(), 58);
  EXPECT_EQ(sets[0]["result"].asString(), "ok");
  std::set<int> commands;
  for (auto& c : fleet.emu.Calls("getDevConfig", 0)) commands.insert(c["args"]["command"].asInt());
  // The distinct getDevConfig commands seen on device 0 across both passes must be exactly these
  // three.
  EXPECT_EQ(commands, (std::set<int>{1, 8, 20}));
  std::set<int> states;
  for (auto& c : fleet.emu.Calls("queryState", 0)) states.insert(c["args"]["type"].asInt());
  EXPECT_EQ(states, (std::set<int>{17, 20}));
  // One ability query per pass on device 0.
  ASSERT_EQ(fleet.emu.Calls("queryAbility", 0).size(), 2u);
  EXPECT_EQ(fleet.emu.Calls("queryAbility", 0)[0]["args"]["type"].asInt(), 26);
}

TEST_F(DevInfoTest, LoginBlocksCarryTheChannelCount) {
  Fleet fleet(4, {"NVR-ch0", "NVR-ch4", "NVR-ch300", "NVR-ch2000"});
  ASSERT_TRUE(fleet.started);
  const struct {
    int device, shortBlock, longBlock;
  } rows[] = {{0, 0, 0}, {1, 4, 4}, {2, 255, 300}, {3, 255, 2000}};
  for (auto& r : rows) {
    QXNET_DEVICEINFO info;
    // Filling with 0xAB means even the expected 0 for the zero-channel device must be written by
    // the login.
    memset(&info, 0xAB, sizeof info);
    int err = -1;
    LONG h = QXNet_Login(fleet.Ip(r.device).c_str(), 37777, "admin", "admin123", &info, &err);
    ASSERT_GE(h, 1);
    EXPECT_EQ(info.byChanNum, r.shortBlock) << r.device;
    QXNet_Logout(h);
    QXNET_DEVICEINFO_EX ex;
    memset(&ex, 0xAB, sizeof ex);
    h = QXNet_LoginWithMode(fleet.Ip(r.device).c_str(), 37777, "admin", "admin123", 0, nullptr, &ex, &err);
    ASSERT_GE(h, 1);
    EXPECT_EQ(ex.nChanNum, r.longBlock) << r.device;
    QXNet_Logout(h);
  }
}

TEST_F(DevInfoTest, DeviceClockStandsSetsAndRefusesImpossibleDates) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  Json::Value st;
  st["clock"] = "2023-06-01 18:00:00";
  st["clockFrozen"] = true;
  ASSERT_TRUE(fleet.emu.Set(0, st));
  LONG h = Login(fleet, 0);
  ASSERT_GE(h, 1);
  QXDEV_TIME t;
  ASSERT_TRUE(GetTime(h, t));
  EXPECT_EQ(TimeText(t), "2023-06-01 18:00:00");
  // Waiting just over a second means a running clock would have moved at least one second, so an
  // equal read proves it stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(GetTime(h, t));
  EXPECT_EQ(TimeText(t), "2023-06-01 18:00:00");

  ASSERT_TRUE(SetTime(h, 2025, 12, 31, 6, 30, 0));
  ASSERT_TRUE(GetTime(h, t));
  EXPECT_EQ(TimeText(t), "2025-12-31 06:30:00");
  // Refused dates: 30 February, 29 February in the non-leap year 2023, month 13, hour 24, year
  // 1999 and 31 April.
  const int bad[][6] = {{2023, 2, 30, 12, 0, 0}, {2023, 2, 29, 12, 0, 0}, {2023, 13, 1, 0, 0, 0},
                        {2023, 1, 1, 24, 0, 0},  {1999, 12, 31, 0, 0, 0}, {2023, 4, 31, 0, 0, 0}};
  for (auto& b : bad) {
    EXPECT_FALSE(SetTime(h, b[0], b[1], b[2], b[3], b[4], b[5])) << b[0] << "-" << b[1] << "-" << b[2];
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  }
  // None of the refused sets may have changed the clock.
  ASSERT_TRUE(GetTime(h, t));
  EXPECT_EQ(TimeText(t), "2025-12-31 06:30:00");

  // Running again, the clock goes on from where it stood.
  Json::Value run;
  run["clockFrozen"] = false;
  ASSERT_TRUE(fleet.emu.Set(0, run));
  ASSERT_TRUE(SetTime(h, 2030, 1, 1, 0, 0, 0));
  ASSERT_TRUE(GetTime(h, t));
  EXPECT_EQ(t.nYear, 2030);
  // Once unfrozen, the clock runs from the new value; up to 2 s may pass between the set and the
  // read.
  EXPECT_LE(t.nSecond, 2);
  EXPECT_EQ(t.nHour * 60 + t.nMinute, 0);

  // Too small records are refused before anything is sent.
  fleet.emu.ClearLog();
  QXDEV_TIME small{};
  DWORD got = 7;
  // A 20-byte buffer is smaller than the 24 bytes a time read returns, so the call fails and also
  // resets got from 7 to 0.
  EXPECT_FALSE(QXNet_GetDevConfig(h, QXDEV_CONFIG_TIME, -1, &small, 20, &got, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(QXNet_SetDevConfig(h, QXDEV_CONFIG_TIME, -1, &small, 20, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  // The size checks happen in the library, so the emulator's log must show no call at all.
  EXPECT_TRUE(fleet.emu.Calls("getDevConfig").empty());
  EXPECT_TRUE(fleet.emu.Calls("setDevConfig").empty());
  // An unknown command number fails with a different error from a bad size.
  EXPECT_FALSE(QXNet_SetDevConfig(h, 99, -1, &small, sizeof small, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  QXNet_Logout(h);
}

// Watermark texts arrive in UTF-8 and land in code page 936.
TEST_F(DevInfoTest, WatermarkTextsReachTheRecordInCodePage936) {
  Fleet fleet(1, {"DVR-ch4"});
  ASSERT_TRUE(fleet.started);
  std::string longText;
  for (int i = 0; i < 70; ++i) longText += "\xE9\x80\x9A";  // 通, two bytes in code page 936
  Json::Value st;
  // Entry 0 is an empty object, which must leave channel 0's watermark unchanged; entries 1 and 2
  // set channels 1 and 2.
  st["watermarks"] = Json::arrayValue;
  st["watermarks"].append(Json::objectValue);
  Json::Value w;
  w["enable"] = true;
  w["select"] = 2;
  w["text"] = "\xE9\x80\x9A\xE9\x81\x93\xE4\xB8\x80 A";  // 通道一 A
  w["deviceText"] = "x\xF0\x9F\x98\x80y";                  // a character code page 936 lacks
  st["watermarks"].append(w);
  Json::Value w2;
  w2["text"] = longText;
  st["watermarks"].append(w2);
  ASSERT_TRUE(fleet.emu.Set(0, st));
  LONG h = Login(fleet, 0);
  ASSERT_GE(h, 1);
  auto rec = std::make_unique<__QXDEV_WATERMAKE_CFG>();
  DWORD got = 0;
  rec->dwSize = sizeof *rec;
  ASSERT_TRUE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 1, rec.get(), sizeof *rec, &got, 1000));
  EXPECT_EQ(rec->bEnable, 1);
  EXPECT_EQ(rec->nDataType, 2);
  EXPECT_STREQ(rec->szUserText, "\xCD\xA8\xB5\xC0\xD2\xBB A");
  EXPECT_STREQ(rec->szDevText, "x?y");
  ASSERT_TRUE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 2, rec.get(), sizeof *rec, &got, 1000));
  // 70 two-byte characters do not fit: 63 of them take 126 bytes, a 64th would need bytes 126 and
  // 127 and leave no room for the terminator at index 127, so the text stops at a whole character.
  EXPECT_EQ(strlen(rec->szUserText), 126u);  // whole characters only, terminated
  EXPECT_EQ(std::string(rec->szUserText, 2), "\xCD\xA8");
  EXPECT_EQ(rec->szUserText[127], 0);
  // Channel 0 kept its own watermark.
  ASSERT_TRUE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 0, rec.get(), sizeof *rec, &got, 1000));
  EXPECT_STREQ(rec->szUserText, "CH1");

  // No such channel; a size field or buffer smaller than the record: nothing written.
  memset(rec.get(), 0x5A, sizeof *rec);
  rec->dwSize = sizeof *rec;
  // A four-channel device has channels 0 to 3, so channel 4 is refused.
  EXPECT_FALSE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 4, rec.get(), sizeof *rec, &got, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  rec->dwSize = 4000;
  EXPECT_FALSE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 0, rec.get(), sizeof *rec, &got, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  rec->dwSize = sizeof *rec;
  // 4751 is one byte short of the 4752-byte record, so even a correct size field is refused when
  // the buffer is smaller.
  EXPECT_FALSE(QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 0, rec.get(), 4751, &got, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_EQ(rec->bEnable, 0x5A5A5A5A);
  // A 63-byte buffer is refused for the type text before any answer is copied.
  char small[63];
  int ret = 0;
  EXPECT_FALSE(QXNet_QueryDevState(h, QXDEV_STATE_TYPE_TEXT, small, sizeof small, &ret, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  QXNet_Logout(h);
}

// ---- User lists ---------------------------------------------------------------------
// The short and the extended list through one shape, so one table runs on both.
struct UserList {
  // Chooses which of the two records every method works on.
  bool extended;
  std::unique_ptr<QXNET_USER_MANAGE_INFO> shortList{new QXNET_USER_MANAGE_INFO()};
  std::unique_ptr<QXNET_USER_MANAGE_INFO_EX> longList{new QXNET_USER_MANAGE_INFO_EX()};

  // The extended record and each of its nested entries carry their own size field, and the library
  // refuses a query when any of them is too small, as the test below shows.
  explicit UserList(bool ex) : extended(ex) {
    longList->dwSize = sizeof *longList;
    for (auto& r : longList->stuRights) r.dwSize = sizeof r;
    for (auto& g : longList->stuGroups) g.dwSize = sizeof g;
    for (auto& u : longList->stuUsers) u.dwSize = sizeof u;
    for (auto& c : longList->stuRoles) c.dwSize = sizeof c;
  }
  BOOL Query(LONG h) {
    return extended ? QXNet_QueryUserInfoEx(h, longList.get(), nullptr, 1000) : QXNet_QueryUserInfo(h, shortList.get(), 1000);
  }
  int Count() const { return extended ? longList->nUserNum : shortList->nUserNum; }
  std::string Name(int i) const {
    return extended ? longList->stuUsers[i].szName : shortList->stuUsers[i].szName;
  }
  std::string Password(int i) const {
    // An extended password may fill all 64 bytes with no terminator, as the 64-byte case does, so
    // its length is bounded by strnlen; the short list's password is taken up to its terminator.
    return extended ? std::string(longList->stuUsers[i].szPassword, strnlen(longList->stuUsers[i].szPassword, 64))
                    : shortList->stuUsers[i].szPassword;
  }
  // Operation 6 on entry i (or on an entry named name that is not listed), as the
  // program does it: copies of the entry with the new and the old password (up to the
  // whole field: the library takes at most 15 characters of a short entry's).
  BOOL Change(LONG h, int i, const std::string& name, const std::string& oldPwd, const std::string& newPwd) {
    if (extended) {
      // Both copies start from the listed entry so that every field other than name and password
      // matches what the device sent.
      QXNET_USER_INFO_EX n = longList->stuUsers[i], o = n;
      Fill(n, name, newPwd);
      Fill(o, name, oldPwd);
      return QXNet_OperateUserInfoEx(h, QXNET_USER_OP_MODIFY_PASSWORD, &n, &o, nullptr, 5000);
    }
    QXNET_USER_INFO n = shortList->stuUsers[i], o = n;
    Fill(n, name, newPwd);
    Fill(o, name, oldPwd);
    return QXNet_OperateUserInfo(h, QXNET_USER_OP_MODIFY_PASSWORD, &n, &o, 1000);
  }
  template <class Entry>
  static void Fill(Entry& e, const std::string& name, const std::string& password) {
    // snprintf cuts a long name to the field and always terminates it.
    snprintf(e.szName, sizeof e.szName, "%s", name.c_str());
    memset(e.szPassword, 0, sizeof e.szPassword);
    // The password field is cleared and then filled without a guaranteed terminator, so a password
    // as long as the field fills it exactly.
    memcpy(e.szPassword, password.data(), std::min(sizeof e.szPassword, password.size()));
  }
};

struct UserCase {
  const char* name;
  const char* loginUser;
  std::string account;       // password the account holds
  std::string user;          // entry operated on
  std::string oldPwd, newPwd;
  // Expected last error; 0 also means the operation must return TRUE.
  DWORD error;               // 0: the change succeeds
  std::string after;         // password the account holds afterwards
};

TEST_F(DevInfoTest, PasswordChangesThroughBothUserLists) {
  const std::string p20 = "Abcdefghij1234567890", p64(64, 'k');
  for (bool extended : {false, true}) {
    const std::string cut = extended ? p20 : p20.substr(0, 15);
    const std::vector<UserCase> cases = {
        {"matching user", "admin", "admin123", "admin", "admin123", "Newpass#2024", 0, "Newpass#2024"},
        {"hidden account, no match", "installer", "admin123", "installer", "admin123", "Newpass#2024",
         QXNET_ERR_USER_NOT_EXIST, "admin123"},
        {"wrong old password", "admin", "admin123", "admin", "wrong123", "Newpass#2024", QXNET_ERR_PASSWORD,
         "admin123"},
        {"20-character passwords", "admin", p20, "admin", p20, "Zyxwvutsrq0987654321", 0,
         extended ? "Zyxwvutsrq0987654321" : "Zyxwvutsrq09876"},
        {"64-byte password", "admin", "admin123", "admin", "admin123", p64, 0, extended ? p64 : p64.substr(0, 15)},
    };
    for (const UserCase& c : cases) {
      SCOPED_TRACE(std::string(extended ? "extended: " : "short: ") + c.name);
      Fleet fleet(1, {"NVR"});
      ASSERT_TRUE(fleet.started);
      Json::Value st;
      Json::Value& users = st["users"] = Json::arrayValue;
      Json::Value admin, hidden;
      admin["user"] = "admin";
      admin["password"] = c.account;
      hidden["user"] = "installer";
      hidden["password"] = "admin123";
      hidden["hidden"] = true;
      users.append(admin);
      users.append(hidden);
      ASSERT_TRUE(fleet.emu.Set(0, st));
      // The admin account logs in with the password the case gives it; the hidden installer
      // account always keeps admin123.
      LONG h = Login(fleet, 0, c.loginUser, c.loginUser == std::string("admin") ? c.account.c_str() : "admin123");
      ASSERT_GE(h, 1);
      UserList list(extended);
      ASSERT_TRUE(list.Query(h));
      // The device holds two accounts, but the hidden one must not be listed in either form.
      ASSERT_EQ(list.Count(), 1);  // the hidden account is not shown
      EXPECT_EQ(list.Name(0), "admin");
      // The short list shows at most 15 characters of the password, e.g. the 20-character password
      // as its first 15.
      EXPECT_EQ(list.Password(0), extended ? c.account : c.account.substr(0, 15));
      BOOL ok = list.Change(h, 0, c.user, c.oldPwd, c.newPwd);
      EXPECT_EQ(ok, c.error == 0 ? TRUE : FALSE);
      EXPECT_EQ(QXNet_GetLastError(), c.error);
      QXNet_Logout(h);
      // The emulator's stored password after logout shows whether, and how far cut, the change
      // reached the device.
      EXPECT_EQ(fleet.emu.Device(0)["users"][0]["password"].asString(), c.after);
      if (c.error == 0) {
        EXPECT_GE(Login(fleet, 0, "admin", c.after.c_str()), 1);
        // After a successful change the old password must fail with a password error; Login
        // returns 0 on failure.
        EXPECT_EQ(Login(fleet, 0, "admin", c.account.c_str()), 0);
        EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_PASSWORD);
      }
      // Each case runs on a fresh fleet, so its log holds exactly the one password operation.
      auto ops = fleet.emu.Calls("operateUser", 0);
      ASSERT_EQ(ops.size(), 1u);
      EXPECT_EQ(ops[0]["args"]["operation"].asInt(), 6);
      EXPECT_EQ(ops[0]["args"]["new"]["name"].asString(), c.user);
      EXPECT_EQ(ops[0]["args"]["list"].asString(), extended ? "extended" : "short");
    }
  }
}

TEST_F(DevInfoTest, UserListRecordsTooSmallAreRefusedUntouched) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  LONG h = Login(fleet, 0);
  ASSERT_GE(h, 1);
  UserList list(true);
  list.longList->nUserNum = 77;
  // One byte short in the outer size field is enough to refuse the query.
  list.longList->dwSize = sizeof(QXNET_USER_MANAGE_INFO_EX) - 1;
  EXPECT_FALSE(list.Query(h));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  list.longList->dwSize = sizeof(QXNET_USER_MANAGE_INFO_EX);
  // A single undersized entry, the last user entry here, also refuses the whole query, and
  // nUserNum keeps its 77, so nothing was written.
  list.longList->stuUsers[199].dwSize = 100;
  EXPECT_FALSE(list.Query(h));
  EXPECT_EQ(list.longList->nUserNum, 77);
  list.longList->stuUsers[199].dwSize = sizeof(QXNET_USER_INFO_EX);
  ASSERT_TRUE(list.Query(h));
  EXPECT_EQ(list.longList->nUserNum, 1);
  EXPECT_EQ(list.longList->stuUsers[0].dwSize, sizeof(QXNET_USER_INFO_EX));
  QXNET_USER_INFO_EX n = list.longList->stuUsers[0], o = n;
  // The old-entry copy of a password operation is size-checked too.
  o.dwSize = 16;
  EXPECT_FALSE(QXNet_OperateUserInfoEx(h, QXNET_USER_OP_MODIFY_PASSWORD, &n, &o, nullptr, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  o.dwSize = sizeof o;
  // Operation 1 is not supported by the extended call.
  EXPECT_FALSE(QXNet_OperateUserInfoEx(h, 1, &n, &o, nullptr, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  // All refusals above happen in the library; the emulator never sees an operateUser call.
  EXPECT_TRUE(fleet.emu.Calls("operateUser").empty());
  QXNet_Logout(h);
}

// ---- Faults -------------------------------------------------------------------------
struct CallRow {
  const char* op;
  // Runs one call of the kind named in op on the given login with the given wait in milliseconds.
  std::function<BOOL(LONG, int)> run;  // login, wait
};

std::vector<CallRow> NewCalls() {
  return {
      {"getDevConfig",
       [](LONG h, int w) {
         QXDEV_TIME t{};
         DWORD got;
         return QXNet_GetDevConfig(h, QXDEV_CONFIG_TIME, -1, &t, sizeof t, &got, w);
       }},
      {"setDevConfig",
       [](LONG h, int w) {
         // Positional fields in TimeText order: 2024-01-02 03:04:05.
         QXDEV_TIME t{2024, 1, 2, 3, 4, 5};
         return QXNet_SetDevConfig(h, QXDEV_CONFIG_TIME, -1, &t, sizeof t, w);
       }},
      {"queryState",
       [](LONG h, int w) {
         QXDEV_DSP_ENCODECAP c{};
         int r;
         return QXNet_QueryDevState(h, QXDEV_STATE_DSP_CAP, reinterpret_cast<char*>(&c), sizeof c, &r, w);
       }},
      {"queryAbility",
       [](LONG h, int w) {
         auto e = std::make_unique<QX_DEV_ENABLE_INFO>();
         int r;
         return QXNet_QueryDevAbility(h, QXDEV_ABILITY_ENABLE, reinterpret_cast<char*>(e.get()), sizeof *e, &r, w);
       }},
      {"queryUsers", [](LONG h, int w) { return UserList(false).Query(h) && w > 0; }},
      {"operateUser",
       [](LONG h, int) {
         UserList l(false);
         // Old and new passwords are the same, so each run leaves the account as it was and the
         // following runs can succeed again.
         return l.Change(h, 0, "admin", "admin123", "admin123");
       }},
  };
}

TEST_F(DevInfoTest, InjectedFaultsReachEveryNewCall) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  for (const CallRow& c : NewCalls()) {
    SCOPED_TRACE(c.op);
    LONG h = Login(fleet, 0);
    ASSERT_GE(h, 1);
    // An "error" fault makes the next call of that kind fail with the injected code.
    ASSERT_TRUE(fleet.emu.InjectFault(0, c.op, "error", QXNET_ERR_BUSY));
    EXPECT_FALSE(c.run(h, 1000));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
    // The fault is spent by one call: the next identical call succeeds and the last error is
    // cleared to 0.
    EXPECT_TRUE(c.run(h, 1000));
    EXPECT_EQ(QXNet_GetLastError(), 0u);
    // A "drop" fault loses the answer, which the library reports as a network error.
    ASSERT_TRUE(fleet.emu.InjectFault(0, c.op, "drop"));
    EXPECT_FALSE(c.run(h, 1000));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
    QXNet_Logout(h);
  }
}

TEST_F(DevInfoTest, DelayPastTheWaitTimesOutAndLastErrorStaysPerThread) {
  Fleet fleet(1, {"IPC"});
  ASSERT_TRUE(fleet.started);
  LONG h = Login(fleet, 0);
  ASSERT_GE(h, 1);
  // The answer comes 4 s after the call's 1 s wait: a call that waited for it crosses the
  // bound, which leaves a loaded machine 2 s past the wait.
  ASSERT_TRUE(fleet.emu.InjectFault(0, "getDevConfig", "delay", 0, 5000));
  DWORD other = 1;
  std::thread t([&] {
    // An unknown handle fails with an invalid-handle error on this thread only.
    QXNet_Logout(987654);  // this thread's own failure
    other = QXNet_GetLastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    other = QXNet_GetLastError() == other ? other : 0;
  });
  QXDEV_TIME tm{};
  DWORD got = 9;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(QXNet_GetDevConfig(h, QXDEV_CONFIG_TIME, -1, &tm, sizeof tm, &got, 1000));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  // The call must have waited its whole second before giving up, and must not have waited for the
  // delayed answer.
  EXPECT_GE(ms, 980);
  EXPECT_LT(ms, 3000);
  // A timed-out read sets got to 0, overwriting the 9 it held.
  EXPECT_EQ(got, 0u);
  t.join();
  EXPECT_EQ(other, QXNET_ERR_INVALID_HANDLE);  // untouched by this thread's time-out
  // A call made after the time-out succeeds and clears the last error.
  EXPECT_TRUE(QXNet_GetDevConfig(h, QXDEV_CONFIG_TIME, -1, &tm, sizeof tm, &got, 1000));
  EXPECT_EQ(QXNet_GetLastError(), 0u);
  QXNet_Logout(h);
}

}  // namespace

// Hostile answers from a device on loopback: every wrong answer fails its call with
// QXNET_ERR_RETURN_DATA or is dropped, and the library (and its threads) keeps working.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "fake_device.h"
#include "parmdev.h"
#include "qxnetsdk.h"

namespace {

using fakedev::Deep;
using fakedev::FakeDevice;
using Texts = std::vector<std::string>;

const char* kGoodLogin = R"({"id":$ID,"ok":true,"serial":"FAKE0001","channels":4,"alarmIn":1})";

class HostileTest : public ::testing::Test {
 protected:
  // The member initialiser builds dev from ip and searchPort, which are declared before dev and so
  // are already set. The same port is exported as QXSDK_SEARCH_PORT here, before SetUp calls
  // QXNet_Init.
  HostileTest() : dev(ip, 37777, searchPort) {
    setenv("QXSDK_SEARCH_PORT", std::to_string(searchPort).c_str(), 1);
  }
  void SetUp() override {
    // A fake device that failed to start aborts the test before the library is touched.
    ASSERT_TRUE(dev.ok);
    // Every test gets a fresh library: Init here is undone by QXNet_Cleanup in TearDown.
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    QXNET_PARAM p{};
    // Sets a network wait of 1000 ms for the whole test. The rest of QXNET_PARAM stays
    // zero-initialised, and calls below pass their own waits.
    p.nWaittime = 1000;
    QXNet_SetNetworkParam(&p);
  }
  void TearDown() override { QXNet_Cleanup(); }

  // The device accepts the login and answers every other request with answer.
  void AnswerCallsWith(const std::string& answer) {
    // Picks the answer by the request's "op" field: "login" gets kGoodLogin and anything else gets
    // answer. A session can therefore open normally while every later call sees the hostile text.
    // answer is captured by value, so the handler does not depend on the caller's string.
    dev.OnTcp([answer](const Json::Value& req) {
      return Texts{qxwire::Fields(req).Text("op") == "login" ? kGoodLogin : answer};
    });
  }
  // Opens a session with the fixture's credentials and throws away the device info and the reason.
  // The tests treat a handle above 0 as success.
  LONG Login() {
    QXNET_DEVICEINFO info{};
    int reason = -1;
    return QXNet_Login(ip.c_str(), 37777, "admin", "admin123", &info, &reason);
  }

  // ip and searchPort are declared before dev, because C++ initialises members in declaration
  // order and dev's constructor reads both.
  const std::string ip = emutest::BaseAddress(50);
  const uint16_t searchPort = emutest::FreeUdpPort();
  FakeDevice dev;
};

// One hostile login answer, a label printed on failure, and the error that QXNet_GetLastError must
// report afterwards.
struct LoginCase {
  const char* name;
  std::string answer;
  DWORD error;
};

// Each case must make QXNet_LoginWithMode return 0, report the case's error and leave
// nLeftLogTimes at 0. A good login afterwards shows the library still opens sessions.
TEST_F(HostileTest, WrongLoginAnswersFailTheLogin) {
  // All cases but the last expect QXNET_ERR_RETURN_DATA. In the last, the refusal's error code
  // leads to QXNET_ERR_PASSWORD, while the non-numeric leftLogin must not reach nLeftLogTimes.
  const LoginCase cases[] = {
      {"ok is a text", R"({"id":$ID,"ok":"yes"})", QXNET_ERR_RETURN_DATA},
      {"negative error", R"({"id":$ID,"ok":false,"error":-5})", QXNET_ERR_RETURN_DATA},
      {"failure with error 0", R"({"id":$ID,"ok":false,"error":0})", QXNET_ERR_RETURN_DATA},
      {"error beyond 32 bits", R"({"id":$ID,"ok":false,"error":4294967296})", QXNET_ERR_RETURN_DATA},
      {"serial an object", R"({"id":$ID,"ok":true,"serial":{}})", QXNET_ERR_RETURN_DATA},
      {"channels 1e300", R"({"id":$ID,"ok":true,"channels":1e300})", QXNET_ERR_RETURN_DATA},
      {"nested deeper than the parser allows", Deep(R"({"id":$ID,"ok":true)", 1001), QXNET_ERR_RETURN_DATA},
      {"not an object", "[1,2]", QXNET_ERR_RETURN_DATA},
      {"refusal with unreadable logins left", R"({"id":$ID,"ok":false,"error":2147483748,"leftLogin":"x"})",
       QXNET_ERR_PASSWORD},
  };
  // The handler is replaced on each pass, so every login sees only the current case's answer.
  for (const LoginCase& c : cases) {
    // Copies: the device's thread may still answer a late request after the case.
    dev.OnTcp([answer = c.answer](const Json::Value&) { return Texts{answer}; });
    // memset clears every byte, padding included, so a nonzero nLeftLogTimes afterwards can only
    // have been written by the failed login.
    QXNET_DEVICEINFO_EX info;
    memset(&info, 0, sizeof info);
    int reason = -1;
    // Uses TCP login mode with a null extra argument. A return of 0 means no session was made.
    EXPECT_EQ(QXNet_LoginWithMode(ip.c_str(), 37777, "admin", "admin123", EM_LOGIN_SPEC_CAP_TCP, nullptr, &info,
                                  &reason),
              0)
        << c.name;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.name;
    EXPECT_EQ(info.nLeftLogTimes, 0) << c.name;
  }
  // Switches back to a plain good login, which must now succeed after every hostile case.
  dev.OnTcp([](const Json::Value&) { return Texts{kGoodLogin}; });
  QXNET_DEVICEINFO info{};
  int reason = -1;
  LONG h = QXNet_Login(ip.c_str(), 37777, "admin", "admin123", &info, &reason);
  ASSERT_GT(h, 0);
  EXPECT_EQ(info.byChanNum, 4);
  // The serial field is read as a C string and must hold the serial sent in kGoodLogin.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.sSerialNumber)), "FAKE0001");
  EXPECT_TRUE(QXNet_Logout(h));
}

// Each value selects one library call in RunCall, so a case table can name the call it attacks.
enum class Call {
  kGetConfig,
  kSetConfig,
  kQueryState,
  kDevConfig,
  kDspCap,
  kTypeText,
  kAbility,
  kTime,
  kWatermark,
  kUsers,
  kUsersEx,
  kDayNight,
  kRecordPassword
};

// Runs one call with a short wait; the last error tells the outcome.
bool RunCall(Call call, LONG h) {
  // A short wait keeps failing cases quick. The "id a text" case depends on it, because its call
  // only ends by running out of time.
  const int waitMs = 300;
  switch (call) {
    case Call::kGetConfig: {
      char buf[4096];
      int err = -1;
      bool ok = QXNet_GetConfigByName(h, "Network", 0, buf, sizeof buf, &err, waitMs);
      // err starts at -1, so a call that never writes it fails this check. On success it must be
      // 0, and on failure it must equal the last error.
      EXPECT_EQ(DWORD(err), ok ? 0u : QXNet_GetLastError());
      return ok;
    }
    case Call::kSetConfig: {
      int err = -1, restart = -1;
      // sizeof text counts the terminating NUL, so the length passed includes it.
      const char text[] = R"({"Hostname":"x"})";
      return QXNet_SetConfigByName(h, "Network", 0, text, sizeof text, &err, &restart, waitMs);
    }
    case Call::kQueryState: {
      QXDEV_VERSION_INFO v{};
      int returned = 0;
      return QXNet_QueryDevState(h, QXDEV_STATE_VERSION, reinterpret_cast<char*>(&v), sizeof v, &returned, waitMs);
    }
    case Call::kDevConfig: {
      QXDEV_SYSTEM_ATTR_CFG a{};
      DWORD returned = 0;
      return QXNet_GetDevConfig(h, QXDEV_CONFIG_SYSTEM_ATTR, 0, &a, sizeof a, &returned, waitMs);
    }
    case Call::kDspCap: {
      QXDEV_DSP_ENCODECAP c{};
      int returned = 0;
      return QXNet_QueryDevState(h, QXDEV_STATE_DSP_CAP, reinterpret_cast<char*>(&c), sizeof c, &returned, waitMs);
    }
    case Call::kTypeText: {
      // The "unchanged" marker shows whether a failed query wrote into the caller's buffer.
      char text[QXDEV_TYPE_TEXT_LEN] = "unchanged";
      int returned = 0;
      bool ok = QXNet_QueryDevState(h, QXDEV_STATE_TYPE_TEXT, text, sizeof text, &returned, waitMs);
      EXPECT_TRUE(ok || std::string(text) == "unchanged");
      return ok;
    }
    case Call::kAbility: {
      // make_unique value-initialises the record, so every field starts at zero.
      auto e = std::make_unique<QX_DEV_ENABLE_INFO>();
      int returned = 0;
      return QXNet_QueryDevAbility(h, QXDEV_ABILITY_ENABLE, reinterpret_cast<char*>(e.get()), sizeof *e, &returned,
                                   waitMs);
    }
    case Call::kTime: {
      // Seeds year 1 through second 6, so after a failure the first and last fields prove the
      // record was left alone.
      QXDEV_TIME t{1, 2, 3, 4, 5, 6};
      DWORD returned = 0;
      // Asks with channel -1.
      bool ok = QXNet_GetDevConfig(h, QXDEV_CONFIG_TIME, -1, &t, sizeof t, &returned, waitMs);
      EXPECT_TRUE(ok || (t.nYear == 1 && t.nSecond == 6));  // a wrong answer writes nothing
      return ok;
    }
    case Call::kWatermark: {
      auto w = std::make_unique<__QXDEV_WATERMAKE_CFG>();
      // The record carries its own size in dwSize. 'u' in szUserText is the marker checked after a
      // failure.
      w->dwSize = sizeof *w;
      w->szUserText[0] = 'u';
      DWORD returned = 0;
      bool ok = QXNet_GetDevConfig(h, QXDEV_CONFIG_WATERMARK, 0, w.get(), sizeof *w, &returned, waitMs);
      EXPECT_TRUE(ok || w->szUserText[0] == 'u');
      return ok;
    }
    case Call::kUsers: {
      auto u = std::make_unique<QXNET_USER_MANAGE_INFO>();
      // -3 is a marker no real count can have. A failure must leave it in place, and in every
      // outcome the count must stay within QXNET_MAX_USERS.
      u->nUserNum = -3;
      bool ok = QXNet_QueryUserInfo(h, u.get(), waitMs);
      EXPECT_TRUE(ok || u->nUserNum == -3);
      EXPECT_LE(u->nUserNum, QXNET_MAX_USERS);
      return ok;
    }
    case Call::kUsersEx: {
      auto u = std::make_unique<QXNET_USER_MANAGE_INFO_EX>();
      u->dwSize = sizeof *u;
      // Both the outer record and each user entry carry their own dwSize.
      for (auto& e : u->stuUsers) e.dwSize = sizeof e;
      bool ok = QXNet_QueryUserInfoEx(h, u.get(), nullptr, waitMs);
      // Only the bound on the count is checked here, whether the call succeeded or not.
      EXPECT_LE(u->nUserNum, QXNET_MAX_USERS_EX);
      return ok;
    }
    case Call::kRecordPassword: {
      QXNET_IN_RECORD_FILE_PASSWORD in{};
      in.dwSize = sizeof in;
      strcpy(in.szFileName, "/videos/ch01.dav");
      QXNET_OUT_RECORD_FILE_PASSWORD out{};
      out.dwSize = sizeof out;
      // The output password is seeded with "unchanged" so that any write on failure shows.
      strcpy(out.szPassword, "unchanged");
      bool ok = QXNet_GetRecordFilePassword(h, &in, &out, waitMs);
      EXPECT_TRUE(ok || std::string(out.szPassword) == "unchanged");  // a wrong answer writes nothing
      return ok;
    }
    case Call::kDayNight: {
      // Asked for profile 1; a refused answer leaves the record as it was.
      tagNET_VIDEOIN_DAYNIGHT_INFO r{sizeof r, 1, 9, {9, 9}};
      // On failure emMode must still be 9, the value it was seeded with.
      bool ok = QXNet_GetConfigByType(h, QXNET_CFG_VIDEOIN_DAYNIGHT, 0, &r, sizeof r, waitMs, nullptr);
      if (!ok) {
        EXPECT_EQ(r.emMode, 9);
      }
      return ok;
    }
  }
  // Reached only for a value outside the enum, which counts as a failed call.
  return false;
}

// Same shape as LoginCase, plus the call that receives the hostile answer.
struct CallCase {
  const char* name;
  Call call;
  std::string answer;
  DWORD error;
};

// For each case, a session opens with a good login and then one call gets a malformed answer. The
// call must return false and set the case's error. A final good call on a new session shows the
// I/O thread is still delivering answers.
TEST_F(HostileTest, WrongCallAnswersFailTheCallAndTheSessionThreadLives) {
  // The day-night cases change one thing each against the request made in RunCall: the profile,
  // the size, a missing field or a field wider than 32 bits. All must fail with
  // QXNET_ERR_RETURN_DATA.
  const CallCase cases[] = {
      {"config not an object", Call::kGetConfig, R"({"id":$ID,"ok":true,"config":5})", QXNET_ERR_RETURN_DATA},
      {"config missing", Call::kGetConfig, R"({"id":$ID,"ok":true})", QXNET_ERR_RETURN_DATA},
      {"restart a text", Call::kSetConfig, R"({"id":$ID,"ok":true,"restart":"yes"})", QXNET_ERR_RETURN_DATA},
      {"state a list", Call::kQueryState, R"({"id":$ID,"ok":true,"state":[]})", QXNET_ERR_RETURN_DATA},
      {"build date a text", Call::kQueryState, R"({"id":$ID,"ok":true,"state":{"buildDate":"2023"}})",
       QXNET_ERR_RETURN_DATA},
      {"negative channel count", Call::kDevConfig, R"({"id":$ID,"ok":true,"attr":{"videoIn":-1}})",
       QXNET_ERR_RETURN_DATA},
      {"ok a text", Call::kQueryState, R"({"id":$ID,"ok":"yes"})", QXNET_ERR_RETURN_DATA},
      {"failure with error 0", Call::kGetConfig, R"({"id":$ID,"ok":false,"error":0})", QXNET_ERR_RETURN_DATA},
      {"nested deeper than the parser allows", Call::kGetConfig, Deep(R"({"id":$ID,"ok":true)", 1001),
       QXNET_ERR_RETURN_DATA},
      {"stream mask a text", Call::kDspCap, R"({"id":$ID,"ok":true,"state":{"streamMask":"4"}})",
       QXNET_ERR_RETURN_DATA},
      {"stream mask missing", Call::kDspCap, R"({"id":$ID,"ok":true,"state":{}})", QXNET_ERR_RETURN_DATA},
      {"type text a number", Call::kTypeText, R"({"id":$ID,"ok":true,"state":{"typeText":5}})", QXNET_ERR_RETURN_DATA},
      {"ability a list", Call::kAbility, R"({"id":$ID,"ok":true,"ability":[]})", QXNET_ERR_RETURN_DATA},
      {"ability channels 1e300", Call::kAbility, R"({"id":$ID,"ok":true,"ability":{"videoIn":1e300}})",
       QXNET_ERR_RETURN_DATA},
      {"month 13", Call::kTime,
       R"({"id":$ID,"ok":true,"time":{"year":2023,"month":13,"day":1,"hour":0,"minute":0,"second":0}})",
       QXNET_ERR_RETURN_DATA},
      {"second missing", Call::kTime,
       R"({"id":$ID,"ok":true,"time":{"year":2023,"month":1,"day":1,"hour":0,"minute":0}})", QXNET_ERR_RETURN_DATA},
      {"watermark text not UTF-8", Call::kWatermark, "{\"id\":$ID,\"ok\":true,\"watermark\":{\"text\":\"a\xC3(\"}}",
       QXNET_ERR_RETURN_DATA},
      {"watermark select negative", Call::kWatermark, R"({"id":$ID,"ok":true,"watermark":{"select":-1}})",
       QXNET_ERR_RETURN_DATA},
      {"users an object", Call::kUsers, R"({"id":$ID,"ok":true,"users":{}})", QXNET_ERR_RETURN_DATA},
      {"user without a name", Call::kUsers, R"({"id":$ID,"ok":true,"users":[{"password":"x"}]})",
       QXNET_ERR_RETURN_DATA},
      {"user password a number", Call::kUsersEx, R"({"id":$ID,"ok":true,"users":[{"name":"a","password":1}]})",
       QXNET_ERR_RETURN_DATA},
      {"record of another profile", Call::kDayNight,
       R"({"id":$ID,"ok":true,"record":{"size":20,"profile":2,"mode":0,"dev12":1,"dev16":1}})", QXNET_ERR_RETURN_DATA},
      {"record of another size", Call::kDayNight,
       R"({"id":$ID,"ok":true,"record":{"size":24,"profile":1,"mode":0,"dev12":1,"dev16":1}})", QXNET_ERR_RETURN_DATA},
      {"record short of a field", Call::kDayNight,
       R"({"id":$ID,"ok":true,"record":{"size":20,"profile":1,"mode":0,"dev12":1}})", QXNET_ERR_RETURN_DATA},
      {"record int beyond 32 bits", Call::kDayNight,
       R"({"id":$ID,"ok":true,"record":{"size":20,"profile":1,"mode":0,"dev12":4294967296,"dev16":1}})",
       QXNET_ERR_RETURN_DATA},
      {"record file password missing", Call::kRecordPassword, R"({"id":$ID,"ok":true})", QXNET_ERR_RETURN_DATA},
      {"record file password a number", Call::kRecordPassword, R"({"id":$ID,"ok":true,"password":7})",
       QXNET_ERR_RETURN_DATA},
      {"record file password past its field", Call::kRecordPassword,
       R"({"id":$ID,"ok":true,"password":")" + std::string(132, 'p') + R"("})", QXNET_ERR_RETURN_DATA},
      // Belongs to no call: dropped, and the call runs out of time.
      {"id a text", Call::kQueryState, R"({"id":"$ID","ok":true,"state":{}})", QXNET_ERR_NETWORK},
  };
  // Each case logs in, runs its call and logs out, so no session outlives its case.
  for (const CallCase& c : cases) {
    AnswerCallsWith(c.answer);
    LONG h = Login();
    ASSERT_GT(h, 0) << c.name;
    EXPECT_FALSE(RunCall(c.call, h)) << c.name;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.name;
    // The logout result is not checked, because the session has just seen a hostile answer.
    QXNet_Logout(h);
  }
  // The I/O thread still hands answers to their callers.
  AnswerCallsWith(R"({"id":$ID,"ok":true,"state":{"version":"9.9.9","buildDate":131841}})");
  LONG h = Login();
  ASSERT_GT(h, 0);
  QXDEV_VERSION_INFO v{};
  int returned = 0;
  // Gets a full second of wait, unlike RunCall's 300 ms, because this call must succeed.
  ASSERT_TRUE(QXNet_QueryDevState(h, QXDEV_STATE_VERSION, reinterpret_cast<char*>(&v), sizeof v, &returned, 1000));
  EXPECT_STREQ(v.szSoftWareVersion, "9.9.9");
  // 131841 is the buildDate number taken straight from the answer.
  EXPECT_EQ(v.dwSoftwareBuildDate, 131841);
  QXNet_Logout(h);
}

// A device listing more users than the record holds: the list is cut to the record's room.
TEST_F(HostileTest, LongUserListsAreCutToTheRoomOfTheRecord) {
  // Builds 250 users named u0 to u249, each with an 80-character password of 'p'.
  std::string users;
  for (int i = 0; i < 250; ++i)
    users += std::string(i ? "," : "") + R"({"name":"u)" + std::to_string(i) + R"(","password":")" +
             std::string(80, 'p') + R"("})";
  AnswerCallsWith(R"({"id":$ID,"ok":true,"users":[)" + users + "]}");
  LONG h = Login();
  ASSERT_GT(h, 0);
  auto shortList = std::make_unique<QXNET_USER_MANAGE_INFO>();
  // The short record keeps at most QXNET_MAX_USERS users.
  ASSERT_TRUE(QXNet_QueryUserInfo(h, shortList.get(), 1000));
  EXPECT_EQ(shortList->nUserNum, QXNET_MAX_USERS);
  // Entry 63 holds "u63", so users are copied in list order, and its 80-character password arrives
  // cut to 15 characters.
  EXPECT_STREQ(shortList->stuUsers[63].szName, "u63");
  EXPECT_EQ(strlen(shortList->stuUsers[63].szPassword), 15u);
  auto longList = std::make_unique<QXNET_USER_MANAGE_INFO_EX>();
  longList->dwSize = sizeof *longList;
  for (auto& e : longList->stuUsers) e.dwSize = sizeof e;
  // The extended record needs dwSize set on itself and on every entry, as in RunCall.
  ASSERT_TRUE(QXNet_QueryUserInfoEx(h, longList.get(), nullptr, 1000));
  EXPECT_EQ(longList->nUserNum, QXNET_MAX_USERS_EX);
  // Exactly 64 bytes of the password field hold 'p'. reserved[0] staying 0 shows the cut password
  // did not spill past its field.
  EXPECT_EQ(std::string(longList->stuUsers[199].szPassword, 64), std::string(64, 'p'));
  EXPECT_EQ(longList->stuUsers[199].reserved[0], 0);
  QXNet_Logout(h);
}

// A label and one datagram text that the device sends back.
struct DatagramCase {
  const char* name;
  std::string text;
};

// Search answers that are dropped; each comes before the device's good answer.
std::vector<DatagramCase> BadSearchAnswers() {
  // A search answer left open after mac, so each case can append one bad member and the closing
  // braces.
  const std::string dev = R"({"op":"search","seq":$SEQ,"device":{"ip":"$IP","mac":"02:5a:00:00:00:99",)";
  return {
      {"seq a text", R"({"op":"search","seq":"x"})"},
      {"seq negative", R"({"op":"search","seq":-1,"device":{}})"},
      {"op a list", R"({"op":[],"seq":$SEQ})"},
      {"port a text", dev + R"("port":"80"}})"},
      {"MAC an object", R"({"op":"search","seq":$SEQ,"device":{"ip":"$IP","mac":{}}})"},
      {"IP version a text", dev + R"("ipVersion":"4"}})"},
      {"HTTP port beyond 16 bits", dev + R"("httpPort":70000}})"},
      {"nested deeper than the parser allows", Deep(R"({"op":"search","seq":$SEQ)", 1001)},
  };
}

// Collects the MAC and port of each reported device. Add and Count lock mu, so the callback and
// the test thread do not touch the vectors at the same time.
struct Found {
  std::mutex mu;
  std::vector<std::string> macs;
  std::vector<int> ports;
  void Add(const char* mac, int port) {
    std::lock_guard<std::mutex> l(mu);
    macs.push_back(mac);
    ports.push_back(port);
  }
  size_t Count() {
    std::lock_guard<std::mutex> l(mu);
    return macs.size();
  }
};

// For each case, the device sends the bad datagram and then its good search answer. The search
// must report exactly one device, with the device's MAC and port 37777.
TEST_F(HostileTest, WrongSearchAnswersAreDroppedAndTheGoodOneCounts) {
  for (const DatagramCase& c : BadSearchAnswers()) {
    // The texts are captured by copy, because the handler may run after this pass of the loop
    // ends.
    dev.OnUdp([texts = Texts{c.text, dev.SearchAnswer()}](const Json::Value&) { return texts; });
    QXNET_IPLIST_BLOCK block{};
    block.dwSize = sizeof block;
    // The list holds a single address, the fixture's ip.
    block.nIpNum = 1;
    strcpy(block.szIPs[0], ip.c_str());
    Found found;
    auto cb = [](const QXNET_IPLIST_ANSWER* a, void* user) { static_cast<Found*>(user)->Add(a->szMac, a->nPort); };
    EXPECT_TRUE(QXNet_SearchByIpList(&block, cb, &found, "127.0.0.1", 2000)) << c.name;
    // Exactly one device shows that the bad datagram was neither reported nor counted as a second
    // device.
    ASSERT_EQ(found.Count(), 1u) << c.name;
    EXPECT_EQ(found.macs[0], dev.mac) << c.name;
    EXPECT_EQ(found.ports[0], 37777) << c.name;
  }
}

// Sends every bad search answer followed by the good one in each round, and over all rounds the
// same device must be reported exactly once.
TEST_F(HostileTest, NetworkCardSearchDropsWrongAnswers) {
  Texts all;
  for (auto& c : BadSearchAnswers()) all.push_back(c.text);
  all.push_back(dev.SearchAnswer());
  dev.OnUdp([all](const Json::Value&) { return all; });
  Found found;
  QXNET_IN_STARTSERACH_DEVICE in{};
  in.dwSize = sizeof in;
  strcpy(in.szLocalIp, "127.0.0.1");
  in.cbSearchDevices = [](LONG, const DEVICE_SEARCH_INFO* d, void* user) {
    static_cast<Found*>(user)->Add(d->szMac, d->nPort);
  };
  in.pUserData = &found;
  // A handle of 0 means the search did not start.
  LONG h = QXNet_StartSearchByNic(&in, nullptr);
  ASSERT_NE(h, 0);
  // Probes go out at 0, 300 and 1000 ms; every round brings the same answers again.
  EXPECT_TRUE(emutest::WaitFor([&] { return dev.Seen("search") >= 3; }));
  // The predicate is always false, so this just waits 200 ms to let the last round's answers
  // arrive before the search stops.
  emutest::WaitFor([] { return false; }, 200);
  EXPECT_TRUE(QXNet_StopSearch(h));
  // Read after StopSearch, so no callback is still adding entries.
  ASSERT_EQ(found.Count(), 1u);
  EXPECT_EQ(found.macs[0], dev.mac);
}

// Two UDP calls that find the device by its MAC.
enum class MacCall { kCheckCode, kResetDescription };

struct MacCase {
  const char* name;
  MacCall call;
  Texts answers;
  DWORD error;  // 0: the call succeeds
};

TEST_F(HostileTest, WrongMacAnswersAreDroppedOrFailTheCall) {
  // good is the awaited answer. stranger is the same answer with seq -1, which matches no request.
  const std::string good = R"({"op":"checkCode","seq":$SEQ,"mac":"$MAC","ok":true})";
  const std::string stranger = R"({"op":"checkCode","seq":-1,"mac":"$MAC","ok":true})";
  // A dropped datagram followed by good must succeed with error 0. A stranger on its own lets the
  // call run out of time (QXNET_ERR_NETWORK). Answers that match the request but carry wrong
  // values fail with QXNET_ERR_RETURN_DATA.
  const MacCase cases[] = {
      {"seq negative, then the answer", MacCall::kCheckCode, {stranger, good}, 0},
      {"MAC an object, then the answer", MacCall::kCheckCode, {R"({"op":"checkCode","seq":$SEQ,"mac":{}})", good}, 0},
      {"op a list, then the answer", MacCall::kCheckCode, {R"({"op":[],"seq":$SEQ,"mac":"$MAC"})", good}, 0},
      {"nested too deep, then the answer", MacCall::kCheckCode, {Deep(R"({"op":"checkCode","seq":$SEQ)", 1001), good},
       0},
      {"only a stranger's answer", MacCall::kCheckCode, {stranger}, QXNET_ERR_NETWORK},
      {"ok a text", MacCall::kCheckCode, {R"({"op":"checkCode","seq":$SEQ,"mac":"$MAC","ok":"yes"})"},
       QXNET_ERR_RETURN_DATA},
      {"failure with error 0", MacCall::kCheckCode, {R"({"op":"checkCode","seq":$SEQ,"mac":"$MAC","ok":false,"error":0})"},
       QXNET_ERR_RETURN_DATA},
      {"negative error", MacCall::kCheckCode, {R"({"op":"checkCode","seq":$SEQ,"mac":"$MAC","ok":false,"error":-5})"},
       QXNET_ERR_RETURN_DATA},
      {"request-file flag 2", MacCall::kResetDescription,
       {R"({"op":"resetDescription","seq":$SEQ,"mac":"$MAC","ok":true,"qr":"x","fileWay":2})"},
       QXNET_ERR_RETURN_DATA},
      {"QR code an object", MacCall::kResetDescription,
       {R"({"op":"resetDescription","seq":$SEQ,"mac":"$MAC","ok":true,"phone":"138****1234","qr":{}})"},
       QXNET_ERR_RETURN_DATA},
  };
  for (const MacCase& c : cases) {
    dev.OnUdp([answers = c.answers](const Json::Value&) { return answers; });
    BOOL ok;
    if (c.call == MacCall::kCheckCode) {
      QXNET_IN_CHECK_SECURITY_CODE in{};
      in.dwSize = sizeof in;
      strcpy(in.szMac, dev.mac.c_str());
      strcpy(in.szSecurity, "ABCD2345");
      // Checks a security code with a 500 ms wait and a null output.
      ok = QXNet_CheckSecurityCode(&in, nullptr, 500, "127.0.0.1");
    } else {
      QXNET_IN_DESCRIPTION_FOR_RESET_PWD in{};
      in.dwSize = sizeof in;
      strcpy(in.szMac, dev.mac.c_str());
      char qr[256];
      tagNET_OUT_DESCRIPTION_FOR_RESET_PWD out{};
      out.dwSize = sizeof out;
      out.pQrCode = qr;
      // The QR buffer is given as a pointer plus length, 256 bytes here.
      out.nQrCodeLen = sizeof qr;
      ok = QXNet_GetPwdResetDescription(&in, &out, 500, "127.0.0.1");
    }
    // The call must succeed exactly when the case expects error 0. After a success the last error
    // must read 0.
    EXPECT_EQ(ok != FALSE, c.error == 0) << c.name;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.name;
  }
}

// Encode calls: wrong shapes fail the call, and nothing of them reaches the caller.
Json::Value FrameValue(int fps) {
  Json::Value v;
  v["Frame"]["nFrameRate"] = fps;
  return v;
}

// Drives CSFParmdev::QueryConfig with one answer per item. A malformed answer must make the query
// fail and set QXNET_ERR_RETURN_DATA, and must leave v null. A good answer must fill v.
TEST_F(HostileTest, WrongItemAnswersFailTheQuery) {
  struct Case {
    const char* name;
    const char* item;
    std::string answer;
    bool ok;
  };
  const Case cases[] = {
      {"good list", "EncodeMode",
       R"({"id":$ID,"ok":true,"value":{"EncodeMode":{"Size":1,"0":{"key":2,"value":"H.264"},"Select":{"key":2,"value":"H.264"},"Enable":true}}})",
       true},
      {"value missing", "Frame", R"({"id":$ID,"ok":true})", false},
      {"value a list", "Frame", R"({"id":$ID,"ok":true,"value":[]})", false},
      {"Size a text", "EncodeMode", R"({"id":$ID,"ok":true,"value":{"EncodeMode":{"Size":"1"}}})", false},
      {"Size beyond 256", "Resolution", R"({"id":$ID,"ok":true,"value":{"Resolution":{"Size":300}}})", false},
      {"entry missing", "Resolution",
       R"({"id":$ID,"ok":true,"value":{"Resolution":{"Size":2,"0":{"key":1,"value":"D1"}}}})", false},
      {"entry key a text", "Resolution", R"({"id":$ID,"ok":true,"value":{"Resolution":{"Size":1,"0":{"key":"1"}}}})",
       false},
      {"Max 1e300", "Frame", R"({"id":$ID,"ok":true,"value":{"Frame":{"Max":1e300}}})", false},
      {"nBitRate beyond 32 bits", "BitRate", R"({"id":$ID,"ok":true,"value":{"BitRate":{"nBitRate":4294967296}}})",
       false},
      {"flag a text", "Sub1Ability", R"({"id":$ID,"ok":true,"value":{"Sub1Ability":{"ability":"yes"}}})", false},
      {"frequency a text", "AudioEncode",
       R"({"id":$ID,"ok":true,"value":{"AudioEncode":{"Size":0},"AudioFrequency":{"Select":{"value":"8000"}}}})",
       false},
  };
  for (const Case& c : cases) {
    AnswerCallsWith(c.answer);
    LONG h = Login();
    ASSERT_GT(h, 0) << c.name;
    {
      // The braces destroy pd before QXNet_Logout closes its handle.
      CSFParmdev pd(h);
      // v starts as the number 5. A failure must reset it to null and a success must replace it,
      // so neither outcome can hide behind the starting value.
      Json::Value v(5);
      // Every argument is zero or empty except the item name.
      EXPECT_EQ(pd.QueryConfig(0, 0, "", 0, 0, 0, "", 0, c.item, v), c.ok) << c.name;
      EXPECT_EQ(v.isNull(), !c.ok) << c.name;
      if (!c.ok) {
        EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA) << c.name;
      }
    }
    QXNet_Logout(h);
  }
  // Members the items do not have are not handed on.
  AnswerCallsWith(R"({"id":$ID,"ok":true,"value":{"Frame":{"nFrameRate":5,"junk":[1]},"more":{}}})");
  LONG h = Login();
  ASSERT_GT(h, 0);
  CSFParmdev pd(h);
  Json::Value v;
  ASSERT_TRUE(pd.QueryConfig(0, 0, "", 0, 0, 0, "", 0, "Frame", v));
  // Only the item's known member survives. "junk" inside Frame and the extra "more" item are both
  // gone.
  EXPECT_EQ(qxwire::ToText(v), R"({"Frame":{"nFrameRate":5}})");
  QXNet_Logout(h);
}

// Camera-state answers that are too long, hold wrong element types or are not a list must fail the
// query. The caller's entries and nValidNum must stay untouched.
TEST_F(HostileTest, WrongCameraStateAnswersLeaveTheEntriesAlone) {
  std::string tooMany = R"({"id":$ID,"ok":true,"states":[)";
  // Builds a list of 65537 states.
  for (int i = 0; i < 65537; ++i) tooMany += i ? ",2" : "2";
  tooMany += "]}";
  const std::string answers[] = {
      tooMany,
      R"({"id":$ID,"ok":true,"states":[2,"2"]})",
      R"({"id":$ID,"ok":true,"states":[2,1.5]})",
      R"({"id":$ID,"ok":true,"states":[2,4294967296]})",
      R"({"id":$ID,"ok":true,"states":{"0":2}})",
      R"({"id":$ID,"ok":true,"states":2})",
      R"({"id":$ID,"ok":true})",
  };
  for (const std::string& answer : answers) {
    AnswerCallsWith(answer);
    LONG h = Login();
    ASSERT_GT(h, 0);
    tagNET_IN_GET_CAMERA_STATEINFO in{};
    in.dwSize = sizeof in;
    in.bGetAllFlag = 1;
    std::vector<NET_CAMERA_STATE_INFO> entries(4);
    // Fills the entries with 0x11 bytes and keeps a copy, so any write on failure shows up in the
    // memcmp below.
    memset(entries.data(), 0x11, entries.size() * sizeof entries[0]);
    std::vector<NET_CAMERA_STATE_INFO> before = entries;
    // The output is built from its size, a valid-count marker of -7, a capacity of 4 and the entry
    // array.
    tagNET_OUT_GET_CAMERA_STATEINFO out{sizeof out, -7, 4, entries.data()};
    // Only the first 80 characters go into the failure message, because the first answer is very
    // long.
    EXPECT_FALSE(QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_CAMERA, &in, &out, nullptr, 1000)) << answer.substr(0, 80);
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);
    EXPECT_EQ(out.nValidNum, -7);
    EXPECT_EQ(memcmp(entries.data(), before.data(), entries.size() * sizeof entries[0]), 0);
    QXNet_Logout(h);
  }
}

// Three kinds of answer must fail without touching the caller: audio-format lists, raw JSON
// transmits and staged config writes.
TEST_F(HostileTest, WrongAnswersFailAudioFormatsJsonRequestsAndStagings) {
  std::string many = R"({"id":$ID,"ok":true,"formats":[)";
  // Builds a list of 65 formats.
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + R"({"code":2,"frequency":8000})";
  many += "]}";
  const std::string formats[] = {
      many,
      R"({"id":$ID,"ok":true,"formats":[{"code":-2,"frequency":8000}]})",
      R"({"id":$ID,"ok":true,"formats":[{"code":2}]})",
      R"({"id":$ID,"ok":true,"formats":{}})",
  };
  for (const std::string& answer : formats) {
    AnswerCallsWith(answer);
    LONG h = Login();
    ASSERT_GT(h, 0);
    tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO in{12, 0, 0};
    tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO out;
    // Fills the whole output with 0x11 bytes and then sets dwSize, so the record must compare byte
    // for byte equal after the failed call.
    memset(&out, 0x11, sizeof out);
    out.dwSize = sizeof out;
    tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO before = out;
    EXPECT_FALSE(QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_AUDIO_ENCODE, &in, &out, nullptr, 1000)) << answer;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
    QXNet_Logout(h);
  }
  // The JSON transmit fails both when "answer" is a text and when it is missing.
  for (const char* answer : {R"({"id":$ID,"ok":true,"answer":"text"})", R"({"id":$ID,"ok":true})"}) {
    AnswerCallsWith(answer);
    LONG h = Login();
    ASSERT_GT(h, 0);
    char buf[64];
    // Fills the buffer with 'Z', so every byte must still be 'Z' after the failure.
    memset(buf, 'Z', sizeof buf);
    const char* req = R"({"method":"configManager.getConfig","params":{"name":"Encode","channel":0}})";
    EXPECT_FALSE(QXNet_TransmitJson(h, req, DWORD(strlen(req)), buf, sizeof buf, nullptr, 1000)) << answer;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'Z'));
    QXNet_Logout(h);
  }
  // "staged" is a text, so SetConfig must fail with QXNET_ERR_RETURN_DATA.
  AnswerCallsWith(R"({"id":$ID,"ok":true,"staged":"yes"})");
  LONG h = Login();
  ASSERT_GT(h, 0);
  CSFParmdev pd(h);
  EXPECT_FALSE(pd.SetConfig(0, 0, 0, 0, 0, "Frame", FrameValue(10)));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_RETURN_DATA);
  QXNet_Logout(h);
}

}  // namespace

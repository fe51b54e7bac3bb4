// Image, profile and title records of a channel by configuration type, against the
// emulator: one state per channel whatever view reads or writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "devemu/emulator.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"

namespace {

using emutest::Fleet;

class ImageTest : public devtest::SdkTest {
 protected:
  // Starts one device of kind and logs in to it (h).
  void Start(const char* kind) {
    fleet.reset(new Fleet(1, {kind}));
    ASSERT_TRUE(fleet->started);
    h = Login(*fleet, 0);
    ASSERT_GE(h, 1);
  }
  void TearDown() override {
    if (h > 0) QXNet_Logout(h);
    SdkTest::TearDown();
  }
  std::unique_ptr<Fleet> fleet;
  LONG h = 0;
};

// One typed record: its type, size and whether int 1 is the profile.
struct TypeRow {
  int type;
  DWORD size;
  bool perProfile;
};
const TypeRow kTypes[] = {{1300, 32, false}, {1301, 28, true},  {1309, 40, true}, {1316, 20, true},
                          {1000, 60, false}, {1001, 64, false}, {1006, 8, false}};

std::vector<int32_t> Blank(const TypeRow& t, int profile) {
  std::vector<int32_t> v(t.size / 4, 0);
  v[0] = int32_t(t.size);
  if (t.perProfile) v[1] = profile;
  return v;
}

BOOL Get(LONG h, const TypeRow& t, int ch, std::vector<int32_t>& v) {
  return QXNet_GetConfigByType(h, DWORD(t.type), ch, v.data(), t.size, 1000, nullptr);
}
BOOL Set(LONG h, const TypeRow& t, int ch, std::vector<int32_t>& v) {
  return QXNet_SetConfigByType(h, DWORD(t.type), ch, v.data(), t.size, 1000, nullptr, nullptr);
}

// Values the device accepts in every slot past the size (and profile): the modes are
// kept in range, the rest are arbitrary.
std::vector<int32_t> Written(const TypeRow& t, int profile, int seed) {
  std::vector<int32_t> v = Blank(t, profile);
  for (size_t i = t.perProfile ? 2 : 1; i < v.size(); ++i) v[i] = int32_t(seed * 1000 + int(i) * 7 - 3000);
  if (t.type == 1301) v[6] = 3;
  if (t.type == 1309) v[2] = 4, v[8] = 60, v[9] = 70;
  if (t.type == 1316) v[2] = 2;
  return v;
}

TEST_F(ImageTest, RecordsWrittenToOneChannelAndProfileReadBackThereOnly) {
  ASSERT_NO_FATAL_FAILURE(Start("NVR-ch16"));
  const int ch = 3, profile = 1;
  for (const TypeRow& t : kTypes) {
    SCOPED_TRACE(t.type);
    std::vector<int32_t> before2 = Blank(t, 2), other = Blank(t, profile);
    ASSERT_TRUE(Get(h, t, ch, before2));
    ASSERT_TRUE(Get(h, t, ch + 1, other));
    std::vector<int32_t> w = Written(t, profile, t.type % 97);
    std::vector<int32_t> sent = w;
    ASSERT_TRUE(Set(h, t, ch, w));
    EXPECT_EQ(w, sent);  // the caller's record is not touched by a write
    std::vector<int32_t> r = Blank(t, profile);
    ASSERT_TRUE(Get(h, t, ch, r));
    EXPECT_EQ(r, sent);
    // Neighbour channel and, per profile, the other profiles keep what they had.
    std::vector<int32_t> n = Blank(t, profile), p2 = Blank(t, 2);
    ASSERT_TRUE(Get(h, t, ch + 1, n));
    EXPECT_EQ(n, other);
    ASSERT_TRUE(Get(h, t, ch, p2));
    if (t.perProfile) {
      EXPECT_EQ(p2, before2);
    }
  }
  // The emulator's state shows the same values under the channel's entry.
  Json::Value d = fleet->emu.Device(0);
  EXPECT_EQ(d["images"][ch]["1301/1"]["colourMode"].asInt(), 3);
  EXPECT_EQ(d["images"][ch]["1309/1"]["mode"].asInt(), 4);
  EXPECT_EQ(d["images"][ch + 1]["1309/1"]["mode"].asInt(), 1);
  // The call log names type, channel, profile and the record's fields.
  std::vector<Json::Value> sets = fleet->emu.Calls("setConfigByType", 0);
  ASSERT_EQ(sets.size(), 7u);
  const Json::Value& colourSet = sets[1]["args"];
  EXPECT_EQ(colourSet["type"].asInt(), 1301);
  EXPECT_EQ(colourSet["channel"].asInt(), ch);
  EXPECT_EQ(colourSet["record"]["profile"].asInt(), profile);
  EXPECT_EQ(colourSet["record"]["colourMode"].asInt(), 3);
  int colourGets = 0;
  for (const Json::Value& g : fleet->emu.Calls("getConfigByType", 0)) {
    if (g["args"]["type"].asInt() != 1301) continue;
    ++colourGets;
    EXPECT_TRUE(g["args"]["profile"].isInt());
    EXPECT_TRUE(g["args"]["channel"].isInt());
  }
  EXPECT_EQ(colourGets, 5);
}

TEST_F(ImageTest, DeviceOwnedIntsSurviveReadModifyWrite) {
  ASSERT_NO_FATAL_FAILURE(Start("IPC"));
  for (const TypeRow& t : kTypes) {
    for (int p = 0; p < (t.perProfile ? 3 : 1); ++p) {
      SCOPED_TRACE(std::to_string(t.type) + "/" + std::to_string(p));
      std::vector<int32_t> a = Blank(t, p);
      ASSERT_TRUE(Get(h, t, 0, a));
      std::vector<int32_t> factory = a;
      // The page's changes: the named fields it knows, nothing else.
      if (t.type == 1309) a[2] = 3, a[3] = 1, a[8] = 77;
      if (t.type == 1316) a[2] = 1;
      if (t.type == 1000 || t.type == 1001) a[1] = 1;
      ASSERT_TRUE(Set(h, t, 0, a));
      std::vector<int32_t> b = Blank(t, p);
      ASSERT_TRUE(Get(h, t, 0, b));
      EXPECT_EQ(b, a);
      // Device-owned ints hold non-zero values and came back as they were.
      std::vector<size_t> own;
      if (t.type == 1309) own = {4, 5, 6, 7};
      if (t.type == 1316) own = {3, 4};
      if (t.type == 1000 || t.type == 1001)
        for (size_t i = 2; i < a.size(); ++i) own.push_back(i);
      if (t.type == 1006) own = {1};
      for (size_t i : own) {
        EXPECT_NE(factory[i], 0) << i;
        EXPECT_EQ(b[i], factory[i]) << i;
      }
    }
  }
}

TEST_F(ImageTest, WrongSizeOrProfileFailsAndStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(Start("NVR-ch16"));
  for (const TypeRow& t : kTypes) {
    SCOPED_TRACE(t.type);
    std::vector<int32_t> before = Blank(t, 0);
    ASSERT_TRUE(Get(h, t, 2, before));
    fleet->emu.ClearLog();
    for (int delta : {-1, 1}) {
      std::vector<int32_t> w = Written(t, 0, 5);
      w[0] = int32_t(t.size) + delta;
      std::vector<int32_t> r = w;
      EXPECT_FALSE(Set(h, t, 2, w));
      EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
      EXPECT_FALSE(Get(h, t, 2, r));
      EXPECT_EQ(r, w);  // nothing written into the caller's record either
    }
    // A size argument that is not the record's fails the same way.
    std::vector<int32_t> big(t.size / 4 + 1, 0);
    big[0] = int32_t(t.size);
    EXPECT_FALSE(QXNet_GetConfigByType(h, DWORD(t.type), 2, big.data(), t.size + 4, 1000, nullptr));
    if (t.perProfile) {
      std::vector<int32_t> w = Written(t, 3, 5);
      EXPECT_FALSE(Set(h, t, 2, w));
      EXPECT_FALSE(Get(h, t, 2, w));
      EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
    }
    EXPECT_TRUE(fleet->emu.Calls("setConfigByType", 0).empty());
    std::vector<int32_t> after = Blank(t, 0);
    ASSERT_TRUE(Get(h, t, 2, after));
    EXPECT_EQ(after, before);
  }
  // Unknown types, channels past the device and out-of-range modes are refused.
  std::vector<int32_t> v(8, 0);
  v[0] = 32;
  EXPECT_FALSE(QXNet_GetConfigByType(h, 1302, 0, v.data(), 32, 1000, nullptr));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  EXPECT_FALSE(Get(h, kTypes[0], 16, v));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  std::vector<int32_t> c = Written(kTypes[1], 0, 1);
  c[6] = 4;
  EXPECT_FALSE(Set(h, kTypes[1], 0, c));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
}

TEST_F(ImageTest, InjectedFaultsReachBothCalls) {
  ASSERT_NO_FATAL_FAILURE(Start("IPC"));
  const TypeRow& t = kTypes[1];
  std::vector<std::pair<const char*, std::function<BOOL(int)>>> calls = {
      {"getConfigByType",
       [&](int w) {
         auto v = Blank(t, 0);
         return QXNet_GetConfigByType(h, 1301, 0, v.data(), 28, w, nullptr);
       }},
      {"setConfigByType",
       [&](int w) {
         auto v = Written(t, 0, 1);
         return QXNet_SetConfigByType(h, 1301, 0, v.data(), 28, w, nullptr, nullptr);
       }},
  };
  for (auto& c : calls) {
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(fleet->emu.InjectFault(0, c.first, "error", QXNET_ERR_BUSY));
    EXPECT_FALSE(c.second(1000));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
    EXPECT_TRUE(c.second(1000));
    // The answer comes long after the call's wait: a call that waited for it would cross
    // the bound, which leaves room for a loaded machine.
    const int lateMs = 2000;
    ASSERT_TRUE(fleet->emu.InjectFault(0, c.first, "delay", 0, lateMs));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.second(300));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
    EXPECT_GE(ms, 280);
    EXPECT_LT(ms, 1500);
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(lateMs + 300));  // let the late answer pass
  }
  ASSERT_TRUE(fleet->emu.InjectFault(0, "setConfigByType", "drop"));
  EXPECT_FALSE(calls[1].second(1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
}

// ---- Named configurations of a channel ------------------------------------------------
constexpr DWORD kTextRoom = 32768;

// Packs rec and writes it by name to channel ch.
template <class Rec>
BOOL PackAndSet(LONG h, const char* name, int ch, const Rec& rec) {
  std::vector<char> text(kTextRoom);
  if (!QXCfg_PackConfig(name, &rec, sizeof rec, text.data(), kTextRoom)) return FALSE;
  int error = -1, restart = -1;
  return QXNet_SetConfigByName(h, name, ch, text.data(), kTextRoom, &error, &restart, 1000);
}

// Reads by name from channel ch and parses into rec.
template <class Rec>
BOOL GetAndParse(LONG h, const char* name, int ch, Rec& rec) {
  std::vector<char> text(kTextRoom);
  int error = -1;
  if (!QXNet_GetConfigByName(h, name, ch, text.data(), kTextRoom, &error, 1000)) return FALSE;
  return QXCfg_ParseConfig(name, text.data(), &rec, sizeof rec, &error);
}

AV_CFG_ChannelName Title(const std::string& cp936) {
  AV_CFG_ChannelName t;
  memset(&t, 0, sizeof t);
  t.nStructSize = sizeof t;
  memcpy(t.szName, cp936.data(), std::min(cp936.size(), sizeof t.szName));
  return t;
}

TEST_F(ImageTest, ChannelTitlesTravelAsCodePage936Bytes) {
  ASSERT_NO_FATAL_FAILURE(Start("NVR-ch16"));
  // "\xb2\xe2\xca\xd4" is two Chinese characters in code page 936; 15 of them below.
  std::string fifteen;
  for (int i = 0; i < 7; ++i) fifteen += "\xb2\xe2\xca\xd4";
  fifteen += "\xb2\xe2";
  struct Row {
    const char* label;
    std::string name;
    bool packs;
  } rows[] = {
      {"empty", "", true},
      {"15 Chinese characters", fifteen, true},
      {"255 bytes", std::string(255, 'a'), true},
      {"256 bytes: no room for the end", std::string(256, 'b'), false},
      {"not code page 936", "ab\x80\xff", false},
  };
  AV_CFG_ChannelName factory;
  ASSERT_TRUE(GetAndParse(h, "ChannelTitle", 2, factory));
  EXPECT_STREQ(factory.szName, "CH3");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    AV_CFG_ChannelName before;
    ASSERT_TRUE(GetAndParse(h, "ChannelTitle", 2, before));
    EXPECT_EQ(PackAndSet(h, "ChannelTitle", 2, Title(r.name)), r.packs ? TRUE : FALSE);
    AV_CFG_ChannelName back;
    ASSERT_TRUE(GetAndParse(h, "ChannelTitle", 2, back));
    EXPECT_EQ(back.nStructSize, 264);
    EXPECT_EQ(std::string(back.szName), r.packs ? r.name : std::string(before.szName));
  }
  // The device holds the title in UTF-8 and keeps it to its channel.
  Json::Value d = fleet->emu.Device(0);
  EXPECT_EQ(d["titles"][2].asString(), std::string(255, 'a'));
  EXPECT_EQ(d["titles"][3].asString(), "CH4");
  // A text whose name does not fit the record is refused by the parser, record cleared.
  std::string longText = "{\"Name\":\"" + std::string(256, 'c') + "\"}";
  AV_CFG_ChannelName t = Title("x");
  int error = 0;
  EXPECT_FALSE(QXCfg_ParseConfig("ChannelTitle", longText.c_str(), &t, sizeof t, &error));
  EXPECT_EQ(error, QXCFG_ERR_JSON);
  EXPECT_EQ(t.szName[0], 0);
}

// Fills the switch record of channel ch.
void SetSwitch(LONG h, int ch, std::vector<int32_t> v) {
  v.insert(v.begin(), 32);
  ASSERT_TRUE(Set(h, kTypes[0], ch, v));
}

TEST_F(ImageTest, VideoInOptionsFollowTheProfileInForce) {
  ASSERT_NO_FATAL_FAILURE(Start("NVR-ch16"));
  const int ch = 3;
  // Each profile gets its own backlight and day/night values: profile p has backlight
  // mode p + 2, day/night mode p, WDR 10 + p, HLC 20 + p.
  for (int p = 0; p < 3; ++p) {
    std::vector<int32_t> b = Blank(kTypes[2], p);
    ASSERT_TRUE(Get(h, kTypes[2], ch, b));
    b[2] = p + 2, b[8] = 10 + p, b[9] = 20 + p;
    ASSERT_TRUE(Set(h, kTypes[2], ch, b));
    std::vector<int32_t> n = Blank(kTypes[3], p);
    ASSERT_TRUE(Get(h, kTypes[3], ch, n));
    n[2] = p;
    ASSERT_TRUE(Set(h, kTypes[3], ch, n));
  }
  auto expectProfile = [&](int p, const std::string& label) {
    SCOPED_TRACE(label);
    CFG_VIDEO_IN_OPTIONS o;
    memset(&o, 0x77, sizeof o);
    ASSERT_TRUE(GetAndParse(h, "VideoInOptions", ch, o));
    EXPECT_EQ(o.byBacklight, p + 1);
    EXPECT_EQ(o.byDayNightColor, p);
    EXPECT_EQ(o.byWideDynamicRange, 10 + p);
    EXPECT_EQ(o.byGlareInhibition, 20 + p);
  };
  Json::Value clock;
  clock["clockFrozen"] = true;
  clock["clock"] = "2026-03-04 12:00:00";
  ASSERT_TRUE(fleet->emu.Set(0, clock));
  struct Mode {
    int mode, profile;
  } modes[] = {{0, 0}, {1, 0}, {3, 1}, {4, 2}, {5, 0}};
  for (const Mode& m : modes) {
    ASSERT_NO_FATAL_FAILURE(SetSwitch(h, ch, {m.mode, 0, 0, 0, 0, 0, 0}));
    expectProfile(m.profile, "mode " + std::to_string(m.mode));
  }
  struct Window {
    std::vector<int32_t> sw;
    const char* clock;
    int profile;
  } windows[] = {
      {{2, 6, 0, 0, 18, 0, 0}, "2026-03-04 18:00:00", 0}, {{2, 6, 0, 0, 18, 0, 0}, "2026-03-04 18:00:01", 1},
      {{2, 6, 0, 0, 18, 0, 0}, "2026-03-04 06:00:00", 0}, {{2, 22, 0, 0, 6, 0, 0}, "2026-03-04 23:00:00", 1},
      {{2, 22, 0, 0, 6, 0, 0}, "2026-03-04 03:00:00", 1},
  };
  for (const Window& w : windows) {
    ASSERT_NO_FATAL_FAILURE(SetSwitch(h, ch, w.sw));
    clock["clock"] = w.clock;
    ASSERT_TRUE(fleet->emu.Set(0, clock));
    expectProfile(w.profile, std::string("window at ") + w.clock);
  }
  // The focus switch is stored by a write; the other bytes are not written through here.
  CFG_VIDEO_IN_OPTIONS o;
  ASSERT_TRUE(GetAndParse(h, "VideoInOptions", ch, o));
  EXPECT_EQ(o.byFocusSwitch, 0);
  o.byFocusSwitch = 1;
  o.byBacklight = 0;
  o.byDayNightColor = 2;
  ASSERT_TRUE(PackAndSet(h, "VideoInOptions", ch, o));
  CFG_VIDEO_IN_OPTIONS back;
  ASSERT_TRUE(GetAndParse(h, "VideoInOptions", ch, back));
  EXPECT_EQ(back.byFocusSwitch, 1);
  EXPECT_EQ(back.byBacklight, 2);  // profile 1 still in force, its records untouched
  EXPECT_EQ(back.byDayNightColor, 1);
  ASSERT_TRUE(GetAndParse(h, "VideoInOptions", ch + 1, back));
  EXPECT_EQ(back.byFocusSwitch, 0);
  EXPECT_EQ(fleet->emu.Device(0)["focusSwitches"][ch].asInt(), 1);
}

TEST_F(ImageTest, NamedChannelConfigurationsRefuseChannelsPastTheDevice) {
  ASSERT_NO_FATAL_FAILURE(Start("IPC"));
  AV_CFG_ChannelName t;
  EXPECT_FALSE(GetAndParse(h, "ChannelTitle", 1, t));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  EXPECT_FALSE(PackAndSet(h, "ChannelTitle", -1, Title("x")));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  CFG_VIDEO_IN_OPTIONS o{};
  EXPECT_FALSE(GetAndParse(h, "VideoInOptions", 1, o));
}

TEST_F(ImageTest, ControlStateIsTheStateTheCallsSee) {
  ASSERT_NO_FATAL_FAILURE(Start("DVR-ch4"));
  Json::Value st;
  st["images"][0] = Json::objectValue;
  st["titles"][0] = "CH1";
  st["focusSwitches"][0] = 0;
  st["images"][1]["1316/2"] = fleet->emu.Device(0)["images"][1]["1316/2"];
  st["images"][1]["1316/2"]["mode"] = 1;
  st["images"][1]["1316/2"]["dev16"] = -7;
  st["titles"][1] = "\xe6\xb5\x8b\xe8\xaf\x95";  // two Chinese characters in UTF-8
  st["focusSwitches"][1] = 1;
  ASSERT_TRUE(fleet->emu.Set(0, st));
  std::vector<int32_t> n = Blank(kTypes[3], 2);
  ASSERT_TRUE(Get(h, kTypes[3], 1, n));
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(n[4], -7);
  AV_CFG_ChannelName t;
  ASSERT_TRUE(GetAndParse(h, "ChannelTitle", 1, t));
  EXPECT_STREQ(t.szName, "\xb2\xe2\xca\xd4");
  CFG_VIDEO_IN_OPTIONS o;
  ASSERT_TRUE(GetAndParse(h, "VideoInOptions", 1, o));
  EXPECT_EQ(o.byFocusSwitch, 1);
  // Unusable state is refused whole.
  const char* bad[] = {
      R"({"images":[{"1316/3":{}}]})",
      R"({"images":[{"1316":{"size":20,"profile":0,"mode":0,"dev12":0,"dev16":0}}]})",
      R"({"images":[{"1316/1":{"size":20,"profile":0,"mode":0,"dev12":0,"dev16":0}}]})",
      R"({"images":[{"1301/0":{"size":28,"profile":0}}]})",
      R"({"titles":["\ud83d\ude00"]})",
      R"({"focusSwitches":[256]})",
  };
  Json::Value before = fleet->emu.Device(0);
  for (const char* b : bad) {
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(b, v)) << b;
    EXPECT_FALSE(fleet->emu.Set(0, v)) << b;
  }
  Json::Value after = fleet->emu.Device(0);
  EXPECT_EQ(after["images"], before["images"]);
  EXPECT_EQ(after["titles"], before["titles"]);
}

// The device's factory colour through "configManager.getDefault": a table by profile, a
// table of one or a single object by kind, each entry the factory colour record of that
// profile; every request is logged.
TEST_F(ImageTest, DefaultColourByKindIsTheFactoryColourRecord) {
  const struct {
    const char* kind;
    int entries;  // 0: a single object (Day)
  } kinds[] = {{"IPC", 3}, {"NVR-ch16", 3}, {"DVR-ch4", 1}, {"SD", 0}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    if (h > 0) QXNet_Logout(h);
    h = 0;
    fleet.reset();
    ASSERT_NO_FATAL_FAILURE(Start(k.kind));
    // Another profile's colour must differ, or a wrong index would pass.
    std::vector<int32_t> day = Blank(kTypes[1], 0), night = Blank(kTypes[1], 1);
    ASSERT_TRUE(Get(h, kTypes[1], 0, day));
    ASSERT_TRUE(Get(h, kTypes[1], 0, night));
    EXPECT_NE(day, night);
    // Edited records are not the defaults: the factory values stay.
    std::vector<int32_t> edited = day;
    edited[2] = 3;
    ASSERT_TRUE(Set(h, kTypes[1], 0, edited));

    const std::string request = R"({"method":"configManager.getDefault","params":{"channel":0,"name":"VideoColor"}})";
    std::vector<char> answer(32768, 'x');
    ASSERT_TRUE(QXNet_TransmitJson(h, request.c_str(), DWORD(request.size()), answer.data(), DWORD(answer.size()),
                                   nullptr, 3000));
    Json::Value a;
    ASSERT_TRUE(Json::Reader().parse(answer.data(), a)) << answer.data();
    EXPECT_TRUE(a["result"].asBool());
    const Json::Value& table = a["params"]["table"];
    auto expectProfile = [&](const Json::Value& e, int p) {
      std::vector<int32_t> r = Blank(kTypes[1], p);
      if (p == 0) {
        r = day;
      } else {
        ASSERT_TRUE(Get(h, kTypes[1], 0, r));
      }
      EXPECT_EQ(e["Brightness"].asInt(), r[2]) << p;
      EXPECT_EQ(e["Contrast"].asInt(), r[3]) << p;
      EXPECT_EQ(e["Saturation"].asInt(), r[4]) << p;
      EXPECT_EQ(e["Gamma"].asInt(), r[5]) << p;
    };
    if (k.entries == 0) {
      ASSERT_TRUE(table.isObject());
      expectProfile(table, 0);
    } else {
      ASSERT_TRUE(table.isArray());
      ASSERT_EQ(int(table.size()), k.entries);
      for (int p = 0; p < k.entries; ++p) expectProfile(table[p], p);
    }
    std::vector<Json::Value> calls = fleet->emu.Calls("transmitJson", 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"]["request"]["method"].asString(), "configManager.getDefault");
    EXPECT_EQ(calls[0]["args"]["request"]["params"]["name"].asString(), "VideoColor");
  }
  // Other names and channels past the device are refused in the answer.
  for (const char* bad : {R"({"method":"configManager.getDefault","params":{"channel":0,"name":"Encode"}})",
                          R"({"method":"configManager.getDefault","params":{"channel":1,"name":"VideoColor"}})"}) {
    std::vector<char> answer(32768, 0);
    ASSERT_TRUE(QXNet_TransmitJson(h, bad, DWORD(strlen(bad)), answer.data(), DWORD(answer.size()), nullptr, 3000));
    Json::Value a;
    ASSERT_TRUE(Json::Reader().parse(answer.data(), a));
    EXPECT_FALSE(a["result"].asBool()) << bad;
    EXPECT_FALSE(a["params"].isMember("table")) << bad;
  }
}

// A fault with "match" takes only the requests carrying those members.
TEST_F(ImageTest, FaultMatchTakesOnlyTheNamedRecord) {
  ASSERT_NO_FATAL_FAILURE(Start("IPC"));
  Json::Value match;
  match["type"] = 1309;
  ASSERT_TRUE(fleet->emu.InjectFault(0, "getConfigByType", "error", QXNET_ERR_BUSY, 0, 1, match));
  std::vector<int32_t> colour = Blank(kTypes[1], 0), backlight = Blank(kTypes[2], 0);
  EXPECT_TRUE(Get(h, kTypes[1], 0, colour));
  EXPECT_FALSE(Get(h, kTypes[2], 0, backlight));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
  EXPECT_TRUE(Get(h, kTypes[2], 0, backlight)) << "the fault was used up";
  EXPECT_FALSE(fleet->emu.InjectFault(0, "getConfigByType", "error", QXNET_ERR_BUSY, 0, 1, Json::Value(5)));
}

}  // namespace

// Image, profile and title records of a channel by configuration type, against the
// emulator: one state per channel whatever view reads or writes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "devemu/emulator.h"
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
  if (t.type == 1309) v[2] = 4;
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
    ASSERT_TRUE(fleet->emu.InjectFault(0, c.first, "delay", 0, 800));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.second(300));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
    EXPECT_GE(ms, 280);
    EXPECT_LT(ms, 700);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // let the late answer pass
  }
  ASSERT_TRUE(fleet->emu.InjectFault(0, "setConfigByType", "drop"));
  EXPECT_FALSE(calls[1].second(1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
}

}  // namespace

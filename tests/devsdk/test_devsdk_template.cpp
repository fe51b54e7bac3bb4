// What applying and exporting templates reads of a device, against the emulator: camera
// states per channel, "VideoColor" by name over the colour records, and the faults the
// template workers must meet (matched deep inside a JSON request, scripted answers).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "devemu/emulator.h"
#include "forwarder.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"
#include "wire.h"

namespace {

using emutest::Fleet;

// Camera states of a 16-channel recorder with cameras on 0 and 3 only.
Json::Value RecorderWithTwoCameras() {
  // Each entry of the returned array describes one device of a fleet file; the kind string carries
  // a channel suffix, and the camera-state test checks that the device then reports the bare kind
  // "DVR" with 16 channels.
  Json::Value dev;
  dev["kind"] = "DVR-ch16";
  // Exactly 16 values are appended, one per channel; 2 and 0 read as connected and not connected,
  // matching the capacity test's "all connected" and "none" cases.
  for (int i = 0; i < 16; ++i) dev["cameraStates"].append(i == 0 || i == 3 ? 2 : 0);
  Json::Value devices(Json::arrayValue);
  devices.append(dev);
  return devices;
}

// Each test starts its own fleet through StartFleet and keeps one login handle in h; TearDown logs
// it out before the base fixture's own teardown runs.
class TemplateDeviceTest : public devtest::SdkTest {
 protected:
  // A non-null devices value goes to the Fleet as explicit devices; with count 0 and no kinds the
  // fleet comes from that list alone. The ASSERTs end only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to end the test as well.
  void StartFleet(int count, std::vector<std::string> kinds, Json::Value devices = Json::Value()) {
    fleet.reset(new Fleet(count, std::move(kinds), devices));
    ASSERT_TRUE(fleet->started);
    h = Login(*fleet, 0);
    ASSERT_GE(h, 1);
  }
  void TearDown() override {
    // h stays 0 when StartFleet was never called or failed before its login, and then no logout is
    // tried.
    if (h > 0) QXNet_Logout(h);
    SdkTest::TearDown();
  }
  // Logs in to device 0 through a plain forwarder (mode 19, as through the P2P port).
  LONG LoginForwarded(devtest::Forwarder& fwd) {
    QXNET_DEVICEINFO_EX info{};
    int err = -1;
    // The login names the forwarder's loopback port and not the device's own address; info and err
    // are filled but never read.
    return QXNet_LoginWithMode("127.0.0.1", fwd.localPort, "admin", "admin123", EM_LOGIN_SPEC_CAP_P2P, nullptr,
                               &info, &err);
  }
  // Members are destroyed after TearDown has run, so the emulated device is still up when the
  // handle is logged out.
  std::unique_ptr<Fleet> fleet;
  LONG h = 0;
};

// The camera-state query as the apply worker makes it, into room entries (one spare
// entry after them shows that nothing is written past the capacity).
struct CameraQuery {
  // Allocates room + 1 entries, while nMaxNum tells the call the capacity is room only. Every byte
  // is filled with 0x5A, so the spare last entry and any entry the query leaves unwritten keep a
  // pattern the test can recognise.
  explicit CameraQuery(int room) : entries(size_t(room) + 1) {
    memset(entries.data(), 0x5A, entries.size() * sizeof entries[0]);
    in.dwSize = sizeof in;
    // A flag of 1 asks for every channel; a channel list (flag 0) is refused as not supported by
    // the checks test.
    in.bGetAllFlag = 1;
    out.dwSize = sizeof out;
    // Starting at -1 shows whether a call that fails early leaves the count untouched.
    out.nValidNum = -1;
    out.nMaxNum = room;
    out.pStates = entries.data();
  }
  // The emulator logs this query as queryStateEx with type 14, which the recorder test checks.
  BOOL Run(LONG h) { return QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_CAMERA, &in, &out, nullptr, 1000); }
  // True only if every byte of the entry past the capacity still holds 0x5A.
  bool SpareUntouched() const {
    const auto* b = reinterpret_cast<const unsigned char*>(&entries.back());
    for (size_t i = 0; i < sizeof entries.back(); ++i)
      if (b[i] != 0x5A) return false;
    return true;
  }
  tagNET_IN_GET_CAMERA_STATEINFO in{};
  tagNET_OUT_GET_CAMERA_STATEINFO out{};
  std::vector<NET_CAMERA_STATE_INFO> entries;
};

// Collects emConnectionState from the first nValidNum entries and checks on the way that entry i
// reports channel i, so states must come in channel order from 0. A count of 0 or -1 yields an
// empty list.
std::vector<int> States(const CameraQuery& q) {
  std::vector<int> s;
  for (int i = 0; i < q.out.nValidNum; ++i) {
    EXPECT_EQ(q.entries[size_t(i)].nChannel, i);
    s.push_back(q.entries[size_t(i)].emConnectionState);
  }
  return s;
}

TEST_F(TemplateDeviceTest, CameraStatesOfTheFleetFileReachTheCallerDirectAndForwarded) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(0, {}, RecorderWithTwoCameras()));
  // Cameras on channels 0 and 3 report 2 and the rest 0, as RecorderWithTwoCameras wrote them.
  const std::vector<int> want = {2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The fleet file's kind made the device; its state names the bare kind.
  Json::Value d = fleet->emu.Device(0);
  EXPECT_EQ(d["kind"].asString(), "DVR");
  EXPECT_EQ(d["channels"].asInt(), 16);
  ASSERT_EQ(d["cameraStates"].size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d["cameraStates"][i].asInt(), want[size_t(i)]) << i;

  // Room for exactly 16 entries: all are filled and nValidNum is 16, while the spare 17th stays as
  // preset.
  CameraQuery q(16);
  ASSERT_TRUE(q.Run(h));
  EXPECT_EQ(q.out.nValidNum, 16);
  EXPECT_EQ(States(q), want);
  EXPECT_TRUE(q.SpareUntouched());
  // Only one queryStateEx call is logged for device 0, so the query reached the device once.
  std::vector<Json::Value> calls = fleet->emu.Calls("queryStateEx", 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"]["type"].asInt(), 14);

  // The same states must come back through the forwarder as over the direct login.
  devtest::Forwarder fwd(fleet->Ip(0), 37777);
  LONG f = LoginForwarded(fwd);
  ASSERT_GE(f, 1);
  CameraQuery viaForwarder(16);
  ASSERT_TRUE(viaForwarder.Run(f));
  EXPECT_EQ(States(viaForwarder), want);
  QXNet_Logout(f);
}

TEST_F(TemplateDeviceTest, CameraStatesFillAtMostTheCapacity) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(3, {"NVR-ch16", "IPC", "DVR-ch4"}));
  const std::vector<int> some = {2, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  // The number of entries filled is the smaller of room and the device's channels: room 4 on 16
  // channels gives 4 states, and room 16 on the 4-channel device gives 4. States set in one case
  // stay on the device for later ones, so the no-room case on device 0 still holds the pattern set
  // before it and must return nothing.
  struct Case {
    int device;
    std::vector<int> states;  // "set" before the query; empty: the device's own
    int room;
    std::vector<int> want;
  } cases[] = {
      {0, {}, 16, std::vector<int>(16, 2)},                          // all connected
      {0, std::vector<int>(16, 0), 16, std::vector<int>(16, 0)},     // none
      {0, some, 4, {2, 0, 2, 0}},                                    // fewer entries than channels
      {0, some, 16, some},
      {0, {}, 0, {}},                                                // no room at all
      {2, {}, 16, {2, 2, 2, 2}},                                     // more room than channels
      {1, {}, 1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("device " + std::to_string(c.device) + " room " + std::to_string(c.room));
    if (!c.states.empty()) {
      Json::Value state;
      state["cameraStates"] = Json::arrayValue;
      for (int s : c.states) state["cameraStates"].append(s);
      ASSERT_TRUE(fleet->emu.Set(c.device, state));
    }
    // Device 0 reuses the fixture's login; any other device gets a fresh login, logged out at the
    // end of its case.
    LONG dh = c.device == 0 ? h : Login(*fleet, c.device);
    ASSERT_GE(dh, 1);
    CameraQuery q(c.room);
    ASSERT_TRUE(q.Run(dh));
    EXPECT_EQ(q.out.nValidNum, int(c.want.size()));
    EXPECT_EQ(States(q), c.want);
    EXPECT_TRUE(q.SpareUntouched());
    if (dh != h) QXNet_Logout(dh);
  }
}

TEST_F(TemplateDeviceTest, CameraStateQueryChecksItsRecordsAndTheStateItsValues) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"DVR-ch4"}));
  // Each case spoils one field of an otherwise valid query; 4108 is the in size the other cases
  // accept.
  struct Case {
    const char* what;
    DWORD inSize, outSize;
    BOOL all;
    bool entries;
    DWORD error;
  } cases[] = {
      {"in size", 4104, sizeof(tagNET_OUT_GET_CAMERA_STATEINFO), 1, true, QXNET_ERR_ILLEGAL_PARAM},
      {"out size of the 32-bit layout", 4108, 16, 1, true, QXNET_ERR_ILLEGAL_PARAM},
      {"no entry array", 4108, sizeof(tagNET_OUT_GET_CAMERA_STATEINFO), 1, false, QXNET_ERR_ILLEGAL_PARAM},
      {"a channel list", 4108, sizeof(tagNET_OUT_GET_CAMERA_STATEINFO), 0, true, QXNET_ERR_NOT_SUPPORTED},
  };
  // Every bad case must fail before anything reaches the device: nValidNum stays -1, and after the
  // loop the emulator has logged no queryStateEx call at all.
  for (const Case& c : cases) {
    CameraQuery q(4);
    q.in.dwSize = c.inSize;
    q.out.dwSize = c.outSize;
    q.in.bGetAllFlag = c.all;
    if (!c.entries) q.out.pStates = nullptr;
    EXPECT_FALSE(q.Run(h)) << c.what;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.what;
    EXPECT_EQ(q.out.nValidNum, -1) << c.what;
  }
  EXPECT_TRUE(fleet->emu.Calls("queryStateEx", 0).empty());
  CameraQuery q(4);
  // Well-formed records with state type 13 in place of the camera type are refused as not
  // supported.
  EXPECT_FALSE(QXNet_QueryDevStateEx(h, 13, &q.in, &q.out, nullptr, 1000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  // A state outside 0-255 or not a list is refused and changes nothing.
  for (const char* bad : {R"({"cameraStates":[2,256]})", R"({"cameraStates":[2,"0"]})", R"({"cameraStates":2})"}) {
    // Values over 255, a string entry and a bare number instead of a list must each be refused by
    // Set.
    Json::Value state;
    ASSERT_TRUE(qxwire::FromText(bad, strlen(bad), state));
    EXPECT_FALSE(fleet->emu.Set(0, state)) << bad;
  }
  // The DVR-ch4 default has every camera at 2, so finding only 2s shows that none of the refused
  // sets changed anything.
  Json::Value d = fleet->emu.Device(0);
  for (auto& s : d["cameraStates"]) EXPECT_EQ(s.asInt(), 2);
}

// ---- "VideoColor" ---------------------------------------------------------------------

void Preset(AV_CFG_ChannelVideoColor& c) {
  // Zeroes the whole record, then writes the size fields the parser checks: the record's, each
  // colour entry's and each entry's time section's. The parse test shows that one wrong size fails
  // with QXCFG_ERR_SIZE and leaves the record as it was.
  memset(&c, 0, sizeof c);
  c.nStructSize = sizeof c;
  for (AV_CFG_VideoColorEntry& e : c.stuColor) {
    e.nStructSize = sizeof e;
    e.stuTimeSection.nStructSize = sizeof e.stuTimeSection;
  }
}

// The export's read: by name into a 0x8000 buffer, then parsed with the presets.
bool ReadVideoColor(LONG h, int ch, AV_CFG_ChannelVideoColor& c) {
  // Zero-filled, so any text shorter than the buffer stays terminated for the parser.
  std::vector<char> text(0x8000, 0);
  int err = 0;
  // A failed read, such as one for a channel the device lacks, returns false before the record is
  // touched.
  if (!QXNet_GetConfigByName(h, "VideoColor", ch, text.data(), DWORD(text.size()), &err, 6000)) return false;
  Preset(c);
  int perr = -1;
  // Succeeds only when the call returns true and perr also reports QXCFG_OK.
  return QXCfg_ParseConfig("VideoColor", text.data(), &c, sizeof c, &perr) && perr == QXCFG_OK;
}

// Reads one profile's colour record of a channel; emProfile selects the profile, and the filled
// struct can go back through SetConfigByType once changed.
BOOL GetColour(LONG h, int ch, int profile, tagNET_VIDEOIN_COLOR_INFO& r) {
  memset(&r, 0, sizeof r);
  r.dwSize = sizeof r;
  r.emProfile = profile;
  return QXNet_GetConfigByType(h, QXNET_CFG_VIDEOIN_COLOR, ch, &r, sizeof r, 5000, nullptr);
}

// Checks that entry p of the by-name record equals the by-type record of profile p, for profiles 0
// to 2; on the typed side the hue field is nGammaHue.
void ExpectSameColour(const AV_CFG_ChannelVideoColor& c, LONG h, int ch) {
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("channel " + std::to_string(ch) + " profile " + std::to_string(p));
    tagNET_VIDEOIN_COLOR_INFO r;
    ASSERT_TRUE(GetColour(h, ch, p, r));
    const AV_CFG_VideoColorEntry& e = c.stuColor[p];
    EXPECT_EQ(e.nBrightness, r.nBrightness);
    EXPECT_EQ(e.nContrast, r.nContrast);
    EXPECT_EQ(e.nSaturation, r.nSaturation);
    EXPECT_EQ(e.nHue, r.nGammaHue);
    EXPECT_EQ(e.nColorMode, r.emColorMode);
  }
}

TEST_F(TemplateDeviceTest, VideoColorShowsTheColourRecordsOfEachProfileAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"NVR-ch4"}));
  // Every profile of channels 0 and 2 gets values of its own; colour modes 0-3 all occur.
  for (int ch : {0, 2})
    for (int p = 0; p < 3; ++p) {
      // Values are distinct per channel and profile; for example channel 2 profile 1 gets
      // brightness 10+1+20 = 31, hue 40+1+2 = 43 and colour mode (1+2)%4 = 3. The six writes give
      // modes 0, 1, 2, 2, 3 and 0.
      tagNET_VIDEOIN_COLOR_INFO r;
      ASSERT_TRUE(GetColour(h, ch, p, r));
      r.nBrightness = 10 + p + ch * 10;
      r.nContrast = 20 + p;
      r.nSaturation = 30 + p;
      r.nGammaHue = 40 + p + ch;
      r.emColorMode = (p + ch) % 4;
      ASSERT_TRUE(QXNet_SetConfigByType(h, QXNET_CFG_VIDEOIN_COLOR, ch, &r, sizeof r, 5000, nullptr, nullptr));
    }
  // Channel 1 is never written, so its default records must line up too; the last entry, index 23,
  // must still hold the sizes Preset wrote.
  for (int ch : {0, 1, 2}) {
    AV_CFG_ChannelVideoColor c;
    ASSERT_TRUE(ReadVideoColor(h, ch, c)) << ch;
    EXPECT_EQ(c.nColorNum, QXCFG_VIDEO_COLOR_ENTRIES);
    ExpectSameColour(c, h, ch);
    EXPECT_EQ(c.stuColor[23].nStructSize, 64);
    EXPECT_EQ(c.stuColor[23].stuTimeSection.nStructSize, 32);
  }
  // A write to profile 1 of channel 0 shows in the next read, and only in entry 1.
  AV_CFG_ChannelVideoColor before;
  // Read before the write, so the comparison afterwards shows which entries changed.
  ASSERT_TRUE(ReadVideoColor(h, 0, before));
  tagNET_VIDEOIN_COLOR_INFO r;
  ASSERT_TRUE(GetColour(h, 0, 1, r));
  r.nBrightness = 77, r.nContrast = 66, r.nSaturation = 55, r.nGammaHue = 44, r.emColorMode = 3;
  ASSERT_TRUE(QXNet_SetConfigByType(h, QXNET_CFG_VIDEOIN_COLOR, 0, &r, sizeof r, 5000, nullptr, nullptr));
  // The read after the write uses a forwarded login, so the change must be visible to another
  // session.
  devtest::Forwarder fwd(fleet->Ip(0), 37777);
  LONG f = LoginForwarded(fwd);
  ASSERT_GE(f, 1);
  AV_CFG_ChannelVideoColor after;
  ASSERT_TRUE(ReadVideoColor(f, 0, after));
  QXNet_Logout(f);
  EXPECT_EQ(after.stuColor[1].nBrightness, 77);
  EXPECT_EQ(after.stuColor[1].nContrast, 66);
  EXPECT_EQ(after.stuColor[1].nSaturation, 55);
  EXPECT_EQ(after.stuColor[1].nHue, 44);
  EXPECT_EQ(after.stuColor[1].nColorMode, 3);
  // Entry 0 and the 22 entries from index 2 (indices 2 to 23) must match the earlier read byte for
  // byte; only entry 1 may differ.
  EXPECT_EQ(memcmp(&after.stuColor[0], &before.stuColor[0], sizeof after.stuColor[0]), 0);
  EXPECT_EQ(memcmp(&after.stuColor[2], &before.stuColor[2], sizeof(after.stuColor[0]) * 22), 0);
  // The call log names each read's channel and each record's profile.
  std::vector<Json::Value> reads = fleet->emu.Calls("getConfig", 0);
  ASSERT_FALSE(reads.empty());
  // The last logged getConfig is the forwarded read of channel 0 by name, and the last by-type set
  // carries profile 1.
  EXPECT_EQ(reads.back()["args"]["name"].asString(), "VideoColor");
  EXPECT_EQ(reads.back()["args"]["channel"].asInt(), 0);
  std::vector<Json::Value> sets = fleet->emu.Calls("setConfigByType", 0);
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.back()["args"]["record"]["profile"].asInt(), 1);
  // Read only by name: the colour is written by type.
  char text[] = R"({"Colors":[]})";
  int err = 0;
  EXPECT_FALSE(QXNet_SetConfigByName(h, "VideoColor", 0, text, sizeof text, &err, nullptr, 3000));
  EXPECT_FALSE(QXCfg_PackConfig("VideoColor", &after, sizeof after, text, sizeof text));
  // No channel 4 on this recorder.
  AV_CFG_ChannelVideoColor none;
  // The recorder has channels 0 to 3, so reading channel 4 fails.
  EXPECT_FALSE(ReadVideoColor(h, 4, none));
}

TEST(VideoColorRecord, ParseRefusesWrongPresetsAndWrongTexts) {
  const std::string good = R"({"Colors":[{"Brightness":1,"Contrast":2,"Saturation":3,"Hue":4,"ColorMode":2}]})";
  // Each spoiler breaks one size field; the parse must fail with QXCFG_ERR_SIZE and leave every
  // byte as it was, including the brightness 99 set as a marker.
  struct Preset {
    const char* what;
    void (*spoil)(AV_CFG_ChannelVideoColor&);
  } presets[] = {
      {"record size", [](AV_CFG_ChannelVideoColor& c) { c.nStructSize = 1540; }},
      {"entry size", [](AV_CFG_ChannelVideoColor& c) { c.stuColor[5].nStructSize = 60; }},
      {"time section size", [](AV_CFG_ChannelVideoColor& c) { c.stuColor[23].stuTimeSection.nStructSize = 0; }},
  };
  for (const Preset& p : presets) {
    AV_CFG_ChannelVideoColor c;
    ::Preset(c);
    p.spoil(c);
    c.stuColor[0].nBrightness = 99;
    AV_CFG_ChannelVideoColor before = c;
    int err = -1;
    EXPECT_FALSE(QXCfg_ParseConfig("VideoColor", good.c_str(), &c, sizeof c, &err)) << p.what;
    EXPECT_EQ(err, QXCFG_ERR_SIZE) << p.what;
    EXPECT_EQ(memcmp(&c, &before, sizeof c), 0) << p.what;
  }
  AV_CFG_ChannelVideoColor c;
  ::Preset(c);
  int err = -1;
  // With correct presets, a buffer size other than sizeof c is still refused as a size error.
  EXPECT_FALSE(QXCfg_ParseConfig("VideoColor", good.c_str(), &c, 1543, &err));
  EXPECT_EQ(err, QXCFG_ERR_SIZE);
  // One colour fills only entry 0 and sets nColorNum to 1; the other entries stay zero but keep
  // their preset sizes.
  ASSERT_TRUE(QXCfg_ParseConfig("VideoColor", good.c_str(), &c, sizeof c, &err));
  EXPECT_EQ(c.nColorNum, 1);
  EXPECT_EQ(c.stuColor[0].nBrightness, 1);
  EXPECT_EQ(c.stuColor[0].nContrast, 2);
  EXPECT_EQ(c.stuColor[0].nSaturation, 3);
  EXPECT_EQ(c.stuColor[0].nHue, 4);
  EXPECT_EQ(c.stuColor[0].nColorMode, 2);
  EXPECT_EQ(c.stuColor[1].nBrightness, 0);
  EXPECT_EQ(c.stuColor[1].nStructSize, 64);  // the presets stay
  // 25 colours, one more than the record's 24 entries.
  std::string many = R"({"Colors":[)";
  for (int i = 0; i < 25; ++i) many += std::string(i ? "," : "") + R"({"Brightness":1,"Contrast":2,"Saturation":3,"Hue":4,"ColorMode":2})";
  many += "]}";
  // Each must fail with QXCFG_ERR_JSON: too many colours, colour mode 4, a brightness given as
  // text, a missing brightness, Colors as an object, no Colors at all, and a bare array.
  for (const std::string& bad :
       {many, std::string(R"({"Colors":[{"Brightness":1,"Contrast":2,"Saturation":3,"Hue":4,"ColorMode":4}]})"),
        std::string(R"({"Colors":[{"Brightness":"1","Contrast":2,"Saturation":3,"Hue":4,"ColorMode":2}]})"),
        std::string(R"({"Colors":[{"Contrast":2,"Saturation":3,"Hue":4,"ColorMode":2}]})"),
        std::string(R"({"Colors":{}})"), std::string(R"({})"), std::string("[1]")}) {
    ::Preset(c);
    // Reset so each case shows its own error code.
    err = -1;
    EXPECT_FALSE(QXCfg_ParseConfig("VideoColor", bad.c_str(), &c, sizeof c, &err)) << bad.substr(0, 60);
    EXPECT_EQ(err, QXCFG_ERR_JSON) << bad.substr(0, 60);
  }
}

// ---- Faults the template workers meet ---------------------------------------------------

Json::Value Parse(const std::string& text) {
  // A parse failure is recorded as a test failure, but the null value is still returned so the
  // caller can go on.
  Json::Value v;
  EXPECT_TRUE(qxwire::FromText(text.data(), text.size(), v)) << text;
  return v;
}

// The workers' encode requests (styled text, as they write it).
std::string EncodeRequest(const char* method, int ch, const Json::Value& table = Json::Value()) {
  // Builds a getConfig or setConfig request for the Encode table of one channel; the table is
  // added only when given, as for writes.
  Json::Value r;
  r["method"] = method;
  r["params"]["channel"] = ch;
  r["params"]["name"] = "Encode";
  r["params"]["onlyLocal"] = true;
  if (!table.isNull()) r["params"]["table"] = table;
  return Json::StyledWriter().write(r);
}

// The whole answer vector is offered as the answer buffer, so a 10240-byte vector sets the
// workers' limit.
BOOL Transmit(LONG h, const std::string& request, std::vector<char>& answer, int waitMs = 3000) {
  return QXNet_TransmitJson(h, request.c_str(), DWORD(request.size()), answer.data(), DWORD(answer.size()), nullptr,
                            waitMs);
}

TEST_F(TemplateDeviceTest, NestedMatchesFailOneRequestAndFlatMatchesKeepTheirMeaning) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"DVR-ch4"}));
  std::vector<char> answer(10240, 0);
  // The table read here is sent back unchanged by the setConfig calls below, so only a fault can
  // make them fail.
  ASSERT_TRUE(Transmit(h, EncodeRequest("configManager.getConfig", 3), answer));
  Json::Value table = Parse(answer.data())["params"]["table"];
  ASSERT_TRUE(table.isObject());
  // The code each armed fault makes its matched call fail with, and the last error it must leave.
  const DWORD code = 0x80000017u;
  // Nested: setConfig of channel 3 alone (the request's other members do not matter).
  ASSERT_TRUE(fleet->emu.InjectFault(
      0, "transmitJson", "error", code, 0, 100,
      Parse(R"({"request":{"method":"configManager.setConfig","params":{"channel":3}}})")));
  // Flat: the colour record of channel 3, and the system attributes.
  ASSERT_TRUE(fleet->emu.InjectFault(0, "getConfigByType", "error", code, 0, 100, Parse(R"({"type":1301,"channel":3})")));
  // The flat matches need every listed key: type and channel for the colour record, command 1 for
  // the attributes.
  ASSERT_TRUE(fleet->emu.InjectFault(0, "getDevConfig", "error", code, 0, 100, Parse(R"({"command":1})")));
  // A nested object of a match that the request lacks, or holds as no object, never matches.
  ASSERT_TRUE(fleet->emu.InjectFault(0, "transmitJson", "error", code, 0, 100,
                                     Parse(R"({"request":{"params":{"name":{"x":1}}}})")));
  // Each call must fail only when an armed fault matches it; the setConfig of channel 2 and the
  // getConfig of channel 3 each differ from the nested match in one field and must go through.
  struct Call {
    const char* what;
    std::function<BOOL()> run;
    bool fails;
  };
  tagNET_VIDEOIN_COLOR_INFO colour;
  tagNET_VIDEOIN_BACKLIGHT_INFO backlight{};
  QXDEV_SYSTEM_ATTR_CFG attr{};
  QXDEV_TIME clock{};
  DWORD got = 0;
  std::vector<Call> calls = {
      {"setConfig ch 3", [&] { return Transmit(h, EncodeRequest("configManager.setConfig", 3, table), answer); }, true},
      {"setConfig ch 2", [&] { return Transmit(h, EncodeRequest("configManager.setConfig", 2, table), answer); }, false},
      {"getConfig ch 3", [&] { return Transmit(h, EncodeRequest("configManager.getConfig", 3), answer); }, false},
      {"1301 ch 3", [&] { return GetColour(h, 3, 1, colour); }, true},
      {"1301 ch 2", [&] { return GetColour(h, 2, 1, colour); }, false},
      {"1309 ch 3",
       [&] {
         // A by-type read of another type on channel 3 must pass, since the colour fault also
         // names its type.
         backlight.dwSize = sizeof backlight;
         return QXNet_GetConfigByType(h, 1309, 3, &backlight, sizeof backlight, 5000, nullptr);
       },
       false},
      {"attributes", [&] { return QXNet_GetDevConfig(h, 1, 0, &attr, sizeof attr, &got, 5000); }, true},
      {"clock", [&] { return QXNet_GetDevConfig(h, 8, -1, &clock, sizeof clock, &got, 5000); }, false},
  };
  // The clock read uses command 8, not the matched command 1, so it passes; the name-as-object
  // fault never fires, as every call expected to pass does.
  for (const Call& c : calls) {
    BOOL ok = c.run();
    EXPECT_EQ(ok == FALSE, c.fails) << c.what;
    if (c.fails) {
      EXPECT_EQ(QXNet_GetLastError(), code) << c.what;
    }
  }
  // The log shows each JSON request's method and channel, and the failed one's code.
  std::vector<Json::Value> log = fleet->emu.Calls("transmitJson", 0);
  // Four transmitJson calls: the getConfig that fetched the table, then the three in the list, so
  // entry 1 is the failed setConfig of channel 3 and entry 2 the channel 2 write that went
  // through.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1]["args"]["request"]["method"].asString(), "configManager.setConfig");
  EXPECT_EQ(log[1]["args"]["request"]["params"]["channel"].asInt(), 3);
  EXPECT_EQ(log[1]["result"].asUInt(), code);
  EXPECT_EQ(log[2]["args"]["request"]["params"]["channel"].asInt(), 2);
  EXPECT_EQ(log[2]["result"].asString(), "ok");
}

TEST_F(TemplateDeviceTest, ScriptedAnswersReachTheCallerAsTheWorkersMeetThem) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"IPC"}));
  std::vector<char> answer(10240, 0);
  ASSERT_TRUE(Transmit(h, EncodeRequest("configManager.getConfig", 0), answer));
  Json::Value table = Parse(answer.data())["params"]["table"];
  ASSERT_TRUE(table.isObject());
  Json::Value changed = table;
  // Toggles the bit rate between 1024 and 2048, so changed always differs from the device's table.
  changed["MainFormat"][0]["Video"]["BitRate"] = table["MainFormat"][0]["Video"]["BitRate"].asInt() == 1024 ? 2048 : 1024;

  // Arms an answer fault for requests whose method matches, through the raw control interface;
  // each script serves one matching request, as the final write that goes through shows.
  auto script = [&](const char* method, const Json::Value& data) {
    Json::Value r;
    r["cmd"] = "fault";
    r["device"] = 0;
    r["op"] = "transmitJson";
    r["action"] = "answer";
    r["match"]["request"]["method"] = method;
    r["data"] = data;
    return fleet->emu.Control(r)["ok"].asBool();
  };
  // An answer shaped as an error: the call succeeds, the text holds no table.
  ASSERT_TRUE(script("configManager.getConfig", Parse(R"({"answer":{"result":false,"error":{"code":268959743}}})")));
  // The 'Z' filler shows which bytes the call wrote.
  std::fill(answer.begin(), answer.end(), 'Z');
  ASSERT_TRUE(Transmit(h, EncodeRequest("configManager.getConfig", 0), answer));
  Json::Value got = Parse(answer.data());
  EXPECT_FALSE(got["result"].asBool());
  EXPECT_FALSE(got.isMember("params"));

  // An answer larger than the workers' 10240 bytes fails the call and leaves the buffer.
  Json::Value big;
  // The padding alone is 10300 bytes, more than the 10240-byte buffer, so the answer cannot fit.
  big["answer"]["result"] = true;
  big["answer"]["params"]["table"] = table;
  big["answer"]["params"]["padding"] = std::string(10300, 'p');
  ASSERT_TRUE(script("configManager.getConfig", big));
  std::fill(answer.begin(), answer.end(), 'Z');
  EXPECT_FALSE(Transmit(h, EncodeRequest("configManager.getConfig", 0), answer));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  // The whole buffer must still be filler: a too-large answer writes nothing, not even a cut-off
  // part.
  EXPECT_EQ(std::string(answer.begin(), answer.end()), std::string(answer.size(), 'Z'));

  // A well-shaped table refused: "result" false reaches the caller, the device keeps its table.
  ASSERT_TRUE(script("configManager.setConfig", Parse(R"({"answer":{"result":false}})")));
  // The refused write is still a successful call: result false appears only in the answer text,
  // the device keeps the earlier table, and the log marks the call as answered.
  ASSERT_TRUE(Transmit(h, EncodeRequest("configManager.setConfig", 0, changed), answer, 8000));
  EXPECT_FALSE(Parse(answer.data())["result"].asBool());
  EXPECT_EQ(fleet->emu.Device(0)["encodes"][0], table);
  std::vector<Json::Value> log = fleet->emu.Calls("transmitJson", 0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["result"].asString(), "answered");
  // The scripts are used up: the next write goes through.
  ASSERT_TRUE(Transmit(h, EncodeRequest("configManager.setConfig", 0, changed), answer, 8000));
  // With both scripts spent, the same write now reaches the device and changes its bit rate.
  EXPECT_TRUE(Parse(answer.data())["result"].asBool());
  EXPECT_EQ(fleet->emu.Device(0)["encodes"][0]["MainFormat"][0]["Video"]["BitRate"],
            changed["MainFormat"][0]["Video"]["BitRate"]);

  // The control interface refuses an answer without data.
  Json::Value r;
  // An answer fault without data, or with a string as data, must be refused.
  r["cmd"] = "fault";
  r["device"] = 0;
  r["op"] = "transmitJson";
  r["action"] = "answer";
  EXPECT_FALSE(fleet->emu.Control(r)["ok"].asBool());
  r["data"] = "text";
  EXPECT_FALSE(fleet->emu.Control(r)["ok"].asBool());
}

TEST_F(TemplateDeviceTest, ADelayedAnswerEndsTheCallWithinItsWait) {
  ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"IPC"}));
  // The device holds one answer for 10000 ms, far past the 300 ms wait below.
  ASSERT_TRUE(fleet->emu.InjectFault(0, "transmitJson", "delay", 0, 10000, 1));
  std::vector<char> answer(10240, 'Z');
  const int waitMs = 300;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Transmit(h, EncodeRequest("configManager.getConfig", 0), answer, waitMs));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  // The call must end no more than 20 ms before its wait and well before the device's delay.
  EXPECT_GE(ms, waitMs - 20);
  EXPECT_LT(ms, waitMs + 2000);  // far below the 10 s the device takes
  // A call that timed out leaves the answer buffer unwritten.
  EXPECT_EQ(answer[0], 'Z');
}

}  // namespace

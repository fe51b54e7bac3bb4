// Encode configuration: configuration items through CSFParmdev (query, stage, commit), the
// audio formats state and JSON requests of the "Encode" table, against the emulator.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "devemu/emulator.h"
#include "parmdev.h"
#include "qxnetsdk.h"
#include "sdk_fixture.h"
#include "wire.h"

namespace {

using emutest::Fleet;

// Kinds of the fleet, one device each: 4M camera, speed dome, shared-stream recorder,
// recorder without audio, camera without a sub stream.
const std::vector<std::string> kKinds = {"IPC", "SD", "DVR", "NVR", "IPC-nosub"};
// Each enumerator is the fleet index of one kind in kKinds, so kCam4m is device 0 ("IPC") and
// kNoSub is device 4 ("IPC-nosub"); every Login, Table and Calls call below takes these indices.
enum { kCam4m, kDome, kXvr, kNoAudio, kNoSub };

// Fixture for every test below: each test gets its own five-device fleet, built when the fixture
// is constructed and before SetUp runs, so state set or committed in one test does not carry into
// the next.
class EncodeTest : public devtest::SdkTest {
 protected:
  // The base SetUp runs first; the ASSERT then stops the test before its body if the fleet failed
  // to start, so no test body runs against a missing emulator.
  void SetUp() override {
    devtest::SdkTest::SetUp();
    ASSERT_TRUE(fleet.started);
  }
  // A device's "Encode" table of a channel, as its state holds it.
  Json::Value Table(int i, int ch = 0) { return fleet.emu.Device(i)["encodes"][ch]; }
  // Writes one channel's table through the control interface: the "encodes" array is padded with
  // null entries up to the channel, so the table lands at index ch (ch 2 gives [null, null,
  // table]). Returns the emulator's verdict, which is false for a table of the wrong shape.
  bool SetTable(int i, const Json::Value& table, int ch = 0) {
    Json::Value s;
    s["encodes"] = Json::arrayValue;
    for (int c = 0; c < ch; ++c) s["encodes"].append(Json::Value());
    s["encodes"].append(table);
    return fleet.emu.Set(i, s);
  }
  // Constructed with the number of kinds (5) and the kinds list, one device per kind in kKinds
  // order.
  Fleet fleet{int(kKinds.size()), kKinds};
};

// Uses EXPECT, not ASSERT: a text that does not parse records a failure showing the text and still
// returns whatever value the parser left, so the caller keeps running.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(qxwire::FromText(text.data(), text.size(), v)) << text;
  return v;
}

// Sends a JSON request and gives the parsed answer (null when the call failed).
Json::Value Transmit(LONG h, const Json::Value& request, size_t room = 10240) {
  Json::StreamWriterBuilder b;  // indented, as the template screens write it
  std::string text = Json::writeString(b, request);
  // The zero-filled buffer makes the answer a terminated string for Parse, provided the device
  // writes fewer than room bytes.
  std::vector<char> buf(room, 0);
  // A failed call gives a null value, so callers reading ["result"].asBool() see false and
  // ["params"]["table"] sees null.
  if (!QXNet_TransmitJson(h, text.c_str(), DWORD(text.size()), buf.data(), DWORD(room), nullptr, 3000))
    return Json::Value();
  return Parse(buf.data());
}

// A getConfig request carries onlyLocal and no table; every other method, setConfig here, carries
// the table argument, which is null unless one is passed.
Json::Value EncodeRequest(const char* method, int ch, const Json::Value& table = Json::Value()) {
  Json::Value r;
  r["method"] = method;
  r["params"]["channel"] = ch;
  r["params"]["name"] = "Encode";
  if (std::string(method) == "configManager.getConfig")
    r["params"]["onlyLocal"] = true;
  else
    r["params"]["table"] = table;
  return r;
}

// Reads channel ch's "Encode" table over a JSON request; a failed call records a failure and gives
// a null table.
Json::Value GetEncode(LONG h, int ch = 0) {
  Json::Value a = Transmit(h, EncodeRequest("configManager.getConfig", ch));
  EXPECT_TRUE(a["result"].asBool());
  return a["params"]["table"];
}

// The Encode tab of the device configuration window without a window: the queries of a
// channel load in the page's order and with its arguments, the page values it would then
// show, and the 18 stagings of a save.
struct EncodeTab {
  // comp and res start at -1, meaning no selection, until a query's "Select" key fills them in.
  struct Stream {
    int comp = -1, res = -1, fps = 0, bitRate = 0, brc = 0, quality = 0;
    std::string compName, resName;
  };
  // The login handle is kept only for the audio-format state query; every item goes through pd,
  // whose stage and commit belong to that login.
  EncodeTab(CSFParmdev& p, LONG h, int channel, int standard) : pd(p), login(h), ch(channel), vs(standard) {}
  CSFParmdev& pd;
  LONG login;
  // t is passed as the stream-type argument of main-stream items and st of sub-stream items; df is
  // passed with the compression, frame, resolution and audio stagings and is set by the caller (1
  // for device class 20). vs is the video standard.
  int ch, vs, t = 0, st = 0, df = 0;
  Stream main, sub;
  bool audio = false, subVideo = false, subAudio = false;
  int audioKey = -1, subAudioKey = -1, fm = 0, fs = 0;
  std::string audioName, subAudioName;
  // Keyed by item name, so a repeated query overwrites the earlier answer; the Pick and Move
  // methods read their lists from here.
  std::map<std::string, Json::Value> answers;  // the last answer of each item
  // Kept in query order so the test can match it, entry by entry, against the emulator's query
  // log.
  std::vector<Json::Value> seen;               // every answer, in order
  int queries = 0, stagings = 0;
  // Filled by Load from the audio-encode state query, not by a configuration item.
  tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO formats{};

  // Passes its arguments to QueryConfig in the order (ch, a1, s1, vs, a3, a4, s2, a5, item); every
  // call counts toward queries, repeats included, which the test compares with the emulator's log
  // length.
  Json::Value Q(const std::string& item, int a1, const std::string& s1, int a3, int a4, const std::string& s2, int a5) {
    Json::Value v;
    pd.QueryConfig(ch, a1, s1, vs, a3, a4, s2, a5, item, v);
    ++queries;
    answers[item] = v;
    seen.push_back(v);
    return v;
  }
  // A list without "Select" gives key 0 and an empty name, since jsoncpp reads a missing member as
  // null.
  static int SelKey(const Json::Value& list) { return list["Select"]["key"].asInt(); }
  static std::string SelName(const Json::Value& list) { return list["Select"]["value"].asString(); }

  // EncodeMode -> Resolution -> Frame (main), and the sub twins, as the displays chain them.
  void MainChain() {
    // EncodeMode must come first: the Resolution query that follows takes the selected
    // compression's name as its text argument.
    Json::Value em = Q("EncodeMode", t, "", 0, 0, "", 0)["EncodeMode"];
    main.comp = SelKey(em);
    main.compName = SelName(em);
    ResolutionChain(false);
  }
  // The parameter sub is only a branch flag and hides the member of the same name, so the sub
  // stream is reached through this->sub.
  void ResolutionChain(bool sub) {
    if (!sub) {
      // Resolution passes the compression name as s1, and Frame then passes the chosen resolution
      // key as a3, so each list depends on the selection above it.
      Json::Value r = Q("Resolution", t, main.compName, 0, 0, "", 0)["Resolution"];
      main.res = SelKey(r);
      main.resName = SelName(r);
      FrameOf(Q("Frame", t, "", main.res, 0, "", 0)["Frame"], main);
    } else {
      // Inside this branch sub is true, so the conditional always passes the sub stream's
      // compression name as s2.
      Json::Value r = Q("Sub1Resolution", 0, "", vs, st, sub ? this->sub.compName : "", 0)["Sub1Resolution"];
      this->sub.res = SelKey(r);
      this->sub.resName = SelName(r);
      // Sub1Frame takes the sub resolution key as its last argument, while main Frame takes it as
      // a3.
      FrameOf(Q("Sub1Frame", 0, "", 0, 0, "", this->sub.res)["Sub1Frame"], this->sub);
    }
  }
  // Clamps the shown frame rate to the list's maximum when one is given: Max 20 with nFrameRate 25
  // gives 20, Max 0 keeps 25, and Max 30 with nFrameRate 25 keeps 25.
  static void FrameOf(const Json::Value& f, Stream& s) {
    int max = f["Max"].asInt(), cur = f["nFrameRate"].asInt();
    s.fps = max && max < cur ? max : cur;
  }
  // Only the current bit rate is kept; the nMinBitRate/nMaxBitRate range stays in answers for the
  // test to read.
  void BitRateOf(const Json::Value& b, Stream& s) { s.bitRate = b["nBitRate"].asInt(); }

  // Queries 18 distinct items in the page's order, which the test checks through answers.size().
  // The sub-audio format comes before the main one because the main AudioEncode query takes the
  // sub key as its last argument.
  void Load() {
    MainChain();
    BitRateOf(Q("BitRate", t, "", 0, 0, "", 0)["BitRate"], main);
    main.brc = Q("BitRateControl", t, "", 0, 0, "", 0)["BitRateControl"]["emBitRateControl"].asInt();
    main.quality = Q("ImageQuality", t, "", 0, 0, "", 0)["ImageQuality"]["emImageQuality"].asInt();
    // The answer is not used here; the test reads the sub-stream ability from answers.
    Q("Sub1Ability", 0, "", 0, 0, "", 0);
    // The enable items answer under a different member than their item name: "Sub1Stream" here and
    // "MainStream" for AudioEnable.
    subVideo = Q("Sub1VideoEnable", 0, "", 0, 0, "", 0)["Sub1Stream"]["bVideoEnable"].asBool();
    Json::Value em = Q("Sub1EncodeMode", 0, "", 0, 0, "", 0)["Sub1EncodeMode"];
    sub.comp = SelKey(em);
    sub.compName = SelName(em);
    ResolutionChain(true);
    BitRateOf(Q("Sub1BitRate", 0, "", 0, 0, "", 0)["Sub1BitRate"], sub);
    sub.brc = Q("Sub1BitRateControl", 0, "", 0, 0, "", 0)["Sub1BitRateControl"]["emBitRateControl"].asInt();
    sub.quality = Q("Sub1ImageQuality", 0, "", 0, 0, "", 0)["Sub1ImageQuality"]["emImageQuality"].asInt();
    audio = Q("AudioEnable", 0, "", 0, 0, "", 0)["MainStream"]["AudioEnable"].asBool();
    subAudio = Q("Sub1AudioEnable", 0, "", 0, 0, "", 0)["Sub1Stream"]["Sub1AudioEnable"].asBool();
    // One answer holds both the sub format list and its "Sub1AudioFrequency" list.
    Json::Value sa = Q("Sub1AudioEncode", 0, "", 0, 0, "", 0);
    AudioOf(sa["Sub1AudioEncode"], sa["Sub1AudioFrequency"], subAudioKey, subAudioName, fs);
    Json::Value ma = Q("AudioEncode", 0, "", 0, 0, "", subAudioKey);
    AudioOf(ma["AudioEncode"], ma["AudioFrequency"], audioKey, audioName, fm);
    // The input record has dwSize 12 and the channel; the audio-format test shows that a size of
    // 16 is refused.
    tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO in{12, ch, 0};
    // The return value is not checked: a failed query leaves the zeroed record with nCount 0,
    // which the test's nCount >= 1 assertion then catches.
    memset(&formats, 0, sizeof formats);
    formats.dwSize = sizeof formats;
    QXNet_QueryDevStateEx(login, QXDEV_STATE_EX_AUDIO_ENCODE, &in, &formats, nullptr, 5000);
  }
  // An empty list leaves no selection: the page then stages key -1, an empty text and 0 Hz.
  static void AudioOf(const Json::Value& list, const Json::Value& freq, int& key, std::string& name, int& hz) {
    // With Size 0 the page has nothing to select: key -1, an empty name and 0 Hz, which a device
    // without audio then takes as staged values.
    bool any = list["Size"].asInt() > 0;
    key = any ? SelKey(list) : -1;
    name = any ? SelName(list) : "";
    hz = any ? freq["Select"]["value"].asInt() : 0;
  }

  // Passes its arguments to SetConfig in the order (ch, b1, b2, b3, b4, item, v); stagings counts
  // every call whatever SetConfig returns, and the test compares it with the emulator's staging
  // log.
  void Set(int b1, int b2, int b3, int b4, const char* item, const Json::Value& v) {
    pd.SetConfig(ch, b1, b2, b3, b4, item, v);
    ++stagings;
  }
  // Builds {item: {member: value}}; One("Frame", "nFrameRate", 15) gives
  // {"Frame":{"nFrameRate":15}}.
  static Json::Value One(const char* item, const char* member, int value) {
    Json::Value v;
    v[item][member] = value;
    return v;
  }
  // With withValue false only the key is sent, as the EncodeMode stagings do; the device then
  // looks up the name itself.
  static Json::Value Choice(const char* item, int key, const std::string& value, bool withValue = true) {
    Json::Value v;
    v[item]["Select"]["key"] = key;
    if (withValue) v[item]["Select"]["value"] = value;
    return v;
  }
  // What the page stages before every dependent query and before a save.
  void Stage() {
    Set(t, 0, 0, df, "EncodeMode", Choice("EncodeMode", main.comp, "", false));
    Set(t, 0, 0, df, "Frame", One("Frame", "nFrameRate", main.fps));
    Set(t, 0, 0, 0, "BitRateControl", One("BitRateControl", "emBitRateControl", main.brc));
    // Quality is staged as -1 when the control is 0; the commit test shows control 0 with quality
    // -1 being accepted.
    Set(t, 0, 0, 0, "ImageQuality", One("ImageQuality", "emImageQuality", main.brc ? main.quality : -1));
    Set(t, vs, 0, df, "Resolution", Choice("Resolution", main.res, main.resName));
    Set(t, 0, 0, 0, "BitRate", One("BitRate", "nBitRate", main.bitRate));
    Set(0, 0, st, df, "Sub1EncodeMode", Choice("Sub1EncodeMode", sub.comp, "", false));
    Set(0, 0, st, df, "Sub1Frame", One("Sub1Frame", "nFrameRate", sub.fps));
    Set(0, 0, st, 0, "Sub1BitRateControl", One("Sub1BitRateControl", "emBitRateControl", sub.brc));
    // Sub1ImageQuality and Sub1BitRate take st as their first argument; the other sub-stream items
    // take it as the third.
    Set(st, 0, 0, 0, "Sub1ImageQuality", One("Sub1ImageQuality", "emImageQuality", sub.brc ? sub.quality : -1));
    Set(0, vs, st, df, "Sub1Resolution", Choice("Sub1Resolution", sub.res, sub.resName));
    Set(st, 0, 0, 0, "Sub1BitRate", One("Sub1BitRate", "nBitRate", sub.bitRate));
    Json::Value ae, sve, sae, sf;
    // The enables are staged as integers 0/1, not JSON booleans.
    ae["MainStream"]["AudioEnable"] = audio ? 1 : 0;
    sve["Sub1Stream"]["bVideoEnable"] = subVideo ? 1 : 0;
    sae["Sub1Stream"]["Sub1AudioEnable"] = subAudio ? 1 : 0;
    Set(0, 0, st, 0, "AudioEnable", ae);
    Set(0, 0, st, 0, "Sub1VideoEnable", sve);
    Set(0, 0, st, 0, "Sub1AudioEnable", sae);
    Set(0, vs, st, df, "AudioEncode", Choice("AudioEncode", audioKey, audioName));
    Set(0, vs, st, df, "Sub1AudioEncode", Choice("Sub1AudioEncode", subAudioKey, subAudioName));
    // Both frequencies go in one "AudioSF" value, the main one under "AudioFrequency" and the sub
    // one under "Sub1AudioFrequency".
    sf["AudioFrequency"]["Select"]["value"] = fm;
    sf["Sub1AudioFrequency"]["Select"]["value"] = fs;
    Set(0, vs, st, df, "AudioSF", sf);
  }
  // The user picks a compression: stage, then Resolution (-> Frame), BitRate.
  void PickCompression(int key) {
    // Searches the last EncodeMode answer, whose entries are keyed "0", "1", …; if the key is not
    // in the list the old name stays and only comp changes.
    Json::Value list = answers["EncodeMode"]["EncodeMode"];
    for (int i = 0; i < list["Size"].asInt(); ++i)
      if (list[std::to_string(i)]["key"].asInt() == key) main.compName = list[std::to_string(i)]["value"].asString();
    main.comp = key;
    // Staging before the queries lets the device answer Resolution, Frame and BitRate for the new
    // compression instead of the stored one.
    Stage();
    ResolutionChain(false);
    BitRateOf(Q("BitRate", t, "", 0, 0, "", 0)["BitRate"], main);
  }
  // The user picks a resolution: stage, then Frame and BitRate.
  void PickResolution(int key, const std::string& name) {
    main.res = key;
    main.resName = name;
    Stage();
    // Frame is queried with the new key, so the clamp in FrameOf applies to the new resolution's
    // maximum.
    FrameOf(Q("Frame", t, "", key, 0, "", 0)["Frame"], main);
    BitRateOf(Q("BitRate", t, "", 0, 0, "", 0)["BitRate"], main);
  }
  // The user moves the frame-rate slider: stage, then BitRate and Sub1Frame.
  void MoveFrameRate(int fps) {
    main.fps = fps;
    Stage();
    // Unlike in Load, BitRate is queried here with the video standard as a3; Sub1Frame is re-read
    // so the sub rate is clamped to the maximum that follows the new main rate.
    BitRateOf(Q("BitRate", t, "", vs, 0, "", 0)["BitRate"], main);
    FrameOf(Q("Sub1Frame", t, "", vs, 0, "", 0)["Sub1Frame"], sub);
  }
  // Restages the whole page so the commit sees the current fields, then returns the commit result;
  // a refused commit leaves the stage in place.
  bool Save() {
    Stage();
    return pd.CommitConfig();
  }
};

std::string CompressionText(const Json::Value& video) {
  std::string c = video["Compression"].asString(), p = video["Profile"].asString();
  if (c == "H.264" && p == "High") return "H.264H";
  if (c == "H.264" && p == "Baseline") return "H.264B";
  return c;
}

// Every kind: the channel loads through the 18 items and "AudioSF", a new compression,
// resolution and frame rate are saved, and a new login and the "Encode" table show them;
// the call log holds every query, staging and commit with its arguments.
TEST_F(EncodeTest, EncodeTabLoadsEditsAndSavesChannelZeroOfEveryKind) {
  // The devices are not reset between iterations; each kind is a separate device, so the edits to
  // one kind do not reach another.
  for (int i = 0; i < int(kKinds.size()); ++i) {
    SCOPED_TRACE(kKinds[size_t(i)]);
    Json::Value dev = fleet.emu.Device(i);
    // Clearing the log makes the query, staging and commit counts below cover only this
    // iteration's two logins.
    fleet.emu.ClearLog();
    LONG h = Login(fleet, i);
    ASSERT_GT(h, 0);
    CSFParmdev pd(h);
    // Uses the first video standard the device lists.
    EncodeTab tab{pd, h, 0, dev["videoStandards"][0].asInt()};
    // Device class 20 gets df 1, which goes into the df-carrying stagings.
    tab.df = dev["devClass"].asInt() == 20 ? 1 : 0;
    tab.Load();
    ASSERT_EQ(tab.answers.size(), 18u);
    for (auto& kv : tab.answers) EXPECT_TRUE(kv.second.isObject()) << kv.first;
    // Derived from the fleet index: only the "IPC-nosub" device lacks a sub stream and only "NVR"
    // lacks audio.
    bool hasSub = i != kNoSub, hasAudio = i != kNoAudio;
    EXPECT_EQ(tab.answers["Sub1Ability"]["Sub1Ability"]["ability"].asBool(), hasSub);
    EXPECT_EQ(tab.subVideo, hasSub);
    EXPECT_EQ(tab.audio, hasAudio);
    ASSERT_GE(tab.formats.nCount, 1);
    // Format 0 appears only as the single entry of a device without audio, as the audio-format
    // test shows.
    EXPECT_EQ(tab.formats.stuFormats[0].emFormat == 0, !hasAudio);
    // The loaded values are the stored ones.
    Json::Value before = Table(i);
    EXPECT_EQ(tab.main.compName, CompressionText(before["MainFormat"][0]["Video"]));
    EXPECT_EQ(tab.main.fps, before["MainFormat"][0]["Video"]["FPS"].asInt());
    EXPECT_EQ(tab.main.bitRate, before["MainFormat"][0]["Video"]["BitRate"].asInt());

    // Another compression: its own resolution list; then the list's last resolution and a
    // frame rate below the maximum, at the smallest bit rate offered.
    Json::Value modes = tab.answers["EncodeMode"]["EncodeMode"];
    // The second list entry is picked by key; at least two entries are needed so that entry "1"
    // exists.
    ASSERT_GE(modes["Size"].asInt(), 2);
    int newComp = modes["1"]["key"].asInt();
    tab.PickCompression(newComp);
    Json::Value res = tab.answers["Resolution"]["Resolution"];
    int n = res["Size"].asInt();
    // The chosen compression's list must offer at least two resolutions; the last one is picked.
    ASSERT_GE(n, 2);
    tab.PickResolution(res[std::to_string(n - 1)]["key"].asInt(), res[std::to_string(n - 1)]["value"].asString());
    int max = tab.answers["Frame"]["Frame"]["Max"].asInt();
    // A maximum of at least 10 keeps max - 3 at 7 or more, a valid rate below the maximum.
    ASSERT_GE(max, 10);
    tab.MoveFrameRate(max - 3);
    // Set after MoveFrameRate's BitRate answer, so only Save stages this smallest bit rate.
    tab.main.bitRate = tab.answers["BitRate"]["BitRate"]["nMinBitRate"].asInt();
    // Compression key 5 accepts only a bit-rate control of 0 (the VBR-on-MJPG commit is refused),
    // so the page's control is reset before saving.
    if (newComp == 5) tab.main.brc = 0;
    if (hasSub) {
      // The sub frame maximum follows the main rate just staged by MoveFrameRate.
      EXPECT_LE(tab.answers["Sub1Frame"]["Sub1Frame"]["Max"].asInt(), max - 3);
    }
    ASSERT_TRUE(tab.Save());

    // A fresh login shows the new values, and so does the "Encode" table.
    LONG h2 = Login(fleet, i);
    ASSERT_GT(h2, 0);
    CSFParmdev pd2(h2);
    EncodeTab again{pd2, h2, 0, tab.vs};
    again.Load();
    EXPECT_EQ(again.main.comp, newComp);
    EXPECT_EQ(again.main.res, tab.main.res);
    EXPECT_EQ(again.main.fps, max - 3);
    EXPECT_EQ(again.main.bitRate, tab.main.bitRate);
    Json::Value video = GetEncode(h2)["MainFormat"][0]["Video"];
    EXPECT_EQ(CompressionText(video), tab.main.compName);
    EXPECT_EQ(video["FPS"].asInt(), max - 3);
    EXPECT_EQ(video["BitRate"].asInt(), tab.main.bitRate);
    // The JSON read and the control interface's view must be identical, down to every member.
    EXPECT_EQ(GetEncode(h2), Table(i));  // one state behind the JSON request and the control interface
    EXPECT_NE(Table(i), before);

    // The call log: every query with its arguments and answer, every staging with its JSON,
    // the commit.
    std::vector<Json::Value> q = fleet.emu.Calls("encodeQuery", i), s = fleet.emu.Calls("encodeStage", i),
                             c = fleet.emu.Calls("encodeCommit", i);
    // Both logins' loads are logged because the log was cleared once per kind; the second tab
    // never stages, so the staging log holds only the first tab's.
    EXPECT_EQ(int(q.size()), tab.queries + again.queries);
    EXPECT_EQ(int(s.size()), tab.stagings);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["result"].asString(), "ok");
    for (const Json::Value& e : q) {
      // Each logged query carries these argument members and ended "ok".
      EXPECT_TRUE(e["args"].isMember("value8") && e["args"].isMember("text3")) << e;
      EXPECT_EQ(e["result"].asString(), "ok") << e;
    }
    EXPECT_EQ(q[0]["args"]["item"].asString(), "EncodeMode");
    // Walks the shorter of the two lists, matching each answer the tab saw with the logged answer
    // at the same position.
    for (size_t k = 0; k < tab.seen.size() && k < q.size(); ++k) EXPECT_EQ(q[k]["answer"], tab.seen[k]) << k;
    const Json::Value& lastStage = s.back();
    EXPECT_EQ(lastStage["args"]["item"].asString(), "AudioSF");
    EXPECT_EQ(lastStage["args"]["value"]["AudioFrequency"]["Select"]["value"].asInt(), tab.fm);
    QXNet_Logout(h);
    QXNet_Logout(h2);
  }
}

// One item to stage: main items go to stream type b1 (the code-stream list's index).
struct Staging {
  // Staged with b2, b3 and b4 zero by StageAll.
  const char* item;
  int b1;
  const char* value;  // page JSON
};

// The value at a dotted path ("Frame.Max", "MainFormat.0.Video.FPS") as text.
std::string At(const Json::Value& v, const std::string& path) {
  const Json::Value* cur = &v;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t dot = path.find('.', pos);
    std::string key = path.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // The cast to unsigned char keeps isdigit defined for bytes above 127.
    if (cur->isArray() && !key.empty() && isdigit(static_cast<unsigned char>(key[0])))
      cur = &(*cur)[Json::ArrayIndex(std::stoi(key))];
    else if (cur->isObject())
      cur = &(*cur)[key];
    else
      return "<missing " + key + ">";
    // The last segment has no dot after it; it ends the walk.
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  if (cur->isString()) return cur->asString();
  if (cur->isBool()) return cur->asBool() ? "true" : "false";
  return qxwire::ToText(*cur);
}

// Stages each entry on channel ch and expects each to be taken, naming the item on failure.
void StageAll(CSFParmdev& pd, int ch, const std::vector<Staging>& list) {
  for (const Staging& st : list) EXPECT_TRUE(pd.SetConfig(ch, st.b1, 0, 0, 0, st.item, Parse(st.value))) << st.item;
}

// A case wanting this text expects the query to fail and to leave its value null, so At is not
// called.
constexpr const char* kFails = "<query fails>";

// Staged values and the answers they give. The 4M camera stores H.264 at 4M, 20 fps, on
// video standard 0.
TEST_F(EncodeTest, StagedValuesShapeTheAnswers) {
  // v2 is the stream-type argument of the query; state is a control "set" applied before login and
  // undone after the case.
  struct Case {
    const char* name;
    int device;
    const char* state;  // control "set" before the case ("" none)
    std::vector<Staging> stage;
    const char* item;
    int v2;
    const char* path;
    const char* want;
  };
  // Regular, Motion and Alarm with compressions of their own: H.264, H.265, H.264H.
  auto streams = [this](int mask) {
    Json::Value t = Table(kCam4m);
    t["MainFormat"][1]["Video"]["Compression"] = "H.265";
    t["MainFormat"][2]["Video"]["Profile"] = "High";
    Json::Value st;
    st["streamMask"] = mask;
    st["encodes"].append(t);
    return qxwire::ToText(st);
  };
  // Built once before the cases so each case's state pointer stays valid for the whole loop.
  const std::string m0 = streams(0), m2 = streams(2), m4 = streams(4), m6 = streams(6);
  // clang-format off
  const Case cases[] = {
      {"stored compression", kCam4m, "", {}, "EncodeMode", 0, "EncodeMode.Select.value", "H.264"},
      {"another compression changes the list", kCam4m, "",
       {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":5}}})"}}, "Resolution", 0, "Resolution",
       R"({"0":{"key":3,"value":"720P"},"1":{"key":0,"value":"D1"},"Enable":true,"Select":{"key":3,"value":"720P"},"Size":2})"},
      {"a resolution the compression lacks becomes its first", kCam4m, "",
       {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":5}}})"}, {"Resolution", 0, R"({"Resolution":{"Select":{"key":6,"value":"4M"}}})"}},
       "Resolution", 0, "Resolution.Select.key", "3"},
      {"the dome lists 1_3M", kDome, "", {}, "Resolution", 0, "Resolution.1.value", "1_3M"},
      {"4M lowers the frame maximum", kCam4m, "", {}, "Frame", 0, "Frame.Max", "20"},
      {"1080P on standard 0", kCam4m, "", {{"Resolution", 0, R"({"Resolution":{"Select":{"key":4}}})"}}, "Frame", 0,
       "Frame.Max", "25"},
      {"1080P on standard 1", kCam4m, R"({"videoStandards":[1]})",
       {{"Resolution", 0, R"({"Resolution":{"Select":{"key":4}}})"}}, "Frame", 0, "Frame.Max", "30"},
      {"4M on standard 1", kCam4m, R"({"videoStandards":[1]})", {}, "Frame", 0, "Frame.Max", "20"},
      {"a frame rate above the maximum becomes the maximum", kCam4m, "",
       {{"Frame", 0, R"({"Frame":{"nFrameRate":60}})"}}, "Frame", 0, "Frame.nFrameRate", "20"},
      {"key 5 forces CBR", kCam4m, "",
       {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":5}}})"}, {"BitRateControl", 0, R"({"BitRateControl":{"emBitRateControl":1}})"}},
       "BitRateControl", 0, "BitRateControl", R"({"abBitRateControl":false,"emBitRateControl":0})"},
      {"VBR stays on H.264", kCam4m, "", {{"BitRateControl", 0, R"({"BitRateControl":{"emBitRateControl":1}})"}},
       "BitRateControl", 0, "BitRateControl", R"({"abBitRateControl":true,"emBitRateControl":1})"},
      {"the sub frame maximum follows the main frame rate", kCam4m, "",
       {{"Frame", 0, R"({"Frame":{"nFrameRate":12}})"}}, "Sub1Frame", 0, "Sub1Frame.Max", "12"},
      {"the sub frame rate above it is lowered", kCam4m, "", {{"Frame", 0, R"({"Frame":{"nFrameRate":12}})"}},
       "Sub1Frame", 0, "Sub1Frame.nFrameRate", "12"},
      {"bit rates of 1080P at 25 fps", kCam4m, "",
       {{"Resolution", 0, R"({"Resolution":{"Select":{"key":4}}})"}, {"Frame", 0, R"({"Frame":{"nFrameRate":25}})"}},
       "BitRate", 0, "BitRate", R"({"abBitRate":true,"nBitRate":4096,"nMaxBitRate":6144,"nMinBitRate":1024})"},
      {"bit rates of 1080P at 10 fps", kCam4m, "",
       {{"Resolution", 0, R"({"Resolution":{"Select":{"key":4}}})"}, {"Frame", 0, R"({"Frame":{"nFrameRate":10}})"}},
       "BitRate", 0, "BitRate.nMaxBitRate", "2457"},
      {"mask 0: index 0 is Regular", kCam4m, m0.c_str(), {}, "EncodeMode", 0, "EncodeMode.Select.value", "H.264"},
      {"mask 0: no index 1", kCam4m, m0.c_str(), {}, "EncodeMode", 1, "", kFails},
      {"mask 2: index 1 is Alarm", kCam4m, m2.c_str(), {}, "EncodeMode", 1, "EncodeMode.Select.value", "H.264H"},
      {"mask 4: index 1 is Motion", kCam4m, m4.c_str(), {}, "EncodeMode", 1, "EncodeMode.Select.value", "H.265"},
      {"mask 6: index 1 is Motion", kCam4m, m6.c_str(), {}, "EncodeMode", 1, "EncodeMode.Select.value", "H.265"},
      {"mask 6: index 2 is Alarm", kCam4m, m6.c_str(), {}, "EncodeMode", 2, "EncodeMode.Select.value", "H.264H"},
      {"mask 6: no index 3", kCam4m, m6.c_str(), {}, "EncodeMode", 3, "", kFails},
      {"a stage of Motion stays on Motion", kCam4m, m6.c_str(), {{"Frame", 1, R"({"Frame":{"nFrameRate":7}})"}},
       "Frame", 0, "Frame.nFrameRate", "20"},
      {"Motion answers its stage", kCam4m, m6.c_str(), {{"Frame", 1, R"({"Frame":{"nFrameRate":7}})"}}, "Frame", 1,
       "Frame.nFrameRate", "7"},
      {"shared streams: Motion answers Regular's compression", kXvr, "",
       {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":4}}})"}}, "EncodeMode", 1, "EncodeMode.Select.value",
       "H.265"},
      {"shared streams: Motion's own compression is not shown", kXvr, "",
       {{"EncodeMode", 1, R"({"EncodeMode":{"Select":{"key":4}}})"}}, "EncodeMode", 1, "EncodeMode.Select.value",
       "H.264"},
      {"no sub stream", kNoSub, "", {}, "Sub1Ability", 0, "Sub1Ability.ability", "false"},
      {"audio frequency of the staged format", kCam4m, "",
       {{"AudioEncode", 0, R"({"AudioEncode":{"Select":{"key":8,"value":"AAC"}}})"}, {"AudioSF", 0, R"({"AudioFrequency":{"Select":{"value":48000}},"Sub1AudioFrequency":{"Select":{"value":8000}}})"}},
       "AudioEncode", 0, "AudioFrequency.Select.value", "48000"},
      {"a frequency the format lacks becomes its first", kCam4m, "",
       {{"AudioSF", 0, R"({"AudioFrequency":{"Select":{"value":44100}},"Sub1AudioFrequency":{"Select":{"value":8000}}})"}},
       "AudioEncode", 0, "AudioFrequency.Select.value", "8000"},
      {"an unknown item", kCam4m, "", {}, "encodemode", 0, "", kFails},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only these four members are saved, because they are the only ones the case states change;
    // restoring them after each case gives the next case the stored 4M configuration.
    Json::Value saved = fleet.emu.Device(c.device), restore;
    for (const char* k : {"videoStandards", "streamMask", "devClass", "encodes"}) restore[k] = saved[k];
    // An empty state string means no control "set" before the case.
    if (*c.state) {
      ASSERT_TRUE(fleet.emu.Set(c.device, Parse(c.state)));
    }
    LONG h = Login(fleet, c.device);
    ASSERT_GT(h, 0);
    {
      CSFParmdev pd(h);
      StageAll(pd, 0, c.stage);
      Json::Value v;
      // Only the stream type comes from the case; every other argument is zero or empty, so the
      // answer rests on the stage and the stored table.
      bool ok = pd.QueryConfig(0, c.v2, "", 0, 0, 0, "", 0, c.item, v);
      if (std::string(c.want) == kFails) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(v.isNull());
      } else {
        ASSERT_TRUE(ok);
        std::string got = At(v, c.path);
        Json::Value want;
        // A wanted value that parses as JSON is compared as a value, so member order and spacing
        // do not matter ("20" against 20); text such as "H.264" is not JSON and is compared as
        // text.
        if (qxwire::FromText(c.want, strlen(c.want), want))
          EXPECT_EQ(Parse(got), want) << got;
        else
          EXPECT_EQ(got, c.want);
      }
    }
    QXNet_Logout(h);
    ASSERT_TRUE(fleet.emu.Set(c.device, restore));
  }
}

// Commits: refused combinations leave the table as it was; valid ones are written as staged.
TEST_F(EncodeTest, CommitChecksTheStagedValuesAgainstTheProfile) {
  // path and want are read only for cases that expect the commit to succeed.
  struct Case {
    const char* name;
    std::vector<Staging> stage;
    bool ok;
    const char* path;  // in the table after the commit
    const char* want;
  };
  // MJPG's compression key; on the 4M camera its list holds 720P and D1 but not 4M, so it has to
  // be staged together with a resolution from that list.
  const char* mjpg = R"({"EncodeMode":{"Select":{"key":5}}})";
  const char* r720 = R"({"Resolution":{"Select":{"key":3,"value":"720P"}}})";
  const char* cbr = R"({"BitRateControl":{"emBitRateControl":0}})";
  // clang-format off
  const Case cases[] = {
      {"compression key -1", {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":-1}}})"}}, false, "", ""},
      {"a compression the stream lacks", {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":9}}})"}}, false, "", ""},
      {"a resolution the compression lacks",
       {{"EncodeMode", 0, mjpg}, {"Resolution", 0, R"({"Resolution":{"Select":{"key":6,"value":"4M"}}})"}}, false, "",
       ""},
      {"a compression that lacks the stored resolution", {{"EncodeMode", 0, mjpg}, {"BitRateControl", 0, cbr}}, false,
       "", ""},
      {"resolution key -1", {{"Resolution", 0, R"({"Resolution":{"Select":{"key":-1,"value":""}}})"}}, false, "", ""},
      {"frame rate 0", {{"Frame", 0, R"({"Frame":{"nFrameRate":0}})"}}, false, "", ""},
      {"frame rate above the 4M maximum", {{"Frame", 0, R"({"Frame":{"nFrameRate":21}})"}}, false, "", ""},
      {"sub frame rate above the main one", {{"Sub1Frame", 0, R"({"Sub1Frame":{"nFrameRate":21}})"}}, false, "", ""},
      {"bit rate below the range", {{"BitRate", 0, R"({"BitRate":{"nBitRate":1000}})"}}, false, "", ""},
      {"bit rate above the range", {{"BitRate", 0, R"({"BitRate":{"nBitRate":8193}})"}}, false, "", ""},
      {"VBR on MJPG",
       {{"EncodeMode", 0, mjpg}, {"Resolution", 0, r720}, {"BitRateControl", 0, R"({"BitRateControl":{"emBitRateControl":1}})"}},
       false, "", ""},
      {"image quality 7", {{"ImageQuality", 0, R"({"ImageQuality":{"emImageQuality":7}})"}}, false, "", ""},
      {"audio format key -1", {{"AudioEncode", 0, R"({"AudioEncode":{"Select":{"key":-1,"value":""}}})"}}, false, "",
       ""},
      {"a frequency the format lacks",
       {{"AudioEncode", 0, R"({"AudioEncode":{"Select":{"key":5,"value":"G.726"}}})"}, {"AudioSF", 0, R"({"AudioFrequency":{"Select":{"value":16000}},"Sub1AudioFrequency":{"Select":{"value":8000}}})"}},
       false, "", ""},
      {"MJPG at 720P, constant bit rate",
       {{"EncodeMode", 0, mjpg}, {"Resolution", 0, r720}, {"BitRateControl", 0, cbr}, {"ImageQuality", 0, R"({"ImageQuality":{"emImageQuality":-1}})"}, {"Frame", 0, R"({"Frame":{"nFrameRate":15}})"}, {"BitRate", 0, R"({"BitRate":{"nBitRate":1024}})"}},
       true, "MainFormat.0.Video",
       R"({"BitRate":1024,"BitRateControl":"CBR","Compression":"MJPG","FPS":15,"GOP":40,"Height":720,"Profile":"Main","Quality":4,"Width":1280})"},
      {"H.264 high profile", {{"EncodeMode", 0, R"({"EncodeMode":{"Select":{"key":3}}})"}}, true,
       "MainFormat.0.Video.Profile", "High"},
      {"AAC at 48 kHz",
       {{"AudioEncode", 0, R"({"AudioEncode":{"Select":{"key":8,"value":"AAC"}}})"}, {"AudioSF", 0, R"({"AudioFrequency":{"Select":{"value":48000}},"Sub1AudioFrequency":{"Select":{"value":8000}}})"}},
       true, "MainFormat.0.Audio", R"({"Compression":"AAC","Frequency":48000})"},
      {"sub stream off", {{"Sub1VideoEnable", 0, R"({"Sub1Stream":{"bVideoEnable":0}})"}}, true,
       "ExtraFormat.0.VideoEnable", "false"},
      {"Motion at 10 fps", {{"Frame", 1, R"({"Frame":{"nFrameRate":10}})"}}, true, "MainFormat.1.Video.FPS", "10"},
  };
  // clang-format on
  const Json::Value factory = Table(kCam4m);
  // Each case logs in afresh, so its stage starts empty, and the table is restored to factory
  // afterwards, so no case sees another's commit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG h = Login(fleet, kCam4m);
    ASSERT_GT(h, 0);
    {
      CSFParmdev pd(h);
      StageAll(pd, 0, c.stage);
      // The commit takes the whole stage together with the stored values that were not staged; one
      // bad field refuses the commit.
      EXPECT_EQ(pd.CommitConfig(), c.ok);
      if (c.ok) {
        std::string got = At(Table(kCam4m), c.path);
        Json::Value want;
        if (qxwire::FromText(c.want, strlen(c.want), want))
          EXPECT_EQ(Parse(got), want) << got;
        else
          EXPECT_EQ(got, c.want);
      } else {
        // A refused commit reports an illegal parameter, leaves the table unchanged and logs a
        // "refused" answer.
        EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
        EXPECT_EQ(GetEncode(h), factory);  // all or nothing
        std::vector<Json::Value> commits = fleet.emu.Calls("encodeCommit", kCam4m);
        ASSERT_FALSE(commits.empty());
        EXPECT_TRUE(commits.back()["answer"].isMember("refused")) << commits.back();
      }
    }
    QXNet_Logout(h);
    // Restores through the control interface after logout, so the next login starts from factory.
    ASSERT_TRUE(SetTable(kCam4m, factory));
  }
}

// The stage belongs to the session: kept after a refused commit, cleared by a good one,
// dropped by a new login; a commit with nothing staged is true.
TEST_F(EncodeTest, StageLivesUntilACommitSucceedsAndOnlyInItsSession) {
  // The Frame query answers the staged rate when one is staged, so this shows what the session
  // holds.
  auto frame = [](CSFParmdev& pd) {
    Json::Value v;
    EXPECT_TRUE(pd.QueryConfig(0, 0, "", 0, 0, 0, "", 0, "Frame", v));
    return v["Frame"]["nFrameRate"].asInt();
  };
  auto storedFps = [this] { return Table(kCam4m)["MainFormat"][0]["Video"]["FPS"].asInt(); };
  LONG a = Login(fleet, kCam4m);
  ASSERT_GT(a, 0);
  CSFParmdev pa(a);
  // An empty stage commits as true and changes nothing.
  EXPECT_TRUE(pa.CommitConfig());  // nothing staged
  // The bit rate 99999 is outside the 4M range, so the commit of both items is refused and the
  // table keeps 20 fps.
  StageAll(pa, 0,
           {{"Frame", 0, R"({"Frame":{"nFrameRate":15}})"}, {"BitRate", 0, R"({"BitRate":{"nBitRate":99999}})"}});
  EXPECT_FALSE(pa.CommitConfig());
  EXPECT_EQ(storedFps(), 20);
  EXPECT_EQ(frame(pa), 15);  // kept
  // Restaging only BitRate is enough, because the refused commit kept Frame 15 staged.
  StageAll(pa, 0, {{"BitRate", 0, R"({"BitRate":{"nBitRate":2048}})"}});
  ASSERT_TRUE(pa.CommitConfig());
  EXPECT_EQ(storedFps(), 15);
  EXPECT_EQ(Table(kCam4m)["MainFormat"][0]["Video"]["BitRate"].asInt(), 2048);
  Json::Value t = Table(kCam4m);
  // Changing the stored rate behind the session shows the successful commit emptied the stage:
  // Frame now answers 18 from the table.
  t["MainFormat"][0]["Video"]["FPS"] = 18;
  ASSERT_TRUE(SetTable(kCam4m, t));
  EXPECT_EQ(frame(pa), 18);  // the stage is gone: the stored value shows

  // Another login sees none of this session's stage and commits none of it.
  StageAll(pa, 0, {{"Frame", 0, R"({"Frame":{"nFrameRate":9}})"}});
  LONG b = Login(fleet, kCam4m);
  ASSERT_GT(b, 0);
  {
    CSFParmdev pb(b);
    EXPECT_EQ(frame(pb), 18);
    // Commits B's empty stage; A's staged 9 stays out of the table.
    EXPECT_TRUE(pb.CommitConfig());
    EXPECT_EQ(storedFps(), 18);
  }
  QXNet_Logout(b);
  EXPECT_EQ(frame(pa), 9);

  // A commit the device fails keeps the stage for the next one.
  ASSERT_TRUE(fleet.emu.InjectFault(kCam4m, "encodeCommit", "error", QXNET_ERR_BUSY));
  EXPECT_FALSE(pa.CommitConfig());
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
  EXPECT_EQ(storedFps(), 18);
  EXPECT_TRUE(pa.CommitConfig());
  EXPECT_EQ(storedFps(), 9);
  QXNet_Logout(a);

  // A logged-out helper fails instead of pretending.
  Json::Value v;
  // The helper outlives its login; after logout the query fails with a null value, and the commit
  // fails.
  EXPECT_FALSE(pa.QueryConfig(0, 0, "", 0, 0, 0, "", 0, "Frame", v));
  EXPECT_TRUE(v.isNull());
  EXPECT_FALSE(pa.CommitConfig());
}

// Stagings the device does not take: unknown names, and items of what it lacks.
TEST_F(EncodeTest, StagingIgnoresUnknownItemsAndWhatTheDeviceLacks) {
  // staged is what SetConfig must return; every case is then committed and must succeed.
  struct Case {
    int device;
    const char* item;
    const char* value;
    bool staged;
  };
  // clang-format off
  const Case cases[] = {
      {kCam4m, "Frame", R"({"Frame":{"nFrameRate":10}})", true},
      {kCam4m, "frame", R"({"frame":{"nFrameRate":10}})", false},
      {kCam4m, "Sub1Ability", R"({"Sub1Ability":{"ability":1}})", false},
      {kNoSub, "Sub1Frame", R"({"Sub1Frame":{"nFrameRate":10}})", false},
      {kNoSub, "AudioSF", R"({"AudioFrequency":{"Select":{"value":8000}},"Sub1AudioFrequency":{"Select":{"value":0}}})",
       true},
      {kNoAudio, "AudioEncode", R"({"AudioEncode":{"Select":{"key":-1,"value":""}}})", false},
      {kNoAudio, "AudioSF", R"({"AudioFrequency":{"Select":{"value":0}},"Sub1AudioFrequency":{"Select":{"value":0}}})",
       false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kKinds[size_t(c.device)]) + " " + c.item);
    LONG h = Login(fleet, c.device);
    ASSERT_GT(h, 0);
    {
      CSFParmdev pd(h);
      // Unknown names, read-only items and items of what the device lacks are not staged, and
      // SetConfig reports false.
      EXPECT_EQ(pd.SetConfig(0, 0, 0, 0, 0, c.item, Parse(c.value)), c.staged);
      // What the page stages on a device without audio or a sub stream still saves.
      EXPECT_TRUE(pd.CommitConfig());
    }
    QXNet_Logout(h);
  }
  // A value of the wrong type is refused, not staged as something else.
  LONG h = Login(fleet, kCam4m);
  CSFParmdev pd(h);
  // A frame rate given as text is refused rather than converted.
  EXPECT_FALSE(pd.SetConfig(0, 0, 0, 0, 0, "Frame", Parse(R"({"Frame":{"nFrameRate":"25"}})")));
  EXPECT_FALSE(pd.SetConfig(0, 7, 0, 0, 0, "Frame", Parse(R"({"Frame":{"nFrameRate":10}})")));  // no stream type 7
  EXPECT_FALSE(pd.SetConfig(5, 0, 0, 0, 0, "Frame", Parse(R"({"Frame":{"nFrameRate":10}})")));  // no channel 5
  QXNet_Logout(h);
}

// "AudioSF": one entry per format and frequency of the kind, format 0 alone without audio.
TEST_F(EncodeTest, AudioFormatsPerKind) {
  // The pairs are (emFormat, nFrequency), in the order the device lists them.
  struct Case {
    int device;
    std::vector<std::pair<int, int>> formats;
  };
  // clang-format off
  const Case cases[] = {
      {kCam4m, {{2, 8000}, {2, 16000}, {4, 8000}, {4, 16000}, {8, 8000}, {8, 16000}, {8, 48000}, {5, 8000}}},
      {kXvr, {{2, 8000}, {21, 8000}, {21, 16000}, {12, 16000}}},
      {kNoAudio, {{0, 0}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(kKinds[size_t(c.device)]);
    LONG h = Login(fleet, c.device);
    ASSERT_GT(h, 0);
    // dwSize 12, channel 0.
    tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO in{12, 0, 0};
    tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO out;
    memset(&out, 0, sizeof out);
    out.dwSize = sizeof out;
    ASSERT_TRUE(QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_AUDIO_ENCODE, &in, &out, nullptr, 5000));
    // The device writes the record's size back as 4872.
    EXPECT_EQ(out.dwSize, 4872u);
    ASSERT_EQ(out.nCount, int(c.formats.size()));
    for (size_t i = 0; i < c.formats.size(); ++i) {
      EXPECT_EQ(out.stuFormats[i].emFormat, c.formats[i].first) << i;
      EXPECT_EQ(out.stuFormats[i].nFrequency, c.formats[i].second) << i;
    }
    // Wrong sizes and channels fail and leave the record.
    tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO before = out;
    in.dwSize = 16;
    EXPECT_FALSE(QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_AUDIO_ENCODE, &in, &out, nullptr, 5000));
    in.dwSize = 12;
    in.nChannel = 99;
    EXPECT_FALSE(QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_AUDIO_ENCODE, &in, &out, nullptr, 5000));
    in.nChannel = 0;
    // An output record declared too small is refused with an illegal-parameter error.
    out.dwSize = 4000;
    EXPECT_FALSE(QXNet_QueryDevStateEx(h, QXDEV_STATE_EX_AUDIO_ENCODE, &in, &out, nullptr, 5000));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
    // dwSize is set back before the comparison, since the test changed it; memcmp then shows the
    // failed calls wrote nothing.
    out.dwSize = 4872;
    EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);
    QXNet_Logout(h);
  }
}

// JSON requests of the "Encode" table: the answer is written whole or not at all; a
// table of the wrong shape is answered "result": false and changes nothing; a table
// written as the template screens write it is what the items answer next.
TEST_F(EncodeTest, JsonRequestsReadAndWriteTheEncodeTable) {
  // Every kind's answer for channel 0 is checked against the 4096-byte limit.
  for (int i = 0; i < int(kKinds.size()); ++i) {
    LONG h = Login(fleet, i);
    ASSERT_GT(h, 0);
    std::vector<char> buf(10240, 0);
    Json::StreamWriterBuilder b;
    std::string req = Json::writeString(b, EncodeRequest("configManager.getConfig", 0));
    ASSERT_TRUE(QXNet_TransmitJson(h, req.c_str(), DWORD(req.size()), buf.data(), 10240, nullptr, 3000));
    EXPECT_LT(strlen(buf.data()), 4096u) << kKinds[size_t(i)];  // well under the template screens' buffer
    QXNet_Logout(h);
  }
  LONG h = Login(fleet, kCam4m);
  ASSERT_GT(h, 0);
  const Json::Value factory = Table(kCam4m);

  // One byte too small: fails, buffer untouched; exactly large enough: written.
  Json::StreamWriterBuilder b;
  std::string req = Json::writeString(b, EncodeRequest("configManager.getConfig", 0));
  std::vector<char> buf(10240, 0);
  ASSERT_TRUE(QXNet_TransmitJson(h, req.c_str(), DWORD(req.size()), buf.data(), 10240, nullptr, 3000));
  // need counts the terminating zero, so need - 1 bytes is one byte too few.
  size_t need = strlen(buf.data()) + 1;
  // Filled with 'Z' so that any write by the failed call would show.
  std::vector<char> small(need - 1, 'Z');
  EXPECT_FALSE(QXNet_TransmitJson(h, req.c_str(), DWORD(req.size()), small.data(), DWORD(small.size()), nullptr, 3000));
  EXPECT_EQ(std::string(small.begin(), small.end()), std::string(need - 1, 'Z'));
  std::vector<char> exact(need, 'Z');
  ASSERT_TRUE(QXNet_TransmitJson(h, req.c_str(), DWORD(req.size()), exact.data(), DWORD(need), nullptr, 3000));
  EXPECT_EQ(std::string(exact.data()), std::string(buf.data()));

  // Requests the device cannot take.
  const char* notJson = "{\"method\": ";
  EXPECT_FALSE(QXNet_TransmitJson(h, notJson, DWORD(strlen(notJson)), buf.data(), 10240, nullptr, 3000));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_DESERIALIZE);
  Json::Value unknown = EncodeRequest("configManager.getConfig", 0);
  unknown["method"] = "magicBox.shutdown";
  // An unknown method fails the call itself, so Transmit gives null and the error is "not
  // supported".
  EXPECT_TRUE(Transmit(h, unknown).isNull());
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_SUPPORTED);
  Json::Value otherName = EncodeRequest("configManager.getConfig", 0);
  otherName["params"]["name"] = "Bogus";
  // An unknown table name or channel still gets an answer, but with "result": false.
  EXPECT_FALSE(Transmit(h, otherName)["result"].asBool());
  EXPECT_FALSE(Transmit(h, EncodeRequest("configManager.getConfig", 3))["result"].asBool());  // no channel 3

  // Tables of the wrong shape.
  struct Bad {
    const char* name;
    std::function<void(Json::Value&)> spoil;
  };
  const Bad bads[] = {
      {"MainFormat not a list", [](Json::Value& t) { t["MainFormat"] = t["MainFormat"][0]; }},
      {"two entries", [](Json::Value& t) { t["ExtraFormat"].resize(2); }},
      {"entry a number", [](Json::Value& t) { t["MainFormat"][1] = 5; }},
      {"FPS a text", [](Json::Value& t) { t["MainFormat"][0]["Video"]["FPS"] = "25"; }},
      {"bit-rate control ABR", [](Json::Value& t) { t["MainFormat"][0]["Video"]["BitRateControl"] = "ABR"; }},
      {"no Audio", [](Json::Value& t) { t["ExtraFormat"][0].removeMember("Audio"); }},
      {"a compression name of 40 bytes",
       [](Json::Value& t) { t["MainFormat"][0]["Video"]["Compression"] = std::string(40, 'H'); }},
      {"negative width", [](Json::Value& t) { t["MainFormat"][0]["Video"]["Width"] = -1; }},
  };
  // Each bad table is answered false and leaves the stored table as it was.
  for (const Bad& bad : bads) {
    Json::Value t = factory;
    bad.spoil(t);
    Json::Value a = Transmit(h, EncodeRequest("configManager.setConfig", 0, t));
    EXPECT_FALSE(a["result"].asBool()) << bad.name;
    EXPECT_EQ(Table(kCam4m), factory) << bad.name;
  }

  // The merge of a template: H.265 at 1080P, 15 fps, 3072 kbit/s, CBR, quality 5.
  Json::Value answer = Parse(buf.data());
  Json::Value& video = answer["params"]["table"]["MainFormat"][0]["Video"];
  video["Compression"] = "H.265";
  video["Width"] = 1920;
  video["Height"] = 1080;
  video["FPS"] = 15;
  video["BitRate"] = 3072;
  video["BitRateControl"] = "CBR";
  video["Quality"] = 5;
  // The table's ExtraFormat AudioEnable is what the tab reads as subAudio, checked below.
  answer["params"]["table"]["ExtraFormat"][0]["AudioEnable"] = true;
  // A member the table does not define is accepted in the request but is not stored.
  answer["params"]["table"]["MainFormat"][0]["Pack"] = "unknown member, not kept";
  Json::Value set = Transmit(h, EncodeRequest("configManager.setConfig", 0, answer["params"]["table"]));
  EXPECT_TRUE(set["result"].asBool());
  EXPECT_FALSE(Table(kCam4m)["MainFormat"][0].isMember("Pack"));
  LONG h2 = Login(fleet, kCam4m);
  ASSERT_GT(h2, 0);
  {
    CSFParmdev pd(h2);
    // Loads with standard 0; the tab's bit-rate control 0 matches the written "CBR".
    EncodeTab tab(pd, h2, 0, 0);
    tab.Load();
    EXPECT_EQ(tab.main.compName, "H.265");
    EXPECT_EQ(tab.main.resName, "1080P");
    EXPECT_EQ(tab.main.fps, 15);
    EXPECT_EQ(tab.main.bitRate, 3072);
    EXPECT_EQ(tab.main.brc, 0);
    EXPECT_EQ(tab.main.quality, 5);
    EXPECT_TRUE(tab.subAudio);
  }
  QXNet_Logout(h2);
  QXNet_Logout(h);

  // On the shared-stream kind a written Motion entry follows the Regular one.
  LONG x = Login(fleet, kXvr);
  ASSERT_GT(x, 0);
  Json::Value t = GetEncode(x);
  t["MainFormat"][1]["Video"]["Compression"] = "H.265";
  t["MainFormat"][1]["Video"]["Width"] = 352;
  t["MainFormat"][1]["Video"]["FPS"] = 6;
  EXPECT_TRUE(Transmit(x, EncodeRequest("configManager.setConfig", 0, t))["result"].asBool());
  Json::Value stored = GetEncode(x);
  EXPECT_EQ(stored["MainFormat"][1]["Video"]["Compression"], stored["MainFormat"][0]["Video"]["Compression"]);
  EXPECT_EQ(stored["MainFormat"][1]["Video"]["Width"], stored["MainFormat"][0]["Video"]["Width"]);
  EXPECT_EQ(stored["MainFormat"][1]["Video"]["FPS"].asInt(), 6);
  QXNet_Logout(x);
}

// The control interface keeps only tables of the right shape, and a stored bit rate
// outside its range reaches the items as it is.
TEST_F(EncodeTest, ControlInterfaceSetsTheEncodeTable) {
  // The control interface keeps a bit rate of 50000, outside the 4M range, as a well-formed table.
  Json::Value t = Table(kCam4m);
  t["MainFormat"][0]["Video"]["BitRate"] = 50000;
  ASSERT_TRUE(SetTable(kCam4m, t));
  Json::Value bad = t;
  // A quality given as text is the wrong shape and is refused, as is an unknown encodeKind;
  // neither changes the stored table.
  bad["MainFormat"][0]["Video"]["Quality"] = "best";
  EXPECT_FALSE(SetTable(kCam4m, bad));
  Json::Value unknownKind;
  unknownKind["encodeKind"] = "toaster";
  EXPECT_FALSE(fleet.emu.Set(kCam4m, unknownKind));
  EXPECT_EQ(Table(kCam4m), t);
  LONG h = Login(fleet, kCam4m);
  ASSERT_GT(h, 0);
  {
    CSFParmdev pd(h);
    Json::Value v;
    ASSERT_TRUE(pd.QueryConfig(0, 0, "", 0, 0, 0, "", 0, "BitRate", v));
    EXPECT_EQ(v["BitRate"]["nBitRate"].asInt(), 50000);
    // The stored bit rate comes back unchanged while the range maximum stays 8192, so an
    // out-of-range value is not clamped on read.
    EXPECT_EQ(v["BitRate"]["nMaxBitRate"].asInt(), 8192);
  }
  QXNet_Logout(h);
}

}  // namespace

/*
 * Emulates a device's per-channel "Encode" configuration: each channel holds a JSON table whose
 * "MainFormat" entries 0..2 are the Regular, Motion and Alarm streams and whose "ExtraFormat"[0]
 * is the sub stream. A capability profile, chosen by the device's encodeKind, lists the
 * compressions, resolutions and audio formats the device offers. EncodeQuery answers items from a
 * session's view: the stored entry, overlaid with what that session has staged, then normalised to
 * the profile. EncodeStage records values in the session's encodeStage map, and EncodeCommit
 * checks them and writes them into the tables all together or not at all. TransmitJson and
 * ApplyEncodeJson replace whole tables after checking only their shape.
 */
#include "encode.h"

#include <algorithm>
#include <climits>

#include "qxnetsdk.h"
#include "typed_records.h"
#include "wire.h"

namespace devemu {

namespace {

using qxwire::Fields;

// ---- Capability profiles ---------------------------------------------------------------
struct Resolution {
  int key;
  const char* name;
  int width, height;
  int fpsCap;            // 0: the video standard's
  int minKbps, maxKbps;  // bit-rate range at the full frame rate
};
// Searched by key, not by index. FromEntry maps a stored width and height back to a key by exact
// match, so a size that is not listed here reads as -1.
const Resolution kResolutions[] = {
    {0, "D1", 704, 576, 0, 256, 2048},       {1, "CIF", 352, 288, 0, 64, 1024},
    {2, "QVGA", 320, 240, 0, 32, 512},       {3, "720P", 1280, 720, 0, 512, 4096},
    {4, "1080P", 1920, 1080, 0, 1024, 6144}, {5, "1_3M", 1280, 960, 0, 512, 4096},
    {6, "4M", 2688, 1520, 20, 1024, 8192},   {7, "VGA", 640, 480, 0, 128, 1536},
};

// A compression as the items name it and as the "Encode" table stores it.
struct Compression {
  int key;
  const char* name;
  const char* compression;
  const char* profile;  // null: the table's profile is left as it is
};
// Keys 1 to 3 all store "H.264" and differ only in "Profile", so FromEntry tells them apart by
// that text.
const Compression kCompressions[] = {
    {1, "H.264B", "H.264", "Baseline"}, {2, "H.264", "H.264", "Main"}, {3, "H.264H", "H.264", "High"},
    {4, "H.265", "H.265", nullptr},     {5, "MJPG", "MJPG", nullptr},
};
constexpr int kCbrOnly = 5;  // MJPG: constant bit rate only

// The code is the key in the audio lists; the first frequency is the default that Normalise falls
// back to.
struct AudioFormat {
  int code;
  const char* name;
  std::vector<int> frequencies;
};

// Compressions of a stream, each with the resolution keys it offers (first = default).
using StreamCaps = std::vector<std::pair<int, std::vector<int>>>;

struct Profile {
  const char* name;
  StreamCaps main;                 // Regular, Motion and Alarm alike
  StreamCaps sub;                  // empty: no sub stream
  std::vector<AudioFormat> audio;  // empty: no audio
};

// Built once on first use. The first profile, "cam4m", is also the fallback for an unknown
// encodeKind in ProfileOf.
const std::vector<Profile>& Profiles() {
  static const std::vector<Profile> profiles = {
      {"cam4m",
       {{2, {6, 4, 3}}, {3, {6, 4, 3}}, {1, {4, 3}}, {4, {6, 4, 3}}, {5, {3, 0}}},
       {{2, {0, 7, 1, 2}}, {1, {0, 1}}, {5, {0, 1}}},
       {{2, "G.711A", {8000, 16000}},
        {4, "G.711Mu", {8000, 16000}},
        {8, "AAC", {8000, 16000, 48000}},
        {5, "G.726", {8000}}}},
      {"dome",
       {{2, {4, 5, 3, 0}}, {3, {4, 5, 3}}, {4, {4, 3}}},
       {{2, {0, 1}}, {5, {0, 1}}},
       {{2, "G.711A", {8000}}, {8, "AAC", {16000, 48000}}}},
      {"xvr",
       {{2, {4, 3, 0, 1}}, {4, {4, 3, 0, 1}}},
       {{2, {1, 2}}, {4, {1, 2}}},
       {{2, "G.711A", {8000}}, {21, "ADPCM", {8000, 16000}}, {12, "MPEG2-Layer2", {16000}}}},
      {"noaudio", {{2, {4, 3, 0}}, {4, {6, 4, 3}}}, {{2, {0, 1}}}, {}},
      {"nosub", {{2, {4, 3}}, {5, {3, 0}}}, {}, {{2, "G.711A", {8000}}}},
  };
  return profiles;
}

const Profile& ProfileOf(const Device& d) {
  for (const Profile& p : Profiles())
    if (d.encodeKind == p.name) return p;
  return Profiles()[0];
}

const Resolution* FindResolution(int key) {
  for (const Resolution& r : kResolutions)
    if (r.key == key) return &r;
  return nullptr;
}

const Compression* FindCompression(int key) {
  for (const Compression& c : kCompressions)
    if (c.key == key) return &c;
  return nullptr;
}

const AudioFormat* FindAudio(const Profile& p, int code) {
  for (const AudioFormat& a : p.audio)
    if (a.code == code) return &a;
  return nullptr;
}

// Null when the stream does not offer that compression; callers use it both as a test and as the
// lookup.
const std::vector<int>* ResolutionsOf(const StreamCaps& caps, int comp) {
  for (auto& c : caps)
    if (c.first == comp) return &c.second;
  return nullptr;
}

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Standard 0 gives 25 fps, any other gives 30; a resolution's fpsCap can only lower that. Example:
// key 6 (fpsCap 20) under standard 1 gives min(30, 20) = 20. An unknown key gets the plain
// standard rate.
int FpsMax(int res, int standard) {
  int cap = standard == 0 ? 25 : 30;
  const Resolution* r = FindResolution(res);
  return r && r->fpsCap && r->fpsCap < cap ? r->fpsCap : cap;
}

// Bit-rate range of a resolution at a frame rate: scaled from the full-rate range.
void BitRange(int res, int fps, int standard, int& lo, int& hi) {
  const Resolution* r = FindResolution(res);
  if (!r) r = &kResolutions[0];
  int cap = FpsMax(res, standard);
  fps = std::max(1, std::min(fps, cap));
  lo = std::max(32, r->minKbps * fps / cap);
  hi = std::max(lo, r->maxKbps * fps / cap);
}

// Picks the largest step that is at least lo and no more than the midpoint of lo..hi, else lo.
// Example: 1080P at 25 fps gives 1024..6144 with midpoint 3584, so 2048 wins, since 4096 is over
// the midpoint.
int DefaultBitRate(int lo, int hi) {
  static const int kSteps[] = {32,   48,   64,   80,    96,    128,   160,   192,   224,   256,  320,
                               384,  448,  512,  640,   768,   896,   1024,  1280,  1536,  1792, 2048,
                               4096, 6144, 8192, 10240, 12288, 14336, 16384, 18432, 20480, 22528};
  int best = lo;
  for (int s : kSteps)
    if (s >= lo && s <= (lo + hi) / 2) best = s;
  return best;
}

// Main stream types a device offers, in the order of the code-stream type list:
// Regular, then Motion (mask value 4), then Alarm (mask value 2).
std::vector<int> MainStreams(const Device& d) {
  std::vector<int> v{0};
  if (d.streamMask & 4) v.push_back(1);
  if (d.streamMask & 2) v.push_back(2);
  return v;
}

bool Shared(const Device& d) { return d.devClass == 20; }

constexpr int kSub = 3;
// Main streams use 0..2 and the sub stream uses 3, so each channel gets four keys. Example:
// channel 2's sub stream is 11. Because the map is ordered, a channel's main streams sort before
// its sub stream, and EncodeCommit relies on that order.
int StageKey(int ch, int stream) { return ch * 4 + stream; }

// ---- Settings of one stream -------------------------------------------------------------
struct Settings {
  // comp and res are keys, with -1 for unknown. brc is 0 for CBR and 1 for VBR. quality 4 is only
  // a starting value, since FromEntry and Normalise replace it.
  int comp = -1, res = -1, fps = 0, bitRate = 0, brc = 0, quality = 4;
  bool video = true, audio = false;
  int audioKey = -1, freq = 0;
};

const Json::Value& EntryOf(const Json::Value& table, int stream) {
  return stream == kSub ? table["ExtraFormat"][0] : table["MainFormat"][stream];
}
// The writable overload lets EncodeCommit update its copy of a table in place.
Json::Value& EntryOf(Json::Value& table, int stream) {
  return stream == kSub ? table["ExtraFormat"][0] : table["MainFormat"][stream];
}

// A stored entry (always of the checked shape) as settings; a compression, resolution or
// audio format the profile does not know reads as -1.
Settings FromEntry(const Profile& p, const Json::Value& entry) {
  Fields e(entry);
  Fields v = e.Object("Video"), a = e.Object("Audio");
  Settings s;
  std::string comp = v.Text("Compression"), profile = v.Text("Profile");
  if (comp == "H.264") {
    s.comp = profile == "High" ? 3 : profile == "Baseline" ? 1 : 2;
  } else {
    for (const Compression& c : kCompressions)
      if (c.key > 3 && comp == c.compression) s.comp = c.key;
  }
  int w = int(v.Int("Width", 0, INT_MAX)), h = int(v.Int("Height", 0, INT_MAX));
  for (const Resolution& r : kResolutions)
    if (r.width == w && r.height == h) s.res = r.key;
  s.fps = int(v.Int("FPS", 0, INT_MAX));
  s.bitRate = int(v.Int("BitRate", 0, INT_MAX));
  s.brc = v.Text("BitRateControl") == "CBR" ? 0 : 1;
  s.quality = int(v.Int("Quality", 0, INT_MAX));
  s.video = e.Bool("VideoEnable");
  s.audio = e.Bool("AudioEnable");
  std::string audio = a.Text("Compression");
  for (const AudioFormat& f : p.audio)
    if (audio == f.name) s.audioKey = f.code;
  s.freq = int(a.Int("Frequency", 0, INT_MAX));
  return s;
}

// Names match those ReadStaged produces; an unknown name is ignored, and brc is squeezed to 0 or
// 1.
void Overlay(Settings& s, const std::map<std::string, int>& st) {
  for (auto& kv : st) {
    const std::string& k = kv.first;
    int v = kv.second;
    if (k == "compression")
      s.comp = v;
    else if (k == "resolution")
      s.res = v;
    else if (k == "fps")
      s.fps = v;
    else if (k == "bitRate")
      s.bitRate = v;
    else if (k == "brc")
      s.brc = v ? 1 : 0;
    else if (k == "quality" && v != -1)
      s.quality = v;  // -1: not given (constant bit rate)
    else if (k == "videoEnable")
      s.video = v != 0;
    else if (k == "audioEnable")
      s.audio = v != 0;
    else if (k == "audioKey")
      s.audioKey = v;
    else if (k == "frequency")
      s.freq = v;
  }
}

// What the device would use: the nearest settings its profile allows. mainFps > 0 caps
// the frame rate (the sub stream follows the main one).
void Normalise(const Profile& p, const StreamCaps& caps, Settings& s, int standard, int mainFps) {
  if (!caps.empty()) {
    if (!ResolutionsOf(caps, s.comp)) s.comp = caps[0].first;
    // After the step above, s.comp is always one of the offered compressions, so this lookup finds
    // it.
    const std::vector<int>& res = *ResolutionsOf(caps, s.comp);
    if (!Contains(res, s.res)) s.res = res[0];
  }
  int max = FpsMax(s.res, standard);
  if (mainFps > 0) max = std::min(max, mainFps);
  // A frame rate of 0 or less becomes 1.
  s.fps = std::max(1, std::min(s.fps, max));
  s.quality = std::max(1, std::min(s.quality, 6));
  if (s.comp == kCbrOnly) s.brc = 0;
  if (!p.audio.empty()) {
    const AudioFormat* f = FindAudio(p, s.audioKey);
    // An unknown audio key falls back to the profile's first format; the frequency must then be
    // one that this format lists.
    if (!f) f = &p.audio[0], s.audioKey = f->code;
    if (!Contains(f->frequencies, s.freq)) s.freq = f->frequencies[0];
  }
}

// Writes settings into a stored entry; what the profile does not know stays as stored.
void WriteEntry(Json::Value& e, const Profile& p, const Settings& s) {
  Json::Value& v = e["Video"];
  if (const Compression* c = FindCompression(s.comp)) {
    v["Compression"] = c->compression;
    if (c->profile) v["Profile"] = c->profile;
  }
  if (const Resolution* r = FindResolution(s.res)) {
    v["Width"] = r->width;
    v["Height"] = r->height;
  }
  v["FPS"] = s.fps;
  v["BitRate"] = s.bitRate;
  v["BitRateControl"] = s.brc == 0 ? "CBR" : "VBR";
  v["Quality"] = s.quality;
  e["VideoEnable"] = s.video;
  e["AudioEnable"] = s.audio;
  if (const AudioFormat* f = FindAudio(p, s.audioKey)) e["Audio"]["Compression"] = f->name;
  e["Audio"]["Frequency"] = s.freq;
}

// Video starts as H.264 Main so that the members WriteEntry may skip still exist. GOP is set after
// Normalise, so under standard 0 the 30 fps becomes 25 and GOP becomes 50. With empty caps the
// keys 2 (H.264 Main) and 1 (CIF) are used.
Json::Value FactoryEntry(const Profile& p, const StreamCaps& caps, int standard, int mainFps, bool video, bool audio) {
  Settings s;
  s.comp = caps.empty() ? 2 : caps[0].first;
  // The first listed resolution is the default of a compression.
  s.res = caps.empty() ? 1 : caps[0].second[0];
  s.fps = 30;
  Normalise(p, caps, s, standard, mainFps);
  int lo, hi;
  BitRange(s.res, s.fps, standard, lo, hi);
  s.bitRate = DefaultBitRate(lo, hi);
  s.brc = s.comp == kCbrOnly ? 0 : 1;
  s.video = video;
  s.audio = audio && !p.audio.empty();
  Json::Value e;
  e["Video"]["Compression"] = "H.264";
  e["Video"]["Profile"] = "Main";
  e["Video"]["GOP"] = s.fps * 2;
  // The empty audio compression stays only when the profile has no audio, because WriteEntry then
  // finds no format to write.
  e["Audio"]["Compression"] = "";
  WriteEntry(e, p, s);
  return e;
}

// Builds three identical main entries, then three sub entries whose frame rate is capped by the
// Regular entry's. The sub stream is enabled only if the profile has one, and its audio is always
// off.
Json::Value FactoryTable(const Device& d, int ch) {
  const Profile& p = ProfileOf(d);
  int standard = d.videoStandards.empty() ? 0 : d.videoStandards[size_t(ch)];
  Json::Value t;
  for (int i = 0; i < 3; ++i) t["MainFormat"].append(FactoryEntry(p, p.main, standard, 0, true, true));
  int mainFps = t["MainFormat"][0]["Video"]["FPS"].asInt();
  for (int i = 0; i < 3; ++i) t["ExtraFormat"].append(FactoryEntry(p, p.sub, standard, mainFps, !p.sub.empty(), false));
  return t;
}

// On the shared-stream kind, Motion and Alarm keep the Regular entry's compression and
// resolution.
void FollowRegular(const Device& d, Json::Value& table) {
  if (!Shared(d)) return;
  const Json::Value regular = table["MainFormat"][0]["Video"];
  for (int i = 1; i < 3; ++i)
    for (const char* k : {"Compression", "Profile", "Width", "Height"}) table["MainFormat"][i]["Video"][k] = regular[k];
}

// ---- The "Encode" table's shape ----------------------------------------------------------
constexpr size_t kMaxName = 31;

// The text is stored even when it is too long; the problem is left on f. The result is f's overall
// state, not just this key's.
bool ReadName(const Fields& f, const char* key, Json::Value& out) {
  std::string s = f.Text(key);
  if (s.size() > kMaxName) f.MarkBad(std::string(key) + ": longer than 31 bytes");
  out[key] = s;
  return f.Ok();
}

// A checked copy of one stream entry, only the members the device keeps.
Json::Value ReadEntry(const Fields& e) {
  Json::Value out;
  e.Need({"Video", "VideoEnable", "AudioEnable", "Audio"});
  Fields v = e.Object("Video"), a = e.Object("Audio");
  v.Need({"Compression", "Width", "Height", "FPS", "BitRate", "BitRateControl", "Quality"});
  a.Need({"Compression", "Frequency"});
  Json::Value& ov = out["Video"];
  ReadName(v, "Compression", ov);
  ReadName(v, "Profile", ov);
  ov["Width"] = int(v.Int("Width", 0, 65535));
  ov["Height"] = int(v.Int("Height", 0, 65535));
  ov["FPS"] = int(v.Int("FPS", 0, 1000));
  ov["BitRate"] = int(v.Int("BitRate", 0, 1000000));
  std::string brc = v.Text("BitRateControl");
  if (brc != "CBR" && brc != "VBR") v.MarkBad("BitRateControl: not CBR or VBR");
  ov["BitRateControl"] = brc;
  ov["Quality"] = int(v.Int("Quality", 0, 100));
  ov["GOP"] = int(v.Int("GOP", 0, 100000, 50));
  out["VideoEnable"] = e.Bool("VideoEnable");
  out["AudioEnable"] = e.Bool("AudioEnable");
  ReadName(a, "Compression", out["Audio"]);
  out["Audio"]["Frequency"] = int(a.Int("Frequency", 0, 1000000));
  return out;
}

// A table of the stored shape: "MainFormat" and "ExtraFormat" of three entries each.
// False (out untouched) with the first problem in why.
bool ReadTable(const Json::Value& table, Json::Value& out, std::string& why) {
  Fields t(table);
  if (!t.IsObject()) {
    why = "table: not an object";
    return false;
  }
  Json::Value r;
  for (const char* key : {"MainFormat", "ExtraFormat"}) {
    const Json::Value& list = t.Raw(key);
    if (!list.isArray() || list.size() != 3) {
      why = std::string(key) + ": not a list of three entries";
      return false;
    }
    for (const Fields& e : t.Objects(key, 3)) r[key].append(ReadEntry(e));
  }
  if (!t.Ok()) {
    why = t.Problem();
    return false;
  }
  out = r;
  return true;
}

// The reason is logged only when one is given; the caller sees just the error code.
OpResult Refuse(uint32_t code, const std::string& why = std::string()) {
  OpResult r;
  r.ok = false;
  r.error = code;
  if (!why.empty()) r.logged["refused"] = why;
  return r;
}

// The key is required and read within 0..65535, so a negative channel cannot pass; false also
// covers a channel at or past the device's count.
bool ChannelArg(const Device& d, const Fields& req, const char* key, int& ch) {
  ch = int(req.Need({key}).Int(key, 0, 65535));
  return req.Ok() && ch < d.channels;
}

// ---- Effective settings of a session's view --------------------------------------------
Settings Effective(const Device& d, const SessionCtx& s, int ch, int stream) {
  const Profile& p = ProfileOf(d);
  const Json::Value& table = d.encodes[size_t(ch)];
  int standard = d.videoStandards[size_t(ch)];
  Settings e = FromEntry(p, EntryOf(table, stream));
  auto st = s.encodeStage.find(StageKey(ch, stream));
  if (st != s.encodeStage.end()) Overlay(e, st->second);
  if (stream == kSub) {
    Normalise(p, p.sub, e, standard, Effective(d, s, ch, 0).fps);
  } else if (stream != 0 && Shared(d)) {
    Settings regular = Effective(d, s, ch, 0);
    e.comp = regular.comp;
    e.res = regular.res;
    Normalise(p, p.main, e, standard, 0);
  } else {
    Normalise(p, p.main, e, standard, 0);
  }
  return e;
}

Json::Value Entry(int key, const std::string& value) {
  Json::Value e;
  e["key"] = key;
  e["value"] = value;
  return e;
}

// Entries are stored under the keys "0", "1", and so on. If selKey is not in the list, "Select"
// keeps the key with an empty name.
Json::Value List(const std::vector<std::pair<int, std::string>>& entries, int selKey, bool enable) {
  Json::Value l;
  l["Size"] = int(entries.size());
  std::string selName;
  for (size_t i = 0; i < entries.size(); ++i) {
    l[std::to_string(i)] = Entry(entries[i].first, entries[i].second);
    if (entries[i].first == selKey) selName = entries[i].second;
  }
  l["Select"] = Entry(selKey, selName);
  l["Enable"] = enable;
  return l;
}

// Answer of one configuration item from the effective settings; false for an unknown item.
bool ItemAnswer(const Device& d, const SessionCtx& s, int ch, int stream, const std::string& item, Json::Value& out) {
  const Profile& p = ProfileOf(d);
  bool sub = item.compare(0, 4, "Sub1") == 0;
  std::string base = sub ? item.substr(4) : item;
  const StreamCaps& caps = sub ? p.sub : p.main;
  bool has = !caps.empty();
  int st = sub ? kSub : stream;
  Settings e = Effective(d, s, ch, st);
  int standard = d.videoStandards[size_t(ch)];
  bool shared = !sub && stream != 0 && Shared(d);
  bool audio = !p.audio.empty();
  Json::Value& v = out[item];
  if (base == "EncodeMode") {
    std::vector<std::pair<int, std::string>> l;
    // Each compression key in the profiles (1 to 5) exists in kCompressions, and each resolution
    // key (0 to 7) exists in kResolutions, so these name lookups find an entry.
    for (auto& c : caps) l.emplace_back(c.first, FindCompression(c.first)->name);
    // On the shared kind, Motion and Alarm report their compression and resolution lists as not
    // enabled, since those follow Regular.
    v = List(l, has ? e.comp : 0, has && !shared);
  } else if (base == "Resolution") {
    std::vector<std::pair<int, std::string>> l;
    if (has)
      for (int r : *ResolutionsOf(caps, e.comp)) l.emplace_back(r, FindResolution(r)->name);
    v = List(l, has ? e.res : 0, has && !shared);
  } else if (base == "Frame") {
    int max = FpsMax(e.res, standard);
    // The sub stream's maximum is also capped by the Regular stream's effective frame rate, as in
    // Effective.
    if (sub) max = std::min(max, Effective(d, s, ch, 0).fps);
    v["abFrameRate"] = has;
    v["nFrameRate"] = has ? e.fps : 0;
    v["Max"] = has ? max : 0;
  } else if (base == "BitRate") {
    int lo = 0, hi = 0;
    if (has) BitRange(e.res, e.fps, standard, lo, hi);
    v["abBitRate"] = has;
    v["nBitRate"] = has ? e.bitRate : 0;
    v["nMinBitRate"] = lo;
    v["nMaxBitRate"] = hi;
  } else if (base == "BitRateControl") {
    v["emBitRateControl"] = e.brc;
    // MJPG cannot switch away from CBR, so its control list is shown disabled.
    v["abBitRateControl"] = has && e.comp != kCbrOnly;
  } else if (base == "ImageQuality") {
    v["abImageQuality"] = has;
    v["emImageQuality"] = has ? e.quality : 0;
  } else if (item == "Sub1Ability") {
    v["ability"] = has;
  } else if (item == "AudioEnable") {
    out.removeMember(item);
    out["MainStream"]["AudioEnable"] = audio && e.audio;
  } else if (item == "Sub1VideoEnable") {
    out.removeMember(item);
    out["Sub1Stream"]["bVideoEnable"] = has && e.video;
  } else if (item == "Sub1AudioEnable") {
    out.removeMember(item);
    out["Sub1Stream"]["Sub1AudioEnable"] = has && audio && e.audio;
  } else if (base == "AudioEncode") {
    std::vector<std::pair<int, std::string>> l;
    for (const AudioFormat& f : p.audio) l.emplace_back(f.code, f.name);
    v = List(l, audio ? e.audioKey : 0, audio);
    // The frequency is answered beside the format, under the stream's own frequency item.
    out[sub ? "Sub1AudioFrequency" : "AudioFrequency"]["Select"]["value"] = audio ? e.freq : 0;
  } else {
    return false;
  }
  return true;
}

// ---- Staging ------------------------------------------------------------------------------
// Settings one item stages: (stream is sub, setting, value) read from the page JSON; a
// member left out reads as 0.
struct Staged {
  bool sub;
  const char* setting;
  int value;
};

// Reads the full int32 range; the real limits are judged later by CheckCommit at commit time.
int32_t IntOf(const Fields& f, const char* key) { return int32_t(f.Int(key, INT32_MIN, INT32_MAX)); }
int FlagOf(const Fields& f, const char* key) { return f.Bool(key) ? 1 : 0; }

bool IsAudioItem(const std::string& item) {
  return item == "AudioEnable" || item == "Sub1AudioEnable" || item == "AudioEncode" || item == "Sub1AudioEncode" ||
         item == "AudioSF";
}

// False for a name that is not an item.
bool ReadStaged(const std::string& item, const Fields& v, std::vector<Staged>& out) {
  bool sub = item.compare(0, 4, "Sub1") == 0;
  std::string base = sub ? item.substr(4) : item;
  Fields m = v.Object(item.c_str());
  if (base == "EncodeMode")
    out.push_back({sub, "compression", IntOf(m.Object("Select"), "key")});
  else if (base == "Resolution") {
    Fields sel = m.Object("Select");
    sel.Text("value");
    out.push_back({sub, "resolution", IntOf(sel, "key")});
  } else if (base == "Frame")
    out.push_back({sub, "fps", IntOf(m, "nFrameRate")});
  else if (base == "BitRate")
    out.push_back({sub, "bitRate", IntOf(m, "nBitRate")});
  else if (base == "BitRateControl")
    out.push_back({sub, "brc", IntOf(m, "emBitRateControl")});
  else if (base == "ImageQuality")
    out.push_back({sub, "quality", IntOf(m, "emImageQuality")});
  else if (base == "AudioEncode") {
    Fields sel = m.Object("Select");
    sel.Text("value");
    out.push_back({sub, "audioKey", IntOf(sel, "key")});
  } else if (item == "AudioEnable")
    out.push_back({false, "audioEnable", FlagOf(v.Object("MainStream"), "AudioEnable")});
  else if (item == "Sub1VideoEnable")
    out.push_back({true, "videoEnable", FlagOf(v.Object("Sub1Stream"), "bVideoEnable")});
  else if (item == "Sub1AudioEnable")
    out.push_back({true, "audioEnable", FlagOf(v.Object("Sub1Stream"), "Sub1AudioEnable")});
  else if (item == "AudioSF") {
    out.push_back({false, "frequency", IntOf(v.Object("AudioFrequency").Object("Select"), "value")});
    out.push_back({true, "frequency", IntOf(v.Object("Sub1AudioFrequency").Object("Select"), "value")});
  } else {
    return false;
  }
  return true;
}

// Checks the settings a commit leaves on one stream against the profile; only what was
// staged (and what depends on it) is judged, so values no one wrote stay as they were.
bool CheckCommit(const Profile& p, const StreamCaps& caps, const Settings& s, const std::map<std::string, int>& st,
                 int standard, int mainFps, std::string& why) {
  auto staged = [&st](const char* k) { return st.count(k) != 0; };
  if (staged("compression") && !ResolutionsOf(caps, s.comp))
    return why = "compression key " + std::to_string(s.comp), false;
  if (staged("compression") || staged("resolution")) {
    const std::vector<int>* res = ResolutionsOf(caps, s.comp);
    if (!res || !Contains(*res, s.res))
      return why = "resolution key " + std::to_string(s.res) + " of the compression", false;
  }
  if (staged("fps")) {
    int max = FpsMax(s.res, standard);
    if (mainFps > 0) max = std::min(max, mainFps);
    if (s.fps < 1 || s.fps > max)
      return why = "frame rate " + std::to_string(s.fps) + " outside 1.." + std::to_string(max), false;
  }
  if (staged("bitRate")) {
    int lo, hi;
    BitRange(s.res, s.fps, standard, lo, hi);
    if (s.bitRate < lo || s.bitRate > hi)
      return why =
                 "bit rate " + std::to_string(s.bitRate) + " outside " + std::to_string(lo) + ".." + std::to_string(hi),
             false;
  }
  if (staged("brc") && s.brc != 0 && s.comp == kCbrOnly)
    return why = "variable bit rate on a constant-only compression", false;
  // Quality -1 means not given, as in Overlay, so it is not judged.
  if (staged("quality") && st.at("quality") != -1 && (s.quality < 1 || s.quality > 6))
    return why = "image quality " + std::to_string(s.quality), false;
  if (staged("audioKey") || staged("frequency")) {
    const AudioFormat* f = FindAudio(p, s.audioKey);
    if (!f) return why = "audio format " + std::to_string(s.audioKey), false;
    if (!Contains(f->frequencies, s.freq)) return why = "frequency " + std::to_string(s.freq) + " of " + f->name, false;
  }
  return true;
}

}  // namespace

// The "nosub" variant wins over any kind; a kind that is not listed gets "cam4m".
std::string EncodeKindFor(const std::string& kind, const std::string& variant) {
  if (variant == "nosub") return "nosub";
  if (kind == "SD") return "dome";
  if (kind == "DVR") return "xvr";
  if (kind == "NVR") return "noaudio";
  return "cam4m";
}

bool IsEncodeKind(const std::string& name) {
  for (const Profile& p : Profiles())
    if (name == p.name) return true;
  return false;
}

// Adds factory tables only for new channels, then drops tables past the channel count; existing
// tables are kept.
void FitEncodes(Device& d) {
  for (int ch = int(d.encodes.size()); ch < d.channels; ++ch) d.encodes.push_back(FactoryTable(d, ch));
  d.encodes.resize(size_t(d.channels));
}

// encodeKind is set before FitEncodes, so only newly added channels get factory tables of the new
// kind. Table entries past the channel count are ignored, and null entries keep the stored table.
// The first bad table marks the problem and stops, but tables before it have already been
// replaced.
void ApplyEncodeJson(Device& d, const Fields& v) {
  if (v.Has("encodeKind")) {
    std::string k = v.Text("encodeKind");
    if (!IsEncodeKind(k))
      v.MarkBad("encodeKind: not cam4m, dome, xvr, noaudio or nosub");
    else
      d.encodeKind = k;
  }
  FitEncodes(d);
  const Json::Value& list = v.Raw("encodes");
  if (list.isNull()) return;
  if (!list.isArray()) return v.MarkBad("encodes: not a list");
  for (Json::ArrayIndex i = 0; i < list.size() && int(i) < d.channels; ++i) {
    if (list[i].isNull()) continue;
    Json::Value table;
    std::string why;
    if (!ReadTable(list[i], table, why)) return v.MarkBad("encodes[" + std::to_string(i) + "]." + why);
    FollowRegular(d, table);
    d.encodes[i] = table;
  }
}

void EncodeToJson(const Device& d, Json::Value& out) {
  out["encodeKind"] = d.encodeKind;
  out["encodes"] = Json::arrayValue;
  for (const Json::Value& t : d.encodes) out["encodes"].append(t);
}

// "value2" is a position in MainStreams, not a MainFormat index, and it is checked only for
// main-stream items. Sub items always read the sub stream.
OpResult EncodeQuery(Device& d, SessionCtx& s, const Fields& req) {
  int ch = 0;
  int type = int(req.Int("value2", INT32_MIN, INT32_MAX));
  std::string item = req.Need({"item"}).Text("item");
  // Carried and logged, not interpreted: the device uses its own video standard, and
  // callers pass keys in some places and list positions in others.
  req.Text("text3");
  req.Text("text7");
  for (const char* k : {"standard", "value5", "value6", "value8"}) req.Int(k, INT32_MIN, INT32_MAX);
  if (!ChannelArg(d, req, "channel", ch)) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
  std::vector<int> streams = MainStreams(d);
  bool sub = item.compare(0, 4, "Sub1") == 0;
  if (!sub && (type < 0 || size_t(type) >= streams.size()))
    return Refuse(QXNET_ERR_ILLEGAL_PARAM, "no stream type " + std::to_string(type));
  OpResult r;
  Json::Value value(Json::objectValue);
  if (!ItemAnswer(d, s, ch, sub ? kSub : streams[size_t(type)], item, value))
    return Refuse(QXNET_ERR_NOT_SUPPORTED, "no item " + item);
  r.data["value"] = value;
  r.logged = value;
  return r;
}

// "b1" is a position in MainStreams, checked only when a main-stream setting is staged. Values
// replace earlier staged ones of the same setting, and nothing reaches the device until
// EncodeCommit.
OpResult EncodeStage(Device& d, SessionCtx& s, const Fields& req) {
  int ch = 0;
  int b1 = int(req.Int("b1", INT32_MIN, INT32_MAX));
  for (const char* k : {"b2", "b3", "b4"}) req.Int(k, INT32_MIN, INT32_MAX);
  std::string item = req.Need({"item", "value"}).Text("item");
  Fields value = req.Object("value");
  if (!ChannelArg(d, req, "channel", ch)) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
  std::vector<Staged> staged;
  bool known = ReadStaged(item, value, staged);
  if (!req.Ok()) return Refuse(QXNET_ERR_ILLEGAL_PARAM, req.Problem());
  const Profile& p = ProfileOf(d);
  std::vector<int> streams = MainStreams(d);
  bool anySub = false, anyMain = false;
  for (const Staged& st : staged) (st.sub ? anySub : anyMain) = true;
  if (anyMain && (b1 < 0 || size_t(b1) >= streams.size()))
    return Refuse(QXNET_ERR_ILLEGAL_PARAM, "no stream type " + std::to_string(b1));
  // Unknown names, and items of a stream or of audio the device lacks, stage nothing.
  bool ignored = !known || (IsAudioItem(item) && p.audio.empty()) || (anySub && !anyMain && p.sub.empty());
  OpResult r;
  if (!ignored)
    for (const Staged& st : staged) {
      // An item such as "AudioSF" mixes main and sub settings; on a profile without a sub stream
      // only the main part is staged.
      if (st.sub && p.sub.empty()) continue;
      // For a sub entry the unchecked b1 is never used, because only the chosen branch of the
      // conditional is evaluated.
      s.encodeStage[StageKey(ch, st.sub ? kSub : streams[size_t(b1)])][st.setting] = st.value;
    }
  r.data["staged"] = !ignored;
  r.logged["staged"] = !ignored;
  return r;
}

// Works on a copy of all tables. Any refusal returns before d.encodes and the stage change, so a
// failed commit keeps everything, and the stage stays for another try.
OpResult EncodeCommit(Device& d, SessionCtx& s, const Fields&) {
  OpResult r;
  if (s.encodeStage.empty()) return r;
  const Profile& p = ProfileOf(d);
  std::vector<Json::Value> tables = d.encodes;
  // Main streams of a channel come before its sub stream, whose frame rate follows the
  // Regular stream's as this commit leaves it.
  for (auto& kv : s.encodeStage) {
    int ch = kv.first / 4, stream = kv.first % 4;
    // The channel count may have shrunk since the values were staged.
    if (ch >= d.channels) return Refuse(QXNET_ERR_ILLEGAL_PARAM, "channel " + std::to_string(ch));
    Json::Value& entry = EntryOf(tables[size_t(ch)], stream);
    Settings set = FromEntry(p, entry);
    Overlay(set, kv.second);
    // Taken from the copy, so a Regular frame rate staged in this same commit already caps the sub
    // stream.
    int mainFps = stream == kSub ? EntryOf(tables[size_t(ch)], 0)["Video"]["FPS"].asInt() : 0;
    std::string why;
    if (!CheckCommit(p, stream == kSub ? p.sub : p.main, set, kv.second, d.videoStandards[size_t(ch)], mainFps, why))
      return Refuse(QXNET_ERR_ILLEGAL_PARAM,
                    "channel " + std::to_string(ch) + " stream " + std::to_string(stream) + ": " + why);
    WriteEntry(entry, p, set);
  }
  for (Json::Value& t : tables) FollowRegular(d, t);
  d.encodes = std::move(tables);
  s.encodeStage.clear();
  return r;
}

// Type 14 needs no channel. Type 15 lists each audio format once per frequency; for example,
// "cam4m" gives 2+2+3+1 = 8 entries. A profile without audio gives one zero entry. Any other type
// is refused after the channel check.
OpResult QueryStateEx(Device& d, SessionCtx&, const Fields& req) {
  int ch = 0;
  int type = int(req.Need({"type"}).Int("type", INT32_MIN, INT32_MAX));
  if (type == 14) {  // camera states, every channel
    if (!req.Ok()) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
    OpResult r;
    Json::Value& list = r.data["states"] = Json::arrayValue;
    for (int s : d.cameraStates) list.append(s);
    return r;
  }
  if (!ChannelArg(d, req, "channel", ch)) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
  if (type != 15) return Refuse(QXNET_ERR_NOT_SUPPORTED);
  OpResult r;
  Json::Value& list = r.data["formats"] = Json::arrayValue;
  for (const AudioFormat& f : ProfileOf(d).audio)
    for (int hz : f.frequencies) {
      Json::Value e;
      e["code"] = f.code;
      e["frequency"] = hz;
      list.append(e);
    }
  if (list.empty()) {
    Json::Value none;
    none["code"] = 0;
    none["frequency"] = 0;
    list.append(none);
  }
  return r;
}

namespace {

// The factory colour of a profile as "configManager.getDefault" names it.
Json::Value DefaultColour(const std::string& kind, int profile) {
  std::vector<int32_t> v = FactoryImageRecord(kind, 1301, profile);
  Json::Value c;
  c["Brightness"] = v[2];
  c["Contrast"] = v[3];
  c["Saturation"] = v[4];
  c["Gamma"] = v[5];
  return c;
}

// "VideoColor" defaults by kind: cameras and network recorders a table by profile (Day,
// Night, Normal), the DVR a table of its Day profile only, the speed dome one object.
Json::Value DefaultColourTable(const std::string& kind) {
  if (kind == "SD") return DefaultColour(kind, 0);
  Json::Value t(Json::arrayValue);
  int profiles = kind == "DVR" ? 1 : qxwire::kProfiles;
  for (int p = 0; p < profiles; ++p) t.append(DefaultColour(kind, p));
  return t;
}

}  // namespace

// JSON requests {"method", "params"}: the "Encode" configuration by channel, and the
// "VideoColor" defaults. A request the device can read is answered with "result" true or
// false; an unknown method fails.
OpResult TransmitJson(Device& d, SessionCtx&, const Fields& req) {
  Fields q = req.Need({"request"}).Object("request");
  std::string method = q.Need({"method"}).Text("method");
  Fields params = q.Object("params");
  const Json::Value& id = q.Raw("id");
  if (!req.Ok()) return Refuse(QXNET_ERR_ILLEGAL_PARAM, req.Problem());
  if (method != "configManager.getConfig" && method != "configManager.setConfig" &&
      method != "configManager.getDefault")
    return Refuse(QXNET_ERR_NOT_SUPPORTED, "no method " + method);
  OpResult r;
  Json::Value& a = r.data["answer"];
  // The id is echoed only when it is an integer.
  if (id.isIntegral()) a["id"] = id;
  auto refuse = [&](const std::string& why) {
    a["result"] = false;
    a["error"]["message"] = why;
    r.logged["refused"] = why;
    return r;
  };
  std::string name = params.Text("name");
  // A missing channel reads as -1 and is refused, even for getDefault, whose answer does not
  // depend on the channel.
  int ch = int(params.Int("channel", 0, 65535, -1));
  if (!params.Ok() || ch < 0 || ch >= d.channels) return refuse("channel or name not readable");
  if (method == "configManager.getDefault") {
    if (name != "VideoColor") return refuse("no defaults of " + name);
    a["params"]["table"] = DefaultColourTable(d.kind);
    a["result"] = true;
    return r;
  }
  if (name != "Encode") return refuse("no configuration " + name);
  if (method == "configManager.getConfig") {
    a["params"]["table"] = d.encodes[size_t(ch)];
  } else {
    Json::Value table;
    std::string why;
    if (!ReadTable(params.Raw("table"), table, why)) return refuse(why);
    FollowRegular(d, table);
    d.encodes[size_t(ch)] = table;
  }
  a["result"] = true;
  return r;
}

}  // namespace devemu

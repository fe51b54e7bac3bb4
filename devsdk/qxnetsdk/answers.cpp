/*
 * Turns device answers, given as JSON or raw text, into the library's records and plain values.
 * Readers wrap the answer in Fields, read each member with its bounds, and most of them build a
 * local copy that reaches the caller only when Ok() holds. ReadReply splits an answer into
 * success, carrying its data, or an error code, and the other readers take that data. Text bound
 * for code page 936 fields goes through Utf8ToCp936 (iconv) or FitsCp936. Search and MAC-addressed
 * answers are matched to the request by op, seq and mac before anything is read from them.
 */
#include "answers.h"

#include "codepage.h"
#include "gb_records.h"
#include "typed_records.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

namespace qxnet {

namespace {

using qxwire::Fields;

// Upper bound for the counts of channels, alarm ports and disks read by Count.
constexpr int64_t kCountMax = 65535;        // channels, alarm ports, disks
constexpr int64_t kDateMax = 0x7FFFFFFF;    // (year << 16) | (month << 8) | day
constexpr int64_t kSecondsMax = 0x7FFFFFFF;

constexpr int64_t kMaskMax = 0x7FFFFFFF;     // ints the records carry whole
constexpr size_t kMaxCameraStates = 65536;   // one per video channel
constexpr size_t kMaxRemoteDevices = QXNET_MAX_REMOTE_DEVICES;  // devices behind one recorder

// Caps a count at 255 for the byte fields: 300 channels become 255. Inputs come from Count, so
// they are never negative.
BYTE ByteOf(int v) { return BYTE(std::min(v, 255)); }

// Bytes of the UTF-8 character that starts with b; 0 for no starting byte.
size_t Utf8Length(unsigned char b) {
  // A continuation byte, 0xC0 or 0xC1, or 0xF5 and above gives 0. For example, 0xE4 starts a
  // 3-byte character.
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// A character iconv refused: well-formed UTF-8 (then only code page 936 lacks it)?
bool ValidUtf8Char(const char* p, size_t len) {
  // 0x7F>>len keeps the payload bits of the lead byte: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for
  // 4. Each following byte must be 10xxxxxx and adds 6 bits.
  uint32_t c = static_cast<unsigned char>(p[0]) & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, values above 0x10FFFF and surrogates. E0 80 80 gives 0, which is below
  // 0x800, so it is refused.
  return c >= kMin[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

int Count(const Fields& f, const char* key) { return int(f.Int(key, 0, kCountMax)); }

}  // namespace

DWORD ErrorOf(const Fields& answer) {
  // A missing error reads as 0, and the answer then reports QXNET_ERR_RETURN_DATA instead of
  // success.
  int64_t code = answer.Int("error", 1, 0xFFFFFFFFll, 0);
  return code ? DWORD(code) : QXNET_ERR_RETURN_DATA;
}

Reply ReadReply(const Json::Value& answer) {
  Reply r;
  Fields a(answer);
  // "ok" is required. A missing or wrongly typed ok gives QXNET_ERR_RETURN_DATA, ok false gives
  // the device's error, and ok true keeps the whole answer as data.
  bool ok = a.Need({"ok"}).Bool("ok");
  if (!a.Ok()) {
    r.error = QXNET_ERR_RETURN_DATA;
    return r;
  }
  if (!ok) {
    r.error = ErrorOf(a);
    return r;
  }
  r.ok = true;
  r.data = answer;
  return r;
}

bool ReadLoginInfo(const Json::Value& answer, LoginInfo& out) {
  Fields a(answer);
  LoginInfo i;
  i.serial = a.Text("serial");
  i.alarmIn = Count(a, "alarmIn");
  i.alarmOut = Count(a, "alarmOut");
  i.disks = Count(a, "disks");
  i.channels = Count(a, "channels");
  // limitLogin defaults to 5 when absent.
  i.limitLogin = int(a.Int("limitLogin", 0, kCountMax, 5));
  i.leftLogin = int(a.Int("leftLogin", 0, kCountMax));
  i.lockLeft = int(a.Int("lockLeft", 0, kSecondsMax));
  // Tells a leftLogin the device sent apart from one that was left out.
  i.hasLeftLogin = a.Has("leftLogin");
  if (!a.Ok()) return false;
  out = i;
  return true;
}

void FillDeviceInfo(const LoginInfo& in, QXNET_DEVICEINFO& out) {
  memset(&out, 0, sizeof out);
  // The serial is copied up to the field's size; a shorter serial keeps the zero fill from the
  // memset.
  memcpy(out.sSerialNumber, in.serial.data(), std::min(sizeof out.sSerialNumber, in.serial.size()));
  out.byAlarmInPortNum = ByteOf(in.alarmIn);
  out.byAlarmOutPortNum = ByteOf(in.alarmOut);
  out.byDiskNum = ByteOf(in.disks);
  out.byChanNum = ByteOf(in.channels);
}

void FillDeviceInfoEx(const LoginInfo& in, QXNET_DEVICEINFO_EX& out) {
  memset(&out, 0, sizeof out);
  memcpy(out.sSerialNumber, in.serial.data(), std::min(sizeof out.sSerialNumber, in.serial.size()));
  // Unlike FillDeviceInfo, the counts are stored whole as ints instead of capped bytes.
  out.nAlarmInPortNum = in.alarmIn;
  out.nAlarmOutPortNum = in.alarmOut;
  out.nDiskNum = in.disks;
  out.nChanNum = in.channels;
  out.nLimitLoginTimes = in.limitLogin;
  out.nLeftLogTimes = in.leftLogin;
  out.nLockLeftTime = in.lockLeft;
}

namespace {

// A member object of an answer as compact text.
bool ObjectText(const Json::Value& data, const char* key, std::string& text) {
  Fields a(data);
  // The member is required and must be an object; it is handed back as compact text.
  a.Need({key}).Object(key);
  if (!a.Ok()) return false;
  text = qxwire::ToText(a.Raw(key));
  return true;
}

}  // namespace

bool ReadConfigText(const Json::Value& data, std::string& text) { return ObjectText(data, "config", text); }

bool ReadRestart(const Json::Value& data, bool& restart) {
  Fields a(data);
  // "restart" is optional, and restart is written only when the read is Ok.
  bool r = a.Bool("restart");
  if (!a.Ok()) return false;
  restart = r;
  return true;
}

bool ReadUpgradeStart(const Json::Value& data, int64_t& upgrade) {
  Fields a(data);
  // Required, and at least 1.
  int64_t u = a.Need({"upgrade"}).Int("upgrade", 1, INT64_MAX);
  if (!a.Ok()) return false;
  upgrade = u;
  return true;
}

bool ReadUpgradeEvent(const Json::Value& frame, UpgradeEvent& out) {
  Fields a(frame);
  UpgradeEvent e;
  // Both members are required, and the event must be "upgrade".
  if (a.Need({"event", "upgrade"}).Text("event") != "upgrade") return false;
  e.upgrade = a.Int("upgrade", 1, INT64_MAX);
  // Exactly one of the three kinds.
  int kinds = int(a.Has("received")) + int(a.Has("install")) + int(a.Has("result"));
  if (kinds != 1) return false;
  if (a.Has("received")) {
    e.kind = UpgradeEvent::kReceived;
    e.received = a.Int("received", 0, INT32_MAX);
  } else if (a.Has("install")) {
    e.kind = UpgradeEvent::kInstall;
    e.install = int(a.Int("install", 0, 100));
  } else {
    e.kind = UpgradeEvent::kResult;
    e.ok = a.Bool("result");
  }
  if (!a.Ok()) return false;
  out = e;
  return true;
}

bool ReadVersionInfo(const Json::Value& data, QXDEV_VERSION_INFO& out) {
  Fields a(data);
  // "state" is required; its texts are optional.
  Fields st = a.Need({"state"}).Object("state");
  QXDEV_VERSION_INFO v;
  memset(&v, 0, sizeof v);
  qxwire::CopyText(v.szDevSerialNo, sizeof v.szDevSerialNo, st.Text("serial"));
  qxwire::CopyText(v.szDevType, sizeof v.szDevType, st.Text("type"));
  qxwire::CopyText(v.szSoftWareVersion, sizeof v.szSoftWareVersion, st.Text("version"));
  // buildDate packs year, month and day as kDateMax describes.
  v.dwSoftwareBuildDate = int(st.Int("buildDate", 0, kDateMax));
  qxwire::CopyText(v.szHardwareVersion, sizeof v.szHardwareVersion, st.Text("hwVersion"));
  qxwire::CopyText(v.szDetailType, sizeof v.szDetailType, st.Text("model"));
  if (!a.Ok()) return false;
  out = v;
  return true;
}

bool ReadSystemAttr(const Json::Value& data, QXDEV_SYSTEM_ATTR_CFG& out) {
  Fields a(data);
  Fields at = a.Need({"attr"}).Object("attr");
  QXDEV_SYSTEM_ATTR_CFG r;
  memset(&r, 0, sizeof r);
  // dwSize is set to this build's size before the record is copied out.
  r.dwSize = sizeof r;
  qxwire::CopyText(r.szDevType, sizeof r.szDevType, at.Text("type"));
  qxwire::CopyText(r.szSerialNo, sizeof r.szSerialNo, at.Text("serial"));
  qxwire::CopyText(r.szVersion, sizeof r.szVersion, at.Text("version"));
  r.nBuildDate = int(at.Int("buildDate", 0, kDateMax));
  // devClass and videoStandard are stored directly as bytes, while the counts go through Count and
  // are then capped by ByteOf.
  r.byDevClass = BYTE(at.Int("devClass", 0, 255));
  r.byVideoStandard = BYTE(at.Int("videoStandard", 0, 255));
  r.byVideoCaptureNum = ByteOf(Count(at, "videoIn"));
  r.byVideoOutNum = ByteOf(Count(at, "videoOut"));
  r.byAudioCaptureNum = ByteOf(Count(at, "audioIn"));
  r.byAudioOutNum = ByteOf(Count(at, "audioOut"));
  r.byDiskNum = ByteOf(Count(at, "disks"));
  r.byAlarmInNum = ByteOf(Count(at, "alarmIn"));
  r.byAlarmOutNum = ByteOf(Count(at, "alarmOut"));
  if (!a.Ok()) return false;
  out = r;
  return true;
}

bool ReadDspCap(const Json::Value& data, QXDEV_DSP_ENCODECAP& out) {
  Fields a(data);
  Fields st = a.Need({"state"}).Object("state");
  QXDEV_DSP_ENCODECAP c;
  memset(&c, 0, sizeof c);
  // streamMask is required, in 0..0x7FFFFFFF.
  c.nStreamTypeMask = int(st.Need({"streamMask"}).Int("streamMask", 0, kMaskMax));
  if (!a.Ok()) return false;
  out = c;
  return true;
}

bool ReadTypeText(const Json::Value& data, char* out, size_t size) {
  Fields a(data);
  std::string text = a.Need({"state"}).Object("state").Text("typeText");
  // typeText is optional; an out size of 0 is refused.
  if (!a.Ok() || size == 0) return false;
  qxwire::CopyText(out, size, text);
  return true;
}

bool ReadCertLevel(const Json::Value& data, char* out, size_t size) {
  Fields a(data);
  std::string text = a.Need({"state"}).Object("state").Need({"level"}).Text("level");
  // A level that does not fit is refused, never cut.
  if (!a.Ok() || size == 0 || text.size() >= size) return false;
  qxwire::CopyText(out, size, text);
  return true;
}

namespace {

// The first entry of a list into one array element, when the caller has one.
bool FirstGbEntry(const Fields& s, const char* key, char* id, size_t idSize, int* level, bool present) {
  // Only the first entry counts. An empty list, or a caller with no room (present false), succeeds
  // without writing anything.
  std::vector<Fields> list = s.Objects(key, 1);
  if (list.empty() || !present) return true;
  if (!qxwire::FitText(id, idSize, list[0].Text(qxwire::kGbEntryId))) return false;
  // level may be null; the id is then the only thing written.
  if (level) *level = int(list[0].Int(qxwire::kGbEntryLevel, qxwire::kGbInt32Min, qxwire::kGbInt32Max));
  return true;
}

}  // namespace

bool ReadGbServersEx(const Json::Value& data, QXNET_GB28181_EX& out) {
  Fields a(data);
  std::vector<Fields> servers = a.Need({"servers"}).Objects("servers", qxwire::kGbServerCount);
  if (!a.Ok()) return false;
  // At most as many servers as the caller's nServers, and at most kGbServerCount. Each is written
  // into out as it is read.
  for (size_t i = 0; i < servers.size() && int(i) < out.nServers; ++i) {
    const Fields& s = servers[i];
    QXNET_GB28181_SERVER_EX& e = out.stuServers[i];
    using Texts = qxwire::GbTexts<QXNET_GB28181_SERVER_EX>;
    for (size_t k = 0; k < qxwire::kGbServerTextCount; ++k)
      if (!qxwire::FitText(Texts::At(e, k), Texts::fields[k].size, s.Text(qxwire::kGbServerTexts[k].key))) return false;
    // The seven ints follow the order of kGbServerInts: access mode, local port, server port,
    // registration expiry, registration interval, keep-alive and maximum timeouts, each with the
    // table's bounds.
    int64_t ints[7];
    for (size_t k = 0; k < 7; ++k)
      ints[k] = s.Int(qxwire::kGbServerInts[k].key, qxwire::kGbServerInts[k].lo, qxwire::kGbServerInts[k].hi);
    e.nAccessMode = int(ints[0]);
    e.wLocalSipPort = WORD(ints[1]);
    e.wSipServerPort = WORD(ints[2]);
    e.nRegExpires = int(ints[3]);
    e.nRegInterval = int(ints[4]);
    e.nKeepAlive = int(ints[5]);
    e.nMaxTimeouts = int(ints[6]);
    // The sizeof operands are not evaluated, so a null pChannels or pAlarms is only dereferenced
    // when the caller declared room for it.
    if (!FirstGbEntry(s, qxwire::kGbChannels, e.pChannels ? e.pChannels->szId : nullptr, sizeof e.pChannels->szId,
                      e.pChannels ? &e.pChannels->nLevel : nullptr, e.nChannels > 0) ||
        !FirstGbEntry(s, qxwire::kGbAlarms, e.pAlarms ? e.pAlarms->szId : nullptr, sizeof e.pAlarms->szId,
                      e.pAlarms ? &e.pAlarms->nLevel : nullptr, e.nAlarms > 0))
      return false;
    std::vector<std::string> audio = s.Texts(qxwire::kGbAudioOuts, 1);
    // Only the first audio output id is copied, and only when the caller has room for one.
    if (!audio.empty() && e.nAudioOuts > 0 && !qxwire::FitText(e.pAudioOuts->szId, sizeof e.pAudioOuts->szId, audio[0]))
      return false;
    if (!a.Ok()) return false;
  }
  return a.Ok();
}

bool ReadServerAddress(const Json::Value& data, QXNET_SERVER_ADDRESS& out) {
  Fields a(data);
  Fields s = a.Need({"server"}).Object("server");
  s.Need({qxwire::kServerAddress, qxwire::kServerPort});
  // The address is built in a zeroed local buffer, so out changes only when both the address and
  // the port are good.
  char address[sizeof out.szAddress] = {};
  bool fits = qxwire::FitText(address, sizeof address, s.Text(qxwire::kServerAddress));
  int port = int(s.Int(qxwire::kServerPort, 0, 65535));
  if (!a.Ok() || !fits) return false;
  memcpy(out.szAddress, address, sizeof address);
  out.nPort = port;
  return true;
}

bool ReadEnableInfo(const Json::Value& data, QX_DEV_ENABLE_INFO& out) {
  Fields a(data);
  Fields ab = a.Need({"ability"}).Object("ability");
  QX_DEV_ENABLE_INFO e;
  memset(&e, 0, sizeof e);
  // The counts are bounded by Count; watermark is stored as 0 or 1.
  e.nVideoInChannels = Count(ab, "videoIn");
  e.nAlarmInChannels = Count(ab, "alarmIn");
  e.nAlarmOutChannels = Count(ab, "alarmOut");
  e.nStreamTypeMask = int(ab.Int("streamMask", 0, kMaskMax));
  e.bWatermark = ab.Bool("watermark") ? 1 : 0;
  if (!a.Ok()) return false;
  out = e;
  return true;
}

bool ReadDevTime(const Json::Value& data, QXDEV_TIME& out) {
  Fields a(data);
  Fields t = a.Need({"time"}).Object("time");
  // All six members are required. The bounds are per field only, so day 31 passes in any month.
  t.Need({"year", "month", "day", "hour", "minute", "second"});
  QXDEV_TIME r;
  r.nYear = int(t.Int("year", 1, 9999));
  r.nMonth = int(t.Int("month", 1, 12));
  r.nDay = int(t.Int("day", 1, 31));
  r.nHour = int(t.Int("hour", 0, 23));
  r.nMinute = int(t.Int("minute", 0, 59));
  r.nSecond = int(t.Int("second", 0, 59));
  if (!a.Ok()) return false;
  out = r;
  return true;
}

bool ReadTypedRecord(const Json::Value& data, int type, int profile, int32_t* out, size_t ints) {
  const qxwire::TypedRecord* t = qxwire::FindTypedRecord(type);
  // An unknown type, or a caller's int count that differs from the table, is refused before the
  // answer is read.
  if (!t || size_t(t->ints) != ints) return false;
  Fields a(data);
  Fields r = a.Need({"record"}).Object("record");
  std::vector<int32_t> got(ints);
  for (size_t i = 0; i < ints; ++i) {
    r.Need({t->names[i]});
    got[i] = int32_t(r.Int(t->names[i], INT32_MIN, INT32_MAX));
  }
  // The device answers for the record and profile asked, nothing else.
  if (!a.Ok() || got[0] != int32_t(ints * 4) || (t->perProfile && got[1] != profile)) return false;
  std::copy(got.begin(), got.end(), out);
  return true;
}

bool ReadWatermark(const Json::Value& data, __QXDEV_WATERMAKE_CFG& out) {
  Fields a(data);
  Fields w = a.Need({"watermark"}).Object("watermark");
  // Built whole before anything reaches the caller's record.
  std::unique_ptr<__QXDEV_WATERMAKE_CFG> r(new __QXDEV_WATERMAKE_CFG());
  // The caller's dwSize is kept in the copy that replaces out.
  r->dwSize = out.dwSize;
  r->bEnable = w.Bool("enable") ? 1 : 0;
  r->nDataType = int(w.Int("select", 0, kMaskMax));
  std::string user = w.Text("text"), dev = w.Text("deviceText");
  // Both texts must convert through Utf8ToCp936, or out stays unchanged.
  if (!a.Ok() || !Utf8ToCp936(user, r->szUserText, sizeof r->szUserText) ||
      !Utf8ToCp936(dev, r->szDevText, sizeof r->szDevText))
    return false;
  out = *r;
  return true;
}

bool ReadAudioEncodeInfo(const Json::Value& data, tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO& out) {
  Fields a(data);
  const Json::Value& raw = a.Need({"formats"}).Raw("formats");
  // A list longer than QXNET_MAX_AUDIO_ENCODE is refused instead of cut.
  if (raw.isArray() && raw.size() > QXNET_MAX_AUDIO_ENCODE) a.MarkBad("formats: more than 64");
  std::vector<Fields> list = a.Objects("formats", QXNET_MAX_AUDIO_ENCODE);
  std::unique_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> r(
      new tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO());
  r->dwSize = out.dwSize;
  r->nCount = int(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // Each format needs a code and a frequency; the frequency lies in 0..1000000.
    r->stuFormats[i].emFormat = int(list[i].Need({"code"}).Int("code", 0, kMaskMax));
    r->stuFormats[i].nFrequency = int(list[i].Need({"frequency"}).Int("frequency", 0, 1000000));
  }
  if (!a.Ok()) return false;
  out = *r;
  return true;
}

bool ReadCameraStates(const Json::Value& data, NET_CAMERA_STATE_INFO* out, size_t room, int& filled) {
  Fields a(data);
  const Json::Value& raw = a.Need({"states"}).Raw("states");
  if (!raw.isArray()) {
    a.MarkBad("states: not a list");
    return false;
  }
  // More than 65536 states are refused outright. Otherwise the first min(size, room) states are
  // read.
  if (raw.size() > kMaxCameraStates) return false;
  size_t n = std::min(size_t(raw.size()), room);
  std::vector<int> states(n);
  for (size_t i = 0; i < n; ++i) {
    const Json::Value& v = raw[Json::ArrayIndex(i)];
    // Every state read must be an integer in the 32-bit range, and out is written only after all
    // of them pass.
    if (!v.isIntegral() || v.asLargestInt() < INT32_MIN || v.asLargestInt() > INT32_MAX) return false;
    states[i] = int(v.asLargestInt());
  }
  for (size_t i = 0; i < n; ++i) {
    // The channel number is the state's position in the list.
    out[i].nChannel = int(i);
    out[i].emConnectionState = states[i];
  }
  filled = int(n);
  return true;
}

bool ReadJsonAnswer(const Json::Value& data, std::string& text) { return ObjectText(data, "answer", text); }

bool ReadRecordFilePassword(const Json::Value& data, size_t room, std::string& password) {
  Fields a(data);
  std::string p = a.Need({"password"}).Text("password");
  // A password longer than room is refused: with room 6, a 7-byte password fails.
  if (!a.Ok() || p.size() > room) return false;
  password = p;
  return true;
}

bool ReadUserList(const Json::Value& data, size_t room, std::vector<UserEntry>& out) {
  Fields a(data);
  std::vector<UserEntry> list;
  // At most room users are read; each needs a name, and the other members are optional.
  for (const Fields& u : a.Need({"users"}).Objects("users", room)) {
    UserEntry e;
    e.id = int(u.Int("id", 0, kMaskMax));
    e.group = int(u.Int("group", 0, kMaskMax));
    e.name = u.Need({"name"}).Text("name");
    e.password = u.Text("password");
    list.push_back(std::move(e));
  }
  if (!a.Ok()) return false;
  out = std::move(list);
  return true;
}

bool Utf8ToCp936(const std::string& text, char* out, size_t size) {
  // Converts character by character into out. It stops at a character boundary once the next
  // character would not fit beside the final zero. A character that is well-formed UTF-8 but
  // missing from code page 936 becomes '?', while malformed UTF-8 fails. With size 4 and two
  // characters of 2 bytes each, only the first is kept.
  if (size == 0) return false;
  iconv_t cd = iconv_open("CP936", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string res;
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  // res stays below size-1, so the last byte of out is always zero.
  while (inLeft > 0 && res.size() < size - 1) {
    char buf[8];
    char* o = buf;
    size_t oLeft = sizeof buf;
    // One character at a time: it either fits whole or the text ends here.
    size_t len = Utf8Length(static_cast<unsigned char>(*in));
    // len 0 is a byte that cannot start a character; len above inLeft means the text ends partway
    // through a character.
    if (len == 0 || len > inLeft) {
      ok = false;
      break;
    }
    char* ch = in;
    size_t chLeft = len;
    // chLeft != 0 means iconv did not take the whole character.
    if (iconv(cd, &ch, &chLeft, &o, &oLeft) == size_t(-1) || chLeft != 0) {
      // Only a character iconv refused with EILSEQ, and which is itself well-formed, is replaced;
      // any other failure ends the conversion as false.
      if (errno != EILSEQ || !ValidUtf8Char(in, len)) {
        ok = false;
        break;
      }
      buf[0] = '?';
      o = buf + 1;
    }
    size_t n = size_t(o - buf);
    // A character that would overflow the field ends the text here; it is never split.
    if (res.size() + n > size - 1) break;
    res.append(buf, n);
    in += len;
    inLeft -= len;
  }
  iconv_close(cd);
  if (!ok) return false;
  // out is touched only on success; the memset leaves the end zero.
  memset(out, 0, size);
  memcpy(out, res.data(), res.size());
  return true;
}

bool ReadSearchAnswer(const char* data, size_t len, uint32_t seq, SearchDevice& out) {
  Json::Value v;
  if (!qxwire::FromText(data, len, v)) return false;
  Fields a(v);
  a.Need({"op", "seq", "device"});
  // An absent seq reads as -1, which never equals a uint32 seq, so such an answer is not matched.
  if (a.Text("op") != "search" || a.Int("seq", 0, 0xFFFFFFFFll, -1) != int64_t(seq)) return false;
  Fields d = a.Object("device");
  d.Need({"ip", "mac"});
  SearchDevice s;
  // ipVersion defaults to 4 when absent; of the range 4..6, the value 5 is refused below.
  s.ipVersion = int(d.Int("ipVersion", 4, 6, 4));
  if (s.ipVersion == 5) d.MarkBad("device.ipVersion: neither 4 nor 6");
  s.ip = d.Text("ip");
  s.port = int(d.Int("port", 0, 65535));
  s.mask = d.Text("mask");
  s.gateway = d.Text("gateway");
  s.mac = d.Text("mac");
  s.type = d.Text("type");
  s.vendorFlag = int(d.Int("vendorFlag", 0, 255));
  s.dhcp = int(d.Int("dhcp", 0, 255));
  s.serial = d.Text("serial");
  s.version = d.Text("version");
  s.model = d.Text("model");
  s.vendor = d.Text("vendor");
  s.ifName = d.Text("ifName");
  s.httpPort = int(d.Int("httpPort", 0, 65535));
  s.videoIn = int(d.Int("videoIn", 0, 65535));
  s.alarmIn = int(d.Int("alarmIn", 0, 65535));
  s.alarmOut = int(d.Int("alarmOut", 0, 65535));
  s.initState = int(d.Int("initState", 0, 255));
  s.resetWays = int(d.Int("resetWays", 0, 255));
  s.caps = int(d.Int("caps", 0, 255));
  s.resetAbility = int(d.Int("resetAbility", 0, 255));
  if (!a.Ok()) return false;
  out = std::move(s);
  return true;
}

namespace {
// Shared by both search record types, which carry the same field names.
template <class Record>
void FillCommon(const SearchDevice& d, Record& r) {
  r.iIPVersion = d.ipVersion;
  qxwire::CopyText(r.szIP, sizeof r.szIP, d.ip);
  r.nPort = d.port;
  qxwire::CopyText(r.szSubmask, sizeof r.szSubmask, d.mask);
  qxwire::CopyText(r.szGateway, sizeof r.szGateway, d.gateway);
  qxwire::CopyText(r.szMac, sizeof r.szMac, d.mac);
  qxwire::CopyText(r.szDeviceType, sizeof r.szDeviceType, d.type);
  r.byManuFactory = BYTE(d.vendorFlag);
  r.byDhcp = BYTE(d.dhcp);
  qxwire::CopyText(r.szSerialNo, sizeof r.szSerialNo, d.serial);
  qxwire::CopyText(r.szDevSoftVersion, sizeof r.szDevSoftVersion, d.version);
  qxwire::CopyText(r.szDetailType, sizeof r.szDetailType, d.model);
  qxwire::CopyText(r.szVendor, sizeof r.szVendor, d.vendor);
  qxwire::CopyText(r.szNetInterface, sizeof r.szNetInterface, d.ifName);
  r.wHttpPort = WORD(d.httpPort);
  r.wVideoInputCh = WORD(d.videoIn);
  r.wAlarmInputCh = WORD(d.alarmIn);
  r.wAlarmOutputCh = WORD(d.alarmOut);
  r.byInitStatus = BYTE(d.initState);
  r.byPwdResetWay = BYTE(d.resetWays);
  r.bySpecialAbility = BYTE(d.caps);
  r.byPwdResetAbility = BYTE(d.resetAbility);
}
}  // namespace

void FillSearchInfo(const SearchDevice& dev, const std::string& localIp, DEVICE_SEARCH_INFO& out) {
  memset(&out, 0, sizeof out);
  FillCommon(dev, out);
  // Only the search record carries the local address the answer arrived on.
  qxwire::CopyText(out.szLocalIP, sizeof out.szLocalIP, localIp);
}

void FillIpListAnswer(const SearchDevice& dev, QXNET_IPLIST_ANSWER& out) {
  memset(&out, 0, sizeof out);
  FillCommon(dev, out);
}

MacAnswer ReadMacAnswer(const char* data, size_t len, const std::string& op, uint32_t seq, const std::string& mac,
                        Json::Value& answer, DWORD& error) {
  Json::Value v;
  // Text that is not JSON, or that carries another op, seq or mac, is kNotOurs rather than an
  // error.
  if (!qxwire::FromText(data, len, v)) return MacAnswer::kNotOurs;
  Fields a(v);
  a.Need({"op", "seq", "mac"});
  // MACs are compared after MacLower, so letter case does not matter. Ok() is checked last, since
  // a missing member already fails the comparisons.
  if (a.Text("op") != op || a.Int("seq", 0, 0xFFFFFFFFll, -1) != int64_t(seq) ||
      qxwire::MacLower(a.Text("mac")) != qxwire::MacLower(mac) || !a.Ok())
    return MacAnswer::kNotOurs;
  Reply r = ReadReply(v);
  if (!r.ok) {
    // error is set only for kFailed; answer is set only for kOk.
    error = r.error;
    return MacAnswer::kFailed;
  }
  answer = std::move(v);
  return MacAnswer::kOk;
}

bool ReadResetDescription(const Json::Value& answer, std::string& phone, std::string& mail, std::string& qr,
                          int* fileWay) {
  Fields a(answer);
  std::string p = a.Text("phone"), m = a.Text("mail"), q = a.Text("qr");
  // fileWay lies in 0..1 and may be null; all four outputs are written only after Ok.
  int way = int(a.Int("fileWay", 0, 1));
  if (!a.Ok()) return false;
  if (fileWay) *fileWay = way;
  phone = p;
  mail = m;
  qr = q;
  return true;
}

bool ReadPlayToken(const Json::Value& data, std::string& token) {
  Fields a(data);
  std::string t = a.Need({"token"}).Text("token");
  // The token must be 8 to 128 hexadecimal digits, in either letter case.
  if (!a.Ok() || t.size() < 8 || t.size() > 128) return false;
  if (t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  token = t;
  return true;
}

}  // namespace qxnet

namespace qxnet {

namespace {

// A UTF-8 text of the wire into a code page 936 field, whole and terminated; marks the
// message bad when it does not fit.
void TextField(const Fields& f, const char* key, char* out, size_t size) {
  std::string cp;
  // FitsCp936 converts within size-1 bytes, and FitText then stores the result with its end.
  // Either failing marks the message bad.
  if (!qxwire::FitsCp936(f.Text(key), size - 1, &cp) || !qxwire::FitText(out, size, cp))
    f.MarkBad(std::string(key) + ": does not fit");
}

bool IsHttpAddress(const std::string& url) {
  auto starts = [&](const char* prefix) {
    size_t n = strlen(prefix);
    if (url.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://")) return false;
  // Any space, control byte or non-ASCII byte refuses the address.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

bool ReadUpgradeInfoEntry(const Json::Value& data, QXNET_UPGRADE_INFO_ENTRY& out) {
  Fields a(data);
  Fields e = a.Need({"info"}).Object("info");
  // sn and version are required. buildTime is optional, and its bounds start at 0, so a zero month
  // or day passes.
  e.Need({"sn", "version"});
  QXNET_UPGRADE_INFO_ENTRY r;
  memset(&r, 0, sizeof r);
  r.nVendor = int(e.Int("vendor", INT32_MIN, INT32_MAX));
  r.nVideoStandard = int(e.Int("videoStandard", INT32_MIN, INT32_MAX));
  Fields t = e.Object("buildTime");
  r.stuBuildTime.nYear = int(t.Int("year", 0, 9999));
  r.stuBuildTime.nMonth = int(t.Int("month", 0, 12));
  r.stuBuildTime.nDay = int(t.Int("day", 0, 31));
  r.stuBuildTime.nHour = int(t.Int("hour", 0, 23));
  r.stuBuildTime.nMinute = int(t.Int("minute", 0, 59));
  r.stuBuildTime.nSecond = int(t.Int("second", 0, 59));
  TextField(e, "serial", r.szSerial, sizeof r.szSerial);
  TextField(e, "language", r.szLanguage, sizeof r.szLanguage);
  TextField(e, "sn", r.szSN, sizeof r.szSN);
  TextField(e, "version", r.szSWVersion, sizeof r.szSWVersion);
  TextField(e, "tag1", r.szTag1, sizeof r.szTag1);
  TextField(e, "tag2", r.szTag2, sizeof r.szTag2);
  if (!a.Ok()) return false;
  out = r;
  return true;
}

bool ReadRemoteUpgradeInfo(const Json::Value& data, QXNET_REMOTE_UPGRADE_ENTRY* out, size_t room, int& filled,
                           int& total) {
  Fields a(data);
  const Json::Value& raw = a.Need({"remotes"}).Raw("remotes");
  // A list longer than QXNET_MAX_REMOTE_DEVICES, or one that is not a list, is refused.
  if (!a.Ok() || !raw.isArray() || raw.size() > kMaxRemoteDevices) return false;
  std::vector<QXNET_REMOTE_UPGRADE_ENTRY> read(std::min(size_t(raw.size()), room));
  // Every entry is checked, including those past room, so a bad entry beyond the caller's room
  // still fails the read. For example, 5 remotes with room 3 give filled 3 and total 5.
  for (Json::ArrayIndex i = 0; i < raw.size(); ++i) {
    if (!raw[i].isObject()) return false;
    Fields e(raw[i]);
    e.Need({"sn", "version"});
    QXNET_REMOTE_UPGRADE_ENTRY r;
    memset(&r, 0, sizeof r);
    TextField(e, "deviceId", r.szDeviceID, sizeof r.szDeviceID);
    TextField(e, "sn", r.szSN, sizeof r.szSN);
    TextField(e, "version", r.szSWVersion, sizeof r.szSWVersion);
    if (!e.Ok()) return false;
    if (i < read.size()) read[i] = r;
  }
  // out is written only after every entry has passed.
  for (size_t i = 0; i < read.size(); ++i) out[i] = read[i];
  filled = int(read.size());
  total = int(raw.size());
  return true;
}

bool ReadCloudCheckAnswer(const char* body, size_t len, tagNET_OUT_CLOUD_UPGRADER_CHECK& out) {
  Json::Value v;
  if (!qxwire::FromText(body, len, v)) return false;
  Fields a(v);
  a.Need({"hasNewVersion", "newVersion"});
  tagNET_OUT_CLOUD_UPGRADER_CHECK r;
  memset(&r, 0, sizeof r);
  r.HasNewVersion = a.Bool("hasNewVersion") ? 1 : 0;
  TextField(a, "newVersion", r.NewVersion, sizeof r.NewVersion);
  std::string url = a.Text("packageUrl");
  // A new version without a packageUrl is refused; a url, when given, must fit its field and be an
  // http or https address.
  if (r.HasNewVersion && url.empty()) a.MarkBad("packageUrl: missing");
  if (!url.empty() && !qxwire::FitText(r.PackageUrl, sizeof r.PackageUrl, url)) a.MarkBad("packageUrl: too long");
  if (!url.empty() && !IsHttpAddress(url)) a.MarkBad("packageUrl: no http or https address");
  if (!a.Ok()) return false;
  // Only these three fields of out are written, and only after every check has passed.
  out.HasNewVersion = r.HasNewVersion;
  memcpy(out.NewVersion, r.NewVersion, sizeof out.NewVersion);
  memcpy(out.PackageUrl, r.PackageUrl, sizeof out.PackageUrl);
  return true;
}

}  // namespace qxnet

/*
 * Holds an emulated device's behaviour and state: the ops a logged-in session may call, the ops
 * addressed by MAC without a login, the state as JSON both ways, and the factory device built from
 * a kind spec. Ops are found by name in static tables; each reads its request through Fields and
 * checks it before changing the Device. Each returns an OpResult whose effects tell the caller to
 * close the session or to rebind (move) to a new address. The per-channel vectors are kept at one
 * entry per channel by FitChannels. The device clock is the host's civil time plus an offset, or a
 * frozen reading. ApplyJson edits a copy and keeps it only when every field passed.
 */
#include "device.h"
#include "certs.h"
#include "codepage.h"
#include "encode.h"
#include "gb28181.h"
#include "maintain.h"
#include "typed_records.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

#include "qxnetsdk.h"
#include "wire.h"

namespace devemu {

namespace {

using qxwire::Fields;

// Upper bound of Int below, so a value read through it fits an int.
constexpr int64_t kIntMax = 0x7FFFFFFF;

// Reads key as an int in 0 .. 2^31-1, with def as its default.
int Int(const Fields& f, const char* key, int def = 0) { return int(f.Int(key, 0, kIntMax, def)); }

Json::Value IfToJson(const NetIf& n) {
  Json::Value j;
  j["name"] = n.name;
  j["ip"] = n.ip;
  j["mask"] = n.mask;
  j["gateway"] = n.gateway;
  j["mac"] = n.mac;
  j["dhcp"] = n.dhcp;
  j["mtu"] = n.mtu;
  j["dns"] = Json::arrayValue;
  for (auto& s : n.dns) j["dns"].append(s);
  return j;
}

// Starts from base, so every key the object leaves out keeps the base interface's value; "dns"
// replaces the whole list, up to 8 servers, only when present.
NetIf IfFromJson(const Fields& j, const NetIf& base) {
  NetIf n = base;
  n.name = j.Text("name", n.name);
  n.ip = j.Text("ip", n.ip);
  n.mask = j.Text("mask", n.mask);
  n.gateway = j.Text("gateway", n.gateway);
  n.mac = j.Text("mac", n.mac);
  n.dhcp = j.Bool("dhcp", n.dhcp);
  n.mtu = int(j.Int("mtu", 0, 65535, n.mtu));
  if (j.Has("dns")) n.dns = j.Texts("dns", 8);
  return n;
}

// Byte of the search answer: 1 uninitialized, 2 initialized, with 0x80 added when password reset
// is supported; an initialized device with reset gives 0x82.
uint8_t InitStateByte(const Device& d) {
  uint8_t b = d.initialized ? 2 : 1;
  if (d.resetSupported) b |= 0x80;
  return b;
}

// Password rule of the devices: 8 to 32 characters of at least two of the classes
// digits, letters, other printable characters.
bool PasswordFormatOk(const std::string& p) {
  // For example, "abcdefgh" has letters only and fails, while "abcd1234" has two classes and
  // passes; a space or any byte outside 0x21-0x7e fails the whole password.
  if (p.size() < 8 || p.size() > 32) return false;
  bool digit = false, alpha = false, other = false;
  for (unsigned char c : p) {
    if (c < 0x21 || c > 0x7e) return false;
    if (std::isdigit(c)) digit = true;
    else if (std::isalpha(c)) alpha = true;
    else other = true;
  }
  return int(digit) + int(alpha) + int(other) >= 2;
}

// Keeps keepFront leading and keepBack trailing characters and stars the rest; a text no longer
// than both together comes back whole. An 11-digit number with 3 and 4 kept shows its first 3 and
// last 4 digits around 4 stars.
std::string Mask(const std::string& s, size_t keepFront, size_t keepBack) {
  if (s.size() <= keepFront + keepBack) return s;
  return s.substr(0, keepFront) + std::string(s.size() - keepFront - keepBack, '*') +
         s.substr(s.size() - keepBack);
}

// Stars all but the first character before '@' and keeps the domain as it is; a text without '@'
// is masked the same way whole.
std::string MaskMail(const std::string& m) {
  auto at = m.find('@');
  if (at == std::string::npos) return Mask(m, 1, 0);
  return Mask(m.substr(0, at), 1, 0) + m.substr(at);
}

// The alphabet has 32 characters, so rng() % 32 gives each the same chance from a 32-bit draw; I,
// O, 0 and 1 are left out. Each thread seeds its own generator once.
std::string RandomCode(size_t n) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

OpResult Fail(uint32_t code) { return OpResult::Failed(code); }

// First account of that name, or null.
Account* FindAccount(Device& d, const std::string& user) {
  for (auto& a : d.accounts)
    if (a.user == user) return &a;
  return nullptr;
}

// ---- Device clock -------------------------------------------------------------------
// Civil times are counted in seconds as if they were UTC, so no time zone or daylight
// saving rule of the host moves them.
int64_t HostWall() {
  // localtime_r then timegm takes the host's local reading as if it were UTC: 10:00 local becomes
  // the seconds of 10:00 UTC on that day.
  time_t t = time(nullptr);
  tm l{};
  localtime_r(&t, &l);
  return int64_t(timegm(&l));
}

// A frozen clock reads its stored value; a running one reads the host's civil seconds plus the
// device's offset.
int64_t DeviceWall(const Device& d) { return d.clockFrozen ? d.clockFrozenAt : HostWall() + d.clockOffset; }

// Moves the frozen reading, or recomputes the offset so that DeviceWall returns wall now and runs
// on from it.
void SetDeviceWall(Device& d, int64_t wall) {
  if (d.clockFrozen) d.clockFrozenAt = wall;
  else d.clockOffset = wall - HostWall();
}

// A date and time the device clock takes: years 2000-2099, real calendar days.
bool CivilToWall(int y, int mo, int day, int h, int mi, int sec, int64_t& out) {
  // 2024-02-29 passes, while 2023-02-29 and 2024-04-31 fail; 2000 is a leap year by the 400 rule,
  // and 2100 is outside the range anyway.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 2000 || y > 2099 || mo < 1 || mo > 12 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
    return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (day < 1 || day > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = sec;
  // timegm reads the fields as UTC, the same count HostWall uses.
  out = int64_t(timegm(&t));
  return true;
}

// Breaks wall seconds back into civil fields as UTC, the inverse of CivilToWall.
tm WallParts(int64_t wall) {
  time_t t = time_t(wall);
  tm g{};
  gmtime_r(&t, &g);
  return g;
}

std::string WallText(int64_t wall) {
  tm g = WallParts(wall);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", g.tm_year + 1900, g.tm_mon + 1, g.tm_mday, g.tm_hour,
           g.tm_min, g.tm_sec);
  return buf;
}

bool ParseWallText(const std::string& text, int64_t& out) {
  int y, mo, day, h, mi, sec;
  char end;
  // %c takes any character after the seconds and makes the count 7, so trailing text fails; so
  // does a field wider than its width, such as a five-digit year.
  if (sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &day, &h, &mi, &sec, &end) != 6) return false;
  return CivilToWall(y, mo, day, h, mi, sec, out);
}

}  // namespace

// Factory records: plain working values, and device-owned ints that are distinctive
// (type, profile and slot in them) so a caller that loses one is seen.
std::vector<int32_t> FactoryImageRecord(const std::string& kind, int type, int profile) {
  // A type without a record gives an empty vector.
  const qxwire::TypedRecord* t = qxwire::FindTypedRecord(type);
  if (!t) return {};
  std::vector<int32_t> v(size_t(t->ints));
  for (int i = 0; i < t->ints; ++i)
    if (strncmp(t->names[i], "dev", 3) == 0) v[size_t(i)] = 0x5A000000 + type * 256 + profile * 16 + i;
  // Int 0 holds the record's size in bytes, 4 per int, the value ReadImage demands back on writes.
  v[0] = t->ints * 4;
  if (t->perProfile) v[1] = profile;
  // Base brightness: IPC and SD 50, any other kind 45.
  int base = kind == "IPC" || kind == "SD" ? 50 : 45;  // cameras a shade brighter
  switch (type) {
    // The switch record is replaced whole, which drops any device-owned values set above: mode
    // (int 1) 0 reads as Day in ProfileNow, and ints 2-7 give a window of 6:00:00 to 18:00:00.
    case 1300: v = {32, 0, 6, 0, 0, 18, 0, 0}; break;
    case 1301: {
      // Brightness, contrast, saturation and gamma by profile: Day, Night, Normal.
      static const int32_t colour[3][4] = {{0, 50, 50, 50}, {8, 46, 40, 55}, {4, 52, 48, 50}};
      // A profile outside 0-2 uses Day's row; an IPC's Night profile gets brightness 50 + 8 = 58,
      // contrast 46, saturation 40 and gamma 55, with colour mode 2.
      const int32_t* c = colour[profile >= 0 && profile < 3 ? profile : 0];
      v[2] = base + c[0], v[3] = c[1], v[4] = c[2], v[5] = c[3], v[6] = 2;
      break;
    }
    // Backlight mode 1, which VideoInOptions shows as 0, and wdr and hlc levels 50 at ints 8 and
    // 9.
    case 1309: v[2] = 1, v[3] = 1, v[8] = 50, v[9] = 50; break;
    // Day-night colour by profile: Day 0, Night 2, Normal 1; LookOf makes the picture grey when
    // this value is 2.
    case 1316: v[2] = profile == 0 ? 0 : profile == 1 ? 2 : 1; break;
    case 1000:
    // Int 1 becomes 1 for these two types.
    case 1001: v[1] = 1; break;
    default: break;
  }
  return v;
}

constexpr size_t kTitleMax = 255;  // code-page-936 bytes of a channel title
constexpr int kVideoColorEntries = 24;  // time-section entries of "VideoColor"

// Channels count from 1 in titles: channel 0 is "CH1".
std::string FactoryTitle(int ch) { return "CH" + std::to_string(ch + 1); }

namespace {

// ---- Channels -----------------------------------------------------------------------
// Video standard of channel i of n by kind: recorders mix both families.
int KindStandard(const std::string& kind, int i, int n) {
  // Speed domes are all 1, NVRs alternate 0, 1, 0, ..., and DVRs take 0 for the first half and 1
  // for the rest, so 8 channels give four 0s then four 1s.
  if (kind == "SD") return 1;
  if (kind == "NVR") return i % 2;
  if (kind == "DVR") return i < n / 2 ? 0 : 1;
  return 0;
}

// Keeps one video standard and one watermark per channel.
void FitChannels(Device& d) {
  // Each vector grows with factory entries from its current size and is then trimmed, so existing
  // channels keep their values and a lower count drops the tail.
  int n = d.channels;
  for (int i = int(d.videoStandards.size()); i < n; ++i) d.videoStandards.push_back(KindStandard(d.kind, i, n));
  d.videoStandards.resize(size_t(n));
  for (int i = int(d.watermarks.size()); i < n; ++i) {
    Watermark w;
    w.text = "CH" + std::to_string(i + 1);
    w.deviceText = d.serial;
    d.watermarks.push_back(w);
  }
  d.watermarks.resize(size_t(n));
  for (int i = int(d.images.size()); i < n; ++i) {
    std::map<int, std::vector<int32_t>> m;
    // A new channel gets every typed record, one per profile for per-profile types; ProfileNow,
    // the channel configs and LookOf read the 1300, 1301, 1309 and 1316 entries with at().
    for (const qxwire::TypedRecord& t : qxwire::kTypedRecords)
      for (int p = 0; p < (t.perProfile ? qxwire::kProfiles : 1); ++p)
        m[ImageKey(t.type, p)] = FactoryImageRecord(d.kind, t.type, p);
    d.images.push_back(std::move(m));
  }
  d.images.resize(size_t(n));
  for (int i = int(d.titles.size()); i < n; ++i) d.titles.push_back(FactoryTitle(i));
  d.titles.resize(size_t(n));
  // New focus switches start at 0 and new camera states at 2.
  d.focusSwitches.resize(size_t(n), 0);
  d.cameraStates.resize(size_t(n), 2);
  FitEncodes(d);
}

// A watermark as the wire and the state show it.
Json::Value WatermarkJson(const Watermark& w) {
  Json::Value m;
  m["enable"] = w.enable;
  m["select"] = w.select;
  m["text"] = w.text;
  m["deviceText"] = w.deviceText;
  return m;
}

// A channel of a per-channel call: 0 .. channels - 1 (allowDevice: also -1, the device).
bool ChannelOf(const Device& d, const Fields& req, bool allowDevice, int& ch) {
  // A missing "channel" means channel 0; the read is range-checked, and any problem already on req
  // makes this false.
  ch = int(req.Int("channel", -1, 65535, 0));
  if (!req.Ok()) return false;
  // -1 passes only for calls on the whole device; otherwise it fails the range test below.
  if (ch == -1 && allowDevice) return true;
  return ch >= 0 && ch < d.channels;
}

// ---- Configurations by name: one entry per name ----------------------------------
struct ConfigHandler {
  std::function<Json::Value(const Device&)> get;
  // Returns 0 or an error code; sets effects.move when the device must rebind.
  // The request is checked (Ok) before anything changes.
  std::function<uint32_t(Device&, const Fields&, const AddressCheck&, Effects&)> set;
};

Json::Value NetworkConfig(const Device& d) {
  Json::Value c;
  c["Hostname"] = d.hostname;
  c["Domain"] = "";
  c["DefaultInterface"] = d.ifs[0].name;
  c["Interfaces"] = Json::arrayValue;
  for (auto& n : d.ifs) {
    Json::Value j;
    j["Name"] = n.name;
    j["IPAddress"] = n.ip;
    j["SubnetMask"] = n.mask;
    j["DefaultGateway"] = n.gateway;
    j["DhcpEnable"] = n.dhcp;
    j["PhysicalAddress"] = n.mac;
    j["MTU"] = n.mtu;
    j["Valid"] = true;
    j["DnsServers"] = Json::arrayValue;
    for (auto& s : n.dns) j["DnsServers"].append(s);
    c["Interfaces"].append(j);
  }
  return c;
}

uint32_t SetNetwork(Device& d, const Fields& c, const AddressCheck& check, Effects& fx) {
  // At most one entry per existing interface, so entry i always has an ifs[i]; interfaces cannot
  // be added here, and a shorter list leaves the later ones as they were.
  std::vector<Fields> list = c.Objects("Interfaces", d.ifs.size());
  std::string hostname = c.Text("Hostname", d.hostname);
  if (!c.Ok() || list.empty()) return QXNET_ERR_ILLEGAL_PARAM;
  // Edits a copy, so d changes only after every entry and the address check have passed.
  std::vector<NetIf> ifs = d.ifs;
  for (size_t i = 0; i < list.size(); ++i) {
    const Fields& j = list[i];
    NetIf& n = ifs[i];
    n.ip = j.Text("IPAddress", n.ip);
    n.mask = j.Text("SubnetMask", n.mask);
    n.gateway = j.Text("DefaultGateway", n.gateway);
    n.dhcp = j.Bool("DhcpEnable", n.dhcp);
    n.mtu = int(j.Int("MTU", 0, 65535, n.mtu));
    if (!j.Ok()) return QXNET_ERR_ILLEGAL_PARAM;
    // The mask must be dotted IPv4; the gateway may be empty, but a given one must be dotted IPv4
    // as well.
    if (!qxwire::IsValidV4(n.mask) || (!n.gateway.empty() && !qxwire::IsValidV4(n.gateway)))
      return QXNET_ERR_SET_NETCFG;
  }
  // Only a new first-interface address goes to check, with the current port; fx.move then tells
  // the caller to rebind.
  if (ifs[0].ip != d.Ip() && !check(d, ifs[0].ip, uint16_t(d.port))) return QXNET_ERR_SET_NETCFG;
  fx.move = ifs[0].ip != d.Ip();
  d.hostname = hostname;
  d.ifs = ifs;
  return 0;
}

const std::map<std::string, ConfigHandler>& Configs() {
  static const std::map<std::string, ConfigHandler> table = {
      {"Network", {NetworkConfig, SetNetwork}},
      {"VSP_GAYS", {GbConfig, SetGbConfig}},
      {"DVRIP",
       {[](const Device& d) {
          Json::Value c;
          c["TcpPort"] = d.port;
          // The SSL and UDP ports are derived from the TCP port: 37777 shows 37776 and 37778.
          c["SSLPort"] = d.port - 1;
          c["UDPPort"] = d.port + 1;
          c["MaxConnections"] = d.maxConnections;
          return c;
        },
        [](Device& d, const Fields& c, const AddressCheck& check, Effects& fx) -> uint32_t {
          int port = int(c.Int("TcpPort", 1, 65535, d.port));
          int max = Int(c, "MaxConnections", d.maxConnections);
          if (!c.Ok()) return QXNET_ERR_ILLEGAL_PARAM;
          // A port change is checked against the current address and sets move, as a network
          // change does.
          if (port != d.port && !check(d, d.Ip(), uint16_t(port))) return QXNET_ERR_SET_NETCFG;
          fx.move = port != d.port;
          d.port = port;
          d.maxConnections = max;
          return 0;
        }}},
      {"Https",
       {[](const Device& d) {
          Json::Value c;
          c["Enable"] = d.httpsEnable;
          c["Port"] = d.httpsPort;
          c["HttpPort"] = d.httpPort;
          return c;
        },
        [](Device& d, const Fields& c, const AddressCheck&, Effects&) -> uint32_t {
          // All three values are read before Ok, so one bad field leaves all of them unchanged.
          int port = int(c.Int("Port", 1, 65535, d.httpsPort)), http = int(c.Int("HttpPort", 1, 65535, d.httpPort));
          bool enable = c.Bool("Enable", d.httpsEnable);
          if (!c.Ok()) return QXNET_ERR_ILLEGAL_PARAM;
          d.httpsEnable = enable;
          d.httpsPort = port;
          d.httpPort = http;
          return 0;
        }}},
      {"PwdReset",
       {[](const Device& d) {
          Json::Value c;
          c["Enable"] = d.pwdResetEnable;
          return c;
        },
        [](Device& d, const Fields& c, const AddressCheck&, Effects&) -> uint32_t {
          bool enable = c.Bool("Enable", d.pwdResetEnable);
          if (!c.Ok()) return QXNET_ERR_ILLEGAL_PARAM;
          d.pwdResetEnable = enable;
          return 0;
        }}},
  };
  return table;
}

// ---- Ops on a logged-in session: one entry per op -----------------------------------
// Each op reads its request through Fields and checks it before it changes anything.
using SessionOp = std::function<OpResult(Device&, SessionCtx&, const Fields&, const AddressCheck&)>;

OpResult Login(Device& d, SessionCtx& s, const Fields& req, const AddressCheck&) {
  // A second login is refused without closing the session; every later failure closes it.
  if (s.loggedIn) return Fail(QXNET_ERR_ACCOUNT_LOGGED);
  OpResult fail;
  fail.effects.closeSession = true;
  fail.ok = false;
  for (auto& b : d.blacklist)
    if (b == s.peerIp) return fail.error = QXNET_ERR_BLACKLISTED, fail;
  if (!d.initialized) return fail.error = QXNET_ERR_NOT_AUTHORIZED, fail;
  std::string user = req.Text("user"), password = req.Text("password");
  if (!req.Ok()) return fail.error = QXNET_ERR_ILLEGAL_PARAM, fail;
  Account* a = FindAccount(d, user);
  if (!a) return fail.error = QXNET_ERR_USER_NOT_EXIST, fail;
  if (a->lockedUntilMs > s.nowMs) {
    fail.error = QXNET_ERR_ACCOUNT_LOCKED;
    // Whole seconds left, rounded up: 1500 ms left reports 2.
    fail.data["lockLeft"] = int((a->lockedUntilMs - s.nowMs + 999) / 1000);
    return fail;
  }
  if (a->password != password) {
    // The fifth wrong password in a row locks the account for lockSeconds and clears the counter,
    // so leftLogin reports 0; the third wrong one reports 2.
    if (++a->failed >= 5) {
      a->failed = 0;
      a->lockedUntilMs = s.nowMs + int64_t(d.lockSeconds) * 1000;
      fail.error = QXNET_ERR_PASSWORD_LIMIT;
      fail.data["lockLeft"] = d.lockSeconds;
    } else {
      fail.error = QXNET_ERR_PASSWORD;
    }
    fail.data["leftLogin"] = a->failed == 0 ? 0 : 5 - a->failed;
    return fail;
  }
  // The connection limit is compared with the session's count of open sessions only after the
  // password has matched.
  if (s.openSessions >= d.maxConnections) return fail.error = QXNET_ERR_MAX_CONNECTIONS, fail;
  // A good login clears the failure count, so the next five wrong passwords are needed for a lock.
  a->failed = 0;
  s.loggedIn = true;
  s.user = a->user;
  OpResult r;
  r.data["serial"] = d.serial;
  r.data["type"] = d.type;
  r.data["channels"] = d.channels;
  r.data["alarmIn"] = d.alarmIn;
  r.data["alarmOut"] = d.alarmOut;
  r.data["disks"] = d.disks;
  r.data["limitLogin"] = 5;
  r.data["leftLogin"] = 5;
  r.data["lockLeft"] = 0;
  return r;
}

OpResult GetDevConfig(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  int command = Int(req, "command"), ch = 0;
  OpResult r;
  if (command == QXDEV_CONFIG_SYSTEM_ATTR) {
    // A device with no channels fails ChannelOf for channel 0, but the second test still lets it
    // answer; -1 asks for the device as a whole.
    if (!ChannelOf(d, req, true, ch) && !(req.Ok() && ch == 0)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
    Json::Value& a = r.data["attr"];
    a["type"] = d.type;
    a["serial"] = d.serial;
    a["version"] = d.version;
    a["buildDate"] = d.buildDate;
    a["videoIn"] = d.channels;
    a["videoOut"] = d.kind == "NVR" || d.kind == "DVR" ? 1 : 0;
    a["audioIn"] = d.channels;
    a["audioOut"] = 1;
    a["disks"] = d.disks;
    a["alarmIn"] = d.alarmIn;
    a["alarmOut"] = d.alarmOut;
    a["devClass"] = d.devClass;
    // The device as a whole (-1) answers with its first channel's standard.
    a["videoStandard"] = d.channels > 0 ? d.videoStandards[size_t(std::max(ch, 0))] : 0;
  } else if (command == QXDEV_CONFIG_TIME) {
    // The time is the device clock's civil reading, which the host's time zone does not move.
    tm g = WallParts(DeviceWall(d));
    Json::Value& t = r.data["time"];
    t["year"] = g.tm_year + 1900;
    t["month"] = g.tm_mon + 1;
    t["day"] = g.tm_mday;
    t["hour"] = g.tm_hour;
    t["minute"] = g.tm_min;
    t["second"] = g.tm_sec;
  } else if (command == QXDEV_CONFIG_WATERMARK) {
    // Watermarks exist per channel only, so -1 is refused here.
    if (!ChannelOf(d, req, false, ch)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
    r.data["watermark"] = WatermarkJson(d.watermarks[size_t(ch)]);
  } else {
    return Fail(QXNET_ERR_NOT_SUPPORTED);
  }
  return r;
}

OpResult SetDevConfig(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  // Only the time can be set, and year, month, day, hour, minute and second are all required.
  if (Int(req, "command") != QXDEV_CONFIG_TIME) return Fail(QXNET_ERR_NOT_SUPPORTED);
  Fields t = req.Need({"time"}).Object("time");
  t.Need({"year", "month", "day", "hour", "minute", "second"});
  // Read over the whole int range, so range errors such as month 13 are found by CivilToWall.
  auto part = [&t](const char* key) { return int(t.Int(key, INT32_MIN, INT32_MAX)); };
  int y = part("year"), mo = part("month"), day = part("day"), h = part("hour"), mi = part("minute"),
      sec = part("second");
  int64_t wall;
  if (!req.Ok() || !CivilToWall(y, mo, day, h, mi, sec, wall)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // Moves the frozen reading or the running offset, whichever the clock is using.
  SetDeviceWall(d, wall);
  return OpResult{};
}

// The lists: "short" cuts passwords to 15 characters, "extended" carries them whole.
size_t ListPasswordLimit(const std::string& list) { return list == "short" ? 15 : std::string::npos; }

OpResult QueryUsers(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  std::string list = req.Text("list");
  // Any list name other than these two fails.
  if (!req.Ok() || (list != "short" && list != "extended")) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  OpResult r;
  Json::Value& users = r.data["users"] = Json::arrayValue;
  for (size_t i = 0; i < d.accounts.size(); ++i) {
    const Account& a = d.accounts[i];
    // Hidden accounts are skipped, but ids stay positions in the full account list, so a hidden
    // first account makes the first listed id 2.
    if (a.hidden) continue;
    Json::Value u;
    u["id"] = int(i + 1);
    u["group"] = 1;
    u["name"] = a.user;
    // substr(0, npos) gives the whole password on the extended list.
    u["password"] = a.password.substr(0, ListPasswordLimit(list));
    users.append(u);
  }
  return r;
}

// Operation 6: the listed account of the old entry's name, whose password the old
// entry must hold, takes the new entry's password.
OpResult OperateUser(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  std::string list = req.Text("list");
  int op = Int(req, "operation");
  Fields n = req.Need({"new", "old"}).Object("new"), o = req.Object("old");
  std::string name = o.Text("name"), newName = n.Text("name"), oldPwd = o.Text("password"),
              newPwd = n.Text("password");
  if (!req.Ok() || (list != "short" && list != "extended")) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // Only password changes are supported; renaming fails because the new entry must carry the old
  // name.
  if (op != QXNET_USER_OP_MODIFY_PASSWORD) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (newName != name) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  size_t limit = ListPasswordLimit(list);
  // Only an empty new password fails here; on "short" just its first 15 characters are kept.
  if (newPwd.substr(0, limit).empty()) return Fail(QXNET_ERR_PASSWORD_FORMAT);
  // An entry of the list names its account by id as well (one name may be listed twice).
  int64_t id = o.Int("id", 0, kIntMax);
  if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // An id above 0 picks the account by position, matching QueryUsers' ids, and one past the end
  // gives no account; id 0 or none looks the account up by name.
  Account* a =
      id > 0 ? (size_t(id) <= d.accounts.size() ? &d.accounts[size_t(id) - 1] : nullptr) : FindAccount(d, name);
  // The picked account must still carry the given name, so an id pointing at another account
  // fails.
  if (!a || a->hidden || a->user != name) return Fail(QXNET_ERR_USER_NOT_EXIST);
  // Both sides are cut to the list's limit: on "short", a 20-character password matches an old
  // entry holding its first 15 characters, and the new password is stored cut to 15 as well.
  if (a->password.substr(0, limit) != oldPwd.substr(0, limit)) return Fail(QXNET_ERR_PASSWORD);
  a->password = newPwd.substr(0, limit);
  // A changed password clears the failure count but leaves a lock in force.
  a->failed = 0;
  return OpResult{};
}

// A typed record as the wire and the state show it: its named ints.
Json::Value ImageJson(const qxwire::TypedRecord& t, const std::vector<int32_t>& ints) {
  Json::Value r;
  // One key per named int, in the record's order.
  for (int i = 0; i < t.ints; ++i) r[t.names[i]] = ints[size_t(i)];
  return r;
}

// Range a device accepts for a named int of a typed record written to it.
void ImageRange(int type, const std::string& name, int64_t& lo, int64_t& hi) {
  // Defaults to the full int32 range; only the names below are narrowed, "mode" by record type.
  lo = INT32_MIN;
  hi = INT32_MAX;
  if (name == "colourMode")
    lo = 0, hi = 3;
  else if (name == "mode" && type == 1309)
    lo = 1, hi = 4;
  else if (name == "mode" && type == 1316)
    lo = 0, hi = 2;
  else if (name == "wdrLevel" || name == "hlcLevel")
    lo = 0, hi = 100;  // also bytes of "VideoInOptions"
}

OpResult GetConfigByType(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  int ch = 0;
  // GB record types go to GetGbType before any channel check.
  int type = int(req.Need({"type"}).Int("type", 0, kIntMax));
  // Checked as 0-2, but ignored for records that are not per-profile, which are kept under profile
  // 0.
  int profile = int(req.Int("profile", 0, qxwire::kProfiles - 1));
  if (IsGbType(type)) return req.Ok() ? GetGbType(d, type) : Fail(QXNET_ERR_ILLEGAL_PARAM);
  if (!ChannelOf(d, req, false, ch)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const qxwire::TypedRecord* t = qxwire::FindTypedRecord(type);
  if (!t) return Fail(QXNET_ERR_NOT_SUPPORTED);
  OpResult r;
  r.data["record"] = ImageJson(*t, d.images[size_t(ch)][ImageKey(type, t->perProfile ? profile : 0)]);
  return r;
}

// Reads a whole typed record of its named ints; marks rec bad when one is missing or out
// of range, or the size or profile is wrong.
std::vector<int32_t> ReadImage(const qxwire::TypedRecord& t, const Fields& rec) {
  // Every named int is required and range-checked by ImageRange.
  std::vector<int32_t> ints(size_t(t.ints));
  for (int i = 0; i < t.ints; ++i) {
    int64_t lo, hi;
    ImageRange(t.type, t.names[i], lo, hi);
    ints[size_t(i)] = int32_t(rec.Need({t.names[i]}).Int(t.names[i], lo, hi));
  }
  // Int 0 must repeat the record's size: a record of 8 ints must say 32.
  if (ints[0] != t.ints * 4) rec.MarkBad("size: not the record's");
  // A per-profile record names its own profile in int 1.
  if (t.perProfile && (ints[1] < 0 || ints[1] >= qxwire::kProfiles)) rec.MarkBad("profile: not 0-2");
  return ints;
}

// Stores a typed record as written, device-owned ints included; checked whole first.
OpResult SetConfigByType(Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
  int ch = 0;
  int type = int(req.Need({"type"}).Int("type", 0, kIntMax));
  if (IsGbType(type)) return req.Ok() ? SetGbType(d, type, req) : Fail(QXNET_ERR_ILLEGAL_PARAM);
  Fields rec = req.Need({"record"}).Object("record");
  if (!ChannelOf(d, req, false, ch)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  const qxwire::TypedRecord* t = qxwire::FindTypedRecord(type);
  if (!t) return Fail(QXNET_ERR_NOT_SUPPORTED);
  std::vector<int32_t> ints = ReadImage(*t, rec);
  if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  // Stored under the profile the record carries in int 1, not under any "profile" field of the
  // request.
  d.images[size_t(ch)][ImageKey(type, t->perProfile ? ints[1] : 0)] = ints;
  OpResult r;
  r.data["restart"] = false;
  return r;
}

// Profile (0 Day, 1 Night, 2 Normal) in force on channel ch by its switch record and the
// device clock.
int ProfileNow(const Device& d, int ch) {
  // The channel's switch record: int 1 is the mode, where 3 is Night, 4 is Normal, 2 goes by the
  // time window and anything else is Day.
  const std::vector<int32_t>& s = d.images[size_t(ch)].at(ImageKey(1300, 0));
  switch (s[1]) {
    case 3: return 1;
    case 4: return 2;
    case 2: {
      tm g = WallParts(DeviceWall(d));
      // Seconds since midnight on the device clock; with a window of 6:00:00-18:00:00, 12:00 is
      // Day and 20:00 is Night, and both ends count as Day.
      int64_t now = g.tm_hour * 3600 + g.tm_min * 60 + g.tm_sec;
      int64_t start = int64_t(s[2]) * 3600 + int64_t(s[3]) * 60 + s[4];
      int64_t end = int64_t(s[5]) * 3600 + int64_t(s[6]) * 60 + s[7];
      // A window over midnight (start after end) is never Day, as the program reads it.
      return start <= now && now <= end ? 0 : 1;
    }
    default: return 0;
  }
}

// "VideoColor": entries 0-2 are the channel's colour profiles 0-2 (type 1301); the
// device's other time-section entries keep the factory colour of the Normal profile.
Json::Value VideoColorOf(const Device& d, int ch) {
  Json::Value c;
  Json::Value& list = c["Colors"] = Json::arrayValue;
  // Factory colour of the Normal profile for this kind, shared by entries 3-23.
  std::vector<int32_t> own = FactoryImageRecord(d.kind, 1301, 2);
  for (int i = 0; i < kVideoColorEntries; ++i) {
    // Hue is taken from int 5, the fourth colour value of the record.
    const std::vector<int32_t>& r = i < qxwire::kProfiles ? d.images[size_t(ch)].at(ImageKey(1301, i)) : own;
    Json::Value e;
    e["Brightness"] = r[2];
    e["Contrast"] = r[3];
    e["Saturation"] = r[4];
    e["Hue"] = r[5];
    e["ColorMode"] = r[6];
    list.append(e);
  }
  return c;
}

// Configurations by name that belong to one channel.
struct ChannelConfig {
  std::function<Json::Value(const Device&, int)> get;
  std::function<uint32_t(Device&, int, const Fields&)> set;  // checks before changing
};

const std::map<std::string, ChannelConfig>& ChannelConfigs() {
  static const std::map<std::string, ChannelConfig> table = {
      {"ChannelTitle",
       {[](const Device& d, int ch) {
          Json::Value c;
          c["Name"] = d.titles[size_t(ch)];
          return c;
        },
        [](Device& d, int ch, const Fields& c) -> uint32_t {
          std::string name = c.Need({"Name"}).Text("Name");
          // The title must fit in 255 bytes once converted to code page 936.
          if (!c.Ok() || !qxwire::FitsCp936(name, kTitleMax)) return QXNET_ERR_ILLEGAL_PARAM;
          d.titles[size_t(ch)] = name;
          return 0;
        }}},
      // Read only: the colour is written by type (1301), which entries 0-2 show at once.
      {"VideoColor",
       {VideoColorOf, [](Device&, int, const Fields&) -> uint32_t { return QXNET_ERR_NOT_SUPPORTED; }}},
      {"VideoInOptions",
       {[](const Device& d, int ch) {
          // Shows the records of the profile in force now, so the same call can answer differently
          // after the device clock or the switch record changes.
          int p = ProfileNow(d, ch);
          const auto& m = d.images[size_t(ch)];
          const std::vector<int32_t>& b = m.at(ImageKey(1309, p));
          Json::Value c;
          // Mode 1-4 of record 1309 is shown as 0-3.
          c["BacklightMode"] = b[2] - 1;
          c["DayNightColor"] = m.at(ImageKey(1316, p))[2];
          c["WdrLevel"] = b[8];
          c["HlcLevel"] = b[9];
          c["FocusSwitch"] = d.focusSwitches[size_t(ch)];
          return c;
        },
        // Only the focus switch is written here; the image records stay the by-type calls'.
        [](Device& d, int ch, const Fields& c) -> uint32_t {
          int focus = int(c.Need({"FocusSwitch"}).Int("FocusSwitch", 0, 255));
          if (!c.Ok()) return QXNET_ERR_ILLEGAL_PARAM;
          d.focusSwitches[size_t(ch)] = focus;
          return 0;
        }}},
  };
  return table;
}

// Fits a three-argument op into the session table by dropping the address check.
SessionOp EncodeOp(OpResult (*fn)(Device&, SessionCtx&, const Fields&)) {
  return [fn](Device& d, SessionCtx& s, const Fields& req, const AddressCheck&) { return fn(d, s, req); };
}

const std::map<std::string, SessionOp>& SessionOps() {
  static const std::map<std::string, SessionOp> table = {
      {"login", Login},
      {"logout",
       [](Device&, SessionCtx&, const Fields&, const AddressCheck&) {
         // Logout succeeds and asks the caller to close the session.
         OpResult r;
         r.effects.closeSession = true;
         return r;
       }},
      {"keepalive", [](Device&, SessionCtx&, const Fields&, const AddressCheck&) { return OpResult{}; }},
      {"getConfig",
       [](Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
         std::string name = req.Text("name");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         // Names are looked up per channel first, then as device configurations, then as
         // maintenance ones, then among the configs set through state; any other name is not
         // supported.
         auto it = Configs().find(name);
         OpResult r;
         auto per = ChannelConfigs().find(name);
         int ch = 0;
         if (per != ChannelConfigs().end()) {
           if (!ChannelOf(d, req, false, ch)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           r.data["config"] = per->second.get(d, ch);
         } else if (it != Configs().end()) {
           r.data["config"] = it->second.get(d);
         } else if (IsMaintainConfig(name)) {
           r.data["config"] = d.maintain[name];
         } else if (d.configs.isMember(name)) {
           r.data["config"] = d.configs[name];
         } else {
           return Fail(QXNET_ERR_NOT_SUPPORTED);
         }
         return r;
       }},
      {"setConfig",
       [](Device& d, SessionCtx&, const Fields& req, const AddressCheck& check) {
         std::string name = req.Text("name");
         // "config" is required and read as an object, checked together with "name".
         Fields c = req.Need({"config"}).Object("config");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         OpResult r;
         auto it = Configs().find(name);
         auto per = ChannelConfigs().find(name);
         int ch = 0;
         if (per != ChannelConfigs().end()) {
           if (!ChannelOf(d, req, false, ch)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           // A handler's error code becomes the failure; the handlers check before they change
           // anything.
           if (uint32_t e = per->second.set(d, ch, c)) return Fail(e);
         } else if (it != Configs().end()) {
           if (uint32_t e = it->second.set(d, c, check, r.effects)) return Fail(e);
         } else if (IsMaintainConfig(name)) {
           Json::Value stored;
           if (!ReadMaintainConfig(name, c, stored)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           d.maintain[name] = stored;
         } else if (d.configs.isMember(name)) {
           // The stored config is replaced whole by the raw object without checks; only names
           // already present in configs (added by ApplyJson) can be written this way.
           d.configs[name] = req.Raw("config");
         } else {
           return Fail(QXNET_ERR_NOT_SUPPORTED);
         }
         // No configuration written here asks for a restart.
         r.data["restart"] = false;
         return r;
       }},
      {"queryState",
       [](Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
         int type = Int(req, "type");
         OpResult r;
         Json::Value& s = r.data["state"];
         if (type == QXDEV_STATE_VERSION) {
           s["serial"] = d.serial;
           s["type"] = d.type;
           s["version"] = d.version;
           s["buildDate"] = d.buildDate;
           s["hwVersion"] = d.hwVersion;
           s["model"] = d.model;
         } else if (type == QXDEV_STATE_DSP_CAP) {
           s["streamMask"] = d.streamMask;
         } else if (type == QXDEV_STATE_TYPE_TEXT) {
           s["typeText"] = d.typeText;
         } else {
           return Fail(QXNET_ERR_NOT_SUPPORTED);
         }
         return r;
       }},
      {"queryCertState",
       [](Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
         // Only type 1 is answered, with the level text of certState.
         if (Int(req, "type") != 1) return Fail(QXNET_ERR_NOT_SUPPORTED);
         OpResult r;
         r.data["state"]["level"] = d.certState;
         return r;
       }},
      {"exportCertRequest", ExportCertRequest},
      {"importCertificate", ImportCertificate},
      {"importCRL", ImportCRL},
      {"getDevConfig", GetDevConfig},
      {"getConfigByType", GetConfigByType},
      {"setConfigByType", SetConfigByType},
      {"setDevConfig", SetDevConfig},
      {"queryAbility",
       [](Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
         if (Int(req, "type") != QXDEV_ABILITY_ENABLE) return Fail(QXNET_ERR_NOT_SUPPORTED);
         OpResult r;
         Json::Value& a = r.data["ability"];
         a["videoIn"] = d.channels;
         a["alarmIn"] = d.alarmIn;
         a["alarmOut"] = d.alarmOut;
         a["streamMask"] = d.streamMask;
         a["watermark"] = true;
         return r;
       }},
      {"queryUsers", QueryUsers},
      {"operateUser", OperateUser},
      {"recordFilePassword",
       [](Device& d, SessionCtx&, const Fields& req, const AddressCheck&) {
         std::string file = req.Need({"file"}).Text("file");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         auto it = d.recordPasswords.find(file);
         // An empty name and a file without a stored password both fail as illegal parameters.
         if (file.empty() || it == d.recordPasswords.end()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         OpResult r;
         r.data["password"] = it->second;
         return r;
       }},
      // Encode configuration (encode.cpp).
      {"encodeQuery", EncodeOp(EncodeQuery)},
      {"encodeStage", EncodeOp(EncodeStage)},
      {"encodeCommit", EncodeOp(EncodeCommit)},
      {"queryStateEx", EncodeOp(QueryStateEx)},
      {"transmitJson", EncodeOp(TransmitJson)},
      // Reboot, factory values, restore (maintain.cpp).
      {"reboot", EncodeOp(RebootOp)},
      {"resetSystem", EncodeOp(ResetSystemOp)},
      {"controlDevice", EncodeOp(ControlDeviceOp)},
      // Firmware entry of the cloud version check (upgradeinfo.cpp).
      {"upgradeInfo", UpgradeInfoOp},
      {"remoteUpgradeInfo", RemoteUpgradeInfoOp},
  };
  return table;
}

// ---- Ops addressed by MAC (UDP, no login): one entry per op -----------------------
using MacOp = std::function<OpResult(Device&, const Fields&, const AddressCheck&, int64_t)>;

const std::map<std::string, MacOp>& MacOps() {
  static const std::map<std::string, MacOp> table = {
      {"modifyNet",
       [](Device& d, const Fields& req, const AddressCheck& check, int64_t) {
         // The new address data sit under "device".
         Fields n = req.Object("device");
         NetIf i0 = d.ifs[0];
         // "dhcp" absent means a static address.
         bool dhcp = n.Bool("dhcp", false);
         std::string ip = n.Text("ip"), mask = n.Text("mask"), gw = n.Text("gateway");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         // With DHCP a valid ip is taken and anything else keeps the current one, mask and gateway
         // included; a static address needs a valid ip, mask and gateway.
         if (!dhcp || qxwire::IsValidV4(ip)) {
           if (!qxwire::IsValidV4(ip)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           i0.ip = ip;
         }
         if (!dhcp) {
           if (!qxwire::IsValidV4(mask) || !qxwire::IsValidV4(gw)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           i0.mask = mask;
           i0.gateway = gw;
         }
         i0.dhcp = dhcp;
         // A new address is checked with the current port, and move is set only when the address
         // changed.
         if (i0.ip != d.Ip() && !check(d, i0.ip, uint16_t(d.port))) return Fail(QXNET_ERR_SET_NETCFG);
         OpResult r;
         r.effects.move = i0.ip != d.Ip();
         d.ifs[0] = i0;
         return r;
       }},
      {"initAccount",
       [](Device& d, const Fields& req, const AddressCheck&, int64_t) {
         // Works only once: after it the device counts as initialized.
         if (d.initialized) return Fail(QXNET_ERR_DEVICE_INITIALIZED);
         std::string user = req.Text("user"), pwd = req.Text("password");
         std::string phone = req.Text("phone"), mail = req.Text("mail");
         if (!req.Ok() || user.empty()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         if (!PasswordFormatOk(pwd)) return Fail(QXNET_ERR_PASSWORD_FORMAT);
         // Replaces every account, hidden ones included, with a single account whose failure count
         // and lock are 0.
         d.accounts = {Account{user, pwd, 0, 0}};
         d.initialized = true;
         if (!phone.empty()) d.resetPhone = phone;
         if (!mail.empty()) d.resetMail = mail;
         return OpResult{};
       }},
      {"initParams",
       [](Device& d, const Fields& req, const AddressCheck&, int64_t) {
         if (!d.initialized) return Fail(QXNET_ERR_NOT_AUTHORIZED);
         std::string user = req.Text("user"), password = req.Text("password");
         // A videoStandard of 0 keeps the current one.
         int cloud = Int(req, "cloud"), autoCheck = Int(req, "autoCheck"), vs = Int(req, "videoStandard");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         Account* a = FindAccount(d, user);
         if (!a) return Fail(QXNET_ERR_USER_NOT_EXIST);
         // Unlike Login, a wrong password here neither counts toward a lock nor looks at one.
         if (a->password != password) return Fail(QXNET_ERR_PASSWORD);
         d.cloudAccess = cloud;
         d.autoCheck = autoCheck;
         if (vs) d.videoStandard = vs;
         return OpResult{};
       }},
      {"resetDescription",
       [](Device& d, const Fields&, const AddressCheck&, int64_t) {
         if (!d.resetSupported || !d.pwdResetEnable) return Fail(QXNET_ERR_PWDRESET_DISABLED);
         // Each call makes a new code, so an earlier code stops working.
         d.securityCode = RandomCode(8);
         OpResult r;
         r.data["phone"] = Mask(d.resetPhone, 3, 4);
         r.data["mail"] = MaskMail(d.resetMail);
         // Without a text set through state, the QR text carries a fresh 12-character nonce on
         // each call.
         r.data["qr"] = d.qrTextSet ? d.qrText : "sn=" + d.serial + "&mac=" + d.Mac() + "&nonce=" + RandomCode(12);
         // Bit 0x04 of resetWays is the request-file way.
         r.data["fileWay"] = (d.resetWays & 0x04) ? 1 : 0;
         return r;
       }},
      {"checkCode",
       [](Device& d, const Fields& req, const AddressCheck&, int64_t) {
         std::string code = req.Text("code");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         // Checking the code keeps it; only resetPassword clears it.
         if (d.securityCode.empty() || code != d.securityCode) return Fail(QXNET_ERR_SECURITY_CODE);
         return OpResult{};
       }},
      {"resetPassword",
       [](Device& d, const Fields& req, const AddressCheck&, int64_t) {
         std::string code = req.Text("code"), pwd = req.Text("password"), user = req.Text("user");
         std::string phone = req.Text("phone");
         bool setPhone = req.Bool("setPhone");
         if (!req.Ok()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         if (!d.resetSupported || !d.pwdResetEnable) return Fail(QXNET_ERR_PWDRESET_DISABLED);
         if (d.securityCode.empty() || code != d.securityCode) return Fail(QXNET_ERR_SECURITY_CODE);
         if (!PasswordFormatOk(pwd)) return Fail(QXNET_ERR_PASSWORD_FORMAT);
         // An empty user resets the first account.
         Account* a = user.empty() ? (d.accounts.empty() ? nullptr : &d.accounts[0]) : FindAccount(d, user);
         if (!a) return Fail(QXNET_ERR_USER_NOT_EXIST);
         a->password = pwd;
         a->failed = 0;
         // The new password also lifts a lock, and clearing the code makes it work only once.
         a->lockedUntilMs = 0;
         d.securityCode.clear();
         // With setPhone the phone is replaced, even by an empty text.
         if (setPhone) d.resetPhone = phone;
         return OpResult{};
       }},
  };
  return table;
}

}  // namespace

bool IsMacOp(const std::string& op) { return MacOps().count(op) != 0; }

OpResult HandleSessionOp(Device& d, SessionCtx& s, const std::string& op, const Json::Value& req,
                         const AddressCheck& check) {
  auto it = SessionOps().find(op);
  // An unknown op fails without closing the session; a known op other than login, sent before
  // login, closes it.
  if (it == SessionOps().end()) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!s.loggedIn && op != "login") {
    OpResult r = Fail(QXNET_ERR_NOT_AUTHORIZED);
    r.effects.closeSession = true;
    return r;
  }
  return it->second(d, s, Fields(req), check);
}

OpResult HandleMacOp(Device& d, const std::string& op, const Json::Value& req, const AddressCheck& check,
                     int64_t nowMs) {
  auto it = MacOps().find(op);
  if (it == MacOps().end()) return Fail(QXNET_ERR_NOT_SUPPORTED);
  // MAC ops need no session; nowMs is handed on, though none of the ops here reads it.
  return it->second(d, Fields(req), check, nowMs);
}

Json::Value SearchFields(const Device& d, bool v6) {
  Json::Value j;
  j["ipVersion"] = v6 ? 6 : 4;
  // An IPv6 answer shows prefix length 64 as its mask and no gateway.
  j["ip"] = v6 ? d.ipv6 : d.Ip();
  j["port"] = d.port;
  j["mask"] = v6 ? "64" : d.ifs[0].mask;
  j["gateway"] = v6 ? "" : d.ifs[0].gateway;
  j["mac"] = d.Mac();
  j["type"] = d.type;
  j["vendorFlag"] = d.vendorFlag ? 1 : 0;
  j["dhcp"] = d.ifs[0].dhcp ? 1 : 0;
  j["serial"] = d.serial;
  j["version"] = d.version;
  j["model"] = d.model;
  j["vendor"] = d.vendor;
  j["ifName"] = d.ifs[0].name;
  j["httpPort"] = d.httpPort;
  j["videoIn"] = d.channels;
  j["alarmIn"] = d.alarmIn;
  j["alarmOut"] = d.alarmOut;
  j["initState"] = InitStateByte(d);
  j["resetWays"] = d.resetWays;
  j["caps"] = d.caps;
  j["resetAbility"] = d.resetAbility;
  return j;
}

Json::Value ToJson(const Device& d) {
  Json::Value j;
  j["index"] = d.index;
  j["kind"] = d.kind;
  j["type"] = d.type;
  j["model"] = d.model;
  j["serial"] = d.serial;
  j["vendor"] = d.vendor;
  j["vendorFlag"] = d.vendorFlag;
  j["version"] = d.version;
  j["hwVersion"] = d.hwVersion;
  j["hostname"] = d.hostname;
  j["buildDate"] = d.buildDate;
  j["ip"] = d.Ip();
  j["mask"] = d.ifs[0].mask;
  j["gateway"] = d.ifs[0].gateway;
  j["dhcp"] = d.ifs[0].dhcp;
  j["mac"] = d.Mac();
  j["interfaces"] = Json::arrayValue;
  for (auto& n : d.ifs) j["interfaces"].append(IfToJson(n));
  j["ipv6"] = d.ipv6;
  j["port"] = d.port;
  j["httpPort"] = d.httpPort;
  j["httpsPort"] = d.httpsPort;
  j["httpsEnable"] = d.httpsEnable;
  j["maxConnections"] = d.maxConnections;
  j["initialized"] = d.initialized;
  j["resetSupported"] = d.resetSupported;
  j["resetWays"] = d.resetWays;
  j["resetAbility"] = d.resetAbility;
  j["caps"] = d.caps;
  j["users"] = Json::arrayValue;
  for (auto& a : d.accounts) {
    Json::Value u;
    u["user"] = a.user;
    u["password"] = a.password;
    u["failed"] = a.failed;
    u["locked"] = a.lockedUntilMs != 0;
    u["hidden"] = a.hidden;
    j["users"].append(u);
  }
  j["blacklist"] = Json::arrayValue;
  for (auto& b : d.blacklist) j["blacklist"].append(b);
  j["resetPhone"] = d.resetPhone;
  j["resetMail"] = d.resetMail;
  j["pwdResetEnable"] = d.pwdResetEnable;
  if (d.qrTextSet) j["qrText"] = d.qrText;
  j["recordPasswords"] = Json::objectValue;
  for (auto& f : d.recordPasswords) j["recordPasswords"][f.first] = f.second;
  j["cloudAccess"] = d.cloudAccess;
  j["autoCheck"] = d.autoCheck;
  j["videoStandard"] = d.videoStandard;
  j["channels"] = d.channels;
  j["alarmIn"] = d.alarmIn;
  j["alarmOut"] = d.alarmOut;
  j["disks"] = d.disks;
  j["lockSeconds"] = d.lockSeconds;
  j["configs"] = d.configs;
  j["online"] = d.online;
  j["typeText"] = d.typeText;
  j["certState"] = d.certState;
  // The first server's device ID, also inside "gb28181".
  j["gbId"] = d.GbId();
  j["gb28181"] = GbJson(d.gb);
  j["serverAddress"] = ServerAddressJson(d.serverAddress);
  j["certs"] = CertsJson(d);
  j["streamMask"] = d.streamMask;
  j["devClass"] = d.devClass;
  j["videoStandards"] = Json::arrayValue;
  for (int v : d.videoStandards) j["videoStandards"].append(v);
  j["watermarks"] = Json::arrayValue;
  for (auto& w : d.watermarks) j["watermarks"].append(WatermarkJson(w));
  // Per channel: "type" or "type/profile" -> the record's named ints.
  j["titles"] = Json::arrayValue;
  for (auto& t : d.titles) j["titles"].append(t);
  j["focusSwitches"] = Json::arrayValue;
  for (int f : d.focusSwitches) j["focusSwitches"].append(f);
  j["cameraStates"] = Json::arrayValue;
  for (int c : d.cameraStates) j["cameraStates"].append(c);
  j["images"] = Json::arrayValue;
  for (auto& m : d.images) {
    Json::Value c(Json::objectValue);
    for (auto& kv : m) {
      // Map keys are read back as type*4 + profile: key / 4 is the type and key % 4 the profile,
      // shown as "1301/2"; records that are not per-profile show the type alone.
      const qxwire::TypedRecord* t = qxwire::FindTypedRecord(kv.first / 4);
      if (!t) continue;
      std::string key = std::to_string(t->type);
      if (t->perProfile) key += "/" + std::to_string(kv.first % 4);
      c[key] = ImageJson(*t, kv.second);
    }
    j["images"].append(c);
  }
  // The clock is shown as text in the form ApplyClockJson reads back.
  j["clock"] = WallText(DeviceWall(d));
  j["clockFrozen"] = d.clockFrozen;
  EncodeToJson(d, j);
  j["upgrade"] = UpgradeSettingsJson(d.upgrade);
  j["upgradeInfo"] = UpgradeInfoJson(d.upgradeInfo);
  j["remotes"] = RemotesJson(d.remotes, true);
  j["maintain"] = d.maintain;
  j["rebootMs"] = d.rebootMs;
  j["resetDropsSession"] = d.resetDropsSession;
  return j;
}

namespace {

// Reads list key of ints 0-255 by channel into out (entries past it ignored).
void ApplyByteList(const Fields& v, const char* key, std::vector<int>& out) {
  // Entries past out's size are skipped; a bad entry marks v and keeps that channel's value.
  const Json::Value& vs = v.Raw(key);
  if (vs.isArray()) {
    for (Json::ArrayIndex i = 0; i < vs.size() && i < Json::ArrayIndex(out.size()); ++i) {
      if (!vs[i].isIntegral() || vs[i].asLargestInt() < 0 || vs[i].asLargestInt() > 255)
        v.MarkBad(std::string(key) + ": not a list of 0-255");
      else
        out[i] = int(vs[i].asInt());
    }
  } else if (!vs.isNull()) {
    v.MarkBad(std::string(key) + ": not a list");
  }
}

// "videoStandards" (ints, by channel) and "watermarks" (objects merged into the channel's
// watermark); "channels" is applied before, and entries past it are ignored.
void ApplyChannelJson(Device& n, const Fields& v) {
  // Sizes the channel vectors to the channel count already read into n, so new channels get
  // factory entries before the lists below touch them.
  FitChannels(n);
  ApplyByteList(v, "videoStandards", n.videoStandards);
  // At most one watermark per channel; keys an entry leaves out keep the current value.
  std::vector<Fields> marks = v.Objects("watermarks", size_t(n.channels));
  for (size_t i = 0; i < marks.size(); ++i) {
    Watermark& w = n.watermarks[i];
    w.enable = marks[i].Bool("enable", w.enable);
    w.select = int(marks[i].Int("select", 0, kIntMax, w.select));
    w.text = marks[i].Text("text", w.text);
    w.deviceText = marks[i].Text("deviceText", w.deviceText);
  }
  // "images": per channel, "type" or "type/profile" -> the record's named ints, whole.
  std::vector<Fields> images = v.Objects("images", size_t(n.channels));
  for (size_t i = 0; i < images.size(); ++i) {
    // Keys come from the raw JSON of entry i, whose Fields are images[i].
    for (const std::string& key : v.Raw("images")[Json::ArrayIndex(i)].getMemberNames()) {
      int type = 0, profile = 0;
      char tail = 0;
      // "1301/2" gives 2 matches and "1300" gives 1; a per-profile type needs both parts and any
      // other type just one, so "1300/1" and "1301/2x" fail; without "/" the profile stays 0.
      int got = sscanf(key.c_str(), "%d/%d%c", &type, &profile, &tail);
      const qxwire::TypedRecord* t = qxwire::FindTypedRecord(type);
      if (!t || got != (t->perProfile ? 2 : 1) || profile < 0 || profile >= qxwire::kProfiles) {
        v.MarkBad("images: no record " + key);
        continue;
      }
      std::vector<int32_t> ints = ReadImage(*t, images[i].Object(key.c_str()));
      // The record's own int 1 must equal the key's profile.
      if (t->perProfile && ints[1] != profile) v.MarkBad("images: profile of " + key);
      // Stored even when marked bad; ApplyJson then drops the whole copy.
      n.images[i][ImageKey(type, profile)] = ints;
    }
  }
  // "titles" (UTF-8, at most 255 bytes in code page 936), "focusSwitches" and
  // "cameraStates" (0-255).
  std::vector<std::string> titles = v.Texts("titles", size_t(n.channels));
  for (size_t i = 0; i < titles.size(); ++i) {
    if (!qxwire::FitsCp936(titles[i], kTitleMax))
      v.MarkBad("titles: not a title of at most 255 bytes in code page 936");
    else
      n.titles[i] = titles[i];
  }
  ApplyByteList(v, "focusSwitches", n.focusSwitches);
  ApplyByteList(v, "cameraStates", n.cameraStates);
}

// "clockFrozen" stops the clock at its reading (false lets it run on from there);
// "clock" ("YYYY-MM-DD hh:mm:ss") moves it, running or standing.
void ApplyClockJson(Device& n, const Fields& v) {
  if (v.Has("clockFrozen")) {
    bool frozen = v.Bool("clockFrozen");
    // Freezing keeps the current reading; unfreezing turns the frozen reading into an offset, so
    // the clock runs on from there rather than jumping back to host time plus the old offset.
    if (frozen && !n.clockFrozen) n.clockFrozenAt = DeviceWall(n);
    if (!frozen && n.clockFrozen) n.clockOffset = n.clockFrozenAt - HostWall();
    n.clockFrozen = frozen;
  }
  // Applied after "clockFrozen", so a state with both sets the reading of a clock that is then
  // frozen.
  if (v.Has("clock")) {
    int64_t wall;
    if (!ParseWallText(v.Text("clock"), wall)) v.MarkBad("clock: not a time YYYY-MM-DD hh:mm:ss of 2000-2099");
    else SetDeviceWall(n, wall);
  }
}

}  // namespace

bool ApplyJson(Device& d, const Json::Value& state, std::string& error) {
  if (!state.isObject()) {
    error = "state must be an object";
    return false;
  }
  Fields v(state);
  // Every change goes to n; d is replaced only at the end, after v is Ok and the address is valid,
  // so a failed state leaves the device as it was.
  Device n = d;
  n.kind = v.Text("kind", n.kind);
  n.type = v.Text("type", n.type);
  n.model = v.Text("model", n.model);
  n.serial = v.Text("serial", n.serial);
  n.vendor = v.Text("vendor", n.vendor);
  n.vendorFlag = v.Bool("vendorFlag", n.vendorFlag);
  n.version = v.Text("version", n.version);
  n.hwVersion = v.Text("hwVersion", n.hwVersion);
  n.hostname = v.Text("hostname", n.hostname);
  n.buildDate = Int(v, "buildDate", n.buildDate);
  // Up to 16 interfaces replace the list; entry i is merged onto the old interface i, and one past
  // the old list onto a default interface.
  std::vector<Fields> ifList = v.Objects("interfaces", 16);
  if (!ifList.empty()) {
    std::vector<NetIf> ifs;
    for (size_t i = 0; i < ifList.size(); ++i) ifs.push_back(IfFromJson(ifList[i], i < n.ifs.size() ? n.ifs[i] : NetIf{}));
    n.ifs = ifs;
  }
  // Top-level keys apply to the first interface after the list, so they win over its first entry.
  n.ifs[0] = IfFromJson(v, n.ifs[0]);  // top-level ip, mask, gateway, mac, dhcp
  n.ipv6 = v.Text("ipv6", n.ipv6);
  n.port = int(v.Int("port", 1, 65535, n.port));
  n.httpPort = int(v.Int("httpPort", 0, 65535, n.httpPort));
  n.httpsPort = int(v.Int("httpsPort", 0, 65535, n.httpsPort));
  n.httpsEnable = v.Bool("httpsEnable", n.httpsEnable);
  n.maxConnections = Int(v, "maxConnections", n.maxConnections);
  n.initialized = v.Bool("initialized", n.initialized);
  n.resetSupported = v.Bool("resetSupported", n.resetSupported);
  n.resetWays = uint8_t(v.Int("resetWays", 0, 255, n.resetWays));
  n.resetAbility = uint8_t(v.Int("resetAbility", 0, 255, n.resetAbility));
  n.caps = uint8_t(v.Int("caps", 0, 255, n.caps));
  if (v.Has("users")) {
    n.accounts.clear();
    // "users" replaces every account and clears failure counts and locks; hidden accounts survive
    // only if they are listed.
    for (const Fields& u : v.Objects("users", 64))
      n.accounts.push_back(Account{u.Text("user"), u.Text("password"), 0, 0, u.Bool("hidden")});
  }
  if (v.Has("blacklist")) n.blacklist = v.Texts("blacklist", 1024);
  n.resetPhone = v.Text("resetPhone", n.resetPhone);
  n.resetMail = v.Text("resetMail", n.resetMail);
  n.pwdResetEnable = v.Bool("pwdResetEnable", n.pwdResetEnable);
  if (v.Has("qrText")) {
    // null goes back to the generated text
    const Json::Value& qr = v.Raw("qrText");
    if (!qr.isNull() && !qr.isString()) v.MarkBad("qrText must be a string or null");
    // null clears the set text, and resetDescription then makes one.
    n.qrTextSet = qr.isString();
    n.qrText = n.qrTextSet ? qr.asString() : std::string();
  }
  if (v.Has("recordPasswords")) {
    const Json::Value& files = v.Raw("recordPasswords");
    // When present, the files are replaced whole.
    n.recordPasswords.clear();
    if (!files.isObject() || files.size() > 1024)
      v.MarkBad("recordPasswords: not an object of at most 1024 files");
    else
      for (auto& name : files.getMemberNames()) {
        if (!files[name].isString())
          v.MarkBad("recordPasswords: a password is not a string");
        else
          n.recordPasswords[name] = files[name].asString();
      }
  }
  n.cloudAccess = Int(v, "cloudAccess", n.cloudAccess);
  n.autoCheck = Int(v, "autoCheck", n.autoCheck);
  n.videoStandard = Int(v, "videoStandard", n.videoStandard);
  // Read before ApplyChannelJson, which sizes the channel vectors to it.
  n.channels = int(v.Int("channels", 0, 65535, n.channels));
  n.alarmIn = int(v.Int("alarmIn", 0, 65535, n.alarmIn));
  n.alarmOut = int(v.Int("alarmOut", 0, 65535, n.alarmOut));
  n.disks = int(v.Int("disks", 0, 65535, n.disks));
  n.lockSeconds = Int(v, "lockSeconds", n.lockSeconds);
  const Json::Value& configs = v.Raw("configs");
  // Merged by name: the named configs are replaced and all others are kept.
  if (configs.isObject())
    for (auto& name : configs.getMemberNames()) n.configs[name] = configs[name];
  else if (!configs.isNull())
    v.MarkBad("configs: not an object");
  n.typeText = v.Text("typeText", n.typeText);
  n.certState = v.Text("certState", n.certState);
  std::string gbWhy;
  if (v.Has("gb28181") && !ApplyGb(n.gb, v.Object("gb28181"), gbWhy, true)) v.MarkBad("gb28181: " + gbWhy);
  if (v.Has("serverAddress") && !ApplyServerAddress(n.serverAddress, v.Object("serverAddress"), gbWhy))
    v.MarkBad("serverAddress: " + gbWhy);
  if (v.Has("gbId")) {
    Json::Value id;
    // "gbId" is wrapped as the first server's DeviceID and applied through ApplyGb after
    // "gb28181".
    id["Servers"][0]["DeviceID"] = v.Raw("gbId");
    if (!ApplyGb(n.gb, Fields(id), gbWhy, true)) v.MarkBad("gbId: " + gbWhy);
  }
  n.streamMask = int(v.Int("streamMask", 0, kIntMax, n.streamMask));
  n.devClass = int(v.Int("devClass", 0, 255, n.devClass));
  ApplyChannelJson(n, v);
  ApplyEncodeJson(n, v);
  ApplyClockJson(n, v);
  ApplyUpgradeSettings(n.upgrade, v.Object("upgrade"));
  ApplyUpgradeInfo(n.upgradeInfo, v.Object("upgradeInfo"));
  ApplyRemotes(n.remotes, v);
  ApplyMaintainJson(n, v);
  n.rebootMs = int(v.Int("rebootMs", 0, 24 * 3600 * 1000, n.rebootMs));
  n.resetDropsSession = v.Bool("resetDropsSession", n.resetDropsSession);
  if (!v.Ok()) {
    error = v.Problem();
    return false;
  }
  // The device's address must be dotted IPv4 once every change is in.
  if (!qxwire::IsValidV4(n.Ip())) {
    error = "invalid address " + n.Ip();
    return false;
  }
  d = std::move(n);
  return true;
}

namespace {

// What the configuration window reads of a kind: stream types, shared streams, video
// standards (KindStandard) and the type text; channels < 0 keeps the kind's count.
void ApplyKindInfo(Device& d, int channels, const std::string& password) {
  struct Info {
    int streamMask, devClass;
    const char* typeText;
    const char* certState;
  };
  static const std::map<std::string, Info> infos = {
      {"IPC", {6, 0, "Network Camera", "V3"}},
      {"SD", {2, 20, "Speed Dome Camera", "V2"}},  // alarm stream only
      {"NVR", {4, 0, "Network Video Recorder", "V3"}},
      {"DVR", {6, 20, "Digital Video Recorder", "V2"}},
  };
  auto it = infos.find(d.kind);
  // Unknown kinds take the IPC row.
  const Info& k = it != infos.end() ? it->second : infos.at("IPC");
  d.streamMask = k.streamMask;
  d.devClass = k.devClass;
  d.typeText = k.typeText;
  d.certState = k.certState;
  if (d.kind == "SD") d.videoStandard = 2;
  // Channel counts are capped: -ch99999 gives 65535.
  if (channels >= 0) d.channels = std::min(channels, 65535);
  FitChannels(d);
  // An account the user lists do not show.
  if (d.initialized) d.accounts.push_back(Account{"installer", password, 0, 0, true});
}

}  // namespace

Device MakeDevice(int index, const std::string& kindSpec, const std::string& ip, uint16_t port,
                  const std::string& password, int lockSeconds) {
  Device d;
  d.index = index;
  // "-chN" anywhere gives the device N video channels.
  std::string spec = kindSpec;
  // -1 keeps the kind's channel count.
  int channels = -1;
  size_t chPos = spec.find("-ch");
  // "-ch" with a digit after it: up to five digits are read and removed, so "NVR-ch32-noreset"
  // gives 32 channels, kind NVR and variant "noreset", and "IPC-ch4" leaves "IPC" with no variant.
  if (chPos != std::string::npos && chPos + 3 < spec.size() && std::isdigit(static_cast<unsigned char>(spec[chPos + 3]))) {
    size_t end = chPos + 3;
    while (end < spec.size() && std::isdigit(static_cast<unsigned char>(spec[end])) && end - chPos < 8) ++end;
    channels = std::stoi(spec.substr(chPos + 3, end - chPos - 3));
    spec.erase(chPos, end - chPos);
  }
  std::string kind = spec.substr(0, spec.find('-'));
  // The variant is everything after the first '-', empty when there is none.
  std::string variant = spec.find('-') == std::string::npos ? "" : spec.substr(spec.find('-') + 1);
  d.kind = kind;
  sockaddr_in a{};
  qxwire::ToSockaddr(ip, port, a);
  // The address in host order is the source of the MAC, serial, hostname and IPv6 address.
  uint32_t h = ntohl(a.sin_addr.s_addr);
  char mac[32], serial[48], hex[16];
  snprintf(mac, sizeof mac, "02:7f:%02x:%02x:%02x:%02x", (h >> 24) & 255, (h >> 16) & 255, (h >> 8) & 255,
           h & 255);
  snprintf(hex, sizeof hex, "%08X", h);
  NetIf n;
  n.name = "eth0";
  n.ip = ip;
  n.mask = "255.0.0.0";
  n.gateway = "127.0.0.254";
  n.mac = mac;
  n.dns = {"127.0.0.53"};
  d.ifs.push_back(n);
  d.port = port;
  d.vendor = "Vantor";
  d.hwVersion = "1.00";
  d.lockSeconds = lockSeconds;
  struct KindInfo {
    const char* type;
    const char* model;
    const char* version;
    int channels, alarmIn, alarmOut, disks;
  };
  static const std::map<std::string, KindInfo> kinds = {
      {"IPC", {"IPC", "Demo IPC Pebble", "2.840.0000000.5.R", 1, 1, 1, 0}},
      {"SD", {"SD", "Demo SD Heron", "2.800.0000002.0.R", 1, 7, 2, 0}},
      {"NVR", {"NVR", "Demo NVR Harbor", "4.001.0000001.3.R", 16, 16, 6, 2}},
      {"DVR", {"DVR", "Demo XVR Quay", "4.000.0000005.1.R", 8, 8, 3, 1}},
  };
  auto it = kinds.find(kind);
  // An unknown kind becomes "IPC", with the IPC row.
  const KindInfo& k = it != kinds.end() ? it->second : kinds.at("IPC");
  if (it == kinds.end()) d.kind = "IPC";
  d.type = k.type;
  d.model = k.model;
  d.version = k.version;
  d.channels = k.channels;
  d.alarmIn = k.alarmIn;
  d.alarmOut = k.alarmOut;
  d.disks = k.disks;
  // Packed as year << 16 | month << 8 | day: index 13 gives month 2, day 14 of 2023.
  d.buildDate = (2023 << 16) | (((index % 12) + 1) << 8) | ((index % 28) + 1);
  snprintf(serial, sizeof serial, "%s%s", d.type.substr(0, 2).c_str(), hex);
  d.serial = std::string("DEMO") + serial;
  d.hostname = d.kind + "-" + hex;
  if (d.kind == "NVR") {
    NetIf e1 = n;
    e1.name = "eth1";
    e1.ip = "192.168.254.1";
    e1.mask = "255.255.255.0";
    e1.gateway = "";
    // eth1's MAC differs only in its first byte, 06 instead of 02.
    e1.mac = std::string(mac).replace(0, 2, "06");
    d.ifs.push_back(e1);
  }
  // Even indexes get 0x15 and odd ones 0x16; the variants below replace these.
  d.resetWays = (index % 2 == 0) ? 0x15 : 0x16;  // phone or mail, request file, new QR
  // Every third device (index 0, 3, 6, ...) gets caps 0x02.
  d.caps = (index % 3 == 0) ? 0x02 : 0;
  d.resetPhone = "13800001234";
  d.resetMail = "owner@example.com";
  // "uninit" leaves the device with no accounts, and "noreset" turns reset support off.
  d.initialized = variant != "uninit";
  d.resetSupported = variant != "noreset";
  if (d.initialized) d.accounts = {Account{"admin", password, 0, 0}};
  // Password reset demo variants, one for every way the reset page tells apart.
  if (variant == "qrphone") d.resetWays = 0x11;       // new QR code, phone
  else if (variant == "qrmail") d.resetWays = 0x12;   // new QR code, e-mail
  else if (variant == "oldqr") d.resetWays = 0x03;    // phone and e-mail without the new QR code
  else if (variant == "xml") d.resetWays = 0x04;      // request file only
  else if (variant == "noway") d.resetWays = 0x00;
  else if (variant == "pwdoff") d.pwdResetEnable = false;
  else if (variant == "foreign") {
    d.vendor = "Quillmoor";  // an invented maker
    d.vendorFlag = false;
  }
  if (variant == "v6") {
    char v6[64];
    snprintf(v6, sizeof v6, "fd00::7f:%x:%x/64", (h >> 16) & 0xffff, h & 0xffff);
    d.ipv6 = v6;
  }
  d.encodeKind = EncodeKindFor(d.kind, variant);
  d.upgradeInfo.serial = variant == "foreign" ? "Quillmoor QC-100" : d.model;
  // Fits the channels, so FactoryGb below sees the final count.
  ApplyKindInfo(d, channels, password);
  // One channel entry per video channel, as the kind and its suffix give them.
  d.gb = FactoryGb(index, d.channels);
  d.serverAddress = FactoryServerAddress();
  return d;
}

PictureLook LookOf(const Device& d, int ch) {
  PictureLook look;
  int p = ProfileNow(d, ch);
  const auto& m = d.images[size_t(ch)];
  // Brightness of the profile in force, clamped to 0-100; grey when its day-night colour value is
  // 2.
  look.brightness = std::max(0, std::min(100, int(m.at(ImageKey(1301, p))[2])));
  look.grey = m.at(ImageKey(1316, p))[2] == 2;
  look.clock = WallText(DeviceWall(d));
  return look;
}

}  // namespace devemu

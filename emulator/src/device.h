// State of one emulated device and the device-side handling of every wire op.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qxwire {
class Fields;
}

namespace devemu {

struct NetIf {
  std::string name, ip, mask, gateway, mac;
  bool dhcp = false;
  int mtu = 1500;
  std::vector<std::string> dns;
};

struct Account {
  std::string user, password;
  int failed = 0;
  int64_t lockedUntilMs = 0;
  bool hidden = false;              // logs in, but the user lists do not show it
};

struct Watermark {
  bool enable = false;
  int select = 1;                   // 1: the user text is shown, else the device text
  std::string text, deviceText;
};

struct Fault {
  std::string op;       // wire op or "*"
  std::string action;   // "error", "delay", "drop", "answer", "silent"
  uint32_t code = 0;
  int delayMs = 0;
  int remaining = 1;
  Json::Value match;  // object: only requests that hold these members (objects: as a subset)
  Json::Value data;   // "answer": the results answered instead of the op's (the op does not run)
};

// How a device takes a firmware upgrade (state "upgrade"; run in upgrade.cpp).
struct UpgradeSettings {
  int64_t speed = 0;             // bytes per second taken; 0: as fast as they come
  int installMs = 1000;          // install time, reported in percent
  int rebootMs = 2000;           // off line after installing
  // "ok", or a scripted outcome: "refuseStart", "refuseSend", "dropTransfer",
  // "dropAfterTransfer", "hang", "failInstall", "noReturn".
  std::string outcome = "ok";
  int64_t at = -1;               // dropTransfer / hang: after this many bytes (-1: half)
  int backMs = 0;                // the drops: off line this long (0: connections drop only)
  uint32_t code = 0x8000006Au;   // error of the refusals (busy)
};

// What a device tells of its firmware for the cloud version check (op "upgradeInfo",
// upgradeinfo.cpp); its SN, version, build date and video standard are the device's own,
// so the version follows an installed upgrade.
struct UpgradeInfo {
  int vendor = 1;
  std::string serial;               // the firmware line ("Serial" text)
  std::string language = "English";
  std::string tag1, tag2;
};

// A device behind a recorder (state "remotes", op "remoteUpgradeInfo", upgradeinfo.cpp):
// the firmware it runs, and the one it runs once its recorder has installed an upgrade
// (empty: the recorder's upgrade leaves it as it is).
struct RemoteDevice {
  std::string deviceId, sn, version, afterUpgrade;
};

// GB28181 platform access (gb28181.cpp): the one state that "VSP_GAYS" by name, type
// 9001 and the control interface read and write. Texts and ints of a server by the
// order of qxwire::kGbServerTexts / kGbServerInts (gb_records.h).
struct GbEntry {
  std::string id;
  int level = 0;
};
struct GbServer {
  std::string texts[7];
  int64_t ints[7] = {};
  std::vector<GbEntry> channels, alarms;  // one per video channel (at most 256) / alarm input
  std::vector<std::string> audioOuts;
};
struct GbAccess {
  int enable = 0;
  int deviceMode = 0;
  GbServer servers[2];
};
// The platform server address of type 9002.
struct ServerAddress {
  std::string address;
  int port = 0;
};

// "AutoMaintain", "Locales" and "NTP" at their factory values, by name (maintain.cpp).
Json::Value FactoryMaintain();

struct Device {
  int index = 0;
  std::string kind;                 // IPC, SD, NVR, DVR
  std::string type, model, serial, vendor, version, hwVersion, hostname;
  int buildDate = 0;                // (year << 16) | (month << 8) | day
  bool vendorFlag = true;
  std::vector<NetIf> ifs;           // ifs[0] carries the device's reachable address
  std::string ipv6;                 // non-empty: the device also answers searches as IPv6
  int port = 37777, httpPort = 80, httpsPort = 443;
  bool httpsEnable = true;
  int maxConnections = 10;
  bool initialized = true;
  bool resetSupported = true;
  uint8_t resetWays = 0;            // bit 0 phone, 1 mail, 2 request file, 4 new QR
  uint8_t resetAbility = 1;
  uint8_t caps = 0;                 // bit 1: P/N choice at initialisation
  std::vector<Account> accounts;
  std::vector<std::string> blacklist;  // client addresses refused at login
  std::string resetPhone, resetMail, securityCode;
  bool pwdResetEnable = true;
  bool qrTextSet = false;           // false: descriptions carry a generated QR text
  std::string qrText;               // the QR text of descriptions when set (any length)
  // Passwords of recording files, by file name (the name after the last '/').
  std::map<std::string, std::string> recordPasswords;
  int cloudAccess = 0, autoCheck = 0, videoStandard = 1;
  int channels = 1, alarmIn = 0, alarmOut = 0, disks = 0;
  int lockSeconds = 300;
  Json::Value configs{Json::objectValue};  // further configurations by name
  // Device information of the configuration window.
  std::string typeText;             // device type text (state 20)
  std::string certState;            // certificate capability text ("V2", "V3")
  // GB28181 access; the first server's device ID (digits) names the device's certificate
  // request. The server address of type 9002.
  GbAccess gb;
  ServerAddress serverAddress;
  // Certificates: the device's own request key (PEM, made at the first request) and what
  // was imported.
  std::string certKeyPem;
  struct Cert {
    int kind;                       // 1 CA, 2 user, 4 encryption, 6 remote
    std::string subject, user;
  };
  std::vector<Cert> certs;
  std::vector<std::string> crls;    // issuers of the imported revocation lists
  int streamMask = 0;               // stream types besides Regular: 4 Motion, 2 Alarm
  int devClass = 0;                 // 20: Motion and Alarm streams share the Regular stream's settings
  std::vector<int> videoStandards;  // per channel: 0 the 25 fps family, else 30 fps
  std::vector<Watermark> watermarks;  // per channel
  // Records by configuration type, per channel, keyed by ImageKey(type, profile); the one
  // state every view of a channel's image reads and writes.
  std::vector<std::map<int, std::vector<int32_t>>> images;
  std::vector<std::string> titles;  // per channel, UTF-8 ("ChannelTitle")
  std::vector<int> focusSwitches;   // per channel ("VideoInOptions")
  std::vector<int> cameraStates;    // per channel: 2 a camera is connected, 0 none
  // Encode configuration: the capability profile (encode.h) and, per channel, the one
  // "Encode" table that configuration items, JSON requests and the control interface share.
  std::string encodeKind = "cam4m";
  std::vector<Json::Value> encodes;
  // Device clock: host local time + offset, or standing still at frozenAt (seconds of
  // the civil time counted as if it were UTC).
  int64_t clockOffset = 0;
  bool clockFrozen = false;
  int64_t clockFrozenAt = 0;
  // The clock's upkeep ("AutoMaintain", "Locales", "NTP" by name, as the wire carries
  // them), how long a reboot keeps the device off line, and whether a factory reset
  // drops the session before its answer.
  Json::Value maintain = FactoryMaintain();
  int rebootMs = 3000;
  bool resetDropsSession = false;
  bool online = true;
  std::vector<Fault> faults;
  UpgradeSettings upgrade;
  UpgradeInfo upgradeInfo;
  std::vector<RemoteDevice> remotes;  // at most kMaxRemotes

  const std::string& Ip() const { return ifs[0].ip; }
  // The first GB28181 server's device ID.
  const std::string& GbId() const { return gb.servers[0].texts[3]; }
  const std::string& Mac() const { return ifs[0].mac; }
};

// Key of a typed record in Device::images (profile 0 for types without profiles).
inline int ImageKey(int type, int profile) { return type * 4 + profile; }
// Factory value of a typed record of a device kind (ints, size first).
std::vector<int32_t> FactoryImageRecord(const std::string& kind, int type, int profile);

// Factory channel title of channel ch (0-based).
std::string FactoryTitle(int ch);

// The "upgrade" state object; applying one (fields absent keep their value, a wrong one
// marks v bad).
Json::Value UpgradeSettingsJson(const UpgradeSettings& u);
void ApplyUpgradeSettings(UpgradeSettings& u, const qxwire::Fields& v);

// The "upgradeInfo" state object; applying one (fields absent keep their value).
Json::Value UpgradeInfoJson(const UpgradeInfo& u);
void ApplyUpgradeInfo(UpgradeInfo& u, const qxwire::Fields& v);
// The "remotes" state list; applying one replaces the list when the state names it.
constexpr size_t kMaxRemotes = 4096;  // all the device library takes in one answer
// The list as the state shows it, or (withAfterUpgrade false) as the device reports it.
Json::Value RemotesJson(const std::vector<RemoteDevice>& remotes, bool withAfterUpgrade);
void ApplyRemotes(std::vector<RemoteDevice>& remotes, const qxwire::Fields& v);
// An installed upgrade of a recorder: the devices behind it take their new firmware.
void RemotesAfterUpgrade(Device& d);

// Full state as JSON (control "get", fleet files) and applying such JSON.
Json::Value ToJson(const Device& d);
// Applies the given fields; false with a message when a value is unusable.
bool ApplyJson(Device& d, const Json::Value& v, std::string& error);
// Search answer fields ("device" object of a search answer).
Json::Value SearchFields(const Device& d, bool v6);
// Makes a device of a kind for address ip (index i); see DefaultKinds().
Device MakeDevice(int index, const std::string& kind, const std::string& ip, uint16_t port,
                  const std::string& password, int lockSeconds);

// What a handled op asks of the emulator besides its answer.
struct Effects {
  bool move = false;          // address or port changed: rebind after the answer
  bool closeSession = false;  // close the session after the answer
  bool dropSession = false;   // close the session instead of answering
  bool reboot = false;        // after the answer: off line for the device's rebootMs, then back
};

// Result of one op on a device.
struct OpResult {
  bool ok = true;
  uint32_t error = 0;
  Json::Value data{Json::objectValue};
  Effects effects;
  Json::Value logged;  // kept in the call log beside the result when not null
  static OpResult Failed(uint32_t code) {
    OpResult r;
    r.ok = false;
    r.error = code;
    return r;
  }
};

// Context of a call that arrives on a TCP session.
struct SessionCtx {
  bool loggedIn = false;
  std::string user;
  std::string peerIp;
  int openSessions = 0;       // logged-in sessions of this device, this one excluded
  int64_t nowMs = 0;
  // Encode items staged on this session and not yet committed: channel * 4 + stream
  // (0-2 main Regular, Motion, Alarm; 3 sub) -> setting -> value as staged.
  std::map<int, std::map<std::string, int>> encodeStage;
};

// Checks the address a device is asked to take: valid IPv4 on loopback, not used by
// another device. Provided by the emulator.
using AddressCheck = std::function<bool(const Device&, const std::string& ip, uint16_t port)>;

// Session op "upgradeInfo": the first firmware entry of the device.
OpResult UpgradeInfoOp(Device& d, SessionCtx& s, const qxwire::Fields& req, const AddressCheck& check);
// Session op "remoteUpgradeInfo": the devices behind the device and their firmware.
OpResult RemoteUpgradeInfoOp(Device& d, SessionCtx& s, const qxwire::Fields& req, const AddressCheck& check);

OpResult HandleSessionOp(Device& d, SessionCtx& s, const std::string& op, const Json::Value& req,
                         const AddressCheck& check);
OpResult HandleMacOp(Device& d, const std::string& op, const Json::Value& req, const AddressCheck& check,
                     int64_t nowMs);
bool IsMacOp(const std::string& op);

// What the live picture of a channel shows of the device (stream.cpp draws it).
struct PictureLook {
  int brightness = 50;  // colour record of the profile in force, 0-100
  bool grey = false;    // day/night mode BlackWhite in that profile
  std::string clock;    // device clock, "YYYY-MM-DD hh:mm:ss"
};
PictureLook LookOf(const Device& d, int ch);

}  // namespace devemu

// Device emulator: a fleet of network video devices on loopback addresses, speaking
// the wire protocol of devsdk/wire/wire.h. Used in-process by tests (this class) and
// as the program orvemu (emulator/main.cpp).
//
// All device state lives on one reactor thread; every public call is carried out there
// and waits for its result, so calls are safe from any thread.
//
// Control requests (Control() in-process, one JSON object per line on the control
// socket of orvemu), "device" is an index, a MAC or the current IPv4 address:
//   {"cmd":"list"}                                   -> {"devices":[{index,ip,mac,kind,initialized,online}]}
//   {"cmd":"get","device":d}                         -> {"device":{full state}}
//   {"cmd":"set","device":d,"state":{...}}           -> changes state fields (an address change moves it);
//        "qrText": the QR text of reset descriptions, any length ("" an empty one, null: generated)
//        "recordPasswords": {file name: password} of recording files (replaces the map)
//        "clock": "YYYY-MM-DD hh:mm:ss" moves the device clock; "clockFrozen": true stops it
//        (both together: stands at that time), false lets it run on
//        "videoStandards": [int by channel], "watermarks": [{enable,select,text,deviceText}]
//        by channel, "streamMask", "devClass", "typeText"; users[].hidden: not in the lists
//        "encodeKind": capability profile ("cam4m", "dome", "xvr", "noaudio", "nosub");
//        "encodes": ["Encode" table or null by channel], each checked for its shape (its
//        values are not: a bit rate outside its range is kept)
//   {"cmd":"offline","device":d} / {"cmd":"online","device":d}
//   {"cmd":"reboot","device":d,"downMs":n}           -> off line for downMs (default 2000), then back
//   {"cmd":"dropSessions","device":d}                -> closes its TCP sessions, stays on line
//   {"cmd":"securityCode","device":d}                -> {"code":"..."} (empty until a description was asked)
//   {"cmd":"fault","device":d,"op":o,"action":a,"code":c,"delayMs":n,"count":k}
//        op: a wire op name or "*"; action: "error" (answer with code), "delay" (answer
//        after delayMs), "drop" (close the session / no answer), "answer" (answer "ok"
//        with the members of "data", an object, instead of the op's results; the op does
//        not run), e.g. "data":{"answer":{"result":false}} for a transmitJson, "silent"
//        (on a logged-in session only: the request is taken and never answered, the
//        session stays open; with op "*" a device that logs in and then says nothing);
//        count: calls affected (1)
//        "match": {member: value}: only requests of op carrying these members (as logged
//        under "args"), e.g. {"type":1309} for the backlight record alone; an object
//        member matches as a subset, e.g. {"request":{"method":"configManager.setConfig",
//        "params":{"channel":3}}} for one JSON request's method on one channel
//   "set"/"get" also carry "cameraStates": [int by channel], 2 a camera connected, 0 none
//        (every channel 2 unless the state or fleet file says otherwise)
//   {"cmd":"clearFaults","device":d}                 -> every device when d is absent
//   {"cmd":"log","since":seq,"device":d}             -> {"entries":[{seq,device,ip,op,transport,args,result}],"next":seq,
//                                                        "upgradePeak":n}; UDP entries also carry
//                                                        "source", the sender's address
//   {"cmd":"clearLog"}                               -> also starts the upgrade peak anew
//   {"cmd":"dropStreams","device":d}                 -> closes its live-video connections
//   {"cmd":"focusPeaks","device":d,"channel":c,"values":[n,..]}
//        -> the channel's next focus texts carry these peaks in order (then the slow wave)
//   Live video ops in the log: "startPlay" (channel, streamType), "realPlay" (channel);
//   faults on them refuse a play ("error") or drop its connection ("drop").
// Firmware upgrade, per device through "set" (and the fleet file): "upgrade":{"speed":
// bytes/s (0 unthrottled),"installMs","rebootMs","outcome","at","backMs","code"}. outcome
// scripts the next upgrades: "ok", "refuseStart" / "refuseSend" (refused with code),
// "dropTransfer" (connections drop after "at" bytes, default half the file),
// "dropAfterTransfer", "hang" (no progress after "at" bytes; at >= the size: after the
// transfer), "failInstall" (fails at 50 %), "noReturn" (installs, never comes back); the
// drops keep the device off line for backMs (0: only its connections drop). A device
// checks the file's first 8 bytes (no known kind: the install fails) and comes back from
// its reboot running the version the file names ("\nFWVER=<version>\n" near its start).
// "get" shows "upgradeState" (idle, accepted, receiving, hanging, installing); each
// upgrade leaves one log entry: op "upgrade", args {upgrade, size, bytes, kind, version,
// script}, result "installed", "badKind", "installFailed", "droppedMidTransfer",
// "droppedAfterTransfer", "stopped", "sessionLost" or "overrun".
// Cloud version check, per device through "set" (and the fleet file): "upgradeInfo":
// {"vendor","serial" (the firmware line; default the model, "Quillmoor QC-100" for
// "-foreign"),"language","tag1","tag2"}; op "upgradeInfo" reports them with the device's
// SN ("serial"), "version", "buildDate" and "videoStandard".
// A recorder's devices behind it: "remotes": [{"deviceId","sn","version","afterUpgrade"}]
// (at most 256; a list given replaces the old one); op "remoteUpgradeInfo" reports each
// with its "version", and an installed upgrade of the recorder gives every one with an
// "afterUpgrade" that version.
// Answers carry "ok" and, on failure, "message".
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devemu {

struct FleetOptions {
  int count = 0;                      // devices made from options
  std::string start = "127.1.0.1";    // first address
  uint16_t servicePort = 37777;
  uint16_t searchPort = 0;            // 0: the SDK default (or QXSDK_SEARCH_PORT)
  std::string password = "admin123";  // password of initialised devices' "admin"
  std::vector<std::string> kinds;     // cycle of kinds; empty: the mixed default cycle
  Json::Value devices;                // explicit devices (fleet file "devices" array)
  int lockSeconds = 300;              // account lock after too many wrong passwords
  Json::Value upgrade;                // "upgrade" state every device starts with (fleet file)
};

// Reads a fleet file: {"start":..,"count":..,"servicePort":..,"searchPort":..,
// "password":..,"kinds":[..],"upgrade":{..},"devices":[{state fields}]}. Explicit devices
// come first; "upgrade" is the firmware upgrade state of every device (a device's own
// "upgrade" fields override it).
bool LoadFleetFile(const std::string& path, FleetOptions& out, std::string& error);

// Encode abilities by kind: IPC a 4M camera, SD a speed dome, DVR a recorder whose
// Motion and Alarm streams share the Regular one's settings, NVR a recorder without audio;
// the variant "-nosub" has no sub stream.
// Kinds of the default cycle: "IPC", "SD", "NVR", "DVR", "IPC-uninit", "IPC-noreset",
// "NVR-uninit", "SD-v6", "DVR-uninit". Further variants of any kind, for the password
// reset ways: "-qrphone", "-qrmail" (new QR code), "-oldqr", "-xml", "-noway", "-pwdoff"
// ("PwdReset" switched off), "-foreign" (another maker). "-chN" gives N video channels.
// Initialised devices also hold a hidden "installer" account (the fleet password) that
// logs in but is not in the user lists.
std::vector<std::string> DefaultKinds();

class Emulator {
 public:
  Emulator();
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Builds the fleet and starts serving; false with a message when an address or port
  // cannot be taken.
  bool Start(const FleetOptions& options, std::string* error = nullptr);
  void Stop();
  bool Running() const;

  uint16_t SearchPort() const;
  int Count();

  // Control socket of orvemu: a Unix socket path, or a TCP port on 127.0.0.1 (0 = any;
  // the chosen port is returned).
  bool ListenControlUnix(const std::string& path, std::string* error = nullptr);
  int ListenControlTcp(uint16_t port, std::string* error = nullptr);

  Json::Value Control(const Json::Value& request);

  // Shorthands of Control().
  Json::Value Device(int index);
  bool Set(int index, const Json::Value& state);
  bool SetOnline(int index, bool online);
  bool Reboot(int index, int downMs);
  bool DropSessions(int index);
  std::string SecurityCode(int index);
  // match: only requests carrying these members (see "fault" above).
  bool InjectFault(int index, const std::string& op, const std::string& action, uint32_t code = 0, int delayMs = 0,
                   int count = 1, const Json::Value& match = Json::Value());
  Json::Value Log(uint64_t since = 0);
  void ClearLog();
  // Log entries of one op (any device when index < 0).
  std::vector<Json::Value> Calls(const std::string& op, int index = -1);

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace devemu

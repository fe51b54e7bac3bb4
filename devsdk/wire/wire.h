// Wire protocol between the device libraries (devsdk) and devices (the emulator).
//
// TCP session (device service port, 37777 by default)
//   Every message is a frame: 4-byte big-endian length N (1..4 MiB), then N bytes of
//   UTF-8 JSON holding one object. The client sends requests, the device answers each
//   with the same "id"; the device never sends anything unasked, so the session runs
//   unchanged through a plain TCP forwarder (the P2P proxy's local port).
//     request: {"id": n, "op": "<op>", ...arguments}
//     answer:  {"id": n, "ok": true, ...results} or {"id": n, "ok": false, "error": code}
//   The first request of a session must be "login"; a device closes the session after a
//   failed login. A closed connection is how the client learns that the device dropped.
//   One exception to "never unasked": after the client asked for a firmware upgrade on the
//   session (upgradeSend), the device pushes that upgrade's progress as event frames
//   without "id" (below) until it ends. They still only answer the client's request and
//   flow on the same connection, so a plain forwarder passes them unchanged.
//   Data frames carry raw bytes instead of JSON: length word with bit 31 set (N = the low
//   31 bits, 1..kMaxDataFrame), then N bytes. Only the client sends them, only for the
//   upgrade it started on the session with upgradeSend.
//   ops (arguments -> results):
//     login      user, password, mode             -> serial, type, channels, alarmIn, alarmOut,
//                                                    disks, limitLogin, leftLogin, lockLeft
//     logout                                      -> (device closes the session afterwards)
//     keepalive                                   ->
//     getConfig  name, channel                    -> config (object)
//     setConfig  name, channel, config            -> restart (bool); a changed address makes
//                                                    the device move after the answer
//     queryState type                             -> state: 15 version fields, 17 streamMask,
//                                                    20 typeText
//     queryAbility type (26)                      -> ability: videoIn, alarmIn, alarmOut,
//                                                    streamMask, watermark
//     getDevConfig command, channel               -> 1: attr (system attributes of the channel,
//                                                    with devClass and videoStandard);
//                                                    8: time (year, month, day, hour, minute,
//                                                    second); 20: watermark (enable, select,
//                                                    text, deviceText) of the channel
//     setDevConfig command (8), channel, time     -> (an impossible date is refused)
//     queryUsers list ("short"/"extended")        -> users [{id, group, name, password}]; the
//                                                    short list cuts passwords to 15 characters
//     operateUser list, operation (6), new, old   -> new and old: {name, password}; the account
//                                                    of that name whose password old holds takes
//                                                    new's (through the short list: 15 compared
//                                                    and set); old's id, when given, names the
//                                                    account (one name may be listed twice)
//     recordFilePassword file                     -> password of the recording file of that name
//                                                    (the name after the path's last '/');
//                                                    an unknown file fails
//     getConfigByType type, channel, profile      -> record: the type's named ints
//                                                    (typed_records.h) of that channel/profile
//     setConfigByType type, channel, record       -> restart; the profile is the record's
//     upgradeStart type (1), size (1..INT_MAX)    -> upgrade (the device's number of it); a
//                                                    device runs one upgrade at a time
//     upgradeSend upgrade                         -> ; the client then sends the file in data
//                                                    frames, at most kUpgradeWindow bytes past
//                                                    the last "received" event
//     upgradeStop upgrade                         -> ; ends the transfer or install (also
//                                                    answered for upgrades already over)
//     upgradeInfo                                 -> info: the first firmware entry {vendor,
//                                                    videoStandard, buildTime {year, month,
//                                                    day, hour, minute, second}, serial,
//                                                    language, sn, version, tag1, tag2}
//     remoteUpgradeInfo                           -> remotes [{deviceId, sn, version}]: the
//                                                    devices behind a recorder and the
//                                                    firmware each runs (none: empty)
//   Upgrade events (device -> client, no id), one of:
//     {"event":"upgrade","upgrade":u,"received":n}   bytes taken so far (rising, <= size)
//     {"event":"upgrade","upgrade":u,"install":p}    install percent 0..100, after the
//                                                    whole file was received
//     {"event":"upgrade","upgrade":u,"result":b}     installed (true) or failed (false); the
//                                                    last event; a device that installed
//                                                    reboots afterwards (connections drop)
//   Encode configuration (each channel keeps one "Encode" table: "MainFormat" Regular, Motion,
//   Alarm and "ExtraFormat", each {Video {Compression, Profile, Width, Height, FPS, BitRate,
//   BitRateControl, Quality, GOP}, VideoEnable, AudioEnable, Audio {Compression, Frequency}}):
//     encodeQuery  channel, value2, text3, standard, value5, value6, text7, value8, item
//                                                 -> value: the item's page JSON from the table
//                                                    with this session's stage laid over it and
//                                                    brought within the device's abilities;
//                                                    value2 indexes the stream types Regular,
//                                                    Motion (mask 4), Alarm (mask 2) of main
//                                                    items; the device uses its own video
//                                                    standard; the rest is carried, not read
//     encodeStage  channel, b1, b2, b3, b4, item, value
//                                                 -> staged (false: unknown item, or a sub
//                                                    stream or audio the device lacks); main
//                                                    items on stream type b1, sub items on the
//                                                    sub stream; kept by the session only
//     encodeCommit                                -> writes the session's stage as staged, all
//                                                    or nothing; a value outside the device's
//                                                    abilities fails it (the stage is kept)
//     queryStateEx type (15), channel             -> formats [{code, frequency}] (at most 64)
//     queryStateEx type (14)                      -> states [int by channel]: 2 a camera is
//                                                    connected, 0 none
//     transmitJson request {method, params}       -> answer: JSON of the request's method;
//                                                    "configManager.getConfig" / "setConfig" of
//                                                    "Encode" by channel ("result" false for a
//                                                    table of the wrong shape);
//                                                    "configManager.getDefault" of "VideoColor"
//                                                    by channel -> params.table: the factory
//                                                    colour (Brightness, Contrast, Gamma,
//                                                    Saturation) by profile, or one object;
//                                                    another method fails the call
//   Named configurations per channel: "ChannelTitle" {Name} (UTF-8), "VideoInOptions"
//   {BacklightMode, DayNightColor, WdrLevel, HlcLevel, FocusSwitch}; only FocusSwitch is
//   written through it, the others come from the records of the profile in force.
//   "VideoColor" {Colors: 24 x {Brightness, Contrast, Saturation, Hue, ColorMode}}, read
//   only: entries 0-2 are profiles 0-2 of the channel's type-1301 records (ColorMode
//   numbered as there), the others the device's own.
//
// Live video (a second TCP connection to the same address and port, so a forwarder
// carries it like the session):
//   on the session: startPlay channel, streamType -> token (one use, expires after 10 s)
//   on a new connection, as its only request: realPlay token -> (answer), then the device
//   streams messages of stream.h until either side closes or the session ends: JPEG
//   pictures of 640 x 480 at 10 per second, and while the channel's focus switch is 1,
//   5 times a second the text {"FocusStatus":{"AutofocusPeak":n}}.
//
// UDP (search port, 37810 by default; one JSON object per datagram)
//   Probes and requests go to a device's own address (IP-list search) or to the
//   emulated network's broadcast address (network-card search, and every request that
//   names a device by MAC). Devices answer from their own address to the sender.
//     {"op":"search","seq":n}                      -> {"op":"search","seq":n,"device":{search fields}}
//                                                     (a dual-stack device answers twice: ipVersion 4 and 6)
//     {"op":"<mac op>","seq":n,"mac":"..",...}     -> {"op":..,"seq":n,"mac":..,"ok":..,"error":..,...}
//     mac ops: modifyNet (device: search fields), initAccount (user, password, phone, mail),
//              initParams (user, password, cloud, autoCheck, videoStandard),
//              resetDescription (-> phone, mail, qr, fileWay 1: request file offered),
//              checkCode (code, phone),
//              resetPassword (user, password, code, phone, setPhone)
//   Only the device whose MAC matches (case-insensitive) answers a mac op.
//
// Loopback emulated network: the broadcast address is 127.255.255.255. Linux delivers
// such a datagram to sockets bound to 127.255.255.255 (with SO_REUSEADDR, to every one
// of them) but not to sockets bound to a single 127.x.y.z address, so an emulator
// listens once on 127.255.255.255:<search port> and hands each probe to its devices,
// which answer from their own unicast sockets. Environment:
//   QXSDK_SEARCH_PORT=n  use another search port (tests give every fleet its own).
//   QXSDK_REAL_NIC=1     probe the real broadcast address of the named local interface
//                        instead of loopback (only inside a private network namespace).
#pragma once

#include <json/json.h>

#include <netinet/in.h>

#include "fields.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qxwire {

constexpr uint16_t kDefaultServicePort = 37777;
constexpr uint16_t kDefaultSearchPort = 37810;
constexpr uint32_t kMaxFrame = 4u * 1024 * 1024;
// Nesting the parser accepts; deeper text is refused like any other malformed text.
constexpr int kMaxDepth = 200;
constexpr const char* kLoopbackBroadcast = "127.255.255.255";

// JSON text, compact, without a trailing newline.
std::string ToText(const Json::Value& v);
// Parses one JSON object; false on anything else (never throws; nesting beyond
// kMaxDepth is refused). Read the result through Fields.
bool FromText(const char* data, size_t len, Json::Value& out);

// Frame of one message.
std::string EncodeFrame(const Json::Value& v);

// Data frames (firmware bytes of an upgrade).
constexpr uint32_t kDataFrameFlag = 0x80000000u;
constexpr uint32_t kMaxDataFrame = 256u * 1024;
// Bytes a client may send past the device's last confirmation.
constexpr int64_t kUpgradeWindow = 4 * 1024 * 1024;
// The 4-byte head of a data frame of n bytes (1..kMaxDataFrame).
std::string DataFrameHead(size_t n);

// Collects bytes of a stream and hands out complete frames.
class FrameReader {
 public:
  void Feed(const char* data, size_t len);
  // 1: a message was taken; 0: need more bytes; -1: malformed stream (a data frame
  // included: only a reader that expects them takes them, through NextAny).
  int Next(Json::Value& out);
  // As Next, and 2: a data frame was taken; data and len point into the reader's buffer,
  // valid until the next Feed.
  int NextAny(Json::Value& out, const char*& data, size_t& len);
  size_t Buffered() const { return m_buf.size() - m_pos; }

 private:
  std::string m_buf;
  size_t m_pos = 0;  // start of the first frame not taken
};

uint16_t SearchPort();
bool UseRealNic();
// Where a broadcast probe goes for the local address named by the caller.
std::string BroadcastAddressFor(const std::string& localIp);

// Address helpers.
bool ToSockaddr(const std::string& ip, uint16_t port, sockaddr_in& out);
std::string IpOf(const sockaddr_in& a);
bool IsLoopbackV4(const std::string& ip);
bool IsValidV4(const std::string& ip);
std::string MacLower(const std::string& mac);

// Socket helpers; each returns -1 on failure with errno set.
int UdpSocket(const std::string& bindIp, uint16_t port, bool reuse, bool broadcast);
bool SetNonBlocking(int fd);
void SetBigBuffers(int fd);
// A non-blocking TCP socket listening on ip:port (port 0: any); -1 with the reason.
int TcpListen(const std::string& ip, uint16_t port, std::string& error);
// The local port a socket is bound to (0 when it cannot be told).
uint16_t LocalPort(int fd);
// Connects with a time-out; returns the connected (blocking) socket or -1.
int ConnectTcp(const std::string& ip, uint16_t port, int timeoutMs, int& errOut);
// Blocking frame I/O with an absolute deadline (steady clock, ms since epoch of
// std::chrono::steady_clock). Return false on time-out (timedOut = true) or error;
// ReadFrame sets malformed when the peer sent something that is not a frame.
bool SendAll(int fd, const std::string& data, int64_t deadlineMs);
bool ReadFrame(int fd, FrameReader& reader, Json::Value& out, int64_t deadlineMs, bool& timedOut,
               bool* malformed = nullptr);

int64_t NowMs();

// Reads a file holding one JSON object (as FromText); false with the reason.
bool ReadJsonFile(const std::string& path, Json::Value& out, std::string& error);

// Copies text into a fixed char field, always terminated, rest zero.
void CopyText(char* dst, size_t size, const std::string& src);
// Text of a fixed char field (stops at the first zero or at size).
std::string FieldText(const char* src, size_t size);
// Copies text whole into a fixed char field, rest zero; false, and the field untouched, when
// it does not fit with its end or holds a zero byte.
bool FitText(char* dst, size_t size, const std::string& src);
// Text of a fixed char field for the wire; false when its end is not inside the field.
bool TextOut(const char* src, size_t size, Json::Value& out);

}  // namespace qxwire

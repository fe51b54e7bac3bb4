// Reading of device answers into the library's records, apart from the sockets so that
// tests and the fuzz target reach them. Every field is read through qxwire::Fields: a
// wrong answer to a call fails it with QXNET_ERR_RETURN_DATA, a wrong datagram is
// dropped; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxnetsdk.h"
#include "wire.h"

namespace qxnet {

// Outcome of one request on a session.
struct Reply {
  bool ok = false;
  DWORD error = 0;
  Json::Value data;
};

// The error of a failed answer: its code, or QXNET_ERR_RETURN_DATA when it carries
// none that can be used (absent, 0, not a 32-bit code).
DWORD ErrorOf(const qxwire::Fields& answer);
// An answer's outcome: "ok" must be a flag; a failure carries its error.
Reply ReadReply(const Json::Value& answer);

// Fields of a login answer; also read from a failed one, which may tell the logins left
// and the lock time.
struct LoginInfo {
  std::string serial;
  int alarmIn = 0, alarmOut = 0, disks = 0, channels = 0;
  int limitLogin = 5, leftLogin = 0, lockLeft = 0;
  bool hasLeftLogin = false;
};
// The level text of a certificate state answer; false when absent or too long for out.
bool ReadCertLevel(const Json::Value& data, char* out, size_t size);
bool ReadLoginInfo(const Json::Value& answer, LoginInfo& out);
void FillDeviceInfo(const LoginInfo& in, QXNET_DEVICEINFO& out);
void FillDeviceInfoEx(const LoginInfo& in, QXNET_DEVICEINFO_EX& out);

// Results of session calls; false when the answer does not hold them.
bool ReadConfigText(const Json::Value& data, std::string& text);  // "config" object as text
bool ReadRestart(const Json::Value& data, bool& restart);
// "record" of a configuration type as ints (size and, per profile, profile as asked).
bool ReadTypedRecord(const Json::Value& data, int type, int profile, int32_t* out, size_t ints);
bool ReadVersionInfo(const Json::Value& data, QXDEV_VERSION_INFO& out);
bool ReadSystemAttr(const Json::Value& data, QXDEV_SYSTEM_ATTR_CFG& out);
bool ReadDspCap(const Json::Value& data, QXDEV_DSP_ENCODECAP& out);
// The type text, cut to size - 1 bytes and terminated; the rest of out is zeroed.
bool ReadTypeText(const Json::Value& data, char* out, size_t size);
bool ReadEnableInfo(const Json::Value& data, QX_DEV_ENABLE_INFO& out);
bool ReadDevTime(const Json::Value& data, QXDEV_TIME& out);
// Texts arrive in UTF-8 and are stored in code page 936; dwSize is left as it was.
bool ReadWatermark(const Json::Value& data, __QXDEV_WATERMAKE_CFG& out);
// "formats" of a channel (at most QXNET_MAX_AUDIO_ENCODE); dwSize is left as it was.
bool ReadAudioEncodeInfo(const Json::Value& data, tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO& out);
// "states" of a camera state answer (one int per channel, at most 65536): the first
// min(room, states) into out[i].emConnectionState with nChannel i; filled gets their count.
// Nothing is written unless the answer is whole.
bool ReadCameraStates(const Json::Value& data, NET_CAMERA_STATE_INFO* out, size_t room, int& filled);
// Type 9001: the data fields of both servers and the first element of each array
// (when the caller attached one) from "servers"; a text that does not fit is refused,
// never cut. The caller's arrays are checked and zeroed by the caller first.
bool ReadGbServersEx(const Json::Value& data, QXNET_GB28181_EX& out);
// Type 9002: "server" {"Address", "Port"}; dwSize is left as it was.
bool ReadServerAddress(const Json::Value& data, QXNET_SERVER_ADDRESS& out);
// "answer" object of a JSON request, as compact text.
bool ReadJsonAnswer(const Json::Value& data, std::string& text);

// Firmware upgrade: the device's number of an accepted upgradeStart, and one event it
// pushes (false: not a well-formed upgrade event, drop it).
bool ReadUpgradeStart(const Json::Value& data, int64_t& upgrade);
struct UpgradeEvent {
  enum Kind { kReceived, kInstall, kResult } kind = kReceived;
  int64_t upgrade = 0;
  int64_t received = 0;  // kReceived: 0..INT_MAX
  int install = 0;       // kInstall: 0..100
  bool ok = false;       // kResult
};
bool ReadUpgradeEvent(const Json::Value& frame, UpgradeEvent& out);

// The first firmware entry of an "upgradeInfo" answer; texts arrive in UTF-8 and are
// stored in code page 936 whole (a text that does not fit fails the answer).
bool ReadUpgradeInfoEntry(const Json::Value& data, QXNET_UPGRADE_INFO_ENTRY& out);
// "remotes" of a "remoteUpgradeInfo" answer (at most QXNET_MAX_REMOTE_DEVICES, each with its "sn" and
// "version", "deviceId" optional): the first min(room, devices) into out, filled gets their
// count and total the devices'. Nothing is written unless the whole answer is well formed.
bool ReadRemoteUpgradeInfo(const Json::Value& data, QXNET_REMOTE_UPGRADE_ENTRY* out, size_t room, int& filled,
                           int& total);
// The cloud service's answer body to a version check: HasNewVersion, NewVersion and
// PackageUrl (an http or https address; required with a new version); AnswerSize is left
// as it was. False, out untouched, for anything else.
bool ReadCloudCheckAnswer(const char* body, size_t len, tagNET_OUT_CLOUD_UPGRADER_CHECK& out);

// One user of a user list answer.
struct UserEntry {
  int id = 0, group = 0;
  std::string name, password;
};
// Password of a recording file: present, at most room bytes.
bool ReadRecordFilePassword(const Json::Value& data, size_t room, std::string& password);
// At most room users (a longer list is cut).
bool ReadUserList(const Json::Value& data, size_t room, std::vector<UserEntry>& out);

// UTF-8 text into a code page 936 field of size bytes: cut at a character boundary and
// terminated; a character code page 936 lacks becomes '?'. False (field untouched) for
// text that is not UTF-8.
bool Utf8ToCp936(const std::string& text, char* out, size_t size);

// One device of a search answer, every field checked.
struct SearchDevice {
  int ipVersion = 4, port = 0;
  std::string ip, mask, gateway, mac, type, serial, version, model, vendor, ifName;
  int vendorFlag = 0, dhcp = 0, httpPort = 0, videoIn = 0, alarmIn = 0, alarmOut = 0;
  int initState = 0, resetWays = 0, caps = 0, resetAbility = 0;
};
// A datagram answering search probe seq; false (drop it) for anything else.
bool ReadSearchAnswer(const char* data, size_t len, uint32_t seq, SearchDevice& out);
void FillSearchInfo(const SearchDevice& dev, const std::string& localIp, DEVICE_SEARCH_INFO& out);
void FillIpListAnswer(const SearchDevice& dev, QXNET_IPLIST_ANSWER& out);

// A datagram met while waiting for the answer to a MAC-addressed request.
enum class MacAnswer {
  kNotOurs,  // unreadable, or not the answer of this op, seq and MAC: dropped
  kOk,       // answer holds the datagram
  kFailed,   // ours, but failed: error holds the code (QXNET_ERR_RETURN_DATA when wrong)
};
MacAnswer ReadMacAnswer(const char* data, size_t len, const std::string& op, uint32_t seq, const std::string& mac,
                        Json::Value& answer, DWORD& error);
// Results of the reset description.
// fileWay, when asked: 1 when the device also offers the reset by request file.
bool ReadResetDescription(const Json::Value& answer, std::string& phone, std::string& mail, std::string& qr,
                          int* fileWay = nullptr);

// Live video: the token of "startPlay" (8 to 128 hex digits).
bool ReadPlayToken(const Json::Value& data, std::string& token);

}  // namespace qxnet

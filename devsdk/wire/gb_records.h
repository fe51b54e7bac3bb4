// GB28181 platform access ("VSP_GAYS" by name, configuration type 9001) and the platform
// server address (type 9002) as the wire carries them: their JSON keys and limits, shared
// by the device libraries and the emulated devices so that both read them alike.
//
// "VSP_GAYS": {"Enable", "DeviceMode", "Servers": [server, server]}
// server:     {"AccessMode", "SipServerId", "Domain", "SipServerIp", "DeviceID", "Password",
//              "LocalSipPort", "SipServerPort", "RegExpires", "RegInterval", "KeepAlive",
//              "MaxTimeouts", "CivilCode", "IntervideoId",
//              "Channels": [{"ID", "Level"}], "Alarms": [{"ID", "Level"}], "AudioOuts": ["ID"]}
// Type 9001 carries the servers of that shape with the first entry of each list only;
// type 9002 is {"Address", "Port"}. A write names only what it changes: absent keys, and
// list entries past those sent, keep the device's values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxwire {

constexpr const char* kGbEnable = "Enable";          // 0 or 1: the module switch
constexpr const char* kGbDeviceMode = "DeviceMode";  // the device's own; the program keeps it
constexpr const char* kGbServers = "Servers";
constexpr size_t kGbServerCount = 2;

// Text fields of a server, with the most bytes the device holds (UTF-8, no zero byte): by
// name, and through type 9001, whose SIP server address field is wider.
struct GbTextKey {
  const char* key;
  size_t max;
  size_t maxTyped;
};
constexpr GbTextKey kGbServerTexts[] = {
    {"SipServerId", 23, 23}, {"Domain", 127, 127},  {"SipServerIp", 31, 127}, {"DeviceID", 23, 23},
    {"Password", 23, 23},    {"CivilCode", 23, 23}, {"IntervideoId", 23, 23},
};
constexpr size_t kGbServerTextCount = sizeof kGbServerTexts / sizeof kGbServerTexts[0];

// Where a record (the by-name record or a type-9001 server) keeps those texts, in the same
// order; both name their fields alike.
struct GbTextField {
  size_t offset, size;
};
template <class R>
struct GbTexts {
  static constexpr GbTextField fields[kGbServerTextCount] = {
      {offsetof(R, szSipServerId), sizeof(R::szSipServerId)},   {offsetof(R, szDomain), sizeof(R::szDomain)},
      {offsetof(R, szSipServerIp), sizeof(R::szSipServerIp)},   {offsetof(R, szDeviceId), sizeof(R::szDeviceId)},
      {offsetof(R, szPassword), sizeof(R::szPassword)},         {offsetof(R, szCivilCode), sizeof(R::szCivilCode)},
      {offsetof(R, szIntervideoId), sizeof(R::szIntervideoId)},
  };
  static char* At(R& r, size_t k) { return reinterpret_cast<char*>(&r) + fields[k].offset; }
  static const char* At(const R& r, size_t k) { return reinterpret_cast<const char*>(&r) + fields[k].offset; }
};
// Int fields of a server with their ranges.
struct GbIntKey {
  const char* key;
  int64_t lo, hi;
};
constexpr int64_t kGbInt32Min = -2147483647LL - 1;
constexpr int64_t kGbInt32Max = 2147483647LL;
constexpr GbIntKey kGbServerInts[] = {
    {"AccessMode", 0, 3},
    {"LocalSipPort", 0, 65535},
    {"SipServerPort", 0, 65535},
    {"RegExpires", kGbInt32Min, kGbInt32Max},
    {"RegInterval", kGbInt32Min, kGbInt32Max},
    {"KeepAlive", kGbInt32Min, kGbInt32Max},
    {"MaxTimeouts", kGbInt32Min, kGbInt32Max},
};
constexpr const char* kGbChannels = "Channels";
constexpr const char* kGbAlarms = "Alarms";
constexpr const char* kGbAudioOuts = "AudioOuts";
constexpr const char* kGbEntryId = "ID";
constexpr const char* kGbEntryLevel = "Level";
constexpr size_t kGbEntryIdMax = 23;

// Type 9002.
constexpr const char* kServerAddress = "Address";
constexpr const char* kServerPort = "Port";
constexpr size_t kServerAddressMax = 63;

}  // namespace qxwire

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

// Text fields of a server, with the most bytes the device holds (UTF-8, no zero byte).
struct GbTextKey {
  const char* key;
  size_t max;
};
constexpr GbTextKey kGbServerTexts[] = {
    {"SipServerId", 23}, {"Domain", 127},   {"SipServerIp", 31},  {"DeviceID", 23},
    {"Password", 23},    {"CivilCode", 23}, {"IntervideoId", 23},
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

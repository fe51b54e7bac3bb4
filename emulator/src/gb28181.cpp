/*
 * Builds, shows and changes a device's GB28181 platform access and its platform server address.
 * The access holds two servers, each with text and number settings and lists of channel, alarm and
 * audio-out entries. FactoryGb fills the first server from the device number. GbJson and
 * ServerJson render the state, while ApplyGb, ApplyServer and ApplyEntries write the requested
 * fields onto a copy that is kept only when every check passes. The by-name path (GbConfig,
 * SetGbConfig) shows every entry and checks texts against the by-name limits; the typed path
 * (GetGbType, SetGbType) shows and accepts only the first entry of each list.
 */
#include "gb28181.h"

#include <algorithm>
#include <cstdio>

#include "fields.h"
#include "gb_records.h"
#include "qxnetsdk.h"

namespace devemu {

using qxwire::Fields;

namespace {

// The counts of the key tables must match the seven texts and seven ints that FactoryGb writes for
// the first server.
constexpr size_t kTextCount = sizeof qxwire::kGbServerTexts / sizeof qxwire::kGbServerTexts[0];
constexpr size_t kIntCount = sizeof qxwire::kGbServerInts / sizeof qxwire::kGbServerInts[0];
static_assert(kTextCount == 7 && kIntCount == 7, "server fields");
// Room of the by-name record: the device keeps no more entries than it can show there.
constexpr size_t kMaxChannels = 256;
constexpr size_t kAlarmInputs = 4;
constexpr size_t kAudioOuts = 2;

// Gives the fixed ten characters, the three-character type and n as seven zero-padded digits:
// twenty characters, which fit the 24-byte buffer with its terminator. For example, Code("131",
// 2001) gives "9900000000" + "131" + "0002001".
std::string Code(const char* type, int n) {
  char id[24];
  snprintf(id, sizeof id, "9900000000%s%07d", type, n % 10000000);
  return id;
}

// Writes at most count entries, so a count of 1 shows only the first entry of the list.
Json::Value EntriesJson(const std::vector<GbEntry>& list, size_t count) {
  Json::Value out(Json::arrayValue);
  for (size_t i = 0; i < list.size() && i < count; ++i) {
    Json::Value e;
    e[qxwire::kGbEntryId] = list[i].id;
    e[qxwire::kGbEntryLevel] = list[i].level;
    out.append(e);
  }
  return out;
}

// Entries by index; a list longer than the device's, or a wrong entry, marks c bad.
void ApplyEntries(std::vector<GbEntry>& list, const Fields& c, const char* key) {
  // An absent key leaves the list as it is.
  if (!c.Has(key)) return;
  const Json::Value& raw = c.Raw(key);
  // A list can be changed but never lengthened. A shorter array updates only the leading entries,
  // and the rest keep their values.
  if (raw.isArray() && raw.size() > list.size()) {
    c.MarkBad(std::string(key) + ": more entries than the device has");
    return;
  }
  std::vector<Fields> entries = c.Objects(key, list.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // An entry that leaves out ID or the level keeps the value it has now.
    std::string id = entries[i].Text(qxwire::kGbEntryId, list[i].id);
    if (id.size() > qxwire::kGbEntryIdMax || id.find('\0') != std::string::npos)
      c.MarkBad(std::string(key) + ".ID: too long");
    // The id is stored even when it was marked bad; ApplyGb drops the whole copy in that case.
    list[i].id = id;
    list[i].level = int(entries[i].Int(qxwire::kGbEntryLevel, qxwire::kGbInt32Min, qxwire::kGbInt32Max, list[i].level));
  }
}

Json::Value ServerJson(const GbServer& s, size_t count) {
  Json::Value j;
  for (size_t k = 0; k < kTextCount; ++k) j[qxwire::kGbServerTexts[k].key] = s.texts[k];
  for (size_t k = 0; k < kIntCount; ++k) j[qxwire::kGbServerInts[k].key] = Json::Int64(s.ints[k]);
  j[qxwire::kGbChannels] = EntriesJson(s.channels, count);
  j[qxwire::kGbAlarms] = EntriesJson(s.alarms, count);
  j[qxwire::kGbAudioOuts] = Json::arrayValue;
  for (size_t i = 0; i < s.audioOuts.size() && i < count; ++i) j[qxwire::kGbAudioOuts].append(s.audioOuts[i]);
  return j;
}

void ApplyServer(GbServer& s, const Fields& c, bool typed) {
  for (size_t k = 0; k < kTextCount; ++k) {
    const qxwire::GbTextKey& t = qxwire::kGbServerTexts[k];
    std::string text = c.Text(t.key, s.texts[k]);
    // The typed flag picks the wider limits of the typed path; an embedded zero byte is refused
    // either way.
    if (text.size() > (typed ? t.maxTyped : t.max) || text.find('\0') != std::string::npos)
      c.MarkBad(std::string(t.key) + ": longer than the device holds");
    s.texts[k] = text;
  }
  for (size_t k = 0; k < kIntCount; ++k) {
    const qxwire::GbIntKey& t = qxwire::kGbServerInts[k];
    s.ints[k] = c.Int(t.key, t.lo, t.hi, s.ints[k]);
  }
  ApplyEntries(s.channels, c, qxwire::kGbChannels);
  ApplyEntries(s.alarms, c, qxwire::kGbAlarms);
  // Audio outs are plain texts, not objects, and take the same length and zero-byte rule as entry
  // ids.
  if (c.Has(qxwire::kGbAudioOuts)) {
    const Json::Value& raw = c.Raw(qxwire::kGbAudioOuts);
    if (raw.isArray() && raw.size() > s.audioOuts.size()) c.MarkBad("AudioOuts: more entries than the device has");
    std::vector<std::string> outs = c.Texts(qxwire::kGbAudioOuts, s.audioOuts.size());
    for (size_t i = 0; i < outs.size(); ++i) {
      if (outs[i].size() > qxwire::kGbEntryIdMax || outs[i].find('\0') != std::string::npos)
        c.MarkBad("AudioOuts: too long");
      s.audioOuts[i] = outs[i];
    }
  }
}

}  // namespace

GbAccess FactoryGb(int index, int channels) {
  GbAccess g;
  g.enable = 1;
  g.deviceMode = 2;
  // The channel count is clamped to 1..256: 0 gives one entry, and 300 gives 256.
  const size_t n = size_t(std::max(1, std::min(channels, int(kMaxChannels))));
  for (int s = 0; s < 2; ++s) {
    GbServer& v = g.servers[s];
    // Both servers get full-size lists, so a later request can fill server 2 entry by entry.
    v.channels.assign(n, GbEntry());
    v.alarms.assign(kAlarmInputs, GbEntry());
    v.audioOuts.assign(kAudioOuts, std::string());
  }
  GbServer& one = g.servers[0];
  const std::string texts[7] = {
      "99000000002000000001", "9900000000", "192.0.2.20", Code("132", index), "gbpass01", "990000", "990000000"};
  const int64_t ints[7] = {QXNET_GB_ACCESS_GB28181, 5060, 5060, 3600, 60, 60, 3};
  for (size_t k = 0; k < 7; ++k) {
    one.texts[k] = texts[k];
    one.ints[k] = ints[k];
  }
  // Channel ids come from index*1000+i+1, so device 2 gets 2001, 2002 and so on; levels cycle 1,
  // 2, 3, 4.
  for (size_t i = 0; i < n; ++i) one.channels[i] = {Code("131", index * 1000 + int(i) + 1), 1 + int(i % 4)};
  for (size_t i = 0; i < kAlarmInputs; ++i) one.alarms[i] = {Code("134", index * 1000 + int(i) + 1), 2};
  for (size_t i = 0; i < kAudioOuts; ++i) one.audioOuts[i] = Code("137", index * 1000 + int(i) + 1);
  // Only the first number of server 2 is set; its texts and entries stay empty.
  g.servers[1].ints[0] = QXNET_GB_ACCESS_OFF;
  return g;
}

ServerAddress FactoryServerAddress() { return ServerAddress{"192.0.2.10", 9500}; }

Json::Value GbJson(const GbAccess& g) {
  Json::Value j;
  j[qxwire::kGbEnable] = g.enable;
  j[qxwire::kGbDeviceMode] = g.deviceMode;
  // Renders all entries, since kMaxChannels is at least the length of any list FactoryGb creates.
  for (const GbServer& s : g.servers) j[qxwire::kGbServers].append(ServerJson(s, kMaxChannels));
  return j;
}

bool ApplyGb(GbAccess& g, const Fields& c, std::string& why, bool typed) {
  // The copy n takes every change, and g is replaced only at the end when c is still ok; a bad
  // server therefore changes nothing at all.
  GbAccess n = g;
  n.enable = int(c.Int(qxwire::kGbEnable, 0, 1, n.enable));
  n.deviceMode = int(c.Int(qxwire::kGbDeviceMode, qxwire::kGbInt32Min, qxwire::kGbInt32Max, n.deviceMode));
  const Json::Value& raw = c.Raw(qxwire::kGbServers);
  // More than two servers are marked bad, and only the leading ones are read.
  if (raw.isArray() && raw.size() > qxwire::kGbServerCount) c.MarkBad("Servers: more than two");
  std::vector<Fields> servers = c.Objects(qxwire::kGbServers, qxwire::kGbServerCount);
  for (size_t i = 0; i < servers.size(); ++i) ApplyServer(n.servers[i], servers[i], typed);
  if (!c.Ok()) {
    why = c.Problem();
    return false;
  }
  g = n;
  return true;
}

Json::Value ServerAddressJson(const ServerAddress& s) {
  Json::Value j;
  j[qxwire::kServerAddress] = s.address;
  j[qxwire::kServerPort] = s.port;
  return j;
}

bool ApplyServerAddress(ServerAddress& s, const Fields& c, std::string& why) {
  std::string address = c.Text(qxwire::kServerAddress, s.address);
  int port = int(c.Int(qxwire::kServerPort, 0, 65535, s.port));
  // An over-long address is still read, but the c.Ok() check below keeps s unchanged.
  if (address.size() > qxwire::kServerAddressMax || address.find('\0') != std::string::npos)
    c.MarkBad("Address: longer than 63 bytes");
  if (!c.Ok()) {
    why = c.Problem();
    return false;
  }
  s = ServerAddress{address, port};
  return true;
}

Json::Value GbConfig(const Device& d) { return GbJson(d.gb); }

uint32_t SetGbConfig(Device& d, const Fields& c, const AddressCheck&, Effects&) {
  std::string why;
  // The by-name set must name Servers; enable and mode are optional.
  c.Need({qxwire::kGbServers});
  return ApplyGb(d.gb, c, why, false) ? 0 : QXNET_ERR_ILLEGAL_PARAM;
}

bool IsGbType(int type) { return type == QXNET_CFG_GB28181_EX || type == QXNET_CFG_SERVER_ADDRESS; }

OpResult GetGbType(Device& d, int type) {
  OpResult r;
  if (type == QXNET_CFG_SERVER_ADDRESS) {
    r.data["server"] = ServerAddressJson(d.serverAddress);
    return r;
  }
  // Type 9001 shows the first entry of each list.
  r.data["servers"] = Json::arrayValue;
  // A count of 1 limits each list to its first entry.
  for (const GbServer& s : d.gb.servers) r.data["servers"].append(ServerJson(s, 1));
  return r;
}

OpResult SetGbType(Device& d, int type, const Fields& req) {
  std::string why;
  if (type == QXNET_CFG_SERVER_ADDRESS) {
    Fields s = req.Need({"server"}).Object("server");
    s.Need({qxwire::kServerAddress, qxwire::kServerPort});
    // Both the address and the port must be present; ApplyServerAddress changes s only when both
    // pass.
    if (!req.Ok() || !ApplyServerAddress(d.serverAddress, s, why)) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  } else {
    // The servers of the record, each with at most the first entry of its lists.
    Json::Value access;
    // Only Servers is copied into the record, so enable and deviceMode keep their current values
    // through ApplyGb. Any type other than the server address takes this branch.
    access[qxwire::kGbServers] = req.Need({"servers"}).Raw("servers");
    // A server object whose channel, alarm or audio-out list holds two or more entries is refused
    // before anything is applied.
    for (const Json::Value& s : access[qxwire::kGbServers])
      for (const char* list : {qxwire::kGbChannels, qxwire::kGbAlarms, qxwire::kGbAudioOuts})
        if (s.isObject() && s[list].isArray() && s[list].size() > 1) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
    Fields c(access);
    // A servers value that is not an array is refused, even though Objects alone might read
    // nothing from it.
    if (!req.Ok() || !access[qxwire::kGbServers].isArray() || !ApplyGb(d.gb, c, why, true))
      return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  }
  OpResult r;
  // A successful set reports that no restart is needed.
  r.data["restart"] = false;
  return r;
}

}  // namespace devemu

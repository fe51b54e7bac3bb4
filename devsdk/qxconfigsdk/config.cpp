// Named configurations: JSON text <-> fixed record, one table entry per name.
#include "qxconfigsdk.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codepage.h"
#include "gb_records.h"
#include "maintain_records.h"
#include "wire.h"

namespace {

using qxwire::CopyText;
using qxwire::FieldText;
using qxwire::Fields;

// size must equal the caller's recordSize exactly, or parse and pack are refused.
struct Layout {
  DWORD size;
  // Fills the zeroed record; false when the JSON is not that configuration.
  std::function<void(const Fields&, void*)> parse;
  // When this returns false, QXCfg_PackConfig returns FALSE and writes nothing into the buffer.
  std::function<bool(const void*, Json::Value&)> pack;  // false: the record cannot be packed
};

// Parsers read through Fields and fill the record even from a bad text; the caller
// looks at Ok() and clears the record then.
void ParseNetwork(const Fields& j, void* rec) {
  auto* n = static_cast<CFG_NETWORK_INFO*>(rec);
  // Only "Interfaces" is required; the texts beside it are optional.
  j.Need({"Interfaces"});
  CopyText(n->szHostName, sizeof n->szHostName, j.Text("Hostname"));
  CopyText(n->szDomain, sizeof n->szDomain, j.Text("Domain"));
  CopyText(n->szDefInterface, sizeof n->szDefInterface, j.Text("DefaultInterface"));
  // At most QXCFG_MAX_INTERFACES entries are taken, and nInterfaceNum is set to the number read.
  std::vector<Fields> list = j.Objects("Interfaces", QXCFG_MAX_INTERFACES);
  n->nInterfaceNum = int(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Fields& e = list[i];
    CFG_NETWORK_INTERFACE& f = n->stuInterfaces[i];
    CopyText(f.szName, sizeof f.szName, e.Text("Name"));
    CopyText(f.szIP, sizeof f.szIP, e.Text("IPAddress"));
    CopyText(f.szSubnetMask, sizeof f.szSubnetMask, e.Text("SubnetMask"));
    CopyText(f.szDefGateway, sizeof f.szDefGateway, e.Text("DefaultGateway"));
    f.bDhcpEnable = e.Bool("DhcpEnable") ? TRUE : FALSE;
    // At most two DNS servers, one for each slot of szDnsServers.
    std::vector<std::string> dns = e.Texts("DnsServers", 2);
    for (size_t k = 0; k < dns.size(); ++k) CopyText(f.szDnsServers[k], sizeof f.szDnsServers[k], dns[k]);
    // MTU lies in 0..65535 and defaults to 1500 when absent.
    f.nMTU = int(e.Int("MTU", 0, 65535, 1500));
    // Valid defaults to true when absent.
    f.bValid = e.Bool("Valid", true) ? TRUE : FALSE;
    CopyText(f.szMacAddress, sizeof f.szMacAddress, e.Text("PhysicalAddress"));
  }
}

Json::Value PackNetwork(const void* rec) {
  auto* n = static_cast<const CFG_NETWORK_INFO*>(rec);
  Json::Value j;
  j["Hostname"] = FieldText(n->szHostName, sizeof n->szHostName);
  j["Domain"] = FieldText(n->szDomain, sizeof n->szDomain);
  j["DefaultInterface"] = FieldText(n->szDefInterface, sizeof n->szDefInterface);
  j["Interfaces"] = Json::arrayValue;
  // The count is clamped to 0..QXCFG_MAX_INTERFACES before stuInterfaces is indexed: nInterfaceNum
  // -3 packs no interfaces, and one above the maximum packs only the maximum.
  int count = std::max(0, std::min(n->nInterfaceNum, QXCFG_MAX_INTERFACES));
  for (int i = 0; i < count; ++i) {
    const CFG_NETWORK_INTERFACE& f = n->stuInterfaces[i];
    Json::Value e;
    e["Name"] = FieldText(f.szName, sizeof f.szName);
    e["IPAddress"] = FieldText(f.szIP, sizeof f.szIP);
    e["SubnetMask"] = FieldText(f.szSubnetMask, sizeof f.szSubnetMask);
    e["DefaultGateway"] = FieldText(f.szDefGateway, sizeof f.szDefGateway);
    e["DhcpEnable"] = f.bDhcpEnable != 0;
    e["DnsServers"] = Json::arrayValue;
    // A slot whose first byte is zero is left out, so the list holds zero to two servers.
    for (auto& d : f.szDnsServers)
      if (d[0]) e["DnsServers"].append(FieldText(d, sizeof d));
    e["MTU"] = f.nMTU;
    e["Valid"] = f.bValid != 0;
    e["PhysicalAddress"] = FieldText(f.szMacAddress, sizeof f.szMacAddress);
    j["Interfaces"].append(e);
  }
  return j;
}

constexpr int64_t kPortMax = 65535;

// The name arrives in UTF-8 and must fit the record in code page 936 with its end.
void ParseChannelTitle(const Fields& j, void* rec) {
  auto* c = static_cast<AV_CFG_ChannelName*>(rec);
  // Set even when the name fails, but the caller clears the whole record on failure.
  c->nStructSize = sizeof(AV_CFG_ChannelName);
  std::string cp;
  // The limit sizeof-1 keeps the final byte for the end. The record was zeroed beforehand, so the
  // memcpy without a terminator still leaves the name ended.
  if (!qxwire::FitsCp936(j.Need({"Name"}).Text("Name"), sizeof c->szName - 1, &cp))
    j.MarkBad("Name: not a title of at most 255 bytes in code page 936");
  else
    memcpy(c->szName, cp.data(), cp.size());
}

// A name without its end inside the field, or not code page 936, is not packed.
bool PackChannelTitle(const void* rec, Json::Value& j) {
  auto* c = static_cast<const AV_CFG_ChannelName*>(rec);
  size_t n = strnlen(c->szName, sizeof c->szName);
  std::string utf8;
  // n equal to the field size means no zero byte inside the field, so there is no end to stop at.
  if (n == sizeof c->szName || !qxwire::Cp936ToUtf8Exact(std::string(c->szName, n), utf8)) return false;
  j["Name"] = utf8;
  return true;
}

// Bounds for the unsigned char fields below, so each cast keeps the value whole.
constexpr int64_t kByteMax = 255;

void ParseVideoInOptions(const Fields& j, void* rec) {
  auto* o = static_cast<CFG_VIDEO_IN_OPTIONS*>(rec);
  // FocusSwitch is the only required key of the five.
  j.Need({"FocusSwitch"});
  o->byBacklight = static_cast<unsigned char>(j.Int("BacklightMode", 0, kByteMax));
  o->byDayNightColor = static_cast<unsigned char>(j.Int("DayNightColor", 0, kByteMax));
  o->byWideDynamicRange = static_cast<unsigned char>(j.Int("WdrLevel", 0, kByteMax));
  o->byGlareInhibition = static_cast<unsigned char>(j.Int("HlcLevel", 0, kByteMax));
  o->byFocusSwitch = static_cast<unsigned char>(j.Int("FocusSwitch", 0, kByteMax));
}

bool PackVideoInOptions(const void* rec, Json::Value& j) {
  auto* o = static_cast<const CFG_VIDEO_IN_OPTIONS*>(rec);
  j["BacklightMode"] = o->byBacklight;
  j["DayNightColor"] = o->byDayNightColor;
  j["WdrLevel"] = o->byWideDynamicRange;
  j["HlcLevel"] = o->byGlareInhibition;
  j["FocusSwitch"] = o->byFocusSwitch;
  return true;
}

// ---- "VideoColor": colour entries of a channel -----------------------------------------
void PresetVideoColor(AV_CFG_ChannelVideoColor& c) {
  // Writes the size field of the record, of each colour entry, and of each entry's time section.
  c.nStructSize = sizeof c;
  for (AV_CFG_VideoColorEntry& e : c.stuColor) {
    e.nStructSize = sizeof e;
    e.stuTimeSection.nStructSize = sizeof e.stuTimeSection;
  }
}

// Tells whether the caller's record carries the sizes that PresetVideoColor writes. A mismatch
// makes QXCfg_ParseConfig answer QXCFG_ERR_SIZE.
bool VideoColorPreset(const void* rec) {
  auto* c = static_cast<const AV_CFG_ChannelVideoColor*>(rec);
  if (c->nStructSize != int(sizeof *c)) return false;
  for (const AV_CFG_VideoColorEntry& e : c->stuColor)
    if (e.nStructSize != int(sizeof e) || e.stuTimeSection.nStructSize != int(sizeof e.stuTimeSection)) return false;
  return true;
}

void ParseVideoColor(const Fields& j, void* rec) {
  auto* c = static_cast<AV_CFG_ChannelVideoColor*>(rec);
  // QXCfg_ParseConfig zeroes the record before parsing, so the sizes it checked are written again
  // here.
  PresetVideoColor(*c);
  const Json::Value& raw = j.Need({"Colors"}).Raw("Colors");
  // A list longer than QXCFG_VIDEO_COLOR_ENTRIES is refused instead of being cut to the entries
  // that Objects takes.
  if (raw.isArray() && raw.size() > QXCFG_VIDEO_COLOR_ENTRIES) j.MarkBad("Colors: more than 24");
  std::vector<Fields> list = j.Objects("Colors", QXCFG_VIDEO_COLOR_ENTRIES);
  c->nColorNum = int(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Fields& e = list[i];
    AV_CFG_VideoColorEntry& out = c->stuColor[i];
    // Every entry needs all five values. ColorMode is limited to 0..3, and the others to the
    // 32-bit range.
    e.Need({"Brightness", "Contrast", "Saturation", "Hue", "ColorMode"});
    out.nBrightness = int(e.Int("Brightness", qxwire::kInt32Min, qxwire::kInt32Max));
    out.nContrast = int(e.Int("Contrast", qxwire::kInt32Min, qxwire::kInt32Max));
    out.nSaturation = int(e.Int("Saturation", qxwire::kInt32Min, qxwire::kInt32Max));
    out.nHue = int(e.Int("Hue", qxwire::kInt32Min, qxwire::kInt32Max));
    out.nColorMode = int(e.Int("ColorMode", 0, 3));
  }
}

// ---- The device clock's upkeep: "AutoMaintain", "Locales", "NTP" ----------------------
int Int32(const Fields& j, const char* key) { return int(j.Int(key, qxwire::kInt32Min, qxwire::kInt32Max)); }

void ParseAutoMaintain(const Fields& j, void* rec) {
  auto* a = static_cast<CFG_AUTOMAINTAIN_INFO*>(rec);
  // The record is zeroed before parsing, so its size field is written here.
  a->nStructSize = sizeof *a;
  j.Need({qxwire::kAutoRebootDay, qxwire::kAutoRebootHour, qxwire::kAutoRebootMinute, qxwire::kAutoMaintainEnable});
  // The reboot day lies in -1..7, the hour in 0..23 and the minute in 0..59.
  a->nAutoRebootDay = int(j.Int(qxwire::kAutoRebootDay, -1, 7));
  a->nAutoRebootHour = int(j.Int(qxwire::kAutoRebootHour, 0, 23));
  a->nAutoRebootMinute = int(j.Int(qxwire::kAutoRebootMinute, 0, 59));
  // Six device settings, each required and read across the whole 32-bit range from the named key.
  for (size_t i = 0; i < 6; ++i) {
    j.Need({qxwire::kAutoMaintainDeviceKeys[i]});
    a->nDeviceSettings[i] = Int32(j, qxwire::kAutoMaintainDeviceKeys[i]);
  }
  a->bEnable = j.Bool(qxwire::kAutoMaintainEnable) ? TRUE : FALSE;
}

bool PackAutoMaintain(const void* rec, Json::Value& j) {
  auto* a = static_cast<const CFG_AUTOMAINTAIN_INFO*>(rec);
  // Writes back the same keys ParseAutoMaintain reads, so a parsed record packs to the same
  // members.
  j[qxwire::kAutoRebootDay] = a->nAutoRebootDay;
  j[qxwire::kAutoRebootHour] = a->nAutoRebootHour;
  j[qxwire::kAutoRebootMinute] = a->nAutoRebootMinute;
  for (size_t i = 0; i < 6; ++i) j[qxwire::kAutoMaintainDeviceKeys[i]] = a->nDeviceSettings[i];
  j[qxwire::kAutoMaintainEnable] = a->bEnable != 0;
  return true;
}

void ParseDstPoint(const Fields& p, CFG_DST_POINT& out) {
  // Key 0 goes to nDeviceValue. Keys 1..5 fill month, week, day, hour and minute with the bounds
  // kDstPointLo[i] and kDstPointHi[i], so the bounds index lags the key index by one.
  out.nStructSize = sizeof out;
  int* fields[5] = {&out.nMonth, &out.nWeek, &out.nDay, &out.nHour, &out.nMinute};
  p.Need({qxwire::kDstPointKeys[0]});
  out.nDeviceValue = Int32(p, qxwire::kDstPointKeys[0]);
  for (size_t i = 0; i < 5; ++i) {
    p.Need({qxwire::kDstPointKeys[i + 1]});
    *fields[i] = int(p.Int(qxwire::kDstPointKeys[i + 1], qxwire::kDstPointLo[i], qxwire::kDstPointHi[i]));
  }
}

Json::Value PackDstPoint(const CFG_DST_POINT& p) {
  // The same six values in the order of kDstPointKeys that ParseDstPoint reads.
  const int fields[6] = {p.nDeviceValue, p.nMonth, p.nWeek, p.nDay, p.nHour, p.nMinute};
  Json::Value j;
  for (size_t i = 0; i < 6; ++i) j[qxwire::kDstPointKeys[i]] = fields[i];
  return j;
}

void ParseLocales(const Fields& j, void* rec) {
  auto* l = static_cast<CFG_LOCALES_INFO*>(rec);
  l->nStructSize = sizeof *l;
  // DstStart and DstEnd are required here, before ParseDstPoint reads their members.
  j.Need({qxwire::kDstEnable, qxwire::kDstStart, qxwire::kDstEnd});
  int device[8];
  for (size_t i = 0; i < 8; ++i) {
    j.Need({qxwire::kLocalesDeviceKeys[i]});
    device[i] = Int32(j, qxwire::kLocalesDeviceKeys[i]);
  }
  // The eight device ints are stored as raw bytes in reserved, and PackLocales reads them back
  // with the same memcpy. This needs reserved to hold at least 32 bytes.
  memcpy(l->reserved, device, sizeof device);
  l->bDSTEnable = j.Bool(qxwire::kDstEnable) ? TRUE : FALSE;
  ParseDstPoint(j.Object(qxwire::kDstStart), l->stuDstStart);
  ParseDstPoint(j.Object(qxwire::kDstEnd), l->stuDstEnd);
}

bool PackLocales(const void* rec, Json::Value& j) {
  auto* l = static_cast<const CFG_LOCALES_INFO*>(rec);
  int device[8];
  memcpy(device, l->reserved, sizeof device);
  for (size_t i = 0; i < 8; ++i) j[qxwire::kLocalesDeviceKeys[i]] = device[i];
  j[qxwire::kDstEnable] = l->bDSTEnable != 0;
  j[qxwire::kDstStart] = PackDstPoint(l->stuDstStart);
  j[qxwire::kDstEnd] = PackDstPoint(l->stuDstEnd);
  return true;
}

void ParseNtp(const Fields& j, void* rec) {
  auto* n = static_cast<CFG_NTP_INFO*>(rec);
  j.Need({qxwire::kNtpEnable, qxwire::kNtpAddress, qxwire::kNtpPort, qxwire::kNtpPeriod, qxwire::kNtpZone});
  n->bEnable = j.Bool(qxwire::kNtpEnable) ? TRUE : FALSE;
  std::string address = j.Text(qxwire::kNtpAddress);
  // The address may hold at most kNtpAddressMax bytes and no zero byte, since a zero inside would
  // cut the text when it is packed back.
  if (address.size() > size_t(qxwire::kNtpAddressMax) || address.find('\0') != std::string::npos)
    j.MarkBad("Address: longer than 255 bytes or holds a zero byte");
  else
    memcpy(n->szAddress, address.data(), address.size());
  // Port, period and zone are each bounded from 0 to their own maximum constant.
  n->nPort = int(j.Int(qxwire::kNtpPort, 0, qxwire::kNtpPortMax));
  n->nUpdatePeriod = int(j.Int(qxwire::kNtpPeriod, 0, qxwire::kNtpPeriodMax));
  n->nTimeZone = int(j.Int(qxwire::kNtpZone, 0, qxwire::kNtpZoneMax));
}

// A server name without its end inside the field is not packed.
bool PackNtp(const void* rec, Json::Value& j) {
  auto* n = static_cast<const CFG_NTP_INFO*>(rec);
  size_t len = strnlen(n->szAddress, sizeof n->szAddress);
  // A field with no zero byte inside it is refused, so the address text never runs past the field.
  if (len == sizeof n->szAddress) return false;
  j[qxwire::kNtpEnable] = n->bEnable != 0;
  j[qxwire::kNtpAddress] = std::string(n->szAddress, len);
  j[qxwire::kNtpPort] = n->nPort;
  j[qxwire::kNtpPeriod] = n->nUpdatePeriod;
  j[qxwire::kNtpZone] = n->nTimeZone;
  return true;
}

// ---- "VSP_GAYS": the first GB28181 server --------------------------------------------
// A text into its record field; one that does not fit with its end marks the text bad.
void GbText(const Fields& j, const char* key, char* field, size_t size) {
  // FitText fails when the text and its end do not fit into size bytes, and the key then marks the
  // whole parse bad.
  if (!qxwire::FitText(field, size, j.Text(key))) j.MarkBad(std::string(key) + ": does not fit its field");
}

void GbEntries(const Fields& j, const char* key, CFG_GB_ENTRY* entries, size_t room) {
  // At most room entries are taken; each fills an id text and a 32-bit level.
  std::vector<Fields> list = j.Objects(key, room);
  for (size_t i = 0; i < list.size(); ++i) {
    GbText(list[i], qxwire::kGbEntryId, entries[i].szId, sizeof entries[i].szId);
    entries[i].nLevel = Int32(list[i], qxwire::kGbEntryLevel);
  }
}

void ParseGb(const Fields& j, void* rec) {
  auto* g = static_cast<CFG_VSP_GAYS_INFO*>(rec);
  // Only the first server reaches the record. An empty list marks the parse bad and returns before
  // anything is filled.
  std::vector<Fields> servers = j.Need({qxwire::kGbServers}).Objects(qxwire::kGbServers, qxwire::kGbServerCount);
  if (servers.empty()) {
    j.MarkBad("Servers: empty");
    return;
  }
  // Enable is limited to 0 or 1.
  g->nEnable = int(j.Int(qxwire::kGbEnable, 0, 1));
  g->nDeviceMode = Int32(j, qxwire::kGbDeviceMode);
  const Fields& s = servers[0];
  s.Need({"DeviceID"});
  using Texts = qxwire::GbTexts<CFG_VSP_GAYS_INFO>;
  // The GbTexts table pairs text key k with record field k and that field's size.
  for (size_t k = 0; k < qxwire::kGbServerTextCount; ++k)
    GbText(s, qxwire::kGbServerTexts[k].key, Texts::At(*g, k), Texts::fields[k].size);
  // Ports are bounded to 0..65535, so the casts to WORD keep them whole.
  g->wLocalSipPort = WORD(s.Int("LocalSipPort", 0, kPortMax));
  g->wSipServerPort = WORD(s.Int("SipServerPort", 0, kPortMax));
  g->nRegExpires = Int32(s, "RegExpires");
  g->nKeepAlive = Int32(s, "KeepAlive");
  g->nMaxTimeouts = Int32(s, "MaxTimeouts");
  GbEntries(s, qxwire::kGbChannels, g->stuChannels, QXCFG_GB_CHANNELS);
  GbEntries(s, qxwire::kGbAlarms, g->stuAlarms, QXCFG_GB_ALARMS);
}

// Entries up to the last one that holds anything, and always the first, which callers
// write (an empty first entry clears the device's): the device keeps those after them.
bool PackGbEntries(const CFG_GB_ENTRY* entries, size_t room, Json::Value& out) {
  size_t used = room;
  while (used > 1 && !entries[used - 1].szId[0] && entries[used - 1].nLevel == 0) --used;
  out = Json::arrayValue;
  for (size_t i = 0; i < used; ++i) {
    Json::Value e;
    // An id that TextOut cannot write out fails the whole pack.
    if (!qxwire::TextOut(entries[i].szId, sizeof entries[i].szId, e[qxwire::kGbEntryId])) return false;
    e[qxwire::kGbEntryLevel] = entries[i].nLevel;
    out.append(e);
  }
  return true;
}

bool PackGb(const void* rec, Json::Value& j) {
  auto* g = static_cast<const CFG_VSP_GAYS_INFO*>(rec);
  Json::Value s;
  using Texts = qxwire::GbTexts<CFG_VSP_GAYS_INFO>;
  for (size_t k = 0; k < qxwire::kGbServerTextCount; ++k)
    if (!qxwire::TextOut(Texts::At(*g, k), Texts::fields[k].size, s[qxwire::kGbServerTexts[k].key])) return false;
  s["LocalSipPort"] = g->wLocalSipPort;
  s["SipServerPort"] = g->wSipServerPort;
  s["RegExpires"] = g->nRegExpires;
  s["KeepAlive"] = g->nKeepAlive;
  s["MaxTimeouts"] = g->nMaxTimeouts;
  if (!PackGbEntries(g->stuChannels, QXCFG_GB_CHANNELS, s[qxwire::kGbChannels]) ||
      !PackGbEntries(g->stuAlarms, QXCFG_GB_ALARMS, s[qxwire::kGbAlarms]))
    return false;
  j[qxwire::kGbEnable] = g->nEnable;
  j[qxwire::kGbDeviceMode] = g->nDeviceMode;
  // Appending to the null member makes "Servers" a list holding the single server.
  j[qxwire::kGbServers].append(s);
  return true;
}

// Packers of the names that always pack.
template <Json::Value (*F)(const void*)>
bool Always(const void* rec, Json::Value& j) {
  // Adapts packers that return the JSON and cannot fail to the shape Layout wants.
  j = F(rec);
  return true;
}

const std::map<std::string, Layout>& Layouts() {
  // Built once. "VideoColor" records can only be parsed, because its packer returns false.
  static const std::map<std::string, Layout> table = {
      {"Network", {sizeof(CFG_NETWORK_INFO), ParseNetwork, Always<PackNetwork>}},
      {"ChannelTitle", {sizeof(AV_CFG_ChannelName), ParseChannelTitle, PackChannelTitle}},
      {"VideoInOptions", {sizeof(CFG_VIDEO_IN_OPTIONS), ParseVideoInOptions, PackVideoInOptions}},
      {"AutoMaintain", {sizeof(CFG_AUTOMAINTAIN_INFO), ParseAutoMaintain, PackAutoMaintain}},
      {"Locales", {sizeof(CFG_LOCALES_INFO), ParseLocales, PackLocales}},
      {"NTP", {sizeof(CFG_NTP_INFO), ParseNtp, PackNtp}},
      {"DVRIP",
       {sizeof(CFG_DVRIP_INFO),
        [](const Fields& j, void* rec) {
          auto* d = static_cast<CFG_DVRIP_INFO*>(rec);
          // TcpPort is required; the other ports are optional and bounded to 0..65535.
          d->nTcpPort = int(j.Need({"TcpPort"}).Int("TcpPort", 0, kPortMax));
          d->nSSLPort = int(j.Int("SSLPort", 0, kPortMax));
          d->nUDPPort = int(j.Int("UDPPort", 0, kPortMax));
          // MaxConnections accepts any non-negative 32-bit value.
          d->nMaxConnections = int(j.Int("MaxConnections", 0, INT32_MAX));
        },
        [](const void* rec, Json::Value& j) {
          auto* d = static_cast<const CFG_DVRIP_INFO*>(rec);
          j["TcpPort"] = d->nTcpPort;
          j["SSLPort"] = d->nSSLPort;
          j["UDPPort"] = d->nUDPPort;
          j["MaxConnections"] = d->nMaxConnections;
          return true;
        }}},
      {"VSP_GAYS", {sizeof(CFG_VSP_GAYS_INFO), ParseGb, PackGb}},
      {"VideoColor",
       {sizeof(AV_CFG_ChannelVideoColor), ParseVideoColor, [](const void*, Json::Value&) { return false; }}},
      {"Https",
       {sizeof(CFG_HTTPS_INFO),
        [](const Fields& j, void* rec) {
          auto* h = static_cast<CFG_HTTPS_INFO*>(rec);
          // Port is required; Enable and HttpPort are optional.
          h->bEnable = j.Bool("Enable") ? TRUE : FALSE;
          h->nPort = int(j.Need({"Port"}).Int("Port", 0, kPortMax));
          h->nHttpPort = int(j.Int("HttpPort", 0, kPortMax));
        },
        [](const void* rec, Json::Value& j) {
          auto* h = static_cast<const CFG_HTTPS_INFO*>(rec);
          j["Enable"] = h->bEnable != 0;
          j["Port"] = h->nPort;
          j["HttpPort"] = h->nHttpPort;
          return true;
        }}},
      {"PwdReset",
       {sizeof(CFG_PWDRESET_INFO),
        [](const Fields& j, void* rec) {
          // Enable is required; a missing one marks the parse bad.
          static_cast<CFG_PWDRESET_INFO*>(rec)->bEnable = j.Need({"Enable"}).Bool("Enable") ? TRUE : FALSE;
        },
        [](const void* rec, Json::Value& j) {
          j["Enable"] = static_cast<const CFG_PWDRESET_INFO*>(rec)->bEnable != 0;
          return true;
        }}},
  };
  return table;
}

// Names whose records the caller presets (size fields): a parse refuses a record
// whose presets are not there.
bool PresetsHold(const std::string& name, const void* record) {
  // "VideoColor" is the only name with presets; every other name passes.
  return name != "VideoColor" || VideoColorPreset(record);
}

BOOL Result(int* error, int code) {
  // error may be null; the return value is TRUE only for QXCFG_OK.
  if (error) *error = code;
  return code == QXCFG_OK ? TRUE : FALSE;
}

}  // namespace

extern "C" {

BOOL QXCfg_ParseConfig(const char* name, const char* text, void* record, DWORD recordSize, int* error) {
  // The checks run in this order: arguments, name, size, presets, JSON. The record stays untouched
  // until the text parses as JSON.
  if (!name || !text || !record) return Result(error, QXCFG_ERR_PARAM);
  auto it = Layouts().find(name);
  if (it == Layouts().end()) return Result(error, QXCFG_ERR_NAME);
  if (recordSize != it->second.size) return Result(error, QXCFG_ERR_SIZE);
  // Checked before the memset below, which would wipe the presets.
  if (!PresetsHold(name, record)) return Result(error, QXCFG_ERR_SIZE);
  Json::Value j;
  // strlen means the text must end with a zero byte.
  if (!qxwire::FromText(text, strlen(text), j)) return Result(error, QXCFG_ERR_JSON);
  // Zeroing first leaves every field the parser does not set at zero, and ends texts that were
  // copied without a terminator.
  memset(record, 0, recordSize);
  Fields fields(j);
  it->second.parse(fields, record);
  if (!fields.Ok()) {
    // A record that was partly filled from bad fields is cleared, so the caller never sees half a
    // parse.
    memset(record, 0, recordSize);
    return Result(error, QXCFG_ERR_JSON);
  }
  return Result(error, QXCFG_OK);
}

BOOL QXCfg_PackConfig(const char* name, const void* record, DWORD recordSize, char* buffer, DWORD bufferSize) {
  // Returns FALSE and leaves the buffer untouched for any failure.
  if (!name || !record || !buffer || bufferSize == 0) return FALSE;
  auto it = Layouts().find(name);
  if (it == Layouts().end() || recordSize != it->second.size) return FALSE;
  Json::Value j;
  if (!it->second.pack(record, j)) return FALSE;
  std::string text = qxwire::ToText(j);
  // The buffer must hold the text and its zero byte: a 40-byte text needs a bufferSize of at least
  // 41.
  if (text.size() + 1 > bufferSize) return FALSE;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return TRUE;
}

}  // extern "C"

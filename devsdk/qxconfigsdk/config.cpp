// Named configurations: JSON text <-> fixed record, one table entry per name.
#include "qxconfigsdk.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "wire.h"

namespace {

using qxwire::CopyText;
using qxwire::FieldText;

struct Layout {
  DWORD size;
  // Fills the zeroed record; false when the JSON is not that configuration.
  std::function<bool(const Json::Value&, void*)> parse;
  std::function<Json::Value(const void*)> pack;
};

bool ParseNetwork(const Json::Value& j, void* rec) {
  auto* n = static_cast<CFG_NETWORK_INFO*>(rec);
  if (!j.isMember("Interfaces") || !j["Interfaces"].isArray()) return false;
  CopyText(n->szHostName, sizeof n->szHostName, j.get("Hostname", "").asString());
  CopyText(n->szDomain, sizeof n->szDomain, j.get("Domain", "").asString());
  CopyText(n->szDefInterface, sizeof n->szDefInterface, j.get("DefaultInterface", "").asString());
  const Json::Value& list = j["Interfaces"];
  n->nInterfaceNum = int(std::min<Json::ArrayIndex>(list.size(), QXCFG_MAX_INTERFACES));
  for (int i = 0; i < n->nInterfaceNum; ++i) {
    const Json::Value& e = list[Json::ArrayIndex(i)];
    if (!e.isObject()) return false;
    CFG_NETWORK_INTERFACE& f = n->stuInterfaces[i];
    CopyText(f.szName, sizeof f.szName, e.get("Name", "").asString());
    CopyText(f.szIP, sizeof f.szIP, e.get("IPAddress", "").asString());
    CopyText(f.szSubnetMask, sizeof f.szSubnetMask, e.get("SubnetMask", "").asString());
    CopyText(f.szDefGateway, sizeof f.szDefGateway, e.get("DefaultGateway", "").asString());
    f.bDhcpEnable = e.get("DhcpEnable", false).asBool() ? TRUE : FALSE;
    const Json::Value& dns = e["DnsServers"];
    for (Json::ArrayIndex k = 0; dns.isArray() && k < dns.size() && k < 2; ++k)
      CopyText(f.szDnsServers[k], sizeof f.szDnsServers[k], dns[k].asString());
    f.nMTU = e.get("MTU", 1500).asInt();
    f.bValid = e.get("Valid", true).asBool() ? TRUE : FALSE;
    CopyText(f.szMacAddress, sizeof f.szMacAddress, e.get("PhysicalAddress", "").asString());
  }
  return true;
}

Json::Value PackNetwork(const void* rec) {
  auto* n = static_cast<const CFG_NETWORK_INFO*>(rec);
  Json::Value j;
  j["Hostname"] = FieldText(n->szHostName, sizeof n->szHostName);
  j["Domain"] = FieldText(n->szDomain, sizeof n->szDomain);
  j["DefaultInterface"] = FieldText(n->szDefInterface, sizeof n->szDefInterface);
  j["Interfaces"] = Json::arrayValue;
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
    for (auto& d : f.szDnsServers)
      if (d[0]) e["DnsServers"].append(FieldText(d, sizeof d));
    e["MTU"] = f.nMTU;
    e["Valid"] = f.bValid != 0;
    e["PhysicalAddress"] = FieldText(f.szMacAddress, sizeof f.szMacAddress);
    j["Interfaces"].append(e);
  }
  return j;
}

bool IsInt(const Json::Value& j, const char* key) { return j.isMember(key) && j[key].isIntegral(); }

const std::map<std::string, Layout>& Layouts() {
  static const std::map<std::string, Layout> table = {
      {"Network", {sizeof(CFG_NETWORK_INFO), ParseNetwork, PackNetwork}},
      {"DVRIP",
       {sizeof(CFG_DVRIP_INFO),
        [](const Json::Value& j, void* rec) {
          if (!IsInt(j, "TcpPort")) return false;
          auto* d = static_cast<CFG_DVRIP_INFO*>(rec);
          d->nTcpPort = j["TcpPort"].asInt();
          d->nSSLPort = j.get("SSLPort", 0).asInt();
          d->nUDPPort = j.get("UDPPort", 0).asInt();
          d->nMaxConnections = j.get("MaxConnections", 0).asInt();
          return true;
        },
        [](const void* rec) {
          auto* d = static_cast<const CFG_DVRIP_INFO*>(rec);
          Json::Value j;
          j["TcpPort"] = d->nTcpPort;
          j["SSLPort"] = d->nSSLPort;
          j["UDPPort"] = d->nUDPPort;
          j["MaxConnections"] = d->nMaxConnections;
          return j;
        }}},
      {"Https",
       {sizeof(CFG_HTTPS_INFO),
        [](const Json::Value& j, void* rec) {
          if (!IsInt(j, "Port")) return false;
          auto* h = static_cast<CFG_HTTPS_INFO*>(rec);
          h->bEnable = j.get("Enable", false).asBool() ? TRUE : FALSE;
          h->nPort = j["Port"].asInt();
          h->nHttpPort = j.get("HttpPort", 0).asInt();
          return true;
        },
        [](const void* rec) {
          auto* h = static_cast<const CFG_HTTPS_INFO*>(rec);
          Json::Value j;
          j["Enable"] = h->bEnable != 0;
          j["Port"] = h->nPort;
          j["HttpPort"] = h->nHttpPort;
          return j;
        }}},
      {"PwdReset",
       {sizeof(CFG_PWDRESET_INFO),
        [](const Json::Value& j, void* rec) {
          if (!j.isMember("Enable")) return false;
          static_cast<CFG_PWDRESET_INFO*>(rec)->bEnable = j["Enable"].asBool() ? TRUE : FALSE;
          return true;
        },
        [](const void* rec) {
          Json::Value j;
          j["Enable"] = static_cast<const CFG_PWDRESET_INFO*>(rec)->bEnable != 0;
          return j;
        }}},
  };
  return table;
}

BOOL Result(int* error, int code) {
  if (error) *error = code;
  return code == QXCFG_OK ? TRUE : FALSE;
}

}  // namespace

extern "C" {

BOOL QXCfg_ParseConfig(const char* name, const char* text, void* record, DWORD recordSize, int* error) {
  if (!name || !text || !record) return Result(error, QXCFG_ERR_PARAM);
  auto it = Layouts().find(name);
  if (it == Layouts().end()) return Result(error, QXCFG_ERR_NAME);
  if (recordSize != it->second.size) return Result(error, QXCFG_ERR_SIZE);
  Json::Value j;
  if (!qxwire::FromText(text, strlen(text), j)) return Result(error, QXCFG_ERR_JSON);
  memset(record, 0, recordSize);
  if (!it->second.parse(j, record)) {
    memset(record, 0, recordSize);
    return Result(error, QXCFG_ERR_JSON);
  }
  return Result(error, QXCFG_OK);
}

BOOL QXCfg_PackConfig(const char* name, const void* record, DWORD recordSize, char* buffer, DWORD bufferSize) {
  if (!name || !record || !buffer || bufferSize == 0) return FALSE;
  auto it = Layouts().find(name);
  if (it == Layouts().end() || recordSize != it->second.size) return FALSE;
  std::string text = qxwire::ToText(it->second.pack(record));
  if (text.size() + 1 > bufferSize) return FALSE;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return TRUE;
}

}  // extern "C"

#include "device.h"

#include <cctype>
#include <cstdio>
#include <random>

#include "qxnetsdk.h"
#include "wire.h"

namespace devemu {

namespace {

std::string Str(const Json::Value& v, const char* key, const std::string& def = "") {
  return v.isMember(key) && v[key].isString() ? v[key].asString() : def;
}
int Int(const Json::Value& v, const char* key, int def = 0) {
  return v.isMember(key) && (v[key].isInt() || v[key].isUInt() || v[key].isBool()) ? v[key].asInt() : def;
}
bool Bool(const Json::Value& v, const char* key, bool def = false) {
  if (!v.isMember(key)) return def;
  const Json::Value& x = v[key];
  return x.isBool() ? x.asBool() : (x.isIntegral() ? x.asInt() != 0 : def);
}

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

NetIf IfFromJson(const Json::Value& j, const NetIf& base) {
  NetIf n = base;
  n.name = Str(j, "name", n.name);
  n.ip = Str(j, "ip", n.ip);
  n.mask = Str(j, "mask", n.mask);
  n.gateway = Str(j, "gateway", n.gateway);
  n.mac = Str(j, "mac", n.mac);
  n.dhcp = Bool(j, "dhcp", n.dhcp);
  n.mtu = Int(j, "mtu", n.mtu);
  if (j.isMember("dns") && j["dns"].isArray()) {
    n.dns.clear();
    for (auto& s : j["dns"]) n.dns.push_back(s.asString());
  }
  return n;
}

uint8_t InitStateByte(const Device& d) {
  uint8_t b = d.initialized ? 2 : 1;
  if (d.resetSupported) b |= 0x80;
  return b;
}

// Password rule of the devices: 8 to 32 characters of at least two of the classes
// digits, letters, other printable characters.
bool PasswordFormatOk(const std::string& p) {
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

std::string Mask(const std::string& s, size_t keepFront, size_t keepBack) {
  if (s.size() <= keepFront + keepBack) return s;
  return s.substr(0, keepFront) + std::string(s.size() - keepFront - keepBack, '*') +
         s.substr(s.size() - keepBack);
}

std::string MaskMail(const std::string& m) {
  auto at = m.find('@');
  if (at == std::string::npos) return Mask(m, 1, 0);
  return Mask(m.substr(0, at), 1, 0) + m.substr(at);
}

std::string RandomCode(size_t n) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
  return s;
}

OpResult Fail(uint32_t code) {
  OpResult r;
  r.ok = false;
  r.error = code;
  return r;
}

Account* FindAccount(Device& d, const std::string& user) {
  for (auto& a : d.accounts)
    if (a.user == user) return &a;
  return nullptr;
}

// ---- Configurations by name: one entry per name ----------------------------------
struct ConfigHandler {
  std::function<Json::Value(const Device&)> get;
  // Returns 0 or an error code; sets effects.move when the device must rebind.
  std::function<uint32_t(Device&, const Json::Value&, const AddressCheck&, Effects&)> set;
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

uint32_t SetNetwork(Device& d, const Json::Value& c, const AddressCheck& check, Effects& fx) {
  if (!c.isMember("Interfaces") || !c["Interfaces"].isArray() || c["Interfaces"].empty())
    return QXNET_ERR_ILLEGAL_PARAM;
  std::vector<NetIf> ifs = d.ifs;
  const Json::Value& list = c["Interfaces"];
  for (Json::ArrayIndex i = 0; i < list.size() && i < ifs.size(); ++i) {
    const Json::Value& j = list[i];
    NetIf& n = ifs[i];
    n.ip = Str(j, "IPAddress", n.ip);
    n.mask = Str(j, "SubnetMask", n.mask);
    n.gateway = Str(j, "DefaultGateway", n.gateway);
    n.dhcp = Bool(j, "DhcpEnable", n.dhcp);
    n.mtu = Int(j, "MTU", n.mtu);
    if (!qxwire::IsValidV4(n.mask) || (!n.gateway.empty() && !qxwire::IsValidV4(n.gateway)))
      return QXNET_ERR_SET_NETCFG;
  }
  if (ifs[0].ip != d.Ip() && !check(d, ifs[0].ip, uint16_t(d.port))) return QXNET_ERR_SET_NETCFG;
  fx.move = ifs[0].ip != d.Ip();
  d.hostname = Str(c, "Hostname", d.hostname);
  d.ifs = ifs;
  return 0;
}

const std::map<std::string, ConfigHandler>& Configs() {
  static const std::map<std::string, ConfigHandler> table = {
      {"Network", {NetworkConfig, SetNetwork}},
      {"DVRIP",
       {[](const Device& d) {
          Json::Value c;
          c["TcpPort"] = d.port;
          c["SSLPort"] = d.port - 1;
          c["UDPPort"] = d.port + 1;
          c["MaxConnections"] = d.maxConnections;
          return c;
        },
        [](Device& d, const Json::Value& c, const AddressCheck& check, Effects& fx) -> uint32_t {
          int port = Int(c, "TcpPort", d.port);
          if (port <= 0 || port > 65535) return QXNET_ERR_ILLEGAL_PARAM;
          if (port != d.port && !check(d, d.Ip(), uint16_t(port))) return QXNET_ERR_SET_NETCFG;
          fx.move = port != d.port;
          d.port = port;
          d.maxConnections = Int(c, "MaxConnections", d.maxConnections);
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
        [](Device& d, const Json::Value& c, const AddressCheck&, Effects&) -> uint32_t {
          int port = Int(c, "Port", d.httpsPort), http = Int(c, "HttpPort", d.httpPort);
          if (port <= 0 || port > 65535 || http <= 0 || http > 65535) return QXNET_ERR_ILLEGAL_PARAM;
          d.httpsEnable = Bool(c, "Enable", d.httpsEnable);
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
        [](Device& d, const Json::Value& c, const AddressCheck&, Effects&) -> uint32_t {
          d.pwdResetEnable = Bool(c, "Enable", d.pwdResetEnable);
          return 0;
        }}},
  };
  return table;
}

// ---- Ops on a logged-in session: one entry per op -----------------------------------
using SessionOp = std::function<OpResult(Device&, SessionCtx&, const Json::Value&, const AddressCheck&)>;

OpResult Login(Device& d, SessionCtx& s, const Json::Value& req, const AddressCheck&) {
  if (s.loggedIn) return Fail(QXNET_ERR_ACCOUNT_LOGGED);
  OpResult fail;
  fail.effects.closeSession = true;
  fail.ok = false;
  for (auto& b : d.blacklist)
    if (b == s.peerIp) return fail.error = QXNET_ERR_BLACKLISTED, fail;
  if (!d.initialized) return fail.error = QXNET_ERR_NOT_AUTHORIZED, fail;
  Account* a = FindAccount(d, Str(req, "user"));
  if (!a) return fail.error = QXNET_ERR_USER_NOT_EXIST, fail;
  if (a->lockedUntilMs > s.nowMs) {
    fail.error = QXNET_ERR_ACCOUNT_LOCKED;
    fail.data["lockLeft"] = int((a->lockedUntilMs - s.nowMs + 999) / 1000);
    return fail;
  }
  if (a->password != Str(req, "password")) {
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
  if (s.openSessions >= d.maxConnections) return fail.error = QXNET_ERR_MAX_CONNECTIONS, fail;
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

const std::map<std::string, SessionOp>& SessionOps() {
  static const std::map<std::string, SessionOp> table = {
      {"login", Login},
      {"logout",
       [](Device&, SessionCtx&, const Json::Value&, const AddressCheck&) {
         OpResult r;
         r.effects.closeSession = true;
         return r;
       }},
      {"keepalive", [](Device&, SessionCtx&, const Json::Value&, const AddressCheck&) { return OpResult{}; }},
      {"getConfig",
       [](Device& d, SessionCtx&, const Json::Value& req, const AddressCheck&) {
         std::string name = Str(req, "name");
         auto it = Configs().find(name);
         OpResult r;
         if (it != Configs().end()) r.data["config"] = it->second.get(d);
         else if (d.configs.isMember(name)) r.data["config"] = d.configs[name];
         else return Fail(QXNET_ERR_NOT_SUPPORTED);
         return r;
       }},
      {"setConfig",
       [](Device& d, SessionCtx&, const Json::Value& req, const AddressCheck& check) {
         std::string name = Str(req, "name");
         const Json::Value& c = req["config"];
         if (!c.isObject()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         OpResult r;
         auto it = Configs().find(name);
         if (it != Configs().end()) {
           if (uint32_t e = it->second.set(d, c, check, r.effects)) return Fail(e);
         } else if (d.configs.isMember(name)) {
           d.configs[name] = c;
         } else {
           return Fail(QXNET_ERR_NOT_SUPPORTED);
         }
         r.data["restart"] = false;
         return r;
       }},
      {"queryState",
       [](Device& d, SessionCtx&, const Json::Value& req, const AddressCheck&) {
         if (Int(req, "type") != QXDEV_STATE_VERSION) return Fail(QXNET_ERR_NOT_SUPPORTED);
         OpResult r;
         Json::Value& s = r.data["state"];
         s["serial"] = d.serial;
         s["type"] = d.type;
         s["version"] = d.version;
         s["buildDate"] = d.buildDate;
         s["hwVersion"] = d.hwVersion;
         s["model"] = d.model;
         return r;
       }},
      {"getDevConfig",
       [](Device& d, SessionCtx&, const Json::Value& req, const AddressCheck&) {
         if (Int(req, "command") != QXDEV_CONFIG_SYSTEM_ATTR) return Fail(QXNET_ERR_NOT_SUPPORTED);
         OpResult r;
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
         return r;
       }},
  };
  return table;
}

// ---- Ops addressed by MAC (UDP, no login): one entry per op -----------------------
using MacOp = std::function<OpResult(Device&, const Json::Value&, const AddressCheck&, int64_t)>;

const std::map<std::string, MacOp>& MacOps() {
  static const std::map<std::string, MacOp> table = {
      {"modifyNet",
       [](Device& d, const Json::Value& req, const AddressCheck& check, int64_t) {
         const Json::Value& n = req["device"];
         NetIf i0 = d.ifs[0];
         bool dhcp = Bool(n, "dhcp", false);
         std::string ip = Str(n, "ip");
         if (!dhcp || qxwire::IsValidV4(ip)) {
           if (!qxwire::IsValidV4(ip)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           i0.ip = ip;
         }
         if (!dhcp) {
           std::string mask = Str(n, "mask"), gw = Str(n, "gateway");
           if (!qxwire::IsValidV4(mask) || !qxwire::IsValidV4(gw)) return Fail(QXNET_ERR_ILLEGAL_PARAM);
           i0.mask = mask;
           i0.gateway = gw;
         }
         i0.dhcp = dhcp;
         if (i0.ip != d.Ip() && !check(d, i0.ip, uint16_t(d.port))) return Fail(QXNET_ERR_SET_NETCFG);
         OpResult r;
         r.effects.move = i0.ip != d.Ip();
         d.ifs[0] = i0;
         return r;
       }},
      {"initAccount",
       [](Device& d, const Json::Value& req, const AddressCheck&, int64_t) {
         if (d.initialized) return Fail(QXNET_ERR_DEVICE_INITIALIZED);
         std::string user = Str(req, "user"), pwd = Str(req, "password");
         if (user.empty()) return Fail(QXNET_ERR_ILLEGAL_PARAM);
         if (!PasswordFormatOk(pwd)) return Fail(QXNET_ERR_PASSWORD_FORMAT);
         d.accounts = {Account{user, pwd, 0, 0}};
         d.initialized = true;
         if (!Str(req, "phone").empty()) d.resetPhone = Str(req, "phone");
         if (!Str(req, "mail").empty()) d.resetMail = Str(req, "mail");
         return OpResult{};
       }},
      {"initParams",
       [](Device& d, const Json::Value& req, const AddressCheck&, int64_t) {
         if (!d.initialized) return Fail(QXNET_ERR_NOT_AUTHORIZED);
         Account* a = FindAccount(d, Str(req, "user"));
         if (!a) return Fail(QXNET_ERR_USER_NOT_EXIST);
         if (a->password != Str(req, "password")) return Fail(QXNET_ERR_PASSWORD);
         d.cloudAccess = Int(req, "cloud");
         d.autoCheck = Int(req, "autoCheck");
         if (int vs = Int(req, "videoStandard")) d.videoStandard = vs;
         return OpResult{};
       }},
      {"resetDescription",
       [](Device& d, const Json::Value&, const AddressCheck&, int64_t) {
         if (!d.resetSupported || !d.pwdResetEnable) return Fail(QXNET_ERR_PWDRESET_DISABLED);
         d.securityCode = RandomCode(8);
         OpResult r;
         r.data["phone"] = Mask(d.resetPhone, 3, 4);
         r.data["mail"] = MaskMail(d.resetMail);
         r.data["qr"] = "sn=" + d.serial + "&mac=" + d.Mac() + "&nonce=" + RandomCode(12);
         return r;
       }},
      {"checkCode",
       [](Device& d, const Json::Value& req, const AddressCheck&, int64_t) {
         if (d.securityCode.empty() || Str(req, "code") != d.securityCode) return Fail(QXNET_ERR_SECURITY_CODE);
         return OpResult{};
       }},
      {"resetPassword",
       [](Device& d, const Json::Value& req, const AddressCheck&, int64_t) {
         if (!d.resetSupported || !d.pwdResetEnable) return Fail(QXNET_ERR_PWDRESET_DISABLED);
         if (d.securityCode.empty() || Str(req, "code") != d.securityCode) return Fail(QXNET_ERR_SECURITY_CODE);
         std::string pwd = Str(req, "password");
         if (!PasswordFormatOk(pwd)) return Fail(QXNET_ERR_PASSWORD_FORMAT);
         std::string user = Str(req, "user");
         Account* a = user.empty() ? (d.accounts.empty() ? nullptr : &d.accounts[0]) : FindAccount(d, user);
         if (!a) return Fail(QXNET_ERR_USER_NOT_EXIST);
         a->password = pwd;
         a->failed = 0;
         a->lockedUntilMs = 0;
         d.securityCode.clear();
         if (Bool(req, "setPhone")) d.resetPhone = Str(req, "phone");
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
  if (it == SessionOps().end()) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!s.loggedIn && op != "login") {
    OpResult r = Fail(QXNET_ERR_NOT_AUTHORIZED);
    r.effects.closeSession = true;
    return r;
  }
  return it->second(d, s, req, check);
}

OpResult HandleMacOp(Device& d, const std::string& op, const Json::Value& req, const AddressCheck& check,
                     int64_t nowMs) {
  auto it = MacOps().find(op);
  if (it == MacOps().end()) return Fail(QXNET_ERR_NOT_SUPPORTED);
  return it->second(d, req, check, nowMs);
}

Json::Value SearchFields(const Device& d, bool v6) {
  Json::Value j;
  j["ipVersion"] = v6 ? 6 : 4;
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
    j["users"].append(u);
  }
  j["blacklist"] = Json::arrayValue;
  for (auto& b : d.blacklist) j["blacklist"].append(b);
  j["resetPhone"] = d.resetPhone;
  j["resetMail"] = d.resetMail;
  j["pwdResetEnable"] = d.pwdResetEnable;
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
  return j;
}

bool ApplyJson(Device& d, const Json::Value& v, std::string& error) {
  if (!v.isObject()) {
    error = "state must be an object";
    return false;
  }
  Device n = d;
  n.kind = Str(v, "kind", n.kind);
  n.type = Str(v, "type", n.type);
  n.model = Str(v, "model", n.model);
  n.serial = Str(v, "serial", n.serial);
  n.vendor = Str(v, "vendor", n.vendor);
  n.vendorFlag = Bool(v, "vendorFlag", n.vendorFlag);
  n.version = Str(v, "version", n.version);
  n.hwVersion = Str(v, "hwVersion", n.hwVersion);
  n.hostname = Str(v, "hostname", n.hostname);
  n.buildDate = Int(v, "buildDate", n.buildDate);
  if (v.isMember("interfaces") && v["interfaces"].isArray() && !v["interfaces"].empty()) {
    std::vector<NetIf> ifs;
    for (Json::ArrayIndex i = 0; i < v["interfaces"].size(); ++i)
      ifs.push_back(IfFromJson(v["interfaces"][i], i < n.ifs.size() ? n.ifs[i] : NetIf{}));
    n.ifs = ifs;
  }
  n.ifs[0] = IfFromJson(v, n.ifs[0]);  // top-level ip, mask, gateway, mac, dhcp
  n.ipv6 = Str(v, "ipv6", n.ipv6);
  n.port = Int(v, "port", n.port);
  n.httpPort = Int(v, "httpPort", n.httpPort);
  n.httpsPort = Int(v, "httpsPort", n.httpsPort);
  n.httpsEnable = Bool(v, "httpsEnable", n.httpsEnable);
  n.maxConnections = Int(v, "maxConnections", n.maxConnections);
  n.initialized = Bool(v, "initialized", n.initialized);
  n.resetSupported = Bool(v, "resetSupported", n.resetSupported);
  n.resetWays = uint8_t(Int(v, "resetWays", n.resetWays));
  n.resetAbility = uint8_t(Int(v, "resetAbility", n.resetAbility));
  n.caps = uint8_t(Int(v, "caps", n.caps));
  if (v.isMember("users") && v["users"].isArray()) {
    n.accounts.clear();
    for (auto& u : v["users"]) n.accounts.push_back(Account{Str(u, "user"), Str(u, "password"), 0, 0});
  }
  if (v.isMember("blacklist") && v["blacklist"].isArray()) {
    n.blacklist.clear();
    for (auto& b : v["blacklist"]) n.blacklist.push_back(b.asString());
  }
  n.resetPhone = Str(v, "resetPhone", n.resetPhone);
  n.resetMail = Str(v, "resetMail", n.resetMail);
  n.pwdResetEnable = Bool(v, "pwdResetEnable", n.pwdResetEnable);
  n.cloudAccess = Int(v, "cloudAccess", n.cloudAccess);
  n.autoCheck = Int(v, "autoCheck", n.autoCheck);
  n.videoStandard = Int(v, "videoStandard", n.videoStandard);
  n.channels = Int(v, "channels", n.channels);
  n.alarmIn = Int(v, "alarmIn", n.alarmIn);
  n.alarmOut = Int(v, "alarmOut", n.alarmOut);
  n.disks = Int(v, "disks", n.disks);
  n.lockSeconds = Int(v, "lockSeconds", n.lockSeconds);
  if (v.isMember("configs") && v["configs"].isObject())
    for (auto& name : v["configs"].getMemberNames()) n.configs[name] = v["configs"][name];
  if (!qxwire::IsValidV4(n.Ip())) {
    error = "invalid address " + n.Ip();
    return false;
  }
  if (n.port <= 0 || n.port > 65535) {
    error = "invalid port";
    return false;
  }
  d = std::move(n);
  return true;
}

Device MakeDevice(int index, const std::string& kindSpec, const std::string& ip, uint16_t port,
                  const std::string& password, int lockSeconds) {
  Device d;
  d.index = index;
  std::string kind = kindSpec.substr(0, kindSpec.find('-'));
  std::string variant = kindSpec.find('-') == std::string::npos ? "" : kindSpec.substr(kindSpec.find('-') + 1);
  d.kind = kind;
  sockaddr_in a{};
  qxwire::ToSockaddr(ip, port, a);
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
  const KindInfo& k = it != kinds.end() ? it->second : kinds.at("IPC");
  if (it == kinds.end()) d.kind = "IPC";
  d.type = k.type;
  d.model = k.model;
  d.version = k.version;
  d.channels = k.channels;
  d.alarmIn = k.alarmIn;
  d.alarmOut = k.alarmOut;
  d.disks = k.disks;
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
    e1.mac = std::string(mac).replace(0, 2, "06");
    d.ifs.push_back(e1);
  }
  d.resetWays = (index % 2 == 0) ? 0x15 : 0x16;  // phone or mail, request file, new QR
  d.caps = (index % 3 == 0) ? 0x02 : 0;
  d.resetPhone = "13800001234";
  d.resetMail = "owner@example.com";
  d.initialized = variant != "uninit";
  d.resetSupported = variant != "noreset";
  if (d.initialized) d.accounts = {Account{"admin", password, 0, 0}};
  if (variant == "v6") {
    char v6[64];
    snprintf(v6, sizeof v6, "fd00::7f:%x:%x/64", (h >> 16) & 0xffff, h & 0xffff);
    d.ipv6 = v6;
  }
  return d;
}

}  // namespace devemu

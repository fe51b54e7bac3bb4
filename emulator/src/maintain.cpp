/*
 * Keeps a device's upkeep configurations (AutoMaintain, Locales, NTP) and its factory reset and
 * control ops. Factory builders give each configuration its stored JSON form. ReadMaintainConfig
 * checks a whole incoming configuration key by key and copies only the known keys into out.
 * ApplyMaintainJson stores each named configuration that passes. FactoryReset restores image,
 * title, encode and maintain state, and the three ops call it or ask the host for a reboot or a
 * session drop through the effects of their result.
 */
#include "maintain.h"

#include <cstring>

#include "encode.h"
#include "maintain_records.h"
#include "qxnetsdk.h"
#include "typed_records.h"

namespace devemu {

namespace {

using qxwire::Fields;

// The device's own settings hold values no program would write by chance.
constexpr int kAutoMaintainDevice[6] = {31, 6, 23, 45, 7, 15};
constexpr int kLocalesDevice[8] = {3, 2, 1, 1, 2, 44, 5, 86};
// The year given to both daylight-saving points of the factory Locales.
constexpr int kDstYear = 2001;

Json::Value Point(int month, int week, int day, int hour) {
  // Six values in the order of kDstPointKeys, with the last one always 0; for example, Point(3,
  // -1, 0, 2) gives {2001, 3, -1, 0, 2, 0}.
  const int v[6] = {kDstYear, month, week, day, hour, 0};
  Json::Value p;
  for (size_t i = 0; i < 6; ++i) p[qxwire::kDstPointKeys[i]] = v[i];
  return p;
}

Json::Value FactoryAutoMaintain() {
  Json::Value c;
  c[qxwire::kAutoMaintainEnable] = false;
  c[qxwire::kAutoRebootDay] = -1;
  c[qxwire::kAutoRebootHour] = 2;
  c[qxwire::kAutoRebootMinute] = 0;
  for (size_t i = 0; i < 6; ++i) c[qxwire::kAutoMaintainDeviceKeys[i]] = kAutoMaintainDevice[i];
  return c;
}

Json::Value FactoryLocales() {
  Json::Value c;
  for (size_t i = 0; i < 8; ++i) c[qxwire::kLocalesDeviceKeys[i]] = kLocalesDevice[i];
  c[qxwire::kDstEnable] = false;
  c[qxwire::kDstStart] = Point(3, -1, 0, 2);
  c[qxwire::kDstEnd] = Point(10, -1, 0, 3);
  return c;
}

Json::Value FactoryNtp() {
  Json::Value c;
  c[qxwire::kNtpEnable] = false;
  c[qxwire::kNtpAddress] = "time.orvane.example";
  c[qxwire::kNtpPort] = 123;
  c[qxwire::kNtpPeriod] = 60;
  c[qxwire::kNtpZone] = 13;
  return c;
}

void Copy(const Fields& c, Json::Value& out, const char* key, int64_t lo, int64_t hi) {
  // Each copied key is required. out gets the value read within lo..hi, and a missing or
  // out-of-range key is left to c to mark.
  c.Need({key});
  out[key] = Json::Int64(c.Int(key, lo, hi));
}

void ReadPoint(const Fields& p, Json::Value& out) {
  // The first point key takes any 32-bit value; the other five take the ranges of kDstPointLo and
  // kDstPointHi, by index.
  Copy(p, out, qxwire::kDstPointKeys[0], qxwire::kInt32Min, qxwire::kInt32Max);
  for (size_t i = 0; i < 5; ++i)
    Copy(p, out, qxwire::kDstPointKeys[i + 1], qxwire::kDstPointLo[i], qxwire::kDstPointHi[i]);
  // By date (week 0) a day of the month, else a weekday.
  int week = out["Week"].asInt(), day = out["Day"].asInt();
  // Skipped when an earlier key already failed, so only one problem is reported. For example, week
  // 0 with day 0 fails, while the factory week -1 with day 0 passes.
  if (p.Ok() && (week == 0 ? day < 1 : day > 6)) p.MarkBad("Day: does not fit the week");
}

}  // namespace

Json::Value FactoryMaintain() {
  Json::Value m;
  m["AutoMaintain"] = FactoryAutoMaintain();
  m["Locales"] = FactoryLocales();
  m["NTP"] = FactoryNtp();
  return m;
}

bool IsMaintainConfig(const std::string& name) { return name == "AutoMaintain" || name == "Locales" || name == "NTP"; }

bool ReadMaintainConfig(const std::string& name, const Fields& c, Json::Value& out) {
  // out starts empty, so keys the request adds beyond the known ones are never stored.
  out = Json::Value(Json::objectValue);
  // A configuration that is not an object fails without marking c; ApplyMaintainJson marks it
  // then.
  if (!c.IsObject()) return false;
  if (name == "AutoMaintain") {
    c.Need({qxwire::kAutoMaintainEnable});
    out[qxwire::kAutoMaintainEnable] = c.Bool(qxwire::kAutoMaintainEnable);
    // -1..7 for the reboot day, where the factory value is -1.
    Copy(c, out, qxwire::kAutoRebootDay, -1, 7);
    Copy(c, out, qxwire::kAutoRebootHour, 0, 23);
    Copy(c, out, qxwire::kAutoRebootMinute, 0, 59);
    for (const char* key : qxwire::kAutoMaintainDeviceKeys) Copy(c, out, key, qxwire::kInt32Min, qxwire::kInt32Max);
  } else if (name == "Locales") {
    for (const char* key : qxwire::kLocalesDeviceKeys) Copy(c, out, key, qxwire::kInt32Min, qxwire::kInt32Max);
    c.Need({qxwire::kDstEnable, qxwire::kDstStart, qxwire::kDstEnd});
    out[qxwire::kDstEnable] = c.Bool(qxwire::kDstEnable);
    ReadPoint(c.Object(qxwire::kDstStart), out[qxwire::kDstStart]);
    ReadPoint(c.Object(qxwire::kDstEnd), out[qxwire::kDstEnd]);
  } else if (name == "NTP") {
    c.Need({qxwire::kNtpEnable, qxwire::kNtpAddress});
    out[qxwire::kNtpEnable] = c.Bool(qxwire::kNtpEnable);
    std::string address = c.Text(qxwire::kNtpAddress);
    // The length limit is kNtpAddressMax, and a zero byte anywhere is refused.
    if (address.size() > size_t(qxwire::kNtpAddressMax) || address.find('\0') != std::string::npos)
      c.MarkBad("Address: longer than 255 bytes or holds a zero byte");
    out[qxwire::kNtpAddress] = address;
    Copy(c, out, qxwire::kNtpPort, 0, qxwire::kNtpPortMax);
    Copy(c, out, qxwire::kNtpPeriod, 0, qxwire::kNtpPeriodMax);
    Copy(c, out, qxwire::kNtpZone, 0, qxwire::kNtpZoneMax);
  } else {
    return false;
  }
  // Each check above marks c instead of returning early, so the result is whether any of them
  // failed.
  return c.Ok();
}

void ApplyMaintainJson(Device& d, const Fields& v) {
  Fields m = v.Object("maintain");
  for (const char* name : {"AutoMaintain", "Locales", "NTP"}) {
    // Each named configuration is handled on its own: one that fails is skipped and the others
    // given are still stored.
    if (!m.Has(name)) continue;
    Json::Value out;
    Fields c = m.Object(name);
    if (!ReadMaintainConfig(name, c, out)) {
      // Adds a general reason only when the read left none, for example for a configuration that
      // is not an object.
      if (c.Ok()) c.MarkBad(std::string(name) + ": not a whole configuration");
      continue;
    }
    d.maintain[name] = out;
  }
}

void FactoryReset(Device& d) {
  for (auto& m : d.images)
    for (auto& kv : m) kv.second = FactoryImageRecord(d.kind, kv.first / 4, kv.first % 4);
  for (size_t i = 0; i < d.titles.size(); ++i) d.titles[i] = FactoryTitle(int(i));
  // Clearing first makes every channel new, so FitEncodes gives each one its factory table.
  d.encodes.clear();
  FitEncodes(d);
  d.maintain = FactoryMaintain();
}

OpResult RebootOp(Device&, SessionCtx&, const Fields&) {
  OpResult r;
  // The op only flags the reboot in its effects; the answer still goes out first.
  r.effects.reboot = true;
  return r;
}

// With "resetDropsSession" the device restores and restarts before it answers, as some
// do: the caller sees its session drop.
OpResult ResetSystemOp(Device& d, SessionCtx&, const Fields&) {
  // The reset happens on every call; resetDropsSession only adds the drop and the reboot to the
  // effects.
  FactoryReset(d);
  OpResult r;
  if (d.resetDropsSession) {
    r.effects.dropSession = true;
    r.effects.reboot = true;
    r.logged = "session dropped";
  }
  return r;
}

OpResult ControlDeviceOp(Device& d, SessionCtx&, const Fields& req) {
  int64_t type = req.Need({"type", "mask"}).Int("type", qxwire::kInt32Min, qxwire::kInt32Max);
  int64_t mask = req.Int("mask", qxwire::kInt32Min, qxwire::kInt32Max);
  // The checks run in order: bad parameters fail as illegal, then a type other than restore, or a
  // kind other than NVR or DVR, as not supported, and only then is the mask tested.
  if (!req.Ok()) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  if (type != QXNET_CTRL_RESTORE_DEFAULT || (d.kind != "NVR" && d.kind != "DVR"))
    return OpResult::Failed(QXNET_ERR_NOT_SUPPORTED);
  // Only a mask of exactly -1 restores.
  if (mask != -1) return OpResult::Failed(QXNET_ERR_ILLEGAL_PARAM);
  FactoryReset(d);
  return OpResult{};
}

}  // namespace devemu

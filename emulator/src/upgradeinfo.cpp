// The firmware entry a device reports for the cloud version check, and the devices behind
// a recorder with theirs.
#include "device.h"
#include "fields.h"

namespace devemu {

// Writes exactly the five fields that ApplyUpgradeInfo reads, under the same keys, so this JSON
// can be read back in.
Json::Value UpgradeInfoJson(const UpgradeInfo& u) {
  Json::Value j;
  j["vendor"] = u.vendor;
  j["serial"] = u.serial;
  j["language"] = u.language;
  j["tag1"] = u.tag1;
  j["tag2"] = u.tag2;
  return j;
}

void ApplyUpgradeInfo(UpgradeInfo& u, const qxwire::Fields& v) {
  // Each current value is passed as the default, so a field missing from v stays as it was. Vendor
  // is read within the int32 range.
  u.vendor = int(v.Int("vendor", INT32_MIN, INT32_MAX, u.vendor));
  u.serial = v.Text("serial", u.serial);
  u.language = v.Text("language", u.language);
  u.tag1 = v.Text("tag1", u.tag1);
  u.tag2 = v.Text("tag2", u.tag2);
}

OpResult UpgradeInfoOp(Device& d, SessionCtx&, const qxwire::Fields&, const AddressCheck&) {
  OpResult r;
  Json::Value& e = r.data["info"];
  e["vendor"] = d.upgradeInfo.vendor;
  e["videoStandard"] = d.videoStandard;
  Json::Value& t = e["buildTime"];
  // buildDate packs the year above bit 16, the month in bits 8..15 and the day in the low byte.
  // For example, 0x07E80315 gives year 2024, month 3 and day 21. The time of day is always
  // reported as zero.
  t["year"] = d.buildDate >> 16;
  t["month"] = (d.buildDate >> 8) & 255;
  t["day"] = d.buildDate & 255;
  t["hour"] = 0;
  t["minute"] = 0;
  t["second"] = 0;
  e["serial"] = d.upgradeInfo.serial;
  e["language"] = d.upgradeInfo.language;
  e["sn"] = d.serial;
  e["version"] = d.version;
  e["tag1"] = d.upgradeInfo.tag1;
  e["tag2"] = d.upgradeInfo.tag2;
  return r;
}

Json::Value RemotesJson(const std::vector<RemoteDevice>& remotes, bool withAfterUpgrade) {
  Json::Value list(Json::arrayValue);
  for (const RemoteDevice& r : remotes) {
    Json::Value j;
    j["deviceId"] = r.deviceId;
    j["sn"] = r.sn;
    j["version"] = r.version;
    if (withAfterUpgrade) j["afterUpgrade"] = r.afterUpgrade;
    list.append(j);
  }
  return list;
}

void ApplyRemotes(std::vector<RemoteDevice>& remotes, const qxwire::Fields& v) {
  // Builds a new list and assigns it only if v is still Ok after every entry is read. A bad count
  // or an entry without sn or version therefore leaves the old list whole, and an absent "remotes"
  // changes nothing.
  if (!v.Has("remotes")) return;
  if (v.Raw("remotes").size() > kMaxRemotes) {
    v.MarkBad("remotes: more than " + std::to_string(kMaxRemotes));
    return;
  }
  std::vector<RemoteDevice> list;
  for (const qxwire::Fields& f : v.Objects("remotes", kMaxRemotes)) {
    RemoteDevice r;
    f.Need({"sn", "version"});
    r.deviceId = f.Text("deviceId");
    r.sn = f.Text("sn");
    r.version = f.Text("version");
    r.afterUpgrade = f.Text("afterUpgrade");
    list.push_back(r);
  }
  if (v.Ok()) remotes = list;
}

void RemotesAfterUpgrade(Device& d) {
  // A remote with an empty afterUpgrade keeps its current version.
  for (RemoteDevice& r : d.remotes)
    if (!r.afterUpgrade.empty()) r.version = r.afterUpgrade;
}

OpResult RemoteUpgradeInfoOp(Device& d, SessionCtx&, const qxwire::Fields&, const AddressCheck&) {
  OpResult r;
  // The version check reports the current versions only, without afterUpgrade.
  r.data["remotes"] = RemotesJson(d.remotes, false);
  return r;
}

}  // namespace devemu

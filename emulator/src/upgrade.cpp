/*
 * Runs simulated firmware upgrades, at most one per device, keyed by device in m_runs. OnRequest
 * starts a run, arms it for data or stops it. OnData counts incoming bytes, and Advance takes them
 * at the scripted speed, reports "received" events and applies the script's drop or hang.
 * TransferDone checks the firmware kind, and InstallTick reports install percent until the result,
 * a version change and a reboot through the host. End is the single exit: it removes the run, logs
 * it, and sets the ended flag that every pending timer checks.
 */
#include "upgrade.h"

#include <algorithm>
#include <climits>
#include <set>

#include "fields.h"
#include "qxnetsdk.h"
#include "wire.h"

namespace devemu {

namespace {

constexpr size_t kHeadKept = 4096;
constexpr int kThrottleTickMs = 20;
const char kVersionMarker[] = "\nFWVER=";
constexpr size_t kMaxVersion = 63;

// The outcomes a device's upgrade script may name; ApplyUpgradeSettings refuses any other.
const std::set<std::string>& Outcomes() {
  static const std::set<std::string> s = {"ok",   "refuseStart", "refuseSend", "dropTransfer", "dropAfterTransfer",
                                          "hang", "failInstall", "noReturn"};
  return s;
}

OpResult Refuse(uint32_t code) { return OpResult::Failed(code); }

}  // namespace

Json::Value UpgradeSettingsJson(const UpgradeSettings& u) {
  Json::Value j;
  j["speed"] = Json::Int64(u.speed);
  j["installMs"] = u.installMs;
  j["rebootMs"] = u.rebootMs;
  j["outcome"] = u.outcome;
  j["at"] = Json::Int64(u.at);
  j["backMs"] = u.backMs;
  j["code"] = u.code;
  return j;
}

void ApplyUpgradeSettings(UpgradeSettings& u, const qxwire::Fields& v) {
  constexpr int64_t kDay = 24 * 3600 * 1000;
  // Changes go to a copy and are kept only when every value is in range and the outcome is known.
  UpgradeSettings n = u;
  n.speed = v.Int("speed", 0, INT64_MAX, n.speed);
  n.installMs = int(v.Int("installMs", 0, kDay, n.installMs));
  n.rebootMs = int(v.Int("rebootMs", 0, kDay, n.rebootMs));
  n.outcome = v.Text("outcome", n.outcome);
  // -1 is allowed: Advance then stops a limited transfer at half the size.
  n.at = v.Int("at", -1, INT_MAX, n.at);
  n.backMs = int(v.Int("backMs", 0, kDay, n.backMs));
  n.code = uint32_t(v.Int("code", 1, 0xFFFFFFFFll, n.code));
  if (!Outcomes().count(n.outcome)) v.MarkBad("upgrade.outcome: unknown outcome " + n.outcome);
  if (v.Ok()) u = n;
}

std::string FirmwareKind(const std::string& head) {
  // Fewer than eight bytes give no kind, since the last test reads bytes 4 to 7. An empty kind
  // makes TransferDone fail with badKind.
  if (head.size() < 8) return "";
  auto b = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
  if (b(0) == 'Q' && b(1) == 'X') return "qx";
  if (b(0) == 'P' && b(1) == 'K') return "zip";
  if (b(0) == 'U' && b(1) != 'H' && b(1) != 'K' && b(1) != 0x80) return "u";
  if (b(0) == 0xC0 && b(1) == 0x80) return "c080";
  if (head.compare(4, 4, "RFID") == 0) return "rfid";
  return "";
}

std::string FirmwareVersion(const std::string& head) {
  size_t at = head.find(kVersionMarker);
  if (at == std::string::npos) return "";
  // sizeof counts the terminator, so start is the first byte after "=".
  size_t start = at + sizeof kVersionMarker - 1;
  size_t end = head.find('\n', start);
  // The version must end with a newline inside the kept head, hold 1 to 63 bytes and be printable
  // ASCII without spaces: "\nFWVER=abc\n" gives "abc", while "\nFWVER=a b\n" gives "".
  if (end == std::string::npos || end == start || end - start > kMaxVersion) return "";
  std::string v = head.substr(start, end - start);
  for (unsigned char c : v)
    if (c < 0x21 || c > 0x7E) return "";
  return v;
}

struct UpgradeEngine::Run {
  enum State { kAccepted, kReceiving, kHanging, kInstalling };
  uint64_t id = 0;
  int dev = 0;
  int fd = -1;  // the session; -1 once it closed during the install
  uint64_t conn = 0;
  // received counts the bytes that arrived, processed the bytes taken at the scripted speed, and
  // confirmed the last count reported to the session.
  int64_t size = 0, received = 0, processed = 0, confirmed = 0;
  std::string head;  // first bytes, for the kind and the version
  State state = kAccepted;
  int64_t startMs = 0;
  // -1 makes the first install tick always report.
  int percent = -1;
  // Keeps at most one throttle timer pending per run.
  bool tickPending = false;
  // Set once by End; timers and callbacks that still hold the run check it and do nothing.
  bool ended = false;
  UpgradeSettings script;  // as the device was set when the upgrade started
};

bool UpgradeEngine::IsOp(const std::string& op) {
  return op == "upgradeStart" || op == "upgradeSend" || op == "upgradeStop";
}

OpResult UpgradeEngine::OnRequest(int dev, int fd, uint64_t conn, const std::string& op, const Json::Value& req) {
  qxwire::Fields f(req);
  auto it = m_runs.find(dev);
  RunPtr r = it == m_runs.end() ? nullptr : it->second;
  if (op == "upgradeStart") {
    int type = int(f.Need({"type", "size"}).Int("type", 0, INT_MAX));
    int64_t size = f.Int("size", 1, INT_MAX);
    // Parameter errors are reported ahead of a busy device.
    if (!f.Ok() || type != QXNET_UPGRADE_TYPE_FIRMWARE) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
    const UpgradeSettings& s = m_host.device(dev).upgrade;
    if (r) return Refuse(QXNET_ERR_BUSY);
    if (s.outcome == "refuseStart") return Refuse(s.code);
    r = std::make_shared<Run>();
    r->id = ++m_nextId;
    r->dev = dev;
    r->fd = fd;
    r->conn = conn;
    r->size = size;
    r->script = s;
    m_runs[dev] = r;
    // m_peak records the most runs that were active at once.
    m_peak = std::max(m_peak, ++m_active);
    OpResult ok;
    ok.data["upgrade"] = Json::UInt64(r->id);
    return ok;
  }
  uint64_t id = uint64_t(f.Need({"upgrade"}).Int("upgrade", 1, INT64_MAX));
  if (!f.Ok()) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
  bool ours = r && r->id == id;
  if (op == "upgradeStop") {
    // Stopping an unknown or finished upgrade still succeeds.
    if (ours) End(r, "stopped");
    return OpResult{};
  }
  // upgradeSend: the upgrade this session started, once.
  if (!ours || r->fd != fd || r->conn != conn || r->state != Run::kAccepted) return Refuse(QXNET_ERR_ILLEGAL_PARAM);
  if (r->script.outcome == "refuseSend") return Refuse(r->script.code);
  r->state = Run::kReceiving;
  r->startMs = m_host.now();
  return OpResult{};
}

UpgradeEngine::RunPtr UpgradeEngine::RunOf(int fd, uint64_t conn) const {
  // Both fd and conn must match; a run whose session closed during install holds fd -1 and is not
  // found.
  for (auto& kv : m_runs)
    if (kv.second->fd == fd && kv.second->conn == conn) return kv.second;
  return nullptr;
}

void UpgradeEngine::OnData(int, int fd, uint64_t conn, const char* data, size_t len) {
  RunPtr r = RunOf(fd, conn);
  // Bytes of an upgrade that ended meanwhile (stopped, refused) are dropped.
  if (!r || (r->state != Run::kReceiving && r->state != Run::kHanging)) return;
  r->received += int64_t(len);
  // The bytes are counted before the check, so the chunk that passes the announced size ends the
  // run. A hanging run also counts, and so can overrun.
  if (r->received > r->size) {
    Event(r, "result", false);
    if (!r->ended) End(r, "overrun");
    return;
  }
  // Only the first 4096 bytes are kept, so a version marker after them is never found.
  if (r->head.size() < kHeadKept) r->head.append(data, std::min(len, kHeadKept - r->head.size()));
  Advance(r);
}

void UpgradeEngine::Event(const RunPtr& r, const char* key, const Json::Value& value) {
  // Once the session is gone, events are skipped and the run goes on quietly.
  if (r->fd < 0) return;
  Json::Value e;
  e["event"] = "upgrade";
  e["upgrade"] = Json::UInt64(r->id);
  e[key] = value;
  m_host.send(r->fd, r->conn, e);  // a failed send closes the session: r may end here
}

void UpgradeEngine::Advance(const RunPtr& r) {
  if (r->ended || r->state != Run::kReceiving) return;
  const UpgradeSettings& s = r->script;
  int64_t target = r->received;
  // The speed caps what is taken by the time since upgradeSend: at 100000 bytes/s, after 250 ms at
  // most 25000 bytes, however many arrived.
  if (s.speed > 0) target = std::min(target, s.speed * (m_host.now() - r->startMs) / 1000);
  bool limited = s.outcome == "dropTransfer" || s.outcome == "hang";
  // For dropTransfer and hang the limit is at, capped to the size, or half the size when at is -1;
  // a 1000-byte upload with at 300 stops at 300.
  int64_t limit = !limited ? r->size : s.at < 0 ? r->size / 2 : std::min(s.at, r->size);
  // processed never goes back, even if the target computed now is lower.
  r->processed = std::max(r->processed, std::min(target, limit));
  // About one confirmation per percent, and always the last byte and the stop.
  int64_t step = std::min<int64_t>(256 * 1024, std::max<int64_t>(4096, r->size / 100));
  bool atLimit = limited && r->processed == limit;
  if (r->processed > r->confirmed && (r->processed - r->confirmed >= step || r->processed == r->size || atLimit)) {
    r->confirmed = r->processed;
    Event(r, "received", Json::Int64(r->confirmed));
    // The send may have closed the session and ended the run.
    if (r->ended) return;
  }
  if (atLimit && s.outcome == "dropTransfer") return Drop(r, "droppedMidTransfer");
  if (atLimit) {
    r->state = Run::kHanging;  // takes what comes, confirms nothing more
    return;
  }
  if (r->processed == r->size) return TransferDone(r);
  if (s.speed > 0 && r->processed < r->received && !r->tickPending) {
    r->tickPending = true;
    // While the speed holds bytes back, Advance runs again every 20 ms until they are taken;
    // without a speed, only new data calls it.
    m_host.after(kThrottleTickMs, [this, r] {
      r->tickPending = false;
      Advance(r);
    });
  }
}

void UpgradeEngine::TransferDone(const RunPtr& r) {
  // Checked before the kind, so this drop happens whatever the upload holds.
  if (r->script.outcome == "dropAfterTransfer") return Drop(r, "droppedAfterTransfer");
  if (FirmwareKind(r->head).empty()) {
    Event(r, "result", false);
    if (!r->ended) End(r, "badKind");
    return;
  }
  r->state = Run::kInstalling;
  // The install time starts here, not at upgradeSend.
  r->startMs = m_host.now();
  InstallTick(r);
}

void UpgradeEngine::InstallTick(const RunPtr& r) {
  if (r->ended) return;
  const UpgradeSettings& s = r->script;
  int64_t elapsed = m_host.now() - r->startMs;
  // An installMs of 0 or less finishes at once. With 10000 ms, failInstall fires at the first tick
  // at or after 5000 ms.
  int pct = s.installMs <= 0 ? 100 : int(std::min<int64_t>(100, elapsed * 100 / s.installMs));
  if (s.outcome == "failInstall" && pct >= 50) {
    Event(r, "result", false);
    if (!r->ended) End(r, "installFailed");
    return;
  }
  if (pct != r->percent) {
    r->percent = pct;
    Event(r, "install", pct);
    if (r->ended) return;
  }
  if (pct < 100) {
    // About fifty ticks over the install, never closer than 10 ms: 10000 ms gives a tick every 200
    // ms.
    m_host.after(std::max(10, s.installMs / 50), [this, r] { InstallTick(r); });
    return;
  }
  Event(r, "result", true);
  if (r->ended) return;  // stopped by a session that went away at the last moment
  std::string version = FirmwareVersion(r->head);
  if (!version.empty()) m_host.device(r->dev).version = version;
  RemotesAfterUpgrade(m_host.device(r->dev));
  int dev = r->dev;
  End(r, "installed");
  // The noReturn outcome passes false as the last argument of the reboot, and every other outcome
  // passes true.
  m_host.reboot(dev, s.rebootMs, s.outcome != "noReturn");
}

void UpgradeEngine::Drop(const RunPtr& r, const std::string& outcome) {
  // Both values are read before End, and the reboot or drop follows it.
  int dev = r->dev, backMs = r->script.backMs;
  End(r, outcome);
  if (backMs > 0)
    m_host.reboot(dev, backMs, true);
  else
    m_host.dropSessions(dev);
}

void UpgradeEngine::End(const RunPtr& r, const std::string& outcome) {
  if (r->ended) return;
  r->ended = true;
  auto it = m_runs.find(r->dev);
  // Erases only when the device's entry is still this run.
  if (it != m_runs.end() && it->second == r) m_runs.erase(it);
  --m_active;
  Json::Value args;
  args["upgrade"] = Json::UInt64(r->id);
  args["size"] = Json::Int64(r->size);
  // The number of bytes taken, at the device's speed, not just the number that arrived.
  args["bytes"] = Json::Int64(r->processed);  // taken (at the device's speed), not just arrived
  args["kind"] = FirmwareKind(r->head);
  args["version"] = FirmwareVersion(r->head);
  args["script"] = r->script.outcome;
  m_host.log(r->dev, args, outcome);
}

void UpgradeEngine::OnSessionClosed(int fd, uint64_t conn) {
  RunPtr r = RunOf(fd, conn);
  if (!r) return;
  // An install goes on without anyone to tell; anything before it ends with the session.
  if (r->state == Run::kInstalling)
    r->fd = -1;
  else
    End(r, "sessionLost");
}

std::string UpgradeEngine::State(int dev) const {
  auto it = m_runs.find(dev);
  if (it == m_runs.end()) return "idle";
  // Indexed by the State enum, so this order must follow it.
  static const char* const names[] = {"accepted", "receiving", "hanging", "installing"};
  return names[it->second->state];
}

void UpgradeEngine::Clear() {
  // Runs are only marked ended, so any pending timer finds them ended and does nothing; no log is
  // written and m_peak stays.
  for (auto& kv : m_runs) kv.second->ended = true;
  m_runs.clear();
  m_active = 0;
}

}  // namespace devemu

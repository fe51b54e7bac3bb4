// Device side of the firmware upgrade: one upgrade per device, driven by the reactor
// (every call on the reactor thread). A device takes the file at its speed, checks its
// first bytes, installs with percent reports and reboots into the version its file names;
// UpgradeSettings::outcome scripts the ways it can go wrong.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "device.h"

namespace qxwire {
class Fields;
}

namespace devemu {

// Kind of a firmware file by its first 8 bytes: "qx", "zip", "u", "c080", "rfid"; ""
// when it is none of them or shorter than 8 bytes.
std::string FirmwareKind(const std::string& head);
// The version our firmware files name ("\nFWVER=<1-63 printable characters>\n" in their
// first 4096 bytes); "" when there is none.
std::string FirmwareVersion(const std::string& head);

// What the upgrade needs of the emulator.
struct UpgradeHost {
  std::function<Device&(int dev)> device;
  // Sends an event frame to a session, if it is still open.
  std::function<void(int fd, uint64_t conn, const Json::Value& event)> send;
  std::function<void(int ms, std::function<void()>)> after;
  // Reboot: off line for downMs, then back (never when back is false). Pending answers of
  // the device's sessions go out first.
  std::function<void(int dev, int downMs, bool back)> reboot;
  std::function<void(int dev)> dropSessions;
  std::function<void(int dev, const Json::Value& args, const std::string& result)> log;
  std::function<int64_t()> now;
};

class UpgradeEngine {
 public:
  explicit UpgradeEngine(UpgradeHost host) : m_host(std::move(host)) {}

  static bool IsOp(const std::string& op);
  // upgradeStart / upgradeSend / upgradeStop on a logged-in session.
  OpResult OnRequest(int dev, int fd, uint64_t conn, const std::string& op, const Json::Value& req);
  // A data frame of a logged-in session.
  void OnData(int dev, int fd, uint64_t conn, const char* data, size_t len);
  void OnSessionClosed(int fd, uint64_t conn);

  // "idle", "accepted", "receiving", "hanging", "installing".
  std::string State(int dev) const;
  int Peak() const { return m_peak; }
  void ResetPeak() { m_peak = m_active; }
  void Clear();

 private:
  struct Run;
  using RunPtr = std::shared_ptr<Run>;
  RunPtr RunOf(int fd, uint64_t conn) const;
  void Event(const RunPtr& r, const char* key, const Json::Value& value);
  void Advance(const RunPtr& r);
  void TransferDone(const RunPtr& r);
  void InstallTick(const RunPtr& r);
  void Drop(const RunPtr& r, const std::string& outcome);
  void End(const RunPtr& r, const std::string& outcome);

  UpgradeHost m_host;
  std::map<int, RunPtr> m_runs;  // by device
  uint64_t m_nextId = 0;
  int m_active = 0, m_peak = 0;
};

}  // namespace devemu

// Firmware upgrade through qxnetsdk against the emulator: transfer, install, reboot and
// reconnection, the scripted ways an upgrade goes wrong, stopping, and hostile input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../emulator/emu_fixture.h"
#include "fake_device.h"
#include "forwarder.h"
#include "qxnetsdk.h"

namespace {

using devtest::Forwarder;
using emutest::Fleet;
using emutest::WaitFor;

// Everything the library reported, in the order it was called.
struct Seen {
  // Each record is one library callback. Disconnect and reconnect records carry only the login and
  // leave upgrade, total and sent at zero.
  enum Kind { kProgress, kDisconnect, kReconnect };
  Kind kind;
  // For a progress record, total tells which kind of report it is, as CheckReports reads it. It
  // equals the file size for a transfer report, -1 for an install report (sent is then the install
  // value) and 0 for the final result (sent is then the result code).
  LONG login, upgrade;
  LONG total, sent;
};

// The library calls back from its own threads while the test thread reads, so every access to all
// goes through mu.
struct Recorder {
  std::mutex mu;
  std::vector<Seen> all;
  void Add(const Seen& s) {
    std::lock_guard<std::mutex> l(mu);
    all.push_back(s);
  }
  // Returns a filtered copy taken under the lock, so callers can walk it without holding mu while
  // callbacks keep arriving.
  std::vector<Seen> Of(LONG login) {
    std::lock_guard<std::mutex> l(mu);
    std::vector<Seen> out;
    for (auto& s : all)
      if (s.login == login) out.push_back(s);
    return out;
  }
  // Works on the snapshot from Of, so it never holds mu while it scans.
  bool Has(LONG login, Seen::Kind kind) {
    for (auto& s : Of(login))
      if (s.kind == kind) return true;
    return false;
  }
  // The final result is the only progress report whose total is 0.
  bool HasResult(LONG login) {
    for (auto& s : Of(login))
      if (s.kind == Seen::kProgress && s.total == 0) return true;
    return false;
  }
};

// The braces fill Seen in field order (kind, login, upgrade, total, sent), so the library's total
// and sent land in the fields of the same name.
int OnProgress(LONG login, LONG upgrade, LONG total, LONG sent, void* user) {
  static_cast<Recorder*>(user)->Add({Seen::kProgress, login, upgrade, total, sent});
  return 0;
}
// The text and number arguments are ignored; only the login is recorded, so reports can be grouped
// per device with Of.
void OnDisconnect(LONG login, const char*, LONG, void* user) {
  static_cast<Recorder*>(user)->Add({Seen::kDisconnect, login, 0, 0, 0});
}
void OnReconnect(LONG login, const char*, LONG, void* user) {
  static_cast<Recorder*>(user)->Add({Seen::kReconnect, login, 0, 0, 0});
}

// Invented firmware images: 8 bytes of kind, the version marker, filler.
std::string Image(const std::string& head8, const std::string& version, size_t size) {
  // Example: an 8-byte head with version "1" gives a 17-byte prefix (8 + 7 + 1 + 1). For size 64,
  // 47 filler letters follow, each 'a' plus its own index modulo 26, so the first filler byte is
  // 'r'.
  std::string s = head8 + "\nFWVER=" + version + "\n";
  while (s.size() < size) s.push_back(char('a' + s.size() % 26));
  // Cuts the prefix when it alone is longer than size, so the file is always exactly size bytes.
  s.resize(size);
  return s;
}

// Owns a fresh directory under /tmp for the test's files. Every path in files is unlinked before
// rmdir, which only removes an empty directory, so anything created by other means must be added
// to files.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/orv_upgrade_XXXXXX";
    // mkdtemp rewrites the XXXXXX in tmpl itself and returns a pointer into it, so the name is
    // copied into path before tmpl leaves scope.
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    for (auto& f : files) unlink(f.c_str());
    rmdir(path.c_str());
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string p = path + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    files.push_back(p);
    return p;
  }
  std::string path;
  std::vector<std::string> files;
};

// Built with an explicit length because the bytes include a zero byte, at which a plain C-string
// constructor would stop.
const std::string kQx = std::string("QX\x01\x00ORVN", 8);

// Every device in the fleet gets the same kind and the same upgrade settings.
Json::Value Devices(int n, const Json::Value& upgrade) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < n; ++i) {
    Json::Value d;
    d["kind"] = "IPC";
    d["upgrade"] = upgrade;
    list.append(d);
  }
  return list;
}

// The 700 ms settling sleep in ScriptedOutcomesGiveTheirSequences is sized against these install
// and reboot times.
Json::Value FastUpgrade() {
  Json::Value u;
  u["installMs"] = 200;
  u["rebootMs"] = 300;
  return u;
}

class UpgradeTest : public ::testing::Test {
 protected:
  // ScriptedOutcomesGiveTheirSequences calls this again for each case after Cleanup and a fleet
  // reset, so Init and the network settings are applied afresh every time.
  void Open(int devices, const Json::Value& upgrade) {
    fleet.reset(new Fleet(0, {}, Devices(devices, upgrade)));
    ASSERT_TRUE(fleet->started);
    ASSERT_TRUE(QXNet_Init(OnDisconnect, &rec));
    QXNet_SetAutoReconnect(OnReconnect, &rec);
    QXNET_PARAM p{};
    p.nWaittime = 2000;
    p.nReconnectTime = 50;
    QXNet_SetNetworkParam(&p);
  }
  // Runs before the members are destroyed, so the library has stopped calling back before rec is
  // gone.
  void TearDown() override { QXNet_Cleanup(); }
  LONG Login(int i) {
    int err = -1;
    // err is discarded; a failed login shows as a 0 handle, which the callers check.
    return QXNet_Login(fleet->Ip(i).c_str(), 37777, "admin", "admin123", nullptr, &err);
  }
  // Each entry is one upgrade the emulator saw, with its result and the args it recorded (bytes,
  // kind, size).
  std::vector<Json::Value> UpgradeLog() { return fleet->emu.Calls("upgrade"); }
  std::string State(int i) { return fleet->emu.Device(i)["upgradeState"].asString(); }

  std::unique_ptr<Fleet> fleet;
  Recorder rec;
  TempDir dir;
};

// Checks the reports of one upgrade: transfer reports rise to at most total (once per
// percent at most), install reports change each time; returns the last transfer value
// and the result (0 when none).
void CheckReports(const std::vector<Seen>& seen, LONG handle, LONG size, LONG& lastSent, LONG& result,
                  std::vector<int>& installs) {
  // Outputs are reset first, so a run with no reports leaves lastSent and result at 0.
  lastSent = 0;
  result = 0;
  int transfers = 0;
  for (auto& s : seen) {
    if (s.kind != Seen::kProgress) continue;
    EXPECT_EQ(s.upgrade, handle);
    // result stays 0 until the result report arrives, so any later report fails here.
    EXPECT_EQ(result, 0) << "report after the result";
    // A transfer report is recognised by total equal to the file size; sent must rise strictly and
    // never pass the size.
    if (s.total == size) {
      EXPECT_TRUE(installs.empty()) << "transfer report after install reports";
      EXPECT_GT(s.sent, lastSent);
      EXPECT_LE(s.sent, size);
      // At most once per percent, and always the last.
      if (lastSent && s.sent != size) {
        // Percentages are computed in 64 bits because sent times 100 overflows 32 bits for large
        // files. Example with size 1000: after 15 (1%), 19 is still 1% and fails, while 20 (2%)
        // passes. A report equal to size is exempt.
        EXPECT_GT(int64_t(s.sent) * 100 / size, int64_t(lastSent) * 100 / size) << s.sent;
      }
      lastSent = s.sent;
      ++transfers;
    } else if (s.total == -1) {
      // An install report counts only once the whole file was confirmed, and its value must differ
      // from the previous install report.
      EXPECT_EQ(lastSent, size) << "install before the whole file was confirmed";
      if (!installs.empty()) {
        EXPECT_NE(s.sent, installs.back());
      }
      installs.push_back(int(s.sent));
    } else {
      // Any other total must be 0, the result; its code is kept in result.
      EXPECT_EQ(s.total, 0);
      result = s.sent;
    }
  }
  // Strictly rising percentages from 0 to 99 plus the final full-size report allow at most 101
  // transfer reports.
  EXPECT_LE(transfers, 101);
}

TEST_F(UpgradeTest, ThreeDevicesUpgradeAtOnceAndComeBackWithTheNewVersion) {
  // Each device installs in 200 ms and reboots in 300 ms, so the whole test stays within the 15 s
  // waits.
  Open(3, FastUpgrade());
  const LONG size = 1 << 20;
  std::string file = dir.Write("fw.bin", Image(kQx, "7.1.0-test", size_t(size)));
  LONG login[3], up[3];
  for (int i = 0; i < 3; ++i) {
    login[i] = Login(i);
    ASSERT_NE(login[i], 0);
  }
  for (int i = 0; i < 3; ++i) {
    up[i] = QXNet_StartUpgrade(login[i], QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), OnProgress, &rec);
    // Handles 0 and 1 are never valid upgrade handles, so a good start must return more than 1.
    ASSERT_GT(up[i], 1) << QXNet_GetLastError();
  }
  // All three are started before any is sent, so the transfers overlap; upgradePeak at the end
  // checks that the emulator saw three at once.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(QXNet_SendUpgrade(up[i]));
  // The reconnect follows the reboot, so once it arrives every report for that device is in.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(WaitFor([&] { return rec.Has(login[i], Seen::kReconnect); }, 15000)) << "device " << i;

  for (int i = 0; i < 3; ++i) {
    auto seen = rec.Of(login[i]);
    LONG lastSent, result;
    std::vector<int> installs;
    CheckReports(seen, up[i], size, lastSent, result, installs);
    EXPECT_EQ(lastSent, size);
    ASSERT_FALSE(installs.empty());
    EXPECT_EQ(installs.back(), 100);
    // -1 is the result code the scripted "ok" outcome also expects.
    EXPECT_EQ(result, -1);
    // The result comes before the reboot's disconnect, which comes before the reconnect.
    size_t res = 0, drop = 0, back = 0;
    // Positions are stored as index + 1 so that 0 means absent. res keeps the last result report,
    // while drop and back keep the first disconnect and reconnect.
    for (size_t k = 0; k < seen.size(); ++k) {
      if (seen[k].kind == Seen::kProgress && seen[k].total == 0) res = k + 1;
      if (seen[k].kind == Seen::kDisconnect && !drop) drop = k + 1;
      if (seen[k].kind == Seen::kReconnect && !back) back = k + 1;
    }
    EXPECT_TRUE(res && res < drop && drop < back) << res << " " << drop << " " << back;
    QXDEV_VERSION_INFO v{};
    int got = 0;
    // The version is read after the reconnect, so it comes from the rebooted device.
    ASSERT_TRUE(QXNet_QueryDevState(login[i], QXDEV_STATE_VERSION, reinterpret_cast<char*>(&v), sizeof v, &got, 2000));
    EXPECT_STREQ(v.szSoftWareVersion, "7.1.0-test");
    // Releases the handle of the finished upgrade.
    QXNet_StopUpgrade(up[i]);
  }
  auto log = UpgradeLog();
  ASSERT_EQ(log.size(), 3u);
  for (auto& e : log) {
    EXPECT_EQ(e["result"].asString(), "installed");
    // bytes is what the emulator received, and kind is what it derived from the file's first 8
    // bytes.
    EXPECT_EQ(e["args"]["bytes"].asInt64(), size);
    EXPECT_EQ(e["args"]["kind"].asString(), "qx");
  }
  EXPECT_EQ(fleet->emu.Log()["upgradePeak"].asInt(), 3);
}

// One scripted outcome per row: what the program sees and how the device is left.
struct OutcomeCase {
  // The emulator's scripted outcome. started is whether StartUpgrade returns a handle; sending is
  // SendUpgrade's return value.
  const char* outcome;
  std::string head8;  // kind of the file sent
  bool started, sending;
  LONG result;  // 0: no result
  // fullTransfer means a transfer report reached the whole file. dropped and back are whether a
  // disconnect and a reconnect were seen.
  bool fullTransfer, installs, dropped, back;
  const char* logged;  // the upgrade's log result; null: none expected
  // The emulator's upgradeState just before the program stops the upgrade.
  const char* stateAfter;
};

TEST_F(UpgradeTest, ScriptedOutcomesGiveTheirSequences) {
  const LONG size = 256 * 1024;
  // Every row but the last sends the normal head. The last row scripts "ok" with a different head;
  // the emulator logs badKind, and the program gets -2 with no install reports.
  const OutcomeCase cases[] = {
      {"ok", kQx, true, true, -1, true, true, true, true, "installed", "idle"},
      {"refuseStart", kQx, false, false, 0, false, false, false, false, nullptr, "idle"},
      {"refuseSend", kQx, true, false, 0, false, false, false, false, "stopped", "accepted"},
      {"dropTransfer", kQx, true, true, 0, false, false, true, true, "droppedMidTransfer", "idle"},
      {"dropAfterTransfer", kQx, true, true, 0, true, false, true, true, "droppedAfterTransfer", "idle"},
      {"hang", kQx, true, true, 0, false, false, false, false, "stopped", "hanging"},
      {"failInstall", kQx, true, true, -2, true, true, false, false, "installFailed", "idle"},
      {"noReturn", kQx, true, true, -1, true, true, true, false, "installed", "idle"},
      {"ok", std::string("UK\x01\x00ORVN", 8), true, true, -2, true, false, false, false, "badKind", "idle"},
  };
  for (const auto& c : cases) {
    // The head's first two bytes keep the two "ok" rows apart in failure messages.
    SCOPED_TRACE(std::string(c.outcome) + " " + c.head8.substr(0, 2));
    // The previous case ended with Cleanup, so no callback can still write here.
    rec.all.clear();
    Json::Value u = FastUpgrade();
    u["outcome"] = c.outcome;
    // With backMs 150 the emulator's drop comes after 150 ms, matching the settling times named
    // below.
    u["backMs"] = 150;
    Open(1, u);
    std::string file = dir.Write(std::string("fw_") + c.outcome + ".bin", Image(c.head8, "8.0.0", size_t(size)));
    LONG login = Login(0);
    ASSERT_NE(login, 0);
    LONG up = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), OnProgress, &rec);
    // Only refuseStart is refused, with QXNET_ERR_BUSY.
    EXPECT_EQ(up != 0, c.started);
    if (!c.started) {
      EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
    }
    if (up) {
      EXPECT_EQ(bool(QXNet_SendUpgrade(up)), c.sending);
    }
    if (c.result) {
      EXPECT_TRUE(WaitFor([&] { return rec.HasResult(login); }, 10000));
    }
    if (c.dropped) {
      EXPECT_TRUE(WaitFor([&] { return rec.Has(login, Seen::kDisconnect); }, 10000));
    }
    if (c.back) {
      EXPECT_TRUE(WaitFor([&] { return rec.Has(login, Seen::kReconnect); }, 10000));
    }
    // A non-idle state is waited for, because the device may reach it after the reports do.
    if (std::string(c.stateAfter) != "idle") {
      EXPECT_TRUE(WaitFor([&] { return State(0) == c.stateAfter; }));
    }
    // What must not come has had time to: the device's install and reboot are 200 and
    // 300 ms, its drop 150 ms.
    if (!c.result || !c.back) std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto seen = rec.Of(login);
    LONG lastSent, result;
    std::vector<int> installs;
    CheckReports(seen, up, size, lastSent, result, installs);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(lastSent == size, c.fullTransfer) << lastSent;
    EXPECT_EQ(!installs.empty(), c.installs);
    // A failed install must stop short of 100.
    if (c.result == -2 && c.installs) {
      EXPECT_LT(installs.back(), 100);
    }
    EXPECT_EQ(rec.Has(login, Seen::kDisconnect), c.dropped);
    EXPECT_EQ(rec.Has(login, Seen::kReconnect), c.back);
    EXPECT_EQ(State(0), c.stateAfter);
    if (std::string(c.outcome) == "noReturn") {
      EXPECT_FALSE(fleet->emu.Device(0)["online"].asBool());
    }
    if (std::string(c.outcome) == "hang") {
      // The hang outcome takes exactly half the file and then goes silent.
      EXPECT_EQ(lastSent, size / 2);
    }
    // The program stops every upgrade it started; the device lets go of it.
    if (up) {
      // Stop must succeed even after a result, a drop or a refused send, so the device returns to
      // idle.
      EXPECT_TRUE(QXNet_StopUpgrade(up));
    }
    if (c.logged) {
      ASSERT_TRUE(WaitFor([&] { return !UpgradeLog().empty(); }));
      EXPECT_EQ(UpgradeLog()[0]["result"].asString(), c.logged);
    } else {
      EXPECT_TRUE(UpgradeLog().empty());
    }
    EXPECT_TRUE(WaitFor([&] { return State(0) == "idle"; }));
    std::string version = fleet->emu.Device(0)["version"].asString();
    // The version changes exactly when the logged result is "installed", and noReturn also ends
    // that way.
    EXPECT_EQ(version == "8.0.0", std::string(c.logged ? c.logged : "") == "installed") << version;
    // Each case tears down the library and the fleet, so the next Open starts clean.
    QXNet_Cleanup();
    fleet.reset();
  }
}

TEST_F(UpgradeTest, NoCallbackForAHandleAfterStopUpgradeReturns) {
  // 1 MiB at 256 KiB/s: four seconds of transfer to stop into (the stop comes after a
  // few percent, also on a loaded machine under a sanitizer).
  Json::Value u = FastUpgrade();
  // Slowed down so there are several seconds of transfer in which to stop.
  u["speed"] = 256 * 1024;
  Open(1, u);
  std::string file = dir.Write("fw.bin", Image(kQx, "1.0", 1 << 20));
  LONG login = Login(0);
  ASSERT_NE(login, 0);
  // Shared with the library's callback thread, hence atomics.
  struct Race {
    std::atomic<bool> stopped{false};
    std::atomic<int> calls{0}, late{0};
  };
  // Stops after the 1st, 2nd, 3rd and 4th report in turn, reusing the same login.
  for (int stopAfter = 1; stopAfter <= 4; ++stopAfter) {
    Race race;
    // A lambda with no captures converts to the plain function pointer the library expects; state
    // goes through user instead.
    auto cb = [](LONG, LONG, LONG, LONG, void* user) -> int {
      auto* r = static_cast<Race*>(user);
      if (r->stopped) ++r->late;
      ++r->calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widen the window
      return 0;
    };
    LONG up = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), cb, &race);
    ASSERT_GT(up, 1);
    ASSERT_TRUE(QXNet_SendUpgrade(up));
    ASSERT_TRUE(WaitFor([&] { return race.calls >= stopAfter; }));
    EXPECT_TRUE(QXNet_StopUpgrade(up));
    // Set only after StopUpgrade has returned, so late counts callbacks that began after the
    // return.
    race.stopped = true;
    // The device ends it; nothing reaches the program afterwards.
    ASSERT_TRUE(WaitFor([&] { return State(0) == "idle"; }));
    // Gives a stray callback time to arrive before late is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(race.late.load(), 0) << "after " << stopAfter;
    // The handle no longer exists after a successful stop.
    EXPECT_FALSE(QXNet_StopUpgrade(up));  // unknown now, and harmless
  }
  auto log = UpgradeLog();
  // One stopped upgrade per round, each with fewer bytes than the file.
  ASSERT_EQ(log.size(), 4u);
  for (auto& e : log) {
    EXPECT_EQ(e["result"].asString(), "stopped");
    EXPECT_LT(e["args"]["bytes"].asInt64(), 1 << 20);
  }
}

TEST_F(UpgradeTest, ACallbackMayStopItsOwnUpgradeAndLogoutEndsTheOthers) {
  Json::Value u = FastUpgrade();
  // At 4 MiB/s the 1 MiB transfer takes about 250 ms, still long enough to log out during it.
  u["speed"] = 4 * 1024 * 1024;
  Open(2, u);
  std::string file = dir.Write("fw.bin", Image(kQx, "1.0", 1 << 20));
  struct Self {
    std::atomic<int> calls{0};
    std::atomic<bool> loggedOut{false};
    std::atomic<int> late{0};
  } self, other;
  // Stops its own upgrade from inside its first callback; self.calls staying at 1 shows no further
  // report came after that.
  auto stopSelf = [](LONG, LONG handle, LONG, LONG, void* user) -> int {
    auto* s = static_cast<Self*>(user);
    if (++s->calls == 1) {
      EXPECT_TRUE(QXNet_StopUpgrade(handle));
    }
    return 0;
  };
  // Counts reports on b and marks any that arrive after the logout returned.
  auto count = [](LONG, LONG, LONG, LONG, void* user) -> int {
    auto* s = static_cast<Self*>(user);
    if (s->loggedOut) ++s->late;
    ++s->calls;
    return 0;
  };
  LONG a = Login(0), b = Login(1);
  LONG upA = QXNet_StartUpgrade(a, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), stopSelf, &self);
  LONG upB = QXNet_StartUpgrade(b, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), count, &other);
  ASSERT_TRUE(QXNet_SendUpgrade(upA));
  ASSERT_TRUE(QXNet_SendUpgrade(upB));
  // b's transfer has begun before the logout.
  ASSERT_TRUE(WaitFor([&] { return other.calls > 0; }));
  // Logout from another thread while the transfer runs.
  std::thread([&] {
    // The test thread waits on join, so the logout runs on a thread other than the test's own,
    // then the flag is set.
    EXPECT_TRUE(QXNet_Logout(b));
    other.loggedOut = true;
  }).join();
  // b's login is gone, so a second logout fails.
  EXPECT_FALSE(QXNet_Logout(b));  // stale: harmless
  // Both devices leave the upgrade: a through its in-callback stop, b through the logout.
  ASSERT_TRUE(WaitFor([&] { return State(0) == "idle" && State(1) == "idle"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(self.calls.load(), 1);
  EXPECT_EQ(other.late.load(), 0);
}

TEST_F(UpgradeTest, UpgradeThroughAPlainForwarderInP2PMode) {
  Open(1, FastUpgrade());
  // With auto-reconnect on, a dropped connection would need a second connection through the
  // forwarder.
  QXNet_SetAutoReconnect(nullptr, nullptr);  // the forwarder takes one connection only
  const LONG size = 512 * 1024;
  // A head other than kQx; the emulator logs this upgrade's kind as "rfid".
  std::string file = dir.Write("fw.bin", Image(std::string("\x00\x00\x00\x01RFID", 8), "2.0-p2p", size_t(size)));
  Forwarder fwd(fleet->Ip(0), 37777);
  QXNET_DEVICEINFO_EX info{};
  int err = -1;
  LONG login =
      QXNet_LoginWithMode("127.0.0.1", fwd.localPort, "admin", "admin123", EM_LOGIN_SPEC_CAP_P2P, nullptr, &info, &err);
  ASSERT_NE(login, 0) << err;
  LONG up = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), OnProgress, &rec);
  ASSERT_GT(up, 1);
  ASSERT_TRUE(QXNet_SendUpgrade(up));
  ASSERT_TRUE(WaitFor([&] { return rec.HasResult(login); }, 10000));
  LONG lastSent, result;
  std::vector<int> installs;
  CheckReports(rec.Of(login), up, size, lastSent, result, installs);
  EXPECT_EQ(lastSent, size);
  EXPECT_EQ(result, -1);
  ASSERT_TRUE(WaitFor([&] { return !UpgradeLog().empty(); }));
  EXPECT_EQ(UpgradeLog()[0]["args"]["kind"].asString(), "rfid");
  // The version comes from the FWVER marker in the image and is applied once the device installs.
  EXPECT_TRUE(WaitFor([&] { return fleet->emu.Device(0)["version"].asString() == "2.0-p2p"; }));
}

TEST_F(UpgradeTest, StartRefusesFilesItCannotSendAndHandlesAreNeverZeroOrOne) {
  Open(1, FastUpgrade());
  LONG login = Login(0);
  ASSERT_NE(login, 0);
  // A valid 64-byte image used for the type, handle and busy checks.
  std::string good = dir.Write("good.bin", Image(kQx, "1", 64));
  std::string empty = dir.Write("empty.bin", "");
  // Sparse files around the largest size a progress total can carry.
  std::string largest = dir.Write("largest.bin", Image(kQx, "1", 64));
  std::string tooBig = dir.Write("toobig.bin", Image(kQx, "1", 64));
  // truncate extends the file sparsely to INT_MAX bytes without writing them; the second file is
  // one byte larger.
  ASSERT_EQ(truncate(largest.c_str(), INT_MAX), 0);
  ASSERT_EQ(truncate(tooBig.c_str(), int64_t(INT_MAX) + 1), 0);
  std::string fifo = dir.path + "/fifo.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The fifo is created outside Write, so it is registered here for TempDir's cleanup.
  dir.files.push_back(fifo);
  struct Case {
    LONG login;
    int type;
    std::string path;
    DWORD error;
  } cases[] = {
      {login, QXNET_UPGRADE_TYPE_FIRMWARE, dir.path + "/missing.bin", QXNET_ERR_LOAD_DATA},
      {login, QXNET_UPGRADE_TYPE_FIRMWARE, dir.path, QXNET_ERR_LOAD_DATA},
      {login, QXNET_UPGRADE_TYPE_FIRMWARE, fifo, QXNET_ERR_LOAD_DATA},  // must not hang
      {login, QXNET_UPGRADE_TYPE_FIRMWARE, empty, QXNET_ERR_ILLEGAL_PARAM},
      {login, QXNET_UPGRADE_TYPE_FIRMWARE, tooBig, QXNET_ERR_ILLEGAL_PARAM},
      {login, QXNET_UPGRADE_TYPE_FIRMWARE, "", QXNET_ERR_ILLEGAL_PARAM},
      {login, 2, good, QXNET_ERR_NOT_SUPPORTED},
      {login + 1000, QXNET_UPGRADE_TYPE_FIRMWARE, good, QXNET_ERR_INVALID_HANDLE},
  };
  // Each bad case must return 0 and set its own error. None may reach the device, which the empty
  // upgrade log then confirms.
  for (auto& c : cases) {
    EXPECT_EQ(QXNet_StartUpgrade(c.login, c.type, c.path.c_str(), OnProgress, &rec), 0) << c.path;
    EXPECT_EQ(QXNet_GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, nullptr, OnProgress, &rec), 0);
  EXPECT_TRUE(UpgradeLog().empty());
  // A device runs one upgrade at a time; each accepted one gets a handle above 1.
  LONG first = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, largest.c_str(), OnProgress, &rec);
  EXPECT_GT(first, 1);
  // The same device refuses a second upgrade while the first is open.
  EXPECT_EQ(QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, good.c_str(), OnProgress, &rec), 0);
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_BUSY);
  EXPECT_TRUE(QXNet_StopUpgrade(first));
  ASSERT_TRUE(WaitFor([&] { return State(0) == "idle"; }));
  ASSERT_EQ(UpgradeLog().size(), 1u);
  // size is what StartUpgrade announced; nothing was sent, since SendUpgrade was never called.
  EXPECT_EQ(UpgradeLog()[0]["args"]["size"].asInt64(), INT_MAX);
  LONG second = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, good.c_str(), OnProgress, &rec);
  EXPECT_GT(second, 1);
  EXPECT_NE(second, first);
  // Stopping invalidated the old handle even though a newer upgrade is now running.
  EXPECT_FALSE(QXNet_SendUpgrade(first));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
  EXPECT_FALSE(QXNet_StopUpgrade(0));
  EXPECT_FALSE(QXNet_StopUpgrade(1));
  // No callback ran, because no upgrade was ever sent.
  EXPECT_TRUE(rec.Of(login).empty());
}

TEST_F(UpgradeTest, SilentDeviceFailsLoginAfterTheConnectWaitOfTheBlock) {
  Open(1, FastUpgrade());
  // The device holds its login answer for 10 s.
  ASSERT_TRUE(fleet->emu.InjectFault(0, "login", "delay", 0, 10000));
  QXNET_PARAM p;
  // Zeroing with memset, padding included, lets memcmp compare the read-back copy byte for byte.
  memset(&p, 0, sizeof p);
  p.nWaittime = 600;
  p.nGetDevInfoTime = 7000;
  p.reserved[27] = 5;
  QXNet_SetNetworkParam(&p);
  QXNET_PARAM last;
  // Reads back the settings the library stored; equality shows every field was kept, the reserved
  // ones too.
  QXNetTest_LastNetworkParam(&last);
  EXPECT_EQ(memcmp(&last, &p, sizeof p), 0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Login(0), 0);
  // Measured on the steady clock, so a wall-clock change cannot skew the result.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NETWORK);
  // About the wait: not the device's 10 s, not the 7 s general wait.
  EXPECT_GE(ms, 550);
  // At least 550 ms (the 600 ms wait less some slack) and under 5000 ms, which is below both the 7
  // s and the device's 10 s.
  EXPECT_LT(ms, 5000);
}

}  // namespace

namespace {

// A device that says what a test scripts, for upgrade events a device gets wrong.
class HostileUpgrade : public ::testing::Test {
 protected:
  // Listens on its own address with TCP port 37777, the port Start logs in on.
  HostileUpgrade() : dev(emutest::BaseAddress(900), 37777, emutest::FreeUdpPort()) {}
  void SetUp() override {
    ASSERT_TRUE(dev.ok);
    // No disconnect callback, so only upgrade reports reach a Recorder.
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    QXNET_PARAM p{};
    p.nWaittime = 2000;
    QXNet_SetNetworkParam(&p);
  }
  void TearDown() override { QXNet_Cleanup(); }
  // Answers login and the upgrade's requests; after upgradeSend's answer, extra frames.
  void Script(std::vector<std::string> afterSend) {
    // afterSend is captured by value, so the handler keeps the frames after Script returns. The
    // first reply answers the request; upgradeStart names upgrade 5, so events for 6 belong to no
    // upgrade.
    dev.OnTcp([afterSend](const Json::Value& req) {
      std::string op = qxwire::Fields(req).Text("op");
      std::vector<std::string> out = {R"({"id":$ID,"ok":true})"};
      if (op == "login") out[0] = R"({"id":$ID,"ok":true,"serial":"FAKE0001","channels":1})";
      if (op == "upgradeStart") out[0] = R"({"id":$ID,"ok":true,"upgrade":5})";
      if (op == "upgradeSend") out.insert(out.end(), afterSend.begin(), afterSend.end());
      return out;
    });
  }
  LONG Start(Recorder& rec, size_t size) {
    // The address must match the one dev was built with.
    LONG login = QXNet_Login(emutest::BaseAddress(900).c_str(), 37777, "admin", "x", nullptr, nullptr);
    EXPECT_NE(login, 0);
    std::string file = dir.Write("fw.bin", Image(kQx, "1", size));
    LONG up = QXNet_StartUpgrade(login, QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), OnProgress, &rec);
    EXPECT_GT(up, 1);
    return up;
  }
  fakedev::FakeDevice dev;
  TempDir dir;
};

TEST_F(HostileUpgrade, WrongEventsAreDroppedAndAnEarlySuccessIsAFailure) {
  // Every frame before the last one breaks a rule and must be dropped. The last claims success for
  // a file that was never confirmed.
  Script({
      R"({"event":"upgrade","upgrade":5,"received":999999})",  // more than was sent
      R"({"event":"upgrade","upgrade":6,"received":1})",       // another upgrade
      R"({"event":"upgrade","upgrade":5,"received":"1"})",
      R"({"event":"upgrade","upgrade":5,"received":1,"install":3})", R"({"event":"upgrade","upgrade":5,"install":101})",
      R"({"event":"upgrade","upgrade":5,"install":50})",  // before the file is confirmed
      R"({"event":"upgrade","upgrade":5})", R"({"event":7,"upgrade":5,"result":false})",
      R"({"event":"upgrade","upgrade":5,"result":true})",  // installed what it never took
  });
  Recorder rec;
  LONG up = Start(rec, 1000);
  ASSERT_TRUE(QXNet_SendUpgrade(up));
  // Read under mu directly, since the login's value is not kept here.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(rec.mu);
    return !rec.all.empty();
  }));
  // Time for any report that should not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard<std::mutex> l(rec.mu);
  // Exactly one report arrives: the result, with code -2.
  ASSERT_EQ(rec.all.size(), 1u);
  EXPECT_EQ(rec.all[0].total, 0);
  EXPECT_EQ(rec.all[0].sent, -2);
}

TEST_F(HostileUpgrade, ADeviceThatTakesNothingStopsAndCleansUpPromptly) {
  Script({});
  Recorder rec;
  // 16 MiB is far more than socket buffers hold, so the sender blocks once the device stops
  // reading.
  LONG up = Start(rec, 16 << 20);
  ASSERT_TRUE(QXNet_SendUpgrade(up));
  // From here on the device reads nothing.
  dev.reading = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the sender fill what it may
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(QXNet_StopUpgrade(up));
  // Stop must return within a second although the sender is blocked.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  QXNet_Cleanup();  // a sender stuck in a frame must not hold it up
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  std::lock_guard<std::mutex> l(rec.mu);
  // The device never confirmed a byte, so no report is due.
  EXPECT_TRUE(rec.all.empty());
}

}  // namespace

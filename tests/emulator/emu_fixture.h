// Test helpers: every test process gets its own 127.x.y range and its own search port,
// so suites running in parallel never see each other's devices.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devemu/emulator.h"

namespace emutest {

// Blocks a test process may own; each has 1024 loopback addresses and four search ports.
constexpr unsigned kBlocks = 3000;

// This process's block, taken once. Process ids alone repeat their remainders among the
// processes of suites running side by side, so the block is held machine-wide by a lock
// on a file of its own (released when the process ends, however it ends), starting the
// look from the process id.
inline unsigned OwnBlock() {
  static const unsigned block = [] {
    const std::string dir = "/tmp/orv-test-blocks";
    if (mkdir(dir.c_str(), 0777) == 0) chmod(dir.c_str(), 01777);
    const unsigned first = unsigned(getpid()) % kBlocks;
    for (unsigned i = 0; i < kBlocks; ++i) {
      const unsigned b = (first + i) % kBlocks;
      const std::string path = dir + "/" + std::to_string(b);
      int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0444);
      if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return b;  // the descriptor stays open
      close(fd);
    }
    return first;
  }();
  return block;
}

// First address of this process's block of 1024 addresses.
inline std::string BaseAddress(int offset = 1) {
  const unsigned block = OwnBlock();
  unsigned b = 16 + block % 224, c = ((block / 224) % 60) * 4;
  return "127." + std::to_string(b) + "." + std::to_string(c + offset / 256) + "." + std::to_string(offset % 256);
}

// A search port of this process's block, below the ephemeral range so that no other
// socket of the machine happens to hold it; each call gives another one of its four.
inline uint16_t FreeUdpPort() {
  static int calls = 0;
  return uint16_t(20000 + OwnBlock() * 4 + unsigned(calls++ % 4));
}

inline bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Starts a fleet on this process's range; the SDK in this process probes its port.
class Fleet {
 public:
  explicit Fleet(int count, std::vector<std::string> kinds = {}, Json::Value devices = Json::Value()) {
    opts.count = count;
    opts.start = BaseAddress(1);
    opts.kinds = std::move(kinds);
    opts.devices = devices.isArray() ? devices : Json::Value(Json::arrayValue);
    opts.searchPort = FreeUdpPort();
    opts.lockSeconds = 60;
    setenv("QXSDK_SEARCH_PORT", std::to_string(opts.searchPort).c_str(), 1);
    std::string err;
    started = emu.Start(opts, &err);
    EXPECT_TRUE(started) << err;
  }
  // From the fleet's list: a whole device's state is large on a recorder of many channels.
  std::string Ip(int i) { return Listed(i)["ip"].asString(); }
  std::string Mac(int i) { return Listed(i)["mac"].asString(); }
  // Every device's address by index, from one listing: Ip(i) lists the whole fleet each time.
  std::vector<std::string> Ips() {
    Json::Value r;
    r["cmd"] = "list";
    const Json::Value list = emu.Control(r)["devices"];
    std::vector<std::string> ips(list.size());
    for (const Json::Value& d : list) {
      const int i = d["index"].asInt();
      if (i >= 0 && size_t(i) < ips.size()) ips[size_t(i)] = d["ip"].asString();
    }
    return ips;
  }
  Json::Value Listed(int i) {
    Json::Value r;
    r["cmd"] = "list";
    const Json::Value list = emu.Control(r)["devices"];
    for (const Json::Value& d : list)
      if (d["index"].asInt() == i) return d;
    return Json::Value();
  }

  devemu::FleetOptions opts;
  devemu::Emulator emu;
  bool started = false;
};

}  // namespace emutest

// Test helpers: every test process gets its own 127.x.y range and its own search port,
// so suites running in parallel never see each other's devices.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "devemu/emulator.h"

namespace emutest {

// First address of a 1024-address block owned by this process.
inline std::string BaseAddress(int offset = 1) {
  unsigned pid = unsigned(getpid());
  unsigned b = 16 + pid % 224, c = ((pid / 224) % 60) * 4;
  return "127." + std::to_string(b) + "." + std::to_string(c + offset / 256) + "." + std::to_string(offset % 256);
}

// A search port of this process, below the ephemeral range so that no other socket of
// the machine happens to hold it; each call gives another one.
inline uint16_t FreeUdpPort() {
  static int calls = 0;
  return uint16_t(20000 + (unsigned(getpid()) * 4 + unsigned(calls++ % 4)) % 10000);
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

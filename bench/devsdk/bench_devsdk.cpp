// Device library against one emulator process of 1000 devices, all on loopback:
//   IpListSearch1000   search of 1000 addresses as the program does it (batches of 255 on
//                      parallel threads, wait 5000 ms); the time should stay well under
//                      one wait time since every address answers.
//   LoginQueryLogout   login + state query 15 + logout, with p50/p99 per round trip.
//   TcpConnectClose    bare TCP connect and close to a device port: the floor.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "devemu/emulator.h"
#include "qxnetsdk.h"
#include "wire.h"

namespace {

// Number of emulated devices; the benchmarks also use it as the modulus for picking device
// addresses in turn.
constexpr int kDevices = 1000;

std::string Start() {
  unsigned pid = unsigned(getpid());
  return "127." + std::to_string(16 + pid % 224) + "." + std::to_string(((pid / 224) % 60) * 4) + ".1";
}

std::string Offset(const std::string& ip, int n) {
  in_addr a;
  inet_pton(AF_INET, ip.c_str(), &a);
  a.s_addr = htonl(ntohl(a.s_addr) + uint32_t(n));
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// Starts the emulator on first call only, through a function-local static. The Emulator is never
// deleted, so it lives until the process exits. Any start failure ends the process with exit code
// 1.
devemu::Emulator& Fleet() {
  static devemu::Emulator* emu = [] {
    auto* e = new devemu::Emulator();
    devemu::FleetOptions o;
    o.count = kDevices;
    o.start = Start();
    o.kinds = {"IPC", "NVR", "DVR", "SD"};
    o.searchPort = uint16_t(30000 + getpid() % 2000);
    // Exported, overwriting any existing value, before QXNet_Init below runs.
    setenv("QXSDK_SEARCH_PORT", std::to_string(o.searchPort).c_str(), 1);
    std::string err;
    if (!e->Start(o, &err)) {
      fprintf(stderr, "emulator: %s\n", err.c_str());
      exit(1);
    }
    QXNet_Init(nullptr, nullptr);
    return e;
  }();
  return *emu;
}

// Sorts the samples in place. For 2000 samples p50 is index 1000 and p99 is index 1980; the min
// keeps p99 inside the vector for small counts. An empty vector sets no counters.
void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Splits the 1000 addresses into blocks of 255, 255, 255 and 235, each searched on its own thread
// with a 5000 ms wait. The callback may run from any of them, hence the atomic counter.
void IpListSearch1000(benchmark::State& state) {
  Fleet();
  std::atomic<int> found{0};
  auto cb = [](const QXNET_IPLIST_ANSWER*, void* user) { ++*static_cast<std::atomic<int>*>(user); };
  for (auto _ : state) {
    found = 0;
    // Each block outlives its thread, which holds only a raw pointer, until the joins below.
    std::vector<std::unique_ptr<QXNET_IPLIST_BLOCK>> blocks;
    std::vector<std::thread> threads;
    std::string next = Start();
    for (int left = kDevices; left > 0; left -= 255) {
      auto b = std::make_unique<QXNET_IPLIST_BLOCK>();
      memset(b.get(), 0, sizeof *b);
      b->dwSize = sizeof *b;
      b->nIpNum = std::min(left, 255);
      // Writes nIpNum + 1 entries. The extra last one is read back as the next block's first
      // address, so blocks start at offsets 0, 255, 510 and 765 without gaps.
      for (int i = 0; i <= b->nIpNum; ++i) qxwire::CopyText(b->szIPs[i], 64, Offset(next, i));
      next = b->szIPs[b->nIpNum];
      QXNET_IPLIST_BLOCK* raw = b.get();
      blocks.push_back(std::move(b));
      threads.emplace_back([raw, &found, cb] { QXNet_SearchByIpList(raw, cb, &found, nullptr, 5000); });
    }
    for (auto& t : threads) t.join();
  }
  // Holds the count from the last iteration only, since it is reset each round.
  state.counters["found"] = found.load();
}
BENCHMARK(IpListSearch1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Walks the devices in turn, with i % 1000. Each sample times address building, login, state query
// 15 with a 1000 ms wait, and logout. A failed call is flagged but its time is still recorded.
void LoginQueryLogout(benchmark::State& state) {
  Fleet();
  std::vector<double> us;
  int i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string ip = Offset(Start(), i++ % kDevices);
    int err;
    LONG h = QXNet_Login(ip.c_str(), 37777, "admin", "admin123", nullptr, &err);
    char buf[1004];
    int ret;
    if (!h || !QXNet_QueryDevState(h, 15, buf, sizeof buf, &ret, 1000)) state.SkipWithError("device call failed");
    QXNet_Logout(h);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentiles(state, us);
}
BENCHMARK(LoginQueryLogout)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

// Same round-robin over port 37777, with only a connect (1000 ms limit) and close timed.
void TcpConnectClose(benchmark::State& state) {
  Fleet();
  std::vector<double> us;
  int i = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int err;
    int fd = qxwire::ConnectTcp(Offset(Start(), i++ % kDevices), 37777, 1000, err);
    if (fd < 0) state.SkipWithError("connect failed");
    close(fd);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentiles(state, us);
}
BENCHMARK(TcpConnectClose)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();

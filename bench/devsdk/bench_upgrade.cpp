// Three firmware transfers at once through qxnetsdk to emulated devices on loopback,
// side by side with a plain loopback TCP copy of the same bytes (three connections).
//   bench_upgrade [MiB=64] [rounds=3]
// Prints the median wall time of each side (until the last byte of all three is
// confirmed / received), their ratio, and the progress callbacks per transfer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devemu/emulator.h"
#include "qxnetsdk.h"
#include "bench_firmware.h"
#include "wire.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

struct Transfer {
  std::atomic<int> reports{0};
  std::atomic<bool> done{false};
  LONG size = 0;
  Clock::time_point end;
};

int OnProgress(LONG, LONG, LONG total, LONG sent, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (total > 0) {
    ++t->reports;
    if (sent == total && !t->done) {
      t->end = Clock::now();
      t->done = true;
    }
  }
  return 0;
}

LONG LoginWhenBack(const std::string& ip) {
  for (int i = 0; i < 500; ++i) {
    int err = 0;
    LONG h = QXNet_Login(ip.c_str(), 37777, "admin", "admin123", nullptr, &err);
    if (h) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// One round of three upgrades; returns the wall ms, reports per transfer in reports.
double UpgradeRound(devemu::Emulator& emu, const std::string& file, LONG size, double& reports) {
  LONG login[3], up[3];
  Transfer t[3];
  for (int i = 0; i < 3; ++i) {
    t[i].size = size;
    login[i] = LoginWhenBack(emu.Device(i)["ip"].asString());
    up[i] = login[i] ? QXNet_StartUpgrade(login[i], QXNET_UPGRADE_TYPE_FIRMWARE, file.c_str(), OnProgress, &t[i]) : 0;
    if (!up[i]) {
      fprintf(stderr, "upgrade %d did not start: %#x\n", i, QXNet_GetLastError());
      exit(1);
    }
  }
  auto start = Clock::now();
  for (int i = 0; i < 3; ++i) QXNet_SendUpgrade(up[i]);
  for (int i = 0; i < 3; ++i)
    while (!t[i].done) std::this_thread::sleep_for(std::chrono::microseconds(200));
  auto end = std::max({t[0].end, t[1].end, t[2].end});
  reports = (t[0].reports + t[1].reports + t[2].reports) / 3.0;
  for (int i = 0; i < 3; ++i) {
    QXNet_StopUpgrade(up[i]);
    QXNet_Logout(login[i]);
  }
  return Ms(start, end);
}

// The floor: three plain TCP copies of the file over loopback, as fast as they go.
double PlainRound(const std::string& file, LONG size) {
  sockaddr_in a;
  int lsn = benchfw::ListenLoopback(a, 8);
  std::vector<std::thread> threads;
  std::vector<Clock::time_point> ends(3);
  auto start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      int c = accept(lsn, nullptr, nullptr);
      std::vector<char> buf(65536);
      int64_t got = 0;
      while (got < size) {
        ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += n;
      }
      ends[size_t(i)] = Clock::now();
      close(c);
    });
    threads.emplace_back([&] {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      benchfw::SendFile(s, file, size);
      close(s);
    });
  }
  for (auto& t : threads) t.join();
  close(lsn);
  return Ms(start, *std::max_element(ends.begin(), ends.end()));
}

}  // namespace

int main(int argc, char** argv) {
  int mib, rounds;
  if (!benchfw::MibAndRounds(argc, argv, "bench_upgrade", mib, rounds)) return 2;
  const LONG size = LONG(mib) * 1024 * 1024;
  const std::string path = benchfw::WriteFirmware(mib, "bench");
  if (path.empty()) return 1;
  devemu::Emulator emu;
  if (!benchfw::StartFleet(emu, 3, 44)) return 1;
  QXNet_Init(nullptr, nullptr);
  double reports = 0;
  // Warm up both sides once.
  UpgradeRound(emu, path, size, reports);
  PlainRound(path, size);
  std::vector<double> up, plain;
  for (int r = 0; r < rounds; ++r) {
    up.push_back(UpgradeRound(emu, path, size, reports));
    plain.push_back(PlainRound(path, size));
  }
  double u = benchfw::Median(up), p = benchfw::Median(plain);
  printf("3 x %d MiB at once: upgrade %.0f ms, plain TCP copy %.0f ms, ratio %.2f\n", mib, u, p, u / p);
  printf("progress callbacks per transfer: %.1f (transfer reports)\n", reports);
  QXNet_Cleanup();
  emu.Stop();
  unlink(path.c_str());
  return 0;
}

// Five cloud package downloads at once through the device library from the cloud service
// stand-in on loopback, side by side with reading the same bytes over one plain loopback
// socket.
//   bench_download [MiB=64] [rounds=3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_firmware.h"
#include "qxnetsdk.h"
#include "service.h"

namespace {

using Clock = std::chrono::steady_clock;
// Number of packages, of downloads started per round, and the count of endings DownloadRound waits
// for.
constexpr int kDownloads = 5;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Shared between the download callbacks and the waiting thread; mu guards every counter. A state
// of 3 counts as a progress report. Any other state counts as the end of one download, and state 1
// counts as a success too. The wait below therefore relies on each download reporting exactly one
// non-3 state.
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  int ended = 0, ok = 0;
  long reports = 0;
  static int Callback(LONG, int state, int, int, unsigned long, void* user) {
    auto* d = static_cast<Done*>(user);
    std::lock_guard<std::mutex> l(d->mu);
    if (state == 3) {
      ++d->reports;
    } else {
      ++d->ended;
      d->ok += state == 1;
      d->cv.notify_all();
    }
    return 0;
  }
};

// Starts all downloads from BaseUrl/file into saves/file, then blocks until every one has ended.
// It returns the ms from before the first start to the wake-up. If a start fails, it sets ok to
// false and returns 0 at once.
double DownloadRound(const cloudsvc::CloudService& svc, const std::vector<std::string>& files, const std::string& saves,
                     long& reports, bool& ok) {
  Done done;
  auto start = Clock::now();
  for (const std::string& f : files) {
    QXNET_IN_DOWNLOAD_FILE in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    snprintf(in.szUrl, sizeof in.szUrl, "%s/%s", svc.BaseUrl().c_str(), f.c_str());
    snprintf(in.szSavePath, sizeof in.szSavePath, "%s/%s", saves.c_str(), f.c_str());
    in.cbDownload = Done::Callback;
    in.pUserData = &done;
    // The first member gets the struct size; the remaining members are value-initialised to zero.
    QXNET_OUT_DOWNLOAD_FILE out{sizeof(QXNET_OUT_DOWNLOAD_FILE)};
    // Removes the previous round's saved copy before the new download begins.
    unlink(in.szSavePath);
    if (!QXNet_StartDownloadFile(&in, &out)) {
      ok = false;
      return 0;
    }
  }
  std::unique_lock<std::mutex> l(done.mu);
  // The predicate covers downloads that all end before the wait starts, as well as spurious
  // wake-ups.
  done.cv.wait(l, [&] { return done.ended == kDownloads; });
  auto end = Clock::now();
  // ok and reports are overwritten each round, so the caller sees the last round's values.
  ok = done.ok == kDownloads;
  reports = done.reports;
  return Ms(start, end);
}

// The floor: the same bytes, one file after another, over one plain loopback socket.
double PlainRound(const std::vector<std::string>& paths, const std::vector<int64_t>& sizes) {
  sockaddr_in a;
  int lsn = benchfw::ListenLoopback(a, 1);
  auto start = Clock::now();
  std::thread sender([&] {
    int c = accept(lsn, nullptr, nullptr);
    for (size_t i = 0; i < paths.size(); ++i) benchfw::SendFile(c, paths[i], sizes[i]);
    close(c);
  });
  int s = socket(AF_INET, SOCK_STREAM, 0);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::vector<char> buf(64 * 1024);
  // Reads until recv returns 0, when the sender closes after the last file, or an error.
  while (recv(s, buf.data(), buf.size(), 0) > 0) {
  }
  auto end = Clock::now();
  close(s);
  sender.join();
  close(lsn);
  return Ms(start, end);
}

}  // namespace

// Builds a temporary tree with packages and saves directories. It writes five files of mib MiB
// each and lists each one as an offer in the service catalogue. Downloads and plain copies are
// then timed in alternation.
int main(int argc, char** argv) {
  int mib, rounds;
  if (!benchfw::MibAndRounds(argc, argv, "bench_download", mib, rounds)) return 2;
  char tmpl[] = "/tmp/orv-bench-download-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = tmpl, packages = root + "/packages", saves = root + "/saves";
  mkdir(packages.c_str(), 0755);
  mkdir(saves.c_str(), 0755);
  cloudsvc::ServiceOptions o;
  o.port = 0;
  o.packageDir = packages;
  std::vector<std::string> files, paths;
  // Every size is mib << 20: 64 gives 67108864 bytes.
  std::vector<int64_t> sizes(kDownloads, int64_t(mib) << 20);
  // The fixed seed makes the package contents the same on every run.
  std::mt19937_64 rng(5);
  // 131072 words of 8 bytes fill 1 MiB per write.
  std::vector<uint64_t> chunk(1024 * 1024 / 8);
  for (int i = 0; i < kDownloads; ++i) {
    std::string f = "BENCH_" + std::to_string(i) + ".bin";
    std::ofstream out(packages + "/" + f, std::ios::binary);
    for (int m = 0; m < mib; ++m) {
      for (uint64_t& w : chunk) w = rng();
      out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 8));
    }
    Json::Value offer;
    offer["sn"] = "BENCHSN" + std::to_string(i);
    offer["version"] = "1.0";
    offer["file"] = f;
    o.catalogue["offers"].append(offer);
    files.push_back(f);
    paths.push_back(packages + "/" + f);
  }
  cloudsvc::CloudService svc;
  std::string err;
  if (!svc.Start(o, &err)) {
    fprintf(stderr, "bench_download: %s\n", err.c_str());
    return 1;
  }
  long reports = 0;
  bool ok = true;
  // Warm up both sides once.
  DownloadRound(svc, files, saves, reports, ok);
  PlainRound(paths, sizes);
  std::vector<double> down, plain;
  // Stops after the first round in which a download failed.
  for (int r = 0; r < rounds && ok; ++r) {
    down.push_back(DownloadRound(svc, files, saves, reports, ok));
    plain.push_back(PlainRound(paths, sizes));
  }
  svc.Stop();
  // The tree is removed before the failure check, so the error path cleans up too.
  if (system(("rm -rf '" + root + "'").c_str()) != 0) fprintf(stderr, "bench_download: %s left behind\n", root.c_str());
  if (!ok) {
    fprintf(stderr, "bench_download: a download did not finish\n");
    return 1;
  }
  // With three rounds this is the middle value of the sorted three.
  double d = benchfw::Median(down), p = benchfw::Median(plain);
  printf("%d x %d MiB at once: downloads %.0f ms, one plain socket %.0f ms, ratio %.2f; %ld progress reports\n",
         kDownloads, mib, d, p, d / p, reports);
  return 0;
}

// Cloud package downloads through qxnetsdk against the cloud service stand-in: what each
// download reports and what it leaves on disk, several at once, stops, and a full disk.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cloud.h"
#include "qxnetsdk.h"
#include "service.h"
#include "wire.h"

namespace {

using namespace std::chrono_literals;

// The whole suite runs in a mount namespace of its own, made before any thread starts so
// that the library's download thread shares it: a small tmpfs mounted there is a full
// disk nobody else sees, and it goes away with the process.
std::string g_noNamespace = [] {
  if (geteuid() != 0) return std::string("needs root: the full disk is a tmpfs in a private mount namespace");
  if (unshare(CLONE_NEWNS) != 0) return "no private mount namespace here: " + std::string(strerror(errno));
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "mounts cannot be made private here: " + std::string(strerror(errno));
  return std::string();
}();

struct Event {
  LONG handle;
  int state;
  unsigned long percent;
};

// Everything one download reported.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Event> events;

  static int Callback(LONG h, int state, int, int, unsigned long percent, void* user) {
    auto* r = static_cast<Recorder*>(user);
    // Notified under the lock: the waiter may end the recorder as soon as it wakes.
    std::lock_guard<std::mutex> l(r->mu);
    r->events.push_back({h, state, percent});
    r->cv.notify_all();
    return 0;
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> l(mu);
    return events;
  }
  // The final state (not 3), or 0 when none came within the bound.
  int WaitEnd(std::chrono::seconds bound = 60s) {
    std::unique_lock<std::mutex> l(mu);
    int end = 0;
    cv.wait_for(l, bound, [&] {
      for (const Event& e : events)
        if (e.state != 3) end = e.state;
      return end != 0;
    });
    return end;
  }
  bool WaitPercentAbove(unsigned long p, std::chrono::seconds bound = 60s) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, bound, [&] {
      for (const Event& e : events)
        if (e.state == 3 && e.percent > p) return true;
      return false;
    });
  }
};

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class Download : public ::testing::Test {
 protected:
  static constexpr int kPackages = 5;

  void SetUp() override {
    char tmpl[] = "/tmp/orv-download-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root = tmpl;
    packages = root + "/packages";
    saves = root + "/saves";
    ASSERT_EQ(0, mkdir(packages.c_str(), 0755));
    ASSERT_EQ(0, mkdir(saves.c_str(), 0755));
    std::mt19937 rng(87);
    cloudsvc::ServiceOptions o;
    o.port = 0;
    o.packageDir = packages;
    for (int i = 0; i < kPackages; ++i) {
      std::string name = "PKG_Test_" + std::to_string(i) + ".bin";
      std::string bytes(size_t(200 * 1024 + i * 37 * 1024 + 13), '\0');
      for (char& c : bytes) c = char(rng());
      std::ofstream(packages + "/" + name, std::ios::binary) << bytes;
      Json::Value offer;
      offer["sn"] = "TESTSN" + std::to_string(i);
      offer["version"] = "9.9.9." + std::to_string(i);
      offer["file"] = name;
      o.catalogue["offers"].append(offer);
      files.push_back(name);
    }
    std::string err;
    ASSERT_TRUE(svc.Start(o, &err)) << err;
  }

  void TearDown() override {
    svc.Stop();
    (void)system(("rm -rf '" + root + "'").c_str());
  }

  std::string Url(const std::string& file) const { return svc.BaseUrl() + "/" + file; }

  LONG Start(const std::string& url, const std::string& save, Recorder& rec) {
    QXNET_IN_DOWNLOAD_FILE in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    strncpy(in.szUrl, url.c_str(), sizeof in.szUrl - 1);
    strncpy(in.szSavePath, save.c_str(), sizeof in.szSavePath - 1);
    in.cbDownload = Recorder::Callback;
    in.pUserData = &rec;
    QXNET_OUT_DOWNLOAD_FILE out{sizeof(QXNET_OUT_DOWNLOAD_FILE)};
    return QXNet_StartDownloadFile(&in, &out);
  }

  void Script(const std::string& file, int64_t bytesPerSec, int64_t breakAfter, bool missing) {
    Json::Value r;
    r["bytesPerSec"] = Json::Int64(bytesPerSec);
    r["breakAfter"] = Json::Int64(breakAfter);
    r["missing"] = missing;
    Script(file, r);
  }
  // The service's package script of file: the given members (status, framing, ...).
  void Script(const std::string& file, Json::Value r) {
    r["cmd"] = "packageScript";
    r["file"] = file;
    ASSERT_TRUE(svc.Control(r)["ok"].asBool()) << qxwire::ToText(r);
  }

  // The service's package log entries, in order.
  std::vector<Json::Value> PackageLog() {
    Json::Value r;
    r["cmd"] = "log";
    std::vector<Json::Value> out;
    Json::Value answer = svc.Control(r);
    for (const Json::Value& e : answer["entries"])
      if (e["kind"].asString() == "package") out.push_back(e);
    return out;
  }

  // Progress (3) with strictly rising percents and the download's handle.
  static void ExpectProgress(const std::vector<Event>& ev, LONG h) {
    long last = -1;
    for (const Event& e : ev) {
      EXPECT_EQ(h, e.handle);
      if (e.state != 3) continue;
      EXPECT_GT(long(e.percent), last) << "percent reported twice or falling";
      EXPECT_LE(e.percent, 100u);
      last = long(e.percent);
    }
  }

  cloudsvc::CloudService svc;
  std::string root, packages, saves;
  std::vector<std::string> files;
};

// One download per row: the service's script, then what the library reports and leaves.
TEST_F(Download, Table) {
  struct Case {
    const char* name;
    int64_t bytesPerSec, breakAfter;
    bool missing, offered, stopMidway;
    int end;  // final state; 0: stopped, none comes
    const char* logEnded;
  };
  const Case cases[] = {
      {"complete", 0, -1, false, true, false, 1, "complete"},
      {"throttled", 800 * 1024, -1, false, true, false, 1, "complete"},
      {"broken", 0, 100 * 1000, false, true, false, 5, "broken (scripted)"},
      {"missing", 0, -1, true, true, false, 6, "missing (scripted)"},
      {"not offered", 0, -1, false, false, false, 6, "not offered"},
      {"stopped", 100 * 1024, -1, false, true, true, 0, "client gone"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = files[size_t(i++ % kPackages)];
    Script(file, c.bytesPerSec, c.breakAfter, c.missing);
    std::string save = saves + "/" + c.name + ".bin";
    Recorder rec;
    LONG h = Start(Url(c.offered ? file : "PKG_Unknown.bin"), save, rec);
    ASSERT_GT(h, 1);
    if (c.stopMidway) {
      ASSERT_TRUE(rec.WaitPercentAbove(5));
      ASSERT_TRUE(QXNet_StopDownloadFile(h));
      size_t seen = rec.Events().size();
      EXPECT_TRUE(Listing(saves).empty()) << "the partial file stays after the stop";
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(seen, rec.Events().size()) << "a callback after the stop returned";
      EXPECT_TRUE(QXNet_StopDownloadFile(h)) << "a stopped handle is still known";
    } else {
      ASSERT_EQ(c.end, rec.WaitEnd());
      std::vector<Event> ev = rec.Events();
      ExpectProgress(ev, h);
      EXPECT_EQ(1, std::count_if(ev.begin(), ev.end(), [](const Event& e) { return e.state != 3; }));
      EXPECT_NE(3, ev.back().state) << "progress after the end";
    }
    if (c.end == 1) {
      EXPECT_EQ(100u, rec.Events().back().percent);
      EXPECT_TRUE(ReadAll(packages + "/" + file) == ReadAll(save)) << "not the service's bytes";
      EXPECT_EQ(std::vector<std::string>{std::string(c.name) + ".bin"}, Listing(saves));
      EXPECT_TRUE(QXNet_StopDownloadFile(h)) << "a finished handle is still known";
      EXPECT_TRUE(ReadAll(packages + "/" + file) == ReadAll(save)) << "a late stop took the finished file";
      ASSERT_EQ(0, unlink(save.c_str()));
    }
    EXPECT_TRUE(Listing(saves).empty()) << "left behind";
    // The service's log shows where the transfer ended (a stop shows once the service notices).
    Json::Value last;
    for (int w = 0; w < 500; ++w) {
      std::vector<Json::Value> log = PackageLog();
      if (!log.empty() && log.back()["file"].asString() == (c.offered ? file : "PKG_Unknown.bin")) {
        last = log.back();
        if (last["ended"].asString() == c.logEnded) break;
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(c.logEnded, last["ended"].asString());
    Script(file, 0, -1, false);
    Json::Value clear;
    clear["cmd"] = "clearLog";
    svc.Control(clear);
  }
}

// Answers that are not the package (a redirect's page, an error, a part) fail the download
// with a state of their own and leave no file: an upgrade would send the page to a device.
TEST_F(Download, AnswersOtherThanThePackageFail) {
  for (int status : {301, 302, 307, 206, 204, 500}) {
    SCOPED_TRACE(status);
    Json::Value r;
    r["status"] = status;
    Script(files[0], r);
    Recorder rec;
    LONG h = Start(Url(files[0]), saves + "/answer.bin", rec);
    ASSERT_GT(h, 1);
    EXPECT_EQ(6, rec.WaitEnd());
    EXPECT_TRUE(Listing(saves).empty()) << "left behind";
  }
}

// Without an announced length (chunked, or ended by closing the connection) a package is
// bounded by the bytes it sends: past the bound the download fails and leaves nothing;
// whole packages under it arrive whole. The bound is lowered here: 4 GiB cannot be sent.
TEST_F(Download, PackagesWithoutLengthStopAtTheBound) {
  constexpr int64_t kBound = 256 * 1024;
  qxnet::SetPackageByteLimit(kBound);
  struct Restore {
    ~Restore() { qxnet::SetPackageByteLimit(0); }
  } restore;
  ASSERT_EQ(kBound, qxnet::PackageByteLimit());
  struct Case {
    const char* name;
    const char* framing;
    bool endless;
    size_t file;  // files[0] is under the bound, files[3] over it
    int end;
  };
  const Case cases[] = {
      {"chunked, under the bound", "chunked", false, 0, 1},
      {"closed, under the bound", "close", false, 0, 1},
      {"chunked, over the bound", "chunked", false, 3, 5},
      {"closed, over the bound", "close", false, 3, 5},
      {"announced over the bound", "length", false, 3, 5},
      {"chunked, endless", "chunked", true, 0, 5},
      {"closed, endless", "close", true, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value r;
    r["framing"] = c.framing;
    r["endless"] = c.endless;
    // Slow enough that an unbounded download would not fill the disk before the wait ends.
    r["bytesPerSec"] = 4 * 1024 * 1024;
    Script(files[c.file], r);
    Recorder rec;
    std::string save = saves + "/unframed.bin";
    LONG h = Start(Url(files[c.file]), save, rec);
    ASSERT_GT(h, 1);
    const int end = rec.WaitEnd(20s);
    EXPECT_EQ(c.end, end);
    if (end == 0) QXNet_StopDownloadFile(h);  // still running: not in the next case's way
    if (end == 1) {
      EXPECT_TRUE(ReadAll(packages + "/" + files[c.file]) == ReadAll(save)) << "not the service's bytes";
      EXPECT_EQ(0, unlink(save.c_str()));
    }
    EXPECT_TRUE(Listing(saves).empty()) << "left behind";
  }
}

TEST_F(Download, FivePackagesAtOnceArriveWhole) {
  // Slow enough that they overlap, and in so many small steps that a loaded machine, which
  // hands over several late steps at once, still leaves many progress reports.
  Script("*", 128 * 1024, -1, false);
  Recorder rec[kPackages];
  LONG h[kPackages];
  for (int i = 0; i < kPackages; ++i) {
    h[i] = Start(Url(files[size_t(i)]), saves + "/" + files[size_t(i)], rec[i]);
    ASSERT_GT(h[i], 1);
    for (int j = 0; j < i; ++j) EXPECT_NE(h[i], h[j]);
  }
  for (int i = 0; i < kPackages; ++i) {
    ASSERT_EQ(1, rec[i].WaitEnd()) << files[size_t(i)];
    std::vector<Event> ev = rec[i].Events();
    ExpectProgress(ev, h[i]);
    EXPECT_GE(ev.size(), 5u) << "hardly any progress";
    EXPECT_TRUE(ReadAll(packages + "/" + files[size_t(i)]) == ReadAll(saves + "/" + files[size_t(i)]));
  }
  EXPECT_EQ(size_t(kPackages), Listing(saves).size());
  // The service logs a transfer once its answer is done with, a moment after the client.
  std::vector<Json::Value> log;
  for (int w = 0; w < 500 && log.size() < size_t(kPackages); ++w) {
    std::this_thread::sleep_for(20ms);
    log = PackageLog();
  }
  ASSERT_EQ(size_t(kPackages), log.size());
  for (const Json::Value& e : log) {
    EXPECT_EQ("complete", e["ended"].asString());
    EXPECT_EQ(e["size"], e["sent"]);
  }
}

TEST_F(Download, MalformedRecordsStartNothing) {
  Recorder rec;
  QXNET_OUT_DOWNLOAD_FILE out{sizeof(QXNET_OUT_DOWNLOAD_FILE)};
  auto good = [&] {
    QXNET_IN_DOWNLOAD_FILE in;
    memset(&in, 0, sizeof in);
    in.dwSize = sizeof in;
    strcpy(in.szUrl, Url(files[0]).c_str());
    strcpy(in.szSavePath, (saves + "/x.bin").c_str());
    in.cbDownload = Recorder::Callback;
    in.pUserData = &rec;
    return in;
  };
  struct Case {
    const char* name;
    void (*spoil)(QXNET_IN_DOWNLOAD_FILE&);
  };
  const Case cases[] = {
      {"size", [](QXNET_IN_DOWNLOAD_FILE& in) { in.dwSize = 2060; }},
      {"url not terminated", [](QXNET_IN_DOWNLOAD_FILE& in) { memset(in.szUrl, 'a', sizeof in.szUrl); }},
      {"url empty", [](QXNET_IN_DOWNLOAD_FILE& in) { in.szUrl[0] = 0; }},
      {"other scheme", [](QXNET_IN_DOWNLOAD_FILE& in) { memcpy(in.szUrl, "ftp:", 4); }},
      {"no scheme", [](QXNET_IN_DOWNLOAD_FILE& in) { strcpy(in.szUrl, "127.0.0.1/x.bin"); }},
      {"space in url", [](QXNET_IN_DOWNLOAD_FILE& in) { strcat(in.szUrl, " x"); }},
      {"save path not terminated", [](QXNET_IN_DOWNLOAD_FILE& in) { memset(in.szSavePath, 'b', sizeof in.szSavePath); }},
      {"save path empty", [](QXNET_IN_DOWNLOAD_FILE& in) { in.szSavePath[0] = 0; }},
      {"save path a folder", [](QXNET_IN_DOWNLOAD_FILE& in) { strcat(in.szSavePath, "/"); }},
      {"folder missing", [](QXNET_IN_DOWNLOAD_FILE& in) { strcat(in.szSavePath, ".d/y.bin"); }},
      {"no callback", [](QXNET_IN_DOWNLOAD_FILE& in) { in.cbDownload = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QXNET_IN_DOWNLOAD_FILE in = good();
    c.spoil(in);
    EXPECT_EQ(0, QXNet_StartDownloadFile(&in, &out));
    EXPECT_NE(0u, QXNet_GetLastError());
  }
  QXNET_IN_DOWNLOAD_FILE in = good();
  QXNET_OUT_DOWNLOAD_FILE badOut{0};
  EXPECT_EQ(0, QXNet_StartDownloadFile(&in, &badOut));
  EXPECT_EQ(0, QXNet_StartDownloadFile(nullptr, &out));
  EXPECT_EQ(0, QXNet_StartDownloadFile(&in, nullptr));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(rec.Events().empty());
  EXPECT_TRUE(Listing(saves).empty());
  // Unknown handles, and the two values handles never take.
  EXPECT_FALSE(QXNet_StopDownloadFile(0));
  EXPECT_FALSE(QXNet_StopDownloadFile(1));
  EXPECT_FALSE(QXNet_StopDownloadFile(0x7654321));
}

// A package announced larger than the folder's free space is refused before its bytes
// take the space; one without a length fails when the disk is full. Neither leaves a file.
TEST_F(Download, FullDiskReportsNoSpaceAndLeavesNothing) {
  if (!g_noNamespace.empty()) GTEST_SKIP() << g_noNamespace;
  std::string small = root + "/small";
  ASSERT_EQ(0, mkdir(small.c_str(), 0755));
  ASSERT_EQ(0, mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755"))
      << strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  struct Case {
    const char* framing;
    unsigned long maxPercent;  // of the reports before the end
  };
  // 274 KiB into 64 KiB, slowly: a download that wrote until the disk was full would report
  // about a fifth.
  for (const Case& c : {Case{"length", 9}, Case{"chunked", 0}}) {
    SCOPED_TRACE(c.framing);
    Json::Value r;
    r["framing"] = c.framing;
    r["bytesPerSec"] = 256 * 1024;
    Script(files[2], r);
    Recorder rec;
    LONG h = Start(Url(files[2]), small + "/" + files[2], rec);
    ASSERT_GT(h, 1);
    ASSERT_EQ(4, rec.WaitEnd());
    ExpectProgress(rec.Events(), h);
    for (const Event& e : rec.Events()) {
      if (e.state == 3) {
        EXPECT_LE(e.percent, c.maxPercent) << "written before the size was looked at";
      }
    }
    EXPECT_TRUE(Listing(small).empty()) << "the partial file stays on the full disk";
  }
}

// A stop racing the running download's callbacks (run under ThreadSanitizer too): once
// the stop returns, nothing more is reported and nothing is left.
TEST_F(Download, StopRacesRunningDownload) {
  Script("*", 1024 * 1024, -1, false);
  for (int round = 0; round < 5; ++round) {
    Recorder rec;
    std::string save = saves + "/race.bin";
    LONG h = Start(Url(files[4]), save, rec);
    ASSERT_GT(h, 1);
    ASSERT_TRUE(rec.WaitPercentAbove(unsigned(round * 15)));
    ASSERT_TRUE(QXNet_StopDownloadFile(h));
    size_t seen = rec.Events().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(seen, rec.Events().size());
    EXPECT_TRUE(Listing(saves).empty());
  }
}

}  // namespace

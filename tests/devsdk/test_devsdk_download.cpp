// Cloud package downloads through qxnetsdk against the cloud service stand-in: what each
// download reports and what it leaves on disk, several at once, stops, broken answers, a
// full disk and the room kept free on it, and what a killed download left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cloud.h"
#include "diskreserve.h"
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

// A program of the test's own, its standard output read through a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;

  bool Start(const std::vector<std::string>& args) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    out = p[0];
    if (rc != 0) pid = -1;
    return rc == 0;
  }
  // The first line it writes, or what came before the bound or its end.
  std::string Line(std::chrono::seconds bound) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + bound;
    while (got.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{out, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
      char c;
      if (read(out, &c, 1) != 1) break;
      got += c;
    }
    return got;
  }
  void Kill() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~Child() {
    Kill();
    if (out >= 0) close(out);
  }
};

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
  const mode_t umasked = umask(0);
  umask(umasked);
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
      struct stat st;
      ASSERT_EQ(0, stat(save.c_str(), &st));
      EXPECT_EQ(0644 & ~umasked, st.st_mode & 07777) << "the package keeps the partial file's mark";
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

// Answers that look like a package and are none fail and leave nothing: a 200 without a
// byte, and Content-Length headers that disagree (libcurl keeps the bytes the last one
// names, so half a package would pass for a whole one). Lengths that agree, and a body
// ended by closing the connection (HTTP/1.0 framing), are packages.
TEST_F(Download, BrokenAnswersAreNoPackages) {
  const int64_t size = int64_t(ReadAll(packages + "/" + files[1]).size());
  auto script = [](const char* key, Json::Value value) {
    Json::Value r;
    r[key] = value;
    return r;
  };
  struct Case {
    const char* name;
    Json::Value script;
    int end;
  };
  const Case cases[] = {
      {"200 without a byte", script("empty", true), 6},
      {"a second, shorter length", script("secondLength", Json::Int64(size / 2)), 5},
      {"a second length of 0", script("secondLength", 0), 5},
      {"a second, longer length", script("secondLength", Json::Int64(size * 2)), 5},
      {"the same length twice", script("secondLength", Json::Int64(size)), 1},
      {"no length, ended by closing", script("framing", "close"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(files[1], c.script);
    Recorder rec;
    const std::string save = saves + "/broken.bin";
    LONG h = Start(Url(files[1]), save, rec);
    ASSERT_GT(h, 1);
    EXPECT_EQ(c.end, rec.WaitEnd());
    if (c.end == 1) {
      EXPECT_TRUE(ReadAll(packages + "/" + files[1]) == ReadAll(save)) << "not the service's bytes";
      EXPECT_EQ(0, unlink(save.c_str()));
    }
    EXPECT_TRUE(Listing(saves).empty()) << "left behind";
  }
}

// A download leaves the reserve (diskreserve.h) free on its folder's disk: refused when
// the announced size does not fit above it, ended (no space, nothing left) when the bytes
// that come or another writer beside it would take it. The disk is a tmpfs of 260 MiB,
// whose reserve is the 256 MiB floor: 4 MiB are there to take.
TEST_F(Download, TheReserveStaysFree) {
  if (!g_noNamespace.empty()) GTEST_SKIP() << g_noNamespace;
  std::string disk = root + "/disk";
  ASSERT_EQ(0, mkdir(disk.c_str(), 0755));
  ASSERT_EQ(0, mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=260m,mode=0755")) << strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  // files[3] becomes 6 MiB, more than the room.
  std::ofstream(packages + "/" + files[3], std::ios::binary | std::ios::trunc) << std::string(6 << 20, 'p');
  auto room = [&] {
    struct statvfs fs;
    EXPECT_EQ(0, statvfs(disk.c_str(), &fs));
    uint64_t reserve = 0;
    uint64_t r = orvdisk::RoomAboveReserve(fs, &reserve);
    EXPECT_EQ(uint64_t(256) << 20, reserve);
    return r;
  };
  struct Case {
    const char* name;
    size_t file;
    const char* framing;
    bool fillMeanwhile;  // another writer takes all but 32 KiB of the room once it runs
    int end;
    unsigned long maxPercent;  // of the reports before the end
  };
  const Case cases[] = {
      {"announced beyond the room", 3, "length", false, 4, 0},
      {"sent beyond the room without a length", 3, "chunked", false, 4, 100},
      {"the room taken meanwhile", 4, "length", true, 4, 100},
      {"within the room", 4, "length", false, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value r;
    r["framing"] = c.framing;
    r["bytesPerSec"] = c.fillMeanwhile ? 64 * 1024 : 8 << 20;
    Script(files[c.file], r);
    Recorder rec;
    std::string save = disk + "/" + files[c.file];
    LONG h = Start(Url(files[c.file]), save, rec);
    ASSERT_GT(h, 1);
    const std::string filler = disk + "/filler";
    if (c.fillMeanwhile) {
      ASSERT_TRUE(rec.WaitPercentAbove(5));
      std::ofstream(filler, std::ios::binary) << std::string(size_t(room() - 32 * 1024), 'x');
    }
    const int end = rec.WaitEnd();
    EXPECT_EQ(c.end, end);
    if (end == 0) QXNet_StopDownloadFile(h);  // still running: not in the next case's way
    ExpectProgress(rec.Events(), h);
    for (const Event& e : rec.Events()) {
      if (e.state == 3) {
        EXPECT_LE(e.percent, c.maxPercent) << "written before the size was looked at";
      }
    }
    unlink(filler.c_str());
    if (end == 1) {
      EXPECT_TRUE(ReadAll(packages + "/" + files[c.file]) == ReadAll(save)) << "not the service's bytes";
      EXPECT_EQ(0, unlink(save.c_str()));
    }
    EXPECT_TRUE(Listing(disk).empty()) << "the partial file stays";
  }
}

// A download killed half way (a process of its own) leaves its partial file; the next
// download into that folder sweeps it, and only it: a live download's, another process's
// or this one's, names only alike, and the user's own files of a partial file's name stay,
// whatever their mode (without a download's mark they are none; a partial file of the
// earlier unmarked kind is one of them).
TEST_F(Download, WhatAKilledDownloadLeftGoesWithTheNext) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string helper = std::string(self).substr(0, std::string(self).rfind('/')) + "/download_helper";
  const struct {
    const char* name;
    mode_t mode;
    bool folder, rootOnly;
  } alike[] = {
      {"a.bin.part-0123456789abcdeg", 0644, false, false},
      {"b.bin.part-0123456789abcde", 0644, false, false},
      {"c.bin.part-0123456789ABCDEF", 0644, false, false},
      {".part-0123456789abcdef", 0644, false, false},
      {"d.bin.part-0123456789abcdef", 0700, true, false},
      {"e.bin.part-0123456789abcdef", 01600, false, true},  // another user's
      {"backup.tar.part-0123456789abcdef", 0600, false, false},
      {"notes.part-0123456789abcdef", 0444, false, false},
      {"old.bin.part-00000000deadbeef", 0644, false, false},
      {"run.sh.part-0123456789abcdef", 0755, false, false},
      {"f.bin.part-0123456789abcdef", 0200, false, false},
      {"g.bin.part-0123456789abcdef", 01644, false, false},
      {"h.bin.part-0123456789abcdef", 01700, false, false},
      {"i.bin.part-0123456789abcdef", 01400, false, false},
      {"j.bin.part-0123456789abcdef", 03600, false, false},
      {"k.bin.part-0123456789abcdef", 06600, false, false},
  };
  std::vector<std::string> kept;
  for (const auto& a : alike) {
    if (a.rootOnly && geteuid() != 0) continue;
    std::string path = saves + "/" + a.name;
    if (a.folder) {
      ASSERT_EQ(0, mkdir(path.c_str(), a.mode));
    } else {
      std::ofstream(path) << "not a download's";
      ASSERT_EQ(0, chmod(path.c_str(), a.mode));
    }
    if (a.rootOnly) {
      ASSERT_EQ(0, chown(path.c_str(), 4242, 4242));
    }
    kept.push_back(a.name);
  }
  auto partials = [&] {
    std::vector<std::string> found;
    for (const std::string& n : Listing(saves))
      if (n.rfind("helper.bin.part-", 0) == 0) found.push_back(n);
    return found;
  };

  // Slow, so it is still writing when it is killed.
  Script(files[4], 16 * 1024, -1, false);
  Child writer;
  ASSERT_TRUE(writer.Start({helper, Url(files[4]), saves + "/helper.bin"})) << helper;
  ASSERT_EQ("writing\n", writer.Line(60s));
  std::vector<std::string> partial = partials();
  ASSERT_EQ(1u, partial.size());
  struct stat st;
  ASSERT_EQ(0, stat((saves + "/" + partial[0]).c_str(), &st));
  EXPECT_GT(st.st_size, 0);
  EXPECT_EQ(mode_t(01600), st.st_mode & 07777) << "a partial file without its mark";

  // While it lives, downloads beside it (this process's, one of them still running) leave it.
  Script(files[2], 64 * 1024, -1, false);
  Recorder live, done;
  LONG running = Start(Url(files[2]), saves + "/" + files[2], live);
  ASSERT_GT(running, 1);
  ASSERT_TRUE(live.WaitPercentAbove(1));
  ASSERT_GT(Start(Url(files[0]), saves + "/" + files[0], done), 1);
  ASSERT_EQ(1, done.WaitEnd());
  EXPECT_EQ(partial, partials()) << "a live download's partial file was swept";
  ASSERT_EQ(1, live.WaitEnd()) << "a running download's partial file was swept";

  writer.Kill();
  EXPECT_EQ(partial, partials()) << "the kill left nothing to sweep";

  Recorder next;
  ASSERT_GT(Start(Url(files[1]), saves + "/" + files[1], next), 1);
  ASSERT_EQ(1, next.WaitEnd());
  EXPECT_TRUE(partials().empty()) << "the killed download's partial file stays";
  std::vector<std::string> expected = kept;
  for (size_t i : {0, 1, 2}) expected.push_back(files[i]);
  std::vector<std::string> left = Listing(saves);
  std::sort(expected.begin(), expected.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(expected, left);
}

// However many of the user's files look like partial files, a download still sweeps every
// dead partial file beside them: a sweep that looked at only so many names would leave
// them for ever.
TEST_F(Download, LookalikesOfAnyNumberHideNoLeftover) {
  constexpr int kDead = 8, kLookalikes = 1000;
  auto named = [](const char* stem, int i) {
    char name[64];
    snprintf(name, sizeof name, "%s%d.bin.part-%016x", stem, i, i);
    return std::string(name);
  };
  // The dead ones first: a folder listed newest first shows them last. They are what a
  // killed download leaves: marked, unclaimed.
  std::vector<std::string> dead, lookalikes;
  for (int i = 0; i < kDead; ++i) {
    dead.push_back(named("dead", i));
    std::ofstream(saves + "/" + dead.back()) << "left by a killed download";
    ASSERT_EQ(0, chmod((saves + "/" + dead.back()).c_str(), 01600));
  }
  for (int i = 0; i < kLookalikes; ++i) {
    lookalikes.push_back(named("user", i));
    std::ofstream(saves + "/" + lookalikes.back()) << "the user's";
  }

  Recorder rec;
  ASSERT_GT(Start(Url(files[0]), saves + "/" + files[0], rec), 1);
  ASSERT_EQ(1, rec.WaitEnd());
  std::vector<std::string> left = Listing(saves);
  std::sort(left.begin(), left.end());
  auto listed = [&](const std::string& n) { return std::binary_search(left.begin(), left.end(), n); };
  std::vector<std::string> deadLeft, userGone;
  std::copy_if(dead.begin(), dead.end(), std::back_inserter(deadLeft), listed);
  std::copy_if(lookalikes.begin(), lookalikes.end(), std::back_inserter(userGone),
               [&](const std::string& n) { return !listed(n); });
  EXPECT_TRUE(deadLeft.empty()) << deadLeft.size() << " dead partial files stay, " << deadLeft.front();
  EXPECT_TRUE(userGone.empty()) << userGone.size() << " of the user's files were swept";
  EXPECT_EQ(lookalikes.size() + 1, left.size());
}

// A download that trickles (a few bytes a second) ends as broken once it has been under
// the low-speed bound for its window, and leaves nothing; a slow link that still carries
// its kilobytes completes. The window is shortened here: the product's is a minute.
TEST_F(Download, ATrickleEndsAndASlowLinkDoesNot) {
  constexpr long kWindow = 3;
  qxnet::SetLowSpeedWindow(kWindow);
  struct Restore {
    ~Restore() { qxnet::SetLowSpeedWindow(0); }
  } restore;
  ASSERT_EQ(kWindow, qxnet::LowSpeedWindow());
  // Small enough that the slow link is through in seconds.
  std::ofstream(packages + "/" + files[0], std::ios::binary | std::ios::trunc) << std::string(20 * 1024, 's');
  struct Case {
    const char* name;
    int64_t bytesPerSec;
    int end;
  };
  const Case cases[] = {
      {"1 byte a second", 1, 5},
      {"3 bytes a second", 3, 5},
      {"a slow link, 4 KiB a second", 4 * 1024, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(files[0], c.bytesPerSec, -1, false);
    Recorder rec;
    const std::string save = saves + "/trickle.bin";
    const auto started = std::chrono::steady_clock::now();
    LONG h = Start(Url(files[0]), save, rec);
    ASSERT_GT(h, 1);
    // A trickle that ran on would never end; its window ends it in seconds.
    const int end = rec.WaitEnd(30s);
    EXPECT_EQ(c.end, end);
    if (end == 0) QXNet_StopDownloadFile(h);  // still running: not in the next case's way
    if (end == 5) {
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(kWindow)) << "ended before its window";
    }
    if (end == 1) {
      EXPECT_TRUE(ReadAll(packages + "/" + files[0]) == ReadAll(save)) << "not the service's bytes";
      EXPECT_EQ(0, unlink(save.c_str()));
    }
    EXPECT_TRUE(Listing(saves).empty()) << "left behind";
  }
}

// A trickle that comes in bursts (a few KiB, then nothing for most of the window) ends as
// broken: each burst lifts a rate averaged over a few seconds above the bound, but the
// window as a whole brought far too little. A steady slow link still completes. Both run
// at once; the window is shortened to 7 s (the bursts still come further apart than a
// few-second average reaches).
TEST_F(Download, ABurstyTrickleEndsAndASteadySlowLinkDoesNot) {
  constexpr long kWindow = 7;
  qxnet::SetLowSpeedWindow(kWindow);
  struct Restore {
    ~Restore() { qxnet::SetLowSpeedWindow(0); }
  } restore;
  // Through in 8 s at 2 KiB a second: a whole window and more.
  std::ofstream(packages + "/" + files[1], std::ios::binary | std::ios::trunc) << std::string(16 * 1024, 's');
  struct Case {
    const char* name;
    std::string file;
    Json::Value script;
    int end;
    Recorder rec;
    std::string save;
    LONG handle = 0;
  };
  Json::Value bursts, steady;
  bursts["burstBytes"] = 6 * 1024;  // 768 bytes a second on average
  bursts["burstMs"] = 8000;
  steady["bytesPerSec"] = 2 * 1024;
  Case cases[] = {
      {"6 KiB every 8 s", files[0], bursts, 5, {}, {}},
      {"a steady 2 KiB a second", files[1], steady, 1, {}, {}},
  };
  const auto started = std::chrono::steady_clock::now();
  for (Case& c : cases) {
    Script(c.file, c.script);
    c.save = saves + "/" + c.file;
    c.handle = Start(Url(c.file), c.save, c.rec);
    ASSERT_GT(c.handle, 1) << c.name;
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bursts alone would hold the download for ever (the package takes 4 minutes);
    // the window ends it in seconds.
    const int end = c.rec.WaitEnd(30s);
    EXPECT_EQ(c.end, end);
    if (end == 0) QXNet_StopDownloadFile(c.handle);
    if (end == 5) {
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(kWindow)) << "ended before its window";
    }
    if (end == 1) {
      EXPECT_TRUE(ReadAll(packages + "/" + c.file) == ReadAll(c.save)) << "not the service's bytes";
      EXPECT_EQ(0, unlink(c.save.c_str()));
    }
  }
  EXPECT_TRUE(Listing(saves).empty()) << "left behind";
}

// The window's judgement against streams of random bursts and pauses (seeded), looked at
// once a second as the download loop does: it never ends a download whose last window
// brought the bound's bytes, and it ends one at the latest a sixteenth of a window and a
// look after its window fell short. It holds a bounded number of samples.
TEST(RateWindow, EndsExactlyTheDownloadsWhoseWindowFellShort) {
  using Clock = qxnet::RateWindow::Clock;
  constexpr long kWindow = 60;
  constexpr int64_t kNeed = qxnet::kLowSpeedBytesPerSec * kWindow;
  constexpr int64_t kStepMs = kWindow * 1000 / 16, kLookMs = 1000;
  int ended = 0, lasted = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Bytes by the end of each second (arrivals fall between the looks).
    std::vector<int64_t> total{0};
    const Clock::time_point start{};
    qxnet::RateWindow window(kWindow, start);
    // A regime a while: silence, a trickle, bursts now and then, or a slow link. A third
    // of the streams are slow links with short pauses, which mostly last.
    const bool link = rng() % 3 == 0;
    int regime = 0, left = 0;
    bool end = false;
    for (int64_t s = 1; s <= 1800 && !end; ++s) {
      if (left-- <= 0) {
        regime = link ? (regime == 3 ? 0 : 3) : int(rng() % 4);
        left = link ? (regime == 3 ? 60 + int(rng() % 240) : int(rng() % 22)) : int(rng() % 120);
      }
      int64_t bytes = 0;
      if (regime == 1) bytes = rng() % 200;
      if (regime == 2 && rng() % 30 == 0) bytes = 4096 + rng() % 40000;
      if (regime == 3) bytes = link ? 1900 + rng() % 1200 : 900 + rng() % 1400;
      total.push_back(total.back() + bytes);
      // The true bytes of the seconds (from, s].
      auto since = [&](int64_t from) { return total[size_t(s)] - total[size_t(std::max<int64_t>(from, 0))]; };
      end = window.TooSlow(start + std::chrono::seconds(s), total.back());
      ASSERT_LE(window.Samples(), 18u);
      if (end) {
        ASSERT_GE(s, kWindow) << "ended before a whole window";
        ASSERT_LT(since(s - kWindow), kNeed) << "ended at " << s << " s with the last window's bytes";
      }
      // Every sample a whole window old lies within a step and a look of the window's start.
      const int64_t latest = s - kWindow - (kStepMs + kLookMs + 999) / 1000;
      if (latest >= 0 && since(latest) < kNeed) {
        ASSERT_TRUE(end) << "still running at " << s << " s, short of the bound since " << latest << " s";
      }
    }
    ++(end ? ended : lasted);
  }
  // Both kinds came up, so both checks were made.
  EXPECT_GT(ended, 50);
  EXPECT_GT(lasted, 5);
}

// The trickles the bound is for, at the product's window: each ends within a step and a
// look of its first short window; slow links that carry their kilobytes never end.
TEST(RateWindow, TricklesEndAndSlowLinksDoNot) {
  using Clock = qxnet::RateWindow::Clock;
  struct Case {
    const char* name;
    std::function<int64_t(int64_t)> bytesBy;  // bytes by the end of second s
    int64_t firstEnd, lastEnd;                // seconds; 0: never within two hours
  };
  const Case cases[] = {
      {"6 KiB every 58 s", [](int64_t s) { return (s / 58 + 1) * 6144; }, 60, 65},
      {"8 KiB every 50 s", [](int64_t s) { return (s / 50 + 1) * 8192; }, 60, 65},
      {"nothing after the answer", [](int64_t) { return int64_t(0); }, 60, 65},
      {"2 KiB a second for ten minutes, then nothing",
       [](int64_t s) { return std::min<int64_t>(s, 600) * 2048; }, 631, 636},
      {"a steady 2 KiB a second", [](int64_t s) { return s * 2048; }, 0, 0},
      {"a steady 1.2 KiB a second", [](int64_t s) { return s * 1229; }, 0, 0},
      {"64 KiB every 50 s", [](int64_t s) { return (s / 50 + 1) * 65536; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    qxnet::RateWindow window(qxnet::kLowSpeedSeconds, start);
    int64_t endedAt = 0;
    for (int64_t s = 1; s <= 7200 && !endedAt; ++s)
      if (window.TooSlow(start + std::chrono::seconds(s), c.bytesBy(s))) endedAt = s;
    if (c.firstEnd == 0) {
      EXPECT_EQ(0, endedAt) << "a slow link that carries its bytes ended";
    } else {
      EXPECT_GE(endedAt, c.firstEnd);
      EXPECT_LE(endedAt, c.lastEnd);
    }
  }
}

}  // namespace

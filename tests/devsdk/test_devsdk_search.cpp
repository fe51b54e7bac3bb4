// Searches against an emulated fleet: IP-list batches, network-card search, stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <dirent.h>
#include <poll.h>

#include "../emulator/emu_fixture.h"
#include "qxnetsdk.h"
#include "wire.h"

namespace {

using emutest::Fleet;
using emutest::WaitFor;

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QXNet_Init(nullptr, nullptr)); }
  void TearDown() override { QXNet_Cleanup(); }
};

struct IpListHits {
  std::mutex mu;
  std::map<std::string, int> byIp;
  std::map<std::string, QXNET_IPLIST_ANSWER> last;
};

void OnIpListAnswer(const QXNET_IPLIST_ANSWER* a, void* user) {
  auto* h = static_cast<IpListHits*>(user);
  std::lock_guard<std::mutex> l(h->mu);
  ++h->byIp[a->szIP];
  h->last[a->szIP] = *a;
}

// Block as the program builds it: count addresses, plus the next batch's first.
std::unique_ptr<QXNET_IPLIST_BLOCK> MakeBlock(const std::string& start, int count) {
  auto b = std::make_unique<QXNET_IPLIST_BLOCK>();
  memset(b.get(), 0, sizeof *b);
  b->dwSize = sizeof *b;
  b->nIpNum = count;
  in_addr a;
  inet_pton(AF_INET, start.c_str(), &a);
  for (int i = 0; i <= count; ++i) {
    in_addr x;
    x.s_addr = htonl(ntohl(a.s_addr) + uint32_t(i));
    inet_ntop(AF_INET, &x, b->szIPs[i], 64);
  }
  return b;
}

TEST_F(SdkTest, IpListSearchOf300DevicesInTwoBatchesFindsEachOnce) {
  Fleet fleet(300);
  ASSERT_TRUE(fleet.started);
  IpListHits hits;
  auto b1 = MakeBlock(fleet.Ip(0), 255);
  auto b2 = MakeBlock(b1->szIPs[255], 45);
  // The search ends when every address has answered; the long wait only matters where an
  // emulator of 300 devices under ThreadSanitizer on a loaded machine answers slowly.
  std::thread t1([&] { EXPECT_TRUE(QXNet_SearchByIpList(b1.get(), OnIpListAnswer, &hits, nullptr, 30000)); });
  std::thread t2([&] { EXPECT_TRUE(QXNet_SearchByIpList(b2.get(), OnIpListAnswer, &hits, nullptr, 30000)); });
  t1.join();
  t2.join();
  ASSERT_EQ(hits.byIp.size(), 300u);
  for (auto& kv : hits.byIp) EXPECT_EQ(kv.second, 1) << kv.first;
  // Fields the program reads, checked on a few kinds.
  for (int i : {0, 2, 4, 5}) {
    Json::Value d = fleet.emu.Device(i);
    const QXNET_IPLIST_ANSWER& a = hits.last[d["ip"].asString()];
    EXPECT_EQ(a.iIPVersion, 4);
    EXPECT_EQ(a.nPort, 37777);
    EXPECT_STREQ(a.szMac, d["mac"].asCString());
    EXPECT_STREQ(a.szSerialNo, d["serial"].asCString());
    EXPECT_STREQ(a.szDeviceType, d["type"].asCString());
    EXPECT_STREQ(a.szDevSoftVersion, d["version"].asCString());
    EXPECT_STREQ(a.szDetailType, d["model"].asCString());  // model sits at 879 in this answer
    EXPECT_EQ(a.reserved0[0], 0);                          // and not at 540
    EXPECT_EQ(a.wHttpPort, 80);
    EXPECT_EQ(a.byInitStatus & 3, d["initialized"].asBool() ? 2 : 1);
    EXPECT_EQ((a.byInitStatus & 0x80) != 0, d["resetSupported"].asBool());
    EXPECT_EQ(a.byPwdResetWay, d["resetWays"].asInt());
  }
}

TEST_F(SdkTest, IpListSearchSkipsSilentAddressesAndEndsAtTheWaitTime) {
  Fleet fleet(3);
  ASSERT_TRUE(fleet.started);
  ASSERT_TRUE(fleet.emu.SetOnline(1, false));
  IpListHits hits;
  auto b = MakeBlock(fleet.Ip(0), 3);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(QXNet_SearchByIpList(b.get(), OnIpListAnswer, &hits, nullptr, 600));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 550);  // blocked for the wait time waiting for the silent device
  EXPECT_EQ(hits.byIp.size(), 2u);
  EXPECT_EQ(hits.byIp.count(fleet.Ip(1)), 0u);
}

struct IpListCase {
  int count;
  DWORD size;
  bool callback;
};

TEST_F(SdkTest, IpListSearchRefusesBadBlocks) {
  for (IpListCase c : {IpListCase{0, sizeof(QXNET_IPLIST_BLOCK), true}, IpListCase{256, sizeof(QXNET_IPLIST_BLOCK), true},
                       IpListCase{1, 100, true}, IpListCase{1, sizeof(QXNET_IPLIST_BLOCK), false}}) {
    auto b = MakeBlock("127.0.0.1", c.count > 255 ? 255 : c.count);
    b->nIpNum = c.count;
    b->dwSize = c.size;
    IpListHits hits;
    EXPECT_FALSE(QXNet_SearchByIpList(b.get(), c.callback ? OnIpListAnswer : nullptr, &hits, nullptr, 100))
        << c.count << " " << c.size;
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_ILLEGAL_PARAM);
  }
}

struct NicHits {
  std::mutex mu;
  std::map<std::string, int> byKey;  // mac|version
  std::map<std::string, DEVICE_SEARCH_INFO> last;
  std::atomic<int> calls{0};
  std::atomic<bool> inCallback{false};
  int sleepMs = 0;
};

void OnNicAnswer(LONG, const DEVICE_SEARCH_INFO* d, void* user) {
  auto* h = static_cast<NicHits*>(user);
  h->inCallback = true;
  {
    std::lock_guard<std::mutex> l(h->mu);
    std::string key = std::string(d->szMac) + "|" + std::to_string(d->iIPVersion);
    ++h->byKey[key];
    h->last[key] = *d;
  }
  if (h->sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(h->sleepMs));
  ++h->calls;
  h->inCallback = false;
}

LONG StartNic(NicHits& hits, const char* local = "127.0.0.1") {
  QXNET_IN_STARTSERACH_DEVICE in{};
  in.dwSize = sizeof in;
  strcpy(in.szLocalIp, local);
  in.cbSearchDevices = OnNicAnswer;
  in.pUserData = &hits;
  QXNET_OUT_STARTSERACH_DEVICE out{sizeof out};
  return QXNet_StartSearchByNic(&in, &out);
}

TEST_F(SdkTest, NetworkCardSearchOf300DevicesFindsEachOnce) {
  Fleet fleet(300);
  ASSERT_TRUE(fleet.started);
  int v6 = 0;
  for (int i = 0; i < 300; ++i) v6 += fleet.emu.Device(i)["ipv6"].asString().empty() ? 0 : 1;
  ASSERT_GT(v6, 0);
  NicHits hits;
  LONG h = StartNic(hits);
  ASSERT_NE(h, 0);
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(hits.mu);
    return hits.byKey.size() >= size_t(300 + v6);
  }));
  // Later probes of the same search bring no repeats.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_TRUE(QXNet_StopSearch(h));
  std::lock_guard<std::mutex> l(hits.mu);
  EXPECT_EQ(hits.byKey.size(), size_t(300 + v6));
  for (auto& kv : hits.byKey) EXPECT_EQ(kv.second, 1) << kv.first;
  Json::Value d = fleet.emu.Device(7);  // the dual-stack kind
  ASSERT_FALSE(d["ipv6"].asString().empty());
  const DEVICE_SEARCH_INFO& r4 = hits.last[d["mac"].asString() + "|4"];
  const DEVICE_SEARCH_INFO& r6 = hits.last[d["mac"].asString() + "|6"];
  EXPECT_STREQ(r4.szIP, d["ip"].asCString());
  EXPECT_STREQ(r6.szIP, d["ipv6"].asCString());
  EXPECT_STREQ(r4.szLocalIP, "127.0.0.1");  // the local address the caller named
  EXPECT_STREQ(r4.szDetailType, d["model"].asCString());
  EXPECT_STREQ(r4.szVendor, "Vantor");
  EXPECT_STREQ(r4.szNetInterface, "eth0");
  EXPECT_EQ(r4.nPort, 37777);
}

TEST_F(SdkTest, StoppedSearchDeliversNothingAfterStopReturns) {
  Fleet fleet(60);
  ASSERT_TRUE(fleet.started);
  NicHits hits;
  hits.sleepMs = 5;  // answers keep arriving while we stop
  LONG h = StartNic(hits);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(WaitFor([&] { return hits.calls.load() >= 3; }));
  EXPECT_TRUE(QXNet_StopSearch(h));
  EXPECT_FALSE(hits.inCallback.load());
  int after = hits.calls.load();
  EXPECT_LT(after, 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(hits.calls.load(), after);
  EXPECT_FALSE(QXNet_StopSearch(h));  // the handle is gone
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
}

TEST_F(SdkTest, DeviceComingOnLineLaterIsFoundByTheRunningSearch) {
  Fleet fleet(4);
  ASSERT_TRUE(fleet.started);
  ASSERT_TRUE(fleet.emu.SetOnline(3, false));
  NicHits hits;
  LONG h = StartNic(hits);
  ASSERT_TRUE(WaitFor([&] { return hits.calls.load() >= 3; }));
  ASSERT_TRUE(fleet.emu.SetOnline(3, true));
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(hits.mu);
    return hits.byKey.count(fleet.Mac(3) + "|4") == 1;
  }));
  QXNet_StopSearch(h);
}

TEST_F(SdkTest, NetworkCardProbesStayOnLoopbackWhateverLocalAddressIsNamed) {
  Fleet fleet(2);
  ASSERT_TRUE(fleet.started);
  NicHits hits;
  LONG h = StartNic(hits, "198.51.100.7");  // a card address of some other network
  ASSERT_NE(h, 0);
  EXPECT_TRUE(WaitFor([&] { return hits.calls.load() == 2; }));
  QXNet_StopSearch(h);
  std::lock_guard<std::mutex> l(hits.mu);
  for (auto& kv : hits.last) EXPECT_STREQ(kv.second.szLocalIP, "198.51.100.7");
}

TEST(SdkCleanup, CleanupWithSearchesRunningStopsEverything) {
  Fleet fleet(40);
  ASSERT_TRUE(fleet.started);
  ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
  NicHits hits;
  hits.sleepMs = 2;
  ASSERT_NE(StartNic(hits), 0);
  // A blocking IP-list search of silent addresses with a long wait.
  IpListHits ipHits;
  auto b = MakeBlock(emutest::BaseAddress(600), 50);
  // A silent listener on the first address shows when the search is under way: its probe
  // is sent only after the search has counted itself as blocking.
  int ear = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(ear, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(qxwire::SearchPort());
  inet_pton(AF_INET, b->szIPs[0], &at.sin_addr);
  ASSERT_EQ(bind(ear, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  std::atomic<bool> returned{false};
  std::thread t([&] {
    QXNet_SearchByIpList(b.get(), OnIpListAnswer, &ipHits, nullptr, 20000);
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return hits.calls.load() >= 1; }));
  pollfd heard{ear, POLLIN, 0};
  ASSERT_EQ(poll(&heard, 1, 10000), 1);
  close(ear);
  auto t0 = std::chrono::steady_clock::now();
  QXNet_Cleanup();
  // The search has left the library when Cleanup returns; its caller's next statement may
  // still be a moment away, but nowhere near the search's 20 s wait.
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }, 2000));
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  int after = hits.calls.load();
  EXPECT_FALSE(hits.inCallback.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(hits.calls.load(), after);
  EXPECT_FALSE(QXNet_SearchByIpList(b.get(), OnIpListAnswer, &ipHits, nullptr, 100));
  EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_NOT_INIT);
}

// Open descriptors of this process.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

enum class StopAt { BeforeStart, DuringWait, AfterEnd };

struct StopCase {
  const char* name;
  StopAt when;
  int batches;    // of 255 addresses each, run side by side on one stop handle
  int answering;  // devices at the head of the first batch; the rest stay silent
};

// A stoppable search behind the program's 5 s wait: a stop from another thread ends every
// batch on the handle at once, devices found before it are reported once and none after,
// and nothing of the search stays open.
TEST_F(SdkTest, StoppedIpListSearchEndsAtOnceReportingEachDeviceOnce) {
  Fleet fleet(4);
  ASSERT_TRUE(fleet.started);
  const std::vector<std::string> ips = fleet.Ips();
  const StopCase cases[] = {
      {"stop before the start", StopAt::BeforeStart, 2, 4},
      {"stop during the wait", StopAt::DuringWait, 4, 4},
      {"stop during the wait, one batch", StopAt::DuringWait, 1, 2},
      {"stop after the end", StopAt::AfterEnd, 1, 4},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(fleet.emu.SetOnline(i, i < c.answering));
    const int fdsBefore = OpenDescriptors();
    LONG stop = QXNet_CreateSearchStop();
    ASSERT_NE(stop, 0);
    IpListHits hits;
    std::vector<std::unique_ptr<QXNET_IPLIST_BLOCK>> blocks;
    // A search that ends on its own must cover only answering addresses.
    const int firstCount = c.when == StopAt::AfterEnd ? c.answering : 255;
    blocks.push_back(MakeBlock(ips[0], firstCount));
    for (int b = 1; b < c.batches; ++b) blocks.push_back(MakeBlock(blocks.back()->szIPs[255], 255));
    if (c.when == StopAt::BeforeStart) {
      ASSERT_TRUE(QXNet_SignalSearchStop(stop));
    }

    std::atomic<int> returned{0};
    std::vector<int> results(blocks.size(), -1);
    std::vector<DWORD> errors(blocks.size(), 0);
    std::vector<std::thread> threads;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t b = 0; b < blocks.size(); ++b)
      threads.emplace_back([&, b] {
        results[b] = QXNet_SearchByIpListStoppable(blocks[b].get(), OnIpListAnswer, &hits, nullptr, 5000, stop);
        errors[b] = QXNet_GetLastError();
        ++returned;
      });
    auto found = [&] {
      std::lock_guard<std::mutex> l(hits.mu);
      return int(hits.byIp.size());
    };
    double stopToReturnMs = 0;
    if (c.when == StopAt::DuringWait) {
      // Under way: the answering devices have been heard, the silent ones are waited for.
      ASSERT_TRUE(WaitFor([&] { return found() == c.answering; }, 4000));
      ASSERT_EQ(returned.load(), 0) << "ended before the stop";
      auto s0 = std::chrono::steady_clock::now();
      ASSERT_TRUE(QXNet_SignalSearchStop(stop));
      for (auto& t : threads) t.join();
      stopToReturnMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
    } else {
      for (auto& t : threads) t.join();
    }
    const double wholeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const int foundAtReturn = found();
    if (c.when == StopAt::AfterEnd) {
      ASSERT_TRUE(QXNet_SignalSearchStop(stop));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(found(), foundAtReturn) << "reported after the search returned";

    switch (c.when) {
      case StopAt::BeforeStart:
        EXPECT_EQ(foundAtReturn, 0);
        EXPECT_LT(wholeMs, 1000.0);
        break;
      case StopAt::DuringWait:
        EXPECT_EQ(foundAtReturn, c.answering);
        // Far below the 5 s wait, which a search the stop does not wake runs out.
        EXPECT_LT(stopToReturnMs, 1500.0);
        break;
      case StopAt::AfterEnd: EXPECT_EQ(foundAtReturn, c.answering); break;
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (c.when == StopAt::AfterEnd) {
        EXPECT_EQ(results[b], TRUE);
        EXPECT_EQ(errors[b], QXNET_NOERROR);
      } else {
        EXPECT_EQ(results[b], FALSE) << "batch " << b;
        EXPECT_EQ(errors[b], QXNET_ERR_SEARCH_STOPPED) << "batch " << b;
      }
    }
    {
      std::lock_guard<std::mutex> l(hits.mu);
      for (auto& kv : hits.byIp) EXPECT_EQ(kv.second, 1) << kv.first;
      for (int i = c.answering; i < 4; ++i) EXPECT_EQ(hits.byIp.count(ips[size_t(i)]), 0u);
    }
    EXPECT_TRUE(QXNet_ReleaseSearchStop(stop));
    EXPECT_EQ(OpenDescriptors(), fdsBefore) << "a descriptor of the search stayed open";
    // A released handle is refused, not taken for another.
    auto b = MakeBlock(ips[0], 1);
    EXPECT_FALSE(QXNet_SearchByIpListStoppable(b.get(), OnIpListAnswer, &hits, nullptr, 100, stop));
    EXPECT_EQ(QXNet_GetLastError(), QXNET_ERR_INVALID_HANDLE);
    EXPECT_FALSE(QXNet_SignalSearchStop(stop));
  }
}

}  // namespace

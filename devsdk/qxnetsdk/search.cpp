// Device search: by network card (broadcast probe, runs until stopped) and by IP list
// (unicast probes, blocks for the wait time).
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <openssl/rand.h>

#include "internal.h"

namespace qxnet {

uint32_t NewSeq() {
  uint32_t seq = 0;
  // A device only echoes the number; one that cannot be guessed keeps strangers' answers out.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&seq), sizeof seq) != 1) seq = uint32_t(qxwire::NowMs());
  return seq;
}

namespace {

std::string Probe(uint32_t seq) {
  Json::Value p;
  p["op"] = "search";
  p["seq"] = seq;
  return qxwire::ToText(p);
}

// Reads one datagram from fd; false when none is waiting. got tells whether it was a
// usable answer to probe seq (anything else is dropped).
bool ReadAnswer(int fd, uint32_t seq, SearchDevice& device, std::string& from, bool& got) {
  char buf[65536];
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &len);
  if (n <= 0) return false;
  got = ReadSearchAnswer(buf, size_t(n), seq, device);
  from = got ? qxwire::IpOf(peer) : std::string();
  return true;
}

// Stop of IP-list searches: an eventfd that, once written, stays readable, so every
// search polling it wakes at once, however many share it.
struct SearchStop {
  int fd = -1;
  std::atomic<bool> signalled{false};
  ~SearchStop() {
    if (fd >= 0) close(fd);
  }
  void Signal() {
    if (signalled.exchange(true)) return;
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;  // the flag alone still ends the search at its next 50 ms look
  }
};

struct SearchStops {
  std::mutex mu;
  std::map<LONG, std::shared_ptr<SearchStop>> byHandle;
  LONG next = 1;
};

SearchStops& Stops() {
  static SearchStops* stops = new SearchStops;  // never destroyed: searches may outlive exit
  return *stops;
}

std::shared_ptr<SearchStop> FindStop(LONG handle) {
  SearchStops& st = Stops();
  std::lock_guard<std::mutex> l(st.mu);
  auto it = st.byHandle.find(handle);
  return it == st.byHandle.end() ? nullptr : it->second;
}

}  // namespace

void SignalAllSearchStops() {
  SearchStops& st = Stops();
  std::lock_guard<std::mutex> l(st.mu);
  for (auto& kv : st.byHandle) kv.second->Signal();
}

std::string UdpBindAddress(const char* localIp) {
  if (!localIp || !*localIp || !qxwire::IsValidV4(localIp)) return "";
  // On the loopback network only loopback sources are meaningful.
  if (!qxwire::UseRealNic() && !qxwire::IsLoopbackV4(localIp)) return "";
  return localIp;
}

struct Library::NicSearch {
  LONG handle = 0;
  std::string localIp;
  QXNetSearchCallback cb = nullptr;
  void* user = nullptr;
  int fd = -1;
  std::atomic<bool> stop{false};
  bool selfStopped = false;  // stopped from its own callback: the thread releases fd
  std::thread thread;

  void Run() {
    uint32_t seq = NewSeq();
    sockaddr_in to;
    qxwire::ToSockaddr(qxwire::BroadcastAddressFor(localIp), qxwire::SearchPort(), to);
    std::string probe = Probe(seq);
    std::set<std::string> seen;
    // Probe again now and then: devices that come on line later answer too.
    static const int kSchedule[] = {0, 300, 1000, 3000};
    int64_t start = qxwire::NowMs();
    int next = 0;
    int64_t nextProbe = start;
    while (!stop) {
      int64_t now = qxwire::NowMs();
      if (now >= nextProbe) {
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++next;
        nextProbe = next < 4 ? start + kSchedule[next] : now + 3000;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, int(std::min<int64_t>(50, std::max<int64_t>(1, nextProbe - now)))) <= 0) continue;
      SearchDevice dev;
      std::string from;
      bool got = false;
      while (!stop && ReadAnswer(fd, seq, dev, from, got)) {
        if (!got) continue;
        std::string key = qxwire::MacLower(dev.mac) + "|" + std::to_string(dev.ipVersion) + "|" + dev.ip;
        if (!seen.insert(key).second) continue;
        DEVICE_SEARCH_INFO info;
        FillSearchInfo(dev, localIp, info);
        cb(handle, &info, user);
      }
    }
    if (selfStopped) close(fd);
  }
};

LONG Library::StartNicSearch(const QXNET_IN_STARTSERACH_DEVICE& in) {
  auto s = std::make_shared<NicSearch>();
  s->localIp = qxwire::FieldText(in.szLocalIp, sizeof in.szLocalIp);
  s->cb = in.cbSearchDevices;
  s->user = in.pUserData;
  s->fd = qxwire::UdpSocket(UdpBindAddress(s->localIp.c_str()), 0, false, true);
  if (s->fd < 0) return Fail(QXNET_ERR_SYSTEM);
  qxwire::SetBigBuffers(s->fd);
  std::lock_guard<std::mutex> l(m_mu);
  if (m_cleaning) {
    close(s->fd);
    return Fail(QXNET_ERR_NOT_INIT);
  }
  s->handle = NewHandle();
  m_searches[s->handle] = s;
  s->thread = std::thread([s] { s->Run(); });
  return s->handle;
}

bool Library::StopNicSearch(LONG handle) {
  std::shared_ptr<NicSearch> s;
  {
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_searches.find(handle);
    if (it == m_searches.end()) return false;
    s = it->second;
    m_searches.erase(it);
  }
  if (std::this_thread::get_id() == s->thread.get_id()) {
    // Stopped from its own callback: the thread ends when the callback returns.
    s->selfStopped = true;
    s->stop = true;
    s->thread.detach();
    return true;
  }
  s->stop = true;
  s->thread.join();
  close(s->fd);
  return true;
}

// One IP-list search; stop, when given, ends it early (see QXNet_SearchByIpListStoppable).
BOOL SearchIpList(const QXNET_IPLIST_BLOCK* block, QXNetSearchIpListCallback cb, void* user, const char* localIp,
                  DWORD waitMs, const SearchStop* stop) {
  Library& lib = Library::Get();
  if (!lib.Inited()) return Fail(QXNET_ERR_NOT_INIT);
  if (!block || block->dwSize != sizeof *block || block->nIpNum < 1 || block->nIpNum > 255 || !cb)
    return Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto stopped = [stop] { return stop && stop->signalled.load(); };
  if (stopped()) return Fail(QXNET_ERR_SEARCH_STOPPED);
  std::vector<std::pair<std::string, sockaddr_in>> targets;
  std::set<std::string> listed;
  for (int i = 0; i < block->nIpNum; ++i) {
    std::string ip = qxwire::FieldText(block->szIPs[i], sizeof block->szIPs[i]);
    sockaddr_in a;
    if (!qxwire::ToSockaddr(ip, qxwire::SearchPort(), a) || !listed.insert(ip).second) continue;
    targets.emplace_back(ip, a);
  }
  int fd = qxwire::UdpSocket(UdpBindAddress(localIp), 0, false, false);
  if (fd < 0) return Fail(QXNET_ERR_SYSTEM);
  qxwire::SetBigBuffers(fd);
  lib.EnterBlocking();
  uint32_t seq = NewSeq();
  std::string probe = Probe(seq);
  std::set<std::string> answered;
  auto drain = [&] {
    SearchDevice dev;
    std::string from;
    bool got = false;
    while (!stopped() && ReadAnswer(fd, seq, dev, from, got)) {
      if (!got || !listed.count(from) || !answered.insert(from).second) continue;
      QXNET_IPLIST_ANSWER a;
      FillIpListAnswer(dev, a);
      cb(&a, user);
    }
  };
  // The socket, and the stop's descriptor when there is one: a signal wakes the wait.
  pollfd waits[2] = {{fd, POLLIN, 0}, {stop ? stop->fd : -1, POLLIN, 0}};
  const nfds_t nWaits = stop ? 2 : 1;
  auto wait = [&](int ms) {
    waits[0].revents = waits[1].revents = 0;
    if (poll(waits, nWaits, ms) > 0 && (waits[0].revents & POLLIN)) drain();
  };
  int64_t start = qxwire::NowMs(), deadline = start + waitMs;
  int64_t nextRound = start;
  int round = 0;
  while (!lib.Cleaning() && !stopped() && answered.size() < targets.size()) {
    int64_t now = qxwire::NowMs();
    if (now >= deadline) break;
    if (now >= nextRound) {
      // Probe the silent addresses in small groups, reading answers in between, so the
      // answers never pile up beyond the socket's buffer.
      size_t sent = 0;
      for (auto& t : targets) {
        if (stopped()) break;
        if (answered.count(t.first)) continue;
        sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&t.second), sizeof t.second);
        if (++sent % 32 == 0) wait(2);
      }
      ++round;
      nextRound = now + (round == 1 ? 300 : 1000);
    }
    int64_t until = std::min(deadline, nextRound);
    wait(int(std::max<int64_t>(1, std::min<int64_t>(50, until - qxwire::NowMs()))));
  }
  close(fd);
  lib.LeaveBlocking();
  if (stopped()) return Fail(QXNET_ERR_SEARCH_STOPPED);
  SetLastError(0);
  return TRUE;
}

}  // namespace qxnet

using qxnet::Fail;
using qxnet::Library;

extern "C" {

LONG QXNet_StartSearchByNic(const QXNET_IN_STARTSERACH_DEVICE* in, QXNET_OUT_STARTSERACH_DEVICE* out) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  if (!in || in->dwSize < sizeof *in || !in->cbSearchDevices) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  if (out && out->dwSize < sizeof *out) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  LONG h = Library::Get().StartNicSearch(*in);
  if (h) qxnet::SetLastError(0);
  return h;
}

BOOL QXNet_StopSearch(LONG searchHandle) {
  if (!Library::Get().StopNicSearch(searchHandle)) return Fail(QXNET_ERR_INVALID_HANDLE);
  qxnet::SetLastError(0);
  return TRUE;
}

BOOL QXNet_SearchByIpList(const QXNET_IPLIST_BLOCK* block, QXNetSearchIpListCallback cb, void* user,
                          const char* localIp, DWORD waitMs) {
  return qxnet::SearchIpList(block, cb, user, localIp, waitMs, nullptr);
}

LONG QXNet_CreateSearchStop(void) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  auto stop = std::make_shared<qxnet::SearchStop>();
  stop->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop->fd < 0) return Fail(QXNET_ERR_SYSTEM);
  qxnet::SearchStops& st = qxnet::Stops();
  std::lock_guard<std::mutex> l(st.mu);
  LONG h = st.next++;
  if (st.next <= 0) st.next = 1;
  st.byHandle[h] = stop;
  qxnet::SetLastError(0);
  return h;
}

BOOL QXNet_SignalSearchStop(LONG stop) {
  std::shared_ptr<qxnet::SearchStop> s = qxnet::FindStop(stop);
  if (!s) return Fail(QXNET_ERR_INVALID_HANDLE);
  s->Signal();
  qxnet::SetLastError(0);
  return TRUE;
}

BOOL QXNet_ReleaseSearchStop(LONG stop) {
  std::shared_ptr<qxnet::SearchStop> s;
  {
    qxnet::SearchStops& st = qxnet::Stops();
    std::lock_guard<std::mutex> l(st.mu);
    auto it = st.byHandle.find(stop);
    if (it == st.byHandle.end()) return Fail(QXNET_ERR_INVALID_HANDLE);
    s = std::move(it->second);
    st.byHandle.erase(it);
  }
  // A search still using it holds its own reference; the descriptor closes with the last.
  qxnet::SetLastError(0);
  return TRUE;
}

BOOL QXNet_SearchByIpListStoppable(const QXNET_IPLIST_BLOCK* block, QXNetSearchIpListCallback cb, void* user,
                                   const char* localIp, DWORD waitMs, LONG stop) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  std::shared_ptr<qxnet::SearchStop> s = qxnet::FindStop(stop);
  if (!s) return Fail(QXNET_ERR_INVALID_HANDLE);
  return qxnet::SearchIpList(block, cb, user, localIp, waitMs, s.get());
}

}  // extern "C"

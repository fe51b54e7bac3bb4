// Firmware upgrade of a logged-in device. The file streams over the login's own
// connection in data frames, at most kUpgradeWindow bytes ahead of what the device
// confirmed; the device pushes its progress as event frames, which the I/O thread hands
// to the upgrade. Each sending upgrade has a thread of its own that sends the file and
// reports to the caller, so devices report independently of each other.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "internal.h"

namespace qxnet {

namespace {

constexpr size_t kChunk = 64 * 1024;
// A stopped transfer still completes the frame under way (the stream must stay whole);
// a device that takes no bytes for this long loses the connection instead.
constexpr int64_t kFinishFrameMs = 2000;

thread_local bool t_upgradeThread = false;

struct Upgrade {
  LONG handle = 0;
  LONG loginId = 0;
  std::shared_ptr<Session> session;
  int file = -1;
  int64_t size = 0;
  int64_t deviceId = 0;  // the device's number of this upgrade
  QXNetUpgradeCallback cb = nullptr;
  void* user = nullptr;

  // Held while the caller's callback runs; StopUpgrade takes it, so no callback runs or
  // starts after it returns (recursive: a callback may stop its own upgrade).
  std::recursive_mutex cbMu;
  bool silenced = false;

  std::mutex mu;
  std::condition_variable cv;
  bool sending = false;  // QXNet_SendUpgrade started the thread
  bool running = false;  // the thread has not finished
  bool stop = false;
  bool dropped = false;
  int64_t confirmed = 0;
  int install = -1;
  int result = 0;                                   // 1 installed, 2 failed
  std::vector<std::function<void()>> afterReports;  // posted when the thread ends
  std::atomic<int64_t> sent{0};
  std::atomic<bool> abortSend{false};
};

class Upgrades {
 public:
  static Upgrades& Get() {
    static Upgrades* u = new Upgrades();  // never destroyed, as the library
    return *u;
  }

  LONG Add(const std::shared_ptr<Upgrade>& u) {
    std::lock_guard<std::mutex> l(m_mu);
    // 0 is failure and 1 means "requested" to the program's queues.
    while (m_next <= 1 || m_map.count(m_next)) m_next = m_next <= 1 ? 2 : m_next + 1;
    u->handle = m_next++;
    m_map[u->handle] = u;
    return u->handle;
  }
  std::shared_ptr<Upgrade> Find(LONG handle) {
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_map.find(handle);
    return it == m_map.end() ? nullptr : it->second;
  }
  std::shared_ptr<Upgrade> Remove(LONG handle) {
    std::lock_guard<std::mutex> l(m_mu);
    auto it = m_map.find(handle);
    if (it == m_map.end()) return nullptr;
    auto u = it->second;
    m_map.erase(it);
    return u;
  }
  // Upgrades of a login (loginId 0: all); remove takes them out of the table.
  std::vector<std::shared_ptr<Upgrade>> Of(LONG loginId, bool remove) {
    std::lock_guard<std::mutex> l(m_mu);
    std::vector<std::shared_ptr<Upgrade>> out;
    for (auto it = m_map.begin(); it != m_map.end();) {
      if (loginId != 0 && it->second->loginId != loginId) {
        ++it;
        continue;
      }
      out.push_back(it->second);
      it = remove ? m_map.erase(it) : std::next(it);
    }
    return out;
  }
  std::shared_ptr<Upgrade> ByDevice(LONG loginId, int64_t deviceId) {
    std::lock_guard<std::mutex> l(m_mu);
    for (auto& kv : m_map)
      if (kv.second->loginId == loginId && kv.second->deviceId == deviceId) return kv.second;
    return nullptr;
  }
  void ThreadStarted() {
    std::lock_guard<std::mutex> l(m_mu);
    ++m_threads;
  }
  void ThreadEnded() {
    std::lock_guard<std::mutex> l(m_mu);
    --m_threads;
    m_threadsCv.notify_all();
  }
  void WaitThreads(int keep) {
    std::unique_lock<std::mutex> l(m_mu);
    m_threadsCv.wait(l, [&] { return m_threads <= keep; });
  }

 private:
  std::mutex m_mu;
  std::map<LONG, std::shared_ptr<Upgrade>> m_map;
  LONG m_next = 2;
  int m_threads = 0;
  std::condition_variable m_threadsCv;
};

void Report(Upgrade& u, LONG total, LONG sent) {
  std::lock_guard<std::recursive_mutex> l(u.cbMu);
  if (u.silenced || !u.cb) return;
  u.cb(u.loginId, u.handle, total, sent, u.user);
}

// Sends a request whose answer nobody waits for (the I/O thread drops it).
void Notify(Session& s, const std::string& op, Json::Value args) {
  std::lock_guard<std::mutex> sl(s.sendMu);
  int fd;
  {
    std::lock_guard<std::mutex> l(s.mu);
    if (!s.connected || s.fd < 0) return;
    args["id"] = Json::UInt64(s.nextId++);
    fd = s.fd;
  }
  args["op"] = op;
  qxwire::SendAll(fd, qxwire::EncodeFrame(args), qxwire::NowMs() + 1000);
}

// Writes one whole data frame. A stop lets the frame complete (bounded); the library's
// clean-up or a dropped connection ends it at once.
bool SendFrame(Upgrade& u, const char* data, size_t len) {
  Session& s = *u.session;
  std::lock_guard<std::mutex> sl(s.sendMu);
  int fd;
  {
    std::lock_guard<std::mutex> l(s.mu);
    if (!s.connected || s.fd < 0) return false;
    fd = s.fd;
  }
  int64_t stopDeadline = 0;
  size_t off = 0;
  while (off < len) {
    if (u.abortSend || Library::Get().Cleaning()) {
      shutdown(fd, SHUT_RDWR);
      return false;
    }
    bool stopping;
    {
      std::lock_guard<std::mutex> ul(u.mu);
      if (u.dropped) return false;
      stopping = u.stop;
    }
    if (stopping && !stopDeadline) stopDeadline = qxwire::NowMs() + kFinishFrameMs;
    if (stopDeadline && qxwire::NowMs() > stopDeadline) {
      shutdown(fd, SHUT_RDWR);  // a half frame would corrupt the stream
      return false;
    }
    ssize_t n = send(fd, data + off, len - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      off += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

// Sends the next chunk of the file at offset; false when it cannot be sent.
bool SendChunk(Upgrade& u, int64_t offset, std::vector<char>& buf, bool& fileFailed) {
  size_t n = size_t(std::min<int64_t>(int64_t(kChunk), u.size - offset));
  ssize_t got = pread(u.file, buf.data() + 4, n, offset);
  if (got != ssize_t(n)) {
    fileFailed = true;  // the file shrank or cannot be read any more
    return false;
  }
  memcpy(buf.data(), qxwire::DataFrameHead(n).data(), 4);
  // Counted before it goes: the device may confirm these bytes before send() returns.
  u.sent = offset + int64_t(n);
  return SendFrame(u, buf.data(), n + 4);
}

void Finish(const std::shared_ptr<Upgrade>& u, bool tellDevice) {
  if (tellDevice) {
    Json::Value args;
    args["upgrade"] = Json::Int64(u->deviceId);
    Notify(*u->session, "upgradeStop", args);
  }
  std::vector<std::function<void()>> posts;
  {
    std::lock_guard<std::mutex> l(u->mu);
    u->running = false;
    posts.swap(u->afterReports);
    if (u->file >= 0) close(u->file);
    u->file = -1;
  }
  for (auto& p : posts) p();
}

void Run(std::shared_ptr<Upgrade> u) {
  t_upgradeThread = true;
  std::vector<char> buf(kChunk + 4);
  int lastPct = 0, lastInstall = -1;
  bool totalReported = false, sendBroken = false, fileFailed = false;
  const int64_t size = u->size;
  auto transferDue = [&](int64_t c) { return (c == size && !totalReported) || c * 100 / size > lastPct; };
  bool tellDevice = false;
  for (;;) {
    int64_t confirmed;
    int install, result;
    bool stop, dropped, canSend;
    {
      std::unique_lock<std::mutex> l(u->mu);
      auto sendable = [&] { return !sendBroken && u->sent < size && u->sent - u->confirmed < qxwire::kUpgradeWindow; };
      u->cv.wait(l, [&] {
        return u->stop || u->dropped || u->result || transferDue(u->confirmed) ||
               (u->confirmed == size && u->install != lastInstall) || sendable();
      });
      confirmed = u->confirmed;
      install = u->install;
      result = u->result;
      stop = u->stop;
      dropped = u->dropped;
      canSend = sendable();
    }
    if (stop) {
      tellDevice = !dropped && !result;
      break;
    }
    if (transferDue(confirmed)) {
      lastPct = int(confirmed * 100 / size);
      totalReported = confirmed == size;
      Report(*u, LONG(size), LONG(confirmed));
    }
    if (confirmed == size && install != lastInstall && install >= 0) {
      lastInstall = install;
      Report(*u, -1, install);
    }
    if (result) {
      Report(*u, 0, result == 1 ? -1 : -2);
      break;
    }
    if (dropped) break;
    if (canSend && !SendChunk(*u, u->sent, buf, fileFailed)) {
      sendBroken = true;
      if (fileFailed) {
        // Nothing more can be sent: the upgrade failed here, and the device is told.
        Report(*u, 0, -2);
        tellDevice = true;
        break;
      }
      // A broken connection shows as a drop, which ends the loop.
    }
  }
  Finish(u, tellDevice);
  Upgrades::Get().ThreadEnded();
}

// Silences and ends an upgrade taken out of the table.
void StopOne(const std::shared_ptr<Upgrade>& u, bool abortSend) {
  {
    std::lock_guard<std::recursive_mutex> l(u->cbMu);
    u->silenced = true;
  }
  bool thread, tell;
  {
    std::lock_guard<std::mutex> l(u->mu);
    u->stop = true;
    if (abortSend) u->abortSend = true;
    thread = u->running;
    // A running thread tells the device itself; else the device may still hold the
    // upgrade it accepted.
    tell = !thread && !u->dropped && !u->result;
    if (!thread && u->file >= 0) {
      close(u->file);
      u->file = -1;
    }
    u->cv.notify_all();
  }
  if (tell && !abortSend) {
    Json::Value args;
    args["upgrade"] = Json::Int64(u->deviceId);
    Notify(*u->session, "upgradeStop", args);
  }
}

int OpenFirmware(const char* path, int64_t& size, DWORD& error) {
  // Not blocking: a FIFO named as the file must not hang the call.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  error = QXNET_ERR_LOAD_DATA;
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  if (st.st_size <= 0 || st.st_size > INT_MAX) {
    error = QXNET_ERR_ILLEGAL_PARAM;  // progress totals are ints
    close(fd);
    return -1;
  }
  size = st.st_size;
  return fd;
}

}  // namespace

void UpgradeEventArrived(LONG loginId, const Json::Value& frame) {
  UpgradeEvent e;
  if (!ReadUpgradeEvent(frame, e)) return;
  auto u = Upgrades::Get().ByDevice(loginId, e.upgrade);
  if (!u) return;
  std::lock_guard<std::mutex> l(u->mu);
  if (u->result || u->dropped) return;
  switch (e.kind) {
    case UpgradeEvent::kReceived:
      // Rising, and never more than was sent.
      if (e.received > u->confirmed && e.received <= u->sent) u->confirmed = e.received;
      break;
    case UpgradeEvent::kInstall: u->install = e.install; break;
    case UpgradeEvent::kResult:
      // Installed is believed only of a file the device confirmed whole.
      u->result = e.ok && u->confirmed == u->size ? 1 : 2;
      break;
  }
  u->cv.notify_all();
}

bool UpgradesDropped(LONG loginId, const std::function<void()>& post) {
  bool taken = false;
  for (auto& u : Upgrades::Get().Of(loginId, false)) {
    std::lock_guard<std::mutex> l(u->mu);
    u->dropped = true;
    if (u->running && post && !taken) {
      u->afterReports.push_back(post);
      taken = true;
    }
    u->cv.notify_all();
  }
  return taken;
}

void StopUpgradesOf(LONG loginId) {
  for (auto& u : Upgrades::Get().Of(loginId, true)) StopOne(u, false);
}

void StopAllUpgrades() {
  for (auto& u : Upgrades::Get().Of(0, true)) StopOne(u, true);
  Upgrades::Get().WaitThreads(t_upgradeThread ? 1 : 0);
}

}  // namespace qxnet

using qxnet::Fail;
using qxnet::Library;

extern "C" {

LONG QXNet_StartUpgrade(LONG loginId, int type, const char* file, QXNetUpgradeCallback cb, void* user) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  if (type != QXNET_UPGRADE_TYPE_FIRMWARE) return Fail(QXNET_ERR_NOT_SUPPORTED);
  if (!file || !*file) return Fail(QXNET_ERR_ILLEGAL_PARAM);
  auto s = Library::Get().Find(loginId);
  if (!s) return Fail(QXNET_ERR_INVALID_HANDLE);
  auto u = std::make_shared<qxnet::Upgrade>();
  DWORD error = 0;
  u->file = qxnet::OpenFirmware(file, u->size, error);
  if (u->file < 0) return Fail(error);
  Json::Value args;
  args["type"] = type;
  args["size"] = Json::Int64(u->size);
  qxnet::Reply r = Library::Get().Call(s, "upgradeStart", args, 0);
  if (!r.ok || !qxnet::ReadUpgradeStart(r.data, u->deviceId)) {
    close(u->file);
    return r.ok ? qxnet::WrongAnswer() : Fail(r.error);
  }
  u->loginId = loginId;
  u->session = s;
  u->cb = cb;
  u->user = user;
  qxnet::SetLastError(0);
  return qxnet::Upgrades::Get().Add(u);
}

BOOL QXNet_SendUpgrade(LONG upgradeHandle) {
  if (!Library::Get().Inited()) return Fail(QXNET_ERR_NOT_INIT);
  auto u = qxnet::Upgrades::Get().Find(upgradeHandle);
  if (!u) return Fail(QXNET_ERR_INVALID_HANDLE);
  {
    std::lock_guard<std::mutex> l(u->mu);
    if (u->sending || u->stop || u->dropped) return Fail(QXNET_ERR_ILLEGAL_PARAM);
    u->sending = true;  // one send per upgrade, also against a second caller
  }
  Json::Value args;
  args["upgrade"] = Json::Int64(u->deviceId);
  qxnet::Reply r = Library::Get().Call(u->session, "upgradeSend", args, 0);
  if (!r.ok) return Fail(r.error);
  {
    std::lock_guard<std::mutex> l(u->mu);
    if (u->stop) return Fail(QXNET_ERR_INVALID_HANDLE);  // stopped meanwhile
    u->running = true;
  }
  qxnet::Upgrades::Get().ThreadStarted();
  std::thread(qxnet::Run, u).detach();
  qxnet::SetLastError(0);
  return TRUE;
}

BOOL QXNet_StopUpgrade(LONG upgradeHandle) {
  auto u = qxnet::Upgrades::Get().Remove(upgradeHandle);
  if (!u) return Fail(QXNET_ERR_INVALID_HANDLE);
  qxnet::StopOne(u, false);
  qxnet::SetLastError(0);
  return TRUE;
}

}  // extern "C"

// Library state, login sessions, and the library's own threads:
//   I/O thread      reads every logged-in session, hands answers to waiting callers and
//                   notices when a device drops (the connection closes);
//   reconnect thread logs dropped sessions in again while auto-reconnect is set;
//   callback thread  runs the disconnect and reconnect callbacks, so a callback may
//                   call back into the library.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal.h"

namespace qxnet {

namespace {
// Each thread keeps its own code, so SetLastError and LastError only ever see the calling thread's
// last result.
thread_local DWORD t_lastError = 0;

// A timed-out connect is reported as a network error, which ReasonOf turns into the time-out
// reason; any other connect failure counts as the host refusing or being unreachable.
DWORD ConnectError(int err) {
  return err == ETIMEDOUT ? QXNET_ERR_NETWORK : QXNET_ERR_CONNECT_HOST;
}

// Both password errors give the same reason, and any code not listed gives the catch-all reason.
int ReasonOf(DWORD error) {
  switch (error) {
    case QXNET_ERR_PASSWORD:
    case QXNET_ERR_PASSWORD_LIMIT: return QXNET_LOGIN_PASSWORD;
    case QXNET_ERR_USER_NOT_EXIST: return QXNET_LOGIN_USER;
    case QXNET_ERR_NETWORK: return QXNET_LOGIN_TIMEOUT;
    case QXNET_ERR_ACCOUNT_LOGGED: return QXNET_LOGIN_LOGGED;
    case QXNET_ERR_ACCOUNT_LOCKED: return QXNET_LOGIN_LOCKED;
    case QXNET_ERR_BLACKLISTED: return QXNET_LOGIN_BLACKLISTED;
    case QXNET_ERR_BUSY: return QXNET_LOGIN_BUSY;
    case QXNET_ERR_CONNECT_HOST: return QXNET_LOGIN_CONNECT;
    case QXNET_ERR_MAX_CONNECTIONS: return QXNET_LOGIN_MAX_CONNECTIONS;
    default: return QXNET_LOGIN_OTHER;
  }
}

// Senders hold the send lock from reading the socket to the end of their write, so
// the socket is shut first (a blocked write fails at once) and closed only when no
// write can still use its number.
void ReleaseFd(Session& s) {
  int fd;
  {
    std::lock_guard<std::mutex> l(s.mu);
    fd = s.fd;
    // With the number cleared under s.mu, a sender that re-reads it under the send lock sees -1
    // and sends nothing.
    s.fd = -1;
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }
  // A second release of the same session finds -1 here, so each socket is closed once.
  if (fd < 0) return;
  std::lock_guard<std::mutex> sl(s.sendMu);
  close(fd);
}
}  // namespace

void SetLastError(DWORD code) { t_lastError = code; }
DWORD LastError() { return t_lastError; }

Library& Library::Get() {
  static Library* lib = new Library();  // never destroyed: callbacks may outlive statics
  return *lib;
}

bool Library::Init(QXNetDisconnectCallback cb, void* user) {
  // The disconnect callback is replaced on every call, but the pipe and the three threads are made
  // only on the first successful one.
  std::lock_guard<std::mutex> l(m_mu);
  m_disconnect = cb;
  m_disconnectUser = user;
  if (m_inited) return true;
  // The pipe lets WakeIo break the I/O thread's poll; non-blocking, so IoLoop's drain stops once
  // it is empty.
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  m_cleaning = false;
  m_inited = true;
  m_io = std::thread([this] { IoLoop(); });
  m_reconnector = std::thread([this] { ReconnectLoop(); });
  m_callbacks = std::thread([this] { CallbackLoop(); });
  return true;
}

void Library::Cleanup() {
  {
    std::lock_guard<std::mutex> l(m_mu);
    // A second Cleanup while one runs returns at once, without waiting for it.
    if (!m_inited || m_cleaning) return;
    m_cleaning = true;
  }
  // Searches first: their callbacks run on their own threads.
  std::vector<LONG> searches;
  {
    std::lock_guard<std::mutex> l(m_mu);
    for (auto& kv : m_searches) searches.push_back(kv.first);
  }
  // StopNicSearch takes m_mu itself, so the handles are copied out first and the lock released.
  for (LONG h : searches) StopNicSearch(h);
  StopAllPlays();
  StopAllUpgrades();
  SignalAllSearchStops();
  {
    std::unique_lock<std::mutex> l(m_blockMu);
    // Each IP-list search counts itself in m_blocking and checks Cleaning or its stop on every
    // turn, so this waits for those searches to close their sockets.
    m_blockCv.wait(l, [this] { return m_blocking.load() == 0; });
  }
  // Breaks the I/O thread's poll so it sees m_cleaning sooner than its 500 ms time-out.
  WakeIo();
  {
    std::lock_guard<std::mutex> l(m_mu);
    m_reconnectCv.notify_all();
  }
  {
    std::lock_guard<std::mutex> l(m_cbMu);
    // Callbacks still queued are dropped, never run; PostCallback refuses new ones while cleaning.
    m_cbQueue.clear();
  }
  m_cbCv.notify_all();
  if (m_io.joinable()) m_io.join();
  if (m_reconnector.joinable()) m_reconnector.join();
  if (m_callbacks.joinable()) {
    // Cleanup called from a disconnect or reconnect callback runs on the callback thread, which
    // cannot join itself; that thread returns once the callback does.
    if (std::this_thread::get_id() == m_callbacks.get_id()) m_callbacks.detach();
    else m_callbacks.join();
  }
  std::lock_guard<std::mutex> l(m_mu);
  // Clearing connected and notifying wakes any Call still waiting, which then reports a network
  // error.
  for (auto& s : m_watched) {
    {
      std::lock_guard<std::mutex> sl(s->mu);
      s->connected = false;
      s->cv.notify_all();
    }
    ReleaseFd(*s);
  }
  m_watched.clear();
  for (auto& kv : m_sessions) {
    {
      std::lock_guard<std::mutex> sl(kv.second->mu);
      kv.second->connected = false;
    }
    // A session also in m_watched was released above; this second release finds -1 and does
    // nothing.
    ReleaseFd(*kv.second);
  }
  m_sessions.clear();
  m_searches.clear();
  // The I/O thread is already joined, so no poll uses the pipe; WakeIo skips writing once the
  // number is -1.
  close(m_wake[0]);
  close(m_wake[1]);
  m_wake[0] = m_wake[1] = -1;
  m_disconnect = nullptr;
  m_reconnect = nullptr;
  m_inited = false;
  m_cleaning = false;
}

void Library::SetReconnect(QXNetReconnectCallback cb, void* user) {
  std::lock_guard<std::mutex> l(m_mu);
  m_reconnect = cb;
  m_reconnectUser = user;
  // Wakes the reconnect thread, which only looks for dropped sessions while a reconnect callback
  // is set.
  m_reconnectCv.notify_all();
}

void Library::SetParam(const QXNET_PARAM& p) {
  std::lock_guard<std::mutex> l(m_mu);
  // Starts from default waits, not the current ones: a field given as zero or less returns to its
  // default rather than keeping an earlier setting.
  Waits w;
  if (p.nWaittime > 0) w.connectMs = p.nWaittime;
  if (p.nConnectTryNum > 0) w.connectTries = p.nConnectTryNum;
  if (p.nConnectTime > 0) w.connectPauseMs = p.nConnectTime;
  if (p.nReconnectTime > 0) w.reconnectMs = p.nReconnectTime;
  if (p.nGetDevInfoTime > 0) w.generalMs = p.nGetDevInfoTime;
  m_waits = w;
}

Waits Library::GetWaits() {
  std::lock_guard<std::mutex> l(m_mu);
  return m_waits;
}

void Library::LeaveBlocking() {
  std::lock_guard<std::mutex> l(m_blockMu);
  --m_blocking;
  // Lets Cleanup's wait check again whether the count has reached zero.
  m_blockCv.notify_all();
}

std::shared_ptr<Session> Library::Connect(const std::string& ip, uint16_t port, const std::string& user,
                                          const std::string& password, int mode, LoginInfo& info, DWORD& error,
                                          int& reason) {
  Waits w = GetWaits();
  int fd = -1, err = 0;
  // The pause comes only between attempts: with 3 tries and a 500 ms pause, at most three connects
  // and two pauses, and err keeps the last attempt's error.
  for (int attempt = 0; attempt < w.connectTries && fd < 0; ++attempt) {
    if (attempt > 0 && w.connectPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(w.connectPauseMs));
    fd = qxwire::ConnectTcp(ip, port, w.connectMs, err);
  }
  if (fd < 0) {
    error = ConnectError(err);
    reason = ReasonOf(error);
    return nullptr;
  }
  Json::Value req;
  req["id"] = 1;
  req["op"] = "login";
  req["user"] = user;
  req["password"] = password;
  req["mode"] = mode;
  int64_t deadline = qxwire::NowMs() + w.connectMs;
  auto s = std::make_shared<Session>();
  bool timedOut = false, malformed = false;
  Json::Value answer;
  Reply r;
  if (!qxwire::SendAll(fd, qxwire::EncodeFrame(req), deadline) ||
      !qxwire::ReadFrame(fd, s->reader, answer, deadline, timedOut, &malformed)) {
    r.error = malformed ? QXNET_ERR_RETURN_DATA : QXNET_ERR_NETWORK;
  } else {
    r = ReadReply(answer);
    // A refused login may still tell the logins left; an accepted one must be readable.
    if (!ReadLoginInfo(answer, info) && r.ok) r = Reply{false, QXNET_ERR_RETURN_DATA, {}};
  }
  if (!r.ok) {
    close(fd);
    error = r.error;
    reason = ReasonOf(error);
    return nullptr;
  }
  s->ip = ip;
  s->port = port;
  s->user = user;
  s->password = password;
  s->mode = mode;
  s->fd = fd;
  s->connected = true;
  // Id 1 was used by the login request, so calls start at 2.
  s->nextId = 2;
  error = 0;
  reason = 0;
  return s;
}

LONG Library::Add(std::shared_ptr<Session> s) {
  LONG h = NewHandle();
  // The handle is set before the session is listed or watched, so events the I/O thread hands on
  // carry it.
  s->handle = h;
  {
    std::lock_guard<std::mutex> l(m_mu);
    m_sessions[h] = s;
  }
  Watch(s);
  return h;
}

std::shared_ptr<Session> Library::Find(LONG handle) {
  std::lock_guard<std::mutex> l(m_mu);
  auto it = m_sessions.find(handle);
  return it == m_sessions.end() ? nullptr : it->second;
}

std::shared_ptr<Session> Library::Remove(LONG handle) {
  std::lock_guard<std::mutex> l(m_mu);
  auto it = m_sessions.find(handle);
  if (it == m_sessions.end()) return nullptr;
  auto s = it->second;
  m_sessions.erase(it);
  return s;
}

Reply Library::Call(const std::shared_ptr<Session>& s, const std::string& op, Json::Value args, int waitMs) {
  Reply r;
  if (waitMs <= 0) waitMs = GetWaits().generalMs;
  uint64_t id;
  int fd;
  {
    std::lock_guard<std::mutex> l(s->mu);
    if (!s->connected) {
      r.error = QXNET_ERR_NETWORK;
      return r;
    }
    id = s->nextId++;
    // Registering the id first means the I/O thread stores only answers someone is waiting for.
    s->answers[id] = nullptr;
    fd = s->fd;
  }
  // These overwrite any id or op the caller put in args.
  args["id"] = Json::UInt64(id);
  args["op"] = op;
  int64_t deadline = qxwire::NowMs() + waitMs;
  bool sent;
  {
    // The socket is read again under the send lock: a drop in between closes it, and
    // its number may already belong to another socket.
    std::lock_guard<std::mutex> sl(s->sendMu);
    {
      std::lock_guard<std::mutex> l(s->mu);
      fd = s->connected ? s->fd : -1;
    }
    sent = fd >= 0 && qxwire::SendAll(fd, qxwire::EncodeFrame(args), deadline);
  }
  std::unique_lock<std::mutex> l(s->mu);
  if (sent) {
    // The deadline is steady-clock milliseconds, turned into a steady_clock time point; a drop
    // wakes the wait early through connected.
    s->cv.wait_until(l, std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline)), [&] {
      auto it = s->answers.find(id);
      return !s->connected || (it != s->answers.end() && it->second);
    });
  }
  auto it = s->answers.find(id);
  std::shared_ptr<Json::Value> a = it != s->answers.end() ? it->second : nullptr;
  // The entry is removed in every case, so an answer arriving after a time-out finds no id and is
  // dropped.
  s->answers.erase(id);
  if (!a) {
    // Time-out or the device dropped the session; unreadable data dropped it from here.
    r.error = s->badData ? QXNET_ERR_RETURN_DATA : QXNET_ERR_NETWORK;
    return r;
  }
  // The session lock is released before the reply is parsed.
  l.unlock();
  return ReadReply(*a);
}

void Library::Close(const std::shared_ptr<Session>& s) {
  std::lock_guard<std::mutex> l(s->mu);
  // loggedOut keeps the drop that follows from calling the disconnect callback and keeps the
  // reconnect thread away.
  s->loggedOut = true;
  // The I/O thread sees the end of stream and releases the socket.
  if (s->fd >= 0) shutdown(s->fd, SHUT_RDWR);
  s->connected = false;
  s->cv.notify_all();
  m_reconnectCv.notify_all();
}

void Library::Watch(const std::shared_ptr<Session>& s) {
  {
    std::lock_guard<std::mutex> l(m_mu);
    m_watched.push_back(s);
  }
  // Wakes the I/O thread so its next poll includes the new socket.
  WakeIo();
}

void Library::WakeIo() {
  char c = 1;
  if (m_wake[1] >= 0) {
    ssize_t n = write(m_wake[1], &c, 1);
    (void)n;
  }
}

void Library::IoLoop() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Session>> list;
  while (!m_cleaning) {
    {
      std::lock_guard<std::mutex> l(m_mu);
      // The list is copied under m_mu and polled without it, so Watch and Disconnected never wait
      // on poll.
      list = m_watched;
    }
    fds.assign(1, pollfd{m_wake[0], POLLIN, 0});
    for (auto& s : list) {
      std::lock_guard<std::mutex> l(s->mu);
      // A session whose socket is already released adds -1, which poll ignores.
      fds.push_back(pollfd{s->fd, POLLIN, 0});
    }
    int n = poll(fds.data(), fds.size(), 500);
    if (n <= 0) continue;
    if (fds[0].revents) {
      char buf[256];
      while (read(m_wake[0], buf, sizeof buf) > 0) {
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto& s = list[i - 1];
      char buf[65536];
      // Reads the number captured for poll, not s->fd, which may have changed since.
      ssize_t got = recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Zero bytes means the device closed the connection; any other error also counts as a drop.
      bool broken = got <= 0;
      if (!broken) {
        s->reader.Feed(buf, size_t(got));
        Json::Value ans;
        int r;
        std::lock_guard<std::mutex> l(s->mu);
        while ((r = s->reader.Next(ans)) == 1) {
          // Messages carrying an event go to the upgrade handling and never answer a call.
          if (ans.isMember("event")) {
            UpgradeEventArrived(s->handle, ans);
            continue;
          }
          // An answer without a usable id belongs to no call: dropped.
          int64_t id = qxwire::Fields(ans).Int("id", 1, INT64_MAX, 0);
          auto it = s->answers.find(uint64_t(id));
          if (id > 0 && it != s->answers.end()) it->second = std::make_shared<Json::Value>(ans);
        }
        // A stream the reader cannot parse marks badData, so the waiting Call reports unreadable
        // data instead of a network error.
        broken = r < 0;
        if (broken) s->badData = true;
        s->cv.notify_all();
      }
      if (broken) Disconnected(s);
    }
  }
}

void Library::Disconnected(const std::shared_ptr<Session>& s) {
  bool notify;
  int64_t due = qxwire::NowMs() + GetWaits().reconnectMs;
  {
    std::lock_guard<std::mutex> l(m_mu);
    // Taken out of the watch list before its socket is released, so the I/O thread stops polling
    // that number.
    m_watched.erase(std::remove(m_watched.begin(), m_watched.end(), s), m_watched.end());
  }
  {
    std::lock_guard<std::mutex> l(s->mu);
    s->connected = false;
    // A fresh reader keeps half a frame from the old connection from mixing with the next one.
    s->reader = qxwire::FrameReader();
    s->cv.notify_all();
    notify = !s->loggedOut;
    s->reconnectDueMs = due;
  }
  ReleaseFd(*s);
  if (!notify) return;
  QXNetDisconnectCallback cb;
  void* user;
  {
    std::lock_guard<std::mutex> l(m_mu);
    cb = m_disconnect;
    user = m_disconnectUser;
  }
  // The disconnect follows the reports the device sent before it dropped.
  std::function<void()> post;
  if (cb) {
    LONG h = s->handle;
    std::string ip = s->ip;
    LONG port = s->port;
    post = [this, cb, h, ip, port, user] { PostCallback([cb, h, ip, port, user] { cb(h, ip.c_str(), port, user); }); };
  }
  // When UpgradesDropped does not take the callback for later, it is queued here.
  if (!UpgradesDropped(s->handle, post) && post) post();
  m_reconnectCv.notify_all();
}

bool Library::Reconnect(const std::shared_ptr<Session>& s) {
  LoginInfo info;
  DWORD error;
  int reason;
  auto fresh = Connect(s->ip, s->port, s->user, s->password, s->mode, info, error, reason);
  if (!fresh) return false;
  {
    std::lock_guard<std::mutex> l(s->mu);
    // A logout during the slow login wins: the new socket is closed and the session stays down.
    if (s->loggedOut) {
      close(fresh->fd);
      return false;
    }
    // Only the socket of the temporary session is kept; ids carry on from where they were.
    s->fd = fresh->fd;
    s->reader = qxwire::FrameReader();
    s->badData = false;
    s->connected = true;
  }
  Watch(s);
  return true;
}

void Library::ReconnectLoop() {
  while (!m_cleaning) {
    std::vector<std::shared_ptr<Session>> due;
    int64_t now = qxwire::NowMs();
    // The thread sleeps at most 1 s, or until the earliest due reconnect.
    int64_t next = now + 1000;
    QXNetReconnectCallback cb;
    void* user;
    {
      std::unique_lock<std::mutex> l(m_mu);
      cb = m_reconnect;
      user = m_reconnectUser;
      if (cb) {
        for (auto& kv : m_sessions) {
          std::lock_guard<std::mutex> sl(kv.second->mu);
          if (kv.second->connected || kv.second->loggedOut) continue;
          if (kv.second->reconnectDueMs <= now) due.push_back(kv.second);
          else next = std::min(next, kv.second->reconnectDueMs);
        }
      }
      if (due.empty()) {
        // A failed reconnect sets the next try reconnectMs later: with 5000 ms, a drop at t is
        // retried at t+5000, then 5000 ms after each failure.
        m_reconnectCv.wait_until(l, std::chrono::steady_clock::time_point(std::chrono::milliseconds(next)));
        continue;
      }
    }
    // Reconnects run outside m_mu because a login can block for the whole connect and login wait.
    for (auto& s : due) {
      if (m_cleaning) break;
      if (Reconnect(s)) {
        PostSessionCallback(cb, *s, user);
      } else {
        int64_t again = qxwire::NowMs() + GetWaits().reconnectMs;
        std::lock_guard<std::mutex> l(s->mu);
        s->reconnectDueMs = again;
      }
    }
  }
}

void Library::PostSessionCallback(void (*cb)(LONG, const char*, LONG, void*), const Session& s, void* user) {
  LONG h = s.handle;
  std::string ip = s.ip;
  LONG port = s.port;
  PostCallback([cb, h, ip, port, user] { cb(h, ip.c_str(), port, user); });
}

void Library::PostCallback(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> l(m_cbMu);
    // After cleanup has begun, callbacks are no longer queued.
    if (m_cleaning) return;
    m_cbQueue.push_back(std::move(fn));
  }
  m_cbCv.notify_one();
}

void Library::CallbackLoop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> l(m_cbMu);
      m_cbCv.wait(l, [this] { return m_cleaning || !m_cbQueue.empty(); });
      if (m_cleaning) return;
      fn = std::move(m_cbQueue.front());
      m_cbQueue.pop_front();
    }
    // Callbacks run one at a time in posting order, outside m_cbMu, so one may call the library or
    // post another.
    fn();
  }
}

}  // namespace qxnet

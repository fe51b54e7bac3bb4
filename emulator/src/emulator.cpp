/*
 * Runs a whole fleet of emulated devices on one epoll reactor thread. Start builds the device
 * states, binds each device's TCP listener and UDP socket plus one shared broadcast listener, then
 * Loop serves socket events, due timers and work queued from other threads, in that order each
 * round. Framed TCP requests pass fault injection and then go to HandleSessionOp, the upgrade
 * engine or the live-video path; UDP search and MAC requests go to SearchFields and HandleMacOp.
 * Each call is appended to a bounded log. Control lines and the public methods read and change
 * device state; once running, Impl state is touched only on the reactor thread, so public methods
 * go through Exec.
 */
#include "devemu/emulator.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <openssl/rand.h>

#include "device.h"
#include "picture.h"
#include "qxnetsdk.h"
#include "stream.h"
#include "upgrade.h"
#include "wire.h"

namespace devemu {

using DeviceState = Device;  // Emulator::Device() hides the type inside the class

namespace {

// Log entries kept; past this bound the oldest entry is popped for each new one.
constexpr size_t kMaxLog = 200000;
// Broadcast answers are scheduled at After(k / 32) ms, so answers 0-31 leave at 0 ms, 32-63 at 1
// ms, and 100 online devices spread over 0-3 ms.
constexpr int kAnswerChunk = 32;  // broadcast answers sent per millisecond
// Bound on buffered control input; more than this without a newline ends the control connection.
constexpr size_t kMaxControlLine = 1 << 20;

std::string NextAddress(const std::string& ip, uint32_t step) {
  sockaddr_in a{};
  if (!qxwire::ToSockaddr(ip, 0, a)) return ip;
  a.sin_addr.s_addr = htonl(ntohl(a.sin_addr.s_addr) + step);
  return qxwire::IpOf(a);
}

}  // namespace

// All reactor state; once the thread runs, only the reactor thread reads or writes it.
struct Emulator::Impl {
  // kWake is the eventfd, kListen a device's TCP listener, kSession a connection accepted on it,
  // kUdp a device's own UDP socket, kBroadcast the shared search listener, kCtlListen and kCtl a
  // control listener and its connections.
  enum Kind { kWake, kListen, kSession, kUdp, kBroadcast, kCtlListen, kCtl };
  // One watched descriptor, owned by conns and keyed by its fd.
  struct Conn {
    Kind kind;
    int fd = -1;
    // Index into devices; -1 for the wake, broadcast and control descriptors.
    int dev = -1;
    // Unique per Watch, so a closure that keeps (fd, id) can tell its connection from a later one
    // given the same fd number.
    uint64_t id = 0;
    // Used by sessions only; control connections buffer text in `in`.
    qxwire::FrameReader reader;
    std::string in;    // control lines
    // Bytes send has not taken yet; Flush asks for EPOLLOUT while this is non-empty.
    std::string out;   // pending output
    // When set, Flush drops the connection once out is empty, so an answer leaves before the
    // close.
    bool closeAfterFlush = false;
    SessionCtx ctx;
    // 0 while accepting normally; PauseAccepting doubles it on each exhaustion.
    int acceptPauseMs = 0;  // listeners: current back-off while out of descriptors
    // Live video: a connection that was granted "realPlay" streams from then on.
    bool streaming = false;
    int playChannel = 0;
    // The stream lasts only while this session stays Alive (see LiveStream).
    int ownerFd = -1;  // the logged-in session that asked for the play
    uint64_t ownerId = 0;
    // frames numbers the pictures; focusTicks drives FocusWave when no scripted focus value waits.
    uint64_t frames = 0, focusTicks = 0;
    int64_t playStartMs = 0;
  };
  // Runtime sockets of a device, -1 while closed; rebootUntil is when a pending reboot ends, 0 for
  // none, and Reboot's timer acts only if it still holds its own value.
  struct DevRt {
    int tcpFd = -1, udpFd = -1;
    int64_t rebootUntil = 0;
  };

  FleetOptions opts;
  uint16_t searchPort = qxwire::kDefaultSearchPort;
  std::vector<DeviceState> devices;
  std::vector<DevRt> rt;
  int epfd = -1, wakeFd = -1;
  std::unordered_map<int, std::unique_ptr<Conn>> conns;
  // Keyed by due time in ms; equal times run in insertion order.
  std::multimap<int64_t, std::function<void()>> timers;
  uint64_t nextConnId = 1;
  std::thread thread;
  // Set by Loop; Exec compares against it to run directly on the reactor thread.
  std::thread::id reactorId;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  // Guards queue only; everything else belongs to the reactor thread.
  std::mutex qmu;
  std::deque<std::function<void()>> queue;
  std::deque<Json::Value> log;
  // Last sequence number given; clearLog leaves it, so sequence numbers never repeat.
  uint64_t logSeq = 0;
  int64_t startMs = qxwire::NowMs();
  // Unix control socket path, unlinked by Stop.
  std::string unixPath;
  // Live video: one-use tokens of "startPlay", and scripted focus values by (device, channel).
  struct PlayTicket {
    int dev = 0, channel = 0;
    int ownerFd = -1;
    uint64_t ownerId = 0;
    int64_t madeMs = 0;
  };
  // Keyed by the token text handed out by startPlay.
  std::map<std::string, PlayTicket> tickets;
  // Focus values waiting per (device index, channel), taken front first by FocusTick.
  std::map<std::pair<int, int>, std::deque<int>> focusScripts;
  std::unique_ptr<UpgradeEngine> upgrades;

  // ---- reactor plumbing --------------------------------------------------------------
  void Watch(std::unique_ptr<Conn> c, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c->fd;
    c->id = nextConnId++;
    epoll_ctl(epfd, EPOLL_CTL_ADD, c->fd, &ev);
    conns[c->fd] = std::move(c);
  }
  // True only if fd is still watched and still belongs to the connection with this id.
  bool Alive(int fd, uint64_t id) const {
    auto it = conns.find(fd);
    return it != conns.end() && it->second->id == id;
  }
  // Removes the fd from epoll before closing it; for sessions the upgrade engine is told
  // afterwards so it can forget that session's transfer.
  void Drop(int fd) {
    auto it = conns.find(fd);
    if (it == conns.end()) return;
    epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    bool session = it->second->kind == kSession;
    uint64_t id = it->second->id;
    conns.erase(it);
    if (session && upgrades) upgrades->OnSessionClosed(fd, id);
  }
  // Writing 1 to the eventfd makes epoll_wait return; the result is ignored because a counter that
  // is already non-zero wakes the loop just as well.
  void Wake() {
    uint64_t one = 1;
    ssize_t n = write(wakeFd, &one, sizeof one);
    (void)n;
  }
  // Runs f at once when the reactor is not running or when called on the reactor thread, where
  // waiting on its own queue would never end; otherwise queues a packaged_task, wakes the loop and
  // blocks on the future until Loop runs it.
  template <class F>
  auto Exec(F f) -> decltype(f()) {
    if (!running || std::this_thread::get_id() == reactorId) return f();
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto fut = task->get_future();
    {
      std::lock_guard<std::mutex> l(qmu);
      queue.push_back([task] { (*task)(); });
    }
    Wake();
    return fut.get();
  }
  // Timers are not locked, so After may only be called on the reactor thread or before it starts.
  void After(int ms, std::function<void()> f) { timers.emplace(qxwire::NowMs() + ms, std::move(f)); }

  void Loop() {
    reactorId = std::this_thread::get_id();
    epoll_event evs[256];
    while (!stopping) {
      int timeout = 200;
      // The wait is capped at 200 ms so stopping is noticed, and shortened to the next timer: a
      // timer 37 ms ahead gives 37, an overdue one gives 0.
      if (!timers.empty())
        timeout = int(std::max<int64_t>(0, std::min<int64_t>(timeout, timers.begin()->first - qxwire::NowMs())));
      int n = epoll_wait(epfd, evs, 256, timeout);
      for (int i = 0; i < n; ++i) {
        auto it = conns.find(evs[i].data.fd);
        // An earlier handler in the same batch may have dropped this fd.
        if (it == conns.end()) continue;
        OnEvent(*it->second, evs[i].events);
      }
      RunDue();
      std::deque<std::function<void()>> work;
      {
        std::lock_guard<std::mutex> l(qmu);
        // Swapped out under the lock so the tasks run without holding qmu and may queue further
        // work.
        work.swap(queue);
      }
      for (auto& w : work) w();
    }
  }
  // Each timer is moved out and erased before it runs, so it can schedule new timers safely; one
  // already due runs in the same pass.
  void RunDue() {
    int64_t now = qxwire::NowMs();
    while (!timers.empty() && timers.begin()->first <= now) {
      auto f = std::move(timers.begin()->second);
      timers.erase(timers.begin());
      f();
    }
  }

  void OnEvent(Conn& c, uint32_t events) {
    switch (c.kind) {
      case kWake: {
        uint64_t v;
        // Reads the counter back to zero so the eventfd stops being readable.
        ssize_t r = read(c.fd, &v, sizeof v);
        (void)r;
        break;
      }
      case kListen:
      case kCtlListen: {
        // Accepts until accept fails, taking every waiting connection in one event.
        for (;;) {
          sockaddr_storage peer{};
          socklen_t len = sizeof peer;
          int fd = accept4(c.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) {
            // Interrupted or aborted handshakes are retried at once.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: the listener rests; any other failure, such as EAGAIN,
            // just ends this round.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) PauseAccepting(c);
            break;
          }
          // A successful accept resets the back-off, so the next exhaustion starts again at 50 ms.
          c.acceptPauseMs = 0;
          auto s = std::make_unique<Conn>();
          // A device listener yields a session of the same device; a control listener yields a
          // control connection, whose dev stays -1.
          s->kind = c.kind == kListen ? kSession : kCtl;
          s->fd = fd;
          s->dev = c.dev;
          // Only IPv4 peers get a peerIp; control connections over Unix sockets keep it empty.
          if (peer.ss_family == AF_INET) s->ctx.peerIp = qxwire::IpOf(*reinterpret_cast<sockaddr_in*>(&peer));
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, 1, &one, sizeof one);
          Watch(std::move(s), EPOLLIN | EPOLLRDHUP);
        }
        break;
      }
      case kSession:
      case kCtl: {
        // fd and id are kept because Flush may drop c and leave the reference dangling; Alive is
        // checked before reading.
        int fd = c.fd;
        uint64_t id = c.id;
        if (events & EPOLLOUT) Flush(c);
        if (Alive(fd, id) && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) ReadStream(c);
        break;
      }
      case kUdp:
      case kBroadcast:
        ReadUdp(c);
        break;
    }
  }

  // Out of descriptors, the waiting connection stays readable: rather than spin on it,
  // the listener rests (doubling up to a second) while open sessions are served.
  void PauseAccepting(Conn& c) {
    // Back-off runs 50, 100, 200, 400, 800, then 1000 ms for every further pause.
    c.acceptPauseMs = std::min(1000, c.acceptPauseMs ? c.acceptPauseMs * 2 : 50);
    // An empty event mask keeps the fd registered but stops readiness reports until the timer
    // re-arms EPOLLIN.
    epoll_event ev{};
    ev.data.fd = c.fd;
    epoll_ctl(epfd, EPOLL_CTL_MOD, c.fd, &ev);
    int fd = c.fd;
    uint64_t id = c.id;
    After(c.acceptPauseMs, [this, fd, id] {
      // The listener may have been closed while resting, for instance by a device going offline.
      if (!Alive(fd, id)) return;
      epoll_event again{};
      again.events = EPOLLIN;
      again.data.fd = fd;
      epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &again);
    });
  }

  void ReadStream(Conn& c) {
    int fd = c.fd;
    uint64_t id = c.id;
    char buf[65536];
    // Requests read before the end of the stream are served first, as a device does: a
    // client that closes without waiting for the answer has still asked.
    bool ended = false;
    for (;;) {
      // Take what one request may hold, then serve it; the rest waits for the next round.
      if (c.kind == kSession ? c.reader.Buffered() > qxwire::kMaxFrame + 4 : c.in.size() > kMaxControlLine) break;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        if (c.kind == kSession) c.reader.Feed(buf, size_t(n));
        else c.in.append(buf, size_t(n));
        continue;
      }
      // EAGAIN or EINTR means nothing more for now and the connection stays; 0 or any other
      // failure counts as the end.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
      ended = true;  // closed by the peer or failed
      break;
    }
    ServeBuffered(c);
    // Dropped only if serving the buffered requests has not already closed it.
    if (ended && Alive(fd, id)) Drop(fd);
  }

  void ServeBuffered(Conn& c) {
    int fd = c.fd;
    uint64_t id = c.id;
    if (c.kind == kCtl) {
      size_t pos;
      // Each complete line is one JSON request answered by one line; the loop stops if Send
      // dropped the connection.
      while (Alive(fd, id) && (pos = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, pos);
        c.in.erase(0, pos + 1);
        Json::Value req, ans;
        if (!qxwire::FromText(line.data(), line.size(), req)) {
          ans["ok"] = false;
          ans["message"] = "not a JSON object";
        } else {
          ans = ControlLocal(req);
        }
        Send(c, qxwire::ToText(ans) + "\n");
      }
      // After the complete lines are served, what is left is an unfinished line; past the bound
      // the connection ends.
      if (Alive(fd, id) && c.in.size() > kMaxControlLine) Drop(fd);  // a line without end
      return;
    }
    Json::Value req;
    const char* data;
    size_t len;
    int r;
    // NextAny gives 0 when no whole frame is buffered, a negative value for an unreadable frame, 2
    // for a raw data chunk (data, len), and otherwise a JSON request in req.
    while (Alive(fd, id) && (r = c.reader.NextAny(req, data, len)) != 0) {
      // An unreadable frame, or a data chunk on a session that has not logged in, ends the
      // connection without an answer.
      if (r < 0 || (r == 2 && !c.ctx.loggedIn)) {
        Drop(fd);
        return;
      }
      // Raw chunks go to the upgrade engine for this device and session.
      if (r == 2) upgrades->OnData(c.dev, fd, id, data, len);
      else OnSessionRequest(c, req);
    }
  }

  void Send(Conn& c, const std::string& data) {
    c.out += data;
    Flush(c);
  }
  void Flush(Conn& c) {
    int fd = c.fd;
    while (!c.out.empty()) {
      // MSG_NOSIGNAL makes writing to a closed peer fail with an error instead of raising SIGPIPE.
      ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.out.erase(0, size_t(n));
        continue;
      }
      if (n < 0 && errno == EAGAIN) break;
      // Drop destroys c, so nothing of it may be touched after this.
      Drop(fd);
      return;
    }
    epoll_event ev{};
    // Interest is set anew on each call: EPOLLOUT only while output is left, so an idle socket
    // does not wake the loop.
    ev.events = EPOLLIN | EPOLLRDHUP | (c.out.empty() ? 0u : uint32_t(EPOLLOUT));
    ev.data.fd = fd;
    epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &ev);
    if (c.out.empty() && c.closeAfterFlush) Drop(fd);
  }

  // ---- calls to devices ----------------------------------------------------------------
  // Whether a request carries every member of a fault's match (numbers by value); a
  // member that is an object matches as a subset, recursively, so a match can name one
  // field deep inside a request (a JSON request's method and channel).
  static bool Matches(const Json::Value& match, const Json::Value& req) {
    // A match that is not an object, null included, matches every request.
    if (!match.isObject()) return true;
    for (const std::string& name : match.getMemberNames()) {
      const Json::Value& want = match[name];
      const Json::Value* got = req.isObject() ? req.find(name.data(), name.data() + name.size()) : nullptr;
      // An absent member is compared as null, so a match {"x": null} holds for requests without x.
      if (!got) got = &Json::Value::nullSingleton();
      bool same;
      if (want.isObject()) same = got->isObject() && Matches(want, *got);
      else if (want.isIntegral() && got->isIntegral()) same = IntegralEqual(want, *got);
      else same = want == *got;
      if (!same) return false;
    }
    return true;
  }

  static bool IntegralEqual(const Json::Value& a, const Json::Value& b) {
    // Both fit uint64: compared unsigned; otherwise both must fit int64, so -1 never equals a
    // value above INT64_MAX.
    if (a.isUInt64() && b.isUInt64()) return a.asUInt64() == b.asUInt64();
    return a.isInt64() && b.isInt64() && a.asInt64() == b.asInt64();
  }

  // Takes the first matching fault of the device, if any.
  // loggedIn: the request came on a logged-in session ("silent" takes only those).
  bool TakeFault(DeviceState& d, const std::string& op, const Json::Value& req, Fault& out, bool loggedIn = false) {
    for (auto it = d.faults.begin(); it != d.faults.end(); ++it) {
      if (it->op != op && it->op != "*") continue;
      if (it->action == "silent" && !loggedIn) continue;
      if (!Matches(it->match, req)) continue;
      out = *it;
      // out already holds a copy, so erasing the entry is fine.
      if (--it->remaining <= 0) d.faults.erase(it);
      return true;
    }
    return false;
  }

  void Log(const DeviceState& d, const std::string& op, const std::string& transport, const Json::Value& req,
           const Json::Value& result, const Json::Value& answer = Json::Value()) {
    Json::Value e;
    e["seq"] = Json::UInt64(++logSeq);
    e["ms"] = Json::Int64(qxwire::NowMs() - startMs);
    e["device"] = d.index;
    e["ip"] = d.Ip();
    e["mac"] = d.Mac();
    e["op"] = op;
    e["transport"] = transport;
    Json::Value args = req;
    // op has its own member; id and seq vary per call and are left out of args.
    args.removeMember("id");
    args.removeMember("op");
    args.removeMember("seq");
    // Certificate bytes are logged by their length: the log keeps many calls.
    if ((op == "importCertificate" || op == "importCRL") && args["data"].isString())
      args["data"] = Json::UInt64(args["data"].asString().size());
    e["args"] = args;
    e["result"] = result;
    if (!answer.isNull()) e["answer"] = answer;
    log.push_back(std::move(e));
    if (log.size() > kMaxLog) log.pop_front();
  }

  // The logged result is the text "ok" or the numeric error code.
  static Json::Value ResultOf(const OpResult& r) { return r.ok ? Json::Value("ok") : Json::Value(r.error); }

  // The check runs on the reactor thread and reads the live device list.
  AddressCheck Checker() {
    return [this](const DeviceState& self, const std::string& ip, uint16_t port) {
      // Only loopback IPv4 addresses, and never the loopback broadcast address.
      if (!qxwire::IsLoopbackV4(ip) || ip == qxwire::kLoopbackBroadcast) return false;
      for (auto& o : devices)
        if (o.index != self.index && o.Ip() == ip) return false;
      // The address must be free on this machine too (other fleets, other programs).
      if (ip == self.Ip() && port == self.port) return true;
      std::string err;
      // A trial listen proves the address is free on the host; the socket is closed at once.
      int fd = qxwire::TcpListen(ip, port, err);
      if (fd < 0) return false;
      close(fd);
      return true;
    };
  }

  void OnSessionRequest(Conn& c, const Json::Value& req) {
    if (c.streaming) return;  // a live-video connection takes no further requests
    DeviceState& d = devices[size_t(c.dev)];
    qxwire::Fields f(req);
    // An unreadable op is no op the device knows; an unreadable id is answered as 0.
    std::string op = f.Text("op");
    // An id outside 0..INT64_MAX or absent is answered as 0.
    Json::Value id = Json::Int64(f.Int("id", 0, INT64_MAX));
    Fault fault;
    // Faults are tried before login checks and before the op; "silent" faults are taken only on
    // logged-in sessions.
    if (TakeFault(d, op, req, fault, c.ctx.loggedIn)) {
      if (fault.action == "silent") {  // taken, never answered; the session stays open
        Log(d, op, "tcp", req, "unanswered");
        return;
      }
      if (fault.action == "drop") {
        Log(d, op, "tcp", req, "dropped");
        // The session closes without an answer; nothing of the op runs.
        Drop(c.fd);
        return;
      }
      if (fault.action == "error") {
        Json::Value ans;
        ans["id"] = id;
        ans["ok"] = false;
        ans["error"] = fault.code;
        // Answered with the fault's code; the op itself does not run.
        Log(d, op, "tcp", req, fault.code);
        Send(c, qxwire::EncodeFrame(ans));
        return;
      }
      if (fault.action == "answer") {  // the scripted results, the op left undone
        // The scripted data gets id and ok set on top; members of the same names in data are
        // replaced.
        Json::Value ans = fault.data;
        ans["id"] = id;
        ans["ok"] = true;
        Log(d, op, "tcp", req, "answered", fault.data);
        Send(c, qxwire::EncodeFrame(ans));
        return;
      }
    }
    // Live-video ops have their own path and skip the handlers and upgrade engine.
    if (op == "startPlay" || op == "realPlay") {
      OnPlayRequest(c, d, op, req, id);
      return;
    }
    // Counts the device's other logged-in sessions for the handlers' session limits by scanning
    // every connection.
    int open = 0;
    for (auto& kv : conns)
      if (kv.second->kind == kSession && kv.second->dev == c.dev && kv.second->ctx.loggedIn && kv.first != c.fd)
        ++open;
    c.ctx.openSessions = open;
    c.ctx.nowMs = qxwire::NowMs();
    OpResult r;
    if (!UpgradeEngine::IsOp(op)) {
      r = HandleSessionOp(d, c.ctx, op, req, Checker());
    } else if (!c.ctx.loggedIn) {
      r.ok = false;
      r.error = QXNET_ERR_NOT_AUTHORIZED;
      r.effects.closeSession = true;
    } else {
      r = upgrades->OnRequest(c.dev, c.fd, c.id, op, req);
    }
    Json::Value ans = r.data;
    ans["id"] = id;
    ans["ok"] = r.ok;
    if (!r.ok) ans["error"] = r.error;
    Json::Value logged = req;
    // With a "delay" fault the op still runs now and is logged now as "delayed"; only the answer
    // waits.
    Log(d, op, "tcp", logged, fault.action == "delay" ? Json::Value("delayed") : ResultOf(r), r.logged);
    std::string frame = qxwire::EncodeFrame(ans);
    int fd = c.fd;
    uint64_t cid = c.id;
    int dev = c.dev;
    // Everything is captured by value because c may be gone when a delayed answer is delivered;
    // the fd and id are checked again then.
    auto deliver = [this, fd, cid, dev, frame, r]() {
      auto it = conns.find(fd);
      if (it != conns.end() && it->second->id == cid) {
        if (r.effects.dropSession) {
          Drop(fd);
        } else {
          it->second->closeAfterFlush = r.effects.closeSession;
          Send(*it->second, frame);
        }
      }
      // A move or reboot takes effect even when the session has gone meanwhile.
      if (r.effects.move) Move(dev, true);
      // RebootAfterFlush lets this answer leave before the device goes offline.
      if (r.effects.reboot) RebootAfterFlush(dev, devices[size_t(dev)].rebootMs, true);
    };
    if (fault.action == "delay") After(fault.delayMs, deliver);
    else deliver();
  }

  void ReadUdp(Conn& c) {
    char buf[65536];
    for (;;) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      ssize_t n = recvfrom(c.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len);
      // Stops on EAGAIN, on an error, and on an empty datagram.
      if (n <= 0) break;
      Json::Value req;
      if (!qxwire::FromText(buf, size_t(n), req)) continue;
      qxwire::Fields f(req);
      // Anything but a text op, an integral seq and a text MAC is no request: dropped.
      std::string op = f.Need({"op"}).Text("op");
      f.Int("seq", 0, 0xFFFFFFFFll);
      std::string mac = qxwire::MacLower(f.Text("mac"));
      if (!f.Ok()) continue;
      // A device's own socket hands everything to that device; OnUdp then checks op and MAC.
      if (c.kind == kUdp) {
        OnUdp(c.dev, op, req, peer);
        continue;
      }
      if (op == "search") {
        // Every online device answers; spread the answers so the prober keeps up.
        int k = 0;
        for (auto& d : devices) {
          if (!d.online) continue;
          int dev = d.index;
          // Each answer runs later from a timer, so a device may be offline by then; OnUdp checks
          // that itself.
          After(k++ / kAnswerChunk, [this, dev, op, req, peer] { OnUdp(dev, op, req, peer); });
        }
        continue;
      }
      for (auto& d : devices)
        if (d.online && qxwire::MacLower(d.Mac()) == mac) OnUdp(d.index, op, req, peer);
    }
  }

  void OnUdp(int dev, const std::string& op, const Json::Value& req, const sockaddr_in& peer) {
    DeviceState& d = devices[size_t(dev)];
    // Checked again because spread or delayed calls run after the device may have gone offline.
    if (!d.online || rt[size_t(dev)].udpFd < 0) return;
    if (op != "search") {
      std::string mac = qxwire::MacLower(qxwire::Fields(req).Text("mac"));
      // Other ops are taken only if they are MAC ops and name this device's MAC.
      if (!IsMacOp(op) || mac != qxwire::MacLower(d.Mac())) return;
    }
    Fault f;
    // No loggedIn flag here, so "silent" faults are never taken over UDP.
    bool faulted = TakeFault(d, op, req, f);
    // Requests by MAC name no address: the sender's shows which card they left by.
    char source[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, source, sizeof source);
    if (faulted && f.action == "drop") {
      Log(d, op, "udp", req, "dropped");
      log.back()["source"] = source;
      return;
    }
    std::vector<Json::Value> answers;
    Json::Value base;
    base["op"] = op;
    base["seq"] = Json::Int64(qxwire::Fields(req).Int("seq", 0, 0xFFFFFFFFll));
    OpResult r;
    bool answered = faulted && f.action == "answer";
    if (faulted && f.action == "error") {
      r.ok = false;
      r.error = f.code;
    } else if (answered) {
      r.data = f.data;
    } else if (op == "search") {
      Json::Value a = base;
      a["device"] = SearchFields(d, false);
      answers.push_back(a);
      if (!d.ipv6.empty()) {
        a["device"] = SearchFields(d, true);
        answers.push_back(a);
      }
    } else {
      r = HandleMacOp(d, op, req, Checker(), qxwire::NowMs());
    }
    // Searches get this result-shaped answer only when failed or scripted; MAC ops always get it.
    if (op != "search" || !r.ok || answered) {
      Json::Value a = r.data;
      a["op"] = op;
      a["seq"] = base["seq"];
      a["mac"] = d.Mac();
      a["ok"] = r.ok;
      if (!r.ok) a["error"] = r.error;
      answers.push_back(a);
    }
    Log(d, op, "udp", req,
        faulted && f.action == "delay" ? Json::Value("delayed") : answered ? Json::Value("answered") : ResultOf(r));
    log.back()["source"] = source;
    // Delivery checks the device still has this same UDP socket, so answers are discarded if it
    // went offline or rebound meanwhile.
    int fd = rt[size_t(dev)].udpFd;
    auto deliver = [this, dev, fd, answers, peer, r]() {
      if (rt[size_t(dev)].udpFd == fd)
        for (auto& a : answers) {
          std::string t = qxwire::ToText(a);
          sendto(fd, t.data(), t.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        }
      // Move without keepSessions closes the device's sessions as well, after the answer has left
      // from the old socket.
      if (r.effects.move) Move(dev);
    };
    if (faulted && f.action == "delay") After(f.delayMs, deliver);
    else deliver();
  }

  // ---- device sockets -------------------------------------------------------------------
  bool OpenDevice(int i, std::string& error) {
    DeviceState& d = devices[size_t(i)];
    DevRt& r = rt[size_t(i)];
    int tcp = qxwire::TcpListen(d.Ip(), uint16_t(d.port), error);
    if (tcp < 0) return false;
    int udp = qxwire::UdpSocket(d.Ip(), searchPort, true, false);
    if (udp < 0) {
      error = "cannot bind " + d.Ip() + ":" + std::to_string(searchPort) + "/udp: " + strerror(errno);
      close(tcp);
      return false;
    }
    qxwire::SetNonBlocking(udp);
    r.tcpFd = tcp;
    r.udpFd = udp;
    auto l = std::make_unique<Conn>();
    l->kind = kListen;
    l->fd = tcp;
    l->dev = i;
    Watch(std::move(l), EPOLLIN);
    auto u = std::make_unique<Conn>();
    u->kind = kUdp;
    u->fd = udp;
    u->dev = i;
    Watch(std::move(u), EPOLLIN);
    d.online = true;
    return true;
  }
  // Drops the device's sessions, streams included, then its listener and UDP socket; online is
  // left for the caller to set.
  void CloseDevice(int i) {
    DevRt& r = rt[size_t(i)];
    std::vector<int> fds;
    for (auto& kv : conns)
      if (kv.second->kind == kSession && kv.second->dev == i) fds.push_back(kv.first);
    for (int fd : fds) Drop(fd);
    if (r.tcpFd >= 0) Drop(r.tcpFd);
    if (r.udpFd >= 0) Drop(r.udpFd);
    r.tcpFd = r.udpFd = -1;
  }
  void DropSessions(int i) {
    std::vector<int> fds;
    for (auto& kv : conns)
      if (kv.second->kind == kSession && kv.second->dev == i) fds.push_back(kv.first);
    for (int fd : fds) Drop(fd);
  }
  // Rebinds a device after an address or port change. A change made through a session
  // leaves the sessions open, as a device answers and applies the change while the
  // client still ends its session (logout) on the connection it has.
  void Move(int i, bool keepSessions = false) {
    if (keepSessions) {
      DevRt& r = rt[size_t(i)];
      if (r.tcpFd >= 0) Drop(r.tcpFd);
      if (r.udpFd >= 0) Drop(r.udpFd);
      r.tcpFd = r.udpFd = -1;
    } else {
      CloseDevice(i);
    }
    std::string err;
    // A rebind that fails leaves the device offline and logs a "move" entry with the message.
    if (!OpenDevice(i, err)) {
      devices[size_t(i)].online = false;
      Json::Value e;
      e["message"] = err;
      Log(devices[size_t(i)], "move", "emulator", Json::Value(), e);
    }
  }
  // Turning on opens sockets only when none are open, so an online device stays as it is with ok
  // true.
  void SetOnline(int i, bool on, std::string& err, bool& ok) {
    DeviceState& d = devices[size_t(i)];
    ok = true;
    if (!on) {
      CloseDevice(i);
      d.online = false;
    } else if (rt[size_t(i)].tcpFd < 0) {
      ok = OpenDevice(i, err);
    }
  }

  // Off line for down ms, then back (or never).
  void Reboot(int i, int down, bool back) {
    std::string err;
    bool ok;
    SetOnline(i, false, err, ok);
    int64_t until = qxwire::NowMs() + down;
    // 0 when the device does not come back, so no timer matches it.
    rt[size_t(i)].rebootUntil = back ? until : 0;
    if (!back) return;
    After(down, [this, i, until] {
      // A later reboot or an online/offline command changes rebootUntil: after rebooting for 2000
      // ms and again for 5000 ms one second later, the first timer finds a different value and
      // does nothing.
      if (rt[size_t(i)].rebootUntil != until) return;  // changed meanwhile
      rt[size_t(i)].rebootUntil = 0;
      std::string e;
      bool o;
      // The security code is cleared when the device comes back.
      devices[size_t(i)].securityCode.clear();
      SetOnline(i, true, e, o);
    });
  }
  // A reboot the device starts itself: what it still has to send goes out first (for at
  // most a second).
  void RebootAfterFlush(int i, int down, bool back, int tries = 0) {
    bool pending = false;
    for (auto& kv : conns)
      if (kv.second->kind == kSession && kv.second->dev == i && !kv.second->out.empty()) pending = true;
    if (pending && tries < 100) {
      After(10, [this, i, down, back, tries] { RebootAfterFlush(i, down, back, tries + 1); });
      return;
    }
    Reboot(i, down, back);
  }

  // The upgrade engine reaches devices, sessions, timers and the log only through these callbacks,
  // all run on the reactor thread.
  UpgradeHost MakeUpgradeHost() {
    UpgradeHost h;
    h.device = [this](int dev) -> DeviceState& { return devices[size_t(dev)]; };
    h.send = [this](int fd, uint64_t id, const Json::Value& e) {
      // Frames for a session that has closed are discarded.
      if (Alive(fd, id)) Send(*conns[fd], qxwire::EncodeFrame(e));
    };
    h.after = [this](int ms, std::function<void()> f) { After(ms, std::move(f)); };
    h.reboot = [this](int dev, int down, bool back) { RebootAfterFlush(dev, down, back); };
    h.dropSessions = [this](int dev) { DropSessions(dev); };
    h.log = [this](int dev, const Json::Value& args, const std::string& result) {
      Log(devices[size_t(dev)], "upgrade", "emulator", args, result);
    };
    h.now = [] { return qxwire::NowMs(); };
    return h;
  }

  // ---- control ---------------------------------------------------------------------------
  int Find(const Json::Value& sel) {
    if (sel.isIntegral()) {
      int64_t i = sel.isInt64() ? sel.asInt64() : -1;
      return i >= 0 && size_t(i) < devices.size() ? int(i) : -1;
    }
    if (!sel.isString()) return -1;
    std::string s = sel.asString();
    for (auto& d : devices)
      if (d.Ip() == s || qxwire::MacLower(d.Mac()) == qxwire::MacLower(s)) return d.index;
    return -1;
  }

  // ---- live video --------------------------------------------------------------------------
  static constexpr int64_t kTicketMs = 10000;
  static constexpr size_t kMaxTickets = 64;
  // While this much output waits, FrameTick skips pictures instead of queuing more.
  static constexpr size_t kStreamBacklog = 1 << 20;  // a slower reader loses pictures, not memory
  static constexpr size_t kMaxScript = 10000;

  static std::string NewToken() {
    unsigned char b[16];
    // 16 random bytes become 32 lowercase hex digits; an empty text marks a generator failure,
    // which the caller answers as a system error.
    if (RAND_bytes(b, sizeof b) != 1) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char x : b) t += {kHex[x >> 4], kHex[x & 15]};
    return t;
  }

  // Forgets tokens that are old, whose session is gone, or beyond the bound (oldest first).
  void ExpireTickets() {
    int64_t now = qxwire::NowMs();
    for (auto it = tickets.begin(); it != tickets.end();) {
      bool stale = now - it->second.madeMs > kTicketMs || !Alive(it->second.ownerFd, it->second.ownerId);
      it = stale ? tickets.erase(it) : std::next(it);
    }
    // Trims to one below the bound so the ticket about to be added fits, keeping at most 64.
    while (tickets.size() >= kMaxTickets) {
      auto oldest = std::min_element(tickets.begin(), tickets.end(),
                                     [](const auto& a, const auto& b) { return a.second.madeMs < b.second.madeMs; });
      tickets.erase(oldest);
    }
  }

  // Two steps: startPlay on a logged-in session yields a token, and realPlay on a fresh connection
  // redeems it and turns that connection into a picture stream owned by the session.
  void OnPlayRequest(Conn& c, DeviceState& d, const std::string& op, const Json::Value& req, const Json::Value& id) {
    qxwire::Fields f(req);
    OpResult r;
    auto refuse = [&r](uint32_t code, bool close) {
      r.ok = false;
      r.error = code;
      r.effects.closeSession = close;
    };
    Json::Value logged = req;
    if (op == "startPlay") {
      // channel is required in 0..channels-1; streamType is only range-checked here.
      int ch = int(f.Need({"channel"}).Int("channel", 0, d.channels - 1));
      f.Int("streamType", 0, 3);
      if (!c.ctx.loggedIn) {
        refuse(QXNET_ERR_NOT_AUTHORIZED, true);
      } else if (!f.Ok()) {
        refuse(QXNET_ERR_ILLEGAL_PARAM, false);
      } else {
        ExpireTickets();
        std::string token = NewToken();
        if (token.empty()) {
          refuse(QXNET_ERR_SYSTEM, false);
        } else {
          // The ticket remembers the session that asked, and the stream later lives only as long
          // as that session.
          tickets[token] = PlayTicket{d.index, ch, c.fd, c.id, qxwire::NowMs()};
          r.data["token"] = token;
        }
      }
    } else {
      std::string token = f.Need({"token"}).Text("token");
      // The token is left out of the log entry.
      logged.removeMember("token");
      ExpireTickets();
      auto it = tickets.find(token);
      // Only a fresh connection, with a live token of this device's session; a session
      // cannot turn into a stream.
      if (c.ctx.loggedIn) {
        refuse(QXNET_ERR_ILLEGAL_PARAM, false);
      } else if (!f.Ok() || it == tickets.end() || it->second.dev != d.index) {
        refuse(QXNET_ERR_NOT_AUTHORIZED, true);
      } else {
        c.streaming = true;
        c.playChannel = it->second.channel;
        c.ownerFd = it->second.ownerFd;
        c.ownerId = it->second.ownerId;
        c.playStartMs = qxwire::NowMs();
        logged["channel"] = c.playChannel;
        // Erased at once, so a token serves one connection only.
        tickets.erase(it);
      }
    }
    Log(d, op, "tcp", logged, ResultOf(r));
    Json::Value ans = r.data;
    ans["id"] = id;
    ans["ok"] = r.ok;
    if (!r.ok) ans["error"] = r.error;
    int fd = c.fd;
    uint64_t cid = c.id;
    c.closeAfterFlush = r.effects.closeSession;
    // Saved before Send, which may drop c.
    bool streaming = c.streaming;
    Send(c, qxwire::EncodeFrame(ans));
    if (!streaming || !Alive(fd, cid)) return;
    int64_t now = qxwire::NowMs();
    // The first picture goes out at once; focus texts start kFocusMs later.
    FrameTick(fd, cid, now);
    timers.emplace(now + kFocusMs, [this, fd, cid, now] { FocusTick(fd, cid, now + kFocusMs); });
  }

  // The stream's connection while its session, device and channel last; else dropped.
  Conn* LiveStream(int fd, uint64_t id) {
    if (!Alive(fd, id)) return nullptr;
    Conn& c = *conns[fd];
    const DeviceState& d = devices[size_t(c.dev)];
    // The stream ends once its owner session closes, the device goes offline, or the channel count
    // falls to playChannel or below.
    if (Alive(c.ownerFd, c.ownerId) && d.online && c.playChannel < d.channels) return &c;
    Drop(fd);
    return nullptr;
  }

  // Next due time of a periodic step; after a stall it goes on from now, without a burst.
  static int64_t NextDue(int64_t due, int periodMs) { return std::max(due + periodMs, qxwire::NowMs()); }

  void FrameTick(int fd, uint64_t id, int64_t due) {
    Conn* c = LiveStream(fd, id);
    if (!c) return;
    // Over the backlog no picture is made, but the timer keeps running.
    if (c->out.size() < kStreamBacklog) {
      const DeviceState& d = devices[size_t(c->dev)];
      PictureLook look = LookOf(d, c->playChannel);
      PatternInput in;
      in.channel = c->playChannel;
      in.address = d.Ip();
      in.clock = look.clock;
      in.frame = ++c->frames;
      in.elapsedMs = qxwire::NowMs() - c->playStartMs;
      in.brightness = look.brightness;
      in.grey = look.grey;
      std::string jpeg = EncodePattern(in);
      // An empty encoding sends nothing for this tick.
      if (!jpeg.empty()) Send(*c, qxwire::EncodeStreamMessage(qxwire::kStreamPicture, jpeg));
      if (!Alive(fd, id)) return;
    }
    int64_t next = NextDue(due, kFrameMs);
    timers.emplace(next, [this, fd, id, next] { FrameTick(fd, id, next); });
  }

  void FocusTick(int fd, uint64_t id, int64_t due) {
    Conn* c = LiveStream(fd, id);
    if (!c) return;
    const DeviceState& d = devices[size_t(c->dev)];
    // Focus texts go out only while the channel's focus switch is 1; scripted values come first,
    // then FocusWave of a counter that advances only when no script value is waiting.
    if (d.focusSwitches[size_t(c->playChannel)] == 1 && c->out.size() < kStreamBacklog) {
      std::deque<int>& script = focusScripts[{c->dev, c->playChannel}];
      int peak;
      if (!script.empty()) {
        peak = script.front();
        script.pop_front();
      } else {
        peak = FocusWave(c->focusTicks++);
      }
      Json::Value t;
      t["FocusStatus"]["AutofocusPeak"] = peak;
      Send(*c, qxwire::EncodeStreamMessage(qxwire::kStreamText, qxwire::ToText(t)));
      if (!Alive(fd, id)) return;
    }
    int64_t next = NextDue(due, kFocusMs);
    timers.emplace(next, [this, fd, id, next] { FocusTick(fd, id, next); });
  }

  void DropStreams(int i) {
    std::vector<int> fds;
    for (auto& kv : conns)
      if (kv.second->kind == kSession && kv.second->dev == i && kv.second->streaming) fds.push_back(kv.first);
    for (int fd : fds) Drop(fd);
  }

  // Control "focusPeaks": values the channel's focus texts carry next, in order.
  std::string ScriptFocus(int i, const qxwire::Fields& f, const Json::Value& values) {
    int ch = int(f.Need({"channel"}).Int("channel", 0, devices[size_t(i)].channels - 1));
    if (!f.Ok()) return f.Problem();
    if (!values.isArray()) return "values: not an array";
    std::deque<int>& script = focusScripts[{i, ch}];
    // The bound counts waiting values: 9990 waiting plus 20 new ones is refused.
    if (script.size() + values.size() > kMaxScript) return "values: more than 10000 waiting";
    std::vector<int> add;
    for (const Json::Value& v : values) {
      if (!v.isInt() || v.asInt() < 0) return "values: not ints of 0 or more";
      add.push_back(v.asInt());
    }
    script.insert(script.end(), add.begin(), add.end());
    return "";
  }

  Json::Value ControlLocal(const Json::Value& req);
};

// Answers one control request; faults, devices and the log are read and changed here on the
// reactor thread.
Json::Value Emulator::Impl::ControlLocal(const Json::Value& req) {
  Json::Value ans;
  ans["ok"] = true;
  auto fail = [&ans](const std::string& m) {
    ans["ok"] = false;
    ans["message"] = m;
    return ans;
  };
  qxwire::Fields f(req);
  std::string cmd = f.Text("cmd");
  // Without a "device" member Find gets null and returns -1.
  int i = Find(f.Raw("device"));
  if (!f.Ok()) return fail(f.Problem());
  static const std::set<std::string> known = {"list", "get", "set", "offline", "online", "reboot", "dropSessions",
                                              "securityCode", "fault", "clearFaults", "log", "clearLog",
                                              "dropStreams", "focusPeaks"};
  if (!known.count(cmd)) return fail("unknown command " + cmd);
  // list, log, clearLog and clearFaults work without a device; log and clearFaults then cover all
  // devices.
  bool needsDevice = cmd != "list" && cmd != "log" && cmd != "clearLog" && cmd != "clearFaults";
  if (needsDevice && i < 0) return fail("no such device");
  if (cmd == "list") {
    ans["devices"] = Json::arrayValue;
    for (auto& d : devices) {
      Json::Value s;
      s["index"] = d.index;
      s["ip"] = d.Ip();
      s["port"] = d.port;
      s["mac"] = d.Mac();
      s["kind"] = d.kind;
      s["initialized"] = d.initialized;
      s["online"] = d.online;
      ans["devices"].append(s);
    }
  } else if (cmd == "get") {
    ans["device"] = ToJson(devices[size_t(i)]);
    // The upgrade engine's state for the device is added beside the stored state.
    ans["device"]["upgradeState"] = upgrades->State(i);
  } else if (cmd == "set") {
    DeviceState& d = devices[size_t(i)];
    std::string oldIp = d.Ip();
    int oldPort = d.port;
    // Changes go to a copy, so a failing ApplyJson or an address that cannot be taken leaves the
    // device untouched.
    DeviceState copy = d;
    std::string err;
    if (!ApplyJson(copy, req["state"], err)) return fail(err);
    if ((copy.Ip() != oldIp || copy.port != oldPort) && !Checker()(d, copy.Ip(), uint16_t(copy.port)))
      return fail("address " + copy.Ip() + " cannot be taken");
    // The live faults replace whatever the state gave the copy, so "set" never changes faults.
    copy.faults = d.faults;
    d = std::move(copy);
    if (d.Ip() != oldIp || d.port != oldPort) {
      // Only an online device rebinds now; an offline one takes the new address when it is opened
      // again.
      if (d.online) Move(i);
    }
  } else if (cmd == "offline" || cmd == "online") {
    std::string err;
    bool ok;
    // Cancels the return of a pending reboot.
    rt[size_t(i)].rebootUntil = 0;
    SetOnline(i, cmd == "online", err, ok);
    if (!ok) return fail(err);
  } else if (cmd == "reboot") {
    // downMs defaults to 2000 and may be at most one day.
    int down = int(f.Int("downMs", 0, 24 * 3600 * 1000, 2000));
    if (!f.Ok()) return fail(f.Problem());
    Reboot(i, down, true);
  } else if (cmd == "dropSessions") {
    DropSessions(i);
  } else if (cmd == "securityCode") {
    ans["code"] = devices[size_t(i)].securityCode;
  } else if (cmd == "fault") {
    Fault fault;
    // Defaults: every op, action "error", code 0, no delay, count 1.
    fault.op = f.Text("op", "*");
    fault.action = f.Text("action", "error");
    fault.code = uint32_t(f.Int("code", 0, 0xFFFFFFFFll));
    fault.delayMs = int(f.Int("delayMs", 0, 24 * 3600 * 1000));
    fault.remaining = int(f.Int("count", 0, 0x7FFFFFFF, 1));
    fault.match = f.Raw("match");
    fault.data = f.Raw("data");
    if (!f.Ok()) return fail(f.Problem());
    if (!fault.match.isNull() && !fault.match.isObject()) return fail("match is no object");
    if (fault.action != "error" && fault.action != "delay" && fault.action != "drop" && fault.action != "answer" &&
        fault.action != "silent")
      return fail("unknown action");
    if (fault.action == "answer" && !fault.data.isObject()) return fail("answer: data is no object");
    devices[size_t(i)].faults.push_back(fault);
  } else if (cmd == "clearFaults") {
    for (auto& d : devices)
      if (i < 0 || d.index == i) d.faults.clear();
  } else if (cmd == "log") {
    // Entries with seq above since; "next" is the last seq given, to pass as since on the next
    // call.
    uint64_t since = uint64_t(f.Int("since", 0, INT64_MAX));
    if (!f.Ok()) return fail(f.Problem());
    ans["entries"] = Json::arrayValue;
    for (auto& e : log)
      if (e["seq"].asUInt64() > since && (i < 0 || e["device"].asInt() == i)) ans["entries"].append(e);
    ans["next"] = Json::UInt64(logSeq);
    ans["upgradePeak"] = upgrades->Peak();
  } else if (cmd == "clearLog") {
    // The sequence counter continues, so later entries never repeat earlier numbers.
    log.clear();
    upgrades->ResetPeak();
  } else if (cmd == "dropStreams") {
    DropStreams(i);
  } else if (cmd == "focusPeaks") {
    std::string problem = ScriptFocus(i, f, req["values"]);
    if (!problem.empty()) return fail(problem);
  } else {
    return fail("unknown command " + cmd);
  }
  return ans;
}

Emulator::Emulator() : m_impl(std::make_unique<Impl>()) {}
Emulator::~Emulator() { Stop(); }

// Builds the devices, then the runtime, engine, epoll and broadcast listener, opens every device
// and only then starts the thread; any failure closes what was opened and clears the devices.
bool Emulator::Start(const FleetOptions& options, std::string* error) {
  if (m_impl->running) return false;
  Impl& m = *m_impl;
  m.opts = options;
  // A searchPort of 0 takes qxwire::SearchPort().
  m.searchPort = options.searchPort ? options.searchPort : qxwire::SearchPort();
  // Large fleets need more descriptors than the usual soft limit.
  rlimit rl{};
  // Raises the descriptor soft limit to the hard limit.
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  std::string err;
  auto failWith = [&](const std::string& e) {
    if (error) *error = e;
    for (auto& kv : m.conns) close(kv.first);
    m.conns.clear();
    if (m.epfd >= 0) close(m.epfd);
    m.epfd = m.wakeFd = -1;
    m.devices.clear();
    m.rt.clear();
    return false;
  };
  std::vector<std::string> kinds = options.kinds.empty() ? DefaultKinds() : options.kinds;
  std::string next = options.start;
  // Real addresses only inside a private network namespace (QXSDK_REAL_NIC=1).
  if (!qxwire::IsLoopbackV4(next) && !(qxwire::UseRealNic() && qxwire::IsValidV4(next)))
    return failWith("start address must be a 127.x.y.z address");
  auto takeAddress = [&] {
    std::string a = next;
    next = NextAddress(next, 1);
    return a;
  };
  // The fleet's upgrade state, before each device's own.
  auto fleetUpgrade = [&](DeviceState& d) {
    if (options.upgrade.isNull()) return true;
    Json::Value state;
    state["upgrade"] = options.upgrade;
    return ApplyJson(d, state, err);
  };
  for (Json::ArrayIndex k = 0; k < options.devices.size(); ++k) {
    const Json::Value& spec = options.devices[k];
    qxwire::Fields f(spec);
    int idx = int(m.devices.size());
    std::string ip = f.Has("ip") ? f.Text("ip") : takeAddress();
    // Without a kind the kinds rotate by index: with three kinds, device 4 takes the second.
    std::string kind = f.Text("kind", kinds[size_t(idx) % kinds.size()]);
    if (!f.Ok()) return failWith("device " + std::to_string(idx) + ": " + f.Problem());
    DeviceState d = MakeDevice(idx, kind, ip, options.servicePort, options.password, options.lockSeconds);
    // The kind with its variants ("DVR-ch16") made the device; the state keeps the bare kind.
    Json::Value state = spec;
    state.removeMember("kind");
    if (!fleetUpgrade(d) || !ApplyJson(d, state, err)) return failWith("device " + std::to_string(idx) + ": " + err);
    // Set after ApplyJson so a state cannot give a device another index.
    d.index = idx;
    m.devices.push_back(d);
  }
  for (int k = 0; k < options.count; ++k) {
    int idx = int(m.devices.size());
    m.devices.push_back(MakeDevice(idx, kinds[size_t(idx) % kinds.size()], takeAddress(), options.servicePort,
                                   options.password, options.lockSeconds));
    if (!fleetUpgrade(m.devices.back())) return failWith("upgrade: " + err);
  }
  m.rt.assign(m.devices.size(), Impl::DevRt{});
  m.upgrades = std::make_unique<UpgradeEngine>(m.MakeUpgradeHost());
  m.epfd = epoll_create1(EPOLL_CLOEXEC);
  m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  auto w = std::make_unique<Impl::Conn>();
  w->kind = Impl::kWake;
  w->fd = m.wakeFd;
  m.Watch(std::move(w), EPOLLIN);
  // With real interfaces a probe arrives on the interface's broadcast address; the
  // wildcard socket takes it, the devices' own sockets keep their unicast traffic.
  int b = qxwire::UdpSocket(qxwire::UseRealNic() ? "0.0.0.0" : qxwire::kLoopbackBroadcast, m.searchPort, true, true);
  if (b < 0) return failWith(std::string("cannot bind the broadcast listener: ") + strerror(errno));
  qxwire::SetNonBlocking(b);
  qxwire::SetBigBuffers(b);
  auto bc = std::make_unique<Impl::Conn>();
  bc->kind = Impl::kBroadcast;
  bc->fd = b;
  m.Watch(std::move(bc), EPOLLIN);
  // Every device is opened even if it should start offline, so Start fails when any device's
  // address cannot be bound; offline ones are closed again right away.
  for (size_t k = 0; k < m.devices.size(); ++k) {
    bool wantOnline = m.devices[k].online;
    if (!m.OpenDevice(int(k), err)) return failWith(err);
    if (!wantOnline) {
      bool ok;
      m.SetOnline(int(k), false, err, ok);
    }
  }
  // running is set before the thread starts, so calls from other threads from now on are queued
  // through Exec.
  m.stopping = false;
  m.running = true;
  m.startMs = qxwire::NowMs();
  m.thread = std::thread([&m] { m.Loop(); });
  return true;
}

// The reactor thread is joined before its state is cleaned up on the calling thread; device states
// are kept.
void Emulator::Stop() {
  Impl& m = *m_impl;
  if (!m.running) return;
  m.stopping = true;
  m.Wake();
  if (m.thread.joinable()) m.thread.join();
  m.running = false;
  for (auto& kv : m.conns) close(kv.first);
  m.conns.clear();
  m.timers.clear();
  if (m.upgrades) m.upgrades->Clear();
  if (m.epfd >= 0) close(m.epfd);
  m.epfd = m.wakeFd = -1;
  if (!m.unixPath.empty()) unlink(m.unixPath.c_str());
  m.unixPath.clear();
}

bool Emulator::Running() const { return m_impl->running; }
uint16_t Emulator::SearchPort() const { return m_impl->searchPort; }
int Emulator::Count() {
  return m_impl->Exec([this] { return int(m_impl->devices.size()); });
}

// Runs on the reactor thread; an existing file at the path is removed before binding, and the path
// must fit sun_path with its terminator.
bool Emulator::ListenControlUnix(const std::string& path, std::string* error) {
  return m_impl->Exec([&]() -> bool {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
      close(fd);
      if (error) *error = "socket path too long";
      return false;
    }
    strcpy(a.sun_path, path.c_str());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
      if (error) *error = "cannot listen on " + path + ": " + strerror(errno);
      close(fd);
      return false;
    }
    auto c = std::make_unique<Impl::Conn>();
    c->kind = Impl::kCtlListen;
    c->fd = fd;
    m_impl->Watch(std::move(c), EPOLLIN);
    m_impl->unixPath = path;
    return true;
  });
}

int Emulator::ListenControlTcp(uint16_t port, std::string* error) {
  return m_impl->Exec([&]() -> int {
    std::string err;
    int fd = qxwire::TcpListen("127.0.0.1", port, err);
    if (fd < 0) {
      if (error) *error = err;
      return -1;
    }
    auto c = std::make_unique<Impl::Conn>();
    c->kind = Impl::kCtlListen;
    c->fd = fd;
    m_impl->Watch(std::move(c), EPOLLIN);
    return int(qxwire::LocalPort(fd));
  });
}

Json::Value Emulator::Control(const Json::Value& request) {
  return m_impl->Exec([&] { return m_impl->ControlLocal(request); });
}

namespace {
Json::Value Cmd(const char* cmd, int index) {
  Json::Value r;
  r["cmd"] = cmd;
  r["device"] = index;
  return r;
}
}  // namespace

// A failed "get", such as an unknown index, gives a null value.
Json::Value Emulator::Device(int index) { return Control(Cmd("get", index))["device"]; }
bool Emulator::Set(int index, const Json::Value& state) {
  Json::Value r = Cmd("set", index);
  r["state"] = state;
  return Control(r)["ok"].asBool();
}
bool Emulator::SetOnline(int index, bool online) {
  return Control(Cmd(online ? "online" : "offline", index))["ok"].asBool();
}
bool Emulator::Reboot(int index, int downMs) {
  Json::Value r = Cmd("reboot", index);
  r["downMs"] = downMs;
  return Control(r)["ok"].asBool();
}
bool Emulator::DropSessions(int index) { return Control(Cmd("dropSessions", index))["ok"].asBool(); }
std::string Emulator::SecurityCode(int index) { return Control(Cmd("securityCode", index))["code"].asString(); }
bool Emulator::InjectFault(int index, const std::string& op, const std::string& action, uint32_t code, int delayMs,
                           int count, const Json::Value& match) {
  Json::Value r = Cmd("fault", index);
  r["op"] = op;
  r["action"] = action;
  r["code"] = code;
  r["delayMs"] = delayMs;
  r["count"] = count;
  if (!match.isNull()) r["match"] = match;
  return Control(r)["ok"].asBool();
}
Json::Value Emulator::Log(uint64_t since) {
  Json::Value r;
  r["cmd"] = "log";
  r["since"] = Json::UInt64(since);
  return Control(r);
}
void Emulator::ClearLog() {
  Json::Value r;
  r["cmd"] = "clearLog";
  Control(r);
}
// Fetches the whole log of one device, or of all when index is negative, and filters it by op on
// the calling thread.
std::vector<Json::Value> Emulator::Calls(const std::string& op, int index) {
  Json::Value r;
  r["cmd"] = "log";
  if (index >= 0) r["device"] = index;
  Json::Value ans = Control(r);
  std::vector<Json::Value> out;
  for (auto& e : ans["entries"])
    if (e["op"].asString() == op) out.push_back(e);
  return out;
}

}  // namespace devemu

/*
 * Serves a line protocol on Unix and TCP listening sockets from one background thread. Each
 * listener added through AddListener joins a poll loop, and each accepted client's bytes are split
 * at newlines. Every non-empty line is parsed as a JSON object and handed to the handler, and the
 * answer is queued as one line and sent when the socket is writable. The listener list and stop
 * flag are shared with the caller's thread under a mutex, and a non-blocking pipe wakes the poll
 * so that added listeners and Stop take effect at once.
 */
#include "control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "wire.h"

namespace cloudsvc {

namespace {
// Connections past this count are accepted and closed at once, so the peer sees its connection end
// rather than wait in the backlog.
constexpr size_t kMaxClients = 8;
// Longest unanswered partial line kept for a client; a longer one drops the client.
constexpr size_t kMaxLine = 64 * 1024;
// Answers not yet taken by a client that stopped reading; beyond this it is dropped.
constexpr size_t kMaxPendingOut = 4 * 1024 * 1024;

// in holds bytes not yet split into lines; out holds answer text not yet sent.
struct Client {
  int fd;
  std::string in, out;
};
}  // namespace

struct LineServer::Impl {
  Handler handler;
  std::mutex mu;
  std::vector<int> listeners;  // under mu
  std::string unixPath;
  int wake[2] = {-1, -1};
  bool stopping = false;  // under mu
  std::thread thread;

  void Wake() {
    char b = 1;
    (void)!write(wake[1], &b, 1);
  }

  // Takes ownership of fd and closes it when listen fails. Run copies the listener list only at
  // the top of each round, so the wake is what makes it poll the new listener.
  bool AddListener(int fd, std::string* error) {
    if (listen(fd, 16) != 0) {
      if (error) *error = std::string("listen: ") + strerror(errno);
      close(fd);
      return false;
    }
    std::lock_guard<std::mutex> l(mu);
    listeners.push_back(fd);
    if (!thread.joinable()) thread = std::thread([this] { Run(); });
    Wake();
    return true;
  }

  // Answers every complete line; false when the client is to be dropped.
  bool Serve(Client& c) {
    size_t nl;
    // One read may hold several lines or only part of one; the unfinished tail stays in c.in.
    while ((nl = c.in.find('\n')) != std::string::npos) {
      std::string line = c.in.substr(0, nl);
      c.in.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      Json::Value req, answer;
      if (qxwire::FromText(line.data(), line.size(), req)) {
        answer = handler(req);
      } else {
        answer["ok"] = false;
        answer["error"] = "not a JSON object";
      }
      c.out += qxwire::ToText(answer) + "\n";
    }
    // The limits are checked after serving, so complete lines are answered first; a client whose
    // queued answers pile up because it does not read is dropped.
    return c.in.size() <= kMaxLine && c.out.size() <= kMaxPendingOut;
  }

  void Run() {
    std::vector<Client> clients;
    for (;;) {
      std::vector<int> ls;
      {
        std::lock_guard<std::mutex> l(mu);
        if (stopping) break;
        ls = listeners;
      }
      std::vector<pollfd> fds;
      // The order is fixed (wake pipe at 0, listeners next, then clients) and the indices below
      // rely on it. POLLOUT is asked only while answers are pending, so poll does not return at
      // once for idle writable sockets.
      fds.push_back({wake[0], POLLIN, 0});
      for (int fd : ls) fds.push_back({fd, POLLIN, 0});
      for (const Client& c : clients) fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      if (fds[0].revents) {
        char buf[64];
        // Drains the pipe so the next poll blocks again; several wakes become one round.
        while (read(wake[0], buf, sizeof buf) > 0) {
        }
      }
      for (size_t i = 0; i < ls.size(); ++i) {
        if (!fds[1 + i].revents) continue;
        int c = accept4(ls[i], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) continue;
        // A client accepted here has no entry in fds yet and is polled from the next round.
        if (clients.size() >= kMaxClients)
          close(c);
        else
          clients.push_back(Client{c, {}, {}});
      }
      // n counts only the clients present when poll ran, which keeps fds and clients aligned.
      size_t base = 1 + ls.size(), n = fds.size() - base;
      std::vector<bool> drop(clients.size(), false);
      for (size_t i = 0; i < n; ++i) {
        Client& c = clients[i];
        short ev = fds[base + i].revents;
        if (ev & POLLIN) {
          char buf[4096];
          ssize_t r = read(c.fd, buf, sizeof buf);
          if (r > 0) {
            c.in.append(buf, size_t(r));
            if (!Serve(c)) drop[i] = true;
          } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            drop[i] = true;
          }
        } else if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
          drop[i] = true;
        }
        if (!drop[i] && (ev & POLLOUT) && !c.out.empty()) {
          ssize_t w = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
          if (w > 0)
            c.out.erase(0, size_t(w));
          else if (w < 0 && errno != EAGAIN && errno != EINTR)
            drop[i] = true;
        }
      }
      std::vector<Client> kept;
      for (size_t i = 0; i < clients.size(); ++i) {
        if (i < drop.size() && drop[i])
          close(clients[i].fd);
        else
          kept.push_back(std::move(clients[i]));
      }
      clients.swap(kept);
    }
    // Listeners are not closed here; Stop closes them after the join.
    for (Client& c : clients) close(c.fd);
  }
};

LineServer::LineServer(Handler handler) : d_(new Impl) {
  d_->handler = std::move(handler);
  if (pipe2(d_->wake, O_NONBLOCK | O_CLOEXEC) != 0) d_->wake[0] = d_->wake[1] = -1;
}

LineServer::~LineServer() {
  Stop();
  for (int fd : d_->wake)
    if (fd >= 0) close(fd);
}

// The flag is set before the wake, so the loop sees it once poll returns. The join comes before
// listeners are closed, so the thread never polls a closed descriptor.
void LineServer::Stop() {
  {
    std::lock_guard<std::mutex> l(d_->mu);
    d_->stopping = true;
  }
  d_->Wake();
  if (d_->thread.joinable()) d_->thread.join();
  std::lock_guard<std::mutex> l(d_->mu);
  for (int fd : d_->listeners) close(fd);
  d_->listeners.clear();
  if (!d_->unixPath.empty()) unlink(d_->unixPath.c_str());
  d_->unixPath.clear();
}

bool LineServer::ListenUnix(const std::string& path, std::string* error) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a.sun_path) {
    if (error) *error = "control socket path empty or too long";
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + strerror(errno);
    return false;
  }
  memcpy(a.sun_path, path.data(), path.size());
  // A socket file left over from an earlier run would make bind fail, so it is removed first.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = "cannot listen on " + path + ": " + strerror(errno);
    close(fd);
    return false;
  }
  if (!d_->AddListener(fd, error)) return false;
  std::lock_guard<std::mutex> l(d_->mu);
  d_->unixPath = path;
  return true;
}

int LineServer::ListenTcp(const std::string& ip, uint16_t port, std::string* error) {
  std::string err;
  int fd = qxwire::TcpListen(ip, port, err);
  if (fd < 0) {
    if (error) *error = err;
    return -1;
  }
  // Read before AddListener, which closes fd on failure; with port 0 this is the port the kernel
  // chose.
  uint16_t bound = qxwire::LocalPort(fd);
  if (!d_->AddListener(fd, error)) return -1;
  return int(bound);
}

}  // namespace cloudsvc

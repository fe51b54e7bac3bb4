// Relays TCP connections to a device, each on its own, as the P2P proxy's local port does.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "wire.h"

namespace devtest {

class Forwarder {
 public:
  Forwarder(const std::string& ip, uint16_t port) : m_ip(ip), m_port(port) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listen, 4);
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    localPort = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~Forwarder() {
    m_stop = true;
    m_thread.join();
    for (auto& t : m_relays) t.join();
    close(m_listen);
  }
  uint16_t localPort = 0;

 private:
  // Every connection made to the local port gets its own connection to the device (a
  // session and its live video).
  void Run() {
    pollfd p{m_listen, POLLIN, 0};
    while (!m_stop) {
      if (poll(&p, 1, 50) <= 0) continue;
      int in = accept(m_listen, nullptr, nullptr);
      if (in >= 0) m_relays.emplace_back([this, in] { Relay(in); });
    }
  }
  void Relay(int in) {
    int err = 0;
    int out = qxwire::ConnectTcp(m_ip, m_port, 1000, err);
    pollfd fds[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
    char buf[65536];
    while (!m_stop && out >= 0) {
      if (poll(fds, 2, 50) <= 0) continue;
      bool done = false;
      for (int k = 0; k < 2 && !done; ++k) {
        if (!fds[k].revents) continue;
        ssize_t n = recv(fds[k].fd, buf, sizeof buf, 0);
        done = n <= 0 || send(fds[1 - k].fd, buf, size_t(n), MSG_NOSIGNAL) != n;
      }
      if (done) break;
    }
    close(in);
    if (out >= 0) close(out);
  }
  std::string m_ip;
  uint16_t m_port;
  int m_listen;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::vector<std::thread> m_relays;  // accept thread only, joined at the end
};

}  // namespace devtest

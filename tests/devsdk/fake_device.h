// A device on a loopback address that answers whatever a test scripts, byte for byte:
// TCP frames on the service port, datagrams on the search port (its own address and the
// emulated network's broadcast address). Answers are JSON texts in which $ID, $SEQ, $MAC
// and $IP stand for the request's id and seq, the device's MAC and address.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wire.h"

namespace fakedev {

// JSON text nested n levels deep inside an answer's extra field.
inline std::string Deep(const std::string& head, int n) {
  return head + ",\"x\":" + std::string(size_t(n), '[') + std::string(size_t(n), ']') + "}";
}

class FakeDevice {
 public:
  // Texts to send for one request (none: stay silent).
  using Script = std::function<std::vector<std::string>(const Json::Value& request)>;

  FakeDevice(const std::string& ip, uint16_t servicePort, uint16_t searchPort) : m_ip(ip) {
    sockaddr_in a;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok = qxwire::ToSockaddr(ip, servicePort, a) && bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
         listen(m_listen, 16) == 0;
    m_udp = qxwire::UdpSocket(ip, searchPort, true, false);
    m_broadcast = qxwire::UdpSocket(qxwire::kLoopbackBroadcast, searchPort, true, true);
    ok = ok && m_udp >= 0 && m_broadcast >= 0 && pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0;
    if (ok) m_thread = std::thread([this] { Run(); });
  }
  ~FakeDevice() {
    m_stop = true;
    if (m_thread.joinable()) {
      ssize_t n = write(m_wake[1], "x", 1);
      (void)n;
      m_thread.join();
    }
    for (int fd : {m_listen, m_udp, m_broadcast, m_wake[0], m_wake[1]})
      if (fd >= 0) close(fd);
    for (auto& kv : m_sessions) close(kv.first);
  }

  void OnTcp(Script s) {
    std::lock_guard<std::mutex> l(m_mu);
    m_tcp = std::move(s);
  }
  void OnUdp(Script s) {
    std::lock_guard<std::mutex> l(m_mu);
    m_udpScript = std::move(s);
  }
  // Requests seen so far, by op.
  int Seen(const std::string& op) {
    std::lock_guard<std::mutex> l(m_mu);
    return m_seen[op];
  }

  const std::string mac = "02:5a:00:00:00:01";
  bool ok = false;
  // Data frames (an upgrade's file) are taken and counted, never answered; while reading
  // is false the device takes nothing from its sessions.
  std::atomic<int64_t> dataBytes{0};
  std::atomic<bool> reading{true};

  // A search answer of this device, as the emulator gives it.
  std::string SearchAnswer() const {
    return R"({"op":"search","seq":$SEQ,"device":{"ipVersion":4,"ip":"$IP","port":37777,"mask":"255.0.0.0",)"
           R"("mac":"$MAC","type":"IPC","serial":"FAKE0001","model":"ZZ-FAKE-1","initState":2}})";
  }

 private:
  std::string Fill(std::string text, const Json::Value& req) const {
    const std::pair<const char*, std::string> subst[] = {
        {"$ID", Number(req, "id")}, {"$SEQ", Number(req, "seq")}, {"$MAC", mac}, {"$IP", m_ip}};
    for (auto& s : subst)
      for (size_t p; (p = text.find(s.first)) != std::string::npos;) text.replace(p, strlen(s.first), s.second);
    return text;
  }
  static std::string Number(const Json::Value& req, const char* key) {
    return std::to_string(qxwire::Fields(req).Int(key, 0, INT64_MAX));
  }
  std::vector<std::string> Answers(const Script& script, const Json::Value& req) {
    std::lock_guard<std::mutex> l(m_mu);
    ++m_seen[qxwire::Fields(req).Text("op")];
    std::vector<std::string> out;
    if (script)
      for (auto& t : script(req)) out.push_back(Fill(t, req));
    return out;
  }

  void Run() {
    while (!m_stop) {
      std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {m_udp, POLLIN, 0},
                                 {m_broadcast, POLLIN, 0}};
      if (reading)
        for (auto& kv : m_sessions) fds.push_back({kv.first, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 200) <= 0) continue;
      if (fds[1].revents) {
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) m_sessions[fd];
      }
      for (size_t i = 2; i < 4; ++i)
        if (fds[i].revents) Datagram(fds[i].fd);
      for (size_t i = 4; i < fds.size(); ++i)
        if (fds[i].revents && !Stream(fds[i].fd)) {
          close(fds[i].fd);
          m_sessions.erase(fds[i].fd);
        }
    }
  }
  void Datagram(int fd) {
    char buf[65536];
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &len);
    Json::Value req;
    if (n <= 0 || !qxwire::FromText(buf, size_t(n), req)) return;
    Script s;
    {
      std::lock_guard<std::mutex> l(m_mu);
      s = m_udpScript;
    }
    for (auto& t : Answers(s, req))
      sendto(m_udp, t.data(), t.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  }
  bool Stream(int fd) {
    char buf[16384];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return n < 0 && errno == EAGAIN;
    qxwire::FrameReader& reader = m_sessions[fd];
    reader.Feed(buf, size_t(n));
    Json::Value req;
    const char* data;
    size_t len;
    int r;
    while ((r = reader.NextAny(req, data, len)) >= 1) {
      if (r == 2) {
        dataBytes += int64_t(len);
        continue;
      }
      Script s;
      {
        std::lock_guard<std::mutex> l(m_mu);
        s = m_tcp;
      }
      for (auto& t : Answers(s, req)) {
        uint32_t size = htonl(uint32_t(t.size()));
        std::string frame(reinterpret_cast<const char*>(&size), 4);
        if (!qxwire::SendAll(fd, frame + t, qxwire::NowMs() + 1000)) return false;
      }
    }
    return r == 0;
  }

  std::string m_ip;
  int m_listen = -1, m_udp = -1, m_broadcast = -1, m_wake[2] = {-1, -1};
  std::map<int, qxwire::FrameReader> m_sessions;  // reader thread only
  std::mutex m_mu;
  Script m_tcp, m_udpScript;
  std::map<std::string, int> m_seen;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace fakedev

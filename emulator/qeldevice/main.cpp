// qeldevice: registers one device serial with the P2P server, answers every channel
// request with a link set-up, prints each result with its socket's addresses and echoes
// the datagrams that arrive on every link it got, until SIGINT/SIGTERM.
//   qeldevice --host A --port P --key K --serial S [--name N] [--option N=V]... [--log-level L]
// Lines on standard output (besides the library's log):
//   "state <ProxyState>", "value T <n>", "set-ups <n>",
//   "link ok fd <fd> local <ip>:<port> remote <ip>:<port> type <streamType> peer <version>",
//   "link failed", "echo <bytes> from <ip>:<port>"
#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Infra3/Log.h"
#include "LinkThrough/LinkThroughServer.h"
#include "LinkThrough/MultiStunClient.h"

using Vantor::Memory::TSharedPtr;
using namespace Vantor::Qel;

namespace {

std::mutex g_linksLock;
std::vector<P2PLinkThroughInfo> g_links;  // sockets shared with the records

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(stdout);
}

// Runs on the library's "Link Through Server" thread.
void onLink(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType) {
  if (state != linkThroughSucceeded || !info.socket) {
    say("link failed\n");
    return;
  }
  const Vantor::NATTraver::ConnInfo& c = info.connInfo;
  say("link ok fd %d local %.127s:%d remote %.127s:%d type %d peer %s\n", info.socket->getFd(), c.local.address,
      c.local.port, c.remote.address, c.remote.port, info.streamType, info.peerVersion.c_str());
  std::lock_guard<std::mutex> g(g_linksLock);
  g_links.push_back(info);
}

// Sends every datagram back to where it came from, on each link's socket; false
// while there is no link.
bool echoPass() {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> g(g_linksLock);
    for (const P2PLinkThroughInfo& l : g_links) fds.push_back(pollfd{l.socket->getFd(), POLLIN, 0});
  }
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), 20) <= 0) return true;
  for (const pollfd& p : fds) {
    if (!(p.revents & POLLIN)) continue;
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(p.fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0 || from.sin_family != AF_INET) continue;
    sendto(p.fd, buf, size_t(n), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    say("echo %zd from %s:%d\n", n, ip, ntohs(from.sin_port));
  }
  return true;
}

bool number(const std::string& text, long lo, long hi, long& out) {
  char* end = nullptr;
  out = strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && out >= lo && out <= hi;
}

void usage() {
  fprintf(stderr,
          "usage: qeldevice --host A --port P --key K --serial S [--name N] [--option N=V]...\n"
          "                 [--log-level L]\n");
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::string host, key, serial, name;
  long port = 0, logLevel = 3;
  std::vector<std::pair<int, int>> options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage(), 2;
    const std::string v = argv[++i];
    bool ok = true;
    if (a == "--host") {
      host = v;
    } else if (a == "--port") {
      ok = number(v, 1, 65535, port);
    } else if (a == "--key") {
      key = v;
    } else if (a == "--serial") {
      serial = v;
    } else if (a == "--name") {
      name = v;
    } else if (a == "--log-level") {
      ok = number(v, 1, 5, logLevel);
    } else if (a == "--option") {
      const size_t eq = v.find('=');
      long n = 0, value = 0;
      ok = eq != std::string::npos && number(v.substr(0, eq), 0, 16, n) &&
           number(v.substr(eq + 1), -2147483647L, 2147483647L, value);
      if (ok) options.emplace_back(int(n), int(value));
    } else {
      ok = false;
    }
    if (!ok) return usage(), 2;
  }
  if (host.empty() || port == 0 || serial.empty()) return usage(), 2;
  Vantor::Infra::setLogLevel(int(logLevel));

  TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig());
  for (const auto& o : options) {
    if (!config->setConfig(ProxyOption(o.first), o.second)) {
      fprintf(stderr, "qeldevice: option %d refused\n", o.first);
      return 2;
    }
  }
  CLinkThroughServer server(host.c_str(), uint16_t(port), key.c_str(), serial.c_str(), LinkThroughNotify(&onLink),
                            config, name.c_str());
  say("qeldevice: %s via %s:%ld\n", serial.c_str(), host.c_str(), port);

  // Signals are taken synchronously here; the main loop only polls for them.
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stop = true;
  });
  int lastState = -1, lastValueT = CMultiStunClient::kValueTUnknown, lastCount = -1;
  while (!stop) {
    const int state = server.getState();
    if (state != lastState) {
      char text[64] = "?";
      CStateHelp::instance()->state2String(ProxyState(state), text, sizeof text);
      say("state %s\n", text);
      lastState = state;
    }
    const int valueT = CMultiStunClient::instance()->getValueT();
    if (valueT != lastValueT) {
      say("value T %d\n", valueT);
      lastValueT = valueT;
    }
    const int count = server.getCount();
    if (count != lastCount) {
      say("set-ups %d\n", count);
      lastCount = count;
    }
    if (!echoPass()) usleep(20000);
  }
  waiter.join();
  return 0;
}

// qellinkecho: registers one device serial with the P2P server, answers every channel
// request with a link set-up, prints each result with its socket's addresses and echoes
// the datagrams that arrive on every link it got, until SIGINT/SIGTERM.
//   qellinkecho --host A --port P --key K --serial S [--name N] [--option N=V]... [--log-level L]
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

#include "DeviceArgs.h"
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

void usage() {
  fprintf(stderr,
          "usage: qellinkecho --host A --port P --key K --serial S [--name N] [--option N=V]...\n"
          "                 [--log-level L]\n");
}

}  // namespace

int main(int argc, char** argv) {
  qeldev::StopSignals signals;
  qeldev::DeviceArgs args;
  if (!args.parse(argc, argv) || args.serials.size() != 1) return usage(), 2;
  const std::string& host = args.host;
  const std::string& key = args.key;
  const std::string& serial = args.serials[0];
  const std::string& name = args.name;
  const long port = args.port, logLevel = args.logLevel;
  const auto& options = args.options;
  Vantor::Infra::setLogLevel(int(logLevel));

  TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig());
  for (const auto& o : options) {
    if (!config->setConfig(ProxyOption(o.first), o.second)) {
      fprintf(stderr, "qellinkecho: option %d refused\n", o.first);
      return 2;
    }
  }
  CLinkThroughServer server(host.c_str(), uint16_t(port), key.c_str(), serial.c_str(), LinkThroughNotify(&onLink),
                            config, name.c_str());
  say("qellinkecho: %s via %s:%ld\n", serial.c_str(), host.c_str(), port);

  signals.start();
  int lastState = -1, lastValueT = CMultiStunClient::kValueTUnknown, lastCount = -1;
  while (!signals.stopped()) {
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
  return 0;
}

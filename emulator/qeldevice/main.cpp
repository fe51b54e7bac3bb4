// qeldevice: the device side of the port proxy. For every serial given it registers with the
// P2P server and serves each link a client sets up as a proxy channel whose sessions connect
// to the loopback address and port the client names (the device emulator's service, for
// instance), or to an address allowed with --allow (every port of it without :PORT).
// Runs until SIGINT/SIGTERM.
//   qeldevice --host A --port P --key K --serial S [--serial S2]... [--name N] [--option N=V]...
//             [--allow ADDR[:PORT]]... [--log-level L]
// Lines on standard output (besides the library's log), each when it changes:
//   "<serial> state <ProxyState text>"
//   "<serial> query count <n> active <n>", then "<serial> entry <i> peer <id> <ip>:<port>" per channel
//   "<serial> ptcp <n>" (records of getPTCPInfo)
#include "DeviceArgs.h"
#include "QelProxyServer.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Vantor::Memory::TSharedPtr;
using namespace Vantor::Qel;

namespace {

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(stdout);
}

void usage() {
  fprintf(stderr,
          "usage: qeldevice --host A --port P --key K --serial S [--serial S2]... [--name N]\n"
          "                 [--option N=V]... [--allow ADDR[:PORT]]... [--log-level L]\n");
}

// Texts with an end: the peer fields of an entry are filled by the library, but are read
// here only up to their size.
std::string field(const char* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  return std::string(text, n);
}

struct Device {
  std::string serial;
  std::unique_ptr<CProxyServer> server;
  std::string lastState, lastQuery, lastPtcp;

  void report() {
    char text[64] = "?";
    CStateHelp::instance()->state2String(server->getState(), text, sizeof text);
    if (lastState != text) {
      lastState = text;
      say("%s state %s\n", serial.c_str(), text);
    }
    TSharedPtr<P2PStat> stat;
    server->query(stat);
    std::string query;
    if (stat) {
      int active = 0;
      std::string entries;
      for (int i = 0; i < stat->count; ++i) {
        const P2PStatEntry& e = stat->entries[i];
        if (!e.active) continue;
        ++active;
        entries += serial + " entry " + std::to_string(i) + " peer " + field(e.stat.peerId, sizeof e.stat.peerId) +
                   " " + field(e.stat.peerIp, sizeof e.stat.peerIp) + ":" + std::to_string(e.stat.peerPort) + "\n";
      }
      query =
          serial + " query count " + std::to_string(stat->count) + " active " + std::to_string(active) + "\n" + entries;
    }
    if (query != lastQuery) {
      lastQuery = query;
      say("%s", query.c_str());
    }
    std::vector<PTCPInfo> infos;
    server->getPTCPInfo(infos);
    const std::string ptcp = serial + " ptcp " + std::to_string(infos.size()) + "\n";
    if (ptcp != lastPtcp) {
      lastPtcp = ptcp;
      say("%s", ptcp.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  qeldev::StopSignals signals;
  qeldev::DeviceArgs args;
  if (!args.parse(argc, argv)) return usage(), 2;
  const std::string& host = args.host;
  const std::string& key = args.key;
  const std::string& name = args.name;
  const std::vector<std::string>& serials = args.serials;
  const long port = args.port, logLevel = args.logLevel;
  const auto& options = args.options;
  CProxyServer::setProxyLogLevel(int(logLevel));

  std::vector<Device> devices(serials.size());
  for (size_t i = 0; i < serials.size(); ++i) {
    Device& d = devices[i];
    d.serial = serials[i];
    d.server.reset(new CProxyServer(host.c_str(), uint16_t(port), key.c_str(), d.serial.c_str(), "", 0, name.c_str()));
    for (const auto& o : options) {
      if (!d.server->setProxyOption(ProxyOption(o.first), o.second)) {
        fprintf(stderr, "qeldevice: option %d refused\n", o.first);
        return 2;
      }
    }
    for (const auto& t : args.allowed) {
      if (!d.server->allowTarget(t.first.c_str(), uint16_t(t.second))) {
        fprintf(stderr, "qeldevice: target %s refused\n", t.first.c_str());
        return 2;
      }
    }
    say("qeldevice: %s via %s:%ld\n", d.serial.c_str(), host.c_str(), port);
  }

  signals.start();
  while (!signals.stopped()) {
    for (Device& d : devices) d.report();
    usleep(100000);
  }
  devices.clear();
  return 0;
}

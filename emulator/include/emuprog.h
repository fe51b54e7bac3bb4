// Pieces the stand-in programs (orvemu, qelp2psvc, orvcloud) share: stop signals, port
// arguments and the control socket options.
#pragma once

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace emuprog {

// SIGINT/SIGTERM are taken with WaitForStop; blocked from the start so a stop request
// during start-up is not lost (threads inherit the mask).
inline sigset_t BlockStopSignals() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  return s;
}

inline void WaitForStop(const sigset_t& s) {
  int sig = 0;
  sigwait(&s, &sig);
}

// A port number lo..65535 in decimal, nothing else.
inline bool ParsePort(const std::string& text, int lo, int& out) {
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > 65535) return false;
  out = int(v);
  return true;
}

// --control PATH (a Unix socket) and --control-port P (TCP; printed): false with the
// reason on stderr.
template <class Service>
bool ListenControl(Service& service, const char* program, const std::string& path, int port) {
  std::string err;
  if (!path.empty() && !service.ListenControlUnix(path, &err)) {
    fprintf(stderr, "%s: %s\n", program, err.c_str());
    return false;
  }
  if (port >= 0) {
    int p = service.ListenControlTcp(uint16_t(port), &err);
    if (p < 0) {
      fprintf(stderr, "%s: %s\n", program, err.c_str());
      return false;
    }
    printf("control port %d\n", p);
  }
  return true;
}

}  // namespace emuprog

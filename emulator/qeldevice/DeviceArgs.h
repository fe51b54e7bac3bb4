// Command line and stop signals shared by the device programs of this folder.
#pragma once

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qeldev {

inline bool number(const std::string& text, long lo, long hi, long& out) {
  char* end = nullptr;
  out = strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && out >= lo && out <= hi;
}

struct DeviceArgs {
  std::string host, key, name;
  std::vector<std::string> serials;
  long port = 0, logLevel = 3;
  std::vector<std::pair<int, int>> options;  // number, value
  std::vector<std::pair<std::string, int>> allowed;  // address, port (0: every port)

  // False for an unknown flag, a bad value or a missing host, port or serial.
  bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (i + 1 >= argc) return false;
      const std::string v = argv[++i];
      bool ok = true;
      if (a == "--host") {
        host = v;
      } else if (a == "--port") {
        ok = number(v, 1, 65535, port);
      } else if (a == "--key") {
        key = v;
      } else if (a == "--serial") {
        ok = !v.empty();
        serials.push_back(v);
      } else if (a == "--name") {
        name = v;
      } else if (a == "--log-level") {
        ok = number(v, 1, 5, logLevel);
      } else if (a == "--option") {
        const size_t eq = v.find('=');
        long n = 0, value = 0;
        ok = eq != std::string::npos && number(v.substr(0, eq), 0, 20, n) &&
             number(v.substr(eq + 1), -2147483647L, 2147483647L, value);
        if (ok) options.emplace_back(int(n), int(value));
      } else if (a == "--allow") {
        const size_t colon = v.find(':');
        long p = 0;
        ok = !v.empty() && colon != 0 && (colon == std::string::npos || number(v.substr(colon + 1), 1, 65535, p));
        if (ok) allowed.emplace_back(v.substr(0, colon), int(p));
      } else {
        ok = false;
      }
      if (!ok) return false;
    }
    return !host.empty() && port != 0 && !serials.empty();
  }
};

// SIGINT and SIGTERM are blocked for every thread made after construction and taken
// synchronously by a waiter; the main loop only polls stopped().
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGINT);
    sigaddset(&m_set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  }
  ~StopSignals() {
    if (m_waiter.joinable()) m_waiter.join();
  }
  void start() {
    m_waiter = std::thread([this] {
      int sig = 0;
      sigwait(&m_set, &sig);
      m_stop = true;
    });
  }
  bool stopped() const { return m_stop; }

 private:
  sigset_t m_set;
  std::atomic<bool> m_stop{false};
  std::thread m_waiter;
};

}  // namespace qeldev

// qelp2psvc: the P2P service stand-in for Qelproxy's tests and demos, until SIGINT/SIGTERM.
//   qelp2psvc [--ip A] [--port P] [--second-port P | --no-second] [--probe-base P]
//             [--probe-count N] [--client-key K] [--device-key K] [--control-port P] [--log FILE]
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emuprog.h"
#include "service.h"

static void Usage() {
  fprintf(stderr,
          "usage: qelp2psvc [--ip A] [--port P] [--second-port P | --no-second] [--probe-base P]\n"
          "                 [--probe-count N] [--client-key K] [--device-key K] [--control-port P]\n"
          "                 [--log FILE]\n");
}

int main(int argc, char** argv) {
  // Blocked before Start creates the service thread, so that thread inherits the mask and only
  // WaitForStop takes the stop signals.
  sigset_t stopSignals = emuprog::BlockStopSignals();
  p2psvc::ServiceOptions opts;
  int controlPort = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // --no-second takes no value, so it is handled before the check that every other flag is
    // followed by one.
    if (a == "--no-second") {
      opts.secondInstance = false;
      continue;
    }
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    std::string v = argv[++i];
    int n = 0;
    bool ok = true;
    if (a == "--ip") opts.ip = v;
    else if (a == "--port") ok = emuprog::ParsePort(v, 0, n), opts.port = uint16_t(n);
    else if (a == "--second-port") ok = emuprog::ParsePort(v, 0, n), opts.secondPort = uint16_t(n);
    else if (a == "--probe-base") ok = emuprog::ParsePort(v, 0, n), opts.probeBase = uint16_t(n);
    else if (a == "--probe-count") ok = emuprog::ParsePort(v, 0, n) && n <= 64, opts.probeCount = n;
    else if (a == "--client-key") opts.clientKey = v;
    else if (a == "--device-key") opts.deviceKey = v;
    else if (a == "--control-port") ok = emuprog::ParsePort(v, 0, controlPort);
    else if (a == "--log") opts.logFile = v;
    else ok = false;
    if (!ok) {
      Usage();
      return 2;
    }
  }
  p2psvc::P2PService service;
  std::string err;
  if (!service.Start(opts, &err)) {
    fprintf(stderr, "qelp2psvc: %s\n", err.c_str());
    return 1;
  }
  // controlPort stays -1 unless --control-port was given, so no control listener is opened by
  // default.
  if (controlPort >= 0) {
    int p = service.ListenControlTcp(uint16_t(controlPort), &err);
    if (p < 0) {
      fprintf(stderr, "qelp2psvc: %s\n", err.c_str());
      return 1;
    }
    printf("control port %d\n", p);
  }
  // Prints the ports actually bound, so a 0 given for any port shows up as the port the kernel
  // chose.
  printf("qelp2psvc: %s port %u, second port %u, probe ports %u+%d\n", opts.ip.c_str(), unsigned(service.Port()),
         unsigned(service.SecondPort()), unsigned(service.ProbeBase()), service.ProbeCount());
  fflush(stdout);
  emuprog::WaitForStop(stopSignals);
  service.Stop();
  return 0;
}

// orvcloud: the cloud update service stand-in for the program's demos and tests, until
// SIGINT/SIGTERM.
//   orvcloud [--ip A] [--port P] [--catalogue FILE] [--control PATH | --control-port P]
//            [--packages DIR] [--log FILE] [--template1 T] [--template2 T] [--cert FILE --key FILE]
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emuprog.h"
#include "service.h"

static void Usage() {
  fprintf(stderr,
          "usage: orvcloud [--ip A] [--port P] [--catalogue FILE] [--control PATH | --control-port P]\n"
          "                [--packages DIR] [--log FILE] [--template1 T] [--template2 T] [--cert FILE --key FILE]\n");
}

// Each option takes exactly one value. An option without one, or an unknown option, prints the
// usage and exits 2; load and start failures exit 1.
int main(int argc, char** argv) {
  sigset_t stopSignals = emuprog::BlockStopSignals();
  // Ignored so that a write to a socket whose peer has gone fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  cloudsvc::ServiceOptions opts;
  std::string control, err;
  int controlPort = -1, port = opts.port;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    std::string v = argv[++i];
    bool ok = true;
    if (a == "--ip")
      opts.ip = v;
    else if (a == "--port")
      ok = emuprog::ParsePort(v, 0, port);
    else if (a == "--control")
      control = v;
    else if (a == "--control-port")
      ok = emuprog::ParsePort(v, 0, controlPort);
    else if (a == "--packages")
      opts.packageDir = v;
    else if (a == "--log")
      opts.logFile = v;
    else if (a == "--template1")
      opts.template1 = v;
    else if (a == "--template2")
      opts.template2 = v;
    else if (a == "--cert")
      opts.certFile = v;
    else if (a == "--key")
      opts.keyFile = v;
    else if (a == "--catalogue") {
      // The catalogue is read and checked at once, so a bad file fails before anything is bound.
      if (!cloudsvc::LoadCatalogue(v, opts.catalogue, err)) {
        fprintf(stderr, "orvcloud: %s\n", err.c_str());
        return 1;
      }
    } else
      ok = false;
    if (!ok) {
      Usage();
      return 2;
    }
  }
  opts.port = uint16_t(port);
  // Without --catalogue, an empty offers array gives a catalogue that Start accepts, so every
  // check answers with no new version.
  if (opts.catalogue.empty()) opts.catalogue["offers"] = Json::arrayValue;
  cloudsvc::CloudService service;
  if (!service.Start(opts, &err)) {
    fprintf(stderr, "orvcloud: %s\n", err.c_str());
    return 1;
  }
  if (!emuprog::ListenControl(service, "orvcloud", control, controlPort)) return 1;
  // The check URL shows the port taken with --port 0; stdout is flushed so that a parent reading a
  // pipe gets it at once.
  printf("orvcloud: %s\n", service.CheckUrl().c_str());
  fflush(stdout);
  // Blocks until a stop signal arrives, then stops the service and exits 0.
  emuprog::WaitForStop(stopSignals);
  service.Stop();
  return 0;
}

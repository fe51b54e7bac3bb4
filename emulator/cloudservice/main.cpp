// orvcloud: the cloud update service stand-in for the program's demos and tests, until
// SIGINT/SIGTERM.
//   orvcloud [--ip A] [--port P] [--catalogue FILE] [--control PATH | --control-port P]
//            [--log FILE] [--template1 T] [--template2 T] [--cert FILE --key FILE]
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service.h"

static void Usage() {
  fprintf(stderr,
          "usage: orvcloud [--ip A] [--port P] [--catalogue FILE] [--control PATH | --control-port P]\n"
          "                [--log FILE] [--template1 T] [--template2 T] [--cert FILE --key FILE]\n");
}

static bool Port(const std::string& text, int& out) {
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  out = int(v);
  return true;
}

int main(int argc, char** argv) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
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
    if (a == "--ip") opts.ip = v;
    else if (a == "--port") ok = Port(v, port);
    else if (a == "--control") control = v;
    else if (a == "--control-port") ok = Port(v, controlPort);
    else if (a == "--log") opts.logFile = v;
    else if (a == "--template1") opts.template1 = v;
    else if (a == "--template2") opts.template2 = v;
    else if (a == "--cert") opts.certFile = v;
    else if (a == "--key") opts.keyFile = v;
    else if (a == "--catalogue") {
      if (!cloudsvc::LoadCatalogue(v, opts.catalogue, err)) {
        fprintf(stderr, "orvcloud: %s\n", err.c_str());
        return 1;
      }
    } else ok = false;
    if (!ok) {
      Usage();
      return 2;
    }
  }
  opts.port = uint16_t(port);
  if (opts.catalogue.empty()) opts.catalogue["offers"] = Json::arrayValue;
  cloudsvc::CloudService service;
  if (!service.Start(opts, &err)) {
    fprintf(stderr, "orvcloud: %s\n", err.c_str());
    return 1;
  }
  if (!control.empty() && !service.ListenControlUnix(control, &err)) {
    fprintf(stderr, "orvcloud: %s\n", err.c_str());
    return 1;
  }
  if (controlPort >= 0) {
    int p = service.ListenControlTcp(uint16_t(controlPort), &err);
    if (p < 0) {
      fprintf(stderr, "orvcloud: %s\n", err.c_str());
      return 1;
    }
    printf("control port %d\n", p);
  }
  printf("orvcloud: %s\n", service.CheckUrl().c_str());
  fflush(stdout);
  int sig = 0;
  sigwait(&stopSignals, &sig);
  service.Stop();
  return 0;
}

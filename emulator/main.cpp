// orvemu: runs a fleet of emulated devices until SIGINT/SIGTERM.
//   orvemu [--count N] [--start 127.x.y.z] [--fleet file.json] [--port P]
//          [--search-port P] [--password PW] [--control PATH | --control-port P]
#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "devemu/emulator.h"
#include "emuprog.h"

static void Usage() {
  fprintf(stderr,
          "usage: orvemu [--count N] [--start 127.x.y.z] [--fleet file.json] [--port P]\n"
          "              [--search-port P] [--password PW] [--control PATH | --control-port P]\n");
}

int main(int argc, char** argv) {
  // Blocking SIGINT and SIGTERM before the emulator starts any thread lets every thread inherit
  // the mask, so a stop stays pending until WaitForStop takes it.
  sigset_t stopSignals = emuprog::BlockStopSignals();
  devemu::FleetOptions opts;
  std::string control;
  int controlPort = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns the argument after the flag and moves i past it. A flag that is last on the line
    // prints the usage and exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        exit(2);
      }
      return argv[++i];
    };
    std::string err;
    // atoi turns text that is not a number into 0, and the port casts keep only the low 16 bits.
    if (a == "--count") opts.count = atoi(value().c_str());
    else if (a == "--start") opts.start = value();
    else if (a == "--port") opts.servicePort = uint16_t(atoi(value().c_str()));
    else if (a == "--search-port") opts.searchPort = uint16_t(atoi(value().c_str()));
    else if (a == "--password") opts.password = value();
    else if (a == "--control") control = value();
    else if (a == "--control-port") controlPort = atoi(value().c_str());
    else if (a == "--fleet") {
      // Flags are applied in order, so flags given after --fleet override what the file put into
      // opts.
      if (!devemu::LoadFleetFile(value(), opts, err)) {
        fprintf(stderr, "orvemu: %s\n", err.c_str());
        return 1;
      }
    } else {
      Usage();
      return 2;
    }
  }
  devemu::Emulator emu;
  std::string err;
  // Start must succeed before any control listener opens, because the listeners are opened on the
  // running emulator.
  if (!emu.Start(opts, &err)) {
    fprintf(stderr, "orvemu: %s\n", err.c_str());
    return 1;
  }
  if (!emuprog::ListenControl(emu, "orvemu", control, controlPort)) return 1;
  printf("orvemu: %d devices from %s, service port %u, search port %u\n", emu.Count(), opts.start.c_str(),
         unsigned(opts.servicePort), unsigned(emu.SearchPort()));
  fflush(stdout);
  // Returns once SIGINT or SIGTERM arrives; the fleet is then stopped and the program exits with
  // 0.
  emuprog::WaitForStop(stopSignals);
  emu.Stop();
  return 0;
}

// Link set-up time of the proxy client as the program sees it: QXProxyClientAddPortSync from
// call to return, in the namespace bed, for a direct P2P link across two cone NATs, a LAN
// link and a relay link (UDP between the NATs dropped). qeldevice and the device emulator sit
// behind NAT 2 (on the client's LAN for LAN); the P2P service stand-in in the server's
// namespace. Each kind runs in a process of its own (the library's process-wide threads
// stay in the namespace they were made in). Prints figures, asserts nothing; run as root.
//
//   bench_qelproxy_client_setup [runs=7] [p2p,lan,relay] [delay ms on each NAT's public side=0]
//
// The call looks at its port every 100 ms, so times come in steps of about 100 ms.
#include "BenchFiles.h"
#include "NetBed.h"
#include "service.h"

#include "qelproxy.h"

#include <json/json.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qelnetbed;
using benchfiles::fileSays;
using Clock = std::chrono::steady_clock;

namespace {

const int kServerPort = 8800;
const int kRemotePort = 37777;

struct Kind {
    const char* name;
    bool lanPeer, dropUdp, relay, local;
    double targetSeconds;
};

const Kind kKinds[] = {
    {"p2p", false, false, false, false, 2.0},
    {"lan", true, false, false, true, 0.5},
    {"relay", false, true, true, false, 3.0},
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One kind in this process; prints one result line.
int runKind(const Kind& kind, int runs, int delayMs, const char* deviceProgram, const char* emulatorProgram)
{
    NetBedOptions o;
    o.delayMs = delayMs;
    o.lanPeer = kind.lanPeer;
    o.dropUnsolicited = true;
    NetBed bed(o);
    std::string why;
    if (!bed.start(why)) {
        std::printf("%-6s skipped: %s\n", kind.name, why.c_str());
        return 0;
    }
    unsetenv("QELPROXY_LAN_BROADCAST");
    p2psvc::P2PService service;
    {
        NsScope in(bed, Role::Server);
        p2psvc::ServiceOptions so;
        so.ip = kServerIp;
        so.port = kServerPort;
        so.secondInstance = false;
        if (!in.ok() || !service.Start(so, &why)) {
            std::printf("%-6s service failed: %s\n", kind.name, why.c_str());
            return 1;
        }
    }
    char dir[] = "/tmp/qelclientbenchXXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string log = std::string(dir) + "/qeldevice.log";
    const Role where = kind.lanPeer ? Role::LanPeer : Role::Device;
    const char* serial = "QXBENCH00001";
    bed.spawn(where,
              {deviceProgram, "--host", kServerIp, "--port", std::to_string(kServerPort), "--key",
               p2psvc::kDefaultDeviceKey, "--serial", serial, "--log-level", "1"},
              log);
    bed.spawn(where, {emulatorProgram, "--count", "1", "--start", "127.0.0.1"}, std::string(dir) + "/orvemu.log");
    if (!fileSays(log, "state Proxy Online\n", 10000)) {
        std::printf("%-6s device not on line\n", kind.name);
        return 1;
    }
    if (kind.dropUdp)
        bed.setPublicUdpDrop(true);
    NsScope in(bed, Role::Client);
    std::vector<double> seconds;
    std::vector<double> requests;
    int failed = 0;
    for (int run = 0; run <= runs; ++run) {
        void* h = QXProxyClientInit(kServerIp, kServerPort, p2psvc::kDefaultClientKey);
        QXProxySetLogLevel(h, 1);
        QXProxySetOption(h, 3, kind.relay ? 1 : 0);
        QXProxySetOption(h, 9, kind.local ? 1 : 0);
        int state = 0;
        for (int i = 0; i < 10 && !(QXProxyClientState(h, &state) == 0 && state == 3); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Json::Value clear;
        clear["cmd"] = "clearLog";
        service.Control(clear);
        int port = 0;
        const auto t0 = Clock::now();
        const int rc = QXProxyClientAddPortSync(h, serial, kRemotePort, &port, 20000);
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        Json::Value ask;
        ask["cmd"] = "log";
        const int seen = static_cast<int>(service.Control(ask)["log"].size());
        QXProxyClientRelease(h);
        if (run == 0)
            continue; // warm-up: the process-wide threads and the prober start here
        if (rc != 0) {
            ++failed;
            continue;
        }
        seconds.push_back(took);
        requests.push_back(seen);
        // The device lets the last link's channel go before the next run begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::sort(seconds.begin(), seconds.end());
    if (seconds.empty()) {
        std::printf("%-6s all %d runs failed\n", kind.name, runs);
        return 1;
    }
    const double med = median(seconds);
    std::printf("%-6s median %.3f s (spread %.3f-%.3f, %zu runs, %d failed)  target < %.1f s: %s  "
                "service requests per set-up: median %.0f\n",
                kind.name, med, seconds.front(), seconds.back(), seconds.size(), failed, kind.targetSeconds,
                med < kind.targetSeconds ? "met" : "MISSED", median(requests));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string only = argc > 2 ? argv[2] : "p2p,lan,relay";
    const int delayMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    if (const char* kind = getenv("QEL_BENCH_KIND")) {
        for (const Kind& k : kKinds) {
            if (std::strcmp(k.name, kind) == 0)
                return runKind(k, runs, delayMs, QEL_DEVICE_PROGRAM, ORV_EMULATOR_PROGRAM);
        }
        return 2;
    }
    std::printf("link set-up through QXProxyClientAddPortSync, %d runs per kind after one warm-up, %d ms delay on "
                "each NAT's public side\n",
                runs, delayMs);
    std::fflush(stdout);
    for (const Kind& k : kKinds) {
        if (only.find(k.name) == std::string::npos)
            continue;
        const pid_t pid = ::fork();
        if (pid == 0) {
            setenv("QEL_BENCH_KIND", k.name, 1);
            ::execv("/proc/self/exe", argv);
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return 0;
}

// How long local connections stand still while a mapping moves from a relayed link to a
// direct one: from the Pause the client sends on the relay to the ResumeSuccess it sends on
// the direct link (the client reads no local data in between), in the namespace bed with a
// delay on each NAT's public side. The mapping comes up over the relay with UDP between the
// NATs dropped; the path then opens and the channel switches. Each delay runs in a process
// of its own, one warm-up, then median and spread. Prints figures, asserts nothing; run as
// root.
//
//   bench_qelproxy_client_switch [runs=5] [delays ms=10,50]
//
// A delay of d on each public side gives a round trip of about 2d on either link (20 and
// 100 ms by default); the stall is set beside it in round trips.
#include "BenchFiles.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "NetBed.h"
#include "service.h"

#include "qelproxy.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Library-clock microseconds of the last Pause and the last finished switch.
std::atomic<uint64_t> g_pauseUs{0}, g_doneUs{0}, g_fallbacks{0};

void watch(void*, int, const char*, int, const char*, const char* text)
{
    const std::string t(text);
    if (t == "set switch state to switchStatePause\r\n")
        g_pauseUs = Vantor::Infra::getElapsedUs();
    else if (t == "link switch success.\r\n")
        g_doneUs = Vantor::Infra::getElapsedUs();
    else if (t == "resume channel to relay.\r\n")
        ++g_fallbacks;
}

int runDelay(int delayMs, int runs)
{
    NetBedOptions o;
    o.delayMs = delayMs;
    o.dropUnsolicited = true;
    NetBed bed(o);
    std::string why;
    if (!bed.start(why)) {
        std::printf("delay %d ms skipped: %s\n", delayMs, why.c_str());
        return 0;
    }
    p2psvc::P2PService service;
    {
        NsScope in(bed, Role::Server);
        p2psvc::ServiceOptions so;
        so.ip = kServerIp;
        so.port = kServerPort;
        so.secondInstance = false;
        if (!in.ok() || !service.Start(so, &why)) {
            std::printf("delay %d ms: service failed: %s\n", delayMs, why.c_str());
            return 1;
        }
    }
    char dir[] = "/tmp/qelswitchbenchXXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    const std::string log = std::string(dir) + "/qeldevice.log";
    const char* serial = "QXBENCH00068";
    bed.spawn(Role::Device,
              {QEL_DEVICE_PROGRAM, "--host", kServerIp, "--port", std::to_string(kServerPort), "--key",
               p2psvc::kDefaultDeviceKey, "--serial", serial, "--log-level", "1"},
              log);
    bed.spawn(Role::Device, {ORV_EMULATOR_PROGRAM, "--count", "1", "--start", "127.0.0.1"},
              std::string(dir) + "/orvemu.log");
    if (!fileSays(log, "state Proxy Online\n", 10000)) {
        std::printf("delay %d ms: device not on line\n", delayMs);
        return 1;
    }
    Vantor::Infra::addLogObserver(&watch, nullptr);
    NsScope in(bed, Role::Client);
    std::vector<double> stalls;
    int failed = 0;
    for (int run = 0; run <= runs; ++run) {
        bed.setPublicUdpDrop(true);
        void* h = QXProxyClientInit(kServerIp, kServerPort, p2psvc::kDefaultClientKey);
        QXProxySetOption(h, 16, 500);
        int state = 0;
        for (int i = 0; i < 10 && !(QXProxyClientState(h, &state) == 0 && state == 3); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_pauseUs = 0;
        g_doneUs = 0;
        const uint64_t fallbacks = g_fallbacks.load();
        int port = 0;
        bool ok = QXProxyClientAddPortSync(h, serial, kRemotePort, &port, 20000) == 0;
        if (ok) {
            bed.setPublicUdpDrop(false);
            const auto end = Clock::now() + std::chrono::seconds(30);
            while (g_doneUs.load() == 0 && g_fallbacks.load() == fallbacks && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ok = g_doneUs.load() != 0 && g_pauseUs.load() != 0;
        }
        QXProxyClientRelease(h);
        // The device lets the last link's channels go before the next run begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (run == 0)
            continue; // warm-up: the process-wide threads and the prober start here
        if (!ok) {
            ++failed;
            continue;
        }
        stalls.push_back(static_cast<double>(g_doneUs.load() - g_pauseUs.load()) / 1000.0);
    }
    Vantor::Infra::removeLogObserver(&watch, nullptr);
    if (stalls.empty()) {
        std::printf("delay %d ms: all %d runs failed\n", delayMs, runs);
        return 1;
    }
    std::sort(stalls.begin(), stalls.end());
    const double med = stalls[stalls.size() / 2];
    const double rtt = 2.0 * delayMs;
    std::printf("RTT ~%3.0f ms: local connections stand still median %.1f ms (spread %.1f-%.1f, %zu runs, %d "
                "failed), %.1f round trips\n",
                rtt, med, stalls.front(), stalls.back(), stalls.size(), failed, rtt > 0 ? med / rtt : 0.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string delays = argc > 2 ? argv[2] : "10,50";
    if (const char* one = getenv("QEL_BENCH_DELAY"))
        return runDelay(std::atoi(one), runs);
    std::printf("link switch stall (Pause sent to ResumeSuccess sent), %d runs per delay after one warm-up\n", runs);
    std::fflush(stdout);
    std::stringstream list(delays);
    std::string item;
    while (std::getline(list, item, ',')) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            setenv("QEL_BENCH_DELAY", item.c_str(), 1);
            ::execv("/proc/self/exe", argv);
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return 0;
}

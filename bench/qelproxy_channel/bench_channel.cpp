// Goodput of proxy channels: MiB echoed through local TCP -> client channel -> PTCP over
// loopback UDP -> device channel -> echo server and back, with 1, 8 and 32 sessions on one
// channel and with 1, 8 and 32 channel pairs of one session each. One pool thread reads
// every channel's local TCP, so its saturation shows as CPU per MiB near 1000 ms / MiB-rate.
#include "ChannelBed.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace chanbed;

namespace {

// Figures for one case: aggregate goodput, the slowest session's own rate, CPU time of this whole
// process per MiB moved, and whether every session got its bytes back unchanged.
struct Figures {
    double mibPerSecond;
    double minShare; // slowest session's MiB/s
    double cpuMsPerMiB;
    bool complete;
};

// Opens pairs channel pairs against one echo server and sessionsPerPair sessions on each, splits
// totalMiB evenly over all sessions and echoes each share on a thread of its own. A pair that
// fails to open ends the case at once with zero figures and complete false.
Figures run(int pairs, int sessionsPerPair, size_t totalMiB)
{
    EchoServer echo;
    std::vector<std::unique_ptr<ChannelPair>> beds;
    std::vector<std::unique_ptr<Driver>> drivers;
    for (int i = 0; i < pairs; ++i) {
        beds.emplace_back(new ChannelPair);
        if (!beds.back()->open())
            return {0, 0, 0, false};
        drivers.push_back(beds.back()->drive());
    }
    std::vector<int> fds;
    for (auto& bed : beds)
        for (int s = 0; s < sessionsPerPair; ++s)
            fds.push_back(openSession(*bed->client, echo.port));
    // Integer division drops the remainder: 8 MiB over 3 sessions gives 2796202 bytes each,
    // 8388606 in all, which is why the totals below use each * fds.size() and not totalMiB.
    const size_t each = totalMiB * 1048576 / fds.size();
    std::vector<std::vector<uint8_t>> data;
    for (size_t i = 0; i < fds.size(); ++i)
        data.push_back(randomBytes(each, static_cast<uint32_t>(i + 1)));
    std::vector<double> seconds(fds.size(), 0);
    std::atomic<int> whole{0};
    const auto wallStart = std::chrono::steady_clock::now();
    // std::clock counts processor time of the whole process, so the session threads and the
    // channel code running here are all included.
    const std::clock_t cpuStart = std::clock();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < fds.size(); ++i) {
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            // seconds[i] is written whether or not the echo matched, so a failed session still
            // counts toward the slowest time.
            if (roundTrip(fds[i], data[i], 120000) == data[i])
                ++whole;
            seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    double slowest = 0;
    for (double s : seconds)
        slowest = std::max(slowest, s);
    for (int fd : fds)
        ::close(fd);
    const double mib = static_cast<double>(each * fds.size()) / 1048576.0;
    // minShare divides one session's MiB by the slowest session's seconds: 1 MiB each with the
    // slowest taking 4 s gives 0.25 MiB/s.
    return {mib / wall, (static_cast<double>(each) / 1048576.0) / slowest, cpuMs / mib,
            whole == static_cast<int>(fds.size())};
}

} // namespace

int main(int argc, char** argv)
{
    // The first argument is the MiB per case, 8 when absent.
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 8;
    Vantor::Infra::setLogLevel(Vantor::Infra::LOG_ERROR);
    std::printf("%-28s %10s %14s %12s %s\n", "case", "MiB/s", "slowest MiB/s", "CPU ms/MiB", "whole");
    const int counts[] = {1, 8, 32};
    // First series: one channel pair carrying 1, 8 and 32 sessions.
    for (int n : counts) {
        const Figures f = run(1, n, mib);
        std::printf("1 channel, %2d sessions       %10.2f %14.3f %12.1f %s\n", n, f.mibPerSecond, f.minShare,
                    f.cpuMsPerMiB, f.complete ? "yes" : "NO");
    }
    // Second series: the same session counts, but each session on a channel pair of its own.
    for (int n : counts) {
        const Figures f = run(n, 1, mib);
        std::printf("%2d channel pair(s), 1 each %10.2f %14.3f %12.1f %s\n", n, f.mibPerSecond, f.minShare,
                    f.cpuMsPerMiB, f.complete ? "yes" : "NO");
    }
    return 0;
}

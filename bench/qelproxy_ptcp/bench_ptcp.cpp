// Cost of the PTCP connection alone: a stream of full-size packets from one end of
// the in-memory link to the other under the frozen library clock, clean and with
// 2 % loss each way. Packets per second of wall time and CPU milliseconds per MiB,
// so a transport's figures can later be split into protocol cost and socket cost.
#include "PtcpPair.h"

#include "Infra3/Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace ptcptest;

namespace {

struct Figures {
    double packetsPerSecond;
    double cpuMsPerMiB;
    double libraryMs; // time the link needed on the library clock
    bool complete;
};

Figures run(double loss, size_t mib)
{
    PtcpLink link(17);
    link.a.tcp.setOption(1, 10);
    link.b.tcp.setOption(1, 10);
    link.b.tcp.setOption(2, 1 << 20); // a receive window that keeps the sender busy
    link.a.tcp.setOption(3, 1 << 21);
    if (!link.handshake())
        return {0, 0, 0, false};
    link.setImpairment(0, Impairment{loss, 0, 0, 0, 0});
    link.setImpairment(1, Impairment{loss, 0, 0, 0, 0});
    const size_t packets = mib * 1048576 / 1428;
    const Vantor::Memory::CPacket p(1428);
    const uint64_t startMs = link.now();
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    size_t sent = 0;
    size_t read = 0;
    Vantor::Memory::CPacket in;
    for (int t = 0; t < 10000000 && read < packets; ++t) {
        while (sent < packets && link.a.tcp.send(p) > 0)
            ++sent;
        link.tick();
        while (link.b.tcp.recv(in, false) > 0)
            ++read;
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {static_cast<double>(read) / wall, cpuMs / static_cast<double>(mib),
            static_cast<double>(link.now() - startMs), read == packets};
}

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 64;
    Vantor::Infra::setLogLevel(0);
    std::printf("PTCP pair, in-memory link, %zu MiB of 1428-byte packets\n", mib);
    std::printf("%-10s %14s %12s %16s\n", "link", "packets/s", "CPU ms/MiB", "library time s");
    for (double loss : {0.0, 0.02}) {
        const Figures f = run(loss, mib);
        std::printf("%-10s %14.0f %12.2f %16.1f%s\n", loss == 0 ? "clean" : "2% loss", f.packetsPerSecond,
                    f.cpuMsPerMiB, f.libraryMs / 1000.0, f.complete ? "" : "  (incomplete)");
    }
    return 0;
}

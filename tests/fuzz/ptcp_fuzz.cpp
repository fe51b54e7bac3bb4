// Feeds arbitrary datagrams, ticks and reads to a PTCP connection in each of its
// states. Byte 0 picks the state and a few set-up choices; then records follow:
// op byte, 16-bit little-endian length, that many bytes.
#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "PTCP/PhonyTcp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Vantor::Qel;
using Vantor::Memory::CPacket;

namespace {

// Glues each written packet's parts into one buffer and keeps it, up to 4096 packets; every write
// reports 0, and the connection callbacks do nothing.
class Sink : public IPhonyTcpNotify {
public:
    void OnTcpConnected(CPhonyTcp*) override {}
    void OnTcpReadEnable(CPhonyTcp*) override {}
    void OnTcpWriteEnable(CPhonyTcp*) override {}
    void OnTcpClosed(CPhonyTcp*, int) override {}
    int TcpWritePacket(CPhonyTcp*, const PtcpPart* parts, int count) override
    {
        std::vector<uint8_t> d;
        for (int i = 0; i < count; ++i)
            d.insert(d.end(), parts[i].data, parts[i].data + parts[i].len);
        if (out.size() < 4096)
            out.push_back(std::move(d));
        return 0;
    }
    std::vector<std::vector<uint8_t>> out;
};

// Reads the test clock, which was frozen at start-up and moves only through advanceClockMs.
uint64_t now() { return Vantor::Infra::getElapsedMs(); }

// Advances the shared clock and then tells t; any other connection must be told separately.
void tick(CPhonyTcp& t, uint64_t ms)
{
    Vantor::Infra::advanceClockMs(ms);
    t.notifyClock(now());
}

// Carries what each side wrote to the other until both are established.
void handshake(CPhonyTcp& a, Sink& sa, CPhonyTcp& b, Sink& sb)
{
    // a connects while b stays listening. Each round delivers everything each side wrote and then
    // moves the clock 10 ms. The function returns as soon as both are established; after 50 rounds
    // it gives up and leaves them in whatever state they reached.
    a.connect();
    for (int round = 0; round < 50; ++round) {
        if (a.state() == TCP_ESTABLISHED && b.state() == TCP_ESTABLISHED)
            return;
        for (auto& d : sa.out)
            b.notifyPacket(d.data(), static_cast<uint32_t>(d.size()));
        sa.out.clear();
        for (auto& d : sb.out)
            a.notifyPacket(d.data(), static_cast<uint32_t>(d.size()));
        sb.out.clear();
        tick(a, 10);
        b.notifyClock(now());
    }
}

} // namespace

// The clock is frozen once and is never reset, so time carries over from one run to the next.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Vantor::Infra::setLogLevel(0);
    Vantor::Infra::freezeClock();
    Vantor::Infra::advanceClockMs(1000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    Sink sinkA;
    Sink sinkB;
    CPhonyTcp a(&sinkA);
    CPhonyTcp b(&sinkB);
    if (choice & 0x08) {
        // Both sides start 256 below the 32-bit wrap, so sent data crosses it quickly.
        a.setStartSequence(0xFFFFFF00u);
        b.setStartSequence(0xFFFFFF00u);
    }
    if (choice & 0x10)
        a.setOption(2, 262143);
    if (choice & 0x20)
        a.setOption(1, 0);
    // The low three bits are taken mod 5, so values 5, 6 and 7 fall back to 0, 1 and 2, e.g. 6
    // gives connect.
    switch ((choice & 0x07) % 5) {
    case 0: // listen
        break;
    case 1:
        a.connect();
        break;
    case 2: {
        const uint8_t connect[] = {0x50, 0x54, 0x43, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF,
                                   0,    0,    0,    1,    0, 0, 0, 0, 0, 3, 1, 0};
        // A fixed datagram delivered to a, which is still listening.
        a.notifyPacket(connect, sizeof connect);
        break;
    }
    case 3: {
        handshake(a, sinkA, b, sinkB);
        // something in flight both ways, so acknowledgements meet real records
        for (uint32_t n : {100u, 1428u, 7u}) {
            CPacket p(n);
            p.getBuffer()[0] = 1;
            a.send(p);
            b.send(p);
        }
        break;
    }
    default:
        a.closedown(PTCP_ECONNABORTED);
        break;
    }

    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        // The length is little-endian: bytes 0x34 then 0x12 give 0x1234 (4660), cut to what is
        // left. One or two trailing bytes that cannot form a header are ignored.
        size_t len = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        if (len > size - at)
            len = size - at;
        const uint8_t* body = data + at;
        at += len;
        // Ops 0 and 1 both deliver a datagram, so about two fifths of the records are datagrams.
        switch (op % 5) {
        case 0:
        case 1:
            a.notifyPacket(body, static_cast<uint32_t>(len));
            break;
        case 2:
            // Advances body[0] × 10 ms (0 to 2550 ms), or 10 ms for an empty body.
            tick(a, len > 0 ? body[0] * 10u : 10u);
            break;
        case 3: {
            CPacket p;
            // Bit 0x10 of op is passed to recv, and bit 0x20 also pops afterwards.
            a.recv(p, (op & 0x10) != 0);
            if (op & 0x20)
                a.pop();
            break;
        }
        default: {
            // An empty record still sends a one-byte packet; the packet goes out only if valid()
            // holds.
            CPacket p(len > 0 ? len : 1);
            if (p.valid())
                a.send(p);
            break;
        }
        }
        // what a answers goes nowhere; keep the sink small
        sinkA.out.clear();
    }
    return 0;
}

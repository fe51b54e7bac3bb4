// Two PTCP connections joined by an in-memory link under the frozen library clock.
// Each direction can drop, duplicate, reorder and delay datagrams; nothing moves
// until the test delivers or ticks. A datagram longer than a peer reads never arrives.
#pragma once

#include "Infra3/TestSeams.h"
#include "PTCP/PhonyTcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

namespace ptcptest {

using Bytes = std::vector<uint8_t>;
using Vantor::Qel::CPhonyTcp;
using Vantor::Qel::PtcpPart;

class PtcpLink;

Vantor::Memory::CPacket toPacket(const Bytes& b);
// Success when got holds exactly the packets of want, in order; else where they part.
testing::AssertionResult sameStream(const std::vector<Bytes>& got, const std::vector<Bytes>& want);
// count packets of 1 to 1428 bytes with varied contents.
std::vector<Bytes> mixedPackets(size_t count, uint32_t seed);

// One side: records what its connection reports and writes.
class PtcpEnd : public Vantor::Qel::IPhonyTcpNotify {
public:
    PtcpEnd(PtcpLink* link, int side) : tcp(this), m_link(link), m_side(side) {}

    void OnTcpConnected(CPhonyTcp*) override { ++connected; }
    void OnTcpReadEnable(CPhonyTcp*) override { ++readEnable; }
    void OnTcpWriteEnable(CPhonyTcp*) override { ++writeEnable; }
    void OnTcpClosed(CPhonyTcp*, int reason) override
    {
        ++closed;
        closeReason = reason;
    }
    int TcpWritePacket(CPhonyTcp*, const PtcpPart* parts, int count) override;
    // Records the batch's size, then writes its datagrams one by one.
    void TcpWritePackets(CPhonyTcp* t, const Vantor::Qel::PtcpDatagram* datagrams, int count) override
    {
        batches.push_back(count);
        IPhonyTcpNotify::TcpWritePackets(t, datagrams, count);
    }

    // Reads every packet now readable into received.
    void drain();
    // Hands a datagram to this side's connection, as the other side would.
    bool feed(const Bytes& d) { return tcp.notifyPacket(d.data(), static_cast<uint32_t>(d.size())); }

    CPhonyTcp tcp;
    std::vector<Bytes> sent;     // every datagram written, in order
    std::vector<uint64_t> sentAt; // the clock when each of them was written
    std::atomic<uint64_t> lastHeard{0}; // the clock when a datagram last reached this side
    std::vector<int> batches; // sizes of the batches written
    std::vector<Bytes> received; // packets read by drain
    std::atomic<int> connected{0};
    std::atomic<int> readEnable{0};
    std::atomic<int> writeEnable{0};
    std::atomic<int> closed{0};
    std::atomic<int> closeReason{0};

private:
    PtcpLink* m_link;
    int m_side;
};

struct Impairment {
    double drop = 0;
    double duplicate = 0;
    double reorder = 0; // such a datagram is held back 1-30 ms more
    uint32_t delayMinMs = 0;
    uint32_t delayMaxMs = 0;
};

class PtcpLink {
public:
    explicit PtcpLink(uint32_t seed = 1);

    // Side 0 -> 1 is a to b.
    void setImpairment(int from, const Impairment& imp) { m_imp[from] = imp; }
    // Drops a datagram when it returns true (before the random impairments).
    std::function<bool(int from, const Bytes&)> dropIf;
    // Nothing either side writes arrives: a test plays the peer by hand.
    void dropAll()
    {
        dropIf = [](int, const Bytes&) { return true; };
    }

    void carry(int from, Bytes bytes);
    // Hands every datagram that is due by now to the other side, including those
    // that the deliveries make due at once.
    void deliver();
    // Moves the clock on by 10 ms, ticks both connections, then delivers.
    void tick();
    void run(uint64_t ms);
    // a opens, b listens; true when both reached TCP_ESTABLISHED within ms.
    bool handshake(uint64_t ms = 1000);
    size_t inFlight() const;
    // Sends the packets from both sides while the link runs, both sides reading as
    // data comes, until each side has read all the other sent or limitMs passed.
    void exchange(const std::vector<Bytes>& fromA, const std::vector<Bytes>& fromB, uint64_t limitMs);
    uint64_t now() const;

    // Frozen and moved off 0, which the connection reads as "no time".
    struct StartedClock : Vantor::Infra::CFrozenClock {
        StartedClock() { Vantor::Infra::advanceClockMs(1000); }
    } clock;
    PtcpEnd a;
    PtcpEnd b;
    std::atomic<uint64_t> delivered{0};
    // Datagrams longer than a peer reads, dropped as a peer's transport drops them.
    std::atomic<uint64_t> tooLong{0};
    // Set when one deliver() call had to stop: the ends kept answering each other.
    bool endless = false;

private:
    struct InFlight {
        uint64_t due;
        uint64_t order;
        int side; // written by
        Bytes bytes;
    };
    PtcpEnd& end(int side) { return side == 0 ? a : b; }

    Impairment m_imp[2];
    // Taken only around the queues: deliveries run without it, so a connection may
    // write while another thread delivers to it.
    mutable std::mutex m_mutex;
    std::deque<InFlight> m_queue[2];
    std::mt19937 m_rng;
    uint64_t m_order = 0;
};

} // namespace ptcptest

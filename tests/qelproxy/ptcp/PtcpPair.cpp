/*
 * Runs two PTCP connections over a simulated link. Each end's TcpWritePacket joins the parts it is
 * given into one datagram, records it and passes it to carry. carry filters the datagram by size,
 * by dropIf and by random impairments, then queues each copy with a due time and a write order.
 * deliver takes due datagrams out under the mutex and hands them to the opposite end without
 * holding it. tick, run, exchange and handshake are loops built on the 10 ms tick.
 */
#include "PtcpPair.h"

#include "Infra3/Time.h"

#include <algorithm>

namespace ptcptest {

Vantor::Memory::CPacket toPacket(const Bytes& b)
{
    Vantor::Memory::CPacket p(b.size());
    std::copy(b.begin(), b.end(), p.getBuffer());
    return p;
}

std::vector<Bytes> mixedPackets(size_t count, uint32_t seed)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        // Sizes fall in 1..1428. For example, i=0 and seed=1 give 1+101 = 102 bytes.
        Bytes b(1 + (i * 397 + seed * 101) % 1428);
        for (size_t k = 0; k < b.size(); ++k)
            b[k] = static_cast<uint8_t>((i + seed) * 31 + k * 7);
        out.push_back(std::move(b));
    }
    return out;
}

testing::AssertionResult sameStream(const std::vector<Bytes>& got, const std::vector<Bytes>& want)
{
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i])
            return testing::AssertionFailure() << "packet " << i << " differs (" << got[i].size() << " bytes, "
                                               << want[i].size() << " expected)";
    }
    // The common prefix is compared first, so a differing packet is reported ahead of a count
    // mismatch.
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " packets, " << want.size() << " expected";
    return testing::AssertionSuccess();
}

int PtcpEnd::TcpWritePacket(CPhonyTcp*, const PtcpPart* parts, int count)
{
    Bytes datagram;
    for (int i = 0; i < count; ++i)
        datagram.insert(datagram.end(), parts[i].data, parts[i].data + parts[i].len);
    sent.push_back(datagram);
    // The clock reading is taken before carry queues the datagram.
    sentAt.push_back(m_link->now());
    m_link->carry(m_side, std::move(datagram));
    return 0;
}

void PtcpEnd::drain()
{
    Vantor::Memory::CPacket p;
    while (tcp.recv(p, false) >= 0)
        received.emplace_back(p.getBuffer(), p.getBuffer() + p.size());
}

// Seeding the generator makes the impairment draws repeat for the same seed.
PtcpLink::PtcpLink(uint32_t seed) : a(this, 0), b(this, 1), m_rng(seed) {}

uint64_t PtcpLink::now() const { return Vantor::Infra::getElapsedMs(); }

size_t PtcpLink::inFlight() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_queue[0].size() + m_queue[1].size();
}

void PtcpLink::carry(int from, Bytes bytes)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // As a peer's transport reads it: a longer datagram is dropped whole.
    if (bytes.size() > Vantor::Qel::PTCP_MAX_DATAGRAM) {
        ++tooLong;
        return;
    }
    // Oversized datagrams have already been counted and returned above, so dropIf never sees them.
    if (dropIf && dropIf(from, bytes))
        return;
    const Impairment& imp = m_imp[from];
    std::uniform_real_distribution<double> chance(0, 1);
    if (imp.drop > 0 && chance(m_rng) < imp.drop)
        return;
    // Each copy draws its own delay and reorder, so duplicates may fall due at different times.
    const int copies = imp.duplicate > 0 && chance(m_rng) < imp.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        uint64_t delay = imp.delayMinMs;
        if (imp.delayMaxMs > imp.delayMinMs)
            delay = std::uniform_int_distribution<uint32_t>(imp.delayMinMs, imp.delayMaxMs)(m_rng);
        if (imp.reorder > 0 && chance(m_rng) < imp.reorder)
            delay += std::uniform_int_distribution<uint32_t>(1, 30)(m_rng);
        // With zero delay, the datagram is due on the next deliver call.
        m_queue[from].push_back(InFlight{now() + delay, m_order++, from, bytes});
    }
}

void PtcpLink::deliver()
{
    // Whatever is due leaves in the order it was written. Datagrams written while a round is
    // handed over come after all of it, so the next round finds them.
    size_t handed = 0;
    for (;;) {
        std::vector<InFlight> due;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            const uint64_t t = now();
            for (auto& q : m_queue) {
                // Compacts the queue in place, keeping the entries that are not yet due in their
                // order.
                size_t kept = 0;
                for (size_t i = 0; i < q.size(); ++i) {
                    if (q[i].due <= t)
                        due.push_back(std::move(q[i]));
                    else if (kept++ != i)
                        q[kept - 1] = std::move(q[i]);
                }
                q.resize(kept);
            }
        }
        if (due.empty())
            return;
        // Both directions are merged by write order.
        std::sort(due.begin(), due.end(), [](const InFlight& x, const InFlight& y) { return x.order < y.order; });
        for (InFlight& f : due) {
            // After 100000 handovers in one call, the call gives up and sets endless.
            if (handed++ == 100000) {
                endless = true;
                return;
            }
            const int side = f.side;
            ++delivered;
            end(1 - side).lastHeard = now();
            // Called without the mutex: notifyPacket may write, and carry takes the lock.
            end(1 - side).tcp.notifyPacket(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()));
        }
    }
}

void PtcpLink::tick()
{
    Vantor::Infra::advanceClockMs(10);
    // Datagrams due by the new time are delivered before the connections run their timers. The
    // second deliver then carries what those timers wrote.
    deliver();
    a.tcp.notifyClock(now());
    b.tcp.notifyClock(now());
    deliver();
}

void PtcpLink::run(uint64_t ms)
{
    // The loop runs ms/10 ticks rounded up, so 25 ms gives 3 ticks.
    for (uint64_t t = 0; t < ms; t += 10)
        tick();
}

void PtcpLink::exchange(const std::vector<Bytes>& fromA, const std::vector<Bytes>& fromB, uint64_t limitMs)
{
    size_t nextA = 0;
    size_t nextB = 0;
    for (uint64_t t = 0; t < limitMs; t += 10) {
        // Sends until send returns 0 or less. The refused packet is tried again on the next tick.
        while (nextA < fromA.size() && a.tcp.send(toPacket(fromA[nextA])) > 0)
            ++nextA;
        while (nextB < fromB.size() && b.tcp.send(toPacket(fromB[nextB])) > 0)
            ++nextB;
        tick();
        a.drain();
        b.drain();
        // Stops once each side has read at least as many packets as the other sent.
        if (a.received.size() >= fromB.size() && b.received.size() >= fromA.size())
            return;
    }
}

bool PtcpLink::handshake(uint64_t ms)
{
    if (a.tcp.connect() != 0)
        return false;
    // Hands a's opening datagram to b before the first tick.
    deliver();
    for (uint64_t t = 0; t < ms; t += 10) {
        if (a.tcp.state() == Vantor::Qel::TCP_ESTABLISHED && b.tcp.state() == Vantor::Qel::TCP_ESTABLISHED)
            return true;
        tick();
    }
    return a.tcp.state() == Vantor::Qel::TCP_ESTABLISHED && b.tcp.state() == Vantor::Qel::TCP_ESTABLISHED;
}

} // namespace ptcptest

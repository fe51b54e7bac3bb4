#include "PtcpPair.h"

#include "Infra3/Time.h"

#include <algorithm>

namespace ptcptest {

int PtcpEnd::TcpWritePacket(CPhonyTcp*, const PtcpPart* parts, int count)
{
    Bytes datagram;
    for (int i = 0; i < count; ++i)
        datagram.insert(datagram.end(), parts[i].data, parts[i].data + parts[i].len);
    sent.push_back(datagram);
    m_link->carry(m_side, std::move(datagram));
    return 0;
}

void PtcpEnd::drain()
{
    Vantor::Memory::CPacket p;
    while (tcp.recv(p, false) >= 0)
        received.emplace_back(p.getBuffer(), p.getBuffer() + p.size());
}

PtcpLink::PtcpLink(uint32_t seed) : a(this, 0), b(this, 1), m_rng(seed) {}

uint64_t PtcpLink::now() const { return Vantor::Infra::getElapsedMs(); }

void PtcpLink::carry(int from, Bytes bytes)
{
    if (dropIf && dropIf(from, bytes))
        return;
    const Impairment& imp = m_imp[from];
    std::uniform_real_distribution<double> chance(0, 1);
    if (imp.drop > 0 && chance(m_rng) < imp.drop)
        return;
    const int copies = imp.duplicate > 0 && chance(m_rng) < imp.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        uint64_t delay = imp.delayMinMs;
        if (imp.delayMaxMs > imp.delayMinMs)
            delay = std::uniform_int_distribution<uint32_t>(imp.delayMinMs, imp.delayMaxMs)(m_rng);
        if (imp.reorder > 0 && chance(m_rng) < imp.reorder)
            delay += std::uniform_int_distribution<uint32_t>(1, 30)(m_rng);
        m_queue[from].push_back(InFlight{now() + delay, m_order++, bytes});
    }
}

void PtcpLink::deliver()
{
    for (int round = 0;; ++round) {
        if (round == 100000) {
            endless = true;
            return;
        }
        const uint64_t t = now();
        int side = -1;
        size_t index = 0;
        uint64_t bestOrder = UINT64_MAX;
        for (int s = 0; s < 2; ++s) {
            for (size_t i = 0; i < m_queue[s].size(); ++i) {
                const InFlight& f = m_queue[s][i];
                if (f.due <= t && f.order < bestOrder) {
                    bestOrder = f.order;
                    side = s;
                    index = i;
                }
            }
        }
        if (side < 0)
            return;
        Bytes bytes = std::move(m_queue[side][index].bytes);
        m_queue[side].erase(m_queue[side].begin() + static_cast<std::ptrdiff_t>(index));
        ++delivered;
        end(1 - side).tcp.notifyPacket(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
}

void PtcpLink::tick()
{
    Vantor::Infra::advanceClockMs(10);
    deliver();
    a.tcp.notifyClock(now());
    b.tcp.notifyClock(now());
    deliver();
}

void PtcpLink::run(uint64_t ms)
{
    for (uint64_t t = 0; t < ms; t += 10)
        tick();
}

bool PtcpLink::handshake(uint64_t ms)
{
    if (a.tcp.connect() != 0)
        return false;
    deliver();
    for (uint64_t t = 0; t < ms; t += 10) {
        if (a.tcp.state() == Vantor::Qel::TCP_ESTABLISHED && b.tcp.state() == Vantor::Qel::TCP_ESTABLISHED)
            return true;
        tick();
    }
    return a.tcp.state() == Vantor::Qel::TCP_ESTABLISHED && b.tcp.state() == Vantor::Qel::TCP_ESTABLISHED;
}

} // namespace ptcptest

// PTCP over real UDP sockets on 127.0.0.1: sockets, an event recorder and waiting.
#pragma once

#include "Infra3/TestSeams.h"
#include "QelPtcp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ptcpudp {

// A UDP socket bound to 127.0.0.1 on a port the kernel chose; closed with the object.
struct UdpSocket {
    int fd = -1;
    int port = 0;
    UdpSocket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            port = ntohs(sa.sin_port);
    }
    ~UdpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    // Hands the descriptor to an owner that closes it.
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// Polls cond every millisecond; false when it did not come true within ms.
inline bool waitFor(const std::function<bool()>& cond, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline Vantor::Memory::CPacket packetOf(const std::vector<uint8_t>& bytes)
{
    Vantor::Memory::CPacket p(bytes.size());
    if (p.valid() && !bytes.empty())
        std::copy(bytes.begin(), bytes.end(), p.getBuffer());
    return p;
}

inline std::vector<uint8_t> bytesOf(const Vantor::Memory::CPacket& p)
{
    return std::vector<uint8_t>(p.getBuffer(), p.getBuffer() + p.size());
}

// One open connection's sending side and its peer's reading side, as a user of either
// interface sees them.
struct PacketEnds {
    std::function<int(Vantor::Memory::CPacket&)> send;
    std::function<int(Vantor::Memory::CPacket*, int, int&)> writev;
    std::function<int()> error;
    // The peer's next packet, peeked and then popped; false when none is readable.
    std::function<bool(std::vector<uint8_t>&)> read;
};

// Sends the largest packet, one a byte larger, one of 15 400 bytes and a small one, by send
// or by writev (where each refused packet goes behind one that fits, which must stay
// unqueued too): the two large ones are refused with PTCP_EMSGSIZE, the peer reads the largest
// whole and then the small one, and nothing else.
inline void checkLargestPacket(const PacketEnds& e, bool byWritev)
{
    auto filled = [](size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(seed + i * 13);
        return v;
    };
    const std::vector<uint8_t> largest = filled(Vantor::Qel::PTCP_MAX_PACKET_SIZE, 1), after = filled(100, 2);
    auto put = [&](const std::vector<uint8_t>& bytes) {
        Vantor::Memory::CPacket p = packetOf(bytes);
        if (!byWritev)
            return e.send(p);
        Vantor::Memory::CPacket ps[2] = {packetOf(filled(50, 3)), p};
        int written = -1;
        // a packet that fits goes first only where the call is to be refused
        const bool refused = bytes.size() > static_cast<size_t>(Vantor::Qel::PTCP_MAX_PACKET_SIZE);
        const int r = refused ? e.writev(ps, 2, written) : e.writev(ps + 1, 1, written);
        EXPECT_EQ(written, refused ? 0 : 1);
        return r;
    };
    EXPECT_EQ(put(largest), Vantor::Qel::PTCP_MAX_PACKET_SIZE);
    for (size_t size : {static_cast<size_t>(Vantor::Qel::PTCP_MAX_PACKET_SIZE) + 1, size_t{15400}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(put(filled(size, 4)), -1);
        EXPECT_EQ(e.error(), Vantor::Qel::PTCP_EMSGSIZE);
    }
    EXPECT_EQ(put(after), 100);
    std::vector<std::vector<uint8_t>> got;
    const bool two = waitFor([&] {
        std::vector<uint8_t> in;
        while (e.read(in))
            got.push_back(in);
        return got.size() >= 2;
    });
    EXPECT_TRUE(two) << got.size() << " packets read";
    const std::vector<std::vector<uint8_t>> want = {largest, after};
    EXPECT_TRUE(got == want) << got.size() << " packets read, the first of " << (got.empty() ? 0 : got[0].size())
                             << " bytes";
}

// Counts what a connection reports.
class Recorder : public Vantor::Qel::IPtcpNotify {
public:
    void onConnect(int result) override
    {
        lastConnect = result;
        ++connects;
    }
    void onException(int) override { ++exceptions; }
    void onClose() override { ++closes; }
    void onReadEnable() override { ++reads; }
    void onWriteEnable() override { ++writes; }
    ~Recorder() override = default;

    std::atomic<int> connects{0};
    std::atomic<int> lastConnect{-1};
    std::atomic<int> exceptions{0};
    std::atomic<int> closes{0};
    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
};

} // namespace ptcpudp

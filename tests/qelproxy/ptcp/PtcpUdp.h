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

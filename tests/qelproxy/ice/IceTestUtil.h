// Helpers of the ICE suites: sockets, agent configurations, result sinks, datagrams.
#pragma once

#include "nattraver/iceagent/IICEAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace icetest {

using Vantor::NATTraver::ConnInfo;
using Vantor::NATTraver::IceCandidate;
using Vantor::NATTraver::IceConfig;
using Vantor::NATTraver::IICEAgent;

// UDP socket bound on ip (port 0: the kernel's choice); -1 on failure.
inline int bindUdp(const char* ip, int* port = nullptr, int wantPort = 0)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(wantPort));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    // getsockname reads back the address actually bound, so with wantPort 0 the kernel's chosen
    // port reaches the caller; if either bind or getsockname fails, the socket is closed before -1
    // is returned, so no descriptor is left open.
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    if (port)
        *port = ntohs(sa.sin_port);
    return fd;
}

inline bool sendUdp(int fd, const std::string& ip, int port, const std::string& payload)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    // Success only when the whole payload left in one datagram; a short send counts as failure.
    return ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa)
           == static_cast<ssize_t>(payload.size());
}

struct Datagram {
    std::string bytes;
    std::string ip;
    int port = 0;
};

// Next datagram on fd within timeoutMs; false when none came.
inline bool recvUdp(int fd, int timeoutMs, Datagram& out)
{
    pollfd p{fd, POLLIN, 0};
    // poll returns 1 only when fd is readable; a time-out (0) and an error (-1, EINTR included)
    // both count as no datagram.
    if (::poll(&p, 1, timeoutMs) != 1)
        return false;
    // A UDP datagram longer than 2048 bytes is cut to this size, so its bytes would no longer
    // compare equal to a longer expected payload.
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    out.bytes.assign(buf, static_cast<size_t>(n));
    out.ip = text;
    out.port = ntohs(from.sin_port);
    return true;
}

// Waits for payload on fd, skipping left-over checks of the handshake.
inline bool awaitPayload(int fd, const std::string& payload, int timeoutMs, Datagram* got = nullptr)
{
    // The deadline is fixed once, so stray datagrams do not stretch the total wait: with 2000 ms
    // and a stray check at 300 ms, the next poll waits only about 1700 ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        // A receive failure or a mismatching datagram just loops again; only the deadline ends the
        // wait with false.
        if (left <= 0)
            return false;
        Datagram d;
        if (recvUdp(fd, left, d) && d.bytes == payload) {
            if (got)
                *got = d;
            return true;
        }
    }
}

inline bool fdIsOpen(int fd)
{
    // F_GETFD fails on a closed descriptor, so this tells whether fd is still open without
    // changing it.
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

inline IceCandidate candidate(const std::string& ip, int port)
{
    IceCandidate c;
    // Zeroing first leaves every other field 0 and the address NUL-terminated; snprintf cuts an
    // over-long ip to fit.
    std::memset(&c, 0, sizeof c);
    std::snprintf(c.address, sizeof c.address, "%s", ip.c_str());
    c.port = port;
    return c;
}

inline IceConfig makeConfig(int fd, const char* ownId, const char* peerId, unsigned timeout,
                            const std::vector<IceCandidate>& candidates, int localT, int remoteT)
{
    IceConfig c;
    std::memset(&c, 0, sizeof c);
    c.fd = fd;
    // Exactly sizeof ownIdentity bytes are copied, so the identities are raw bytes that need no
    // terminator, but each source must be at least that long.
    std::memcpy(c.ownIdentity, ownId, sizeof c.ownIdentity);
    std::memcpy(c.peerIdentity, peerId, sizeof c.peerIdentity);
    c.timeout = timeout;
    // The copy stops after 16 entries.
    for (size_t i = 0; i < candidates.size() && i < 16; ++i)
        c.candidates[i] = candidates[i];
    c.candidateCount = static_cast<int>(candidates.size());
    c.localValueT = localT;
    c.remoteValueT = remoteT;
    return c;
}

// Collects what the agent's handler reports.
struct ResultSink {
    std::mutex lock;
    std::condition_variable cv;
    int calls = 0;
    bool ok = false;
    int user = 0;
    ConnInfo info{};
    std::chrono::steady_clock::time_point at;

    // Each report overwrites the previous one, while calls keeps counting, so a test can detect a
    // second report; a null result leaves the earlier info in place.
    void onResult(bool success, ConnInfo* result, int userValue)
    {
        std::lock_guard<std::mutex> g(lock);
        ++calls;
        ok = success;
        user = userValue;
        if (result)
            info = *result;
        at = std::chrono::steady_clock::now();
        cv.notify_all();
    }
    // True once the handler has run; false at the time-out.
    bool wait(int timeoutMs)
    {
        std::unique_lock<std::mutex> g(lock);
        // The predicate also covers a report that arrived before wait was called, and spurious
        // wake-ups.
        return cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return calls > 0; });
    }
};

// Restores the process-wide ranges when a test ends.
struct RangeGuard {
    // The three ranges are read at construction, so the guard must exist before a test changes
    // them; the destructor writes them back.
    int d = IICEAgent::getDefaultRange();
    int r = IICEAgent::getConeVsSymmRange();
    int s = IICEAgent::getSymmVsSymmRange();
    ~RangeGuard()
    {
        IICEAgent::setDefaultRange(d);
        IICEAgent::setConeVsSymmRange(r);
        IICEAgent::setSymmVsSymmRange(s);
    }
};

} // namespace icetest

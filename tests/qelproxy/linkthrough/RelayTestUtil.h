// Helpers of the relay suites: reaching into the relay set-up, and driving it.
#pragma once

#include "Infra3/Time.h"
#include "LinkThrough/P2PLinkThroughRelay.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

namespace Vantor {
namespace Qel {

struct RelayTestAccess {
    static int fd(CP2PLinkThroughRelay& relay) { return relay.m_socket->getFd(); }
    static int32_t cseq(CP2PLinkThroughRelay& relay) { return relay.m_cseq; }
};

} // namespace Qel
} // namespace Vantor

namespace relaytest {

inline int localPortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : -1;
}

// Heartbeats every 10 ms on the real clock until done() or timeoutMs; the result of done().
inline bool driveUntil(Vantor::Qel::CP2PLinkThroughRelay& relay, const std::function<bool()>& done, int timeoutMs,
                       const std::function<void()>& alsoEachPass = std::function<void()>())
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < until) {
        if (alsoEachPass)
            alsoEachPass();
        relay.heartbeat(Vantor::Infra::getElapsedMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace relaytest

// The pair with sends, reads and clock ticks on three threads, as the transport's
// caller, reactor and timer threads use a connection.
#include "PtcpPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ptcptest;
using namespace Vantor::Qel;

TEST(PtcpThreads, SendReadAndTickOnThreeThreads)
{
    PtcpLink link(11);
    ASSERT_EQ(link.a.tcp.setOption(1, 10), 0);
    ASSERT_EQ(link.b.tcp.setOption(1, 10), 0);
    ASSERT_TRUE(link.handshake());
    link.setImpairment(0, Impairment{0.02, 0.02, 0.05, 0, 10});
    const auto fromA = mixedPackets(1500, 21);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<bool> done{false};

    std::thread sender([&] {
        size_t next = 0;
        while (next < fromA.size() && std::chrono::steady_clock::now() < deadline) {
            if (link.a.tcp.send(toPacket(fromA[next])) > 0)
                ++next;
            else
                std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        while (link.b.received.size() < fromA.size() && std::chrono::steady_clock::now() < deadline) {
            link.b.drain();
            std::this_thread::yield();
        }
        done = true;
    });
    // 10 ms of library time per real millisecond, so the reader keeps up and the
    // window never stays shut long enough for the sender to give up
    std::thread ticker([&] {
        while (!done) {
            link.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    sender.join();
    reader.join();
    ticker.join();
    EXPECT_TRUE(sameStream(link.b.received, fromA));
    EXPECT_EQ(link.a.tcp.state(), TCP_ESTABLISHED);
    EXPECT_EQ(link.b.tcp.state(), TCP_ESTABLISHED);
}

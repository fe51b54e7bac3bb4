// A proxy channel taking over a PTCP channel swaps its read callback while the reactor
// thread reports received data.
#include "PTCP/PtcpChannel.h"
#include "PtcpUdp.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ptcpudp;
using namespace Vantor::Qel;
using Vantor::Memory::CPacket;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::ConnInfo;
using Vantor::NATTraver::Socket;

namespace {

struct Owner {
    void onRead(uint64_t, uint32_t id)
    {
        lastId = id;
        ++calls;
    }
    std::atomic<uint32_t> lastId{0};
    std::atomic<int> calls{0};
};

// The memset leaves the local address zeroed; only the remote is filled in, and the socket's
// descriptor passes to the channel.
PtcpChannelPtr channel(UdpSocket& mine, int peerPort, Owner& owner)
{
    ConnInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.remote.address, "127.0.0.1");
    info.remote.port = peerPort;
    PtcpChannelPtr c;
    CPtcpChannelMng::create(c, 0, 0x20000, 0xFFFF, PtcpReadCallback(&Owner::onRead, &owner), info,
                            TSharedPtr<Socket>(new Socket(mine.release(), true)), "device-swap", 1);
    return c;
}

} // namespace

TEST(PtcpChannelThreads, ReadCallbackSwapDuringTraffic)
{
    UdpSocket sa, sb;
    const int pa = sa.port, pb = sb.port;
    Owner ownerA, first, second;
    PtcpChannelPtr a = channel(sa, pb, ownerA);
    PtcpChannelPtr b = channel(sb, pa, first);
    ASSERT_TRUE(b->listen());
    ASSERT_TRUE(a->connect());
    ASSERT_TRUE(waitFor([&] { return b->getState() == PtcpChannelConnSuccess; }));

    // 3000 packets of 600 bytes; the sender waits 200 us whenever the channel refuses a packet.
    const int total = 3000;
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        int sent = 0;
        while (sent < total && !stop) {
            CPacket p = packetOf(std::vector<uint8_t>(600, static_cast<uint8_t>(sent)));
            if (a->send(p) > 0)
                ++sent;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The reads are spread over at least kSwaps swaps, however quick the transfer is.
    constexpr int kSwaps = 20;
    std::atomic<int> swaps{0};
    std::thread reader([&] {
        while (received < total && !stop) {
            CPacket in;
            // received * kSwaps / total is the number of swaps due by now, and the reader pauses
            // while swaps lags behind it, e.g. at 450 of 3000, 450 * 20 / 3000 = 3, so it waits
            // until swaps reaches 3.
            if (received * kSwaps / total > swaps) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            } else if (b->recv(in) > 0) {
                b->pop();
                ++received;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });
    Owner* owners[2] = {&first, &second};
    const bool done = waitFor(
        [&] {
            // Each poll swaps b's read callback between the two owners, chosen by whether the
            // count is odd or even.
            b->setReadCallback(PtcpReadCallback(&Owner::onRead, owners[++swaps % 2]));
            return received == total;
        },
        60000);
    stop = true;
    sender.join();
    reader.join();
    ASSERT_TRUE(done) << received << " of " << total;
    EXPECT_GE(swaps.load(), kSwaps);
    EXPECT_GT(first.calls, 0);
    // The second owner got reports carrying b's id, so the swapped callback was the one called.
    EXPECT_GT(second.calls, 0);
    EXPECT_EQ(second.lastId, b->getId());
    const uint32_t ida = a->getId(), idb = b->getId();
    // The local pointers go before the table entries are destroyed by id.
    a.reset();
    b.reset();
    EXPECT_TRUE(CPtcpChannelMng::destroy(ida));
    EXPECT_TRUE(CPtcpChannelMng::destroy(idb));
}

// The device-wide session bound against Syns that arrive on many channels at once, with the
// device's heartbeat bringing each channel's count up to date meanwhile. Every slot is
// taken, and never one more.
#include "ChannelServerAccess.h"

#include "../proxy/ChannelBed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace chanbed;

namespace {

const bool kQuiet = (Vantor::Infra::setLogLevel(0), true);

// Closes what waits in the listener's queue, so rounds never fill it.
void drainAccepts(int listener)
{
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        ::close(c);
    }
}

} // namespace

TEST(HostileSessionBound, SynsOnManyChannelsAtOnceTakeExactlyTheDeviceBound)
{
    const int bound = 8;
    const int channels = 12;
    const int synsEach = 3;
    const int rounds = 60;
    int port = 0;
    const int listener = listenLoopback(port);
    ASSERT_GE(listener, 0);
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig);
        ASSERT_TRUE(config->setConfig(PROXY_OPTION_MAX_SESSIONS, bound));
        std::vector<std::unique_ptr<CProxyChannelServer>> chans;
        for (int i = 0; i < channels; ++i) {
            UdpSocket u;
            const int own = u.port;
            chans.emplace_back(new CProxyChannelServer("bound-peer", adopt(u), connInfo(own, 9), 2, config,
                                                       linkThroughP2P, ChannelSwitchHandler()));
        }
        // The threads are made first and wait blocked: spinning while the others are made
        // starves their making on a busy machine (tens of seconds under the race checker).
        std::mutex startLock;
        std::condition_variable started;
        bool go = false;
        auto waitForGo = [&] {
            std::unique_lock<std::mutex> l(startLock);
            started.wait(l, [&] { return go; });
        };
        std::atomic<bool> done{false};
        std::thread beat([&] {
            waitForGo();
            while (!done)
                for (auto& c : chans)
                    c->heartbeat();
        });
        std::vector<std::thread> openers;
        for (int i = 0; i < channels; ++i) {
            openers.emplace_back([&, i] {
                waitForGo();
                for (int s = 0; s < synsEach; ++s) {
                    CPacket syn = makeSynPacket(static_cast<uint32_t>(i * 100 + s + 1), "127.0.0.1",
                                                static_cast<uint16_t>(port));
                    ChannelServerTestAccess::dispatch(*chans[i], syn);
                }
            });
        }
        {
            std::lock_guard<std::mutex> l(startLock);
            go = true;
        }
        started.notify_all();
        for (auto& t : openers)
            t.join();
        done = true;
        beat.join();
        size_t held = 0;
        for (auto& c : chans) {
            c->heartbeat();
            held += c->sessionCount();
        }
        EXPECT_EQ(held, static_cast<size_t>(bound));
        EXPECT_EQ(config->sessions(), bound);
        chans.clear();
        EXPECT_EQ(config->sessions(), 0);
        drainAccepts(listener);
    }
    ::close(listener);
}

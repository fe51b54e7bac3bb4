// The device-wide session bound against Syns that arrive on many channels at once, with the
// device's heartbeat bringing each channel's count up to date meanwhile. Every slot is
// taken, and never one more.
#include "ChannelServerAccess.h"

#include "../proxy/ChannelBed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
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

// The test's threads, made once and released round by round: twelve openers against a
// heartbeat that runs until they are through. Making thirteen threads a round took most of
// the time under the race checker (each new thread's thread-local block is cleared, and the
// checker keeps its own large state there): 132 s once on a loaded machine.
class Crew {
public:
    Crew(int openers, const std::function<void(int)>& open, const std::function<void()>& beat)
    {
        m_threads.emplace_back([this, beat] {
            for (int r = 0; waitFor(r); ++r) {
                while (m_beating.load())
                    beat();
                std::lock_guard<std::mutex> l(m_lock);
                m_beatRound = r;
                m_changed.notify_all();
            }
        });
        for (int i = 0; i < openers; ++i) {
            m_threads.emplace_back([this, open, i] {
                for (int r = 0; waitFor(r); ++r) {
                    open(i);
                    std::lock_guard<std::mutex> l(m_lock);
                    --m_openersLeft;
                    m_changed.notify_all();
                }
            });
        }
        m_openers = openers;
    }
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_over = true;
        }
        m_changed.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    // Releases the openers and the heartbeat together; returns once the openers are through
    // and the heartbeat has stopped.
    void run(int round)
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_round = round;
        m_openersLeft = m_openers;
        m_beating = true;
        m_changed.notify_all();
        m_changed.wait(l, [&] { return m_openersLeft == 0; });
        m_beating = false;
        m_changed.wait(l, [&] { return m_beatRound == round; });
    }

private:
    // Waits blocked for round r: spinning while the others are made or set up starves them
    // on a busy machine. False once the crew is dismissed.
    bool waitFor(int r)
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_changed.wait(l, [&] { return m_round >= r || m_over; });
        return !m_over;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_round = -1;
    int m_openers = 0;
    int m_openersLeft = 0;
    int m_beatRound = -1;
    bool m_over = false;
    std::atomic<bool> m_beating{false};
    std::vector<std::thread> m_threads;
};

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
    // Set up by this thread before each round is released.
    std::vector<std::unique_ptr<CProxyChannelServer>> chans;
    Crew crew(
        channels,
        [&](int i) {
            for (int s = 0; s < synsEach; ++s) {
                CPacket syn
                    = makeSynPacket(static_cast<uint32_t>(i * 100 + s + 1), "127.0.0.1", static_cast<uint16_t>(port));
                ChannelServerTestAccess::dispatch(*chans[static_cast<size_t>(i)], syn);
            }
        },
        [&] {
            for (auto& c : chans)
                c->heartbeat();
        });
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig);
        ASSERT_TRUE(config->setConfig(PROXY_OPTION_MAX_SESSIONS, bound));
        for (int i = 0; i < channels; ++i) {
            UdpSocket u;
            const int own = u.port;
            chans.emplace_back(new CProxyChannelServer("bound-peer", adopt(u), connInfo(own, 9), 2, config,
                                                       linkThroughP2P, ChannelSwitchHandler()));
        }
        crew.run(round);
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

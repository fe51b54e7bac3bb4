// The link-switch queue of the STUN prober: one task per pass, LinkSwitchSpace apart,
// removal by callback, and removal that waits for a running task.
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"
#include "Proxy/ProxyClientConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Vantor::Qel;
using Vantor::Infra::getElapsedMs;

namespace {

// What ran, in order.
std::vector<std::string> g_ran;

struct Channel {
    std::string name;
    void onPermit() { g_ran.push_back(name); }
    void other() { g_ran.push_back(name + "/other"); }
};

void plainTask()
{
    g_ran.push_back("plain");
}

class LinkSwitchQueueTest : public ::testing::Test {
protected:
    void SetUp() override { g_ran.clear(); }
    CMultiStunClient m_prober{false};
};

TEST_F(LinkSwitchQueueTest, ARequestTimeAlreadyQueuedIsRefused)
{
    Channel a{"a"}, b{"b"};
    EXPECT_TRUE(m_prober.addLinkSwitchTask(5000, LinkSwitchTask(&Channel::onPermit, &a)));
    EXPECT_FALSE(m_prober.addLinkSwitchTask(5000, LinkSwitchTask(&Channel::onPermit, &b)));
    EXPECT_TRUE(m_prober.addLinkSwitchTask(5001, LinkSwitchTask(&Channel::onPermit, &b)));
    EXPECT_FALSE(m_prober.addLinkSwitchTask(6000, LinkSwitchTask()));
    m_prober.setLinkSwitchSpace(-1);
    for (uint64_t now = 1; now <= 4; ++now)
        m_prober.dealLinkSwitchTask(now);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "b"}));
}

TEST_F(LinkSwitchQueueTest, OldestFirstOnePerPassSpaceApart)
{
    EXPECT_EQ(m_prober.getLinkSwitchSpace(), 120000);
    Channel a{"a"}, b{"b"}, c{"c"};
    // Queued out of order: the request time decides.
    ASSERT_TRUE(m_prober.addLinkSwitchTask(300, LinkSwitchTask(&Channel::onPermit, &b)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(200, LinkSwitchTask(&Channel::onPermit, &a)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(400, LinkSwitchTask(&Channel::onPermit, &c)));
    struct Step {
        uint64_t now;
        std::vector<std::string> ran;
    } steps[] = {
        {1000, {"a"}},                        // nothing has run yet: at once
        {1100, {"a"}},
        {121000, {"a"}},                      // not past the space
        {121001, {"a", "b"}},
        {121002, {"a", "b"}},
        {241001, {"a", "b"}},
        {241002, {"a", "b", "c"}},
        {999999, {"a", "b", "c"}},            // queue empty
    };
    for (const Step& s : steps) {
        m_prober.dealLinkSwitchTask(s.now);
        EXPECT_EQ(g_ran, s.ran) << "at " << s.now;
    }
}

TEST_F(LinkSwitchQueueTest, SpaceOfMinusOneRunsOnePerPass)
{
    Channel a{"a"}, b{"b"};
    m_prober.setLinkSwitchSpace(-1);
    EXPECT_EQ(m_prober.getLinkSwitchSpace(), -1);
    ASSERT_TRUE(m_prober.addLinkSwitchTask(1, LinkSwitchTask(&Channel::onPermit, &a)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(2, LinkSwitchTask(&Channel::onPermit, &b)));
    m_prober.dealLinkSwitchTask(7000);
    EXPECT_EQ(g_ran.size(), 1u);
    m_prober.dealLinkSwitchTask(7000);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "b"}));
}

TEST_F(LinkSwitchQueueTest, RemovalTakesTheEarliestEqualCallback)
{
    Channel a{"a"}, b{"b"}, a2{"a2"};
    ASSERT_TRUE(m_prober.addLinkSwitchTask(10, LinkSwitchTask(&Channel::onPermit, &a)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(20, LinkSwitchTask(&Channel::onPermit, &b)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(30, LinkSwitchTask(&Channel::onPermit, &a)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(40, LinkSwitchTask(&Channel::other, &b)));
    ASSERT_TRUE(m_prober.addLinkSwitchTask(50, LinkSwitchTask(&plainTask)));
    // Neither another object with the same function nor another function of the object.
    m_prober.delLinkSwitchTask(LinkSwitchTask(&Channel::onPermit, &a2));
    m_prober.delLinkSwitchTask(LinkSwitchTask(&Channel::other, &a));
    // Only the earliest of a's two entries, then b's other function, then the plain one.
    m_prober.delLinkSwitchTask(LinkSwitchTask(&Channel::onPermit, &a));
    m_prober.delLinkSwitchTask(LinkSwitchTask(&Channel::other, &b));
    m_prober.setLinkSwitchSpace(0);
    for (uint64_t now = 100; now < 110; ++now)
        m_prober.dealLinkSwitchTask(now);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b", "a", "plain"}));
    m_prober.delLinkSwitchTask(LinkSwitchTask(&plainTask)); // nothing queued: nothing happens
}

// A channel that removes its queued entry when it goes; its task takes a while.
struct SlowChannel {
    std::atomic<bool> started{false};
    bool finished = false; // written by the task, read by the destructor: the queue lock orders them
    bool* seenFinished;
    CMultiStunClient* prober;
    SlowChannel(CMultiStunClient* p, bool* seen) : seenFinished(seen), prober(p) {}
    ~SlowChannel()
    {
        prober->delLinkSwitchTask(LinkSwitchTask(&SlowChannel::onPermit, this));
        *seenFinished = finished;
    }
    void onPermit()
    {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        finished = true;
    }
};

TEST(LinkSwitchQueueThreadTest, ARunningTaskEndsBeforeItsChannelIsGone)
{
    CMultiStunClient prober(true);
    bool seenFinished = false;
    auto* channel = new SlowChannel(&prober, &seenFinished);
    ASSERT_TRUE(prober.addLinkSwitchTask(getElapsedMs(), LinkSwitchTask(&SlowChannel::onPermit, channel)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!channel->started && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(channel->started);
    delete channel;
    EXPECT_TRUE(seenFinished);
}

// Option 16 of a proxy client sets the space of the library's prober, whose thread
// runs the queue: the first at its next pass, the second one space later.
// The library clock reads 0 in its first millisecond, so a stamp of 0 is a real time:
// whether the task ran is kept apart from when.
struct Stamp {
    std::atomic<uint64_t> at{0};
    std::atomic<bool> ran{false};
    void onPermit()
    {
        at = getElapsedMs();
        ran = true;
    }
};

TEST(LinkSwitchQueueThreadTest, TheLibraryProberRunsQueuedSwitchesSpaceApart)
{
    const int64_t space = 300;
    CProxyClientConfig config;
    ASSERT_TRUE(config.setConfig(PROXY_OPTION_LINK_SWITCH_SPACE, static_cast<int>(space)));
    CMultiStunClient* prober = CMultiStunClient::instance();
    EXPECT_EQ(prober, CMultiStunClient::instance());
    ASSERT_EQ(prober->getLinkSwitchSpace(), space);
    Stamp first, second;
    const uint64_t queued = getElapsedMs();
    ASSERT_TRUE(prober->addLinkSwitchTask(queued, LinkSwitchTask(&Stamp::onPermit, &first)));
    ASSERT_TRUE(prober->addLinkSwitchTask(queued + 1, LinkSwitchTask(&Stamp::onPermit, &second)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!second.ran && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(first.ran);
    ASSERT_TRUE(second.ran);
    // A pass is 100 ms; a loaded machine may stretch one, not three.
    EXPECT_LE(first.at - queued, 300u);
    EXPECT_GE(second.at - first.at, static_cast<uint64_t>(space));
    EXPECT_LE(second.at - first.at, static_cast<uint64_t>(space) + 300u);
}

TEST(LibraryProberTest, MadeOnceWithItsThreadAndStoppedAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The log goes to standard output; the child sends it where the death test reads.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            CMultiStunClient* prober = CMultiStunClient::instance();
            if (prober != CMultiStunClient::instance() || prober->isStopped() ||
                std::string(prober->getName()) != "multi stun client thread")
                _exit(3);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "Stop CMultiStunClient\n");
}

} // namespace

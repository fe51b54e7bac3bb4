// State texts through the exported table.
#include "QelStates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor::Qel;

namespace {
template <typename E>
std::string text(E value, unsigned size = 256)
{
    // One byte more than offered, all '#', so bytes the call leaves unwritten stay visible and the
    // last byte is never handed out.
    std::vector<char> buf(size + 1, '#');
    if (!CStateHelp::instance()->state2String(value, buf.data(), size))
        return "<none>";
    // strnlen stops at size, so a text written without a terminator is read only up to the offered
    // bytes and never past them.
    return std::string(buf.data(), strnlen(buf.data(), size));
}

template <typename E>
void expectTexts(const std::vector<std::pair<int, const char*>>& table, int maxValue)
{
    for (int v = -1; v <= maxValue + 1; ++v) {
        const char* want = "<none>";
        for (const auto& kv : table) {
            if (kv.first == v)
                want = kv.second;
        }
        // The trailing << v names the failing value in the message.
        EXPECT_EQ(text(static_cast<E>(v)), want) << v;
    }
}
} // namespace

TEST(StateHelpTest, EveryTextAndEveryGap)
{
    expectTexts<ProxyState>({{0, "Proxy Unauthorized"}, {1, "Proxy Forbidden"}, {2, "Proxy Offline"}, {3, "Proxy Online"}}, 3);
    expectTexts<P2PChannelState>({{0, "p2p channel Init"}, {1, "p2p channel Active"}, {2, "p2p channel NonExist"}}, 2);
    expectTexts<ChannelState>({{0, "direct channel Init"},
                               {1, "direct channel Wait Stun"},
                               {2, "direct channel Stun Start"},
                               {3, "direct channel Stun Sucess"},
                               {4, "direct channel Stun Fail"},
                               {5, "direct channel Wait Ice"},
                               {6, "direct channel Ice Start"},
                               {7, "direct channel Ice Sucess"},
                               {8, "direct channel Ice Fail"},
                               {9, "direct channel Exception"},
                               {10, "direct channel Finish"}},
                              10);
    expectTexts<ProxyChannelState>(
        {{0, "proxy channel Init"}, {1, "proxy channel Disconnect"}, {2, "proxy channel Conn Sucess"}}, 2);
    expectTexts<P2PState>({{0, "p2p client Init"},
                           {1, "p2p client Config"},
                           {2, "p2p client OffLine"},
                           {3, "p2p client Login"},
                           {4, "p2p client Unauthorized"},
                           {5, "p2p client Forbidden"},
                           {6, "p2p client Online"}},
                          6);
    // 5 is left out on purpose, so expectTexts requires the value 5 to have no text.
    expectTexts<SessionState>({{0, "Session Init"},
                               {1, "Session Conn"},
                               {2, "Session Conn RepeatId"},
                               {3, "Session Conn Fail"},
                               {4, "Session Conn Timeout"},
                               {6, "Session Conn Sucess"},
                               {7, "Session DisConnect"}},
                              7);
    // 13 to 15 are left out, so those values must return false, along with -1 and 20.
    expectTexts<RelayChannelState>({{0, "relay channel Init"},
                                    {1, "relay channel GetRelayStart"},
                                    {2, "relay channel GetRelaySuccess"},
                                    {3, "relay channel GetRelayFail"},
                                    {4, "relay channel AgentStart"},
                                    {5, "relay channel AgentSuccess"},
                                    {6, "relay channel AgentFail"},
                                    {7, "relay channel StunStart"},
                                    {8, "relay channel StunSuccess"},
                                    {9, "relay channel StunFail"},
                                    {10, "relay channel BindTokenStart"},
                                    {11, "relay channel BindTokenSuccess"},
                                    {12, "relay channel BindTokenFail"},
                                    {16, "relay channel IceWaitConfig"},
                                    {17, "relay channel IceStart"},
                                    {18, "relay channel IceSucess"},
                                    {19, "relay channel IceFail"}},
                                   19);
    expectTexts<LocalChannelState>(
        {{0, "local channel Init"}, {1, "local channel Wait"}, {2, "local channel Success"}, {3, "local channel Fail"}},
        3);
    expectTexts<PtcpChannelState>({{0, "ptcp channel Init"},
                                   {1, "ptcp channel Conn Start"},
                                   {2, "ptcp channel Conn Fail"},
                                   {3, "ptcp channel Conn Success"},
                                   {4, "ptcp channel Disconnect"}},
                                  4);
}

TEST(StateHelpTest, BufferRules)
{
    CStateHelp* help = CStateHelp::instance();
    // A value without text leaves the buffer as it was.
    char buf[32];
    // Every byte set to 'x' so any write by a failing call would show in the comparison below.
    memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(help->state2String(static_cast<SessionState>(5), buf, sizeof buf));
    EXPECT_FALSE(help->state2String(static_cast<RelayChannelState>(14), buf, sizeof buf));
    // Both failed calls left all 32 bytes as 'x'.
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(32, 'x'));

    // The longest text fits 32 bytes with its terminator; the rest is zero-filled.
    ASSERT_TRUE(help->state2String(RelayBindTokenSuccess, buf, sizeof buf));
    // The text is 30 characters ("relay channel " is 14 and "BindTokenSuccess" is 16), so the
    // terminator lands at index 30.
    EXPECT_STREQ(buf, "relay channel BindTokenSuccess");
    EXPECT_EQ(buf[30], '\0');
    // Index 31 is past the terminator and still reads zero, which shows the padding.
    EXPECT_EQ(buf[31], '\0');

    // strncpy with the size given: no byte past it, no terminator when the text is longer.
    char small[12];
    memset(small, 'x', sizeof small);
    // Only 8 of the 12 bytes are offered, fewer than the text needs.
    ASSERT_TRUE(help->state2String(ProxyChannelConnSuccess, small, 8));
    // The first 8 characters are copied with no terminator, and bytes 8 to 11 keep their 'x'.
    EXPECT_EQ(std::string(small, 12), std::string("proxy chxxxx"));
    // A null buffer makes the call return false instead of writing.
    EXPECT_FALSE(help->state2String(ProxyOnline, nullptr, 8));
}

TEST(StateHelpTest, OneInstanceAcrossThreads)
{
    // Each thread writes only its own slot, so no lock is needed. The joins finish before any slot
    // is read.
    std::vector<CStateHelp*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = CStateHelp::instance(); });
    for (auto& t : threads)
        t.join();
    for (CStateHelp* p : seen)
        EXPECT_EQ(p, CStateHelp::instance());
    EXPECT_NE(CStateHelp::instance(), nullptr);
}

// The STUN prober on loopback, driven pass by pass on the frozen library clock, against
// the P2P service stand-in (and, where the datagrams themselves matter, test sockets).
#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"
#include "nattraver/net/Address.h"

#include "ProberTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Vantor::Qel;
using namespace Vantor::Infra;
using probertest::answer200;
using probertest::receive;
using probertest::Service;
using probertest::stunBody;
using probertest::Udp;
using probertest::waitFor;

namespace {

const char kIp[] = "127.0.0.1";
// What getValueT reports before any measurement has finished; a measurement that fails keeps
// whatever value was there, so a prober that never measured still reports this.
const int kUnknown = CMultiStunClient::kValueTUnknown;

// Fixture for hand-driven passes: the library clock is frozen and only moves through
// advanceClockMs, and every log line is captured for counting. Members are destroyed in reverse
// order, so the prober goes before the log capture and the frozen clock it relies on.
class ProberTest : public ::testing::Test {
protected:
    // A fresh prober per test; every test here moves it forward by calling dealState itself.
    void SetUp() override { m_prober.reset(new CMultiStunClient(false)); }

    // A stand-in with count probe ports that report the given ports (none: what they see).
    std::unique_ptr<Service> service(int count, const std::vector<int>& report = {})
    {
        std::unique_ptr<Service> s(new Service);
        p2psvc::ServiceOptions o;
        o.ip = kIp;
        o.port = 0;
        o.secondInstance = false;
        // A count of 0 gives a STUN host with no probe ports, which the three-second test relies
        // on.
        o.probeCount = count;
        // A start failure yields nullptr; every caller checks the pointer with ASSERT_TRUE before
        // using it.
        if (!s->start(o))
            return nullptr;
        // Without a report list, each probe port answers with the source port it actually saw.
        if (!report.empty()) {
            // Joins the ports with commas, e.g. {40001, 40003} gives
            // {"cmd":"set","probeReport":[40001,40003]}.
            std::string list;
            for (int p : report)
                list += (list.empty() ? "" : ",") + std::to_string(p);
            EXPECT_TRUE(s->control(R"({"cmd":"set","probeReport":[)" + list + "]}"));
        }
        return s;
    }

    static ServerInfo server(const std::string& ip, int port)
    {
        ServerInfo info;
        info.ip = ip;
        // ServerInfo holds the port as uint32_t, so the int is cast.
        info.port = static_cast<uint32_t>(port);
        return info;
    }

    // One pass, 100 ms after the last.
    void pass()
    {
        // Each pass moves the frozen clock by exactly 100 ms before dealState. As a result, every
        // scheduled send happens on the first pass strictly after it is due, which is why the
        // schedule tests allow up to 100 ms over each gap.
        advanceClockMs(100);
        m_prober->dealState(getElapsedMs());
    }
    // Reads what has come in (the clock stands) until the state is reached.
    bool settle(int state)
    {
        // The library clock stands still here; only real time passes, so datagrams already sent
        // can arrive and be read. No timer in the prober can expire during a settle.
        return waitFor(
            [&] {
                m_prober->dealState(getElapsedMs());
                return m_prober->getState() == state;
            },
            3000);
    }
    // A whole measurement from the request for the STUN host on.
    int measure(Service& s)
    {
        // setServerInfo followed by one pass sends the request for the STUN host. Settling to
        // STATE_WAIT_NEXT then covers the answer, the probes and their answers.
        m_prober->setServerInfo(server(kIp, s.svc().Port()));
        pass();
        EXPECT_TRUE(settle(CMultiStunClient::STATE_WAIT_NEXT)) << "state " << m_prober->getState();
        return m_prober->getValueT();
    }

    // Declared first so it is built before, and torn down after, the log capture and the prober.
    CFrozenClock m_clock;
    CLogCapture m_log;
    std::unique_ptr<CMultiStunClient> m_prober;
};

// Two consecutive loopback ports held by the test: a STUN host that answers by hand.
struct HandStunHost {
    std::unique_ptr<Udp> ports[2];
    bool open()
    {
        // Tries up to 50 system-chosen ports until the one right above is also free. A base of
        // 65535 is skipped because base + 1 would not fit in a port.
        for (int attempt = 0; attempt < 50; ++attempt) {
            ports[0].reset(new Udp(kIp));
            if (!ports[0]->ok() || ports[0]->port() >= 65535)
                continue;
            // If this bind fails, the next attempt replaces both sockets, which releases the
            // previous first port.
            ports[1].reset(new Udp(kIp, ports[0]->port() + 1));
            if (ports[1]->ok())
                return true;
        }
        return false;
    }
    int base() const { return ports[0]->port(); }
};

// Returns the text between the first <key> and the first </key>, e.g. "<seq>17</seq>" with key
// "seq" gives "17". A missing tag, or a close tag before the open one, gives "". It also works on
// a whole probe, headers included.
std::string valueOf(const std::string& text, const std::string& key)
{
    const std::string open = "<" + key + ">", close = "</" + key + ">";
    const size_t a = text.find(open);
    const size_t b = text.find(close);
    if (a == std::string::npos || b == std::string::npos || b < a)
        return "";
    return text.substr(a + open.size(), b - a - open.size());
}

TEST_F(ProberTest, ValueTFromTheScriptedPublicPorts)
{
    // Each row gives the public ports the probe ports report and the value T expected. The rows
    // pin down these rules: smallest step between ports, order does not matter, 9 is the largest
    // step kept, 10 or more counts as 1, and a repeated port gives 0.
    struct Row {
        std::vector<int> ports;
        int valueT;
    } rows[] = {
        {{40001, 40001}, 0},          // the NAT kept the port
        {{40001, 40003, 40006}, 2},   // smallest step
        {{40006, 40001, 40003}, 2},   // answers in any order
        {{40001, 40020}, 1},          // a step above 9 counts as 1
        {{30000, 30009}, 9},
        {{30000, 30010}, 1},
        {{40001, 40002, 40002, 40009}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.ports));
        // A new prober and an empty log per row, so the counts below belong to this row alone.
        m_prober.reset(new CMultiStunClient(false));
        m_log.clear();
        auto s = service(static_cast<int>(row.ports.size()), row.ports);
        ASSERT_TRUE(s);
        EXPECT_EQ(m_prober->getValueT(), kUnknown);
        EXPECT_EQ(measure(*s), row.valueT);
        EXPECT_EQ(m_log.count("StunIP:127.0.0.1, StunPort:" + std::to_string(s->svc().ProbeBase()) +
                                  ", PortNum:" + std::to_string(row.ports.size()) + "\n",
                              LOG_WARN),
                  1);
        for (int p : row.ports)
            EXPECT_TRUE(m_log.has("NAT Port: " + std::to_string(p) + "\n", LOG_TRACE));
        EXPECT_EQ(m_log.count("Value T is " + std::to_string(row.valueT) + "\n", LOG_TRACE), 1);
        EXPECT_FALSE(m_log.has("Http stun timeout\n"));
        // Every port answered once, from one probe each.
        EXPECT_EQ(s->seen("/p2p/stun/probe"), static_cast<int>(row.ports.size()));
    }
}

TEST_F(ProberTest, NoPortsToProbeEndsAfterThreeSecondsWithTheValueKept)
{
    // The first service gives the prober a value of 2, so the test can show that the empty
    // measurement leaves it in place.
    auto first = service(3, {40001, 40003, 40006});
    auto empty = service(0);
    ASSERT_TRUE(first && empty);
    ASSERT_EQ(measure(*first), 2);

    m_prober->setServerInfo(server(kIp, empty->svc().Port()));
    pass();
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_PROBE));
    // The empty service reports base 0 and count 0, yet the prober still enters STATE_WAIT_PROBE
    // and waits.
    EXPECT_TRUE(m_log.has("StunIP:127.0.0.1, StunPort:0, PortNum:0\n"));
    const uint64_t start = getElapsedMs();
    // Passes keep the state up to and including exactly 3000 ms after the start; the elapsed time
    // is printed if it changes early.
    while (getElapsedMs() < start + 3000) {
        pass();
        ASSERT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_PROBE) << getElapsedMs() - start;
    }
    EXPECT_FALSE(m_log.has("Http stun timeout\n"));
    pass(); // the first pass past the limit ends it
    EXPECT_EQ(m_log.count("Http stun timeout\n", LOG_ERROR), 1);
    EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_NEXT);
    // The timed-out measurement does not overwrite the value from the earlier one.
    EXPECT_EQ(m_prober->getValueT(), 2);
    EXPECT_EQ(empty->seen("/p2p/stun/probe"), 0);
}

TEST_F(ProberTest, WireTextsAndOneAnswerOfTwoKeepsTheValue)
{
    auto first = service(2, {40001, 40004});
    ASSERT_TRUE(first);
    // Ports 40001 and 40004 differ by 3, giving the value that must survive the half-answered
    // measurement below.
    ASSERT_EQ(measure(*first), 3);
    m_log.clear();

    // A hand-held socket plays the server, so the exact request text can be read and the answer
    // written by hand.
    Udp fakeServer(kIp);
    HandStunHost stun;
    ASSERT_TRUE(fakeServer.ok() && stun.open());
    m_prober->setServerInfo(server(kIp, fakeServer.port()));
    pass();
    std::string text;
    int proberPort = 0;
    ASSERT_TRUE(receive(fakeServer, text, 2000, &proberPort));
    // The request text is matched byte for byte.
    EXPECT_EQ(text, "QXGET /online/stun HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(fakeServer.send(answer200(stunBody("127.0.0.1:" + std::to_string(stun.base()), "2")), kIp, proberPort));
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_PROBE));

    // One probe per port, from a fresh socket, sequence numbers base + i in port order.
    std::string probe[2];
    int probePort[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(receive(*stun.ports[i], probe[i], 2000, &probePort[i]));
    // Both probes come from one socket, and that socket differs from the one the server request
    // went out on.
    EXPECT_EQ(probePort[0], probePort[1]);
    EXPECT_NE(probePort[0], proberPort);
    for (const std::string& p : probe) {
        const size_t bodyAt = p.find("\r\n\r\n") + 4;
        const std::string body = p.substr(bodyAt);
        EXPECT_EQ(p.substr(0, bodyAt), "GET /p2p/stun/probe HTTP/1.1\r\nContent-Type: \r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n");
        EXPECT_EQ(valueOf(body, "replacePort"), "0");
        EXPECT_EQ(valueOf(body, "replaceHost"), "0");
        EXPECT_EQ(body.find("<body>"), 0u);
    }
    const long long seq0 = std::stoll(valueOf(probe[0], "seq"));
    const long long seq1 = std::stoll(valueOf(probe[1], "seq"));
    // Compared as 32-bit values after unsigned addition, so base + 1 still matches when the base
    // sits at the signed limit and wraps.
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(seq0) + 1u), static_cast<int32_t>(seq1));

    // Answers naming the second probe that are not to be believed change nothing.
    const std::string seq = std::to_string(seq1);
    for (const std::string& bad : {
             answer200("<body><ip>127.0.0.1</ip><port>70000</port><seq>" + seq + "</seq></body>"),
             answer200("<body><ip>127.0.0.1</ip><port>-1</port><seq>" + seq + "</seq></body>"),
             answer200("<body><ip>127.0.0.1</ip><port>41001x</port><seq>" + seq + "</seq></body>"),
             answer200("<body><ip>127.0.0.1</ip><port>41002</port><seq>" + seq + "x</seq></body>"),
             answer200("<body><ip>127.0.0.1</ip><port>41004</port><seq>99999999999</seq></body>"),
             answer200("<body><port>41005</port><seq>" + seq + "</seq></body>"),
             answer200("<body><ip>127.0.0.1</ip><seq>" + seq + "</seq></body>"),
             answer200("<body><ip>127.0.0.1</ip><port>41006</port><seq>" + seq + "</seq></body>", 500),
             answer200("<body><ip>127.0.0.1</ip><port>41007</port><seq>" + seq + "</seq></body>").substr(0, 60),
         })
        ASSERT_TRUE(stun.ports[1]->send(bad, kIp, probePort[1]));

    // Only the second port answers, twice, plus an answer for a probe never sent.
    const std::string good = answer200("<body><ip>127.0.0.1</ip><port>41000</port><seq>" + std::to_string(seq1) +
                                       "</seq></body>");
    // The same good answer twice, plus one whose seq matches no probe sent; only one "NAT Port"
    // line may result.
    ASSERT_TRUE(stun.ports[1]->send(good, kIp, probePort[1]));
    ASSERT_TRUE(stun.ports[1]->send(good, kIp, probePort[1]));
    ASSERT_TRUE(stun.ports[1]->send(
        answer200("<body><ip>127.0.0.1</ip><port>41003</port><seq>" + std::to_string(seq1 + 7) + "</seq></body>"),
        kIp, probePort[1]));
    ASSERT_TRUE(waitFor(
        [&] {
            m_prober->dealState(getElapsedMs());
            return m_log.has("NAT Port: 41000\n");
        },
        3000));
    // 31 passes move the clock 3100 ms, past the 3000 ms limit, so the measurement ends with one
    // answer of two and the old value 3.
    for (int i = 0; i < 31; ++i)
        pass();
    EXPECT_EQ(m_log.countContaining("NAT Port: "), 1);
    EXPECT_EQ(m_log.count("NAT Port: 41000\n"), 1);
    EXPECT_EQ(m_log.count("Http stun timeout\n"), 1);
    EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_NEXT);
    EXPECT_EQ(m_prober->getValueT(), 3);
    // The unanswered port was asked again, the answered one was not.
    int resent = 0;
    // Reads the first port's queue without waiting; the probe already read above is not counted,
    // so 4 are resends, one per step of the 100/200/400/800 schedule.
    while (receive(*stun.ports[0], text, 0))
        ++resent;
    EXPECT_EQ(resent, 4);
}

TEST_F(ProberTest, BadServerAnswersAreIgnoredAndTheRequestRepeated)
{
    auto good = service(2);
    ASSERT_TRUE(good);
    const std::string goodStun = "127.0.0.1:" + std::to_string(good->svc().ProbeBase());
    struct Row {
        const char* what;
        std::string answer;
    } rows[] = {
        {"PortNum 100000", answer200(stunBody(goodStun, "100000"))},
        {"PortNum -1", answer200(stunBody(goodStun, "-1"))},
        {"PortNum 65", answer200(stunBody(goodStun, "65"))},
        {"PortNum not a number", answer200(stunBody(goodStun, "2x"))},
        {"range past 65535", answer200(stunBody("127.0.0.1:65535", "2"))},
        {"base port 70000", answer200(stunBody("127.0.0.1:70000", "1"))},
        {"no port after the colon", answer200(stunBody("127.0.0.1:", "2"))},
        {"no colon", answer200(stunBody("127.0.0.1", "2"))},
        {"no PortNum", answer200("<body><STUN>" + goodStun + "</STUN></body>")},
        {"no STUN", answer200("<body><PortNum>2</PortNum></body>")},
        {"status 404", answer200(stunBody(goodStun, "2"), 404)},
        {"empty body", answer200("")},
        {"not a message", "garbage without a line end"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_prober.reset(new CMultiStunClient(false));
        m_log.clear();
        Udp fakeServer(kIp);
        ASSERT_TRUE(fakeServer.ok());
        m_prober->setServerInfo(server(kIp, fakeServer.port()));
        pass();
        std::string text;
        int proberPort = 0;
        ASSERT_TRUE(receive(fakeServer, text, 2000, &proberPort));
        // The bad answer and a good one go out back to back on the same socket.
        ASSERT_TRUE(fakeServer.send(row.answer, kIp, proberPort));
        // The bad answer is read first; had it been taken, the good one behind it would not be.
        ASSERT_TRUE(fakeServer.send(answer200(stunBody(goodStun, "2")), kIp, proberPort));
        ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_NEXT));
        // A single StunIP line naming the good base and PortNum 2 shows the bad answer was
        // dropped, not taken first.
        EXPECT_EQ(m_log.countContaining("StunIP:"), 1);
        EXPECT_TRUE(m_log.has("StunIP:" + std::string(kIp) + ", StunPort:" +
                              std::to_string(good->svc().ProbeBase()) + ", PortNum:2\n"));
        // Loopback keeps the port, so the good answer's measurement gives 0.
        EXPECT_EQ(m_prober->getValueT(), 0);

        // A bad answer alone: the request goes out again at its time.
        m_prober->setServerInfo(server(kIp, fakeServer.port()));
        pass();
        ASSERT_TRUE(receive(fakeServer, text, 2000, &proberPort));
        ASSERT_TRUE(fakeServer.send(row.answer, kIp, proberPort));
        // Real time for the bad answer to arrive before the passes read it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool again = false;
        // Up to 40 passes (4000 ms) for the repeated request; the state must stay
        // STATE_WAIT_SERVER the whole time, so the bad answer never moves it on.
        for (int i = 0; i < 40 && !again; ++i) {
            pass();
            EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_SERVER);
            again = receive(fakeServer, text, 0);
        }
        EXPECT_TRUE(again);
        EXPECT_EQ(text, "QXGET /online/stun HTTP/1.1\r\n\r\n");
    }
}

TEST_F(ProberTest, ServerAnswerIsKnownByAddressNotPort)
{
    auto s = service(2);
    ASSERT_TRUE(s);
    const std::string stun = "127.0.0.1:" + std::to_string(s->svc().ProbeBase());
    Udp fakeServer(kIp), otherPort(kIp), otherIp("127.0.0.2");
    ASSERT_TRUE(fakeServer.ok() && otherPort.ok() && otherIp.ok());
    m_prober->setServerInfo(server(kIp, fakeServer.port()));
    pass();
    std::string text;
    int proberPort = 0;
    ASSERT_TRUE(receive(fakeServer, text, 2000, &proberPort));
    // From another address first (dropped), then from the server's address on another port.
    ASSERT_TRUE(otherIp.send(answer200(stunBody(stun, "1")), kIp, proberPort));
    ASSERT_TRUE(otherPort.send(answer200(stunBody(stun, "2")), kIp, proberPort));
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_NEXT));
    EXPECT_EQ(m_log.countContaining("StunIP:"), 1);
    EXPECT_TRUE(m_log.has("StunIP:127.0.0.1, StunPort:" + std::to_string(s->svc().ProbeBase()) + ", PortNum:2\n"));
    EXPECT_EQ(s->seen("/p2p/stun/probe"), 2);
}

TEST_F(ProberTest, ServerRequestScheduleAgainstASilentService)
{
    auto s = service(2);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->control(R"({"cmd":"silent","on":true})"));
    m_prober->setServerInfo(server(kIp, s->svc().Port()));
    // A dealState without advancing the clock sends the first request at time 0.
    m_prober->dealState(getElapsedMs());
    const uint64_t start = getElapsedMs();
    std::vector<uint64_t> sent;
    int seen = 0;
    ASSERT_EQ(seen = s->seen("/online/stun"), 1);
    sent.push_back(0);
    while (getElapsedMs() < start + 13000) {
        pass();
        const int now = s->seen("/online/stun");
        // At most one new request per 100 ms pass.
        ASSERT_LE(now, seen + 1);
        if (now > seen)
            sent.push_back(getElapsedMs() - start);
        seen = now;
        ASSERT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_SERVER);
    }
    // The gap doubles from 100 ms and is capped at 3000. Their sum, 100+200+400+800+1600+3000×3 =
    // 12100, fits in the 13000 ms loop, so at least 9 sends are recorded.
    const uint64_t gaps[] = {100, 200, 400, 800, 1600, 3000, 3000, 3000};
    ASSERT_GE(sent.size(), 9u);
    for (size_t i = 0; i < 8; ++i) {
        const uint64_t gap = sent[i + 1] - sent[i];
        EXPECT_GT(gap, gaps[i]) << "gap " << i;
        EXPECT_LE(gap, gaps[i] + 100) << "gap " << i;
    }
}

TEST_F(ProberTest, ProbeResendScheduleAndTimeout)
{
    auto s = service(2);
    ASSERT_TRUE(s);
    // Only the probe path goes silent; the STUN host request is still answered, so the prober
    // reaches STATE_WAIT_PROBE.
    ASSERT_TRUE(s->control(R"({"cmd":"fault","path":"/p2p/stun/probe","silent":true})"));
    m_prober->setServerInfo(server(kIp, s->svc().Port()));
    pass();
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_PROBE));
    const uint64_t start = getElapsedMs();
    std::vector<uint64_t> sent{0};
    int seen = s->seen("/p2p/stun/probe");
    ASSERT_EQ(seen, 2);
    uint64_t timedOut = 0;
    while (getElapsedMs() < start + 4000) {
        pass();
        const int now = s->seen("/p2p/stun/probe");
        if (now > seen) {
            // Each resend round asks both unanswered ports again.
            EXPECT_EQ(now, seen + 2) << "every unanswered port once";
            sent.push_back(getElapsedMs() - start);
        }
        seen = now;
        if (!timedOut && m_log.has("Http stun timeout\n"))
            timedOut = getElapsedMs() - start;
    }
    // 100+200+400+800 = 1500 ms; the next gap of 1600 would land at 3100, past the 3000 ms limit,
    // so exactly 5 rounds go out.
    const uint64_t gaps[] = {100, 200, 400, 800};
    ASSERT_EQ(sent.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_GT(sent[i + 1] - sent[i], gaps[i]) << "gap " << i;
        EXPECT_LE(sent[i + 1] - sent[i], gaps[i] + 100) << "gap " << i;
    }
    // The timeout is logged on the first pass after 3000 ms.
    EXPECT_GT(timedOut, 3000u);
    EXPECT_LE(timedOut, 3100u);
    EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_NEXT);
    EXPECT_EQ(m_prober->getValueT(), kUnknown);
    EXPECT_EQ(s->seen("/online/stun"), 1);
}

TEST_F(ProberTest, AHostNameAsServerIpNeverMatches)
{
    // A name, rather than an address, that must resolve to the loopback address; rows where it
    // does not are skipped with a note.
    for (const char* name : {"localhost", "127.1"}) {
        SCOPED_TRACE(name);
        const char* resolved = Vantor::NATTraver::Address(name, 0).getIP();
        if (!resolved || std::string(resolved) != kIp) {
            std::printf("%s does not lead to %s here; row left out\n", name, kIp);
            continue;
        }
        m_prober.reset(new CMultiStunClient(false));
        auto s = service(2);
        ASSERT_TRUE(s);
        m_prober->setServerInfo(server(name, s->svc().Port()));
        // 100 passes cover 10000 ms of library time; the 1 ms real sleep lets each answer arrive
        // before the next pass.
        for (int i = 0; i < 100; ++i) {
            pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_SERVER);
        // Answered every time (100, 200, 400, 800, 1600, then 3000 ms apart), taken never.
        const int asked = s->seen("/online/stun");
        EXPECT_GE(asked, 6);
        EXPECT_LE(asked, 8);
        EXPECT_EQ(m_log.countContaining("StunIP:"), 0);
    }
}

TEST_F(ProberTest, MeasuresAgainAfterTheIntervalFromAFreshSocket)
{
    auto s = service(3);
    ASSERT_TRUE(s);
    m_prober->setServerInfo(server(kIp, s->svc().Port()));
    pass();
    const uint64_t start = getElapsedMs();
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_NEXT));
    EXPECT_EQ(m_prober->getValueT(), 0); // loopback keeps the port
    // On loopback the reported NAT port equals the probe socket's own port.
    const unsigned short firstPort = m_prober->getLocalPort();
    EXPECT_TRUE(m_log.has("NAT Port: " + std::to_string(firstPort) + "\n"));
    ASSERT_EQ(s->seen("/p2p/stun/probe"), 3);

    // 180 s after the start of the last measurement, not before.
    advanceClockMs(start + 180000 - getElapsedMs());
    m_prober->dealState(getElapsedMs());
    EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_NEXT);
    EXPECT_EQ(s->seen("/p2p/stun/probe"), 3);
    // The next 100 ms pass starts the new measurement.
    pass();
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_NEXT));
    EXPECT_EQ(s->seen("/p2p/stun/probe"), 6);
    EXPECT_EQ(s->seen("/online/stun"), 1) << "the STUN host is asked for only after setServerInfo";
    // The new measurement probes from a socket different from the first one.
    EXPECT_NE(m_prober->getLocalPort(), firstPort);
    EXPECT_TRUE(m_log.has("NAT Port: " + std::to_string(m_prober->getLocalPort()) + "\n"));
    EXPECT_EQ(m_log.count("Value T is 0\n"), 2);

    // setServerInfo starts again from the request, whatever the state.
    m_prober->setServerInfo(server(kIp, s->svc().Port()));
    // setServerInfo sets STATE_REQUEST_SERVER at once, with no pass in between.
    EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_REQUEST_SERVER);
    pass();
    ASSERT_TRUE(settle(CMultiStunClient::STATE_WAIT_NEXT));
    EXPECT_EQ(s->seen("/online/stun"), 2);
}

// setServerInfo from another thread while a pass is half done must not be undone by it.
struct RestartOnLine {
    CMultiStunClient* prober;
    ServerInfo info;
    // The log observer calls setServerInfo as soon as the StunIP line is logged, that is, inside
    // the very pass that took the server's answer. Only the text argument is used.
    static void observe(void* ctx, int, const char*, int, const char*, const char* text)
    {
        auto* self = static_cast<RestartOnLine*>(ctx);
        if (std::string(text).compare(0, 7, "StunIP:") == 0)
            self->prober->setServerInfo(self->info);
    }
};

TEST_F(ProberTest, ARestartDuringAPassWins)
{
    auto s = service(2);
    ASSERT_TRUE(s);
    const ServerInfo info = server(kIp, s->svc().Port());
    RestartOnLine restart{m_prober.get(), info};
    m_prober->setServerInfo(info);
    pass();
    // Added after the first pass, so the first request has already gone out with no observer
    // attached.
    addLogObserver(&RestartOnLine::observe, &restart);
    const bool settled = waitFor(
        [&] {
            m_prober->dealState(getElapsedMs());
            return m_log.has("StunIP:127.0.0.1, StunPort:" + std::to_string(s->svc().ProbeBase()) + ", PortNum:2\n");
        },
        3000);
    // Removed before any ASSERT can return, so no later log line calls into restart once it is
    // gone.
    removeLogObserver(&RestartOnLine::observe, &restart);
    ASSERT_TRUE(settled);
    // The answer came in while a restart was asked for: the restart stands, and the same
    // pass asks for the STUN host again instead of probing.
    EXPECT_EQ(m_prober->getState(), CMultiStunClient::STATE_WAIT_SERVER);
    // The second request comes from the restart; no probe was sent for the answer it overtook.
    EXPECT_EQ(s->seen("/online/stun"), 2);
    EXPECT_EQ(s->seen("/p2p/stun/probe"), 0);
}

} // namespace

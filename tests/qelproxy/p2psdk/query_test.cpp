// The query engine: resend schedule and WSSE retry against the P2P service stand-in and
// a scripted peer, all on loopback.
#include "QueryTestUtil.h"

#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "P2PSDK/HttpQuery.h"

#include <sstream>

using namespace Vantor::Qel;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::Socket;
using p2ptest::nowMs;

namespace {

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(m_service.start(err)) << err;
        setMethodPrefix(1);
    }
    P2PRequest probe(const std::string& key = p2psvc::kDefaultClientKey)
    {
        P2PRequest req;
        req.path = "/probe/p2psrv";
        req.authenticate = true;
        req.user = p2psvc::kClientUser;
        req.key = key;
        return req;
    }
    bool query(P2PRequest& req, int port, P2PResponse& resp, int timeoutMs)
    {
        return HttpQuery(TSharedPtr<Socket>(), req, "127.0.0.1", port, resp, timeoutMs);
    }
    p2ptest::Service m_service;
};

struct ScheduleCase {
    int timeoutMs;
    std::vector<int> sendsAtMs;
};

TEST_F(QueryTest, ResendScheduleAgainstASilentServer)
{
    const ScheduleCase cases[] = {
        {3000, {0, 200, 500, 900, 1400, 2000}},
        {300, {0}},
        {200, {0}},
        {0, {}},
    };
    ASSERT_TRUE(m_service.ok(R"({"cmd":"silent","on":true})"));
    // A loaded machine may wake the querying thread late once in a while: a case whose only
    // fault is lateness runs again, up to three times. A wrong period is late (or early) in
    // every run; the early bounds hold in each.
    constexpr int kRuns = 3;
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        std::string late;
        for (int run = 1; run <= kRuns; ++run) {
            ASSERT_TRUE(m_service.ok(R"({"cmd":"clearLog"})"));
            P2PRequest req = probe();
            P2PResponse resp;
            const int64_t beginDay = p2ptest::dayTimeMs();
            const int64_t begin = nowMs();
            EXPECT_FALSE(query(req, m_service.svc().Port(), resp, c.timeoutMs));
            const int64_t took = nowMs() - begin;
            const int64_t endDay = p2ptest::dayTimeMs();
            const std::vector<Json::Value> sent = m_service.requests("/probe/p2psrv");
            ASSERT_EQ(sent.size(), c.sendsAtMs.size());
            std::ostringstream lateness;
            for (size_t i = 0; i < sent.size(); ++i) {
                // Measured by the kernel's arrival stamps, which a starved service thread does
                // not move. Each wait counts from its own send: a gap is at least its wait, and
                // late by at most the querying thread's own lateness in waking up.
                const int64_t sinceBegin = p2ptest::dayDiffMs(beginDay, p2ptest::arrivalMs(sent[i]));
                EXPECT_GE(sinceBegin, c.sendsAtMs[i] - 5) << "send " << i;
                if (i > 0) {
                    const int64_t gap
                        = p2ptest::dayDiffMs(p2ptest::arrivalMs(sent[i - 1]), p2ptest::arrivalMs(sent[i]));
                    const int64_t period = c.sendsAtMs[i] - c.sendsAtMs[i - 1];
                    EXPECT_GE(gap, period - 5) << "send " << i;
                    if (gap > period + 150)
                        lateness << " send " << i << " " << gap << " ms after the one before, its wait " << period
                                 << ";";
                }
                EXPECT_EQ(sent[i]["cseq"].asInt(), req.CSeq) << "a resend is the same datagram";
            }
            // The last wait follows the last send: 700 ms after 2000 for 3000.
            const int waited = c.sendsAtMs.empty() ? 0 : 200 + 100 * static_cast<int>(c.sendsAtMs.size() - 1);
            const int expected = c.sendsAtMs.empty() ? 0 : c.sendsAtMs.back() + waited;
            EXPECT_GE(took, expected - 20);
            // Each wait counts from its own send, so on a loaded machine the lateness of every
            // wait (and of the first send) adds up in the whole query's time; the per-send checks
            // above bound the sends, and the last wait is bounded on its own, from the last
            // send's arrival. Slack for slow machines, below one more wait of 800 ms.
            if (sent.empty()) {
                if (took > expected + 600)
                    lateness << " took " << took << " ms, " << expected << " expected;";
            } else {
                const int64_t last = p2ptest::dayDiffMs(p2ptest::arrivalMs(sent.back()), endDay);
                if (last > waited + 300)
                    lateness << " the last wait " << last << " ms, " << waited << " expected;";
            }
            if (lateness.str().empty()) {
                late.clear();
                break;
            }
            late += "\n run " + std::to_string(run) + ":" + lateness.str();
        }
        EXPECT_TRUE(late.empty()) << "late in every run:" << late;
    }
}

struct RetryCase {
    const char* name;
    // Answer in the n-th exchange; empty: silence. The first request and its resends are
    // exchange 0, each retry signed with the server's date the next.
    std::function<std::string(int)> answer;
    int timeoutMs;
    bool result;
    int status;
    int minExchanges, maxExchanges;
    // With slack for slow machines; the faults it guards against take seconds. Where an answer
    // ends the query at once, the fault is waiting out the 3000 ms time-out: the bound stays
    // a second below it, as two exchanges and a thread's wake-ups took 1.3 s on a loaded
    // machine under the race checker.
    int maxMs;
};

const char kServerDate[] = "2031-07-08T09:10:11Z";

TEST_F(QueryTest, RetryAfterUnauthorized)
{
    const std::string unauthorized = p2ptest::answerText(
        401, "Unauthorized", std::string("WWW-Authenticate: WSSE realm=\"velmor\", profile=\"UsernameToken\"\r\nDate: ")
                                 + kServerDate + "\r\n");
    const std::string ok = p2ptest::answerText(200, "OK", "");
    const RetryCase cases[] = {
        {"401 then 200", [&](int n) { return n == 0 ? unauthorized : ok; }, 3000, true, 200, 2, 2, 2000},
        // Waits 200, 300, 400, 500: every one below the 600 ms time-out.
        {"always 401", [&](int) { return unauthorized; }, 600, true, 401, 5, 5, 1000},
        // The earlier 401 stands; the retries end with the time-out.
        {"401 then silence", [&](int n) { return n == 0 ? unauthorized : std::string(); }, 1000, true, 401, 3, 6, 1500},
        {"no empty line", [](int) { return std::string("HTTP/1.1 200 OK\r\nCSeq: 1\r\n"); }, 3000, false, 0, 1, 1, 2000},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A loaded machine's late answer brings a resend of the first request, which must not
        // count as a retry: the exchange is told by the request itself.
        int retries = 0; // the peer's thread alone
        p2ptest::ScriptedPeer peer([&](int, const std::string& request) {
            const bool retry = p2ptest::header(request, "Created") == kServerDate;
            const std::string a = c.answer(retry ? ++retries : 0);
            return a.empty() ? std::vector<std::string>() : std::vector<std::string>{a};
        });
        ASSERT_GT(peer.port(), 0);
        P2PRequest req = probe();
        P2PResponse resp;
        const int64_t begin = nowMs();
        EXPECT_EQ(query(req, peer.port(), resp, c.timeoutMs), c.result);
        EXPECT_LE(nowMs() - begin, c.maxMs);
        if (c.result) {
            EXPECT_EQ(resp.status, c.status);
        }
        const std::vector<std::string> sent = peer.received();
        std::string at;
        for (int64_t t : peer.times())
            at += std::to_string(t - begin) + " ";
        SCOPED_TRACE("sends at " + at);
        ASSERT_FALSE(sent.empty());
        ASSERT_NE(p2ptest::header(sent[0], "Created"), kServerDate);
        // Resends of the first request (the very same datagram), then the signed retries.
        size_t firstRetry = 1;
        while (firstRetry < sent.size() && sent[firstRetry] == sent[0])
            ++firstRetry;
        const int exchanges = 1 + static_cast<int>(sent.size() - firstRetry);
        ASSERT_GE(exchanges, c.minExchanges);
        ASSERT_LE(exchanges, c.maxExchanges);
        for (size_t i = firstRetry; i < sent.size(); ++i) {
            EXPECT_EQ(p2ptest::header(sent[i], "CSeq"), p2ptest::header(sent[0], "CSeq"));
            EXPECT_EQ(p2ptest::header(sent[i], "Nonce"), p2ptest::header(sent[0], "Nonce"));
            EXPECT_EQ(p2ptest::header(sent[i], "Created"), kServerDate);
        }
        EXPECT_EQ(p2ptest::header(sent[0], "CSeq"), std::to_string(req.CSeq));
    }
}

// A 401 that leaves the library clock exactly at the query's deadline: no time is left to
// wait for an answer, so nothing more is sent (a zero wait resent the same datagram over and
// over within that millisecond).
TEST_F(QueryTest, NoRetryIsSentAtTheDeadline)
{
    const std::string unauthorized = p2ptest::answerText(
        401, "Unauthorized", std::string("WWW-Authenticate: WSSE realm=\"velmor\", profile=\"UsernameToken\"\r\nDate: ")
                                 + kServerDate + "\r\n");
    const int timeoutMs = 1000;
    Vantor::Infra::CFrozenClock frozen;
    p2ptest::ScriptedPeer peer([&](int n, const std::string&) {
        if (n > 0)
            return std::vector<std::string>();
        // Answered only after the clock has reached the deadline.
        Vantor::Infra::advanceClockMs(timeoutMs);
        return std::vector<std::string>{unauthorized};
    });
    ASSERT_GT(peer.port(), 0);
    P2PRequest req = probe();
    P2PResponse resp;
    EXPECT_TRUE(query(req, peer.port(), resp, timeoutMs));
    EXPECT_EQ(resp.status, 401);
    // Only the first request: a late answer on a loaded machine brings its resends (at most
    // three within 1000 ms), never a signed retry.
    const std::vector<std::string> sent = peer.received();
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(sent.size(), 3u);
    for (const std::string& request : sent)
        EXPECT_EQ(request, sent[0]);
}

TEST_F(QueryTest, ServiceAcceptsTheRetrySignedWithItsDate)
{
    // The service's clock runs two hours ahead: the first Created is refused.
    ASSERT_TRUE(m_service.ok(R"({"cmd":"set","skewSec":7200})"));
    P2PRequest req = probe();
    P2PResponse resp;
    ASSERT_TRUE(query(req, m_service.svc().Port(), resp, 3000));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.CSeq, req.CSeq);
    // The first request refused, then one retry signed on the service's clock: a late
    // answer on a loaded machine repeats either datagram as it is, with its Created.
    const std::vector<Json::Value> sent = m_service.requests("/probe/p2psrv");
    ASSERT_GE(sent.size(), 2u);
    size_t retry = 1;
    while (retry < sent.size() && sent[retry]["created"] == sent[0]["created"])
        ++retry;
    ASSERT_LT(retry, sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i]["status"].asInt(), i < retry ? 401 : 200);
        EXPECT_EQ(sent[i]["created"], sent[i < retry ? 0 : retry]["created"]);
        EXPECT_EQ(sent[i]["cseq"], sent[0]["cseq"]);
        EXPECT_EQ(sent[i]["nonce"], sent[0]["nonce"]);
    }
    const int64_t created = parseIsoTime(sent[retry]["created"].asCString());
    EXPECT_NEAR(static_cast<double>(created - Vantor::Infra::getCalendarSeconds()), 7200.0, 5.0);

    // A wrong key is refused whatever the Created: true, with the 401.
    P2PRequest wrong = probe("not-the-client-key");
    ASSERT_TRUE(query(wrong, m_service.svc().Port(), resp, 500));
    EXPECT_EQ(resp.status, 401);
}

TEST_F(QueryTest, AnswerBodyValuesReachTheResponse)
{
    ASSERT_TRUE(m_service.ok(R"({"cmd":"set","us":"127.0.0.1:40404"})"));
    P2PRequest req = probe();
    req.path = "/online/p2psrv/QXTEST000Q1";
    P2PResponse resp;
    ASSERT_TRUE(query(req, m_service.svc().Port(), resp, 3000));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.body["US"], "127.0.0.1:40404");
}

// On a socket that other exchanges share, only the answer from the address asked that
// echoes the request's CSeq counts: whatever comes before it is dropped and the wait goes on,
// and without it the query ends at its time-out.
TEST_F(QueryTest, AGivenSocketTakesOnlyItsOwnAnswer)
{
    p2ptest::Udp own; // the shared socket, wrapped below
    p2ptest::Udp otherPort;
    ASSERT_GT(own.port(), 0);
    ASSERT_GT(otherPort.port(), 0);
    TSharedPtr<Socket> sock(new Socket(own.fd(), false));
    sock->setConnected(true);
    const auto answer = [](int status, const std::string& cseqLine) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + cseqLine + "\r\n";
    };
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "only strangers");
        // The peer's port on another address; the peer, made later, ends first.
        std::unique_ptr<p2ptest::Udp> strangerAddress;
        std::atomic<p2ptest::Udp*> otherAddress{nullptr};
        p2ptest::ScriptedPeer peer([&](int, const std::string& request) {
            const int cseq = atoi(p2ptest::header(request, "CSeq").c_str());
            const std::string echo = "CSeq: " + std::to_string(cseq) + "\r\n";
            if (p2ptest::Udp* u = otherAddress.load())
                u->sendTo(answer(403, echo), "127.0.0.1", own.port());
            otherPort.sendTo(answer(403, echo), "127.0.0.1", own.port());
            std::vector<std::string> out = {
                answer(403, "CSeq: " + std::to_string(cseq ^ 1) + "\r\n"),
                answer(403, ""), // no CSeq, as a heartbeat's answer
                "QXGET /device/QXTEST000Q2/open HTTP/1.1\r\n" + echo + "\r\n",
                "garbage",
            };
            if (answered)
                out.push_back(answer(200, echo));
            return out;
        });
        ASSERT_GT(peer.port(), 0);
        strangerAddress.reset(new p2ptest::Udp(peer.port(), "127.0.0.2"));
        ASSERT_GT(strangerAddress->port(), 0);
        otherAddress = strangerAddress.get();
        P2PRequest req = probe();
        P2PResponse resp;
        const int64_t begin = nowMs();
        EXPECT_EQ(HttpQuery(sock, req, "127.0.0.1", peer.port(), resp, 600), answered);
        EXPECT_LE(nowMs() - begin, 2000);
        if (answered) {
            EXPECT_EQ(resp.status, 200);
            EXPECT_EQ(resp.CSeq, req.CSeq);
        }
        // What the next exchange would find: the last query's strangers, drained here.
        while (!own.recv(50).empty()) {
        }
    }
}

TEST(SendAndReceive, UnusableTargetsSendNothing)
{
    p2ptest::ScriptedPeer peer([](int, const std::string&) { return std::vector<std::string>{"x"}; });
    char buf[64];
    const char data[] = "QXGET /x HTTP/1.1\r\nCSeq: 5\r\n\r\n";
    const int len = static_cast<int>(strlen(data));
    // No host, a name that does not resolve, ports out of range. The name has an empty label,
    // so the resolver refuses it without asking a name server on the real network.
    EXPECT_EQ(sendAndReceive(TSharedPtr<Socket>(), data, len, nullptr, peer.port(), buf, sizeof buf, 300), -1);
    EXPECT_EQ(
        sendAndReceive(TSharedPtr<Socket>(), data, len, "no-such-host..invalid", peer.port(), buf, sizeof buf, 300),
        -1);
    EXPECT_EQ(sendAndReceive(TSharedPtr<Socket>(), data, len, "127.0.0.1", 0, buf, sizeof buf, 300), -1);
    EXPECT_EQ(sendAndReceive(TSharedPtr<Socket>(), data, len, "127.0.0.1", 70000, buf, sizeof buf, 300), -1);
    EXPECT_TRUE(peer.received().empty());
    // The answer is NUL-terminated. A loaded machine may keep the peer's thread from answering
    // within a short wait, which is not what these two check.
    EXPECT_EQ(sendAndReceive(TSharedPtr<Socket>(), data, len, "127.0.0.1", peer.port(), buf, sizeof buf, 5000), 1);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(sendOnceAndReceive(TSharedPtr<Socket>(), data, len, "127.0.0.1", peer.port(), buf, sizeof buf, 5000), 1);
}

} // namespace

#include "nattraver/stunclient/StunClient.h"

#include "NetBed.h"
#include "StunResponder.h"

#include "Infra3/Thread.h"
#include "Infra3/Time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

using namespace Vantor::NATTraver;
using stuntest::StunResponder;
using Vantor::Infra::getCurrentThreadId;
using Vantor::Infra::getElapsedMs;

namespace {

// The caller's own UDP socket, bound on an address of the calling thread's namespace.
struct UdpFd {
    int fd = -1;
    int port = 0;
    explicit UdpFd(const char* ip = "127.0.0.1") { fd = stuntest::bindUdp(ip, &port); }
    ~UdpFd() { ::close(fd); }
    bool hasPending() const
    {
        char b[4];
        return ::recv(fd, b, sizeof b, MSG_DONTWAIT | MSG_PEEK) >= 0;
    }
};

struct Sink {
    std::mutex lock;
    std::condition_variable cv;
    int calls = 0;
    bool ok = false;
    std::string address;
    int port = -1;
    int fd = -1;
    int user = 0;
    int threadId = 0;

    void onResult(bool success, const StunResult* r, int userValue)
    {
        std::lock_guard<std::mutex> g(lock);
        ++calls;
        ok = success;
        address = r->address;
        port = r->port;
        fd = r->fd;
        user = userValue;
        threadId = getCurrentThreadId();
        cv.notify_all();
    }
    bool waitCalls(int n, int ms)
    {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return calls >= n; });
    }
    int count()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
};

StunClientConfig makeConfig(int fd, const char* server, int port, Sink& sink, unsigned timeout, int async = 0)
{
    StunClientConfig c;
    c.fd = fd;
    std::strncpy(c.serverAddress, server, sizeof c.serverAddress - 1);
    c.serverPort = port;
    c.async = async;
    c.timeout = timeout;
    c.handler = StunResultHandler(&Sink::onResult, &sink);
    c.userValue = 4711;
    return c;
}

unsigned short be16(const std::string& s, size_t at)
{
    return static_cast<unsigned short>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}

} // namespace

// A scripted server, the caller's socket and a result sink, as most tests need them.
class StunClientRig : public ::testing::Test {
protected:
    StunClientConfig config(unsigned timeout, int async = 0)
    {
        return makeConfig(sock.fd, "127.0.0.1", server.port(), sink, timeout, async);
    }
    StunResponder server;
    UdpFd sock;
    Sink sink;
};

TEST_F(StunClientRig, BlockingBindingLearnsTheMappedAddress)
{
    CStunClient client;
    StunClientConfig cfg = config(2000);
    ASSERT_TRUE(client.setConfig(&cfg));
    EXPECT_EQ(client.getState(), CStunClient::STATE_CONFIGURED);
    EXPECT_TRUE(client.sendBindingRequest());
    EXPECT_EQ(sink.count(), 1); // the handler ran inside the call
    EXPECT_TRUE(sink.ok);
    EXPECT_EQ(sink.address, "127.0.0.1");
    EXPECT_EQ(sink.port, sock.port);
    EXPECT_EQ(sink.fd, sock.fd);
    EXPECT_EQ(sink.user, 4711);
    EXPECT_EQ(sink.threadId, getCurrentThreadId());
    EXPECT_EQ(client.getState(), CStunClient::STATE_IDLE);

    std::vector<StunResponder::Request> reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& r = reqs[0].bytes;
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(be16(r, 0), 0x0001);
    EXPECT_EQ(be16(r, 2), 20);
    EXPECT_EQ(be16(r, 20), 0x8022);
    EXPECT_EQ(be16(r, 22), 16);
    EXPECT_EQ(r.substr(24, 16), "vantorstunclient");
}

struct AnswerCase {
    const char* name;
    StunResponder::Answer answer;
    bool clientInverts;
    bool serverInverts;
    bool found;
};

class StunClientAnswers : public ::testing::TestWithParam<AnswerCase> {};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

TEST_P(StunClientAnswers, OnlyOwnAnswersCount)
{
    const AnswerCase& c = GetParam();
    StunResponder server;
    // Only the first request is answered: on a busy machine a retransmission can go out
    // before that answer is read, and its own answer would still be queued at the end.
    server.script(c.answer, 1, c.serverInverts, 1);
    UdpFd sock;
    Sink sink;
    CStunClient client;
    StunClientConfig cfg = makeConfig(sock.fd, "127.0.0.1", server.port(), sink, 300);
    cfg.invert = c.clientInverts;
    ASSERT_TRUE(client.setConfig(&cfg));
    EXPECT_EQ(client.sendBindingRequest(), c.found);
    ASSERT_EQ(sink.count(), 1);
    EXPECT_EQ(sink.ok, c.found);
    EXPECT_EQ(sink.address, c.found ? "127.0.0.1" : "0.0.0.0");
    EXPECT_EQ(sink.fd, sock.fd);
    EXPECT_FALSE(sock.hasPending()); // everything that came in was consumed
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StunClientAnswers,
    ::testing::Values(AnswerCase{"correct", StunResponder::Correct, false, false, true},
                      AnswerCase{"foreign_transaction_id", StunResponder::WrongId, false, false, false},
                      AnswerCase{"no_magic_cookie", StunResponder::WrongCookie, false, false, false},
                      AnswerCase{"ipv6_mapped_address", StunResponder::Ipv6Mapped, false, false, false},
                      AnswerCase{"junk_before_answer", StunResponder::JunkThenCorrect, false, false, true},
                      AnswerCase{"both_inverted", StunResponder::Correct, true, true, true},
                      AnswerCase{"only_client_inverts", StunResponder::Correct, true, false, false},
                      AnswerCase{"answer_from_another_port", StunResponder::OtherPort, false, false, false},
                      AnswerCase{"answer_from_another_address", StunResponder::OtherAddress, false, false, false},
                      AnswerCase{"spoofed_answer_first", StunResponder::SpoofThenCorrect, false, false, true}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(StunClientRig, SilentServerGetsRetransmissionsUntilTheTimeout)
{
    server.script(StunResponder::Silent);
    CStunClient client;
    StunClientConfig cfg = config(500);
    ASSERT_TRUE(client.setConfig(&cfg));
    uint64_t t0 = getElapsedMs();
    EXPECT_FALSE(client.sendBindingRequest());
    uint64_t took = getElapsedMs() - t0;
    EXPECT_GE(took, 500u);
    EXPECT_EQ(sink.count(), 1);
    EXPECT_FALSE(sink.ok);
    EXPECT_EQ(sink.address, "0.0.0.0");

    std::vector<StunResponder::Request> reqs = server.requestsWhenAllRead();
    // Every 50 ms (a tenth of the time-out) from the start: about ten requests. Single
    // gaps shift with scheduling, so the schedule is judged on its mean and its floor.
    ASSERT_GE(reqs.size(), 5u);
    EXPECT_LE(reqs.size(), 11u);
    // The first goes out at once, not after a period; signed, as the responder's clock reading
    // may round a millisecond below the test's.
    EXPECT_LT(static_cast<int64_t>(reqs[0].atMs) - static_cast<int64_t>(t0), 50);
    uint64_t span = reqs.back().atMs - reqs.front().atMs;
    EXPECT_GE(span / (reqs.size() - 1), 45u);
    std::set<std::string> ids;
    for (size_t i = 0; i < reqs.size(); ++i) {
        ids.insert(reqs[i].bytes.substr(8, 12));
        if (i > 0) {
            EXPECT_GE(reqs[i].atMs - reqs[i - 1].atMs, 25u) << i;
        }
    }
    EXPECT_EQ(ids.size(), reqs.size()); // a new transaction id each time
}

TEST_F(StunClientRig, LongTimeoutRunsAsTenSecondsWithRequestsEverySecond)
{
    server.script(StunResponder::Correct, 2); // answers the second request
    CStunClient client;
    StunClientConfig cfg = config(25000);
    ASSERT_TRUE(client.setConfig(&cfg));
    EXPECT_TRUE(client.sendBindingRequest());
    std::vector<StunResponder::Request> reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    uint64_t gap = reqs[1].atMs - reqs[0].atMs;
    // Arrival times are taken by the responder's thread, which a loaded machine (or a
    // sanitizer) may wake late for the first request: a period of 500 would still fail.
    EXPECT_GE(gap, 900u);
    EXPECT_LT(gap, 2000u); // 25000 / 10 would be 2500
}

TEST_F(StunClientRig, AsynchronousBindingReportsOnTheDriverThreadAndCanRunAgain)
{
    server.script(StunResponder::Silent);
    CStunClient client;
    StunClientConfig cfg = config(300, 1);
    ASSERT_TRUE(client.setConfig(&cfg));
    ASSERT_TRUE(client.sendBindingRequest());
    EXPECT_EQ(sink.count(), 0);
    // While it runs, both a second start and a new configuration are refused.
    EXPECT_FALSE(client.sendBindingRequest());
    EXPECT_FALSE(client.setConfig(&cfg));
    ASSERT_TRUE(sink.waitCalls(1, 3000));
    EXPECT_FALSE(sink.ok);
    EXPECT_NE(sink.threadId, getCurrentThreadId());

    uint64_t t0 = getElapsedMs();
    while (client.getState() != CStunClient::STATE_IDLE && getElapsedMs() - t0 < 1000)
        Vantor::Infra::CThread::sleep(5);
    server.script(StunResponder::Correct);
    ASSERT_TRUE(client.sendBindingRequest());
    ASSERT_TRUE(sink.waitCalls(2, 3000));
    EXPECT_TRUE(sink.ok);
    EXPECT_EQ(sink.port, sock.port);
}

TEST_F(StunClientRig, DestructionWaitsForARunningBinding)
{
    server.script(StunResponder::Silent);
    {
        CStunClient client;
        StunClientConfig cfg = config(200, 1);
        ASSERT_TRUE(client.setConfig(&cfg));
        ASSERT_TRUE(client.sendBindingRequest());
    }
    EXPECT_EQ(sink.count(), 1);
    EXPECT_NE(::fcntl(sock.fd, F_GETFD), -1); // the caller's socket stays open
}

TEST(StunClient, RefusedConfigurationsAndStarts)
{
    Sink sink;
    CStunClient client;
    StunClientConfig cfg = makeConfig(0, "127.0.0.1", 3478, sink, 300);
    EXPECT_FALSE(client.setConfig(&cfg));
    EXPECT_FALSE(client.setConfig(nullptr));
    EXPECT_EQ(client.getState(), CStunClient::STATE_IDLE);
    EXPECT_FALSE(client.sendBindingRequest()); // nothing configured, no handler

    UdpFd sock;
    cfg.fd = sock.fd;
    cfg.handler = StunResultHandler();
    ASSERT_TRUE(client.setConfig(&cfg));
    EXPECT_FALSE(client.sendBindingRequest()); // no handler
    EXPECT_EQ(client.getState(), CStunClient::STATE_CONFIGURED);
}

TEST_F(StunClientRig, ComponentFactoryCreatesClients)
{
    registerStunClientFactory();
    registerStunClientFactory(); // once per process, whatever the calls
    Vantor::Component::IClient* remote = nullptr;
    auto* factory = dynamic_cast<IStunClient::IFactory*>(Vantor::Component::getComponentFactory(
        "StunClient", "Local", Vantor::Component::localServer(), &remote));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(remote, nullptr);
    auto* client = dynamic_cast<IStunClient*>(Vantor::Component::adoptNewInstance(factory->create()));
    ASSERT_NE(client, nullptr);
    Vantor::Infra::CBuildVersion v("", 0, 0, 0, "", "");
    client->getVersion(&v);
    EXPECT_STREQ(v.name, "StunClient");
    EXPECT_EQ(v.majorVer, 1);
    EXPECT_EQ(v.year, 2019);

    StunClientConfig cfg = config(1000);
    ASSERT_TRUE(client->setConfig(&cfg));
    EXPECT_TRUE(client->sendBindingRequest());
    EXPECT_EQ(Vantor::Component::releaseComponent(client), 0);
}

namespace Vantor {
namespace NATTraver {
struct StunClientTestAccess {
    static void startBindingAt(CStunClient& c, uint64_t start)
    {
        c.m_state = CStunClient::STATE_BINDING;
        c.m_start = start;
        c.m_lastSent = 0;
        c.m_sentAny = false;
    }
    static bool heartbeat(CStunClient& c, uint64_t now) { return c.heartbeat(now); }
    static void setClock(CStunClient& c, uint64_t (*clock)()) { c.m_clock = clock; }
};
} // namespace NATTraver
} // namespace Vantor

// The driver may take its time a moment before a binding starts: that step is early,
// not ten thousand years late.
TEST_F(StunClientRig, StepTimedJustBeforeTheStartKeepsBinding)
{
    server.script(StunResponder::Silent);
    CStunClient client;
    StunClientConfig cfg = config(300);
    ASSERT_TRUE(client.setConfig(&cfg));
    StunClientTestAccess::startBindingAt(client, 100000);
    EXPECT_TRUE(StunClientTestAccess::heartbeat(client, 99999));
    EXPECT_EQ(client.getState(), CStunClient::STATE_BINDING);
    EXPECT_EQ(sink.count(), 0);

    EXPECT_TRUE(StunClientTestAccess::heartbeat(client, 100301));
    EXPECT_FALSE(StunClientTestAccess::heartbeat(client, 100302));
    EXPECT_EQ(sink.count(), 1);
    EXPECT_FALSE(sink.ok);
    EXPECT_EQ(client.getState(), CStunClient::STATE_IDLE);
}

namespace {

// Foreign answers (another transaction id, each a full datagram of empty attributes, so
// that reading one costs more than a small one) sent to a port on loopback.
std::string floodDatagram()
{
    static const uint16_t types[] = {0x0001, 0x0004, 0x0006, 0x0014, 0x0020, 0x8022, 0x8029, 0x802A};
    stuntest::StunBytes b(0x0101, std::string(12, 'F'));
    for (int i = 0; i < 500; ++i)
        b.attr(types[i % 8], "");
    return b.str();
}

// A foreign answer small enough that a hundred fit in a socket's receive buffer.
std::string smallForeignAnswer()
{
    return stuntest::StunBytes(0x0101, std::string(12, 'F')).attr(0x0001, stuntest::StunBytes::ipv4(1, 127, 66, 6, 6)).str();
}

struct Flooder {
    int fd;
    sockaddr_in to{};
    std::string datagram;
    explicit Flooder(int port, const std::string& bytes = floodDatagram()) : datagram(bytes)
    {
        fd = stuntest::bindUdp("127.0.0.1", nullptr);
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Flooder() { ::close(fd); }
    bool send()
    {
        return ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
            == static_cast<ssize_t>(datagram.size());
    }
};

int drain(int fd)
{
    char b[2048];
    int n = 0;
    while (::recv(fd, b, sizeof b, MSG_DONTWAIT) >= 0)
        ++n;
    return n;
}

std::atomic<uint64_t> s_fakeNow{0};
uint64_t tickingClock()
{
    return ++s_fakeNow; // each look at the clock costs a millisecond
}

} // namespace

// A step reads a bounded share of what is queued; the rest waits for the next step.
TEST_F(StunClientRig, OneStepReadsABoundedShareOfQueuedDatagrams)
{
    server.script(StunResponder::Silent);
    Flooder flood(sock.port, smallForeignAnswer());
    const int queued = 100;
    for (int i = 0; i < queued; ++i)
        ASSERT_TRUE(flood.send());
    CStunClient client;
    StunClientConfig cfg = config(300);
    ASSERT_TRUE(client.setConfig(&cfg));
    const uint64_t now = getElapsedMs();
    StunClientTestAccess::startBindingAt(client, now);
    EXPECT_TRUE(StunClientTestAccess::heartbeat(client, now));
    EXPECT_EQ(drain(sock.fd), queued - CStunClient::kMaxDatagramsPerStep);
    EXPECT_TRUE(StunClientTestAccess::heartbeat(client, now + 301));
    EXPECT_FALSE(StunClientTestAccess::heartbeat(client, now + 302));
    EXPECT_FALSE(sink.ok);
}

// Reading stops at the deadline even while datagrams are still queued.
TEST_F(StunClientRig, StepStopsReadingAtTheDeadline)
{
    server.script(StunResponder::Silent);
    Flooder flood(sock.port, smallForeignAnswer());
    const int queued = 60; // below the per-step bound
    for (int i = 0; i < queued; ++i)
        ASSERT_TRUE(flood.send());
    CStunClient client;
    StunClientConfig cfg = config(20);
    ASSERT_TRUE(client.setConfig(&cfg));
    s_fakeNow = 1000;
    StunClientTestAccess::setClock(client, &tickingClock);
    StunClientTestAccess::startBindingAt(client, 1000);
    EXPECT_TRUE(StunClientTestAccess::heartbeat(client, 1000));
    const int left = drain(sock.fd);
    EXPECT_GT(left, queued - 30); // about 20 read: one clock look each
    EXPECT_LT(left, queued - 10);
    EXPECT_TRUE(StunClientTestAccess::heartbeat(client, 1021));
    EXPECT_FALSE(StunClientTestAccess::heartbeat(client, 1022));
    EXPECT_EQ(sink.count(), 1);
    EXPECT_FALSE(sink.ok);
}

// Under a flood of foreign answers on loopback a binding still ends at its time-out.
TEST_F(StunClientRig, BindingEndsOnTimeUnderAFlood)
{
    server.script(StunResponder::Silent);
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::vector<std::thread> flooders;
    for (int t = 0; t < 2; ++t) {
        flooders.emplace_back([&] {
            Flooder flood(sock.port);
            const uint64_t t0 = getElapsedMs();
            // Bounded in count and time whatever the client does.
            for (long i = 0; i < 3000000 && !stop && getElapsedMs() - t0 < 4000; ++i) {
                if (flood.send())
                    ++sent;
            }
        });
    }
    while (sent < 1000)
        std::this_thread::yield();
    CStunClient client;
    StunClientConfig cfg = config(300);
    ASSERT_TRUE(client.setConfig(&cfg));
    const uint64_t t0 = getElapsedMs();
    EXPECT_FALSE(client.sendBindingRequest());
    const uint64_t took = getElapsedMs() - t0;
    stop = true;
    for (std::thread& t : flooders)
        t.join();
    EXPECT_GE(took, 300u);
    EXPECT_LT(took, 1500u);
    EXPECT_EQ(sink.count(), 1);
    EXPECT_FALSE(sink.ok);
}

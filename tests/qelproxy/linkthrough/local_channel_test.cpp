// The LAN set-up's requesting side on loopback: its broadcasts (sent where every suite
// points QELPROXY_LAN_BROADCAST) are heard by a socket of the test, and answers come from
// sockets the test plays as devices. Time is the hand-driven library clock.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/P2PLinkThroughLocal.h"
#include "P2PSDK/UdpSend.h"

#include "LinkThroughTestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace Vantor::Qel;
using linktest::Recorder;
using linktest::waitReadable;
using Vantor::Infra::CFrozenClock;
using Vantor::Infra::CLogCapture;

namespace {

// A serial of this process only: other suites broadcast to the same port meanwhile.
std::string serial(const char* name) { return std::string("QXLAN") + name + std::to_string(::getpid()); }

int boundUdp(const char* ip, int port, bool reuse)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    if (reuse)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : -1;
}

// A device of the test on loopback, answering from its own port.
struct FakeDevice {
    int fd = boundUdp("127.0.0.1", 0, false);
    ~FakeDevice() { close(fd); }
    int port() const { return portOf(fd); }
    // cseq: the broadcast's, which a device echoes.
    void answer(int status, const std::string& reason, int toFd, int toPort, int cseq)
    {
        const std::string text = linktest::answer(status, reason, cseq);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(toPort));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ASSERT_TRUE(waitReadable(toFd, 2000)) << "answer not delivered";
    }
};

struct LocalRun {
    CFrozenClock clock;
    Recorder results;
    std::string id;
    std::unique_ptr<CP2PLinkThroughLocal> local;
    explicit LocalRun(const char* name) : id(serial(name))
    {
        local.reset(new CP2PLinkThroughLocal(id, results.notify(), 2, 5150));
    }
    int fd() { return LocalTestAccess::fd(*local); }
    int port() { return portOf(fd()); }
    void step(uint64_t ms)
    {
        Vantor::Infra::advanceClockMs(ms);
        local->heartbeat(Vantor::Infra::getElapsedMs());
    }
};

// The broadcasts go out at about 0, 100, 300, 700 and 1500 ms, each with a new CSeq,
// signed as "P2PClient"; the set-up fails at 2000 ms, not before.
TEST(LocalChannel, BroadcastsAtDoublingIntervalsThenFails)
{
    const int listener = boundUdp("0.0.0.0", kLanBroadcastPort, true);
    ASSERT_GE(listener, 0);
    CLogCapture log;
    LocalRun run("T");
    const uint64_t start = Vantor::Infra::getElapsedMs();
    std::vector<uint64_t> sentAt;
    std::vector<int> cseqs;
    const std::string path = "/device/" + run.id + "/local-channel";
    for (uint64_t t = 0; t < CP2PLinkThroughLocal::kTimeoutMs; ++t) {
        const int interval = run.local->getResendInterval();
        run.step(t == 0 ? 0 : 1);
        if (run.local->getResendInterval() == interval)
            continue;
        sentAt.push_back(Vantor::Infra::getElapsedMs() - start);
        // The broadcast itself, not only the state: skip other suites' broadcasts.
        linktest::ParsedMessage m;
        while (m.uri != path) {
            ASSERT_TRUE(waitReadable(listener, 2000)) << "broadcast " << sentAt.size() << " not heard";
            char buf[9000];
            const ssize_t n = recv(listener, buf, sizeof buf, 0);
            m = linktest::parse(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
        }
        EXPECT_EQ(m.kind, Vantor::Qel::P2P_MSG_GET);
        EXPECT_TRUE(m.authenticated);
        cseqs.push_back(m.cseq);
    }
    const std::vector<uint64_t> nominal{0, 100, 300, 700, 1500};
    ASSERT_EQ(sentAt.size(), nominal.size());
    for (size_t i = 0; i < nominal.size(); ++i) {
        EXPECT_GE(sentAt[i], nominal[i]) << i;
        EXPECT_LE(sentAt[i], nominal[i] + 2 * i) << i;
    }
    EXPECT_EQ(std::set<int>(cseqs.begin(), cseqs.end()).size(), cseqs.size());
    EXPECT_EQ(std::count(cseqs.begin(), cseqs.end(), 0), 0);
    EXPECT_TRUE(run.results.results().empty());
    EXPECT_EQ(run.local->getState(), LocalChannelWait);
    run.step(1); // 2000 ms after creation
    ASSERT_EQ(run.results.results().size(), 1u);
    const Recorder::Result r = run.results.results()[0];
    EXPECT_EQ(r.state, linkThroughFailed);
    EXPECT_EQ(r.type, linkThroughLan);
    EXPECT_EQ(r.info.localPort, 5150);
    EXPECT_FALSE(r.info.socket);
    EXPECT_EQ(log.count("wait local channel response timeout!\n", 2), 1);
    close(listener);
}

// Answers in the order they arrive; the peer is the sender of the first 200.
struct AnswerCase {
    const char* name;
    std::vector<std::pair<int, int>> answers; // (device 0 or 1, status)
    int winner;                               // -1: no link
    bool leftUnread;                          // an answer after the winner stays in the socket
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class LocalAnswers : public ::testing::TestWithParam<AnswerCase> {
};

TEST_P(LocalAnswers, FirstOkAnswerMakesThePeer)
{
    const AnswerCase& c = GetParam();
    // Only the devices of the case answer: on the shared loopback another suite's 200
    // reached the set-up once and became its peer.
    linktest::PrivateLoopback own;
    if (::geteuid() == 0) {
        ASSERT_TRUE(own.ok());
    }
    LocalRun run(c.name);
    FakeDevice devices[2];
    run.step(0); // the first broadcast
    for (const auto& a : c.answers) {
        devices[a.first].answer(a.second, a.second == 200 ? "OK" : "Not Found", run.fd(), run.port(),
                                LocalTestAccess::lastCSeq(*run.local));
        ASSERT_FALSE(HasFatalFailure());
    }
    for (size_t i = 0; i < c.answers.size() + 2; ++i)
        run.step(10);
    if (c.winner < 0) {
        EXPECT_TRUE(run.results.results().empty());
        EXPECT_EQ(run.local->getState(), LocalChannelWait);
        return;
    }
    ASSERT_EQ(run.results.results().size(), 1u);
    const Recorder::Result r = run.results.results()[0];
    EXPECT_EQ(r.state, linkThroughSucceeded);
    EXPECT_EQ(r.type, linkThroughLan);
    ASSERT_TRUE(r.info.socket);
    EXPECT_EQ(r.info.socket->getFd(), run.fd());
    EXPECT_EQ(r.info.connInfo.fd, run.fd());
    EXPECT_STREQ(r.info.connInfo.remote.address, "127.0.0.1");
    EXPECT_EQ(r.info.connInfo.remote.port, devices[c.winner].port());
    EXPECT_EQ(r.info.connInfo.local.port, run.port());
    EXPECT_EQ(r.info.deviceId, run.id);
    EXPECT_EQ(r.info.streamType, 2);
    EXPECT_EQ(r.info.localPort, 5150);
    EXPECT_TRUE(r.info.peerVersion.empty());
    // Nothing is read after the link is made: a later answer stays for the link's reader.
    EXPECT_EQ(waitReadable(run.fd(), 0), c.leftUnread);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalAnswers,
    ::testing::Values(AnswerCase{"Two", {{0, 200}, {1, 200}}, 0, true},
                      AnswerCase{"NotFoundFirst", {{0, 404}, {1, 200}}, 1, false},
                      AnswerCase{"NotFoundOnly", {{1, 404}}, -1, false}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// A 404 alone is ignored to the time-out; a 200 after it is never read.
TEST(LocalChannel, NotFoundIgnoredAndLateOkNotRead)
{
    CLogCapture log;
    LocalRun run("Late");
    FakeDevice device;
    run.step(0);
    device.answer(404, "Not Found", run.fd(), run.port(), LocalTestAccess::lastCSeq(*run.local));
    ASSERT_FALSE(HasFatalFailure());
    while (run.results.results().empty() && Vantor::Infra::getElapsedMs() < 100000)
        run.step(10);
    ASSERT_EQ(run.results.results().size(), 1u);
    EXPECT_EQ(run.results.results()[0].state, linkThroughFailed);
    device.answer(200, "OK", run.fd(), run.port(), LocalTestAccess::lastCSeq(*run.local));
    ASSERT_FALSE(HasFatalFailure());
    run.step(10);
    run.step(10);
    EXPECT_EQ(run.results.results().size(), 1u);
    EXPECT_EQ(run.local->getState(), LocalChannelFail);
    EXPECT_TRUE(waitReadable(run.fd(), 0)) << "the late answer was read";
    EXPECT_EQ(log.count("Local Channel Success\n"), 0);
}

} // namespace

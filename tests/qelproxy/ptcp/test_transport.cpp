// The transport over UDP on 127.0.0.1 with the process-wide reactor and timer threads,
// and the exported socket interface.
#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "PTCP/PhonyTcpTransport.h"
#include "PTCP/PtcpSegment.h"
#include "PtcpUdp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

using namespace ptcpudp;
using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;
using Vantor::Memory::CPacket;

namespace {

// Also notes, at each read report, where the connection's received sequence stands.
struct SeqRecorder : Recorder {
    void onReadEnable() override
    {
        Recorder::onReadEnable();
        if (CPhonyTcp* c = conn.load()) {
            std::lock_guard<std::mutex> hold(mutex);
            seen.push_back(c->sequences().rcvNxt);
        }
    }
    std::atomic<CPhonyTcp*> conn{nullptr};
    std::mutex mutex;
    std::vector<uint32_t> seen;
};

// Two transports joined over loopback, the first opening actively.
struct TransportPair {
    UdpSocket sa, sb;
    Recorder ra;
    SeqRecorder rb;
    CPhonyTcpTransport* a = new CPhonyTcpTransport(&ra, 0);
    CPhonyTcpTransport* b = new CPhonyTcpTransport(&rb, 0);

    ~TransportPair()
    {
        a->close();
        b->close();
    }
    bool open()
    {
        return a->bind(sa.fd) == 0 && b->bind(sb.fd) == 0 && b->listen("127.0.0.1", sa.port) == 0
            && a->connect("127.0.0.1", sb.port) == 0
            && waitFor([&] { return ra.connects == 1 && rb.connects == 1; })
            // nothing outstanding either way
            && waitFor([&] {
                   const PtcpSequences sa = a->connection()->sequences(), sb = b->connection()->sequences();
                   return sa.sndUna == sa.sndNxt && sb.sndUna == sb.sndNxt;
               });
    }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// A data segment from a's side that b expects next, size bytes in all.
std::vector<uint8_t> nextSegment(CPhonyTcp& from, CPhonyTcp& to, size_t size)
{
    const PtcpSequences f = from.sequences();
    PtcpSegmentHeader h;
    h.seq = to.sequences().rcvNxt;
    h.ack = f.rcvNxt;
    h.window = static_cast<uint16_t>(f.rcvWnd >> f.rwndScale);
    h.tsval = static_cast<uint32_t>(Vantor::Infra::getElapsedMs());
    std::vector<uint8_t> d = pattern(size, 3);
    writeSegmentHeader(h, d.data());
    return d;
}

// True once counter has not moved for quietMs; false when it kept moving for 5 s.
bool quietFor(const std::atomic<int>& counter, int quietMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    int seen = counter;
    Clock::time_point since = Clock::now();
    while (Clock::now() < end) {
        if (counter != seen) {
            seen = counter;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::milliseconds(quietMs)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

struct OversizeCase {
    size_t size;
    bool taken;
};

class PtcpOversize : public testing::TestWithParam<OversizeCase> {};

// A datagram longer than the receive buffer used to be cut to 2048 bytes and the cut
// segment acknowledged; it must be dropped whole, and the stream go on.
TEST_P(PtcpOversize, LongDatagramIsDroppedNotCut)
{
    const OversizeCase c = GetParam();
    TransportPair p;
    ASSERT_TRUE(p.open());
    CPhonyTcp& a = *p.a->connection();
    CPhonyTcp& b = *p.b->connection();
    const uint32_t before = b.sequences().rcvNxt;
    CLogCapture log;
    const std::vector<uint8_t> d = nextSegment(a, b, c.size);
    ASSERT_EQ(::send(p.sa.fd, d.data(), d.size(), 0), static_cast<ssize_t>(d.size()));

    if (c.taken) {
        ASSERT_TRUE(waitFor([&] { return b.sequences().rcvNxt == before + c.size - PTCP_HEADER_SIZE; }));
        CPacket got;
        ASSERT_EQ(p.b->recv(got, false), static_cast<int>(c.size - PTCP_HEADER_SIZE));
        EXPECT_EQ(bytesOf(got), std::vector<uint8_t>(d.begin() + PTCP_HEADER_SIZE, d.end()));
        return;
    }
    ASSERT_TRUE(waitFor([&] { return log.countContaining("dropped") > 0; }));
    EXPECT_EQ(b.sequences().rcvNxt, before);
    CPacket none;
    EXPECT_EQ(p.b->recv(none, false), -1);
    {
        // Every segment reaching b makes a read notification, and a's timers may still send
        // one (a delayed acknowledgement): with the clock standing and b quiet, a second
        // oversize datagram must not make one.
        Vantor::Infra::CFrozenClock frozen;
        ASSERT_TRUE(quietFor(p.rb.reads, 200));
        const int readsQuiet = p.rb.reads;
        ASSERT_EQ(::send(p.sa.fd, d.data(), d.size(), 0), static_cast<ssize_t>(d.size()));
        ASSERT_TRUE(waitFor([&] { return log.countContaining("dropped") > 1; }));
        EXPECT_EQ(p.rb.reads, readsQuiet);
        EXPECT_EQ(b.sequences().rcvNxt, before);
    }

    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 20; ++i) {
        sent.push_back(pattern(100 + i * 50, static_cast<uint8_t>(i)));
        ASSERT_GT(p.a->send(packetOf(sent.back())), 0);
    }
    std::vector<std::vector<uint8_t>> got;
    ASSERT_TRUE(waitFor([&] {
        CPacket pk;
        while (p.b->recv(pk, false) > 0)
            got.push_back(bytesOf(pk));
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PtcpOversize,
                         testing::Values(OversizeCase{2048, true}, OversizeCase{2049, false},
                                         OversizeCase{3000, false}),
                         [](const testing::TestParamInfo<OversizeCase>& i) {
                             return "Bytes" + std::to_string(i.param.size);
                         });

struct RefusedCase {
    const char* name;
    uint8_t flags;
    const char* logged; // a line the refusal leaves
};

class PtcpRefused : public testing::TestWithParam<RefusedCase> {};

// A datagram the connection refuses ends reception for it and reports an exception.
TEST_P(PtcpRefused, StopsReceptionAndReports)
{
    const RefusedCase c = GetParam();
    TransportPair p;
    ASSERT_TRUE(p.open());
    CLogCapture log;
    std::vector<uint8_t> d = nextSegment(*p.a->connection(), *p.b->connection(), PTCP_HEADER_SIZE + 1);
    d[13] = c.flags;
    d[PTCP_HEADER_SIZE] = 0;
    ASSERT_EQ(::send(p.sa.fd, d.data(), d.size(), 0), static_cast<ssize_t>(d.size()));
    ASSERT_TRUE(waitFor([&] { return p.rb.exceptions > 0; }));
    EXPECT_GE(log.countContaining(c.logged), 1);
    EXPECT_TRUE(waitFor([&] { return log.countContaining("notify packet failed!") == 1; }));
    const uint32_t rcv = p.b->connection()->sequences().rcvNxt;
    const int reads = p.rb.reads;
    ASSERT_GT(p.a->send(packetOf(pattern(300, 9))), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(p.b->connection()->sequences().rcvNxt, rcv);
    EXPECT_EQ(p.rb.reads, reads);
}

INSTANTIATE_TEST_SUITE_P(Segments, PtcpRefused,
                         testing::Values(RefusedCase{"MissingControlCode", PTCP_FLAG_CONTROL, "Missing control code"},
                                         RefusedCase{"Reset", PTCP_FLAG_RESET,
                                                     "CPhonyTcpTransport::OnTcpClosed onException!"}),
                         [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

namespace {
struct Tick {
    void on(uint64_t) { ++calls; }
    std::atomic<int> calls{0};
};
} // namespace

TEST(PtcpTimer, RefusesTheAttachBeyondItsSlots)
{
    CPhonyTcpTimer* timer = CPhonyTcpTimer::instance();
    const int already = timer->attached();
    std::vector<std::unique_ptr<Tick>> ticks;
    for (int i = 0; i < CPhonyTcpTimer::kSlots + 1; ++i)
        ticks.emplace_back(new Tick);
    const int room = CPhonyTcpTimer::kSlots - already;
    for (int i = 0; i < room; ++i)
        ASSERT_TRUE(timer->attach(PtcpTimerCallback(&Tick::on, ticks[i].get()))) << i;
    CLogCapture log;
    EXPECT_FALSE(timer->attach(PtcpTimerCallback(&Tick::on, ticks[room].get())));
    EXPECT_TRUE(log.has("TimerCallSignal attach failed, ret: -3\n", 1));
    // an attached callback again is refused by its own code
    EXPECT_FALSE(timer->attach(PtcpTimerCallback(&Tick::on, ticks[0].get())));
    EXPECT_TRUE(log.has("TimerCallSignal attach failed, ret: -2\n", 1));
    EXPECT_TRUE(waitFor([&] { return ticks[room - 1]->calls > 2; }));
    for (int i = 0; i < room; ++i)
        EXPECT_TRUE(timer->detach(PtcpTimerCallback(&Tick::on, ticks[i].get())));
    EXPECT_FALSE(timer->detach(PtcpTimerCallback(&Tick::on, ticks[room].get())));
    EXPECT_EQ(timer->attached(), already);
    // once detach has returned no further call comes
    const int calls = ticks[0]->calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks[0]->calls, calls);
}

namespace {
// A tick whose work takes 9 ms: the timer must still start ticks 10 ms apart.
struct SlowTick {
    void on(uint64_t)
    {
        const int n = ++calls;
        if (n >= 5 && n <= 30) {
            std::lock_guard<std::mutex> g(lock);
            starts.push_back(std::chrono::steady_clock::now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(9));
    }
    std::atomic<int> calls{0};
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> starts;
};
} // namespace

TEST(PtcpTimer, KeepsTenMillisecondsBetweenTickStartsWhenTheWorkTakesTime)
{
    CPhonyTcpTimer* timer = CPhonyTcpTimer::instance();
    SlowTick tick;
    ASSERT_TRUE(timer->attach(PtcpTimerCallback(&SlowTick::on, &tick)));
    EXPECT_TRUE(waitFor([&] { return tick.calls >= 30; }));
    EXPECT_TRUE(timer->detach(PtcpTimerCallback(&SlowTick::on, &tick)));
    std::lock_guard<std::mutex> g(tick.lock);
    ASSERT_EQ(tick.starts.size(), 26u);
    // 25 periods: 250 ms at the rate, never less.
    const auto took
        = std::chrono::duration_cast<std::chrono::milliseconds>(tick.starts.back() - tick.starts.front()).count();
    EXPECT_GE(took, 240) << took;
    // A loop that sleeps 10 ms after the work can never start two ticks less than 19 ms
    // apart; this one does so whenever it is not held off the CPU for 8 ms, which a loaded
    // machine does now and then, but not in nearly every period.
    int short_ = 0;
    for (size_t i = 1; i < tick.starts.size(); ++i)
        short_ += tick.starts[i] - tick.starts[i - 1] < std::chrono::microseconds(18500);
    EXPECT_GE(short_, 5) << "of 25 periods, in " << took << " ms";
}

TEST(PtcpTransport, StoppedTimerNeitherReadsNorTicks)
{
    TransportPair p;
    ASSERT_TRUE(p.open());
    const int attached = CPhonyTcpTimer::instance()->attached();
    p.b->stopRecvTimer();
    EXPECT_EQ(CPhonyTcpTimer::instance()->attached(), attached - 1);
    const int reads = p.rb.reads;
    const uint32_t una = p.a->connection()->sequences().sndUna;
    const uint32_t rcv = p.b->connection()->sequences().rcvNxt;
    ASSERT_GT(p.a->send(packetOf(pattern(500, 1))), 0);
    // several round trips and delayed-ack periods of loopback
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(p.rb.reads, reads);
    EXPECT_EQ(p.b->connection()->sequences().rcvNxt, rcv);
    EXPECT_EQ(p.a->connection()->sequences().sndUna, una);
}

namespace {
// Holds the reactor thread in a handler of its own until released (at the latest when it
// goes out of scope), so datagrams pile up on the other sockets meanwhile.
class ReactorGate {
public:
    ReactorGate()
    {
        if (::pipe(m_fds) != 0)
            return;
        m_registered
            = CPhonyTcpReactor::instance()->registFd(m_fds[0], ReactorHandler(&ReactorGate::on, this)) == 0;
        if (m_registered && ::write(m_fds[1], "x", 1) != 1)
            m_released = true;
    }
    ~ReactorGate()
    {
        m_released = true;
        if (m_registered)
            CPhonyTcpReactor::instance()->unregistFd(m_fds[0]);
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    bool holding() const { return m_entered; }
    void release() { m_released = true; }

private:
    bool on(int fd)
    {
        char byte;
        (void)::read(fd, &byte, 1);
        m_entered = true;
        waitFor([this] { return m_released.load(); });
        return true;
    }
    int m_fds[2] = {-1, -1};
    bool m_registered = false;
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_released{false};
};
} // namespace

// Datagrams that waited together (more than one receive call takes) still reach the
// connection one by one, in order, the long ones among them dropped alone.
TEST(PtcpTransport, WaitingDatagramsArriveInOrderAndLongOnesAloneAreDropped)
{
    TransportPair p;
    ASSERT_TRUE(p.open());
    CPhonyTcp& a = *p.a->connection();
    CPhonyTcp& b = *p.b->connection();
    ReactorGate gate;
    ASSERT_TRUE(waitFor([&] { return gate.holding(); }));

    CLogCapture log;
    const int total = 3 * CPhonyTcpTransport::kRecvBatch + 5;
    const uint32_t first = b.sequences().rcvNxt;
    uint32_t seq = first;
    int longOnes = 0;
    std::vector<std::vector<uint8_t>> expected;
    for (int i = 0; i < total; ++i) {
        const PtcpSequences f = a.sequences();
        PtcpSegmentHeader h;
        h.ack = f.rcvNxt;
        h.window = static_cast<uint16_t>(f.rcvWnd >> f.rwndScale);
        h.tsval = static_cast<uint32_t>(Vantor::Infra::getElapsedMs());
        // every seventh too long, carrying the sequence number the next good one takes
        const bool tooLong = i % 7 == 3;
        h.seq = seq;
        std::vector<uint8_t> d = pattern(tooLong ? CPhonyTcpTransport::kRecvBufferSize + 1 : 60 + i, static_cast<uint8_t>(i));
        writeSegmentHeader(h, d.data());
        if (tooLong) {
            ++longOnes;
        } else {
            expected.emplace_back(d.begin() + PTCP_HEADER_SIZE, d.end());
            seq += static_cast<uint32_t>(d.size() - PTCP_HEADER_SIZE);
        }
        ASSERT_EQ(::send(p.sa.fd, d.data(), d.size(), 0), static_cast<ssize_t>(d.size()));
    }
    int waiting = 0;
    ASSERT_EQ(::ioctl(p.sb.fd, FIONREAD, &waiting), 0);
    EXPECT_GT(waiting, 0); // nothing was read while the gate held the reactor
    EXPECT_EQ(b.sequences().rcvNxt, first);
    const int reads = p.rb.reads;
    gate.release();

    EXPECT_TRUE(waitFor([&] { return b.sequences().rcvNxt == seq; })) << b.sequences().rcvNxt - first;
    EXPECT_TRUE(waitFor([&] { return log.countContaining("dropped") == longOnes; }));
    // A receive call's read reports follow its last segment: wait for them, not just the segments.
    EXPECT_TRUE(waitFor([&] { return p.rb.reads - reads >= static_cast<int>(expected.size()); })) << p.rb.reads - reads;
    std::vector<std::vector<uint8_t>> got;
    CPacket pk;
    while (p.b->recv(pk, false) > 0)
        got.push_back(bytesOf(pk));
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// The segments one receive call takes in are reported one read report each, and all of
// them are in place when the first report comes: the reader is not sent to meet the
// reactor on the connection's lock after every segment. Nor does it wait for the whole
// round: the reports of each receive call go before the next call.
TEST(PtcpTransport, ReadReportsOfOneReceiveCallComeOnePerSegmentAfterItsLastOne)
{
    const int batch = CPhonyTcpTransport::kRecvBatch;
    for (const int segments : {batch - 4, 2 * batch + 3}) {
        SCOPED_TRACE(segments);
        TransportPair p;
        ASSERT_TRUE(p.open());
        CPhonyTcp& a = *p.a->connection();
        CPhonyTcp& b = *p.b->connection();
        const uint32_t first = b.sequences().rcvNxt;
        uint32_t seq = first;
        {
            ReactorGate gate;
            ASSERT_TRUE(waitFor([&] { return gate.holding(); }));
            for (int i = 0; i < segments; ++i) {
                const PtcpSequences f = a.sequences();
                PtcpSegmentHeader h;
                h.seq = seq;
                h.ack = f.rcvNxt;
                h.window = static_cast<uint16_t>(f.rcvWnd >> f.rwndScale);
                h.tsval = static_cast<uint32_t>(Vantor::Infra::getElapsedMs());
                std::vector<uint8_t> d = pattern(PTCP_HEADER_SIZE + 100, static_cast<uint8_t>(i));
                writeSegmentHeader(h, d.data());
                seq += 100;
                ASSERT_EQ(::send(p.sa.fd, d.data(), d.size(), 0), static_cast<ssize_t>(d.size()));
            }
            p.rb.conn = &b;
        }
        ASSERT_TRUE(waitFor([&] { return p.rb.reads >= segments && b.sequences().rcvNxt == seq; }));
        EXPECT_TRUE(quietFor(p.rb.reads, 100));
        p.rb.conn = nullptr;
        std::lock_guard<std::mutex> hold(p.rb.mutex);
        ASSERT_EQ(p.rb.seen.size(), static_cast<size_t>(segments));
        for (int i = 0; i < segments; ++i) {
            // where the receive call that took segment i left the sequence
            const int taken = std::min(segments, (i / batch + 1) * batch);
            EXPECT_EQ(p.rb.seen[static_cast<size_t>(i)] - first, static_cast<uint32_t>(100 * taken)) << "report " << i;
        }
    }
}

// A batch leaves as separate datagrams, each whole and in order, more than one system
// call's worth included; one the socket refuses (too long for UDP) is lost alone.
TEST(PtcpTransport, BatchedDatagramsLeaveWholeInOrderAndARefusedOneAlone)
{
    UdpSocket sa, peer;
    Recorder ra;
    CPhonyTcpTransport* t = new CPhonyTcpTransport(&ra, 0);
    struct Closer {
        CPhonyTcpTransport* t;
        ~Closer() { t->close(); }
    } closer{t};
    ASSERT_EQ(t->bind(sa.fd), 0);
    ASSERT_EQ(t->listen("127.0.0.1", peer.port), 0); // connects the socket, sends nothing
    struct Case {
        size_t head, body;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 37; ++i)
        cases.push_back(Case{PTCP_HEADER_SIZE, static_cast<size_t>(i % 5 == 0 ? 0 : 40 + 97 * i)});
    const size_t refused = 21;
    cases[refused].body = 70000; // beyond a UDP datagram's limit
    std::vector<std::vector<uint8_t>> heads, bodies;
    for (size_t i = 0; i < cases.size(); ++i) {
        heads.push_back(pattern(cases[i].head, static_cast<uint8_t>(i)));
        bodies.push_back(pattern(cases[i].body, static_cast<uint8_t>(100 + i)));
    }
    std::vector<PtcpPart> parts(2 * cases.size());
    std::vector<PtcpDatagram> batch;
    for (size_t i = 0; i < cases.size(); ++i) {
        parts[2 * i] = PtcpPart{heads[i].data(), static_cast<uint32_t>(heads[i].size())};
        parts[2 * i + 1] = PtcpPart{bodies[i].data(), static_cast<uint32_t>(bodies[i].size())};
        batch.push_back(PtcpDatagram{&parts[2 * i], cases[i].body == 0 ? 1 : 2});
    }
    int big = 1 << 20;
    ::setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    t->TcpWritePackets(t->connection(), batch.data(), static_cast<int>(batch.size()));

    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> buf(80000);
    pollfd pf{peer.fd, POLLIN, 0};
    while (got.size() < cases.size() - 1 && ::poll(&pf, 1, 2000) == 1) {
        const ssize_t n = ::recv(peer.fd, buf.data(), buf.size(), 0);
        ASSERT_GT(n, 0);
        got.emplace_back(buf.begin(), buf.begin() + n);
    }
    ASSERT_EQ(got.size(), cases.size() - 1);
    size_t k = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (i == refused)
            continue;
        std::vector<uint8_t> want = heads[i];
        if (batch[i].count == 2)
            want.insert(want.end(), bodies[i].begin(), bodies[i].end());
        EXPECT_TRUE(got[k] == want) << "datagram " << i << ": " << got[k].size() << " bytes, " << want.size()
                                    << " expected";
        ++k;
    }
}

TEST(PtcpTransport, BindTakesOnlySockets)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Recorder r;
    CPtcp* s = new CPtcp(&r, 0);
    CLogCapture log;
    EXPECT_EQ(s->bind(fds[0]), -1);
    EXPECT_EQ(log.countContaining("this fd is not a valid sockfd."), 1);
    EXPECT_EQ(s->bind(-1), -1);
    UdpSocket u;
    EXPECT_EQ(s->bind(u.fd), 0);
    EXPECT_TRUE(::fcntl(u.fd, F_GETFL) & O_NONBLOCK);
    s->close();
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(PtcpTransport, OpenNeedsBindAndAPeer)
{
    Recorder r;
    CPtcp* s = new CPtcp(&r, 0);
    CLogCapture log;
    EXPECT_EQ(s->connect("127.0.0.1", 9), -1);
    EXPECT_EQ(s->listen("127.0.0.1", 9), -1);
    EXPECT_EQ(log.countContaining("must be bind before listen or connect!"), 2);
    UdpSocket u;
    ASSERT_EQ(s->bind(u.fd), 0);
    EXPECT_EQ(s->connect(nullptr, 9), -1);
    EXPECT_EQ(s->connect("127.0.0.1", 0), -1);
    EXPECT_EQ(s->connect("127.0.0.1", 70000), -1);
    s->close();
}

TEST(PtcpTransport, ListenSendsNothing)
{
    UdpSocket mine, peer;
    Recorder r;
    CPtcp* s = new CPtcp(&r, 0);
    ASSERT_EQ(s->bind(mine.fd), 0);
    ASSERT_EQ(s->listen("127.0.0.1", peer.port), 0);
    pollfd pf{peer.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 200), 0);
    s->close();
}

TEST(PtcpTransport, OptionTable)
{
    UdpSocket u;
    Recorder r;
    CPtcp* s = new CPtcp(&r, 0);
    ASSERT_EQ(s->bind(u.fd), 0);
    CLogCapture log;
    const int sndbuf = 48 * 1024;
    EXPECT_EQ(s->setsockopt(1, &sndbuf, sizeof sndbuf), 0);
    int kernel = 0;
    socklen_t len = sizeof kernel;
    ASSERT_EQ(::getsockopt(u.fd, SOL_SOCKET, SO_SNDBUF, &kernel, &len), 0);
    EXPECT_EQ(kernel, 2 * sndbuf); // Linux reports the doubled value
    int v = 0;
    EXPECT_EQ(s->getsockopt(1, &v, sizeof v), -1);
    EXPECT_EQ(log.countContaining("option[1] is not support!"), 1);

    const int sendBuf = 0x30000, recvBuf = 0x20000, ackDelay = 10, on = 1;
    EXPECT_EQ(s->setsockopt(0, &sendBuf, sizeof sendBuf), 0);
    EXPECT_EQ(s->setsockopt(2, &recvBuf, sizeof recvBuf), 0);
    EXPECT_EQ(s->setsockopt(4, &on, sizeof on), 0);
    EXPECT_EQ(s->setsockopt(5, &ackDelay, sizeof ackDelay), 0);
    EXPECT_EQ(s->setsockopt(8, &on, sizeof on), 0);
    EXPECT_EQ(s->setsockopt(6, &on, sizeof on), -1);
    EXPECT_EQ(s->setsockopt(7, &on, sizeof on), -1);
    EXPECT_EQ(s->setsockopt(9, &on, sizeof on), -1);
    EXPECT_EQ(s->setsockopt(0, nullptr, 4), -1);
    EXPECT_EQ(s->setsockopt(0, &on, 2), -1);
    struct Want {
        int option;
        int value;
    };
    for (const Want& w :
         {Want{0, sendBuf}, Want{2, recvBuf}, Want{4, 1}, Want{5, ackDelay}, Want{6, sendBuf}, Want{7, 0}}) {
        v = -1;
        EXPECT_EQ(s->getsockopt(w.option, &v, sizeof v), 0) << w.option;
        EXPECT_EQ(v, w.value) << w.option;
    }
    EXPECT_EQ(s->getsockopt(8, &v, sizeof v), -1);
    EXPECT_EQ(s->getsockopt(3, &v, sizeof v), -1);
    EXPECT_EQ(s->getsockopt(0, nullptr, 4), -1);
    s->close();
}

namespace {
// Two CPtcp joined over loopback.
struct SocketPair {
    UdpSocket sa, sb;
    Recorder ra, rb;
    CPtcp* a = new CPtcp(&ra, 0);
    CPtcp* b = new CPtcp(&rb, 0);
    ~SocketPair()
    {
        a->close();
        b->close();
    }
    bool open()
    {
        return a->bind(sa.fd) == 0 && b->bind(sb.fd) == 0 && b->listen("127.0.0.1", sa.port) == 0
            && a->connect("127.0.0.1", sb.port) == 0 && waitFor([&] { return ra.connects == 1 && rb.connects == 1; });
    }
};
} // namespace

TEST(PtcpSocket, UnsupportedAndEarlyCalls)
{
    SocketPair p;
    CLogCapture log;
    char bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(p.a->send(bytes, 4, nullptr), -1);
    EXPECT_EQ(log.countContaining("un-implement now"), 1);
    CPacket pk = packetOf(pattern(10, 1));
    EXPECT_EQ(p.a->send(pk, nullptr), -1);
    EXPECT_EQ(p.a->getError(), 10057);
    EXPECT_EQ(p.a->readv(&pk, nullptr), -1);
    EXPECT_EQ(p.a->perform(nullptr, false), -1);
    EXPECT_EQ(log.countContaining("Invalid param!"), 1);
    PTCPInfo info;
    info.ownerValue = 77;
    info.reserved = 5;
    p.a->getPTCPInfo(info);
    EXPECT_EQ(info.oldestUnackedAge, 0u);
    EXPECT_EQ(info.ownerValue, 77);
    EXPECT_EQ(info.sendBufSize, 131072u);
}

TEST(PtcpSocket, CarriesPacketsAndCountsThem)
{
    SocketPair p;
    ASSERT_TRUE(p.open());
    EXPECT_EQ(p.ra.lastConnect, 0);
    std::vector<std::vector<uint8_t>> sent;
    size_t bytes = 0;
    for (int i = 0; i < 200; ++i) {
        sent.push_back(pattern(1 + (i * 37) % 1428, static_cast<uint8_t>(i)));
        bytes += sent.back().size();
    }
    size_t next = 0;
    std::vector<std::vector<uint8_t>> got;
    ASSERT_TRUE(waitFor(
        [&] {
            while (next < sent.size()) {
                CPacket pk = packetOf(sent[next]);
                if (p.a->send(pk, nullptr) <= 0)
                    break;
                ++next;
            }
            CPacket in;
            while (p.b->recv(in, true) > 0) {
                got.push_back(bytesOf(in));
                p.b->pop();
            }
            return got.size() == sent.size();
        },
        20000));
    EXPECT_EQ(got, sent);
    EXPECT_GT(p.rb.reads, 0);

    // Everything acknowledged, and the last delayed acknowledgements gone by.
    ASSERT_TRUE(waitFor([&] {
        int space = 0;
        return p.a->getsockopt(6, &space, sizeof space) == 0 && space == 131072;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PtcpPerform first, second;
    ASSERT_EQ(p.a->perform(&first, true), 0);
    EXPECT_EQ(first.bytesSent, bytes);
    PtcpPerform recvSide;
    ASSERT_EQ(p.b->perform(&recvSide, false), 0);
    EXPECT_EQ(recvSide.bytesRecv, bytes);
    EXPECT_GE(recvSide.recvRate, 0.0);
    // no traffic between the two resets
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(p.a->perform(&second, true), 0);
    EXPECT_EQ(second.bytesSent, 0u);
    EXPECT_EQ(second.bytesRecv, 0u);
    EXPECT_EQ(second.sendRate, 0.0);
    EXPECT_EQ(second.recvRate, 0.0);
    EXPECT_EQ(second.sendWnd, first.sendWnd);
    EXPECT_EQ(second.srtt, first.srtt);
    EXPECT_EQ(second.rto, first.rto);
    EXPECT_EQ(second.sendBufFree, first.sendBufFree);
}

// A peer reads datagrams of at most 2048 bytes: a larger packet is refused at send, and the
// connection carries what comes after it.
TEST(PtcpSocket, PacketLargerThanAPeerReadsIsRefusedAndTheConnectionGoesOn)
{
    for (bool byWritev : {false, true}) {
        SCOPED_TRACE(byWritev ? "writev" : "send");
        SocketPair p;
        ASSERT_TRUE(p.open());
        PacketEnds e;
        e.send = [&](CPacket& pk) { return p.a->send(pk, nullptr); };
        e.writev = [&](CPacket* pks, int n, int& written) { return p.a->writev(pks, n, written); };
        e.error = [&] { return p.a->getError(); };
        e.read = [&](std::vector<uint8_t>& out) {
            CPacket in;
            if (p.b->recv(in, true) <= 0)
                return false;
            out = bytesOf(in);
            p.b->pop();
            return true;
        };
        checkLargestPacket(e, byWritev);
        EXPECT_EQ(p.ra.exceptions, 0);
        EXPECT_EQ(p.rb.exceptions, 0);
    }
}

TEST(PtcpSocket, RateIsZeroWithinTheFirstMillisecond)
{
    Vantor::Infra::CFrozenClock frozen;
    Recorder r;
    CPtcp* s = new CPtcp(&r, 0);
    PtcpPerform perf;
    ASSERT_EQ(s->perform(&perf, false), 0);
    EXPECT_EQ(perf.sendRate, 0.0);
    EXPECT_EQ(perf.recvRate, 0.0);
    s->close();
}

// The link emulator on NAT 1's public link of the test bed: delay, loss, duplication and
// reordering as the seed decides them, per direction, for UDP and TCP; the rate limit.
#include "NetBed.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace qelnetbed;

namespace {

int64_t monoNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}

// The measuring thread runs at the link emulator's real-time priority while it lives,
// where the system allows one: on a loaded machine a thread of the test woken late for
// the CPU would count its own wait as the link's delay. It waits in poll, recv and
// sleep, never spins; a process it starts runs at the normal priority.
class RealTimeThread {
public:
    RealTimeThread()
    {
        sched_param p{};
        p.sched_priority = 10;
        m_raised = ::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0; // this thread only
    }
    ~RealTimeThread()
    {
        if (!m_raised)
            return;
        sched_param p{};
        ::sched_setscheduler(0, SCHED_OTHER, &p);
    }
    RealTimeThread(const RealTimeThread&) = delete;
    RealTimeThread& operator=(const RealTimeThread&) = delete;

private:
    bool m_raised = false;
};

sockaddr_in addr(const char* ip, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    return sa;
}

// A socket of type bound to ip:port inside role's namespace (-1 on failure).
int boundSocket(const NetBed& bed, Role role, int type, const char* ip, int port)
{
    NsScope in(bed, role);
    if (!in.ok())
        return -1;
    const int fd = ::socket(AF_INET, type, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Room for every datagram of a run, so a reader woken late loses none.
    const int room = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in sa = addr(ip, port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A TCP connection from the client to the server's port, through NAT 1.
void tcpPair(const NetBed& bed, int port, int& client, int& server, int& listener)
{
    listener = boundSocket(bed, Role::Server, SOCK_STREAM, kServerIp, port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    client = boundSocket(bed, Role::Client, SOCK_STREAM, kClientIp, 0);
    ASSERT_GE(client, 0);
    const sockaddr_in to = addr(kServerIp, port);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
}

LinkShape shape(double delayMs, double lossPercent, double duplicatePercent, double reorderPercent)
{
    LinkShape s;
    s.delayMs = delayMs;
    s.lossPercent = lossPercent;
    s.duplicatePercent = duplicatePercent;
    s.reorderPercent = reorderPercent;
    return s;
}

// What the seed makes of n packets of one direction.
LinkCounters predicted(const LinkShape& shape, uint64_t seed, int dir, uint64_t n)
{
    LinkCounters c;
    LinkReorder reorder;
    c.in = n;
    for (uint64_t k = 0; k < n; ++k) {
        const LinkDecision d = linkDecide(shape, seed, dir, k);
        if (d.lost) {
            ++c.lost;
            continue;
        }
        c.duplicated += d.duplicated;
        c.reordered += reorder.hold(d.reordered);
    }
    c.out = n - c.lost + c.duplicated;
    return c;
}

void expectCounters(const LinkCounters& got, const LinkCounters& want, const char* dir)
{
    EXPECT_EQ(got.in, want.in) << dir;
    EXPECT_EQ(got.lost, want.lost) << dir;
    EXPECT_EQ(got.duplicated, want.duplicated) << dir;
    EXPECT_EQ(got.reordered, want.reordered) << dir;
    EXPECT_EQ(got.overflow, 0u) << dir;
    EXPECT_EQ(got.out, got.in - got.lost + got.duplicated) << dir;
}

struct Arrival {
    uint32_t seq;
    int64_t delayNs;
};

// Sends count numbered, time-stamped datagrams from one socket to to, 1 ms apart, while
// a thread collects them at the other: until expected have come and then a moment for any
// surplus, or until none came for several seconds. In arrival order.
std::vector<Arrival> udpRun(int from, const sockaddr_in& to, int at, uint32_t count, uint64_t expected)
{
    std::vector<Arrival> got;
    std::thread reader([&] {
        RealTimeThread realTime;
        for (;;) {
            pollfd p{at, POLLIN, 0};
            if (::poll(&p, 1, got.size() >= expected ? 300 : 5000) != 1)
                return;
            uint8_t buf[64];
            if (::recv(at, buf, sizeof buf, 0) != 12)
                continue;
            uint32_t seq;
            int64_t sent;
            std::memcpy(&seq, buf, 4);
            std::memcpy(&sent, buf + 4, 8);
            got.push_back({seq, monoNs() - sent});
        }
    });
    RealTimeThread realTime;
    for (uint32_t seq = 0; seq < count; ++seq) {
        uint8_t buf[12];
        const int64_t now = monoNs();
        std::memcpy(buf, &seq, 4);
        std::memcpy(buf + 4, &now, 8);
        ::sendto(from, buf, sizeof buf, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    return got;
}

int64_t medianNs(std::vector<int64_t> v)
{
    if (v.empty())
        return -1;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Packets that came after one with a higher number.
uint64_t lateArrivals(const std::vector<Arrival>& arrivals)
{
    uint64_t late = 0;
    int64_t highest = -1;
    for (const Arrival& a : arrivals) {
        if (static_cast<int64_t>(a.seq) < highest)
            ++late;
        highest = std::max<int64_t>(highest, a.seq);
    }
    return late;
}

// What a packet may take beyond its delay at the median: 2 ms, and twice what a thread
// at the measuring threads' priority here wakes late from a short sleep just now (the
// emulator and the reader each wake once per packet), which is what a loaded machine
// adds. A delay applied twice or a stalled timer still crosses it.
int64_t medianSlackNs()
{
    RealTimeThread realTime;
    std::vector<int64_t> late;
    for (int i = 0; i < 200; ++i) {
        const int64_t t0 = monoNs();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        late.push_back(monoNs() - t0 - 500000);
    }
    const int64_t slack = 2000000 + 2 * medianNs(late);
    std::printf("median slack now: %.2f ms\n", static_cast<double>(slack) / 1e6);
    return slack;
}

// The one-way delays seen: never below the set delay, their median within the slack of it.
void expectDelay(const std::vector<Arrival>& arrivals, double delayMs, int64_t slackNs, const char* dir)
{
    std::vector<int64_t> delays;
    for (const Arrival& a : arrivals)
        delays.push_back(a.delayNs);
    ASSERT_FALSE(delays.empty()) << dir;
    EXPECT_GE(*std::min_element(delays.begin(), delays.end()), static_cast<int64_t>(delayMs * 1e6)) << dir;
    EXPECT_LE(medianNs(delays), static_cast<int64_t>(delayMs * 1e6) + slackNs) << dir;
}

}  // namespace

TEST(LinkShape, SpecReadsBackAndBadSpecsAreRefused)
{
    LinkShape s;
    s.delayMs = 12.5;
    s.jitterMs = 1;
    s.lossPercent = 0.5;
    s.duplicatePercent = 2;
    s.reorderPercent = 3;
    s.rateKbit = 100000;
    s.limit = 50;
    LinkShape back;
    ASSERT_TRUE(back.parse(s.spec())) << s.spec();
    EXPECT_EQ(back.spec(), s.spec());
    for (const char* bad : {"delay", "delay=", "delay=x", "delay=-1", "loss=101", "dup=5%", "speed=3",
                            "delay=1,,loss=2", "rate=1e12", "delay=nan"}) {
        LinkShape t;
        t.delayMs = 7;
        EXPECT_FALSE(t.parse(bad)) << bad;
        EXPECT_EQ(t.delayMs, 7) << bad << " changed the shape";
    }
}

// Different settings each way, so a direction mixed up or a setting applied to the wrong
// one shows.
TEST(LinkEmulator, UdpGetsTheSeedsFatesAndTheSetDelayInEachDirection)
{
    NetBedOptions opt;
    opt.linkSeed = 20261212;
    opt.nat1Out = shape(25, 10, 4, 6);
    opt.nat1In = shape(8, 3, 9, 2);
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    std::printf("%s", bed.impairment().c_str());
    ASSERT_NE(bed.impairment().find("link emulator"), std::string::npos) << bed.impairment();
    const int server = boundSocket(bed, Role::Server, SOCK_DGRAM, kServerIp, 4500);
    const int client = boundSocket(bed, Role::Client, SOCK_DGRAM, kClientIp, 4501);
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    const uint32_t n = 400;
    const LinkCounters wantOut = predicted(opt.nat1Out, opt.linkSeed, 0, n);
    const LinkCounters wantIn = predicted(opt.nat1In, opt.linkSeed, 1, n);

    const std::vector<Arrival> up = udpRun(client, addr(kServerIp, 4500), server, n, wantOut.out);
    // The mapping NAT 1 made for the client carries the answers back.
    const std::vector<Arrival> down = udpRun(server, addr(kNat1PublicIp, 4501), client, n, wantIn.out);

    LinkCounters out, in;
    std::string why;
    ASSERT_TRUE(bed.linkCounters(1, out, in, &why)) << why;
    expectCounters(out, wantOut, "from NAT 1");
    expectCounters(in, wantIn, "towards NAT 1");
    // The settings give each kind of fate in both directions.
    EXPECT_GT(wantOut.lost * wantOut.duplicated * wantOut.reordered * wantIn.lost * wantIn.duplicated * wantIn.reordered,
              0u);
    EXPECT_EQ(up.size(), wantOut.out);
    EXPECT_EQ(down.size(), wantIn.out);
    // A held packet arrives behind the next one; the last held one only when one follows.
    EXPECT_GE(lateArrivals(up) + 1, wantOut.reordered);
    EXPECT_LE(lateArrivals(up), wantOut.reordered);
    EXPECT_GE(lateArrivals(down) + 1, wantIn.reordered);
    EXPECT_LE(lateArrivals(down), wantIn.reordered);
    const int64_t slack = medianSlackNs();
    expectDelay(up, opt.nat1Out.delayMs, slack, "from NAT 1");
    expectDelay(down, opt.nat1In.delayMs, slack, "towards NAT 1");
    ::close(server);
    ::close(client);
}

// Each packet waits the delay the seed gave it: never less, and at the median within the
// slack.
TEST(LinkEmulator, JitterGivesEachPacketItsSeededDelay)
{
    NetBedOptions opt;
    opt.linkSeed = 4242;
    opt.nat1Out.delayMs = 20;
    opt.nat1Out.jitterMs = 8;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    std::printf("%s", bed.impairment().c_str());
    const int server = boundSocket(bed, Role::Server, SOCK_DGRAM, kServerIp, 4550);
    const int client = boundSocket(bed, Role::Client, SOCK_DGRAM, kClientIp, 4551);
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    const uint32_t n = 300;
    const std::vector<Arrival> up = udpRun(client, addr(kServerIp, 4550), server, n, n);
    ASSERT_EQ(up.size(), n);
    std::vector<int64_t> over;
    int64_t shortest = INT64_MAX, longest = 0;
    for (const Arrival& a : up) {
        ASSERT_LT(a.seq, n);
        const int64_t want = linkDecide(opt.nat1Out, opt.linkSeed, 0, a.seq).delayNs;
        shortest = std::min(shortest, want);
        longest = std::max(longest, want);
        EXPECT_GE(a.delayNs, want) << "packet " << a.seq;
        over.push_back(a.delayNs - want);
    }
    EXPECT_LE(medianNs(over), medianSlackNs());
    // The seed spreads the delays over most of 12..28 ms, so packets overtake each other.
    EXPECT_LT(shortest, 14 * 1000000ll);
    EXPECT_GT(longest, 26 * 1000000ll);
    EXPECT_GT(lateArrivals(up), 0u);
    ::close(server);
    ::close(client);
}

TEST(LinkEmulator, TcpGetsTheSeedsFatesAndTheSetRoundTrip)
{
    NetBedOptions opt;
    opt.linkSeed = 77;
    opt.nat1Out = shape(20, 2, 2, 2);
    opt.nat1In = shape(10, 1, 3, 1);
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    std::printf("%s", bed.impairment().c_str());
    int client = -1, server = -1, listener = -1;
    ASSERT_NO_FATAL_FAILURE(tcpPair(bed, 4600, client, server, listener));
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // 1 MiB up, then one-byte round trips: the quickest of them is the set round trip.
    const size_t size = 1 << 20;
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buf[65536];
        while (got.size() < size) {
            const ssize_t r = ::recv(server, buf, sizeof buf, 0);
            if (r <= 0)
                return;
            got.insert(got.end(), buf, buf + r);
        }
    });
    size_t sent = 0;
    while (sent < size) {
        const ssize_t w = ::send(client, data.data() + sent, size - sent, 0);
        ASSERT_GT(w, 0);
        sent += static_cast<size_t>(w);
    }
    reader.join();
    EXPECT_TRUE(got == data);
    int64_t quickest = INT64_MAX;
    {
        RealTimeThread realTime;
        for (int i = 0; i < 20; ++i) {
            char c = 'q';
            const int64_t t0 = monoNs();
            ASSERT_EQ(::send(client, &c, 1, 0), 1);
            ASSERT_EQ(::recv(server, &c, 1, 0), 1);
            ASSERT_EQ(::send(server, &c, 1, 0), 1);
            ASSERT_EQ(::recv(client, &c, 1, 0), 1);
            quickest = std::min(quickest, monoNs() - t0);
        }
    }
    // Never below the set 30 ms. Above it, what a loaded machine adds to the best of 20
    // (33.9 ms was seen at a load of 8 on 8 cores), far below the 60 ms of a delay
    // applied twice.
    EXPECT_GE(quickest, 30 * 1000000ll);
    EXPECT_LE(quickest, 45 * 1000000ll);

    // TCP may still send (an acknowledgement, a duplicate's answer) after the last round
    // trip: read the counters once nothing is held in the emulator's delay queues and two
    // reads agree. A broken count never settles and fails the checks below after the bound.
    LinkCounters out, in;
    std::string why;
    ASSERT_TRUE(bed.linkCounters(1, out, in, &why)) << why;
    const auto settled = [](const LinkCounters& c) { return c.out == c.in - c.lost + c.duplicated; };
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LinkCounters out2, in2;
        ASSERT_TRUE(bed.linkCounters(1, out2, in2, &why)) << why;
        const bool quiet = out2.in == out.in && in2.in == in.in && settled(out2) && settled(in2);
        out = out2;
        in = in2;
        if (quiet)
            break;
    }
    EXPECT_GT(out.in, 700u);  // at least the data packets
    expectCounters(out, predicted(opt.nat1Out, opt.linkSeed, 0, out.in), "from NAT 1");
    expectCounters(in, predicted(opt.nat1In, opt.linkSeed, 1, in.in), "towards NAT 1");
    EXPECT_GT(out.lost * out.duplicated * out.reordered * in.lost * in.duplicated, 0u);
    for (int fd : {client, server, listener})
        ::close(fd);
}

TEST(LinkEmulator, RateLimitHoldsABulkTcpFlowToTheSetRate)
{
    NetBedOptions opt;
    opt.nat1Out.rateKbit = 16000;
    opt.nat1Out.limit = 100;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    std::printf("%s", bed.impairment().c_str());
    int client = -1, server = -1, listener = -1;
    ASSERT_NO_FATAL_FAILURE(tcpPair(bed, 4700, client, server, listener));

    const size_t size = 6 << 20;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sendStart{0};
    std::thread writer([&] {
        RealTimeThread realTime;
        std::vector<char> block(65536, 'r');
        sendStart = monoNs();
        for (size_t sent = 0; sent < size && !stop;) {
            const ssize_t w = ::send(client, block.data(), std::min(block.size(), size - sent), 0);
            if (w <= 0)
                return;
            sent += static_cast<size_t>(w);
        }
    });
    // Timed from the first byte read, when the line is already busy (a first read woken late
    // counts what came meanwhile as if it took no time), and from the first send, before the
    // line had anything (never faster than the line).
    RealTimeThread realTime;
    size_t got = 0;
    int64_t first = 0, last = 0;
    char buf[65536];
    while (got < size) {
        const ssize_t r = ::recv(server, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        last = monoNs();
        if (got == 0)
            first = last;
        got += static_cast<size_t>(r);
    }
    stop = true;
    writer.join();
    ASSERT_EQ(got, size);
    // The limit counts whole IP packets: 1448 bytes of data in 1500 with TCP timestamps.
    const auto kbits
        = [&](int64_t from) { return static_cast<double>(size) * 8 / (static_cast<double>(last - from) / 1e9) / 1000; };
    const double goodput = kbits(first);
    const double sinceSend = kbits(sendStart);
    const double expected = 16000.0 * 1448 / 1500;
    std::printf("goodput %.0f kbit/s (%.0f from the first send), expected %.0f\n", goodput, sinceSend, expected);
    // A loaded machine only slows the flow from its first send: the line's own rate is the
    // upper bound (a limit that counted only the data would let 3.6 % more through). From
    // the first byte, TCP's own stalls on a loaded machine (0.946 of the rate was seen at a
    // load of 35 on 8 cores, 0.97 to 1.01 mostly); a line 15 % slower than set gave 0.87.
    EXPECT_LE(sinceSend, expected * 1.02);
    EXPECT_GE(goodput, expected * 0.9);
    for (int fd : {client, server, listener})
        ::close(fd);
}

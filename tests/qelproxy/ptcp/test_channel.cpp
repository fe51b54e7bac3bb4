// PTCP channels over UDP on 127.0.0.1 and the process-wide channel table.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "PTCP/PhonyTcp.h"
#include "PTCP/PtcpChannel.h"
#include "PTCP/PtcpCounters.h"
#include "PtcpUdp.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

using namespace ptcpudp;
using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;
using Vantor::Infra::getElapsedMs;
using Vantor::Memory::CPacket;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::ConnInfo;
using Vantor::NATTraver::Socket;

namespace {

ConnInfo connInfo(int localPort, const char* remoteIp, int remotePort)
{
    ConnInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.local.address, "127.0.0.1");
    info.local.port = localPort;
    std::strncpy(info.remote.address, remoteIp, sizeof info.remote.address);
    info.remote.port = remotePort;
    return info;
}

TSharedPtr<Socket> adopt(UdpSocket& u)
{
    // release detaches the descriptor from the UdpSocket before the Socket takes it.
    return TSharedPtr<Socket>(new Socket(u.release(), true));
}

// Counts the reports of a channel.
struct Reader {
    // Fields are atomic because the channel may call this on a thread other than the test's.
    void onRead(uint64_t now, uint32_t id)
    {
        lastNow = now;
        lastId = id;
        ++calls;
    }
    std::atomic<uint64_t> lastNow{0};
    std::atomic<uint32_t> lastId{0};
    std::atomic<int> calls{0};
};

// A client channel connecting and a device channel listening, over loopback.
struct ChannelPair {
    Reader readA, readB;
    PtcpChannelPtr a, b;
    uint32_t idA = 0, idB = 0;

    ChannelPair(const std::string& peerOfA = "device-one", const std::string& peerOfB = "client-one")
    {
        // Each side has its own loopback socket; a's remote is b's port and b's remote is a's, so
        // the two channels talk to each other.
        UdpSocket sa, sb;
        const int pa = sa.port, pb = sb.port;
        CPtcpChannelMng::create(a, 0, 0x20000, 0xFFFF, PtcpReadCallback(&Reader::onRead, &readA),
                                connInfo(pa, "127.0.0.1", pb), adopt(sa), peerOfA, 1);
        CPtcpChannelMng::create(b, 0, 0x20000, 0xFFFF, PtcpReadCallback(&Reader::onRead, &readB),
                                connInfo(pb, "127.0.0.1", pa), adopt(sb), peerOfB, 1);
        // Ids are kept apart from the pointers so the destructor can still destroy the channels by
        // id after dropping the pointers.
        idA = a->getId();
        idB = b->getId();
    }
    ~ChannelPair()
    {
        // The local references go first; destroy then removes each channel from the process-wide
        // table by id.
        a.reset();
        b.reset();
        for (uint32_t id : {idA, idB})
            if (id != 0) // 0: the test destroyed that side itself
                CPtcpChannelMng::destroy(id);
    }
    bool open()
    {
        // b listens before a connects; open succeeds only if waitFor sees both sides at Conn
        // Success before it gives up.
        return b->listen() && a->connect() && waitFor([&] {
                   return a->getState() == PtcpChannelConnSuccess && b->getState() == PtcpChannelConnSuccess;
               });
    }
};

// Moves count packets of size bytes from one channel to the other.
bool carry(CPtcpChannel& from, CPtcpChannel& to, int count, size_t size)
{
    // Each poll sends until send returns 0 or less and retries on the next poll; each packet is
    // filled with its sequence number, and every received packet is popped so the receiver frees
    // room. It succeeds once count packets have arrived within waitFor's limit of 10000.
    int sent = 0, got = 0;
    return waitFor(
        [&] {
            while (sent < count) {
                CPacket p = packetOf(std::vector<uint8_t>(size, static_cast<uint8_t>(sent)));
                if (from.send(p) <= 0)
                    break;
                ++sent;
            }
            CPacket in;
            while (to.recv(in) > 0) {
                to.pop();
                ++got;
            }
            return got == count;
        },
        10000);
}

} // namespace

TEST(PtcpChannel, ConnectsAndReportsReads)
{
    ChannelPair p;
    // A new channel is in Init before open.
    EXPECT_EQ(p.a->getState(), PtcpChannelInit);
    ASSERT_TRUE(p.open());
    EXPECT_EQ(p.a->getLinkType(), 1);
    const uint64_t before = getElapsedMs();
    // After 50 packets of 1000 bytes from a to b, b's callback must have fired with b's id and a
    // time no earlier than before the transfer.
    ASSERT_TRUE(carry(*p.a, *p.b, 50, 1000));
    EXPECT_GT(p.readB.calls, 0);
    EXPECT_EQ(p.readB.lastId, p.idB);
    EXPECT_GE(p.readB.lastNow.load(), before);
    EXPECT_GT(p.a->getSendSpace(), 0);
    PTCPInfo info;
    p.a->getPTCPInfo(info);
    // sendBufSize reports the 0x20000 passed to create.
    EXPECT_EQ(info.sendBufSize, 0x20000u);
}

// The channel's send and writev refuse a packet larger than a peer reads, as its CPtcp does,
// and the channel carries what comes after it.
TEST(PtcpChannel, PacketLargerThanAPeerReadsIsRefusedAndTheChannelGoesOn)
{
    // One pass goes through send and one through writev, each on a fresh pair.
    for (bool byWritev : {false, true}) {
        SCOPED_TRACE(byWritev ? "writev" : "send");
        ChannelPair p;
        ASSERT_TRUE(p.open());
        // PacketEnds wires the shared largest-packet check to this pair: writes go through a,
        // reads come from b, and each read pops what it took.
        PacketEnds e;
        e.send = [&](CPacket& pk) { return p.a->send(pk); };
        e.writev = [&](CPacket* pks, int n, int& written) { return p.a->writev(pks, n, written); };
        e.error = [&] { return p.a->getError(); };
        e.read = [&](std::vector<uint8_t>& out) {
            CPacket in;
            if (p.b->recv(in) <= 0)
                return false;
            out = bytesOf(in);
            p.b->pop();
            return true;
        };
        checkLargestPacket(e, byWritev);
        // Both ends remain at Conn Success after the refusal.
        EXPECT_EQ(p.a->getState(), PtcpChannelConnSuccess);
        EXPECT_EQ(p.b->getState(), PtcpChannelConnSuccess);
    }
}

// A channel whose peer has gone is given up by its connection and then waits for its owner;
// the timer ticks the closed connection all that while, and it says it is closed once.
TEST(PtcpChannel, GivenUpConnectionSaysItIsClosedOnceWhileTheChannelWaits)
{
    ChannelPair p;
    ASSERT_TRUE(p.open());
    // The pair opened on the running clock: its handshake ends on a delayed acknowledgement.
    Vantor::Infra::CFrozenClock frozen;
    // b's pointer goes first, then its table entry; idB is set to 0 so ~ChannelPair does not
    // destroy it again.
    p.b.reset();
    ASSERT_TRUE(CPtcpChannelMng::destroy(p.idB)); // the peer closes
    p.idB = 0;
    CLogCapture log;
    CPacket pk = packetOf(std::vector<uint8_t>(100, 7));
    // The 100-byte send is accepted although no peer is left to take it.
    ASSERT_EQ(p.a->send(pk), 100);
    // Moving the frozen clock past kSilentPeerGiveUpMs makes the connection give up on the silent
    // peer, and the channel goes to Disconnect.
    Vantor::Infra::advanceClockMs(CPhonyTcp::kSilentPeerGiveUpMs + 1000);
    ASSERT_TRUE(waitFor([&] { return p.a->getState() == PtcpChannelDisconnect; }));
    // Thirty ticks and more with the channel left waiting.
    const uint64_t ticks = ptcpCounters().ticks;
    ASSERT_TRUE(waitFor([&] { return ptcpCounters().ticks >= ticks + 30; }));
    // Each line appears exactly once, however many ticks ran.
    EXPECT_EQ(log.countContaining("ptcp enter Closed status!"), 1);
    EXPECT_EQ(log.countContaining("CPtcpChannel::onException"), 1);
}

TEST(PtcpChannel, OpenOnANonSocketFails)
{
    int fds[2];
    // A pipe end is not a socket, so binding it fails: connect returns false, the state becomes
    // Conn Fail, and the log names the descriptor.
    ASSERT_EQ(::pipe(fds), 0);
    PtcpChannelPtr c;
    CPtcpChannelMng::create(c, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(1, "127.0.0.1", 9),
                            TSharedPtr<Socket>(new Socket(fds[0], true)), "device-two", 0);
    CLogCapture log;
    EXPECT_FALSE(c->connect());
    EXPECT_EQ(c->getState(), PtcpChannelConnFail);
    EXPECT_EQ(log.count("ptcp bind fd[" + std::to_string(fds[0]) + "] fail\n", 1), 1);
    CPtcpChannelMng::destroyByChannel(c);
    ::close(fds[1]);
}

struct TimeCase {
    const char* name;
    bool success; // Conn Success first (else an open that never completes)
    uint64_t afterMs; // when the step runs, counted from the open
    PtcpChannelState want;
};

// Each TimeCase row runs the limit test once, named by its name field.
class PtcpChannelLimits : public testing::TestWithParam<TimeCase> {};

// Time limits pass only when now is strictly beyond start + limit.
TEST_P(PtcpChannelLimits, StateAtChosenTime)
{
    const TimeCase c = GetParam();
    // The channel connects to a port where nothing answers, on a frozen clock; longTimeTaskDeal
    // and heartbeat are then called at t0 + afterMs. An open still pending at 10000 ms stays Conn
    // Start and fails at 10001, while a connected channel quiet for 30000 ms stays up and drops at
    // 30001.
    Vantor::Infra::CFrozenClock frozen;
    UdpSocket s, nobody;
    PtcpChannelPtr ch;
    CPtcpChannelMng::create(ch, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(s.port, "127.0.0.1", nobody.port),
                            adopt(s), "device-three", 1);
    const uint64_t t0 = getElapsedMs();
    ASSERT_TRUE(ch->connect());
    ASSERT_EQ(ch->getState(), PtcpChannelConnStart);
    CLogCapture log;
    if (c.success) {
        // onConnect(0) brings the channel to Conn Success without any peer.
        ch->onConnect(0);
        ASSERT_EQ(ch->getState(), PtcpChannelConnSuccess);
        ch->longTimeTaskDeal(t0 + c.afterMs);
        ch->heartbeat(t0 + c.afterMs);
        EXPECT_EQ(ch->getState(), c.want);
        if (c.want == PtcpChannelDisconnect) {
            // The timeout line carries the check time and then the start time, e.g. t0 + 30001 and
            // t0.
            const std::string line = "ptcp channel heartbeat timeout![" + std::to_string(t0 + c.afterMs) + "] ["
                + std::to_string(t0) + "]\n";
            EXPECT_EQ(log.count(line, 2), 1);
        }
    } else {
        ch->longTimeTaskDeal(t0 + c.afterMs);
        ch->heartbeat(t0 + c.afterMs);
        EXPECT_EQ(ch->getState(), c.want);
        if (c.want == PtcpChannelConnFail) {
            char want[80];
            // The Conn Fail line names the channel by address, so it is formatted with %p to
            // match.
            std::snprintf(want, sizeof want, "state[2:ptcp channel Conn Fail] ptcpChannel[%p]\n",
                          static_cast<void*>(ch.get()));
            EXPECT_EQ(log.count(want, 1), 1);
            // The next heartbeat, 10 ms later, moves a failed open on to Disconnect.
            ch->heartbeat(t0 + c.afterMs + 10);
            EXPECT_EQ(ch->getState(), PtcpChannelDisconnect);
            // a late handshake does not bring it back
            ch->onConnect(0);
            EXPECT_EQ(ch->getState(), PtcpChannelDisconnect);
        }
    }
    CPtcpChannelMng::destroyByChannel(ch);
}

INSTANTIATE_TEST_SUITE_P(Times, PtcpChannelLimits,
                         testing::Values(TimeCase{"OpenAt10000", false, 10000, PtcpChannelConnStart},
                                         TimeCase{"OpenAt10001", false, 10001, PtcpChannelConnFail},
                                         TimeCase{"QuietFor29999", true, 29999, PtcpChannelConnSuccess},
                                         TimeCase{"QuietFor30000", true, 30000, PtcpChannelConnSuccess},
                                         TimeCase{"QuietFor30001", true, 30001, PtcpChannelDisconnect}),
                         [](const testing::TestParamInfo<TimeCase>& i) { return std::string(i.param.name); });

TEST(PtcpChannel, ReadsKeepTheLinkAlive)
{
    Vantor::Infra::CFrozenClock frozen;
    UdpSocket s, nobody;
    PtcpChannelPtr ch;
    CPtcpChannelMng::create(ch, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(s.port, "127.0.0.1", nobody.port),
                            adopt(s), "device-four", 1);
    ASSERT_TRUE(ch->connect());
    ch->onConnect(0);
    // Connected at t0, the channel reads at t0 + 20000. At t0 + 45000 it has been quiet 25000 ms
    // and stays up; at t0 + 50001 it has been quiet 30001 ms and drops, the same 30000 ms limit as
    // in PtcpChannelLimits.
    const uint64_t t0 = getElapsedMs();
    Vantor::Infra::advanceClockMs(20000);
    ch->onReadEnable();
    ch->longTimeTaskDeal(t0 + 45000);
    EXPECT_EQ(ch->getState(), PtcpChannelConnSuccess);
    ch->longTimeTaskDeal(t0 + 50001);
    EXPECT_EQ(ch->getState(), PtcpChannelDisconnect);
    // A later exception leaves the channel in Disconnect.
    ch->onException(0);
    EXPECT_EQ(ch->getState(), PtcpChannelDisconnect);
    CPtcpChannelMng::destroyByChannel(ch);
}

TEST(PtcpChannelMng, ReplayedSeedNeverSharesAnId)
{
    UdpSocket s1, s2;
    PtcpChannelPtr first, second;
    CLogCapture log;
    // Reseeding srand and resetting the last id to 0 before each create replays the C generator
    // state; the two ids must still differ.
    std::srand(4711);
    CPtcpChannelMng::setLastId(0);
    CPtcpChannelMng::create(first, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(1, "127.0.0.1", 2), adopt(s1),
                            "device-five", 1);
    std::srand(4711);
    CPtcpChannelMng::setLastId(0);
    CPtcpChannelMng::create(second, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(1, "127.0.0.1", 2), adopt(s2),
                            "device-six", 1);
    const uint32_t id1 = first->getId(), id2 = second->getId();
    EXPECT_NE(id1, id2);
    // Ids come from OpenSSL's generator: a replayed C seed repeats nothing to recreate.
    EXPECT_EQ(log.count("repeat key[" + std::to_string(static_cast<int>(id1)) + "], recreate channel id\n", 2), 0);
    // Both ids resolve through the table to the channels they were created for.
    PtcpChannelPtr found;
    ASSERT_TRUE(CPtcpChannelMng::getPtcpChannel(id1, found));
    EXPECT_EQ(found.get(), first.get());
    ASSERT_TRUE(CPtcpChannelMng::getPtcpChannel(id2, found));
    EXPECT_EQ(found.get(), second.get());
    found.reset();

    // After destroy the id is gone: a lookup and a second destroy both fail, each logging once.
    EXPECT_TRUE(CPtcpChannelMng::destroy(id1));
    first.reset();
    EXPECT_FALSE(CPtcpChannelMng::getPtcpChannel(id1, found));
    EXPECT_EQ(log.count("Not found ptcp channel with id[" + std::to_string(id1) + "]\r\n", 1), 1);
    EXPECT_FALSE(CPtcpChannelMng::destroy(id1));
    EXPECT_EQ(log.count("not found the channel id[" + std::to_string(id1) + "]\n", 2), 1);
    // destroyByChannel removes a channel by pointer; afterwards id2 is not found either.
    CPtcpChannelMng::destroyByChannel(second);
    EXPECT_FALSE(CPtcpChannelMng::getPtcpChannel(id2, found));
}

TEST(PtcpChannelMng, IdsUseFifteenBitsOfEachDraw)
{
    // Were the draws the C generator's, the id's bits would follow from six of its values;
    // a stranger could then work the id out. They are OpenSSL's.
    std::srand(99);
    // Computes the id the C generator would give after srand(99): six draws cut to 15 bits by &
    // 0x7FFF and paired by XOR; the first pair is shifted up 16 and merged with the second; the
    // low 8 bits are cleared and the result shifted up 8; the third pair is merged in and 1 added.
    // createId, from the same seed and last id 0, must give something else.
    uint32_t r[6];
    for (uint32_t& v : r)
        v = static_cast<uint32_t>(std::rand()) & 0x7FFF;
    uint32_t g = ((r[0] ^ r[1]) | 0) << 16;
    g = (((r[2] ^ r[3]) | g) & 0xFFFFFF00u) << 8;
    const uint32_t want = ((r[4] ^ r[5]) | g) + 1;
    std::srand(99);
    CPtcpChannelMng::setLastId(0);
    EXPECT_NE(CPtcpChannelMng::createId(), want);
}

TEST(PtcpChannel, FiguresFromTraffic)
{
    ChannelPair p;
    ASSERT_TRUE(p.open());
    MapPortRate rate;
    p.a->query(rate);
    // A fresh channel reports zero kilobytes and zero rates.
    EXPECT_EQ(rate.recvKBytes, 0u);
    EXPECT_EQ(rate.avgRecvRate, 0.0);
    EXPECT_EQ(rate.ratio, 0.0);

    // 1023 bytes received stay under one kilobyte; 5000 sent are four
    ASSERT_TRUE(carry(*p.b, *p.a, 1, 1023));
    ASSERT_TRUE(carry(*p.a, *p.b, 5, 1000));
    // Two seconds on the clock give query a nonzero span for its averages.
    Vantor::Infra::advanceClockMs(2000);
    p.a->query(rate);
    EXPECT_EQ(rate.recvKBytes, 0u);
    // 5 x 1000 = 5000 bytes is 4 whole kilobytes (5000 / 1024 rounded down), while the 1023
    // received is 0.
    EXPECT_EQ(rate.sendKBytes, 4u);
    ASSERT_GE(rate.seconds, 2u);
    EXPECT_EQ(rate.avgRecvRate, 0.0);
    // The send average is kilobytes times 8 over the seconds, e.g. 4 x 8 / 2 = 16 at two seconds.
    EXPECT_EQ(rate.avgSendRate, 4.0 * 8 / static_cast<double>(rate.seconds));
    EXPECT_EQ(rate.ratio, 0.0);
    EXPECT_GT(rate.sendRate, 0.0);

    MapPortRate other;
    p.b->query(other);
    EXPECT_EQ(other.recvKBytes, 4u);
    EXPECT_EQ(other.sendKBytes, 0u); // 1023 bytes
    ASSERT_GE(other.seconds, 2u);
    // b's receive average follows the same rule: 4 kilobytes x 8 over its seconds.
    EXPECT_EQ(other.avgRecvRate, 4.0 * 8 / static_cast<double>(other.seconds));
    EXPECT_EQ(other.avgSendRate, 0.0);
    EXPECT_EQ(other.ratio, 0.0);
}

// The same sends with nothing received leave avgSendRate at 0; in FiguresFromTraffic, 1023 bytes
// received, though under a kilobyte, were enough for a send average.
TEST(PtcpChannel, NothingReceivedGivesNoAverages)
{
    ChannelPair p;
    ASSERT_TRUE(p.open());
    ASSERT_TRUE(carry(*p.a, *p.b, 5, 1000));
    Vantor::Infra::advanceClockMs(3000);
    MapPortRate rate;
    p.a->query(rate);
    EXPECT_EQ(rate.sendKBytes, 4u);
    EXPECT_EQ(rate.avgSendRate, 0.0); // nothing received, whatever was sent
    EXPECT_EQ(rate.avgRecvRate, 0.0);
    EXPECT_EQ(rate.ratio, 0.0);
}

TEST(PtcpChannel, FarEndTextsAreCutAndTerminated)
{
    const std::string longId(100, 'd');
    UdpSocket s;
    ConnInfo info = connInfo(s.port, "", 4321);
    // The remote address is filled with no terminator, and the id is 100 characters, longer than
    // MapPortStat keeps.
    std::memset(info.remote.address, 'a', sizeof info.remote.address); // no terminator at all
    std::memset(info.local.address, 'l', sizeof info.local.address);
    PtcpChannelPtr ch;
    CPtcpChannelMng::create(ch, 0, 0x20000, 0xFFFF, PtcpReadCallback(), info, adopt(s), longId, 2);
    MapPortStat stat;
    // The 0x5A fill makes any byte that query leaves unwritten show up.
    std::memset(&stat, 0x5A, sizeof stat);
    ch->query(stat);
    // MapPortStat keeps at most 63 characters of each text and always puts a zero at index 63.
    EXPECT_EQ(std::string(stat.peerId), std::string(63, 'd'));
    EXPECT_EQ(std::string(stat.peerIp), std::string(63, 'a'));
    EXPECT_EQ(stat.peerId[63], 0);
    EXPECT_EQ(stat.peerIp[63], 0);
    EXPECT_EQ(stat.peerPort, 4321);

    MapPortStat shortStat;
    std::memset(&shortStat, 0x5A, sizeof shortStat);
    PtcpChannelPtr other;
    UdpSocket s2;
    CPtcpChannelMng::create(other, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(s2.port, "10.9.8.7", 80), adopt(s2),
                            "dev", 1);
    other->query(shortStat);
    EXPECT_EQ(std::string(shortStat.peerId), "dev");
    // The short id is followed by zeros to the end of its field, not by leftover 0x5A bytes.
    for (size_t i = 3; i < sizeof shortStat.peerId; ++i)
        ASSERT_EQ(shortStat.peerId[i], 0) << i;
    EXPECT_EQ(std::string(shortStat.peerIp), "10.9.8.7");

    PtcpTraversalInfo t;
    // PtcpTraversalInfo keeps longer texts: 127 characters of each unterminated address and the
    // full 100-character id.
    ch->getTraversalInfo(t);
    EXPECT_EQ(std::string(t.peerIp), std::string(127, 'a'));
    EXPECT_EQ(std::string(t.localIp), std::string(127, 'l'));
    EXPECT_EQ(std::string(t.peerId), longId);
    EXPECT_EQ(t.peerPort, 4321);
    EXPECT_EQ(t.localPort, s.port);
    EXPECT_EQ(t.linkType, 2);
    CPtcpChannelMng::destroyByChannel(ch);
    CPtcpChannelMng::destroyByChannel(other);
}

// Runs in a fresh process (see below): a descriptor past the select limit.
static int highDescriptorChild()
{
    // Raises the soft descriptor limit to FD_SETSIZE + 64, moves a socket to descriptor FD_SETSIZE
    // + 10 and opens a channel on it, which must fail with Conn Fail. It exits 0 on a pass and 77
    // when the limit cannot be raised; each other code names the step that went wrong.
    rlimit lim;
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 10;
    const rlim_t want = FD_SETSIZE + 64;
    if (lim.rlim_max < want)
        return 77; // cannot raise: skipped
    lim.rlim_cur = want;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 77;
    UdpSocket s, peer;
    const int high = FD_SETSIZE + 10;
    // dup2 puts a copy at the high number, and the original is closed so only the high descriptor
    // remains.
    if (::dup2(s.fd, high) != high)
        return 11;
    ::close(s.release());
    PtcpChannelPtr ch;
    CPtcpChannelMng::create(ch, 0, 0x20000, 0xFFFF, PtcpReadCallback(), connInfo(1, "127.0.0.1", peer.port),
                            TSharedPtr<Socket>(new Socket(high, true)), "device-high", 1);
    const bool opened = ch->connect();
    const PtcpChannelState state = ch->getState();
    CPtcpChannelMng::destroyByChannel(ch);
    if (opened)
        return 12;
    return state == PtcpChannelConnFail ? 0 : 13;
}

TEST(PtcpChannel, DescriptorPastTheSelectLimitFailsTheOpen)
{
    // In the re-executed child the variable is set, so this run does the work and exits with its
    // code.
    if (std::getenv("QEL_PTCP_HIGHFD_CHILD")) {
        std::_Exit(highDescriptorChild());
    }
    // The check runs in a fresh process that execs this test binary filtered to this one test; the
    // parent only reads the exit status.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QEL_PTCP_HIGHFD_CHILD", "1", 1);
        const char* argv[]
            = {"/proc/self/exe", "--gtest_filter=PtcpChannel.DescriptorPastTheSelectLimitFailsTheOpen", nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        // Reached only if execv failed.
        std::_Exit(20);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 77 means the hard limit is too low, so the test is skipped rather than failed.
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the descriptor limit cannot be raised past " << FD_SETSIZE;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

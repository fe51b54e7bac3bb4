// The check session's state machine, driven by an injected clock; what it sends lands
// on a peer socket on loopback, where the test reads it back.
#include "IceTestUtil.h"

#include "nattraver/iceagent/ICESession.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Vantor::NATTraver;
using Vantor::Memory::TSharedPtr;
using namespace icetest;

namespace {

const char* const kOwnIp = "127.41.11.1";
const char* const kPeerIp = "127.41.11.2";
const char kOwnId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char kPeerId[8] = {9, 8, 7, 6, 5, 4, 3, 2};

enum class Kind { Syn, SynAck, Ack, RequestWithoutControlling, OtherMethod, Unknown };

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Syn: return "Syn";
    case Kind::SynAck: return "SynAck";
    case Kind::Ack: return "Ack";
    case Kind::RequestWithoutControlling: return "Request";
    case Kind::OtherMethod: return "Other";
    case Kind::Unknown: break;
    }
    return "?";
}

// A received check, classified.
struct Sent {
    uint64_t at;
    Kind kind;
    std::string txid;
    std::string sourceIp; // SOURCE-ADDRESS, when present
    int sourcePort = 0;
    std::string identity; // ICE-CONTROLLING or ICE-CONTROLLED value
    bool toOther = false; // went to the peer's second socket
};

bool classify(const std::string& bytes, Sent& out)
{
    CStunMSG msg;
    if (msg.parse(bytes.data(), static_cast<int>(bytes.size())) != 0)
        return false;
    const StunAttribute* src = msg.getAttribute(STUN_ATTR_SOURCE_ADDRESS);
    const StunAttribute* ctl = msg.getAttribute(STUN_ATTR_ICE_CONTROLLING, 8);
    const StunAttribute* ctd = msg.getAttribute(STUN_ATTR_ICE_CONTROLLED, 8);
    if (msg.getType() == STUN_BINDING_REQUEST && ctl && src)
        out.kind = Kind::Syn;
    else if (msg.getType() == STUN_BINDING_RESPONSE && src)
        out.kind = Kind::SynAck;
    else if (msg.getType() == STUN_BINDING_RESPONSE && ctd)
        out.kind = Kind::Ack;
    else
        out.kind = Kind::Unknown;
    char id[12];
    msg.getMessageId(id);
    out.txid.assign(id, sizeof id);
    if (src) {
        char ip[64];
        unsigned short port = 0;
        if (stunReadAddress(src, ip, sizeof ip, port) == 0) {
            out.sourceIp = ip;
            out.sourcePort = port;
        }
    }
    const StunAttribute* who = ctl ? ctl : ctd;
    if (who)
        out.identity.assign(reinterpret_cast<const char*>(who->value), 8);
    return true;
}

// A message as the peer would send it, parsed in place for onMessage.
class PeerMsg {
public:
    PeerMsg(Kind kind, const std::string& txid, const Address& source)
    {
        CStunMSG b;
        switch (kind) {
        case Kind::Syn:
            b.createMsg(STUN_BINDING_REQUEST);
            b.addControlling(kPeerId);
            b.addSourceAddress(source);
            break;
        case Kind::SynAck:
            b.createBindingResponse(txid.data());
            b.addControlled(kPeerId);
            b.addSourceAddress(source);
            break;
        case Kind::Ack:
            b.createBindingResponse(txid.data());
            b.addControlled(kPeerId);
            break;
        case Kind::RequestWithoutControlling:
            b.createMsg(STUN_BINDING_REQUEST);
            b.addSourceAddress(source);
            break;
        case Kind::OtherMethod:
            b.createMsg(0x0003);
            b.addControlling(kPeerId);
            b.addSourceAddress(source);
            break;
        case Kind::Unknown:
            break;
        }
        m_bytes.resize(2048);
        int len = b.assemble(m_bytes.data(), static_cast<int>(m_bytes.size()), false);
        m_bytes.resize(static_cast<size_t>(len > 0 ? len : 0));
        m_msg.parse(m_bytes.data(), static_cast<int>(m_bytes.size()));
    }
    const CStunMSG& msg() const { return m_msg; }
    std::string txid() const
    {
        char id[12];
        m_msg.getMessageId(id);
        return std::string(id, sizeof id);
    }

private:
    std::vector<char> m_bytes;
    CStunMSG m_msg;
};

const std::string kTxid("ABCDEFGHIJKL", 12);

class IceSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ownFd = bindUdp(kOwnIp, &m_ownPort);
        m_peerFd = bindUdp(kPeerIp, &m_peerPort);
        m_otherFd = bindUdp(kPeerIp, &m_otherPort);
        ASSERT_GE(ownFd, 0);
        ASSERT_GE(m_peerFd, 0);
        ASSERT_GE(m_otherFd, 0);
        m_socket = TSharedPtr<Socket>(new Socket(ownFd, true));
        m_link = TSharedPtr<CSCLink>(new CSCLink());
        m_link->setFd(ownFd);
        m_link->setIdentity(kOwnId);
        m_peer = Address(kPeerIp, static_cast<unsigned short>(m_peerPort));
        m_other = Address(kPeerIp, static_cast<unsigned short>(m_otherPort));
    }
    void TearDown() override
    {
        ::close(m_peerFd);
        ::close(m_otherFd);
    }

    std::unique_ptr<CICESession> make(unsigned number, uint64_t timeout, uint64_t start, bool invert = false,
                                      const char* ip = kPeerIp, int port = -1)
    {
        return std::unique_ptr<CICESession>(
            new CICESession(ip, port < 0 ? m_peerPort : port, number, m_socket, m_link, timeout, invert, start));
    }

    // What the session sent since the last call, stamped with now.
    void drain(uint64_t now)
    {
        drainFrom(m_peerFd, now, false);
        drainFrom(m_otherFd, now, true);
    }
    void drainFrom(int fd, uint64_t now, bool other)
    {
        Datagram d;
        while (recvUdp(fd, 0, d)) {
            Sent s;
            s.at = now;
            s.toOther = other;
            if (m_invertedPeer) {
                for (char& c : d.bytes)
                    c = static_cast<char>(~c);
            }
            if (classify(d.bytes, s))
                m_sent.push_back(s);
            else
                ++m_unparsed;
        }
    }
    std::vector<uint64_t> timesOf(Kind k) const
    {
        std::vector<uint64_t> out;
        for (const Sent& s : m_sent) {
            if (s.kind == k)
                out.push_back(s.at);
        }
        return out;
    }
    std::string kinds() const
    {
        std::string out;
        for (const Sent& s : m_sent)
            out += std::string(out.empty() ? "" : ",") + kindName(s.kind) + (s.toOther ? "@other" : "");
        return out;
    }

    int m_ownPort = 0;
    int m_peerPort = 0;
    int m_peerFd = -1;
    Address m_peer;
    // A second socket of the peer, as behind a NAT that gives each socket its own port.
    int m_otherPort = 0;
    int m_otherFd = -1;
    Address m_other;
    TSharedPtr<Socket> m_socket;
    TSharedPtr<CSCLink> m_link;
    std::vector<Sent> m_sent;
    int m_unparsed = 0;
    bool m_invertedPeer = false;
};

struct SynTiming {
    const char* name;
    uint64_t start;
    unsigned number;
    uint64_t timeout;
    std::vector<uint64_t> syns;
    uint64_t timedOutAt; // first tick that leaves the session in state 7
};

void PrintTo(const SynTiming& c, std::ostream* os)
{
    *os << c.name;
}

class IceSessionSynTiming : public IceSession, public ::testing::WithParamInterface<SynTiming> {};

// First Syn after number x 40 ms, repeats every time-out / 3, state 7 at the time-out,
// then finished with a false result at the next tick.
TEST_P(IceSessionSynTiming, FirstSynRepeatsAndTimeOut)
{
    const SynTiming& c = GetParam();
    auto s = make(c.number, c.timeout, c.start);
    uint64_t timedOut = 0;
    uint64_t endedAt = 0;
    for (uint64_t t = c.start; t <= c.start + c.timeout + 100 && !endedAt; t += 10) {
        if (!s->tick(t))
            endedAt = t;
        drain(t);
        if (!timedOut && s->getState() == CICESession::STATE_TIMED_OUT)
            timedOut = t;
    }
    EXPECT_EQ(timesOf(Kind::Syn), c.syns);
    EXPECT_EQ(timedOut, c.timedOutAt);
    EXPECT_EQ(endedAt, c.timedOutAt + 10);
    EXPECT_EQ(s->getState(), CICESession::STATE_FINISHED);
    for (const Sent& sent : m_sent) {
        EXPECT_EQ(sent.sourceIp, kPeerIp); // the Syn names where it went
        EXPECT_EQ(sent.sourcePort, m_peerPort);
        EXPECT_EQ(sent.identity, std::string(kOwnId, 8));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IceSessionSynTiming,
    ::testing::Values(SynTiming{"Number0Timeout3000AtClockZero", 0, 0, 3000, {10, 1020, 2030}, 3010},
                      SynTiming{"Number25Timeout18000", 5000, 25, 18000, {6010, 12020, 18030}, 23010},
                      SynTiming{"Number3Timeout900", 100, 3, 900, {230, 540, 850}, 1010}),
    [](const ::testing::TestParamInfo<SynTiming>& info) { return std::string(info.param.name); });

// A Syn taken in state 2 is answered with SynAcks at the next due tick and then after
// 200, 400 and 800 ms, each with the Syn's transaction id and the peer's address.
TEST_F(IceSession, SynAcksBackOffFromTheFirstAnswer)
{
    auto s = make(0, 5000, 0);
    s->tick(10);
    drain(10);
    ASSERT_EQ(s->getState(), CICESession::STATE_SYN_SENT);
    std::string synId;
    for (uint64_t t = 20; t <= 1700; t += 10) {
        if (t == 150) {
            PeerMsg syn(Kind::Syn, "", Address("198.51.100.9", 4000));
            synId = syn.txid();
            s->onMessage(syn.msg(), m_peer);
            EXPECT_EQ(s->getState(), CICESession::STATE_SYN_RECEIVED);
        }
        s->tick(t);
        drain(t);
    }
    // The first answer goes at the tick that follows the Syn; the intervals double from 200.
    std::vector<uint64_t> acks = timesOf(Kind::SynAck);
    EXPECT_EQ(acks, (std::vector<uint64_t>{150, 360, 770, 1580}));
    for (size_t i = 1; i < acks.size(); ++i) {
        uint64_t gap = acks[i] - acks[i - 1];
        EXPECT_GT(gap, 100u << i);
        EXPECT_LE(gap, (100u << i) + 10);
    }
    EXPECT_EQ(timesOf(Kind::Syn), std::vector<uint64_t>{10}); // no Syn once the peer's was taken
    for (const Sent& sent : m_sent) {
        if (sent.kind != Kind::SynAck)
            continue;
        EXPECT_EQ(sent.txid, synId);
        EXPECT_EQ(sent.sourceIp, kPeerIp);
        EXPECT_EQ(sent.sourcePort, m_peerPort);
        EXPECT_EQ(sent.identity, std::string(kOwnId, 8));
    }
    EXPECT_EQ(s->getLocal().getIP(), std::string("198.51.100.9")); // the Syn told us
    EXPECT_EQ(s->getLocal().getPort(), 4000);
}

struct Event {
    uint64_t at; // applied before the tick at this time
    Kind kind;
    bool fromOther = false; // sent by the peer's second socket
};

struct PathCase {
    const char* name;
    uint64_t timeout;
    std::vector<Event> events;
    int64_t lastTick; // ticks every 10 ms from 0 to here; below 0: none
    int state;
    std::string sent;
    bool remoteIsOther = false; // the peer socket a connected session reports
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceSessionPaths : public IceSession, public ::testing::WithParamInterface<PathCase> {};

TEST_P(IceSessionPaths, HandshakeTable)
{
    const PathCase& c = GetParam();
    auto s = make(0, c.timeout, 0);
    size_t next = 0;
    auto apply = [&](uint64_t upTo) {
        for (; next < c.events.size() && c.events[next].at <= upTo; ++next) {
            PeerMsg m(c.events[next].kind, kTxid, Address("198.51.100.9", 4000));
            s->onMessage(m.msg(), c.events[next].fromOther ? m_other : m_peer);
        }
    };
    if (c.lastTick < 0)
        apply(0);
    for (int64_t t = 0; t <= c.lastTick; t += 10) {
        apply(static_cast<uint64_t>(t));
        s->tick(static_cast<uint64_t>(t));
        drain(static_cast<uint64_t>(t));
    }
    EXPECT_EQ(s->getState(), c.state);
    EXPECT_EQ(kinds(), c.sent);
    EXPECT_EQ(m_unparsed, 0);
    if (c.state == CICESession::STATE_CONNECTED) {
        EXPECT_EQ(s->getRemote().getPort(), c.remoteIsOther ? m_otherPort : m_peerPort);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IceSessionPaths,
    ::testing::Values(
        PathCase{"SynAckBeforeAnySyn", 3000, {{0, Kind::SynAck}}, 0, 6, "Ack,Ack,Ack,Ack,Ack"},
        PathCase{"SynAckAfterOurSyn", 3000, {{50, Kind::SynAck}}, 50, 6, "Syn,Ack,Ack,Ack,Ack,Ack"},
        PathCase{"SecondSynAckConnectsAtOnce", 3000, {{0, Kind::SynAck}, {0, Kind::SynAck}}, -1, 6, ""},
        PathCase{"PeerSynThenAck", 3000, {{100, Kind::Syn}, {130, Kind::Ack}}, 130, 6, "Syn,SynAck"},
        PathCase{"PeerSynThenSynAck", 3000, {{100, Kind::Syn}, {200, Kind::SynAck}}, 200, 6,
                 "Syn,SynAck,Ack,Ack,Ack,Ack,Ack"},
        PathCase{"AckOnlyWithoutSynConnects", 3000, {{50, Kind::Ack}}, 50, 6, "Syn"},
        PathCase{"RequestWithoutControllingChangesNothing", 3000, {{100, Kind::RequestWithoutControlling}}, 200, 2,
                 "Syn"},
        PathCase{"OtherMethodIsDropped", 3000, {{100, Kind::OtherMethod}}, 200, 2, "Syn"},
        PathCase{"AckBeforeTheTimeOut", 1000, {{100, Kind::Syn}, {990, Kind::Ack}}, 990, 6,
                 "Syn,SynAck,SynAck,SynAck"},
        PathCase{"AckAfterTheTimeOutFallsBackToTimedOut", 1000, {{100, Kind::Syn}, {1015, Kind::Ack}}, 1020, 7,
                 "Syn,SynAck,SynAck,SynAck"},
        PathCase{"ConnectedSessionIsFinishedAtTheNextTick", 3000, {{50, Kind::SynAck}}, 60, 8,
                 "Syn,Ack,Ack,Ack,Ack,Ack"},
        // The last-send time of a new session lies before a clock that starts at zero.
        PathCase{"PeerSynBeforeOurFirstSynAtClockZero", 3000, {{0, Kind::Syn}}, 0, 3, "SynAck"},
        PathCase{"LaterSynIsIgnoredOnceAnswering", 3000, {{100, Kind::Syn}, {110, Kind::Syn}}, 130, 3,
                 "Syn,SynAck"},
        // The peer probes from two sockets: a session that is answering, or answered by, one
        // of them stays with it, so both sides end on the same pair of sockets.
        PathCase{"SynAckFromAnotherPeerSocketWhileAnswering", 3000,
                 {{100, Kind::Syn}, {150, Kind::SynAck, true}, {250, Kind::Ack}}, 250, 6, "Syn,SynAck"},
        PathCase{"AckFromAnotherPeerSocketWhileAnswering", 3000, {{100, Kind::Syn}, {150, Kind::Ack, true}}, 200, 3,
                 "Syn,SynAck"},
        PathCase{"SynFromAnotherPeerSocketWhileAnswering", 3000, {{100, Kind::Syn}, {150, Kind::Syn, true}}, 350, 3,
                 "Syn,SynAck,SynAck"},
        PathCase{"SecondSynAckFromAnotherPeerSocket", 3000, {{50, Kind::SynAck}, {50, Kind::SynAck, true}}, 50, 6,
                 "Syn,Ack,Ack,Ack,Ack,Ack"},
        // Before it hears the peer, the session goes wherever the peer's SynAck came from.
        PathCase{"SynAckFromAnotherPeerSocketBeforeAnswering", 3000, {{50, Kind::SynAck, true}}, 50, 6,
                 "Syn,Ack@other,Ack@other,Ack@other,Ack@other,Ack@other", true}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// After a SynAck the session knows both ends: this side as the peer saw it, the peer
// where the SynAck came from.
TEST_F(IceSession, ConnInfoAfterASynAck)
{
    auto s = make(4, 3000, 0);
    PeerMsg synAck(Kind::SynAck, kTxid, Address("198.51.100.9", 4000));
    Address from("127.41.11.3", 5555);
    s->onMessage(synAck.msg(), from);
    s->tick(0);
    drain(0);
    ASSERT_EQ(s->getState(), CICESession::STATE_CONNECTED);
    ConnInfo info{};
    s->getConnInfo(info);
    EXPECT_EQ(info.fd, m_socket->getFd());
    EXPECT_STREQ(info.local.address, "198.51.100.9");
    EXPECT_EQ(info.local.port, 4000);
    EXPECT_STREQ(info.remote.address, "127.41.11.3");
    EXPECT_EQ(info.remote.port, 5555);
    // The Acks went to the SynAck's sender with its transaction id, not to the plan's peer.
    EXPECT_TRUE(m_sent.empty());
}

struct FailCase {
    const char* name;
    const char* ip;
    int port;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class IceSessionSendFailure : public IceSession, public ::testing::WithParamInterface<FailCase> {};

TEST_P(IceSessionSendFailure, EndsTheSessionAtTheNextTick)
{
    auto s = make(0, 3000, 0, false, GetParam().ip, GetParam().port);
    EXPECT_TRUE(s->tick(10));
    EXPECT_EQ(s->getState(), CICESession::STATE_SEND_FAILED);
    EXPECT_FALSE(s->tick(20));
    EXPECT_EQ(s->getState(), CICESession::STATE_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(Table, IceSessionSendFailure,
                         ::testing::Values(FailCase{"PortZero", kPeerIp, 0}, FailCase{"Ipv6PeerOnIpv4Socket", "::1", 5000}),
                         [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(IceSession, StopIfPendingEndsOnlySessionsThatHaveNotHeardThePeer)
{
    const struct {
        int state;
        int after;
    } rows[] = {{0, 8}, {2, 8}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {9, 9}};
    for (const auto& row : rows) {
        auto s = make(0, 3000, 0);
        s->setState(row.state);
        s->stopIfPending();
        EXPECT_EQ(s->getState(), row.after) << "from state " << row.state;
    }
}

TEST_F(IceSession, InvertModeSendsEveryByteInverted)
{
    auto s = make(0, 3000, 0, true);
    s->tick(10);
    drain(10);
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(m_unparsed, 1); // plain bytes do not parse
    auto again = make(0, 3000, 0, true);
    m_invertedPeer = true;
    again->tick(10);
    drain(10);
    EXPECT_EQ(kinds(), "Syn");
}

} // namespace

/*
 * Builds a test network of two peers, each behind its own NAT (cone, symmetric or sequential per
 * side), with a turnserver between them, and drives one ICE connection attempt through it. The
 * caller runs start (bed plus turnserver), gather (each side's public address from a STUN
 * binding), configure for each side, startBoth, waitBoth and exchange, in that order; finish and
 * the destructor release everything. Per-side state lives in m_sides, indexed by Side: A in the
 * client role and B in the device role. Each step enters that side's role in the bed through
 * NsScope before touching sockets or agents.
 */
#include "IcePair.h"

#include "nattraver/stunclient/StunClient.h"

#include <cstring>
#include <sstream>

using namespace Vantor::NATTraver;
using namespace qelnetbed;

namespace icetest {

namespace {

// The port the turnserver listens on, which is also where the STUN binding requests go.
const int kStunPort = 3478;
// Per-side agent identifiers. configure passes a side's own row as its id and the other row as its
// peer's.
const char kIds[2][8] = {{'n', 'a', 't', '-', 'A', 1, 2, 3}, {'n', 'a', 't', '-', 'B', 4, 5, 6}};

struct StunSink {
    bool ok = false;
    StunResult result{};
    // Records the outcome; the result is copied only when a non-null pointer comes with it.
    void onResult(bool success, const StunResult* r, int)
    {
        ok = success;
        if (r)
            result = *r;
    }
};

} // namespace

const char* natKindName(NatKind kind)
{
    switch (kind) {
    case NatKind::Cone: return "cone";
    case NatKind::Symmetric: return "symmetric";
    case NatKind::Sequential: return "sequential";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

IceNatPair::IceNatPair(NatKind nat1, NatKind nat2, bool dropUnsolicited)
{
    NetBedOptions opt;
    opt.symmetricNat1 = nat1 == NatKind::Symmetric;
    opt.symmetricNat2 = nat2 == NatKind::Symmetric;
    opt.sequentialNat1 = nat1 == NatKind::Sequential;
    opt.sequentialNat2 = nat2 == NatKind::Sequential;
    opt.dropUnsolicited = dropUnsolicited;
    m_bed.reset(new NetBed(opt));
}

IceNatPair::~IceNatPair()
{
    // finish runs first, so sockets and agents are released before the turnserver and the bed they
    // live in are stopped.
    finish();
    m_turn.stop();
    m_bed->stop();
}

Role IceNatPair::role(Side s) const
{
    return s == A ? Role::Client : Role::Device;
}

const char* IceNatPair::localIp(Side s) const
{
    return s == A ? kClientIp : kDeviceIp;
}

bool IceNatPair::start(std::string& why)
{
    if (!TurnServer::available()) {
        why = "coturn's turnserver is not installed";
        return false;
    }
    if (!m_bed->start(why))
        return false;
    if (!m_turn.start(kServerIp, kStunPort, m_bed.get(), Role::Server)) {
        why = "turnserver did not start in the bed";
        return false;
    }
    return true;
}

bool IceNatPair::gather(std::string& why)
{
    for (Side s : {A, B}) {
        SideState& st = m_sides[s];
        NsScope in(*m_bed, role(s));
        if (!in.ok() || !m_bed->isInside()) {
            why = "cannot enter the bed";
            return false;
        }
        // Binds an ephemeral port on all addresses inside the side's role. localPort receives that
        // port, which the peer is later offered as a candidate.
        st.fd = bindUdp("0.0.0.0", &st.localPort);
        if (st.fd < 0) {
            why = "no UDP socket";
            return false;
        }
        StunSink sink;
        StunClientConfig cfg;
        cfg.fd = st.fd;
        std::snprintf(cfg.serverAddress, sizeof cfg.serverAddress, "%s", kServerIp);
        cfg.serverPort = kStunPort;
        cfg.timeout = 3000;
        cfg.handler = StunResultHandler(&StunSink::onResult, &sink);
        CStunClient client;
        // sink.ok is read as soon as sendBindingRequest returns, so the check relies on the
        // handler having reported by then. If it has not reported success, ok stays false and
        // gather fails.
        if (!client.setConfig(&cfg) || !client.sendBindingRequest() || !sink.ok) {
            why = std::string("STUN binding failed behind ") + (s == A ? "nat1" : "nat2");
            return false;
        }
        // The address and port the server saw this socket's request come from.
        st.publicIp = sink.result.address;
        st.publicPort = sink.result.port;
    }
    return true;
}

void IceNatPair::configure(Side s, int ownT, int peerT, unsigned timeoutMs)
{
    SideState& st = m_sides[s];
    const Side other = s == A ? B : A;
    const SideState& peer = m_sides[other];
    NsScope in(*m_bed, role(s));
    // The peer is offered two candidates: its local address with its bound port, and the public
    // mapping that gather found for it.
    IceConfig cfg = makeConfig(st.fd, kIds[s], kIds[other], timeoutMs,
                               {candidate(localIp(other), peer.localPort), candidate(peer.publicIp, peer.publicPort)},
                               ownT, peerT);
    st.agent.reset(new CICEAgent());
    st.sink.reset(new ResultSink());
    // configOk keeps setConfig's answer for the caller. The handler below is registered even if
    // setConfig failed, with the side index as its extra argument.
    st.configOk = st.agent->setConfig(&cfg);
    st.agent->setConnInfoHandler(ConnectionInfoHandler(&ResultSink::onResult, st.sink.get()), s);
}

void IceNatPair::startBoth()
{
    for (Side s : {A, B}) {
        NsScope in(*m_bed, role(s));
        m_sides[s].agent->startConnectCheck();
    }
}

bool IceNatPair::waitBoth(int waitMs)
{
    // B's wait runs even when A's fails, and each may take up to waitMs, so the call can last
    // twice that.
    bool a = m_sides[A].sink->wait(waitMs);
    bool b = m_sides[B].sink->wait(waitMs);
    return a && b;
}

bool IceNatPair::exchange(std::string& why)
{
    for (Side s : {A, B}) {
        // from and to are the connections the agents reported. Each side sends on its winning
        // socket to the remote it was given, and the other side must receive the payload on its
        // own winning socket within 3000 ms.
        const ConnInfo& from = m_sides[s].sink->info;
        const ConnInfo& to = m_sides[s == A ? B : A].sink->info;
        std::string payload = std::string("datagram from ") + (s == A ? "A" : "B");
        if (!sendUdp(from.fd, from.remote.address, from.remote.port, payload)) {
            why = "send failed on " + payload;
            return false;
        }
        Datagram got;
        if (!awaitPayload(to.fd, payload, 3000, &got)) {
            why = "lost: " + payload;
            return false;
        }
        // It came from where the receiver's agent says the peer is.
        if (got.ip != to.remote.address || got.port != to.remote.port) {
            std::ostringstream os;
            os << payload << " came from " << got.ip << ":" << got.port << ", not " << to.remote.address << ":"
               << to.remote.port;
            why = os.str();
            return false;
        }
    }
    return true;
}

void IceNatPair::finish()
{
    for (SideState& st : m_sides) {
        st.agent.reset();
        // The agent is dropped first. A winning socket equal to st.fd is skipped here so that the
        // next step does not close it twice, and a value of 0 or less is never closed.
        if (st.sink && st.sink->ok && st.sink->info.fd != st.fd && st.sink->info.fd > 0)
            ::close(st.sink->info.fd); // a winning socket of the agent's own is ours now
        st.sink.reset();
        if (st.fd >= 0)
            ::close(st.fd);
        // Setting fd to -1 makes a second call, such as the destructor's after an explicit finish,
        // close nothing.
        st.fd = -1;
    }
}

long IceNatPair::txPackets(Side s)
{
    std::string out;
    // Reads eth0's statistics in that role's namespace; if the command fails, the result is -1.
    if (runCommand({"ip", "-n", m_bed->nsName(role(s)), "-s", "link", "show", "eth0"}, &out) != 0)
        return -1;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("TX:") == std::string::npos)
            continue;
        // The line after the "TX:" header holds the counters, bytes first and packets second. For
        // example, "  1234 17 0 0 0 0" yields 17. If no line follows, packets stays -1.
        long bytes = 0, packets = -1;
        if (std::getline(lines, line)) {
            std::istringstream nums(line);
            nums >> bytes >> packets;
        }
        return packets;
    }
    return -1;
}

} // namespace icetest

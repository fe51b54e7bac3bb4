/*
 * Sets up a link to a device through the P2P service's relay agents, as a state machine that
 * heartbeat advances one step per call. The P2P server names a relay server, and the relay server
 * names a sole agent and a reusable agent. A start request goes to the sole agent and a begin
 * request to the reusable agent, then a channel request goes to the device. The link is either an
 * agent's address or the result of ICE checks. The low byte of m_stateWord is the state and its
 * upper bits are flags, guarded by m_lock because onIce is called from the ICE agent. Each request
 * is recorded under its CSeq, resent at doubling intervals and abandoned when one budget counted
 * from creation runs out.
 */
#include "LinkThrough/P2PLinkThroughRelay.h"

#include "Component/Component.h"
#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "nattraver/net/Address.h"

#include <climits>
#include <cstring>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::ConnInfo;
using NATTraver::Socket;

namespace {

// Each request is recorded under one of these texts, and onRelayResponse dispatches on which text
// the recorded one contains; start puts its agent token only into the op, never into the recorded
// text.
const char kOnlineRelay[] = "/online/relay";
const char kMultiAgent[] = "/relay/multiagent";
const char kStart[] = "/relay/start/";
const char kBegin[] = "/relay/begin";
const char kRelayChannel[] = "relay-channel";
const char kP2PChannel[] = "p2p-channel";
const char kUnbind[] = "/relay/unbind/";

std::string agentText(const AgentInfo& agent) { return agent.address + ":" + std::to_string(agent.port); }

// A CSeq whose negation is another valid CSeq, so start and begin never share one.
int32_t drawCSeq()
{
    // Zero is excluded because send treats CSeq 0 as "draw a new one"; INT_MIN is excluded because
    // its negation overflows.
    int32_t c = 0;
    while (c == 0 || c == INT_MIN)
        c = makeRandomId();
    return c;
}

// An empty text, for a CSeq that is no longer pending, contains none of the constants and so falls
// through to the retransmission branch.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

} // namespace

// One socket is shared by the channel client, the relay link and the ICE checks, and its fd is the
// one reported in the final ConnInfo.
CP2PLinkThroughRelay::CP2PLinkThroughRelay(const std::string& deviceId, const ServerInfo& server,
                                           const LinkThroughNotify& notify, int streamType, uint16_t localPort)
    : m_server(server), m_socket(new Socket(true)), m_deviceId(deviceId), m_notify(notify),
      m_createTime(Infra::getElapsedMs()), m_retryTime(m_createTime), m_streamType(streamType),
      m_localPort(localPort)
{
    NATTraver::registerIceAgentFactory();
    // fd -1 marks that no link is held; no failing path fills m_connInfo, so a failed set-up
    // reports fd -1.
    std::memset(&m_ownCandidates, 0, sizeof m_ownCandidates);
    std::memset(&m_iceConfig, 0, sizeof m_iceConfig);
    std::memset(&m_connInfo, 0, sizeof m_connInfo);
    m_connInfo.fd = -1;
    Address any("0.0.0.0", 0);
    // Port 0 lets the system pick a port; a failed bind is only logged and the set-up goes on.
    if (m_socket->bind(any) != 0)
        QEL_LOG_ERROR("relay channel socket bind failed!\n");
    m_channelClient = TSharedPtr<CP2PSDKChannelClient>(new CP2PSDKChannelClient(m_socket));
}

CP2PLinkThroughRelay::~CP2PLinkThroughRelay()
{
    QEL_LOG_TRACE("[%p][%d] release CP2PLinkThroughRelay state[%s]!\n", static_cast<void*>(this),
                  static_cast<int>(m_cseq), stateText(getState()).c_str());
    // Ends the agent's driver thread, so no check result reaches this object afterwards.
    if (m_iceAgent) {
        Component::releaseComponent(m_iceAgent);
        m_iceAgent = nullptr;
    }
}

std::string CP2PLinkThroughRelay::stateText(int state) { return stateTextOf<RelayChannelState>(state); }

int CP2PLinkThroughRelay::getState()
{
    CMutexGuard guard(m_lock);
    // The state is the low byte only; the answered and candidate flags sit above it.
    return static_cast<int>(m_stateWord & 0xFFu);
}

uint32_t CP2PLinkThroughRelay::getStateWord()
{
    CMutexGuard guard(m_lock);
    return m_stateWord;
}

void CP2PLinkThroughRelay::setState(int state)
{
    CMutexGuard guard(m_lock);
    // Only the low byte is replaced, so flags set earlier survive every state change, steps back
    // to a send state included.
    m_stateWord = (m_stateWord & ~0xFFu) | static_cast<uint32_t>(state);
}

void CP2PLinkThroughRelay::setBits(uint32_t bits)
{
    CMutexGuard guard(m_lock);
    m_stateWord |= bits;
}

bool CP2PLinkThroughRelay::hasBits(uint32_t bits)
{
    CMutexGuard guard(m_lock);
    // True only when every given bit is set; onAgentAnswer passes both answered bits at once.
    return (m_stateWord & bits) == bits;
}

std::string CP2PLinkThroughRelay::pendingText(int32_t cseq) const
{
    auto it = m_pendingRequests.find(cseq);
    return it == m_pendingRequests.end() ? std::string() : it->second;
}

void CP2PLinkThroughRelay::setPeerVersion(const std::string& version)
{
    m_peerVersion = version;
    // boundStep sends nothing until this has been called; an empty version selects p2p-channel and
    // any other selects relay-channel.
    m_peerVersionKnown = true;
}

void CP2PLinkThroughRelay::heartbeat(uint64_t now)
{
    // From RelayIceStart on the channel client no longer reads the socket, which the ICE agent
    // uses through the same fd; answers already queued are still popped below.
    if (getState() < RelayIceStart)
        m_channelClient->onRecv();
    P2PResponse response;
    // All queued answers are handled before the state is read, so a 200 received now moves the
    // set-up on in this same call.
    while (m_channelClient->popResponse(response))
        onRelayResponse(response);

    // A 401 steps back to a send state, and a server that always refuses would then keep
    // the set-up sending past its budget: the budget ends the send states too.
    const int state = overBudget(now) ? timeOut(getState()) : getState();
    // Example: created at 1000 ms, a heartbeat at 11000 in RelayGetRelaySuccess becomes
    // RelayAgentFail through timeOut and is reported as failed in this same call.
    switch (state) {
    case RelayInit:
        sendOnlineRelay(now);
        break;
    case RelayGetRelayStart:
        waitStep(now, RelayInit, "wait relay config timeout!!!\n", Infra::LOG_WARN, RelayGetRelayFail);
        break;
    case RelayGetRelaySuccess:
        sendMultiAgent(now);
        break;
    case RelayAgentStart:
        waitStep(now, RelayGetRelaySuccess, "wait relay agent timeout!!!\n", Infra::LOG_WARN, RelayAgentFail);
        break;
    case RelayAgentSuccess:
        sendStartAndBegin(now);
        break;
    case RelayBindWait:
        waitStep(now, RelayAgentSuccess, "wait relay start config timeout!!!\n", Infra::LOG_ERROR,
                 RelayGetRelayFail);
        break;
    case RelayBound:
        boundStep(now);
        break;
    case RelayIceWaitConfig:
        // The bit is set by onChannelAnswer once a p2p-channel answer has supplied the device's
        // candidates.
        if (hasBits(kDeviceCandidatesBit))
            startIce();
        else
            waitStep(now, RelayBound, "relay bind token timeout!!!\n", Infra::LOG_ERROR, RelayIceFail);
        break;
    // The relay-channel path reaches this state directly from onChannelAnswer; the p2p-channel
    // path reaches it through onIce.
    case RelayIceSuccess:
        notifyResult(true);
        break;
    // Every failure state is folded into RelayIceFail before the failure is reported;
    // RelayIceStart falls to default and waits for onIce.
    case RelayGetRelayFail:
    case RelayAgentFail:
    case RelayStunFail:
    case RelayBindTokenFail:
    case RelayIceFail:
        QEL_LOG_WARN("relay unvalid p2p channel state[%d:%s]\n", state, stateText(state).c_str());
        setState(RelayIceFail);
        notifyResult(false);
        break;
    default:
        break;
    }
}

// Example: created at 5000 ms, the budget ends at 15000, and a heartbeat at exactly 15000 is
// already over it.
bool CP2PLinkThroughRelay::overBudget(uint64_t now) const { return now >= m_createTime + kSetupTimeoutMs; }

int CP2PLinkThroughRelay::timeOut(int state)
{
    // Only the three send states are mapped: RelayGetRelaySuccess fails as RelayAgentFail, while
    // RelayInit and RelayAgentSuccess fail as RelayGetRelayFail; the new state is stored and
    // returned to the switch.
    switch (state) {
    case RelayInit:
        QEL_LOG_WARN("wait relay config timeout!!!\n");
        break;
    case RelayGetRelaySuccess:
        QEL_LOG_WARN("wait relay agent timeout!!!\n");
        state = RelayAgentFail;
        break;
    case RelayAgentSuccess:
        QEL_LOG_ERROR("wait relay start config timeout!!!\n");
        break;
    default:
        return state; // the wait steps and the bound step keep their own time-outs
    }
    if (state != RelayAgentFail)
        state = RelayGetRelayFail;
    setState(state);
    return state;
}

void CP2PLinkThroughRelay::waitStep(uint64_t now, int backTo, const char* timeoutText, int level, int failState)
{
    // Stepping back makes the next heartbeat resend with the same CSeq, because m_cseq is reset
    // only when a phase succeeds.
    if (now > m_retryTime)
        setState(backTo);
    // Checked after the step back, so a spent budget overrides a resend in the same call.
    if (overBudget(now)) {
        QEL_LOG(level, "%s", timeoutText);
        setState(failState);
    }
}

void CP2PLinkThroughRelay::stepInterval(uint64_t now)
{
    // Doubles from 100 ms, giving 100, 200, 400 and so on between sends; each successful phase
    // resets the interval to 0.
    m_resendInterval = m_resendInterval == 0 ? 100 : m_resendInterval * 2;
    m_retryTime = now + static_cast<uint64_t>(m_resendInterval);
}

bool CP2PLinkThroughRelay::send(const std::string& ip, uint32_t port, P2PChannelRequest& request,
                                const std::string& recorded)
{
    // The P2P server's key and name sign every request, whoever it goes to.
    ServerInfo to = m_server;
    to.ip = ip;
    to.port = port;
    // A resend passes the CSeq it used before, so only a first send draws one, and the same
    // pending entry is overwritten with the same text.
    if (request.CSeq == 0)
        request.CSeq = drawCSeq();
    // Recorded even when the request is not sent below, so an answer to an earlier send with this
    // CSeq is still recognised.
    m_pendingRequests[request.CSeq] = recorded;
    // A port a peer gave us out of range goes nowhere; like a lost request it is resent
    // until the budget ends.
    if (port > 65535) {
        QEL_LOG_ERROR("relay request %s to port %u not sent\n", recorded.c_str(), port);
        return false;
    }
    // No caller uses the result; an unsent request is treated like a lost one by the resend timer.
    return m_channelClient->sendRequest(to, request, true);
}

void CP2PLinkThroughRelay::sendOnlineRelay(uint64_t now)
{
    P2PChannelRequest request;
    request.op = kOnlineRelay;
    // Carrying m_cseq keeps every resend on one CSeq until a 200 resets it to 0.
    request.CSeq = m_cseq;
    send(m_server.ip, m_server.port, request, kOnlineRelay);
    m_cseq = request.CSeq;
    stepInterval(now);
    setState(RelayGetRelayStart);
}

void CP2PLinkThroughRelay::sendMultiAgent(uint64_t now)
{
    P2PChannelRequest request;
    request.op = kMultiAgent;
    request.CSeq = m_cseq;
    // The address is the one parsed from the online-relay answer; if that body had no Address, the
    // request goes to m_relayServer as it stands.
    send(m_relayServer.address, static_cast<uint32_t>(m_relayServer.port), request, kMultiAgent);
    m_cseq = request.CSeq;
    stepInterval(now);
    setState(RelayAgentStart);
}

void CP2PLinkThroughRelay::sendStartAndBegin(uint64_t now)
{
    // Each request is resent only until its agent answers, so after one answer a round sends just
    // the other.
    if (!hasBits(kStartAnsweredBit)) {
        P2PChannelRequest start;
        start.op = kStart + m_soleAgent.token;
        start.CSeq = m_cseq;
        start.params["Client"] = agentText(m_clientAgent);
        send(m_soleAgent.address, static_cast<uint32_t>(m_soleAgent.port), start, kStart);
        m_cseq = start.CSeq;
    }
    if (!hasBits(kBeginAnsweredBit)) {
        // Covers a round in which start was not sent and no CSeq is held, so begin never goes out
        // with CSeq 0.
        if (m_cseq == 0)
            m_cseq = drawCSeq();
        P2PChannelRequest begin;
        begin.op = kBegin;
        // Example: a start CSeq of 12345 gives begin -12345, and drawCSeq keeps both valid and
        // distinct.
        begin.CSeq = -m_cseq;
        begin.params["ReusableAgentToken"] = m_reusableAgent.token;
        send(m_reusableAgent.address, static_cast<uint32_t>(m_reusableAgent.port), begin, kBegin);
    }
    stepInterval(now);
    // Both requests share one resend timer; waitStep returns to RelayAgentSuccess, which resends
    // whichever is still unanswered.
    setState(RelayBindWait);
}

void CP2PLinkThroughRelay::boundStep(uint64_t now)
{
    // The bound step keeps its own time-out, since timeOut leaves this state alone, and fails
    // straight to RelayIceFail.
    if (overBudget(now)) {
        QEL_LOG_WARN("onBindSucess timeout!!!\n");
        setState(RelayIceFail);
        return;
    }
    // The state stays RelayBound until setPeerVersion is called or the budget ends.
    if (!m_peerVersionKnown)
        return;
    P2PChannelRequest request;
    if (!m_peerVersion.empty()) {
        QEL_LOG_TRACE("peer version:%s, we use relay-channel to link!\n", m_peerVersion.c_str());
        request.op = kRelayChannel;
        request.params["agentAddr"] = agentText(m_soleAgent);
        request.params["ReusableAgent"] = agentText(m_reusableAgent);
        request.params["ReusableAgentToken"] = m_reusableAgent.token;
    } else {
        QEL_LOG_TRACE("peer version is empty, we use p2p-channel to link!\n");
        request.op = kP2PChannel;
        // Our candidates go out with the sole agent's address and port as our public one.
        CP2PMessageParser::agentPubAddr2Map(m_ownCandidates, m_soleAgent.address, m_soleAgent.port, request.params);
    }
    if (m_streamType != 0)
        request.params["Type"] = m_streamType == 1 ? "audio" : "video";
    request.id = m_deviceId;
    request.CSeq = m_cseq;
    // Unlike the agent requests, this one goes to the P2P server, with the device id in
    // request.id.
    send(m_server.ip, m_server.port, request, request.op);
    m_cseq = request.CSeq;
    stepInterval(now);
    setState(RelayIceWaitConfig);
}

void CP2PLinkThroughRelay::onRelayResponse(const P2PResponse& response)
{
    const std::string text = pendingText(response.CSeq);
    const int status = response.status;
    const int state = getState();
    auto refused = [&](int failState) {
        QEL_LOG_ERROR("resp code:[%d][%s]\n", status, response.reason.c_str());
        setState(failState);
    };
    if (contains(text, kOnlineRelay)) {
        if (status == 200) {
            // Only the first 200 of a phase is applied; a duplicate arriving after the state has
            // moved on is ignored but still erased below.
            if (state < RelayGetRelaySuccess) {
                // Clearing the CSeq and the interval makes the next phase draw a fresh CSeq and
                // start its resends at 100 ms.
                m_cseq = 0;
                m_resendInterval = 0;
                auto address = response.body.find("Address");
                if (address != response.body.end())
                    CP2PMessageParser::string2AgentAddr(address->second, m_relayServer);
                setState(RelayGetRelaySuccess);
            }
        } else if (status == 401) {
            // A 401 steps back to the send state, which resends with the same CSeq on the next
            // heartbeat.
            setState(RelayInit);
        } else {
            refused(RelayGetRelayFail);
        }
    } else if (contains(text, kMultiAgent)) {
        if (status == 200) {
            if (state < RelayAgentSuccess) {
                m_cseq = 0;
                m_resendInterval = 0;
                const BodyMap& body = response.body;
                // A missing key yields an empty string, which is passed to the parser as it
                // stands.
                auto value = [&body](const char* key) {
                    auto it = body.find(key);
                    return it == body.end() ? std::string() : it->second;
                };
                CP2PMessageParser::string2AgentAddr(value("SoleAgent"), m_soleAgent);
                CP2PMessageParser::string2AgentToken(value("SoleAgentToken"), m_soleAgent);
                CP2PMessageParser::string2AgentAddr(value("ReusableAgent"), m_reusableAgent);
                CP2PMessageParser::string2AgentToken(value("ReusableAgentToken"), m_reusableAgent);
                QEL_LOG_TRACE("CRelayChannel::setSoleRelayAgentInfo [addr:%s:%u]\n", m_soleAgent.address.c_str(),
                              static_cast<unsigned>(m_soleAgent.port));
                QEL_LOG_TRACE("CRelayChannel::setReusableRelayAgentInfo [addr:%s:%u]\n",
                              m_reusableAgent.address.c_str(), static_cast<unsigned>(m_reusableAgent.port));
                // Clearing and then copying at most size-1 bytes leaves the address NUL-terminated
                // even when the agent address is too long.
                std::memset(m_stunConfig.serverAddress, 0, sizeof m_stunConfig.serverAddress);
                std::strncpy(m_stunConfig.serverAddress, m_soleAgent.address.c_str(),
                             sizeof m_stunConfig.serverAddress - 1);
                m_stunConfig.serverPort = m_soleAgent.port;
                setState(RelayAgentSuccess);
            }
        } else if (status == 401) {
            setState(RelayGetRelaySuccess);
        } else {
            refused(RelayAgentFail);
        }
    } else if (contains(text, kStart) || contains(text, kBegin)) {
        // Start and begin answers share one handler; the flag tells it which agent answered.
        onAgentAnswer(response, contains(text, kStart));
    } else if (contains(text, kP2PChannel) || contains(text, kRelayChannel)) {
        const bool relayChannel = contains(text, kRelayChannel);
        if (relayChannel)
            QEL_LOG_TRACE("Relay Channel Response!\n");
        // Returning here skips the erase, so the CSeq stays pending for the final answer.
        if (status == 100)
            return; // the final answer comes with the same CSeq
        if (status == 200) {
            // When the answer cannot be used, the pending entry is kept instead of erased.
            if (!onChannelAnswer(response, relayChannel))
                return;
        } else if (status == 401) {
            setState(RelayBound);
        } else {
            refused(RelayAgentFail);
        }
    } else if (contains(text, kUnbind)) {
        QEL_LOG_TRACE("%s resp code: %d\n", text.c_str(), status);
    } else {
        QEL_LOG_WARN("recv retran message, [%d, %s]!\n", status, response.reason.c_str());
    }
    // After the erase, any later answer with this CSeq falls into the retransmission branch.
    m_pendingRequests.erase(response.CSeq);
}

void CP2PLinkThroughRelay::onAgentAnswer(const P2PResponse& response, bool start)
{
    const int status = response.status;
    QEL_LOG_TRACE("%s resp code: %d\n", start ? kStart : kBegin, status);
    // A 401 returns to RelayAgentSuccess so the other request is resent; the answering one is not,
    // since its bit is set below.
    if (status == 401) {
        setState(RelayAgentSuccess);
    } else if (status != 200) {
        QEL_LOG_ERROR("resp code:[%d][%s]\n", status, response.reason.c_str());
        setState(RelayAgentFail);
    }
    // Any answer, a refusal too, counts: the agent has seen us.
    setBits(start ? kStartAnsweredBit : kBeginAnsweredBit);
    // Example: start answers first and sets only its bit; when begin answers, both bits are set
    // and, if the state is still below RelayBound, the phase ends with CSeq and interval reset.
    if (getState() < RelayBound && hasBits(kStartAnsweredBit | kBeginAnsweredBit)) {
        m_cseq = 0;
        m_resendInterval = 0;
        setState(RelayBound);
    }
}

bool CP2PLinkThroughRelay::onChannelAnswer(const P2PResponse& response, bool relayChannel)
{
    if (!relayChannel) {
        BodyMap body = response.body;
        NATTraver::IceConfig peer;
        // Unreadable candidates leave the state as it was, so boundStep's wait goes on and can
        // resend the channel request.
        if (!CP2PMessageParser::map2PeerAddr(body, peer))
            return false;
        // Under the lock the config and the bit change together for startIce and getStateWord.
        CMutexGuard guard(m_lock);
        m_iceConfig = peer;
        m_stateWord |= kDeviceCandidatesBit;
        return true;
    }
    const AgentInfo* peer = &m_soleAgent;
    // An answer carrying ReusableAgentToken comes from the reusable agent, which then becomes the
    // link's remote end; any other answer names the sole agent.
    if (response.body.count("ReusableAgentToken") != 0) {
        QEL_LOG_TRACE("Recv Response From Reusable Agent\n");
        peer = &m_reusableAgent;
    } else {
        QEL_LOG_TRACE("Recv Response From Sole Agent\n");
    }
    Address local;
    // The link is our socket's fd between its local address and the agent, with no ICE checks on
    // this path.
    const char* ip = m_socket->getLocalAddress(local) == 0 ? local.getIP() : nullptr;
    if (!ip) {
        QEL_LOG_ERROR("addr get ip failed!\n");
        setState(RelayAgentFail);
        return false;
    }
    ConnInfo info;
    std::memset(&info, 0, sizeof info);
    info.fd = m_socket->getFd();
    std::strncpy(info.local.address, ip, sizeof info.local.address - 1);
    info.local.port = local.getPort();
    std::strncpy(info.remote.address, peer->address.c_str(), sizeof info.remote.address - 1);
    info.remote.port = peer->port;
    m_connInfo = info;
    setState(RelayIceSuccess);
    return true;
}

void CP2PLinkThroughRelay::startIce()
{
    // Reached from heartbeat once the device's candidates have arrived.
    m_iceAgent = createIceAgent();
    if (!m_iceAgent) {
        setState(RelayIceFail);
        QEL_LOG_ERROR("CRelayChannel::startIce create ice agent failed\n");
        return;
    }
    NATTraver::IceConfig config;
    {
        CMutexGuard guard(m_lock);
        config = m_iceConfig;
    }
    // The checks run on the socket that carried the whole set-up.
    config.fd = m_socket->getFd();
    std::memcpy(config.ownIdentity, m_ownCandidates.ownIdentity, sizeof config.ownIdentity);
    config.timeout = kCheckTimeoutMs;
    // The agent carries our checks as they are: no guessed ports behind it.
    config.localValueT = NATTraver::kIceNatNoGuess;
    config.remoteValueT = NATTraver::kIceNatNoGuess;
    {
        CMutexGuard guard(m_lock);
        // m_iceConfig ends up holding the full config handed to the agent.
        m_iceConfig = config;
    }
    m_iceAgent->setConfig(&config);
    m_iceAgent->setConnInfoHandler(NATTraver::ConnectionInfoHandler(&CP2PLinkThroughRelay::onIce, this), 0);
    // Set before the checks start, so a result delivered at once passes onIce's state test.
    setState(RelayIceStart);
    if (!m_iceAgent->startConnectCheck()) {
        setState(RelayIceFail);
        QEL_LOG_ERROR("CRelayChannel::startIce start ice fail!\n");
    }
}

void CP2PLinkThroughRelay::onIce(bool ok, ConnInfo* info, int)
{
    // Results after a failure, or after a first result, are ignored, so only one outcome is taken.
    if (getState() != RelayIceStart)
        return;
    // Without guessing the agent checks on our socket alone; a result on another one
    // would name a link we do not hold.
    if (!ok || !info || info->fd != m_socket->getFd()) {
        QEL_LOG_WARN("CRelayChannel::onIce ICE check fail!\n");
        setState(RelayIceFail);
        return;
    }
    QEL_LOG_TRACE("CRelayChannel::onIce ICE check sucess!\n");
    // Gives the linked socket 1 MiB receive and send buffers.
    m_socket->setOption(NATTraver::SOCKOPT_RCVBUF, kLinkBufferBytes);
    m_socket->setOption(NATTraver::SOCKOPT_SNDBUF, kLinkBufferBytes);
    // The agent's ConnInfo replaces ours and is what notifyResult reports.
    m_connInfo = *info;
    setState(RelayIceSuccess);
}

void CP2PLinkThroughRelay::notifyResult(bool ok)
{
    P2PLinkThroughInfo info
        = linkResultInfo(ok, m_localPort, m_deviceId, m_socket, m_connInfo, m_streamType, m_peerVersion);
    // With no notify set, the result goes unreported.
    if (!m_notify.empty())
        m_notify(ok ? linkThroughSucceeded : linkThroughFailed, info, linkThroughRelay);
}

} // namespace Qel
} // namespace Vantor

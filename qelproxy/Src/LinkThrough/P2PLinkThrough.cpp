/*
 * Drives one UDP link set-up between a requesting client and an answering device. Each side takes
 * its own address (STUN on the device side, the bound local address on the client side), exchanges
 * candidates through the P2P server, then runs an ICE connect check on the same socket. The shared
 * base holds the socket, the STUN client and ICE agent components, and a state word: its low byte
 * is the channel state and its higher bits flag that the STUN config and the peer's candidates are
 * set. The owner calls heartbeat again and again; each call acts on the current state, onStun and
 * onIce move it on, and the result goes out through the notify callback. The device side can
 * instead answer a relay agent or a LAN client straight from the link's socket.
 */
#include "LinkThrough/P2PLinkThrough.h"

#include "Component/Component.h"
#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "P2PSDK/UdpSend.h"
#include "Proxy/P2PMessageParser.h"
#include "nattraver/net/Address.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::ConnInfo;
using NATTraver::IceConfig;
using NATTraver::IICEAgent;
using NATTraver::IStunClient;
using NATTraver::Socket;
using NATTraver::StunClientConfig;
using NATTraver::StunResult;

const char* const CP2PLinkThrough::kVersion = "5.3.1";

namespace {

template <class I> I* createComponent(const char* iid)
{
    // The factory for iid is looked up among local components; the result is null when there is no
    // factory or the new instance is not an I.
    Component::IClient* client = nullptr;
    auto* factory = dynamic_cast<typename I::IFactory*>(
        Component::getComponentFactory(iid, "Local", Component::localServer(), &client));
    if (!factory)
        return nullptr;
    return dynamic_cast<I*>(Component::adoptNewInstance(factory->create()));
}

void copyText(char* out, size_t size, const char* text)
{
    // The buffer is zero-filled and the text cut at size - 1 characters, so it always ends in a
    // terminator; size must not be 0.
    std::memset(out, 0, size);
    if (text)
        std::strncpy(out, text, size - 1);
}

} // namespace

std::string encodeAddress(const std::string& dotted)
{
    in_addr a;
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return std::string();
    a.s_addr = ~a.s_addr;
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

NATTraver::IICEAgent* createIceAgent() { return createComponent<IICEAgent>("ICEAgent"); }

int readValueT(const std::string& text)
{
    // As atoi reads it, but a number past int's range stays at its end.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Examples: "12" gives 12, "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN, and text
    // with no number gives 0.
    if (v > INT_MAX || (errno == ERANGE && v > 0))
        return INT_MAX;
    if (v < INT_MIN || (errno == ERANGE && v < 0))
        return INT_MIN;
    return static_cast<int>(v);
}

CP2PLinkThrough::CP2PLinkThrough(const TSharedPtr<CProxyP2PClient>& owner, const std::string& deviceId,
                                 const LinkThroughNotify& notify, bool portGuess, bool multiHolePunch,
                                 uint16_t localPort, int streamType, uint32_t cseq, int mode)
    : m_owner(owner), m_deviceId(deviceId), m_socket(new Socket(true)), m_createTime(Infra::getElapsedMs()),
      m_notify(notify), m_streamType(streamType), m_localPort(localPort), m_readLocalIps(&Address::getLocalIP),
      m_localValueT(NATTraver::kIceNatOldFlow), m_remoteValueT(NATTraver::kIceNatOldFlow), m_mode(mode), m_cseq(cseq),
      m_portGuess(portGuess), m_multiHolePunch(multiHolePunch)
{
    // The factories are registered before createComponent has to find them in startStun and
    // startIce.
    NATTraver::registerIceAgentFactory();
    NATTraver::registerStunClientFactory();
    std::memset(&m_connInfo, 0, sizeof m_connInfo);
    std::memset(&m_ownCandidates, 0, sizeof m_ownCandidates);
    std::memset(&m_iceConfig, 0, sizeof m_iceConfig);
    Address any("0.0.0.0", 0);
    // A failed bind is only logged; on the client side startStun then cannot read an address, and
    // the set-up fails once kAnswerTimeoutMs has passed.
    if (m_socket->bind(any) != 0)
        QEL_LOG_ERROR("p2p channel socket bind failed!\n");
    // Local addresses are read once here; refreshLocalIps reads them again only while the list is
    // empty.
    m_readLocalIps(m_localIps);
}

CP2PLinkThrough::~CP2PLinkThrough()
{
    QEL_LOG_TRACE("[%p][%u]release CP2PLinkThrough state[%s]! localPort:%d\n", static_cast<void*>(this), getCSeq(),
                  stateText(getChannelState()).c_str(), static_cast<int>(m_localPort));
    releaseComponents();
}

void CP2PLinkThrough::releaseComponents()
{
    // Both end their driver threads here, so no callback reaches this object afterwards.
    if (m_iceAgent) {
        Component::releaseComponent(m_iceAgent);
        m_iceAgent = nullptr;
    }
    if (m_stunClient) {
        Component::releaseComponent(m_stunClient);
        m_stunClient = nullptr;
    }
}

std::string CP2PLinkThrough::stateText(int state) { return stateTextOf<ChannelState>(state); }

bool CP2PLinkThrough::setStunConfig(const StunClientConfig& config)
{
    CMutexGuard guard(m_lock);
    m_stunConfig = config;
    // A new STUN config puts the channel back to ChannelInit and sets its flag, keeping other flag
    // bits such as the peer's candidates.
    m_stateWord = (m_stateWord & ~0xFFu) | kStunConfigBit | ChannelInit;
    return true;
}

bool CP2PLinkThrough::setRemoteCandidates(const IceConfig& peer)
{
    CMutexGuard guard(m_lock);
    m_iceConfig = peer;
    // Only a flag bit is set; the channel state in the low byte is unchanged.
    m_stateWord |= kRemoteCandidatesBit;
    return true;
}

bool CP2PLinkThrough::isStunConfigSet()
{
    CMutexGuard guard(m_lock);
    return (m_stateWord & kStunConfigBit) != 0;
}

bool CP2PLinkThrough::isRemoteCandidatesSet()
{
    CMutexGuard guard(m_lock);
    return (m_stateWord & kRemoteCandidatesBit) != 0;
}

void CP2PLinkThrough::setLocalValueT(int value)
{
    m_localValueT = value;
    QEL_LOG_WARN("set Local Value T: %d\n", value);
}

void CP2PLinkThrough::setRemoteValueT(int value)
{
    m_remoteValueT = value;
    QEL_LOG_WARN("set Remote Value T: %d\n", value);
}

int CP2PLinkThrough::getEffectiveLocalValueT()
{
    if (!m_portGuess) {
        // The value is stored as well, so the one later put into the ICE config matches the
        // NatValueT already sent; with port guessing off, kIceNatNoGuess goes out whatever the
        // prober measured.
        m_localValueT = NATTraver::kIceNatNoGuess;
        return NATTraver::kIceNatNoGuess;
    }
    if (!m_multiHolePunch) {
        m_localValueT = NATTraver::kIceNatOldFlowAlt;
        return NATTraver::kIceNatOldFlowAlt;
    }
    return m_localValueT.load();
}

bool CP2PLinkThrough::getCandidateAddr(IceConfig& out)
{
    const int state = getChannelState();
    // Candidates exist only after STUN has succeeded; ChannelStunFail and every state before it
    // are refused.
    if (state == ChannelInit || state == ChannelWaitStun || state == ChannelStunStart || state == ChannelStunFail) {
        QEL_LOG_ERROR("get nat info error, check stun server!\n");
        return false;
    }
    out = m_ownCandidates;
    return true;
}

int CP2PLinkThrough::getChannelState()
{
    CMutexGuard guard(m_lock);
    return static_cast<int>(m_stateWord & 0xFFu);
}

void CP2PLinkThrough::setChannelState(unsigned value)
{
    CMutexGuard guard(m_lock);
    // Values below 255 replace the channel state in the low byte; larger values are flag bits ORed
    // in without touching it.
    if (value < 255)
        m_stateWord = (m_stateWord & ~0xFFu) | value;
    else
        m_stateWord |= value;
}

uint32_t CP2PLinkThrough::getCSeq()
{
    CMutexGuard guard(m_lock);
    return m_cseq;
}

void CP2PLinkThrough::setCSeq(uint32_t cseq)
{
    CMutexGuard guard(m_lock);
    m_cseq = cseq;
}

std::string CP2PLinkThrough::getPeerVersion()
{
    CMutexGuard guard(m_lock);
    return m_peerVersion;
}

void CP2PLinkThrough::setPeerVersionText(const std::string& version)
{
    CMutexGuard guard(m_lock);
    m_peerVersion = version;
}

bool CP2PLinkThrough::refreshLocalIps()
{
    if (m_localIps.empty())
        m_readLocalIps(m_localIps);
    return !m_localIps.empty();
}

void CP2PLinkThrough::buildCandidateBody(const IceConfig& own, BodyMap& body)
{
    body["IpEncrpt"] = "true";
    body["version"] = kVersion;
    body["NatValueT"] = std::to_string(getEffectiveLocalValueT());
    // A set drops duplicate and unreadable addresses before at most kMaxSentAddrs of them go out.
    std::set<std::string> encoded;
    for (const std::string& ip : m_localIps) {
        const std::string e = encodeAddress(ip);
        if (!e.empty())
            encoded.insert(e);
    }
    CP2PMessageParser::localAddr2Map(own, encoded, body, kMaxSentAddrs);
    // No address of our own: the peer still has the public one, which the server adds.
    if (encoded.empty())
        body.erase("LocalAddr");
}

P2PLinkThroughInfo CP2PLinkThrough::resultInfo()
{
    P2PLinkThroughInfo info;
    info.deviceId = m_deviceId;
    // The socket is shared with the result, so the link and this object use the same descriptor.
    info.socket = m_socket;
    info.connInfo = m_connInfo;
    info.streamType = m_streamType;
    info.localPort = m_localPort;
    info.peerVersion = getPeerVersion();
    return info;
}

bool CP2PLinkThrough::startStun(bool invert)
{
    if (!isStunConfigSet())
        return false;
    // The client side does no STUN: its only candidate is the socket's own local address, with a
    // fresh identity.
    if (m_mode == MODE_CLIENT) {
        Address local;
        const char* ip = m_socket->getLocalAddress(local) == 0 ? local.getIP() : nullptr;
        if (!ip) {
            QEL_LOG_ERROR("addr get ip failed! \n");
            return false;
        }
        std::memset(&m_ownCandidates, 0, sizeof m_ownCandidates);
        copyText(m_ownCandidates.candidates[0].address, sizeof m_ownCandidates.candidates[0].address, ip);
        m_ownCandidates.candidates[0].port = local.getPort();
        m_ownCandidates.candidateCount = 1;
        IICEAgent::generateID(m_ownCandidates.ownIdentity, sizeof m_ownCandidates.ownIdentity);
        setChannelState(ChannelStunSuccess);
        return true;
    }
    m_stunClient = createComponent<IStunClient>("StunClient");
    if (!m_stunClient) {
        setChannelState(ChannelStunFail);
        QEL_LOG_ERROR("create stun client failed\n");
        return false;
    }
    // STUN runs on the link's socket, so the public address it finds belongs to the socket the
    // link will use.
    m_stunConfig.fd = m_socket->getFd();
    m_stunConfig.timeout = kStunTimeoutMs;
    m_stunConfig.async = 1;
    m_stunConfig.handler = NATTraver::StunResultHandler(&CP2PLinkThrough::onStun, this);
    m_stunConfig.invert = invert;
    m_stunClient->setConfig(&m_stunConfig);
    setChannelState(ChannelStunStart);
    // A binding that cannot start never reports; waiting for it would keep the channel forever.
    if (!m_stunClient->sendBindingRequest()) {
        QEL_LOG_ERROR("STUN check FAIL!\n");
        setChannelState(ChannelStunFail);
        return false;
    }
    return true;
}

void CP2PLinkThrough::onStun(bool ok, const StunResult* result, int)
{
    // A report counts only while STUN is in progress; one arriving after a failure or a restart is
    // dropped.
    if (getChannelState() != ChannelStunStart)
        return;
    // A port outside 0 to 65535 counts as a failure, since it cannot serve as a candidate.
    if (!ok || !result || result->port < 0 || result->port > 65535) {
        QEL_LOG_WARN("STUN check FAIL!\n");
        setChannelState(ChannelStunFail);
        return;
    }
    QEL_LOG_TRACE("STUN check sucess!\n");
    Address local;
    const char* ip = m_socket->getLocalAddress(local) == 0 ? local.getIP() : nullptr;
    if (!ip) {
        QEL_LOG_ERROR("addr get ip FAIL!\n");
        setChannelState(ChannelStunFail);
        return;
    }
    std::memset(&m_ownCandidates, 0, sizeof m_ownCandidates);
    copyText(m_ownCandidates.candidates[0].address, sizeof m_ownCandidates.candidates[0].address, ip);
    m_ownCandidates.candidates[0].port = local.getPort();
    // The mapped address is copied into a zero-filled buffer one byte longer, so it is terminated
    // even when the result's field is full.
    char mapped[sizeof result->address + 1] = {};
    std::memcpy(mapped, result->address, sizeof result->address);
    copyText(m_ownCandidates.candidates[1].address, sizeof m_ownCandidates.candidates[1].address, mapped);
    m_ownCandidates.candidates[1].port = result->port;
    m_ownCandidates.timeout = kClientCheckTimeoutMs;
    m_ownCandidates.fd = m_socket->getFd();
    IICEAgent::generateID(m_ownCandidates.ownIdentity, sizeof m_ownCandidates.ownIdentity);
    // Candidate 0 is the local bound address and candidate 1 the public one that STUN saw.
    m_ownCandidates.candidateCount = 2;
    setChannelState(ChannelStunSuccess);
}

bool CP2PLinkThrough::startIce(bool invert)
{
    if (!isRemoteCandidatesSet())
        return false;
    // The STUN client is released before the agent is made, so no STUN report reaches onStun
    // during the ICE check.
    if (m_stunClient) {
        Component::releaseComponent(m_stunClient);
        m_stunClient = nullptr;
    }
    m_iceAgent = createIceAgent();
    if (!m_iceAgent) {
        setChannelState(ChannelIceFail);
        QEL_LOG_ERROR("create ice agent failed\n");
        return false;
    }
    IceConfig config;
    {
        CMutexGuard guard(m_lock);
        config = m_iceConfig;
    }
    config.fd = m_socket->getFd();
    // The agent checks with the identity already sent to the peer in our candidates.
    std::memcpy(config.ownIdentity, m_ownCandidates.ownIdentity, sizeof config.ownIdentity);
    // The client and device sides wait for different check timeouts.
    config.timeout = m_mode == MODE_CLIENT ? kClientCheckTimeoutMs : kDeviceCheckTimeoutMs;
    config.localValueT = getEffectiveLocalValueT();
    config.remoteValueT = m_remoteValueT.load();
    {
        CMutexGuard guard(m_lock);
        // The config is written back, so m_iceConfig holds exactly what the agent was given.
        m_iceConfig = config;
    }
    // A refused configuration (too many guessing checks in the process) still runs
    // without guessing: the agent keeps it with the old flow.
    m_iceAgent->setConfig(&config);
    m_iceAgent->setConnInfoHandler(NATTraver::ConnectionInfoHandler(&CP2PLinkThrough::onIce, this), 0);
    setChannelState(ChannelIceStart);
    if (invert)
        m_iceAgent->enableInvert();
    if (!m_iceAgent->startConnectCheck()) {
        setChannelState(ChannelIceFail);
        QEL_LOG_ERROR("start ice fail!\n");
        return false;
    }
    return true;
}

void CP2PLinkThrough::onIce(bool ok, ConnInfo* info, int)
{
    if (getChannelState() != ChannelIceStart)
        return;
    if (!ok || !info || info->fd < 0) {
        QEL_LOG_WARN("ICE check fail!\n");
        setChannelState(ChannelIceFail);
        return;
    }
    QEL_LOG_TRACE("ICE check sucess!\n");
    m_connInfo = *info;
    // The agent gave up the winner's socket: it is ours to close from now on.
    if (info->fd != m_socket->getFd())
        m_socket = TSharedPtr<Socket>(new Socket(info->fd, true));
    // Larger buffers are set only on a socket that carries a finished link.
    m_socket->setOption(NATTraver::SOCKOPT_RCVBUF, kLinkBufferBytes);
    m_socket->setOption(NATTraver::SOCKOPT_SNDBUF, kLinkBufferBytes);
    setChannelState(ChannelIceSuccess);
}

void CP2PLinkThrough::notifyFail()
{
    P2PLinkThroughInfo info;
    info.localPort = m_localPort;
    // A failure reports only the local port; ChannelFinish then stops any further step of this
    // set-up.
    if (!m_notify.empty())
        m_notify(linkThroughFailed, info, linkThroughP2P);
    setChannelState(ChannelFinish);
}

// ---- requesting side

CP2PLinkThroughClient::CP2PLinkThroughClient(const TSharedPtr<CProxyP2PClient>& owner, const std::string& deviceId,
                                             const LinkThroughNotify& notify, const PeerVersionNotify& versionCallback,
                                             bool portGuess, bool multiHolePunch, uint16_t localPort, int streamType)
    : CP2PLinkThrough(owner, deviceId, notify, portGuess, multiHolePunch, localPort, streamType, 0, MODE_CLIENT),
      m_channelClient(new CP2PSDKChannelClient(m_socket)), m_versionCallback(versionCallback)
{
}

CP2PLinkThroughClient::~CP2PLinkThroughClient() {}

void CP2PLinkThroughClient::heartbeat()
{
    // Answers count only from the server the request went to (none before it went).
    if (getChannelState() < ChannelIceStart && m_channelClient)
        m_channelClient->onRecv(m_serverKnown ? &m_serverAddress : nullptr);
    // Server answers are read only while the owner is online with the P2P server.
    if (m_owner && m_owner->getState() == P2POnline && m_channelClient) {
        P2PResponse response;
        while (m_channelClient->popResponse(response))
            onP2PResponse(response);
    }
    const int state = getChannelState();
    switch (state) {
    case ChannelInit:
        // Without a STUN config the channel waits in ChannelWaitStun until setStunConfig puts it
        // back to ChannelInit.
        if (!isStunConfigSet()) {
            setChannelState(ChannelWaitStun);
        } else if (!startStun(false) && Infra::getElapsedMs() - m_createTime > kAnswerTimeoutMs) {
            // A socket that never got an address would keep the channel here for good.
            QEL_LOG_WARN("wait p2p-channel response timeout! seq[%d] localPort[%d]\n", static_cast<int>(getCSeq()),
                         static_cast<int>(m_localPort));
            notifyFail();
        }
        break;
    case ChannelWaitStun:
    case ChannelStunStart:
    case ChannelIceStart:
    case ChannelFinish:
        break;
    case ChannelStunSuccess:
        // Sends the request and moves to ChannelWaitIce; waitStep comes back here to resend it.
        sendChannelRequest();
        break;
    // A peer that sent a version text gets the inverted check; an older peer sends none.
    case ChannelWaitIce:
        if (isRemoteCandidatesSet())
            startIce(!getPeerVersion().empty());
        else
            waitStep();
        break;
    case ChannelIceSuccess: {
        QEL_LOG_TRACE("P2P Channel Success\n");
        // The state stays ChannelIceSuccess after the report.
        P2PLinkThroughInfo info = resultInfo();
        if (!m_notify.empty())
            m_notify(linkThroughSucceeded, info, linkThroughP2P);
        break;
    }
    case ChannelIceFail:
        notifyFail();
        break;
    default:
        QEL_LOG_ERROR("unvalid p2p channel state[%d:%s]\n", state, stateText(state).c_str());
        // Any other state, such as ChannelException after a server error, ends the set-up as a
        // failure.
        notifyFail();
        break;
    }
}

bool CP2PLinkThroughClient::buildRequestBody(BodyMap& body)
{
    IceConfig own;
    if (!getCandidateAddr(own)) {
        QEL_LOG_ERROR("call getCandidateAddr failed!\n");
        return false;
    }
    if (!refreshLocalIps())
        QEL_LOG_ERROR("get localIP failed\n");
    buildCandidateBody(own, body);
    return true;
}

void CP2PLinkThroughClient::sendChannelRequest()
{
    P2PChannelRequest request;
    if (!buildRequestBody(request.params))
        return;
    request.op = "p2p-channel";
    request.id = m_deviceId;
    request.CSeq = static_cast<int32_t>(getCSeq());
    ServerInfo server;
    if (m_owner)
        m_owner->getServerInfo(server);
    if (!m_serverKnown)
        m_serverKnown = makePeerAddress(server.ip.c_str(), static_cast<int>(server.port), m_serverAddress);
    // The resend gap is 100 ms on the first send and doubles on each later one: 200, 400 and so
    // on.
    m_resendInterval = m_resendInterval == 0 ? 100 : m_resendInterval * 2;
    m_lastSend = Infra::getElapsedMs();
    // A send that fails is repeated by the wait step like a lost one.
    m_channelClient->sendRequest(server, request, true);
    // The request's CSeq is kept for onP2PResponse, which drops answers that carry another one.
    setCSeq(static_cast<uint32_t>(request.CSeq));
    setChannelState(ChannelWaitIce);
}

void CP2PLinkThroughClient::waitStep()
{
    const uint64_t now = Infra::getElapsedMs();
    // The timeout counts from creation, not from the last send, so resends do not extend it.
    if (now - m_createTime > kAnswerTimeoutMs) {
        QEL_LOG_WARN("wait p2p-channel response timeout! seq[%d] localPort[%d]\n", static_cast<int>(getCSeq()),
                     static_cast<int>(m_localPort));
        notifyFail();
        return;
    }
    // Going back to ChannelStunSuccess makes the next heartbeat resend; after a send at 1000 ms
    // that set the gap to 200, the resend comes on the first heartbeat after 1200 ms.
    if (now - m_lastSend > static_cast<uint64_t>(m_resendInterval))
        setChannelState(ChannelStunSuccess);
}

void CP2PLinkThroughClient::onP2PResponse(const P2PResponse& response)
{
    // The server echoes the request's CSeq; any other answer is not about this set-up.
    if (static_cast<uint32_t>(response.CSeq) != getCSeq()) {
        QEL_LOG_DEBUG("p2p-channel answer CSeq[%d] is not the request's[%u], dropped\n", static_cast<int>(response.CSeq),
                      getCSeq());
        return;
    }
    switch (response.status) {
    case 100:
        // A 100 answer means the request arrived; it restarts the resend gap without changing the
        // state.
        m_lastSend = Infra::getElapsedMs();
        return;
    case 200: {
        BodyMap body = response.body;
        IceConfig peer;
        // An answer whose addresses cannot be read is ignored, and the wait goes on.
        if (!CP2PMessageParser::map2PeerAddr(body, peer))
            return;
        setRemoteCandidates(peer);
        auto version = response.body.find("version");
        if (version != response.body.end())
            setPeerVersionText(version->second);
        // The callback gets the version even when the answer had none, as an empty string.
        if (!m_versionCallback.empty())
            m_versionCallback(getPeerVersion());
        auto valueT = response.body.find("NatValueT");
        // A peer that sends no NatValueT is treated as using the old flow.
        setRemoteValueT(valueT != response.body.end() ? readValueT(valueT->second) : NATTraver::kIceNatOldFlow);
        return;
    }
    case 401:
        QEL_LOG_WARN("server return [%d, %s]!\n", response.status, response.reason.c_str());
        // A 401 is only logged; the set-up keeps waiting until its timeout.
        return;
    default:
        QEL_LOG_ERROR("server error, [%d, %s]!\n", response.status, response.reason.c_str());
        // Any other status ends the set-up through the default branch of heartbeat.
        setChannelState(ChannelException);
        return;
    }
}

// ---- answering side

CP2PLinkThroughServer::CP2PLinkThroughServer(const TSharedPtr<CProxyP2PClient>& owner, const std::string& deviceId,
                                             const LinkThroughNotify& notify, bool portGuess, bool multiHolePunch,
                                             int streamType, uint32_t cseq)
    : CP2PLinkThrough(owner, deviceId, notify, portGuess, multiHolePunch, 0, streamType, cseq, MODE_DEVICE)
{
}

CP2PLinkThroughServer::~CP2PLinkThroughServer() {}

// Returns false once this set-up has nothing more to do: after a success, after a STUN failure, or
// in any other state.
bool CP2PLinkThroughServer::heartbeat()
{
    const int state = getChannelState();
    switch (state) {
    case ChannelInit:
        // Here too, invert follows whether the peer sent a version.
        if (isStunConfigSet())
            startStun(!getPeerVersion().empty());
        else
            setChannelState(ChannelWaitStun);
        return true;
    case ChannelWaitStun:
    case ChannelStunStart:
    case ChannelIceStart:
        return true;
    case ChannelStunSuccess:
        // Answers the peer and starts the ICE check in one step.
        answerWithCandidates();
        return true;
    case ChannelStunFail:
        answerStunFailed();
        // STUN failed: the peer gets a 503 and the set-up ends.
        return false;
    case ChannelIceSuccess: {
        QEL_LOG_TRACE("P2P channel ICE success!\n");
        P2PLinkThroughInfo info = resultInfo();
        if (!m_notify.empty())
            m_notify(linkThroughSucceeded, info, linkThroughP2P);
        return false;
    }
    default:
        QEL_LOG_ERROR("state[%d:%s]\n", state, stateText(state).c_str());
        return false;
    }
}

void CP2PLinkThroughServer::answerWithCandidates()
{
    IceConfig own;
    if (!getCandidateAddr(own))
        return;
    P2PResponse answer;
    answer.CSeq = static_cast<int32_t>(getCSeq());
    answer.status = 200;
    answer.reason = "Server Nat Info!";
    // The public address alone reaches us, so a host without an address of its own
    // still answers.
    if (!refreshLocalIps())
        QEL_LOG_ERROR("get localIP failed\n");
    buildCandidateBody(own, answer.body);
    // Sent with fd -1 and no address, unlike answerPeer, which sends from the link's socket
    // straight to the peer.
    if (m_owner)
        m_owner->sendResponse(answer, -1, nullptr);
    // ICE starts right after the answer, without waiting for the peer.
    startIce(!getPeerVersion().empty());
}

void CP2PLinkThroughServer::answerStunFailed()
{
    // Without our public address the requester has nothing to check against: a
    // failure it reports at once instead of probing an address that is not ours.
    P2PResponse answer;
    answer.CSeq = static_cast<int32_t>(getCSeq());
    answer.status = 503;
    answer.reason = "Stun Fail";
    if (m_owner)
        m_owner->sendResponse(answer, -1, nullptr);
}

// A sole agent's answer carries no ReusableAgentToken entry; the reusable variant below adds one.
void CP2PLinkThroughServer::setSoleRelayAgentAddr(const AgentInfo& agent) { answerRelayAgent(agent, false); }

void CP2PLinkThroughServer::setReusableRelayAgentAddr(const AgentInfo& agent) { answerRelayAgent(agent, true); }

void CP2PLinkThroughServer::answerRelayAgent(const AgentInfo& agent, bool reusable)
{
    P2PResponse answer;
    answer.CSeq = static_cast<int32_t>(getCSeq());
    answer.status = 200;
    answer.reason = "Server Nat Info!";
    answer.body["version"] = kVersion;
    // Peers read the agent's address under this key, not its token.
    if (reusable)
        answer.body["ReusableAgentToken"] = agent.address;
    // On success the link is the socket itself, pointed at the agent; no ICE check runs on this
    // path.
    if (answerPeer(answer, agent.address, agent.port, "relay agent"))
        QEL_LOG_TRACE("ProxyServer RelayChannel Sunccess!\n");
}

void CP2PLinkThroughServer::answerLocalChannel(const P2PChannelRequest& request)
{
    auto ip = request.params.find("ClientIP");
    auto port = request.params.find("ClientPort");
    char* end = nullptr;
    // A missing port leaves end null and fails the check below, as does trailing text: "8000"
    // passes, "80x" does not.
    const long portNumber = port == request.params.end() ? 0 : std::strtol(port->second.c_str(), &end, 10);
    const std::string address = ip == request.params.end() ? std::string() : ip->second;
    // A negative port passes here, and answerPeer refuses it.
    if (!end || *end != '\0' || portNumber > 65535) {
        QEL_LOG_ERROR("local channel request without a client address\n");
        setChannelState(ChannelIceFail);
        return;
    }
    P2PResponse answer;
    // The client counts an answer only when it echoes the CSeq of its broadcast.
    answer.CSeq = request.CSeq;
    answer.status = 200;
    answer.reason = "OK";
    answerPeer(answer, address, static_cast<int>(portNumber), "local channel client");
}

bool CP2PLinkThroughServer::answerPeer(P2PResponse& answer, const std::string& ip, int port, const char* what)
{
    // A dotted address only: a name from a peer would have us ask the resolver for it.
    in_addr check;
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, ip.c_str(), &check) != 1) {
        QEL_LOG_ERROR("%s [%s:%d] unusable\n", what, ip.c_str(), port);
        setChannelState(ChannelIceFail);
        return false;
    }
    Address to(ip.c_str(), static_cast<unsigned short>(port));
    // A link is only reported when the peer got our answer from the link's socket.
    if (!m_owner || !m_owner->sendResponse(answer, m_socket->getFd(), &to)) {
        QEL_LOG_ERROR("%s answer to [%s:%d] not sent\n", what, ip.c_str(), port);
        setChannelState(ChannelIceFail);
        return false;
    }
    m_socket->setOption(NATTraver::SOCKOPT_RCVBUF, kLinkBufferBytes);
    m_socket->setOption(NATTraver::SOCKOPT_SNDBUF, kLinkBufferBytes);
    // The remote end is recorded by hand, since no ICE agent fills m_connInfo on this path.
    m_connInfo.fd = m_socket->getFd();
    copyText(m_connInfo.remote.address, sizeof m_connInfo.remote.address, ip.c_str());
    m_connInfo.remote.port = port;
    // heartbeat reports the success on its next call.
    setChannelState(ChannelIceSuccess);
    return true;
}

} // namespace Qel
} // namespace Vantor

/*
 * Runs the device side of link set-ups. CLinkThroughServerImpl owns a device-mode P2P client
 * registered with the server, and runs its own thread. On each pass the thread drains the requests
 * that client has queued, makes one CP2PLinkThroughServer for each accepted p2p, relay or local
 * channel request, then steps every set-up and erases those whose heartbeat returns false. Without
 * a serial, the constructor starts neither the device nor the thread. The exported handle forwards
 * every call to an impl it owns and deletes.
 */
#include "LinkThrough/LinkThroughServer.h"

#include "Infra3/Log.h"
#include "LinkThrough/MultiStunClient.h"
#include "Proxy/P2PMessageParser.h"

#include <cstring>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;

// Example: Type=video gives 2. A missing Type, or any value other than audio or video, gives 0.
int streamTypeOf(const BodyMap& params)
{
    auto type = params.find("Type");
    if (type == params.end())
        return 0;
    if (type->second == "audio")
        return 1;
    if (type->second == "video")
        return 2;
    return 0;
}

// Any other P2P state, P2PInit included, reports as offline.
ProxyState proxyStateOf(P2PState state)
{
    switch (state) {
    case P2PUnauthorized:
        return ProxyUnauthorized;
    case P2PForbidden:
        return ProxyForbidden;
    case P2POnline:
        return ProxyOnline;
    default:
        return ProxyOffline;
    }
}

// With null options a default config is made, so m_options is never null.
CLinkThroughServerImpl::CLinkThroughServerImpl(const char* host, uint16_t port, const char* key, const char* serial,
                                               const LinkThroughNotify& notify, TSharedPtr<CProxyServerConfig> options,
                                               const char* name)
    : CThread("Link Through Server", 64, 0, 0), m_p2pClient(new CProxyP2PClient(CProxyP2PClient::MODE_DEVICE)),
      m_notify(notify), m_options(options ? options : TSharedPtr<CProxyServerConfig>(new CProxyServerConfig()))
{
    m_server.ip = host ? host : "";
    m_server.port = port;
    m_server.key = key ? key : "";
    // A null or empty name becomes "P2PDevice".
    m_server.name = name && *name ? name : "P2PDevice";
    if (!serial || !*serial) {
        QEL_LOG_ERROR("link through server without device serial, nothing started\n");
        return;
    }
    m_serial = serial;
    m_p2pClient->createDevice(m_server, m_serial.c_str(), m_options);
    m_p2pClient->startDevice();
    CMultiStunClient::instance()->setServerInfo(m_server);
    // At most size-1 characters are copied, so the last byte keeps its prior value as the
    // terminator.
    std::strncpy(m_stunConfig.serverAddress, m_server.ip.c_str(), sizeof m_stunConfig.serverAddress - 1);
    m_stunConfig.serverPort = static_cast<int>(port);
    m_stunConfig.async = 0;
    m_stunConfig.timeout = 10000;
    // The thread is started last, once the STUN settings that the channel handlers copy into each
    // set-up are filled in.
    CreateThread();
}

CLinkThroughServerImpl::~CLinkThroughServerImpl()
{
    // The device is stopped before the thread that drains its requests.
    m_p2pClient->stopDevice();
    if (!isStopped())
        DestroyThread();
    CMutexGuard guard(m_listLock);
    m_links.clear();
}

void CLinkThroughServerImpl::threadProc()
{
    while (keepRunning()) {
        dealLinkThrough();
        Infra::CThread::sleep(kPassMs);
    }
}

ProxyState CLinkThroughServerImpl::getState()
{
    const ProxyState state = proxyStateOf(m_p2pClient->getState());
    // The translated state is cached in m_state on each call.
    m_state = state;
    return state;
}

int CLinkThroughServerImpl::getCount()
{
    CMutexGuard guard(m_listLock);
    return static_cast<int>(m_links.size());
}

bool CLinkThroughServerImpl::setProxyOption(ProxyOption option, int value)
{
    return m_options->setConfig(option, value);
}

int CLinkThroughServerImpl::getProxyOption(ProxyOption option)
{
    return m_options->getConfig(option);
}

bool CLinkThroughServerImpl::setDeviceInfo(const char* info)
{
    return m_p2pClient->setDeviceInfo(info);
}

bool CLinkThroughServerImpl::portGuess()
{
    return m_options->getConfig(PROXY_OPTION_PORT_GUESS) != 0;
}

bool CLinkThroughServerImpl::multiHolePunch()
{
    return m_options->getConfig(PROXY_OPTION_MULTI_HOLE_PUNCH) != 0;
}

std::vector<CLinkThroughServerImpl::LinkPtr> CLinkThroughServerImpl::getLinks()
{
    CMutexGuard guard(m_listLock);
    return std::vector<LinkPtr>(m_links.begin(), m_links.end());
}

void CLinkThroughServerImpl::dealLinkThrough()
{
    // Requests are handled first, so a set-up added on this pass gets its first heartbeat on the
    // same pass.
    dealP2PMessage();
    // Heartbeats run under m_listLock, so getCount and getLinks wait for the whole stepping loop.
    CMutexGuard guard(m_listLock);
    for (auto it = m_links.begin(); it != m_links.end();) {
        if ((*it)->heartbeat())
            ++it;
        else
            it = m_links.erase(it);
    }
}

void CLinkThroughServerImpl::dealP2PMessage()
{
    // While the client is still in P2PInit nothing is popped, and requests stay queued for a later
    // pass.
    if (m_p2pClient->getState() == P2PInit)
        return;
    P2PChannelRequest request;
    while (m_p2pClient->popRequest(request)) {
        if (request.op == "p2p-channel") {
            onP2PChannelHandler(request);
        } else if (request.op == "relay-channel") {
            QEL_LOG_TRACE("ProxyServer Recv Relay Channel Request!\n");
            onRelayChannelHandler(request);
        } else if (request.op == "local-channel") {
            QEL_LOG_TRACE("ProxyServer Recv Local Channel Request!\n");
            onLocalChannelHandler(request);
        } else {
            QEL_LOG_ERROR("unkown p2p message type:[%s]\n", request.op.c_str());
        }
    }
    P2PResponse response;
    // No response is expected here; any response popped is logged and discarded.
    while (m_p2pClient->popResponse(response))
        QEL_LOG_ERROR("unkown response:[%d:%s]\n", response.status, response.reason.c_str());
}

bool CLinkThroughServerImpl::hasRoom(int cseq)
{
    // Example: with a count equal to kMaxLinks the request is refused. Only this thread's handlers
    // call addLink, so the count cannot grow between this check and the add.
    const int count = getCount();
    if (count < static_cast<int>(kMaxLinks))
        return true;
    QEL_LOG_ERROR("too many link set-ups[%d], request[%d] dropped\n", count, cseq);
    return false;
}

void CLinkThroughServerImpl::addLink(const LinkPtr& link)
{
    CMutexGuard guard(m_listLock);
    m_links.push_back(link);
}

bool CLinkThroughServerImpl::onP2PChannelHandler(const P2PChannelRequest& request)
{
    BodyMap params = request.params;
    NATTraver::IceConfig peer;
    // A request whose peer addresses cannot be parsed is ignored without a response.
    if (!CP2PMessageParser::map2PeerAddr(params, peer))
        return false;
    if (!hasRoom(request.CSeq))
        return false;
    std::string version;
    auto v = params.find("version");
    if (v != params.end()) {
        version = v->second;
        QEL_LOG_TRACE("ProxyChannel find client version:%s\n", version.c_str());
    }
    LinkPtr link(new CP2PLinkThroughServer(m_p2pClient, m_serial, m_notify, portGuess(), multiHolePunch(),
                                           streamTypeOf(params), static_cast<uint32_t>(request.CSeq)));
    QEL_LOG_TRACE("P2P create P2PLinkThroughServerPtr[%p]\r\n", static_cast<void*>(link.get()));
    auto valueT = params.find("NatValueT");
    // A peer that sends no NatValueT is treated as using the old flow.
    link->setRemoteValueT(valueT != params.end() ? readValueT(valueT->second) : NATTraver::kIceNatOldFlow);
    link->setLocalValueT(CMultiStunClient::instance()->getValueT());
    if (!version.empty())
        link->setPeerVersion(version);
    // The 100 Trying is sent before the set-up is listed. Candidates and STUN settings are set
    // before addLink, so the first heartbeat finds them.
    P2PResponse trying;
    trying.CSeq = static_cast<int32_t>(link->getCSeq());
    trying.status = 100;
    trying.reason = "Trying";
    m_p2pClient->sendResponse(trying, -1, nullptr);
    link->setStunConfig(m_stunConfig);
    link->setRemoteCandidates(peer);
    addLink(link);
    return true;
}

bool CLinkThroughServerImpl::onRelayChannelHandler(const P2PChannelRequest& request)
{
    const BodyMap& params = request.params;
    auto reusable = params.find("ReusableAgent");
    auto token = params.find("ReusableAgentToken");
    auto sole = params.find("agentAddr");
    // The reusable agent needs both the address and the token. With only one of them, agentAddr is
    // used if it is present.
    const bool useReusable = reusable != params.end() && token != params.end();
    // A malformed request is logged and gets no response.
    if (!useReusable && sole == params.end()) {
        QEL_LOG_ERROR("Bad Request\n");
        return false;
    }
    if (!hasRoom(request.CSeq))
        return false;
    LinkPtr link(new CP2PLinkThroughServer(m_p2pClient, m_serial, m_notify, portGuess(), multiHolePunch(),
                                           streamTypeOf(params), static_cast<uint32_t>(request.CSeq)));
    QEL_LOG_TRACE("Relay create P2PLinkThroughServerPtr[%p]\r\n", static_cast<void*>(link.get()));
    AgentInfo agent;
    if (useReusable) {
        CP2PMessageParser::string2AgentAddr(reusable->second, agent);
        CP2PMessageParser::string2AgentToken(token->second, agent);
        QEL_LOG_TRACE("RelayChannel ReusableAgent Addr[%s:%d]\n", agent.address.c_str(), agent.port);
        link->setReusableRelayAgentAddr(agent);
    } else {
        CP2PMessageParser::string2AgentAddr(sole->second, agent);
        QEL_LOG_TRACE("RelayChannel SoleAgent Addr[%s:%d]\n", agent.address.c_str(), agent.port);
        link->setSoleRelayAgentAddr(agent);
    }
    addLink(link);
    return true;
}

bool CLinkThroughServerImpl::onLocalChannelHandler(const P2PChannelRequest& request)
{
    if (!hasRoom(request.CSeq))
        return false;
    // A broadcast carries no CSeq of the server's, and the LAN link has no stream type.
    LinkPtr link(new CP2PLinkThroughServer(m_p2pClient, m_serial, m_notify, portGuess(), multiHolePunch(), 0, 0));
    QEL_LOG_TRACE("Local create P2PLinkThroughServerPtr[%p]\r\n", static_cast<void*>(link.get()));
    // The local request is answered when the set-up is made; heartbeat then drives it like the
    // others.
    link->answerLocalChannel(request);
    addLink(link);
    return true;
}

// ---- exported handle

CLinkThroughServer::CLinkThroughServer(const char* host, uint16_t port, const char* key, const char* serial,
                                       const LinkThroughNotify& notify, TSharedPtr<CProxyServerConfig> options,
                                       const char* name)
    : m_impl(new CLinkThroughServerImpl(host, port, key, serial, notify, options, name))
{
}

CLinkThroughServer::~CLinkThroughServer()
{
    // Deleting the impl stops the device and its thread and releases every set-up.
    delete m_impl;
}

ProxyState CLinkThroughServer::getState()
{
    return m_impl->getState();
}

int CLinkThroughServer::getCount()
{
    return m_impl->getCount();
}

bool CLinkThroughServer::setProxyOption(ProxyOption option, int value)
{
    return m_impl->setProxyOption(option, value);
}

int CLinkThroughServer::getProxyOption(ProxyOption option)
{
    return m_impl->getProxyOption(option);
}

bool CLinkThroughServer::setDeviceInfo(const char* info)
{
    return m_impl->setDeviceInfo(info);
}

} // namespace Qel
} // namespace Vantor

/*
 * Runs the client side of a port proxy. addPort binds a loopback listener per local port, records
 * it in m_ports and stores a link set-up in m_links. Each round of the driver thread
 * (onDriverTick) does three things: it turns ports whose link succeeded into proxy channels in
 * m_channels, drops ports whose links all failed, and sends heartbeats; once per kLongTaskMs it
 * also releases channels that report they are finished. A connection accepted on a listener
 * becomes a TCP session on that port's active channel. Where both locks are held, m_linkLock is
 * always taken before m_channelLock.
 */
#include "Proxy/ProxyClientImpl.h"

#include "Infra3/Log.h"
#include "Infra3/Thread.h"
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"
#include "nattraver/net/Address.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Log lines of the core carry the operation's full name.
#define CORE_LOG(level, name, fmt, ...)                                                                                \
    ::Vantor::Infra::logPrint(__FILE__, __LINE__, "Vantor::Qel::" name, level, fmt, ##__VA_ARGS__)

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Infra::LOG_ERROR;
using Infra::LOG_TRACE;
using Infra::LOG_WARN;
using Memory::TSharedPtr;

// ---- port records

void CPortResource::set(uint16_t port, const MapPortKey& key, const SocketPtr& listener)
{
    // Each call overwrites the port's earlier key and listener. m_fds lets a descriptor reported
    // by the reactor be mapped back to its port.
    CMutexGuard g(m_lock);
    m_keys[port] = key;
    m_listeners[port] = listener;
    if (listener)
        m_fds[listener->getFd()] = port;
}

void CPortResource::remove(uint16_t port)
{
    // Held outside the locked scope, so if this is the last reference the socket closes after
    // m_lock is released.
    SocketPtr listener;
    {
        CMutexGuard g(m_lock);
        m_keys.erase(port);
        auto it = m_listeners.find(port);
        // A port with no listener entry loses only its key.
        if (it == m_listeners.end())
            return;
        listener = it->second;
        if (listener)
            m_fds.erase(listener->getFd());
        m_listeners.erase(it);
    }
}

bool CPortResource::isKeyExist(uint16_t port)
{
    CMutexGuard g(m_lock);
    return m_keys.count(port) != 0;
}

bool CPortResource::getKey(uint16_t port, MapPortKey& key)
{
    CMutexGuard g(m_lock);
    auto it = m_keys.find(port);
    if (it == m_keys.end()) {
        CORE_LOG(LOG_ERROR, "CPortResource::getKey", "key with port [%d] is not exist.\r\n", port);
        return false;
    }
    key = it->second;
    return true;
}

bool CPortResource::updateKey(uint16_t port, const MapPortKey& key)
{
    CMutexGuard g(m_lock);
    auto it = m_keys.find(port);
    if (it == m_keys.end()) {
        CORE_LOG(LOG_ERROR, "CPortResource::updateKey", "key with port [%d] is not exist.\r\n", port);
        return false;
    }
    it->second = key;
    return true;
}

bool CPortResource::getFd(uint16_t port, int& fd)
{
    CMutexGuard g(m_lock);
    auto it = m_listeners.find(port);
    if (it == m_listeners.end())
        return false;
    // A port recorded with a null listener counts as having no descriptor.
    if (!it->second) {
        CORE_LOG(LOG_ERROR, "CPortResource::getFd", "socket with port [%d] is not exist.\r\n", port);
        return false;
    }
    fd = it->second->getFd();
    return true;
}

// Maps a reactor descriptor back to its port, listener and key. All three must exist, or none of
// the outputs is written.
bool CPortResource::get(int fd, uint16_t& port, SocketPtr& listener, MapPortKey& key)
{
    CMutexGuard g(m_lock);
    auto f = m_fds.find(fd);
    if (f == m_fds.end()) {
        CORE_LOG(LOG_ERROR, "CPortResource::get", "can not find fd [%d]\r\n", fd);
        return false;
    }
    auto l = m_listeners.find(f->second);
    if (l == m_listeners.end() || !l->second) {
        CORE_LOG(LOG_ERROR, "CPortResource::get", "can not find socket with port [%d]\r\n", f->second);
        return false;
    }
    auto k = m_keys.find(f->second);
    if (k == m_keys.end()) {
        CORE_LOG(LOG_ERROR, "CPortResource::get", "can not find key with port [%d]\r\n", f->second);
        return false;
    }
    port = f->second;
    listener = l->second;
    key = k->second;
    return true;
}

// Firing in the destructor lets every return path of the caller report whatever the last set()
// recorded.
ProxyEventNotice::~ProxyEventNotice()
{
    if (type != 7 && !callback.empty())
        callback(port, type, text.c_str());
}

// ---- client core

CProxyClientImpl::CProxyClientImpl(const char* ip, uint16_t port, const char* key, const ProxyEventCallback& callback,
                                   const char* name)
    : m_p2p(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT)),
      m_driver(new CProxyEventDriver(DriverCallback(&CProxyClientImpl::onDriverTick, this))),
      m_lastLongTask(Infra::getElapsedMs()), m_callback(callback), m_config(new CProxyClientConfig())
{
    // A null server ip is treated as empty text for both the IPv6 check and m_server.
    const char* server = ip ? ip : "";
    if (NATTraver::Address::isIpv6Net(server)) {
        NATTraver::Address::setIpv6Net(true);
        CORE_LOG(LOG_WARN, "CProxyClientImpl::CProxyClientImpl", "Enable Ipv6\n");
    }
    // Kept so that addPort and release can register and unregister listeners directly.
    m_reactor = m_driver->getReactor();
    m_server.ip = server;
    m_server.key = key ? key : "";
    m_server.port = port;
    m_server.name = name && name[0] ? name : "P2PClient";
    // The same ServerInfo goes to the P2P client and to the shared STUN client instance.
    m_p2p->setConfig(m_server);
    CMultiStunClient::instance()->setServerInfo(m_server);
    m_ready.store(true);
}

CProxyClientImpl::~CProxyClientImpl()
{
    // The driver's thread first: nothing of this client runs on it afterwards.
    m_ready.store(false);
    if (m_driver && !m_driver->isStopped())
        m_driver->DestroyThread();
    m_config.reset();
    // Listeners close; the reactor they were registered on goes with the driver.
    {
        // Ports from both maps are gathered under their own locks, then removed from m_ports with
        // neither lock held. A port listed twice is harmless, since removing a missing port just
        // returns.
        std::vector<uint16_t> ports;
        {
            CMutexGuard l(m_linkLock);
            for (auto& e : m_links)
                ports.push_back(e.first);
        }
        {
            CMutexGuard c(m_channelLock);
            for (auto& e : m_channels)
                ports.push_back(e.first);
        }
        for (uint16_t p : ports)
            m_ports.remove(p);
    }
    // The reactor reference is dropped before the driver that supplied it.
    m_reactor.reset();
    m_driver.reset();
    // The maps are swapped out under their locks and cleared afterwards, so channel and link
    // destructors run with no lock of this class held.
    std::map<uint16_t, ChannelPtr> channels;
    std::map<uint16_t, LinkPtr> links;
    {
        CMutexGuard l(m_linkLock);
        links.swap(m_links);
    }
    {
        CMutexGuard c(m_channelLock);
        channels.swap(m_channels);
    }
    channels.clear();
    links.clear();
    // The P2P client goes last, after the links that were built with it.
    m_p2p.reset();
}

CProxyClientImpl::LinkPtr CProxyClientImpl::startLinkThrough(const char* serial, uint16_t localPort,
                                                             unsigned streamType)
{
    return LinkPtr(new CLinkThroughClient(m_p2p, m_server, m_config, serial, localPort, streamType, false));
}

bool CProxyClientImpl::addPort(const char* serial, const char* remoteIp, uint16_t remotePort, uint16_t& localPort,
                               unsigned streamType)
{
    // Checked before anything is bound, so a null serial sends no event.
    if (!serial) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::addPort", "invalid uuid\n");
        return false;
    }
    // Declared before the first failure path, so each return below reports the event last set:
    // success or the failing step.
    ProxyEventNotice notice(m_callback);
    // Loopback only: the port must not let others on this PC's network past the device's NAT.
    NATTraver::Address address("127.0.0.1", localPort);
    CPortResource::SocketPtr listener(new NATTraver::Socket(false));
    // Connections of an earlier mapping of the port may still sit in TIME_WAIT.
    if (listener->createSocket(address) < 0 || listener->setOption(NATTraver::SOCKOPT_REUSEADDR, 1) != 0
        || listener->bind(address) != 0) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::addPort", "[%s] bind socket fail\n", serial);
        notice.set(localPort, PROXY_EVENT_ADD_FAIL, "bind socket fail");
        return false;
    }
    // The caller's localPort is replaced by the port the address reports after bind.
    localPort = address.getPort();
    CORE_LOG(LOG_TRACE, "CProxyClientImpl::addPort", "[%s] bind local port[%d] success\n", serial, localPort);
    MapPortKey key;
    key.serial = serial;
    key.remoteIp = remoteIp ? remoteIp : "127.0.0.1";
    key.remotePort = remotePort;
    // An existing mapping on this port is released first, taking its channel, link and old
    // listener, before the new listener is listened on and recorded.
    if (m_ports.isKeyExist(localPort)) {
        CORE_LOG(LOG_WARN, "CProxyClientImpl::addPort", "local Port[%d] has mapped, remove it.\n", localPort);
        release(localPort);
    }
    if (listener->listen() != 0) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::addPort", "listen socket fail\n");
        notice.set(localPort, PROXY_EVENT_ADD_FAIL, "listen socket fail");
        return false;
    }
    // The link is recorded before the listener, so from here getChannel reports this port as
    // P2PChannelInit.
    LinkPtr link = startLinkThrough(serial, localPort, streamType);
    {
        CMutexGuard l(m_linkLock);
        m_links[localPort] = link;
    }
    m_ports.set(localPort, key, listener);
    // select cannot watch a descriptor at or above FD_SETSIZE: such a port would never accept.
    if (!m_reactor
        || m_reactor->registFd(listener->getFd(), ReactorHandler(&CProxyClientImpl::onTcpAccept, this)) < 0) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::addPort", "listen socket fail\n");
        // Undoes the link and port records just made, and unregisters nothing since registration
        // failed.
        release(localPort);
        notice.set(localPort, PROXY_EVENT_ADD_FAIL, "listen socket fail");
        return false;
    }
    notice.set(localPort, PROXY_EVENT_ADD_SUCCESS, "add port success");
    return true;
}

bool CProxyClientImpl::addPortSync(const char* serial, uint16_t remotePort, uint16_t& localPort, unsigned timeoutMs,
                                   unsigned streamType)
{
    // Measured before the add, so binding counts against timeoutMs.
    const uint64_t start = Infra::getElapsedMs();
    if (!addPort(serial, "127.0.0.1", remotePort, localPort, streamType))
        return false;
    // Polls every kSyncLookMs until the port's channel is active. P2PChannelNonExist means the
    // driver dropped the port. A timeout leaves the port mapped.
    for (;;) {
        ChannelPtr channel;
        const P2PChannelState s = getChannel(localPort, channel);
        if (s == P2PChannelActive)
            return true;
        if (s == P2PChannelNonExist)
            return false;
        // timeoutMs 0 waits without limit. With 250, checks fall near 0, 100, 200 and 300 ms, and
        // the one at 300 ms (past 250) gives up.
        if (timeoutMs != 0 && Infra::getElapsedMs() > start + timeoutMs) {
            CORE_LOG(LOG_WARN, "CProxyClientImpl::addPortSync", "addPortSync timeout\n");
            return false;
        }
        Infra::CThread::sleep(kSyncLookMs);
    }
}

bool CProxyClientImpl::deletePort(uint16_t localPort)
{
    ChannelPtr channel;
    // A port with only a pending link set-up is accepted too, not just one with an active channel.
    if (getChannel(localPort, channel) == P2PChannelNonExist) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::deletePort", "can't find channel/link:[%d]\n", localPort);
        return false;
    }
    // Drops the reference taken by getChannel so it does not keep the channel alive past release.
    channel.reset();
    release(localPort);
    return true;
}

void CProxyClientImpl::release(uint16_t localPort)
{
    // Destroyed outside the locks: a channel waits for its pool task on the way out.
    ChannelPtr channel;
    LinkPtr link;
    {
        CMutexGuard c(m_channelLock);
        auto it = m_channels.find(localPort);
        if (it != m_channels.end()) {
            channel = it->second;
            m_channels.erase(it);
        }
    }
    {
        CMutexGuard l(m_linkLock);
        auto it = m_links.find(localPort);
        if (it != m_links.end()) {
            link = it->second;
            m_links.erase(it);
        }
    }
    int fd = -1;
    // Unregistered while m_ports still knows the descriptor; remove would forget it.
    if (m_ports.getFd(localPort, fd) && m_reactor)
        m_reactor->unregistFd(fd);
    m_ports.remove(localPort);
    channel.reset();
    link.reset();
    CORE_LOG(LOG_TRACE, "CProxyClientImpl::release", "release port[%d] success\n", localPort);
}

// The channel map decides first: a channel means Active or Init, depending on its state. Otherwise
// a pending link means Init, and nothing means NonExist. channel is written only when the port has
// a channel.
P2PChannelState CProxyClientImpl::getChannel(uint16_t localPort, ChannelPtr& channel)
{
    {
        CMutexGuard c(m_channelLock);
        auto it = m_channels.find(localPort);
        if (it != m_channels.end()) {
            channel = it->second;
            return channel->getState() == ProxyChannelConnSuccess ? P2PChannelActive : P2PChannelInit;
        }
    }
    CMutexGuard l(m_linkLock);
    return m_links.count(localPort) ? P2PChannelInit : P2PChannelNonExist;
}

int CProxyClientImpl::listenerFd(uint16_t localPort)
{
    int fd = -1;
    return m_ports.getFd(localPort, fd) ? fd : -1;
}

// Only a descriptor unknown to m_ports returns false. Accept failures and ports without an active
// channel keep the listener registered.
bool CProxyClientImpl::onTcpAccept(int fd)
{
    uint16_t port = 0;
    CPortResource::SocketPtr listener;
    MapPortKey key;
    if (!m_ports.get(fd, port, listener, key)) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::onTcpAccept", "can't find info with fd[%d]\n", fd);
        return false;
    }
    CORE_LOG(LOG_TRACE, "CProxyClientImpl::onTcpAccept", "ProxyClient accept fd[%d]\n", fd);
    NATTraver::Address peer;
    const int conn = listener->accept(peer, 0);
    if (conn < 0) {
        // A connection reset before it was taken, a wake-up with nothing waiting or a full
        // descriptor table passes; the listener must stay for the next login.
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::onTcpAccept", "accept fail, ret[%d]\n", errno);
        return true;
    }
    ChannelPtr channel;
    // A connection that arrives before the port's channel is active is closed at once, not queued.
    if (getChannel(port, channel) != P2PChannelActive) {
        CORE_LOG(LOG_WARN, "CProxyClientImpl::onTcpAccept",
                 "can't find channel or channel on connecting, please wait!\n");
        ::close(conn);
        return true;
    }
    // Uses the key read on this accept, so a later setRemoteInfo changes the target only for
    // connections accepted after it.
    return channel->createTcpSession(conn, key.remoteIp.c_str(), key.remotePort);
}

CProxyClientImpl::ChannelPtr CProxyClientImpl::makeChannel(const P2PLinkThroughInfo& info, LinkThroughType type)
{
    // Copied under its own lock; a channel takes the handler registered when it is made.
    TraversalInfoHandler handler;
    {
        CMutexGuard h(m_handlerLock);
        handler = m_handler;
    }
    return ChannelPtr(new CProxyChannelClient(info, type, m_server, m_config, handler));
}

// Called from queryLinkState with m_linkLock held, so m_channelLock is taken second here.
bool CProxyClientImpl::useLink(const LinkPtr& link, const P2PLinkThroughInfo& info, LinkThroughType type,
                               const char* kind)
{
    {
        CMutexGuard c(m_channelLock);
        auto it = m_channels.find(info.localPort);
        // A new port gets a channel on this link; an existing channel (for example one on relay)
        // is given the link through replaceLink.
        if (it == m_channels.end()) {
            ChannelPtr channel = makeChannel(info, type);
            channel->notifyFirstP2PFinish();
            m_channels[info.localPort] = channel;
        } else {
            if (!it->second->replaceLink(link))
                return false;
            it->second->notifyFirstP2PFinish();
        }
    }
    CORE_LOG(LOG_WARN, "CProxyClientImpl::queryLinkState", "Use %s Link! localPort:%d\n", kind, info.localPort);
    return true;
}

// Each round checks every pending link in priority order: P2P success, LAN success, relay success,
// then all failed. An entry leaves m_links once its link is handed over or its port is dropped.
void CProxyClientImpl::queryLinkState()
{
    std::vector<int> dropped;
    {
        CMutexGuard l(m_linkLock);
        for (auto it = m_links.begin(); it != m_links.end();) {
            const LinkPtr link = it->second;
            const LinkThroughState s = link->getLinkState();
            bool erase = false;
            if (s.p2pState == linkThroughSucceeded) {
                erase = useLink(link, s.p2pInfo, linkThroughP2P, "P2P");
            } else if (s.localState == linkThroughSucceeded) {
                erase = useLink(link, s.localInfo, linkThroughLan, "Local");
            } else if (s.relayState == linkThroughSucceeded
                       && (s.peerSupportLinkSwitch || s.p2pState == linkThroughFailed)) {
                // Relay is used only if the peer can switch links or P2P has failed. While P2P is
                // still pending the entry stays. Example: relay up, P2P pending, switching
                // supported: a channel starts on relay. If P2P succeeds in a later round, useLink
                // hands that link to the channel and erases the entry.
                CMutexGuard c(m_channelLock);
                const uint16_t port = s.relayInfo.localPort;
                auto ch = m_channels.find(port);
                if (ch == m_channels.end()) {
                    m_channels[port] = makeChannel(s.relayInfo, linkThroughRelay);
                    CORE_LOG(LOG_WARN, "CProxyClientImpl::queryLinkState", "Use Relay Link! localPort:%d\n", port);
                }
                // Once P2P has failed there is nothing left to switch to, so the entry is erased
                // after the notice.
                if (s.p2pState == linkThroughFailed) {
                    m_channels[port]->notifyFirstP2PFinish();
                    erase = true;
                }
            } else if (s.p2pState == linkThroughFailed
                       && (s.relayState == linkThroughNotStarted || s.relayState == linkThroughFailed)
                       && (s.localState == linkThroughNotStarted || s.localState == linkThroughFailed)) {
                // The port's listener record is removed and its descriptor collected;
                // unregistering waits until m_linkLock is released.
                const uint16_t port = s.p2pInfo.localPort;
                CORE_LOG(LOG_ERROR, "CProxyClientImpl::queryLinkState", "All Link failed! localPort:%d\n", port);
                int fd = -1;
                if (m_ports.getFd(port, fd))
                    dropped.push_back(fd);
                m_ports.remove(port);
                erase = true;
            }
            // erase returns the next element, so erased and kept entries both advance.
            it = erase ? m_links.erase(it) : std::next(it);
        }
    }
    unregister(dropped);
}

void CProxyClientImpl::unregister(const std::vector<int>& fds)
{
    // Without a reactor the descriptors are left as they are.
    if (!m_reactor)
        return;
    for (int fd : fds)
        m_reactor->unregistFd(fd);
}

// Does nothing until construction has set m_ready. Heartbeats go to every channel, active or not,
// under m_channelLock.
void CProxyClientImpl::onDriverTick()
{
    if (!m_ready.load())
        return;
    longTimeTaskDeal(Infra::getElapsedMs());
    queryLinkState();
    CMutexGuard c(m_channelLock);
    for (auto& e : m_channels)
        e.second->heartbeat();
}

void CProxyClientImpl::longTimeTaskDeal(uint64_t now)
{
    // Example: last run at 5000 ms; now 5999 returns, now 6000 runs.
    if (now < m_lastLongTask + kLongTaskMs)
        return;
    m_lastLongTask = now;
    std::vector<int> dropped;
    std::vector<ChannelPtr> released;
    {
        CMutexGuard c(m_channelLock);
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            // A false return means the channel is finished. It leaves the map, an event is sent,
            // and its port's listener record is removed.
            if (it->second->longTimeTaskDeal(now)) {
                ++it;
                continue;
            }
            const uint16_t port = it->first;
            CORE_LOG(LOG_TRACE, "CProxyClientImpl::longTimeTaskDeal", "release proxy channel client, localport[%d]\n",
                     port);
            {
                // The braces make the event fire here, while m_channelLock is still held.
                ProxyEventNotice notice(m_callback);
                notice.set(port, PROXY_EVENT_CHANNEL_RELEASE, "proxy channel release");
            }
            // Kept so the channel destructors run only after m_channelLock is released, at the
            // clear below.
            released.push_back(it->second);
            it = m_channels.erase(it);
            int fd = -1;
            if (m_ports.getFd(port, fd))
                dropped.push_back(fd);
            m_ports.remove(port);
        }
    }
    unregister(dropped);
    released.clear();
}

void CProxyClientImpl::query(TSharedPtr<P2PStat>& stat)
{
    // Counted and filled under both locks (in their order), so the fill matches the count.
    CMutexGuard l(m_linkLock);
    CMutexGuard c(m_channelLock);
    TSharedPtr<P2PStat> snapshot(new P2PStat(static_cast<int>(m_links.size() + m_channels.size())));
    int i = 0;
    for (auto& e : m_links) {
        // Ports still setting up a link are reported inactive, with only the port filled in.
        snapshot->entries[i].active = 0;
        snapshot->entries[i].localPort = e.first;
        ++i;
    }
    for (auto& e : m_channels) {
        P2PStatEntry& entry = snapshot->entries[i++];
        entry.localPort = e.first;
        // Only connected channels fill in remote info and rate.
        if (e.second->getState() == ProxyChannelConnSuccess) {
            entry.active = 1;
            e.second->queryRemoteInfo(entry.stat);
            e.second->queryRate(entry.rate);
        }
    }
    stat = snapshot;
}

P2PChannelState CProxyClientImpl::query(uint16_t localPort, MapPortRate& rate)
{
    // Zeroed first, so a port with no channel reports all zeros. A channel in any state fills the
    // rate.
    std::memset(&rate, 0, sizeof rate);
    ChannelPtr channel;
    const P2PChannelState s = getChannel(localPort, channel);
    if (channel)
        channel->queryRate(rate);
    return s;
}

P2PChannelState CProxyClientImpl::query(uint16_t localPort, MapPortStat& stat)
{
    std::memset(&stat, 0, sizeof stat);
    ChannelPtr channel;
    const P2PChannelState s = getChannel(localPort, channel);
    if (channel)
        channel->queryRemoteInfo(stat);
    return s;
}

ProxyState CProxyClientImpl::getState()
{
    // Blocks on the P2P client's query and maps its answer to online or offline only.
    return m_p2p->isServerOnline(3000) ? ProxyOnline : ProxyOffline;
}

ProxyState CProxyClientImpl::getState(const char* serial)
{
    if (!serial) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::getState", "invalid uuid\n");
        return ProxyOffline;
    }
    return m_p2p->isDeviceOnline(serial, 3000) ? ProxyOnline : ProxyOffline;
}

bool CProxyClientImpl::getDeviceInfo(const char* serial, int length, char* buffer)
{
    if (!serial) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::getDeviceInfo", "invalid uuid\n");
        return false;
    }
    // A null buffer or a length of zero or less fails before the P2P client is asked.
    if (!buffer || length <= 0)
        return false;
    return m_p2p->getDeviceInfo(serial, length, buffer, 3000);
}

// Changes only the stored key; onTcpAccept reads it afresh on each accept.
bool CProxyClientImpl::setRemoteInfo(const char* remoteIp, uint16_t remotePort, uint16_t localPort)
{
    MapPortKey key;
    if (!m_ports.getKey(localPort, key)) {
        CORE_LOG(LOG_ERROR, "CProxyClientImpl::setRemoteInfo", "get device info with port[%d] failed.\n", localPort);
        return false;
    }
    // A null ip is stored as empty text.
    key.remoteIp = remoteIp ? remoteIp : "";
    key.remotePort = remotePort;
    return m_ports.updateKey(localPort, key);
}

bool CProxyClientImpl::setProxyOption(ProxyOption option, int value)
{
    return m_config->setConfig(option, value);
}

int CProxyClientImpl::getProxyOption(ProxyOption option)
{
    return m_config->getConfig(option);
}

void CProxyClientImpl::regP2PTraversalInfoHandler(const TraversalInfoHandler& handler)
{
    {
        CMutexGuard h(m_handlerLock);
        // Channels made after this take the new handler; existing ones keep the copy they were
        // given.
        m_handler = handler;
    }
    CORE_LOG(LOG_TRACE, "CProxyClientImpl::regP2PTraversalInfoHandler",
             "Register P2P Traversal Info Handler, this:[%p]\n", static_cast<void*>(this));
}

} // namespace Qel
} // namespace Vantor

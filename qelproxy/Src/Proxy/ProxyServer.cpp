/*
 * Runs the device-side proxy server: a CLinkThroughServer delivers each completed P2P link to
 * onLinkThroughNotify, which wraps it in a CProxyChannelServer held in a locked list. The server's
 * own thread calls process every kPassMs, which runs each channel's heartbeat. Once per
 * kLongTaskMs, process also lets each channel run its long task and drops the channels that report
 * they are finished. Options, allowed targets and statistics go through the shared
 * CProxyServerConfig and the channel list. CProxyServer owns the implementation and forwards its
 * calls to it, except the log level, which is set process-wide.
 */
#include "Proxy/ProxyServer.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "Utils/Version.h"
#include "nattraver/net/Address.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;

CProxyServerImpl::CProxyServerImpl(const char* host, uint16_t port, const char* key, const char* serial,
                                   const char* /*text*/, unsigned /*flags*/, const char* name)
    : CThread("Proxy Server Thread", 64, 0, 0), m_lastLongTaskTime(Infra::getElapsedMs()),
      m_config(new CProxyServerConfig())
{
    // The thread starts before the link-through server exists, so process may already run while
    // m_channels is empty; it touches only the channel list.
    CreateThread();
    const char* server = host ? host : "";
    // The address layer must know its family before the link-through server opens sockets.
    if (NATTraver::Address::isIpv6Net(server)) {
        NATTraver::Address::setIpv6Net(true);
        QEL_LOG_WARN("Enable Ipv6\n");
    }
    // The link-through server gets the shared config and calls back into this object; missing
    // strings are passed as empty.
    m_linkThroughServer = new CLinkThroughServer(server, port, key ? key : "", serial ? serial : "",
                                                 LinkThroughNotify(&CProxyServerImpl::onLinkThroughNotify, this),
                                                 m_config, name ? name : "");
}

CProxyServerImpl::~CProxyServerImpl()
{
    // Its thread is joined here, so no link arrives after this.
    delete m_linkThroughServer;
    m_linkThroughServer = nullptr;
    // The link-through server goes first, then this thread stops. Only after that is the config
    // dropped and the channels taken out under the lock; they are destroyed after the lock is
    // released, when gone leaves scope.
    if (!isStopped())
        DestroyThread();
    m_config.reset();
    std::list<ChannelPtr> gone;
    {
        CMutexGuard guard(m_channelLock);
        gone.swap(m_channels);
    }
}

void CProxyServerImpl::threadProc()
{
    while (keepRunning()) {
        process();
        CThread::sleep(kPassMs);
    }
}

void CProxyServerImpl::process()
{
    // The long tasks run before the heartbeats and take the lock themselves, so the lock is not
    // held across both.
    longTimeTaskDeal();
    CMutexGuard guard(m_channelLock);
    for (const ChannelPtr& channel : m_channels)
        channel->heartbeat();
}

void CProxyServerImpl::longTimeTaskDeal()
{
    const uint64_t now = Infra::getElapsedMs();
    // Returns early until kLongTaskMs have passed since the last run. The first run comes
    // kLongTaskMs after construction, since m_lastLongTaskTime starts at the creation time.
    if (now < m_lastLongTaskTime + kLongTaskMs)
        return;
    m_lastLongTaskTime = now;
    // Channels are destroyed after the lock is released: their end waits for their pool task.
    std::list<ChannelPtr> released;
    {
        CMutexGuard guard(m_channelLock);
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            // A channel returning true stays; false means it is done, and it is moved out for
            // release.
            if ((*it)->longTimeTaskDeal(now)) {
                ++it;
                continue;
            }
            QEL_LOG_TRACE("release proxy channel server\n");
            released.push_back(*it);
            it = m_channels.erase(it);
        }
    }
    released.clear();
}

void CProxyServerImpl::onLinkThroughNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType type)
{
    if (state != linkThroughSucceeded) {
        QEL_LOG_ERROR("Invalid notify State!\n");
        return;
    }
    if (!info.socket) {
        // A success without a socket has nothing to carry; dropped rather than crashing later.
        QEL_LOG_ERROR("Invalid notify State!\n");
        return;
    }
    QEL_LOG_TRACE("Link Through Success!\n");
    // Checked before the channel is built, so a refused link costs no channel object.
    if (!hasRoomFor(info.connInfo.remote.address))
        return; // the link's socket goes with info: the peer's connect finds nobody
    ChannelPtr channel(new CProxyChannelServer(info.deviceId, info.socket, info.connInfo, info.streamType, m_config,
                                               static_cast<int>(type),
                                               ChannelSwitchHandler(&CProxyServerImpl::onPtcpChannelSwitch, this)));
    // The channel is made outside the lock, and only the push is locked.
    CMutexGuard guard(m_channelLock);
    m_channels.push_back(channel);
}

bool CProxyServerImpl::hasRoomFor(const char* peerAddress)
{
    // Every channel holds a socket and a PTCP timer slot, and a keyless LAN request is
    // enough to make one: bounded in all, and while connecting per source address.
    const size_t maxChannels = static_cast<size_t>(m_config->getConfig(PROXY_OPTION_MAX_CHANNELS));
    const int maxConnecting = m_config->getConfig(PROXY_OPTION_MAX_CONNECTING_PER_ADDRESS);
    size_t channels = 0;
    int connecting = 0;
    {
        // Counts all channels, and those from the same address still in ProxyChannelInit, in one
        // locked pass.
        CMutexGuard guard(m_channelLock);
        channels = m_channels.size();
        for (const ChannelPtr& channel : m_channels)
            if (channel->getPeerAddress() == peerAddress && channel->getState() == ProxyChannelInit)
                ++connecting;
    }
    // Example with the defaults 64 and 4: a fifth link from one address is refused while four of
    // its channels are still connecting. Any link is refused once 64 channels exist.
    if (channels < maxChannels && connecting < maxConnecting)
        return true;
    // Said once a second at most: the refusals are what a flood is made of.
    const uint64_t now = Infra::getElapsedMs();
    // m_refused counts the refusals since the last log line, which reports the count and resets
    // it.
    ++m_refused;
    if (m_lastRefusalLog == 0 || now >= m_lastRefusalLog + kLongTaskMs) {
        QEL_LOG_ERROR("channel limit reached (channels %d, connecting from [%s] %d): %d link(s) refused\n",
                      static_cast<int>(channels), peerAddress, connecting, m_refused);
        m_lastRefusalLog = now;
        m_refused = 0;
    }
    return false;
}

bool CProxyServerImpl::onPtcpChannelSwitch(uint32_t id1, uint32_t id2)
{
    if (id1 == id2) {
        QEL_LOG_ERROR("onPtcpChannelSwitch:: id1 is equal to id2[%u]\r\n", id2);
        return false;
    }
    QEL_LOG_WARN("switch channel between [%u] and [%u]\r\n", id1, id2);
    ChannelPtr a, b;
    {
        CMutexGuard guard(m_channelLock);
        for (const ChannelPtr& channel : m_channels) {
            const uint32_t id = channel->getChannelId();
            // The first match for each id wins, and the loop stops once both channels are found.
            if (!a && id == id1) {
                a = channel;
                QEL_LOG_WARN("channel %u found.\r\n", id1);
            } else if (!b && id == id2) {
                b = channel;
                QEL_LOG_WARN("channel %u found.\r\n", id2);
            }
            if (a && b)
                break;
        }
    }
    if (!a || !b)
        return false;
    // A Resume names a channel by its id alone: only the pair a switch under way left
    // waiting may be joined, or a stranger could take over another client's sessions.
    const int phase = a->pairPhaseAsOld(id2);
    // Both sides must report the same nonzero phase: a as the old channel expecting id2, and b as
    // the new one expecting id1. Any mismatch refuses the switch.
    if (phase == 0 || phase != b->pairPhaseAsNew(id1)) {
        QEL_LOG_ERROR("refuse switch between [%u] and [%u], no switch waits for it\r\n", id1, id2);
        return false;
    }
    // Each channel is told its partner's id, and only on success.
    a->setSwitchChannelId(id2);
    b->setSwitchChannelId(id1);
    return true;
}

void CProxyServerImpl::query(TSharedPtr<P2PStat>& stat)
{
    size_t channels = 0;
    {
        CMutexGuard guard(m_channelLock);
        channels = m_channels.size();
    }
    // The count includes links still held by the link-through server as well as channels, but only
    // channels fill entries here.
    const int count = m_linkThroughServer->getCount() + static_cast<int>(channels);
    TSharedPtr<P2PStat> snapshot(new P2PStat(count));
    {
        // The lock is taken again, so the list may have changed since the count.
        CMutexGuard guard(m_channelLock);
        // A channel added since the count gets no entry: never past the counted entries.
        int i = 0;
        for (auto it = m_channels.begin(); it != m_channels.end() && i < snapshot->count; ++it, ++i) {
            P2PStatEntry& e = snapshot->entries[i];
            e.active = 1;
            e.localPort = 0;
            (*it)->queryRemoteInfo(e.stat);
            (*it)->queryRate(e.rate);
        }
    }
    stat = snapshot;
}

void CProxyServerImpl::getPTCPInfo(std::vector<PTCPInfo>& infos)
{
    // Indexed by stream type. Only types 1 and 2 are reported, each from the first channel of that
    // type.
    bool added[3] = {false, false, false};
    CMutexGuard guard(m_channelLock);
    for (const ChannelPtr& channel : m_channels) {
        const int type = channel->getStreamType();
        if ((type != 1 && type != 2) || added[type])
            continue;
        PTCPInfo info;
        std::memset(&info, 0, sizeof info);
        channel->getPTCPInfo(info);
        infos.push_back(info);
        added[type] = true;
    }
}

ProxyState CProxyServerImpl::getState()
{
    return m_linkThroughServer->getState();
}

bool CProxyServerImpl::setProxyOption(ProxyOption option, int value)
{
    return m_config->setConfig(option, value);
}

int CProxyServerImpl::getProxyOption(ProxyOption option)
{
    return m_config->getConfig(option);
}

bool CProxyServerImpl::setDeviceInfo(const char* info)
{
    return m_linkThroughServer->setDeviceInfo(info);
}

bool CProxyServerImpl::allowTarget(const char* address, uint16_t port)
{
    in_addr a;
    // Only dotted IPv4 text is accepted; the address is handed on in network byte order, with the
    // port as given.
    if (!address || inet_pton(AF_INET, address, &a) != 1) {
        QEL_LOG_ERROR("allowTarget: invalid address[%s]\r\n", address ? address : "");
        return false;
    }
    m_config->allowTarget(a.s_addr, port);
    QEL_LOG_TRACE("allowTarget <%s:%d>\r\n", address, static_cast<int>(port));
    return true;
}

size_t CProxyServerImpl::connectingCount()
{
    size_t n = 0;
    // This method and the two below read the list under the lock and return a snapshot that may be
    // stale once the lock is released.
    CMutexGuard guard(m_channelLock);
    for (const ChannelPtr& channel : m_channels)
        if (channel->getState() == ProxyChannelInit)
            ++n;
    return n;
}

size_t CProxyServerImpl::channelCount()
{
    CMutexGuard guard(m_channelLock);
    return m_channels.size();
}

std::vector<uint32_t> CProxyServerImpl::channelIds()
{
    std::vector<uint32_t> ids;
    CMutexGuard guard(m_channelLock);
    for (const ChannelPtr& channel : m_channels)
        ids.push_back(channel->getChannelId());
    return ids;
}

namespace {

CProxyServerImpl* makeServer(const char* host, uint16_t port, const char* key, const char* serial, const char* text,
                             unsigned flags, const char* name)
{
    // Both public constructors go through here; the first passes an empty name.
    CProxyServerImpl* impl = new CProxyServerImpl(host, port, key, serial, text, flags, name);
    QEL_LOG_TRACE("version information: major[%u]minor[%u]revision[%u]type[%s]\r\n", 5u, 3u, 1u, "Beta");
    Utils::natTraverVersion().print();
    return impl;
}

} // namespace

CProxyServer::CProxyServer(const char* host, uint16_t port, const char* key, const char* serial, const char* text,
                           unsigned flags)
    : m_impl(makeServer(host, port, key, serial, text, flags, ""))
{
}

CProxyServer::CProxyServer(const char* host, uint16_t port, const char* key, const char* serial, const char* text,
                           unsigned flags, const char* name)
    : m_impl(makeServer(host, port, key, serial, text, flags, name))
{
}

CProxyServer::~CProxyServer()
{
    // The implementation's destructor stops both threads before this returns.
    delete m_impl;
}

void CProxyServer::query(TSharedPtr<P2PStat>& stat)
{
    m_impl->query(stat);
}

ProxyState CProxyServer::getState()
{
    return m_impl->getState();
}

bool CProxyServer::setProxyOption(ProxyOption option, int value)
{
    return m_impl->setProxyOption(option, value);
}

int CProxyServer::getProxyOption(ProxyOption option)
{
    return m_impl->getProxyOption(option);
}

void CProxyServer::getPTCPInfo(std::vector<PTCPInfo>& infos)
{
    m_impl->getPTCPInfo(infos);
}

bool CProxyServer::setDeviceInfo(const char* info)
{
    return m_impl->setDeviceInfo(info);
}

bool CProxyServer::allowTarget(const char* address, uint16_t port)
{
    return m_impl->allowTarget(address, port);
}

void CProxyServer::setProxyLogLevel(P2PLogLevel level)
{
    // Sets the process-wide log level, not a level for this server alone.
    Infra::setLogLevel(level);
}

} // namespace Qel
} // namespace Vantor

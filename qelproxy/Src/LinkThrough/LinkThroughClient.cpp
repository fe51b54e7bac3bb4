/*
 * Runs the requesting side of link set-ups. CLinkThroughClientImpl makes the direct set-up, plus
 * relay and LAN set-ups when their switches are on, and each one reports through a notify callback
 * that writes the shared LinkThroughState under m_stateLock. CLinkThroughSingleThread keeps a list
 * of impls; on each pass it copies the list, calls heartbeat on every entry, and unlists any entry
 * that returns false. The exported handle builds the switches, then starts the impl before
 * registering it, because heartbeat dereferences every set-up whose running flag is set.
 */
#include "LinkThrough/LinkThroughClient.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "LinkThrough/P2PLinkThroughLocal.h"
#include "LinkThrough/P2PLinkThroughRelay.h"
#include "P2PSDK/UdpClient.h"

#include <cstdlib>
#include <cstring>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;

// ---- implementation

CLinkThroughClientImpl::CLinkThroughClientImpl(const TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server,
                                               const LinkThroughSwitches& switches)
    : m_p2pClient(p2pClient), m_server(server), m_switches(switches)
{
}

CLinkThroughClientImpl::~CLinkThroughClientImpl()
{
    // The set-ups before the state their callbacks write.
    m_local.reset();
    m_relay.reset();
    m_p2p.reset();
}

void CLinkThroughClientImpl::startLinkThrough(const char* deviceId, uint16_t localPort, uint32_t streamType,
                                              bool useValueT)
{
    // A null deviceId becomes an empty id; it does not fail.
    const std::string id = deviceId ? deviceId : "";
    const int type = static_cast<int>(streamType);
    // The direct set-up is made whatever the switches say. Its two callbacks are bound to this
    // object, which is why the destructor releases the set-ups before the members they write.
    m_p2p = TSharedPtr<CP2PLinkThroughClient>(
        new CP2PLinkThroughClient(m_p2pClient, id, LinkThroughNotify(&CLinkThroughClientImpl::onP2PNotify, this),
                                  PeerVersionNotify(&CLinkThroughClientImpl::onPeerVersion, this), m_switches.portGuess,
                                  m_switches.multiHolePunch, localPort, type));
    // The P2P server is our STUN server too.
    NATTraver::StunClientConfig stun;
    // strncpy leaves the string unterminated when the source has 127 or more characters. Zeroing
    // the buffer first supplies the terminator, as long as the buffer is longer than 127 bytes.
    std::memset(stun.serverAddress, 0, sizeof stun.serverAddress);
    std::strncpy(stun.serverAddress, m_server.ip.c_str(), 127);
    stun.serverPort = static_cast<int>(m_server.port);
    stun.async = 0;
    stun.timeout = 10000;
    // When useValueT is false, kValueTUnknown is sent instead of the value measured by the shared
    // STUN client.
    m_p2p->setLocalValueT(useValueT ? CMultiStunClient::instance()->getValueT() : CMultiStunClient::kValueTUnknown);
    m_p2p->setStunConfig(stun);
    // Every running flag is set together with a linking state. heartbeat clears the flag once the
    // state leaves linking.
    m_p2pRunning = true;
    {
        CMutexGuard guard(m_stateLock);
        m_state.p2pState = linkThroughLinking;
    }
    // When a switch is off, its set-up stays null and its running flag stays false, so heartbeat
    // never touches the null pointer.
    if (m_switches.relay) {
        m_relay = TSharedPtr<CP2PLinkThroughRelay>(new CP2PLinkThroughRelay(
            id, m_server, LinkThroughNotify(&CLinkThroughClientImpl::onRelayNotify, this), type, localPort));
        m_relayRunning = true;
        CMutexGuard guard(m_stateLock);
        m_state.relayState = linkThroughLinking;
    }
    if (m_switches.local) {
        m_local = TSharedPtr<CP2PLinkThroughLocal>(new CP2PLinkThroughLocal(
            id, LinkThroughNotify(&CLinkThroughClientImpl::onLocalNotify, this), type, localPort));
        m_localRunning = true;
        CMutexGuard guard(m_stateLock);
        m_state.localState = linkThroughLinking;
    }
}

bool CLinkThroughClientImpl::heartbeat()
{
    // A dropped client steps nothing and returns false, so the thread unlists it on this pass.
    if (m_dropped.load())
        return false;
    if (m_p2pRunning)
        m_p2p->heartbeat();
    if (m_relayRunning)
        m_relay->heartbeat(Infra::getElapsedMs());
    if (m_localRunning)
        m_local->heartbeat(Infra::getElapsedMs());
    CMutexGuard guard(m_stateLock);
    // The flags are recomputed from the states the callbacks wrote during the steps above. Once a
    // flag is false it stays false. Example: p2p reaches a final state while relay is still
    // linking, so this returns true. When relay also finishes, it returns false and the client is
    // unlisted.
    m_p2pRunning = m_p2pRunning && m_state.p2pState == linkThroughLinking;
    m_relayRunning = m_relayRunning && m_state.relayState == linkThroughLinking;
    m_localRunning = m_localRunning && m_state.localState == linkThroughLinking;
    return m_p2pRunning || m_relayRunning || m_localRunning;
}

LinkThroughState CLinkThroughClientImpl::getLinkState()
{
    CMutexGuard guard(m_stateLock);
    return m_state;
}

void CLinkThroughClientImpl::onP2PNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType)
{
    CMutexGuard guard(m_stateLock);
    m_state.p2pState = state;
    m_state.p2pInfo = info;
}

void CLinkThroughClientImpl::onRelayNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType)
{
    CMutexGuard guard(m_stateLock);
    m_state.relayState = state;
    m_state.relayInfo = info;
}

void CLinkThroughClientImpl::onLocalNotify(LinkThroughNotifyState state, P2PLinkThroughInfo& info, LinkThroughType)
{
    CMutexGuard guard(m_stateLock);
    m_state.localState = state;
    m_state.localInfo = info;
}

void CLinkThroughClientImpl::onPeerVersion(const std::string& version)
{
    // Without a relay link there is nothing to switch away from.
    if (!m_switches.relay)
        return;
    // m_relay is checked because the direct set-up, which delivers the version, is made in
    // startLinkThrough before the relay set-up.
    if (m_relay)
        m_relay->setPeerVersion(version);
    const bool supported = isPeerSupportLinkSwitchAndLocalP2P(version);
    CMutexGuard guard(m_stateLock);
    m_state.peerSupportLinkSwitch = supported;
}

// ---- the thread

namespace {
Infra::CMutex& instanceLock()
{
    // A function-local static exists before its first use, whatever order static objects are
    // initialised in.
    static Infra::CMutex lock;
    return lock;
}
CLinkThroughSingleThread* g_thread = nullptr;
} // namespace

CLinkThroughSingleThread::CLinkThroughSingleThread() : CThread("link through client thread", 64, 0, 0) {}

CLinkThroughSingleThread* CLinkThroughSingleThread::instance()
{
    // The check and the creation run under one lock, so concurrent first calls create one thread.
    CMutexGuard guard(instanceLock());
    if (!g_thread) {
        // The clients this thread ends own UDP clients: the UDP thread is made first, so
        // the program's exit (last made, first stopped) stops this thread before it.
        CUdpClientSingleThread::instance();
        g_thread = new CLinkThroughSingleThread();
        g_thread->CreateThread();
        // If registration fails, the thread keeps running and only an error is logged.
        if (atexit(&CLinkThroughSingleThread::stop) != 0)
            QEL_LOG_ERROR("CLinkThroughSingleThread atexit failed\n");
    }
    return g_thread;
}

void CLinkThroughSingleThread::stop()
{
    // The pointer is read under the lock, but DestroyThread runs outside it. A second call finds
    // the thread stopped and only logs.
    CLinkThroughSingleThread* thread;
    {
        CMutexGuard guard(instanceLock());
        thread = g_thread;
    }
    if (!thread)
        return;
    if (!thread->isStopped())
        thread->DestroyThread();
    QEL_LOG_WARN("Stop CLinkThroughSingleThread\n");
}

void CLinkThroughSingleThread::addLinkThrough(const LinkThroughClientPtr& client)
{
    CMutexGuard guard(m_listLock);
    m_clients.push_back(client);
}

void CLinkThroughSingleThread::delLinkThrough(const LinkThroughClientPtr& client)
{
    CMutexGuard guard(m_listLock);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        // Entries match by raw pointer, so two handles that share one impl are the same client.
        if (it->get() == client.get()) {
            m_clients.erase(it);
            return;
        }
    }
}

bool CLinkThroughSingleThread::isListed(const LinkThroughClientPtr& client)
{
    CMutexGuard guard(m_listLock);
    for (const LinkThroughClientPtr& c : m_clients) {
        if (c.get() == client.get())
            return true;
    }
    return false;
}

void CLinkThroughSingleThread::threadProc()
{
    while (keepRunning()) {
        {
            CMutexGuard guard(m_listLock);
            // The snapshot holds its own references. An impl that a handle unlists during the pass
            // stays alive until the snapshot is cleared.
            m_working.assign(m_clients.begin(), m_clients.end());
        }
        // Set-ups run without the list lock, so handles come and go without waiting.
        for (const LinkThroughClientPtr& client : m_working) {
            // delLinkThrough takes the list lock by itself. The loop walks the snapshot, so
            // erasing from m_clients leaves this iteration valid.
            if (!client->heartbeat())
                delLinkThrough(client);
        }
        // The last reference to a dropped client may go here, with its set-ups.
        m_working.clear();
        // Counted after the snapshot is released, so a caller that sees the count go up knows that
        // a full pass has finished.
        m_passes.fetch_add(1);
        Infra::CThread::sleep(kPassMs);
    }
    // Drops the references held when the loop exits between a copy and a clear.
    m_working.clear();
}

// ---- exported handle

namespace {
// Started, then registered: the first step comes at the thread's next pass.
LinkThroughClientPtr startClient(const TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server,
                                 const LinkThroughSwitches& switches, const char* deviceId, uint16_t localPort,
                                 uint32_t streamType, bool useValueT)
{
    // The impl is started before it is added, so the thread never steps a client whose set-ups do
    // not exist yet.
    LinkThroughClientPtr impl(new CLinkThroughClientImpl(p2pClient, server, switches));
    impl->startLinkThrough(deviceId, localPort, streamType, useValueT);
    CLinkThroughSingleThread::instance()->addLinkThrough(impl);
    return impl;
}
} // namespace

CLinkThroughClient::CLinkThroughClient(const TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server,
                                       const TSharedPtr<CProxyClientConfig>& options, const char* deviceId,
                                       uint16_t localPort, uint32_t streamType, bool useValueT)
{
    LinkThroughSwitches switches;
    // With null options every switch stays false, and only the direct set-up runs.
    if (options) {
        switches.relay = options->getConfig(PROXY_OPTION_RELAY) != 0;
        switches.portGuess = options->getConfig(PROXY_OPTION_PORT_GUESS) != 0;
        switches.local = options->getConfig(PROXY_OPTION_LOCAL) != 0;
        switches.linkSwitch = options->getConfig(PROXY_OPTION_LINK_SWITCH) != 0;
        switches.multiHolePunch = options->getConfig(PROXY_OPTION_MULTI_HOLE_PUNCH) != 0;
    }
    m_impl = startClient(p2pClient, server, switches, deviceId, localPort, streamType, useValueT);
}

CLinkThroughClient::CLinkThroughClient(const TSharedPtr<CProxyP2PClient>& p2pClient, const ServerInfo& server,
                                       bool relay, bool portGuess, bool local, bool linkSwitch, bool multiHolePunch,
                                       const char* deviceId, uint16_t localPort, uint32_t streamType, bool useValueT)
{
    LinkThroughSwitches switches;
    switches.relay = relay;
    switches.portGuess = portGuess;
    switches.local = local;
    switches.linkSwitch = linkSwitch;
    switches.multiHolePunch = multiHolePunch;
    m_impl = startClient(p2pClient, server, switches, deviceId, localPort, streamType, useValueT);
}

// An impl wrapped this way is never added to the list, so the destructor's delLinkThrough finds no
// entry for it.
CLinkThroughClient::CLinkThroughClient(const LinkThroughClientPtr& impl) : m_impl(impl) {}

CLinkThroughClient::~CLinkThroughClient()
{
    if (!m_impl)
        return;
    // The impl is dropped before it is unlisted, so a pass that has already copied it into its
    // snapshot skips the set-ups. The impl is destroyed with its last reference, which may be held
    // by that snapshot.
    m_impl->drop();
    CLinkThroughSingleThread::instance()->delLinkThrough(m_impl);
    m_impl.reset();
}

LinkThroughState CLinkThroughClient::getLinkState()
{
    return m_impl->getLinkState();
}

} // namespace Qel
} // namespace Vantor

/*
 * Adapts the P2P SDK's notifications for the proxy: the SDK calls onEvent, onRequest and
 * onResponse on this object. Events become a locked P2PState, and in device mode requests and
 * responses are queued for another thread to pop. setConfig makes the client object and
 * createDevice makes the device object, each only once. The other calls forward to those objects
 * only when the mode and state allow. The destructor drops both objects and then waits for the
 * SDK's end event.
 */
#include "Proxy/ProxyP2PClient.h"

#include "Infra3/Log.h"
#include "Infra3/Thread.h"

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;

CProxyP2PClient::CProxyP2PClient(int mode) : m_mode(mode) {}

// Resetting first lets the SDK objects go, after which the SDK reports event 0. The wait lasts at
// most 6000 rounds of 10 ms, about 60 seconds.
CProxyP2PClient::~CProxyP2PClient()
{
    m_client.reset();
    m_device.reset();
    // Only a created SDK object reports its end; without one there is nothing to wait for.
    for (int round = 0; m_created && round < kEndWaitRounds && !m_destroyed.load(); ++round)
        Infra::CThread::sleep(10);
    Infra::logPrint("ProxyP2PClient", __LINE__, "Vantor::Qel::CProxyP2PClient::~CProxyP2PClient", Infra::LOG_TRACE,
                    "CProxyP2PClient::~CProxyP2PClient() this:[%p]!\n", static_cast<void*>(this));
}

void CProxyP2PClient::setState(P2PState state)
{
    CMutexGuard guard(m_stateLock);
    m_state = state;
}

P2PState CProxyP2PClient::getState()
{
    CMutexGuard guard(m_stateLock);
    return m_state;
}

// Event 0 marks the SDK object's end for the destructor's wait; 1 to 4 map to online, offline,
// unauthorized and forbidden, and any other code sets P2PInit.
void CProxyP2PClient::onEvent(unsigned event)
{
    switch (event) {
    case 0:
        QEL_LOG_TRACE("p2p client event destory! this[%p]\n", static_cast<void*>(this));
        m_destroyed = true;
        return;
    case 1:
        setState(P2POnline);
        return;
    case 2:
        setState(P2POffline);
        return;
    case 3:
        setState(P2PUnauthorized);
        return;
    case 4:
        setState(P2PForbidden);
        return;
    default:
        setState(P2PInit);
    }
}

void CProxyP2PClient::onRequest(P2PChannelRequest& request)
{
    // Nothing takes from a client-mode adapter's queues, so it keeps nothing.
    if (m_mode != MODE_DEVICE)
        return;
    CMutexGuard guard(m_requestLock);
    m_requests.push_back(request);
}

void CProxyP2PClient::onResponse(P2PResponse& response)
{
    if (m_mode != MODE_DEVICE)
        return;
    CMutexGuard guard(m_responseLock);
    m_responses.push_back(response);
}

// Returns false on an empty queue and leaves out untouched; entries come out in arrival order.
bool CProxyP2PClient::popRequest(P2PChannelRequest& out)
{
    CMutexGuard guard(m_requestLock);
    if (m_requests.empty())
        return false;
    out = m_requests.front();
    m_requests.pop_front();
    return true;
}

bool CProxyP2PClient::popResponse(P2PResponse& out)
{
    CMutexGuard guard(m_responseLock);
    if (m_responses.empty())
        return false;
    out = m_responses.front();
    m_responses.pop_front();
    return true;
}

bool CProxyP2PClient::setConfig(const ServerInfo& server)
{
    // A second call is refused. The state becomes P2POnline at once without asking the server, and
    // isDeviceOnline relies on that state.
    if (m_client)
        return false;
    {
        CMutexGuard guard(m_serverLock);
        m_server = server;
    }
    m_client = TSharedPtr<IP2PClient>(createP2PClient(this), P2PDeleter());
    m_created = static_cast<bool>(m_client);
    setState(P2POnline);
    return true;
}

bool CProxyP2PClient::createDevice(const ServerInfo& server, const char* serial,
                                   TSharedPtr<CProxyServerConfig> options)
{
    if (m_device || !serial)
        return false;
    {
        CMutexGuard guard(m_serverLock);
        m_server = server;
    }
    m_device = TSharedPtr<IP2PDevice>(createP2PDevice(serial, this, options), P2PDeleter());
    // Stays true if the client object was already made, so one created object is enough for the
    // destructor to wait.
    m_created = m_created || static_cast<bool>(m_device);
    setState(P2PConfig);
    return true;
}

bool CProxyP2PClient::startDevice()
{
    // A device already online is not started again. A fresh device sits in P2PConfig and moves to
    // P2PLogin until its events report the outcome.
    if (m_mode == MODE_CLIENT || getState() == P2POnline || !m_device)
        return false;
    // The server info is copied under its own lock, so the SDK call runs without holding it.
    ServerInfo server;
    getServerInfo(server);
    m_device->start(server);
    setState(P2PLogin);
    return true;
}

bool CProxyP2PClient::stopDevice()
{
    if (m_mode == MODE_CLIENT || !m_device)
        return false;
    m_device->stop();
    setState(P2POffline);
    return true;
}

bool CProxyP2PClient::sendResponse(P2PResponse& response, int descriptor, const NATTraver::Address* to)
{
    if (m_mode == MODE_CLIENT || !m_device)
        return false;
    return m_device->sendResponse(response, descriptor, to);
}

bool CProxyP2PClient::setDeviceInfo(const char* info) { return m_device && m_device->setDeviceInfo(info); }

bool CProxyP2PClient::isServerOnline(int timeoutMs)
{
    if (m_mode == MODE_DEVICE || !m_client)
        return false;
    ServerInfo server;
    getServerInfo(server);
    return m_client->isServerOnline(server, timeoutMs);
}

// Requires P2POnline, which setConfig sets and later events may change.
bool CProxyP2PClient::isDeviceOnline(const char* serial, int timeoutMs)
{
    if (m_mode == MODE_DEVICE || getState() != P2POnline || !m_client)
        return false;
    ServerInfo server;
    getServerInfo(server);
    return m_client->isDeviceOnline(server, serial, timeoutMs);
}

// Unlike the other client queries, this one has no mode or state check; it only needs an existing
// client object.
bool CProxyP2PClient::getDeviceInfo(const char* serial, int length, void* buf, int timeoutMs)
{
    if (!m_client)
        return false;
    ServerInfo server;
    getServerInfo(server);
    return m_client->getDeviceInfo(server, serial, length, buf, timeoutMs);
}

void CProxyP2PClient::getServerInfo(ServerInfo& out)
{
    CMutexGuard guard(m_serverLock);
    out = m_server;
}

} // namespace Qel
} // namespace Vantor

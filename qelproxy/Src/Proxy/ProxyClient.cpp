/*
 * CProxyClient is a thin public front over CProxyClientImpl. The constructor builds the
 * implementation, then logs the version numbers. Every other method forwards its arguments to the
 * implementation and returns its result unchanged. The one exception is setProxyLogLevel, which
 * sets the logging level directly.
 */
#include "Infra3/Log.h"
#include "Proxy/ProxyClientImpl.h"
#include "Utils/Version.h"

namespace Vantor {
namespace Qel {

using Memory::TSharedPtr;

// A null ip or key reaches the implementation as an empty string; name is passed on as given, null
// included.
CProxyClient::CProxyClient(const char* ip, uint16_t port, const char* key, const ProxyEventCallback& callback,
                           const char* name)
    : m_impl(new CProxyClientImpl(ip ? ip : "", port, key ? key : "", callback, name))
{
    // The version numbers are fixed in this call and logged at trace level; the NAT traversal
    // library's version is printed after them.
    Infra::logPrint("ProxyClient", __LINE__, "Vantor::Qel::CProxyClient::CProxyClient", Infra::LOG_TRACE,
                    "version information: major[%u]minor[%u]revision[%u]type[%s]\r\n", 5u, 3u, 1u, "Beta");
    Utils::natTraverVersion().print();
}

CProxyClient::~CProxyClient()
{
    // This object owns the implementation and deletes it here, so no caller may use the
    // implementation after the client is destroyed.
    delete m_impl;
}

bool CProxyClient::addPort(const char* serial, uint16_t remotePort, uint16_t& localPort, unsigned streamType)
{
    return m_impl->addPort(serial, "127.0.0.1", remotePort, localPort, streamType);
}

bool CProxyClient::addPort(const char* serial, const char* remoteIp, uint16_t remotePort, uint16_t& localPort,
                           unsigned streamType)
{
    return m_impl->addPort(serial, remoteIp, remotePort, localPort, streamType);
}

bool CProxyClient::addPortSync(const char* serial, uint16_t remotePort, uint16_t& localPort, unsigned timeoutMs,
                               unsigned streamType)
{
    return m_impl->addPortSync(serial, remotePort, localPort, timeoutMs, streamType);
}

bool CProxyClient::deletePort(uint16_t localPort)
{
    return m_impl->deletePort(localPort);
}

void CProxyClient::query(TSharedPtr<P2PStat>& stat)
{
    m_impl->query(stat);
}

P2PChannelState CProxyClient::query(uint16_t localPort, MapPortRate& rate)
{
    return m_impl->query(localPort, rate);
}

P2PChannelState CProxyClient::query(uint16_t localPort, MapPortStat& stat)
{
    return m_impl->query(localPort, stat);
}

ProxyState CProxyClient::getState()
{
    return m_impl->getState();
}

ProxyState CProxyClient::getState(const char* serial)
{
    return m_impl->getState(serial);
}

bool CProxyClient::setRemoteInfo(const char* remoteIp, uint16_t remotePort, uint16_t localPort)
{
    return m_impl->setRemoteInfo(remoteIp, remotePort, localPort);
}

bool CProxyClient::setProxyOption(ProxyOption option, int value)
{
    return m_impl->setProxyOption(option, value);
}

int CProxyClient::getProxyOption(ProxyOption option)
{
    return m_impl->getProxyOption(option);
}

void CProxyClient::setProxyLogLevel(P2PLogLevel level)
{
    // The level is set through Infra for the whole process, not for this client alone, and m_impl
    // is never touched.
    Infra::setLogLevel(level);
}

bool CProxyClient::getDeviceInfo(const char* serial, int length, char* buffer)
{
    return m_impl->getDeviceInfo(serial, length, buffer);
}

void CProxyClient::regP2PTraversalInfoHandler(TraversalInfoHandler handler)
{
    m_impl->regP2PTraversalInfoHandler(handler);
}

} // namespace Qel
} // namespace Vantor

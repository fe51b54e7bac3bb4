/*
 * Keeps the device-side proxy's logged options, a mutex-guarded list of allowed session targets
 * and an atomic session count shared by every channel that uses this record.
 */
#include "Proxy/ProxyServerConfig.h"

#include <arpa/inet.h>

namespace Vantor {
namespace Qel {

CProxyServerConfig::CProxyServerConfig() : CProxyOptionRecord(0xFBF7u | 0xFu << PROXY_OPTION_MAX_CHANNELS) {}

bool CProxyServerConfig::setConfig(ProxyOption option, int value)
{
    return setLogged(__FILE__, __LINE__, option, value);
}

int CProxyServerConfig::getConfig(ProxyOption option)
{
    return getLogged(__FILE__, __LINE__, option);
}

void CProxyServerConfig::allowTarget(uint32_t address, uint16_t port)
{
    Infra::CMutexGuard guard(m_targetLock);
    for (const Target& t : m_targets)
        if (t.address == address && t.port == port)
            return;
    m_targets.push_back(Target{address, port});
}

bool CProxyServerConfig::targetAllowed(uint32_t address, uint16_t port)
{
    if (port == 0)
        return false;
    if ((ntohl(address) >> 24) == 127)
        return true;
    Infra::CMutexGuard guard(m_targetLock);
    for (const Target& t : m_targets)
        if (t.address == address && (t.port == 0 || t.port == port))
            return true;
    return false;
}

void CProxyServerConfig::addSessions(int delta)
{
    m_sessions.fetch_add(delta);
}

int CProxyServerConfig::sessions() const
{
    return m_sessions.load();
}

bool CProxyServerConfig::tryAddSession(int limit)
{
    int now = m_sessions.load();
    // When the race is lost, compare_exchange_weak reloads now, so the limit is checked again on
    // each retry. With limit 4 and now 4 the call returns false and adds nothing.
    do {
        if (now >= limit)
            return false;
    } while (!m_sessions.compare_exchange_weak(now, now + 1));
    return true;
}

} // namespace Qel
} // namespace Vantor

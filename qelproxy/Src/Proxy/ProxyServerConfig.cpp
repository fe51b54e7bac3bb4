#include "Proxy/ProxyServerConfig.h"

namespace Vantor {
namespace Qel {

CProxyServerConfig::CProxyServerConfig() : CProxyOptionRecord(0xFBF7u) {}

bool CProxyServerConfig::setConfig(ProxyOption option, int value)
{
    return setLogged(__FILE__, __LINE__, option, value);
}

int CProxyServerConfig::getConfig(ProxyOption option)
{
    return getLogged(__FILE__, __LINE__, option);
}

} // namespace Qel
} // namespace Vantor

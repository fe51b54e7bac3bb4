/*
 * Client option record on CProxyOptionRecord with a fixed starting mask; set and get use the
 * logged accessors, tagged with this file and line.
 */
#include "Proxy/ProxyClientConfig.h"

namespace Vantor {
namespace Qel {

CProxyClientConfig::CProxyClientConfig() : CProxyOptionRecord(0x1F7FFu) {}

bool CProxyClientConfig::setConfig(ProxyOption option, int value)
{
    return setLogged(__FILE__, __LINE__, option, value);
}

int CProxyClientConfig::getConfig(ProxyOption option)
{
    return getLogged(__FILE__, __LINE__, option);
}

} // namespace Qel
} // namespace Vantor

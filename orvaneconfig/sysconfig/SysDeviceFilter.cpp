/*
 * Decides whether a found device appears in the batch tree and under which family group. The text
 * match and the grouping both come from the shared device-type helpers.
 */
#include "SysDeviceFilter.h"

#include "common/DevTypeHelper.h"
#include "common/TextHelper.h"

namespace SysConfig {

bool IsDeviceInFilter(std::string& filter, std::string deviceType, int ipVersion, const std::string& ip)
{
    // The stored filter is upper-cased before the IPv4 test, so the caller's string changes even
    // when the device is rejected.
    StrToUpper(filter);
    if (ipVersion != 4)
        return false;
    const int family = GetDevFamilyExact(filter);
    if (family != DEV_FAMILY_OTHERS)
        return GetDevFamily(deviceType) == family && IsSameDevFamily(filter, deviceType, family);
    StrToUpper(deviceType);
    // An empty filter is found at position 0 of any string, so every IPv4 device passes. The IP
    // text is searched as given, without upper-casing.
    return deviceType.find(filter) != std::string::npos || ip.find(filter) != std::string::npos;
}

std::wstring TreeGroupOf(const std::string& deviceType)
{
    return GetDevFamilyName(GetDevFamily(deviceType));
}

} // namespace SysConfig

// Which found devices the batch system configuration tree shows, and under which group.
#pragma once

#include <string>

namespace SysConfig {

// filter: the page's stored filter text, upper-cased in place. Only IPv4 devices pass; a
// filter that is exactly a family name keeps that family, any other text (also an empty
// one) must occur in the upper-cased device type or, failing that, in the IP text.
bool IsDeviceInFilter(std::string& filter, std::string deviceType, int ipVersion, const std::string& ip);
// Tree group of a device type: "IPC", "SD", "DVR", "NVR" or "Others".
std::wstring TreeGroupOf(const std::string& deviceType);

} // namespace SysConfig

/*
 * Passes numeric address text through unchanged and otherwise resolves the name with getaddrinfo.
 * The first result's IPv4 text is copied into the caller's buffer without a terminator, so that
 * buffer must come zero-filled.
 */
#include "Proxy/DomainParse.h"

#include "Infra3/Log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace Vantor {
namespace Qel {

namespace {
// Function name that the log lines report.
const char kFunc[] = "Vantor::Qel::CDomainParse::getDomainIP";
// Callers hand in 64-byte buffers and read them as text.
const size_t kOutCapacity = 64;

bool isAddressText(const char* host)
{
    // Any colon counts as address text, so IPv6 literals are copied as they are.
    if (strchr(host, ':'))
        return true;
    for (const char* p = host; *p; ++p) {
        if (!(*p >= '0' && *p <= '9') && *p != '.')
            return false;
    }
    return true;
}
} // namespace

#define DOMAIN_LOG(level, fmt) ::Vantor::Infra::logPrint(__FILE__, __LINE__, kFunc, level, fmt)

bool CDomainParse::getDomainIP(const char* host, uint16_t /*port*/, char* out)
{
    if (!host || !out)
        return false;
    if (isAddressText(host)) {
        // Because len stays below 64, at least one zero byte of the caller's buffer remains after
        // the copy.
        const size_t len = strnlen(host, kOutCapacity);
        if (len >= kOutCapacity) {
            DOMAIN_LOG(2, "CDomainParse::getDomainIP host text too long\n");
            return false;
        }
        memcpy(out, host, len);
        return true;
    }
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &result) != 0 || !result)
        return false;
    bool ok = false;
    // Only the first entry of the result list is examined.
    if (result->ai_family == AF_INET && result->ai_addr) {
        char text[INET_ADDRSTRLEN] = "";
        const auto* sin = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            memcpy(out, text, strlen(text));
            ok = true;
        } else {
            DOMAIN_LOG(2, "CDomainParse::getDomainIP inet_ntoa NULL\n");
        }
    } else if (result->ai_family == AF_INET6) {
        DOMAIN_LOG(2, "CDomainParse::getDomainIP WIN32 dosen't support inet_ntop\n");
    } else {
        ok = true;
    }
    freeaddrinfo(result);
    return ok;
}

} // namespace Qel
} // namespace Vantor

/*
 * Wraps a sockaddr_storage together with its kind and length. setIp resolves text through
 * getaddrinfo and rebuilds the store for the resulting family; the port accessors work on IPv4
 * stores only. A process-wide flag picks the kind of default-constructed addresses, and getLocalIP
 * lists the host's up, non-loopback IPv4 addresses.
 */
#include "nattraver/net/Address.h"

#include "Infra3/Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>

namespace Vantor {
namespace NATTraver {

namespace {

// Only constructors read this flag, so setIpv6Net affects addresses made afterwards, not existing
// ones.
std::atomic<bool> s_ipv6Net{false};

// getaddrinfo without hints; null after logging the failure.
addrinfo* resolve(const char* text)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Zeroed hints accept every family and socket type; on success the caller must free the list
    // with freeaddrinfo.
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(text, nullptr, &hints, &result);
    if (rc != 0 || !result) {
        QEL_LOG_ERROR("getaddrinfo failed with error: %d", rc);
        return nullptr;
    }
    return result;
}

} // namespace

Address::Address()
{
    reset(s_ipv6Net.load() ? KIND_IPV6 : KIND_IPV4);
}

Address::Address(const char* ip, unsigned short port) : Address()
{
    // setIp clears the store on each successful lookup, which would drop an earlier port, so the
    // port is set second.
    setIp(ip);
    setPort(port);
}

Address::Address(const Address& other)
    : m_kind(other.m_kind), m_length(other.m_length), m_storage(other.m_storage)
{
}

Address& Address::operator=(const Address& other)
{
    if (this != &other) {
        m_kind = other.m_kind;
        m_length = other.m_length;
        std::memcpy(&m_storage, &other.m_storage, sizeof m_storage);
    }
    return *this;
}

void Address::reset(int kind)
{
    // Zeroing first leaves no port or address bytes from the previous address behind.
    std::memset(&m_storage, 0, sizeof m_storage);
    m_kind = kind;
    if (kind == KIND_IPV4) {
        m_length = sizeof(sockaddr_in);
        m_storage.ss_family = AF_INET;
    } else {
        m_length = sizeof(sockaddr_in6);
    }
}

int Address::setIp(const char* text)
{
    if (!text) {
        QEL_LOG_ERROR("Invalid IP Address");
        return 0;
    }
    addrinfo* result = resolve(text);
    if (!result)
        return 0;
    if (result->ai_family == AF_INET) {
        reset(KIND_IPV4);
    } else if (result->ai_family == AF_INET6) {
        reset(KIND_IPV6);
    } else {
        QEL_LOG_WARN("Address family: unknown");
        reset(KIND_UNKNOWN);
    }
    // Copies no more than the store length of the new kind; an unknown family gets the IPv6
    // length.
    socklen_t n = result->ai_addrlen < m_length ? result->ai_addrlen : m_length;
    std::memcpy(&m_storage, result->ai_addr, n);
    ::freeaddrinfo(result);
    return 0;
}

void Address::setPort(unsigned short port)
{
    if (m_kind != KIND_IPV4)
        return;
    reinterpret_cast<sockaddr_in*>(&m_storage)->sin_port = htons(port);
}

const char* Address::getIP() const
{
    if (m_kind != KIND_IPV4)
        return nullptr;
    thread_local char text[INET_ADDRSTRLEN];
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&m_storage);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
        return nullptr;
    return text;
}

unsigned short Address::getPort() const
{
    if (m_kind != KIND_IPV4)
        return 0;
    return ntohs(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_port);
}

bool Address::sameEndpoint(const Address& other) const
{
    const sockaddr* a = getStorage();
    const sockaddr* b = other.getStorage();
    if (a->sa_family != b->sa_family)
        return false;
    if (a->sa_family == AF_INET) {
        const sockaddr_in* x = reinterpret_cast<const sockaddr_in*>(a);
        const sockaddr_in* y = reinterpret_cast<const sockaddr_in*>(b);
        // Port and address are compared in network order as stored, so no conversion is needed;
        // other families compare false even when they are equal.
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        const sockaddr_in6* x = reinterpret_cast<const sockaddr_in6*>(a);
        const sockaddr_in6* y = reinterpret_cast<const sockaddr_in6*>(b);
        return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
    }
    return false;
}

bool Address::getLocalIP(std::set<std::string>& out)
{
    // out is emptied first, so a failed getifaddrs leaves nothing stale in it.
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        QEL_LOG_ERROR("getifaddrs error!");
        return false;
    }
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // Entries without an address and all non-IPv4 entries are skipped, as are interfaces that
        // are down or loopback.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN];
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            out.insert(text);
    }
    ::freeifaddrs(list);
    return true;
}

bool Address::isIpv6Net(const char* text)
{
    // A null text or a failed lookup counts as not IPv6.
    addrinfo* result = text ? resolve(text) : nullptr;
    if (!result)
        return false;
    // The first result is the one setIp would keep.
    bool v6 = result->ai_family == AF_INET6;
    ::freeaddrinfo(result);
    if (v6)
        QEL_LOG_TRACE("getaddrinfo ipAddrStr:%s", text);
    return v6;
}

void Address::setIpv6Net(bool on)
{
    s_ipv6Net.store(on);
}

bool Address::getIpv6Net()
{
    return s_ipv6Net.load();
}

} // namespace NATTraver
} // namespace Vantor

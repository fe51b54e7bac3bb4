// Socket address value of the NAT layer: the platform address in a 128-byte store.
#pragma once

#include <sys/socket.h>

#include <set>
#include <string>

namespace Vantor {
namespace NATTraver {

class Address {
public:
    enum Kind { KIND_IPV4 = 0, KIND_IPV6 = 1, KIND_UNKNOWN = 3 };

    Address();
    Address(const char* ip, unsigned short port);
    Address(const Address& other);
    Address& operator=(const Address& other);
    ~Address() {}

    // Resolves text (dotted address or host name) and keeps the first result; a failed
    // lookup leaves the address as it was. Always 0.
    int setIp(const char* text);
    // Network order into the store; IPv4 only.
    void setPort(unsigned short port);
    // Dotted text in a per-thread buffer that the next call on this thread overwrites;
    // null unless IPv4.
    const char* getIP() const;
    // Host order; 0 unless IPv4.
    unsigned short getPort() const;
    // Same family, address and port, read from the stores (no text buffer involved).
    bool sameEndpoint(const Address& other) const;

    int getKind() const { return m_kind; }
    int getLength() const { return m_length; }
    sockaddr* getStorage() { return reinterpret_cast<sockaddr*>(&m_storage); }
    const sockaddr* getStorage() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    // For calls that fill the store (accept, recvfrom, getsockname); the kind stays.
    socklen_t* lengthRef() { return &m_length; }

    // The host's own IPv4 addresses, loopback excluded.
    static bool getLocalIP(std::set<std::string>& out);
    static bool isIpv6Net(const char* text);
    static void setIpv6Net(bool on);
    static bool getIpv6Net();

private:
    void reset(int kind);

    int m_kind;
    socklen_t m_length;
    sockaddr_storage m_storage;
};

static_assert(sizeof(sockaddr_storage) == 128, "the address store is 128 bytes");

} // namespace NATTraver
} // namespace Vantor

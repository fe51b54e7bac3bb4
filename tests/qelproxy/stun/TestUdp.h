// A bound UDP descriptor for tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace stuntest {

// Bound on ip (port 0: the kernel's choice); the port it got goes to *port.
inline int bindUdp(const char* ip, int* port, int wantPort = 0)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(wantPort));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (port)
        *port = ntohs(sa.sin_port);
    return fd;
}

} // namespace stuntest

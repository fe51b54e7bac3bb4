// Pieces the hostile-peer tests share.
#pragma once

#include <poll.h>
#include <sys/socket.h>

namespace hostile {

// True once the peer closed fd (read gives 0 or an error) within ms.
inline bool closedWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

} // namespace hostile

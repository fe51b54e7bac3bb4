/*
 * Maps the library's socket calls one-to-one onto POSIX calls and translates errno into the
 * library's error numbers through one table. Creating and accepting set close-on-exec, and sends
 * pass MSG_NOSIGNAL. sockLastError reads errno for the calling thread, so it must be called before
 * anything else can change errno.
 */
#include "nattraver/net/SockApi.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Vantor {
namespace NATTraver {

namespace {

struct ErrorPair {
    int err;
    int code;
};

// EAGAIN and EINPROGRESS both mean "not yet" to callers, as WSAEWOULDBLOCK does.
const ErrorPair kErrors[] = {
    {EINTR, SOCK_ERR_INTR},
    {EBADF, SOCK_ERR_BADF},
    {EACCES, SOCK_ERR_ACCES},
    {EFAULT, SOCK_ERR_FAULT},
    {EINVAL, SOCK_ERR_INVAL},
    {EMFILE, SOCK_ERR_MFILE},
    {EWOULDBLOCK, SOCK_ERR_WOULDBLOCK},
    {EAGAIN, SOCK_ERR_WOULDBLOCK},
    {EINPROGRESS, SOCK_ERR_WOULDBLOCK},
    {EALREADY, SOCK_ERR_ALREADY},
    {ENOTSOCK, SOCK_ERR_NOTSOCK},
    {EMSGSIZE, SOCK_ERR_MSGSIZE},
    {EAFNOSUPPORT, SOCK_ERR_AFNOSUPPORT},
    {EADDRINUSE, SOCK_ERR_ADDRINUSE},
    {EADDRNOTAVAIL, SOCK_ERR_ADDRNOTAVAIL},
    {ENETDOWN, SOCK_ERR_NETDOWN},
    {ENETUNREACH, SOCK_ERR_NETUNREACH},
    {ECONNABORTED, SOCK_ERR_CONNABORTED},
    {ECONNRESET, SOCK_ERR_CONNRESET},
    {EPIPE, SOCK_ERR_CONNRESET},
    {ENOBUFS, SOCK_ERR_NOBUFS},
    {EISCONN, SOCK_ERR_ISCONN},
    {ENOTCONN, SOCK_ERR_NOTCONN},
    {ETIMEDOUT, SOCK_ERR_TIMEDOUT},
    {ECONNREFUSED, SOCK_ERR_CONNREFUSED},
    {EHOSTUNREACH, SOCK_ERR_HOSTUNREACH},
};

} // namespace

int sockErrorFromErrno(int err)
{
    // The first match wins in each direction. The three would-block errnos all give
    // SOCK_ERR_WOULDBLOCK, which maps back to EWOULDBLOCK, and SOCK_ERR_CONNRESET maps back to
    // ECONNRESET, not EPIPE.
    for (const ErrorPair& p : kErrors) {
        if (p.err == err)
            return p.code;
    }
    // Unlisted values pass through unchanged in both directions.
    return err;
}

int sockErrnoFromError(int code)
{
    for (const ErrorPair& p : kErrors) {
        if (p.code == code)
            return p.err;
    }
    return code;
}

int sockSocket(int family, int type, int protocol)
{
    // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int sockClose(int fd)
{
    return ::close(fd);
}

int sockBind(int fd, const sockaddr* addr, socklen_t len)
{
    return ::bind(fd, addr, len);
}

int sockListen(int fd, int backlog)
{
    return ::listen(fd, backlog);
}

int sockAccept(int fd, sockaddr* addr, socklen_t* len)
{
    return ::accept4(fd, addr, len, SOCK_CLOEXEC);
}

int sockConnect(int fd, const sockaddr* addr, socklen_t len)
{
    return ::connect(fd, addr, len);
}

// MSG_NOSIGNAL: a peer that has gone must give an error, not end the process.
int sockSend(int fd, const char* data, int len)
{
    return static_cast<int>(::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL));
}

int sockSendTo(int fd, const char* data, int len, const sockaddr* to, socklen_t toLen)
{
    return static_cast<int>(::sendto(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL, to, toLen));
}

int sockRecv(int fd, char* buf, int size)
{
    return static_cast<int>(::recv(fd, buf, static_cast<size_t>(size), 0));
}

int sockRecvFrom(int fd, char* buf, int size, sockaddr* from, socklen_t* fromLen)
{
    return static_cast<int>(::recvfrom(fd, buf, static_cast<size_t>(size), 0, from, fromLen));
}

int sockGetOpt(int fd, int level, int name, void* value, socklen_t* len)
{
    if (!value || !len)
        return -1;
    return ::getsockopt(fd, level, name, value, len);
}

int sockSetOpt(int fd, int level, int name, const void* value, socklen_t len)
{
    return ::setsockopt(fd, level, name, value, len);
}

int sockGetName(int fd, sockaddr* addr, socklen_t* len)
{
    return ::getsockname(fd, addr, len);
}

int sockSelect(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, timeval* timeout)
{
    return ::select(nfds, readSet, writeSet, errorSet, timeout);
}

int sockSetNonBlock(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    // Reading the flags first and changing one bit keeps every other file status flag as it was.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : -1;
}

int sockSendv(int fd, const IoVec* items, int count)
{
    // Pieces beyond the limit are left out of this call; the caller sees fewer bytes sent and must
    // send the rest later.
    if (count > kMaxGatherItems)
        count = kMaxGatherItems;
    iovec vec[kMaxGatherItems];
    for (int i = 0; i < count; ++i) {
        vec[i].iov_base = const_cast<char*>(items[i].data);
        vec[i].iov_len = static_cast<size_t>(items[i].len);
    }
    msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = vec;
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    // Failure gives -1 and leaves errno for sockLastError.
    return n < 0 ? -1 : static_cast<int>(n);
}

int sockLastError()
{
    return sockErrorFromErrno(errno);
}

int sockErrorText(int code, char* buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    char tmp[128];
    // The GNU strerror_r returns the text pointer, which may point to a static string rather than
    // tmp, so the returned pointer is what gets copied.
    const char* text = ::strerror_r(sockErrnoFromError(code), tmp, sizeof tmp);
    std::strncpy(buf, text, static_cast<size_t>(size) - 1);
    // Truncated text still ends in a terminator; a size of 1 yields an empty string.
    buf[size - 1] = '\0';
    return 0;
}

} // namespace NATTraver
} // namespace Vantor

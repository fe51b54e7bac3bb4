// Thin layer over the platform socket calls through which every socket operation of
// the library passes. Errors are reported with the library's own (WinSock) numbers.
#pragma once

#include <sys/select.h>
#include <sys/socket.h>

namespace Vantor {
namespace NATTraver {

// The library's socket error numbers.
enum SockError {
    SOCK_ERR_NONE = 0,
    SOCK_ERR_INTR = 10004,
    SOCK_ERR_BADF = 10009,
    SOCK_ERR_ACCES = 10013,
    SOCK_ERR_FAULT = 10014,
    SOCK_ERR_INVAL = 10022,
    SOCK_ERR_MFILE = 10024,
    SOCK_ERR_WOULDBLOCK = 10035,
    SOCK_ERR_ALREADY = 10037,
    SOCK_ERR_NOTSOCK = 10038,
    SOCK_ERR_MSGSIZE = 10040,
    SOCK_ERR_AFNOSUPPORT = 10047,
    SOCK_ERR_ADDRINUSE = 10048,
    SOCK_ERR_ADDRNOTAVAIL = 10049,
    SOCK_ERR_NETDOWN = 10050,
    SOCK_ERR_NETUNREACH = 10051,
    SOCK_ERR_CONNABORTED = 10053,
    SOCK_ERR_CONNRESET = 10054,
    SOCK_ERR_NOBUFS = 10055,
    SOCK_ERR_ISCONN = 10056,
    SOCK_ERR_NOTCONN = 10057,
    SOCK_ERR_TIMEDOUT = 10060,
    SOCK_ERR_CONNREFUSED = 10061,
    SOCK_ERR_HOSTUNREACH = 10065,
};

// One piece of a message sent in pieces.
struct IoVec {
    const char* data;
    int len;
};

// Most pieces one gather send takes.
const int kMaxGatherItems = 32;

int sockSocket(int family, int type, int protocol);
int sockClose(int fd);
int sockBind(int fd, const sockaddr* addr, socklen_t len);
int sockListen(int fd, int backlog);
int sockAccept(int fd, sockaddr* addr, socklen_t* len);
int sockConnect(int fd, const sockaddr* addr, socklen_t len);
int sockSend(int fd, const char* data, int len);
int sockSendTo(int fd, const char* data, int len, const sockaddr* to, socklen_t toLen);
int sockRecv(int fd, char* buf, int size);
int sockRecvFrom(int fd, char* buf, int size, sockaddr* from, socklen_t* fromLen);
// -1 without calling when value or len is null.
int sockGetOpt(int fd, int level, int name, void* value, socklen_t* len);
int sockSetOpt(int fd, int level, int name, const void* value, socklen_t len);
int sockGetName(int fd, sockaddr* addr, socklen_t* len);
int sockSelect(int nfds, fd_set* readSet, fd_set* writeSet, fd_set* errorSet, timeval* timeout);
int sockSetNonBlock(int fd, bool on);
// Gather send of up to kMaxGatherItems pieces; bytes sent or -1.
int sockSendv(int fd, const IoVec* items, int count);
// The calling thread's last socket error as a library number.
int sockLastError();
// The system text of a library error number into buf; always 0.
int sockErrorText(int code, char* buf, int size);
// Library number for a platform errno value and back.
int sockErrorFromErrno(int err);
int sockErrnoFromError(int code);

} // namespace NATTraver
} // namespace Vantor

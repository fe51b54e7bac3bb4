// Non-blocking socket of the NAT layer with millisecond time-outs.
#pragma once

#include "nattraver/net/Address.h"
#include "nattraver/net/SockApi.h"

#include <sys/time.h>

#include <functional>

namespace Vantor {
namespace NATTraver {

// Numbered options of setOption/getOption.
enum SocketOption {
    SOCKOPT_REUSEADDR = 0,
    SOCKOPT_REUSEPORT = 1,
    SOCKOPT_SNDBUF = 2,
    SOCKOPT_RCVBUF = 3,
    SOCKOPT_NONBLOCK = 4,
    SOCKOPT_NODELAY = 5,
    SOCKOPT_SNDTIMEO = 6,
    SOCKOPT_RCVTIMEO = 7,
    SOCKOPT_BROADCAST = 8,
    SOCKOPT_NOOP = 11,
    SOCKOPT_TYPE = 12,
    SOCKOPT_TTL = 13,
};

// select's what bits.
enum { SOCK_WAIT_READ = 1, SOCK_WAIT_WRITE = 2 };

class Socket {
public:
    enum Type { TYPE_UNKNOWN = -1, TYPE_STREAM = 1, TYPE_DGRAM = 2 };

    // No descriptor yet: the first bind, connect or sendTo makes one for that address.
    explicit Socket(bool datagram);
    // Wraps an open descriptor and switches it to non-blocking mode.
    Socket(int fd, bool closeOnDestroy);
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int getFd() const { return m_fd; }
    int getType() const { return m_type; }
    int getFamily() const { return m_family; }
    bool isConnected() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }
    void setSockType(bool datagram) { m_type = datagram ? TYPE_DGRAM : TYPE_STREAM; }
    void setCloseOnDestroy(bool on) { m_closeOnDestroy = on; }

    int close();
    int bind(Address& addr);
    int listen();
    int accept(Address& peer, int timeoutMs);
    int connect(const Address& addr, int timeoutMs);
    // Bytes sent, possibly fewer than len once the time-out has passed; -1 on error.
    int send(const char* data, int len, int timeoutMs);
    // Like send for a message in pieces; the pieces are consumed as they go out.
    int sendv(IoVec* items, int count, int timeoutMs);
    int sendTo(const char* data, int len, const Address& to);
    int recv(char* buf, int size, int timeoutMs);
    int recvFrom(char* buf, int size, Address& from, int timeoutMs);
    // Waits on this descriptor: above 0 ready, 0 time-out, -1 error.
    int select(int what, timeval* timeout);
    int setOption(int number, int value);
    int getOption(int number, void* value);
    int getLocalAddress(Address& out);
    int createSocket(const Address& addr);

private:
    int waitReadable(int timeoutMs);

    int m_fd;
    int m_family;
    int m_type;
    int m_protocol;
    bool m_closeOnDestroy;
    bool m_connected;
};

// Takes sent bytes off the front of items: whole pieces get length 0, a piece sent in
// part moves its data pointer on.
void consumeIoVec(IoVec* items, int count, int sent);

// Port choice for a bind to port 0: tries up to 30000 ports in 16759-65535 from a
// per-process start that moves on with every call; the chosen port or 0.
unsigned short choosePort(const std::function<bool(unsigned short)>& tryBind);

} // namespace NATTraver
} // namespace Vantor

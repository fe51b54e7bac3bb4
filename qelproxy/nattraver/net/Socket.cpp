/*
 * Implements a non-blocking TCP or UDP socket on top of SockApi. The first bind, connect or sendTo
 * creates the descriptor in the family of its address and sets it non-blocking with fixed buffer
 * sizes. Timeouts are built from poll and from retry loops with 10 ms sleeps. Binding an IPv4
 * address with port 0 walks a process-wide port sequence through choosePort. Reads and writes
 * report would-block and interrupts as 0 bytes and real errors as -1.
 */
#include "nattraver/net/Socket.h"

#include "Infra3/Log.h"
#include "Infra3/Thread.h"
#include "Infra3/Time.h"
#include "Utils/Random.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace Vantor {
namespace NATTraver {

namespace {

const int kSendBuffer = 65536;
const int kRecvBuffer = 262144;
const int kListenBacklog = 32;
const int kRetrySleepMs = 10;

const int kPortBase = 16759;
const int kPortSpan = 48777; // 16759 .. 65535
const int kPortAttempts = 30000;

// -1 from a socket call with nothing really wrong counts as no progress (0).
int progressOrError(int rc)
{
    if (rc >= 0)
        return rc;
    int err = sockLastError();
    // A zero errno, EINTR and would-block mean the call only made no progress yet.
    if (err == 0 || err == SOCK_ERR_INTR || err == SOCK_ERR_WOULDBLOCK)
        return 0;
    return -1;
}

timeval toTimeval(int ms)
{
    timeval tv;
    // 2500 ms gives 2 s and 500000 us.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

struct OptionName {
    int level;
    int name;
};

// Numbered options that map straight onto a platform option of int value.
bool plainOption(int number, OptionName& out)
{
    switch (number) {
    case SOCKOPT_REUSEADDR: out = {SOL_SOCKET, SO_REUSEADDR}; return true;
    case SOCKOPT_REUSEPORT: out = {SOL_SOCKET, SO_REUSEPORT}; return true;
    case SOCKOPT_SNDBUF: out = {SOL_SOCKET, SO_SNDBUF}; return true;
    case SOCKOPT_RCVBUF: out = {SOL_SOCKET, SO_RCVBUF}; return true;
    case SOCKOPT_NODELAY: out = {IPPROTO_TCP, TCP_NODELAY}; return true;
    case SOCKOPT_BROADCAST: out = {SOL_SOCKET, SO_BROADCAST}; return true;
    case SOCKOPT_TTL: out = {IPPROTO_IP, IP_TTL}; return true;
    default: return false;
    }
}

// fmt must take the library number (%d) and then its text (%s).
void logErrno(const char* fmt, int code)
{
    char text[128];
    sockErrorText(code, text, sizeof text);
    QEL_LOG_ERROR(fmt, code, text);
}

// All sockets in the process share this counter and advance it atomically, so concurrent binds
// start from different ports.
std::atomic<unsigned short> s_portCounter{0};

int portBase()
{
    // The base is drawn once per process, on first use, so the port sequence starts at a random
    // place.
    static int base = Utils::randomInt();
    return base;
}

} // namespace

void consumeIoVec(IoVec* items, int count, int sent)
{
    // Advances the pieces past the sent bytes in order: pieces of 10 and 20 with 15 sent become 0
    // and 15, and the second then starts 5 bytes in.
    for (int i = 0; i < count && sent > 0; ++i) {
        if (items[i].len <= 0)
            continue;
        int take = items[i].len < sent ? items[i].len : sent;
        items[i].data += take;
        items[i].len -= take;
        sent -= take;
    }
}

unsigned short choosePort(const std::function<bool(unsigned short)>& tryBind)
{
    long long base = portBase();
    // fetch_add returns the old value, so each call starts one past the previous one.
    unsigned short counter = static_cast<unsigned short>(s_portCounter.fetch_add(1) + 1);
    for (int i = 0; i < kPortAttempts; ++i) {
        // counter 1, base 100 and i 0 give 101 % 48777 + 16759 = 16860.
        unsigned short port = static_cast<unsigned short>((counter + i + base) % kPortSpan + kPortBase);
        if (tryBind(port)) {
            // Moves the shared counter past the ports tried here, so the next call starts just
            // beyond this port.
            s_portCounter.fetch_add(static_cast<unsigned short>(i));
            return port;
        }
    }
    // Returns 0 after 30000 failed binds.
    return 0;
}

Socket::Socket(bool datagram)
    : m_fd(-1), m_family(AF_INET), m_type(datagram ? TYPE_DGRAM : TYPE_STREAM), m_protocol(0),
      m_closeOnDestroy(true), m_connected(false)
{
}

Socket::Socket(int fd, bool closeOnDestroy)
    : m_fd(fd), m_family(AF_INET), m_type(TYPE_UNKNOWN), m_protocol(0), m_closeOnDestroy(closeOnDestroy),
      m_connected(false)
{
    sockaddr_storage local;
    socklen_t len = sizeof local;
    // An adopted descriptor's family and type come from the socket itself; if a query fails, the
    // defaults stay.
    if (sockGetName(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        m_family = local.ss_family;
    int type = TYPE_UNKNOWN;
    if (getOption(SOCKOPT_TYPE, &type) == 0) {
        m_type = type;
    } else {
        QEL_LOG_ERROR("getOption[SOCKTYPE] failed");
    }
    // Adopted sockets are forced non-blocking, so their reads and writes return at once like those
    // of created sockets.
    setOption(SOCKOPT_NONBLOCK, 1);
}

Socket::~Socket()
{
    if (m_closeOnDestroy)
        close();
}

int Socket::close()
{
    if (m_fd >= 0)
        sockClose(m_fd);
    // Resetting to -1 makes a second close, including the one in the destructor, do nothing.
    m_fd = -1;
    m_connected = false;
    return 0;
}

int Socket::createSocket(const Address& addr)
{
    // An existing descriptor is reused whatever the family of addr.
    if (m_fd >= 0)
        return m_fd;
    // Every kind other than IPv4, unknown included, gets an IPv6 socket.
    int family = addr.getKind() != Address::KIND_IPV4 ? AF_INET6 : AF_INET;
    int fd = sockSocket(family, m_type, m_protocol);
    if (fd < 0) {
        int err = errno;
        QEL_LOG_ERROR("[Socket::createSocket]create socket error, errno %d, info: %s", err, std::strerror(err));
        return -1;
    }
    m_fd = fd;
    m_family = family;
    setOption(SOCKOPT_NONBLOCK, 1);
    setOption(SOCKOPT_SNDBUF, kSendBuffer);
    setOption(SOCKOPT_RCVBUF, kRecvBuffer);
    setOption(SOCKOPT_NOOP, 1);
    if (m_type == TYPE_STREAM)
        setOption(SOCKOPT_NODELAY, 1);
    return m_fd;
}

int Socket::bind(Address& addr)
{
    if (createSocket(addr) < 0)
        return -1;
    // Explicit ports and non-IPv4 addresses are bound as given. Only IPv4 port 0 walks the port
    // sequence, writing each tried port into addr, so on success addr holds the bound port.
    if (addr.getPort() != 0 || addr.getKind() != Address::KIND_IPV4)
        return sockBind(m_fd, addr.getStorage(), static_cast<socklen_t>(addr.getLength())) == 0 ? 0 : -1;
    unsigned short port = choosePort([&](unsigned short p) {
        addr.setPort(p);
        return sockBind(m_fd, addr.getStorage(), static_cast<socklen_t>(addr.getLength())) == 0;
    });
    return port != 0 ? 0 : -1;
}

int Socket::listen()
{
    if (m_fd < 0)
        return -1;
    return sockListen(m_fd, kListenBacklog);
}

int Socket::accept(Address& peer, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    // A positive timeout waits for a pending connection first. Otherwise accept is tried at once
    // and gives -1 when no connection is queued.
    if (timeoutMs > 0) {
        timeval tv = toTimeval(timeoutMs);
        if (select(SOCK_WAIT_READ, &tv) <= 0)
            return -1;
    }
    *peer.lengthRef() = sizeof(sockaddr_storage);
    int fd = sockAccept(m_fd, peer.getStorage(), peer.lengthRef());
    if (fd < 0)
        return -1;
    // The accepted descriptor gets the same non-blocking mode, buffer sizes and no-delay as
    // created stream sockets; the caller owns it and must close it.
    int snd = kSendBuffer, rcv = kRecvBuffer, nodelay = 1;
    sockSetNonBlock(fd, true);
    sockSetOpt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
    sockSetOpt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockSetOpt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    return fd;
}

int Socket::connect(const Address& addr, int timeoutMs)
{
    if (m_connected)
        return 0;
    if (createSocket(addr) < 0)
        return -1;
    if (sockConnect(m_fd, addr.getStorage(), static_cast<socklen_t>(addr.getLength())) == 0) {
        m_connected = true;
        return 0;
    }
    // EINPROGRESS maps to would-block, the normal result of a non-blocking connect that is still
    // under way.
    int err = sockLastError();
    if (err != 0 && err != SOCK_ERR_WOULDBLOCK) {
        logErrno("[Socket::connect] errno = %d, strerror = %s", err);
        return -1;
    }
    // Without a timeout, a pending connect returns -1 and m_connected stays false, though the
    // attempt goes on in the background.
    if (timeoutMs <= 0)
        return -1;
    timeval tv = toTimeval(timeoutMs);
    int rc = select(SOCK_WAIT_WRITE, &tv);
    if (rc < 0) {
        int e = sockLastError();
        char text[128];
        sockErrorText(e, text, sizeof text);
        QEL_LOG_ERROR("[Socket::connect] selct return %d, errno = %d, strerror = %s", rc, e, text);
        return -1;
    }
    if (rc == 0)
        return -1;
    // A refused or failed connect also wakes the writer; only SO_ERROR tells them apart.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (sockGetOpt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
        // SO_ERROR holds an errno value, so it is translated to a library number before logging.
        logErrno("[Socket::connect] errno = %d, strerror = %s", sockErrorFromErrno(soError));
        return -1;
    }
    m_connected = true;
    return 0;
}

int Socket::send(const char* data, int len, int timeoutMs)
{
    if (m_fd < 0 || !data || len <= 0)
        return m_fd < 0 || !data ? -1 : 0;
    uint64_t start = timeoutMs > 0 ? Infra::getElapsedMs() : 0;
    int sent = 0;
    for (;;) {
        int rc = progressOrError(sockSend(m_fd, data + sent, len - sent));
        if (rc < 0)
            return -1;
        sent += rc;
        // With no timeout, one attempt is made and a partial count may be returned. With a
        // timeout, the send retries every 10 ms until all is sent or the time is up, so the result
        // can still be short of len.
        if (sent >= len || timeoutMs <= 0)
            break;
        Infra::CThread::sleep(kRetrySleepMs);
        if (Infra::getElapsedMs() - start > static_cast<uint64_t>(timeoutMs))
            break;
    }
    return sent;
}

int Socket::sendv(IoVec* items, int count, int timeoutMs)
{
    if (m_fd < 0 || !items)
        return -1;
    uint64_t start = timeoutMs > 0 ? Infra::getElapsedMs() : 0;
    int total = 0;
    for (;;) {
        int first = 0;
        // Leading empty pieces are skipped, so each pass sends from the first piece with data, at
        // most 32 pieces at a time.
        while (first < count && items[first].len == 0)
            ++first;
        if (first >= count)
            break;
        int rc = progressOrError(sockSendv(m_fd, items + first, count - first));
        if (rc < 0)
            return -1;
        // items is changed in place, so after the call the caller's pieces describe what is left
        // unsent.
        consumeIoVec(items + first, count - first, rc);
        total += rc;
        if (timeoutMs <= 0)
            break;
        if (items[count - 1].len == 0)
            continue; // all sent: the next pass ends the loop
        Infra::CThread::sleep(kRetrySleepMs);
        if (Infra::getElapsedMs() - start > static_cast<uint64_t>(timeoutMs))
            break;
    }
    return total;
}

int Socket::sendTo(const char* data, int len, const Address& to)
{
    if (createSocket(to) < 0)
        return -1;
    // Would-block gives 0, so a full send buffer looks like nothing sent rather than an error.
    return progressOrError(sockSendTo(m_fd, data, len, to.getStorage(), static_cast<socklen_t>(to.getLength())));
}

int Socket::waitReadable(int timeoutMs)
{
    // No timeout means no wait: returning 1 lets the caller read at once.
    if (timeoutMs <= 0)
        return 1;
    timeval tv = toTimeval(timeoutMs);
    return select(SOCK_WAIT_READ, &tv);
}

int Socket::recv(char* buf, int size, int timeoutMs)
{
    // Only sockets that connected through connect can read here; an adopted socket has m_connected
    // false.
    if (!m_connected || m_fd < 0)
        return -1;
    if (waitReadable(timeoutMs) <= 0)
        return -1;
    int rc = sockRecv(m_fd, buf, size);
    if (rc == 0)
        return -1; // the peer closed
    // With no timeout, a socket with nothing to read gives 0, not -1.
    return progressOrError(rc);
}

int Socket::recvFrom(char* buf, int size, Address& from, int timeoutMs)
{
    if (m_fd < 0)
        return -1;
    if (waitReadable(timeoutMs) <= 0)
        return -1;
    *from.lengthRef() = sizeof(sockaddr_storage);
    int rc = sockRecvFrom(m_fd, buf, size, from.getStorage(), from.lengthRef());
    if (rc == 0)
        return -1; // an empty datagram counts as nothing usable
    return progressOrError(rc);
}

int Socket::select(int what, timeval* timeout)
{
    if (m_fd < 0)
        return -1;
    // poll: one descriptor of any number, where an fd_set would stop at FD_SETSIZE.
    pollfd p;
    p.fd = m_fd;
    p.events = 0;
    p.revents = 0;
    if (what & SOCK_WAIT_READ)
        p.events |= POLLIN;
    if (what & SOCK_WAIT_WRITE)
        p.events |= POLLOUT;
    int ms = -1;
    if (timeout)
        ms = static_cast<int>(timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000);
    for (;;) {
        int rc = ::poll(&p, 1, ms);
        // poll on one descriptor gives 0 on timeout and 1 when it is ready, including on error or
        // hang-up.
        if (rc >= 0)
            return rc;
        int err = sockLastError();
        // An interrupted wait starts again with the full timeout.
        if (err == SOCK_ERR_WOULDBLOCK || err == SOCK_ERR_INTR)
            continue;
        logErrno("[Socket::select] errno = %d, strerror = %s", err);
        return -1;
    }
}

int Socket::setOption(int number, int value)
{
    if (m_fd < 0)
        return -1;
    OptionName opt;
    if (plainOption(number, opt))
        return sockSetOpt(m_fd, opt.level, opt.name, &value, sizeof value) == 0 ? 0 : -1;
    switch (number) {
    case SOCKOPT_NONBLOCK:
        return sockSetNonBlock(m_fd, value != 0);
    case SOCKOPT_SNDTIMEO:
    case SOCKOPT_RCVTIMEO: {
        // Timeouts are given in ms and set as a timeval.
        timeval tv = toTimeval(value);
        int name = number == SOCKOPT_SNDTIMEO ? SO_SNDTIMEO : SO_RCVTIMEO;
        return sockSetOpt(m_fd, SOL_SOCKET, name, &tv, sizeof tv) == 0 ? 0 : -1;
    }
    case SOCKOPT_NOOP:
        return 0;
    default:
        return -1;
    }
}

int Socket::getOption(int number, void* value)
{
    if (m_fd < 0 || !value)
        return -1;
    OptionName opt;
    // SOCKOPT_TYPE can only be read, so it is handled here and not in plainOption.
    if (number == SOCKOPT_TYPE)
        opt = {SOL_SOCKET, SO_TYPE};
    if (number == SOCKOPT_TYPE || plainOption(number, opt)) {
        int v = 0;
        socklen_t len = sizeof v;
        if (sockGetOpt(m_fd, opt.level, opt.name, &v, &len) != 0)
            return -1;
        // value must hold at least an int, since the option is written as one.
        std::memcpy(value, &v, sizeof v);
        return 0;
    }
    if (number == SOCKOPT_SNDTIMEO || number == SOCKOPT_RCVTIMEO) {
        timeval tv;
        socklen_t len = sizeof tv;
        int name = number == SOCKOPT_SNDTIMEO ? SO_SNDTIMEO : SO_RCVTIMEO;
        if (sockGetOpt(m_fd, SOL_SOCKET, name, &tv, &len) != 0)
            return -1;
        // Timeouts come back in whole ms, dropping any leftover microseconds.
        int ms = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        std::memcpy(value, &ms, sizeof ms);
        return 0;
    }
    return -1;
}

int Socket::getLocalAddress(Address& out)
{
    *out.lengthRef() = sizeof(sockaddr_storage);
    // Only the store and length are filled; the kind stays as out had it, and the port accessors
    // read the store only for an IPv4 kind.
    return sockGetName(m_fd, out.getStorage(), out.lengthRef());
}

} // namespace NATTraver
} // namespace Vantor

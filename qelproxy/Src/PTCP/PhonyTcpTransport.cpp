// PTCP transport over an adopted UDP socket, and the process-wide reactor and timer threads.
#include "PTCP/PhonyTcpTransport.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"
#include "PTCP/PtcpCounters.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace Vantor {
namespace Qel {

using namespace Infra;
using NATTraver::Address;
using NATTraver::Socket;

namespace {

// Datagrams read in one reactor round; the rest waits for the next round, so one
// flooded socket cannot hold the reactor thread.
const int kMaxDatagramsPerRound = 256;

bool isValidSockfd(int fd)
{
    int type = 0;
    socklen_t len = sizeof type;
    if (fd < 0 || (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 && (errno == ENOTSOCK || errno == EBADF))) {
        QEL_LOG_ERROR("%s:%d, ioctlsocket failed, invalid socket handle\n", __FUNCTION__, __LINE__);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return true;
}

int readInt(const void* value, int length, int& out)
{
    if (!value || length < static_cast<int>(sizeof(int)))
        return -1;
    std::memcpy(&out, value, sizeof out);
    return 0;
}

// The threads are created on first use and stopped, joined and freed at exit; after that
// instance() gives null. The locks are never destroyed, as exit handlers still take them.
CMutex& reactorLock()
{
    static CMutex* lock = new CMutex();
    return *lock;
}
CPhonyTcpReactor* s_reactor = nullptr;
bool s_reactorGone = false;

CMutex& timerLock()
{
    static CMutex* lock = new CMutex();
    return *lock;
}
CPhonyTcpTimer* s_timer = nullptr;
bool s_timerGone = false;

template <class T> void endAtExit(CMutex& lock, T*& instance, bool& gone)
{
    T* t;
    {
        CMutexGuard guard(lock);
        t = instance;
        instance = nullptr;
        gone = true;
    }
    if (t) {
        t->stop();
        delete t;
    }
}

void stopReactorAtExit()
{
    endAtExit(reactorLock(), s_reactor, s_reactorGone);
}
void stopTimerAtExit()
{
    endAtExit(timerLock(), s_timer, s_timerGone);
}

// The transport whose datagrams the reactor thread is handing in, and how many segments
// of it wait for their read report. Only the reactor thread touches them.
thread_local CPhonyTcpTransport* t_readingFor = nullptr;
thread_local int t_readsOwed = 0;

} // namespace

// The read reports of the datagrams one receive call took go out after the last of them, one
// per segment as ever, and before any other report, so the order of reports stays as it was.
// A reader woken by the first then finds those segments in place instead of meeting the
// reactor on the connection's lock after every one of them.
void CPhonyTcpTransport::payReadReports()
{
    if (t_readingFor != this)
        return;
    while (t_readsOwed > 0) {
        --t_readsOwed;
        if (m_notify)
            m_notify->onReadEnable();
    }
}

CPhonyTcpTransport::CPhonyTcpTransport(IPtcpNotify* notify, int value)
    : m_sock_handle(-1), m_notify(notify), m_tcp(new CPhonyTcp(this)), m_socketPtr(nullptr), m_peer(new Address()),
      m_recvTimer(new CRecvTimer(this, value))
{
}

CPhonyTcpTransport::~CPhonyTcpTransport()
{
    delete m_tcp;
    delete m_peer;
    delete m_socketPtr; // the handle stays open: the caller owns it
    delete m_recvTimer;
    m_sock_handle = -1;
}

int CPhonyTcpTransport::bind(int handle)
{
    if (!isValidSockfd(handle)) {
        QEL_LOG_ERROR("%s:%d, this fd is not a valid sockfd.\n", __FUNCTION__, __LINE__);
        return -1;
    }
    m_sock_handle = handle;
    delete m_socketPtr;
    m_socketPtr = new Memory::TSharedPtr<Socket>(new Socket(handle, false));
    (*m_socketPtr)->setSockType(true);
    if ((*m_socketPtr)->getFd() != m_sock_handle) {
        QEL_LOG_ERROR("%s:%d, m_sock_handle = %d, current socket fd = %d\n", __FUNCTION__, __LINE__, m_sock_handle,
                      (*m_socketPtr)->getFd());
        return -1;
    }
    return 0;
}

int CPhonyTcpTransport::doConnect(bool active)
{
    if (!m_socketPtr) {
        QEL_LOG_ERROR("%s %d invalid process on user , must be bind before listen or connect!\n", __FUNCTION__,
                      __LINE__);
        return -1;
    }
    (*m_socketPtr)->connect(*m_peer, 0);
    if (active && m_tcp->connect() < 0) {
        QEL_LOG_ERROR("%s:%d, connect ptcp stack failed.\n", __FUNCTION__, __LINE__);
        return -1;
    }
    return 0;
}

int CPhonyTcpTransport::open(const char* ip, int port, bool active)
{
    if (!ip || port <= 0 || port > 65535)
        return -1;
    *m_peer = Address(ip, static_cast<unsigned short>(port));
    if (active) {
        if (doConnect(true) != 0) {
            QEL_LOG_ERROR("%s %d do connect failed!this:%p\n", __FUNCTION__, __LINE__, static_cast<void*>(this));
            return -1;
        }
    } else if (doConnect(false) != 0) {
        return -1;
    }
    // A connection the reactor or the timer refused would never receive: the open fails.
    return m_recvTimer->startTimer() ? 0 : -1;
}

int CPhonyTcpTransport::connect(const char* ip, int port)
{
    return open(ip, port, true);
}

int CPhonyTcpTransport::listen(const char* ip, int port)
{
    return open(ip, port, false);
}

int CPhonyTcpTransport::setsockopt(int option, const void* value, int length)
{
    int v = 0;
    if (readInt(value, length, v) != 0)
        return -1;
    switch (option) {
    case 0:
        return m_tcp->setOption(3, v);
    case 1:
    case 3:
        if (!m_socketPtr
            || (*m_socketPtr)->setOption(option == 1 ? NATTraver::SOCKOPT_SNDBUF : NATTraver::SOCKOPT_RCVBUF, v) != 0) {
            QEL_LOG_ERROR("%s %d set sock opt failed!\n", __FUNCTION__, __LINE__);
            return -1;
        }
        return 0;
    case 2:
        return m_tcp->setOption(2, v);
    case 4:
        return m_tcp->setOption(0, v);
    case 5:
        return m_tcp->setOption(1, v);
    case 6:
        return m_tcp->setOption(5, v);
    case 7:
        return m_tcp->setOption(4, v);
    case 8:
        return m_tcp->setOption(6, v);
    default:
        QEL_LOG_ERROR("%s %d option[%d] is not support!\n", __FUNCTION__, __LINE__, option);
        return -1;
    }
}

int CPhonyTcpTransport::getsockopt(int option, void* value, int length)
{
    if (!value || length < static_cast<int>(sizeof(int)))
        return -1;
    static const int kConnOption[] = {3, -1, 2, -1, 0, 1, 5, 4, -1};
    const int conn = option >= 0 && option < 9 ? kConnOption[option] : -1;
    if (conn < 0) {
        QEL_LOG_ERROR("%s %d option[%d] is not support!\n", __FUNCTION__, __LINE__, option);
        return -1;
    }
    int v = 0;
    if (m_tcp->getOption(conn, &v) != 0)
        return -1;
    std::memcpy(value, &v, sizeof v);
    return 0;
}

void CPhonyTcpTransport::stopRecvTimer()
{
    m_recvTimer->stopTimer();
}

void CPhonyTcpTransport::close()
{
    m_recvTimer->stopTimer();
    delete this;
}

void CPhonyTcpTransport::handleTimeout(uint64_t now)
{
    m_tcp->notifyClock(now);
}

void CPhonyTcpTransport::OnTcpConnected(CPhonyTcp* tcp)
{
    payReadReports();
    if (tcp == m_tcp && m_notify)
        m_notify->onConnect(0);
}

void CPhonyTcpTransport::OnTcpReadEnable(CPhonyTcp* tcp)
{
    if (tcp != m_tcp || !m_notify)
        return;
    if (t_readingFor == this)
        ++t_readsOwed;
    else
        m_notify->onReadEnable();
}

void CPhonyTcpTransport::OnTcpWriteEnable(CPhonyTcp* tcp)
{
    payReadReports();
    if (tcp == m_tcp && m_notify)
        m_notify->onWriteEnable();
}

void CPhonyTcpTransport::OnTcpClosed(CPhonyTcp* tcp, int)
{
    payReadReports();
    if (tcp != m_tcp || !m_notify)
        return;
    QEL_LOG_WARN("CPhonyTcpTransport::OnTcpClosed onException!\n");
    m_notify->onException(0);
}

int CPhonyTcpTransport::TcpWritePacket(CPhonyTcp* tcp, const PtcpPart* parts, int count)
{
    if (tcp != m_tcp || !m_socketPtr || !parts || count <= 0)
        return 0;
    NATTraver::IoVec items[NATTraver::kMaxGatherItems];
    const int n = count < NATTraver::kMaxGatherItems ? count : NATTraver::kMaxGatherItems;
    for (int i = 0; i < n; ++i) {
        items[i].data = reinterpret_cast<const char*>(parts[i].data);
        items[i].len = static_cast<int>(parts[i].len);
    }
    // A lost datagram is repaired by retransmission.
    (*m_socketPtr)->sendv(items, n, 0);
    return 0;
}

void CPhonyTcpTransport::TcpWritePackets(CPhonyTcp* tcp, const PtcpDatagram* datagrams, int count)
{
    if (tcp != m_tcp || !m_socketPtr || !datagrams || count <= 0)
        return;
    const int kBatch = 16;
    const int kParts = 4;
    iovec iov[kBatch][kParts];
    mmsghdr msgs[kBatch];
    for (int done = 0; done < count;) {
        const int n = count - done < kBatch ? count - done : kBatch;
        std::memset(msgs, 0, sizeof(mmsghdr) * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const PtcpDatagram& d = datagrams[done + i];
            const int parts = d.count < kParts ? d.count : kParts;
            for (int k = 0; k < parts; ++k) {
                iov[i][k].iov_base = const_cast<uint8_t*>(d.parts[k].data);
                iov[i][k].iov_len = d.parts[k].len;
            }
            msgs[i].msg_hdr.msg_iov = iov[i];
            msgs[i].msg_hdr.msg_iovlen = static_cast<size_t>(parts > 0 ? parts : 0);
        }
        const int sent = ::sendmmsg(m_sock_handle, msgs, static_cast<unsigned>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // As with one datagram at a time, a datagram the socket refuses is lost and repaired
        // by retransmission; the ones after it are still tried.
        done += sent > 0 ? sent : 1;
    }
}

bool CPhonyTcpTransport::CRecvTimer::startTimer()
{
    if (!m_transport->m_socketPtr) {
        QEL_LOG_ERROR("m_transport->m_socketPtr is NULL!\n");
        return false;
    }
    const int fd = m_transport->m_sock_handle;
    CPhonyTcpReactor* reactor = CPhonyTcpReactor::instance();
    CPhonyTcpTimer* timer = CPhonyTcpTimer::instance();
    if (!reactor || !timer)
        return false; // the process is exiting
    if (reactor->registFd(fd, ReactorHandler(&CRecvTimer::recvData, this)) != 0) {
        QEL_LOG_ERROR("%s %d reactor refused fd[%d]!\n", __FUNCTION__, __LINE__, fd);
        return false;
    }
    if (!timer->attach(PtcpTimerCallback(&CPhonyTcpTransport::handleTimeout, m_transport))) {
        reactor->unregistFd(fd);
        return false;
    }
    m_started = true;
    return true;
}

bool CPhonyTcpTransport::CRecvTimer::stopTimer()
{
    if (!m_transport->m_socketPtr)
        QEL_LOG_TRACE("m_transport->m_socketPtr is NULL!\n");
    if (!m_started)
        return false;
    m_started = false;
    if (CPhonyTcpReactor* reactor = CPhonyTcpReactor::instance())
        reactor->unregistFd(m_transport->m_sock_handle);
    CPhonyTcpTimer* timer = CPhonyTcpTimer::instance();
    return timer && timer->detach(PtcpTimerCallback(&CPhonyTcpTransport::handleTimeout, m_transport));
}

bool CPhonyTcpTransport::CRecvTimer::recvData(int fd)
{
    // Handlers do not nest: the reactor calls one at a time.
    t_readingFor = m_transport;
    t_readsOwed = 0;
    const bool keep = readRound(fd);
    m_transport->payReadReports();
    t_readingFor = nullptr;
    return keep;
}

bool CPhonyTcpTransport::CRecvTimer::readRound(int fd)
{
    // One system call takes up to a batch of datagrams; each still goes to the connection
    // alone and in arrival order. A batch that comes back short means the socket was empty,
    // so no further (empty) read is needed to find that out.
    char bufs[kRecvBatch][kRecvBufferSize];
    iovec iov[kRecvBatch];
    mmsghdr msgs[kRecvBatch];
    for (int taken = 0; taken < kMaxDatagramsPerRound;) {
        const int left = kMaxDatagramsPerRound - taken;
        const int want = left < kRecvBatch ? left : kRecvBatch;
        std::memset(msgs, 0, sizeof(mmsghdr) * static_cast<size_t>(want));
        for (int i = 0; i < want; ++i) {
            iov[i].iov_base = bufs[i];
            iov[i].iov_len = kRecvBufferSize;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = ::recvmmsg(fd, msgs, static_cast<unsigned>(want), MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            QEL_LOG_ERROR("%s:%d, sock recv failed, act_len = %d\n", __FUNCTION__, __LINE__, -1);
            return true;
        }
        for (int i = 0; i < got; ++i) {
            const unsigned len = msgs[i].msg_len;
            // MSG_TRUNC gives a longer datagram's real length, so a cut one is never taken.
            if ((msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 || len > static_cast<unsigned>(kRecvBufferSize)) {
                QEL_LOG_WARN("%s:%d, datagram of %u bytes exceeds %d, dropped\n", __FUNCTION__, __LINE__, len,
                             kRecvBufferSize);
                continue;
            }
            if (len == 0) {
                QEL_LOG_ERROR("%s:%d, sock recv failed, act_len = %d\n", __FUNCTION__, __LINE__, 0);
                continue;
            }
            if (!m_transport->m_tcp->notifyPacket(reinterpret_cast<const uint8_t*>(bufs[i]), len)) {
                QEL_LOG_ERROR("%s %d notify packet failed!\n", __FUNCTION__, __LINE__);
                m_transport->payReadReports();
                if (m_transport->m_notify)
                    m_transport->m_notify->onException(0);
                return false;
            }
        }
        m_transport->payReadReports();
        taken += got;
        if (got < want)
            return true;
    }
    return true;
}

CPhonyTcpReactor::CPhonyTcpReactor() : CThread("Phony Tcp Reactor", 64, 0, 0) {}

CPhonyTcpReactor* CPhonyTcpReactor::instance()
{
    CMutexGuard guard(reactorLock());
    if (!s_reactor && !s_reactorGone) {
        CPhonyTcpReactor* r = new CPhonyTcpReactor();
        r->CreateThread();
        // The select reactor belongs to the thread that dispatches it.
        for (int i = 0; i < 1000 && r->getThreadId() == -1; ++i)
            CThread::sleep(1);
        {
            CMutexGuard hold(r->m_lock);
            r->m_reactor = createReactorImp(2, r->getThreadId());
        }
        if (std::atexit(stopReactorAtExit) != 0)
            QEL_LOG_ERROR("CPhonyTcpReactor atexit failed\n");
        s_reactor = r;
    }
    return s_reactor;
}

Memory::TSharedPtr<IReactorImp> CPhonyTcpReactor::reactor()
{
    CMutexGuard guard(m_lock);
    return m_reactor;
}

int CPhonyTcpReactor::registFd(int fd, const ReactorHandler& handler)
{
    Memory::TSharedPtr<IReactorImp> r = reactor();
    return r.get() ? r->registFd(fd, handler) : -1;
}

int CPhonyTcpReactor::unregistFd(int fd)
{
    Memory::TSharedPtr<IReactorImp> r = reactor();
    return r.get() ? r->unregistFd(fd) : -1;
}

void CPhonyTcpReactor::stop()
{
    QEL_LOG_WARN("Stop CPhonyTcpReactor\n");
    if (!isStopped())
        DestroyThread();
}

void CPhonyTcpReactor::threadProc()
{
    while (keepRunning()) {
        Memory::TSharedPtr<IReactorImp> r = reactor();
        if (!r.get()) {
            CThread::sleep(10);
            continue;
        }
        timeval wait;
        wait.tv_sec = 0;
        wait.tv_usec = 10000;
        r->dispatch(&wait);
    }
}

CPhonyTcpTimer::CPhonyTcpTimer() : CThread("Phony Tcp Timer", 64, 0, 0), TimerCallSignal(kSlots) {}

CPhonyTcpTimer* CPhonyTcpTimer::instance()
{
    CMutexGuard guard(timerLock());
    if (!s_timer && !s_timerGone) {
        CPhonyTcpTimer* t = new CPhonyTcpTimer();
        t->CreateThread();
        if (std::atexit(stopTimerAtExit) != 0)
            QEL_LOG_ERROR("CPhonyTcpTimer atexit failed\n");
        s_timer = t;
    }
    return s_timer;
}

bool CPhonyTcpTimer::attach(const PtcpTimerCallback& callback)
{
    CMutexGuard guard(m_lock);
    const int rc = TimerCallSignal.attach(callback);
    if (rc < 0) {
        QEL_LOG_ERROR("TimerCallSignal attach failed, ret: %d\n", rc);
        return false;
    }
    return true;
}

bool CPhonyTcpTimer::detach(const PtcpTimerCallback& callback)
{
    CMutexGuard guard(m_lock);
    return TimerCallSignal.detach(callback) >= 0;
}

int CPhonyTcpTimer::attached()
{
    return TimerCallSignal.attachedCount();
}

void CPhonyTcpTimer::stop()
{
    QEL_LOG_WARN("Stop CPhonyTcpTimer\n");
    if (!isStopped())
        DestroyThread();
}

void CPhonyTcpTimer::threadProc()
{
    // Each tick starts 10 ms after the previous one started, so the time a round takes does
    // not stretch the period, and a late wake-up moves the ticks after it, as a plain sleep
    // between rounds does. A fixed grid of 10 ms slots read the millisecond clock exactly
    // 10 ms apart, which put the resend spacing of marked records (min(srtt, 200) ms) on its
    // edge on a 20 ms path: more marks were dropped and lossy transfers ran about 5 % slower.
    using Steady = std::chrono::steady_clock;
    const Steady::duration period = std::chrono::milliseconds(kPeriodMs);
    Steady::time_point next = Steady::now();
    while (keepRunning()) {
        const Steady::time_point start = Steady::now();
        const int64_t lateUs = std::chrono::duration_cast<std::chrono::microseconds>(start - next).count();
        ptcpCount(kPtcpTicks);
        if (lateUs > 0) {
            ptcpCount(kPtcpTickLateUs, static_cast<uint64_t>(lateUs));
            ptcpCountMax(kPtcpTickLateMaxUs, static_cast<uint64_t>(lateUs));
        }
        {
            CMutexGuard guard(m_lock);
            TimerCallSignal.emit(getElapsedMs());
        }
        next = start + period;
        std::this_thread::sleep_until(next);
    }
}

} // namespace Qel
} // namespace Vantor

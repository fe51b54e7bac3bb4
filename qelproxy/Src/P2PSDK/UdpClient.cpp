#include "P2PSDK/UdpClient.h"

#include "Infra3/Log.h"
#include "Infra3/Mutex.h"
#include "Infra3/Time.h"
#include "P2PSDK/UdpSend.h"

#include <cstdlib>

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;
using NATTraver::Address;
using NATTraver::Socket;

CUdpClient::CUdpClient(IUdpClientNotify* notify) : m_notify(notify) {}

CUdpClient::~CUdpClient()
{
    // Owners close first; should one not, the thread must not call into freed memory.
    unregisterPoll();
    CMutexGuard guard(m_socketLock);
    m_socket.reset();
    m_broadcast.reset();
}

bool CUdpClient::init(const Address* bindTo)
{
    TSharedPtr<Socket> s(new Socket(true));
    // The descriptor exists before the poll starts reading it; without a bind the
    // system gives it a port at the first send.
    if (s->createSocket(bindTo ? *bindTo : Address()) < 0)
        return false;
    if (bindTo) {
        Address a = *bindTo;
        s->bind(a);
    }
    s->setConnected(true);
    {
        CMutexGuard guard(m_socketLock);
        m_socket = s;
    }
    CUdpClientSingleThread* thread = CUdpClientSingleThread::instance();
    if (!thread)
        return false; // the process is exiting
    thread->addTask(UdpPollTask(&CUdpClient::onPoll, this));
    return true;
}

bool CUdpClient::onPoll()
{
    m_notify->onPacket();
    m_notify->onBroadCast();
    const int64_t start = m_timerStart.load();
    if (start != 0) {
        const int64_t passed = Infra::getCalendarSeconds() - start;
        int64_t armed = start;
        // A clock stepped back fires it too; a new arming meanwhile is kept.
        if ((passed >= m_timerPeriod.load() || passed < 0) && m_timerStart.compare_exchange_strong(armed, 0))
            m_notify->onTimer();
    }
    return true;
}

void CUdpClient::unregisterPoll()
{
    if (CUdpClientSingleThread* thread = CUdpClientSingleThread::existing())
        thread->removeTask(UdpPollTask(&CUdpClient::onPoll, this));
}

void CUdpClient::close()
{
    unregisterPoll();
    {
        CMutexGuard guard(m_socketLock);
        m_socket.reset();
    }
    // Last: the owner may delete itself, and this client, in onClose.
    IUdpClientNotify* notify = m_notify;
    notify->onClose();
}

void CUdpClient::setTimer(int seconds)
{
    m_timerPeriod.store(seconds);
    int64_t now = Infra::getCalendarSeconds();
    m_timerStart.store(now != 0 ? now : 1);
}

TSharedPtr<Socket> CUdpClient::mainSocket()
{
    CMutexGuard guard(m_socketLock);
    return m_socket;
}

TSharedPtr<Socket> CUdpClient::broadcastSocket()
{
    CMutexGuard guard(m_socketLock);
    return m_broadcast;
}

TSharedPtr<Socket> CUdpClient::getSocket() { return mainSocket(); }

int CUdpClient::sendTo(const char* data, int len, const Address& to)
{
    TSharedPtr<Socket> s = mainSocket();
    return s ? sendDatagram(*s, data, len, to) : -1;
}

int CUdpClient::recvFrom(char* buf, int size, Address& from)
{
    TSharedPtr<Socket> s = mainSocket();
    return s ? s->recvFrom(buf, size, from, 0) : -1;
}

bool CUdpClient::bindBroadCastPort()
{
    TSharedPtr<Socket> s(new Socket(true));
    Address any("0.0.0.0", static_cast<unsigned short>(kLanBroadcastPort));
    if (s->createSocket(any) < 0) {
        QEL_LOG_ERROR("create socket fail\n");
        return false;
    }
    // Before the bind, or it has no effect here: then every device of the host hears
    // the broadcasts.
    s->setOption(NATTraver::SOCKOPT_REUSEADDR, 1);
    if (s->bind(any) != 0)
        return false;
    {
        CMutexGuard guard(m_socketLock);
        m_broadcast = s;
    }
    QEL_LOG_TRACE("bind success, port:%d\n", kLanBroadcastPort);
    return true;
}

int CUdpClient::recvBroadCast(char* buf, int size, Address& from, int waitMs)
{
    TSharedPtr<Socket> s = broadcastSocket();
    return s ? s->recvFrom(buf, size, from, waitMs) : -1;
}

void CUdpClient::closeBroadCastPort()
{
    TSharedPtr<Socket> s = broadcastSocket();
    if (s)
        s->close();
}

namespace {
Infra::CMutex& singletonLock()
{
    static Infra::CMutex lock;
    return lock;
}
std::atomic<CUdpClientSingleThread*> g_udpThread{nullptr};
std::atomic<bool> g_udpThreadEnded{false}; // stopped at exit: no new thread then
} // namespace

CUdpClientSingleThread::CUdpClientSingleThread() : CThread("udp client thread", 64, 0, 0) { CreateThread(); }

CUdpClientSingleThread* CUdpClientSingleThread::instance()
{
    CUdpClientSingleThread* t = g_udpThread.load();
    if (t)
        return t;
    CMutexGuard guard(singletonLock());
    t = g_udpThread.load();
    if (!t && !g_udpThreadEnded.load()) {
        t = new CUdpClientSingleThread;
        g_udpThread.store(t);
        if (atexit(&CUdpClientSingleThread::stopAtExit) != 0)
            QEL_LOG_ERROR("CUdpClientSingleThread atexit failed\n");
    }
    return t;
}

CUdpClientSingleThread* CUdpClientSingleThread::existing() { return g_udpThread.load(); }

void CUdpClientSingleThread::stopAtExit()
{
    CUdpClientSingleThread* t;
    {
        CMutexGuard guard(singletonLock());
        g_udpThreadEnded.store(true);
        t = g_udpThread.exchange(nullptr);
    }
    if (t) {
        t->stop();
        delete t; // joins the body
    }
}

void CUdpClientSingleThread::stop()
{
    if (!isStopped()) {
        DestroyThread();
        QEL_LOG_WARN("Stop CUdpClientSingleThread\n");
    }
}

void CUdpClientSingleThread::addTask(const UdpPollTask& task)
{
    CMutexGuard guard(m_lock);
    m_tasks.push_back(Task{task, false});
}

void CUdpClientSingleThread::removeTask(const UdpPollTask& task)
{
    // The lock waits for a pass on another thread to end.
    CMutexGuard guard(m_lock);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->removed || !(it->fn == task))
            continue;
        // From a task itself the pass is walking the list: it drops the entry after.
        if (m_walkingThread == Infra::getCurrentThreadId())
            it->removed = true;
        else
            m_tasks.erase(it);
        return;
    }
}

void CUdpClientSingleThread::threadProc()
{
    while (keepRunning()) {
        {
            CMutexGuard guard(m_lock);
            m_walkingThread = Infra::getCurrentThreadId();
            for (Task& t : m_tasks) {
                if (!t.removed && !t.fn())
                    t.removed = true;
            }
            m_tasks.remove_if([](const Task& t) { return t.removed; });
            m_walkingThread = -1;
        }
        ++m_passes;
        CThread::sleep(kPeriodMs);
    }
}

} // namespace Qel
} // namespace Vantor

/*
 * Runs a select-based reactor: descriptors and their handlers sit in an ordered map under one
 * mutex. Each dispatch takes a snapshot of the set, waits once without the lock, then calls the
 * handler of each ready descriptor in ascending order. A handler that returns false is
 * unregistered after the pass. createReactorImp builds this select variant for any kind.
 */
#include "nattraver/net/qelreactor/Reactor.h"

#include "Infra3/Log.h"
#include "Infra3/Thread.h"
#include "nattraver/net/SockApi.h"

#include <new>
#include <vector>

namespace Vantor {
namespace Qel {

using NATTraver::sockLastError;
using NATTraver::sockSelect;

ReactorSelect::ReactorSelect(int ownerThreadId) : m_maxFd(-1), m_ownerThreadId(ownerThreadId)
{
}

ReactorSelect::~ReactorSelect()
{
}

int ReactorSelect::getFdCount()
{
    Infra::CMutexGuard guard(m_lock);
    return static_cast<int>(m_handlers.size());
}

int ReactorSelect::registFd(int fd, const ReactorHandler& handler)
{
    if (Infra::getCurrentThreadId() != m_ownerThreadId)
        QEL_LOG_TRACE("regist with diff thread!");
    // Descriptor 0 is refused along with negative ones.
    if (fd <= 0)
        return -1;
    if (fd >= kMaxFds) {
        QEL_LOG_ERROR("registFd [%d] beyond the select limit %d!", fd, kMaxFds);
        return -1;
    }
    Infra::CMutexGuard guard(m_lock);
    // m_maxFd only grows; unregistFd leaves it as it is, but the wait set still holds only
    // registered descriptors.
    if (fd > m_maxFd)
        m_maxFd = fd;
    m_handlers[fd] = handler;
    QEL_LOG_TRACE("registFd Inner [%d]!!!", fd);
    return 0;
}

int ReactorSelect::unregistFd(int fd)
{
    if (Infra::getCurrentThreadId() != m_ownerThreadId)
        QEL_LOG_TRACE("unregistFd with diff thread!");
    if (fd <= 0)
        return -1;
    Infra::CMutexGuard guard(m_lock);
    m_handlers.erase(fd);
    QEL_LOG_TRACE("unregistFd Inner [%d]!!!", fd);
    return 0;
}

int ReactorSelect::dispatch(timeval* timeout)
{
    fd_set working;
    FD_ZERO(&working);
    // The snapshot lets the wait run without the lock, so a descriptor registered during the wait
    // is first served on the next pass.
    std::vector<int> fds;
    int maxFd;
    {
        Infra::CMutexGuard guard(m_lock);
        for (const auto& entry : m_handlers) {
            FD_SET(entry.first, &working);
            fds.push_back(entry.first);
        }
        maxFd = m_maxFd;
    }
    if (fds.empty()) {
        // With nothing registered the call still spends the time-out, e.g. 1 s and 500000 us sleep
        // 1500 ms; a null time-out returns at once.
        if (timeout)
            Infra::CThread::sleep(static_cast<unsigned>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000));
        return -1;
    }
    // Linux select writes the time left back; callers expect their time-out unchanged.
    timeval wait;
    if (timeout)
        wait = *timeout;
    int rc = sockSelect(maxFd + 1, &working, nullptr, nullptr, timeout ? &wait : nullptr);
    if (rc < 0) {
        int err = sockLastError();
        // An interrupted or would-block wait counts as an empty pass, not an error.
        return err == NATTraver::SOCK_ERR_WOULDBLOCK || err == NATTraver::SOCK_ERR_INTR ? 0 : -1;
    }
    if (rc == 0)
        return 0;

    std::vector<int> removals;
    {
        Infra::CMutexGuard guard(m_lock);
        for (int fd : fds) {
            if (!FD_ISSET(fd, &working))
                continue;
            auto it = m_handlers.find(fd);
            if (it == m_handlers.end())
                continue; // removed by an earlier handler of this pass
            if (it->second.empty()) {
                QEL_LOG_ERROR("Select Inner ERROR!!!");
                continue;
            }
            // Called through a copy, so the map entry can be replaced or erased while the handler
            // runs.
            ReactorHandler handler = it->second;
            if (!handler(fd))
                removals.push_back(fd);
        }
    }
    // Done after the guard is released, because unregistFd takes the same lock.
    for (int fd : removals)
        unregistFd(fd);
    return 0;
}

Memory::TSharedPtr<IReactorImp> createReactorImp(int /*kind*/, int ownerThreadId)
{
    ReactorSelect* reactor = new (std::nothrow) ReactorSelect(ownerThreadId);
    if (!reactor)
        return Memory::TSharedPtr<IReactorImp>();
    return Memory::TSharedPtr<IReactorImp>(reactor);
}

} // namespace Qel
} // namespace Vantor

/*
 * Runs a thread that, each round, dispatches every reactor without blocking while holding the
 * lock, then calls the owner's callback and sleeps kRoundMs. The single reactor is made lazily by
 * getReactor and bound to the driver thread's id. The destructor stops the thread before dropping
 * the reactors, so no dispatch runs on a released one.
 */
#include "Proxy/ProxyEventDriver.h"

namespace Vantor {
namespace Qel {

using Infra::CMutexGuard;
using Memory::TSharedPtr;

CProxyEventDriver::CProxyEventDriver(const DriverCallback& callback, void* /*unused*/)
    : Infra::CThread("Proxy Event Driver", 64, 0, 0), m_callback(callback)
{
    CreateThread();
}

CProxyEventDriver::~CProxyEventDriver()
{
    DestroyThread();
    CMutexGuard guard(m_lock);
    m_reactors.clear();
}

TSharedPtr<IReactorImp> CProxyEventDriver::getReactor()
{
    {
        CMutexGuard guard(m_lock);
        if (!m_reactors.empty())
            return m_reactors.front();
    }
    // A thread id of -1 means the thread has not started; the reactor is bound to that id, so one
    // short wait gives the thread time to start.
    if (getThreadId() == -1)
        Infra::CThread::sleep(100);
    // Checked again under the lock, since another caller may have made the reactor in the
    // meantime.
    CMutexGuard guard(m_lock);
    if (m_reactors.empty()) {
        TSharedPtr<IReactorImp> reactor = createReactorImp(2, getThreadId());
        if (!reactor)
            return reactor;
        m_reactors.push_back(reactor);
    }
    return m_reactors.front();
}

void CProxyEventDriver::threadProc()
{
    while (keepRunning()) {
        {
            CMutexGuard guard(m_lock);
            for (const TSharedPtr<IReactorImp>& reactor : m_reactors) {
                timeval none = {0, 0};
                reactor->dispatch(&none);
            }
        }
        if (!m_callback.empty())
            m_callback();
        Infra::CThread::sleep(kRoundMs);
    }
}

} // namespace Qel
} // namespace Vantor

/*
 * Runs a timer thread that, every 10 ms, passes the current elapsed time to each attached handler
 * in order and drops any handler that returns false. attach and the pass share the handler list
 * under one mutex.
 */
#include "nattraver/net/NATEventDriver.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"

namespace Vantor {
namespace NATTraver {

CNATEventDriver::CNATEventDriver() : Infra::CThread("Nat Event Driver", 64, 0, 0)
{
}

CNATEventDriver::~CNATEventDriver()
{
    // The body uses this object's members: it must end before they go.
    stop();
    Infra::CMutexGuard guard(m_lock);
    m_handlers.clear();
}

void CNATEventDriver::attach(const TimeHandler& handler)
{
    Infra::CMutexGuard guard(m_lock);
    m_handlers.push_back(handler);
    QEL_LOG_INFO("attach event, total event count[%d]", static_cast<int>(m_handlers.size()));
}

bool CNATEventDriver::start()
{
    if (!isStopped())
        return false;
    return CreateThread();
}

bool CNATEventDriver::stop()
{
    if (isStopped())
        return false;
    return DestroyThread();
}

int CNATEventDriver::getHandlerCount()
{
    Infra::CMutexGuard guard(m_lock);
    return static_cast<int>(m_handlers.size());
}

void CNATEventDriver::threadProc()
{
    while (keepRunning()) {
        // Time is read once per pass, so every handler in the pass sees the same now.
        uint64_t now = Infra::getElapsedMs();
        {
            Infra::CMutexGuard guard(m_lock);
            for (auto it = m_handlers.begin(); it != m_handlers.end();) {
                if ((*it)(now))
                    ++it;
                else
                    it = m_handlers.erase(it);
            }
        }
        // The sleep follows the pass, so the period is 10 ms plus the handlers' run time.
        Infra::CThread::sleep(kPeriodMs);
    }
}

} // namespace NATTraver
} // namespace Vantor

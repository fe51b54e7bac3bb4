/*
 * Runs the proxy channels' polled tasks. Each CProxySingleThread calls its tasks in list order on
 * every pass and drops any task that returns false. The process-wide pool, made once by instance,
 * places each new task on its least-loaded thread. Because a pass holds the thread's task lock,
 * removeTask waits for it, which is what makes a true detach final.
 */
#include "Proxy/ProxyThreadPool.h"

#include <cstdlib>

#include "Infra3/Log.h"

namespace Vantor {
namespace Qel {

CProxySingleThread::CProxySingleThread() : Infra::CThread("ProxyChannel Thread", 64, 0, 0)
{
    CreateThread();
}

CProxySingleThread::~CProxySingleThread()
{
    if (!isStopped())
        DestroyThread();
}

void CProxySingleThread::addTask(const ProxyTask& task)
{
    Infra::CMutexGuard g(m_taskLock);
    m_tasks.push_back(task);
}

bool CProxySingleThread::removeTask(const ProxyTask& task)
{
    Infra::CMutexGuard g(m_taskLock);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (*it == task) {
            m_tasks.erase(it);
            return true;
        }
    }
    return false;
}

size_t CProxySingleThread::taskCount()
{
    Infra::CMutexGuard g(m_taskLock);
    return m_tasks.size();
}

bool CProxySingleThread::hasTask(const ProxyTask& task)
{
    Infra::CMutexGuard g(m_taskLock);
    for (const ProxyTask& t : m_tasks)
        if (t == task)
            return true;
    return false;
}

void CProxySingleThread::threadProc()
{
    // The lock spans the whole pass, so addTask, removeTask and taskCount on this thread wait
    // until every task has run once.
    while (keepRunning()) {
        {
            Infra::CMutexGuard g(m_taskLock);
            for (auto it = m_tasks.begin(); it != m_tasks.end();) {
                if ((*it)())
                    ++it;
                else
                    it = m_tasks.erase(it);
            }
        }
        sleep(10);
    }
}

namespace {
Infra::CMutex s_poolLock;
CProxyThreadPool* s_pool = nullptr;
} // namespace

CProxyThreadPool* CProxyThreadPool::instance(unsigned count)
{
    Infra::CMutexGuard g(s_poolLock);
    if (!s_pool) {
        // Never deleted: channels may still detach while the process exits.
        s_pool = new CProxyThreadPool(count == 0 ? 1 : count);
        if (atexit(&CProxyThreadPool::stopAtExit) != 0)
            QEL_LOG_ERROR("CProxyThreadPool atexit failed\n");
    }
    return s_pool;
}

void CProxyThreadPool::stopAtExit()
{
    Infra::CMutexGuard g(s_poolLock);
    if (!s_pool)
        return;
    s_pool->stop();
    // The pool itself stays for late detaches; its ended threads are released (joined).
    std::vector<std::shared_ptr<CProxySingleThread>> gone;
    {
        Infra::CMutexGuard list(s_pool->m_lock);
        gone.swap(s_pool->m_threads);
    }
}

CProxyThreadPool::CProxyThreadPool(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        m_threads.push_back(std::make_shared<CProxySingleThread>());
}

// Returns a copy, so callers walk the threads without holding m_lock.
std::vector<std::shared_ptr<CProxySingleThread>> CProxyThreadPool::threads()
{
    Infra::CMutexGuard g(m_lock);
    return m_threads;
}

unsigned CProxyThreadPool::threadCount()
{
    Infra::CMutexGuard g(m_lock);
    return static_cast<unsigned>(m_threads.size());
}

std::shared_ptr<CProxySingleThread> CProxyThreadPool::thread(unsigned index)
{
    Infra::CMutexGuard g(m_lock);
    return index < m_threads.size() ? m_threads[index] : nullptr;
}

CProxyThreadPool::~CProxyThreadPool()
{
    stop();
}

void CProxyThreadPool::attach(const ProxyTask& task)
{
    CProxySingleThread* least = nullptr;
    size_t fewest = 0;
    std::vector<std::shared_ptr<CProxySingleThread>> all = threads();
    for (auto& t : all) {
        size_t n = t->taskCount();
        // Strict < keeps the first thread on a tie: with counts 3, 1, 1 the second thread gets the
        // task. An empty pool drops the task.
        if (!least || n < fewest) {
            least = t.get();
            fewest = n;
        }
    }
    if (least)
        least->addTask(task);
}

bool CProxyThreadPool::detach(const ProxyTask& task)
{
    // Stops at the first thread that held the task.
    for (auto& t : threads())
        if (t->removeTask(task))
            return true;
    return false;
}

void CProxyThreadPool::stop()
{
    for (auto& t : threads())
        if (!t->isStopped())
            t->DestroyThread();
    QEL_LOG_WARN("Stop CProxyThreadPool\n");
}

} // namespace Qel
} // namespace Vantor

// The threads that run the proxy channels' TCP-reading tasks, each pass under the
// thread's task lock about every 10 ms. One pool per process.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "Infra3/Function.h"
#include "Infra3/Thread.h"
#include "qelproxy.h"

namespace Vantor {
namespace Qel {

typedef Infra::TFunction0<bool> ProxyTask;

class CProxySingleThread : public Infra::CThread {
public:
    CProxySingleThread();
    ~CProxySingleThread() override;

    void addTask(const ProxyTask& task);
    // Removes the first equal task; waits for a pass in progress.
    bool removeTask(const ProxyTask& task);
    size_t taskCount();
    bool hasTask(const ProxyTask& task);

protected:
    void threadProc() override;

private:
    Infra::CMutex m_taskLock;
    std::list<ProxyTask> m_tasks;
};

class CProxyThreadPool {
public:
    // The process-wide pool; the first call fixes the number of threads.
    static CProxyThreadPool* instance(unsigned count);
    // Exit handler of the process-wide pool.
    static void stopAtExit();

    explicit CProxyThreadPool(unsigned count);
    ~CProxyThreadPool();
    CProxyThreadPool(const CProxyThreadPool&) = delete;
    CProxyThreadPool& operator=(const CProxyThreadPool&) = delete;

    // To the thread with the fewest tasks (the first one on a tie).
    void attach(const ProxyTask& task);
    // Once it returns true the task is not running and will not run again.
    bool detach(const ProxyTask& task);
    void stop();

    unsigned threadCount();
    std::shared_ptr<CProxySingleThread> thread(unsigned index);

private:
    std::vector<std::shared_ptr<CProxySingleThread>> threads();

    Infra::CMutex m_lock; // guards the list, never held while a thread's task lock is waited for
    std::vector<std::shared_ptr<CProxySingleThread>> m_threads;
};

} // namespace Qel
} // namespace Vantor

// Named worker threads with a cooperative stop, and thread-specific values.
#pragma once

#include "QelExport.h"

#include <cstdint>
#include <memory>

namespace Vantor {
namespace Infra {

struct ThreadInternal;

// Base of every worker thread: a subclass supplies threadProc, which loops while
// keepRunning() is true. DestroyThread clears that flag and waits for the body.
class CThread {
public:
    CThread(const char* name, int priority = 64, int policy = 0, unsigned stackSize = 0);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool CreateThread();
    // From the body itself it returns at once; the body ends at its next keepRunning check.
    bool DestroyThread();
    bool isStopped() const;
    bool keepRunning() const;
    int getThreadId() const; // -1 until the body has started
    void setName(const char* name);
    // Full name (up to 31 characters); the system thread name holds its first 15.
    const char* getName() const;
    static void sleep(unsigned ms);

protected:
    virtual void threadProc() = 0;

private:
    static void* body(void* arg);
    std::shared_ptr<ThreadInternal> m_internal;
};

// Windows priority the library's scale maps to (policy 1 = real-time gives 15).
int mapThreadPriority(int policy, int priority);

// Process-wide list of the threads whose bodies are running.
class ThreadManagerInternal {
public:
    static ThreadManagerInternal* instance();
    void link(ThreadInternal* t);
    void unlink(ThreadInternal* t);
    int count();

private:
    ThreadManagerInternal();
    struct Impl;
    Impl* m_impl;
};

// One pointer-sized value per thread in one process-wide slot.
class CThreadLocalValue {
public:
    CThreadLocalValue();
    ~CThreadLocalValue();
    CThreadLocalValue(const CThreadLocalValue&) = delete;
    CThreadLocalValue& operator=(const CThreadLocalValue&) = delete;
    bool store(intptr_t value);
    intptr_t load() const; // 0 when nothing was stored on this thread

private:
    unsigned m_key;
    bool m_valid;
};

// The calling thread's last-error code, the current callback tag, the component client context.
void setLastError(uint32_t code);
uint32_t getLastError();
QEL_EXPORT void setCurrentFunctionTag(uint32_t tag);
uint32_t getCurrentFunctionTag();
void setClientContext(intptr_t context);
intptr_t getClientContext();

} // namespace Infra
} // namespace Vantor

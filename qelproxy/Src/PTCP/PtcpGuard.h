// Holds a re-entrant lock for a scope.
#pragma once

#include "Infra3/Mutex.h"

namespace Vantor {
namespace Qel {

class CPtcpGuard {
public:
    explicit CPtcpGuard(Infra::CReentrantMutex& m) : m_mutex(m) { m_mutex.lock(); }
    ~CPtcpGuard() { m_mutex.unlock(); }
    CPtcpGuard(const CPtcpGuard&) = delete;
    CPtcpGuard& operator=(const CPtcpGuard&) = delete;

private:
    Infra::CReentrantMutex& m_mutex;
};

} // namespace Qel
} // namespace Vantor

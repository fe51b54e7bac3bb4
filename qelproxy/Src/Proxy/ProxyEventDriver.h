// "Proxy Event Driver": the thread of one proxy client that lets its reactor report
// ready sockets and then calls the client's periodic work, every 10 ms.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "Infra3/Thread.h"
#include "Memory/SharedPtr.h"
#include "nattraver/net/qelreactor/Reactor.h"

#include <vector>

namespace Vantor {
namespace Qel {

typedef Infra::TFunction0<void> DriverCallback;

class CProxyEventDriver : public Infra::CThread {
public:
    // The second argument is accepted and not used.
    explicit CProxyEventDriver(const DriverCallback& callback, void* unused = nullptr);
    ~CProxyEventDriver() override;

    // Made on first use, bound to this thread (waiting 100 ms once for it to start).
    Memory::TSharedPtr<IReactorImp> getReactor();

    static const unsigned kRoundMs = 10;

protected:
    void threadProc() override;

private:
    Infra::CMutex m_lock;
    std::vector<Memory::TSharedPtr<IReactorImp>> m_reactors;
    DriverCallback m_callback;
};

} // namespace Qel
} // namespace Vantor

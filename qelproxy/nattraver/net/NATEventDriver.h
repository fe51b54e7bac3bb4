// Thread that calls its time handlers every 10 ms with the current time.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Thread.h"
#include "qelproxy.h"

#include <cstdint>
#include <list>

namespace Vantor {
namespace NATTraver {

// Gets getElapsedMs of the pass; false detaches it.
typedef Infra::TFunction1<bool, uint64_t> TimeHandler;

class CNATEventDriver : public Infra::CThread {
public:
    CNATEventDriver();
    ~CNATEventDriver() override;

    // Appends a handler; from another thread it waits for the running pass to end.
    void attach(const TimeHandler& handler);
    // Start and stop the thread unless it already runs or has stopped.
    bool start();
    bool stop();
    int getHandlerCount();

    static const unsigned kPeriodMs = 10;

protected:
    void threadProc() override;

private:
    Infra::CMutex m_lock;
    std::list<TimeHandler> m_handlers;
};

} // namespace NATTraver
} // namespace Vantor

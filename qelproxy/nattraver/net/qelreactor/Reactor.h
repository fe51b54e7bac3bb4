// Reactors: wait on many socket descriptors and call a handler per ready one.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "Memory/SharedPtr.h"

#include <sys/select.h>

#include <map>

namespace Vantor {
namespace Qel {

// Gets the ready descriptor; false asks for its removal.
typedef Infra::TFunction1<bool, int> ReactorHandler;

class IReactorImp {
public:
    virtual ~IReactorImp() {}
    // One wait and one pass over the ready descriptors: 0, or -1 when nothing is
    // registered (after sleeping the time-out) or the wait failed.
    virtual int dispatch(timeval* timeout) = 0;
    virtual const char* getName() = 0;
    virtual int getFdCount() = 0;
    virtual int registFd(int fd, const ReactorHandler& handler) = 0;
    virtual int unregistFd(int fd) = 0;
};

// Driven by its owner thread; other threads may register too (logged).
class ReactorSelect : public IReactorImp {
public:
    explicit ReactorSelect(int ownerThreadId);
    ~ReactorSelect() override;

    int dispatch(timeval* timeout) override;
    const char* getName() override { return "select"; }
    int getFdCount() override;
    // -1 for a descriptor of 0 or less, and for one at or above FD_SETSIZE, which a
    // select set cannot hold.
    int registFd(int fd, const ReactorHandler& handler) override;
    int unregistFd(int fd) override;

    static const int kMaxFds = FD_SETSIZE;

private:
    int m_maxFd;
    int m_ownerThreadId;
    Infra::CMutex m_lock;
    std::map<int, ReactorHandler> m_handlers; // ascending: the call order of a pass
};

// A select reactor for any kind; empty when memory runs out.
Memory::TSharedPtr<IReactorImp> createReactorImp(int kind, int ownerThreadId);

} // namespace Qel
} // namespace Vantor

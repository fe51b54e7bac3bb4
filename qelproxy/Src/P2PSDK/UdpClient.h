// UDP endpoints of the P2P client and device, polled every 10 ms by one thread of the
// process: datagrams on the main socket, LAN broadcasts on port 28591 and a one-shot
// timer are reported to the owner.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Thread.h"
#include "Memory/SharedPtr.h"
#include "nattraver/net/Address.h"
#include "nattraver/net/Socket.h"
#include "qelproxy.h"

#include <atomic>
#include <list>

namespace Vantor {
namespace Qel {

// Events of a CUdpClient; the owner reads the sockets itself through its client.
class IUdpClientNotify {
public:
    virtual ~IUdpClientNotify() {}
    virtual void onPacket() {}    // the main socket may hold a datagram
    virtual void onBroadCast() {} // the broadcast socket may hold a datagram
    virtual void onClose() {}     // the client was closed
    virtual void onTimer() {}     // the one-shot timer expired
};

class CUdpClient {
public:
    explicit CUdpClient(IUdpClientNotify* notify);
    virtual ~CUdpClient();
    CUdpClient(const CUdpClient&) = delete;
    CUdpClient& operator=(const CUdpClient&) = delete;

    // Makes the main socket (bound to bindTo when given) and starts the polling.
    bool init(const NATTraver::Address* bindTo = nullptr);
    // Stops the polling (waiting for a poll pass in progress), drops the main socket and
    // reports onClose, which may delete this client's owner and the client with it.
    void close();
    // Fires once, at the first poll at least seconds after now; 0 fires at the next poll.
    void setTimer(int seconds);
    int sendTo(const char* data, int len, const NATTraver::Address& to);
    // Without waiting.
    int recvFrom(char* buf, int size, NATTraver::Address& from);
    // The main socket, for exchanges that wait for their answer on it.
    Memory::TSharedPtr<NATTraver::Socket> getSocket();

    bool bindBroadCastPort();
    int recvBroadCast(char* buf, int size, NATTraver::Address& from, int waitMs);
    void closeBroadCastPort();

private:
    bool onPoll();
    void unregisterPoll();
    Memory::TSharedPtr<NATTraver::Socket> mainSocket();
    Memory::TSharedPtr<NATTraver::Socket> broadcastSocket();

    IUdpClientNotify* m_notify;
    Infra::CMutex m_socketLock; // the two socket pointers
    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    Memory::TSharedPtr<NATTraver::Socket> m_broadcast;
    std::atomic<int> m_timerPeriod{0};
    std::atomic<int64_t> m_timerStart{0}; // calendar seconds; 0 = not armed
};

typedef Infra::TFunction0<bool> UdpPollTask;

// "udp client thread": calls every task every 10 ms under the list lock; a task that
// returns false is dropped. Created on first use, stopped at process exit.
class CUdpClientSingleThread : public Infra::CThread {
public:
    // Null once the process has stopped it at exit.
    static CUdpClientSingleThread* instance();
    // The thread when it exists, without creating it.
    static CUdpClientSingleThread* existing();
    void addTask(const UdpPollTask& task);
    // Returns after a pass in progress has ended, so the task is not called again.
    void removeTask(const UdpPollTask& task);
    void stop();
    // Passes completed so far; tests wait on it after moving the frozen clock.
    uint64_t passCount() const { return m_passes.load(); }

    static constexpr unsigned kPeriodMs = 10;

protected:
    void threadProc() override;

private:
    CUdpClientSingleThread();
    ~CUdpClientSingleThread() override = default;
    static void stopAtExit();

    struct Task {
        UdpPollTask fn;
        bool removed;
    };
    Infra::CMutex m_lock;
    std::list<Task> m_tasks;
    int m_walkingThread = -1; // the thread inside a pass, -1 between passes
    std::atomic<uint64_t> m_passes{0};
};

} // namespace Qel
} // namespace Vantor

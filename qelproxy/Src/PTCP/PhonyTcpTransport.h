// Binds one PTCP connection to an adopted UDP socket and to the two process-wide PTCP
// threads: the reactor thread feeds received datagrams in, the timer thread ticks every
// connection every 10 ms.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "Infra3/Signal.h"
#include "Infra3/Thread.h"
#include "Memory/SharedPtr.h"
#include "PTCP/PhonyTcp.h"
#include "QelPtcp.h"
#include "nattraver/net/Address.h"
#include "nattraver/net/Socket.h"
#include "nattraver/net/qelreactor/Reactor.h"

#include <cstdint>

namespace Vantor {
namespace Qel {

class CPhonyTcpTransport : public IPhonyTcpNotify {
public:
    // Largest datagram read whole; a longer one is dropped.
    static const int kRecvBufferSize = PTCP_MAX_DATAGRAM;
    // Datagrams taken by one receive call.
    static const int kRecvBatch = 16;

    class CRecvTimer {
    public:
        CRecvTimer(CPhonyTcpTransport* transport, int value) : m_transport(transport), m_value(value) {}
        // Registers the socket with the reactor and attaches the tick; false when either
        // is refused (nothing stays registered then).
        bool startTimer();
        // true when the tick was attached. When it returns, no handler or tick of this
        // transport runs any more.
        bool stopTimer();
        // Reactor handler: reads every waiting datagram into the connection.
        bool recvData(int fd);

    private:
        bool readRound(int fd);
        CPhonyTcpTransport* m_transport;
        int m_value; // kept for the owner, never read
        // A timer never started has nothing to stop (and starts no threads to stop it).
        bool m_started = false;
    };

    CPhonyTcpTransport(IPtcpNotify* notify, int value);
    ~CPhonyTcpTransport() override;
    CPhonyTcpTransport(const CPhonyTcpTransport&) = delete;
    CPhonyTcpTransport& operator=(const CPhonyTcpTransport&) = delete;

    int bind(int handle);
    int connect(const char* ip, int port);
    int listen(const char* ip, int port);
    int setsockopt(int option, const void* value, int length);
    int getsockopt(int option, void* value, int length);

    int send(const CPacket& packet) { return m_tcp->send(packet); }
    int recv(CPacket& packet, bool peek) { return m_tcp->recv(packet, peek); }
    void pop() { m_tcp->pop(); }
    int writev(const CPacket* packets, int count, int* written) { return m_tcp->writev(packets, count, written); }
    int readv(CPacket* packets, int* count) { return m_tcp->readv(packets, count); }
    int getError() const { return m_tcp->getError(); }
    void perform(PtcpPerform& out, bool reset) { m_tcp->perform(out, reset); }
    void getPTCPInfo(PTCPInfo& info) { m_tcp->getPTCPInfo(info); }

    void stopRecvTimer();
    // Stops reception and ticks, then deletes this transport.
    void close();
    // Timer thread.
    void handleTimeout(uint64_t now);

    CPhonyTcp* connection() { return m_tcp; }

    // IPhonyTcpNotify
    void OnTcpConnected(CPhonyTcp* tcp) override;
    void OnTcpReadEnable(CPhonyTcp* tcp) override;
    void OnTcpWriteEnable(CPhonyTcp* tcp) override;
    void OnTcpClosed(CPhonyTcp* tcp, int reason) override;
    int TcpWritePacket(CPhonyTcp* tcp, const PtcpPart* parts, int count) override;
    void TcpWritePackets(CPhonyTcp* tcp, const PtcpDatagram* datagrams, int count) override;

private:
    int doConnect(bool active);
    void payReadReports();
    int open(const char* ip, int port, bool active);

    int m_sock_handle;
    IPtcpNotify* m_notify;
    CPhonyTcp* m_tcp;
    Memory::TSharedPtr<NATTraver::Socket>* m_socketPtr;
    NATTraver::Address* m_peer;
    CRecvTimer* m_recvTimer;
};

// "Phony Tcp Reactor": waits on the sockets of every connection of the process.
class CPhonyTcpReactor : public Infra::CThread {
public:
    // Null once the process has begun to exit.
    static CPhonyTcpReactor* instance();
    int registFd(int fd, const ReactorHandler& handler);
    int unregistFd(int fd);
    void stop();

protected:
    void threadProc() override;

private:
    CPhonyTcpReactor();
    Memory::TSharedPtr<IReactorImp> reactor();

    Infra::CMutex m_lock;
    Memory::TSharedPtr<IReactorImp> m_reactor;
};

typedef Infra::TFunction1<void, uint64_t> PtcpTimerCallback;

// "Phony Tcp Timer": calls every attached callback with the clock every 10 ms.
class CPhonyTcpTimer : public Infra::CThread {
public:
    static const int kSlots = 512;
    static const int kPeriodMs = 10;

    // Null once the process has begun to exit.
    static CPhonyTcpTimer* instance();
    bool attach(const PtcpTimerCallback& callback);
    bool detach(const PtcpTimerCallback& callback);
    int attached();
    void stop();

protected:
    void threadProc() override;

private:
    CPhonyTcpTimer();

    Infra::TSignal<PtcpTimerCallback> TimerCallSignal;
    Infra::CMutex m_lock; // held while the signal is emitted
};

} // namespace Qel
} // namespace Vantor

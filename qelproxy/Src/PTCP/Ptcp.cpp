// The exported socket face of a PTCP connection.
#include "Infra3/Log.h"
#include "PTCP/PhonyTcpTransport.h"
#include "QelPtcp.h"

namespace Vantor {
namespace Qel {

// Deleting the holder in ~CPtcp does not delete the transport; the transport ends only through
// close(), which clears this pointer before the holder goes.
struct PtcpHolder {
    CPhonyTcpTransport* transport;
};

// The notification defaults do nothing, so a receiver overrides only the reports it needs.
IPtcpNotify::IPtcpNotify() {}
IPtcpNotify::~IPtcpNotify() {}
void IPtcpNotify::onReadEnable() {}
void IPtcpNotify::onWriteEnable() {}

// The notify and value pass straight to the transport, which reports to notify and calls it from
// the reactor and timer threads.
CPtcp::CPtcp(IPtcpNotify* notify, int value) : m_holder(new PtcpHolder{new CPhonyTcpTransport(notify, value)}) {}

CPtcp::~CPtcp()
{
    QEL_LOG_TRACE("~~CPtcp [%p]\r\n", static_cast<void*>(this));
    delete m_holder;
}

int CPtcp::bind(int handle)
{
    return m_holder->transport->bind(handle);
}

int CPtcp::listen(const char* ip, int port)
{
    return m_holder->transport->listen(ip, port);
}

int CPtcp::connect(const char* ip, int port)
{
    return m_holder->transport->connect(ip, port);
}

// The raw buffer form always fails with -1; only the CPacket form reaches the transport.
int CPtcp::send(char*, int, PtcpSendParam*)
{
    QEL_LOG_ERROR("%s:%d,  un-implement now.\n", __FUNCTION__, __LINE__);
    return -1;
}

int CPtcp::send(CPacket& packet, PtcpSendParam*)
{
    return m_holder->transport->send(packet);
}

int CPtcp::recv(CPacket& packet, bool peek)
{
    return m_holder->transport->recv(packet, peek);
}

void CPtcp::pop()
{
    m_holder->transport->pop();
}

int CPtcp::writev(CPacket* packets, int count, int& written)
{
    return m_holder->transport->writev(packets, count, &written);
}

// Always -1 without reaching the transport.
int CPtcp::readv(CPacket*, int*)
{
    return -1;
}

int CPtcp::setsockopt(int option, const void* value, int length)
{
    return m_holder->transport->setsockopt(option, value, length);
}

int CPtcp::getsockopt(int option, void* value, int length)
{
    return m_holder->transport->getsockopt(option, value, length);
}

// The transport stops its reception and ticks and deletes itself; then this object deletes itself,
// so no call may follow close().
void CPtcp::close()
{
    m_holder->transport->close();
    m_holder->transport = nullptr;
    delete this;
}

int CPtcp::getError()
{
    return m_holder->transport->getError();
}

// A null out is refused here, as the transport needs a reference to fill.
int CPtcp::perform(PtcpPerform* out, bool reset)
{
    if (!out) {
        QEL_LOG_ERROR("%s %d Invalid param!\n", __FUNCTION__, __LINE__);
        return -1;
    }
    m_holder->transport->perform(*out, reset);
    return 0;
}

void CPtcp::getPTCPInfo(PTCPInfo& info)
{
    m_holder->transport->getPTCPInfo(info);
}

void CPtcp::stopRecvTimer()
{
    m_holder->transport->stopRecvTimer();
}

} // namespace Qel
} // namespace Vantor

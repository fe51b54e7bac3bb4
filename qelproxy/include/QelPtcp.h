// PTCP: a TCP-like, packet-mode stream over an already bound UDP socket. A user derives
// from IPtcpNotify, creates a CPtcp with it, binds the socket, opens towards the peer and
// then sends and receives whole packets of at most PTCP_MAX_PACKET_SIZE bytes each.
#pragma once

#include "QelPacket.h"
#include "qelproxy.h"

#include <cstdint>

namespace Vantor {
namespace Qel {

using Memory::CPacket;

// The largest packet send and writev take: 2024 bytes. Every packet leaves whole as one
// datagram, the 24-byte PTCP header and the packet behind it, and a peer reads datagrams of
// at most 2048 bytes and drops longer ones. A larger packet could never arrive: it would be
// resent until the connection is given up, and nothing queued behind it would get through.
const int PTCP_MAX_PACKET_SIZE = 2048 - 24;

// What getError gives after a call failed (WinSock numbers). A connection that has closed
// (its peer given up, a reset received, a failure here) says why in getError, 10053 or 10054,
// from its onException until a call fails: send, writev and recv then fail with 10057 as
// before the connection was established, and what was received but not read is not handed
// out. After close there is no connection left to call.
enum PtcpError {
    PTCP_EINVAL = 22, // connect when the connection was already opened (closed ones too)
    PTCP_EWOULDBLOCK = 10035, // the send buffer is full (try again on onWriteEnable), or nothing to read
    PTCP_EMSGSIZE = 10040, // a packet larger than PTCP_MAX_PACKET_SIZE: refused, nothing queued, in any state
    PTCP_ECONNABORTED = 10053, // why it closed: a failure here or its peer given up; also a recv whose buffer fails
    PTCP_ECONNRESET = 10054, // why it closed: the peer reset the connection
    PTCP_ENOTCONN = 10057 // send, writev or recv while not established: before it is, or once closed
};

// Counters of one connection since it was created or last reset.
struct PtcpPerform {
    uint64_t bytesSent; // accepted by send and writev
    uint64_t bytesRecv; // handed out by recv (each peek counts)
    uint64_t reserved64[2]; // 0
    uint32_t sendBufFree;
    uint32_t recvBufFree;
    uint32_t reserved32[3]; // 0
    uint32_t sendWnd;
    uint32_t inFlight;
    uint32_t reserved;
    uint32_t srtt; // ms
    uint32_t rto; // ms
    double sendRate; // kilobits (1024 bits) per second over the period
    double recvRate;
};

struct PTCPInfo {
    int32_t ownerValue; // the owner's; PTCP never writes it
    uint32_t sendRate; // bits per second
    uint32_t srtt; // ms
    uint32_t reserved;
    uint64_t oldestUnackedAge; // ms; 0 when nothing is outstanding
    uint32_t sendBufSize;
    uint32_t sendBufFree;
};

// Per-send parameters; accepted and ignored (pass null).
struct PtcpSendParam {
    int reserved;
};

// Events of one connection, on PTCP's reactor and timer threads. A handler may send,
// recv and pop, but must not close the CPtcp.
class QEL_EXPORT IPtcpNotify {
public:
    IPtcpNotify();
    virtual void onConnect(int result) = 0;
    // The connection closed, or a received datagram was refused and reception stopped.
    virtual void onException(int code) = 0;
    virtual void onClose() = 0;
    // After every received segment that was processed.
    virtual void onReadEnable();
    // A refused send may be tried again.
    virtual void onWriteEnable();

protected:
    virtual ~IPtcpNotify();
};

struct PtcpHolder;

// Socket calls return -1 on failure and leave a WinSock error number in getError.
class QEL_EXPORT CPtcp {
public:
    // value is kept for the caller and not used.
    CPtcp(IPtcpNotify* notify, int value);
    CPtcp(const CPtcp&) = delete;
    CPtcp& operator=(const CPtcp&) = delete;

    // Adopts a bound UDP socket; the caller keeps ownership of the descriptor.
    int bind(int handle);
    // Passive open: waits for the peer's connect.
    int listen(const char* ip, int port);
    // Active open.
    int connect(const char* ip, int port);
    // Not supported: -1.
    int send(char* data, int length, PtcpSendParam* param);
    // Bytes queued, or -1. A packet larger than PTCP_MAX_PACKET_SIZE is refused with
    // PTCP_EMSGSIZE whatever the connection's state; the connection goes on.
    int send(CPacket& packet, PtcpSendParam* param);
    // Size of the first readable packet (removed unless peek), or -1.
    int recv(CPacket& packet, bool peek);
    // Removes the packet a peeking recv returned.
    void pop();
    // Bytes queued; written gets the number of packets queued. When any of the packets is
    // larger than PTCP_MAX_PACKET_SIZE, none is queued: -1 with PTCP_EMSGSIZE, written 0.
    int writev(CPacket* packets, int count, int& written);
    // Not supported: -1.
    int readv(CPacket* packets, int* count);
    int setsockopt(int option, const void* value, int length);
    int getsockopt(int option, void* value, int length);
    // Stops reception and ticks, frees the connection and this object.
    void close();
    int getError();
    // Counters and rates of the period; reset starts a new period.
    int perform(PtcpPerform* out, bool reset);
    void getPTCPInfo(PTCPInfo& info);
    // No further datagrams or ticks reach the connection; reading and close still work.
    void stopRecvTimer();

protected:
    // Only close ends a CPtcp: deleting it otherwise would leave its transport running.
    virtual ~CPtcp();

private:
    PtcpHolder* m_holder;
};

} // namespace Qel
} // namespace Vantor

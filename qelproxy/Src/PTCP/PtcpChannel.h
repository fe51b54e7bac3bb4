// A PTCP connection as the proxy sees it: opened over the socket a link set-up produced,
// timed out when the connect or the link stalls, and kept in one process-wide table by id.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Mutex.h"
#include "Memory/SharedPtr.h"
#include "QelPortStats.h"
#include "QelPtcp.h"
#include "QelStates.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/net/Socket.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace Vantor {
namespace Qel {

struct PtcpTraversalInfo {
    char peerId[128];
    char peerIp[128];
    uint16_t peerPort;
    char localIp[128];
    uint16_t localPort;
    int linkType; // 0 LAN, 1 P2P, 2 relay
};

// (now in ms, channel id), on the reactor thread after every processed segment.
typedef Infra::TFunction2<void, uint64_t, uint32_t> PtcpReadCallback;

// The channel owns its CPtcp and ends it with close; the shared holder must not delete it.
struct PTCPDeleter {
    void operator()(CPtcp*) const {}
};

class CPtcpChannel : public IPtcpNotify {
public:
    static const uint64_t kConnectTimeoutMs = 10000;
    static const uint64_t kQuietTimeoutMs = 30000;
    static const int kAckDelayMs = 10;

    CPtcpChannel(int ptcpValue, int sendBufferSize, int recvBufferSize, const PtcpReadCallback& callback,
                 const NATTraver::ConnInfo& connInfo, const Memory::TSharedPtr<NATTraver::Socket>& socket,
                 const std::string& peerId, int linkType);
    ~CPtcpChannel() override;
    CPtcpChannel(const CPtcpChannel&) = delete;
    CPtcpChannel& operator=(const CPtcpChannel&) = delete;

    // Client side opens actively, the device side passively; false means Conn Fail.
    bool connect();
    bool listen();
    void heartbeat(uint64_t now);
    void longTimeTaskDeal(uint64_t now);

    // Both refuse a packet larger than PTCP_MAX_PACKET_SIZE (getError PTCP_EMSGSIZE).
    int send(CPacket& packet);
    // Peeks: the owner pops each packet once it has used it.
    int recv(CPacket& packet);
    void pop();
    int writev(CPacket* packets, int count, int& written);
    // Why the last call of the connection failed (PtcpError).
    int getError();
    // Free space of the send buffer; 0 when it cannot be read.
    int getSendSpace();
    void getPTCPInfo(PTCPInfo& info);
    void stopRecvTimer();

    void query(MapPortRate& rate);
    void query(MapPortStat& stat);
    void getTraversalInfo(PtcpTraversalInfo& info);

    PtcpChannelState getState();
    void setState(PtcpChannelState state);
    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    int getLinkType() const { return m_linkType; }
    // Safe while the reactor thread reports: a report in progress finishes with the old one.
    void setReadCallback(const PtcpReadCallback& callback);
    // Clears the read callback only while it is still the given one (a new owner may have set its own).
    void clearReadCallback(const PtcpReadCallback& callback);

    // IPtcpNotify
    void onConnect(int result) override;
    void onException(int code) override;
    void onClose() override;
    void onReadEnable() override;

private:
    bool open(bool active);

    Infra::CMutex m_stateLock;
    PtcpChannelState m_state = PtcpChannelInit;
    Infra::CMutex m_callbackLock;
    PtcpReadCallback m_readCallback;
    std::atomic<uint64_t> m_lastActivity{0};
    std::atomic<uint64_t> m_startTime{0};
    NATTraver::ConnInfo m_connInfo;
    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    std::string m_peerId;
    std::atomic<uint32_t> m_id{0};
    int m_linkType;
    int m_sendBufferSize;
    int m_recvBufferSize;
    CPtcp* m_ptcpSocket;
    Memory::TSharedPtr<CPtcp> m_ptcp;
};

typedef Memory::TSharedPtr<CPtcpChannel> PtcpChannelPtr;

// Every live channel of the process by id.
class CPtcpChannelMng {
public:
    static uint32_t createId();
    static void create(PtcpChannelPtr& out, int ptcpValue, int sendBufferSize, int recvBufferSize,
                       const PtcpReadCallback& callback, const NATTraver::ConnInfo& connInfo,
                       const Memory::TSharedPtr<NATTraver::Socket>& socket, const std::string& peerId, int linkType);
    static bool destroy(uint32_t id);
    static bool getPtcpChannel(uint32_t id, PtcpChannelPtr& out);
    static void destroyByChannel(PtcpChannelPtr channel);
    // Tests replay a seed from a known starting point.
    static void setLastId(uint32_t id);
    static size_t count();
};

} // namespace Qel
} // namespace Vantor

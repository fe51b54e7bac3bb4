// One local TCP connection carried as one session id on a proxy channel. The session
// knows its channel only through three callbacks: send one packet, the free send room,
// and send many packets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Infra3/Function.h"
#include "Memory/Packet.h"
#include "Memory/SharedPtr.h"
#include "QelStates.h"
#include "nattraver/net/Socket.h"

namespace Vantor {
namespace Qel {

class CProxySession {
public:
    typedef Infra::TFunction1<int, Memory::CPacket&> SendProc;
    typedef Infra::TFunction0<int> RoomProc;
    typedef Infra::TFunction3<int, Memory::CPacket*, int, int&> SendManyProc;

    static constexpr unsigned kReadBufferSize = 131072;
    static constexpr unsigned kDefaultMtu = 1280;
    static constexpr uint64_t kConnectLimitMs = 5000;

    CProxySession(uint32_t id, unsigned mtu, const SendProc& send, const RoomProc& room, const SendManyProc& sendMany,
                  const char* targetIp, uint16_t targetPort);
    ~CProxySession();
    CProxySession(const CProxySession&) = delete;
    CProxySession& operator=(const CProxySession&) = delete;

    // Client side: an accepted connection.
    bool attachSocket(int fd);
    // Device side: a non-blocking connect to the target, completed by heartbeat.
    bool connect(const char* ip, uint16_t port, int recvBuffer, int sendBuffer);

    int getState();
    void setState(int state);
    int getFd() const;
    uint32_t getId() const { return m_id; }
    unsigned getMtu() const { return m_mtu; }
    // Nothing waits to be written to TCP (or what waits can never be written now).
    bool hasNoPending();
    // The channel hands this TCP connection to a recreated session: it stays open here.
    void setHandedOver(bool on) { m_handedOver = on; }

    void heartbeat();
    // The connect limit runs from now: for a session whose Syn was held back.
    void restartConnectLimit();
    // A received data or Ack packet; consumed turns false when data must wait in PTCP.
    bool onData(Memory::CPacket& packet, bool& consumed);
    // Reads TCP into data packets as far as the channel has room; blocked when it had none.
    bool readTcp(bool& blocked);
    void flushPending();
    void sendAck(int codeIndex);

    static const char* stateText(int state, char* buf, unsigned size);

private:
    void sendMessage(Memory::CPacket& packet, unsigned& offset);
    int sendNode(Memory::CPacket& packet, unsigned& offset);
    // Offers the packets not yet taken by the send path; true when none is left.
    bool sendUnsent();

    uint32_t m_id;
    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    uint64_t m_start;
    Infra::CMutex m_stateLock;
    int m_state;
    SendProc m_send;
    RoomProc m_room;
    SendManyProc m_sendMany;
    std::unique_ptr<char[]> m_readBuffer;
    std::string m_targetIp;
    uint16_t m_targetPort;
    unsigned m_mtu;
    Memory::CPacket m_pending;
    unsigned m_pendingOffset;
    // Read from TCP but not yet taken by the send path: sent before anything more is read.
    std::vector<Memory::CPacket> m_unsent;
    bool m_handedOver;
    // State 7 came from the peer's "DISC": what is pending is still written to TCP.
    bool m_closedByPeer;
};

} // namespace Qel
} // namespace Vantor

// One connectivity check between a local socket of an agent and one peer address:
// Syn (Binding request), SynAck (success response with SOURCE-ADDRESS), Ack (success
// response with ICE-CONTROLLED only).
#pragma once

#include "Memory/SharedPtr.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/net/Address.h"
#include "nattraver/net/Socket.h"
#include "nattraver/stunclient/SCLink.h"
#include "nattraver/stunpro/StunMsg.h"

#include <cstdint>

namespace Vantor {
namespace NATTraver {

class CICESession {
public:
    enum State {
        STATE_NEW = 0,
        STATE_SYN_SENT = 2,
        STATE_SYN_RECEIVED = 3,
        STATE_SYNACK_RECEIVED = 4,
        STATE_ACK_RECEIVED = 5,
        STATE_CONNECTED = 6,
        STATE_TIMED_OUT = 7,
        STATE_FINISHED = 8,
        STATE_SEND_FAILED = 9,
    };

    static const int kFirstSynSpacingMs = 40;
    static const int kFirstSynAckIntervalMs = 100;
    static const int kAckCount = 5;

    CICESession(const char* address, int port, unsigned int number, const Memory::TSharedPtr<Socket>& socket,
                const Memory::TSharedPtr<CSCLink>& link, uint64_t timeoutMs, bool invert);
    // The same, created at the given time of the getElapsedMs clock.
    CICESession(const char* address, int port, unsigned int number, const Memory::TSharedPtr<Socket>& socket,
                const Memory::TSharedPtr<CSCLink>& link, uint64_t timeoutMs, bool invert, uint64_t nowMs);

    // One step at time now; false once the session has ended (it is then finished).
    bool tick(uint64_t now);
    void onMessage(const CStunMSG& msg, const Address& from);
    void stopIfPending();

    int getState() const { return m_state; }
    void setState(int state) { m_state = state; }
    int getFd() const;
    unsigned int getNumber() const { return m_number; }
    const Address& getRemote() const { return m_remote; }
    const Address& getLocal() const { return m_addr; }
    void getConnInfo(ConnInfo& out);

    void sendSynMessage();
    void sendSynAckMessage();
    void sendAckMessage();

private:
    void init(uint64_t nowMs);
    void sendFailed();

    Address m_addr;
    Address m_remote;
    char m_transactionId[kStunTransactionIdSize];
    unsigned int m_number;
    int m_state;
    Memory::TSharedPtr<Socket> m_socket;
    Memory::TSharedPtr<CSCLink> m_link;
    uint64_t m_start;
    uint64_t m_lastSend;
    uint64_t m_timeout;
    int m_synAckInterval;
    bool m_invert;
};

} // namespace NATTraver
} // namespace Vantor

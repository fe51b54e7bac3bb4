// Per-socket sender of connectivity checks, and the address readers of STUN answers.
#pragma once

#include "Memory/SharedPtr.h"
#include "nattraver/net/Socket.h"
#include "nattraver/stunclient/IStunClient.h"
#include "nattraver/stunpro/StunMsg.h"

namespace Vantor {
namespace NATTraver {

class CSCLink {
public:
    CSCLink();
    virtual ~CSCLink();

    void setFd(int fd);
    void setIdentity(const char* id);
    void setTransactionId(const char* id, int len);

    // Syn: ICE-CONTROLLING with our identity and `to` as SOURCE-ADDRESS; the new
    // transaction id goes to transactionIdOut (12 bytes). 0 or -1.
    int sendContrRequest(const Address& to, char* transactionIdOut, bool invert);
    // SynAck: our transaction id, ICE-CONTROLLED, `to` as SOURCE-ADDRESS.
    int sendContrAddrResponse(const Address& to, bool invert);
    // Ack: our transaction id and ICE-CONTROLLED.
    int sendContrResponse(const Address& to, bool invert);

    // MAPPED-ADDRESS of a parsed message into out, with socket's descriptor. 0 or -1.
    int dealMappedAddress(const CStunMSG& msg, StunResult& out, const Socket& socket);
    // SOURCE-ADDRESS of a parsed message into out. 0 or -1.
    int getLocalAddr(const CStunMSG& msg, Address& out);

    // Assembles msg (inverted when asked) and sends it in one datagram; sendTo's result,
    // or -1 when the message cannot be assembled.
    static int sendMessage(CStunMSG& msg, Socket& socket, const Address& to, bool invert);

private:
    int sendBuilt(CStunMSG& msg, const Address& to, bool invert, const char* failText);

    char m_transactionId[kStunTransactionIdSize];
    char m_identity[kStunIdentitySize];
    Memory::TSharedPtr<Socket> m_socket;
};

} // namespace NATTraver
} // namespace Vantor

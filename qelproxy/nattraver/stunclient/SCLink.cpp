/*
 * Builds and sends the three STUN messages of a connectivity check from one socket wrapped around
 * a caller's descriptor: a binding request with the controlling role, and two binding responses
 * with the controlled role. It also reads addresses out of parsed answers. setFd must come first,
 * since every sender fails with a logged error while no socket is set. setIdentity and
 * setTransactionId fill the fixed buffers that the messages copy from.
 */
#include "nattraver/stunclient/SCLink.h"

#include "Infra3/Log.h"

#include <cstring>

namespace Vantor {
namespace NATTraver {

CSCLink::CSCLink()
{
    std::memset(m_transactionId, 0, sizeof m_transactionId);
    std::memset(m_identity, 0, sizeof m_identity);
}

CSCLink::~CSCLink()
{
}

void CSCLink::setFd(int fd)
{
    // The wrapper leaves the descriptor open on destruction, so it stays the caller's; a second
    // call replaces the earlier wrapper.
    m_socket = Memory::TSharedPtr<Socket>(new Socket(fd, false));
}

void CSCLink::setIdentity(const char* id)
{
    // Copies exactly kStunIdentitySize bytes, so id must hold at least that many.
    if (id)
        std::memcpy(m_identity, id, sizeof m_identity);
}

void CSCLink::setTransactionId(const char* id, int len)
{
    if (!id || len <= 0)
        return;
    // A shorter id leaves the rest of the buffer as it was (zero after construction); a longer one
    // is cut to kStunTransactionIdSize bytes.
    std::memcpy(m_transactionId, id, static_cast<size_t>(len < kStunTransactionIdSize ? len : kStunTransactionIdSize));
}

int CSCLink::sendMessage(CStunMSG& msg, Socket& socket, const Address& to, bool invert)
{
    char buf[kStunMaxDatagram];
    std::memset(buf, 0, sizeof buf);
    int len = msg.assemble(buf, sizeof buf, invert);
    // A negative length from assemble stops the send, so no partial datagram goes out.
    if (len < 0)
        return -1;
    return socket.sendTo(buf, len, to);
}

int CSCLink::sendBuilt(CStunMSG& msg, const Address& to, bool invert, const char* failText)
{
    if (!m_socket || sendMessage(msg, *m_socket, to, invert) < 0) {
        QEL_LOG_ERROR("%s", failText);
        return -1;
    }
    return 0;
}

int CSCLink::sendContrRequest(const Address& to, char* transactionIdOut, bool invert)
{
    CStunMSG msg;
    msg.createMsg(STUN_BINDING_REQUEST);
    msg.addControlling(m_identity);
    msg.addSourceAddress(to);
    if (sendBuilt(msg, to, invert, "<ICE>CSCLink::sendContrRequest: send error!") < 0)
        return -1;
    // Read back only after a successful send; on failure transactionIdOut is left untouched.
    if (transactionIdOut)
        msg.getMessageId(transactionIdOut);
    return 0;
}

int CSCLink::sendContrAddrResponse(const Address& to, bool invert)
{
    CStunMSG msg;
    // Answers carry the id stored by setTransactionId rather than a new one.
    msg.createBindingResponse(m_transactionId);
    msg.addControlled(m_identity);
    msg.addSourceAddress(to);
    return sendBuilt(msg, to, invert, "<ICE>CSCLink::sendContrAddrResponse: send error!");
}

int CSCLink::sendContrResponse(const Address& to, bool invert)
{
    CStunMSG msg;
    msg.createBindingResponse(m_transactionId);
    msg.addControlled(m_identity);
    return sendBuilt(msg, to, invert, "<ICE>CSCLink::sendContrResponse: send error!");
}

int CSCLink::dealMappedAddress(const CStunMSG& msg, StunResult& out, const Socket& socket)
{
    // Sized like out.address so the whole-buffer copy below fits exactly.
    char ip[sizeof out.address];
    unsigned short port = 0;
    int rc = stunReadAddress(msg.getAttribute(STUN_ATTR_MAPPED_ADDRESS), ip, sizeof ip, port);
    // Any non-zero result fails the read; only -2, a text conversion failure, is logged.
    if (rc == -2)
        QEL_LOG_ERROR("CStunClient::dealMappedAddress inet_ntop error!");
    if (rc != 0)
        return -1;
    std::memcpy(out.address, ip, sizeof out.address);
    out.port = port;
    // The descriptor comes from the socket passed in, not from m_socket.
    out.fd = socket.getFd();
    return 0;
}

int CSCLink::getLocalAddr(const CStunMSG& msg, Address& out)
{
    // 64 bytes holds the text form of any IPv4 or IPv6 address.
    char ip[64];
    unsigned short port = 0;
    int rc = stunReadAddress(msg.getAttribute(STUN_ATTR_SOURCE_ADDRESS), ip, sizeof ip, port);
    if (rc == -2)
        QEL_LOG_ERROR("CStunClient::getLocalAddr inet_ntop error!");
    if (rc != 0)
        return -1;
    out.setIp(ip);
    out.setPort(port);
    return 0;
}

} // namespace NATTraver
} // namespace Vantor

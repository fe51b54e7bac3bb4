// Requests of the channel set-ups, sent without waiting from a socket the caller owns
// (the server then sees the address the later peer link uses); answers are queued.
#pragma once

#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PServerMessage.h"
#include "Proxy/ServerInfo.h"
#include "nattraver/net/Address.h"
#include "nattraver/net/Socket.h"
#include "qelproxy.h"

#include <atomic>
#include <deque>

namespace Vantor {
namespace Qel {

// Path "/device/<id>/<op>" (op alone without id), a CSeq drawn while req.CSeq is 0,
// GET without params and POST with them, signed as to.name with to.key and Created at
// now - offsetSeconds; the datagram length, or -1.
int packChannelRequest(const ServerInfo& to, P2PChannelRequest& req, bool authenticate, int offsetSeconds, char* buf,
                       int size);

class CP2PSDKChannelClient {
public:
    explicit CP2PSDKChannelClient(Memory::TSharedPtr<NATTraver::Socket>& sock);

    // req.CSeq is drawn when 0 (never 0 after); true when packed and handed to the socket.
    bool sendRequest(const ServerInfo& to, P2PChannelRequest& req, bool authenticate);
    // Reads one waiting datagram into the queue, with its body; a 401 with a Date sets
    // the time offset of later requests.
    // With onlyFrom, a datagram from any other address is dropped (logged at debug level).
    void onRecv(const NATTraver::Address* onlyFrom = nullptr);
    // Reads one waiting datagram into the queue without its body; from its sender.
    bool recvResponse(NATTraver::Address& from);
    bool popResponse(P2PResponse& out);

    int getTimeOffset() const { return m_offset.load(); }

    // The queue keeps the newest answers when a peer floods it.
    static constexpr size_t kMaxQueued = 256;

private:
    void queue(const P2PResponse& resp);

    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    std::atomic<int> m_offset{0};
    Infra::CMutex m_lock;
    std::deque<P2PResponse> m_responses;
};

} // namespace Qel
} // namespace Vantor

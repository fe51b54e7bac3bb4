// Synchronous request-and-answer exchanges with the P2P server (and LAN peers): resends
// at growing waits and the WSSE retry after a 401.
#pragma once

#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PServerMessage.h"
#include "nattraver/net/Socket.h"

namespace Vantor {
namespace Qel {

// Sizes of every datagram buffer here: 8191 bytes of text and a terminating NUL.
const int kDatagramBufferSize = 8192;

// CSeq, status and reason of a parsed answer, with its body values when withBody.
void fillResponse(const P2PServerMessage& m, P2PResponse& out, bool withBody);
// A 401 answer with a Date: seconds the local clock is ahead of the server's.
bool serverTimeOffset(const P2PServerMessage& m, int& offsetSeconds);

// Parses a datagram of n bytes just received into buf (room for n + 1); a failed
// receive or an unparsable datagram gives false, the latter with a log line.
bool parseReceived(char* buf, int n, P2PServerMessage& m);

// One exchange. A null sock gives every exchange a fresh socket; a given one must be
// marked connected, and on it only an answer from ip:port echoing the request's CSeq
// counts (other exchanges' datagrams may be queued there). req.CSeq is drawn anew. True
// when an answer parsed, whatever its status (still 401 when the server kept refusing);
// resp then holds its CSeq, status, reason and body values.
bool HttpQuery(Memory::TSharedPtr<NATTraver::Socket> sock, P2PRequest& req, const char* ip, int port,
               P2PResponse& resp, int timeoutMs);

// Sends data to ip:port and waits 200, 300, 400, ... ms for the first datagram on the
// same socket, resending before each wait, while the waits plus 100 ms each stay below
// timeoutMs (3000 ms: six sends; 300 ms: one; 0: none). The bytes received (buf
// NUL-terminated), or 0 or -1 without an answer.
int sendAndReceive(Memory::TSharedPtr<NATTraver::Socket> sock, const char* data, int len, const char* ip, int port,
                   char* buf, int size, int timeoutMs);
// One send and one wait of waitMs.
int sendOnceAndReceive(Memory::TSharedPtr<NATTraver::Socket> sock, const char* data, int len, const char* ip,
                       int port, char* buf, int size, int waitMs);

} // namespace Qel
} // namespace Vantor

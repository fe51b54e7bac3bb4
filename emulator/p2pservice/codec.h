// The P2P service's own reading and writing of what travels on its sockets: text
// messages in datagrams, XML bodies, the WSSE digest, ISO times and STUN bindings.
// Written apart from the library's codec on purpose, so that a fault in the library's
// texts shows as a failed exchange in the tests instead of two copies agreeing.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace p2psvc {

// Largest datagram either side sends.
constexpr size_t kMaxDatagram = 8192;

struct Message {
  bool response = false;
  std::string method;  // request: the method word as received
  std::string path;    // request: the URI
  int status = 0;      // response
  std::string reason;  // response
  bool hasCSeq = false;
  int32_t cseq = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // every header line, in order
  std::string body;
  // The X-WSSE token, when the message carries one.
  bool wsse = false;
  std::string user, digest, nonce, created;

  // Value of the first header of that name (any letter case), or "".
  std::string Header(const std::string& name) const;
};

// Reads one datagram. False with the reason for anything that is not a whole message:
// a line without CR LF, a start line without two blanks, a bad or oversized
// Content-Length, fewer body bytes than it announces.
bool ParseMessage(const char* data, size_t len, Message& m, std::string* why);

// Datagram texts. A CSeq below 0 is written as it is; hasCSeq false leaves the line out.
std::string PackRequest(const std::string& method, const std::string& path, bool hasCSeq, int32_t cseq,
                        const std::string& body);
std::string PackResponse(int status, const std::string& reason, bool hasCSeq, int32_t cseq,
                         const std::vector<std::pair<std::string, std::string>>& extraHeaders,
                         const std::string& body);

// An XML body: the children of the root element "body", in document order.
using Body = std::vector<std::pair<std::string, std::string>>;
// False when the text is not XML with the root "body" (the body is then left empty).
bool ParseBody(const std::string& text, Body& out);
std::string BuildBody(const Body& body);
const std::string* BodyValue(const Body& body, const std::string& key);
void SetBodyValue(Body& body, const std::string& key, const std::string& value);
void EraseBodyKey(Body& body, const std::string& key);

// Base64(SHA-1(nonce + created + S)), S = "prefix:user:key" (the key alone when the
// prefix is empty), both cut at 255 characters as the clients cut them.
std::string WsseDigest(const std::string& nonce, const std::string& created, const std::string& prefix,
                       const std::string& user, const std::string& key);

// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970 UTC.
std::string FormatIsoUtc(int64_t t);
// Reads "YYYY-MM-DDThh:mm:ss" with "Z", "+hh:mm", "-hh:mm" or nothing (UTC).
bool ParseIso(const std::string& text, int64_t& t);

// A STUN message by its magic cookie; inverted = every byte of it is bit-inverted.
bool IsStun(const uint8_t* data, size_t len, bool& inverted);
// The binding success answer to a binding request: the transaction id echoed,
// MAPPED-ADDRESS and XOR-MAPPED-ADDRESS of the observed source. Empty when the
// request is not a well-formed binding request.
std::string StunBindingAnswer(const uint8_t* data, size_t len, bool inverted, const sockaddr_in& observed);

// "a,b:port" with each IPv4 octet written as 255 - x, turned back into plain addresses.
// Pieces that are not dotted IPv4 stay as they are.
std::string DecodeAddressList(const std::string& value);

std::string AddressText(const sockaddr_in& a);  // "ip:port"

}  // namespace p2psvc

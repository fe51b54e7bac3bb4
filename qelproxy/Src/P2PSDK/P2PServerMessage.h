// HTTP/1.1-formatted messages exchanged with the P2P server and LAN peers, one per UDP
// datagram: packing, parsing, WSSE UsernameToken signing and its ISO 8601 times.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Vantor {
namespace Qel {

// Named values of a message body (ordered byte-wise by key).
typedef std::map<std::string, std::string> BodyMap;

enum P2PMessageKind { P2P_MSG_POST = 0, P2P_MSG_GET = 1, P2P_MSG_RESPONSE = 100 };

// Fixed word mixed into the password digest; the server signs with the same word.
extern const char kP2PPrefixWord[];

// One request or response in parsed form; zero-filled before use, texts NUL-terminated
// and cut to their capacity.
struct P2PServerMessage {
    int kind;
    char uri[256];
    int status;
    char reason[32];
    int32_t cseq;
    char host[32];
    char date[32];
    char vmpv[16]; // "X-VMPV"
    int headerLength;
    char contentType[256];
    int contentLength;
    const char* body; // not owned
    int authenticate;
    char username[64];
    char passwordDigest[32];
    char nonce[32];
    char created[32];
    char prefix[32];

    void clear();
};

struct P2PRequest {
    int32_t CSeq = 0;
    int method = P2P_MSG_GET;
    std::string path;
    bool authenticate = false;
    std::string user;
    std::string key;
    BodyMap body;
};

struct P2PResponse {
    int32_t CSeq = 0;
    int status = 0;
    std::string reason;
    BodyMap body;
};

struct P2PChannelRequest {
    int32_t CSeq = 0; // 0: the sender draws one
    std::string op;
    std::string id;   // empty: op alone is the path
    BodyMap params;
};

// Datagram text of m into buf (cleared first); total length, or -1 when it cannot be packed.
int packMessage(const P2PServerMessage& m, char* buf, int size);
// Header length plus Content-Length; -1 malformed, -2 body shorter than announced.
int parseMessage(P2PServerMessage& m, const char* data, int len);

void requestToMessage(const P2PRequest& req, P2PServerMessage& m, std::string& bodyText, int offsetSeconds);
void responseToMessage(const P2PResponse& resp, P2PServerMessage& m, std::string& bodyText);

// PasswordDigest from Nonce, Created, prefix, Username and key.
void signUsernameToken(P2PServerMessage& m, const char* key);
// Token fields from an "X-WSSE" value; -1 when it has fewer than five words.
int parseWsseHeader(const char* value, P2PServerMessage& m);

// Local time of t with its zone ("Z" or "+hh:mm"/"-hh:mm").
void formatIsoTime(char* out, int size, int64_t t);
// Seconds since 1970 UTC; 0 for a short or unreadable text.
int64_t parseIsoTime(const char* text);

void setMethodPrefix(int on);
int getMethodPrefix();
int32_t nextSequenceNumber();
int32_t makeRandomId();
// Standard Base64 with "=" padding; out needs 4 * ((len + 2) / 3) + 1 bytes.
int base64Encode(const uint8_t* data, int len, char* out);

} // namespace Qel
} // namespace Vantor

// The device side's duplicate filter: responses sent, by CSeq, for resending to a peer
// that asks again, and the CSeqs of requests already taken; both forget after 20 s.
#pragma once

#include "nattraver/net/Address.h"
#include "qelproxy.h"

#include <cstdint>
#include <map>
#include <string>

namespace Vantor {
namespace Qel {

struct MsgFilterEntry {
    std::string text;     // the datagram sent
    int64_t time = 0;     // when stored, getElapsedMs
    int descriptor = -1;  // -1: the device's own socket
    NATTraver::Address to;
};

class CMsgFilter {
public:
    enum { REQUEST_TABLE = 0, RESPONSE_TABLE = 1 };
    static constexpr int64_t kExpiryMs = 20000;

    // Drops the expired entries of one table.
    void Check(int type);
    void addResponse(int cseq, const char* text, int descriptor, const NATTraver::Address* to);
    // The stored text (out's copy) or null.
    const char* findResponse(int cseq, MsgFilterEntry& out);
    void addRequest(int cseq);
    bool hasRequest(int cseq);

private:
    Infra::CMutex m_lock;
    std::map<int, MsgFilterEntry> m_responses;
    std::map<int, int64_t> m_requests;
};

} // namespace Qel
} // namespace Vantor

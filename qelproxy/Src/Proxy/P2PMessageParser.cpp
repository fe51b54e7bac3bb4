/*
 * Converts between the text fields of P2P signalling messages and IceConfig. map2PeerAddr fills a
 * peer's candidates from LocalAddr, PortMapAddr and PubAddr, and the *2Map methods write the own
 * side's fields. Addresses travel as "host,host,...:port", with one port for the whole list, and
 * identities travel as space-separated hex bytes that string2Identify reads back.
 */
#include "Proxy/P2PMessageParser.h"

#include "Infra3/Log.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vantor {
namespace Qel {

using NATTraver::IceCandidate;
using NATTraver::IceConfig;
using NATTraver::kIceIdentitySize;
using NATTraver::kIceMaxCandidates;

namespace {
// Decimal as atoi reads it, kept within int.
int readInt(const char* text)
{
    // Clamps out-of-range values: "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN;
    // text with no digits gives 0.
    errno = 0;
    const long long v = strtoll(text, nullptr, 10);
    if (errno == ERANGE || v > INT_MAX)
        return v < 0 ? INT_MIN : INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

std::string identifyText(const char (&id)[kIceIdentitySize])
{
    std::string out;
    for (int i = 0; i < kIceIdentitySize; ++i) {
        char num[4];
        snprintf(num, sizeof num, "%x", static_cast<unsigned>(static_cast<unsigned char>(id[i])));
        if (i)
            out += ' ';
        out += num;
    }
    return out;
}

std::string addressOf(const IceCandidate& c) { return std::string(c.address, strnlen(c.address, sizeof c.address)); }
} // namespace

bool CP2PMessageParser::string2Addr(const std::string& value, IceConfig& rec, unsigned maxCount)
{
    if (value.empty()) {
        QEL_LOG_ERROR("val is empty!\n");
        return false;
    }
    const size_t colon = value.find(':');
    if (colon == std::string::npos) {
        QEL_LOG_ERROR("wrong message: %s!\n", value.c_str());
        return false;
    }
    // A port outside 0-65535 would reach the socket layer cut to 16 bits.
    const int port = readInt(value.c_str() + colon + 1);
    if (port < 0 || port > 65535) {
        QEL_LOG_ERROR("wrong message: %s!\n", value.c_str());
        return false;
    }
    // candidateCount indexes candidates below, so a count outside 0 to kIceMaxCandidates is
    // refused before any write.
    if (rec.candidateCount < 0 || rec.candidateCount > kIceMaxCandidates)
        return false;
    const std::string list = value.substr(0, colon);
    unsigned taken = 0;
    size_t start = 0;
    while (taken < maxCount && rec.candidateCount < kIceMaxCandidates) {
        const size_t comma = list.find(',', start);
        const std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        IceCandidate& c = rec.candidates[rec.candidateCount];
        // The entry keeps a terminator after the address.
        if (piece.size() >= sizeof c.address) {
            QEL_LOG_ERROR("addr len is out of range\n");
            return false;
        }
        memset(&c, 0, sizeof c);
        memcpy(c.address, piece.data(), piece.size());
        // Every address of the list gets the one port after the colon.
        c.port = port;
        QEL_LOG_TRACE("addr[%d],%s:%d\n", rec.candidateCount, c.address, port);
        ++rec.candidateCount;
        ++taken;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// strtoul skips leading spaces, so the text identifyText writes ("a 1f 0 ...") reads back byte for
// byte. Parsing stops at the first piece that is not hex, leaving later bytes untouched, and the
// result is always true.
bool CP2PMessageParser::string2Identify(const std::string& value, IceConfig& rec)
{
    const char* p = value.c_str();
    for (int i = 0; i < kIceIdentitySize; ++i) {
        char* end = nullptr;
        const unsigned long v = strtoul(p, &end, 16);
        if (end == p)
            break;
        rec.peerIdentity[i] = static_cast<char>(v & 0xFF);
        p = end;
    }
    return true;
}

bool CP2PMessageParser::map2PeerAddr(BodyMap& msg, IceConfig& rec)
{
    // Zeroing first makes candidates fill in call order: local, then port-mapped, then public.
    memset(&rec, 0, sizeof rec);
    auto local = msg.find("LocalAddr");
    if (local != msg.end() && !string2Addr(local->second, rec, kMaxLocalAddrs))
        return false;
    auto mapped = msg.find("PortMapAddr");
    if (mapped != msg.end() && !string2Addr(mapped->second, rec, kMaxPortMapAddrs))
        return false;
    // operator[] inserts an empty PubAddr when it is absent, and string2Addr fails on empty text,
    // so PubAddr is the one required field.
    if (!string2Addr(msg["PubAddr"], rec, kMaxPubAddrs))
        return false;
    // A missing Identify reads as empty text and leaves the zeroed identity.
    string2Identify(msg["Identify"], rec);
    return true;
}

bool CP2PMessageParser::localAddr2Map(const IceConfig& own, const std::set<std::string>& localIps, BodyMap& msg,
                                      unsigned maxCount)
{
    msg["Identify"] = identifyText(own.ownIdentity);
    std::string addrs;
    unsigned n = 0;
    for (const auto& ip : localIps) {
        // n counts before the test, so at most maxCount addresses are joined; with maxCount 2 and
        // a, b, c the text is "a,b". std::set yields them in sorted order.
        if (n++ == maxCount)
            break;
        if (n > 1)
            addrs += ',';
        addrs += ip;
    }
    // The port is always candidate 0's, whatever the addresses are; an empty set gives ":port".
    msg["LocalAddr"] = addrs + ":" + std::to_string(static_cast<unsigned>(own.candidates[0].port));
    // Candidate 1 is written as the public address only when it exists.
    if (own.candidateCount > 1)
        msg["PubAddr"] = addressOf(own.candidates[1]) + ":" + std::to_string(static_cast<unsigned>(own.candidates[1].port));
    return true;
}

bool CP2PMessageParser::agentPubAddr2Map(const IceConfig& own, const std::string& agentHost, int agentPort,
                                         BodyMap& msg)
{
    msg["Identify"] = identifyText(own.ownIdentity);
    msg["PubAddr"] = agentHost + ":" + std::to_string(agentPort);
    return true;
}

bool CP2PMessageParser::agentAddr2Map(const std::string& host, int port, BodyMap& msg)
{
    msg["agentAddr"] = host + ":" + std::to_string(port);
    return true;
}

void CP2PMessageParser::string2AgentAddr(const std::string& value, AgentInfo& agent)
{
    const size_t colon = value.find(':');
    // A value without a colon leaves agent unchanged.
    if (colon == std::string::npos)
        return;
    agent.address = value.substr(0, colon);
    // readInt's clamp to int is the only bound on this port.
    agent.port = readInt(value.c_str() + colon + 1);
}

void CP2PMessageParser::string2AgentToken(const std::string& value, AgentInfo& agent) { agent.token = value; }

} // namespace Qel
} // namespace Vantor

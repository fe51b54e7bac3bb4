// Body values to and from the ICE candidate record and the relay agent record.
#include "Infra3/Log.h"
#include "Infra3/TestSeams.h"
#include "Proxy/P2PMessageParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;
using Vantor::Infra::LOG_ERROR;
using Vantor::NATTraver::IceConfig;

namespace {
// The candidate's address text up to its first NUL.
std::string addr(const IceConfig& rec, int i) { return std::string(rec.candidates[i].address); }

// Counts captured lines at error level, whatever their text.
int errorLines(const CLogCapture& log)
{
    int n = 0;
    for (const auto& l : log.lines())
        n += l.level == LOG_ERROR;
    return n;
}

std::string ips(const char* prefix, int n)
{
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += (i > 1 ? "," : "") + std::string(prefix) + std::to_string(i);
    return out;
}
} // namespace

TEST(P2PMessageParserTest, PeerAddressTable)
{
    struct Cand {
        std::string address;
        int port;
    };
    struct Row {
        const char* name;
        BodyMap msg;
        bool ok;
        std::vector<Cand> cands; // expected entries, in order
        const char* errorLine;   // logged at error level, or null
    };
    // 127 characters is the longest address taken; 128 is refused as out of range.
    const std::string a127(127, 'a');
    const std::string a128(128, 'b');
    // LocalAddr gives at most twelve entries; full adds two port-mapped and two public ones,
    // reaching the record's 16.
    std::vector<Cand> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back({"10.0.0." + std::to_string(i), 4000});
    std::vector<Cand> full = twelve;
    full.push_back({"172.16.0.1", 5000});
    full.push_back({"172.16.0.2", 5000});
    full.push_back({"203.0.113.1", 6000});
    full.push_back({"203.0.113.2", 6000});
    const Row rows[] = {
        {"two local addresses share a port",
         {{"LocalAddr", "10.0.0.2,10.0.0.3:4000"}, {"PubAddr", "203.0.113.7:40001"}},
         true,
         {{"10.0.0.2", 4000}, {"10.0.0.3", 4000}, {"203.0.113.7", 40001}},
         nullptr},
        {"20 local addresses give 12", {{"LocalAddr", ips("10.0.0.", 20) + ":4000"}, {"PubAddr", "203.0.113.7:1"}},
         true, [&] { auto v = twelve; v.push_back({"203.0.113.7", 1}); return v; }(), nullptr},
        {"12 + 2 + 2 fill 16",
         {{"LocalAddr", ips("10.0.0.", 12) + ":4000"},
          {"PortMapAddr", "172.16.0.1,172.16.0.2,172.16.0.3:5000"},
          {"PubAddr", "203.0.113.1,203.0.113.2,203.0.113.3:6000"}},
         true, full, nullptr},
        {"order: local, port-mapped, public",
         {{"PubAddr", "3.3.3.3:3"}, {"PortMapAddr", "2.2.2.2:2"}, {"LocalAddr", "1.1.1.1:1"}},
         true,
         {{"1.1.1.1", 1}, {"2.2.2.2", 2}, {"3.3.3.3", 3}},
         nullptr},
        {"PubAddr without colon", {{"PubAddr", "203.0.113.7"}}, false, {}, "wrong message: 203.0.113.7!\n"},
        {"no PubAddr", {{"LocalAddr", "10.0.0.2:4000"}}, false, {{"10.0.0.2", 4000}}, "val is empty!\n"},
        {"LocalAddr without colon", {{"LocalAddr", "10.0.0.2"}, {"PubAddr", "1.1.1.1:1"}}, false, {},
         "wrong message: 10.0.0.2!\n"},
        {"127-character piece", {{"PubAddr", a127 + ":7"}}, true, {{a127, 7}}, nullptr},
        {"128-character piece", {{"PubAddr", a128 + ":7"}}, false, {}, "addr len is out of range\n"},
        {"long piece after good ones", {{"LocalAddr", "10.0.0.1," + a128 + ":9"}, {"PubAddr", "1.1.1.1:1"}}, false,
         {{"10.0.0.1", 9}}, "addr len is out of range\n"},
        {"port past 65535", {{"PubAddr", "203.0.113.7:70000"}}, false, {}, "wrong message: 203.0.113.7:70000!\n"},
        {"negative port", {{"PubAddr", "203.0.113.7:-1"}}, false, {}, "wrong message: 203.0.113.7:-1!\n"},
        {"host name and empty port", {{"PubAddr", "peer.example.test:"}}, true, {{"peer.example.test", 0}}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CLogCapture log;
        BodyMap msg = r.msg;
        IceConfig rec;
        // Filled with 0x5A so that any field map2PeerAddr fails to clear would show; the fd check
        // below expects 0.
        memset(&rec, 0x5A, sizeof rec);
        EXPECT_EQ(CP2PMessageParser::map2PeerAddr(msg, rec), r.ok);
        // Asserted so that the loop never reads entries past the count.
        ASSERT_EQ(rec.candidateCount, static_cast<int>(r.cands.size()));
        for (size_t i = 0; i < r.cands.size(); ++i) {
            EXPECT_EQ(addr(rec, static_cast<int>(i)), r.cands[i].address) << i;
            EXPECT_EQ(rec.candidates[i].port, r.cands[i].port) << i;
        }
        // Cleared first: nothing of the old record is left behind the entries.
        EXPECT_EQ(rec.fd, 0);
        if (r.errorLine) {
            // The expected line must be logged at error level, not merely somewhere.
            EXPECT_TRUE(log.has(r.errorLine, LOG_ERROR));
        } else {
            EXPECT_EQ(errorLines(log), 0);
        }
        if (r.ok) {
            // On success one addr[ trace line is logged per entry.
            EXPECT_EQ(log.countContaining("addr["), static_cast<int>(r.cands.size()));
        }
    }
}

TEST(P2PMessageParserTest, TraceLineOfEachAddress)
{
    CLogCapture log;
    // Each trace line gives the index, then address:port.
    BodyMap msg{{"LocalAddr", "10.0.0.2,10.0.0.3:4000"}, {"PubAddr", "203.0.113.7:40001"}};
    IceConfig rec;
    ASSERT_TRUE(CP2PMessageParser::map2PeerAddr(msg, rec));
    EXPECT_TRUE(log.has("addr[0],10.0.0.2:4000\n", Vantor::Infra::LOG_TRACE));
    EXPECT_TRUE(log.has("addr[1],10.0.0.3:4000\n", Vantor::Infra::LOG_TRACE));
    EXPECT_TRUE(log.has("addr[2],203.0.113.7:40001\n", Vantor::Infra::LOG_TRACE));
    // Asking for the required keys leaves them in the map.
    EXPECT_EQ(msg.count("Identify"), 1u);
}

// Identify holds up to eight space-separated hex tokens, one byte each: 1ff and 100 keep their low
// byte (0xff, 0), an overlong run gives 0xff, tokens past the eighth (c d) are dropped, zz and
// everything after it leave zero bytes, and empty text gives eight zeros.
TEST(P2PMessageParserTest, IdentifyTable)
{
    struct Row {
        const char* text;
        unsigned char bytes[8];
    };
    const Row rows[] = {
        {"1 2 zz", {1, 2, 0, 0, 0, 0, 0, 0}},
        {"a 1b 0 ff 3 4 5 6", {0x0a, 0x1b, 0, 0xff, 3, 4, 5, 6}},
        {"1ff 100 ffffffffffffffffffff 7 8 9 a b c d", {0xff, 0, 0xff, 7, 8, 9, 0x0a, 0x0b}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        BodyMap msg{{"PubAddr", "1.1.1.1:1"}, {"Identify", r.text}};
        IceConfig rec;
        // PubAddr is present only so that the call succeeds.
        ASSERT_TRUE(CP2PMessageParser::map2PeerAddr(msg, rec));
        EXPECT_EQ(memcmp(rec.peerIdentity, r.bytes, 8), 0);
    }
}

TEST(P2PMessageParserTest, OwnAddressesToBody)
{
    IceConfig own;
    memset(&own, 0, sizeof own);
    const unsigned char id[8] = {0x0a, 0x1b, 0, 0xff, 3, 4, 5, 6};
    memcpy(own.ownIdentity, id, 8);
    strcpy(own.candidates[0].address, "192.168.1.10");
    own.candidates[0].port = 40000;
    strcpy(own.candidates[1].address, "203.0.113.7");
    own.candidates[1].port = 40001;
    own.candidateCount = 2;

    BodyMap msg;
    // The local list minus candidate 0's own address becomes LocalAddr with candidate 0's port,
    // candidate 1 becomes PubAddr, and Identify is lowercase hex with no leading zeros.
    ASSERT_TRUE(CP2PMessageParser::localAddr2Map(own, {"192.168.1.10", "10.8.0.2", "172.16.5.5"}, msg, 2));
    EXPECT_EQ(msg, (BodyMap{{"Identify", "a 1b 0 ff 3 4 5 6"},
                            {"LocalAddr", "10.8.0.2,172.16.5.5:40000"},
                            {"PubAddr", "203.0.113.7:40001"}}));

    // Round trip through the peer's reading.
    IceConfig peer;
    BodyMap copy = msg;
    // Reading the body back gives the two local entries, then the public one, with the same
    // identity bytes.
    ASSERT_TRUE(CP2PMessageParser::map2PeerAddr(copy, peer));
    EXPECT_EQ(memcmp(peer.peerIdentity, id, 8), 0);
    ASSERT_EQ(peer.candidateCount, 3);
    EXPECT_EQ(addr(peer, 0), "10.8.0.2");
    EXPECT_EQ(addr(peer, 2), "203.0.113.7");

    own.candidateCount = 1;
    msg.clear();
    // With one candidate and no local addresses, LocalAddr is just ":40000" and PubAddr is left
    // out.
    ASSERT_TRUE(CP2PMessageParser::localAddr2Map(own, {}, msg, 12));
    EXPECT_EQ(msg, (BodyMap{{"Identify", "a 1b 0 ff 3 4 5 6"}, {"LocalAddr", ":40000"}}));

    // An address filling its whole field is read to its end, no further.
    memset(own.candidates[1].address, 'c', sizeof own.candidates[1].address);
    own.candidateCount = 2;
    ASSERT_TRUE(CP2PMessageParser::localAddr2Map(own, {}, msg, 12));
    EXPECT_EQ(msg["PubAddr"], std::string(128, 'c') + ":40001");
}

TEST(P2PMessageParserTest, AgentValues)
{
    IceConfig own;
    memset(&own, 0, sizeof own);
    BodyMap msg;
    // Writes Identify from ownIdentity and PubAddr as address:port.
    ASSERT_TRUE(CP2PMessageParser::agentPubAddr2Map(own, "198.51.100.20", 9100, msg));
    EXPECT_EQ(msg, (BodyMap{{"Identify", "0 0 0 0 0 0 0 0"}, {"PubAddr", "198.51.100.20:9100"}}));
    // The port is written as given, -1 included.
    ASSERT_TRUE(CP2PMessageParser::agentAddr2Map("relay.example.test", -1, msg));
    EXPECT_EQ(msg["agentAddr"], "relay.example.test:-1");

    struct Row {
        const char* value;
        const char* address;
        int port;
    };
    // Split at the first colon: an empty port reads 0, "a:1:2" gives a and 1, and text with no
    // colon leaves the agent untouched.
    const Row rows[] = {
        {"198.51.100.20:9100", "198.51.100.20", 9100},
        {"relay.example.test:", "relay.example.test", 0},
        {":0", "", 0},
        {"no-colon", "unchanged", 77},
        {"a:1:2", "a", 1},
    };
    for (const Row& r : rows) {
        AgentInfo agent;
        agent.address = "unchanged";
        agent.port = 77;
        CP2PMessageParser::string2AgentAddr(r.value, agent);
        EXPECT_EQ(agent.address, r.address) << r.value;
        EXPECT_EQ(agent.port, r.port) << r.value;
    }
    AgentInfo agent;
    CP2PMessageParser::string2AgentToken("tok-0001", agent);
    EXPECT_EQ(agent.token, "tok-0001");
}

TEST(P2PMessageParserTest, AppendingStopsAtTheCaps)
{
    IceConfig rec;
    memset(&rec, 0, sizeof rec);
    // Ten entries, then ten more of which only six fit, reaching 16; the last one is 10.1.0.6.
    ASSERT_TRUE(CP2PMessageParser::string2Addr(ips("10.0.0.", 10) + ":1", rec, 100));
    ASSERT_TRUE(CP2PMessageParser::string2Addr(ips("10.1.0.", 10) + ":2", rec, 100));
    EXPECT_EQ(rec.candidateCount, 16);
    EXPECT_EQ(addr(rec, 15), "10.1.0.6");
    // A full record takes nothing more but is no failure.
    ASSERT_TRUE(CP2PMessageParser::string2Addr("10.2.0.1:3", rec, 100));
    EXPECT_EQ(rec.candidateCount, 16);
    // A count that is not the record's own is refused rather than written past.
    rec.candidateCount = 40;
    EXPECT_FALSE(CP2PMessageParser::string2Addr("10.2.0.1:3", rec, 100));
}

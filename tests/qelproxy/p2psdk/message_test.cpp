// Parsing and packing rules, the WSSE token, ISO times and the random identifiers.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "P2PSDK/P2PServerMessage.h"

#include "P2PTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor::Qel;
using p2ptest::pack;

// Each row's text is parsed alone. The result is the number of bytes consumed: the start line and
// headers plus Content-Length bytes of body. In "extra bytes ignored", 18 + 19 + 2 header bytes
// plus a 2-byte body give 41, so the last four bytes are left over.
TEST(P2PParseTest, Table)
{
    // kind is 100 for a response, 1 for GET, QXGET and their leading parts, and 0 for other
    // methods. status and reason are filled only for responses. reason keeps 31 characters and uri
    // keeps 255.
    struct Row {
        const char* name;
        std::string text;
        int result; // 0: the whole text
        int kind;
        int status;
        const char* reason;
        std::string uri;
        int32_t cseq;
        int contentLength;
    };
    // The rows expect the character right after a header's colon to be skipped, so "CSeq:17" reads
    // as 7. They also expect an empty value not to swallow the line after it, and header names to
    // match in any case.
    const Row rows[] = {
        {"response with negative CSeq", "HTTP/1.1 200 OK\r\nCSeq: -5\r\n\r\n", 0, 100, 200, "OK", "", -5, 0},
        {"no blank after the code", "HTTP/1.1 200\r\nCSeq: 1\r\n\r\n", -1, 0, 0, "", "", 0, 0},
        {"blank and empty reason", "HTTP/1.1 200 \r\n\r\n", 0, 100, 200, "", "", 0, 0},
        {"reason with blanks", "HTTP/1.1 507 Insufficient Storage\r\n\r\n", 0, 100, 507, "Insufficient Storage", "", 0, 0},
        {"reason cut to 31", "HTTP/1.1 400 " + std::string(40, 'r') + "\r\n\r\n", 0, 100, 400,
         "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr", "", 0, 0},
        {"no blank after the colon", "GET /x HTTP/1.1\r\nCSeq:17\r\n\r\n", 0, 1, 0, "", "/x", 7, 0},
        {"empty value keeps the next line", "GET /x HTTP/1.1\r\nCSeq:\r\nContent-Length: 2\r\n\r\nab", 0, 1, 0, "",
         "/x", 0, 2},
        {"lower-case names", "POST /x HTTP/1.1\r\ncseq: 9\r\ncontent-length: 3\r\n\r\nabc", 0, 0, 0, "", "/x", 9, 3},
        {"upper-case names", "POST /x HTTP/1.1\r\nCSEQ: 10\r\nCONTENT-LENGTH: 1\r\n\r\nz", 0, 0, 0, "", "/x", 10, 1},
        {"short body", "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc", -2, 0, 0, "", "/x", 0, 5},
        {"extra bytes ignored", "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcdef", 41, 0, 0, "", "/x", 0, 2},
        {"QXPOST", "QXPOST /x HTTP/1.1\r\n\r\n", 0, 0, 0, "", "/x", 0, 0},
        {"POST", "POST /x HTTP/1.1\r\n\r\n", 0, 0, 0, "", "/x", 0, 0},
        {"GET", "GET /x HTTP/1.1\r\n\r\n", 0, 1, 0, "", "/x", 0, 0},
        {"QXGET", "QXGET /x HTTP/1.1\r\n\r\n", 0, 1, 0, "", "/x", 0, 0},
        {"QX is a leading part of QXGET", "QX /x HTTP/1.1\r\n\r\n", 0, 1, 0, "", "/x", 0, 0},
        {"GE is a leading part of GET", "GE /x HTTP/1.1\r\n\r\n", 0, 1, 0, "", "/x", 0, 0},
        {"GETS is longer than GET", "GETS /x HTTP/1.1\r\n\r\n", 0, 0, 0, "", "/x", 0, 0},
        {"negative Content-Length", "POST /x HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc", -1, 0, 0, "", "", 0, 0},
        {"Content-Length past int", "POST /x HTTP/1.1\r\nContent-Length: 2147483648\r\n\r\n", -1, 0, 0, "", "", 0, 0},
        {"Content-Length far past int", "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", -1, 0,
         0, "", "", 0, 0},
        {"largest Content-Length is short", "POST /x HTTP/1.1\r\nContent-Length: 2147483647\r\n\r\nab", -2, 0, 0, "",
         "/x", 0, INT_MAX},
        {"start line with one blank", "GET /x\r\n\r\n", -1, 0, 0, "", "", 0, 0},
        {"LF only", "GET /x HTTP/1.1\n\n", -1, 0, 0, "", "", 0, 0},
        {"no empty line", "GET /x HTTP/1.1\r\nCSeq: 1\r\n", -1, 0, 0, "", "", 0, 0},
        {"line without colon skipped", "GET /x HTTP/1.1\r\nnonsense\r\nCSeq: 3\r\n\r\n", 0, 1, 0, "", "/x", 3, 0},
        {"other headers ignored", "GET /x HTTP/1.1\r\nAuthorization: WSSE\r\nWWW-Authenticate: x\r\nCSeq: 4\r\n\r\n",
         0, 1, 0, "", "/x", 4, 0},
        {"URI cut to 255", "GET /" + std::string(300, 'u') + " HTTP/1.1\r\n\r\n", 0, 1, 0, "",
         "/" + std::string(254, 'u'), 0, 0},
    };
    // SCOPED_TRACE puts the row's name on every failure inside the loop, since all rows share one
    // set of expectations.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        P2PServerMessage m;
        std::string store;
        const int got = p2ptest::parse(m, r.text, store);
        // When a row gives 0, the expected value is the length of its whole text. Otherwise it is
        // the row's own count, -1 or -2.
        EXPECT_EQ(got, r.result == 0 ? static_cast<int>(r.text.size()) : r.result);
        // Only a rejected text (-1) skips the field checks. A short body (-2) has still parsed its
        // start line and headers: "short body" expects uri "/x" and contentLength 5.
        if (got == -1)
            continue;
        EXPECT_EQ(m.kind, r.kind);
        EXPECT_EQ(m.status, r.status);
        EXPECT_STREQ(m.reason, r.reason);
        EXPECT_EQ(std::string(m.uri), r.uri);
        EXPECT_EQ(m.cseq, r.cseq);
        EXPECT_EQ(m.contentLength, r.contentLength);
    }
}

// Over-long values are cut, not refused. host and date keep 31 characters, vmpv keeps 15 and
// contentType keeps 255. A 50-character unknown name with a 2000-byte value still lets the parse
// consume the whole text.
TEST(P2PParseTest, FieldsCutToTheirCapacity)
{
    const std::string text = "GET /x HTTP/1.1\r\nHost: " + std::string(40, 'h') + "\r\nDate: " + std::string(40, 'd') +
                             "\r\nX-VMPV: " + std::string(20, 'v') + "\r\nContent-Type: " + std::string(300, 't') +
                             "\r\n" + std::string(50, 'N') + ": " + std::string(2000, 'x') + "\r\n\r\n";
    P2PServerMessage m;
    std::string store;
    ASSERT_EQ(p2ptest::parse(m, text, store), static_cast<int>(text.size()));
    EXPECT_EQ(std::string(m.host), std::string(31, 'h'));
    EXPECT_EQ(std::string(m.date), std::string(31, 'd'));
    EXPECT_EQ(std::string(m.vmpv), std::string(15, 'v'));
    EXPECT_EQ(std::string(m.contentType), std::string(255, 't'));
}

// The datagram is copied into a vector so there is no terminator past its end.
TEST(P2PParseTest, ReadsOnlyTheGivenLength)
{
    // No terminator behind the datagram and the body exactly at its end.
    const std::string text = "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    std::vector<char> exact(text.begin(), text.end());
    P2PServerMessage m;
    EXPECT_EQ(parseMessage(m, exact.data(), static_cast<int>(exact.size())), static_cast<int>(text.size()));
    // One byte less leaves a 2-byte body against Content-Length 3, so the result is -2. Ten bytes
    // end inside the start line, with no empty line, so the result is -1.
    EXPECT_EQ(parseMessage(m, exact.data(), static_cast<int>(exact.size()) - 1), -2);
    EXPECT_EQ(parseMessage(m, exact.data(), 10), -1);
    // A null buffer and a zero length are each refused with -1.
    EXPECT_EQ(parseMessage(m, nullptr, 5), -1);
    EXPECT_EQ(parseMessage(m, exact.data(), 0), -1);
}

// packMessage returns -1 whenever the packed message would not fit the given size or the message
// cannot be packed as it stands.
TEST(P2PPackTest, RefusesWhatCannotBeSent)
{
    P2PServerMessage m;
    m.clear();
    m.kind = P2P_MSG_POST;
    strcpy(m.uri, "/x");
    const std::string body(100, 'b');
    m.body = body.data();
    m.contentLength = 100;
    // The full packing of a 100-byte body sets the exact size that the next checks step around.
    const std::string full = pack(m);
    ASSERT_NE(full, "<pack failed>");
    // Exactly fits, then one byte short.
    EXPECT_EQ(pack(m, static_cast<int>(full.size())), full);
    std::vector<char> buf(full.size(), 'x');
    // The buffer is one byte short of the packed size, so packing fails rather than cutting the
    // message.
    EXPECT_EQ(packMessage(m, buf.data(), static_cast<int>(full.size()) - 1), -1);
    EXPECT_EQ(packMessage(m, nullptr, 8192), -1);
    EXPECT_EQ(packMessage(m, buf.data(), 0), -1);
    // A negative Content-Length, and a positive one with a null body, are both refused.
    m.contentLength = -1;
    EXPECT_EQ(packMessage(m, buf.data(), static_cast<int>(buf.size())), -1);
    m.contentLength = 5;
    m.body = nullptr;
    EXPECT_EQ(packMessage(m, buf.data(), static_cast<int>(buf.size())), -1);
    // A body that does not fit the 8192-byte datagram buffer.
    const std::string big(8192, 'b');
    m.body = big.data();
    // The body alone fills 8192 bytes, so the start line and headers push the message past the
    // datagram buffer.
    m.contentLength = 8192;
    EXPECT_EQ(pack(m), "<pack failed>");
}

// Each row's expected digest is computed by the test, independently of the library: the same
// secret and concatenation rules are hashed through the test helper and compared with
// passwordDigest.
TEST(P2PWsseTest, DigestAgreesWithOpenssl)
{
    struct Row {
        const char* name;
        std::string user;
        std::string key;
    };
    const Row rows[] = {
        {"plain user", "P2PClient", "Ex4mple-Key"},
        {"domain user signs with the key alone", "corp\\ops", "Ex4mple-Key"},
        {"empty key", "P2PDevice", ""},
        {"secret past 255", "P2PClient", std::string(300, 'k')},
        {"domain user, key past 255", "a\\b", std::string(260, 'q')},
        {"concatenation past 255", "P2PClient", std::string(240, 'z')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        P2PRequest req;
        req.path = "/probe/p2psrv";
        req.authenticate = true;
        req.user = r.user;
        req.key = r.key;
        P2PServerMessage m;
        std::string body;
        // The last argument is the offset in seconds. Here 0 makes Created the current time.
        requestToMessage(req, m, body, 0);
        EXPECT_EQ(m.authenticate, 1);
        EXPECT_STREQ(m.username, r.user.c_str());
        // A user name holding a backslash counts as a domain user. It gets no prefix, and its
        // secret is the key alone.
        const bool domain = r.user.find('\\') != std::string::npos;
        EXPECT_STREQ(m.prefix, domain ? "" : "QxP2P");
        // Otherwise the secret is "QxP2P:user:key", cut to 255 characters. For "concatenation past
        // 255", "QxP2P:P2PClient:" is 16 characters plus 240 of key, making 256, so the last
        // character is dropped.
        const std::string secret = (domain ? r.key : "QxP2P:" + r.user + ":" + r.key).substr(0, 255);
        // The nonce and Created come first, so the second 255-character cut drops still more of
        // the secret's tail.
        const std::string concat = (std::string(m.nonce) + m.created + secret).substr(0, 255);
        const std::string expected = p2ptest::opensslDigest(concat);
        // 28 characters is the base64 length of 20 bytes: 7 groups of 3 bytes become 7 groups of 4
        // characters.
        ASSERT_EQ(expected.size(), 28u);
        EXPECT_EQ(std::string(m.passwordDigest), expected);
    }
}

TEST(P2PWsseTest, TokenFieldsOfARequest)
{
    Vantor::Infra::CFrozenClock frozen;
    p2ptest::ZoneGuard zone("UTC");
    P2PRequest req;
    req.path = "/probe/p2psrv";
    req.authenticate = true;
    req.user = "P2PClient";
    req.key = "Ex4mple-Key";
    P2PServerMessage m;
    std::string body;
    requestToMessage(req, m, body, 3600);
    // Created lies offset seconds before now; Nonce is a decimal int.
    EXPECT_TRUE(std::regex_match(m.created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << m.created;
    // With an offset of 3600, Created parses to exactly one hour before the frozen now.
    EXPECT_EQ(parseIsoTime(m.created), Vantor::Infra::getCalendarSeconds() - 3600);
    // The nonce pattern allows an optional minus sign and up to ten digits, which is the range of
    // a signed 32-bit decimal.
    EXPECT_TRUE(std::regex_match(m.nonce, std::regex(R"(-?\d{1,10})"))) << m.nonce;
    // A request without authentication carries none of it.
    req.authenticate = false;
    requestToMessage(req, m, body, 0);
    EXPECT_EQ(m.authenticate, 0);
    EXPECT_STREQ(m.username, "");
    EXPECT_STREQ(m.nonce, "");
}

// Word names match in any case. A header without Created, or an empty header, returns -1 and the
// fields are not checked.
TEST(P2PWsseTest, HeaderWords)
{
    struct Row {
        std::string value;
        int result;
        const char* user;
        const char* digest;
        const char* nonce;
        const char* created;
    };
    const Row rows[] = {
        {"UsernameToken Username=\"P2PClient\", PasswordDigest=\"q0dBq5n0Zq0J1xq6m0b3S2y1f9k=\", Nonce=\"-17\", "
         "Created=\"2019-05-16T10:20:30+08:00\"",
         0, "P2PClient", "q0dBq5n0Zq0J1xq6m0b3S2y1f9k=", "-17", "2019-05-16T10:20:30+08:00"},
        {"UsernameToken username=\"u\", passworddigest=\"d\", NONCE=\"1\", created=\"c\"", 0, "u", "d", "1", "c"},
        {"UsernameToken Username=\"u\", PasswordDigest=\"d\", Nonce=\"1\"", -1, "", "", "", ""},
        {"", -1, "", "", "", ""},
        // A word past 63 characters keeps its first 63; its rest is not a word of its own.
        {"UsernameToken Username=\"" + std::string(70, 'u') + "\", PasswordDigest=\"d\", Nonce=\"1\", Created=\"c\"",
         0, "", "d", "1", "c"},
        {"UsernameToken Nonce=\"" "1234567890123456789012345678901234567890\", a b c", 0, "", "",
         "1234567890123456789012345678901", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        P2PServerMessage m;
        m.clear();
        EXPECT_EQ(parseWsseHeader(r.value.c_str(), m), r.result);
        if (r.result != 0)
            continue;
        EXPECT_STREQ(m.passwordDigest, r.digest);
        EXPECT_STREQ(m.nonce, r.nonce);
        EXPECT_STREQ(m.created, r.created);
        // The row with the 70-character name gives no expected user; the next test checks that
        // cut.
        if (*r.user) {
            EXPECT_STREQ(m.username, r.user);
        }
    }
}

// The 70-character name is cut inside its word, before it reaches the username field, which could
// hold more.
TEST(P2PWsseTest, LongUserNameCutInTheWordNotInTheField)
{
    P2PServerMessage m;
    m.clear();
    const std::string word = "Username=\"" + std::string(70, 'u') + "\",";
    ASSERT_EQ(parseWsseHeader(("UsernameToken " + word + " PasswordDigest=\"d\", Nonce=\"1\", Created=\"c\"").c_str(), m),
              0);
    // The word keeps 63 characters: "Username=" and 53 of the name (its quote became a blank).
    EXPECT_EQ(std::string(m.username), std::string(53, 'u'));
}

// For each zone, formatIsoTime writes local time with the zone's offset, using Z for UTC. Parsing
// that text gives back the same instant. Berlin and New York rows in May and January cover both
// offsets of each zone.
TEST(P2PIsoTimeTest, ZonesTable)
{
    struct Row {
        const char* zone;
        int64_t t;
        const char* text;
    };
    const Row rows[] = {
        {"UTC", 1557973230, "2019-05-16T02:20:30Z"},
        {"Asia/Shanghai", 1557973230, "2019-05-16T10:20:30+08:00"},
        {"Asia/Kolkata", 1557973230, "2019-05-16T07:50:30+05:30"},
        {"Europe/Berlin", 1557973230, "2019-05-16T04:20:30+02:00"},
        {"Europe/Berlin", 1547605230, "2019-01-16T03:20:30+01:00"},
        {"America/New_York", 1557973230, "2019-05-15T22:20:30-04:00"},
        {"America/New_York", 1547605230, "2019-01-15T21:20:30-05:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.zone) + " " + r.text);
        p2ptest::ZoneGuard zone(r.zone);
        char out[32];
        formatIsoTime(out, sizeof out, r.t);
        EXPECT_STREQ(out, r.text);
        EXPECT_EQ(parseIsoTime(out), r.t);
        // Whatever the machine's zone, the texts name instants.
        EXPECT_EQ(parseIsoTime("2019-05-16T10:20:30+08:00"), 1557973230);
        EXPECT_EQ(parseIsoTime("2019-05-16T02:20:30Z"), 1557973230);
        EXPECT_EQ(parseIsoTime("2019-05-15T21:20:30-05:00"), 1557973230);
        // A text with no zone part returns 0, and so does a one-digit seconds field.
        EXPECT_EQ(parseIsoTime("2019-05-16T02:20:30"), 0);
        EXPECT_EQ(parseIsoTime("2019-05-16T02:20:3Z"), 0);
    }
}

// Machine zone is Asia/Shanghai, so any result that used local time instead of the text's own zone
// part would be off by eight hours.
TEST(P2PIsoTimeTest, ZonePartsAndGarbage)
{
    p2ptest::ZoneGuard zone("Asia/Shanghai");
    struct Row {
        const char* text;
        int64_t t;
    };
    const Row rows[] = {
        {"2019-05-16T02:20:30Z", 1557973230},
        {"2019-05-16T02:20:30 UTC", 1557973230},      // a zone part of other length counts as UTC
        {"2019-05-16T02:20:30.000+08:00", 1557973230}, // likewise
        {"2019-05-16T02:20:30+00:30", 1557973230 - 1800},
        {"2019-05-16T02:20:30-01:15", 1557973230 + 4500},
        {"2019-13-16T02:20:30Z", 0},
        {"2019-05-16X02:20:30Z", 0},
        {"abcd-05-16T02:20:30Z", 0},
        {"99999999999999999999-05-16T02:20:30Z", 0},
        {"", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(parseIsoTime(r.text), r.t) << r.text;
    EXPECT_EQ(parseIsoTime(nullptr), 0);
    // The 8-byte buffer takes 7 characters and the terminator. The output is cut to "2019-05", and
    // no byte is written past the buffer.
    char small[8] = "xxxxxxx";
    formatIsoTime(small, sizeof small, 1557973230);
    EXPECT_STREQ(small, "2019-05");
}

// out[16] holds the longest encoding, 8 characters, plus its terminator.
TEST(P2PBase64Test, Rfc4648Vectors)
{
    const char* const cases[][2] = {{"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
                                    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        char out[16];
        ASSERT_EQ(base64Encode(reinterpret_cast<const uint8_t*>(c[0]), static_cast<int>(strlen(c[0])), out), 0);
        EXPECT_STREQ(out, c[1]);
    }
    char out[8];
    // A zero length, a null input and a null output buffer are each refused with -1.
    EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>("x"), 0, out), -1);
    EXPECT_EQ(base64Encode(nullptr, 3, out), -1);
    EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>("x"), 1, nullptr), -1);
}

TEST(P2PRandomIdTest, CounterAndIdsAcrossThreads)
{
    // This value is read before any thread starts, so every value the threads draw must be greater
    // than it.
    const int32_t before = nextSequenceNumber();
    std::vector<std::thread> threads;
    std::vector<std::vector<int32_t>> seqs(4);
    std::vector<std::vector<int32_t>> ids(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                seqs[t].push_back(nextSequenceNumber());
                if (i < 50)
                    ids[t].push_back(makeRandomId());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<int32_t> allSeq;
    std::set<int32_t> allIds;
    for (int t = 0; t < 4; ++t) {
        allSeq.insert(seqs[t].begin(), seqs[t].end());
        allIds.insert(ids[t].begin(), ids[t].end());
    }
    // Every counter value is handed out once; makeRandomId draws 200 more between them.
    EXPECT_EQ(allSeq.size(), 2000u);
    EXPECT_GT(*allSeq.begin(), before);
    // The upper bound of before + 2200 leaves room for the 4 × 50 makeRandomId calls, as if each
    // of them consumed a counter value.
    EXPECT_LE(*allSeq.rbegin(), before + 2200);
    // 200 random 32-bit ids: a repeat would point at a fixed or guessable source.
    EXPECT_GE(allIds.size(), 198u);
}

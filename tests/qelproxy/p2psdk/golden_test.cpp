// Every request and answer of the protocol packs to its exact datagram text and parses
// back to the record it came from.
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/P2PServerMessage.h"

#include "P2PTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Vantor::Qel;
using p2ptest::pack;

namespace {
const char kNonce[] = "305419896";
const char kCreated[] = "2019-05-16T10:20:30+08:00";
const char kKey[] = "Ex4mple-Key";
const char kSerial[] = "QX00TEST0001";

// Each search resumes just past the inserted text, so a replacement that contains the pattern is
// not scanned again. Every golden text holds "{DIGEST}" at most once, so "a{DIGEST}b" becomes "a"
// + digest + "b" in one pass, and texts without it come back unchanged.
std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The two WSSE lines of an authenticated request by user, with the digest left open.
std::string authLines(const std::string& user)
{
    // Both lines end in CRLF. The caller closes the header block itself, with a bare "\r\n" when
    // there is no body or with withLength, which adds more headers before the blank line.
    return "Authorization: WSSE profile=\"UsernameToken\"\r\nX-WSSE: UsernameToken Username=\"" + user +
           "\", PasswordDigest=\"{DIGEST}\", Nonce=\"" + kNonce + "\", Created=\"" + kCreated + "\"\r\n";
}

std::string withLength(const std::string& body)
{
    // Writes an empty Content-Type, a Content-Length equal to the body's byte count, the blank
    // line and then the body. For example, "<body><US>:8800</US></body>" is 6 + 4 + 5 + 5 + 7 = 27
    // bytes, which gives "Content-Length: 27".
    return "Content-Type: \r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Fills m from req and fixes the token's random and time parts, so the text is known.
void buildRequest(const P2PRequest& req, P2PServerMessage& m, std::string& bodyText)
{
    requestToMessage(req, m, bodyText, 0);
    // Only authenticated requests are signed again. The nonce and time must be overwritten before
    // signUsernameToken, because the digest is computed over them; signing first would leave a
    // digest that no longer matches the fixed values.
    if (req.authenticate) {
        strcpy(m.nonce, kNonce);
        strcpy(m.created, kCreated);
        signUsernameToken(m, req.key.c_str());
    }
}

// Compares the header fields one by one and then the raw body bytes. The body is then parsed into
// a map and checked against the expected map, which can differ from what was sent because
// onXmlParse keeps only some keys. An empty body is not parsed, so it must match an empty map.
void expectSameRequest(const P2PServerMessage& sent, const P2PServerMessage& got, const BodyMap& body)
{
    EXPECT_EQ(got.kind, sent.kind);
    EXPECT_STREQ(got.uri, sent.uri);
    EXPECT_EQ(got.cseq, sent.cseq);
    EXPECT_EQ(got.authenticate, sent.authenticate);
    EXPECT_STREQ(got.username, sent.username);
    EXPECT_STREQ(got.passwordDigest, sent.passwordDigest);
    EXPECT_STREQ(got.nonce, sent.nonce);
    EXPECT_STREQ(got.created, sent.created);
    // ASSERT rather than EXPECT, so that a wrong length ends the check before the body comparisons
    // that depend on it.
    ASSERT_EQ(got.contentLength, sent.contentLength);
    if (sent.contentLength > 0) {
        EXPECT_EQ(std::string(got.body, static_cast<size_t>(got.contentLength)),
                  std::string(sent.body, static_cast<size_t>(sent.contentLength)));
    }
    BodyMap parsed;
    if (got.contentLength > 0)
        onXmlParse(std::string(got.body, static_cast<size_t>(got.contentLength)).c_str(), parsed);
    EXPECT_EQ(parsed, body);
}
} // namespace

TEST(P2PGoldenTest, RequestsOfEveryPath)
{
    // The switch is global and stays on after this test. It makes pack write "QXGET"/"QXPOST", as
    // the golden texts expect. Later tests that depend on the method word set it themselves.
    setMethodPrefix(1);
    const std::string dev = kSerial;
    const std::string p2pBody = "<body><Identify>a 1b 0 ff 3 4 5 6</Identify><LocalAddr>192.168.1.10:40000</LocalAddr>"
                                "<NatValueT>0</NatValueT><PubAddr>203.0.113.7:40001</PubAddr><version>5.3.1</version>"
                                "</body>";
    const std::string relayBody = "<body><ReusableAgent>198.51.100.21:9101</ReusableAgent><ReusableAgentToken>tok-0002"
                                  "</ReusableAgentToken><agentAddr>198.51.100.20:9100</agentAddr></body>";
    // In these rows, method 1 packs as GET and 0 as POST. golden holds the "{DIGEST}" placeholder
    // in place of the signature, and parsedBack is the map that parsing the packed body is
    // expected to yield.
    struct Row {
        int method;
        std::string path;
        bool auth;
        std::string user;
        int32_t cseq;
        BodyMap body;
        std::string golden;
        BodyMap parsedBack; // the values onXmlParse extracts again
    };
    // The golden body texts list their keys in byte order, capitals before lowercase, so "version"
    // comes last here and "agentAddr" comes after "ReusableAgentToken" in relayBody.
    const BodyMap p2pMap = {{"Identify", "a 1b 0 ff 3 4 5 6"},
                            {"LocalAddr", "192.168.1.10:40000"},
                            {"NatValueT", "0"},
                            {"PubAddr", "203.0.113.7:40001"},
                            {"version", "5.3.1"}};
    const BodyMap relayMap = {{"agentAddr", "198.51.100.20:9100"},
                              {"ReusableAgent", "198.51.100.21:9101"},
                              {"ReusableAgentToken", "tok-0002"}};
    // The rows cover these edge cases: CSeq values above 16 bits and negative ones, which print
    // with their sign; an unauthenticated GET with no WSSE lines; an unauthenticated POST with no
    // body, which still writes "Content-Length: 0" but no Content-Type; a Client key that is
    // packed but not read back; and a user name containing a backslash.
    const Row rows[] = {
        {1, "/probe/p2psrv", true, "P2PClient", 1048577, {},
         "QXGET /probe/p2psrv HTTP/1.1\r\nCSeq: 1048577\r\n" + authLines("P2PClient") + "\r\n", {}},
        {1, "/online/p2psrv/" + dev, true, "P2PClient", 17, {},
         "QXGET /online/p2psrv/" + dev + " HTTP/1.1\r\nCSeq: 17\r\n" + authLines("P2PClient") + "\r\n", {}},
        {1, "/online/p2psrv/" + dev, true, "P2PDevice", 18, {},
         "QXGET /online/p2psrv/" + dev + " HTTP/1.1\r\nCSeq: 18\r\n" + authLines("P2PDevice") + "\r\n", {}},
        {1, "/probe/device/" + dev, true, "P2PClient", 19, {},
         "QXGET /probe/device/" + dev + " HTTP/1.1\r\nCSeq: 19\r\n" + authLines("P2PClient") + "\r\n", {}},
        {1, "/info/device/" + dev, true, "P2PClient", 20, {},
         "QXGET /info/device/" + dev + " HTTP/1.1\r\nCSeq: 20\r\n" + authLines("P2PClient") + "\r\n", {}},
        {1, "/setup/device/" + dev, true, "P2PDevice", 21, {},
         "QXGET /setup/device/" + dev + " HTTP/1.1\r\nCSeq: 21\r\n" + authLines("P2PDevice") + "\r\n", {}},
        {0, "/device/" + dev + "/p2p-channel", true, "P2PClient", -1234, p2pMap,
         "QXPOST /device/" + dev + "/p2p-channel HTTP/1.1\r\nCSeq: -1234\r\n" + authLines("P2PClient") +
             withLength(p2pBody),
         p2pMap},
        {1, "/device/" + dev + "/local-channel", false, "", 5, {},
         "QXGET /device/" + dev + "/local-channel HTTP/1.1\r\nCSeq: 5\r\n\r\n", {}},
        {0, "/device/" + dev + "/p2p-channel", false, "", 9, {},
         "QXPOST /device/" + dev + "/p2p-channel HTTP/1.1\r\nCSeq: 9\r\nContent-Length: 0\r\n\r\n", {}},
        {0, "/device/" + dev + "/relay-channel", true, "P2PClient", 31, relayMap,
         "QXPOST /device/" + dev + "/relay-channel HTTP/1.1\r\nCSeq: 31\r\n" + authLines("P2PClient") +
             withLength(relayBody),
         relayMap},
        {1, "/online/relay", true, "P2PClient", 40, {},
         "QXGET /online/relay HTTP/1.1\r\nCSeq: 40\r\n" + authLines("P2PClient") + "\r\n", {}},
        {1, "/relay/multiagent", true, "P2PClient", 41, {},
         "QXGET /relay/multiagent HTTP/1.1\r\nCSeq: 41\r\n" + authLines("P2PClient") + "\r\n", {}},
        {0, "/relay/start/tok-0001", true, "P2PClient", 42, {{"Client", ":0"}},
         "QXPOST /relay/start/tok-0001 HTTP/1.1\r\nCSeq: 42\r\n" + authLines("P2PClient") +
             withLength("<body><Client>:0</Client></body>"),
         {}},
        {0, "/relay/begin", true, "P2PClient", -42, {{"ReusableAgentToken", "tok-0002"}},
         "QXPOST /relay/begin HTTP/1.1\r\nCSeq: -42\r\n" + authLines("P2PClient") +
             withLength("<body><ReusableAgentToken>tok-0002</ReusableAgentToken></body>"),
         {{"ReusableAgentToken", "tok-0002"}}},
        {1, "/relay/unbind/" + dev, true, "P2PClient", 43, {},
         "QXGET /relay/unbind/" + dev + " HTTP/1.1\r\nCSeq: 43\r\n" + authLines("P2PClient") + "\r\n", {}},
        {1, "p2p-channel", true, "corp\\ops", 44, {},
         "QXGET p2p-channel HTTP/1.1\r\nCSeq: 44\r\n" + authLines("corp\\ops") + "\r\n", {}},
    };
    for (const Row& r : rows) {
        // Several rows share a path, so the user is added to tell failures apart.
        SCOPED_TRACE(r.path + " as " + r.user);
        P2PRequest req;
        req.CSeq = r.cseq;
        req.method = r.method;
        req.path = r.path;
        req.authenticate = r.auth;
        req.user = r.user;
        req.key = kKey;
        req.body = r.body;
        P2PServerMessage m;
        std::string bodyText;
        buildRequest(req, m, bodyText);

        // The digest computed apart from the library: the domain user signs with the key alone.
        const std::string secret =
            r.user.find('\\') == std::string::npos ? "QxP2P:" + r.user + ":" + kKey : std::string(kKey);
        const std::string golden =
            replaceAll(r.golden, "{DIGEST}", p2ptest::opensslDigest(kNonce + std::string(kCreated) + secret));
        const std::string text = pack(m);
        EXPECT_EQ(text, golden);

        P2PServerMessage back;
        std::string store;
        // parse returns the number of bytes it consumed. Equality with the text size shows that
        // the whole datagram was read, and the ASSERT stops the test before it compares fields of
        // a failed parse.
        ASSERT_EQ(p2ptest::parse(back, text, store), static_cast<int>(text.size()));
        expectSameRequest(m, back, r.parsedBack);
    }
}

TEST(P2PGoldenTest, MethodWordsWithTheSwitchOff)
{
    // With the switch off, pack writes the plain method words.
    setMethodPrefix(0);
    P2PServerMessage m;
    // clear resets every field, so the headers not set below stay empty and are left out of the
    // text.
    m.clear();
    m.kind = P2P_MSG_GET;
    strcpy(m.uri, "/probe/p2psrv");
    m.cseq = 3;
    EXPECT_EQ(pack(m), "GET /probe/p2psrv HTTP/1.1\r\nCSeq: 3\r\n\r\n");
    m.kind = P2P_MSG_POST;
    m.cseq = 4;
    // A POST always carries Content-Length, even when it is 0, while the GET above has none.
    EXPECT_EQ(pack(m), "POST /probe/p2psrv HTTP/1.1\r\nCSeq: 4\r\nContent-Length: 0\r\n\r\n");
    // Any kind but GET is written as POST.
    m.kind = 7;
    EXPECT_EQ(pack(m).substr(0, 5), "POST ");
    setMethodPrefix(1);
    EXPECT_EQ(pack(m).substr(0, 7), "QXPOST ");
    // Turns the switch back off, so the state is the same as when the test began.
    setMethodPrefix(0);
}

TEST(P2PGoldenTest, AnswersPackAndParseBack)
{
    struct Row {
        P2PResponse resp;
        std::string golden;
    };
    // Builds one answer record. The body map is taken by value and moved in.
    auto answer = [](int32_t cseq, int status, const char* reason, BodyMap body) {
        P2PResponse r;
        r.CSeq = cseq;
        r.status = status;
        r.reason = reason;
        r.body = std::move(body);
        return r;
    };
    // Answers without a body have no Content-Type or Content-Length lines, as in the 200 and 403
    // rows with empty maps. Reasons other than "OK" are copied as given, spaces and "!" included.
    const Row rows[] = {
        {answer(1048577, 200, "OK", {}), "HTTP/1.1 200 OK\r\nCSeq: 1048577\r\n\r\n"},
        {answer(17, 200, "OK", {{"US", ":8800"}}), "HTTP/1.1 200 OK\r\nCSeq: 17\r\n" + withLength("<body><US>:8800</US></body>")},
        {answer(18, 200, "OK", {{"DS", "p2p-b.example.test:8800"}}),
         "HTTP/1.1 200 OK\r\nCSeq: 18\r\n" + withLength("<body><DS>p2p-b.example.test:8800</DS></body>")},
        {answer(-1234, 200, "Server Nat Info!", {{"version", "5.3.1"}}),
         "HTTP/1.1 200 Server Nat Info!\r\nCSeq: -1234\r\n" + withLength("<body><version>5.3.1</version></body>")},
        {answer(6, 200, "OK", {{"PortNum", "4"}, {"STUN", "stun.example.test:3478"}}),
         "HTTP/1.1 200 OK\r\nCSeq: 6\r\n" +
             withLength("<body><PortNum>4</PortNum><STUN>stun.example.test:3478</STUN></body>")},
        {answer(0, 200, "OK", {{"ip", "203.0.113.7"}, {"port", "40001"}, {"seq", "-5"}}),
         "HTTP/1.1 200 OK\r\nCSeq: 0\r\n" +
             withLength("<body><ip>203.0.113.7</ip><port>40001</port><seq>-5</seq></body>")},
        {answer(40, 200, "OK", {{"Address", "198.51.100.9:9000"}}),
         "HTTP/1.1 200 OK\r\nCSeq: 40\r\n" + withLength("<body><Address>198.51.100.9:9000</Address></body>")},
        {answer(41, 200, "OK",
                {{"ReusableAgent", "198.51.100.21:9101"},
                 {"ReusableAgentToken", "tok-0002"},
                 {"SoleAgent", "198.51.100.20:9100"},
                 {"SoleAgentToken", "tok-0001"}}),
         "HTTP/1.1 200 OK\r\nCSeq: 41\r\n" +
             withLength("<body><ReusableAgent>198.51.100.21:9101</ReusableAgent><ReusableAgentToken>tok-0002"
                        "</ReusableAgentToken><SoleAgent>198.51.100.20:9100</SoleAgent><SoleAgentToken>tok-0001"
                        "</SoleAgentToken></body>")},
        {answer(44, 403, "Forbidden", {}), "HTTP/1.1 403 Forbidden\r\nCSeq: 44\r\n\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.golden.substr(0, 40));
        P2PServerMessage m;
        std::string bodyText;
        // Unlike the request path, there is no signing step, so the packed answer has no WSSE
        // lines and parses back with authenticate 0.
        responseToMessage(r.resp, m, bodyText);
        const std::string text = pack(m);
        EXPECT_EQ(text, r.golden);

        P2PServerMessage back;
        std::string store;
        ASSERT_EQ(p2ptest::parse(back, text, store), static_cast<int>(text.size()));
        // The parser marks any status line as a response, whatever its status code.
        EXPECT_EQ(back.kind, P2P_MSG_RESPONSE);
        EXPECT_EQ(back.status, r.resp.status);
        EXPECT_EQ(back.reason, r.resp.reason);
        EXPECT_EQ(back.cseq, r.resp.CSeq);
        EXPECT_EQ(back.authenticate, 0);
        BodyMap body;
        if (back.contentLength > 0)
            onXmlParse(std::string(back.body, static_cast<size_t>(back.contentLength)).c_str(), body);
        EXPECT_EQ(body, r.resp.body);
    }
}

// A response with authenticate set writes WWW-Authenticate, followed by a Date line taken from
// created, so the client learns the server's clock.
TEST(P2PGoldenTest, ChallengeCarriesTheServerTime)
{
    P2PServerMessage m;
    m.clear();
    m.kind = P2P_MSG_RESPONSE;
    m.status = 401;
    strcpy(m.reason, "Unauthorized");
    m.cseq = 1048577;
    // authenticate on a response adds the challenge header instead of a UsernameToken.
    m.authenticate = 1;
    strcpy(m.created, "2019-05-16T02:20:30Z");
    const std::string text = pack(m);
    EXPECT_EQ(text, "HTTP/1.1 401 Unauthorized\r\nCSeq: 1048577\r\nWWW-Authenticate: WSSE realm=\"velmor\", "
                    "profile=\"UsernameToken\"\r\nDate: 2019-05-16T02:20:30Z\r\n\r\n");
    P2PServerMessage back;
    std::string store;
    ASSERT_EQ(p2ptest::parse(back, text, store), static_cast<int>(text.size()));
    EXPECT_EQ(back.status, 401);
    EXPECT_STREQ(back.reason, "Unauthorized");
    EXPECT_EQ(back.cseq, 1048577);
    EXPECT_STREQ(back.date, "2019-05-16T02:20:30Z");
    // parseIsoTime turns the date text into a count of seconds, and the test fixes the exact value
    // for this UTC time.
    EXPECT_EQ(parseIsoTime(back.date), 1557973230);

    // With its own Date the answer names the time once, in the common headers.
    strcpy(m.date, "2019-05-16T10:20:30+08:00");
    // Once date is set, its Date line comes before CSeq and the created-based Date after the
    // challenge is dropped, so the time appears only once.
    EXPECT_EQ(pack(m), "HTTP/1.1 401 Unauthorized\r\nDate: 2019-05-16T10:20:30+08:00\r\nCSeq: 1048577\r\n"
                       "WWW-Authenticate: WSSE realm=\"velmor\", profile=\"UsernameToken\"\r\n\r\n");
}

TEST(P2PGoldenTest, HeadersTheBuildersLeaveEmptyAreWrittenWhenSet)
{
    P2PServerMessage m;
    m.clear();
    m.kind = P2P_MSG_GET;
    strcpy(m.uri, "/x");
    strcpy(m.host, "p2p.example.test");
    // Host, X-VMPV, Date and Content-Type are filled by hand here; the golden text shows them
    // written in that order, around CSeq.
    strcpy(m.vmpv, "2.0");
    strcpy(m.date, "2019-05-16T02:20:30Z");
    strcpy(m.contentType, "text/xml");
    m.cseq = 2;
    const char body[] = "<body/>";
    // body points at a local array that outlives m's use in this test. contentLength 7 is the
    // length of "<body/>" without its terminator.
    m.body = body;
    m.contentLength = 7;
    // Needed because RequestsOfEveryPath leaves the prefix switch on.
    setMethodPrefix(0);
    const std::string text = pack(m);
    EXPECT_EQ(text, "GET /x HTTP/1.1\r\nHost: p2p.example.test\r\nX-VMPV: 2.0\r\nDate: 2019-05-16T02:20:30Z\r\nCSeq: 2\r\n"
                    "Content-Type: text/xml\r\nContent-Length: 7\r\n\r\n<body/>");
    P2PServerMessage back;
    std::string store;
    ASSERT_EQ(p2ptest::parse(back, text, store), static_cast<int>(text.size()));
    EXPECT_STREQ(back.host, "p2p.example.test");
    EXPECT_STREQ(back.vmpv, "2.0");
    EXPECT_STREQ(back.date, "2019-05-16T02:20:30Z");
    EXPECT_STREQ(back.contentType, "text/xml");
    // headerLength counts everything up to and including the blank line, so here it is the text
    // minus the 7 body bytes.
    EXPECT_EQ(back.headerLength, static_cast<int>(text.size()) - 7);
}

TEST(P2PGoldenTest, HandBuiltTextsOfPeersParse)
{
    // These texts carry no CSeq, so each parses with cseq 0. Both plain and QX-prefixed method
    // words parse as kind 1, and status lines parse as kind 100.
    const std::string json = "{\"sn\":\"QX00TEST0001\",\"model\":\"EX-100\"}";
    const std::string probeBody = "<body><replaceHost>0</replaceHost><replacePort>0</replacePort><seq>-5</seq></body>";
    struct Row {
        std::string text;
        int kind;
        const char* uriOrReason;
        int status;
        int contentLength;
    };
    const Row rows[] = {
        {"QXGET /info/device/QX00TEST0001 HTTP/1.1\r\n\r\n", 1, "/info/device/QX00TEST0001", 0, 0},
        {"QXGET /online/stun HTTP/1.1\r\n\r\n", 1, "/online/stun", 0, 0},
        {"GET /p2p/stun/probe HTTP/1.1\r\nContent-Type: \r\nContent-Length: " + std::to_string(probeBody.size()) +
             "\r\n\r\n" + probeBody,
         1, "/p2p/stun/probe", 0, static_cast<int>(probeBody.size())},
        {"GET /heartbeat/device/QX00TEST0001 HTTP/1.1\r\n\r\n", 1, "/heartbeat/device/QX00TEST0001", 0, 0},
        {"GET /heartbeat/device/QX00TEST0001 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(json.size()) + "\r\n\r\n" + json,
         1, "/heartbeat/device/QX00TEST0001", 0, static_cast<int>(json.size())},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
             "\r\n\r\n" + json,
         100, "OK", 200, static_cast<int>(json.size())},
        {"HTTP/1.1 404 Not Found\r\n\r\n", 100, "Not Found", 404, 0},
        {"HTTP/1.1 507 Insufficient Storage\r\n\r\n", 100, "Insufficient Storage", 507, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 40));
        P2PServerMessage m;
        std::string store;
        ASSERT_EQ(p2ptest::parse(m, r.text, store), static_cast<int>(r.text.size()));
        EXPECT_EQ(m.kind, r.kind);
        // Answers are checked by their reason and requests by their URI.
        EXPECT_STREQ(r.kind == 100 ? m.reason : m.uri, r.uriOrReason);
        EXPECT_EQ(m.status, r.status);
        EXPECT_EQ(m.cseq, 0);
        EXPECT_EQ(m.contentLength, r.contentLength);
        // The body is the last contentLength bytes of the text, and an empty suffix when the
        // length is 0.
        EXPECT_EQ(std::string(m.body, static_cast<size_t>(m.contentLength)),
                  r.text.substr(r.text.size() - static_cast<size_t>(r.contentLength)));
    }
    // Of the prober's keys only "seq" is read back.
    BodyMap probe;
    onXmlParse(probeBody.c_str(), probe);
    EXPECT_EQ(probe, (BodyMap{{"seq", "-5"}}));
}

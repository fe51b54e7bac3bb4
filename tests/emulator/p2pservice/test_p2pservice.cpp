// The P2P service stand-in on loopback: every exchange the library relies on, the 401
// retry, forwarding to a registered device, STUN answers, fault injection and control.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "NetBed.h"
#include "p2p_talk.h"
#include "service.h"

using p2ptalk::Answer;
using p2ptalk::Request;
using p2ptalk::Udp;
using p2ptalk::kAnswerWaitMs;

namespace {

// Every socket in these tests, the service's and the test's, lives on this loopback address.
const char* kIp = "127.0.0.1";

// The request is signed as user "P2PClient" with the client key. deviceGet below signs as
// "P2PDevice" with the device key.
Request clientGet(const std::string& path)
{
    return p2ptalk::signedGet(path);
}

Request deviceGet(const std::string& path)
{
    return p2ptalk::signedGet(path, true);
}

class P2PServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p2psvc::ServiceOptions o;
        o.ip = kIp;
        o.port = 0;
        // Three probe ports, starting at ProbeBase. The table's targets 2 and 4 are the first and
        // the last of them, and PortNum in the STUN answer is expected to be "3".
        o.probeCount = 3;
        std::string err;
        ASSERT_TRUE(svc.Start(o, &err)) << err;
        // The second instance's port must be known, since devices register with it and several
        // rows are sent to it.
        ASSERT_NE(svc.SecondPort(), 0);
    }

    Json::Value control(const std::string& text)
    {
        Json::Value req;
        // The parse result is not checked. Whatever the reader leaves in req goes to Control, and
        // the service's answer decides.
        Json::Reader().parse(text, req);
        return svc.Control(req);
    }

    // The address is written as "ip:port", the form answer bodies and Answer::from use. 0 selects
    // the main instance and any other value the second.
    std::string instance(int i) { return std::string(kIp) + ":" + std::to_string(i ? svc.SecondPort() : svc.Port()); }

    p2psvc::P2PService svc;
};

struct Row {
    const char* name;
    int target;  // 0 main, 1 second instance, 2 + i probe port i
    Request request;
    int status;  // 0: no answer expected
    std::map<std::string, std::string> keys;  // body values; "*" = present with any value
};

TEST_F(P2PServiceTest, ExchangeTable)
{
    // EMUSN0001 registers on instance 1 with an info text. EMUSN0002 is registered 80 seconds old,
    // which the table treats as silent, so probing it gives 404.
    ASSERT_TRUE(control(R"({"cmd":"register","serial":"EMUSN0001","ip":"127.0.0.1","port":40001,"instance":1,
                          "info":"{\"model\":\"emu-cam\"}"})")["ok"].asBool());
    ASSERT_TRUE(control(R"({"cmd":"register","serial":"EMUSN0002","ip":"127.0.0.1","port":40002,"ageSec":80})")["ok"]
                    .asBool());
    // The peer's port is what the STUN probe rows expect to see reported back as "port".
    Udp peer;
    ASSERT_TRUE(peer.ok());
    std::string second = instance(1);
    std::string mine = std::to_string(peer.port());

    Request noAuth;
    noAuth.path = "/probe/p2psrv";
    Request wrongKey = clientGet("/probe/p2psrv");
    wrongKey.key = "not-the-key";
    Request stale = clientGet("/probe/p2psrv");
    // A Created time one hour in the past makes an otherwise correct signature fail with 401.
    stale.created = p2ptalk::createdNow(-3600);
    Request heartbeat = p2ptalk::plain("GET", "/heartbeat/device/EMUSN0001", "{\"state\":1}");
    Request strayBeat = p2ptalk::plain("GET", "/heartbeat/device/EMUSN0099", "{\"state\":1}");
    Request online = p2ptalk::plain("QXGET", "/online/stun");
    Request probe = p2ptalk::stunProbe("-17");
    Request channelUnknown = clientGet("/device/EMUSN0099/p2p-channel");
    channelUnknown.method = "QXPOST";
    channelUnknown.body = "<body><IpEncrpt>true</IpEncrpt></body>";
    Request shortBody = clientGet("/probe/p2psrv");
    shortBody.method = "QXPOST";
    shortBody.body = "<body/>";

    // The which-server row expects both US and DS to name the second instance, because EMUSN0001
    // was registered with "instance":1.
    std::vector<Row> rows = {
        {"server probe", 0, clientGet("/probe/p2psrv"), 200, {}},
        {"server probe with the plain method word", 0, [] { Request r = clientGet("/probe/p2psrv"); r.method = "GET"; return r; }(), 200, {}},
        {"server probe without authentication", 0, noAuth, 401, {}},
        {"server probe with a wrong key", 0, wrongKey, 401, {}},
        {"server probe created an hour ago", 0, stale, 401, {}},
        {"which server serves a device", 0, clientGet("/online/p2psrv/EMUSN0001"), 200, {{"US", second}, {"DS", second}}},
        {"device probe, registered", 1, clientGet("/probe/device/EMUSN0001"), 200, {}},
        {"device probe, silent for 80 s", 1, clientGet("/probe/device/EMUSN0002"), 404, {}},
        {"device probe, unknown", 1, clientGet("/probe/device/EMUSN0099"), 404, {}},
        {"device information", 1, clientGet("/info/device/EMUSN0001"), 200, {}},
        {"device information, unknown", 1, clientGet("/info/device/EMUSN0099"), 404, {}},
        {"heartbeat of a registered device", 1, heartbeat, 200, {}},
        {"heartbeat of an unknown device", 1, strayBeat, 404, {}},
        {"STUN host and ports", 0, online, 200, {{"STUN", std::string(kIp) + ":" + std::to_string(svc.ProbeBase())}, {"PortNum", "3"}}},
        {"probe on the first port", 2, probe, 200, {{"ip", kIp}, {"port", mine}, {"seq", "-17"}}},
        {"probe on the last port", 4, probe, 200, {{"ip", kIp}, {"port", mine}, {"seq", "-17"}}},
        {"channel to an unknown device", 0, channelUnknown, 404, {}},
        {"unknown path", 0, clientGet("/no/such/thing"), 404, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Target to port: 0 maps to Port(), 1 to SecondPort(), and 2 + i to ProbeBase() + i.
        // Target 4 is therefore ProbeBase() + 2, the last of three probe ports.
        int port = row.target == 0 ? svc.Port() : row.target == 1 ? svc.SecondPort() : svc.ProbeBase() + row.target - 2;
        ASSERT_TRUE(peer.send(row.request.text(), kIp, port));
        // A row with status 0 waits only 300 ms and expects silence. Every other row waits the
        // full answer time.
        Answer a = peer.receive(row.status ? kAnswerWaitMs : 300);
        if (!row.status) {
            EXPECT_FALSE(a.got) << a.raw;
            continue;
        }
        ASSERT_TRUE(a.got);
        EXPECT_EQ(a.status, row.status) << a.raw;
        // The answer must come from the port the request was sent to, not from another socket of
        // the service.
        EXPECT_EQ(a.fromPort, port);
        // CSeq is checked only when the request carried one. The plain heartbeat, online and probe
        // requests send none.
        if (row.request.withCSeq) {
            EXPECT_EQ(a.headers["CSeq"], std::to_string(row.request.cseq));
        }
        for (const auto& kv : row.keys) {
            bool found = false;
            std::string v = a.value(kv.first, &found);
            EXPECT_TRUE(found) << kv.first << " in " << a.body;
            // A key given as "*" only has to be present. Any other key must match its value
            // exactly.
            if (kv.second != "*") {
                EXPECT_EQ(v, kv.second) << kv.first;
            }
        }
        if (row.status == 401) {
            EXPECT_EQ(a.headers["WWW-Authenticate"], "WSSE realm=\"velmor\", profile=\"UsernameToken\"");
            // Both 401 rows that carry a user get a 20-character Date, which the retry test below
            // signs with.
            EXPECT_EQ(a.headers["Date"].size(), 20u) << a.raw;
        }
        // This row comes before the heartbeat row, so it still sees the info given at
        // registration.
        if (std::string(row.name) == "device information") {
            EXPECT_EQ(a.body, "{\"model\":\"emu-cam\"}");
        }
    }
    // A body two bytes shorter than its Content-Length is not a message.
    std::string cut = shortBody.text();
    // Dropping the last two bytes leaves the body shorter than its Content-Length, and the service
    // gives no answer within 300 ms.
    ASSERT_TRUE(peer.send(cut.substr(0, cut.size() - 2), kIp, svc.Port()));
    EXPECT_FALSE(peer.receive(300).got);
    // The heartbeat's body is the information the server gives out from then on.
    Answer info = peer.ask(clientGet("/info/device/EMUSN0001"), kIp, svc.SecondPort());
    // The heartbeat row ran earlier in the table. From then on, its body is the info that is given
    // out.
    EXPECT_EQ(info.body, "{\"state\":1}");
}

// A client whose clock is off gets the server's time in the 401 and signs again with it.
TEST_F(P2PServiceTest, UnauthorizedAnswerCarriesTheServerTimeForTheRetry)
{
    // With the service's clock two hours off, a Created time of now is refused.
    ASSERT_TRUE(control(R"({"cmd":"set","skewSec":7200})")["ok"].asBool());
    Udp client;
    Request r = clientGet("/probe/p2psrv");
    Answer first = client.ask(r, kIp, svc.Port());
    ASSERT_EQ(first.status, 401) << first.raw;
    std::string date = first.headers["Date"];
    // text() computes the digest again from created, so the retry carries a new digest over the
    // Date while the nonce and CSeq stay as they were.
    r.created = date;  // same nonce and CSeq, digest over the server's time
    Answer again = client.ask(r, kIp, svc.Port());
    EXPECT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.headers["CSeq"], std::to_string(r.cseq));

    // The log holds exactly the two requests, oldest first: the refused one, then the accepted
    // retry with its fields as sent.
    Json::Value log = control(R"({"cmd":"log"})")["log"];
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["status"].asInt(), 401);
    EXPECT_EQ(log[1]["created"].asString(), date);
    EXPECT_EQ(log[1]["nonce"].asString(), r.nonce);
    EXPECT_EQ(log[1]["method"].asString(), "QXGET");
    EXPECT_EQ(log[1]["path"].asString(), "/probe/p2psrv");
    EXPECT_EQ(log[1]["cseq"].asInt(), r.cseq);
    EXPECT_EQ(log[1]["source"].asString(), "127.0.0.1:" + std::to_string(client.port()));
}

// Registration, then a channel request forwarded to the device and its answers back.
TEST_F(P2PServiceTest, ChannelRequestReachesTheDeviceAndItsAnswersComeBack)
{
    Udp device, client;
    // The device first asks the main instance which server serves it. DS names instance 1, where
    // the setup then goes.
    Answer ds = device.ask(deviceGet("/online/p2psrv/EMUSN0003"), kIp, svc.Port());
    ASSERT_EQ(ds.status, 200);
    ASSERT_EQ(ds.value("DS"), instance(1));
    ASSERT_EQ(device.ask(deviceGet("/setup/device/EMUSN0003"), kIp, svc.SecondPort()).status, 200);
    Json::Value list = control(R"({"cmd":"devices"})")["devices"];
    ASSERT_EQ(list.size(), 1u);
    // The registered address is the device socket's source address, taken from the datagram.
    EXPECT_EQ(list[0]["address"].asString(), "127.0.0.1:" + std::to_string(device.port()));
    EXPECT_EQ(list[0]["instance"].asInt(), 1);

    Request ch = clientGet("/device/EMUSN0003/p2p-channel");
    ch.method = "QXPOST";
    // A negative CSeq must pass through verbatim, both in the forward and in every relayed answer.
    ch.cseq = -559038737;
    ch.body = "<body><IpEncrpt>true</IpEncrpt><Identify>a 1b 0 ff 3 4 5 6</Identify><LocalAddr>"
              + p2ptalk::encodeIp("10.1.0.10") + "," + p2ptalk::encodeIp("192.0.2.7")
              + ":40000</LocalAddr><NatValueT>0</NatValueT><version>5.3.1</version></body>";
    ASSERT_TRUE(client.send(ch.text(), kIp, svc.Port()));
    Answer fwd = device.receive(kAnswerWaitMs);
    ASSERT_TRUE(fwd.got);
    EXPECT_EQ(fwd.raw.substr(0, fwd.raw.find("\r\n")), "QXPOST /device/EMUSN0003/p2p-channel HTTP/1.1");
    // The forward leaves from the instance the device registered with, so the device sees the
    // socket it talks to.
    EXPECT_EQ(fwd.from, instance(1));  // from the instance the device registered with
    EXPECT_EQ(fwd.headers["CSeq"], "-559038737");
    EXPECT_EQ(fwd.value("LocalAddr"), "10.1.0.10,192.0.2.7:40000");
    // The service adds PubAddr, the client's address as the service saw it.
    EXPECT_EQ(fwd.value("PubAddr"), "127.0.0.1:" + std::to_string(client.port()));
    EXPECT_EQ(fwd.value("Identify"), "a 1b 0 ff 3 4 5 6");

    std::string answerBody = "<body><IpEncrpt>true</IpEncrpt><LocalAddr>" + p2ptalk::encodeIp("10.2.0.10")
                             + ":41000</LocalAddr><PubAddr>198.51.100.12:41000</PubAddr><version>5.3.1</version></body>";
    std::string trying = "HTTP/1.1 100 Trying\r\nCSeq: -559038737\r\n\r\n";
    std::string done = "HTTP/1.1 200 Server Nat Info!\r\nCSeq: -559038737\r\nContent-Type: \r\nContent-Length: "
                       + std::to_string(answerBody.size()) + "\r\n\r\n" + answerBody;
    ASSERT_TRUE(device.send(trying, kIp, svc.SecondPort()));
    ASSERT_TRUE(device.send(done, kIp, svc.SecondPort()));
    // The 100 Trying, the 200, and a repeat of the 200 are all relayed. The relay does not stop at
    // the first final answer.
    ASSERT_TRUE(device.send(done, kIp, svc.SecondPort()));  // a repeat goes through as well
    Answer a1 = client.receive(kAnswerWaitMs), a2 = client.receive(kAnswerWaitMs), a3 = client.receive(kAnswerWaitMs);
    ASSERT_TRUE(a1.got && a2.got && a3.got);
    EXPECT_EQ(a1.status, 100);
    EXPECT_EQ(a2.status, 200);
    EXPECT_EQ(a3.status, 200);
    for (Answer* a : {&a1, &a2, &a3}) {
        // Answers reach the client from the main port, where its request arrived, even though the
        // device sent them to the second instance.
        EXPECT_EQ(a->from, instance(0));  // the socket the request came in on
        EXPECT_EQ(a->headers["CSeq"], "-559038737");
    }
    EXPECT_EQ(a2.value("LocalAddr"), "10.2.0.10:41000");
    EXPECT_EQ(a2.value("PubAddr"), "198.51.100.12:41000");
    EXPECT_EQ(a2.value("version"), "5.3.1");

    // An answer from anyone but the registered device is not passed on.
    Udp stranger;
    // The stranger's socket has a different port from the registered device, so its answer with
    // the same CSeq is not passed to the client.
    ASSERT_TRUE(stranger.send(done, kIp, svc.SecondPort()));
    EXPECT_FALSE(client.receive(300).got);
}

struct FaultCase {
    const char* name;
    const char* control;
};

// Each injection changes the exchange it names and leaves the others alone.
TEST_F(P2PServiceTest, FaultInjectionTable)
{
    Udp device;
    // EMUSN0004 is registered before any fault, so it is the only device counted later.
    ASSERT_EQ(device.ask(deviceGet("/setup/device/EMUSN0004"), kIp, svc.SecondPort()).status, 200);
    Request beat = p2ptalk::plain("GET", "/heartbeat/device/EMUSN0004");
    Request probe = p2ptalk::stunProbe("5");
    Udp p;

    // The second probe gets no answer; the first and third do.
    ASSERT_TRUE(control(R"({"cmd":"fault","path":"/p2p/stun/probe","drop":2})")["ok"].asBool());
    // The drop counts requests on the path across all probe ports. The second request goes to
    // another port than the first and is still the one dropped. Its wait is 300 ms, since silence
    // is expected.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.ask(probe, kIp, svc.ProbeBase() + i, i == 1 ? 300 : kAnswerWaitMs).got, i != 1) << "probe " << i;
    // A fault on one path leaves the other paths untouched. clearFaults after each block keeps the
    // faults from adding up.
    EXPECT_EQ(p.ask(clientGet("/probe/p2psrv"), kIp, svc.Port()).status, 200);
    ASSERT_TRUE(control(R"({"cmd":"clearFaults"})")["ok"].asBool());

    // 403 on setup: the device is not registered again; other requests still pass.
    ASSERT_TRUE(control(R"({"cmd":"fault","path":"/setup/device/","status":403})")["ok"].asBool());
    Udp other;
    EXPECT_EQ(other.ask(deviceGet("/setup/device/EMUSN0005"), kIp, svc.SecondPort()).status, 403);
    // The refused setup registers nothing, so the list still holds only EMUSN0004.
    EXPECT_EQ(control(R"({"cmd":"devices"})")["devices"].size(), 1u);
    // The heartbeat passes, so the "/setup/device/" prefix matched only setup requests.
    EXPECT_EQ(device.ask(beat, kIp, svc.SecondPort()).status, 200);
    ASSERT_TRUE(control(R"({"cmd":"clearFaults"})")["ok"].asBool());

    // Silenced heartbeats: no answer to them, the rest answers.
    ASSERT_TRUE(control(R"({"cmd":"fault","path":"/heartbeat/device/","silent":true})")["ok"].asBool());
    EXPECT_FALSE(device.ask(beat, kIp, svc.SecondPort(), 300).got);
    // The silenced heartbeat path does not affect device probes on the same instance.
    EXPECT_EQ(device.ask(clientGet("/probe/device/EMUSN0004"), kIp, svc.SecondPort()).status, 200);
    ASSERT_TRUE(control(R"({"cmd":"clearFaults"})")["ok"].asBool());

    // Delayed answers come late, not lost.
    ASSERT_TRUE(control(R"({"cmd":"fault","path":"/probe/p2psrv","delayMs":400})")["ok"].asBool());
    auto t0 = std::chrono::steady_clock::now();
    Answer late = p.ask(clientGet("/probe/p2psrv"), kIp, svc.Port(), kAnswerWaitMs);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(late.status, 200);
    // The delayed answer is still the 200, and it arrives no sooner than 400 ms after the request.
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    // The other path is answered within 300 ms while the probe path is delayed.
    EXPECT_EQ(p.ask(clientGet("/online/p2psrv/EMUSN0004"), kIp, svc.Port(), 300).status, 200);
    ASSERT_TRUE(control(R"({"cmd":"clearFaults"})")["ok"].asBool());

    // Going silent altogether, and back.
    ASSERT_TRUE(control(R"({"cmd":"silent","on":true})")["ok"].asBool());
    EXPECT_FALSE(p.ask(clientGet("/probe/p2psrv"), kIp, svc.Port(), 300).got);
    // Global silence covers both instances, main and second.
    EXPECT_FALSE(device.ask(beat, kIp, svc.SecondPort(), 300).got);
    ASSERT_TRUE(control(R"({"cmd":"silent","on":false})")["ok"].asBool());
    EXPECT_EQ(p.ask(clientGet("/probe/p2psrv"), kIp, svc.Port()).status, 200);
}

TEST_F(P2PServiceTest, StrippedKeysAreMissingFromForwardedAnswersOnly)
{
    Udp device, client;
    ASSERT_EQ(device.ask(deviceGet("/setup/device/EMUSN0006"), kIp, svc.SecondPort()).status, 200);
    ASSERT_TRUE(control(R"({"cmd":"strip","keys":["version"]})")["ok"].asBool());
    Request ch = clientGet("/device/EMUSN0006/p2p-channel");
    ch.method = "QXPOST";
    ch.body = "<body><IpEncrpt>true</IpEncrpt><version>5.3.1</version></body>";
    ASSERT_TRUE(client.send(ch.text(), kIp, svc.Port()));
    Answer fwd = device.receive(kAnswerWaitMs);
    ASSERT_TRUE(fwd.got);
    EXPECT_EQ(fwd.value("version"), "5.3.1");  // requests pass untouched
    std::string body = "<body><PubAddr>198.51.100.12:41000</PubAddr><version>5.3.1</version></body>";
    ASSERT_TRUE(device.send("HTTP/1.1 200 OK\r\nCSeq: 1048577\r\nContent-Length: " + std::to_string(body.size())
                                + "\r\n\r\n" + body,
                            kIp, svc.SecondPort()));
    Answer a = client.receive(kAnswerWaitMs);
    ASSERT_TRUE(a.got);
    bool found = true;
    a.value("version", &found);
    EXPECT_FALSE(found) << a.body;
    EXPECT_EQ(a.value("PubAddr"), "198.51.100.12:41000");
}

// Binding request: 20-byte header, type 1, no attributes, cookie, transaction id.
std::string bindingRequest(bool inverted)
{
    // The 20-byte header is type 0x0001, length 0, the STUN magic cookie, and twelve
    // transaction-id bytes 0x30 to 0x3B.
    std::string r = {0, 1, 0, 0, 0x21, 0x12, char(0xA4), 0x42};
    for (int i = 0; i < 12; ++i)
        r += char(0x30 + i);
    // The inverted form has every byte complemented, including the cookie and the id.
    if (inverted)
        for (char& c : r)
            c = char(~c);
    return r;
}

// The mapped address of a binding answer: XOR-MAPPED-ADDRESS where present, else MAPPED-ADDRESS.
std::string mappedAddress(std::string answer, bool inverted, std::string* tid = nullptr)
{
    // The complement is undone before parsing, so both forms go through one parser.
    if (inverted)
        for (char& c : answer)
            c = char(~c);
    // Only a binding success (0x0101) of at least header size is parsed. Anything else returns a
    // text that cannot match an address.
    if (answer.size() < 20 || answer[0] != 1 || answer[1] != 1)
        return "bad answer";
    // The transaction id is bytes 8 to 19, after the type, the length and the cookie.
    if (tid)
        *tid = answer.substr(8, 12);
    std::string mapped, xored;
    // Each attribute is a 2-byte type, a 2-byte length and a value padded to 4 bytes. For example,
    // length 5 gives (5 + 3) & ~3 = 8, so the walk moves 12 bytes.
    for (size_t i = 20; i + 4 <= answer.size();) {
        int type = uint8_t(answer[i]) << 8 | uint8_t(answer[i + 1]);
        int len = uint8_t(answer[i + 2]) << 8 | uint8_t(answer[i + 3]);
        // An attribute that runs past the end stops the walk. Only what was read before it is
        // kept.
        if (i + 4 + size_t(len) > answer.size())
            break;
        // Type 1 is MAPPED-ADDRESS and 0x20 is XOR-MAPPED-ADDRESS. Within the value, byte 1 is the
        // family, bytes 2 and 3 the port, and bytes 4 to 7 the IPv4 address.
        if ((type == 1 || type == 0x20) && len >= 8) {
            uint16_t port = uint16_t(uint8_t(answer[i + 6]) << 8 | uint8_t(answer[i + 7]));
            uint32_t ip = uint32_t(uint8_t(answer[i + 8])) << 24 | uint32_t(uint8_t(answer[i + 9])) << 16
                          | uint32_t(uint8_t(answer[i + 10])) << 8 | uint8_t(answer[i + 11]);
            if (type == 0x20) {
                // The XOR form masks the port with the cookie's high 16 bits and the address with
                // the whole cookie.
                port ^= 0x2112;
                ip ^= 0x2112A442;
            }
            std::string text = std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "."
                               + std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255) + ":"
                               + std::to_string(port);
            (type == 1 ? mapped : xored) = text;
        }
        i += 4 + size_t((len + 3) & ~3);
    }
    // When both attributes are present they must agree. Otherwise the returned message makes the
    // comparison fail and shows both values.
    if (!mapped.empty() && !xored.empty() && mapped != xored)
        return "MAPPED " + mapped + " differs from XOR-MAPPED " + xored;
    return xored.empty() ? mapped : xored;
}

TEST_F(P2PServiceTest, StunAnswersPlainAndInvertedAgreeWithCoturn)
{
    if (!qelnetbed::TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    qelnetbed::TurnServer turn;
    int turnPort = qelnetbed::freeUdpPort(kIp);
    ASSERT_TRUE(turn.start(kIp, turnPort));
    Udp s;
    // The next datagram from one port; a late answer of the other server is passed over.
    auto answerFrom = [&s](int port, int waitMs) {
      // Datagrams from other ports are skipped until the deadline. An example is the turn server's
      // late answer to an earlier resend.
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
      for (;;) {
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return std::string();
        int from = 0;
        std::string answer = s.receiveRaw(left, nullptr, &from);
        if (answer.empty() || from == port) return answer;
      }
    };
    // The server's port is bound a moment before it is served: the request is sent again, as
    // a STUN client does, until an answer comes.
    std::string first;
    // The request is sent again every 500 ms until an answer comes or the full answer time has
    // passed.
    for (int waited = 0; first.empty() && waited < kAnswerWaitMs; waited += 500) {
      ASSERT_TRUE(s.send(bindingRequest(false), kIp, turnPort));
      first = answerFrom(turnPort, 500);
    }
    std::string reference = mappedAddress(first, false);
    // The reference is this socket's own address as the turn server saw it, and the service must
    // report the same.
    ASSERT_EQ(reference, "127.0.0.1:" + std::to_string(s.port()));

    std::string tid;
    ASSERT_TRUE(s.send(bindingRequest(false), kIp, svc.Port()));
    EXPECT_EQ(mappedAddress(answerFrom(svc.Port(), kAnswerWaitMs), false, &tid), reference);
    // The service echoes the transaction id of the plain request.
    EXPECT_EQ(tid, bindingRequest(false).substr(8, 12));
    ASSERT_TRUE(s.send(bindingRequest(true), kIp, svc.Port()));
    EXPECT_EQ(mappedAddress(answerFrom(svc.Port(), kAnswerWaitMs), true, &tid), reference);
    // Once uncomplemented, the inverted answer carries the same id and address as the plain one.
    EXPECT_EQ(tid, bindingRequest(false).substr(8, 12));
    // A binding answer or a mangled length gets nothing.
    std::string wrong = bindingRequest(false);
    // Byte 3 is the low byte of the message length. A length of 4 with no attribute bytes after
    // the header gets no answer.
    wrong[3] = 4;
    ASSERT_TRUE(s.send(wrong, kIp, svc.Port()));
    EXPECT_EQ(answerFrom(svc.Port(), 300), "");
}

TEST_F(P2PServiceTest, ScriptedProbeReportNamesTheGivenPorts)
{
    ASSERT_TRUE(control(R"({"cmd":"set","probeReport":[30001,30004,30009]})")["ok"].asBool());
    Request probe = p2ptalk::stunProbe("9");
    Udp p;
    const char* expected[] = {"30001", "30004", "30009"};
    // The probe on port i reports the i-th scripted port instead of the peer's real port.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p.ask(probe, kIp, svc.ProbeBase() + i).value("port"), expected[i]);
}

TEST_F(P2PServiceTest, ControlPortSpeaksJsonLinesAndRefusesNonsense)
{
    std::string err;
    // Port 0 lets the service choose. The chosen port comes back, and it must be positive on
    // success.
    int port = svc.ListenControlTcp(0, &err);
    ASSERT_GT(port, 0) << err;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kIp, &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Every question and its one-line answer share the single connection, so a refusal must not
    // close it.
    auto ask = [fd](const std::string& line) {
        Json::Value v;
        Json::Reader().parse(p2ptalk::askLine(fd, line), v);
        return v;
    };
    Json::Value info = ask(R"({"cmd":"info"})");
    EXPECT_TRUE(info["ok"].asBool());
    EXPECT_EQ(info["port"].asInt(), svc.Port());
    EXPECT_EQ(info["probeCount"].asInt(), 3);
    // The refused lines are: non-JSON, a JSON array, 2000 nested brackets, port 70000, a
    // non-address ip, a string status, five probe ports where probeCount is 3, and an unknown
    // command. Each must give ok false and an error text.
    std::string deep(2000, '[');
    for (const std::string& line : {std::string("not json"), std::string("[1,2]"), deep,
                                    std::string(R"({"cmd":"register","serial":"X","ip":"127.0.0.1","port":70000})"),
                                    std::string(R"({"cmd":"register","serial":"X","ip":"nowhere","port":7})"),
                                    std::string(R"({"cmd":"fault","path":"/x","status":"bad"})"),
                                    std::string(R"({"cmd":"set","probeReport":[1,2,3,4,5]})"),
                                    std::string(R"({"cmd":"dance"})")}) {
        Json::Value v = ask(line);
        EXPECT_FALSE(v["ok"].asBool()) << line.substr(0, 80);
        EXPECT_FALSE(v["error"].asString().empty()) << line.substr(0, 80);
    }
    // The connection still works after all the refusals. The count of one shows that no refused
    // register added a device.
    EXPECT_TRUE(ask(R"({"cmd":"register","serial":"EMUSN0007","ip":"127.0.0.1","port":7})")["ok"].asBool());
    EXPECT_EQ(ask(R"({"cmd":"devices"})")["devices"].size(), 1u);
    ::close(fd);
}

// Garbage on every port is dropped and the service answers the next good request.
TEST_F(P2PServiceTest, HostileDatagramsAreDroppedWithoutHarm)
{
    Udp p;
    // The junk includes a CSeq beyond int range, a negative and an oversized Content-Length, an
    // answer-shaped datagram, 8000 bytes of filler, a 5000-byte username with no closing quote,
    // and a malformed LocalAddr.
    std::vector<std::string> junk = {
        "", "\r\n", "GET\r\n\r\n", "QXGET /probe/p2psrv HTTP/1.1\r\nCSeq: 99999999999\r\n\r\n",
        "QXPOST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "QXPOST /x HTTP/1.1\r\nContent-Length: 99999\r\n\r\n",
        "HTTP/1.1 200 OK\r\nCSeq: 5\r\n\r\n", std::string(8000, 'A'),
        "QXGET /probe/p2psrv HTTP/1.1\r\nX-WSSE: Username=\"" + std::string(5000, 'u') + "\r\n\r\n",
        "QXPOST /device/EMUSN0001/p2p-channel HTTP/1.1\r\nContent-Length: 30\r\n\r\n<body><LocalAddr>,,::,</body>x"};
    for (const std::string& j : junk) {
        // Every junk datagram goes to the main port, the second port and the first probe port. The
        // empty one is sent as a single zero byte.
        for (int port : {int(svc.Port()), int(svc.SecondPort()), int(svc.ProbeBase())})
            p.send(j.empty() ? std::string(1, '\0') : j, kIp, port);
    }
    // Answers are drained until 200 ms pass with nothing, so leftovers from the junk are mostly
    // gone before the good request.
    while (p.receive(200).got) {
    }  // whatever was answered (401s to the unauthenticated ones)
    // On a loaded machine an answer to the junk can still come after that pause: the good
    // request's answer is the one that carries its CSeq.
    Request good = clientGet("/probe/p2psrv");
    good.cseq = 7340033;
    ASSERT_TRUE(p.send(good.text(), kIp, svc.Port()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    Answer a;
    // Answers not carrying the good request's CSeq are skipped until the deadline. A late answer
    // to the junk cannot be mistaken for it.
    do {
        a = p.receive(kAnswerWaitMs);
    } while (a.got && a.headers["CSeq"] != "7340033" && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(a.headers["CSeq"], "7340033");
    EXPECT_EQ(a.status, 200);
}

}  // namespace

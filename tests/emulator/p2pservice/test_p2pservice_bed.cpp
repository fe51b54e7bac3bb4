// The P2P service program inside the namespace bed, spoken to from behind the two NATs
// with hand-written datagrams: the addresses it sees and answers from are the NATs'.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>
#include <memory>

#include "NetBed.h"
#include "p2p_talk.h"
#include "service.h"

using namespace qelnetbed;
using p2ptalk::Answer;
using p2ptalk::Request;
using p2ptalk::Udp;
using p2ptalk::kAnswerWaitMs;

namespace {

const int kMain = 8800, kSecond = 8810, kProbeBase = 8820, kControl = 8899;


// Opens a UDP socket from inside the given role's namespace and returns null if that namespace
// cannot be entered. The socket stays in that namespace after the scope ends, which is why tests
// can use it from the default one.
std::unique_ptr<Udp> socketIn(NetBed& bed, Role role, const char* ip)
{
    NsScope in(bed, role);
    if (!in.ok())
        return nullptr;
    return std::unique_ptr<Udp>(new Udp(ip));
}

// One control request over the program's TCP control port, made from inside the server namespace.
Json::Value control(NetBed& bed, const std::string& line)
{
    // The socket is made inside the server namespace, and the scope closes before connect, so the
    // connection runs in that namespace. A failed connect leaves v null, so ["ok"].asBool() reads
    // false, and the startup loop below relies on that.
    int fd;
    {
        NsScope in(bed, Role::Server);
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kControl);
    ::inet_pton(AF_INET, kServerIp, &sa.sin_addr);
    Json::Value v;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        Json::Reader().parse(p2ptalk::askLine(fd, line), v);
    ::close(fd);
    return v;
}

// Steps run in order and share state: the device must register before the channel request can
// reach it, and the clock skew must be reset before the later signed requests.
TEST(P2PServiceBed, EveryExchangeAcrossTwoNats)
{
    NetBed bed;
    QEL_NETBED_START(bed);
    char dir[] = "/tmp/qelp2psvcXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string requestLog = std::string(dir) + "/requests.log";
    pid_t pid = bed.spawn(Role::Server,
                          {QEL_P2PSVC_PROGRAM, "--ip", kServerIp, "--port", std::to_string(kMain), "--second-port",
                           std::to_string(kSecond), "--probe-base", std::to_string(kProbeBase), "--probe-count", "3",
                           "--control-port", std::to_string(kControl), "--log", requestLog},
                          std::string(dir) + "/out.log");
    ASSERT_GT(pid, 0);
    {
        NsScope in(bed, Role::Server);
        // With --probe-count 3 the probe ports are 8820 to 8822, so this waits up to 5000 ms for
        // the last one, 8822, to be bound.
        ASSERT_TRUE(waitUdpBound(kServerIp, kProbeBase + 2, 5000));
    }
    // Polls the control port up to 100 times, 50 ms apart (about five seconds). There is no assert
    // afterwards, so a service that never answers fails at the first exchange instead.
    for (int i = 0; i < 100 && !control(bed, R"({"cmd":"info"})")["ok"].asBool(); ++i)
        ::usleep(50000);
    auto device = socketIn(bed, Role::Device, "0.0.0.0");
    auto client = socketIn(bed, Role::Client, "0.0.0.0");
    ASSERT_TRUE(device && device->ok() && client && client->ok());
    const std::string second = std::string(kServerIp) + ":" + std::to_string(kSecond);

    // The device learns its server and registers; the server sees NAT 2's public address.
    Answer ds = device->ask(p2ptalk::signedGet("/online/p2psrv/EMUSN0100", true), kServerIp, kMain);
    ASSERT_EQ(ds.status, 200) << ds.raw;
    ASSERT_EQ(ds.value("DS"), second);
    ASSERT_EQ(device->ask(p2ptalk::signedGet("/setup/device/EMUSN0100", true), kServerIp, kSecond).status, 200);
    Json::Value list = control(bed, R"({"cmd":"devices"})")["devices"];
    ASSERT_EQ(list.size(), 1u);
    std::string registered = list[0]["address"].asString();
    // Only the host part is compared, because the port is whatever NAT 2 chose for the device's
    // socket.
    EXPECT_EQ(registered.substr(0, registered.find(':')), kNat2PublicIp);

    // The client finds the device's server, and a clock three hours off is put right by the 401.
    Answer us = client->ask(p2ptalk::signedGet("/online/p2psrv/EMUSN0100"), kServerIp, kMain);
    ASSERT_EQ(us.value("US"), second);
    // 10800 seconds is three hours, so the next signed request falls outside the accepted window
    // and gets a 401.
    ASSERT_TRUE(control(bed, R"({"cmd":"set","skewSec":10800})")["ok"].asBool());
    Request probeDevice = p2ptalk::signedGet("/probe/device/EMUSN0100");
    Answer unauthorized = client->ask(probeDevice, kServerIp, kSecond);
    ASSERT_EQ(unauthorized.status, 401);
    // The same request is resent stamped with the Date the 401 carried, so it matches the
    // service's skewed clock.
    probeDevice.created = unauthorized.headers["Date"];
    EXPECT_EQ(client->ask(probeDevice, kServerIp, kSecond).status, 200);
    // Resetting the skew keeps the later signed exchanges from being refused.
    ASSERT_TRUE(control(bed, R"({"cmd":"set","skewSec":0})")["ok"].asBool());

    // A channel request reaches the device with decoded local and the client's public address.
    Request ch = p2ptalk::signedGet("/device/EMUSN0100/p2p-channel");
    ch.method = "QXPOST";
    ch.cseq = 424242;
    ch.body = "<body><IpEncrpt>true</IpEncrpt><LocalAddr>" + p2ptalk::encodeIp(kClientIp)
              + ":40000</LocalAddr><NatValueT>0</NatValueT><version>5.3.1</version></body>";
    ASSERT_TRUE(client->send(ch.text(), kServerIp, kMain));
    // The forward arrives from the second port, which the device registered with, and it keeps the
    // client's CSeq so the device's reply can be matched.
    Answer fwd = device->receive(kAnswerWaitMs);
    ASSERT_TRUE(fwd.got);
    EXPECT_EQ(fwd.from, second);
    EXPECT_EQ(fwd.headers["CSeq"], "424242");
    EXPECT_EQ(fwd.value("LocalAddr"), std::string(kClientIp) + ":40000");
    std::string pub = fwd.value("PubAddr");
    EXPECT_EQ(pub.substr(0, pub.find(':')), kNat1PublicIp);

    // The device's answer puts its registered public address in PubAddr and its own local address,
    // encoded, in LocalAddr.
    std::string body = "<body><IpEncrpt>true</IpEncrpt><LocalAddr>" + p2ptalk::encodeIp(kDeviceIp)
                       + ":41000</LocalAddr><PubAddr>" + registered + "</PubAddr><version>5.3.1</version></body>";
    ASSERT_TRUE(device->send("HTTP/1.1 100 Trying\r\nCSeq: 424242\r\n\r\n", kServerIp, kSecond));
    ASSERT_TRUE(device->send("HTTP/1.1 200 Server Nat Info!\r\nCSeq: 424242\r\nContent-Type: \r\nContent-Length: "
                                 + std::to_string(body.size()) + "\r\n\r\n" + body,
                             kServerIp, kSecond));
    // Both replies are read in order. Provisional and final answers must reach the client from the
    // main port it first wrote to, not from the second port.
    Answer trying = client->receive(kAnswerWaitMs), done = client->receive(kAnswerWaitMs);
    EXPECT_EQ(trying.status, 100);
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.from, std::string(kServerIp) + ":" + std::to_string(kMain));
    EXPECT_EQ(done.headers["CSeq"], "424242");
    EXPECT_EQ(done.value("LocalAddr"), std::string(kDeviceIp) + ":41000");

    // The prober's exchanges: the STUN host, then each probe port answers from itself.
    Answer stun = client->ask(p2ptalk::plain("QXGET", "/online/stun"), kServerIp, kMain);
    // STUN names the first probe port, and PortNum repeats --probe-count.
    EXPECT_EQ(stun.value("STUN"), std::string(kServerIp) + ":" + std::to_string(kProbeBase));
    EXPECT_EQ(stun.value("PortNum"), "3");
    Request probe = p2ptalk::stunProbe("77");
    for (int i = 0; i < 3; ++i) {
        // Each probe port answers from its own port, and the ip field is NAT 1's public host as
        // seen by the server.
        Answer a = client->ask(probe, kServerIp, kProbeBase + i);
        EXPECT_EQ(a.fromPort, kProbeBase + i);
        EXPECT_EQ(a.value("ip"), kNat1PublicIp);
        EXPECT_EQ(a.value("seq"), "77");
    }

    // The request log names each request with its source, method word, path and status.
    std::ifstream in(requestLog);
    std::string line, all;
    while (std::getline(in, line))
        all += line + "\n";
    EXPECT_NE(all.find("\"path\":\"/setup/device/EMUSN0100\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"method\":\"QXPOST\""), std::string::npos);
    EXPECT_NE(all.find("\"status\":401"), std::string::npos);
    // Ends the spawned program before the temporary directory with its logs is removed.
    bed.end(pid);
    runCommand({"rm", "-rf", dir});
}

// STUN answers across the NAT name the NAT's public address, as coturn's do.
TEST(P2PServiceBed, StunAnswersMatchCoturnBehindNat)
{
    if (!TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    NetBed bed;
    QEL_NETBED_START(bed);
    // Started in-process inside the server namespace so its sockets live there. probeCount 0 opens
    // no probe ports, leaving only the main port to answer STUN.
    p2psvc::P2PService svc;
    {
        NsScope in(bed, Role::Server);
        p2psvc::ServiceOptions o;
        o.ip = kServerIp;
        o.port = kMain;
        o.probeCount = 0;
        std::string err;
        ASSERT_TRUE(svc.Start(o, &err)) << err;
    }
    TurnServer turn;
    ASSERT_TRUE(turn.start(kServerIp, 3478, &bed));
    auto client = socketIn(bed, Role::Client, "0.0.0.0");
    ASSERT_TRUE(client && client->ok());
    // One fixed request is sent to both servers, so their answers can be compared byte for byte
    // after decoding.
    std::string req = {0, 1, 0, 0, 0x21, 0x12, char(0xA4), 0x42, 'q', 'e', 'l', 't', 'e', 's', 't', 'i', 'd', '0', '1', '2'};
    // Walks the attributes after the 20-byte header. Each has a 4-byte type and length header, and
    // its value is padded to a multiple of 4, e.g. len 5 advances 4 + 8 = 12. Port and IPv4 bytes
    // are XORed with the same four bytes the request carries at offsets 4 to 7.
    auto mapped = [](std::string a) {
        // XOR-MAPPED-ADDRESS, which both servers send.
        for (size_t i = 20; i + 12 <= a.size();) {
            int type = uint8_t(a[i]) << 8 | uint8_t(a[i + 1]);
            int len = uint8_t(a[i + 2]) << 8 | uint8_t(a[i + 3]);
            if (type == 0x20) {
                int port = (uint8_t(a[i + 6]) << 8 | uint8_t(a[i + 7])) ^ 0x2112;
                return std::to_string(uint8_t(a[i + 8]) ^ 0x21) + "." + std::to_string(uint8_t(a[i + 9]) ^ 0x12) + "."
                       + std::to_string(uint8_t(a[i + 10]) ^ 0xA4) + "." + std::to_string(uint8_t(a[i + 11]) ^ 0x42)
                       + ":" + std::to_string(port);
            }
            i += 4 + size_t((len + 3) & ~3);
        }
        // Returned when no such attribute exists, so a missing one fails the comparisons instead
        // of crashing.
        return std::string("none");
    };
    ASSERT_TRUE(client->send(req, kServerIp, 3478));
    std::string reference = mapped(client->receiveRaw(kAnswerWaitMs));
    EXPECT_EQ(reference.substr(0, reference.find(':')), kNat1PublicIp);
    ASSERT_TRUE(client->send(req, kServerIp, kMain));
    // The whole host:port must match coturn's. The test relies on the NAT keeping one mapping for
    // this one client socket toward both server ports.
    EXPECT_EQ(mapped(client->receiveRaw(kAnswerWaitMs)), reference);
    std::string inverted = req;
    for (char& c : inverted)
        c = char(~c);
    // Every byte is complemented. The service is expected to answer in the same inverted form, so
    // complementing the answer must give the same mapped address.
    ASSERT_TRUE(client->send(inverted, kServerIp, kMain));
    std::string answer = client->receiveRaw(kAnswerWaitMs);
    for (char& c : answer)
        c = char(~c);
    EXPECT_EQ(mapped(answer), reference);
    svc.Stop();
}

}  // namespace

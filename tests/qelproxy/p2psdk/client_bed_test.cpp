// The P2P client behind NAT 1 against the P2P service program in the server namespace,
// with a device behind NAT 2 and a LAN responder beside the client, inside the bed.
#include "BedControl.h"

#include "Infra3/Time.h"
#include "Memory/SharedPtr.h"
#include "NetBed.h"
#include "P2PSDK/HttpQuery.h"
#include "P2PSDK/P2PClient.h"

#include <fstream>
#include <memory>

using namespace Vantor::Qel;
using namespace qelnetbed;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::Address;
using Vantor::NATTraver::Socket;

namespace {

const int kMain = p2ptest::kBedMain, kSecond = p2ptest::kBedSecond, kControl = p2ptest::kBedControl;
using p2ptest::control;
const char kDeviceSerial[] = "QXBED0000001";
const char kListedSerial[] = "QXBED0000002";

// A device behind NAT 2: registers with the second instance from its own socket, then
// answers every channel request forwarded to it with 200.
class Device {
public:
    bool start(NetBed& bed)
    {
        m_socket = TSharedPtr<Socket>(new Socket(true));
        {
            NsScope in(bed, Role::Device);
            if (!in.ok() || m_socket->createSocket(Address()) < 0)
                return false;
        }
        m_socket->setConnected(true);
        P2PRequest setup;
        setup.path = std::string("/setup/device/") + kDeviceSerial;
        setup.authenticate = true;
        setup.user = p2psvc::kDeviceUser;
        setup.key = p2psvc::kDefaultDeviceKey;
        P2PResponse resp;
        if (!HttpQuery(m_socket, setup, kServerIp, kSecond, resp, 3000) || resp.status != 200)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~Device()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int answered() const { return m_answered.load(); }

private:
    void run()
    {
        while (!m_stop) {
            char buf[kDatagramBufferSize];
            Address from;
            P2PServerMessage m;
            if (!parseReceived(buf, m_socket->recvFrom(buf, sizeof buf - 1, from, 50), m) || m.kind == P2P_MSG_RESPONSE)
                continue;
            P2PResponse answer;
            answer.CSeq = m.cseq;
            answer.status = 200;
            answer.reason = "OK";
            P2PServerMessage out;
            std::string body;
            responseToMessage(answer, out, body);
            char text[kDatagramBufferSize];
            const int n = packMessage(out, text, sizeof text);
            if (n <= 0)
                continue;
            // Counted before it goes: the answer can reach the client, and the test look at
            // the count, before this thread runs again.
            ++m_answered;
            if (m_socket->sendTo(text, n, from) != n)
                --m_answered;
        }
    }

    TSharedPtr<Socket> m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
};

std::vector<Json::Value> loggedRequests(const std::string& file, const std::string& path)
{
    std::vector<Json::Value> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        Json::Value v;
        if (Json::Reader().parse(line, v) && v["path"].asString() == path)
            out.push_back(v);
    }
    return out;
}

TEST(P2PClientBed, ClientBehindNatAgainstTheServiceProgram)
{
    // The bed is a closed network: broadcasts stay inside it as they are.
    unsetenv(kLanBroadcastSwitch);
    NetBedOptions options;
    options.lanPeer = true;
    NetBed bed(options);
    QEL_NETBED_START(bed);
    char dir[] = "/tmp/qelp2pclientXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string requestLog = std::string(dir) + "/requests.log";
    const pid_t service = bed.spawn(Role::Server,
                                    {QEL_P2PSVC_PROGRAM, "--ip", kServerIp, "--port", std::to_string(kMain),
                                     "--second-port", std::to_string(kSecond), "--probe-count", "0",
                                     "--control-port", std::to_string(kControl), "--log", requestLog},
                                    std::string(dir) + "/out.log");
    ASSERT_GT(service, 0);
    {
        NsScope in(bed, Role::Server);
        ASSERT_TRUE(waitUdpBound(kServerIp, kSecond, 5000));
    }
    ASSERT_TRUE(p2ptest::waitFor([&] { return control(bed, R"({"cmd":"info"})")["ok"].asBool(); }, 5000));

    Device device;
    ASSERT_TRUE(device.start(bed));
    ASSERT_TRUE(control(bed, std::string(R"({"cmd":"register","serial":")") + kListedSerial
                                 + R"(","ip":"10.2.0.10","port":40000,"instance":1,"info":"info-from-the-server"})")["ok"]
                    .asBool());
    std::unique_ptr<p2ptest::LanResponder> lan;
    {
        NsScope in(bed, Role::LanPeer);
        ASSERT_TRUE(in.ok());
        lan.reset(new p2ptest::LanResponder(kListedSerial, "info-from-the-lan"));
    }
    ASSERT_TRUE(lan->ok());
    lan->start();

    NsScope inClient(bed, Role::Client);
    ASSERT_TRUE(inClient.ok());
    QEL_NETBED_GUARD(bed);
    p2ptest::Recorder events;
    TSharedPtr<IP2PClient> client(createP2PClient(&events), P2PDeleter());
    ASSERT_TRUE(client);
    ServerInfo server;
    server.ip = kServerIp;
    server.port = kMain;
    server.key = p2psvc::kDefaultClientKey;
    server.name = p2psvc::kClientUser;

    EXPECT_TRUE(client->isServerOnline(server, 3000));
    EXPECT_TRUE(client->isDeviceOnline(server, kListedSerial, 3000));
    char buf[64];
    ASSERT_TRUE(client->getFromServer(server, kListedSerial, sizeof buf, buf, 3000));
    EXPECT_STREQ(buf, "info-from-the-server");
    // Server first, then the LAN, whose answer is written last.
    ASSERT_TRUE(client->getDeviceInfo(server, kListedSerial, sizeof buf, buf, 3000));
    EXPECT_STREQ(buf, "info-from-the-lan");
    EXPECT_EQ(lan->destinations(), std::vector<std::string>{"255.255.255.255"});

    // A channel request reaches the device through the server; its answer comes back.
    P2PChannelRequest req;
    req.op = "p2p-channel";
    req.id = kDeviceSerial;
    ASSERT_TRUE(client->sendRequest(server, req, true));
    P2PResponse resp = events.waitResponse(req.CSeq, 3000);
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(device.answered(), 1);

    // The server's clock three hours ahead: a 401, then requests signed on its clock.
    ASSERT_TRUE(control(bed, R"({"cmd":"set","skewSec":10800})")["ok"].asBool());
    P2PChannelRequest refused = req;
    refused.CSeq = 0;
    ASSERT_TRUE(client->sendRequest(server, refused, true));
    EXPECT_EQ(events.waitResponse(refused.CSeq, 3000).status, 401);
    P2PChannelRequest next = req;
    next.CSeq = 0;
    ASSERT_TRUE(client->sendRequest(server, next, true));
    EXPECT_EQ(events.waitResponse(next.CSeq, 3000).status, 200);
    const std::vector<Json::Value> sent =
        loggedRequests(requestLog, std::string("/device/") + kDeviceSerial + "/p2p-channel");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NEAR(static_cast<double>(parseIsoTime(sent[2]["created"].asCString())
                                    - Vantor::Infra::getCalendarSeconds()),
                10800.0, 5.0);

    // Off line once the program has gone: six sends over about 2.7 s.
    bed.end(service);
    const int64_t begin = p2ptest::nowMs();
    EXPECT_FALSE(client->isServerOnline(server, 3000));
    const int64_t took = p2ptest::nowMs() - begin;
    EXPECT_GE(took, 2600);
    EXPECT_LE(took, 3500);
    client.reset();
    EXPECT_EQ(events.events(), std::vector<unsigned>{0u});
    runCommand({"rm", "-rf", dir});
}

} // namespace

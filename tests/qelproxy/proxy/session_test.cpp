// Proxy sessions between real local TCP connections, joined by callback doubles that
// stand in for the two proxy channels and the PTCP link between them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "Proxy/ProxyPacket.h"
#include "Proxy/ProxySession.h"
#include "QelPtcp.h"

using namespace Vantor;
using namespace Vantor::Qel;
using Memory::CPacket;

namespace {

// With listening false the port stays bound but refuses connects, and no other test's
// listener can take it while the descriptor is open.
int listenTcp(int* port, bool listening = true)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (listening && ::listen(fd, 4) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

int connectTcp(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void nonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int acceptOne(int listener)
{
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1)
        return -1;
    return ::accept(listener, nullptr, nullptr);
}

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen());
    return s;
}

std::string sha256(const std::string& s)
{
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// One side's channel as the session sees it: its packets go into the peer's inbox, whose
// size stands for the PTCP send buffer; a choked side takes only a few packets per call.
struct Side {
    std::deque<CPacket>* peerInbox = nullptr;
    size_t capacity = 256 * 1024;
    int takePerCall = 1 << 30;
    std::vector<CPacket> sentAlone; // packets of the single-send callback, kept for inspection

    size_t queued() const
    {
        size_t n = 0;
        for (const CPacket& p : *peerInbox)
            n += p.size();
        return n;
    }
    int send(CPacket& p)
    {
        sentAlone.push_back(p);
        peerInbox->push_back(p);
        return static_cast<int>(p.size());
    }
    int room()
    {
        size_t q = queued();
        return q + 256 >= capacity ? 0 : static_cast<int>(capacity - q - 256);
    }
    int sendMany(CPacket* packets, int count, int& written)
    {
        written = 0;
        for (int i = 0; i < count && i < takePerCall; ++i, ++written)
            peerInbox->push_back(packets[i]);
        return written;
    }
};

std::unique_ptr<CProxySession> makeSession(uint32_t id, unsigned mtu, Side& side)
{
    return std::unique_ptr<CProxySession>(new CProxySession(
        id, mtu, CProxySession::SendProc(&Side::send, &side), CProxySession::RoomProc(&Side::room, &side),
        CProxySession::SendManyProc(&Side::sendMany, &side), "127.0.0.1", 0));
}

// Hands queued packets to the session in order; one it refuses stays at the head, as
// data waits in the PTCP receive buffer.
void deliver(std::deque<CPacket>& inbox, CProxySession* s)
{
    while (!inbox.empty()) {
        if (!s) {
            inbox.clear();
            return;
        }
        bool consumed = true;
        s->onData(inbox.front(), consumed);
        if (!consumed)
            return;
        inbox.pop_front();
    }
}

// A local program: writes its data, reads what arrives (at most readChunk a pass).
struct App {
    int fd = -1;
    std::string out;
    size_t sent = 0;
    std::string in;
    size_t readChunk = 1 << 20;
    bool eof = false;
    bool closeAfterSend = false;

    void pass()
    {
        if (fd < 0)
            return;
        if (sent < out.size()) {
            ssize_t n = ::send(fd, out.data() + sent, std::min<size_t>(out.size() - sent, 65536), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<size_t>(n);
        }
        if (closeAfterSend && sent == out.size()) {
            ::close(fd);
            fd = -1;
            return;
        }
        char buf[65536];
        ssize_t n = ::recv(fd, buf, std::min(sizeof buf, readChunk), MSG_DONTWAIT);
        if (n > 0)
            in.append(buf, static_cast<size_t>(n));
        else if (n == 0)
            eof = true;
    }
};

// Repeats step until done, yielding now and then so TCP's own timers (window updates,
// zero-window probes) can move; false when the limit passed first.
bool runUntil(const std::function<bool()>& done, const std::function<void()>& step, int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (unsigned i = 0; !done(); ++i) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        step();
        if (i % 32 == 31)
            ::usleep(500);
    }
    return true;
}

// Two sessions joined by the doubles; the test plays both channels.
struct Rig {
    Side clientSide, deviceSide;
    std::deque<CPacket> toClient, toDevice;
    std::unique_ptr<CProxySession> client, device;
    App clientApp, deviceApp;
    int listener = -1;

    bool start(unsigned mtu, int deviceSendBuffer)
    {
        clientSide.peerInbox = &toDevice;
        deviceSide.peerInbox = &toClient;
        int port = 0;
        int front = listenTcp(&port);
        clientApp.fd = connectTcp(port);
        int accepted = acceptOne(front);
        ::close(front);
        int targetPort = 0;
        listener = listenTcp(&targetPort);
        if (clientApp.fd < 0 || accepted < 0 || listener < 0)
            return false;
        client = makeSession(1, mtu, clientSide);
        client->attachSocket(accepted);
        device = makeSession(1, mtu, deviceSide);
        device->connect("127.0.0.1", static_cast<uint16_t>(targetPort), 0x80000, deviceSendBuffer);
        deviceApp.fd = acceptOne(listener);
        if (deviceApp.fd < 0)
            return false;
        nonBlocking(clientApp.fd);
        nonBlocking(deviceApp.fd);
        return true;
    }
    ~Rig()
    {
        client.reset();
        device.reset();
        for (int fd : {clientApp.fd, deviceApp.fd, listener})
            if (fd >= 0)
                ::close(fd);
    }

    // One pass of everything: delivery, pending writes, TCP reads, heartbeats, and the
    // channel's removal of finished sessions (a peer-closed one once nothing is pending).
    void pass()
    {
        clientApp.pass();
        deviceApp.pass();
        for (auto* s : {&client, &device}) {
            std::deque<CPacket>& inbox = s == &client ? toClient : toDevice;
            if (*s) {
                (*s)->flushPending();
                deliver(inbox, s->get());
                (*s)->heartbeat();
                bool blocked = false;
                if ((*s)->getState() == SessionConnSuccess)
                    (*s)->readTcp(blocked);
                int st = (*s)->getState();
                if ((st == SessionDisconnect || st == SessionConnTimeout || st == SessionConnRepeatId)
                    && (*s)->hasNoPending())
                    s->reset();
            } else {
                inbox.clear();
            }
        }
    }
};

struct TransferCase {
    const char* name;
    bool closeFromClient;
};

class ProxySessionTransfer : public ::testing::TestWithParam<TransferCase> {};

// Bulk both ways under a slow reader and a choked send path, then one side writes a last
// burst and closes: the other side gets every byte, then the close.
TEST_P(ProxySessionTransfer, BothWaysThenACloseLosesNoByte)
{
    // The bytes are made before the sessions: their connect time runs from then, and making
    // them took seconds on a loaded machine under the race checker.
    std::string fromClient = randomBytes(1500000, 1);
    std::string fromDevice = randomBytes(1200000, 2);
    Rig rig;
    ASSERT_TRUE(rig.start(1280, 16384));
    rig.clientSide.takePerCall = 3; // the client's send path chokes
    rig.deviceApp.readChunk = 3000; // the device's program reads slowly
    rig.clientApp.out = std::move(fromClient);
    rig.deviceApp.out = std::move(fromDevice);
    EXPECT_TRUE(runUntil(
        [&] {
            return rig.deviceApp.in.size() >= rig.clientApp.out.size() && rig.clientApp.in.size() >= rig.deviceApp.out.size();
        },
        [&] { rig.pass(); }, 60));
    ASSERT_TRUE(rig.client && rig.device) << "a session ended during the transfer";
    ASSERT_EQ(rig.client->getState(), SessionConnSuccess);
    ASSERT_EQ(rig.device->getState(), SessionConnSuccess);
    EXPECT_EQ(sha256(rig.deviceApp.in), sha256(rig.clientApp.out));
    EXPECT_EQ(sha256(rig.clientApp.in), sha256(rig.deviceApp.out));

    App& closer = GetParam().closeFromClient ? rig.clientApp : rig.deviceApp;
    App& other = GetParam().closeFromClient ? rig.deviceApp : rig.clientApp;
    size_t before = other.in.size();
    std::string tail = randomBytes(400000, 3);
    closer.out += tail;
    closer.closeAfterSend = true;
    EXPECT_TRUE(runUntil([&] { return other.eof; }, [&] { rig.pass(); }, 60));
    ASSERT_EQ(other.in.size(), before + tail.size());
    EXPECT_EQ(sha256(other.in.substr(before)), sha256(tail));
    for (int i = 0; i < 100 && (rig.client || rig.device); ++i)
        rig.pass();
    EXPECT_FALSE(rig.client);
    EXPECT_FALSE(rig.device);
}

INSTANTIATE_TEST_SUITE_P(Close, ProxySessionTransfer,
                         ::testing::Values(TransferCase{"from_client", true}, TransferCase{"from_device", false}),
                         [](const ::testing::TestParamInfo<TransferCase>& i) { return std::string(i.param.name); });

struct SizingCase {
    int room;
    size_t packets; // 0: blocked
    size_t payload;
    unsigned mtu = 0; // given to the session
    unsigned wantMtu = 1280; // what it uses
};

// The room double: the table's value once, then none.
struct OnceRoom {
    int value;
    int calls = 0;
    int room() { return calls++ == 0 ? value : 0; }
};

TEST(ProxySession, ReadSizingByTheChannelsRoom)
{
    // An MTU above what a data packet PTCP takes can carry is held to it: a larger packet
    // would be refused and the session would wait on it for ever.
    const unsigned kMost = PTCP_MAX_PACKET_SIZE - kQelHeaderSize;
    std::vector<SizingCase> cases = {{131072, 102, 129848},
                                     {600, 0, 0},
                                     {12, 0, 0},
                                     {1292 + 700, 2, 1280 + 688},
                                     {131072, 65, 64 * kMost + 1524, kMost, kMost},
                                     {131072, 65, 64 * kMost + 1524, kMost + 1, kMost},
                                     {131072, 65, 64 * kMost + 1524, 65535, kMost}};
    for (const SizingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.room) + " room, MTU " + std::to_string(c.mtu));
        int port = 0;
        int listener = listenTcp(&port);
        int app = connectTcp(port);
        int accepted = acceptOne(listener);
        ::close(listener);
        ASSERT_GE(app, 0);
        ASSERT_GE(accepted, 0);
        int big = 1 << 20;
        ::setsockopt(accepted, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        std::string data = randomBytes(200000, 4);
        ASSERT_EQ(::send(app, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
        int queued = 0;
        for (int i = 0; i < 500 && queued < 200000; ++i) {
            ::usleep(2000);
            ::ioctl(accepted, FIONREAD, &queued);
        }
        ASSERT_EQ(queued, 200000);
        Side side;
        std::deque<CPacket> out;
        side.peerInbox = &out;
        OnceRoom once{c.room};
        CProxySession s(9, c.mtu, CProxySession::SendProc(&Side::send, &side),
                        CProxySession::RoomProc(&OnceRoom::room, &once),
                        CProxySession::SendManyProc(&Side::sendMany, &side), "", 0);
        EXPECT_EQ(s.getMtu(), c.wantMtu); // MTU 0 means 1280
        s.attachSocket(accepted);
        s.setState(SessionConnSuccess);
        bool blocked = false;
        EXPECT_TRUE(s.readTcp(blocked));
        EXPECT_EQ(blocked, c.packets == 0);
        size_t payload = 0;
        for (const CPacket& p : out) {
            EXPECT_EQ(qelPacketType(p), qelTypeData);
            EXPECT_EQ(qelSessionId(p), 9u);
            EXPECT_LE(qelPayloadLength(p), c.wantMtu);
            EXPECT_LE(p.size(), static_cast<size_t>(PTCP_MAX_PACKET_SIZE));
            EXPECT_TRUE(checkQelPacket(p));
            payload += qelPayloadLength(p);
        }
        EXPECT_EQ(out.size(), c.packets);
        EXPECT_EQ(payload, c.payload);
        ::close(app);
    }
}

TEST(ProxySession, PacketsTheSendPathDidNotTakeGoFirstNextTime)
{
    Rig rig;
    ASSERT_TRUE(rig.start(1000, 0x80000));
    rig.client->setState(SessionConnSuccess);
    rig.clientSide.takePerCall = 1;
    std::string data = randomBytes(5000, 5);
    ASSERT_EQ(::send(rig.clientApp.fd, data.data(), data.size(), 0), 5000);
    ::usleep(20000);
    bool blocked = false;
    ASSERT_TRUE(rig.client->readTcp(blocked));
    ASSERT_EQ(rig.toDevice.size(), 1u);
    std::string more = randomBytes(3000, 6);
    ASSERT_EQ(::send(rig.clientApp.fd, more.data(), more.size(), 0), 3000);
    for (int i = 0; i < 3; ++i) {
        blocked = false;
        rig.client->readTcp(blocked);
        EXPECT_TRUE(blocked); // nothing new is read while packets wait
    }
    rig.clientSide.takePerCall = 100;
    blocked = false;
    rig.client->readTcp(blocked); // the last waiting packet, then the new bytes
    rig.client->readTcp(blocked);
    std::string carried;
    for (const CPacket& p : rig.toDevice)
        carried.append(reinterpret_cast<const char*>(p.getBuffer()) + 12, qelPayloadLength(p));
    EXPECT_EQ(carried, data + more);
}

TEST(ProxySession, PartialWriteKeepsOnePacketPendingAndADiscStillWritesIt)
{
    Rig rig;
    ASSERT_TRUE(rig.start(60000, 4096));
    for (int i = 0; i < 50 && rig.device->getState() != SessionConnSuccess; ++i) {
        rig.device->heartbeat();
        ::usleep(10000);
    }
    ASSERT_EQ(rig.device->getState(), SessionConnSuccess);
    int small = 4096;
    ::setsockopt(rig.deviceApp.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string sent;
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        std::string chunk = randomBytes(60000, 10 + i);
        CPacket p = makeQelPacket(qelTypeData, 1, chunk.data(), static_cast<unsigned>(chunk.size()));
        bool consumed = true;
        rig.device->onData(p, consumed);
        if (consumed)
            sent += chunk;
        refused = !consumed;
        EXPECT_FALSE(rig.device->hasNoPending() && !consumed);
    }
    ASSERT_TRUE(refused) << "the local program never pushed back";
    EXPECT_FALSE(rig.device->hasNoPending());

    // The peer closes while a packet is pending: the packet still reaches the program.
    CPacket disc = makeAckPacket(1, qelAckDisc);
    bool consumed = true;
    rig.device->onData(disc, consumed);
    EXPECT_EQ(rig.device->getState(), SessionDisconnect);
    EXPECT_FALSE(rig.device->hasNoPending());
    runUntil([&] { return rig.device->hasNoPending(); },
             [&] {
                 rig.deviceApp.pass();
                 rig.device->flushPending();
             },
             30);
    EXPECT_TRUE(rig.device->hasNoPending()) << "state " << rig.device->getState() << ", read " << rig.deviceApp.in.size()
                                            << " of " << sent.size();
    rig.device.reset(); // closes the connection
    EXPECT_TRUE(runUntil([&] { return rig.deviceApp.eof; }, [&] { rig.deviceApp.pass(); }, 30));
    EXPECT_EQ(rig.deviceApp.in.size(), sent.size());
    EXPECT_EQ(sha256(rig.deviceApp.in), sha256(sent));
}

TEST(ProxySession, AcksMoveTheStateAndDestructionAlwaysSendsDisc)
{
    Side side;
    std::deque<CPacket> sink;
    side.peerInbox = &sink;
    auto s = makeSession(42, 0, side);
    struct AckCase {
        int code;
        int state;
    } cases[] = {{qelAckSinv, SessionConnRepeatId}, {qelAckConn, SessionConnAcked}, {qelAckDisc, SessionDisconnect}};
    for (const AckCase& c : cases) {
        CPacket ack = makeAckPacket(42, c.code);
        bool consumed = true;
        s->onData(ack, consumed);
        EXPECT_EQ(s->getState(), c.state);
    }
    s->setState(SessionConnAcked);
    Infra::CLogCapture log;
    s->heartbeat();
    EXPECT_EQ(s->getState(), SessionConnSuccess);
    EXPECT_TRUE(log.has("session [42] connect success.\r\n"));
    s->setState(SessionDisconnect);
    s.reset();
    ASSERT_EQ(side.sentAlone.size(), 1u);
    EXPECT_EQ(qelAckCode(side.sentAlone[0]), qelAckDisc);
    EXPECT_EQ(qelSessionId(side.sentAlone[0]), 42u);
}

TEST(ProxySession, DeviceConnectAnswersConnOrDiscAfterFiveSeconds)
{
    Infra::CFrozenClock frozen;
    Side side;
    std::deque<CPacket> sink;
    side.peerInbox = &sink;
    int openPort = 0;
    int listener = listenTcp(&openPort);
    ASSERT_GE(listener, 0);
    int closedPort = 0;
    const int closedFd = listenTcp(&closedPort, false); // nothing listens there
    ASSERT_GE(closedFd, 0);

    auto open = makeSession(1, 0, side);
    open->connect("127.0.0.1", static_cast<uint16_t>(openPort), 65536, 65536);
    EXPECT_EQ(open->getState(), SessionConn);
    for (int i = 0; i < 300 && open->getState() == SessionConn; ++i) {
        open->heartbeat();
        ::usleep(10000);
    }
    EXPECT_EQ(open->getState(), SessionConnSuccess);
    ASSERT_EQ(side.sentAlone.size(), 1u);
    EXPECT_EQ(qelAckCode(side.sentAlone[0]), qelAckConn);

    side.sentAlone.clear();
    auto refused = makeSession(2, 0, side);
    refused->connect("127.0.0.1", static_cast<uint16_t>(closedPort), 65536, 65536);
    for (int i = 0; i < 20; ++i) {
        refused->heartbeat(); // writable with an error: no "CONN"
        ::usleep(5000);
    }
    EXPECT_EQ(refused->getState(), SessionConn);
    EXPECT_TRUE(side.sentAlone.empty());
    Infra::advanceClockMs(5000);
    refused->heartbeat();
    EXPECT_EQ(refused->getState(), SessionConn); // the limit is passed only beyond 5000 ms
    Infra::advanceClockMs(1);
    refused->heartbeat();
    EXPECT_EQ(refused->getState(), SessionConnTimeout);
    ASSERT_EQ(side.sentAlone.size(), 1u);
    EXPECT_EQ(qelAckCode(side.sentAlone[0]), qelAckDisc);
    ::close(listener);
    ::close(closedFd);
}

} // namespace

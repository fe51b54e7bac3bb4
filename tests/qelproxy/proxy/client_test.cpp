// The proxy client core and its plain functions on loopback: the P2P service stand-in on
// 127.0.0.1, scripted link set-ups whose links are UDP socket pairs to device channels of
// this process, and TCP connections to the mapped ports.
#include "ChannelBed.h"

#include "Infra3/Log.h"
#include "Proxy/ProxyClientImpl.h"
#include "qelproxy.h"
#include "service.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

using namespace chanbed;
using Vantor::Infra::CLogCapture;

namespace {

// Logged as a whole line at level 1 by each C entry point handed a null handle, and compared byte
// for byte, trailing newline included.
const char kNoInstance[] = "SDK Clent need has one instance first!\n";
// Logged when a live handle is given a null out pointer or a null serial.
const char kBadParam[] = "SDK client invalid param!please check input param!\n";

// The service stand-in, shared by the suite.
p2psvc::P2PService* g_service = nullptr;

uint16_t servicePort()
{
    if (!g_service) {
        g_service = new p2psvc::P2PService;
        p2psvc::ServiceOptions o;
        // Port 0 lets the system pick a free port, which Port() then reports.
        o.port = 0;
        o.secondInstance = false;
        std::string why;
        EXPECT_TRUE(g_service->Start(o, &why)) << why;
    }
    return g_service->Port();
}

// One callback record; the text is copied into a std::string, so it stays valid after the callback
// returns.
struct Event {
    uint16_t port;
    int type;
    std::string text;
};

// Collects events under a mutex because the client may call back from its own threads; all()
// returns a copy, so callers inspect it without holding the lock.
struct Events {
    std::mutex lock;
    std::vector<Event> seen;
    static void record(void* self, uint16_t port, EventType type, const char* text);
    void on(uint16_t port, EventType type, const char* text)
    {
        std::lock_guard<std::mutex> g(lock);
        seen.push_back({port, type, text});
    }
    std::vector<Event> all()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
    // Binds on() to this object's address, so the Events must outlive every client given this
    // callback.
    ProxyEventCallback callback() { return ProxyEventCallback(&Events::on, this); }
};

// TCP connect to 127.x.y.z:port: 1 connected and then closed by the other end, 0 connected
// and still open after waitMs, -1 refused.
int connectOutcome(const char* ip, uint16_t port, int waitMs)
{
    // Outcome example: a mapped port whose links are still being set up accepts and then closes at
    // once, giving 1; a deleted port refuses the connect, giving -1. A poll timeout leaves the
    // outcome at 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    pollfd p{fd, POLLIN, 0};
    int outcome = 0;
    // Readable with a read of 0 or less means end of file or an error, so 1; readable with a byte
    // means data arrived and the connection is still open, so 0.
    if (::poll(&p, 1, waitMs) > 0) {
        char c;
        outcome = ::read(fd, &c, 1) <= 0 ? 1 : 0;
    }
    ::close(fd);
    return outcome;
}

// ---- plain functions

TEST(ProxyClientPlain, NullHandleFailsEachFunctionWithItsLine)
{
    int port = 0, state = 0;
    QXProxyPortRate rate{};
    QXProxyRemoteInfo remote{};
    char buf[16];
    struct Row {
        const char* func;
        std::function<int()> call;
        int result;
        // Null means the call must log nothing at all.
        const char* line; // null: silent
    } rows[] = {
        {"QXProxyClientRelease", [] { return QXProxyClientRelease(nullptr), 0; }, 0, nullptr},
        {"QXProxyClientAddPort", [&] { return QXProxyClientAddPort(nullptr, "S", 1, &port); }, -1, kNoInstance},
        {"QXProxyClientAddPortSync", [&] { return QXProxyClientAddPortSync(nullptr, "S", 1, &port, 1); }, -1,
         kNoInstance},
        {"QXProxyClientDelPort", [] { return QXProxyClientDelPort(nullptr, 1); }, -1, kNoInstance},
        {"QXProxyClientQueryRate", [&] { return QXProxyClientQueryRate(nullptr, 1, &rate); }, -1,
         "client sdk uninit or unvalid param!\n"},
        {"QXProxyClientChannelstate", [&] { return QXProxyClientChannelstate(nullptr, 1, &state); }, -1, kNoInstance},
        {"QXProxyClientState", [&] { return QXProxyClientState(nullptr, &state); }, -1, kNoInstance},
        {"QXProxyClientServerState", [&] { return QXProxyClientServerState(nullptr, "S", &state); }, -1, kNoInstance},
        {"QXProxyClientQueryRemoetInfo", [&] { return QXProxyClientQueryRemoetInfo(nullptr, 1, &remote); }, -1,
         kNoInstance},
        {"QXProxySetOption", [] { return QXProxySetOption(nullptr, 1, 1400); }, -1, kNoInstance},
        {"QXProxyGetOption", [] { return QXProxyGetOption(nullptr, 1); }, -1, kNoInstance},
        {"QXProxySetLogLevel", [] { return QXProxySetLogLevel(nullptr, 1), 0; }, 0, kNoInstance},
        {"QXProxyGetDeviceInfo", [&] { return static_cast<int>(QXProxyGetDeviceInfo(nullptr, "S", 16, buf)); }, 0,
         kNoInstance},
        {"QXProxyRegP2PTraversalInfoHandler", [] { return QXProxyRegP2PTraversalInfoHandler(nullptr, nullptr), 0; }, 0,
         kNoInstance},
    };
    // Saved so the loop can check that no call, QXProxySetLogLevel on a null handle included,
    // changes the global log level.
    const int threshold = Vantor::Infra::getLogLevel();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.func);
        // A fresh capture for each row, so one call's lines never count for another.
        CLogCapture log;
        // Functions returning void are wrapped with the comma operator to yield 0, so for them the
        // result column only shows that the call returned.
        EXPECT_EQ(row.call(), row.result);
        const auto lines = log.lines();
        if (!row.line) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Exactly one line: the wrapper logs its refusal once and nothing else follows from the
        // core.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, row.line);
        EXPECT_EQ(lines[0].level, 1);
        EXPECT_EQ(lines[0].func, row.func);
        EXPECT_EQ(lines[0].file, "ProxyClientCWrap.cpp");
    }
    // Checked after the loop, since QXProxySetLogLevel with a null handle must leave the threshold
    // unchanged.
    EXPECT_EQ(Vantor::Infra::getLogLevel(), threshold);
}

// Each test gets a fresh handle on the shared service. If SetUp fails, the handle stays null, and
// TearDown's release of null logs nothing and returns, as the first test shows.
class ProxyClientLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        handle = QXProxyClientInit("127.0.0.1", servicePort(), p2psvc::kDefaultClientKey);
        ASSERT_NE(handle, nullptr);
    }
    // Runs even after a failed assertion, so the handle's listeners never leak into later tests.
    void TearDown() override { QXProxyClientRelease(handle); }
    void* handle = nullptr;
};

// Only the out pointer is null here; the port 1 and serial "S" values play no part. Each call must
// return -1 and log its line once.
TEST_F(ProxyClientLoopback, NullOutPointersAreRefused)
{
    struct Row {
        const char* func;
        std::function<int()> call;
        const char* line;
    } rows[] = {
        {"QXProxyClientAddPort", [&] { return QXProxyClientAddPort(handle, "S", 1, nullptr); }, kBadParam},
        {"QXProxyClientAddPortSync", [&] { return QXProxyClientAddPortSync(handle, "S", 1, nullptr, 100); }, kBadParam},
        {"QXProxyClientQueryRate", [&] { return QXProxyClientQueryRate(handle, 1, nullptr); },
         "client sdk uninit or unvalid param!\n"},
        {"QXProxyClientChannelstate", [&] { return QXProxyClientChannelstate(handle, 1, nullptr); }, kBadParam},
        {"QXProxyClientState", [&] { return QXProxyClientState(handle, nullptr); }, kBadParam},
        {"QXProxyClientServerState", [&] { return QXProxyClientServerState(handle, "S", nullptr); }, kBadParam},
        {"QXProxyClientQueryRemoetInfo", [&] { return QXProxyClientQueryRemoetInfo(handle, 1, nullptr); }, kBadParam},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.func);
        CLogCapture log;
        EXPECT_EQ(row.call(), -1);
        EXPECT_EQ(log.count(row.line, 1), 1);
    }
}

// The C option functions check option numbers and values, while the class methods take any number.
// Rows traced: setting option 1 to 0 is refused and leaves 1280; setting option 2 to 5 returns 0
// and reads back as 1; 11 fails both ways without a required line; 12 can be set but not read; 13
// fails both ways with a line; 0 succeeds both ways.
TEST_F(ProxyClientLoopback, OptionNumbersAreNarrowed)
{
    struct Row {
        bool set;
        unsigned option;
        int value;
        int result;
        // Null only means no particular line is required, not that nothing is logged.
        const char* line; // a line that must appear, or null
    } rows[] = {
        {true, 1, 0, -1, nullptr},
        {false, 1, 0, 1280, nullptr}, // a refused MTU keeps 1280
        {true, 2, 5, 0, nullptr},
        {false, 2, 0, 1, nullptr},
        {true, 11, 0, -1, nullptr},
        {false, 11, 0, -1, nullptr},
        {true, 12, 0, 0, nullptr},
        {false, 12, 0, -1, "invalid p2p option[12]!\n"},
        {true, 13, 20, -1, "invalid p2p option[13]!\n"},
        {false, 13, 0, -1, "invalid p2p option[13]!\n"},
        {true, 0, 0, 0, nullptr},
        {false, 0, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.set ? "set " : "get ") + std::to_string(row.option));
        CLogCapture log;
        const int got
            = row.set ? QXProxySetOption(handle, row.option, row.value) : QXProxyGetOption(handle, row.option);
        EXPECT_EQ(got, row.result);
        if (row.set) {
            // Every set, refused or accepted, logs its option and value once.
            EXPECT_EQ(log.count("QXProxySetOption option:" + std::to_string(row.option)
                                    + ", value:" + std::to_string(row.value) + "\n",
                                4),
                      1);
        }
        if (row.line) {
            EXPECT_EQ(log.count(row.line, 1), 1);
        }
    }
    // The class takes every number: 12 is kept (set to 0 above), 13 is the ICE range.
    CProxyClient* client = static_cast<CProxyClient*>(handle);
    EXPECT_EQ(client->getProxyOption(PROXY_OPTION_MULTI_HOLE_PUNCH), 0);
    EXPECT_TRUE(client->setProxyOption(PROXY_OPTION_MULTI_HOLE_PUNCH, 1));
    EXPECT_EQ(client->getProxyOption(PROXY_OPTION_MULTI_HOLE_PUNCH), 1);
    // The class accepts the ICE range option that QXProxySetOption refused above with a log line.
    EXPECT_TRUE(client->setProxyOption(PROXY_OPTION_ICE_DEFAULT_RANGE, 16));
}

TEST_F(ProxyClientLoopback, PortsLinkingAndTheirQueries)
{
    int state = -1;
    EXPECT_EQ(QXProxyClientState(handle, &state), 0);
    // Read at once after Init with no polling: against the loopback service the client already
    // reports 3.
    EXPECT_EQ(state, 3);
    EXPECT_EQ(QXProxyClientServerState(handle, "QXNOSUCH0001", &state), 0);
    // A serial unknown to the service reads as 2.
    EXPECT_EQ(state, 2);
    {
        CLogCapture log;
        // A null serial does not fail the call: it returns 0, reports 2 and logs "invalid uuid".
        EXPECT_EQ(QXProxyClientServerState(handle, nullptr, &state), 0);
        EXPECT_EQ(state, 2);
        char info[64];
        EXPECT_EQ(QXProxyGetDeviceInfo(handle, nullptr, sizeof info, info), 0);
        // A zero buffer length is treated like a null serial: both calls return 0, and the two
        // together log the line twice.
        EXPECT_EQ(QXProxyGetDeviceInfo(handle, "QXNOSUCH0001", 0, info), 0);
        EXPECT_EQ(log.count("invalid uuid\n", 1), 2);
    }

    // Port 0: one of 16759-65535, written back; the device is unknown, so it links.
    int port = 0;
    ASSERT_EQ(QXProxyClientAddPort(handle, "QXNOSUCH0001", 37777, &port), 0);
    EXPECT_GE(port, 16759);
    EXPECT_LE(port, 65535);
    EXPECT_EQ(QXProxyClientChannelstate(handle, port, &state), 0);
    // 0 while the port's links are still being set up; after the delete below, the same query
    // gives 2.
    EXPECT_EQ(state, 0);
    QXProxyPortRate rate;
    // Filled with 0x5A bytes first, so the comparison with a zeroed struct proves the call wrote
    // every byte rather than leaving the buffer as it was.
    std::memset(&rate, 0x5A, sizeof rate);
    EXPECT_EQ(QXProxyClientQueryRate(handle, port, &rate), 0);
    const QXProxyPortRate zero{};
    EXPECT_EQ(std::memcmp(&rate, &zero, sizeof rate), 0);
    QXProxyRemoteInfo remote{};
    {
        CLogCapture log;
        // With no channel created yet, the remote info query returns -1 and logs why.
        EXPECT_EQ(QXProxyClientQueryRemoetInfo(handle, port, &remote), -1);
        EXPECT_EQ(log.count("Current P2P Channel has not created!\n", 1), 1);
    }
    // Linking: a connection is taken and closed at once, and the listener stays.
    EXPECT_EQ(connectOutcome("127.0.0.1", static_cast<uint16_t>(port), 2000), 1);
    // A second connection is taken and closed just the same, which shows the first did not close
    // the listener.
    EXPECT_EQ(connectOutcome("127.0.0.1", static_cast<uint16_t>(port), 2000), 1);
    // Only loopback: another address of this machine is refused.
    EXPECT_EQ(connectOutcome("127.0.0.2", static_cast<uint16_t>(port), 2000), -1);

    // The same port again, also through a second handle: refused, the first stays.
    int again = port;
    // Asking for an existing port number fails within the 300 ms limit and leaves the argument as
    // it was. Example: again starts equal to port and still equals it after the -1.
    EXPECT_EQ(QXProxyClientAddPortSync(handle, "QXNOSUCH0002", 37777, &again, 300), -1);
    EXPECT_EQ(again, port);
    EXPECT_EQ(QXProxyClientChannelstate(handle, port, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(connectOutcome("127.0.0.1", static_cast<uint16_t>(port), 2000), 1);

    // A null serial leaves the port argument alone.
    int kept = 23456;
    {
        CLogCapture log;
        // The serial is checked before the port argument is touched, so 23456 survives.
        EXPECT_EQ(QXProxyClientAddPortSync(handle, nullptr, 37777, &kept, 100), -1);
        EXPECT_EQ(log.count("invalid uuid\n", 1), 1);
    }
    EXPECT_EQ(kept, 23456);

    // Deleting: the port goes, a second delete and an unknown port fail.
    EXPECT_EQ(QXProxyClientDelPort(handle, port), 0);
    // A deleted port reads as 2, the same state an unknown serial gets from
    // QXProxyClientServerState.
    EXPECT_EQ(QXProxyClientChannelstate(handle, port, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(connectOutcome("127.0.0.1", static_cast<uint16_t>(port), 500), -1);
    CLogCapture log;
    // A second delete fails and logs the port number it could not find.
    EXPECT_EQ(QXProxyClientDelPort(handle, port), -1);
    EXPECT_EQ(log.count("can't find channel/link:[" + std::to_string(port) + "]\n", 1), 1);
}

// A 64-character host and a null host are both refused by QXProxyClientInit and
// QXProxyClientInitWtihName alike, each failure logging the same getDomainIP line, so three lines
// in all.
TEST(ProxyClientPlainInit, HostTextLimits)
{
    const std::string longHost(64, '1');
    CLogCapture log;
    EXPECT_EQ(QXProxyClientInit(longHost.c_str(), 8800, "k"), nullptr);
    EXPECT_EQ(QXProxyClientInitWtihName(longHost.c_str(), 8800, "k", "n"), nullptr);
    EXPECT_EQ(QXProxyClientInit(nullptr, 8800, "k"), nullptr);
    EXPECT_EQ(log.count("SDK QXProxyClientInit getDomainIP error!\n", 1), 3);
}

// Events are recorded before addPort returns, since they are read with no wait: type 1 for the
// first add, then type 0 "bind socket fail" for the second add, reported under the already-taken
// port number.
TEST(ProxyClientEvents, AddEventsAndTheirPorts)
{
    Events events;
    CProxyClient client("127.0.0.1", servicePort(), p2psvc::kDefaultClientKey, events.callback(), nullptr);
    uint16_t port = 0;
    ASSERT_TRUE(client.addPort("QXNOSUCH0003", 37777, port, 0));
    uint16_t same = port;
    EXPECT_FALSE(client.addPort("QXNOSUCH0004", 37777, same, 0));
    const auto seen = events.all();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].port, port);
    EXPECT_EQ(seen[0].type, 1);
    EXPECT_EQ(seen[0].text, "add port success");
    EXPECT_EQ(seen[1].port, port);
    EXPECT_EQ(seen[1].type, 0);
    // setRemoteInfo is looked up by local port: the mapped port succeeds, while port + 1, never
    // mapped, fails and logs that port number.
    EXPECT_EQ(seen[1].text, "bind socket fail");
    // The remote target of a port; unknown ports are refused.
    EXPECT_TRUE(client.setRemoteInfo("127.0.0.1", 8000, port));
    CLogCapture log;
    EXPECT_FALSE(client.setRemoteInfo("127.0.0.1", 8000, static_cast<uint16_t>(port + 1)));
    EXPECT_EQ(log.count("get device info with port[" + std::to_string(port + 1) + "] failed.\n", 1), 1);
}

// ---- scripted link set-ups

// A link to a device channel of this process: the client's end for P2PLinkThroughInfo.
struct DeviceEnd {
    // Device-side channel server for this end; the destructors of ScriptedClient and the
    // dying-channel test reset it to make the device go silent.
    std::unique_ptr<CProxyChannelServer> device;
    P2PLinkThroughInfo info;
    // Two UDP sockets form the pair: the device channel gets sd and the client's link info gets
    // sc. connInfo(pd, pc) and connInfo(pc, pd) mirror each other, so each side addresses the
    // other's port. localPort is overwritten by startLinkThrough when a port is mapped.
    DeviceEnd(uint16_t localPort, const char* version)
    {
        UdpSocket sc, sd;
        const int pc = sc.port, pd = sd.port;
        TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig);
        device.reset(
            new CProxyChannelServer("client", adopt(sd), connInfo(pd, pc), 0, config, 1, ChannelSwitchHandler()));
        info.deviceId = "QXSCRIPT0001";
        info.socket = adopt(sc);
        info.connInfo = connInfo(pc, pd);
        info.localPort = localPort;
        info.peerVersion = version;
    }
    // True only once the device channel has reached ProxyChannelConnSuccess; a reset device reads
    // false.
    bool connected() { return device && device->getState() == ProxyChannelConnSuccess; }
};

// Link states replayed by startLinkThrough for the next mapped port. By default P2P stays linking
// for ever and relay and local never start. An end of -1 sends notifications whose info carries
// only the local port.
struct Preset {
    LinkThroughNotifyState p2p = linkThroughLinking;
    LinkThroughNotifyState relay = linkThroughNotStarted;
    LinkThroughNotifyState local = linkThroughNotStarted;
    int p2pEnd = -1, relayEnd = -1, localEnd = -1; // device end carrying that link
    // When false, startLinkThrough reports peer version "4.9.1" before any notification, which
    // makes the client hold back a successful relay until P2P has failed.
    bool peerCanSwitch = true;
};

// Replaces the real link set-up with scripted notifications: each mapped port gets a
// CLinkThroughClientImpl that is kept in links and fed the states of next, so the tests control
// which link kinds succeed and when.
class ScriptedClient : public CProxyClientImpl {
public:
    ScriptedClient(const ProxyEventCallback& cb)
        : CProxyClientImpl("127.0.0.1", servicePort(), p2psvc::kDefaultClientKey, cb, nullptr)
    {
    }
    // The device channels are reset in this body, which runs before the base destructor tears down
    // the client core.
    ~ScriptedClient() override
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto& e : ends)
            e->device.reset();
    }
    // The next port's set-up states, and the device ends they use.
    Preset next;
    // Guards ends, links and lastPort, which both the test thread and the client's add path touch.
    std::mutex lock;
    std::vector<std::unique_ptr<DeviceEnd>> ends;
    std::map<uint16_t, LinkThroughClientPtr> links;
    uint16_t lastPort = 0;

    // Looks up the port's set-up and copies the chosen end's info under the lock, then calls into
    // the set-up with the lock released. With end at -1, info carries only localPort.
    void notify(uint16_t port, LinkThroughType kind, LinkThroughNotifyState state, int end)
    {
        LinkThroughClientPtr impl;
        P2PLinkThroughInfo info;
        {
            std::lock_guard<std::mutex> g(lock);
            impl = links[port];
            info.localPort = port;
            if (end >= 0)
                info = ends[static_cast<size_t>(end)]->info;
        }
        // Every kind other than P2P and relay, LAN included, is delivered as a local notification.
        if (kind == linkThroughP2P)
            impl->onP2PNotify(state, info, kind);
        else if (kind == linkThroughRelay)
            impl->onRelayNotify(state, info, kind);
        else
            impl->onLocalNotify(state, info, kind);
    }
    // Called from the Driver's first callback so the device channels send heartbeats while tests
    // run.
    void heartbeatDevices()
    {
        std::lock_guard<std::mutex> g(lock);
        for (auto& e : ends) {
            if (e->device)
                e->device->heartbeat();
        }
    }

protected:
    // The serial and the last argument are ignored. Every device end's localPort is set to this
    // port, so ends added before mapping carry the right number. The peer version is reported
    // first, then P2P, relay and LAN states in that order, which is the pass the link tests reason
    // about.
    LinkPtr startLinkThrough(const char*, uint16_t localPort, unsigned) override
    {
        LinkThroughSwitches sw;
        sw.relay = true;
        sw.local = true;
        // An empty P2P client and server info suffice, since no network set-up is made here; relay
        // and local are switched on so their notifications are acted on.
        LinkThroughClientPtr impl(new CLinkThroughClientImpl(TSharedPtr<CProxyP2PClient>(), ServerInfo(), sw));
        {
            std::lock_guard<std::mutex> g(lock);
            for (auto& e : ends)
                e->info.localPort = localPort;
            links[localPort] = impl;
            lastPort = localPort;
        }
        if (!next.peerCanSwitch)
            impl->onPeerVersion("4.9.1");
        notify(localPort, linkThroughP2P, next.p2p, next.p2pEnd);
        notify(localPort, linkThroughRelay, next.relay, next.relayEnd);
        notify(localPort, linkThroughLan, next.local, next.localEnd);
        // Wraps the same set-up stored in links, so later notify calls reach the link the client
        // holds.
        return LinkPtr(new CLinkThroughClient(impl));
    }
};

// The relay succeeded over device end 0, P2P still linking.
Preset relayReady()
{
    // P2P keeps its default state of linking, so the relay is the only finished link.
    Preset p;
    p.relay = linkThroughSucceeded;
    p.relayEnd = 0;
    return p;
}

// One scripted client with an echo server as the mapped target. Members are destroyed in reverse
// order, so events outlive the client that calls back into them.
struct ScriptedRun {
    Events events;
    EchoServer echo;
    std::unique_ptr<ScriptedClient> client;
    std::unique_ptr<Driver> devices;
    uint16_t port = 0;

    // The device driver's first callback heartbeats the device ends through the client; the second
    // does nothing.
    ScriptedRun() : client(new ScriptedClient(events.callback()))
    {
        devices.reset(new Driver([this] { client->heartbeatDevices(); }, [] {}));
    }
    // devices is reset first because its callback uses client; destroying the client first would
    // leave that callback pointing at a deleted object.
    ~ScriptedRun()
    {
        devices.reset();
        client.reset();
    }
    // Adds a device end with local port 0, filled in when a port is mapped; "5.3.1" is the peer
    // version a switching peer reports.
    void end(const char* version = "5.3.1")
    {
        std::lock_guard<std::mutex> g(client->lock);
        client->ends.emplace_back(new DeviceEnd(0, version));
    }
    // Port 0 asks the client to pick a number, which is written back into port; the target is the
    // echo server on 127.0.0.1.
    bool map(const Preset& preset)
    {
        client->next = preset;
        return client->addPort("QXSCRIPT0001", "127.0.0.1", static_cast<uint16_t>(echo.port), port, 0);
    }
    // Mapped, then waited for until its channel is connected.
    bool mapActive(const Preset& preset)
    {
        return map(preset) && waitFor([&] { return state() == P2PChannelActive; }, 8000);
    }
    P2PChannelState state()
    {
        CProxyClientImpl::ChannelPtr ch;
        return client->getChannel(port, ch);
    }
    // Count from the client's stats snapshot; the link tests expect 2 while a P2P set-up runs
    // beside a relay channel and 1 once it settles.
    int snapshotCount()
    {
        TSharedPtr<P2PStat> stat;
        client->query(stat);
        return stat->count;
    }
    bool connected(int end)
    {
        std::lock_guard<std::mutex> g(client->lock);
        return client->ends[static_cast<size_t>(end)]->connected();
    }
    // A connection through the port reaches the echo server.
    bool carries()
    {
        // 50000 random bytes derived from the port number are sent and must all come back
        // unchanged from the echo server within 8000 ms.
        const int fd = connectLoopback(port);
        const auto data = randomBytes(50000, port);
        const bool ok = fd >= 0 && roundTrip(fd, data, 8000) == data;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
};

// P2P and LAN both succeed in one set-up pass: only device end 0, the P2P one, connects, the LAN
// end never does, and a single set-up remains.
TEST(ProxyClientLinks, P2PAndLanInOnePassTakeP2P)
{
    CLogCapture log;
    ScriptedRun run;
    run.end();
    run.end();
    Preset p;
    p.p2p = linkThroughSucceeded;
    p.p2pEnd = 0;
    p.local = linkThroughSucceeded;
    p.localEnd = 1;
    ASSERT_TRUE(run.map(p));
    ASSERT_TRUE(waitFor([&] { return run.state() == P2PChannelActive; }, 8000));
    EXPECT_TRUE(waitFor([&] { return run.connected(0); }, 3000));
    EXPECT_FALSE(run.connected(1));
    EXPECT_EQ(log.count("Use P2P Link! localPort:" + std::to_string(run.port) + "\n", 2), 1);
    EXPECT_EQ(log.countContaining("Use Local Link!"), 0);
    EXPECT_EQ(run.snapshotCount(), 1);
    EXPECT_TRUE(run.carries());
}

// A relay ready with a peer that can switch makes the channel active at once; a later P2P success
// over end 1 replaces the link while the channel stays active and keeps carrying data.
TEST(ProxyClientLinks, RelayWithASwitchingPeerAtOnceThenP2PReplacesTheLink)
{
    CLogCapture log;
    ScriptedRun run;
    run.end();
    run.end();
    ASSERT_TRUE(run.mapActive(relayReady()));
    EXPECT_EQ(log.count("Use Relay Link! localPort:" + std::to_string(run.port) + "\n", 2), 1);
    // The P2P set-up goes on beside the relay channel.
    EXPECT_EQ(run.snapshotCount(), 2);
    EXPECT_TRUE(run.carries());
    // End 1 is the second end added above, so the P2P link uses a different socket pair from the
    // relay.
    run.client->notify(run.port, linkThroughP2P, linkThroughSucceeded, 1);
    ASSERT_TRUE(waitFor([&] { return run.snapshotCount() == 1; }, 3000));
    EXPECT_EQ(log.countContaining("Replace LinkThroughClient["), 1);
    EXPECT_EQ(log.count("Use P2P Link! localPort:" + std::to_string(run.port) + "\n", 2), 1);
    EXPECT_EQ(log.count("First P2P Finished\n", 4), 1);
    EXPECT_EQ(run.state(), P2PChannelActive);
    EXPECT_TRUE(run.carries());
}

// With peer version "4.9.1", a ready relay is not used: the channel stays at P2PChannelInit and
// end 0 stays unconnected until P2P fails.
TEST(ProxyClientLinks, RelayWithAnOldPeerWaitsForP2P)
{
    CLogCapture log;
    ScriptedRun run;
    run.end("4.9.1");
    Preset p = relayReady();
    p.peerCanSwitch = false;
    ASSERT_TRUE(run.map(p));
    // 300 ms gives the client time to act on the relay wrongly before the state is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run.state(), P2PChannelInit);
    EXPECT_EQ(log.countContaining("Use Relay Link!"), 0);
    EXPECT_FALSE(run.connected(0));
    // P2P fails: the relay channel, and the set-up gone, in the same pass.
    run.client->notify(run.port, linkThroughP2P, linkThroughFailed, -1);
    // Relay is chosen only after the P2P failure, and the P2P set-up is dropped in the same pass,
    // leaving one.
    ASSERT_TRUE(waitFor([&] { return log.countContaining("Use Relay Link!") == 1; }, 3000));
    EXPECT_EQ(run.snapshotCount(), 1);
    ASSERT_TRUE(waitFor([&] { return run.state() == P2PChannelActive; }, 8000));
    EXPECT_TRUE(run.carries());
}

// Once the relay channel is active, a P2P failure only removes the P2P set-up: no port release, no
// "All Link failed!" line.
TEST(ProxyClientLinks, LaterP2PFailureOnlyDropsTheSetUp)
{
    CLogCapture log;
    ScriptedRun run;
    run.end();
    ASSERT_TRUE(run.mapActive(relayReady()));
    // End -1: a failure notification carries no device end.
    run.client->notify(run.port, linkThroughP2P, linkThroughFailed, -1);
    ASSERT_TRUE(waitFor([&] { return run.snapshotCount() == 1; }, 3000));
    EXPECT_EQ(run.state(), P2PChannelActive);
    EXPECT_EQ(log.countContaining("Use P2P Link!"), 0);
    EXPECT_EQ(log.countContaining("All Link failed!"), 0);
    EXPECT_TRUE(run.carries());
}

// P2P and relay fail while local never starts, which counts as every link failed: the port is
// removed and its listener closed.
TEST(ProxyClientLinks, AllFailedRemovesThePort)
{
    CLogCapture log;
    ScriptedRun run;
    Preset p;
    p.p2p = linkThroughFailed;
    p.relay = linkThroughFailed;
    ASSERT_TRUE(run.map(p));
    ASSERT_TRUE(waitFor([&] { return run.state() == P2PChannelNonExist; }, 3000));
    EXPECT_EQ(log.count("All Link failed! localPort:" + std::to_string(run.port) + "\n", 1), 1);
    EXPECT_EQ(connectOutcome("127.0.0.1", run.port, 500), -1);
    EXPECT_TRUE(run.events.all().size() == 1); // only the add: removal raises nothing
}

// With P2P linking for ever, a 500 ms limit makes addPortSync return false after at least 500 and
// under 1500 ms.
TEST(ProxyClientLinks, SyncAddEndsAtTheTimeOutOrWhenAllFailed)
{
    CLogCapture log;
    ScriptedRun run;
    // Default preset: relay and local never start, so the P2P failure below is the last kind to
    // fail.
    Preset p; // P2P links for ever
    run.client->next = p;
    uint16_t port = 0;
    const uint64_t start = Vantor::Infra::getElapsedMs();
    EXPECT_FALSE(run.client->addPortSync("QXSCRIPT0001", 37777, port, 500, 0));
    const uint64_t took = Vantor::Infra::getElapsedMs() - start;
    EXPECT_GE(took, 500u);
    EXPECT_LT(took, 1500u);
    EXPECT_EQ(log.count("addPortSync timeout\n", 2), 1);
    // No limit: ends once every kind failed.
    port = 0;
    // A limit of 0 means no limit, so this thread ends the wait by failing P2P on the port being
    // added after 300 ms.
    std::thread fail([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // lastPort is read under the lock because startLinkThrough writes it on the adding thread.
        uint16_t p2 = 0;
        {
            std::lock_guard<std::mutex> g(run.client->lock);
            p2 = run.client->lastPort;
        }
        run.client->notify(p2, linkThroughP2P, linkThroughFailed, -1);
    });
    // The chosen port is written back even though the call fails, which the log check below relies
    // on.
    EXPECT_FALSE(run.client->addPortSync("QXSCRIPT0001", 37777, port, 0, 0));
    fail.join();
    EXPECT_EQ(log.count("All Link failed! localPort:" + std::to_string(port) + "\n", 1), 1);
}

// Once the device channel is gone, nothing happens in real time; stepping the library clock 31000
// ms, past the 30 s of silence, releases the port with event 6, after the add event.
TEST(ProxyClientLinks, ChannelThatDiesIsReleasedWithEvent6)
{
    // Restores the library clock when the test ends, so the 31000 ms step does not leak into later
    // tests.
    Vantor::Infra::CRestoredClock restored; // after the step past the silence
    ScriptedRun run;
    run.end();
    Preset p;
    p.p2p = linkThroughSucceeded;
    p.p2pEnd = 0;
    ASSERT_TRUE(run.map(p));
    ASSERT_TRUE(waitFor([&] { return run.state() == P2PChannelActive; }, 8000));
    // The device end closes its channel.
    {
        std::lock_guard<std::mutex> g(run.client->lock);
        run.client->ends[0]->device.reset();
    }
    // Past the channel's 30 s of silence on the library clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.state(), P2PChannelActive);
    // Moves only the library clock, so the release happens without a real 30 s wait.
    Vantor::Infra::advanceClockMs(31000);
    ASSERT_TRUE(waitFor([&] { return run.state() == P2PChannelNonExist; }, 5000));
    const auto seen = run.events.all();
    // Exactly two events: the add, then the release.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].port, run.port);
    EXPECT_EQ(seen[1].type, 6);
    EXPECT_EQ(seen[1].text, "proxy channel release");
    EXPECT_EQ(connectOutcome("127.0.0.1", run.port, 500), -1);
}

// ---- accepting

TEST(ProxyClientAccept, SpuriousWakeAndResetConnectionKeepTheListener)
{
    // Default preset: links never finish, so every accepted connection is closed at once.
    ScriptedRun run;
    ASSERT_TRUE(run.map(Preset()));
    // The listening descriptor of the mapped port, handed to onTcpAccept directly below.
    const int fd = run.client->listenerFd(run.port);
    ASSERT_GE(fd, 0);
    // Nothing waiting: accept fails with EAGAIN, the listener stays registered.
    EXPECT_TRUE(run.client->onTcpAccept(fd));
    // A connection reset before it was taken.
    for (int i = 0; i < 3; ++i) {
        // SO_LINGER with a zero timeout makes close send a reset, so each connection is gone
        // before the client accepts it.
        const int c = connectLoopback(run.port);
        linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(c);
    }
    // Gives the client time to meet the reset connections before the listener is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(connectOutcome("127.0.0.1", run.port, 2000), 1);
    // A descriptor without a port record is dropped.
    EXPECT_FALSE(run.client->onTcpAccept(0x7FFF));
}

// A child process whose descriptor table is full while a connection waits: accept fails
// with EMFILE, and once descriptors are free again the waiting connection is taken.
TEST(ProxyClientAcceptDeathTest, FullDescriptorTableKeepsTheListener)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Runs in a child: the soft limit is lowered to 256 and dup(0) fills every free descriptor, so
    // accept fails while c waits. After 300 ms the fillers are closed, and c must then be taken
    // and closed by the port's side. Exit code 2 means the map failed, 3 that c was not closed.
    auto child = [] {
        ScriptedRun run;
        if (!run.map(Preset()))
            std::_Exit(2);
        const int c = connectLoopback(run.port);
        std::vector<int> fillers;
        // Only the soft limit changes; the hard limit read here is kept.
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &lim);
        for (int f; (f = ::dup(0)) >= 0;)
            fillers.push_back(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int f : fillers)
            ::close(f);
        pollfd p{c, POLLIN, 0};
        char ch;
        const bool closed = ::poll(&p, 1, 3000) > 0 && ::read(c, &ch, 1) <= 0;
        // _Exit skips destructors, so the child ends without tearing down ScriptedRun.
        std::_Exit(closed ? 0 : 3);
    };
    // The "threadsafe" style runs the child in a fresh run of the test binary, which the library's
    // threads need.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A listener descriptor above what select can watch: the add fails and the port is released.
TEST(ProxyClientAcceptDeathTest, ListenerBeyondSelectFailsTheAdd)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Skipped when the hard limit cannot be raised to FD_SETSIZE + 64.
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_max <= FD_SETSIZE + 64)
        GTEST_SKIP() << "the descriptor limit cannot pass " << FD_SETSIZE;
    // Example with FD_SETSIZE 1024: the soft limit becomes 1088, fillers take every free
    // descriptor below 1024, so the port's listener gets a number of 1024 or more.
    auto child = [lim] {
        rlimit raised = lim;
        raised.rlim_cur = FD_SETSIZE + 64;
        ::setrlimit(RLIMIT_NOFILE, &raised);
        ScriptedRun run;
        // The loop stops at the first duplicate at or above FD_SETSIZE.
        std::vector<int> fillers;
        for (int f; (f = ::dup(0)) >= 0 && f < FD_SETSIZE;)
            fillers.push_back(f);
        uint16_t port = 0;
        run.client->next = Preset();
        // Remote port 1 is never reached, since the default preset never links.
        const bool added = run.client->addPort("QXSCRIPT0001", "127.0.0.1", 1, port, 0);
        for (int f : fillers)
            ::close(f);
        const auto seen = run.events.all();
        // The failed add raises exactly one event, type 0 "listen socket fail", and no "add port
        // success".
        const bool event = seen.size() == 1 && seen[0].type == 0 && seen[0].text == "listen socket fail";
        CProxyClientImpl::ChannelPtr ch;
        const bool gone = run.client->getChannel(port, ch) == P2PChannelNonExist;
        std::_Exit(!added && event && gone ? 0 : 3);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Connections of the first mapping in TIME_WAIT do not keep the port from being mapped again.
TEST(ProxyClientAccept, PortMappedAgainWhileConnectionsSitInTimeWait)
{
    // Three connections are taken and closed by the client core first, so TIME_WAIT sits on the
    // port's side; the port is then released and mapped again to the same number.
    ScriptedRun run;
    ASSERT_TRUE(run.map(Preset()));
    const uint16_t port = run.port;
    // The client core closes these first, so TIME_WAIT is on the port's side.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(connectOutcome("127.0.0.1", port, 2000), 1);
    // Counts /proc/net/tcp rows whose local address has this port and whose state column is 06,
    // TIME_WAIT in Linux's numbering.
    auto timeWait = [port] {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        char want[16];
        // The port in upper-case hex between a colon and a space; for port 16759 that is ":4177 ".
        std::snprintf(want, sizeof want, ":%04X ", port);
        int n = 0;
        while (std::getline(tcp, line)) {
            std::istringstream fields(line);
            std::string sl, local, remote, st;
            fields >> sl >> local >> remote >> st;
            // A space is appended to the local field so the pattern's trailing space matches the
            // end of the address, and the bool adds as 0 or 1.
            n += (local + " ").find(want) != std::string::npos && st == "06";
        }
        return n;
    };
    EXPECT_GT(timeWait(), 0);
    // The re-add must get the same number back and accept connections at once.
    run.client->release(port);
    uint16_t again = port;
    EXPECT_TRUE(run.client->addPort("QXSCRIPT0001", "127.0.0.1", 1, again, 0));
    EXPECT_EQ(again, port);
    EXPECT_EQ(connectOutcome("127.0.0.1", port, 2000), 1);
}

} // namespace

// ---- the command-line tool, a program on the public headers and libqelproxy.so alone

struct Child {
    // Runs a program with stdout and stderr written to a file; the destructor sends SIGTERM, waits
    // for the child and removes the file.
    pid_t pid = -1;
    std::string out;
    // The file descriptor is opened with O_CLOEXEC; dup2 clears that flag on descriptors 1 and 2
    // in the child, so only those survive exec. A failed exec exits with 127.
    Child(const std::vector<std::string>& argv, const std::string& file) : out(file)
    {
        // Made before the fork: the child only opens, duplicates and executes.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Opened with mode 0600 and truncated, so output from an earlier run with the same name is
        // gone.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid = ::fork();
        // In the parent, a failed fork leaves pid at -1, which the destructor skips.
        if (pid == 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fd);
    }
    ~Child()
    {
        // Only a started child is signalled and waited for; the output file is removed either way.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        ::unlink(out.c_str());
    }
    std::string output() const
    {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Rereads the whole file on each try until the text appears or ms runs out.
    bool says(const std::string& text, int ms) const
    {
        return waitFor([&] { return output().find(text) != std::string::npos; }, ms);
    }
};

// End to end over the public library: the device program comes online on the shared service, the
// map tool maps a local port to the echo server through it, and 200000 bytes cross that port
// unchanged.
TEST(ProxyClientTool, QelmapMapsAPortToADeviceProxyOnLoopback)
{
    EchoServer echo;
    const std::string svc = std::to_string(servicePort());
    // The process id keeps output file names apart between test runs on one machine.
    const std::string tag = std::to_string(::getpid());
    Child device({QEL_DEVICE_PROGRAM, "--host", "127.0.0.1", "--port", svc, "--key", p2psvc::kDefaultDeviceKey,
                  "--serial", "QXTOOL000001"},
                 "/tmp/qelclienttest-device-" + tag);
    // Waits for the device to report online before the map tool starts.
    ASSERT_TRUE(device.says("QXTOOL000001 state Proxy Online\n", 10000)) << device.output();
    Child map({QELMAP_PROGRAM, "--host", "127.0.0.1", "--port", svc, "--key", p2psvc::kDefaultClientKey, "--serial",
               "QXTOOL000001", "--remote-port", std::to_string(echo.port), "--timeout", "10000"},
              "/tmp/qelclienttest-map-" + tag);
    ASSERT_TRUE(map.says("mapped QXTOOL000001 ", 15000)) << map.output();
    const std::string out = map.output();
    // Both the client and the device must have reached state 3 before the mapping.
    EXPECT_NE(out.find("client 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("device QXTOOL000001 3\n"), std::string::npos) << out;
    // The port number follows the 20-character prefix "mapped QXTOOL000001 ".
    const int port = std::atoi(out.c_str() + out.find("mapped QXTOOL000001 ") + 20);
    ASSERT_GE(port, 16759);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const auto data = randomBytes(200000, 67);
    EXPECT_EQ(roundTrip(fd, data, 10000), data);
    ::close(fd);
    // Exactly one connection reached the echo server, the one made through the mapped port.
    EXPECT_EQ(echo.accepted, 1);
}

// The link switch in the namespace bed: this process is the PC behind NAT 1 with the proxy
// client; qeldevice, the device emulator and a TCP echo sit behind NAT 2. The direct path
// between the NATs is closed while the mapping comes up over the relay and opened later.
#include "ChannelBed.h"
#include "ProxyDeviceBed.h"

#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"
#include "Proxy/ProxyChannel.h"
#include "QelProxyClient.h"
#include "qelproxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace qelnetbed;
using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;

namespace {

struct LinkReports {
    std::mutex lock;
    std::vector<int> types;
    void on(const char*, const char*, int, const char*, int, int linkType)
    {
        std::lock_guard<std::mutex> g(lock);
        types.push_back(linkType);
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> g(lock);
        return types;
    }
};

NetBedOptions bedOptions()
{
    NetBedOptions o;
    o.dropUnsolicited = true;
    return o;
}

// The device behind NAT 2 with the path between the NATs closed, and a TCP echo beside it.
void placeDeviceAndEcho(proxybed::ProxyDeviceBed& run, const char* serial, std::unique_ptr<chanbed::EchoServer>& echo)
{
    run.placeDevice(Role::Device, serial, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    NsScope dev(run.bed, Role::Device);
    ASSERT_TRUE(dev.ok());
    echo.reset(new chanbed::EchoServer);
}

// The channels' switch requests wait in a queue of the test, granted 500 ms apart from
// grant() on. A channel has one switch attempt: run before the direct path is open (the
// bed's switch of the NATs' rules is a script, seconds long on a loaded machine) it fails
// and the channel stays relayed for good. Made before the client, so it outlives its
// channels.
struct HeldSwitchQueue {
    HeldSwitchQueue()
    {
        queue.setLinkSwitchSpace(500);
        CProxyChannelClient::setSwitchQueue(&queue);
    }
    ~HeldSwitchQueue()
    {
        stop = true;
        if (granter.joinable())
            granter.join();
        CProxyChannelClient::setSwitchQueue(nullptr);
    }
    void grant()
    {
        granter = std::thread([this] {
            while (!stop) {
                queue.dealLinkSwitchTask(Vantor::Infra::getElapsedMs());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    CMultiStunClient queue{false};
    std::atomic<bool> stop{false};
    std::thread granter;
};

// The proxy client with its traversal reports.
struct SwitchingClient {
    SwitchingClient()
        : client(kServerIp, devicebed::kPort, p2psvc::kDefaultClientKey,
                 ProxyEventCallback(&SwitchingClient::onEvent, this), nullptr)
    {
        client.regP2PTraversalInfoHandler(TraversalInfoHandler(&LinkReports::on, &reports));
    }
    void onEvent(uint16_t port, EventType type, const char* text)
    {
        std::lock_guard<std::mutex> g(eventLock);
        events.push_back(std::to_string(port) + " " + std::to_string(type) + " " + text);
    }
    bool hasEvent(const std::string& e)
    {
        std::lock_guard<std::mutex> g(eventLock);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    CLogCapture log;
    LinkReports reports;
    std::mutex eventLock;
    std::vector<std::string> events;
    CProxyClient client;
};

} // namespace

// Both mappings come up over the relay while the direct path is closed. The login's mapping
// is made first, so its first direct attempt has mostly ended when the path opens and it asks
// the prober; the stream's mapping opens the path at once, while its first direct checks may
// still run, and then moves with that late result. Either way both move to the direct link, and
// the stream and the login on them go on without a break.
TEST(LinkSwitchBed, RelayedMappingsMoveToTheDirectPathOnceItOpens)
{
    proxybed::ProxyDeviceBed run(bedOptions());
    QEL_NETBED_START(run.bed);
    std::unique_ptr<chanbed::EchoServer> echo;
    const char* serial = "QXPCDEV0068";
    placeDeviceAndEcho(run, serial, echo);
    ASSERT_FALSE(HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    HeldSwitchQueue switches;
    SwitchingClient c;
    CProxyClient& client = c.client;
    CLogCapture& log = c.log;
    LinkReports& reports = c.reports;
    uint16_t streamPort = 0, loginPort = 0;
    ASSERT_TRUE(client.addPortSync(serial, proxybed::kServicePort, loginPort, 20000, 0)) << run.deviceOutput();
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    QXNET_DEVICEINFO_EX info{};
    int err = -1;
    const LONG login
        = QXNet_LoginWithMode("127.0.0.1", loginPort, "admin", "admin123", EM_LOGIN_SPEC_CAP_P2P, nullptr, &info, &err);
    ASSERT_NE(login, 0) << "error " << err;
    ASSERT_TRUE(client.addPortSync(serial, static_cast<uint16_t>(echo->port), streamPort, 20000, 0))
        << run.deviceOutput();
    const int fd = chanbed::connectLoopback(streamPort);
    ASSERT_GE(fd, 0);
    chanbed::NumberedStream stream(fd);
    ASSERT_TRUE(probertest::waitFor([&] { return stream.checked() > 0; }, 10000));
    // Relayed channels that may still move report nothing yet.
    EXPECT_TRUE(reports.get().empty());
    ASSERT_TRUE(run.bed.setPublicUdpDrop(false));
    switches.grant();
    // Both mappings move, one after the other.
    EXPECT_TRUE(probertest::waitFor([&] { return log.count("link switch success.\r\n") == 2; }, 40000))
        << run.deviceOutput();
    EXPECT_TRUE(probertest::waitFor([&] { return reports.get() == std::vector<int>{1, 1}; }, 3000));
    const uint32_t at = stream.checked();
    EXPECT_TRUE(probertest::waitFor([&] { return stream.checked() > at + 2000; }, 10000));
    stream.finish();
    EXPECT_FALSE(stream.broken()) << stream.checked() << " of " << stream.written();
    EXPECT_EQ(stream.checked(), stream.written());
    char type[QXDEV_TYPE_TEXT_LEN] = {0};
    int returned = 0;
    EXPECT_TRUE(QXNet_QueryDevState(login, QXDEV_STATE_TYPE_TEXT, type, sizeof type, &returned, 5000));
    EXPECT_NE(type[0], '\0');
    EXPECT_TRUE(QXNet_Logout(login));
    QXNet_Cleanup();
    ::close(fd);
}

namespace {

// Holds the thread that logs "ice success, begin to link switch!" until the test has acted,
// so the action lands before the switch goes on.
struct SwitchBeginGate {
    SwitchBeginGate() { Vantor::Infra::addLogObserver(&SwitchBeginGate::observe, this); }
    ~SwitchBeginGate()
    {
        release();
        Vantor::Infra::removeLogObserver(&SwitchBeginGate::observe, this);
    }
    static void observe(void* ctx, int, const char*, int, const char*, const char* text)
    {
        auto* self = static_cast<SwitchBeginGate*>(ctx);
        if (std::string(text) != "ice success, begin to link switch!\n")
            return;
        std::unique_lock<std::mutex> g(self->lock);
        self->begun = true;
        self->changed.notify_all();
        self->changed.wait_for(g, std::chrono::seconds(10), [self] { return self->released; });
    }
    bool waitBegun(int ms)
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(ms), [this] { return begun; });
    }
    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        released = true;
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    bool begun = false, released = false;
};

} // namespace

namespace {

void failureAsTheSwitchBegins(const char* serial, bool stopRelayToClient)
{
    proxybed::ProxyDeviceBed run(bedOptions());
    QEL_NETBED_START(run.bed);
    std::unique_ptr<chanbed::EchoServer> echo;
    placeDeviceAndEcho(run, serial, echo);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    SwitchBeginGate gate;
    HeldSwitchQueue switches;
    SwitchingClient c;
    CProxyClient& client = c.client;
    CLogCapture& log = c.log;
    LinkReports& reports = c.reports;
    uint16_t streamPort = 0;
    ASSERT_TRUE(client.addPortSync(serial, static_cast<uint16_t>(echo->port), streamPort, 20000, 0))
        << run.deviceOutput();
    const int fd = chanbed::connectLoopback(streamPort);
    ASSERT_GE(fd, 0);
    chanbed::NumberedStream stream(fd);
    ASSERT_TRUE(probertest::waitFor([&] { return stream.checked() > 0; }, 10000));
    ASSERT_TRUE(run.bed.setPublicUdpDrop(false));
    switches.grant();
    // Where a switch that never began stopped: the first direct attempt, the switch's own
    // attempt (one per channel) or its time limit.
    ASSERT_TRUE(gate.waitBegun(30000)) << "ICE check fail! x" << log.countContaining("ICE check fail!")
                                       << ", ice check timeout x" << log.countContaining("ice check timeout")
                                       << ", ICE starts x" << log.countContaining("ICE, Old flow") << "\n"
                                       << run.deviceOutput();
    if (stopRelayToClient)
        ASSERT_TRUE(run.service->control(R"({"cmd":"relay","toClient":false})"));
    else
        ASSERT_TRUE(run.bed.setPublicUdpDrop(true));
    // Held past the Pause's answer limit: the limit counts from the Pause, not from the
    // start of the switch's set-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    gate.release();
    MapPortRate rate;
    if (stopRelayToClient) {
        EXPECT_TRUE(probertest::waitFor(
            [&] { return c.hasEvent(std::to_string(streamPort) + " 6 proxy channel release"); }, 10000));
        EXPECT_TRUE(log.has("recv qelTypePauseAck timeout, set state to Disconnect.\r\n"));
        EXPECT_FALSE(log.has("recv qelTypePauseAck\r\n"));
        EXPECT_EQ(client.query(streamPort, rate), P2PChannelNonExist);
        stream.finish();
        ::close(fd);
        return;
    }
    EXPECT_TRUE(probertest::waitFor([&] { return log.has("resume channel to relay.\r\n"); }, 10000));
    EXPECT_TRUE(log.has("send qelTypeResume timeout, set switch state to switchStateResumeAckTimeout.\r\n"));
    EXPECT_FALSE(log.has("link switch success.\r\n"));
    EXPECT_TRUE(probertest::waitFor([&] { return reports.get() == std::vector<int>{2}; }, 3000));
    const uint32_t at = stream.checked();
    EXPECT_TRUE(probertest::waitFor([&] { return stream.checked() > at + 2000; }, 10000));
    stream.finish();
    EXPECT_FALSE(stream.broken()) << stream.checked() << " of " << stream.written();
    EXPECT_EQ(stream.checked(), stream.written());
    // The attempt counted: no second switch begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(log.count("ice success, begin to link switch!\n"), 1);
    EXPECT_EQ(client.query(streamPort, rate), P2PChannelActive);
    ::close(fd);
}

} // namespace

// Something breaks just as the switch begins. The direct path closing again: the direct PTCP
// channel never connects, the Resume goes over the relay 2000 ms after the Pause, the stream
// goes on there and the channel reports the relay link and asks for no other switch. The relay
// agent no longer forwarding towards the client: no PauseAck comes, the channel ends 2000 ms
// after the Pause and the port is released with event 6.
TEST(LinkSwitchBed, FailureAsTheSwitchBegins)
{
    struct Case {
        const char* name;
        const char* serial;
        bool stopRelayToClient; // else the direct path closes
    } cases[] = {{"direct path closes", "QXPCDEV0069", false}, {"relay stops towards the client", "QXPCDEV0070", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        failureAsTheSwitchBegins(k.serial, k.stopRelayToClient);
    }
}

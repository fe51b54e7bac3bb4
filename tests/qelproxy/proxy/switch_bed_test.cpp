// The link switch in the namespace bed: this process is the PC behind NAT 1 with the proxy
// client; qeldevice, the device emulator and a TCP echo sit behind NAT 2. The direct path
// between the NATs is closed while the mapping comes up over the relay and opened later.
#include "ChannelBed.h"
#include "ProxyDeviceBed.h"

#include "Infra3/TestSeams.h"
#include "QelProxyClient.h"
#include "qelproxy.h"

#include <gtest/gtest.h>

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

} // namespace

// Both mappings come up over the relay while the direct path is closed. The login's mapping
// is made first, so its first direct attempt has mostly ended when the path opens and it asks
// the prober; the stream's mapping opens the path at once, while its first direct checks may
// still run, and then moves with that late result. Either way both move to the direct link, and
// the stream and the login on them go on without a break.
TEST(LinkSwitchBed, RelayedMappingsMoveToTheDirectPathOnceItOpens)
{
    NetBedOptions o;
    o.dropUnsolicited = true;
    proxybed::ProxyDeviceBed run(o);
    QEL_NETBED_START(run.bed);
    const char* serial = "QXPCDEV0068";
    run.placeDevice(Role::Device, serial, true);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<chanbed::EchoServer> echo;
    {
        NsScope dev(run.bed, Role::Device);
        ASSERT_TRUE(dev.ok());
        echo.reset(new chanbed::EchoServer);
    }
    NsScope in(run.bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(run.bed);
    CLogCapture log;
    LinkReports reports;
    CProxyClient client(kServerIp, devicebed::kPort, p2psvc::kDefaultClientKey, ProxyEventCallback(), nullptr);
    client.regP2PTraversalInfoHandler(TraversalInfoHandler(&LinkReports::on, &reports));
    ASSERT_TRUE(client.setProxyOption(PROXY_OPTION_LINK_SWITCH_SPACE, 500));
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

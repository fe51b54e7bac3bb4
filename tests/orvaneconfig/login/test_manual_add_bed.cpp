// An add by serial number on the real proxy client library, in the namespace bed: the
// program's side (this process, its loops included) behind NAT 1, qeldevice and the device
// emulator behind NAT 2, the P2P service stand-in in the server's namespace.
#include "manual_add_fixture.h"

#include "ProxyDeviceBed.h"
#include "login/P2PClient.h"

#include <memory>
#include <string>

using namespace manualadd;
using namespace qelnetbed;

namespace {

const char kSerial[] = "QXPCDEV0010";

// The bed, the device and the client's namespace come first, so that every thread the
// dialog's fixture starts (its loops, the library's threads) lives behind NAT 1.
struct BedFirst {
    proxybed::ProxyDeviceBed run;
    std::string why;
    std::unique_ptr<NsScope> client;

    BedFirst() : run(options())
    {
        if (!run.bed.start(why))
            return;
        run.startDevice(Role::Device, kSerial);
        client.reset(new NsScope(run.bed, Role::Client));
    }
    static NetBedOptions options()
    {
        NetBedOptions o;
        o.dropUnsolicited = true;
        return o;
    }
};

class ManualAddBedTest : public BedFirst, public ManualAddTest {
protected:
    std::shared_ptr<IProxyClientApi> Api() override { return MakeQelProxyClientApi(); }
};

TEST_F(ManualAddBedTest, SerialNumberAddLogsInThroughTheMappedPort)
{
    if (!run.bed.started())
        GTEST_SKIP() << "namespace test bed unavailable: " << why;
    ASSERT_FALSE(HasFailure()) << run.deviceOutput();
    ASSERT_TRUE(client && client->ok());
    QEL_NETBED_GUARD(run.bed);
    setenv("ORV_P2P_SERVER", (std::string(kServerIp) + ":" + std::to_string(devicebed::kPort)).c_str(), 1);
    Run({FillSerial(kSerial)});
    // A failed add ends in a message box with a loop of its own: it is answered and named, so
    // that the test fails within its bound instead of waiting in the box.
    ModalScript failure({ModalScript::Press(Qt::Key_Return)});
    Pump([&] { return !host->logic->GetDeviceList().empty() || failure.Done(); }, 30000);
    ASSERT_FALSE(failure.Done()) << "the add failed: " << failure.texts.front() << "\n" << run.deviceOutput();
    DEVICE_INFO_PTR d = First();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bProxyLogin, 1);
    EXPECT_EQ(d->bManualAdd, 1);
    EXPECT_GE(d->stuSearchInfo.nPort, 16759);
    // The record comes from the device's own answers through the port.
    EXPECT_NE(std::string(d->stuSearchInfo.szMac), "");
    EXPECT_NE(std::string(d->stuSearchInfo.szDeviceType), "");
    EXPECT_TRUE(run.deviceSays(std::string(" peer ") + kSerial + " ", 3000)) << run.deviceOutput();
}

} // namespace

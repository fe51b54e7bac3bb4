// P2P devices in processes of their own inside the bed: one behind NAT 2 registers with
// the service program and keeps its registration; the client behind NAT 1 sees it on line
// and reads its information from the server; a device on the client's LAN answers the
// client's LAN query.
#include "BedControl.h"

#include "Memory/SharedPtr.h"
#include "NetBed.h"
#include "P2PSDK/P2PClient.h"

using namespace Vantor::Qel;
using namespace qelnetbed;
using Vantor::Memory::TSharedPtr;

namespace {

const int kMain = p2ptest::kBedMain;
using p2ptest::control;
const char kNatSerial[] = "QXBEDDEV0001";
const char kLanSerial[] = "QXBEDDEV0002";

// Returns a null Json value when the serial is not in the table, so ["info"].asString() gives ""
// and the wait keeps polling.
Json::Value registration(NetBed& bed, const std::string& serial)
{
    const Json::Value table = control(bed, R"({"cmd":"devices"})");
    for (const Json::Value& d : table["devices"])
        if (d["serial"].asString() == serial)
            return d;
    return Json::Value();
}

TEST(P2PDeviceBed, DevicesBehindNatAndOnTheLan)
{
    // Unset, so the LAN query goes out to the broadcast address unchanged.
    unsetenv(kLanBroadcastSwitch);
    NetBedOptions options;
    options.lanPeer = true;
    NetBed bed(options);
    QEL_NETBED_START(bed);
    char dir[] = "/tmp/qelp2pdeviceXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // Unlike the client bed test, the program gets no --log, since no request is read back here.
    const pid_t service = bed.spawn(Role::Server,
                                    {QEL_P2PSVC_PROGRAM, "--ip", kServerIp, "--port", std::to_string(kMain),
                                     "--second-port", std::to_string(p2ptest::kBedSecond), "--probe-count", "0",
                                     "--control-port", std::to_string(p2ptest::kBedControl)},
                                    std::string(dir) + "/service.log");
    ASSERT_GT(service, 0);
    ASSERT_TRUE(p2ptest::waitFor([&] { return control(bed, R"({"cmd":"info"})")["ok"].asBool(); }, 5000));

    const std::string natInfo = R"({"model":"Invented-NAT"})", lanInfo = R"({"model":"Invented-LAN"})";
    // The last argument sets PROXY_OPTION_LOCAL in the helper. It is "0" here, so the NAT device
    // does not answer LAN queries.
    ASSERT_GT(bed.spawn(Role::Device, {QEL_DEVICE_HELPER, kNatSerial, kServerIp, std::to_string(kMain), natInfo, "0"},
                        std::string(dir) + "/nat-device.log"),
              0);
    // "1" here, so this device answers the client's LAN query.
    ASSERT_GT(bed.spawn(Role::LanPeer, {QEL_DEVICE_HELPER, kLanSerial, kServerIp, std::to_string(kMain), lanInfo, "1"},
                        std::string(dir) + "/lan-device.log"),
              0);
    // Registered from NAT 2's public address, its information carried by a heartbeat.
    ASSERT_TRUE(p2ptest::waitFor([&] { return registration(bed, kNatSerial)["info"].asString() == natInfo; }, 8000))
        << control(bed, R"({"cmd":"devices"})").toStyledString();
    const Json::Value reg = registration(bed, kNatSerial);
    // The host part before ':' is NAT 2's public address, so the server saw the translated source.
    EXPECT_EQ(reg["address"].asString().substr(0, reg["address"].asString().find(':')), kNat2PublicIp);
    EXPECT_TRUE(reg["online"].asBool());

    NsScope inClient(bed, Role::Client);
    ASSERT_TRUE(inClient.ok());
    QEL_NETBED_GUARD(bed);
    p2ptest::Recorder events;
    TSharedPtr<IP2PClient> client(createP2PClient(&events), P2PDeleter());
    ServerInfo server;
    server.ip = kServerIp;
    server.port = kMain;
    server.key = p2psvc::kDefaultClientKey;
    server.name = p2psvc::kClientUser;
    // The NAT device is reached only through the server; its serial is asked for from inside the
    // client's namespace.
    EXPECT_TRUE(client->isDeviceOnline(server, kNatSerial, 3000));
    char buf[256];
    ASSERT_TRUE(client->getFromServer(server, kNatSerial, sizeof buf, buf, 3000));
    EXPECT_EQ(std::string(buf), natInfo);
    ASSERT_TRUE(client->getFromDevice(kLanSerial, sizeof buf, buf, 3000));
    EXPECT_EQ(std::string(buf), lanInfo);
    // The NAT device is off the client's LAN and has LAN answers off, so the query finds nobody;
    // the 300 ms wait keeps this short.
    EXPECT_FALSE(client->getFromDevice(kNatSerial, sizeof buf, buf, 300));
    // The client is released before the directory is removed and before the bed shuts down.
    client.reset();
    runCommand({"rm", "-rf", dir});
}

} // namespace

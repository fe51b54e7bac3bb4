// Details of a device without a build date: one login, version query and logout fill the
// date, and an empty version and serial number, into the device's record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../search/search_test_util.h"
#include "emu_fixture.h"
#include "home/SearchDevEventImp.h"

using namespace searchtest;

namespace {

// Returns the operation names from the emulator log in order. Each call is preceded by ClearLog,
// so only that call's operations appear.
std::vector<std::string> Ops(emutest::Fleet& fleet)
{
    std::vector<std::string> ops;
    Json::Value log = fleet.emu.Log();
    for (const Json::Value& e : log["entries"])
        ops.push_back(e["op"].asString());
    return ops;
}

TEST(HomeDetailsFetch, AMissingBuildDateIsReadOnceWithLoginAndLogout)
{
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    {
        emutest::Fleet fleet(1, {"IPC"});
        ASSERT_TRUE(fleet.started);
        Json::Value dev = fleet.emu.Device(0);
        std::string ip = fleet.Ip(0), mac = fleet.Mac(0);
        DevSpec spec;
        spec.ip = ip.c_str();
        spec.mac = mac.c_str();
        DEVICE_INFO_PTR d = MakeDevice(spec);
        // The version is emptied and the serial is given a marker value, so the test shows the
        // version gets filled while a non-empty serial is left unchanged.
        d->stuSearchInfo.szDevSoftVersion[0] = 0;
        strcpy(d->stuSearchInfo.szSerialNo, "KEEP-ME");
        strcpy(d->szUserName, "admin");
        // Uses the emulated device's first user password and its own port, so the login can
        // succeed.
        strcpy(d->szPassword, dev["users"][0]["password"].asString().c_str());
        d->stuSearchInfo.nPort = dev["port"].asInt();
        fleet.emu.ClearLog();
        ASSERT_TRUE(CSearchDevEventImp::FetchBuildDate(*d));
        EXPECT_EQ(d->nBuildDate, dev["buildDate"].asInt());
        EXPECT_NE(d->nBuildDate, 0);
        EXPECT_EQ(std::string(d->stuSearchInfo.szDevSoftVersion), dev["version"].asString());
        EXPECT_STREQ(d->stuSearchInfo.szSerialNo, "KEEP-ME");
        // The fetch must log in, query once and log out, in that order.
        EXPECT_EQ(Ops(fleet), (std::vector<std::string>{"login", "queryState", "logout"}));

        // A wrong password: nothing changes, nothing is left logged in.
        DEVICE_INFO_PTR other = MakeDevice(spec);
        strcpy(other->szUserName, "admin");
        strcpy(other->szPassword, "not-the-password");
        other->stuSearchInfo.nPort = d->stuSearchInfo.nPort;
        fleet.emu.ClearLog();
        EXPECT_FALSE(CSearchDevEventImp::FetchBuildDate(*other));
        EXPECT_EQ(other->nBuildDate, 0);
        // A refused login is the only logged operation, so no logout follows it.
        EXPECT_EQ(Ops(fleet), (std::vector<std::string>{"login"}));
    }
    // Cleanup runs after the inner block, once the fleet has been destroyed.
    QXNet_Cleanup();
}

} // namespace

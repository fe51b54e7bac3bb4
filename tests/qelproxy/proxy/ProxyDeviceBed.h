// The namespace bed with a device behind NAT 2 as the port proxy sees it: qeldevice (the
// device-side proxy) and the device emulator with one device at 127.0.0.1 in one namespace,
// and the device library's login through a mapped local port.
#pragma once

#include "../linkthrough/DeviceBedUtil.h"

#include "qxnetsdk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace proxybed {

const uint16_t kServicePort = 37777;

struct ProxyDeviceBed : devicebed::DeviceBed {
    pid_t emulator = -1;

    explicit ProxyDeviceBed(const qelnetbed::NetBedOptions& o) : DeviceBed(o) {}

    // qeldevice for the serials, and the emulator with one device at 127.0.0.1 beside it.
    void startDevice(qelnetbed::Role role, const char* serial, const std::vector<std::string>& extra = {})
    {
        start(role, serial, nullptr, extra);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        emulator = bed.spawn(role, {ORV_EMULATOR_PROGRAM, "--count", "1", "--start", "127.0.0.1"}, dir + "/orvemu.log");
        ASSERT_GT(emulator, 0);
        qelnetbed::NsScope in(bed, role);
        ASSERT_TRUE(in.ok());
        // The emulated device listens once its service port takes a connection.
        ASSERT_TRUE(probertest::waitFor(
            [] {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_port = htons(kServicePort);
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
                ::close(fd);
                return ok;
            },
            10000));
    }

    // The device in its place (role), then UDP between the NATs dropped when asked; the
    // caller then enters the client's namespace.
    void placeDevice(qelnetbed::Role role, const char* serial, bool dropUdp)
    {
        startDevice(role, serial);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (dropUdp) {
            ASSERT_TRUE(bed.setPublicUdpDrop(true));
        }
    }
};

// Login in P2P mode through the local port, the device's type text and clock, logout.
inline void loginReadLogout(uint16_t port)
{
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    QXNET_DEVICEINFO_EX info{};
    int err = -1;
    const LONG login
        = QXNet_LoginWithMode("127.0.0.1", port, "admin", "admin123", EM_LOGIN_SPEC_CAP_P2P, nullptr, &info, &err);
    ASSERT_NE(login, 0) << "error " << err;
    char type[QXDEV_TYPE_TEXT_LEN] = {0};
    int returned = 0;
    EXPECT_TRUE(QXNet_QueryDevState(login, QXDEV_STATE_TYPE_TEXT, type, sizeof type, &returned, 5000));
    EXPECT_NE(type[0], '\0');
    QXDEV_TIME clock{};
    DWORD got = 0;
    EXPECT_TRUE(QXNet_GetDevConfig(login, QXDEV_CONFIG_TIME, -1, &clock, sizeof clock, &got, 5000));
    EXPECT_EQ(got, sizeof clock);
    EXPECT_GE(clock.nYear, 2000);
    EXPECT_TRUE(QXNet_Logout(login));
    QXNet_Cleanup();
}

} // namespace proxybed

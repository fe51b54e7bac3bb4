// A peer names the target of every session it opens. Inside a namespace of the bed (with
// private addresses of its own), the device channel connects loopback targets and the ones
// its owner allowed, and refuses every other target without a connect leaving the device.
#include "../proxy/ChannelBed.h"
#include "HostileUtil.h"
#include "NetBed.h"

#include "Infra3/TestSeams.h"

#include <gtest/gtest.h>

using namespace chanbed;
using namespace qelnetbed;
using Vantor::Infra::CLogCapture;

namespace {

uint32_t addressOf(const char* ip)
{
    in_addr a{};
    ::inet_pton(AF_INET, ip, &a);
    return a.s_addr;
}

// Opens a session of the client channel to ip:port; the test's end of it.
int sessionTo(CProxyChannelClient& client, const char* ip, int port)
{
    int lp = 0;
    const int l = listenLoopback(lp);
    const int mine = connectLoopback(lp);
    const int accepted = ::accept(l, nullptr, nullptr);
    ::close(l);
    client.createTcpSession(accepted, ip, static_cast<uint16_t>(port));
    return mine;
}

} // namespace

TEST(HostileTargetBed, SessionsReachOnlyLoopbackAndAllowedTargets)
{
    NetBed bed{NetBedOptions()};
    QEL_NETBED_START(bed);
    // Two private addresses on the server's loopback: one allowed, one not.
    const char* kAllowedIp = "10.98.0.1";
    const char* kOtherIp = "10.98.0.2";
    for (const char* ip : {kAllowedIp, kOtherIp})
        ASSERT_EQ(runCommand({"ip", "-n", bed.nsName(Role::Server), "addr", "add", std::string(ip) + "/32", "dev", "lo"}),
                  0);
    NsScope in(bed, Role::Server);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(bed);

    EchoServer first(0, "127.0.0.1"), second(0, "127.0.0.2"), allowed(0, kAllowedIp), allowedOtherPort(0, kAllowedIp),
        other(0, kOtherIp);
    for (auto* e : {&first, &second, &allowed, &allowedOtherPort, &other})
        ASSERT_GT(e->port, 0);

    ChannelPair pair; // its process-wide threads start here, in the server's namespace
    pair.deviceConfig->allowTarget(addressOf(kAllowedIp), static_cast<uint16_t>(allowed.port));
    ASSERT_TRUE(pair.open());
    auto driver = pair.drive();

    const struct {
        const char* ip;
        EchoServer* echo; // null: port 0
        bool reached;
    } rows[] = {
        {"127.0.0.1", &first, true},          {"127.0.0.2", &second, true},
        {kAllowedIp, &allowed, true},         {kAllowedIp, &allowedOtherPort, false},
        {kOtherIp, &other, false},            {"127.0.0.1", nullptr, false},
    };
    for (const auto& row : rows) {
        const int port = row.echo ? row.echo->port : 0;
        SCOPED_TRACE(std::string(row.ip) + ":" + std::to_string(port));
        CLogCapture log;
        const int fd = sessionTo(*pair.client, row.ip, port);
        ASSERT_GE(fd, 0);
        if (row.reached) {
            const auto data = randomBytes(20000, 7);
            EXPECT_EQ(roundTrip(fd, data), data);
            EXPECT_EQ(row.echo->accepted.load(), 1);
        } else {
            // Refused at once, not after the 5000 ms connect limit, and logged.
            EXPECT_TRUE(hostile::closedWithin(fd, 3000));
            EXPECT_EQ(log.countContaining("not allowed, refused"), 1);
            if (row.echo) {
                EXPECT_EQ(row.echo->accepted.load(), 0);
            }
        }
        ::close(fd);
    }
}

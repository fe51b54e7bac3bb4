// Against a real STUN server: coturn's turnserver on loopback and behind NAT in the bed.
#include "nattraver/stunclient/StunClient.h"

#include "NetBed.h"
#include "TestUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace Vantor::NATTraver;
using namespace qelnetbed;

namespace {

// Takes the client's result through its handler; the tests read it as soon as bind returns.
struct Outcome {
    bool ok = false;
    std::string address;
    int port = 0;
    void onResult(bool success, const StunResult* r, int)
    {
        ok = success;
        address = r->address;
        port = r->port;
    }
};

// Configures a CStunClient on fd toward server:serverPort with a timeout of 3000 and sends one
// binding request; true only when both steps succeed.
bool bind(int fd, const char* server, int serverPort, Outcome& out)
{
    CStunClient client;
    StunClientConfig cfg;
    cfg.fd = fd;
    std::strncpy(cfg.serverAddress, server, sizeof cfg.serverAddress - 1);
    cfg.serverPort = serverPort;
    cfg.timeout = 3000;
    cfg.handler = StunResultHandler(&Outcome::onResult, &out);
    return client.setConfig(&cfg) && client.sendBindingRequest();
}

// The whole file as one string, used to show turnserver's log in failure messages.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(StunRealServer, LearnsItsOwnAddressFromTurnserverOnLoopback)
{
    if (!TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    // A port that is free now, so parallel runs do not meet.
    std::string ip = "127.0.0.1";
    // A value of 0 or less means no port was found, and the test stops.
    int port = freeUdpPort(ip.c_str());
    ASSERT_GT(port, 0);
    TurnServer turn;
    ASSERT_TRUE(turn.start(ip.c_str(), port)) << fileText(turn.log());
    int localPort = 0;
    int fd = stuntest::bindUdp("127.0.0.1", &localPort);
    Outcome out;
    EXPECT_TRUE(bind(fd, ip.c_str(), port, out)) << fileText(turn.log());
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.address, "127.0.0.1");
    EXPECT_EQ(out.port, localPort);
    ::close(fd);
}

// name labels the case in test names and output; symmetric picks the kind of NAT in front of the
// client.
struct NatCase {
    const char* name;
    bool symmetric;
};

// Lets gtest print a case by its name.
void PrintTo(const NatCase& c, std::ostream* os)
{
    *os << c.name;
}

class StunBehindNat : public ::testing::TestWithParam<NatCase> {};

TEST_P(StunBehindNat, LearnsTheNatsPublicAddress)
{
    if (!TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    NetBedOptions opt;
    // Only the client's NAT changes between the two cases.
    opt.symmetricNat1 = GetParam().symmetric;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    TurnServer turn;
    ASSERT_TRUE(turn.start(kServerIp, 3478, &bed, Role::Server)) << fileText(turn.log());

    NsScope in(bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(bed);
    int localPort = 0;
    // Bound to kClientIp while the NsScope object is alive.
    int fd = stuntest::bindUdp(kClientIp, &localPort);
    Outcome out;
    EXPECT_TRUE(bind(fd, kServerIp, 3478, out)) << fileText(turn.log());
    EXPECT_TRUE(out.ok);
    // The server sees the NAT's public address, not kClientIp.
    EXPECT_EQ(out.address, kNat1PublicIp);
    // A symmetric NAT may pick any port, so only a positive one is required of it.
    EXPECT_GT(out.port, 0);
    if (!GetParam().symmetric) {
        EXPECT_EQ(out.port, localPort); // a fresh cone NAT keeps the port
    }
    ::close(fd);
}

// The third argument names each instance after its case, giving cone and symmetric.
INSTANTIATE_TEST_SUITE_P(Kinds, StunBehindNat,
                         ::testing::Values(NatCase{"cone", false}, NatCase{"symmetric", true}),
                         [](const ::testing::TestParamInfo<NatCase>& info) { return std::string(info.param.name); });

// Delay by tc netem, or by the bed's link emulator where the kernel has no netem.
TEST(StunBehindNat, RetransmissionsCarryABindingOverADelayedLossyLink)
{
    if (!TurnServer::available())
        GTEST_SKIP() << "coturn's turnserver is not installed";
    NetBedOptions opt;
    // 80 ms of delay and 30 percent loss on the bed's links.
    opt.delayMs = 80;
    opt.lossPercent = 30;
    NetBed bed(opt);
    QEL_NETBED_START(bed);
    // Prints which impairment the bed applied.
    std::printf("%s", bed.impairment().c_str());
    TurnServer turn;
    ASSERT_TRUE(turn.start(kServerIp, 3478, &bed, Role::Server)) << fileText(turn.log());
    NsScope in(bed, Role::Client);
    ASSERT_TRUE(in.ok());
    QEL_NETBED_GUARD(bed);
    int localPort = 0;
    int fd = stuntest::bindUdp(kClientIp, &localPort);
    Outcome out;
    // Only the address is checked: over this link the request or its answer may need resending,
    // and the binding must still come back with the NAT's public address.
    EXPECT_TRUE(bind(fd, kServerIp, 3478, out));
    EXPECT_EQ(out.address, kNat1PublicIp);
    ::close(fd);
}

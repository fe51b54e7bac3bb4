// The prober's own thread behind NAT 1 of the namespace bed, against the P2P service
// stand-in in the server namespace: a cone NAT keeps the port (value T 0), the bed's
// sequential NAT steps by one (value T 1); the next measurement follows the interval.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/MultiStunClient.h"

#include "NetBed.h"
#include "ProberTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace Vantor::Qel;
using namespace Vantor::Infra;
using namespace qelnetbed;
using probertest::Service;
using probertest::waitFor;

namespace {

struct BedRun {
    Vantor::Infra::CRestoredClock restored; // after the step past the interval
    NetBed bed;
    std::unique_ptr<Service> service;
    std::unique_ptr<CMultiStunClient> prober;

    explicit BedRun(const NetBedOptions& options) : bed(options) {}
    ~BedRun()
    {
        prober.reset();
        service.reset();
        bed.stop();
    }

    // The service in the server namespace, the prober (and its thread) behind NAT 1.
    void start()
    {
        {
            NsScope in(bed, Role::Server);
            ASSERT_TRUE(in.ok() && bed.isInside());
            service.reset(new Service);
            p2psvc::ServiceOptions o;
            o.ip = kServerIp;
            o.port = 8800;
            o.secondInstance = false;
            o.probeCount = 4;
            ASSERT_TRUE(service->start(o));
        }
        NsScope in(bed, Role::Client);
        ASSERT_TRUE(in.ok() && bed.isInside());
        prober.reset(new CMultiStunClient(true));
        ServerInfo info;
        info.ip = kServerIp;
        info.port = 8800;
        prober->setServerInfo(info);
    }

    // The value T once measured (the thread runs in real time).
    int valueT()
    {
        waitFor([&] { return prober->getValueT() != CMultiStunClient::kValueTUnknown; }, 5000);
        return prober->getValueT();
    }

    int probesSeen()
    {
        NsScope in(bed, Role::Server);
        return service->seen("/p2p/stun/probe");
    }
};

TEST(ProberBedTest, ConeNatKeepsThePortValueTZero)
{
    BedRun run{NetBedOptions()};
    QEL_NETBED_START(run.bed);
    CLogCapture log;
    run.start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.valueT(), 0);
    // The answers named NAT 1's public port, the same for all four probes.
    std::string first;
    for (const CLoggedLine& line : log.lines())
        if (first.empty() && line.text.compare(0, 10, "NAT Port: ") == 0)
            first = line.text;
    EXPECT_EQ(log.countContaining("NAT Port: "), 4);
    EXPECT_EQ(log.count(first), 4) << first;
    EXPECT_TRUE(log.has("StunIP:198.51.100.10, StunPort:" + std::to_string(run.service->svc().ProbeBase()) +
                        ", PortNum:4\n"));
}

TEST(ProberBedTest, SequentialNatStepsByOneAndIsMeasuredAgainAfterTheInterval)
{
    NetBedOptions options;
    options.sequentialNat1 = true;
    BedRun run{options};
    QEL_NETBED_START(run.bed);
    CLogCapture log;
    run.start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run.valueT(), 1);
    ASSERT_TRUE(waitFor([&] { return run.prober->getState() == CMultiStunClient::STATE_WAIT_NEXT; }, 5000));
    EXPECT_EQ(run.probesSeen(), 4);
    EXPECT_EQ(log.count("Value T is 1\n"), 1);
    // Ports from the NAT's run that starts at 30000 (the server request took the first).
    EXPECT_EQ(log.countContaining("NAT Port: 3000"), 4);

    // Nothing more until the interval has passed; the clock seam moves it on.
    advanceClockMs(CMultiStunClient::kMeasureEveryMs - 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(run.probesSeen(), 4);
    advanceClockMs(3100);
    ASSERT_TRUE(waitFor([&] { return log.count("Value T is 1\n") == 2; }, 5000));
    EXPECT_EQ(run.probesSeen(), 8);
    EXPECT_EQ(run.prober->getValueT(), 1);
}

} // namespace

// A peer that scatters one-byte segments with a hole before each: every one is held out of
// order, and holding the next must not cost a walk over all held so far.
#include "../ptcp/PtcpBytes.h"
#include "../ptcp/PtcpPair.h"

#include <gtest/gtest.h>

#include <time.h>

using namespace ptcptest;
using namespace Vantor::Qel;

namespace {

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace

TEST(HostileScatter, ThirtyThousandHeldSegmentsCostLittle)
{
    PtcpLink link;
    link.dropIf = [](int, const Bytes&) { return true; };
    CPhonyTcp& tcp = link.b.tcp;
    auto feed = [&](const Bytes& d) { return tcp.notifyPacket(d.data(), static_cast<uint32_t>(d.size())); };
    ASSERT_TRUE(feed(segment(0, 0, PTCP_FLAG_CONTROL, {0, 3, 1, 0})));
    ASSERT_TRUE(feed(segment(4, 4, 0)));
    ASSERT_EQ(tcp.state(), TCP_ESTABLISHED);

    const uint32_t kSegments = 30000;
    const double start = threadCpuSeconds();
    for (uint32_t i = 0; i < kSegments; ++i) {
        ASSERT_TRUE(feed(segment(4 + 2 * i + 1, 4, 0, Bytes{static_cast<uint8_t>(i)})));
        link.b.sent.clear();
    }
    const double spent = threadCpuSeconds() - start;
    ASSERT_EQ(tcp.outOfOrder().size(), kSegments);
    // Two walks over the held list per segment took seconds here (about 9e8 steps); a
    // bound far above what the ordered map needs even under a sanitizer.
    EXPECT_LT(spent, 1.0) << "CPU seconds for " << kSegments << " held segments";

    // The holes filled from the front: every held byte joins the stream, and each fill
    // costs no walk over what is still held either.
    const double fillStart = threadCpuSeconds();
    for (uint32_t i = 0; i < kSegments; ++i) {
        ASSERT_TRUE(feed(segment(4 + 2 * i, 4, 0, Bytes{0xEE})));
        link.b.sent.clear();
    }
    EXPECT_LT(threadCpuSeconds() - fillStart, 1.0) << "CPU seconds to fill " << kSegments << " holes";
    EXPECT_TRUE(tcp.outOfOrder().empty());
    EXPECT_EQ(tcp.rcvNxt(), 4 + 2 * kSegments);
}

// Timed driver: for each NAT pair of the namespace bed, the time from the agents' start
// until each side's path is open, and the datagrams each side sent meanwhile; medians
// over several runs. Prints figures, asserts nothing.
#include "IcePair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace icetest;
using namespace Vantor::NATTraver;

namespace {

struct PairSpec {
    const char* name;
    NatKind nat1, nat2;
    int tA, tB;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void runPair(const PairSpec& spec, int runs)
{
    IceNatPair pair(spec.nat1, spec.nat2);
    std::string why;
    if (!pair.start(why)) {
        std::printf("%-20s skipped: %s\n", spec.name, why.c_str());
        return;
    }
    std::vector<double> openA, openB, openBoth, sentA, sentB;
    int failures = 0;
    for (int run = 0; run < runs; ++run) {
        if (!pair.gather(why)) {
            std::printf("%-20s run %d: %s\n", spec.name, run, why.c_str());
            ++failures;
            pair.finish();
            continue;
        }
        long txA = pair.txPackets(IceNatPair::A);
        long txB = pair.txPackets(IceNatPair::B);
        pair.configure(IceNatPair::A, spec.tA, spec.tB, 10000);
        pair.configure(IceNatPair::B, spec.tB, spec.tA, 10000);
        auto start = std::chrono::steady_clock::now();
        pair.startBoth();
        bool reported = pair.waitBoth(30000);
        IceNatPair::SideState& a = pair.side(IceNatPair::A);
        IceNatPair::SideState& b = pair.side(IceNatPair::B);
        if (!reported || !a.sink->ok || !b.sink->ok) {
            ++failures;
        } else {
            double ta = std::chrono::duration<double, std::milli>(a.sink->at - start).count();
            double tb = std::chrono::duration<double, std::milli>(b.sink->at - start).count();
            openA.push_back(ta);
            openB.push_back(tb);
            openBoth.push_back(std::max(ta, tb));
            sentA.push_back(static_cast<double>(pair.txPackets(IceNatPair::A) - txA));
            sentB.push_back(static_cast<double>(pair.txPackets(IceNatPair::B) - txB));
        }
        pair.finish();
    }
    std::printf("%-20s runs %d ok %d | open ms median: both %.1f  A %.1f  B %.1f | datagrams sent median: A %.0f  B %.0f\n",
                spec.name, runs, runs - failures, median(openBoth), median(openA), median(openB), median(sentA),
                median(sentB));
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Both agents live in this one process and share its session budget: with R = 400 the
    // second one could not reserve and would fall back to the old flow.
    int d = 16, r = 200, s = 16;
    if (argc > 2)
        std::sscanf(argv[2], "%d,%d,%d", &d, &r, &s);
    Vantor::Infra::setLogLevel(1);
    IICEAgent::setDefaultRange(d);
    IICEAgent::setConeVsSymmRange(r);
    IICEAgent::setSymmVsSymmRange(s);
    std::printf("ICE path set-up in the namespace bed: %d runs per pair, ranges D=%d R=%d S=%d\n", runs,
                IICEAgent::getDefaultRange(), IICEAgent::getConeVsSymmRange(), IICEAgent::getSymmVsSymmRange());
    const PairSpec pairs[] = {
        {"cone-cone", NatKind::Cone, NatKind::Cone, 0, 0},
        {"cone-symmetric", NatKind::Cone, NatKind::Sequential, 0, 1},
        {"symmetric-symmetric", NatKind::Sequential, NatKind::Sequential, 1, 1},
    };
    for (const PairSpec& p : pairs)
        runPair(p, runs);
    return 0;
}

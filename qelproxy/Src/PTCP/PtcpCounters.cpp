/*
 * Keeps one relaxed atomic per PtcpCounter, indexed by the enum. ptcpCount adds to a counter,
 * ptcpCountMax raises a high-water mark, and readers take a snapshot as a struct or as text.
 * Because the order is relaxed, a snapshot is not one instant: counters read one after another may
 * mix older and newer events.
 */
#include "PTCP/PtcpCounters.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Vantor {
namespace Qel {

namespace {
std::atomic<uint64_t> g_counters[kPtcpCounterCount];

// Names in enum order; ptcpCountersText pairs them by index, so a new counter needs its name at
// the same position here.
const char* const kNames[kPtcpCounterCount]
    = {"segs_sent",        "fast_rexmit",      "marked_resend",     "marks_dropped", "timeouts",
       "timeout_wait_ms",  "oversize_sends",   "too_large_refused", "wnd_full_ms",   "peer_wnd_full_ms",
       "peer_limited",     "peer_limited_wnd", "recovery_ms",       "mark_wait_ms",  "probes",
       "segs_recv",        "dup_received",     "out_of_order",      "imm_acks",      "tick_acks",
       "tick_ack_late_ms", "wnd_drops",        "quiet_wnd_opens",   "wnd_updates",   "ticks",
       "tick_late_us",     "tick_late_max_us"};
} // namespace

void ptcpCount(PtcpCounter which, uint64_t n)
{
    g_counters[which].fetch_add(n, std::memory_order_relaxed);
}

void ptcpCountMax(PtcpCounter which, uint64_t value)
{
    uint64_t old = g_counters[which].load(std::memory_order_relaxed);
    // compare_exchange_weak reloads old on failure, so the loop ends once the stored value is at
    // least value; e.g. stored 7 and value 5 leaves 7.
    while (value > old && !g_counters[which].compare_exchange_weak(old, value, std::memory_order_relaxed)) {
    }
}

PtcpCounterValues ptcpCounters()
{
    static_assert(sizeof(PtcpCounterValues) == kPtcpCounterCount * sizeof(uint64_t), "one field per counter");
    uint64_t v[kPtcpCounterCount];
    for (int i = 0; i < kPtcpCounterCount; ++i)
        v[i] = g_counters[i].load(std::memory_order_relaxed);
    PtcpCounterValues out;
    static_assert(sizeof out == sizeof v, "same layout");
    // The size checks cannot see order: the struct's fields must follow the enum one for one.
    std::memcpy(&out, v, sizeof out);
    return out;
}

const char* ptcpCountersText(char* buf, unsigned size)
{
    unsigned at = 0;
    if (size > 0)
        buf[0] = 0;
    for (int i = 0; i < kPtcpCounterCount && at < size; ++i) {
        const int n = std::snprintf(buf + at, size - at, "%s%s=%llu", i ? " " : "", kNames[i],
                                    static_cast<unsigned long long>(g_counters[i].load(std::memory_order_relaxed)));
        if (n < 0)
            break;
        // When the text is cut short, snprintf returns the length it wanted, so at passes size,
        // the loop stops, and buf stays terminated.
        at += static_cast<unsigned>(n);
    }
    return buf;
}

} // namespace Qel
} // namespace Vantor

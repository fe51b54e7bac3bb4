// What the link emulator (linkemu) does to each packet of one direction: the parameters of
// a direction and the seeded decisions. Decisions depend only on the seed, the direction
// and the packet's number in that direction, so a test can tell in advance what a run
// with a given seed must count.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace qelnetbed {

struct LinkShape {
    double delayMs = 0;
    double jitterMs = 0;        // uniform in [-jitter, +jitter] around the delay (never below 0)
    double lossPercent = 0;
    double duplicatePercent = 0;
    double reorderPercent = 0;  // such a packet is held back until the next one has left
    uint64_t rateKbit = 0;      // 0: unlimited
    uint32_t limit = 0;         // packets queued at most (0: the emulator's default)

    bool active() const
    {
        return delayMs > 0 || jitterMs > 0 || lossPercent > 0 || duplicatePercent > 0 || reorderPercent > 0
            || rateKbit > 0 || limit > 0;
    }

    // "delay=10,jitter=0,loss=2,dup=0,reorder=0,rate=0,limit=0", as linkemu takes it.
    std::string spec() const
    {
        auto num = [](double v) {
            std::string s = std::to_string(v);
            s.erase(s.find_last_not_of('0') + 1);
            if (!s.empty() && s.back() == '.')
                s.pop_back();
            return s;
        };
        return "delay=" + num(delayMs) + ",jitter=" + num(jitterMs) + ",loss=" + num(lossPercent)
            + ",dup=" + num(duplicatePercent) + ",reorder=" + num(reorderPercent)
            + ",rate=" + std::to_string(rateKbit) + ",limit=" + std::to_string(limit);
    }

    // Parses spec(); false on an unknown key or a value out of range.
    bool parse(const std::string& text)
    {
        LinkShape s;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find(',', at);
            if (end == std::string::npos)
                end = text.size();
            const std::string item = text.substr(at, end - at);
            at = end + 1;
            const size_t eq = item.find('=');
            if (eq == std::string::npos)
                return false;
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            char* stop = nullptr;
            const double v = std::strtod(value.c_str(), &stop);
            if (value.empty() || *stop != '\0' || !(v >= 0))
                return false;
            if (key == "delay" && v <= 60000)
                s.delayMs = v;
            else if (key == "jitter" && v <= 60000)
                s.jitterMs = v;
            else if (key == "loss" && v <= 100)
                s.lossPercent = v;
            else if (key == "dup" && v <= 100)
                s.duplicatePercent = v;
            else if (key == "reorder" && v <= 100)
                s.reorderPercent = v;
            else if (key == "rate" && v <= 1e9)
                s.rateKbit = static_cast<uint64_t>(v);
            else if (key == "limit" && v <= 1e6)
                s.limit = static_cast<uint32_t>(v);
            else
                return false;
        }
        *this = s;
        return true;
    }
};

// Fates of one packet.
struct LinkDecision {
    bool lost = false;
    bool duplicated = false;
    bool reordered = false;
    int64_t delayNs = 0;  // delay with jitter
};

inline uint64_t linkMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [0, 1) for field of packet number n in direction dir.
inline double linkDraw(uint64_t seed, int dir, uint64_t n, int field)
{
    const uint64_t key = linkMix(seed ^ (static_cast<uint64_t>(dir) << 56)) ^ (n * 4 + static_cast<uint64_t>(field));
    return static_cast<double>(linkMix(key) >> 11) * (1.0 / 9007199254740992.0);
}

// The fate of packet number n (from 0) of direction dir (0 or 1).
inline LinkDecision linkDecide(const LinkShape& s, uint64_t seed, int dir, uint64_t n)
{
    LinkDecision d;
    d.lost = linkDraw(seed, dir, n, 0) * 100 < s.lossPercent;
    d.duplicated = !d.lost && linkDraw(seed, dir, n, 1) * 100 < s.duplicatePercent;
    d.reordered = !d.lost && linkDraw(seed, dir, n, 2) * 100 < s.reorderPercent;
    double ms = s.delayMs + (linkDraw(seed, dir, n, 3) * 2 - 1) * s.jitterMs;
    d.delayNs = ms > 0 ? static_cast<int64_t>(ms * 1e6) : 0;
    return d;
}

// Which kept (not lost) packets are held back: a selected one, unless it is the packet that
// releases the one before. Kept in step with the packets alone, whatever the timing.
struct LinkReorder {
    bool armed = false;
    bool hold(bool selected)
    {
        if (armed) {
            armed = false;
            return false;
        }
        armed = selected;
        return selected;
    }
};

// Counters of one direction as linkemu reports them.
struct LinkCounters {
    uint64_t in = 0;         // IPv4 packets taken from the link
    uint64_t lost = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0;
    uint64_t overflow = 0;   // dropped because the queue was full
    uint64_t out = 0;        // packets handed on (copies included)
    uint64_t foreign = 0;    // not IPv4 or malformed: dropped
};

}  // namespace qelnetbed

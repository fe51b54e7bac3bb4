// Link emulator of the test bed: IPv4 packets routed into one of two TUN devices (one per
// direction) come back out of the same device after a seeded fate: delay with jitter, loss,
// duplication, reordering and a rate limit. netbed.sh runs it in a namespace of its own
// between a NAT router and the public segment (see there for the routing).
//
//   linkemu --up DEV SPEC --down DEV SPEC [--seed N] [--stats FILE] [--parent PID]
//
// SPEC is LinkShape::spec(). SIGUSR1 writes the counters to FILE (replaced whole, with a
// generation number that counts the requests); SIGTERM or the end of PID ends it.
#include "LinkModel.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <queue>
#include <string>
#include <vector>

using namespace qelnetbed;

namespace {

volatile sig_atomic_t g_statsWanted = 0;
volatile sig_atomic_t g_stop = 0;

const uint32_t kDefaultLimit = 10000;
const size_t kMaxPacket = 65535;
const int kBatch = 64;
// A held-back packet leaves at the latest this long after its due time when no other follows.
const int64_t kHoldNs = 200 * 1000000ll;

int64_t nowNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}

struct Queued {
    int64_t due;
    uint64_t order;
    std::vector<uint8_t> data;
    bool operator>(const Queued& o) const { return due != o.due ? due > o.due : order > o.order; }
};

struct Direction {
    const char* name = "";
    int fd = -1;
    LinkShape shape;
    LinkCounters counters;
    std::priority_queue<Queued, std::vector<Queued>, std::greater<Queued>> queue;
    uint64_t order = 0;
    int64_t lineFreeNs = 0;  // when the rate-limited line has sent what it holds
    LinkReorder reorder;
    bool holding = false;
    Queued held;
    int64_t heldUntil = 0;

    uint32_t limit() const { return shape.limit ? shape.limit : kDefaultLimit; }

    // Time on the line for len bytes at the set rate.
    int64_t wireNs(size_t len) const
    {
        return shape.rateKbit ? static_cast<int64_t>(len * 8 * 1000000ull / shape.rateKbit) : 0;
    }

    void push(std::vector<uint8_t> data, int64_t due)
    {
        if (queue.size() + (holding ? 1 : 0) >= limit()) {
            ++counters.overflow;
            return;
        }
        if (shape.rateKbit) {
            due = std::max(due, lineFreeNs) + wireNs(data.size());
            lineFreeNs = due;
        }
        queue.push(Queued{due, order++, std::move(data)});
    }

    void releaseHeld(int64_t notBefore)
    {
        if (!holding)
            return;
        holding = false;
        push(std::move(held.data), std::max(held.due, notBefore));
    }

    void take(std::vector<uint8_t> packet, int64_t now, uint64_t seed, int dir)
    {
        const LinkDecision d = linkDecide(shape, seed, dir, counters.in++);
        if (d.lost) {
            ++counters.lost;
            return;
        }
        const int64_t due = now + d.delayNs;
        std::vector<uint8_t> copy;
        if (d.duplicated) {
            ++counters.duplicated;
            copy = packet;
        }
        if (reorder.hold(d.reordered)) {
            ++counters.reordered;
            // Released by time already, when no packet followed in time: it stays ahead.
            releaseHeld(due);
            holding = true;
            held = Queued{due, 0, std::move(packet)};
            heldUntil = due + kHoldNs;
        } else {
            push(std::move(packet), due);
            releaseHeld(due);
        }
        if (!copy.empty())
            push(std::move(copy), due);
    }

    // Sends what is due; the time of the next packet (or INT64_MAX).
    int64_t flush(int64_t now)
    {
        if (holding && now >= heldUntil)
            releaseHeld(now);
        while (!queue.empty() && queue.top().due <= now) {
            const std::vector<uint8_t>& p = queue.top().data;
            if (::write(fd, p.data(), p.size()) == static_cast<ssize_t>(p.size()))
                ++counters.out;
            else
                ++counters.overflow;
            queue.pop();
        }
        int64_t next = queue.empty() ? INT64_MAX : queue.top().due;
        if (holding)
            next = std::min(next, heldUntil);
        return next;
    }
};

// A whole IPv4 packet, trimmed to its total length; 0 when it is not one.
size_t ipv4Length(const uint8_t* p, size_t n)
{
    if (n < 20 || (p[0] >> 4) != 4)
        return 0;
    const size_t header = static_cast<size_t>(p[0] & 0x0F) * 4;
    const size_t total = static_cast<size_t>(p[2]) << 8 | p[3];
    if (header < 20 || total < header || total > n)
        return 0;
    return total;
}

int openTun(const std::string& name)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name.c_str());
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeStats(const std::string& file, const Direction* dirs, uint64_t generation)
{
    const std::string tmp = file + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return;
    for (int i = 0; i < 2; ++i) {
        const LinkCounters& c = dirs[i].counters;
        std::fprintf(f,
                     "%s in=%" PRIu64 " lost=%" PRIu64 " duplicated=%" PRIu64 " reordered=%" PRIu64
                     " overflow=%" PRIu64 " out=%" PRIu64 " foreign=%" PRIu64 "\n",
                     dirs[i].name, c.in, c.lost, c.duplicated, c.reordered, c.overflow, c.out, c.foreign);
    }
    std::fprintf(f, "generation %" PRIu64 "\n", generation);
    const bool ok = std::fclose(f) == 0;
    if (ok)
        std::rename(tmp.c_str(), file.c_str());
    else
        std::remove(tmp.c_str());
}

int usage(const char* why)
{
    std::fprintf(stderr,
                 "linkemu: %s\nusage: linkemu --up DEV SPEC --down DEV SPEC [--seed N] [--stats FILE] [--parent PID]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Direction dirs[2];
    dirs[0].name = "up";
    dirs[1].name = "down";
    std::string devs[2], statsFile;
    uint64_t seed = 1;
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--up" || a == "--down") && i + 2 < argc) {
            const int d = a == "--up" ? 0 : 1;
            devs[d] = argv[i + 1];
            if (devs[d].empty() || devs[d].size() >= IFNAMSIZ || !dirs[d].shape.parse(argv[i + 2]))
                return usage(("bad device or shape for " + a).c_str());
            i += 2;
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--stats" && i + 1 < argc) {
            statsFile = argv[++i];
        } else if (a == "--parent" && i + 1 < argc) {
            parent = std::strtol(argv[++i], nullptr, 10);
        } else {
            return usage(("unknown argument " + a).c_str());
        }
    }
    if (devs[0].empty() || devs[1].empty())
        return usage("both directions are needed");

    // Timers as exact as the kernel gives them: a millisecond matters on a 1 ms link.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    struct sigaction sa {};
    sa.sa_handler = [](int) { g_statsWanted = 1; };
    ::sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_handler = [](int) { g_stop = 1; };
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    sigset_t blocked, none;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigemptyset(&none);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);

    for (int d = 0; d < 2; ++d) {
        dirs[d].fd = openTun(devs[d]);
        if (dirs[d].fd < 0) {
            std::fprintf(stderr, "linkemu: cannot open TUN device %s: %s\n", devs[d].c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("linkemu: ready seed=%" PRIu64 " up=%s %s down=%s %s\n", seed, devs[0].c_str(),
                dirs[0].shape.spec().c_str(), devs[1].c_str(), dirs[1].shape.spec().c_str());
    std::fflush(stdout);

    uint64_t generation = 0;
    // Without a parent there is nothing to check: only packets and signals wake it.
    int64_t parentCheck = parent > 0 ? 0 : INT64_MAX;
    std::vector<uint8_t> buf(kMaxPacket);
    while (!g_stop) {
        const int64_t now = nowNs();
        if (parent > 0 && now >= parentCheck) {
            if (::kill(static_cast<pid_t>(parent), 0) != 0 && errno == ESRCH)
                break;
            parentCheck = now + 500 * 1000000ll;
        }
        int64_t next = parentCheck;
        for (Direction& d : dirs)
            next = std::min(next, d.flush(now));
        if (g_statsWanted) {
            g_statsWanted = 0;
            if (!statsFile.empty())
                writeStats(statsFile, dirs, ++generation);
        }
        // Until the earliest packet or check is due; with none, until a packet or a signal
        // comes. Only something due by now gives a wait of 0: flush sent all that was.
        pollfd fds[2] = {{dirs[0].fd, POLLIN, 0}, {dirs[1].fd, POLLIN, 0}};
        timespec ts{};
        if (next != INT64_MAX) {
            const int64_t wait = std::max<int64_t>(0, next - nowNs());
            ts = {static_cast<time_t>(wait / 1000000000ll), static_cast<long>(wait % 1000000000ll)};
        }
        const int n = ::ppoll(fds, 2, next != INT64_MAX ? &ts : nullptr, &none);
        if (n < 0 && errno != EINTR) {
            std::perror("linkemu: ppoll");
            return 1;
        }
        for (int i = 0; n > 0 && i < 2; ++i) {
            if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                std::fprintf(stderr, "linkemu: TUN device %s went away\n", devs[i].c_str());
                return 1;
            }
            if (!(fds[i].revents & POLLIN))
                continue;
            for (int k = 0; k < kBatch; ++k) {
                const ssize_t r = ::read(dirs[i].fd, buf.data(), buf.size());
                if (r <= 0)
                    break;
                const size_t len = ipv4Length(buf.data(), static_cast<size_t>(r));
                if (len == 0) {
                    ++dirs[i].counters.foreign;
                    continue;
                }
                dirs[i].take(std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len)),
                             nowNs(), seed, i);
            }
        }
    }
    if (!statsFile.empty())
        writeStats(statsFile, dirs, ++generation);
    for (const Direction& d : dirs)
        std::printf("linkemu: %s in=%" PRIu64 " lost=%" PRIu64 " duplicated=%" PRIu64 " reordered=%" PRIu64
                    " overflow=%" PRIu64 " out=%" PRIu64 "\n",
                    d.name, d.counters.in, d.counters.lost, d.counters.duplicated, d.counters.reordered,
                    d.counters.overflow, d.counters.out);
    return 0;
}

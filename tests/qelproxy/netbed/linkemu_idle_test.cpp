// The link emulator sleeps until its next packet is due, its next check of the process it
// watches, or a signal: idle it uses no CPU, with a process to watch and without, before
// and after it has held packets back. Each runs in a network namespace of its own, on TUN
// devices it makes there; nothing there has a route out.
#include "NetBed.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef QEL_LINKEMU_PROGRAM
#error "QEL_LINKEMU_PROGRAM must name the link emulator"
#endif

using namespace qelnetbed;

namespace {

const char* const kUpDevice = "emu-up";
const char* const kDownDevice = "emu-down";
const char* const kLocalIp = "10.77.0.1";
const char* const kFarIp = "10.77.0.2"; // routed into the up device; nobody has it
const uint64_t kSeed = 20261220;
const int kNoNamespace = 77; // exit status of a child that could not make its namespace

int64_t realNs()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// User and system CPU time the process has used, in seconds; -1 when unreadable.
double cpuSeconds(pid_t pid)
{
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    // Fields from the state (the third) on; utime and stime are the 14th and 15th.
    std::istringstream fields(text.substr(end + 1));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void writeProc(const char* path, const char* value)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t ignored = ::write(fd, value, std::strlen(value));
        (void)ignored;
        ::close(fd);
    }
}

bool setAddress(int s, unsigned long request, const char* ip)
{
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", kUpDevice);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    std::memcpy(&ifr.ifr_addr, &sa, sizeof sa);
    return ::ioctl(s, request, &ifr) == 0;
}

struct Arrival {
    uint32_t seq;
    int64_t atNs; // kernel receive time (CLOCK_REALTIME) of the copy the emulator wrote back
};

// One qel_linkemu in a namespace of its own. Packets sent to kFarIp enter its up device;
// a packet socket on that device sees the copies it writes back, stamped by the kernel.
class Emulator {
public:
    enum class Start { Running, NoNamespace, Failed };

    ~Emulator()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_output, m_udp, m_tap})
            if (fd >= 0)
                ::close(fd);
        std::remove(m_stats.c_str());
    }

    Start start(const std::string& spec, pid_t parent, std::string& why)
    {
        static int count = 0;
        m_stats = "/tmp/qel-linkemu-idle-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".stats";
        std::vector<std::string> argv{
            QEL_LINKEMU_PROGRAM,   "--up",    kUpDevice, spec, "--down", kDownDevice, spec, "--seed",
            std::to_string(kSeed), "--stats", m_stats};
        if (parent > 0)
            argv.insert(argv.end(), {"--parent", std::to_string(parent)});
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            fail(why, std::string("pipe: ") + std::strerror(errno));
            return Start::Failed;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            if (::unshare(CLONE_NEWNET) != 0)
                ::_exit(kNoNamespace);
            // At the real-time priority the bed gives it where the system allows one: waiting
            // its turn for the CPU on a loaded machine would make its packets late.
            sched_param prio{};
            prio.sched_priority = 10;
            ::sched_setscheduler(0, SCHED_RR, &prio);
            // No IPv6 chatter on its devices; what it writes back towards kFarIp dies here.
            writeProc("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
            writeProc("/proc/sys/net/ipv4/ip_forward", "0");
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_output = fds[0];
        if (m_pid < 0) {
            fail(why, std::string("fork: ") + std::strerror(errno));
            return Start::Failed;
        }
        std::string output;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output.find("linkemu: ready") == std::string::npos) {
            pollfd p{m_output, POLLIN, 0};
            char buf[512];
            const ssize_t r = ::poll(&p, 1, 100) == 1 ? ::read(m_output, buf, sizeof buf) : -1;
            if (r > 0)
                output.append(buf, static_cast<size_t>(r));
            if (r == 0 || std::chrono::steady_clock::now() > until) {
                int status = 0;
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_pid = -1;
                if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace)
                    return Start::NoNamespace;
                fail(why, "did not start: " + output);
                return Start::Failed;
            }
        }
        bool ok = false;
        std::thread inside([&] { ok = setUp(why); });
        inside.join();
        return ok ? Start::Running : Start::Failed;
    }

    pid_t pid() const { return m_pid; }

    bool send(uint32_t seq)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        ::inet_pton(AF_INET, kFarIp, &to.sin_addr);
        m_sentNs.resize(std::max<size_t>(m_sentNs.size(), seq + 1));
        m_sentNs[seq] = realNs(); // it reaches the device within sendto
        return ::sendto(m_udp, &seq, sizeof seq, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == sizeof seq;
    }
    int64_t sentNs(uint32_t seq) const { return seq < m_sentNs.size() ? m_sentNs[seq] : -1; }

    // Takes what the emulator has written back so far.
    void collect()
    {
        for (;;) {
            uint8_t buf[256];
            sockaddr_ll from{};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec iov{buf, sizeof buf};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t r = ::recvmsg(m_tap, &msg, MSG_DONTWAIT);
            if (r < 0)
                return;
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue;
            const size_t header = static_cast<size_t>(buf[0] & 0x0F) * 4;
            uint32_t seq;
            if (static_cast<size_t>(r) != header + 8 + sizeof seq || buf[9] != IPPROTO_UDP)
                continue;
            std::memcpy(&seq, buf + header + 8, sizeof seq);
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    arrivals.push_back({seq, static_cast<int64_t>(ts.tv_sec) * 1000000000ll + ts.tv_nsec});
                }
            }
        }
    }

    // Its counters, asked for with SIGUSR1 (a signal must wake it wherever it waits).
    bool counters(LinkCounters& up, LinkCounters& down, std::string& why)
    {
        const unsigned long long before = statsGeneration(readFile(m_stats));
        if (::kill(m_pid, SIGUSR1) != 0)
            return fail(why, "gone");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const std::string text = readFile(m_stats);
            if (statsGeneration(text) > before) {
                if (parseCounters(text, "up", up) && parseCounters(text, "down", down))
                    return true;
                return fail(why, "unreadable counters: " + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fail(why, "no answer to SIGUSR1");
    }

    // SIGTERM; its exit status, or -1 when it did not end within the bound.
    int stop()
    {
        ::kill(m_pid, SIGTERM);
        return waitExit(std::chrono::seconds(10));
    }

    int waitExit(std::chrono::seconds bound)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::vector<Arrival> arrivals;

private:
    static bool fail(std::string& why, const std::string& what)
    {
        why = what;
        return false;
    }

    // In a thread that has joined the emulator's namespace: the up device gets an address
    // and comes up, and the sockets are made there (they keep the namespace for life).
    bool setUp(std::string& why)
    {
        const std::string ns = "/proc/" + std::to_string(m_pid) + "/ns/net";
        const int nsFd = ::open(ns.c_str(), O_RDONLY | O_CLOEXEC);
        const bool joined = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0;
        if (nsFd >= 0)
            ::close(nsFd);
        if (!joined)
            return fail(why, std::string("cannot join " + ns) + ": " + std::strerror(errno));
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", kUpDevice);
        if (m_udp < 0 || !setAddress(m_udp, SIOCSIFADDR, kLocalIp)
            || !setAddress(m_udp, SIOCSIFNETMASK, "255.255.255.0") || ::ioctl(m_udp, SIOCGIFFLAGS, &ifr) != 0)
            return fail(why, std::string("cannot give the up device an address") + ": " + std::strerror(errno));
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (::ioctl(m_udp, SIOCSIFFLAGS, &ifr) != 0 || ::ioctl(m_udp, SIOCGIFINDEX, &ifr) != 0)
            return fail(why, std::string("cannot bring the up device up") + ": " + std::strerror(errno));
        // Nothing it sends lives beyond the first hop.
        const int ttl = 1;
        ::setsockopt(m_udp, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        m_tap = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = ifr.ifr_ifindex;
        const int on = 1;
        if (m_tap < 0 || ::setsockopt(m_tap, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0
            || ::bind(m_tap, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
            return fail(why, std::string("cannot watch the up device") + ": " + std::strerror(errno));
        return true;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    int m_udp = -1;
    int m_tap = -1;
    std::string m_stats;
    std::vector<int64_t> m_sentNs;
};

bool tunAvailable()
{
    return ::access("/dev/net/tun", R_OK | W_OK) == 0;
}

int64_t medianOf(std::vector<int64_t> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

// A busy loop at the emulator's real-time priority uses about a second of CPU a second,
// loaded machine or not; one that waits uses milliseconds, for its packets and the checks
// (20 ms at most in a run of about 3 s beside a CPU hog). All run side by side, so the test
// takes about as long as one.
TEST(LinkEmulatorIdle, UsesNoCpuWhileNothingIsDue)
{
    if (!tunAvailable())
        GTEST_SKIP() << "no /dev/net/tun here";
    struct Case {
        const char* name;
        bool watchesParent;
        const char* spec;
        uint32_t packets; // sent at once: only its own wake-ups deliver them
    };
    const Case cases[] = {
        {"idle", false, "delay=50", 0},
        {"idle, watching its parent", true, "delay=50", 0},
        {"packets in flight", false, "delay=150,jitter=40,dup=20,reorder=20", 12},
        {"packets in flight, watching its parent", true, "delay=150,jitter=40,dup=20,reorder=20", 12},
        // Each is due before it is looked at again, and the line holds them back in turn.
        {"packets due at once behind the rate limit", false, "delay=0,rate=200", 12},
    };
    const size_t n = std::size(cases);
    std::vector<std::unique_ptr<Emulator>> emulators;
    std::vector<double> cpuBefore;
    for (const Case& c : cases) {
        emulators.push_back(std::make_unique<Emulator>());
        std::string why;
        const Emulator::Start started = emulators.back()->start(c.spec, c.watchesParent ? ::getpid() : 0, why);
        if (started == Emulator::Start::NoNamespace)
            GTEST_SKIP() << "cannot make a network namespace here";
        ASSERT_EQ(started, Emulator::Start::Running) << c.name << ": " << why;
        cpuBefore.push_back(cpuSeconds(emulators.back()->pid()));
        ASSERT_GE(cpuBefore.back(), 0) << c.name;
    }

    // What each case must see come back: every packet once, and the duplicates again.
    std::vector<LinkShape> shapes(n);
    std::vector<size_t> expected(n);
    std::vector<std::vector<bool>> held(n);
    for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(shapes[i].parse(cases[i].spec)) << cases[i].spec;
        LinkReorder reorder;
        for (uint32_t k = 0; k < cases[i].packets; ++k) {
            const LinkDecision d = linkDecide(shapes[i], kSeed, 0, k);
            ASSERT_FALSE(d.lost);
            expected[i] += d.duplicated ? 2 : 1;
            held[i].push_back(reorder.hold(d.reordered));
        }
    }
    // The seed holds back the last packet of the flight cases, which only time releases,
    // and duplicates some.
    EXPECT_TRUE(held[2].back());
    EXPECT_GT(expected[2], cases[2].packets);

    for (size_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < cases[i].packets; ++k)
            ASSERT_TRUE(emulators[i]->send(k)) << cases[i].name << ": " << std::strerror(errno);
    // Until all came back, held ones included (a lost one fails below).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool all = false; !all && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        all = true;
        for (size_t i = 0; i < n; ++i) {
            emulators[i]->collect();
            all = all && emulators[i]->arrivals.size() >= expected[i];
        }
    }
    // Nothing is due any more: from here on they only wait.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        Emulator& e = *emulators[i];
        const double used = cpuSeconds(e.pid()) - cpuBefore[i];
        EXPECT_LT(used, 0.1) << c.name;

        // Each on time: never before its delay, and (unless held back for reordering) at the
        // median within 100 ms of it, far below the half second between parent checks.
        e.collect();
        EXPECT_EQ(e.arrivals.size(), expected[i]) << c.name;
        std::vector<int64_t> late;
        for (const Arrival& a : e.arrivals) {
            ASSERT_LT(a.seq, c.packets) << c.name;
            const int64_t due = e.sentNs(a.seq) + linkDecide(shapes[i], kSeed, 0, a.seq).delayNs;
            EXPECT_GE(a.atNs, due) << c.name << ", packet " << a.seq;
            if (!held[i][a.seq])
                late.push_back(a.atNs - due);
        }
        std::printf("%s: %.3f s CPU in its run, %zu packets back, %.1f ms late at the median\n", c.name, used,
                    e.arrivals.size(), static_cast<double>(medianOf(late)) / 1e6);
        EXPECT_LT(medianOf(late), 100 * 1000000ll) << c.name;

        // A signal wakes it wherever it waits, and its counters agree.
        LinkCounters up, down;
        std::string why;
        ASSERT_TRUE(e.counters(up, down, why)) << c.name << ": " << why;
        EXPECT_EQ(up.in, c.packets) << c.name;
        EXPECT_EQ(up.out, expected[i]) << c.name;
        EXPECT_EQ(down.in, 0u) << c.name;
        EXPECT_EQ(e.stop(), 0) << c.name << " did not end on SIGTERM";
    }
}

// Watching a process costs it a check now and then; it still ends soon after that process.
TEST(LinkEmulatorIdle, EndsSoonAfterTheProcessItWatches)
{
    if (!tunAvailable())
        GTEST_SKIP() << "no /dev/net/tun here";
    const pid_t watched = ::fork();
    if (watched == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(watched, 0);
    Emulator e;
    std::string why;
    const Emulator::Start started = e.start("delay=20", watched, why);
    ::kill(watched, SIGKILL);
    ::waitpid(watched, nullptr, 0);
    if (started == Emulator::Start::NoNamespace)
        GTEST_SKIP() << "cannot make a network namespace here";
    ASSERT_EQ(started, Emulator::Start::Running) << why;
    EXPECT_EQ(e.waitExit(std::chrono::seconds(10)), 0);
}

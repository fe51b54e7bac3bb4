// The full proxy path against kernel TCP on the same delayed, lossy link: a local TCP
// connection to the mapped port -> proxy client -> PTCP over a P2P link across both NATs ->
// qeldevice -> a TCP sink beside it behind NAT 2; beside it kernel TCP to the same sink
// through a port forward on NAT 2 (autotuned, and with 64 KiB socket buffers). NAT 1's public
// link runs through the link emulator. Prints figures, asserts nothing; run as root.
//
//   bench_qelproxy_client_path [MiB=8] [runs=3] [seconds=30] [delay ms each way=10] [loss %=1]
//   bench_qelproxy_client_path channels [counts=1,8,32,64] [seconds=10] [delay ms=10] [loss %=1]
//   bench_qelproxy_client_path soak [MiB=256] [seconds=900]: one transfer through the full path,
//     20 ms RTT, 5 % loss, 2 % reordering, 2 % duplication, 1 ms jitter each way; SHA-256 checked
//
// channels: as many mapped ports as serials of one qeldevice, mapped by qelmap in the client's
// namespace, a bulk flow on each for the given time: aggregate goodput (what the sink
// counted), each channel's share, p99 of a request/response on the first port beside them,
// CPU time of the qelmap process per second and per MiB.
//
// The sink takes a first byte: 'B' then an 8-byte length and that many bytes, answered with
// their SHA-256 (32 bytes); 'C' reads until the end, reporting its count every 200 ms (8
// bytes); 'E' echoes. A bulk transfer that passes the time limit counts
// the bytes written until then and is marked.
#include "BenchFiles.h"
#include "NetBed.h"
#include "service.h"

#include "qelproxy.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qelnetbed;
using benchfiles::fileSays;
using Clock = std::chrono::steady_clock;

namespace {

// Port of the P2P service inside the server namespace; the device and the client are both given it
// on their command lines.
const int kServerPort = 8800;
// One port serves both contenders: it is the remote port the proxy maps and the port NAT 2
// forwards, so both reach the same listener.
const int kSinkPort = 45001;
// The device's serial outside channels mode; the readiness line looked for in the device log is
// built from it.
const char kSerial[] = "QXBENCHPATH1";

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Hashes the first n bytes and returns the raw binary digest, 32 bytes for SHA-256, so it compares
// directly with what the sink answers.
std::string sha256(const std::vector<uint8_t>& data, size_t n)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data.data(), n, md, &len, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(md), len);
}

// Loops over short writes; a write error or a zero-length write returns false, leaving the caller
// without a count of what went out.
bool writeAll(int fd, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    while (n) {
        const ssize_t w = ::write(fd, b, n);
        if (w <= 0)
            return false;
        b += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Polls in 100 ms steps so the deadline is checked even when nothing arrives. POLLHUP is accepted
// so a closed peer reads 0 and fails at once instead of waiting out the deadline; a poll error
// also fails at once.
bool readAll(int fd, void* p, size_t n, int timeoutMs)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (n) {
        pollfd pf{fd, POLLIN, 0};
        if (Clock::now() > end || ::poll(&pf, 1, 100) < 0)
            return false;
        if (!(pf.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t r = ::read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The sink behind NAT 2: one thread per connection.
class Sink {
public:
    // Starts the accept thread in the device namespace and waits until bind and listen have been
    // tried, so ok() is settled when the constructor returns. bed is captured by reference and
    // must stay alive while the thread runs.
    explicit Sink(const NetBed& bed)
    {
        m_thread = std::thread([this, &bed] {
            NsScope in(bed, Role::Device);
            // Created after entering the namespace, so the socket belongs to the device's network
            // namespace.
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(kSinkPort);
            // m_ok is stored before m_ready, so the waiting constructor reads the final result.
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(m_fd, 64) == 0;
            m_ready = true;
            // The 50 ms poll lets the loop see m_stop within about that time; each accepted
            // connection goes to a detached thread.
            while (m_ok && !m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c >= 0)
                    std::thread([c] { serve(c); }).detach();
            }
            ::close(m_fd);
        });
        // Sleeps in 5 ms steps until the thread has reported.
        while (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joins only the accept thread; detached connection threads are not waited for.
    ~Sink()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ok() const { return m_ok; }

private:
    // Dispatches on the first byte; an unknown mode or a failed first read just closes the
    // connection.
    static void serve(int c)
    {
        char mode = 0;
        if (readAll(c, &mode, 1, 60000) && mode == 'B') {
            uint64_t n = 0;
            // The length arrives in host byte order, as bulk writes it, both ends running on one
            // machine. A length above 1 << 32 closes without an answer.
            if (readAll(c, &n, sizeof n, 60000) && n <= (1ull << 32)) {
                EVP_MD_CTX* ctx = EVP_MD_CTX_new();
                EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
                std::vector<uint8_t> buf(65536);
                uint64_t got = 0;
                while (got < n) {
                    // Reads stop at n, so bytes beyond the announced length are not hashed.
                    const ssize_t r = ::read(c, buf.data(), std::min<uint64_t>(buf.size(), n - got));
                    if (r <= 0)
                        break;
                    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(r));
                    got += static_cast<uint64_t>(r);
                }
                unsigned char md[EVP_MAX_MD_SIZE];
                unsigned len = 0;
                EVP_DigestFinal_ex(ctx, md, &len);
                EVP_MD_CTX_free(ctx);
                // The digest goes back only when all n bytes arrived; after a short stream the
                // client waits until its own deadline.
                if (got == n)
                    writeAll(c, md, len);
            }
        } else if (mode == 'C') {
            // Reads until the peer closes, writing the count so far every 200 ms.
            std::vector<uint8_t> buf(65536);
            // got goes back as a raw 8-byte host-order integer, which channelsRound reads as the
            // sink's count.
            uint64_t got = 0;
            auto last = Clock::now();
            for (;;) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 50) < 0)
                    break;
                if (p.revents & (POLLIN | POLLHUP)) {
                    const ssize_t r = ::read(c, buf.data(), buf.size());
                    if (r <= 0)
                        break;
                    got += static_cast<uint64_t>(r);
                }
                // Reports on the 200 ms clock even when nothing arrived; a failed report write
                // ends the session.
                if (since(last) >= 0.2) {
                    last = Clock::now();
                    if (!writeAll(c, &got, sizeof got))
                        break;
                }
            }
        } else if (mode == 'E') {
            // Echo mode, used by pingPong; ends on close, a read error or a failed write.
            char buf[4096];
            for (;;) {
                const ssize_t r = ::read(c, buf, sizeof buf);
                if (r <= 0 || !writeAll(c, buf, static_cast<size_t>(r)))
                    break;
            }
        }
        ::close(c);
    }

    std::thread m_thread;
    int m_fd = -1;
    // Atomic because the accept thread and the constructing thread both use them.
    std::atomic<bool> m_ready{false}, m_ok{false}, m_stop{false};
};

// One way to reach the sink: the proxy's local mapped port, or the port forwarded on NAT 2.
struct Contender {
    std::string name;
    std::string ip;
    int port;
    int buffers; // socket buffers of the client's socket, 0: autotuned
};

// Returns a connected socket with the mode byte already sent, or -1. Buffer sizes are set before
// connect, so they hold for the whole connection and the kernel does not autotune them.
int connectTo(const Contender& c, char mode)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c.buffers) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &c.buffers, sizeof c.buffers);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &c.buffers, sizeof c.buffers);
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(c.port));
    ::inet_pton(AF_INET, c.ip.c_str(), &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || !writeAll(fd, &mode, 1)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Bulk {
    double mibps = 0;
    bool checked = false, capped = false;
};

// Timing starts before connect, so setup counts in the rate. The length goes out in blocking mode;
// the socket then turns nonblocking so the send loop can check the time limit between 50 ms polls.
Bulk bulk(const Contender& c, const std::vector<uint8_t>& data, double limitSeconds)
{
    Bulk out;
    const auto t0 = Clock::now();
    const int fd = connectTo(c, 'B');
    if (fd < 0)
        return out;
    const uint64_t n = data.size();
    writeAll(fd, &n, sizeof n);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < data.size() && since(t0) < limitSeconds) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t w = ::write(fd, data.data() + sent, std::min<size_t>(65536, data.size() - sent));
        if (w > 0)
            sent += static_cast<size_t>(w);
        else if (errno != EAGAIN)
            break;
    }
    // A cut transfer reports the bytes written into the socket so far per second, with checked
    // left false.
    if (sent < data.size()) {
        out.capped = true;
        out.mibps = static_cast<double>(sent) / (1 << 20) / since(t0);
        ::close(fd);
        return out;
    }
    char md[32];
    // The digest wait gets what is left of three times the limit, at least 1 s: a 30 s limit with
    // 12 s spent sending leaves 78 s.
    const double left = limitSeconds * 3 - since(t0);
    const bool answered = readAll(fd, md, sizeof md, static_cast<int>(std::max(1.0, left) * 1000));
    const double took = since(t0);
    ::close(fd);
    // checked needs both an answer and a digest equal to the local SHA-256 of all the data.
    out.checked = answered && std::string(md, sizeof md) == sha256(data, data.size());
    // The rate runs to the digest's arrival or the end of the wait, so it covers delivery, not
    // only writing.
    out.mibps = static_cast<double>(data.size()) / (1 << 20) / took;
    return out;
}

// 100-byte request/response round trips: p50 and p99 in ms.
std::pair<double, double> pingPong(const Contender& c, int count)
{
    const int fd = connectTo(c, 'E');
    if (fd < 0)
        return {-1, -1};
    std::vector<double> ms;
    char req[100], resp[100];
    std::memset(req, 'r', sizeof req);
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (!writeAll(fd, req, sizeof req) || !readAll(fd, resp, sizeof resp, 10000))
            break;
        ms.push_back(since(t0) * 1000);
        // A 10 ms pause between rounds so each request measures one round trip on an otherwise
        // quiet connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    if (ms.empty())
        return {-1, -1};
    std::sort(ms.begin(), ms.end());
    // The p99 index is floor(0.99 * (count - 1)): 200 samples give index 197; with one sample both
    // figures are that sample.
    return {ms[ms.size() / 2], ms[static_cast<size_t>(0.99 * static_cast<double>(ms.size() - 1))]};
}

// User plus system CPU seconds of this whole process, all threads together.
double cpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// n flows, one per port, for seconds; what the sink counted between the first second and the end.
void channelsRound(const std::vector<int>& ports, double seconds, const std::function<double()>& cpuSeconds)
{
    const size_t n = ports.size();
    std::vector<int> fds;
    for (int p : ports)
        fds.push_back(connectTo(Contender{"", "127.0.0.1", p, 0}, 'C'));
    std::vector<uint64_t> counted(n, 0), atStart(n, 0);
    std::atomic<bool> stop{false};
    std::pair<double, double> rr{-1, -1};
    std::thread ping([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Pings start after the first second; the round count is (seconds - 1.5) * 1000 / 50, so
        // 170 rounds for the default 10 s.
        rr = pingPong(Contender{"", "127.0.0.1", ports[0], 0}, static_cast<int>((seconds - 1.5) * 1000 / 50));
    });
    // How much each write takes is not tracked: goodput comes only from the sink's counts.
    std::vector<uint8_t> chunk(65536, 0x5A);
    const auto t0 = Clock::now();
    double cpu0 = 0, tStart = 0;
    bool started = false;
    for (int fd : fds)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (since(t0) < seconds) {
        std::vector<pollfd> pf;
        for (int fd : fds)
            pf.push_back(pollfd{fd, static_cast<short>(POLLIN | POLLOUT), 0});
        ::poll(pf.data(), pf.size(), 20);
        for (size_t i = 0; i < n; ++i) {
            if (pf[i].revents & POLLOUT)
                (void)::write(fds[i], chunk.data(), chunk.size());
            if (pf[i].revents & POLLIN) {
                uint64_t c[64];
                // Up to 64 counts per read; only the last whole one is kept since counts only
                // grow: with r = 20 bytes, c[1] is used.
                const ssize_t r = ::read(fds[i], c, sizeof c);
                if (r >= 8)
                    counted[i] = c[r / 8 - 1];
            }
        }
        // Snapshots counts, CPU time and elapsed time once after the first second, so ramp-up is
        // left out of every figure.
        if (!started && since(t0) >= 1.0) {
            started = true;
            atStart = counted;
            cpu0 = cpuSeconds();
            tStart = since(t0);
        }
    }
    // span runs from that snapshot to the end of the loop.
    const double span = since(t0) - tStart;
    const double cpu = cpuSeconds() - cpu0;
    ping.join();
    stop = true;
    for (int fd : fds)
        ::close(fd);
    // Shares are each channel's MiB over the mean: 10, 20 and 30 MiB give a mean of 20 and print
    // 0.50-1.50.
    double total = 0, lo = 1e18, hi = 0;
    for (size_t i = 0; i < n; ++i) {
        const double mib = static_cast<double>(counted[i] - atStart[i]) / (1 << 20);
        total += mib;
        lo = std::min(lo, mib);
        hi = std::max(hi, mib);
    }
    const double mean = total / static_cast<double>(n);
    // Prints totals per second of span, the shares, p50/p99 beside the load, client CPU seconds
    // per second and CPU ms per MiB counted.
    std::printf("%8zu %12.2f %14.2f %9.2f-%.2f %14.1f/%.1f %12.2f %12.1f\n", n, total / span, mean / span,
                mean > 0 ? lo / mean : 0, mean > 0 ? hi / mean : 0, rr.first, rr.second, cpu / span,
                total > 0 ? cpu * 1000 / total : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // A leading mode word shifts every positional argument by one.
    const bool channels = argc > 1 && std::string(argv[1]) == "channels";
    const bool soak = argc > 1 && std::string(argv[1]) == "soak";
    const int shift = channels || soak ? 1 : 0;
    auto arg = [&](int i) { return argc > i + shift ? argv[i + shift] : nullptr; };
    std::vector<int> counts;
    if (channels) {
        std::stringstream list(arg(1) ? arg(1) : "1,8,32,64");
        for (std::string item; std::getline(list, item, ',');)
            counts.push_back(std::max(1, std::min(64, std::atoi(item.c_str()))));
    }
    // MiB comes from the first argument except in channels mode; defaults are 256 for soak and 8
    // otherwise.
    const size_t mib = !channels && arg(1) ? static_cast<size_t>(std::max(1, std::atoi(arg(1)))) : soak ? 256 : 8;
    const int runs = !channels && arg(2) ? std::max(1, std::atoi(arg(2))) : 3;
    // Time limit: channels at least 3 s, default 10; soak at least 1 s, default 900; plain mode
    // takes it from the third argument, at least 1 s, default 30.
    const double limit = channels ? (arg(2) ? std::max(3.0, std::atof(arg(2))) : 10)
        : soak                    ? (arg(2) ? std::max(1.0, std::atof(arg(2))) : 900)
                                  : (arg(3) ? std::max(1.0, std::atof(arg(3))) : 30);
    // Soak fixes delay and loss and ignores any further arguments.
    const double delay = soak ? 10 : arg(channels ? 3 : 4) ? std::atof(arg(channels ? 3 : 4)) : 10;
    const double loss = soak ? 5 : arg(channels ? 4 : 5) ? std::atof(arg(channels ? 4 : 5)) : 1;

    NetBedOptions o;
    o.dropUnsolicited = true;
    o.nat1Out.delayMs = delay;
    o.nat1Out.lossPercent = loss;
    if (soak) {
        o.nat1Out.jitterMs = 1;
        o.nat1Out.duplicatePercent = 2;
        o.nat1Out.reorderPercent = 2;
    }
    // Inbound copies outbound, so both directions are impaired alike: 10 ms each way gives the 20
    // ms RTT.
    o.nat1In = o.nat1Out;
    NetBed bed(o);
    std::string why;
    if (!bed.start(why)) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    std::printf("%s", bed.impairment().c_str());
    unsetenv("QELPROXY_LAN_BROADCAST");
    // Kernel TCP's way in: a port forward on NAT 2 to the sink.
    const std::string nat2 = bed.nsName(Role::Nat2);
    const std::string port = std::to_string(kSinkPort);
    // DNAT sends TCP for NAT 2's public address and the sink port on to the device; the FORWARD
    // rule, inserted first, lets it in from wan0.
    runCommand({"ip", "netns", "exec", nat2, "iptables", "-t", "nat", "-A", "PREROUTING", "-p", "tcp", "-d",
                kNat2PublicIp, "--dport", port, "-j", "DNAT", "--to-destination", std::string(kDeviceIp) + ":" + port});
    runCommand({"ip", "netns", "exec", nat2, "iptables", "-I", "FORWARD", "1", "-i", "wan0", "-p", "tcp", "-d",
                kDeviceIp, "--dport", port, "-j", "ACCEPT"});

    // The scope ends with the block, so only the service start runs in the server namespace.
    p2psvc::P2PService service;
    {
        NsScope in(bed, Role::Server);
        p2psvc::ServiceOptions so;
        so.ip = kServerIp;
        so.port = kServerPort;
        so.secondInstance = false;
        if (!in.ok() || !service.Start(so, &why)) {
            std::printf("service failed: %s\n", why.c_str());
            return 1;
        }
    }
    // The sink in a process of its own, so this process's CPU time is the client's.
    const pid_t sinkPid = ::fork();
    if (sinkPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        Sink sink(bed);
        if (!sink.ok())
            std::_Exit(1);
        for (;;)
            ::pause();
    }
    // mkdtemp replaces the X's to give a unique directory for the logs.
    char dir[] = "/tmp/qelpathbenchXXXXXX";
    if (sinkPid < 0 || !::mkdtemp(dir))
        return 1;
    const std::string log = std::string(dir) + "/qeldevice.log";
    std::vector<std::string> device
        = {QEL_DEVICE_PROGRAM,        "--host",      kServerIp, "--port", std::to_string(kServerPort), "--key",
           p2psvc::kDefaultDeviceKey, "--log-level", "1"};
    // In channels mode the device carries as many serials as the largest count, and each round
    // maps the first n of them.
    const int serials = channels ? *std::max_element(counts.begin(), counts.end()) : 1;
    auto serialOf = [](int i) {
        char s[16];
        // Three-digit index: i = 7 gives QXBENCHCH007.
        std::snprintf(s, sizeof s, "QXBENCHCH%03d", i);
        return std::string(s);
    };
    for (int i = 0; i < serials; ++i) {
        device.push_back("--serial");
        device.push_back(channels ? serialOf(i) : std::string(kSerial));
    }
    bed.spawn(Role::Device, device, log);
    // Ready when the last serial is online, waiting up to 30 s.
    if (!fileSays(log, (channels ? serialOf(serials - 1) : std::string(kSerial)) + " state Proxy Online\n", 30000)) {
        std::printf("device not on line\n");
        return 1;
    }
    NsScope in(bed, Role::Client);
    if (channels) {
        // The client is qelmap, a process of its own: its CPU time is the client's alone.
        std::printf("%d mapped ports to as many serials of one qeldevice through qelmap, a bulk flow on each for "
                    "%.0f s (the first second not counted)\n",
                    serials, limit);
        std::printf("%8s %12s %14s %14s %18s %12s %12s\n", "channels", "total MiB/s", "per channel", "share min-max",
                    "rr p50/p99 ms", "cpu s/s", "cpu ms/MiB");
        for (int n : counts) {
            // Each round starts a fresh qelmap with n serials and a log of its own.
            std::vector<std::string> argv = {QELMAP_PROGRAM,
                                             "--host",
                                             kServerIp,
                                             "--port",
                                             std::to_string(kServerPort),
                                             "--key",
                                             p2psvc::kDefaultClientKey,
                                             "--remote-port",
                                             port,
                                             "--timeout",
                                             "30000",
                                             "--log-level",
                                             "1",
                                             "--option",
                                             "3=0",
                                             "--option",
                                             "9=0"};
            for (int i = 0; i < n; ++i) {
                argv.push_back("--serial");
                argv.push_back(serialOf(i));
            }
            const std::string mapLog = std::string(dir) + "/qelmap-" + std::to_string(n) + ".log";
            const pid_t client = bed.spawn(Role::Client, argv, mapLog);
            std::vector<int> ports;
            const auto t0 = Clock::now();
            // Rereads the log every 50 ms, taking the last word of each line starting with "mapped
            // " as a port, for up to 30 s plus one second per channel.
            while (static_cast<int>(ports.size()) < n && since(t0) < 30.0 + n) {
                std::ifstream in(mapLog);
                ports.clear();
                for (std::string line; std::getline(in, line);) {
                    if (line.rfind("mapped ", 0) == 0)
                        ports.push_back(std::atoi(line.c_str() + line.rfind(' ') + 1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (static_cast<int>(ports.size()) != n)
                std::printf("%8d only %zu ports mapped\n", n, ports.size());
            if (!ports.empty()) {
                channelsRound(ports, limit, [client] {
                    // utime and stime of /proc/<pid>/stat, fields 14 and 15, in clock ticks.
                    std::ifstream stat("/proc/" + std::to_string(client) + "/stat");
                    std::string text;
                    std::getline(stat, text);
                    // Fields after the last ')' begin at field 3, since the command name may hold
                    // spaces or parentheses.
                    std::istringstream f(text.substr(text.rfind(')') + 2));
                    std::string field;
                    double ticks = 0;
                    for (int i = 3; i <= 15 && f >> field; ++i) {
                        if (i >= 14)
                            ticks += std::atof(field.c_str());
                    }
                    // Clock ticks divided by ticks per second give seconds.
                    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
                });
            }
            bed.end(client);
        }
        ::kill(sinkPid, SIGKILL);
        ::waitpid(sinkPid, nullptr, 0);
        return 0;
    }
    void* h = QXProxyClientInit(kServerIp, kServerPort, p2psvc::kDefaultClientKey);
    QXProxySetLogLevel(h, 1);
    QXProxySetOption(h, 3, 0); // a direct P2P link, no relay
    QXProxySetOption(h, 9, 0);
    int local = 0;
    // On success local holds the client's listening port, which the proxy contender connects to.
    if (QXProxyClientAddPortSync(h, kSerial, kSinkPort, &local, 30000) != 0) {
        std::printf("no mapping\n");
        return 1;
    }
    if (soak) {
        // A fixed seed gives the same data on every run.
        std::vector<uint8_t> data(mib << 20);
        std::mt19937_64 rng(11);
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(&data[i], &v, 8);
        }
        const double cpu0 = cpuSeconds();
        const Bulk b = bulk(Contender{"", "127.0.0.1", local, 0}, data, limit);
        const double cpu = cpuSeconds() - cpu0;
        // CPU per MiB divides by the full size even when the transfer was cut.
        std::printf("soak %zu MiB through the full path: %s%s, %.2f MiB/s, client cpu ms/MiB %.1f\n", mib,
                    b.checked ? "SHA-256 equal" : "NOT EQUAL", b.capped ? " (cut at the time limit)" : "", b.mibps,
                    cpu * 1000 / static_cast<double>(mib));
        QXProxyClientRelease(h);
        ::kill(sinkPid, SIGKILL);
        ::waitpid(sinkPid, nullptr, 0);
        // The exit status reports whether the digests matched.
        return b.checked ? 0 : 1;
    }
    // Later the proxy row is found by its loopback address and the 64 KiB row by nonzero buffers.
    std::vector<Contender> contenders = {
        {"proxy (PTCP rbuf 65535)", "127.0.0.1", local, 0},
        {"kernel TCP autotuned", kNat2PublicIp, kSinkPort, 0},
        {"kernel TCP 64 KiB buffers", kNat2PublicIp, kSinkPort, 65536},
    };
    std::vector<uint8_t> data(mib << 20);
    std::mt19937_64 rng(7);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        const uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    std::printf("full path vs kernel TCP, %zu MiB per transfer (SHA-256 checked), at most %.0f s; a discarded "
                "warm-up, then the median (spread) of %d runs\n",
                mib, limit, runs);
    std::printf("%-28s %10s %16s %8s %14s %16s\n", "contender", "MiB/s", "spread", "checked", "idle p50/p99",
                "beside bulk p50/p99");
    double tcp64 = 0, proxy = 0;
    for (const Contender& c : contenders) {
        std::vector<double> rates;
        int checked = 0, capped = 0;
        // Run 0 is the discarded warm-up, so runs + 1 transfers happen.
        for (int r = 0; r <= runs; ++r) {
            const Bulk b = bulk(c, data, limit);
            if (r == 0)
                continue;
            rates.push_back(b.mibps);
            checked += b.checked;
            capped += b.capped;
        }
        std::sort(rates.begin(), rates.end());
        // Median: with 3 runs index 1; with an even count the upper of the middle two.
        const double med = rates[rates.size() / 2];
        const auto idle = pingPong(c, 200);
        std::pair<double, double> busy;
        {
            // A bulk transfer runs on another thread, and pingPong starts 300 ms later so it
            // measures beside that load.
            std::thread load([&] { bulk(c, data, limit); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            busy = pingPong(c, 200);
            load.join();
        }
        char spread[32], chk[16], i1[32], b1[32];
        std::snprintf(spread, sizeof spread, "%.2f-%.2f", rates.front(), rates.back());
        // checked reads passed/runs, with a star when any run was cut.
        std::snprintf(chk, sizeof chk, "%d/%d%s", checked, runs, capped ? "*" : "");
        std::snprintf(i1, sizeof i1, "%.1f/%.1f", idle.first, idle.second);
        std::snprintf(b1, sizeof b1, "%.1f/%.1f", busy.first, busy.second);
        std::printf("%-28s %10.2f %16s %8s %14s %16s\n", c.name.c_str(), med, spread, chk, i1, b1);
        std::fflush(stdout);
        if (c.buffers)
            tcp64 = med;
        else if (c.ip == "127.0.0.1")
            proxy = med;
    }
    // The ratio prints only when the 64 KiB row got a median above zero.
    if (tcp64 > 0)
        std::printf("proxy / kernel TCP with 64 KiB buffers: %.2f (* marks transfers cut at the time limit)\n",
                    proxy / tcp64);
    QXProxyClientRelease(h);
    ::kill(sinkPid, SIGKILL);
    ::waitpid(sinkPid, nullptr, 0);
    return 0;
}

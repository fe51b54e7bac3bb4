// PTCP against kernel TCP on the same delayed, lossy link: the client behind NAT 1 of the
// namespace bed and the server, joined through the bed's link emulator (the same fates for
// both, since it works on IP packets); and on loopback, both ends on 127.0.0.1 in the
// server's namespace, with no emulator and no added delay. Each side runs in a process of its own, so its
// CPU time is its own. Prints figures, asserts nothing; run as root.
//
//   bench_qelproxy_ptcp_link [MiB=64] [runs=3] [seconds=20] [cell filter, e.g. "20ms"]
//                            [contenders, e.g. "ptcp64k,tcp64k"; all by default]
//   bench_qelproxy_ptcp_link soak [MiB=256] [seconds=900]
//
// Every transfer is bounded by MiB and seconds; one that hits the time limit is marked and
// its goodput is what arrived in that time (its bytes are still checked against the stream).
#include "NetBed.h"
#include "PTCP/PtcpCounters.h"
#include "QelPtcp.h"
#include "qelproxy.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qelnetbed;
using Vantor::Memory::CPacket;
using namespace Vantor::Qel;
using Clock = std::chrono::steady_clock;

namespace {

// Largest payload PtcpConn::send hands to CPtcp in one call. bulk() also uses it as the payload
// per packet when it works out the minimum packet count for a PTCP transfer. For example, 64 MiB /
// 1292 gives about 51,942 packets.
const size_t kPtcpPacket = 1292;
// Ports of the bulk transfer. The server side listens on kServerPort and the client binds
// kClientPort.
const int kServerPort = 42001, kClientPort = 42002;        // bulk
// The request/response pair gets its own ports, so latency() can run it beside a bulk pair that
// already holds the bulk ports.
const int kPingServerPort = 42011, kPingClientPort = 42012; // request/response

// Wall time since t as fractional seconds.
double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// User plus system CPU time of this process alone (RUSAGE_SELF). The work of the other end, of the
// emulator and of children is not in it.
double cpuSeconds()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    // Whole seconds and microseconds are summed separately and then joined. For example, 1 s
    // 600000 µs user plus 0 s 500000 µs system gives 2.1 s.
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Busy time, in seconds, of the CPUs this process may run on: everything done on them, both
// ends, the link emulator and the kernel's protocol work, which for kernel TCP runs mostly
// in the context of whoever hands the packet in (the emulator), not of the endpoints.
// Meaningful when the benchmark is pinned to cores nothing else uses.
double coreBusySeconds(int* cores = nullptr)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Returns -1 when the affinity mask can't be read, and then *cores is left untouched.
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    if (cores)
        *cores = CPU_COUNT(&set);
    // Each per-CPU line reads "cpuN user nice system idle iowait irq softirq ...", in clock ticks
    // since boot. Callers only ever subtract two readings.
    std::ifstream in("/proc/stat");
    std::string line;
    unsigned long long busy = 0;
    while (std::getline(in, line)) {
        // Skips the aggregate "cpu " line, whose fourth character is a space rather than a digit,
        // and every line not about a CPU.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9')
            continue;
        const int cpu = std::atoi(line.c_str() + 3);
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set))
            continue;
        std::istringstream fields(line.substr(line.find(' ')));
        unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
        fields >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
        // idle and iowait are left out, so only time spent doing work counts.
        busy += user + nice + system + irq + softirq;
    }
    // Converts ticks to seconds. For example, 250 ticks at 100 ticks per second is 2.5 s.
    return static_cast<double>(busy) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The bytes every transfer carries: a fixed pseudo-random stream.
class Stream {
public:
    // Xorshift generator that gives eight bytes per state step, low byte first. The state and the
    // unused bytes carry over between calls, so the output does not depend on how it is cut up.
    // The sender fills 64 KiB blocks, the receiver fills whatever size arrived, and both get the
    // same bytes.
    void fill(uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            if (m_left == 0) {
                m_state ^= m_state << 13;
                m_state ^= m_state >> 7;
                m_state ^= m_state << 17;
                m_word = m_state;
                m_left = 8;
            }
            p[i] = static_cast<uint8_t>(m_word);
            m_word >>= 8;
            --m_left;
        }
    }

private:
    // A fixed starting state, so the sender and receiver, each a separate process with its own
    // Stream, produce the same sequence.
    uint64_t m_state = 0x5EEDF00DCAFE1234ull;
    // Bytes of the current state word not yet handed out. m_left counts them, and 0 forces a new
    // step.
    uint64_t m_word = 0;
    int m_left = 0;
};

// SHA-256 over OpenSSL's EVP digest interface. hex() finalises the digest, so it is meant to be
// called once, after the last add().
class Sha256 {
public:
    Sha256() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    void add(const uint8_t* p, size_t n) { EVP_DigestUpdate(m_ctx, p, n); }
    std::string hex()
    {
        // hex() yields lowercase hex, two characters per digest byte (64 for SHA-256).
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(m_ctx, md, &len);
        std::string out;
        char b[3];
        for (unsigned i = 0; i < len; ++i) {
            std::snprintf(b, sizeof b, "%02x", md[i]);
            out += b;
        }
        return out;
    }

private:
    EVP_MD_CTX* m_ctx;
};

// One byte stream, PTCP or kernel TCP, as the measuring code sees it.
class Conn {
public:
    // The measuring loops in child() use only this interface, so PTCP and kernel TCP run through
    // identical code.
    virtual ~Conn() = default;
    // Some of p (at most one PTCP packet), or 0 when the transport is full; -1 broken.
    virtual int send(const uint8_t* p, size_t n) = 0;
    // Appends what is readable to out; -1 broken.
    virtual int recv(std::vector<uint8_t>& out) = 0;
    // Until something may have changed (writable too when writing), or a few ms.
    virtual void wait(bool writing = false) = 0;
    // Extra figures for the result line. Empty unless the transport has some.
    virtual std::string counters() { return ""; }
};

// Kernel TCP stream that owns its descriptor and closes it on destruction.
class TcpConn : public Conn {
public:
    explicit TcpConn(int fd) : m_fd(fd) {}
    ~TcpConn() override { ::close(m_fd); }
    int send(const uint8_t* p, size_t n) override
    {
        // Non-blocking send. MSG_NOSIGNAL keeps a dead peer from raising SIGPIPE, and EAGAIN maps
        // to 0, the "full" answer callers wait on.
        const ssize_t w = ::send(m_fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w < 0)
            return errno == EAGAIN ? 0 : -1;
        return static_cast<int>(w);
    }
    int recv(std::vector<uint8_t>& out) override
    {
        uint8_t buf[65536];
        const ssize_t r = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        // An orderly close by the peer counts as broken (-1). No read in child() expects one
        // before the end of the test.
        if (r == 0)
            return -1;
        if (r < 0)
            return errno == EAGAIN ? 0 : -1;
        out.insert(out.end(), buf, buf + r);
        return static_cast<int>(r);
    }
    void wait(bool writing) override
    {
        // Waits at most 5 ms and ignores the result. Callers simply try again, so a timeout and an
        // event look the same.
        pollfd p{m_fd, static_cast<short>(writing ? POLLIN | POLLOUT : POLLIN), 0};
        ::poll(&p, 1, 5);
    }
    std::string counters() override
    {
        tcp_info ti{};
        socklen_t len = sizeof ti;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0)
            return "";
        // Total retransmissions as "retrans=N". bulk() copies this into the row's note.
        return "retrans=" + std::to_string(ti.tcpi_total_retrans);
    }

private:
    int m_fd;
};

// PTCP stream driven by CPtcp's callbacks, which raise event counters under m_mutex that wait()
// sleeps on.
class PtcpConn : public Conn, public IPtcpNotify {
public:
    ~PtcpConn() override
    {
        // Closes the PTCP connection before the UDP socket it was bound to.
        if (m_ptcp)
            m_ptcp->close();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Takes ownership of the bound UDP socket fd. When wide, options 0 and 2 are set to 1 MiB
    // before bind, and the other path keeps the library defaults.
    bool open(int fd, const char* peerIp, int peerPort, bool active, bool wide)
    {
        m_fd = fd;
        m_ptcp = new CPtcp(this, 0);
        if (wide) {
            const int size = 1 << 20;  // a receive window scale of 5
            m_ptcp->setsockopt(0, &size, sizeof size);
            m_ptcp->setsockopt(2, &size, sizeof size);
        }
        if (m_ptcp->bind(fd) != 0)
            return false;
        // The active side connects to the peer. The passive side listens for that one peer address
        // and port.
        return (active ? m_ptcp->connect(peerIp, peerPort) : m_ptcp->listen(peerIp, peerPort)) == 0;
    }
    bool connected() const { return m_connected; }
    bool broken() const { return m_broken; }
    // Sends at most one PTCP packet and never part of one. It returns the whole n when CPtcp takes
    // the packet and 0 when it refuses, so the caller retries the same bytes.
    int send(const uint8_t* p, size_t n) override
    {
        if (m_broken)
            return -1;
        n = std::min(n, kPtcpPacket);
        CPacket packet(n);
        std::memcpy(packet.getBuffer(), p, n);
        return m_ptcp->send(packet, nullptr) > 0 ? static_cast<int>(n) : 0;
    }
    // Drains every packet readable now, each into a fresh CPacket. Data read before a break is
    // still returned first, and -1 comes only once nothing is left.
    int recv(std::vector<uint8_t>& out) override
    {
        int got = 0;
        CPacket p;
        while (m_ptcp->recv(p, false) > 0) {
            out.insert(out.end(), p.getBuffer(), p.getBuffer() + p.size());
            got += static_cast<int>(p.size());
            // A fresh CPacket for each read.
            p = CPacket();
        }
        return got > 0 ? got : (m_broken ? -1 : 0);
    }
    // A blocked writer waits for room (onWriteEnable), not for every acknowledgement that
    // arrives, as a poll for POLLOUT would: read events do not wake it.
    void wait(bool writing) override
    {
        // A wait returns at once if events are already counted, and resets both counters on the
        // way out. An event that came before the call is not lost, and each one wakes at most one
        // wait.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_writerOnly = writing;
        if (writing) {
            m_cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_writeEvents > 0; });
        } else {
            m_cv.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_events > 0; });
        }
        m_writerOnly = false;
        m_events = 0;
        m_writeEvents = 0;
    }
    // srtt and rto from the library's performance figures and the current option-2 value as rbuf.
    // The library's counter text follows, and bulk() picks out the keys in kCounterKeys.
    std::string counters() override
    {
        PtcpPerform p{};
        m_ptcp->perform(&p, false);
        int rwnd = 0;
        m_ptcp->getsockopt(2, &rwnd, sizeof rwnd);
        char text[2048];
        return "srtt=" + std::to_string(p.srtt) + " rto=" + std::to_string(p.rto)
            + " rbuf=" + std::to_string(rwnd) + " " + ptcpCountersText(text, sizeof text);
    }

    void onConnect(int result) override
    {
        // A result of 1 means the handshake failed. Any other value counts as connected.
        m_connected = result != 1;
        m_broken = result == 1;
        poke();
    }
    void onException(int) override
    {
        // Marks the stream broken and then signals through onWriteEnable rather than poke(), so a
        // writer blocked in wait(true) wakes too.
        m_broken = true;
        onWriteEnable();
    }
    void onClose() override { poke(); }
    void onReadEnable() override { poke(); }
    // Counts a read event as well, so a reader's wait also ends when room opens.
    void onWriteEnable() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_writeEvents;
        ++m_events;
        m_cv.notify_one();
    }

private:
    // Read-side event. While only a writer is waiting the count is raised without a notify, so the
    // writer keeps sleeping until room opens.
    void poke()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_events;
        if (!m_writerOnly)
            m_cv.notify_one();
    }

    int m_fd = -1;
    CPtcp* m_ptcp = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_broken{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Read and write events since the last wait, guarded by m_mutex.
    int m_events = 0;
    int m_writeEvents = 0;
    // True only while wait(true) sleeps. It makes poke() skip the notify.
    bool m_writerOnly = false;
};

// Socket of the given type bound to ip:port. Port 0 takes an ephemeral port, and the result is -1
// when the socket or the bind fails.
int boundSocket(int type, const char* ip, int port)
{
    const int fd = ::socket(AF_INET, type, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the connection of a child: kind ptcp64k|ptcp1m|tcpauto|tcp64k; null on failure.
std::unique_ptr<Conn> openConn(const std::string& kind, bool active, const char* localIp, int localPort,
                               const char* peerIp, int peerPort, Clock::time_point deadline)
{
    // PTCP kinds run over UDP, and both ends bind their fixed port. "listening" is printed before
    // the handshake is awaited, on both roles, and the parent watches for it only on the server
    // side.
    if (kind.rfind("ptcp", 0) == 0) {
        const int fd = boundSocket(SOCK_DGRAM, localIp, localPort);
        if (fd < 0)
            return nullptr;
        std::unique_ptr<PtcpConn> c(new PtcpConn);
        if (!c->open(fd, peerIp, peerPort, active, kind == "ptcp1m"))
            return nullptr;
        std::printf("listening\n");
        std::fflush(stdout);
        // Waits in 5 ms steps until onConnect reports. It gives up on a broken handshake or once
        // the deadline passes.
        while (!c->connected()) {
            if (c->broken() || Clock::now() > deadline)
                return nullptr;
            c->wait(false);
        }
        return std::unique_ptr<Conn>(c.release());
    }
    // For TCP only the listening side binds its fixed port. The connecting side takes an ephemeral
    // port, so clientPort is not used.
    const int fd = boundSocket(SOCK_STREAM, localIp, active ? 0 : localPort);
    if (fd < 0)
        return nullptr;
    // tcp64k fixes both buffers before connect or listen, so the window is set from them. tcpauto
    // leaves the kernel's autotuning alone.
    if (kind == "tcp64k") {
        const int size = 65536;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    int conn = fd;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(peerPort));
    ::inet_pton(AF_INET, peerIp, &sa.sin_addr);
    if (active) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return nullptr;
    } else {
        if (::listen(fd, 1) != 0)
            return nullptr;
        std::printf("listening\n");
        std::fflush(stdout);
        // Accepts the one connection and closes the listener at once.
        conn = ::accept(fd, nullptr, nullptr);
        ::close(fd);
        if (conn < 0)
            return nullptr;
    }
    const int one = 1;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::unique_ptr<Conn>(new TcpConn(conn));
}

// Child: one side of one transfer, prints "result ..." and exits 0 when it did its part.
int child(int argc, char** argv)
{
    // argv: "child", role (send|recv|ping|echo), kind, local IP, local port, peer IP, peer port,
    // bytes, seconds, connect|listen.
    if (argc < 11)
        return 2;
    const std::string role = argv[2], kind = argv[3];
    const char* localIp = argv[4];
    const int localPort = std::atoi(argv[5]);
    const char* peerIp = argv[6];
    const int peerPort = std::atoi(argv[7]);
    const uint64_t bytes = std::strtoull(argv[8], nullptr, 10);
    const double seconds = std::atof(argv[9]);
    const bool active = std::strcmp(argv[10], "connect") == 0;
    Vantor::Infra::setLogLevel(2);
    // The deadline gives 10 s of slack beyond the transfer time for the handshake and the sender's
    // wait for the answer. With seconds = 20, the receiver stops 20 s after connecting while the
    // sender may run until 30 s after start.
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000) + 10000);
    const double cpu0 = cpuSeconds();
    std::unique_ptr<Conn> conn = openConn(kind, active, localIp, localPort, peerIp, peerPort, deadline);
    if (!conn) {
        std::printf("result failed=connect\n");
        return 1;
    }
    const auto start = Clock::now();
    // The receiver's time limit counts from the connection, not from process start.
    const auto stop = start + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    std::vector<uint8_t> in;
    if (role == "send") {
        // Until the receiver's one-byte answer: all arrived, or it gave up at its limit.
        Stream stream;
        Sha256 sha;
        std::vector<uint8_t> block(65536);
        size_t have = 0, at = 0;
        uint64_t sent = 0;
        while (in.empty() && Clock::now() < deadline) {
            // A new 64 KiB block is generated and hashed only when the last one went out entirely
            // and bytes remain. The hash then covers exactly what was handed to the transport.
            if (at == have && sent < bytes) {
                have = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - sent));
                stream.fill(block.data(), have);
                sha.add(block.data(), have);
                at = 0;
            }
            bool progress = false;
            // Pushes the block until the transport refuses (0) or the block is done. A broken
            // transport ends the child with failed=send.
            while (at < have) {
                const int w = conn->send(block.data() + at, have - at);
                if (w < 0) {
                    std::printf("result failed=send\n");
                    return 1;
                }
                if (w == 0)
                    break;
                at += static_cast<size_t>(w);
                sent += static_cast<uint64_t>(w);
                progress = true;
                if (at == have)
                    break;
            }
            // Any byte from the receiver ends the loop, whether it got everything or reached its
            // own limit. A broken read ends it too.
            if (conn->recv(in) < 0)
                break;
            if (!progress)
                conn->wait(at < have);
        }
        // The hash is printed only when the whole stream was handed over, and "-" otherwise.
        std::printf("result sent=%" PRIu64 " sha=%s cpu=%.3f %s\n", sent, sent == bytes ? sha.hex().c_str() : "-",
                    cpuSeconds() - cpu0, conn->counters().c_str());
        std::fflush(stdout);
        // Lets the last acknowledgement go.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the last acknowledgement go
        return 0;
    }
    if (role == "recv") {
        Stream stream;
        Sha256 sha;
        // Holds the locally regenerated bytes each received chunk is compared with.
        std::vector<uint8_t> expect;
        uint64_t got = 0;
        bool same = true;
        // Time of the last arrival, so the duration covers the data alone and not any idle wait
        // for stop.
        auto last = start;
        // Core busy time is sampled at the start and again when the last byte arrives (or at the
        // loop's end when short). The figure then covers only the transfer.
        const double core0 = coreBusySeconds();
        double coreLast = core0;
        while (got < bytes && Clock::now() < stop) {
            in.clear();
            const int r = conn->recv(in);
            if (r < 0)
                break;
            if (r == 0) {
                conn->wait();
                continue;
            }
            last = Clock::now();
            // Only up to bytes are counted and hashed. Any surplus makes same false through the n
            // == in.size() test.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), bytes - got));
            expect.resize(n);
            stream.fill(expect.data(), n);
            same = same && std::memcmp(expect.data(), in.data(), n) == 0 && n == in.size();
            sha.add(in.data(), n);
            got += n;
            if (got >= bytes)
                coreLast = coreBusySeconds();
        }
        if (got < bytes)
            coreLast = coreBusySeconds();
        const double took = std::chrono::duration<double>(last - start).count();
        const uint8_t done = 1;
        // Sends the one-byte answer that ends the sender. Retries are bounded to 1000 waits of at
        // most 5 ms each.
        for (int tries = 0; conn->send(&done, 1) == 0 && tries < 1000; ++tries)
            conn->wait(true);
        std::printf("result got=%" PRIu64 " seconds=%.4f capped=%d same=%d sha=%s cpu=%.3f corecpu=%.3f %s\n", got,
                    took, got < bytes ? 1 : 0, same ? 1 : 0, got == bytes ? sha.hex().c_str() : "-",
                    cpuSeconds() - cpu0, coreLast - core0, conn->counters().c_str());
        std::fflush(stdout);
        // Gives the answer time to be delivered before the process exits and its socket closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return 0;
    }
    // Request/response of 100 bytes: "ping" asks and times, "echo" answers, until stop.
    std::vector<uint8_t> msg(100, 0x42);
    std::vector<double> rtt;
    while (Clock::now() < stop) {
        // One request at a time: send 100 bytes, then read until 100 have come back. The round
        // trip is recorded in milliseconds, and any shortfall ends the loop.
        if (role == "ping") {
            const auto t0 = Clock::now();
            size_t at = 0;
            while (at < msg.size() && Clock::now() < deadline) {
                const int w = conn->send(msg.data() + at, msg.size() - at);
                if (w < 0)
                    break;
                at += static_cast<size_t>(w);
                if (w == 0)
                    conn->wait(true);
            }
            in.clear();
            while (in.size() < msg.size() && Clock::now() < deadline) {
                const int r = conn->recv(in);
                if (r < 0)
                    break;
                if (r == 0)
                    conn->wait();
            }
            if (in.size() < msg.size())
                break;
            rtt.push_back(secondsSince(t0) * 1000);
        } else {
            // in is not cleared here, so partial messages join up across reads before they are
            // echoed.
            const int r = conn->recv(in);
            if (r < 0)
                break;
            while (in.size() >= msg.size()) {
                size_t at = 0;
                while (at < msg.size() && Clock::now() < deadline) {
                    const int w = conn->send(in.data() + at, msg.size() - at);
                    if (w < 0)
                        return 1;
                    at += static_cast<size_t>(w);
                    if (w == 0)
                        conn->wait(true);
                }
                // Drops the echoed message and keeps any bytes of the next one.
                in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(msg.size()));
            }
            if (r == 0)
                conn->wait();
        }
    }
    std::sort(rtt.begin(), rtt.end());
    // Percentile by lower index q×(n−1), or -1 with no samples. For example, with 250 samples p99
    // is element 246 of the sorted list. echo prints samples=0 and -1 figures.
    auto pct = [&rtt](double q) { return rtt.empty() ? -1.0 : rtt[static_cast<size_t>(q * (rtt.size() - 1))]; };
    std::printf("result samples=%zu p50=%.2f p99=%.2f cpu=%.3f\n", rtt.size(), pct(0.5), pct(0.99),
                cpuSeconds() - cpu0);
    std::fflush(stdout);
    return 0;
}

// ---- the parent: beds, runs and the table ----

std::string readText(const std::string& path)
{
    // The whole file as text. It is empty when the file can't be opened.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parses the last "result " line of a child's log into key=value pairs and skips words without
// '='. For example, "result got=5 same=1" gives {got: "5", same: "1"}. There is no map when the
// line is missing, and without a newline the line runs to the end of the log.
std::map<std::string, std::string> resultOf(const std::string& log)
{
    std::map<std::string, std::string> kv;
    const size_t at = log.rfind("result ");
    if (at == std::string::npos)
        return kv;
    std::istringstream words(log.substr(at + 7, log.find('\n', at) - at - 7));
    std::string w;
    while (words >> w) {
        const size_t eq = w.find('=');
        if (eq != std::string::npos)
            kv[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return kv;
}

// A value as a number, or -1 when the key is absent.
double num(const std::map<std::string, std::string>& kv, const char* key)
{
    auto it = kv.find(key);
    return it == kv.end() ? -1 : std::atof(it->second.c_str());
}

struct Cell {
    std::string name;
    // Used for both directions through NAT 1, so the delay is half the round trip.
    LinkShape way;  // each direction
    // Both ends in the server's namespace on 127.0.0.1: no emulator, no added delay.
    bool loopback = false;
};

// Where the two children of a pair run and which addresses they use.
struct Ends {
    // The server runs in serverNs and the client in clientNs.
    Role serverNs, clientNs;
    const char* serverIp;
    const char* clientIp; // the client binds this
    const char* clientSeen; // and the server sees it as this (through NAT 1)
};

// On loopback both children share the server's namespace and 127.0.0.1. Otherwise the client binds
// kClientIp, and the server peers with NAT 1's public address, where the client's packets appear
// from.
Ends endsOf(bool loopback)
{
    if (loopback)
        return Ends{Role::Server, Role::Server, "127.0.0.1", "127.0.0.1", "127.0.0.1"};
    return Ends{Role::Server, Role::Client, kServerIp, kClientIp, kNat1PublicIp};
}

// One transport setting in the table. matched names the kernel TCP row its goodput ratio is taken
// against.
struct Contender {
    const char* kind;
    const char* label;
    const char* matched;  // the kernel TCP contender its ratio is taken against
};

// Each PTCP setting is set against the TCP row with comparable buffers. The TCP rows are matched
// with themselves, so their ratio prints 1.00.
const Contender kContenders[] = {
    {"ptcp64k", "PTCP rbuf 65535 scale 0", "tcp64k"},
    {"ptcp1m", "PTCP sbuf/rbuf 1 MiB scale 5", "tcpauto"},
    {"tcpauto", "TCP CUBIC autotuned", "tcpauto"},
    {"tcp64k", "TCP CUBIC 64 KiB buffers", "tcp64k"},
};

struct RunFigures {
    // ok requires the byte-by-byte check. It also requires equal hashes unless the run was
    // time-capped.
    bool ok = false;
    bool capped = false;
    double mibps = 0;
    double cpuSendMsPerMiB = 0, cpuRecvMsPerMiB = 0;
    double coreMsPerMiB = 0; // busy time of the benchmark's cores during the transfer
    double extraPackets = 0;  // data-direction packets over the minimum, percent
    uint64_t socketDrops = 0; // datagrams the receiving hosts dropped for a full socket buffer
    double seconds = 0;
    // Filled only with the keys in kCounterKeys that a result line carries.
    std::map<std::string, double> counters; // PTCP's, "s." of the sender, "r." of the receiver
    std::string note;
};

// Keys bulk() copies from both result lines into RunFigures::counters, with the "s." or "r."
// prefix. stallText reads them back by those prefixed names.
const char* const kCounterKeys[] = {"segs_sent",
                                    "fast_rexmit",
                                    "marked_resend",
                                    "marks_dropped",
                                    "timeouts",
                                    "timeout_wait_ms",
                                    "oversize_sends",
                                    "wnd_full_ms",
                                    "peer_wnd_full_ms",
                                    "peer_limited",
                                    "peer_limited_wnd",
                                    "recovery_ms",
                                    "mark_wait_ms",
                                    "probes",
                                    "segs_recv",
                                    "dup_received",
                                    "out_of_order",
                                    "imm_acks",
                                    "tick_acks",
                                    "tick_ack_late_ms",
                                    "wnd_drops",
                                    "quiet_wnd_opens",
                                    "wnd_updates",
                                    "ticks",
                                    "tick_late_us",
                                    "tick_late_max_us",
                                    "srtt"};

// UDP datagrams dropped for a full receive buffer in role's namespace so far.
uint64_t udpBufferDrops(const NetBed& bed, Role role)
{
    // Reads /proc/thread-self, not /proc/self, since it is this thread that NsScope placed in
    // role's namespace. It is 0 when the namespace can't be entered.
    NsScope in(bed, role);
    if (!in.ok())
        return 0;
    std::istringstream lines(readText("/proc/thread-self/net/snmp"));
    std::string names, values;
    // The snmp file comes in pairs of lines, column names then values. Zipping the "Udp:" pair
    // finds RcvbufErrors.
    while (std::getline(lines, names) && std::getline(lines, values)) {
        if (names.rfind("Udp: ", 0) != 0)
            continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value) {
            if (name == "RcvbufErrors")
                return std::strtoull(value.c_str(), nullptr, 10);
        }
    }
    return 0;
}

// Runs child pairs through the bed from this executable (m_self) and keeps their logs in m_dir.
// m_ends fixes the namespaces and addresses of every pair.
class Bench {
public:
    Bench(std::string self, std::string dir, bool loopback = false)
        : m_self(std::move(self)), m_dir(std::move(dir)), m_ends(endsOf(loopback))
    {
    }

    // Waits for a child's "listening" (or its end).
    bool waitListening(pid_t pid, const std::string& log)
    {
        // Polls the log every 10 ms for about 5 s. WNOWAIT leaves a child that already exited
        // waiting to be reaped, so the bed can still reap it.
        for (int i = 0; i < 500; ++i) {
            if (readText(log).find("listening") != std::string::npos)
                return true;
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits for pid until limit, then kills it; the bed reaps it.
    void finish(NetBed& bed, pid_t pid, Clock::time_point limit)
    {
        while (Clock::now() < limit) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        bed.end(pid);
    }

    // One pair of children: server side listens in Server, client side connects from Client.
    std::pair<std::string, std::string> pair(NetBed& bed, const std::string& serverRole, const std::string& clientRole,
                                             const std::string& kind, int serverPort, int clientPort,
                                             uint64_t bytes, double seconds, const std::string& tag)
    {
        const std::string slog = m_dir + "/" + tag + ".server.log", clog = m_dir + "/" + tag + ".client.log";
        const std::string b = std::to_string(bytes), s = std::to_string(seconds);
        // The server starts first, and the client only once "listening" shows, so the connect does
        // not race the listen.
        const pid_t server = bed.spawn(m_ends.serverNs,
                                       {m_self, "child", serverRole, kind, m_ends.serverIp, std::to_string(serverPort),
                                        m_ends.clientSeen, std::to_string(clientPort), b, s, "listen"},
                                       slog);
        if (server <= 0 || !waitListening(server, slog))
            return {readText(slog), ""};
        const pid_t client = bed.spawn(m_ends.clientNs,
                                       {m_self, "child", clientRole, kind, m_ends.clientIp, std::to_string(clientPort),
                                        m_ends.serverIp, std::to_string(serverPort), b, s, "connect"},
                                       clog);
        // One limit, the transfer time plus 20 s, for both children. The server gets only what
        // remains after the client is done.
        const auto limit = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000) + 20000);
        finish(bed, client, limit);
        finish(bed, server, limit);
        return {readText(slog), readText(clog)};
    }

    RunFigures bulk(NetBed& bed, const Contender& c, uint64_t bytes, double seconds, const std::string& tag)
    {
        RunFigures f;
        LinkCounters out0, in0, out1, in1;
        // False when there is no emulator, as on loopback, and then extraPackets is -1.
        const bool emulated = bed.linkCounters(1, out0, in0);
        // Both counted once even when both ends share a namespace.
        auto drops = [&] {
            // The receiving namespace is read once when both ends share it, so drops are not
            // counted twice.
            return udpBufferDrops(bed, m_ends.serverNs)
                + (m_ends.clientNs != m_ends.serverNs ? udpBufferDrops(bed, m_ends.clientNs) : 0);
        };
        const uint64_t drops0 = drops();
        // The server side receives and the client side sends, so the data goes from behind NAT 1
        // to the server.
        const auto logs = pair(bed, "recv", "send", c.kind, kServerPort, kClientPort, bytes, seconds, tag);
        bed.linkCounters(1, out1, in1);
        f.socketDrops = drops() - drops0;
        const auto recv = resultOf(logs.first), send = resultOf(logs.second);
        const double got = num(recv, "got"), took = num(recv, "seconds");
        // A run counts as failed without a receiver figure, a verdict and a sender count. The
        // heads of both logs go into the note.
        if (got <= 0 || took <= 0 || recv.count("same") == 0 || send.count("sent") == 0) {
            f.note = "failed: " + logs.first.substr(0, 200) + " | " + logs.second.substr(0, 200);
            return f;
        }
        const double mib = got / 1048576.0;
        f.capped = num(recv, "capped") > 0;
        // A capped run's receiver prints "-" for the hash, so only the byte-by-byte check decides
        // it.
        f.ok = recv.at("same") == "1" && (f.capped || recv.at("sha") == send.at("sha"));
        if (!f.ok)
            f.note = "DATA MISMATCH";
        // Goodput over the time to the last arrival.
        f.mibps = mib / took;
        f.seconds = took;
        for (const char* k : kCounterKeys) {
            if (send.count(k))
                f.counters[std::string("s.") + k] = num(send, k);
            if (recv.count(k))
                f.counters[std::string("r.") + k] = num(recv, k);
        }
        // The CPU seconds of each end become milliseconds per MiB received.
        f.cpuSendMsPerMiB = num(send, "cpu") * 1000 / mib;
        f.cpuRecvMsPerMiB = num(recv, "cpu") * 1000 / mib;
        f.coreMsPerMiB = num(recv, "corecpu") * 1000 / mib;
        // The payload per packet is taken as 1448 for kernel TCP.
        const double payload = std::string(c.kind).rfind("ptcp", 0) == 0 ? kPtcpPacket : 1448;
        const double minimum = got / payload;
        // Counted by the emulator; none on loopback.
        f.extraPackets = emulated ? (static_cast<double>(out1.in - out0.in) - minimum) / minimum * 100 : -1;
        if (send.count("retrans"))
            f.note += "tcp retrans " + send.at("retrans");
        return f;
    }

    // Latency of 100-byte requests over its own connection, idle or beside a bulk transfer.
    std::map<std::string, std::string> latency(NetBed& bed, const Contender& c, bool besideBulk, double seconds,
                                                const std::string& tag)
    {
        // The bulk pair carries 1 TiB, which it can't finish, and runs 2 s longer than the ping
        // pair. It is still flowing throughout the measurement and ends by its time limit.
        pid_t bulkServer = -1, bulkClient = -1;
        if (besideBulk) {
            const std::string slog = m_dir + "/" + tag + ".bulk.server.log";
            bulkServer = bed.spawn(m_ends.serverNs,
                                   {m_self, "child", "recv", c.kind, m_ends.serverIp, std::to_string(kServerPort),
                                    m_ends.clientSeen, std::to_string(kClientPort), std::to_string(1ull << 40),
                                    std::to_string(seconds + 2), "listen"},
                                   slog);
            if (bulkServer > 0 && waitListening(bulkServer, slog))
                bulkClient = bed.spawn(m_ends.clientNs,
                                       {m_self, "child", "send", c.kind, m_ends.clientIp, std::to_string(kClientPort),
                                        m_ends.serverIp, std::to_string(kServerPort), std::to_string(1ull << 40),
                                        std::to_string(seconds + 2), "connect"},
                                       m_dir + "/" + tag + ".bulk.client.log");
            // Gives the bulk flow a 1 s head start before the first request.
            std::this_thread::sleep_for(std::chrono::seconds(1));  // the bulk flow under way
        }
        // The ping pair has no byte count and runs for seconds.
        const auto logs = pair(bed, "echo", "ping", c.kind, kPingServerPort, kPingClientPort, 0, seconds, tag);
        // After the ping pair, both bulk children get 15 s to end before they are ended.
        const auto limit = Clock::now() + std::chrono::seconds(15);
        if (bulkClient > 0)
            finish(bed, bulkClient, limit);
        if (bulkServer > 0)
            finish(bed, bulkServer, limit);
        // The figures come from the ping side, the client's log.
        return resultOf(logs.second);
    }

private:
    std::string m_self, m_dir;
    Ends m_ends;
};

// Median, taking the mean of the middle two for an even count. It is -1 when there are no runs.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Where a PTCP transfer's time went, from the medians of its counters over the runs.
std::string stallText(const std::map<std::string, std::vector<double>>& counters, double seconds)
{
    // A counter no run reported counts as 0.
    auto m = [&counters](const char* key) {
        auto it = counters.find(key);
        return it == counters.end() ? 0.0 : median(it->second);
    };
    // Total time in ms, with 1 in place of zero. The "_ms" counters become percentages of it; for
    // example, 5000 ms of full window over 20 s reads 25%.
    const double ms = seconds > 0 ? seconds * 1000 : 1;
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "sender: segments %.0f, fast retransmits %.0f, marked resends %.0f (marks dropped %.0f), "
        "time-outs %.0f (%.0f ms waited), whole packets sent into a smaller window %.0f, "
        "window full %.0f%% of the time (peer's window %.0f%%, offering %.0f bytes on average then), "
        "in recovery %.0f%%, zero-window probes %.0f, marked records waiting for the tick %.0f ms in all; receiver: "
        "segments %.0f, "
        "duplicates %.0f, out of order %.0f, immediate acks %.0f, acks sent by the tick %.0f "
        "(%.1f ms late each), dropped beyond the window %.0f, reads that reopened a window below half the buffer "
        "unannounced %.0f, window updates %.0f; timer ticks late %.2f ms each (worst %.1f ms); sender's smoothed RTT "
        "at the end %.0f ms",
        m("s.segs_sent"), m("s.fast_rexmit"), m("s.marked_resend"), m("s.marks_dropped"), m("s.timeouts"),
        m("s.timeout_wait_ms"), m("s.oversize_sends"), m("s.wnd_full_ms") * 100 / ms,
        m("s.peer_wnd_full_ms") * 100 / ms,
        m("s.peer_limited") > 0 ? m("s.peer_limited_wnd") / m("s.peer_limited") : 0.0, m("s.recovery_ms") * 100 / ms,
        m("s.probes"), m("s.mark_wait_ms"), m("r.segs_recv"), m("r.dup_received"), m("r.out_of_order"), m("r.imm_acks"),
        m("r.tick_acks"), m("r.tick_acks") > 0 ? m("r.tick_ack_late_ms") / m("r.tick_acks") : 0.0, m("r.wnd_drops"),
        m("r.quiet_wnd_opens"), m("r.wnd_updates"), m("s.ticks") > 0 ? m("s.tick_late_us") / 1000 / m("s.ticks") : 0.0,
        m("s.tick_late_max_us") / 1000, m("s.srtt"));
    return text;
}

// The loopback cell first. Then, for each rate (0 is unlimited, 100000 kbit is 100 Mbit), each
// round trip and each loss, with 1.0 % only at 20 ms. Then a reorder cell and two long round
// trips, 30 cells in all.
std::vector<Cell> cells()
{
    std::vector<Cell> out;
    Cell loopback;
    loopback.name = "loopback, no added delay";
    loopback.loopback = true;
    out.push_back(loopback);
    for (int rate : {0, 100000}) {
        for (int rtt : {1, 20, 50, 100}) {
            for (double loss : {0.0, 0.5, 1.0, 2.0}) {
                if (loss == 1.0 && rtt != 20)
                    continue;  // the tracked row only
                Cell c;
                // The round trip is split evenly over the two directions.
                c.way.delayMs = rtt / 2.0;
                c.way.lossPercent = loss;
                c.way.rateKbit = static_cast<uint64_t>(rate);
                char name[64];
                std::snprintf(name, sizeof name, "%dms %.1f%% %s", rtt, loss, rate ? "100Mbit" : "unlimited");
                c.name = name;
                out.push_back(c);
            }
        }
    }
    Cell reorder;
    // 10 ms each way gives the 20 ms round trip the name states.
    reorder.way.delayMs = 10;
    reorder.way.reorderPercent = 2;
    reorder.way.jitterMs = 1;
    reorder.name = "20ms 0.0% unlimited reorder 2% jitter 1ms";
    out.push_back(reorder);
    // Round trips above the time-out's old 2 s ceiling (a congested mobile link).
    for (int rtt : {2500, 4000}) {
        Cell slow;
        slow.way.delayMs = rtt / 2.0;
        slow.name = std::to_string(rtt) + "ms 0.0% unlimited";
        out.push_back(slow);
    }
    return out;
}

std::string self()
{
    char buf[4096];
    // Path of this executable, which children are started from. It is empty when readlink fails.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int soak(uint64_t mib, double seconds, const std::string& dir)
{
    NetBedOptions opt;
    // A fixed seed, and every impairment on both directions at once.
    opt.linkSeed = 256;
    for (LinkShape* way : {&opt.nat1Out, &opt.nat1In}) {
        way->delayMs = 10;
        way->jitterMs = 1;
        way->lossPercent = 5;
        way->reorderPercent = 2;
        way->duplicatePercent = 2;
    }
    NetBed bed(opt);
    std::string why;
    if (!bed.start(why)) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    std::printf("%s", bed.impairment().c_str());
    Bench bench(self(), dir);
    // A single ptcp64k transfer of mib MiB.
    const RunFigures f = bench.bulk(bed, kContenders[0], mib << 20, seconds, "soak");
    std::printf("soak %" PRIu64 " MiB through CPtcp: %s%s, %.2f MiB/s, cpu ms/MiB send %.1f recv %.1f, "
                "packets over minimum %.1f%%, socket buffer drops %" PRIu64 " %s\n",
                mib, f.ok ? "intact (SHA-256 equal)" : "NOT INTACT", f.capped ? " (time limit hit)" : "", f.mibps,
                f.cpuSendMsPerMiB, f.cpuRecvMsPerMiB, f.extraPackets, f.socketDrops, f.note.c_str());
    // Exits 0 only for an intact transfer that did not hit the time limit.
    return f.ok && !f.capped ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Child mode is checked first, so the children spawned below use this same binary with the
    // child argv layout.
    if (argc > 1 && std::strcmp(argv[1], "child") == 0)
        return child(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    char dirTemplate[] = "/tmp/ptcplinkXXXXXX";
    const char* dirName = ::mkdtemp(dirTemplate);
    if (!dirName) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirName;
    if (argc > 1 && std::strcmp(argv[1], "soak") == 0) {
        const int rc = soak(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256, argc > 3 ? std::atof(argv[3]) : 900,
                            dir);
        // Removes the log directory before returning.
        std::system(("rm -rf " + dir).c_str());
        return rc;
    }
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    const std::string filter = argc > 4 ? argv[4] : "";
    // Wrapped in commas so each contender must match a whole list item. ",tcp64k," is not found
    // inside ",ptcp64k,".
    const std::string only = argc > 5 ? "," + std::string(argv[5]) + "," : "";
    std::printf("PTCP against kernel TCP through the link emulator (client behind NAT 1 -> server), %" PRIu64
                " MiB per transfer, at most %.0f s; a discarded warm-up, then the median (spread min-max) of %d "
                "runs.\nDelay and loss are set each way; RTT is the sum. %u CPUs here, load %s",
                mib, seconds, runs, std::thread::hardware_concurrency(), readText("/proc/loadavg").c_str());
    int cores = 0;
    // Called only for the number of cores in the affinity mask.
    coreBusySeconds(&cores);
    std::printf("CPU ms/MiB includes making and hashing the stream (the same for every contender). \"cpu send\" and "
                "\"cpu recv\" are the two ends' own processes; \"core cpu\" is all busy time of the %d core(s) the "
                "benchmark may run on during the transfer (ends, link emulator and the kernel's protocol work, which "
                "for kernel TCP runs mostly in the emulator's context): pin the benchmark (taskset) to quiet cores "
                "for it to mean anything. \"extra pkts\": ", cores);
    std::printf("client-to-server packets over the minimum for the bytes, in percent (retransmissions, handshake, "
                "acknowledgements of the request side). \"sock drops\": UDP datagrams the two hosts dropped for a full "
                "receive buffer (not the link's doing).\n\n");
    std::printf("%-42s %-30s %10s %16s %8s %10s %10s %10s %10s %10s %12s %12s  %s\n", "link", "contender", "MiB/s",
                "spread", "vs TCP", "cpu send", "cpu recv", "core cpu", "extra pkts", "sock drops", "idle p50/p99",
                "busy p50/p99",
                "notes");
    std::string summary;
    for (const Cell& cell : cells()) {
        if (!filter.empty() && cell.name.find(filter) == std::string::npos)
            continue;
        NetBedOptions opt;
        opt.nat1Out = cell.way;
        opt.nat1In = cell.way;
        // The same seed for every cell.
        opt.linkSeed = 62;
        NetBed bed(opt);
        std::string why;
        if (!bed.start(why)) {
            std::printf("%-42s skipped: %s\n", cell.name.c_str(), why.c_str());
            continue;
        }
        if (!bed.impairment().empty())
            std::printf("# %s", bed.impairment().c_str());
        // A new Bench for each cell, since the ends depend on whether the cell is loopback.
        Bench bench(self(), dir, cell.loopback);
        struct Row {
            const Contender* c;
            double mibps, lo, hi, cpuS, cpuR, core, extra, drops;
            std::string idle, busy, notes;
        };
        std::vector<Row> rows;
        std::map<std::string, double> goodput, cpuPerMiB, corePerMiB;
        std::map<std::string, std::string> stalls;
        for (const Contender& c : kContenders) {
            const std::string tag = std::string(c.kind);
            if (!only.empty() && only.find("," + tag + ",") == std::string::npos)
                continue;
            // The warm-up run is discarded.
            bench.bulk(bed, c, mib << 20, seconds, tag + ".warm");
            std::vector<double> rates, cpuS, cpuR, core, extra, drops, took;
            std::map<std::string, std::vector<double>> counters;
            bool ok = true, capped = false;
            std::string note;
            for (int r = 0; r < runs; ++r) {
                const RunFigures f = bench.bulk(bed, c, mib << 20, seconds, tag + "." + std::to_string(r));
                ok = ok && f.ok;
                capped = capped || f.capped;
                if (!f.note.empty())
                    note = f.note;
                // Runs with no goodput stay out of every median but still clear ok and can leave a
                // note.
                if (f.mibps > 0) {
                    rates.push_back(f.mibps);
                    cpuS.push_back(f.cpuSendMsPerMiB);
                    core.push_back(f.coreMsPerMiB);
                    cpuR.push_back(f.cpuRecvMsPerMiB);
                    extra.push_back(f.extraPackets);
                    drops.push_back(static_cast<double>(f.socketDrops));
                    took.push_back(f.seconds);
                    for (const auto& kv : f.counters)
                        counters[kv.first].push_back(kv.second);
                }
            }
            // Three seconds of requests alone, then three beside a bulk flow of the same kind.
            const auto idle = bench.latency(bed, c, false, 3, tag + ".idle");
            const auto busy = bench.latency(bed, c, true, 3, tag + ".busy");
            char idleText[32], busyText[32];
            std::snprintf(idleText, sizeof idleText, "%.1f/%.1f", num(idle, "p50"), num(idle, "p99"));
            std::snprintf(busyText, sizeof busyText, "%.1f/%.1f", num(busy, "p50"), num(busy, "p99"));
            goodput[c.kind] = median(rates);
            // CPU per MiB of the two ends' own processes, as the sum of the two medians.
            cpuPerMiB[c.kind] = median(cpuS) + median(cpuR);
            corePerMiB[c.kind] = median(core);
            if (std::string(c.kind).rfind("ptcp", 0) == 0)
                stalls[c.kind] = stallText(counters, median(took));
            rows.push_back(Row{&c, median(rates), rates.empty() ? -1 : *std::min_element(rates.begin(), rates.end()),
                               rates.empty() ? -1 : *std::max_element(rates.begin(), rates.end()), median(cpuS),
                               median(cpuR), median(core), median(extra), median(drops), idleText, busyText,
                               std::string(ok ? "" : "NOT INTACT ") + (capped ? "time-capped " : "") + note});
        }
        for (const Row& r : rows) {
            char spread[40], ratio[16];
            std::snprintf(spread, sizeof spread, "%.2f-%.2f", r.lo, r.hi);
            // The matched row's goodput is 0 when it was filtered out or failed, and the ratio
            // then prints "-".
            const double ref = goodput[r.c->matched];
            std::snprintf(ratio, sizeof ratio, ref > 0 && r.mibps > 0 ? "%.2f" : "-", r.mibps / ref);
            char extra[16];
            // -1, from loopback or from no successful runs, prints "-".
            std::snprintf(extra, sizeof extra, r.extra >= 0 ? "%.1f%%" : "-", r.extra);
            std::printf("%-42s %-30s %10.2f %16s %8s %10.1f %10.1f %10.1f %10s %10.0f %12s %12s  %s\n",
                        cell.name.c_str(), r.c->label, r.mibps, spread, ratio, r.cpuS, r.cpuR, r.core, extra, r.drops,
                        r.idle.c_str(), r.busy.c_str(), r.notes.c_str());
        }
        for (const Contender& c : kContenders) {
            if (stalls.count(c.kind))
                std::printf("  %s, per run (medians): %s\n", c.label, stalls[c.kind].c_str());
        }
        // The summary repeats three cells, and only when both 64 KiB rows have goodput there.
        for (const char* tracked : {"loopback, no added delay", "1ms 0.0% unlimited", "20ms 1.0% unlimited"}) {
            if (cell.name != tracked || goodput["tcp64k"] <= 0 || goodput["ptcp64k"] <= 0)
                continue;
            char line[2048];
            std::snprintf(line, sizeof line,
                          "tracked %s: PTCP / kernel TCP, matched 64 KiB windows: goodput %.2f (%.2f / %.2f MiB/s), "
                          "CPU per MiB %.2f (the two ends' own), %.2f (the whole cores: %.1f / %.1f ms)\n"
                          "  PTCP 64 KiB stalls: %s\n",
                          tracked, goodput["ptcp64k"] / goodput["tcp64k"], goodput["ptcp64k"], goodput["tcp64k"],
                          cpuPerMiB["tcp64k"] > 0 ? cpuPerMiB["ptcp64k"] / cpuPerMiB["tcp64k"] : -1.0,
                          corePerMiB["tcp64k"] > 0 ? corePerMiB["ptcp64k"] / corePerMiB["tcp64k"] : -1.0,
                          corePerMiB["ptcp64k"], corePerMiB["tcp64k"],
                          stalls["ptcp64k"].c_str());
            summary += line;
        }
        std::fflush(stdout);
    }
    // The summary is printed after the full table.
    if (!summary.empty())
        std::printf("\n%s", summary.c_str());
    std::system(("rm -rf " + dir).c_str());
    return 0;
}

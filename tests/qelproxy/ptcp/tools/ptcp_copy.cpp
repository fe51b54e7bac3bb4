// Moves one file between two processes over PTCP. Built against the public headers and
// libqelproxy.so alone; with QEL_COPY_CHANNEL it goes through the library's PTCP channel
// instead (and links the internal test copy).
//
//   ptcp_copy send|recv LOCAL_IP LOCAL_PORT PEER_IP PEER_PORT FILE connect|listen [SECONDS]
//
// The sender first sends the file's length (8 bytes, little-endian), then the contents in
// packets; the receiver answers with one byte once it holds everything. Prints "connected",
// the figures and "done", exit 0; anything else fails with exit 1.
#include "qelproxy.h"

#ifdef QEL_COPY_CHANNEL
#include "Infra3/Time.h"
#include "PTCP/PtcpChannel.h"
#include "PTCP/PtcpCounters.h"
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using Vantor::Memory::CPacket;
using namespace Vantor::Qel;

namespace {

// Largest payload of one data packet; sendFile cuts the file into pieces of at most this many
// bytes, so a 3000-byte file goes as 1400, 1400 and 200.
const size_t kChunk = 1400;

#ifdef QEL_COPY_CHANNEL
// The library's PTCP channel over the socket.
class Link {
public:
    // Fills the connection record with the socket and the peer, has the channel manager create the
    // channel over a Socket wrapping fd, then starts it active or passive; connected() later tells
    // when the connection is up.
    bool open(int fd, const char* peerIp, int peerPort, bool active)
    {
        Vantor::NATTraver::ConnInfo info;
        // Zeroed first so every field not set below is zero.
        std::memset(&info, 0, sizeof info);
        info.fd = fd;
        // Copies the peer address, cut to the field's size and always ending in a zero byte.
        std::snprintf(info.remote.address, sizeof info.remote.address, "%s", peerIp);
        info.remote.port = peerPort;
        Vantor::Memory::TSharedPtr<Vantor::NATTraver::Socket> socket(new Vantor::NATTraver::Socket(fd, true));
        CPtcpChannelMng::create(m_channel, 0, 0x20000, 0xFFFF, PtcpReadCallback(), info, socket, "copy-peer", 1);
        return active ? m_channel->connect() : m_channel->listen();
    }
    bool connected() { return m_channel->getState() == PtcpChannelConnSuccess; }
    // Either a failed connect or a later disconnect ends the copy; main and both copy loops check
    // this on every pass.
    bool broken()
    {
        const PtcpChannelState s = m_channel->getState();
        return s == PtcpChannelConnFail || s == PtcpChannelDisconnect;
    }
    // Hands the channel the current elapsed-time clock for its periodic and long-running work;
    // main and both copy loops call it once per pass.
    void heartbeat()
    {
        const uint64_t now = Vantor::Infra::getElapsedMs();
        m_channel->heartbeat(now);
        m_channel->longTimeTaskDeal(now);
    }
    int send(CPacket& p) { return m_channel->send(p); }
    int recv(CPacket& p) { return m_channel->recv(p); }
    void pop() { m_channel->pop(); }
    int sendSpace() { return m_channel->getSendSpace(); }
    // Prints the state name and the channel's rate figures for a reader of the output.
    void report()
    {
        char state[64] = {0};
        CStateHelp::instance()->state2String(m_channel->getState(), state, sizeof state - 1);
        MapPortRate r;
        m_channel->query(r);
        std::printf("state %s\nrate recvKB=%" PRIu64 " sendKB=%" PRIu64 " recvRate=%.1f sendRate=%.1f avgRecv=%.1f "
                    "avgSend=%.1f ratio=%.1f seconds=%" PRIu64 "\n",
                    state, r.recvKBytes, r.sendKBytes, r.recvRate, r.sendRate, r.avgRecvRate, r.avgSendRate, r.ratio,
                    r.seconds);
        // Where this process's connection spent its time; read by people, not by the tests.
        char text[2048];
        std::printf("counters %s\n", ptcpCountersText(text, sizeof text));
    }
    void close()
    {
        // The id is taken before the pointer is released, since destroy needs it and the channel
        // cannot be reached after reset.
        const uint32_t id = m_channel->getId();
        m_channel.reset();
        CPtcpChannelMng::destroy(id);
    }

private:
    PtcpChannelPtr m_channel;
};
#else
// CPtcp as a user of the library sees it.
class Link : public IPtcpNotify {
public:
    // Creates the CPtcp with this Link as its notify target, sets its options, binds it to fd and
    // then connects or listens toward the peer; each step returns zero on success.
    bool open(int fd, const char* peerIp, int peerPort, bool active)
    {
        m_fd = fd;
        m_ptcp = new CPtcp(this, 0);
        const int on = 1, sendBuf = 0x20000, recvBuf = 0xFFFF, ackDelay = 10;
        m_ptcp->setsockopt(8, &on, sizeof on);
        m_ptcp->setsockopt(0, &sendBuf, sizeof sendBuf);
        m_ptcp->setsockopt(2, &recvBuf, sizeof recvBuf);
        m_ptcp->setsockopt(5, &ackDelay, sizeof ackDelay);
        if (m_ptcp->bind(fd) != 0)
            return false;
        return (active ? m_ptcp->connect(peerIp, peerPort) : m_ptcp->listen(peerIp, peerPort)) == 0;
    }
    // Written only by the onConnect and onException callbacks below; atomic so they can be written
    // and read without a lock.
    bool connected() { return m_connected; }
    bool broken() { return m_broken; }
    // Nothing to drive here; present so the loops are the same for both kinds of Link.
    void heartbeat() {}
    int send(CPacket& p) { return m_ptcp->send(p, nullptr); }
    int recv(CPacket& p) { return m_ptcp->recv(p, true); }
    void pop() { m_ptcp->pop(); }
    // A failed query yields 0, which main's final wait treats as space not yet free.
    int sendSpace()
    {
        int v = 0;
        return m_ptcp->getsockopt(6, &v, sizeof v) == 0 ? v : 0;
    }
    void report()
    {
        PtcpPerform p;
        m_ptcp->perform(&p, false);
        std::printf("state connected\nperform sent=%" PRIu64 " recv=%" PRIu64 " srtt=%u rto=%u sendRate=%.1f "
                    "recvRate=%.1f\n",
                    p.bytesSent, p.bytesRecv, p.srtt, p.rto, p.sendRate, p.recvRate);
    }
    // Closes the CPtcp, then the descriptor handed to open.
    void close()
    {
        m_ptcp->close();
        ::close(m_fd);
    }

    // Any result other than 1 counts as connected.
    void onConnect(int result) override { m_connected = result != 1; }
    void onException(int) override { m_broken = true; }
    void onClose() override {}

private:
    int m_fd = -1;
    CPtcp* m_ptcp = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_broken{false};
};
#endif

// Binds an IPv4 UDP socket to ip:port; a failed socket, an address inet_pton cannot parse or a
// failed bind each print through perror and give -1.
int udpSocket(const char* ip, int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::inet_pton(AF_INET, ip, &sa.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        std::perror("bind");
        return -1;
    }
    return fd;
}

// Always false, so callers can report and return in one statement.
bool fail(const char* what)
{
    std::fprintf(stderr, "ptcp_copy: %s\n", what);
    return false;
}

// Short sleep for passes that moved nothing, so a waiting loop does not spin.
void idle()
{
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

// The whole file, length first.
bool sendFile(Link& link, FILE* in, uint64_t size, const std::chrono::steady_clock::time_point& deadline)
{
    // The length in 8 bytes, lowest first: byte i is size >> 8*i, so a size of 3000 (0xBB8) gives
    // B8, 0B, then six zeros.
    CPacket head(8);
    for (int i = 0; i < 8; ++i)
        head.getBuffer()[i] = static_cast<uint8_t>(size >> (8 * i));
    // Data is held back until the length packet is accepted, so the receiver always sees the
    // length first.
    bool headSent = false;
    uint64_t sent = 0;
    // A chunk read from the file but not yet accepted; it survives a refused send and is retried
    // on a later pass without reading the file again.
    CPacket pending;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return fail("time is up while sending");
        link.heartbeat();
        if (link.broken())
            return fail("link broken while sending");
        bool progress = false;
        if (!headSent && link.send(head) > 0)
            headSent = progress = true;
        while (headSent && sent < size) {
            if (!pending.valid()) {
                // The smaller of what is left and kChunk; with a 3000-byte file and 2800 bytes
                // sent, n is 200.
                const size_t n = size - sent < kChunk ? static_cast<size_t>(size - sent) : kChunk;
                pending = CPacket(n);
                if (!pending.valid() || std::fread(pending.getBuffer(), 1, n, in) != n)
                    return fail("cannot read the file");
            }
            // A send that returns 0 or less leaves the chunk pending; the outer loop goes round to
            // heartbeat and try again.
            if (link.send(pending) <= 0)
                break;
            sent += pending.size();
            pending.reset();
            progress = true;
        }
        CPacket answer;
        // Success needs the whole file handed over and then the receiver's answer, seen here as a
        // recv returning 1.
        if (sent == size && headSent && link.recv(answer) == 1) {
            link.pop();
            return true;
        }
        if (!progress)
            idle();
    }
}

bool recvFile(Link& link, FILE* out, const std::chrono::steady_clock::time_point& deadline)
{
    // Negative until the 8-byte length packet arrives; every packet after it is file data.
    int64_t size = -1;
    uint64_t got = 0;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline)
            return fail("time is up while receiving");
        link.heartbeat();
        if (link.broken())
            return fail("link broken while receiving");
        bool progress = false;
        CPacket p;
        while (link.recv(p) > 0) {
            progress = true;
            if (size < 0) {
                // The first packet must be the length alone; any other size means the stream did
                // not start the way sendFile starts it.
                if (p.size() != 8)
                    return fail("no length first");
                uint64_t v = 0;
                for (int i = 0; i < 8; ++i)
                    v |= static_cast<uint64_t>(p.getBuffer()[i]) << (8 * i);
                size = static_cast<int64_t>(v);
            } else {
                // A packet that would go past the announced length fails the copy rather than
                // writing extra bytes.
                if (got + p.size() > static_cast<uint64_t>(size))
                    return fail("more data than announced");
                if (std::fwrite(p.getBuffer(), 1, p.size(), out) != p.size())
                    return fail("cannot write the file");
                got += p.size();
            }
            // Each packet is popped once consumed, and p is cleared before the next recv.
            link.pop();
            p = CPacket();
        }
        // With an empty file the length packet alone sets size to 0; got is already 0, so the
        // answer goes out at once.
        if (size >= 0 && got == static_cast<uint64_t>(size)) {
            CPacket done(1);
            done.getBuffer()[0] = 1;
            // The answer is retried until the link takes it, giving up on the deadline or a broken
            // link.
            while (link.send(done) <= 0) {
                if (std::chrono::steady_clock::now() > deadline || link.broken())
                    return fail("cannot answer");
                idle();
            }
            return true;
        }
        if (!progress)
            idle();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Fewer than seven arguments is a usage error with exit 2, set apart from the 1 of a failed
    // copy.
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: %s send|recv LOCAL_IP LOCAL_PORT PEER_IP PEER_PORT FILE connect|listen [SECONDS]\n",
                     argv[0]);
        return 2;
    }
    Vantor::Infra::setLogLevel(2);
    // Anything other than "send" receives, and anything other than "connect" listens.
    const bool sending = std::strcmp(argv[1], "send") == 0;
    const bool active = std::strcmp(argv[7], "connect") == 0;
    // One deadline, 120 s unless given, covers connecting and the whole copy.
    const int seconds = argc > 8 ? std::atoi(argv[8]) : 120;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::srand(static_cast<unsigned>(::getpid()));

    const int fd = udpSocket(argv[2], std::atoi(argv[3]));
    if (fd < 0)
        return 1;
    // The file is opened before the link, so a bad path fails without touching the network.
    FILE* file = std::fopen(argv[6], sending ? "rb" : "wb");
    if (!file) {
        fail("cannot open the file");
        return 1;
    }
    uint64_t size = 0;
    if (sending) {
        // The size comes from seeking to the end; the position is then put back to the start for
        // sendFile.
        std::fseek(file, 0, SEEK_END);
        size = static_cast<uint64_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
    }

    Link link;
    if (!link.open(fd, argv[4], std::atoi(argv[5]), active)) {
        fail("open failed");
        return 1;
    }
    // A channel gives up an open, listening or not, 10 s after it began: a peer started later
    // than that finds no one. The time waited tells that from a failure at once.
    const auto opened = std::chrono::steady_clock::now();
    // Each pass drives the link and checks for a break or the deadline before sleeping.
    while (!link.connected()) {
        link.heartbeat();
        if (link.broken() || std::chrono::steady_clock::now() > deadline) {
            const long long waited = static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened)
                    .count());
            std::fprintf(stderr, "ptcp_copy: no connection after %lld ms\n", waited);
            return 1;
        }
        idle();
    }
    std::printf("connected\n");
    // Flushed so a process watching the output sees "connected" before the copy starts.
    std::fflush(stdout);
    const bool ok = sending ? sendFile(link, file, size, deadline) : recvFile(link, file, deadline);
    std::fclose(file);
    if (ok && sending) {
        // The peer holds everything; stay a moment so the answer gets its acknowledgement.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else if (ok) {
        // Until the answer is acknowledged, or a few seconds at most.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits while the send space is below 0x20000, the figure open gives as sendBuf, so it
        // ends once nothing sent is still outstanding; it also stops on a break or after 5 s.
        while (std::chrono::steady_clock::now() < until && !link.broken() && link.sendSpace() < 0x20000)
            idle();
    }
    // The figures are printed whether the copy worked or not.
    link.report();
    std::printf("%s\n", ok ? "done" : "failed");
    std::fflush(stdout);
    link.close();
    return ok ? 0 : 1;
}

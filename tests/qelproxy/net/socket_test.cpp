/*
 * Checks the Socket wrapper over TCP and UDP on loopback: port choosing, bind, datagram send and
 * receive, waiting on high descriptors, wrapping existing descriptors, the option table, setup of
 * new descriptors, connect with and without a timeout, accept, stream send and receive, and
 * gathered sends with consumeIoVec. Listener and TcpPair build raw loopback peers so that each
 * side can be checked directly against the kernel. Timeouts are in milliseconds. In these tests 0
 * means "do not wait", and a receive with nothing there returns 0 instead of -1.
 */
#include "nattraver/net/Socket.h"

#include "Infra3/Time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor::NATTraver;
using Vantor::Infra::getElapsedMs;

namespace {

// A listening TCP socket on loopback with a kernel-chosen port.
struct Listener {
    int fd = -1;
    unsigned short port = 0;
    // Binding port 0 lets the kernel choose a free port, and getsockname reads that port back.
    explicit Listener(int backlog = 8)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd, backlog);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd); }
};

// A loopback port nobody listens on.
unsigned short closedPort()
{
    Listener l;
    // The port is free again once l closes, so a connect to it is refused unless something else
    // takes it in between.
    return l.port; // closed again when l goes
}

// Connected pair: ours (client) and the accepted raw descriptor.
struct TcpPair {
    Listener listener;
    Socket client{false};
    int server = -1;
    TcpPair()
    {
        Address to("127.0.0.1", listener.port);
        // The client connects through the wrapper with a 1 s timeout; the server side stays a raw
        // accepted descriptor.
        EXPECT_EQ(client.connect(to, 1000), 0);
        server = ::accept(listener.fd, nullptr, nullptr);
    }
    ~TcpPair() { ::close(server); }
};

std::string readAll(int fd, size_t want)
{
    std::string out;
    char buf[65536];
    // Reads until want bytes have arrived, or until EOF or an error, so a short result means the
    // peer closed.
    while (out.size() < want) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

} // namespace

TEST(SocketPort, ChooserTriesAtMost30000PortsAllInRange)
{
    int attempts = 0;
    bool inRange = true;
    // The callback rejects every candidate, so choosePort runs out of tries and returns 0.
    unsigned short port = choosePort([&](unsigned short p) {
        ++attempts;
        inRange = inRange && p >= 16759;
        return false;
    });
    EXPECT_EQ(port, 0);
    EXPECT_EQ(attempts, 30000);
    EXPECT_TRUE(inRange);
}

TEST(SocketPort, ConsecutiveChoicesStartAtDifferentPorts)
{
    std::vector<unsigned short> starts;
    for (int call = 0; call < 3; ++call) {
        int n = 0;
        unsigned short chosen = choosePort([&](unsigned short p) {
            if (n++ == 0)
                starts.push_back(p);
            // Each call needs five tries: four failures, then a success on the fifth.
            return n == 5; // fifth try succeeds
        });
        EXPECT_NE(chosen, 0);
    }
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NE(starts[0], starts[1]);
    EXPECT_NE(starts[1], starts[2]);
    // The counter moved on by the failed tries as well: 1 + 4 between calls.
    EXPECT_EQ((starts[1] - starts[0] + 48777) % 48777, 5);
}

TEST(Socket, BindToPortZeroLeavesTheChosenPortInTheAddress)
{
    Socket s(true);
    Address a("127.0.0.1", 0);
    ASSERT_EQ(s.bind(a), 0);
    // bind writes the chosen port back into a. The 16759 floor shows the port came from the
    // chooser's range and not from the kernel.
    EXPECT_GE(a.getPort(), 16759);
    Address local;
    ASSERT_EQ(s.getLocalAddress(local), 0);
    EXPECT_EQ(local.getPort(), a.getPort());
    EXPECT_STREQ(local.getIP(), "127.0.0.1");
}

TEST(Socket, DatagramRoundTripAndReceiveRules)
{
    Socket rx(true), tx(true);
    Address at("127.0.0.1", 0);
    ASSERT_EQ(rx.bind(at), 0);
    Address txAt("127.0.0.1", 0);
    ASSERT_EQ(tx.bind(txAt), 0);

    EXPECT_EQ(tx.sendTo("hello", 5, at), 5);
    char buf[64];
    Address from;
    EXPECT_EQ(rx.recvFrom(buf, sizeof buf, from, 1000), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(from.getPort(), txAt.getPort());

    EXPECT_EQ(tx.sendTo("", 0, at), 0);
    // A zero-length datagram arrives but counts as a failed receive with -1.
    EXPECT_EQ(rx.recvFrom(buf, sizeof buf, from, 1000), -1); // empty datagram
    EXPECT_EQ(rx.recvFrom(buf, sizeof buf, from, 0), 0);     // nothing there: would block

    uint64_t t0 = getElapsedMs();
    // With a 100 ms wait and nothing arriving, the receive returns -1 after about that long.
    EXPECT_EQ(rx.recvFrom(buf, sizeof buf, from, 100), -1);
    EXPECT_GE(getElapsedMs() - t0, 90u);

    char notConnected[4];
    // A receive on a datagram socket that was never connected returns -1.
    EXPECT_EQ(rx.recv(notConnected, 4, 0), -1);
}

TEST(Socket, WaitsOnDescriptorsBeyondTheSelectSetLimit)
{
    rlimit lim;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_cur < 1600) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max < 1600 ? lim.rlim_max : 1600;
        ::setrlimit(RLIMIT_NOFILE, &raised);
        ::getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 1600)
        GTEST_SKIP() << "descriptor limit too low to reach past FD_SETSIZE";
    int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The raw descriptor is duplicated to 1500 or above, past FD_SETSIZE, and then closed, leaving
    // only the high copy.
    int high = ::fcntl(raw, F_DUPFD_CLOEXEC, 1500);
    ::close(raw);
    ASSERT_GE(high, FD_SETSIZE);
    // The wrapper owns high and closes it when s goes out of scope.
    Socket s(high, true);
    Address at("127.0.0.1", 0);
    ASSERT_EQ(s.bind(at), 0);
    Socket tx(true);
    EXPECT_EQ(tx.sendTo("x", 1, at), 1);
    char buf[8];
    Address from;
    EXPECT_EQ(s.recvFrom(buf, sizeof buf, from, 1000), 1);
    timeval tv{0, 20000};
    // select returns 0 when the 20 ms pass with nothing ready, even on a descriptor too high for
    // an fd_set.
    EXPECT_EQ(s.select(SOCK_WAIT_READ, &tv), 0);
}

TEST(Socket, WrappedDescriptorTakesItsTypeAndStaysOpenUnlessOwned)
{
    struct Case { int type; int want; bool own; };
    const Case cases[] = {{SOCK_DGRAM, 2, false}, {SOCK_STREAM, 1, false}, {SOCK_DGRAM, 2, true}};
    for (const Case& c : cases) {
        int fd = ::socket(AF_INET, c.type, 0);
        {
            Socket s(fd, c.own);
            // getType reports 2 for a datagram socket and 1 for a stream socket.
            EXPECT_EQ(s.getType(), c.want);
            EXPECT_EQ(s.getFamily(), AF_INET);
            // Wrapping a descriptor makes it non-blocking.
            EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
        }
        bool open = ::fcntl(fd, F_GETFD) != -1;
        // Only an owned descriptor is closed by the wrapper's destructor.
        EXPECT_EQ(open, !c.own);
        if (open)
            ::close(fd);
    }
}

TEST(Socket, OptionTable)
{
    Socket none(true);
    int v = 0;
    // Before any descriptor exists, both setting and reading an option fail.
    EXPECT_EQ(none.setOption(SOCKOPT_REUSEADDR, 1), -1);
    EXPECT_EQ(none.getOption(SOCKOPT_REUSEADDR, &v), -1);

    Socket s(false);
    Address any("127.0.0.1", 0);
    ASSERT_GE(s.createSocket(any), 0);
    struct Case { int number; int set; int setResult; int getResult; int got; };
    // Each row gives the option number, the value to set, and the expected set result, get result
    // and value read back. NONBLOCK can only be set, TYPE can only be read, NOOP accepts a set but
    // cannot be read, and the numbers 9, 10 and 99 fail both ways.
    const Case cases[] = {
        {SOCKOPT_REUSEADDR, 1, 0, 0, 1},
        {SOCKOPT_REUSEPORT, 1, 0, 0, 1},
        {SOCKOPT_NODELAY, 1, 0, 0, 1},
        {SOCKOPT_SNDTIMEO, 1500, 0, 0, 1500},
        {SOCKOPT_RCVTIMEO, 400, 0, 0, 400},
        {SOCKOPT_TTL, 17, 0, 0, 17},
        {SOCKOPT_NONBLOCK, 1, 0, -1, 0},
        {9, 1, -1, -1, 0},
        {10, 1, -1, -1, 0},
        {SOCKOPT_NOOP, 1, 0, -1, 0},
        {SOCKOPT_TYPE, 1, -1, 0, 1},
        {99, 1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.setOption(c.number, c.set), c.setResult) << c.number;
        int got = 0;
        EXPECT_EQ(s.getOption(c.number, &got), c.getResult) << c.number;
        if (c.getResult == 0) {
            EXPECT_EQ(got, c.got) << c.number;
        }
    }
    Socket d(true);
    ASSERT_GE(d.createSocket(any), 0);
    int type = 0;
    EXPECT_EQ(d.getOption(SOCKOPT_TYPE, &type), 0);
    // The other wrapper's descriptor reports type 2, while s above reported 1.
    EXPECT_EQ(type, 2);
}

TEST(Socket, NewDescriptorsGetTheLibraryBuffersAndModes)
{
    Socket s(false);
    Address any("127.0.0.1", 0);
    int fd = s.createSocket(any);
    ASSERT_GE(fd, 0);
    // A second createSocket returns the same descriptor instead of opening a new one.
    EXPECT_EQ(s.createSocket(any), fd); // an existing descriptor is kept
    int snd = 0, rcv = 0, nodelay = 0;
    socklen_t len = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, &len);
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, &len);
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_EQ(snd, 2 * 65536); // Linux reports twice what was asked
    // The receive buffer asked for is 262144 bytes and the kernel reports it doubled, matching the
    // send buffer check above.
    EXPECT_EQ(rcv, 2 * 262144);
    EXPECT_EQ(nodelay, 1);
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    s.close();
    // close resets the descriptor to -1 and clears the connected state.
    EXPECT_EQ(s.getFd(), -1);
    EXPECT_FALSE(s.isConnected());
}

TEST(SocketConnect, ListeningPeerConnects)
{
    TcpPair pair;
    EXPECT_TRUE(pair.client.isConnected());
    EXPECT_GE(pair.server, 0);
    Address to("127.0.0.1", pair.listener.port);
    // A connect on an already connected socket returns 0 straight away.
    EXPECT_EQ(pair.client.connect(to, 0), 0); // already connected
}

TEST(SocketConnect, RefusedConnectFailsWithAndWithoutTimeout)
{
    // A refused port fails both without waiting and with a 500 ms timeout.
    for (int timeout : {0, 500}) {
        Socket s(false);
        Address to("127.0.0.1", closedPort());
        EXPECT_EQ(s.connect(to, timeout), -1) << timeout;
        EXPECT_FALSE(s.isConnected()) << timeout;
    }
}

// A listener whose accept queue is full drops new SYNs: the connect never completes.
TEST(SocketConnect, TimesOutAgainstAPeerThatDoesNotAnswer)
{
    // A backlog of 0 together with eight non-blocking connects fills the accept queue; the 100 ms
    // pause lets their handshakes settle first.
    Listener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(full.port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(fd);
    }
    ::usleep(100000);

    Socket waitless(false);
    Address to("127.0.0.1", full.port);
    // With a zero timeout, a connect that cannot complete at once returns -1.
    EXPECT_EQ(waitless.connect(to, 0), -1);
    EXPECT_FALSE(waitless.isConnected());

    Socket s(false);
    uint64_t t0 = getElapsedMs();
    EXPECT_EQ(s.connect(to, 300), -1);
    uint64_t took = getElapsedMs() - t0;
    EXPECT_FALSE(s.isConnected());
    // The 300 ms timeout must pass in full; 290 leaves some slack for the clock.
    EXPECT_GE(took, 290u);
    for (int fd : fillers)
        ::close(fd);
}

TEST(SocketStream, AcceptWaitsAndSetsUpTheNewDescriptor)
{
    Socket server(false);
    Address at("127.0.0.1", 0);
    ASSERT_EQ(server.bind(at), 0);
    ASSERT_EQ(server.listen(), 0);
    Address peer;
    // With a 50 ms wait and no client, accept returns -1.
    EXPECT_EQ(server.accept(peer, 50), -1); // nobody yet

    Socket client(false);
    ASSERT_EQ(client.connect(at, 1000), 0);
    int fd = server.accept(peer, 1000);
    ASSERT_GE(fd, 0);
    Address clientLocal;
    client.getLocalAddress(clientLocal);
    // The peer address from accept carries the client's local port.
    EXPECT_EQ(peer.getPort(), clientLocal.getPort());
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_EQ(nodelay, 1);
    // The accepted descriptor gets NODELAY and non-blocking mode, the same setup as descriptors
    // the wrapper creates itself.
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    ::close(fd);
}

TEST(SocketStream, SendRecvAndPeerClose)
{
    TcpPair pair;
    EXPECT_EQ(pair.client.send("abc", 3, 0), 3);
    EXPECT_EQ(readAll(pair.server, 3), "abc");
    ASSERT_EQ(::write(pair.server, "xyz", 3), 3);
    char buf[8];
    EXPECT_EQ(pair.client.recv(buf, sizeof buf, 1000), 3);
    EXPECT_EQ(pair.client.recv(buf, sizeof buf, 0), 0); // nothing more: would block
    ::close(pair.server);
    pair.server = -1;
    // Once the peer has closed, recv returns -1 instead of 0, so it is not confused with "would
    // block".
    EXPECT_EQ(pair.client.recv(buf, sizeof buf, 1000), -1);
}

TEST(SocketStream, SendReturnsWhatWentOutWhenThePeerStopsReading)
{
    TcpPair pair;
    std::vector<char> big(16 * 1024 * 1024, 'q');
    uint64_t t0 = getElapsedMs();
    // The peer never reads, so the kernel buffers fill up; send gives up after its 200 ms timeout
    // and returns the bytes accepted so far.
    int sent = pair.client.send(big.data(), static_cast<int>(big.size()), 200);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(big.size()));
    EXPECT_GE(getElapsedMs() - t0, 200u);
}

// Each row is the piece lengths, the bytes sent, the lengths expected afterwards, and how far each
// data pointer is expected to move.
struct ConsumeCase {
    std::vector<int> lengths;
    int sent;
    std::vector<int> left;
    std::vector<int> moved; // how far each data pointer went
};

TEST(SocketSendv, ConsumedBytesComeOffThePiecesInOrder)
{
    // For example, lengths {5,10,3} with 8 bytes sent use up the first piece (5) and 3 bytes of
    // the second, leaving {0,7,3}. With {0,4,4} and 5 sent, the empty piece is passed over, the
    // second piece is used up, and the third moves on by 1.
    const ConsumeCase cases[] = {
        {{5, 10, 3}, 8, {0, 7, 3}, {5, 3, 0}},
        {{5, 10, 3}, 15, {0, 0, 3}, {5, 10, 0}},
        {{5, 10, 3}, 18, {0, 0, 0}, {5, 10, 3}},
        {{0, 4, 4}, 5, {0, 0, 3}, {0, 4, 1}},
        {{5, 10, 3}, 0, {5, 10, 3}, {0, 0, 0}},
    };
    // Every piece starts at this buffer, so data - data gives how far a piece's pointer moved.
    static const char data[32] = {0};
    for (const ConsumeCase& c : cases) {
        std::vector<IoVec> items;
        for (int len : c.lengths)
            items.push_back({data, len});
        consumeIoVec(items.data(), static_cast<int>(items.size()), c.sent);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].len, c.left[i]) << "sent " << c.sent << " item " << i;
            EXPECT_EQ(items[i].data - data, c.moved[i]) << "sent " << c.sent << " item " << i;
        }
    }
}

// Large pieces against a slow reader: partial sends must resume at the right byte.
TEST(SocketSendv, ManyPiecesArriveWholeAndInOrder)
{
    TcpPair pair;
    std::vector<std::string> parts;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        // The pieces grow from 20000 to 58883 bytes, 1577660 bytes in all; letters cycle through
        // the alphabet so that pieces arriving out of order would show.
        parts.push_back(std::string(static_cast<size_t>(20000 + i * 997), static_cast<char>('a' + i % 26)));
        expected += parts.back();
    }
    std::vector<IoVec> items;
    for (const std::string& p : parts)
        items.push_back({p.data(), static_cast<int>(p.size())});
    std::string got;
    std::thread reader([&] {
        ::usleep(50000);
        got = readAll(pair.server, expected.size());
    });
    int sent = pair.client.sendv(items.data(), static_cast<int>(items.size()), 10000);
    reader.join();
    EXPECT_EQ(sent, static_cast<int>(expected.size()));
    EXPECT_TRUE(got == expected);
    // sendv consumes the caller's array in place, so every piece ends with length 0.
    for (const IoVec& it : items)
        EXPECT_EQ(it.len, 0);
}

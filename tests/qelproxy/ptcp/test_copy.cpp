// Files moved between two processes over PTCP: on 127.0.0.1, and across NAT 1 of the
// namespace test bed with random loss both ways.
#include "NetBed.h"
#include "PtcpUdp.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <random>
#include <regex>
#include <sstream>

namespace {

std::string tempDir()
{
    char tmpl[] = "/tmp/ptcpcopyXXXXXX";
    const char* d = ::mkdtemp(tmpl);
    return d ? d : "";
}

void writeRandomFile(const std::string& path, size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> block(16384);
    std::ofstream out(path, std::ios::binary);
    for (size_t done = 0; done < size;) {
        for (uint32_t& w : block)
            w = rng();
        const size_t n = std::min(size - done, block.size() * sizeof(uint32_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

std::string sha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::string hex;
    char b[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return hex;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

pid_t start(const std::vector<std::string>& argv, const std::string& log)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::_Exit(127);
    }
    return pid;
}

// Exit status once the process has ended, leaving it for its owner to reap.
int waitExit(pid_t pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
        return -1;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

int freePort()
{
    ptcpudp::UdpSocket s;
    return s.port;
}

// The channel's figures as the tool prints them.
struct Figures {
    std::string state;
    uint64_t recvKB = 0, sendKB = 0, seconds = 0;
    double recvRate = 0, sendRate = 0, avgRecv = 0, avgSend = 0, ratio = -1;
};

Figures figures(const std::string& log)
{
    Figures f;
    std::smatch m;
    if (std::regex_search(log, m, std::regex("state ([^\n]+)")))
        f.state = m[1];
    if (std::regex_search(log, m,
                          std::regex("recvKB=(\\d+) sendKB=(\\d+) recvRate=([\\d.]+) sendRate=([\\d.]+) "
                                     "avgRecv=([\\d.]+) avgSend=([\\d.]+) ratio=([\\d.]+) seconds=(\\d+)"))) {
        f.recvKB = std::stoull(m[1]);
        f.sendKB = std::stoull(m[2]);
        f.recvRate = std::stod(m[3]);
        f.sendRate = std::stod(m[4]);
        f.avgRecv = std::stod(m[5]);
        f.avgSend = std::stod(m[6]);
        f.ratio = std::stod(m[7]);
        f.seconds = std::stoull(m[8]);
    }
    return f;
}

// Sender and receiver figures of one file of size bytes: the 8-byte length comes first.
void expectPlausible(const Figures& sender, const Figures& receiver, size_t size)
{
    EXPECT_EQ(sender.state, "ptcp channel Conn Success");
    EXPECT_EQ(receiver.state, "ptcp channel Conn Success");
    EXPECT_EQ(sender.sendKB, (size + 8) >> 10);
    EXPECT_EQ(receiver.recvKB, (size + 8) >> 10);
    EXPECT_EQ(sender.recvKB, 0u); // the one-byte answer
    EXPECT_GT(sender.sendRate, 0.0);
    EXPECT_GT(receiver.recvRate, 0.0);
    EXPECT_EQ(sender.ratio, 0.0);
    EXPECT_EQ(receiver.ratio, 0.0);
    // Averages over whole seconds since the open, printed with one decimal.
    if (receiver.seconds > 0) {
        EXPECT_NEAR(receiver.avgRecv, static_cast<double>(receiver.recvKB) * 8 / receiver.seconds, 0.05);
    }
    if (sender.seconds > 0) {
        EXPECT_NEAR(sender.avgSend, static_cast<double>(sender.sendKB) * 8 / sender.seconds, 0.05);
    }
    EXPECT_EQ(sender.avgRecv, 0.0); // under one kilobyte received
    EXPECT_EQ(receiver.avgSend, 0.0);
}

struct CopyRun {
    std::string dir, src, dst;
    explicit CopyRun(size_t size)
    {
        dir = tempDir();
        src = dir + "/src.bin";
        dst = dir + "/dst.bin";
        writeRandomFile(src, size, static_cast<uint32_t>(size));
    }
    ~CopyRun()
    {
        std::remove(src.c_str());
        std::remove(dst.c_str());
        std::remove((dir + "/send.log").c_str());
        std::remove((dir + "/recv.log").c_str());
        ::rmdir(dir.c_str());
    }
};

void copyOnLoopback(const char* tool, size_t size)
{
    CopyRun r(size);
    const int ps = freePort(), pr = freePort();
    const pid_t recv = start(
        {tool, "recv", "127.0.0.1", std::to_string(pr), "127.0.0.1", std::to_string(ps), r.dst, "listen", "200"},
        r.dir + "/recv.log");
    const pid_t send = start(
        {tool, "send", "127.0.0.1", std::to_string(ps), "127.0.0.1", std::to_string(pr), r.src, "connect", "200"},
        r.dir + "/send.log");
    int st = 0;
    ASSERT_EQ(::waitpid(send, &st, 0), send);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << readFile(r.dir + "/send.log");
    ASSERT_EQ(::waitpid(recv, &st, 0), recv);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << readFile(r.dir + "/recv.log");
    EXPECT_EQ(sha256(r.dst), sha256(r.src));
    if (std::string(tool) == PTCP_CHANNEL_COPY)
        expectPlausible(figures(readFile(r.dir + "/send.log")), figures(readFile(r.dir + "/recv.log")), size);
}

} // namespace

TEST(PtcpCopy, ChannelMoves64MiBOnLoopback)
{
    copyOnLoopback(PTCP_CHANNEL_COPY, 64u << 20);
}

// The tool that knows only the public header and libqelproxy.so.
TEST(PtcpCopy, PublicInterfaceMovesAFile)
{
    copyOnLoopback(PTCP_COPY, 4u << 20);
}

// The receiver on the server and, once its port is bound, the sender behind NAT 1: the
// client opens, the server answers towards NAT 1's public side, which keeps the client's port.
static void startThroughNat(qelnetbed::NetBed& bed, const CopyRun& r, pid_t& server, pid_t& client)
{
    const int clientPort = 41001, serverPort = 41002;
    server = bed.spawn(qelnetbed::Role::Server,
                       {PTCP_CHANNEL_COPY, "recv", qelnetbed::kServerIp, std::to_string(serverPort),
                        qelnetbed::kNat1PublicIp, std::to_string(clientPort), r.dst, "listen", "200"},
                       r.dir + "/recv.log");
    ASSERT_GT(server, 0);
    {
        qelnetbed::NsScope in(bed, qelnetbed::Role::Server);
        ASSERT_TRUE(in.ok());
        ASSERT_TRUE(qelnetbed::waitUdpBound(qelnetbed::kServerIp, serverPort, 5000));
    }
    client = bed.spawn(qelnetbed::Role::Client,
                       {PTCP_CHANNEL_COPY, "send", qelnetbed::kClientIp, std::to_string(clientPort),
                        qelnetbed::kServerIp, std::to_string(serverPort), r.src, "connect", "200"},
                       r.dir + "/send.log");
    ASSERT_GT(client, 0);
}

// 8 MiB from the client behind NAT 1 to the server, on a bed set up with opt.
static void copyThroughNat(const qelnetbed::NetBedOptions& opt)
{
    qelnetbed::NetBed bed(opt);
    QEL_NETBED_START(bed);
    std::printf("%s", bed.impairment().c_str());
    const size_t size = 8u << 20;
    CopyRun r(size);
    pid_t server = -1, client = -1;
    startThroughNat(bed, r, server, client);
    if (testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(waitExit(client), 0) << readFile(r.dir + "/send.log");
    EXPECT_EQ(waitExit(server), 0) << readFile(r.dir + "/recv.log");
    bed.end(client);
    bed.end(server);
    EXPECT_EQ(sha256(r.dst), sha256(r.src));
    expectPlausible(figures(readFile(r.dir + "/send.log")), figures(readFile(r.dir + "/recv.log")), size);
}

TEST(PtcpCopy, ChannelMoves8MiBThroughNatWithLoss)
{
    qelnetbed::NetBedOptions opt;
    opt.lossPercent = 2;
    copyThroughNat(opt);
}

// A link as users meet it: 20 ms round trip, 2 % loss each way (the link emulator).
TEST(PtcpCopy, ChannelMoves8MiBOverADelayedLossyLink)
{
    qelnetbed::NetBedOptions opt;
    for (qelnetbed::LinkShape* way : {&opt.nat1Out, &opt.nat1In}) {
        way->delayMs = 10;
        way->lossPercent = 2;
    }
    opt.linkSeed = 62;
    copyThroughNat(opt);
}

namespace {

// Exit status once the process has ended, -2 while it still runs; left for its owner to reap.
int exitIfEnded(pid_t pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0)
        return -1;
    if (info.si_pid == 0)
        return -2;
    return info.si_code == CLD_EXITED ? info.si_status : -1;
}

off_t fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

} // namespace

// The client's link goes down (every UDP packet through NAT 1 dropped) while the file moves,
// then comes back. Down 20 s: the transport tries again within seconds of the link's return,
// neither end's limits end the channel, and the file arrives whole. Down 40 s: both ends have
// given up, each 30 s after it last heard of the other, before the link returns.
TEST(PtcpCopy, ChannelCopyThroughAnOutage)
{
    struct {
        const char* name;
        int outageMs;
        bool survives;
    } cases[] = {{"down 20 s", 20000, true}, {"down 40 s", 40000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qelnetbed::NetBedOptions opt;
        for (qelnetbed::LinkShape* way : {&opt.nat1Out, &opt.nat1In})
            way->delayMs = 10; // 20 ms round trips: the copy takes seconds, not a blink
        qelnetbed::NetBed bed(opt);
        QEL_NETBED_START(bed);
        const size_t size = 8u << 20;
        CopyRun r(size);
        pid_t server = -1, client = -1;
        startThroughNat(bed, r, server, client);
        if (testing::Test::HasFatalFailure())
            return;
        using Clock = std::chrono::steady_clock;
        const auto began = Clock::now();
        while (fileSize(r.dst) < (1 << 20) && exitIfEnded(client) == -2 && Clock::now() < began + std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(fileSize(r.dst), 1 << 20) << readFile(r.dir + "/send.log") << readFile(r.dir + "/recv.log");
        ASSERT_LT(fileSize(r.dst), static_cast<off_t>(size)) << "the copy ended before the outage";
        ASSERT_TRUE(bed.setNat1UdpOutage(true));
        const auto wentDown = Clock::now();
        auto msSinceDown = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - wentDown).count();
        };
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const off_t heldAt = fileSize(r.dst); // what was on its way has landed by now
        long senderEnd = -1, receiverEnd = -1;
        off_t laterSize = -1; // before either end could give up (and flush what it held)
        while (msSinceDown() < c.outageMs) {
            if (laterSize < 0 && msSinceDown() >= 19000)
                laterSize = fileSize(r.dst);
            if (senderEnd < 0 && exitIfEnded(client) != -2)
                senderEnd = msSinceDown();
            if (receiverEnd < 0 && exitIfEnded(server) != -2)
                receiverEnd = msSinceDown();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(laterSize, heldAt) << "bytes arrived while the link was down";
        ASSERT_TRUE(bed.setNat1UdpOutage(false));
        if (c.survives) {
            EXPECT_EQ(senderEnd, -1) << readFile(r.dir + "/send.log");
            EXPECT_EQ(receiverEnd, -1) << readFile(r.dir + "/recv.log");
            EXPECT_EQ(waitExit(client), 0) << readFile(r.dir + "/send.log");
            EXPECT_EQ(waitExit(server), 0) << readFile(r.dir + "/recv.log");
            EXPECT_EQ(sha256(r.dst), sha256(r.src));
        } else {
            EXPECT_EQ(exitIfEnded(client), 1) << readFile(r.dir + "/send.log");
            EXPECT_EQ(exitIfEnded(server), 1) << readFile(r.dir + "/recv.log");
            EXPECT_GE(senderEnd, 29000);
            EXPECT_GE(receiverEnd, 29000);
            EXPECT_NE(readFile(r.dir + "/send.log").find("link broken while sending"), std::string::npos);
            EXPECT_NE(readFile(r.dir + "/recv.log").find("link broken while receiving"), std::string::npos);
        }
        bed.end(client);
        bed.end(server);
    }
}

// The loopback bed of the proxy channel tests and benchmark: a client channel and a device
// channel over UDP on 127.0.0.1, local TCP ends and an echo server.
#pragma once
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "Proxy/ProxyChannelServer.h"
#include "Proxy/ProxyPacket.h"
#include "PtcpUdp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace chanbed {

using namespace ptcpudp;
using namespace Vantor::Qel;
using Vantor::Memory::CPacket;
using Vantor::Memory::TSharedPtr;
using Vantor::NATTraver::ConnInfo;
using Vantor::NATTraver::Socket;

inline ConnInfo connInfo(const char* localIp, int localPort, const char* remoteIp, int remotePort)
{
    ConnInfo info;
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.local.address, sizeof info.local.address, "%s", localIp);
    info.local.port = localPort;
    std::snprintf(info.remote.address, sizeof info.remote.address, "%s", remoteIp);
    info.remote.port = remotePort;
    return info;
}

inline ConnInfo connInfo(int localPort, int remotePort)
{
    return connInfo("127.0.0.1", localPort, "127.0.0.1", remotePort);
}

inline TSharedPtr<Socket> adopt(UdpSocket& u)
{
    return TSharedPtr<Socket>(new Socket(u.release(), true));
}

// Small fixed socket buffers (no autotuning), so a stalled stream fills them soon.
inline void smallBuffers(int fd)
{
    const int size = 65536;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// A TCP socket on ip (127.0.0.1 when null); without listening, connects to it are refused
// while it is open.
inline int bindLoopback(int& port, bool listening, const char* ip = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    smallBuffers(fd);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (ip)
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || (listening && ::listen(fd, 128) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

inline int listenLoopback(int& port)
{
    return bindLoopback(port, true);
}

inline int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    smallBuffers(fd);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Echoes every connection until its peer closes, then closes it; or, with a reply size,
// writes that many bytes of randomBytes(reply, 99) and closes.
inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

class EchoServer {
public:
    // ip: another address of this namespace to listen on.
    explicit EchoServer(size_t reply = 0, const char* ip = nullptr) : m_reply(reply)
    {
        m_fd = bindLoopback(port, true, ip);
        m_accept = std::thread([this] { run(); });
    }
    ~EchoServer()
    {
        m_stop = true;
        m_accept.join();
        ::close(m_fd);
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& t : m_conns)
            t.join();
    }
    int port = 0;
    std::atomic<int> accepted{0};

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            ++accepted;
            std::lock_guard<std::mutex> g(m_lock);
            m_conns.emplace_back([this, c] { echo(c); });
        }
    }
    void echo(int c)
    {
        if (m_reply) {
            const auto data = randomBytes(m_reply, 99);
            for (size_t off = 0; off < data.size() && !m_stop;) {
                const ssize_t w = ::write(c, data.data() + off, data.size() - off);
                if (w <= 0)
                    break;
                off += static_cast<size_t>(w);
            }
            ::close(c);
            return;
        }
        char buf[16384];
        while (!m_stop) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::write(c, buf + off, static_cast<size_t>(n - off));
                if (w <= 0)
                    break;
                off += w;
            }
        }
        ::close(c);
    }
    size_t m_reply;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    std::mutex m_lock;
    std::vector<std::thread> m_conns;
};

// The periodic calls of both owners, on a thread of the test.
class Driver {
public:
    explicit Driver(std::function<void()> tick, std::function<void()> second)
        : m_thread([this, tick, second] {
              int n = 0;
              while (!m_stop) {
                  tick();
                  if (++n % 100 == 0)
                      second();
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~Driver()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A client channel and a device channel joined over loopback UDP.
struct ChannelPair {
    TSharedPtr<CProxyClientConfig> clientConfig{new CProxyClientConfig};
    TSharedPtr<CProxyServerConfig> deviceConfig{new CProxyServerConfig};
    std::unique_ptr<CProxyChannelServer> device;
    std::unique_ptr<CProxyChannelClient> client;

    // One end of the UDP link: its socket and addresses as seen from that end.
    struct End {
        TSharedPtr<Socket> socket;
        ConnInfo conn;
    };

    ChannelPair()
    {
        UdpSocket sc, sd;
        const int pc = sc.port, pd = sd.port;
        build(End{adopt(sd), connInfo(pd, pc)}, End{adopt(sc), connInfo(pc, pd)});
    }
    ChannelPair(const End& deviceEnd, const End& clientEnd) { build(deviceEnd, clientEnd); }
    void build(const End& deviceEnd, const End& clientEnd)
    {
        device.reset(new CProxyChannelServer("client-one", deviceEnd.socket, deviceEnd.conn, 7, deviceConfig, 1,
                                             ChannelSwitchHandler()));
        P2PLinkThroughInfo info;
        info.deviceId = "device-one";
        info.socket = clientEnd.socket;
        info.connInfo = clientEnd.conn;
        info.streamType = 7;
        info.peerVersion = "5.3.1";
        client.reset(new CProxyChannelClient(info, linkThroughP2P, ServerInfo(), clientConfig, TraversalInfoHandler()));
    }
    ~ChannelPair()
    {
        client.reset();
        device.reset();
    }
    bool open()
    {
        return waitFor([&] {
            client->heartbeat();
            device->heartbeat();
            return client->getState() == ProxyChannelConnSuccess && device->getState() == ProxyChannelConnSuccess;
        });
    }
    std::unique_ptr<Driver> drive()
    {
        return std::unique_ptr<Driver>(new Driver(
            [this] {
                client->heartbeat();
                device->heartbeat();
            },
            [this] {
                const uint64_t now = Vantor::Infra::getElapsedMs();
                client->longTimeTaskDeal(now);
                device->longTimeTaskDeal(now);
            }));
    }
};

// Pairs the device channel whose id a Resume named with the channel it came on, as the
// device-side proxy does; false when either is not among channels.
inline bool pairDeviceChannels(std::initializer_list<CProxyChannelServer*> channels, uint32_t resumeId, uint32_t ownId)
{
    CProxyChannelServer* from = nullptr;
    CProxyChannelServer* to = nullptr;
    for (CProxyChannelServer* d : channels) {
        if (d && d->getChannelId() == resumeId)
            from = d;
        if (d && d->getChannelId() == ownId)
            to = d;
    }
    if (!from || !to)
        return false;
    from->setSwitchChannelId(ownId);
    to->setSwitchChannelId(resumeId);
    return true;
}

// A local TCP connection carried by the client channel to port; returns the end the test uses.
inline int openSession(CProxyChannelClient& client, int port)
{
    int lp = 0;
    const int l = listenLoopback(lp);
    const int mine = connectLoopback(lp);
    const int accepted = ::accept(l, nullptr, nullptr);
    ::close(l);
    client.createTcpSession(accepted, "127.0.0.1", static_cast<uint16_t>(port));
    return mine;
}

// How RawDevice makes its client channel.
struct ClientOptions {
    LinkThroughType type = linkThroughRelay;
    const char* version = "";
    int linkSwitch = -1; // -1: the option's default
    TraversalInfoHandler handler;
    ServerInfo server;
};

// A raw PTCP channel plays the device against one client channel.
struct RawDevice {
    TSharedPtr<CProxyClientConfig> config{new CProxyClientConfig};
    std::unique_ptr<CProxyChannelClient> client;
    PtcpChannelPtr raw;
    uint32_t rawId = 0;

    explicit RawDevice(const ClientOptions& o = ClientOptions())
    {
        UdpSocket sc, sd;
        const int pc = sc.port, pd = sd.port;
        CPtcpChannelMng::create(raw, 0, 0x20000, 0x20000, PtcpReadCallback(), connInfo(pd, pc), adopt(sd), "client-one",
                                1);
        rawId = raw->getId();
        raw->listen();
        P2PLinkThroughInfo info;
        info.deviceId = "device-one";
        info.socket = adopt(sc);
        info.connInfo = connInfo(pc, pd);
        info.peerVersion = o.version;
        if (o.linkSwitch >= 0)
            config->setConfig(PROXY_OPTION_LINK_SWITCH, o.linkSwitch);
        client.reset(new CProxyChannelClient(info, o.type, o.server, config, o.handler));
    }
    ~RawDevice()
    {
        client.reset();
        raw.reset();
        CPtcpChannelMng::destroy(rawId);
    }
    bool open()
    {
        return waitFor([&] {
            client->heartbeat();
            return client->getState() == ProxyChannelConnSuccess && raw->getState() == PtcpChannelConnSuccess;
        });
    }
    void send(CPacket p) { ASSERT_GT(raw->send(p), 0); }
    // Collects what arrives while the client's heartbeat runs, until want holds.
    bool until(const std::function<bool()>& want, int ms = 3000)
    {
        return waitFor(
            [&] {
                client->heartbeat();
                CPacket p;
                while (raw->recv(p) > 0) {
                    raw->pop();
                    if (checkQelPacket(p))
                        got.push_back(p);
                }
                return want();
            },
            ms);
    }
    int count(int type, uint32_t id = 0, int code = -1)
    {
        int n = 0;
        for (CPacket& p : got)
            if (qelPacketType(p) == type && (id == 0 || qelSessionId(p) == id) && (code < 0 || qelAckCode(p) == code))
                ++n;
        return n;
    }
    std::vector<CPacket> got;
};

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Writes data on fd while reading the same number of bytes back.
inline std::vector<uint8_t> roundTrip(int fd, const std::vector<uint8_t>& data, int limitMs = 20000)
{
    std::vector<uint8_t> got;
    got.reserve(data.size());
    size_t sent = 0;
    const uint64_t end = Vantor::Infra::getElapsedMs() + static_cast<uint64_t>(limitMs);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (got.size() < data.size() && Vantor::Infra::getElapsedMs() < end) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < data.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        if ((p.revents & POLLOUT) && sent < data.size()) {
            const ssize_t w = ::write(fd, data.data() + sent, std::min<size_t>(data.size() - sent, 8192));
            if (w > 0)
                sent += static_cast<size_t>(w);
        }
        if (p.revents & (POLLIN | POLLHUP)) {
            uint8_t buf[16384];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
        }
    }
    return got;
}

// Numbers 0, 1, 2 ... as 32-bit words through an echo, checked word by word as they come
// back: a lost, repeated or reordered byte shows as a wrong word.
struct NumberedStream {
    explicit NumberedStream(int fd) : m_fd(fd)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_thread = std::thread([this] { run(); });
    }
    // A test left early by a failed assertion: the thread stops where it is, instead of
    // its joinable std::thread ending the whole program.
    ~NumberedStream()
    {
        m_abandoned = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Stops writing, then waits until every written word is back.
    void finish()
    {
        m_stopWriting = true;
        m_thread.join();
    }
    uint32_t written() const { return m_next.load(); }
    uint32_t checked() const { return m_checked.load(); }
    bool broken() const { return m_broken.load(); }

private:
    void run()
    {
        std::vector<uint8_t> in;
        uint64_t lastProgress = Vantor::Infra::getElapsedMs();
        while (!m_broken && !m_abandoned) {
            const bool writing = !m_stopWriting;
            if (!writing && m_checked == m_next)
                return;
            // A stream that has stood still for 10 s is broken.
            if (Vantor::Infra::getElapsedMs() > lastProgress + 10000) {
                m_broken = true;
                return;
            }
            pollfd p{m_fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            if (writing && (p.revents & POLLOUT)) {
                uint32_t words[256];
                for (uint32_t i = 0; i < 256; ++i)
                    words[i] = htonl(m_next + i);
                const ssize_t w = ::write(m_fd, words, sizeof words);
                // Whole words only, so the next write goes on where this one stopped.
                if (w > 0) {
                    const size_t whole = static_cast<size_t>(w) / 4 * 4;
                    if (whole != static_cast<size_t>(w)) {
                        // Finish the split word before anything else.
                        const uint8_t* rest = reinterpret_cast<const uint8_t*>(words) + w;
                        size_t left = 4 - static_cast<size_t>(w) % 4;
                        while (left > 0 && !m_abandoned) {
                            const ssize_t more = ::write(m_fd, rest, left);
                            if (more > 0) {
                                rest += more;
                                left -= static_cast<size_t>(more);
                            }
                        }
                        m_next += static_cast<uint32_t>(whole / 4 + 1);
                    } else {
                        m_next += static_cast<uint32_t>(whole / 4);
                    }
                }
            }
            if (p.revents & (POLLIN | POLLHUP)) {
                uint8_t buf[8192];
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n <= 0) {
                    m_broken = true;
                    return;
                }
                in.insert(in.end(), buf, buf + n);
                size_t off = 0;
                for (; off + 4 <= in.size(); off += 4) {
                    uint32_t word;
                    std::memcpy(&word, in.data() + off, 4);
                    if (ntohl(word) != m_checked) {
                        m_broken = true;
                        return;
                    }
                    ++m_checked;
                }
                in.erase(in.begin(), in.begin() + static_cast<long>(off));
                lastProgress = Vantor::Infra::getElapsedMs();
            }
        }
    }
    int m_fd;
    std::atomic<bool> m_stopWriting{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_broken{false};
    std::atomic<uint32_t> m_next{0};
    std::atomic<uint32_t> m_checked{0};
    std::thread m_thread;
};

} // namespace chanbed

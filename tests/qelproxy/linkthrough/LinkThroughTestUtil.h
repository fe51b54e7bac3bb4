// Helpers of the link set-up suites: a P2P server played by the test itself on loopback,
// a recorder of set-up results, and reading requests and answers as texts.
#pragma once

#include "LinkThrough/P2PLinkThrough.h"
#include "LinkThrough/P2PLinkThroughLocal.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/P2PServerMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Vantor {
namespace Qel {

// Reaches the parts of a set-up that tests set or read.
struct P2PLinkThroughTestAccess {
    static std::set<std::string>& hostIps()
    {
        static std::set<std::string> ips;
        return ips;
    }
    static bool readHostIps(std::set<std::string>& out)
    {
        out = hostIps();
        return true;
    }
    // The set-up reads these as the host's addresses from now on.
    static void setHostIps(CP2PLinkThrough& link, const std::set<std::string>& ips)
    {
        hostIps() = ips;
        link.m_readLocalIps = &readHostIps;
        link.m_localIps = ips;
    }
    static int fd(CP2PLinkThrough& link) { return link.m_socket->getFd(); }
    // A socket that never got a descriptor, as when the bind failed.
    static void dropSocket(CP2PLinkThrough& link) { link.m_socket.reset(new NATTraver::Socket(true)); }
    static int port(CP2PLinkThrough& link)
    {
        NATTraver::Address a;
        return link.m_socket->getLocalAddress(a) == 0 ? a.getPort() : -1;
    }
};

// The LAN set-up's socket and the CSeq of its last broadcast, which a device echoes.
struct LocalTestAccess {
    static int fd(CP2PLinkThroughLocal& local) { return local.m_socket->getFd(); }
    static int32_t lastCSeq(CP2PLinkThroughLocal& local)
    {
        return local.m_sentCSeqs.empty() ? 0 : local.m_sentCSeqs.back();
    }
};

} // namespace Qel
} // namespace Vantor

namespace linktest {

using Vantor::Qel::BodyMap;

// True once fd has a datagram waiting (it is not read).
inline bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

struct ParsedMessage {
    bool ok = false;
    int kind = -1;
    int status = 0;
    std::string uri;
    std::string reason;
    int cseq = 0;
    bool authenticated = false;
    BodyMap body;
};

// Every "<key>value</key>" of a body text, read here rather than by the library's
// reader, which takes only the keys it knows.
inline BodyMap bodyValues(const std::string& text)
{
    BodyMap out;
    size_t at = text.find("<body>");
    if (at == std::string::npos)
        return out;
    at += 6;
    for (;;) {
        const size_t open = text.find('<', at);
        const size_t close = open == std::string::npos ? open : text.find('>', open);
        if (close == std::string::npos || text[open + 1] == '/')
            return out;
        const std::string key = text.substr(open + 1, close - open - 1);
        const size_t end = text.find("</" + key + ">", close);
        if (end == std::string::npos)
            return out;
        out[key] = text.substr(close + 1, end - close - 1);
        at = end + key.size() + 3;
    }
}

inline ParsedMessage parse(const std::string& text)
{
    ParsedMessage out;
    Vantor::Qel::P2PServerMessage m;
    std::string store = text;
    if (Vantor::Qel::parseMessage(m, store.c_str(), static_cast<int>(store.size())) <= 0)
        return out;
    out.ok = true;
    out.kind = m.kind;
    out.status = m.status;
    out.uri = m.uri;
    out.reason = m.reason;
    out.cseq = m.cseq;
    out.authenticated = m.authenticate != 0;
    if (m.body && m.contentLength > 0)
        out.body = bodyValues(std::string(m.body, static_cast<size_t>(m.contentLength)));
    return out;
}

inline std::string answer(int status, const std::string& reason, int cseq, const BodyMap& body = BodyMap())
{
    std::string text;
    if (!body.empty())
        Vantor::Qel::buildXmlBody(body, text);
    std::string out
        = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nCSeq: " + std::to_string(cseq) + "\r\n";
    if (!text.empty())
        out += "Content-Type: \r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
    return out + "\r\n" + text;
}

// The P2P server, played step by step by the test: requests are read when the test asks,
// answers go back to the last sender.
class ManualServer {
public:
    ManualServer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~ManualServer()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int port() const { return m_port; }
    Vantor::Qel::ServerInfo server() const
    {
        Vantor::Qel::ServerInfo s;
        s.ip = "127.0.0.1";
        s.port = static_cast<uint32_t>(m_port);
        s.key = "made-up-key-41";
        s.name = "P2PClient";
        return s;
    }
    // Next datagram within timeoutMs ("" when none came).
    std::string next(int timeoutMs)
    {
        if (!waitReadable(m_fd, timeoutMs))
            return std::string();
        char buf[9000];
        socklen_t len = sizeof m_peer;
        const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&m_peer), &len);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // Datagrams waiting now.
    int drain()
    {
        int n = 0;
        while (!next(0).empty())
            ++n;
        return n;
    }
    // Sends to the last sender and waits until it is waiting in readerFd.
    void send(const std::string& text, int readerFd)
    {
        sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&m_peer), sizeof m_peer);
        ASSERT_TRUE(waitReadable(readerFd, 2000)) << "answer not delivered";
    }

private:
    int m_fd = -1;
    int m_port = 0;
    sockaddr_in m_peer{};
};

// Results and version texts a set-up reported, from any thread.
class Recorder {
public:
    struct Result {
        int state;
        int type;
        Vantor::Qel::P2PLinkThroughInfo info;
    };
    void onNotify(Vantor::Qel::LinkThroughNotifyState state, Vantor::Qel::P2PLinkThroughInfo& info,
                  Vantor::Qel::LinkThroughType type)
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_results.push_back(Result{state, type, info});
    }
    void onVersion(const std::string& version)
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_versions.push_back(version);
    }
    Vantor::Qel::LinkThroughNotify notify() { return Vantor::Qel::LinkThroughNotify(&Recorder::onNotify, this); }
    Vantor::Qel::PeerVersionNotify version() { return Vantor::Qel::PeerVersionNotify(&Recorder::onVersion, this); }
    std::vector<Result> results()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_results;
    }
    std::vector<std::string> versions()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_versions;
    }

private:
    std::mutex m_mu;
    std::vector<Result> m_results;
    std::vector<std::string> m_versions;
};

// Sends payload from fd to ip:port until it shows up on toFd (stray datagrams, late
// checks of the set-up say, are skipped); false when it did not within timeoutMs.
inline bool delivers(int fd, const std::string& ip, int port, int toFd, const std::string& payload, int timeoutMs)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        const auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < resend) {
            if (!waitReadable(toFd, 20))
                continue;
            char buf[2048];
            const ssize_t n = recv(toFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0 && std::string(buf, static_cast<size_t>(n)) == payload)
                return true;
        }
    }
    return false;
}

// Puts the calling thread into a network namespace of its own with only loopback up,
// and back on destruction; sockets made meanwhile stay there for life. Other suites of a
// parallel run answer on the shared loopback, and the LAN set-up takes any 200 that
// reaches its port, whoever sent it. Without the right to make one (not root) the
// thread stays where it is and ok() is false.
class PrivateLoopback {
public:
    PrivateLoopback()
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0 || ::unshare(CLONE_NEWNET) != 0)
            return;
        m_moved = true;
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq req{};
        std::snprintf(req.ifr_name, sizeof req.ifr_name, "lo");
        if (fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &req) == 0) {
            req.ifr_flags |= IFF_UP;
            m_ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~PrivateLoopback()
    {
        if (m_moved)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }
    PrivateLoopback(const PrivateLoopback&) = delete;
    PrivateLoopback& operator=(const PrivateLoopback&) = delete;
    bool ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_moved = false;
    bool m_ok = false;
};

} // namespace linktest

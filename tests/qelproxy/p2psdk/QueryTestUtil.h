// Helpers of the query engine and P2P client suites: the P2P service stand-in with its
// control and request log, a scripted UDP peer on loopback, a LAN responder that notes
// where each query was addressed, and an event target that records answers.
#pragma once

#include "P2PSDK/P2PClient.h"
#include "P2PSDK/P2PServerMessage.h"
#include "P2PSDK/UdpSend.h"

#include "service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace p2ptest {

inline int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls cond every 5 ms for up to limitMs.
inline bool waitFor(const std::function<bool()>& cond, int limitMs)
{
    const int64_t end = nowMs() + limitMs;
    while (!cond()) {
        if (nowMs() > end)
            return false;
        usleep(5000);
    }
    return true;
}

inline sockaddr_in inet(const char* ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// The stand-in on loopback (both instances on free ports).
class Service {
public:
    bool start(std::string& err)
    {
        p2psvc::ServiceOptions o;
        o.ip = "127.0.0.1";
        o.port = 0;
        o.probeCount = 0;
        return m_svc.Start(o, &err);
    }
    Json::Value control(const std::string& text)
    {
        Json::Value req;
        Json::Reader().parse(text, req);
        return m_svc.Control(req);
    }
    bool ok(const std::string& text) { return control(text)["ok"].asBool(); }
    // Request log entries whose path starts with prefix.
    std::vector<Json::Value> requests(const std::string& prefix)
    {
        std::vector<Json::Value> out;
        const Json::Value answer = control(R"({"cmd":"log"})");
        for (const Json::Value& e : answer["log"])
            if (e["path"].asString().compare(0, prefix.size(), prefix) == 0)
                out.push_back(e);
        return out;
    }
    // Exchanges among them: a resend (a slow answer on a loaded machine) and a 401 retry
    // repeat their request's CSeq.
    int exchanges(const std::string& prefix)
    {
        std::set<int64_t> cseqs;
        for (const Json::Value& e : requests(prefix))
            cseqs.insert(e["cseq"].asInt64());
        return static_cast<int>(cseqs.size());
    }
    Vantor::Qel::ServerInfo server(int instance = 0) const
    {
        Vantor::Qel::ServerInfo s;
        s.ip = "127.0.0.1";
        s.port = instance == 0 ? m_svc.Port() : m_svc.SecondPort();
        s.key = p2psvc::kDefaultClientKey;
        s.name = p2psvc::kClientUser;
        return s;
    }
    p2psvc::P2PService& svc() { return m_svc; }

private:
    p2psvc::P2PService m_svc;
};

// Milliseconds of the day of a log entry's "HH:MM:SS.mmm" field: "time", when the service got
// to log it (late while its thread is starved), or "arrived", when the kernel received the
// datagram.
inline int64_t logTimeMs(const Json::Value& entry, const char* field = "time")
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (!entry[field].isString() || sscanf(entry[field].asCString(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        ADD_FAILURE() << "log entry without \"" << field << "\": " << entry.toStyledString();
    return ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

// When a logged datagram reached the service: its sender's send time on loopback.
inline int64_t arrivalMs(const Json::Value& entry)
{
    return logTimeMs(entry, "arrived");
}

// Milliseconds of the local day now, on the clock the service's log entries are stamped with.
inline int64_t dayTimeMs()
{
    const auto now = std::chrono::system_clock::now();
    const time_t t = std::chrono::system_clock::to_time_t(now);
    struct tm tm;
    localtime_r(&t, &tm);
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000LL + ms;
}

// to - from on the day's clock, across midnight too.
inline int64_t dayDiffMs(int64_t from, int64_t to)
{
    const int64_t day = 24 * 3600 * 1000LL;
    return ((to - from) % day + day) % day;
}

// A UDP socket on a loopback address (port 0: any).
class Udp {
public:
    explicit Udp(int port = 0, const char* ip = "127.0.0.1")
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in a = inet(ip, port);
        socklen_t len = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = ntohs(a.sin_port);
    }
    ~Udp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int fd() const { return m_fd; }
    int port() const { return m_port; }
    void sendTo(const std::string& text, const char* ip, int port)
    {
        sockaddr_in a = inet(ip, port);
        sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    void sendTo(const std::string& text, const sockaddr_in& a)
    {
        sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // One datagram within waitMs, or "" (from is filled in when given).
    std::string recv(int waitMs, sockaddr_in* from = nullptr)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1)
            return std::string();
        char buf[9000];
        sockaddr_in f{};
        socklen_t len = sizeof f;
        const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&f), &len);
        if (from)
            *from = f;
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A UDP peer on 127.0.0.1: each request datagram goes to the script, which gives the datagrams
// to answer with (none: silence). Datagrams are kept in arrival order.
class ScriptedPeer {
public:
    typedef std::function<std::vector<std::string>(int index, const std::string& request)> Script;

    explicit ScriptedPeer(Script script) : m_script(std::move(script))
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = inet("127.0.0.1", 0);
        socklen_t len = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    int port() const { return m_port; }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_received;
    }
    std::vector<int64_t> times()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_times;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10) != 1)
                continue;
            char buf[9000];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            const std::string text(buf, static_cast<size_t>(n));
            // Loopback is shared with other suites: only requests count.
            Vantor::Qel::P2PServerMessage m;
            if (Vantor::Qel::parseMessage(m, text.c_str(), static_cast<int>(text.size())) <= 0
                || m.kind == Vantor::Qel::P2P_MSG_RESPONSE)
                continue;
            int index;
            {
                std::lock_guard<std::mutex> g(m_mu);
                index = static_cast<int>(m_received.size());
                m_received.push_back(text);
                m_times.push_back(nowMs());
            }
            for (const std::string& answer : m_script(index, text))
                sendto(m_fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    Script m_script;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mu;
    std::vector<std::string> m_received;
    std::vector<int64_t> m_times;
};

inline std::string answerText(int status, const std::string& reason, const std::string& headers,
                              const std::string& body = std::string())
{
    std::string t = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nCSeq: 1\r\n" + headers;
    if (!body.empty())
        t += "Content-Type: \r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return t + "\r\n" + body;
}

// Header value of a request text ("" when absent).
inline std::string header(const std::string& text, const std::string& name)
{
    Vantor::Qel::P2PServerMessage m;
    std::string store = text;
    if (Vantor::Qel::parseMessage(m, store.c_str(), static_cast<int>(store.size())) <= 0)
        return "<unparsable>";
    if (name == "CSeq")
        return std::to_string(m.cseq);
    if (name == "Nonce")
        return m.nonce;
    if (name == "Created")
        return m.created;
    if (name == "URI")
        return m.uri;
    return "<unknown header>";
}

// Answers the fixed LAN query for one serial on 0.0.0.0:28591 (sharing the port with
// whoever else listens) and notes the address each query was sent to.
class LanResponder {
public:
    // The sockets belong to the calling thread's namespace.
    LanResponder(const std::string& serial, const std::string& info) : m_serial(serial), m_info(info)
    {
        // Answers leave from another socket than the port, as devices answer.
        m_answerFd = socket(AF_INET, SOCK_DGRAM, 0);
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        sockaddr_in a = inet("0.0.0.0", Vantor::Qel::kLanBroadcastPort);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~LanResponder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        if (m_answerFd >= 0)
            close(m_answerFd);
    }
    bool ok() const { return m_fd >= 0 && m_answerFd >= 0; }
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    // Destination addresses of the queries for this serial.
    std::vector<std::string> destinations()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_destinations;
    }

private:
    void run()
    {
        const std::string query = "QXGET /info/device/" + m_serial + " HTTP/1.1\r\n\r\n";
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 10) != 1)
                continue;
            char buf[9000];
            char control[256];
            sockaddr_in from{};
            iovec io{buf, sizeof buf};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(m_fd, &msg, 0);
            if (n <= 0 || std::string(buf, static_cast<size_t>(n)) != query)
                continue; // other suites share the port
            char dest[INET_ADDRSTRLEN] = "?";
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    inet_ntop(AF_INET, &reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr, dest, sizeof dest);
            {
                std::lock_guard<std::mutex> g(m_mu);
                m_destinations.push_back(dest);
            }
            const std::string answer = answerText(200, "OK", "", m_info);
            sendto(m_answerFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }

    std::string m_serial;
    std::string m_info;
    int m_fd = -1;
    int m_answerFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mu;
    std::vector<std::string> m_destinations;
};

// Records the client's events and answers.
class Recorder : public Vantor::Qel::INotify {
public:
    void onEvent(unsigned event) override
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_events.push_back(event);
    }
    void onResponse(Vantor::Qel::P2PResponse& response) override
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_responses.push_back(response);
        m_cv.notify_all();
    }
    // The first answer with this CSeq, waiting up to limitMs; status 0 when none came.
    Vantor::Qel::P2PResponse waitResponse(int32_t cseq, int limitMs)
    {
        std::unique_lock<std::mutex> g(m_mu);
        Vantor::Qel::P2PResponse found;
        m_cv.wait_for(g, std::chrono::milliseconds(limitMs), [&] {
            for (const auto& r : m_responses)
                if (r.CSeq == cseq) {
                    found = r;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<unsigned> events()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_events;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    std::vector<unsigned> m_events;
    std::vector<Vantor::Qel::P2PResponse> m_responses;
};

} // namespace p2ptest

// Hand-written datagrams of the P2P protocol for the service's tests: the texts are
// built here from the protocol's own rules, not with the library or the service's codec,
// and digests are computed by the openssl program.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace p2ptalk {

inline std::string shell(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Base64(SHA-1(nonce + created + "QxP2P:user:key")) by the openssl program. The texts
// used in the tests hold no quote or shell character.
inline std::string digest(const std::string& nonce, const std::string& created, const std::string& user,
                          const std::string& key)
{
    std::string all = nonce + created + "QxP2P:" + user + ":" + key;
    return shell("printf '%s' '" + all + "' | openssl dgst -sha1 -binary | openssl base64");
}

// Now (plus shift seconds) as a local time of a +08:00 zone, as a client in that zone writes it.
inline std::string createdNow(long shift = 0)
{
    time_t t = ::time(nullptr) + shift + 8 * 3600;
    struct tm tm;
    ::gmtime_r(&t, &tm);
    char buf[40];
    ::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+08:00", &tm);
    return buf;
}

struct Request {
    std::string method = "QXGET";
    std::string path;
    int cseq = 1048577;
    bool withCSeq = true;
    std::string user;  // empty: no authentication
    std::string key;
    std::string nonce = "1973420185";
    std::string created;  // empty: now
    std::string body;

    std::string text() const
    {
        std::string out = method + " " + path + " HTTP/1.1\r\n";
        if (withCSeq)
            out += "CSeq: " + std::to_string(cseq) + "\r\n";
        if (!user.empty()) {
            std::string c = created.empty() ? createdNow() : created;
            out += "Authorization: WSSE profile=\"UsernameToken\"\r\nX-WSSE: UsernameToken Username=\"" + user
                   + "\", PasswordDigest=\"" + digest(nonce, c, user, key) + "\", Nonce=\"" + nonce
                   + "\", Created=\"" + c + "\"\r\n";
        }
        if (!body.empty())
            out += "Content-Type: \r\n";
        if (!body.empty() || method.find("POST") != std::string::npos)
            out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }
};

struct Answer {
    bool got = false;
    std::string raw;
    std::string from;  // "ip:port"
    int fromPort = 0;
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    // Text of an element of an XML body, or "" (found tells them apart).
    std::string value(const std::string& key, bool* found = nullptr) const
    {
        std::string open = "<" + key + ">", close = "</" + key + ">";
        size_t a = body.find(open);
        size_t b = a == std::string::npos ? a : body.find(close, a);
        if (found)
            *found = b != std::string::npos;
        return b == std::string::npos ? std::string() : body.substr(a + open.size(), b - a - open.size());
    }
};

inline Answer read(const std::string& raw)
{
    Answer a;
    a.got = true;
    a.raw = raw;
    size_t eol = raw.find("\r\n");
    std::string start = raw.substr(0, eol);
    if (start.compare(0, 9, "HTTP/1.1 ") == 0)
        a.status = std::atoi(start.c_str() + 9);
    size_t end = raw.find("\r\n\r\n");
    size_t pos = eol == std::string::npos ? raw.size() : eol + 2;
    while (end != std::string::npos && pos < end) {
        size_t e = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, e - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            a.headers[line.substr(0, colon)] = line.substr(colon + 2 <= line.size() ? colon + 2 : line.size());
        pos = e + 2;
    }
    if (end != std::string::npos)
        a.body = raw.substr(end + 4);
    return a;
}

// The wait for an answer that is due: it ends when the answer comes, and a loaded machine
// under the race checker took more than 2 s for a service's first answer.
const int kAnswerWaitMs = 10000;

class Udp {
public:
    explicit Udp(const char* ip = "127.0.0.1", int port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~Udp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    bool ok() const { return m_fd >= 0; }
    int port() const { return m_port; }

    bool send(const std::string& data, const char* ip, int port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        return ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa)
               == static_cast<ssize_t>(data.size());
    }
    // The next datagram as raw bytes, "" when none comes in time.
    std::string receiveRaw(int timeoutMs, std::string* from = nullptr, int* fromPort = nullptr)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return std::string();
        char buf[9000];
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (n < 0)
            return std::string();
        char ip[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof ip);
        if (from)
            *from = std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
        if (fromPort)
            *fromPort = ntohs(sa.sin_port);
        return std::string(buf, static_cast<size_t>(n));
    }
    Answer receive(int timeoutMs)
    {
        std::string from;
        int port = 0;
        std::string raw = receiveRaw(timeoutMs, &from, &port);
        if (raw.empty())
            return Answer();
        Answer a = read(raw);
        a.from = from;
        a.fromPort = port;
        return a;
    }
    Answer ask(const Request& r, const char* ip, int port, int timeoutMs = kAnswerWaitMs)
    {
        if (!send(r.text(), ip, port))
            return Answer();
        return receive(timeoutMs);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

const char* const kClientKey = "Kd7Rwp2v-N8t-Jq4";
const char* const kDeviceKey = "emu-device-key-0001";

// An authenticated GET as the client or a device sends it.
inline Request signedGet(const std::string& path, bool asDevice = false)
{
    Request r;
    r.path = path;
    r.user = asDevice ? "P2PDevice" : "P2PClient";
    r.key = asDevice ? kDeviceKey : kClientKey;
    return r;
}

// The fixed texts without CSeq or authentication: heartbeats, STUN host and probe requests.
inline Request plain(const std::string& method, const std::string& path, const std::string& body = std::string())
{
    Request r;
    r.method = method;
    r.path = path;
    r.withCSeq = false;
    r.body = body;
    return r;
}

inline Request stunProbe(const std::string& seq)
{
    return plain("GET", "/p2p/stun/probe",
                 "<body><replaceHost>0</replaceHost><replacePort>0</replacePort><seq>" + seq + "</seq></body>");
}

// One line to a control connection and its one-line answer.
inline std::string askLine(int fd, const std::string& line)
{
    std::string l = line + "\n";
    ::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
    std::string got;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
        got += c;
    return got;
}

// Each octet as 255 - x, as the channel set-up writes its local addresses.
inline std::string encodeIp(const char* ip)
{
    in_addr a;
    ::inet_pton(AF_INET, ip, &a);
    a.s_addr = ~a.s_addr;
    char buf[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace p2ptalk

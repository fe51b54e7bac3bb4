// A scripted STUN server on loopback for client tests: records every request and
// answers, or not, as the test asks.
#pragma once

#include "StunBytes.h"
#include "TestUdp.h"

#include "Infra3/Time.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stuntest {

class StunResponder {
public:
    enum Answer {
        Silent,         // never answers
        Correct,        // MAPPED-ADDRESS of the sender, its own transaction id
        WrongId,        // another transaction id
        WrongCookie,    // the cookie of RFC 3489 days: zero
        Ipv6Mapped,     // an IPv6 MAPPED-ADDRESS
        JunkThenCorrect, // a non-STUN datagram first, then the right answer
        OtherPort,       // the right answer, but from another port of the server's address
        OtherAddress,    // the right answer from the server's port on 127.0.0.2
        SpoofThenCorrect // another port claims 127.66.6.6 first, then the server answers
    };

    struct Request {
        uint64_t atMs; // arrival on the elapsed-time clock (the kernel's stamp, not our wake-up)
        std::string bytes; // as received, after undoing inversion
    };

    explicit StunResponder(const char* ip = "127.0.0.1")
    {
        m_fd = bindUdp(ip, &m_port);
        m_otherPortFd = bindUdp(ip, nullptr);
        m_otherAddressFd = bindUdp("127.0.0.2", nullptr, m_port);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_thread = std::thread([this] { run(); });
    }
    ~StunResponder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::close(m_otherPortFd);
        ::close(m_otherAddressFd);
    }

    // How to answer, from which request on and up to which one (1-based), and whether
    // bytes are inverted.
    void script(Answer answer, int fromRequest = 1, bool invert = false, int lastRequest = INT_MAX)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_answer = answer;
        m_fromRequest = fromRequest;
        m_lastRequest = lastRequest;
        m_invert = invert;
    }
    int port() const { return m_port; }
    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }
    // The requests once every datagram that has arrived has been read: a loaded machine may
    // hold the responder's thread off for a while after the client has sent its last.
    std::vector<Request> requestsWhenAllRead(int limitMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 0) == 0 || std::chrono::steady_clock::now() > end)
                    return m_requests;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) != 1)
                continue;
            char buf[2048];
            sockaddr_in from{};
            uint64_t atMs = 0;
            // Read and recorded under the lock: nothing waiting on the socket then means
            // everything that arrived is in the list.
            std::lock_guard<std::mutex> g(m_lock);
            ssize_t n = receive(buf, sizeof buf, from, atMs);
            if (n <= 0)
                continue;
            std::string bytes(buf, static_cast<size_t>(n));
            if (m_invert)
                flip(bytes);
            m_requests.push_back({atMs, bytes});
            int nth = static_cast<int>(m_requests.size());
            if (m_answer == Silent || nth < m_fromRequest || nth > m_lastRequest || bytes.size() < 20)
                continue;
            std::string tid = bytes.substr(8, 12);
            uint16_t port = ntohs(from.sin_port);
            const uint8_t* ip = reinterpret_cast<const uint8_t*>(&from.sin_addr);
            std::string mapped = StunBytes::ipv4(port, ip[0], ip[1], ip[2], ip[3]);
            StunBytes reply(0x0101, m_answer == WrongId ? std::string(12, 'W') : tid);
            if (m_answer == WrongCookie)
                reply.cookie(0);
            if (m_answer == Ipv6Mapped)
                reply.attr(0x0001, std::string("\0\2", 2) + mapped.substr(2, 2) + std::string(16, '\1'));
            else
                reply.attr(0x0001, mapped);
            if (m_answer == JunkThenCorrect)
                sendBack("not a stun message", from);
            if (m_answer == SpoofThenCorrect) {
                StunBytes spoof(0x0101, tid);
                spoof.attr(0x0001, StunBytes::ipv4(port, 127, 66, 6, 6));
                sendBack(spoof.str(), from, m_otherPortFd);
            }
            int via = m_answer == OtherPort ? m_otherPortFd : m_answer == OtherAddress ? m_otherAddressFd : m_fd;
            sendBack(reply.str(), from, via);
        }
    }
    // One datagram and the time it arrived: a busy machine may wake this thread late, and
    // the schedule under test is that of the sender, so the kernel's stamp is moved onto
    // the elapsed-time clock by the delay since.
    ssize_t receive(char* buf, size_t size, sockaddr_in& from, uint64_t& atMs)
    {
        iovec io{buf, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(m_fd, &msg, 0);
        atMs = Vantor::Infra::getElapsedMs();
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                continue;
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const int64_t delayMs = (static_cast<int64_t>(now.tv_sec) - stamp.tv_sec) * 1000
                + (now.tv_nsec - stamp.tv_nsec) / 1000000;
            if (delayMs > 0 && static_cast<uint64_t>(delayMs) <= atMs)
                atMs -= static_cast<uint64_t>(delayMs);
        }
        return n;
    }
    void sendBack(std::string bytes, const sockaddr_in& to, int via = -1)
    {
        if (m_invert)
            flip(bytes);
        ::sendto(via < 0 ? m_fd : via, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    static void flip(std::string& s)
    {
        for (char& c : s)
            c = static_cast<char>(~c);
    }

    int m_fd = -1;
    int m_port = 0;
    int m_otherPortFd = -1;
    int m_otherAddressFd = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    Answer m_answer = Correct;
    int m_fromRequest = 1;
    int m_lastRequest = INT_MAX;
    bool m_invert = false;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace stuntest

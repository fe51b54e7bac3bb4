// Pieces the hostile-peer tests share: a TCP echo on any address of the calling thread's
// namespace that counts what it accepts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace hostile {

class CountingEcho {
public:
    // ip: where to listen; the port is chosen by the system.
    explicit CountingEcho(const char* ip)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        socklen_t len = sizeof sa;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 64) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~CountingEcho()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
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
            m_conns.emplace_back([this, c] {
                char buf[16384];
                while (!m_stop) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 20) <= 0)
                        continue;
                    const ssize_t n = ::read(c, buf, sizeof buf);
                    if (n <= 0 || ::write(c, buf, static_cast<size_t>(n)) != n)
                        break;
                }
                ::close(c);
            });
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::thread> m_conns;
};

// True once the peer closed fd (read gives 0 or an error) within ms.
inline bool closedWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

} // namespace hostile

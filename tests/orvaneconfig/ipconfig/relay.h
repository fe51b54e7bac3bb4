// A loopback TCP relay to one device port, for any number of connections: stands in for
// the P2P proxy's local port, or for a device reached through another address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

namespace devtest {

// Accepts loopback connections on a port the kernel picks, and gives each accepted connection its
// own thread. That thread connects onward to m_ip:m_port and copies bytes both ways until either
// side ends. Stopping is cooperative: every loop rechecks m_stop at least every 20 ms.
class Relay {
public:
    Relay(const std::string& ip, uint16_t port) : m_ip(ip), m_port(port)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address was zero-initialised, so the port is 0 and the kernel picks a free one;
        // getsockname below reads back which one it chose.
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 8);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_localPort = ntohs(a.sin_port);
        // Started last, after m_localPort is set, so the accepting thread never runs on a
        // half-built object.
        m_accept = std::thread([this] { Accept(); });
    }
    ~Relay()
    {
        // The flag is set first so that Accept and every Pipe leave their poll loops within one 20
        // ms timeout. The accepting thread is joined before m_pipes is walked, because it is the
        // only thread that appends to that list.
        m_stop = true;
        m_accept.join();
        for (std::thread& t : m_pipes)
            t.join();
        // Closed only after every thread has been joined, so no thread can still be polling the
        // descriptor.
        close(m_listen);
    }
    uint16_t Port() const { return m_localPort; }
    // Counts accepted connections, including those whose onward connect failed.
    int Connections() const { return m_connections; }

private:
    void Accept()
    {
        pollfd p{m_listen, POLLIN, 0};
        while (!m_stop) {
            // The short timeout is what lets a stop request end this loop even when no client ever
            // connects.
            if (poll(&p, 1, 20) <= 0)
                continue;
            int in = accept(m_listen, nullptr, nullptr);
            if (in < 0)
                continue;
            ++m_connections;
            m_pipes.emplace_back([this, in] { Pipe(in); });
        }
    }
    void Pipe(int in)
    {
        // The onward connection is made per client, so each client gets its own session with the
        // device.
        int out = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_port);
        // m_ip must be dotted IPv4 text for inet_pton to fill the address.
        inet_pton(AF_INET, m_ip.c_str(), &a.sin_addr);
        // If the device cannot be reached, both sockets are closed at once, so the client sees its
        // connection end.
        if (connect(out, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            pollfd fds[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
            char buf[65536];
            bool done = false;
            while (!m_stop && !done) {
                if (poll(fds, 2, 20) <= 0)
                    continue;
                for (int k = 0; k < 2 && !done; ++k) {
                    if (!fds[k].revents)
                        continue;
                    // A read of 0 (the peer closed), a read error, or a send that writes fewer
                    // bytes than were read sets done. For example, when the device closes, recv on
                    // fds[1] returns 0 and both sockets are closed below. MSG_NOSIGNAL keeps a
                    // send to a closed peer from raising SIGPIPE.
                    ssize_t n = recv(fds[k].fd, buf, sizeof buf, 0);
                    done = n <= 0 || send(fds[1 - k].fd, buf, size_t(n), MSG_NOSIGNAL) != n;
                }
            }
        }
        close(in);
        close(out);
    }

    std::string m_ip;
    uint16_t m_port;
    int m_listen = -1;
    uint16_t m_localPort = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_accept;
    std::list<std::thread> m_pipes; // only the accepting thread adds, joined after it ended
};

} // namespace devtest

// Helpers of the P2P device suites: a recording event target, a scripted assigned
// server that can also send first, and a plain UDP socket for LAN peers.
#pragma once

#include "QueryTestUtil.h"

#include "Infra3/TestSeams.h"
#include "P2PSDK/P2PDevice.h"
#include "P2PSDK/UdpClient.h"

#include <set>

namespace p2ptest {

// Events and requests the device reports.
class DeviceTarget : public Vantor::Qel::INotify {
public:
    void onEvent(unsigned event) override
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_events.push_back(event);
    }
    void onRequest(Vantor::Qel::P2PChannelRequest& request) override
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_requests.push_back(request);
    }
    std::vector<unsigned> events()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_events;
    }
    std::vector<Vantor::Qel::P2PChannelRequest> requests()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_requests;
    }
    bool waitEvents(size_t n, int limitMs)
    {
        return waitFor([&] { return events().size() >= n; }, limitMs);
    }

private:
    std::mutex m_mu;
    std::vector<unsigned> m_events;
    std::vector<Vantor::Qel::P2PChannelRequest> m_requests;
};

inline std::string answerWithCSeq(int status, const std::string& reason, int cseq)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nCSeq: " + std::to_string(cseq) + "\r\n\r\n";
}

// Where a reply leaves from: the server's socket, another port of its address, or another
// address with the server's port.
enum ReplyFrom { FROM_SERVER, FROM_OTHER_PORT, FROM_OTHER_ADDRESS };
// One datagram the assigned server sends back: its status (echoing the request's CSeq) and
// its source.
struct Reply {
    int status;
    ReplyFrom from;
};
// The replies to the index-th request of a kind (counting from 0).
typedef std::function<std::vector<Reply>(int index)> Replies;

// The assigned P2P server: answers setups with 200 and heartbeats with a settable status
// (0: silence), or as scripted; keeps every request and the device's address, and can send
// to it.
class AssignedServer {
public:
    AssignedServer() { m_thread = std::thread([this] { run(); }); }
    ~AssignedServer()
    {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_udp.port(); }
    void setHeartbeatStatus(int status) { m_heartbeatStatus = status; }
    void setSetupReplies(const Replies& replies)
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_setupReplies = replies;
    }
    void setHeartbeatReplies(const Replies& replies)
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_heartbeatReplies = replies;
    }
    // Requests received, each datagram (a heartbeat has no CSeq; every one is a heartbeat).
    int count(const std::string& uriPrefix)
    {
        std::lock_guard<std::mutex> g(m_mu);
        int n = 0;
        for (const std::string& r : m_received)
            if (header(r, "URI").compare(0, uriPrefix.size(), uriPrefix) == 0)
                ++n;
        return n;
    }
    // Exchanges: a resent request (a slow answer on a loaded machine) repeats its CSeq.
    int exchanges(const std::string& uriPrefix)
    {
        std::lock_guard<std::mutex> g(m_mu);
        std::set<std::string> cseqs;
        for (const std::string& r : m_received)
            if (header(r, "URI").compare(0, uriPrefix.size(), uriPrefix) == 0)
                cseqs.insert(header(r, "CSeq"));
        return static_cast<int>(cseqs.size());
    }
    // Waits until count(uriPrefix) reaches n and gives the count then, so that a check
    // after it also sees one too many.
    int countWhenAt(const std::string& uriPrefix, int n, int limitMs = 5000)
    {
        waitFor([&] { return count(uriPrefix) >= n; }, limitMs);
        return count(uriPrefix);
    }
    // Returns once the server has read every datagram sent to it before the call: its
    // thread may lag far behind the device's sends on a loaded machine. A marker sent now
    // queues behind them.
    bool heardAll(int limitMs = 5000)
    {
        const int n = ++m_markersSent;
        m_markerUdp.sendTo("QXGET /marker HTTP/1.1\r\nCSeq: " + std::to_string(n) + "\r\n\r\n",
                           inet("127.0.0.1", port()));
        return waitFor([&] { return m_markersHeard.load() >= n; }, limitMs);
    }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_received;
    }
    std::vector<std::string> answers()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_answers;
    }
    sockaddr_in deviceAddress()
    {
        std::lock_guard<std::mutex> g(m_mu);
        return m_device;
    }
    void sendToDevice(const std::string& text)
    {
        sockaddr_in to;
        {
            std::lock_guard<std::mutex> g(m_mu);
            to = m_device;
        }
        m_udp.sendTo(text, to);
    }

private:
    void run()
    {
        while (!m_stop) {
            sockaddr_in from{};
            const std::string text = m_udp.recv(10, &from);
            if (text.empty())
                continue;
            Vantor::Qel::P2PServerMessage m;
            std::string store = text;
            if (Vantor::Qel::parseMessage(m, store.c_str(), static_cast<int>(store.size())) <= 0)
                continue;
            std::lock_guard<std::mutex> g(m_mu);
            if (m.kind == Vantor::Qel::P2P_MSG_RESPONSE) {
                m_answers.push_back(text);
                continue;
            }
            const std::string uri = m.uri;
            if (uri == "/marker") {
                m_markersHeard = m.cseq;
                continue;
            }
            m_received.push_back(text);
            std::vector<Reply> replies;
            int cseq = 0; // heartbeats carry none
            if (uri.rfind("/setup/device/", 0) == 0) {
                m_device = from;
                cseq = m.cseq;
                const int index = m_setups++;
                replies = m_setupReplies ? m_setupReplies(index) : std::vector<Reply>{{200, FROM_SERVER}};
            } else if (uri.rfind("/heartbeat/device/", 0) == 0) {
                const int index = m_heartbeats++;
                if (m_heartbeatReplies)
                    replies = m_heartbeatReplies(index);
                else if (m_heartbeatStatus != 0)
                    replies.push_back({m_heartbeatStatus, FROM_SERVER});
            }
            for (const Reply& r : replies) {
                Udp& out = r.from == FROM_OTHER_PORT ? m_markerUdp
                    : r.from == FROM_OTHER_ADDRESS   ? m_otherAddress
                                                     : m_udp;
                out.sendTo(answerWithCSeq(r.status, r.status == 200 ? "OK" : "Refused", cseq), from);
            }
        }
    }

    Udp m_udp;
    Udp m_markerUdp; // markers, and replies from another port
    Udp m_otherAddress{m_udp.port(), "127.0.0.2"};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_heartbeatStatus{200};
    std::atomic<int> m_markersSent{0};
    std::atomic<int> m_markersHeard{0};
    std::thread m_thread;
    std::mutex m_mu;
    sockaddr_in m_device{};
    std::vector<std::string> m_received;
    std::vector<std::string> m_answers;
    Replies m_setupReplies, m_heartbeatReplies;
    int m_setups = 0, m_heartbeats = 0;
};

// Waits until the udp client thread has ended the pass it may be in and made one more.
inline void settle(Vantor::Qel::CUdpClientSingleThread* t)
{
    uint64_t from = t ? t->passCount() : 0;
    for (int i = 0; t && i < 500 && t->passCount() < from + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Moves the frozen library clock on and lets the udp client thread act on it: at least
// 60 ms and three whole passes after the move (a pass that fires a timer, then passes
// that read the answers), however slowly a loaded machine runs them. Before the move the
// thread settles: a pass still sending when the test saw its message would otherwise
// arm its next timer from the moved clock.
inline void tick(int seconds)
{
    Vantor::Qel::CUdpClientSingleThread* t = Vantor::Qel::CUdpClientSingleThread::existing();
    settle(t);
    uint64_t from = t ? t->passCount() : 0;
    Vantor::Infra::advanceClockMs(static_cast<uint64_t>(seconds) * 1000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    for (int i = 0; t && i < 500 && t->passCount() < from + 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace p2ptest

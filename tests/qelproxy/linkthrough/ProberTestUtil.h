// Helpers of the prober suites: the P2P service stand-in with a way to know which
// requests it has seen, and hand-written answers.
#pragma once

#include "p2p_talk.h"
#include "service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace probertest {

using p2ptalk::Udp;

// One datagram within timeoutMs; the sender's port into *fromPort.
inline bool receive(Udp& udp, std::string& text, int timeoutMs, int* fromPort = nullptr)
{
    text = udp.receiveRaw(timeoutMs, nullptr, fromPort);
    return !text.empty();
}

inline void drain(Udp& udp)
{
    while (!udp.receiveRaw(0).empty()) {
    }
}

// A 200 answer as the P2P service writes it, with the given body.
inline std::string answer200(const std::string& body, int status = 200)
{
    return "HTTP/1.1 " + std::to_string(status) + " OK\r\nCSeq: 0\r\nContent-Type: \r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string stunBody(const std::string& stun, const std::string& portNum)
{
    return "<body><STUN>" + stun + "</STUN><PortNum>" + portNum + "</PortNum></body>";
}

inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The service stand-in on an address of this namespace, with its request log.
class Service {
public:
    bool start(const p2psvc::ServiceOptions& options)
    {
        m_ip = options.ip;
        std::string why;
        if (!m_svc.Start(options, &why)) {
            ADD_FAILURE() << "service did not start: " << why;
            return false;
        }
        m_barrier.reset(new Udp(m_ip.c_str()));
        return m_barrier->ok();
    }
    p2psvc::P2PService& svc() { return m_svc; }
    const std::string& ip() const { return m_ip; }

    bool control(const std::string& json)
    {
        Json::Value req;
        Json::Reader().parse(json, req);
        return m_svc.Control(req)["ok"].asBool();
    }
    Json::Value log()
    {
        Json::Value req;
        req["cmd"] = "log";
        return m_svc.Control(req)["log"];
    }

    // Requests with this path the service has seen, counted once everything sent to its
    // server and probe ports before the call has reached it (a marker request behind it
    // on every socket).
    int seen(const std::string& path)
    {
        const std::string mark = "/mark/" + std::to_string(++m_marks);
        std::vector<int> ports{m_svc.Port()};
        for (int i = 0; i < m_svc.ProbeCount(); ++i)
            ports.push_back(m_svc.ProbeBase() + i);
        for (int port : ports)
            m_barrier->send("QXGET " + mark + " HTTP/1.1\r\n\r\n", m_ip.c_str(), port);
        int count = 0;
        const bool all = waitFor(
            [&] {
                Json::Value entries = log();
                int marks = 0;
                count = 0;
                for (const auto& e : entries) {
                    marks += e["path"].asString() == mark;
                    count += e["path"].asString() == path;
                }
                return marks == static_cast<int>(ports.size());
            },
            3000);
        drain(*m_barrier);
        EXPECT_TRUE(all) << "the service did not see the marker requests";
        return count;
    }

private:
    p2psvc::P2PService m_svc;
    std::string m_ip;
    std::unique_ptr<Udp> m_barrier;
    int m_marks = 0;
};

} // namespace probertest

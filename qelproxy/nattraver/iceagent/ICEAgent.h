// ICE agent: plans the checks, runs one session per (socket, address, port) on its own
// NAT event driver and reports the first session that connects.
#pragma once

#include "Infra3/Mutex.h"
#include "Memory/SharedPtr.h"
#include "nattraver/iceagent/ICESession.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/iceagent/IcePlan.h"
#include "nattraver/net/NATEventDriver.h"
#include "nattraver/net/Socket.h"
#include "nattraver/stunclient/SCLink.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Vantor {
namespace NATTraver {

class CICEAgent : public IICEAgent {
public:
    enum State { STATE_IDLE = 0, STATE_CHECKING = 1, STATE_CONNECTED = 6, STATE_FINISHED = 8, STATE_FAILED = 9 };

    class CFactory : public IICEAgent::IFactory {
    public:
        CFactory();
        ~CFactory() override;
        const char* classId() const override { return "Local"; }
        Component::IUnknown* create() override;
    };

    static const unsigned kMaxTimeoutMs = 10000;
    static const int kMaxSessions = 800;
    static const int kMaxDatagramsPerPass = 64;
    static const int kSessionHeadroom = 256;

    CICEAgent();
    ~CICEAgent() override;

    void destroy() override { delete this; }
    void getVersion(Infra::CBuildVersion* out) override;

    bool setConfig(const IceConfig* config) override;
    bool setConnInfoHandler(const ConnectionInfoHandler& handler, int userValue) override;
    bool startConnectCheck() override;
    bool enableInvert() override;

    // Appends this agent's plan (random draws from OpenSSL's generator).
    void getSessionConfig(std::vector<IceSessionConfig>& plan);

    int getState();
    // Sockets of the agent, the caller's included.
    int getSocketCount() const { return static_cast<int>(m_sockets.size()); }
    int getReservedSessions() const { return m_reserved; }
    // Sessions of the plan; only meaningful before the checks start or after they end.
    int getSessionCount() const { return static_cast<int>(m_sessions.size()); }
    const IceConfig& getConfig() const { return m_config; }
    // Guessed sessions reserved by every agent of the process.
    static int getReservedTotal();

private:
    typedef Memory::TSharedPtr<CICESession> SessionPtr;

    bool heartbeat(uint64_t now);
    void checkPass(uint64_t now);
    void receivePass(uint64_t now);
    // False when nothing was waiting.
    bool receiveOn(int key, uint64_t now);
    void addSession(int key, const char* address, int port, uint64_t timeoutMs, uint64_t now);
    bool reserve(int n);
    void releaseReservation();
    void openSockets(int count);
    void setState(int state);

    std::map<int, Memory::TSharedPtr<Socket>> m_sockets;
    std::map<int, Memory::TSharedPtr<CSCLink>> m_links;
    ConnectionInfoHandler m_handler;
    int m_userValue;
    IceConfig m_config;
    ConnInfo m_connInfo;
    int m_state;
    Infra::CMutex m_lock;
    std::map<int, SessionPtr> m_sessions;
    std::set<std::string> m_knownPeers;
    int m_nextSession;
    Memory::TSharedPtr<CNATEventDriver> m_driver;
    std::atomic<bool> m_invert;
    int m_reserved;
    // Ranges in force when the agent was made: the sockets, the reservation and the plan
    // all follow them, so no session names a socket that was never opened.
    int m_rangeD;
    int m_rangeR;
    int m_rangeS;
    int m_budgetA;
    int m_budgetB;
};

} // namespace NATTraver
} // namespace Vantor

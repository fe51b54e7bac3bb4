// STUN client: Binding requests from the caller's socket, retransmitted until the first
// matching success response or the time-out.
#pragma once

#include "Infra3/Mutex.h"
#include "Memory/SharedPtr.h"
#include "nattraver/net/NATEventDriver.h"
#include "nattraver/net/Socket.h"
#include "nattraver/stunclient/IStunClient.h"
#include "nattraver/stunclient/SCLink.h"

#include <cstdint>
#include <vector>

namespace Vantor {
namespace NATTraver {

class CStunClient : public IStunClient {
public:
    enum State {
        STATE_IDLE = 0,
        STATE_CONFIGURED = 1,
        STATE_BINDING = 2,
        STATE_SEND_FAILED = 3,
        STATE_TIMED_OUT = 4,
        STATE_FOUND = 5,
    };

    class CFactory : public IStunClient::IFactory {
    public:
        CFactory();
        ~CFactory() override;
        const char* classId() const override { return "Local"; }
        Component::IUnknown* create() override;
    };

    static const unsigned kMaxTimeoutMs = 10000;
    // Datagrams one step reads at most: a flood must not hold the caller or the driver.
    static const int kMaxDatagramsPerStep = 64;
    static const char* const kSoftware;

    CStunClient();
    ~CStunClient() override;

    void destroy() override { delete this; }
    void getVersion(Infra::CBuildVersion* out) override;

    bool setConfig(const StunClientConfig* config) override;
    bool sendBindingRequest() override;

    int getState();

private:
    friend struct StunClientTestAccess; // drives single steps with chosen times in tests

    // One step of a binding at time now; false once it has ended (detaches it).
    bool heartbeat(uint64_t now);
    void sendRequest(uint64_t now);
    void receive();
    bool isOurs(const CStunMSG& msg, const Address& from) const;
    int setState(int state);

    Memory::TSharedPtr<Socket> m_socket;
    StunClientConfig m_config;
    StunResult m_result;
    Address m_server;
    Memory::TSharedPtr<CSCLink> m_link;
    Infra::CMutex m_lock;
    int m_state;
    uint64_t m_lastSent;
    uint64_t m_start;
    bool m_sentAny;
    // Transaction ids of this binding's requests: only answers to them count.
    std::vector<std::vector<char>> m_sentIds;
    Memory::TSharedPtr<CNATEventDriver> m_driver;
    uint64_t (*m_clock)(); // the elapsed-time clock; tests step it by hand
};

} // namespace NATTraver
} // namespace Vantor

// The process-wide STUN prober: measures how the local NAT steps its public ports (the
// value T that link set-ups send as "NatValueT") and runs the queued link switches of
// proxy channels one at a time, at least LinkSwitchSpace apart.
#pragma once

#include "Infra3/Function.h"
#include "Infra3/Thread.h"
#include "Memory/SharedPtr.h"
#include "Proxy/ServerInfo.h"
#include "nattraver/net/Socket.h"
#include "qelproxy.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vantor {
namespace Qel {

typedef Infra::TFunction0<void> LinkSwitchTask;

class CMultiStunClient : public Infra::CThread {
public:
    enum State {
        STATE_IDLE = 0,
        STATE_REQUEST_SERVER = 1,
        STATE_WAIT_SERVER = 2,
        STATE_SEND_PROBE = 3,
        STATE_WAIT_PROBE = 4,
        STATE_CALCULATE = 5,
        STATE_WAIT_NEXT = 6
    };

    static constexpr int kValueTUnknown = 0x0FFFFFFF;
    static constexpr uint64_t kPassMs = 100;
    static constexpr uint64_t kMaxRetryMs = 3000;     // cap of the server request gap
    static constexpr uint64_t kProbeTimeoutMs = 3000; // one measurement at most
    static constexpr uint64_t kMeasureEveryMs = 180000;
    static constexpr int64_t kDefaultLinkSwitchSpaceMs = 120000;
    static constexpr int kMaxPortNum = 64;

    // The library's prober, made on first use; its thread is stopped at exit.
    static CMultiStunClient* instance();
    // Exit handler: stops the thread of the library's prober; the object stays.
    static void stop();

    // instance() is the library's way in; a separate object, with its thread started or
    // driven pass by pass through dealState/dealLinkSwitchTask, serves tests.
    explicit CMultiStunClient(bool startThread);
    ~CMultiStunClient() override;

    // Restarts the measurement from the request for the STUN host.
    void setServerInfo(const ServerInfo& info);
    int getValueT() const { return m_valueT.load(); }

    void setLinkSwitchSpace(int64_t ms);
    int64_t getLinkSwitchSpace();
    // False when a task with the same request time is queued already.
    bool addLinkSwitchTask(uint64_t requestTime, const LinkSwitchTask& task);
    // Removes the earliest queued task equal to task. A task running meanwhile on the
    // prober thread ends before this returns.
    void delLinkSwitchTask(const LinkSwitchTask& task);

    // One pass of the thread at time now (library milliseconds).
    void dealState(uint64_t now);
    void dealLinkSwitchTask(uint64_t now);

    int getState();
    // Local port of the socket in use (0 when unbound); only from the thread that runs
    // the passes, since a measurement replaces the socket.
    unsigned short getLocalPort();

protected:
    void threadProc() override;

private:
    // Moves to state unless setServerInfo restarted the prober since generation was read.
    void moveTo(unsigned generation, int state);
    void runAction(int state, unsigned generation, uint64_t now);
    void recvMessage();
    void requestStunServer(unsigned generation, uint64_t now);
    void onWaitStunServer(unsigned generation, uint64_t now);
    bool dealServerMessage(unsigned generation, const char* data, int len);
    void resetStunProbe();
    void sendStunProbe(unsigned generation, uint64_t now);
    bool dealStunMessage(unsigned generation, const char* data, int len);
    void onWaitNatInfo(unsigned generation, uint64_t now);
    void calculateValueT(unsigned generation);
    void onWaitNextProbe(unsigned generation, uint64_t now);
    void sendTo(const std::string& text, const std::string& ip, unsigned port);
    void makeSocket();

    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    std::atomic<int> m_valueT{kValueTUnknown};
    ServerInfo m_serverInfo;
    std::string m_stunHost = "0.0.0.0";
    std::vector<uint32_t> m_stunPorts;
    Infra::CMutex m_stateLock;
    int m_state = STATE_IDLE;
    unsigned m_generation = 0; // counts setServerInfo calls
    uint64_t m_probeStart = 0;
    uint64_t m_retryInterval = 0;
    uint64_t m_retryDeadline = 0;
    std::vector<uint32_t> m_natPorts;
    std::map<uint32_t, int32_t> m_probes; // STUN port -> sequence number
    bool m_linkSwitchRun = false;
    uint64_t m_lastLinkSwitch = 0;
    Infra::CMutex m_queueLock;
    std::map<uint64_t, LinkSwitchTask> m_linkSwitchTasks;
    int64_t m_linkSwitchSpace = kDefaultLinkSwitchSpaceMs;
};

} // namespace Qel
} // namespace Vantor

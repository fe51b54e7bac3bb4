// Link to a device on our own LAN, without the P2P server: a "local-channel" request for
// the serial is broadcast to port 28591 and the first device that answers 200 with the CSeq
// of one of the broadcasts becomes the peer; the broadcasting socket becomes the link's socket.
#pragma once

#include "Infra3/Mutex.h"
#include "LinkThrough/LinkThroughTypes.h"
#include "Memory/SharedPtr.h"
#include "P2PSDK/P2PSDKChannelClient.h"
#include "QelStates.h"
#include "nattraver/iceagent/IICEAgent.h"
#include "nattraver/net/Socket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor {
namespace Qel {

class CP2PLinkThroughLocal {
public:
    // Counted from creation; at most five broadcasts (0, 100, 300, 700, 1500 ms) come before.
    static constexpr uint64_t kTimeoutMs = 2000;
    static constexpr int kFirstResendMs = 100;
    static constexpr int kLinkBufferBytes = 1048576;
    // More than the broadcasts before the time-out; the CSeqs an answer may echo.
    static constexpr size_t kMaxBroadcasts = 16;

    CP2PLinkThroughLocal(const std::string& deviceId, const LinkThroughNotify& notify, int streamType,
                         uint16_t localPort);
    ~CP2PLinkThroughLocal();
    CP2PLinkThroughLocal(const CP2PLinkThroughLocal&) = delete;
    CP2PLinkThroughLocal& operator=(const CP2PLinkThroughLocal&) = delete;

    // One step at now (ms of the library's clock): reads at most one answer, never blocks.
    void heartbeat(uint64_t now);

    int getState();
    int getResendInterval() const { return m_resendInterval; }

private:
    friend struct LocalTestAccess;

    void setState(int state);
    void readAnswer();
    void sendRequest(uint64_t now);
    void waitStep(uint64_t now);
    void notifyResult(bool ok);

    Infra::CMutex m_lock; // the state
    int m_state = LocalChannelInit;
    Memory::TSharedPtr<NATTraver::Socket> m_socket;
    std::string m_deviceId;
    NATTraver::ConnInfo m_connInfo;
    LinkThroughNotify m_notify;
    Memory::TSharedPtr<CP2PSDKChannelClient> m_channelClient;
    const int m_streamType;
    const uint16_t m_localPort;
    const uint64_t m_createTime;
    uint64_t m_retryTime;
    int m_resendInterval = 0;
    bool m_reported = false;
    std::vector<int32_t> m_sentCSeqs;
};

} // namespace Qel
} // namespace Vantor

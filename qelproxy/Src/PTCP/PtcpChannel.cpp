// PTCP channels and the process-wide channel table.
#include "PTCP/PtcpChannel.h"
#include "Utils/Random.h"

#include "Infra3/Log.h"
#include "Infra3/Time.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vantor {
namespace Qel {

using namespace Infra;

namespace {

// Copies text into a fixed field: cut to size - 1 characters, zero-filled behind.
void copyText(char* dst, size_t size, const char* src, size_t srcMax)
{
    // Zeroing first leaves the field terminated; with size 4 and "abcdef", three characters are
    // copied and the fourth byte stays 0.
    std::memset(dst, 0, size);
    size_t n = 0;
    while (n + 1 < size && n < srcMax && src[n] != '\0')
        ++n;
    std::memcpy(dst, src, n);
}

// An address text of the connection record, terminated even when the record's is not.
std::string entryIp(const NATTraver::IceCandidate& entry)
{
    // strnlen stops at the field's end, so an unterminated address is cut to the field size.
    return std::string(entry.address, strnlen(entry.address, sizeof entry.address));
}

} // namespace

// The channel is the notify of its own CPtcp, so connect, read and exception reports land in the
// methods below.
CPtcpChannel::CPtcpChannel(int ptcpValue, int sendBufferSize, int recvBufferSize, const PtcpReadCallback& callback,
                           const NATTraver::ConnInfo& connInfo, const Memory::TSharedPtr<NATTraver::Socket>& socket,
                           const std::string& peerId, int linkType)
    : m_readCallback(callback), m_connInfo(connInfo), m_socket(socket), m_peerId(peerId), m_linkType(linkType),
      m_sendBufferSize(sendBufferSize), m_recvBufferSize(recvBufferSize)
{
    m_startTime = getElapsedMs();
    m_ptcpSocket = new CPtcp(this, ptcpValue);
    m_ptcp = Memory::TSharedPtr<CPtcp>(m_ptcpSocket, PTCPDeleter());
}

// close() stops the transport's reception and ticks and deletes the CPtcp, so no report reaches
// this channel after it.
CPtcpChannel::~CPtcpChannel()
{
    QEL_LOG_TRACE("~CPtcpChannel [%p][%u]\r\n", static_cast<void*>(this), getId());
    m_ptcp.reset();
    m_ptcpSocket->close();
    m_socket.reset();
}

bool CPtcpChannel::open(bool active)
{
    const int one = 1;
    const int ackDelay = kAckDelayMs;
    // Options go in before bind; their results are not checked, so a refused option does not stop
    // the open.
    m_ptcp->setsockopt(8, &one, sizeof one);
    m_ptcp->setsockopt(0, &m_sendBufferSize, sizeof m_sendBufferSize);
    m_ptcp->setsockopt(2, &m_recvBufferSize, sizeof m_recvBufferSize);
    m_ptcp->setsockopt(5, &ackDelay, sizeof ackDelay);

    bool ok = false;
    // Without a socket the fd is -1, which bind rejects, so the channel goes to ConnFail.
    const int fd = m_socket.get() ? m_socket->getFd() : -1;
    if (m_ptcp->bind(fd) != 0) {
        QEL_LOG_ERROR("ptcp bind fd[%d] fail\n", fd);
        setState(PtcpChannelConnFail);
    } else {
        // ConnStart is set before connecting so that heartbeat's connect timeout applies to this
        // open.
        setState(PtcpChannelConnStart);
        const std::string ip = entryIp(m_connInfo.remote);
        const int port = m_connInfo.remote.port;
        // Only the active side starts the PTCP handshake; the passive side's listen just points
        // the socket at the peer and starts reception.
        if ((active ? m_ptcp->connect(ip.c_str(), port) : m_ptcp->listen(ip.c_str(), port)) != 0) {
            if (active)
                QEL_LOG_ERROR("ptcp connect addr<%s:%d> fail\n", ip.c_str(), port);
            else
                QEL_LOG_ERROR("ptcp listen addr<%s:%d> fail\n", ip.c_str(), port);
            setState(PtcpChannelConnFail);
        } else {
            ok = true;
        }
    }
    // Both stamps are reset on success and on failure, so the connect and quiet timeouts count
    // from the end of open.
    const uint64_t now = getElapsedMs();
    m_startTime = now;
    m_lastActivity = now;
    return ok;
}

bool CPtcpChannel::connect()
{
    return open(true);
}

bool CPtcpChannel::listen()
{
    return open(false);
}

// ConnStart turns into ConnFail once now passes m_startTime + kConnectTimeoutMs; ConnFail turns
// into Disconnect on the next heartbeat, so a failure is seen for one heartbeat before it becomes
// final.
void CPtcpChannel::heartbeat(uint64_t now)
{
    CMutexGuard guard(m_stateLock);
    switch (m_state) {
    case PtcpChannelConnSuccess:
    case PtcpChannelInit:
    case PtcpChannelDisconnect:
        break;
    case PtcpChannelConnStart:
        if (now > m_startTime + kConnectTimeoutMs) {
            m_state = PtcpChannelConnFail;
            char text[64] = {0};
            // One byte is kept back, so the zeroed buffer stays terminated.
            CStateHelp::instance()->state2String(PtcpChannelConnFail, text, sizeof text - 1);
            QEL_LOG_ERROR("state[%d:%s] ptcpChannel[%p]\n", static_cast<int>(PtcpChannelConnFail), text,
                          static_cast<void*>(this));
        }
        break;
    case PtcpChannelConnFail:
        m_state = PtcpChannelDisconnect;
        break;
    default:
        QEL_LOG_ERROR("error ptcp channel state[%d]\r\n", static_cast<int>(m_state));
        break;
    }
}

// Only a connected channel can time out here: with no read report or connect for more than
// kQuietTimeoutMs, it goes to Disconnect.
void CPtcpChannel::longTimeTaskDeal(uint64_t now)
{
    CMutexGuard guard(m_stateLock);
    const uint64_t last = m_lastActivity;
    if (m_state == PtcpChannelConnSuccess && now > last + kQuietTimeoutMs) {
        QEL_LOG_WARN("ptcp channel heartbeat timeout![%" PRId64 "] [%" PRId64 "]\n", static_cast<int64_t>(now),
                     static_cast<int64_t>(last));
        m_state = PtcpChannelDisconnect;
    }
}

void CPtcpChannel::onConnect(int result)
{
    CMutexGuard guard(m_stateLock);
    // Disconnect is final, and a timed-out open stays failed.
    if (m_state == PtcpChannelDisconnect || m_state == PtcpChannelConnFail)
        return;
    // Only result 1 counts as failure; the transport reports onConnect(0), which is success.
    if (result == 1) {
        QEL_LOG_WARN("CPtcpChannel::onConnect: ptcp connect fail!\n");
        m_state = PtcpChannelConnFail;
        return;
    }
    QEL_LOG_TRACE("ptcp connect sucess, ptcpChannel[%p]!\n", static_cast<void*>(this));
    // The quiet timeout of longTimeTaskDeal counts from the moment of connecting.
    m_lastActivity = getElapsedMs();
    m_state = PtcpChannelConnSuccess;
}

void CPtcpChannel::onException(int code)
{
    QEL_LOG_WARN("CPtcpChannel::onException: PTCP disconnect[%d]!\n", code);
    // Taken in any state, including during a connect, so a closed or broken connection always ends
    // as Disconnect.
    setState(PtcpChannelDisconnect);
}

void CPtcpChannel::onClose()
{
    QEL_LOG_WARN("CPtcpChannel::onClose: ptcp close!\n");
}

// Called by the transport once per readable segment, often on the reactor thread; each call
// refreshes the activity stamp.
void CPtcpChannel::onReadEnable()
{
    const uint64_t now = getElapsedMs();
    m_lastActivity = now;
    PtcpReadCallback callback;
    {
        // The callback is copied under the lock and called after it is released, so a callback may
        // set or clear callbacks itself; a callback cleared during the copy can still run once.
        CMutexGuard guard(m_callbackLock);
        callback = m_readCallback;
    }
    if (!callback.empty())
        callback(now, getId());
}

void CPtcpChannel::setReadCallback(const PtcpReadCallback& callback)
{
    CMutexGuard guard(m_callbackLock);
    m_readCallback = callback;
}

void CPtcpChannel::clearReadCallback(const PtcpReadCallback& callback)
{
    CMutexGuard guard(m_callbackLock);
    // A callback only clears itself, never a newer one set by someone else.
    if (m_readCallback == callback)
        m_readCallback = PtcpReadCallback();
}

PtcpChannelState CPtcpChannel::getState()
{
    CMutexGuard guard(m_stateLock);
    return m_state;
}

void CPtcpChannel::setState(PtcpChannelState state)
{
    CMutexGuard guard(m_stateLock);
    m_state = state;
}

int CPtcpChannel::send(CPacket& packet)
{
    return m_ptcp->send(packet, nullptr);
}

int CPtcpChannel::recv(CPacket& packet)
{
    // Always reads with peek set; pop() is the separate step that goes with it.
    return m_ptcp->recv(packet, true);
}

void CPtcpChannel::pop()
{
    m_ptcp->pop();
}

int CPtcpChannel::writev(CPacket* packets, int count, int& written)
{
    return m_ptcp->writev(packets, count, written);
}

int CPtcpChannel::getError()
{
    return m_ptcp->getError();
}

int CPtcpChannel::getSendSpace()
{
    int space = 0;
    // Any failure to read the option reads as zero send space.
    return m_ptcp->getsockopt(6, &space, sizeof space) == 0 ? space : 0;
}

void CPtcpChannel::getPTCPInfo(PTCPInfo& info)
{
    m_ptcp->getPTCPInfo(info);
}

void CPtcpChannel::stopRecvTimer()
{
    m_ptcp->stopRecvTimer();
    QEL_LOG_TRACE("Stop RecvTimer [%p][%u]\r\n", static_cast<void*>(this), getId());
}

// Worked example: 5,000,000 bytes received over 2,999 ms give recvKBytes 4882 and seconds 2, so
// avgRecvRate is 4882 * 8 / 2 = 19528. Both averages are gated on bytes received, so a channel
// that has only sent reports 0 for both.
void CPtcpChannel::query(MapPortRate& rate)
{
    PtcpPerform perf;
    std::memset(&perf, 0, sizeof perf);
    m_ptcp->perform(&perf, false);
    // m_startTime was reset by open, so seconds count from the open.
    const uint64_t start = m_startTime;
    const uint64_t now = getElapsedMs();
    rate.recvKBytes = perf.bytesRecv >> 10;
    rate.sendKBytes = perf.bytesSent >> 10;
    rate.recvRate = perf.recvRate;
    rate.sendRate = perf.sendRate;
    rate.seconds = now > start ? (now - start) / 1000 : 0;
    const double seconds = static_cast<double>(rate.seconds);
    // Nothing received, or under one whole second: no average yet.
    const bool averages = perf.bytesRecv != 0 && rate.seconds != 0;
    rate.avgRecvRate = averages ? static_cast<double>(rate.recvKBytes) * 8 / seconds : 0.0;
    rate.avgSendRate = averages ? static_cast<double>(rate.sendKBytes) * 8 / seconds : 0.0;
    // The ratio is reserved64[0] over bytes received, and 0 when nothing was received.
    rate.ratio
        = perf.bytesRecv != 0 ? static_cast<double>(perf.reserved64[0]) / static_cast<double>(perf.bytesRecv) : 0.0;
}

void CPtcpChannel::query(MapPortStat& stat)
{
    // Both fields are cut to their size minus one, and the address never reads past its field.
    copyText(stat.peerId, sizeof stat.peerId, m_peerId.c_str(), m_peerId.size());
    copyText(stat.peerIp, sizeof stat.peerIp, m_connInfo.remote.address, sizeof m_connInfo.remote.address);
    stat.peerPort = static_cast<uint16_t>(m_connInfo.remote.port);
}

void CPtcpChannel::getTraversalInfo(PtcpTraversalInfo& info)
{
    copyText(info.peerId, sizeof info.peerId, m_peerId.c_str(), m_peerId.size());
    copyText(info.peerIp, sizeof info.peerIp, m_connInfo.remote.address, sizeof m_connInfo.remote.address);
    info.peerPort = static_cast<uint16_t>(m_connInfo.remote.port);
    copyText(info.localIp, sizeof info.localIp, m_connInfo.local.address, sizeof m_connInfo.local.address);
    // The local address is copied with the same bounds as the peer address.
    info.localPort = static_cast<uint16_t>(m_connInfo.local.port);
    info.linkType = m_linkType;
}

namespace {

// The table's reference keeps each channel alive until it is destroyed; lastId is carried from one
// createId call to the next.
struct ChannelTable {
    CReadWriteMutex lock;
    std::map<uint32_t, PtcpChannelPtr> channels;
    uint32_t lastId = 0;
};

ChannelTable& table()
{
    // Never destroyed: channels may still be released by other exit-time code.
    static ChannelTable* t = new ChannelTable();
    return *t;
}

// The id arithmetic is laid out for 15-bit draws; ids must not be guessable by a peer.
uint32_t draw()
{
    return Utils::randomU32() & 0x7FFF;
}

} // namespace

// Called with the table's write lock held. Worked example with lastId 0: r1^r2 = 0x1234 gives
// 0x12340000; r3^r4 = 0x0056 gives (0x12340056 & 0xFFFFFF00) << 8 = 0x34000000; r5^r6 = 0x0789
// gives id 0x3400078A, which also becomes lastId.
uint32_t CPtcpChannelMng::createId()
{
    uint32_t& g = table().lastId;
    const uint32_t r1 = draw();
    const uint32_t r2 = draw();
    g = ((r1 ^ r2) | g) << 16;
    const uint32_t r3 = draw();
    const uint32_t r4 = draw();
    g = (((r3 ^ r4) | g) & 0xFFFFFF00u) << 8;
    const uint32_t r5 = draw();
    const uint32_t r6 = draw();
    const uint32_t id = ((r5 ^ r6) | g) + 1;
    g = id;
    QEL_LOG_TRACE("CPtcpChannelMng::createId:[%u]\n", id);
    return id;
}

void CPtcpChannelMng::create(PtcpChannelPtr& out, int ptcpValue, int sendBufferSize, int recvBufferSize,
                             const PtcpReadCallback& callback, const NATTraver::ConnInfo& connInfo,
                             const Memory::TSharedPtr<NATTraver::Socket>& socket, const std::string& peerId,
                             int linkType)
{
    // The channel is built before the lock is taken, so its construction never holds up other
    // table users.
    out = PtcpChannelPtr(
        new CPtcpChannel(ptcpValue, sendBufferSize, recvBufferSize, callback, connInfo, socket, peerId, linkType));
    ChannelTable& t = table();
    t.lock.lockWrite();
    CRWLockGuard guard(t.lock);
    uint32_t id = createId();
    // Each retry also moves lastId, since createId stores every id it returns.
    while (t.channels.count(id) != 0) {
        QEL_LOG_WARN("repeat key[%d], recreate channel id\n", static_cast<int>(id));
        id = createId();
    }
    out->setId(id);
    t.channels[id] = out;
}

// Returns false for an unknown id; the removed channel is released only after the lock is left, so
// its destructor never runs under the table lock.
bool CPtcpChannelMng::destroy(uint32_t id)
{
    PtcpChannelPtr removed;
    {
        ChannelTable& t = table();
        t.lock.lockWrite();
        CRWLockGuard guard(t.lock);
        auto it = t.channels.find(id);
        if (it == t.channels.end()) {
            QEL_LOG_WARN("not found the channel id[%u]\n", id);
            return false;
        }
        removed = it->second;
        t.channels.erase(it);
    }
    // The last reference goes here, outside the table lock.
    removed.reset();
    return true;
}

// On a miss out is left untouched; on a hit the caller shares ownership.
bool CPtcpChannelMng::getPtcpChannel(uint32_t id, PtcpChannelPtr& out)
{
    ChannelTable& t = table();
    t.lock.lockRead();
    CRWLockGuard guard(t.lock);
    auto it = t.channels.find(id);
    if (it == t.channels.end()) {
        QEL_LOG_ERROR("Not found ptcp channel with id[%u]\r\n", id);
        return false;
    }
    out = it->second;
    return true;
}

// Every entry holding the same channel object is removed, compared by address; the table's
// references and the argument are dropped after the lock, so the channel may be destroyed here.
void CPtcpChannelMng::destroyByChannel(PtcpChannelPtr channel)
{
    std::vector<PtcpChannelPtr> removed;
    {
        ChannelTable& t = table();
        t.lock.lockWrite();
        CRWLockGuard guard(t.lock);
        for (auto it = t.channels.begin(); it != t.channels.end();) {
            if (it->second.get() == channel.get()) {
                removed.push_back(it->second);
                it = t.channels.erase(it);
            } else {
                ++it;
            }
        }
    }
    removed.clear();
    channel.reset();
}

void CPtcpChannelMng::setLastId(uint32_t id)
{
    ChannelTable& t = table();
    t.lock.lockWrite();
    CRWLockGuard guard(t.lock);
    // The next createId ORs this value into its draws.
    t.lastId = id;
}

// The size is read under the read lock.
size_t CPtcpChannelMng::count()
{
    ChannelTable& t = table();
    t.lock.lockRead();
    CRWLockGuard guard(t.lock);
    return t.channels.size();
}

} // namespace Qel
} // namespace Vantor

// Proxy packets from a peer: the size check, then a session's handling of whatever
// passes, over a real local TCP connection. The input is cut into packets by a length
// byte each, so one run drives a session through a sequence of packets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>

#include "Infra3/Log.h"
#include "Proxy/ProxyPacket.h"
#include "Proxy/ProxySession.h"
#include "fuzz_packets.h"

using namespace Vantor;
using namespace Vantor::Qel;
using Memory::CPacket;

namespace {

struct Sink {
    std::deque<CPacket> out;
    int send(CPacket& p)
    {
        if (out.size() < 64)
            out.push_back(p);
        return static_cast<int>(p.size());
    }
    int room() { return 4096; }
    int sendMany(CPacket* p, int count, int& written)
    {
        written = count > 2 ? 2 : count;
        (void)p;
        return written;
    }
};

// A connected pair on loopback, made once; the session writes into one end.
int connectedPair(int* reader)
{
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(l, 1);
    ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    *reader = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(*reader, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int fd = ::accept(l, nullptr, nullptr);
    ::close(l);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (Infra::setLogLevel(0), true);
    (void)quiet;
    static int reader = -1;
    static int writer = connectedPair(&reader);
    Sink sink;
    CProxySession session(1, 64, CProxySession::SendProc(&Sink::send, &sink),
                          CProxySession::RoomProc(&Sink::room, &sink),
                          CProxySession::SendManyProc(&Sink::sendMany, &sink), "127.0.0.1", 1);
    session.attachSocket(::dup(writer));
    session.setState(SessionConnSuccess);
    ForEachLengthPrefixedPacket(data, size, 0, [&](CPacket& p) {
        isSessionData(p);
        if (!checkQelPacket(p))
            return;
        bool consumed = true;
        session.onData(p, consumed);
        session.heartbeat();
        session.flushPending();
        qelAckCode(p);
        qelChannelId(p);
    });
    char drain[65536];
    while (::recv(reader, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    return 0;
}

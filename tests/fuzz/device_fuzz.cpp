// The device side against whatever a peer sends: proxy packets into a device channel's
// dispatch (Syn targets, commands, link-switch packets, data for sessions), and LAN
// datagrams into the device's request reader. The first byte picks which; proxy packets
// are cut by a length byte each, so one run drives a channel through a sequence.
// Run inside a network namespace of its own (run_device_fuzz.sh): Syns connect on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Infra3/Log.h"
#include "P2PSDK/P2PDevice.h"
#include "Proxy/ProxyChannelServer.h"
#include "Proxy/ProxyPacket.h"
#include "../qelproxy/untrusted/ChannelServerAccess.h"
#include "fuzz_packets.h"

using namespace Vantor;
using namespace Vantor::Qel;
using Memory::CPacket;
using Memory::TSharedPtr;

namespace {

TSharedPtr<NATTraver::Socket> loopbackUdp(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return TSharedPtr<NATTraver::Socket>(new NATTraver::Socket(fd, true));
}

bool pairAny(uint32_t, uint32_t) { return false; }

void channelPackets(const uint8_t* data, size_t size)
{
    int port = 0;
    TSharedPtr<NATTraver::Socket> socket = loopbackUdp(port);
    NATTraver::ConnInfo conn;
    std::memset(&conn, 0, sizeof conn);
    std::snprintf(conn.local.address, sizeof conn.local.address, "127.0.0.1");
    conn.local.port = port;
    std::snprintf(conn.remote.address, sizeof conn.remote.address, "127.0.0.1");
    conn.remote.port = 9;
    TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig);
    CProxyChannelServer channel("fuzz-peer", socket, conn, 1, config, data[0] % 3,
                                ChannelSwitchHandler(&pairAny));
    ForEachLengthPrefixedPacket(data, size, 1, [&](CPacket& p) {
        ChannelServerTestAccess::dispatch(channel, p);
        channel.heartbeat();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (Infra::setLogLevel(0), true);
    (void)quiet;
    if (size < 1)
        return 0;
    if (data[0] & 0x80) {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        lanRequestKind(text.c_str(), "FUZZSN0001");
        lanRequestKind(text.c_str(), "");
        return 0;
    }
    channelPackets(data, size);
    return 0;
}

// The loopback bed of the hostile-peer tests: a device-side proxy whose links are UDP
// socket pairs handed in as a link-through would, and peers that play the client side
// either as a real client channel or as a raw PTCP channel that sends what it likes.
#pragma once

#include "../proxy/ChannelBed.h"

#include "Proxy/ProxyServer.h"

#include <functional>
#include <memory>
#include <vector>

namespace hostile {

using namespace chanbed;

// A raw PTCP channel of a peer, connected to one device channel.
struct RawPeer {
    PtcpChannelPtr raw;
    uint32_t rawId = 0;
    std::vector<CPacket> got;

    ~RawPeer()
    {
        raw.reset();
        if (rawId)
            CPtcpChannelMng::destroy(rawId);
    }
    void send(CPacket p) { ASSERT_GT(raw->send(p), 0); }
    // Collects what arrives until want holds or ms pass.
    bool until(const std::function<bool()>& want, int ms = 3000)
    {
        return waitFor(
            [&] {
                CPacket p;
                while (raw->recv(p) > 0) {
                    raw->pop();
                    if (checkQelPacket(p))
                        got.push_back(p);
                }
                return want();
            },
            ms);
    }
    int count(int type)
    {
        int n = 0;
        for (CPacket& p : got)
            if (qelPacketType(p) == type)
                ++n;
        return n;
    }
};

// A device-side proxy that registers nothing (no serial); its links are handed in.
struct DeviceBed {
    std::unique_ptr<CProxyServerImpl> server{new CProxyServerImpl("127.0.0.1", 9, "k", nullptr, "", 0, "")};

    // The device end of a new UDP link of type; the peer end's socket and addresses.
    ChannelPair::End link(LinkThroughType type, const char* clientIp = "127.0.0.1")
    {
        UdpSocket sc, sd;
        const int pc = sc.port, pd = sd.port;
        P2PLinkThroughInfo info;
        info.deviceId = "hostile-bed";
        info.connInfo = connInfo("127.0.0.1", pd, clientIp, pc);
        info.socket = adopt(sd);
        info.streamType = 2;
        server->onLinkThroughNotify(linkThroughSucceeded, info, type);
        return ChannelPair::End{adopt(sc), connInfo(pc, pd)};
    }
    // A raw peer on a new link, connected.
    std::unique_ptr<RawPeer> rawPeer(LinkThroughType type)
    {
        const ChannelPair::End end = link(type);
        std::unique_ptr<RawPeer> peer(new RawPeer);
        CPtcpChannelMng::create(peer->raw, 0, 0x20000, 0x20000, PtcpReadCallback(), end.conn, end.socket, "raw-peer",
                                static_cast<int>(type));
        peer->rawId = peer->raw->getId();
        peer->raw->connect();
        const bool open = waitFor([&] { return peer->raw->getState() == PtcpChannelConnSuccess; });
        EXPECT_TRUE(open);
        return peer;
    }
    // A client channel on a new link of type; open when it returns (else null).
    // The device counts its channel as connecting until its own pass sees the link open, which
    // on a busy machine comes well after the client's side: a client made next from the same
    // address would be refused by the per-address bound, so the wait is for the device's view.
    std::unique_ptr<CProxyChannelClient> client(LinkThroughType type, TSharedPtr<CProxyClientConfig> config)
    {
        const size_t connecting = server->connectingCount();
        const ChannelPair::End end = link(type);
        P2PLinkThroughInfo info;
        info.deviceId = "device-one";
        info.socket = end.socket;
        info.connInfo = end.conn;
        info.streamType = 2;
        info.peerVersion = "5.3.1";
        std::unique_ptr<CProxyChannelClient> c(
            new CProxyChannelClient(info, type, ServerInfo(), config, TraversalInfoHandler()));
        if (!waitFor([&] {
                c->heartbeat();
                return c->getState() == ProxyChannelConnSuccess;
            }))
            return nullptr;
        if (!waitFor([&] {
                c->heartbeat();
                return server->connectingCount() <= connecting;
            }))
            return nullptr;
        return c;
    }
};

} // namespace hostile

// Answers forged by a third party during a link set-up: on the LAN, a 200 that does not echo
// a broadcast's CSeq; in the P2P set-up, an error status from another address than the
// server's, or from the server's address with another CSeq. None of them changes the set-up.
#include "../linkthrough/LinkThroughTestUtil.h"

#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "LinkThrough/P2PLinkThrough.h"
#include "LinkThrough/P2PLinkThroughLocal.h"
#include "Proxy/ProxyP2PClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Vantor::Qel;
using linktest::answer;
using linktest::Recorder;
using linktest::waitReadable;
using Vantor::Infra::advanceClockMs;
using Vantor::Infra::CFrozenClock;
using Vantor::Infra::getElapsedMs;
using Vantor::Memory::TSharedPtr;

namespace {

int portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : -1;
}

// A sender on 127.0.0.1 with a port of its own: not the server, not the device.
struct Forger {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ~Forger() { ::close(fd); }
    void send(const std::string& text, int toFd)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(portOf(toFd)));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ASSERT_TRUE(waitReadable(toFd, 2000)) << "forged answer not delivered";
    }
};

} // namespace

// On the LAN only a 200 that echoes a broadcast's CSeq makes the link: a bare one, or one
// with another CSeq, from whoever sends it, leaves the set-up waiting.
TEST(ForgedAnswers, LanOkWithoutTheBroadcastsCSeqMakesNoLink)
{
    // Only the answers of this test reach the set-up.
    linktest::PrivateLoopback own;
    if (::geteuid() == 0) {
        ASSERT_TRUE(own.ok());
    }
    const struct {
        const char* name;
        int cseqOffset; // added to the broadcast's CSeq; 0 echoes it
        bool bare;      // CSeq 0, as a forger that never heard the broadcast sends
        bool linked;
    } rows[] = {{"bare", 0, true, false}, {"other", 1, false, false}, {"echoed", 0, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFrozenClock clock;
        Recorder results;
        std::unique_ptr<CP2PLinkThroughLocal> local(
            new CP2PLinkThroughLocal(std::string("QXFORGE") + std::to_string(::getpid()), results.notify(), 2, 5150));
        local->heartbeat(getElapsedMs()); // the first broadcast
        const int32_t cseq = LocalTestAccess::lastCSeq(*local);
        ASSERT_NE(cseq, 0);
        Forger sender;
        sender.send(answer(200, "OK", row.bare ? 0 : cseq + row.cseqOffset), LocalTestAccess::fd(*local));
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 0; i < 3; ++i) {
            advanceClockMs(10);
            local->heartbeat(getElapsedMs());
        }
        EXPECT_EQ(local->getState(), row.linked ? LocalChannelSuccess : LocalChannelWait);
        EXPECT_EQ(results.results().size(), row.linked ? 1u : 0u);
        if (row.linked && !results.results().empty()) {
            EXPECT_EQ(results.results()[0].info.connInfo.remote.port, portOf(sender.fd));
        }
    }
}

// The P2P set-up ends on an error status only when the server sent it about this request.
TEST(ForgedAnswers, P2PErrorFromAThirdAddressOrAnotherCSeqChangesNothing)
{
    const struct {
        const char* name;
        bool fromServer;
        int cseqOffset;
        bool failed;
    } rows[] = {{"third address", false, 0, false}, {"other CSeq", true, 7, false}, {"server", true, 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFrozenClock frozen;
        linktest::ManualServer server;
        Recorder recorder;
        TSharedPtr<CProxyP2PClient> owner(new CProxyP2PClient(CProxyP2PClient::MODE_CLIENT));
        owner->setConfig(server.server());
        std::unique_ptr<CP2PLinkThroughClient> client(new CP2PLinkThroughClient(
            owner, "DEV-FORGE-01", recorder.notify(), recorder.version(), true, true, 4321, 0));
        Vantor::NATTraver::StunClientConfig stun;
        std::strcpy(stun.serverAddress, "127.0.0.1");
        stun.serverPort = server.port();
        client->setStunConfig(stun);
        const int fd = P2PLinkThroughTestAccess::fd(*client);
        linktest::ParsedMessage req;
        for (int i = 0; i < 5 && !req.ok; ++i) {
            client->heartbeat();
            req = linktest::parse(server.next(100));
        }
        ASSERT_TRUE(req.ok);
        const std::string forged = answer(503, "Stun Fail", req.cseq + row.cseqOffset);
        if (row.fromServer) {
            server.send(forged, fd);
        } else {
            Forger sender;
            sender.send(forged, fd);
        }
        ASSERT_FALSE(HasFatalFailure());
        advanceClockMs(10);
        client->heartbeat();
        advanceClockMs(10);
        client->heartbeat();
        EXPECT_EQ(recorder.results().size(), row.failed ? 1u : 0u);
        EXPECT_EQ(client->getChannelState() == ChannelFinish, row.failed);
    }
}

// Requests signed and packed by the library, answered by the P2P service stand-in on
// loopback (its own codec and digest), and its answers read back by the library.
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"
#include "P2PSDK/P2PBody.h"
#include "P2PSDK/P2PServerMessage.h"

#include "service.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace Vantor::Qel;

namespace {
// Loopback address used both as the service's listening address and as the destination in
// Udp::ask; the client socket binds to the same loopback address.
const char kIp[] = "127.0.0.1";

// One UDP socket on loopback for the test's side; each ask sends one packed message and waits for
// exactly one datagram back, so calls must not overlap.
class Udp {
public:
    Udp()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; if binding fails, the descriptor is closed and
        // set to -1, so ok() is false and SetUp stops the test.
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Udp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Packs m, sends it to port and parses the answer into answer (its text into raw).
    bool ask(const P2PServerMessage& m, uint16_t port, P2PServerMessage& answer, std::string& raw)
    {
        char buf[8192];
        // packMessage gives the packed length; zero or negative means the message could not be
        // packed into the 8192 bytes.
        const int n = packMessage(m, buf, sizeof buf);
        if (n <= 0)
            return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, kIp, &to.sin_addr);
        if (sendto(m_fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != n)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        // Waits at most 3000 ms for one readable datagram, so a silent service fails the ask
        // instead of hanging the test.
        if (poll(&p, 1, 3000) != 1)
            return false;
        // One byte larger than the receive limit, so in[got] can always hold the terminating NUL
        // even for a full 8192-byte datagram.
        char in[8193];
        const ssize_t got = recv(m_fd, in, sizeof in - 1, 0);
        if (got <= 0)
            return false;
        in[got] = '\0';
        raw.assign(in, static_cast<size_t>(got));
        // The answer counts as read only when parseMessage returns a positive value.
        return parseMessage(answer, raw.c_str(), static_cast<int>(raw.size())) > 0;
    }

private:
    int m_fd = -1;
};

class P2PServiceInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p2psvc::ServiceOptions o;
        o.ip = kIp;
        // Port 0 lets the service choose its port; tests read it back through Port().
        o.port = 0;
        o.probeCount = 2;
        std::string err;
        ASSERT_TRUE(m_svc.Start(o, &err)) << err;
        ASSERT_TRUE(m_udp.ok());
        setMethodPrefix(1);
    }

    bool control(const std::string& text)
    {
        Json::Value req;
        // The parse result is ignored: bad text leaves req null, and only the service's "ok" field
        // decides the result.
        Json::Reader().parse(text, req);
        return m_svc.Control(req)["ok"].asBool();
    }

    P2PRequest clientGet(const std::string& path)
    {
        P2PRequest req;
        // A random CSeq lets each test match the answer's cseq to this particular request.
        req.CSeq = makeRandomId();
        req.method = P2P_MSG_GET;
        req.path = path;
        req.authenticate = true;
        req.user = p2psvc::kClientUser;
        req.key = p2psvc::kDefaultClientKey;
        return req;
    }

    // Fills m from req with the clock offset and asks the main instance.
    bool ask(const P2PRequest& req, P2PServerMessage& m, P2PServerMessage& answer, std::string& raw, int offset = 0)
    {
        std::string body;
        // offset is passed in seconds to requestToMessage; the packed body is not used here.
        requestToMessage(req, m, body, offset);
        return m_udp.ask(m, m_svc.Port(), answer, raw);
    }

    p2psvc::P2PService m_svc;
    Udp m_udp;
};
} // namespace

TEST_F(P2PServiceInteropTest, SignedProbeIsAcceptedAndAWrongKeyIsNot)
{
    P2PRequest req = clientGet("/probe/p2psrv");
    P2PServerMessage m;
    P2PServerMessage answer;
    std::string raw;
    ASSERT_TRUE(ask(req, m, answer, raw));
    EXPECT_EQ(answer.kind, P2P_MSG_RESPONSE);
    EXPECT_EQ(answer.status, 200) << raw;
    EXPECT_EQ(answer.cseq, req.CSeq);

    // Same path and CSeq with the wrong key: the 401 must still carry a Date that parses to a
    // positive time, the stamp the next test retries with.
    req.key = "not-the-key";
    ASSERT_TRUE(ask(req, m, answer, raw));
    EXPECT_EQ(answer.status, 401) << raw;
    EXPECT_GT(parseIsoTime(answer.date), 0) << raw;
}

TEST_F(P2PServiceInteropTest, ChallengeDateRetryAndLearnedOffset)
{
    // The service's clock runs two hours ahead: the first Created is refused.
    ASSERT_TRUE(control(R"({"cmd":"set","skewSec":7200})"));
    const P2PRequest req = clientGet("/probe/p2psrv");
    P2PServerMessage m;
    P2PServerMessage answer;
    std::string raw;
    ASSERT_TRUE(ask(req, m, answer, raw));
    ASSERT_EQ(answer.status, 401) << raw;
    // Copied because the next ask overwrites answer.
    const std::string date = answer.date;

    // Retry: the server's Date as Created, same Nonce and CSeq, signed again.
    snprintf(m.created, sizeof m.created, "%s", date.c_str());
    signUsernameToken(m, req.key.c_str());
    ASSERT_TRUE(m_udp.ask(m, m_svc.Port(), answer, raw));
    EXPECT_EQ(answer.status, 200) << raw;
    EXPECT_EQ(answer.cseq, req.CSeq);

    // Later requests format Created from now minus the learned offset.
    const int64_t offset = Vantor::Infra::getCalendarSeconds() - parseIsoTime(date.c_str());
    EXPECT_NEAR(static_cast<double>(offset), -7200.0, 5.0);
    ASSERT_TRUE(ask(clientGet("/probe/p2psrv"), m, answer, raw, static_cast<int>(offset)));
    EXPECT_EQ(answer.status, 200) << raw;
}

TEST_F(P2PServiceInteropTest, OnlineAnswerBodyNamesTheServingServer)
{
    ASSERT_TRUE(control(R"({"cmd":"register","serial":"QX00TEST0001","ip":"127.0.0.1","port":40001,"instance":1})"));
    P2PServerMessage m;
    P2PServerMessage answer;
    std::string raw;
    ASSERT_TRUE(ask(clientGet("/online/p2psrv/QX00TEST0001"), m, answer, raw));
    ASSERT_EQ(answer.status, 200) << raw;
    ASSERT_GT(answer.contentLength, 0) << raw;
    BodyMap values;
    onXmlParse(std::string(answer.body, static_cast<size_t>(answer.contentLength)).c_str(), values);
    // The body must name the service's second port rather than the port the query went to or the
    // registered port 40001.
    EXPECT_EQ(values["US"], std::string(kIp) + ":" + std::to_string(m_svc.SecondPort()));
}

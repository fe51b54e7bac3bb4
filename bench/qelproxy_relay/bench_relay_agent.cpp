// How fast one relay agent of the P2P service stand-in passes 1316-byte datagrams (a
// transport stream's usual payload), one way and both ways at once, beside the same
// sockets sending to each other directly: the ceiling later relay measurements work under.
// Each direction keeps at most `window` datagrams in flight; a datagram not back within
// 200 ms counts as lost and frees its place.
#include "P2PSDK/P2PSDKChannelClient.h"
#include "service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Datagram size for every stream; the 2048-byte receive buffer in stream is larger, so no datagram
// is cut short.
constexpr size_t kPayload = 1316;

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return a;
}

int udp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    // Requests 4 MiB (4 << 20) send and receive buffers; the kernel may grant less than asked.
    int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // The check comes after setsockopt, which just fails on a descriptor of -1; a failed socket or
    // bind ends the process with status 1.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        perror("udp socket");
        exit(1);
    }
    return fd;
}

// Reads back the port bind chose, so the direct path can address each socket.
int portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// One request signed as the client and its answer's body text (empty on no answer).
std::string ask(int fd, int port, const std::string& op, const Vantor::Qel::BodyMap& params,
                const Vantor::Qel::ServerInfo& server)
{
    // The answer taken is the first datagram to arrive within 2000 ms, whatever its CSeq.
    Vantor::Qel::P2PChannelRequest req;
    req.op = op;
    req.CSeq = 77;
    req.params = params;
    char buf[4096];
    const int n = Vantor::Qel::packChannelRequest(server, req, true, 0, buf, sizeof buf);
    sockaddr_in to = loopback(port);
    sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    // On timeout or poll error the empty result makes every caller's check fail.
    if (poll(&p, 1, 2000) != 1)
        return std::string();
    const ssize_t got = recv(fd, buf, sizeof buf, 0);
    return got > 0 ? std::string(buf, static_cast<size_t>(got)) : std::string();
}

// Returns the text between the first <key> and the first </key>, or empty if either is missing;
// for key "SoleAgent" the opening tag is 11 characters (9 + 2), so the value starts 11 past it.
// "<SoleAgent>" never matches inside "<SoleAgentToken>", because the '>' differs.
std::string value(const std::string& text, const std::string& key)
{
    const size_t a = text.find("<" + key + ">");
    const size_t b = text.find("</" + key + ">");
    return a == std::string::npos || b == std::string::npos ? std::string() : text.substr(a + key.size() + 2, b - a - key.size() - 2);
}

// Counts for one stream, with the wall time it took.
struct Figures {
    long received = 0;
    long lost = 0;
    double seconds = 0;
};

// Sends count datagrams from `from` to `to` and reads them on `at`.
Figures stream(int from, const sockaddr_in& to, int at, long count, int window)
{
    char out[kPayload];
    std::memset(out, 'x', sizeof out);
    char in[2048];
    Figures f;
    long sent = 0;
    auto lastProgress = Clock::now();
    const auto start = Clock::now();
    // Runs until every one of the count datagrams has been counted as received or lost.
    while (f.received + f.lost < count) {
        // In flight is sent minus received minus lost; for example, with window 64, 100 sent, 30
        // received and 10 lost, 60 are in flight and 4 more go out. A failed sendto stops filling
        // for this pass, and the next pass tries again.
        while (sent < count && sent - f.received - f.lost < window) {
            if (sendto(from, out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                break;
            ++sent;
        }
        pollfd p{at, POLLIN, 0};
        // Waits at most 20 ms, then drains every waiting datagram without blocking.
        if (poll(&p, 1, 20) == 1) {
            while (recv(at, in, sizeof in, MSG_DONTWAIT) > 0)
                ++f.received;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::milliseconds(200)) {
            f.lost += sent - f.received - f.lost;
            lastProgress = Clock::now();
        }
    }
    // When losses occur, the time includes the final 200 ms idle wait.
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return f;
}

void print(const char* what, const Figures& a, const Figures* b)
{
    long received = a.received + (b ? b->received : 0), lost = a.lost + (b ? b->lost : 0);
    const double seconds = b && b->seconds > a.seconds ? b->seconds : a.seconds;
    std::printf("%-28s %10.0f datagrams/s %8.1f MB/s  lost %ld of %ld\n", what, received / seconds,
                received * double(kPayload) / seconds / 1e6, lost, received + lost);
}

// One way, then both ways at once, between the two sockets through `via` (client side
// sends to viaClient, device side to viaDevice).
void measure(const char* name, int client, int device, const sockaddr_in& viaClient, const sockaddr_in& viaDevice,
             long count, int window)
{
    // The one-way run finishes before the two-way run starts.
    std::string label = std::string(name) + ", one way";
    print(label.c_str(), stream(client, viaClient, device, count, window), nullptr);
    Figures back;
    // The second thread sends on device and reads on client while this thread does the opposite;
    // back is written by reference and is read only after the join.
    std::thread t([&] { back = stream(device, viaDevice, client, count, window); });
    const Figures forth = stream(client, viaClient, device, count, window);
    t.join();
    label = std::string(name) + ", both ways";
    print(label.c_str(), forth, &back);
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric argument parses to 0 and gets the usage message.
    const long count = argc > 1 ? std::atol(argv[1]) : 200000;
    const int window = argc > 2 ? std::atoi(argv[2]) : 64;
    if (count <= 0 || window <= 0) {
        std::fprintf(stderr, "usage: bench_qelproxy_relay [datagrams=200000] [window=64]\n");
        return 2;
    }
    p2psvc::P2PService service;
    p2psvc::ServiceOptions o;
    o.port = 0;
    o.secondInstance = false;
    o.probeCount = 0;
    std::string why;
    if (!service.Start(o, &why)) {
        std::fprintf(stderr, "service: %s\n", why.c_str());
        return 1;
    }
    Vantor::Qel::ServerInfo server;
    server.ip = "127.0.0.1";
    // The identity and key every request to the service is signed with.
    server.port = service.Port();
    server.key = p2psvc::kDefaultClientKey;
    server.name = p2psvc::kClientUser;

    const int client = udp(), device = udp();
    // The answer must carry SoleAgent as host:port and SoleAgentToken.
    const std::string agents = ask(client, service.RelayPort(), "/relay/multiagent", {}, server);
    const std::string sole = value(agents, "SoleAgent");
    const std::string token = value(agents, "SoleAgentToken");
    const size_t colon = sole.find(':');
    if (colon == std::string::npos || ask(client, std::atoi(sole.c_str() + colon + 1), "/relay/start/" + token,
                                          {{"Client", ":0"}}, server).find(" 200 ") == std::string::npos) {
        std::fprintf(stderr, "no agent: %s\n", agents.c_str());
        return 1;
    }
    // Only the agent's port is used; its host part is taken to be loopback.
    const sockaddr_in agent = loopback(std::atoi(sole.c_str() + colon + 1));
    // The device side's first datagram makes it the agent's other party.
    char opener = 0;
    sendto(device, &opener, 1, 0, reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
    char buf[16];
    pollfd p{client, POLLIN, 0};
    // Exactly the 1-byte opener must reach client within 2000 ms, proving the device-to-client
    // path through the agent works.
    if (poll(&p, 1, 2000) != 1 || recv(client, buf, sizeof buf, 0) != 1) {
        std::fprintf(stderr, "the agent passed nothing on\n");
        return 1;
    }
    const sockaddr_in toDevice = loopback(portOf(device)), toClient = loopback(portOf(client));

    std::printf("%ld datagrams of %zu bytes each way, at most %d in flight\n", count, kPayload, window);
    // Warm-up of both sides, not printed.
    stream(client, toDevice, device, count / 10 + 1, window);
    // count / 10 + 1 datagrams each (20001 for the default), at least one even for count 1; only
    // the client-to-device direction is warmed.
    stream(client, agent, device, count / 10 + 1, window);
    measure("direct", client, device, toDevice, toClient, count, window);
    // Both sides send to the same agent address, so viaClient and viaDevice are equal here.
    measure("through the agent", client, device, agent, agent, count, window);
    // Tears down only after both measurements have printed.
    service.Stop();
    close(client);
    close(device);
    return 0;
}

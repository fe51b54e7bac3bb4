/*
 * Gives the code a way to reach a device through the P2P proxy. The library wrapper forwards each
 * call one to one to libqelproxy. ChooseP2PServer turns a "host[:port]" text into an address.
 * CP2PPortMapper::GetPort works in three steps: it waits for the client to be on line, then for
 * the device, then asks for a port mapping. It makes every call through IProxyClientApi, pauses
 * included, so a test double can take the library's place.
 */
#include "P2PClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QString>

#include "SFConfigRegistry.h"
#include "qelproxy.h"

void IProxyClientApi::Pause(int ms)
{
    // This blocks the calling thread, which for GetPort is the device loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace {

class CQelProxyClientApi : public IProxyClientApi {
public:
    void* ClientInit(const char* host, int port, const char* key) override
    {
        return QXProxyClientInit(host, port, key);
    }
    int ClientState(void* client, int* state) override { return QXProxyClientState(client, state); }
    int ServerState(void* client, const char* serial, int* state) override
    {
        return QXProxyClientServerState(client, serial, state);
    }
    int AddPortSync(void* client, const char* serial, int remotePort, int* localPort, int timeoutMs) override
    {
        return QXProxyClientAddPortSync(client, serial, remotePort, localPort, timeoutMs);
    }
};

void Say(const char* text)
{
    // The flush makes each progress line appear at once.
    fputs(text, stdout);
    fflush(stdout);
}

} // namespace

std::shared_ptr<IProxyClientApi> MakeQelProxyClientApi()
{
    return std::make_shared<CQelProxyClientApi>();
}

P2PServerAddress ChooseP2PServer(int language, const std::string& server0, const std::string& server1,
                                 const char* override)
{
    P2PServerAddress address;
    // The override counts only when it is non-null and non-empty. Otherwise a language of 0 takes
    // server0 and any other value takes server1.
    std::string text = override && override[0] ? override : (language == 0 ? server0 : server1);
    size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') == colon) {
        std::string port = text.substr(colon + 1);
        char* end = nullptr;
        long value = strtol(port.c_str(), &end, 10);
        // A port that is not a number in range leaves the default.
        if (!port.empty() && end && !*end && value > 0 && value <= 65535)
            address.port = int(value);
        text = text.substr(0, colon);
    }
    address.host = text;
    return address;
}

P2PServerAddress CurrentP2PServer()
{
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    // The settings hold wide strings, and QString converts them to narrow ones.
    return ChooseP2PServer(cfg.Language, QString::fromStdWString(cfg.P2PServer0).toStdString(),
                           QString::fromStdWString(cfg.P2PServer1).toStdString(), getenv("ORV_P2P_SERVER"));
}

void* CP2PPortMapper::Client(const P2PServerAddress& server)
{
    // The key holds both host and port, so the same host on two ports gets two clients.
    const std::string key = server.host + ":" + std::to_string(server.port);
    auto it = m_clients.find(key);
    if (it != m_clients.end())
        return it->second;
    void* client = m_api->ClientInit(server.host.c_str(), server.port, kAccessKey);
    // A host that did not resolve is tried again by the next add.
    if (client)
        m_clients[key] = client;
    return client;
}

int CP2PPortMapper::GetPort(const P2PServerAddress& server, const char* serial)
{
    if (!m_api || !serial)
        return 0;
    void* client = Client(server);
    int state = 0;
    // There are up to 10 rounds with a 100 ms pause, about 1 s in all. A failed state call uses up
    // a round, and being on line ends the loop before the pause.
    for (int round = 0; round < kRounds; ++round) {
        if (m_api->ClientState(client, &state) < 0) {
            Say("[Demo] proxy client check state failed!\n");
        } else if (state == kStateOnline) {
            Say("[Demo] proxy client check state:On line\n");
            break;
        }
        m_api->Pause(kPauseMs);
    }
    if (state != kStateOnline)
        return 0;
    // The reset keeps the client's on-line state from being read as the device's.
    state = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (m_api->ServerState(client, serial, &state) < 0) {
            Say("[Demo] proxy client check device state failed!\n");
        } else if (state == kStateOnline) {
            Say("[Demo] proxy client check device state:On line\n");
            break;
        }
        m_api->Pause(kPauseMs);
    }
    if (state != kStateOnline)
        return 0;
    // Each attempt can wait up to 15 s, so ten failed attempts can hold the device loop for about
    // 150 s. A local port outside 1..65535 counts as a failure.
    for (int attempt = 0; attempt < kRounds; ++attempt) {
        int localPort = 0;
        // A bounded wait: the mapping runs on the device loop, which all device work shares.
        if (m_api->AddPortSync(client, serial, kDevicePort, &localPort, kMappingTimeoutMs) < 0 || localPort <= 0 ||
            localPort > 65535) {
            Say("[Demo] channel connect failed!\n");
            continue;
        }
        Say("[Demo] channel connect success!\n");
        // After a success the mapper waits 100 ms more before it returns the port.
        m_api->Pause(kPauseMs);
        return localPort;
    }
    return 0;
}

// Reaching a device through the P2P service: the four proxy client calls of libqelproxy
// behind an interface of our own (tests put a double in its place), the choice of the
// P2P server, and the port mapping that makes a local TCP port lead to a device.
#pragma once

#include <map>
#include <memory>
#include <string>

class IProxyClientApi {
public:
    virtual ~IProxyClientApi() = default;
    virtual void* ClientInit(const char* host, int port, const char* key) = 0;
    virtual int ClientState(void* client, int* state) = 0;
    virtual int ServerState(void* client, const char* serial, int* state) = 0;
    virtual int AddPortSync(void* client, const char* serial, int remotePort, int* localPort, int timeoutMs) = 0;
    // The pause between two state queries.
    virtual void Pause(int ms);
};

// The library's own calls.
std::shared_ptr<IProxyClientApi> MakeQelProxyClientApi();

struct P2PServerAddress {
    std::string host;
    int port = 8800;
};

// The P2P server for a "Language" setting: 0 takes server0, any other value server1;
// override ("host" or "host:port", from ORV_P2P_SERVER) replaces both when not empty.
P2PServerAddress ChooseP2PServer(int language, const std::string& server0, const std::string& server1,
                                 const char* override);
// The same from the settings and the environment.
P2PServerAddress CurrentP2PServer();

// Maps local ports to devices' port 37777, one proxy client per server kept for the
// rest of the run. Used on the device loop only.
class CP2PPortMapper {
public:
    static constexpr int kStateOnline = 3;
    static constexpr int kRounds = 10;
    static constexpr int kPauseMs = 100;
    static constexpr int kMappingTimeoutMs = 15000;
    static constexpr int kDevicePort = 37777;
    static constexpr const char* kAccessKey = "Kd7Rwp2v-N8t-Jq4";

    explicit CP2PPortMapper(std::shared_ptr<IProxyClientApi> api) : m_api(std::move(api)) {}
    // A local port leading to the device of this serial number on server; 0 when the
    // server or the device is not on line, or no mapping could be made.
    int GetPort(const P2PServerAddress& server, const char* serial);

private:
    void* Client(const P2PServerAddress& server);

    std::shared_ptr<IProxyClientApi> m_api;
    std::map<std::string, void*> m_clients; // "host:port" -> client
};

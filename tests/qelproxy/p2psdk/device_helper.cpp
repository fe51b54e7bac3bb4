// A P2P device in a process of its own for the bed: registers with the server given on
// the command line, keeps its information and (with lan 1) answers LAN queries, until
// it is killed or 60 s have passed.
//   qel_p2pdevice_helper SERIAL SERVER_IP PORT INFO LAN
#include "P2PSDK/P2PDevice.h"
#include "Proxy/ProxyServerConfig.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Vantor::Qel;

namespace {
class Target : public INotify {
public:
    void onEvent(unsigned event) override
    {
        printf("event %u\n", event);
        fflush(stdout);
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s SERIAL SERVER_IP PORT INFO LAN\n", argv[0]);
        return 2;
    }
    Vantor::Memory::TSharedPtr<CProxyServerConfig> config(new CProxyServerConfig());
    config->setConfig(PROXY_OPTION_LOCAL, atoi(argv[5]) ? 1 : 0);
    Target target;
    IP2PDevice* device = createP2PDevice(argv[1], &target, config);
    if (!device || !device->setDeviceInfo(argv[4]))
        return 1;
    ServerInfo server;
    server.ip = argv[2];
    server.port = static_cast<uint32_t>(atoi(argv[3]));
    server.key = "emu-device-key-0001";
    server.name = "P2PDevice";
    device->start(server);
    for (int i = 0; i < 600; ++i)
        usleep(100 * 1000);
    device->release();
    return 0;
}

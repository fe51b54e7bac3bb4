// The namespace bed with the P2P service stand-in in the server namespace and the
// qellinkecho program in a namespace of the test's choice, its output in a file.
#pragma once

// Programs outside the library (the GUI's bed tests) see only its public headers.
#if __has_include("Proxy/ServerInfo.h")
#include "Proxy/ServerInfo.h"
#define DEVICEBED_SERVER_INFO 1
#endif

#include "NetBed.h"
#include "ProberTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace devicebed {

const int kPort = 8800;

struct DeviceBed {
    qelnetbed::NetBed bed;
    std::unique_ptr<probertest::Service> service;
    std::string dir;
    std::string deviceLog;
    pid_t devicePid = -1;

    explicit DeviceBed(const qelnetbed::NetBedOptions& options) : bed(options) {}
    ~DeviceBed()
    {
        bed.stop();
        service.reset();
        if (!dir.empty())
            qelnetbed::runCommand({"rm", "-rf", dir});
    }

    std::string deviceOutput()
    {
        std::ifstream in(deviceLog);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool deviceSays(const std::string& text, int timeoutMs)
    {
        return probertest::waitFor([&] { return deviceOutput().find(text) != std::string::npos; }, timeoutMs);
    }

    // The service (stripped: a body key it removes from the device's answers), then
    // qellinkecho for serial in role until it is on line; extra: further arguments of the program.
    void start(qelnetbed::Role role, const char* serial, const char* stripped = nullptr,
               const std::vector<std::string>& extra = {})
    {
        unsetenv("QELPROXY_LAN_BROADCAST"); // the bed is a closed network
        char tmp[] = "/tmp/qellinkechobedXXXXXX";
        ASSERT_NE(::mkdtemp(tmp), nullptr);
        dir = tmp;
        deviceLog = dir + "/qellinkecho.log";
        {
            qelnetbed::NsScope in(bed, qelnetbed::Role::Server);
            ASSERT_TRUE(in.ok() && bed.isInside());
            service.reset(new probertest::Service);
            p2psvc::ServiceOptions o;
            o.ip = qelnetbed::kServerIp;
            o.port = kPort;
            o.secondInstance = false;
            o.probeCount = 4;
            ASSERT_TRUE(service->start(o));
            if (stripped) {
                ASSERT_TRUE(service->control(std::string(R"({"cmd":"strip","keys":[")") + stripped + "\"]}"));
            }
        }
        std::vector<std::string> argv = {QEL_DEVICE_PROGRAM,
                                         "--host",
                                         qelnetbed::kServerIp,
                                         "--port",
                                         std::to_string(kPort),
                                         "--key",
                                         p2psvc::kDefaultDeviceKey,
                                         "--serial",
                                         serial};
        argv.insert(argv.end(), extra.begin(), extra.end());
        devicePid = bed.spawn(role, argv, deviceLog);
        ASSERT_GT(devicePid, 0);
        ASSERT_TRUE(deviceSays("state Proxy Online\n", 10000)) << deviceOutput();
    }

#ifdef DEVICEBED_SERVER_INFO
    // The P2P server as a client reaches it.
    static Vantor::Qel::ServerInfo clientServer()
    {
        Vantor::Qel::ServerInfo server;
        server.ip = qelnetbed::kServerIp;
        server.port = kPort;
        server.key = p2psvc::kDefaultClientKey;
        server.name = p2psvc::kClientUser;
        return server;
    }
#endif
};

} // namespace devicebed

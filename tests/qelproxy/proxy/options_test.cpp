// The option records of the proxy client and the device-side proxy: defaults, accepted
// and refused values with their log lines, and the process-wide options 13 to 16.
#include "Infra3/TestSeams.h"
#include "LinkThrough/MultiStunClient.h"
#include "Proxy/ProxyClientConfig.h"
#include "Proxy/ProxyServerConfig.h"
#include "nattraver/iceagent/IICEAgent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Vantor::Qel;
using Vantor::Infra::CLogCapture;
using Vantor::Infra::CLoggedLine;
using Vantor::NATTraver::IICEAgent;

namespace {

// Chooses which record a Record forwards each call to.
enum Side { CLIENT, SERVER };

ProxyOption opt(int n)
{
    // A plain cast, so tests can pass numbers with no named option, such as 21, 1000 or -1.
    return static_cast<ProxyOption>(n);
}

// Both records behind one face, so one table serves them.
struct Record {
    Side side;
    CProxyClientConfig client;
    CProxyServerConfig server;
    explicit Record(Side s) : side(s) {}
    bool set(int option, int value) { return side == CLIENT ? client.setConfig(opt(option), value) : server.setConfig(opt(option), value); }
    int get(int option) { return side == CLIENT ? client.getConfig(opt(option)) : server.getConfig(opt(option)); }
    // The source file name that the chosen record's log lines are expected to carry.
    const char* file() const { return side == CLIENT ? "ProxyClientConfig.cpp" : "ProxyServerConfig.cpp"; }
    const char* name() const { return side == CLIENT ? "client" : "device"; }
};

// The one line a call logged.
CLoggedLine onlyLine(const CLogCapture& log)
{
    std::vector<CLoggedLine> lines = log.lines();
    EXPECT_EQ(lines.size(), 1u);
    // Expects exactly one line, and returns the last one; with no lines it returns an empty
    // CLoggedLine, so later checks fail on their values instead of reading past the end.
    return lines.empty() ? CLoggedLine{0, "", 0, "", ""} : lines.back();
}

TEST(ProxyOptionsTest, DefaultsAndOptionsARecordLacks)
{
    //                         0  1     2  3   4  5        6        7       8        9  10  11  12
    const int client[] = {1, 1280, 1, 1, 4, 0x80000, 0x20000, 0xFFFF, 0x80000, 1, 1, -1, 1};
    // A -1 here marks an option the record does not keep: the client lacks 11, and the device
    // lacks 3 and 10.
    const int device[] = {1, 1280, 1, -1, 4, 0x80000, 0x20000, 0xFFFF, 0x80000, 1, -1, 1, 1};
    for (Side side : {CLIENT, SERVER}) {
        Record r(side);
        SCOPED_TRACE(r.name());
        for (int option = 0; option <= 12; ++option)
            EXPECT_EQ(r.get(option), (side == CLIENT ? client : device)[option]) << "option " << option;
        // The process-wide ones cannot be read back, and numbers past the table are nothing.
        for (int option : {3, 10, 11, 13, 14, 15, 16, 21, 1000, -1}) {
            // Skips the listed options this side does keep, so the loop probes only options the
            // record lacks and the numbers 13 and up.
            if ((side == CLIENT && (option == 3 || option == 10)) || (side == SERVER && option == 11))
                continue;
            CLogCapture log;
            EXPECT_EQ(r.get(option), -1) << "option " << option;
            CLoggedLine line = onlyLine(log);
            // The option number is printed as unsigned, so -1 shows as its wrapped value,
            // 4294967295 with a 32-bit unsigned.
            EXPECT_EQ(line.text, "Invalid option[" + std::to_string(static_cast<unsigned>(option)) + "].\r\n");
            EXPECT_EQ(line.level, 1);
            EXPECT_EQ(line.file, r.file());
            EXPECT_EQ(line.func, "getConfig");
        }
    }
}

TEST(ProxyOptionsTest, SetTable)
{
    struct Row {
        int option;
        int value;
        bool client;  // accepted by the client record
        bool device;  // accepted by the device record
        // Can differ from value: PortGuess -7 and Upnp 5 both read back as 1, so those options
        // store any nonzero value as 1.
        int readBack; // when accepted
        const char* line;
    } rows[] = {
        {0, 0, true, true, 0, "set config[PortGuess] value[0]\r\n"},
        {0, -7, true, true, 1, "set config[PortGuess] value[-7]\r\n"},
        {1, 1400, true, true, 1400, "set config [Mtu] value[1400]\r\n"},
        {1, 1, true, true, 1, "set config [Mtu] value[1]\r\n"},
        {1, 2012, true, true, 2012, "set config [Mtu] value[2012]\r\n"},
        {1, 2013, false, false, 0, "[MTU] invalid value[2013]\r\n"},
        {1, 65536, false, false, 0, "[MTU] invalid value[65536]\r\n"},
        {1, 0, false, false, 0, "[MTU] invalid value[0]\r\n"},
        {1, -1, false, false, 0, "[MTU] invalid value[-1]\r\n"},
        {2, 5, true, true, 1, "set config[Upnp] value[5]\r\n"},
        {3, 0, true, false, 0, "set config[Relay] value[0]\r\n"},
        {4, 8, true, true, 8, "set config[Ptcp Thread Num] value[8]\r\n"},
        {4, 0, false, false, 0, "[Ptcp Thread Num] invalid value[0]\r\n"},
        {5, 1, true, true, 1, "set config[Session Recv Buffer] value[1]\r\n"},
        {5, -3, false, false, 0, "[Session Recv Buffer] invalid value[-3]\r\n"},
        {6, 262144, true, true, 262144, "set config[PTCP Send Buffer] value[262144]\r\n"},
        {6, 0, false, false, 0, "[PTCP Send Buffer] invalid value[0]\r\n"},
        {7, 1000, true, true, 1000, "set config[PTCP Recv Buffer] value[1000]\r\n"},
        {7, -2147483647 - 1, false, false, 0, "[PTCP Recv Buffer] invalid value[-2147483648]\r\n"},
        {8, 2147483647, true, true, 2147483647, "set config[Session Send Buffer] value[2147483647]\r\n"},
        {8, 0, false, false, 0, "[Session Send Buffer] invalid value[0]\r\n"},
        {9, 0, true, true, 0, "set config[Local] value[0]\r\n"},
        {10, 0, true, false, 0, "set config[Link Switch] value[0]\r\n"},
        {11, 0, false, true, 0, "set config[Remote Command] value[0]\r\n"},
        {12, 0, true, true, 0, "set config[MultiHolePunch] value[0]\r\n"},
        {21, 1, false, false, 0, nullptr},
        {-1, 1, false, false, 0, nullptr},
    };
    for (Side side : {CLIENT, SERVER}) {
        for (const Row& row : rows) {
            // A fresh record for every row keeps earlier rows from changing the value saved in
            // before.
            Record r(side);
            SCOPED_TRACE(std::string(r.name()) + " option " + std::to_string(row.option) + " value " +
                         std::to_string(row.value));
            const bool accepted = side == CLIENT ? row.client : row.device;
            const bool kept = row.option >= 0 && row.option <= 12 && r.get(row.option) != -1;
            const int before = kept ? r.get(row.option) : -1;
            // Refused by value (a known option) or by number (one the record lacks).
            const bool lacks = !kept;
            CLogCapture log;
            EXPECT_EQ(r.set(row.option, row.value), accepted);
            CLoggedLine line = onlyLine(log);
            EXPECT_EQ(line.file, r.file());
            EXPECT_EQ(line.func, "setConfig");
            // Covers rows 21 and -1, which have no line, and options this side lacks, such as
            // Relay on the device. These all get the generic invalid-option line whatever the row
            // expects.
            if (lacks) {
                EXPECT_EQ(line.text, "Invalid option[" + std::to_string(static_cast<unsigned>(row.option)) + "].\r\n");
                EXPECT_EQ(line.level, 2);
                continue;
            }
            EXPECT_EQ(line.text, row.line);
            // An accepted value logs at level 4 and a refused value at level 2. MTU, for example,
            // takes 1 to 2012 and refuses 0, -1, 2013 and 65536.
            EXPECT_EQ(line.level, accepted ? 4 : 2);
            EXPECT_EQ(r.get(row.option), accepted ? row.readBack : before);
        }
    }
}

// Options 13 to 15 are not stored in either record: setConfig writes the IICEAgent range getters
// read, and getConfig always returns -1 for them.
TEST(ProxyOptionsTest, IceRangesAreProcessWide)
{
    struct Row {
        int option;
        const char* name;
        int (*read)();
    } rows[] = {
        {13, "IceDefaultRange", &IICEAgent::getDefaultRange},
        {14, "IceConeVsSymmRange", &IICEAgent::getConeVsSymmRange},
        {15, "IceSymmVsSymmRange", &IICEAgent::getSymmVsSymmRange},
    };
    CProxyClientConfig client;
    CProxyServerConfig device;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CLogCapture log;
        EXPECT_TRUE(client.setConfig(opt(row.option), 20));
        EXPECT_EQ(row.read(), 20);
        EXPECT_EQ(onlyLine(log).text, std::string("set config[") + row.name + "] value[20]\r\n");
        EXPECT_EQ(client.getConfig(opt(row.option)), -1);
        // A device-side record in the same process changes the same setting.
        EXPECT_TRUE(device.setConfig(opt(row.option), 24));
        // The device write of 24 replaces the client's 20, so both records share the one setting.
        EXPECT_EQ(row.read(), 24);
        EXPECT_EQ(device.getConfig(opt(row.option)), -1);
    }
    // Values that would break the guessing are taken, and clamped where they are used.
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_ICE_DEFAULT_RANGE, 0));
    // 0 is accepted, but the getter reports 1.
    EXPECT_EQ(IICEAgent::getDefaultRange(), 1);
    // These last writes leave the process-wide ranges at 16, 400 and 16 after the test ends.
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_ICE_DEFAULT_RANGE, 16));
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_ICE_CONE_VS_SYMM_RANGE, 400));
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_ICE_SYMM_VS_SYMM_RANGE, 16));
}

// Option 16 goes to the CMultiStunClient singleton as a 64-bit value, with the int sign-extended:
// -1 stays -1 and INT_MIN becomes -2147483648.
TEST(ProxyOptionsTest, LinkSwitchSpaceIsTheLibraryProbersSignExtended)
{
    CProxyClientConfig client;
    CProxyServerConfig device;
    // Called before the capture starts so the singleton's creation line does not count against
    // onlyLine.
    CMultiStunClient::instance(); // made on first use, with a line of its own
    CLogCapture log;
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_LINK_SWITCH_SPACE, -1));
    EXPECT_EQ(onlyLine(log).text, "set config[LinkSwitchSpace] value[-1]\r\n");
    EXPECT_EQ(CMultiStunClient::instance()->getLinkSwitchSpace(), int64_t(-1));
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_LINK_SWITCH_SPACE, -2147483647 - 1));
    EXPECT_EQ(CMultiStunClient::instance()->getLinkSwitchSpace(), int64_t(-2147483647) - 1);
    EXPECT_TRUE(client.setConfig(PROXY_OPTION_LINK_SWITCH_SPACE, 5000));
    EXPECT_EQ(CMultiStunClient::instance()->getLinkSwitchSpace(), 5000);
    EXPECT_EQ(client.getConfig(PROXY_OPTION_LINK_SWITCH_SPACE), -1);
    // The device side has no say in it.
    log.clear();
    EXPECT_FALSE(device.setConfig(PROXY_OPTION_LINK_SWITCH_SPACE, 7));
    EXPECT_EQ(onlyLine(log).text, "Invalid option[16].\r\n");
    // The refused device write leaves the client's 5000 in place.
    EXPECT_EQ(CMultiStunClient::instance()->getLinkSwitchSpace(), 5000);
}

TEST(ProxyOptionsTest, ConcurrentReadersAndWritersSeeWholeValues)
{
    CProxyClientConfig client;
    Vantor::Infra::setLogLevel(1); // the lines themselves are checked above
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value so each thread keeps its own index: even threads write, odd
        // threads read.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0) {
                    // Writers switch MTU between 1000 and 2000, and LOCAL between 0 and 1, on each
                    // pass.
                    client.setConfig(PROXY_OPTION_MTU, 1000 + (i % 2) * 1000);
                    client.setConfig(PROXY_OPTION_LOCAL, i % 2);
                } else {
                    const int mtu = client.getConfig(PROXY_OPTION_MTU);
                    const int local = client.getConfig(PROXY_OPTION_LOCAL);
                    // 1280 is allowed because a reader may run before any write; any other MTU, or
                    // a LOCAL other than 0 or 1, counts as a torn or stray value.
                    if ((mtu != 1280 && mtu != 1000 && mtu != 2000) || (local != 0 && local != 1))
                        ++bad;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Sets the log level back to 5 once all threads have joined.
    Vantor::Infra::setLogLevel(5);
    EXPECT_EQ(bad.load(), 0);
}

} // namespace

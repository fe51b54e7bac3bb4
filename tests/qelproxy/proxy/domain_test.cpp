// Server description and host resolution.
#include "Infra3/TestSeams.h"
#include "Proxy/DomainParse.h"
#include "Proxy/ServerInfo.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <string>

using namespace Vantor::Qel;

TEST(DomainParseTest, AddressTextsPassUnchanged)
{
    struct Row {
        std::string host;
        bool ok;
        std::string out;
    };
    const Row rows[] = {
        {"10.1.2.3", true, "10.1.2.3"},
        {"1.2.3", true, "1.2.3"},
        {"999.1.1.1", true, "999.1.1.1"},
        {"fe80::1", true, "fe80::1"},
        {"", true, ""},
        {std::string(63, '1'), true, std::string(63, '1')},
        {std::string(60, ':') + "abc", true, std::string(60, ':') + "abc"},
        // A 64-byte buffer would be left without its terminator, or overrun.
        {std::string(64, '1'), false, ""},
        {"::" + std::string(200, 'f'), false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.host);
        char out[64 + 8];
        memset(out, 0, sizeof out);
        memset(out + 64, 'G', 8);
        EXPECT_EQ(CDomainParse::getDomainIP(r.host.c_str(), 8800, out), r.ok);
        // Refused rows expect an empty string, so a refusal leaves the first byte of out as zero.
        EXPECT_EQ(std::string(out), r.out);
        EXPECT_EQ(std::string(out + 64, 8), std::string(8, 'G'));
    }
    char out[64] = {};
    // A null host, or a null output buffer, is refused.
    EXPECT_FALSE(CDomainParse::getDomainIP(nullptr, 0, out));
    EXPECT_FALSE(CDomainParse::getDomainIP("10.1.2.3", 0, nullptr));
}

TEST(DomainParseTest, NamesResolveLikeTheSystemResolver)
{
    // What the system gives first for the name decides: IPv4 text, or false with a line.
    addrinfo* res = nullptr;
    // The expected answer comes from the first result getaddrinfo gives on this machine, so the
    // test holds whether localhost resolves first to IPv4 or to IPv6.
    ASSERT_EQ(getaddrinfo("localhost", nullptr, nullptr, &res), 0);
    const int family = res->ai_family;
    char expect[INET_ADDRSTRLEN] = "";
    if (family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, expect, sizeof expect);
    freeaddrinfo(res);

    Vantor::Infra::CLogCapture log;
    char out[64] = {};
    const bool ok = CDomainParse::getDomainIP("localhost", 0, out);
    if (family == AF_INET) {
        EXPECT_TRUE(ok);
        EXPECT_STREQ(out, expect);
    } else {
        EXPECT_FALSE(ok);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The text is matched byte for byte, including its wording and trailing newline, at level
        // 2 and with the file and the qualified function name.
        EXPECT_EQ(lines[0].text, "CDomainParse::getDomainIP WIN32 dosen't support inet_ntop\n");
        EXPECT_EQ(lines[0].level, 2);
        EXPECT_EQ(lines[0].file, "DomainParse.cpp");
        EXPECT_EQ(lines[0].func, "Vantor::Qel::CDomainParse::getDomainIP");
    }
}

TEST(DomainParseTest, RefusalNamesTheFunction)
{
    Vantor::Infra::CLogCapture log;
    char out[64] = {};
    // An 80-digit name is too long for the 64-byte buffer, and the refusal logs one line naming
    // the source file and the function.
    EXPECT_FALSE(CDomainParse::getDomainIP(std::string(80, '9').c_str(), 0, out));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].file, "DomainParse.cpp");
    EXPECT_EQ(lines[0].func, "Vantor::Qel::CDomainParse::getDomainIP");
}

TEST(ServerInfoTest, FreshAndCopied)
{
    ServerInfo s;
    EXPECT_EQ(s.ip, "0.0.0.0");
    EXPECT_EQ(s.port, 0u);
    s.ip = "203.0.113.5";
    s.port = 8800;
    s.key = "Ex4mple-Key";
    s.name = "P2PClient";
    const ServerInfo copy = s;
    EXPECT_EQ(copy.ip, s.ip);
    EXPECT_EQ(copy.port, 8800u);
    EXPECT_EQ(copy.key, s.key);
    EXPECT_EQ(copy.name, s.name);
}

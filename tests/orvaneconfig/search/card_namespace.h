// The network-card search starts one search per IPv4 address of the machine other than
// 127.0.0.1 (the device library then asks on loopback), so on a machine with only
// loopback it finds nothing. A test of it runs itself again there, alone, inside a
// network namespace of its own: loopback up and a veth pair with a private address, no
// route out, gone with the child. Anonymous, so suites side by side never share one.
#pragma once

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkInterface>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "run_command.h"

namespace searchtest {

constexpr const char* kCardNamespaceChild = "ORV_CARD_NAMESPACE_CHILD";

// The program's own test of which addresses a network-card search runs on.
inline bool HasCardAddress()
{
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isNull() && a != QHostAddress(QHostAddress::LocalHost))
            return true;
    return false;
}

struct CardNamespaceRun {
    std::string skipped; // why the test could not run at all
    bool passed = false;
    std::string output;
};

// Runs the current test in a child inside a fresh namespace with a card address.
inline CardNamespaceRun RunInCardNamespace()
{
    CardNamespaceRun run;
    if (getenv(kCardNamespaceChild)) {
        run.output = "the namespace made for the test has no card address either";
        return run;
    }
    if (geteuid() != 0 || RunCommand({"unshare", "--net", "true"}) != 0) {
        run.skipped = "only loopback here, and no network namespace can be made for a card address (needs root "
                      "and unshare)";
        return run;
    }
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        run.output = "cannot find the test program";
        return run;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    char log[] = "/tmp/orv_card_namespace_XXXXXX";
    const int fd = mkstemp(log);
    if (fd < 0) {
        run.output = "cannot make a log file";
        return run;
    }
    close(fd);
    const std::string script = "ip link set lo up && ip link add orvcard0 type veth peer name orvcard1"
                               " && ip addr add 10.203.0.1/24 dev orvcard0 && ip link set orvcard0 up"
                               " && ip link set orvcard1 up && exec env " +
                               std::string(kCardNamespaceChild) + "=1 \"$0\" --gtest_filter=\"$1\"";
    const pid_t child = Spawn({"unshare", "--net", "--", "sh", "-c", script, self, filter}, log);
    int status = -1;
    if (child > 0)
        waitpid(child, &status, 0);
    std::ifstream in(log);
    run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(log);
    // A child that skipped or ran no test has not shown anything.
    run.passed = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 run.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                 run.output.find("[  SKIPPED ]") == std::string::npos;
    return run;
}

} // namespace searchtest

// At the start of a test of the network-card search: on a machine with only loopback the
// test runs in a namespace of its own instead, and its result is this test's result.
#define RUN_WHERE_A_CARD_ADDRESS_IS()                                                                                  \
    do {                                                                                                               \
        if (!searchtest::HasCardAddress()) {                                                                           \
            const searchtest::CardNamespaceRun cardRun = searchtest::RunInCardNamespace();                           \
            if (!cardRun.skipped.empty())                                                                              \
                GTEST_SKIP() << cardRun.skipped;                                                                       \
            EXPECT_TRUE(cardRun.passed) << "in a namespace with a card address:\n" << cardRun.output;                  \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

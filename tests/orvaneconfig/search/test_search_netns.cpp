// The network-card search over a real interface: two network namespaces of this test
// joined by a veth pair, the emulator on the far side, the search worker on the near
// side with the library switched to real interfaces. Nothing leaves the two namespaces.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_command.h"
#include "search/DeviceListUILogic.h"
#include "search/SearchDevLogic.h"
#include "search_test_util.h"

using namespace searchtest;

namespace {

// Tests the network-card search end to end inside private network namespaces, a veth pair or one
// loopback-only namespace, with the emulator started in one of them. The parent test re-runs this
// same binary in the searching namespace with SEARCH_NETNS_CHILD set and a filter that selects
// only the child test. The child runs the real search worker with a Recorder in place of the UI
// logic and waits for the search result and at least kDevices answers. It checks each answer's
// addresses against the subnet passed in, then writes a mark file so the parent knows it ran to
// its end. kDevices also sets the emulator's --count and the number of far-side addresses.
constexpr int kDevices = 4;

// readlink does not add a terminator, so the string is built from the returned length; a failure
// gives an empty path.
std::string Self()
{
    char buf[4096] = {0};
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The inode of a namespace link identifies the namespace; a failed stat gives 0, and if both stats
// fail both sides give 0 and the child's check refuses to run.
ino_t NetNsInode(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// Two namespaces and a veth pair, named after this process; removed on destruction.
class VethPair {
public:
    // Names and subnet come from the pid so parallel runs do not collide: pid 12345 gives
    // osrn12345, osrf12345 and subnet 10.201.95. because 12345 mod 250 is 95.
    VethPair()
    {
        unsigned id = unsigned(getpid()) % 100000;
        near = "osrn" + std::to_string(id);
        far = "osrf" + std::to_string(id);
        unsigned net = unsigned(getpid()) % 250;
        subnet = "10.201." + std::to_string(net) + ".";
    }
    ~VethPair()
    {
        // Deleting a namespace removes its end of the pair and with it the other end.
        RunCommand({"ip", "netns", "del", near});
        RunCommand({"ip", "netns", "del", far});
    }
    // Steps run in order, and the first failure returns false with a reason the caller skips on;
    // namespaces already made are still deleted by the destructor.
    bool Build(std::string& why)
    {
        if (geteuid() != 0) {
            why = "needs root to make network namespaces";
            return false;
        }
        if (RunCommand({"ip", "netns", "add", near}) != 0 || RunCommand({"ip", "netns", "add", far}) != 0) {
            why = "cannot create network namespaces here";
            return false;
        }
        // The pair's names reuse the number after "osrn": osrn12345 gives vn12345 near and vf12345
        // far.
        std::string vn = "vn" + near.substr(4), vf = "vf" + near.substr(4);
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "-n", near, "link", "add", vn, "type", "veth", "peer", "name", vf, "netns", far},
            {"ip", "-n", near, "addr", "add", subnet + "1/24", "dev", vn},
            {"ip", "-n", near, "link", "set", vn, "up"},
            {"ip", "-n", near, "link", "set", "lo", "up"},
            {"ip", "-n", far, "link", "set", vf, "up"},
            {"ip", "-n", far, "link", "set", "lo", "up"},
        };
        for (const auto& s : steps)
            if (RunCommand(s) != 0) {
                why = "cannot set up the veth pair";
                return false;
            }
        // The far end gets one address per device, .10 through .13 for four devices, matching the
        // emulator's --start.
        for (int i = 0; i < kDevices; ++i)
            if (RunCommand({"ip", "-n", far, "addr", "add", subnet + std::to_string(10 + i) + "/24", "dev", vf}) != 0) {
                why = "cannot address the far side";
                return false;
            }
        return true;
    }

    std::string near, far, subnet;
};

// Runs only as the child that the test below starts inside the near namespace.
TEST(SearchNetnsChild, FindsTheFarFleetThroughTheInterface)
{
    // The variable holds the subnet prefix, such as "10.201.95.", that every answer's IP must
    // start with; the near side's own address is that prefix plus "1".
    const char* expect = getenv("SEARCH_NETNS_CHILD");
    if (!expect)
        GTEST_SKIP() << "runs inside the namespace the test NetworkCardSearchInNamespace makes";
    // Never with real interfaces outside a namespace of our own.
    ASSERT_NE(NetNsInode("/proc/self/ns/net"), NetNsInode("/proc/1/ns/net")) << "refusing: not in a private namespace";
    // On the loopback-only machine the real-interface switch is not set and the local address is
    // not checked.
    const bool loOnly = getenv("SEARCH_NETNS_LO_ONLY") != nullptr;
    if (!loOnly) {
        ASSERT_STREQ(getenv("QXSDK_REAL_NIC"), "1");
    }
    ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
    {
        TestLoop ui{ML_MAIN, 1};
        TestLoop sdk{ML_SDK, 1};
        // Recorder stands in for the UI logic; the mutex guards found because the test thread
        // reads it while the loop delivers devices.
        struct Recorder : CDeviceListUILogic {
            Recorder() : CDeviceListUILogic(nullptr) {}
            void Task_InsertDevice(DEVICE_INFO_PTR d) override
            {
                std::lock_guard<std::mutex> l(mu);
                found.push_back(d);
            }
            void Task_StartSearch_Ret(bool) override { done = true; }
            size_t Count()
            {
                std::lock_guard<std::mutex> l(mu);
                return found.size();
            }
            std::mutex mu;
            std::vector<DEVICE_INFO_PTR> found;
            std::atomic<bool> done{false};
        };
        auto list = std::make_shared<Recorder>();
        list->Init();
        // The start is posted to the SDK loop as the UI logic would post it; done is set by the
        // search result, and answers may keep arriving after it, hence the second, longer wait.
        SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StartSearch, "test", list->GetSearchLogic(), SF_SEARCH_NIC, 0,
                     std::string());
        ASSERT_TRUE(WaitUntil([&] { return list->done.load(); }));
        ASSERT_TRUE(WaitUntil([&] { return list->Count() >= size_t(kDevices); }, 10000)) << list->Count();
        std::lock_guard<std::mutex> l(list->mu);
        for (const DEVICE_INFO_PTR& d : list->found) {
            EXPECT_EQ(d->nSearchSource, 1);
            if (!loOnly) {
                EXPECT_EQ(std::string(d->stuSearchInfo.szLocalIP), std::string(expect) + "1");
            }
            // rfind at position 0 is a prefix test: it returns 0 only when the IP starts with the
            // subnet.
            EXPECT_EQ(std::string(d->stuSearchInfo.szIP).rfind(expect, 0), 0u) << d->stuSearchInfo.szIP;
        }
        // The search is stopped and the test waits until no search is open before the loops and
        // the library are torn down.
        SF_POST_TASK(ML_SDK, &CSearchDevLogic::Task_StopSearch, "test", list->GetSearchLogic(), 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return list->GetSearchLogic()->OpenSearchCount() == 0; }));
    }
    QXNet_Cleanup();
    // A failed ASSERT returns from the test early, so the mark exists only if every assertion
    // above passed.
    if (const char* mark = getenv("SEARCH_NETNS_MARK"))
        std::ofstream(mark) << "ran\n";
}

// Starts the emulator (its command), waits until every device is bound, runs this binary's
// child test (its command; the mark argument is appended as SEARCH_NETNS_MARK) and stops the
// emulator again.
void RunChildBesideEmulator(const std::vector<std::string>& emuCommand, std::vector<std::string> childCommand)
{
    // The log file is per pid; the emulator's output lands there and is read to see that it
    // started.
    std::string log = "/tmp/search_netns_emu_" + std::to_string(getpid()) + ".log";
    pid_t emu = Spawn(emuCommand, log);
    ASSERT_GT(emu, 0);
    // The emulator prints its line once every device is bound.
    bool up = WaitUntil(
        [&] {
            std::ifstream f(log);
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            return text.find("orvemu:") != std::string::npos;
        },
        10000);
    int rc = -1;
    std::string mark = "/tmp/search_netns_mark_" + std::to_string(getpid());
    // A leftover mark from an earlier run with the same pid is removed so it cannot count for this
    // one.
    unlink(mark.c_str());
    // The child's program and its arguments follow "env NAME=VALUE ...": the mark goes in front.
    auto at = std::find(childCommand.begin(), childCommand.end(), "env");
    // Without "env" the mark is not passed, the child cannot write it, and ran stays false.
    if (at != childCommand.end())
        childCommand.insert(at + 1, "SEARCH_NETNS_MARK=" + mark);
    if (up)
        rc = RunCommand(childCommand, false);
    // The emulator is stopped and reaped before any assertion, so a failed ASSERT never leaves it
    // running.
    bool ran = access(mark.c_str(), F_OK) == 0;
    unlink(mark.c_str());
    kill(emu, SIGTERM);
    waitpid(emu, nullptr, 0);
    std::ifstream f(log);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(log.c_str());
    ASSERT_TRUE(up) << "emulator did not start: " << text;
    EXPECT_EQ(rc, 0) << "the search inside the namespace failed";
    EXPECT_TRUE(ran) << "the search inside the namespace did not run to its end";
}

TEST(SearchNetns, NetworkCardSearchInNamespace)
{
    // Inside the child this test skips, so the child never builds namespaces of its own.
    if (getenv("SEARCH_NETNS_CHILD"))
        GTEST_SKIP() << "the child runs only its own test";
    if (RunCommand({"ip", "-V"}) != 0)
        GTEST_SKIP() << "the ip tool is not installed";
    VethPair pair;
    std::string why;
    if (!pair.Build(why))
        GTEST_SKIP() << "network namespaces unavailable: " << why;
    std::string self = Self();
    std::string bin = self.substr(0, self.rfind('/'));
    // The port lies between 21000 and 28999 and is given both to the emulator and, through
    // QXSDK_SEARCH_PORT, to the child so they agree.
    std::string port = std::to_string(21000 + getpid() % 8000);
    RunChildBesideEmulator({"ip", "netns", "exec", pair.far, "env", "QXSDK_REAL_NIC=1", bin + "/orvemu", "--count",
                            std::to_string(kDevices), "--start", pair.subnet + "10", "--search-port", port},
                           {"ip", "netns", "exec", pair.near, "env", "QXSDK_REAL_NIC=1", "QXSDK_SEARCH_PORT=" + port,
                            "SEARCH_NETNS_CHILD=" + pair.subnet, self, "--gtest_filter=SearchNetnsChild.*"});
}

// A namespace whose only interface is lo, the emulated devices on 127.x inside it: the
// network-card search searches on the loopback interface and finds them.
TEST(SearchNetns, NetworkCardSearchOnALoopbackOnlyMachine)
{
    if (getenv("SEARCH_NETNS_CHILD"))
        GTEST_SKIP() << "the child runs only its own test";
    if (RunCommand({"ip", "-V"}) != 0)
        GTEST_SKIP() << "the ip tool is not installed";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make network namespaces";
    // The namespace is deleted by Remove at scope end, also when an assertion returns early.
    const std::string ns = "osrl" + std::to_string(unsigned(getpid()) % 100000);
    if (RunCommand({"ip", "netns", "add", ns}) != 0)
        GTEST_SKIP() << "cannot create network namespaces here";
    struct Remove {
        std::string ns;
        ~Remove() { RunCommand({"ip", "netns", "del", ns}); }
    } remove{ns};
    // The loopback interface of a new namespace starts down, so it is brought up for the
    // 127.77.0.x devices.
    ASSERT_EQ(RunCommand({"ip", "-n", ns, "link", "set", "lo", "up"}), 0);
    std::string self = Self();
    std::string bin = self.substr(0, self.rfind('/'));
    const std::string subnet = "127.77.0.";
    // The child gets no QXSDK_REAL_NIC here and SEARCH_NETNS_LO_ONLY is set, so it skips the
    // real-interface checks.
    RunChildBesideEmulator({"ip", "netns", "exec", ns, bin + "/orvemu", "--count", std::to_string(kDevices), "--start",
                            subnet + "10"},
                           {"ip", "netns", "exec", ns, "env", "SEARCH_NETNS_LO_ONLY=1", "SEARCH_NETNS_CHILD=" + subnet,
                            self, "--gtest_filter=SearchNetnsChild.*"});
}

// Which addresses the network-card search uses.
TEST(SearchNicAddresses, LoopbackOnlyWhenThereIsNothingElse)
{
    using L = QList<QHostAddress>;
    struct Case {
        L addresses;
        std::vector<std::string> expected;
    } cases[] = {
        {L{QHostAddress("127.0.0.1"), QHostAddress("192.168.7.20"), QHostAddress("::1")}, {"192.168.7.20"}},
        {L{QHostAddress("127.0.0.1"), QHostAddress("::1")}, {"127.0.0.1"}},
        {L{QHostAddress("::1"), QHostAddress("fe80::1")}, {}},
        {L{QHostAddress("10.1.2.3"), QHostAddress("172.16.0.9")}, {"10.1.2.3", "172.16.0.9"}},
        {L{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSearchDevLogic::NicSearchAddresses(c.addresses), c.expected);
}

} // namespace

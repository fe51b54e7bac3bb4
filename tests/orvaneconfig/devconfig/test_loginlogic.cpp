// The configuration window's device worker against emulated devices: loop 3 runs on its own
// worker thread, loop 1 is driven by the test thread (it stands for the UI thread). Each
// case checks the answers posted back and the devices' call logs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../ipconfig/relay.h"
#include "../search/search_test_util.h"
#include "LoginLogic.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;
using searchtest::RunQueued;
using searchtest::TestLoop;

namespace {

const char kPassword[] = "admin123";

// Records the answers in the order they arrive.
struct Answers : ILoginLogicOwner {
    void Task_LoginDevice_Ret(long h, int e, int s, std::string p, std::string u, int n, bool r) override
    {
        order.push_back("login");
        handle = h, error = e, suffix = s, password = p, user = u, channels = n, recorder = r;
    }
    void Task_LogoutDev_Ret() override { order.push_back("logout"); }
    void Task_ModifyPwd_Ret(int n, std::string u, std::string p, int o, bool) override
    {
        order.push_back("modify");
        channels = n, user = u, sentPassword = p, ok = o;
    }
    void Task_GetDevSoftware_Ret(std::shared_ptr<QXDEV_VERSION_INFO> v, int o, int n) override
    {
        order.push_back("version " + std::to_string(o) + " " + std::to_string(n));
        version = v;
    }
    void Task_GetDevDSPCap_Ret(std::shared_ptr<QXDEV_DSP_ENCODECAP>, int o, int n) override
    {
        order.push_back("dsp " + std::to_string(o) + " " + std::to_string(n));
    }
    void Task_QueryDevEnable_Ret(std::shared_ptr<QX_DEV_ENABLE_INFO>, int o, int n) override
    {
        order.push_back("enable " + std::to_string(o) + " " + std::to_string(n));
    }
    void Task_QueryDevChnNum_Ret(int limit, int t20) override
    {
        order.push_back("channels");
        channelLimit = limit, type20 = t20;
    }
    void Task_QueryDevType_Ret(std::string t) override
    {
        order.push_back("type");
        type = t;
    }
    void Task_QueryVedioStandard_Ret(std::vector<int> s) override
    {
        order.push_back("standards");
        standards = std::move(s);
    }
    void Task_QueryEncodeInfo_Ret(std::shared_ptr<tagCFG_ENCODE_INFO> e, int, int, bool) override
    {
        order.push_back("encode");
        encode = e;
    }

    std::vector<std::string> order;
    long handle = -1;
    int error = -1, suffix = -1, channels = -1, ok = -1, channelLimit = -1, type20 = -1;
    bool recorder = false;
    std::string password, user, sentPassword, type;
    std::shared_ptr<QXDEV_VERSION_INFO> version;
    std::vector<int> standards;
    std::shared_ptr<tagCFG_ENCODE_INFO> encode;
};

class LoginLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        answers = std::make_shared<Answers>();
        worker = std::make_shared<CLoginLogic>(answers);
    }
    void TearDown() override
    {
        worker.reset();
        QXNet_Cleanup();
    }
    // Runs loop 1 on this thread until n answers have arrived.
    bool Await(size_t n)
    {
        return searchtest::WaitUntil(
            [&] {
                RunQueued(main.Loop());
                return answers->order.size() >= n;
            },
            30000);
    }
    bool Login(const std::string& address, int port, const char* password = kPassword, int viaProxy = 0)
    {
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LoginDevice, "test", worker, address, port, std::string("admin"),
                     std::string(password), true, viaProxy);
        return Await(1);
    }
    bool LoginWorks(int i, const std::string& password)
    {
        QXNET_DEVICEINFO info;
        std::memset(&info, 0, sizeof info);
        int error = 0;
        const LONG h = QXNet_Login(fleet.Ip(i).c_str(), 37777, "admin", password.c_str(), &info, &error);
        if (h)
            QXNet_Logout(h);
        return h != 0;
    }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 1};
    emutest::Fleet fleet{3, {"IPC", "NVR-ch32", "IPC"}};
    std::shared_ptr<Answers> answers;
    std::shared_ptr<CLoginLogic> worker;
};

TEST_F(LoginLogicTest, LoginAddressPortAndProxy)
{
    devtest::Relay forwarder(fleet.Ip(1), 37777);
    ASSERT_GT(forwarder.Port(), 0);
    const struct {
        std::string address;
        int port;
        int viaProxy;
        int device; // whose log shows the login
        int suffix;
        int channels;
    } cases[] = {
        {fleet.Ip(0), 0, 0, 0, 0, 1},
        {fleet.Ip(1) + "/24", 37777, 0, 1, 1, 32},
        // The address is never used with the proxy flag: the login goes to the local port.
        {"192.0.2.99", forwarder.Port(), 1, 1, 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const size_t before = fleet.emu.Calls("login", c.device).size();
        ASSERT_TRUE(Login(c.address, c.port, kPassword, c.viaProxy));
        EXPECT_NE(answers->handle, 0);
        EXPECT_EQ(answers->error, 0);
        EXPECT_EQ(answers->suffix, c.suffix);
        EXPECT_EQ(answers->channels, c.channels);
        EXPECT_EQ(answers->user, "admin");
        EXPECT_EQ(answers->password, kPassword);
        EXPECT_TRUE(answers->recorder) << "handed back unchanged";
        EXPECT_EQ(worker->GetLoginHandle(), answers->handle);
        EXPECT_EQ(fleet.emu.Calls("login", c.device).size(), before + 1);
    }
    EXPECT_EQ(forwarder.Connections(), 1);
    const std::vector<Json::Value> logins = fleet.emu.Calls("login", 1);
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.back()["args"]["mode"].asInt(), 19) << logins.back().toStyledString();
    // Each login ended the session before it.
    EXPECT_EQ(fleet.emu.Calls("logout", 0).size(), 1u);
    EXPECT_EQ(fleet.emu.Calls("logout", 1).size(), 1u);
}

TEST_F(LoginLogicTest, FailedLoginLeavesNoSessionAndKeepsTheHelper)
{
    ASSERT_TRUE(Login(fleet.Ip(0), 37777));
    const std::shared_ptr<CSFParmdev> helper = worker->GetParmdev();
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(Login(fleet.Ip(0), 37777, "wrong-password"));
    EXPECT_EQ(answers->handle, 0);
    EXPECT_EQ(answers->error, int(QXNET_LOGIN_PASSWORD));
    EXPECT_EQ(answers->channels, 0);
    EXPECT_EQ(worker->GetLoginHandle(), 0);
    EXPECT_EQ(worker->GetParmdev(), helper);
    EXPECT_EQ(fleet.emu.Calls("logout", 0).size(), 1u) << "the first session ended before the second login";

    answers->order.clear();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LogoutDev, "test", worker);
    ASSERT_TRUE(Await(1));
    EXPECT_EQ(answers->order[0], "logout");
    EXPECT_EQ(fleet.emu.Calls("logout", 0).size(), 1u) << "nothing held, nothing to log out";
}

TEST_F(LoginLogicTest, PasswordChange)
{
    const struct {
        bool listed;
        std::string password;
        int ok;
        std::string sent;
        bool changed;
    } cases[] = {
        {true, "Fresh2Pass", 1, "Fresh2Pass", true},
        {true, "Abcdefgh1234567890xy", 1, "Abcdefgh1234567", true},
        {false, "Other2Pass", 0, "Other2Pass", false},
    };
    std::string current = kPassword;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Json::Value state;
        Json::Value user;
        user["user"] = "admin";
        user["password"] = current;
        user["hidden"] = !c.listed;
        state["users"].append(user);
        ASSERT_TRUE(fleet.emu.Set(0, state));
        ASSERT_TRUE(Login(fleet.Ip(0), 37777, current.c_str()));
        ASSERT_NE(answers->handle, 0);
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_ModifyPwd, "test", worker, c.password, current, false);
        ASSERT_TRUE(Await(1));
        EXPECT_EQ(answers->ok, c.ok);
        EXPECT_EQ(answers->sentPassword, c.sent) << "the password as the device got it";
        EXPECT_EQ(answers->user, "admin");
        EXPECT_EQ(LoginWorks(0, c.sent), c.changed);
        EXPECT_EQ(LoginWorks(0, current), !c.changed);
        if (c.changed)
            current = c.sent;
    }
    EXPECT_EQ(fleet.emu.Calls("operateUser", 0).size(), 2u) << "no change is asked for an unlisted user";
}

TEST_F(LoginLogicTest, DeviceInformationInItsOrder)
{
    Json::Value state;
    state["devClass"] = 20;
    ASSERT_TRUE(fleet.emu.Set(1, state));
    const struct {
        int device;
        int channelCount;
        int limit;
        int type20;
        size_t attributeReads; // channel 0 once, then one per channel up to the limit
    } cases[] = {
        {1, 32, 32, 1, 33},
        {1, 2000, 1024, 1, 1025},
        {0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channelCount);
        ASSERT_TRUE(Login(fleet.Ip(c.device), 37777));
        fleet.emu.ClearLog();
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetDevDspInfo, "test", worker);
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetCodeChannelParams, "test", worker, c.channelCount, false);
        ASSERT_TRUE(Await(7));
        const std::vector<std::string> order
            = {"version 1 1004", "dsp 1 280", "enable 1 2048", "channels", "type", "standards", "encode"};
        EXPECT_EQ(answers->order, order);
        EXPECT_EQ(answers->channelLimit, c.limit);
        EXPECT_EQ(answers->type20, c.type20);
        EXPECT_EQ(answers->type, fleet.emu.Device(c.device)["typeText"].asString());
        ASSERT_EQ(answers->standards.size(), 1024u);
        const Json::Value standards = fleet.emu.Device(c.device)["videoStandards"];
        ASSERT_TRUE(standards.isArray());
        for (int i = 0; i < 1024; ++i) {
            const int expected = i < c.limit && i < int(standards.size()) ? standards[i].asInt() : 0;
            ASSERT_EQ(answers->standards[size_t(i)], expected) << i;
        }
        ASSERT_NE(answers->encode, nullptr);
        EXPECT_EQ(answers->encode->reserved[0], 0);
        // The device sees the reads in the same order.
        std::vector<std::string> ops;
        Json::Value ask;
        ask["cmd"] = "log";
        ask["device"] = c.device;
        const Json::Value log = fleet.emu.Control(ask);
        for (const Json::Value& e : log["entries"])
            if (ops.empty() || ops.back() != e["op"].asString())
                ops.push_back(e["op"].asString());
        std::vector<std::string> seen = {"queryState", "queryAbility", "getDevConfig", "queryState"};
        if (c.limit > 0)
            seen.push_back("getDevConfig");
        EXPECT_EQ(ops, seen);
        EXPECT_EQ(fleet.emu.Calls("getDevConfig", c.device).size(), c.attributeReads);
    }
}

TEST_F(LoginLogicTest, FailedReadsAreStillPostedInOrder)
{
    ASSERT_TRUE(Login(fleet.Ip(0), 37777));
    Json::Value fault;
    fault["cmd"] = "fault";
    fault["device"] = 0;
    fault["op"] = "queryState";
    fault["action"] = "error";
    fault["code"] = 17;
    fault["count"] = 1;
    ASSERT_TRUE(fleet.emu.Control(fault)["ok"].asBool());
    answers->order.clear();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetDevDspInfo, "test", worker);
    ASSERT_TRUE(Await(3));
    const std::vector<std::string> order = {"version 0 0", "dsp 1 280", "enable 1 2048"};
    EXPECT_EQ(answers->order, order);
    ASSERT_NE(answers->version, nullptr);
    EXPECT_EQ(answers->version->szSoftWareVersion[0], 0) << "a failed read hands on a zeroed record";
}

TEST_F(LoginLogicTest, AnswersForAGoneOwnerAreDropped)
{
    std::weak_ptr<Answers> gone = answers;
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LoginDevice, "test", worker, fleet.Ip(0), 37777, std::string("admin"),
                 std::string(kPassword), false, 0);
    answers.reset();
    EXPECT_TRUE(gone.expired()
                || searchtest::WaitUntil(
                    [&] {
                        RunQueued(main.Loop());
                        return gone.expired();
                    },
                    10000));
    // The worker ran its login and posted nothing that keeps the owner or reaches it.
    EXPECT_TRUE(searchtest::WaitUntil([&] { return worker->GetLoginHandle() != 0; }, 10000));
    RunQueued(main.Loop());
}

} // namespace

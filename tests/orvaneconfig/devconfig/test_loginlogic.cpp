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

    // Item answers: "item <name>" in the order, the JSON and the extra values kept.
    void Item(const char* name, Json::Value v, int value2 = 0, bool flag = false)
    {
        order.push_back(std::string("item ") + name);
        items.push_back(std::move(v));
        values2.push_back(value2);
        flags.push_back(flag);
    }
    void Task_QueryEncodeMode_Ret(Json::Value v, bool f) override { Item("EncodeMode", v, 0, f); }
    void Task_QueryResolution_Ret(Json::Value v, int a, bool f) override { Item("Resolution", v, a, f); }
    void Task_QueryFrame_Ret(Json::Value v, int a, bool f) override { Item("Frame", v, a, f); }
    void Task_QueryBitRate_Ret(Json::Value v) override { Item("BitRate", v); }
    void Task_QueryBitRateControl_Ret(Json::Value v) override { Item("BitRateControl", v); }
    void Task_QueryImageQuality_Ret(Json::Value v, bool f) override { Item("ImageQuality", v, 0, f); }
    void Task_QuerySub1Ability_Ret(Json::Value v) override { Item("Sub1Ability", v); }
    void Task_QuerySub1VideoEnable_Ret(Json::Value v) override { Item("Sub1VideoEnable", v); }
    void Task_QuerySub1EncodeMode_Ret(Json::Value v) override { Item("Sub1EncodeMode", v); }
    void Task_QuerySub1Resolution_Ret(Json::Value v) override { Item("Sub1Resolution", v); }
    void Task_QuerySub1Frame_Ret(Json::Value v, bool f) override { Item("Sub1Frame", v, 0, f); }
    void Task_QuerySub1BitRate_Ret(Json::Value v) override { Item("Sub1BitRate", v); }
    void Task_QuerySub1BitRateControl_Ret(Json::Value v) override { Item("Sub1BitRateControl", v); }
    void Task_QuerySub1ImageQuality_Ret(Json::Value v) override { Item("Sub1ImageQuality", v); }
    void Task_QuerySub1AudioEnable_Ret(Json::Value v) override { Item("Sub1AudioEnable", v); }
    void Task_QueryAudioEnable_Ret(Json::Value v) override { Item("AudioEnable", v); }
    void Task_QuerySub1AudioEncode_Ret(Json::Value v) override { Item("Sub1AudioEncode", v); }
    void Task_QueryAudioEncode_Ret(Json::Value v) override { Item("AudioEncode", v); }
    void Task_QueryAudioEncode_RetEx2(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> r) override
    {
        order.push_back("item AudioSF");
        audio = r;
    }
    void Task_SaveEncodeInFo_Ret(int o) override { order.push_back("save " + std::to_string(o)); }
    void Task_StartPlay_Ret(long h) override { order.push_back("play " + std::to_string(h)); }
    void Task_VideoInFocus_Ret(bool o) override { order.push_back(std::string("focus ") + (o ? "on" : "off")); }
    void Task_FocusAF_Ret(int peak) override { order.push_back("peak " + std::to_string(peak)); }

    std::vector<std::string> order;
    std::vector<Json::Value> items;
    std::vector<int> values2;
    std::vector<bool> flags;
    std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> audio;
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

namespace {

ENCODE_QUERY_INFO QueryValues(int value2, const std::string& text3 = std::string())
{
    ENCODE_QUERY_INFO v;
    std::memset(&v, 0, sizeof v);
    v.nValue2 = value2;
    std::strncpy(v.szText3, text3.c_str(), sizeof v.szText3 - 1);
    return v;
}

} // namespace

TEST_F(LoginLogicTest, EveryItemIsAnsweredByItsOwnResult)
{
    ASSERT_TRUE(Login(fleet.Ip(0), 37777));
    answers->order.clear();
    fleet.emu.ClearLog();
    const struct {
        const char* item;
        int value2;
        const char* member; // the answer's top-level member; null: no JSON answer expected
    } cases[] = {
        {"EncodeMode", 0, "EncodeMode"},
        {"Resolution", 7, nullptr}, // no stream type 7: refused, still answered with its value
        {"Frame", 0, "Frame"},
        {"BitRate", 0, "BitRate"},
        {"BitRateControl", 0, "BitRateControl"},
        {"ImageQuality", 0, "ImageQuality"},
        {"Sub1Ability", 0, "Sub1Ability"},
        {"Sub1VideoEnable", 0, "Sub1Stream"},
        {"Sub1EncodeMode", 0, "Sub1EncodeMode"},
        {"Sub1Resolution", 0, "Sub1Resolution"},
        {"Sub1Frame", 0, "Sub1Frame"},
        {"Sub1BitRate", 0, "Sub1BitRate"},
        {"Sub1BitRateControl", 0, "Sub1BitRateControl"},
        {"Sub1ImageQuality", 0, "Sub1ImageQuality"},
        {"Sub1AudioEnable", 0, "Sub1Stream"},
        {"AudioEnable", 0, "MainStream"},
        {"Sub1AudioEncode", 0, "Sub1AudioEncode"},
        {"AudioEncode", 0, "AudioEncode"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(c.value2),
                     std::string(c.item), true);
        expected.push_back(std::string("item ") + c.item);
    }
    // Names that differ in letter case, or are not items, get no answer at all.
    for (const char* other : {"bitrate", "AUDIOSF", "Nothing"})
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string(other),
                     true);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("AudioSF"),
                 false);
    expected.push_back("item AudioSF");
    ASSERT_TRUE(Await(expected.size()));
    EXPECT_EQ(answers->order, expected);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].item);
        if (cases[i].member)
            EXPECT_TRUE(answers->items[i].isMember(cases[i].member)) << answers->items[i];
        else
            EXPECT_TRUE(answers->items[i].isNull());
    }
    EXPECT_EQ(answers->values2[1], 7) << "Resolution carries its value 2";
    EXPECT_TRUE(answers->flags[0]);
    ASSERT_TRUE(answers->audio);
    EXPECT_EQ(answers->audio->dwSize, 4872u);
    EXPECT_GT(answers->audio->nCount, 0);
    // One device query per JSON item; the unknown names reached no device.
    EXPECT_EQ(fleet.emu.Calls("encodeQuery", 0).size(), std::size(cases));
    EXPECT_EQ(fleet.emu.Calls("queryStateEx", 0).size(), 1u);
}

TEST_F(LoginLogicTest, QueryTextsReachTheDeviceCutTo19Characters)
{
    ASSERT_TRUE(Login(fleet.Ip(0), 37777));
    answers->order.clear();
    fleet.emu.ClearLog();
    ENCODE_QUERY_INFO v = QueryValues(0);
    // A full field without terminator still reads as its 19 characters and no more.
    std::memset(v.szText3, 'A', sizeof v.szText3);
    std::strncpy(v.szText7, "H.265", sizeof v.szText7 - 1);
    v.nVideoStandard = 1;
    v.nValue8 = 4;
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, v, std::string("Frame"), true);
    ASSERT_TRUE(Await(1));
    const std::vector<Json::Value> q = fleet.emu.Calls("encodeQuery", 0);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]["args"]["text3"].asString(), std::string(19, 'A'));
    EXPECT_EQ(q[0]["args"]["text7"].asString(), "H.265");
    EXPECT_EQ(q[0]["args"]["standard"].asInt(), 1);
    EXPECT_EQ(q[0]["args"]["value8"].asInt(), 4);
}

TEST_F(LoginLogicTest, StagedItemsAreWrittenByTheCommit)
{
    ASSERT_TRUE(Login(fleet.Ip(0), 37777));
    answers->order.clear();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("BitRate"),
                 true);
    ASSERT_TRUE(Await(1));
    const Json::Value before = answers->items[0]["BitRate"];
    const int wanted = before["nMinBitRate"].asInt();
    ASSERT_NE(wanted, before["nBitRate"].asInt());
    Json::Value value, wrong;
    value["BitRate"]["nBitRate"] = wanted;
    wrong["bitrate"]["nBitRate"] = before["nMaxBitRate"].asInt();
    answers->order.clear();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetConfig, "test", worker, 0, 0, 0, 0, 0, std::string("BitRate"), value);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetConfig, "test", worker, 0, 0, 0, 0, 0, std::string("bitrate"), wrong);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveEnCodeInFor, "test", worker, 0,
                 std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>>());
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("BitRate"),
                 true);
    ASSERT_TRUE(Await(2));
    EXPECT_EQ(answers->order, (std::vector<std::string>{"save 1", "item BitRate"}));
    EXPECT_EQ(answers->items.back()["BitRate"]["nBitRate"].asInt(), wanted);
    EXPECT_EQ(fleet.emu.Calls("encodeStage", 0).size(), 1u) << "the lower-case name stages nothing";
}

TEST_F(LoginLogicTest, WithoutALoginEveryQueryIsStillAnswered)
{
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("Sub1Frame"),
                 true);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("AudioSF"),
                 true);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetConfig, "test", worker, 0, 0, 0, 0, 0, std::string("BitRate"),
                 Json::Value());
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveEnCodeInFor, "test", worker, 0,
                 std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>>());
    ASSERT_TRUE(Await(3));
    EXPECT_EQ(answers->order, (std::vector<std::string>{"item Sub1Frame", "item AudioSF", "save 0"}));
    EXPECT_TRUE(answers->items[0].isNull());
    ASSERT_TRUE(answers->audio);
    EXPECT_EQ(answers->audio->nCount, 0);
}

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
#include "switch_rule.h"

using namespace LumivoBase;
using searchtest::RunQueued;
using searchtest::TestLoop;

namespace {

// The admin password that the emulated devices accept. Every successful login in this file uses it
// unless a case changes it.
const char kPassword[] = "admin123";

// Records the answers in the order they arrive.
struct Answers : ILoginLogicOwner {
    // Each answer appends its tag to order so a test can compare the exact sequence in which the
    // worker posted them. The values are kept for the checks.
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
        // The tag carries both integers, so a failed read shows up in the sequence, as in
        // FailedReadsAreStillPostedInOrder.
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
    // The item answers that carry fewer values are padded with 0 and false, so the three vectors
    // stay the same length.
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
    // Kept apart from items because this answer carries a record, not JSON.
    void Task_QueryAudioEncode_RetEx2(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> r) override
    {
        order.push_back("item AudioSF");
        audio = r;
    }
    void Task_SaveEncodeInFo_Ret(int o) override { order.push_back("save " + std::to_string(o)); }
    void Task_StartPlay_Ret(long h) override { order.push_back("play " + std::to_string(h)); }
    void Task_VideoInFocus_Ret(bool o) override { order.push_back(std::string("focus ") + (o ? "on" : "off")); }
    void Task_FocusAF_Ret(int peak) override { order.push_back("peak " + std::to_string(peak)); }
    void Task_GetFileConfigPara_Ret(std::shared_ptr<tagNET_VIDEOIN_SWITCH_MODE_INFO> r, BOOL o) override
    {
        order.push_back("switch " + std::to_string(o));
        rule = r;
    }
    void Task_SaveFileConfig_Ret(BOOL o) override { order.push_back("switch saved " + std::to_string(o)); }
    void Task_GetVedioChnPar_Ret(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> c,
                                 std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> b,
                                 std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> d, std::shared_ptr<AV_CFG_ChannelName> n,
                                 BOOL o, unsigned r) override
    {
        order.push_back("image " + std::to_string(o));
        colour = c, backlight = b, dayNight = d, name = n, imageRead = r;
    }
    void Task_SaveVedioEffect_Ret(BOOL o) override { order.push_back("effect " + std::to_string(o)); }
    void Task_SaveChannelName_Ret(BOOL o) override { order.push_back("name saved " + std::to_string(o)); }
    void Task_GetWaterMark_Ret(std::shared_ptr<__QXDEV_WATERMAKE_CFG> r, BOOL o) override
    {
        order.push_back("watermark " + std::to_string(o));
        watermark = r;
    }

    std::vector<std::string> order;
    std::vector<Json::Value> items;
    std::vector<int> values2;
    std::vector<bool> flags;
    std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> audio;
    // Starts at -1 so a field that no answer wrote can be told apart from one that was answered
    // with 0.
    long handle = -1;
    int error = -1, suffix = -1, channels = -1, ok = -1, channelLimit = -1, type20 = -1;
    bool recorder = false;
    std::string password, user, sentPassword, type;
    std::shared_ptr<QXDEV_VERSION_INFO> version;
    std::vector<int> standards;
    std::shared_ptr<tagCFG_ENCODE_INFO> encode;
    std::shared_ptr<tagNET_VIDEOIN_SWITCH_MODE_INFO> rule;
    std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour;
    std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight;
    std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight;
    std::shared_ptr<AV_CFG_ChannelName> name;
    unsigned imageRead = 0;
    std::shared_ptr<__QXDEV_WATERMAKE_CFG> watermark;
};

class LoginLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The emulated fleet must be running and the network library initialised before the worker
        // is created.
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        answers = std::make_shared<Answers>();
        worker = std::make_shared<CLoginLogic>(answers);
    }
    void TearDown() override
    {
        // The worker is released before the network library is cleaned up, in reverse of the SetUp
        // order.
        worker.reset();
        QXNet_Cleanup();
    }
    // Runs loop 1 on this thread until n answers have arrived.
    bool Await(size_t n)
    {
        // Answers are posted to the main loop and run only when this thread drains its queue. Each
        // poll therefore runs the queue, then counts. The wait fails after 30 seconds.
        return searchtest::WaitUntil(
            [&] {
                RunQueued(main.Loop());
                return answers->order.size() >= n;
            },
            30000);
    }
    bool Login(const std::string& address, int port, const char* password = kPassword, int viaProxy = 0)
    {
        // Earlier answers are cleared so that Await(1) waits for this login's answer only. The
        // task runs on the SDK loop and gets a fixed user, the password, a recorder flag of true
        // and the proxy choice.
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
        // Logs in directly, outside the worker, to see which password the device now accepts. A
        // successful session is logged out at once so it adds no state of its own.
        const LONG h = QXNet_Login(fleet.Ip(i).c_str(), 37777, "admin", password.c_str(), &info, &error);
        if (h)
            QXNet_Logout(h);
        return h != 0;
    }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 1};
    // Three emulated devices. Device 1 is the recorder that reports 32 channels at login.
    emutest::Fleet fleet{3, {"IPC", "NVR-ch32", "IPC"}};
    std::shared_ptr<Answers> answers;
    std::shared_ptr<CLoginLogic> worker;
};

TEST_F(LoginLogicTest, LoginAddressPortAndProxy)
{
    // Forwards a local port to device 1, so the proxy case can show that the login used the local
    // port and not the given address.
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
        // The login count is taken before each case, so the check below proves that this case
        // added exactly one login on the expected device.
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
    // Only the proxy case went through the relay.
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
    // The helper object created by the first login is kept, so the test can check that a failed
    // login does not replace it.
    const std::shared_ptr<CSFParmdev> helper = worker->GetParmdev();
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(Login(fleet.Ip(0), 37777, "wrong-password"));
    EXPECT_EQ(answers->handle, 0);
    EXPECT_EQ(answers->error, int(QXNET_LOGIN_PASSWORD));
    EXPECT_EQ(answers->channels, 0);
    EXPECT_EQ(worker->GetLoginHandle(), 0);
    EXPECT_EQ(worker->GetParmdev(), helper);
    // The failed second login still ended the first session. The handle then reads 0.
    EXPECT_EQ(fleet.emu.Calls("logout", 0).size(), 1u) << "the first session ended before the second login";

    answers->order.clear();
    // A logout with no session held is still answered, but reaches no device.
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
    // Tracks the password the device holds now. Each case resets the admin user to it and logs in
    // with it, so cases build on one another.
    std::string current = kPassword;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        Json::Value state;
        Json::Value user;
        user["user"] = "admin";
        user["password"] = current;
        // An unlisted user is hidden in the device's user list. For that user the change is
        // refused with 0, and no change request is sent.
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
        // Checks that exactly one of the new and the old password logs in, depending on whether
        // the change took effect.
        EXPECT_EQ(LoginWorks(0, c.sent), c.changed);
        EXPECT_EQ(LoginWorks(0, current), !c.changed);
        if (c.changed)
            current = c.sent;
    }
    // The two listed cases each made one request. The unlisted case made none.
    EXPECT_EQ(fleet.emu.Calls("operateUser", 0).size(), 2u) << "no change is asked for an unlisted user";
}

TEST_F(LoginLogicTest, DeviceInformationInItsOrder)
{
    Json::Value state;
    // Class 20 on device 1 is what makes the channel answer report type20 as 1.
    state["devClass"] = 20;
    ASSERT_TRUE(fleet.emu.Set(1, state));
    const struct {
        int device;
        int channelCount;
        int limit;
        int type20;
        // In the second case the 2000 channels asked for are capped at 1024. That gives one read
        // for channel 0 plus 1024, which is 1025. Device 0 with no channels reads channel 0 only.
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
        // Both tasks are queued back to back on the SDK loop. Their seven answers arrive in a
        // fixed order, the capability reads first, then channels, type, standards and encode.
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
            // The answer always holds 1024 standards. Entries at or above the channel limit, or
            // past the device's own list, are 0.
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
        // Consecutive entries with the same operation are collapsed, so the many per-channel reads
        // show as one "getDevConfig".
        for (const Json::Value& e : log["entries"])
            if (ops.empty() || ops.back() != e["op"].asString())
                ops.push_back(e["op"].asString());
        std::vector<std::string> seen = {"queryState", "queryAbility", "getDevConfig", "queryState"};
        // The per-channel attribute reads run only when the limit is above 0, so device 0 shows no
        // second getDevConfig.
        if (c.limit > 0)
            seen.push_back("getDevConfig");
        EXPECT_EQ(ops, seen);
        EXPECT_EQ(fleet.emu.Calls("getDevConfig", c.device).size(), c.attributeReads);
    }
}

TEST_F(LoginLogicTest, FailedReadsAreStillPostedInOrder)
{
    ASSERT_TRUE(Login(fleet.Ip(0), 37777));
    // Makes the next queryState call on device 0 fail once with code 17. The later reads in the
    // same task are unaffected.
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
    // The failed version read is still answered, with zeros, and the dsp and enable answers follow
    // in their usual order.
    const std::vector<std::string> order = {"version 0 0", "dsp 1 280", "enable 1 2048"};
    EXPECT_EQ(answers->order, order);
    ASSERT_NE(answers->version, nullptr);
    EXPECT_EQ(answers->version->szSoftWareVersion[0], 0) << "a failed read hands on a zeroed record";
}

TEST_F(LoginLogicTest, AnswersForAGoneOwnerAreDropped)
{
    // Only a weak reference is kept, to watch whether anything the worker posted holds the owner
    // after the test drops it.
    std::weak_ptr<Answers> gone = answers;
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LoginDevice, "test", worker, fleet.Ip(0), 37777, std::string("admin"),
                 std::string(kPassword), false, 0);
    answers.reset();
    // The owner may already be gone. If not, it must go once the main loop's queued tasks have
    // run, which would not happen if a queued answer kept it.
    EXPECT_TRUE(gone.expired()
                || searchtest::WaitUntil(
                    [&] {
                        RunQueued(main.Loop());
                        return gone.expired();
                    },
                    10000));
    // The worker ran its login and posted nothing that keeps the owner or reaches it.
    EXPECT_TRUE(searchtest::WaitUntil([&] { return worker->GetLoginHandle() != 0; }, 10000));
    // Drains whatever is left so any answer for the gone owner runs now, inside the test.
    RunQueued(main.Loop());
}

} // namespace

namespace {

// Builds query values zeroed except for value 2 and text 3. The text is cut so the field keeps its
// final byte.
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
        // The items are posted in the same order as the cases, so the answer sequence and items[i]
        // line up with cases[i].
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(c.value2),
                     std::string(c.item), true);
        expected.push_back(std::string("item ") + c.item);
    }
    // Names that differ in letter case, or are not items, get no answer at all.
    for (const char* other : {"bitrate", "AUDIOSF", "Nothing"})
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string(other),
                     true);
    // AudioSF is answered through its own record, which is why it is appended last and not kept in
    // items.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("AudioSF"),
                 false);
    expected.push_back("item AudioSF");
    ASSERT_TRUE(Await(expected.size()));
    EXPECT_EQ(answers->order, expected);
    // Every item but Resolution answers with JSON holding the member named in its case. Resolution
    // with stream type 7 is refused and answers with null JSON.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].item);
        if (cases[i].member)
            EXPECT_TRUE(answers->items[i].isMember(cases[i].member)) << answers->items[i];
        else
            EXPECT_TRUE(answers->items[i].isNull());
    }
    // Index 1 is the Resolution answer, which hands back the value 2 it was asked with.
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
    // Reads the current bit rate so the write can pick the minimum, a value the device does not
    // hold yet, as the assertion below requires.
    const Json::Value before = answers->items[0]["BitRate"];
    const int wanted = before["nMinBitRate"].asInt();
    ASSERT_NE(wanted, before["nBitRate"].asInt());
    Json::Value value, wrong;
    value["BitRate"]["nBitRate"] = wanted;
    // The lower-case name is not an item. Its staged value, the maximum bit rate, must never reach
    // the device.
    wrong["bitrate"]["nBitRate"] = before["nMaxBitRate"].asInt();
    answers->order.clear();
    // The set tasks post no answer. The commit posts "save 1", and the re-read then shows the
    // staged minimum, so Await counts only those two answers.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetConfig, "test", worker, 0, 0, 0, 0, 0, std::string("BitRate"), value);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetConfig, "test", worker, 0, 0, 0, 0, 0, std::string("bitrate"), wrong);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveEnCodeInFor, "test", worker, 0,
                 std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>>());
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_QueryConfig, "test", worker, 0, QueryValues(0), std::string("BitRate"),
                 true);
    ASSERT_TRUE(Await(2));
    EXPECT_EQ(answers->order, (std::vector<std::string>{"save 1", "item BitRate"}));
    EXPECT_EQ(answers->items.back()["BitRate"]["nBitRate"].asInt(), wanted);
    // Only the correctly named set was staged on the device.
    EXPECT_EQ(fleet.emu.Calls("encodeStage", 0).size(), 1u) << "the lower-case name stages nothing";
}

TEST_F(LoginLogicTest, WithoutALoginEveryQueryIsStillAnswered)
{
    // With no login, the worker still answers each query: Sub1Frame with null JSON, AudioSF with
    // an empty record and the commit with 0. The set again posts nothing.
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

// ---- Image, profile, title and watermark records ---------------------------------------

using devcfgtest::Rule;

// The next call of op that carries this record type fails (type 0: the next call of op).
bool FailNext(emutest::Fleet& fleet, int device, const char* op, int type)
{
    // With type 0 the match stays empty, so the next call of the operation fails whatever record
    // it carries.
    Json::Value match;
    if (type)
        match["type"] = type;
    return fleet.emu.InjectFault(device, op, "error", QXNET_ERR_BUSY, 0, 1, match);
}

// The device's calls of the record ops since the log was cleared, as "op type/profile"
// (profile only for the per-profile records), "clock" and "title" for the name.
std::vector<std::string> RecordCalls(emutest::Fleet& fleet, int device)
{
    Json::Value ask;
    ask["cmd"] = "log";
    ask["device"] = device;
    std::vector<std::string> out;
    const Json::Value log = fleet.emu.Control(ask);
    for (const Json::Value& e : log["entries"]) {
        const std::string op = e["op"].asString();
        const Json::Value& a = e["args"];
        // Gets take the profile from their arguments and sets take it from the written record.
        // Only the colour, backlight and day/night types (1301, 1309, 1316) carry it in the label.
        if (op == "getConfigByType" || op == "setConfigByType") {
            const int type = a["type"].asInt();
            std::string call = (op[0] == 'g' ? "get " : "set ") + std::to_string(type);
            const Json::Value& profile = op[0] == 'g' ? a["profile"] : a["record"]["profile"];
            if (type == 1301 || type == 1309 || type == 1316)
                call += "/" + std::to_string(profile.asInt());
            out.push_back(call);
        } else if (op == "getDevConfig") {
            // Command 8 is the clock read. Any other device-config command is shown with its
            // number.
            out.push_back(a["command"].asInt() == 8 ? "clock" : "devconfig " + std::to_string(a["command"].asInt()));
        } else if ((op == "getConfig" || op == "setConfig") && a["name"].asString() == "ChannelTitle") {
            out.push_back(op[0] == 'g' ? "get title" : "set title");
        }
    }
    return out;
}

TEST_F(LoginLogicTest, ProfileInForceFollowsTheSwitchRuleOnTheDeviceClock)
{
    const int ch = 5;
    ASSERT_TRUE(Login(fleet.Ip(1), 37777));
    const tagNET_VIDEOIN_SWITCH_MODE_INFO byDay = Rule(2, 6, 0, 0, 18, 0, 0), overMidnight = Rule(2, 22, 0, 0, 6, 0, 0);
    const struct {
        tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
        const char* clock;
        int profile;
    } cases[] = {
        {Rule(0), "12:00:00", 0},      {Rule(1), "12:00:00", 0},      {Rule(3), "12:00:00", 1},
        {Rule(4), "12:00:00", 2},      {Rule(5), "12:00:00", 0},      {byDay, "18:00:00", 0},
        {byDay, "18:00:01", 1},        {byDay, "06:00:00", 0},        {byDay, "05:59:59", 1},
        {overMidnight, "23:00:00", 1}, {overMidnight, "03:00:00", 1}, {overMidnight, "22:00:00", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.rule.emSwitchMode) + " at " + c.clock);
        Json::Value clock;
        // The clock is frozen so the mode 2 cases see exactly the time set here when the worker
        // reads it.
        clock["clockFrozen"] = true;
        clock["clock"] = std::string("2026-03-04 ") + c.clock;
        ASSERT_TRUE(fleet.emu.Set(1, clock));
        fleet.emu.ClearLog();
        answers->order.clear();
        // Writes the rule, then reads the image records with profile -1, which makes the worker
        // read the rule first and derive the profile from it.
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetComboFileConfig, "test", worker, c.rule, ch);
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetVedioChannelParams, "test", worker, ch, -1, 1u);
        ASSERT_TRUE(Await(1));
        EXPECT_EQ(answers->order, (std::vector<std::string>{"image 1"})) << "the combo's write posts nothing";
        const std::string p = std::to_string(c.profile);
        std::vector<std::string> calls = {"set 1300", "get 1300"};
        // The clock is read only for mode 2, because only that mode depends on the time of day.
        if (c.rule.emSwitchMode == 2)
            calls.push_back("clock");
        for (const char* t : {"get 1301/", "get 1309/", "get 1316/"})
            calls.push_back(t + p);
        calls.push_back("get title");
        EXPECT_EQ(RecordCalls(fleet, 1), calls);
        ASSERT_TRUE(answers->colour && answers->backlight && answers->dayNight && answers->name);
        EXPECT_EQ(answers->colour->emProfile, c.profile);
        EXPECT_EQ(answers->backlight->emProfile, c.profile);
        EXPECT_EQ(answers->dayNight->emProfile, c.profile);
        // The channel title comes from the emulator's default names. Channel 5 is named "CH6".
        EXPECT_STREQ(answers->name->szName, "CH6");
    }
    // The rule written by the combo is the device's rule now.
    EXPECT_EQ(fleet.emu.Device(1)["images"][ch]["1300"]["dayStartHour"].asInt(), 22);
}

TEST_F(LoginLogicTest, ImageReadsReportTheSwitchAndColourReadsOnly)
{
    const int ch = 5;
    ASSERT_TRUE(Login(fleet.Ip(1), 37777));
    answers->order.clear();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SetComboFileConfig, "test", worker, Rule(3), ch);
    // Mode 3 maps to profile 1, which the following cases use whenever no profile is given.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetFileConfigPara, "test", worker, ch);
    ASSERT_TRUE(Await(1));
    EXPECT_EQ(answers->rule->emSwitchMode, 3);
    const struct {
        const char* what;
        const char* op;
        int type; // the read that fails, 0 none
        int profile; // asked for
        const char* answer;
        int read; // profile of the records read
    } cases[] = {
        {"switch read fails", "getConfigByType", 1300, -1, "image 0", 0},
        {"colour read fails", "getConfigByType", 1301, -1, "image 0", 1},
        {"backlight read fails", "getConfigByType", 1309, -1, "image 1", 1},
        {"day/night read fails", "getConfigByType", 1316, -1, "image 1", 1},
        {"title read fails", "getConfig", 0, -1, "image 1", 1},
        {"profile given", nullptr, 0, 2, "image 1", 2},
    };
    // Each read carries its own number (across the wrap); the answer hands it back, also
    // when reads failed.
    unsigned read = 0xFFFFFFFDu;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.op) {
            // Only the named read fails, and only once, so every later case starts from a device
            // that answers normally.
            ASSERT_TRUE(FailNext(fleet, 1, c.op, c.type));
        }
        fleet.emu.ClearLog();
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetVedioChannelParams, "test", worker, ch, c.profile, ++read);
        ASSERT_TRUE(Await(1));
        EXPECT_EQ(answers->order, (std::vector<std::string>{c.answer}));
        EXPECT_EQ(answers->imageRead, read);
        const std::vector<std::string> calls = RecordCalls(fleet, 1);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front() == "get 1300", c.profile < 0) << "the rule is read only when no profile is given";
        EXPECT_EQ(answers->colour->emProfile, c.read);
        // A failed colour read leaves its record as sent: no device values in it. A failed
        // backlight or day/night read posts none, so the page cannot write a blank one back.
        EXPECT_EQ(answers->colour->nBrightness == 0, c.type == 1301);
        EXPECT_EQ(answers->backlight == nullptr, c.type == 1309);
        EXPECT_EQ(answers->dayNight == nullptr, c.type == 1316);
        if (answers->backlight) {
            EXPECT_NE(answers->backlight->emMode, 0);
        }
        if (answers->dayNight) {
            EXPECT_NE(answers->dayNight->nDev[0], 0);
        }
        EXPECT_EQ(answers->name->szName[0] == '\0', std::string(c.op ? c.op : "") == "getConfig");
    }
}

TEST_F(LoginLogicTest, ImageSavesWriteTheRecordsAsFilledAndReportTheLast)
{
    const int ch = 5;
    ASSERT_TRUE(Login(fleet.Ip(1), 37777));
    answers->order.clear();
    // Reads profile 1 so the saves below write back complete records taken from the device.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetVedioChannelParams, "test", worker, ch, 1, 1u);
    ASSERT_TRUE(Await(1));
    ASSERT_TRUE(answers->colour && answers->backlight && answers->dayNight);
    auto colour = std::make_shared<tagNET_VIDEOIN_COLOR_INFO>(*answers->colour);
    auto backlight = std::make_shared<tagNET_VIDEOIN_BACKLIGHT_INFO>(*answers->backlight);
    auto dayNight = std::make_shared<tagNET_VIDEOIN_DAYNIGHT_INFO>(*answers->dayNight);
    // Profile 0's colour record is kept to show later that writing profile 1 leaves it alone.
    const Json::Value dayBefore = fleet.emu.Device(1)["images"][ch]["1301/0"];
    colour->nBrightness = 71, colour->emColorMode = 3;
    backlight->emMode = 4, backlight->nGlareInhibition = 33;
    dayNight->emMode = 2;
    const struct {
        int failing; // setConfigByType of this type fails, 0 none
        const char* answer;
    } cases[] = {{0, "effect 1"}, {1301, "effect 1"}, {1309, "effect 1"}, {1316, "effect 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        if (c.failing) {
            ASSERT_TRUE(FailNext(fleet, 1, "setConfigByType", c.failing));
        }
        fleet.emu.ClearLog();
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveVedioEffect, "test", worker, ch, colour, backlight, dayNight);
        ASSERT_TRUE(Await(1));
        EXPECT_EQ(answers->order, (std::vector<std::string>{c.answer}));
        EXPECT_EQ(RecordCalls(fleet, 1), (std::vector<std::string>{"set 1301/1", "set 1309/1", "set 1316/1"}));
    }
    const Json::Value images = fleet.emu.Device(1)["images"][ch];
    EXPECT_EQ(images["1301/1"]["brightness"].asInt(), 71);
    EXPECT_EQ(images["1301/1"]["colourMode"].asInt(), 3);
    EXPECT_EQ(images["1309/1"]["hlcLevel"].asInt(), 33);
    EXPECT_EQ(images["1316/1"]["mode"].asInt(), 2);
    EXPECT_EQ(images["1301/0"], dayBefore) << "the Day profile is untouched";

    // The single saves report only when asked, each its own write.
    fleet.emu.ClearLog();
    answers->order.clear();
    colour->nContrast = 12;
    // Only the backlight save asks for an answer, so one answer arrives for these three queued
    // saves.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveVideoInColor, "test", worker, ch, colour, false);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveBlackLightInfo, "test", worker, ch, backlight, true);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveDayNightInfo, "test", worker, ch, dayNight, false);
    // Tasks run in posting order on the SDK loop, so the colour write was made before the
    // backlight answer arrived. The fault injected next therefore hits the second colour save.
    ASSERT_TRUE(Await(1)); // the first colour write is done
    ASSERT_TRUE(FailNext(fleet, 1, "setConfigByType", 1301));
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveVideoInColor, "test", worker, ch, colour, true);
    // A null day/night record is still answered, with 0, but nothing is written, as the final call
    // list shows.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveDayNightInfo, "test", worker, ch,
                 std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO>(), true);
    ASSERT_TRUE(Await(3));
    EXPECT_EQ(answers->order, (std::vector<std::string>{"effect 1", "effect 0", "effect 0"}));
    EXPECT_EQ(RecordCalls(fleet, 1), (std::vector<std::string>{"set 1301/1", "set 1309/1", "set 1316/1", "set 1301/1"}))
        << "a missing record is not written";
    // The first colour save, the one that did not answer, did reach the device.
    EXPECT_EQ(fleet.emu.Device(1)["images"][ch]["1301/1"]["contrast"].asInt(), 12);
}

TEST_F(LoginLogicTest, ChannelNameSaveRewritesTheOsdTitlesFirst)
{
    const int ch = 5;
    ASSERT_TRUE(Login(fleet.Ip(1), 37777));
    // The device shows no channel title overlay: the save turns it on.
    Json::Value state = fleet.emu.Device(1);
    // Holds only channel 5's two title-overlay records, both turned off. Channels 0 to 4 are empty
    // objects, so channel 5 lands at its own index.
    Json::Value images(Json::arrayValue);
    for (int i = 0; i < ch; ++i)
        images.append(Json::objectValue);
    images.append(Json::objectValue);
    images[ch]["1000"] = state["images"][ch]["1000"];
    images[ch]["1000"]["enable"] = 0;
    images[ch]["1001"] = state["images"][ch]["1001"];
    images[ch]["1001"]["enable"] = 0;
    Json::Value set;
    set["images"] = images;
    ASSERT_TRUE(fleet.emu.Set(1, set));

    auto name = std::make_shared<AV_CFG_ChannelName>();
    std::memset(name.get(), 0, sizeof *name);
    name->nStructSize = sizeof *name;
    // A name in code page 936. The save converts it, and the device stores the UTF-8 form checked
    // below.
    std::strcpy(name->szName, "Gate \xb1\xb1"); // code page 936
    const std::vector<std::string> all
        = {"get 1000", "set 1000", "get 1001", "set 1001", "get 1006", "set 1006", "set title"};
    const struct {
        const char* what;
        int failingRead; // getConfigByType of this type fails, 0 none
        bool failTitle;
        bool record;
        std::vector<std::string> calls;
        const char* answer;
    } cases[] = {
        {"all well", 0, false, true, all, "name saved 1"},
        {"title write fails", 0, true, true, all, "name saved 0"},
        {"time title unreadable",
         1001,
         false,
         true,
         {"get 1000", "set 1000", "get 1001", "get 1006", "set 1006", "set title"},
         "name saved 1"},
        {"no record",
         0,
         false,
         false,
         {"get 1000", "set 1000", "get 1001", "set 1001", "get 1006", "set 1006"},
         "name saved 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failingRead) {
            ASSERT_TRUE(FailNext(fleet, 1, "getConfigByType", c.failingRead));
        }
        if (c.failTitle) {
            ASSERT_TRUE(FailNext(fleet, 1, "setConfig", 0));
        }
        fleet.emu.ClearLog();
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveChannelName, "test", worker, ch,
                     c.record ? name : std::shared_ptr<AV_CFG_ChannelName>());
        ASSERT_TRUE(Await(1));
        EXPECT_EQ(answers->order, (std::vector<std::string>{c.answer}));
        EXPECT_EQ(RecordCalls(fleet, 1), c.calls);
    }
    const Json::Value after = fleet.emu.Device(1);
    // After the saves both overlays are on, so the name shows on the picture.
    EXPECT_EQ(after["images"][ch]["1000"]["enable"].asInt(), 1);
    EXPECT_EQ(after["images"][ch]["1001"]["enable"].asInt(), 1);
    EXPECT_EQ(after["titles"][ch].asString(), "Gate \xe5\x8c\x97") << "stored as UTF-8 on the device";
    // The neighbouring channel keeps its default title.
    EXPECT_EQ(after["titles"][ch + 1].asString(), "CH7");
}

TEST_F(LoginLogicTest, SwitchRuleAndWatermarkRecords)
{
    const int ch = 5;
    ASSERT_TRUE(Login(fleet.Ip(1), 37777));
    answers->order.clear();
    // Saves a mode 2 rule for channel 5, then reads channel 5's rule and channel 6's rule. The
    // three answers are awaited before the fault is injected.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveFileConfig, "test", worker, Rule(2, 8, 0, 0, 18, 30, 15), ch);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetFileConfigPara, "test", worker, ch);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetFileConfigPara, "test", worker, ch + 1);
    ASSERT_TRUE(Await(3));
    // The next rule write fails, so the mode 3 save answers 0 and channel 5 keeps the mode 2 rule.
    ASSERT_TRUE(FailNext(fleet, 1, "setConfigByType", 1300));
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_SaveFileConfig, "test", worker, Rule(3), ch);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetWaterMark, "test", worker, 777L, ch);
    ASSERT_TRUE(Await(5));
    ASSERT_TRUE(answers->watermark);
    EXPECT_EQ(answers->watermark->dwSize, 4752u);
    EXPECT_STREQ(answers->watermark->szUserText, "CH6");
    // Channel 32 is past the 32 channels device 1 reported. The read fails, answers 0 and leaves
    // the text empty.
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_GetWaterMark, "test", worker, 0L, 32);
    ASSERT_TRUE(Await(6));
    EXPECT_EQ(answers->order,
              (std::vector<std::string>{"switch saved 1", "switch 1", "switch 1", "switch saved 0", "watermark 1",
                                        "watermark 0"}));
    // The second read is the neighbour's factory rule; the failed save changed nothing.
    ASSERT_TRUE(answers->rule);
    EXPECT_EQ(answers->rule->dwSize, 32u);
    // The device still holds the first rule, with its day end second of 15, after the refused
    // second save.
    EXPECT_EQ(fleet.emu.Device(1)["images"][ch]["1300"]["mode"].asInt(), 2);
    EXPECT_EQ(fleet.emu.Device(1)["images"][ch]["1300"]["dayEndSecond"].asInt(), 15);
    // The last rule answer was channel 6's factory rule, in mode 0.
    EXPECT_EQ(answers->rule->emSwitchMode, 0);
    EXPECT_STREQ(answers->watermark->szUserText, "") << "the failed read of channel 32 left it empty";
}

// The device worker's live video and focus data against an emulated two-channel camera:
// loop 3 on its own worker thread, loop 1 driven by the test thread. Plays run without a
// window (the device still streams its focus texts).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../search/search_test_util.h"
#include "LoginLogic.h"
#include "SFMessageLoop.h"

using namespace LumivoBase;
using searchtest::RunQueued;
using searchtest::TestLoop;

namespace {

// SetUp logs in as "admin" with this password and waits for a nonzero login handle, so the
// emulated device must accept this pair or every case fails in SetUp.
const char kPassword[] = "admin123";

// The answers of the play and focus tasks, in order: "play <h>", "focus on|off", "peak <n>".
struct PlayAnswers : ILoginLogicOwner {
    // SetUp polls login until it is nonzero, then clears order, so the "login" entry never reaches
    // a test case.
    void Task_LoginDevice_Ret(long h, int, int, std::string, std::string, int, bool) override
    {
        login = h;
        order.push_back("login");
    }
    // The answers these cases never check are left empty; they exist only to complete the owner
    // interface.
    void Task_LogoutDev_Ret() override {}
    void Task_ModifyPwd_Ret(int, std::string, std::string, int, bool) override {}
    void Task_GetDevSoftware_Ret(std::shared_ptr<QXDEV_VERSION_INFO>, int, int) override {}
    void Task_GetDevDSPCap_Ret(std::shared_ptr<QXDEV_DSP_ENCODECAP>, int, int) override {}
    void Task_QueryDevEnable_Ret(std::shared_ptr<QX_DEV_ENABLE_INFO>, int, int) override {}
    void Task_QueryDevChnNum_Ret(int, int) override {}
    void Task_QueryDevType_Ret(std::string) override {}
    void Task_QueryVedioStandard_Ret(std::vector<int>) override {}
    void Task_QueryEncodeInfo_Ret(std::shared_ptr<tagCFG_ENCODE_INFO>, int, int, bool) override {}
    void Task_QueryEncodeMode_Ret(Json::Value, bool) override {}
    void Task_QueryResolution_Ret(Json::Value, int, bool) override {}
    void Task_QueryFrame_Ret(Json::Value, int, bool) override {}
    void Task_QueryBitRate_Ret(Json::Value) override {}
    void Task_QueryBitRateControl_Ret(Json::Value) override {}
    void Task_QueryImageQuality_Ret(Json::Value, bool) override {}
    void Task_QuerySub1Ability_Ret(Json::Value) override {}
    void Task_QuerySub1VideoEnable_Ret(Json::Value) override {}
    void Task_QuerySub1EncodeMode_Ret(Json::Value) override {}
    void Task_QuerySub1Resolution_Ret(Json::Value) override {}
    void Task_QuerySub1Frame_Ret(Json::Value, bool) override {}
    void Task_QuerySub1BitRate_Ret(Json::Value) override {}
    void Task_QuerySub1BitRateControl_Ret(Json::Value) override {}
    void Task_QuerySub1ImageQuality_Ret(Json::Value) override {}
    void Task_QuerySub1AudioEnable_Ret(Json::Value) override {}
    void Task_QueryAudioEnable_Ret(Json::Value) override {}
    void Task_QuerySub1AudioEncode_Ret(Json::Value) override {}
    void Task_QueryAudioEncode_Ret(Json::Value) override {}
    void Task_QueryAudioEncode_RetEx2(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO>) override {}
    void Task_SaveEncodeInFo_Ret(int) override {}
    void Task_GetFileConfigPara_Ret(std::shared_ptr<tagNET_VIDEOIN_SWITCH_MODE_INFO>, BOOL) override {}
    void Task_SaveFileConfig_Ret(BOOL) override {}
    void Task_GetVedioChnPar_Ret(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO>,
                                 std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO>,
                                 std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO>, std::shared_ptr<AV_CFG_ChannelName>,
                                 BOOL, unsigned) override
    {
    }
    void Task_SaveVedioEffect_Ret(BOOL) override {}
    void Task_SaveChannelName_Ret(BOOL) override {}
    void Task_GetWaterMark_Ret(std::shared_ptr<__QXDEV_WATERMAKE_CFG>, BOOL) override {}
    // The fixture's StartPlay reads the handle back from the text after the five-character "play "
    // prefix, so this format and that prefix length must stay in step.
    void Task_StartPlay_Ret(long h) override { order.push_back("play " + std::to_string(h)); }
    void Task_VideoInFocus_Ret(bool ok) override { order.push_back(ok ? "focus on" : "focus off"); }
    // Peaks filters on the same five-character "peak " prefix; a value of 37 is stored as "peak
    // 37".
    void Task_FocusAF_Ret(int peak) override { order.push_back("peak " + std::to_string(peak)); }

    // The peaks received, in order.
    std::vector<int> Peaks() const
    {
        std::vector<int> out;
        for (const std::string& a : order)
            if (a.compare(0, 5, "peak ") == 0)
                out.push_back(std::stoi(a.substr(5)));
        return out;
    }

    // Zero means no login answer yet; SetUp waits on this value.
    long login = 0;
    // Filled only while the test thread runs loop 1 (FocusTexts shows an answer appearing only
    // after RunQueued), so it needs no lock, unlike Marker's counter.
    std::vector<std::string> order;
};

// Marks that the tasks posted to loop 3 before it have run.
struct Marker {
    void Task_Mark() { ++ran; }
    // Atomic because loop 3's own thread increments it while the test thread polls it in Drain.
    std::atomic<int> ran{0};
};

// Each case gets one emulated device that is already logged in, a worker whose owner is
// PlayAnswers, and helpers that move loop 1 on the test thread while loop 3 runs the worker's
// tasks.
class LoginLogicPlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fleet.started);
        // Paired with QXNet_Cleanup in TearDown; it comes before the worker exists so the login
        // task finds the SDK ready.
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        answers = std::make_shared<PlayAnswers>();
        worker = std::make_shared<CLoginLogic>(answers);
        // The cases need the focus read's answer: on a loaded machine the emulated camera,
        // streaming beside it, may answer later than the program's wait.
        worker->SetFocusWaitMs(30000);
        // The login runs on loop 3 against device 0's address at port 37777; its answer comes back
        // through loop 1, which Await runs.
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_LoginDevice, "test", worker, fleet.Ip(0), 37777, std::string("admin"),
                     std::string(kPassword), false, 0);
        ASSERT_TRUE(Await([&] { return answers->login != 0; }));
        // Clearing the answers and the emulator log here means each case sees only the answers and
        // device calls it causes itself.
        answers->order.clear();
        fleet.emu.ClearLog();
    }
    void TearDown() override
    {
        // The worker is released first, then the play data callback is unset and the SDK shut
        // down, which undoes SetUp in reverse.
        worker.reset();
        QXPlay_SetDataCallBack(0, nullptr, nullptr);
        QXNet_Cleanup();
    }
    // Runs loop 1 on this thread until done (at most 20 s).
    bool Await(const std::function<bool()>& done)
    {
        // Each poll first runs whatever is queued on loop 1, so answers posted there arrive before
        // done() is checked; the result is false if done never holds within 20000 ms.
        return searchtest::WaitUntil(
            [&] {
                RunQueued(main.Loop());
                return done();
            },
            20000);
    }
    // Waits until every task posted to loop 3 so far has run, and runs loop 1 after it.
    void Drain()
    {
        // The marker is posted behind every earlier loop 3 task, so once it has run those tasks
        // are finished; the RunQueued that follows delivers the answers they posted to loop 1.
        auto marker = std::make_shared<Marker>();
        SF_POST_TASK(ML_SDK, &Marker::Task_Mark, "test", marker);
        ASSERT_TRUE(Await([&] { return marker->ran > 0; }));
        RunQueued(main.Loop());
    }
    bool Has(const std::string& answer) const
    {
        return std::find(answers->order.begin(), answers->order.end(), answer) != answers->order.end();
    }
    long StartPlay(int channel)
    {
        // Clearing first makes the play answer the front entry that is parsed below.
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_StartPlay, "test", worker, channel, HWND(nullptr));
        if (!Await([&] { return !answers->order.empty(); }))
            return -1;
        // An answer of "play 12" gives 12; a refused start gives 0, and -1 means no answer arrived
        // within the wait.
        return std::stol(answers->order.front().substr(5));
    }
    bool SetFocusSwitch(int ch, int on)
    {
        // The whole focusSwitches array of device 0 is read, only entry ch is changed, and the
        // array is written back, so the other channel keeps its switch.
        Json::Value s = fleet.emu.Device(0)["focusSwitches"];
        s[ch] = on;
        Json::Value state;
        state["focusSwitches"] = s;
        return fleet.emu.Set(0, state);
    }
    bool ScriptFocus(int ch, const std::vector<int>& values)
    {
        // Sends a control request that sets the focus values device 0 sends for channel ch, such
        // as {"cmd":"focusPeaks","device":0,"channel":1,"values":[37,0]}; the result is the
        // reply's "ok".
        Json::Value r;
        r["cmd"] = "focusPeaks";
        r["device"] = 0;
        r["channel"] = ch;
        r["values"] = Json::arrayValue;
        for (int v : values)
            r["values"].append(v);
        return fleet.emu.Control(r)["ok"].asBool();
    }
    // The "VideoInOptions" writes the device got.
    std::vector<Json::Value> FocusWrites()
    {
        std::vector<Json::Value> out;
        // Only device 0's setConfig calls whose name is "VideoInOptions" are kept; reads are not
        // counted.
        for (const Json::Value& c : fleet.emu.Calls("setConfig", 0))
            if (c["args"]["name"].asString() == "VideoInOptions")
                out.push_back(c);
        return out;
    }
    // Whether the SDK still holds the play (a stopped one refuses every call).
    static bool Playing(long handle) { return QXNet_SetRealDataCallBack(handle, nullptr, nullptr, 31) != FALSE; }

    // Loop 1 runs only when a helper calls RunQueued on it from the test thread; loop 3 runs on
    // its own thread.
    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 1};
    // One emulated device of model "IPC-ch2", the two-channel camera every case plays on.
    emutest::Fleet fleet{1, {"IPC-ch2"}};
    std::shared_ptr<PlayAnswers> answers;
    std::shared_ptr<CLoginLogic> worker;
};

TEST_F(LoginLogicPlayTest, StopGatesOnItsArgumentAndStopsTheStoredPlay)
{
    const long play = StartPlay(1);
    ASSERT_GT(play, 0);
    EXPECT_EQ(worker->GetRealPlayHandle(), play);
    ASSERT_EQ(fleet.emu.Calls("startPlay", 0).size(), 1u);
    EXPECT_EQ(fleet.emu.Calls("startPlay", 0)[0]["args"]["channel"].asInt(), 1);
    const struct {
        long argument;
        bool stops;
    } cases[] = {{0, false}, {-1, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_StopPlay, "test", worker, c.argument);
        Drain();
        EXPECT_EQ(Playing(play), !c.stops);
        // The single entry is the "play" answer left from StartPlay; stopping adds nothing to it.
        EXPECT_TRUE(answers->order.size() == 1u) << "a stop posts nothing";
    }
    EXPECT_EQ(worker->GetRealPlayHandle(), play) << "the stopped handle stays stored";
}

TEST_F(LoginLogicPlayTest, AFailedStartStoresZeroAndItsChannel)
{
    ASSERT_GT(StartPlay(0), 0);
    // Channel 5 of a two-channel camera: refused, and the focus read then asks for it too.
    EXPECT_EQ(StartPlay(5), 0);
    EXPECT_EQ(worker->GetRealPlayHandle(), 0);
    answers->order.clear();
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_VideoInFocus, "test", worker);
    ASSERT_TRUE(Await([&] { return Has("focus off"); }));
    const std::vector<Json::Value> reads = fleet.emu.Calls("getConfig", 0);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back()["args"]["name"].asString(), "VideoInOptions");
    EXPECT_EQ(reads.back()["args"]["channel"].asInt(), 5);
    // The read fails on channel 5, so "focus off" comes with no write.
    EXPECT_TRUE(FocusWrites().empty());
}

TEST_F(LoginLogicPlayTest, FocusSwitchWrittenOnlyWhenOffAndNotAfterAFailure)
{
    const struct {
        const char* name;
        int switchBefore;
        const char* fault; // op failing once
        bool ok;
        size_t writes;
        int switchAfter;
    } cases[] = {
        {"off", 0, nullptr, true, 1, 1},
        {"already on", 1, nullptr, true, 0, 1},
        {"read refused", 0, "getConfig", false, 0, 0},
        {"write refused", 0, "setConfig", false, 1, 0},
    };
    ASSERT_GT(StartPlay(1), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancelling first clears the focus state left from the previous case, so each case starts
        // with the same worker state.
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_CancelInFocus, "test", worker);
        Drain();
        ASSERT_TRUE(SetFocusSwitch(1, c.switchBefore));
        // Cleared after SetFocusSwitch, so the emulator's own state change is not counted among
        // the worker's writes.
        fleet.emu.ClearLog();
        if (c.fault) {
            ASSERT_TRUE(fleet.emu.InjectFault(0, c.fault, "error", 0x80000017u));
        }
        answers->order.clear();
        SF_POST_TASK(ML_SDK, &CLoginLogic::Task_VideoInFocus, "test", worker);
        ASSERT_TRUE(Await([&] { return Has("focus on") || Has("focus off"); }));
        EXPECT_EQ(answers->order.front(), c.ok ? "focus on" : "focus off");
        EXPECT_EQ(FocusWrites().size(), c.writes);
        // Every write goes to channel 1, the channel of the current play.
        for (const Json::Value& w : FocusWrites())
            EXPECT_EQ(w["args"]["channel"].asInt(), 1);
        EXPECT_EQ(fleet.emu.Device(0)["focusSwitches"][1].asInt(), c.switchAfter);
        if (c.ok) {
            EXPECT_TRUE(Await([&] { return answers->Peaks().size() >= 2; })) << "the callback is set";
        } else {
            // A failed start sets no callback: with the switch on, texts flow but none arrive.
            ASSERT_TRUE(SetFocusSwitch(1, 1));
            // Long enough for several texts to be sent; Drain then delivers anything already
            // posted before the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            Drain();
            EXPECT_TRUE(answers->Peaks().empty());
        }
    }
}

TEST_F(LoginLogicPlayTest, FocusValuesArriveInOrderAndStopAfterTheCancel)
{
    ASSERT_GT(StartPlay(1), 0);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_VideoInFocus, "test", worker);
    ASSERT_TRUE(Await([&] { return Has("focus on"); }));
    // order[0] is the "play" answer StartPlay left, so the focus answer must be the next entry.
    EXPECT_EQ(answers->order[1], "focus on") << "the answer comes before the first value";
    // Scripted once the callback is set: the device's texts start with its switch, a moment
    // before the callback, and those are not delivered. Its own values lie in 100..900.
    ASSERT_TRUE(ScriptFocus(1, {37, 0, 4000, 37}));
    auto scripted = [&] {
        const std::vector<int> all = answers->Peaks();
        // The device's own values lie in 100..900, so the first value outside that range marks the
        // start of the scripted run; [250, 400, 37, 0, 4000, 37] becomes [37, 0, 4000, 37].
        auto first = std::find_if(all.begin(), all.end(), [](int v) { return v < 100 || v > 900; });
        return std::vector<int>(first, all.end());
    };
    ASSERT_TRUE(Await([&] { return scripted().size() >= 4; }));
    const std::vector<int> peaks = scripted();
    // Only the first four are compared, because the device may repeat its scripted values after
    // them.
    EXPECT_EQ(std::vector<int>(peaks.begin(), peaks.begin() + 4), (std::vector<int>{37, 0, 4000, 37}));

    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_CancelInFocus, "test", worker);
    // Drain makes sure the cancel has run before order is cleared, so any later entry comes from
    // texts sent after the cancel.
    Drain();
    answers->order.clear();
    // Three texts' time: the device keeps sending (its switch stays on), nothing reaches here.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Drain();
    EXPECT_TRUE(answers->order.empty());
    EXPECT_EQ(fleet.emu.Device(0)["focusSwitches"][1].asInt(), 1) << "the device's switch is left on";
}

TEST_F(LoginLogicPlayTest, FocusTexts)
{
    const struct {
        const char* text;
        const char* answer; // nullptr: nothing
    } cases[] = {
        {R"({"FocusStatus":{"AutofocusPeak":37}})", "peak 37"},
        {R"({"FocusStatus":{}})", "peak 0"},
        {R"({"FocusStatus":{"AutofocusPeak":"high"}})", "peak 0"},
        {R"({"FocusStatus":7})", "peak 0"},
        {R"({"FocusStatus":null})", nullptr},
        {R"({"Other":{"AutofocusPeak":12}})", nullptr},
        {"not JSON", nullptr},
        {"", nullptr},
        {"[1,2]", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The cases show the rules: an integer AutofocusPeak in a FocusStatus object gives that
        // value, and a FocusStatus that is present and not null but has no usable integer gives 0.
        // A null FocusStatus, a missing one, text that is not a JSON object, and a null pointer
        // all give nothing.
        SCOPED_TRACE(c.text ? c.text : "(null)");
        answers->order.clear();
        // The static callback is called directly with the worker as its user pointer, as the SDK
        // would call it for a focus text.
        CLoginLogic::OnFocusData(c.text, 0, 0, QXPLAY_DATA_FOCUS, 1, worker.get());
        // The value is posted, never handled on the calling thread.
        EXPECT_TRUE(answers->order.empty());
        RunQueued(main.Loop());
        EXPECT_EQ(answers->order, c.answer ? std::vector<std::string>{c.answer} : std::vector<std::string>{});
    }
}

TEST_F(LoginLogicPlayTest, AWorkerThatIsGoneGetsNoFocusCall)
{
    ASSERT_GT(StartPlay(0), 0);
    SF_POST_TASK(ML_SDK, &CLoginLogic::Task_VideoInFocus, "test", worker);
    // Waiting for a first value shows the focus callback is live before the worker goes away.
    ASSERT_TRUE(Await([&] { return answers->Peaks().size() >= 1; }));
    Drain();
    // The fixture still holds the answers object, so any value that arrived after this would be
    // recorded; the device keeps streaming with its switch on.
    worker.reset();
    answers->order.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    RunQueued(main.Loop());
    EXPECT_TRUE(answers->order.empty());
}

} // namespace

// Applying a template file through the batch driver and its worker to emulated devices:
// what reaches each device (the call log) and what the driver records.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../../devsdk/forwarder.h"
#include "emu_fixture.h"
#include "template_apply_fixture.h"

using applytest::Flags;
using applytest::TemplateValues;

namespace {

const std::vector<unsigned> kAllGroupsFailed
    = {TEMPLATE_APPLY_VIDEOCOLOR_FAILED, TEMPLATE_APPLY_BLCMODE_FAILED, TEMPLATE_APPLY_DAYNIGHT_FAILED,
       TEMPLATE_APPLY_ENCODE_FAILED, TEMPLATE_APPLY_FILEMANAGE_FAILED};

class ApplyEmuTest : public applytest::ApplyTest {
protected:
    void StartFleet(int count, std::vector<std::string> kinds, Json::Value devices = Json::Value())
    {
        fleet.reset(new emutest::Fleet(count, std::move(kinds), devices));
        ASSERT_TRUE(fleet->started);
        fleet->emu.ClearLog();
    }
    void AddDevice(int i, const char* password = "admin123")
    {
        logic->AddJob(37777, fleet->Ip(i).c_str(), "admin", password, fleet->Mac(i).c_str(), 100 + i, 0);
    }
    std::vector<Json::Value> Calls(const std::string& op, int device) { return fleet->emu.Calls(op, device); }
    // Calls of op on one device for one record type.
    std::vector<Json::Value> TypedCalls(const std::string& op, int device, int type)
    {
        std::vector<Json::Value> out;
        for (const Json::Value& c : Calls(op, device))
            if (c["args"]["type"].asInt() == type)
                out.push_back(c);
        return out;
    }
    // The channels that got any call at all.
    std::set<int> ChannelsCalled(int device)
    {
        std::set<int> channels;
        for (const char* op : {"getConfigByType", "setConfigByType"})
            for (const Json::Value& c : Calls(op, device))
                channels.insert(c["args"]["channel"].asInt());
        for (const Json::Value& c : Calls("transmitJson", device))
            channels.insert(c["args"]["request"]["params"]["channel"].asInt());
        return channels;
    }
    Json::Value Image(int device, int channel, const std::string& key)
    {
        return fleet->emu.Device(device)["images"][channel][key];
    }
    int MainBitRate(int device, int channel)
    {
        return fleet->emu.Device(device)["encodes"][channel]["MainFormat"][0]["Video"]["BitRate"].asInt();
    }
    void SetClock(int device, const std::string& time)
    {
        Json::Value state;
        state["clock"] = "2031-05-06 " + time;
        state["clockFrozen"] = true;
        ASSERT_TRUE(fleet->emu.Set(device, state));
    }
    std::unique_ptr<emutest::Fleet> fleet;
};

// Profile, backlight and switch-mode rules on one camera, from the call log and the state.
TEST_F(ApplyEmuTest, ProfileBacklightAndSwitchModeReachTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"IPC"}));
    struct Case {
        const char* what;
        int fileManage;
        bool fileManageEnabled;
        const char* clock;
        int backlight;
        int profile, mode;
        bool clockRead;
    } cases[] = {
        {"always day", 0, true, "12:00:00", 0, 0, 1, false},
        {"always night", 3, true, "12:00:00", 2, 1, 3, false},
        {"always normal", 4, true, "12:00:00", 3, 2, 4, false},
        {"switch mode group disabled", 3, false, "12:00:00", 1, 0, 2, false},
        {"by time inside the window", 2, true, "12:00:00", 1, 0, 2, true},
        {"by time after the window", 2, true, "21:00:00", 2, 1, 3, true},
        {"by time on the window's end", 2, true, "20:00:00", 3, 0, 4, true},
    };
    int brightness = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(SetClock(0, c.clock));
        TemplateValues v;
        v.fileManage = c.fileManage;
        v.fileManageEnabled = c.fileManageEnabled;
        v.backlight = c.backlight;
        v.brightness = ++brightness;
        v.start[1] = 5, v.end[2] = 7; // 08:05:00 to 20:00:07 for code 2
        if (c.fileManage == 2)
            v.end[2] = 0;
        ASSERT_TRUE(UseTemplate(v));
        const Json::Value before = Image(0, 0, "1309/" + std::to_string(c.profile));
        fleet->emu.ClearLog();
        logic->ClearJobs();
        AddDevice(0);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Flags(logic->GetResult(100)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});

        // Every record is read and written for the profile the rule puts in force.
        for (int type : {1301, 1309, 1316}) {
            std::vector<Json::Value> gets = TypedCalls("getConfigByType", 0, type);
            std::vector<Json::Value> sets = TypedCalls("setConfigByType", 0, type);
            ASSERT_EQ(gets.size(), 1u) << type;
            ASSERT_EQ(sets.size(), 1u) << type;
            EXPECT_EQ(gets[0]["args"]["profile"].asInt(), c.profile) << type;
            EXPECT_EQ(sets[0]["args"]["record"]["profile"].asInt(), c.profile) << type;
        }
        const Json::Value backlight = TypedCalls("setConfigByType", 0, 1309)[0]["args"]["record"];
        EXPECT_EQ(backlight["mode"].asInt(), c.mode);
        EXPECT_EQ(backlight["wdrLevel"].asInt(), c.backlight == 2 ? v.wdr : before["wdrLevel"].asInt());
        EXPECT_EQ(backlight["hlcLevel"].asInt(), c.backlight == 3 ? v.hlc : before["hlcLevel"].asInt());
        // Device-owned fields go back as read.
        for (const char* dev : {"dev16", "dev20", "dev24", "dev28", "saveFlag"})
            EXPECT_EQ(backlight[dev], before[dev]) << dev;

        const std::string key = "/" + std::to_string(c.profile);
        EXPECT_EQ(Image(0, 0, "1301" + key)["brightness"].asInt(), v.brightness);
        EXPECT_EQ(Image(0, 0, "1301" + key)["gammaHue"].asInt(), v.hue);
        EXPECT_EQ(Image(0, 0, "1301" + key)["saturation"].asInt(), v.saturation);
        EXPECT_EQ(Image(0, 0, "1316" + key)["mode"].asInt(), v.dayNight);

        // The clock is read only for the rule by time; the times are sent only with it.
        size_t clockReads = 0;
        for (const Json::Value& call : Calls("getDevConfig", 0))
            clockReads += call["args"]["command"].asInt() == 8 ? 1 : 0;
        EXPECT_EQ(clockReads, c.clockRead ? 1u : 0u);
        std::vector<Json::Value> switches = TypedCalls("setConfigByType", 0, 1300);
        EXPECT_TRUE(TypedCalls("getConfigByType", 0, 1300).empty());
        if (!c.fileManageEnabled) {
            EXPECT_TRUE(switches.empty());
            continue;
        }
        ASSERT_EQ(switches.size(), 1u);
        const Json::Value rule = switches[0]["args"]["record"];
        EXPECT_EQ(rule["mode"].asInt(), c.fileManage);
        const int times[6] = {8, 5, 0, 20, 0, 0};
        const char* names[6] = {"dayStartHour", "dayStartMinute", "dayStartSecond",
                                "dayEndHour",   "dayEndMinute",   "dayEndSecond"};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(rule[names[k]].asInt(), c.fileManage == 2 ? times[k] : 0) << names[k];
        EXPECT_EQ(MainBitRate(0, 0), v.bitRate);
    }
}

// The batch of the finished feature: eight devices, a wrong password, a recorder with two
// cameras out of sixteen, and one whose encode read fails.
TEST_F(ApplyEmuTest, EightDevicesThroughTheDriver)
{
    Json::Value recorder;
    recorder["kind"] = "DVR-ch16";
    for (int i = 0; i < 16; ++i)
        recorder["cameraStates"].append(i == 0 || i == 3 ? 2 : 0);
    Json::Value devices(Json::arrayValue);
    devices.append(recorder);
    ASSERT_NO_FATAL_FAILURE(StartFleet(7, {"IPC"}, devices));
    // Device 0 is the recorder; 2 has the wrong password below; 4 fails its encode read on
    // channel 0.
    Json::Value match;
    match["request"]["method"] = "configManager.getConfig";
    ASSERT_TRUE(fleet->emu.InjectFault(4, "transmitJson", "error", QXNET_ERR_ILLEGAL_PARAM, 0, 1, match));
    TemplateValues v;
    v.fileManage = 3;
    ASSERT_TRUE(UseTemplate(v));
    for (int i = 0; i < 8; ++i)
        AddDevice(i, i == 2 ? "wrong-pass1" : "admin123");
    logic->StartConfig();
    EXPECT_EQ(logic->PostedCount(), CTemplateConfigUILogic::kMaxQueued);
    ASSERT_TRUE(Pump([&] { return !logic->IsBusy(); }));

    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        std::vector<unsigned> want{TEMPLATE_APPLY_SUCCESS};
        if (i == 2)
            want = {TEMPLATE_APPLY_LOGIN_FAILED};
        if (i == 4)
            want = {TEMPLATE_APPLY_ENCODE_FAILED};
        EXPECT_EQ(Flags(logic->GetResult(100 + i)), want);
        EXPECT_EQ(Flags(owner->icons[100 + i]), want);
        EXPECT_EQ(logic->Jobs()[size_t(i)]->bFinished, 1);
    }
    EXPECT_EQ(owner->progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 8}));
    EXPECT_EQ(owner->closes, 1);
    EXPECT_EQ(owner->iconOrder, (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107}));

    // The recorder: only the channels with a camera were touched, in profile 1.
    EXPECT_EQ(ChannelsCalled(0), (std::set<int>{0, 3}));
    for (int ch : {0, 3}) {
        EXPECT_EQ(Image(0, ch, "1301/1")["brightness"].asInt(), v.brightness) << ch;
        EXPECT_EQ(Image(0, ch, "1309/1")["mode"].asInt(), v.backlight + 1) << ch;
        EXPECT_EQ(MainBitRate(0, ch), v.bitRate) << ch;
    }
    EXPECT_NE(Image(0, 1, "1301/1")["brightness"].asInt(), v.brightness);
    // The wrong password: one login attempt and nothing else reaches the device (the
    // logout with handle 0 stays in the library).
    EXPECT_EQ(Calls("login", 2).size(), 1u);
    for (const char* op : {"getDevConfig", "queryStateEx", "getConfigByType", "setConfigByType", "transmitJson"})
        EXPECT_TRUE(Calls(op, 2).empty()) << op;
    // The failed encode read: no write on that channel; the other groups were written.
    for (const Json::Value& c : Calls("transmitJson", 4))
        EXPECT_NE(c["args"]["request"]["method"].asString(), "configManager.setConfig");
    EXPECT_EQ(Image(4, 0, "1301/1")["brightness"].asInt(), v.brightness);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Calls("logout", i).size(), i == 2 ? 0u : 1u) << i;
}

// Stop at once: the first job may be running already and ends after its call in progress;
// the four queued behind it end without touching their devices and report what they did not
// apply; the last three stay unposted.
TEST_F(ApplyEmuTest, StopBeforeTheFirstEndReportLeavesTheLastThreeUnstarted)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(8, {"IPC"}));
    ASSERT_TRUE(UseTemplate(TemplateValues()));
    for (int i = 0; i < 8; ++i)
        AddDevice(i);
    logic->StartConfig();
    EXPECT_EQ(logic->Stop(), 0);
    ASSERT_TRUE(Pump([&] { return !logic->IsBusy(); }));
    EXPECT_EQ(logic->PostedCount(), 5);
    for (int i = 0; i < 8; ++i) {
        const bool posted = i < 5;
        EXPECT_EQ(owner->icons.count(100 + i), posted ? 1u : 0u) << i;
        if (i == 0)
            continue; // how far it came depends on when Stop found it
        EXPECT_EQ(Flags(logic->GetResult(100 + i)), posted ? kAllGroupsFailed : std::vector<unsigned>{0}) << i;
        EXPECT_TRUE(Calls("login", i).empty()) << i;
        for (const char* op : {"getDevConfig", "queryStateEx", "getConfigByType", "setConfigByType", "transmitJson"})
            EXPECT_TRUE(Calls(op, i).empty()) << op << " " << i;
    }
    EXPECT_EQ(owner->progress.back(), 8);
    EXPECT_EQ(owner->closes, 1);
}

TEST_F(ApplyEmuTest, P2PJobLogsInThroughTheLocalPortWithMode19)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"IPC"}));
    ASSERT_TRUE(UseTemplate(TemplateValues()));
    devtest::Forwarder forwarder(fleet->Ip(0), 37777);
    // The address of the record plays no part: the login goes to the forwarder.
    logic->AddJob(forwarder.localPort, "127.0.0.1", "admin", "admin123", "", 100, 1);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Flags(logic->GetResult(100)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});
    std::vector<Json::Value> logins = Calls("login", 0);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["args"]["mode"].asInt(), CTemplateConfigLogic::kProxyLoginMode) << logins[0];
    EXPECT_EQ(Image(0, 0, "1301/0")["brightness"].asInt(), TemplateValues().brightness);
}

TEST_F(ApplyEmuTest, EachJobProcessesItsOwnDevicesChannels)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(2, {"DVR-ch4", "NVR-ch16"}));
    ASSERT_TRUE(UseTemplate(TemplateValues()));
    AddDevice(0);
    AddDevice(1);
    ASSERT_TRUE(Run());
    for (int i = 0; i < 2; ++i) {
        std::set<int> want;
        for (int ch = 0; ch < (i == 0 ? 4 : 16); ++ch)
            want.insert(ch);
        EXPECT_EQ(ChannelsCalled(i), want) << i;
        EXPECT_EQ(TypedCalls("setConfigByType", i, 1301).size(), want.size()) << i;
        EXPECT_EQ(Flags(logic->GetResult(100 + i)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS}) << i;
    }
}

// The template is read once per batch, by its first job: a batch applies what the file
// held when it began (the file used to be opened twice per job), and a batch that begins
// without the file changes nothing and fails every group.
TEST_F(ApplyEmuTest, TemplateIsReadOncePerBatch)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(3, {"IPC"}));
    ASSERT_TRUE(UseTemplate(TemplateValues()));
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
    for (int i = 0; i < 3; ++i)
        AddDevice(i);
    ASSERT_TRUE(Run());
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ? 1 : 0;
    ::close(watch);
    EXPECT_EQ(opens, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Flags(logic->GetResult(100 + i)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS}) << i;

    // The second job waits in its login until the first one's end report has removed the file: a
    // delay the first job ends well within on a loaded machine, and a login wait well past it.
    QXNET_PARAM param{};
    param.nWaittime = 12000;
    QXNet_SetNetworkParam(&param);
    ASSERT_TRUE(fleet->emu.InjectFault(1, "login", "delay", 0, 4000));
    owner->onIcon = [&](int item) {
        if (item == 100)
            remove(path.c_str());
    };
    TemplateValues v;
    v.brightness = 17;
    ASSERT_TRUE(UseTemplate(v));
    logic->ClearJobs();
    AddDevice(0);
    AddDevice(1);
    ASSERT_TRUE(Run());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Flags(logic->GetResult(100 + i)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS}) << i;
        EXPECT_EQ(Image(i, 0, "1301/0")["brightness"].asInt(), 17) << i;
    }

    fleet->emu.ClearLog();
    logic->ClearJobs();
    AddDevice(2);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Flags(logic->GetResult(102)), kAllGroupsFailed);
    EXPECT_EQ(Calls("login", 2).size(), 1u);
    EXPECT_EQ(Calls("logout", 2).size(), 1u);
    for (const char* op : {"setConfigByType", "transmitJson", "setDevConfig"})
        EXPECT_TRUE(Calls(op, 2).empty()) << op;
    EXPECT_EQ(owner->closes, 3);
}

// Encode answers the device gives that must not count as written.
TEST_F(ApplyEmuTest, EncodeFailuresAreReported)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"IPC"}));
    TemplateValues v;
    struct Case {
        const char* what;
        const char* method; // request the fault answers
        int mainFormats; // 0: it answers result false; else its own table with this many main entries
        int mainStream;
        bool writeSent;
    } cases[] = {
        {"write answered result false", "configManager.setConfig", 0, 0, true},
        {"read answered result false: nothing to merge", "configManager.getConfig", 0, 0, false},
        // A main stream the form allows that the device's answer lacks: the merge fails, and
        // the device's own table unchanged is no success and is not written back.
        {"main stream 2 in an answer of two main entries: the merge fails", "configManager.getConfig", 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int bitRateBefore = MainBitRate(0, 0);
        Json::Value match, data;
        match["request"]["method"] = c.method;
        if (c.mainFormats == 0) {
            data["answer"]["result"] = false;
        } else {
            Json::Value table = fleet->emu.Device(0)["encodes"][0];
            ASSERT_GT(table["MainFormat"].size(), Json::ArrayIndex(c.mainStream));
            table["MainFormat"].resize(Json::ArrayIndex(c.mainFormats));
            data["answer"]["result"] = true;
            data["answer"]["params"]["table"] = table;
        }
        Json::Value fault;
        fault["cmd"] = "fault";
        fault["device"] = 0;
        fault["op"] = "transmitJson";
        fault["action"] = "answer";
        fault["data"] = data;
        fault["match"] = match;
        ASSERT_TRUE(fleet->emu.Control(fault)["ok"].asBool());
        v.mainStream = c.mainStream;
        ASSERT_TRUE(UseTemplate(v));
        fleet->emu.ClearLog();
        logic->ClearJobs();
        AddDevice(0);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Flags(logic->GetResult(100)), std::vector<unsigned>{TEMPLATE_APPLY_ENCODE_FAILED});
        size_t reads = 0, writes = 0;
        for (const Json::Value& call : Calls("transmitJson", 0)) {
            const std::string method = call["args"]["request"]["method"].asString();
            reads += method == "configManager.getConfig" ? 1 : 0;
            writes += method == "configManager.setConfig" ? 1 : 0;
        }
        EXPECT_EQ(reads, 1u) << "the device was asked for its table";
        EXPECT_EQ(writes, c.writeSent ? 1u : 0u);
        EXPECT_EQ(MainBitRate(0, 0), bitRateBefore);
        v.bitRate += 512;
    }
}

// The ops of the channel loops: a device silent in them has answered its login, channel
// count and camera states.
const char* const kChannelOps[] = {"getConfigByType", "setConfigByType", "transmitJson"};

// Calls a device got after the log entry seq, logouts aside.
size_t CallsAfter(emutest::Fleet& fleet, int device, uint64_t seq)
{
    size_t n = 0;
    const Json::Value log = fleet.emu.Log(seq);
    for (const Json::Value& e : log["entries"])
        n += e["device"].asInt() == device && e["op"].asString() != "logout" ? 1 : 0;
    return n;
}

// A device that logs in and then stays silent: its first call to time out ends its part of
// the job (every group it had left is failed, nothing more is asked of it), and a good
// camera queued behind it is applied at once. It used to hold the device loop for every
// call's wait on every channel (92 s for four channels with the program's waits).
TEST_F(ApplyEmuTest, ASilentDeviceEndsAtItsFirstTimeOut)
{
    const struct {
        const char* what;
        const char* op; // silent from this op on ("*": everything after the login)
        bool programWaits;
    } cases[] = {
        {"silent in the channel loops, the program's waits", nullptr, true},
        {"silent after the login", "*", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(StartFleet(2, {"DVR-ch4", "IPC"}));
        ASSERT_TRUE(UseTemplate(TemplateValues()));
        if (c.programWaits)
            CTemplateConfigLogic::JobWaits() = CTemplateConfigLogic::Waits();
        else
            applytest::ShortenWaits();
        if (c.op) {
            ASSERT_TRUE(fleet->emu.InjectFault(0, c.op, "silent", 0, 0, 100000));
        } else {
            for (const char* op : kChannelOps)
                ASSERT_TRUE(fleet->emu.InjectFault(0, op, "silent", 0, 0, 100000));
        }
        logic->ClearJobs();
        AddDevice(0);
        AddDevice(1);
        const auto start = std::chrono::steady_clock::now();
        double cameraDone = -1;
        owner->onIcon = [&](int item) {
            if (item == 101)
                cameraDone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        // The bound of the batch: the silent device's one wait and its logout, far below the
        // time its every call would take, with room for a loaded machine.
        ASSERT_TRUE(Run(45000));
        EXPECT_GE(cameraDone, 0.0);
        EXPECT_LT(cameraDone, 30.0);
        EXPECT_EQ(Flags(logic->GetResult(100)), kAllGroupsFailed);
        EXPECT_EQ(Flags(logic->GetResult(101)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});
        // One call went unanswered; none followed it but the logout.
        uint64_t firstUnanswered = 0;
        size_t unanswered = 0;
        const Json::Value log = fleet->emu.Log();
        for (const Json::Value& e : log["entries"])
            if (e["device"].asInt() == 0 && e["result"].asString() == "unanswered" && e["op"].asString() != "logout") {
                ++unanswered;
                if (!firstUnanswered)
                    firstUnanswered = e["seq"].asUInt64();
            }
        EXPECT_EQ(unanswered, 1u) << log;
        EXPECT_EQ(CallsAfter(*fleet, 0, firstUnanswered), 0u);
        EXPECT_EQ(Calls("logout", 0).size(), 1u);
        owner->onIcon = nullptr;
        fleet.reset();
    }
}

// Stop ends the running job after the call in progress: a slow device (each call answered
// just within its wait) or a silent one is asked nothing more, and the device queued behind
// it is not even logged in to. Both report what they did not apply. Without the look at the
// stop flag the slow device took every call of its four channels (about 30 s), and the
// silent one every call's wait.
TEST_F(ApplyEmuTest, StopEndsTheRunningJobAfterTheCallInProgress)
{
    for (const char* action : {"delay", "silent"}) {
        SCOPED_TRACE(action);
        ASSERT_NO_FATAL_FAILURE(StartFleet(2, {"DVR-ch4", "IPC"}));
        ASSERT_TRUE(UseTemplate(TemplateValues()));
        for (const char* op : kChannelOps)
            ASSERT_TRUE(fleet->emu.InjectFault(0, op, action, 0, 800, 100000));
        owner->icons.clear();
        logic->ClearJobs();
        AddDevice(0);
        AddDevice(1);
        logic->StartConfig();
        // Stop comes while the device holds its first channel call.
        ASSERT_TRUE(Pump([&] { return !Calls("getConfigByType", 0).empty(); }, 30000));
        const uint64_t mark = fleet->emu.Log()["next"].asUInt64();
        const auto stopped = std::chrono::steady_clock::now();
        logic->Stop();
        ASSERT_TRUE(Pump([&] { return owner->icons.count(100) == 1; }, 30000));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        // One call's wait (2 s here) and the logout, with room for a loaded machine.
        EXPECT_LT(took, 10.0);
        ASSERT_TRUE(Pump([&] { return !logic->IsBusy(); }, 30000));
        EXPECT_LE(CallsAfter(*fleet, 0, mark), 1u) << "at most the call sent as Stop came";
        EXPECT_EQ(Calls("logout", 0).size(), 1u);
        EXPECT_EQ(Flags(logic->GetResult(100)), kAllGroupsFailed);
        EXPECT_TRUE(Calls("login", 1).empty());
        EXPECT_EQ(Flags(logic->GetResult(101)), kAllGroupsFailed);
        // A new batch is not stopped by the last one's Stop.
        Json::Value clear;
        clear["cmd"] = "clearFaults";
        ASSERT_TRUE(fleet->emu.Control(clear)["ok"].asBool());
        logic->ClearJobs();
        AddDevice(1);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Flags(logic->GetResult(101)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});
        fleet.reset();
    }
    EXPECT_EQ(owner->closes, 4);
}

// A value outside what its form control can hold fails its group, and nothing of that group
// reaches the device; the other groups are applied. Text that is no UTF-8 makes the file no
// template: nothing is written at all.
TEST_F(ApplyEmuTest, ValuesNoFormCanHoldReachNoDevice)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(1, {"IPC"}));
    const struct {
        const char* what;
        const char* from; // text of the good template replaced
        const char* to;
        std::vector<unsigned> flags;
    } cases[] = {
        {"brightness 2^31 - 1", "Brightness=\"61\"", "Brightness=\"2147483647\"", {TEMPLATE_APPLY_VIDEOCOLOR_FAILED}},
        {"brightness 101", "Brightness=\"61\"", "Brightness=\"101\"", {TEMPLATE_APPLY_VIDEOCOLOR_FAILED}},
        {"day/night 3", "DayNight=\"1\"", "DayNight=\"3\"", {TEMPLATE_APPLY_DAYNIGHT_FAILED}},
        {"FPS -7", "MStreamNFrameRate=\"25\"", "MStreamNFrameRate=\"-7\"", {TEMPLATE_APPLY_ENCODE_FAILED}},
        {"height -2^31", "MStreamNHeight=\"1080\"", "MStreamNHeight=\"-2147483648\"", {TEMPLATE_APPLY_ENCODE_FAILED}},
        {"bit rate -1", "MStreamNBitRate=\"4096\"", "MStreamNBitRate=\"-1\"", {TEMPLATE_APPLY_ENCODE_FAILED}},
        {"bit rate past the edit's bound",
         "MStreamNBitRate=\"4096\"",
         "MStreamNBitRate=\"1000001\"",
         {TEMPLATE_APPLY_ENCODE_FAILED}},
        {"switch rule by time at 24:00",
         "EndTimeHour=\"20\"",
         "EndTimeHour=\"24\"",
         {TEMPLATE_APPLY_FILEMANAGE_FAILED}},
        {"a code mode that is no UTF-8", "MStreamNCodeMode=\"H.264\"", "MStreamNCodeMode=\"H.264\xff\"",
         kAllGroupsFailed},
    };
    // The recorded calls of each group: op, record type or JSON method.
    auto groupCalls = [&](unsigned flag) {
        size_t n = 0;
        const int types[] = {1301, 1309, 1316};
        for (const char* op : {"getConfigByType", "setConfigByType"})
            for (const Json::Value& c : Calls(op, 0)) {
                const int type = c["args"]["type"].asInt();
                n += (flag == TEMPLATE_APPLY_VIDEOCOLOR_FAILED && type == types[0])
                    || (flag == TEMPLATE_APPLY_BLCMODE_FAILED && type == types[1])
                    || (flag == TEMPLATE_APPLY_DAYNIGHT_FAILED && type == types[2])
                    || (flag == TEMPLATE_APPLY_FILEMANAGE_FAILED && type == 1300);
            }
        if (flag == TEMPLATE_APPLY_ENCODE_FAILED)
            n += Calls("transmitJson", 0).size();
        return n;
    };
    TemplateValues v;
    v.fileManage = 2;
    const std::string good = applytest::TemplateText(v);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = good;
        ASSERT_NE(text.find(c.from), std::string::npos);
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        logic->SetTemplatePath(path);
        ASSERT_TRUE(applytest::WriteText(path, text));
        const Json::Value before = fleet->emu.Device(0);
        fleet->emu.ClearLog();
        logic->ClearJobs();
        AddDevice(0);
        ASSERT_TRUE(Run());
        EXPECT_EQ(Flags(logic->GetResult(100)), c.flags);
        for (unsigned flag : c.flags)
            EXPECT_EQ(groupCalls(flag), 0u) << "group of flag " << flag;
        if (c.flags == kAllGroupsFailed) {
            EXPECT_EQ(fleet->emu.Device(0)["images"], before["images"]);
            EXPECT_EQ(fleet->emu.Device(0)["encodes"], before["encodes"]);
        } else {
            EXPECT_EQ(TypedCalls("setConfigByType", 0, 1309).size(), 1u) << "the other groups are applied";
        }
        if (c.flags[0] == TEMPLATE_APPLY_ENCODE_FAILED) {
            EXPECT_EQ(fleet->emu.Device(0)["encodes"], before["encodes"]);
        }
    }
}

} // namespace

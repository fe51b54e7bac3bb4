// The export worker against emulated devices: loop 3 runs on its own thread, loop 1 is run
// by the test thread (it stands for the UI thread). A recording owner keeps what arrives,
// the emulator's state and call log show what the device holds and what it was asked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../ipconfig/relay.h"
#include "../search/search_test_util.h"
#include "SFMessageLoop.h"
#include "TemplateLoadLogic.h"
#include "TemplateWriter.h"
#include "TemplateXmlReader.h"
#include "parmdev.h"
#include "qxnetsdk.h"

using namespace LumivoBase;
using searchtest::RunQueued;
using searchtest::TestLoop;

namespace {

// Password for every job unless a test passes another; FailureTable passes a different one so that
// the login fails.
const char kPassword[] = "admin123";

// Short waits, still far above what a loopback device needs.
TemplateLoadWaits ShortWaits()
{
    // Every wait starts from the same value, and tests lower single fields; FailureTable sets
    // videoColor to 300 against a 1500 delay so that the VideoColor answer comes after its wait.
    TemplateLoadWaits w;
    // All five waits are set in one chained assignment, so a wait added to TemplateLoadWaits later
    // keeps its own default unless it is added here.
    w.attributes = w.videoColor = w.encode = w.videoInOptions = w.switchMode = 3000;
    return w;
}

// What reaches the screen, in the order loop 1 runs it. The hand-over is called on loop 3;
// it marks its place by a task of its own, posted right then, so it lands among the
// worker's posts where it happened.
struct Recorder : ITemplateLoadOwner {
    // A nonzero handle h is recorded as "login" and zero as "login 0", which is what the
    // wrong-password case expects.
    void Task_Login_Ret(std::string a, std::string m, long h) override
    {
        events.push_back(h ? "login" : "login 0");
        // Kept so that Task_StartConfig_Ret can check that the result names the same device as the
        // login did.
        address = a, mac = m;
    }
    void UpgradeProgress(int step) override { events.push_back("progress " + std::to_string(step)); }
    // Runs on loop 3, so events cannot be touched here; only the record is stored, and it is read
    // by the test thread after the result.
    void SetExportedTemplate(std::shared_ptr<tagTEMPLATEINFO> r) override
    {
        record = std::move(r);
        // The mark goes into loop 1's queue at the moment of the hand-over, after progress 2 and
        // before progress 3, which is how kWhole places "handover".
        PostTaskToLoop(ML_MAIN, CreateTask([this] { events.push_back("handover"); }), __FILE__, __LINE__, "mark",
                       "Recorder::SetExportedTemplate");
    }
    // Besides logging the code, this checks that the result carries the login's address and MAC;
    // the P2P test relies on that to show that the posts name the device and not the relay's port.
    void Task_StartConfig_Ret(std::string a, std::string m, int r) override
    {
        events.push_back("result " + std::to_string(r));
        EXPECT_EQ(a, address);
        EXPECT_EQ(m, mac);
        // A test's hook for reading emulator state at the exact moment the result runs on loop 1,
        // such as the logout count in AStopIsSeenBetweenReads.
        if (onResult)
            onResult();
    }

    std::vector<std::string> events;
    std::string address, mac;
    std::shared_ptr<tagTEMPLATEINFO> record; // read only after the result arrived
    std::function<void()> onResult;
};

using Events = std::vector<std::string>;
// The event order of a job that succeeds: login report, two progress steps, the hand-over mark,
// the third step, then result 1.
const Events kWhole = {"login", "progress 1", "progress 2", "handover", "progress 3", "result 1"};

class TemplateLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp stops if the emulated fleet did not start or the SDK failed to initialise;
        // TearDown undoes the init after every test.
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        // Each test gets its own recorder; within a test, Start clears it between jobs.
        owner = std::make_shared<Recorder>();
    }
    void TearDown() override { QXNet_Cleanup(); }

    std::shared_ptr<CTemplateLoadLogic> Worker(TemplateLoadWaits waits = ShortWaits())
    {
        // Every worker shares the fixture's owner, so its events and record show up in owner.
        return std::make_shared<CTemplateLoadLogic>(owner, waits);
    }
    // Posts one job and runs loop 1 until its result; a fresh owner each time.
    bool Start(const std::shared_ptr<CTemplateLoadLogic>& worker, int device, const char* password = kPassword,
               int port = 0, int viaProxy = 0)
    {
        // Events and record are cleared rather than replaced, so a result or record left over from
        // an earlier job cannot satisfy AwaitResult or the record checks.
        owner->events.clear();
        owner->record.reset();
        // The stop flag is cleared before the job is queued, so a stop only counts when a test
        // sets it while the job runs.
        worker->SetStop(0);
        // Task_StartConfig runs on the ML_SDK loop with the device's address, user "admin", the
        // password, its MAC, the port and the proxy flag; port 0 and viaProxy 0 are the direct
        // case, and the P2P test passes the relay's port and 1.
        SF_POST_TASK(ML_SDK, &CTemplateLoadLogic::Task_StartConfig, "test", worker, fleet.Ip(device),
                     std::string("admin"), std::string(password), fleet.Mac(device), port, viaProxy);
        // Always true; callers wait on AwaitResult to learn the outcome.
        return true;
    }
    bool AwaitResult(const std::function<void()>& step = {})
    {
        // Owner posts only land when loop 1 runs, so each poll first runs loop 1's queue on the
        // test thread, then the optional step, and stops once the last event starts with "result",
        // or fails after 30000.
        return searchtest::WaitUntil(
            [&] {
                RunQueued(main.Loop());
                if (step)
                    step();
                // rfind at position 0 is a prefix test, matching both "result 1" and "result 0".
                return !owner->events.empty() && owner->events.back().rfind("result", 0) == 0;
            },
            30000);
    }
    // One whole job with the default short waits.
    bool Export(int device, TemplateLoadWaits waits = ShortWaits())
    {
        // A fresh worker for every job, so no state carries over between cases in a table.
        Start(Worker(waits), device);
        return AwaitResult();
    }

    // Changes channel 0's typed records in the device's state.
    void Images(int device, const std::function<void(Json::Value&)>& change)
    {
        // Reads the whole images list and changes only entry 0, so other channels keep their
        // values when the list is written back under "images".
        Json::Value images = fleet.emu.Device(device)["images"];
        change(images[0]);
        Json::Value state;
        state["images"] = images;
        ASSERT_TRUE(fleet.emu.Set(device, state));
    }
    void Clock(int device, const char* text)
    {
        Json::Value state;
        state["clock"] = text;
        // A frozen clock keeps the time the worker reads equal to text, so by-time rules land on a
        // known side of their window.
        state["clockFrozen"] = true;
        ASSERT_TRUE(fleet.emu.Set(device, state));
    }
    void Rule(int device, int mode, int sh = 0, int sm = 0, int ss = 0, int eh = 0, int em = 0, int es = 0)
    {
        Images(device, [&](Json::Value& c) {
            // Record "1300" holds the switch rule: its mode and, for mode 2, the day window read
            // as start and end times.
            Json::Value& r = c["1300"];
            r["mode"] = mode;
            r["dayStartHour"] = sh, r["dayStartMinute"] = sm, r["dayStartSecond"] = ss;
            r["dayEndHour"] = eh, r["dayEndMinute"] = em, r["dayEndSecond"] = es;
        });
    }
    // The next answer of op is these results instead of the device's.
    void Answer(int device, const char* op, const Json::Value& data)
    {
        // A fault with action "answer" puts data in place of the device's own reply to op; the
        // streamed f shows the request if the emulator refuses it.
        Json::Value f;
        f["cmd"] = "fault";
        f["device"] = device;
        f["op"] = op;
        f["action"] = "answer";
        f["data"] = data;
        ASSERT_TRUE(fleet.emu.Control(f)["ok"].asBool()) << f;
    }
    Json::Value Match(const char* key, const Json::Value& value)
    {
        // A one-key filter that picks which call a fault hits, e.g. the getConfig call whose name
        // is VideoColor or the getDevConfig call with command 1.
        Json::Value m;
        m[key] = value;
        return m;
    }
    // Calls stay logged until ClearLog, so table tests clear the log before each case to count
    // that case only.
    size_t Count(const char* op, int device) { return fleet.emu.Calls(op, device).size(); }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 1};
    // Four devices of the kinds listed; tests change device 3 when they want to leave device 0's
    // default state alone.
    emutest::Fleet fleet{4, {"IPC", "DVR", "NVR", "IPC"}};
    std::shared_ptr<Recorder> owner;
};

// An "Encode" answer with one main and one extra entry.
Json::Value EncodeAnswer(const Json::Value& mainEntry, const Json::Value& extraEntry)
{
    Json::Value a;
    // A successful answer whose table holds MainFormat and ExtraFormat as one-element lists, the
    // shape the export reads entry 0 from.
    a["answer"]["result"] = true;
    Json::Value& t = a["answer"]["params"]["table"];
    t["MainFormat"].append(mainEntry);
    t["ExtraFormat"].append(extraEntry);
    return a;
}

Json::Value Entry(const char* compression, const char* profile, const char* brc)
{
    Json::Value e;
    Json::Value& v = e["Video"];
    v["Compression"] = compression;
    // Profile and BitRateControl are left out when null, so cases can test absent keys as well as
    // odd values.
    if (profile)
        v["Profile"] = profile;
    if (brc)
        v["BitRateControl"] = brc;
    // Fixed numbers so the tests can check every copied member; AudioEnable true and VideoEnable
    // false are set so a test can flip each one on its own.
    v["BitRate"] = 3072, v["FPS"] = 15, v["Height"] = 1080, v["Width"] = 1920, v["Quality"] = 5;
    e["AudioEnable"] = true;
    e["VideoEnable"] = false;
    e["Audio"]["Compression"] = "G.711A";
    return e;
}

} // namespace

TEST_F(TemplateLoadTest, AWholeExportPostsInOrderAndFillsTheRecord)
{
    ASSERT_TRUE(Export(0));
    EXPECT_EQ(owner->events, kWhole);
    EXPECT_EQ(owner->address, fleet.Ip(0));
    EXPECT_EQ(owner->mac, fleet.Mac(0));
    ASSERT_TRUE(owner->record);
    const tagTEMPLATEINFO& r = *owner->record;
    // Ids of 1 mark the three parts the export read; the file-manage part stays 0, and name and
    // kind stay empty because the export fills neither.
    EXPECT_EQ(r.stuColor.nId, 1);
    EXPECT_EQ(r.stuBLC.nId, 1);
    EXPECT_EQ(r.stuDayNight.nId, 1);
    EXPECT_EQ(r.stuFileManage.nId, 0);
    EXPECT_EQ(r.szName[0], L'\0');
    EXPECT_EQ(r.szKind[0], L'\0');
    EXPECT_EQ(r.stuEncode.nMainStreamType, 0);
    EXPECT_EQ(r.stuEncode.nExtraStreamType, 0);
    EXPECT_GT(r.stuEncode.nMainWidth, 0);

    // Channel 0 only, each read once; logged out once.
    const std::vector<Json::Value> names = fleet.emu.Calls("getConfig", 0);
    // Exactly two named reads, VideoColor before VideoInOptions; Encode is fetched once through
    // transmitJson instead.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]["args"]["name"].asString(), "VideoColor");
    EXPECT_EQ(names[1]["args"]["name"].asString(), "VideoInOptions");
    for (const Json::Value& e : names)
        EXPECT_EQ(e["args"]["channel"].asInt(), 0);
    const std::vector<Json::Value> json = fleet.emu.Calls("transmitJson", 0);
    ASSERT_EQ(json.size(), 1u);
    const Json::Value& request = json[0]["args"]["request"];
    EXPECT_EQ(request["method"].asString(), "configManager.getConfig");
    EXPECT_EQ(request["params"]["name"].asString(), "Encode");
    EXPECT_EQ(request["params"]["channel"].asInt(), 0);
    // The Encode request asks for channel 0 with onlyLocal set.
    EXPECT_TRUE(request["params"]["onlyLocal"].asBool());
    EXPECT_EQ(Count("login", 0), 1u);
    EXPECT_EQ(Count("logout", 0), 1u);
}

TEST_F(TemplateLoadTest, EncodeMappingTable)
{
    // 60 characters, more than the code-mode field keeps; the last case expects 49.
    Json::Value longName = Entry(std::string(60, 'C').c_str(), nullptr, "CBR");
    Json::Value extraOn = Entry("H.264", "Baseline", "VBR");
    extraOn["VideoEnable"] = true;
    extraOn["AudioEnable"] = false;
    struct Case {
        const char* what;
        Json::Value main, extra;
        const char *mainCode, *extraCode;
        int mainBrc, extraBrc;
        int extraEnable, extraAudio;
    } cases[] = {
        {"High and Baseline", Entry("H.264", "High", "CBR"), Entry("H.264", "Baseline", "VBR"), "H.264H", "H.264B", 0,
         1, 0, 1},
        {"Main stays", Entry("H.264", "Main", nullptr), Entry("H.265", "High", "CBR"), "H.264", "H.265", 1, 0, 0, 1},
        {"no profile, other texts", Entry("H.264", nullptr, "cbr"), Entry("MJPG", "High", "VBR "), "H.264", "MJPG", 1,
         1, 0, 1},
        {"60 characters keep 49", longName, extraOn, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "H.264B", 0,
         1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer replaces only the next transmitJson reply, so it is set again before every
        // export.
        Answer(0, "transmitJson", EncodeAnswer(c.main, c.extra));
        ASSERT_TRUE(Export(0));
        EXPECT_EQ(owner->events, kWhole);
        ASSERT_TRUE(owner->record);
        const tagTEMPLATEENCODE& e = owner->record->stuEncode;
        EXPECT_STREQ(e.szMainCodeMode, c.mainCode);
        EXPECT_STREQ(e.szExtraCodeMode, c.extraCode);
        EXPECT_EQ(e.nMainBitRateControl, c.mainBrc);
        EXPECT_EQ(e.nExtraBitRateControl, c.extraBrc);
        EXPECT_EQ(e.bExtraStreamEnable, c.extraEnable);
        EXPECT_EQ(e.bExtraAudioEnable, c.extraAudio);
        // Main audio follows the case's main entry, which has AudioEnable true in each case.
        EXPECT_EQ(e.bMainAudioEnable, c.main["AudioEnable"].asBool() ? 1 : 0);
        EXPECT_STREQ(e.szMainAudioEncode, "G.711A");
        EXPECT_STREQ(e.szExtraAudioEncode, "G.711A");
        EXPECT_EQ(e.nMainBitRate, 3072);
        EXPECT_EQ(e.nMainFrameRate, 15);
        EXPECT_EQ(e.nMainHeight, 1080);
        EXPECT_EQ(e.nMainWidth, 1920);
        EXPECT_EQ(e.nMainImageQuality, 5);
        EXPECT_EQ(e.nExtraBitRate, 3072);
        EXPECT_EQ(e.nExtraImageQuality, 5);
    }
    // The source entry still holds all 60 characters; only the copy in the record is cut.
    EXPECT_EQ(std::string(longName["Video"]["Compression"].asString()).size(), 60u);
}

TEST_F(TemplateLoadTest, BothStandardsComeFromTheAttributes)
{
    // 1 first, then 0, so the second pass cannot match a 1 left over from the first.
    for (int standard : {1, 0}) {
        Json::Value state;
        // A list with one standard; both main and extra take that same value.
        state["videoStandards"].append(standard);
        ASSERT_TRUE(fleet.emu.Set(3, state));
        ASSERT_TRUE(Export(3));
        ASSERT_TRUE(owner->record);
        EXPECT_EQ(owner->record->stuEncode.nMainVideoStandard, standard);
        EXPECT_EQ(owner->record->stuEncode.nExtraVideoStandard, standard);
    }
}

TEST_F(TemplateLoadTest, WrongTypedAnswersReadAsMissing)
{
    Json::Value textNumbers = Entry("H.264", "High", "CBR");
    // FPS as text, Width as a fraction, AudioEnable as a number and Audio as a text: each member
    // whose type is wrong reads as missing, while BitRate and Compression still read.
    textNumbers["Video"]["FPS"] = "25";
    textNumbers["Video"]["Width"] = 1920.5;
    textNumbers["AudioEnable"] = 1;
    textNumbers["Audio"] = "G.711A";
    Json::Value videoText = Entry("H.264", "High", "CBR");
    // With Video a text, no video member can be read, but the entry's own AudioEnable and Audio
    // still are.
    videoText["Video"] = "1080P";
    Json::Value tableList;
    // The table is a list, and in the next case the formats are an object and a text; no entry is
    // found in either.
    tableList["answer"]["params"]["table"] = Json::arrayValue;
    Json::Value formatsObjects;
    formatsObjects["answer"]["params"]["table"]["MainFormat"]["0"] = Entry("H.264", "High", "CBR");
    formatsObjects["answer"]["params"]["table"]["ExtraFormat"] = "none";
    Json::Value errorShaped;
    // result false with an error, and no table at all.
    errorShaped["answer"]["result"] = false;
    errorShaped["answer"]["error"]["message"] = "busy";
    struct Case {
        const char* what;
        Json::Value data;
        bool mainFilled; // bit rate and code mode still read
        bool audioFilled; // the entry's own audio members still read
    } cases[] = {
        {"numbers as text, flag as number", EncodeAnswer(textNumbers, Entry("H.264", "High", "CBR")), true, false},
        {"Video a text", EncodeAnswer(videoText, videoText), false, true},
        {"table a list", tableList, false, false},
        {"formats not lists", formatsObjects, false, false},
        {"an error answer", errorShaped, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(0, "transmitJson", c.data);
        ASSERT_TRUE(Export(0));
        EXPECT_EQ(owner->events, kWhole) << "the answer is JSON, so the job goes on";
        ASSERT_TRUE(owner->record);
        const tagTEMPLATEENCODE& e = owner->record->stuEncode;
        // Frame rate and width are 0 in every case, and bit-rate control falls back to 1 when
        // unread, as in the next test.
        EXPECT_EQ(e.nMainFrameRate, 0);
        EXPECT_EQ(e.nMainWidth, 0);
        EXPECT_EQ(e.bMainAudioEnable, c.audioFilled ? 1 : 0);
        EXPECT_STREQ(e.szMainAudioEncode, c.audioFilled ? "G.711A" : "");
        EXPECT_EQ(e.nMainBitRate, c.mainFilled ? 3072 : 0);
        EXPECT_STREQ(e.szMainCodeMode, c.mainFilled ? "H.264H" : "");
        EXPECT_EQ(e.nMainBitRateControl, c.mainFilled ? 0 : 1);
        // The colour read succeeds whatever Encode holds, so only the encode part degrades.
        EXPECT_EQ(owner->record->stuColor.nId, 1);
    }
}

TEST(TemplateEncodeFromAnswer, TextThatIsNoJsonGivesDefaultsAndZero)
{
    // Nesting 5000 levels deep, a cut-off object, plain text and an empty string all count as text
    // that is no JSON.
    const std::string deep = "{\"params\":{\"table\":" + std::string(5000, '[') + std::string(5000, ']') + "}}";
    const std::string cut = R"({"params":{"table":{"MainFormat":[{"Video":{"BitRate":1024,"Compression":"H.264")";
    for (const std::string& text : {cut, deep, std::string("not json"), std::string()}) {
        tagTEMPLATEENCODE e;
        // Filled with a non-zero byte pattern first, so each checked member is shown to have been
        // written by the call, not left from memset.
        std::memset(&e, 0x5a, sizeof e);
        EXPECT_EQ(TemplateEncodeFromAnswer(text.c_str(), CTemplateLoadLogic::ENCODE_ANSWER_SIZE, 1, &e), 0);
        EXPECT_EQ(e.nMainBitRate, 0);
        EXPECT_EQ(e.nMainBitRateControl, 1);
        // Both standards take the value passed in, here 1, even when nothing could be read.
        EXPECT_EQ(e.nMainVideoStandard, 1);
        EXPECT_EQ(e.nExtraVideoStandard, 1);
        EXPECT_STREQ(e.szMainCodeMode, "");
        EXPECT_STREQ(e.szExtraAudioEncode, "");
    }
    // An unterminated buffer is read up to its size only.
    std::vector<char> full(CTemplateLoadLogic::ENCODE_ANSWER_SIZE, ' ');
    tagTEMPLATEENCODE e;
    EXPECT_EQ(TemplateEncodeFromAnswer(full.data(), full.size(), 0, &e), 0);
}

TEST_F(TemplateLoadTest, TheSwitchRuleChoosesTheColourEntry)
{
    const int device = 3;
    Images(device, [](Json::Value& c) {
        // Profiles 0, 1 and 2 get brightness 10, 20 and 30, so the exported brightness shows which
        // colour entry was chosen.
        for (int p = 0; p < 3; ++p)
            c["1301/" + std::to_string(p)]["brightness"] = 10 * (p + 1);
    });
    struct Case {
        const char* what;
        int mode;
        const char* clock;
        int brightness;
    } cases[] = {
        {"mode 0", 0, "2026-03-01 19:30:00", 10},
        {"mode 1", 1, "2026-03-01 19:30:00", 10},
        {"mode 2 inside", 2, "2026-03-01 12:00:00", 10},
        {"mode 2 on the end", 2, "2026-03-01 18:00:00", 10},
        {"mode 2 on the start", 2, "2026-03-01 06:00:00", 10},
        {"mode 2 after", 2, "2026-03-01 19:30:00", 20},
        {"mode 2 before", 2, "2026-03-01 05:59:59", 20},
        {"mode 3", 3, "2026-03-01 12:00:00", 20},
        {"mode 4", 4, "2026-03-01 12:00:00", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fleet.emu.ClearLog();
        // Window 06:00:00 to 18:00:00; it only matters for mode 2.
        Rule(device, c.mode, 6, 0, 0, 18, 0, 0);
        Clock(device, c.clock);
        ASSERT_TRUE(Export(device));
        EXPECT_EQ(owner->events, kWhole);
        ASSERT_TRUE(owner->record);
        const tagTEMPLATEINFO& r = *owner->record;
        EXPECT_EQ(r.stuColor.nBrightness, c.brightness);
        // The switch mode is stored in the file-manage part as it stands.
        EXPECT_EQ(r.stuFileManage.nFileManage, c.mode);
        // The day window travels only with a by-time rule.
        const int window[6] = {r.stuFileManage.nStartHour, r.stuFileManage.nStartMinute, r.stuFileManage.nStartSecond,
                               r.stuFileManage.nEndHour,   r.stuFileManage.nEndMinute,   r.stuFileManage.nEndSecond};
        const std::vector<int> got(window, window + 6);
        EXPECT_EQ(got, c.mode == 2 ? std::vector<int>({6, 0, 0, 18, 0, 0}) : std::vector<int>(6, 0));
        // getDevConfig is called once for the attributes, plus once for the clock under mode 2.
        EXPECT_EQ(Count("getDevConfig", device), c.mode == 2 ? 2u : 1u) << "the clock is read for mode 2 only";
    }
    // An unread clock counts as midnight: outside the window.
    Rule(device, 2, 6, 0, 0, 18, 0, 0);
    Clock(device, "2026-03-01 12:00:00");
    // Only the getDevConfig call with command 8, the clock read here, fails; with noon inside the
    // window, brightness 20 shows the failed read taken as midnight, and the job still ends with
    // 1.
    ASSERT_TRUE(
        fleet.emu.InjectFault(device, "getDevConfig", "error", QXNET_ERR_NOT_SUPPORTED, 0, 1, Match("command", 8)));
    ASSERT_TRUE(Export(device));
    ASSERT_TRUE(owner->record);
    EXPECT_EQ(owner->record->stuColor.nBrightness, 20);
    EXPECT_EQ(owner->events.back(), "result 1");
}

TEST_F(TemplateLoadTest, ColourModeAndLevelsAreConverted)
{
    const int device = 3;
    // Mode 0 puts profile 0 in force, so the entries changed under "/0" are the ones exported.
    Rule(device, 0);
    struct Case {
        int deviceColourMode, colourMode;
        int backlightMode; // type 1309: 1 OFF, 2 BLC, 3 WDR, 4 HLC
        int backlight, wdr, hlc;
        int dayNight;
    } cases[] = {
        {0, 0, 1, 0, 0, 0, 0},
        {1, 1, 2, 1, 0, 0, 1},
        {2, 0, 3, 2, 40, 0, 2},
        {3, 2, 4, 3, 0, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceColourMode);
        Images(device, [&](Json::Value& img) {
            img["1301/0"]["colourMode"] = c.deviceColourMode;
            img["1309/0"]["mode"] = c.backlightMode;
            img["1309/0"]["wdrLevel"] = 40;
            img["1309/0"]["hlcLevel"] = 50;
            img["1316/0"]["mode"] = c.dayNight;
        });
        ASSERT_TRUE(Export(device));
        ASSERT_TRUE(owner->record);
        const tagTEMPLATEINFO& r = *owner->record;
        EXPECT_EQ(r.stuColor.nColorMode, c.colourMode);
        EXPECT_EQ(int(r.stuBLC.byBacklight), c.backlight);
        EXPECT_EQ(int(r.stuBLC.byWideDynamicRange), c.wdr);
        EXPECT_EQ(int(r.stuBLC.byGlareInhibition), c.hlc);
        EXPECT_EQ(int(r.stuDayNight.byDayNight), c.dayNight);
    }
    // Values outside 0 to 3 map to 0.
    EXPECT_EQ(TemplateColorModeOfDevice(-1), 0);
    EXPECT_EQ(TemplateColorModeOfDevice(4), 0);
}

TEST_F(TemplateLoadTest, FailureTable)
{
    const Events noRecord = {"login", "progress 1", "progress 2", "result 0"};
    // A failure after the hand-over still reports result 0, after the usual steps.
    const Events withRecord = {"login", "progress 1", "progress 2", "handover", "progress 3", "result 0"};
    struct Case {
        const char* what;
        const char* op;
        const char* action;
        int delayMs;
        Json::Value match;
        Events events;
    } cases[] = {
        {"attributes fail", "getDevConfig", "error", 0, Match("command", 1), noRecord},
        {"VideoColor fails", "getConfig", "error", 0, Match("name", "VideoColor"), noRecord},
        {"VideoColor later than its wait", "getConfig", "delay", 1500, Match("name", "VideoColor"), noRecord},
        {"Encode fails", "transmitJson", "error", 0, Json::Value(), noRecord},
        {"VideoInOptions fails", "getConfig", "error", 0, Match("name", "VideoInOptions"), withRecord},
        {"switch rule fails", "getConfigByType", "error", 0, Match("type", 1300), kWhole},
    };
    const int device = 3;
    // Mode 4 puts profile 2 in force, so entries 0 and 2 differ in brightness (11 against 33) and
    // reveal which one was read.
    Rule(device, 4);
    Images(device, [](Json::Value& c) {
        c["1301/0"]["brightness"] = 11;
        c["1301/2"]["brightness"] = 33;
        c["1309/2"]["mode"] = 3;
        c["1309/2"]["wdrLevel"] = 60;
        c["1316/2"]["mode"] = 1;
    });
    TemplateLoadWaits waits = ShortWaits();
    // Only the VideoColor wait is shortened, so the 1500 delay passes it while the other reads
    // keep the longer wait.
    waits.videoColor = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fleet.emu.ClearLog();
        ASSERT_TRUE(fleet.emu.InjectFault(device, c.op, c.action, QXNET_ERR_NOT_SUPPORTED, c.delayMs, 1, c.match));
        ASSERT_TRUE(Export(device, waits));
        EXPECT_EQ(owner->events, c.events);
        // Every case that logged in logs out exactly once, whether or not a record was handed
        // over.
        EXPECT_EQ(Count("logout", device), 1u);
        if (c.events == noRecord) {
            EXPECT_FALSE(owner->record);
            continue;
        }
        ASSERT_TRUE(owner->record);
        const tagTEMPLATEINFO& r = *owner->record;
        EXPECT_GT(r.stuEncode.nMainWidth, 0);
        if (std::string(c.what) == "VideoInOptions fails") {
            // The rule and the colour entry were read before VideoInOptions failed, so brightness
            // 33 and mode 4 remain while the backlight and day/night members stay 0.
            EXPECT_EQ(r.stuColor.nBrightness, 33);
            EXPECT_EQ(r.stuFileManage.nFileManage, 4);
            EXPECT_EQ(int(r.stuBLC.byBacklight), 0);
            EXPECT_EQ(int(r.stuBLC.byWideDynamicRange), 0);
            EXPECT_EQ(int(r.stuDayNight.byDayNight), 0);
        } else {
            EXPECT_EQ(r.stuColor.nBrightness, 11) << "entry 0";
            EXPECT_EQ(r.stuFileManage.nFileManage, 0);
        }
    }
    // Not even logged in: the login report with 0 and the result, nothing else, no logout.
    fleet.emu.ClearLog();
    // A wrong password ends before any read: only "login 0" and "result 0", with no logout and no
    // getDevConfig call.
    Start(Worker(), device, "wrong-password");
    ASSERT_TRUE(AwaitResult());
    EXPECT_EQ(owner->events, Events({"login 0", "result 0"}));
    EXPECT_FALSE(owner->record);
    EXPECT_EQ(Count("logout", device), 0u);
    EXPECT_EQ(Count("getDevConfig", device), 0u);
}

TEST_F(TemplateLoadTest, AStopIsSeenBetweenReads)
{
    struct Case {
        const char* what;
        const char* op;
        const char* name; // of a read by name, else nullptr
        Events events;
    } cases[] = {
        {"while VideoColor is delayed", "getConfig", "VideoColor", {"login", "result 1"}},
        {"while Encode is delayed", "transmitJson", nullptr, {"login", "progress 1", "result 1"}},
        {"while VideoInOptions is delayed", "getConfig", "VideoInOptions", {"login", "progress 1", "result 1"}},
    };
    const int device = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fleet.emu.ClearLog();
        const Json::Value match = c.name ? Match("name", c.name) : Json::Value();
        // Delays the chosen read by 800, long enough for the test thread to set the stop while the
        // worker waits.
        ASSERT_TRUE(fleet.emu.InjectFault(device, c.op, "delay", 0, 800, 1, match));
        // The device logs a delayed request when it arrives.
        auto arrived = [&] {
            for (const Json::Value& e : fleet.emu.Calls(c.op, device))
                if (!c.name || e["args"]["name"].asString() == c.name)
                    return true;
            return false;
        };
        std::shared_ptr<CTemplateLoadLogic> worker = Worker();
        // 99 is never a real count, so a missing result callback fails the later check.
        size_t logoutsAtResult = 99;
        owner->onResult = [&] { logoutsAtResult = Count("logout", device); };
        Start(worker, device);
        bool stopped = false;
        ASSERT_TRUE(AwaitResult([&] {
            // The user's cancel while the read waits for its answer.
            if (!stopped && arrived()) {
                // The stop is set once only, from the test thread, while loop 3 waits on the
                // delayed answer.
                worker->SetStop(1);
                stopped = true;
            }
        }));
        owner->onResult = nullptr;
        EXPECT_TRUE(stopped);
        EXPECT_EQ(owner->events, c.events);
        EXPECT_FALSE(owner->record);
        EXPECT_EQ(logoutsAtResult, 1u) << "the result comes after the logout";
        // getConfigByType carries the switch rule; none means no read began after the stop.
        EXPECT_EQ(Count("getConfigByType", device), 0u) << "nothing is read after the stop";
    }
}

TEST_F(TemplateLoadTest, AP2PDeviceIsReachedThroughItsLocalPort)
{
    // The relay listens on a local port and forwards to device 1's port 37777.
    devtest::Relay relay(fleet.Ip(1), 37777);
    // The relay's port and viaProxy 1 send the worker through the local port.
    Start(Worker(), 1, kPassword, relay.Port(), 1);
    ASSERT_TRUE(AwaitResult());
    EXPECT_EQ(owner->events, kWhole);
    const std::vector<Json::Value> logins = fleet.emu.Calls("login", 1);
    // One login reached the device through the relay.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(owner->address, fleet.Ip(1)) << "the posts name the device, not the local port";
}

TEST_F(TemplateLoadTest, ValuesCommittedThroughParmdevAreExported)
{
    const int device = 0;
    QXNET_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    int error = 0;
    const LONG h = QXNet_Login(fleet.Ip(device).c_str(), 37777, "admin", kPassword, &info, &error);
    ASSERT_GT(h, 0);
    {
        // The scope ends before QXNet_Logout, so parmdev is gone before its handle is released.
        CSFParmdev parmdev(h);
        Json::Value frame, control;
        frame["Frame"]["nFrameRate"] = 10;
        control["BitRateControl"]["emBitRateControl"] = 0;
        // Frame rate 10 and control 0 are set on channel 0, then committed together.
        ASSERT_TRUE(parmdev.SetConfig(0, 0, 0, 0, 0, "Frame", frame));
        ASSERT_TRUE(parmdev.SetConfig(0, 0, 0, 0, 0, "BitRateControl", control));
        ASSERT_TRUE(parmdev.CommitConfig());
    }
    QXNet_Logout(h);
    ASSERT_TRUE(Export(device));
    ASSERT_TRUE(owner->record);
    EXPECT_EQ(owner->record->stuEncode.nMainFrameRate, 10);
    // Control 0 is stored on the device as "CBR" and exported as 0 again, matching the mapping
    // where only "CBR" gives 0.
    EXPECT_EQ(owner->record->stuEncode.nMainBitRateControl, 0);
    const Json::Value video = fleet.emu.Device(device)["encodes"][0]["MainFormat"][0]["Video"];
    EXPECT_EQ(video["FPS"].asInt(), 10);
    EXPECT_EQ(video["BitRateControl"].asString(), "CBR");
}

namespace {

// The template record a device's state says channel 0 should export, built from the state
// the control interface shows (profile p in force).
tagTEMPLATEINFO Expected(const Json::Value& device, int p)
{
    tagTEMPLATEINFO t;
    // Zeroed first, so members not set here and the text tails after strncpy stay zero.
    std::memset(&t, 0, sizeof t);
    const Json::Value& img = device["images"][0];
    const std::string profile = "/" + std::to_string(p);
    const Json::Value& colour = img["1301" + profile];
    // The same colour-mode mapping as ColourModeAndLevelsAreConverted; at throws for any other
    // mode.
    const std::map<int, int> colourModes = {{0, 0}, {1, 1}, {2, 0}, {3, 2}};
    t.stuColor.nId = 1;
    t.stuColor.nBrightness = colour["brightness"].asInt();
    t.stuColor.nContrast = colour["contrast"].asInt();
    t.stuColor.nSaturation = colour["saturation"].asInt();
    t.stuColor.nHue = colour["gammaHue"].asInt();
    t.stuColor.nColorMode = colourModes.at(colour["colourMode"].asInt());
    const Json::Value& blc = img["1309" + profile];
    t.stuBLC.nId = 1;
    // Mode minus one, so WDR (mode 3) gives 2 and HLC (mode 4) gives 3, which select the level
    // copied below.
    t.stuBLC.byBacklight = uint8_t(blc["mode"].asInt() - 1);
    t.stuBLC.byWideDynamicRange = uint8_t(t.stuBLC.byBacklight == 2 ? blc["wdrLevel"].asInt() : 0);
    t.stuBLC.byGlareInhibition = uint8_t(t.stuBLC.byBacklight == 3 ? blc["hlcLevel"].asInt() : 0);
    t.stuDayNight.nId = 1;
    t.stuDayNight.byDayNight = uint8_t(img["1316" + profile]["mode"].asInt());
    const Json::Value& rule = img["1300"];
    t.stuFileManage.nFileManage = rule["mode"].asInt();
    // The window is copied only for a by-time rule, matching the export.
    if (rule["mode"].asInt() == 2) {
        t.stuFileManage.nStartHour = rule["dayStartHour"].asInt();
        t.stuFileManage.nStartMinute = rule["dayStartMinute"].asInt();
        t.stuFileManage.nStartSecond = rule["dayStartSecond"].asInt();
        t.stuFileManage.nEndHour = rule["dayEndHour"].asInt();
        t.stuFileManage.nEndMinute = rule["dayEndMinute"].asInt();
        t.stuFileManage.nEndSecond = rule["dayEndSecond"].asInt();
    }
    tagTEMPLATEENCODE& e = t.stuEncode;
    const int standard = device["videoStandards"][0].asInt();
    e.nMainVideoStandard = e.nExtraVideoStandard = standard;
    // The fields go in order: bit rate, control (0 only for "CBR"), frame rate, height, width,
    // quality, audio flag.
    auto stream = [](const Json::Value& entry, int32_t* fields, char* code, char* audio) {
        const Json::Value& v = entry["Video"];
        fields[0] = v["BitRate"].asInt();
        fields[1] = v["BitRateControl"].asString() == "CBR" ? 0 : 1;
        fields[2] = v["FPS"].asInt();
        fields[3] = v["Height"].asInt();
        fields[4] = v["Width"].asInt();
        fields[5] = v["Quality"].asInt();
        fields[6] = entry["AudioEnable"].asBool() ? 1 : 0;
        std::string c = v["Compression"].asString();
        if (c == "H.264" && v["Profile"].asString() == "High")
            c += "H";
        else if (c == "H.264" && v["Profile"].asString() == "Baseline")
            c += "B";
        // Copies at most TEMPLATE_TEXT_SIZE - 1 characters; the zeroed record terminates the text.
        std::strncpy(code, c.c_str(), TEMPLATE_TEXT_SIZE - 1);
        std::strncpy(audio, entry["Audio"]["Compression"].asString().c_str(), TEMPLATE_TEXT_SIZE - 1);
    };
    const Json::Value& table = device["encodes"][0];
    int32_t mainFields[7], extraFields[7];
    stream(table["MainFormat"][0], mainFields, e.szMainCodeMode, e.szMainAudioEncode);
    stream(table["ExtraFormat"][0], extraFields, e.szExtraCodeMode, e.szExtraAudioEncode);
    e.nMainBitRate = mainFields[0], e.nMainBitRateControl = mainFields[1], e.nMainFrameRate = mainFields[2];
    e.nMainHeight = mainFields[3], e.nMainWidth = mainFields[4], e.nMainImageQuality = mainFields[5];
    e.bMainAudioEnable = mainFields[6];
    e.nExtraBitRate = extraFields[0], e.nExtraBitRateControl = extraFields[1], e.nExtraFrameRate = extraFields[2];
    e.nExtraHeight = extraFields[3], e.nExtraWidth = extraFields[4], e.nExtraImageQuality = extraFields[5];
    e.bExtraAudioEnable = extraFields[6];
    // Only the extra stream has an enable flag, taken from its entry's VideoEnable.
    e.bExtraStreamEnable = table["ExtraFormat"][0]["VideoEnable"].asBool() ? 1 : 0;
    return t;
}

} // namespace

// Each kind's export, written as a template file and read back, holds what the device holds.
TEST_F(TemplateLoadTest, RoundTripThroughATemplateFile)
{
    // mkdtemp fills in the X's in place, so pattern holds the new directory's name.
    char pattern[] = "/tmp/orv_template_load_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const struct {
        int device;
        const char* kind;
        int mode;
        int profile;
        int backlightMode;
    } kinds[] = {
        {0, "IPC", 2, 1, 3}, // by time, outside the window: Night
        {1, "DVR", 4, 2, 4},
        {2, "NVR", 2, 0, 2}, // inside the window: Day
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        Rule(k.device, k.mode, 7, 15, 30, 17, 45, 10);
        Clock(k.device, k.profile == 1 ? "2026-06-01 21:00:00" : "2026-06-01 12:00:00");
        Images(k.device, [&](Json::Value& c) {
            const std::string p = "/" + std::to_string(k.profile);
            c["1301" + p]["brightness"] = 61, c["1301" + p]["contrast"] = 42, c["1301" + p]["saturation"] = 37;
            // colourMode 3 exports as 2, and 1316 mode 2 is copied as it stands.
            c["1301" + p]["gammaHue"] = 55, c["1301" + p]["colourMode"] = 3;
            c["1309" + p]["mode"] = k.backlightMode, c["1309" + p]["wdrLevel"] = 70, c["1309" + p]["hlcLevel"] = 80;
            c["1316" + p]["mode"] = 2;
        });
        ASSERT_TRUE(Export(k.device));
        EXPECT_EQ(owner->events, kWhole);
        ASSERT_TRUE(owner->record);

        const std::string path = dir + "/" + k.kind + ".xml";
        // The record is written under the kind's name, then read back into a zeroed record.
        ASSERT_TRUE(WriteTemplateFile(path, k.kind, *owner->record));
        tagTEMPLATEINFO back;
        std::memset(&back, 0, sizeof back);
        CTemplateXmlReader reader(path);
        ASSERT_EQ(reader.ReadTemplate(&back), 1);

        const tagTEMPLATEINFO want = Expected(fleet.emu.Device(k.device), k.profile);
        // 61 is set only under the profile in force, so this shows Expected read the same entry
        // the worker did.
        EXPECT_EQ(want.stuColor.nBrightness, 61) << "the profile in force is the one set";
        EXPECT_TRUE(back.stuColor == want.stuColor);
        EXPECT_TRUE(back.stuBLC == want.stuBLC);
        EXPECT_TRUE(back.stuDayNight == want.stuDayNight);
        EXPECT_TRUE(back.stuEncode == want.stuEncode)
            << back.stuEncode.szMainCodeMode << " / " << want.stuEncode.szMainCodeMode;
        EXPECT_TRUE(back.stuFileManage == want.stuFileManage);
        // Start and end members are also compared one by one, so a mismatch names the member.
        EXPECT_EQ(back.stuFileManage.nStartHour, want.stuFileManage.nStartHour);
        EXPECT_EQ(back.stuFileManage.nStartMinute, want.stuFileManage.nStartMinute);
        EXPECT_EQ(back.stuFileManage.nEndSecond, want.stuFileManage.nEndSecond);
        // The kind is widened char by char to compare with the read-back wide text.
        EXPECT_EQ(std::wstring(back.szKind), std::wstring(k.kind, k.kind + std::strlen(k.kind)));
    }
    // Removes the directory and the three files after every case has run.
    const std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

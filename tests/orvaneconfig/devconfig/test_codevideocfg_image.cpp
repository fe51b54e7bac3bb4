// The IMAGE tab against an emulated fleet, offscreen: the display of the profile in force and
// its write-back, each control's save, the one setting-in-progress flag with its undo, the
// device's default colour, and the profile combo (the FileManage tab's AlwaysUse combo shares
// its id). Loop 1 runs in Qt's event loop, loop 3 on its own worker thread; what reached the
// device is read from the emulator's call log.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../pwdreset/pwdreset_ui_kit.h"
#include "../search/search_test_util.h"
#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevConfigTestKit.h"
#include "LoginUILogic.h"
#include "SFMessageLoop.h"
#include "devconfig_fleet.h"
#include "devconfig_fleet_test.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

using devcfgtest::Shown;
using devcfgtest::W;
using pwdui::PumpUntil;
using searchtest::TestLoop;
using namespace LumivoBase;

namespace {

const char kPassword[] = "admin123";

// The emulator's log entries of one device, in order.
std::vector<Json::Value> CallLog(devemu::Emulator& emu, int device)
{
    Json::Value ask;
    ask["cmd"] = "log";
    ask["device"] = device;
    const Json::Value log = emu.Control(ask);
    return std::vector<Json::Value>(log["entries"].begin(), log["entries"].end());
}
// The same without the live video's entries (the play and its focus switch), which the
// IMAGE tab's read starts beside the requests under test.
std::vector<Json::Value> RequestLog(devemu::Emulator& emu, int device)
{
    std::vector<Json::Value> out;
    for (const Json::Value& e : CallLog(emu, device)) {
        const std::string op = e["op"].asString();
        const bool focus = (op == "getConfig" || op == "setConfig") && e["args"]["name"].asString() == "VideoInOptions";
        if (op != "startPlay" && op != "realPlay" && !focus)
            out.push_back(e);
    }
    return out;
}
const char kBusy[] = "Attention|Setting,please wait...|";
// Bound on the image tab's four reads and three writes while the channel's live picture
// plays: a hang, not a speed. Sixteen of these side by side on a busy machine took 17 s
// each with the login, and the tab's share past 10 s.
const int kTabLoadMs = 30000;

// Records that tell two devices or channels apart: what one holds must never reach the other.
struct ImageRecords {
    int brightness, backlightMode, wdrLevel, hlcLevel, dayNightMode;
};

class ImagePageTest : public devcfgtest::FleetPageTest {
protected:
    ImagePageTest() : FleetPageTest(4, {"IPC", "DVR-ch4", "SD", "NVR"}) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FleetPageTest::SetUp());
        page->SetWarningInterval(300);
        for (int i = 0; i < fleet.emu.Count(); ++i)
            page->AddDevice(devcfgtest::FleetRecord(fleet.emu.Device(i), kPassword), 0, i);
        answers.Leave(W(page->GetModifyPasswordDlg()->GetDialog()));
        answers.Leave(W(page->GetWarningDialog()));
    }

    // Opens device i as the user does and waits until its Encode tab is loaded.
    void Open(int i)
    {
        ASSERT_TRUE(devcfgtest::DoubleClickDevice(*page, fleet.Ip(i)));
        ASSERT_TRUE(PumpUntil(
            [&] {
                return host->logic->IsAnswered(CLoginUILogic::ANS_ENCODE) && page->IsLoading() == 0
                    && page->GetPendingRequests() == 0 && Shown(C().m_pScrollEncode);
            },
            20000));
        device = i;
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, 8)); }
    // Every request answered and no save under way.
    bool Settled() { return page->GetPendingRequests() == 0 && encode->IsSetting() == 0; }
    // Clicks the IMAGE tab and waits until its records are shown and written back.
    void ShowImageTab()
    {
        fleet.emu.ClearLog();
        Click(W(C().m_pTabImage));
        ASSERT_EQ(encode->CurrentTab, 1);
        ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() >= 3; }, kTabLoadMs));
    }
    // The device's record writes since the log was cleared: "type/profile field=value ...".
    std::vector<Json::Value> Writes()
    {
        std::vector<Json::Value> out;
        for (const Json::Value& e : CallLog(fleet.emu, device))
            if (e["op"].asString() == "setConfigByType")
                out.push_back(e["args"]);
        return out;
    }
    std::vector<std::string> Ops(const char* op)
    {
        std::vector<std::string> out;
        for (const Json::Value& e : CallLog(fleet.emu, device))
            if (e["op"].asString() == op)
                out.push_back(std::to_string(e["args"]["type"].asInt()));
        return out;
    }
    // Puts a channel's record of one profile into the device ("images" state).
    void SetRecord(int ch, const std::string& key, const Json::Value& fields)
    {
        Json::Value rec = fleet.emu.Device(device)["images"][ch][key];
        for (const std::string& name : fields.getMemberNames())
            rec[name] = fields[name];
        Json::Value images(Json::arrayValue);
        for (int i = 0; i <= ch; ++i)
            images.append(Json::objectValue);
        images[ch][key] = rec;
        Json::Value state;
        state["images"] = images;
        ASSERT_TRUE(fleet.emu.Set(device, state));
    }
    // Puts a channel's Day records and a rule keeping Day in force into the device.
    void PutRecords(int ch, const ImageRecords& r)
    {
        Json::Value colour, backlight, dayNight, rule;
        colour["brightness"] = r.brightness;
        backlight["mode"] = r.backlightMode, backlight["wdrLevel"] = r.wdrLevel, backlight["hlcLevel"] = r.hlcLevel;
        dayNight["mode"] = r.dayNightMode;
        rule["mode"] = 0;
        for (auto& f : {std::make_pair("1301/0", colour), std::make_pair("1309/0", backlight),
                        std::make_pair("1316/0", dayNight), std::make_pair("1300", rule)})
            ASSERT_NO_FATAL_FAILURE(SetRecord(ch, f.first, f.second));
    }
    std::array<int, 4> SliderValues()
    {
        return {C().m_pSldBrightness->GetPos(), C().m_pSldContrast->GetPos(), C().m_pSldGamma->GetPos(),
                C().m_pSldSaturation->GetPos()};
    }
    std::array<int, 4> Colour(const Json::Value& record)
    {
        return {record["brightness"].asInt(), record["contrast"].asInt(), record["gammaHue"].asInt(),
                record["saturation"].asInt()};
    }
    // Keeps the device's next record writes pending for ms.
    void DelayWrites(int ms, int count = 3)
    {
        ASSERT_TRUE(fleet.emu.InjectFault(device, "setConfigByType", "delay", 0, ms, count));
    }
    // Picks entry index in a combo as the user does.
    void Pick(CSFComboBox* combo, int index) { dynamic_cast<QComboBox*>(W(combo))->setCurrentIndex(index); }

    int device = 0;
};

TEST_F(ImagePageTest, TheProfileInForceIsShownAndWrittenBackOnce)
{
    device = 0;
    Json::Value colour, backlight, dayNight, rule;
    colour["brightness"] = 61, colour["contrast"] = 42, colour["saturation"] = 33, colour["gammaHue"] = 57;
    colour["colourMode"] = 1;
    backlight["mode"] = 3, backlight["wdrLevel"] = 77, backlight["hlcLevel"] = 12;
    dayNight["mode"] = 2;
    for (auto& r :
         {std::make_pair("1301/1", colour), std::make_pair("1309/1", backlight), std::make_pair("1316/1", dayNight)})
        ASSERT_NO_FATAL_FAILURE(SetRecord(0, r.first, r.second));
    rule["mode"] = 3; // always Night
    ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1300", rule));
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());

    EXPECT_EQ(C().m_pCmbConfigFile->GetCurSel(), 1);
    EXPECT_EQ(SliderValues(), (std::array<int, 4>{61, 42, 57, 33}));
    EXPECT_EQ(encode->GetCurrentColour(), (std::array<int, 4>{61, 42, 57, 33}));
    EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), 2);
    EXPECT_TRUE(Shown(C().m_pSldBLCLevel));
    EXPECT_FALSE(Shown(C().m_pStcBLCValue));
    EXPECT_EQ(C().m_pSldBLCLevel->GetPos(), 77);
    EXPECT_EQ(C().m_pRadDayNightBW->GetCheck(), 1);
    EXPECT_EQ(C().m_pRadDayNightColor->GetCheck() + C().m_pRadDayNightAuto->GetCheck(), 0);
    EXPECT_EQ(C().m_pRadColorSoft->GetCheck(), 1);
    EXPECT_EQ(C().m_pRadColorStandard->GetCheck() + C().m_pRadColorBright->GetCheck(), 0);
    EXPECT_TRUE(W(C().m_pRadColorSoft)->isEnabled());

    // The three records go back once, as shown, for the profile shown.
    QTest::qWait(200);
    const std::vector<Json::Value> writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0]["type"].asInt(), 1301);
    EXPECT_EQ(Colour(writes[0]["record"]), (std::array<int, 4>{61, 42, 57, 33}));
    EXPECT_EQ(writes[0]["record"]["colourMode"].asInt(), 1);
    EXPECT_EQ(writes[1]["type"].asInt(), 1309);
    EXPECT_EQ(writes[1]["record"]["mode"].asInt(), 3);
    EXPECT_EQ(writes[1]["record"]["wdrLevel"].asInt(), 77);
    EXPECT_EQ(writes[1]["record"]["saveFlag"].asInt(), 1);
    EXPECT_EQ(writes[2]["type"].asInt(), 1316);
    EXPECT_EQ(writes[2]["record"]["mode"].asInt(), 2);
    for (const Json::Value& w : writes) {
        EXPECT_EQ(w["record"]["profile"].asInt(), 1);
        EXPECT_EQ(w["channel"].asInt(), 0);
    }
    EXPECT_TRUE(answers.Take().empty());
}

// A template export reads the colour by name ("VideoColor"); the tab shows the same values.
TEST_F(ImagePageTest, TheTabShowsTheColourAVideoColorReadReturns)
{
    device = 0;
    Json::Value colour, rule;
    colour["brightness"] = 23, colour["contrast"] = 64, colour["saturation"] = 71, colour["gammaHue"] = 38;
    colour["colourMode"] = 3;
    ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1301/2", colour));
    rule["mode"] = 4; // always Normal
    ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1300", rule));
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    ASSERT_EQ(C().m_pCmbConfigFile->GetCurSel(), 2);

    QXNET_DEVICEINFO info {};
    int err = 0;
    const LONG h = QXNet_Login(fleet.Ip(0).c_str(), 37777, "admin", kPassword, &info, &err);
    ASSERT_GE(h, 1);
    std::vector<char> text(0x8000, 0);
    const BOOL read = QXNet_GetConfigByName(h, "VideoColor", 0, text.data(), DWORD(text.size()), &err, 6000);
    QXNet_Logout(h);
    ASSERT_TRUE(read);
    AV_CFG_ChannelVideoColor c;
    std::memset(&c, 0, sizeof c);
    c.nStructSize = sizeof c;
    for (AV_CFG_VideoColorEntry& e : c.stuColor) {
        e.nStructSize = sizeof e;
        e.stuTimeSection.nStructSize = sizeof e.stuTimeSection;
    }
    ASSERT_TRUE(QXCfg_ParseConfig("VideoColor", text.data(), &c, sizeof c, &err));
    const AV_CFG_VideoColorEntry& e = c.stuColor[2];
    EXPECT_EQ(SliderValues(), (std::array<int, 4> {e.nBrightness, e.nContrast, e.nHue, e.nSaturation}));
    EXPECT_EQ(SliderValues(), (std::array<int, 4> {23, 64, 38, 71}));
    EXPECT_EQ(e.nColorMode, 3);
    EXPECT_EQ(C().m_pRadColorBright->GetCheck(), 1);
}

TEST_F(ImagePageTest, TheTabReadTwiceIsShownAndWrittenBackOnce)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    fleet.emu.ClearLog();
    // Encode and back twice before any answer is handled: both reads are answered before
    // a display could write back; the first answer is out of date and dropped quietly.
    for (int i = 0; i < 2; ++i) {
        Click(W(C().m_pTabEncode));
        Click(W(C().m_pTabImage));
    }
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() >= 3; }, kTabLoadMs))
        << "pending " << page->GetPendingRequests() << ", setting " << encode->IsSetting() << ", reads "
        << ::testing::PrintToString(Ops("getConfigByType")) << ", writes "
        << ::testing::PrintToString(Ops("setConfigByType"));
    QTest::qWait(200);
    EXPECT_TRUE(answers.Take().empty());
    EXPECT_EQ(Ops("getConfigByType"),
              (std::vector<std::string>{"1300", "1301", "1309", "1316", "1300", "1301", "1309", "1316"}));
    EXPECT_EQ(Ops("setConfigByType"), (std::vector<std::string>{"1301", "1309", "1316"}));
    EXPECT_TRUE(encode->IsImageDataValid());
}

TEST_F(ImagePageTest, EachControlSavesItsRecordAndABusyPanelPutsItBack)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());

    // A colour slider moved: the colour record alone, with the new value.
    fleet.emu.ClearLog();
    QWidget* brightness = W(C().m_pSldBrightness);
    QTest::mouseClick(brightness, Qt::LeftButton, Qt::NoModifier, QPoint(brightness->width() / 5, 5));
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 1; }));
    const int moved = C().m_pSldBrightness->GetPos();
    EXPECT_EQ(encode->GetCurrentColour()[0], moved);
    EXPECT_EQ(Writes()[0]["type"].asInt(), 1301);
    EXPECT_EQ(Writes()[0]["record"]["brightness"].asInt(), moved);

    // Day/night radio: the day/night record alone; the other two radios unchecked.
    ASSERT_EQ(C().m_pRadDayNightColor->GetCheck(), 1) << "the factory Day profile";
    fleet.emu.ClearLog();
    Click(W(C().m_pRadDayNightBW));
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 1; }));
    EXPECT_EQ(Writes()[0]["type"].asInt(), 1316);
    EXPECT_EQ(Writes()[0]["record"]["mode"].asInt(), 2);
    EXPECT_EQ(C().m_pRadDayNightAuto->GetCheck() + C().m_pRadDayNightColor->GetCheck(), 0);

    // Colour mode radio: the colour record with the mode, sliders at the shown values.
    fleet.emu.ClearLog();
    Click(W(C().m_pRadColorBright));
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 1; }));
    EXPECT_EQ(Writes()[0]["record"]["colourMode"].asInt(), 3);
    EXPECT_EQ(Writes()[0]["record"]["brightness"].asInt(), moved);
    EXPECT_EQ(C().m_pRadColorStandard->GetCheck() + C().m_pRadColorSoft->GetCheck(), 0);

    // Clicking the checked radio keeps it checked and saves nothing.
    fleet.emu.ClearLog();
    Click(W(C().m_pRadColorBright));
    QTest::qWait(200);
    EXPECT_EQ(C().m_pRadColorBright->GetCheck(), 1);
    EXPECT_TRUE(Writes().empty());

    // While a save is pending every control is refused and put back.
    fleet.emu.ClearLog();
    DelayWrites(1500, 1);
    Click(W(C().m_pRadDayNightAuto)); // this save stays pending
    ASSERT_TRUE(PumpUntil([&] { return encode->IsSetting() != 0; }));
    const std::array<int, 4> before = SliderValues();
    Click(W(C().m_pRadDayNightColor));
    EXPECT_EQ(C().m_pRadDayNightAuto->GetCheck(), 1) << "the kept record's mode (the pending Auto) is checked again";
    EXPECT_EQ(C().m_pRadDayNightColor->GetCheck(), 0);
    EXPECT_EQ(C().m_pRadDayNightBW->GetCheck(), 0);
    QWidget* contrast = W(C().m_pSldContrast);
    QTest::mouseClick(contrast, Qt::LeftButton, Qt::NoModifier, QPoint(contrast->width() - 4, 5));
    EXPECT_EQ(SliderValues(), before);
    Click(W(C().m_pRadColorSoft));
    // The Encode tab's frame-rate slider, as its sink hears it: refused, nothing staged.
    encode->SF_OnSliderPos(1025, 3);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{kBusy, kBusy, kBusy, kBusy}));
    EXPECT_TRUE(fleet.emu.Calls("encodeStage", 0).empty());
    ASSERT_EQ(Writes().size(), 1u) << "only the first save reached the device";
    EXPECT_EQ(Writes()[0]["record"]["mode"].asInt(), 1);
}

TEST_F(ImagePageTest, AFailedReadShowsItsMessageAndRefusesSliderMoves)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    Json::Value colourRead;
    colourRead["type"] = 1301;
    ASSERT_TRUE(fleet.emu.InjectFault(0, "getConfigByType", "error", QXNET_ERR_BUSY, 0, 1, colourRead));
    fleet.emu.ClearLog();
    Click(W(C().m_pTabImage));
    ASSERT_TRUE(PumpUntil([&] { return page->GetPendingRequests() == 0 && !answers.texts.empty(); }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to get video effect.|"}));
    EXPECT_FALSE(encode->IsImageDataValid());
    QWidget* gamma = W(C().m_pSldGamma);
    QTest::mouseClick(gamma, Qt::LeftButton, Qt::NoModifier, QPoint(gamma->width() / 3, 5));
    QTest::qWait(200);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Video effect setting is not supported.|"}));
    // Nor does a colour mode pick write colour values that were never read.
    const int soft = C().m_pRadColorSoft->GetCheck();
    Click(W(C().m_pRadColorSoft));
    QTest::qWait(200);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Video effect setting is not supported.|"}));
    EXPECT_EQ(C().m_pRadColorSoft->GetCheck(), soft);
    EXPECT_TRUE(Writes().empty()) << "an invalid display writes nothing back";
}

TEST_F(ImagePageTest, DefaultAppliesTheDevicesFactoryColourOfTheProfile)
{
    const struct {
        const char* what;
        int device;
        int mode; // the device's switch rule: 0 Day, 3 Night, 4 Normal
        bool failed; // the request fails
        int from; // profile whose factory colour is expected, -1: the page's first defaults
    } cases[] = {
        {"camera, Night", 0, 3, false, 1},
        {"camera, Normal", 0, 4, false, 2},
        {"dome, one object", 2, 3, false, 0},
        {"DVR, table of one, Day", 1, 0, false, 0},
        {"DVR, table of one, Normal: the Day defaults kept", 1, 4, false, 0},
        {"request fails: the defaults kept", 1, 3, true, 0},
    };
    int opened = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device = c.device;
        Json::Value rule;
        rule["mode"] = c.mode;
        ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1300", rule));
        if (opened != c.device) {
            ASSERT_NO_FATAL_FAILURE(Open(c.device));
            opened = c.device;
        } else {
            Click(W(C().m_pTabEncode));
        }
        ASSERT_NO_FATAL_FAILURE(ShowImageTab());
        const int profile = c.mode == 0 ? 0 : c.mode == 3 ? 1 : 2;
        ASSERT_EQ(C().m_pCmbConfigFile->GetCurSel(), profile);
        const std::array<int, 4> expected
            = Colour(fleet.emu.Device(c.device)["images"][0]["1301/" + std::to_string(c.from)]);
        // Something else on screen, so that Default has work to do.
        Click(W(C().m_pRadDayNightColor));
        ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
        if (c.failed) {
            ASSERT_TRUE(fleet.emu.InjectFault(c.device, "transmitJson", "error", QXNET_ERR_BUSY));
        }
        fleet.emu.ClearLog();
        Click(W(C().m_pBtnDefault));
        ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 3; }));
        EXPECT_EQ(encode->GetDefaultColour(), expected);
        EXPECT_EQ(SliderValues(), expected);
        EXPECT_EQ(C().m_pRadDayNightAuto->GetCheck(), 1);
        EXPECT_EQ(C().m_pRadDayNightColor->GetCheck(), 0);
        EXPECT_EQ(C().m_pRadColorStandard->GetCheck(), 1);
        EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), 0);
        EXPECT_FALSE(Shown(C().m_pSldBLCLevel));
        const std::vector<Json::Value> writes = Writes();
        EXPECT_EQ(Colour(writes[0]["record"]), expected);
        EXPECT_EQ(writes[0]["record"]["colourMode"].asInt(), 2);
        EXPECT_EQ(writes[1]["record"]["mode"].asInt(), 1);
        EXPECT_EQ(writes[2]["record"]["mode"].asInt(), 1);
        for (const Json::Value& w : writes)
            EXPECT_EQ(w["record"]["profile"].asInt(), profile);
        const std::vector<Json::Value> log = RequestLog(fleet.emu, c.device);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front()["op"].asString(), "transmitJson");
        EXPECT_EQ(log.front()["args"]["request"]["method"].asString(), "configManager.getDefault");
        EXPECT_EQ(log.front()["args"]["request"]["params"]["name"].asString(), "VideoColor");
        EXPECT_EQ(log.front()["args"]["request"]["params"]["channel"].asInt(), 0);

        // A second Default with everything already at the defaults writes nothing.
        fleet.emu.ClearLog();
        Click(W(C().m_pBtnDefault));
        ASSERT_TRUE(PumpUntil([&] { return !RequestLog(fleet.emu, c.device).empty(); }));
        QTest::qWait(200);
        EXPECT_TRUE(Writes().empty());
    }
    EXPECT_TRUE(answers.Take().empty());
}

// Records as the worker hands them: the device's values with the given changes.
struct Shown3 {
    std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour = std::make_shared<tagNET_VIDEOIN_COLOR_INFO>();
    std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight = std::make_shared<tagNET_VIDEOIN_BACKLIGHT_INFO>();
    std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight = std::make_shared<tagNET_VIDEOIN_DAYNIGHT_INFO>();
    Shown3(int colourMode, int backlightMode, int wdr, int hlc)
    {
        std::memset(colour.get(), 0, sizeof *colour);
        std::memset(backlight.get(), 0, sizeof *backlight);
        std::memset(dayNight.get(), 0, sizeof *dayNight);
        colour->dwSize = sizeof *colour;
        colour->nBrightness = 40, colour->nContrast = 41, colour->nGammaHue = 42, colour->nSaturation = 43;
        colour->emColorMode = colourMode;
        backlight->dwSize = sizeof *backlight;
        backlight->emMode = backlightMode, backlight->nWideDynamicRange = wdr, backlight->nGlareInhibition = hlc;
        dayNight->dwSize = sizeof *dayNight;
        dayNight->emMode = 1;
    }
};

TEST_F(ImagePageTest, ASecondDisplayWhileTheWriteBackIsPendingOnlyShowsTheBusyMessage)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    fleet.emu.ClearLog();
    const Shown3 first(2, 3, 20, 30), second(2, 4, 21, 31);
    EXPECT_TRUE(encode->ShowVedioChannelParams(first.colour, first.backlight, first.dayNight, nullptr, true));
    EXPECT_TRUE(encode->ShowVedioChannelParams(second.colour, second.backlight, second.dayNight, nullptr, true));
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() >= 3; }));
    QTest::qWait(200);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{kBusy}));
    ASSERT_EQ(Ops("setConfigByType"), (std::vector<std::string>{"1301", "1309", "1316"}));
    EXPECT_EQ(Writes()[1]["record"]["mode"].asInt(), 3) << "the first display's records went back";
}

TEST_F(ImagePageTest, BacklightLevelAndColourModeEdges)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    // Shown and written back; the three writes (empty when they did not come).
    auto show = [&](const Shown3& r) {
        fleet.emu.ClearLog();
        EXPECT_TRUE(encode->ShowVedioChannelParams(r.colour, r.backlight, r.dayNight, nullptr, true));
        if (!PumpUntil([&] { return Settled() && Writes().size() == 3; }))
            return std::vector<Json::Value>(3);
        return Writes();
    };

    // HLC shown, then a mode the combo lacks: the combo stays on HLC and HLC is saved.
    std::vector<Json::Value> w = show(Shown3(2, 4, 20, 30));
    EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), 3);
    EXPECT_EQ(encode->GetBLCLevel(), 30);
    w = show(Shown3(2, 9, 21, 31));
    EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), 3);
    EXPECT_EQ(w[1]["record"]["mode"].asInt(), 4);
    EXPECT_EQ(w[1]["record"]["hlcLevel"].asInt(), 30) << "the level shown, not the record's";
    EXPECT_EQ(w[1]["record"]["wdrLevel"].asInt(), 21);

    // A WDR level past a byte is saved as its low byte.
    w = show(Shown3(2, 3, 0x141, 0));
    EXPECT_EQ(encode->GetBLCLevel(), 0x141);
    EXPECT_EQ(w[1]["record"]["mode"].asInt(), 3);
    EXPECT_EQ(w[1]["record"]["wdrLevel"].asInt(), 0x41);

    // Under OFF (and BLC) the level is kept but no level is saved.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        show(Shown3(2, mode, 20, 30));
        EXPECT_FALSE(Shown(C().m_pSldBLCLevel));
        fleet.emu.ClearLog();
        encode->SF_OnSliderPos(1045, 80 + mode); // the hidden slider, as its sink hears it
        ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 1; }));
        EXPECT_EQ(encode->GetBLCLevel(), 80 + mode);
        EXPECT_EQ(Writes()[0]["record"]["mode"].asInt(), mode);
        EXPECT_EQ(Writes()[0]["record"]["wdrLevel"].asInt(), 20);
        EXPECT_EQ(Writes()[0]["record"]["hlcLevel"].asInt(), 30);
    }

    // No colour mode: the radios are disabled, Standard shows, and saves keep mode 0.
    w = show(Shown3(0, 1, 20, 30));
    EXPECT_FALSE(W(C().m_pRadColorStandard)->isEnabled());
    EXPECT_FALSE(W(C().m_pRadColorBright)->isEnabled());
    EXPECT_EQ(C().m_pRadColorStandard->GetCheck(), 1);
    EXPECT_EQ(w[0]["record"]["colourMode"].asInt(), 0);
    fleet.emu.ClearLog();
    encode->SF_OnSliderPos(1052, 77);
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 1; }));
    EXPECT_EQ(Writes()[0]["record"]["contrast"].asInt(), 77);
    EXPECT_EQ(Writes()[0]["record"]["colourMode"].asInt(), 0);
    EXPECT_TRUE(answers.Take().empty());
}

// The device's record calls since the log was cleared, as "get|set type/profile ch",
// "title" for the name.
std::vector<std::string> RecordCalls(const std::vector<Json::Value>& log)
{
    std::vector<std::string> out;
    for (const Json::Value& e : log) {
        const std::string op = e["op"].asString();
        const Json::Value& a = e["args"];
        if (op == "getConfigByType" || op == "setConfigByType") {
            const int type = a["type"].asInt();
            std::string call = (op[0] == 'g' ? "get " : "set ") + std::to_string(type);
            if (type != 1300)
                call += "/" + std::to_string((op[0] == 'g' ? a["profile"] : a["record"]["profile"]).asInt());
            out.push_back(call + " ch" + std::to_string(a["channel"].asInt()));
        } else if (op == "getConfig" && a["name"].asString() == "ChannelTitle") {
            out.push_back("title");
        }
    }
    return out;
}

TEST_F(ImagePageTest, TheProfileComboWritesTheRuleOnlyFromTheImageTab)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    Json::Value rule;
    rule["mode"] = 2, rule["dayStartHour"] = 7, rule["dayEndHour"] = 19;
    ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1300", rule));
    // Noon on the device, so the rule puts Day in force whenever the test runs: each pick
    // below then changes the combo.
    Json::Value clock;
    clock["clockFrozen"] = true;
    clock["clock"] = "2026-03-04 12:00:00";
    ASSERT_TRUE(fleet.emu.Set(0, clock));

    // FileManage's AlwaysUse combo carries the same id: picking there writes nothing.
    Click(W(C().m_pTabFileManage));
    ASSERT_NE(encode->CurrentTab, 1);
    // The tab reads the device's rule first.
    ASSERT_TRUE(PumpUntil([&] { return page->GetPendingRequests() == 0; }));
    fleet.emu.ClearLog();
    for (int entry : {1, 0}) {
        Pick(C().m_pCmbAlwaysUse, entry);
        QTest::qWait(200);
    }
    EXPECT_EQ(page->GetPendingRequests(), 0);
    EXPECT_TRUE(RecordCalls(CallLog(fleet.emu, 0)).empty());
    EXPECT_EQ(fleet.emu.Device(0)["images"][0]["1300"]["mode"].asInt(), 2) << "the device's rule is kept";

    // The IMAGE tab's profile combo writes the rule of its entry and shows that profile.
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    const struct {
        int entry, mode;
    } picks[] = {{1, 3}, {2, 4}, {0, 0}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.entry);
        fleet.emu.ClearLog();
        Pick(C().m_pCmbConfigFile, p.entry);
        ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 4; }));
        const std::string q = "/" + std::to_string(p.entry) + " ch0";
        EXPECT_EQ(RecordCalls(CallLog(fleet.emu, 0)),
                  (std::vector<std::string>{"set 1300 ch0", "get 1301" + q, "get 1309" + q, "get 1316" + q, "title",
                                            "set 1301" + q, "set 1309" + q, "set 1316" + q}));
        const Json::Value written = Writes()[0]["record"];
        EXPECT_EQ(written["mode"].asInt(), p.mode);
        EXPECT_EQ(written["dayStartHour"].asInt() + written["dayEndHour"].asInt(), 0);
        EXPECT_EQ(C().m_pCmbConfigFile->GetCurSel(), p.entry);
        EXPECT_EQ(SliderValues(), Colour(fleet.emu.Device(0)["images"][0]["1301/" + std::to_string(p.entry)]));
    }
    EXPECT_TRUE(answers.Take().empty());
}

TEST_F(ImagePageTest, TheImageChannelAndBacklightCombos)
{
    device = 3; // a 16-channel recorder
    Json::Value backlight;
    backlight["wdrLevel"] = 64, backlight["hlcLevel"] = 36;
    ASSERT_NO_FATAL_FAILURE(SetRecord(5, "1309/0", backlight));
    ASSERT_NO_FATAL_FAILURE(Open(3));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());

    // Another channel: its records of the profile in force, written back there.
    fleet.emu.ClearLog();
    Pick(C().m_pCmbImageChannel, 5);
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 3; }));
    EXPECT_EQ(RecordCalls(CallLog(fleet.emu, 3)),
              (std::vector<std::string>{"get 1300 ch5", "get 1301/0 ch5", "get 1309/0 ch5", "get 1316/0 ch5", "title",
                                        "set 1301/0 ch5", "set 1309/0 ch5", "set 1316/0 ch5"}));

    // WDR and HLC show the level slider at the kept level; OFF hides it.
    const struct {
        int entry, mode, level;
    } modes[] = {{2, 3, 64}, {3, 4, 36}, {0, 1, -1}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.entry);
        fleet.emu.ClearLog();
        Pick(C().m_pCmbBLCMode, m.entry);
        ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 1; }));
        EXPECT_EQ(Shown(C().m_pSldBLCLevel), m.level >= 0);
        EXPECT_FALSE(Shown(C().m_pStcBLCValue));
        if (m.level >= 0) {
            EXPECT_EQ(C().m_pSldBLCLevel->GetPos(), m.level);
        }
        EXPECT_EQ(Writes()[0]["type"].asInt(), 1309);
        EXPECT_EQ(Writes()[0]["channel"].asInt(), 5);
        EXPECT_EQ(Writes()[0]["record"]["mode"].asInt(), m.mode);
    }

    // While a save is pending: the BLC pick is put back, a channel pick is still read.
    fleet.emu.ClearLog();
    DelayWrites(1200, 1);
    Click(W(C().m_pRadDayNightBW));
    ASSERT_TRUE(PumpUntil([&] { return encode->IsSetting() != 0; }));
    Pick(C().m_pCmbBLCMode, 2);
    EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), 0);
    EXPECT_FALSE(Shown(C().m_pSldBLCLevel));
    Pick(C().m_pCmbImageChannel, 2);
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 4; }, 8000));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{kBusy, kBusy}));
    EXPECT_EQ(
        RecordCalls(CallLog(fleet.emu, 3)),
        (std::vector<std::string>{"set 1316/0 ch5", "get 1300 ch2", "get 1301/0 ch2", "get 1309/0 ch2",
                                  "get 1316/0 ch2", "title", "set 1301/0 ch2", "set 1309/0 ch2", "set 1316/0 ch2"}));
}

TEST_F(ImagePageTest, TheMainFrameRateSliderStagesAndAsksAgain)
{
    ASSERT_NO_FATAL_FAILURE(Open(0));
    fleet.emu.ClearLog();
    QWidget* slider = W(C().m_pSldMainFrameRate);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 3, 5));
    ASSERT_TRUE(PumpUntil([&] { return page->GetPendingRequests() == 0; }));
    QTest::qWait(100);
    const int rate = C().m_pSldMainFrameRate->GetPos();
    std::vector<std::string> ops;
    for (const Json::Value& e : CallLog(fleet.emu, 0))
        if (e["op"].asString() == "encodeStage" || e["op"].asString() == "encodeQuery")
            ops.push_back(e["op"].asString() == "encodeStage" ? "stage" : e["args"]["item"].asString());
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ops.end() - 2, ops.end()), (std::vector<std::string>{"BitRate", "Sub1Frame"}));
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "stage"), long(ops.size() - 2)) << "every stage before the queries";
    wchar_t text[32] = {0};
    C().m_pEdtMainIFrameInterval->GetWindowTextW(text, 32);
    EXPECT_EQ(std::wstring(text), std::to_wstring(rate * 2));
    C().m_pStcMainIFrameRange->GetStaticText(text, 32);
    EXPECT_EQ(std::wstring(text), L" (" + std::to_wstring(rate) + L"~150)");

    // The same position again asks nothing.
    fleet.emu.ClearLog();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 3, 5));
    QTest::qWait(200);
    EXPECT_TRUE(fleet.emu.Calls("encodeQuery", 0).empty());
    EXPECT_TRUE(fleet.emu.Calls("encodeStage", 0).empty());
}

TEST_F(ImagePageTest, TheRecordReadsAreCountedUntilAnswered)
{
    // No device open: the reads fail, are still answered, and nothing is shown.
    host->logic->GetFileConfigPara(0);
    host->logic->GetVedioChannelParams(0, -1);
    host->logic->GetWaterMark(0, 0);
    EXPECT_EQ(page->GetPendingRequests(), 2) << "the watermark read is not counted";
    ASSERT_TRUE(PumpUntil([&] { return page->GetPendingRequests() == 0; }));
    QTest::qWait(200);
    EXPECT_EQ(page->GetPendingRequests(), 0);
    // The switch rule's failure is shown (its panel reports it), the image records are not.
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to get config file information.|"}))
        << "no image display before the device information is in";
    EXPECT_FALSE(encode->IsImageDataValid());

    // With a device open, both reads close the count again.
    ASSERT_NO_FATAL_FAILURE(Open(0));
    fleet.emu.ClearLog();
    host->logic->GetFileConfigPara(0);
    host->logic->GetVedioChannelParams(0, 2);
    EXPECT_EQ(page->GetPendingRequests(), 2);
    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() == 3; }));
    EXPECT_EQ(page->GetPendingRequests(), 0);
    EXPECT_EQ(C().m_pCmbConfigFile->GetCurSel(), 2);
    EXPECT_EQ(Ops("getConfigByType"), (std::vector<std::string>{"1300", "1301", "1309", "1316"}));
}

TEST_F(ImagePageTest, ADeviceOpenedNextGetsOnlyItsOwnRecords)
{
    const ImageRecords mine[2] = {{11, 3, 77, 12, 2}, {61, 4, 33, 22, 1}};
    const int devices[2] = {0, 3};
    for (int i = 0; i < 2; ++i) {
        device = devices[i];
        ASSERT_NO_FATAL_FAILURE(PutRecords(0, mine[i]));
    }
    // Each control of the tab, moved while the next device's first read is still out.
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> boxes;
    } cases[] = {
        {"brightness slider",
         [&] {
             QWidget* s = W(C().m_pSldBrightness);
             QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(s->width() * 4 / 5, 5));
         },
         {"Attention|Video effect setting is not supported.|"}},
        {"BLC combo", [&] { Pick(C().m_pCmbBLCMode, 1); }, {}},
        {"day/night radio", [&] { Click(W(C().m_pRadDayNightColor)); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device = 0;
        ASSERT_NO_FATAL_FAILURE(Open(0));
        ASSERT_NO_FATAL_FAILURE(ShowImageTab());
        ASSERT_EQ(C().m_pSldBrightness->GetPos(), mine[0].brightness);
        ASSERT_NO_FATAL_FAILURE(Open(3));
        device = 3;
        const Json::Value before = fleet.emu.Device(3)["images"][0];
        ASSERT_TRUE(fleet.emu.InjectFault(3, "getConfigByType", "delay", 0, 2000, 1));
        fleet.emu.ClearLog();
        Click(W(C().m_pTabImage));
        QTest::qWait(100);
        c.act();
        // Settled on the device's own display and its write-back of the three records.
        PumpUntil([&] { return Settled() && Writes().size() >= 3; }, 8000);
        QTest::qWait(300);
        EXPECT_EQ(RecordCalls(CallLog(fleet.emu, 3)),
                  (std::vector<std::string>{"get 1300 ch0", "get 1301/0 ch0", "get 1309/0 ch0", "get 1316/0 ch0",
                                            "title", "set 1301/0 ch0", "set 1309/0 ch0", "set 1316/0 ch0"}));
        const Json::Value after = fleet.emu.Device(3)["images"][0];
        EXPECT_EQ(after["1301/0"]["brightness"].asInt(), mine[1].brightness);
        EXPECT_EQ(Colour(after["1301/0"]), Colour(before["1301/0"]));
        for (const char* field : {"mode", "wdrLevel", "hlcLevel"})
            EXPECT_EQ(after["1309/0"][field].asInt(), before["1309/0"][field].asInt()) << field;
        EXPECT_EQ(after["1316/0"]["mode"].asInt(), mine[1].dayNightMode);
        EXPECT_EQ(C().m_pSldBrightness->GetPos(), mine[1].brightness);
        EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), mine[1].backlightMode - 1);
        EXPECT_EQ(C().m_pRadDayNightAuto->GetCheck(), 1);
        EXPECT_EQ(answers.Take(), c.boxes);
    }
}

// Two reads out at once (a channel picked, then another before the first answer came): the
// first answer is dropped, so the page stays invalid and saves nothing until the second one
// fills it, and nothing of the first channel reaches the second.
TEST_F(ImagePageTest, OnlyTheLatestReadFillsThePage)
{
    device = 3; // a 16-channel recorder
    const ImageRecords first = {12, 3, 71, 13, 2}, latest = {64, 4, 35, 27, 1};
    ASSERT_NO_FATAL_FAILURE(PutRecords(2, first));
    ASSERT_NO_FATAL_FAILURE(PutRecords(5, latest));
    ASSERT_NO_FATAL_FAILURE(Open(3));
    ASSERT_NO_FATAL_FAILURE(ShowImageTab());
    const Json::Value before = fleet.emu.Device(3)["images"][5];
    const std::array<int, 4> latestColour = Colour(before["1301/0"]);
    ASSERT_NE(Colour(fleet.emu.Device(3)["images"][2]["1301/0"]), latestColour);
    // The first read is held at the device until the second is sent; the second is held
    // long enough to act on the page between the two answers.
    Json::Value ch2, ch5;
    ch2["channel"] = 2, ch5["channel"] = 5;
    ASSERT_TRUE(fleet.emu.InjectFault(3, "getConfigByType", "delay", 0, 500, 1, ch2));
    ASSERT_TRUE(fleet.emu.InjectFault(3, "getConfigByType", "delay", 0, 2500, 1, ch5));
    fleet.emu.ClearLog();
    Pick(C().m_pCmbImageChannel, 2);
    Pick(C().m_pCmbImageChannel, 5);
    ASSERT_EQ(page->GetPendingRequests(), 2);
    // The first answer is handled when the count drops; the second is still at the device.
    ASSERT_TRUE(PumpUntil([&] { return page->GetPendingRequests() == 1; }, 5000));
    EXPECT_FALSE(encode->IsImageDataValid());
    EXPECT_NE(SliderValues(), Colour(fleet.emu.Device(3)["images"][2]["1301/0"]));
    // Each control moved now saves nothing: there is no record of channel 5 yet.
    QWidget* brightness = W(C().m_pSldBrightness);
    QTest::mouseClick(brightness, Qt::LeftButton, Qt::NoModifier, QPoint(brightness->width() / 5, 5));
    Pick(C().m_pCmbBLCMode, 1);
    Click(W(C().m_pRadDayNightColor));
    EXPECT_EQ(encode->IsSetting(), 0) << "no save under way";
    EXPECT_FALSE(encode->IsImageDataValid());
    ASSERT_EQ(page->GetPendingRequests(), 1) << "the second read is still out";

    ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() >= 3; }, 8000));
    QTest::qWait(300);
    EXPECT_EQ(RecordCalls(CallLog(fleet.emu, 3)),
              (std::vector<std::string>{"get 1300 ch2", "get 1301/0 ch2", "get 1309/0 ch2", "get 1316/0 ch2", "title",
                                        "get 1300 ch5", "get 1301/0 ch5", "get 1309/0 ch5", "get 1316/0 ch5", "title",
                                        "set 1301/0 ch5", "set 1309/0 ch5", "set 1316/0 ch5"}));
    // Channel 5 keeps its own records, and the page shows them.
    const Json::Value after = fleet.emu.Device(3)["images"][5];
    EXPECT_EQ(Colour(after["1301/0"]), latestColour);
    for (const char* field : {"mode", "wdrLevel", "hlcLevel"})
        EXPECT_EQ(after["1309/0"][field].asInt(), before["1309/0"][field].asInt()) << field;
    EXPECT_EQ(after["1316/0"]["mode"].asInt(), latest.dayNightMode);
    EXPECT_TRUE(encode->IsImageDataValid());
    EXPECT_EQ(C().m_pCmbImageChannel->GetCurSel(), 5);
    EXPECT_EQ(SliderValues(), latestColour);
    EXPECT_EQ(C().m_pCmbBLCMode->GetCurSel(), latest.backlightMode - 1);
    EXPECT_EQ(C().m_pSldBLCLevel->GetPos(), latest.hlcLevel);
    EXPECT_EQ(C().m_pRadDayNightAuto->GetCheck(), 1);
    EXPECT_EQ(C().m_pRadDayNightColor->GetCheck() + C().m_pRadDayNightBW->GetCheck(), 0);
    // The slider move was refused; the dropped answer showed nothing, not even a busy panel.
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Video effect setting is not supported.|"}));
}

// A record whose read failed is neither shown as read nor written back: the device keeps it.
TEST_F(ImagePageTest, ARecordThatWasNotReadIsNotWrittenBack)
{
    device = 0;
    Json::Value backlight, dayNight;
    backlight["mode"] = 3, backlight["wdrLevel"] = 77, backlight["hlcLevel"] = 12;
    dayNight["mode"] = 1; // Auto
    ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1309/0", backlight));
    ASSERT_NO_FATAL_FAILURE(SetRecord(0, "1316/0", dayNight));
    ASSERT_NO_FATAL_FAILURE(Open(0));
    const struct {
        int type;
        const char* key;
        std::vector<std::string> written;
    } cases[] = {{1309, "1309/0", {"1301", "1316"}}, {1316, "1316/0", {"1301", "1309"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Click(W(C().m_pTabEncode));
        ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
        const Json::Value before = fleet.emu.Device(0)["images"][0][c.key];
        Json::Value match;
        match["type"] = c.type;
        ASSERT_TRUE(fleet.emu.InjectFault(0, "getConfigByType", "error", QXNET_ERR_BUSY, 0, 1, match));
        fleet.emu.ClearLog();
        Click(W(C().m_pTabImage));
        ASSERT_TRUE(PumpUntil([&] { return Settled() && Writes().size() >= 2; }));
        QTest::qWait(300);
        EXPECT_EQ(Ops("setConfigByType"), c.written);
        EXPECT_EQ(fleet.emu.Device(0)["images"][0][c.key], before);
        EXPECT_TRUE(encode->IsImageDataValid()) << "the colour values were read";
        // Only the unread record's controls are off; a later good read gives them back.
        EXPECT_EQ(W(C().m_pCmbBLCMode)->isEnabled(), c.type != 1309);
        EXPECT_EQ(W(C().m_pRadDayNightAuto)->isEnabled(), c.type != 1316);
        EXPECT_TRUE(answers.Take().empty());

        // The controls of the unread record save nothing until it is read.
        fleet.emu.ClearLog();
        if (c.type == 1309)
            Pick(C().m_pCmbBLCMode, 1);
        else
            Click(W(C().m_pRadDayNightBW));
        QTest::qWait(300);
        EXPECT_TRUE(Writes().empty());
        EXPECT_EQ(fleet.emu.Device(0)["images"][0][c.key], before);
    }
}

} // namespace

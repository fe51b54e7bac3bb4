// The encode page's FileManage tab (the device's profile switch rule), the channel name,
// the watermark row and the checks of the page's edits, offscreen. The edit and display
// tables feed the page directly; the rule and the name go to an emulated camera and are
// read back from it. Loop 1 runs in Qt's event loop, loop 3 on its own worker thread.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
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
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "devconfig_fleet.h"
#include "devconfig_fleet_test.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"
#include "switch_rule.h"

using devcfgtest::Shown;
using devcfgtest::W;
using pwdui::PumpUntil;

namespace {

enum : unsigned {
    kName = 1116,
    kMainRate = 1121,
    kSubRate = 1122,
    kMainIFrame = 1172,
    kSubIFrame = 1175,
    kWatermarkBox = 1174,
    kNormal = 1159,
    kAllDay = 1160,
    kByTime = 1161,
};

// "北门" (north gate) and "水印" (watermark) in UTF-8 and in code page 936.
const char kNorthGateUtf8[] = "\xe5\x8c\x97\xe9\x97\xa8";
const char kNorthGate936[] = "\xb1\xb1\xc3\xc5";
const char kWatermark936[] = "\xcb\xae\xd3\xa1";

QLineEdit* Line(CSFEditCtrl* e)
{
    return dynamic_cast<QLineEdit*>(W(e));
}

std::string TextOf(CSFEditCtrl* e)
{
    return Line(e)->text().toStdString();
}

using devcfgtest::TheApp;

bool Enabled(void* ctrl)
{
    return static_cast<QWidget*>(ctrl)->isEnabled();
}

template <class C> bool On(C* c)
{
    return Enabled(W(c));
}

void Click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// Types text key by key; characters without a key of their own come as text.
void Type(QWidget* w, const QString& text)
{
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

_SF_SYSTEMTIME Time(int h, int m, int s)
{
    _SF_SYSTEMTIME t = {};
    t.wHour = WORD(h);
    t.wMinute = WORD(m);
    t.wSecond = WORD(s);
    return t;
}

std::string TimeText(CSFDateTimeCtrl* c)
{
    _SF_SYSTEMTIME t = {};
    c->GetTime(&t);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    return buf;
}

using devcfgtest::Rule;

// The FileManage panel as the user sees it: "Normal", "AllDay Day", "AllDay Night" or
// "ByTime hh:mm:ss-hh:mm:ss"; "?" when the radios are not exactly one.
std::string Panel(const CodeVideoCfgControls& c)
{
    const int n = c.m_pRadProfileNormal->GetCheck(), a = c.m_pRadProfileAllDay->GetCheck(),
              b = c.m_pRadProfileByTime->GetCheck();
    if (n + a + b != 1)
        return "?";
    if (n)
        return Shown(c.m_pCmbAlwaysUse) || Shown(c.m_pTimeDayStart) ? "Normal with rows" : "Normal";
    if (a) {
        if (!Shown(c.m_pCmbAlwaysUse) || Shown(c.m_pTimeDayStart))
            return "AllDay without its row";
        return c.m_pCmbAlwaysUse->GetCurSel() == 1 ? "AllDay Night" : "AllDay Day";
    }
    if (!Shown(c.m_pTimeDayStart) || !Shown(c.m_pTimeDayEnd) || Shown(c.m_pCmbAlwaysUse))
        return "ByTime without its rows";
    return "ByTime " + TimeText(c.m_pTimeDayStart) + "-" + TimeText(c.m_pTimeDayEnd);
}

// ---- The page alone: displays and edit checks --------------------------------------------

class PageRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<devcfgtest::PageHost>();
        logic = CLoginUILogic::Create(std::weak_ptr<IDevConfigHost>());
        page()->SetLoginUILogic(logic);
    }
    CCodeVideoCfgEventImp* page() { return host->page.get(); }
    const CodeVideoCfgControls& C() { return host->C(); }
    // The remembered frame rates and bit-rate bounds as the Encode tab's answers set them.
    void Stream(bool sub, int frameRate, int minRate, int maxRate)
    {
        Json::Value frame, rate;
        Json::Value& f = frame[sub ? "Sub1Frame" : "Frame"];
        f["Max"] = 30;
        f["nFrameRate"] = frameRate;
        f["abFrameRate"] = true;
        sub ? page()->ShowSub1Frame(frame, 0) : page()->ShowFrame(frame, 0, true);
        Json::Value& r = rate[sub ? "Sub1BitRate" : "BitRate"];
        r["nMinBitRate"] = minRate;
        r["nMaxBitRate"] = maxRate;
        r["nBitRate"] = minRate;
        r["abBitRate"] = true;
        sub ? page()->ShowSub1BitRate(rate) : page()->ShowBitRate(rate);
    }
    // Types text into the edit and presses Enter, as the user does.
    void Enter(CSFEditCtrl* edit, const QString& text)
    {
        Line(edit)->setText(text);
        QTest::keyClick(Line(edit), Qt::Key_Return);
    }

    // The framework's call for Enter in an edit.
    void Press(unsigned id, std::wstring text) { page()->EDIT_OnEnterPressed(id, &text[0]); }

    devcfgtest::App& app = TheApp();
    pwdui::BoxAnswerer answers;
    std::unique_ptr<devcfgtest::PageHost> host;
    std::shared_ptr<CLoginUILogic> logic;
};

TEST_F(PageRecordsTest, NameEditKeepsFifteenCharacters)
{
    page()->ShowImageTab(true);
    QLineEdit* name = Line(C().m_pEdtChannelName);
    name->setFocus();
    Type(name, QString::fromUtf8("Gate 12345 \xe5\x8c\x97\xe9\x97\xa8 ABCDEFG"));
    EXPECT_EQ(name->text().size(), 15);
    EXPECT_EQ(name->text(), QString::fromUtf8("Gate 12345 \xe5\x8c\x97\xe9\x97\xa8 A"));
    QTest::keyClicks(name, "XYZ");
    EXPECT_EQ(name->text().size(), 15) << "a full name takes no more";
    // Shorter texts are left as typed.
    name->setText("Yard");
    EXPECT_EQ(name->text().toStdString(), "Yard");
}

TEST_F(PageRecordsTest, CustomBitRateIsHeldWithinTheStreamsBoundsAndDigitsOnly)
{
    Stream(false, 25, 64, 6144);
    Stream(true, 15, 32, 1024);
    const struct {
        bool sub;
        const char* typed;
        const char* shown;
        bool refused;
    } cases[] = {
        {false, "4096", "4096", false}, {false, "6145", "6144", false}, {false, "99999999999999999999", "6144", false},
        {false, "63", "64", false},     {false, "0", "64", false},      {false, "12a", "", true},
        {false, "1 2", "", true},       {false, "-5", "", true},        {true, "2000", "1024", false},
        {true, "31", "32", false},      {true, "512", "512", false},    {true, "5x", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub ? "sub " : "main ") + c.typed);
        CSFEditCtrl* edit = c.sub ? C().m_pEdtSubBitRate : C().m_pEdtMainBitRate;
        Enter(edit, c.typed);
        EXPECT_EQ(TextOf(edit), c.shown);
        const std::vector<std::string> seen = answers.Take();
        if (c.refused)
            EXPECT_EQ(seen, (std::vector<std::string>{"Error|Your input shall only contain numbers.|"}));
        else
            EXPECT_TRUE(seen.empty());
    }
}

TEST_F(PageRecordsTest, IFrameIntervalRule)
{
    Stream(false, 25, 64, 6144);
    Stream(true, 12, 32, 1024);
    const struct {
        bool sub;
        const char* typed;
        const char* shown;
    } cases[] = {
        {false, "0", "25"},     {false, "24", "25"},   {false, "25", "25"},   {false, "150", "150"},
        {false, "151", "150"},  {false, "200", "150"}, {false, "999", "150"}, {false, "1234", "150"},
        {false, "0025", "150"}, {true, "0", "12"},     {true, "12", "12"},    {true, "77", "77"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub ? "sub " : "main ") + c.typed);
        CSFEditCtrl* edit = c.sub ? C().m_pEdtSubIFrameInterval : C().m_pEdtMainIFrameInterval;
        Line(edit)->setText(c.typed);
        Press(c.sub ? kSubIFrame : kMainIFrame, L"");
        EXPECT_EQ(TextOf(edit), c.typed) << "Enter on an empty text does nothing";
        Press(c.sub ? kSubIFrame : kMainIFrame, QString(c.typed).toStdWString());
        EXPECT_EQ(TextOf(edit), c.shown);
    }
    // Emptying a field puts twice the stream's frame rate.
    Line(C().m_pEdtMainIFrameInterval)->setText("");
    EXPECT_EQ(TextOf(C().m_pEdtMainIFrameInterval), "50");
    Line(C().m_pEdtSubIFrameInterval)->setText("");
    EXPECT_EQ(TextOf(C().m_pEdtSubIFrameInterval), "24");
    // The edits take digits only, so a letter never reaches the rule.
    Line(C().m_pEdtMainIFrameInterval)->setText("3");
    QTest::keyClicks(Line(C().m_pEdtMainIFrameInterval), "a");
    EXPECT_EQ(TextOf(C().m_pEdtMainIFrameInterval), "3");
    EXPECT_TRUE(answers.Take().empty());
}

TEST_F(PageRecordsTest, WatermarkShowsTheSelectedText)
{
    __QXDEV_WATERMAKE_CFG w;
    const struct {
        int enable, select;
        bool unterminated;
        std::string text;
    } cases[] = {
        {1, 1, false, "\xe6\xb0\xb4\xe5\x8d\xb0"}, // the user text at 16, code page 936
        {1, 2, false, "QX-DEMO-0001"}, // any other selector: the text at 144
        {0, 0, false, "QX-DEMO-0001"},
        {7, 1, true, std::string(128, 'U')}, // an unterminated text stops at its field
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.enable) + " " + std::to_string(c.select));
        std::memset(&w, 0, sizeof w);
        w.dwSize = sizeof w;
        w.bEnable = c.enable;
        w.nDataType = c.select;
        if (c.unterminated)
            std::memset(w.szUserText, 'U', sizeof w.szUserText);
        else
            std::strcpy(w.szUserText, kWatermark936);
        std::strcpy(w.szDevText, "QX-DEMO-0001");
        page()->ShowWaterMark(&w, false);
        EXPECT_EQ(C().m_pRadWatermark->GetCheck(), c.enable != 0);
        EXPECT_EQ(On(C().m_pEdtWatermarkText), c.enable != 0);
        EXPECT_EQ(TextOf(C().m_pEdtWatermarkText), c.text);
    }
    EXPECT_FALSE(Shown(C().m_pEdtWatermarkText)) << "the watermark row is never shown";
    // The box turns the text edit on and off; unchecking it is not undone.
    Click(W(C().m_pRadWatermark));
    EXPECT_EQ(C().m_pRadWatermark->GetCheck(), 0);
    EXPECT_FALSE(On(C().m_pEdtWatermarkText));
    Click(W(C().m_pRadWatermark));
    EXPECT_EQ(C().m_pRadWatermark->GetCheck(), 1);
    EXPECT_TRUE(On(C().m_pEdtWatermarkText));
}

TEST_F(PageRecordsTest, SwitchRuleDisplay)
{
    page()->ShowTabButtons(true);
    page()->CurrentTab = 2;
    page()->ShowFileManageTab(true);
    auto* alwaysUse = dynamic_cast<QComboBox*>(W(C().m_pCmbAlwaysUse));
    std::vector<int> picks;
    QObject::connect(alwaysUse, QOverload<int>::of(&QComboBox::currentIndexChanged),
                     [&picks](int i) { picks.push_back(i); });
    const struct {
        tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
        bool ok;
        std::string panel;
        std::vector<int> picks;
    } cases[] = {
        {Rule(4), true, "Normal", {}},
        {Rule(3), true, "AllDay Night", {1}}, // the AllDay click picked Day first: unchanged
        {Rule(0), true, "AllDay Day", {0}},
        {Rule(3), true, "AllDay Night", {1}},
        // Reading Night again: the click picks Day, then Night is selected.
        {Rule(3), true, "AllDay Night", {0, 1}},
        {Rule(2, 8, 0, 0, 18, 30, 15), true, "ByTime 08:00:00-18:30:15", {}},
        // A rule the page does not offer leaves the radios and enables the panel.
        {Rule(1), true, "ByTime 08:00:00-18:30:15", {}},
        {Rule(5), true, "ByTime 08:00:00-18:30:15", {}},
        {Rule(4), true, "Normal", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rule.emSwitchMode) + " then " + c.panel);
        picks.clear();
        // The tab choice disabled the other tabs; the answer gives them back.
        C().m_pTabEncode->SetEnabled(0);
        C().m_pTabImage->SetEnabled(0);
        page()->ShowFileConfigPara(&c.rule, c.ok);
        EXPECT_EQ(Panel(C()), c.panel);
        EXPECT_EQ(picks, c.picks);
        EXPECT_TRUE(On(C().m_pTabEncode) && On(C().m_pTabImage));
        EXPECT_TRUE(On(C().m_pBtnProfileSave) && On(C().m_pRadProfileAllDay));
    }
    EXPECT_TRUE(answers.Take().empty());

    // A failed read: the panel is disabled with the message, the tabs usable again.
    C().m_pTabEncode->SetEnabled(0);
    const tagNET_VIDEOIN_SWITCH_MODE_INFO rule = Rule(3);
    page()->ShowFileConfigPara(&rule, false);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to get config file information.|"}));
    EXPECT_EQ(Panel(C()), "Normal") << "a failed read shows nothing of its record";
    for (void* w : {static_cast<void*>(W(C().m_pRadProfileNormal)), static_cast<void*>(W(C().m_pRadProfileAllDay)),
                    static_cast<void*>(W(C().m_pRadProfileByTime)), static_cast<void*>(W(C().m_pCmbAlwaysUse)),
                    static_cast<void*>(W(C().m_pTimeDayStart)), static_cast<void*>(W(C().m_pTimeDayEnd)),
                    static_cast<void*>(W(C().m_pBtnProfileSave))})
        EXPECT_FALSE(Enabled(w));
    EXPECT_TRUE(On(C().m_pTabEncode));
    page()->ShowFileConfigPara(&rule, true);
    EXPECT_TRUE(On(C().m_pBtnProfileSave) && On(C().m_pTimeDayEnd));
}

TEST_F(PageRecordsTest, ModeRadiosActOnlyOnTheirTab)
{
    page()->ShowTabButtons(true);
    page()->CurrentTab = 2;
    page()->ShowFileManageTab(true);
    Click(W(C().m_pRadProfileAllDay));
    EXPECT_EQ(Panel(C()), "AllDay Day");
    C().m_pCmbAlwaysUse->SetCurSel(1);
    Click(W(C().m_pRadProfileAllDay));
    EXPECT_EQ(Panel(C()), "AllDay Night") << "a click on the checked radio keeps it and its row";
    Click(W(C().m_pRadProfileByTime));
    EXPECT_EQ(Panel(C()), "ByTime 00:00:00-00:00:00");
    Click(W(C().m_pRadProfileNormal));
    EXPECT_EQ(Panel(C()), "Normal");
    // On another tab the handler leaves them alone.
    page()->CurrentTab = 0;
    page()->RADIO_OnClicked(1, kByTime, POINT{0, 0});
    page()->CurrentTab = 2;
    EXPECT_EQ(C().m_pRadProfileNormal->GetCheck(), 1);
}

// ---- Against an emulated camera ------------------------------------------------------------

const char kPassword[] = "admin123";

class DeviceRecordsTest : public devcfgtest::FleetPageTest {
protected:
    DeviceRecordsTest() : FleetPageTest(1, {"IPC"}) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FleetPageTest::SetUp());
        page->AddDevice(devcfgtest::FleetRecord(fleet.emu.Device(0), kPassword), 0, 0);
    }
    void Open() { OpenDevice(0); }
    // Chooses the FileManage tab and waits for the rule's answer.
    void FileManageTab()
    {
        Click(W(C().m_pTabFileManage));
        EXPECT_FALSE(On(C().m_pTabEncode) || On(C().m_pTabImage)) << "disabled until the rule is in";
        ASSERT_TRUE(PumpUntil([&] { return Quiet() && On(C().m_pTabEncode); }));
    }
    // Chooses the IMAGE tab and waits for its records (and their write-back) to be done.
    void ImageTab()
    {
        Click(W(C().m_pTabImage));
        ASSERT_TRUE(PumpUntil([&] { return Quiet() && encode->IsSetting() == 0; }));
    }
    // Clicks Save and waits for the result box.
    std::vector<std::string> Save()
    {
        Click(W(C().m_pBtnProfileSave));
        EXPECT_FALSE(On(C().m_pTabEncode) || On(C().m_pTabImage)) << "disabled until the result";
        EXPECT_TRUE(PumpUntil([&] { return !answers.texts.empty(); }));
        EXPECT_TRUE(On(C().m_pTabEncode) && On(C().m_pTabImage));
        return answers.Take();
    }
    Json::Value DeviceRule() { return fleet.emu.Device(0)["images"][0]["1300"]; }
    std::vector<Json::Value> Log()
    {
        Json::Value ask;
        ask["cmd"] = "log";
        ask["device"] = 0;
        const Json::Value log = fleet.emu.Control(ask);
        return std::vector<Json::Value>(log["entries"].begin(), log["entries"].end());
    }
    // The switch rule, OSD title and title writes of the log, as "set <type>" and "set title"
    // (the IMAGE tab's own colour, backlight and day/night writes left out).
    std::vector<std::string> Writes()
    {
        std::vector<std::string> out;
        for (const Json::Value& e : Log()) {
            const std::string op = e["op"].asString();
            const int type = e["args"]["type"].asInt();
            if (op == "setConfigByType" && type != 1301 && type != 1309 && type != 1316)
                out.push_back("set " + std::to_string(type));
            else if (op == "setConfig" && e["args"]["name"].asString() == "ChannelTitle")
                out.push_back("set title");
        }
        return out;
    }
    bool Fail(const char* op, int type, const char* action = "error", int delayMs = 0)
    {
        Json::Value f;
        f["cmd"] = "fault";
        f["device"] = 0;
        f["op"] = op;
        f["action"] = action;
        f["code"] = Json::UInt(QXNET_ERR_BUSY);
        f["delayMs"] = delayMs;
        if (type)
            f["match"]["type"] = type;
        return fleet.emu.Control(f)["ok"].asBool();
    }
    // The device's channel 0 title as a program reads it: the record's code page 936 bytes.
    std::string TitleBytes()
    {
        QXNET_DEVICEINFO info;
        std::memset(&info, 0, sizeof info);
        int error = 0;
        const LONG login = QXNet_Login(fleet.Ip(0).c_str(), 37777, "admin", kPassword, &info, &error);
        EXPECT_NE(login, 0);
        std::vector<char> text(32768, 0);
        AV_CFG_ChannelName record;
        std::memset(&record, 0, sizeof record);
        record.nStructSize = sizeof record;
        int size = 0;
        EXPECT_TRUE(QXNet_GetConfigByName(login, "ChannelTitle", 0, text.data(), int(text.size()), &error, 5000));
        EXPECT_TRUE(QXCfg_ParseConfig("ChannelTitle", text.data(), &record, sizeof record, &size));
        QXNet_Logout(login);
        return std::string(record.szName, strnlen(record.szName, sizeof record.szName));
    }
};

TEST_F(DeviceRecordsTest, FileManageSavesEachModeAndReadsItBack)
{
    Open();
    FileManageTab();
    EXPECT_EQ(fleet.emu.Calls("getConfigByType", 0).size(), 1u);
    const struct {
        const char* what;
        unsigned radio;
        int alwaysUse;
        _SF_SYSTEMTIME start, end;
        int mode;
        std::vector<int> times; // start h, m, s, end h, m, s on the device
        std::string panel;
    } cases[] = {
        {"Normal", kNormal, 0, {}, {}, 4, {0, 0, 0, 0, 0, 0}, "Normal"},
        {"AllDay Day", kAllDay, 0, {}, {}, 0, {0, 0, 0, 0, 0, 0}, "AllDay Day"},
        {"AllDay Night", kAllDay, 1, {}, {}, 3, {0, 0, 0, 0, 0, 0}, "AllDay Night"},
        {"ByTime", kByTime, 0, Time(8, 0, 0), Time(18, 0, 0), 2, {8, 0, 0, 18, 0, 0}, "ByTime 08:00:00-18:00:00"},
        {"ByTime, equal times",
         kByTime,
         0,
         Time(8, 0, 0),
         Time(8, 0, 0),
         2,
         {8, 0, 0, 8, 0, 0},
         "ByTime 08:00:00-08:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSFRadioBox* radio = c.radio == kNormal ? C().m_pRadProfileNormal
            : c.radio == kAllDay                ? C().m_pRadProfileAllDay
                                                : C().m_pRadProfileByTime;
        if (!radio->GetCheck())
            Click(W(radio));
        if (c.radio == kAllDay)
            dynamic_cast<QComboBox*>(W(C().m_pCmbAlwaysUse))->setCurrentIndex(c.alwaysUse);
        if (c.radio == kByTime) {
            _SF_SYSTEMTIME s = c.start, e = c.end;
            C().m_pTimeDayStart->SetTime(&s);
            C().m_pTimeDayEnd->SetTime(&e);
        }
        // Times of another mode are never sent: the time rows hold 06:30:00 meanwhile.
        if (c.radio != kByTime) {
            _SF_SYSTEMTIME t = Time(6, 30, 0);
            C().m_pTimeDayStart->SetTime(&t);
            C().m_pTimeDayEnd->SetTime(&t);
        }
        EXPECT_EQ(Save(), (std::vector<std::string>{"Attention|Save config file succeed.|"}));
        const Json::Value rule = DeviceRule();
        EXPECT_EQ(rule["mode"].asInt(), c.mode) << rule.toStyledString();
        const std::vector<int> times
            = {rule["dayStartHour"].asInt(), rule["dayStartMinute"].asInt(), rule["dayStartSecond"].asInt(),
               rule["dayEndHour"].asInt(),   rule["dayEndMinute"].asInt(),   rule["dayEndSecond"].asInt()};
        EXPECT_EQ(times, c.times);
        // Read back: another tab, then FileManage again shows what the device holds.
        Click(W(C().m_pRadProfileNormal));
        ImageTab();
        FileManageTab();
        EXPECT_EQ(Panel(C()), c.panel);
    }
    // And after the device is opened again.
    Open();
    FileManageTab();
    EXPECT_EQ(Panel(C()), "ByTime 08:00:00-08:00:00");
}

TEST_F(DeviceRecordsTest, FileManageRefusalsAndFailures)
{
    Open();
    FileManageTab();
    Click(W(C().m_pRadProfileByTime));
    _SF_SYSTEMTIME s = Time(8, 0, 0), e = Time(7, 59, 59);
    C().m_pTimeDayStart->SetTime(&s);
    C().m_pTimeDayEnd->SetTime(&e);
    fleet.emu.ClearLog();
    Click(W(C().m_pBtnProfileSave));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|The time is invalid.|"}));
    EXPECT_TRUE(On(C().m_pTabEncode) && On(C().m_pTabImage));
    QTest::qWait(100);
    EXPECT_TRUE(Writes().empty()) << "nothing is sent";

    // A refused write: the message, the tabs back, the panel as the user left it.
    ASSERT_TRUE(Fail("setConfigByType", 1300));
    const int before = DeviceRule()["mode"].asInt();
    C().m_pTimeDayEnd->SetTime(&s);
    EXPECT_EQ(Save(), (std::vector<std::string>{"Error|Save config file faild.|"}));
    EXPECT_EQ(DeviceRule()["mode"].asInt(), before);
    EXPECT_EQ(Panel(C()), "ByTime 08:00:00-08:00:00");

    // A failed read disables the panel; the next good read enables it.
    ImageTab();
    ASSERT_TRUE(Fail("getConfigByType", 1300));
    Click(W(C().m_pTabFileManage));
    ASSERT_TRUE(PumpUntil([&] { return Quiet() && On(C().m_pTabEncode); }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to get config file information.|"}));
    EXPECT_FALSE(On(C().m_pBtnProfileSave) || On(C().m_pRadProfileNormal) || On(C().m_pTimeDayStart));
    ImageTab();
    answers.Take();
    FileManageTab();
    EXPECT_TRUE(On(C().m_pBtnProfileSave) && On(C().m_pRadProfileNormal));
    EXPECT_TRUE(answers.Take().empty());
}

TEST_F(DeviceRecordsTest, ChannelNameIsSavedInCodePage936AfterTheOsdTitles)
{
    Open();
    QLineEdit* name = Line(C().m_pEdtChannelName);
    // Before any image answer there is no record: Enter does nothing.
    fleet.emu.ClearLog();
    name->setText("Early");
    QTest::keyClick(name, Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(answers.Take().empty());
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(On(C().m_pEdtChannelName));

    ImageTab();
    EXPECT_EQ(name->text().toStdString(), "CH1") << "the device's name is shown";
    answers.Take();

    // A long name first, then a shorter one: no tail of the first stays.
    for (const QString& typed : {QString("ABCDEFGHIJKLMNO"), QString::fromUtf8(kNorthGateUtf8)}) {
        SCOPED_TRACE(typed.toStdString());
        fleet.emu.ClearLog();
        name->setFocus();
        name->clear();
        Type(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_FALSE(On(C().m_pEdtChannelName)) << "disabled while saving";
        ASSERT_TRUE(PumpUntil([&] { return On(C().m_pEdtChannelName); }));
        EXPECT_EQ(encode->IsSetting(), 0);
        EXPECT_TRUE(answers.Take().empty()) << "a good save shows nothing";
        EXPECT_EQ(Writes(), (std::vector<std::string>{"set 1000", "set 1001", "set 1006", "set title"}));
        EXPECT_EQ(fleet.emu.Device(0)["titles"][0].asString(), typed.toStdString());
    }
    EXPECT_EQ(TitleBytes(), kNorthGate936);

    // Only spaces are a name; the empty text is refused and the kept name comes back.
    fleet.emu.ClearLog();
    name->setText("   ");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return On(C().m_pEdtChannelName); }));
    EXPECT_EQ(fleet.emu.Device(0)["titles"][0].asString(), "   ");
    // The edit's validator keeps Qt from reporting Enter on an empty text: the framework's
    // call stands in for it.
    name->setText("");
    std::wstring empty;
    encode->EDIT_OnEnterPressed(kName, &empty[0]);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Channel name can't be empty.|"}));
    EXPECT_EQ(name->text().toStdString(), "   ") << "the kept record holds the last saved name";
    EXPECT_EQ(Writes(), (std::vector<std::string>{"set 1000", "set 1001", "set 1006", "set title"}));

    // A refused title write: the message, the typed text stays, the edit usable again.
    ASSERT_TRUE(Fail("setConfig", 0));
    name->setText("Dock");
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return On(C().m_pEdtChannelName); }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to save.|"}));
    EXPECT_EQ(name->text().toStdString(), "Dock");
    EXPECT_EQ(fleet.emu.Device(0)["titles"][0].asString(), "   ");
}

TEST_F(DeviceRecordsTest, NameSaveWhileAnImageSaveIsPendingIsRefused)
{
    Open();
    // The IMAGE tab writes its records straight back; the last write answers late.
    ASSERT_TRUE(Fail("setConfigByType", 1316, "delay", 1000));
    Click(W(C().m_pTabImage));
    ASSERT_TRUE(PumpUntil([&] { return Quiet(); }));
    ASSERT_EQ(encode->IsSetting(), 1) << "the write-back is under way";
    fleet.emu.ClearLog();
    QLineEdit* name = Line(C().m_pEdtChannelName);
    name->setText("Second");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Setting,please wait...|"}));
    EXPECT_EQ(name->text().toStdString(), "Second") << "the typed text stays";
    EXPECT_TRUE(On(C().m_pEdtChannelName));
    ASSERT_TRUE(PumpUntil([&] { return encode->IsSetting() == 0; }, 5000));
    EXPECT_TRUE(Writes().empty()) << "nothing of the name is sent";
    EXPECT_EQ(fleet.emu.Device(0)["titles"][0].asString(), "CH1");
    // Once the write-back has answered, the same Enter saves.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return encode->IsSetting() == 0 && On(C().m_pEdtChannelName); }));
    EXPECT_EQ(fleet.emu.Device(0)["titles"][0].asString(), "Second");
}

TEST_F(DeviceRecordsTest, EncodeTabShowsTheDevicesWatermark)
{
    Json::Value state, mark;
    mark["enable"] = true;
    mark["select"] = 1;
    mark["text"] = "\xe6\xb0\xb4\xe5\x8d\xb0 1";
    state["watermarks"].append(mark);
    ASSERT_TRUE(fleet.emu.Set(0, state));
    Open();
    ImageTab();
    fleet.emu.ClearLog();
    Click(W(C().m_pTabEncode));
    ASSERT_TRUE(PumpUntil([&] { return TextOf(C().m_pEdtWatermarkText) == "\xe6\xb0\xb4\xe5\x8d\xb0 1"; }));
    EXPECT_EQ(C().m_pRadWatermark->GetCheck(), 1);
    EXPECT_TRUE(On(C().m_pEdtWatermarkText));
    const std::vector<Json::Value> reads = fleet.emu.Calls("getDevConfig", 0);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]["args"]["command"].asInt(), 20);

    mark["enable"] = false;
    mark["select"] = 2;
    state["watermarks"][0] = mark;
    ASSERT_TRUE(fleet.emu.Set(0, state));
    ImageTab();
    Click(W(C().m_pTabEncode));
    const std::string serial = fleet.emu.Device(0)["watermarks"][0]["deviceText"].asString();
    ASSERT_TRUE(PumpUntil([&] { return TextOf(C().m_pEdtWatermarkText) == serial; }));
    EXPECT_EQ(C().m_pRadWatermark->GetCheck(), 0);
    EXPECT_FALSE(On(C().m_pEdtWatermarkText));
    EXPECT_TRUE(fleet.emu.Calls("setDevConfig", 0).empty()) << "the watermark is never written";
}

} // namespace

// The Encode tab edited and saved against emulated devices, offscreen: what each change
// stages and asks again (read from the device's call log, in order), the values OK stages
// and commits, the save's refusals and its result box, and the device's one encode state
// afterwards. Loop 1 runs in Qt's event loop, loop 3 on its own worker thread.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <deque>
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
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "common/Resolution.h"
#include "devconfig_fleet.h"
#include "devconfig_fleet_test.h"

using devcfgtest::W;
using pwdui::PumpUntil;

namespace {

// Shared by the fleet records built in SetUp and by the direct JSON login in GetConfigEncode, so
// both log in with the same credentials.
const char kPassword[] = "admin123";
// Fleet indices in the order the fixture constructor names the devices (IPC, DVR-ch4, NVR); passed
// as the device number to Open, Ops, Described and the emulator calls.
enum Dev { kIpc, kDvr, kNvr };
constexpr int kMjpgIndex = 4; // the 4M camera's fifth compression, key 5

// Reads entry i through GetLBText into a zeroed 260-character buffer; a negative return gives an
// empty string, so a failed read compares equal only to an empty entry.
std::string Text(CSFComboBox* c, int i)
{
    wchar_t buf[260] = {0};
    return c->GetLBText(i, buf) < 0 ? std::string() : QString::fromWCharArray(buf).toStdString();
}

// Linear search by displayed text that returns the first match, or -1 when no entry matches; Pick
// turns that -1 into an assertion failure instead of clearing the selection.
int IndexOf(CSFComboBox* c, const std::string& text)
{
    for (int i = 0; i < c->GetCount(); ++i)
        if (Text(c, i) == text)
            return i;
    return -1;
}

// Casts the widget W returns for the combo to QComboBox; dynamic_cast yields a null pointer if
// that widget is not a QComboBox.
QComboBox* Q(CSFComboBox* c)
{
    return dynamic_cast<QComboBox*>(W(c));
}

// Builds {"Select":{"key":key,"value":value}}, the shape the expected staged values use for list
// items such as Resolution and AudioEncode.
Json::Value Select(int key, const std::string& value)
{
    Json::Value v;
    v["Select"]["key"] = key;
    v["Select"]["value"] = value;
    return v;
}

// Key-only variant: the value comparisons use exact JSON equality, so a row built with this
// expects the staged value to carry no "value" member at all.
Json::Value SelectKey(int key)
{
    Json::Value v;
    v["Select"]["key"] = key;
    return v;
}

Json::Value Wrap(const char* name, const Json::Value& inner)
{
    Json::Value v;
    v[name] = inner;
    return v;
}

// Puts one integer under name/field; for example, Field("Frame", "nFrameRate", 25) gives
// {"Frame":{"nFrameRate":25}}.
Json::Value Field(const char* name, const char* field, int value)
{
    Json::Value inner;
    inner[field] = value;
    return Wrap(name, inner);
}

// A list item answer as the device worker delivers it.
Json::Value ListAnswer(const char* item, const std::vector<std::pair<int, std::string>>& entries, int selKey)
{
    // The list is stored under string indices with a Size count. ListAnswer("AudioEncode",
    // {{2,"G.711A"},{8,"AAC"}}, 99) gives Size 2, "0" with key 2, "1" with key 8, and a Select key
    // of 99 that matches neither entry.
    Json::Value answer;
    Json::Value& list = answer[item];
    list["Size"] = int(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        list[std::to_string(i)]["key"] = entries[i].first;
        list[std::to_string(i)]["value"] = entries[i].second;
    }
    // The selected key is written as given, without checking that it is in the list, and its value
    // is always empty; the tests rely on that to produce a combo with no choice.
    list["Select"]["key"] = selKey;
    list["Select"]["value"] = "";
    list["Enable"] = true;
    return answer;
}

// One expected stage call: the item name, the four flags compared in the order they appear in the
// stage arguments, and the exact value JSON.
struct Row {
    std::string item;
    int b1, b2, b3, b4;
    Json::Value value;
};

class EncodeEditTest : public devcfgtest::FleetPageTest {
protected:
    // The names line up with the Dev enum: index 0 is the camera, 1 the four-channel recorder, 2
    // the NVR.
    EncodeEditTest() : FleetPageTest(3, {"IPC", "DVR-ch4", "NVR"}) {}
    void SetUp() override
    {
        // Stops here if the base setup failed, so no device is added to a half-built page.
        ASSERT_NO_FATAL_FAILURE(FleetPageTest::SetUp());
        // Every channel on the 30 fps standard, so the standard shows in the arguments.
        for (int i = 0; i < fleet.emu.Count(); ++i) {
            Json::Value state;
            for (int ch = 0; ch < fleet.emu.Device(i)["channels"].asInt(); ++ch)
                state["videoStandards"].append(1);
            // The emulator state is changed before the record is built from the device description
            // and added to the page.
            ASSERT_TRUE(fleet.emu.Set(i, state));
            DEVICE_INFO_PTR record = devcfgtest::FleetRecord(fleet.emu.Device(i), kPassword);
            // The recorder is listed as one of the family that hides the sampling frequencies.
            if (i == kDvr)
                std::strncpy(record->stuSearchInfo.szDetailType, "QJN-4X",
                             sizeof record->stuSearchInfo.szDetailType - 1);
            page->AddDevice(record, 0, i);
        }
    }

    void Open(int device)
    {
        ASSERT_NO_FATAL_FAILURE(OpenDevice(device));
        // The log is cleared after the page has read the device, so Ops and Described see only the
        // calls caused by the test's own actions.
        fleet.emu.ClearLog();
    }
    // A selection as the user makes it: the combo reports it to the page.
    void Pick(CSFComboBox* combo, int index)
    {
        // Stops on IndexOf's -1 for a missing text instead of setting the combo to no selection.
        ASSERT_GE(index, 0);
        Q(combo)->setCurrentIndex(index);
    }
    void Pick(CSFComboBox* combo, const std::string& text) { Pick(combo, IndexOf(combo, text)); }
    // Clicks at mid-width, 5 pixels from the top, rather than at the widget's centre.
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, 5)); }
    void Settle()
    {
        // Fails the test if PumpUntil gives up before Quiet() reports true.
        ASSERT_TRUE(PumpUntil([&] { return Quiet(); }));
    }
    // The device's stage, query and commit calls in order. A query reads (a1, s1, standard,
    // a3, a4, s2, a5): the UI logic puts the channel's video standard in place of a2.
    std::vector<Json::Value> Ops(int device)
    {
        // Keeps only the stage, query and commit entries of the device's log, in logged order;
        // every other operation is dropped.
        std::vector<Json::Value> out;
        for (const Json::Value& e : devcfgtest::DeviceLog(fleet.emu, device)) {
            const std::string op = e["op"].asString();
            if (op == "encodeStage" || op == "encodeQuery" || op == "encodeCommit")
                out.push_back(e);
        }
        return out;
    }
    // Formats a commit as "commit", a stage as "stage <item> ch<n>", and a query with seven fields
    // in order: value2, text3, standard, value5, value6, text7, value8. "query Sub1Frame ch0
    // (0,,1,2,0,,3)" therefore reads value2 0, text3 empty, standard 1, value5 2, value6 0, text7
    // empty and value8 3.
    static std::string Describe(const Json::Value& e)
    {
        const Json::Value& a = e["args"];
        if (e["op"].asString() == "encodeCommit")
            return "commit";
        if (e["op"].asString() == "encodeStage")
            return "stage " + a["item"].asString() + " ch" + std::to_string(a["channel"].asInt());
        return "query " + a["item"].asString() + " ch" + std::to_string(a["channel"].asInt()) + " ("
            + std::to_string(a["value2"].asInt()) + "," + a["text3"].asString() + ","
            + std::to_string(a["standard"].asInt()) + "," + std::to_string(a["value5"].asInt()) + ","
            + std::to_string(a["value6"].asInt()) + "," + a["text7"].asString() + ","
            + std::to_string(a["value8"].asInt()) + ")";
    }
    std::vector<std::string> Described(int device)
    {
        std::vector<std::string> out;
        for (const Json::Value& e : Ops(device))
            out.push_back(Describe(e));
        return out;
    }
    // The entries up to the first n queries.
    std::vector<std::string> UpToQueries(int device, size_t n)
    {
        std::vector<std::string> out;
        size_t queries = 0;
        for (const std::string& d : Described(device)) {
            if (queries == n)
                break;
            out.push_back(d);
            // rfind with position 0 is a prefix test for "query".
            queries += d.rfind("query", 0) == 0 ? 1 : 0;
        }
        return out;
    }
    // The first n names of the stage order that OK sends: 18 for the camera, 17 for the recorder,
    // which drops AudioSF, the last. The channel defaults to 0.
    static std::vector<std::string> Stages(size_t n, int channel = 0)
    {
        static const char* const items[]
            = {"EncodeMode",     "Frame",           "BitRateControl", "ImageQuality",       "Resolution",
               "BitRate",        "Sub1EncodeMode",  "Sub1Frame",      "Sub1BitRateControl", "Sub1ImageQuality",
               "Sub1Resolution", "Sub1BitRate",     "AudioEnable",    "Sub1VideoEnable",    "Sub1AudioEnable",
               "AudioEncode",    "Sub1AudioEncode", "AudioSF"};
        std::vector<std::string> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(std::string("stage ") + items[i] + " ch" + std::to_string(channel));
        return out;
    }
    // a is taken by value, so the caller's vector is not modified.
    static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Reads the emulator's own stored encodes for the channel, not through a login, so it can be
    // compared with what the network request returns.
    Json::Value EncodeTable(int device, int channel = 0) { return fleet.emu.Device(device)["encodes"][channel]; }
    // The "Encode" configuration as a template export reads it: a JSON request on a login.
    Json::Value GetConfigEncode(int device)
    {
        QXNET_DEVICEINFO info;
        std::memset(&info, 0, sizeof info);
        int error = 0;
        // Logs in on port 37777 with the test password; EXPECT_NE only records a zero handle and
        // does not stop the helper.
        const LONG h = QXNet_Login(fleet.Ip(device).c_str(), 37777, "admin", kPassword, &info, &error);
        EXPECT_NE(h, 0);
        const std::string request
            = R"({"method":"configManager.getConfig","params":{"channel":0,"name":"Encode"},"id":7})";
        // The buffer is zero-filled, so the parser sees a terminated string for any reply shorter
        // than 16384 bytes.
        std::vector<char> buf(16384, 0);
        Json::Value answer;
        // If the transmit fails, answer stays null and the returned table is a null value, so the
        // callers' field checks fail instead of crashing.
        if (QXNet_TransmitJson(h, request.c_str(), DWORD(request.size()), buf.data(), DWORD(buf.size()), nullptr, 3000))
            Json::Reader().parse(buf.data(), answer);
        // Logout runs whether or not the request succeeded.
        QXNet_Logout(h);
        return answer["params"]["table"];
    }
    void PressOK() { Click(W(C().m_pBtnOK)); }
};

// Every change tested here first stages all 18 items of channel 0 and then queries only the items
// that depend on the changed one. The query of the changed list carries the new compression as
// text3 (main) or text7 (sub).
TEST_F(EncodeEditTest, EachChangeStagesFirstAndAsksWhatDependsOnIt)
{
    Open(kIpc);
    const std::string h264h = "H.264H", mjpg = "MJPG";
    // Main compression, another key: the Resolution list of the new compression.
    Pick(C().m_pCmbMainCompression, h264h);
    // Requests are already pending before Settle, so the work after a pick runs asynchronously.
    EXPECT_GT(page->GetPendingRequests(), 0);
    Settle();
    EXPECT_EQ(UpToQueries(kIpc, 4),
              Join(Stages(18),
                   {"query Resolution ch0 (0,H.264H,1,0,0,,0)", "query BitRateControl ch0 (0,,1,0,0,,0)",
                    "query ImageQuality ch0 (0,,1,0,0,,0)", "query BitRate ch0 (0,,1,0,0,,0)"}));
    // H.264H does not lock the main stream to CBR.
    EXPECT_EQ(encode->IsCbrLocked(false), 0);

    // Key 5: CBR only, no rate control or quality asked.
    fleet.emu.ClearLog();
    // Index 4 is MJPG, key 5. The lock checks below run before Settle, so the lock, the forced CBR
    // check and the disabled radios and quality slider all follow synchronously from the pick.
    Pick(C().m_pCmbMainCompression, kMjpgIndex);
    ASSERT_EQ(Text(C().m_pCmbMainCompression, kMjpgIndex), mjpg);
    EXPECT_EQ(encode->IsCbrLocked(false), 1);
    EXPECT_EQ(C().m_pRadMainCBR->GetCheck(), 1);
    EXPECT_EQ(C().m_pRadMainVBR->GetCheck(), 0);
    EXPECT_FALSE(W(C().m_pRadMainCBR)->isEnabled());
    EXPECT_FALSE(W(C().m_pRadMainVBR)->isEnabled());
    EXPECT_FALSE(W(C().m_pSldMainQuality)->isEnabled());
    EXPECT_EQ(encode->GetBitRateControl(false), 0);
    Settle();
    // Captured after Settle so the loop below checks the whole log, not just the first two
    // queries, for any BitRateControl query.
    const std::vector<std::string> mjpgOps = Described(kIpc);
    EXPECT_EQ(UpToQueries(kIpc, 2),
              Join(Stages(18), {"query Resolution ch0 (0,MJPG,1,0,0,,0)", "query BitRate ch0 (0,,1,0,0,,0)"}));
    for (const std::string& d : mjpgOps)
        EXPECT_EQ(d.find("BitRateControl ch0 ("), std::string::npos) << d;
    // The lock stays while the radios stay disabled: the answers kept them so.
    EXPECT_FALSE(W(C().m_pRadMainVBR)->isEnabled());

    // Main resolution: Frame with the new key, then BitRate. MJPG offers 720P (3), D1 (0).
    fleet.emu.ClearLog();
    // Position 1 of MJPG's main list (720P, D1) is D1, key 0, so the Frame query's value5 must
    // read 0.
    Pick(C().m_pCmbMainResolution, 1);
    Settle();
    EXPECT_EQ(UpToQueries(kIpc, 2),
              Join(Stages(18), {"query Frame ch0 (0,,1,0,0,,0)", "query BitRate ch0 (0,,1,0,0,,0)"}));
    const std::vector<Json::Value> frame = fleet.emu.Calls("encodeQuery", kIpc);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0]["args"]["value5"].asInt(), 0) << "the key of D1";
    // The Frame answer's rate was applied to the main frame-rate slider.
    EXPECT_EQ(frame[0]["answer"]["Frame"]["nFrameRate"].asInt(), C().m_pSldMainFrameRate->GetPos());

    // Sub compression and sub resolution. The sub stream of the 4M camera: H.264 (D1, VGA,
    // CIF, QVGA), H.264B (D1, CIF), MJPG (D1, CIF).
    fleet.emu.ClearLog();
    Pick(C().m_pCmbSubCompression, "H.264B");
    Settle();
    EXPECT_EQ(UpToQueries(kIpc, 4),
              Join(Stages(18),
                   {"query Sub1Resolution ch0 (0,,1,1,0,H.264B,0)", "query Sub1BitRateControl ch0 (0,,1,0,0,,0)",
                    "query Sub1ImageQuality ch0 (0,,1,0,0,,0)", "query Sub1BitRate ch0 (0,,1,0,0,,0)"}));
    // H.264B's sub list holds D1 and CIF, so two entries show the list of the staged compression
    // rather than H.264's four.
    EXPECT_EQ(C().m_pCmbSubResolution->GetCount(), 2) << "the list of the staged compression";
    fleet.emu.ClearLog();
    // Position 1 of that list is CIF; the Sub1Frame query carries this position, 1, as value8.
    Pick(C().m_pCmbSubResolution, 1);
    Settle();
    EXPECT_EQ(UpToQueries(kIpc, 2),
              Join(Stages(18), {"query Sub1Frame ch0 (0,,1,0,0,,1)", "query Sub1BitRate ch0 (0,,1,0,0,,0)"}));
    EXPECT_EQ(encode->IsCbrLocked(true), 0);
}

// Main position 2 is 720P, key 3, and sub position 3 is QVGA, key 2. The expected query
// "(0,,1,2,0,,3)" holds 2 and 3, the positions, not the keys 3 and 2.
TEST_F(EncodeEditTest, TheFrameRateMoveAsksWithListPositions)
{
    Open(kIpc);
    // H.264 offers 4M (6), 1080P (4), 720P (3) on the main stream, D1 (0), VGA (7), CIF (1)
    // and QVGA (2) on the sub stream: positions and keys differ.
    Pick(C().m_pCmbMainResolution, 2);
    Settle();
    Pick(C().m_pCmbSubResolution, 3);
    Settle();
    C().m_pSldMainFrameRate->SetPos(12);
    fleet.emu.ClearLog();
    // What the slider's handler does.
    encode->StageEncodeSettings();
    encode->OnFrameRateMoved(12, false);
    Settle();
    // The whole log is compared, not a prefix: exactly the 18 stages and two queries, BitRate and
    // then Sub1Frame.
    EXPECT_EQ(Described(kIpc),
              Join(Stages(18), {"query BitRate ch0 (0,,1,2,0,,0)", "query Sub1Frame ch0 (0,,1,2,0,,3)"}));
    // The sub stream's limit follows the staged main frame rate.
    EXPECT_LE(C().m_pSldSubFrameRate->GetPos(), 12);
    const std::vector<Json::Value> asked = fleet.emu.Calls("encodeQuery", kIpc);
    ASSERT_EQ(asked.size(), 2u);
    // The emulator capped Sub1Frame at 12, the main rate that was just staged.
    EXPECT_EQ(asked[1]["answer"]["Sub1Frame"]["Max"].asInt(), 12);
    fleet.emu.ClearLog();
    // The sub stream's slider move leaves nothing pending.
    encode->OnFrameRateMoved(12, true);
    EXPECT_EQ(page->GetPendingRequests(), 0) << "only the main stream's slider asks";
}

TEST_F(EncodeEditTest, StreamTypeOnASharedStreamDeviceAsksRegularLast)
{
    Open(kDvr);
    // The recorder reports 1 from GetType20, the shared-stream case this test is about.
    ASSERT_EQ(host->logic->GetType20(), 1);
    ASSERT_EQ(Text(C().m_pCmbMainStreamType, 1), "Motion");
    Pick(C().m_pCmbMainStreamType, 1);
    // The compression is disabled at once by the pick, before any answer arrives.
    EXPECT_FALSE(W(C().m_pCmbMainCompression)->isEnabled());
    Settle();
    // No staging: the type only selects which stream is shown.
    EXPECT_EQ(UpToQueries(kDvr, 5),
              (std::vector<std::string>{"query EncodeMode ch0 (1,,1,0,0,,0)", "query EncodeMode ch0 (0,,1,0,0,,0)",
                                        "query BitRateControl ch0 (1,,1,0,0,,0)",
                                        "query ImageQuality ch0 (1,,1,0,0,,0)", "query BitRate ch0 (1,,1,0,0,,0)"}));
    // The Regular answer came last: the compression shows disabled.
    EXPECT_FALSE(W(C().m_pCmbMainCompression)->isEnabled());
    // The compression list is still filled even though the combo is disabled.
    EXPECT_GT(C().m_pCmbMainCompression->GetCount(), 0);
    // The sub stream's type combo asks nothing.
    fleet.emu.ClearLog();
    // Adds an entry so that index 1 exists in the sub type combo and the pick can select it.
    Q(C().m_pCmbSubStreamType)->addItem("x");
    Pick(C().m_pCmbSubStreamType, 1);
    EXPECT_EQ(page->GetPendingRequests(), 0);
    // Nothing is pending to poll for, so a fixed wait gives any late request time to reach the
    // log.
    QTest::qWait(100);
    EXPECT_TRUE(Ops(kDvr).empty());
}

TEST_F(EncodeEditTest, AChannelChangeStagesTheOldChannelFirst)
{
    Open(kDvr);
    // The recorder's four channels are all listed.
    ASSERT_EQ(C().m_pCmbChannel->GetCount(), 4);
    Pick(C().m_pCmbChannel, 2);
    // The channel combo is disabled and the current channel is already 2 right after the pick,
    // before any answer arrives.
    EXPECT_FALSE(W(C().m_pCmbChannel)->isEnabled()) << "until the new channel is shown";
    EXPECT_EQ(encode->GetCurrentChannel(), 2);
    Settle();
    EXPECT_TRUE(W(C().m_pCmbChannel)->isEnabled());
    // A recorder hides the sampling frequencies: 17 items, for channel 0.
    EXPECT_EQ(UpToQueries(kDvr, 1), Join(Stages(17, 0), {"query EncodeMode ch2 (0,,1,0,0,,0)"}));
    // Counts queries on channel 2 across the whole log: one for each of the 18 items.
    size_t ch2 = 0;
    for (const Json::Value& e : fleet.emu.Calls("encodeQuery", kDvr))
        ch2 += e["args"]["channel"].asInt() == 2 ? 1 : 0;
    EXPECT_EQ(ch2, 18u) << "the whole channel";

    // Back to the Encode tab from IMAGE: staged, then the channel asked again.
    Click(W(C().m_pTabImage));
    // Cleared after leaving the Encode tab, so only the calls made on re-entering are compared;
    // the stages now name channel 2.
    fleet.emu.ClearLog();
    Click(W(C().m_pTabEncode));
    EXPECT_EQ(encode->CurrentTab, 0);
    Settle();
    EXPECT_EQ(UpToQueries(kDvr, 1), Join(Stages(17, 2), {"query EncodeMode ch2 (0,,1,0,0,,0)"}));
}

TEST_F(EncodeEditTest, BitRateAndAudioEncodeCombosOnlyChangeTheScreen)
{
    Open(kIpc);
    QWidget* edit = W(C().m_pEdtMainBitRate);
    // The last bit-rate entry is the custom one: it shows the edit field, and entry 0 hides it
    // again. The sub stream behaves the same way.
    Pick(C().m_pCmbMainBitRate, C().m_pCmbMainBitRate->GetCount() - 1);
    EXPECT_EQ(encode->IsCustomBitRate(false), 1);
    EXPECT_FALSE(edit->isHidden());
    Pick(C().m_pCmbMainBitRate, 0);
    EXPECT_EQ(encode->IsCustomBitRate(false), 0);
    EXPECT_TRUE(edit->isHidden());
    Pick(C().m_pCmbSubBitRate, C().m_pCmbSubBitRate->GetCount() - 1);
    EXPECT_EQ(encode->IsCustomBitRate(true), 1);
    EXPECT_FALSE(W(C().m_pEdtSubBitRate)->isHidden());

    // Another audio format: its frequencies, none chosen yet.
    Pick(C().m_pCmbMainAudioEncode, "AAC");
    std::vector<std::string> listed;
    for (int i = 0; i < C().m_pCmbMainAudioFrequency->GetCount(); ++i)
        listed.push_back(Text(C().m_pCmbMainAudioFrequency, i));
    EXPECT_EQ(listed, (std::vector<std::string>{"8000", "16000", "48000"}));
    EXPECT_EQ(C().m_pCmbMainAudioFrequency->GetCurSel(), -1);
    Pick(C().m_pCmbSubAudioEncode, "G.726");
    EXPECT_EQ(C().m_pCmbSubAudioFrequency->GetCount(), 1);
    // Position 2 of the main frequency list still reads 48000 after the sub format changed.
    EXPECT_EQ(Text(C().m_pCmbMainAudioFrequency, 2), "48000") << "the main list untouched";

    // None of these combos starts a request; the fixed wait then checks that nothing reached the
    // device log either.
    EXPECT_EQ(page->GetPendingRequests(), 0);
    QTest::qWait(150);
    EXPECT_TRUE(Ops(kIpc).empty()) << "nothing staged or asked";
}

TEST_F(EncodeEditTest, OkStagesTheTabAndCommitsIt)
{
    Open(kIpc);
    // The user's screen: 1080P at 25 fps, CBR, a custom 1500; the sub stream at VBR with
    // quality 3, 10 fps and 512; no main audio, AAC at 48000.
    Pick(C().m_pCmbMainResolution, ConvertResolutionName("1080P"));
    Settle();
    C().m_pSldMainFrameRate->SetPos(25);
    Pick(C().m_pCmbMainBitRate, "Customized");
    QTest::keyClicks(W(C().m_pEdtMainBitRate), "1500");
    Click(W(C().m_pRadMainCBR));
    Click(W(C().m_pRadMainVBR));
    Click(W(C().m_pRadMainCBR));
    Click(W(C().m_pRadSubCBR));
    Click(W(C().m_pRadSubVBR));
    C().m_pSldSubQuality->SetPos(3);
    C().m_pSldSubFrameRate->SetPos(10);
    Pick(C().m_pCmbSubBitRate, "512");
    Click(W(C().m_pChkMainAudio));
    Pick(C().m_pCmbMainAudioEncode, "AAC");
    Pick(C().m_pCmbMainAudioFrequency, "48000");
    // The sub audio defaults are asserted because the expected stages below carry them.
    ASSERT_EQ(Text(C().m_pCmbSubAudioEncode, C().m_pCmbSubAudioEncode->GetCurSel()), "G.711A");
    ASSERT_EQ(Text(C().m_pCmbSubAudioFrequency, C().m_pCmbSubAudioFrequency->GetCurSel()), "8000");
    Settle();
    // Cleared after Settle, so the log holds only what OK causes.
    fleet.emu.ClearLog();

    PressOK();
    // The save is pending right after the click, so OK runs asynchronously.
    EXPECT_EQ(encode->IsEncodeSavePending(), 1);
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
    // One result box, the success message, and nothing else.
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Success|Save successfully.|"}));

    const std::string d1 = ConvertResolutionName("D1"), p1080 = ConvertResolutionName("1080P");
    Json::Value sf;
    sf["AudioFrequency"]["Select"]["value"] = 48000;
    sf["Sub1AudioFrequency"]["Select"]["value"] = 8000;
    // Expectations observed for a camera on channel 0: b1, b3 and b4 are 0 throughout, and b2 is 1
    // only on Resolution, Sub1Resolution, both AudioEncode rows and AudioSF. The main stream on
    // CBR stages ImageQuality -1, the sub stream on VBR stages its quality 3, and AudioSF carries
    // both frequencies.
    const std::vector<Row> expected = {
        {"EncodeMode", 0, 0, 0, 0, Wrap("EncodeMode", SelectKey(2))},
        {"Frame", 0, 0, 0, 0, Field("Frame", "nFrameRate", 25)},
        {"BitRateControl", 0, 0, 0, 0, Field("BitRateControl", "emBitRateControl", 0)},
        {"ImageQuality", 0, 0, 0, 0, Field("ImageQuality", "emImageQuality", -1)},
        {"Resolution", 0, 1, 0, 0, Wrap("Resolution", Select(4, p1080))},
        {"BitRate", 0, 0, 0, 0, Field("BitRate", "nBitRate", 1500)},
        {"Sub1EncodeMode", 0, 0, 0, 0, Wrap("Sub1EncodeMode", SelectKey(2))},
        {"Sub1Frame", 0, 0, 0, 0, Field("Sub1Frame", "nFrameRate", 10)},
        {"Sub1BitRateControl", 0, 0, 0, 0, Field("Sub1BitRateControl", "emBitRateControl", 1)},
        {"Sub1ImageQuality", 0, 0, 0, 0, Field("Sub1ImageQuality", "emImageQuality", 3)},
        {"Sub1Resolution", 0, 1, 0, 0, Wrap("Sub1Resolution", Select(0, d1))},
        {"Sub1BitRate", 0, 0, 0, 0, Field("Sub1BitRate", "nBitRate", 512)},
        {"AudioEnable", 0, 0, 0, 0, Field("MainStream", "AudioEnable", 0)},
        {"Sub1VideoEnable", 0, 0, 0, 0, Field("Sub1Stream", "bVideoEnable", 1)},
        {"Sub1AudioEnable", 0, 0, 0, 0, Field("Sub1Stream", "Sub1AudioEnable", 0)},
        {"AudioEncode", 0, 1, 0, 0, Wrap("AudioEncode", Select(8, "AAC"))},
        {"Sub1AudioEncode", 0, 1, 0, 0, Wrap("Sub1AudioEncode", Select(2, "G.711A"))},
        {"AudioSF", 0, 1, 0, 0, sf},
    };
    const std::vector<Json::Value> ops = Ops(kIpc);
    // 18 stages and one commit, with no query in between.
    ASSERT_EQ(ops.size(), expected.size() + 1) << "the stages, then one commit";
    for (size_t i = 0; i < expected.size(); ++i) {
        const Json::Value& a = ops[i]["args"];
        SCOPED_TRACE(expected[i].item);
        EXPECT_EQ(ops[i]["op"].asString(), "encodeStage");
        EXPECT_EQ(a["item"].asString(), expected[i].item);
        EXPECT_EQ(a["channel"].asInt(), 0);
        EXPECT_EQ((std::vector<int>{a["b1"].asInt(), a["b2"].asInt(), a["b3"].asInt(), a["b4"].asInt()}),
                  (std::vector<int>{expected[i].b1, expected[i].b2, expected[i].b3, expected[i].b4}));
        // Exactly, numbers as ints.
        EXPECT_EQ(a["value"], expected[i].value) << a["value"].toStyledString();
    }
    EXPECT_EQ(ops.back()["op"].asString(), "encodeCommit");

    // The device's one state, as a JSON request reads it.
    const Json::Value table = GetConfigEncode(kIpc);
    const Json::Value& regular = table["MainFormat"][0];
    // 1920 is the width of the 1080P resolution picked above.
    EXPECT_EQ(regular["Video"]["Width"].asInt(), 1920);
    EXPECT_EQ(regular["Video"]["FPS"].asInt(), 25);
    EXPECT_EQ(regular["Video"]["BitRate"].asInt(), 1500);
    EXPECT_EQ(regular["Video"]["BitRateControl"].asString(), "CBR");
    EXPECT_FALSE(regular["AudioEnable"].asBool());
    EXPECT_EQ(regular["Audio"]["Compression"].asString(), "AAC");
    EXPECT_EQ(regular["Audio"]["Frequency"].asInt(), 48000);
    const Json::Value& sub = table["ExtraFormat"][0];
    EXPECT_EQ(sub["Video"]["FPS"].asInt(), 10);
    EXPECT_EQ(sub["Video"]["BitRate"].asInt(), 512);
    EXPECT_EQ(sub["Video"]["BitRateControl"].asString(), "VBR");
    EXPECT_EQ(sub["Video"]["Quality"].asInt(), 3);
    // The network reply and the emulator's stored record are the same table.
    EXPECT_EQ(table, EncodeTable(kIpc)) << "one state";

    // Opened again, the page shows what was saved.
    Open(kIpc);
    EXPECT_EQ(Text(C().m_pCmbMainResolution, C().m_pCmbMainResolution->GetCurSel()), p1080);
    EXPECT_EQ(C().m_pSldMainFrameRate->GetPos(), 25);
    EXPECT_EQ(encode->IsCustomBitRate(false), 1);
    EXPECT_EQ(dynamic_cast<QLineEdit*>(W(C().m_pEdtMainBitRate))->text().toStdString(), "1500");
    EXPECT_EQ(C().m_pRadMainCBR->GetCheck(), 1);
    EXPECT_EQ(C().m_pRadSubVBR->GetCheck(), 1);
    EXPECT_EQ(C().m_pSldSubQuality->GetPos(), 3);
    EXPECT_EQ(Text(C().m_pCmbSubBitRate, C().m_pCmbSubBitRate->GetCurSel()), "512");
    EXPECT_EQ(Text(C().m_pCmbMainAudioEncode, C().m_pCmbMainAudioEncode->GetCurSel()), "AAC");
    EXPECT_EQ(Text(C().m_pCmbMainAudioFrequency, C().m_pCmbMainAudioFrequency->GetCurSel()), "48000");
}

// Saving on the recorder with Motion shown stages 17 items and commits them. The saved values land
// in MainFormat entry 1, not entry 0.
TEST_F(EncodeEditTest, ARecorderStagesSeventeenItemsWithItsStreamType)
{
    Open(kDvr);
    // Motion, whose compression and resolution follow the Regular stream's; VBR with
    // quality 5, 20 fps and the entry 2048.
    Pick(C().m_pCmbMainStreamType, 1);
    Settle();
    Click(W(C().m_pRadMainCBR));
    Click(W(C().m_pRadMainVBR));
    C().m_pSldMainQuality->SetPos(5);
    C().m_pSldMainFrameRate->SetPos(20);
    Pick(C().m_pCmbMainBitRate, "2048");
    fleet.emu.ClearLog();
    PressOK();
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Success|Save successfully.|"}));
    const std::vector<Json::Value> ops = Ops(kDvr);
    // 17 stages without AudioSF, then one commit.
    ASSERT_EQ(ops.size(), 18u) << "17 stages, no sampling frequencies, and the commit";
    // Observed flags: b1 is 1 on the six main-stream rows and 0 on the rest, and b4 is 1 on the
    // mode, frame, resolution and audio-encode rows. A null member means only the item and the
    // flags are compared.
    const struct {
        const char* item;
        int b1, b2, b3, b4;
        const char* member;
        const char* field;
        int value;
    } rows[] = {
        {"EncodeMode", 1, 0, 0, 1, nullptr, nullptr, 0},
        {"Frame", 1, 0, 0, 1, "Frame", "nFrameRate", 20},
        {"BitRateControl", 1, 0, 0, 0, "BitRateControl", "emBitRateControl", 1},
        {"ImageQuality", 1, 0, 0, 0, "ImageQuality", "emImageQuality", 5},
        {"Resolution", 1, 1, 0, 1, nullptr, nullptr, 0},
        {"BitRate", 1, 0, 0, 0, "BitRate", "nBitRate", 2048},
        {"Sub1EncodeMode", 0, 0, 0, 1, nullptr, nullptr, 0},
        {"Sub1Frame", 0, 0, 0, 1, nullptr, nullptr, 0},
        {"Sub1BitRateControl", 0, 0, 0, 0, nullptr, nullptr, 0},
        {"Sub1ImageQuality", 0, 0, 0, 0, nullptr, nullptr, 0},
        {"Sub1Resolution", 0, 1, 0, 1, nullptr, nullptr, 0},
        {"Sub1BitRate", 0, 0, 0, 0, nullptr, nullptr, 0},
        {"AudioEnable", 0, 0, 0, 0, nullptr, nullptr, 0},
        {"Sub1VideoEnable", 0, 0, 0, 0, nullptr, nullptr, 0},
        {"Sub1AudioEnable", 0, 0, 0, 0, nullptr, nullptr, 0},
        {"AudioEncode", 0, 1, 0, 1, nullptr, nullptr, 0},
        {"Sub1AudioEncode", 0, 1, 0, 1, nullptr, nullptr, 0},
    };
    for (size_t i = 0; i < 17; ++i) {
        const Json::Value& a = ops[i]["args"];
        SCOPED_TRACE(rows[i].item);
        EXPECT_EQ(a["item"].asString(), rows[i].item);
        EXPECT_EQ((std::vector<int>{a["b1"].asInt(), a["b2"].asInt(), a["b3"].asInt(), a["b4"].asInt()}),
                  (std::vector<int>{rows[i].b1, rows[i].b2, rows[i].b3, rows[i].b4}));
        if (rows[i].member) {
            EXPECT_EQ(a["value"], Field(rows[i].member, rows[i].field, rows[i].value)) << a["value"].toStyledString();
        }
    }
    EXPECT_EQ(ops[17]["op"].asString(), "encodeCommit");
    // Entry 1 of MainFormat holds what this save wrote.
    const Json::Value motion = EncodeTable(kDvr)["MainFormat"][1]["Video"];
    EXPECT_EQ(motion["FPS"].asInt(), 20);
    EXPECT_EQ(motion["BitRate"].asInt(), 2048);
    EXPECT_EQ(motion["BitRateControl"].asString(), "VBR");
    EXPECT_EQ(motion["Quality"].asInt(), 5);
}

TEST_F(EncodeEditTest, ASecondOkWaitsForTheResultBoxToClose)
{
    Open(kIpc);
    // The commit answers late, so the second OK comes before the result.
    ASSERT_TRUE(fleet.emu.InjectFault(kIpc, "encodeCommit", "delay", 0, 600, 1));
    int pendingInBox = -1;
    {
        // For the success box only, the hook records the pending flag and queues an OK with a zero
        // timer, so the OK reaches the page while the box is being shown.
        const auto hook = answers.Hook([&](const std::string& texts) {
            if (texts.find("Save successfully.") == std::string::npos)
                return false;
            pendingInBox = encode->IsEncodeSavePending();
            // An OK reaching the page while the box is open.
            QTimer::singleShot(0, [&] { PressOK(); });
            return true;
        });
        // Two immediate OKs: the second is answered with the please-wait box, and the first runs
        // the save.
        PressOK();
        PressOK();
        EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Setting,please wait...|"}));
        ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
        EXPECT_EQ(pendingInBox, 1) << "still pending while the result is shown";
        // The queued OK inside the success handling was also refused with the wait box.
        EXPECT_EQ(answers.Take(),
                  (std::vector<std::string>{"Attention|Setting,please wait...|", "Success|Save successfully.|"}));
        // One commit and one set of 18 stages, from the first OK only.
        EXPECT_EQ(fleet.emu.Calls("encodeCommit", kIpc).size(), 1u);
        EXPECT_EQ(fleet.emu.Calls("encodeStage", kIpc).size(), 18u) << "the refused OKs staged nothing";
    }

    // Closed: the next OK saves.
    PressOK();
    ASSERT_TRUE(PumpUntil([&] { return fleet.emu.Calls("encodeCommit", kIpc).size() == 2u; }));
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Success|Save successfully.|"}));
}

TEST_F(EncodeEditTest, ARefusedCommitKeepsTheUsersValues)
{
    Open(kIpc);
    const Json::Value before = EncodeTable(kIpc);
    Pick(C().m_pCmbMainResolution, ConvertResolutionName("1080P"));
    Settle();
    C().m_pSldMainFrameRate->SetPos(25);
    Pick(C().m_pCmbMainBitRate, "Customized");
    QTest::keyClicks(W(C().m_pEdtMainBitRate), "1500");
    // The commit fails with the injected error.
    ASSERT_TRUE(fleet.emu.InjectFault(kIpc, "encodeCommit", "error", 0x80000017u));
    PressOK();
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to save.|"}));
    // The device's table is unchanged, and the screen keeps the user's resolution, frame rate and
    // visible custom bit rate.
    EXPECT_EQ(EncodeTable(kIpc), before);
    EXPECT_EQ(Text(C().m_pCmbMainResolution, C().m_pCmbMainResolution->GetCurSel()), ConvertResolutionName("1080P"));
    EXPECT_EQ(C().m_pSldMainFrameRate->GetPos(), 25);
    EXPECT_EQ(dynamic_cast<QLineEdit*>(W(C().m_pEdtMainBitRate))->text().toStdString(), "1500");
    EXPECT_FALSE(W(C().m_pEdtMainBitRate)->isHidden());
    // The stage stayed with the device: the next OK commits it.
    PressOK();
    ASSERT_TRUE(PumpUntil([&] { return fleet.emu.Calls("encodeCommit", kIpc).size() == 2u; }));
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Success|Save successfully.|"}));
    EXPECT_EQ(EncodeTable(kIpc)["MainFormat"][0]["Video"]["BitRate"].asInt(), 1500);
}

TEST_F(EncodeEditTest, AnAudioEncodeWithoutSelectionStagesKeyMinusOne)
{
    Open(kIpc);
    const Json::Value before = EncodeTable(kIpc);
    // An answer whose selected key is not in its list leaves the combo without a choice.
    Json::Value answer = ListAnswer("AudioEncode", {{2, "G.711A"}, {8, "AAC"}}, 99);
    answer["AudioFrequency"]["Select"]["value"] = 8000;
    // The answer is fed straight to the page, as the device worker would deliver it.
    encode->ShowAudioEncode(answer);
    Settle();
    ASSERT_EQ(C().m_pCmbMainAudioEncode->GetCurSel(), -1);
    fleet.emu.ClearLog();
    PressOK();
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Error|Failed to save.|"}));
    bool seen = false;
    // Looks for the AudioEncode stage among all stage calls; with no choice, it is staged as key
    // -1 with an empty value.
    for (const Json::Value& e : fleet.emu.Calls("encodeStage", kIpc))
        if (e["args"]["item"].asString() == "AudioEncode") {
            seen = true;
            EXPECT_EQ(e["args"]["value"], Wrap("AudioEncode", Select(-1, "")));
        }
    EXPECT_TRUE(seen);
    // After the failure box, the stored table is unchanged.
    EXPECT_EQ(EncodeTable(kIpc), before) << "the device refused the whole commit";
}

TEST_F(EncodeEditTest, AnEnabledWatermarkWithoutTextIsRefused)
{
    Open(kIpc);
    // The row as a user would see it.
    for (QWidget* w : {W(C().m_pRadWatermark), W(C().m_pEdtWatermarkText)})
        w->show();
    C().m_pRadWatermark->SetCheck(1);
    PressOK();
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Attention|Watermark cannot empty.|"}));
    // The refusal leaves nothing pending.
    EXPECT_EQ(encode->IsEncodeSavePending(), 0);
    QTest::keyClicks(W(C().m_pEdtWatermarkText), "cam");
    PressOK();
    ASSERT_TRUE(PumpUntil([&] { return fleet.emu.Calls("encodeCommit", kIpc).size() == 1u; }));
    // 18 stages in total, all from the second OK.
    EXPECT_EQ(fleet.emu.Calls("encodeStage", kIpc).size(), 18u) << "only the second OK staged";
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0; }));
}

TEST_F(EncodeEditTest, ADevicesWatermarkWithoutTextDoesNotBlockTheSave)
{
    // The device has its watermark on with an empty text; the page keeps that row hidden.
    Json::Value mark, state;
    // The device has its watermark enabled with an empty text.
    mark["enable"] = true, mark["select"] = 1, mark["text"] = "", mark["deviceText"] = "";
    state["watermarks"].append(mark);
    ASSERT_TRUE(fleet.emu.Set(kIpc, state));
    Open(kIpc);
    // Back to the Encode tab as the user goes there: the tab reads the watermark.
    Click(W(C().m_pTabImage));
    Settle();
    Click(W(C().m_pTabEncode));
    ASSERT_TRUE(PumpUntil([&] { return C().m_pRadWatermark->GetCheck() == 1; })) << "the device's setting is shown";
    ASSERT_FALSE(devcfgtest::Shown(C().m_pRadWatermark));
    // A change to save.
    Pick(C().m_pCmbSubBitRate, "512");
    Settle();
    fleet.emu.ClearLog();
    PressOK();
    // Waits for both conditions, so the wait does not end before the result box has been recorded.
    ASSERT_TRUE(PumpUntil([&] { return encode->IsEncodeSavePending() == 0 && !answers.texts.empty(); }));
    EXPECT_EQ(answers.Take(), (std::vector<std::string>{"Success|Save successfully.|"}));
    EXPECT_EQ(fleet.emu.Calls("encodeCommit", kIpc).size(), 1u);
}

} // namespace

namespace {

// The bit-rate control radios on a page without a device: the page's UI logic only holds
// answers here, and nothing reaches a device.
class RateRadioTest : public ::testing::Test {
protected:
    // The logic is built with an empty weak host, and the encode tab is shown directly on the
    // page. Both streams get H.264 (key 2, selected) and MJPG (key kCbrOnly).
    void SetUp() override
    {
        host = std::make_unique<devcfgtest::PageHost>();
        logic = CLoginUILogic::Create(std::weak_ptr<IDevConfigHost>());
        page().SetLoginUILogic(logic);
        page().ShowEncodeTab(true);
        // Compressions H.264 and MJPG (key 5) on both streams.
        for (const char* item : {"EncodeMode", "Sub1EncodeMode"}) {
            const Json::Value answer = ListAnswer(item, {{2, "H.264"}, {kCbrOnly, "MJPG"}}, 2);
            if (std::string(item) == "EncodeMode")
                page().ShowEncodeMode(answer, true);
            else
                page().ShowSub1EncodeMode(answer);
        }
    }
    CCodeVideoCfgEventImp& page() { return *host->page; }
    const CodeVideoCfgControls& C() { return host->C(); }

    // The compression key the tests expect to lock CBR.
    static constexpr int kCbrOnly = 5;
    // Initialised when each test object is constructed, before SetUp runs.
    devcfgtest::App& app = devcfgtest::TheApp();
    std::unique_ptr<devcfgtest::PageHost> host;
    std::shared_ptr<CLoginUILogic> logic;
};

// Each row gives the stream, whether the stream is locked, which radio is clicked, the check
// states before the click, and the expected check states and control afterwards. In every row the
// control equals the VBR check after the click.
TEST_F(RateRadioTest, ClicksKeepEachPairConsistent)
{
    const struct {
        bool sub, lock, clickCbr;
        int cbr, vbr; // before the click
        int cbrAfter, vbrAfter, control;
    } cases[] = {
        // Unlocked: the other radio follows and the control changes.
        {false, false, false, 1, 0, 0, 1, 1},
        {false, false, true, 0, 1, 1, 0, 0},
        {true, false, false, 1, 0, 0, 1, 1},
        {true, false, true, 0, 1, 1, 0, 0},
        // A click on the checked radio leaves it checked.
        {false, false, true, 1, 0, 1, 0, 0},
        {true, false, false, 0, 1, 0, 1, 1},
        // Locked to CBR: every click is undone, the control stays.
        {false, true, false, 1, 0, 1, 0, 0},
        {false, true, true, 1, 0, 1, 0, 0},
        {true, true, false, 1, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub ? "sub" : "main") + (c.lock ? " locked" : "") + (c.clickCbr ? " CBR" : " VBR")
                     + " from " + std::to_string(c.cbr) + std::to_string(c.vbr));
        CSFComboBox* compression = c.sub ? C().m_pCmbSubCompression : C().m_pCmbMainCompression;
        // The user's compression sets or clears the lock.
        Q(compression)->setCurrentIndex(c.lock ? 1 : 0);
        ASSERT_EQ(page().IsCbrLocked(c.sub), c.lock ? 1 : 0);
        CSFRadioBox* cbr = c.sub ? C().m_pRadSubCBR : C().m_pRadMainCBR;
        CSFRadioBox* vbr = c.sub ? C().m_pRadSubVBR : C().m_pRadMainVBR;
        CSFRadioBox* clicked = c.clickCbr ? cbr : vbr;
        if (!c.lock) {
            cbr->EnableWindow(1);
            vbr->EnableWindow(1);
            cbr->SetCheck(c.cbr);
            vbr->SetCheck(c.vbr);
            // Sets the page's control to match the VBR check (1 for VBR, 0 for CBR) before the
            // click.
            page().SetBitRateControl(c.vbr, c.sub);
            QWidget* w = W(clicked);
            // Unlocked, the radios take a real click at their centre.
            QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
        } else {
            // Disabled radios take no click; one that still arrives reports the toggled state.
            EXPECT_FALSE(W(clicked)->isEnabled());
            // The reported state is the clicked radio's toggled state: clicking VBR on a locked
            // stream with VBR at 0 reports 1, and the page must restore CBR 1, VBR 0 and control
            // 0.
            const int reported = (c.clickCbr ? c.cbr : c.vbr) ? 0 : 1;
            clicked->SetCheck(reported);
            page().RADIO_OnClicked(reported, c.clickCbr ? (c.sub ? 1034 : 1023) : (c.sub ? 1033 : 1024), POINT{0, 0});
        }
        EXPECT_EQ(cbr->GetCheck(), c.cbrAfter);
        EXPECT_EQ(vbr->GetCheck(), c.vbrAfter);
        EXPECT_EQ(page().GetBitRateControl(c.sub), c.control);
        // The quality slider is enabled only under VBR, where the control is nonzero.
        EXPECT_EQ(W(c.sub ? C().m_pSldSubQuality : C().m_pSldMainQuality)->isEnabled(), c.control != 0);
    }
}

TEST_F(RateRadioTest, TheLockEndsWhenTheStreamShowsAnotherCompression)
{
    // MJPG locks the main stream first.
    Q(C().m_pCmbMainCompression)->setCurrentIndex(1);
    ASSERT_EQ(page().IsCbrLocked(false), 1);
    // Another channel (or device) answers with H.264: its radios are offered again.
    const Json::Value answer = ListAnswer("EncodeMode", {{2, "H.264"}}, 2);
    // A new EncodeMode answer listing only H.264 ends the lock, and a real click on VBR then
    // switches the pair and the control to VBR.
    page().ShowEncodeMode(answer, true);
    QWidget* vbr = W(C().m_pRadMainVBR);
    ASSERT_TRUE(vbr->isEnabled());
    QTest::mouseClick(vbr, Qt::LeftButton, Qt::NoModifier, QPoint(vbr->width() / 2, vbr->height() / 2));
    EXPECT_EQ(C().m_pRadMainVBR->GetCheck(), 1);
    EXPECT_EQ(C().m_pRadMainCBR->GetCheck(), 0);
    EXPECT_EQ(page().GetBitRateControl(false), 1);
}

} // namespace

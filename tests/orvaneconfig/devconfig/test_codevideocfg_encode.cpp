// The Encode tab's displays fed with answers as the device worker delivers them: the bit
// rate window and selection, the frame-rate and list displays, the audio displays, the
// stream types of a device's mask, and the channel combo enabled only by the last of the
// 18 answers. The UI logic only holds the device's answers here; no query leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DevConfigTestKit.h"
#include "LoginUILogic.h"

using namespace devcfgtest;

namespace {

std::string Text(CSFComboBox* c, int i)
{
    wchar_t buf[260] = {0};
    if (c->GetLBText(i, buf) < 0)
        return "<none>";
    return QString::fromWCharArray(buf).toStdString();
}

// Collects every entry in index order, giving whole-list comparisons one vector to check.
std::vector<std::string> Texts(CSFComboBox* c)
{
    std::vector<std::string> out;
    for (int i = 0; i < c->GetCount(); ++i)
        out.push_back(Text(c, i));
    return out;
}

std::string Selected(CSFComboBox* c)
{
    return Text(c, c->GetCurSel());
}

std::string EditText(CSFEditCtrl* e)
{
    return dynamic_cast<QLineEdit*>(W(e))->text().toStdString();
}

// Reports whether the control's widget is enabled. The tests use this to check which answers
// switch controls on or off.
template <class C> bool On(C* c)
{
    return W(c)->isEnabled();
}

// Builds the list answer that the Show methods read: {name: {Size, "0": {key, value}, "1": ...,
// Select: {key, value}, Enable}}. For example, List("EncodeMode", {{2, "H.264"}}, 2, "H.264")
// gives Size 1, entry "0" = {2, "H.264"}, and Select {2, "H.264"}. An empty vector gives Size 0
// with no numbered entries.
Json::Value List(const char* name, const std::vector<std::pair<int, std::string>>& entries, int selKey,
                 const std::string& selValue, bool enable = true)
{
    Json::Value v, item;
    item["Size"] = int(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        item[std::to_string(i)]["key"] = entries[i].first;
        item[std::to_string(i)]["value"] = entries[i].second;
    }
    item["Select"]["key"] = selKey;
    item["Select"]["value"] = selValue;
    item["Enable"] = enable;
    v[name] = item;
    return v;
}

// Each test gets a fresh page host and login logic, so answers from one test never carry into the
// next.
class EncodeDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs before the PageHost is built, so the page's controls are created after it.
        TheApp();
        host = std::make_unique<PageHost>();
        // The logic is given an empty weak_ptr as its host and is then attached to the page. The
        // page reads its device answers through this logic.
        logic = CLoginUILogic::Create(std::weak_ptr<IDevConfigHost>());
        page()->SetLoginUILogic(logic);
    }
    CCodeVideoCfgEventImp* page() { return host->page.get(); }
    const CodeVideoCfgControls& C() { return host->C(); }
    // The device's answers the page reads: channel count, type20 flag, stream-type mask,
    // video standard of channel 0.
    void Device(int channels, int type20, int mask, int standard)
    {
        // Feeds the three answers in order: channel count and type20 flag, then the DSP
        // capability, then the video standard. The capability struct is zeroed first, so only its
        // stream-type mask carries a value. It is passed with a count of 1 and its own size.
        logic->Task_QueryDevChnNum_Ret(channels, type20);
        auto dsp = std::make_shared<QXDEV_DSP_ENCODECAP>();
        std::memset(dsp.get(), 0, sizeof *dsp);
        dsp->nStreamTypeMask = mask;
        logic->Task_GetDevDSPCap_Ret(dsp, 1, int(sizeof *dsp));
        logic->Task_QueryVedioStandard_Ret(std::vector<int>{standard});
    }

    std::unique_ptr<PageHost> host;
    std::shared_ptr<CLoginUILogic> logic;
};

TEST_F(EncodeDisplayTest, BitRateWindowAndSelection)
{
    // The expected bit-rate table when the window is exactly 64..2048: all 20 values, before the
    // trailing "Customized".
    const std::vector<std::string> full = {"64",  "80",  "96",  "128", "160", "192",  "224",  "256",  "320",  "384",
                                           "448", "512", "640", "768", "896", "1024", "1280", "1536", "1792", "2048"};
    const struct {
        int min, max, rate;
        std::string first, last; // table values offered ("" when none)
        int entries; // with "Customized"
        std::string selected, edit;
        int custom;
    } cases[] = {
        {64, 2048, 1024, "64", "2048", 21, "1024", "", 0},
        {50, 3000, 64, "64", "2048", 21, "64", "", 0},
        {64, 2048, 1000, "64", "2048", 21, "Customized", "1000", 1},
        // Above the maximum: the entry after the largest value not above the midpoint 1056.
        {64, 2048, 5000, "64", "2048", 21, "1280", "", 0},
        // That entry would be "Customized": the last table value instead.
        {2048, 4000, 5000, "2048", "2048", 2, "2048", "", 0},
        // No table value fits: the device's own rate, as a custom one.
        {0, 0, 512, "", "", 1, "Customized", "512", 1},
        {0, 2048, 20, "32", "2048", 23, "Customized", "20", 1},
        {16, 40, 100, "32", "32", 2, "Customized", "100", 1},
    };
    // Every case runs on the main-stream controls and then on the sub-stream controls. Each pair
    // must behave identically.
    for (bool sub : {false, true}) {
        CSFComboBox* combo = sub ? C().m_pCmbSubBitRate : C().m_pCmbMainBitRate;
        CSFEditCtrl* edit = sub ? C().m_pEdtSubBitRate : C().m_pEdtMainBitRate;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.max) + " " + std::to_string(c.rate));
            // The edit is cleared before each answer. Otherwise an earlier custom value would hide
            // whether this answer wrote one.
            edit->SetWindowTextW(L"");
            Json::Value answer;
            Json::Value& item = answer[sub ? "Sub1BitRate" : "BitRate"];
            item["nMinBitRate"] = c.min;
            item["nMaxBitRate"] = c.max;
            item["nBitRate"] = c.rate;
            item["abBitRate"] = c.rate != 64;
            sub ? page()->ShowSub1BitRate(answer) : page()->ShowBitRate(answer);
            const std::vector<std::string> texts = Texts(combo);
            ASSERT_EQ(int(texts.size()), c.entries);
            EXPECT_EQ(texts.back(), "Customized");
            // When "Customized" is the only entry, first and last are compared as "". This covers
            // the 0..0 window case.
            EXPECT_EQ(texts.size() > 1 ? texts.front() : "", c.first);
            EXPECT_EQ(texts.size() > 1 ? texts[texts.size() - 2] : "", c.last);
            // The full-table comparison applies only to the exact 64..2048 window. The other
            // windows are checked by their first value, last value and count.
            if (c.min == 64 && c.max == 2048) {
                EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end() - 1), full);
            }
            EXPECT_EQ(Selected(combo), c.selected);
            EXPECT_EQ(EditText(edit), c.edit);
            EXPECT_EQ(page()->IsCustomBitRate(sub), c.custom);
            EXPECT_EQ(On(combo), c.rate != 64) << "enabled as the answer says";
        }
    }
}

TEST_F(EncodeDisplayTest, FrameRateRangeAndPosition)
{
    const struct {
        int standard, max, rate;
        bool ability;
        int lo, hi, pos;
        bool enabled;
        std::string range;
    } cases[] = {
        {0, 0, 25, true, 1, 25, 25, true, " (25~150)"},  {1, 0, 30, true, 1, 30, 30, true, " (30~150)"},
        {0, 20, 25, true, 1, 20, 20, true, " (20~150)"}, {0, 30, 12, false, 1, 30, 12, false, " (12~150)"},
        {0, 30, 0, true, 0, 100, 0, false, ""},
    };
    for (bool sub : {false, true}) {
        CSFSliderCtrl* slider = sub ? C().m_pSldSubFrameRate : C().m_pSldMainFrameRate;
        CSFStatic* range = sub ? C().m_pStcSubIFrameRange : C().m_pStcMainIFrameRange;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.max) + " " + std::to_string(c.rate));
            // The video standard is set anew for each case, because the upper bound of the slider
            // range depends on it.
            Device(1, 0, 0, c.standard);
            range->SetStaticText(L"");
            Json::Value answer;
            Json::Value& item = answer[sub ? "Sub1Frame" : "Frame"];
            item["Max"] = c.max;
            item["nFrameRate"] = c.rate;
            item["abFrameRate"] = c.ability;
            // Only ShowFrame takes the third argument. The sub-stream variant is called with the
            // answer and channel 0 alone.
            sub ? page()->ShowSub1Frame(answer, 0) : page()->ShowFrame(answer, 0, true);
            int lo = -1, hi = -1;
            slider->GetRange(lo, hi);
            EXPECT_EQ(lo, c.lo);
            EXPECT_EQ(hi, c.hi);
            EXPECT_EQ(slider->GetPos(), c.pos);
            EXPECT_EQ(On(slider), c.enabled);
            EXPECT_EQ(dynamic_cast<QLabel*>(W(range))->text().toStdString(), c.range);
        }
    }
}

TEST_F(EncodeDisplayTest, CompressionLists)
{
    Device(1, 0, 0, 0);
    // Size 0: the selected value alone, disabled, with the stream type.
    page()->ShowEncodeMode(List("EncodeMode", {}, 2, "H.264"), false);
    // With no entries, the Select value becomes the only text. The compression combo is disabled,
    // and so is the stream-type combo.
    EXPECT_EQ(Texts(C().m_pCmbMainCompression), std::vector<std::string>{"H.264"});
    EXPECT_FALSE(On(C().m_pCmbMainCompression));
    EXPECT_FALSE(On(C().m_pCmbMainStreamType));
    // Selected by key; Enable decides the combo.
    page()->ShowEncodeMode(List("EncodeMode", {{2, "H.264"}, {4, "H.265"}, {1, "MJPG"}}, 4, "H.265", false), false);
    EXPECT_EQ(Selected(C().m_pCmbMainCompression), "H.265");
    EXPECT_FALSE(On(C().m_pCmbMainCompression));
    // Here the compression combo follows Enable=false, while the stream-type combo is enabled
    // again because the list is not empty.
    EXPECT_TRUE(On(C().m_pCmbMainStreamType));
    EXPECT_TRUE(On(C().m_pRadMainCBR) && On(C().m_pRadMainVBR));
    // Key 5 allows CBR only: both radios and the quality slider off.
    for (bool sub : {false, true}) {
        SCOPED_TRACE(sub);
        // Both VBR radios are checked first, so the test shows that selecting key 5 moves the
        // check to CBR.
        C().m_pRadMainVBR->SetCheck(1);
        C().m_pRadSubVBR->SetCheck(1);
        const Json::Value a = List(sub ? "Sub1EncodeMode" : "EncodeMode", {{2, "H.264"}, {5, "MJPG"}}, 5, "MJPG");
        sub ? page()->ShowSub1EncodeMode(a) : page()->ShowEncodeMode(a, false);
        CSFRadioBox* cbr = sub ? C().m_pRadSubCBR : C().m_pRadMainCBR;
        CSFRadioBox* vbr = sub ? C().m_pRadSubVBR : C().m_pRadMainVBR;
        EXPECT_EQ(Selected(sub ? C().m_pCmbSubCompression : C().m_pCmbMainCompression), "MJPG");
        EXPECT_EQ(cbr->GetCheck(), 1);
        EXPECT_EQ(vbr->GetCheck(), 0);
        EXPECT_FALSE(On(cbr) || On(vbr));
        EXPECT_FALSE(On(sub ? C().m_pSldSubQuality : C().m_pSldMainQuality));
        // A later quality answer keeps the rule.
        Json::Value q;
        q[sub ? "Sub1ImageQuality" : "ImageQuality"]["emImageQuality"] = 4;
        q[sub ? "Sub1ImageQuality" : "ImageQuality"]["abImageQuality"] = true;
        sub ? page()->ShowSub1ImageQuality(q) : page()->ShowImageQuality(q, true);
        EXPECT_FALSE(On(cbr) || On(sub ? C().m_pSldSubQuality : C().m_pSldMainQuality));
        // The quality answer still sets the slider position, here to 4, even though the slider
        // stays disabled.
        EXPECT_EQ((sub ? C().m_pSldSubQuality : C().m_pSldMainQuality)->GetPos(), 4);
    }
}

TEST_F(EncodeDisplayTest, ResolutionLists)
{
    Device(1, 0, 0, 0);
    // The value "1_3M" is displayed as "1.3M", as the expected texts show.
    const std::vector<std::pair<int, std::string>> entries = {{3, "1080P"}, {7, "720P"}, {9, "1_3M"}};
    const struct {
        int key;
        std::string value, selected;
    } cases[] = {
        {7, "", "720P"},     {9, "", "1.3M"},   {-1, "720P", "720P"},
        {-1, "2K", "1080P"}, {42, "", "1080P"}, // an unknown key: entry 0
    };
    for (bool sub : {false, true}) {
        CSFComboBox* combo = sub ? C().m_pCmbSubResolution : C().m_pCmbMainResolution;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.key) + " " + c.value);
            const Json::Value a = List(sub ? "Sub1Resolution" : "Resolution", entries, c.key, c.value);
            sub ? page()->ShowSub1Resolution(a) : page()->ShowResolution(a, 0, false);
            EXPECT_EQ(Texts(combo), (std::vector<std::string>{"1080P", "720P", "1.3M"}));
            EXPECT_EQ(Selected(combo), c.selected);
            EXPECT_TRUE(On(combo));
        }
        // An empty resolution list shows only the Select value, converted to "1.3M", in a disabled
        // combo.
        const Json::Value empty = List(sub ? "Sub1Resolution" : "Resolution", {}, 9, "1_3M");
        sub ? page()->ShowSub1Resolution(empty) : page()->ShowResolution(empty, 0, false);
        EXPECT_EQ(Texts(combo), std::vector<std::string>{"1.3M"});
        EXPECT_FALSE(On(combo));
    }
}

TEST_F(EncodeDisplayTest, Type20ShowsTheRegularListsDisabledForOtherStreamTypes)
{
    // The type20 flag is 1 and the mask is 4. By the mask cases below, mask 4 offers Regular and
    // Motion, so index 1 is Motion.
    Device(1, 1, 4, 0);
    page()->LoadChannel(0, true);
    C().m_pCmbMainStreamType->SetCurSel(1); // Motion
    page()->ShowEncodeMode(List("EncodeMode", {{2, "H.264"}, {4, "H.265"}}, 2, "H.264"), false);
    EXPECT_FALSE(On(C().m_pCmbMainCompression));
    page()->ShowResolution(List("Resolution", {{3, "1080P"}, {7, "720P"}}, 7, ""), 0, false);
    EXPECT_EQ(Selected(C().m_pCmbMainResolution), "720P");
    EXPECT_FALSE(On(C().m_pCmbMainResolution));
    // Item 1 stays unanswered while a non-Regular stream type is selected. It becomes answered
    // once the same lists arrive with Regular selected.
    EXPECT_EQ(page()->IsItemAnswered(1), 0) << "no Frame query follows, nothing counts as shown";
    // The Regular stream's lists are enabled.
    C().m_pCmbMainStreamType->SetCurSel(0);
    page()->ShowEncodeMode(List("EncodeMode", {{2, "H.264"}, {4, "H.265"}}, 2, "H.264"), false);
    page()->ShowResolution(List("Resolution", {{3, "1080P"}, {7, "720P"}}, 7, ""), 0, false);
    EXPECT_TRUE(On(C().m_pCmbMainCompression) && On(C().m_pCmbMainResolution));
    EXPECT_EQ(page()->IsItemAnswered(1), 1);
}

TEST_F(EncodeDisplayTest, StreamTypesOfTheMask)
{
    const struct {
        int mask;
        std::vector<std::string> types;
    } cases[] = {
        {0, {"Regular"}},
        {2, {"Regular", "Alarm"}},
        {4, {"Regular", "Motion"}},
        {6, {"Regular", "Motion", "Alarm"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        // Every case uses 16 channels. The channel and image-channel combos checked after the loop
        // therefore list "1" through "16".
        Device(16, 0, c.mask, 0);
        page()->LoadChannel(0, true);
        EXPECT_EQ(Texts(C().m_pCmbMainStreamType), c.types);
        EXPECT_EQ(Selected(C().m_pCmbMainStreamType), "Regular");
    }
    std::vector<std::string> numbers;
    for (int i = 1; i <= 16; ++i)
        numbers.push_back(std::to_string(i));
    EXPECT_EQ(Texts(C().m_pCmbChannel), numbers);
    EXPECT_EQ(Texts(C().m_pCmbImageChannel), numbers);
}

TEST_F(EncodeDisplayTest, AudioEncodeLists)
{
    const std::vector<std::pair<int, std::string>> entries = {{2, "G.711A"}, {4, "G.711Mu"}, {8, "AAC"}};
    const struct {
        int key;
        std::string value, selected;
    } cases[] = {
        {8, "", "AAC"},
        {-1, "G.711Mu", "G.711Mu"},
        {-1, "OPUS", "G.711A"},
        {99, "", "<none>"}, // no entry carries the key: no choice
    };
    for (bool sub : {false, true}) {
        CSFComboBox* combo = sub ? C().m_pCmbSubAudioEncode : C().m_pCmbMainAudioEncode;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.key) + " " + c.value);
            const Json::Value a = List(sub ? "Sub1AudioEncode" : "AudioEncode", entries, c.key, c.value);
            sub ? page()->ShowSub1AudioEncode(a) : page()->ShowAudioEncode(a);
            EXPECT_EQ(Texts(combo), (std::vector<std::string>{"G.711A", "G.711Mu", "AAC"}));
            EXPECT_EQ(Selected(combo), c.selected);
            // The page keeps the list's keys in entry order, separately from the combo texts.
            EXPECT_EQ(page()->AudioEncodeKeys(sub), (std::vector<int>{2, 4, 8}));
        }
        const Json::Value empty = List(sub ? "Sub1AudioEncode" : "AudioEncode", {}, 4, "G.711Mu");
        sub ? page()->ShowSub1AudioEncode(empty) : page()->ShowAudioEncode(empty);
        EXPECT_EQ(combo->GetCount(), 0);
        EXPECT_FALSE(On(combo));
        // For an empty list, the combo has no entries and is disabled, but the stored keys hold
        // the Select key, 4.
        EXPECT_EQ(page()->AudioEncodeKeys(sub), std::vector<int>{4});
    }
}

// Fills an audio-format record. count defaults to the INT_MIN sentinel, which means "use
// formats.size()". Any other value is written to nCount as given, even past the stored entries.
// Entries are copied only up to QXNET_MAX_AUDIO_ENCODE, and the rest stay zeroed.
std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO>
AudioRecord(const std::vector<std::pair<int, int>>& formats, int count = INT_MIN)
{
    auto r = std::make_shared<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO>();
    std::memset(r.get(), 0, sizeof *r);
    r->dwSize = sizeof *r;
    r->nCount = count != INT_MIN ? count : int(formats.size());
    for (size_t i = 0; i < formats.size() && i < QXNET_MAX_AUDIO_ENCODE; ++i) {
        r->stuFormats[i].emFormat = formats[i].first;
        r->stuFormats[i].nFrequency = formats[i].second;
    }
    return r;
}

TEST_F(EncodeDisplayTest, SamplingFrequencies)
{
    // Sends both encode lists with the given format names, selected by value (key -1). Each list
    // carries its own selected frequency, which the later ShowAudioFrequency call is checked
    // against.
    auto audio = [&](const std::string& main, int mainHz, const std::string& sub, int subHz) {
        Json::Value a = List("AudioEncode", {{2, "G.711A"}, {8, "AAC"}, {77, "OPUS"}}, -1, main);
        a["AudioFrequency"]["Select"]["value"] = mainHz;
        page()->ShowAudioEncode(a);
        Json::Value s = List("Sub1AudioEncode", {{2, "G.711A"}, {8, "AAC"}, {77, "OPUS"}}, -1, sub);
        s["Sub1AudioFrequency"]["Select"]["value"] = subHz;
        page()->ShowSub1AudioEncode(s);
    };
    CSFComboBox* mainHz = C().m_pCmbMainAudioFrequency;
    CSFComboBox* subHz = C().m_pCmbSubAudioFrequency;
    // Entries of unknown codes are skipped; each combo lists its format's row.
    audio("AAC", 48000, "G.711A", 8000);
    // Main is AAC (code 8), so its combo lists 16000 and 48000. Sub is G.711A (code 2), so its
    // combo lists 8000 and 16000. The entry with code 99 is in neither list and is skipped.
    page()->ShowAudioFrequency(AudioRecord({{2, 8000}, {8, 16000}, {99, 11025}, {8, 48000}, {2, 16000}}));
    EXPECT_EQ(Texts(mainHz), (std::vector<std::string>{"16000", "48000"}));
    EXPECT_EQ(Selected(mainHz), "48000");
    EXPECT_EQ(Texts(subHz), (std::vector<std::string>{"8000", "16000"}));
    EXPECT_EQ(Selected(subHz), "8000");
    EXPECT_TRUE(On(mainHz) && On(subHz));
    // A frequency the row lacks selects entry 0; a name outside the table lists nothing.
    audio("G.711A", 44100, "OPUS", 8000);
    // 44100 is absent from the G.711A rows, so "8000" at entry 0 is selected. OPUS (code 77) has
    // no row, so the sub combo stays empty.
    page()->ShowAudioFrequency(AudioRecord({{2, 8000}, {2, 16000}}));
    EXPECT_EQ(Selected(mainHz), "8000");
    EXPECT_EQ(subHz->GetCount(), 0);
    // A device without audio: one entry of code 0.
    page()->ShowAudioFrequency(AudioRecord({{0, 8000}}));
    EXPECT_EQ(mainHz->GetCount() + subHz->GetCount(), 0);
    EXPECT_FALSE(On(mainHz) || On(subHz));
    // A count past the record is cut to its 64 entries.
    std::vector<std::pair<int, int>> many(64, {2, 8000});
    audio("G.711A", 8000, "G.711A", 8000);
    // An nCount of 100000 lists all 64 stored entries. A negative count lists none but leaves the
    // combo enabled.
    page()->ShowAudioFrequency(AudioRecord(many, 100000));
    EXPECT_EQ(mainHz->GetCount(), 64);
    page()->ShowAudioFrequency(AudioRecord(many, -5));
    EXPECT_EQ(mainHz->GetCount(), 0);
    EXPECT_TRUE(On(mainHz));
}

TEST_F(EncodeDisplayTest, ChannelComboOnlyAfterAll18AnswersInAnyOrder)
{
    Device(4, 0, 0, 0);
    const Json::Value none;
    // The eighteen Show calls each receive a null JSON value. Every call counts toward enabling
    // the channel combo, whatever its content.
    std::vector<std::function<void()>> shows = {
        [&] { page()->ShowEncodeMode(none, false); },  [&] { page()->ShowResolution(none, 0, false); },
        [&] { page()->ShowFrame(none, 0, true); },     [&] { page()->ShowBitRate(none); },
        [&] { page()->ShowBitRateControl(none); },     [&] { page()->ShowImageQuality(none, true); },
        [&] { page()->ShowSub1Ability(none); },        [&] { page()->ShowAudioEnable(none); },
        [&] { page()->ShowSub1AudioEnable(none); },    [&] { page()->ShowAudioEncode(none); },
        [&] { page()->ShowSub1AudioEncode(none); },    [&] { page()->ShowSub1VideoEnable(none); },
        [&] { page()->ShowSub1EncodeMode(none); },     [&] { page()->ShowSub1Resolution(none); },
        [&] { page()->ShowSub1Frame(none, 0); },       [&] { page()->ShowSub1BitRate(none); },
        [&] { page()->ShowSub1BitRateControl(none); }, [&] { page()->ShowSub1ImageQuality(none); },
    };
    // A fixed seed gives the same six shuffled orders on every run.
    std::mt19937 random(32);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::shuffle(shows.begin(), shows.end(), random);
        // The combo is disabled before each load, so each round proves that the answers enable it
        // again. round % 4 walks the four channels, and the second LoadChannel argument is true
        // only in round 0.
        C().m_pCmbChannel->EnableWindow(0);
        page()->LoadChannel(round % 4, round == 0);
        EXPECT_EQ(page()->GetCurrentChannel(), round % 4);
        for (size_t i = 0; i < shows.size(); ++i) {
            EXPECT_FALSE(On(C().m_pCmbChannel)) << "after " << i << " answers";
            shows[i]();
            // The same answer again is not another item.
            if (i == 3)
                shows[i]();
            // The sampling frequencies are not one of the 18.
            page()->ShowAudioFrequency(AudioRecord({{2, 8000}}));
        }
        // The combo is enabled only after all 18 distinct answers, whatever their order. The
        // ShowAudioFrequency calls between them do not count toward the 18.
        EXPECT_TRUE(On(C().m_pCmbChannel));
    }
}

} // namespace

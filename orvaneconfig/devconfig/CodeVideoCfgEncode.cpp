// The Encode tab filled from the device: a channel's items are queried in a chain and each
// answer is shown by its display here. Answers come from the device, so every member is
// read with its type checked and every list is bounded.
#include <QString>

#include <algorithm>
#include <cwchar>

#include "CodeVideoCfgEventImp.h"
#include "LoginUILogic.h"
#include "common/LangText.h"
#include "common/Resolution.h"
#include "qxnetsdk.h"

namespace {

// A device's list never needs more entries than this; a larger Size is cut.
constexpr int kMaxListEntries = 256;
// Compression key that allows CBR only; see ApplyCbrRule.
constexpr int kCbrOnlyKey = 5;
constexpr int kComboTextMax = 260; // the combo copies at most 259 characters and a terminator

// Looks up a named member of an object, giving one shared null value for non-objects and missing
// names, so chained lookups such as Member(Member(a, "x"), "y") on a malformed answer just end at
// null.
const Json::Value& Member(const Json::Value& v, const char* name)
{
    static const Json::Value null;
    return v.isObject() && v.isMember(name) ? v[name] : null;
}

// Ints read as they are, bools as 1 or 0, and unsigned values only up to INT32_MAX; strings, null
// and values that do not fit an int read 0.
int IntOf(const Json::Value& v)
{
    if (v.isInt())
        return v.asInt();
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    if (v.isUInt() && v.asUInt() <= unsigned(INT32_MAX))
        return int(v.asUInt());
    return 0;
}

// Non-bool values are true when IntOf gives non-zero, so a string "1" reads false.
bool BoolOf(const Json::Value& v)
{
    return v.isBool() ? v.asBool() : IntOf(v) != 0;
}

std::string TextOf(const Json::Value& v)
{
    return v.isString() ? v.asString() : std::string();
}

// Entry count of a list item, clamped to 0..256: a Size of -3 gives 0, 1000 gives 256, and a
// missing Size gives 0.
int ListSize(const Json::Value& item)
{
    return std::max(0, std::min(IntOf(Member(item, "Size")), kMaxListEntries));
}

std::wstring Wide(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str(), int(utf8.size())).toStdWString();
}

std::wstring Number(int n)
{
    return std::to_wstring(n);
}

// An absent key gives 0, so the first entry gets selected rather than none.
int IndexOf(const std::vector<int>& keys, int key)
{
    const auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? 0 : int(it - keys.begin());
}

void Enable(CSFComboBox* c, bool on)
{
    c->EnableWindow(on ? 1 : 0);
}

} // namespace

// Ascending table; ShowBitRateOf offers the run of it between the device's minimum and maximum.
const int CCodeVideoCfgEventImp::BitRateSteps[kBitRateSteps]
    = {32,  48,   64,   80,   96,   128,  160,  192,  224,  256,   320,   384,   448,   512,   640,   768,
       896, 1024, 1280, 1536, 1792, 2048, 4096, 6144, 8192, 10240, 12288, 14336, 16384, 18432, 20480, 22528};

// Matched by position with AudioFormatCodes: AddFrequencies finds a name here from the encode
// combo's text, and ShowAudioFrequency finds a record's format code there, so one position links a
// name to its frequencies.
const char* const CCodeVideoCfgEventImp::AudioFormatNames[kAudioFormats]
    = {"ADPCM", "G.711A",       "G.711Mu", "G.726", "G.729",   "MPEG2", "AMR",
       "AAC",   "MPEG2-Layer2", "OGG",     "MP3",   "G.722.1", "G.723"};
const int CCodeVideoCfgEventImp::AudioFormatCodes[kAudioFormats] = {21, 2, 4, 5, 10, 11, 3, 8, 12, 9, 22, 13, 0};

// Bundles one stream's controls with pointers to its page fields, so writes through a view change
// this object's members. Both branches list main and sub fields in the same order.
CCodeVideoCfgEventImp::StreamView CCodeVideoCfgEventImp::Stream(bool sub)
{
    if (sub)
        return {m_pCmbSubStreamType,  m_pCmbSubCompression,  m_pCmbSubResolution,     m_pRadSubCBR,
                m_pRadSubVBR,         m_pSldSubFrameRate,    m_pStcSubFrameRateValue, m_pStcSubIFrameRange,
                m_pSldSubQuality,     m_pStcSubQualityValue, m_pCmbSubBitRate,        m_pEdtSubBitRate,
                &m_subEncodeKeys,     &m_subResolutionKeys,  &m_nSubEncodeKey,        &m_nSubRateControl,
                &m_nSubMinRate,       &m_nSubMaxRate,        &m_nSubFirstStep,        &m_nSubLastStep,
                &m_bSubCustomBitRate, &m_nSubFrameRate,      &m_nSubQuality};
    return {m_pCmbMainStreamType,  m_pCmbMainCompression,  m_pCmbMainResolution,     m_pRadMainCBR,
            m_pRadMainVBR,         m_pSldMainFrameRate,    m_pStcMainFrameRateValue, m_pStcMainIFrameRange,
            m_pSldMainQuality,     m_pStcMainQualityValue, m_pCmbMainBitRate,        m_pEdtMainBitRate,
            &m_mainEncodeKeys,     &m_mainResolutionKeys,  &m_nMainEncodeKey,        &m_nMainRateControl,
            &m_nMainMinRate,       &m_nMainMaxRate,        &m_nMainFirstStep,        &m_nMainLastStep,
            &m_bMainCustomBitRate, &m_nMainFrameRate,      &m_nMainQuality};
}

// 0 without a logic object; SetFrameRateRange treats 0 as a 25-frame standard and anything else as
// 30.
int CCodeVideoCfgEventImp::VideoStandard() const
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    return logic ? logic->GetVideoStandard(m_nCurrentChannel) : 0;
}

// 0 without a logic object; 1 makes the non-Regular stream types show the Regular stream's
// compression and resolution.
int CCodeVideoCfgEventImp::Type20() const
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    return logic ? logic->GetType20() : 0;
}

// Posts one item query for the current channel. Without a logic object it is dropped, no answer
// comes and the matching display never runs. What each positional argument means depends on the
// item.
void CCodeVideoCfgEventImp::Query(int value2, const std::string& text3, int value4, int value5, int value6,
                                  const std::string& text7, int value8, const char* item, bool flag)
{
    if (std::shared_ptr<CLoginUILogic> logic = Logic())
        logic->QueryConfig(m_nCurrentChannel, value2, text3, value4, value5, value6, text7, value8, item, flag);
}

// The channel combo, disabled by ReloadChannel while a channel loads, is enabled again only once
// every slot of m_answered is set; LoadChannel clears them all.
void CCodeVideoCfgEventImp::MarkAnswered(int index)
{
    m_answered[size_t(index)] = 1;
    if (std::all_of(m_answered.begin(), m_answered.end(), [](int a) { return a != 0; }))
        m_pCmbChannel->EnableWindow(1);
}

std::string CCodeVideoCfgEventImp::ComboText(CSFComboBox* combo, int index) const
{
    wchar_t text[kComboTextMax] = {0};
    // A negative index (no selection) or a negative return from the combo gives empty text.
    if (index < 0 || combo->GetLBText(index, text) < 0)
        return std::string();
    return QString::fromWCharArray(text).toUtf8().toStdString();
}

int CCodeVideoCfgEventImp::FindEncodeModeIndex(int key, bool sub) const
{
    return IndexOf(sub ? m_subEncodeKeys : m_mainEncodeKeys, key);
}

int CCodeVideoCfgEventImp::FindResolutionIndex(int key, bool sub) const
{
    return IndexOf(sub ? m_subResolutionKeys : m_mainResolutionKeys, key);
}

// No match gives 0, the first entry, as in IndexOf.
int CCodeVideoCfgEventImp::IndexOfText(CSFComboBox* combo, const std::string& text) const
{
    for (int i = 0; i < combo->GetCount(); ++i)
        if (ComboText(combo, i) == text)
            return i;
    return 0;
}

int CCodeVideoCfgEventImp::FindResolutionIndexByText(const std::string& text, bool sub) const
{
    return IndexOfText(sub ? m_pCmbSubResolution : m_pCmbMainResolution, text);
}

int CCodeVideoCfgEventImp::FindAudioEncodeIndex(const std::string& text, bool sub) const
{
    return IndexOfText(sub ? m_pCmbSubAudioEncode : m_pCmbMainAudioEncode, text);
}

// A zero maximum means the device gave none: 25 when the standard is 0, else 30. The range always
// starts at 1.
void CCodeVideoCfgEventImp::SetFrameRateRange(int videoStandard, int max, bool sub)
{
    if (max == 0)
        max = videoStandard == 0 ? 25 : 30;
    (sub ? m_pSldSubFrameRate : m_pSldMainFrameRate)->SetRange(1, max, 1);
}

void CCodeVideoCfgEventImp::ResetSlider(CSFSliderCtrl* slider, CSFStatic* label, int max, int* shown)
{
    slider->SetRange(0, max, 1);
    slider->SetPos(0);
    label->SetStaticText(L"0");
    *shown = 0;
}

// Resets the answer slots and the Regular stream's lists, then posts the main stream's queries.
// Each display posts the next link (EncodeMode leads to Resolution, Resolution to Frame), and the
// Sub1Ability answer starts the sub stream.
void CCodeVideoCfgEventImp::LoadChannel(int channel, bool refillChannelLists)
{
    m_nCurrentChannel = channel;
    std::shared_ptr<CLoginUILogic> logic = Logic();
    // Only a full refill rebuilds both channel lists, numbered from 1; without a logic object a
    // single channel is listed.
    if (refillChannelLists) {
        m_nImageChannel = channel;
        m_pCmbChannel->ResetContent();
        m_pCmbImageChannel->ResetContent();
        const int count = logic ? logic->GetChannelCount() : 1;
        for (int i = 0; i < count; ++i) {
            m_pCmbChannel->AddString(Number(i + 1).c_str());
            m_pCmbImageChannel->AddString(Number(i + 1).c_str());
        }
        m_pCmbChannel->SetCurSel(channel);
        m_pCmbImageChannel->SetCurSel(channel);
    }
    m_answered.fill(0);
    m_pCmbMainStreamType->ResetContent();
    m_pCmbMainStreamType->AddString(GetLangText(L"Regular"));
    std::shared_ptr<QXDEV_DSP_ENCODECAP> dsp = logic ? logic->GetDspCap() : nullptr;
    const int mask = dsp ? dsp->nStreamTypeMask : 0;
    // Extra types follow the device's mask: value 4 adds Motion, value 2 Alarm, so positions
    // depend on the mask (with only 2 set, Alarm is position 1).
    if (mask & 4)
        m_pCmbMainStreamType->AddString(GetLangText(L"Motion"));
    if (mask & 2)
        m_pCmbMainStreamType->AddString(GetLangText(L"Alarm"));
    m_pCmbMainStreamType->SetCurSel(0);
    m_pCmbMainStreamType->EnableWindow(1);
    m_pCmbMainCompression->ResetContent();
    m_mainEncodeKeys.clear();
    Query(0, "", 0, 0, 0, "", 0, "EncodeMode", true);
    ResetSlider(m_pSldMainFrameRate, m_pStcMainFrameRateValue, 100, &m_nMainFrameRate);
    Query(0, "", 0, 0, 0, "", 0, "BitRate", true);
    Query(0, "", 0, 0, 0, "", 0, "BitRateControl", true);
    ResetSlider(m_pSldMainQuality, m_pStcMainQualityValue, 100, &m_nMainQuality);
    Query(0, "", 0, 0, 0, "", 0, "ImageQuality", true);
    Query(0, "", 0, 0, 0, "", 0, "Sub1Ability", true);
}

// The answer's content is not read. Sub1VideoEnable is posted before Sub1AudioEnable, so when
// answers return in posting order ShowSub1AudioEnable finds the video box already set.
void CCodeVideoCfgEventImp::ShowSub1Ability(Json::Value)
{
    Query(0, "", 0, 0, 0, "", 0, "Sub1VideoEnable", true);
    m_pCmbSubStreamType->ResetContent();
    m_pCmbSubStreamType->AddString(GetLangText(L"Regular"));
    m_pCmbSubStreamType->SetCurSel(0);
    m_pCmbSubStreamType->EnableWindow(1);
    m_pCmbSubCompression->ResetContent();
    m_subEncodeKeys.clear();
    Query(0, "", 0, 0, 0, "", 0, "Sub1EncodeMode", true);
    ResetSlider(m_pSldSubFrameRate, m_pStcSubFrameRateValue, 100, &m_nSubFrameRate);
    Query(0, "", 0, 0, 0, "", 0, "Sub1BitRate", true);
    Query(0, "", 0, 0, 0, "", 0, "Sub1BitRateControl", true);
    // The slider stays disabled until its answer; ShowSub1ImageQuality resets it again.
    ResetSlider(m_pSldSubQuality, m_pStcSubQualityValue, 6, &m_nSubQuality);
    m_pSldSubQuality->EnableWindow(0);
    for (const char* item : {"Sub1ImageQuality", "AudioEnable", "Sub1AudioEnable", "Sub1AudioEncode"})
        Query(0, "", 0, 0, 0, "", 0, item, true);
    MarkAnswered(6);
}

// Refills a compression combo from entries named "0", "1", ... and returns their count; sel gets
// the Select key (0 when missing). With no entries the Select value is shown alone, disabled, and
// its key kept so SelectedKey still returns it.
int CCodeVideoCfgEventImp::FillEncodeModes(const Json::Value& item, const StreamView& v, int& sel)
{
    const int n = ListSize(item);
    v.compression->ResetContent();
    v.encodeKeys->clear();
    for (int i = 0; i < n; ++i) {
        const Json::Value& entry = Member(item, std::to_string(i).c_str());
        v.compression->AddString(Wide(TextOf(Member(entry, "value"))).c_str());
        v.encodeKeys->push_back(IntOf(Member(entry, "key")));
    }
    const Json::Value& select = Member(item, "Select");
    sel = IntOf(Member(select, "key"));
    if (n == 0) {
        v.compression->AddString(Wide(TextOf(Member(select, "value"))).c_str());
        v.encodeKeys->push_back(sel);
        v.compression->EnableWindow(0);
    }
    return n;
}

// Any key other than kCbrOnlyKey re-enables both radios but leaves the quality slider to the
// rate-control logic.
void CCodeVideoCfgEventImp::ApplyCbrRule(int key, bool sub)
{
    const StreamView v = Stream(sub);
    if (key == kCbrOnlyKey) {
        v.cbr->SetCheck(1);
        v.vbr->SetCheck(0);
        v.cbr->EnableWindow(0);
        v.vbr->EnableWindow(0);
        v.quality->EnableWindow(0);
    } else {
        v.cbr->EnableWindow(1);
        v.vbr->EnableWindow(1);
    }
}

// Shows the main compression list, then clears the resolution list and queries it for the selected
// compression's text. An empty list disables the stream-type combo; with Type20 1 and a
// non-Regular type, the compression combo is disabled, as it shows the Regular stream's list.
void CCodeVideoCfgEventImp::ShowEncodeMode(Json::Value answer, bool)
{
    const StreamView v = Stream(false);
    v.type->EnableWindow(1);
    v.compression->EnableWindow(1);
    const int t = v.type->GetCurSel();
    const Json::Value& item = Member(answer, "EncodeMode");
    int sel = 0;
    if (FillEncodeModes(item, v, sel) > 0) {
        v.compression->SetCurSel(FindEncodeModeIndex(sel, false));
        Enable(v.compression, BoolOf(Member(item, "Enable")));
        ApplyCbrRule(sel, false);
        if (Type20() == 1 && t != 0)
            v.compression->EnableWindow(0);
    } else {
        v.type->EnableWindow(0);
    }
    *v.encodeKey = sel;
    const std::string text = ComboText(v.compression, v.compression->GetCurSel());
    for (CSFStatic* s : {m_pStcMainIFrameInterval, m_pStcMainIFrameRange, m_pStcMainSVC})
        s->ShowWindow(0);
    m_pEdtMainIFrameInterval->ShowWindow(0);
    m_pCmbMainSVC->ShowWindow(0);
    LayoutEncodeTab(kEncodeLayoutWidth, kEncodeLayoutHeight);
    v.resolutionKeys->clear();
    v.resolution->ResetContent();
    Query(t, text, VideoStandard(), 0, 0, "", 0, "Resolution", false);
    MarkAnswered(0);
}

// Sub counterpart of ShowEncodeMode without stream-type handling; its resolution query uses the
// argument positions of the sub query in OnCompressionChanged, with stream type 0.
void CCodeVideoCfgEventImp::ShowSub1EncodeMode(Json::Value answer)
{
    const StreamView v = Stream(true);
    v.compression->EnableWindow(1);
    const Json::Value& item = Member(answer, "Sub1EncodeMode");
    int sel = 0;
    if (FillEncodeModes(item, v, sel) > 0) {
        v.compression->SetCurSel(FindEncodeModeIndex(sel, true));
        Enable(v.compression, BoolOf(Member(item, "Enable")));
        ApplyCbrRule(sel, true);
    }
    *v.encodeKey = sel;
    const std::string text = ComboText(v.compression, v.compression->GetCurSel());
    for (CSFStatic* s : {m_pStcSubIFrameInterval, m_pStcSubIFrameRange, m_pStcSubSVC})
        s->ShowWindow(0);
    m_pEdtSubIFrameInterval->ShowWindow(0);
    m_pCmbSubSVC->ShowWindow(0);
    v.resolutionKeys->clear();
    v.resolution->ResetContent();
    Query(0, "", 0, VideoStandard(), 0, text, 0, "Sub1Resolution", true);
    MarkAnswered(12);
}

// Fills the resolution list and selects the device's choice; an answer without entries
// shows the selected one alone, disabled.
void CCodeVideoCfgEventImp::FillResolutions(const Json::Value& item, const StreamView& v, int& selKey)
{
    v.resolution->EnableWindow(1);
    const int n = ListSize(item);
    v.resolution->ResetContent();
    v.resolutionKeys->clear();
    for (int i = 0; i < n; ++i) {
        const Json::Value& entry = Member(item, std::to_string(i).c_str());
        v.resolution->AddString(Wide(ConvertResolutionName(TextOf(Member(entry, "value")))).c_str());
        v.resolutionKeys->push_back(IntOf(Member(entry, "key")));
    }
    const Json::Value& select = Member(item, "Select");
    selKey = IntOf(Member(select, "key"));
    const std::string selValue = TextOf(Member(select, "value"));
    if (n == 0) {
        v.resolution->AddString(Wide(ConvertResolutionName(selValue)).c_str());
        v.resolutionKeys->push_back(selKey);
        v.resolution->EnableWindow(0);
        return;
    }
    const bool sub = v.resolution == m_pCmbSubResolution;
    // A negative Select key makes the match go by text, otherwise by key; either search falls back
    // to the first entry.
    v.resolution->SetCurSel(selKey < 0 ? FindResolutionIndexByText(selValue, sub) : FindResolutionIndex(selKey, sub));
    v.resolution->EnableWindow(1);
}

// Shows the main resolution list, then queries the frame range for the selected key. After a
// stream-type change with Type20 1 and a non-Regular type, the list is replaced by a query for the
// Regular stream's list and the flag cleared; that later answer is filled in, disabled, and
// returns before the Frame query and MarkAnswered.
void CCodeVideoCfgEventImp::ShowResolution(Json::Value answer, int streamType, bool)
{
    const StreamView v = Stream(false);
    const Json::Value& item = Member(answer, "Resolution");
    int selKey = 0;
    FillResolutions(item, v, selKey);
    if (ListSize(item) > 0) {
        if (m_bStreamTypeChanged) {
            // The Regular stream's list stands for the other types on these devices.
            if (Type20() == 1 && streamType != 0) {
                v.resolution->ResetContent();
                v.resolutionKeys->clear();
                Query(0, ComboText(v.compression, v.compression->GetCurSel()), VideoStandard(), 0, 0, "", 0,
                      "Resolution", false);
                m_bStreamTypeChanged = 0;
            }
        } else if (Type20() == 1 && v.type->GetCurSel() != 0) {
            v.resolution->EnableWindow(0);
            return;
        }
    }
    // The key goes in the fourth argument, as OnResolutionChanged passes it.
    Query(streamType, "", 0, selKey, 0, "", 0, "Frame", true);
    MarkAnswered(1);
}

void CCodeVideoCfgEventImp::ShowSub1Resolution(Json::Value answer)
{
    int selKey = 0;
    FillResolutions(Member(answer, "Sub1Resolution"), Stream(true), selKey);
    // The selected key rides in the last numeric argument, as OnResolutionChanged does for the sub
    // stream.
    Query(0, "", 0, 0, 0, "", selKey, "Sub1Frame", true);
    MarkAnswered(13);
}

// Example: Max 25 and nFrameRate 30 give range 1..25, position 25 and the range label " (25~150)".
// A zero nFrameRate resets and disables the slider whatever abFrameRate says.
void CCodeVideoCfgEventImp::ShowFrameOf(const Json::Value& item, bool sub)
{
    const StreamView v = Stream(sub);
    v.frameRate->EnableWindow(1);
    const int standard = VideoStandard();
    const int max = IntOf(Member(item, "Max"));
    SetFrameRateRange(standard, max, sub);
    const int cur = IntOf(Member(item, "nFrameRate"));
    v.frameRate->EnableWindow(BoolOf(Member(item, "abFrameRate")) ? 1 : 0);
    if (cur != 0) {
        const int top = max != 0 ? max : (standard == 0 ? 25 : 30);
        const int p = max != 0 && max < cur ? max : cur;
        v.frameRate->SetRange(1, top, 1);
        v.frameRate->SetPos(p);
        v.frameRateValue->SetStaticText(Number(p).c_str());
        *v.frameRateShown = p;
        v.iFrameRange->SetStaticText((L" (" + Number(p) + L"~150)").c_str());
    } else {
        ResetSlider(v.frameRate, v.frameRateValue, 100, v.frameRateShown);
        v.frameRate->EnableWindow(0);
    }
}

void CCodeVideoCfgEventImp::ShowFrame(Json::Value answer, int, bool)
{
    ShowFrameOf(Member(answer, "Frame"), false);
    MarkAnswered(2);
}

void CCodeVideoCfgEventImp::ShowSub1Frame(Json::Value answer, int)
{
    ShowFrameOf(Member(answer, "Sub1Frame"), true);
    MarkAnswered(14);
}

// Lists the table run between nMinBitRate and nMaxBitRate plus "Customized" at position count.
// Example: min 64, max 2048 give first 2, last 21, 20 entries (64..2048) and Customized at 20.
void CCodeVideoCfgEventImp::ShowBitRateOf(const Json::Value& item, bool sub)
{
    const StreamView v = Stream(sub);
    v.bitRate->EnableWindow(1);
    v.bitRate->ResetContent();
    const int min = IntOf(Member(item, "nMinBitRate"));
    const int max = IntOf(Member(item, "nMaxBitRate"));
    *v.minRate = min;
    *v.maxRate = max;
    // first is the lowest table index not below min (min 50 gives 2, the 64 entry); last is the
    // highest not above max, -1 when max is under 32, leaving only Customized.
    int first = 0, last = -1;
    for (int i = 0; i < kBitRateSteps - 1; ++i)
        if (min >= BitRateSteps[i])
            first = min == BitRateSteps[i] ? i : i + 1;
    for (int i = kBitRateSteps - 1; i >= 0; --i)
        if (max >= BitRateSteps[i]) {
            last = i;
            break;
        }
    *v.firstStep = first;
    *v.lastStep = last;
    int count = 0;
    for (int i = first; i <= last; ++i, ++count)
        v.bitRate->AddString(Number(BitRateSteps[i]).c_str());
    v.bitRate->AddString(GetLangText(L"Customized"));

    // In range, the downward search selects an equal table value (1024 is index 17, list position
    // 15 when first is 2) or marks a rate between values custom (1000 stops at 896 and shows 1000
    // in the edit). Out of range, the midpoint goes to the highest index not above it.
    const int rate = IntOf(Member(item, "nBitRate"));
    int cur = rate;
    bool outOfRange = false, found = false;
    if (max > 0) {
        if (cur > max || cur < min) {
            outOfRange = true;
            // Summed in 64 bits so large limits cannot overflow; min 64 and max 2048 give 1056.
            cur = int((static_cast<long long>(max) + min) / 2);
        }
        for (int i = kBitRateSteps - 1; i >= 0 && !found; --i) {
            if (outOfRange) {
                if (cur >= BitRateSteps[i]) {
                    cur = i;
                    found = true;
                }
            } else if (cur == BitRateSteps[i]) {
                cur = i;
                *v.customRateFlag = 0;
                found = true;
            } else if (cur > BitRateSteps[i]) {
                *v.customRateFlag = 1;
                found = true;
            }
        }
    }
    if (!found) {
        // No table value fits: the device's own rate stays, as a custom one.
        *v.customRateFlag = 1;
        v.bitRate->SetCurSel(count);
        v.customRate->SetWindowTextW(Number(rate).c_str());
    } else if (outOfRange) {
        *v.customRateFlag = 0;
        // Never onto "Customized": that would stage a custom rate nobody entered.
        v.bitRate->SetCurSel(std::max(0, std::min(cur - first + 1, count - 1)));
        v.customRate->ShowWindow(0);
    } else if (*v.customRateFlag == 0) {
        v.bitRate->SetCurSel(cur - first);
        v.customRate->ShowWindow(0);
    } else {
        v.bitRate->SetCurSel(count);
        v.customRate->SetWindowTextW(Number(cur).c_str());
    }
    // abBitRate decides last whether the list can be changed.
    v.bitRate->EnableWindow(BoolOf(Member(item, "abBitRate")) ? 1 : 0);
}

void CCodeVideoCfgEventImp::ShowBitRate(Json::Value answer)
{
    ShowBitRateOf(Member(answer, "BitRate"), false);
    MarkAnswered(3);
}

void CCodeVideoCfgEventImp::ShowSub1BitRate(Json::Value answer)
{
    ShowBitRateOf(Member(answer, "Sub1BitRate"), true);
    MarkAnswered(15);
}

void CCodeVideoCfgEventImp::ShowRateControlOf(int v, bool sub)
{
    const StreamView s = Stream(sub);
    // 0 checks CBR; any other value checks VBR.
    s.cbr->SetCheck(v == 0 ? 1 : 0);
    s.vbr->SetCheck(v == 0 ? 0 : 1);
    *s.rateControl = v;
}

void CCodeVideoCfgEventImp::ShowBitRateControl(Json::Value answer)
{
    ShowRateControlOf(IntOf(Member(Member(answer, "BitRateControl"), "emBitRateControl")), false);
    MarkAnswered(4);
}

void CCodeVideoCfgEventImp::ShowSub1BitRateControl(Json::Value answer)
{
    ShowRateControlOf(IntOf(Member(Member(answer, "Sub1BitRateControl"), "emBitRateControl")), true);
    MarkAnswered(16);
}

// Shows the device's value on the slider and label; flag true first narrows the range to 1..6,
// otherwise the range of the earlier reset stays.
void CCodeVideoCfgEventImp::ShowImageQualityOf(const Json::Value& item, bool flag, bool sub)
{
    const StreamView v = Stream(sub);
    v.quality->EnableWindow(1);
    const int q = IntOf(Member(item, "emImageQuality"));
    if (flag)
        v.quality->SetRange(1, 6, 1);
    v.quality->SetPos(q);
    v.qualityValue->SetStaticText(Number(q).c_str());
    *v.qualityShown = q;
    v.quality->EnableWindow(BoolOf(Member(item, "abImageQuality")) ? 1 : 0);
    // Quality only matters under VBR: this setting decides.
    v.quality->EnableWindow(*v.rateControl != 0 ? 1 : 0);
    // Run last so a CBR-only compression disables the slider again whatever the rate control says.
    ApplyCbrRule(*v.encodeKey, sub);
}

void CCodeVideoCfgEventImp::ShowImageQuality(Json::Value answer, bool flag)
{
    ShowImageQualityOf(Member(answer, "ImageQuality"), flag, false);
    MarkAnswered(5);
}

void CCodeVideoCfgEventImp::ShowSub1ImageQuality(Json::Value answer)
{
    // Widened to 0..100 here; ShowImageQualityOf then narrows it to 1..6, as flag is passed true.
    ResetSlider(m_pSldSubQuality, m_pStcSubQualityValue, 100, &m_nSubQuality);
    m_pSldSubQuality->EnableWindow(1);
    ShowImageQualityOf(Member(answer, "Sub1ImageQuality"), true, true);
    MarkAnswered(17);
}

void CCodeVideoCfgEventImp::ShowAudioEnable(Json::Value answer)
{
    m_pChkMainAudio->SetCheck(BoolOf(Member(Member(answer, "MainStream"), "AudioEnable")) ? 1 : 0);
    MarkAnswered(7);
}

void CCodeVideoCfgEventImp::ShowSub1VideoEnable(Json::Value answer)
{
    // An unchecked video box leaves the audio box for ShowSub1AudioEnable to disable.
    const bool on = BoolOf(Member(Member(answer, "Sub1Stream"), "bVideoEnable"));
    m_pChkSubVideo->SetCheck(on ? 1 : 0);
    if (on)
        m_pChkSubAudio->EnableWindow(1);
    MarkAnswered(11);
}

// Without sub video the audio box is unchecked and disabled whatever the device says.
void CCodeVideoCfgEventImp::ShowSub1AudioEnable(Json::Value answer)
{
    m_pChkSubAudio->EnableWindow(1);
    int video = 0;
    m_pChkSubVideo->GetCheck(&video);
    if (video) {
        m_pChkSubAudio->SetCheck(BoolOf(Member(Member(answer, "Sub1Stream"), "Sub1AudioEnable")) ? 1 : 0);
    } else {
        m_pChkSubAudio->SetCheck(0);
        m_pChkSubAudio->EnableWindow(0);
    }
    MarkAnswered(8);
}

// A negative Select key picks the entry by text, otherwise by key; an empty list leaves the combo
// empty and disabled while the key list still holds the Select key.
void CCodeVideoCfgEventImp::ShowAudioEncodeOf(const Json::Value& item, const Json::Value& frequency, bool sub)
{
    CSFComboBox* combo = sub ? m_pCmbSubAudioEncode : m_pCmbMainAudioEncode;
    std::vector<int>& keys = sub ? m_subAudioKeys : m_mainAudioKeys;
    combo->EnableWindow(1);
    (sub ? m_nSubFrequency : m_nMainFrequency) = IntOf(Member(Member(frequency, "Select"), "value"));
    const Json::Value& select = Member(item, "Select");
    const int selKey = IntOf(Member(select, "key"));
    const std::string selText = TextOf(Member(select, "value"));
    const int n = ListSize(item);
    combo->ResetContent();
    keys.clear();
    int match = -1;
    for (int i = 0; i < n; ++i) {
        const Json::Value& entry = Member(item, std::to_string(i).c_str());
        const int key = IntOf(Member(entry, "key"));
        if (key == selKey)
            match = i;
        combo->AddString(Wide(TextOf(Member(entry, "value"))).c_str());
        keys.push_back(key);
    }
    if (n == 0) {
        keys.push_back(selKey);
        combo->EnableWindow(0);
    } else {
        const int sel = selKey < 0 ? FindAudioEncodeIndex(selText, sub) : match;
        // The first entry added became the current one; no matching key means no choice.
        if (sel < 0)
            ClearComboSelection(combo);
        else
            combo->SetCurSel(sel);
        combo->EnableWindow(1);
    }
    MarkAnswered(sub ? 10 : 9);
    // Continues the chain with the Select key in the last numeric argument: the sub answer queries
    // AudioEncode, the main one AudioSF.
    if (sub)
        Query(0, "", 0, 0, 0, "", selKey, "AudioEncode", true);
    else
        Query(0, "", 0, 0, 0, "", selKey, "AudioSF", true);
}

void CCodeVideoCfgEventImp::ShowAudioEncode(Json::Value answer)
{
    ShowAudioEncodeOf(Member(answer, "AudioEncode"), Member(answer, "AudioFrequency"), false);
}

void CCodeVideoCfgEventImp::ShowSub1AudioEncode(Json::Value answer)
{
    ShowAudioEncodeOf(Member(answer, "Sub1AudioEncode"), Member(answer, "Sub1AudioFrequency"), true);
}

// Adds the frequencies recorded for the format whose name equals the encode combo's text, cut to
// 20 characters, and returns the position of the value equal to selected (0 when none is); -1
// means the name is not in AudioFormatNames and nothing was added.
int CCodeVideoCfgEventImp::AddFrequencies(CSFComboBox* combo, CSFComboBox* encode, int selected)
{
    std::string name = ComboText(encode, encode->GetCurSel());
    name = QString::fromStdString(name).left(20).toStdString();
    int sel = -1;
    for (int row = 0; row < kAudioFormats; ++row) {
        if (name != AudioFormatNames[row])
            continue;
        sel = 0;
        for (int i = 0; i < m_frequencyCounts[row]; ++i) {
            combo->AddString(Number(m_frequencies[row][i]).c_str());
            if (m_frequencies[row][i] == selected && sel == 0)
                sel = i;
        }
    }
    return sel;
}

void CCodeVideoCfgEventImp::FillFrequencies(CSFComboBox* combo, CSFComboBox* encode, int selected)
{
    const int sel = AddFrequencies(combo, encode, selected);
    if (sel >= 0)
        combo->SetCurSel(sel);
}

// Rebuilds the per-format frequency lists from the device record, then fills both frequency combos
// for the formats their encode combos show.
void CCodeVideoCfgEventImp::ShowAudioFrequency(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> record)
{
    if (m_bHideAudioFrequency) {
        for (CSFComboBox* c : {m_pCmbMainAudioFrequency, m_pCmbSubAudioFrequency})
            c->ShowWindow(0);
        for (CSFStatic* s : {m_pStcMainAudioFrequency, m_pStcSubAudioFrequency})
            s->ShowWindow(0);
        return;
    }
    m_pCmbMainAudioFrequency->ResetContent();
    m_pCmbSubAudioFrequency->ResetContent();
    std::fill(std::begin(m_frequencyCounts), std::end(m_frequencyCounts), 0);
    // The count comes from the device: never past the entries the record holds.
    const int count = record ? std::max(0, std::min(record->nCount, QXNET_MAX_AUDIO_ENCODE)) : 0;
    // A single entry with format 0 is treated as no list: both combos stay empty and disabled.
    const bool none = count == 1 && record->stuFormats[0].emFormat == 0;
    for (CSFComboBox* c : {m_pCmbMainAudioFrequency, m_pCmbSubAudioFrequency})
        c->EnableWindow(none ? 0 : 1);
    if (none)
        return;
    // Entries are grouped by the table position of their format code; codes absent from
    // AudioFormatCodes are skipped and each format keeps at most kAudioFrequencies values. Only
    // counts are reset, so rows are overwritten from the start.
    for (int i = 0; i < count; ++i) {
        const NET_AUDIO_ENCODE_FORMAT& entry = record->stuFormats[i];
        const int* code = std::find(std::begin(AudioFormatCodes), std::end(AudioFormatCodes), entry.emFormat);
        if (code == std::end(AudioFormatCodes))
            continue;
        const int row = int(code - std::begin(AudioFormatCodes));
        if (m_frequencyCounts[row] < kAudioFrequencies)
            m_frequencies[row][m_frequencyCounts[row]++] = entry.nFrequency;
    }
    // Selection uses whatever frequency ShowAudioEncodeOf last stored in these fields.
    FillFrequencies(m_pCmbMainAudioFrequency, m_pCmbMainAudioEncode, m_nMainFrequency);
    FillFrequencies(m_pCmbSubAudioFrequency, m_pCmbSubAudioEncode, m_nSubFrequency);
}

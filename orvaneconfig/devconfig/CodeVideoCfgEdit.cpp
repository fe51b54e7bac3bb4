// The Encode tab's editing and saving: the combo and bit-rate radio handlers, the
// queries a change makes, the collector that stages the tab's values and the OK button.
// Staging always comes before the queries that depend on it: both go to the device loop,
// which runs them in the order posted.
#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

#include "CodeVideoCfgEventImp.h"
#include "LoginUILogic.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"

namespace {

constexpr int kCbrOnlyKey = 5;
// The custom bit-rate edit is read up to this many characters.
constexpr int kCustomRateChars = 9;
constexpr int kWatermarkChars = 4095;

enum ComboId : int {
    kCmbMainStreamType = 1021,
    kCmbMainCompression = 1022,
    kCmbMainBitRate = 1027,
    kCmbMainResolution = 1028,
    kCmbSubBitRate = 1029,
    kCmbSubResolution = 1031,
    kCmbSubCompression = 1035,
    kCmbSubStreamType = 1036,
    kCmbChannel = 1114,
    kCmbMainAudioEncode = 1123,
    kCmbSubAudioEncode = 1124,
};

enum RadioId : int { kRadMainCBR = 1023, kRadMainVBR = 1024, kRadSubVBR = 1033, kRadSubCBR = 1034 };

std::string Utf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toUtf8().toStdString();
}

Json::Value Select(int key)
{
    Json::Value v;
    v["Select"]["key"] = key;
    return v;
}

Json::Value Select(int key, const std::string& text)
{
    Json::Value v = Select(key);
    v["Select"]["value"] = text;
    return v;
}

Json::Value Member(const char* name, Json::Value inner)
{
    Json::Value v(Json::objectValue);
    v[name] = std::move(inner);
    return v;
}

Json::Value Member(const char* name, const char* field, int value)
{
    Json::Value inner(Json::objectValue);
    inner[field] = value;
    return Member(name, inner);
}

int CheckOf(CSFCheckBox* box)
{
    int on = 0;
    box->GetCheck(&on);
    return on != 0 ? 1 : 0;
}

} // namespace

void CCodeVideoCfgEventImp::SelectChanged(int id, int index)
{
    switch (id) {
    case kCmbChannel:
        // The values on screen belong to the channel being left.
        StageEncodeSettings();
        m_nCurrentChannel = index;
        ReloadChannel(index);
        break;
    case kCmbMainStreamType:
        OnStreamTypeChanged(index);
        break;
    case kCmbMainCompression:
    case kCmbSubCompression:
        StageEncodeSettings();
        OnCompressionChanged(index, id == kCmbSubCompression);
        break;
    case kCmbMainResolution:
    case kCmbSubResolution:
        StageEncodeSettings();
        OnResolutionChanged(index, id == kCmbSubResolution);
        break;
    case kCmbMainBitRate:
    case kCmbSubBitRate:
        OnCustomBitRate(id == kCmbSubBitRate);
        break;
    case kCmbMainAudioEncode:
    case kCmbSubAudioEncode:
        OnAudioEncodeChanged(id == kCmbSubAudioEncode);
        break;
    case kCmbSubStreamType:
        break;
    default:
        // The IMAGE tab's combos (image channel, BLC mode, profile).
        OnImageComboChanged(id, index);
        break;
    }
}

void CCodeVideoCfgEventImp::ReloadChannel(int channel)
{
    m_pCmbChannel->EnableWindow(0);
    LoadChannel(channel, false);
}

void CCodeVideoCfgEventImp::OnStreamTypeChanged(int index)
{
    m_bStreamTypeChanged = 1;
    m_pCmbMainCompression->EnableWindow(0);
    m_pCmbMainCompression->ResetContent();
    m_mainEncodeKeys.clear();
    Query(index, "", 0, 0, 0, "", 0, "EncodeMode", false);
    if (Type20() == 1 && index != 0) {
        // These devices show the Regular stream's compression for the other types: its
        // answer, asked last, is shown last.
        m_pCmbMainCompression->ResetContent();
        m_mainEncodeKeys.clear();
        Query(0, "", 0, 0, 0, "", 0, "EncodeMode", false);
    }
    for (const char* item : {"BitRateControl", "ImageQuality", "BitRate"})
        Query(index, "", 0, 0, 0, "", 0, item, false);
}

void CCodeVideoCfgEventImp::OnCompressionChanged(int index, bool sub)
{
    const StreamView v = Stream(sub);
    const int key = index >= 0 && size_t(index) < v.encodeKeys->size() ? (*v.encodeKeys)[size_t(index)] : -1;
    *v.encodeKey = key;
    const int t = m_pCmbMainStreamType->GetCurSel();
    const int st = m_pCmbSubStreamType->GetCurSel();
    // The main stream's items name the stream type in a1, the sub stream's in a4.
    const int a1 = sub ? 0 : t, a4 = sub ? st : 0;
    const std::string text = ComboText(v.compression, v.compression->GetCurSel());
    v.resolutionKeys->clear();
    v.resolution->ResetContent();
    if (sub)
        Query(0, "", 0, VideoStandard(), st, text, 0, "Sub1Resolution", true);
    else
        Query(t, text, VideoStandard(), 0, 0, "", 0, "Resolution", false);
    int& lock = sub ? m_bSubCbrLock : m_bMainCbrLock;
    if (key == kCbrOnlyKey) {
        // CBR checked, both radios and the quality slider disabled.
        ApplyCbrRule(key, sub);
        lock = 1;
        SetBitRateControl(0, sub);
    } else {
        lock = 0;
        Query(a1, "", 0, 0, a4, "", 0, sub ? "Sub1BitRateControl" : "BitRateControl", false);
        Query(a1, "", 0, 0, a4, "", 0, sub ? "Sub1ImageQuality" : "ImageQuality", false);
    }
    Query(a1, "", 0, 0, a4, "", 0, sub ? "Sub1BitRate" : "BitRate", false);
}

void CCodeVideoCfgEventImp::OnResolutionChanged(int index, bool sub)
{
    const StreamView v = Stream(sub);
    const int key = index >= 0 && size_t(index) < v.resolutionKeys->size() ? (*v.resolutionKeys)[size_t(index)] : -1;
    if (sub) {
        const int st = m_pCmbSubStreamType->GetCurSel();
        Query(0, "", 0, 0, st, "", key, "Sub1Frame", false);
        Query(0, "", 0, 0, st, "", 0, "Sub1BitRate", false);
        return;
    }
    const int t = m_pCmbMainStreamType->GetCurSel();
    Query(t, "", 0, key, 0, "", 0, "Frame", false);
    Query(t, "", 0, 0, 0, "", 0, "BitRate", false);
}

void CCodeVideoCfgEventImp::OnFrameRateMoved(int, bool sub)
{
    // Only the main stream's slider asks again; the sub stream's limit follows it.
    if (sub)
        return;
    const int t = m_pCmbMainStreamType->GetCurSel();
    const int vs = VideoStandard();
    // List positions, as the device takes them here.
    const int r = m_pCmbMainResolution->GetCurSel();
    const int rs = m_pCmbSubResolution->GetCurSel();
    Query(t, "", vs, r, 0, "", 0, "BitRate", true);
    Query(t, "", vs, r, 0, "", rs, "Sub1Frame", true);
}

void CCodeVideoCfgEventImp::SetBitRateControl(int value, bool sub)
{
    (sub ? m_nSubRateControl : m_nMainRateControl) = value;
    (sub ? m_pSldSubQuality : m_pSldMainQuality)->EnableWindow(value != 0 ? 1 : 0);
}

int CCodeVideoCfgEventImp::GetImageChannelIndex() const
{
    return m_pCmbImageChannel->GetCurSel();
}

void CCodeVideoCfgEventImp::OnCustomBitRate(bool sub)
{
    const StreamView v = Stream(sub);
    const bool custom = IsCustomizedSelected(v.bitRate);
    *v.customRateFlag = custom ? 1 : 0;
    v.customRate->ShowWindow(custom ? 1 : 0);
}

void CCodeVideoCfgEventImp::ClearComboSelection(CSFComboBox* combo)
{
    if (auto* box = dynamic_cast<QComboBox*>(combo)) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(-1);
    }
}

void CCodeVideoCfgEventImp::OnAudioEncodeChanged(bool sub)
{
    if (m_bHideAudioFrequency)
        return;
    CSFComboBox* frequencies = sub ? m_pCmbSubAudioFrequency : m_pCmbMainAudioFrequency;
    frequencies->ResetContent();
    AddFrequencies(frequencies, sub ? m_pCmbSubAudioEncode : m_pCmbMainAudioEncode, 0);
    // The user picks the frequency of the new format.
    ClearComboSelection(frequencies);
}

bool CCodeVideoCfgEventImp::OnBitRateRadio(int check, int id)
{
    if (id != kRadMainCBR && id != kRadMainVBR && id != kRadSubCBR && id != kRadSubVBR)
        return false;
    const bool sub = id == kRadSubCBR || id == kRadSubVBR;
    const bool cbrClicked = id == kRadMainCBR || id == kRadSubCBR;
    const StreamView v = Stream(sub);
    CSFRadioBox* clicked = cbrClicked ? v.cbr : v.vbr;
    CSFRadioBox* other = cbrClicked ? v.vbr : v.cbr;
    // The lock outlives a reload; it holds only while the stream still shows the CBR-only
    // compression, or another channel's or device's stream could never leave CBR.
    if ((sub ? m_bSubCbrLock : m_bMainCbrLock) && *v.encodeKey == kCbrOnlyKey) {
        // The compression allows CBR only: the click is undone.
        clicked->SetCheck(check ? 0 : 1);
        other->SetCheck(check ? 1 : 0);
        return true;
    }
    if (!check) {
        clicked->SetCheck(1);
        return true;
    }
    other->SetCheck(0);
    SetBitRateControl(cbrClicked ? 0 : 1, sub);
    return true;
}

int CCodeVideoCfgEventImp::SelectedKey(CSFComboBox* combo, const std::vector<int>& keys) const
{
    // No selection (-1) reads like one past the list.
    const int index = combo->GetCurSel();
    return index >= 0 && size_t(index) < keys.size() ? keys[size_t(index)] : -1;
}

void CCodeVideoCfgEventImp::StageItem(int b1, int b2, int b3, int b4, const char* item, Json::Value value)
{
    if (std::shared_ptr<CLoginUILogic> logic = Logic())
        logic->SetConfig(m_nCurrentChannel, b1, b2, b3, b4, item, std::move(value));
}

// Rows of one stream: compression, frame rate, bit-rate control, quality, resolution, bit
// rate. The main stream's items name its type in b1; the sub stream's in b3, but its
// quality and bit rate in b1.
void CCodeVideoCfgEventImp::StageStream(bool sub, int t, int st, int vs, int df)
{
    const StreamView v = Stream(sub);
    const std::string prefix = sub ? "Sub1" : "";
    auto name = [&prefix](const char* base) { return prefix + base; };
    const int b1 = sub ? 0 : t, b3 = sub ? st : 0, typeArg = sub ? st : t;

    std::string item = name("EncodeMode");
    StageItem(b1, 0, b3, df, item.c_str(), Member(item.c_str(), Select(SelectedKey(v.compression, *v.encodeKeys))));
    item = name("Frame");
    StageItem(b1, 0, b3, df, item.c_str(), Member(item.c_str(), "nFrameRate", v.frameRate->GetPos()));

    // The I-frame interval and SVC rows are not offered.
    if (sub) {
        m_pStcSubIFrameInterval->ShowWindow(0);
        m_pEdtSubIFrameInterval->ShowWindow(0);
        m_pStcSubIFrameRange->ShowWindow(0);
        m_pStcSubSVC->ShowWindow(0);
        m_pCmbSubSVC->ShowWindow(0);
    } else {
        m_pStcMainIFrameInterval->ShowWindow(0);
        m_pEdtMainIFrameInterval->ShowWindow(0);
        m_pStcMainIFrameRange->ShowWindow(0);
        m_pStcMainSVC->ShowWindow(0);
        m_pCmbMainSVC->ShowWindow(0);
        LayoutEncodeTab(kEncodeLayoutWidth, kEncodeLayoutHeight);
    }

    const int control = v.cbr->GetCheck() ? 0 : 1;
    item = name("BitRateControl");
    StageItem(b1, 0, b3, 0, item.c_str(), Member(item.c_str(), "emBitRateControl", control));
    item = name("ImageQuality");
    // Under CBR the quality is not given.
    StageItem(typeArg, 0, 0, 0, item.c_str(),
              Member(item.c_str(), "emImageQuality", control == 1 ? v.quality->GetPos() : -1));
    item = name("Resolution");
    StageItem(b1, vs, b3, df, item.c_str(),
              Member(item.c_str(),
                     Select(SelectedKey(v.resolution, *v.resolutionKeys),
                            ComboText(v.resolution, v.resolution->GetCurSel()))));
    item = name("BitRate");
    const std::string rate = *v.customRateFlag ? Utf8(EditText(v.customRate, kCustomRateChars))
                                               : ComboText(v.bitRate, v.bitRate->GetCurSel());
    StageItem(typeArg, 0, 0, 0, item.c_str(), Member(item.c_str(), "nBitRate", ReadDecimal(rate)));
}

bool CCodeVideoCfgEventImp::StageEncodeSettings()
{
    const int t = m_pCmbMainStreamType->GetCurSel();
    const int st = m_pCmbSubStreamType->GetCurSel();
    const int vs = VideoStandard();
    const int df = Type20();
    StageStream(false, t, st, vs, df);
    StageStream(true, t, st, vs, df);

    StageItem(0, 0, st, 0, "AudioEnable", Member("MainStream", "AudioEnable", CheckOf(m_pChkMainAudio)));
    StageItem(0, 0, st, 0, "Sub1VideoEnable", Member("Sub1Stream", "bVideoEnable", CheckOf(m_pChkSubVideo)));
    StageItem(0, 0, st, 0, "Sub1AudioEnable", Member("Sub1Stream", "Sub1AudioEnable", CheckOf(m_pChkSubAudio)));
    StageItem(0, vs, st, df, "AudioEncode",
              Member("AudioEncode",
                     Select(SelectedKey(m_pCmbMainAudioEncode, m_mainAudioKeys),
                            ComboText(m_pCmbMainAudioEncode, m_pCmbMainAudioEncode->GetCurSel()))));
    StageItem(0, vs, st, df, "Sub1AudioEncode",
              Member("Sub1AudioEncode",
                     Select(SelectedKey(m_pCmbSubAudioEncode, m_subAudioKeys),
                            ComboText(m_pCmbSubAudioEncode, m_pCmbSubAudioEncode->GetCurSel()))));
    if (!m_bHideAudioFrequency) {
        Json::Value frequencies(Json::objectValue);
        frequencies["AudioFrequency"]["Select"]["value"]
            = ReadDecimal(ComboText(m_pCmbMainAudioFrequency, m_pCmbMainAudioFrequency->GetCurSel()));
        frequencies["Sub1AudioFrequency"]["Select"]["value"]
            = ReadDecimal(ComboText(m_pCmbSubAudioFrequency, m_pCmbSubAudioFrequency->GetCurSel()));
        StageItem(0, vs, st, df, "AudioSF", frequencies);
    }
    return true;
}

void CCodeVideoCfgEventImp::ShowBox(const wchar_t* text, const wchar_t* caption)
{
    const std::wstring t = GetLangText(text), c = GetLangText(caption);
    ShowMessageBox(t.c_str(), c.c_str(), GetUIWnd(), MSGBOX_OK);
}

void CCodeVideoCfgEventImp::OnBtnOK()
{
    if (m_bEncodeSavePending) {
        ShowBox(L"Setting,please wait...", L"Attention");
        return;
    }
    // The device's watermark setting alone must not block the save of a row the user never sees.
    if (m_pRadWatermark->IsWindowVisible() && m_pRadWatermark->GetCheck()
        && EditText(m_pEdtWatermarkText, kWatermarkChars).empty()) {
        ShowBox(L"Watermark cannot empty.", L"Attention");
        return;
    }
    StageEncodeSettings();
    std::shared_ptr<CLoginUILogic> logic = Logic();
    if (!logic)
        return;
    logic->SaveEnCodeInFor(m_nCurrentChannel, m_encodeRecords);
    m_bEncodeSavePending = 1;
}

void CCodeVideoCfgEventImp::ShowSaveEncodeInfoResult(bool ok)
{
    if (ok)
        ShowBox(L"Save successfully.", L"Success");
    else
        ShowBox(L"Failed to save.", L"Error");
    // Only now: an OK while the box was open still found the save under way.
    m_bEncodeSavePending = 0;
}

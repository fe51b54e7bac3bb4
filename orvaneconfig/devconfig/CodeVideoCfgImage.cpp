// The IMAGE tab: colour, colour mode, backlight and day/night of one profile of one channel,
// shown from the device's records and written back at every change; the Default button
// applies the device's factory colour. One setting-in-progress flag lets one save run at a
// time. The slider handler of the whole page lives here too.
#include <json/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodeVideoCfgEventImp.h"
#include "LoginUILogic.h"
#include "SFMessageLoop.h"
#include "common/LangText.h"
#include "qxconfigsdk.h"
#include "qxnetsdk.h"

using namespace LumivoBase;

namespace {

// Control ids as the dialog reports them; the click, combo and slider handlers below compare
// incoming ids against these values.
enum : int {
    ID_SLD_SATURATION = 1050,
    ID_SLD_GAMMA = 1051,
    ID_SLD_CONTRAST = 1052,
    ID_SLD_BRIGHTNESS = 1053,
    ID_SLD_BLCLEVEL = 1045,
    ID_SLD_MAINFRAMERATE = 1025,
    ID_SLD_MAINQUALITY = 1026,
    ID_SLD_SUBQUALITY = 1030,
    ID_SLD_SUBFRAMERATE = 1032,
    ID_RAD_BW = 1042,
    ID_RAD_AUTO = 1043,
    ID_RAD_COLOR = 1044,
    ID_RAD_BRIGHT = 1054,
    ID_RAD_SOFT = 1055,
    ID_RAD_STANDARD = 1056,
    ID_CMB_IMAGECHANNEL = 1057,
    ID_CMB_BLCMODE = 1058,
};
// Colour values in slider order: brightness, contrast, gamma, saturation.
const int kColourSliderIds[CCodeVideoCfgEventImp::kColourValues]
    = {ID_SLD_BRIGHTNESS, ID_SLD_CONTRAST, ID_SLD_GAMMA, ID_SLD_SATURATION};
// JSON keys looked up in the device's default VideoColor entry, in the same order as
// kColourSliderIds, so key i names the value of slider i.
const char* const kDefaultNames[CCodeVideoCfgEventImp::kColourValues]
    = {"Brightness", "Contrast", "Gamma", "Saturation"};
// Range a device default must fall in to be taken; a default of 150 or -1 is dropped, and the
// earlier m_default entry for that slider stays.
constexpr int kColourMin = 0;
constexpr int kColourMax = 100;
// Size of the answer buffer handed to QXNet_TransmitJson; its last byte is set to zero before
// parsing.
constexpr DWORD kAnswerBuffer = 32768;
constexpr int kDefaultWait = 5000;
constexpr int kBacklightOff = 1;
// The backlight modes the device keeps run from 1 to 4, and the BLC combo lists them from index 0,
// so combo index = mode - 1; modes 3 and 4 are the two that carry a level.
constexpr int kBacklightWdr = 3;
constexpr int kBacklightHlc = 4;
// Colour mode the Standard radio stands for; Soft is 1 and Bright 3, and a read mode of 0 is taken
// as no colour-mode support.
constexpr int kColourStandard = 2;

// Null controls are skipped, so the helper can be used on labels or sliders that a layout lacks.
template <class Ctrl> void Show(Ctrl* ctrl, bool show)
{
    if (ctrl)
        ctrl->ShowWindow(show ? 1 : 0);
}

void SetNumber(CSFStatic* label, int n)
{
    if (label)
        label->SetStaticText(std::to_wstring(n).c_str());
}

// Maps a slider index to the matching field of the colour record; 3 and any other value fall to
// saturation, so callers keep i within 0..kColourValues-1.
int& ColourField(tagNET_VIDEOIN_COLOR_INFO& r, int i)
{
    switch (i) {
    case 0:
        return r.nBrightness;
    case 1:
        return r.nContrast;
    case 2:
        return r.nGammaHue;
    default:
        return r.nSaturation;
    }
}

// A default the device named: a whole number the sliders can show, or nothing.
bool DefaultValue(const Json::Value& entry, const char* name, int& value)
{
    if (!entry.isMember(name))
        return false;
    const Json::Value& v = entry[name];
    // A string such as "50" is refused here; value is written only when every test passes, so a
    // refused entry leaves the caller's value as it was.
    if (!v.isNumeric() || !v.isConvertibleTo(Json::intValue))
        return false;
    const int n = v.asInt();
    if (n < kColourMin || n > kColourMax)
        return false;
    value = n;
    return true;
}

} // namespace

// Linear search over the four colour slider ids; -1 tells the slider handler that the id is not a
// colour slider.
int CCodeVideoCfgEventImp::ColourIndexOf(int id)
{
    for (int i = 0; i < kColourValues; ++i)
        if (kColourSliderIds[i] == id)
            return i;
    return -1;
}

CSFSliderCtrl* CCodeVideoCfgEventImp::ColourSlider(int i) const
{
    // No bounds check: i must lie in 0..kColourValues-1, and the array order matches
    // kColourSliderIds.
    CSFSliderCtrl* const sliders[kColourValues] = {m_pSldBrightness, m_pSldContrast, m_pSldGamma, m_pSldSaturation};
    return sliders[i];
}

CSFStatic* CCodeVideoCfgEventImp::ColourLabel(int i) const
{
    CSFStatic* const labels[kColourValues]
        = {m_pStcBrightnessValue, m_pStcContrastValue, m_pStcGammaValue, m_pStcSaturationValue};
    return labels[i];
}

// values must hold kColourValues ints in slider order; both the slider positions and the number
// labels are set from them.
void CCodeVideoCfgEventImp::ShowColourValues(const int values[kColourValues])
{
    for (int i = 0; i < kColourValues; ++i) {
        ColourSlider(i)->SetPos(values[i]);
        SetNumber(ColourLabel(i), values[i]);
    }
}

// Day/night mode 0 is colour, 1 auto, 2 black-and-white; any other value leaves all three
// unchecked.
void CCodeVideoCfgEventImp::CheckDayNight(int mode)
{
    m_pRadDayNightColor->SetCheck(mode == 0 ? 1 : 0);
    m_pRadDayNightAuto->SetCheck(mode == 1 ? 1 : 0);
    m_pRadDayNightBW->SetCheck(mode == 2 ? 1 : 0);
}

// Any mode other than 1 or 3 checks Standard, including 0 from a device without colour modes.
void CCodeVideoCfgEventImp::CheckColourMode(int mode)
{
    m_pRadColorSoft->SetCheck(mode == 1 ? 1 : 0);
    m_pRadColorBright->SetCheck(mode == 3 ? 1 : 0);
    m_pRadColorStandard->SetCheck(mode != 1 && mode != 3 ? 1 : 0);
}

// index is a BLC combo index. For 2 and 3 the level is loaded from the record's matching field
// into m_nBLCLevel, so m_pBacklight must be set for them; each shown caller checks this.
// Visibility changes only on tab 1, where the number label is hidden and the slider shows only for
// those two modes.
void CCodeVideoCfgEventImp::ShowBLCLevelOf(int index)
{
    const bool level = index == 2 || index == 3;
    if (level) {
        m_nBLCLevel = index == 2 ? m_pBacklight->nWideDynamicRange : m_pBacklight->nGlareInhibition;
        m_pSldBLCLevel->SetPos(m_nBLCLevel);
        SetNumber(m_pStcBLCValue, m_nBLCLevel);
    }
    if (CurrentTab == 1) {
        Show(m_pStcBLCValue, false);
        Show(m_pSldBLCLevel, level);
    }
}

// With the records gone the Save methods return without sending, and with m_bDataValid false the
// slider handler refuses moves on tab 1.
void CCodeVideoCfgEventImp::DropImageRecords()
{
    m_pColour.reset();
    m_pBacklight.reset();
    m_pDayNight.reset();
    m_pChannelName.reset();
    m_bDataValid = false;
}

// The channel is remembered before the request, so later saves and the FileManage tab use it; the
// answer comes back through ShowVedioChannelParams.
int CCodeVideoCfgEventImp::GetVedioChannelParams(int channel, int profile)
{
    m_nImageChannel = channel;
    // Until the answer is shown no control saves records of another channel or profile.
    DropImageRecords();
    if (std::shared_ptr<CLoginUILogic> logic = Logic())
        logic->GetVedioChannelParams(channel, profile);
    return 1;
}

bool CCodeVideoCfgEventImp::ShowVedioChannelParams(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                                   std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                                   std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight,
                                                   std::shared_ptr<AV_CFG_ChannelName> name, bool ok)
{
    // The colour record is required: without it or without the profile combo the read counts as
    // failed, yet the other records are still kept and shown.
    if (!colour || !m_pCmbConfigFile)
        ok = false;
    m_pColour = std::move(colour);
    m_pBacklight = std::move(backlight);
    m_pDayNight = std::move(dayNight);
    m_pChannelName = std::move(name);
    // Runs before the ok test, so the backlight and day/night controls follow whatever records
    // arrived, even when the read failed.
    ShowReadRecords();
    if (!ok) {
        m_bDataValid = false;
        ShowBox(L"Failed to get video effect.", L"Error");
        return false;
    }
    m_bDataValid = true;
    // Same order as kColourSliderIds, so m_current[i] belongs to slider i.
    m_current = {m_pColour->nBrightness, m_pColour->nContrast, m_pColour->nGammaHue, m_pColour->nSaturation};
    ShowColourValues(m_current.data());
    RestoreChannelName();
    m_nColorMode = m_pColour->emColorMode;
    // A mode of 0 disables the three colour-mode radios, and FillColour then leaves the record's
    // mode untouched.
    m_bColorModeSupported = m_nColorMode != 0;
    for (CSFRadioBox* r : {m_pRadColorStandard, m_pRadColorSoft, m_pRadColorBright})
        r->EnableWindow(m_bColorModeSupported ? 1 : 0);
    CheckColourMode(m_nColorMode);
    // The records just read are sent straight back through SaveVedioEffect, which also sets the
    // setting-in-progress flag.
    SaveVedioEffect();
    return true;
}

void CCodeVideoCfgEventImp::ShowReadRecords()
{
    // Values the device sent: an entry the controls lack leaves them as they are. A record
    // that was not read keeps its controls disabled, so nothing of it is saved.
    if (m_pColour && m_pCmbConfigFile && m_pColour->emProfile >= 0
        && m_pColour->emProfile < m_pCmbConfigFile->GetCount())
        m_pCmbConfigFile->SetCurSel(m_pColour->emProfile);
    // The day/night radios are enabled only when that record arrived; a mode outside 0..2 leaves
    // their checks as they are.
    for (CSFRadioBox* r : {m_pRadDayNightColor, m_pRadDayNightAuto, m_pRadDayNightBW})
        r->EnableWindow(m_pDayNight ? 1 : 0);
    if (m_pDayNight && m_pDayNight->emMode >= 0 && m_pDayNight->emMode <= 2)
        CheckDayNight(m_pDayNight->emMode);
    m_pCmbBLCMode->EnableWindow(m_pBacklight ? 1 : 0);
    m_pSldBLCLevel->EnableWindow(m_pBacklight ? 1 : 0);
    // Without a backlight record the mode is 0, below kBacklightOff, so the combo keeps its
    // selection. Example: mode 3 selects index 2 and loads the wide dynamic range level.
    const int mode = m_pBacklight ? m_pBacklight->emMode : 0;
    if (mode >= kBacklightOff && mode <= kBacklightHlc) {
        m_pCmbBLCMode->SetCurSel(mode - 1);
        ShowBLCLevelOf(mode - 1);
    }
}

bool CCodeVideoCfgEventImp::BeginSetting()
{
    // m_bSetting is the one setting-in-progress flag; while it is set each save is refused with a
    // box and false, so every caller decides what to restore. Nothing here clears it.
    if (m_bSetting) {
        ShowBox(L"Setting,please wait...", L"Attention");
        return false;
    }
    m_bSetting = 1;
    return true;
}

int CCodeVideoCfgEventImp::SelectedProfile() const
{
    // -1 when the combo is absent, and that value is then written as the records' profile.
    return m_pCmbConfigFile ? m_pCmbConfigFile->GetCurSel() : -1;
}

int CCodeVideoCfgEventImp::SelectedImageChannel() const
{
    return m_pCmbImageChannel ? m_pCmbImageChannel->GetCurSel() : -1;
}

void CCodeVideoCfgEventImp::FillColour()
{
    // The kept values in m_current go into the record, not the slider positions read back.
    for (int i = 0; i < kColourValues; ++i)
        ColourField(*m_pColour, i) = m_current[size_t(i)];
    if (m_bColorModeSupported)
        m_pColour->emColorMode = m_nColorMode;
    m_pColour->emProfile = SelectedProfile();
}

void CCodeVideoCfgEventImp::FillBacklight()
{
    // The device keeps a level of one byte.
    const int level = m_nBLCLevel & 0xFF;
    // Combo index 0..3 becomes mode 1..4. Only indices 2 and 3 also store the level, so modes 1
    // and 2 keep the levels as read. Example: m_nBLCLevel 300 with index 2 stores 44 (300 & 0xFF).
    // Any other index leaves emMode as read.
    switch (m_pCmbBLCMode->GetCurSel()) {
    case 0:
        m_pBacklight->emMode = 1;
        break;
    case 1:
        m_pBacklight->emMode = 2;
        break;
    case 2:
        m_pBacklight->emMode = kBacklightWdr;
        m_pBacklight->nWideDynamicRange = level;
        break;
    case 3:
        m_pBacklight->emMode = kBacklightHlc;
        m_pBacklight->nGlareInhibition = level;
        break;
    default:
        break;
    }
    m_pBacklight->nSaveFlag = 1;
    m_pBacklight->emProfile = SelectedProfile();
}

void CCodeVideoCfgEventImp::FillDayNight()
{
    // Colour wins over auto; with neither checked the mode is 2.
    m_pDayNight->emMode = m_pRadDayNightColor->GetCheck() ? 0 : m_pRadDayNightAuto->GetCheck() ? 1 : 2;
    m_pDayNight->emProfile = SelectedProfile();
}

bool CCodeVideoCfgEventImp::HasImageRecords() const
{
    return m_pColour || m_pBacklight || m_pDayNight;
}

void CCodeVideoCfgEventImp::SaveVedioEffect()
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    // At least one record must be held; the BeginSetting test comes last, so a missing logic
    // object or missing records never shows the wait box or sets the flag.
    if (!logic || !HasImageRecords() || !BeginSetting())
        return;
    // Only records that were read go back; the worker skips the others.
    if (m_pColour)
        FillColour();
    if (m_pBacklight)
        FillBacklight();
    if (m_pDayNight)
        FillDayNight();
    // The channel sent is the image channel combo's selection, not m_nImageChannel.
    logic->SaveVedioEffect(SelectedImageChannel(), m_pColour, m_pBacklight, m_pDayNight);
}

void CCodeVideoCfgEventImp::SaveVideoInColor()
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    // Colour-only save, used by the colour sliders and the colour-mode radios.
    if (!logic || !m_pColour || !BeginSetting())
        return;
    FillColour();
    logic->SaveVideoInColor(SelectedImageChannel(), m_pColour);
}

void CCodeVideoCfgEventImp::SaveBlackLightInfo()
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    if (!logic || !m_pBacklight)
        return;
    // The user's new pick was not sent, so the combo returns to the record's mode.
    if (!BeginSetting()) {
        // The kept mode is shown again.
        const int mode = m_pBacklight->emMode;
        if (mode >= kBacklightOff && mode <= kBacklightHlc) {
            m_pCmbBLCMode->SetCurSel(mode - 1);
            ShowBLCLevelOf(mode - 1);
        }
        return;
    }
    FillBacklight();
    logic->SaveBlackLightInfo(SelectedImageChannel(), m_pBacklight);
}

void CCodeVideoCfgEventImp::SaveDayNightInfo()
{
    std::shared_ptr<CLoginUILogic> logic = Logic();
    if (!logic || !m_pDayNight)
        return;
    // Likewise the day/night radios return to the record's mode.
    if (!BeginSetting()) {
        if (m_pDayNight->emMode >= 0 && m_pDayNight->emMode <= 2)
            CheckDayNight(m_pDayNight->emMode);
        return;
    }
    FillDayNight();
    logic->SaveDayNightInfo(SelectedImageChannel(), m_pDayNight);
}

void CCodeVideoCfgEventImp::OnBtnDefault()
{
    // The default read runs on the SDK loop; shared_from_this keeps the object alive until the
    // task runs, and the channel and profile are the ones selected at click time.
    SF_POST_TASK(ML_SDK, &CCodeVideoCfgEventImp::GetDefaultVideoColor, "CCodeVideoCfgEventImp::OnBtnDefault",
                 shared_from_this(), SelectedImageChannel(), SelectedProfile());
}

void CCodeVideoCfgEventImp::GetDefaultVideoColor(int channel, int profile)
{
    Json::Value request;
    request["method"] = "configManager.getDefault";
    request["params"]["channel"] = channel;
    request["params"]["name"] = "VideoColor";
    const std::string text = Json::StyledWriter().write(request);
    std::vector<char> answer(kAnswerBuffer, '\0');
    std::shared_ptr<CLoginUILogic> logic = Logic();
    // Without the logic object a login handle of 0 is passed.
    const long login = logic ? logic->GetLoginHandle() : 0;
    // Every present flag starts false, so a failed transmit or parse posts an answer that changes
    // no default.
    DefaultColour found{};
    if (QXNet_TransmitJson(login, text.c_str(), DWORD(text.size()), answer.data(), kAnswerBuffer, nullptr,
                           kDefaultWait)) {
        // Parsed as text: ended within the buffer whatever the device wrote.
        answer.back() = '\0';
        Json::Value root;
        if (Json::Reader().parse(answer.data(), root, false) && root.isObject() && root["params"].isObject()
            && root["params"].isMember("table")) {
            const Json::Value& table = root["params"]["table"];
            const Json::Value* entry = nullptr;
            // A single object serves any profile; an array is indexed by profile, and a profile of
            // -1 or one past its end gives no entry.
            if (!table.isArray())
                entry = &table;
            else if (profile >= 0 && Json::ArrayIndex(profile) < table.size())
                entry = &table[Json::ArrayIndex(profile)];
            if (entry && entry->isObject())
                for (int i = 0; i < kColourValues; ++i)
                    found.present[i] = DefaultValue(*entry, kDefaultNames[i], found.value[i]);
        }
    }
    // The defaults are the UI loop's: the answer goes there whatever it held.
    SF_POST_TASK(ML_MAIN, &CCodeVideoCfgEventImp::SetVideoDefault, "CCodeVideoCfgEventImp::GetDefaultVideoColor",
                 shared_from_this(), found);
}

void CCodeVideoCfgEventImp::SetVideoDefault(DefaultColour answer)
{
    // Only defaults the device sent replace m_default; the others keep their earlier values.
    for (int i = 0; i < kColourValues; ++i)
        if (answer.present[i])
            m_default[size_t(i)] = answer.value[i];
    // The controls of a record that was not read are left as they are.
    bool shown = (!m_pBacklight || m_pCmbBLCMode->GetCurSel() == 0) && m_pRadColorStandard->GetCheck()
        && (!m_pDayNight || m_pRadDayNightAuto->GetCheck());
    // The page already counts as at default when BLC is at index 0 or absent, Standard is checked,
    // day/night is Auto or absent, and each slider sits at its default; then nothing is changed or
    // sent.
    for (int i = 0; i < kColourValues; ++i)
        shown = shown && ColourSlider(i)->GetPos() == m_default[size_t(i)];
    if (shown)
        return;
    // Otherwise sliders, m_current, colour mode, day/night and BLC go to default and the whole set
    // is saved; m_nColorMode stays 0 on devices without colour modes, so the record's mode is not
    // written.
    ShowColourValues(m_default.data());
    m_current = m_default;
    m_nColorMode = m_bColorModeSupported ? kColourStandard : 0;
    if (m_pDayNight)
        CheckDayNight(1);
    CheckColourMode(kColourStandard);
    if (m_pBacklight) {
        m_pCmbBLCMode->SetCurSel(0);
        Show(m_pSldBLCLevel, false);
        Show(m_pStcBLCValue, false);
    }
    SaveVedioEffect();
}

void CCodeVideoCfgEventImp::OnImageTabChosen()
{
    if (m_pVideoWnd)
        m_pVideoWnd->SetSubWinVideo(0, 0);
    // Re-reads the channel last used, with profile -1 as a channel change also passes.
    GetVedioChannelParams(m_nImageChannel, -1);
}

bool CCodeVideoCfgEventImp::OnImageRadioClicked(int check, int id)
{
    CSFRadioBox* radio = nullptr;
    switch (id) {
    case ID_RAD_BRIGHT:
        radio = m_pRadColorBright;
        break;
    case ID_RAD_SOFT:
        radio = m_pRadColorSoft;
        break;
    case ID_RAD_STANDARD:
        radio = m_pRadColorStandard;
        break;
    case ID_RAD_BW:
        radio = m_pRadDayNightBW;
        break;
    case ID_RAD_AUTO:
        radio = m_pRadDayNightAuto;
        break;
    case ID_RAD_COLOR:
        radio = m_pRadDayNightColor;
        break;
    default:
        return false;
    }
    // A click on the checked radio unchecked it: it stays the choice.
    if (!check) {
        radio->SetCheck(1);
        return true;
    }
    if (id == ID_RAD_BRIGHT || id == ID_RAD_SOFT || id == ID_RAD_STANDARD) {
        // Colour values that were not read are not written over the device's.
        if (!m_bDataValid) {
            // The radios return to the kept mode before the box is shown.
            CheckColourMode(m_nColorMode);
            ShowBox(L"Video effect setting is not supported.", L"Attention");
            return true;
        }
        m_nColorMode = id == ID_RAD_BRIGHT ? 3 : id == ID_RAD_SOFT ? 1 : kColourStandard;
        CheckColourMode(m_nColorMode);
        // Sliders are synced to m_current before the save so the screen matches what is sent.
        ShowColourValues(m_current.data());
        SaveVideoInColor();
    } else {
        // If the save is refused, SaveDayNightInfo puts the radios back; without a day/night
        // record it returns and this check stays.
        CheckDayNight(id == ID_RAD_COLOR ? 0 : id == ID_RAD_AUTO ? 1 : 2);
        SaveDayNightInfo();
    }
    return true;
}

bool CCodeVideoCfgEventImp::OnImageComboChanged(int id, int index)
{
    // Ids this tab does not handle return false so that other handlers may take them.
    switch (id) {
    case ID_CMB_IMAGECHANNEL:
        OnImageChannelChanged(index);
        return true;
    case ID_CMB_BLCMODE:
        OnBLCModeChanged(index);
        return true;
    case ID_CMB_PROFILE:
        OnProfileChanged();
        return true;
    default:
        return false;
    }
}

void CCodeVideoCfgEventImp::OnImageChannelChanged(int index)
{
    // The box only informs; the read still runs and drops the held records.
    if (m_bSetting)
        ShowBox(L"Setting,please wait...", L"Attention");
    GetVedioChannelParams(index, -1);
}

void CCodeVideoCfgEventImp::OnBLCModeChanged(int index)
{
    // A level mode needs a backlight record to load its level from; otherwise the slider and its
    // label are hidden.
    if (m_pBacklight && (index == 2 || index == 3)) {
        ShowBLCLevelOf(index);
    } else {
        Show(m_pSldBLCLevel, false);
        Show(m_pStcBLCValue, false);
    }
    SaveBlackLightInfo();
}

void CCodeVideoCfgEventImp::OnProfileChanged()
{
    // The FileManage tab's AlwaysUse combo carries the same id: it is read by that tab's
    // Save alone, so a pick there must not rewrite the device's rule from this combo.
    if (CurrentTab != 1)
        return;
    const int p = SelectedProfile();
    // Profile index 0, 1, 2 becomes switch mode 0, 3, 4, the values the FileManage tab writes for
    // Day, Night and Normal. Example: picking index 1 sends mode 3, then reads profile 1.
    static const int kModeOfProfile[] = {0, 3, 4};
    if (p >= 0 && p <= 2) {
        tagNET_VIDEOIN_SWITCH_MODE_INFO rule;
        std::memset(&rule, 0, sizeof rule);
        rule.dwSize = sizeof rule;
        rule.emSwitchMode = kModeOfProfile[p];
        if (std::shared_ptr<CLoginUILogic> logic = Logic())
            logic->SetComboFileConfig(&rule, m_nImageChannel);
    }
    // The read runs even when p is outside 0..2, with p passed as the profile.
    GetVedioChannelParams(m_nImageChannel, p);
}

void CCodeVideoCfgEventImp::UndoSliderMove(int id)
{
    // A refused move puts colour and BLC sliders back to their kept values; frame rate and quality
    // sliders only get their labels reset.
    const int colour = ColourIndexOf(id);
    if (colour >= 0) {
        ColourSlider(colour)->SetPos(m_current[size_t(colour)]);
    } else if (id == ID_SLD_BLCLEVEL) {
        m_pSldBLCLevel->SetPos(m_nBLCLevel);
    } else if (id == ID_SLD_MAINFRAMERATE || id == ID_SLD_SUBFRAMERATE) {
        const bool sub = id == ID_SLD_SUBFRAMERATE;
        const int rate = sub ? m_nSubFrameRate : m_nMainFrameRate;
        SetNumber(sub ? m_pStcSubFrameRateValue : m_pStcMainFrameRateValue, rate);
        (sub ? m_pStcSubIFrameRange : m_pStcMainIFrameRange)
            ->SetStaticText((L" (" + std::to_wstring(rate) + L"~150)").c_str());
    } else if (id == ID_SLD_MAINQUALITY) {
        SetNumber(m_pStcMainQualityValue, m_nMainQuality);
    } else if (id == ID_SLD_SUBQUALITY) {
        SetNumber(m_pStcSubQualityValue, m_nSubQuality);
    }
}

// Example: pos 25 shows 25, the range text " (25~150)" and an I-frame interval of 50, twice the
// rate.
void CCodeVideoCfgEventImp::TakeFrameRate(int pos, bool sub)
{
    (sub ? m_nSubFrameRate : m_nMainFrameRate) = pos;
    SetNumber(sub ? m_pStcSubFrameRateValue : m_pStcMainFrameRateValue, pos);
    (sub ? m_pStcSubIFrameRange : m_pStcMainIFrameRange)
        ->SetStaticText((L" (" + std::to_wstring(pos) + L"~150)").c_str());
    (sub ? m_pEdtSubIFrameInterval : m_pEdtMainIFrameInterval)->SetWindowTextW(std::to_wstring(pos * 2).c_str());
}

void CCodeVideoCfgEventImp::SF_OnSliderPos(int id, int pos)
{
    // Without valid image records every slider move on tab 1 is refused, not only the colour ones.
    if (!m_bDataValid && CurrentTab == 1) {
        ShowBox(L"Video effect setting is not supported.", L"Attention");
        return;
    }
    if (m_bSetting) {
        ShowBox(L"Setting,please wait...", L"Attention");
        UndoSliderMove(id);
        return;
    }
    const int colour = ColourIndexOf(id);
    if (colour >= 0) {
        // A save is sent only on a real change, so a repeated report of the same position sends
        // nothing.
        const bool changed = m_current[size_t(colour)] != pos;
        m_current[size_t(colour)] = pos;
        SetNumber(ColourLabel(colour), pos);
        if (changed)
            SaveVideoInColor();
    } else if (id == ID_SLD_BLCLEVEL) {
        const bool changed = m_nBLCLevel != pos;
        m_nBLCLevel = pos;
        SetNumber(m_pStcBLCValue, pos);
        if (changed)
            SaveBlackLightInfo();
    } else if (id == ID_SLD_MAINFRAMERATE) {
        const bool changed = m_nMainFrameRate != pos;
        TakeFrameRate(pos, false);
        if (changed)
            OnMainFrameRateChanged(pos);
    } else if (id == ID_SLD_MAINQUALITY) {
        // The quality sliders only update their values and labels; nothing is sent from here.
        m_nMainQuality = pos;
        SetNumber(m_pStcMainQualityValue, pos);
    } else if (id == ID_SLD_SUBQUALITY) {
        SetNumber(m_pStcSubQualityValue, pos);
    } else if (id == ID_SLD_SUBFRAMERATE) {
        TakeFrameRate(pos, true);
    }
}

void CCodeVideoCfgEventImp::OnMainFrameRateChanged(int pos)
{
    // The device judges the dependent items against the values on screen.
    StageEncodeSettings();
    OnFrameRateMoved(pos, false);
}

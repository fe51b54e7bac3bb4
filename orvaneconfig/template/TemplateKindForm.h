// The editing pane of one configuration template: one form per device kind, all built
// from CTemplateKindForm with the kind's traits. A form shows "Encode Config" (a main and
// an extra stream column) and "Video Config" on a white scrolling sheet, and keeps its
// controls consistent by its enable, show and fill rules. The SF controls raise no events
// on programmatic changes, so whoever fills controls calls the handlers below afterwards.
#pragma once

#include <memory>
#include <string>

#include "SFControl.h"
#include "SFEvent.h"
#include "SFWindow.h"
#include "TemplateInfo.h"

class ITemplateFormHost;

// What the four kinds differ in.
struct TemplateKindTraits {
    const wchar_t* szWindowName; // the page view's window name
    unsigned nViewId; // the page view's control id
    const char* szKind; // the kind text written into records ("IPC", "NVR", "DVR", "SD")
    bool bSvacInMainList; // the main encode-mode list ends with "SVAC"
    bool bColorPresets; // colour mode sets the four picture sliders
    bool bStreamTypeLocks; // "Motion" and "Alarm" lock encode mode, standard and resolution
};

// Control ids the form handles (the same in every kind).
enum TemplateFormId : int {
    TPL_ID_BRIGHTNESS = 1199,
    TPL_ID_CONTRAST = 1200,
    TPL_ID_GAMMA = 1201, // carries the record's hue
    TPL_ID_SATURATION = 1202,
    TPL_ID_BLC_LEVEL = 1203,
    TPL_ID_MAIN_FRAMERATE = 1204,
    TPL_ID_MAIN_QUALITY = 1205,
    TPL_ID_EXTRA_FRAMERATE = 1206,
    TPL_ID_EXTRA_QUALITY = 1207,
    TPL_ID_COLOR_MODE = 1208,
    TPL_ID_BLC_MODE = 1209,
    TPL_ID_MAIN_STREAMTYPE = 1210,
    TPL_ID_EXTRA_STREAMTYPE = 1211,
    TPL_ID_MAIN_BITRATECTRL = 1212,
    TPL_ID_EXTRA_BITRATECTRL = 1213,
    TPL_ID_VIDEO_ENABLE = 1216,
    TPL_ID_MAIN_ENCODEMODE = 1217,
    TPL_ID_EXTRA_ENCODEMODE = 1218,
    TPL_ID_MAIN_AUDIO = 1219,
    TPL_ID_EXTRA_AUDIO = 1220,
    TPL_ID_AUDIO_ENCODE = 1222, // both columns; no rule
    TPL_ID_FILE_MANAGE = 1228,
    TPL_ID_MAIN_SVC = 1230,
    TPL_ID_EXTRA_SVC = 1231,
    TPL_ID_MAIN_INTERVAL = 1172,
    TPL_ID_EXTRA_INTERVAL = 1175,
    TPL_ID_ALWAYS_USE = 1162,
    TPL_ID_DAY_START = 1163,
    TPL_ID_DAY_END = 1164,
};

// Positions in the encode-mode list that the rules look at.
enum TemplateEncodeModeIndex : int {
    TPL_ENC_H264 = 2,
    TPL_ENC_H264B = 3,
    TPL_ENC_H264H = 4,
    TPL_ENC_MJPG = 6,
    TPL_ENC_MPEG4 = 9
};

// The entries of the encode-mode lists (the extra list, and the main list of a kind without
// "SVAC", stop after 11) and of the audio lists as records hold them, before the lookup.
constexpr int TEMPLATE_ENCODE_MODE_COUNT = 12;
constexpr int TEMPLATE_AUDIO_ENCODE_COUNT = 12;
extern const wchar_t* const g_szTemplateEncodeModes[TEMPLATE_ENCODE_MODE_COUNT];
extern const wchar_t* const g_szTemplateAudioEncodes[TEMPLATE_AUDIO_ENCODE_COUNT];

// One stream column's controls: captions (Stc), lists (Cmb), sliders (Sld), value labels
// (Val, hidden), edits (Edt) and check boxes (Rad).
struct TemplateStreamControls {
    CSFStatic* pStcStreamType = nullptr; // "Main Stream" / "Sub Stream"
    CSFComboBox* pCmbStreamType = nullptr;
    CSFStatic* pStcEncodeMode = nullptr;
    CSFComboBox* pCmbEncodeMode = nullptr;
    CSFStatic* pStcStandard = nullptr; // "Vedio Standard"
    CSFComboBox* pCmbStandard = nullptr;
    CSFStatic* pStcResolution = nullptr;
    CSFComboBox* pCmbResolution = nullptr; // entry i = resolution index i
    CSFStatic* pStcFrameRate = nullptr;
    CSFSliderCtrl* pSldFrameRate = nullptr;
    CSFStatic* pValFrameRate = nullptr;
    CSFStatic* pStcBitRateControl = nullptr;
    CSFComboBox* pCmbBitRateControl = nullptr; // 0 CBR, 1 VBR
    CSFStatic* pStcQuality = nullptr;
    CSFSliderCtrl* pSldQuality = nullptr;
    CSFStatic* pValQuality = nullptr;
    CSFStatic* pStcBitRate = nullptr;
    CSFEditCtrl* pEdtBitRate = nullptr;
    CSFStatic* pStcAudio = nullptr; // "Audio Enable"
    CSFRadioBox* pRadAudio = nullptr;
    CSFStatic* pStcAudioEncode = nullptr;
    CSFComboBox* pCmbAudioEncode = nullptr;
    // Hidden: the I-frame interval (bounded below by the frame rate) and SVC.
    CSFStatic* pStcInterval = nullptr;
    CSFEditCtrl* pEdtInterval = nullptr;
    CSFStatic* pStcIntervalRange = nullptr; // " (p~150)"
    CSFStatic* pStcSVC = nullptr;
    CSFComboBox* pCmbSVC = nullptr;
};

struct TemplateFormControls {
    CSFScrollArea* pScrollArea = nullptr;
    CSFStatic* pStcEncodeTitle = nullptr;
    TemplateStreamControls main;
    CSFStatic* pStcVideoEnable = nullptr;
    CSFRadioBox* pRadVideoEnable = nullptr; // switches the extra stream on
    TemplateStreamControls extra;
    CSFStatic* pStcVideoTitle = nullptr;
    CSFStatic* pStcColorMode = nullptr;
    CSFComboBox* pCmbColorMode = nullptr;
    // Brightness, contrast, gamma (the hue), saturation.
    CSFStatic* pStcPicture[4] = {};
    CSFSliderCtrl* pSldPicture[4] = {};
    CSFStatic* pValPicture[4] = {};
    CSFStatic* pStcBLCMode = nullptr;
    CSFComboBox* pCmbBLCMode = nullptr;
    CSFSliderCtrl* pSldBLCLevel = nullptr; // wide dynamic range or glare inhibition level
    CSFStatic* pValBLCLevel = nullptr;
    CSFStatic* pStcDayNight = nullptr;
    CSFComboBox* pCmbDayNight = nullptr;
    CSFStatic* pStcFileManage = nullptr;
    CSFComboBox* pCmbFileManage = nullptr; // "Normal", "AllDay", "ByTime"
    CSFStatic* pStcAlwaysUse = nullptr;
    CSFComboBox* pCmbAlwaysUse = nullptr; // "Day", "Night"
    CSFStatic* pStcDayStart = nullptr;
    CSFDateTimeCtrl* pTimeDayStart = nullptr;
    CSFStatic* pStcDayEnd = nullptr;
    CSFDateTimeCtrl* pTimeDayEnd = nullptr;
};

class CTemplateKindForm :
    public ISFViewEvent,
    public ISFComboBoxEvent,
    public ISFButtonEvent,
    public ISFSliderCtrlEvent,
    public ISFStaticEvent,
    public ISFEditCtrlEvent,
    public ISFRadioBoxEvent,
    public ISFDateTimeCtrlEvent {
    SF_DECLARE_MSGMAP()
public:
    ~CTemplateKindForm() override;
    CTemplateKindForm(const CTemplateKindForm&) = delete;
    CTemplateKindForm& operator=(const CTemplateKindForm&) = delete;

    // Creates the hidden page view under the host's window; that builds the form (OnCreate).
    int CreateView();
    // The page view: the host shows, hides, moves and sizes the form through it.
    CSFView* GetView() const { return m_pView; }
    const TemplateKindTraits& Traits() const { return m_traits; }
    const TemplateFormControls& Controls() const { return m_c; }
    // The lower bound of the hidden I-frame interval edit: the frame rate last set (column 0
    // main, 1 extra).
    int GetIntervalMinimum(int column) const { return column == 0 ? m_nMainIntervalMin : m_nExtraIntervalMin; }

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override;
    void OnSize(unsigned type, int width, int height) override;

    // Values (TemplateKindFormValues.cpp).
    // Makes the record the stored one, then shows it and settles the form by its rules.
    // Colour mode is the list position; a "ByTime" record's day window goes into the two
    // time controls (other records put them back to 00:00:00 and 23:59:59). Returns 1.
    int SetTemplateInfo(const tagTEMPLATEINFO* info);
    // Reads the form into info (not cleared first). false when the "ByTime" window ends
    // before it starts: "The time is invalid." is shown, info holds code 2 with the whole
    // day and the stream fields are not read.
    bool ReadForm(tagTEMPLATEINFO* info);
    // The form differs from the stored record (times aside), or cannot be read.
    bool IsModified();
    // Back to the values the form had when it was made; they become the stored record.
    int ResetForm();
    // Reads the form and writes it to path (UTF-8) as a template file of this kind. 1 when
    // written; the read record then becomes the stored one. 0 when the form did not read or
    // the write failed ("Save Template Failed."): nothing changes, a file at path stays.
    int SaveTemplateFile(std::string path);
    const tagTEMPLATEINFO& StoredRecord() const { return m_stored; }
    const tagTEMPLATEINFO& DefaultRecord() const { return m_default; }

    // The rules. They run on the user's changes; call them after programmatic ones.
    using ISFComboBoxEvent::SelectChanged;
    void SelectChanged(int id, int position) override;
    void SF_OnSliderPos(int id, int position) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;
    void RADIO_OnClicked(int checked, int id, POINT point) override;

protected:
    CTemplateKindForm(const TemplateKindTraits& traits, std::weak_ptr<ITemplateFormHost> host);

    // Makes a kind's form: one allocation, then its view.
    template <class Form> static std::shared_ptr<Form> MakeForm(std::weak_ptr<ITemplateFormHost> host)
    {
        struct Made : Form {
            explicit Made(std::weak_ptr<ITemplateFormHost> h) : Form(std::move(h)) {}
        };
        std::shared_ptr<Form> form = std::make_shared<Made>(std::move(host));
        form->CreateView();
        return form;
    }

private:
    void CreateEncodeGroup(void* sheet);
    void CreateStreamColumn(void* sheet, int column, TemplateStreamControls& s);
    void CreateVideoGroup(void* sheet);

    TemplateStreamControls& Stream(int column) { return column == 0 ? m_c.main : m_c.extra; }
    void ApplyColorPreset(int index);
    void ApplyBLCMode(int index);
    void ApplyStreamType(int column, int index);
    void ApplyBitRateControl(int column, int index);
    void ApplyEncodeMode(int column, int index);
    void ApplyFileManage(int index);
    void ApplyVideoEnable(bool enabled);
    void SetSliderAndValue(CSFSliderCtrl* slider, CSFStatic* value, int position);
    void ClampInterval(int column, const wchar_t* text);
    void LoadBacklight(const tagTEMPLATEBLC& blc);
    void LoadFileManage(const tagTEMPLATEFILEMANAGE& fm);
    void LoadResolution(CSFComboBox* list, int width, int height, int standard);
    void ReadResolution(const TemplateStreamControls& s, int32_t* width, int32_t* height);
    void ReadStream(int column, tagTEMPLATEENCODE& e);

    const TemplateKindTraits m_traits;
    int m_nMainIntervalMin = 0;
    int m_nExtraIntervalMin = 0;
    CSFView* m_pView = nullptr;
    std::weak_ptr<ITemplateFormHost> m_wpHost;
    TemplateFormControls m_c;
    // Brightness, contrast, hue, saturation last applied by the colour mode.
    int m_nPreset[4] = {50, 50, 50, 50};
    // What the form read when it was made, and the record last loaded or saved.
    tagTEMPLATEINFO m_default{};
    tagTEMPLATEINFO m_stored{};
};

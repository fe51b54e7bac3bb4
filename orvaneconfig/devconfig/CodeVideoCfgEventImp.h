// The encode page: right-hand pane of the device configuration page with the tabs
// "Encode", "IMAGE" and "FileManage", and the start, loading and failure panels shown
// before a device's settings are in. Control ids, creation order and places are fixed:
// the handlers of the settings address controls by them.
#pragma once

#include <json/json.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SFFactory.h"
#include "wincompat.h"

struct tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO;
struct tagCFG_ENCODE_INFO;
struct tagNET_VIDEOIN_COLOR_INFO;
struct tagNET_VIDEOIN_BACKLIGHT_INFO;
struct tagNET_VIDEOIN_DAYNIGHT_INFO;
struct AV_CFG_ChannelName;
struct tagNET_VIDEOIN_SWITCH_MODE_INFO;
struct __QXDEV_WATERMAKE_CFG;

class CAcountDlg;
class CLoginUILogic;
class ICodeVideoCfgOwner;
class CVideoInfocus;

// Every control of the page, made once by OnCreate; the Qt parent owns them.
struct CodeVideoCfgControls {
    // Page frame
    CSFPictureCtrl* m_pPicStart = nullptr;
    CSFPictureEx* m_pGifLoading = nullptr;
    CSFPictureCtrl* m_pPicLoadFailed = nullptr;
    CSFPictureCtrl* m_pPicTabBorder = nullptr;
    CSFRadioBox* m_pTabEncode = nullptr;
    CSFRadioBox* m_pTabImage = nullptr;
    CSFRadioBox* m_pTabFileManage = nullptr;
    CSFButton* m_pBtnDeviceInfo = nullptr;
    CSFStatic* m_pStcDeviceInfoHint = nullptr;
    CSFStatic* m_pStcLoadFailed = nullptr;
    CSFButton* m_pBtnRefresh = nullptr;
    CSFButton* m_pBtnOK = nullptr;
    CSFButton* m_pBtnApplyTo = nullptr;

    // Encode tab (children of the scroll area's content)
    CSFScrollArea* m_pScrollEncode = nullptr;
    CSFStatic* m_pStcChannel = nullptr;
    CSFComboBox* m_pCmbChannel = nullptr;
    CSFStatic* m_pStcMainStream = nullptr;
    CSFPictureCtrl* m_pPicMainBorder = nullptr;
    CSFStatic* m_pStcMainStreamType = nullptr;
    CSFComboBox* m_pCmbMainStreamType = nullptr;
    CSFStatic* m_pStcMainCompression = nullptr;
    CSFComboBox* m_pCmbMainCompression = nullptr;
    CSFStatic* m_pStcMainBitRateType = nullptr;
    CSFRadioBox* m_pRadMainCBR = nullptr;
    CSFRadioBox* m_pRadMainVBR = nullptr;
    CSFStatic* m_pStcMainFrameRate = nullptr;
    CSFSliderCtrl* m_pSldMainFrameRate = nullptr;
    CSFStatic* m_pStcMainFrameRateValue = nullptr;
    CSFStatic* m_pStcMainResolution = nullptr;
    CSFComboBox* m_pCmbMainResolution = nullptr;
    CSFStatic* m_pStcMainQuality = nullptr;
    CSFSliderCtrl* m_pSldMainQuality = nullptr;
    CSFStatic* m_pStcMainQualityValue = nullptr;
    CSFStatic* m_pStcMainBitRate = nullptr;
    CSFComboBox* m_pCmbMainBitRate = nullptr;
    CSFEditCtrl* m_pEdtMainBitRate = nullptr;
    CSFStatic* m_pStcMainIFrameInterval = nullptr;
    CSFEditCtrl* m_pEdtMainIFrameInterval = nullptr;
    CSFStatic* m_pStcMainIFrameRange = nullptr;
    CSFStatic* m_pStcMainSVC = nullptr;
    CSFComboBox* m_pCmbMainSVC = nullptr;
    CSFRadioBox* m_pRadWatermark = nullptr;
    CSFStatic* m_pStcWatermark = nullptr;
    CSFStatic* m_pStcWatermarkText = nullptr;
    CSFEditCtrl* m_pEdtWatermarkText = nullptr;
    CSFStatic* m_pStcSubStream = nullptr;
    CSFPictureCtrl* m_pPicSubBorder = nullptr;
    CSFStatic* m_pStcSubStreamType = nullptr;
    CSFComboBox* m_pCmbSubStreamType = nullptr;
    CSFStatic* m_pStcSubCompression = nullptr;
    CSFComboBox* m_pCmbSubCompression = nullptr;
    CSFStatic* m_pStcSubBitRateType = nullptr;
    CSFRadioBox* m_pRadSubCBR = nullptr;
    CSFRadioBox* m_pRadSubVBR = nullptr;
    CSFStatic* m_pStcSubFrameRate = nullptr;
    CSFSliderCtrl* m_pSldSubFrameRate = nullptr;
    CSFStatic* m_pStcSubFrameRateValue = nullptr;
    CSFStatic* m_pStcSubResolution = nullptr;
    CSFComboBox* m_pCmbSubResolution = nullptr;
    CSFStatic* m_pStcSubQuality = nullptr;
    CSFSliderCtrl* m_pSldSubQuality = nullptr;
    CSFStatic* m_pStcSubQualityValue = nullptr;
    CSFStatic* m_pStcSubBitRate = nullptr;
    CSFComboBox* m_pCmbSubBitRate = nullptr;
    CSFEditCtrl* m_pEdtSubBitRate = nullptr;
    CSFStatic* m_pStcMainAudio = nullptr;
    CSFCheckBox* m_pChkMainAudio = nullptr;
    CSFCheckBox* m_pChkMainVideo = nullptr;
    CSFStatic* m_pStcMainAudioEncode = nullptr;
    CSFComboBox* m_pCmbMainAudioEncode = nullptr;
    CSFStatic* m_pStcMainAudioFrequency = nullptr;
    CSFComboBox* m_pCmbMainAudioFrequency = nullptr;
    CSFStatic* m_pStcSubAudioVideo = nullptr;
    CSFCheckBox* m_pChkSubAudio = nullptr;
    CSFCheckBox* m_pChkSubVideo = nullptr;
    CSFStatic* m_pStcSubAudioEncode = nullptr;
    CSFComboBox* m_pCmbSubAudioEncode = nullptr;
    CSFStatic* m_pStcSubAudioFrequency = nullptr;
    CSFComboBox* m_pCmbSubAudioFrequency = nullptr;
    CSFStatic* m_pStcSubIFrameInterval = nullptr;
    CSFEditCtrl* m_pEdtSubIFrameInterval = nullptr;
    CSFStatic* m_pStcSubIFrameRange = nullptr;
    CSFStatic* m_pStcSubSVC = nullptr;
    CSFComboBox* m_pCmbSubSVC = nullptr;

    // IMAGE tab
    CSFVideoWindow* m_pVideoWnd = nullptr;
    CSFButton* m_pBtnFullScreen = nullptr;
    CSFStatic* m_pStcConfigFile = nullptr;
    CSFComboBox* m_pCmbConfigFile = nullptr;
    CSFStatic* m_pStcImageChannel = nullptr;
    CSFComboBox* m_pCmbImageChannel = nullptr;
    CSFStatic* m_pStcColorMode = nullptr;
    CSFRadioBox* m_pRadColorStandard = nullptr;
    CSFRadioBox* m_pRadColorSoft = nullptr;
    CSFRadioBox* m_pRadColorBright = nullptr;
    CSFStatic* m_pStcBrightness = nullptr;
    CSFSliderCtrl* m_pSldBrightness = nullptr;
    CSFStatic* m_pStcBrightnessValue = nullptr;
    CSFStatic* m_pStcContrast = nullptr;
    CSFSliderCtrl* m_pSldContrast = nullptr;
    CSFStatic* m_pStcContrastValue = nullptr;
    CSFStatic* m_pStcGamma = nullptr;
    CSFSliderCtrl* m_pSldGamma = nullptr;
    CSFStatic* m_pStcGammaValue = nullptr;
    CSFStatic* m_pStcSaturation = nullptr;
    CSFSliderCtrl* m_pSldSaturation = nullptr;
    CSFStatic* m_pStcSaturationValue = nullptr;
    CSFStatic* m_pStcBLCValue = nullptr;
    CSFStatic* m_pStcBLCMode = nullptr;
    CSFStatic* m_pStcChannelName = nullptr;
    CSFEditCtrl* m_pEdtChannelName = nullptr;
    CSFComboBox* m_pCmbBLCMode = nullptr;
    CSFSliderCtrl* m_pSldBLCLevel = nullptr;
    CSFStatic* m_pStcDayNight = nullptr;
    CSFRadioBox* m_pRadDayNightColor = nullptr;
    CSFRadioBox* m_pRadDayNightAuto = nullptr;
    CSFRadioBox* m_pRadDayNightBW = nullptr;
    CSFButton* m_pBtnEasyFocus = nullptr;
    CSFButton* m_pBtnDefault = nullptr;

    // FileManage tab
    CSFStatic* m_pStcProfileMode = nullptr;
    CSFRadioBox* m_pRadProfileNormal = nullptr;
    CSFRadioBox* m_pRadProfileAllDay = nullptr;
    CSFRadioBox* m_pRadProfileByTime = nullptr;
    CSFStatic* m_pStcAlwaysUse = nullptr;
    CSFComboBox* m_pCmbAlwaysUse = nullptr;
    CSFStatic* m_pStcDayStart = nullptr;
    CSFDateTimeCtrl* m_pTimeDayStart = nullptr;
    CSFStatic* m_pStcDayEnd = nullptr;
    CSFDateTimeCtrl* m_pTimeDayEnd = nullptr;
    CSFButton* m_pBtnProfileSave = nullptr;
};

class CCodeVideoCfgEventImp :
    public ISFViewEvent,
    public ISFComboBoxEvent,
    public ISFButtonEvent,
    public ISFSliderCtrlEvent,
    public ISFStaticEvent,
    public ISFEditCtrlEvent,
    public ISFRadioBoxEvent,
    public ISFVideoWindowEvent,
    public ISFCheckBoxEvent,
    public ISFDateTimeCtrlEvent,
    public std::enable_shared_from_this<CCodeVideoCfgEventImp>,
    protected CodeVideoCfgControls {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 105,
        ID_TAB_ENCODE = 1018,
        ID_TAB_IMAGE = 1019,
        ID_TAB_FILEMANAGE = 1158,
        ID_BTN_DEVICEINFO = 1105,
        ID_BTN_REFRESH = 1106,
        ID_BTN_OK = 1037,
        ID_BTN_APPLYTO = 1107,
        ID_BTN_EASYFOCUS = 1041,
        ID_BTN_DEFAULT = 1040,
        ID_BTN_FULLSCREEN = 1115,
        ID_BTN_PROFILESAVE = 1165,
        ID_VIDEOWND = 1039,
        ID_CHK_SUBAUDIO = 1126,
        ID_CHK_SUBVIDEO = 1128,
        ID_CMB_PROFILE = 1162,
    };
    // Tab content size of the handlers' own layout pass.
    static constexpr int kEncodeLayoutWidth = 699;
    static constexpr int kEncodeLayoutHeight = 598;

    // Made under a shared pointer and initialised; owner is the device configuration page.
    static std::shared_ptr<CCodeVideoCfgEventImp> Create(std::weak_ptr<ICodeVideoCfgOwner> owner);
    explicit CCodeVideoCfgEventImp(std::weak_ptr<ICodeVideoCfgOwner> owner);
    ~CCodeVideoCfgEventImp() override;
    CCodeVideoCfgEventImp(const CCodeVideoCfgEventImp&) = delete;
    CCodeVideoCfgEventImp& operator=(const CCodeVideoCfgEventImp&) = delete;

    int Init();
    CSFView* GetView() const { return m_pView; }
    void SetLoginUILogic(const std::shared_ptr<CLoginUILogic>& logic);
    int IsSetting() const { return m_bSetting; }
    CSFVideoWindow* GetVideoWindow() const { return m_pVideoWnd; }
    std::shared_ptr<CAcountDlg> GetAccountDlg() const { return m_pAccountDlg; }
    const CodeVideoCfgControls& Controls() const { return *this; }
    // The video window's rectangle of the normal layout (full screen returns to it).
    CSFRect GetVideoRect() const { return m_rcVideo; }

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;
    // ISFRadioBoxEvent
    void RADIO_OnClicked(int check, int id, POINT point) override;
    // ISFCheckBoxEvent
    void Check_OnCheckStateChanged(int check, int id, POINT point) override;

    // Message map handlers and the calls of the login logic and the dialogs.
    void OnBtnDeviceInfo();
    void OnBtnRefresh();
    void OnModifyPwd(std::string user, std::string password);
    void OnCancelFocus();
    void OnVideoInFocus(bool on);

    // Layout and panels.
    void LayoutEncodeTab(int width, int height);
    void LayoutImageTab(int cx, int cy);
    void LayoutFileManageTab(int cx, int cy);
    void ShowStartPanel(bool show);
    void ShowLoading(bool show);
    // code: the load's error code; 1 and 2 open the account dialog modally.
    void ShowLoadFailure(bool show, int code);
    void ShowTabButtons(bool show);
    void ShowEncodeTab(bool show);
    void ShowImageTab(bool show);
    void ShowFileManageTab(bool show);
    void SetEncodeInfoFlag(bool hide) { m_bHideAudioFrequency = hide ? 1 : 0; }
    // Live video of the image channel, full screen and the focus assistant
    // (CodeVideoCfgVideo.cpp). Esc in the main window leaves full screen through
    // ExitFullScreen, which does nothing outside it.
    void StartLiveVideo(bool show);
    void OnStartPlay(int playHandle);
    void OnBtnFullScreen();
    void ExitFullScreen();
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    void OnFocusAF(int value);
    void OnBtnEasyFocus();
    int GetPlayHandle() const { return m_nPlayHandle; }
    HWND GetVideoSubWnd() const { return m_hVideoSubWnd; }
    std::shared_ptr<CVideoInfocus> GetFocusDlg() const { return m_pFocusDlg; }

    // A channel's encode and audio settings: the items are queried in a chain, each answer
    // shown by its display below; the channel combo is enabled once all 18 are shown.
    void LoadChannel(int channel, bool refillChannelLists);
    void ShowEncodeMode(Json::Value answer, bool);
    void ShowResolution(Json::Value answer, int streamType, bool);
    void ShowFrame(Json::Value answer, int, bool);
    void ShowBitRate(Json::Value answer);
    void ShowBitRateControl(Json::Value answer);
    void ShowImageQuality(Json::Value answer, bool flag);
    void ShowSub1EncodeMode(Json::Value answer);
    void ShowSub1Resolution(Json::Value answer);
    void ShowSub1Frame(Json::Value answer, int);
    void ShowSub1BitRate(Json::Value answer);
    void ShowSub1BitRateControl(Json::Value answer);
    void ShowSub1ImageQuality(Json::Value answer);
    void ShowSub1Ability(Json::Value answer);
    void ShowAudioEnable(Json::Value answer);
    void ShowSub1AudioEnable(Json::Value answer);
    void ShowSub1VideoEnable(Json::Value answer);
    void ShowAudioEncode(Json::Value answer);
    void ShowSub1AudioEncode(Json::Value answer);
    void ShowAudioFrequency(std::shared_ptr<tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO> record);

    int FindEncodeModeIndex(int key, bool sub) const;
    int FindResolutionIndex(int key, bool sub) const;
    int FindResolutionIndexByText(const std::string& text, bool sub) const;
    int FindAudioEncodeIndex(const std::string& text, bool sub) const;
    void SetFrameRateRange(int videoStandard, int max, bool sub);

    // The standard bit rates offered, Kbit/s.
    static constexpr int kBitRateSteps = 32;
    static const int BitRateSteps[kBitRateSteps];
    static constexpr int kAudioFormats = 13;
    static constexpr int kAudioFrequencies = 64;
    static const char* const AudioFormatNames[kAudioFormats];
    static const int AudioFormatCodes[kAudioFormats];
    static constexpr int kEncodeItems = 18;

    // The user's changes on the Encode tab: before a change that alters what the device
    // allows, every value of the tab is staged, then the items depending on the change
    // are asked again. OK stages once more and commits what was staged.
    // ISFComboBoxEvent: only selections the user made.
    void SelectChanged(int id, int index) override;
    void ReloadChannel(int channel);
    void OnStreamTypeChanged(int index);
    void OnCompressionChanged(int index, bool sub);
    void OnResolutionChanged(int index, bool sub);
    // After the frame-rate slider staged; position unused; the main stream only.
    void OnFrameRateMoved(int position, bool sub);
    void SetBitRateControl(int value, bool sub);
    int GetImageChannelIndex() const;
    // Stages the tab's values, each item through CLoginUILogic::SetConfig; always true.
    bool StageEncodeSettings();
    void ShowSaveEncodeInfoResult(bool ok);
    int IsEncodeSavePending() const { return m_bEncodeSavePending; }
    int IsCbrLocked(bool sub) const { return sub ? m_bSubCbrLock : m_bMainCbrLock; }
    int GetBitRateControl(bool sub) const { return sub ? m_nSubRateControl : m_nMainRateControl; }

    int GetCurrentChannel() const { return m_nCurrentChannel; }
    int IsItemAnswered(int index) const { return m_answered[size_t(index)]; }
    int IsCustomBitRate(bool sub) const { return sub ? m_bSubCustomBitRate : m_bMainCustomBitRate; }
    const std::vector<int>& AudioEncodeKeys(bool sub) const { return sub ? m_subAudioKeys : m_mainAudioKeys; }

    // The IMAGE tab: one setting-in-progress flag guards its saves and the channel name's.
    void EndSetting() { m_bSetting = 0; }
    // Asks for a channel's image records (profile -1: the one in force); returns 1.
    int GetVedioChannelParams(int channel, int profile);
    // Shows the records and writes them back at once; true when the image values were read.
    bool ShowVedioChannelParams(std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> colour,
                                std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> backlight,
                                std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> dayNight,
                                std::shared_ptr<AV_CFG_ChannelName> name, bool ok);
    void SaveVedioEffect();
    void SaveVideoInColor();
    void SaveBlackLightInfo();
    void SaveDayNightInfo();
    // The device's factory colour: asked on the device loop, applied on the UI loop with the
    // members the answer held (the others keep the previous defaults).
    static constexpr int kColourValues = 4;
    struct DefaultColour {
        int value[kColourValues];
        bool present[kColourValues];
    };
    void GetDefaultVideoColor(int channel, int profile);
    void SetVideoDefault(DefaultColour answer);
    // ISFSliderCtrlEvent: every slider of the page.
    void SF_OnSliderPos(int id, int pos) override;
    // Combo and radio rows of the IMAGE tab; false for a control of another tab.
    bool OnImageComboChanged(int id, int index);
    void OnImageChannelChanged(int index);
    void OnBLCModeChanged(int index);
    void OnProfileChanged();
    bool OnImageRadioClicked(int check, int id);
    // Brightness, contrast, gamma, saturation as shown, and the defaults Default applies.
    std::array<int, kColourValues> GetCurrentColour() const { return m_current; }
    std::array<int, kColourValues> GetDefaultColour() const { return m_default; }
    int GetBLCLevel() const { return m_nBLCLevel; }
    bool IsImageDataValid() const { return m_bDataValid; }
    // Forgets the image records kept for the next save: another device or read takes over.
    void DropImageRecords();

    // 0 Encode, 1 IMAGE, anything else FileManage.
    int CurrentTab = 0;

    // The failure texts by row (code - 1 for codes 1 to 11, else row 9).
    static constexpr int kLoginErrorRows = 11;
    static const char LoginErrorTexts[kLoginErrorRows][128];
    static int LoginErrorRow(int code);

    // The FileManage tab's profile switch rule (CodeVideoCfgFile.cpp).
    int GetFileConfigPara(int channel);
    void ShowFileConfigPara(const tagNET_VIDEOIN_SWITCH_MODE_INFO* record, bool ok);
    void ShowSaveFileConfigResult(bool ok);
    // The channel name, the watermark row and the edits' checks (CodeVideoCfgNameEdit.cpp).
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override;
    void ShowSaveChannelNameResult(bool ok);
    void GetWaterMark(int arg, int channel);
    void ShowWaterMark(const __QXDEV_WATERMAKE_CFG* record, bool ok);
    // The name edit keeps at most this many characters.
    static constexpr int kChannelNameChars = 15;

protected:
    // Message-map handlers of buttons whose Parts are still to come: nothing yet.
    void OnBtnOK();
    void OnBtnDefault();
    void OnBtnSaveFileConfig();

private:
    void CreateFrameCtrls(void* wnd);
    void CreateEncodeCtrls();
    // The rows of one stream, header to custom bit rate, in creation order.
    struct StreamRows {
        CSFStatic*& header;
        CSFPictureCtrl*& border;
        CSFStatic*& typeLabel;
        CSFComboBox*& type;
        CSFStatic*& compressionLabel;
        CSFComboBox*& compression;
        CSFStatic*& rateTypeLabel;
        CSFRadioBox*& cbr;
        CSFRadioBox*& vbr;
        CSFStatic*& frameRateLabel;
        CSFSliderCtrl*& frameRate;
        CSFStatic*& frameRateValue;
        CSFStatic*& resolutionLabel;
        CSFComboBox*& resolution;
        CSFStatic*& qualityLabel;
        CSFSliderCtrl*& quality;
        CSFStatic*& qualityValue;
        CSFStatic*& bitRateLabel;
        CSFComboBox*& bitRate;
        CSFEditCtrl*& customRate;
    };
    struct StreamIds {
        unsigned type, compression, cbr, vbr, frameRate, resolution, quality, bitRate, customRate;
    };
    void CreateStreamRows(void* w, const wchar_t* header, const StreamRows& rows, const StreamIds& ids);
    void CreateImageCtrls();
    void CreateFileManageCtrls();
    void OnTabClicked(int id, int check);
    // What a tab reads when it is chosen: the watermark (Encode), the switch rule (FileManage).
    void ReadTabRecords(int index);
    // The FileManage mode radios and the watermark box; false for other ids.
    bool OnRecordRadio(int check, int id);
    void ShowProfileRows(bool allDay, bool byTime);
    void EnableProfilePanel(bool enable);
    void EnableDataTabs(bool enable);
    void OnCustomRateEntered(bool sub, const std::wstring& text);
    void OnIFrameEntered(bool sub, const std::wstring& text);
    // Saves the name as the edit holds it (read up to 63 characters).
    void OnChannelNameEntered();
    // Shows the kept channel-name record's name (none before the first image display).
    void RestoreChannelName();
    // Stops the live play through the owner (the tabs without video).
    void StopLivePlay();
    void SetFullScreenSkin(bool full);

    // The controls and state of one stream's encode settings.
    struct StreamView {
        CSFComboBox* type;
        CSFComboBox* compression;
        CSFComboBox* resolution;
        CSFRadioBox* cbr;
        CSFRadioBox* vbr;
        CSFSliderCtrl* frameRate;
        CSFStatic* frameRateValue;
        CSFStatic* iFrameRange;
        CSFSliderCtrl* quality;
        CSFStatic* qualityValue;
        CSFComboBox* bitRate;
        CSFEditCtrl* customRate;
        std::vector<int>* encodeKeys;
        std::vector<int>* resolutionKeys;
        int* encodeKey;
        int* rateControl;
        int* minRate;
        int* maxRate;
        int* firstStep;
        int* lastStep;
        int* customRateFlag;
        int* frameRateShown;
        int* qualityShown;
    };
    StreamView Stream(bool sub);
    std::shared_ptr<CLoginUILogic> Logic() const { return m_wpLoginUILogic.lock(); }
    int VideoStandard() const;
    int Type20() const;
    void Query(int value2, const std::string& text3, int value4, int value5, int value6, const std::string& text7,
               int value8, const char* item, bool flag);
    void MarkAnswered(int index);
    int FillEncodeModes(const Json::Value& item, const StreamView& v, int& sel);
    void FillResolutions(const Json::Value& item, const StreamView& v, int& selKey);
    void ShowFrameOf(const Json::Value& item, bool sub);
    void ShowBitRateOf(const Json::Value& item, bool sub);
    void ShowImageQualityOf(const Json::Value& item, bool flag, bool sub);
    void ShowRateControlOf(int v, bool sub);
    void ApplyCbrRule(int key, bool sub);
    void ShowAudioEncodeOf(const Json::Value& item, const Json::Value& frequency, bool sub);
    void ResetSlider(CSFSliderCtrl* slider, CSFStatic* label, int max, int* shown);
    void FillFrequencies(CSFComboBox* combo, CSFComboBox* encode, int selected);
    // Adds the frequencies of the encode combo's format: the index of selected among them
    // (0 when absent), -1 when the format has no row.
    int AddFrequencies(CSFComboBox* combo, CSFComboBox* encode, int selected);
    // Leaves the combo without a selection, telling no one.
    static void ClearComboSelection(CSFComboBox* combo);
    std::string ComboText(CSFComboBox* combo, int index) const;
    // The first entry whose text is text (UTF-8), else 0.
    int IndexOfText(CSFComboBox* combo, const std::string& text) const;

    // Editing and saving the Encode tab.
    void OnCustomBitRate(bool sub);
    void OnAudioEncodeChanged(bool sub);
    // True when id is a bit-rate control radio (the click is then handled).
    bool OnBitRateRadio(int check, int id);
    // Key of the combo's selection in keys; -1 without one inside the list.
    int SelectedKey(CSFComboBox* combo, const std::vector<int>& keys) const;
    void StageStream(bool sub, int t, int st, int vs, int df);
    void StageItem(int b1, int b2, int b3, int b4, const char* item, Json::Value value);
    void ShowBox(const wchar_t* text, const wchar_t* caption);
    int m_bMainCbrLock = 0, m_bSubCbrLock = 0;
    int m_bEncodeSavePending = 0;
    // Passed with every save; nothing fills it.
    std::map<int, std::shared_ptr<tagCFG_ENCODE_INFO>> m_encodeRecords;

    // IMAGE tab helpers.
    static int ColourIndexOf(int sliderId);
    CSFSliderCtrl* ColourSlider(int i) const;
    CSFStatic* ColourLabel(int i) const;
    void ShowColourValues(const int values[kColourValues]);
    void CheckDayNight(int mode);
    void CheckColourMode(int mode);
    void ShowBLCLevelOf(int index);
    void ShowReadRecords();
    // The text of an edit, up to chars characters.
    static std::wstring EditText(CSFEditCtrl* edit, int chars);
    // Whether the combo's selected entry reads "Customized" in the current language.
    static bool IsCustomizedSelected(CSFComboBox* combo);
    bool BeginSetting();
    bool HasImageRecords() const;
    int SelectedProfile() const;
    int SelectedImageChannel() const;
    void FillColour();
    void FillBacklight();
    void FillDayNight();
    void OnImageTabChosen();
    void UndoSliderMove(int id);
    void TakeFrameRate(int pos, bool sub);
    void OnMainFrameRateChanged(int pos);

    std::shared_ptr<tagNET_VIDEOIN_COLOR_INFO> m_pColour;
    std::shared_ptr<tagNET_VIDEOIN_BACKLIGHT_INFO> m_pBacklight;
    std::shared_ptr<tagNET_VIDEOIN_DAYNIGHT_INFO> m_pDayNight;
    std::shared_ptr<AV_CFG_ChannelName> m_pChannelName;
    std::array<int, kColourValues> m_current = {};
    std::array<int, kColourValues> m_default = {50, 50, 50, 50};
    int m_nBLCLevel = 1;
    int m_nColorMode = 0;
    bool m_bColorModeSupported = false;
    bool m_bDataValid = false;

    std::weak_ptr<ICodeVideoCfgOwner> m_wpOwner;
    int m_nCurrentChannel = 0;
    int m_nImageChannel = 0;
    std::array<int, kEncodeItems> m_answered = {};
    std::vector<int> m_mainEncodeKeys, m_subEncodeKeys, m_mainResolutionKeys, m_subResolutionKeys;
    std::vector<int> m_mainAudioKeys, m_subAudioKeys;
    int m_nMainEncodeKey = 0, m_nSubEncodeKey = 0;
    int m_nMainRateControl = 0, m_nSubRateControl = 0;
    int m_nMainMinRate = 0, m_nMainMaxRate = 0, m_nSubMinRate = 0, m_nSubMaxRate = 0;
    int m_nMainFirstStep = 0, m_nMainLastStep = 0, m_nSubFirstStep = 0, m_nSubLastStep = 0;
    int m_bMainCustomBitRate = 0, m_bSubCustomBitRate = 0;
    int m_nMainFrameRate = 0, m_nSubFrameRate = 0;
    int m_nMainQuality = 0, m_nSubQuality = 0;
    int m_bStreamTypeChanged = 0;
    int m_nMainFrequency = 0, m_nSubFrequency = 0;
    int m_frequencies[kAudioFormats][kAudioFrequencies] = {};
    int m_frequencyCounts[kAudioFormats] = {};
    std::weak_ptr<CLoginUILogic> m_wpLoginUILogic;
    CSFView* m_pView = nullptr;
    std::shared_ptr<CAcountDlg> m_pAccountDlg;
    int m_nWaterMarkArg = 0;
    int m_bSetting = 0;
    unsigned char m_bHideAudioFrequency = 0;
    CSFRect m_rcVideo{0, 0, 0, 0};
    int m_bFullScreen = 0;
    HWND m_hVideoSubWnd = nullptr;
    int m_nPlayHandle = 0;
    std::shared_ptr<CVideoInfocus> m_pFocusDlg;
};

// The encode page: right-hand pane of the device configuration page with the tabs
// "Encode", "IMAGE" and "FileManage", and the start, loading and failure panels shown
// before a device's settings are in. Control ids, creation order and places are fixed:
// the handlers of the settings address controls by them.
#pragma once

#include <memory>
#include <string>

#include "SFFactory.h"

class CAcountDlg;
class CLoginUILogic;
class ICodeVideoCfgOwner;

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
    // Full-screen live video comes with the live video panel; Esc in the main window
    // leaves it through ExitFullScreen.
    void ExitFullScreen() { m_bFullScreen = 0; }
    bool IsFullScreen() const { return m_bFullScreen != 0; }
    void SetFullScreen(bool on) { m_bFullScreen = on ? 1 : 0; }

    // 0 Encode, 1 IMAGE, anything else FileManage.
    int CurrentTab = 0;

    // The failure texts by row (code - 1 for codes 1 to 11, else row 9).
    static constexpr int kLoginErrorRows = 11;
    static const char LoginErrorTexts[kLoginErrorRows][128];
    static int LoginErrorRow(int code);

protected:
    // Message-map handlers of buttons whose Parts are still to come: nothing yet.
    void OnBtnOK() {}
    void OnBtnEasyFocus() {}
    void OnBtnDefault() {}
    void OnBtnFullScreen() {}
    void OnBtnSaveFileConfig() {}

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

    std::weak_ptr<ICodeVideoCfgOwner> m_wpOwner;
    std::weak_ptr<CLoginUILogic> m_wpLoginUILogic;
    CSFView* m_pView = nullptr;
    std::shared_ptr<CAcountDlg> m_pAccountDlg;
    int m_bSetting = 0;
    unsigned char m_bHideAudioFrequency = 0;
    CSFRect m_rcVideo{0, 0, 0, 0};
    int m_bFullScreen = 0;
};

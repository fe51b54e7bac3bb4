/*
 * Builds a device configuration page with encode, image and file-management tabs, and passes its
 * control events to an owner it holds only by weak pointer. Create makes the page under a
 * shared_ptr and runs Init, which creates the view under the owner's window and the focus dialog.
 * OnCreate then builds the frame controls and each tab's controls on the page's window, hiding
 * each tab, and makes the account dialog from shared_from_this. The helpers in the anonymous
 * namespace wrap the framework's create, skin and create-window sequence for each control kind.
 * Handlers that reach the owner lock it first and do nothing once it is gone.
 */
#include "CodeVideoCfgEventImp.h"

#include "AcountDlg.h"
#include "ButtonSkin.h"
#include "CodeVideoCfgOwner.h"
#include "VideoInfocus.h"
#include "common/LangText.h"

namespace {

// Window styles as the framework reads them.
constexpr unsigned long kStyleCaption = 0x10010000UL; // tabs, radios, captioned buttons, labels, sliders
constexpr unsigned long kStylePlain = 0x10000000UL; // icon button, check boxes, edits, pictures
constexpr unsigned long kStyleLine = 0x50000000UL; // border lines, the scroll area, the view
constexpr unsigned long kStyleCombo = 0x50010000UL; // combo boxes and time controls
constexpr unsigned long kStyleValue = 0x00010000UL; // value texts, created invisible

constexpr unsigned kAlignLeft = 36;
constexpr unsigned kAlignCentre = 37;
// All bits set; passed as the id of controls that raise no command, such as labels and border
// lines.
constexpr unsigned kNoId = static_cast<unsigned>(-1);
constexpr SLIDER_RESPONSE_MODE kSliderResponse = SLIDER_RESPONSE_MODE(1);

// Gives only a width and a height, with the top-left corner at the origin.
RECT Sized(int w, int h)
{
    return RECT{0, 0, w, h};
}

enum class ButtonFace { Large, Text };

// Large takes its four faces from image files, while Text uses TextButtonSkin as it comes. The
// style is a local, so SetSkin receives its address only for the length of the call.
void SetButtonSkin(CSFButton* button, ButtonFace face)
{
    ImageButtonStyle s = face == ButtonFace::Large
        ? ButtonSkin(L"button_n.png", L"button_h.png", L"button_p.png", L"button_d.png")
        : TextButtonSkin();
    button->SetSkin(&s);
}

CSFButton* MakeButton(ISFButtonEvent* sink, const wchar_t* key, ButtonFace face, RECT r, void* parent, unsigned id)
{
    // The sink may be null, as it is for every frame button, the easy focus button and the default
    // button.
    CSFButton* button = CreateSFButton(sink);
    SetButtonSkin(button, face);
    // The key is translated here, so callers pass the untranslated key.
    button->Create(GetLangText(key), kStyleCaption, r, parent, id);
    return button;
}

enum class RadioFace { Tab, Option, Select };

CSFRadioBox* MakeRadio(ISFRadioBoxEvent* sink, const wchar_t* text, RadioFace face, RECT r, void* parent, unsigned id,
                       unsigned long style = kStyleCaption)
{
    // Unlike MakeButton, the text is used as given, so callers translate it themselves.
    CSFRadioBox* radio = CreateSFRadioBox(sink);
    ImageRadioBox s;
    const wchar_t* on = L"radio_check.png";
    const wchar_t* off = L"radio_uncheck.png";
    if (face == RadioFace::Tab) {
        on = L"tabAll_Check.png";
        off = L"tabAll_unCheck.png";
    }
    // Select gives slots 6 and 7 images of their own. Tab and Option reuse the checked image in
    // slot 6 and the unchecked image in slot 7.
    if (face == RadioFace::Select) {
        s[0] = s[1] = s[2] = L"Select_Check.png";
        s[3] = s[4] = s[5] = L"Select_unCheck.png";
        s[6] = L"Select_UnableCheck.png";
        s[7] = L"Select_UnableUnCheck.png";
    } else {
        s[0] = s[1] = s[2] = s[6] = on;
        s[3] = s[4] = s[5] = s[7] = off;
    }
    radio->SetSkin(&s);
    radio->Create(text, style, r, parent, id);
    return radio;
}

CSFCheckBox* MakeCheck(ISFCheckBoxEvent* sink, void* parent, unsigned id)
{
    // Uses the same eight-slot images as RadioFace::Select, with empty text at 16x16.
    CSFCheckBox* check = CreateSFCheckBox(sink);
    ImageCheckBox s;
    s[0] = s[1] = s[2] = L"Select_Check.png";
    s[3] = s[4] = s[5] = L"Select_unCheck.png";
    s[6] = L"Select_UnableCheck.png";
    s[7] = L"Select_UnableUnCheck.png";
    check->SetSkin(&s);
    check->Create("", kStylePlain, Sized(16, 16), parent, id);
    return check;
}

// A label with its translated text, or the text as it stands when literal.
CSFStatic* MakeLabel(const wchar_t* text, RECT r, void* parent, unsigned align = kAlignLeft, bool literal = false,
                     unsigned long style = kStyleCaption)
{
    CSFStatic* label = CreateSFStatic(nullptr);
    // A literal text skips GetLangText, so a number such as a slider value is not looked up as a
    // key.
    label->Create(literal ? text : GetLangText(text), style, r, parent, kNoId);
    label->SetTextAlignFlag(align);
    return label;
}

// The value text beside a slider: a literal, created invisible and never shown.
CSFStatic* MakeValueText(const wchar_t* text, void* parent)
{
    // Always centred and 80x24.
    return MakeLabel(text, Sized(80, 24), parent, kAlignCentre, true, kStyleValue);
}

CSFComboBox* MakeCombo(ISFComboBoxEvent* sink, void* parent, unsigned id, bool encodeTab)
{
    CSFComboBox* combo = CreateSFComboBox(sink);
    ImageComboBoxStyle s;
    s[0] = L"ComboBox.png";
    s[1] = L"0,2,150,22";
    s[2] = L"0,58,150,22";
    s[3] = L"0,86,150,23";
    s[4] = L"0,58,150,23";
    s[5] = L"0,30,150,22";
    // Only combos created with encodeTab true fill slots 6 and 7, reusing the strings of slots 1
    // and 2. The image and file-management tabs pass false and leave those slots unset.
    if (encodeTab) {
        s[6] = L"0,2,150,22";
        s[7] = L"0,58,150,22";
    }
    combo->SetSkin(&s);
    combo->Create(kStyleCombo, Sized(150, 22), parent, id);
    return combo;
}

CSFSliderCtrl* MakeSlider(ISFSliderCtrlEvent* sink, void* parent, unsigned id)
{
    // The range is not set here. The image sliders set theirs afterwards, while the stream sliders
    // keep the framework default.
    CSFSliderCtrl* slider = CreateSFSliderCtrl(sink);
    ImageSliderStyle s;
    s[0] = L"slider.png";
    s[1] = L"0,0,122,24";
    s[2] = L"122,0,122,24";
    s[3] = L"244,0,24,24";
    s[4] = L"268,0,24,24";
    s[5] = L"292,0,24,24";
    s[6] = L"316,0,24,24";
    slider->SetSkin(&s);
    slider->Create(kStyleCaption, Sized(122, 24), parent, id, kSliderResponse);
    // Turns tooltips on for every slider made here.
    slider->SetTooltipEnable(1, 1);
    return slider;
}

CSFEditCtrl* MakeEdit(ISFEditCtrlEvent* sink, void* parent, unsigned id, int width = 80)
{
    CSFEditCtrl* edit = CreateSFEditCtrl(sink);
    // Height is fixed at 24, and only the width varies (80 unless given).
    edit->Create(kStylePlain, Sized(width, 24), parent, id, false);
    return edit;
}

CSFPictureCtrl* MakeBorderLine(void* parent)
{
    CSFPictureCtrl* line = CreateSFPictureCtrl(nullptr);
    line->SetImage(L"border.png", false);
    // A 1x34 picture with no id.
    line->Create(L"", kStyleLine, Sized(1, 34), parent, kNoId);
    return line;
}

CSFDateTimeCtrl* MakeTime(ISFDateTimeCtrlEvent* sink, void* parent, unsigned id)
{
    // The time control starts at a zero-initialised time and hidden. Slots 6 to 9 of its skin stay
    // unset.
    CSFDateTimeCtrl* time = CreateSFDateTimeCtrl(sink, 1);
    ImageDateTimeStyle s;
    s[0] = L"bg_time_noal.png";
    s[1] = L"bg_time_noal.png";
    s[2] = L"0,0,181,26";
    s[3] = L"0,26,181,26";
    s[4] = L"0,52,181,26";
    s[5] = L"0,72,181,26";
    s[10] = L"161,0,20,26";
    s[11] = L"161,13,20,13";
    s[12] = L"161,0,20,13";
    time->SetSkin(&s);
    time->Create(kStyleCombo, Sized(181, 26), parent, id);
    _SF_SYSTEMTIME midnight = {};
    time->SetTime(&midnight);
    time->ShowWindow(0);
    return time;
}

} // namespace

// Sends command notifications for these ids to the handlers named here.
SF_BEGIN_MSGMAP(CCodeVideoCfgEventImp)
SF_ON_COMMAND(ID_BTN_OK, OnBtnOK)
SF_ON_COMMAND(ID_BTN_DEVICEINFO, OnBtnDeviceInfo)
SF_ON_COMMAND(ID_BTN_EASYFOCUS, OnBtnEasyFocus)
SF_ON_COMMAND(ID_BTN_REFRESH, OnBtnRefresh)
SF_ON_COMMAND(ID_BTN_DEFAULT, OnBtnDefault)
SF_ON_COMMAND(ID_BTN_FULLSCREEN, OnBtnFullScreen)
SF_ON_COMMAND(ID_BTN_PROFILESAVE, OnBtnSaveFileConfig)
SF_END_MSGMAP()

std::shared_ptr<CCodeVideoCfgEventImp> CCodeVideoCfgEventImp::Create(std::weak_ptr<ICodeVideoCfgOwner> owner)
{
    // The page must be owned by a shared_ptr before OnCreate calls shared_from_this, which is why
    // construction goes through Create. Init's result is not checked.
    auto page = std::make_shared<CCodeVideoCfgEventImp>(std::move(owner));
    page->Init();
    return page;
}

// Keeps only a weak reference, so the page never keeps its owner alive.
CCodeVideoCfgEventImp::CCodeVideoCfgEventImp(std::weak_ptr<ICodeVideoCfgOwner> owner) : m_wpOwner(std::move(owner)) {}

// Both dialogs are released before the view is deleted.
CCodeVideoCfgEventImp::~CCodeVideoCfgEventImp()
{
    m_pAccountDlg.reset();
    m_pFocusDlg.reset();
    // The view lives under the owner's window, which normally ends first and takes it
    // along (the view then cleared this page's window). A page ended before that takes
    // its view along, so the view never calls a page that is gone.
    if (GetUIWnd())
        delete m_pView;
    // Cleared in both cases, so no pointer to a deleted view remains.
    m_pView = nullptr;
}

int CCodeVideoCfgEventImp::Init()
{
    m_pView = CreateSFView(this);
    // Without a view nothing else is built, and the focus dialog is not created either.
    if (!m_pView)
        return 0;
    m_pView->SetBGClr(0xFFFFFF);
    m_pView->SetFrameClr(0xFFFFFF, 1);
    void* parent = nullptr;
    // Once the owner is gone the parent stays null, and the view is created without a parent
    // window.
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        parent = owner->GetOwnerWnd();
    m_pView->Create(L"", L"CodeVideoCfg", kStyleLine, RECT{0, 0, 1000, 62}, parent, ID_VIEW);
    // The focus dialog gets the raw page pointer, not a shared one.
    m_pFocusDlg = CVideoInfocus::Create(this);
    return 0;
}

void CCodeVideoCfgEventImp::SetLoginUILogic(const std::shared_ptr<CLoginUILogic>& logic)
{
    m_wpLoginUILogic = logic;
}

int CCodeVideoCfgEventImp::OnCreate()
{
    // m_pPicTabBorder is first set by CreateFrameCtrls, so a second OnCreate returns without
    // building every control twice.
    if (m_pPicTabBorder)
        return 1;
    // The frame controls come first, and each tab is built and then hidden before the next, so the
    // page shows no tab until something shows one.
    CreateFrameCtrls(GetUIWnd());
    CreateEncodeCtrls();
    ShowEncodeTab(false);
    CreateImageCtrls();
    ShowImageTab(false);
    CreateFileManageCtrls();
    ShowFileManageTab(false);
    // shared_from_this throws std::bad_weak_ptr if no shared_ptr owns the page. Create guarantees
    // that one does.
    m_pAccountDlg = CAcountDlg::Create(shared_from_this());
    return 1;
}

void CCodeVideoCfgEventImp::CreateFrameCtrls(void* wnd)
{
    // Of the frame controls, only the start picture is visible when created. Everything else in
    // this method starts hidden.
    m_pPicStart = CreateSFPictureCtrl(nullptr);
    m_pPicStart->Create(L"", kStylePlain, Sized(240, 241), wnd, 0);
    m_pPicStart->SetImage(L"start.png", false);
    m_pPicStart->MoveWindow(200, 200, 240, 241);
    m_pPicStart->ShowWindow(1);

    m_pGifLoading = CreateSFPictureEx(nullptr);
    m_pGifLoading->Create(L"", kStylePlain, Sized(351, 341), wnd, 0);
    m_pGifLoading->Load(L"loading.gif", 1);
    // This rectangle keeps the gif's created size: 531-180 is 351 wide and 491-150 is 341 high.
    RECT loading = {180, 150, 531, 491};
    m_pGifLoading->MoveWindow(&loading);
    m_pGifLoading->ShowWindow(0);

    m_pPicLoadFailed = CreateSFPictureCtrl(nullptr);
    m_pPicLoadFailed->Create(L"", kStylePlain, Sized(240, 241), wnd, 0);
    m_pPicLoadFailed->SetImage(L"loadfaile.png", false);
    m_pPicLoadFailed->MoveWindow(200, 200, 240, 241);
    m_pPicLoadFailed->ShowWindow(0);

    m_pPicTabBorder = MakeBorderLine(wnd);

    // All three tabs share one rectangle. The file-management tab uses a smaller text offset (-100
    // against -130) and text size 8.
    const RECT tab = {20, 8, 120, 38};
    m_pTabEncode = MakeRadio(this, GetLangText(L"Encode"), RadioFace::Tab, tab, wnd, ID_TAB_ENCODE);
    m_pTabEncode->SetTextOffset(-130);
    m_pTabEncode->ShowWindow(0);
    m_pTabImage = MakeRadio(this, GetLangText(L"IMAGE"), RadioFace::Tab, tab, wnd, ID_TAB_IMAGE);
    m_pTabImage->SetTextOffset(-130);
    m_pTabImage->ShowWindow(0);
    m_pTabFileManage = MakeRadio(this, GetLangText(L"FileManage"), RadioFace::Tab, tab, wnd, ID_TAB_FILEMANAGE);
    m_pTabFileManage->SetTextOffset(-100);
    m_pTabFileManage->SetTextSize(8);
    m_pTabFileManage->ShowWindow(0);

    // Created with no event sink. ID_BTN_DEVICEINFO, ID_BTN_REFRESH and ID_BTN_OK are among the
    // ids in the page's message map.
    m_pBtnDeviceInfo
        = MakeButton(nullptr, L"Device Information", ButtonFace::Large, Sized(145, 35), wnd, ID_BTN_DEVICEINFO);
    m_pBtnDeviceInfo->ShowWindow(0);
    m_pStcDeviceInfoHint
        = MakeLabel(L"* Or dblclick the device to get the Device Information.", Sized(350, 35), wnd, kAlignCentre);
    m_pStcDeviceInfoHint->ShowWindow(0);
    m_pStcLoadFailed = MakeLabel(L"* Failed to get the device Information, Please check The NetWork or Device.",
                                 Sized(350, 45), wnd, kAlignCentre);
    m_pStcLoadFailed->ShowWindow(0);
    m_pBtnRefresh = MakeButton(nullptr, L"Refresh", ButtonFace::Large, Sized(145, 35), wnd, ID_BTN_REFRESH);
    m_pBtnRefresh->ShowWindow(0);
    m_pBtnOK = MakeButton(nullptr, L"OK", ButtonFace::Text, Sized(80, 28), wnd, ID_BTN_OK);
    m_pBtnOK->ShowWindow(0);
    m_pBtnApplyTo = MakeButton(nullptr, L"Apply to...", ButtonFace::Text, Sized(80, 28), wnd, ID_BTN_APPLYTO);
    m_pBtnApplyTo->ShowWindow(0);
}

void CCodeVideoCfgEventImp::CreateEncodeCtrls()
{
    m_pScrollEncode = CreateSFScrollArea(nullptr);
    ScrollAreaStyle area;
    area[0] = L"/bgColorWhite.png";
    m_pScrollEncode->SetSkin(&area);
    // The encode controls are parented to the scroll area's own window, not to the page's window.
    m_pScrollEncode->Create(kStyleLine, RECT{8, 40, 700, 550}, 680, 750, GetUIWnd(), 0);
    void* w = m_pScrollEncode->GetUIWnd();
    const RECT label = Sized(80, 24);

    m_pStcChannel = MakeLabel(L"Channel", label, w);
    m_pCmbChannel = MakeCombo(this, w, 1114, true);
    // Both braced lists are aggregate-initialised by position, so they must follow the member
    // order of StreamRows and StreamIds.
    CreateStreamRows(w, L"Main Stream",
                     {m_pStcMainStream,       m_pPicMainBorder,      m_pStcMainStreamType,  m_pCmbMainStreamType,
                      m_pStcMainCompression,  m_pCmbMainCompression, m_pStcMainBitRateType, m_pRadMainCBR,
                      m_pRadMainVBR,          m_pStcMainFrameRate,   m_pSldMainFrameRate,   m_pStcMainFrameRateValue,
                      m_pStcMainResolution,   m_pCmbMainResolution,  m_pStcMainQuality,     m_pSldMainQuality,
                      m_pStcMainQualityValue, m_pStcMainBitRate,     m_pCmbMainBitRate,     m_pEdtMainBitRate},
                     {1021, 1022, 1023, 1024, 1025, 1028, 1026, 1027, 1121});
    m_pStcMainIFrameInterval = MakeLabel(L"I Frame Interval", label, w);
    m_pEdtMainIFrameInterval = MakeEdit(this, w, 1172);
    // The pattern accepts digits only. The "(1~150)" text beside the field is a label and is not
    // enforced here.
    m_pEdtMainIFrameInterval->SetRegExp("[0-9]+$");
    m_pStcMainIFrameRange = MakeLabel(L" (1~150)", label, w);
    m_pStcMainSVC = MakeLabel(L"SVC", label, w);
    m_pCmbMainSVC = MakeCombo(this, w, 1230, true);
    // A Select-faced radio in plain style used as a tick box, starting unchecked.
    m_pRadWatermark = MakeRadio(this, L"", RadioFace::Select, Sized(16, 16), w, 1174, kStylePlain);
    m_pRadWatermark->SetCheck(0);
    m_pStcWatermark = MakeLabel(L"Watermark Settings", label, w);
    m_pStcWatermarkText = MakeLabel(L"Watermark Character", label, w);
    m_pEdtWatermarkText = MakeEdit(this, w, 1173);

    CreateStreamRows(w, L"Sub Stream",
                     {m_pStcSubStream,       m_pPicSubBorder,      m_pStcSubStreamType,  m_pCmbSubStreamType,
                      m_pStcSubCompression,  m_pCmbSubCompression, m_pStcSubBitRateType, m_pRadSubCBR,
                      m_pRadSubVBR,          m_pStcSubFrameRate,   m_pSldSubFrameRate,   m_pStcSubFrameRateValue,
                      m_pStcSubResolution,   m_pCmbSubResolution,  m_pStcSubQuality,     m_pSldSubQuality,
                      m_pStcSubQualityValue, m_pStcSubBitRate,     m_pCmbSubBitRate,     m_pEdtSubBitRate},
                     {1036, 1035, 1034, 1033, 1032, 1031, 1030, 1029, 1122});

    m_pStcMainAudio = MakeLabel(L"Audio", label, w, kAlignCentre);
    m_pChkMainAudio = MakeCheck(this, w, 1125);
    m_pChkMainVideo = MakeCheck(this, w, 1127);
    m_pStcMainAudioEncode = MakeLabel(L"Audio Encode", label, w, kAlignCentre);
    m_pCmbMainAudioEncode = MakeCombo(this, w, 1123, true);
    m_pStcMainAudioFrequency = MakeLabel(L"Sampling Frequency", label, w, kAlignCentre);
    m_pCmbMainAudioFrequency = MakeCombo(this, w, 1223, true);
    m_pStcSubAudioVideo = MakeLabel(L"Audio/Video", label, w, kAlignCentre);
    m_pChkSubAudio = MakeCheck(this, w, ID_CHK_SUBAUDIO);
    m_pChkSubVideo = MakeCheck(this, w, ID_CHK_SUBVIDEO);
    m_pStcSubAudioEncode = MakeLabel(L"Audio Encode", label, w, kAlignCentre);
    m_pCmbSubAudioEncode = MakeCombo(this, w, 1124, true);
    m_pStcSubAudioFrequency = MakeLabel(L"Sampling Frequency", label, w, kAlignCentre);
    m_pCmbSubAudioFrequency = MakeCombo(this, w, 1224, true);
    m_pStcSubIFrameInterval = MakeLabel(L"I Frame Interval", label, w);
    m_pEdtSubIFrameInterval = MakeEdit(this, w, 1175);
    m_pEdtSubIFrameInterval->SetRegExp("[0-9]+$");
    m_pStcSubIFrameRange = MakeLabel(L" (1~150)", label, w);
    m_pStcSubSVC = MakeLabel(L"SVC", label, w);
    m_pCmbSubSVC = MakeCombo(this, w, 1231, true);

    // Never shown: only the handlers read and fill them.
    CSFStatic* const neverShownTexts[]
        = {m_pStcMainIFrameInterval, m_pStcMainIFrameRange,   m_pStcMainSVC,        m_pStcWatermark,
           m_pStcWatermarkText,      m_pStcSubIFrameInterval, m_pStcSubIFrameRange, m_pStcSubSVC};
    for (CSFStatic* text : neverShownTexts)
        text->ShowWindow(0);
    // Hides the three edits for the main I-frame interval, the watermark text and the sub I-frame
    // interval.
    for (CSFEditCtrl* edit : {m_pEdtMainIFrameInterval, m_pEdtWatermarkText, m_pEdtSubIFrameInterval})
        edit->ShowWindow(0);
    m_pCmbMainSVC->ShowWindow(0);
    m_pCmbSubSVC->ShowWindow(0);
    m_pRadWatermark->ShowWindow(0);
    // Only the main-stream video check is hidden. The sub-stream audio and video checks stay
    // visible.
    m_pChkMainVideo->ShowWindow(0);
}

// r is a const reference, yet its fields are assigned. Each field therefore refers to a page
// member, and each assignment here fills that member.
void CCodeVideoCfgEventImp::CreateStreamRows(void* w, const wchar_t* header, const StreamRows& r, const StreamIds& id)
{
    const RECT label = Sized(80, 24);
    const RECT option = Sized(100, 36);
    r.header = MakeLabel(header, label, w, kAlignCentre);
    // Shades the stream header so it stands apart from the rows below it.
    r.header->SetBgColor(0xF5EFED, 1);
    r.border = MakeBorderLine(w);
    r.typeLabel = MakeLabel(L"Code-Stream Type", label, w);
    r.type = MakeCombo(this, w, id.type, true);
    r.compressionLabel = MakeLabel(L"Compression", label, w, kAlignCentre);
    r.compression = MakeCombo(this, w, id.compression, true);
    r.rateTypeLabel = MakeLabel(L"Bit Rate Type", label, w);
    r.cbr = MakeRadio(this, GetLangText(L"CBR"), RadioFace::Option, option, w, id.cbr);
    r.vbr = MakeRadio(this, GetLangText(L"VBR"), RadioFace::Option, option, w, id.vbr);
    r.frameRateLabel = MakeLabel(L"Frame Rate(FPS)", label, w);
    r.frameRate = MakeSlider(this, w, id.frameRate);
    // Both value texts start as the literal "3", and MakeValueText creates them hidden.
    r.frameRateValue = MakeValueText(L"3", w);
    r.resolutionLabel = MakeLabel(L"Resolution", label, w);
    r.resolution = MakeCombo(this, w, id.resolution, true);
    r.qualityLabel = MakeLabel(L"Quality", label, w);
    r.quality = MakeSlider(this, w, id.quality);
    r.qualityValue = MakeValueText(L"3", w);
    r.bitRateLabel = MakeLabel(L"Bit Rate(Kb/S)", label, w);
    r.bitRate = MakeCombo(this, w, id.bitRate, true);
    r.customRate = MakeEdit(this, w, id.customRate);
}

void CCodeVideoCfgEventImp::CreateImageCtrls()
{
    // The image controls sit directly on the page's window, not in a scroll area like the encode
    // controls.
    void* w = GetUIWnd();
    const RECT label = Sized(80, 24);
    const RECT option = Sized(100, 36);

    ImageVideoWindowStyle video;
    const wchar_t* const videoTexts[21] = {L"NoVideo.png",
                                           L"btn_videoclose.png",
                                           L"btn_videoclose.png",
                                           L"btn_videoclosedown.png",
                                           L"btn_videosnap.png",
                                           L"btn_videosnap.png",
                                           L"btn_videosnapdown.png",
                                           L"btn_propertynor.png",
                                           L"btn_propertydown.png",
                                           L"btn_propertynor.png",
                                           L"btn_videorecordcheck.png",
                                           L"btn_videorecord.png",
                                           L"16,16",
                                           L"5c6576",
                                           L"353b48",
                                           L"fa0000",
                                           L"586f1b",
                                           L"00fa00",
                                           L"38b6ff",
                                           L"2",
                                           L"2"};
    // Copies the 21 fixed strings into slots 0 to 20. Slots 21 and 22 get translated captions
    // afterwards.
    for (int i = 0; i < 21; ++i)
        video[i] = videoTexts[i];
    video.nValue[0] = 4000;
    video.nValue[1] = 3000;
    video[21] = GetLangText(L"Loading...");
    video[22] = GetLangText(L"Replay");
    m_pVideoWnd = CreateSFVideoWindow(0, this, 1, 1);
    // Skinning and window creation happen only when the video window exists. Later code must treat
    // m_pVideoWnd as possibly null.
    if (m_pVideoWnd) {
        m_pVideoWnd->SetSkin(&video);
        m_pVideoWnd->Create(L"VideoWindow", RECT{0, 0, 400, 400}, w, ID_VIDEOWND);
        m_pVideoWnd->SetDefaultLayout(DEFAULT_LAYOUT(0));
        m_pVideoWnd->SetSubWinCtrlsVisible(0);
        m_pVideoWnd->SetFrameZoomMode(0);
        m_pVideoWnd->SetDragMode(1);
        m_pVideoWnd->SetDragMode(1);
    }
    // Built directly rather than through MakeButton, since it has an icon skin, empty text and a
    // tooltip.
    m_pBtnFullScreen = CreateSFButton(nullptr);
    ImageButtonStyle full = ButtonSkin(L"max_press.png", L"max_hover.png", L"max_press.png", L"max_disabled.png");
    m_pBtnFullScreen->SetSkin(&full);
    m_pBtnFullScreen->Create(L"", kStylePlain, Sized(24, 24), w, ID_BTN_FULLSCREEN);
    m_pBtnFullScreen->SetToolTipText(GetLangText(L"Full Screen"));
    m_pBtnFullScreen->ShowWindow(0);

    m_pStcConfigFile = MakeLabel(L"ConfigFile", label, w);
    m_pCmbConfigFile = MakeCombo(this, w, ID_CMB_PROFILE, false);
    // The entries sit at indexes 0 Day, 1 Night and 2 Normal. No selection is set here.
    for (const wchar_t* entry : {L"Day", L"Night", L"Normal"})
        m_pCmbConfigFile->AddString(GetLangText(entry));
    m_pStcImageChannel = MakeLabel(L"Channel", Sized(100, 24), w);
    m_pCmbImageChannel = MakeCombo(this, w, 1057, false);
    m_pStcColorMode = MakeLabel(L"Color Mode", label, w);
    m_pRadColorStandard = MakeRadio(this, GetLangText(L"Standard"), RadioFace::Option, option, w, 1056);
    m_pRadColorSoft = MakeRadio(this, GetLangText(L"Soft"), RadioFace::Option, option, w, 1055);
    m_pRadColorBright = MakeRadio(this, GetLangText(L"Bright"), RadioFace::Option, option, w, 1054);
    const struct {
        const wchar_t* key;
        unsigned id;
        CSFStatic** label;
        CSFSliderCtrl** slider;
        CSFStatic** value;
    } colours[] = {
        {L"Brightness", 1053, &m_pStcBrightness, &m_pSldBrightness, &m_pStcBrightnessValue},
        {L"Contrast", 1052, &m_pStcContrast, &m_pSldContrast, &m_pStcContrastValue},
        {L"Gamma", 1051, &m_pStcGamma, &m_pSldGamma, &m_pStcGammaValue},
        {L"Saturation", 1050, &m_pStcSaturation, &m_pSldSaturation, &m_pStcSaturationValue},
    };
    // Each colour row gets a label, a slider with range 0..100 at position 50, and a hidden value
    // text. The text reads "0", not the slider's 50. Brightness, for example, gets slider id 1053.
    for (const auto& c : colours) {
        *c.label = MakeLabel(c.key, label, w);
        *c.slider = MakeSlider(this, w, c.id);
        (*c.slider)->SetRange(0, 100, 0);
        (*c.slider)->SetPos(50);
        *c.value = MakeValueText(L"0", w);
    }
    m_pStcBLCValue = MakeValueText(L"0", w);
    m_pStcBLCMode = MakeLabel(L"BLC Mode", label, w);
    m_pStcChannelName = MakeLabel(L"Channel Name", Sized(100, 24), w);
    m_pEdtChannelName = MakeEdit(this, w, 1116);
    // Sets a pattern of one or more characters other than & and a double quote.
    m_pEdtChannelName->SetRegExp("[^&\"]+");
    m_pCmbBLCMode = MakeCombo(this, w, 1058, false);
    // The indexes are 0 OFF, 1 BLC, 2 WDR and 3 HLC. SetCurSel(0) starts the mode at OFF.
    for (const wchar_t* entry : {L"OFF", L"BLC", L"WDR", L"HLC"})
        m_pCmbBLCMode->AddString(GetLangText(entry));
    m_pCmbBLCMode->SetCurSel(0);
    m_pSldBLCLevel = MakeSlider(this, w, 1045);
    // The BLC level starts at 1 rather than 0, unlike the colour sliders, but is also placed at
    // 50.
    m_pSldBLCLevel->SetRange(1, 100, 0);
    m_pSldBLCLevel->SetPos(50);
    m_pStcDayNight = MakeLabel(L"Day/Night Mode", label, w);
    m_pRadDayNightColor = MakeRadio(this, GetLangText(L"Color"), RadioFace::Option, option, w, 1044);
    m_pRadDayNightAuto = MakeRadio(this, GetLangText(L"Auto"), RadioFace::Option, option, w, 1043);
    m_pRadDayNightBW = MakeRadio(this, GetLangText(L"BlackWhite"), RadioFace::Option, option, w, 1042);
    m_pBtnEasyFocus = MakeButton(nullptr, L"Easy Focus", ButtonFace::Text, Sized(80, 28), w, ID_BTN_EASYFOCUS);
    m_pBtnDefault = MakeButton(nullptr, L"Default", ButtonFace::Text, Sized(80, 28), w, ID_BTN_DEFAULT);
}

void CCodeVideoCfgEventImp::CreateFileManageCtrls()
{
    void* w = GetUIWnd();
    const RECT option = Sized(100, 36);
    m_pStcProfileMode = MakeLabel(L"ConfigFileManager", Sized(100, 24), w);
    m_pRadProfileNormal = MakeRadio(this, GetLangText(L"Normal"), RadioFace::Option, option, w, 1159);
    // Normal starts checked. AllDay and ByTime start unchecked.
    m_pRadProfileNormal->SetCheck(1);
    m_pRadProfileAllDay = MakeRadio(this, GetLangText(L"AllDay"), RadioFace::Option, option, w, 1160);
    m_pRadProfileByTime = MakeRadio(this, GetLangText(L"ByTime"), RadioFace::Option, option, w, 1161);
    m_pStcAlwaysUse = MakeLabel(L"AlwaysUse", Sized(80, 24), w);
    m_pStcAlwaysUse->ShowWindow(0);
    // The always-use combo holds only Day (index 0) and Night (index 1), and starts hidden with
    // its label.
    m_pCmbAlwaysUse = MakeCombo(this, w, ID_CMB_PROFILE, false);
    for (const wchar_t* entry : {L"Day", L"Night"})
        m_pCmbAlwaysUse->AddString(GetLangText(entry));
    m_pCmbAlwaysUse->ShowWindow(0);
    m_pStcDayStart = MakeLabel(L"Day Start Time", Sized(80, 24), w);
    m_pStcDayStart->ShowWindow(0);
    // The day start and end time controls come from MakeTime and so start hidden, as do their
    // labels.
    m_pTimeDayStart = MakeTime(this, w, 1163);
    m_pStcDayEnd = MakeLabel(L"Day End Time", Sized(80, 24), w);
    m_pStcDayEnd->ShowWindow(0);
    m_pTimeDayEnd = MakeTime(this, w, 1164);
    // Unlike the other frame and image buttons, Save passes the page as its sink.
    m_pBtnProfileSave = MakeButton(this, L"Save", ButtonFace::Text, Sized(82, 24), w, ID_BTN_PROFILESAVE);
}

void CCodeVideoCfgEventImp::OnBtnDeviceInfo()
{
    // Both this handler and OnBtnRefresh reload the selected device through the owner. Nothing
    // happens once the owner is gone.
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        owner->LoadSelectedDevice();
}

void CCodeVideoCfgEventImp::OnBtnRefresh()
{
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        owner->LoadSelectedDevice();
}

void CCodeVideoCfgEventImp::OnModifyPwd(std::string user, std::string password)
{
    // Forwards both strings unchanged, and does nothing if the owner is gone.
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        owner->SetSelectedDeviceAccount(user, password);
}

void CCodeVideoCfgEventImp::OnCancelFocus()
{
    // Nothing happens if the owner no longer exists.
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        owner->CancelVideoInFocus();
}

void CCodeVideoCfgEventImp::OnVideoInFocus(bool on)
{
    // m_pBtnEasyFocus stays null until CreateImageCtrls runs, so a call before OnCreate changes
    // nothing.
    if (m_pBtnEasyFocus)
        m_pBtnEasyFocus->EnableWindow(on ? 1 : 0);
}

// Only the sub-video check matters, and only once the sub-audio check exists. Unchecking video
// (check 0) disables audio. Checking it (check 1) enables audio. In both cases audio is left
// unchecked.
void CCodeVideoCfgEventImp::Check_OnCheckStateChanged(int check, int id, POINT)
{
    if (id != static_cast<int>(ID_CHK_SUBVIDEO) || !m_pChkSubAudio)
        return;
    m_pChkSubAudio->EnableWindow(check != 0 ? 1 : 0);
    m_pChkSubAudio->SetCheck(0);
}

// Places the encode page's controls for a page size, and shows or hides its panels and
// the content of its three tabs.
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "common/LangText.h"

namespace {

// Shows or hides a control. A null control is skipped, so the layout and show methods can run
// before every control exists.
template <class Ctrl> void Show(Ctrl* ctrl, bool show)
{
    if (ctrl)
        ctrl->ShowWindow(show ? 1 : 0);
}

// Moves a control to x, y at w x h. A null control is skipped, as in Show.
template <class Ctrl> void Place(Ctrl* ctrl, int x, int y, int w, int h)
{
    if (ctrl)
        ctrl->MoveWindow(x, y, w, h);
}

// A label at its place, at least w x h: wider where its text needs it (as the framework
// sizes a new label), so a translation or a wide font is not cut.
void PlaceLabel(CSFStatic* label, int x, int y, int w, int h)
{
    if (!label)
        return;
    // The box is set first, so the text reset below grows the label from this minimum rather than
    // from its old size.
    label->MoveWindow(x, y, w, h);
    // The text makes a round trip through a 256-character buffer. Setting it again is what makes
    // the label fit its text after the move.
    wchar_t text[256] = {0};
    label->GetStaticText(text, 256);
    label->SetStaticText(text);
}

// A row of option radios from x: each at least 80 wide and as wide as its text needs while
// the row fits before right, otherwise each just as wide as its text (from up to 20 pixels
// further left when even that does not fit), so no text is cut.
void PlaceRadioRow(std::initializer_list<CSFRadioBox*> row, int x, int y, int right)
{
    constexpr int kMinWidth = 80;
    constexpr int kIndicator = 16 + 4; // the state image and the gap after it
    constexpr int kPad = 8;
    // need holds each radio's text width plus indicator and padding, in row order. roomy adds up
    // each need raised to at least kMinWidth. Example: texts 40, 50 and 60 wide give need 68, 78
    // and 88, so roomy is 80 + 80 + 88 = 248.
    std::vector<int> need;
    int roomy = 0;
    for (CSFRadioBox* r : row) {
        int text = 0;
        // A radio that is not a QWidget counts as zero text width, so its need is just the 28
        // pixels of indicator and padding.
        if (QWidget* w = dynamic_cast<QWidget*>(r)) {
            wchar_t buffer[128] = {0};
            r->GetWindowTextW(buffer, 128);
            text = w->fontMetrics().horizontalAdvance(QString::fromWCharArray(buffer));
        }
        need.push_back(text + kIndicator + kPad);
        roomy += std::max(need.back(), kMinWidth);
    }
    // Example: from x = 500 with right = 800, the roomy row of 248 fits (748 <= 800) and the
    // widths are 80, 80 and 88. With right = 700 it does not fit, so each radio takes just its
    // need.
    const bool compact = x + roomy > right;
    if (compact) {
        // Still too wide: the row may start as far left as the column's wide labels.
        int total = 0;
        for (int n : need)
            total += n;
        // The shift is how far the plain needs overflow, clamped to 0..20. Example: a total of 234
        // from x = 500 with right = 700 overflows by 34, so x moves 20 left to 480. The radios
        // then land at 480, 548 and 626, and the row can still end past right.
        x -= std::min(std::max(0, x + total - right), 20);
    }
    size_t i = 0;
    for (CSFRadioBox* r : row) {
        // Each radio is 24 high, and the next one starts where this one ends, with no gap.
        const int w = compact ? need[i] : std::max(need[i], kMinWidth);
        Place(r, x, y, w, 24);
        x += w;
        ++i;
    }
}

} // namespace

// True only when the combo has a selection whose text equals the translated "Customized", so the
// check follows the current language. No selection, or a failed read of the item, gives false.
bool CCodeVideoCfgEventImp::IsCustomizedSelected(CSFComboBox* combo)
{
    if (!combo)
        return false;
    const int sel = combo->GetCurSel();
    if (sel < 0)
        return false;
    wchar_t text[260] = {0}; // the combo copies at most 259 characters and a terminator
    if (combo->GetLBText(sel, text) < 0)
        return false;
    return std::wcscmp(text, GetLangText(L"Customized")) == 0;
}

const char CCodeVideoCfgEventImp::LoginErrorTexts[kLoginErrorRows][128] = {
    "Incorrect password.",      "Account doesn't exist.",
    "Login over time.",         "Account has been registered.",
    "Account has been locked.", "Account is in the blacklist.",
    "System is busy.",          "Connection failed.",
    "Connection failed.",       "* Failed to get the device Information, Please check The NetWork or Device.",
    "Modify password failed.",
};

// Maps a login error code to a row of LoginErrorTexts. Codes 1 to kLoginErrorRows give row code -
// 1, so code 1 gives "Incorrect password.". Any other code, zero and negatives included, gives row
// 9, the device-information text.
int CCodeVideoCfgEventImp::LoginErrorRow(int code)
{
    return code >= 1 && code <= kLoginErrorRows ? code - 1 : 9;
}

// Lays out the page for a client size of cx x cy: the tab buttons, the tab border line, all three
// tabs (each places its controls whether shown or not), the bottom buttons, and the start and
// failure panels. Nothing is placed until m_pPicTabBorder exists.
void CCodeVideoCfgEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pPicTabBorder)
        return;
    // The tab buttons are 100 wide but start 99 apart, so neighbours overlap by one pixel.
    Place(m_pTabEncode, 0, 0, 100, 35);
    Place(m_pTabImage, 99, 0, 100, 35);
    Place(m_pTabFileManage, 198, 0, 100, 35);
    // The border is a 2-pixel line at y 33 to 35, across the bottom of the 35-high tabs, ending 2
    // pixels short of the right edge.
    RECT line = {0, 33, cx - 2, 35};
    m_pPicTabBorder->MoveWindow(&line);
    LayoutEncodeTab(cx, cy);
    LayoutImageTab(cx, cy);
    LayoutFileManageTab(cx, cy);
    Place(m_pBtnOK, cx - 122, cy - 44, 82, 24);
    Place(m_pBtnApplyTo, 40, cy - 44, 82, 24);
    // centre is where the 145-wide buttons start. For example, cx = 1000 gives 420, and the texts
    // start 102 further left, at 318. The device-info and refresh buttons share one spot, as do
    // the hint and the failure text; ShowStartPanel and ShowLoadFailure toggle them.
    const int centre = (cx - 160) / 2;
    Place(m_pBtnDeviceInfo, centre, 381, 145, 35);
    Place(m_pBtnRefresh, centre, 381, 145, 35);
    Place(m_pStcDeviceInfoHint, centre - 102, 421, 350, 35);
    Place(m_pStcLoadFailed, centre - 102, 421, 350, 45);
}

// Places the channel row and then the same grid of rows for the main and the sub stream; the
// height is unused. Nothing is placed until m_pStcChannel exists.
void CCodeVideoCfgEventImp::LayoutEncodeTab(int width, int)
{
    if (!m_pStcChannel)
        return;
    constexpr int kLabelW = 130, kComboW = 150, kComboH = 22, kRadioW = 80, kRadioH = 26;
    constexpr int kSliderW = 122, kBoxSide = 15, kAudioComboW = 153, kAudioComboH = 24;
    auto label = [](CSFStatic* s, int x, int y) { PlaceLabel(s, x, y, kLabelW, 24); };
    auto combo = [](CSFComboBox* c, int x, int y) { Place(c, x, y, kComboW, kComboH); };
    auto audioCombo = [](CSFComboBox* c, int x, int y) { Place(c, x, y, kAudioComboW, kAudioComboH); };
    auto radio = [](CSFRadioBox* r, int x, int y) { Place(r, x, y, kRadioW, kRadioH); };
    auto slider = [](CSFSliderCtrl* s, int x, int y) { Place(s, x, y, kSliderW, 24); };
    auto box = [](CSFCheckBox* c, int x, int y) { Place(c, x, y, kBoxSide, kBoxSide); };
    auto edit = [](CSFEditCtrl* e, int x, int y) { Place(e, x, y, 150, 22); };

    label(m_pStcChannel, 20, 10);
    combo(m_pCmbChannel, 150, 10);

    // One stream's rows: the main stream from y = 44, the sub stream 249 lower.
    struct Stream {
        CSFStatic *header, *type, *compression, *bitRateType, *frameRate, *frameRateValue, *resolution, *quality,
            *qualityValue, *bitRate, *audio, *audioEncode, *frequency;
        CSFPictureCtrl* border;
        CSFComboBox *typeCombo, *compressionCombo, *resolutionCombo, *bitRateCombo, *audioEncodeCombo, *frequencyCombo;
        CSFRadioBox *cbr, *vbr;
        CSFSliderCtrl *frameRateSlider, *qualitySlider;
        CSFEditCtrl* custom;
        CSFCheckBox *firstBox, *secondBox;
    };
    // The initializers must follow the Stream members' order, since each pointer lands in the
    // member at its position.
    const Stream streams[2] = {
        {m_pStcMainStream,
         m_pStcMainStreamType,
         m_pStcMainCompression,
         m_pStcMainBitRateType,
         m_pStcMainFrameRate,
         m_pStcMainFrameRateValue,
         m_pStcMainResolution,
         m_pStcMainQuality,
         m_pStcMainQualityValue,
         m_pStcMainBitRate,
         m_pStcMainAudio,
         m_pStcMainAudioEncode,
         m_pStcMainAudioFrequency,
         m_pPicMainBorder,
         m_pCmbMainStreamType,
         m_pCmbMainCompression,
         m_pCmbMainResolution,
         m_pCmbMainBitRate,
         m_pCmbMainAudioEncode,
         m_pCmbMainAudioFrequency,
         m_pRadMainCBR,
         m_pRadMainVBR,
         m_pSldMainFrameRate,
         m_pSldMainQuality,
         m_pEdtMainBitRate,
         m_pChkMainAudio,
         m_pChkMainVideo},
        {m_pStcSubStream,
         m_pStcSubStreamType,
         m_pStcSubCompression,
         m_pStcSubBitRateType,
         m_pStcSubFrameRate,
         m_pStcSubFrameRateValue,
         m_pStcSubResolution,
         m_pStcSubQuality,
         m_pStcSubQualityValue,
         m_pStcSubBitRate,
         m_pStcSubAudioVideo,
         m_pStcSubAudioEncode,
         m_pStcSubAudioFrequency,
         m_pPicSubBorder,
         m_pCmbSubStreamType,
         m_pCmbSubCompression,
         m_pCmbSubResolution,
         m_pCmbSubBitRate,
         m_pCmbSubAudioEncode,
         m_pCmbSubAudioFrequency,
         m_pRadSubCBR,
         m_pRadSubVBR,
         m_pSldSubFrameRate,
         m_pSldSubQuality,
         m_pEdtSubBitRate,
         m_pChkSubAudio,
         m_pChkSubVideo},
    };
    for (int i = 0; i < 2; ++i) {
        const Stream& s = streams[i];
        // Example for the sub stream (i = 1): the header is at 293, the border line at 317, the
        // type row at 328, the bit-rate-type row at 362 and the bit-rate row at 498.
        const int top = 44 + 249 * i; // header row
        label(s.header, 20, top);
        // The border is a 1-pixel rule under the header, inset 20 on each side.
        Place(s.border, 20, top + 24, width - 40, 1);
        const int typeRow = top + 35;
        label(s.type, 20, typeRow);
        combo(s.typeCombo, 150, typeRow);
        label(s.compression, 360, typeRow);
        combo(s.compressionCombo, 490, typeRow);
        // The right column: audio rows 20 apart, from 20 below "Compression".
        label(s.audio, 360, typeRow + 44);
        // The audio rows sit 44, 88 and 132 below the type row, between the left column's rows,
        // which are 34 apart. The audio row's two boxes go at 510 and 545.
        box(s.firstBox, 510, typeRow + 44);
        box(s.secondBox, 545, typeRow + 44);
        label(s.audioEncode, 360, typeRow + 88);
        audioCombo(s.audioEncodeCombo, 490, typeRow + 88);
        label(s.frequency, 360, typeRow + 132);
        audioCombo(s.frequencyCombo, 490, typeRow + 132);
        // The left column: rows 34 apart.
        const int rateTypeRow = typeRow + 34;
        label(s.bitRateType, 20, rateTypeRow);
        radio(s.cbr, 150, rateTypeRow);
        radio(s.vbr, 250, rateTypeRow);
        label(s.frameRate, 20, rateTypeRow + 34);
        slider(s.frameRateSlider, 150, rateTypeRow + 34);
        label(s.frameRateValue, 272, rateTypeRow + 34);
        label(s.resolution, 20, rateTypeRow + 68);
        combo(s.resolutionCombo, 150, rateTypeRow + 68);
        label(s.quality, 20, rateTypeRow + 102);
        slider(s.qualitySlider, 150, rateTypeRow + 102);
        label(s.qualityValue, 272, rateTypeRow + 102);
        label(s.bitRate, 20, rateTypeRow + 136);
        combo(s.bitRateCombo, 150, rateTypeRow + 136);
        // The custom bit rate edit shares the bit rate combo's row, to its right. ShowEncodeTab
        // decides whether it shows.
        edit(s.custom, 320, rateTypeRow + 136);
    }
}

// Sizes the live video from the page width at 4:3 and builds the settings column to its right.
// Nothing is placed until m_pBtnDefault exists.
void CCodeVideoCfgEventImp::LayoutImageTab(int cx, int)
{
    if (!m_pBtnDefault)
        return;
    const int videoW = cx - 300;
    // Example: cx = 1000 gives a 700 x 525 video, m_rcVideo (20, 50, 720, 575), the full-screen
    // button at (686, 541) and the settings column at x = 740.
    const int videoH = (videoW * 3) / 4;
    // m_rcVideo is updated even in full screen, when the video window itself is not moved, so
    // ExitFullScreen puts the video back at the latest layout.
    m_rcVideo = CSFRect(20, 50, 20 + videoW, 50 + videoH);
    if (m_pVideoWnd && !m_bFullScreen)
        m_pVideoWnd->MoveWindow(m_rcVideo.left, m_rcVideo.top, videoW, videoH);
    Place(m_pBtnFullScreen, m_rcVideo.right - 34, m_rcVideo.bottom - 34, 24, 24);
    Place(m_pBtnDefault, m_rcVideo.left + 20, m_rcVideo.bottom + 10, 82, 24);
    Place(m_pBtnEasyFocus, m_rcVideo.right - 102, m_rcVideo.bottom + 10, 82, 24);

    const int x = m_rcVideo.right + 20;
    auto label = [](CSFStatic* s, int lx, int ly) { PlaceLabel(s, lx, ly, 80, 24); };
    auto combo = [](CSFComboBox* c, int lx, int ly) { Place(c, lx, ly, 150, 22); };
    auto slider = [](CSFSliderCtrl* s, int lx, int ly) { Place(s, lx, ly, 122, 24); };
    auto value = [](CSFStatic* s, int lx, int ly) { Place(s, lx, ly, 50, 24); };

    label(m_pStcConfigFile, x, 50);
    combo(m_pCmbConfigFile, x + 80, 50);
    label(m_pStcImageChannel, x, 84);
    combo(m_pCmbImageChannel, x + 80, 84);
    label(m_pStcColorMode, x, 118);
    // The radio rows may reach 10 pixels short of the page's right edge. They can start up to 20
    // pixels further left, into the gap beside the video.
    PlaceRadioRow({m_pRadColorStandard, m_pRadColorBright, m_pRadColorSoft}, x, 152, cx - 10);
    const struct {
        CSFStatic* label;
        CSFSliderCtrl* slider;
        CSFStatic* value;
    } colours[] = {
        {m_pStcBrightness, m_pSldBrightness, m_pStcBrightnessValue},
        {m_pStcContrast, m_pSldContrast, m_pStcContrastValue},
        {m_pStcGamma, m_pSldGamma, m_pStcGammaValue},
        {m_pStcSaturation, m_pSldSaturation, m_pStcSaturationValue},
    };
    // The four colour rows start at 186 and step by 34, so saturation ends at 288; the day/night
    // label follows at 322.
    int y = 186;
    for (const auto& c : colours) {
        label(c.label, x, y);
        slider(c.slider, x + 80, y);
        value(c.value, x + 202, y);
        y += 34;
    }
    label(m_pStcDayNight, x, 322);
    PlaceRadioRow({m_pRadDayNightColor, m_pRadDayNightAuto, m_pRadDayNightBW}, x, 356, cx - 10);
    // These two labels start 20 left of the column and are 100 wide, so they end at x + 80, as the
    // 80-wide labels do.
    PlaceLabel(m_pStcBLCMode, x - 20, 390, 100, 24);
    combo(m_pCmbBLCMode, x + 80, 390);
    slider(m_pSldBLCLevel, x + 80, 422);
    value(m_pStcBLCValue, x + 202, 422);
    PlaceLabel(m_pStcChannelName, x - 20, 456, 100, 24);
    Place(m_pEdtChannelName, x + 80, 456, 140, 24);
}

// Places the profile controls at fixed spots; only the height is used. The always-use row and the
// day-start row share y = 114, and ShowFileManageTab shows at most one of them, by which profile
// radio is checked.
void CCodeVideoCfgEventImp::LayoutFileManageTab(int, int cy)
{
    if (!m_pBtnProfileSave)
        return;
    PlaceLabel(m_pStcProfileMode, 50, 70, 150, 24);
    Place(m_pRadProfileNormal, 200, 70, 100, 24);
    Place(m_pRadProfileAllDay, 300, 70, 100, 24);
    Place(m_pRadProfileByTime, 400, 70, 100, 24);
    PlaceLabel(m_pStcAlwaysUse, 50, 114, 150, 24);
    Place(m_pCmbAlwaysUse, 200, 114, 150, 22);
    PlaceLabel(m_pStcDayStart, 50, 114, 150, 24);
    Place(m_pTimeDayStart, 205, 113, 181, 26);
    PlaceLabel(m_pStcDayEnd, 50, 158, 150, 24);
    Place(m_pTimeDayEnd, 205, 157, 181, 26);
    // Placed by the page height, as the page has always done.
    Place(m_pBtnProfileSave, cy - 20, 70, 82, 24);
}

// Toggles the start panel: the device-info button, its hint and the start picture.
void CCodeVideoCfgEventImp::ShowStartPanel(bool show)
{
    Show(m_pBtnDeviceInfo, show);
    Show(m_pStcDeviceInfoHint, show);
    Show(m_pPicStart, show);
}

void CCodeVideoCfgEventImp::ShowLoading(bool show)
{
    Show(m_pGifLoading, show);
}

// Toggles the failure panel. When shown, it sets the translated LoginErrorTexts row for code. For
// the first two rows (wrong password, unknown account), it also opens the account dialog through
// DoModalDlg.
void CCodeVideoCfgEventImp::ShowLoadFailure(bool show, int code)
{
    Show(m_pPicLoadFailed, show);
    Show(m_pBtnRefresh, show);
    Show(m_pStcLoadFailed, show);
    if (!show || !m_pStcLoadFailed)
        return;
    const int row = LoginErrorRow(code);
    const std::wstring text = QString::fromUtf8(LoginErrorTexts[row]).toStdWString();
    m_pStcLoadFailed->SetStaticText(GetLangText(text.c_str()));
    m_pStcLoadFailed->SetTextAlignFlag(37);
    // A refused account: ask for the one to use and open the device again with it.
    if ((row == 0 || row == 1) && m_pAccountDlg && m_pAccountDlg->GetDialog())
        m_pAccountDlg->GetDialog()->DoModalDlg();
}

void CCodeVideoCfgEventImp::ShowTabButtons(bool show)
{
    Show(m_pTabEncode, show);
    Show(m_pTabImage, show);
    Show(m_pTabFileManage, show);
}

// Shows or hides the Encode tab's controls and sets the tab button's check to match. Nothing is
// done until m_pStcChannel exists.
void CCodeVideoCfgEventImp::ShowEncodeTab(bool show)
{
    if (!m_pStcChannel)
        return;
    // When hiding, both custom bit rate edits go first. When showing, each edit shows only while
    // its combo's selection is Customized.
    if (!show) {
        Show(m_pEdtMainBitRate, false);
        Show(m_pEdtSubBitRate, false);
    }
    m_pTabEncode->SetCheck(show ? 1 : 0);
    for (CSFStatic* s :
         {m_pStcChannel, m_pStcMainStream, m_pStcMainStreamType, m_pStcMainCompression, m_pStcMainBitRateType,
          m_pStcMainFrameRate, m_pStcMainResolution, m_pStcMainQuality, m_pStcMainBitRate})
        Show(s, show);
    Show(m_pScrollEncode, show);
    Show(m_pPicMainBorder, show);
    for (CSFComboBox* c :
         {m_pCmbChannel, m_pCmbMainStreamType, m_pCmbMainCompression, m_pCmbMainResolution, m_pCmbMainBitRate})
        Show(c, show);
    Show(m_pRadMainCBR, show);
    Show(m_pRadMainVBR, show);
    Show(m_pSldMainFrameRate, show);
    Show(m_pSldMainQuality, show);
    // The frame rate and quality value labels stay hidden whichever way the tab goes.
    Show(m_pStcMainFrameRateValue, false);
    Show(m_pStcMainQualityValue, false);
    if (show)
        Show(m_pEdtMainBitRate, IsCustomizedSelected(m_pCmbMainBitRate));

    // The watermark row is hidden whichever way the tab goes.
    Show(m_pRadWatermark, false);
    Show(m_pStcWatermark, false);
    Show(m_pStcWatermarkText, false);
    Show(m_pEdtWatermarkText, false);

    for (CSFStatic* s : {m_pStcSubStream, m_pStcSubStreamType, m_pStcSubCompression, m_pStcSubBitRateType,
                         m_pStcSubFrameRate, m_pStcSubResolution, m_pStcSubQuality, m_pStcSubBitRate})
        Show(s, show);
    Show(m_pPicSubBorder, show);
    for (CSFComboBox* c : {m_pCmbSubStreamType, m_pCmbSubCompression, m_pCmbSubResolution, m_pCmbSubBitRate})
        Show(c, show);
    Show(m_pRadSubCBR, show);
    Show(m_pRadSubVBR, show);
    Show(m_pSldSubFrameRate, show);
    Show(m_pSldSubQuality, show);
    Show(m_pStcSubFrameRateValue, false);
    Show(m_pStcSubQualityValue, false);
    if (show)
        Show(m_pEdtSubBitRate, IsCustomizedSelected(m_pCmbSubBitRate));

    Show(m_pBtnOK, show);
    Show(m_pStcMainAudio, show);
    Show(m_pChkMainAudio, show);
    Show(m_pStcMainAudioEncode, show);
    Show(m_pCmbMainAudioEncode, show);
    // With m_bHideAudioFrequency set, the four frequency controls are left as they are, neither
    // shown nor hidden here.
    if (!m_bHideAudioFrequency) {
        Show(m_pStcMainAudioFrequency, show);
        Show(m_pCmbMainAudioFrequency, show);
        Show(m_pStcSubAudioFrequency, show);
        Show(m_pCmbSubAudioFrequency, show);
    }
    Show(m_pStcSubAudioVideo, show);
    Show(m_pChkSubAudio, show);
    Show(m_pChkSubVideo, show);
    Show(m_pStcSubAudioEncode, show);
    Show(m_pCmbSubAudioEncode, show);
}

// Shows or hides the IMAGE tab's controls and sets its tab button's check to match. Nothing is
// done until m_pBtnDefault exists.
void CCodeVideoCfgEventImp::ShowImageTab(bool show)
{
    if (!m_pBtnDefault)
        return;
    if (!show)
        Show(m_pBtnFullScreen, false);
    m_pTabImage->SetCheck(show ? 1 : 0);
    Show(m_pVideoWnd, show);
    Show(m_pBtnDefault, show);
    Show(m_pBtnEasyFocus, show);
    for (CSFStatic* s : {m_pStcConfigFile, m_pStcImageChannel, m_pStcColorMode, m_pStcBrightness, m_pStcContrast,
                         m_pStcGamma, m_pStcSaturation, m_pStcDayNight, m_pStcBLCMode, m_pStcChannelName})
        Show(s, show);
    for (CSFComboBox* c : {m_pCmbConfigFile, m_pCmbImageChannel, m_pCmbBLCMode})
        Show(c, show);
    for (CSFRadioBox* r : {m_pRadColorStandard, m_pRadColorBright, m_pRadColorSoft, m_pRadDayNightColor,
                           m_pRadDayNightAuto, m_pRadDayNightBW})
        Show(r, show);
    for (CSFSliderCtrl* s : {m_pSldBrightness, m_pSldContrast, m_pSldGamma, m_pSldSaturation})
        Show(s, show);
    // The value labels of the four colour sliders and of the BLC level stay hidden in both cases.
    for (CSFStatic* s :
         {m_pStcBrightnessValue, m_pStcContrastValue, m_pStcGammaValue, m_pStcSaturationValue, m_pStcBLCValue})
        Show(s, false);
    Show(m_pEdtChannelName, show);
    // The level applies to "WDR" and "HLC" only.
    const int blc = m_pCmbBLCMode->GetCurSel();
    // Showing the tab with any other selection, -1 included, leaves the level slider as it was.
    if (!show)
        Show(m_pSldBLCLevel, false);
    else if (blc == 2 || blc == 3)
        Show(m_pSldBLCLevel, true);
}

// The always-use row shows only with the all-day radio checked, and the day start and end rows
// only with the by-time radio checked. Hiding the tab turns all of them off.
void CCodeVideoCfgEventImp::ShowFileManageTab(bool show)
{
    if (!m_pBtnProfileSave)
        return;
    m_pTabFileManage->SetCheck(show ? 1 : 0);
    Show(m_pStcProfileMode, show);
    Show(m_pRadProfileNormal, show);
    Show(m_pRadProfileAllDay, show);
    Show(m_pRadProfileByTime, show);
    const bool allDay = show && m_pRadProfileAllDay->GetCheck() != 0;
    Show(m_pStcAlwaysUse, allDay);
    Show(m_pCmbAlwaysUse, allDay);
    const bool byTime = show && m_pRadProfileByTime->GetCheck() != 0;
    Show(m_pStcDayStart, byTime);
    Show(m_pTimeDayStart, byTime);
    Show(m_pStcDayEnd, byTime);
    Show(m_pTimeDayEnd, byTime);
    Show(m_pBtnProfileSave, show);
}

// Routes a radio click. The bit rate radios are tried first and end the chain when handled; then
// come the tab buttons, then the IMAGE tab's radios, and anything left goes to OnRecordRadio.
void CCodeVideoCfgEventImp::RADIO_OnClicked(int check, int id, POINT)
{
    if (OnBitRateRadio(check, id))
        return;
    if (id == static_cast<int>(ID_TAB_ENCODE) || id == static_cast<int>(ID_TAB_IMAGE)
        || id == static_cast<int>(ID_TAB_FILEMANAGE))
        OnTabClicked(id, check);
    else if (!OnImageRadioClicked(check, id))
        OnRecordRadio(check, id);
}

void CCodeVideoCfgEventImp::OnTabClicked(int id, int check)
{
    CSFRadioBox* const tabs[3] = {m_pTabEncode, m_pTabImage, m_pTabFileManage};
    // Any id other than the Encode or IMAGE tab counts as the file tab, index 2.
    const int index = id == static_cast<int>(ID_TAB_ENCODE) ? 0 : id == static_cast<int>(ID_TAB_IMAGE) ? 1 : 2;
    // A click on the open tab unchecked it: it stays the open tab.
    if (check == 0) {
        tabs[index]->SetCheck(1);
        return;
    }
    // Leaving the IMAGE tab stops the live play; choosing it runs OnImageTabChosen.
    if (index != 1)
        StopLivePlay();
    if (index == 0) {
        // Back to the Encode tab: its values are asked again with what was staged.
        StageEncodeSettings();
        ReloadChannel(m_nCurrentChannel);
    }
    if (index == 1)
        OnImageTabChosen();
    for (int i = 0; i < 3; ++i)
        if (i != index)
            tabs[i]->SetCheck(0);
    // The other tabs are hidden before the chosen one is shown, so the chosen tab's settings are
    // applied last and win.
    if (index != 0)
        ShowEncodeTab(false);
    if (index != 1)
        ShowImageTab(false);
    if (index != 2)
        ShowFileManageTab(false);
    if (index == 0)
        ShowEncodeTab(true);
    else if (index == 1)
        ShowImageTab(true);
    else
        ShowFileManageTab(true);
    // CurrentTab is set before ReadTabRecords reads the chosen tab's records.
    CurrentTab = index;
    ReadTabRecords(index);
}

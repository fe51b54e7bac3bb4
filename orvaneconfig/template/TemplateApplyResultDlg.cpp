/*
 * Builds and fills the "Details" dialog: a summary line over a scroll panel of disabled controls
 * that shows every value of the template file, each row with an ok or error icon. Create makes the
 * skinned dialog, and OnInitDialog builds the controls once from kRows, whose entries follow the
 * Row enum. SetTemplateFile stores the path. ShowResult copies the flags, rereads the file into
 * the rows, lays out both sections again and, only in apply mode 3, turns the icons of failed
 * groups to the error image. UpdateSummary and AdjustLayout move everything below the summary
 * along with the summary's height.
 */
#include "TemplateApplyResultDlg.h"

#include <cstring>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "TemplateViewKit.h"
#include "TemplateXmlReader.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"

namespace {

using dlgkit::kChild;
using dlgkit::kVisible;
using D = CTemplateApplyResultDlg;

// The two icon images. SetIconImage records which one a row last received, and GetIconImage
// returns that string.
const wchar_t* const kOkImage = L"/ok_32x32.png";
const wchar_t* const kErrorImage = L"/error_32x32.png";

// The summary line's own place; the rows follow below it.
constexpr RECT kSummaryRect = {25, 40, 525, 70};
// The scroll panel is 500 x 460 at x 25. AdjustLayout leaves 8 below it, so the dialog's height is
// the panel's top plus 468.
constexpr int kSideMargin = 25, kPanelW = 500, kPanelH = 460, kPanelGap = 5, kBottomMargin = 8;
// The scrolled content is 490 x 1250. The lowest place, the day window at 1068 after
// LayoutVideoRows, fits inside it with room to spare.
constexpr int kContentW = 490, kContentH = 1250;
constexpr unsigned kAlignCaption = 2; // right
constexpr unsigned kAlignSummary = 4; // left, vertically centred

// The rows' grid: 24 high; caption 120 wide at x 60; value 150 x 22; number label 20 wide.
constexpr int kRowH = 24, kCaptionX = 60, kCaptionW = 120, kValueW = 150, kValueH = 22, kNumberW = 20,
              kIconSize = 20, kCheckSize = 16;
// A section caption has its row to itself: room for longer translations.
constexpr int kSectionW = 200;
// Creation puts every row on a 32 pitch. LayoutEncodeRows later spaces the encode section on a 34
// pitch with a gap of 10, while the video section keeps 32 and 8.
constexpr int kVideoPitch = 32, kVideoGap = 8, kEncodePitch = 34, kEncodeGap = 10;
constexpr int kVideoValueX = kCaptionX + kCaptionW + kVideoGap; // 188
// The encode section's value column after layout. Rows are created at kVideoValueX and reach this
// column only with the first fill.
constexpr int kEncodeValueX = 190;

// One row's fixed description: the control kind, the language key of its caption, the control id
// passed to Create, and whether it gets a result icon.
struct RowInfo {
    D::Kind kind;
    const wchar_t* caption; // null: the row has none
    unsigned id;
    bool icon;
};

// Indexed by Row, so its 36 entries must stay in the enum's order. The null caption belongs to the
// BLC level slider, and the last two rows are the only ones without an icon.
const RowInfo kRows[D::ROW_COUNT] = {
    {D::COMBO, L"Main Stream", 1210, true},
    {D::COMBO, L"Encode Mode", 0, true},
    {D::COMBO, L"Vedio Standard", 0, true},
    {D::COMBO, L"Resolution", 0, true},
    {D::SLIDER, L"Frame Rate", 1204, true},
    {D::COMBO, L"Bit Rate Control", 0, true},
    {D::SLIDER, L"Image Quality", 1205, true},
    {D::EDIT, L"Bit Rate(kbps)", 0, true},
    {D::CHECK, L"Audio Enable", 0, true},
    {D::COMBO, L"Audio Encode", 0, true},
    {D::EDIT, L"I Frame Interval", 0, true},
    {D::COMBO, L"SVC", 0, true},
    {D::CHECK, L"Sub Video Enable", 0, true},
    {D::COMBO, L"Sub Stream", 0, true},
    {D::COMBO, L"Encode Mode", 0, true},
    {D::COMBO, L"Vedio Standard", 0, true},
    {D::COMBO, L"Resolution", 0, true},
    {D::SLIDER, L"Frame Rate", 1206, true},
    {D::COMBO, L"Bit Rate Control", 0, true},
    {D::SLIDER, L"Image Quality", 1207, true},
    {D::EDIT, L"Bit Rate(kbps)", 0, true},
    {D::CHECK, L"Audio Enable", 0, true},
    {D::COMBO, L"Audio Encode", 0, true},
    {D::EDIT, L"I Frame Interval", 0, true},
    {D::COMBO, L"SVC", 0, true},
    {D::COMBO, L"Color Mode", 1208, true},
    {D::SLIDER, L"Brightness", 1199, true},
    {D::SLIDER, L"Contrast", 1200, true},
    {D::SLIDER, L"Gamma", 1201, true},
    {D::SLIDER, L"Saturation", 1202, true},
    {D::COMBO, L"BLC Mode", 1209, true},
    {D::SLIDER, nullptr, 1203, true},
    {D::COMBO, L"Day/Night Mode", 0, true},
    {D::COMBO, L"FileManage", 0, true},
    {D::TEXT, L"Day Start Time", 0, false},
    {D::COMBO, L"AlwaysUse", 0, false},
};

// The I-frame and SVC rows of both streams. They are created hidden, kept hidden after each fill,
// skipped by LayoutEncodeRows and left out of the ok-icon reset in ShowResult.
bool IsHiddenRow(int row)
{
    return row == D::ROW_MAIN_IFRAME || row == D::ROW_MAIN_SVC || row == D::ROW_EXTRA_IFRAME
        || row == D::ROW_EXTRA_SVC;
}

// Rows sharing the place of the row above them.
bool SharesPlace(int row)
{
    // ALWAYS_USE sits in DAY_TIME's place, and FillVideoRows shows at most one of the two.
    return IsHiddenRow(row) || row == D::ROW_ALWAYS_USE;
}

// Turns position and size into a RECT. For example, At(60, 32, 120, 24) is {60, 32, 180, 56}.
RECT At(int x, int y, int w, int h)
{
    return RECT{x, y, x + w, y + h};
}

// The translated name of value in names, or the value in decimal outside them.
std::wstring Named(int value, std::initializer_list<const wchar_t*> names)
{
    // Named(1, kStreamTypes) is the translation of "Motion", while Named(5, kStreamTypes) is "5".
    // A negative value prints with its sign, so an unknown code still shows.
    if (value >= 0 && value < int(names.size()))
        return GetLangText(names.begin()[value]);
    return std::to_wstring(value);
}

// The index is the code read from the file: stream type 0 Regular, 1 Motion, 2 Alarm; standard 0
// PAL, 1 NTSC; bit rate control 0 CBR, 1 VBR. These are the same 0 and 1 that ApplyBitRateControl
// tests.
const std::initializer_list<const wchar_t*> kStreamTypes = {L"Regular", L"Motion", L"Alarm"};
const std::initializer_list<const wchar_t*> kStandards = {L"PAL", L"NTSC"};
const std::initializer_list<const wchar_t*> kBitRateControls = {L"CBR", L"VBR"};

} // namespace

SF_BEGIN_MSGMAP(CTemplateApplyResultDlg)
SF_END_MSGMAP()

CTemplateApplyResultDlg::CTemplateApplyResultDlg(std::weak_ptr<ISFViewEvent> owner) : m_wpOwner(std::move(owner))
{
    // Until ShowResult copies real flags, the summary reads as a success.
    SetBitFlagOn(m_dwResultFlags.data(), TEMPLATE_APPLY_SUCCESS);
}

std::shared_ptr<CTemplateApplyResultDlg> CTemplateApplyResultDlg::Create(std::shared_ptr<ISFViewEvent> owner)
{
    // A local subclass gives make_shared a constructor it can reach, since the class's own
    // constructor is private.
    struct Made : CTemplateApplyResultDlg {
        explicit Made(std::weak_ptr<ISFViewEvent> o) : CTemplateApplyResultDlg(std::move(o)) {}
    };
    std::shared_ptr<CTemplateApplyResultDlg> dlg = std::make_shared<Made>(owner);
    // The dialog is made only once the object is fully built and owned by a shared_ptr, because
    // InitDialog passes this to MakeSkinnedDialog.
    dlg->InitDialog();
    return dlg;
}

CTemplateApplyResultDlg::~CTemplateApplyResultDlg()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CTemplateApplyResultDlg::InitDialog()
{
    DialogStyle skin;
    // Message skin with a white background. The parent is the owner's window if the owner is still
    // alive at this moment, otherwise none, and the size is kWidth x 550.
    dlgkit::InitMessageSkin(skin, 30);
    skin[DialogStyle::BG_IMAGE] = L"bgColorWhite.png";
    std::shared_ptr<ISFViewEvent> owner = m_wpOwner.lock();
    m_pDialog = dlgkit::MakeSkinnedDialog(this, owner ? owner->GetUIWnd() : nullptr, skin, L"Details", L"Details",
                                          kWidth, 550);
}

int CTemplateApplyResultDlg::OnInitDialog(int create)
{
    // Runs only for the create call and only the first time. m_pStaticSummary is set just below,
    // so a repeated init returns here instead of building every control again.
    if (!create || m_pStaticSummary)
        return 1;
    void* wnd = GetUIWnd();
    m_pBtnClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);

    m_pStaticSummary = CreateSFStatic(this);
    // Wrapping anywhere lets a long template path break inside a name, so the label's height,
    // which AdjustLayout reads, follows the text.
    m_pStaticSummary->Create(L"", kChild | kVisible, kSummaryRect, wnd, 0);
    m_pStaticSummary->SetTextAlignFlag(kAlignSummary);
    m_pStaticSummary->SetWordWrap(1);
    m_pStaticSummary->SetWrapAnywhere(1);

    m_pPicSeparator = CreateSFPictureCtrl(nullptr);
    // A 2-pixel line at 75. AdjustLayout puts it in the same place while the summary keeps its own
    // rect.
    m_pPicSeparator->Create(L"", kChild | kVisible, RECT{25, 75, 525, 77}, wnd, unsigned(-1));
    m_pPicSeparator->SetImage(L"border.png", false);

    // The panel below the summary at its own place (AdjustLayout keeps it there).
    m_pScrollArea = CreateSFScrollArea(nullptr);
    // These places match AdjustLayout for a summary whose last row is 69: b = 70, separator 75,
    // panel 82, dialog height 70 + 480 = 550.
    m_pScrollArea->Create(kChild | kVisible, At(kSideMargin, 82, kPanelW, kPanelH), kContentW, kContentH, wnd, 0);
    ScrollAreaStyle area;
    area[0] = L"/bgColorWhite.png";
    m_pScrollArea->SetSkin(&area);
    void* sheet = m_pScrollArea->GetUIWnd();
    // Both sections live in the panel's window, so their y values count from the top of the
    // scrolled content, not from the dialog.
    CreateEncodeRows(sheet);
    CreateVideoRows(sheet);
    // The stream sliders' ranges also before the first batch.
    SetSliderRanges();
    return 1;
}

void CTemplateApplyResultDlg::CreateEncodeRows(void* sheet)
{
    m_pEncodeCaption = CreateSFStatic(this);
    m_pEncodeCaption->Create(GetLangText(L"Encode Config"), kVisible, At(kCaptionX, 0, kSectionW, kRowH), sheet, 0);
    m_pEncodeCaption->SetTextAlignFlag(0);
    // slot counts places, not rows. The first row gets slot 1 (y 32) below the caption at 0, and a
    // hidden row reuses the slot above it, so 25 rows take 21 places.
    int slot = 0;
    for (int row = 0; row < ROW_FIRST_VIDEO; ++row) {
        if (!SharesPlace(row))
            ++slot;
        CreateRow(sheet, row, slot * kVideoPitch);
    }
}

void CTemplateApplyResultDlg::CreateVideoRows(void* sheet)
{
    // Below the encode section's last place.
    int slot = 22;
    // After 21 encode places the caption takes slot 22 (y 704) and the first video row slot 23 (y
    // 736). LayoutVideoRows later moves them to 748 and 780.
    m_pVideoCaption = CreateSFStatic(this);
    m_pVideoCaption->Create(GetLangText(L"Video Config"), kVisible, At(kCaptionX, slot * kVideoPitch, kSectionW, kRowH),
                            sheet, 0);
    m_pVideoCaption->SetTextAlignFlag(0);
    for (int row = ROW_FIRST_VIDEO; row < ROW_COUNT; ++row) {
        if (!SharesPlace(row))
            ++slot;
        CreateRow(sheet, row, slot * kVideoPitch);
    }
    // The colour sliders span 0 to 100 and start at 0. The BLC level spans 1 to 100, starts at 50,
    // and SetSliderRanges sets its range again.
    for (int row = ROW_BRIGHTNESS; row <= ROW_SATURATION; ++row) {
        m_rows[row].slider->SetRange(0, 100, 0);
        m_rows[row].slider->SetPos(0);
    }
    m_rows[ROW_BLC_LEVEL].slider->SetRange(1, 100, 0);
    m_rows[ROW_BLC_LEVEL].slider->SetPos(50);
    // The day window and "AlwaysUse" come with the first fill.
    ShowRow(ROW_DAY_TIME, false);
    // Only ALWAYS_USE's caption is hidden here. FillVideoRows later hides or shows the whole row.
    m_rows[ROW_ALWAYS_USE].caption->ShowWindow(0);
}

void CTemplateApplyResultDlg::CreateRow(void* sheet, int row, int top)
{
    const RowInfo& info = kRows[row];
    RowControls& c = m_rows[row];
    // Rows with a null caption (the BLC level) get no caption static, so GetCaption returns null
    // for them and every later caption call checks for it.
    if (info.caption) {
        c.caption = CreateSFStatic(this);
        c.caption->Create(GetLangText(info.caption), kVisible, At(kCaptionX, top, kCaptionW, kRowH), sheet, 0);
        c.caption->SetTextAlignFlag(kAlignCaption);
    }
    // Every row, encode rows included, starts in the video value column.
    const RECT value = At(kVideoValueX, top, kValueW, kValueH);
    switch (info.kind) {
    case COMBO: {
        c.combo = CreateSFComboBox(this);
        ImageComboBoxStyle skin = tplview::ComboSkin();
        c.combo->SetSkin(&skin);
        c.combo->Create(kChild | kVisible, value, sheet, info.id);
        // Every value control is disabled, and the dialog only displays values.
        c.combo->EnableWindow(0);
        break;
    }
    case SLIDER: {
        c.slider = CreateSFSliderCtrl(this);
        ImageSliderStyle skin = tplview::SliderSkin();
        c.slider->SetSkin(&skin);
        c.slider->Create(kVisible, value, sheet, info.id, SLIDER_RESPONSE_MODE(1));
        c.slider->SetTooltipEnable(1, 1);
        c.slider->EnableWindow(0);
        // The number label sits 8 right of the slider and starts hidden. ShowRow never shows it,
        // but SetSliderValue still updates its text and SetNumberColour its colour.
        c.number = CreateSFStatic(this);
        c.number->Create(L"0", kVisible, At(value.right + kVideoGap, top, kNumberW, kRowH), sheet, 0);
        c.number->ShowWindow(0);
        break;
    }
    case EDIT:
        c.edit = CreateSFEditCtrl(this);
        c.edit->Create(kVisible, value, sheet, info.id, false);
        c.edit->EnableWindow(0);
        break;
    case CHECK: {
        c.check = CreateSFRadioBox(this);
        ImageRadioBox skin = dlgkit::CheckBoxRadioImages();
        c.check->SetSkin(&skin);
        c.check->Create(L"", kVisible, At(kVideoValueX, top + (kRowH - kCheckSize) / 2, kCheckSize, kCheckSize),
                        sheet, info.id);
        c.check->SetEnabled(0);
        break;
    }
    case TEXT:
        c.text = CreateSFStatic(this);
        c.text->Create(L"", kVisible, At(kVideoValueX, top, kValueW, kRowH), sheet, 0);
        break;
    }
    if (info.icon) {
        // The icon keeps its column also beside rows without a number label.
        const int x = kVideoValueX + kValueW + kVideoGap + kNumberW + kVideoGap;
        c.icon = CreateSFPictureCtrl(this);
        c.icon->Create(L"", kVisible, At(x, top + (kRowH - kIconSize) / 2, kIconSize, kIconSize), sheet, 0);
        // Every icon starts as ok, and SetIconImage records the name as well.
        SetIconImage(row, kOkImage);
    }
    // Hidden rows are hidden only after all their controls exist, so that ShowRow reaches each
    // one.
    if (IsHiddenRow(row))
        ShowRow(row, false);
}

void CTemplateApplyResultDlg::SetSliderRanges()
{
    // The null check lets SetTemplateFile call this before OnInitDialog has built the sliders.
    auto range = [this](int row, int low, int high) {
        if (m_rows[row].slider)
            m_rows[row].slider->SetRange(low, high, 0);
    };
    // Frame rate spans 1 to 50, image quality 1 to 6 and the BLC level 1 to 100.
    range(ROW_MAIN_FRAME_RATE, 1, 50);
    range(ROW_EXTRA_FRAME_RATE, 1, 50);
    range(ROW_MAIN_QUALITY, 1, 6);
    range(ROW_EXTRA_QUALITY, 1, 6);
    range(ROW_BLC_LEVEL, 1, 100);
}

void CTemplateApplyResultDlg::SetTemplateFile(std::string path)
{
    // UpdateSummary does nothing until the controls exist. ShowResult opens the file at this path
    // again on each call.
    m_strTemplatePath = std::move(path);
    UpdateSummary();
    SetSliderRanges();
}

void CTemplateApplyResultDlg::ShowResult(const int* applyMode, const TemplateResultFlags& resultFlags)
{
    // Forwards the array's data. The other overload copies sizeof(m_dwResultFlags) bytes from it.
    ShowResult(applyMode, resultFlags.data());
}

void CTemplateApplyResultDlg::ShowResult(const int* applyMode, const uint32_t* resultFlags)
{
    // A null resultFlags leaves every bit clear. The summary then shows the "failed" text, because
    // none of SUCCESS, NORESULT or LOGIN_FAILED is set. A non-null source must hold at least as
    // many bytes as m_dwResultFlags.
    m_dwResultFlags.fill(0);
    if (resultFlags)
        std::memcpy(m_dwResultFlags.data(), resultFlags, sizeof(m_dwResultFlags));
    // The summary comes first, then the fills reread the file and redo the layout. After that
    // every visible row up to FILE_MANAGE goes back to ok, so marks from the previous run do not
    // stay.
    UpdateSummary();
    FillVideoRows();
    FillEncodeRows();
    for (int row = 0; row <= ROW_FILE_MANAGE; ++row) {
        if (!IsHiddenRow(row))
            SetIconImage(row, kOkImage);
    }
    // Outside apply mode 3, or with a null mode, every row stays ok whatever the flags say.
    if (!applyMode || *applyMode != kMarkingApplyMode)
        return;
    uint32_t* flags = m_dwResultFlags.data();
    // A failed login marks every group. The five failure bits are set in the stored flags
    // themselves, so GetResultFlags shows them too, while the summary, already written, still
    // reads "login failed".
    if (TestBitFlag(flags, TEMPLATE_APPLY_LOGIN_FAILED)) {
        for (unsigned flag : {TEMPLATE_APPLY_VIDEOCOLOR_FAILED, TEMPLATE_APPLY_BLCMODE_FAILED,
                              TEMPLATE_APPLY_DAYNIGHT_FAILED, TEMPLATE_APPLY_ENCODE_FAILED,
                              TEMPLATE_APPLY_FILEMANAGE_FAILED})
            SetBitFlagOn(flags, flag);
    }
    struct Mark {
        unsigned flag;
        int first, last;
    };
    // Each failure bit turns one contiguous run of rows to error. For example, ENCODE_FAILED alone
    // marks rows 0 to 24, hidden rows included. DAY_TIME and ALWAYS_USE have no icon and are never
    // marked.
    const Mark marks[] = {
        {TEMPLATE_APPLY_VIDEOCOLOR_FAILED, ROW_COLOR_MODE, ROW_SATURATION},
        {TEMPLATE_APPLY_BLCMODE_FAILED, ROW_BLC_MODE, ROW_BLC_LEVEL},
        {TEMPLATE_APPLY_DAYNIGHT_FAILED, ROW_DAY_NIGHT, ROW_DAY_NIGHT},
        {TEMPLATE_APPLY_FILEMANAGE_FAILED, ROW_FILE_MANAGE, ROW_FILE_MANAGE},
        {TEMPLATE_APPLY_ENCODE_FAILED, ROW_MAIN_STREAM_TYPE, ROW_EXTRA_SVC},
    };
    for (const Mark& mark : marks) {
        if (!TestBitFlag(flags, mark.flag))
            continue;
        for (int row = mark.first; row <= mark.last; ++row)
            SetIconImage(row, kErrorImage);
    }
}

void CTemplateApplyResultDlg::UpdateSummary()
{
    if (!m_pStaticSummary)
        return;
    const uint32_t* flags = m_dwResultFlags.data();
    const std::wstring path = tplview::Wide(m_strTemplatePath);
    std::wstring text;
    // The first set bit wins: SUCCESS, then NORESULT, then LOGIN_FAILED, else the general failure
    // text with the path.
    if (TestBitFlag(flags, TEMPLATE_APPLY_SUCCESS))
        text = GetLangText(L"Successfully configed template ") + path;
    else if (TestBitFlag(flags, TEMPLATE_APPLY_NORESULT))
        text = GetLangText(L"Did not configed template ") + path;
    else if (TestBitFlag(flags, TEMPLATE_APPLY_LOGIN_FAILED))
        text = GetLangText(L"Did not configed template ") + path + GetLangText(L", login failed!");
    else
        text = GetLangText(L"Config template ") + path + GetLangText(L" failed!");
    // Back to its own place first: a longer text grows it downwards from there, a shorter
    // one must not keep the height of the one before.
    RECT own = kSummaryRect;
    m_pStaticSummary->MoveWindow(&own);
    m_pStaticSummary->SetStaticText(text.c_str());
    AdjustLayout();
}

void CTemplateApplyResultDlg::AdjustLayout()
{
    if (!m_pStaticSummary || !m_pDialog)
        return;
    // GetGeometry's bottom is the label's last row.
    const int b = m_pStaticSummary->GetGeometry().bottom + 1;
    // When the label's last row is 69, b = 70, the separator goes to 75, the panel to 82 and the
    // dialog is 550 high. Each extra wrapped line moves all three down and makes the dialog taller
    // by the same amount.
    m_pPicSeparator->MoveWindow(kSideMargin, b + 5, kPanelW, 2);
    const int s = b + 7;
    m_pScrollArea->MoveWindow(kSideMargin, s + kPanelGap, kPanelW, kPanelH);
    m_pDialog->MoveWindow(0, 0, kWidth, s + kPanelGap + kPanelH + kBottomMargin);
    // The dialog is centred again after every resize, since its height changes with the summary.
    m_pDialog->CenterWindow(nullptr);
}

void CTemplateApplyResultDlg::FillVideoRows()
{
    // A fresh reader on every fill, so each ShowResult shows the file as it is at that moment.
    // FillEncodeRows opens its own reader.
    CTemplateXmlReader reader(m_strTemplatePath);

    // Zeroed first, so a field the reader does not set shows as 0, or as the first name of its
    // list.
    tagTEMPLATECOLOR color = {};
    reader.ReadVideoColor(L"VideoColor", L"Channel", &color);
    SetComboText(ROW_COLOR_MODE, Named(color.nColorMode, {L"Standard", L"Soft", L"Bright"}));
    SetSliderValue(ROW_BRIGHTNESS, color.nBrightness);
    SetSliderValue(ROW_CONTRAST, color.nContrast);
    SetSliderValue(ROW_GAMMA, color.nHue);
    SetSliderValue(ROW_SATURATION, color.nSaturation);

    tagTEMPLATEBLC blc = {};
    reader.ReadBLCMode(L"BLCMode", L"Channel", &blc);
    const wchar_t* mode = L"OFF";
    int level = 0;
    // Backlight 1 wins over the other two, and WDR and HLC carry their own level. For example,
    // byBacklight 0 with WDR 40 gives "WDR", level 40 and a visible icon; all zero gives "OFF",
    // level 0, a grey number and a hidden icon.
    if (blc.byBacklight == 1) {
        mode = L"BLC";
    } else if (blc.byWideDynamicRange != 0) {
        mode = L"WDR";
        level = blc.byWideDynamicRange;
    } else if (blc.byGlareInhibition != 0) {
        mode = L"HLC";
        level = blc.byGlareInhibition;
    }
    SetComboText(ROW_BLC_MODE, GetLangText(mode));
    SetSliderValue(ROW_BLC_LEVEL, level);
    SetNumberColour(ROW_BLC_LEVEL, level ? kBlack : kGrey);
    ShowIcon(ROW_BLC_LEVEL, level != 0);

    tagTEMPLATEDAYNIGHT dayNight = {};
    reader.ReadDayNight(L"DayNightMode", L"Channel", &dayNight);
    SetComboText(ROW_DAY_NIGHT, Named(dayNight.byDayNight, {L"Color", L"Auto", L"BlackWhite"}));

    tagTEMPLATEFILEMANAGE fileManage = {};
    reader.ReadFileManage(L"FileManageMode", L"Channel", &fileManage);
    const int code = fileManage.nFileManage;
    // Code 4 is Normal with neither extra row, 0 is AllDay always Day, 3 is AllDay always Night,
    // and any other value is ByTime with the period text. The leaving row is hidden before the
    // other is shown, since both share one place.
    if (code == 4) {
        SetComboText(ROW_FILE_MANAGE, GetLangText(L"Normal"));
        ShowRow(ROW_DAY_TIME, false);
        ShowRow(ROW_ALWAYS_USE, false);
    } else if (code == 0 || code == 3) {
        SetComboText(ROW_FILE_MANAGE, GetLangText(L"AllDay"));
        ShowRow(ROW_DAY_TIME, false);
        ShowRow(ROW_ALWAYS_USE, true);
        SetComboText(ROW_ALWAYS_USE, GetLangText(code == 0 ? L"Day" : L"Night"));
    } else {
        SetComboText(ROW_FILE_MANAGE, GetLangText(L"ByTime"));
        ShowRow(ROW_ALWAYS_USE, false);
        ShowRow(ROW_DAY_TIME, true);
        m_rows[ROW_DAY_TIME].text->SetStaticText(tplview::PeriodText(fileManage, 30).c_str());
    }
}

void CTemplateApplyResultDlg::FillEncodeRows()
{
    CTemplateXmlReader reader(m_strTemplatePath);
    tagTEMPLATEENCODE e = {};
    reader.ReadEncode(L"Encode", L"Channel", &e);

    SetComboText(ROW_MAIN_STREAM_TYPE, Named(e.nMainStreamType, kStreamTypes));
    SetComboText(ROW_MAIN_CODE_MODE, GetLangText(tplview::Wide(e.szMainCodeMode).c_str()));
    SetComboText(ROW_MAIN_STANDARD, Named(e.nMainVideoStandard, kStandards));
    SetComboText(ROW_MAIN_RESOLUTION, tplview::ResolutionText(e.nMainWidth, e.nMainHeight, e.nMainVideoStandard));
    SetSliderValue(ROW_MAIN_FRAME_RATE, e.nMainFrameRate);
    SetComboText(ROW_MAIN_BITRATE_CONTROL, Named(e.nMainBitRateControl, kBitRateControls));
    SetSliderValue(ROW_MAIN_QUALITY, e.nMainImageQuality);
    ApplyBitRateControl(ROW_MAIN_QUALITY, e.nMainBitRateControl);
    m_rows[ROW_MAIN_BITRATE].edit->SetWindowTextW(std::to_wstring(e.nMainBitRate).c_str());
    m_rows[ROW_MAIN_AUDIO_ENABLE].check->SetCheck(e.bMainAudioEnable != 0);
    SetComboText(ROW_MAIN_AUDIO_ENCODE, GetLangText(tplview::Wide(e.szMainAudioEncode).c_str()));
    ShowRow(ROW_MAIN_IFRAME, false);
    ShowRow(ROW_MAIN_SVC, false);

    const bool extraOn = e.bExtraStreamEnable != 0;
    m_rows[ROW_EXTRA_ENABLE].check->SetCheck(extraOn);
    // A switched-off sub stream: its rows are shown but carry no result.
    for (int row = ROW_EXTRA_STREAM_TYPE; row <= ROW_EXTRA_BITRATE; ++row) {
        SetCaptionColour(row, extraOn ? kBlack : kGrey);
        SetNumberColour(row, extraOn ? kBlack : kGrey);
        ShowIcon(row, extraOn);
    }
    SetComboText(ROW_EXTRA_STREAM_TYPE, Named(e.nExtraStreamType, kStreamTypes));
    SetComboText(ROW_EXTRA_CODE_MODE, GetLangText(tplview::Wide(e.szExtraCodeMode).c_str()));
    SetComboText(ROW_EXTRA_STANDARD, Named(e.nExtraVideoStandard, kStandards));
    SetComboText(ROW_EXTRA_RESOLUTION,
                 tplview::ResolutionText(e.nExtraWidth, e.nExtraHeight, e.nExtraVideoStandard));
    SetSliderValue(ROW_EXTRA_FRAME_RATE, e.nExtraFrameRate);
    SetComboText(ROW_EXTRA_BITRATE_CONTROL, Named(e.nExtraBitRateControl, kBitRateControls));
    SetSliderValue(ROW_EXTRA_QUALITY, e.nExtraImageQuality);
    // With the sub stream off, the quality row stays grey with no icon whatever its bit rate
    // control. With it on, CBR greys the row and hides the icon the loop just showed.
    if (extraOn)
        ApplyBitRateControl(ROW_EXTRA_QUALITY, e.nExtraBitRateControl);
    m_rows[ROW_EXTRA_BITRATE].edit->SetWindowTextW(std::to_wstring(e.nExtraBitRate).c_str());
    m_rows[ROW_EXTRA_AUDIO_ENABLE].check->SetCheck(e.bExtraAudioEnable != 0);
    SetComboText(ROW_EXTRA_AUDIO_ENCODE, GetLangText(tplview::Wide(e.szExtraAudioEncode).c_str()));
    ShowRow(ROW_EXTRA_IFRAME, false);
    ShowRow(ROW_EXTRA_SVC, false);

    // CreateRow's places hold only until this first layout. Here the encode rows move to their
    // 34-pitch column and the video rows to the places below them.
    LayoutEncodeRows();
    LayoutVideoRows();
}

void CTemplateApplyResultDlg::ApplyBitRateControl(int qualityRow, int bitRateControl)
{
    // Codes other than 0 and 1 leave the row's colour and icon as they were.
    if (bitRateControl != 0 && bitRateControl != 1)
        return;
    // CBR (0) turns the quality caption and number grey and hides the icon. VBR (1) turns them
    // black and shows the icon.
    const bool cbr = bitRateControl == 0;
    SetCaptionColour(qualityRow, cbr ? kGrey : kBlack);
    SetNumberColour(qualityRow, cbr ? kGrey : kBlack);
    ShowIcon(qualityRow, !cbr);
}

void CTemplateApplyResultDlg::LayoutEncodeRows()
{
    if (!m_pEncodeCaption)
        return;
    m_pEncodeCaption->MoveWindow(kCaptionX, 0, kSectionW, kRowH);
    int top = 0;
    // Hidden rows are skipped and keep their creation place. The 21 visible rows land at 34, 68
    // and on down to 714.
    for (int row = 0; row < ROW_FIRST_VIDEO; ++row) {
        if (IsHiddenRow(row))
            continue;
        top += kEncodePitch;
        PlaceRow(row, top, kEncodeValueX, kEncodeGap);
    }
}

void CTemplateApplyResultDlg::LayoutVideoRows()
{
    if (!m_pVideoCaption)
        return;
    // One encode pitch below the last encode row.
    int top = 21 * kEncodePitch + kEncodePitch;
    // 21 * 34 + 34 = 748. The first video row goes to 780, and DAY_TIME and ALWAYS_USE both to
    // 1068.
    m_pVideoCaption->MoveWindow(kCaptionX, top, kSectionW, kRowH);
    for (int row = ROW_FIRST_VIDEO; row < ROW_COUNT; ++row) {
        if (!SharesPlace(row))
            top += kVideoPitch;
        PlaceRow(row, top, kVideoValueX, kVideoGap);
    }
}

void CTemplateApplyResultDlg::PlaceRow(int row, int top, int valueLeft, int gap)
{
    RowControls& c = m_rows[row];
    if (c.caption)
        c.caption->MoveWindow(kCaptionX, top, kCaptionW, kRowH);
    if (c.combo)
        c.combo->MoveWindow(valueLeft, top, kValueW, kValueH);
    if (c.slider)
        c.slider->MoveWindow(valueLeft, top, kValueW, kValueH);
    if (c.edit)
        c.edit->MoveWindow(valueLeft, top, kValueW, kValueH);
    if (c.check)
        c.check->MoveWindow(valueLeft, top + (kRowH - kCheckSize) / 2, kCheckSize, kCheckSize);
    if (c.text)
        c.text->MoveWindow(valueLeft, top, kValueW, kRowH);
    // The icon column is worked out even for rows without a number label: encode rows 190 + 150 +
    // 10 = 350 with the icon at 380, video rows 346 with the icon at 374.
    const int numberLeft = valueLeft + kValueW + gap;
    if (c.number)
        c.number->MoveWindow(numberLeft, top, kNumberW, kRowH);
    if (c.icon)
        c.icon->MoveWindow(numberLeft + kNumberW + gap, top + (kRowH - kIconSize) / 2, kIconSize, kIconSize);
}

void CTemplateApplyResultDlg::SetComboText(int row, const std::wstring& text)
{
    CSFComboBox* combo = m_rows[row].combo;
    if (!combo)
        return;
    // The combo holds exactly one entry, the value being shown, and selects it.
    combo->ResetContent();
    combo->AddString(text.c_str());
    combo->SetCurSel(0);
}

void CTemplateApplyResultDlg::SetSliderValue(int row, int value)
{
    RowControls& c = m_rows[row];
    // The value is not clamped here. It goes to the slider as read, and the number text shows it
    // unchanged.
    if (c.slider)
        c.slider->SetPos(value);
    if (c.number)
        c.number->SetStaticText(std::to_wstring(value).c_str());
}

void CTemplateApplyResultDlg::SetCaptionColour(int row, unsigned colour)
{
    if (m_rows[row].caption)
        m_rows[row].caption->SetTextColor(colour);
}

void CTemplateApplyResultDlg::SetNumberColour(int row, unsigned colour)
{
    if (m_rows[row].number)
        m_rows[row].number->SetTextColor(colour);
}

void CTemplateApplyResultDlg::ShowIcon(int row, bool show)
{
    if (m_rows[row].icon)
        m_rows[row].icon->ShowWindow(show ? 1 : 0);
}

void CTemplateApplyResultDlg::ShowRow(int row, bool show)
{
    // Number labels are not touched here, so they stay hidden whatever show says.
    RowControls& c = m_rows[row];
    const int on = show ? 1 : 0;
    if (c.caption)
        c.caption->ShowWindow(on);
    if (c.combo)
        c.combo->ShowWindow(on);
    if (c.slider)
        c.slider->ShowWindow(on);
    if (c.edit)
        c.edit->ShowWindow(on);
    if (c.check)
        c.check->ShowWindow(on);
    if (c.text)
        c.text->ShowWindow(on);
    if (c.icon)
        c.icon->ShowWindow(on);
}

void CTemplateApplyResultDlg::SetIconImage(int row, const wchar_t* image)
{
    RowControls& c = m_rows[row];
    // Rows without an icon (DAY_TIME, ALWAYS_USE) ignore the call, and their recorded image stays
    // empty.
    if (!c.icon)
        return;
    c.icon->SetImage(image, false);
    c.iconImage = image;
}

void CTemplateApplyResultDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    // 27 is Esc and 13 is Enter. Both cancel the modal run, and no other key closes the dialog.
    if ((key == 27 || key == 13) && m_pDialog)
        m_pDialog->MFCCancel();
}

CTemplateApplyResultDlg::Kind CTemplateApplyResultDlg::RowKind(int row)
{
    // Rows out of range read as TEXT.
    return row >= 0 && row < ROW_COUNT ? kRows[row].kind : TEXT;
}

// Each getter returns null for a row outside 0 to ROW_COUNT - 1, or for a row that lacks that
// control.
#define RESULT_ROW_GETTER(Type, Name, field)                                                                       \
    Type* CTemplateApplyResultDlg::Name(int row) const                                                             \
    {                                                                                                              \
        return row >= 0 && row < ROW_COUNT ? m_rows[row].field : nullptr;                                         \
    }
RESULT_ROW_GETTER(CSFStatic, GetCaption, caption)
RESULT_ROW_GETTER(CSFComboBox, GetCombo, combo)
RESULT_ROW_GETTER(CSFSliderCtrl, GetSlider, slider)
RESULT_ROW_GETTER(CSFStatic, GetNumber, number)
RESULT_ROW_GETTER(CSFEditCtrl, GetEdit, edit)
RESULT_ROW_GETTER(CSFRadioBox, GetCheck, check)
RESULT_ROW_GETTER(CSFStatic, GetText, text)
RESULT_ROW_GETTER(CSFPictureCtrl, GetIcon, icon)
#undef RESULT_ROW_GETTER

std::wstring CTemplateApplyResultDlg::GetIconImage(int row) const
{
    // Empty for rows out of range and for rows without an icon.
    return row >= 0 && row < ROW_COUNT ? m_rows[row].iconImage : std::wstring();
}

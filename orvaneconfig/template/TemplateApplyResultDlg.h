// "Details": what one device of an applied batch got. A summary line (applied, not
// applied, login failed, failed) over every value of the template file, read again from
// the file each time the dialog opens, one disabled row per setting with an ok or error
// icon by the device's result flags. Made once, hidden, under the application tab's
// window and run modally again and again; it never talks to a device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SFEvent.h"
#include "TemplateConfigUILogic.h"

class CSFButton;
class CSFComboBox;
class CSFDialog;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFScrollArea;
class CSFSliderCtrl;
class CSFStatic;

class CTemplateApplyResultDlg :
    public ISFDialogEvent,
    public ISFButtonEvent,
    public ISFStaticEvent,
    public ISFRadioBoxEvent,
    public ISFSliderCtrlEvent,
    public ISFComboBoxEvent,
    public ISFEditCtrlEvent,
    public ISFPictureCtrlEvent,
    public std::enable_shared_from_this<CTemplateApplyResultDlg> {
    SF_DECLARE_MSGMAP()
public:
    enum : unsigned { ID_CLOSE = 2 };
    // The apply mode in which results mark rows (a template loaded into the tab).
    static constexpr int kMarkingApplyMode = 3;
    static constexpr int kWidth = 550;

    // The rows in their order: the encode section (main stream, sub stream), then the
    // video section. The "I Frame Interval" and "SVC" rows are never shown.
    enum Row : int {
        ROW_MAIN_STREAM_TYPE, // E1
        ROW_MAIN_CODE_MODE,
        ROW_MAIN_STANDARD,
        ROW_MAIN_RESOLUTION,
        ROW_MAIN_FRAME_RATE,
        ROW_MAIN_BITRATE_CONTROL,
        ROW_MAIN_QUALITY,
        ROW_MAIN_BITRATE,
        ROW_MAIN_AUDIO_ENABLE,
        ROW_MAIN_AUDIO_ENCODE, // E10
        ROW_MAIN_IFRAME,
        ROW_MAIN_SVC,
        ROW_EXTRA_ENABLE, // E11
        ROW_EXTRA_STREAM_TYPE,
        ROW_EXTRA_CODE_MODE,
        ROW_EXTRA_STANDARD,
        ROW_EXTRA_RESOLUTION,
        ROW_EXTRA_FRAME_RATE,
        ROW_EXTRA_BITRATE_CONTROL,
        ROW_EXTRA_QUALITY,
        ROW_EXTRA_BITRATE,
        ROW_EXTRA_AUDIO_ENABLE,
        ROW_EXTRA_AUDIO_ENCODE, // E21
        ROW_EXTRA_IFRAME,
        ROW_EXTRA_SVC,
        ROW_COLOR_MODE, // V1
        ROW_BRIGHTNESS,
        ROW_CONTRAST,
        ROW_GAMMA,
        ROW_SATURATION,
        ROW_BLC_MODE,
        ROW_BLC_LEVEL, // no caption
        ROW_DAY_NIGHT,
        ROW_FILE_MANAGE, // V9
        ROW_DAY_TIME, // "ByTime": the day window; no icon
        ROW_ALWAYS_USE, // "AllDay": day or night, in the same place; no icon
        ROW_COUNT,
        ROW_FIRST_VIDEO = ROW_COLOR_MODE
    };
    enum Kind : int { COMBO, SLIDER, EDIT, CHECK, TEXT };
    static constexpr unsigned kBlack = 0;
    static constexpr unsigned kGrey = 0x808080;

    // The dialog under the owner's window (looked at only now), hidden, 550 x 550.
    static std::shared_ptr<CTemplateApplyResultDlg> Create(std::shared_ptr<ISFViewEvent> owner);
    ~CTemplateApplyResultDlg() override;
    CTemplateApplyResultDlg(const CTemplateApplyResultDlg&) = delete;
    CTemplateApplyResultDlg& operator=(const CTemplateApplyResultDlg&) = delete;

    // The owner centres it (CenterWindow(nullptr)) and runs it with DoModalDlg.
    CSFDialog* GetDialog() const { return m_pDialog; }
    // A batch starts with this template file (UTF-8 path).
    void SetTemplateFile(std::string path);
    // Before a run: the summary of these flags, the file's values and the marks. Rows are
    // marked only in apply mode 3 (a null mode marks nothing).
    void ShowResult(const int* applyMode, const uint32_t* resultFlags);
    void ShowResult(const int* applyMode, const TemplateResultFlags& resultFlags);

    void UpdateSummary();
    // Separator, rows and window height below the summary's current bottom; centred again.
    void AdjustLayout();

    // For the owner and tests.
    const std::string& GetTemplateFile() const { return m_strTemplatePath; }
    const TemplateResultFlags& GetResultFlags() const { return m_dwResultFlags; }
    CSFButton* GetCloseButton() const { return m_pBtnClose; }
    CSFStatic* GetSummary() const { return m_pStaticSummary; }
    CSFPictureCtrl* GetSeparator() const { return m_pPicSeparator; }
    CSFScrollArea* GetScrollArea() const { return m_pScrollArea; }
    static Kind RowKind(int row);
    // Null where the row has no such control.
    CSFStatic* GetCaption(int row) const;
    CSFComboBox* GetCombo(int row) const;
    CSFSliderCtrl* GetSlider(int row) const;
    CSFStatic* GetNumber(int row) const;
    CSFEditCtrl* GetEdit(int row) const;
    CSFRadioBox* GetCheck(int row) const;
    CSFStatic* GetText(int row) const;
    CSFPictureCtrl* GetIcon(int row) const;
    // The image last given to the row's icon ("/ok_32x32.png" or "/error_32x32.png").
    std::wstring GetIconImage(int row) const;

    // ISFDialogEvent
    int OnInitDialog(int create) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override {}
    // Esc and Enter close the dialog.
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned) override {}

private:
    struct RowControls {
        CSFStatic* caption = nullptr;
        CSFComboBox* combo = nullptr;
        CSFSliderCtrl* slider = nullptr;
        CSFStatic* number = nullptr;
        CSFEditCtrl* edit = nullptr;
        CSFRadioBox* check = nullptr;
        CSFStatic* text = nullptr;
        CSFPictureCtrl* icon = nullptr;
        std::wstring iconImage;
    };

    explicit CTemplateApplyResultDlg(std::weak_ptr<ISFViewEvent> owner);
    void InitDialog();
    void CreateEncodeRows(void* sheet);
    void CreateVideoRows(void* sheet);
    void CreateRow(void* sheet, int row, int top);
    void FillVideoRows();
    void FillEncodeRows();
    void LayoutEncodeRows();
    void LayoutVideoRows();
    void PlaceRow(int row, int top, int valueLeft, int gap);
    void SetSliderRanges();

    // Value setters: the combo's one entry; slider position with its number text.
    void SetComboText(int row, const std::wstring& text);
    void SetSliderValue(int row, int value);
    void SetCaptionColour(int row, unsigned colour);
    void SetNumberColour(int row, unsigned colour);
    void ShowIcon(int row, bool show);
    void ShowRow(int row, bool show);
    void SetIconImage(int row, const wchar_t* image);
    // The CBR / VBR rule of an image-quality row.
    void ApplyBitRateControl(int qualityRow, int bitRateControl);

    CSFDialog* m_pDialog = nullptr;
    std::weak_ptr<ISFViewEvent> m_wpOwner;
    CSFButton* m_pBtnClose = nullptr;
    CSFStatic* m_pStaticSummary = nullptr;
    CSFPictureCtrl* m_pPicSeparator = nullptr;
    std::string m_strTemplatePath;
    TemplateResultFlags m_dwResultFlags = {};
    CSFScrollArea* m_pScrollArea = nullptr;
    CSFStatic* m_pEncodeCaption = nullptr;
    CSFStatic* m_pVideoCaption = nullptr;
    RowControls m_rows[ROW_COUNT];
};

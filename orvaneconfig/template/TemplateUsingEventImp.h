// The "Template Application" tab of the template page: the template about to be applied
// (its kind as a caption, its settings in the summary view) on the left, a tree of the found
// devices of that kind on the right, grouped IPC, SD, DVR, NVR, Others. "OK" applies the
// template to the checked devices through the batch driver and the apply progress dialog;
// each device's item then shows an ok or error icon. "Return" goes back to the manager tab,
// "Other Template>>" opens another template file.
//
// The driver reports a device by a number of ours, not by the tree's item handle: a new
// search empties the tree while reports may still come, and a number is never reused, so a
// late report finds no item. Before any item kept from earlier is touched, the tree is
// asked whether the item is still one of its own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "SFEvent.h"
#include "TemplateConfigUILogic.h"
#include "TemplatePathHosts.h"
#include "TemplateProgressDlg.h"

class CSFButton;
class CSFPictureCtrl;
class CSFStatic;
class CSFTreeCtrl;
class CSFView;
class CDeviceListUILogic;
class CTemplateApplyDlg;
class CTemplateApplyResultDlg;
class CTemplateInfoEventImp;
class CTemplateEventImp;
class CTempletOptionDlg;
struct DEVICE_SEARCH_INFO;
struct tagTEMPLATEINFO;

class CTemplateUsingEventImp :
    public ISFViewEvent,
    public ISFTreeCtrlEvent,
    public ITemplateApplyOwner,
    public ITemplateProgressOwner,
    public ITemplatePathApplyTab,
    public std::enable_shared_from_this<CTemplateUsingEventImp> {
    SF_DECLARE_MSGMAP()
public:
    enum : unsigned { ID_VIEW = 114, ID_TREE = 1087, ID_OTHER = 1088, ID_OK = 1089, ID_RETURN = 1215 };
    // The kind of the loaded template.
    enum Kind : int { KIND_IPC = 1, KIND_DVR = 2, KIND_NVR = 3, KIND_SD = 4 };
    static constexpr unsigned long kGroupData = 0xFFFFFFFFul; // -1: a group, not a device
    static constexpr int kItemTextChars = 512;

    static std::shared_ptr<CTemplateUsingEventImp> Create(std::shared_ptr<CTemplateEventImp> owner);
    ~CTemplateUsingEventImp() override;
    CTemplateUsingEventImp(const CTemplateUsingEventImp&) = delete;
    CTemplateUsingEventImp& operator=(const CTemplateUsingEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }

    // From the device list, through the page.
    void ClearDeviceTree();
    bool IsDeviceOfTemplateKind(const DEVICE_SEARCH_INFO& record) const;
    void InsertDevice(const std::wstring& group, const std::string& text, int data);

    // Hand-over of a template file (the manager's "Using Template", the path dialog).
    // False (after its message) while a search runs, or for an empty path.
    bool LoadTemplateFile(std::string path) override;
    void ShowTemplateInfo(std::string path) override;
    void SetApplyMode(int mode) override { m_nApplyMode = mode; }
    void SetTemplatePath(std::string path) override { m_strTemplatePath = std::move(path); }
    // Every result icon removed, the job list emptied.
    void ResetApplyState();
    // A double click on a device: its results, when it was part of the last batch.
    void ShowDeviceResult(void* item);
    // "Return": the handed-over file back into the editor, or the editor closed.
    void ReturnToManager();

    // Buttons (command messages).
    void OnBtnApply();
    void OnBtnOtherTemplate();

    // ITemplateApplyOwner: the driver's reports.
    void SetDeviceResultIcon(int treeItem, TemplateResultFlags flags) override;
    void SetApplyProgress(int position) override;
    void CloseApplyDialog() override;
    // ITemplateProgressOwner: the apply dialog's OK and Cancel.
    void* GetProgressDialogParent() override { return GetUIWnd(); }
    void StartProgressWork() override;
    void StopProgressWork() override;
    bool IsProgressWorkBusy() override;
    // ITemplatePathApplyTab
    void* GetPathDialogParent() override { return GetUIWnd(); }

    std::shared_ptr<CTemplateApplyDlg> GetApplyDlg() const { return m_pApplyDlg; }
    std::shared_ptr<CTemplateConfigUILogic> GetConfigUILogic() const { return m_pConfigUILogic; }
    std::shared_ptr<CTempletOptionDlg> GetPathDlg() const { return m_pPathDlg; }
    std::shared_ptr<CTemplateInfoEventImp> GetSummaryView() const { return m_pSummary; }
    std::shared_ptr<CTemplateApplyResultDlg> GetResultDlg() const { return m_pResultDlg; }
    const std::string& GetTemplatePath() const { return m_strTemplatePath; }
    int GetApplyMode() const { return m_nApplyMode; }
    int GetTemplateKind() const { return m_nTemplateKind; }
    int GetCheckedCount() const;
    void UpdateChosenCount(int count);
    // The number the driver knows a device item by; 0 for an item without one.
    int ItemHandle(void* item) const;

    // Controls, for the page and tests.
    CSFTreeCtrl* GetTreeCtrl() const { return m_pTree; }
    CSFStatic* GetStatusText() const { return m_pStatus; }
    CSFStatic* GetKindCaption() const { return m_pKindCaption; }
    CSFStatic* GetApplyLabel() const { return m_pApplyLabel; }
    CSFPictureCtrl* GetTitlePicture() const { return m_pTitle; }
    CSFPictureCtrl* GetArrowPicture() const { return m_pArrow; }
    CSFButton* GetOkButton() const { return m_pOk; }
    CSFButton* GetReturnButton() const { return m_pReturn; }
    CSFButton* GetOtherButton() const { return m_pOther; }
    CSFView* GetFrameView() const { return m_pFrame; }
    // Where the summary view goes (the last OnSize).
    RECT GetSummaryRect() const { return m_rcSummary; }

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;
    // ISFTreeCtrlEvent
    void OnItemDbClick(void* item, POINT& point) override;
    void OnItemCheckStateChanged(void* item, int checked) override;

private:
    CTemplateUsingEventImp() = default;
    void CreateView();
    std::shared_ptr<CDeviceListUILogic> DeviceList() const;
    // The item kept under handle while it is still in the tree; null otherwise.
    void* LiveItem(int handle) const;

    // The summary view of the template's settings: made with the tab's controls, placed by
    // OnSize, filled by ShowTemplateInfo and emptied for an empty path.
    void CreateSummaryView();
    void PlaceSummaryView(const RECT& rect);
    void FillSummaryView(const tagTEMPLATEINFO& record);
    void ClearSummaryView();
    // The result dialog: told the template file of each batch, opened by a double click on
    // a device with a result.
    void SetResultDialogTemplate(const std::string& path);
    void OpenResultDialog(const TemplateResultFlags& flags);

    CSFView* m_pView = nullptr;
    std::weak_ptr<CTemplateEventImp> m_owner;
    CSFPictureCtrl* m_pTitle = nullptr;
    CSFStatic* m_pStatus = nullptr;
    CSFStatic* m_pKindCaption = nullptr;
    CSFStatic* m_pApplyLabel = nullptr;
    CSFPictureCtrl* m_pArrow = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFButton* m_pReturn = nullptr;
    CSFButton* m_pOther = nullptr;
    CSFTreeCtrl* m_pTree = nullptr;
    CSFView* m_pFrame = nullptr;
    RECT m_rcSummary = {0, 0, 0, 0};
    std::string m_strTemplatePath;
    int m_nApplyMode = 0;
    int m_nTemplateKind = KIND_IPC;
    std::shared_ptr<CTemplateConfigUILogic> m_pConfigUILogic;
    std::shared_ptr<CTemplateApplyDlg> m_pApplyDlg;
    std::shared_ptr<CTempletOptionDlg> m_pPathDlg;
    std::shared_ptr<CTemplateInfoEventImp> m_pSummary;
    std::shared_ptr<CTemplateApplyResultDlg> m_pResultDlg;
    // Device items by the numbers handed to the driver, and back.
    std::map<int, void*> m_items;
    std::map<void*, int> m_handles;
    int m_nLastHandle = 0;
};

// The local firmware upgrade page: one row per IPv4 device the search found (family icon,
// "Browse" and "Upgrade" per row, the progress bar in place of "Upgrade" while the device
// works), the filter strip above and the batch button below. The device list logic feeds
// it; the upgrade scheduler writes progress and results back into its rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IUpgradePage.h"
#include "SaveToExcel.h"
#include "common/IpConflictMarks.h"
#include "SFEvent.h"
#include "host/PageHost.h"
#include "common/DeviceInfo.h"

class CDeviceListUILogic;
class CSFButton;
class CSFListCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFStatic;
class CSFView;
class CUpgradeFileDlg;
class CUpgradeFilterEventImp;
class CUpgradeUILogic;
class CMsgDlgEventImp;
class CSFDialog;
struct ListCtrlStyle;
struct UpgradeImportJob;
struct UpgradeExportJob;

// What the page asks of the program around it beyond its window and module report.
class IUpgradeHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    // The result dialog, modal, with ready texts.
    virtual void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) = 0;
};

class CUpgradeEventImp :
    public ISFViewEvent,
    public ISFListCtrlEvent,
    public ISFRadioBoxEvent,
    public ISFStaticEvent,
    public ISFButtonEvent,
    public IUpgradePage,
    public std::enable_shared_from_this<CUpgradeEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 107,
        ID_TAB_FILTER = 1017,
        ID_TAB_ALL = 1018,
        ID_BTN_BATCH = 1019,
        ID_LIST = 1020,
        ID_ROW_BROWSE = 1102,
        ID_ROW_UPGRADE = 1103,
        ID_ROW_PROGRESS = 1113,
        ID_BTN_IMPORT = 1143,
        ID_BTN_EXPORT = 1145,
        ID_ROW_RESULT = 1156,
    };
    enum Column {
        COL_CHECK,
        COL_NO,
        COL_MODEL,
        COL_IP,
        COL_VERSION,
        COL_PATH,
        COL_BROWSE,
        COL_OPERATE,
        COL_NOTE,
        COL_MAC,
        COL_COUNT
    };

    static std::shared_ptr<CUpgradeEventImp> Create(std::weak_ptr<IUpgradeHost> host);
    ~CUpgradeEventImp() override;

    CSFView* GetView() const { return m_pView; }
    std::shared_ptr<CUpgradeUILogic> GetUpgradeUILogic() const { return m_pUpgradeUILogic; }
    std::shared_ptr<CUpgradeFilterEventImp> GetFilterPanel() const { return m_pFilter; }
    std::shared_ptr<CUpgradeFileDlg> GetFileDlg() const { return m_pFileDlg; }
    const std::vector<DEVICE_INFO>& GetDevices() const { return m_devices; }
    CSFButton* GetBatchButton() const { return m_pBtnBatch; }
    // The checked-count text below the list.
    std::wstring GetCountText() const;

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;

    // Busy getters for the other screens.
    int IsUpgrading() const;
    int IsSendingFile() const;
    // The list sorts, or the page rebuilds its rows after a sort.
    int IsSorting() const;
    void DisConnect(int taskIndex, LONG loginHandle = 0);

    // Fed by the device list logic.
    void ResetDeviceList();
    void AddDeviceInfo(const DEVICE_INFO* device);
    bool IsMatchFilter(const DEVICE_SEARCH_INFO* record);
    void InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, int unused = 0);
    void SetRowColorByIp(std::string ip);
    void ClearDeviceList();
    void FilterDeviceList();

    // Asks the device list logic for a refill; 0 (after a message) while a search runs.
    int ApplyFilter();
    // The first stored device of the row's IP and MAC (an empty MAC on either side
    // matches); -1 when none.
    int FindDeviceIndex(int row);

    // IUpgradePage
    CSFListCtrl* GetListCtrl() override { return m_pList; }
    void SetBtnState(int row, bool enable) override;
    void SetProgress(int row, int value) override;
    void ResetBatchCaption() override;
    void SetHeaderSortEnable(bool enable) override;
    void MarkDeviceUpgraded(const char* ip, const char* mac) override;
    void SetStopState(bool enable) override;
    void ResetUpgradeResult(int row) override;
    void SetStartState(bool enable) override;
    void SetInstallWait() override;

    // The batch button can be pressed.
    bool GetStartState() const;
    // The row's own buttons: 1 "Upgrade" shown and enabled, 0 away or disabled, -1 no row.
    int GetBtnState(int row) const;

    // Upgrades. The batch button starts (through the file dialog) or stops a batch; the
    // dialog hands over the checked rows' file (UTF-8).
    void OnBtnBatchUpgrade();
    void StartBatchUpgrade(std::string path);
    // Row buttons: Browse, Upgrade, the result icon.
    void OnButton(int id, int row) override;
    // A file chosen for one row: its path shown when it passes the check.
    void TakeRowFile(int row, const std::string& utf8Path);

    // The device list exchange with a workbook (Import and Export, created hidden).
    void OnBtnExport();
    void OnBtnImport();
    // Writes the checked rows' devices to <folder>/Device.xls (UTF-8) and says how it went.
    // The rows' devices are copied a slice at a time across turns of the event loop, then a
    // thread of its own writes the workbook while the wait box shows how far it has come;
    // the file is replaced only by a whole new one. Ends (false, no box) with the program.
    bool ExportTo(const std::string& utf8Folder);
    // An export is copying rows or writing: the page counts as busy.
    bool IsExporting() const { return m_pExport != nullptr; }
    // Adds the workbook's devices whose IP the page does not list yet, and says in a box
    // how many it added or why the file was refused; returns how many it added. The
    // workbook is read on the helper loop while a wait box runs, and the rows go in a few
    // at a time across turns of the event loop, so the window keeps answering.
    int ImportFrom(const std::string& utf8Path);
    // An import is reading the workbook or adding its rows: the page counts as busy.
    bool IsImporting() const { return m_pImport != nullptr; }
    // The steps of an import on the UI loop.
    void Task_ImportRead_Ret(std::shared_ptr<UpgradeImportJob> job);
    void Task_ImportRows(std::shared_ptr<UpgradeImportJob> job);

    // Events.
    void OnCheckChanged();
    void OnListSorted(int* column, unsigned id);
    // A sortable header clicked while sorting is off (an upgrade runs), as the list refused
    // it: says why nothing happens; the click is over whatever ends while the box is up.
    void OnHeaderClickedWhileOff(int column);
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    void ShowFilterPanel(bool show);

private:
    CUpgradeEventImp() = default;
    void CreateView();
    void SetListSkin(ListCtrlStyle& style);
    void AddRowControls(const DEVICE_SEARCH_INFO& record, int row);
    // The number of ticked rows and the noun beside it.
    void SetCheckedCount(int count);
    void Message(const wchar_t* key);
    std::shared_ptr<CDeviceListUILogic> ListLogic() const;
    std::string CellUtf8(int row, int column, int maxChars) const;
    // The first stored device of the row's IP and MAC (any case); -1 when none.
    int FindRowDevice(int row) const;
    // Queues the row's device with this file; false when no stored device matches.
    bool QueueRow(int row, const std::string& path);
    void RowBrowse(int row);
    void RowUpgrade(int row);
    void RowResult(int row);

    std::weak_ptr<IUpgradeHost> m_host;
    CSFView* m_pView = nullptr;
    std::shared_ptr<CUpgradeFilterEventImp> m_pFilter;
    std::shared_ptr<CUpgradeFileDlg> m_pFileDlg;
    CSFPictureCtrl* m_pTitle = nullptr;
    CSFRadioBox* m_pTabFilter = nullptr;
    CSFRadioBox* m_pTabAll = nullptr;
    CSFButton* m_pBtnBatch = nullptr;
    CSFListCtrl* m_pList = nullptr;
    CSFView* m_pBackView = nullptr;
    CSFStatic* m_pStar = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pSelected = nullptr;
    CSFButton* m_pBtnImport = nullptr;
    CSFButton* m_pBtnExport = nullptr;
    std::vector<DEVICE_INFO> m_devices;
    CIpConflictMarks m_ipMarks; // reset when m_devices is cleared or reordered
    CSaveToExcel m_excel;
    std::shared_ptr<CUpgradeUILogic> m_pUpgradeUILogic;
    // A sort rebuild runs; it lets events through after each row.
    bool m_bRebuilding = false;
    // The page's one answer while an upgrade holds the queue (a batch runs, or a device
    // holds its place): true after it said "Now upgrading,please wait...".
    bool RefuseWhileUpgrading();
    // Counts the list's empties (a new search, a refill): a rebuild stops when it changes.
    unsigned m_nListGeneration = 0;
    // The running import, and the wait box it runs while the workbook is read.
    std::shared_ptr<UpgradeImportJob> m_pImport;
    std::unique_ptr<CMsgDlgEventImp> m_pWaitBox;
    CSFDialog* m_pWaitDialog = nullptr;
    void EndImport();
    // The running export; its copy of the rows is taken a slice at a time.
    std::shared_ptr<UpgradeExportJob> m_pExport;
    bool TakeExportRow(UpgradeExportJob& job);
    void StartExportWriter(const std::shared_ptr<UpgradeExportJob>& job);
    void ShowExportProgress(const UpgradeExportJob& job);
    void EndExport();
    // The wait box, made once for the import and the export.
    bool MakeWaitBox();

public:
    void Task_ExportWritten_Ret(std::shared_ptr<UpgradeExportJob> job);
};

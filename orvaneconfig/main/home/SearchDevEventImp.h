// The home page: the table of every found, imported or manually added device, with a
// check box per row, row buttons and the batch buttons below the table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "DevInitUILogic.h"
#include "HomeHost.h"
#include "ModifyIPPage.h"
#include "search/DeviceListCsv.h"
#include "SFEvent.h"
#include "common/DeviceInfo.h"

class CDetialsDlgEventImp;
class CFilterMainEventImp;
class CModifyIPFileDlg;
class CModifyIPUILogic;
class CSFButton;
class CSFListCtrl;
class CSFStatic;
class CSFView;
struct ListCtrlStyle;

class CSearchDevEventImp : public ISFViewEvent,
                           public ISFListCtrlEvent,
                           public ISFRadioBoxEvent,
                           public ISFStaticEvent,
                           public ISFButtonEvent,
                           public IModifyIPPage,
                           public IDevInitHost,
                           public std::enable_shared_from_this<CSearchDevEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 102,
        ID_LIST = 1020,
        ID_BTN_ACTIVATE = 1168,
        ID_BTN_MODIFYIP = 1019,
        ID_BTN_IMPORT = 1143,
        ID_BTN_EXPORT = 1145,
        ID_BTN_MANUALADD = 507,
        ID_BTN_DELETE = 604,
        CMD_ROW_MODIFYIP = 2137,
        CMD_ROW_DETAILS = 2134,
        CMD_ROW_WEBLOGIN = 2135,
        CMD_ROW_MODIFYRESULT = 2138,
    };
    enum Column { COL_CHECK, COL_NO, COL_STATE, COL_TYPE, COL_MODEL, COL_IP, COL_MAC, COL_VERSION, COL_OPERATE };

    // The program's page under the main frame's window.
    static std::shared_ptr<CSearchDevEventImp> Create(std::weak_ptr<IHomeFrame> frame);
    // A page under the host's window.
    static std::shared_ptr<CSearchDevEventImp> CreateWithHost(std::shared_ptr<IHomeHost> host);

    CSearchDevEventImp();
    ~CSearchDevEventImp() override;

    void CreateView();
    CSFView* GetView() const { return m_pView; }
    CSFListCtrl* GetListCtrl() const override { return m_pList; }
    std::shared_ptr<CModifyIPUILogic> GetModifyIPUILogic() const { return m_pModifyIPUILogic; }
    std::shared_ptr<CModifyIPFileDlg> GetModifyIPDlg() const { return m_pModifyIPDlg; }
    std::shared_ptr<CDetialsDlgEventImp> GetDetailsDlg() const { return m_pDetailsDlg; }
    void SetFilter(std::shared_ptr<IHomeFilter> filter);
    std::shared_ptr<IHomeFilter> GetFilter() const { return m_pFilter; }
    std::shared_ptr<CFilterMainEventImp> GetFilterPanel() const { return m_pFilterPanel; }

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;

    // Search.
    void RefreshSearch();
    void StartManualAddSearch(std::string ip);
    void SetSearchRange(int mode, int count, std::string start);
    int GetSearchMode() const { return m_nSearchMode; }
    int GetSearchCount() const { return m_nSearchCount; }
    const std::string& GetSearchStart() const { return m_strSearchStart; }
    // The range of the settings: both addresses valid IPv4 texts and 1 to 1000 addresses,
    // else no range (network cards only, when those are on).
    void LoadSearchRangeFromSettings();

    // Called by the device list logic while it fills the page.
    void ResetDeviceList();
    void ClearDeviceList();
    bool IsMatchFilter(const DEVICE_SEARCH_INFO* record);
    void InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight);
    void HighlightDevice(const std::string& mac, const std::string& ip);
    void SetDeviceInitialized(DEVICE_SEARCH_INFO* record, bool highlight);

    // Called by the filter panel.
    int ApplyFilter();
    int IsModifyingIP() const;
    void EnableBatchButtons(bool enable);
    bool AreBatchButtonsEnabled() const { return m_bBatchButtons; }
    void EnableHeaderSort(bool enable) override;

    // IP modification: the dialog's values, then the logic's queue and start.
    void StartModifyIP(std::string address, std::string mask, std::string gateway, int sameAddress,
                       int dhcp) override;
    void* GetModifyIPParentWnd() const override { return GetUIWnd(); }
    void StopDeviceSearch() override;
    void OnModifyIPStopped() override;

    int FindDeviceIndex(int row);
    int GetCurrentDevice() const { return m_nCurDevice; }
    int GetCheckedCount() const;

    // Export and import of the device list file, after the file chooser. The import
    // reads and checks the whole file at once, then hands its devices to the list logic
    // a slice at a time on the GUI loop (CSlicedWork), so that the window stays
    // responsive, and shows its closing message at the end.
    bool ExportTo(const std::string& utf8Path);
    void ImportFrom(const std::string& utf8Path);
    bool IsImporting() const { return m_pImport != nullptr; }

    // The activation wizard's result dialog, through the page's host.
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override;

    // Message map handlers.
    void OnCheckChanged();
    // The ticked factory-new devices of the local network to the activation wizard.
    void OnBtnActivate();
    void OnRowDetails();
    void OnRowWebLogin();
    // Reads a missing build date from the device (login, version state, logout) into its
    // record, with an empty version and serial number; false when any step failed.
    static bool FetchBuildDate(DEVICE_INFO& device);
    // The device's web page: "http://" and the address (an IPv6 one in brackets, a prefix
    // after "/" left out), then ":port" unless the port is 0 or 80.
    static std::string WebAddress(const char* ip, int httpPort);
    void OnRowModifyIP();
    void OnRowModifyResult();
    void OnBtnBatchModifyIP();
    void OnBtnManualAdd();
    void OnBtnDelete();
    void OnBtnImport();
    void OnBtnExport();
    virtual void OnListItemClick(NMHDR* header, unsigned id);
    void OnHeaderClicked(int* column, unsigned id);

private:
    std::shared_ptr<CDeviceListUILogic> ListLogic() const;
    void* MainWnd() const;
    void Message(const wchar_t* key) const;
    // The first busy test in order that holds shows its text; true then.
    bool Busy(std::initializer_list<int> tests);
    void InitListStyle(ListCtrlStyle& style);
    void SetRowButtons(int row, const DEVICE_SEARCH_INFO* record);
    void SetCountLabel(int count);
    // The count's text in the room the bar leaves it, for the count shown.
    void FitCountText();
    CSFButton* MakeButton(const wchar_t* text, unsigned id, const wchar_t* image);
    // A bottom-bar button's width: its usual one, or what its text needs beside the icon.
    static int BarButtonWidth(CSFButton* button, int usual, int height);
    bool RowMatches(int row, const DEVICE_SEARCH_INFO& record, bool lowerMac);
    // Shows the box from the Qt event loop, outside the GUI loop's task that asks for it.
    void PostMessageBox(const std::wstring& text);
    // Runs the IP modification dialog for count rows (single: the current row).
    void RunModifyIPDlg(int count, bool single);

    // The devices of a file being imported, checked, in file order.
    struct ImportJob {
        std::vector<DeviceListRow> rows;
        size_t next = 0;
        bool lacking = false; // rows left out for their unknown initial status
        BYTE searchNo = 0;
    };
    std::shared_ptr<ImportJob> m_pImport;
    // The import's next device to the list logic; false once the import has ended.
    bool ImportNextRow();

    std::shared_ptr<IHomeHost> m_pHost;
    std::shared_ptr<IHomeFilter> m_pFilter;
    std::shared_ptr<CFilterMainEventImp> m_pFilterPanel;
    std::shared_ptr<CDetialsDlgEventImp> m_pDetailsDlg;
    std::shared_ptr<CModifyIPUILogic> m_pModifyIPUILogic;
    std::shared_ptr<CModifyIPFileDlg> m_pModifyIPDlg;
    CSFView* m_pView = nullptr;
    CSFView* m_pBackView = nullptr;
    CSFListCtrl* m_pList = nullptr;
    CSFButton* m_pBtnActivate = nullptr;
    CSFButton* m_pBtnModifyIP = nullptr;
    CSFStatic* m_pStar = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pCountText = nullptr;
    int m_nCountShown = 0;
    RECT m_countTextRect = {0, 0, 0, 0};
    CSFButton* m_pBtnImport = nullptr;
    CSFButton* m_pBtnExport = nullptr;
    CSFButton* m_pBtnManualAdd = nullptr;
    CSFButton* m_pBtnDelete = nullptr;
    bool m_bCreated = false;
    bool m_bBatchButtons = true;
    int m_nSearchMode = 0;
    int m_nSearchCount = 0;
    std::string m_strSearchStart;
    int m_nCurRow = 0;
    int m_nCurDevice = 0;
    char m_szCurIp[64] = {0};
    int m_nCurHttpPort = 0;
    bool m_bSingleModify = false;
};

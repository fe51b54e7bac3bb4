// The cloud upgrade page: one row per IPv4 device the search found or an offline package
// brought (its check outcome, the DownLoad and Upgrade buttons of the offered package),
// remote devices indented under their recorder, and the tool buttons Get, Save,
// DownLoadFile, KeyUpgrade and CheckRefrush. The device list logic feeds it; the cloud
// scheduler checks, downloads and upgrades and writes back into its rows.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "CloudListFile.h"
#include "CloudUpgradeTypes.h"
#include "ICloudAccountOwner.h"
#include "ICloudUpgradePage.h"
#include "SFEvent.h"
#include "common/DeviceInfo.h"
#include "common/IpConflictMarks.h"
#include "host/PageHost.h"

class CCloudAcountDlg;
class CCloudUpgradeUILogic;
class CDeviceListUILogic;
class CMsgDlgEventImp;
class CSFButton;
class CSFDialog;
class CSFListCtrl;
class CSFStatic;
class CSFTimer;
class CSFView;
struct ListCtrlStyle;
class CUnpackedPackage;
struct UnpackRoom;

// What the page asks of the program around it beyond its window and module report.
class ICloudUpgradeHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    // The once-only notices (kind 1: the cloud's); 1 to go on.
    virtual int CheckNotice(const wchar_t* text, int kind) = 0;
    // The result dialog, modal, with ready texts.
    virtual void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) = 0;
};

class CCloudUpgradeEventImp :
    public ISFViewEvent,
    public ISFListCtrlEvent,
    public ISFRadioBoxEvent,
    public ISFStaticEvent,
    public ISFButtonEvent,
    public ICloudUpgradePage,
    public ICloudAccountOwner,
    public std::enable_shared_from_this<CCloudUpgradeEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 107,
        ID_LIST = 1020,
        ID_ROW_UPGRADE = 1103,
        ID_ROW_UPGRADE_PROGRESS = 1113,
        ID_ROW_UPGRADE_RESULT = 1156,
        ID_BTN_GET = 1180, // also the empty list's "click here"
        ID_BTN_SAVE = 1181,
        ID_BTN_DOWNLOADFILE = 1183,
        ID_BTN_KEYUPGRADE = 1184,
        ID_ROW_DOWNLOAD_PROGRESS = 1186,
        ID_ROW_CHECK_RESULT = 1187,
        ID_ROW_REFRESH = 1188,
        ID_BTN_CHECKREFRUSH = 1189,
        ID_ROW_DOWNLOAD = 1232,
    };
    enum Column {
        COL_CHECK,
        COL_NO,
        COL_MODEL,
        COL_IP,
        COL_SN,
        COL_VERSION,
        COL_CHECKSTATE,
        COL_DOWNLOAD,
        COL_UPGRADE,
        COL_MAC,
        COL_COUNT
    };
    struct ColumnSpec {
        const wchar_t* title;
        float fraction;
        int sortable;
    };
    static const ColumnSpec kColumns[COL_COUNT];
    // The longest download folder setting taken, in characters.
    static constexpr size_t kMaxDownloadPathChars = 200;
    // The longest export path taken, in bytes (code page 936, ".7z" appended).
    static constexpr size_t kMaxExportPathBytes = 200;
    // The chooser's path buffers: 520 bytes with the terminator.
    static constexpr size_t kPathBufferBytes = 520;

    static std::shared_ptr<CCloudUpgradeEventImp> Create(std::weak_ptr<ICloudUpgradeHost> host);
    ~CCloudUpgradeEventImp() override;
    int CreateView();

    CSFView* GetView() const { return m_pView; }
    std::shared_ptr<CCloudUpgradeUILogic> GetCloudUpgradeUILogic() const { return m_pCloudUILogic; }
    const std::vector<DEVICE_INFO>& GetDevices() const { return m_devices; }
    CloudCheckMap& GetCheckMap() { return m_checkMap; }
    RemoteDeviceMap& GetRemoteMap() { return m_remoteMap; }
    // The tool buttons and the empty list's prompt, for the frame's tests and the demo.
    CSFButton* GetToolButton(unsigned id) const;
    bool IsEmptyTipShown() const { return m_bEmptyTipShown; }
    int GetChecksInFlight() const { return m_nChecksInFlight; }
    int GetResultButtonsEnabled() const { return m_nResultEnable; }

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;

    // Fed by the device list logic.
    void ResetDeviceList();
    void SetStopCheck(int stop) { m_nStopCheck = stop; }
    int GetStopCheck() const { return m_nStopCheck; }
    static bool IsIPv4(const DEVICE_SEARCH_INFO* record) { return record && record->iIPVersion == 4; }
    void AddDeviceInfo(const DEVICE_INFO* device);
    void InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight);
    void InsertCheckingDevice(const DEVICE_SEARCH_INFO* record, bool highlight);
    void SetRowColorByIp(std::string ip);
    void ShowEmptyTip(bool empty);
    // The version check of one listed device (filled by the check run's work).
    void CheckNewDevice(DEVICE_INFO* device);

    // Rows from stored records: a device of the vector or of an offline package, and a
    // remote device under the recorder row recorderRowPlusOne - 1.
    void InsertStoredDevice(const DEVICE_INFO* record, bool highlight);
    void InsertRemoteDevice(const strudevice* record, int recorderRowPlusOne);
    void SetRowOperations(const DEVICE_SEARCH_INFO* record, int row, bool noIcon);

    // Look-ups.
    int FindDeviceIndex(int row);
    int FindLocalUpgradeTask(std::string mac);
    bool IsRemoteUpgrading(std::string mac);

    // Busy getters for the other screens.
    int IsChecking() const { return m_nChecking; }
    int IsDownloading() const;
    int IsUpgrading() const;
    int IsSorting() const;
    int IsStopping() const;

    // Tool buttons.
    void OnBtnGetIngfo();
    void OnBtnSaveInfo();
    void OnBtnDownLoadFile();
    void OnBtnKeyUpgrade();
    void OnBtnCheckRefrush();
    // The check run's switch of everything a user could start meanwhile: the tool buttons'
    // part and one row's.
    void SetOperateEnable(bool enable);
    void SetToolOperateEnable(bool enable);
    void SetRowOperateEnable(int row, bool enable);
    void SetResultButtonsEnabled(int value) { m_nResultEnable = value; }
    // Enables the tool buttons below the list and shows it (the first row is listed).
    void EnableListControls(bool enable);

    // The list's notifications.
    void OnCheckChanged() {}
    void OnItemClicked(NMHDR* header, unsigned id);
    void OnHeaderSorted(int* column, unsigned id);
    void OnButton(int id, int row) override;

    // ICloudUpgradePage
    void OnCheckResult(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                       std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string ip,
                       std::string mac, LONG loginHandle, int checkCode) override;
    void RemoteCheckResult(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string sn,
                           std::string recorderMac, int row) override;
    void OnDownloadResult(int row, bool ok) override;
    void EndDownloadBatch(bool enable) override;
    void SetRowDownloading(int row) override;
    void SetRowProgress(int row, int percent, int controlId) override;
    void EnableRowButton(int row, int controlId, bool enable) override;
    void EnableHeaderSort(bool enable) override;
    void HideWaitBox() override;
    void KillWaitTimer() override;
    void ShowAttention(const wchar_t* key) override;
    CSFListCtrl* GetListCtrl() override { return m_pList; }
    void SetRowUpgrading(int row) override;
    void EnableRowButtons(int row, bool enable, bool download) override;
    void ResetRowOperation(int row, bool download) override;
    void MarkDeviceUpgraded(const char* ip, const char* mac) override;
    void RemoteDeviceUpgraded(int row, const char* sn, const char* version) override;
    void EndUpgradeBatch(bool enable) override;

    // The please-wait box: its text, shown modally until the work that ends it hides it.
    void RunWaitBox(const wchar_t* key);
    CSFDialog* GetWaitDialog() const { return m_pWaitDialog; }
    static void CloseWaitBoxOnTimer(int timerId, void* page);

    // Hand-overs of the batches, the export and import and the remote rows.
    void StartBatchDownload();
    void StartBatchUpgrade();
    // *room (when given) says whether the package was refused for the room it needs.
    bool UnpackPackage(const std::string& package, UnpackRoom* room = nullptr);
    bool ReadExcelEx(std::wstring tablePath, std::string user, std::string password);
    // Writes the ticked rows and packs them into the archive at path, across turns of the
    // event loop (rows found through an index made once); says how it went.
    void Task_SaveInfo(std::string path);
    bool IsSaving() const { return m_pSave != nullptr; }
    void HideAllUpgradeProgress();
    void CollapseAllRemoteRows();
    void StartRemoteCheck(strudevice* device, std::string recorderMac, int row);

    // The page's blocking pauses on the UI thread and its page timer: the time the program
    // waits for a given time; tests divide every one of them.
    static int PageWaitMs(int milliseconds);
    static void PauseOnUiThread(int milliseconds);
    static void SetPageWaitDivisor(int divisor);

    // -- check run and header sort
    // A new check of the current device with the account typed into the Login dialog (UTF-8).
    void CheckWithAccount(std::string user, std::string password) override;
    int GetChecksDone() const { return m_nChecksDone; }
    int GetCurrentDevice() const { return m_nCurDevice; }
    int GetCurrentRow() const { return m_nCurRow; }

    // -- batches and remote rows
    // Waiting downloads of one package after the last earlier unfinished one; waiting
    // upgrades of one device (or one package) after the earlier one.
    void LinkSameFileDownloads();
    void LinkSameDeviceUpgrades();
    // A device's stored check and download state back into its row (after a sort).
    void RestoreRowState(DEVICE_INFO* device);
    // The remote rows of the recorder at deviceIndex, whose row is row, taken away.
    void CollapseRemoteRows(int deviceIndex, int row);
    // Every listed recorder with remote records shows them below its row, with their
    // stored state (after an import has listed its devices).
    void ShowAllRemoteRows();
    // A row's job has been queued: its button reads "Stop" and its bar shows 0.
    void SetRowRunning(int row, bool download);

    // -- row buttons and the login dialog
    // The text key of a failed check's code (what the row's Result button shows).
    static const wchar_t* CheckResultText(int code);
    // The Login dialog of a row whose check failed for its account; made with the page.
    CCloudAcountDlg* GetLoginDialog() const { return m_pAcountDlg.get(); }

    // -- offline package export and import
    // Adds file (UTF-8) to the archive, stored; true for 7-Zip's exit code 0.
    bool PackFile(std::string archive, std::string file);
    // How an export ended: written; failed; the download folder's list file could not be
    // replaced (not a writable plain file, or its folder refuses); the download folder's
    // disk had no room for the list file or the archive.
    enum SaveEnd { SAVE_DONE, SAVE_FAILED, SAVE_LIST_HELD, SAVE_NO_ROOM };
    // How an export failed: the file whose step failed (the archive: its stage, 7-Zip's
    // packing into it or its commit; the list file: its stage, rows, flush or commit; none:
    // the rows changed or a row lost its device), the system error that step met (for 7-Zip
    // the one it said it stopped on; 0 when none is known), and whether that file's disk is
    // the download folder's.
    struct SaveFailure {
        enum File { NO_FILE, ARCHIVE, LIST_FILE } file = NO_FILE;
        int error = 0;
        bool downloadDisk = false;
    };
    // The one rule of a failed export's end: no room (ENOSPC, EDQUOT) on the download
    // folder's disk is a full disk whichever file met it; the list file's other failures are
    // one in use; the rest failed.
    static SaveEnd EndOfSave(const SaveFailure& failure);
    // The export's end: the wait box hidden and its one message.
    void Task_SaveInfo_Ret(SaveEnd end);
    // The import's end on the UI thread with what the helper loop read (error 0: read;
    // any other: nothing of it is taken) and the login its devices get. The rows are
    // handed to the page and the device list a slice at a time (at most
    // kImportStepsPerTurn per turn of the event loop); the devices without a result of
    // their own are checked once every row is in.
    void ReadExcelEx_Ret(CloudListRows rows, int error, std::string user, std::string password);
    static constexpr int kImportStepsPerTurn = 256;
    // A Save's steps in one turn of the event loop: at most this many, and no longer than a
    // slice.
    static constexpr int kSaveRowsPerTurn = 500;
    bool IsImporting() const { return m_pImport != nullptr; }
    // A listed device's row brought to the state the package gave it.
    void ShowImportedDevice(DEVICE_INFO* device);
    int GetImportedShownNew() const { return m_nImportedNew; }
    // A result a package holds for a device stands (no check): a check that worked and
    // offered nothing, or offered a package that came along.
    static bool ImportedResultStands(const DEVICE_INFO& device);

private:
    CCloudUpgradeEventImp();
    void SetListSkin(ListCtrlStyle& style);
    std::shared_ptr<CDeviceListUILogic> ListLogic() const;
    std::string CellUtf8(int row, int column, int maxChars) const;
    void Attention(const wchar_t* key, bool onMainWindow = false);
    bool DownloadFolderExists() const;
    // The download folder setting, checked: null when fine, else the key of the refusal.
    const wchar_t* CheckDownloadPath() const;
    std::string DownloadFolder() const;
    bool AskCloudNotice();
    int CountTicked() const;
    // The offline package chooser (open, or mode "SaveMode"): the path with ".7z" unless it
    // holds one; false when cancelled.
    bool ChoosePackage(const wchar_t* mode, std::wstring& path);
    // Get's and Save's refusals while a batch or a check runs.
    bool RefuseWhileBusy();
    // The shared refusals of a check run (checking, downloading, upgrading, nothing ticked).
    bool RefuseCheckRun();
    void StartCheckRun();
    // A found device's row with its model and check-state texts; the row.
    int InsertFoundRow(const DEVICE_SEARCH_INFO& record, bool highlight, const std::string& model,
                       const wchar_t* state);
    void AppendRow(int row, const DEVICE_SEARCH_INFO& record, const std::string& model, int number);
    // Column 6 to 8 of a stored state (device or remote record alike).
    void ShowStoredState(int row, int checkResult, int errorCode, int hasNew, const char* newVersion,
                         int downloadStatus, int progress);
    void ShowCheckFailed(int row, int errorCode);
    void ClearRowState(int row);
    // The end of a check run: controls back, the stop flag cleared, the wait box hidden.
    void EndCheckRun();

    // -- check run and header sort (private)
    // The check of one device of the page, with the request it was last checked with.
    void RequestCheck(const DEVICE_INFO& device);
    // A result on the first row of its MAC, when that row shows a device of the page.
    void ShowCheckResult(const CLOUDCHECK& record, bool ok, const std::string& mac, int checkCode);
    // The first row whose MAC cell shows this lower-case MAC; -1 when none does.
    int FirstRowOfMac(const std::string& mac);
    // Rows left the list or moved (every removal and reorder says so; rows are otherwise
    // only appended): the look-up of rows by MAC starts again, and a Save running fails.
    void RowsLeftOrMoved();
    // What a check answer offers, into the device (download state back to none).
    static void TakeOffer(DEVICE_INFO& device, const tagNET_OUT_CLOUD_UPGRADER_CHECK& answer);

    // -- batches and remote rows (private)
    bool IsRemoteRow(int row) const;
    // A remote row's record list (its recorder's) and its record (the first with the row's
    // serial number); null when there is none.
    std::vector<strudevice>* RemoteListOfRow(int row);
    strudevice* FindRemoteRecord(int row);
    // The device a batch takes for a device row: the first with the row's IP and MAC.
    int FindBatchDevice(int row);
    // The device row that shows a device (IP and MAC, letters in any case); -1 none.
    int FindDeviceRow(const DEVICE_INFO& device) const;
    int FindDeviceByMac(const std::string& mac) const;
    bool QueueRowDownload(int row);
    bool QueueRowUpgrade(int row);
    // The ticked rows' jobs queued (and shown running); how many.
    int QueueTickedRows(bool download);
    void ShowDownloadEnd(int row, bool ok);
    void ShowRemoteResult(int row, const strudevice& record);
    // The row's device (or its records) takes a started download (true) or upgrade.
    void SetRowJobState(int row, bool download);
    // The recorder's remote rows below its row, then every row-less device listed again.
    void ExpandRemoteRows(int deviceIndex, int row);
    void RelistBelow(int row);
    void EndBatch(CSFButton* button, const wchar_t* caption, bool enable, bool report);

    // -- row buttons and the login dialog (private)
    void RowDownload(int row);
    void RowUpgrade(int row);
    void RowRefresh(int row);
    // The result dialog with the row's IP and the translated operation and result.
    void ShowRowResult(int row, const wchar_t* operation, const wchar_t* result);
    void SelectRow(int row);
    // The DownLoad button's downloading look: "Stop", disabled, its progress bar shown.
    void ShowRowDownloadStarted(int row);
    // A row's download queued: linked, then started alone or added to the running batch.
    void QueueRowDownload(int row, const char* ip, const char* mac, const std::string& path,
                          const std::string& url, bool pause);
    // A row's upgrade queued: linked, then started alone or added to the running batch.
    void QueueRowUpgrade(int row, bool pause);

    // -- offline package export and import (private)
    // The record of a remote row (its MAC and serial number; null when it has none) and
    // its recorder's MAC.
    strudevice* FindRemoteOfRow(int row, std::string& recorderMac);
    // The page emptied for the devices of a package.
    void ClearForImport();
    // The package unpacked beside the download folder's files, kept only when it brings
    // its own list file (a plain file of that name at its top level); nothing of it is in
    // the folder yet. Null when the unpack failed (*room says whether the package was
    // refused for its room) or the package holds no list file (*lacking).
    std::shared_ptr<CUnpackedPackage> UnpackWithItsList(const std::string& package, UnpackRoom* room, bool* lacking);
    // ReadUnpackedList posted to the helper loop with the settings' login.
    void PostReadExcelEx(const std::shared_ptr<CUnpackedPackage>& unpacked);
    // The import's reading step for an unpacked package: its list file read where it was
    // unpacked, and the package put in place (the download folder's list file replaced)
    // only when the read took it; then ReadExcelEx_Ret, whatever happened.
    void ReadUnpackedList(std::shared_ptr<CUnpackedPackage> unpacked, std::string user, std::string password);
    // One step of the running import; false once it has ended.
    bool ImportStep();
    // The export's rows go into the list file one step at a time; the last step packs.
    struct SaveJob;
    std::shared_ptr<SaveJob> m_pSave;
    bool SaveStep(SaveJob& job);
    bool SaveRow(SaveJob& job, int row);
    // The rows are in: the list file and the archive are finished on a thread of their own.
    void StartSaveWriter(const std::shared_ptr<SaveJob>& job);
    void Task_SaveWritten_Ret(std::shared_ptr<SaveJob> job);
    void ImportDevice(const CloudListDevice& row, const std::shared_ptr<CDeviceListUILogic>& logic);
    // The import's look-ups brought up to the devices and rows listed so far.
    void IndexImported();
    DEVICE_INFO* ImportedDeviceByMac(const std::string& mac);
    // The rows whose IP and MAC cells show these (letters in any case).
    std::vector<int> RowsShowing(const std::string& ip, const std::string& mac);
    // While an import runs, a device's check waits until every row is in; true when taken.
    bool QueueImportCheck(const DEVICE_INFO* device);
    void ShowImportedRemoteRows();
    void EndImport(bool completed);
    // The tool buttons' refusal while an import hands its rows over.
    bool RefuseWhileImporting();

    std::weak_ptr<CCloudUpgradeEventImp> m_self;
    CSFView* m_pView = nullptr;
    std::weak_ptr<ICloudUpgradeHost> m_host;
    std::shared_ptr<CCloudAcountDlg> m_pAcountDlg;
    CSFButton* m_pBtnGet = nullptr;
    CSFButton* m_pBtnSave = nullptr;
    CSFListCtrl* m_pList = nullptr;
    CSFView* m_pBackView = nullptr;
    CSFView* m_pListView = nullptr;
    CSFStatic* m_pEmptyText1 = nullptr;
    CSFButton* m_pBtnClickHere = nullptr;
    CSFStatic* m_pEmptyText2 = nullptr;
    CSFButton* m_pBtnDownLoadFile = nullptr;
    CSFButton* m_pBtnKeyUpgrade = nullptr;
    CSFButton* m_pBtnCheckRefrush = nullptr;
    std::unique_ptr<CMsgDlgEventImp> m_pWaitBox;
    CSFDialog* m_pWaitDialog = nullptr;
    std::vector<DEVICE_INFO> m_devices;
    CIpConflictMarks m_ipMarks; // reset when m_devices is cleared or reordered
    int m_nRowsPresent = 0;
    int m_nCurDevice = 0;
    int m_nCurRow = -1;
    int m_nImportedNew = 0;
    int m_nNumber = 0;
    CloudCheckMap m_checkMap;
    RemoteDeviceMap m_remoteMap;
    int m_nChecksDone = 0;
    int m_nChecksInFlight = 0;
    int m_nRemoteResults = 0;
    int32_t m_nChecking = 0;
    int m_nResultEnable = 0;
    int m_nStopCheck = 0;
    std::shared_ptr<CCloudUpgradeUILogic> m_pCloudUILogic;
    std::shared_ptr<CSFTimer> m_pTimer;
    bool m_bEmptyTipShown = true;

    // -- check run and header sort (state)
    // While a header sort puts the rows back (events run between them).
    bool m_bSortRebuilding = false;
    // Turned by every emptying of the list: a rebuild running then gives way.
    unsigned m_nListGeneration = 0;
    // Turned by RowsLeftOrMoved: while it stands, the rows a Save began with are as they were.
    unsigned m_nRowsMoved = 0;
    // The first row of each lower-case MAC among the first m_nRowsByMac rows (a re-check of
    // a long list looked through every row for each result).
    std::unordered_map<std::string, int> m_rowByMac;
    int m_nRowsByMac = 0;

    // -- batches and remote rows (state)
    // The recorder whose remote devices without a row are being counted.
    std::string m_remoteResultsMac;

    // -- row buttons and the login dialog (state)

    // -- offline package export and import (state)
    struct ImportJob;
    std::shared_ptr<ImportJob> m_pImport;
    int m_nImportedKept = 0; // imported devices shown with a result that offered nothing
};

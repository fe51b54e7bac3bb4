// The operation tabs of the batch system configuration page: a strip of tab buttons and,
// below it, the controls of every tab page at once (only the selected page's are shown).
// Each action button validates what it must and asks the page to run the operation; the
// page reads the values back through the accessors when it builds the batch.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GB28181Template.h"
#include "SFBase.h"
#include "SFEvent.h"
#include "qxconfigsdk.h"

class CSaveToExcel;
class CSFButton;
class CSFIPAddressCtrl;
class CSFComboBox;
class CSFDateTimeCtrl;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFStatic;
class CSFView;

// What the tab screen asks of its page.
class ISysTabOwner {
public:
    virtual ~ISysTabOwner() = default;
    virtual void* GetUIWnd() const = 0;
    // Runs one operation (a SYSCONFIG_TYPE) on every ticked device.
    virtual void SysConfig(int type, bool flag) = 0;
    // The PC clock of the Timing page runs only while that page is shown.
    virtual void EnableClockTimer(bool enable) = 0;
    // The recorder groups of the device tree: recorders are never reset from here.
    virtual bool IsRecorderChecked() = 0;
    virtual void EnableRecorderItems(bool enable) = 0;
};

class CSysTabEventImp :
    public ISFViewEvent,
    public ISFRadioBoxEvent,
    public ISFEditCtrlEvent,
    public ISFDateTimeCtrlEvent,
    public ISFComboBoxEvent,
    public ISFStaticEvent,
    public ISFButtonEvent,
    public ISFPictureCtrlEvent,
    public std::enable_shared_from_this<CSysTabEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 113,
        // tab strip
        ID_TAB_TIMING = 1065,
        ID_TAB_REBOOT = 1066,
        ID_TAB_RESTORE = 1067,
        ID_TAB_DEVPASSWORD = 1148,
        ID_TAB_VIDEOPWD = 1196,
        ID_TAB_CERTIFICATE = 1237,
        // Timing
        ID_SYNC_PC = 1068,
        ID_MANUAL_SYNC = 1069,
        ID_DATE = 1070,
        ID_TIME = 1071,
        ID_DST_ENABLE = 1012,
        ID_DST_DATE = 1135,
        ID_DST_WEEK = 1136,
        ID_DST_SAVE = 1137,
        ID_DST_START_MONTH = 1138,
        ID_DST_END_MONTH = 1139,
        ID_NTP_SAVE = 1146,
        ID_NTP_PERIOD = 1153,
        ID_NTP_PORT = 1154,
        ID_NTP_SERVER = 1155,
        // Reboot, Restore
        ID_AUTO_REBOOT = 1010,
        ID_REBOOT_DAY = 1021,
        ID_REBOOT_TIME = 1073,
        ID_AUTO_REBOOT_OK = 1074,
        ID_REBOOT = 1075,
        ID_FACTORY_DEFAULT = 1076,
        // DevPassword, Video Password
        ID_PASSWORD_OK = 505,
        ID_CONTINUE_RESET = 610,
        ID_OLD_PASSWORD = 1150,
        ID_NEW_PASSWORD = 1151,
        ID_CONFIRM_PASSWORD = 1152,
        ID_VIDEO_BROWSE = 1102,
        ID_VIDEO_PATH = 1197,
        ID_GET_VIDEO_PASSWORD = 1198,
        // Certificate
        ID_CERT_TYPE = 1242,
        ID_NETWORK_TYPE = 1243,
        ID_CERT_OUT_PATH = 1244,
        ID_CERT_OUT_BROWSE = 1245,
        ID_CERT_EXPORT = 1246,
        ID_CA_PATH = 1247,
        ID_CA_BROWSE = 1248,
        ID_CA_IMPORT = 1249,
        ID_CRL_PATH = 1250,
        ID_CRL_BROWSE = 1251,
        ID_CRL_IMPORT = 1252,
        ID_USER_PATH = 1253,
        ID_USER_BROWSE = 1254,
        ID_USER_IMPORT = 1255,
        // The encryption and remote rows' edits share one id; both are reached by pointer.
        ID_ENCRYPT_PATH = 1259,
        ID_ENCRYPT_BROWSE = 1260,
        ID_ENCRYPT_IMPORT = 1261,
        ID_REMOTE_PATH = 1259,
        ID_REMOTE_BROWSE = 1264,
        ID_REMOTE_IMPORT = 1265,
        // GB28181 and server address
        ID_GB_PATH = 1238,
        ID_GB_BROWSE = 1239,
        ID_GB_IMPORT = 1240,
        ID_GB_DOWNLOAD = 1241,
        ID_SERVER_PORT = 1266,
        ID_SERVER_SAVE = 1267,
    };
    // The path rows of the Certificate page, top to bottom.
    enum CertRow { CERT_OUT, CERT_CA, CERT_CRL, CERT_ENCRYPT, CERT_REMOTE, CERT_USER, CERT_ROW_COUNT };
    using CertMap = std::map<std::string, std::wstring>;
    enum Page {
        PAGE_TIMING,
        PAGE_REBOOT,
        PAGE_RESTORE,
        PAGE_DEVPASSWORD,
        PAGE_VIDEOPASSWORD,
        PAGE_CERTIFICATE,
        PAGE_COUNT
    };
    static const unsigned kTabIds[PAGE_COUNT];
    static constexpr int kZoneCount = 33;
    static constexpr int kDefaultZone = 13;
    static constexpr int kNtpServerChars = 64;
    static constexpr int kOldPasswordChars = 63;
    static constexpr int kPasswordChars = 32;
    static constexpr int kPathChars = 519;
    // The video file's path goes whole into a 256-byte name field with its terminator.
    static constexpr size_t kVideoPathBytes = 255;
    static const wchar_t kCertNote[];

    static std::shared_ptr<CSysTabEventImp> Create(std::weak_ptr<ISysTabOwner> owner);
    ~CSysTabEventImp() override;

    CSFView* GetView() const { return m_pView; }
    Page GetSelectedPage() const { return m_page; }
    CSFRadioBox* GetTab(Page page) const { return m_pTabs[page]; }

    // The Certificate tab is built but kept hidden; tests show it to reach its page.
    void SetCertificateTabHidden(bool hidden);

    void ShowPCTime(const SF_SOFT_BASE::CSFTime& now);
    void ShowCheckedCount(int count);
    void UpdateContinueResetButton();

    // Page functions: every control of a page shown or hidden with one flag.
    void ShowTimingPage(bool show);
    void ShowRebootPage(bool show);
    void ShowRestorePage(bool show);
    void ShowDevPasswordPage(bool show);
    void ShowVideoPasswordPage(bool show);
    void ShowCertificatePage(bool show);
    void ResetPasswordInputs();

    // Values of the operations, read when the page builds a batch.
    void GetManualSyncTime(int out[6]) const;
    void GetNTPInfo(CFG_NTP_INFO* info) const;
    void GetDSTInfo(CFG_LOCALES_INFO* info) const;
    void GetAutoRebootInfo(int out[4]) const;
    // Checks the three password edits in order, with a message for the first fault; on
    // success keeps the old and new password (code page 936) for GetPasswords.
    bool CheckPasswordInput();
    // Zero-fills 33 bytes of each and copies at most 32 bytes of the kept passwords.
    void GetPasswords(char* newPwd, char* oldPwd) const;
    void GetVideoFilePath(std::string& path) const; // UTF-8
    void ShowVideoPassword(const std::string& password);
    // Paths as UTF-8.
    void GetCertRequestInfo(int* certType, int* networkType, std::string* outPath) const;
    void GetCACertPath(std::string& path) const;
    void GetCRLPath(std::string& path) const;
    void GetUserCertPath(std::string& path) const;
    bool GetCertFolderFiles(int type, CertMap& out);
    bool GetRemoteCertFiles(int type, std::vector<std::wstring>& out) const;
    // The rows of the chosen GB28181 workbook into rows (untouched when the path is empty,
    // with its message; empty when the workbook holds none).
    void ReadGB28181File(GB28181_TEMPLATE_MAP* rows);
    // The address and port kept by the last server Save.
    void GetServerInfo(std::string* address, int* port) const;
    // The template download's checks of its save path, in order: null when the file may
    // be written at path (".xlsx" appended when the path holds it nowhere), else the
    // message key of the refusal.
    static const wchar_t* CheckTemplatePath(std::wstring& path);
    // The certificates under folder (UTF-8), by the common name's part before "_". Entries
    // are visited in name order, sub-folders first to last; links to folders are not
    // followed. False when the folder cannot be listed or a certificate file of it is
    // unreadable or badly named; a sub-folder's failure ends only that sub-folder.
    static bool ScanCertFolder(const std::string& folder, CertMap& map);
    // Bytes of text in code page 936; a character it cannot hold counts its UTF-8 bytes.
    static size_t CodePageBytes(const std::wstring& text);
    // The parts between ";", empty ones included.
    static std::vector<std::wstring> SplitPathList(const std::wstring& text);

    // DST day lists: the weekdays, or the days of the chosen month (February 29).
    void FillDSTDayList(int which, bool weekMode);
    void UpdateDSTMode(bool weekMode, bool show);

    // The live filter of the port and period edits: the text as it is written back.
    static std::wstring FilterPortText(const std::wstring& text);

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;
    void RADIO_OnClicked(int checked, int id, POINT point) override;
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    using ISFComboBoxEvent::SelectChanged;
    void SelectChanged(int id, int index) override;

    int OnBtnSyncPC();
    int OnBtnManualSync();
    int OnBtnSaveNTP();
    int OnBtnSaveDST();
    int OnBtnAutoReboot();
    int OnBtnReboot();
    int OnBtnFactoryDefault();
    int OnBtnModifyPassword();
    int OnBtnContinueReset();
    int OnBtnBrowseVideoFile();
    int OnBtnGetVideoPassword();
    int OnBtnBrowseCertOutPath() { return BrowseCert(CERT_OUT); }
    int OnBtnExportCertRequest() { return RunCert(CERT_OUT); }
    int OnBtnBrowseCACert() { return BrowseCert(CERT_CA); }
    int OnBtnImportCACert() { return RunCert(CERT_CA); }
    int OnBtnBrowseCRL() { return BrowseCert(CERT_CRL); }
    int OnBtnImportCRL() { return RunCert(CERT_CRL); }
    int OnBtnBrowseEncryptCertFolder() { return BrowseCert(CERT_ENCRYPT); }
    int OnBtnImportEncryptCert() { return RunCert(CERT_ENCRYPT); }
    int OnBtnBrowseRemoteCert() { return BrowseCert(CERT_REMOTE); }
    int OnBtnImportRemoteCert() { return RunCert(CERT_REMOTE); }
    int OnBtnBrowseUserCert() { return BrowseCert(CERT_USER); }
    int OnBtnImportUserCert() { return RunCert(CERT_USER); }
    int OnBtnBrowseGB28181();
    int OnBtnImportGB28181();
    int OnBtnDownloadTemplate();
    int OnBtnSaveServerInfo();

private:
    struct Header {
        CSFStatic* text = nullptr;
        CSFPictureCtrl* line = nullptr;
    };

    void CreateView();
    void CreateTimingPage(void* wnd);
    void CreateRebootPage(void* wnd);
    void CreateDevPasswordPage(void* wnd);
    void CreateVideoPasswordPage(void* wnd);
    void CreateCertificateRows(void* wnd);
    // The GB28181 and server blocks of the Certificate page (SysTabGb.cpp).
    void CreateGbRows(void* wnd);
    void ShowGbRows(bool show);
    void PlaceGbRows(int cx);
    void ShowPasswordStrength(int score);
    void Message(const wchar_t* key, const wchar_t* captionKey = L"Attention");
    std::wstring CertPath(CertRow row) const;
    int BrowseCert(CertRow row);
    int RunCert(CertRow row);
    void SelectPage(Page page);
    void ShowPage(Page page, bool show);
    void PlaceHeader(const Header& header, int y, int width, int cx);
    void PlaceDST();
    bool IsWeekMode() const;
    bool Confirm(const wchar_t* key);
    void Run(int type, bool flag = false);

    std::weak_ptr<ISysTabOwner> m_owner;
    CSFView* m_pView = nullptr;
    Page m_page = PAGE_TIMING;
    bool m_bHideCertificateTab = true;
    bool m_bCreated = false;
    RECT m_strip = {0, 0, 0, 0};
    POINT m_dstAnchor = {0, 0};

    CSFRadioBox* m_pTabs[PAGE_COUNT] = {};
    CSFPictureCtrl* m_pTabLine = nullptr;
    CSFStatic* m_pTopLabel = nullptr;

    // Timing
    CSFStatic* m_pPCTimeLabel = nullptr;
    CSFStatic* m_pPCDate = nullptr;
    CSFStatic* m_pPCTime = nullptr;
    CSFButton* m_pBtnSyncPC = nullptr;
    CSFButton* m_pBtnManualSync = nullptr;
    CSFDateTimeCtrl* m_pDatePicker = nullptr;
    CSFDateTimeCtrl* m_pTimePicker = nullptr;
    Header m_ntpDstHeader;
    CSFRadioBox* m_pDSTEnable = nullptr;
    CSFStatic* m_pDSTTypeLabel = nullptr;
    CSFRadioBox* m_pDSTDate = nullptr;
    CSFRadioBox* m_pDSTWeek = nullptr;
    CSFStatic* m_pDSTLabel[2] = {};
    CSFComboBox* m_pDSTMonth[2] = {};
    CSFComboBox* m_pDSTWeekList[2] = {};
    CSFComboBox* m_pDSTDay[2] = {};
    CSFDateTimeCtrl* m_pDSTTime[2] = {};
    CSFButton* m_pBtnSaveDST = nullptr;
    CSFPictureCtrl* m_pNtpLine = nullptr;
    CSFStatic* m_pZoneLabel = nullptr;
    CSFComboBox* m_pZone = nullptr;
    CSFRadioBox* m_pNtpEnable = nullptr;
    CSFStatic* m_pNtpServerLabel = nullptr;
    CSFEditCtrl* m_pNtpServer = nullptr;
    CSFStatic* m_pNtpPortLabel = nullptr;
    CSFEditCtrl* m_pNtpPort = nullptr;
    CSFStatic* m_pNtpPortRange = nullptr;
    CSFStatic* m_pNtpPeriodLabel = nullptr;
    CSFEditCtrl* m_pNtpPeriod = nullptr;
    CSFStatic* m_pNtpPeriodRange = nullptr;
    CSFButton* m_pBtnSaveNTP = nullptr;

    // Reboot, Restore
    Header m_autoRebootHeader;
    CSFRadioBox* m_pAutoReboot = nullptr;
    CSFComboBox* m_pRebootDay = nullptr;
    CSFDateTimeCtrl* m_pRebootTime = nullptr;
    CSFButton* m_pBtnAutoReboot = nullptr;
    Header m_manualRebootHeader;
    CSFButton* m_pBtnReboot = nullptr;
    CSFButton* m_pBtnFactoryDefault = nullptr;

    // DevPassword
    Header m_passwordHeader;
    CSFStatic* m_pPasswordLabel[3] = {};
    CSFEditCtrl* m_pPasswordEdit[3] = {};
    CSFStatic* m_pInputError[2] = {};
    CSFStatic* m_pStrengthBar[3] = {};
    CSFStatic* m_pStrengthText[3] = {};
    CSFStatic* m_pPasswordHint = nullptr;
    CSFStatic* m_pPasswordNote = nullptr;
    CSFButton* m_pBtnPasswordOK = nullptr;
    CSFButton* m_pBtnContinueReset = nullptr;

    // Video Password
    CSFEditCtrl* m_pVideoPath = nullptr;
    CSFButton* m_pBtnBrowse = nullptr;
    CSFButton* m_pBtnGetVideoPassword = nullptr;
    CSFStatic* m_pVideoNote = nullptr;

    // Certificate rows
    struct CertControls {
        CSFStatic* label = nullptr;
        CSFEditCtrl* edit = nullptr;
        CSFButton* browse = nullptr;
        CSFButton* action = nullptr;
    };
    Header m_exportCertHeader;
    Header m_importCertHeader;
    CSFStatic* m_pCertTypeLabel = nullptr;
    CSFComboBox* m_pCertType = nullptr;
    CSFStatic* m_pNetworkTypeLabel = nullptr;
    CSFComboBox* m_pNetworkType = nullptr;
    CertControls m_cert[CERT_ROW_COUNT];
    CSFStatic* m_pCertNote = nullptr;

    std::wstring m_videoFilePath;
    std::string m_oldPassword; // code page 936, at most 63 bytes
    std::string m_newPassword; // code page 936, at most 32 bytes
    CertMap m_certMap;
    std::vector<std::wstring> m_remoteCertFiles;

    // GB28181 and server blocks
    Header m_gbHeader;
    CSFStatic* m_pGbPathLabel = nullptr;
    CSFEditCtrl* m_pGbPath = nullptr;
    CSFButton* m_pBtnGbBrowse = nullptr;
    CSFButton* m_pBtnGbImport = nullptr;
    CSFButton* m_pBtnGbDownload = nullptr;
    Header m_serverHeader;
    CSFStatic* m_pServerIpLabel = nullptr;
    CSFIPAddressCtrl* m_pServerIp = nullptr;
    CSFStatic* m_pServerPortLabel = nullptr;
    CSFEditCtrl* m_pServerPort = nullptr;
    CSFButton* m_pBtnServerSave = nullptr;
    std::string m_serverAddress;
    int m_serverPort = 0;
    std::shared_ptr<CSaveToExcel> m_pExcel;
};

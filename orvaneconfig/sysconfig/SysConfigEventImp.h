// The batch system configuration page: the device tree on the left, the operation tabs on
// the right, and the dispatcher that turns the ticked devices into one batch of jobs.
#pragma once

#include <memory>
#include <string>

#include "ConfigUILogic.h"
#include "IFindPasswordOwner.h"
#include "SFEvent.h"
#include "SysTabEventImp.h"
#include "SysTreeEventImp.h"

class CFindPasswordDlg;
class CFindPasswordXmlDlg;
class CSFTimer;
class CSFView;
class ISysConfigHost;
struct DEVICE_INFO;
struct DEVICE_SEARCH_INFO;

class CSysConfigEventImp :
    public ISFViewEvent,
    public ISysTreeOwner,
    public ISysTabOwner,
    public IConfigUIHost,
    public IFindPasswordOwner,
    public std::enable_shared_from_this<CSysConfigEventImp> {
public:
    enum : unsigned { ID_VIEW = 106 };

    static std::shared_ptr<CSysConfigEventImp> Create(std::weak_ptr<ISysConfigHost> host);
    ~CSysConfigEventImp() override;

    CSFView* GetView() const { return m_pView; }
    std::shared_ptr<CSysTreeEventImp> GetSysTree() const { return m_pSysTree; }
    std::shared_ptr<CSysTabEventImp> GetSysTab() const { return m_pSysTab; }
    std::shared_ptr<CConfigUILogic> GetConfigUILogic() const { return m_pConfigUILogic; }
    int GetCurrentType() const { return m_nCurrentType; }
    int GetJobCount() const { return m_nJobCount; }
    std::shared_ptr<CFindPasswordDlg> GetFindPasswordDlg() const { return m_pFindPasswordDlg; }
    std::shared_ptr<CFindPasswordXmlDlg> GetFindPasswordXmlDlg() const { return m_pFindPasswordXmlDlg; }
    // The reset ways of the first ticked (or matched) device.
    struct ResetWayFlags {
        bool mail = false;
        bool xml = false;
        bool phone = false;
        bool ownVendor = false;
    };
    ResetWayFlags GetResetWayFlags() const { return m_resetWays; }
    // The request file last written and the key it is sealed with (UTF-8).
    std::string GetExportPath() const { return m_strExportPath; }
    std::string GetPublicKeyPath() const { return m_strPublicKeyPath; }
    void SetPublicKeyPath(std::string path) { m_strPublicKeyPath = std::move(path); }

    // The PC clock refresh (every 500 ms) runs only while the page is shown.
    void EnableClockTimer(bool enable) override;
    bool IsClockTimerEnabled() const { return m_bClockTimer; }

    // Tree feed of the device list logic.
    void ClearDeviceTree();
    void DeleteAllTreeItems();
    bool IsDeviceInFilter(std::string deviceType, int ipVersion, std::string ip);
    void AddDevice(const DEVICE_SEARCH_INFO* record, int deviceIndex);
    void ExpandDeviceTree();

    // Runs one operation on every ticked device.
    void SysConfig(int type, bool flag) override;

    // ISysTreeOwner
    void* GetUIWnd() const override;
    bool IsConfiguring() override;
    void SetFilterText(std::string text) override;
    void ShowCheckedCount(int count) override;
    void ShowDeviceResult(void* item, std::string ip) override;
    // ISysTabOwner
    bool IsRecorderChecked() override;
    void EnableRecorderItems(bool enable) override;
    // IConfigUIHost
    void SetItemResult(void* treeItem, int result) override;
    void ShowVideoPassword(const std::string& password) override;
    void InitPwdDescription(const PWD_DESCRIPTION& description, int success, unsigned long sdkError) override;
    void CheckSecurityCodeRet(int success, unsigned long sdkError) override;
    void FinishDescriptionExport(std::vector<std::string> descriptions) override;
    // IFindPasswordOwner
    void* GetParentWnd() override { return GetUIWnd(); }
    void CheckSecurityCode(std::string securityCode) override;
    void StartGet2CodeInfo() override;
    bool ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& creationTime) override;
    bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) override;
    // Writes and seals the request file at the wizard's path: 0, or -1 (told) when not.
    int ExportResetFile(const std::vector<std::string>& descriptions);
    static void GetLocalIpAndMac(char* ip, char* mac, int ipLength, int macLength);

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;

private:
    void CreateView();
    void OnClockTimer();
    // Reads the operation's values from the tabs into the batch; false when it refuses.
    bool TakeParameters(int type, int& passArg);
    // Row of the certificate request: the question, the values and the disk-space refusal.
    bool TakeCertRequest();
    // Row of the GB28181 import: the workbook's rows, refused when it gave none.
    bool TakeGB28181Rows();
    // The password reset by security code or request file for the ticked devices; true
    // when the reset jobs are to start.
    bool RunResetDialogs();
    // The request-file wizard from its import step; starts the reset jobs it chose.
    void RunImportWizard();
    // The wizard run modally; true when it ended with OK and its values went to the batch.
    bool RunResetWizard();
    void AddJobFor(void* item, const DEVICE_INFO& device);
    void Message(const wchar_t* key);

    std::weak_ptr<ISysConfigHost> m_host;
    CSFView* m_pView = nullptr;
    std::shared_ptr<CSysTreeEventImp> m_pSysTree;
    std::shared_ptr<CSysTabEventImp> m_pSysTab;
    std::shared_ptr<CConfigUILogic> m_pConfigUILogic;
    CSFTimer* m_pClockTimer = nullptr;
    bool m_bClockTimer = false;
    int m_nCurrentType = 0;
    std::string m_strFilter;
    int m_nJobCount = 0;
    ResetWayFlags m_resetWays;
    std::shared_ptr<CFindPasswordXmlDlg> m_pFindPasswordXmlDlg;
    std::shared_ptr<CFindPasswordDlg> m_pFindPasswordDlg;
    std::string m_strExportPath;
    std::string m_strPublicKeyPath;
};

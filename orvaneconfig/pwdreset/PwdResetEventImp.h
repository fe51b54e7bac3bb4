// The "Password Reset" page: the IPv4 devices the device list logic hands to it, with the
// reset ways each supports, a "Reset" button per row, "Batch Reset" for the ticked
// request-file devices and "Import Result.xml". It drives the reset engine and the
// QR-code dialog; its device vector always runs parallel to the list's rows.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IPwdResetPage.h"
#include "PwdResetFilterEventImp.h"
#include "PwdResetQRDlg.h"
#include "PwdResetXmlDlg.h"
#include "SFEvent.h"
#include "SFListTree.h"
#include "common/DeviceInfo.h"
#include "common/IpConflictMarks.h"
#include "host/PageHost.h"

class CDeviceListUILogic;
class CPwdResetUILogic;
class CSFButton;
class CSFListCtrl;
class CSFStatic;
class CSFView;
struct ListCtrlStyle;

// What the page asks of the program around it beyond its window.
class IPwdResetHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    // The once-only notices (kind 0 password): 1 to go on.
    virtual int CheckNotice(const wchar_t* text, int kind) = 0;
    // The result dialog, modal, with ready texts.
    virtual void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) = 0;
};

class CPwdResetEventImp : public ISFViewEvent,
                          public ISFListCtrlEvent,
                          public ISFRadioBoxEvent,
                          public ISFStaticEvent,
                          public ISFButtonEvent,
                          public IPwdResetPage,
                          public IPwdResetFilterOwner,
                          public IPwdResetQRDlgOwner,
                          public IPwdResetXmlDlgOwner,
                          public std::enable_shared_from_this<CPwdResetEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_VIEW = 150,
        ID_LIST = 1020,
        ID_BTN_BATCH = 1268,
        ID_BTN_IMPORT = 1274,
        ID_ROW_QR = 1269,
        ID_ROW_XML = 1270,
        ID_ROW_RESET = 1271,
        ID_ROW_RESULT = 1156,
    };
    enum Column { COL_CHECK, COL_NO, COL_MODEL, COL_TYPE, COL_IP, COL_MAC, COL_VERSION, COL_SUPPORT, COL_OPERATE };

    static std::shared_ptr<CPwdResetEventImp> Create(std::weak_ptr<IPwdResetHost> host);
    ~CPwdResetEventImp() override;

    CSFView* GetView() const { return m_pView; }
    CSFListCtrl* GetListCtrl() const { return m_pList; }
    std::shared_ptr<CPwdResetFilterEventImp> GetFilterBar() const { return m_pFilter; }
    std::shared_ptr<CPwdResetQRDlg> GetQRDlg() const { return m_pQRDlg; }
    std::shared_ptr<CPwdResetXmlDlg> GetXmlDlg() const { return m_pXmlDlg; }
    std::shared_ptr<CPwdResetUILogic> GetUILogic() const { return m_pUILogic; }
    const std::vector<DEVICE_INFO>& GetDevices() const { return m_devices; }
    int GetCheckedCount() const;
    // The ticked-count text below the list.
    std::wstring GetCountText() const;

    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;

    // Called by the device list logic while it fills the page.
    void ResetDeviceList();
    void ClearDeviceList();
    bool IsMatchFilter(const DEVICE_SEARCH_INFO* record);
    int AddDeviceInfo(const DEVICE_INFO* device);
    void InsertDevice(const DEVICE_SEARCH_INFO* record, bool highlight, bool ticked);
    void SetRowColorByMacIp(const std::string& mac, const std::string& ip);

    // IPwdResetFilterOwner
    bool ApplyFilter() override;
    bool IsBusy() override;
    void* GetPageWnd() override { return GetUIWnd(); }

    // IPwdResetQRDlgOwner
    void CheckSecurityCode(std::string securityCode, std::string phone) override;

    // IPwdResetPage
    void InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description, const std::string& qrText,
                            int result, unsigned long error) override;
    void CheckSecurityCodeRet(int result, unsigned long error) override;
    void OnGetDescriptionFinished(std::vector<std::string> qrTexts, int deviceCount) override;
    void SetRowResult(int row, const std::string& IP, const std::string& MAC, int code) override;

    // The security-code way for the one device in the engine.
    void QRReset(const std::string& serialNumber, int mailTip);
    // The request-file way: 1 export requests for the engine's devices, 2 import a result file.
    void XmlReset(int mode, bool mailTip);

    // IPwdResetXmlDlgOwner
    void StartGetPwdDescriptionXML() override;
    int ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& createTime) override;
    bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) override;
    // Writes and seals the request for these texts at the wizard's path; 0 done.
    int ExportXml(const std::vector<std::string>& qrTexts);
    // This computer's IPv4 address (the last the host lists) and first running card's MAC.
    static void GetLocalIpMac(char* IP, char* MAC, int IPSize, int MACSize);

    // Events.
    void OnButton(int id, int row) override;
    void UpdateCheckedCount();
    void OnListHeaderClicked(int* column, unsigned id);
    void OnBtnBatchReset();
    void OnBtnImportResult();

    // The result text of a row's value (a PWDRESET_ERROR), untranslated.
    static const wchar_t* ResetResultKey(int code);
    // A row's state for the tests: the result icon shown and its value.
    bool IsResultShown(int row) const;

private:
    CPwdResetEventImp() = default;
    void CreateView();
    void InitListStyle(ListCtrlStyle& style);
    void AddRowButtons(int row, const DEVICE_SEARCH_INFO& record, bool supported, bool qr, bool xml, bool newQR);
    static OperateCtrlDesc RowButton(unsigned id, const wchar_t* text, const wchar_t* tip,
                                     const wchar_t* const images[4], int w, int h);
    void SetCountText(int count);
    void Message(const wchar_t* key);
    bool RefuseWhileRunning();
    int FindRow(const std::string& IP, const std::string& MAC) const;
    bool AddToEngine(int row);
    std::shared_ptr<CDeviceListUILogic> ListLogic() const;
    bool IsQRDlgShown() const;

    std::weak_ptr<IPwdResetHost> m_host;
    CSFView* m_pView = nullptr;
    std::shared_ptr<CPwdResetFilterEventImp> m_pFilter;
    CSFStatic* m_pStar = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pCountText = nullptr;
    std::vector<DEVICE_INFO> m_devices;
    CIpConflictMarks m_ipMarks; // reset when m_devices is cleared or reordered
    std::shared_ptr<CPwdResetUILogic> m_pUILogic;
    std::shared_ptr<CPwdResetQRDlg> m_pQRDlg;
    std::shared_ptr<CPwdResetXmlDlg> m_pXmlDlg;
    CSFListCtrl* m_pList = nullptr;
    CSFView* m_pBackView = nullptr;
    CSFButton* m_pBtnBatch = nullptr;
    CSFButton* m_pBtnImport = nullptr;
    std::vector<bool> m_resultShown; // parallel to the rows
    int m_nDescriptionsAsked = 0;    // descriptions asked for and not answered yet
    bool m_bCreated = false;
};

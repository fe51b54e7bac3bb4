// The export screen of the "Template Manager" tab: the user picks one found device in its
// tree and exports that device's current settings as a new template. The screen owns the
// tree, the export worker and the export progress dialog; a finished export goes to the
// manager tab, which opens it in the form of the device's kind. The device list fills the
// tree through the screen; the screen reaches the device list through the template
// page's host.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"
#include "TemplateLoadLogic.h"
#include "TemplateProgressDlg.h"
#include "common/DeviceInfo.h"

class CSFView;
class CDeviceListUILogic;
class CTemplateEditEventImp;
class CTemplateLoadApplyDlg;
class CTemplateTreeEventImp;

class CTemplateLoadEventImp :
    public ISFViewEvent,
    public ITemplateLoadOwner,
    public ITemplateProgressOwner,
    public std::enable_shared_from_this<CTemplateLoadEventImp> {
    SF_DECLARE_MSGMAP()
public:
    enum : unsigned { ID_VIEW = 108 };
    // The device list's page number of this screen.
    static constexpr int kDeviceListPage = 5;

    static std::shared_ptr<CTemplateLoadEventImp> Create(std::weak_ptr<CTemplateEditEventImp> owner,
                                                         TemplateLoadWaits waits = {});
    ~CTemplateLoadEventImp() override;
    CTemplateLoadEventImp(const CTemplateLoadEventImp&) = delete;
    CTemplateLoadEventImp& operator=(const CTemplateLoadEventImp&) = delete;

    CSFView* GetView() const { return m_pView; }
    std::shared_ptr<CTemplateTreeEventImp> GetTree() const { return m_pTree; }
    std::shared_ptr<CTemplateLoadApplyDlg> GetApplyDialog() const { return m_pApplyDlg; }
    const std::string& GetFilter() const { return m_strFilter; }

    // The manager tab's use button ("Export Template"): asks, then exports the selected device.
    void ExportSelectedDevice();
    // Before a new device search: the filter box and the tree are emptied (not the filter).
    void ResetDeviceTree();

    // From the device list.
    void ClearDeviceTree();
    void ExpandDeviceTree();
    bool IsTemplateDeviceType(const DEVICE_SEARCH_INFO* record) const;
    // The filter test of a refill: IPv4 only; a filter naming a family exactly passes that
    // family, any other passes a type or an address containing it; an empty one passes all.
    bool IsDeviceOfTemplateKind(const std::string& type, int ipVersion, const std::string& ip);
    // Into the group of its family (IPC, PTZ, DVR, NVR); other devices and IPv6 never.
    void InsertDevice(const DEVICE_INFO_PTR& device);

    // From the tree: refused while a search runs, else kept and the device list refills.
    void ApplyFilter(std::string filter);
    int IsExporting() const { return m_bExporting; }

    // From the progress dialog.
    void Task_StartgetConfig();
    void StopExport();

    // ITemplateLoadOwner: the export worker's reports.
    void SetExportedTemplate(std::shared_ptr<tagTEMPLATEINFO> record) override;
    void Task_Login_Ret(std::string address, std::string mac, long handle) override;
    void UpgradeProgress(int step) override;
    void Task_StartConfig_Ret(std::string address, std::string mac, int result) override;

    // ITemplateProgressOwner
    void* GetProgressDialogParent() override { return GetUIWnd(); }
    void StartProgressWork() override { Task_StartgetConfig(); }
    void StopProgressWork() override { StopExport(); }
    bool IsProgressWorkBusy() override { return m_bExporting != 0; }

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int width, int height) override;

private:
    CTemplateLoadEventImp() = default;
    std::shared_ptr<CDeviceListUILogic> DeviceList() const;
    void SayNoDevice();

    CSFView* m_pView = nullptr;
    std::weak_ptr<CTemplateEditEventImp> m_pOwner;
    std::shared_ptr<CTemplateTreeEventImp> m_pTree;
    std::shared_ptr<CTemplateLoadLogic> m_pLogic;
    std::shared_ptr<CTemplateLoadApplyDlg> m_pApplyDlg;
    std::string m_strFilter; // UTF-8; upper-cased by every filter test
    int m_bExporting = 0;
    int m_bCancel = 0;
    int m_nDevFamily = 1;
    // Written on the device loop before the job posts its result; read only in
    // Task_StartConfig_Ret, which comes after it.
    std::shared_ptr<tagTEMPLATEINFO> m_pTemplateInfo;
};

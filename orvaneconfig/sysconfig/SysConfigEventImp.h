// The batch system configuration page: the device tree on the left, the operation tabs on
// the right, and the dispatcher that turns the ticked devices into one batch of jobs.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"
#include "ConfigUILogic.h"
#include "SysTabEventImp.h"
#include "SysTreeEventImp.h"

class CSFTimer;
class CSFView;
class ISysConfigHost;
struct DEVICE_SEARCH_INFO;

class CSysConfigEventImp : public ISFViewEvent,
                           public ISysTreeOwner,
                           public ISysTabOwner,
                           public IConfigUIHost,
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

    // ISFViewEvent
    int OnCreate() override;
    void OnDestroy() override {}
    void OnSize(unsigned type, int cx, int cy) override;

private:
    void CreateView();
    void OnClockTimer();
    // Reads the operation's values from the tabs into the batch; false when it refuses.
    bool TakeParameters(int type, int& passArg);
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
};

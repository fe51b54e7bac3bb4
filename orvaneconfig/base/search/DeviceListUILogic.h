// The one list of found devices: starts and stops searches, accepts answers, detects IP
// conflicts and hands every accepted device to the screens. Lives on loop 1 (UI thread).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DeviceListScreens.h"
#include "common/DeviceInfo.h"

class CSearchDevLogic;

// Screen ids of FilterPage and the stop and filter tasks.
enum DEVICE_LIST_PAGE : int {
    DLP_HOME = 0,
    DLP_SYSCONFIG = 2,
    DLP_UPGRADE = 3,
    DLP_TEMPLATE = 4,
    DLP_TEMPLATE_EXPORT = 5,
    DLP_PWDRESET = 6,
};

class CDeviceListUILogic : public std::enable_shared_from_this<CDeviceListUILogic> {
public:
    // A list logic feeding the given screens.
    static std::shared_ptr<CDeviceListUILogic> Create(std::shared_ptr<IDeviceListScreens> screens);

    explicit CDeviceListUILogic(std::shared_ptr<IDeviceListScreens> screens);
    virtual ~CDeviceListUILogic();

    int Init();

    std::vector<DEVICE_INFO_PTR>& GetDeviceList() { return m_devices; }
    const std::vector<DEVICE_INFO_PTR>& GetPwdResetList() const { return m_pwdResetDevices; }
    std::shared_ptr<CSearchDevLogic> GetSearchLogic() const { return m_searchLogic; }

    bool IsSearchIdle(int /*page*/) const { return !m_bSearching; }
    bool IsSearching() const { return m_bSearching; }
    // The default login of the settings (UTF-8, cut to the record's fields).
    static void SetLoginFromSettings(DEVICE_INFO& device);
    int IsManualAdding() const { return m_nManualAdding; }
    bool IsNicSearchOpen() const { return m_bNicSearchOpen; }
    bool IsRejected() const { return m_bRejected; }
    void SetImporting(bool importing) { m_bImporting = importing; }

    int GetDeviceCount() const { return m_nDeviceCount; }
    int GetShownCount() const { return m_nShownCount; }
    void SetShownCount(int count) { m_nShownCount = count; }
    BYTE GetSearchNo() const { return m_bySearchNo; }

    int StartSearch(SF_SEARCHTYPE mode, int count, std::string start);
    int StartSearch_ManulAdd(SF_SEARCHTYPE mode, int count, std::string address);
    int StopSearch(int refilter);
    int FilterPage(int page);

    // Results of the worker (loop 1). Virtual so that tests can record them.
    virtual void Task_PreStartSearch_Ret(SF_SEARCHTYPE mode, int count, std::string start,
                                         std::vector<DEVICE_INFO_PTR> kept);
    virtual void Task_StartSearch_Ret(bool broadcastFailed);
    virtual void Task_StartSearch_ManulAdd_Ret(std::string address);
    virtual void Task_StopSearch_Ret(int refilter, int page);
    virtual void Task_InsertDevice(DEVICE_INFO_PTR device);
    virtual void SortAddDevice(DEVICE_INFO_PTR device);
    void Task_InitDevice_Success(int position);
    void Task_FilterFunc(int page);

    void InsertCloudUpgradeDevice(DEVICE_INFO_PTR device);
    void InsertPwdResetDevice(DEVICE_INFO_PTR device);
    bool FindIpConflict(std::vector<DEVICE_INFO_PTR>& list, const DEVICE_SEARCH_INFO* record, std::string& otherMac);
    void FindDevicesByMac(const wchar_t* mac, std::vector<int>& positions);
    void DeleteDevice(const wchar_t* mac);
    void ReloadDeviceList();

    static bool IsAccessOrIntercom(const DEVICE_SEARCH_INFO& record);

    // Code that changes the MAC or IP text of a listed device in place calls this, so
    // that the duplicate and conflict lookups see the new texts.
    void ReindexDevices();

private:
    // Empties every screen's list and the device counter; withPwdReset also empties the
    // reset page.
    void ResetScreenLists(bool withPwdReset);
    // The same before a rebuild, then logs the configuration window out and lets the
    // cloud-upgrade screen take devices again.
    void ResetScreensForRebuild(bool withPwdReset);
    // The tree screens of the configuration pages and the device configuration window.
    void AddToTreeScreens(const DEVICE_INFO_PTR& device, int position);
    // Brings the lookups of the found list up to date: appended devices are added, any
    // other change rebuilds them.
    void SyncIndex();
    void IndexDevice(const DEVICE_INFO_PTR& device);
    // The first listed device with this IP text, or null.
    DEVICE_INFO* FirstWithIp(const char* ip);

    std::shared_ptr<IDeviceListScreens> m_screens;
    std::shared_ptr<CSearchDevLogic> m_searchLogic;
    bool m_bSearching = false;
    int m_nManualAdding = 0;
    bool m_bImporting = false;
    bool m_bNicSearchOpen = false;
    bool m_bNewMac = false;
    bool m_bRejected = false;
    std::vector<DEVICE_INFO_PTR> m_devices;
    int m_nDeviceCount = 0;
    int m_nShownCount = 0;
    BYTE m_bySearchNo = 0;
    std::vector<DEVICE_INFO_PTR> m_pwdResetDevices;

    // Lookups over m_devices, so that accepting a device does not walk the whole list:
    // upper-case MAC -> IP versions listed with it; IP text -> first device with it.
    std::unordered_map<std::string, std::vector<int>> m_macIndex;
    std::unordered_map<std::string, DEVICE_INFO*> m_ipIndex;
    size_t m_nIndexed = 0;                  // devices of m_devices in the lookups
    const DEVICE_INFO* m_pLastIndexed = nullptr; // the last of them, to notice a replaced list
};

// What the home page needs of the program around it: its parent window, the device list
// logic and the device initialisation behind its Activate button, the busy states of the
// other screens and the filter choices. In the program the main frame is an IHomeFrame
// and the page's host asks it (FrameHomeHost.cpp); screens that do not exist yet are
// never busy.
#pragma once

#include <memory>
#include <string>

#include "host/PageHost.h"

class CDevInitUILogic;
class CDeviceListUILogic;

class IHomeHost {
public:
    virtual ~IHomeHost() = default;

    // Parent of the page and of its dialogs and message boxes.
    virtual void* GetMainWnd() = 0;
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() = 0;
    // The device initialisation Activate hands the ticked devices to; without one
    // Activate does nothing.
    virtual std::shared_ptr<CDevInitUILogic> GetDevInitUILogic() { return nullptr; }

    virtual bool IsUpgradeSorting() { return false; }
    virtual bool IsCloudSorting() { return false; }
    virtual bool IsUpgrading() { return false; }
    virtual bool IsConfiguring() { return false; }
    virtual bool IsDevConfigLoading() { return false; }
    virtual bool IsCloudUpgrading() { return false; }
    virtual bool IsCloudDownloading() { return false; }
    virtual bool IsCloudChecking() { return false; }
    virtual bool IsCloudStopping() { return false; }

    // Empties the batch-upgrade queue before a new search.
    virtual void ClearUpgradeQueue() {}
    // Cloud upgrade: clears its stop-check flag and empties its upgrade and download queues.
    virtual void ResetCloudUpgradeWork() {}
    virtual void ShowLoginDevDlg() {}
    // A module's stop result (the IP modification at program close).
    virtual void OnModuleStopped(int /*module*/) {}
    // The modal result dialog of one device's operation, texts translated.
    virtual void ShowOperateResultText(const char* /*ip*/, std::wstring /*operation*/, std::wstring /*result*/) {}
};

// The filter panel's current choices.
class IHomeFilter {
public:
    virtual ~IHomeFilter() = default;
    // 4, 6, or 10 when no IP version is chosen.
    virtual int GetIpVersionFilter() { return 10; }
    // Family flags: 1 IPC, 2 SD, 4 DVR, 8 NVR, 16 others.
    virtual int GetDevTypeFilter() { return 31; }
    // 1 not initialised only, 2 initialised only, 3 both.
    virtual int GetInitStateFilter() { return 3; }
    // UTF-8, at most 63 characters.
    virtual std::string GetKeyword() { return std::string(); }
    virtual void ClearKeyword() {}
};

// What the main frame gives the home page it makes (CSearchDevEventImp::Create), beyond
// its window and the module reports: the device list, the device initialisation and the
// manual-add dialog.
class IHomeFrame : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    virtual std::shared_ptr<CDevInitUILogic> GetDevInitUILogic() const = 0;
    virtual int ShowLoginDevDlg() = 0;
    virtual void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) = 0;
    virtual bool IsConfiguring() const = 0;
    // The batch-upgrade page: a batch runs, its list sorts; its queue emptied.
    virtual bool IsUpgrading() const = 0;
    virtual bool IsUpgradeSorting() const = 0;
    virtual void ClearUpgradeQueue() = 0;
    // The cloud upgrade page: its list sorts, a batch or a check runs, a stop is pending;
    // its stop-check flag cleared and its queues emptied.
    virtual bool IsCloudSorting() const = 0;
    virtual bool IsCloudUpgrading() const = 0;
    virtual bool IsCloudDownloading() const = 0;
    virtual bool IsCloudChecking() const = 0;
    virtual bool IsCloudStopping() const = 0;
    virtual void ResetCloudUpgradeWork() = 0;
};

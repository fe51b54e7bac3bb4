// What the two tool bars ask of the main frame besides its window: the pages their
// toggles show, the device count, the search the refresh button starts, the program
// menu and settings dialog, and whether a close has to ask first.
#pragma once

#include <memory>

#include "host/PageHost.h"

class CDeviceListUILogic;
class CToolBarEventImp;

class IToolBarHost : public virtual IPageHost {
public:
    // The frame's pages, as the left bar's toggles name them.
    enum Page : int {
        PAGE_HOME = 0,
        PAGE_DEVCONFIG = 2,
        PAGE_SYSCONFIG = 3,
        PAGE_PWDRESET = 4,
        PAGE_UPGRADE = 5,
        PAGE_TEMPLATE = 6,
        PAGE_OTHERTOOL = 7,
        PAGE_CLOUDUPGRADE = 8,
    };

    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    // The top bar, which the left bar's page switch updates.
    virtual std::shared_ptr<CToolBarEventImp> GetToolBarEventImp() const = 0;
    virtual int SwitchPage(int index) = 0;
    // A new search on the home page.
    virtual void RefreshSearch() = 0;
    virtual int ShowSearchSettingDlg() = 0;
    // The program menu at that screen position.
    virtual void PopupMenu(int x, int y) = 0;
    // A firmware file is on its way to a device.
    virtual bool IsUpgradeSendingFile() const = 0;
    // A device's configuration is being loaded.
    virtual bool IsDevConfigLoading() const = 0;
};

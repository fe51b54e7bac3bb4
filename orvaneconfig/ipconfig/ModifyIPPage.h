// What the IP modification logic and its dialog ask of the page that owns them (the
// home page): its table, its window, the header sort, the search stop, the stop report
// of the module and the entry that takes the dialog's values.
#pragma once

#include <string>

class CSFListCtrl;

class IModifyIPPage {
public:
    virtual ~IModifyIPPage() = default;

    virtual CSFListCtrl* GetListCtrl() const = 0;
    // Parent window of the dialog.
    virtual void* GetModifyIPParentWnd() const = 0;
    virtual void EnableHeaderSort(bool enable) = 0;
    // Closes the running device searches (through the device loop).
    virtual void StopDeviceSearch() = 0;
    // The module's stop result at program close.
    virtual void OnModifyIPStopped() = 0;
    // The dialog's values at OK: texts empty in DHCP mode.
    virtual void StartModifyIP(std::string address, std::string mask, std::string gateway, int sameAddress,
                               int dhcp) = 0;
};

// What every page, dialog and module logic may ask of the main frame: the window it
// lives under and the report that its module stopped. Each screen with more to ask
// has its own host interface deriving from this one (home/HomeHost.h,
// toolbar/ToolBarHost.h); the frame implements them all, and no screen sees the frame.
#pragma once

#include <memory>

class CSFDialog;

class IPageHost {
public:
    // Modules the staged close stops and waits for.
    enum Module : int {
        MODULE_SEARCH = 0,
        MODULE_UPGRADE = 1,
        MODULE_LOGIN = 2,
        MODULE_MODIFY_IP = 3,
        MODULE_CLOUD_UPGRADE = 4,
    };

    virtual ~IPageHost() = default;

    // Parent of the pages, bars and dialogs; null once the window is gone.
    virtual CSFDialog* GetMainWnd() const = 0;
    // A module's stop result, on the GUI thread (also outside a close).
    virtual void OnModuleStopped(int module) = 0;
};

// Reports a module's stop the way a stop that logs out reports it: through the device
// loop, so it comes after the device work posted before it, to the host on the GUI loop.
void PostModuleStopped(const std::weak_ptr<IPageHost>& host, int module, const char* caller);

// The host's window as a parent for new windows; null without host or window.
void* PageParentWnd(const std::weak_ptr<IPageHost>& host);

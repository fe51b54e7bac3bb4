// What the device configuration window asks of the main frame: the one configuration UI
// logic, the page itself (the UI logic's answers find it there), and the page area.
#pragma once

#include <memory>

#include "SFGeometry.h"
#include "host/PageHost.h"

class CDevConfigEventImp;
class CLoginUILogic;

class IDevConfigHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CLoginUILogic> GetLoginUILogic() const = 0;
    virtual std::shared_ptr<CDevConfigEventImp> GetDevConfigEventImp() const = 0;
    // The page area of the main window.
    virtual CSFRect GetPageRect() const = 0;
    // Shows or hides the main window's left tool bar, then its top tool bar (full-screen
    // video hides them).
    virtual void ShowToolBars(bool show) = 0;
};

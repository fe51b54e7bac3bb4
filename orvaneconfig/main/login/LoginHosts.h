// What the manual-add dialog and the search settings dialog ask of the program around
// them; the main frame implements both.
#pragma once

#include <memory>
#include <string>

#include "host/PageHost.h"

class CDeviceListUILogic;

class ILoginDevHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    // The one-address search that adds a device whose login answers were not usable.
    virtual void StartManualAddSearch(std::string ip) = 0;
};

class ISearchSettingHost : public virtual IPageHost {
public:
    virtual void SetSearchRange(int mode, int count, std::string start) = 0;
    virtual void RefreshSearch() = 0;
};

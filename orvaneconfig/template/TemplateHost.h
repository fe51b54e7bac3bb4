// What the template page asks of the main frame: the window it lives under (IPageHost)
// and the device list it files devices from.
#pragma once

#include <memory>

#include "host/PageHost.h"

class CDeviceListUILogic;

class ITemplateHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
};

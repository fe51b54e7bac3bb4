// What the batch system configuration page asks of the main frame: the found devices
// the Details dialog of one device's result and the password reset notice.
#pragma once

#include <memory>
#include <vector>

#include "host/PageHost.h"

class CDeviceListUILogic;

class ISysConfigHost : public virtual IPageHost {
public:
    virtual std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const = 0;
    // operation: a SYSCONFIG_TYPE; codes: SYSCONFIG_ERROR values.
    virtual void ShowOperateResult(const char* ip, int operation, int code) = 0;
    virtual void ShowOperateResults(const char* ip, int operation, std::vector<int> codes) = 0;
    // The once-only notice the user must agree to (kind 0: the password reset); 0 refused.
    virtual int CheckNotice(const wchar_t* text, int kind) = 0;
};

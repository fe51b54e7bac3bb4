// What the encode page asks of the device configuration page that owns it. The page
// holds its owner weakly and skips every call once the owner is gone.
#pragma once

#include <string>

class ICodeVideoCfgOwner {
public:
    // Parent window of the page's view.
    virtual void* GetOwnerWnd() = 0;
    // Opens the device selected in the owner's device tree (again).
    virtual void LoadSelectedDevice() = 0;
    // Stores the account (UTF-8) in the selected device of the owner's device tree.
    virtual void SetSelectedDeviceAccount(const std::string& user, const std::string& password) = 0;
    // The focus assistant was closed.
    virtual void CancelVideoInFocus() = 0;

protected:
    ~ICodeVideoCfgOwner() = default;
};

// What the encode page asks of the device configuration page that owns it. The page
// holds its owner weakly and skips every call once the owner is gone.
#pragma once

#include <string>

#include "SFGeometry.h"
#include "wincompat.h"

class CSFView;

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

    // Live video and the focus data of the device the owner has open.
    virtual void StartRealPlay(int channel, HWND window) = 0;
    virtual void StopRealPlay(int playHandle) = 0;
    virtual void VideoInFocus() = 0;
    // Full screen: the main window moved (centred unless keepPlace), the owner's view, its
    // page area and the rectangle it gives the encode page, and the main tool bars.
    virtual void MoveMainWindow(const RECT* rect, bool keepPlace) = 0;
    virtual CSFView* GetOwnerView() = 0;
    virtual void GetPageRect(CSFRect& rect) = 0;
    virtual CSFRect GetEncodeRect() = 0;
    virtual void ShowToolBars(bool show) = 0;
    virtual void OnFullScreen(int) = 0;

protected:
    ~ICodeVideoCfgOwner() = default;
};

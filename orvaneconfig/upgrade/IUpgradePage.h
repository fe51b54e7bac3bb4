// What the upgrade scheduler asks of the page that shows its rows.
#pragma once

class CSFListCtrl;

class IUpgradePage {
public:
    // The page's device list; may be null (then no cell is written).
    virtual CSFListCtrl* GetListCtrl() = 0;
    // The row's own buttons back (true) or away while the device is busy.
    virtual void SetBtnState(int row, bool enable) = 0;
    virtual void SetProgress(int row, int value) = 0;
    // The batch button reads "Batch Upgrade" again.
    virtual void ResetBatchCaption() = 0;
    virtual void SetHeaderSortEnable(bool enable) = 0;
    // The device now runs the new firmware.
    virtual void MarkDeviceUpgraded(const char* ip, const char* mac) = 0;
    // false: the batch button is disabled while a stop completes; true: the batch has
    // ended or finished stopping (module 1 stopped).
    virtual void SetStopState(bool enable) = 0;
    // The row's result icon goes (a restarted device).
    virtual void ResetUpgradeResult(int row) = 0;
    // The batch button, enabled, reads "  Stop upgrading" (a restart revived the batch).
    virtual void SetStartState(bool enable) = 0;
    // The user's stop has done its work while devices it could not stop still install: the
    // batch button, disabled by the stop, comes back reading "Batch Upgrade"; module 1 is not
    // stopped yet.
    virtual void SetInstallWait() {}

protected:
    ~IUpgradePage() = default;
};

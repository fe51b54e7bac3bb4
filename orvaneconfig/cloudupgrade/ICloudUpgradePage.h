// What the cloud scheduler asks of the page that shows its rows.
#pragma once

#include <memory>
#include <string>

#include "qxnetsdk.h"

class CSFListCtrl;

class ICloudUpgradePage {
public:
    // Control ids of a row: its download (stop while downloading) button and progress bar.
    static constexpr int kDownloadButtonId = 1232;
    static constexpr int kDownloadProgressId = 1186;
    // A row's upgrade progress bar, and its result button in column 8.
    static constexpr int kUpgradeProgressId = 1113;
    static constexpr int kResultButtonId = 1156;
    static constexpr int kResultColumn = 8;

    // A device check's result, all values as the worker gave them.
    virtual void OnCheckResult(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                               std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string ip,
                               std::string mac, LONG loginHandle, int checkCode)
        = 0;
    // A remote device's check result.
    virtual void RemoteCheckResult(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string sn,
                                   std::string recorderMac, int row)
        = 0;
    // A row's download ended complete (ok) or not.
    virtual void OnDownloadResult(int row, bool ok) = 0;
    // The download batch has ended (true) or is stopping (false).
    virtual void EndDownloadBatch(bool enable) = 0;
    virtual void SetRowDownloading(int row) = 0;
    virtual void SetRowProgress(int row, int percent, int controlId) = 0;
    virtual void EnableRowButton(int row, int controlId, bool enable) = 0;
    virtual void EnableHeaderSort(bool enable) = 0;
    // The modal wait box and the page's wait timer go.
    virtual void HideWaitBox() = 0;
    virtual void KillWaitTimer() = 0;
    // A box with caption "Attention" and the translated text of key.
    virtual void ShowAttention(const wchar_t* key) = 0;

    // The upgrade queue's rows. The page's device list; may be null (no cell is written).
    virtual CSFListCtrl* GetListCtrl() = 0;
    virtual void SetRowUpgrading(int row) = 0;
    virtual void EnableRowButtons(int row, bool enable, bool download) = 0;
    virtual void ResetRowOperation(int row, bool download) = 0;
    virtual void MarkDeviceUpgraded(const char* ip, const char* mac) = 0;
    // The remote device of a row, upgraded through its recorder, runs version now: its
    // record takes it and the row is checked again.
    virtual void RemoteDeviceUpgraded(int row, const char* sn, const char* version) = 0;
    // The upgrade batch has ended (true) or is stopping (false).
    virtual void EndUpgradeBatch(bool enable) = 0;

protected:
    ~ICloudUpgradePage() = default;
};

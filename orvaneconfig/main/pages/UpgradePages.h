// Firmware upgrade and cloud upgrade pages, standing in until their screens land. The
// local page already owns the real upgrade scheduler and shows its rows in a list
// control of its own that it does not lay out yet.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "IUpgradePage.h"
#include "PageStandIn.h"
#include "UpgradeUILogic.h"
#include "wincompat.h"

class CSFListCtrl;

class CUpgradeEventImp : public CStandInPage, public IUpgradePage, public std::enable_shared_from_this<CUpgradeEventImp> {
public:
    static std::shared_ptr<CUpgradeEventImp> Create(std::weak_ptr<IPageHost> host);
    ~CUpgradeEventImp() override;

    std::shared_ptr<CUpgradeUILogic> GetUpgradeUILogic() const { return m_pUpgradeUILogic; }
    // 1 while a device is sending its firmware file.
    int IsSendingFile() const;
    void DisConnect(int index);
    void SetStartState(bool enable) { m_bStartEnabled = enable; }
    // -1: never set for that row.
    int GetBtnState(int row) const;
    bool GetStartState() const { return m_bStartEnabled; }

    // IUpgradePage
    CSFListCtrl* GetListCtrl() override { return m_pList; }
    void SetBtnState(int row, bool enable) override { m_rowButtons[row] = enable; }
    void SetProgress(int, int) override {}
    void ResetBatchCaption() override {}
    void SetHeaderSortEnable(bool) override {}
    void MarkDeviceUpgraded(const char*, const char*) override {}
    // The batch has ended or finished stopping: module 1 reports stopped.
    void SetStopState(bool enable) override;
    void ResetUpgradeResult(int) override {}

private:
    std::shared_ptr<CUpgradeUILogic> m_pUpgradeUILogic;
    CSFListCtrl* m_pList = nullptr;
    std::map<int, bool> m_rowButtons;
    bool m_bStartEnabled = true;
};

class CCloudUpgradeUILogic : public std::enable_shared_from_this<CCloudUpgradeUILogic> {
public:
    explicit CCloudUpgradeUILogic(std::weak_ptr<IPageHost> host) : m_host(std::move(host)) {}
    // Nothing runs here: the stop reports module 4 stopped through the device loop.
    void StopUpgrade();

private:
    std::weak_ptr<IPageHost> m_host;
    bool m_bStop = false;
};

class CCloudUpgradeEventImp : public CStandInPage {
public:
    static std::shared_ptr<CCloudUpgradeEventImp> Create(std::weak_ptr<IPageHost> host);
    std::shared_ptr<CCloudUpgradeUILogic> GetCloudUpgradeUILogic() const { return m_pCloudUILogic; }

private:
    std::shared_ptr<CCloudUpgradeUILogic> m_pCloudUILogic;
};

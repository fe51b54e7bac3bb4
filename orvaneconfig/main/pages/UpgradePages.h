// Firmware upgrade and cloud upgrade pages, standing in until the upgrade subsystem
// lands. The job list and the calls the disconnect handling makes are real: a job
// ended by a disconnect is marked ended, a resumed batch is marked running.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "PageStandIn.h"
#include "wincompat.h"


// One device job of a local upgrade batch.
struct CUpgradeTaskInfo {
    enum State : int32_t { STATE_WAITING = 0, STATE_SENDING = 1, STATE_ENDED = 2 };

    LONG lLoginHandle = 0;      // 0: not logged in
    int32_t nResultReported = 0; // set when the job's success has been reported
    int32_t nState = STATE_WAITING;
    int32_t nRow = 0;            // list row
    int32_t nDelivered = 0;      // 1 once the firmware reached the device
};

class CUpgradeUILogic : public std::enable_shared_from_this<CUpgradeUILogic> {
public:
    explicit CUpgradeUILogic(std::weak_ptr<IPageHost> host) : m_host(std::move(host)) {}

    std::vector<std::shared_ptr<CUpgradeTaskInfo>>& GetTaskList() { return m_tasks; }
    // Marks the batch running (at most three jobs at a time once jobs exist).
    void StartUpgrade(void* loginHandle, bool resume);
    // Ends job index as offline; its slot goes to the next queued job.
    void DisConnect(int index);
    // Nothing runs here: the stop reports module 1 stopped through the device loop.
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    bool IsStopping() const { return m_bStop; }

private:
    std::weak_ptr<IPageHost> m_host;
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> m_tasks;
    bool m_bRunning = false;
    bool m_bStop = false;
};

class CUpgradeEventImp : public CStandInPage {
public:
    static std::shared_ptr<CUpgradeEventImp> Create(std::weak_ptr<IPageHost> host);

    std::shared_ptr<CUpgradeUILogic> GetUpgradeUILogic() const { return m_pUpgradeUILogic; }
    // 1 while a job is sending its firmware file.
    int IsSendingFile() const;
    void DisConnect(int index);
    void SetBtnState(int row, bool enable) { m_rowButtons[row] = enable; }
    void SetStartState(bool enable) { m_bStartEnabled = enable; }
    // -1: never set for that row.
    int GetBtnState(int row) const;
    bool GetStartState() const { return m_bStartEnabled; }

private:
    std::shared_ptr<CUpgradeUILogic> m_pUpgradeUILogic;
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

// Pieces of the upgrade tests: a page that records what the scheduler tells it and
// hands out a real list control, a tick fired by hand, and loops under the program's ids.
#pragma once

#include "IUpgradePage.h"
#include "UpgradeUILogic.h"

#include "../search/search_test_util.h"
#include "SFListTree.h"
#include "lists/SFQTListCtrl.h"

#include <QApplication>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace upgradetest {

inline void TestApp()
{
    static int argc = 1;
    static char name[] = "upgrade_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

struct RecordingPage : IUpgradePage {
    explicit RecordingPage(int rows)
    {
        TestApp();
        list.reset(CreateSFListCtrl(nullptr));
        for (int c = 0; c < 9; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, 60, 0);
        for (int r = 0; r < rows; ++r)
            list->InsertItem(r, (L"row" + std::to_wstring(r)).c_str());
    }
    CSFListCtrl* GetListCtrl() override { return list.get(); }
    void SetBtnState(int row, bool enable) override { buttons[row] = enable; }
    void SetProgress(int row, int value) override { progress.push_back({row, value}); }
    void ResetBatchCaption() override { ++captionResets; }
    void SetHeaderSortEnable(bool enable) override { headerSort.push_back(enable); }
    void MarkDeviceUpgraded(const char* ip, const char* mac) override { upgraded.push_back(std::string(ip) + "/" + mac); }
    void SetStopState(bool enable) override { stopStates.push_back(enable); }
    // As the page does: a restarted row's result icon goes.
    void ResetUpgradeResult(int row) override
    {
        resetRows.push_back(row);
        list->DeleteOneOperateBtn(row, CUpgradeUILogic::kResultColumn, CUpgradeUILogic::kResultIconId);
    }
    void SetStartState(bool enable) override { startStates.push_back(enable); }
    void SetInstallWait() override { ++installWaits; }

    // The result code on a row, -1 without an icon.
    int Code(int row) const
    {
        auto* qt = dynamic_cast<CSFQTListCtrl*>(list.get());
        if (qt && qt->CellButtonCount(row, CUpgradeUILogic::kResultIconId) == 0)
            return -1;
        return static_cast<int>(list->GetItemData(row, 0));
    }
    std::wstring Note(int row) const
    {
        wchar_t buf[128] = {};
        list->GetItemText(row, CUpgradeUILogic::kNoteColumn, buf, 127);
        return buf;
    }

    std::unique_ptr<CSFListCtrl> list;
    std::map<int, bool> buttons;
    std::vector<std::pair<int, int>> progress;
    int captionResets = 0;
    std::vector<bool> headerSort;
    std::vector<std::string> upgraded;
    std::vector<bool> stopStates;
    std::vector<int> resetRows;
    std::vector<bool> startStates;
    int installWaits = 0;
};

// A tick the test fires by hand.
struct HandTick : IUpgradeTickSource {
    struct State {
        int interval = 0;
        int starts = 0;
        bool running = false;
        TickProc callback = nullptr;
        void* user = nullptr;
    };
    explicit HandTick(std::shared_ptr<State> s) : state(std::move(s)) {}
    int SetTimer(int interval, TickProc cb, void* user) override
    {
        EXPECT_FALSE(state->running) << "a second tick started beside the first";
        state->interval = interval;
        ++state->starts;
        state->running = true;
        state->callback = cb;
        state->user = user;
        return state->starts;
    }
    void KillTimer() override { state->running = false; }
    std::shared_ptr<State> state;
};

using searchtest::RunQueued;

// Holds a worker loop as a long job of another device would: what is posted after Hold runs
// once Open is called (or after 30 s, so that a failing test cannot hang the suite).
class LoopGate {
public:
    ~LoopGate() { Open(); }
    void Hold(const std::shared_ptr<LumivoBase::CSFMessageLoop>& loop)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_queued;
        }
        loop->PostTask(LumivoBase::CreateTask([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
            --m_queued;
            m_cv.notify_all();
        }));
    }
    void Open()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
        // The loop's task reads this gate: it has run before the gate goes.
        m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_queued == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_queued = 0;
};

// An invented firmware image our emulated devices accept: 8 bytes of kind, the version
// marker, filler. Written as dir/fw.bin; its path.
inline std::string WriteUpgradeImage(const std::string& dir, size_t size, const char* version)
{
    std::string s = std::string("QX\x01\x00ORVN", 8) + "\nFWVER=" + version + "\n";
    while (s.size() < size)
        s.push_back(static_cast<char>('a' + s.size() % 26));
    const std::string path = dir + "/fw.bin";
    std::ofstream(path, std::ios::binary) << s;
    return path;
}

// One emulated camera whose next upgrades follow outcome.
inline Json::Value UpgradeDeviceJson(const char* outcome, int installMs = 100)
{
    Json::Value d;
    d["kind"] = "IPC";
    d["upgrade"]["installMs"] = installMs;
    d["upgrade"]["rebootMs"] = 100;
    d["upgrade"]["outcome"] = outcome;
    return d;
}

} // namespace upgradetest

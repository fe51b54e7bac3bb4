// Pieces of the cloud upgrade tests: a scheduler that records what the worker posts to
// it, the cloud service stand-in in this process with a catalogue and packages, and
// loops under the program's ids (loop 1 driven by the test thread).
#pragma once

#include "CloudUpgradeUILogic.h"

#include "../search/search_test_util.h"
#include "../upgrade/UpgradeTestKit.h"
#include "SFConfigRegistry.h"
#include "SFMessageLoop.h"
#include "service.h"
#include "wire.h"

#include <QString>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cloudtest {

using searchtest::RunQueued;
using searchtest::TestLoop;

// One recorded check result; the fields are in the order of the parameters of
// Task_CloudUpgradeCheck_Ret and OnCheckResult, because both fill it by brace initialisation in
// that order.
struct CheckResult {
    std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request;
    std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer;
    int result = 0;
    std::string ip, mac;
    LONG login = 0;
    int code = 0;
};
// One recorded remote check; the brace initialisation in Task_RemoteUpgraderCheck_Ret and
// RemoteCheckResult fills the fields by position, so their order must match the parameters.
struct RemoteResult {
    std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer;
    int result = 0;
    std::string sn, recorderMac;
    int row = 0;
};
// Shared by several records, whose meaning shifts with the handler: for logins, handle holds the
// login and state holds the error; for progress, state holds the total and progress the bytes
// sent. Fields a handler does not set stay 0.
struct DownloadReport {
    LONG handle = 0;
    int state = 0;
    unsigned long progress = 0;
    int index = 0;
};
// Also used for sends, where stopResult holds the send's ok, index holds the task index, and
// handle and ok stay 0.
struct StopDownloadResult {
    int stopResult = 0;
    LONG handle = 0;
    int index = 0, ok = 0;
};

// Records every result the worker posts; the scheduler's own handlers are not run.
class RecordingScheduler : public CCloudUpgradeUILogic {
public:
    using CCloudUpgradeUILogic::CCloudUpgradeUILogic;
    // The scheduler gets empty weak pointers for its page and host, so it has neither. Init runs
    // once the object is owned by a shared_ptr, before it is handed out.
    static std::shared_ptr<RecordingScheduler> Make(CloudUpgradeWaits waits = {})
    {
        auto s = std::make_shared<RecordingScheduler>(std::weak_ptr<ICloudUpgradePage>(), std::weak_ptr<IPageHost>(),
                                                      waits);
        s->Init();
        return s;
    }
    // These set the scheduler's stop flags directly, so a test can start from a user stop or a
    // pending stop without driving the flows that set them.
    void SetUserStop(int v) { m_nUserStop = v; }
    void SetStopPending(int v) { m_nStopPending = v; }
    // Task index running with its job requested, as the queue leaves it when it posts one.
    void MarkJobPosted(int index)
    {
        // TaskAtLocked is called with m_mutex held. An index with no task yields null, and then
        // nothing changes.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (CCloudUpgradeTaskInfo* t = TaskAtLocked(index)) {
            // A running state together with a nonzero handle is what the comment above calls a job
            // requested.
            t->nState = CCloudUpgradeTaskInfo::STATE_RUNNING;
            t->lUpgradeHandle = 1;
        }
    }

    void Task_CloudUpgradeCheck_Ret(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                                    std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string ip,
                                    std::string mac, LONG login, int code) override
    {
        // Only recorded: the base class's handler is not called, so nothing reaches a page.
        checks.push_back({request, answer, result, ip, mac, login, code});
    }
    void Task_RemoteUpgraderCheck_Ret(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result,
                                      std::string sn, std::string recorderMac, int row) override
    {
        remotes.push_back({answer, result, sn, recorderMac, row});
    }
    // The trailing int is ignored. startMacs grows in step with starts, so starts[i] and
    // startMacs[i] describe the same post.
    void Task_StartDownloadFile_Ret(std::string mac, LONG handle, int index, int) override
    {
        starts.push_back({handle, 0, 0, index});
        startMacs.push_back(mac);
    }
    void Task_StopDownloadFile_Ret(int stopResult, LONG handle, int index, int ok, int) override
    {
        stops.push_back({stopResult, handle, index, ok});
    }
    void Task_DownLoadCallBack_Ret(LONG handle, tagemCloudDownloadState state, unsigned long progress, int index,
                                   DOWNLOADUSER*, int) override
    {
        reports.push_back({handle, state, progress, index});
    }
    // order is appended by login, start and send alike, so a test can check the sequence the
    // worker posted them in.
    void Task_Login_Ret(std::string, std::string, LONG login, int index, int error, int) override
    {
        order.push_back("login");
        logins.push_back({login, error, 0, index});
    }
    void Task_StartUpgrade_Ret(std::string, std::string, LONG handle, int index, int) override
    {
        order.push_back("start");
        upgrades.push_back({handle, 0, 0, index});
    }
    // The ok value lands in stopResult and the index in index; see StopDownloadResult.
    void Task_SendFile_Ret(std::string, std::string, int ok, int index, int) override
    {
        order.push_back("send");
        sends.push_back({ok, 0, index, 0});
    }
    // Kept as the pair (task index, reason as int).
    void Task_StopUpgrade_Ret(int index, UPGRADE_ERROR_NUMBER reason, int) override
    {
        stopUpgrades.push_back({index, int(reason)});
    }
    void Task_DisconnectStopUpgrade_Ret(int index, int) override { disconnects.push_back(index); }
    // The first LONG is dropped. The total is kept in state and sent in progress, so {7, 100, 40,
    // 0} means handle 7 with 40 of 100 sent.
    void Task_UpgradeCallBack_Ret(LONG, LONG handle, int total, int sent) override
    {
        progress.push_back({handle, total, static_cast<unsigned long>(sent), 0});
    }
    void Task_ReadRemoteVersions_Ret(int index, int ok, std::vector<RemoteVersion> versions, int) override
    {
        remoteReads.push_back({index, ok, versions});
    }

    std::vector<CheckResult> checks;
    std::vector<RemoteResult> remotes;
    std::vector<DownloadReport> starts, reports, logins, upgrades, progress;
    std::vector<std::string> startMacs, order;
    std::vector<StopDownloadResult> stops, sends;
    std::vector<std::pair<int, int>> stopUpgrades;
    std::vector<int> disconnects;
    struct RemoteRead {
        int index = 0, ok = 0;
        std::vector<RemoteVersion> versions;
    };
    std::vector<RemoteRead> remoteReads;
};

// A page that records what the scheduler tells it, with a real list control for the
// result buttons (offscreen).
struct RecordingCloudPage : ICloudUpgradePage {
    // The list has 9 columns and rows rows (0 to rows-1). A row index a test passes to Code must
    // fall in that range.
    explicit RecordingCloudPage(int rows = 16)
    {
        upgradetest::TestApp();
        list.reset(CreateSFListCtrl(nullptr));
        for (int c = 0; c < 9; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, 60, 0);
        for (int r = 0; r < rows; ++r)
            list->InsertItem(r, (L"row" + std::to_wstring(r)).c_str());
    }
    void OnCheckResult(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK> request,
                       std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string ip,
                       std::string mac, LONG login, int code) override
    {
        checks.push_back({request, answer, result, ip, mac, login, code});
    }
    void RemoteCheckResult(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result, std::string sn,
                           std::string recorderMac, int row) override
    {
        remotes.push_back({answer, result, sn, recorderMac, row});
    }
    void OnDownloadResult(int row, bool ok) override { results[row].push_back(ok); }
    void EndDownloadBatch(bool enable) override { ends.push_back(enable); }
    void SetRowDownloading(int row) override { downloading.insert(row); }
    // The id decides the map: SetRowProgress(2, 50, kUpgradeProgressId) appends 50 to bars[2], and
    // any other id appends to progress[2].
    void SetRowProgress(int row, int percent, int id) override
    {
        if (id == kUpgradeProgressId)
            bars[row].push_back(percent);
        else
            progress[row].push_back(percent);
    }
    // Any id other than the download button fails the expectation, but the value is still
    // recorded.
    void EnableRowButton(int row, int id, bool enable) override
    {
        EXPECT_EQ(id, kDownloadButtonId);
        buttons[row] = enable;
    }
    void EnableHeaderSort(bool enable) override { sorts.push_back(enable); }
    void HideWaitBox() override { ++hides; }
    void KillWaitTimer() override { ++timerKills; }
    void ShowAttention(const wchar_t* key) override { attentions.push_back(key); }
    CSFListCtrl* GetListCtrl() override { return list.get(); }
    void SetRowUpgrading(int row) override { upgrading.push_back(row); }
    void EnableRowButtons(int row, bool enable, bool) override { rowButtons[row] = enable; }
    void ResetRowOperation(int, bool) override {}
    void MarkDeviceUpgraded(const char* ip, const char* mac) override
    {
        upgraded.push_back(std::string(ip) + "/" + mac);
    }
    void EndUpgradeBatch(bool enable) override { upgradeEnds.push_back(enable); }
    void RemoteDeviceUpgraded(int row, const char* sn, const char* version) override
    {
        remoteUpgrades.push_back(std::to_string(row) + "/" + sn + "/" + version);
    }

    // The result code on a row, -1 without a result button.
    int Code(int row) const
    {
        // When the list is not a CSFQTListCtrl, the button check is skipped and the item data of
        // column 0 is returned.
        auto* qt = dynamic_cast<CSFQTListCtrl*>(list.get());
        if (qt && qt->CellButtonCount(row, kResultButtonId) == 0)
            return -1;
        return static_cast<int>(list->GetItemData(row, 0));
    }

    std::unique_ptr<CSFListCtrl> list;
    std::vector<CheckResult> checks;
    std::vector<RemoteResult> remotes;
    std::map<int, std::vector<bool>> results;
    std::vector<bool> ends, sorts, upgradeEnds;
    std::set<int> downloading;
    std::map<int, std::vector<int>> progress, bars;
    std::map<int, bool> buttons, rowButtons;
    int hides = 0, timerKills = 0;
    std::vector<std::wstring> attentions;
    std::vector<int> upgrading;
    std::vector<std::string> upgraded;
    std::vector<std::string> remoteUpgrades;
};

// A parse failure is reported along with the text, but v is returned anyway, so the caller still
// gets a value.
inline Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(qxwire::FromText(text.data(), text.size(), v)) << text;
    return v;
}

// A folder of its own under /tmp, removed with what is in it.
struct TempDir {
    TempDir()
    {
        // mkdtemp writes the real name into tmpl in place of the Xs, which is why path is taken
        // from tmpl afterwards.
        char tmpl[] = "/tmp/orv_cloud_XXXXXX";
        EXPECT_NE(mkdtemp(tmpl), nullptr);
        path = tmpl;
    }
    ~TempDir()
    {
        // The path is quoted for the shell; rm -rf takes the folder and everything written into
        // it.
        const std::string cmd = "rm -rf '" + path + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Overwrites any file of that name in binary mode and returns its full path for the code under
    // test.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::string path;
};

// The cloud service in this process; the settings' "CloudURL" points at its check.
struct Service {
    explicit Service(const std::string& catalogue, const std::string& packageDir = std::string())
    {
        cloudsvc::ServiceOptions o;
        // The check URL is read from the running service after Start, not built from o.port, so
        // the settings name the address it actually serves.
        o.port = 0;
        o.catalogue = ParseJson(catalogue);
        o.packageDir = packageDir;
        std::string err;
        started = svc.Start(o, &err);
        EXPECT_TRUE(started) << err;
        // These settings are process-wide, so the code under test reaches this service through
        // CloudURL and the two check templates.
        CConfigRegistry::Instance().CloudURL = QString::fromStdString(svc.CheckUrl()).toStdWString();
        CConfigRegistry::Instance().CloudCheckTemplate1 = QString(cloudsvc::kDefaultTemplate1).toStdWString();
        CConfigRegistry::Instance().CloudCheckTemplate2 = QString(cloudsvc::kDefaultTemplate2).toStdWString();
    }
    ~Service() { svc.Stop(); }
    Json::Value Cmd(const std::string& text) { return svc.Control(ParseJson(text)); }
    // Log entries of one kind ("" for checks).
    std::vector<Json::Value> Log(const std::string& kind = std::string())
    {
        // The whole log is fetched with one "log" command and filtered here. An entry without
        // "kind" reads as "", so it counts as a check.
        std::vector<Json::Value> out;
        const Json::Value answer = Cmd(R"({"cmd":"log"})");
        for (const Json::Value& e : answer["entries"])
            if (e["kind"].asString() == kind)
                out.push_back(e);
        return out;
    }
    cloudsvc::CloudService svc;
    bool started = false;
};

// Runs loop 1's tasks until done() or ms have passed.
inline bool Pump(const TestLoop& main, const std::function<bool()>& done, int ms = 30000)
{
    // Each poll first runs loop 1's queued tasks and then asks done, so done sees what those tasks
    // just posted. The result is whatever WaitUntil returns.
    return searchtest::WaitUntil(
        [&] {
            RunQueued(main.Loop());
            return done();
        },
        ms);
}

// Reads a fixed-size char field that may lack a terminator: strnlen stops at size, so a char[4]
// holding "abcd" gives "abcd".
inline std::string Field(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace cloudtest

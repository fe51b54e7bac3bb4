// Random orders of events against the cloud upgrade queue, each order from a seed: batches,
// the user's stop, row upgrades and row stops, the device loop's jobs run one at a time
// against emulated devices, the devices' reports, drops and returns, results of emptied
// queues and the minute tick. After every event: at most five places taken, no device
// logged in by a job whose task ended or was stopped, results of another batch change
// nothing. At the end of an order, with no more reports or returns: every task ends within
// its bound, the batch ends and gives the buttons back, a row whose device reported success
// says so. (The devices' own count of upgrades at once is not asked here: a stop reaches a
// device after the call that sent it returned, so it may count a place that was free.)
// ORV_RANDOM_ORDERS=N runs seeds 1..N (default a fixed set); ORV_RANDOM_SEED=S only seed S;
// ORV_RANDOM_PRINT=1 prints the events of every order; ORV_RANDOM_KEEP_GOING=1 runs an
// order past its first broken rule and names every rule it broke.
#include "CloudTestKit.h"

#include "../../emulator/emu_fixture.h"
#include "qxnetsdk.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

using namespace cloudtest;
using namespace LumivoBase;

namespace {

typedef CCloudUpgradeTaskInfo Task;
typedef std::shared_ptr<Task> TaskPtr;

constexpr int kDevices = 7;
constexpr int kRows = 2 * kDevices; // row r: device r / 2 with package r % 2
constexpr int kLimit = 3; // minutes of the time-out in these orders
constexpr int kEvents = 90; // events of one order before its end
constexpr int kDefaultOrders = 120;

// The scheduler whose device reports come by hand: the emulated devices' own reports are
// dropped, so an order's seed alone decides what the scheduler hears.
class HandReports : public CCloudUpgradeUILogic {
public:
    using CCloudUpgradeUILogic::CCloudUpgradeUILogic;
    void Task_UpgradeCallBack_Ret(LONG, LONG, int, int) override {}
    void Report(LONG login, LONG handle, int total, int sent)
    {
        CCloudUpgradeUILogic::Task_UpgradeCallBack_Ret(login, handle, total, sent);
    }
};

int EnvInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

class Order {
public:
    Order(uint32_t seed, const std::vector<std::string>& files) : m_seed(seed), m_rng(seed), m_files(files) {}

    // Empty when the order kept every rule; else what broke, its seed and its events.
    std::string Run()
    {
        Json::Value devices(Json::arrayValue);
        // Transfers and installs outlast the order (one byte a second, an hour): the devices
        // report nothing of their own, success and failure come only by hand.
        for (int i = 0; i < kDevices; ++i) {
            devices.append(upgradetest::UpgradeDeviceJson("ok", 3600000));
            devices[i]["upgrade"]["speed"] = 1;
        }
        m_fleet = std::make_unique<emutest::Fleet>(0, std::vector<std::string>{}, devices);
        if (!m_fleet->started)
            return "the emulator did not start";
        Json::Value list;
        list["cmd"] = "list";
        const Json::Value listed = m_fleet->emu.Control(list);
        for (const Json::Value& d : listed["devices"]) {
            const int i = d["index"].asInt();
            if (i >= 0 && i < kDevices) {
                m_ip[i] = d["ip"].asString();
                m_mac[i] = d["mac"].asString();
            }
        }
        if (!QXNet_Init(nullptr, nullptr))
            return "the device library did not start";
        {
            m_main = std::make_unique<TestLoop>(ML_MAIN, 2);
            m_sdk = std::make_unique<TestLoop>(ML_SDK, 2);
            m_page = std::make_shared<RecordingCloudPage>(kRows);
            m_tick = std::make_shared<upgradetest::HandTick::State>();
            m_ui = std::make_shared<HandReports>(m_page, std::weak_ptr<IPageHost>(), CloudUpgradeWaits{},
                                                 std::make_unique<upgradetest::HandTick>(m_tick));
            m_ui->Init();
            for (int e = 0; e < kEvents && Going(); ++e)
                Step();
            if (Going())
                Drain();
            if (Going())
                CheckEnd();
            m_ui->ResetTasks();
            m_ui.reset();
            m_sdk.reset();
            m_main.reset();
        }
        QXNet_Cleanup();
        m_fleet.reset();
        if (m_broken.empty() && !EnvInt("ORV_RANDOM_PRINT", 0))
            return std::string();
        std::ostringstream out;
        out << "seed " << m_seed << ": " << (m_broken.empty() ? "kept the rules" : m_broken + " " + m_kinds)
            << "\n  events:";
        for (size_t i = 0; i < m_events.size(); ++i)
            out << (i % 6 == 0 ? "\n    " : " | ") << m_events[i];
        return out.str();
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    std::vector<TaskPtr> Tasks() const { return m_ui->GetTaskList(); }
    static int DeviceOf(const Task& t) { return t.nRow / 2; }
    void Broke(const std::string& what)
    {
        if (m_broken.empty())
            m_broken = what;
        const std::string kind = what.substr(0, what.find(']') + 1);
        if (m_kinds.find(kind) == std::string::npos)
            m_kinds += kind;
    }
    // Whether the order goes on: past its first broken rule only when asked.
    bool Going() const { return m_broken.empty() || EnvInt("ORV_RANDOM_KEEP_GOING", 0); }
    void Log(const std::string& e) { m_events.push_back(e); }

    // Tasks that hold a login and an upgrade (the device's reports name them).
    std::vector<TaskPtr> Reporting() const
    {
        std::vector<TaskPtr> out;
        for (const TaskPtr& t : Tasks())
            if (t->nState == Task::STATE_RUNNING && t->lLoginHandle > 0 && t->lUpgradeHandle > 1)
                out.push_back(t);
        return out;
    }

    void Queue(int row)
    {
        const int d = row / 2;
        m_ui->AddUpgradeTask(37777, m_ip[d].c_str(), "admin", "admin123", m_mac[d].c_str(),
                             ("SN-RND-" + std::to_string(d)).c_str(), row, m_files[size_t(row % 2)], nullptr);
        m_lastOfRow[row] = Tasks().back();
    }

    void Step()
    {
        enum { BATCH, STOP, ROW, ROW_STOP, JOB, DELIVER, PROGRESS, SUCCESS, FAILURE, DROP, RETURN, TICK, STRAY, KINDS };
        static const int weights[KINDS] = {2, 1, 2, 1, 8, 10, 3, 3, 1, 2, 3, 1, 1};
        int total = 0;
        for (int w : weights)
            total += w;
        for (int tries = 0; tries < 20; ++tries) {
            int roll = Pick(total), kind = 0;
            while (roll >= weights[kind])
                roll -= weights[kind++];
            bool done = false;
            switch (kind) {
            case BATCH: done = Batch(); break;
            case STOP: done = Stop(); break;
            case ROW: done = RowUpgrade(); break;
            case ROW_STOP: done = RowStop(); break;
            case JOB: done = RunJob(); break;
            case DELIVER: done = Deliver(); break;
            case PROGRESS: done = DeviceReport(Pick(2) ? 100 : -1, Pick(2) ? 100 : 50 + Pick(50), "progress"); break;
            case SUCCESS: done = DeviceReport(0, -1, "success"); break;
            case FAILURE: done = DeviceReport(0, -2, "failure"); break;
            case DROP: done = Drop(); break;
            case RETURN: done = Return(); break;
            case TICK: done = Tick(); break;
            case STRAY: done = StrayResult(); break;
            }
            if (done)
                break;
        }
        AfterEvent();
    }

    void AfterEvent()
    {
        const int running = m_ui->GetRunningCount();
        if (running > CCloudUpgradeUILogic::kMaxUpgrades)
            Broke("[places] " + std::to_string(running) + " tasks hold a place");
    }

    bool Batch()
    {
        if (m_ui->IsUpgrading())
            return false; // the page's KeyUpgrade is a stop during a batch
        std::vector<int> rows;
        for (int r = 0; r < kRows; ++r)
            if (Pick(100) < 35)
                rows.push_back(r);
        if (rows.empty())
            rows.push_back(Pick(kRows));
        std::string e = "batch";
        m_ui->ClearUpgradeVecTask();
        for (int r : rows) {
            Queue(r);
            e += " " + std::to_string(r);
        }
        m_ui->LinkSameDeviceUpgrades();
        m_ui->StartUpgrade(0, 0);
        ++m_batches;
        Log(e);
        return true;
    }

    bool Stop()
    {
        if (!m_ui->IsUpgrading())
            return false;
        for (const TaskPtr& t : Tasks())
            m_stopped.insert(t);
        m_returnSinceStop = false;
        m_ui->StopUpgrade();
        Log("stop");
        return true;
    }

    bool RowUpgrade()
    {
        if (m_ui->IsUpgrading() && m_ui->IsUserStopping())
            return false; // "Stop upgrading,please wait..."
        const int row = Pick(kRows);
        auto last = m_lastOfRow.find(row);
        if (last != m_lastOfRow.end() && last->second->nState != Task::STATE_FINISHED)
            return false; // its button is a stop
        Queue(row);
        m_ui->LinkSameDeviceUpgrades();
        if (m_ui->IsUpgrading()) {
            m_ui->UpgradeNext();
        } else {
            m_ui->StartUpgrade(0, 0);
            ++m_batches;
        }
        Log("row " + std::to_string(row));
        return true;
    }

    bool RowStop()
    {
        std::vector<int> rows;
        for (const TaskPtr& t : Tasks())
            if (t->nState == Task::STATE_RUNNING && t->lUpgradeHandle != 0)
                rows.push_back(t->nRow);
        if (rows.empty())
            return false;
        const int row = rows[size_t(Pick(int(rows.size())))];
        m_ui->StopUpgradeSingle(row);
        Log("row stop " + std::to_string(row));
        return true;
    }

    // One job of the device loop. A device logged in must have a task of the queue whose job
    // was posted and has not run yet, neither ended nor stopped since.
    bool RunJob()
    {
        size_t before[kDevices];
        for (int d = 0; d < kDevices; ++d)
            before[d] = m_fleet->emu.Calls("login", d).size();
        std::vector<TaskPtr> waiting;
        for (const TaskPtr& t : Tasks())
            if (t->nState == Task::STATE_RUNNING && t->lUpgradeHandle == 1 && t->lLoginHandle == 0 && !t->nStopped
                && !m_stopped.count(t) && !m_credited.count(t))
                waiting.push_back(t);
        const std::vector<TaskPtr> queue = Tasks();
        if (!m_sdk->Loop()->ProcessTask())
            return false;
        Log("job");
        for (int d = 0; d < kDevices; ++d) {
            const size_t now = m_fleet->emu.Calls("login", d).size();
            if (now == before[d])
                continue;
            auto mine = std::find_if(waiting.begin(), waiting.end(), [d](const TaskPtr& t) { return DeviceOf(*t) == d; });
            if (now == before[d] + 1 && mine != waiting.end()) {
                m_credited.insert(*mine);
                continue;
            }
            bool stoppedHere = false, endDecided = false;
            for (const TaskPtr& t : queue) {
                stoppedHere = stoppedHere || (DeviceOf(*t) == d && m_stopped.count(t));
                endDecided = endDecided
                    || (DeviceOf(*t) == d && t->nState == Task::STATE_RUNNING && t->lUpgradeHandle == 0);
            }
            const char* kind = stoppedHere ? (m_returnSinceStop ? "[login after the stop and a return]"
                                                                : "[login after the stop]")
                : endDecided              ? "[login of a task its predecessor's stop ended]"
                                          : "[login of an earlier batch]";
            Broke(std::string(kind) + " device " + std::to_string(d) + " was logged in by a job no task may run");
        }
        return true;
    }

    bool Deliver()
    {
        if (!m_main->Loop()->ProcessTask())
            return false;
        Log("result");
        return true;
    }

    // A device reports one end of its upgrade, success or failure.
    bool DeviceReport(int total, int sent, const char* name)
    {
        std::vector<TaskPtr> tasks;
        for (const TaskPtr& t : Reporting())
            if (total != 0 || !m_ended.count(t))
                tasks.push_back(t);
        if (tasks.empty())
            return false;
        const TaskPtr& t = tasks[size_t(Pick(int(tasks.size())))];
        const bool stray = Pick(10) == 0; // a report of no task: changes nothing
        m_ui->Report(stray ? t->lLoginHandle + 100000 : t->lLoginHandle, t->lUpgradeHandle, total, sent);
        if (!stray && total == 0) {
            m_ended.insert(t);
            if (sent == -1 && t->nSuccess)
                m_succeeded.insert(t);
        }
        Log(std::string(stray ? "stray " : "") + name + " " + std::to_string(t->nRow) + " (" + std::to_string(total)
            + "," + std::to_string(sent) + ")");
        return true;
    }

    // As the main frame: a drop of a login that a task holds.
    bool Drop()
    {
        std::vector<TaskPtr> held;
        for (const TaskPtr& t : Tasks())
            if (t->lLoginHandle > 0)
                held.push_back(t);
        if (held.empty())
            return false;
        const TaskPtr& t = held[size_t(Pick(int(held.size())))];
        const CCloudUpgradeUILogic::LoginTask found = m_ui->FindTaskByLogin(t->lLoginHandle);
        if (found.index >= 0 && !found.success && !found.finished)
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::DisConnect, "test", std::shared_ptr<CCloudUpgradeUILogic>(m_ui),
                         found.index);
        Log("drop " + std::to_string(t->nRow));
        return true;
    }

    // As the main frame: the device of a succeeded task is back.
    bool Return()
    {
        std::vector<TaskPtr> held;
        for (const TaskPtr& t : Tasks())
            if (t->lLoginHandle > 0 && t->nSuccess)
                held.push_back(t);
        if (held.empty())
            return false;
        const TaskPtr& t = held[size_t(Pick(int(held.size())))];
        const LONG login = t->lLoginHandle;
        m_returnSinceStop = true;
        if (m_ui->MarkRebooted(login))
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::UpgradeNext_Reboot, "test",
                         std::shared_ptr<CCloudUpgradeUILogic>(m_ui), login, std::string(t->szIP));
        Log("return " + std::to_string(t->nRow));
        return true;
    }

    bool Tick()
    {
        if (!m_tick->running)
            return false;
        m_tick->callback(1, m_tick->user);
        Log("tick");
        return true;
    }

    // A result of a job of an emptied queue: nothing of the queue changes.
    bool StrayResult()
    {
        if (m_ui->GetUpgradeBatch() <= 1)
            return false;
        auto snapshot = [this] {
            std::vector<long> s;
            for (const TaskPtr& t : Tasks())
                for (long v : {long(t->nState), long(t->lLoginHandle), long(t->lUpgradeHandle), long(t->nSuccess),
                               long(t->nSending)})
                    s.push_back(v);
            return s;
        };
        const std::vector<long> before = snapshot();
        const int old = m_ui->GetUpgradeBatch() - 1, index = Pick(6), kind = Pick(3);
        const LONG handle = 700000 + Pick(1000);
        if (kind == 0)
            m_ui->Task_Login_Ret("", "", handle, index, 0, old);
        else if (kind == 1)
            m_ui->Task_StartUpgrade_Ret("", "", handle, index, old);
        else
            m_ui->Task_SendFile_Ret("", "", Pick(2), index, old);
        Log("stray result " + std::to_string(kind) + " of " + std::to_string(index));
        if (snapshot() != before)
            Broke("[stray result] a result of an emptied queue changed the queue");
        return true;
    }

    // No more reports or returns: the loops run dry and the minute ticks on, for as long as
    // every task's bound allows.
    void Drain()
    {
        Log("-- end");
        const int rounds = (kLimit + 2) * (int(Tasks().size()) + 2);
        for (int round = 0; round < rounds && Going(); ++round) {
            while (Going() && (RunJob() || Deliver()))
                AfterEvent();
            bool open = false;
            for (const TaskPtr& t : Tasks())
                open = open || t->nState != Task::STATE_FINISHED;
            if (!open && !m_ui->IsUpgrading())
                return;
            if (!Tick())
                break; // nothing will end what is left
        }
        for (const TaskPtr& t : Tasks())
            if (t->nState != Task::STATE_FINISHED)
                Broke("[waits for ever] row " + std::to_string(t->nRow) + " still in state " + std::to_string(t->nState)
                      + " (lead " + std::to_string(t->nSameDeviceLead) + ", follows "
                      + std::to_string(t->nSameFilePredecessor) + ")");
    }

    void CheckEnd()
    {
        if (m_ui->IsUpgrading())
            Broke("[batch not ended] every task ended but the page still upgrades");
        if (m_batches > 0 && (m_page->upgradeEnds.empty() || !m_page->upgradeEnds.back()))
            Broke("[batch not ended] the KeyUpgrade button was not given back");
        if (m_ui->IsStopPending())
            Broke("[batch not ended] a stop is still pending");
        for (const auto& rt : m_lastOfRow) {
            const int row = rt.first;
            if (!m_page->rowButtons[row])
                Broke("[row] row " + std::to_string(row) + " has no buttons");
            const int code = m_page->Code(row);
            if (code < 0)
                Broke("[row] row " + std::to_string(row) + " shows no result");
            if (m_succeeded.count(rt.second) && code != UPGRADE_SUCCESS)
                Broke("[row says] row " + std::to_string(row) + " reported success but shows code "
                      + std::to_string(code));
        }
    }

    const uint32_t m_seed;
    std::mt19937 m_rng;
    const std::vector<std::string>& m_files;
    std::unique_ptr<emutest::Fleet> m_fleet;
    std::string m_ip[kDevices], m_mac[kDevices];
    std::unique_ptr<TestLoop> m_main, m_sdk;
    std::shared_ptr<RecordingCloudPage> m_page;
    std::shared_ptr<upgradetest::HandTick::State> m_tick;
    std::shared_ptr<HandReports> m_ui;
    std::map<int, TaskPtr> m_lastOfRow; // the row's newest task (kept alive here)
    // Held here, so no later task takes a record's address.
    std::set<TaskPtr> m_stopped; // in the queue when the user stopped
    std::set<TaskPtr> m_credited; // its job logged in
    std::set<TaskPtr> m_succeeded; // its device's success was taken
    std::set<TaskPtr> m_ended; // its device reported the end of its upgrade
    int m_batches = 0;
    bool m_returnSinceStop = false;
    std::vector<std::string> m_events;
    std::string m_broken;
    std::string m_kinds; // every rule the order broke
};

} // namespace

TEST(CloudRandomOrders, EveryOrderKeepsTheRules)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = kLimit;
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    TempDir a, b;
    const std::vector<std::string> files = {upgradetest::WriteUpgradeImage(a.path, 4096, "7.1.0-rnd-a"),
                                            upgradetest::WriteUpgradeImage(b.path, 4096, "7.1.1-rnd-b")};
    std::vector<uint32_t> seeds;
    if (const int only = EnvInt("ORV_RANDOM_SEED", 0))
        seeds.push_back(uint32_t(only));
    else
        for (int s = 1; s <= EnvInt("ORV_RANDOM_ORDERS", kDefaultOrders); ++s)
            seeds.push_back(uint32_t(s));
    int failed = 0;
    for (uint32_t seed : seeds) {
        const std::string broken = Order(seed, files).Run();
        if (broken.empty())
            continue;
        if (broken.find(": kept the rules") != std::string::npos) {
            std::cout << broken << std::endl;
            continue;
        }
        // The first few in full; the rest by seed and rule.
        ADD_FAILURE() << (++failed <= 3 ? broken : broken.substr(0, broken.find('\n')));
    }
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// Random orders of events against the cloud upgrade queue, each order from a seed: batches,
// the user's stop, row upgrades and row stops, the close (also while a stop is under way),
// the page's Refresh and header sort, the device loop's jobs run one at a time against
// emulated devices (a recorder among them, with cameras behind it), other events landing
// while a job is between its device calls, the devices' reports, drops and returns (also
// on another address), results of emptied queues, results of ended tasks repeated, and the
// minute tick. After every event: at most five places taken, no task holding a place
// dropped, no device logged in, started or sent to by a job whose task ended or was
// stopped, results of another batch or of an ended task change nothing, a follower and a
// camera end with their lead, and a task that may start does not wait while a place is
// free. At the end of an order, with no more reports or returns: every task ends within its
// bound, the batch ends and gives the buttons back, a close is answered, a row whose device
// reported success says so, and no device still runs an upgrade (one a job began was stopped,
// whatever its task's place was by then). (The devices' own count of upgrades at once is not
// asked here: a stop reaches a device after the call that sent it returned, so it may count a
// place that was free.)
// An order is made from its seed and its mix: two package files that all devices share (tasks
// of one file run one after another), or a file of its own for each device row (the five
// places fill). The set runs the orders kept for the faults they found, then seeds 1..120 in
// each mix. ORV_RANDOM_ORDERS=N runs seeds 1..N in each mix; ORV_RANDOM_SEED=S only seed S;
// ORV_RANDOM_MIX=two or own that mix alone; ORV_RANDOM_PRINT=1 prints the events of every
// order; ORV_RANDOM_KEEP_GOING=1 runs an order past its first broken rule and names every
// rule it broke.
#include "CloudTestKit.h"

#include "../../emulator/emu_fixture.h"
#include "host/PageHost.h"
#include "qxnetsdk.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace cloudtest;
using namespace LumivoBase;

namespace {

typedef CCloudUpgradeTaskInfo Task;
typedef std::shared_ptr<Task> TaskPtr;

constexpr int kDevices = 7; // device 0 is a recorder with kCameras cameras behind it
constexpr int kCameras = 2;
constexpr int kDeviceRows = 2 * kDevices; // row r: device r / 2 with package r % 2
constexpr int kRows = kDeviceRows + kCameras; // then one row per camera
constexpr int kLimit = 3; // minutes of the time-out in these orders
constexpr int kEvents = 90; // events of one order before its end
constexpr int kDefaultOrders = 120;
constexpr size_t kPastResults = 48; // results kept for repeating

int EnvInt(const char* name, int fallback)
{
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

std::string CameraSn(int c)
{
    return "SN-RND-CAM-" + std::to_string(c);
}

// Whether an ended (or rebooted) task lets the task that waits for its package file start.
bool LetsGo(const Task& p)
{
    return p.nRebooted || (p.nFileSent == 0 && p.nState == Task::STATE_FINISHED)
        || (p.remote.nRemoteTarget >= 0 && p.nState == Task::STATE_FINISHED && p.nSuccess);
}

struct ModuleHost : IPageHost {
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int module) override
    {
        if (module == MODULE_CLOUD_UPGRADE)
            ++stopped;
    }
    int stopped = 0;
};

enum Kind {
    BATCH,
    STOP,
    ROW,
    ROW_STOP,
    CLOSE,
    REFRESH,
    SORT,
    JOB,
    DELIVER,
    PROGRESS,
    SUCCESS,
    FAILURE,
    DROP,
    RETURN,
    TICK,
    STRAY,
    REPEAT,
    KINDS
};

// How an order is made from its seed: its package files and the weights of its kinds of
// event. The orders kept below were found with their mix: new weights go into a new mix, and
// the kept orders stay with theirs, so that their seeds still make the orders they found.
struct Mix {
    const char* name;
    bool ownFiles; // each device row a package file of its own; else two, shared by every device
    int batchShare; // percent of the device rows a batch takes
    const int* weights;
};
const int kWeightsFirst[KINDS] = {2, 1, 2, 1, 1, 1, 1, 8, 10, 3, 3, 1, 2, 3, 1, 1, 1};
// Two files: tasks of one file run one after another, so a start seldom finds more than
// two it may start. Own files: every device may start at once, and the five places fill.
const Mix kTwoFiles = {"two files", false, 35, kWeightsFirst};
const Mix kOwnFiles = {"own files", true, 60, kWeightsFirst};
const Mix* const kMixes[] = {&kTwoFiles, &kOwnFiles};
// Orders that found a fault seldom among those of the random set. Own files 4518: a device's
// drop after its stop had given its place back; 40903: its job's login answered after that.
// Two files 451: a stop job whose queue was emptied stopped nothing; 4962: a time-out's stop,
// posted before its job's start answered, left the upgrade that start began running.
const struct {
    uint32_t seed;
    const Mix* mix;
} kFoundOrders[] = {{15, &kTwoFiles},    {102, &kTwoFiles}, {451, &kOwnFiles}, {4518, &kOwnFiles},
                    {40903, &kOwnFiles}, {451, &kTwoFiles}, {4962, &kTwoFiles}};

class Order;

// The scheduler whose device reports come by hand (the emulated devices' own reports are
// dropped, so an order's seed alone decides what the scheduler hears), whose worker results
// are kept to be repeated, and whose jobs let the order land events between device calls.
class HandReports : public CCloudUpgradeUILogic {
public:
    using CCloudUpgradeUILogic::CCloudUpgradeUILogic;
    struct Result {
        int kind; // 0 login, 1 start, 2 send, 3 stop
        LONG value;
        int index, batch;
    };
    void Task_UpgradeCallBack_Ret(LONG, LONG, int, int) override {}
    void Report(LONG login, LONG handle, int total, int sent)
    {
        CCloudUpgradeUILogic::Task_UpgradeCallBack_Ret(login, handle, total, sent);
    }
    void Task_Login_Ret(std::string ip, std::string mac, LONG login, int index, int error, int batch) override
    {
        Keep({0, login, index, batch});
        CCloudUpgradeUILogic::Task_Login_Ret(ip, mac, login, index, error, batch);
    }
    void Task_StartUpgrade_Ret(std::string ip, std::string mac, LONG handle, int index, int batch) override
    {
        Keep({1, handle, index, batch});
        CCloudUpgradeUILogic::Task_StartUpgrade_Ret(ip, mac, handle, index, batch);
    }
    void Task_SendFile_Ret(std::string ip, std::string mac, int ok, int index, int batch) override
    {
        Keep({2, ok, index, batch});
        CCloudUpgradeUILogic::Task_SendFile_Ret(ip, mac, ok, index, batch);
    }
    void Task_StopUpgrade_Ret(int index, UPGRADE_ERROR_NUMBER reason, int batch) override;
    // A result delivered before, once more, straight to the scheduler.
    void Repeat(const Result& r)
    {
        switch (r.kind) {
        case 0:
            CCloudUpgradeUILogic::Task_Login_Ret("", "", r.value, r.index, 0, r.batch);
            break;
        case 1:
            CCloudUpgradeUILogic::Task_StartUpgrade_Ret("", "", r.value, r.index, r.batch);
            break;
        case 2:
            CCloudUpgradeUILogic::Task_SendFile_Ret("", "", int(r.value), r.index, r.batch);
            break;
        default:
            CCloudUpgradeUILogic::Task_StopUpgrade_Ret(r.index, static_cast<UPGRADE_ERROR_NUMBER>(r.value), r.batch);
        }
    }
    bool IsJobLive(int index, int batch) const override;

    std::vector<Result> past;
    Order* order = nullptr;

private:
    void Keep(const Result& r)
    {
        if (past.size() >= kPastResults)
            past.erase(past.begin());
        past.push_back(r);
    }
};

class Order {
public:
    // files: a package file for each device row (own files), or two that rows take in turn.
    Order(uint32_t seed, const Mix& mix, const std::vector<std::string>& files)
        : m_seed(seed), m_mix(mix), m_rng(seed), m_files(files)
    {
    }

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
        for (int c = 0; c < kCameras; ++c) {
            Json::Value camera;
            camera["deviceId"] = "channel-" + std::to_string(c + 1);
            camera["sn"] = CameraSn(c);
            camera["version"] = "2.0.0";
            devices[0]["remotes"].append(camera);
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
            m_host = std::make_shared<ModuleHost>();
            m_tick = std::make_shared<upgradetest::HandTick::State>();
            m_ui = std::make_shared<HandReports>(m_page, m_host, CloudUpgradeWaits{},
                                                 std::make_unique<upgradetest::HandTick>(m_tick));
            m_ui->order = this;
            m_ui->Init();
            for (int e = 0; e < kEvents && Going(); ++e)
                Step(false);
            if (Going())
                Drain();
            if (Going())
                CheckEnd();
            m_ui->order = nullptr;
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
        out << "seed " << m_seed << " (" << m_mix.name << "): " << (m_broken.empty() ? "kept the rules" : m_broken + " " + m_kinds)
            << "\n  events:";
        for (size_t i = 0; i < m_events.size(); ++i)
            out << (i % 6 == 0 ? "\n    " : " | ") << m_events[i];
        return out.str();
    }

    // Called by the job before each of its device calls (0 login, 1 start, 2 send): other
    // events land meanwhile, as while the call before blocked.
    void BetweenCalls(int index, int batch)
    {
        if (!m_job.running || m_job.inside)
            return;
        const int phase = m_job.phase++;
        if (phase == 0 || Pick(3) != 0)
            return;
        const TaskPtr t = TaskOf(index, batch);
        m_job.inside = true;
        Log("[in call " + std::to_string(phase) + " of row " + (t ? std::to_string(t->nRow) : std::string("-")));
        for (int n = 1 + Pick(2); n > 0 && Going(); --n)
            Step(true);
        Log("]");
        m_job.inside = false;
        // What the test itself did to this job's task meanwhile.
        if (t && m_job.endsAt < 0
            && (m_stopped.count(t) || m_rowStopped.count(t) || !Holds(t) || t->nState == Task::STATE_FINISHED))
            m_job.endsAt = phase;
    }

    // The followers of task index that run an upgrade of their own (their predecessor let
    // them go): its stop's result does not end them.
    std::vector<TaskPtr> RunningFollowers(int index, int batch) const
    {
        std::vector<TaskPtr> out;
        if (batch != m_ui->GetUpgradeBatch())
            return out;
        for (const TaskPtr& t : Tasks())
            if (t->nSameFilePredecessor == index && t->nState == Task::STATE_RUNNING && t->lUpgradeHandle > 0)
                out.push_back(t);
        return out;
    }
    void FollowersRunOn(const std::vector<TaskPtr>& running)
    {
        for (const TaskPtr& t : running)
            if (t->nState == Task::STATE_FINISHED)
                Broke("[ended by another's stop] row " + std::to_string(t->nRow)
                      + " ran its own upgrade and ended with its predecessor's stop");
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    std::vector<TaskPtr> Tasks() const { return m_ui->GetTaskList(); }
    TaskPtr TaskOf(int index, int batch) const
    {
        const std::vector<TaskPtr> tasks = Tasks();
        if (batch != m_ui->GetUpgradeBatch() || index < 0 || size_t(index) >= tasks.size())
            return nullptr;
        return tasks[size_t(index)];
    }
    bool Holds(const TaskPtr& t) const
    {
        const std::vector<TaskPtr> tasks = Tasks();
        return std::find(tasks.begin(), tasks.end(), t) != tasks.end();
    }
    static bool IsCamera(const Task& t) { return t.remote.nRemoteTarget >= 0; }
    static int DeviceOf(const Task& t) { return IsCamera(t) ? 0 : t.nRow / 2; }
    static bool HoldsPlace(const Task& t)
    {
        return (t.lUpgradeHandle > 0 && t.nState == Task::STATE_RUNNING) || t.nDropJobOut > 0;
    }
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

    // The newest unfinished task of the recorder, as the page finds it by the recorder's MAC.
    int RecorderTask() const
    {
        const std::vector<TaskPtr> tasks = Tasks();
        for (size_t i = tasks.size(); i-- > 0;)
            if (!IsCamera(*tasks[i]) && tasks[i]->nRow / 2 == 0 && tasks[i]->nState != Task::STATE_FINISHED)
                return int(i);
        return -1;
    }

    void Queue(int row)
    {
        if (row < kDeviceRows) {
            const int d = row / 2;
            m_ui->AddUpgradeTask(37777, m_ip[d].c_str(), "admin", "admin123", m_mac[d].c_str(),
                                 ("SN-RND-" + std::to_string(d)).c_str(), row, m_files[size_t(row) % m_files.size()], nullptr);
        } else {
            // A camera's task: its recorder's address and login, its own serial number.
            const int c = row - kDeviceRows;
            CLOUD_REMOTE_BLOCK block = {c, RecorderTask(), "", 0};
            std::snprintf(block.szDeviceID, sizeof block.szDeviceID, "channel-%d", c + 1);
            m_ui->AddUpgradeTask(37777, m_ip[0].c_str(), "admin", "admin123", m_mac[0].c_str(), CameraSn(c).c_str(),
                                 row, m_files[0], &block, "2.0.0");
        }
        m_lastOfRow[row] = Tasks().back();
    }

    // One event; inside a job's device call neither the device loop nor a new batch runs.
    void Step(bool inCall)
    {
        const int* const weights = m_mix.weights;
        int total = 0;
        for (int k = 0; k < KINDS; ++k)
            total += weights[k];
        const std::vector<TaskPtr> holders = PlaceHolders();
        for (int tries = 0; tries < 20; ++tries) {
            int roll = Pick(total), kind = 0;
            while (roll >= weights[kind])
                roll -= weights[kind++];
            if (inCall && (kind == JOB || kind == BATCH || kind == REFRESH || kind == SORT))
                continue;
            if (m_closed && kind <= SORT)
                continue; // the page is closing: no more of the user's actions
            bool done = false;
            switch (kind) {
            case BATCH: done = Batch(); break;
            case STOP: done = Stop(); break;
            case ROW: done = RowUpgrade(); break;
            case ROW_STOP: done = RowStop(); break;
            case CLOSE:
                done = Close();
                break;
            case REFRESH:
                done = Rebuild(false);
                break;
            case SORT:
                done = Rebuild(true);
                break;
            case JOB: done = RunJob(); break;
            case DELIVER: done = Deliver(); break;
            case PROGRESS: done = DeviceReport(Pick(2) ? 100 : -1, Pick(2) ? 100 : 50 + Pick(50), "progress"); break;
            case SUCCESS: done = DeviceReport(0, -1, "success"); break;
            case FAILURE: done = DeviceReport(0, -2, "failure"); break;
            case DROP: done = Drop(); break;
            case RETURN: done = Return(); break;
            case TICK: done = Tick(); break;
            case STRAY: done = StrayResult(); break;
            case REPEAT:
                done = RepeatResult();
                break;
            }
            if (done)
                break;
        }
        AfterEvent(holders);
    }

    std::vector<TaskPtr> PlaceHolders() const
    {
        std::vector<TaskPtr> out;
        for (const TaskPtr& t : Tasks())
            if (HoldsPlace(*t))
                out.push_back(t);
        return out;
    }

    void AfterEvent(const std::vector<TaskPtr>& holders)
    {
        // Header sorting as the page has it: off while a batch runs, back with its end.
        for (; m_sortsSeen < m_page->sorts.size(); ++m_sortsSeen)
            m_sortOn = m_page->sorts[m_sortsSeen];
        const int running = m_ui->GetRunningCount();
        if (running > CCloudUpgradeUILogic::kMaxUpgrades)
            Broke("[places] " + std::to_string(running) + " tasks hold a place");
        for (const TaskPtr& t : holders)
            if (!Holds(t))
                Broke("[dropped] row " + std::to_string(t->nRow) + " held a place and left the queue");
        const std::vector<TaskPtr> tasks = Tasks();
        auto at = [&tasks](int i) -> const Task* {
            return i >= 0 && size_t(i) < tasks.size() ? tasks[size_t(i)].get() : nullptr;
        };
        // Judged once loop 1 has run everything posted to it (a return is told through it).
        const bool mayStart = m_mainDry && m_ui->IsUpgrading() && !m_ui->IsUserStopping() && !m_ui->IsStopUpgrade()
            && running < CCloudUpgradeUILogic::kMaxUpgrades;
        m_mainDry = false;
        for (const TaskPtr& t : tasks) {
            if (t->nState == Task::STATE_FINISHED)
                continue;
            const std::string row = "row " + std::to_string(t->nRow);
            // A task shares every result of its lead, and a camera its recorder's failure.
            const Task* lead = at(t->nSameDeviceLead);
            if (lead && lead->nState == Task::STATE_FINISHED && lead->nDropJobOut == 0)
                Broke("[outlives its lead] " + row + " still open after its lead (row " + std::to_string(lead->nRow)
                      + ") ended");
            const Task* recorder = IsCamera(*t) ? at(t->remote.nParentTask) : nullptr;
            if (recorder && recorder->nState == Task::STATE_FINISHED && !recorder->nSuccess
                && recorder->nDropJobOut == 0)
                Broke("[outlives its lead] camera " + row + " still open after its recorder (row "
                      + std::to_string(recorder->nRow) + ") failed");
            // A follower ends with a predecessor that ends without letting it go, and starts
            // once it lets it go and a place is free.
            const Task* p = at(t->nSameFilePredecessor);
            if (!p || t->nState != Task::STATE_WAITING || lead || IsCamera(*t))
                continue;
            if (p->nState == Task::STATE_FINISHED && !p->nSuccess && !LetsGo(*p) && p->nDropJobOut == 0)
                Broke("[outlives its lead] " + row + " waits for a predecessor that failed");
            if (mayStart && LetsGo(*p))
                Broke("[not let go] " + row + " waits although its predecessor (row " + std::to_string(p->nRow)
                      + ") let it go and a place is free");
        }
    }

    bool Batch()
    {
        if (m_ui->IsUpgrading())
            return false; // the page's KeyUpgrade is a stop during a batch
        std::vector<int> rows;
        for (int r = 0; r < kDeviceRows; ++r) {
            if (Pick(100) >= m_mix.batchShare)
                continue;
            rows.push_back(r);
            // The recorder's cameras come right below its first row, as the page lists them.
            if (r == 0 || (r == 1 && rows.size() == 1))
                for (int c = 0; c < kCameras; ++c)
                    if (Pick(2))
                        rows.push_back(kDeviceRows + c);
        }
        if (rows.empty())
            rows.push_back(Pick(kDeviceRows));
        std::string e = "batch";
        m_ui->ClearUpgradeVecTask();
        for (int r : rows) {
            Queue(r);
            e += " " + std::to_string(r);
        }
        m_ui->LinkSameDeviceUpgrades();
        m_ui->StartUpgrade(0, 0);
        m_sortOn = false;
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

    // The staged close stops the module, also while the user's stop is under way, and then
    // waits for its word.
    bool Close()
    {
        const bool midStop = m_ui->IsUserStopping() && m_ui->IsStopPending();
        for (const TaskPtr& t : Tasks())
            m_stopped.insert(t);
        m_returnSinceStop = false;
        m_closed = true;
        m_ui->StopUpgrade();
        Log(midStop ? "close mid-stop" : "close");
        return true;
    }

    // Refresh (refused while a batch runs) and the header sort (whenever the headers are
    // on) rebuild the rows: the queue and the download list go.
    bool Rebuild(bool sort)
    {
        if (sort ? !m_sortOn : m_ui->IsUpgrading() != 0)
            return false;
        m_ui->ResetTasks();
        Log(sort ? "sort" : "refresh");
        return true;
    }

    bool RowUpgrade()
    {
        if (m_ui->IsUpgrading() && m_ui->IsUserStopping())
            return false; // "Stop upgrading,please wait..."
        const int row = Pick(kRows);
        auto last = m_lastOfRow.find(row);
        if (last != m_lastOfRow.end() && last->second->nState != Task::STATE_FINISHED && Holds(last->second))
            return false; // its button is a stop
        Queue(row);
        m_ui->LinkSameDeviceUpgrades();
        m_sortOn = false;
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
        for (const TaskPtr& t : Tasks())
            if (t->nState == Task::STATE_RUNNING && t->lUpgradeHandle != 0 && t->nRow == row) {
                m_rowStopped.insert(t);
                break;
            }
        m_ui->StopUpgradeSingle(row);
        Log("row stop " + std::to_string(row));
        return true;
    }

    // One job of the device loop, run here; other events may land between its device calls.
    // A device logged in must have a task of the queue whose job was posted and has not run
    // yet, neither ended nor stopped since; a job whose task the test stopped or ended
    // between its calls calls the device no more.
    bool RunJob()
    {
        static const char* const ops[] = {"login", "upgradeStart", "upgradeSend"};
        size_t before[kDevices][3];
        ReadLog();
        for (int d = 0; d < kDevices; ++d)
            for (int k = 0; k < 3; ++k)
                before[d][k] = DeviceCalls(ops[k], d);
        std::vector<TaskPtr> waiting;
        for (const TaskPtr& t : Tasks())
            if (t->nState == Task::STATE_RUNNING && t->lUpgradeHandle == 1 && t->lLoginHandle == 0 && !t->nStopped
                && !m_stopped.count(t) && !m_credited.count(t))
                waiting.push_back(t);
        const std::vector<TaskPtr> queue = Tasks();
        m_job = Job();
        m_job.running = true;
        const size_t logged = m_events.size();
        Log("job");
        const bool ran = m_sdk->Loop()->ProcessTask() != 0;
        m_job.running = false;
        if (!ran) {
            m_events.resize(logged);
            return false;
        }
        ReadLog();
        for (int d = 0; d < kDevices; ++d) {
            if (m_job.endsAt >= 0)
                for (int k = m_job.endsAt; k < 3; ++k)
                    if (DeviceCalls(ops[k], d) != before[d][k])
                        Broke(std::string("[call after the stop] device ") + std::to_string(d) + " got " + ops[k]
                              + " after its task was stopped or ended");
            const size_t now = DeviceCalls("login", d);
            if (now == before[d][0])
                continue;
            auto mine = std::find_if(waiting.begin(), waiting.end(), [d](const TaskPtr& t) { return DeviceOf(*t) == d; });
            if (now == before[d][0] + 1 && mine != waiting.end()) {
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

    // The device calls of one op that reached device d, as of the last ReadLog.
    size_t DeviceCalls(const std::string& op, int d) { return m_calls[std::make_pair(d, op)]; }
    void ReadLog()
    {
        Json::Value ask;
        ask["cmd"] = "log";
        ask["since"] = Json::UInt64(m_logNext);
        const Json::Value log = m_fleet->emu.Control(ask);
        for (const Json::Value& e : log["entries"])
            ++m_calls[std::make_pair(e["device"].asInt(), e["op"].asString())];
        if (log.isMember("next"))
            m_logNext = log["next"].asUInt64();
    }

    bool Deliver()
    {
        if (!m_main->Loop()->ProcessTask()) {
            // Loop 1 has run everything: what may start has started.
            m_mainDry = true;
            AfterEvent(PlaceHolders());
            return false;
        }
        Log("result");
        return true;
    }

    // A device reports one end of its upgrade, success or failure; now and then once more,
    // the same or the other (a report repeated, or a device that contradicts itself).
    bool DeviceReport(int total, int sent, const char* name)
    {
        const bool again = Pick(3) == 0;
        std::vector<TaskPtr> tasks;
        for (const TaskPtr& t : Reporting())
            if (total != 0 || again || !m_ended.count(t))
                tasks.push_back(t);
        if (tasks.empty())
            return false;
        const TaskPtr& t = tasks[size_t(Pick(int(tasks.size())))];
        const bool stray = Pick(10) == 0; // a report of no task: changes nothing
        m_ui->Report(stray ? t->lLoginHandle + 100000 : t->lLoginHandle, t->lUpgradeHandle, total, sent);
        if (!stray && total == 0 && m_ended.insert(t).second && sent == -1 && t->nSuccess)
            m_succeeded.insert(t);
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
                         found.index, t->lLoginHandle);
        Log("drop " + std::to_string(t->nRow));
        return true;
    }

    // As the main frame: the device of a succeeded task is back, maybe on another address.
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
        const bool moved = Pick(3) == 0;
        m_returnSinceStop = true;
        if (m_ui->MarkRebooted(login))
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::UpgradeNext_Reboot, "test",
                         std::shared_ptr<CCloudUpgradeUILogic>(m_ui), login,
                         moved ? std::string("127.1.9.9") : std::string(t->szIP));
        Log("return " + std::to_string(t->nRow) + (moved ? " elsewhere" : ""));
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

    std::vector<long> Snapshot() const
    {
        std::vector<long> s;
        for (const TaskPtr& t : Tasks())
            for (long v : {long(t->nState), long(t->lLoginHandle), long(t->lUpgradeHandle), long(t->nSuccess),
                           long(t->nSending), long(t->nRebooted)})
                s.push_back(v);
        for (int r = 0; r < kRows; ++r)
            s.push_back(m_page->Code(r));
        return s;
    }

    // A result of a job of an emptied queue: nothing of the queue changes.
    bool StrayResult()
    {
        if (m_ui->GetUpgradeBatch() <= 1)
            return false;
        const std::vector<long> before = Snapshot();
        const int old = m_ui->GetUpgradeBatch() - 1, index = Pick(6), kind = Pick(3);
        const LONG handle = 700000 + Pick(1000);
        if (kind == 0)
            m_ui->Task_Login_Ret("", "", handle, index, 0, old);
        else if (kind == 1)
            m_ui->Task_StartUpgrade_Ret("", "", handle, index, old);
        else
            m_ui->Task_SendFile_Ret("", "", Pick(2), index, old);
        Log("stray result " + std::to_string(kind) + " of " + std::to_string(index));
        if (Snapshot() != before)
            Broke("[old result] a result of an emptied queue changed the queue");
        return true;
    }

    // A result delivered before comes again once its task has ended (or its queue was
    // emptied): it changes nothing.
    bool RepeatResult()
    {
        std::vector<HandReports::Result> old;
        for (const HandReports::Result& r : m_ui->past) {
            const TaskPtr t = TaskOf(r.index, r.batch);
            if (!t || t->nState == Task::STATE_FINISHED)
                old.push_back(r);
        }
        if (old.empty())
            return false;
        const HandReports::Result r = old[size_t(Pick(int(old.size())))];
        const std::vector<long> before = Snapshot();
        m_ui->Repeat(r);
        Log("again result " + std::to_string(r.kind) + " of " + std::to_string(r.index));
        if (Snapshot() != before)
            Broke("[old result] a result of an ended task changed the queue or a row");
        return true;
    }

    // No more reports or returns: the loops run dry and the minute ticks on, for as long as
    // every task's bound allows.
    void Drain()
    {
        Log("-- end");
        const int rounds = (kLimit + 2) * (int(Tasks().size()) + 2);
        for (int round = 0; round < rounds && Going(); ++round) {
            for (;;) {
                const std::vector<TaskPtr> holders = PlaceHolders();
                if (!Going() || !(RunJob() || Deliver()))
                    break;
                AfterEvent(holders);
            }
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
        if (m_batches > 0 && !m_closed && (m_page->upgradeEnds.empty() || !m_page->upgradeEnds.back()))
            Broke("[batch not ended] the KeyUpgrade button was not given back");
        if (m_ui->IsStopPending())
            Broke("[batch not ended] a stop is still pending");
        if (m_closed && m_host->stopped == 0)
            Broke("[close] the close was never told the module stopped");
        // The stops and clean-ups have all run: a device still upgrading runs on in a place
        // given back (the stop reaches it a moment after the call returned).
        for (int d = 0; d < kDevices; ++d) {
            std::string state;
            searchtest::WaitUntil([&] { return (state = m_fleet->emu.Device(d)["upgradeState"].asString()) == "idle"; },
                                  2000);
            if (state != "idle")
                Broke("[left running] device " + std::to_string(d) + " still upgrades (" + state
                      + ") after every task ended");
        }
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

    // The device loop's job now running here.
    struct Job {
        bool running = false;
        bool inside = false; // events are landing between its calls
        int phase = 0; // device calls it has asked for
        int endsAt = -1; // the call from which on it may call the device no more
    };

    const uint32_t m_seed;
    const Mix& m_mix;
    std::mt19937 m_rng;
    const std::vector<std::string>& m_files;
    std::unique_ptr<emutest::Fleet> m_fleet;
    std::string m_ip[kDevices], m_mac[kDevices];
    std::unique_ptr<TestLoop> m_main, m_sdk;
    std::shared_ptr<RecordingCloudPage> m_page;
    std::shared_ptr<ModuleHost> m_host;
    std::shared_ptr<upgradetest::HandTick::State> m_tick;
    std::shared_ptr<HandReports> m_ui;
    std::map<int, TaskPtr> m_lastOfRow; // the row's newest task (kept alive here)
    // Held here, so no later task takes a record's address.
    std::set<TaskPtr> m_stopped; // in the queue when the user stopped or closed
    std::set<TaskPtr> m_rowStopped; // stopped alone
    std::set<TaskPtr> m_credited; // its job logged in
    std::set<TaskPtr> m_succeeded; // its device's success was taken
    std::set<TaskPtr> m_ended; // its device reported the end of its upgrade
    Job m_job;
    std::map<std::pair<int, std::string>, size_t> m_calls; // by device and op
    uint64_t m_logNext = 0;
    int m_batches = 0;
    bool m_returnSinceStop = false;
    bool m_closed = false;
    bool m_sortOn = true;
    bool m_mainDry = false;
    size_t m_sortsSeen = 0;
    std::vector<std::string> m_events;
    std::string m_broken;
    std::string m_kinds; // every rule the order broke
};

void HandReports::Task_StopUpgrade_Ret(int index, UPGRADE_ERROR_NUMBER reason, int batch)
{
    Keep({3, reason, index, batch});
    const std::vector<TaskPtr> running = order ? order->RunningFollowers(index, batch) : std::vector<TaskPtr>();
    CCloudUpgradeUILogic::Task_StopUpgrade_Ret(index, reason, batch);
    if (order)
        order->FollowersRunOn(running);
}

bool HandReports::IsJobLive(int index, int batch) const
{
    if (order)
        order->BetweenCalls(index, batch);
    return CCloudUpgradeUILogic::IsJobLive(index, batch);
}

} // namespace

TEST(CloudRandomOrders, EveryOrderKeepsTheRules)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = kLimit;
    CConfigRegistry::Instance().nUpdateWaittime_Sec = 5;
    TempDir a, b, dir;
    const std::vector<std::string> two = {upgradetest::WriteUpgradeImage(a.path, 4096, "7.1.0-rnd-a"),
                                          upgradetest::WriteUpgradeImage(b.path, 4096, "7.1.1-rnd-b")};
    std::vector<std::string> own;
    for (int r = 0; r < kDeviceRows; ++r) {
        const std::string sub = dir.path + "/" + std::to_string(r);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0) << sub;
        const std::string version = "7.1." + std::to_string(r) + "-rnd";
        own.push_back(upgradetest::WriteUpgradeImage(sub, 4096, version.c_str()));
    }
    // The kept orders first, then each mix's seeds 1..N (the kept ones not twice); or one
    // seed in every mix. ORV_RANDOM_MIX=two or own runs that mix alone.
    const std::string only = getenv("ORV_RANDOM_MIX") ? getenv("ORV_RANDOM_MIX") : "";
    auto wanted = [&only](const Mix* m) { return only.empty() || std::string(m->name).find(only) == 0; };
    std::vector<std::pair<uint32_t, const Mix*>> orders;
    const int seed = EnvInt("ORV_RANDOM_SEED", 0);
    if (!seed)
        for (const auto& f : kFoundOrders)
            if (wanted(f.mix))
                orders.emplace_back(f.seed, f.mix);
    const size_t found = orders.size();
    for (const Mix* m : kMixes) {
        if (!wanted(m))
            continue;
        const int first = seed ? seed : 1, last = seed ? seed : EnvInt("ORV_RANDOM_ORDERS", kDefaultOrders);
        for (int s = first; s <= last; ++s) {
            const std::pair<uint32_t, const Mix*> o(uint32_t(s), m);
            if (std::find(orders.begin(), orders.begin() + long(found), o) == orders.begin() + long(found))
                orders.push_back(o);
        }
    }
    int failed = 0;
    for (const auto& o : orders) {
        const std::string broken = Order(o.first, *o.second, o.second->ownFiles ? own : two).Run();
        if (broken.empty())
            continue;
        if (broken.find(": kept the rules") != std::string::npos) {
            std::cout << broken << std::endl;
            continue;
        }
        // The first few in full; the rest by seed and rule.
        ADD_FAILURE() << (++failed <= 3 ? broken : broken.substr(0, broken.find('\n')));
    }
    std::cout << orders.size() << " orders" << std::endl;
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

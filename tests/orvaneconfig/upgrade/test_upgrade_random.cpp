// Seeded random orders of events fed to the local upgrade scheduler by hand, with the
// program's own worker whose device calls go to modelled devices on a device-loop thread: a
// call blocks there (and so does every result the job posts) while other events land, until
// the order lets it return. Events: batches, the user's stop, row upgrades, Refresh, header
// sort (whenever the page has its headers on), filter, drops and returns, transfer progress,
// device results (some heard twice), ticks, results held back on their way, the program's
// close, also in the middle of a stop. After every event: at most three places and three
// devices upgrading, no task running without a place, the page upgrading while a task holds
// a place, nothing the page lets through drops a task that holds a place, a row whose device
// a stop left installing shows no result until it reports, such a task (judged by what its
// device does) keeps its place until the device reports and its row then shows what it
// reported, a result of a job that is no longer its task's own changes nothing, and no
// device call (a start or a send above all) reaches a device for a job whose task had ended
// or been stopped before the call;
// at the end every task has ended within its time-out and every row says what its device did.
//
// The set runs the orders kept for the faults they found, with the weights they were found
// with, then seeds 1..3000. ORV_RANDOM_ORDERS=N runs seeds 1..N after the kept ones;
// ORV_RANDOM_SEED=S starts them at seed S, without the kept ones; ORV_RANDOM_KEEP_GOING=1
// runs on past a failing order and counts the failures. A failure prints its seed and its
// events.
#include "UpgradeTestKit.h"

#include "UpgradeLogic.h"

#include "SFConfigRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace upgradetest;
using namespace LumivoBase;
using searchtest::TestLoop;

namespace {

constexpr int kDevices = 7;
constexpr int kTimeoutMinutes = 3;
constexpr LONG kTotal = 1000;

std::string Ip(int i)
{
    return "127.0.45." + std::to_string(i + 1);
}
std::string Mac(int i)
{
    return "02:00:00:00:45:" + std::to_string(10 + i);
}
int DeviceOf(const std::string& ip)
{
    for (int i = 0; i < kDevices; ++i)
        if (Ip(i) == ip)
            return i;
    return -1;
}

struct Login {
    int dev = -1;
    bool open = true;
    bool broken = false; // dropped; the library brings it back with the device
};

struct Upgrade {
    int dev = -1;
    LONG login = 0;
    unsigned job = 0;
    int phase = 0; // 0 started, 1 file going, 2 installing
    LONG sent = 0;
    bool active = true;
};

// The device loop's thread. It runs one task of loop 3 when the order says so; a device call
// or a post of the task parks it until the order lets it go on. One of the two threads runs
// at a time, so an order replays the same way from its seed.
class DeviceThread {
public:
    DeviceThread() : m_thread([this] { Main(); }) {}
    ~DeviceThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // Runs work there until it ends or parks.
    void Run(std::function<void()> work)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_work = std::move(work);
        m_state = RUNNING;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_state != RUNNING; });
    }
    void Resume()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_state = RUNNING;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_state != RUNNING; });
    }
    bool Parked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state == PARKED;
    }
    // On the device thread: the caller blocks until Resume.
    void Park()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_state = PARKED;
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_state == RUNNING; });
    }

private:
    enum State { IDLE, RUNNING, PARKED };
    void Main()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_cv.wait(lock, [this] { return m_quit || (m_state == RUNNING && m_work); });
            if (m_quit)
                return;
            std::function<void()> work = std::move(m_work);
            m_work = nullptr;
            lock.unlock();
            work();
            lock.lock();
            m_state = IDLE;
            m_cv.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    State m_state = IDLE;
    bool m_quit = false;
    std::function<void()> m_work;
    std::thread m_thread;
};

// The weights of the kinds of event: device loop, results, batch, stop, row, refresh, sort,
// filter, drop, return, transfer progress, device result, tick, close, close during a stop.
// The orders kept below were found with these: new weights go into a new table, and the kept
// orders stay with theirs, so that their seeds still make the orders they found.
constexpr int kKinds = 15;
const int kBaseFirst[kKinds] = {22, 22, 4, 5, 4, 2, 3, 2, 4, 4, 16, 8, 7, 1, 2};
const int* const kBase = kBaseFirst; // of the random set
// Orders that found a fault seldom among those of the random set.
const struct {
    unsigned seed;
    const int* base;
} kFoundOrders[] = {
    {94, kBaseFirst},
    {70, kBaseFirst},
    {160, kBaseFirst},
    // A row restarted after its end, then left installing by a stop.
    {145367, kBaseFirst},
    {234515, kBaseFirst},
    {236327, kBaseFirst},
};

class Order;

// The program's worker, its library calls and result posts going to the order.
class ModelWorker : public CUpgradeLogic {
public:
    ModelWorker(std::weak_ptr<CUpgradeUILogic> owner, Order* order) : CUpgradeLogic(std::move(owner)), m_order(order) {}
    void Task_StartUpgrade(std::string ip, std::string user, std::string password, int port, std::string mac,
                           std::string path, int index, int p2p, unsigned job) override
    {
        m_job = job;
        CUpgradeLogic::Task_StartUpgrade(ip, user, password, port, mac, path, index, p2p, job);
        m_job = 0;
    }

protected:
    LONG DeviceLogin(const std::string& ip, WORD, const std::string&, const std::string&, bool, int* error) override;
    LONG DeviceStartUpgrade(LONG login, const std::string&) override;
    BOOL DeviceSendUpgrade(LONG upgrade) override;
    BOOL DeviceStopUpgrade(LONG upgrade) override;
    void DeviceLogout(LONG login) override;
    void PostResult(const std::shared_ptr<CSFTask>& task, const char* name) override;

private:
    Order* m_order;
    unsigned m_job = 0; // the job running on the device thread; 0: a stop
};

// What a result may change; a result of a job that is no longer its task's own changes none.
std::string QueueState(const std::vector<std::shared_ptr<CUpgradeTaskInfo>>& tasks, const RecordingPage& page,
                       const CUpgradeUILogic& ui)
{
    std::ostringstream os;
    for (const auto& t : tasks)
        os << t->nRow << ":" << t->nState << "/" << t->nJob << "/" << t->lUpgradeHandle << "/" << t->nPhase << "/"
           << t->nProgress << "/" << t->nFileSent << "/" << t->nSuccess << "/" << page.Code(t->nRow) << " ";
    os << ui.IsUpgrading() << ui.GetRunningCount() << page.stopStates.size() << page.progress.size();
    return os.str();
}

class Order {
public:
    Order(unsigned seed, const int* base) : m_rng(seed)
    {
        Weigh(base);
        page = std::make_shared<RecordingPage>(kDevices);
        tick = std::make_shared<HandTick::State>();
        ui = CUpgradeUILogic::Create(page, std::make_unique<HandTick>(tick),
                                     [this](std::weak_ptr<CUpgradeUILogic> owner) {
                                         return std::make_shared<ModelWorker>(owner, this);
                                     });
    }
    ~Order()
    {
        // Every parked call returns at once and what is queued runs: the next order starts on
        // empty loops, and no task holds the scheduler.
        m_draining = true;
        for (int i = 0; i < 10000; ++i) {
            bool moved = false;
            if (m_device.Parked()) {
                m_device.Resume();
                moved = true;
            }
            moved = DeviceLoopOnce() || moved;
            moved = m_main.Loop()->ProcessTask() || moved;
            if (!moved)
                break;
        }
    }

    // Runs events; returns the first broken rule, empty when none.
    std::string Run(int events)
    {
        for (int e = 0; e < events && m_fault.empty() && !m_closed; ++e)
            Step();
        if (m_fault.empty() && !m_closed)
            Settle();
        return m_fault;
    }
    std::string Events() const { return m_log.str(); }
    // The queue as the scheduler holds it.
    std::string Tasks_() const
    {
        std::ostringstream os;
        for (const auto& t : ui->GetTaskList())
            os << "  row " << t->nRow << " state " << t->nState << " job " << t->nJob << " login " << t->lLoginHandle
               << " upgrade " << t->lUpgradeHandle << " sent " << t->nFileSent << " stopped " << t->nStopped
               << " code " << page->Code(t->nRow) << "\n";
        os << "  upgrading " << ui->IsUpgrading() << ", stopping " << ui->IsStopping() << ", places "
           << ui->GetRunningCount() << "\n";
        for (const auto& u : m_upgrades)
            if (u.second.active)
                os << "  device " << u.second.dev << " upgrade " << u.first << " of job " << u.second.job << " login "
                   << u.second.login << " phase " << u.second.phase << (m_online[u.second.dev] ? "" : " off line")
                   << "\n";
        return os.str();
    }

    // ---- the library on the device thread: each call blocks until the order lets it return ----
    LONG LoginCall(unsigned job, const std::string& ip, int* error)
    {
        CallFromJob(job, "login");
        Block("login of job " + std::to_string(job));
        const int dev = DeviceOf(ip);
        if (dev < 0 || !m_online[dev] || m_roll < 8) {
            if (error)
                *error = dev < 0 || !m_online[dev] ? 8 : m_roll;
            return 0;
        }
        const LONG login = m_nextLogin++;
        m_logins[login].dev = dev;
        return login;
    }
    LONG StartCall(unsigned job, LONG login)
    {
        CallFromJob(job, "start");
        Block("start of job " + std::to_string(job));
        auto l = m_logins.find(login);
        if (l == m_logins.end() || !l->second.open || l->second.broken || !m_online[l->second.dev] || m_roll < 8)
            return 0;
        const LONG upgrade = m_nextUpgrade++;
        Upgrade& u = m_upgrades[upgrade];
        u.dev = l->second.dev;
        u.login = login;
        u.job = job;
        CheckPeak();
        return upgrade;
    }
    BOOL SendCall(unsigned job, LONG upgrade)
    {
        CallFromJob(job, "send");
        Block("send of job " + std::to_string(job));
        auto u = m_upgrades.find(upgrade);
        if (u == m_upgrades.end() || !u->second.active || !m_online[u->second.dev] || m_roll < 8)
            return FALSE;
        u->second.phase = 1;
        return TRUE;
    }
    BOOL StopCall(LONG upgrade)
    {
        // The device stops at once; the call returns when the order says.
        StopUpgrade(upgrade);
        Block("stop of upgrade " + std::to_string(upgrade));
        return TRUE;
    }
    void LogoutCall(LONG login)
    {
        Logout(login);
        Block("logout " + std::to_string(login));
    }
    // A result on its way to loop 1: queued there in order, and the job goes on only when the
    // order lets it (loop 1 may run it, and anything else, meanwhile).
    void Posted(const std::shared_ptr<CSFTask>& task, const std::string& name, unsigned job)
    {
        const bool jobResult
            = job != 0 && name.find("Logout") == std::string::npos && name.find("Stop") == std::string::npos;
        Main([this, task, name, job, jobResult] {
            if (!jobResult || Current(job)) {
                task->Run();
                return;
            }
            const std::string before = QueueState(Tasks(), *page, *ui);
            task->Run();
            if (QueueState(Tasks(), *page, *ui) != before)
                Fault(name + " of job " + std::to_string(job)
                      + ", no longer its task's own, changed the queue or a row");
        });
        Block(name + " posted by job " + std::to_string(job));
    }

private:
    // ---- the modelled devices ----
    void Block(const std::string& what)
    {
        if (m_draining) {
            m_roll = 0;
            return;
        }
        m_parkedAt = what;
        m_device.Park();
        m_parkedAt.clear();
    }
    // The rule itself, against the records: a job calls a device only while it is its task's
    // own and no stop went over that task before the call.
    void CallFromJob(unsigned job, const char* call)
    {
        auto it = m_jobTask.find(job);
        const CUpgradeTaskInfo* task = it == m_jobTask.end() ? nullptr : it->second.get();
        if (!task || task->nJob != job || task->nState == CUpgradeTaskInfo::STATE_FINISHED)
            Fault(std::string("a ") + call + " call from job " + std::to_string(job) + " after its task's end");
        else if (m_stoppedJobs.count(job))
            Fault(std::string("a ") + call + " call reached device of job " + std::to_string(job)
                  + " after its task's stop");
    }
    bool Current(unsigned job) const
    {
        auto it = m_jobTask.find(job);
        return it != m_jobTask.end() && it->second->nJob == job
            && it->second->nState != CUpgradeTaskInfo::STATE_FINISHED;
    }
    void Logout(LONG login)
    {
        auto it = m_logins.find(login);
        if (it == m_logins.end() || !it->second.open)
            return;
        it->second.open = false;
        for (auto& u : m_upgrades)
            if (u.second.login == login)
                u.second.active = false;
    }
    void StopUpgrade(LONG upgrade)
    {
        auto it = m_upgrades.find(upgrade);
        if (it != m_upgrades.end())
            it->second.active = false;
    }
    void CheckPeak()
    {
        std::set<int> busy;
        for (const auto& u : m_upgrades) {
            if (!u.second.active || !m_online[u.second.dev])
                continue;
            if (!busy.insert(u.second.dev).second)
                Fault("device " + std::to_string(u.second.dev) + " upgraded twice at once");
        }
        if (busy.size() > 3)
            Fault(std::to_string(busy.size()) + " devices upgrading at once");
    }

    // ---- the order ----
    bool Chance(int percent) { return Pick(0, 99) < percent; }
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    void Main(std::function<void()> f)
    {
        PostTaskToLoop(ML_MAIN, CreateTask(std::move(f)), __FILE__, __LINE__, "result", "order");
    }
    void Fault(const std::string& what)
    {
        if (m_fault.empty())
            m_fault = what;
    }
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> Tasks() const { return ui->GetTaskList(); }
    // The device loop moves once: a parked call or post goes on, or its next task starts.
    bool DeviceLoopOnce()
    {
        if (m_device.Parked()) {
            m_roll = Pick(0, 99);
            m_device.Resume();
            return true;
        }
        // The task may park in a call: it ends in a later resume, and sets the flag then.
        m_taskRan = false;
        m_device.Run([this] {
            if (m_sdk.Loop()->ProcessTask())
                m_taskRan = true;
        });
        return m_taskRan || m_device.Parked();
    }
    // Jobs the scheduler posted since the last look: whose task each is; which a stop went over;
    // which tasks hold a place, and what the stopped ones had been handed.
    void NoteJobs()
    {
        for (const auto& t : Tasks()) {
            if (t->nJob != 0 && !m_jobTask.count(t->nJob))
                m_jobTask[t->nJob] = t;
            if (t->nStopped && !m_handedAtStop.count(t))
                m_handedAtStop[t] = {t->lJobLogin, t->lJobUpgrade};
        }
        for (const auto& j : m_jobTask)
            if (j.second->nStopped)
                m_stoppedJobs.insert(j.first);
    }
    bool RowBusy(int row) const
    {
        for (const auto& t : Tasks())
            if (t->nRow == row && t->nState != CUpgradeTaskInfo::STATE_FINISHED)
                return true;
        return false;
    }
    // The library's logouts the scheduler makes itself (a new queue's LogoutAll, a restart).
    template <class F>
    void WatchingLogins(F f)
    {
        std::map<CUpgradeTaskInfo*, LONG> before;
        std::vector<std::shared_ptr<CUpgradeTaskInfo>> held = Tasks();
        for (const auto& t : held)
            before[t.get()] = t->lLoginHandle;
        f();
        for (const auto& t : held)
            if (before[t.get()] != 0 && t->lLoginHandle != before[t.get()])
                Logout(before[t.get()]);
    }
    // What the page lets through empties or replaces the queue: never while a task holds a place.
    void Dropping(const char* what)
    {
        if (ui->GetRunningCount() > 0)
            Fault(std::string("the page let ") + what + " through while a task holds a place");
    }
    void Queue(int row)
    {
        // As the page does: the row's last result goes when it is queued again.
        page->list->DeleteOneOperateBtn(row, CUpgradeUILogic::kResultColumn, CUpgradeUILogic::kResultIconId);
        ui->AddUpgradeTask(0, Ip(row).c_str(), "admin", "pw", Mac(row).c_str(), row, "/tmp/fw.bin", 0);
    }

    // Each order weighs the kinds of event its own way (some it leaves out), so that rare
    // meetings (results held back while ticks run, calls that block through many events, many
    // stops, no device results) come up.
    int Kind()
    {
        int total = 0;
        for (int w : m_weights)
            total += w;
        int r = Pick(0, total - 1);
        for (int k = 0; k < kKinds; ++k) {
            if (r < m_weights[k])
                return k;
            r -= m_weights[k];
        }
        return 0;
    }
    void Weigh(const int* base)
    {
        static const int kFactor[] = {0, 1, 2, 4};
        for (int k = 0; k < kKinds; ++k) {
            const int f = kFactor[Pick(0, 3)];
            // The loops always turn, or nothing happens at all.
            m_weights[k] = base[k] * (k < 2 ? std::max(1, f) : f);
        }
    }

    void Step()
    {
        NoteJobs();
        const int kind = Kind();
        std::string what;
        if (kind == 0) {
            const std::string parked = m_parkedAt;
            if (DeviceLoopOnce())
                what = parked.empty() ? "device loop" : parked + " goes on";
        } else if (kind == 1) {
            what = m_main.Loop()->ProcessTask() ? "result" : "";
        } else if (kind == 2) {
            // The batch button opens the file dialog only while the page is not upgrading.
            if (!ui->IsUpgrading()) {
                std::vector<int> rows;
                for (int r = 0; r < kDevices; ++r)
                    if (Chance(55))
                        rows.push_back(r);
                if (!rows.empty()) {
                    Dropping("a new batch");
                    WatchingLogins([&] { ui->LogoutAll(); });
                    for (int r : rows)
                        Queue(r);
                    ui->StartUpgrade(0, FALSE);
                    page->SetHeaderSortEnable(false);
                    what = "batch of " + std::to_string(rows.size());
                }
            }
        } else if (kind == 3) {
            if (ui->IsUpgrading() && !ui->IsStopping() && !ui->IsStopPending()) {
                ui->Stop();
                m_stopSince = true;
                what = "stop";
            }
        } else if (kind == 4) {
            const int row = Pick(0, kDevices - 1);
            if (!RowBusy(row) && !(ui->IsUpgrading() && ui->IsStopPending())) {
                Queue(row);
                if (ui->IsUpgrading() && !ui->IsStopping()) {
                    ui->UpgradeNext();
                } else {
                    ui->StartUpgrade(0, FALSE);
                    page->SetHeaderSortEnable(false);
                }
                what = "row " + std::to_string(row);
            }
        } else if (kind == 5) {
            if (!ui->IsUpgrading()) {
                Dropping("a Refresh");
                ui->ClearUpgradeVecTask();
                page->SetHeaderSortEnable(true);
                what = "refresh";
            }
        } else if (kind == 6) {
            // The list sorts whenever its headers are on.
            if (page->headerSort.empty() || page->headerSort.back()) {
                Dropping("a header sort");
                WatchingLogins([&] { ui->LogoutAll(); });
                what = "sort";
            }
        } else if (kind == 7) {
            if (!ui->IsUpgrading()) {
                Dropping("the filter");
                WatchingLogins([&] { ui->LogoutAll(); });
                what = "filter";
            }
        } else if (kind == 8) {
            const int dev = Pick(0, kDevices - 1);
            if (m_online[dev]) {
                Drop(dev);
                what = "drop " + std::to_string(dev);
            }
        } else if (kind == 9) {
            const int dev = Pick(0, kDevices - 1);
            if (!m_online[dev]) {
                Return(dev);
                what = "return " + std::to_string(dev);
            }
        } else if (kind == 10) {
            what = Progress();
        } else if (kind == 11) {
            what = Report(Chance(80));
        } else if (kind == 12) {
            if (tick->running) {
                tick->callback(tick->starts, tick->user);
                what = "tick";
            }
        } else if (kind == 13 || ui->IsStopPending()) {
            what = ui->IsStopPending() ? "close during the stop" : "close";
            Close();
        }
        if (!what.empty()) {
            m_log << "  " << what << "\n";
            NoteJobs();
            Check();
        }
    }

    void Drop(int dev)
    {
        m_online[dev] = false;
        for (auto& u : m_upgrades)
            if (u.second.dev == dev)
                u.second.active = false; // the transfer or install is cut
        for (auto& l : m_logins) {
            if (l.second.dev != dev || !l.second.open || l.second.broken)
                continue;
            l.second.broken = true;
            const LONG login = l.first;
            // The frame's disconnect branch.
            Main([this, login] {
                for (const auto& t : Tasks()) {
                    if (t->lLoginHandle != login || t->nSuccess)
                        continue;
                    if (t->nFileSent == 1 && t->nState != CUpgradeTaskInfo::STATE_FINISHED)
                        ui->DisConnect(t->nIndex, login);
                }
            });
        }
    }
    void Return(int dev)
    {
        m_online[dev] = true;
        for (auto& l : m_logins) {
            if (l.second.dev != dev || !l.second.open || !l.second.broken)
                continue;
            l.second.broken = false;
            const LONG login = l.first;
            // The frame's reconnect branch.
            Main([this, login] {
                for (const auto& t : Tasks())
                    if (t->lLoginHandle == login && t->nFileSent == 0)
                        WatchingLogins([&] { ui->StartUpgrade(login, TRUE); });
            });
        }
    }
    std::vector<LONG> Upgrades(int phase)
    {
        std::vector<LONG> found;
        for (const auto& u : m_upgrades)
            if (u.second.active && u.second.phase == phase && m_online[u.second.dev])
                found.push_back(u.first);
        return found;
    }
    // The library's callback; now and then it reports the same thing twice.
    void Callback(LONG login, LONG handle, int total, int sent)
    {
        const int times = Chance(10) ? 2 : 1;
        for (int i = 0; i < times; ++i)
            Main([this, login, handle, total, sent] { ui->Task_UpgradeCallBack_Ret(login, handle, total, sent); });
    }
    std::string Progress()
    {
        const std::vector<LONG> going = Upgrades(1);
        const std::vector<LONG> installing = Upgrades(2);
        if (!installing.empty() && (going.empty() || Chance(30))) {
            // The device's own install percent.
            const LONG handle = installing[size_t(Pick(0, int(installing.size()) - 1))];
            Callback(m_upgrades[handle].login, handle, -1, Pick(0, 100));
            return "device " + std::to_string(m_upgrades[handle].dev) + " installs";
        }
        if (going.empty())
            return "";
        const LONG handle = going[size_t(Pick(0, int(going.size()) - 1))];
        Upgrade& u = m_upgrades[handle];
        u.sent = std::min(kTotal, u.sent + Pick(1, 3) * 250);
        if (u.sent == kTotal)
            u.phase = 2;
        Callback(u.login, handle, int(kTotal), int(u.sent));
        return "device " + std::to_string(u.dev) + " sent " + std::to_string(u.sent);
    }
    std::string Report(bool ok)
    {
        const std::vector<LONG> installing = Upgrades(2);
        if (installing.empty())
            return "";
        const LONG handle = installing[size_t(Pick(0, int(installing.size()) - 1))];
        Upgrade& u = m_upgrades[handle];
        u.active = false;
        const LONG login = u.login;
        const unsigned job = u.job;
        const int times = Chance(10) ? 2 : 1;
        for (int i = 0; i < times; ++i) {
            Main([this, login, handle, ok, job] {
                // Its task has not ended otherwise (a time-out, a drop) by the time the report
                // arrives: the row must end with what the device reports.
                const bool current = Current(job);
                if (ok && current)
                    m_installedBy[job] = true;
                std::shared_ptr<CUpgradeTaskInfo> left;
                for (const auto& l : m_leftInstalling)
                    if (l.second == handle && l.first->nState != CUpgradeTaskInfo::STATE_FINISHED)
                        left = l.first;
                ui->Task_UpgradeCallBack_Ret(login, handle, 0, ok ? -1 : -2);
                const int said = ok ? UPGRADE_SUCCESS : UPGRADE_FAILED;
                if (left && page->Code(left->nRow) != said)
                    Fault("row " + std::to_string(left->nRow) + " shows code " + std::to_string(page->Code(left->nRow))
                          + " though its device, left installing by the stop, reported " + std::to_string(said));
                m_log << "  (job " << job << (current ? "" : ", ended before,") << " reported to the page, row code "
                      << page->Code(m_upgrades[handle].dev) << ")\n";
            });
        }
        return "device " + std::to_string(u.dev) + (ok ? " installed" : " failed its install");
    }
    void Close()
    {
        // The close lets a device past its transfer go: it installs without us.
        m_leftInstalling.clear();
        ui->Stop(true);
        m_closed = true;
        // The program waits for module 1 with only the loops turning: no tick, no device.
        for (int i = 0; i < 2000 && m_fault.empty(); ++i) {
            const bool ran = DeviceLoopOnce() | (m_main.Loop()->ProcessTask() != 0);
            NoteJobs();
            Check();
            if (!ran)
                break;
        }
        if (m_fault.empty() && (page->stopStates.empty() || !page->stopStates.back()))
            Fault("the close never heard that module 1 stopped");
        if (m_fault.empty() && ui->GetRunningCount() != 0)
            Fault("module 1 reported stopped at the close while a task holds a place");
    }

    // The rules after every event.
    void Check()
    {
        const std::vector<std::shared_ptr<CUpgradeTaskInfo>> tasks = Tasks();
        const int places = ui->GetRunningCount();
        if (places > 3)
            Fault(std::to_string(places) + " places taken");
        std::set<const CUpgradeTaskInfo*> listed;
        for (const auto& t : tasks) {
            listed.insert(t.get());
            if (t->nState == CUpgradeTaskInfo::STATE_RUNNING && t->nJob == 0)
                Fault("task of row " + std::to_string(t->nRow) + " running without a place");
            // A device a stop left installing (once the stop has done its work; one it asked to
            // stop ends with the answer): its row says so (no result) until it reports.
            if (t->nState == CUpgradeTaskInfo::STATE_RUNNING && t->nStopped && t->nFileSent == 1 && !ui->IsStopPending()
                && page->Code(t->nRow) != -1)
                Fault("row " + std::to_string(t->nRow) + " shows code " + std::to_string(page->Code(t->nRow))
                      + " while its device installs");
            auto handed = m_handedAtStop.find(t);
            if (handed != m_handedAtStop.end() && handed->second != std::make_pair(t->lJobLogin, t->lJobUpgrade)
                && t->lJobLogin != 0)
                Fault("a job handed a login or upgrade to the task of row " + std::to_string(t->nRow)
                      + " after its stop");
        }
        // A task that held a place stays in the queue until it ends.
        for (const auto& held : m_holding)
            if (!listed.count(held.get()) && held->nState != CUpgradeTaskInfo::STATE_FINISHED)
                Fault("the task of row " + std::to_string(held->nRow) + " went from the queue while it held a place");
        m_holding.clear();
        for (const auto& t : tasks)
            if (t->nJob != 0 && t->nState != CUpgradeTaskInfo::STATE_FINISHED)
                m_holding.push_back(t);
        if (places > 0 && !ui->IsUpgrading())
            Fault("the page is not upgrading while a task holds a place");
        Installing(tasks);
        CheckPeak();
        if (!page->stopStates.empty() && page->stopStates.back())
            m_stopSince = false;
    }

    // After the user's stop (not the close), a device past its transfer installs whatever we
    // do: its task keeps its place until the device reports (or drops, or the time-out ends
    // it), whatever stop answers or results come meanwhile. Judged against the devices
    // themselves, so that a task the stop ended escapes no rule that looks at running tasks.
    void Installing(const std::vector<std::shared_ptr<CUpgradeTaskInfo>>& tasks)
    {
        if (m_closed)
            return;
        if (ui->IsStopping())
            for (const auto& t : tasks)
                if (t->nState == CUpgradeTaskInfo::STATE_RUNNING && t->nStopped && t->nFileSent == 1
                    && DeviceInstalls(t->lUpgradeHandle))
                    m_leftInstalling.emplace(t, t->lUpgradeHandle);
        for (auto it = m_leftInstalling.begin(); it != m_leftInstalling.end();) {
            const CUpgradeTaskInfo& t = *it->first;
            if (t.nState != CUpgradeTaskInfo::STATE_FINISHED) {
                ++it;
                continue;
            }
            if (DeviceInstalls(it->second) && page->Code(t.nRow) != UPGRADE_TIMEOUT)
                Fault("the task of row " + std::to_string(t.nRow) + " ended with code "
                      + std::to_string(page->Code(t.nRow)) + " while its device, left installing by the stop, installs");
            it = m_leftInstalling.erase(it);
        }
    }
    bool DeviceInstalls(LONG handle) const
    {
        auto u = m_upgrades.find(handle);
        return u != m_upgrades.end() && u->second.active && u->second.phase == 2 && m_online[u->second.dev];
    }

    // Every device back, every call let return, every transfer and install allowed to end,
    // ticks until the time-out: every task must have ended and every row say what its device did.
    void Settle()
    {
        m_log << "  (settle)\n";
        for (int d = 0; d < kDevices; ++d)
            if (!m_online[d])
                Return(d);
        for (int round = 0; round < 400 && m_fault.empty(); ++round) {
            bool moved = false;
            while (m_fault.empty() && (DeviceLoopOnce() | (m_main.Loop()->ProcessTask() != 0))) {
                moved = true;
                NoteJobs();
                Check();
            }
            for (const LONG h : Upgrades(1)) {
                Upgrade& u = m_upgrades[h];
                u.sent = kTotal;
                u.phase = 2;
                Main([this, login = u.login, h] { ui->Task_UpgradeCallBack_Ret(login, h, int(kTotal), int(kTotal)); });
                moved = true;
            }
            if (!moved) {
                const std::vector<LONG> installing = Upgrades(2);
                if (!installing.empty()) {
                    Report(true);
                } else if (tick->running) {
                    tick->callback(tick->starts, tick->user);
                } else {
                    break;
                }
            }
        }
        if (!m_fault.empty())
            return;
        // The time-out bounds every task: by now none may wait or hold a place.
        for (const auto& t : Tasks())
            if (t->nState != CUpgradeTaskInfo::STATE_FINISHED)
                Fault("task of row " + std::to_string(t->nRow) + " never ended");
        if (ui->IsUpgrading())
            Fault("the batch never ended");
        if (tick->running)
            Fault("the tick runs on after the batch");
        if (m_stopSince)
            Fault("a stop's batch ended without reporting module 1");
        for (const auto& t : Tasks())
            if (!page->buttons[t->nRow])
                Fault("row " + std::to_string(t->nRow) + " ended without its buttons");
        for (const auto& u : m_upgrades)
            if (u.second.active)
                Fault("an upgrade on device " + std::to_string(u.second.dev) + " left running");
        // A row says what its device did: a task whose own upgrade installed shows success.
        for (const auto& t : Tasks()) {
            bool installed = false;
            for (const auto& j : m_jobTask)
                if (j.second == t && m_installedBy.count(j.first))
                    installed = true;
            bool later = false;
            for (const auto& o : Tasks())
                if (o->nRow == t->nRow && o->nIndex > t->nIndex)
                    later = true;
            if (installed && !later && page->Code(t->nRow) != UPGRADE_SUCCESS)
                Fault("row " + std::to_string(t->nRow) + " shows code " + std::to_string(page->Code(t->nRow)) +
                      " though its device installed");
        }
    }

public:
    std::shared_ptr<RecordingPage> page;
    std::shared_ptr<HandTick::State> tick;
    std::shared_ptr<CUpgradeUILogic> ui;

private:
    TestLoop m_main{ML_MAIN, 2};
    TestLoop m_sdk{ML_SDK, 2};
    DeviceThread m_device;
    std::mt19937 m_rng;
    int m_weights[kKinds] = {};
    std::ostringstream m_log;
    std::string m_fault;
    bool m_closed = false;
    bool m_draining = false;
    std::string m_parkedAt; // the call or post the device thread is blocked in
    int m_roll = 0; // drawn for the parked call when the order lets it return
    bool m_taskRan = false;
    bool m_online[kDevices] = {true, true, true, true, true, true, true};
    LONG m_nextLogin = 100;
    LONG m_nextUpgrade = 5000;
    std::map<LONG, Login> m_logins;
    std::map<LONG, Upgrade> m_upgrades;
    std::map<unsigned, std::shared_ptr<CUpgradeTaskInfo>> m_jobTask;
    std::set<unsigned> m_stoppedJobs;
    // Held, so that no later task takes the address of one gone.
    std::map<std::shared_ptr<CUpgradeTaskInfo>, std::pair<LONG, LONG>> m_handedAtStop;
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> m_holding;
    std::map<unsigned, bool> m_installedBy;
    // Tasks the user's stop left installing, and their devices' upgrades.
    std::map<std::shared_ptr<CUpgradeTaskInfo>, LONG> m_leftInstalling;
    bool m_stopSince = false;
};

LONG ModelWorker::DeviceLogin(const std::string& ip, WORD, const std::string&, const std::string&, bool, int* error)
{
    return m_order->LoginCall(m_job, ip, error);
}
LONG ModelWorker::DeviceStartUpgrade(LONG login, const std::string&)
{
    return m_order->StartCall(m_job, login);
}
BOOL ModelWorker::DeviceSendUpgrade(LONG upgrade)
{
    return m_order->SendCall(m_job, upgrade);
}
BOOL ModelWorker::DeviceStopUpgrade(LONG upgrade)
{
    return m_order->StopCall(upgrade);
}
void ModelWorker::DeviceLogout(LONG login)
{
    m_order->LogoutCall(login);
}
void ModelWorker::PostResult(const std::shared_ptr<CSFTask>& task, const char* name)
{
    m_order->Posted(task, name, m_job);
}

unsigned EnvCount(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return end && *end == '\0' && n > 0 && n < 100000000UL ? static_cast<unsigned>(n) : fallback;
}

} // namespace

TEST(UpgradeRandomOrders, EveryRuleHoldsAfterEveryEvent)
{
    TestApp();
    CConfigRegistry::Instance().nUpdateTimeout_Minute = kTimeoutMinutes;
    const unsigned orders = EnvCount("ORV_RANDOM_ORDERS", 3000);
    const unsigned first = EnvCount("ORV_RANDOM_SEED", 1);
    const bool keepGoing = EnvCount("ORV_RANDOM_KEEP_GOING", 0) != 0;
    // The kept orders first (not when a first seed is asked for), then the random set.
    std::vector<std::pair<unsigned, const int*>> seeds;
    if (!std::getenv("ORV_RANDOM_SEED"))
        for (const auto& f : kFoundOrders)
            seeds.emplace_back(f.seed, f.base);
    const size_t found = seeds.size();
    for (unsigned seed = first; seed < first + orders; ++seed)
        if (std::find(seeds.begin(), seeds.begin() + long(found), std::make_pair(seed, kBase))
            == seeds.begin() + long(found))
            seeds.emplace_back(seed, kBase);
    unsigned failed = 0, ran = 0;
    for (const auto& s : seeds) {
        const unsigned seed = s.first;
        ++ran;
        std::string fault, events, tasks;
        {
            Order order(seed, s.second);
            fault = order.Run(250);
            if (!fault.empty()) {
                events = order.Events();
                tasks = order.Tasks_();
            }
        }
        if (fault.empty())
            continue;
        ++failed;
        if (!keepGoing) {
            ADD_FAILURE() << "seed " << seed << " (order " << ran << "): " << fault << "\nevents:\n" << events
                          << "tasks:\n"
                          << tasks;
            break;
        }
        std::cout << "seed " << seed << " (order " << ran << "): " << fault << "\n";
    }
    EXPECT_EQ(failed, 0u) << "of " << seeds.size() << " orders";
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// Seeded random orders of events fed to the local upgrade scheduler by hand, with a worker
// that works on modelled devices: batches, the user's stop, row upgrades, Refresh, sort and
// filter, drops and returns, transfer progress, device results, ticks, late results and the
// program's close, each as the page and the frame allow them. After every event: at most
// three places and three devices upgrading, no task running without a place, the page
// upgrading while a task holds a place, the batch reported once nothing holds one, no device
// call from a job that is not its task's own; at the end every task has ended within its
// time-out and every row says what its device did.
//
// ORV_RANDOM_ORDERS=N runs N orders instead of the fixed set; ORV_RANDOM_SEED=S starts at
// seed S. A failure prints its seed and its events.
#include "UpgradeTestKit.h"

#include "UpgradeLogic.h"

#include "SFConfigRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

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

class Order;

// The worker of the program with the library calls replaced by the modelled devices: the
// same checks before each device call, the same results in the same order.
class ModelWorker : public CUpgradeLogic {
public:
    ModelWorker(std::weak_ptr<CUpgradeUILogic> owner, Order* order) : CUpgradeLogic(owner), m_owner(owner), m_order(order)
    {
    }
    void Task_StartUpgrade(std::string ip, std::string, std::string, int, std::string mac, std::string, int index, int,
                           unsigned job) override;
    void Task_Stop() override;
    void Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, bool flag) override;
    void Task_CloseStray(LONG loginHandle, LONG upgradeHandle) override;

private:
    std::weak_ptr<CUpgradeUILogic> m_owner;
    Order* m_order;
};

class Order {
public:
    explicit Order(unsigned seed) : m_seed(seed), m_rng(seed)
    {
        Weigh();
        page = std::make_shared<RecordingPage>(kDevices);
        tick = std::make_shared<HandTick::State>();
        ui = CUpgradeUILogic::Create(page, std::make_unique<HandTick>(tick),
                                     [this](std::weak_ptr<CUpgradeUILogic> owner) {
                                         return std::make_shared<ModelWorker>(owner, this);
                                     });
    }
    ~Order()
    {
        // What is still queued holds the scheduler; the next order starts on empty loops.
        RunQueued(m_sdk.Loop());
        RunQueued(m_main.Loop());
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

    // ---- what the worker does on the devices ----
    bool Wanted(const std::shared_ptr<CUpgradeUILogic>& owner, int index, unsigned job)
    {
        const bool wanted = owner && owner->IsJobWanted(index, job);
        if (wanted) {
            // The rule itself, against the records: a job makes a device call only while it is
            // its task's own and no stop went over that task.
            auto it = m_jobTask.find(job);
            const CUpgradeTaskInfo* task = it == m_jobTask.end() ? nullptr : it->second.get();
            if (!task || task->nJob != job || task->nState == CUpgradeTaskInfo::STATE_FINISHED || m_stoppedJobs.count(job))
                Fault("a device call from job " + std::to_string(job) + " after its task's end or its batch's stop");
        }
        return wanted;
    }
    bool HandOver(const std::shared_ptr<CUpgradeUILogic>& owner, int index, unsigned job, LONG login, LONG upgrade)
    {
        const bool taken = owner->HandOver(index, job, login, upgrade);
        if (taken && m_stoppedJobs.count(job))
            Fault("job " + std::to_string(job) + " handed its handles to a stopped task");
        return taken;
    }
    void Job(const std::shared_ptr<CUpgradeUILogic>& owner, const std::string& ip, const std::string& mac, int index,
             unsigned job)
    {
        const int dev = DeviceOf(ip);
        if (!Wanted(owner, index, job))
            return;
        if (dev < 0 || !m_online[dev] || Chance(8)) {
            const int error = dev < 0 || !m_online[dev] ? 8 : Pick(0, 10);
            Main([=] { owner->Task_Login_Ret(ip, mac, 0, index, error, job); });
            return;
        }
        const LONG login = m_nextLogin++;
        m_logins[login].dev = dev;
        if (!HandOver(owner, index, job, login, 0)) {
            Logout(login);
            return;
        }
        Main([=] { owner->Task_Login_Ret(ip, mac, login, index, 0, job); });
        if (Chance(8)) {
            Main([=] { owner->Task_StartUpgrade_Ret(ip, mac, 0, index, job, login); });
            Logout(login);
            Main([=] { owner->Task_Logout_Ret(login, index); });
            return;
        }
        const LONG upgrade = m_nextUpgrade++;
        Upgrade& u = m_upgrades[upgrade];
        u.dev = dev;
        u.login = login;
        u.job = job;
        CheckPeak();
        if (!HandOver(owner, index, job, login, upgrade)) {
            StopUpgrade(upgrade);
            Logout(login);
            Main([=] { owner->Task_Logout_Ret(login, index); });
            return;
        }
        Main([=] { owner->Task_StartUpgrade_Ret(ip, mac, upgrade, index, job, login); });
        if (!Wanted(owner, index, job))
            return;
        const bool sent = !Chance(8);
        if (sent)
            m_upgrades[upgrade].phase = 1;
        Main([=] { owner->Task_SendFile_Ret(ip, mac, sent ? 1 : 0, index, job); });
        if (!sent)
            StopUpgrade(upgrade);
    }
    void Barrier(const std::shared_ptr<CUpgradeUILogic>& owner)
    {
        if (owner)
            Main([owner] { owner->Task_Stop_Ret(); });
    }
    void Stop(const std::shared_ptr<CUpgradeUILogic>& owner, LONG login, LONG upgrade, bool flag)
    {
        StopUpgrade(upgrade);
        if (!owner)
            return;
        const CUpgradeUILogic::LogoutDecision decision = owner->DecideStopLogout(login);
        if (decision == CUpgradeUILogic::NO_TASK)
            return;
        if (decision == CUpgradeUILogic::LOGOUT)
            Logout(login);
        Main([owner, upgrade, flag] { owner->Task_StopUpgrade_Ret(upgrade, 1, flag); });
    }
    void CloseStray(LONG login, LONG upgrade)
    {
        StopUpgrade(upgrade);
        Logout(login);
    }

private:
    // ---- the modelled devices ----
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
    void Main(std::function<void()> f) { PostTaskToLoop(ML_MAIN, CreateTask(std::move(f)), __FILE__, __LINE__, "result", "order"); }
    void Fault(const std::string& what)
    {
        if (m_fault.empty())
            m_fault = what;
    }
    std::vector<std::shared_ptr<CUpgradeTaskInfo>> Tasks() const { return ui->GetTaskList(); }
    // Jobs the scheduler posted since the last look: whose task each is.
    void NoteJobs()
    {
        for (const auto& t : Tasks())
            if (t->nJob != 0 && !m_jobTask.count(t->nJob))
                m_jobTask[t->nJob] = t;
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
    void Queue(int row)
    {
        ui->AddUpgradeTask(0, Ip(row).c_str(), "admin", "pw", Mac(row).c_str(), row, "/tmp/fw.bin", 0);
    }

    // Each order weighs the kinds of event its own way (some it leaves out), so that rare
    // meetings (results held back while ticks run, many stops, no device results) come up.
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
    void Weigh()
    {
        // Device loop, results, batch, stop, row, refresh, sort or filter, drop, return,
        // transfer progress, device result, tick, close.
        static const int kBase[kKinds] = {22, 22, 4, 4, 4, 2, 2, 4, 4, 16, 8, 7, 1};
        static const int kFactor[] = {0, 1, 2, 4};
        for (int k = 0; k < kKinds; ++k) {
            const int f = kFactor[Pick(0, 3)];
            // The loops always turn, or nothing happens at all.
            m_weights[k] = kBase[k] * (k < 2 ? std::max(1, f) : f);
        }
    }

    void Step()
    {
        NoteJobs();
        const int kind = Kind();
        std::string what;
        if (kind == 0) {
            what = m_sdk.Loop()->ProcessTask() ? "device loop" : "";
        } else if (kind == 1) {
            what = m_main.Loop()->ProcessTask() ? "result" : "";
        } else if (kind == 2) {
            if (!ui->IsUpgrading()) {
                std::vector<int> rows;
                for (int r = 0; r < kDevices; ++r)
                    if (Chance(55))
                        rows.push_back(r);
                if (!rows.empty()) {
                    WatchingLogins([&] { ui->LogoutAll(); });
                    for (int r : rows)
                        Queue(r);
                    ui->StartUpgrade(0, FALSE);
                    what = "batch of " + std::to_string(rows.size());
                }
            }
        } else if (kind == 3) {
            if (ui->IsUpgrading() && !ui->IsStopping()) {
                ui->Stop();
                m_stopSince = true;
                what = "stop";
            }
        } else if (kind == 4) {
            const int row = Pick(0, kDevices - 1);
            if (!RowBusy(row) && !(ui->IsUpgrading() && ui->IsStopPending())) {
                Queue(row);
                if (ui->IsUpgrading() && !ui->IsStopping())
                    ui->UpgradeNext();
                else
                    ui->StartUpgrade(0, FALSE);
                what = "row " + std::to_string(row);
            }
        } else if (kind == 5) {
            if (!ui->IsUpgrading()) {
                ui->ClearUpgradeVecTask();
                what = "refresh";
            }
        } else if (kind == 6) {
            if (!ui->IsUpgrading()) {
                WatchingLogins([&] { ui->LogoutAll(); });
                what = Chance(50) ? "sort" : "filter";
            }
        } else if (kind == 7) {
            const int dev = Pick(0, kDevices - 1);
            if (m_online[dev]) {
                Drop(dev);
                what = "drop " + std::to_string(dev);
            }
        } else if (kind == 8) {
            const int dev = Pick(0, kDevices - 1);
            if (!m_online[dev]) {
                Return(dev);
                what = "return " + std::to_string(dev);
            }
        } else if (kind == 9) {
            what = Progress();
        } else if (kind == 10) {
            what = Report(Chance(80));
        } else if (kind == 11) {
            if (tick->running) {
                tick->callback(tick->starts, tick->user);
                what = "tick";
            }
        } else {
            Close();
            what = "close";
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
    std::string Progress()
    {
        const std::vector<LONG> going = Upgrades(1);
        if (going.empty())
            return "";
        const LONG handle = going[size_t(Pick(0, int(going.size()) - 1))];
        Upgrade& u = m_upgrades[handle];
        u.sent = std::min(kTotal, u.sent + Pick(1, 3) * 250);
        if (u.sent == kTotal)
            u.phase = 2;
        const LONG login = u.login;
        const LONG sent = u.sent;
        Main([this, login, handle, sent] { ui->Task_UpgradeCallBack_Ret(login, handle, int(kTotal), int(sent)); });
        return "device " + std::to_string(u.dev) + " sent " + std::to_string(sent);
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
        Main([this, login, handle, ok, job] {
            // Its task has not ended otherwise (a time-out, a drop) by the time the report
            // arrives: the row must end with what the device reports.
            const auto it = m_jobTask.find(job);
            bool current = false;
            for (const auto& t : Tasks())
                current = current || (it != m_jobTask.end() && t == it->second && t->nJob == job &&
                                      t->nState != CUpgradeTaskInfo::STATE_FINISHED);
            if (ok && current)
                m_installedBy[job] = true;
            ui->Task_UpgradeCallBack_Ret(login, handle, 0, ok ? -1 : -2);
            m_log << "  (job " << job << (current ? "" : ", ended before,") << " reported to the page, row code " << page->Code(m_upgrades[handle].dev) << ")\n";
        });
        return "device " + std::to_string(u.dev) + (ok ? " installed" : " failed its install");
    }
    void Close()
    {
        ui->Stop(true);
        m_closed = true;
        // The program waits for module 1 with only the loops turning: no tick, no device.
        for (int i = 0; i < 1000 && m_fault.empty(); ++i) {
            const bool ran = m_sdk.Loop()->ProcessTask() | m_main.Loop()->ProcessTask();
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
        const int places = ui->GetRunningCount();
        if (places > 3)
            Fault(std::to_string(places) + " places taken");
        for (const auto& t : Tasks())
            if (t->nState == CUpgradeTaskInfo::STATE_RUNNING && t->nJob == 0)
                Fault("task of row " + std::to_string(t->nRow) + " running without a place");
        if (places > 0 && !ui->IsUpgrading())
            Fault("the page is not upgrading while a task holds a place");
        CheckPeak();
        if (!page->stopStates.empty() && page->stopStates.back())
            m_stopSince = false;
    }

    // Every device back, every transfer and install allowed to end, ticks until the
    // time-out: every task must have ended and every row say what its device did.
    void Settle()
    {
        m_log << "  (settle)\n";
        for (int d = 0; d < kDevices; ++d)
            if (!m_online[d])
                Return(d);
        for (int round = 0; round < 200 && m_fault.empty(); ++round) {
            bool moved = false;
            while (m_sdk.Loop()->ProcessTask() | m_main.Loop()->ProcessTask()) {
                moved = true;
                NoteJobs();
                Check();
            }
            for (const LONG h : Upgrades(1)) {
                Upgrade& u = m_upgrades[h];
                u.sent = kTotal;
                u.phase = 2;
                const LONG login = u.login;
                Main([this, login, h] { ui->Task_UpgradeCallBack_Ret(login, h, int(kTotal), int(kTotal)); });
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
    unsigned m_seed;
    std::mt19937 m_rng;
    static constexpr int kKinds = 13;
    int m_weights[kKinds] = {};
    std::ostringstream m_log;
    std::string m_fault;
    bool m_closed = false;
    bool m_online[kDevices] = {true, true, true, true, true, true, true};
    LONG m_nextLogin = 100;
    LONG m_nextUpgrade = 5000;
    std::map<LONG, Login> m_logins;
    std::map<LONG, Upgrade> m_upgrades;
    std::map<unsigned, std::shared_ptr<CUpgradeTaskInfo>> m_jobTask;
    std::set<unsigned> m_stoppedJobs;
    std::map<unsigned, bool> m_installedBy;
    bool m_stopSince = false;
};

void ModelWorker::Task_StartUpgrade(std::string ip, std::string, std::string, int, std::string mac, std::string,
                                    int index, int, unsigned job)
{
    m_order->Job(m_owner.lock(), ip, mac, index, job);
}

void ModelWorker::Task_Stop()
{
    m_order->Barrier(m_owner.lock());
}

void ModelWorker::Task_StopUpgrade(LONG loginHandle, LONG upgradeHandle, bool flag)
{
    m_order->Stop(m_owner.lock(), loginHandle, upgradeHandle, flag);
}

void ModelWorker::Task_CloseStray(LONG loginHandle, LONG upgradeHandle)
{
    m_order->CloseStray(loginHandle, upgradeHandle);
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
    for (unsigned seed = first; seed < first + orders; ++seed) {
        Order order(seed);
        const std::string fault = order.Run(250);
        ASSERT_TRUE(fault.empty()) << "seed " << seed << ": " << fault << "\nevents:\n" << order.Events() << "tasks:\n" << order.Tasks_();
    }
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

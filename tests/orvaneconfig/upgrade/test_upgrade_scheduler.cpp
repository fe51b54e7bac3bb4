// The scheduler with every worker result fed by hand: how many jobs go to the device
// loop, what each ending shows on its row, progress, look-ups and the stop job's
// logout decision. The device library is not started, so a job that runs fails at once;
// what counts here is how many of them were queued.
#include "UpgradeTestKit.h"

#include "UpgradeLogic.h"

#include "SFConfigRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace upgradetest;
using namespace LumivoBase;
using searchtest::TestLoop;

namespace {

std::string Ip(int i)
{
    return "127.0.44." + std::to_string(i + 1);
}
std::string Mac(int i)
{
    return "02:00:00:00:44:" + std::to_string(10 + i);
}

class UpgradeScheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's default: settings are never loaded here, and a zero time-out would
        // end every running task at the first tick.
        CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
        page = std::make_shared<RecordingPage>(8);
        tick = std::make_shared<HandTick::State>();
        ui = CUpgradeUILogic::Create(page, std::make_unique<HandTick>(tick));
    }
    void Fill(int count, const char* mac = nullptr)
    {
        for (int i = 0; i < count; ++i)
            ui->AddUpgradeTask(0, Ip(i).c_str(), "admin", "pw", mac ? mac : Mac(i).c_str(), i, "/tmp/fw.bin", 0);
    }
    // Jobs handed to the device loop since the last call (the loop runs them to drop them;
    // their failed results queued on loop 1 are thrown away).
    int Jobs()
    {
        const int n = RunQueued(sdk.Loop());
        DropMain();
        return n;
    }
    void DropMain()
    {
        auto fresh = CSFMessageLoop::Create(2);
        CSFMessageLoopManager::Instance()->AddMessageLoop(fresh, ML_MAIN);
        mainLoop = fresh;
    }
    // A device taken through login, start and send.
    void Running(int i, LONG login)
    {
        ui->Task_Login_Ret(Ip(i), Mac(i), login, i, 0, Task(i).nJob);
        ui->Task_StartUpgrade_Ret(Ip(i), Mac(i), login + 1000, i, Task(i).nJob, Task(i).lLoginHandle);
        ui->Task_SendFile_Ret(Ip(i), Mac(i), 1, i, Task(i).nJob);
    }
    // A batch whose first three (or fewer) devices send, device i on login 100 + i; with
    // refused, device 0's send is refused (it keeps its login) and a fourth device takes its
    // place. Returns how many started at first.
    int StartSending(int devices, bool refused)
    {
        Fill(devices);
        ui->StartUpgrade(0, FALSE);
        const int first = std::min(3, devices);
        EXPECT_EQ(Jobs(), first);
        for (int i = 0; i < first; ++i)
            Running(i, 100 + i);
        if (refused) {
            ui->Task_SendFile_Ret(Ip(0), Mac(0), 0, 0, Task(0).nJob);
            EXPECT_EQ(page->Code(0), UPGRADE_SEND_FAILED);
            if (devices > 3) {
                EXPECT_EQ(Jobs(), 1);
                Running(3, 103);
            }
        }
        return first;
    }
    std::shared_ptr<CSFMessageLoop> MainLoop() { return mainLoop ? mainLoop : main.Loop(); }
    CUpgradeTaskInfo& Task(int i) { return *ui->GetTaskList()[static_cast<size_t>(i)]; }

    TestLoop main{ML_MAIN, 2};
    TestLoop sdk{ML_SDK, 2};
    std::shared_ptr<CSFMessageLoop> mainLoop;
    std::shared_ptr<RecordingPage> page;
    std::shared_ptr<HandTick::State> tick;
    std::shared_ptr<CUpgradeUILogic> ui;
};

struct OrderCase {
    const char* name;
    int devices;
    std::vector<int> endings; // device indices in the order they end
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpgradeWindow : public UpgradeScheduler, public ::testing::WithParamInterface<OrderCase> {};

} // namespace

// Three jobs at the start, one more per ending while devices wait, never more than three
// running; the last ending closes the batch.
TEST_P(UpgradeWindow, ThreeAtATimeWhateverTheOrder)
{
    const OrderCase& c = GetParam();
    Fill(c.devices);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(tick->interval, 60000);
    EXPECT_TRUE(tick->running);
    int started = std::min(3, c.devices);
    EXPECT_EQ(Jobs(), started);
    EXPECT_EQ(ui->GetRunningCount(), started);
    for (int i = 0; i < started; ++i)
        Running(i, 100 + i);
    for (size_t k = 0; k < c.endings.size(); ++k) {
        const int d = c.endings[k];
        ASSERT_LT(d, started) << "case ends a device that never started";
        ui->Task_UpgradeCallBack_Ret(100 + d, 1100 + d, 0, -1);
        const int more = started < c.devices ? 1 : 0;
        EXPECT_EQ(Jobs(), more + 1) << "after ending " << k; // plus the stop of the ended upgrade
        if (more) {
            EXPECT_EQ(Task(started).nState, CUpgradeTaskInfo::STATE_RUNNING);
            Running(started, 100 + started);
            ++started;
        }
        EXPECT_LE(ui->GetRunningCount(), 3);
        EXPECT_EQ(page->Code(d), UPGRADE_SUCCESS);
        EXPECT_EQ(page->buttons[d], true);
        EXPECT_EQ(ui->IsUpgrading(), k + 1 < c.endings.size() ? 1 : 0) << "after ending " << k;
    }
    EXPECT_FALSE(tick->running);
    EXPECT_EQ(page->captionResets, 1);
    ASSERT_EQ(page->headerSort, std::vector<bool>{true});
    // Every device was marked upgraded at the end.
    for (int i = 0; i < c.devices; ++i)
        EXPECT_NE(std::find(page->upgraded.begin(), page->upgraded.end(), Ip(i) + "/" + Mac(i)), page->upgraded.end())
            << i;
}

INSTANTIATE_TEST_SUITE_P(Orders, UpgradeWindow,
                         ::testing::Values(OrderCase{"one", 1, {0}}, OrderCase{"three_reversed", 3, {2, 1, 0}},
                                           OrderCase{"five_in_order", 5, {0, 1, 2, 3, 4}},
                                           OrderCase{"five_mixed", 5, {1, 3, 0, 4, 2}},
                                           OrderCase{"five_newest_first", 5, {2, 3, 4, 1, 0}}));

// A start with nothing to start ends the batch at once instead of leaving it running.
TEST_F(UpgradeScheduler, StartWithNothingToStartEndsTheBatch)
{
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(ui->IsUpgrading(), 0);
    EXPECT_FALSE(tick->running);
    EXPECT_EQ(page->headerSort, std::vector<bool>{true});
    EXPECT_EQ(Jobs(), 0);
}

// A failed login stores the library's error value + 7; the text behind each code.
TEST_F(UpgradeScheduler, LoginErrorsGiveCodeAndText)
{
    struct Case {
        int error;
        int code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 7, L"Login failed."},
        {1, 8, L"Incorrect password."},
        {2, 9, L"Account doesn't exist."},
        {3, 10, L"Login over time."},
        {4, 11, L"Account has been registered."},
        {5, 12, L"Account has been locked."},
        {6, 13, L"Account is in the blacklist."},
        {7, 14, L"System is busy."},
        {8, 15, L"Connection failed."},
        {9, 16, L"Connection failed."},
        {10, 17, L"Exceeded the maximum connections."},
        {11, 7, L"Login failed."},
        {-3, 7, L"Login failed."},
        {0x7FFFFFFF, 7, L"Login failed."},
    };
    for (const Case& c : cases) {
        ui->ClearUpgradeVecTask();
        Fill(1);
        ui->StartUpgrade(0, FALSE);
        ui->Task_Login_Ret(Ip(0), Mac(0), 0, 0, c.error, Task(0).nJob);
        EXPECT_EQ(page->Code(0), c.code) << c.error;
        EXPECT_STREQ(UpgradeErrorText(page->Code(0)), c.text) << c.error;
        EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_FINISHED);
        EXPECT_EQ(Task(0).nSuccess, 0);
    }
    EXPECT_STREQ(UpgradeErrorText(18), L"Login failed.");
    EXPECT_STREQ(UpgradeErrorText(-1), L"Login failed.");
}

// Start and send refusals, a failed install and a completed one, each on its own row.
TEST_F(UpgradeScheduler, EndingsOnTheirRows)
{
    Fill(4);
    ui->StartUpgrade(0, FALSE);
    ui->Task_Login_Ret(Ip(0), Mac(0), 50, 0, 0, Task(0).nJob);
    ui->Task_StartUpgrade_Ret(Ip(0), Mac(0), 0, 0, Task(0).nJob, Task(0).lLoginHandle);
    ui->Task_Login_Ret(Ip(1), Mac(1), 51, 1, 0, Task(1).nJob);
    ui->Task_StartUpgrade_Ret(Ip(1), Mac(1), 951, 1, Task(1).nJob, Task(1).lLoginHandle);
    ui->Task_SendFile_Ret(Ip(1), Mac(1), 0, 1, Task(1).nJob);
    Running(2, 52);
    EXPECT_EQ(page->Note(2), L"Upgrading");
    EXPECT_EQ(ui->IsSendingFile(), 1);
    ui->Task_UpgradeCallBack_Ret(52, 1052, 0, -2);
    Running(3, 53);
    ui->Task_UpgradeCallBack_Ret(53, 1053, 0, -1);
    EXPECT_EQ(page->Code(0), UPGRADE_START_FAILED);
    EXPECT_EQ(page->Code(1), UPGRADE_SEND_FAILED);
    EXPECT_EQ(page->Code(2), UPGRADE_FAILED);
    EXPECT_EQ(page->Code(3), UPGRADE_SUCCESS);
    EXPECT_EQ(Task(3).nFileSent, 1);
    EXPECT_EQ(Task(2).nFileSent, 0);
    EXPECT_EQ(page->upgraded, std::vector<std::string>{Ip(3) + "/" + Mac(3)});
    EXPECT_EQ(ui->IsUpgrading(), 0);
    // Results for indices without a task change nothing.
    ui->Task_Login_Ret("", "", 77, 9, 0, 1);
    ui->Task_StartUpgrade_Ret("", "", 0, -1, 1, 0);
    ui->Task_SendFile_Ret("", "", 0, 4, 1);
    EXPECT_EQ(page->Code(4), -1);
}

// Progress reports: transfer percent in the first half of the bar, the device's own
// percent in the second; unchanged values are not sent again; hostile or late reports
// are dropped.
TEST_F(UpgradeScheduler, ProgressTable)
{
    struct Report {
        int total, sent;
        int bar; // -1: nothing sent to the page
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        int phase, fileSent;
    };
    const Case cases[] = {
        {"half of the file", {{1024, 512, 25}}, 1, 0},
        {"device percent", {{-1, 40, 70}}, 1, 0},
        {"repeats send nothing", {{1024, 512, 25}, {1024, 513, -1}, {-1, 40, 70}, {-1, 40, -1}}, 1, 0},
        {"whole file", {{3000, 1500, 25}, {3000, 3000, 50}}, 2, 1},
        {"float truncation", {{3, 1, 16}, {3, 2, 33}}, 1, 0},
        {"total 0 without a result", {{0, 5, -1}}, 1, 0},
        {"more than the file", {{100, 101, -1}}, 1, 0},
        {"negative sent", {{100, -4, -1}}, 1, 0},
        {"device percent out of range", {{-1, 101, -1}, {-1, -7, -1}}, 1, 0},
        {"unknown total", {{-9, 5, -1}}, 1, 0},
    };
    for (const Case& c : cases) {
        ui->ClearUpgradeVecTask();
        page->progress.clear();
        Fill(1);
        ui->StartUpgrade(0, FALSE);
        Running(0, 60);
        for (const Report& r : c.reports) {
            const size_t before = page->progress.size();
            ui->Task_UpgradeCallBack_Ret(60, 1060, r.total, r.sent);
            if (r.bar < 0) {
                EXPECT_EQ(page->progress.size(), before) << c.name << " " << r.total << "/" << r.sent;
            } else {
                ASSERT_EQ(page->progress.size(), before + 1) << c.name << " " << r.total << "/" << r.sent;
                EXPECT_EQ(page->progress.back(), std::make_pair(0, r.bar)) << c.name;
            }
        }
        EXPECT_EQ(Task(0).nPhase, c.phase) << c.name;
        EXPECT_EQ(Task(0).nFileSent, c.fileSent) << c.name;
        EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING) << c.name;
    }
}

// Reports while stopping, for a finished device or for a login nobody holds are dropped.
TEST_F(UpgradeScheduler, LateReportsAreDropped)
{
    Fill(2);
    ui->StartUpgrade(0, FALSE);
    Running(0, 70);
    Running(1, 71);
    ui->Task_UpgradeCallBack_Ret(70, 1070, 0, -2); // device 0 finished
    Jobs();
    page->progress.clear();
    ui->Task_UpgradeCallBack_Ret(70, 1070, 1024, 512);
    ui->Task_UpgradeCallBack_Ret(70, 1070, 0, -1);
    ui->Task_UpgradeCallBack_Ret(99, 1099, 1024, 512);
    EXPECT_TRUE(page->progress.empty());
    EXPECT_EQ(page->Code(0), UPGRADE_FAILED);
    EXPECT_EQ(Jobs(), 0);
    ui->Stop();
    ui->Task_UpgradeCallBack_Ret(71, 1071, 1024, 512);
    ui->Task_UpgradeCallBack_Ret(71, 1071, 0, -1);
    EXPECT_TRUE(page->progress.empty());
    EXPECT_EQ(page->Code(1), -1);
    EXPECT_EQ(Task(1).nState, CUpgradeTaskInfo::STATE_RUNNING);
}

// The stop job logs out once the whole file reached the device or the user stopped;
// a login no task holds gets no answer at all.
TEST_F(UpgradeScheduler, StopJobLogoutDecision)
{
    struct Case {
        bool haveTask;
        int fileSent;
        bool stopFlag;
        CUpgradeUILogic::LogoutDecision decision;
    };
    const Case cases[] = {
        {true, 0, false, CUpgradeUILogic::KEEP_LOGIN}, {true, 1, false, CUpgradeUILogic::LOGOUT},
        {true, 0, true, CUpgradeUILogic::LOGOUT},      {true, 1, true, CUpgradeUILogic::LOGOUT},
        {false, 0, false, CUpgradeUILogic::NO_TASK},   {false, 1, true, CUpgradeUILogic::NO_TASK},
    };
    for (const Case& c : cases) {
        ui->ClearUpgradeVecTask();
        Fill(2);
        ui->StartUpgrade(0, FALSE);
        Running(0, 80);
        if (c.haveTask)
            Running(1, 81);
        // The first task holding the login decides, whatever its state.
        Task(1).nState = CUpgradeTaskInfo::STATE_FINISHED;
        Task(1).nFileSent = c.fileSent;
        if (c.stopFlag)
            ui->Stop();
        EXPECT_EQ(ui->DecideStopLogout(81), c.decision)
            << c.haveTask << "/" << c.fileSent << "/" << c.stopFlag;
    }
}

TEST_F(UpgradeScheduler, LookUps)
{
    Fill(3);
    ui->AddUpgradeTask(0, Ip(1).c_str(), "admin", "pw", Mac(1).c_str(), 3, "/tmp/fw.bin", 0);
    EXPECT_EQ(ui->FindTask(Ip(1).c_str(), Mac(1).c_str(), 0), 1); // first of the two
    EXPECT_EQ(ui->FindTask(Ip(1).c_str(), Mac(2).c_str(), 0), -1);
    Task(0).lLoginHandle = 5;
    Task(0).nState = CUpgradeTaskInfo::STATE_FINISHED;
    Task(2).lLoginHandle = 5;
    Task(2).lUpgradeHandle = 9;
    EXPECT_EQ(ui->FindTask("", "", 5), 2); // finished tasks are skipped
    EXPECT_EQ(ui->FindTaskByUpgradeHandle(9), 2);
    Task(2).nState = CUpgradeTaskInfo::STATE_FINISHED;
    EXPECT_EQ(ui->FindTask("", "", 5), -1);
    EXPECT_EQ(ui->FindTaskByUpgradeHandle(9), -1);
}

// Texts are cut to their field size - 1; an empty MAC becomes "NULL" when the task starts.
TEST_F(UpgradeScheduler, TextsCutAndEmptyMac)
{
    const std::string longIp(100, '1'), longUser(50, 'u'), longPwd(80, 'p'), longMac(45, 'm');
    ui->AddUpgradeTask(0, longIp.c_str(), longUser.c_str(), longPwd.c_str(), longMac.c_str(), 0, "/tmp/a", 0);
    EXPECT_EQ(std::string(Task(0).szIP), longIp.substr(0, 63));
    EXPECT_EQ(std::string(Task(0).szUser), longUser.substr(0, 31));
    EXPECT_EQ(std::string(Task(0).szPassword), longPwd.substr(0, 63));
    EXPECT_EQ(std::string(Task(0).szMac), longMac.substr(0, 39));
    ui->ClearUpgradeVecTask();
    Fill(4, "");
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 3);
    ui->Task_Login_Ret(Ip(0), "", 0, 0, 1, Task(0).nJob);
    EXPECT_EQ(Jobs(), 1);
    EXPECT_STREQ(Task(3).szMac, "NULL");
    EXPECT_EQ(Task(3).nIndex, 3);
}

// The tick: 60 s, never two at once, posts the minute count; a device running for the
// configured number of ticks ends as timed out and the next one starts.
TEST_F(UpgradeScheduler, TickEndsLongRunners)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 2;
    Fill(4);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(tick->starts, 1);
    EXPECT_EQ(Jobs(), 3);
    Running(0, 90);
    Running(1, 91);
    auto fire = [&] {
        tick->callback(tick->starts, tick->user);
        EXPECT_EQ(RunQueued(MainLoop()), 1);
    };
    fire();
    EXPECT_EQ(Task(0).uMinute, 1u);
    EXPECT_EQ(Task(2).uMinute, 0u); // still waiting for its login
    fire();
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->Code(1), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->Note(0), L"Upgrade timeout");
    EXPECT_EQ(Jobs(), 2 + 1); // two stops and the one device left to start
    EXPECT_EQ(Task(3).nState, CUpgradeTaskInfo::STATE_RUNNING);
    // A new batch replaces the tick (HandTick fails on a second one beside the first).
    ui->ClearUpgradeVecTask();
    Fill(1);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(tick->starts, 2);
    EXPECT_TRUE(tick->running);
}

// The frame checks a task's state before it posts the disconnection; a tick that ends the
// task in between must leave the late disconnection with nothing to do: the task ends
// once, one device starts in its place and the row keeps its time-out.
TEST_F(UpgradeScheduler, DisconnectAfterTickEndedTheTaskIsIgnored)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 2;
    Fill(5);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 3);
    auto fire = [&] {
        tick->callback(tick->starts, tick->user);
        EXPECT_EQ(RunQueued(MainLoop()), 1);
    };
    Running(0, 90);
    Task(0).nFileSent = 1;
    fire();
    Running(1, 91);
    Running(2, 92);
    // The frame saw task 0 running; the minute tick ends it before the posted call runs.
    fire();
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->Code(1), -1);
    EXPECT_EQ(Jobs(), 1 + 1); // its stop and the fourth device
    EXPECT_EQ(ui->GetRunningCount(), 3);

    ui->DisConnect(0);
    EXPECT_EQ(Jobs(), 0) << "no second stop, no fifth device";
    EXPECT_EQ(ui->GetRunningCount(), 3);
    EXPECT_EQ(Task(4).nState, CUpgradeTaskInfo::STATE_WAITING);
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->Note(0), L"Upgrade timeout");

    // A disconnection of a task still running ends it as before.
    ui->DisConnect(1);
    EXPECT_EQ(page->Code(1), UPGRADE_OFFLINE);
    EXPECT_EQ(page->Note(1), L"Device is offline");
    EXPECT_EQ(Jobs(), 1 + 1); // its stop and the fifth device
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

namespace {

struct StopRowCase {
    const char* name;
    int state;
    int phase;
    LONG upgradeHandle;
    int progress;
    const wchar_t* note;
    int code; // -1: no result icon
    int stopJobs;
    bool buttonsBack;
    int stateAfter;
};

void PrintTo(const StopRowCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpgradeStopRow : public UpgradeScheduler, public ::testing::WithParamInterface<StopRowCase> {};

} // namespace

// The second phase of the user's stop on one row: its note and code, whether it is asked
// to stop, and whether the batch ends at once (no answer to wait for).
TEST_P(UpgradeStopRow, SecondPhase)
{
    const StopRowCase& c = GetParam();
    Fill(1);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 1);
    CUpgradeTaskInfo& task = Task(0);
    task.nState = c.state;
    task.nPhase = c.phase;
    task.lLoginHandle = 40;
    task.lUpgradeHandle = c.upgradeHandle;
    task.nProgress = c.progress;

    ui->Stop();
    EXPECT_FALSE(tick->running);
    EXPECT_TRUE(page->stopStates.empty()) << "the first phase waits for the device loop";
    EXPECT_EQ(RunQueued(sdk.Loop()), 1); // the barrier
    EXPECT_EQ(RunQueued(MainLoop()), 1); // its answer runs the second phase

    EXPECT_EQ(page->Note(0), c.note);
    EXPECT_EQ(page->Code(0), c.code);
    EXPECT_EQ(page->buttons.count(0) == 1 && page->buttons[0], c.buttonsBack);
    EXPECT_EQ(task.nPhase, CUpgradeTaskInfo::PHASE_IDLE);
    EXPECT_EQ(task.nState, c.stateAfter);
    ASSERT_FALSE(page->stopStates.empty());
    EXPECT_FALSE(page->stopStates[0]);
    // Nothing to wait for: no stop answer, and no device past its transfer holding its place.
    if (c.stopJobs == 0 && c.stateAfter != CUpgradeTaskInfo::STATE_RUNNING) {
        EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
        EXPECT_EQ(ui->IsUpgrading(), 0);
    } else {
        EXPECT_EQ(page->stopStates, (std::vector<bool>{false}));
        EXPECT_EQ(ui->IsUpgrading(), 1);
    }
    EXPECT_EQ(Jobs(), c.stopJobs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UpgradeStopRow,
    ::testing::Values(StopRowCase{"sending", 1, 1, 501, 30, L"Stop upgrading", UPGRADE_CANCELED, 1, false, 1},
                      // Past its transfer: no stop is sent, the task keeps listening for its own result, and
                      // its row shows no result until the device reports (no "cancelled" while it installs).
                      StopRowCase{"sending_at_100", 1, 1, 501, 100, L"Can't stop upgrading", -1, 0, false, 1},
                      StopRowCase{"file_sent", 1, 2, 501, 100, L"Can't stop upgrading", -1, 0, false, 1},
                      // Its job saw the stop before it sent the file: stopped, and the row says so.
                      StopRowCase{"started_not_sending", 1, 0, 501, 0, L"", UPGRADE_CANCELED, 1, false, 1},
                      StopRowCase{"logged_in_no_upgrade", 1, 0, 0, 0, L"", UPGRADE_CANCELED, 0, true, 2},
                      StopRowCase{"sending_no_upgrade", 1, 1, 0, 30, L"Stop upgrading", UPGRADE_CANCELED, 0, true, 2},
                      StopRowCase{"waiting", 0, 0, 0, 0, L"Cancel Operation", UPGRADE_CANCELED, 0, true, 2},
                      StopRowCase{"finished", 2, 0, 0, 0, L"", -1, 0, false, 2}),
    [](const ::testing::TestParamInfo<StopRowCase>& info) { return std::string(info.param.name); });

// Closing the program while no batch runs still goes through both phases and reports
// the module stopped.
TEST_F(UpgradeScheduler, StopWhileIdleFinishesAtOnce)
{
    ui->Stop();
    EXPECT_EQ(RunQueued(sdk.Loop()), 1);
    EXPECT_EQ(RunQueued(MainLoop()), 1);
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(page->headerSort, (std::vector<bool>{true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);
}

// One device sending, one whose file is sent, one waiting: three notes, code 6 on the two
// that were stopped, and the batch ends when the worker has answered both stops. The device
// whose file was sent is not stopped (it installs anyway): it keeps its login, its row stays
// that of an installing device (no result, its bar following its install) until it reports.
TEST_F(UpgradeScheduler, StopMixedBatchEndsAfterBothAnswers)
{
    Fill(4);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 3);
    Running(0, 60);
    Running(1, 61);
    ui->Task_UpgradeCallBack_Ret(60, 1060, 1000, 300);
    ui->Task_UpgradeCallBack_Ret(61, 1061, 1000, 1000);
    ui->Task_Login_Ret(Ip(2), Mac(2), 0, 2, 1, Task(2).nJob); // device 2 fails: device 3 starts
    EXPECT_EQ(Jobs(), 1);
    ui->Task_Login_Ret(Ip(3), Mac(3), 63, 3, 0, Task(3).nJob);
    ui->Task_StartUpgrade_Ret(Ip(3), Mac(3), 1063, 3, Task(3).nJob, Task(3).lLoginHandle);
    // Device 3 running without its send result yet; a later row, never started, waits.
    ui->AddUpgradeTask(0, Ip(4).c_str(), "admin", "pw", Mac(4).c_str(), 4, "/tmp/fw.bin", 0);

    ui->Stop();
    EXPECT_EQ(RunQueued(sdk.Loop()), 1);
    EXPECT_EQ(RunQueued(MainLoop()), 1);
    EXPECT_EQ(page->Note(0), L"Stop upgrading");
    EXPECT_EQ(page->Note(1), L"Can't stop upgrading");
    EXPECT_EQ(page->Note(4), L"Cancel Operation");
    for (int row : {0, 4})
        EXPECT_EQ(page->Code(row), UPGRADE_CANCELED) << "row " << row;
    EXPECT_EQ(page->Code(1), -1) << "a device that installs shown as cancelled";
    EXPECT_FALSE(page->buttons.count(1) && page->buttons[1]) << "its bar gave way to the Upgrade button";
    EXPECT_EQ(page->Code(2), UPGRADE_LOGIN_FAILED + 1);
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false}));
    EXPECT_TRUE(tick->running) << "the time-out bounds the wait for device 1";

    // The worker runs the two stops and answers each on loop 1. Device 1 still installs: it
    // holds its place, so the batch goes on after the last answer.
    EXPECT_EQ(RunQueued(sdk.Loop()), 2);
    auto main1 = MainLoop();
    EXPECT_TRUE(main1->ProcessTask());
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false})) << "ended before the last answer";
    EXPECT_EQ(ui->IsUpgrading(), 1);
    EXPECT_TRUE(main1->ProcessTask());
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false})) << "ended while device 1 installs";
    EXPECT_EQ(ui->IsUpgrading(), 1);
    EXPECT_EQ(ui->GetRunningCount(), 1);
    for (int i : {0, 3}) {
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << "task " << i;
        EXPECT_EQ(Task(i).lUpgradeHandle, 0) << "task " << i;
        EXPECT_TRUE(page->buttons[i]) << "row " << i;
    }
    EXPECT_EQ(RunQueued(main1), 0);
    EXPECT_EQ(Task(1).nState, CUpgradeTaskInfo::STATE_RUNNING);
    // Nothing is left to stop: the batch button comes back (a click is refused in words).
    EXPECT_GT(page->installWaits, 0);
    EXPECT_EQ(ui->IsLeftInstalling(), 1);
    EXPECT_EQ(Task(1).lUpgradeHandle, 1061);

    // Its install goes on and its bar with it (50 to 100 while the device installs).
    ui->Task_UpgradeCallBack_Ret(61, 1061, -1, 40);
    ASSERT_FALSE(page->progress.empty());
    EXPECT_EQ(page->progress.back(), std::make_pair(1, 70));
    EXPECT_EQ(page->Code(1), -1);

    // Device 1 installs and reports: its row shows what it reports, and its login is closed.
    ui->Task_UpgradeCallBack_Ret(61, 1061, 0, -1);
    EXPECT_EQ(page->Code(1), UPGRADE_SUCCESS);
    EXPECT_EQ(page->Note(1), L"Can't stop upgrading");
    EXPECT_EQ(Task(1).nState, CUpgradeTaskInfo::STATE_FINISHED);
    EXPECT_TRUE(page->buttons[1]);
    EXPECT_EQ(ui->DecideStopLogout(61), CUpgradeUILogic::LOGOUT);
    EXPECT_EQ(Jobs(), 1);
    EXPECT_FALSE(tick->running);
    // Its place was the last: the batch ends now, module 1 is reported, sorting comes back.
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);
    EXPECT_EQ(ui->GetRunningCount(), 0);
    EXPECT_EQ(page->headerSort.back(), true);
}

// A transfer whose end the device confirmed before the stop but that is heard after it: the
// device installs, so its row shows no result (not "cancelled") until the device reports, and
// no stop is asked of it.
TEST_F(UpgradeScheduler, TransferEndHeardAfterTheStopLeavesTheRowInstalling)
{
    Fill(1);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 1);
    Running(0, 60);
    ui->Task_UpgradeCallBack_Ret(60, 1060, 1000, 500);
    ui->Stop();
    ui->Task_UpgradeCallBack_Ret(60, 1060, 1000, 1000);
    EXPECT_EQ(RunQueued(sdk.Loop()), 1);
    EXPECT_EQ(RunQueued(MainLoop()), 1);
    EXPECT_EQ(page->Code(0), -1);
    EXPECT_EQ(page->Note(0), L"Can't stop upgrading");
    EXPECT_EQ(ui->GetRunningCount(), 1);
    EXPECT_EQ(Jobs(), 0) << "a stop asked of a device that installs";
    ui->Task_UpgradeCallBack_Ret(60, 1060, 0, -1);
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
}

// A stop that finds devices past their transfer: each row ends with what its device reports,
// success or failure, whether the report comes before or after the second phase; a device
// still sending at the stop is stopped and later reports of it are dropped.
TEST_F(UpgradeScheduler, StoppedBatchShowsTheResultEachDeviceReports)
{
    struct Case {
        const char* name;
        int sentOf1000;   // transfer when the stop comes
        int report;       // -1 success, -2 failure
        bool beforeSecondPhase;
        int code;         // the row's code at the end
        int lateSent = 0; // a transfer report sent before the stop, heard after it
    } cases[] = {
        {"installed_after_stop", 1000, -1, false, UPGRADE_SUCCESS},
        {"install_failed_after_stop", 1000, -2, false, UPGRADE_FAILED},
        {"installed_between_phases", 1000, -1, true, UPGRADE_SUCCESS},
        {"still_sending_is_stopped", 400, -1, false, UPGRADE_CANCELED},
        // The transfer's last report was on its way when the user stopped: the device
        // installs, and its row says so.
        {"transfer_end_heard_after_stop", 750, -1, false, UPGRADE_SUCCESS, 1000},
        {"transfer_end_heard_after_stop_then_failed", 750, -2, true, UPGRADE_FAILED, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->ClearUpgradeVecTask();
        Fill(1);
        ui->StartUpgrade(0, FALSE);
        Jobs();
        Running(0, 90);
        ui->Task_UpgradeCallBack_Ret(90, 1090, 1000, c.sentOf1000);
        ui->Stop();
        if (c.lateSent)
            ui->Task_UpgradeCallBack_Ret(90, 1090, 1000, c.lateSent);
        EXPECT_EQ(RunQueued(sdk.Loop()), 1);
        if (c.beforeSecondPhase)
            ui->Task_UpgradeCallBack_Ret(90, 1090, 0, c.report);
        EXPECT_EQ(RunQueued(MainLoop()), 1); // the second phase
        RunQueued(sdk.Loop());               // stop jobs of the second phase, if any
        RunQueued(MainLoop());
        if (!c.beforeSecondPhase)
            ui->Task_UpgradeCallBack_Ret(90, 1090, 0, c.report);
        EXPECT_EQ(page->Code(0), c.code);
        EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_FINISHED);
        EXPECT_EQ(ui->IsUpgrading(), 0);
        Jobs();
    }
}

namespace {

struct StopAnswerCase {
    const char* name;
    bool flag;
    bool stopping;
    int pending;           // stop requests of the second phase still out
    bool othersFinished;   // the other task has ended
    LONG handle;           // the answer's upgrade handle (task 0 holds 800)
    bool taskEnds;         // task 0 state 2, handle 0, buttons back
    bool batchEnds;
};

void PrintTo(const StopAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpgradeStopAnswer : public UpgradeScheduler, public ::testing::WithParamInterface<StopAnswerCase> {};

} // namespace

// The worker's answer to a stop, by who asked (flag), whether the user stopped, and how many
// answers are still awaited.
TEST_P(UpgradeStopAnswer, Table)
{
    const StopAnswerCase& c = GetParam();
    Fill(2);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 2);
    Running(0, 80);
    Running(1, 81);
    Task(0).lUpgradeHandle = 800;
    if (c.stopping) {
        // The second phase sends one stop per running task with an upgrade handle.
        if (c.pending < 2)
            Task(1).lUpgradeHandle = 0;
        if (c.pending < 1)
            Task(0).nState = CUpgradeTaskInfo::STATE_FINISHED;
        ui->Stop();
        RunQueued(sdk.Loop());
        RunQueued(MainLoop());
        EXPECT_EQ(Jobs(), c.pending);
        if (c.pending < 1) {
            // Nothing was awaited and the batch already ended; start counting again from here.
            ASSERT_EQ(page->stopStates, (std::vector<bool>{false, true}));
            Task(0).nState = CUpgradeTaskInfo::STATE_RUNNING;
        }
    }
    if (c.othersFinished)
        Task(1).nState = CUpgradeTaskInfo::STATE_FINISHED;
    page->stopStates.clear();
    page->buttons.clear();

    ui->Task_StopUpgrade_Ret(c.handle, 1, c.flag);
    EXPECT_EQ(Task(0).nState == CUpgradeTaskInfo::STATE_FINISHED, c.taskEnds);
    EXPECT_EQ(Task(0).lUpgradeHandle == 0, c.taskEnds);
    EXPECT_EQ(page->buttons.count(0) == 1, c.taskEnds);
    EXPECT_EQ(page->stopStates, c.batchEnds ? std::vector<bool>{true} : std::vector<bool>{});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpgradeStopAnswer,
    ::testing::Values(
        StopAnswerCase{"result_stop_others_running", true, false, 0, false, 800, false, false},
        StopAnswerCase{"user_stop_first_of_two", false, true, 2, false, 800, true, false},
        StopAnswerCase{"user_stop_last_answer", false, true, 1, true, 800, true, true},
        // A stray answer: task 0 runs (holds a place), so the batch does not end on it.
        StopAnswerCase{"user_stop_nothing_pending", false, true, 0, false, 800, false, false},
        StopAnswerCase{"user_stop_unknown_handle", false, true, 2, false, 999, false, false},
        // The last answer is for a task that ended meanwhile (its own result, a time-out):
        // it still counts, or the batch would never finish; here task 0 still holds its
        // place, so the batch ends only with it (UpgradeScheduler.StopAnswerOfATaskEndedMeanwhile).
        StopAnswerCase{"user_stop_last_answer_of_an_ended_task", false, true, 1, true, 999, false, false},
        StopAnswerCase{"late_answer_in_new_batch", false, false, 0, false, 800, true, false}),
    [](const ::testing::TestParamInfo<StopAnswerCase>& info) { return std::string(info.param.name); });

// A result stop's answer ends the batch once every task has ended.
TEST_F(UpgradeScheduler, ResultStopAnswerEndsFinishedBatch)
{
    Fill(1);
    ui->StartUpgrade(0, FALSE);
    Jobs();
    Running(0, 85);
    ui->Task_UpgradeCallBack_Ret(85, 1085, 1000, 200); // still sending
    Task(0).nState = CUpgradeTaskInfo::STATE_FINISHED;
    ui->Task_StopUpgrade_Ret(1085, 1, true);
    EXPECT_EQ(page->stopStates, (std::vector<bool>{true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);
}

// After a stop, a single-row Upgrade queues that row and starts it alone: the rows the stop
// cancelled, waiting or without an upgrade, are not started again.
TEST_F(UpgradeScheduler, UpgradeAfterStopStartsOnlyTheNewRow)
{
    Fill(5);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 3);
    Running(0, 50);
    ui->Task_Login_Ret(Ip(1), Mac(1), 51, 1, 0, Task(1).nJob); // logged in, no upgrade yet
    ui->Stop();
    RunQueued(sdk.Loop());
    RunQueued(MainLoop());
    EXPECT_EQ(RunQueued(sdk.Loop()), 1); // the one stop
    EXPECT_EQ(RunQueued(MainLoop()), 1); // its answer ends the batch
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    for (int i : {0, 1, 2, 3, 4})
        EXPECT_EQ(Task(i).nState, CUpgradeTaskInfo::STATE_FINISHED) << "task " << i;

    ui->AddUpgradeTask(0, Ip(6).c_str(), "admin", "pw", Mac(6).c_str(), 6, "/tmp/fw.bin", 0);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(ui->IsStopping(), 0);
    EXPECT_TRUE(tick->running);
    EXPECT_EQ(RunQueued(sdk.Loop()), 1);
    EXPECT_EQ(ui->GetRunningCount(), 1);
    EXPECT_EQ(ui->GetCurrentIndex(), 5);
    DropMain();
}

// A restart counts its minutes afresh (the lost attempt's minutes would time the new one out
// before its login answered), and the limit is read at every tick.
TEST_F(UpgradeScheduler, TickCountStartsAfreshAtARestartAndLimitReadEachTick)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 5;
    Fill(2);
    ui->StartUpgrade(0, FALSE);
    EXPECT_EQ(Jobs(), 2);
    Running(0, 90);
    Running(1, 91);
    auto fire = [&] {
        tick->callback(tick->starts, tick->user);
        EXPECT_EQ(RunQueued(MainLoop()), 1);
    };
    fire();
    fire();
    EXPECT_EQ(Task(0).uMinute, 2u);

    // Device 0 comes back before its whole file arrived: old login closed, job again.
    ui->StartUpgrade(90, TRUE);
    EXPECT_EQ(page->resetRows, (std::vector<int>{0}));
    EXPECT_EQ(Task(0).lLoginHandle, 0);
    EXPECT_EQ(Task(0).uMinute, 0u);
    EXPECT_EQ(Jobs(), 1);
    EXPECT_EQ(ui->GetRunningCount(), 2);
    ui->Task_Login_Ret(Ip(0), Mac(0), 190, 0, 0, Task(0).nJob);

    CConfigRegistry::Instance().nUpdateTimeout_Minute = 3;
    fire();
    EXPECT_EQ(page->Code(1), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->Code(0), -1) << "timed out by the minutes of its lost attempt";
    EXPECT_EQ(Task(0).uMinute, 1u);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 2;
    fire();
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(page->Note(0), L"Upgrade timeout");
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// A device that comes back before its whole file arrived starts over on a new login. A
// running one holds one of the counted places and starts over on it, also with three
// counted; one that ended with its login kept (here a refused send) needs a free place and
// takes it, and without one is left as it is.
TEST_F(UpgradeScheduler, ReturningDeviceRestartsOnItsOwnPlace)
{
    const struct {
        const char* name;
        int devices;
        bool ended; // device 0 ended with a refused send before it came back
        bool restarts;
        int running; // counted afterwards
    } cases[] = {
        {"running, three counted", 3, false, true, 3},
        {"running, two counted", 2, false, true, 2},
        {"ended, a place free", 2, true, true, 2},
        {"ended, three others counted", 4, true, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int first = StartSending(c.devices, c.ended);
        ASSERT_EQ(Task(0).lLoginHandle, 100);
        ui->StartUpgrade(100, TRUE);
        EXPECT_EQ(Jobs(), c.restarts ? 1 : 0);
        EXPECT_EQ(page->resetRows, c.restarts ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_EQ(Task(0).lLoginHandle, c.restarts ? 0 : 100);
        EXPECT_EQ(ui->GetRunningCount(), c.running);
        EXPECT_EQ(Task(0).nState, c.restarts ? CUpgradeTaskInfo::STATE_RUNNING : CUpgradeTaskInfo::STATE_FINISHED);
        if (!c.restarts)
            continue;
        // The new job's login and the device's success end it on that place: the batch ends
        // once the others have, with nothing counted.
        ui->Task_Login_Ret(Ip(0), Mac(0), 200, 0, 0, Task(0).nJob);
        for (int i = 0; i < first; ++i) {
            const LONG login = i == 0 ? 200 : 100 + i;
            ui->Task_UpgradeCallBack_Ret(login, login + 1000, 0, -1);
        }
        Jobs();
        EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
        EXPECT_EQ(ui->GetRunningCount(), 0);
        EXPECT_EQ(ui->IsUpgrading(), 0);
    }
}

// A device that comes back before its whole file arrived, by when the user stopped: while
// the stop is under way or after it, the return restarts nothing and touches neither the
// row nor the tick; the stop ends the batch, reports the module stopped and leaves no place
// taken. Without a stop it starts over, on its own place or on a free one, with nothing of
// the lost attempt kept and without restarting the running batch's tick.
TEST_F(UpgradeScheduler, ReturnAgainstTheStop)
{
    enum Stop { kNoStop, kStopPending, kStopDone };
    const struct {
        const char* name;
        int devices;
        bool ended; // device 0 ended with a refused send, its login kept; else it was sending
        Stop stop;
        bool restarts;
    } cases[] = {
        {"sending, back while the stop is pending", 4, false, kStopPending, false},
        {"send refused, back while the stop is pending", 4, true, kStopPending, false},
        {"send refused, back after the stop", 4, true, kStopDone, false},
        {"sending, back in a running batch", 4, false, kNoStop, true},
        {"send refused, back after the batch ended", 1, true, kNoStop, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int first = StartSending(c.devices, c.ended);
        if (!c.ended)
            ui->Task_UpgradeCallBack_Ret(100, 1100, 1000, 300);
        tick->callback(tick->starts, tick->user);
        ASSERT_EQ(RunQueued(MainLoop()), 1);
        const int ticksBefore = tick->starts;

        // The stop: its barrier, the second phase, one stop per sending device and their
        // answers. Nothing else may reach the device loop.
        int deviceLoop = 0;
        auto stop = [&] {
            ui->Stop();
            if (c.stop == kStopPending)
                ui->StartUpgrade(100, TRUE); // back before the barrier answered
            deviceLoop += RunQueued(sdk.Loop());
            RunQueued(MainLoop());
            deviceLoop += RunQueued(sdk.Loop());
            RunQueued(MainLoop());
        };
        page->buttons.clear();
        page->resetRows.clear();
        if (c.stop != kNoStop)
            stop();
        if (c.stop != kStopPending)
            ui->StartUpgrade(100, TRUE);

        if (!c.restarts) {
            deviceLoop += RunQueued(sdk.Loop());
            EXPECT_EQ(deviceLoop, 1 + 3) << "the barrier and three stops, no job";
            EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true})) << "module 1 reported stopped";
            EXPECT_EQ(ui->IsUpgrading(), 0);
            EXPECT_EQ(ui->IsStopping(), 1);
            EXPECT_EQ(ui->GetRunningCount(), 0);
            EXPECT_FALSE(tick->running);
            EXPECT_TRUE(page->resetRows.empty());
            EXPECT_TRUE(page->startStates.empty());
            EXPECT_TRUE(page->buttons.count(0) == 0 || page->buttons[0]) << "the row keeps its Upgrade button";
            EXPECT_EQ(page->Code(0), c.ended ? UPGRADE_SEND_FAILED : UPGRADE_CANCELED);
            continue;
        }
        const bool revived = c.devices == 1;
        EXPECT_EQ(Jobs(), 1);
        EXPECT_EQ(page->resetRows, std::vector<int>{0});
        EXPECT_EQ(page->buttons[0], false);
        EXPECT_EQ(page->startStates, std::vector<bool>{true});
        EXPECT_EQ(ui->IsUpgrading(), 1);
        EXPECT_TRUE(tick->running);
        EXPECT_EQ(tick->starts, ticksBefore + (revived ? 1 : 0)) << "the others' minutes go on";
        EXPECT_EQ(ui->GetRunningCount(), first);
        const CUpgradeTaskInfo& t = Task(0);
        EXPECT_EQ(t.nState, CUpgradeTaskInfo::STATE_RUNNING);
        EXPECT_EQ(t.lLoginHandle, 0);
        EXPECT_EQ(t.lUpgradeHandle, 0) << "a stop now would go to the lost upgrade";
        EXPECT_EQ(t.nPhase, CUpgradeTaskInfo::PHASE_IDLE);
        EXPECT_EQ(t.nProgress, 0);
        EXPECT_EQ(t.uMinute, 0u);
        // The new attempt succeeds, the others too: the batch ends with no place taken.
        ui->Task_Login_Ret(Ip(0), Mac(0), 200, 0, 0, Task(0).nJob);
        for (int i = 0; i < first; ++i) {
            const LONG login = i == 0 ? 200 : 100 + i;
            ui->Task_UpgradeCallBack_Ret(login, login + 1000, 0, -1);
        }
        if (c.devices > first) { // device 3 took the first free place
            Running(3, 103);
            ui->Task_UpgradeCallBack_Ret(103, 1103, 0, -1);
        }
        Jobs();
        EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
        EXPECT_EQ(ui->GetRunningCount(), 0);
        EXPECT_EQ(ui->IsUpgrading(), 0);
    }
}

// A stop leaves a device past its transfer installing; the user then upgrades rows one at a
// time. That device still holds its place: two rows start beside it, the third waits for
// its result, and never do more than three run.
TEST_F(UpgradeScheduler, RowsAfterAStopWaitForTheDeviceStillInstalling)
{
    Fill(3);
    ui->StartUpgrade(0, FALSE);
    ASSERT_EQ(Jobs(), 3);
    for (int i = 0; i < 3; ++i)
        Running(i, 100 + i);
    ui->Task_UpgradeCallBack_Ret(100, 1100, 1000, 1000); // device 0 installs
    ui->Task_UpgradeCallBack_Ret(101, 1101, 1000, 300);
    ui->Task_UpgradeCallBack_Ret(102, 1102, 1000, 300);
    ui->Stop();
    ASSERT_EQ(RunQueued(sdk.Loop()), 1);
    ASSERT_EQ(RunQueued(MainLoop()), 1);
    ASSERT_EQ(RunQueued(sdk.Loop()), 2); // devices 1 and 2 are stopped
    ASSERT_EQ(RunQueued(MainLoop()), 2);
    // Device 0 holds its place: the page is still upgrading, the stop has done its work.
    ASSERT_EQ(page->stopStates, (std::vector<bool>{false}));
    ASSERT_EQ(ui->IsUpgrading(), 1);
    ASSERT_EQ(ui->IsStopPending(), 0);
    ASSERT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_RUNNING);
    EXPECT_EQ(ui->GetRunningCount(), 1);

    // Rows 3 to 6, one Upgrade each, as the page queues them (the first starts anew after
    // the stop, the others join it).
    const int jobs[] = {1, 1, 0, 0};
    for (int row = 3; row <= 6; ++row) {
        SCOPED_TRACE(row);
        ui->AddUpgradeTask(0, Ip(row).c_str(), "admin", "pw", Mac(row).c_str(), row, "/tmp/fw.bin", 0);
        if (ui->IsUpgrading() && !ui->IsStopping())
            ui->UpgradeNext();
        else
            ui->StartUpgrade(0, FALSE);
        EXPECT_EQ(Jobs(), jobs[row - 3]);
        EXPECT_EQ(ui->GetRunningCount(), std::min(3, row - 1));
        if (jobs[row - 3])
            Running(row, 100 + row);
    }
    // Device 0's own result frees its place: row 5 starts (beside its stop job).
    ui->Task_UpgradeCallBack_Ret(100, 1100, 0, -1);
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    EXPECT_EQ(Jobs(), 2);
    EXPECT_EQ(Task(5).nState, CUpgradeTaskInfo::STATE_RUNNING);
    EXPECT_EQ(Task(6).nState, CUpgradeTaskInfo::STATE_WAITING);
    EXPECT_EQ(ui->GetRunningCount(), 3);
}

// A restarted device times out before its new login answers: it stays ended whatever its
// job answers late (the job itself makes no device call once its task has ended; the
// device suite shows it). A login, start or send result that comes anyway neither revives
// the task nor frees a place twice, and an upgrade it started is stopped.
TEST_F(UpgradeScheduler, TimedOutRestartStaysEnded)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 2;
    Fill(4);
    ui->StartUpgrade(0, FALSE);
    ASSERT_EQ(Jobs(), 3);
    Running(0, 100);
    ui->Task_UpgradeCallBack_Ret(100, 1100, 1000, 300);
    ui->StartUpgrade(100, TRUE);
    const unsigned restartJob = Task(0).nJob;
    Running(1, 101);
    Running(2, 102);
    // Its new login does not answer for two ticks: all three time out at the second.
    for (int t = 0; t < 2; ++t) {
        tick->callback(tick->starts, tick->user);
        ASSERT_EQ(RunQueued(MainLoop()), 1);
    }
    ASSERT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(Jobs(), 1 + 3 + 1); // the restart, three stops, device 3
    Running(3, 103);
    ASSERT_EQ(ui->GetRunningCount(), 1);

    // The restart's job answers late, as if it had passed its check just before the tick.
    ui->Task_Login_Ret(Ip(0), Mac(0), 200, 0, 0, restartJob);
    EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_FINISHED);
    ui->Task_StartUpgrade_Ret(Ip(0), Mac(0), 1200, 0, restartJob, 200);
    EXPECT_EQ(Jobs(), 1) << "the upgrade it started is stopped";
    ui->Task_SendFile_Ret(Ip(0), Mac(0), 0, 0, restartJob);
    ui->Task_UpgradeCallBack_Ret(200, 1200, 1000, 500);
    EXPECT_EQ(Task(0).nState, CUpgradeTaskInfo::STATE_FINISHED);
    EXPECT_EQ(page->Code(0), UPGRADE_TIMEOUT);
    EXPECT_EQ(ui->GetRunningCount(), 1);
    int running = 0;
    for (const auto& t : ui->GetTaskList())
        running += t->nState == CUpgradeTaskInfo::STATE_RUNNING ? 1 : 0;
    EXPECT_EQ(running, 1);
    EXPECT_EQ(Jobs(), 0);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

// The stop asks a sending device to stop; before the answer comes, the device left installing
// reports and the sending one times out. The batch ends with the answer, not before, and the
// tick restarted for the installing device stops with it.
TEST_F(UpgradeScheduler, StopAnswerOfATaskEndedMeanwhile)
{
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 1;
    Fill(2);
    ui->StartUpgrade(0, FALSE);
    ASSERT_EQ(Jobs(), 2);
    Running(0, 100);
    Running(1, 101);
    ui->Task_UpgradeCallBack_Ret(100, 1100, 1000, 1000); // device 0 installs
    ui->Task_UpgradeCallBack_Ret(101, 1101, 1000, 300);
    ui->Stop();
    ASSERT_EQ(RunQueued(sdk.Loop()), 1);
    ASSERT_EQ(RunQueued(MainLoop()), 1);
    ASSERT_TRUE(tick->running) << "the time-out bounds device 0's install";
    auto stopJob = sdk.Loop();
    ASSERT_EQ(page->stopStates, (std::vector<bool>{false}));

    ui->Task_UpgradeCallBack_Ret(100, 1100, 0, -1);
    EXPECT_EQ(page->Code(0), UPGRADE_SUCCESS);
    tick->callback(tick->starts, tick->user);
    ASSERT_EQ(RunQueued(MainLoop()), 1);
    EXPECT_EQ(page->Code(1), UPGRADE_TIMEOUT);
    EXPECT_EQ(ui->GetRunningCount(), 0);
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false})) << "ended before the stop's answer";
    EXPECT_EQ(ui->IsStopPending(), 1);

    // The worker answers the stop (and the two result stops) on loop 1.
    EXPECT_EQ(RunQueued(stopJob), 3);
    RunQueued(MainLoop());
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);
    EXPECT_FALSE(tick->running);
    CConfigRegistry::Instance().nUpdateTimeout_Minute = 20;
}

namespace {

// The program's worker on a device that answers every call; the calls are listed, and the
// user's Stop lands on the UI thread just as the job has posted a given result (the job goes
// on on its own thread meanwhile).
class StopLandsAtPost : public CUpgradeLogic {
public:
    StopLandsAtPost(std::weak_ptr<CUpgradeUILogic> owner, std::string stopAt)
        : CUpgradeLogic(owner), m_ui(std::move(owner)), m_stopAt(std::move(stopAt))
    {
    }
    std::vector<std::string> calls;

protected:
    LONG DeviceLogin(const std::string&, WORD, const std::string&, const std::string&, bool, int*) override
    {
        calls.push_back("login");
        return 100;
    }
    LONG DeviceStartUpgrade(LONG, const std::string&) override
    {
        calls.push_back("start");
        return 1100;
    }
    BOOL DeviceSendUpgrade(LONG) override
    {
        calls.push_back("send");
        return TRUE;
    }
    BOOL DeviceStopUpgrade(LONG) override
    {
        calls.push_back("stop");
        return TRUE;
    }
    void DeviceLogout(LONG) override { calls.push_back("logout"); }
    void PostResult(const std::shared_ptr<CSFTask>& task, const char* name) override
    {
        CUpgradeLogic::PostResult(task, name);
        if (m_stopAt == name)
            if (std::shared_ptr<CUpgradeUILogic> ui = m_ui.lock())
                ui->Stop();
    }

private:
    std::weak_ptr<CUpgradeUILogic> m_ui;
    std::string m_stopAt;
};

struct StopAtPostCase {
    const char* name;
    const char* stopAt; // the result just posted when the Stop lands
    std::vector<std::string> deviceCalls; // what reaches the device, in order
};

void PrintTo(const StopAtPostCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpgradeStopInJob : public UpgradeScheduler, public ::testing::WithParamInterface<StopAtPostCase> {};

} // namespace

// A Stop that lands after the job handed its login (or its upgrade) over is looked at before
// the next device call: no start (no send) reaches the device after the Stop, the job closes
// what it opened, the row says "cancelled" and the batch ends.
TEST_P(UpgradeStopInJob, NoCallReachesTheDeviceAfterTheStop)
{
    const StopAtPostCase& c = GetParam();
    std::shared_ptr<StopLandsAtPost> worker;
    ui = CUpgradeUILogic::Create(page, std::make_unique<HandTick>(tick), [&](std::weak_ptr<CUpgradeUILogic> owner) {
        worker = std::make_shared<StopLandsAtPost>(owner, c.stopAt);
        return worker;
    });
    Fill(1);
    ui->StartUpgrade(0, FALSE);
    // The job, then the stop's barrier and the stops it asks for, and their results on loop 1.
    for (int i = 0; i < 5 && (RunQueued(sdk.Loop()) | RunQueued(MainLoop())); ++i) {
    }
    EXPECT_EQ(worker->calls, c.deviceCalls);
    EXPECT_EQ(page->Code(0), UPGRADE_CANCELED);
    EXPECT_TRUE(page->buttons[0]);
    EXPECT_EQ(page->stopStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(ui->IsUpgrading(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, UpgradeStopInJob,
    ::testing::Values(StopAtPostCase{"after_the_login", "CUpgradeUILogic::Task_Login_Ret", {"login", "logout"}},
                      // The upgrade is the scheduler's by then: the stop's second phase stops it.
                      StopAtPostCase{"after_the_start",
                                     "CUpgradeUILogic::Task_StartUpgrade_Ret",
                                     {"login", "start", "stop", "logout"}}),
    [](const ::testing::TestParamInfo<StopAtPostCase>& info) { return std::string(info.param.name); });

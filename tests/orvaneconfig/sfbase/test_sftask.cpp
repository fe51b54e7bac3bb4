/*
 * Tests the task machinery: CSFTaskQueue, which takes tasks from any thread and runs one per
 * ProcessOne call, and tasks that CreateTask builds from a function, lambda or member pointer plus
 * bound values. The queue tests show that pushes go to an incoming list that ProcessOne swaps into
 * a loop-side deque. So tasks pushed during a run wait behind the swapped-in ones, and IsEmpty
 * sees only the incoming list. Further groups check that a shared target outlives its queued tasks
 * and is released before the bound arguments, and that text arguments are copied when the task is
 * created. The last group checks that trace lines follow the switch and levels set on CTaskBase.
 */
#include "SFMessageLoop.h"
#include "SFTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace LumivoBase;

namespace {

// Records what ran, in order.
struct Journal {
    // No lock is taken, because in each test the tasks that write here run on one thread at a
    // time.
    std::vector<std::string> entries;
    void Add(const std::string& s) { entries.push_back(s); }
};

// A free function, so CreateTask is tried with a plain function pointer and two bound values.
void Record(Journal* j, std::string what)
{
    j->Add(what);
}

// ---- queue order and the swap -------------------------------------------------

TEST(SFTaskQueue, TasksFromThreeThreadsRunInPushOrderOnePerCall)
{
    CSFTaskQueue queue;
    Journal j;
    for (const char* name : {"a", "b", "c"}) {
        // Each poster is joined before the next one starts, so the push order is a, b, c even
        // though three threads push.
        std::thread poster([&] { queue.PushTask(CreateTask(&Record, &j, std::string(name))); });
        poster.join();
    }
    for (size_t i = 1; i <= 3; ++i) {
        // Each call runs exactly one task and returns how many ran, so the journal grows by one
        // per call.
        EXPECT_EQ(queue.ProcessOne(), 1);
        EXPECT_EQ(j.entries.size(), i);
    }
    // With nothing left, ProcessOne returns 0, which is what ends drain loops such as while
    // (queue.ProcessOne()).
    EXPECT_EQ(queue.ProcessOne(), 0);
    EXPECT_EQ(j.entries, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SFTaskQueue, TaskPushedDuringRunGoesAfterSwappedInTasks)
{
    CSFTaskQueue queue;
    Journal j;
    // The first task pushes d while it runs, but b and c were already swapped into the loop's
    // deque, so d ends up behind them.
    queue.PushTask(CreateTask([&] {
        j.Add("a");
        queue.PushTask(CreateTask(&Record, &j, std::string("d")));
    }));
    queue.PushTask(CreateTask(&Record, &j, std::string("b")));
    queue.PushTask(CreateTask(&Record, &j, std::string("c")));
    while (queue.ProcessOne()) {
    }
    EXPECT_EQ(j.entries, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(SFTaskQueue, IsEmptyLooksOnlyAtIncomingTasks)
{
    CSFTaskQueue queue;
    Journal j;
    EXPECT_TRUE(queue.IsEmpty());
    queue.PushTask(CreateTask(&Record, &j, std::string("a")));
    queue.PushTask(CreateTask(&Record, &j, std::string("b")));
    EXPECT_FALSE(queue.IsEmpty());
    EXPECT_EQ(queue.ProcessOne(), 1);
    EXPECT_TRUE(queue.IsEmpty()); // "b" waits in the loop's own deque
    EXPECT_EQ(queue.ProcessOne(), 1);
    EXPECT_EQ(queue.ProcessOne(), 0);
    EXPECT_EQ(j.entries.size(), 2u);
}

TEST(SFTaskQueue, PushFromManyThreadsKeepsEachThreadsOrder)
{
    CSFTaskQueue queue;
    constexpr int kThreads = 3, kPerThread = 2000;
    std::vector<int> last(kThreads, -1);
    std::atomic<int> bad{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    // Here the posters push at the same time, and each task checks that its index follows the last
    // one run for its thread, counting any gap or reorder in bad.
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.PushTask(CreateTask([&, t, i] {
                    if (last[t] + 1 != i)
                        ++bad;
                    last[t] = i;
                }));
        });
    // The consumer polls without waiting, adding ProcessOne's 0 or 1 until all 3 x 2000 = 6000
    // tasks have run.
    std::thread consumer([&] {
        int ran = 0;
        while (ran < kThreads * kPerThread)
            ran += queue.ProcessOne();
        done = true;
    });
    for (auto& p : posters)
        p.join();
    consumer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(queue.ProcessOne(), 0);
}

// Tasks still queued when the queue is destroyed must be freed without running, dropping the
// shared_ptr copies they captured.
TEST(SFTaskQueue, DestroyedQueueReleasesTasksUnrun)
{
    auto target = std::make_shared<int>(0);
    std::weak_ptr<int> watch = target;
    bool ran = false;
    {
        CSFTaskQueue queue;
        queue.PushTask(CreateTask([&ran, target] { ran = true; }));
        queue.PushTask(CreateTask([&ran, target] { ran = true; }));
        ASSERT_EQ(queue.ProcessOne(), 1); // one runs, one stays swapped in
        ran = false;
        queue.PushTask(CreateTask([&ran, target] { ran = true; }));
        // With the test's own reference gone, only the two unrun tasks keep the int alive, so
        // watch must not have expired yet.
        target.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_FALSE(ran);
    // Leaving the scope destroyed the queue: the swapped-in task and the incoming one were freed
    // unrun, and the last owners went with them.
    EXPECT_TRUE(watch.expired());
}

// ---- target lifetime ----------------------------------------------------------

struct Target {
    explicit Target(std::vector<std::string>* log) : log(log) {}
    // Stores the thread it was destroyed on, so a test can see where the last reference was
    // dropped.
    ~Target()
    {
        log->push_back("target destroyed");
        destroyedOn = std::this_thread::get_id();
        if (destroyedOnOut)
            *destroyedOnOut = destroyedOn;
    }
    // Logs one line per call with the bound values, so the order of calls can be read from the
    // log.
    void Work(int n, std::string s)
    {
        log->push_back("work " + std::to_string(n) + " " + s + (alive ? " alive" : " dead"));
    }
    std::vector<std::string>* log;
    bool alive = true;
    std::thread::id destroyedOn;
    std::thread::id* destroyedOnOut = nullptr;
};

// Every copy shares one token, so the destructor can tell from use_count whether any other copy
// still exists.
struct ArgProbe {
    std::vector<std::string>* log;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    ~ArgProbe()
    {
        // Only the last copy, the one inside the task, reports.
        if (token.use_count() == 1)
            log->push_back("argument destroyed");
    }
};

// Two member-pointer tasks and one lambda capture each hold the target, so dropping the test's
// reference must not destroy it before all three have run and been released.
TEST(SFTask, TargetStaysAliveUntilItsTaskRanAndIsReleasedFirst)
{
    std::vector<std::string> log;
    std::thread::id destroyedOn;
    auto target = std::make_shared<Target>(&log);
    target->destroyedOnOut = &destroyedOn;
    CSFTaskQueue queue;
    queue.PushTask(CreateTask(&Target::Work, target, 7, std::string("x")));
    queue.PushTask(CreateTask(&Target::Work, target, 8, std::string("y")));
    {
        // A plain task that holds the target among its bound values.
        auto t = target;
        queue.PushTask(CreateTask([t] { t->Work(9, "z"); }));
    }
    target.reset(); // the screen lets its logic object go while tasks are queued
    EXPECT_TRUE(log.empty());

    // The drain runs on another thread, so the last reference, and with it the destructor, goes
    // away there.
    std::thread loop([&] {
        while (queue.ProcessOne()) {
        }
    });
    loop.join();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "work 7 x alive");
    EXPECT_EQ(log[1], "work 8 y alive");
    EXPECT_EQ(log[2], "work 9 z alive");
    EXPECT_EQ(log[3], "target destroyed");
    EXPECT_NE(destroyedOn, std::this_thread::get_id()); // destroyed on the loop's thread
}

// The task must release its target before its copy of the bound argument, so the log reads target
// first, then argument.
TEST(SFTask, ReleasesTargetBeforeBoundArguments)
{
    std::vector<std::string> log;
    struct Holder {
        std::vector<std::string>* log;
        ~Holder() { log->push_back("target destroyed"); }
        void Take(const ArgProbe&) {}
    };
    auto holder = std::make_shared<Holder>(Holder{&log});
    log.clear(); // the temporary above reported too
    std::shared_ptr<CSFTask> task;
    {
        ArgProbe probe{&log};
        // The task copies probe; when the scope ends the local copy dies while the task's copy
        // still shares the token, so nothing is logged yet.
        task = CreateTask(&Holder::Take, holder, probe);
    }
    holder.reset();
    EXPECT_TRUE(log.empty());
    task->Run();
    // Dropping the only task reference frees it, releasing the target and then the argument copy.
    task.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"target destroyed", "argument destroyed"}));
}

// ---- argument copies ----------------------------------------------------------

struct TextSink {
    std::string narrow;
    std::wstring wide;
    bool gotNull = false;
    void Narrow(const char* s) { narrow = s ? s : "<null>"; }
    void Mutable(char* s)
    {
        s[0] = 'X'; // writes only into the task's own copy
        narrow = s;
    }
    void Wide(const wchar_t* s) { wide = s; }
    void AsString(const std::string& s, std::wstring w)
    {
        narrow = s;
        wide = std::move(w);
    }
    void Null(const char* s) { gotNull = s == nullptr; }
};

// A const char* or const wchar_t* argument is copied into the task when it is created, so later
// writes to the caller's buffer never reach the call.
TEST(SFTask, CharacterPointerArgumentsAreCopied)
{
    auto sink = std::make_shared<TextSink>();
    std::vector<std::shared_ptr<CSFTask>> tasks;
    {
        // Buffers that are gone (overwritten) before the tasks run.
        char narrow[16];
        wchar_t wide[16];
        std::strcpy(narrow, "192.168.1.108");
        std::wcscpy(wide, L"\x8BBE\x5907");
        tasks.push_back(CreateTask(&TextSink::Narrow, sink, static_cast<const char*>(narrow)));
        tasks.push_back(CreateTask(&TextSink::Wide, sink, static_cast<const wchar_t*>(wide)));
        // The last slot is left alone so that both buffers stay terminated after the overwrite.
        std::memset(narrow, 'Z', sizeof(narrow) - 1);
        std::wmemset(wide, L'Z', 15);
    }
    tasks[0]->Run();
    EXPECT_EQ(sink->narrow, "192.168.1.108");
    tasks[1]->Run();
    EXPECT_EQ(sink->wide, L"\x8BBE\x5907");
}

TEST(SFTask, BoundTextReachesEveryParameterKind)
{
    auto sink = std::make_shared<TextSink>();
    char buf[] = "admin";
    // A non-const char buffer is copied too: the method's write lands in the task's copy and buf
    // stays as it was.
    auto mutableTask = CreateTask(&TextSink::Mutable, sink, buf);
    mutableTask->Run();
    EXPECT_EQ(sink->narrow, "Xdmin");
    EXPECT_STREQ(buf, "admin");
    mutableTask->Run(); // the copy was written, not re-made
    EXPECT_EQ(sink->narrow, "Xdmin");

    // Literals bind to std::string and std::wstring parameters.
    CreateTask(&TextSink::AsString, sink, "literal", L"wide literal")->Run();
    EXPECT_EQ(sink->narrow, "literal");
    EXPECT_EQ(sink->wide, L"wide literal");

    // A null char pointer reaches the method as null rather than being copied as text.
    CreateTask(&TextSink::Null, sink, static_cast<const char*>(nullptr))->Run();
    EXPECT_TRUE(sink->gotNull);

    std::string fromPlain;
    // A lambda that takes the values as parameters binds them just as a member pointer with a
    // target does.
    CreateTask([&fromPlain](const char* s, int n) { fromPlain = std::string(s) + std::to_string(n); }, "port", 37777)->Run();
    EXPECT_EQ(fromPlain, "port37777");
}

TEST(SFTask, ArgumentsAreCopiedAtCreation)
{
    auto sink = std::make_shared<TextSink>();
    std::string name = "before";
    auto task = CreateTask(&TextSink::AsString, sink, name, std::wstring(L"w"));
    // Changing the source after CreateTask has no effect, because the value was copied when the
    // task was made.
    name = "after";
    task->Run();
    EXPECT_EQ(sink->narrow, "before");
}

// ---- trace --------------------------------------------------------------------

class TraceTest : public ::testing::Test {
protected:
    // Trace settings are global on CTaskBase, so each test puts back switch 0 and global level 1
    // to keep later tests quiet.
    void TearDown() override
    {
        CTaskBase::SetTraceSwitch(0);
        CTaskBase::SetGlobalTraceLevel(1);
    }
};

// One row per trace setup: the switch, the global level, the task's own level, and which of the
// four line kinds should appear.
struct TraceCase {
    const char* name;
    int traceSwitch;
    int globalLevel;
    int taskLevel;
    bool postMessage, queueCost, executeCost, destroy;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceLevels : public TraceTest, public ::testing::WithParamInterface<TraceCase> {};

// Counts each label that directly follows the bracket prefix, moving one byte past every hit so
// that no match is counted twice.
int CountLines(const std::string& out, const std::string& what)
{
    int n = 0;
    for (size_t pos = 0; (pos = out.find("\xE3\x80\x90" + what, pos)) != std::string::npos; ++pos)
        ++n;
    return n;
}

TEST_P(TraceLevels, PrintsTheLinesTheLevelsAskFor)
{
    const TraceCase& c = GetParam();
    CTaskBase::SetTraceSwitch(c.traceSwitch);
    CTaskBase::SetGlobalTraceLevel(c.globalLevel);
    CSFTaskQueue queue;
    int ran = 0;
    ::testing::internal::CaptureStderr();
    {
        // The task is named and traced before it is pushed, so its PostMessage line prints inside
        // the capture.
        auto task = CreateTask([&ran] { ++ran; });
        task->SetMessageLoopId(ML_SDK);
        task->SetTaskName("&CConfigLogic::Task_StartConfig");
        task->SetCallerName("CConfigUILogic::StartConfig");
        task->SetFileName("ConfigUILogic.cpp");
        task->SetLine(120);
        task->SetTraceLevel(c.taskLevel);
        task->TracePostMessage();
        queue.PushTask(task);
    }
    // The task's scope has ended, so the queue holds the only reference; ProcessOne runs the task
    // and drops it, which lets the cost and destroy lines print inside the capture.
    queue.ProcessOne();
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(CountLines(out, "PostMessage"), c.postMessage ? 1 : 0) << out;
    EXPECT_EQ(CountLines(out, "Queue Cost"), c.queueCost ? 1 : 0) << out;
    EXPECT_EQ(CountLines(out, "Execute Cost"), c.executeCost ? 1 : 0) << out;
    EXPECT_EQ(CountLines(out, "Destroy"), c.destroy ? 1 : 0) << out;
    if (!c.postMessage && !c.queueCost && !c.executeCost && !c.destroy) {
        EXPECT_EQ(out, "");
    }
}

// With the switch on, levels 1 and 1 print PostMessage and Execute Cost, and global level 2 adds
// Queue Cost and Destroy. A task level above the global level, or a global level of 0, prints
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceLevels,
    ::testing::Values(TraceCase{"SwitchOffLevel1", 0, 1, 1, false, false, false, false},
                      TraceCase{"SwitchOffLevel2", 0, 2, 1, false, false, false, false},
                      TraceCase{"Level1", 1, 1, 1, true, false, true, false},
                      TraceCase{"Level2", 1, 2, 1, true, true, true, true},
                      TraceCase{"Level0", 1, 0, 0, false, false, false, false},
                      TraceCase{"TaskAboveGlobal", 1, 1, 2, false, false, false, false},
                      TraceCase{"TaskLevel2Global2", 1, 2, 2, true, true, true, true}),
    [](const ::testing::TestParamInfo<TraceCase>& i) { return std::string(i.param.name); });

TEST_F(TraceTest, LineLayout)
{
    CTaskBase::SetTraceSwitch(1);
    CTaskBase::SetGlobalTraceLevel(1);
    auto task = CreateTask([] {});
    task->SetMessageLoopId(ML_SDK);
    task->SetTaskName("&CUpgradeLogic::Task_StartUpgrade");
    task->SetCallerName("CUpgradeUILogic::StartUpgrade");
    task->SetFileName("UpgradeUILogic.cpp");
    task->SetLine(77);
    ::testing::internal::CaptureStderr();
    task->TracePostMessage();
    task->Run();
    std::string out = ::testing::internal::GetCapturedStderr();
    // The task address is printed twice with %p, matching the address column that starts each
    // trace line.
    char expect[600];
    std::snprintf(expect, sizeof(expect),
                  "[TaskInfo--%p]--|\xE3\x80\x90ML_SDK         \xE3\x80\x91|\xE3\x80\x90PostMessage    \xE3\x80\x91|"
                  "             |<&CUpgradeLogic::Task_StartUpgrade> called by <CUpgradeUILogic::StartUpgrade> at file "
                  "UpgradeUILogic.cpp, line 77.\n"
                  "[TaskInfo--%p]--|\xE3\x80\x90ML_SDK         \xE3\x80\x91|\xE3\x80\x90" "Execute Cost   \xE3\x80\x91|",
                  static_cast<void*>(task.get()), static_cast<void*>(task.get()));
    // Only the fixed prefix is compared, because the cost value changes from run to run.
    ASSERT_EQ(out.compare(0, std::strlen(expect), expect), 0) << out;
    // The cost column: 13 characters, right-aligned, "<n>.<nn> ms".
    std::string rest = out.substr(std::strlen(expect));
    ASSERT_GE(rest.size(), 14u);
    std::string cost = rest.substr(0, 13);
    EXPECT_NE(cost.find(" ms"), std::string::npos) << cost;
    // After the 13-character cost column, only the task name and a full stop remain on the line.
    EXPECT_EQ(rest.substr(13), "|<&CUpgradeLogic::Task_StartUpgrade>.\n");
}

TEST_F(TraceTest, LongLinesAreCutToTheirBuffer)
{
    CTaskBase::SetTraceSwitch(1);
    auto task = CreateTask([] {});
    // A 1000-character name forces the PostMessage line past its buffer.
    task->SetTaskName(std::string(1000, 'n'));
    task->SetCallerName("C::M");
    ::testing::internal::CaptureStderr();
    task->TracePostMessage();
    std::string out = ::testing::internal::GetCapturedStderr();
    // 255 characters in code page 936 terms; the four bracket characters are one byte longer here.
    EXPECT_EQ(out.size(), 255u + 4u);
}

TEST(SFTaskTrace, PostingHelperRecordsWhereFromOnlyWithTraceOn)
{
    auto task = CreateTask([] {});
    PostTaskToLoop(42, task, "a.cpp", 5, "&A::B", "A::C"); // no such loop: nothing is posted
    EXPECT_EQ(task->GetMessageLoopName(), "UNKNOWN");
    EXPECT_EQ(task->GetTaskName(), "");
    EXPECT_EQ(task->GetLine(), 0);

    CTaskBase::SetTraceSwitch(1);
    ::testing::internal::CaptureStderr();
    // With the switch on, posting to an existing loop stores the loop, file, line and both names,
    // and prints one PostMessage line.
    PostTaskToLoop(ML_HELPER, task, "a.cpp", 5, "&A::B", "A::C");
    std::string out = ::testing::internal::GetCapturedStderr();
    // The switch is turned off at once, since this test has no fixture TearDown to restore it.
    CTaskBase::SetTraceSwitch(0);
    EXPECT_EQ(task->GetMessageLoopName(), "ML_HELPER");
    EXPECT_EQ(task->GetFileName(), "a.cpp");
    EXPECT_EQ(task->GetLine(), 5);
    EXPECT_EQ(task->GetTaskName(), "&A::B");
    EXPECT_EQ(task->GetCallerName(), "A::C");
    EXPECT_EQ(CountLines(out, "PostMessage"), 1);
}

TEST(SFTaskTrace, LoopNames)
{
    auto task = CreateTask([] {});
    EXPECT_EQ(task->GetMessageLoopName(), "UNKNOWN");
    // Ids 1 to 4 have names, while 0 and 5 fall outside and report UNKNOWN.
    const std::pair<int, const char*> names[] = {{1, "ML_MAIN"}, {2, "ML_HELPER"}, {3, "ML_SDK"},
                                                 {4, "ML_LOG"},  {0, "UNKNOWN"},   {5, "UNKNOWN"}};
    for (const auto& n : names) {
        task->SetMessageLoopId(n.first);
        EXPECT_EQ(task->GetMessageLoopName(), n.second) << n.first;
    }
}

TEST(SFTaskTrace, CreationTimeAndFrequency)
{
    // The creation stamp must fall between two counter readings taken on either side of
    // CreateTask.
    int64_t before = CTaskBase::GetPerformanceCounter();
    auto task = CreateTask([] {});
    int64_t after = CTaskBase::GetPerformanceCounter();
    EXPECT_GE(task->GetCreateTime(), before);
    EXPECT_LE(task->GetCreateTime(), after);
    EXPECT_GT(CTaskBase::GetPerformanceFrequency(), 0.0);
    // A new task starts at trace level 1.
    EXPECT_EQ(task->GetTraceLevel(), 1);
}

} // namespace

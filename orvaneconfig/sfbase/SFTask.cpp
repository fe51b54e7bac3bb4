/*
 * Implements task tracing and the task queue. A task stamps its creation time and, while the trace
 * switch is on, records where it was posted; after Run it prints how long it waited and ran, and
 * at level 2 it also reports its destruction. Trace lines go to stderr and are filtered by the
 * global level against each task's own level. CSFTaskQueue takes posts from any thread under a
 * mutex, and the loop thread drains them in batches.
 */
#include "SFTask.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>

namespace LumivoBase {

namespace {

// Written at start-up only; atomics keep the reads on worker threads well defined.
std::atomic<int> g_traceSwitch{0};
std::atomic<int> g_globalTraceLevel{1};

// The brackets around the loop name and the event name. The debugger showed them as
// full-width brackets; stderr here is UTF-8, where each takes one byte more than in
// code page 936, so the line buffers grow by those four bytes to cut lines at the same place.
#define SF_LB "\xE3\x80\x90"
#define SF_RB "\xE3\x80\x91"
constexpr size_t kBracketExtra = 4;

void OutputDebugLine(const char* line)
{
    std::fputs(line, stderr);
}

} // namespace

// The creation time is the start of the Queue Cost that TraceRun prints.
CTaskBase::CTaskBase()
    : m_nLine(0), m_nMessageLoopId(0), m_nCreateTime(GetPerformanceCounter()), m_nTraceLevel(1)
{
}

CTaskBase::~CTaskBase() = default;

std::string CTaskBase::GetMessageLoopName() const
{
    switch (m_nMessageLoopId) {
    // The numbers match MESSAGE_LOOP_ID; tasks posted without the trace keep id 0 and show as
    // "UNKNOWN".
    case 1: return "ML_MAIN";
    case 2: return "ML_HELPER";
    case 3: return "ML_SDK";
    case 4: return "ML_LOG";
    default: return "UNKNOWN";
    }
}

int64_t CTaskBase::GetPerformanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CTaskBase::GetPerformanceFrequency()
{
    // The counter above counts nanoseconds.
    static const double frequency = 1e9;
    return frequency;
}

void CTaskBase::SetGlobalTraceLevel(int level)
{
    g_globalTraceLevel.store(level, std::memory_order_relaxed);
}

int CTaskBase::GetGlobalTraceLevel()
{
    return g_globalTraceLevel.load(std::memory_order_relaxed);
}

void CTaskBase::SetTraceSwitch(int on)
{
    g_traceSwitch.store(on, std::memory_order_relaxed);
}

int CTaskBase::GetTraceSwitch()
{
    return g_traceSwitch.load(std::memory_order_relaxed);
}

void CTaskBase::TraceLine(const char* what, const char* cost) const
{
    char line[512 + kBracketExtra];
    // %-15.15s pads or cuts each bracketed field to 15 characters, and snprintf cuts the whole
    // line at the buffer size.
    std::snprintf(line, sizeof(line), "[TaskInfo--%p]--|" SF_LB "%-15.15s" SF_RB "|" SF_LB "%-15.15s" SF_RB "|%13.13s|<%s>.\n",
                  static_cast<const void*>(this), GetMessageLoopName().c_str(), what, cost,
                  m_strTaskName.c_str());
    OutputDebugLine(line);
}

void CTaskBase::TracePostMessage()
{
    int level = GetGlobalTraceLevel();
    // Example: a task of level 1 prints its PostMessage line at global level 1 or 2, but nothing
    // at level 0 or with the switch off.
    if (!GetTraceSwitch() || level < 1 || m_nTraceLevel > level)
        return;
    char line[256 + kBracketExtra];
    std::snprintf(line, sizeof(line),
                  "[TaskInfo--%p]--|" SF_LB "%-15.15s" SF_RB "|" SF_LB "%-15.15s" SF_RB
                  "|             |<%s> called by <%s> at file %s, line %d.\n",
                  static_cast<const void*>(this), GetMessageLoopName().c_str(), "PostMessage",
                  m_strTaskName.c_str(), m_strCallerName.c_str(), m_strFileName.c_str(), m_nLine);
    OutputDebugLine(line);
}

void CTaskBase::RecordPostSite(int loopId, std::string fileName, int line, std::string taskName,
                               std::string callerName, int traceLevel)
{
    // With the switch off nothing is stored, so the task's name, caller and loop stay empty and
    // the later trace lines print them blank.
    if (!GetTraceSwitch())
        return;
    SetMessageLoopId(loopId);
    SetFileName(std::move(fileName));
    SetLine(line);
    SetTaskName(std::move(taskName));
    SetCallerName(std::move(callerName));
    SetTraceLevel(traceLevel);
    TracePostMessage();
}

CSFTask::~CSFTask()
{
    int level = GetGlobalTraceLevel();
    // Destroy lines appear only at global level 2 and above.
    if (GetTraceSwitch() && level >= 2 && GetTraceLevel() <= level)
        TraceLine("Destroy", "");
}

void CSFTask::TraceRun(int64_t start) const
{
    int level = GetGlobalTraceLevel();
    if (!GetTraceSwitch() || GetTraceLevel() > level)
        return;
    int64_t end = GetPerformanceCounter();
    double frequency = GetPerformanceFrequency();
    char queueCost[32];
    char executeCost[32];
    // Example: starting 2,500,000 ns after creation gives 2500000 / 1e9 * 1000, printed as "2.50
    // ms".
    std::snprintf(queueCost, sizeof(queueCost), "%-.2f ms", static_cast<double>(start - GetCreateTime()) / frequency * 1000.0);
    std::snprintf(executeCost, sizeof(executeCost), "%-.2f ms", static_cast<double>(end - start) / frequency * 1000.0);
    if (level >= 2)
        TraceLine("Queue Cost", queueCost);
    if (level >= 1)
        TraceLine("Execute Cost", executeCost);
}

CSFTaskQueue::CSFTaskQueue() = default;

CSFTaskQueue::~CSFTaskQueue()
{
    SF_SOFT_BASE::CSFToolAutoMutexLock lock(&m_mutex);
    m_incoming.clear();
    m_private.clear();
}

void CSFTaskQueue::PushTask(const std::shared_ptr<CSFTask>& task)
{
    SF_SOFT_BASE::CSFToolAutoMutexLock lock(&m_mutex);
    m_incoming.push_back(task);
}

bool CSFTaskQueue::IsEmpty()
{
    SF_SOFT_BASE::CSFToolAutoMutexLock lock(&m_mutex);
    return m_incoming.empty();
}

int CSFTaskQueue::ProcessOne()
{
    // The loop thread alone uses m_private; it takes the whole incoming batch in one swap under
    // the lock, so tasks run without holding the mutex and posts made during a run wait for the
    // next batch.
    if (m_private.empty()) {
        SF_SOFT_BASE::CSFToolAutoMutexLock lock(&m_mutex);
        if (m_incoming.empty())
            return 0;
        m_private.swap(m_incoming);
    }
    m_private.front()->Run();
    // Releasing the pointer destroys the task, with its target and bound arguments, while its
    // entry is still in the deque; the pop then removes an empty pointer.
    m_private.front().reset();
    m_private.pop_front();
    return 1;
}

} // namespace LumivoBase

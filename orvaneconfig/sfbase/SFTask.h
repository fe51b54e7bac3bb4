// Tasks: a call bound with copies of its arguments and a shared pointer to its target,
// and the first-in first-out queue each message loop owns.
#pragma once

#include "SFBase.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace LumivoBase {

class CTaskBase {
public:
    CTaskBase();
    virtual ~CTaskBase();

    void SetFileName(std::string fileName) { m_strFileName = std::move(fileName); }
    void SetTaskName(std::string taskName) { m_strTaskName = std::move(taskName); }
    void SetCallerName(std::string callerName) { m_strCallerName = std::move(callerName); }
    void SetLine(int line) { m_nLine = line; }
    void SetMessageLoopId(int id) { m_nMessageLoopId = id; }
    void SetTraceLevel(int level) { m_nTraceLevel = level; }

    std::string GetFileName() const { return m_strFileName; }
    std::string GetTaskName() const { return m_strTaskName; }
    std::string GetCallerName() const { return m_strCallerName; }
    int GetLine() const { return m_nLine; }
    int GetTraceLevel() const { return m_nTraceLevel; }
    int64_t GetCreateTime() const { return m_nCreateTime; }
    std::string GetMessageLoopName() const;

    static int64_t GetPerformanceCounter();
    static double GetPerformanceFrequency();

    // Trace settings: lines are printed to stderr only while the switch is non-zero.
    static void SetGlobalTraceLevel(int level);
    static int GetGlobalTraceLevel();
    static void SetTraceSwitch(int on);
    static int GetTraceSwitch();

    void TracePostMessage();
    // While the trace is on: stores where the task was posted (loop, source file and line,
    // task and caller names, level) and prints its "PostMessage" line; otherwise nothing.
    void RecordPostSite(int loopId, std::string fileName, int line, std::string taskName, std::string callerName,
                        int traceLevel);

protected:
    // Prints one trace line: "PostMessage", "Queue Cost", "Execute Cost" or "Destroy".
    void TraceLine(const char* what, const char* cost) const;

private:
    std::string m_strFileName;
    int32_t m_nLine;
    std::string m_strTaskName;
    std::string m_strCallerName;
    int32_t m_nMessageLoopId;
    int64_t m_nCreateTime;
    int32_t m_nTraceLevel;
};

class CSFTask : public CTaskBase {
public:
    ~CSFTask() override;
    virtual int Run() = 0;

protected:
    // Prints the cost lines after a run, when the trace asks for them.
    void TraceRun(int64_t start) const;
};

template <class T>
class CSFConcreteTask : public CSFTask {
public:
    CSFConcreteTask(std::function<void()> call, std::shared_ptr<T> target)
        : m_call(std::move(call)), m_target(std::move(target))
    {
    }

    int Run() override
    {
        int64_t start = GetPerformanceCounter();
        if (m_call)
            m_call();
        TraceRun(start);
        return 1;
    }

private:
    // Declared in this order so the target is released before the bound arguments.
    std::function<void()> m_call;
    std::shared_ptr<T> m_target;
};

// A character-pointer argument bound into a task: the text is copied, so the task never
// reads through a pointer whose text may be gone when it runs. A null pointer stays null.
template <class CharT>
class CSFBoundText {
public:
    explicit CSFBoundText(const CharT* text) : m_null(text == nullptr), m_text(text ? text : std::basic_string<CharT>()) {}
    operator const CharT*() const { return m_null ? nullptr : m_text.c_str(); }
    operator CharT*() { return m_null ? nullptr : &m_text[0]; }
    operator const std::basic_string<CharT>&() const { return m_text; }

private:
    bool m_null;
    std::basic_string<CharT> m_text;
};

namespace detail {

template <class A, class D = std::decay_t<A>>
struct BoundArg {
    using type = D;
};
template <class A>
struct BoundArg<A, const char*> {
    using type = CSFBoundText<char>;
};
template <class A>
struct BoundArg<A, char*> {
    using type = CSFBoundText<char>;
};
template <class A>
struct BoundArg<A, const wchar_t*> {
    using type = CSFBoundText<wchar_t>;
};
template <class A>
struct BoundArg<A, wchar_t*> {
    using type = CSFBoundText<wchar_t>;
};

template <class A>
using BoundArgT = typename BoundArg<A>::type;

} // namespace detail

// Member form: runs (target.get()->*method)(copies of args...) and keeps the target alive
// until the task is released.
template <class T, class M, class... Args,
          class = std::enable_if_t<std::is_member_function_pointer<M>::value>>
std::shared_ptr<CSFTask> CreateTask(M method, const std::shared_ptr<T>& target, Args&&... args)
{
    T* raw = target.get();
    auto bound = std::make_tuple(detail::BoundArgT<Args>(std::forward<Args>(args))...);
    std::function<void()> call = [method, raw, bound]() mutable {
        if (raw)
            std::apply([&](auto&... a) { (raw->*method)(a...); }, bound);
    };
    return std::make_shared<CSFConcreteTask<T>>(std::move(call), target);
}

// Plain form: runs fn(copies of args...); the task has no target.
template <class F, class... Args,
          class = std::enable_if_t<!std::is_member_function_pointer<std::decay_t<F>>::value>>
std::shared_ptr<CSFTask> CreateTask(F&& fn, Args&&... args)
{
    auto bound = std::make_tuple(detail::BoundArgT<Args>(std::forward<Args>(args))...);
    std::function<void()> call = [f = std::decay_t<F>(std::forward<F>(fn)), bound]() mutable {
        std::apply([&](auto&... a) { f(a...); }, bound);
    };
    return std::make_shared<CSFConcreteTask<int>>(std::move(call), std::shared_ptr<int>());
}

class CSFTaskQueue {
public:
    CSFTaskQueue();
    ~CSFTaskQueue();
    CSFTaskQueue(const CSFTaskQueue&) = delete;
    CSFTaskQueue& operator=(const CSFTaskQueue&) = delete;

    void PushTask(const std::shared_ptr<CSFTask>& task);
    // Looks at the incoming tasks only, not at those already taken by the loop.
    bool IsEmpty();
    // Loop thread only: runs at most one task; 1 when one ran.
    virtual int ProcessOne();

private:
    std::deque<std::shared_ptr<CSFTask>> m_incoming;
    std::deque<std::shared_ptr<CSFTask>> m_private;
    SF_SOFT_BASE::CSFToolMutex m_mutex;
};

} // namespace LumivoBase

// Work that grows with its input, done on the GUI loop (ML_MAIN) a slice at a time so that
// the window keeps answering: each slice is one task of the loop, runs steps for at most
// kSliceMs (and at most a given number of steps), then posts the next slice behind
// whatever else waits. The list imports hand their rows over this way.
#pragma once

#include <functional>
#include <memory>

class CSlicedWork : public std::enable_shared_from_this<CSlicedWork> {
public:
    static constexpr long long kSliceMs = 10; // well below a frame
    // Does one step; false once nothing is left.
    using Step = std::function<bool()>;

    // Runs the first slice now, in the caller's task; maxSteps 0: bounded by time only.
    static std::shared_ptr<CSlicedWork> Start(Step step, int maxSteps = 0);
    // No further step runs (also from inside a step).
    void Cancel() { m_bCancelled = true; }
    bool IsRunning() const { return !m_bDone && !m_bCancelled; }
    // One slice; the next is posted while steps are left.
    void Task_Slice();

private:
    CSlicedWork(Step step, int maxSteps) : m_step(std::move(step)), m_nMaxSteps(maxSteps) {}

    Step m_step;
    int m_nMaxSteps;
    bool m_bCancelled = false;
    bool m_bDone = false;
};

/*
 * Runs a step function in slices on the GUI loop; each unfinished slice reposts itself with a
 * shared reference, so the work stays alive until done or cancelled.
 */
#include "SlicedWork.h"

#include <QElapsedTimer>

#include "SFMessageLoop.h"

std::shared_ptr<CSlicedWork> CSlicedWork::Start(Step step, int maxSteps)
{
    std::shared_ptr<CSlicedWork> work(new CSlicedWork(std::move(step), maxSteps));
    work->Task_Slice();
    return work;
}

void CSlicedWork::Task_Slice()
{
    QElapsedTimer slice;
    slice.start();
    for (int steps = 0; IsRunning(); ++steps) {
        // The limits are checked before each step, so every slice that starts while running does
        // at least one step.
        if ((m_nMaxSteps > 0 && steps >= m_nMaxSteps) || slice.elapsed() >= kSliceMs) {
            SF_POST_TASK(LumivoBase::ML_MAIN, &CSlicedWork::Task_Slice, "CSlicedWork::Task_Slice", shared_from_this());
            return;
        }
        if (!m_step())
            m_bDone = true;
    }
}

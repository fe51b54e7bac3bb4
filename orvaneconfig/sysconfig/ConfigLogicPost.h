// The worker's reports to the scheduler on the UI loop (for the worker's sources only).
#pragma once

#include <memory>

#include "ConfigLogic.h"
#include "ConfigUILogic.h"
#include "SFMessageLoop.h"

template <class Method, class... Args>
void CConfigLogic::PostBack(const char* caller, const char* target, Method method, Args... args)
{
    // The page may be gone by now: its results are dropped.
    if (std::shared_ptr<CConfigUILogic> owner = m_owner.lock())
        ::LumivoBase::PostTaskToLoop(::LumivoBase::ML_MAIN, ::LumivoBase::CreateTask(method, owner, args...), __FILE__,
                                     __LINE__, target, caller);
}

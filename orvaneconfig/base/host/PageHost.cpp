#include "PageHost.h"

#include "SFMessageLoop.h"
#include "SFWindow.h"

namespace {

void TellStopped(std::weak_ptr<IPageHost> host, int module)
{
    if (std::shared_ptr<IPageHost> h = host.lock())
        h->OnModuleStopped(module);
}

// Handed on as weakly as it came: a report still queued must not keep the host (the frame,
// and every page with it) alive past its owner's release, to run on screens whose windows
// have gone, nor let the last release fall to this loop's thread.
void ReportStopped(std::weak_ptr<IPageHost> host, int module)
{
    ::LumivoBase::PostTaskToLoop(LumivoBase::ML_MAIN, LumivoBase::CreateTask(&TellStopped, std::move(host), module),
                                 __FILE__, __LINE__, "&TellStopped", "ReportStopped");
}

} // namespace

void PostModuleStopped(const std::weak_ptr<IPageHost>& host, int module, const char* caller)
{
    ::LumivoBase::PostTaskToLoop(LumivoBase::ML_SDK, LumivoBase::CreateTask(&ReportStopped, host, module), __FILE__,
                                 __LINE__, "&ReportStopped", caller);
}

void* PageParentWnd(const std::weak_ptr<IPageHost>& host)
{
    std::shared_ptr<IPageHost> h = host.lock();
    CSFDialog* wnd = h ? h->GetMainWnd() : nullptr;
    return wnd ? wnd->GetUIWnd() : nullptr;
}

#include "PageHost.h"

#include "SFMessageLoop.h"
#include "SFWindow.h"

namespace {

void ReportStopped(std::weak_ptr<IPageHost> host, int module)
{
    if (std::shared_ptr<IPageHost> h = host.lock())
        SF_POST_TASK(LumivoBase::ML_MAIN, &IPageHost::OnModuleStopped, "IPageHost::OnModuleStopped", h, module);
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

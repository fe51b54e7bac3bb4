#include "BarView.h"

#include "SFFactory.h"
#include "SFWindow.h"
#include "frame/MainFrameEventImp.h"

namespace toolbar {

CSFView* CreateBarView(ISFViewEvent* bar, const std::weak_ptr<CMainFrameEventImp>& frame, const wchar_t* name,
                       const RECT& rect, unsigned id)
{
    std::shared_ptr<CMainFrameEventImp> f = frame.lock();
    CSFDialog* mainWnd = f ? f->GetMainWnd() : nullptr;
    CSFView* view = CreateSFView(bar);
    if (!view)
        return nullptr;
    view->SetBGClr(kBarColour);
    view->Create(nullptr, name, kChild | kVisible, rect, mainWnd ? mainWnd->GetUIWnd() : nullptr, id);
    return view;
}

} // namespace toolbar

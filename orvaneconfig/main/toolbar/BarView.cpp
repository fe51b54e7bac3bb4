/*
 * Makes a bar's view with the bar as its event sink, fills it with the bar colour, then creates it
 * under the host's page parent window.
 */
#include "BarView.h"

#include "SFFactory.h"

namespace toolbar {

CSFView* CreateBarView(ISFViewEvent* bar, const std::weak_ptr<IToolBarHost>& host, const wchar_t* name,
                       const RECT& rect, unsigned id)
{
    CSFView* view = CreateSFView(bar);
    // Null when the view cannot be made; nothing is created then.
    if (!view)
        return nullptr;
    view->SetBGClr(kBarColour);
    view->Create(nullptr, name, kChild | kVisible, rect, PageParentWnd(host), id);
    return view;
}

} // namespace toolbar

/*
 * Both helpers check the sink's window: the object is ended only while that window is set, and the
 * caller's pointer is always cleared.
 */
#include "OwnWindows.h"

#include "SFEvent.h"
#include "SFFactory.h"
#include "SFWindow.h"

void ReleaseOwnView(const ISFViewEvent* sink, CSFView*& view)
{
    if (sink && sink->GetUIWnd())
        delete view;
    view = nullptr;
}

void ReleaseOwnDialog(const ISFDialogEvent* sink, CSFDialog*& dialog)
{
    if (sink && sink->GetUIWnd())
        DestroySFDialog(dialog);
    dialog = nullptr;
}

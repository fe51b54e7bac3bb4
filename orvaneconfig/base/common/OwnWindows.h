// Ending the windows a screen made for itself. A window whose parent window goes first is
// taken along and clears its sink's window on the way out; while the sink's window is still
// set, the sink ends the window itself, so that the window never calls a sink that is gone.
#pragma once

class CSFDialog;
class CSFView;
class ISFDialogEvent;
class ISFViewEvent;

// Deletes view unless its window went already; view is null afterwards.
void ReleaseOwnView(const ISFViewEvent* sink, CSFView*& view);
// Destroys dialog unless its window went already (or there is no sink); dialog is null
// afterwards.
void ReleaseOwnDialog(const ISFDialogEvent* sink, CSFDialog*& dialog);

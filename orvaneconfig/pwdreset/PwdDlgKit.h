// What the reset dialogs share beyond their edits: the skinned "Find Password" window,
// the buttonless wait box shown over it, the button images and the strength bars.
#pragma once

#include <memory>

#include "SFStyle.h"

class CMsgDlgEventImp;
class CSFDialog;
class CSFStatic;
class ISFDialogEvent;

namespace pwddlg {

// The hidden, centred "Find Password" window of width x height under parentWnd.
CSFDialog* CreateFindPasswordDialog(ISFDialogEvent* sink, void* parentWnd, int width, int height);

// A wait box with text under wnd, hidden; box and its window are set.
void CreateWaitBox(const wchar_t* textKey, void* wnd, std::unique_ptr<CMsgDlgEventImp>& box, CSFDialog*& window);
// Shows the wait box centred over outer, or hides it.
void ShowWaitBox(CSFDialog* window, CSFDialog* outer, bool show);
// Destroys the dialog and its wait box unless Qt took them along with the page's window.
void DestroyDialogs(ISFDialogEvent* sink, CSFDialog*& dialog, CMsgDlgEventImp* box, CSFDialog*& window);

ImageButtonStyle CloseImages();
ImageButtonStyle PushImages();

// Paints the three strength bars: the one of strength (1 to 3) green, the others grey.
// Returns the strength shown (0 when none).
int PaintStrength(CSFStatic* const bars[3], int strength);

} // namespace pwddlg

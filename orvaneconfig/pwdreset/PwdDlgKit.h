// What the reset dialogs share beyond their edits: the skinned "Find Password" window,
// the buttonless wait box shown over it, the button images and the strength bars.
#pragma once

#include <memory>

#include "SFStyle.h"
#include "wincompat.h"

class CMsgDlgEventImp;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;
class ISFDialogEvent;
class ISFEditCtrlEvent;
class ISFStaticEvent;

namespace pwddlg {

// Window styles, keys and colours every password dialog uses (colours red in the low byte).
namespace look {
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr unsigned long kBorder = 0x00800000UL;
constexpr unsigned kKeyEscape = 27;
constexpr unsigned kKeyEnter = 13;
constexpr unsigned kGrey190 = 0xBEBEBE;
constexpr unsigned kGrey150 = 0x969696;
constexpr unsigned kDarkRed = 0x3636B9; // red 185, green 54, blue 54
constexpr unsigned kRed = 0x0000FF;
constexpr unsigned kFieldFrame = 0xE3DBD5; // red 213, green 219, blue 227
} // namespace look

// The hidden, centred "Find Password" window of width x height under parentWnd.
CSFDialog* CreateFindPasswordDialog(ISFDialogEvent* sink, void* parentWnd, int width, int height);

// A wait box with text under wnd, hidden; box and its window are set.
void CreateWaitBox(const wchar_t* textKey, void* wnd, std::unique_ptr<CMsgDlgEventImp>& box, CSFDialog*& window);
// Shows the wait box centred over outer, or hides it.
void ShowWaitBox(CSFDialog* window, CSFDialog* outer, bool show);
// Destroys the dialog and its wait box unless Qt took them along with the page's window.
void DestroyDialogs(ISFDialogEvent* sink, CSFDialog*& dialog, CMsgDlgEventImp* box, CSFDialog*& window);

// A label under wnd with the translation of key (empty without one); an alignment that
// breaks words wraps the text inside rect.
CSFStatic* MakeLabel(ISFStaticEvent* sink, void* wnd, const wchar_t* key, const RECT& rect, unsigned align);
// An edit under wnd with a one-pixel frame behind it: the white field on the white dialog
// needs it. frame, when given, is set to the frame.
CSFEditCtrl* MakeFramedEdit(ISFEditCtrlEvent* sink, void* wnd, unsigned id, const RECT& rect, bool password,
                            CSFStatic** frame = nullptr);

// The "input error" marks beside the new-password and confirmation edits.
struct ErrorMarks {
    CSFStatic* newPassword = nullptr;
    CSFStatic* confirm = nullptr;
    bool newPasswordShown = false;
    bool confirmShown = false;
    void Show(bool forNewPassword, bool show);
    bool Shown(bool forNewPassword) const { return forNewPassword ? newPasswordShown : confirmShown; }
};

// Paints the three strength bars: the one of strength (1 to 3) green, the others grey.
// Returns the strength shown (0 when none).
int PaintStrength(CSFStatic* const bars[3], int strength);

} // namespace pwddlg

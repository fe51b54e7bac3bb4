/*
 * Builds the pieces the password reset dialogs share: the skinned "Find Password" window styled by
 * CPwdResetQRDlg, a wait box centred over it, captioned labels, edits with a frame behind them and
 * the strength bars. Each function creates or updates controls and hands them back to the caller,
 * who releases the dialog and its wait box together through DestroyDialogs.
 */
#include "PwdDlgKit.h"

#include "PwdResetQRDlg.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

namespace pwddlg {

namespace {
using look::kGrey190;
constexpr unsigned kGreen = 0x41BE47; // red 71, green 190, blue 65
constexpr unsigned kWordBreak = 0x10;
} // namespace

CSFDialog* CreateFindPasswordDialog(ISFDialogEvent* sink, void* parentWnd, int width, int height)
{
    // CPwdResetQRDlg fills the style, so this window takes the QR dialog's look.
    auto style = std::make_unique<DialogStyle>();
    CPwdResetQRDlg::InitDialogStyle(style.get());
    return dlgkit::MakeSkinnedDialog(sink, parentWnd, *style, GetLangText(L"Find Password"), L"Find Password", width,
                                     height);
}

void CreateWaitBox(const wchar_t* textKey, void* wnd, std::unique_ptr<CMsgDlgEventImp>& box, CSFDialog*& window)
{
    ::CreateWaitBox(textKey, wnd, box, window);
}

void ShowWaitBox(CSFDialog* window, CSFDialog* outer, bool show)
{
    if (!window)
        return;
    // The box is centred on outer only when it is being shown; e.g. outer from 100 to 500 and a
    // box 200 wide gives left 100 + (400 - 200) / 2 = 200. Hiding, or showing without outer,
    // leaves the position as it was.
    if (show && outer) {
        RECT o = {0, 0, 0, 0}, b = {0, 0, 0, 0};
        outer->GetDlgWindowRect(&o);
        window->GetDlgWindowRect(&b);
        const int w = b.right - b.left, h = b.bottom - b.top;
        window->MoveWindow(o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, w, h);
    }
    window->ShowWindow(show ? 1 : 0);
}

void DestroyDialogs(ISFDialogEvent* sink, CSFDialog*& dialog, CMsgDlgEventImp* box, CSFDialog*& window)
{
    // The wait box is released before the dialog it is shown over.
    ReleaseOwnDialog(box, window);
    ReleaseOwnDialog(sink, dialog);
}

CSFStatic* MakeLabel(ISFStaticEvent* sink, void* wnd, const wchar_t* key, const RECT& rect, unsigned align)
{
    CSFStatic* s = CreateSFStatic(sink);
    s->Create(key ? GetLangText(key) : L"", look::kChild | look::kVisible, rect, wnd, 0);
    s->SetTextAlignFlag(align);
    // Only alignments holding the kWordBreak bit turn wrapping on; others keep the text on one
    // line.
    if (align & kWordBreak) {
        s->SetWordWrap(1);
        // Lays the wrapped text out in its rectangle again.
        s->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
    return s;
}

CSFEditCtrl* MakeFramedEdit(ISFEditCtrlEvent* sink, void* wnd, unsigned id, const RECT& rect, bool password,
                            CSFStatic** frame)
{
    CSFStatic* back = CreateSFStatic(nullptr);
    // The frame is rect grown by one pixel on each side, e.g. {10, 10, 110, 30} becomes {9, 9,
    // 111, 31}.
    back->Create(L"", look::kChild | look::kVisible, RECT{rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1},
                 wnd, 0);
    back->SetBgColor(look::kFieldFrame, 1);
    if (frame)
        *frame = back;
    CSFEditCtrl* e = CreateSFEditCtrl(sink);
    e->Create(look::kVisible | look::kBorder | look::kTabStop, rect, wnd, id, password);
    e->SetSkin(L"bg_edit.png");
    return e;
}

// The flag is recorded even when the mark control is missing, so Shown reports what was last asked
// for.
void ErrorMarks::Show(bool forNewPassword, bool show)
{
    (forNewPassword ? newPasswordShown : confirmShown) = show;
    if (CSFStatic* mark = forNewPassword ? newPassword : confirm)
        mark->ShowWindow(show ? 1 : 0);
}

int PaintStrength(CSFStatic* const bars[3], int strength)
{
    // Out-of-range strengths become 0, which paints all three bars grey; strength 2 paints bars[1]
    // green. Null bars are skipped.
    const int shown = strength >= 1 && strength <= 3 ? strength : 0;
    for (int i = 0; i < 3; ++i)
        if (bars[i])
            bars[i]->SetBgColor(shown == i + 1 ? kGreen : kGrey190, 1);
    return shown;
}

} // namespace pwddlg

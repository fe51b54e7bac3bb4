// The IMAGE tab's live video: starting the play of the image channel into the video
// window, full screen and back, and the focus assistant.
#include "ButtonSkin.h"
#include "CodeVideoCfgEventImp.h"
#include "CodeVideoCfgOwner.h"
#include "VideoInfocus.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"

namespace {

// Side of the square full-screen button.
constexpr int kButtonSide = 24;
// The button's top left corner from the video's right and bottom edges.
constexpr int kFullScreenInset = 30;

} // namespace

// Sets up sub-window 0 of the video window for one video at its minimum size and keeps its handle.
// The owner then stops the play in m_nPlayHandle and starts the image channel in that handle. With
// no owner, nothing plays.
void CCodeVideoCfgEventImp::StartLiveVideo(bool show)
{
    if (m_pBtnFullScreen)
        m_pBtnFullScreen->ShowWindow(show ? 1 : 0);
    if (m_pVideoWnd) {
        m_pVideoWnd->SetUpdatesEnabled(0, true);
        m_pVideoWnd->SetSubWinVideo(0, 1);
        m_pVideoWnd->ResetSubWinSizeToMin(0);
        m_hVideoSubWnd = m_pVideoWnd->GetSubWinHandle(0);
    }
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock()) {
        owner->StopRealPlay(m_nPlayHandle);
        owner->StartRealPlay(m_nImageChannel, m_hVideoSubWnd);
    }
}

// The owner reports the started play here; a zero handle counts as a failed start.
void CCodeVideoCfgEventImp::OnStartPlay(int playHandle)
{
    // A failed start keeps the last play, which the next start stops again.
    if (playHandle != 0)
        m_nPlayHandle = playHandle;
}

void CCodeVideoCfgEventImp::StopLivePlay()
{
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        owner->StopRealPlay(m_nPlayHandle);
}

// Puts the min images on the button in full screen and the max images otherwise.
void CCodeVideoCfgEventImp::SetFullScreenSkin(bool full)
{
    if (!m_pBtnFullScreen)
        return;
    ImageButtonStyle skin = full
        ? ButtonSkin(L"min_press.png", L"min_hover.png", L"min_press.png", L"min_disabled.png")
        : ButtonSkin(L"max_press.png", L"max_hover.png", L"max_press.png", L"max_disabled.png");
    m_pBtnFullScreen->SetSkin(&skin);
}

// Toggles full screen; a click while already in full screen goes to ExitFullScreen. m_bFullScreen
// is set before any window moves, so LayoutImageTab, run by the resizes, leaves the video window
// alone.
void CCodeVideoCfgEventImp::OnBtnFullScreen()
{
    if (m_bFullScreen) {
        ExitFullScreen();
        return;
    }
    m_bFullScreen = 1;
    RECT screen = {0, 0, 0, 0};
    SFGetDesktopRect(&screen);
    std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock();
    if (owner) {
        owner->MoveMainWindow(&screen, true);
        if (CSFView* view = owner->GetOwnerView()) {
            RECT r = screen;
            view->MoveWindow(&r);
        }
    }
    if (m_pView) {
        RECT r = screen;
        m_pView->MoveWindow(&r);
    }
    // The video window gets one more than the rect's width and height, so it also covers the
    // rect's right and bottom edges.
    const CSFRect full(screen);
    if (m_pVideoWnd)
        m_pVideoWnd->MoveWindow(full.left, full.top, full.Width() + 1, full.Height() + 1);
    if (owner)
        owner->ShowToolBars(false);
    // ShowImageTab(false) also hides the full-screen button and the video window, so both are
    // shown again just after.
    ShowTabButtons(false);
    ShowImageTab(false);
    if (m_pVideoWnd)
        m_pVideoWnd->ShowWindow(1);
    if (m_pBtnEasyFocus)
        m_pBtnEasyFocus->ShowWindow(0);
    if (m_pPicTabBorder)
        m_pPicTabBorder->ShowWindow(0);
    if (m_pBtnFullScreen) {
        m_pBtnFullScreen->ShowWindow(1);
        m_pBtnFullScreen->SetToolTipText(GetLangText(L"Restore"));
        m_pBtnFullScreen->MoveWindow(full.right - kFullScreenInset, full.bottom - kFullScreenInset, kButtonSide,
                                     kButtonSide);
        SetFullScreenSkin(true);
    }
    if (owner)
        owner->OnFullScreen(0);
}

// Undoes full screen. The main window goes back to 1000 x 700, centred. The owner's view returns
// to its page rect, this page to the encode rect, and the video and button to m_rcVideo. Nothing
// happens when not in full screen.
void CCodeVideoCfgEventImp::ExitFullScreen()
{
    if (!m_bFullScreen)
        return;
    m_bFullScreen = 0;
    std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock();
    if (owner) {
        // The window classes take right and bottom as inclusive: 1000 x 700.
        const RECT normal = {0, 0, 999, 699};
        owner->MoveMainWindow(&normal, false);
        CSFRect page(0, 0, 0, 0);
        owner->GetPageRect(page);
        if (CSFView* view = owner->GetOwnerView())
            view->MoveWindow(&page);
        CSFRect encode = owner->GetEncodeRect();
        if (m_pView)
            m_pView->MoveWindow(&encode);
    }
    if (m_pVideoWnd) {
        m_pVideoWnd->ResetSubWinSizeToMin(0);
        m_pVideoWnd->MoveWindow(m_rcVideo.left, m_rcVideo.top, m_rcVideo.Width(), m_rcVideo.Height());
    }
    if (m_pBtnFullScreen) {
        m_pBtnFullScreen->MoveWindow(m_rcVideo.right - kFullScreenInset, m_rcVideo.bottom - kFullScreenInset,
                                     kButtonSide, kButtonSide);
        m_pBtnFullScreen->SetToolTipText(GetLangText(L"Full Screen"));
        m_pBtnFullScreen->ShowWindow(1);
    }
    if (owner)
        owner->ShowToolBars(true);
    ShowTabButtons(true);
    ShowImageTab(true);
    if (m_pVideoWnd)
        m_pVideoWnd->ShowWindow(1);
    if (m_pBtnEasyFocus)
        m_pBtnEasyFocus->ShowWindow(1);
    if (m_pPicTabBorder)
        m_pPicTabBorder->ShowWindow(1);
    // As in ShowImageTab, the BLC level slider shows only for selections 2 and 3, but here any
    // other selection hides it.
    if (m_pSldBLCLevel && m_pCmbBLCMode) {
        const int blc = m_pCmbBLCMode->GetCurSel();
        m_pSldBLCLevel->ShowWindow(blc == 2 || blc == 3 ? 1 : 0);
    }
    if (m_pStcBLCValue)
        m_pStcBLCValue->ShowWindow(0);
    SetFullScreenSkin(false);
    if (m_pVideoWnd)
        m_pVideoWnd->SetFocus(0);
}

// Passes each focus value to the focus dialog, when one exists.
void CCodeVideoCfgEventImp::OnFocusAF(int value)
{
    if (m_pFocusDlg)
        m_pFocusDlg->AddFocusValue(value);
}

// Has the owner start the focus data, resets the dialog's text and stop state, then centres the
// dialog and opens it with DoModalDlg.
void CCodeVideoCfgEventImp::OnBtnEasyFocus()
{
    if (std::shared_ptr<ICodeVideoCfgOwner> owner = m_wpOwner.lock())
        owner->VideoInFocus();
    if (!m_pFocusDlg)
        return;
    m_pFocusDlg->SetText(GetLangText(L"The Best Area"), 0);
    m_pFocusDlg->OnBtnStop();
    if (CSFDialog* dialog = m_pFocusDlg->GetDialog()) {
        dialog->CenterWindow(nullptr);
        dialog->DoModalDlg();
    }
}

/*
 * Builds the process-wide notification window. GetInstance makes the single CMessageNotifier on
 * first use, and Create replaces any earlier window with a new hidden one. OnInitDialog then lays
 * out the top, auto-hide and clear buttons above a one-column list. The top and auto-hide buttons
 * share one place and swap visibility, while m_nPinned records which of them was clicked last. The
 * clear command empties the list, timer 2 hides the window and the key handler may close it.
 */
#include "MessageNotifier.h"

#include "SFFactory.h"
#include "common/LangText.h"
#include "common/MsgBox.h"

namespace {

constexpr unsigned long kVisibleTab = 0x10010000UL;
constexpr unsigned long kStayOnTop = 0x40000UL; // Qt's stay-on-top hint
constexpr unsigned long kToolWindow = 11;       // Qt's tool window type
// Window size: the list fills it below a 28-pixel band with a one-pixel margin, from 1,28 to
// 449,316.
constexpr int kWidth = 450;
constexpr int kHeight = 317;

// Made by the first GetInstance call, then returned to every later caller for the rest of the
// process.
std::shared_ptr<CMessageNotifier> g_instance;

// Only the first three skin slots are set: the first two both take the normal image and the third
// takes the pressed one.
void FillButtonSkin(ImageButtonStyle& skin, const wchar_t* normal, const wchar_t* pressed)
{
    skin[0] = normal;
    skin[1] = normal;
    skin[2] = pressed;
}

} // namespace

SF_BEGIN_MSGMAP(CMessageNotifier)
SF_ON_COMMAND(CMessageNotifier::ID_CLEAR, OnClear)
SF_END_MSGMAP()

std::shared_ptr<CMessageNotifier> CMessageNotifier::GetInstance()
{
    if (!g_instance)
        g_instance = std::make_shared<CMessageNotifier>();
    return g_instance;
}

// The skin is built once per instance and kept in m_pSkin, so each window that Create makes is
// given the same style object.
CMessageNotifier::CMessageNotifier() : m_pSkin(std::make_shared<DialogStyle>())
{
    InitDialogStyle(m_pSkin.get());
}

CMessageNotifier::~CMessageNotifier() = default;

void CMessageNotifier::InitDialogStyle(DialogStyle* style)
{
    if (!style)
        return;
    // The message box's framed skin with its own background, bottom edge, title colour
    // and a fourth system-button place.
    CMsgDlgEventImp::InitDialogStyle(style);
    using S = DialogStyle;
    DialogStyle& s = *style;
    s[S::BG_IMAGE] = L"bg_monitor.png";
    s[S::PIECE_BOTTOM_LEFT] = L"0,130,10,10";
    s[S::PIECE_BOTTOM] = L"10,130,1,10";
    s[S::PIECE_BOTTOM_RIGHT] = L"138,130,10,10";
    s[S::CLOSE_PLACE] = L"-28,7,23,14";
    s[S::TITLE_COLOUR] = L"333333";
}

void CMessageNotifier::InitListStyle(ListCtrlStyle* style)
{
    if (!style)
        return;
    // The table is in the list style's text order. The static_assert stops any build whose table
    // length differs from ListCtrlStyle::kTextCount, so no slot is left unset or overrun by the
    // copy loop.
    static const wchar_t* const kTexts[] = {
        L"ListCtrlnew.png", L"0,0,1,27",    L"2,0,2,27",    L"0,34,14,13",  L"14,34,1,13",  L"15,34,1,13",
        L"16,34,1,13",      L"17,34,1,13",  L"18,34,1,13",  L"19,34,1,13",  L"20,34,14,13", L"34,0,13,14",
        L"34,14,13,1",      L"34,15,13,1",  L"34,16,13,1",  L"34,17,13,1",  L"34,18,13,1",  L"34,19,13,1",
        L"34,20,13,14",     L"5,0,13,27",   L"34,34,13,13", L"stretch",     L"tile",        L"tile",
        L"tile",            L"stretch",     L"tile",        L"tile",        L"stretch",     L"tile",
        L"tile",            L"tile",        L"tile",        L"stretch",     L"tile",        L"tile",
        L"stretch",         L"tile",        L"tile",        L"tile",        L"tile",        L"bebebe",
        L"d0d0d0",          L"727272",      L"FAB400",      L"FEFEFE",
    };
    static_assert(sizeof kTexts / sizeof kTexts[0] == ListCtrlStyle::kTextCount, "every list text is given");
    for (int i = 0; i < ListCtrlStyle::kTextCount; ++i)
        (*style)[i] = kTexts[i];
    const int32_t values[4] = {13, 13, 20, 24};
    for (int i = 0; i < 4; ++i)
        style->nValue[i] = values[i];
}

void CMessageNotifier::Create(void*)
{
    // A second creation replaces the earlier window instead of leaving it behind.
    if (m_pDialog) {
        DestroySFDialog(m_pDialog);
        m_pDialog = nullptr;
    }
    // If no dialog is made, the notifier stays without a window. Close, the button handler and the
    // timer handler each check m_pDialog before they use it.
    m_pDialog = CreateSFDialog(this, nullptr, 3);
    if (!m_pDialog)
        return;
    m_pDialog->SetSkin(m_pSkin.get());
    m_pDialog->SetDrawBackGround(1);
    m_pDialog->Create(GetLangText(L"Notification"), nullptr);
    // The top button's handler passes kStayOnTop in this same first place, while the auto-hide
    // handler passes it in the second.
    m_pDialog->ModifyDlgStyleEx(kStayOnTop, kToolWindow, 0);
    m_pDialog->CenterWindow(nullptr);
    m_pDialog->ShowWindow(0);
}

void CMessageNotifier::Close()
{
    if (m_pDialog)
        m_pDialog->SendDlgMessage(16, 0, 0);
}

int CMessageNotifier::OnInitDialog(int create)
{
    // Controls are built only on the call whose create value is 1; any other call returns 1 and
    // leaves them untouched.
    if (create != 1)
        return 1;
    void* wnd = GetUIWnd();
    // The top and auto-hide buttons share this rectangle (375,4 to 395,24) because only one of
    // them is visible at a time. The clear button is moved 25 pixels, to 400,4 to 420,24.
    RECT button = {350 + 25, 4, 350 + 25 + 20, 4 + 20};

    ImageButtonStyle topSkin, hideSkin, clearSkin;
    FillButtonSkin(topSkin, L"btn_settop_normal.png", L"btn_settop_over.png");
    FillButtonSkin(hideSkin, L"btn_setHide_normal.png", L"btn_setHide_down.png");
    FillButtonSkin(clearSkin, L"btn_clear_normal.png", L"btn_clear_over.png");

    m_pTop = CreateSFButton(this);
    if (m_pTop) {
        m_pTop->SetSkin(&topSkin);
        m_pTop->Create(L"", kVisibleTab, button, wnd, ID_TOP);
        m_pTop->SetToolTipText(GetLangText(L"Top"));
        // The top button starts hidden and the auto-hide button shown, which matches the starting
        // m_nPinned value of 0.
        m_pTop->ShowWindow(0);
    }
    m_pAutoHide = CreateSFButton(this);
    if (m_pAutoHide) {
        m_pAutoHide->SetSkin(&hideSkin);
        m_pAutoHide->Create(L"", kVisibleTab, button, wnd, ID_AUTO_HIDE);
        m_pAutoHide->SetToolTipText(GetLangText(L"Auto hide"));
        m_pAutoHide->ShowWindow(1);
    }
    button.left += 25;
    button.right += 25;
    // This button is made without a sink, so its click reaches OnClear through the ID_CLEAR entry
    // of the message map rather than through BTN_OnClicked.
    m_pClear = CreateSFButton(nullptr);
    if (m_pClear) {
        m_pClear->SetSkin(&clearSkin);
        m_pClear->Create(L"", kVisibleTab, button, wnd, ID_CLEAR);
        m_pClear->SetToolTipText(GetLangText(L"Clear"));
    }

    const RECT listRect = {1, 28, kWidth - 1, kHeight - 1};
    m_pList = CreateSFListCtrl(nullptr);
    if (m_pList) {
        ListCtrlStyle listSkin;
        InitListStyle(&listSkin);
        m_pList->SetSkin(&listSkin);
        m_pList->Create(0x10010001UL, listRect, wnd, ID_LIST, true);
        m_pList->SetColumnTextAlign(0, 0x8824);
        m_pList->SetObjectName(L"NotifyDlg");
        m_pList->InsertColumn(0, GetLangText(L"File Name"), 0, -1, -1);
        m_pList->SetHorizontalHeaderVisible(0);
        m_pList->SetShowGrid(0);
        // The single column takes 420 of the list's 448-pixel width.
        m_pList->SetColumnWidth(0, 420);
    }
    if (m_pDialog)
        m_pDialog->MoveWindow(0, 0, kWidth, kHeight);
    return 1;
}

void CMessageNotifier::BTN_OnClicked(int id)
{
    if (!m_pDialog)
        return;
    // Auto-hide sets m_nPinned to 1 and shows the top button in its place; the top branch below
    // does the exact reverse. Any other id, including the clear button's, is ignored here.
    if (id == static_cast<int>(ID_AUTO_HIDE)) {
        m_nPinned = 1;
        if (m_pAutoHide)
            m_pAutoHide->ShowWindow(0);
        if (m_pTop)
            m_pTop->ShowWindow(1);
        m_pDialog->ModifyDlgStyleEx(0, kStayOnTop, 0);
        m_pDialog->ActiveWindow();
    } else if (id == static_cast<int>(ID_TOP)) {
        m_nPinned = 0;
        if (m_pAutoHide)
            m_pAutoHide->ShowWindow(1);
        if (m_pTop)
            m_pTop->ShowWindow(0);
        m_pDialog->ModifyDlgStyleEx(kStayOnTop, 0, 0);
        m_pDialog->ActiveWindow();
    }
}

void CMessageNotifier::OnClear()
{
    if (m_pList)
        m_pList->DeleteAllItems();
    // Resets the count that GetLineCount reports, together with the emptied list.
    m_nLineCount = 0;
}

void CMessageNotifier::OnDlgKeyDown(unsigned, unsigned key)
{
    // Only key code 27 is handled; every other key does nothing.
    if (key == 27)
        CloseDialogByKey(m_pDialog, key);
}

void CMessageNotifier::OnDlgTimer(unsigned id)
{
    // Timer 2 hides the window without destroying it; any other timer id does nothing.
    if (id == 2 && m_pDialog)
        m_pDialog->ShowWindow(0);
}

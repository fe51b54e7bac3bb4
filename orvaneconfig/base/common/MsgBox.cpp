/*
 * Builds and runs the program's message box. ShowMessageBox makes a CMsgDlgEventImp on the stack
 * as the dialog's event sink, skins the dialog, runs it modally and destroys it before the box
 * goes. CreateWaitBox makes a box its caller owns and leaves it hidden. OnInitDialog lays the box
 * out from the text's measured size: first the text, then the buttons the style asks for, then the
 * dialog's caption and height. Dlg_Destroy ends the controls it made, and the close box reaches
 * OnCloseBox through the message map's command kCloseId.
 */
#include "MsgBox.h"

#include <algorithm>

#include "DialogKit.h"
#include "LangText.h"
#include "SFFactory.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
// DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_EDITCONTROL
constexpr unsigned kTextFormat = 0x2015;

void OffsetRect(RECT& r, int dx, int dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

// Moves r without changing its size: {0,0,72,25} moved to (124,97) becomes {124,97,196,122}.
void MoveRectTo(RECT& r, int left, int top)
{
    OffsetRect(r, left - r.left, top - r.top);
}

} // namespace

SF_BEGIN_MSGMAP(CMsgDlgEventImp)
SF_ON_COMMAND(CMsgDlgEventImp::kCloseId, OnCloseBox)
SF_END_MSGMAP()

int ShowMessageBox(const wchar_t* text, const wchar_t* caption, void* parent, int style, int reserved)
{
    CMsgDlgEventImp box(text, caption, style, reserved);
    DialogStyle skin;
    CMsgDlgEventImp::InitDialogStyle(&skin);
    CSFDialog* dialog = CreateSFDialog(&box, parent, 0);
    // OnInitDialog sets the caption and size through m_pDialog and skips both while it is null, so
    // the box is given its dialog first.
    box.SetDialog(dialog);
    dialog->SetSkin(&skin);
    dialog->SetDrawBackGround(1);
    dialog->Create(L"", nullptr);
    dialog->CenterWindow(nullptr);
    const int result = dialog->DoModalDlg();
    // The dialog is destroyed here, before box leaves scope.
    DestroySFDialog(dialog);
    return result;
}

int ShowAttention(const wchar_t* key, void* parent, int style)
{
    return ShowAttentionText(GetLangText(key), parent, style);
}

int ShowAttentionText(const std::wstring& text, void* parent, int style)
{
    const std::wstring caption = GetLangText(L"Attention");
    return ShowMessageBox(text.c_str(), caption.c_str(), parent, style);
}

CMsgDlgEventImp::CMsgDlgEventImp(const wchar_t* text, const wchar_t* caption, int style, int reserved)
    : m_strText(text ? text : L""), m_strCaption(caption ? caption : L""), m_nStyle(style), m_nReserved(reserved)
{
}

CMsgDlgEventImp::~CMsgDlgEventImp() = default;

void CMsgDlgEventImp::InitDialogStyle(DialogStyle* style)
{
    // A null style is left alone. Otherwise the frame, background, title and close-button entries
    // get fixed strings.
    if (!style)
        return;
    using S = DialogStyle;
    DialogStyle& s = *style;
    s[S::FRAME_IMAGE] = L"Frame.png";
    s[S::BG_IMAGE] = L"bgColorWhite.png";
    s[S::BG_MODE] = L"tile";
    s[S::BG_COLOUR] = L"000000";
    s[S::PIECE_TOP_LEFT] = L"0,0,10,27";
    s[S::PieceMode(S::PIECE_TOP_LEFT)] = L"tile";
    s[S::PIECE_TOP] = L"30,0,1,27";
    s[S::PieceMode(S::PIECE_TOP)] = L"stretch";
    s[S::PIECE_TOP_RIGHT] = L"138,0,10,27";
    s[S::PIECE_LEFT_TOP] = L"0,27,1,80";
    s[S::PIECE_LEFT_MID] = L"0,110,1,20";
    s[S::PIECE_LEFT_BOTTOM] = L"0,110,1,20";
    s[S::PIECE_BOTTOM_LEFT] = L"0,139,10,1";
    s[S::PIECE_BOTTOM] = L"10,139,1,1";
    s[S::PIECE_BOTTOM_RIGHT] = L"138,139,10,1";
    s[S::PIECE_RIGHT_BOTTOM] = L"147,110,1,20";
    s[S::PIECE_RIGHT_MID] = L"147,110,1,20";
    s[S::PIECE_RIGHT_TOP] = L"147,27,1,80";
    s[S::CLOSE_PIECES] = L"11,41,23,14";
    s[S::CLOSE_PIECES + 1] = L"41,41,23,14";
    s[S::CLOSE_PIECES + 2] = L"71,41,23,14";
    s[S::TITLE_FONT] = L"Tahoma";
    s[S::TITLE_FONT_SIZE] = L"11";
    s[S::TITLE_FONT_WEIGHT] = L"normal";
    s[S::TITLE_COLOUR] = L"FFFFFF";
    s[S::TITLE_COLOUR_2] = L"999999";
    s[S::TITLE_ALIGN] = L"left";
    s[S::TITLE_STRIP] = L"10,0,1000,27";
    s.bFlag = true;
    s[S::LAST_RECT] = L"0,0,-1,-1";
}

CSFButton* CMsgDlgEventImp::MakeTextButton(const wchar_t* text, unsigned id, const RECT& rect)
{
    // The box is the button's sink, so presses reach BTN_OnLButtonDown and BTN_OnLButtonUp. The
    // button is created without kVisible and then hidden, and stays out of sight until
    // OnInitDialog places it for a style that uses it. The result is null when the factory fails.
    CSFButton* button = CreateSFButton(this);
    if (!button)
        return nullptr;
    ImageButtonStyle skin = dlgkit::TextButtonImages();
    button->SetSkin(&skin);
    button->Create(text, kTabStop, rect, GetUIWnd(), id);
    button->SetToolTipText(text);
    button->ShowWindow(0);
    return button;
}

int CMsgDlgEventImp::OnInitDialog(int create)
{
    // A create of 0 makes nothing and still reports 1.
    if (create == 0)
        return 1;
    void* wnd = GetUIWnd();
    RECT button = {0, 0, kButtonWidth, kButtonHeight};

    // The text grows downwards when it needs more than the minimum height.
    RECT text = {20, kTitleHeight + kMargin, kWidth - 20, 100 - (kButtonHeight + kMargin)};
    m_pText = CreateSFStatic(nullptr);
    if (m_pText) {
        m_pText->SetTextAlignFlag(kTextFormat);
        m_pText->Create(m_strText.c_str(), kVisible | kTabStop, text, wnd, 0);
        int w = 0, h = 0;
        m_pText->GetTextSize(w, h);
        text.right = 20 + w;
        text.bottom = text.top + h + kMargin;
    }
    // Worked example: a text 16 high gives a bottom of 37+16+10=63 and a height of 26. That is
    // raised to 50, so the bottom becomes 87.
    if (text.bottom - text.top < kMinTextHeight)
        text.bottom = text.top + kMinTextHeight;
    if (m_pText)
        m_pText->MoveWindow(&text);

    m_pOK = MakeTextButton(GetLangText(L"OK"), 1, button);
    m_pCancel = MakeTextButton(GetLangText(L"Cancel"), 2, button);
    // Both as wide as the wider text needs ("Abbrechen" is wider than the usual width).
    const int bw
        = std::max(dlgkit::FitButtonWidth(m_pOK, kButtonWidth), dlgkit::FitButtonWidth(m_pCancel, kButtonWidth));
    button.right = button.left + bw;

    m_pClose = CreateSFButton(nullptr);
    if (m_pClose) {
        // The close box is 24 by 24 at the right edge, inside the 27-high title strip. It has no
        // sink, so its press arrives as command kCloseId.
        const RECT closeRect = {kWidth - 25, 2, kWidth - 1, 26};
        ImageButtonStyle skin = dlgkit::CloseButtonImages();
        m_pClose->Create(L"", kVisible, closeRect, wnd, kCloseId);
        m_pClose->SetSkin(&skin);
        m_pClose->SetToolTipText(GetLangText(L"Close"));
    }

    switch (m_nStyle) {
    case MSGBOX_OK:
        // With bw 72 and a text bottom of 87, the button's left is (320-72)/2 = 124 and its top is
        // 97.
        MoveRectTo(button, (kWidth - bw) / 2, text.bottom + kMargin);
        if (m_pOK) {
            m_pOK->MoveWindow(&button);
            m_pOK->ShowWindow(1);
        }
        break;
    case MSGBOX_OKCANCEL:
        // Both buttons and the gap between them are centred: with bw 72, OK's left is
        // (320-144-20)/2 = 78, and Cancel moves on by 92 to 170.
        MoveRectTo(button, (kWidth - 2 * bw - kButtonGap) / 2, text.bottom + kMargin);
        if (m_pOK) {
            m_pOK->MoveWindow(&button);
            m_pOK->ShowWindow(1);
        }
        OffsetRect(button, bw + kButtonGap, 0);
        if (m_pCancel) {
            m_pCancel->MoveWindow(&button);
            m_pCancel->ShowWindow(1);
        }
        break;
    case MSGBOX_WAIT:
        // No button is shown, so the rect only sets the box's height: 87-10+25+10 = 112. The close
        // box is hidden too, so only the owner ends this box.
        MoveRectTo(button, button.left, text.bottom - kMargin);
        if (m_pClose)
            m_pClose->ShowWindow(0);
        break;
    default:
        break;
    }

    // The height is where the last placed button ends plus a margin. A style outside the three
    // leaves the button at the top and gives 25+10 = 35.
    m_nBoxHeight = button.bottom + kMargin;
    if (m_pDialog) {
        m_pDialog->SetWindowTextW(m_strCaption.c_str());
        m_pDialog->MoveWindow(0, 0, kWidth, m_nBoxHeight);
        m_pDialog->CenterWindow(nullptr);
    }
    return 1;
}

void CMsgDlgEventImp::Dlg_Destroy()
{
    // Each pointer is cleared right after its control is destroyed.
    DestroySFButton(m_pOK);
    m_pOK = nullptr;
    DestroySFButton(m_pCancel);
    m_pCancel = nullptr;
    DestroySFButton(m_pClose);
    m_pClose = nullptr;
    DestroySFStatic(m_pText);
    m_pText = nullptr;
}

void CloseDialogByKey(CSFDialog* dialog, unsigned key)
{
    if (!dialog)
        return;
    if (key == 27)
        dialog->MFCCancel();
    else if (key == 13)
        dialog->MFCOK();
}

void CMsgDlgEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    CloseDialogByKey(m_pDialog, key);
}

void CMsgDlgEventImp::OnCloseBox()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

// A press or a release sets the button's text colour to 0. Ids 1 and 2 are the ones MakeTextButton
// gave OK and Cancel.
void CMsgDlgEventImp::BTN_OnLButtonDown(int id, unsigned, POINT)
{
    if (id == 1 && m_pOK)
        m_pOK->SetTextColor(0);
    else if (id == 2 && m_pCancel)
        m_pCancel->SetTextColor(0);
}

void CMsgDlgEventImp::BTN_OnLButtonUp(int id, unsigned flags, POINT point)
{
    BTN_OnLButtonDown(id, flags, point);
}

void CMsgDlgEventImp::SetMsgText(const wchar_t* text)
{
    // The text is kept in the box too, so OnInitDialog uses it when the static control does not
    // exist yet.
    m_strText = text ? text : L"";
    if (m_pText)
        m_pText->SetStaticText(m_strText.c_str());
}

void CreateWaitBox(const wchar_t* textKey, void* wnd, std::unique_ptr<CMsgDlgEventImp>& box, CSFDialog*& window)
{
    // Assigning to box replaces any earlier box it held.
    box = std::make_unique<CMsgDlgEventImp>(GetLangText(textKey), GetLangText(L"Attention"), MSGBOX_WAIT, 0);
    DialogStyle skin;
    CMsgDlgEventImp::InitDialogStyle(&skin);
    window = CreateSFDialog(box.get(), wnd, 0);
    // Without a window the box stays set, but no skin or dialog is tied to it.
    if (!window)
        return;
    box->SetDialog(window);
    window->SetSkin(&skin);
    window->SetDrawBackGround(1);
    window->Create(L"", wnd);
    // The box is created hidden, and its owner shows it.
    window->ShowWindow(0);
}

/*
 * Shows a modal focus assistant with a curve control fed with focus values, a column of three
 * titled steps on the right, and Sample, Adjust and Stop buttons below the curve. The buttons
 * drive a three-state mode that is kept both in m_nMode and in the curve control, and values reach
 * the curve only while the mode is not stopped. Create builds the skinned dialog whose
 * OnInitDialog lays out the controls. Each close goes through OnBtnClose, which stops the mode and
 * cancels the dialog; Dlg_OnCancel then tells the owner to cancel its focus data.
 */
#include "VideoInfocus.h"

#include <algorithm>

#include "ButtonSkin.h"
#include "CodeVideoCfgEventImp.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/OwnWindows.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned kStepTitleColour = 3894422;
constexpr unsigned kStepTextFlags = 8212;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
constexpr int kButtonW = 72;
constexpr int kButtonH = 25;
constexpr int kButtonGap = 20;
// 150 in the original layout; the step titles need 152 in our type, the column ends 5 px
// short of the right edge.
constexpr int kStepWidth = 160;
constexpr int kStepTitleHeight = 20;
constexpr int kStepTextSize = 11;

// The three steps: a title and its explanation, at y and with the explanation's height.
struct Step {
    const wchar_t* title;
    int y;
    const wchar_t* text;
    int textHeight;
};
// Each title sits 20 px above its explanation, so step 1 spans y 40 to 150, step 2 160 to 230 and
// step 3 240 to 330, which is level with the curve's bottom (400 - 70). The three entries fill
// exactly the six slots of m_steps.
const Step kStepTexts[] = {
    {L"1.Minimum the focal length", 40,
     L"Minimum the focal length before adjust focus,and make sure no moving object before the camera.", 90},
    {L"2.Magnify the focus length", 160, L"Click the Sample button,and adjust focus length to the max manully.", 50},
    {L"3. Tune the focus", 240,
     L"Click the Adjust button,and make the instruction line into the best area by adjust camera focus.", 70},
};

} // namespace

SF_BEGIN_MSGMAP(CVideoInfocus)
SF_ON_COMMAND(ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(ID_SAMPLE, OnBtnSample)
SF_ON_COMMAND(ID_ADJUST, OnBtnAdjust)
SF_ON_COMMAND(ID_STOP, OnBtnStop)
SF_END_MSGMAP()

std::shared_ptr<CVideoInfocus> CVideoInfocus::Create(CCodeVideoCfgEventImp* owner)
{
    auto dlg = std::make_shared<CVideoInfocus>(owner);
    DialogStyle style;
    InitDialogStyle(style);
    // Without an owner the dialog gets no parent window. The returned shared pointer keeps the
    // object alive, because the dialog is given only the raw pointer.
    dlg->m_pDialog = dlgkit::MakeSkinnedDialog(dlg.get(), owner ? owner->GetUIWnd() : nullptr, style,
                                               L"Focus Assistant", L"Focus Assistant", kWidth, kHeight);
    return dlg;
}

CVideoInfocus::CVideoInfocus(CCodeVideoCfgEventImp* owner) : m_pOwner(owner) {}

CVideoInfocus::~CVideoInfocus()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CVideoInfocus::InitDialogStyle(DialogStyle& s)
{
    dlgkit::InitMessageSkin(s, 30);
}

int CVideoInfocus::OnInitDialog(int create)
{
    // A call without create, or a repeat call, leaves the existing controls alone, because
    // m_pCurve shows that the layout was already built.
    if (!create || m_pCurve)
        return 1;
    void* wnd = GetUIWnd();
    const int L = 0, T = 0, R = kWidth, B = kHeight;

    m_pCurve = CreateSFVideoInFocus();
    if (m_pCurve)
        m_pCurve->Create(GetLangText(L"VideoInFocus"), kChild | kVisible, RECT{L + 20, T + 40, R - 170, B - 70}, wnd,
                         ID_CURVE);

    // The steps in the dialog's own 11-pixel type, each kept to its box (explanations wrap).
    const int x = R - 165;
    auto stepText = [&](const wchar_t* text, int y, int h) {
        CSFStatic* label = CreateSFStatic(nullptr);
        label->Create(GetLangText(text), kChild | kVisible, RECT{x, y, x + kStepWidth, y + h}, wnd, 0);
        label->SetTextSize(kStepTextSize);
        return label;
    };
    size_t i = 0;
    for (const Step& step : kStepTexts) {
        CSFStatic* title = stepText(step.title, step.y, kStepTitleHeight);
        title->SetTextColor(kStepTitleColour);
        title->MoveWindow(x, step.y, kStepWidth, kStepTitleHeight);
        m_steps[i++] = title;
        const int y = step.y + kStepTitleHeight;
        CSFStatic* text = stepText(step.text, y, step.textHeight);
        text->SetTextAlignFlag(kStepTextFlags);
        text->MoveWindow(x, y, kStepWidth, step.textHeight);
        m_steps[i++] = text;
    }

    m_pBtnClose = dlgkit::MakeCloseButton(nullptr, wnd, R, ID_CLOSE);

    auto button = [&](const wchar_t* text, int left, unsigned id) {
        CSFButton* b = CreateSFButton(nullptr);
        ImageButtonStyle face = TextButtonSkin();
        b->SetSkin(&face);
        b->Create(GetLangText(text), kChild | kVisible, RECT{left, B - 50, left + kButtonW, B - 50 + kButtonH}, wnd,
                  id);
        return b;
    };
    // With R = 750 this is 586 / 3 = 195, so Sample spans 195 to 267, Adjust 287 to 359 and Stop
    // 379 to 451, all at y 350 to 375.
    const int sampleX = (R - L - 164) / 3;
    m_pBtnSample = button(L"Sample", sampleX, ID_SAMPLE);
    m_pBtnAdjust = button(L"Adjust", sampleX + kButtonW + kButtonGap, ID_ADJUST);
    m_pBtnAdjust->EnableWindow(0);
    m_pBtnStop = button(L"Stop", sampleX + 2 * (kButtonW + kButtonGap), ID_STOP);
    m_pBtnStop->EnableWindow(0);
    // A text wider than the usual width (German "Einstellen") widens all three, in place.
    CSFButton* const row[] = {m_pBtnSample, m_pBtnAdjust, m_pBtnStop};
    int width = kButtonW;
    for (CSFButton* b : row)
        width = std::max(width, dlgkit::FitButtonWidth(b, kButtonW));
    // Widening keeps the row's left edge and gap: a needed width of 90 puts the buttons at 195,
    // 305 and 415.
    if (width > kButtonW)
        for (int i = 0; i < 3; ++i)
            row[i]->MoveWindow(sampleX + i * (width + kButtonGap), B - 50, width, kButtonH);
    return 1;
}

void CVideoInfocus::SetText(std::wstring text, int which)
{
    if (m_pCurve)
        m_pCurve->SetString(text.c_str(), which);
}

void CVideoInfocus::AddFocusValue(int value)
{
    // Values that arrive while stopped are dropped, so the curve stays empty after ClearPointY.
    if (m_nMode != MODE_STOPPED && m_pCurve)
        m_pCurve->AddPointY(value);
}

void CVideoInfocus::SetFocusMode(int mode)
{
    // The mode is stored even without a curve control, so GetMode and AddFocusValue still follow
    // the buttons.
    m_nMode = mode;
    if (!m_pCurve)
        return;
    m_pCurve->SetMode(mode);
    // Only stopping clears the points, so moving from sampling to adjusting keeps the sampled
    // curve.
    if (mode == MODE_STOPPED)
        m_pCurve->ClearPointY();
}

void CVideoInfocus::EnableButtons(bool sample, bool adjust, bool stop)
{
    if (m_pBtnSample)
        m_pBtnSample->EnableWindow(sample ? 1 : 0);
    if (m_pBtnAdjust)
        m_pBtnAdjust->EnableWindow(adjust ? 1 : 0);
    if (m_pBtnStop)
        m_pBtnStop->EnableWindow(stop ? 1 : 0);
}

void CVideoInfocus::OnBtnSample()
{
    // After Sample, Adjust or Stop may follow; after Adjust, only Stop; Stop enables only Sample
    // again.
    EnableButtons(false, true, true);
    SetFocusMode(MODE_SAMPLING);
}

void CVideoInfocus::OnBtnAdjust()
{
    EnableButtons(false, false, true);
    SetFocusMode(MODE_ADJUSTING);
}

void CVideoInfocus::OnBtnStop()
{
    EnableButtons(true, false, false);
    SetFocusMode(MODE_STOPPED);
}

void CVideoInfocus::OnBtnClose()
{
    // Stopping here clears the curve before the dialog cancels. Dlg_OnCancel then stops again,
    // which sets the same buttons and mode a second time.
    OnBtnStop();
    // The cancel of the focus data follows in Dlg_OnCancel, as for every other close.
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CVideoInfocus::Dlg_OnCancel()
{
    OnBtnStop();
    if (m_pOwner)
        m_pOwner->OnCancelFocus();
}

int CVideoInfocus::Dlg_Close()
{
    OnBtnClose();
    return 1;
}

void CVideoInfocus::OnDlgKeyDown(unsigned, unsigned key)
{
    // Enter calls OnBtnSample directly rather than through the button, so it returns to sampling
    // even while the Sample button is disabled.
    if (key == kKeyEscape)
        OnBtnClose();
    else if (key == kKeyEnter)
        OnBtnSample();
}

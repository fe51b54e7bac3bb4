/*
 * Builds and drives the template progress dialogs. Create picks the apply or export subclass; each
 * subclass's Create makes the object through a local derived type and then builds the hidden
 * window, and OnInitDialog creates the label, progress bar, waiting animation and two buttons
 * once. Every text change goes through SetLabel, which sets the text and reruns LayoutControls, so
 * the controls below follow the wrapped label's height. OK shows the running text and starts the
 * owner's work, while Cancel stops the work and closes the dialog at once only when the owner
 * reports nothing busy.
 */
#include "TemplateProgressDlg.h"

#include <QString>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/OwnWindows.h"

namespace {

constexpr int kGap = 20;
// The label's home rectangle; its 300-pixel width matches the progress bar, and the animation is
// centred under it.
constexpr RECT kLabelRect = {130, 50, 430, 60};
constexpr unsigned kAlignWordBreak = 4;

std::wstring T(const wchar_t* piece)
{
    return GetLangText(piece);
}

std::wstring Wide(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

} // namespace

SF_BEGIN_MSGMAP(CTemplateProgressDlg)
SF_ON_COMMAND(CTemplateProgressDlg::ID_OK, OnBtnOK)
SF_ON_COMMAND(CTemplateProgressDlg::ID_CANCEL, OnBtnCancel)
SF_END_MSGMAP()

CTemplateProgressDlg::CTemplateProgressDlg(std::weak_ptr<ITemplateProgressOwner> owner, Kind kind)
    : m_pOwner(std::move(owner)), m_kind(kind)
{
}

std::shared_ptr<CTemplateProgressDlg> CTemplateProgressDlg::Create(const std::shared_ptr<ITemplateProgressOwner>& owner,
                                                                   Kind kind)
{
    if (kind == KIND_EXPORT)
        return CTemplateLoadApplyDlg::Create(owner);
    return CTemplateApplyDlg::Create(owner);
}

namespace {

template <class Dlg> std::shared_ptr<Dlg> MakeProgressDialog(const std::shared_ptr<ITemplateProgressOwner>& owner)
{
    // make_shared cannot reach the protected constructors, so this local subclass gives them a
    // public one while the dialogs can still be made only through Create.
    struct Made : Dlg {
        explicit Made(std::weak_ptr<ITemplateProgressOwner> o) : Dlg(std::move(o)) {}
    };
    return std::make_shared<Made>(owner);
}

} // namespace

CTemplateApplyDlg::CTemplateApplyDlg(std::weak_ptr<ITemplateProgressOwner> owner)
    : CTemplateProgressDlg(std::move(owner), KIND_APPLY)
{
}

CTemplateLoadApplyDlg::CTemplateLoadApplyDlg(std::weak_ptr<ITemplateProgressOwner> owner)
    : CTemplateProgressDlg(std::move(owner), KIND_EXPORT)
{
}

std::shared_ptr<CTemplateApplyDlg> CTemplateApplyDlg::Create(const std::shared_ptr<ITemplateProgressOwner>& owner)
{
    std::shared_ptr<CTemplateApplyDlg> dlg = MakeProgressDialog<CTemplateApplyDlg>(owner);
    dlg->CreateWindow(owner, L"Apply Template");
    return dlg;
}

std::shared_ptr<CTemplateLoadApplyDlg> CTemplateLoadApplyDlg::Create(const std::shared_ptr<ITemplateProgressOwner>& owner)
{
    std::shared_ptr<CTemplateLoadApplyDlg> dlg = MakeProgressDialog<CTemplateLoadApplyDlg>(owner);
    dlg->CreateWindow(owner, L"Export Template");
    // Three steps, matching the export job's three UpgradeProgress posts.
    dlg->SetTotal(3);
    return dlg;
}

void CTemplateProgressDlg::CreateWindow(const std::shared_ptr<ITemplateProgressOwner>& owner, const wchar_t* titleKey)
{
    // Without an owner, the dialog gets no parent window.
    m_pDialog = dlgkit::MakeDialog(this, owner ? owner->GetProgressDialogParent() : nullptr, titleKey, 550, 200,
                                   L"bgColorWhite.png");
    // Made at 550 x 200, then as tall as the controls laid out below the label need.
    LayoutControls();
}

CTemplateProgressDlg::~CTemplateProgressDlg()
{
    ReleaseOwnDialog(this, m_pDialog);
}

int CTemplateProgressDlg::OnInitDialog(int create)
{
    // Controls are made only on the first init with create nonzero; any later call makes nothing
    // new.
    if (!create || m_pLabel)
        return 1;
    void* wnd = GetUIWnd();
    m_pLabel = CreateSFStatic(this);
    m_pLabel->Create(GetLangText(L""), dlgkit::kVisible, kLabelRect, wnd, 0);
    m_pLabel->SetTextAlignFlag(kAlignWordBreak);
    m_pLabel->SetWordWrap(1);
    m_pLabel->SetWrapAnywhere(1);
    m_pProgress = CreateSFProgressCtrl(nullptr);
    m_pProgress->Create(dlgkit::kVisible, RECT{0, 0, 300, 20}, wnd, 0);
    m_pWaitAnim = CreateSFPictureEx(nullptr);
    m_pWaitAnim->Create(L"", dlgkit::kVisible, RECT{0, 0, 30, 30}, wnd, 0);
    m_pWaitAnim->Load(L"waitting.gif", 1);
    // The animation stays hidden until Cancel is pressed.
    m_pWaitAnim->ShowWindow(0);
    m_pCancelBtn = dlgkit::MakeTextButton(this, wnd, L"Cancel", RECT{0, 0, 80, 30}, ID_CANCEL);
    m_pOkBtn = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{0, 0, 80, 30}, ID_OK);
    LayoutControls();
    return 1;
}

void CTemplateProgressDlg::LayoutControls()
{
    // Until OnInitDialog has made the controls there is nothing to place, so the call from
    // CreateWindow may do nothing.
    if (!m_pLabel || !m_pDialog)
        return;
    const RECT l = m_pLabel->GetGeometry();
    // With the label at its home rect (bottom 60), the bar spans 130,80 to 430,100 and the
    // animation spans 280,80 to 310,110.
    const RECT p = {l.left, l.bottom + kGap, l.left + 300, l.bottom + kGap + 20};
    m_pProgress->MoveWindow(p.left, p.top, 300, 20);
    // In the middle of the label's 300 (the progress bar's place); the picture control moves
    // by rectangle only.
    const int mid = l.left + 150;
    RECT anim = {mid, l.bottom + kGap, mid + 30, l.bottom + kGap + 30};
    m_pWaitAnim->MoveWindow(&anim);
    // In the same case, OK starts at x 350 and y 140, and the dialog becomes 140 + 30 + 40 = 210
    // pixels tall.
    const int okLeft = p.left + 2 * kGap + 180, top = p.bottom + 2 * kGap;
    // Translations may need more than the usual 80 ("Abbrechen"); the buttons grow rightwards.
    const int okWidth = dlgkit::FitButtonWidth(m_pOkBtn, 80);
    m_pOkBtn->MoveWindow(okLeft, top, okWidth, 30);
    // Cancel sits 10 pixels right of OK's fitted width, so a wider OK pushes it along.
    m_pCancelBtn->MoveWindow(okLeft + okWidth + 10, top, dlgkit::FitButtonWidth(m_pCancelBtn, 80), 30);
    m_pDialog->MoveWindow(0, 0, 550, top + 30 + 40);
    // Re-centred after each resize, because the height follows the label.
    m_pDialog->CenterWindow(nullptr);
}

void CTemplateProgressDlg::SetLabel(const std::wstring& text)
{
    if (!m_pLabel)
        return;
    // Back to the label's own place first: a longer text grows it downwards from there.
    RECT r = kLabelRect;
    m_pLabel->MoveWindow(&r);
    m_pLabel->SetStaticText(text.c_str());
    LayoutControls();
}

void CTemplateProgressDlg::SetTotal(int total)
{
    // The apply question includes the count, so the text is rebuilt whenever the total changes.
    m_nTotal = total;
    UpdateQuestionText();
    if (m_pProgress)
        m_pProgress->SetRange(0, total);
}

void CTemplateProgressDlg::SetSubject(std::string subject)
{
    m_strSubject = std::move(subject);
    UpdateQuestionText();
}

void CTemplateProgressDlg::Reset()
{
    // Returns the dialog to its asking state for the next run: question text, bar hidden at 0,
    // both buttons enabled and the animation hidden.
    UpdateQuestionText();
    if (m_pProgress) {
        m_pProgress->SetPos(0);
        m_pProgress->ShowWindow(0);
    }
    if (m_pOkBtn)
        m_pOkBtn->EnableWindow(1);
    if (m_pCancelBtn)
        m_pCancelBtn->EnableWindow(1);
    if (m_pWaitAnim)
        m_pWaitAnim->ShowWindow(0);
    LayoutControls();
}

void CTemplateProgressDlg::SetProgress(int position)
{
    if (m_pProgress)
        m_pProgress->SetPos(position);
}

void CTemplateProgressDlg::UpdateQuestionText()
{
    SetLabel(QuestionText());
}

std::wstring CTemplateProgressDlg::QuestionText() const
{
    if (m_kind == KIND_EXPORT)
        return T(L"Export template from ") + Wide(m_strSubject) + T(L", continue?");
    // With total 4 and subject a.tpl, the untranslated pieces give "configure 4 device(s) using
    // template a.tpl, continue?".
    return T(L"configure ") + std::to_wstring(m_nTotal) + T(L" device(s) using template ") + Wide(m_strSubject)
        + T(L", continue?");
}

std::wstring CTemplateProgressDlg::RunningText() const
{
    if (m_kind == KIND_EXPORT)
        return T(L"Export template from ") + Wide(m_strSubject) + T(L", please wait......");
    return std::to_wstring(m_nTotal) + T(L" device(s) are configuring template ") + Wide(m_strSubject)
        + T(L", please wait......");
}

std::wstring CTemplateProgressDlg::CancellingText() const
{
    if (m_kind == KIND_EXPORT)
        return T(L"Device is canceled export template from") + Wide(m_strSubject) + T(L", please wait......");
    return T(L"devices are canceled configuration template ") + Wide(m_strSubject) + T(L", please wait......");
}

void CTemplateProgressDlg::OnBtnOK()
{
    SetLabel(RunningText());
    // The bar appears only once work starts; Reset hides it again.
    if (m_pProgress)
        m_pProgress->ShowWindow(1);
    if (std::shared_ptr<ITemplateProgressOwner> owner = m_pOwner.lock())
        owner->StartProgressWork();
    // OK is disabled after the work starts, so one run is started per Reset, while Cancel stays
    // usable.
    if (m_pOkBtn)
        m_pOkBtn->EnableWindow(0);
}

void CTemplateProgressDlg::OnBtnCancel()
{
    // Cancel disables itself so it acts once per run; Reset enables it again.
    if (m_pCancelBtn)
        m_pCancelBtn->EnableWindow(0);
    SetLabel(CancellingText());
    if (m_pProgress)
        m_pProgress->ShowWindow(0);
    if (m_pWaitAnim)
        m_pWaitAnim->ShowWindow(1);
    LayoutControls();
    std::shared_ptr<ITemplateProgressOwner> owner = m_pOwner.lock();
    if (owner)
        owner->StopProgressWork();
    // Closes at once only when nothing is left running; else the owner closes it.
    if ((!owner || !owner->IsProgressWorkBusy()) && m_pDialog)
        m_pDialog->MFCCancel();
}

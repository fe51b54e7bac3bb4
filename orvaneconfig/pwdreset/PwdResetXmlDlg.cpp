/*
 * Implements the request-file password reset wizard. Controls are built once when the dialog
 * initialises, and every visible state is also kept in a member flag, so the getters answer even
 * before any control exists. OnBtnNext moves through the steps. Leaving step 1 shows the wait box
 * and asks the owner for device descriptions. Leaving step 2 imports the result file and chooses
 * devices by serial. Leaving step 3 validates the input and closes with OK. The owner finishes
 * step 1 through GotoImportStep or BackToExportStep, and OnBtnBack undoes a step. Variant decides
 * the phone part, the window height and the path-length rule.
 */
#include "PwdResetXmlDlg.h"

#include <QString>

#include <cwchar>

#include "PwdDlgKit.h"
#include "PwdEditRules.h"
#include "PwdResetQRDlg.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"
#include "controls/SFFileDialog.h"

namespace {

using namespace pwddlg::look;
// Text beside an edit or over the step picture sits on the middle line.
constexpr unsigned kVCentre = 0x4 | 0x20;
// Left alignment is kVCentre alone, with no horizontal bit added.
constexpr unsigned kAlignLeft = kVCentre;
constexpr unsigned kAlignRight = 0x2 | kVCentre;
constexpr unsigned kAlignCentre = 0x1 | kVCentre;
constexpr unsigned kWrapTop = 0x10;
// The path edit and SetPathText keep up to 519 characters, more than the variant's 259-character
// limit. This lets a too-long path reach CheckPathLength and OnBtnNext and be refused there,
// instead of being silently cut.
constexpr int kPathReadChars = 519;
// The phone edit is read up to 99 characters, and kPhoneBytes caps its ANSI form at the same
// number of bytes.
constexpr int kPhoneChars = 99;
constexpr size_t kPhoneBytes = 99;

const wchar_t kExportTip[] =
    L"Please export the password reset request file first and then send to your local agent, salesperson or "
    L"technical support.";
const wchar_t kImportTip[] = L"Please import the authorization file named 'result'.";
// Begins with a separator because it is appended directly to a folder path: either the application
// path or the folder picked in step 1.
const wchar_t kDefaultFileName[] = L"/ExportFile.xml";

// Returns the translated text as a std::wstring, for text that is stored or joined with other
// text.
std::wstring Lang(const wchar_t* key)
{
    return GetLangText(key);
}

} // namespace

SF_BEGIN_MSGMAP(CPwdResetXmlDlg)
SF_ON_COMMAND(CPwdResetXmlDlg::ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(CPwdResetXmlDlg::ID_BACK, OnBtnBack)
SF_ON_COMMAND(CPwdResetXmlDlg::ID_NEXT, OnBtnNext)
SF_ON_COMMAND(CPwdResetXmlDlg::ID_BROWSE, OnBtnBrowse)
SF_END_MSGMAP()

std::shared_ptr<CPwdResetXmlDlg> CPwdResetXmlDlg::Create(std::weak_ptr<IPwdResetXmlDlgOwner> owner, void* parentWnd)
{
    // Uses plain new because the constructors are protected; the static member can call them, but
    // std::make_shared could not.
    std::shared_ptr<CPwdResetXmlDlg> dlg(new CPwdResetXmlDlg);
    dlg->m_owner = std::move(owner);
    // Only the dialog window is made here. Its controls come later, in OnInitDialog.
    dlg->InitDialog(parentWnd);
    return dlg;
}

CPwdResetXmlDlg::CPwdResetXmlDlg() : m_variant(Variant()) {}

CPwdResetXmlDlg::CPwdResetXmlDlg(const Variant& variant) : m_variant(variant) {}

CPwdResetXmlDlg::~CPwdResetXmlDlg()
{
    pwddlg::DestroyDialogs(this, m_pDialog, m_pWaitBox.get(), m_pWaitDialog);
}

void CPwdResetXmlDlg::InitDialog(void* parentWnd)
{
    // The window is kWidth wide, and its height comes from the variant, so variants without the
    // phone part can be shorter.
    m_pDialog = pwddlg::CreateFindPasswordDialog(this, parentWnd, kWidth, m_variant.height);
}

int CPwdResetXmlDlg::OnInitDialog(int create)
{
    // m_pBtnNext is one of the last controls CreateControls makes, so checking it keeps a repeated
    // init from building a second set of controls.
    if (create == 1 && !m_pBtnNext)
        CreateControls();
    return 1;
}

CSFStatic* CPwdResetXmlDlg::MakeLabel(const wchar_t* key, const RECT& rect, unsigned align)
{
    // A null key gives an empty label; the tip and the path label get their text later, from
    // SetTip and SetPathLabel.
    CSFStatic* s = CreateSFStatic(nullptr);
    s->Create(key ? GetLangText(key) : L"", kChild | kVisible, rect, GetUIWnd(), 0);
    s->SetTextAlignFlag(align);
    return s;
}

CSFEditCtrl* CPwdResetXmlDlg::MakeEdit(unsigned id, const RECT& rect, bool password, CSFStatic** frameOut)
{
    return pwddlg::MakeFramedEdit(this, GetUIWnd(), id, rect, password, frameOut);
}

void CPwdResetXmlDlg::CreateControls()
{
    void* wnd = GetUIWnd();
    ImageButtonStyle close = dlgkit::CloseButtonImages();
    m_pBtnClose = CreateSFButton(nullptr);
    m_pBtnClose->Create(L"", kVisible, RECT{kWidth - 30, 3, kWidth - 6, 27}, wnd, ID_CLOSE);
    m_pBtnClose->SetSkin(&close);
    m_pBtnClose->SetToolTipText(GetLangText(L"Close"));

    m_pStepPicture = CreateSFPictureCtrl(nullptr);
    m_pStepPicture->Create(L"", kChild | kVisible, RECT{20, 50, 650, 90}, wnd, unsigned(-1));
    m_pStepPicture->SetImage(m_stepImage, false);
    // The captions sit over the step picture at lefts 40, 250 and 460 (40 + i*210). Each is 150
    // wide.
    const wchar_t* const captions[3] = {L"Export XML", L"Import XML", L"Modify Password"};
    for (int i = 0; i < 3; ++i) {
        const int left = 40 + i * 210;
        MakeLabel(captions[i], RECT{left, 50, left + 150, 90}, kAlignCentre);
    }

    // Two lines high: some translations of the export tip need a second line.
    m_pTip = MakeLabel(nullptr, RECT{30, 125, 630, 165}, kWrapTop);
    m_pTip->SetWordWrap(1);

    const int rowTop = 175, rowBottom = 200;
    m_pPathLabelCtl = MakeLabel(nullptr, RECT{20, rowTop, 130, rowBottom}, kAlignRight);
    m_pPath = MakeEdit(0, RECT{140, rowTop, 510, rowBottom}, false, &m_pPathFrame);
    // Read-only, so the path changes only through Browse or SetPathForTest, and both of those
    // apply the length rule.
    m_pPath->SetReadOnly(1);
    m_pPath->SetMaxLength(kPathReadChars);
    ImageButtonStyle push = dlgkit::TextButtonImages();
    m_pBtnBrowse = CreateSFButton(nullptr);
    m_pBtnBrowse->Create(L"", kVisible | kTabStop, RECT{520, rowTop, 600, rowBottom}, wnd, ID_BROWSE);
    m_pBtnBrowse->SetSkin(&push);
    // The error label exists only when the length rule applies, and it starts hidden.
    // CheckPathLength shows it.
    if (m_variant.pathLengthRule) {
        m_pPathError = MakeLabel(L"Path length error", RECT{140, rowBottom + 4, 510, rowBottom + 24}, kAlignLeft);
        m_pPathError->SetTextColor(kRed);
        m_pPathError->ShowWindow(0);
    }

    // Step 3: label left of its edit, marks right of the edits, strength under the new password.
    const int labelLeft = 20, labelRight = 200, editLeft = 210, editRight = 370;
    // The step-3 rows share the tip's old area from y=125 down, which is why SetTip moves the tip
    // up to y=100 on that step. Rows: new password at 125, bars at 153, confirm at 181, rule at
    // 209, phone at 235, note at 265 (at 235 without the phone part).
    int y = 125;
    // The lambda captures y by reference, so each call uses the current row.
    auto label = [&](const wchar_t* key) {
        m_step3Statics.push_back(MakeLabel(key, RECT{labelLeft, y, labelRight, y + 24}, kAlignRight));
    };
    // The error mark is not added to m_step3Statics. It stays hidden until a text change marks the
    // edit, and ShowPasswordStep(false) hides it again through ShowErrorMark.
    auto passwordRow = [&](const wchar_t* key, unsigned id, CSFEditCtrl*& edit, CSFStatic*& mark) {
        label(key);
        CSFStatic* frame = nullptr;
        edit = MakeEdit(id, RECT{editLeft, y, editRight, y + 24}, true, &frame);
        edit->SetMaxLength(pwdedit::kEditChars);
        m_step3Statics.push_back(frame);
        mark = MakeLabel(L"input error", RECT{editRight + 8, y, editRight + 160, y + 24}, kAlignLeft);
        mark->SetTextColor(kRed);
    };
    passwordRow(L"New Password", ID_NEW_PASSWORD, m_pNewPassword, m_marks.newPassword);
    y += 28;
    const wchar_t* const strength[3] = {L"Weak", L"Middle", L"Strong"};
    for (int i = 0; i < 3; ++i) {
        // Bars step 62 and are 60 wide: lefts 210, 272 and 334, so the last bar ends at 394, past
        // the edit's right edge.
        const int left = editLeft + i * 62;
        m_pBars[i] = CreateSFStatic(nullptr);
        m_pBars[i]->Create(L"", kChild | kVisible, RECT{left, y, left + 60, y + 6}, wnd, 0);
        // The grey background is the unlit look; PaintStrength recolours the bars when strength
        // changes.
        m_pBars[i]->SetBgColor(kGrey190, 1);
        m_step3Statics.push_back(m_pBars[i]);
        m_step3Statics.push_back(MakeLabel(strength[i], RECT{left, y + 7, left + 60, y + 23}, kAlignCentre));
    }
    y += 28;
    passwordRow(L"Confirm Password", ID_CONFIRM, m_pConfirm, m_marks.confirm);
    y += 28;
    CSFStatic* rule = MakeLabel(L"Please input 8~32 bytes from letters or numbers or symbols.",
                                RECT{editLeft, y, kWidth - 20, y + 20}, kAlignLeft);
    rule->SetTextColor(kGrey150);
    m_step3Statics.push_back(rule);
    y += 26;
    if (m_variant.phonePart) {
        label(L"Registered Phone for xml");
        CSFStatic* phoneFrame = nullptr;
        m_pPhone = MakeEdit(ID_PHONE, RECT{editLeft, y, editRight, y + 24}, false, &phoneFrame);
        // The edit stops at 32 characters, while CheckInput reads up to 99 and accepts only empty
        // or 11.
        m_pPhone->SetMaxLength(32);
        m_step3Statics.push_back(phoneFrame);
        m_pReservedPhone = CreateSFRadioBox(this);
        ImageRadioBox box = RowCheckImages();
        m_pReservedPhone->SetSkin(&box);
        m_pReservedPhone->Create(GetLangText(L"Set to reserved phone number"), kVisible | kTabStop,
                                 RECT{editRight + 8, y, kWidth - 10, y + 24}, wnd, ID_RESERVED_PHONE);
        m_pReservedPhone->SetTextColor(kGrey150);
        m_pReservedPhone->SetTextOffset(-20);
        m_pReservedPhone->SetCheck(0);
        y += 30;
    }
    CSFStatic* note = MakeLabel(L"*After you have set new password, please set password again in Search Setup.",
                                RECT{30, y, kWidth - 20, y + 20}, kAlignLeft);
    note->SetTextColor(kDarkRed);
    m_step3Statics.push_back(note);

    // Next spans 528..600 and Back spans 30..102. With the default height both sit at 295..320.
    const int nextRight = kWidth - 100, bottom = m_variant.height - 35;
    m_pBtnNext = CreateSFButton(nullptr);
    m_pBtnNext->Create(GetLangText(L"Next"), kVisible | kTabStop, RECT{nextRight - 72, bottom - 25, nextRight, bottom},
                       wnd, ID_NEXT);
    m_pBtnNext->SetSkin(&push);
    m_pBtnBack = CreateSFButton(nullptr);
    m_pBtnBack->Create(GetLangText(L"BackUp"), kVisible | kTabStop, RECT{30, bottom - 25, 102, bottom}, wnd, ID_BACK);
    m_pBtnBack->SetSkin(&push);

    // Everything starts in the export layout with step 3 hidden. The tip stays empty until
    // InitStep sets it.
    ShowPasswordStep(false);
    ShowBack(false);
    ShowErrorMark(ID_NEW_PASSWORD, false);
    ShowErrorMark(ID_CONFIRM, false);

    // The wait box is made once here; ShowWaiting shows and hides it over the dialog.
    pwddlg::CreateWaitBox(L"Exporting,please wait...", wnd, m_pWaitBox, m_pWaitDialog);
}

// ---- what is shown ----------------------------------------------------------------------------

void CPwdResetXmlDlg::SetTip(const std::wstring& text, bool passwordStep)
{
    // Stored even without a control, so GetTipText answers and OnBtnNext or BackToExportStep can
    // show it again.
    m_tip = text;
    if (!m_pTip)
        return;
    if (passwordStep)
        m_pTip->MoveWindow(100, 100, 350, 20);
    else
        m_pTip->MoveWindow(30, 125, 600, 40);
    m_pTip->SetStaticText(text.c_str());
}

void CPwdResetXmlDlg::SetStepImage(int step)
{
    static const wchar_t* const images[3] = {L"step1.png", L"step2.png", L"step3.png"};
    // Out-of-range steps fall back to the first picture; for example, 0 or 4 gives step1.png.
    m_stepImage = images[step >= 1 && step <= 3 ? step - 1 : 0];
    if (m_pStepPicture)
        m_pStepPicture->SetImage(m_stepImage, false);
}

void CPwdResetXmlDlg::SetPathLabel(const wchar_t* key)
{
    m_pathLabel = Lang(key);
    if (m_pPathLabelCtl)
        m_pPathLabelCtl->SetStaticText(m_pathLabel.c_str());
}

void CPwdResetXmlDlg::SetBrowseText(const wchar_t* key)
{
    // Keeps the key rather than the text, and GetBrowseText translates it on demand. Every shown
    // caller passes a string literal, so the pointer stays valid.
    m_browseKey = key;
    if (m_pBtnBrowse)
        m_pBtnBrowse->SetWindowTextW(GetLangText(key));
}

std::wstring CPwdResetXmlDlg::GetBrowseText() const
{
    return Lang(m_browseKey);
}

void CPwdResetXmlDlg::SetNextText(const wchar_t* key)
{
    m_nextKey = key;
    if (m_pBtnNext)
        m_pBtnNext->SetWindowTextW(GetLangText(key));
}

std::wstring CPwdResetXmlDlg::GetNextText() const
{
    return Lang(m_nextKey);
}

void CPwdResetXmlDlg::SetPathText(const std::wstring& text)
{
    m_path = text.substr(0, size_t(kPathReadChars));
    if (m_pPath)
        m_pPath->SetWindowTextW(m_path.c_str());
}

void CPwdResetXmlDlg::ShowBack(bool show)
{
    m_bBackShown = show;
    if (m_pBtnBack)
        m_pBtnBack->ShowWindow(show ? 1 : 0);
    // Back is re-enabled on every call, whether it is being shown or hidden.
    EnableBack(true);
}

void CPwdResetXmlDlg::EnableBack(bool enable)
{
    m_bBackEnabled = enable;
    if (m_pBtnBack)
        m_pBtnBack->EnableWindow(enable ? 1 : 0);
}

void CPwdResetXmlDlg::ShowPathControls(bool show)
{
    m_bPathShown = show;
    if (m_pPathLabelCtl)
        m_pPathLabelCtl->ShowWindow(show ? 1 : 0);
    if (m_pPathFrame)
        m_pPathFrame->ShowWindow(show ? 1 : 0);
    if (m_pPath)
        m_pPath->ShowWindow(show ? 1 : 0);
    if (m_pBtnBrowse)
        m_pBtnBrowse->ShowWindow(show ? 1 : 0);
    // Hiding the path controls also drops the error mark. Showing them does not restore it;
    // callers run CheckPathLength for that.
    if (!show && m_pPathError) {
        m_pPathError->ShowWindow(0);
        m_bPathError = false;
    }
}

void CPwdResetXmlDlg::ShowPasswordStep(bool show)
{
    m_bStep3Shown = show;
    for (CSFStatic* s : m_step3Statics)
        s->ShowWindow(show ? 1 : 0);
    // m_pPhone is null in variants without the phone part, hence the null check.
    for (CSFEditCtrl* e : {m_pNewPassword, m_pConfirm, m_pPhone})
        if (e)
            e->ShowWindow(show ? 1 : 0);
    if (m_pReservedPhone)
        m_pReservedPhone->ShowWindow(show ? 1 : 0);
    if (!show) {
        ShowErrorMark(ID_NEW_PASSWORD, false);
        ShowErrorMark(ID_CONFIRM, false);
    }
}

void CPwdResetXmlDlg::ShowErrorMark(unsigned editId, bool show)
{
    // Any id other than ID_NEW_PASSWORD addresses the confirm mark.
    m_marks.Show(editId == ID_NEW_PASSWORD, show);
}

bool CPwdResetXmlDlg::IsErrorMarkShown(unsigned editId) const
{
    return m_marks.Shown(editId == ID_NEW_PASSWORD);
}

void CPwdResetXmlDlg::PaintStrength(int strength)
{
    // Keeps the level the helper reports, for GetStrengthShown.
    m_nStrength = pwddlg::PaintStrength(m_pBars, strength);
}

void CPwdResetXmlDlg::EnableNext(bool enable)
{
    m_bNextEnabled = enable;
    if (m_pBtnNext)
        m_pBtnNext->EnableWindow(enable ? 1 : 0);
}

void CPwdResetXmlDlg::CheckPathLength()
{
    if (!m_variant.pathLengthRule)
        return;
    // Example: with maxPath 259, a 260-character path disables Next and shows the mark, and a
    // 259-character one enables Next again.
    const bool tooLong = m_path.size() > size_t(m_variant.maxPath);
    EnableNext(!tooLong);
    m_bPathError = tooLong;
    if (m_pPathError)
        m_pPathError->ShowWindow(tooLong ? 1 : 0);
}

std::wstring CPwdResetXmlDlg::GetFilePath() const
{
    // OnBtnNext refuses any longer path, so this cut changes the result only when the owner reads
    // the path outside that flow.
    return m_path.substr(0, size_t(m_variant.maxPath));
}

void CPwdResetXmlDlg::SetPathForTest(const std::wstring& path)
{
    SetPathText(path);
    CheckPathLength();
}

void CPwdResetXmlDlg::ShowWaiting(bool show)
{
    m_bWaiting = show;
    // While waiting, Next, Browse and Close are disabled. Escape still reaches OnBtnClose, while
    // Enter is ignored in OnDlgKeyDown.
    EnableNext(!show);
    for (CSFButton* b : {m_pBtnBrowse, m_pBtnClose})
        if (b)
            b->EnableWindow(show ? 0 : 1);
    pwddlg::ShowWaitBox(m_pWaitDialog, m_pDialog, show);
}

// ---- steps ----------------------------------------------------------------------------------

void CPwdResetXmlDlg::EnterExportStep()
{
    // Sets no tip; each caller sets the tip that fits.
    SetStepImage(1);
    ShowBack(false);
    SetPathLabel(L"Export Path:");
    SetBrowseText(L"BrowsePath");
}

void CPwdResetXmlDlg::EnterImportStep()
{
    SetTip(Lang(kImportTip), false);
    SetStepImage(2);
    SetPathLabel(L"Import File:");
    SetBrowseText(L"Open");
}

void CPwdResetXmlDlg::InitStep(int type, bool mailTip)
{
    // Resetting the count and the waiting flag lets a reused wizard start clean.
    m_nDeviceCount = 0;
    m_bWaiting = false;
    // Any type other than 2 starts at the export step. Starting at import has no earlier step, so
    // Back stays hidden and the path is empty until a file is chosen.
    if (type == 2) {
        m_nStartType = 2;
        m_nStep = 2;
        SetPathText(std::wstring());
        EnterImportStep();
        ShowBack(false);
    } else {
        m_nStartType = 1;
        m_nStep = 1;
        EnterExportStep();
        SetTip(mailTip ? Lang(L"Please export the password reset request file first and then send to") + L" " +
                             Lang(L"XML reset email")
                       : Lang(kExportTip),
               false);
        // The default export path is also saved, so going back from step 2 can restore it.
        SetPathText(SFGetAppPath() + kDefaultFileName);
        m_savedExportPath = m_path.substr(0, size_t(m_variant.maxPath));
    }
    ShowPathControls(true);
    ShowPasswordStep(false);
    SetNextText(L"Next");
    EnableNext(true);
    // Re-enables the buttons a previous ShowWaiting(true) may have left disabled.
    for (CSFButton* b : {m_pBtnBrowse, m_pBtnClose})
        if (b)
            b->EnableWindow(1);
    CheckPathLength();
}

void CPwdResetXmlDlg::OnBtnNext()
{
    // Enter also arrives here, so this check keeps the keyboard from passing a disabled Next.
    if (!m_bNextEnabled)
        return;
    // Only steps 1 and 2 need a path; step 3 works on the password edits.
    if (m_nStep < 3 && m_path.empty()) {
        Refuse(L"Please select the file path.");
        return;
    }
    // A longer path would have to be cut, and the file would land where nobody chose.
    if (m_nStep < 3 && m_path.size() > size_t(m_variant.maxPath)) {
        Refuse(L"Path length error");
        return;
    }
    ++m_nStep;
    // The step reads 2 while the export layout stays on screen. The owner then calls
    // GotoImportStep to switch layouts, or BackToExportStep to return to 1. During that wait Back
    // is hidden, which OnBtnBack's guard relies on.
    if (m_nStep == 2) {
        ShowWaiting(true);
        SetTip(m_tip, false);
        if (std::shared_ptr<IPwdResetXmlDlgOwner> owner = m_owner.lock())
            owner->StartGetPwdDescriptionXML();
        return;
    }
    if (m_nStep == 3) {
        // Cleared first, so a failed import leaves no codes from an earlier try. Any failure,
        // including a vanished owner, keeps the wizard at step 2.
        m_codes.clear();
        std::shared_ptr<IPwdResetXmlDlgOwner> owner = m_owner.lock();
        if (!owner || !owner->ImportResetFile(m_codes, m_creationTime) || !owner->CheckDevicesBySerial(m_codes)) {
            m_nStep = 2;
            return;
        }
        SetStepImage(3);
        ShowBack(true);
        SetNextText(L"Finish");
        ShowPathControls(false);
        // The count comes from the owner's CheckDevicesBySerial through SetDeviceCount; 1 gives "
        // device", 3 gives " devices".
        SetTip(Lang(L"You have choose ") + std::to_wstring(m_nDeviceCount)
                   + Lang(m_nDeviceCount == 1 ? L" device" : L" devices"),
               true);
        ShowPasswordStep(true);
        // Each entry into step 3 clears the edits and resets the strength bars.
        for (CSFEditCtrl* e : {m_pNewPassword, m_pConfirm, m_pPhone})
            if (e)
                e->SetWindowTextW(L"");
        PaintStrength(0);
        return;
    }
    // The increment made the step 4; resetting it to 3 keeps a refused input on step 3. The dialog
    // closes with OK only when CheckInput passes.
    m_nStep = 3;
    if (CheckInput() && m_pDialog)
        m_pDialog->MFCOK();
}

void CPwdResetXmlDlg::OnBtnBack()
{
    // From step 2 only while "BackUp" is there to press.
    if (m_nStep <= 1 || (m_nStep == 2 && !(m_bBackShown && m_bBackEnabled)))
        return;
    --m_nStep;
    if (m_nStep == 1) {
        SetTip(Lang(kExportTip), false);
        EnterExportStep();
        // A wizard that started at the import step has exported nothing yet.
        SetPathText(m_savedExportPath.empty() ? SFGetAppPath() + kDefaultFileName : m_savedExportPath);
        CheckPathLength();
        return;
    }
    // Going from 3 back to 2 leaves m_path holding the imported file, so the path edit shows it
    // again.
    EnterImportStep();
    ShowPasswordStep(false);
    SetNextText(L"Next");
    ShowPathControls(true);
    PaintStrength(0);
    // Back stays only when the wizard began at export (start type 1), unless the variant keeps
    // Back as it was.
    if (!m_variant.backKeepsState)
        ShowBack(m_nStartType == 1);
    CheckPathLength();
}

// The owner calls this when the descriptions arrive. The export path is saved for a later Back,
// and the path is cleared so Next refuses until a result file is chosen.
void CPwdResetXmlDlg::GotoImportStep()
{
    EnterImportStep();
    ShowBack(true);
    m_savedExportPath = m_path.substr(0, size_t(m_variant.maxPath));
    SetPathText(std::wstring());
    m_nStep = 2;
}

void CPwdResetXmlDlg::BackToExportStep()
{
    // The layout never left export, so only the step and the stored tip need restoring.
    m_nStep = 1;
    SetTip(m_tip, false);
}

void CPwdResetXmlDlg::OnBtnBrowse()
{
    if (m_nStep == 1) {
        std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, L'\0');
        wchar_t unused[2] = {0};
        if (SFShowFileDialog(record.data(), unused, 2, 0, 0, nullptr, nullptr, 0, nullptr, GetUIWnd())) {
            const wchar_t* folder = record.data() + SF_FOLDER_RECORD_OFFSET;
            // wcsnlen caps the folder at SF_FOLDER_RECORD_MAX characters, so a record without a
            // terminator is still read in bounds.
            SetPathText(std::wstring(folder, wcsnlen(folder, SF_FOLDER_RECORD_MAX)) + kDefaultFileName);
        }
    } else if (m_nStep == 2) {
        std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, L'\0');
        // 520 characters is the 519 the path keeps plus a terminator.
        wchar_t file[520] = {0};
        if (SFShowFileDialog(record.data(), file, 520, 1, 0, nullptr, nullptr, 0, L"*.xml", GetUIWnd()))
            SetPathText(file);
    }
    // Runs even when the chooser is cancelled, which re-applies the rule to the unchanged path.
    CheckPathLength();
}

void CPwdResetXmlDlg::OnBtnClose()
{
    // Hides the wait box and restores the buttons before the dialog is cancelled.
    ShowWaiting(false);
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CPwdResetXmlDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == kKeyEscape)
        OnBtnClose();
    else if (key == kKeyEnter && !m_bWaiting)
        OnBtnNext();
}

// ---- input ------------------------------------------------------------------------------------

CSFEditCtrl* CPwdResetXmlDlg::GetEdit(unsigned id) const
{
    switch (id) {
    case ID_PHONE: return m_pPhone;
    case ID_NEW_PASSWORD: return m_pNewPassword;
    case ID_CONFIRM: return m_pConfirm;
    // The path edit was created with id 0.
    default: return id == 0 ? m_pPath : nullptr;
    }
}

CSFButton* CPwdResetXmlDlg::GetButton(unsigned id) const
{
    switch (id) {
    case ID_CLOSE: return m_pBtnClose;
    case ID_BACK: return m_pBtnBack;
    case ID_NEXT: return m_pBtnNext;
    case ID_BROWSE: return m_pBtnBrowse;
    default: return nullptr;
    }
}

void CPwdResetXmlDlg::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    // Only the two password edits are filtered; the phone and path edits pass through unchecked.
    if (id != ID_NEW_PASSWORD && id != ID_CONFIRM)
        return;
    int strength = 0;
    ShowErrorMark(id, pwdedit::FilterPasswordEdit(GetEdit(id), text, &strength));
    if (id == ID_NEW_PASSWORD)
        PaintStrength(strength);
}

std::wstring CPwdResetXmlDlg::ReadEdit(CSFEditCtrl* edit, int maxChars) const
{
    return pwdedit::ReadEdit(edit, maxChars);
}

bool CPwdResetXmlDlg::CheckInput()
{
    const std::wstring password = ReadEdit(m_pNewPassword, 32);
    const std::wstring confirm = ReadEdit(m_pConfirm, 32);
    const std::wstring phone = ReadEdit(m_pPhone, kPhoneChars);
    const bool reserved = m_pReservedPhone && m_pReservedPhone->GetCheck();
    const wchar_t* failure = nullptr;
    // Checks run in order and only the first failure is shown. The password must be 8 to 32
    // characters. The phone must be empty or exactly 11 characters, and an empty phone is refused
    // while the reserved box is checked: "12345" fails, an empty phone with the box unchecked
    // passes.
    if (password.size() < 8)
        failure = L"New Password length can't be less than 8 bytes.";
    else if (!IsPwdCharsValid(password.c_str(), int(password.size())))
        failure = L"Password input error.";
    else if (password != confirm)
        failure = L"New passwords do not match.";
    else if ((phone.size() != 0 && phone.size() != 11) || (phone.empty() && reserved))
        failure = L"The phone number format is not correct";
    if (failure) {
        Refuse(failure);
        return false;
    }
    // The converted password and phone are stored only after every check passes; GetResetParam
    // hands these out.
    m_newPassword = pwdedit::ToAnsi(password, 32);
    m_phone = pwdedit::ToAnsi(phone, kPhoneBytes);
    return true;
}

void CPwdResetXmlDlg::GetResetParam(std::string& newPassword, std::string& phone, int* reservedPhone,
                                    std::map<std::string, std::vector<std::string>>& codes,
                                    std::string& creationTime) const
{
    newPassword = m_newPassword;
    phone = m_phone;
    if (reservedPhone)
        *reservedPhone = m_pReservedPhone && m_pReservedPhone->GetCheck() ? 1 : 0;
    creationTime = m_creationTime;
    // std::map::insert skips keys the caller's map already holds, so those keep their existing
    // values.
    codes.insert(m_codes.begin(), m_codes.end());
}

void CPwdResetXmlDlg::Refuse(const wchar_t* key)
{
    ShowAttention(key, GetUIWnd());
}

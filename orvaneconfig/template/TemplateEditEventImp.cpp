/*
 * Runs the "Template Manager" tab: a starting choice of two tiles (load a template file, or make a
 * new one), an editor of the open template, and an export screen that takes a template from a
 * device. m_nEditorMode records which of these three shows, and the Use bar button acts on it: it
 * hands the template over in the editor and exports in the export screen. Save As, Use and Return
 * all build the file path from the name box. A template handed over is first written through the
 * checked kind's form and then loaded into the page's application tab.
 */
#include "TemplateEditEventImp.h"

#include <QString>
#include <QWidget>

#include <cstdio>
#include <cwchar>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "TemplateEventImp.h"
#include "TemplateKindForms.h"
#include "TemplateLoadEventImp.h"
#include "TemplateUsingEventImp.h"
#include "TemplateXmlReader.h"
#include "TempletOptionDlg.h"
#include "backend/SFQtProcess.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"

namespace {

constexpr unsigned long kVisibleTab = 0x10010000UL;
constexpr unsigned long kHiddenTab = 0x00010000UL;
constexpr unsigned long kNameBoxStyle = 0x00810000UL; // border, tab stop
constexpr unsigned kWhite = 0xFFFFFF;
constexpr int kBar = 47; // the button bar: 45 high, 2 above the bottom

// Button texts of the kinds, in the order of their ids.
const wchar_t* const kKindTexts[CTemplateEditEventImp::KIND_COUNT]
    = {L"IPC Template", L"NVR Template", L"DVR Template", L"SD Template", L"Other Template"};
// Where the kind buttons stand, left to right.
const int kKindPlaces[CTemplateEditEventImp::KIND_COUNT] = {0, 3, 2, 1, 4};
// The characters a file name cannot hold, as the message lists them.
const wchar_t kForbidden[] = L"\\/:?\"<>|";
const wchar_t kForbiddenList[] = L"\\ / : ? \" < > |";

// Opens the file for reading only to learn whether it exists and can be read, then closes it at
// once.
bool FileOpens(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// A tile of the starting choice; its caption says what the picture stands for.
CSFButton* MakeImageButton(void* parent, const wchar_t* const faces[4], const wchar_t* key, unsigned id)
{
    // A 200 by 155 tile whose four images come from faces; OnSize centres the two tiles.
    ImageButtonStyle images = dlgkit::ButtonImages(faces);
    CSFButton* b = CreateSFButton(nullptr);
    b->SetSkin(&images);
    b->Create(GetLangText(key), kVisibleTab, RECT{0, 0, 200, 155}, parent, id);
    return b;
}

CSFButton* MakeBarButton(void* parent, const wchar_t* key, unsigned id)
{
    // Bar buttons are made hidden; ShowEditorControls and ShowExport decide when they appear.
    CSFButton* b = CreateSFButton(nullptr);
    ImageButtonStyle images = dlgkit::TextButtonImages();
    b->SetSkin(&images);
    b->Create(GetLangText(key), kHiddenTab, RECT{0, 0, 82, 24}, parent, id);
    b->ShowWindow(0);
    return b;
}

// A bar button is 82 wide, wider when its text needs it (longer translations).
int BarButtonWidth(CSFButton* button)
{
    // A button that is not a QWidget cannot be measured, so it keeps the 82 base width.
    auto* w = dynamic_cast<QWidget*>(button);
    if (!w)
        return 82;
    wchar_t text[128] = {0};
    button->GetWindowTextW(text, 127);
    // The text's pixel advance plus 16 of padding. For example, a text 90 pixels wide gives 106,
    // and a 50-pixel text stays at 82.
    const int needed = w->fontMetrics().horizontalAdvance(QString::fromWCharArray(text)) + 16;
    return needed > 82 ? needed : 82;
}

CSFStatic* MakeHiddenLabel(void* parent, const wchar_t* key)
{
    CSFStatic* s = CreateSFStatic(nullptr);
    s->Create(GetLangText(key), 0, RECT{0, 0, 100, 24}, parent, unsigned(-1));
    s->ShowWindow(0);
    return s;
}

} // namespace

SF_BEGIN_MSGMAP(CTemplateEditEventImp)
SF_ON_COMMAND(CTemplateEditEventImp::ID_NEW, OnBtnAdd)
SF_ON_COMMAND(CTemplateEditEventImp::ID_LOAD, OnBtnLoad)
SF_ON_COMMAND(CTemplateEditEventImp::ID_USE, OnBtnUse)
SF_ON_COMMAND(CTemplateEditEventImp::ID_SAVE_AS, OnBtnSaveAs)
SF_ON_COMMAND(CTemplateEditEventImp::ID_RETURN, CloseEditor)
SF_END_MSGMAP()

std::shared_ptr<CTemplateEditEventImp> CTemplateEditEventImp::Create(std::shared_ptr<CTemplateEventImp> owner)
{
    // Made derives publicly so that make_shared can reach the private default constructor.
    struct Made : CTemplateEditEventImp {};
    std::shared_ptr<CTemplateEditEventImp> tab = std::make_shared<Made>();
    // The owner must be set before CreateView, which locks it to find the parent window; with an
    // expired owner the view gets a null parent.
    tab->m_owner = owner;
    tab->CreateView();
    return tab;
}

CTemplateEditEventImp::~CTemplateEditEventImp()
{
    // Forms and dialogs first: their windows live inside this tab's view.
    m_pExport.reset();
    for (auto& form : m_pForm)
        form.reset();
    m_pLoadDlg.reset();
    m_pSaveAsDlg.reset();
    ReleaseOwnView(this, m_pView);
}

void CTemplateEditEventImp::CreateView()
{
    // When CreateSFView fails, m_pView stays null, and GetView returns null to callers such as the
    // page's OnSize, which check for it.
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kWhite);
    std::shared_ptr<CTemplateEventImp> owner = m_owner.lock();
    m_pView->Create(nullptr, L"TemplateEdit", 0x50000000UL, RECT{68, 0, 1000, 62}, owner ? owner->GetUIWnd() : nullptr,
                    ID_VIEW);
}

int CTemplateEditEventImp::OnCreate()
{
    // A second OnCreate returns at once, so no control or form is made twice.
    if (m_pLoad)
        return 1;
    void* wnd = GetUIWnd();
    static const wchar_t* const loadFaces[4]
        = {L"loadmode_nor.png", L"loadmode_over.png", L"loadmode_down.png", L"loadmode_dis.png"};
    static const wchar_t* const newFaces[4]
        = {L"addmode_nor.png", L"addmode_over.png", L"addmode_down.png", L"addmode_dis.png"};
    m_pLoad = MakeImageButton(wnd, loadFaces, L"Load Template", ID_LOAD);
    m_pNew = MakeImageButton(wnd, newFaces, L"New Template", ID_NEW);

    // The page makes its application tab after this one; these two modes never use it.
    m_pLoadDlg = CTempletOptionDlg::Create(shared_from_this(), nullptr, CTempletOptionDlg::MODE_LOAD);
    m_pSaveAsDlg = CTempletOptionDlg::Create(shared_from_this(), nullptr, CTempletOptionDlg::MODE_SAVE_AS);

    const ImageRadioBox kindFaces = dlgkit::RadioBoxImages(L"TmpType_Check.png", L"TmpType_unCheck.png",
                                                           L"TmpType_Check.png", L"TmpType_unCheck.png");
    // Each button is stored at its kind index with id ID_KIND_FIRST + kind, whatever the creation
    // order. For example, SD is index 3 and gets id 1097.
    for (int kind : {KIND_IPC, KIND_SD, KIND_NVR, KIND_DVR, KIND_OTHER}) {
        CSFRadioBox* b = CreateSFRadioBox(this);
        ImageRadioBox faces = kindFaces;
        b->SetSkin(&faces);
        b->Create(GetLangText(kKindTexts[kind]), kHiddenTab, RECT{0, 0, 165, 39}, wnd, ID_KIND_FIRST + unsigned(kind));
        b->ShowWindow(0);
        b->SetTextOffset(-165);
        m_pKind[kind] = b;
    }
    // The tab starts with IPC checked, so CheckedKind finds a kind before any click.
    m_pKind[KIND_IPC]->SetCheck(1);

    m_pTypeLabel = MakeHiddenLabel(wnd, L"Template Type:");
    m_pNameLabel = MakeHiddenLabel(wnd, L"Template Name:");
    m_pName = CreateSFEditCtrl(this);
    m_pName->Create(kNameBoxStyle, RECT{0, 0, 250, 26}, wnd, ID_NAME, false);
    m_pName->SetSkin(L"bg_edit.png");
    m_pName->ShowWindow(0);
    for (CSFPictureCtrl*& line : m_pSeparator) {
        line = CreateSFPictureCtrl(nullptr);
        line->Create(L"", dlgkit::kChild, RECT{0, 0, 1, 1}, wnd, unsigned(-1));
        line->SetImage(L"border.png", false);
        line->ShowWindow(0);
    }

    m_pSaveAs = MakeBarButton(wnd, L"Save As", ID_SAVE_AS);
    m_pUse = MakeBarButton(wnd, L"Using Template", ID_USE);
    m_pReturn = MakeBarButton(wnd, L"Return", ID_RETURN);

    // Only four forms are made; m_pForm has no slot for KIND_OTHER, so that button never shows a
    // form.
    const std::shared_ptr<CTemplateEditEventImp> self = shared_from_this();
    m_pForm[KIND_IPC] = CTemplateIPCEventImp::Create(self);
    m_pForm[KIND_DVR] = CTemplateDVREventImp::Create(self);
    m_pForm[KIND_SD] = CTemplateSDEventImp::Create(self);
    m_pForm[KIND_NVR] = CTemplateNVREventImp::Create(self);
    CreateExportScreen();
    return 1;
}

void CTemplateEditEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pLoad)
        return;
    // The two tiles take 440 across: 200, a gap of 40, then 200. At 1000 by 600 this gives x = 280
    // and y = 222, so the second tile stands at 520.
    const int x = (cx - 440) / 2, y = (cy - 155) / 2;
    m_pLoad->MoveWindow(x, y, 200, 155);
    m_pNew->MoveWindow(x + 240, y, 200, 155);
    m_pTypeLabel->MoveWindow(15, 10, 100, 24);
    for (int kind = 0; kind < KIND_COUNT; ++kind)
        m_pKind[kind]->MoveWindow(15 + 170 * kKindPlaces[kind], 39, 165, 39);
    m_pNameLabel->MoveWindow(15, 83, 100, 24);
    m_pName->MoveWindow(115, 83, 250, 26);
    // The first line ends 50 past the last kind button's right edge.
    RECT top = {15, 117, 15 + 170 * 4 + 165 + 50, 117};
    m_pSeparator[0]->MoveWindow(&top);
    RECT bottom = {1, cy - kBar, cx - 1, cy - kBar};
    m_pSeparator[1]->MoveWindow(&bottom);
    // PlaceBarButtons uses these stored sizes when it is called outside OnSize, from ShowEditor
    // and ShowExport.
    m_nWidth = cx;
    m_nHeight = cy;
    PlaceBarButtons();
    // Forms fill the space between the top separator and the button bar.
    RECT formRect = {1, 122, cx - 2, cy - kBar};
    for (const auto& form : m_pForm)
        if (form && form->GetView())
            form->GetView()->MoveWindow(&formRect);
    PlaceExportScreen(cx, cy);
}

void CTemplateEditEventImp::PlaceBarButtons()
{
    const int cx = m_nWidth, cy = m_nHeight;
    // Right-aligned 21 from the edge with 20 between them: (cx - 103) and (cx - 205) at 82.
    const int useWidth = BarButtonWidth(m_pUse), saveWidth = BarButtonWidth(m_pSaveAs);
    m_pUse->MoveWindow(cx - 21 - useWidth, cy - 37, useWidth, 24);
    m_pSaveAs->MoveWindow(cx - 41 - useWidth - saveWidth, cy - 37, saveWidth, 24);
    m_pReturn->MoveWindow(21, cy - 37, BarButtonWidth(m_pReturn), 24);
}

std::shared_ptr<CTemplateKindForm> CTemplateEditEventImp::GetForm(int kind) const
{
    // Null for KIND_OTHER and for any index out of range, since no form exists for them.
    return kind >= 0 && kind < KIND_OTHER ? m_pForm[kind] : nullptr;
}

int CTemplateEditEventImp::CheckedKind() const
{
    // KIND_OTHER is not tested, so a checked Other gives -1, as does no checked button.
    for (int kind : {KIND_SD, KIND_NVR, KIND_DVR, KIND_IPC})
        if (m_pKind[kind] && m_pKind[kind]->GetCheck())
            return kind;
    return -1;
}

void CTemplateEditEventImp::EDIT_OnTextChange(unsigned id, wchar_t* text)
{
    // Texts of 128 characters or fewer pass unchanged.
    if (id != ID_NAME || !text || std::wcslen(text) <= size_t(MAX_NAME_CHARS))
        return;
    // A longer text is cut to its first 128 characters. If setting it reports a change again, that
    // text is at the limit and returns at once.
    const std::wstring cut(text, MAX_NAME_CHARS);
    m_pName->SetWindowTextW(cut.c_str());
}

void CTemplateEditEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    // The id is mapped back to a kind index. For example, 1096 - 1094 = 2, which is DVR.
    const int kind = id - int(ID_KIND_FIRST);
    if (kind < 0 || kind >= KIND_COUNT)
        return;
    if (!checked) {
        // One kind is always checked: clicking it again keeps it.
        m_pKind[kind]->SetCheck(1);
        return;
    }
    ShowKindForm(kind);
}

void CTemplateEditEventImp::ShowKindForm(int kind)
{
    // The kind buttons are kept exclusive by hand: all are cleared, and only the chosen one is
    // checked again.
    for (CSFRadioBox* b : m_pKind)
        b->SetCheck(0);
    for (const auto& form : m_pForm)
        form->GetView()->ShowWindow(0);
    // For KIND_OTHER every form stays hidden.
    if (kind < KIND_OTHER)
        m_pForm[kind]->GetView()->ShowWindow(1);
    m_pKind[kind]->SetCheck(1);
}

void CTemplateEditEventImp::ShowEditorControls(bool show)
{
    const int on = show ? 1 : 0;
    // The starting tiles are shown exactly when the editor controls are hidden.
    m_pLoad->ShowWindow(!on);
    m_pNew->ShowWindow(!on);
    // The loop stops before KIND_OTHER, so the Other button is never shown here.
    for (int kind = 0; kind < KIND_OTHER; ++kind)
        m_pKind[kind]->ShowWindow(on);
    m_pTypeLabel->ShowWindow(on);
    m_pNameLabel->ShowWindow(on);
    m_pName->ShowWindow(on);
    for (CSFPictureCtrl* line : m_pSeparator)
        line->ShowWindow(on);
    m_pSaveAs->ShowWindow(on);
    m_pUse->ShowWindow(on);
    m_pReturn->ShowWindow(on);
}

void CTemplateEditEventImp::ShowEditor()
{
    // ShowExport renames this button, so its text is restored before the bar is laid out again.
    m_pUse->SetWindowTextW(GetLangText(L"Using Template"));
    PlaceBarButtons();
    ShowEditorControls(true);
    m_nEditorMode = EDITOR_OPEN;
    // Re-clicking the checked kind shows its form. A checked Other is not in this list, so no form
    // shows for it.
    for (int kind : {KIND_IPC, KIND_NVR, KIND_DVR, KIND_SD})
        if (m_pKind[kind]->GetCheck()) {
            RADIO_OnClicked(1, int(ID_KIND_FIRST) + kind, POINT{0, 0});
            break;
        }
}

void CTemplateEditEventImp::ShowExport()
{
    m_pUse->SetWindowTextW(GetLangText(L"Export Template"));
    PlaceBarButtons();
    // ShowEditorControls(false) brings the tiles back and hides every bar button. The following
    // lines undo that for the export screen, keeping only Use and Return.
    ShowEditorControls(false);
    m_pLoad->ShowWindow(0);
    m_pNew->ShowWindow(0);
    m_pUse->ShowWindow(1);
    m_pReturn->ShowWindow(1);
    m_nEditorMode = EDITOR_EXPORT;
    for (const auto& form : m_pForm)
        form->GetView()->ShowWindow(0);
    ShowExportScreen(true);
}

void CTemplateEditEventImp::FinishExport()
{
    // The editor then shows whichever kind SetTemplateInfo checked.
    ShowExportScreen(false);
    ShowEditor();
}

int CTemplateEditEventImp::SetTemplateInfo(int family, const tagTEMPLATEINFO* info)
{
    // An exported record has no name: the name box must not keep the template open before,
    // or Save As would offer to replace that template's file with this device's values.
    std::wstring name;
    if (info)
        name.assign(info->szName, wcsnlen(info->szName, TEMPLATE_NAME_SIZE));
    m_pName->SetWindowTextW(name.c_str());
    for (CSFRadioBox* b : m_pKind)
        b->SetCheck(0);
    int kind = -1;
    // Family flags map to kinds. For example, 4 checks DVR and fills the DVR form.
    switch (family) {
    case 1:
        kind = KIND_IPC;
        break;
    case 2:
        kind = KIND_SD;
        break;
    case 4:
        kind = KIND_DVR;
        break;
    case 8:
        kind = KIND_NVR;
        break;
    default:
        // For an unknown family the name is already set, but every kind button stays cleared and
        // no form is filled.
        return 1;
    }
    m_pKind[kind]->SetCheck(1);
    m_pForm[kind]->SetTemplateInfo(info);
    return 1;
}

void CTemplateEditEventImp::OnBtnAdd()
{
    // OK opens the export screen; Cancel starts a blank IPC template with every form reset.
    if (ShowAttention(L"Export template from device?", GetUIWnd(), MSGBOX_OKCANCEL) == 1) {
        ShowExport();
        return;
    }
    for (CSFRadioBox* b : m_pKind)
        b->SetCheck(0);
    m_pKind[KIND_IPC]->SetCheck(1);
    m_pName->SetWindowTextW(L"");
    for (const auto& form : m_pForm)
        form->ResetForm();
    ShowEditor();
}

void CTemplateEditEventImp::OnBtnLoad()
{
    // The load dialog is modal, so this returns only after the dialog closes.
    m_pLoadDlg->GetDialog()->CenterWindow(nullptr);
    m_pLoadDlg->GetDialog()->DoModalDlg();
}

void CTemplateEditEventImp::LoadTemplate(std::string path)
{
    tagTEMPLATEINFO record{};
    {
        // The reader is scoped, so it is destroyed before the record is used.
        CTemplateXmlReader reader(path);
        reader.ReadTemplate(&record);
    }
    const std::wstring kindName(record.szKind, wcsnlen(record.szKind, TEMPLATE_KIND_SIZE));
    int kind = -1;
    // Each form's kind name is compared with the record's; if several match, the last one wins.
    for (int k = 0; k < KIND_OTHER; ++k)
        if (QString::fromStdWString(kindName) == QString::fromLatin1(m_pForm[k]->Traits().szKind))
            kind = k;
    if (kind >= 0) {
        // The name is forced to end inside its array before the edit box reads it.
        record.szName[TEMPLATE_NAME_SIZE - 1] = L'\0';
        m_pName->SetWindowTextW(record.szName);
        m_pForm[kind]->SetTemplateInfo(&record);
        // ShowEditor clicks whatever kind was already checked, and LoadTemplate does not uncheck
        // it. The click that follows therefore moves the check and the shown form to the loaded
        // kind.
        ShowEditor();
        RADIO_OnClicked(1, int(ID_KIND_FIRST) + kind, POINT{0, 0});
    }
    // The page returns to this tab even when the kind was not recognised.
    if (std::shared_ptr<CTemplateEventImp> page = m_owner.lock())
        page->ShowUsingTab(0);
}

bool CTemplateEditEventImp::BuildTemplatePath(std::string* path)
{
    const std::wstring name = dlgkit::EditText(m_pName, MAX_NAME_CHARS);
    // For example, the name "cam1" becomes <appdir>/cam1.xml, encoded in UTF-8.
    if (name.empty()) {
        ShowAttention(L"The Template Name can't be empty.", GetUIWnd());
        return false;
    }
    if (name.find_first_of(kForbidden) != std::wstring::npos) {
        ShowAttentionText(std::wstring(GetLangText(L"Template name can't contain these chars:")) + L"\n"
                              + kForbiddenList,
                          GetUIWnd());
        return false;
    }
    *path = dlgkit::Utf8(SFGetAppPath() + L"/" + name + L".xml");
    return true;
}

int CTemplateEditEventImp::SaveAs()
{
    // The dialog is centred even when the name is then refused and the dialog never opens.
    m_pSaveAsDlg->GetDialog()->CenterWindow(nullptr);
    std::string path;
    if (!BuildTemplatePath(&path))
        return 0;
    m_pSaveAsDlg->SetPath(path);
    // The result is 1 once the modal dialog closes, whatever was chosen in it.
    m_pSaveAsDlg->GetDialog()->DoModalDlg();
    return 1;
}

void CTemplateEditEventImp::OnBtnSaveAs()
{
    SaveAs();
}

int CTemplateEditEventImp::SaveTemplate(std::string path)
{
    const int kind = CheckedKind();
    // With Other or no kind checked, nothing is written.
    if (kind < 0)
        return 0;
    return m_pForm[kind]->SaveTemplateFile(std::move(path));
}

void CTemplateEditEventImp::OnBtnUse()
{
    // In the export screen the Use button exports the selected device instead.
    if (m_nEditorMode == EDITOR_OPEN)
        UseTemplate();
    else if (m_pExport)
        m_pExport->ExportSelectedDevice();
}

int CTemplateEditEventImp::UseTemplate()
{
    std::string path;
    if (!BuildTemplatePath(&path))
        return 0;
    // An existing file is overwritten only after OK; Cancel hands nothing over.
    if (FileOpens(path)
        && ShowAttention(L"The file is already exist, do you want to cover?", GetUIWnd(), MSGBOX_OKCANCEL) != 1)
        return 0;
    // A file that was not written is never handed over.
    if (!SaveTemplate(path))
        return 0;
    std::shared_ptr<CTemplateEventImp> page = m_owner.lock();
    std::shared_ptr<CTemplateUsingEventImp> using_ = page ? page->GetTemplateUsing() : nullptr;
    if (!using_ || !using_->LoadTemplateFile(path))
        return 0;
    using_->ShowTemplateInfo(path);
    // The application tab is given apply mode 3, this path and a reset state before the page
    // switches to it.
    using_->SetApplyMode(3);
    using_->SetTemplatePath(path);
    using_->ResetApplyState();
    // The editor stays open: a return to the manager reloads this file.
    page->ShowUsingTab(1);
    return 1;
}

void CTemplateEditEventImp::CloseEditor()
{
    if (m_nEditorMode == EDITOR_OPEN) {
        const int kind = CheckedKind();
        // The tab stays open only when the user agrees to save and SaveAs refuses the name. A
        // Cancel closes it without saving, and in the export screen nothing is asked.
        if (kind >= 0 && m_pForm[kind]->IsModified()
            && ShowAttention(L"Whether to save current template?", GetUIWnd(), MSGBOX_OKCANCEL) == 1 && !SaveAs())
            return;
    }
    ShowEditorControls(false);
    // ShowEditorControls never touches the Other button, so it is hidden here by itself.
    m_pKind[KIND_OTHER]->ShowWindow(0);
    for (const auto& form : m_pForm)
        form->GetView()->ShowWindow(0);
    ShowExportScreen(false);
    m_nEditorMode = EDITOR_CHOICE;
}

void CTemplateEditEventImp::GetTemplateName(wchar_t* name, int size)
{
    if (!name || size <= 0)
        return;
    // For example, with size 10 at most 9 characters are copied and the terminator lands no later
    // than index 9; size 1 gives an empty string.
    const std::wstring text = dlgkit::EditText(m_pName, size - 1);
    const size_t n = std::min(text.size(), size_t(size - 1));
    text.copy(name, n);
    name[n] = L'\0';
}

void CTemplateEditEventImp::ResetExportDeviceTree()
{
    if (m_pExport)
        m_pExport->ResetDeviceTree();
}

void CTemplateEditEventImp::CreateExportScreen()
{
    m_pExport = CTemplateLoadEventImp::Create(shared_from_this());
}

void CTemplateEditEventImp::PlaceExportScreen(int cx, int cy)
{
    if (!m_pExport || !m_pExport->GetView())
        return;
    // The export screen starts at y 8, above the kind row, and so covers the editor area down to
    // the bar.
    RECT rect = {1, 8, cx - 1, cy - kBar};
    m_pExport->GetView()->MoveWindow(&rect);
}

void CTemplateEditEventImp::ShowExportScreen(bool show)
{
    if (m_pExport && m_pExport->GetView())
        m_pExport->GetView()->ShowWindow(show ? 1 : 0);
}

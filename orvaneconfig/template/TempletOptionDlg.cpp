/*
 * Runs the template path dialog. Create makes the object under a shared pointer and builds its
 * hidden window under the owner that the mode picks. OnInitDialog lays out the path label, path
 * box, Browse, OK and Cancel once. Browse and SetPath write the path box and m_strPath together.
 * OK reads the box, tests the file name's length, stores the path, closes the dialog and then runs
 * the mode's load, save or open step. Those steps reach the editor and the application tab only
 * through weak pointers, which may have expired by then, and they find their message parent again
 * through OwnerWindow.
 */
#include "TempletOptionDlg.h"

#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "TemplatePathHosts.h"
#include "TemplateXmlReader.h"
#include "backend/SFQtProcess.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "controls/SFFileDialog.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

// Dialog size in pixels. OnInitDialog centres the 150-pixel OK/Cancel block on kWidth and puts it
// 35 pixels above kHeight. kButtonW and kButtonH are the buttons' starting size before they are
// fitted to their text.
constexpr int kWidth = 600;
constexpr int kHeight = 220;
constexpr int kButtonW = 72;
constexpr int kButtonH = 25;
// The path box holds whatever the user types; the edit's own bound is Qt's 32767.
constexpr int kPathChars = 32767;
// Room for a chosen file's path; the chooser's own folder record holds 519 characters.
constexpr int kChosenChars = 4096;

// Any mode other than 0 or 1 gets "Open File", as OnBtnOK's default branch also treats it as the
// open mode.
const wchar_t* TitleKey(int mode)
{
    switch (mode) {
    case CTempletOptionDlg::MODE_LOAD:
        return L"Load Template";
    case CTempletOptionDlg::MODE_SAVE_AS:
        return L"Save As";
    default:
        return L"Open File";
    }
}

std::string Utf8(const std::wstring& text)
{
    return dlgkit::Utf8(text);
}

// The inverse of Utf8: UTF-8 from a path goes back into wide text for the edit box.
std::wstring Wide(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

// Serves as the existence test before an overwrite: a path counts as an existing file only if it
// opens read-only right now.
bool FileOpens(const std::string& path)
{
    // Without waiting: a FIFO in the file's place would block a plain open for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Parses the whole file with CTemplateXmlReader; only the result 1 from IsValidTemplate counts as
// valid.
bool IsValidTemplateFile(const std::string& path)
{
    CTemplateXmlReader reader(path);
    return reader.IsValidTemplate() == 1;
}

} // namespace

SF_BEGIN_MSGMAP(CTempletOptionDlg)
SF_ON_COMMAND(CTempletOptionDlg::ID_CLOSE, OnBtnClose)
SF_ON_COMMAND(CTempletOptionDlg::ID_OK, OnBtnOK)
SF_ON_COMMAND(CTempletOptionDlg::ID_BROWSE, OnBtnBrowse)
SF_ON_COMMAND(CTempletOptionDlg::ID_CANCEL, OnBtnClose)
SF_END_MSGMAP()

CTempletOptionDlg::CTempletOptionDlg(std::weak_ptr<ITemplatePathEditor> editor,
                                     std::weak_ptr<ITemplatePathApplyTab> applyTab, int mode)
    : m_editor(std::move(editor)), m_applyTab(std::move(applyTab)), m_nMode(mode)
{
}

// Made derives only to reach the private constructor, which make_shared cannot call itself. The
// parent comes from the editor in modes 0 and 1 and from the tab otherwise; a null owner gives a
// null parent. The window is made after the object exists, because MakeDialog takes the object's
// own pointer.
std::shared_ptr<CTempletOptionDlg> CTempletOptionDlg::Create(const std::shared_ptr<ITemplatePathEditor>& editor,
                                                             const std::shared_ptr<ITemplatePathApplyTab>& applyTab,
                                                             int mode)
{
    struct Made : CTempletOptionDlg {
        Made(std::weak_ptr<ITemplatePathEditor> e, std::weak_ptr<ITemplatePathApplyTab> a, int m)
            : CTempletOptionDlg(std::move(e), std::move(a), m)
        {
        }
    };
    std::shared_ptr<CTempletOptionDlg> dlg = std::make_shared<Made>(editor, applyTab, mode);
    void* parent = nullptr;
    if (mode == MODE_LOAD || mode == MODE_SAVE_AS)
        parent = editor ? editor->GetPathDialogParent() : nullptr;
    else
        parent = applyTab ? applyTab->GetPathDialogParent() : nullptr;
    dlg->m_pDialog = dlgkit::MakeDialog(dlg.get(), parent, TitleKey(mode), kWidth, kHeight, L"bgColorWhite.png");
    return dlg;
}

// Releases the window that Create made for this object.
CTempletOptionDlg::~CTempletOptionDlg()
{
    ReleaseOwnDialog(this, m_pDialog);
}

// Acts only on the creating call, and only once: once m_pOk is set the controls exist, so later
// modal runs keep whatever text the path box holds. The box starts as the application path plus
// "/Templet.xml".
int CTempletOptionDlg::OnInitDialog(int create)
{
    if (!create || m_pOk)
        return 1;
    void* wnd = GetUIWnd();
    m_pPathLabel = dlgkit::MakeLabel(wnd, L"Path:", RECT{20, 80, 100, 105});
    m_pPathLabel->SetTextAlignFlag(2);
    m_pPathEdit = CreateSFEditCtrl(nullptr);
    m_pPathEdit->Create(kChild | kVisible, RECT{110, 75, 460, 105}, wnd, ID_PATH, false);
    m_pPathEdit->SetSkin(L"bg_edit.png");
    m_pPathEdit->SetWindowTextW((SFGetAppPath() + L"/Templet.xml").c_str());
    m_pBrowse = dlgkit::MakeTextButton(this, wnd, L"Browse", RECT{470, 77, 542, 102}, ID_BROWSE);
    // With kWidth 600 and kHeight 220, OK starts at x 225, y 185, and Cancel starts at 225 + 72 +
    // 15 = 312. After FitButtonWidth, Cancel moves to follow OK's fitted width.
    const int left = (kWidth - 150) / 2;
    const int top = kHeight - 35;
    m_pOk = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{left, top, left + kButtonW, top + kButtonH}, ID_OK);
    const int cancelLeft = left + kButtonW + 15;
    m_pCancel = dlgkit::MakeTextButton(this, wnd, L"Cancel",
                                       RECT{cancelLeft, top, cancelLeft + kButtonW, top + kButtonH}, ID_CANCEL);
    // Translations may need more than the usual width ("Abbrechen"); the buttons grow rightwards.
    const int okW = dlgkit::FitButtonWidth(m_pOk, kButtonW);
    m_pOk->MoveWindow(left, top, okW, kButtonH);
    m_pCancel->MoveWindow(left + okW + 15, top, dlgkit::FitButtonWidth(m_pCancel, kButtonW), kButtonH);
    return 1;
}

// Before OnInitDialog has made the edit this does nothing; SetPath still stores the path.
void CTempletOptionDlg::ShowPath(const std::string& path)
{
    if (m_pPathEdit)
        m_pPathEdit->SetWindowTextW(Wide(path).c_str());
}

void CTempletOptionDlg::SetPath(std::string path)
{
    ShowPath(path);
    m_strPath = std::move(path);
}

// Mode 2 asks the tab and every other mode asks the editor. The result is null once that owner has
// gone.
void* CTempletOptionDlg::OwnerWindow() const
{
    if (m_nMode == MODE_OPEN) {
        if (std::shared_ptr<ITemplatePathApplyTab> tab = m_applyTab.lock())
            return tab->GetPathDialogParent();
    } else if (std::shared_ptr<ITemplatePathEditor> editor = m_editor.lock()) {
        return editor->GetPathDialogParent();
    }
    return nullptr;
}

// Outside save-as, a file chooser filtered to "*.xml" fills up to kChosenChars characters. The
// static folder record is shared by every call and every dialog object. In save-as, a folder
// chooser is used and the folder is read at SF_FOLDER_RECORD_OFFSET. The file name comes from the
// editor's template name, or "Templet" when that is empty, plus ".xml": for example, folder
// "/data" and name "Cam" give "/data/Cam.xml".
void CTempletOptionDlg::OnBtnBrowse()
{
    if (m_nMode != MODE_SAVE_AS) {
        static wchar_t folderRecord[SF_FOLDER_RECORD_SIZE] = {0};
        std::vector<wchar_t> chosen(kChosenChars, 0);
        if (!SFShowFileDialog(folderRecord, chosen.data(), kChosenChars, 1, 0, nullptr, L"Templet.xml", 0x800006,
                              L"*.xml", GetUIWnd()))
            return;
        SetPath(Utf8(chosen.data()));
        return;
    }
    std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, 0);
    if (!SFShowFileDialog(record.data(), nullptr, 0, 0, 0, nullptr, nullptr, 0x800206, nullptr, GetUIWnd()))
        return;
    const std::wstring folder = record.data() + SF_FOLDER_RECORD_OFFSET;
    if (folder.empty())
        return;
    wchar_t name[128] = {0};
    if (std::shared_ptr<ITemplatePathEditor> editor = m_editor.lock())
        editor->GetTemplateName(name, 128);
    // Ends the name at 127 characters, whatever GetTemplateName wrote.
    name[127] = L'\0';
    const std::wstring file = name[0] ? std::wstring(name) : std::wstring(L"Templet");
    SetPath(Utf8(folder + L"/" + file + L".xml"));
}

std::string CTempletOptionDlg::GetFileName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(cut + 1);
}

// Example: a 132-byte file name gives 128 and passes, while 133 bytes gives 129 and is refused.
// The count is in UTF-8 bytes, so a name with multi-byte characters reaches the limit with fewer
// characters.
bool CTempletOptionDlg::PathLengthOk(const std::string& path)
{
    // Signed: a name shorter than its extension, or none at all, passes.
    return static_cast<long long>(GetFileName(path).size()) - 4 <= MAX_NAME_BYTES;
}

// A refused length leaves the dialog open with its text. keep holds a shared reference, so the
// object outlives any owner that lets go of it while the mode's work runs.
void CTempletOptionDlg::OnBtnOK()
{
    const std::string path = Utf8(dlgkit::EditText(m_pPathEdit, kPathChars));
    if (!PathLengthOk(path)) {
        ShowAttention(L"Path Length too Long.", GetUIWnd());
        return;
    }
    m_strPath = path;
    if (m_pDialog)
        m_pDialog->MFCOK();
    // The dialog is closed from here on; the owner's window parents any message.
    std::shared_ptr<CTempletOptionDlg> keep = shared_from_this();
    switch (m_nMode) {
    case MODE_LOAD:
        LoadIntoEditor(path);
        break;
    case MODE_SAVE_AS:
        SaveFromEditor(path);
        break;
    default:
        OpenForApplyTab(path);
        break;
    }
}

// An invalid file only shows a message. An expired editor means nothing is loaded.
void CTempletOptionDlg::LoadIntoEditor(const std::string& path)
{
    if (!IsValidTemplateFile(path)) {
        ShowAttention(L"Error to load template, It's an invalid template!", OwnerWindow());
        return;
    }
    if (std::shared_ptr<ITemplatePathEditor> editor = m_editor.lock())
        editor->LoadTemplate(path);
}

// Returns before asking anything if the editor has gone. Only answer 1 to the overwrite question
// goes on to the save.
void CTempletOptionDlg::SaveFromEditor(const std::string& path)
{
    std::shared_ptr<ITemplatePathEditor> editor = m_editor.lock();
    if (!editor)
        return;
    if (FileOpens(path)
        && ShowAttention(L"The file is already exist, do you want to cover?", OwnerWindow(), MSGBOX_OKCANCEL) != 1)
        return;
    editor->SaveTemplate(path);
}

// If the tab has gone or LoadTemplateFile fails, nothing further changes. Otherwise the tab shows
// the file's information, gets apply mode 3 and keeps the path, and the editor, if it is still
// alive, is set editing.
void CTempletOptionDlg::OpenForApplyTab(const std::string& path)
{
    if (!IsValidTemplateFile(path)) {
        ShowAttention(L"Error to load template, It's an invalid template!", OwnerWindow());
        return;
    }
    std::shared_ptr<ITemplatePathApplyTab> tab = m_applyTab.lock();
    if (!tab || !tab->LoadTemplateFile(path))
        return;
    tab->ShowTemplateInfo(path);
    tab->SetApplyMode(3);
    tab->SetTemplatePath(path);
    if (std::shared_ptr<ITemplatePathEditor> editor = m_editor.lock())
        editor->SetEditing(1);
}

void CTempletOptionDlg::OnBtnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

// Key 27 behaves as Cancel and key 13 as OK.
void CTempletOptionDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == 27)
        OnBtnClose();
    else if (key == 13)
        OnBtnOK();
}

/*
 * Builds and drives the Batch Upgrade dialog. Create makes the dialog over the page's window, and
 * OnInitDialog lays out the device count, the path edit, Browse and a disabled OK. A file reaches
 * the path edit only through TakeFile, after CheckUpgradeFileOrSay passes it, and that is also
 * what enables OK. SetDeviceCount resets the path and OK each time a count is set. OnOK checks the
 * edit's text again before it closes the dialog and hands the path to the page, which is held only
 * weakly.
 */
#include "UpgradeFileDlg.h"

#include <QString>

#include <cstdio>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "UpgradeFileCheck.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "controls/SFFileDialog.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 220;
// The edit limit counts characters while the check counts code page bytes, so a typed path within
// this limit can still fail as too long.
constexpr int kPathChars = 259;

} // namespace

SF_BEGIN_MSGMAP(CUpgradeFileDlg)
SF_ON_COMMAND(CUpgradeFileDlg::ID_CLOSE, OnClose)
SF_ON_COMMAND(CUpgradeFileDlg::ID_OK, OnOK)
SF_ON_COMMAND(CUpgradeFileDlg::ID_BROWSE, OnBrowse)
SF_END_MSGMAP()

std::shared_ptr<CUpgradeFileDlg> CUpgradeFileDlg::Create(std::shared_ptr<CUpgradeEventImp> page)
{
    auto dlg = std::make_shared<CUpgradeFileDlg>();
    dlg->m_page = page;
    dlg->m_pDialog = dlgkit::MakeDialog(dlg.get(), page ? page->GetUIWnd() : nullptr, L"Batch Upgrade", kWidth, kHeight,
                                        L"background.png");
    return dlg;
}

CUpgradeFileDlg::~CUpgradeFileDlg()
{
    ReleaseOwnDialog(this, m_pDialog);
}

int CUpgradeFileDlg::OnInitDialog(int create)
{
    // A set m_pOk means the controls already exist, so a second init call builds nothing twice.
    if (!create || m_pOk)
        return 1;
    void* wnd = GetUIWnd();
    const int W = kWidth, B = kHeight;
    m_pClose = dlgkit::MakeCloseButton(this, wnd, W, ID_CLOSE);
    m_pCountLabel = dlgkit::MakeLabel(wnd, L"Selected number of devices:", RECT{20, B - 30, 185, B});
    m_pCountLabel->SetTextAlignFlag(2);
    dlgkit::EndLabelAt(m_pCountLabel, 185); // grown to its text: clear of the count
    m_pCount = dlgkit::MakeLabel(wnd, L"0", RECT{190, B - 37, 230, B - 7});
    m_pCount->SetTextAlignFlag(1);
    m_pCount->SetTextBold(1);
    m_pCount->SetTextColor(15697965);
    m_pCount->SetTextSize(25);
    m_pPathLabel = dlgkit::MakeLabel(wnd, L"Upgrade File Path:", RECT{20, 100, 190, 125});
    m_pPathLabel->SetTextAlignFlag(2);
    m_pPath = CreateSFEditCtrl(this);
    m_pPath->Create(kChild | kVisible, RECT{200, 95, 450, 123}, wnd, 0, false);
    m_pPath->SetSkin(L"bg_edit.png");
    m_pPath->SetMaxLength(kPathChars);
    m_pBrowse = dlgkit::MakeTextButton(this, wnd, L"Browse", RECT{460, 95, 560, 120}, ID_BROWSE);
    m_pOk = dlgkit::MakeTextButton(this, wnd, L"OK", RECT{W - 100, B - 35, W - 28, B - 10}, ID_OK);
    // OK starts disabled: only TakeFile enables it, once a file has passed the check.
    m_pOk->EnableWindow(0);
    return 1;
}

void CUpgradeFileDlg::SetDeviceCount(int count)
{
    if (m_pCount) {
        wchar_t text[16] = {0};
        if (std::swprintf(text, 16, L"%d", count) > 0)
            m_pCount->SetStaticText(text);
    }
    if (m_pPath)
        m_pPath->SetWindowTextW(L"");
    if (m_pOk)
        m_pOk->EnableWindow(0);
}

void CUpgradeFileDlg::OnBrowse()
{
    // Being static, the folder that the file dialog records persists between Browse clicks and
    // across dialog instances.
    static wchar_t folderRecord[SF_FOLDER_RECORD_SIZE] = {0};
    wchar_t chosen[520] = {0};
    if (!SFShowFileDialog(folderRecord, chosen, 520, 1, 0, nullptr, nullptr, 0x800006, L"*.bin", GetUIWnd()))
        return;
    TakeFile(dlgkit::Utf8(chosen));
}

void CUpgradeFileDlg::TakeFile(const std::string& utf8Path)
{
    UpgradeFileCheck result = UPGRADE_FILE_OK;
    if (!CheckUpgradeFileOrSay(utf8Path, GetUIWnd(), &result)) {
        // Only WRONG_KIND disables OK; the other failures leave OK as it was.
        if (result == UPGRADE_FILE_WRONG_KIND && m_pOk)
            m_pOk->EnableWindow(0);
        return;
    }
    if (m_pPath)
        m_pPath->SetWindowTextW(QString::fromStdString(utf8Path).toStdWString().c_str());
    if (m_pOk)
        m_pOk->EnableWindow(1);
}

void CUpgradeFileDlg::OnOK()
{
    // Enter comes here too: nothing goes out before a file passed the check, and a path
    // typed afterwards is checked like a chosen one.
    if (!m_pOk || !m_pOk->IsEnabled())
        return;
    const std::string path = dlgkit::Utf8(dlgkit::EditText(m_pPath, kPathChars));
    if (!CheckUpgradeFileOrSay(path, GetUIWnd()))
        return;
    // The path is stored before the dialog closes so that GetPath reports it, and the batch starts
    // only if the page still exists.
    m_strPath = path;
    if (m_pDialog)
        m_pDialog->MFCOK();
    if (std::shared_ptr<CUpgradeEventImp> page = m_page.lock())
        page->StartBatchUpgrade(path);
}

void CUpgradeFileDlg::OnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CUpgradeFileDlg::Dlg_OnCancel()
{
    if (m_pPath)
        m_pPath->SetWindowTextW(L"");
}

void CUpgradeFileDlg::OnDlgKeyDown(unsigned, unsigned key)
{
    // 27 is Escape and 13 is Enter, routed like the Close and OK buttons; OnOK's enabled test
    // stops Enter from sending an unchecked file.
    if (key == 27)
        OnClose();
    else if (key == 13)
        OnOK();
}

// The "Batch Upgrade" dialog of the local upgrade page: how many devices are checked, one
// firmware file chosen with "Browse" and checked by its first bytes, and "OK", which
// hands the file to the page for the batch. Made hidden with the page, shown modally.
#pragma once

#include <memory>
#include <string>

#include "SFEvent.h"

class CSFButton;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;
class CUpgradeEventImp;

class CUpgradeFileDlg :
    public ISFDialogEvent,
    public ISFEditCtrlEvent,
    public ISFRadioBoxEvent,
    public ISFButtonEvent,
    public std::enable_shared_from_this<CUpgradeFileDlg> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLOSE = 502, ID_OK = 505, ID_BROWSE = 1104 };

    static std::shared_ptr<CUpgradeFileDlg> Create(std::shared_ptr<CUpgradeEventImp> page);
    ~CUpgradeFileDlg() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    // The count shown; the path emptied and OK disabled.
    void SetDeviceCount(int count);
    void OnBrowse();
    // Takes a chosen file: shown and OK enabled when it passes the check, else a message.
    void TakeFile(const std::string& utf8Path);
    void OnOK();
    void OnClose();
    // The file handed to the page by the last OK (UTF-8).
    const std::string& GetPath() const { return m_strPath; }

    // Controls, for tests that drive the dialog.
    CSFEditCtrl* GetPathEdit() const { return m_pPath; }
    CSFButton* GetOkButton() const { return m_pOk; }
    CSFStatic* GetCountLabel() const { return m_pCount; }

    int OnInitDialog(int create) override;
    void Dlg_OnCancel() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

private:
    std::weak_ptr<CUpgradeEventImp> m_page;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFButton* m_pBrowse = nullptr;
    CSFStatic* m_pCountLabel = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pPathLabel = nullptr;
    CSFEditCtrl* m_pPath = nullptr;
    std::string m_strPath;
};

// The search "Setting" dialog: current-network search, another network's address range
// (at most 1000 addresses) and the user name and password for device logins. OK checks
// and stores them, hands the range to the home page, restarts the search and saves the
// settings; closing without OK shows the stored values again.
#pragma once

#include <memory>
#include <string>

#include "LoginHosts.h"
#include "SFEvent.h"

class CSFButton;
class CSFCheckBox;
class CSFDialog;
class CSFEditCtrl;
class CSFIPAddressCtrl;
class CSFStatic;

class CUserSearchSettingEventImp : public ISFDialogEvent,
                                   public ISFButtonEvent,
                                   public ISFEditCtrlEvent,
                                   public ISFCheckBoxEvent,
                                   public ISFIPAddressCtrlEvent,
                                   public std::enable_shared_from_this<CUserSearchSettingEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_CLOSE = 2,
        ID_OK = 505,
        ID_CURRENT = 1079,
        ID_OTHER = 1080,
        ID_START = 1081,
        ID_END = 1082,
        ID_USER = 1118,
        ID_PASSWORD = 1119,
    };
    static constexpr int kMaxRange = 1000;
    // The device password every run starts with.
    static constexpr const wchar_t* kDefaultPassword = L"vivez";

    static std::shared_ptr<CUserSearchSettingEventImp> Create(std::weak_ptr<ISearchSettingHost> host);
    CUserSearchSettingEventImp();
    ~CUserSearchSettingEventImp() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    int OnInitDialog(int create) override;
    void Dlg_OnCancel() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void Check_OnCheckStateChanged(int state, int id, POINT point) override;
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    void OnBtnOK();

    // Controls, for tests that drive the dialog.
    CSFCheckBox* GetCurrentCheck() const { return m_pCurrent; }
    CSFCheckBox* GetOtherCheck() const { return m_pOther; }
    CSFIPAddressCtrl* GetStartCtrl() const { return m_pStart; }
    CSFIPAddressCtrl* GetEndCtrl() const { return m_pEnd; }
    CSFEditCtrl* GetUserEdit() const { return m_pUser; }
    CSFEditCtrl* GetPasswordEdit() const { return m_pPassword; }
    // The local addresses of the hidden network-card list.
    const std::wstring& GetNicList() const { return m_strNics; }

private:
    void CreateDialogWnd();
    void FillNicList();
    void EnableRange(bool enable);
    void ShowStoredRange();

    std::weak_ptr<ISearchSettingHost> m_host;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFCheckBox* m_pCurrent = nullptr;
    CSFCheckBox* m_pOther = nullptr;
    CSFStatic* m_pStartLabel = nullptr;
    CSFIPAddressCtrl* m_pStart = nullptr;
    CSFStatic* m_pEndLabel = nullptr;
    CSFIPAddressCtrl* m_pEnd = nullptr;
    CSFStatic* m_pUserLabel = nullptr;
    CSFEditCtrl* m_pUser = nullptr;
    CSFStatic* m_pPasswordLabel = nullptr;
    CSFEditCtrl* m_pPassword = nullptr;
    CSFStatic* m_pNicLabel = nullptr;
    CSFStatic* m_pNics = nullptr;
    std::wstring m_strNics;
    char m_szInitPassword[64] = {0};
};

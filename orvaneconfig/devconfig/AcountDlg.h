// The account dialog of the encode page: asks for the user name and password to use
// for the selected device after its login was refused, stores them in the device tree
// and opens the device again.
#pragma once

#include <memory>
#include <string>

#include "SFFactory.h"

class CCodeVideoCfgEventImp;

class CAcountDlg : public ISFDialogEvent, public ISFEditCtrlEvent, public ISFRadioBoxEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLOSE = 502, ID_OK = 505, ID_USER = 1118, ID_PASSWORD = 1119 };
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 200;
    // Longest accepted texts in UTF-8 bytes.
    static constexpr int kUserBytes = 31;
    static constexpr int kPasswordBytes = 63;

    // A hidden dialog under the page's window.
    static std::shared_ptr<CAcountDlg> Create(const std::shared_ptr<CCodeVideoCfgEventImp>& owner);
    explicit CAcountDlg(std::weak_ptr<CCodeVideoCfgEventImp> owner);
    ~CAcountDlg() override;
    CAcountDlg(const CAcountDlg&) = delete;
    CAcountDlg& operator=(const CAcountDlg&) = delete;

    CSFDialog* GetDialog() const { return m_pDialog; }
    // The last accepted account (UTF-8).
    std::string GetUser() const { return m_szUser; }
    std::string GetPassword() const { return m_szPassword; }

    int OnInitDialog(int create) override;
    void Dlg_OnCancel() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    void RADIO_OnClicked(int, int, POINT) override {}

    void OnBtnOK();
    void OnBtnClose();

    static void InitDialogStyle(DialogStyle& style);

private:
    void EmptyEdits();

    std::weak_ptr<CCodeVideoCfgEventImp> m_wpOwner;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pBtnClose = nullptr;
    CSFButton* m_pBtnOK = nullptr;
    CSFStatic* m_pStcUser = nullptr;
    CSFStatic* m_pStcPassword = nullptr;
    CSFEditCtrl* m_pEdtUser = nullptr;
    CSFEditCtrl* m_pEdtPassword = nullptr;
    char m_szUser[kUserBytes + 1] = {0};
    char m_szPassword[kPasswordBytes + 1] = {0};
};

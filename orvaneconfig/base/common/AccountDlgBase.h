// The small "Login" dialog that asks for a device's user name and password: a 400 x 200
// skinned window with the two edits, OK and the close box. User names are checked before
// anything is handed on; Enter is OK, Esc closes. The dialogs built on it differ in what
// the edits take while typing and in what an accepted account is used for.
#pragma once

#include <string>

#include "SFFactory.h"

class CAccountDlgBase : public ISFDialogEvent, public ISFEditCtrlEvent, public ISFRadioBoxEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLOSE = 502, ID_OK = 505, ID_USER = 1118, ID_PASSWORD = 1119 };
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 200;
    // Longest accepted texts in UTF-8 bytes.
    static constexpr int kUserBytes = 31;
    static constexpr int kPasswordBytes = 63;

    // What the edits take while typing.
    struct Typing {
        int userChars; // the edit's length limit in characters, 0 for none
        int passwordChars;
        bool cutToBytes; // typed texts are cut to the byte limits above at whole characters
        bool passwordSkin; // the password edit has the edit skin too
    };

    ~CAccountDlgBase() override;
    CAccountDlgBase(const CAccountDlgBase&) = delete;
    CAccountDlgBase& operator=(const CAccountDlgBase&) = delete;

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

protected:
    explicit CAccountDlgBase(const Typing& typing);
    // The hidden window under parent; called once by the maker of the dialog.
    void MakeWindow(void* parent);
    // An accepted account, the edits already emptied; the dialog then ends with OK.
    virtual void OnAccepted(const std::string& user, const std::string& password) = 0;

private:
    void EmptyEdits();

    Typing m_typing;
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

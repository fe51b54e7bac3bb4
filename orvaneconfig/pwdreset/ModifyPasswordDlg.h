// "Batch Modify Password": the old password of a device, a new one and its confirmation.
// The device-configuration screen owns one instance, prepares it with ResetInput before
// each use and, on OK, takes the passwords with GetPassword; the dialog talks to no device.
#pragma once

#include <memory>
#include <string>

#include "PwdDlgKit.h"
#include "SFEvent.h"

class CSFButton;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;
struct DialogStyle;

// What the dialog asks of the screen that owns it.
class IModifyPasswordDlgOwner {
public:
    // The screen's window, the dialog's parent.
    virtual void* GetParentWnd() = 0;

protected:
    ~IModifyPasswordDlgOwner() = default;
};

class CModifyPasswordDlg : public ISFDialogEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_CLOSE = 502,
        ID_OK = 505,
        ID_OLD_PASSWORD = 1150,
        ID_NEW_PASSWORD = 1151,
        ID_CONFIRM = 1152,
    };
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 380;

    static std::shared_ptr<CModifyPasswordDlg> Create(std::weak_ptr<IModifyPasswordDlgOwner> owner);
    ~CModifyPasswordDlg() override;

    static void InitDialogStyle(DialogStyle* style);
    // Run modally by the owner: 1 = OK, 2 = cancelled.
    CSFDialog* GetDialog() const { return m_pDialog; }
    // Empties the edits, retitles the window and hides the device-count row.
    void ResetInput();
    // Zero-fills both buffers and copies the accepted passwords (code page 936).
    void GetPassword(char newPassword[33], char oldPassword[64]) const;
    // Applies the input rules in order; the first failure is shown and false returned.
    bool CheckInput();
    // A hook the owner may call; this dialog has nothing to do there.
    virtual void OnOwnerHint(int) {}

    // ISFDialogEvent
    int OnInitDialog(int create) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned) override {}
    // ISFEditCtrlEvent
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    void OnBtnClose();
    void OnBtnOK();

    // What the dialog shows, for the owner's tests and screenshots.
    CSFEditCtrl* GetEdit(unsigned id) const;
    bool IsErrorMarkShown(unsigned editId) const;
    bool IsDeviceCountShown() const { return m_bCountShown; }
    const std::wstring& GetTitle() const { return m_title; }
    // 0 when no bar is green, else the green bar (1 weak, 2 middle, 3 strong).
    int GetStrengthShown() const { return m_nStrength; }

private:
    CModifyPasswordDlg() = default;
    void CreateDialogWnd();
    void CreateControls();
    CSFStatic* MakeLabel(const wchar_t* key, const RECT& rect, unsigned align);
    CSFEditCtrl* MakeEdit(unsigned id, const RECT& rect, int maxChars);
    void ShowErrorMark(unsigned editId, bool show);
    void SetTitle(const wchar_t* key);

    std::weak_ptr<IModifyPasswordDlgOwner> m_owner;
    CSFDialog* m_pDialog = nullptr;

    CSFButton* m_pBtnClose = nullptr;
    CSFButton* m_pBtnOK = nullptr;
    CSFStatic* m_pCountLabel = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFEditCtrl* m_pOldPassword = nullptr;
    CSFEditCtrl* m_pNewPassword = nullptr;
    CSFEditCtrl* m_pConfirm = nullptr;
    pwddlg::ErrorMarks m_marks;
    CSFStatic* m_pBars[3] = {};

    std::string m_oldPassword; // code page 936, at most 63 bytes
    std::string m_newPassword; // code page 936, at most 32 bytes
    std::wstring m_title;
    bool m_bCountShown = true;
    int m_nStrength = 0;
};

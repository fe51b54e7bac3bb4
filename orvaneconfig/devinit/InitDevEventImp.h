// The activation wizard's password page: user name (fixed), new password with a strength
// mark, confirmation, the password-reset contact of the first device's way (phone or
// e-mail) and, where the device offers it, the video standard. Next checks the inputs and
// fills the account record the devices' tasks take.
#pragma once

#include <memory>

#include "SFEvent.h"
#include "qxnetsdk.h"

class CDevInitUILogic;
class CSFButton;
class CSFCheckBox;
class CSFComboBox;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;

class CInitDevEventImp : public ISFDialogEvent,
                         public ISFButtonEvent,
                         public ISFEditCtrlEvent,
                         public ISFCheckBoxEvent,
                         public ISFRadioBoxEvent,
                         public ISFComboBoxEvent,
                         public std::enable_shared_from_this<CInitDevEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_CLOSE = 2,
        ID_NEXT = 505,
        ID_USER = 1118,
        ID_PASSWORD = 1119,
        ID_CONFIRM = 1152,
        ID_CONTACT_CHECK = 1166,
        ID_PN = 1233,
    };
    static constexpr int kWidth = 490;
    static constexpr int kHeight = 450;

    static std::shared_ptr<CInitDevEventImp> Create(std::weak_ptr<CDevInitUILogic> logic, void* parent);
    ~CInitDevEventImp() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    void SetDeviceCount(int count);
    void SetResetWay(BYTE resetWay, int pnFlag);
    void GetVideoStandard(int& bPN, int& videoStandard) const;
    void Reset();
    void OnBtnNext();
    void OnBtnClose();
    const tagNET_IN_INIT_DEVICE_ACCOUNT& GetAccount() const { return m_account; }
    bool IsPhoneMode() const { return m_bPhone; }

    int OnInitDialog(int create) override;
    void Dlg_OnOK() override;
    void Dlg_OnCancel() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    void Check_OnCheckStateChanged(int checked, int id, POINT point) override;

    // Controls, for tests that drive the page.
    CSFEditCtrl* GetPasswordEdit() const { return m_pPassword; }
    CSFEditCtrl* GetConfirmEdit() const { return m_pConfirm; }
    CSFEditCtrl* GetContactEdit() const { return m_pContact; }
    CSFCheckBox* GetContactCheck() const { return m_pContactCheck; }
    CSFComboBox* GetPNCombo() const { return m_pPN; }
    CSFStatic* GetPasswordError() const { return m_pPasswordError; }
    CSFStatic* GetConfirmError() const { return m_pConfirmError; }
    CSFStatic* GetCount() const { return m_pCount; }
    // 0 none, 1 weak, 2 middle, 3 strong: the label that carries the mark.
    int GetStrengthMark() const { return m_nStrength; }

private:
    // Removes one forbidden character, shows or hides the error text; the text left.
    std::wstring Clean(CSFEditCtrl* edit, CSFStatic* error, const wchar_t* text);
    void MarkStrength(int strength);
    void Warn(const wchar_t* key);

    std::weak_ptr<CDevInitUILogic> m_logic;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pNext = nullptr;
    CSFStatic* m_pCount = nullptr;
    CSFStatic* m_pCountNoun = nullptr;
    CSFEditCtrl* m_pUser = nullptr;
    CSFEditCtrl* m_pPassword = nullptr;
    CSFEditCtrl* m_pConfirm = nullptr;
    CSFStatic* m_pPasswordError = nullptr;
    CSFStatic* m_pConfirmError = nullptr;
    CSFStatic* m_pStrength[3] = {nullptr, nullptr, nullptr};
    CSFStatic* m_pContactLabel = nullptr;
    CSFCheckBox* m_pContactCheck = nullptr;
    CSFEditCtrl* m_pContact = nullptr;
    CSFStatic* m_pPNLabel = nullptr;
    CSFComboBox* m_pPN = nullptr;
    tagNET_IN_INIT_DEVICE_ACCOUNT m_account{};
    bool m_bPhone = false;
    int m_bPN = 0;
    int m_nStrength = 0;
    int m_nCount = 0;
};

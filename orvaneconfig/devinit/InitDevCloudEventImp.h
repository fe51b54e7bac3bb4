// The activation wizard's cloud page: cloud access and the automatic check, two
// independent toggles, both ticked again before every run. OK starts the activation.
#pragma once

#include <memory>

#include "SFEvent.h"

class CDevInitUILogic;
class CSFButton;
class CSFDialog;
class CSFRadioBox;

class CInitDevCloudEventImp : public ISFDialogEvent,
                              public ISFButtonEvent,
                              public ISFEditCtrlEvent,
                              public ISFCheckBoxEvent,
                              public ISFRadioBoxEvent,
                              public std::enable_shared_from_this<CInitDevCloudEventImp> {
    SF_DECLARE_MSGMAP()

public:
    // The OK id is 505, the same value the password page uses for Next and the result page for
    // Finish.
    enum : unsigned { ID_CLOSE = 2, ID_OK = 505, ID_CLOUD = 1101, ID_AUTO_CHECK = 1102 };
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 430;

    // The page is created owned by a shared pointer, and the logic is passed weakly, so the page
    // does not keep it alive.
    static std::shared_ptr<CInitDevCloudEventImp> Create(std::weak_ptr<CDevInitUILogic> logic, void* parent);
    ~CInitDevCloudEventImp() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    void ResetOptions();
    // Both toggle states come back as ints through the two out parameters.
    void GetOptions(int& cloudAccess, int& autoCheck) const;
    void OnBtnOK();
    void OnBtnClose();

    int OnInitDialog(int create) override;
    void Dlg_OnOK() override;
    // Cancel runs no code of its own on this page.
    void Dlg_OnCancel() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

    // The toggles are radio boxes, exposed so callers can read or drive each one directly.
    CSFRadioBox* GetCloudToggle() const { return m_pCloud; }
    CSFRadioBox* GetAutoCheckToggle() const { return m_pAutoCheck; }

private:
    std::weak_ptr<CDevInitUILogic> m_logic;
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFRadioBox* m_pCloud = nullptr;
    CSFRadioBox* m_pAutoCheck = nullptr;
};

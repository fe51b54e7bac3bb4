// The configuration screens' "Find Password" dialog of the security-code way: the QR-code
// dialog without the phone part and the serial line. For the maker's own phone-way
// devices it also names the after-sales account and app (with their pictures on hover)
// and the SMS way. A device without a reserved contact ends it at once in XML mode.
#pragma once

#include <memory>
#include <string>

#include "IFindPasswordOwner.h"
#include "PwdResetQRDlg.h"

class CFindPasswordDlg : private CPwdResetQRDlg {
public:
    enum : unsigned {
        ID_AFTER_SALES_1 = 1280,
        ID_AFTER_SALES_2 = 1281,
    };
    using CPwdResetQRDlg::ID_CLOSE;
    using CPwdResetQRDlg::ID_CONFIRM;
    using CPwdResetQRDlg::ID_FIND_MODE;
    using CPwdResetQRDlg::ID_NEW_PASSWORD;
    using CPwdResetQRDlg::ID_OK;
    using CPwdResetQRDlg::ID_SECURITY_CODE;
    using CPwdResetQRDlg::kHeight;
    using CPwdResetQRDlg::kNoContact;
    using CPwdResetQRDlg::kWidth;
    static constexpr int kHoverSize = 120;
    enum class Hover { None, Messenger, App };

    static std::shared_ptr<CFindPasswordDlg> Create(std::weak_ptr<IFindPasswordOwner> owner);
    ~CFindPasswordDlg() override;

    // Run modally by the owner: 1 = OK, 2 = cancelled.
    using CPwdResetQRDlg::GetDialog;
    // One device: its ways, then the wait box while its description is read.
    void SetResetWay(bool ownVendor, bool byPhone, bool byMail);
    using CPwdResetQRDlg::ShowWaiting;
    // The "Find Mode" box follows enable alone.
    using CPwdResetQRDlg::EnableControls;
    void InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description, const std::string& qrText,
                            int result, unsigned long error);
    void CheckSecurityCodeRet(bool ok, unsigned long error);
    using CPwdResetQRDlg::IsXmlMode;
    // Zero-fills and copies the accepted new password (at most 32 bytes) and security code
    // (at most 8), code page 936.
    void GetResetParam(char newPassword[33], char securityCode[9]) const;

    // The two after-sales texts report the pointer here (dialog client coordinates).
    void STATIC_OnMouseMove(unsigned id, unsigned flags, POINT point) override;

    // What the dialog shows, for the owner's tests and screenshots.
    using CPwdResetQRDlg::GetContact;
    using CPwdResetQRDlg::GetEdit;
    using CPwdResetQRDlg::GetFindModeBox;
    using CPwdResetQRDlg::GetHintText;
    using CPwdResetQRDlg::GetQRPictureRect;
    using CPwdResetQRDlg::GetStrengthShown;
    using CPwdResetQRDlg::HasContact;
    using CPwdResetQRDlg::IsErrorMarkShown;
    using CPwdResetQRDlg::IsQRPictureShown;
    using CPwdResetQRDlg::OnBtnClose;
    using CPwdResetQRDlg::OnBtnOK;
    using CPwdResetQRDlg::OnDlgKeyDown;
    bool IsAfterSalesShown() const { return m_bAfterSalesShown; }
    RECT GetHintRect() const { return m_hintRect; }
    RECT GetAfterSalesRect(unsigned id) const;
    RECT GetSmsRect() const { return m_smsRect; }
    Hover GetHoverShown() const { return m_hover; }
    // The rectangle of the hover picture now shown (empty when none).
    RECT GetHoverRect() const;
    CSFStatic* GetAfterSalesText(unsigned id) const;

private:
    class OwnerLink;
    static Variant FindVariant();
    explicit CFindPasswordDlg(std::weak_ptr<IFindPasswordOwner> owner);
    void CreateExtraControls() override;
    void ShowHover(Hover hover);
    void Place(CSFStatic* text, const RECT& rect, bool show);

    std::weak_ptr<IFindPasswordOwner> m_findOwner;
    std::shared_ptr<OwnerLink> m_link;
    CSFStatic* m_pAfterSales1 = nullptr;
    CSFStatic* m_pAfterSales2 = nullptr;
    CSFStatic* m_pSms = nullptr;
    CSFPictureCtrl* m_pAppPicture = nullptr;
    CSFPictureCtrl* m_pMessengerPicture = nullptr;
    RECT m_hintRect = {60, 123, 360, 205};
    RECT m_smsRect = {60, 510, 360, 560};
    bool m_bAfterSalesShown = false;
    Hover m_hover = Hover::None;
};

// The "Find Password" dialog of the security-code way: shows the device's QR code and
// how to obtain the security code, takes the code, the new password (twice) and, for the
// newer QR way, a phone number, and lets the device check the code before it ends with OK.
// "XML File" in the "Find Mode" box ends it as cancelled with the XML-mode flag set.
#pragma once

#include <memory>
#include <string>

#include "PwdDlgKit.h"
#include "SFEvent.h"
#include "qxnetsdk.h"

#include <qrencode.h>

class CMsgDlgEventImp;
class CSFButton;
class CSFComboBox;
class CSFDialog;
class CSFEditCtrl;
class CSFPictureCtrl;
class CSFRadioBox;
class CSFStatic;
struct DialogStyle;

// What the dialog asks of the page that owns it.
class IPwdResetQRDlgOwner {
public:
    // The accepted security code and phone, for the device to check.
    virtual void CheckSecurityCode(std::string securityCode, std::string phone) = 0;

protected:
    ~IPwdResetQRDlgOwner() = default;
};

class CPwdResetQRDlg : public ISFDialogEvent,
                       public ISFRadioBoxEvent,
                       public ISFEditCtrlEvent,
                       public ISFComboBoxEvent,
                       public ISFStaticEvent,
                       public ISFButtonEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_CLOSE = 502,
        ID_OK = 505,
        ID_FIND_MODE = 608,
        ID_SECURITY_CODE = 609,
        ID_NEW_PASSWORD = 1151,
        ID_CONFIRM = 1152,
        ID_PHONE = 1272,
        ID_RESERVED_PHONE = 1273,
    };
    static constexpr int kWidth = 850;
    static constexpr int kHeight = 600;
    static constexpr const char* kNoContact = "XXXXXXXXXXX";

    // parentWnd: the page's window.
    static std::shared_ptr<CPwdResetQRDlg> Create(std::weak_ptr<IPwdResetQRDlgOwner> owner, void* parentWnd);
    ~CPwdResetQRDlg() override;

    static void InitDialogStyle(DialogStyle* style);
    CSFDialog* GetDialog() const { return m_pDialog; }

    // One device: its ways, the wait box while its description is read, its serial number.
    void SetResetWay(bool ownVendor, bool byPhone, bool byMail, bool byXml, bool byNewQR);
    void ShowWaiting(bool show);
    void SetDeviceSN(const std::string& serialNumber);
    // The device's description (result nonzero on success) and the check of the code.
    void InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description, const std::string& qrText,
                            int result, unsigned long error);
    void CheckSecurityCodeRet(bool ok, unsigned long error);

    bool IsXmlMode() const { return m_bXmlMode; }
    // The accepted values in the ANSI code page: new password (at most 32 bytes), security
    // code (at most 8) and phone (at most 15); each buffer is zero-filled first.
    void GetResetParam(char newPassword[33], char securityCode[9], char phone[16], int* reservedPhone) const;
    void EnableControls(bool enable);
    // Applies the input rules in order; the first failure is shown and false returned.
    bool CheckInput();

    // ISFDialogEvent
    int OnInitDialog(int create) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void Dlg_Destroy() override {}
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned) override {}
    // Controls
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    using ISFComboBoxEvent::SelectChanged;
    void SelectChanged(int id, int index) override;
    void OnBtnClose();
    void OnBtnOK();

    // What the dialog shows, for the page's tests and screenshots.
    std::wstring GetHintText() const;
    std::wstring GetSerialText() const;
    bool IsSerialShown() const { return m_bSerialShown; }
    bool IsQRPictureShown() const { return m_bPictureShown; }
    bool IsPhoneShown() const { return m_bPhoneShown; }
    bool IsErrorMarkShown(unsigned editId) const;
    // 0 when no bar is green, else the green bar (1 weak, 2 middle, 3 strong).
    int GetStrengthShown() const { return m_nStrength; }
    bool HasContact() const { return m_bHasContact; }
    const std::string& GetContact() const { return m_contact; }
    CSFEditCtrl* GetEdit(unsigned id) const;
    CSFRadioBox* GetReservedPhoneBox() const { return m_pReservedPhone; }
    CSFComboBox* GetFindModeBox() const { return m_pFindMode; }
    // The picture's rectangle: layout A 200 x 200, layout B 210 x 210.
    RECT GetQRPictureRect() const { return m_qrRect; }

protected:
    // How a variant of the dialog differs in its controls: the phone part (phone edit,
    // check box, serial line), where the lower half is split, and whether the "Find Mode"
    // box needs the request-file way to be enabled.
    struct Variant {
        bool phonePart = true;
        int divider = 400;
        bool findModeNeedsXmlWay = true;
    };
    CPwdResetQRDlg();
    explicit CPwdResetQRDlg(const Variant& variant);
    void InitDialog(void* parentWnd);
    // The variant's own controls, made after the shared ones (and so above them).
    virtual void CreateExtraControls() {}
    // Empties the edits, ticks the reserved-phone box, greys the bars and hides the marks.
    void ClearInput();
    // The first steps of a device's reset ways: its ways kept, "QR Code" chosen, the last
    // QR picture removed and hidden, no contact yet.
    void StartResetWay(bool ownVendor, bool byPhone, bool byMail, bool byXml, bool byNewQR);
    // The first steps of showing a description: controls on, wait box off, a failed
    // description or a device without a way told, and otherwise its contact taken.
    // False when the display ends there.
    bool AcceptDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description, int result, unsigned long error,
                           bool withOutcomes);
    // The device's answer to the code: controls on, and OK ends the dialog. Returns ok.
    bool EndOnCheckOk(bool ok);
    // The contact of a description and the refilled "Find Mode" box.
    void TakeContact(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description);
    // Writes the QR picture of qrText at level and shows it; a failure is told.
    bool ShowQRCode(const std::string& qrText, QRecLevel level);
    // The text of a failed description; withOutcomes: the three outcome codes get their own.
    static const wchar_t* DescriptionErrorKey(unsigned long error, bool withOutcomes);

    void CreateControls();
    CSFStatic* MakeLabel(const wchar_t* key, const RECT& rect, unsigned align);
    CSFEditCtrl* MakeEdit(unsigned id, const RECT& rect, bool password);
    void ShowErrorMark(unsigned editId, bool show);
    void PaintStrength(int strength);
    void SetHint(const std::wstring& text);
    void ShowQRPicture(bool show);
    std::wstring ReadEdit(CSFEditCtrl* edit, int maxChars) const;
    void Refuse(const wchar_t* key, const wchar_t* caption);
    void EndCancelled();

protected:
    std::weak_ptr<IPwdResetQRDlgOwner> m_owner;
    const Variant m_variant;
    CSFDialog* m_pDialog = nullptr;
    void* m_pParentWnd = nullptr;

    CSFButton* m_pBtnClose = nullptr;
    CSFButton* m_pBtnOK = nullptr;
    CSFComboBox* m_pFindMode = nullptr;
    CSFStatic* m_pHint = nullptr;
    CSFPictureCtrl* m_pQRPicture = nullptr;
    CSFStatic* m_pSerial = nullptr;
    CSFStatic* m_pPhoneLabel = nullptr;
    CSFStatic* m_pPhoneFrame = nullptr;
    CSFEditCtrl* m_pSecurityCode = nullptr;
    CSFEditCtrl* m_pPhone = nullptr;
    CSFRadioBox* m_pReservedPhone = nullptr;
    CSFEditCtrl* m_pNewPassword = nullptr;
    CSFEditCtrl* m_pConfirm = nullptr;
    pwddlg::ErrorMarks m_marks;
    CSFStatic* m_pBars[3] = {};

    std::unique_ptr<CMsgDlgEventImp> m_pWaitBox;
    CSFDialog* m_pWaitDialog = nullptr;

    bool m_bXmlMode = false;
    bool m_bOwnVendor = false;
    bool m_bByPhone = false;
    bool m_bByMail = false;
    bool m_bByXml = false;
    bool m_bByNewQR = false;
    bool m_bHasContact = false;
    std::string m_contact = kNoContact;
    std::string m_securityCode; // ANSI, at most 15 bytes
    std::string m_newPassword;  // ANSI, at most 32 bytes
    std::string m_phone;        // ANSI, at most 15 bytes
    int m_nReservedPhone = 0;

    std::wstring m_hint;
    std::wstring m_serialText;
    RECT m_qrRect = {0, 0, 0, 0};
    bool m_bSerialShown = true;
    bool m_bPictureShown = false;
    bool m_bPhoneShown = false;
    int m_nStrength = 0;
};

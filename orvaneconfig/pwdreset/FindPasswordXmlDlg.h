// The configuration screens' "Find Password" wizard of the request-file way: the reset
// page's wizard without the phone part. Paths hold at most 255 characters; a longer one
// leaves "Next" enabled and is refused when pressed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IFindPasswordOwner.h"
#include "PwdResetXmlDlg.h"

class CFindPasswordXmlDlg : private CPwdResetXmlDlg {
public:
    using CPwdResetXmlDlg::ID_BACK;
    using CPwdResetXmlDlg::ID_BROWSE;
    using CPwdResetXmlDlg::ID_CLOSE;
    using CPwdResetXmlDlg::ID_CONFIRM;
    using CPwdResetXmlDlg::ID_NEW_PASSWORD;
    using CPwdResetXmlDlg::ID_NEXT;
    using CPwdResetXmlDlg::kWidth;
    static constexpr int kHeight = 340;
    static constexpr int kMaxPath = 255;

    static std::shared_ptr<CFindPasswordXmlDlg> Create(std::weak_ptr<IFindPasswordOwner> owner);
    ~CFindPasswordXmlDlg() override;

    // The owner centres it and runs it modally: 1 = OK, 2 = cancelled.
    using CPwdResetXmlDlg::GetDialog;
    // Step 1 with the general tip (the two flags change nothing).
    void InitExportStep(bool ownVendor, bool byPhone);
    // Step 2, with "BackUp" shown but disabled.
    void InitImportStep();
    using CPwdResetXmlDlg::SetDeviceCount;
    // The path edit's text, at most 255 characters.
    using CPwdResetXmlDlg::BackToExportStep;
    using CPwdResetXmlDlg::GetFilePath;
    using CPwdResetXmlDlg::GotoImportStep;
    using CPwdResetXmlDlg::ShowWaiting;
    // Zero-fills and copies the accepted new password (at most 32 bytes, code page 936),
    // assigns the creation time and adds the code table to codes.
    void GetResetParam(char newPassword[33], std::string& creationTime,
                       std::map<std::string, std::vector<std::string>>& codes) const;

    using CPwdResetXmlDlg::OnBtnBack;
    using CPwdResetXmlDlg::OnBtnBrowse;
    using CPwdResetXmlDlg::OnBtnClose;
    using CPwdResetXmlDlg::OnBtnNext;
    using CPwdResetXmlDlg::OnDlgKeyDown;

    // What the wizard shows, for the owner's tests and screenshots.
    using CPwdResetXmlDlg::GetBrowseText;
    using CPwdResetXmlDlg::GetButton;
    using CPwdResetXmlDlg::GetEdit;
    using CPwdResetXmlDlg::GetNextText;
    using CPwdResetXmlDlg::GetPathLabel;
    using CPwdResetXmlDlg::GetSavedExportPath;
    using CPwdResetXmlDlg::GetStep;
    using CPwdResetXmlDlg::GetStepImage;
    using CPwdResetXmlDlg::GetTipText;
    using CPwdResetXmlDlg::IsBackEnabled;
    using CPwdResetXmlDlg::IsBackShown;
    using CPwdResetXmlDlg::IsErrorMarkShown;
    using CPwdResetXmlDlg::IsNextEnabled;
    using CPwdResetXmlDlg::IsPasswordStepShown;
    using CPwdResetXmlDlg::IsPathErrorShown;
    using CPwdResetXmlDlg::IsPathShown;
    using CPwdResetXmlDlg::IsWaiting;
    using CPwdResetXmlDlg::SetPathForTest;

private:
    class OwnerLink;
    static Variant FindVariant();
    explicit CFindPasswordXmlDlg(std::weak_ptr<IFindPasswordOwner> owner);

    std::shared_ptr<OwnerLink> m_link;
};

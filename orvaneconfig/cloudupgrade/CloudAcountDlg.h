// The cloud page's "Login" dialog: another user name and password for a device whose
// version check failed; OK hands them to the page, which checks the device again.
#pragma once

#include <memory>
#include <string>

#include "ICloudAccountOwner.h"
#include "common/AccountDlgBase.h"

class CCloudAcountDlg : public CAccountDlgBase {
public:
    // What the edits take while typing (the user name is cut to 31 at OK).
    static constexpr int kUserTypedChars = 64;
    static constexpr int kPasswordChars = 16;

    // A hidden dialog under parent (the page's window), made once for the page's life.
    static std::shared_ptr<CCloudAcountDlg> Create(const std::shared_ptr<ICloudAccountOwner>& owner, void* parent);
    explicit CCloudAcountDlg(std::weak_ptr<ICloudAccountOwner> owner);

protected:
    void OnAccepted(const std::string& user, const std::string& password) override;

private:
    std::weak_ptr<ICloudAccountOwner> m_wpOwner;
};

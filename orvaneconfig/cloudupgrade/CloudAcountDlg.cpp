#include "CloudAcountDlg.h"

namespace {

// The edits limit what can be typed; the password edit has no skin of its own.
constexpr CAccountDlgBase::Typing kTyping = {CCloudAcountDlg::kUserTypedChars, CCloudAcountDlg::kPasswordChars,
                                             false, false};

} // namespace

std::shared_ptr<CCloudAcountDlg> CCloudAcountDlg::Create(const std::shared_ptr<ICloudAccountOwner>& owner,
                                                         void* parent)
{
    auto dlg = std::make_shared<CCloudAcountDlg>(owner);
    dlg->MakeWindow(parent);
    return dlg;
}

CCloudAcountDlg::CCloudAcountDlg(std::weak_ptr<ICloudAccountOwner> owner)
    : CAccountDlgBase(kTyping), m_wpOwner(std::move(owner))
{
}

void CCloudAcountDlg::OnAccepted(const std::string& user, const std::string& password)
{
    if (std::shared_ptr<ICloudAccountOwner> owner = m_wpOwner.lock())
        owner->CheckWithAccount(user, password);
}

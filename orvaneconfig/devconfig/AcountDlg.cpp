/*
 * Creates the encode page's account dialog under the page's window and, on accept, passes the
 * typed account to the page and then refreshes it.
 */
#include "AcountDlg.h"

#include "CodeVideoCfgEventImp.h"

namespace {

// Typed texts are cut to their byte limits at whole characters.
constexpr CAccountDlgBase::Typing kTyping = {0, 0, true, true};

} // namespace

std::shared_ptr<CAcountDlg> CAcountDlg::Create(const std::shared_ptr<CCodeVideoCfgEventImp>& owner)
{
    auto dlg = std::make_shared<CAcountDlg>(owner);
    dlg->MakeWindow(owner ? owner->GetUIWnd() : nullptr);
    return dlg;
}

CAcountDlg::CAcountDlg(std::weak_ptr<CCodeVideoCfgEventImp> owner)
    : CAccountDlgBase(kTyping), m_wpOwner(std::move(owner))
{
}

void CAcountDlg::OnAccepted(const std::string& user, const std::string& password)
{
    // The page is held weakly: once it is gone, an accept does nothing.
    if (std::shared_ptr<CCodeVideoCfgEventImp> owner = m_wpOwner.lock()) {
        owner->OnModifyPwd(user, password);
        owner->OnBtnRefresh();
    }
}

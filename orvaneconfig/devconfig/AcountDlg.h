// The account dialog of the encode page: asks for the user name and password to use
// for the selected device after its login was refused, stores them in the device tree
// and opens the device again.
#pragma once

#include <memory>
#include <string>

#include "common/AccountDlgBase.h"

class CCodeVideoCfgEventImp;

class CAcountDlg : public CAccountDlgBase {
public:
    // A hidden dialog under the page's window.
    static std::shared_ptr<CAcountDlg> Create(const std::shared_ptr<CCodeVideoCfgEventImp>& owner);
    explicit CAcountDlg(std::weak_ptr<CCodeVideoCfgEventImp> owner);

protected:
    void OnAccepted(const std::string& user, const std::string& password) override;

private:
    std::weak_ptr<CCodeVideoCfgEventImp> m_wpOwner;
};

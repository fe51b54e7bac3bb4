/*
 * Creates the login logic and the device configuration page. A logout is a round trip: LogoutDev
 * posts the current handle to the SDK loop, Task_Logout logs it out when it is nonzero and posts
 * back to the main loop, and Task_Logout_Ret then clears the stored handle and reports
 * MODULE_LOGIN stopped to a living host.
 */
#include "DevConfigPage.h"

#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "qxnetsdk.h"

using LumivoBase::ML_MAIN;
using LumivoBase::ML_SDK;

std::shared_ptr<CLoginUILogic> CLoginUILogic::Create(std::weak_ptr<IPageHost> host)
{
    return std::make_shared<CLoginUILogic>(std::move(host));
}

void CLoginUILogic::LogoutDev()
{
    // shared_from_this keeps the logic alive until both posted tasks have run, so it must be owned
    // by a shared_ptr, as Create makes it.
    SF_POST_TASK(ML_SDK, &CLoginUILogic::Task_Logout, "CLoginUILogic::LogoutDev", shared_from_this(), m_lLoginHandle);
}

void CLoginUILogic::Task_Logout(LONG handle)
{
    if (handle != 0)
        QXNet_Logout(handle);
    SF_POST_TASK(ML_MAIN, &CLoginUILogic::Task_Logout_Ret, "CLoginUILogic::Task_Logout", shared_from_this(), handle);
}

void CLoginUILogic::Task_Logout_Ret(LONG handle)
{
    // A handle set while the logout was under way is kept.
    if (m_lLoginHandle == handle)
        m_lLoginHandle = 0;
    if (std::shared_ptr<IPageHost> host = m_host.lock())
        host->OnModuleStopped(IPageHost::MODULE_LOGIN);
}

std::shared_ptr<CDevConfigEventImp> CDevConfigEventImp::Create(std::weak_ptr<IPageHost> host,
                                                               const std::shared_ptr<CLoginUILogic>& login)
{
    auto page = std::make_shared<CDevConfigEventImp>();
    page->CreatePageView(host, L"DevConfig", 0, false);
    page->m_pCodeVideoCfg = std::make_shared<CCodeVideoCfgEventImp>();
    // Made here, created and placed by the device configuration window when that comes.
    page->m_pCodeVideoCfg->SetVideoWindow(CreateSFVideoWindow(0, nullptr, 1, 1));
    // Only a raw pointer, so the page does not keep the login logic alive.
    page->m_pLoginUILogic = login.get();
    return page;
}

#include "HomePage.h"

#include "frame/MainFrameEventImp.h"

void CModifyIPUILogic::Stop()
{
    m_bStop = true;
    PostStandInModuleStopped(m_frame, CMainFrameEventImp::MODULE_MODIFY_IP, "CModifyIPUILogic::Stop");
}

std::shared_ptr<CLoginDevEventImp> CLoginDevEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto dialog = std::make_shared<CLoginDevEventImp>();
    dialog->CreateStandInDialog(frame, L"Manual Add");
    return dialog;
}

std::shared_ptr<CUserSearchSettingEventImp> CUserSearchSettingEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto dialog = std::make_shared<CUserSearchSettingEventImp>();
    dialog->CreateStandInDialog(frame, L"Search Setting");
    return dialog;
}

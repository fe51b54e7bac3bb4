#include "HomePage.h"

#include "frame/MainFrameEventImp.h"

void CModifyIPUILogic::Stop()
{
    m_bStop = true;
    PostStandInModuleStopped(m_frame, CMainFrameEventImp::MODULE_MODIFY_IP, "CModifyIPUILogic::Stop");
}

std::shared_ptr<CLoginDevEventImp> CLoginDevEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInDialog<CLoginDevEventImp>(frame, L"Manual Add");
}

std::shared_ptr<CUserSearchSettingEventImp> CUserSearchSettingEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInDialog<CUserSearchSettingEventImp>(frame, L"Search Setting");
}

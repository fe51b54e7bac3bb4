#include "HomePage.h"

std::shared_ptr<CLoginDevEventImp> CLoginDevEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInDialog<CLoginDevEventImp>(host, L"Manual Add");
}

std::shared_ptr<CUserSearchSettingEventImp> CUserSearchSettingEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInDialog<CUserSearchSettingEventImp>(host, L"Search Setting");
}

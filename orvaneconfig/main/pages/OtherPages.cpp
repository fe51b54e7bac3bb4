#include "OtherPages.h"

std::shared_ptr<CSysConfigEventImp> CSysConfigEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInPage<CSysConfigEventImp>(host, L"SysConfig");
}

std::shared_ptr<CTemplateEventImp> CTemplateEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInPage<CTemplateEventImp>(host, L"Template");
}

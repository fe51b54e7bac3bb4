#include "OtherPages.h"

std::shared_ptr<CTemplateEventImp> CTemplateEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInPage<CTemplateEventImp>(host, L"Template");
}

#include "OtherPages.h"

std::shared_ptr<CSysConfigEventImp> CSysConfigEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInPage<CSysConfigEventImp>(frame, L"SysConfig");
}

std::shared_ptr<CPwdResetEventImp> CPwdResetEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInPage<CPwdResetEventImp>(frame, L"PwdReset");
}

std::shared_ptr<CTemplateEventImp> CTemplateEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInPage<CTemplateEventImp>(frame, L"Template");
}

#include "OtherPages.h"

std::shared_ptr<CSysConfigEventImp> CSysConfigEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto page = std::make_shared<CSysConfigEventImp>();
    page->CreatePageView(frame, L"SysConfig", 0, false);
    return page;
}

std::shared_ptr<CPwdResetEventImp> CPwdResetEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto page = std::make_shared<CPwdResetEventImp>();
    page->CreatePageView(frame, L"PwdReset", 0, false);
    return page;
}

std::shared_ptr<CTemplateEventImp> CTemplateEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto page = std::make_shared<CTemplateEventImp>();
    page->CreatePageView(frame, L"Template", 0, false);
    return page;
}

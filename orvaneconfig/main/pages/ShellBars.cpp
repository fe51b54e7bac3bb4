#include "ShellBars.h"

#include "SFWindow.h"

namespace {

// The bars' own background: red 7, green 22, blue 37.
constexpr int kBarColour = 2430471;

} // namespace

std::shared_ptr<CToolBarEventImp> CToolBarEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto bar = std::make_shared<CToolBarEventImp>();
    bar->CreatePageView(frame, L"ToolBar", 101, true);
    if (bar->GetView())
        bar->GetView()->SetBGClr(kBarColour);
    return bar;
}

std::shared_ptr<CToolBarLeftEventImp> CToolBarLeftEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    auto bar = std::make_shared<CToolBarLeftEventImp>();
    bar->CreatePageView(frame, L"ToolBarLeft", 104, true);
    if (bar->GetView())
        bar->GetView()->SetBGClr(kBarColour);
    return bar;
}

std::shared_ptr<COtherToolEventImp> COtherToolEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInPage<COtherToolEventImp>(frame, L"OtherTool");
}

std::shared_ptr<CAboutDlgEventImp> CAboutDlgEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInDialog<CAboutDlgEventImp>(frame, L"About");
}

std::shared_ptr<CUserConfigSettingEventImp> CUserConfigSettingEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInDialog<CUserConfigSettingEventImp>(frame, L"Setting");
}

std::shared_ptr<CDetialsResDlgEventImp> CDetialsResDlgEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInDialog<CDetialsResDlgEventImp>(frame, L"Details");
}

std::shared_ptr<CNoticeDlgEventImp> CNoticeDlgEventImp::Create(std::weak_ptr<CMainFrameEventImp> frame)
{
    return MakeStandInDialog<CNoticeDlgEventImp>(frame, L"Attention");
}

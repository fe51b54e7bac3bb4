#include "ShellBars.h"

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

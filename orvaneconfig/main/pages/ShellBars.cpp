#include "ShellBars.h"

std::shared_ptr<COtherToolEventImp> COtherToolEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInPage<COtherToolEventImp>(host, L"OtherTool");
}

std::shared_ptr<CAboutDlgEventImp> CAboutDlgEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInDialog<CAboutDlgEventImp>(host, L"About");
}

std::shared_ptr<CUserConfigSettingEventImp> CUserConfigSettingEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInDialog<CUserConfigSettingEventImp>(host, L"Setting");
}

std::shared_ptr<CDetialsResDlgEventImp> CDetialsResDlgEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInDialog<CDetialsResDlgEventImp>(host, L"Details");
}

std::shared_ptr<CNoticeDlgEventImp> CNoticeDlgEventImp::Create(std::weak_ptr<IPageHost> host)
{
    return MakeStandInDialog<CNoticeDlgEventImp>(host, L"Attention");
}

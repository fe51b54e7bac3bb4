// What the encode page asks of the configuration page for its live video, the focus
// assistant and full screen: forwarders to the UI logic and to the main frame.
#include "DevConfigEventImp.h"
#include "DevConfigHost.h"
#include "LoginUILogic.h"
#include "SFWindow.h"

void CDevConfigEventImp::StartRealPlay(int channel, HWND window)
{
    if (m_pLoginUILogic)
        m_pLoginUILogic->StartRealPlay(channel, window);
}

void CDevConfigEventImp::StopRealPlay(int playHandle)
{
    if (m_pLoginUILogic)
        m_pLoginUILogic->StopRealPlay(playHandle);
}

void CDevConfigEventImp::VideoInFocus()
{
    if (m_pLoginUILogic)
        m_pLoginUILogic->VideoInFocus();
}

void CDevConfigEventImp::CancelVideoInFocus()
{
    if (m_pLoginUILogic)
        m_pLoginUILogic->CancelVideoInFocus();
}

void CDevConfigEventImp::MoveMainWindow(const RECT* rect, bool keepPlace)
{
    std::shared_ptr<IDevConfigHost> host = m_host.lock();
    CSFDialog* main = host ? host->GetMainWnd() : nullptr;
    if (!main || !rect)
        return;
    RECT r = *rect;
    main->MoveWindow(&r);
    if (!keepPlace)
        main->CenterWindow(nullptr);
}

void CDevConfigEventImp::GetPageRect(CSFRect& rect)
{
    if (std::shared_ptr<IDevConfigHost> host = m_host.lock())
        rect = host->GetPageRect();
}

void CDevConfigEventImp::ShowToolBars(bool show)
{
    if (std::shared_ptr<IDevConfigHost> host = m_host.lock())
        host->ShowToolBars(show);
}

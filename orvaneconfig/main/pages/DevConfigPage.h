// The device configuration page and its login logic, standing in until the device
// configuration window lands. The login logic is real where the frame relies on it:
// its handle is forgotten on a disconnect and a held login is logged out at close.
#pragma once

#include <memory>

#include "PageStandIn.h"
#include "wincompat.h"

class CSFVideoWindow;

class CLoginUILogic : public std::enable_shared_from_this<CLoginUILogic> {
public:
    static std::shared_ptr<CLoginUILogic> Create(std::weak_ptr<IPageHost> host);
    explicit CLoginUILogic(std::weak_ptr<IPageHost> host) : m_host(std::move(host)) {}

    void SetVideoWindow(CSFVideoWindow* window) { m_pVideoWindow = window; }
    CSFVideoWindow* GetVideoWindow() const { return m_pVideoWindow; }
    // Logs out a held login on the device loop; the result reports module 2 stopped.
    void LogoutDev();

    // 0: no login.
    LONG GetLoginHandle() const { return m_lLoginHandle; }
    void SetLoginHandle(LONG handle) { m_lLoginHandle = handle; }

    void Task_Logout(LONG handle);
    void Task_Logout_Ret(LONG handle);

private:
    std::weak_ptr<IPageHost> m_host;
    CSFVideoWindow* m_pVideoWindow = nullptr;
    LONG m_lLoginHandle = 0;
};

class CCodeVideoCfgEventImp {
public:
    CSFVideoWindow* GetVideoWindow() const { return m_pVideoWindow; }
    void SetVideoWindow(CSFVideoWindow* window) { m_pVideoWindow = window; }
    void ExitFullScreen() { m_bFullScreen = false; }
    bool IsFullScreen() const { return m_bFullScreen; }
    void SetFullScreen(bool on) { m_bFullScreen = on; }

private:
    CSFVideoWindow* m_pVideoWindow = nullptr;
    bool m_bFullScreen = false;
};

class CDevConfigEventImp : public CStandInPage {
public:
    // The page uses the host's login logic, which outlives it.
    static std::shared_ptr<CDevConfigEventImp> Create(std::weak_ptr<IPageHost> host,
                                                      const std::shared_ptr<CLoginUILogic>& login);

    std::shared_ptr<CCodeVideoCfgEventImp> GetCodeVideoCfg() const { return m_pCodeVideoCfg; }
    // True while a device's configuration is being loaded into the page.
    bool IsLoading() const { return m_bLoading; }
    void SetLoading(bool loading) { m_bLoading = loading; }
    CLoginUILogic* GetLoginUILogic() const { return m_pLoginUILogic; }

private:
    std::shared_ptr<CCodeVideoCfgEventImp> m_pCodeVideoCfg;
    CLoginUILogic* m_pLoginUILogic = nullptr;
    bool m_bLoading = false;
};

// The main frame: the program's main window and menu, the owner of every page, dialog
// and screen-side logic, page switching, the device library's start and its disconnect
// and reconnect callbacks, and the staged close.
#pragma once

#include <map>
#include <memory>
#include <vector>
#include <string>

#include "SFEvent.h"
#include "SFGeometry.h"
#include "SFStyle.h"
#include "home/HomeHost.h"
#include "login/LoginHosts.h"
#include "toolbar/ToolBarHost.h"
#include "OtherToolEventImp.h"
#include "PwdResetEventImp.h"
#include "DevConfigHost.h"
#include "SysConfigHost.h"
#include "TemplateHost.h"
#include "UpgradeEventImp.h"
#include "CloudUpgradeEventImp.h"
#include "wincompat.h"

class CSFDialog;
class CSFMenu;
class CToolBarEventImp;
class CToolBarLeftEventImp;
class CAboutDlgEventImp;
class CUserConfigSettingEventImp;
class CSearchDevEventImp;
class CLoginDevEventImp;
class CDevConfigEventImp;
class CSysConfigEventImp;
class CPwdResetEventImp;
class CUpgradeEventImp;
class CCloudUpgradeEventImp;
class CTemplateEventImp;
class COtherToolEventImp;
class CDeviceListUILogic;
class CLoginUILogic;
class CUserSearchSettingEventImp;
class CDetialsResDlgEventImp;
class CNoticeDlgEventImp;

// A message box asked for from any thread: allocated by the poster, posted to the main
// window with SFPostMessage(window, 1117, request), shown and deleted on the GUI thread.
struct MsgBoxRequest {
    bool bValid = false;
    std::wstring strText;
    std::wstring strCaption;
};

// Asks the main window for a message box (texts are lookup keys or translated texts).
void PostMsgBoxRequest(void* mainWindow, const std::wstring& text, const std::wstring& caption);

// The frame is the host of every page and bar: each sees only its own host interface.
class CMainFrameEventImp : public ISFDialogEvent,
                           public ISFMenuEvent,
                           public IHomeFrame,
                           public ILoginDevHost,
                           public ISearchSettingHost,
                           public IToolBarHost,
                           public IOtherToolHost,
                           public IPwdResetHost,
                           public ISysConfigHost,
                           public ITemplateHost,
                           public IUpgradeHost,
                           public ICloudUpgradeHost,
                           public IDevConfigHost,
                           public std::enable_shared_from_this<CMainFrameEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { MSG_SHOW_MESSAGE = 1117 };
    enum : int { MENU_ABOUT = 1092, MENU_HELP = 1093, MENU_SETTING = 1112 };
    // Makes the frame and its main window (every page, the device library, the first search).
    static std::shared_ptr<CMainFrameEventImp> Create();

    CMainFrameEventImp();
    ~CMainFrameEventImp() override;
    CMainFrameEventImp(const CMainFrameEventImp&) = delete;
    CMainFrameEventImp& operator=(const CMainFrameEventImp&) = delete;

    int CreateMainWnd();
    // Ends the main window and every window under it (also done by the destructor);
    // on the GUI thread, after the event loop.
    void DestroyMainWnd();
    static void InitMainWndStyle(DialogStyle* style);

    // ISFDialogEvent
    int OnInitDialog(int create) override;
    void OnDlgSize(unsigned type, int& cx, int& cy) override;
    int Dlg_Close() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned id) override;
    // ISFMenuEvent
    void Menu_OnAction(int id) override;

    std::shared_ptr<CToolBarEventImp> GetToolBarEventImp() const override { return m_pToolBar; }
    std::shared_ptr<CToolBarLeftEventImp> GetToolBarLeftEventImp() const { return m_pToolBarLeft; }
    std::shared_ptr<CSearchDevEventImp> GetSearchDevEventImp() const { return m_pSearchDev; }
    std::shared_ptr<CLoginDevEventImp> GetLoginDevEventImp() const { return m_pLoginDev; }
    std::shared_ptr<CDevConfigEventImp> GetDevConfigEventImp() const override { return m_pDevConfig; }
    std::shared_ptr<CSysConfigEventImp> GetSysConfigEventImp() const { return m_pSysConfig; }
    std::shared_ptr<CPwdResetEventImp> GetPwdResetEventImp() const { return m_pPwdReset; }
    std::shared_ptr<CUpgradeEventImp> GetUpgradeEventImp() const { return m_pUpgrade; }
    std::shared_ptr<CCloudUpgradeEventImp> GetCloudUpgradeEventImp() const { return m_pCloudUpgrade; }
    std::shared_ptr<CTemplateEventImp> GetTemplateEventImp() const { return m_pTemplate; }
    std::shared_ptr<COtherToolEventImp> GetOtherToolEventImp() const { return m_pOtherTool; }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return m_pDeviceListUILogic; }
    std::shared_ptr<CDevInitUILogic> GetDevInitUILogic() const override { return m_pDevInitUILogic; }
    std::shared_ptr<CLoginUILogic> GetLoginUILogic() const override { return m_pLoginUILogic; }

    CSFDialog* GetMainWnd() const override { return m_pMainWnd; }
    CSFRect GetPageRect() const override { return m_pageRect; }
    void ShowToolBars(bool show) override;
    int GetCurrentPage() const { return m_nCurPage; }

    int SwitchPage(int index) override;
    void PopupMenu(int x, int y) override;
    void ShowMainWnd(int show) override;
    int ShowLoginDevDlg() override;
    int ShowSearchSettingDlg() override;
    void RefreshSearch() override;
    void StartManualAddSearch(std::string ip) override;
    void SetSearchRange(int mode, int count, std::string start) override;
    bool IsUpgradeSendingFile() const override;
    bool IsDevConfigLoading() const override;
    bool IsUpgrading() const override;
    bool IsUpgradeSorting() const override;
    void ClearUpgradeQueue() override;
    bool IsCloudSorting() const override;
    bool IsCloudUpgrading() const override;
    bool IsCloudDownloading() const override;
    bool IsCloudChecking() const override;
    bool IsCloudStopping() const override;
    void ResetCloudUpgradeWork() override;
    void OpenManual();
    // The once-only notices (kind 0 password, 1 cloud, 2 request file): 1 to go on.
    int CheckNotice(const wchar_t* text, int kind) override;
    // The result dialog, modal: ready texts, or an operation and result codes.
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override;
    void ShowOperateResult(const char* ip, int operation, int code) override;
    void ShowOperateResults(const char* ip, int operation, std::vector<int> codes) override;
    // True while a batch system configuration runs.
    bool IsConfiguring() const override;
    // Path of the manual in the current language (as a local 8-bit file name).
    static std::string ManualPath();

    // Called on the GUI thread by each module's stop result (also outside a close).
    void OnModuleStopped(int module) override;
    // 1 once the module reported, 0 while awaited, -1 when it never took part.
    int GetModuleState(int module) const;
    bool IsClosing() const { return m_nClosing != 0; }
    // How long the close waits for the modules' stop answers before it goes on without them.
    static constexpr int kModulesStopWaitMs = 1500;

    // Posts a message box request to the main window (GUI thread; texts translated when shown).
    void PostMessageBox(const std::wstring& text, const std::wstring& caption);

    // Device library callbacks, on its threads: they copy what arrived and hand the
    // whole decision to the GUI loop.
    static void OnDeviceDisconnect(LONG loginHandle, const char* ip, LONG port, void* user);
    static void OnDeviceReconnect(LONG loginHandle, const char* ip, LONG port, void* user);
    // The decisions, on the GUI loop.
    void Task_DeviceDisconnect(LONG loginHandle, std::string ip);
    void Task_DeviceReconnect(LONG loginHandle, std::string ip);

private:
    static void PostToFrame(std::weak_ptr<CMainFrameEventImp> frame,
                            void (CMainFrameEventImp::*task)(LONG, std::string), LONG loginHandle, std::string ip,
                            const char* taskName, const char* caller);
    void OnShowMessage(MsgBoxRequest* request, unsigned id);
    // A drop of a login an upgrade task holds, told to that upgrade; false when none holds it.
    bool LocalUpgradeDisconnect(LONG loginHandle, const std::wstring& offline);
    bool CloudUpgradeDisconnect(LONG loginHandle, const std::wstring& offline);
    void StopAllModules();
    // The close's second step (once only): the window closes again, the device library is
    // cleaned up and the event loop ends.
    void EndClose(const char* step);
    void ShowPage(int index, bool show);

    CSFDialog* m_pMainWnd = nullptr;
    CSFRect m_pageRect;
    std::map<int, int> m_moduleStates;
    int32_t m_nClosing = 0;
    CSFMenu* m_pMenu = nullptr;
    std::shared_ptr<CToolBarEventImp> m_pToolBar;
    std::shared_ptr<CToolBarLeftEventImp> m_pToolBarLeft;
    std::shared_ptr<CAboutDlgEventImp> m_pAboutDlg;
    std::shared_ptr<CUserConfigSettingEventImp> m_pSettingDlg;
    std::shared_ptr<CSearchDevEventImp> m_pSearchDev;
    std::shared_ptr<CLoginDevEventImp> m_pLoginDev;
    std::shared_ptr<CDevConfigEventImp> m_pDevConfig;
    std::shared_ptr<CSysConfigEventImp> m_pSysConfig;
    std::shared_ptr<CPwdResetEventImp> m_pPwdReset;
    std::shared_ptr<CUpgradeEventImp> m_pUpgrade;
    std::shared_ptr<CCloudUpgradeEventImp> m_pCloudUpgrade;
    std::shared_ptr<CTemplateEventImp> m_pTemplate;
    std::shared_ptr<COtherToolEventImp> m_pOtherTool;
    std::shared_ptr<CDeviceListUILogic> m_pDeviceListUILogic;
    // Lives as long as the frame keeps the device list it initialises devices of.
    std::shared_ptr<CDevInitUILogic> m_pDevInitUILogic;
    std::shared_ptr<CLoginUILogic> m_pLoginUILogic;
    std::shared_ptr<CUserSearchSettingEventImp> m_pSearchSettingDlg;
    std::shared_ptr<CDetialsResDlgEventImp> m_pResultDlg;
    std::shared_ptr<CNoticeDlgEventImp> m_pNoticeDlg;
    int32_t m_nCurPage = 0;
};

#include "MainFrameEventImp.h"

#include <cstdint>
#include <cstring>

#include <QGuiApplication>
#include <QTimer>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevInitUILogic.h"
#include "FrameDeviceListScreens.h"
#include "LoginUILogic.h"
#include "MessageNotifier.h"
#include "ModifyIPUILogic.h"
#include "SFBase.h"
#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFStreamConvert.h"
#include "ShellTrace.h"
#include "SysConfigEventImp.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "home/SearchDevEventImp.h"
#include "pages/HomePage.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "pages/ShellBars.h"
#include "CloudUpgradeUILogic.h"
#include "pages/UpgradePages.h"
#include "UpgradeUILogic.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

using LumivoBase::ML_MAIN;

namespace {

constexpr unsigned kCloseMessage = 16;
constexpr unsigned kKeyEscape = 27;
constexpr unsigned kKeyF1 = 112;

RECT MakeRect(int left, int top, int right, int bottom)
{
    return RECT{left, top, right, bottom};
}

} // namespace

SF_BEGIN_MSGMAP(CMainFrameEventImp)
SF_ON_UIMESSAGE(CMainFrameEventImp::MSG_SHOW_MESSAGE, OnShowMessage)
SF_END_MSGMAP()

void PostMsgBoxRequest(void* mainWindow, const std::wstring& text, const std::wstring& caption)
{
    if (!mainWindow)
        return;
    auto* request = new MsgBoxRequest;
    request->bValid = true;
    request->strText = text;
    request->strCaption = caption;
    SFPostMessage(mainWindow, CMainFrameEventImp::MSG_SHOW_MESSAGE, request);
}

std::shared_ptr<CMainFrameEventImp> CMainFrameEventImp::Create()
{
    // A run of its own: an earlier frame's close (a test's) is over.
    LumivoBase::ForgetProgramEnd();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    auto frame = std::make_shared<CMainFrameEventImp>();
    frame->CreateMainWnd();
    return frame;
}

CMainFrameEventImp::CMainFrameEventImp() : m_pageRect(0, 0, 0, 0) {}

CMainFrameEventImp::~CMainFrameEventImp()
{
    DestroyMainWnd();
    // The pages, dialogs and logic objects follow in reverse order; their windows are
    // gone already, and each screen leaves a window that is gone.
}

// Windows go before the screens that are their sinks: with the main window go every
// page view, dialog and control under it, each telling its screen while that still
// exists. Nothing else deletes them, so nothing is deleted twice.
void CMainFrameEventImp::DestroyMainWnd()
{
    CSFDialog* window = m_pMainWnd;
    m_pMainWnd = nullptr;
    DestroySFDialog(window);
    // The menu is a window of its own, not under the main window.
    delete m_pMenu;
    m_pMenu = nullptr;
}

void CMainFrameEventImp::InitMainWndStyle(DialogStyle* style)
{
    if (!style)
        return;
    using S = DialogStyle;
    DialogStyle& s = *style;
    s[S::FRAME_IMAGE] = L"FrameMain.png";
    s[S::BG_IMAGE] = L"bgColorMain.png";
    s[S::BG_MODE] = L"tile";
    s[S::BG_COLOUR] = L"000000";
    s[S::PIECE_TOP_LEFT] = L"0,0,10,1";
    s[S::PieceMode(S::PIECE_TOP_LEFT)] = L"tile";
    s[S::PIECE_TOP] = L"30,0,1,1";
    s[S::PieceMode(S::PIECE_TOP)] = L"stretch";
    s[S::PIECE_TOP_RIGHT] = L"138,0,10,1";
    s[S::PIECE_LEFT_TOP] = s[S::PIECE_LEFT_MID] = s[S::PIECE_LEFT_BOTTOM] = L"0,65,1,1";
    s[S::PIECE_BOTTOM_LEFT] = L"0,139,10,1";
    s[S::PIECE_BOTTOM] = L"10,139,30,1";
    s[S::PIECE_BOTTOM_RIGHT] = L"138,139,10,1";
    s[S::PIECE_RIGHT_BOTTOM] = s[S::PIECE_RIGHT_MID] = s[S::PIECE_RIGHT_TOP] = L"147,65,1,1";
    s[S::TITLE_FONT] = L"Tahoma";
    s[S::TITLE_FONT_SIZE] = L"11";
    s[S::TITLE_COLOUR] = L"333333";
    s[S::TITLE_COLOUR_2] = L"999999";
    s[S::TITLE_ALIGN] = L"left";
    s[S::TITLE_STRIP] = L"0,0,1000,60";
    s[S::WINDOW_SIZE] = L"1000,700";
}

int CMainFrameEventImp::CreateMainWnd()
{
    auto style = std::make_unique<DialogStyle>();
    InitMainWndStyle(style.get());
    m_pMainWnd = CreateSFMainWindow(this, nullptr);
    m_pMainWnd->SetSkin(style.get());
    m_pMainWnd->Create(L"", nullptr);
    m_pMainWnd->SetWindowTextW(GetLangText(L"ProductName"));
    m_pMainWnd->SetDlgIcon(L"main.ico");
    CMessageNotifier::GetInstance()->Create(GetUIWnd());
    m_pMainWnd->MoveWindow(0, 0, 1000, 700);
    m_pMainWnd->CenterWindow(nullptr);
    m_pMainWnd->ShowWindow(1);
    ShellStep("main-window-shown");
    return 0;
}

int CMainFrameEventImp::OnInitDialog(int create)
{
    if (create != 1)
        return 1;
    m_pMenu = CreateSFMenu(this);
    if (m_pMenu) {
        const std::wstring background = SFGetSkinPath().toStdWString() + L"menu_bg.png";
        m_pMenu->SetSkin(background.c_str());
        m_pMenu->AddAction(GetLangText(L"Help"), MENU_HELP);
        m_pMenu->AddSeparator();
        m_pMenu->AddAction(GetLangText(L"About"), MENU_ABOUT);
        m_pMenu->AddSeparator();
        m_pMenu->AddAction(GetLangText(L"Setting"), MENU_SETTING);
    }

    const std::weak_ptr<CMainFrameEventImp> self = weak_from_this();
    m_pLoginUILogic = CLoginUILogic::Create(self);
    m_pToolBar = CToolBarEventImp::Create(self);
    m_pToolBarLeft = CToolBarLeftEventImp::Create(self);
    m_pAboutDlg = CAboutDlgEventImp::Create(self);
    m_pSettingDlg = CUserConfigSettingEventImp::Create(self);
    m_pSearchDev = CSearchDevEventImp::Create(self);
    m_pDevConfig = CDevConfigEventImp::Create(self);
    m_pSysConfig = CSysConfigEventImp::Create(self);
    m_pPwdReset = CPwdResetEventImp::Create(self);
    m_pUpgrade = CUpgradeEventImp::Create(self);
    m_pTemplate = CTemplateEventImp::Create(self);
    m_pOtherTool = COtherToolEventImp::Create(self);
    m_pLoginDev = CLoginDevEventImp::Create(self);
    m_pSearchSettingDlg = CUserSearchSettingEventImp::Create(self);
    m_pResultDlg = CDetialsResDlgEventImp::Create(self);
    m_pCloudUpgrade = CCloudUpgradeEventImp::Create(self);
    m_pNoticeDlg = CNoticeDlgEventImp::Create(self);
    ShellStep("pages-created");

    m_pLoginUILogic->SetVideoWindow(m_pDevConfig->GetCodeVideoCfg()->GetVideoWindow());

    QXNet_Init(&CMainFrameEventImp::OnDeviceDisconnect, this);
    QXNet_SetAutoReconnect(&CMainFrameEventImp::OnDeviceReconnect, this);
    ShellStep("sdk-initialised");

    m_pDeviceListUILogic = CDeviceListUILogic::Create(std::make_shared<CFrameDeviceListScreens>(self));
    m_pDevInitUILogic = CDevInitUILogic::Create(m_pDeviceListUILogic);
    ShellStep("device-list-created");
    m_pSearchDev->RefreshSearch();
    ShellStep("first-search");
    return 1;
}

void CMainFrameEventImp::OnDlgSize(unsigned, int& cx, int& cy)
{
    if (!m_pToolBar)
        return;
    RECT left = MakeRect(0, 1, 68, cy);
    if (CSFView* view = m_pToolBarLeft->GetView())
        view->MoveWindow(&left);
    RECT bar = MakeRect(68, 1, cx - 2, 81);
    if (CSFView* view = m_pToolBar->GetView())
        view->MoveWindow(&bar);
    RECT page = MakeRect(69, 82, cx - 2, cy - 2);
    if (m_pSearchDev && m_pSearchDev->GetView()) {
        RECT r = page;
        m_pSearchDev->GetView()->MoveWindow(&r);
    }
    CSFView* views[] = {m_pDevConfig ? m_pDevConfig->GetView() : nullptr,
                        m_pSysConfig ? m_pSysConfig->GetView() : nullptr,
                        m_pPwdReset ? m_pPwdReset->GetView() : nullptr,
                        m_pUpgrade ? m_pUpgrade->GetView() : nullptr,
                        m_pCloudUpgrade ? m_pCloudUpgrade->GetView() : nullptr,
                        m_pTemplate ? m_pTemplate->GetView() : nullptr,
                        m_pOtherTool ? m_pOtherTool->GetView() : nullptr};
    for (CSFView* v : views) {
        if (v) {
            RECT r = page;
            v->MoveWindow(&r);
        }
    }
    m_pageRect = CSFRect(page);
}

void CMainFrameEventImp::ShowPage(int index, bool show)
{
    CSFView* view = nullptr;
    switch (index) {
    case PAGE_HOME:
        view = m_pSearchDev ? m_pSearchDev->GetView() : nullptr;
        break;
    case PAGE_DEVCONFIG:
        view = m_pDevConfig ? m_pDevConfig->GetView() : nullptr;
        break;
    case PAGE_SYSCONFIG:
        view = m_pSysConfig ? m_pSysConfig->GetView() : nullptr;
        if (m_pSysConfig)
            m_pSysConfig->EnableClockTimer(show);
        break;
    case PAGE_PWDRESET:
        view = m_pPwdReset ? m_pPwdReset->GetView() : nullptr;
        break;
    case PAGE_UPGRADE:
        view = m_pUpgrade ? m_pUpgrade->GetView() : nullptr;
        break;
    case PAGE_TEMPLATE:
        view = m_pTemplate ? m_pTemplate->GetView() : nullptr;
        break;
    case PAGE_OTHERTOOL:
        view = m_pOtherTool ? m_pOtherTool->GetView() : nullptr;
        break;
    case PAGE_CLOUDUPGRADE:
        view = m_pCloudUpgrade ? m_pCloudUpgrade->GetView() : nullptr;
        break;
    default:
        return;
    }
    if (view)
        view->ShowWindow(show ? 1 : 0);
    if (show && index == PAGE_TEMPLATE && m_pTemplate) {
        m_pTemplate->GetTemplateEdit()->SetEditing(0);
        m_pTemplate->ShowUsingTab(0);
        m_pTemplate->GetTemplateEdit()->CloseEditor();
    }
}

int CMainFrameEventImp::SwitchPage(int index)
{
    if (index == m_nCurPage)
        return 1;
    ShowPage(m_nCurPage, false);
    ShowPage(index, true);
    m_nCurPage = index;
    return 1;
}

void CMainFrameEventImp::PopupMenu(int x, int y)
{
    if (m_pMenu)
        m_pMenu->Popup(x, y);
}

void CMainFrameEventImp::ShowMainWnd(int show)
{
    if (m_pMainWnd)
        m_pMainWnd->ShowWindow(show);
}

int CMainFrameEventImp::ShowLoginDevDlg()
{
    return m_pLoginDev->GetDialog()->DoModalDlg();
}

void CMainFrameEventImp::RefreshSearch()
{
    if (m_pSearchDev)
        m_pSearchDev->RefreshSearch();
}

void CMainFrameEventImp::StartManualAddSearch(std::string ip)
{
    if (m_pSearchDev)
        m_pSearchDev->StartManualAddSearch(std::move(ip));
}

void CMainFrameEventImp::SetSearchRange(int mode, int count, std::string start)
{
    if (m_pSearchDev)
        m_pSearchDev->SetSearchRange(mode, count, std::move(start));
}

bool CMainFrameEventImp::IsUpgradeSendingFile() const
{
    return m_pUpgrade && m_pUpgrade->IsSendingFile();
}

bool CMainFrameEventImp::IsUpgrading() const
{
    return m_pUpgrade && m_pUpgrade->IsUpgrading();
}

bool CMainFrameEventImp::IsUpgradeSorting() const
{
    return m_pUpgrade && m_pUpgrade->IsSorting();
}

void CMainFrameEventImp::ClearUpgradeQueue()
{
    if (m_pUpgrade && m_pUpgrade->GetUpgradeUILogic())
        m_pUpgrade->GetUpgradeUILogic()->ClearUpgradeVecTask();
}

bool CMainFrameEventImp::IsCloudSorting() const
{
    return m_pCloudUpgrade && m_pCloudUpgrade->IsSorting();
}

bool CMainFrameEventImp::IsCloudUpgrading() const
{
    return m_pCloudUpgrade && m_pCloudUpgrade->IsUpgrading();
}

bool CMainFrameEventImp::IsCloudDownloading() const
{
    return m_pCloudUpgrade && m_pCloudUpgrade->IsDownloading();
}

bool CMainFrameEventImp::IsCloudChecking() const
{
    return m_pCloudUpgrade && m_pCloudUpgrade->IsChecking();
}

bool CMainFrameEventImp::IsCloudStopping() const
{
    return m_pCloudUpgrade && m_pCloudUpgrade->IsStopping();
}

void CMainFrameEventImp::ResetCloudUpgradeWork()
{
    if (!m_pCloudUpgrade)
        return;
    m_pCloudUpgrade->SetStopCheck(0);
    if (std::shared_ptr<CCloudUpgradeUILogic> logic = m_pCloudUpgrade->GetCloudUpgradeUILogic())
        logic->ResetTasks();
}

bool CMainFrameEventImp::IsDevConfigLoading() const
{
    return m_pDevConfig && m_pDevConfig->IsLoading();
}

int CMainFrameEventImp::CheckNotice(const wchar_t* text, int kind)
{
    return RunNotice(m_pNoticeDlg.get(), text, kind);
}

void CMainFrameEventImp::ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result)
{
    if (!m_pResultDlg || !m_pResultDlg->GetDialog())
        return;
    m_pResultDlg->SetResultText(ip, std::move(operation), std::move(result));
    m_pResultDlg->GetDialog()->CenterWindow(nullptr);
    m_pResultDlg->GetDialog()->DoModalDlg();
}

void CMainFrameEventImp::ShowOperateResult(const char* ip, int operation, int code)
{
    ShowOperateResults(ip, operation, {code});
}

void CMainFrameEventImp::ShowOperateResults(const char* ip, int operation, std::vector<int> codes)
{
    if (!m_pResultDlg || !m_pResultDlg->GetDialog())
        return;
    m_pResultDlg->ShowResults(ip, operation, codes);
    m_pResultDlg->GetDialog()->CenterWindow(nullptr);
    m_pResultDlg->GetDialog()->DoModalDlg();
}

int CMainFrameEventImp::ShowSearchSettingDlg()
{
    CSFDialog* dialog = m_pSearchSettingDlg->GetDialog();
    dialog->CenterWindow(nullptr);
    return dialog->DoModalDlg();
}

void CMainFrameEventImp::Menu_OnAction(int id)
{
    CSFDialog* dialog = nullptr;
    if (id == MENU_ABOUT && m_pAboutDlg)
        dialog = m_pAboutDlg->GetDialog();
    else if (id == MENU_SETTING && m_pSettingDlg)
        dialog = m_pSettingDlg->GetDialog();
    else if (id == MENU_HELP)
        OpenManual();
    if (dialog) {
        dialog->CenterWindow(nullptr);
        dialog->DoModalDlg();
    }
}

void CMainFrameEventImp::OnMacMenu(unsigned id)
{
    Menu_OnAction(static_cast<int>(id));
}

void CMainFrameEventImp::ShowToolBars(bool show)
{
    if (m_pToolBarLeft && m_pToolBarLeft->GetView())
        m_pToolBarLeft->GetView()->ShowWindow(show ? 1 : 0);
    if (m_pToolBar && m_pToolBar->GetView())
        m_pToolBar->GetView()->ShowWindow(show ? 1 : 0);
}

void CMainFrameEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == kKeyF1) {
        OpenManual();
    } else if (key == kKeyEscape && m_pDevConfig) {
        if (std::shared_ptr<CCodeVideoCfgEventImp> video = m_pDevConfig->GetCodeVideoCfg())
            video->ExitFullScreen();
    }
}

std::string CMainFrameEventImp::ManualPath()
{
    const std::wstring path = SFGetAppPath() + L"/Manual/" + GetLangText(L"Operation Manual.pdf");
    SF_SOFT_BASE::CSFStreamConvert utf8(path.c_str(), SF_SOFT_BASE::SF_CP_UTF8);
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    // The conversion keeps the buffer terminated, also for a path that is too long.
    SFUtf8ToLocal8Bit(utf8.GetMultiByte() ? utf8.GetMultiByte() : "", buffer, sizeof buffer);
    return buffer;
}

void CMainFrameEventImp::OpenManual()
{
    ShellStep("open-manual");
    SF_SOFT_BASE::CSFSystem::ShellOpen(ManualPath().c_str());
}

void CMainFrameEventImp::OnShowMessage(MsgBoxRequest* request, unsigned)
{
    if (!request)
        return;
    if (request->bValid) {
        // Both texts are copied before the box runs: the lookup's buffers are reused.
        const std::wstring text = GetLangText(request->strText.c_str());
        const std::wstring caption = GetLangText(request->strCaption.c_str());
        ShowMessageBox(text.c_str(), caption.c_str(), GetUIWnd(), MSGBOX_OK, 0);
    }
    delete request;
}

void CMainFrameEventImp::PostMessageBox(const std::wstring& text, const std::wstring& caption)
{
    PostMsgBoxRequest(GetUIWnd(), text, caption);
}

// ---- staged close ------------------------------------------------------------------

int CMainFrameEventImp::Dlg_Close()
{
    if (m_nClosing == 0) {
        StopAllModules();
        return 1;
    }
    // Closed for good: a module reporting again later (the login module reports after every
    // logout answer, and a search stop during the close logs the window's device out too)
    // must not close the window and clean up the device library a second time.
    if (m_nClosing == 2)
        return 0;
    m_nClosing = 2;
    ShellStep("sdk-cleanup");
    QXNet_Cleanup();
    // The main window's close, which follows, ends the event loop as the last window's.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    return 0;
}

void CMainFrameEventImp::StopAllModules()
{
    if (m_pMainWnd)
        m_pMainWnd->ShowWindow(0);
    m_nClosing = 1;
    ShellStep("modules-stopping");
    // Until the close has gone through, no other window's close ends the event loop: with the
    // main window hidden, a dialog closing meanwhile (a chooser or a box answered as the close
    // came) would be the last window, and the loop would end before the modules' stops and
    // the device library's clean-up.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Long work in flight ends now (7-Zip killed, copies stopped, cloud checks abandoned), so
    // the stops queued behind it run at once; a module whose stop still has not answered
    // after the bound (a device call's connect wait) is not waited for: the run's end
    // abandons that call.
    LumivoBase::NoteProgramEnd();
    // A download starting now (its start queued on loop 3) included: no partial file stays.
    if (std::shared_ptr<CCloudUpgradeLogic> downloads = m_pCloudUpgrade->GetCloudUpgradeUILogic()->GetWorker())
        downloads->EndDownloads();
    std::weak_ptr<CMainFrameEventImp> weak = weak_from_this();
    QTimer::singleShot(kModulesStopWaitMs, [weak] {
        if (std::shared_ptr<CMainFrameEventImp> self = weak.lock())
            self->EndClose("modules-unanswered");
    });
    // Every awaited entry is set before any stop runs, so no report can complete the
    // close while another module has not been asked yet.
    for (int module : {MODULE_SEARCH, MODULE_MODIFY_IP, MODULE_LOGIN, MODULE_UPGRADE, MODULE_CLOUD_UPGRADE})
        m_moduleStates[module] = 0;
    m_pDeviceListUILogic->StopSearch(0);
    m_pSearchDev->GetModifyIPUILogic()->Stop();
    m_pLoginUILogic->LogoutDev();
    m_pUpgrade->GetUpgradeUILogic()->Stop(true);
    m_pCloudUpgrade->GetCloudUpgradeUILogic()->StopUpgrade();
}

void CMainFrameEventImp::OnModuleStopped(int module)
{
    m_moduleStates[module] = 1;
    for (const auto& entry : m_moduleStates) {
        if (entry.second == 0)
            return;
    }
    EndClose("modules-stopped");
}

void CMainFrameEventImp::EndClose(const char* step)
{
    if (m_nClosing != 1)
        return;
    ShellStep(step);
    if (m_pMainWnd)
        m_pMainWnd->SendDlgMessage(kCloseMessage, 0, 0);
    CMessageNotifier::GetInstance()->Close();
}

int CMainFrameEventImp::GetModuleState(int module) const
{
    const auto it = m_moduleStates.find(module);
    return it == m_moduleStates.end() ? -1 : it->second;
}

// ---- device library callbacks --------------------------------------------------------

// A report for the frame holds it weakly until it runs on the GUI loop: one still queued must
// not keep the frame, and every page with it, alive past its owner's release (to run on
// screens whose windows have gone), nor let the last release fall to another thread.
void CMainFrameEventImp::PostToFrame(std::weak_ptr<CMainFrameEventImp> frame,
                                     void (CMainFrameEventImp::*task)(LONG, std::string), LONG loginHandle,
                                     std::string ip, const char* taskName, const char* caller)
{
    auto run = [frame, task](LONG handle, const std::string& address) {
        if (std::shared_ptr<CMainFrameEventImp> self = frame.lock())
            (self.get()->*task)(handle, address);
    };
    LumivoBase::PostTaskToLoop(ML_MAIN, LumivoBase::CreateTask(run, loginHandle, std::move(ip)), __FILE__, __LINE__,
                               taskName, caller);
}

void CMainFrameEventImp::OnDeviceDisconnect(LONG loginHandle, const char* ip, LONG, void* user)
{
    auto* frame = static_cast<CMainFrameEventImp*>(user);
    if (frame)
        PostToFrame(frame->weak_from_this(), &CMainFrameEventImp::Task_DeviceDisconnect, loginHandle,
                    std::string(ip ? ip : ""), "&CMainFrameEventImp::Task_DeviceDisconnect", "Disconnet");
}

void CMainFrameEventImp::OnDeviceReconnect(LONG loginHandle, const char* ip, LONG, void* user)
{
    auto* frame = static_cast<CMainFrameEventImp*>(user);
    if (frame)
        PostToFrame(frame->weak_from_this(), &CMainFrameEventImp::Task_DeviceReconnect, loginHandle,
                    std::string(ip ? ip : ""), "&CMainFrameEventImp::Task_DeviceReconnect", "Reconnet");
}

// Each upgrade hears of the devices its tasks hold, whatever page is current: the left bar
// switches pages freely while a batch runs, and a drop or return missed there is never
// seen again (a dropped transfer would wait for the time-out, a rebooted device's
// followers for ever). Login handles are never reused, so at most one of them holds it.
void CMainFrameEventImp::Task_DeviceDisconnect(LONG loginHandle, std::string ip)
{
    SF_SOFT_BASE::CSFStreamConvert wideIp(ip.c_str(), SF_SOFT_BASE::SF_CP_UTF8);
    const std::wstring address = wideIp.GetWideChar() ? wideIp.GetWideChar() : L"";
    const std::wstring offline = std::wstring(GetLangText(L"Device is offline:")) + address;

    if (LocalUpgradeDisconnect(loginHandle, offline) || CloudUpgradeDisconnect(loginHandle, offline))
        return;
    if (m_nCurPage == PAGE_DEVCONFIG) {
        if (m_pLoginUILogic)
            m_pLoginUILogic->SetLoginHandle(0);
        PostMessageBox(offline, L"Attention");
    }
}

bool CMainFrameEventImp::LocalUpgradeDisconnect(LONG loginHandle, const std::wstring& offline)
{
    if (!m_pUpgrade || loginHandle == 0)
        return false;
    // A copy: the list may change while the posted work waits.
    const std::vector<std::shared_ptr<CUpgradeTaskInfo>> tasks = m_pUpgrade->GetUpgradeUILogic()->GetTaskList();
    bool held = false;
    for (const std::shared_ptr<CUpgradeTaskInfo>& task : tasks) {
        if (!task || task->lLoginHandle != loginHandle)
            continue;
        held = true;
        if (task->nSuccess != 0)
            return true;
        // One notice per device and batch, and none for a task that has ended or that the
        // user's own stop went over: the row already says what became of it.
        const bool ended = task->nState == CUpgradeTaskInfo::STATE_FINISHED;
        const bool notice = !ended && !task->nStopped && !task->nOfflineNoticed;
        if (notice)
            task->nOfflineNoticed = 1;
        if (task->nFileSent == 1) {
            if (notice)
                PostMessageBox(GetLangText(L"Device is offline,please check device version."), L"Attention");
            if (!ended)
                SF_POST_TASK(ML_MAIN, &CUpgradeEventImp::DisConnect, "Disconnet", m_pUpgrade, task->nIndex,
                             loginHandle);
        } else if (notice) {
            PostMessageBox(offline, L"Attention");
        }
    }
    return held;
}

bool CMainFrameEventImp::CloudUpgradeDisconnect(LONG loginHandle, const std::wstring& offline)
{
    if (!m_pCloudUpgrade)
        return false;
    std::shared_ptr<CCloudUpgradeUILogic> cloud = m_pCloudUpgrade->GetCloudUpgradeUILogic();
    const CCloudUpgradeUILogic::LoginTask task = cloud->FindTaskByLogin(loginHandle);
    if (task.index < 0)
        return false;
    if (task.success)
        return true;
    // Once per device and batch, and not for what already ended or the user stopped.
    if (cloud->TakeOfflineNotice(task.index))
        PostMessageBox(offline, L"Attention");
    if (!task.finished)
        SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::DisConnect, "Disconnet", cloud, task.index, loginHandle);
    return true;
}

void CMainFrameEventImp::Task_DeviceReconnect(LONG loginHandle, std::string ip)
{
    if (m_pCloudUpgrade) {
        std::shared_ptr<CCloudUpgradeUILogic> cloud = m_pCloudUpgrade->GetCloudUpgradeUILogic();
        if (cloud->MarkRebooted(loginHandle))
            SF_POST_TASK(ML_MAIN, &CCloudUpgradeUILogic::UpgradeNext_Reboot, "Reconnet", cloud, loginHandle, ip);
    }
    if (!m_pUpgrade || loginHandle == 0)
        return;
    std::shared_ptr<CUpgradeUILogic> logic = m_pUpgrade->GetUpgradeUILogic();
    const std::vector<std::shared_ptr<CUpgradeTaskInfo>> tasks = logic->GetTaskList();
    // The scheduler decides whether the device starts over (not while or after the user's
    // stop, not without a place) and only then takes the row's buttons.
    for (const std::shared_ptr<CUpgradeTaskInfo>& task : tasks) {
        if (!task || task->lLoginHandle != loginHandle || task->nFileSent != 0)
            continue;
        SF_POST_TASK(ML_MAIN, &CUpgradeUILogic::StartUpgrade, "Reconnet", logic, loginHandle, BOOL(TRUE));
    }
}

bool CMainFrameEventImp::IsConfiguring() const
{
    return m_pSysConfig && m_pSysConfig->IsConfiguring();
}

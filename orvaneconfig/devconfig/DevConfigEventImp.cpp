/*
 * Builds and runs the device configuration page. Create puts the page in a shared pointer and
 * makes its view. OnCreate runs once: it adds the device tree, the encode page and the password
 * dialog, each holding a weak pointer back to the page, and fetches the host's configuration UI
 * logic. Devices reach the tree through AddDevice. LoadSelectedDevice refuses while a load or a
 * configuration request is open; otherwise it resets the encode page and starts the login.
 * PromptInitialPassword offers the password change or shows a warning that a timer closes, and the
 * Show calls forward to the encode page once it exists.
 */
#include "DevConfigEventImp.h"

#include <cstring>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigHost.h"
#include "LoginUILogic.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "timer/SFTimer.h"

namespace {

// The Windows child window style; the page becomes a child of the host's page parent window.
constexpr unsigned long kChild = 0x40000000UL;
constexpr int kPageColour = 0xF5EFED;
const wchar_t kInitialPasswordWarning[]
    = L"The initial password is used for the first-time starting device only.Please change password immediately to "
      L"avoid any unauthorized party's operation of the device.";

} // namespace

SF_BEGIN_MSGMAP(CDevConfigEventImp)
SF_END_MSGMAP()

std::shared_ptr<CDevConfigEventImp> CDevConfigEventImp::Create(std::weak_ptr<IDevConfigHost> host)
{
    // The page must be made by make_shared first. OnCreate hands weak_from_this to the panes, and
    // that pointer is only non-empty once a shared pointer owns the page.
    auto page = std::make_shared<CDevConfigEventImp>();
    // The host must be set before CreateView, which takes its parent window from it.
    page->m_host = std::move(host);
    page->CreateView();
    return page;
}

// The page area starts at 80,0 to 1000,62. The timer exists for the whole life of the page, so
// PromptInitialPassword and CloseWarningBox use it without a check.
CDevConfigEventImp::CDevConfigEventImp() : m_rcPage(80, 0, 1000, 62), m_pTimer(std::make_unique<CSFTimer>()) {}

CDevConfigEventImp::~CDevConfigEventImp()
{
    // The timer is stopped first so CloseWarningBox cannot run on a page being torn down.
    if (m_pTimer)
        m_pTimer->KillTimer();
    m_pPasswordDlg.reset();
    // The warning box's window and the panes live under the page's view; a view that
    // outlived the main window is taken along with it.
    ReleaseOwnDialog(m_pWarningBox.get(), m_pWarningDialog);
    m_pDevTree.reset();
    m_pCodeVideoCfg.reset();
    ReleaseOwnView(this, m_pView);
}

void CDevConfigEventImp::CreateView()
{
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(kPageColour);
    m_pView->SetFrameClr(kPageColour, 1);
    m_pView->Create(nullptr, L"DevConfig", kChild, m_rcPage, PageParentWnd(m_host), ID_VIEW);
}

int CDevConfigEventImp::OnCreate()
{
    // The panes and the warning box are built only once, however often the view reports creation.
    if (m_nCreated)
        return 1;
    m_pDevTree = CDevTreeEventImp::Create(weak_from_this());
    m_pCodeVideoCfg = CCodeVideoCfgEventImp::Create(weak_from_this());
    m_pPasswordDlg = CModifyPasswordDlg::Create(weak_from_this());
    // If the host is gone, the logic stays null. The encode page then gets a null logic, and every
    // call through m_pLoginUILogic is skipped.
    if (std::shared_ptr<IDevConfigHost> host = m_host.lock())
        m_pLoginUILogic = host->GetLoginUILogic();
    m_pCodeVideoCfg->SetLoginUILogic(m_pLoginUILogic);

    const std::wstring text = GetLangText(kInitialPasswordWarning);
    const std::wstring caption = GetLangText(L"Attention");
    // The warning box is built here and left hidden, so PromptInitialPassword only has to run it
    // modally.
    m_pWarningBox = std::make_unique<CMsgDlgEventImp>(text.c_str(), caption.c_str(), MSGBOX_WAIT, 0);
    DialogStyle style;
    CMsgDlgEventImp::InitDialogStyle(&style);
    m_pWarningDialog = CreateSFDialog(m_pWarningBox.get(), GetUIWnd(), 0);
    // Without a dialog window the box object is kept but never shown; PromptInitialPassword checks
    // m_pWarningDialog before using it.
    if (m_pWarningDialog) {
        m_pWarningBox->SetDialog(m_pWarningDialog);
        m_pWarningDialog->SetSkin(&style);
        m_pWarningDialog->SetDrawBackGround(1);
        m_pWarningDialog->Create(L"", nullptr);
        m_pWarningDialog->ShowWindow(0);
    }
    m_nCreated = 1;
    return 1;
}

void CDevConfigEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pDevTree)
        return;
    // The tree is 200 pixels wide with 10-pixel margins, and the encode page fills the rest after
    // a 10-pixel gap. For cx 1000 and cy 600: tree {12,10,212,590}, encode {222,10,990,590}.
    RECT tree = {12, 10, 212, cy - 10};
    if (CSFView* view = m_pDevTree->GetView())
        view->MoveWindow(&tree);
    // Kept so GetEncodeRect can hand the same area to the encode page later.
    m_rcEncode = CSFRect(tree.right + 10, tree.top, cx - 10, tree.bottom);
    if (m_pCodeVideoCfg && m_pCodeVideoCfg->GetView())
        m_pCodeVideoCfg->GetView()->MoveWindow(&m_rcEncode);
}

void CDevConfigEventImp::AddDevice(const DEVICE_INFO_PTR& device, int, int second)
{
    // Devices without an IPv4 address are dropped, as are calls made before the tree exists.
    if (!device || !m_pDevTree || device->stuSearchInfo.iIPVersion != 4)
        return;
    const DEVICE_SEARCH_INFO& r = device->stuSearchInfo;
    // With addToAll true, the device joins the full list and the filter edit is emptied.
    m_pDevTree->InsertDevice(device, CDevTreeEventImp::GroupOf(FieldString(r.szDeviceType, sizeof r.szDeviceType)),
                             FieldString(r.szIP, sizeof r.szIP), second, true);
}

void CDevConfigEventImp::ClearDeviceTree()
{
    if (m_pDevTree)
        m_pDevTree->Clear(true);
}

void CDevConfigEventImp::LogoutDevice()
{
    // Only after OnCreate, since m_pLoginUILogic is fetched there.
    if (m_nCreated == 1 && m_pLoginUILogic)
        m_pLoginUILogic->LogoutDev();
}

bool CDevConfigEventImp::IsSetting()
{
    return m_pCodeVideoCfg && m_pCodeVideoCfg->IsSetting();
}

void CDevConfigEventImp::SetSelectedDeviceAccount(const std::string& user, const std::string& password)
{
    if (m_pDevTree)
        m_pDevTree->SetSelectedDeviceAccount(user, password);
}

void CDevConfigEventImp::LoadSelectedDevice()
{
    const wchar_t* refusal = nullptr;
    DEVICE_INFO* device = nullptr;
    // Checked in order: a load running, then requests in flight, then a selection. The first that
    // holds is the one reported, and nothing else happens.
    if (m_nLoading == 1)
        refusal = L"another device is loading,please wait.";
    else if (m_nPending > 0)
        refusal = L"another device is getting config,please wait.";
    else if (!m_pDevTree || !(device = m_pDevTree->GetSelectedDevice()))
        refusal = L"Please select one device.";
    if (refusal) {
        const std::wstring text = GetLangText(refusal), caption = GetLangText(L"Error");
        ShowMessageBox(text.c_str(), caption.c_str(), PageParentWnd(m_host), MSGBOX_OK);
        return;
    }
    // Every panel of the encode page is hidden and the loading panel shown before the login
    // starts.
    ShowStartPanel(false);
    ShowLoadFailure(false, 0);
    ShowImageTab(false);
    ShowTabButtons(false);
    ShowEncodeTab(false);
    ShowFileManageTab(false);
    ShowLoading(true);
    if (m_pCodeVideoCfg) {
        // The video sub window is reset, the first tab chosen and the image records dropped, so
        // nothing of the previous device stays on screen.
        if (CSFVideoWindow* video = m_pCodeVideoCfg->GetVideoWindow())
            video->SetSubWinVideo(0, 0);
        m_pCodeVideoCfg->CurrentTab = 0;
        m_pCodeVideoCfg->DropImageRecords();
    }
    // Set before the login call, so a second load request during it is refused.
    m_nLoading = 1;
    const DEVICE_SEARCH_INFO& r = device->stuSearchInfo;
    // The family test uses both the device type and the detail type, and its result travels with
    // the login.
    const bool recorderFamily = MatchRecorderFamily(FieldString(r.szDeviceType, sizeof r.szDeviceType),
                                                    FieldString(r.szDetailType, sizeof r.szDetailType));
    if (m_pLoginUILogic)
        m_pLoginUILogic->LoginDevice(FieldString(r.szIP, sizeof r.szIP), r.nPort,
                                     FieldString(device->szUserName, sizeof device->szUserName),
                                     FieldString(device->szPassword, sizeof device->szPassword), 1,
                                     FieldString(r.szMac, sizeof r.szMac), recorderFamily, device->bProxyLogin);
}

bool CDevConfigEventImp::PromptInitialPassword(bool recorderFamily)
{
    // A result of 2 from the attention box or from the password dialog skips the change and falls
    // through to the timed warning. The passwords go to ModifyPwd old first, then new.
    if (ShowAttention(kInitialPasswordWarning, GetUIWnd(), MSGBOX_OKCANCEL) != 2 && m_pPasswordDlg
        && m_pPasswordDlg->GetDialog()) {
        m_pPasswordDlg->ResetInput();
        if (m_pPasswordDlg->GetDialog()->DoModalDlg() != 2) {
            char newPassword[33], oldPassword[64];
            m_pPasswordDlg->GetPassword(newPassword, oldPassword);
            if (m_pLoginUILogic)
                m_pLoginUILogic->ModifyPwd(oldPassword, newPassword, recorderFamily);
            return true;
        }
    }
    if (m_pWarningDialog) {
        // The timer is armed before the modal loop, which blocks until CloseWarningBox cancels the
        // box after m_nWarningMs (5000 unless SetWarningInterval changed it).
        m_pTimer->SetTimer(m_nWarningMs, &CDevConfigEventImp::CloseWarningBox, this);
        m_pWarningDialog->CenterWindow(nullptr);
        m_pWarningDialog->DoModalDlg();
    }
    return false;
}

void CDevConfigEventImp::CloseWarningBox(int, void* user)
{
    // user is the page pointer that PromptInitialPassword gave to SetTimer.
    auto* page = static_cast<CDevConfigEventImp*>(user);
    if (!page)
        return;
    if (page->m_pWarningDialog)
        page->m_pWarningDialog->MFCCancel();
    // Killed here so the timer closes the box only once.
    page->m_pTimer->KillTimer();
}

// Each forwarder below does nothing before OnCreate has made the encode page.
void CDevConfigEventImp::ShowStartPanel(bool show)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowStartPanel(show);
}

void CDevConfigEventImp::ShowLoading(bool show)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowLoading(show);
}

void CDevConfigEventImp::ShowLoadFailure(bool show, int errorCode)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowLoadFailure(show, errorCode);
}

void CDevConfigEventImp::ShowTabButtons(bool show)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowTabButtons(show);
}

void CDevConfigEventImp::ShowEncodeTab(bool show)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowEncodeTab(show);
}

void CDevConfigEventImp::ShowImageTab(bool show)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowImageTab(show);
}

void CDevConfigEventImp::ShowFileManageTab(bool show)
{
    if (m_pCodeVideoCfg)
        m_pCodeVideoCfg->ShowFileManageTab(show);
}

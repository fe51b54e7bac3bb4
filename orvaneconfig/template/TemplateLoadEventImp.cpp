/*
 * Runs the export screen. Create builds the hidden child view under the owning tab, along with the
 * export worker and the progress dialog, and OnCreate adds the device tree. The device list fills
 * the tree through ClearDeviceTree, InsertDevice and ExpandDeviceTree, and tests devices against
 * the filter that ApplyFilter stored. An export runs in order: ExportSelectedDevice opens the
 * modal dialog, the dialog's start calls Task_StartgetConfig, which posts the worker's job to the
 * SDK loop, and Task_StartConfig_Ret closes the dialog and hands the record to the tab.
 * m_bExporting, m_bCancel and m_nDevFamily carry state from the start to the result.
 */
#include "TemplateLoadEventImp.h"

#include <cstring>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateHost.h"
#include "TemplateTreeEventImp.h"
#include "common/DevTypeHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"

namespace {

constexpr unsigned long kHiddenChild = 0x40000000UL;
// This is the view's background colour, with 244 in each of the low three bytes.
constexpr unsigned kBackground = 244 | (244 << 8) | (244 << 16);

// Device fields are fixed-size arrays that may fill completely, so strnlen stops at the array size
// rather than reading past it.
std::string Field(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

} // namespace

SF_BEGIN_MSGMAP(CTemplateLoadEventImp)
SF_END_MSGMAP()

std::shared_ptr<CTemplateLoadEventImp> CTemplateLoadEventImp::Create(std::weak_ptr<CTemplateEditEventImp> owner,
                                                                     TemplateLoadWaits waits)
{
    // A local class may use the member function's access, so this subclass can reach the private
    // constructor for make_shared.
    struct Made : CTemplateLoadEventImp {};
    std::shared_ptr<CTemplateLoadEventImp> screen = std::make_shared<Made>();
    screen->m_pOwner = std::move(owner);
    // If the view cannot be made, no window is created. The worker and dialog below are made
    // anyway.
    screen->m_pView = CreateSFView(screen.get());
    if (screen->m_pView) {
        screen->m_pView->SetBGClr(kBackground);
        std::shared_ptr<CTemplateEditEventImp> tab = screen->m_pOwner.lock();
        // The parent is the tab's window, or null once the tab is gone.
        screen->m_pView->Create(nullptr, L"TemplateLoad", kHiddenChild, RECT{100, 0, 1000, 62},
                                tab ? tab->GetUIWnd() : nullptr, ID_VIEW);
    }
    // The worker is handed the screen as a weak pointer. That needs the shared_ptr made above, and
    // the worker never keeps the screen alive.
    screen->m_pLogic = std::make_shared<CTemplateLoadLogic>(std::weak_ptr<ITemplateLoadOwner>(screen), waits);
    screen->m_pApplyDlg = CTemplateLoadApplyDlg::Create(screen);
    return screen;
}

CTemplateLoadEventImp::~CTemplateLoadEventImp()
{
    // The dialog and the tree live inside this screen's window.
    m_pApplyDlg.reset();
    m_pTree.reset();
    ReleaseOwnView(this, m_pView);
}

int CTemplateLoadEventImp::OnCreate()
{
    // The tree is made only once, even if OnCreate runs again.
    if (!m_pTree)
        m_pTree = CTemplateTreeEventImp::Create(weak_from_this());
    return 1;
}

void CTemplateLoadEventImp::OnSize(unsigned, int, int cy)
{
    if (!m_pTree || !m_pTree->GetView())
        return;
    // The tree keeps a fixed 250-pixel column with 10-pixel margins and follows the screen's
    // height.
    RECT column = {12, 10, 262, cy - 10};
    m_pTree->GetView()->MoveWindow(&column);
}

std::shared_ptr<CDeviceListUILogic> CTemplateLoadEventImp::DeviceList() const
{
    std::shared_ptr<CTemplateEditEventImp> tab = m_pOwner.lock();
    std::shared_ptr<CTemplateEventImp> page = tab ? tab->GetOwner() : nullptr;
    // Each link in the tab, page and host chain may be gone. Any missing link gives a null device
    // list.
    std::shared_ptr<ITemplateHost> host = page ? page->GetOwner().lock() : nullptr;
    return host ? host->GetDeviceListUILogic() : nullptr;
}

void CTemplateLoadEventImp::ApplyFilter(std::string filter)
{
    std::shared_ptr<CDeviceListUILogic> list = DeviceList();
    // While a search runs the filter is refused and stays unchanged. Without a device list it is
    // stored but nothing refills.
    if (list && !list->IsSearchIdle(kDeviceListPage)) {
        ShowAttention(L"Searching,please wait...", GetUIWnd());
        return;
    }
    m_strFilter = std::move(filter);
    if (list)
        list->FilterPage(kDeviceListPage);
}

bool CTemplateLoadEventImp::IsDeviceOfTemplateKind(const std::string& type, int ipVersion, const std::string& ip)
{
    // The stored filter is upper-cased in place on every call, before any test.
    StrToUpper(m_strFilter);
    if (ipVersion != 4)
        return false;
    // A filter that names a family exactly passes only devices of that family that IsSameDevFamily
    // accepts.
    const int family = GetDevFamilyExact(m_strFilter);
    if (family != DEV_FAMILY_OTHERS)
        return GetDevFamily(type) == family && IsSameDevFamily(type, m_strFilter, family);
    std::string upper = type;
    StrToUpper(upper);
    return upper.find(m_strFilter) != std::string::npos || ip.find(m_strFilter) != std::string::npos;
}

bool CTemplateLoadEventImp::IsTemplateDeviceType(const DEVICE_SEARCH_INFO* record) const
{
    if (!record)
        return false;
    const std::string type = Field(record->szDeviceType, sizeof record->szDeviceType);
    return IsIPCFamily(type) || IsSDFamily(type) || IsDVRFamily(type) || IsNVRFamily(type);
}

void CTemplateLoadEventImp::InsertDevice(const DEVICE_INFO_PTR& device)
{
    if (!device || !m_pTree || device->stuSearchInfo.iIPVersion != 4)
        return;
    const DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    const wchar_t* group = nullptr;
    // The SD family is listed under the "PTZ" group.
    switch (GetDevFamily(Field(rec.szDeviceType, sizeof rec.szDeviceType))) {
    case DEV_FAMILY_IPC:
        group = L"IPC";
        break;
    case DEV_FAMILY_SD:
        group = L"PTZ";
        break;
    case DEV_FAMILY_DVR:
        group = L"DVR";
        break;
    case DEV_FAMILY_NVR:
        group = L"NVR";
        break;
    default:
        return;
    }
    m_pTree->AddDevice(group, device);
}

void CTemplateLoadEventImp::ClearDeviceTree()
{
    if (m_pTree)
        m_pTree->ClearTree();
}

void CTemplateLoadEventImp::ResetDeviceTree()
{
    if (!m_pTree)
        return;
    m_pTree->ClearFilterText();
    m_pTree->ClearTree();
}

void CTemplateLoadEventImp::ExpandDeviceTree()
{
    if (m_pTree && m_pTree->GetTreeCtrl())
        m_pTree->GetTreeCtrl()->ExpangAll();
}

void CTemplateLoadEventImp::SayNoDevice()
{
    ShowAttention(L"Please select one device.", GetUIWnd());
}

void CTemplateLoadEventImp::ExportSelectedDevice()
{
    // The dialog is given its count and the device address and reset before it opens modally
    // centred.
    DEVICE_INFO_PTR device = m_pTree ? m_pTree->GetSelectedDevice() : nullptr;
    if (!device) {
        SayNoDevice();
        return;
    }
    const DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    m_pApplyDlg->SetTotal(3);
    m_pApplyDlg->SetDeviceIP(Field(rec.szIP, sizeof rec.szIP));
    m_pApplyDlg->Reset();
    m_pApplyDlg->GetDialog()->CenterWindow(nullptr);
    m_pApplyDlg->GetDialog()->DoModalDlg();
}

void CTemplateLoadEventImp::Task_StartgetConfig()
{
    // Taken again: a refill of the device list while the dialog asked (a manual add
    // finishing) empties the tree and its selection.
    DEVICE_INFO_PTR device = m_pTree ? m_pTree->GetSelectedDevice() : nullptr;
    if (!device) {
        m_pApplyDlg->GetDialog()->MFCCancel();
        SayNoDevice();
        return;
    }
    // Clearing m_bCancel keeps an earlier stop from hiding this result. m_bExporting makes
    // IsProgressWorkBusy true until the result arrives. The family is kept for the result to pick
    // the form.
    m_bCancel = 0;
    m_pLogic->SetStop(0);
    m_bExporting = 1;
    const DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    m_nDevFamily = GetDevFamily(Field(rec.szDeviceType, sizeof rec.szDeviceType));
    // Each text field goes through Field, so an unterminated device array stops at its size.
    SF_POST_TASK(LumivoBase::ML_SDK, &CTemplateLoadLogic::Task_StartConfig, "CTemplateLoadEventImp::Task_StartgetConfig",
                 m_pLogic, Field(rec.szIP, sizeof rec.szIP), Field(device->szUserName, sizeof device->szUserName),
                 Field(device->szPassword, sizeof device->szPassword), Field(rec.szMac, sizeof rec.szMac),
                 int(rec.nPort), int(device->bProxyLogin));
}

void CTemplateLoadEventImp::StopExport()
{
    // The worker is told to stop. When its result arrives it still closes the dialog, but
    // m_bCancel makes it show nothing.
    m_bCancel = 1;
    m_pLogic->SetStop(1);
}

void CTemplateLoadEventImp::SetExportedTemplate(std::shared_ptr<tagTEMPLATEINFO> record)
{
    m_pTemplateInfo = std::move(record);
}

// The login result is ignored; only the final result matters here.
void CTemplateLoadEventImp::Task_Login_Ret(std::string, std::string, long) {}

void CTemplateLoadEventImp::UpgradeProgress(int step)
{
    // Progress goes to the dialog only while this screen still has a window.
    if (GetUIWnd())
        m_pApplyDlg->SetProgress(step);
}

void CTemplateLoadEventImp::Task_StartConfig_Ret(std::string, std::string, int result)
{
    // m_bExporting is cleared first, so the busy test ends even when nothing is shown.
    m_bExporting = 0;
    // A result that outlived the program's windows (they went with the frame) shows nothing.
    if (!GetUIWnd())
        return;
    m_pApplyDlg->GetDialog()->MFCCancel();
    if (m_bCancel)
        return;
    std::shared_ptr<CTemplateEditEventImp> tab = m_pOwner.lock();
    // Success needs a nonzero result, a record and the tab. The tab finishes the export only if it
    // accepts the record for the device's family.
    if (result && m_pTemplateInfo && tab) {
        if (tab->SetTemplateInfo(m_nDevFamily, m_pTemplateInfo.get()))
            tab->FinishExport();
        return;
    }
    ShowAttention(L"Export template failed", GetUIWnd());
}

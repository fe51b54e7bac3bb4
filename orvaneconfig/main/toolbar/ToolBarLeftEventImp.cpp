/*
 * Builds and drives the left navigation bar. kLooks gives each toggle's images, place and
 * visibility in creation order, and kToggles maps the same ids to frame pages. Slot ties each id
 * to its member field, so OnCreate can fill the fields from the table and GetButton can find them.
 * A click on an unchecked toggle unchecks every toggle, checks the clicked one, shows its page
 * through the host and updates the top bar's search controls and device count. A click that would
 * uncheck the current toggle only checks it again.
 */
#include "ToolBarLeftEventImp.h"

#include "BarView.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "ToolBarEventImp.h"
#include "common/LangText.h"
#include "common/OwnWindows.h"
#include "search/DeviceListUILogic.h"

namespace {

using toolbar::kChild;
using toolbar::kVisible;

// One row of kLooks. Rows are 68-pixel squares in one column: Home and Modify IPs share 114–182;
// hidden Password Reset and Upgrade share 318–386; hidden Cloud Upgrade and Template share
// 386–454; hidden Other Tools sits at 454–522.
struct ToggleLook {
    unsigned id;
    const wchar_t* tooltip; // null: none
    const wchar_t* on;      // image of the checked toggle
    const wchar_t* off;     // image of the unchecked toggle
    RECT rect;
    bool visible;
};

// Creation order. Toggles after a hidden one sit in its place.
const ToggleLook kLooks[CToolBarLeftEventImp::kToggleCount] = {
    {CToolBarLeftEventImp::ID_HOME, nullptr, L"home_check.png", L"home_n.png", {0, 114, 68, 182}, false},
    {CToolBarLeftEventImp::ID_MODIFY_IPS, L"Modify IPs", L"ModifyIPs_Check.png", L"ModifyIPs_unCheck.png",
     {0, 114, 68, 182}, true},
    {CToolBarLeftEventImp::ID_DEV_CONFIG, L"Device Config", L"DevCfg_Check.png", L"DevCfg_unCheck.png",
     {0, 182, 68, 250}, true},
    {CToolBarLeftEventImp::ID_SYS_CONFIG, L"System Config", L"System_Check.png", L"System_unCheck.png",
     {0, 250, 68, 318}, true},
    {CToolBarLeftEventImp::ID_PWD_RESET, L"Password Reset", L"PswReset_Check.png", L"PswReset_unCheck.png",
     {0, 318, 68, 386}, false},
    {CToolBarLeftEventImp::ID_UPGRADE, L"Upgrade", L"Upgrade_Check.png", L"Upgrade_unCheck.png", {0, 318, 68, 386},
     true},
    {CToolBarLeftEventImp::ID_CLOUD_UPGRADE, L"CloudUpgrade", L"cloud_update_hov.png", L"cloud_update_nor.png",
     {0, 386, 68, 454}, false},
    {CToolBarLeftEventImp::ID_TEMPLATE, L"Templet Config", L"Model_Check.png", L"Model_unCheck.png",
     {0, 386, 68, 454}, true},
    {CToolBarLeftEventImp::ID_OTHER_TOOLS, L"Other Tools", L"OtherTools_Check.png", L"OtherTools_unCheck.png",
     {0, 454, 68, 522}, false},
};

// Checked normal, hover, pressed; unchecked normal, hover, pressed; checked and
// unchecked disabled.
ImageRadioBox SkinOf(const ToggleLook& look)
{
    // Slots 0–2 take the checked image and 3–5 the unchecked one, so a toggle looks the same under
    // hover and press as at rest. Slots 6 and 7 are the disabled looks.
    ImageRadioBox skin;
    for (int k = 0; k < 3; ++k) {
        skin[k] = look.on;
        skin[k + 3] = look.off;
    }
    skin[6] = look.on;
    skin[7] = look.off;
    // Home is left checked and disabled by OnCreate, so slot 6 set to the off image draws it
    // unchecked.
    if (look.id == CToolBarLeftEventImp::ID_HOME) {
        // Home lights up under the mouse whether checked or not.
        skin[1] = skin[4] = L"home_h.png";
        skin[6] = look.off;
    } else if (look.id == CToolBarLeftEventImp::ID_PWD_RESET) {
        // Password Reset shows its checked image even when disabled and unchecked.
        skin[7] = look.on;
    }
    return skin;
}

} // namespace

// In the same order as kLooks. Home and Modify IPs both lead to PAGE_HOME, and no toggle has page
// 1.
const CToolBarLeftEventImp::Toggle CToolBarLeftEventImp::kToggles[kToggleCount] = {
    {ID_HOME, IToolBarHost::PAGE_HOME},
    {ID_MODIFY_IPS, IToolBarHost::PAGE_HOME},
    {ID_DEV_CONFIG, IToolBarHost::PAGE_DEVCONFIG},
    {ID_SYS_CONFIG, IToolBarHost::PAGE_SYSCONFIG},
    {ID_PWD_RESET, IToolBarHost::PAGE_PWDRESET},
    {ID_UPGRADE, IToolBarHost::PAGE_UPGRADE},
    {ID_CLOUD_UPGRADE, IToolBarHost::PAGE_CLOUDUPGRADE},
    {ID_TEMPLATE, IToolBarHost::PAGE_TEMPLATE},
    {ID_OTHER_TOOLS, IToolBarHost::PAGE_OTHERTOOL},
};

// A linear search over the table. An id not in it gives -1, which makes RADIO_OnClicked ignore the
// click.
int CToolBarLeftEventImp::PageOf(unsigned id)
{
    for (const Toggle& t : kToggles) {
        if (t.id == id)
            return t.page;
    }
    return -1;
}

std::shared_ptr<CToolBarLeftEventImp> CToolBarLeftEventImp::Create(std::weak_ptr<IToolBarHost> host)
{
    auto bar = std::make_shared<CToolBarLeftEventImp>();
    bar->m_host = host;
    // 68 wide and 700 high, at the frame's left edge; the top bar starts at x 68.
    bar->m_pView = toolbar::CreateBarView(bar.get(), host, L"ToolBarLeft", RECT{0, 0, 68, 700}, ID_VIEW);
    return bar;
}

CToolBarLeftEventImp::~CToolBarLeftEventImp()
{
    ReleaseOwnView(this, m_pView);
}

// Returns a reference so OnCreate can store into the named field. For an unknown id it returns a
// static that is reset to null on each call, so anything written through it is gone by the next
// lookup and GetButton returns null.
CSFRadioBox*& CToolBarLeftEventImp::Slot(unsigned id)
{
    static CSFRadioBox* none = nullptr;
    switch (id) {
    case ID_HOME:
        return m_pHome;
    case ID_MODIFY_IPS:
        return m_pModifyIPs;
    case ID_DEV_CONFIG:
        return m_pDevConfig;
    case ID_SYS_CONFIG:
        return m_pSysConfig;
    case ID_UPGRADE:
        return m_pUpgrade;
    case ID_TEMPLATE:
        return m_pTemplate;
    case ID_OTHER_TOOLS:
        return m_pOtherTools;
    case ID_PWD_RESET:
        return m_pPwdReset;
    case ID_CLOUD_UPGRADE:
        return m_pCloudUpgrade;
    default:
        none = nullptr;
        return none;
    }
}

CSFRadioBox* CToolBarLeftEventImp::GetButton(unsigned id) const
{
    // const_cast only to reuse Slot; the reference is read here, never written.
    return const_cast<CToolBarLeftEventImp*>(this)->Slot(id);
}

int CToolBarLeftEventImp::OnCreate()
{
    m_pLogo = CreateSFPictureCtrl(nullptr);
    if (m_pLogo) {
        const RECT logo = {0, 2, 68, 70};
        // Its id is -1 cast to unsigned, which is none of the toggle ids.
        m_pLogo->Create(L"", kChild | kVisible, logo, GetUIWnd(), static_cast<unsigned>(-1));
        m_pLogo->SetImage(L"logo.png", false);
    }
    for (const ToggleLook& look : kLooks) {
        // The bar is each toggle's sink, so clicks come to RADIO_OnClicked. A toggle that cannot
        // be made is skipped and its field stays null.
        CSFRadioBox* toggle = CreateSFRadioBox(this);
        if (!toggle)
            continue;
        Slot(look.id) = toggle;
        // Home is created without kVisible, the others visible; rows marked not visible are hidden
        // after their skin is set.
        toggle->Create(L"", kChild | (look.id == ID_HOME ? 0 : kVisible), look.rect, GetUIWnd(), look.id);
        if (look.tooltip)
            toggle->SetToolTipText(GetLangText(look.tooltip));
        ImageRadioBox skin = SkinOf(look);
        toggle->SetSkin(&skin);
        // Home and Modify IPs both start checked. Home is also disabled and hidden, so Modify IPs
        // is the checked toggle seen at start.
        if (look.id == ID_HOME) {
            toggle->SetCheck(1);
            toggle->SetEnabled(0);
        } else if (look.id == ID_MODIFY_IPS) {
            toggle->SetCheck(1);
        }
        if (!look.visible)
            toggle->ShowWindow(0);
    }
    return 1;
}

void CToolBarLeftEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    const unsigned toggleId = static_cast<unsigned>(id);
    const int page = PageOf(toggleId);
    CSFRadioBox* clicked = GetButton(toggleId);
    // Ids that are not in kToggles, and toggles that were never made, are ignored.
    if (page < 0 || !clicked)
        return;
    // checked 0 means the click turned the shown page's own toggle off.
    if (checked == 0) {
        // The page already shown: its toggle stays on.
        clicked->SetCheck(1);
        return;
    }
    std::shared_ptr<IToolBarHost> host = m_host.lock();
    if (!host)
        return;
    std::shared_ptr<CDeviceListUILogic> list = host->GetDeviceListUILogic();
    // Read before the page switch; 0 without a device list.
    const int count = list ? list->GetDeviceCount() : 0;
    std::shared_ptr<CToolBarEventImp> top = host->GetToolBarEventImp();
    // The search controls are turned on for every page switch, before the new page is shown.
    if (top)
        top->EnableSearchControls(true);
    // Every toggle is cleared and then the clicked one set, so only one shows checked, although
    // Home and Modify IPs both start checked.
    for (const Toggle& t : kToggles) {
        if (CSFRadioBox* toggle = GetButton(t.id))
            toggle->SetCheck(0);
    }
    clicked->SetCheck(1);
    host->SwitchPage(page);
    if (top)
        top->SetDeviceCount(count);
}

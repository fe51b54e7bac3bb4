/*
 * Runs the "Template" page, whose two tab buttons switch between the manager tab and the
 * application tab. OnCreate makes both tabs, and OnSize lays them over the same area below the
 * buttons. Going to the application tab goes through the editor's UseTemplate, and going back goes
 * through the application tab's ReturnToManager. ShowUsingTab keeps one view shown and its button
 * checked. Device search results are sorted by family into tree groups of the application tab.
 */
#include "TemplateEventImp.h"

#include <cstring>
#include <string>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"
#include "TemplateEditEventImp.h"
#include "TemplateHost.h"
#include "TemplateUsingEventImp.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "qxnetsdk.h"

namespace {

constexpr unsigned long kTabButtonStyle = 0x10010000UL; // visible, tab stop
constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned Rgb(unsigned r, unsigned g, unsigned b)
{
    // Red goes in the low byte and blue in the high one. For example, Rgb(111, 201, 97) is
    // 0x61C96F.
    return r | (g << 8) | (b << 16);
}

} // namespace

SF_BEGIN_MSGMAP(CTemplateEventImp)
SF_END_MSGMAP()

std::shared_ptr<CTemplateEventImp> CTemplateEventImp::Create(std::weak_ptr<ITemplateHost> host)
{
    struct Made : CTemplateEventImp {};
    std::shared_ptr<CTemplateEventImp> page = std::make_shared<Made>();
    page->m_host = std::move(host);
    page->m_pView = CreateSFView(page.get());
    // When the view cannot be made, the page is still returned, without a view.
    if (!page->m_pView)
        return page;
    page->m_pView->SetBGClr(kWhite);
    page->m_pView->SetFrameClr(kWhite, 1);
    std::weak_ptr<IPageHost> pageHost = page->m_host.lock();
    page->m_pView->Create(nullptr, L"Template", dlgkit::kChild, RECT{68, 0, 1000, 62}, PageParentWnd(pageHost),
                          ID_VIEW);
    return page;
}

CTemplateEventImp::~CTemplateEventImp()
{
    // Both tabs are released before the view their windows sit in.
    m_pUsing.reset();
    m_pEdit.reset();
    ReleaseOwnView(this, m_pView);
}

CSFRadioBox* CTemplateEventImp::MakeTabButton(const wchar_t* image, const wchar_t* key, unsigned id)
{
    CSFRadioBox* button = CreateSFRadioBox(this);
    ImageRadioBox skin = dlgkit::RadioBoxImages(image, image, image, image);
    button->SetSkin(&skin);
    button->Create(GetLangText(key), kTabButtonStyle, RECT{0, 0, 100, 36}, GetUIWnd(), id);
    return button;
}

int CTemplateEventImp::OnCreate()
{
    // A second OnCreate makes nothing new.
    if (m_pTabManager)
        return 1;
    m_pTabManager = MakeTabButton(L"mode_edit.png", L"Template Manager", ID_TAB_MANAGER);
    m_pTabApply = MakeTabButton(L"mode_using.png", L"Template Application", ID_TAB_APPLY);
    m_pTabManager->SetCheck(1);
    for (CSFRadioBox* b : {m_pTabManager, m_pTabApply}) {
        b->SetBkColor(Rgb(111, 201, 97), Rgb(172, 182, 191));
        b->SetTextAlign(0);
        b->SetIconAlign(1);
        b->SetTextColor(Rgb(250, 250, 250));
    }
    m_pEdit = CTemplateEditEventImp::Create(shared_from_this());
    m_pUsing = CTemplateUsingEventImp::Create(shared_from_this());
    return 1;
}

void CTemplateEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pTabManager)
        return;
    // Each tab button takes half the width. For example, at a width of 1000 each is 500 wide.
    m_pTabManager->MoveWindow(0, 0, cx / 2, 60);
    m_pTabApply->MoveWindow(cx / 2, 0, cx / 2, 60);
    RECT tab = {0, 60, cx, cy - 2};
    if (m_pEdit && m_pEdit->GetView())
        m_pEdit->GetView()->MoveWindow(&tab);
    if (m_pUsing && m_pUsing->GetView())
        m_pUsing->GetView()->MoveWindow(&tab);
}

void CTemplateEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    if (id == int(ID_TAB_MANAGER)) {
        if (!checked) {
            // The shown tab's button: it stays checked.
            m_pTabManager->SetCheck(1);
            return;
        }
        // The check is cleared here; ReturnToManager or ShowUsingTab then sets both buttons to
        // match the tab actually shown.
        m_pTabManager->SetCheck(0);
        // The handed-over file goes back into the editor, or the editor closes.
        if (m_pUsing)
            m_pUsing->ReturnToManager();
        else
            ShowUsingTab(0);
        return;
    }
    if (id != int(ID_TAB_APPLY))
        return;
    if (!checked) {
        m_pTabApply->SetCheck(1);
        return;
    }
    m_pTabApply->SetCheck(0);
    if (m_pEdit && m_pEdit->IsEditing() == CTemplateEditEventImp::EDITOR_OPEN) {
        // The Apply button stays checked only when the template was handed over. UseTemplate has
        // already switched the views itself.
        m_pTabApply->SetCheck(m_pEdit->UseTemplate() ? 1 : 0);
        return;
    }
    ShowAttention(L"No template file to apply, please load a template file or edit one!", GetUIWnd());
}

void CTemplateEventImp::ShowUsingTab(int usingTab)
{
    // Exactly one of the two views is shown, and its button is checked.
    if (m_pEdit && m_pEdit->GetView())
        m_pEdit->GetView()->ShowWindow(usingTab ? 0 : 1);
    if (m_pUsing && m_pUsing->GetView())
        m_pUsing->GetView()->ShowWindow(usingTab ? 1 : 0);
    if (m_pTabApply)
        m_pTabApply->SetCheck(usingTab ? 1 : 0);
    if (m_pTabManager)
        m_pTabManager->SetCheck(usingTab ? 0 : 1);
}

int CTemplateEventImp::GetShownTab() const
{
    return m_pTabApply && m_pTabApply->GetCheck() ? 1 : 0;
}

void CTemplateEventImp::ClearDeviceTree()
{
    if (m_pUsing)
        m_pUsing->ClearDeviceTree();
    if (m_pEdit)
        m_pEdit->ResetExportDeviceTree();
}

int CTemplateEventImp::IsTemplateKindDevice(const DEVICE_SEARCH_INFO* record)
{
    return record && m_pUsing && m_pUsing->IsDeviceOfTemplateKind(*record) ? 1 : 0;
}

void CTemplateEventImp::AddDevice(const DEVICE_SEARCH_INFO* record, bool, int itemData)
{
    const wchar_t* group = record ? DeviceGroup(*record) : nullptr;
    if (!group || !m_pUsing)
        return;
    // strnlen is bounded by the field, so an address that fills szIP with no terminator is still
    // copied without reading past it.
    m_pUsing->InsertDevice(group, std::string(record->szIP, strnlen(record->szIP, sizeof record->szIP)), itemData);
}

const wchar_t* CTemplateEventImp::DeviceGroup(const DEVICE_SEARCH_INFO& record)
{
    // Records that are not IPv4 get no group, and AddDevice skips them.
    if (record.iIPVersion != 4)
        return nullptr;
    const std::string type(record.szDeviceType, strnlen(record.szDeviceType, sizeof record.szDeviceType));
    switch (GetDevFamily(type)) {
    case DEV_FAMILY_IPC:
        return L"IPC";
    case DEV_FAMILY_SD:
        return L"SD";
    case DEV_FAMILY_DVR:
        return L"DVR";
    case DEV_FAMILY_NVR:
        return L"NVR";
    // Any unrecognised family goes into "Others" rather than being dropped.
    default:
        return L"Others";
    }
}

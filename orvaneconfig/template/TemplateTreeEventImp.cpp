/*
 * Runs the pane that shows a title picture, a filter box, a filter button and a tree of devices.
 * Create makes the pane view under the export screen's window. OnCreate builds the controls once,
 * and OnSize hands them to a shared placement helper. AddDevice puts device nodes under group
 * nodes and maps each item handle to its device; OnItemClick records a selection and
 * GetSelectedDevice resolves it through that map. A filter request, from the button through the
 * message map or from Enter in the box, passes the box's text to the owner unless an export is
 * running.
 */
#include "TemplateTreeEventImp.h"

#include <QString>

#include <cstring>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFMedia.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "TemplateLoadEventImp.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "lists/SFQTTreeCtrl.h"

namespace {

constexpr unsigned long kEditStyle = 0x10810000UL; // visible, border, tab stop
constexpr unsigned long kButtonStyle = 0x10010000UL; // visible, tab stop
constexpr unsigned long kTreeStyle = 0x10000004UL;

} // namespace

SF_BEGIN_MSGMAP(CTemplateTreeEventImp)
SF_ON_COMMAND(CTemplateTreeEventImp::ID_FILTER, OnFilter)
SF_END_MSGMAP()

std::shared_ptr<CTemplateTreeEventImp> CTemplateTreeEventImp::Create(std::weak_ptr<CTemplateLoadEventImp> owner)
{
    // A local subclass has the enclosing function's access, so std::make_shared can build the
    // object even though the constructor is private.
    struct Made : CTemplateTreeEventImp {};
    std::shared_ptr<CTemplateTreeEventImp> tree = std::make_shared<Made>();
    tree->m_pOwner = std::move(owner);
    // If the owner is already gone, the pane view is made with no parent window.
    std::shared_ptr<CTemplateLoadEventImp> screen = tree->m_pOwner.lock();
    tree->m_pView = CreateTreePaneView(tree.get(), L"TemplateTree", screen ? screen->GetUIWnd() : nullptr, ID_VIEW);
    return tree;
}

CTemplateTreeEventImp::~CTemplateTreeEventImp()
{
    ReleaseOwnView(this, m_pView);
}

int CTemplateTreeEventImp::OnCreate()
{
    // m_pTreeCtrl is set last, so once it exists the controls exist and a repeated OnCreate builds
    // nothing.
    if (m_pTreeCtrl)
        return 1;
    void* wnd = GetUIWnd();
    m_pTitle = CreateSFPictureCtrl(nullptr);
    m_pTitle->SetImage(L"tittle.png", false);
    // These rectangles are only starting sizes; OnSize places every control through
    // PlaceFilterTreePane.
    m_pTitle->Create(L"", 0, RECT{0, 0, 1, 34}, wnd, unsigned(-1));
    m_pTitle->ShowWindow(1);

    m_pFilterEdit = CreateSFEditCtrl(this);
    m_pFilterEdit->Create(kEditStyle, RECT{0, 0, 150, 24}, wnd, ID_FILTER_EDIT, false);
    m_pFilterEdit->SetSkin(L"bg_edit.png");

    // No sink: the click reaches OnFilter through the message map.
    m_pFilterBtn = CreateSFButton(nullptr);
    ImageButtonStyle faces = FilterButtonImages();
    m_pFilterBtn->SetSkin(&faces);
    m_pFilterBtn->Create(L"", kButtonStyle, RECT{0, 0, 80, 28}, wnd, ID_FILTER);

    m_pTreeCtrl = CreateSFTreeCtrl(this);
    UITreeCtrlStyle style = DeviceTreeStyle();
    m_pTreeCtrl->SetSkin(&style);
    m_pTreeCtrl->Create(kTreeStyle, RECT{0, 0, 100, 100}, wnd, ID_TREE, 0, 0);
    return 1;
}

void CTemplateTreeEventImp::OnSize(unsigned, int cx, int cy)
{
    // Before OnCreate there is no edit, so an early OnSize places nothing.
    if (m_pFilterEdit)
        PlaceFilterTreePane(m_pTitle, m_pFilterEdit, m_pFilterBtn, m_pTreeCtrl, cx, cy);
}

void CTemplateTreeEventImp::ClearFilterText()
{
    if (m_pFilterEdit)
        m_pFilterEdit->SetWindowTextW(L"");
}

void CTemplateTreeEventImp::ClearTree()
{
    // The handles die with the items, and a new item may get an old one's address.
    m_mapDevice.clear();
    m_hSelItem = nullptr;
    if (m_pTreeCtrl)
        m_pTreeCtrl->DeleteAllItems();
}

void CTemplateTreeEventImp::AddDevice(const std::wstring& group, const DEVICE_INFO_PTR& device)
{
    if (!m_pTreeCtrl || !device)
        return;
    const DEVICE_SEARCH_INFO& rec = device->stuSearchInfo;
    const std::wstring text
        = QString::fromUtf8(rec.szIP, int(strnlen(rec.szIP, sizeof rec.szIP))).toStdWString();
    void* parent = FindOrInsertFamilyGroup(m_pTreeCtrl, group, kGroupData);
    void* item = m_pTreeCtrl->InsertItem(text.c_str(), parent, SF_TVI_LAST);
    // A failed insert adds nothing to the map, so that device can never be selected.
    if (item)
        m_mapDevice[item] = device;
}

DEVICE_INFO_PTR CTemplateTreeEventImp::GetSelectedDevice() const
{
    if (!m_hSelItem)
        return nullptr;
    auto it = m_mapDevice.find(m_hSelItem);
    return it == m_mapDevice.end() ? nullptr : it->second;
}

void CTemplateTreeEventImp::OnFilter()
{
    std::shared_ptr<CTemplateLoadEventImp> owner = m_pOwner.lock();
    if (!owner || !m_pFilterEdit)
        return;
    if (owner->IsExporting()) {
        // The edit reports Enter again when the box takes its focus back: one box is enough.
        if (m_bRefusing)
            return;
        // The attention box runs while the flag is set, so the repeated Enter returns at once
        // instead of opening a second box.
        m_bRefusing = true;
        ShowAttention(L"Getting,please wait...", GetUIWnd());
        m_bRefusing = false;
        return;
    }
    owner->ApplyFilter(EditTextUtf8(m_pFilterEdit, kFilterChars));
}

void CTemplateTreeEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    if (id == ID_FILTER_EDIT)
        OnFilter();
}

int CTemplateTreeEventImp::OnItemClick(void* item, unsigned)
{
    // Group nodes have no parent, so clicking a group clears the selection rather than keeping the
    // previous device.
    m_hSelItem = item && m_pTreeCtrl && m_pTreeCtrl->GetParentItem(item) ? item : nullptr;
    return 1;
}

/*
 * A device tree pane: a filter edit and button above a two-level tree, with family groups at the
 * root and devices beneath them. It reaches its owner through a weak ISysTreeOwner reference that
 * is locked on each use, so the owner calls are skipped once the owner is gone. The owner receives
 * the filter text, the checked count after item clicks and the label of a double-clicked device.
 * Devices come in through AddDeviceItem, and SetItemResult marks their outcome. Group items carry
 * kGroupData as their data, which is how double clicks tell groups from devices, and the DVR and
 * NVR groups can be enabled or disabled together.
 */
#include "SysTreeEventImp.h"

#include <QString>

#include <vector>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFMedia.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "lists/SFQTTreeCtrl.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
// Filter text is read into 63 characters plus a terminator.
constexpr int kFilterChars = 63;
constexpr int kLabelChars = 512;

} // namespace

SF_BEGIN_MSGMAP(CSysTreeEventImp)
SF_ON_COMMAND(ID_FILTER, ApplyFilter)
SF_END_MSGMAP()

std::shared_ptr<CSysTreeEventImp> CSysTreeEventImp::Create(std::weak_ptr<ISysTreeOwner> owner)
{
    // The owner is stored before CreateView, which locks it to get the parent window; without an
    // owner the view gets a null parent.
    auto tree = std::make_shared<CSysTreeEventImp>();
    tree->m_owner = std::move(owner);
    tree->CreateView();
    return tree;
}

void CSysTreeEventImp::CreateView()
{
    std::shared_ptr<ISysTreeOwner> owner = m_owner.lock();
    m_pView = CreateTreePaneView(this, L"SysTree", owner ? owner->GetUIWnd() : nullptr, ID_VIEW);
}

CSysTreeEventImp::~CSysTreeEventImp()
{
    ReleaseOwnView(this, m_pView);
}

// Controls start at an empty rectangle, and OnSize lays them out.
int CSysTreeEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    RECT none = {0, 0, 0, 0};
    m_pTitle = CreateSFPictureCtrl(nullptr);
    m_pTitle->Create(L"", kChild | kVisible, none, wnd, unsigned(-1));
    m_pTitle->SetImage(L"tittle.png", false);

    m_pFilterEdit = CreateSFEditCtrl(this);
    m_pFilterEdit->Create(kVisible | kTabStop, none, wnd, ID_FILTER_EDIT, false);
    m_pFilterEdit->SetSkin(L"bg_edit.png");
    m_pFilterEdit->SetWindowTextW(L"");

    // No sink: the click reaches ApplyFilter through the message map.
    m_pBtnFilter = CreateSFButton(nullptr);
    m_pBtnFilter->Create(L"", kVisible | kTabStop, none, wnd, ID_FILTER);
    ImageButtonStyle button = FilterButtonImages();
    m_pBtnFilter->SetSkin(&button);

    m_pTree = CreateSFTreeCtrl(this);
    m_pTree->Create(kChild | kVisible | kTabStop, none, wnd, ID_TREE, 0, 1);
    UITreeCtrlStyle style = DeviceTreeStyle();
    m_pTree->SetSkin(&style);
    return 1;
}

void CSysTreeEventImp::OnSize(unsigned, int cx, int cy)
{
    // The filter edit stands for all four controls, which OnCreate makes together.
    if (m_pFilterEdit)
        PlaceFilterTreePane(m_pTitle, m_pFilterEdit, m_pBtnFilter, m_pTree, cx, cy);
}

// Used for devices as well as groups. The buffer holds 512 characters plus a zero terminator, and
// the result stops at the first NUL.
std::wstring CSysTreeEventImp::GroupText(void* item) const
{
    std::vector<wchar_t> text(kLabelChars + 1, 0);
    m_pTree->GetTreeItemText(item, text.data(), int(text.size()));
    return text.data();
}

void* CSysTreeEventImp::AddDeviceItem(const std::wstring& group, const std::string& label, unsigned long data)
{
    if (!m_pTree)
        return nullptr;
    // Groups are tagged with kGroupData, so device data passed here must differ from it, or double
    // clicks on the device are ignored.
    void* parent = FindOrInsertFamilyGroup(m_pTree, group, kGroupData);
    std::wstring text = QString::fromUtf8(label.c_str()).toStdWString();
    void* item = m_pTree->InsertItem(text.c_str(), parent, SF_TVI_LAST);
    m_pTree->SetItemData(item, data);
    return item;
}

// Walks only two levels and counts checked devices; check marks on groups are not counted.
int CSysTreeEventImp::GetCheckedCount()
{
    int count = 0;
    for (void* g = m_pTree ? m_pTree->GetRootItem() : nullptr; g; g = m_pTree->GetNextSiblingItem(g))
        for (void* d = m_pTree->GetChildItem(g); d; d = m_pTree->GetNextSiblingItem(d))
            count += m_pTree->GetCheck(d) ? 1 : 0;
    return count;
}

bool CSysTreeEventImp::IsRecorderGroup(const std::wstring& group)
{
    return group == L"DVR" || group == L"NVR";
}

bool CSysTreeEventImp::IsRecorderChecked()
{
    for (void* g = m_pTree ? m_pTree->GetRootItem() : nullptr; g; g = m_pTree->GetNextSiblingItem(g)) {
        if (!IsRecorderGroup(GroupText(g)))
            continue;
        for (void* d = m_pTree->GetChildItem(g); d; d = m_pTree->GetNextSiblingItem(d))
            if (m_pTree->GetCheck(d))
                return true;
    }
    return false;
}

void CSysTreeEventImp::EnableRecorderItems(bool enable)
{
    for (void* g = m_pTree ? m_pTree->GetRootItem() : nullptr; g; g = m_pTree->GetNextSiblingItem(g)) {
        if (!IsRecorderGroup(GroupText(g)))
            continue;
        // SetItemEnable receives 0 when enable is true and 1 when it is false. Devices are set
        // before their group.
        for (void* d = m_pTree->GetChildItem(g); d; d = m_pTree->GetNextSiblingItem(d))
            m_pTree->SetItemEnable(d, enable ? 0 : 1);
        m_pTree->SetItemEnable(g, enable ? 0 : 1);
    }
}

void CSysTreeEventImp::SetItemResult(void* item, int result)
{
    // Any result other than 1 shows the error icon.
    if (m_pTree && item)
        m_pTree->SetItemIconBack(item, result == 1 ? L"/ok.png" : L"/error.png");
}

void CSysTreeEventImp::ClearFilterText()
{
    if (m_pFilterEdit)
        m_pFilterEdit->SetWindowTextW(L"");
}

void CSysTreeEventImp::DeleteAllItems()
{
    if (m_pTree)
        m_pTree->DeleteAllItems();
}

int CSysTreeEventImp::ApplyFilter()
{
    std::shared_ptr<ISysTreeOwner> owner = m_owner.lock();
    if (!owner || !m_pFilterEdit)
        return 0;
    if (owner->IsConfiguring()) {
        // The edit reports Enter again when the box takes its focus: one box is enough.
        if (m_bRefusing)
            return 0;
        // The flag is held around the box, so a nested call made while the box is open returns at
        // once.
        m_bRefusing = true;
        ShowAttention(L"Setting,please wait...", GetUIWnd());
        m_bRefusing = false;
        return 0;
    }
    wchar_t text[kFilterChars + 1] = {};
    m_pFilterEdit->GetWindowTextW(text, kFilterChars + 1);
    // Sent as UTF-8. The method returns 1 only here, when the filter reaches the owner.
    owner->SetFilterText(QString::fromWCharArray(text).toUtf8().toStdString());
    return 1;
}

void CSysTreeEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    // Enter in the filter edit behaves like the filter button.
    if (id == ID_FILTER_EDIT)
        ApplyFilter();
}

int CSysTreeEventImp::OnItemClick(void*, unsigned)
{
    // The count is rebuilt by walking the whole tree on every click.
    if (std::shared_ptr<ISysTreeOwner> owner = m_owner.lock())
        owner->ShowCheckedCount(GetCheckedCount());
    return 0;
}

void CSysTreeEventImp::OnItemDbClick(void* item, POINT&)
{
    std::shared_ptr<ISysTreeOwner> owner = m_owner.lock();
    if (!owner || !m_pTree || !item || m_pTree->GetItemData(item) == kGroupData)
        return;
    std::wstring label = GroupText(item);
    owner->ShowDeviceResult(item, QString::fromStdWString(label).toUtf8().toStdString());
}

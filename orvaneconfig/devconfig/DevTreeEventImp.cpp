/*
 * Runs the left pane of the configuration page. OnCreate builds the title, filter edit, filter
 * button and tree, and OnSize lays them out. InsertDevice adds a device node under its family
 * group and records the device in m_shown, whose index becomes the node's item data; a newly found
 * device also goes into m_all. OnFilter, reached by the button or by Enter in the edit, rebuilds
 * the tree from m_all unless the owner reports a save in progress. Clicks turn item data back into
 * the selection index that GetSelectedDevice reads.
 */
#include "DevTreeEventImp.h"

#include <QString>

#include <algorithm>
#include <cstring>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFMedia.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "lists/SFQTTreeCtrl.h"

namespace {

// Windows window styles: visible, child and tab stop.
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr int kFilterChars = 63;

} // namespace

SF_BEGIN_MSGMAP(CDevTreeEventImp)
SF_ON_COMMAND(CDevTreeEventImp::ID_FILTER, OnFilter)
SF_END_MSGMAP()

std::shared_ptr<CDevTreeEventImp> CDevTreeEventImp::Create(std::weak_ptr<IDevTreeOwner> owner)
{
    auto tree = std::make_shared<CDevTreeEventImp>();
    tree->m_owner = std::move(owner);
    // The owner must be set first, because CreateView takes its parent window from it.
    tree->CreateView();
    return tree;
}

void CDevTreeEventImp::CreateView()
{
    std::shared_ptr<IDevTreeOwner> owner = m_owner.lock();
    m_pView = CreateTreePaneView(this, L"DevTree", owner ? owner->GetPageWnd() : nullptr, ID_VIEW);
}

CDevTreeEventImp::~CDevTreeEventImp()
{
    ReleaseOwnView(this, m_pView);
}

int CDevTreeEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    // Placeholder rectangles; OnSize gives the controls their real places.
    RECT none = {0, 0, 1, 34};
    m_pTitle = CreateSFPictureCtrl(nullptr);
    m_pTitle->SetImage(L"tittle.png", false);
    m_pTitle->Create(L"", 0, none, wnd, unsigned(-1));
    m_pTitle->ShowWindow(1);

    m_pFilterEdit = CreateSFEditCtrl(this);
    m_pFilterEdit->SetSkin(L"bg_edit.png");
    m_pFilterEdit->Create(kVisible | kTabStop, RECT{0, 0, 150, 24}, wnd, ID_FILTER_EDIT, false);
    m_pFilterEdit->SetWindowTextW(L"");

    // No sink: the click reaches OnFilter through the message map.
    m_pBtnFilter = CreateSFButton(nullptr);
    ImageButtonStyle button = dlgkit::ButtonImages(L"btn_filter_nor.png", L"btn_filter_over.png",
                                                   L"btn_filter_down.png", L"btn_filter_nor.png");
    m_pBtnFilter->SetSkin(&button);
    m_pBtnFilter->Create(L"", kVisible | kTabStop, RECT{0, 0, 80, 28}, wnd, ID_FILTER);

    m_pTree = CreateSFTreeCtrl(this);
    m_pTree->Create(kVisible | 0x4, RECT{0, 0, 100, 100}, wnd, ID_TREE, 0, 0);
    UITreeCtrlStyle style = DeviceTreeStyle();
    m_pTree->SetSkin(&style);
    return 1;
}

void CDevTreeEventImp::OnSize(unsigned, int cx, int cy)
{
    // Nothing is laid out before OnCreate has made the controls.
    if (!m_pFilterEdit)
        return;
    // For cx 200 and cy 500: title {1,2,198,34}, button {174,4,198,28}, edit {1,4,174,28}, tree
    // {0,34,199,499}. The button keeps the right 24 pixels, and the tree starts below the 34-pixel
    // title.
    RECT title = {1, 2, cx - 2, 34};
    m_pTitle->MoveWindow(&title);
    RECT button = {cx - 26, 4, cx - 2, 28};
    m_pBtnFilter->MoveWindow(&button);
    RECT edit = {1, 4, cx - 26, 28};
    m_pFilterEdit->MoveWindow(&edit);
    RECT tree = {0, 34, cx - 1, cy - 1};
    m_pTree->MoveWindow(&tree);
}

std::wstring CDevTreeEventImp::GroupOf(const std::string& deviceType)
{
    // Families 1, 2, 4 and 8 each have a group; every other value lands in Others.
    switch (GetDevFamily(deviceType)) {
    case 1:
        return L"IPC";
    case 2:
        return L"SD";
    case 4:
        return L"DVR";
    case 8:
        return L"NVR";
    default:
        return L"Others";
    }
}

void CDevTreeEventImp::InsertDevice(const DEVICE_INFO_PTR& device, const std::wstring& group, const std::string& IP,
                                    int, bool addToAll)
{
    if (!device || !m_pTree)
        return;
    // The IP arrives as UTF-8 and becomes a wide string for the tree.
    const std::wstring text = QString::fromUtf8(IP.c_str(), int(IP.size())).toStdWString();
    // Group nodes carry kGroupData, which lets the click handlers tell them from device nodes.
    void* parent = FindOrInsertFamilyGroup(m_pTree, group, kGroupData);
    void* item = m_pTree->InsertItem(text.c_str(), parent, SF_TVI_LAST);
    // m_nNextItem grows in step with m_shown, so a node's item data is the index of its device in
    // m_shown.
    m_pTree->SetItemData(item, static_cast<unsigned long>(m_nNextItem++));
    if (addToAll) {
        // A newly found device empties the filter edit.
        if (m_pFilterEdit)
            m_pFilterEdit->SetWindowTextW(L"");
        m_all.push_back(device);
    }
    m_shown.push_back(device);
}

void CDevTreeEventImp::Clear(bool allDevices)
{
    if (m_pTree)
        m_pTree->DeleteAllItems();
    // The indices restart at 0, so any earlier selection is dropped.
    m_nSelected = -1;
    m_shown.clear();
    if (allDevices)
        m_all.clear();
    m_nNextItem = 0;
}

DEVICE_INFO* CDevTreeEventImp::GetSelectedDevice() const
{
    // Any index outside m_shown, including -1, means no selection.
    if (m_nSelected < 0 || size_t(m_nSelected) >= m_shown.size())
        return nullptr;
    return m_shown[size_t(m_nSelected)].get();
}

void CDevTreeEventImp::SetSelectedDeviceAccount(const std::string& user, const std::string& password)
{
    DEVICE_INFO* device = GetSelectedDevice();
    if (!device)
        return;
    // The fields are zeroed first. Each copy stops one byte short of its field, so both fields
    // always end in a terminator.
    std::memset(device->szUserName, 0, sizeof device->szUserName);
    std::memset(device->szPassword, 0, sizeof device->szPassword);
    std::memcpy(device->szUserName, user.data(), std::min(user.size(), sizeof device->szUserName - 1));
    std::memcpy(device->szPassword, password.data(), std::min(password.size(), sizeof device->szPassword - 1));
}

void CDevTreeEventImp::OnFilter()
{
    std::shared_ptr<IDevTreeOwner> owner = m_owner.lock();
    if (!owner || !m_pFilterEdit)
        return;
    // While the encode page is saving, the tree is left as it is.
    if (owner->IsSetting()) {
        // The edit reports Enter again when the box takes its focus: one box is enough.
        if (m_bRefusing)
            return;
        m_bRefusing = true;
        ShowAttention(L"Setting,please wait...", GetUIWnd());
        m_bRefusing = false;
        return;
    }
    // Disabled during the rebuild; RebuildByFilter enables it again at its end.
    if (m_pBtnFilter)
        m_pBtnFilter->EnableWindow(0);
    wchar_t text[kFilterChars + 1] = {};
    // At most 63 characters of filter text are read.
    m_pFilterEdit->GetWindowTextW(text, kFilterChars + 1);
    RebuildByFilter(QString::fromWCharArray(text).toUtf8().toStdString());
    if (m_pTree)
        m_pTree->ExpangAll();
}

void CDevTreeEventImp::RebuildByFilter(std::string filter)
{
    // Works on a copy of every device, since Clear empties m_shown and the loop then fills it
    // again.
    const std::vector<DEVICE_INFO_PTR> all = m_all;
    // Upper-cased so a family name matches in any case; the digits and dots of an IP are
    // unchanged.
    StrToUpper(filter);
    Clear(false);
    const int family = GetDevFamilyExact(filter);
    int count = 0;
    for (const DEVICE_INFO_PTR& device : all) {
        const DEVICE_SEARCH_INFO& r = device->stuSearchInfo;
        const std::string IP = FieldString(r.szIP, sizeof r.szIP);
        const std::string type = FieldString(r.szDeviceType, sizeof r.szDeviceType);
        // A family value of 16 makes the filter a substring search on the IP. Otherwise the
        // device's family must equal it and IsSameDevFamily must accept the pair.
        const bool match = family == 16 ? IP.find(filter) != std::string::npos
                                        : GetDevFamily(type) == family && IsSameDevFamily(filter, type, family);
        if (match && r.iIPVersion == 4)
            InsertDevice(device, GroupOf(type), IP, count, false);
        // count advances for every device in m_all, matched or not.
        ++count;
    }
    if (m_pBtnFilter)
        m_pBtnFilter->EnableWindow(1);
}

void CDevTreeEventImp::EDIT_OnEnterPressed(unsigned id, wchar_t*)
{
    if (id == ID_FILTER_EDIT)
        OnFilter();
}

int CDevTreeEventImp::OnItemClick(void* item, unsigned)
{
    if (!m_pTree || !item)
        return 1;
    const unsigned long data = m_pTree->GetItemData(item);
    // A click on a group node keeps the previous selection.
    if (data != kGroupData)
        m_nSelected = int(data);
    return 1;
}

void CDevTreeEventImp::OnItemDbClick(void* item, POINT&)
{
    if (m_pTree && item) {
        const unsigned long data = m_pTree->GetItemData(item);
        if (data != kGroupData)
            m_nSelected = int(data);
    }
    // The owner is asked to load even after a double-click on a group node, using whatever
    // selection stands.
    if (std::shared_ptr<IDevTreeOwner> owner = m_owner.lock())
        owner->LoadSelectedDevice();
}

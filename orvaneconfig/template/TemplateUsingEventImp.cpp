/*
 * Runs the tab that applies a template file to the checked devices. Create builds the view, and
 * through shared_from_this it also makes the batch driver and the apply and result dialogs;
 * OnCreate builds the controls, the summary view and the path dialog once. The device list fills
 * the tree through ClearDeviceTree, IsDeviceOfTemplateKind and InsertDevice, giving each device
 * item its list index as item data and a fresh number kept in two maps. OnBtnApply turns checked,
 * still-matching items into jobs under those numbers. The driver's reports come back through
 * SetDeviceResultIcon, which maps a number to an item only while the tree still holds that item.
 */
#include "TemplateUsingEventImp.h"

#include <QString>

#include <cstring>
#include <cwchar>
#include <vector>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "TemplateApplyResultDlg.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateHost.h"
#include "TemplateInfo.h"
#include "TemplateInfoEventImp.h"
#include "TemplateXmlReader.h"
#include "TempletOptionDlg.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "lists/SFQTTreeCtrl.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"

namespace {

constexpr unsigned long kVisible = dlgkit::kVisible;
constexpr unsigned long kChild = dlgkit::kChild;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kBand = 0xF0F0F0;
constexpr unsigned kTreeFrame = 0xBEBEBE;
constexpr unsigned kAlignLeftOneLine = 0x24;
constexpr unsigned kAlignRightOneLine = 0x26;
constexpr unsigned kNoId = unsigned(-1);
constexpr int kButtonWidth = 155, kButtonHeight = 45;

// Fixed char fields may fill the whole array with no terminator; strnlen stops at size, so a full
// 16-byte field yields 16 characters and never reads past it.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The kind number of a record's kind text; 0 for any other text.
int KindOf(const tagTEMPLATEINFO& record)
{
    // The kind text is bounded the same way by TEMPLATE_KIND_SIZE before it is compared.
    const std::wstring kind(record.szKind, wcsnlen(record.szKind, TEMPLATE_KIND_SIZE));
    if (kind == L"IPC")
        return CTemplateUsingEventImp::KIND_IPC;
    if (kind == L"DVR")
        return CTemplateUsingEventImp::KIND_DVR;
    if (kind == L"NVR")
        return CTemplateUsingEventImp::KIND_NVR;
    if (kind == L"SD")
        return CTemplateUsingEventImp::KIND_SD;
    // Returning 0 lets LoadTemplateFile keep the previous kind and lets CaptionOf return null.
    return 0;
}

const wchar_t* CaptionOf(int kind)
{
    switch (kind) {
    case CTemplateUsingEventImp::KIND_IPC:
        return L"IPC Template";
    case CTemplateUsingEventImp::KIND_DVR:
        return L"DVR Template";
    case CTemplateUsingEventImp::KIND_NVR:
        return L"NVR Template";
    case CTemplateUsingEventImp::KIND_SD:
        return L"SD Template";
    default:
        // A null caption tells ShowTemplateInfo to leave the caption unchanged.
        return nullptr;
    }
}

// A zero record filled from the file; what could not be read stays zero.
tagTEMPLATEINFO ReadRecord(const std::string& path)
{
    // The record is value-initialized, and the reader's result is not checked, so a missing file
    // gives an all-zero record of kind 0.
    tagTEMPLATEINFO record{};
    CTemplateXmlReader reader(path);
    reader.ReadTemplate(&record);
    return record;
}

CSFStatic* MakeBandLabel(void* parent, const wchar_t* key, bool band, int offset)
{
    CSFStatic* s = CreateSFStatic(nullptr);
    s->Create(GetLangText(key), kChild | kVisible, RECT{0, 0, 0, 0}, parent, kNoId);
    s->SetTextAlignFlag(kAlignLeftOneLine);
    if (band)
        s->SetBgColor(kBand, 1);
    s->SetTextOffset(offset);
    return s;
}

} // namespace

SF_BEGIN_MSGMAP(CTemplateUsingEventImp)
SF_ON_COMMAND(CTemplateUsingEventImp::ID_OK, OnBtnApply)
SF_ON_COMMAND(CTemplateUsingEventImp::ID_RETURN, ReturnToManager)
SF_ON_COMMAND(CTemplateUsingEventImp::ID_OTHER, OnBtnOtherTemplate)
SF_END_MSGMAP()

std::shared_ptr<CTemplateUsingEventImp> CTemplateUsingEventImp::Create(std::shared_ptr<CTemplateEventImp> owner)
{
    // The local subclass lets std::make_shared reach the private constructor.
    struct Made : CTemplateUsingEventImp {};
    std::shared_ptr<CTemplateUsingEventImp> tab = std::make_shared<Made>();
    tab->m_owner = owner;
    // CreateView calls shared_from_this, so it can run only after the shared_ptr owns the object,
    // which is why it runs here and not in the constructor.
    tab->CreateView();
    return tab;
}

void CTemplateUsingEventImp::CreateView()
{
    std::shared_ptr<CTemplateEventImp> page = m_owner.lock();
    m_pView = CreateSFView(this);
    // If the view fails, no driver or dialogs are made; every later use checks those pointers for
    // null.
    if (!m_pView)
        return;
    m_pView->SetBGClr(kWhite);
    m_pView->SetFrameClr(kBand, 1);
    m_pView->Create(nullptr, L"TemplateUsing", kChild, RECT{100, 0, 1000, 62}, page ? page->GetUIWnd() : nullptr,
                    ID_VIEW);
    const std::shared_ptr<CTemplateUsingEventImp> self = shared_from_this();
    m_pConfigUILogic = CTemplateConfigUILogic::Create(self);
    m_pApplyDlg = CTemplateApplyDlg::Create(self);
    m_pResultDlg = CTemplateApplyResultDlg::Create(self);
}

CTemplateUsingEventImp::~CTemplateUsingEventImp()
{
    // The helpers are dropped here, before the view is released, rather than by member destruction
    // after the body.
    m_pPathDlg.reset();
    m_pApplyDlg.reset();
    m_pResultDlg.reset();
    m_pSummary.reset();
    ReleaseOwnView(this, m_pView);
}

int CTemplateUsingEventImp::OnCreate()
{
    // m_pTitle is made first, so its presence means a repeated OnCreate has nothing to build.
    if (m_pTitle)
        return 1;
    void* wnd = GetUIWnd();
    const RECT none = {0, 0, 0, 0};
    m_pTitle = CreateSFPictureCtrl(nullptr);
    m_pTitle->Create(L"", kChild | kVisible, none, wnd, kNoId);
    m_pTitle->SetImage(L"tittle.png", false);

    CreateSummaryView();

    // The status label starts with no text; UpdateChosenCount at the end of OnCreate writes the
    // count.
    m_pStatus = MakeBandLabel(wnd, L"", true, 20);
    m_pKindCaption = MakeBandLabel(wnd, L"SD Template", false, 10);
    m_pApplyLabel = MakeBandLabel(wnd, L"Apply to Devices", true, 10);

    m_pArrow = CreateSFPictureCtrl(nullptr);
    m_pArrow->Create(L"", kChild | kVisible, none, wnd, kNoId);
    m_pArrow->SetImage(L"toRight.png", false);

    // No sinks: the clicks reach the handlers through the message map.
    const ImageButtonStyle faces
        = dlgkit::ButtonImages(L"btnTem_nor.png", L"btnTem_over.png", L"btnTem_down.png", L"btnTem_dis.png");
    m_pOk = CreateSFButton(nullptr);
    ImageButtonStyle okFaces = faces;
    m_pOk->SetSkin(&okFaces);
    m_pOk->Create(GetLangText(L"OK"), kVisible | kTabStop, RECT{0, 0, kButtonWidth, kButtonHeight}, wnd, ID_OK);
    m_pReturn = CreateSFButton(nullptr);
    ImageButtonStyle returnFaces = faces;
    m_pReturn->SetSkin(&returnFaces);
    m_pReturn->Create(GetLangText(L"Return"), kVisible | kTabStop, RECT{0, 0, kButtonWidth, kButtonHeight}, wnd,
                      ID_RETURN);
    m_pOther = CreateSFButton(nullptr);
    m_pOther->Create(GetLangText(L"Other Template>>"), kVisible | kTabStop, none, wnd, ID_OTHER);
    m_pOther->SetTextAlign(kAlignRightOneLine);

    // The path dialog exists only if the page was alive here; OnBtnOtherTemplate checks for that.
    if (std::shared_ptr<CTemplateEventImp> page = m_owner.lock())
        m_pPathDlg
            = CTempletOptionDlg::Create(page->GetTemplateEdit(), shared_from_this(), CTempletOptionDlg::MODE_OPEN);

    m_pFrame = CreateSFView(nullptr);
    m_pFrame->SetBGClr(kWhite);
    m_pFrame->SetFrameClr(kTreeFrame, 1);
    m_pFrame->Create(nullptr, L"", kChild | kVisible, none, wnd, 0);

    m_pTree = CreateSFTreeCtrl(this);
    m_pTree->Create(kChild | kVisible | kTabStop, none, wnd, ID_TREE, 0, 1);
    UITreeCtrlStyle style = DeviceTreeStyle();
    m_pTree->SetSkin(&style);
    m_pTree->SetObjectName(L"TemplateUsing");
    // The status starts at zero, which reads as "You have choose 0 devices".
    UpdateChosenCount(0);
    return 1;
}

void CTemplateUsingEventImp::OnSize(unsigned, int cx, int cy)
{
    if (!m_pTitle)
        return;
    // Two columns of width w: with cx 1000 and cy 700, w is 460, the title spans x 10 to 470 at y
    // 20 to 50, and the summary spans y 52 to 635.
    const int w = cx / 2 - 40;
    RECT r = {10, 20, 10 + w, 50};
    m_pTitle->MoveWindow(&r);
    const RECT summary = {10, 52, r.right, cy - 65};
    m_rcSummary = summary;
    PlaceSummaryView(summary);
    // The 40-pixel arrow is centred on the summary's height: (583 - 40) / 2 = 271, so its top is
    // at 323, just right of the summary.
    const int arrowTop = summary.top + (summary.bottom - summary.top - 40) / 2;
    m_pArrow->MoveWindow(summary.right + 1, arrowTop, 40, 40);

    // The right column ends 10 pixels from the edge, spanning x 530 to 990 in the same example;
    // the tree sits inside the frame, 1 pixel in on the sides and the bottom.
    r.left = cx - w - 10;
    r.right = r.left + w;
    m_pApplyLabel->MoveWindow(r.left, r.top, w, r.bottom - r.top);
    RECT frame = {r.left, 50, r.right, cy - 65};
    m_pFrame->MoveWindow(&frame);
    RECT tree = {frame.left + 1, frame.top, frame.right - 1, frame.bottom - 1};
    m_pTree->MoveWindow(&tree);

    // The caption and the Other button share the title's row in the left column, each taking half
    // of w rounded up (230 for w 460).
    const int half = w - w / 2;
    m_pKindCaption->MoveWindow(10, r.top, half, r.bottom - r.top);
    m_pOther->MoveWindow(10 + half, r.top, half, r.bottom - r.top);

    // In the bottom 47-pixel band, OK sits against the right edge (left at 844 for cx 1000) and
    // Return sits 10 pixels to its left (left at 679).
    m_pStatus->MoveWindow(1, cy - 47, cx - 2, 45);
    const int okLeft = cx - 1 - kButtonWidth;
    m_pOk->MoveWindow(okLeft, cy - 47, kButtonWidth, kButtonHeight);
    m_pReturn->MoveWindow(okLeft - 10 - kButtonWidth, cy - 47, kButtonWidth, kButtonHeight);
}

std::shared_ptr<CDeviceListUILogic> CTemplateUsingEventImp::DeviceList() const
{
    std::shared_ptr<CTemplateEventImp> page = m_owner.lock();
    // Any link of the page, host and list chain may be gone; a null list makes loading skip the
    // search check and makes OK collect no jobs.
    std::shared_ptr<ITemplateHost> host = page ? page->GetOwner().lock() : nullptr;
    return host ? host->GetDeviceListUILogic() : nullptr;
}

// ---------------------------------------------------------------------------
// The device tree

void CTemplateUsingEventImp::ClearDeviceTree()
{
    if (m_pTree)
        m_pTree->DeleteAllItems();
    // Reports still on their way name numbers that now find nothing.
    m_items.clear();
    m_handles.clear();
    // Recounting after the tree is emptied resets the status to zero.
    UpdateChosenCount(GetCheckedCount());
}

bool CTemplateUsingEventImp::IsDeviceOfTemplateKind(const DEVICE_SEARCH_INFO& record) const
{
    // The device type field is bounded like the other fields; if the template kind is unknown,
    // every device is refused.
    const std::string type = FieldText(record.szDeviceType, sizeof record.szDeviceType);
    switch (m_nTemplateKind) {
    case KIND_IPC:
        return IsIPCFamily(type);
    case KIND_DVR:
        return IsDVRFamily(type);
    case KIND_NVR:
        return IsNVRFamily(type);
    case KIND_SD:
        return IsSDFamily(type);
    default:
        return false;
    }
}

void CTemplateUsingEventImp::InsertDevice(const std::wstring& group, const std::string& text, int data)
{
    if (!m_pTree)
        return;
    void* parent = FindOrInsertFamilyGroup(m_pTree, group, kGroupData);
    const std::wstring wide = QString::fromUtf8(text.c_str()).toStdWString();
    void* item = m_pTree->InsertItem(wide.c_str(), parent, SF_TVI_LAST);
    if (item) {
        // The data is the device's index in the device list; OnBtnApply reads it back as that
        // index.
        m_pTree->SetItemData(item, static_cast<unsigned long>(unsigned(data)));
        m_pTree->ExpandTreeItem(parent, 1);
        // Numbers start at 1 and only grow, even across ClearDeviceTree, so ItemHandle can use 0
        // for "none" and an old report never matches a new item.
        const int handle = ++m_nLastHandle;
        m_items[handle] = item;
        m_handles[item] = handle;
    }
    UpdateChosenCount(GetCheckedCount());
}

int CTemplateUsingEventImp::GetCheckedCount() const
{
    int count = 0;
    // Only the second level, the devices under each group, is counted; a checked group node adds
    // nothing.
    for (void* g = m_pTree ? m_pTree->GetRootItem() : nullptr; g; g = m_pTree->GetNextSiblingItem(g))
        for (void* d = m_pTree->GetChildItem(g); d; d = m_pTree->GetNextSiblingItem(d))
            count += m_pTree->GetCheck(d) ? 1 : 0;
    return count;
}

void CTemplateUsingEventImp::UpdateChosenCount(int count)
{
    if (!m_pStatus)
        return;
    // A count of 1 picks the singular key, and any other count, 0 included, picks " devices".
    const std::wstring text = std::wstring(GetLangText(L"You have choose ")) + std::to_wstring(count)
        + GetLangText(count == 1 ? L" device" : L" devices");
    m_pStatus->SetStaticText(text.c_str());
}

int CTemplateUsingEventImp::ItemHandle(void* item) const
{
    auto it = m_handles.find(item);
    // Group nodes and items from elsewhere have no number and give 0.
    return it == m_handles.end() ? 0 : it->second;
}

void* CTemplateUsingEventImp::LiveItem(int handle) const
{
    auto it = m_items.find(handle);
    if (it == m_items.end() || !m_pTree)
        return nullptr;
    // A number whose item the tree no longer holds yields null, so callers never touch a freed
    // item.
    return m_pTree->IsItemInTree(it->second) ? it->second : nullptr;
}

void CTemplateUsingEventImp::OnItemCheckStateChanged(void*, int)
{
    UpdateChosenCount(GetCheckedCount());
}

void CTemplateUsingEventImp::OnItemDbClick(void* item, POINT&)
{
    // Group nodes are recognised by their kGroupData item data and are ignored.
    if (!m_pTree || !m_pTree->IsItemInTree(item) || m_pTree->GetItemData(item) == kGroupData)
        return;
    ShowDeviceResult(item);
}

// ---------------------------------------------------------------------------
// The template

bool CTemplateUsingEventImp::LoadTemplateFile(std::string path)
{
    if (path.empty())
        return false;
    std::shared_ptr<CDeviceListUILogic> list = DeviceList();
    // A search still running on the template page refuses the load, with a message and false.
    if (list && !list->IsSearchIdle(DLP_TEMPLATE)) {
        ShowAttention(L"Searching,please wait...", GetUIWnd());
        return false;
    }
    // The refill comes later, through posted tasks, after the tree was emptied below.
    if (list)
        list->FilterPage(DLP_TEMPLATE);
    // An unknown kind text (0) keeps the previous kind, which starts as KIND_IPC.
    const int kind = KindOf(ReadRecord(path));
    if (kind)
        m_nTemplateKind = kind;
    ClearDeviceTree();
    return true;
}

void CTemplateUsingEventImp::ShowTemplateInfo(std::string path)
{
    if (path.empty()) {
        if (m_pKindCaption)
            m_pKindCaption->SetStaticText(GetLangText(L""));
        ClearSummaryView();
        return;
    }
    const tagTEMPLATEINFO record = ReadRecord(path);
    // An unknown kind leaves the caption as it was, but the summary is still filled from the
    // record.
    if (const wchar_t* caption = CaptionOf(KindOf(record)); caption && m_pKindCaption)
        m_pKindCaption->SetStaticText(GetLangText(caption));
    FillSummaryView(record);
}

void CTemplateUsingEventImp::ResetApplyState()
{
    for (void* g = m_pTree ? m_pTree->GetRootItem() : nullptr; g; g = m_pTree->GetNextSiblingItem(g))
        for (void* d = m_pTree->GetChildItem(g); d; d = m_pTree->GetNextSiblingItem(d))
            m_pTree->SetItemIconBack(d, L"");
    if (m_pConfigUILogic)
        m_pConfigUILogic->ClearJobs();
    UpdateChosenCount(GetCheckedCount());
}

// ---------------------------------------------------------------------------
// Applying

void CTemplateUsingEventImp::OnBtnApply()
{
    // The path comes from SetTemplatePath; if it is empty, nothing was handed over.
    if (m_strTemplatePath.empty()) {
        ShowAttention(L"No template file to apply, please load a template file or edit one!", GetUIWnd());
        return;
    }
    if (!m_pConfigUILogic || !m_pApplyDlg || !m_pTree)
        return;
    // A batch already running refuses a new one.
    if (m_pConfigUILogic->IsBusy()) {
        ShowAttention(L"Setting,please wait...", GetUIWnd());
        return;
    }
    // The job list is rebuilt from scratch, and the icons of every device item, checked or not,
    // are cleared below.
    m_pConfigUILogic->ClearJobs();
    std::shared_ptr<CDeviceListUILogic> list = DeviceList();
    int count = 0;
    for (void* g = m_pTree->GetRootItem(); g; g = m_pTree->GetNextSiblingItem(g)) {
        for (void* d = m_pTree->GetChildItem(g); d; d = m_pTree->GetNextSiblingItem(d)) {
            m_pTree->SetItemIconBack(d, L"");
            // Without a device list no job is added, so the count stays 0 and the "select the
            // devices" message follows.
            if (!m_pTree->GetCheck(d) || !list)
                continue;
            // An index outside the current list, or an address that changed since the
            // item was made, marks a stale item: it is left out.
            const unsigned long index = m_pTree->GetItemData(d);
            std::vector<DEVICE_INFO_PTR>& devices = list->GetDeviceList();
            if (index >= devices.size() || !devices[index])
                continue;
            const DEVICE_INFO& device = *devices[index];
            const DEVICE_SEARCH_INFO& rec = device.stuSearchInfo;
            // The buffer is zero-filled and one wider than kItemTextChars.
            std::vector<wchar_t> text(kItemTextChars + 1, 0);
            m_pTree->GetTreeItemText(d, text.data(), int(text.size()));
            const std::string shown = QString::fromWCharArray(text.data()).toUtf8().toStdString();
            const std::string ip = FieldText(rec.szIP, sizeof rec.szIP);
            // Example: an item showing one address whose list index now holds another address is
            // skipped.
            if (shown != ip)
                continue;
            const int handle = ItemHandle(d);
            // Items without a number cannot be reported back, so they are not sent.
            if (!handle)
                continue;
            // The job carries the item's number, so the driver's reports come back through
            // SetDeviceResultIcon by that number.
            m_pConfigUILogic->AddJob(rec.nPort, ip.c_str(), FieldText(device.szUserName, sizeof device.szUserName),
                                     FieldText(device.szPassword, sizeof device.szPassword),
                                     FieldText(rec.szMac, sizeof rec.szMac).c_str(), handle, device.bProxyLogin);
            ++count;
        }
    }
    if (count == 0) {
        ShowAttention(L"please select the devices you need to apply!", GetUIWnd());
        return;
    }
    // Mode and path are set only once jobs exist; the driver starts later, when the apply dialog
    // calls StartProgressWork.
    m_pConfigUILogic->SetApplyMode(m_nApplyMode);
    m_pConfigUILogic->SetTemplatePath(m_strTemplatePath);
    SetResultDialogTemplate(m_strTemplatePath);
    m_pApplyDlg->SetTotal(count);
    m_pApplyDlg->SetTemplateName(m_strTemplatePath);
    m_pApplyDlg->Reset();
    if (CSFDialog* dialog = m_pApplyDlg->GetDialog()) {
        dialog->CenterWindow(nullptr);
        // The modal loop returns only after the dialog closes, for example through
        // CloseApplyDialog.
        dialog->DoModalDlg();
    }
}

void CTemplateUsingEventImp::StartProgressWork()
{
    if (m_pConfigUILogic)
        m_pConfigUILogic->StartConfig();
}

void CTemplateUsingEventImp::StopProgressWork()
{
    if (m_pConfigUILogic)
        m_pConfigUILogic->Stop();
}

bool CTemplateUsingEventImp::IsProgressWorkBusy()
{
    return m_pConfigUILogic && m_pConfigUILogic->IsBusy();
}

void CTemplateUsingEventImp::SetDeviceResultIcon(int treeItem, TemplateResultFlags flags)
{
    // A report for an item a new search has removed finds nothing and is dropped.
    void* item = LiveItem(treeItem);
    if (!item)
        return;
    // Any flags without the success bit, including flags with no bits set, show the error icon.
    m_pTree->SetItemIconBack(item, TestBitFlag(flags.data(), TEMPLATE_APPLY_SUCCESS) ? L"/ok.png" : L"/error.png");
}

void CTemplateUsingEventImp::SetApplyProgress(int position)
{
    if (m_pApplyDlg)
        m_pApplyDlg->SetProgress(position);
}

void CTemplateUsingEventImp::CloseApplyDialog()
{
    if (m_pApplyDlg && m_pApplyDlg->GetDialog())
        m_pApplyDlg->GetDialog()->MFCCancel();
}

void CTemplateUsingEventImp::ShowDeviceResult(void* item)
{
    const int handle = ItemHandle(item);
    // Comparing LiveItem with item confirms the item is still in the tree under the same number.
    if (!handle || !m_pConfigUILogic || LiveItem(handle) != item)
        return;
    const TemplateResultFlags flags = m_pConfigUILogic->GetResult(handle);
    // A device with the no-result flag opens nothing.
    if (TestBitFlag(flags.data(), TEMPLATE_APPLY_NORESULT))
        return;
    OpenResultDialog(flags);
}

// ---------------------------------------------------------------------------
// Return and another template

void CTemplateUsingEventImp::ReturnToManager()
{
    std::shared_ptr<CTemplateEventImp> page = m_owner.lock();
    std::shared_ptr<CTemplateEditEventImp> editor = page ? page->GetTemplateEdit() : nullptr;
    if (!editor)
        return;
    // While the editor is open, the handed-over file is reloaded into it and the tab stays as it
    // is.
    if (editor->IsEditing() == CTemplateEditEventImp::EDITOR_OPEN) {
        editor->LoadTemplate(m_strTemplatePath);
        return;
    }
    editor->CloseEditor();
    // page cannot be null here, because editor came from it.
    page->ShowUsingTab(0);
}

void CTemplateUsingEventImp::OnBtnOtherTemplate()
{
    if (!m_pPathDlg || !m_pPathDlg->GetDialog())
        return;
    m_pPathDlg->GetDialog()->CenterWindow(nullptr);
    m_pPathDlg->GetDialog()->DoModalDlg();
}

// ---------------------------------------------------------------------------
// The summary view and the result dialog

void CTemplateUsingEventImp::CreateSummaryView()
{
    m_pSummary = CTemplateInfoEventImp::Create(shared_from_this());
}

void CTemplateUsingEventImp::PlaceSummaryView(const RECT& rect)
{
    // The rectangle is converted to a position plus a width and height for MoveWindow.
    if (m_pSummary && m_pSummary->GetView())
        m_pSummary->GetView()->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CTemplateUsingEventImp::FillSummaryView(const tagTEMPLATEINFO& record)
{
    if (m_pSummary)
        m_pSummary->SetTemplateInfo(&record);
}

void CTemplateUsingEventImp::ClearSummaryView()
{
    if (m_pSummary)
        m_pSummary->ClearTemplateInfo();
}

void CTemplateUsingEventImp::SetResultDialogTemplate(const std::string& path)
{
    if (m_pResultDlg)
        m_pResultDlg->SetTemplateFile(path);
}

void CTemplateUsingEventImp::OpenResultDialog(const TemplateResultFlags& flags)
{
    CSFDialog* dialog = m_pResultDlg ? m_pResultDlg->GetDialog() : nullptr;
    if (!dialog)
        return;
    // The apply mode is passed by address together with the device's flags.
    m_pResultDlg->ShowResult(&m_nApplyMode, flags);
    dialog->CenterWindow(nullptr);
    dialog->DoModalDlg();
}

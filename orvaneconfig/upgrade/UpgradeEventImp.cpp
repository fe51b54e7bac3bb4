/*
 * Runs the upgrade page: the list of searched devices, with Browse and Upgrade buttons on each
 * row, a batch button and a count of checked rows. OnCreate makes the controls together with the
 * filter panel, the upgrade scheduler (which reports back through IUpgradePage) and the file
 * dialog, each given a pointer to this page. Stored devices live in m_devices, and the list shows
 * those that pass the filter; a row is matched back to its device by its IP and MAC cells. Every
 * clear, reset or sort raises m_nListGeneration, so a rebuild that spans several event-loop turns
 * can see that it has been overtaken. Upgrades are queued row by row with the row's file path,
 * then started or continued on the scheduler.
 */
#include "UpgradeEventImp.h"

#include <QCoreApplication>
#include <QString>
#include <QTableWidget>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "SFFactory.h"
#include "SFListTree.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "UpgradeFileCheck.h"
#include "UpgradeFileDlg.h"
#include "UpgradeFilterEventImp.h"
#include "UpgradeTypes.h"
#include "UpgradeUILogic.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/ListPageKit.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "controls/SFFileDialog.h"
#include "controls/SFQTButton.h"
#include "lists/SFListNotify.h"
#include "lists/SFQTListCtrl.h"
#include "search/DeviceListUILogic.h"

namespace {

// Style bits passed to the controls' Create calls. A control created without kVisible stays
// hidden, as Import and Export do.
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr int kPageGrey = 0xF5EFED; // red 237, green 239, blue 245
constexpr unsigned kStarColour = 0x8D8DFF; // red 255, green 141, blue 141
constexpr unsigned kCountGrey = 0xB7B7B7;
// kFilterHeight is the band above the list in OnSize. kTabTop is the tabs' height in
// ShowFilterPanel. kCellChars caps the IP and MAC cell reads used to find a row's device.
constexpr int kFilterHeight = 76;
constexpr int kTabTop = 35;
constexpr int kCellChars = 64;

// Titles and width shares (hundredths of the list's width) of the ten columns. Model holds
// the family icon before its text and Version the whole version: they take from NO., IP and
// the file path, whose cell keeps the whole path as its tip.
const wchar_t* const kColumnKeys[CUpgradeEventImp::COL_COUNT]
    = {L"", L"NO.", L"Model", L"IP", L"Version", L"Upgrade File Path", L"Browse", L"Operate", L"Note", L""};
// Note starts hidden, so the shares of the shown columns add up to 99. The tenth column gets width
// 0. For example, a list 984 wide gives Model 984 * 17 / 100 = 167 under OnSize's integer
// division.
const int kColumnShares[CUpgradeEventImp::COL_COUNT] = {5, 6, 17, 14, 15, 20, 11, 11, 17, 0};

// Direction of the IP sort for the whole program; every header sort turns it.
bool g_bIpSortAscending = false;

// Four images for each button, in the order their file names give: normal, hover, pressed and
// disabled.
const wchar_t* const kBatchImages[4]
    = {L"batchupgrade_nor.png", L"batchupgrade_hov.png", L"batchupgrade_pre.png", L"batchupgrade_dis.png"};
const wchar_t* const kInputImages[4] = {L"input_nor.png", L"input_hov.png", L"input_pre.png", L"input_dis.png"};
const wchar_t* const kRowImages[4] = {L"upgrade_n.png", L"upgrade_h.png", L"upgrade_p.png", L"upgrade_d.png"};

} // namespace

SF_BEGIN_MSGMAP(CUpgradeEventImp)
SF_ON_COMMAND(SF_LIST_ID_CHECKALL, OnCheckChanged)
SF_ON_COMMAND(SF_LIST_ID_ROWCHECK, OnCheckChanged)
SF_ON_COMMAND(CUpgradeEventImp::ID_BTN_BATCH, OnBtnBatchUpgrade)
SF_ON_COMMAND(CUpgradeEventImp::ID_BTN_IMPORT, OnBtnImport)
SF_ON_COMMAND(CUpgradeEventImp::ID_BTN_EXPORT, OnBtnExport)
SF_ON_NOTIFY(SF_LVN_HEADERCLICK, CUpgradeEventImp::ID_LIST, OnListSorted)
SF_END_MSGMAP()

// ---- creation -------------------------------------------------------------------------------

std::shared_ptr<CUpgradeEventImp> CUpgradeEventImp::Create(std::weak_ptr<IUpgradeHost> host)
{
    // The page must already belong to a shared pointer before OnCreate runs, because OnCreate uses
    // weak_from_this and shared_from_this. m_host is set first because CreateListPageView takes
    // its parent window from the host.
    std::shared_ptr<CUpgradeEventImp> page(new CUpgradeEventImp);
    page->m_host = std::move(host);
    page->CreateView();
    return page;
}

// Releases the wait dialog first, then drops the file dialog and the filter, which hold pointers
// back to this page, and releases the view last.
CUpgradeEventImp::~CUpgradeEventImp()
{
    ReleaseOwnDialog(m_pWaitBox.get(), m_pWaitDialog);
    m_pFileDlg.reset();
    m_pFilter.reset();
    ReleaseOwnView(this, m_pView);
}

void CUpgradeEventImp::CreateView()
{
    CreateListPageView(this, m_pView, L"Upgrade", PageParentWnd(m_host), ID_VIEW);
}

void CUpgradeEventImp::SetListSkin(ListCtrlStyle& s)
{
    InitBatchListStyle(s);
}

// The title and both tabs are made and then hidden; the Filter tab starts checked. m_pTitle also
// tells OnSize that creation has run. The list sorts by Model, IP and Version, and hides Note. The
// star, count and "selected" labels show the checked-row count that SetCheckedCount writes.
int CUpgradeEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    const RECT tab = {20, 8, 160, 44};

    m_pTitle = CreateSFPictureCtrl(nullptr);
    m_pTitle->Create(L"", kChild | kVisible, RECT{0, 0, 1, 34}, wnd, unsigned(-1));
    m_pTitle->SetImage(L"tittle.png", false);
    m_pTitle->ShowWindow(0);

    ImageRadioBox allSkin = dlgkit::RadioBoxImages(L"tabAll_Check.png", L"tabAll_unCheck.png");
    m_pTabAll = CreateSFRadioBox(this);
    m_pTabAll->SetSkin(&allSkin);
    m_pTabAll->Create(GetLangText(L"All"), kVisible | kTabStop, tab, wnd, ID_TAB_ALL);
    m_pTabAll->SetTextOffset(-100);
    m_pTabAll->ShowWindow(0);

    ImageRadioBox filterSkin = dlgkit::RadioBoxImages(L"tabFilter_Check.png", L"tabFilter_unCheck.png");
    m_pTabFilter = CreateSFRadioBox(this);
    m_pTabFilter->SetSkin(&filterSkin);
    m_pTabFilter->Create(GetLangText(L"Filter"), kVisible | kTabStop, tab, wnd, ID_TAB_FILTER);
    m_pTabFilter->SetTextOffset(-110);
    m_pTabFilter->SetCheck(1);
    m_pTabFilter->ShowWindow(0);

    ImageButtonStyle batch = dlgkit::ButtonImages(kBatchImages);
    m_pBtnBatch = CreateSFButton(this);
    m_pBtnBatch->Create(GetLangText(L"     Batch Upgrade"), kVisible | kTabStop, tab, wnd, ID_BTN_BATCH);
    m_pBtnBatch->SetSkin(&batch);

    const std::weak_ptr<CUpgradeEventImp> self = weak_from_this();
    m_pFilter = CUpgradeFilterEventImp::Create(self);
    m_pUpgradeUILogic = CUpgradeUILogic::Create(std::weak_ptr<IUpgradePage>(self));
    m_pFileDlg = CUpgradeFileDlg::Create(shared_from_this());

    const RECT square = {0, 0, 300, 300};
    m_pBackView = CreateBackdropView(wnd, kPageGrey, kVisible, square);

    ListCtrlStyle style;
    SetListSkin(style);
    DeviceListSetup list;
    list.id = ID_LIST;
    list.style = kVisible | kTabStop | 0x1UL;
    list.reserved = true;
    list.checkImages = HeaderCheckImages();
    list.columnKeys = kColumnKeys;
    list.columnCount = COL_COUNT;
    list.formatColumn = COL_MAC;
    list.sortable = {COL_MODEL, COL_IP, COL_VERSION};
    m_pList = CreateDeviceList(this, wnd, square, style, list);
    m_pList->SetColumnHidden(COL_NOTE, true);
    if (auto* table = dynamic_cast<CSFQTListCtrl*>(m_pList)) {
        // The list refuses a click while its sorting is off; the page says why. The list
        // decided at the click: sorting back on when the box closes sorts nothing.
        QObject::connect(table, &CSFQTListCtrl::HeaderClickRefused, table,
                         [this](int column) { OnHeaderClickedWhileOff(column); });
    }

    m_pStar = CreateSFStatic(this);
    m_pStar->Create(L"*", kVisible, RECT{0, 0, 10, 20}, wnd, 0);
    m_pStar->SetTextAlignFlag(2);
    m_pStar->SetTextColor(kStarColour);
    m_pStar->SetTextBold(1);
    m_pStar->SetTextSize(20);
    m_pCount = CreateSFStatic(this);
    m_pCount->Create(L"0", kVisible, RECT{0, 0, 40, 20}, wnd, 0);
    m_pCount->SetTextAlignFlag(1);
    m_pCount->SetTextColor(kCountGrey);
    m_pCount->SetTextSize(15);
    m_pSelected = CreateSFStatic(this);
    m_pSelected->Create(GetLangText(L"devices ware selected"), kVisible, RECT{0, 0, 200, 20}, wnd, 0);
    m_pSelected->SetTextAlignFlag(0);
    m_pSelected->SetTextColor(kCountGrey);
    m_pSelected->SetTextSize(15);

    // Created without the visible flag: both stay hidden.
    ImageButtonStyle input = dlgkit::ButtonImages(kInputImages);
    m_pBtnImport = CreateSFButton(this);
    m_pBtnImport->Create(GetLangText(L"Import"), 0, RECT{0, 0, 120, 30}, wnd, ID_BTN_IMPORT);
    m_pBtnImport->SetSkin(&input);
    m_pBtnExport = CreateSFButton(this);
    m_pBtnExport->Create(GetLangText(L"Export"), 0, RECT{0, 0, 120, 30}, wnd, ID_BTN_EXPORT);
    m_pBtnExport->SetSkin(&input);
    return 1;
}

// Does nothing until OnCreate has made m_pTitle. Example with w 1000 and h 700: the list sits at
// (8, 76) with size 984 by 571, the backdrop is 1000 by 574, the bottom row is at y 660, and
// Import and Export sit at x 740 and x 870.
void CUpgradeEventImp::OnSize(unsigned, int w, int h)
{
    if (!m_pTitle)
        return;
    if (CSFView* panel = m_pFilter ? m_pFilter->GetView() : nullptr)
        panel->MoveWindow(0, 0, w, kFilterHeight);
    const int listW = w - 16;
    m_pList->MoveWindow(8, kFilterHeight, listW, h - 53 - kFilterHeight);
    m_pBackView->MoveWindow(0, kFilterHeight, w, h - 50 - kFilterHeight);
    m_pBtnBatch->MoveWindow(14, h - 40, 180, 30);
    m_pStar->MoveWindow(214, h - 31, 10, 20);
    m_pCount->MoveWindow(224, h - 31, 40, 20);
    m_pSelected->MoveWindow(264, h - 31, 200, 20);
    m_pBtnImport->MoveWindow(w - 260, h - 40, 120, 30);
    m_pBtnExport->MoveWindow(w - 130, h - 40, 120, 30);
    for (int c = 0; c < COL_COUNT; ++c)
        m_pList->SetColumnWidth(c, listW * kColumnShares[c] / 100);
}

// ---- helpers --------------------------------------------------------------------------------

std::shared_ptr<CDeviceListUILogic> CUpgradeEventImp::ListLogic() const
{
    std::shared_ptr<IUpgradeHost> host = m_host.lock();
    return host ? host->GetDeviceListUILogic() : nullptr;
}

void CUpgradeEventImp::Message(const wchar_t* key)
{
    ShowAttention(key, GetUIWnd());
}

// Writes the number and a label that GetCountLangText picks for that count from the two given
// texts.
void CUpgradeEventImp::SetCheckedCount(int count)
{
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
    if (m_pSelected)
        m_pSelected->SetStaticText(GetCountLangText(count, L"device was selected", L"devices ware selected"));
}

// Reads at most 15 characters into a 16-character buffer. The result is empty when the count label
// has not been made.
std::wstring CUpgradeEventImp::GetCountText() const
{
    wchar_t text[16] = {0};
    if (m_pCount)
        m_pCount->GetStaticText(text, 15);
    return text;
}

std::string CUpgradeEventImp::CellUtf8(int row, int column, int maxChars) const
{
    return ListCellUtf8(m_pList, row, column, maxChars);
}

int CUpgradeEventImp::IsUpgrading() const
{
    return m_pUpgradeUILogic ? m_pUpgradeUILogic->IsUpgrading() : 0;
}

int CUpgradeEventImp::IsSendingFile() const
{
    return m_pUpgradeUILogic ? m_pUpgradeUILogic->IsSendingFile() : 0;
}

int CUpgradeEventImp::IsSorting() const
{
    // An import adds rows across turns of the event loop like a rebuild; an export copies
    // them so.
    return (m_pList && m_pList->IsSorting()) || m_bRebuilding || m_pImport || m_pExport ? 1 : 0;
}

void CUpgradeEventImp::DisConnect(int taskIndex, LONG loginHandle)
{
    if (m_pUpgradeUILogic)
        m_pUpgradeUILogic->DisConnect(taskIndex, loginHandle);
}

// ---- the device list ------------------------------------------------------------------------

void CUpgradeEventImp::ResetDeviceList()
{
    // Raising the generation makes any rebuild in progress stop at its next row. Besides the rows
    // and checks, this clears the filter keyword, turns header sorting back on without its
    // indicator, and drops the stored devices and the IP marks.
    ++m_nListGeneration;
    if (m_pList) {
        m_pList->DeleteAllItems();
        m_pList->SetAllCheck(0);
    }
    if (m_pFilter)
        m_pFilter->ClearKeyword();
    SetHeaderSortEnable(true);
    if (m_pList)
        m_pList->SetSortIndicatorShown(0);
    SetCheckedCount(0);
    m_devices.clear();
    m_ipMarks.Reset();
}

// A null device is ignored. The device goes to the store through m_ipMarks; no row is inserted
// here.
void CUpgradeEventImp::AddDeviceInfo(const DEVICE_INFO* device)
{
    if (!device)
        return;
    m_ipMarks.Add(m_devices, *device);
}

// Tests in order: the IP version (0 accepts any), the device family masked with the type filter,
// then the keyword. The keyword is upper-cased and searched in the type, the version and the IP;
// an empty keyword passes.
bool CUpgradeEventImp::IsMatchFilter(const DEVICE_SEARCH_INFO* r)
{
    if (!r || !m_pFilter)
        return false;
    const int version = m_pFilter->GetIpVersionFilter();
    if (version != 0 && r->iIPVersion != version)
        return false;
    const std::string type = FieldString(r->szDeviceType, sizeof r->szDeviceType);
    if ((GetDevFamily(type) & m_pFilter->GetDevTypeFilter()) == 0)
        return false;
    const std::string keyword = UpperCopy(m_pFilter->GetKeyword());
    if (keyword.empty())
        return true;
    // The type is searched as the device reports it, the version and IP in upper case.
    for (const std::string& text : {type, UpperCopy(FieldString(r->szDevSoftVersion, sizeof r->szDevSoftVersion)),
                                    UpperCopy(FieldString(r->szIP, sizeof r->szIP))})
        if (text.find(keyword) != std::string::npos)
            return true;
    return false;
}

// Appends at the end of the list; NO. is row + 1, so the first row shows 1. Callers pass the
// device's IP-conflict flag as highlight. The third parameter is ignored.
void CUpgradeEventImp::InsertDevice(const DEVICE_SEARCH_INFO* r, bool highlight, int)
{
    if (!m_pList || !r)
        return;
    const int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    m_pList->SetItemCheckWidget(row, COL_CHECK, check);
    SetListItemInt(m_pList, row, COL_NO, row + 1);
    SetListItemTextA(m_pList, row, COL_MODEL, FieldString(r->szDetailType, sizeof r->szDetailType).c_str());
    SetListItemTextA(m_pList, row, COL_IP, FieldString(r->szIP, sizeof r->szIP).c_str());
    SetListItemTextA(m_pList, row, COL_VERSION, FieldString(r->szDevSoftVersion, sizeof r->szDevSoftVersion).c_str());
    SetListItemText(m_pList, row, COL_PATH, L"");
    AddRowControls(*r, row);
    m_pList->SetTableItemColor(row);
    if (highlight)
        m_pList->SetRowColor(row);
    SetListItemTextA(m_pList, row, COL_MAC, FieldString(r->szMac, sizeof r->szMac).c_str());
}

// Rows past the list's end are skipped. The family icon is set only when the family has one.
// Upgrade is shown and progress hidden, the same state that SetBtnState(row, true) gives.
void CUpgradeEventImp::AddRowControls(const DEVICE_SEARCH_INFO& r, int row)
{
    if (row >= m_pList->GetItemCount())
        return;
    if (const wchar_t* icon = GetDevFamilyIcon(GetDevFamily(FieldString(r.szDeviceType, sizeof r.szDeviceType))))
        m_pList->SetItemIcon(row, COL_MODEL, GetSkinPath(icon).c_str());
    ImageButtonStyle images = dlgkit::ButtonImages(kRowImages);
    std::wstring browse = GetLangText(L"Browse");
    m_pList->AddOperateBtn(row, COL_BROWSE, browse.c_str(), ID_ROW_BROWSE, images, 84, 23);
    std::wstring upgrade = GetLangText(L"Upgrade");
    m_pList->AddOperateBtn(row, COL_OPERATE, upgrade.c_str(), ID_ROW_UPGRADE, images, 76, 23);
    m_pList->SetItemShow(row, COL_OPERATE, ID_ROW_PROGRESS, false);
    m_pList->SetItemShow(row, COL_OPERATE, ID_ROW_UPGRADE, true);
}

// Compares at most 63 characters of each IP cell.
void CUpgradeEventImp::SetRowColorByIp(std::string ip)
{
    HighlightFirstRowWithIp(m_pList, COL_IP, ip, 63);
}

// Like ResetDeviceList, but it keeps the stored devices, the filter keyword and the sort state.
// The generation still rises, so a running rebuild stops.
void CUpgradeEventImp::ClearDeviceList()
{
    ++m_nListGeneration;
    if (m_pList) {
        m_pList->DeleteAllItems();
        m_pList->SetAllCheck(0);
    }
    SetCheckedCount(0);
}

void CUpgradeEventImp::FilterDeviceList()
{
    // Inserting a row runs no events, so the stored devices stay as they are meanwhile.
    for (const DEVICE_INFO& d : m_devices)
        if (IsMatchFilter(&d.stuSearchInfo))
            InsertDevice(&d.stuSearchInfo, d.bIPConflict);
}

// Refuses with a message while the page's search is busy. Otherwise it logs out the logins the
// scheduler kept before the list logic filters the page again, and returns 1.
int CUpgradeEventImp::ApplyFilter()
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic)
        return 0;
    if (!logic->IsSearchIdle(DLP_UPGRADE)) {
        Message(L"Searching,please wait...");
        return 0;
    }
    if (m_pUpgradeUILogic)
        m_pUpgradeUILogic->LogoutAll();
    logic->FilterPage(DLP_UPGRADE);
    return 1;
}

// A negative row gives -1 without reading any cell.
int CUpgradeEventImp::FindDeviceIndex(int row)
{
    if (row < 0)
        return -1;
    return FindListedDevice(m_devices, CellUtf8(row, COL_IP, kCellChars), CellUtf8(row, COL_MAC, kCellChars));
}

void CUpgradeEventImp::OnCheckChanged()
{
    SetCheckedCount(CountCheckedRows(m_pList));
}

bool CUpgradeEventImp::RefuseWhileUpgrading()
{
    // Refresh (the tool bar), the filter and the hidden tabs ask the same getter and say the
    // same: the queue may go only when no task waits or holds a place.
    if (!IsUpgrading())
        return false;
    Message(L"Now upgrading,please wait...");
    return true;
}

// Says nothing while a rebuild or an import is under way. Otherwise the message appears only if an
// upgrade is running.
void CUpgradeEventImp::OnHeaderClickedWhileOff(int)
{
    if (m_bRebuilding || m_pImport)
        return;
    RefuseWhileUpgrading();
}

// The captured generation ends the loop as soon as a reset, clear or another sort raises it.
// Example with order {2, 0, 1}: i 0 inserts the old device 2; reorder then turns m_devices into
// [old 2, old 0, old 1, later devices], so i 1 inserts m_devices[1], the old device 0. byIp
// applies only with the IP-version filter at 4 and a click on the IP column. When the loop ends
// with a single row or none, the reorder runs after it. A finished rebuild clears all checks.
void CUpgradeEventImp::OnListSorted(int* column, unsigned)
{
    // Events run between the re-inserted rows; a sort arriving then would rebuild from
    // the half-filled list and drop the rest of the devices.
    if (!column || !m_pList || m_bRebuilding || m_pImport || m_pExport)
        return;
    if (m_pUpgradeUILogic)
        m_pUpgradeUILogic->LogoutAll();
    // A refill running between the re-inserted rows finds every device, and this rebuild
    // gives way to it. Devices the search adds meanwhile go behind them and keep the places
    // of the ones before.
    const bool byIp = m_pFilter && m_pFilter->GetIpVersionFilter() == 4 && *column == COL_IP;
    const std::vector<size_t> order
        = OrderForHeaderSort(m_pList, COL_IP, COL_MAC, kCellChars, m_devices, byIp, g_bIpSortAscending);
    const size_t count = order.size();
    const size_t listed = m_devices.size();
    const unsigned generation = ++m_nListGeneration;
    m_bRebuilding = true;
    // The stored devices take the new order in the second turn: moving thousands of 5 KB
    // records costs as much as the rest of the sort's turn. A refill in the first turn finds
    // them all, in the old order, and ends this rebuild.
    bool reordered = false;
    auto reorder = [&] {
        KeepInOrderAndLater(m_devices, order, listed);
        m_ipMarks.Reset();
        reordered = true;
    };
    for (size_t i = 0; i < count && generation == m_nListGeneration; ++i) {
        if (i == 1)
            reorder();
        const DEVICE_INFO& d = m_devices[reordered ? i : order[i]];
        InsertDevice(&d.stuSearchInfo, d.bIPConflict);
        QCoreApplication::processEvents();
    }
    m_bRebuilding = false;
    if (generation != m_nListGeneration)
        return;
    if (!reordered)
        reorder();
    m_pList->SetAllCheck(0);
    SetCheckedCount(0);
}

// ---- what the scheduler asks ----------------------------------------------------------------

void CUpgradeEventImp::SetBtnState(int row, bool enable)
{
    // Enabling shows Upgrade, hides the progress bar and sets progress back to 0. Disabling shows
    // the progress bar in place of Upgrade.
    if (!m_pList)
        return;
    m_pList->SetBtnEnable(row, enable);
    m_pList->SetItemShow(row, COL_OPERATE, ID_ROW_UPGRADE, enable);
    m_pList->SetItemShow(row, COL_OPERATE, ID_ROW_PROGRESS, !enable);
    if (enable)
        m_pList->SetProgress(row, 0, ID_ROW_PROGRESS);
}

void CUpgradeEventImp::SetProgress(int row, int value)
{
    if (m_pList)
        m_pList->SetProgress(row, value, ID_ROW_PROGRESS);
}

// The result icon sits in the IP column, and this removes it.
void CUpgradeEventImp::ResetUpgradeResult(int row)
{
    if (m_pList)
        m_pList->DeleteOneOperateBtn(row, COL_IP, ID_ROW_RESULT);
}

// Disabling leaves the caption unchanged; only enabling writes "  Stop upgrading".
void CUpgradeEventImp::SetStartState(bool enable)
{
    if (!m_pBtnBatch)
        return;
    m_pBtnBatch->EnableWindow(enable);
    if (enable)
        m_pBtnBatch->SetWindowTextW(GetLangText(L"  Stop upgrading"));
}

// Only true tells the host that the upgrade module has stopped and restores the caption; false
// just disables the button.
void CUpgradeEventImp::SetStopState(bool enable)
{
    if (m_pBtnBatch)
        m_pBtnBatch->EnableWindow(enable);
    if (!enable)
        return;
    if (std::shared_ptr<IUpgradeHost> host = m_host.lock())
        host->OnModuleStopped(IPageHost::MODULE_UPGRADE);
    if (m_pBtnBatch)
        m_pBtnBatch->SetWindowTextW(GetLangText(L"Batch Upgrade"));
}

void CUpgradeEventImp::ResetBatchCaption()
{
    if (m_pBtnBatch)
        m_pBtnBatch->SetWindowTextW(GetLangText(L"Batch Upgrade"));
}

void CUpgradeEventImp::SetInstallWait()
{
    if (!m_pBtnBatch)
        return;
    m_pBtnBatch->EnableWindow(true);
    m_pBtnBatch->SetWindowTextW(GetLangText(L"Batch Upgrade"));
}

void CUpgradeEventImp::SetHeaderSortEnable(bool enable)
{
    if (m_pList)
        m_pList->SetHeaderSortEnable(enable ? 1 : 0);
}

// Marks devices in the list logic's own store, not in m_devices. The IP must match exactly, the
// MAC matches in upper case, and every matching device gets bRefreshVersion.
void CUpgradeEventImp::MarkDeviceUpgraded(const char* ip, const char* mac)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic || !ip || !mac)
        return;
    const std::string IP = ip;
    const std::string MAC = UpperCopy(mac);
    for (const DEVICE_INFO_PTR& d : logic->GetDeviceList()) {
        if (!d)
            continue;
        const DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        if (FieldString(r.szIP, sizeof r.szIP) == IP && UpperCopy(FieldString(r.szMac, sizeof r.szMac)) == MAC)
            d->bRefreshVersion = true;
    }
}

bool CUpgradeEventImp::GetStartState() const
{
    return m_pBtnBatch && m_pBtnBatch->IsEnabled();
}

// Gives -1 when the list is not the Qt table, the row is out of range, the cell has no widget or
// the cell has no Upgrade button. Otherwise it gives 1 only when that button is both visible and
// enabled.
int CUpgradeEventImp::GetBtnState(int row) const
{
    auto* table = dynamic_cast<CSFQTListCtrl*>(m_pList);
    if (!table || row < 0 || row >= table->rowCount())
        return -1;
    QWidget* cell = table->CellWidget(row, COL_OPERATE);
    if (!cell)
        return -1;
    for (CSFQTButton* b : cell->findChildren<CSFQTButton*>())
        if (b->GetID() == ID_ROW_UPGRADE)
            return !b->isHidden() && b->isEnabled() ? 1 : 0;
    return -1;
}

// ---- the hidden tabs ------------------------------------------------------------------------

void CUpgradeEventImp::RADIO_OnClicked(int checked, int id, POINT)
{
    // Checking Filter unchecks All and shows the panel. Checking All unchecks Filter, hides the
    // panel and resets the filter. Unchecking All checks it again, so All cannot be turned off on
    // its own.
    if (RefuseWhileUpgrading())
        return;
    if (unsigned(id) == ID_TAB_FILTER) {
        m_pTabAll->SetCheck(checked ? 0 : 1);
        ShowFilterPanel(checked != 0);
    } else if (unsigned(id) == ID_TAB_ALL) {
        if (checked) {
            m_pTabFilter->SetCheck(0);
            ShowFilterPanel(false);
            if (m_pFilter)
                m_pFilter->ResetFilter();
        } else {
            m_pTabAll->SetCheck(1);
        }
    }
}

// Example with the client rectangle {0, 0, 800, 600}: shown, the panel is at (2, 35) with size 794
// by 60, and the list starts at 95 with height 600 - 2 - 95 = 503. Hidden, the list starts at 35
// with height 563.
void CUpgradeEventImp::ShowFilterPanel(bool show)
{
    RECT client = {0, 0, 0, 0};
    if (m_pView)
        m_pView->GetViewClientRect(&client);
    client.left += 2;
    client.right -= 4;
    CSFView* panel = m_pFilter ? m_pFilter->GetView() : nullptr;
    int listTop = client.top + kTabTop;
    if (show && panel) {
        panel->MoveWindow(client.left, client.top + kTabTop, client.right - client.left, 60);
        panel->ShowWindow(1);
        listTop = client.top + kTabTop + 60;
    } else if (panel) {
        panel->ShowWindow(0);
    }
    if (m_pList)
        m_pList->MoveWindow(client.left, listTop, client.right - client.left, client.bottom - 2 - listTop);
}

// ---- upgrades -------------------------------------------------------------------------------

int CUpgradeEventImp::FindRowDevice(int row) const
{
    // Takes the first stored device whose IP matches exactly and whose MAC matches in lower case;
    // -1 when there is none.
    const std::string ip = CellUtf8(row, COL_IP, 63);
    const std::string mac = LowerCopy(CellUtf8(row, COL_MAC, 63));
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const DEVICE_SEARCH_INFO& r = m_devices[i].stuSearchInfo;
        if (FieldString(r.szIP, sizeof r.szIP) == ip && LowerCopy(FieldString(r.szMac, sizeof r.szMac)) == mac)
            return int(i);
    }
    return -1;
}

// Returns false when the row's device is not stored. Otherwise it passes the port, IP,
// credentials, lower-case MAC, row, path and proxy flag to the scheduler, which callers have
// checked exists, and writes "Waiting..." into the Note cell.
bool CUpgradeEventImp::QueueRow(int row, const std::string& path)
{
    const int index = FindRowDevice(row);
    if (index < 0)
        return false;
    const DEVICE_INFO& d = m_devices[size_t(index)];
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    m_pUpgradeUILogic->AddUpgradeTask(
        r.nPort, FieldString(r.szIP, sizeof r.szIP).c_str(), FieldString(d.szUserName, sizeof d.szUserName).c_str(),
        FieldString(d.szPassword, sizeof d.szPassword).c_str(), LowerCopy(FieldString(r.szMac, sizeof r.szMac)).c_str(),
        row, path, d.bProxyLogin);
    m_pList->SetItemText(row, COL_NOTE, GetLangText(L"Waiting..."));
    return true;
}

// While an upgrade runs, the button acts as stop. A pending stop gets a message, a finished stop
// whose devices still install is refused, and otherwise the user is asked, with answer 2
// cancelling. With no upgrade running, at least one checked row is required; the file dialog then
// gets the count and runs modally.
void CUpgradeEventImp::OnBtnBatchUpgrade()
{
    if (!m_pUpgradeUILogic || !m_pList)
        return;
    if (m_pUpgradeUILogic->IsUpgrading()) {
        if (m_pUpgradeUILogic->IsStopPending()) {
            Message(L"Stopping,please waiting...");
            return;
        }
        // The stop has done its work; what still holds a place installs and cannot be
        // stopped: the same answer as Refresh, sort and filter give.
        if (m_pUpgradeUILogic->IsStopping()) {
            RefuseWhileUpgrading();
            return;
        }
        if (ShowAttention(L"Are you to stop the Upgrade ?", GetUIWnd(), MSGBOX_OKCANCEL) == 2)
            return;
        // The batch may have ended while the question was up: OK then stops nothing, nor a
        // batch the user starts before a needless stop would come back.
        if (m_pUpgradeUILogic->IsUpgrading())
            m_pUpgradeUILogic->Stop();
        return;
    }
    const int count = CountCheckedRows(m_pList);
    if (count == 0) {
        Message(L"Please select a upgrade device.");
        return;
    }
    if (!m_pFileDlg || !m_pFileDlg->GetDialog())
        return;
    m_pFileDlg->SetDeviceCount(count);
    m_pFileDlg->GetDialog()->CenterWindow(nullptr);
    m_pFileDlg->GetDialog()->DoModalDlg();
}

// Each checked row with a stored device loses its result icon and its buttons, shows the path with
// the file name as its tip, and is queued. The scheduler is then started, the caption turns to
// stop, and header sorting goes off.
void CUpgradeEventImp::StartBatchUpgrade(std::string path)
{
    if (!m_pUpgradeUILogic || !m_pList)
        return;
    const std::wstring widePath = QString::fromStdString(path).toStdWString();
    const std::wstring name = QString::fromStdString(GetFileNameFromPath(path)).toStdWString();
    // Logins the last batch kept for a reconnection close before its queue goes.
    m_pUpgradeUILogic->LogoutAll();
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        // A row without its device gets no task; its buttons stay, or nothing would bring
        // them back.
        if (!m_pList->IsCheck(row) || FindRowDevice(row) < 0)
            continue;
        m_pList->DeleteOneOperateBtn(row, COL_IP, ID_ROW_RESULT);
        SetBtnState(row, false);
        m_pList->SetItemText(row, COL_PATH, widePath.c_str());
        m_pList->SetToolTipText(row, COL_PATH, name.c_str());
        QueueRow(row, path);
    }
    m_pUpgradeUILogic->StartUpgrade(0, FALSE);
    if (m_pBtnBatch)
        m_pBtnBatch->SetWindowTextW(GetLangText(L"  Stop upgrading"));
    SetHeaderSortEnable(false);
}

// Rows outside the list and unknown button ids are ignored.
void CUpgradeEventImp::OnButton(int id, int row)
{
    if (!m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    switch (unsigned(id)) {
    case ID_ROW_BROWSE:
        RowBrowse(row);
        break;
    case ID_ROW_UPGRADE:
        RowUpgrade(row);
        break;
    case ID_ROW_RESULT:
        RowResult(row);
        break;
    default:
        break;
    }
}

// The chooser is filtered to "*.bin" with a 1024-character buffer. The static folder record is
// shared by every row.
void CUpgradeEventImp::RowBrowse(int row)
{
    static wchar_t folderRecord[SF_FOLDER_RECORD_SIZE] = {0};
    wchar_t chosen[1024] = {0};
    if (!SFShowFileDialog(folderRecord, chosen, 1024, 1, 0, nullptr, nullptr, 0x800006, L"*.bin", GetUIWnd()))
        return;
    TakeRowFile(row, QString::fromWCharArray(chosen).toStdString());
}

void CUpgradeEventImp::TakeRowFile(int row, const std::string& utf8Path)
{
    if (!m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    // The check shows its own message. Only an accepted file is written into the path cell, with
    // its file name as the tip.
    if (!CheckUpgradeFileOrSay(utf8Path, GetUIWnd()))
        return;
    m_pList->SetItemText(row, COL_PATH, QString::fromStdString(utf8Path).toStdWString().c_str());
    m_pList->SetToolTipText(row, COL_PATH,
                            QString::fromStdString(GetFileNameFromPath(utf8Path)).toStdWString().c_str());
}

// The path is read up to kUpgradePathMaxBytes; an empty cell only prompts the user. A row whose
// device is not stored does nothing. If the scheduler is running and not stopping, UpgradeNext
// takes the new task; otherwise a new start runs.
void CUpgradeEventImp::RowUpgrade(int row)
{
    if (!m_pUpgradeUILogic)
        return;
    // While the stop is under way nothing new starts. Once it has done its work, a device
    // it left installing still holds its place: the row queues behind it.
    if (m_pUpgradeUILogic->IsUpgrading() && m_pUpgradeUILogic->IsStopPending()) {
        Message(L"Stop upgrading,please wait...");
        return;
    }
    const std::string path = CellUtf8(row, COL_PATH, int(kUpgradePathMaxBytes));
    if (path.empty()) {
        Message(L"Please select the upgrade file path.");
        return;
    }
    if (FindRowDevice(row) < 0)
        return;
    m_pList->SetItemShow(row, COL_IP, ID_ROW_RESULT, false);
    QueueRow(row, path);
    // The row's buttons go while its task waits, so a second click cannot queue it twice.
    SetBtnState(row, false);
    if (m_pUpgradeUILogic->IsUpgrading() && !m_pUpgradeUILogic->IsStopping()) {
        m_pUpgradeUILogic->UpgradeNext();
        return;
    }
    // A new start; after a stop the batch button, disabled by it, can stop this row.
    m_pUpgradeUILogic->StartUpgrade(0, FALSE);
    SetStartState(true);
    SetHeaderSortEnable(false);
}

// The result code is the row's item data in column 0; its text goes to the host together with the
// row's IP.
void CUpgradeEventImp::RowResult(int row)
{
    const std::string ip = CellUtf8(row, COL_IP, 63);
    const int code = int(m_pList->GetItemData(row, 0));
    std::wstring operation = GetLangText(L"Upgrade");
    std::wstring result = GetLangText(UpgradeErrorText(code));
    if (std::shared_ptr<IUpgradeHost> host = m_host.lock())
        host->ShowOperateResultText(ip.c_str(), operation, result);
}

// ---- device list exchange -------------------------------------------------------------------

void CUpgradeEventImp::OnBtnExport()
{
    // Requires a checked row. The folder is read from the record at SF_FOLDER_RECORD_OFFSET, up to
    // SF_FOLDER_RECORD_MAX characters, and passed to ExportTo as UTF-8.
    if (CountCheckedRows(m_pList) == 0) {
        Message(L"Please select devices to export.");
        return;
    }
    std::vector<wchar_t> record(SF_FOLDER_RECORD_SIZE, L'\0');
    wchar_t unused[2] = {0};
    if (!SFShowFileDialog(record.data(), unused, 2, 0, 0, nullptr, nullptr, 0x800206, nullptr, GetUIWnd()))
        return;
    const wchar_t* folder = record.data() + SF_FOLDER_RECORD_OFFSET;
    ExportTo(QString::fromWCharArray(folder, int(wcsnlen(folder, SF_FOLDER_RECORD_MAX))).toStdString());
}

// Refused while a search runs, with the message parented to the main window when the host is
// alive. Otherwise an Excel file chosen into a 520-character buffer goes to ImportFrom as UTF-8.
void CUpgradeEventImp::OnBtnImport()
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (logic && logic->IsSearching()) {
        std::shared_ptr<IUpgradeHost> host = m_host.lock();
        ShowAttention(L"Searching,please wait...", host ? host->GetMainWnd() : GetUIWnd());
        return;
    }
    static wchar_t folderRecord[SF_FOLDER_RECORD_SIZE] = {0};
    wchar_t chosen[520] = {0};
    if (!SFShowFileDialog(folderRecord, chosen, 520, 1, 0, nullptr, nullptr, 0x800006, L"*.xls;;*.xlsx",
                          GetUIWnd()))
        return;
    ImportFrom(QString::fromWCharArray(chosen).toStdString());
}

/*
 * Runs the home page's device list. It builds the list, the bottom-bar buttons and the
 * selected-count text, and lays them out from their measured text widths. It also drives
 * searching, filtering, inserting and updating rows, activation, deletion, CSV import and export,
 * details, web login and IP modification. Everything outside the page is reached through m_pHost
 * and the CDeviceListUILogic it returns, and filter choices through m_pFilter, which becomes the
 * filter panel in OnCreate. Most actions first call Busy with a list of tests, so that work
 * already running refuses them with a message. List rows are tied to the logic's device records by
 * their IP and MAC texts (FindDeviceIndex), never by row position.
 */
#include "SearchDevEventImp.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

#include "DetialsDlgEventImp.h"
#include "FilterMainEventImp.h"
#include "ModifyIPFileDlg.h"
#include "ModifyIPUILogic.h"
#include "SFBase.h"
#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFMessageLoop.h"
#include "SFStreamConvert.h"
#include "SFStyle.h"
#include "common/AddrHelper.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/ListPageKit.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/SdkErrorText.h"
#include "common/SlicedWork.h"
#include "common/TextHelper.h"
#include "controls/SFFileDialog.h"
#include "lists/SFListNotify.h"
#include "search/DeviceListCsv.h"
#include "search/DeviceListUILogic.h"

namespace {

// Room a bottom-bar button keeps on each side of its text.
constexpr int kButtonTextMargin = 6;

// Window style flags given to every Create call in this file.
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
// Most addresses a saved IP search range may span. LoadSearchRangeFromSettings falls back to the
// network-card search above this.
constexpr int kMaxSearchCount = 1000;

// Header text keys in column order. The first belongs to the check column and is empty.
const wchar_t* const kColumnKeys[9] = {L"", L"NO.", L"State", L"Type", L"Model", L"IP", L"MAC", L"Version", L"Operate"};
// State holds "Not initialized" and its translations; Type only a short family beside its icon.
const int kColumnShares[9] = {5, 5, 13, 10, 14, 14, 13, 13, 13};

// Busy tests, applied in the order each action names them.
enum BusyTest {
    BUSY_SORTING,
    BUSY_MODIFYING,
    // BUSY_UPGRADE_NOW and BUSY_UPGRADE test the same host state and differ only in the message
    // they show.
    BUSY_UPGRADE_NOW,
    BUSY_UPGRADE,
    BUSY_CONFIGURING,
    BUSY_LOGIN,
    BUSY_MANUALADD,
    BUSY_SEARCHING,
    BUSY_CLOUD_UPGRADE,
    BUSY_CLOUD_DOWNLOAD,
    // Holds while either a cloud upgrade or a cloud download runs, and shows its own message.
    BUSY_CLOUD_OPERATION,
    BUSY_CLOUD_CHECK,
    BUSY_CLOUD_STOPPING,
};

// Process-wide direction of the numeric IP sort; inverted by every header click.
bool g_bSortAscending = false;

std::wstring Wide(const char* utf8, size_t width)
{
    return QString::fromUtf8(utf8, int(strnlen(utf8, width))).toStdWString();
}

// The reverse of Wide. Cell texts and file-dialog paths are turned back into UTF-8 with it before
// they are compared or opened.
std::string Utf8(const std::wstring& w)
{
    return QString::fromStdWString(w).toStdString();
}

// Builds the four image paths of a skin from the stem, each suffix and ".png". The stem "ipadd"
// with kBtnSuffixes gives "ipadd_nor.png" first.
ImageButtonStyle ButtonImages(const wchar_t* stem, const wchar_t* const suffixes[4])
{
    ImageButtonStyle s;
    for (int i = 0; i < 4; ++i)
        s[i] = std::wstring(stem) + suffixes[i] + L".png";
    return s;
}

// Both suffix sets follow the same four-slot order. The bar buttons use the long ones and the
// per-row operate buttons the short ones.
const wchar_t* const kBtnSuffixes[4] = {L"_nor", L"_hov", L"_pre", L"_dis"};
const wchar_t* const kRowSuffixes[4] = {L"_n", L"_h", L"_p", L"_d"};

} // namespace

// ---- creation -------------------------------------------------------------------------

SF_BEGIN_MSGMAP(CSearchDevEventImp)
SF_ON_MESSAGE_RANGE(SF_MSG_COMMAND, 0, SF_LIST_ID_CHECKALL, SF_LIST_ID_ROWCHECK, SF_SIG_VOID, OnCheckChanged)
SF_ON_COMMAND(CMD_ROW_DETAILS, OnRowDetails)
SF_ON_COMMAND(CMD_ROW_WEBLOGIN, OnRowWebLogin)
SF_ON_COMMAND(CMD_ROW_MODIFYIP, OnRowModifyIP)
SF_ON_COMMAND(CMD_ROW_MODIFYRESULT, OnRowModifyResult)
SF_ON_COMMAND(ID_BTN_ACTIVATE, OnBtnActivate)
SF_ON_COMMAND(ID_BTN_MODIFYIP, OnBtnBatchModifyIP)
SF_ON_COMMAND(ID_BTN_MANUALADD, OnBtnManualAdd)
SF_ON_COMMAND(ID_BTN_DELETE, OnBtnDelete)
SF_ON_COMMAND(ID_BTN_IMPORT, OnBtnImport)
SF_ON_COMMAND(ID_BTN_EXPORT, OnBtnExport)
SF_ON_NOTIFY(SF_LVN_CLICK, ID_LIST, OnListItemClick)
SF_ON_NOTIFY(SF_LVN_HEADERCLICK, ID_LIST, OnHeaderClicked)
SF_END_MSGMAP()

std::shared_ptr<CSearchDevEventImp> CSearchDevEventImp::CreateWithHost(std::shared_ptr<IHomeHost> host)
{
    // Builds the page the same way Create does, but with a caller-supplied host instead of one
    // backed by the main frame.
    auto page = std::make_shared<CSearchDevEventImp>();
    page->m_pHost = std::move(host);
    page->LoadSearchRangeFromSettings();
    page->CreateView();
    return page;
}

// Until OnCreate installs the panel, the default filter lets every device through: IP version 10,
// all five family flags (31), both initialisation states (3) and no keyword.
CSearchDevEventImp::CSearchDevEventImp() : m_pFilter(std::make_shared<IHomeFilter>()) {}

CSearchDevEventImp::~CSearchDevEventImp()
{
    m_pDetailsDlg.reset();
    ReleaseOwnView(this, m_pView);
}

void CSearchDevEventImp::SetFilter(std::shared_ptr<IHomeFilter> filter)
{
    // A null filter brings back the let-everything-through default. So m_pFilter is never null,
    // and IsMatchFilter, ResetDeviceList and OnHeaderClicked call it without a check.
    m_pFilter = filter ? std::move(filter) : std::make_shared<IHomeFilter>();
}

void CSearchDevEventImp::LoadSearchRangeFromSettings()
{
    const CConfigRegistry& cfg = CConfigRegistry::Instance();
    // Bit 1 is the broadcast search and bit 2 the IP-range search; both may be set.
    m_nSearchMode = (cfg.SearchBoadcast ? 1 : 0) | (cfg.SearchByIp ? 2 : 0);
    m_nSearchCount = 0;
    m_strSearchStart.clear();
    // Without the range search, the count stays 0 and the start stays empty, beside whatever
    // broadcast bit was set.
    if (!cfg.SearchByIp)
        return;
    // A corrupt settings file must not start thousands of batch threads: the range
    // obeys the search settings dialog's rule, else only the network cards are searched
    // (also when the broadcast search was off, so that the user still finds devices).
    std::string first = Utf8(cfg.SearchIpS), last = Utf8(cfg.SearchIpE);
    uint32_t a = 0, b = 0;
    bool valid = IsValidIPv4(first.c_str()) && IsValidIPv4(last.c_str()) && IPv4StrToUIntEx(first, &a) &&
                 IPv4StrToUIntEx(last, &b) && b >= a && int64_t(b) - int64_t(a) + 1 <= kMaxSearchCount;
    if (!valid) {
        m_nSearchMode = SF_SEARCH_NIC;
        return;
    }
    m_strSearchStart = first;
    // Fits in an int, since the check above caps the count at 1000.
    m_nSearchCount = int(b - a + 1);
}

void CSearchDevEventImp::CreateView()
{
    // If the view cannot be made, the page is left without a window and nothing further is set up
    // here.
    m_pView = CreateSFView(this);
    if (!m_pView)
        return;
    m_pView->SetBGClr(0xFFFFFF);
    m_pView->SetFrameClr(0xFFFFFF, 1);
    RECT rect = {68, 0, 1068, 62};
    // The parent is the host's main window, which is null when the page has no host.
    m_pView->Create(nullptr, L"ModifyIPs", kChild | kVisible, rect, MainWnd(), ID_VIEW);
}

CSFButton* CSearchDevEventImp::MakeButton(const wchar_t* text, unsigned id, const wchar_t* image)
{
    CSFButton* b = CreateSFButton(this);
    RECT r = {0, 0, 100, 30};
    // Texts are translated keys. The 100x30 rectangle is only a starting size, because OnSize
    // places and sizes every bar button.
    b->Create(GetLangText(text), kChild | kVisible, r, GetUIWnd(), id);
    ImageButtonStyle s = ButtonImages(image, kBtnSuffixes);
    b->SetSkin(&s);
    return b;
}

void CSearchDevEventImp::InitListStyle(ListCtrlStyle& s)
{
    InitDeviceListStyle(s, L"FCE2C6");
}

int CSearchDevEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    // The panel gets a weak reference to the page, so it can ask for re-filtering without keeping
    // the page alive. From here on every filter query goes to the panel.
    m_pFilterPanel = CFilterMainEventImp::Create(weak_from_this());
    m_pFilter = m_pFilterPanel;
    // weak_from_this needs the page to be owned by a shared_ptr already, which Create and
    // CreateWithHost arrange before the view, and with it this handler, exists.
    m_pDetailsDlg = CDetialsDlgEventImp::Create(weak_from_this(), wnd);
    // A placeholder rectangle. Every control made here is positioned in OnSize.
    RECT r = {0, 0, 100, 100};
    m_pBackView = CreateBackdropView(wnd, 0xFFFFFF, kChild | kVisible, r);

    ListCtrlStyle style;
    InitListStyle(style);
    DeviceListSetup list;
    list.id = ID_LIST;
    list.style = kChild | kVisible;
    list.checkImages = HeaderCheckImages();
    list.columnKeys = kColumnKeys;
    list.columnCount = 9;
    list.width = 50;
    list.subItemIsColumn = true;
    // Every column from COL_STATE through COL_VERSION can be sorted from its header. The check,
    // number and Operate columns cannot.
    for (int c = COL_STATE; c <= COL_VERSION; ++c)
        list.sortable.push_back(c);
    m_pList = CreateDeviceList(this, wnd, r, style, list);
    m_pList->SetHeaderSortEnable(1);
    m_pList->SetSortIndicatorShown(1);

    m_pBtnActivate = MakeButton(L"Activate", ID_BTN_ACTIVATE, L"modify_initialization");
    m_pBtnModifyIP = MakeButton(L"  Batch Modify IP", ID_BTN_MODIFYIP, L"modify_ip");
    // The IP modification dialog and its logic both get a weak reference to the page as their
    // host.
    m_pModifyIPDlg = CModifyIPFileDlg::Create(weak_from_this());
    m_pModifyIPUILogic = CModifyIPUILogic::Create(weak_from_this());
    m_pStar = CreateSFStatic(this);
    m_pStar->Create(L"*", kChild | kVisible, r, wnd, 0);
    m_pStar->SetTextBold(1);
    m_pStar->SetTextSize(20);
    m_pCount = CreateSFStatic(this);
    m_pCount->Create(L"0", kChild | kVisible, r, wnd, 0);
    m_pCount->SetTextSize(15);
    m_pCountText = CreateSFStatic(this);
    m_pCountText->Create(GetLangText(L"devices ware selected"), kChild | kVisible, r, wnd, 0);
    m_pCountText->SetTextSize(15);
    m_pBtnManualAdd = MakeButton(L"    Manual Add", ID_BTN_MANUALADD, L"ipadd");
    // Leading spaces push each label right of its icon. BarButtonWidth measures them when it
    // widens a button.
    m_pBtnDelete = MakeButton(L"    Delect", ID_BTN_DELETE, L"delect");
    m_pBtnImport = MakeButton(L"    Import", ID_BTN_IMPORT, L"input");
    m_pBtnExport = MakeButton(L"    Export", ID_BTN_EXPORT, L"output");
    // OnSize returns early until this is set, because it uses the controls made above.
    m_bCreated = true;
    return 1;
}

void CSearchDevEventImp::OnSize(unsigned, int w, int h)
{
    if (!m_bCreated)
        return;
    // The filter band takes the top 76 pixels and the button bar the bottom 50. The backdrop fills
    // the space between them.
    if (CSFView* band = m_pFilterPanel ? m_pFilterPanel->GetView() : nullptr)
        band->MoveWindow(0, 0, w, 76);
    m_pBackView->MoveWindow(0, 76, w, h - 76 - 50);
    // The table is inset 8 pixels on each side and ends 53 pixels above the bottom.
    int tableW = w - 16, tableBottom = h - 53;
    m_pList->MoveWindow(8, 76, tableW, tableBottom - 76);
    // The shares add up to 100, so the columns fill the table's width less integer rounding. At
    // tableW 984 the Model column gets 984*14/100 = 137.
    for (int c = 0; c < 9; ++c)
        m_pList->SetColumnWidth(c, tableW * kColumnShares[c] / 100);
    // For a height of 700, tableBottom is 647 and the bar buttons sit at y 660.
    int y = tableBottom + 13, bh = 30;
    const int activate = BarButtonWidth(m_pBtnActivate, 130, bh);
    const int modifyIP = BarButtonWidth(m_pBtnModifyIP, 135, bh);
    m_pBtnActivate->MoveWindow(14, y, activate, bh);
    m_pBtnModifyIP->MoveWindow(24 + activate, y, modifyIP, bh);
    // The star sits 20 pixels past the right edge of the Modify IP button, which spans 24+activate
    // to 24+activate+modifyIP.
    const int star = 44 + activate + modifyIP;
    m_pStar->MoveWindow(star, y, 12, bh);
    m_pCount->MoveWindow(star + 12, y, 40, bh);
    // Right to left, 5 apart.
    int right = w - 25;
    // Each pair gives a button and the width it takes when its text fits. BarButtonWidth may widen
    // it.
    const std::pair<CSFButton*, int> row[] = {
        {m_pBtnDelete, 78}, {m_pBtnManualAdd, 92}, {m_pBtnExport, 105}, {m_pBtnImport, 98}};
    // With w 1000, Delete spans 897 to 975, and right becomes 892 for Manual Add, which then spans
    // 800 to 892.
    for (const auto& [button, usual] : row) {
        const int width = BarButtonWidth(button, usual, bh);
        button->MoveWindow(right - width, y, width, bh);
        right -= width + 5;
    }
    // The count's text takes the room left between the two groups.
    const int textLeft = star + 52;
    // The text starts just past the 40-pixel count. Its width is clamped at 0 when the right-hand
    // group reaches into it.
    m_countTextRect = RECT{textLeft, y, textLeft + std::max(0, right - 5 - textLeft), y + bh};
    FitCountText();
}

void CSearchDevEventImp::FitCountText()
{
    if (!m_pCountText)
        return;
    // Where a wide font leaves too little room, the text is set smaller, and only then
    // shortened with "..." (shown whole as its tip).
    const RECT& r = m_countTextRect;
    const int room = r.right - r.left;
    // A count of exactly 1 picks the singular key; every other count, 0 included, picks the
    // plural.
    const QString full
        = QString::fromWCharArray(GetCountLangText(m_nCountShown, L"device was selected", L"devices ware selected"));
    QString shown = full;
    // Only a Qt widget has a font to measure. Otherwise the full text is set at its current size.
    if (auto* label = dynamic_cast<QWidget*>(m_pCountText)) {
        QFont font = label->font();
        // Tries 15, 13 and 11 pixels in turn and stops at the first size that fits. If none fits,
        // the text stays at 11 pixels and is elided below.
        for (int pixels : {15, 13, 11}) {
            font.setPixelSize(pixels);
            m_pCountText->SetTextSize(pixels);
            if (QFontMetrics(font).horizontalAdvance(full) <= room)
                break;
        }
        // elidedText gives back the full text unchanged when it already fits in room.
        shown = QFontMetrics(font).elidedText(full, Qt::ElideRight, room);
    }
    m_pCountText->SetStaticText(shown.toStdWString().c_str());
    // The tooltip is set only when the text was shortened, and cleared otherwise.
    m_pCountText->SetToolTipText(shown == full ? L"" : full.toStdWString().c_str());
    m_pCountText->MoveWindow(r.left, r.top, room, r.bottom - r.top);
}

int CSearchDevEventImp::BarButtonWidth(CSFButton* button, int usual, int height)
{
    // A button that is not a Qt button keeps its usual width.
    auto* b = dynamic_cast<QAbstractButton*>(button);
    if (!b)
        return usual;
    // The text (leading spaces and all) is centred on the face, whose icon, as wide as the
    // button is high, sits at the left: the text's first letter must clear the icon and its
    // end the right edge. German texts and wider fonts need more than the usual width.
    const QFontMetrics metrics = b->fontMetrics();
    const QString text = b->text();
    const int all = metrics.horizontalAdvance(text);
    int lead = 0;
    while (lead < text.size() && text[lead] == QLatin1Char(' '))
        ++lead;
    const int leading = metrics.horizontalAdvance(text.left(lead));
    // A centred text of width all starts at (W-all)/2, and its first letter, leading pixels
    // further on, must reach the icon's width h. That gives W >= 2h+all-2*leading. With h 30, all
    // 100 and leading 20, that is 120, compared with usual and with 112 from the margins.
    return std::max({usual, 2 * height + all - 2 * leading, all + 2 * kButtonTextMargin});
}

// ---- helpers --------------------------------------------------------------------------

std::shared_ptr<CDeviceListUILogic> CSearchDevEventImp::ListLogic() const
{
    // Null when there is no host or the host has no list logic, so every caller checks the result.
    return m_pHost ? m_pHost->GetDeviceListUILogic() : nullptr;
}

void* CSearchDevEventImp::MainWnd() const
{
    return m_pHost ? m_pHost->GetMainWnd() : nullptr;
}

void CSearchDevEventImp::Message(const wchar_t* key) const
{
    ShowAttention(key, MainWnd());
}

bool CSearchDevEventImp::Busy(std::initializer_list<int> tests)
{
    IHomeHost* h = m_pHost.get();
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    // Each host query answers false when the page has no host.
    auto host = [h](bool (IHomeHost::*query)()) { return h && (h->*query)(); };
    struct Test {
        int id;
        std::function<bool()> holds;
        const wchar_t* text;
    };
    // The table is rebuilt on each call, so every test reads the list, host and logic state as it
    // is at that moment.
    const Test table[] = {
        {BUSY_SORTING,
         [&] { return (m_pList && m_pList->IsSorting()) || host(&IHomeHost::IsUpgradeSorting) || host(&IHomeHost::IsCloudSorting); },
         L"Sorting,please wait..."},
        {BUSY_MODIFYING, [&] { return IsModifyingIP() != 0; }, L"Modifying,please wait..."},
        {BUSY_UPGRADE_NOW, [&] { return host(&IHomeHost::IsUpgrading); }, L"Now upgrading,please wait..."},
        {BUSY_UPGRADE, [&] { return host(&IHomeHost::IsUpgrading); }, L"Upgrading,please wait..."},
        {BUSY_CONFIGURING, [&] { return host(&IHomeHost::IsConfiguring); }, L"Setting,please wait..."},
        {BUSY_LOGIN, [&] { return host(&IHomeHost::IsDevConfigLoading); }, L"Now login,please wait..."},
        {BUSY_MANUALADD, [&] { return logic && logic->IsManualAdding(); }, L"Manual add,please wait..."},
        {BUSY_SEARCHING, [&] { return logic && logic->IsSearching(); }, L"Searching,please wait..."},
        {BUSY_CLOUD_UPGRADE, [&] { return host(&IHomeHost::IsCloudUpgrading); }, L"Upgrading,please wait..."},
        {BUSY_CLOUD_DOWNLOAD, [&] { return host(&IHomeHost::IsCloudDownloading); }, L"Downloading,please wait..."},
        {BUSY_CLOUD_OPERATION,
         [&] { return host(&IHomeHost::IsCloudUpgrading) || host(&IHomeHost::IsCloudDownloading); },
         L"Now operating,please wait..."},
        {BUSY_CLOUD_CHECK, [&] { return host(&IHomeHost::IsCloudChecking); }, L"Now checking,please wait..."},
        {BUSY_CLOUD_STOPPING, [&] { return host(&IHomeHost::IsCloudStopping); }, L"Upgrade stoping,please wait..."},
    };
    // Walks the tests in the caller's order, so the first listed test that holds decides the
    // single message shown and makes Busy return true.
    for (int t : tests)
        for (const Test& entry : table)
            if (entry.id == t && entry.holds()) {
                Message(entry.text);
                return true;
            }
    return false;
}

void CSearchDevEventImp::SetCountLabel(int count)
{
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
    // The text needs refitting only when the count crosses between singular and plural: 1 to 2
    // refits, 2 to 3 does not.
    const bool refit = (count == 1) != (m_nCountShown == 1);
    m_nCountShown = count;
    // Before the first layout the text has no room yet; the layout fits it then.
    if (refit && m_countTextRect.bottom > 0)
        FitCountText();
}

int CSearchDevEventImp::GetCheckedCount() const
{
    return CountCheckedRows(m_pList);
}

void CSearchDevEventImp::EnableBatchButtons(bool enable)
{
    // The state is remembered as well as applied. Buttons not yet created are skipped.
    m_bBatchButtons = enable;
    for (CSFButton* b : {m_pBtnImport, m_pBtnExport, m_pBtnModifyIP})
        if (b)
            b->EnableWindow(enable ? 1 : 0);
}

int CSearchDevEventImp::IsModifyingIP() const
{
    // Answers 0 when there is no modify logic.
    return m_pModifyIPUILogic ? m_pModifyIPUILogic->IsModifying() : 0;
}

void CSearchDevEventImp::EnableHeaderSort(bool enable)
{
    if (m_pList)
        m_pList->SetHeaderSortEnable(enable ? 1 : 0);
}

// ---- search ---------------------------------------------------------------------------

void CSearchDevEventImp::SetSearchRange(int mode, int count, std::string start)
{
    // Stored as given, without the range check LoadSearchRangeFromSettings applies.
    m_nSearchMode = mode;
    m_nSearchCount = count;
    m_strSearchStart = std::move(start);
}

void CSearchDevEventImp::RefreshSearch()
{
    // The first group is checked before the upgrade queue is emptied. The second group is checked
    // only afterwards, so failing it leaves the queue already cleared.
    if (Busy({BUSY_SORTING, BUSY_MODIFYING, BUSY_UPGRADE_NOW}))
        return;
    if (m_pHost)
        m_pHost->ClearUpgradeQueue();
    if (Busy({BUSY_CONFIGURING, BUSY_LOGIN, BUSY_MANUALADD, BUSY_SEARCHING, BUSY_CLOUD_OPERATION, BUSY_CLOUD_CHECK,
              BUSY_CLOUD_STOPPING}))
        return;
    // Cloud upgrade work and the IP modification's device set are reset before a new search fills
    // the list.
    if (m_pHost)
        m_pHost->ResetCloudUpgradeWork();
    if (m_pModifyIPUILogic)
        m_pModifyIPUILogic->ClearDevices();
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic)
        return;
    // A search the logic refuses to start is reported as one already in progress.
    if (!logic->StartSearch(SF_SEARCHTYPE(m_nSearchMode), m_nSearchCount, m_strSearchStart))
        Message(L"Searching,please wait...");
}

void CSearchDevEventImp::StartManualAddSearch(std::string ip)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    // A manual add searches a range of exactly one address. A refusal is reported as a manual add
    // in progress.
    if (logic && !logic->StartSearch_ManulAdd(SF_SEARCH_IPRANGE, 1, ip))
        Message(L"Manual add,please wait...");
}

int CSearchDevEventImp::ApplyFilter()
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    // Filtering waits until the search is idle. A return of 0 tells the caller that nothing was
    // filtered.
    if (!logic || !logic->IsSearchIdle(0))
        return 0;
    logic->FilterPage(0);
    return 1;
}

// ---- rows -----------------------------------------------------------------------------

void CSearchDevEventImp::ResetDeviceList()
{
    if (!m_pList)
        return;
    // Unlike ClearDeviceList, this also empties the keyword, turns header sorting back on and
    // hides the sort indicator.
    m_pList->DeleteAllItems();
    m_pList->SetAllCheck(0);
    m_pFilter->ClearKeyword();
    m_pList->SetHeaderSortEnable(1);
    m_pList->SetSortIndicatorShown(0);
    SetCountLabel(0);
}

void CSearchDevEventImp::ClearDeviceList()
{
    if (!m_pList)
        return;
    m_pList->DeleteAllItems();
    m_pList->SetAllCheck(0);
    SetCountLabel(0);
}

bool CSearchDevEventImp::IsMatchFilter(const DEVICE_SEARCH_INFO* r)
{
    if (!r)
        return false;
    int version = m_pFilter->GetIpVersionFilter();
    // 10 means any IP version; otherwise the record's version, 4 or 6, must match it exactly.
    if (version != 10 && version != r->iIPVersion)
        return false;
    // The device passes only if its family value shares a bit with the chosen mask. With only IPC
    // and DVR ticked the mask is 1|4 = 5.
    if (!(GetDevFamily(std::string(r->szDeviceType, strnlen(r->szDeviceType, sizeof r->szDeviceType))) &
          m_pFilter->GetDevTypeFilter()))
        return false;
    // An uninitialised device counts as 1 and an initialised one as 2, tested against the 1/2/3
    // choice.
    if (!((IsDevUninit(r->byInitStatus) ? 1 : 2) & m_pFilter->GetInitStateFilter()))
        return false;
    // The keyword is cut to 63 bytes and upper-cased. It is then sought as a substring in each
    // upper-cased field below, and one hit in any field is enough.
    std::string keyword = UpperCopy(m_pFilter->GetKeyword().substr(0, 63));
    if (keyword.empty())
        return true;
    for (const char* text : {r->szGateway, r->szSerialNo, r->szMac, r->szDeviceType, r->szDevSoftVersion, r->szIP,
                             r->szDetailType})
        if (UpperCopy(text).find(keyword) != std::string::npos)
            return true;
    return false;
}

void CSearchDevEventImp::InsertDevice(const DEVICE_SEARCH_INFO* r, bool highlight)
{
    if (!m_pList || !r)
        return;
    // Type and model are fixed-width fields, read up to their array size.
    std::string type(r->szDeviceType, strnlen(r->szDeviceType, sizeof r->szDeviceType));
    std::string model(r->szDetailType, strnlen(r->szDetailType, sizeof r->szDetailType));
    std::string cls = GetDevClass(type, model);
    // A device whose type and model map to no class is left out of the list.
    if (cls.empty())
        return;
    // Rows are always appended, and the number column shows their 1-based position.
    int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    m_pList->SetItemCheckWidget(row, COL_CHECK, check);
    bool uninit = IsDevUninit(r->byInitStatus);
    m_pList->SetItemText(row, COL_NO, std::to_wstring(row + 1).c_str());
    m_pList->SetItemText(row, COL_STATE, GetLangText(uninit ? L"Not initialized" : L"Initialized"));
    m_pList->SetItemText(row, COL_TYPE, Wide(cls.c_str(), cls.size()).c_str());
    m_pList->SetItemText(row, COL_MODEL, Wide(r->szDetailType, sizeof r->szDetailType).c_str());
    m_pList->SetItemText(row, COL_IP, Wide(r->szIP, sizeof r->szIP).c_str());
    m_pList->SetItemText(row, COL_MAC, Wide(r->szMac, sizeof r->szMac).c_str());
    std::wstring version;
    // The version column gets a "V" prefix only when the record has a version, and is empty
    // otherwise.
    if (r->szDevSoftVersion[0])
        version = L"V" + Wide(r->szDevSoftVersion, sizeof r->szDevSoftVersion);
    m_pList->SetItemText(row, COL_VERSION, version.c_str());
    SetRowButtons(row, r);
    m_pList->SetTableItemColor(row);
    // highlight colours the row. OnHeaderClicked passes the record's IP-conflict flag here.
    if (highlight)
        m_pList->SetRowColor(row);
    // An uninitialised row stays disabled until SetDeviceInitialized enables it.
    if (uninit)
        m_pList->SetRowEnable(row, false);
    // The IP Modification and Details operate buttons appear only for IPv4 devices.
    m_pList->SetItemShow(row, COL_OPERATE, CMD_ROW_MODIFYIP, r->iIPVersion == 4);
    m_pList->SetItemShow(row, COL_OPERATE, CMD_ROW_DETAILS, r->iIPVersion == 4);
}

void CSearchDevEventImp::SetRowButtons(int row, const DEVICE_SEARCH_INFO* r)
{
    // Only families that have an icon get one in the Type column.
    if (const wchar_t* icon = GetDevFamilyIcon(GetDevFamily(r->szDeviceType)))
        m_pList->SetItemIcon(row, COL_TYPE, GetSkinPath(icon).c_str());
    ImageButtonStyle ip = ButtonImages(L"list_ip", kRowSuffixes);
    ImageButtonStyle details = ButtonImages(L"digital", kRowSuffixes);
    ImageButtonStyle web = ButtonImages(L"ie", kRowSuffixes);
    std::wstring t1 = GetLangText(L"IP Modification"), t2 = GetLangText(L"Details"), t3 = GetLangText(L"Web Login");
    m_pList->SetItemWidget(row, COL_OPERATE, t1.c_str(), t2.c_str(), t3.c_str(), ip, details, web);
}

bool CSearchDevEventImp::RowMatches(int row, const DEVICE_SEARCH_INFO& r, bool lowerMac)
{
    // Reading at most 63 characters into zeroed 64-wide buffers keeps both texts terminated.
    wchar_t mac[64] = {0}, ip[64] = {0};
    m_pList->GetItemText(row, COL_MAC, mac, 63);
    m_pList->GetItemText(row, COL_IP, ip, 63);
    std::string macText = Utf8(mac);
    // With lowerMac, the cell's MAC is lower-cased before the comparison, for records whose MAC
    // has already been lower-cased. The match is exact on both the MAC and the IP.
    if (lowerMac)
        macText = LowerCopy(macText);
    return macText == r.szMac && Utf8(ip) == r.szIP;
}

void CSearchDevEventImp::HighlightDevice(const std::string& mac, const std::string& ip)
{
    if (!m_pList)
        return;
    // A blank record just carries the two strings into RowMatches. The comparison is
    // case-sensitive here.
    DEVICE_SEARCH_INFO r{};
    CopyFieldText(r.szMac, sizeof r.szMac, mac.c_str(), mac.size());
    CopyFieldText(r.szIP, sizeof r.szIP, ip.c_str(), ip.size());
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        if (RowMatches(row, r, false)) {
            m_pList->SetRowColor(row);
            // Only the first matching row is coloured.
            return;
        }
}

void CSearchDevEventImp::SetDeviceInitialized(DEVICE_SEARCH_INFO* r, bool highlight)
{
    if (!m_pList || !r)
        return;
    // The caller's record has its MAC lower-cased in place, and the rows are compared in lower
    // case, so the letter case of either MAC does not matter.
    std::string mac = LowerCopy(r->szMac);
    CopyFieldText(r->szMac, sizeof r->szMac, mac.c_str(), mac.size());
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        if (!RowMatches(row, *r, true))
            continue;
        m_pList->SetRowEnable(row, true);
        m_pList->SetItemText(row, COL_STATE, GetLangText(L"Initialized"));
        m_pList->SetTableItemColor(row);
        if (highlight)
            m_pList->SetRowColor(row);
        return;
    }
}

// Finds a row's device record by exact IP and case-insensitive MAC, and returns its index in the
// logic's list. It returns -1 for a negative row, a missing list or logic, or no match. Rows are
// rebuilt by sorting and filtering, so their position says nothing about the record.
int CSearchDevEventImp::FindDeviceIndex(int row)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (row < 0 || !m_pList || !logic)
        return -1;
    wchar_t mac[64] = {0}, ip[64] = {0};
    m_pList->GetItemText(row, COL_MAC, mac, 63);
    m_pList->GetItemText(row, COL_IP, ip, 63);
    std::string macText = UpperCopy(Utf8(mac)), ipText = Utf8(ip);
    const std::vector<DEVICE_INFO_PTR>& list = logic->GetDeviceList();
    for (size_t i = 0; i < list.size(); ++i)
        if (ipText == list[i]->stuSearchInfo.szIP && macText == UpperCopy(list[i]->stuSearchInfo.szMac))
            return int(i);
    return -1;
}

void CSearchDevEventImp::OnListItemClick(NMHDR* header, unsigned)
{
    if (!header)
        return;
    int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
    // The row and the record index are kept for the row commands that follow this click. A row
    // without a record sets m_nCurDevice to -1 and keeps the previous IP and port.
    m_nCurRow = row;
    int index = FindDeviceIndex(row);
    m_nCurDevice = index;
    if (index < 0)
        return;
    const DEVICE_SEARCH_INFO& r = ListLogic()->GetDeviceList()[size_t(index)]->stuSearchInfo;
    // The IP and HTTP port are copied for Web Login and for the modify-result dialog.
    CopyFieldText(m_szCurIp, sizeof m_szCurIp, r.szIP, sizeof r.szIP);
    m_nCurHttpPort = r.wHttpPort;
}

void CSearchDevEventImp::OnCheckChanged()
{
    SetCountLabel(GetCheckedCount());
}

void CSearchDevEventImp::OnHeaderClicked(int* column, unsigned)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!column || !m_pList || !logic)
        return;
    // Collects the listed rows with their records, in their current order.
    std::vector<DEVICE_INFO> rows = ListedDevices(m_pList, COL_NO, COL_IP, COL_MAC, logic->GetDeviceList());
    // Only an IP-column click while the filter is IPv4-only re-sorts. Every other click re-lists
    // the rows in the order they already had.
    if (m_pFilter->GetIpVersionFilter() == 4 && *column == COL_IP)
        SortByIpKey(rows, g_bSortAscending);
    // The direction flips on every header click, sorted or not.
    g_bSortAscending = !g_bSortAscending;
    // The modify logic's devices are dropped, because the row numbers it was given change when the
    // list is rebuilt.
    if (m_pModifyIPUILogic)
        m_pModifyIPUILogic->ClearDevices();
    m_pList->DeleteAllItems();
    m_pList->SetAllCheck(0);
    SetCountLabel(0);
    for (const DEVICE_INFO& d : rows) {
        InsertDevice(&d.stuSearchInfo, d.bIPConflict);
        // Lets pending events run between insertions, so the window keeps responding while many
        // rows are reinserted.
        QCoreApplication::processEvents();
    }
}

// ---- actions --------------------------------------------------------------------------

void CSearchDevEventImp::OnBtnActivate()
{
    // Only a running IP modification blocks activation.
    if (Busy({BUSY_MODIFYING}))
        return;
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    std::shared_ptr<CDevInitUILogic> devInit = m_pHost ? m_pHost->GetDevInitUILogic() : nullptr;
    if (!devInit || !m_pList)
        return;
    // The initialisation reports back to this page, cast to its IDevInitHost side.
    devInit->SetHost(std::static_pointer_cast<IDevInitHost>(shared_from_this()));
    devInit->PrepareDevInit(MainWnd());
    int otherNetwork = 0, handedOver = 0;
    for (int r = 0; r < m_pList->GetItemCount(); ++r) {
        if (!m_pList->IsCheck(r))
            continue;
        // Each ticked row loses its earlier result button before a new run.
        m_pList->DeleteOneOperateBtn(r, COL_IP, CMD_ROW_MODIFYRESULT);
        int index = FindDeviceIndex(r);
        if (index < 0)
            continue;
        // logic cannot be null here, since FindDeviceIndex returned a valid index.
        const DEVICE_INFO& d = *logic->GetDeviceList()[size_t(index)];
        if (!IsDevUninit(d.stuSearchInfo.byInitStatus))
            continue;
        // Only a device that answered on one of this computer's network cards can be
        // reached without a login.
        if (d.nSearchSource == 0 || d.bManualAdd) {
            ++otherNetwork;
        } else {
            devInit->AddUninitDevice(&d.stuSearchInfo);
            ++handedOver;
        }
    }
    // The other-network message takes priority over the none-selected one, even when some devices
    // were handed over. With none handed over, the initialisation dialog is never shown.
    if (otherNetwork > 0)
        Message(L"Device in other network can't be initialized.");
    else if (handedOver == 0)
        Message(L"Please select one device that have not been initialized.");
    if (handedOver == 0)
        return;
    devInit->ShowDevInit();
}

void CSearchDevEventImp::ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result)
{
    if (m_pHost)
        m_pHost->ShowOperateResultText(ip, std::move(operation), std::move(result));
}

void CSearchDevEventImp::OnBtnManualAdd()
{
    if (Busy({BUSY_CLOUD_UPGRADE, BUSY_CLOUD_DOWNLOAD, BUSY_CLOUD_CHECK, BUSY_CLOUD_STOPPING, BUSY_SEARCHING,
              BUSY_MANUALADD, BUSY_CONFIGURING, BUSY_MODIFYING, BUSY_UPGRADE}))
        return;
    // A running search is stopped before the manual-add dialog opens.
    if (std::shared_ptr<CDeviceListUILogic> logic = ListLogic())
        logic->StopSearch(0);
    if (m_pHost)
        m_pHost->ShowLoginDevDlg();
}

void CSearchDevEventImp::OnBtnDelete()
{
    if (Busy({BUSY_CLOUD_UPGRADE, BUSY_CLOUD_DOWNLOAD, BUSY_CLOUD_CHECK, BUSY_CLOUD_STOPPING, BUSY_SEARCHING,
              BUSY_MANUALADD, BUSY_CONFIGURING, BUSY_MODIFYING, BUSY_UPGRADE}))
        return;
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic || !m_pList)
        return;
    // With nothing ticked, no search is stopped and no question is asked.
    if (GetCheckedCount() == 0) {
        Message(L"Please select one device to delete at least.");
        return;
    }
    // The search is stopped before the question, and stays stopped if the user cancels.
    logic->StopSearch(0);
    // Only an answer of 1 (OK) goes on to delete.
    if (ShowAttention(L"Are you sure to delete these devices?", MainWnd(), MSGBOX_OKCANCEL) != 1)
        return;
    for (int r = 0; r < m_pList->GetItemCount(); ++r) {
        if (!m_pList->IsCheck(r))
            continue;
        wchar_t mac[64] = {0};
        m_pList->GetItemText(r, COL_MAC, mac, 63);
        // Devices are deleted by their MAC text, and the list is reloaded once after the loop
        // rather than row by row.
        logic->DeleteDevice(mac);
    }
    logic->ReloadDeviceList();
    SetCountLabel(0);
}

bool CSearchDevEventImp::ExportTo(const std::string& utf8Path)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic || !m_pList)
        return false;
    std::string path = utf8Path;
    // A path containing ".csv" anywhere is cut to 519 bytes. Any other path is cut to 515 and
    // given the extension, so "list" becomes "list.csv" and both stay within 519 bytes.
    if (path.find(".csv") == std::string::npos)
        path = path.substr(0, 515) + ".csv";
    else
        path = path.substr(0, 519);
    // The new file is written beside the old one and replaces it only when complete.
    CDeviceListCsv csv(path.c_str());
    bool written = csv.WriteDeviceListHeader();
    const std::vector<DEVICE_INFO_PTR>& list = logic->GetDeviceList();
    // Writing stops at the first failed write. Unticked rows and rows without a record are
    // skipped.
    for (int r = 0; written && r < m_pList->GetItemCount(); ++r) {
        if (!m_pList->IsCheck(r))
            continue;
        int index = FindDeviceIndex(r);
        if (index < 0)
            continue;
        DEVICE_SEARCH_INFO copy = list[size_t(index)]->stuSearchInfo;
        written = csv.WriteDeviceRow(&copy);
    }
    // A failed header, row or commit all end in the same failure message.
    if (!written || !csv.Commit()) {
        Message(L"Export device list failed!");
        return false;
    }
    Message(L"Export device list succeed!");
    return true;
}

void CSearchDevEventImp::OnBtnExport()
{
    // With nothing ticked, no file dialog opens.
    if (GetCheckedCount() == 0) {
        Message(L"Please select devices to export.");
        return;
    }
    wchar_t folder[SF_FOLDER_RECORD_SIZE] = {0}, file[520] = {0};
    // The dialog writes the chosen path into file. Cancelling returns without exporting.
    if (!SFShowFileDialog(folder, file, 520, 1, 0, L"SaveMode", L"", 0x800006, GetLangText(L"CSV files (*.csv)"),
                          MainWnd()))
        return;
    ExportTo(Utf8(file));
}

void CSearchDevEventImp::ImportFrom(const std::string& utf8Path)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    // Returns silently when there is no logic or an import is already running.
    if (!logic || m_pImport)
        return;
    auto job = std::make_shared<ImportJob>();
    // The search number is saved so that ImportNextRow can tell when a new search has begun.
    job->searchNo = logic->GetSearchNo();
    CDeviceListCsv csv(utf8Path.substr(0, 519).c_str());
    // Each row is checked before a record is made for it.
    CsvReadStatus status = csv.ReadDeviceRows([&job](const DEVICE_SEARCH_INFO& row) {
        // Rows without a valid IPv4 address are dropped silently. Rows with initialisation status
        // 255 are dropped but flagged, so the closing message mentions them.
        if (!IsValidIPv4(row.szIP))
            return;
        if (row.byInitStatus == 255) {
            job->lacking = true;
            return;
        }
        job->rows.push_back(DeviceListRow::From(row));
    });
    // Either size limit ends the import before anything is added. The message fills in kMaxRows
    // and kMaxFileBytes in whole megabytes.
    if (status == CSV_READ_TOO_LARGE || status == CSV_READ_TOO_MANY_ROWS) {
        std::wstring text =
            QString::fromWCharArray(GetLangText(L"The file is too large to import: at most %1 devices and %2 MB."))
                .arg(CDeviceListCsv::kMaxRows)
                .arg(CDeviceListCsv::kMaxFileBytes / (1024 * 1024))
                .toStdWString();
        ShowAttentionText(text, MainWnd());
        return;
    }
    // A file holding only flagged rows still goes on, so that its closing message reports them.
    if (job->rows.empty() && !job->lacking) {
        Message(L"No device was imported from the file.");
        return;
    }
    m_pImport = job;
    // The work holds only a weak reference to the page, and stops once the page is destroyed.
    std::weak_ptr<CSearchDevEventImp> page = weak_from_this();
    CSlicedWork::Start([page] {
        std::shared_ptr<CSearchDevEventImp> alive = page.lock();
        // true asks for another slice and false ends the work.
        return alive && alive->ImportNextRow();
    });
}

bool CSearchDevEventImp::ImportNextRow()
{
    // A local copy keeps the job alive after m_pImport is reset below.
    std::shared_ptr<ImportJob> job = m_pImport;
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!job)
        return false;
    if (!logic || logic->GetSearchNo() != job->searchNo) {
        // A search started meanwhile has emptied the list; the rest of the file would
        // only be dropped as answers of an older search.
        m_pImport.reset();
        if (logic)
            logic->SetImporting(false);
        return false;
    }
    // Inserts one device per call and returns true while rows remain. The call that inserts the
    // last row goes on to finish the import.
    if (job->next < job->rows.size()) {
        DEVICE_INFO_PTR d = NewDeviceInfo();
        job->rows[job->next].To(d->stuSearchInfo);
        // Each row is emptied once it has been copied, so its texts are freed as the import
        // proceeds.
        job->rows[job->next++] = DeviceListRow(); // its texts are in the record now
        // Imported records are always IPv4 and carry the search number taken at the start, so they
        // are not dropped as answers of an older search.
        d->stuSearchInfo.iIPVersion = 4;
        d->bySearchNo = job->searchNo;
        logic->Task_InsertDevice(d);
        if (job->next < job->rows.size())
            return true;
    }
    // Also reached at once when the job has no rows, only flagged ones.
    m_pImport.reset();
    logic->SetImporting(false);
    std::wstring text = GetLangText(L"Import device list completed.");
    if (job->lacking)
        text += GetLangText(L"The List has device lack of initialization information.");
    // Posted rather than shown, so the modal box does not open inside the sliced work.
    PostMessageBox(text);
    return false;
}

void CSearchDevEventImp::PostMessageBox(const std::wstring& text)
{
    std::weak_ptr<CSearchDevEventImp> page = weak_from_this();
    // A zero-delay timer shows the box after the current event. If the page is gone by then,
    // nothing is shown.
    QTimer::singleShot(0, [page, text] {
        if (std::shared_ptr<CSearchDevEventImp> alive = page.lock())
            ShowAttentionText(text, alive->MainWnd());
    });
}

void CSearchDevEventImp::OnBtnImport()
{
    // Only searching and manual adding block an import.
    if (Busy({BUSY_SEARCHING, BUSY_MANUALADD}))
        return;
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic || m_pImport)
        return; // one import at a time
    // The importing state is set before the file dialog. It is cleared below unless an import was
    // started, and ImportNextRow clears it when that import ends.
    logic->SetImporting(true);
    wchar_t folder[SF_FOLDER_RECORD_SIZE] = {0}, file[520] = {0};
    if (SFShowFileDialog(folder, file, 520, 1, 0, nullptr, L"", 0x800006, GetLangText(L"CSV files (*.csv)"), MainWnd()))
        ImportFrom(Utf8(file));
    if (!m_pImport) // else the import clears it when its last device is in
        logic->SetImporting(false);
}

void CSearchDevEventImp::OnRowDetails()
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    // m_nCurDevice may come from an earlier click, so it is checked against the list's current
    // size.
    if (!logic || m_nCurDevice < 0 || m_nCurDevice >= int(logic->GetDeviceList().size()) || !m_pDetailsDlg)
        return;
    // A shared pointer to the record itself, so a fetched build date stays in the list for later
    // Details.
    DEVICE_INFO_PTR d = logic->GetDeviceList()[size_t(m_nCurDevice)];
    if (d->nBuildDate == 0)
        FetchBuildDate(*d); // a failure shows what the record holds; the next Details tries again
    m_pDetailsDlg->ShowDevice(&d->stuSearchInfo, d->nBuildDate);
    // Shown modally and centred.
    if (CSFDialog* dlg = m_pDetailsDlg->GetDialog()) {
        dlg->CenterWindow(nullptr);
        dlg->DoModalDlg();
    }
}

bool CSearchDevEventImp::FetchBuildDate(DEVICE_INFO& device)
{
    DEVICE_SEARCH_INFO& rec = device.stuSearchInfo;
    // Local copies of the login fields, each sized like its source.
    char user[sizeof device.szUserName], password[sizeof device.szPassword], ip[sizeof rec.szIP];
    CopyFieldText(user, device.szUserName);
    CopyFieldText(password, device.szPassword);
    CopyFieldText(ip, rec.szIP);
    WORD port = WORD(rec.nPort);
    int error = 0;
    LONG handle = 0;
    // A proxy login goes through the local host on the same port; other devices are logged into at
    // their own IP.
    if (device.bProxyLogin) {
        QXNET_DEVICEINFO_EX info{};
        handle = QXNet_LoginWithMode("127.0.0.1", port, user, password, 19, nullptr, &info, &error);
    } else {
        QXNET_DEVICEINFO info{};
        handle = QXNet_Login(ip, port, user, password, &info, &error);
    }
    // A handle below 1 means the login failed, and the record is left unchanged.
    if (handle < 1)
        return false;
    char answer[1004] = {0};
    int returned = 0;
    // Asks for the version state with a 1000 timeout.
    bool ok = QXNet_QueryDevState(handle, QXDEV_STATE_VERSION, answer, sizeof answer, &returned, 1000);
    if (ok) {
        int date = 0;
        // The build date is copied out with memcpy, so the read does not depend on the answer
        // buffer's alignment.
        memcpy(&date, answer + 216, sizeof date);
        device.nBuildDate = date;
        // Version and serial are filled from the answer only where the search record had none.
        if (!rec.szDevSoftVersion[0])
            CopyFieldText(rec.szDevSoftVersion, sizeof rec.szDevSoftVersion, answer + 88, 128);
        if (!rec.szSerialNo[0])
            CopyFieldText(rec.szSerialNo, sizeof rec.szSerialNo, answer, 48);
    }
    // Logs out whether or not the query succeeded.
    QXNet_Logout(handle);
    return ok;
}

std::string CSearchDevEventImp::WebAddress(const char* ip, int httpPort)
{
    std::string address(ip ? ip : "");
    address = address.substr(0, address.find('/'));
    // Every IPv6 address needs its brackets, not only one written with a prefix.
    std::string url = address.find(':') != std::string::npos ? "http://[" + address + "]" : "http://" + address;
    if (httpPort != 0 && httpPort != 80)
        url += ":" + std::to_string(httpPort);
    return url;
}

void CSearchDevEventImp::OnRowWebLogin()
{
    // Until a row with a record has been clicked, nothing opens.
    if (!m_szCurIp[0])
        return;
    SF_SOFT_BASE::CSFSystem::ShellOpen(WebAddress(m_szCurIp, m_nCurHttpPort).c_str());
}

// ---- IP modification ------------------------------------------------------------------

void CSearchDevEventImp::RunModifyIPDlg(int count, bool single)
{
    if (!m_pModifyIPDlg || !m_pModifyIPDlg->GetDialog())
        return;
    // Remembered so that StartModifyIP knows whether to take the clicked row or every ticked row.
    m_bSingleModify = single;
    m_pModifyIPDlg->SetSelectedCount(count);
    m_pModifyIPDlg->SetSingleMode(single);
    CSFDialog* dlg = m_pModifyIPDlg->GetDialog();
    dlg->CenterWindow(nullptr);
    dlg->DoModalDlg();
}

void CSearchDevEventImp::OnBtnBatchModifyIP()
{
    if (Busy({BUSY_MODIFYING, BUSY_UPGRADE_NOW, BUSY_MANUALADD, BUSY_CLOUD_UPGRADE, BUSY_CLOUD_DOWNLOAD,
              BUSY_CLOUD_CHECK, BUSY_CLOUD_STOPPING}))
        return;
    m_bSingleModify = false;
    int count = GetCheckedCount();
    if (count == 0) {
        Message(L"Please select one device to modify ip at least.");
        return;
    }
    RunModifyIPDlg(count, false);
}

void CSearchDevEventImp::OnRowModifyIP()
{
    if (Busy({BUSY_MODIFYING, BUSY_UPGRADE_NOW, BUSY_LOGIN, BUSY_MANUALADD, BUSY_CLOUD_UPGRADE, BUSY_CLOUD_DOWNLOAD,
              BUSY_CLOUD_CHECK, BUSY_CLOUD_STOPPING}))
        return;
    // Single mode works on the last clicked row, m_nCurRow.
    RunModifyIPDlg(1, true);
}

void CSearchDevEventImp::StartModifyIP(std::string address, std::string mask, std::string gateway, int sameAddress,
                                       int dhcp)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!m_pList || !m_pModifyIPUILogic || !logic)
        return;
    // Header sorting is turned off, since devices are handed over with their row numbers and a
    // sort would rebuild the rows.
    m_pList->SetHeaderSortEnable(0);
    m_pModifyIPUILogic->SetModifyParam(std::move(address), std::move(mask), std::move(gateway), sameAddress, dhcp);
    m_pModifyIPUILogic->ClearDevices();
    const std::vector<DEVICE_INFO_PTR>& list = logic->GetDeviceList();
    if (m_bSingleModify) {
        // The row's earlier result picture in the IP cell is cleared before the new run.
        m_pList->SetItemPicture(m_nCurRow, COL_IP, L"");
        int index = FindDeviceIndex(m_nCurRow);
        if (index >= 0)
            m_pModifyIPUILogic->AddDevice(list[size_t(index)], m_nCurRow);
    } else {
        // Pictures of all ticked rows are cleared first, and the devices are then added in a
        // second pass.
        for (int r = 0; r < m_pList->GetItemCount(); ++r)
            if (m_pList->IsCheck(r))
                m_pList->SetItemPicture(r, COL_IP, L"");
        for (int r = 0; r < m_pList->GetItemCount(); ++r) {
            if (!m_pList->IsCheck(r))
                continue;
            int index = FindDeviceIndex(r);
            if (index >= 0)
                m_pModifyIPUILogic->AddDevice(list[size_t(index)], r);
        }
    }
    m_pModifyIPUILogic->StartModifyIP();
}

void CSearchDevEventImp::OnRowModifyResult()
{
    if (!m_pList || !m_pHost)
        return;
    // The item data of the clicked row holds the result code. 0 shows "Success" and any other code
    // its SDK error text.
    unsigned long code = m_pList->GetItemData(m_nCurRow, 0);
    std::wstring text = code == 0 ? std::wstring(GetLangText(L"Success")) : GetSdkErrorText(unsigned(code));
    m_pHost->ShowOperateResultText(m_szCurIp, GetLangText(L"Modify IPs"), text);
}

void CSearchDevEventImp::StopDeviceSearch()
{
    if (std::shared_ptr<CDeviceListUILogic> logic = ListLogic())
        logic->StopSearch(0);
}

void CSearchDevEventImp::OnModifyIPStopped()
{
    // Passes the modification's stop report on to the host.
    if (m_pHost)
        m_pHost->OnModuleStopped(IPageHost::MODULE_MODIFY_IP);
}

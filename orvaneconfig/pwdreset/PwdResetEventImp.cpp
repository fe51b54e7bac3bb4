/*
 * Runs the password reset page: a filter bar, a device list whose rows carry QR, XML, reset and
 * result buttons, Batch Reset and Import Result.xml buttons, and a count of ticked rows. Search
 * records reach m_devices through AddDeviceInfo and become rows through InsertDevice; m_devices
 * and m_resultShown follow row order and are cleared with every rebuild. Row and batch resets go
 * through the QR dialog or the XML wizard to CPwdResetUILogic, whose results return through
 * SetRowResult, matched by IP and MAC. Create comes first; OnSize waits until OnCreate has made
 * the controls.
 */
#include "PwdResetEventImp.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QString>

#include <algorithm>
#include <cstring>
#include <map>

#include "PwdResetUILogic.h"
#include "RstInfoXml.h"
#include "SFConfigRegistry.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/ListPageKit.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "lists/SFListNotify.h"
#include "search/DeviceListUILogic.h"

namespace {

constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr int kPageGrey = 0xF5EFED; // red 237, green 239, blue 245
constexpr unsigned kStarColour = 0x8D8DFF; // red 255, green 141, blue 141
constexpr unsigned kCountGrey = 0xB7B7B7;
// Row height the row buttons are centred in: a 20-pixel icon gets top (30 - 20) / 2 = 5.
constexpr int kRowHeight = 30;

// One header key per column, in column order; the check column has no caption.
const wchar_t* const kColumnKeys[9] = {L"", L"NO.", L"Model", L"Type", L"IP", L"MAC", L"Version", L"Support",
                                       L"Operate"};
// Percent of the list's width per column; they add up to 96, so a 1000-pixel list gives widths 30,
// 50, 80, 160, 130, 150, 150, 110 and 100, 960 in all.
const int kColumnShares[9] = {3, 5, 8, 16, 13, 15, 15, 11, 10};

// Direction of the numeric IP sort; every header click turns it.
bool g_bSortAscending = false;

std::wstring Wide(const char* utf8, size_t width)
{
    // strnlen stops at width, so a fixed-size field that fills its array without a terminator is
    // still read only within it.
    return QString::fromUtf8(utf8, int(strnlen(utf8, width))).toStdWString();
}

std::string Utf8(const std::wstring& w)
{
    return QString::fromStdWString(w).toStdString();
}

// The notice before a reset, copied: the lookup's buffers are reused.
std::wstring NoticeText()
{
    return GetLangText(L"FindPwdNotice");
}

// The reset ways of a search record.
struct Ways {
    bool qr, xml, newQR, supported;
};

Ways WaysOf(const DEVICE_SEARCH_INFO& r)
{
    // qr covers both mail and phone resets; supported also needs at least one of the three ways,
    // so a device that allows resets but offers none of them counts as unsupported.
    Ways w;
    w.qr = IsResetByMail(r.byPwdResetWay) || IsResetByPhone(r.byPwdResetWay);
    w.xml = IsResetByXml(r.byPwdResetWay, r.byPwdResetAbility);
    w.newQR = IsResetByNewQR(r.byPwdResetWay);
    w.supported = IsPwdResetSupported(r.byInitStatus, r.byPwdResetAbility != 0,
                                      FieldString(r.szDeviceType, sizeof r.szDeviceType))
        && (w.qr || w.xml || w.newQR);
    return w;
}

// Four images per button, going by their file names in the order normal, hover, pressed, disabled.
const wchar_t* const kBatchImages[4] = {L"batchreset_nor.png", L"batchreset_hov.png", L"batchreset_pre.png",
                                        L"batchreset_dis.png"};
const wchar_t* const kResetImages[4] = {L"upgrade_n.png", L"upgrade_h.png", L"upgrade_p.png", L"upgrade_d.png"};
const wchar_t* const kErrorImages[4] = {L"error.png", L"erro_hover.png", L"erro_press.png", L"error.png"};
const wchar_t* const kOkImages[4] = {L"ok.png", L"ok_hover.png", L"ok_press.png", L"ok.png"};
// The QR and XML icons look the same in every state.
const wchar_t* const kQRImages[4] = {L"QR.png", L"QR.png", L"QR.png", L"QR.png"};
const wchar_t* const kOldQRImages[4] = {L"QR_old.png", L"QR_old.png", L"QR_old.png", L"QR_old.png"};
const wchar_t* const kXmlImages[4] = {L"xml.png", L"xml.png", L"xml.png", L"xml.png"};

} // namespace

// Check-all and single-row clicks both recount the ticked rows; a header click rebuilds the rows
// in the new order.
SF_BEGIN_MSGMAP(CPwdResetEventImp)
SF_ON_COMMAND(SF_LIST_ID_CHECKALL, UpdateCheckedCount)
SF_ON_COMMAND(SF_LIST_ID_ROWCHECK, UpdateCheckedCount)
SF_ON_COMMAND(CPwdResetEventImp::ID_BTN_BATCH, OnBtnBatchReset)
SF_ON_COMMAND(CPwdResetEventImp::ID_BTN_IMPORT, OnBtnImportResult)
SF_ON_NOTIFY(SF_LVN_HEADERCLICK, CPwdResetEventImp::ID_LIST, OnListHeaderClicked)
SF_END_MSGMAP()

// ---- creation -------------------------------------------------------------------------------

std::shared_ptr<CPwdResetEventImp> CPwdResetEventImp::Create(std::weak_ptr<IPwdResetHost> host)
{
    // weak_from_this, which OnCreate hands to the filter, the dialogs and the logic, is empty
    // unless a shared_ptr owns the object, so ownership is set up before the view is made.
    std::shared_ptr<CPwdResetEventImp> page(new CPwdResetEventImp);
    page->m_host = std::move(host);
    page->CreateView();
    return page;
}

CPwdResetEventImp::~CPwdResetEventImp()
{
    // The QR dialog and the filter are released before the view they were made under.
    m_pQRDlg.reset();
    m_pFilter.reset();
    ReleaseOwnView(this, m_pView);
}

void CPwdResetEventImp::CreateView()
{
    CreateListPageView(this, m_pView, L"Password Reset", PageParentWnd(m_host), ID_VIEW);
}

void CPwdResetEventImp::InitListStyle(ListCtrlStyle& s)
{
    InitBatchListStyle(s);
}

int CPwdResetEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    const std::weak_ptr<CPwdResetEventImp> self = weak_from_this();
    m_pFilter = CPwdResetFilterEventImp::Create(std::weak_ptr<IPwdResetFilterOwner>(self));
    // Every control starts at this placeholder rectangle; OnSize gives each its place.
    RECT r = {0, 0, 100, 100};
    m_pBackView = CreateBackdropView(wnd, kPageGrey, kChild | kVisible, r);

    ListCtrlStyle style;
    InitListStyle(style);
    DeviceListSetup list;
    list.id = ID_LIST;
    list.style = kChild | kVisible;
    list.checkImages = RowCheckImages();
    list.columnKeys = kColumnKeys;
    list.columnCount = 9;
    list.width = 50;
    list.subItemIsColumn = true;
    // Only the columns from COL_NO to COL_VERSION sort on a header click.
    for (int c = COL_NO; c <= COL_VERSION; ++c)
        list.sortable.push_back(c);
    m_pList = CreateDeviceList(this, wnd, r, style, list);
    m_pList->SetHeaderSortEnable(1);

    // The import button reuses the batch button's images.
    ImageButtonStyle images = dlgkit::ButtonImages(kBatchImages);
    m_pBtnBatch = CreateSFButton(nullptr);
    m_pBtnBatch->Create(GetLangText(L"Batch Reset"), kChild | kVisible, r, wnd, ID_BTN_BATCH);
    m_pBtnBatch->SetSkin(&images);
    m_pStar = CreateSFStatic(this);
    m_pStar->Create(L"*", kChild | kVisible, r, wnd, 0);
    m_pStar->SetTextBold(1);
    m_pStar->SetTextSize(20);
    m_pStar->SetTextColor(kStarColour);
    m_pCount = CreateSFStatic(this);
    m_pCount->Create(L"0", kChild | kVisible, r, wnd, 0);
    m_pCount->SetTextSize(15);
    m_pCount->SetTextColor(kCountGrey);
    m_pCountText = CreateSFStatic(this);
    m_pCountText->Create(GetLangText(L"devices ware selected"), kChild | kVisible, r, wnd, 0);
    m_pCountText->SetTextSize(15);
    m_pCountText->SetTextColor(kCountGrey);
    m_pBtnImport = CreateSFButton(nullptr);
    m_pBtnImport->Create(GetLangText(L"Import Result.xml"), kChild | kVisible, r, wnd, ID_BTN_IMPORT);
    m_pBtnImport->SetSkin(&images);

    // The dialogs and the logic hold the page only by weak pointer, so they do not keep it alive.
    m_pQRDlg = CPwdResetQRDlg::Create(std::weak_ptr<IPwdResetQRDlgOwner>(self), wnd);
    m_pXmlDlg = CPwdResetXmlDlg::Create(std::weak_ptr<IPwdResetXmlDlgOwner>(self), wnd);
    m_pUILogic = CPwdResetUILogic::Create(std::weak_ptr<IPwdResetPage>(self));
    // Set last: OnSize returns early until every control above exists.
    m_bCreated = true;
    return 1;
}

void CPwdResetEventImp::OnSize(unsigned, int w, int h)
{
    if (!m_bCreated)
        return;
    // Worked layout for w 1000, h 600: the filter bar takes the top bar pixels, the backdrop runs
    // down to 550, the list sits 8 pixels in from each side at width 984 and ends 3 pixels above
    // the backdrop's bottom, and the bottom row starts at y 560 with the import button from x 818
    // to 978.
    const int bar = CPwdResetFilterEventImp::kHeight;
    if (CSFView* view = m_pFilter ? m_pFilter->GetView() : nullptr)
        view->MoveWindow(0, 0, w, bar);
    m_pBackView->MoveWindow(0, bar, w, h - 50 - bar);
    const int listW = w - 16;
    m_pList->MoveWindow(8, bar, listW, h - 53 - bar);
    for (int c = 0; c < 9; ++c)
        m_pList->SetColumnWidth(c, listW * kColumnShares[c] / 100);
    const int y = h - 40;
    m_pBtnBatch->MoveWindow(14, y, 160, 30);
    m_pStar->MoveWindow(194, y + 5, 10, 20);
    m_pCount->MoveWindow(204, y, 40, 30);
    m_pCountText->MoveWindow(244, y, 200, 30);
    m_pBtnImport->MoveWindow(w - 182, y, 160, 30);
}

// ---- helpers --------------------------------------------------------------------------------

std::shared_ptr<CDeviceListUILogic> CPwdResetEventImp::ListLogic() const
{
    std::shared_ptr<IPwdResetHost> host = m_host.lock();
    // Null once the host is gone or has no list logic.
    return host ? host->GetDeviceListUILogic() : nullptr;
}

void CPwdResetEventImp::Message(const wchar_t* key)
{
    ShowAttention(key, GetUIWnd());
}

void CPwdResetEventImp::SetCountText(int count)
{
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
    // GetCountLangText picks the singular or plural key by count.
    if (m_pCountText)
        m_pCountText->SetStaticText(GetCountLangText(count, L"device was selected", L"devices ware selected"));
}

int CPwdResetEventImp::GetCheckedCount() const
{
    return CountCheckedRows(m_pList);
}

std::wstring CPwdResetEventImp::GetCountText() const
{
    // A zeroed 16-character buffer read with room for 15, so the text is always terminated.
    wchar_t text[16] = {0};
    if (m_pCount)
        m_pCount->GetStaticText(text, 15);
    return text;
}

void CPwdResetEventImp::UpdateCheckedCount()
{
    SetCountText(GetCheckedCount());
}

bool CPwdResetEventImp::IsBusy()
{
    // Without logic nothing can be running.
    return m_pUILogic && m_pUILogic->IsRunning();
}

// A new reset must not change the engine's devices under a running batch.
bool CPwdResetEventImp::RefuseWhileRunning()
{
    if (!IsBusy())
        return false;
    Message(L"Now upgrading,please wait...");
    return true;
}

int CPwdResetEventImp::FindRow(const std::string& IP, const std::string& MAC) const
{
    // The IP must match exactly and the MAC in any case; the first stored match wins and -1 means
    // none.
    const std::string mac = LowerCopy(MAC);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const DEVICE_SEARCH_INFO& r = m_devices[i].stuSearchInfo;
        if (FieldString(r.szIP, sizeof r.szIP) == IP && LowerCopy(FieldString(r.szMac, sizeof r.szMac)) == mac)
            return int(i);
    }
    return -1;
}

// ---- the list -------------------------------------------------------------------------------

void CPwdResetEventImp::ResetDeviceList()
{
    // Unlike ClearDeviceList, this also empties the filter keyword, turns header sorting back on
    // and hides the sort indicator.
    if (m_pFilter)
        m_pFilter->ClearKeyword();
    if (m_pList) {
        m_pList->DeleteAllItems();
        m_pList->SetAllCheck(0);
        m_pList->SetHeaderSortEnable(1);
        m_pList->SetSortIndicatorShown(0);
    }
    SetCountText(0);
    m_devices.clear();
    m_ipMarks.Reset();
    m_resultShown.clear();
}

void CPwdResetEventImp::ClearDeviceList()
{
    // Keeps the filter keyword and sort state; only the devices, marks, result flags, rows and
    // count go.
    m_devices.clear();
    m_ipMarks.Reset();
    m_resultShown.clear();
    if (m_pList) {
        m_pList->DeleteAllItems();
        m_pList->SetAllCheck(0);
    }
    SetCountText(0);
}

bool CPwdResetEventImp::IsMatchFilter(const DEVICE_SEARCH_INFO* r)
{
    if (!r || !m_pFilter)
        return false;
    // Mask bits as the code tests them: 4 lets unsupported devices through, 1 supported ones with
    // a QR, mail or phone way, 2 supported ones with XML. With mask 1 alone, a device supporting
    // only XML fails here.
    const Ways w = WaysOf(*r);
    const int mask = m_pFilter->GetResetWayFilter();
    const bool way = ((mask & 4) && !w.supported) || ((mask & 1) && w.supported && (w.qr || w.newQR)) ||
                     ((mask & 2) && w.supported && w.xml);
    if (!way)
        return false;
    // An empty keyword lets every device of a passing way through; otherwise the upper-cased
    // keyword must appear in the device type or in the upper-cased version, IP or MAC.
    const std::string keyword = UpperCopy(m_pFilter->GetKeyword());
    if (keyword.empty())
        return true;
    for (const std::string& text :
         {FieldString(r->szDeviceType, sizeof r->szDeviceType),
          UpperCopy(FieldString(r->szDevSoftVersion, sizeof r->szDevSoftVersion)),
          UpperCopy(FieldString(r->szIP, sizeof r->szIP)), UpperCopy(FieldString(r->szMac, sizeof r->szMac))})
        if (text.find(keyword) != std::string::npos)
            return true;
    return false;
}

int CPwdResetEventImp::AddDeviceInfo(const DEVICE_INFO* device)
{
    // Only IPv4 records are stored, returning 1; anything else returns 0. No row is made here.
    if (!device || device->stuSearchInfo.iIPVersion != 4)
        return 0;
    m_ipMarks.Add(m_devices, *device);
    return 1;
}

OperateCtrlDesc CPwdResetEventImp::RowButton(unsigned id, const wchar_t* text, const wchar_t* tip,
                                             const wchar_t* const images[4], int w, int h)
{
    OperateCtrlDesc b;
    b.id = id;
    b.text = text;
    b.hasTip = tip != nullptr;
    // hasTip records whether a tip was given, so the tip text itself is never null.
    b.tip = tip ? tip : L"";
    b.style = dlgkit::ButtonImages(images);
    b.w = w;
    b.h = h;
    // Button captions are white.
    b.textColour = 0xFFFFFF;
    return b;
}

void CPwdResetEventImp::AddRowButtons(int row, const DEVICE_SEARCH_INFO& r, bool supported, bool qr, bool xml,
                                      bool newQR)
{
    if (const wchar_t* icon = GetDevFamilyIcon(GetDevFamily(FieldString(r.szDeviceType, sizeof r.szDeviceType))))
        m_pList->SetItemIcon(row, COL_MODEL, GetSkinPath(icon).c_str());
    // The list makes the buttons when their row is first shown.
    const int iconTop = (kRowHeight - 20) / 2;
    // QR button at x 10 and XML button at x 44 in the Support column, both 20 pixels square and 5
    // from the row top; the image tells the new QR way from the old mail or phone one.
    if (supported && (newQR || qr))
        m_pList->AddOperateCtrlDesc(
            row, COL_SUPPORT, 10, iconTop,
            RowButton(ID_ROW_QR, L"", GetLangText(L"QR"), newQR ? kQRImages : kOldQRImages, 20, 20));
    if (supported && xml)
        m_pList->AddOperateCtrlDesc(row, COL_SUPPORT, 44, iconTop,
                                    RowButton(ID_ROW_XML, L"", GetLangText(L"XML"), kXmlImages, 20, 20));
    std::wstring reset = GetLangText(L"Reset");
    // The Reset button is 76 by 23 with top (30 - 23) / 2 = 3 and is added to every row, supported
    // or not.
    m_pList->AddOperateCtrlDesc(
        row, COL_OPERATE, 10, (kRowHeight - 23) / 2,
        RowButton(ID_ROW_RESET, reset.c_str(), GetLangText(L"Password Reset"), kResetImages, 76, 23));
    // The result icon goes at x 100 in the IP cell and starts hidden until SetRowResult shows it.
    m_pList->AddOperateCtrlDesc(row, COL_IP, 100, (kRowHeight - 16) / 2,
                                RowButton(ID_ROW_RESULT, L"", nullptr, kErrorImages, 16, 16));
    m_pList->ShowOperateCtrl(row, COL_IP, ID_ROW_RESULT, 0);
    if (!supported)
        m_pList->SetRowEnable(row, false);
    // Only supported rows with an XML way can be ticked, since the batch reset runs through the
    // XML wizard.
    m_pList->SetCheckEnable(row, supported && xml);
}

void CPwdResetEventImp::InsertDevice(const DEVICE_SEARCH_INFO* r, bool highlight, bool ticked)
{
    if (!m_pList || !r)
        return;
    // Rows are always appended; the number shown is 1-based.
    const int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    m_pList->SetItemCheckWidget(row, COL_CHECK, check);
    m_pList->SetCheck(row, ticked ? 1 : 0);
    const std::string cls = GetDevClass(FieldString(r->szDeviceType, sizeof r->szDeviceType),
                                        FieldString(r->szDetailType, sizeof r->szDetailType));
    m_pList->SetItemText(row, COL_NO, std::to_wstring(row + 1).c_str());
    m_pList->SetItemText(row, COL_MODEL, Wide(cls.c_str(), cls.size()).c_str());
    m_pList->SetItemText(row, COL_TYPE, Wide(r->szDetailType, sizeof r->szDetailType).c_str());
    m_pList->SetItemText(row, COL_IP, Wide(r->szIP, sizeof r->szIP).c_str());
    m_pList->SetItemText(row, COL_MAC, Wide(r->szMac, sizeof r->szMac).c_str());
    m_pList->SetItemText(row, COL_VERSION, Wide(r->szDevSoftVersion, sizeof r->szDevSoftVersion).c_str());
    const Ways w = WaysOf(*r);
    AddRowButtons(row, *r, w.supported, w.qr, w.xml, w.newQR);
    // m_resultShown grows to cover the new row, and the row starts with no result shown.
    if (m_resultShown.size() <= size_t(row))
        m_resultShown.resize(size_t(row) + 1, false);
    m_resultShown[size_t(row)] = false;
    m_pList->SetTableItemColor(row);
    // Highlighted rows get the row colour over the table colour.
    if (highlight)
        m_pList->SetRowColor(row);
}

void CPwdResetEventImp::SetRowColorByMacIp(const std::string& mac, const std::string& ip)
{
    if (!m_pList)
        return;
    // Cells are read back at most 63 characters and compared as UTF-8 in exact case, unlike
    // FindRow; only the first matching row is coloured.
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        wchar_t macCell[64] = {0}, ipCell[64] = {0};
        m_pList->GetItemText(row, COL_MAC, macCell, 63);
        m_pList->GetItemText(row, COL_IP, ipCell, 63);
        if (Utf8(macCell) == mac && Utf8(ipCell) == ip) {
            m_pList->SetRowColor(row);
            return;
        }
    }
}

bool CPwdResetEventImp::ApplyFilter()
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (!logic)
        return false;
    // While a search for this page is running the filter is refused and the rows stay as they are.
    if (!logic->IsSearchIdle(DLP_PWDRESET)) {
        Message(L"Searching,please wait...");
        return false;
    }
    logic->FilterPage(DLP_PWDRESET);
    return true;
}

void CPwdResetEventImp::OnListHeaderClicked(int* column, unsigned)
{
    if (!column || !m_pList)
        return;
    // Each row takes the first stored device of its IP and MAC (any case).
    std::vector<size_t> order = DevicesInRowOrder(m_pList, COL_IP, COL_MAC, 64, m_devices);
    // Only an IP column click under the IPv4 filter sorts numerically; any other click keeps the
    // order DevicesInRowOrder gave.
    if (m_pFilter && m_pFilter->GetIPVersionFilter() == 4 && *column == COL_IP)
        SortOrderByIpKey(m_devices, order, g_bSortAscending);
    // The old records are read in place, one per turn: copying thousands of 5 KB records up
    // front blocked the window for longer than the rest of the sort.
    std::vector<DEVICE_INFO> before;
    // The swap empties m_devices so it can be refilled in the new order, while before keeps the
    // records being read.
    before.swap(m_devices);
    m_devices.reserve(before.size());
    // The direction turns on every header click, whatever the column, after the IP sort has used
    // it.
    g_bSortAscending = !g_bSortAscending;
    m_pList->DeleteAllItems();
    m_ipMarks.Reset();
    m_resultShown.clear();
    for (size_t i : order) {
        const DEVICE_INFO& d = before[i];
        // Rows come back unticked and highlighted where the device has an IP conflict;
        // processEvents keeps the window answering between rows.
        InsertDevice(&d.stuSearchInfo, d.bIPConflict, false);
        m_devices.push_back(d);
        QCoreApplication::processEvents();
    }
    // Every tick was dropped, so the count goes back to 0.
    m_pList->SetAllCheck(0);
    SetCountText(0);
}

// ---- resets ---------------------------------------------------------------------------------

bool CPwdResetEventImp::AddToEngine(int row)
{
    // row must index m_devices; the engine gets the row together with the device's address, login
    // and reset fields.
    const DEVICE_INFO& d = m_devices[size_t(row)];
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    return m_pUILogic->AddDevice(
        row, r.nPort, FieldString(r.szIP, sizeof r.szIP).c_str(), FieldString(d.szUserName, sizeof d.szUserName),
        FieldString(d.szPassword, sizeof d.szPassword), FieldString(r.szMac, sizeof r.szMac).c_str(),
        FieldString(r.szLocalIP, sizeof r.szLocalIP), r.byPwdResetWay, r.byPwdResetAbility,
        FieldString(r.szSerialNo, sizeof r.szSerialNo));
}

void CPwdResetEventImp::OnButton(int id, int row)
{
    if (!m_pList || row < 0)
        return;
    if (unsigned(id) == ID_ROW_RESULT) {
        // The code SetRowResult stored in the IP cell is read back and turned into its message
        // text for the host.
        wchar_t ip[65] = {0};
        m_pList->GetItemText(row, COL_IP, ip, 64);
        const int code = int(m_pList->GetItemData(row, COL_IP));
        if (std::shared_ptr<IPwdResetHost> host = m_host.lock())
            host->ShowOperateResultText(Utf8(ip).c_str(), GetLangText(L"Password Reset"),
                                        GetLangText(ResetResultKey(code)));
        return;
    }
    // Any other id, a row beyond the stored devices or missing logic ends here.
    if (unsigned(id) != ID_ROW_RESET || size_t(row) >= m_devices.size() || !m_pUILogic)
        return;
    if (RefuseWhileRunning())
        return;
    std::shared_ptr<IPwdResetHost> host = m_host.lock();
    // The user must accept the notice; refusing leaves the engine untouched.
    if (!host || !host->CheckNotice(NoticeText().c_str(), 0))
        return;
    // The old result icon is hidden and the engine emptied, so this reset holds this one device
    // only.
    m_pList->ShowOperateCtrl(row, COL_IP, ID_ROW_RESULT, 0);
    m_resultShown[size_t(row)] = false;
    m_pUILogic->ClearDevices();
    AddToEngine(row);
    const DEVICE_SEARCH_INFO& r = m_devices[size_t(row)].stuSearchInfo;
    const bool own = IsOwnVendor(FieldString(r.szVendor, sizeof r.szVendor), r.byManuFactory != 0);
    const bool phone = IsResetByPhone(r.byPwdResetWay);
    const bool mail = IsResetByMail(r.byPwdResetWay);
    const bool newQR = IsResetByNewQR(r.byPwdResetWay);
    const bool xml = IsResetByXml(r.byPwdResetWay, r.byPwdResetAbility);
    // Without a new QR, phone or mail way the device goes to the XML wizard alone, or gets a
    // message when it has no XML way either; otherwise the QR dialog opens, with the mail tip only
    // for own-vendor phone resets.
    if (!newQR && !phone && !mail) {
        if (xml)
            XmlReset(1, false);
        else
            Message(L"No reset method is supported!");
        return;
    }
    m_pQRDlg->SetResetWay(own, phone, mail, xml, newQR);
    QRReset(FieldString(r.szSerialNo, sizeof r.szSerialNo), own && phone);
}

void CPwdResetEventImp::QRReset(const std::string& serialNumber, int mailTip)
{
    if (!m_pQRDlg || !m_pQRDlg->GetDialog() || !m_pUILogic)
        return;
    // Each description fetch that starts is counted, so InitPwdDescription can drop answers meant
    // for earlier devices.
    if (m_pUILogic->GetPwdDescription())
        ++m_nDescriptionsAsked;
    m_pQRDlg->ShowWaiting(true);
    m_pQRDlg->SetDeviceSN(serialNumber);
    const int result = m_pQRDlg->GetDialog()->DoModalDlg();
    // A result of 2 ends here without a QR reset; the XML wizard follows only when the dialog was
    // switched to XML mode.
    if (result == 2) {
        if (m_pQRDlg->IsXmlMode())
            XmlReset(1, mailTip != 0);
        return;
    }
    char password[33], code[9], phone[16];
    int reservedPhone = 0;
    m_pQRDlg->GetResetParam(password, code, phone, &reservedPhone);
    std::map<std::string, std::vector<std::string>> codes;
    // Only the code is set for the device's serial and the other two entries stay empty; mode 0 is
    // used here, 1 by XmlReset.
    codes[serialNumber] = {code, std::string(), std::string()};
    m_pUILogic->SetResetParam(password, phone, reservedPhone, codes, 0, std::string());
    m_pUILogic->StartPwdReset();
}

void CPwdResetEventImp::OnBtnBatchReset()
{
    if (!m_pList || !m_pUILogic || RefuseWhileRunning())
        return;
    m_pUILogic->ClearDevices();
    int count = 0;
    bool allOwnPhone = true;
    // The loop stops at the shorter of rows and stored devices; every row's old result is hidden,
    // ticked or not.
    for (int row = 0; row < m_pList->GetItemCount() && size_t(row) < m_devices.size(); ++row) {
        m_pList->ShowOperateCtrl(row, COL_IP, ID_ROW_RESULT, 0);
        m_resultShown[size_t(row)] = false;
        if (!m_pList->IsCheck(row))
            continue;
        AddToEngine(row);
        ++count;
        const DEVICE_SEARCH_INFO& r = m_devices[size_t(row)].stuSearchInfo;
        // allOwnPhone stays true only when every ticked device is own-vendor with a phone way; it
        // turns the wizard's mail tip on.
        if (!IsOwnVendor(FieldString(r.szVendor, sizeof r.szVendor), r.byManuFactory != 0)
            || !IsResetByPhone(r.byPwdResetWay))
            allOwnPhone = false;
    }
    // With nothing ticked no notice is asked and nothing starts.
    if (count == 0) {
        Message(L"Please select one device to reset password at least.");
        return;
    }
    std::shared_ptr<IPwdResetHost> host = m_host.lock();
    if (!host || !host->CheckNotice(NoticeText().c_str(), 0))
        return;
    XmlReset(1, allOwnPhone);
}

void CPwdResetEventImp::OnBtnImportResult()
{
    if (RefuseWhileRunning())
        return;
    // Mode 2 starts the wizard at its second step and needs no ticked devices.
    XmlReset(2, false);
}

void CPwdResetEventImp::XmlReset(int mode, bool mailTip)
{
    if (!m_pXmlDlg || !m_pXmlDlg->GetDialog() || !m_pUILogic)
        return;
    if (mode == 1) {
        // The request holds at most 256 devices; more would be cut off without a word.
        if (m_pUILogic->GetDevices().size() > size_t(RSTINFO_REQUEST::kMaxDevices)) {
            Message(L"At most 256 devices can be reset by one request file.");
            return;
        }
        // The XML notice goes through the host with flag 2; its answer does not stop the wizard.
        if (std::shared_ptr<IPwdResetHost> host = m_host.lock())
            host->CheckNotice(std::wstring(GetLangText(L"XMLResetNotice")).c_str(), 2);
        m_pXmlDlg->InitStep(1, mailTip);
    } else {
        m_pXmlDlg->InitStep(2, false);
    }
    CSFDialog* dlg = m_pXmlDlg->GetDialog();
    dlg->CenterWindow(nullptr);
    // A dialog result of 2 ends without a reset.
    if (dlg->DoModalDlg() == 2)
        return;
    std::string password, phone, createTime;
    int reservedPhone = 0;
    std::map<std::string, std::vector<std::string>> codes;
    m_pXmlDlg->GetResetParam(password, phone, &reservedPhone, codes, createTime);
    // The wizard's codes and the file's creation time go to the logic with mode 1.
    m_pUILogic->SetResetParam(password, phone, reservedPhone, codes, 1, createTime);
    m_pUILogic->StartPwdReset();
}

void CPwdResetEventImp::StartGetPwdDescriptionXML()
{
    if (m_pUILogic && m_pUILogic->StartGetPwdDescriptionXML())
        return;
    // No batch started (one runs already): the wizard must not wait for an answer.
    if (m_pXmlDlg) {
        m_pXmlDlg->BackToExportStep();
        m_pXmlDlg->ShowWaiting(false);
    }
}

void CPwdResetEventImp::OnGetDescriptionFinished(std::vector<std::string> qrTexts, int deviceCount)
{
    if (!m_pXmlDlg)
        return;
    // With at least one QR text the request file is written and the wizard moves on to import even
    // if writing failed; the registry flag is set only on success. With none the wizard goes back
    // to the export step.
    const size_t n = qrTexts.size();
    if (n >= 1) {
        if (ExportXml(qrTexts) == 0) {
            CConfigRegistry& reg = CConfigRegistry::Instance();
            reg.PasswordResetXmlFlag = true;
            reg.Save();
        }
        m_pXmlDlg->GotoImportStep();
    } else {
        m_pXmlDlg->BackToExportStep();
    }
    m_pXmlDlg->ShowWaiting(false);
    // The summary sets the devices asked against the texts received, e.g. 3 devices and 2 texts.
    ShowAttentionText(GetDescriptionSummaryText(deviceCount, int(n)), GetUIWnd());
}

int CPwdResetEventImp::ExportXml(const std::vector<std::string>& qrTexts)
{
    const std::string path = m_pXmlDlg ? Utf8(m_pXmlDlg->GetFilePath()) : std::string();
    RSTINFO_REQUEST request;
    // An empty path or more than kMaxDevices texts fails before anything is written.
    if (path.empty() || qrTexts.size() > size_t(RSTINFO_REQUEST::kMaxDevices)) {
        Message(L"Export File Failed.");
        return -1;
    }
    char ip[256] = {0}, mac[256] = {0};
    GetLocalIpMac(ip, mac, sizeof ip, sizeof mac);
    request.IP = ip;
    request.MAC = mac;
    request.deviceCount = int(qrTexts.size());
    for (size_t i = 0; i < qrTexts.size(); ++i)
        request.deviceTexts[i] = qrTexts[i].substr(0, RSTINFO_REQUEST::kMaxTextLength);
    CRstInfoXml xml("");
    if (xml.WriteRequest(request, path) == -1) {
        Message(L"Export File Failed.");
        return -1;
    }
    const std::string key = Utf8(SFGetAppPath() + L"/public.pem");
    // The written file is encrypted in place with public.pem from the application folder; a
    // nonzero result is passed back as the failure code.
    const int result = EncryptXmlEnvelope(path.c_str(), path.c_str(), key.c_str(), "39796011", int(qrTexts.size()));
    if (result != 0) {
        Message(L"Export File Failed.");
        return result;
    }
    // 0 for success, otherwise -1 or the encryption result.
    return 0;
}

void CPwdResetEventImp::GetLocalIpMac(char* IP, char* MAC, int IPSize, int MACSize)
{
    // Copies at most size - 1 bytes and terminates: size 4 and "abcdef" give "abc". A null out or
    // a size of 0 or less leaves nothing written.
    auto copy = [](char* out, int size, const QString& text) {
        if (!out || size <= 0)
            return;
        const QByteArray bytes = text.toUtf8();
        const int n = std::min(int(bytes.size()), size - 1);
        std::memcpy(out, bytes.constData(), size_t(n));
        out[n] = '\0';
    };
    // Every non-loopback IPv4 address is copied over the one before, so the last one listed
    // remains.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isNull() && a != QHostAddress(QHostAddress::LocalHost))
            copy(IP, IPSize, a.toString());
    // The MAC comes from the first interface that is up, running and not loopback; with none, MAC
    // keeps its old contents.
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack)) {
            copy(MAC, MACSize, i.hardwareAddress());
            break;
        }
    }
}

int CPwdResetEventImp::ImportResetFile(std::map<std::string, std::vector<std::string>>& codes,
                                       std::string& createTime)
{
    CRstInfoXml xml(m_pXmlDlg ? Utf8(m_pXmlDlg->GetFilePath()) : std::string());
    // The format is checked before reading; each failure gets its own message and returns 0.
    if (!xml.CheckFormat()) {
        Message(L"XML file's format is error.");
        return 0;
    }
    if (!xml.ReadResult(codes, createTime)) {
        Message(L"Import File Failed.");
        return 0;
    }
    CConfigRegistry& reg = CConfigRegistry::Instance();
    // The flag set by a successful export is cleared once a result file has been read.
    reg.PasswordResetXmlFlag = false;
    reg.Save();
    return 1;
}

bool CPwdResetEventImp::CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes)
{
    if (!m_pList || !m_pUILogic)
        return false;
    // Rows beyond the stored devices are skipped; every row is unticked and its old result hidden
    // before the serials are matched.
    const int rows = std::min(m_pList->GetItemCount(), int(m_devices.size()));
    for (int row = 0; row < rows; ++row) {
        m_pList->SetCheck(row, 0);
        m_pList->ShowOperateCtrl(row, COL_IP, ID_ROW_RESULT, 0);
        m_resultShown[size_t(row)] = false;
    }
    m_pUILogic->ClearDevices();
    int count = 0;
    for (const auto& entry : codes) {
        if (entry.first.empty()) // an entry without a serial names no device
            continue;
        // Each serial ticks and adds only the first row with the same serial; a serial without a
        // row is passed over without a message.
        for (int row = 0; row < rows; ++row) {
            const DEVICE_SEARCH_INFO& r = m_devices[size_t(row)].stuSearchInfo;
            if (FieldString(r.szSerialNo, sizeof r.szSerialNo) != entry.first)
                continue;
            m_pList->SetCheck(row, 1);
            AddToEngine(row);
            ++count;
            break;
        }
    }
    // The wizard and the count label both get the number of devices matched.
    if (m_pXmlDlg)
        m_pXmlDlg->SetDeviceCount(count);
    SetCountText(count);
    if (count == 0) {
        Message(L"Can't find devices of the same serial number.");
        return false;
    }
    return true;
}

void CPwdResetEventImp::CheckSecurityCode(std::string securityCode, std::string phone)
{
    if (m_pUILogic)
        m_pUILogic->CheckSecurityCode(std::move(securityCode), std::move(phone));
}

bool CPwdResetEventImp::IsQRDlgShown() const
{
    return m_pQRDlg && m_pQRDlg->GetDialog() && m_pQRDlg->GetDialog()->IsDlgVisible();
}

void CPwdResetEventImp::InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description,
                                           const std::string& qrText, int result, unsigned long error)
{
    // Answers come in the order they were asked for. One that arrives after its dialog was
    // closed belongs to no device on screen: it must not show its picture or questions in
    // the dialog of the next device.
    if (m_nDescriptionsAsked > 0)
        --m_nDescriptionsAsked;
    // Example: two fetches asked, the first answer brings the counter to 1 and is dropped; the
    // second brings it to 0 and is shown, but only while the QR dialog is visible.
    if (m_nDescriptionsAsked > 0 || !IsQRDlgShown())
        return;
    m_pQRDlg->InitPwdDescription(description, qrText, result, error);
}

void CPwdResetEventImp::CheckSecurityCodeRet(int result, unsigned long error)
{
    // Results for a QR dialog that is no longer visible are dropped.
    if (IsQRDlgShown())
        m_pQRDlg->CheckSecurityCodeRet(result != 0, error);
}

void CPwdResetEventImp::SetRowResult(int, const std::string& IP, const std::string& MAC, int code)
{
    // The row recorded when the batch started may hold another device by now (a header
    // click or a search rebuilds the rows): the device is found again by IP and MAC.
    const int row = FindRow(IP, MAC);
    if (row < 0 || !m_pList || row >= m_pList->GetItemCount())
        return;
    // The code is kept in the IP cell's data, passed through long so OnButton's int cast gives
    // back negative codes such as -1.
    m_pList->SetItemData(row, static_cast<unsigned long>(static_cast<long>(code)), COL_IP);
    // Code 0 shows the OK image, any other code the error image.
    ImageButtonStyle images = dlgkit::ButtonImages(code == 0 ? kOkImages : kErrorImages);
    m_pList->SetBtnCtrlSkin(row, COL_IP, ID_ROW_RESULT, images);
    m_pList->ShowOperateCtrl(row, COL_IP, ID_ROW_RESULT, 1);
    m_resultShown[size_t(row)] = true;
}

bool CPwdResetEventImp::IsResultShown(int row) const
{
    // False for negative rows and rows beyond the stored flags.
    return row >= 0 && size_t(row) < m_resultShown.size() && m_resultShown[size_t(row)];
}

const wchar_t* CPwdResetEventImp::ResetResultKey(int code)
{
    static const wchar_t* const texts[] = {
        L"PwdReset Success",
        L"System error",
        L"Data encryption failed",
        L"The new password does not comply",
        L"Security code error",
        L"Time out",
        L"The password reset is closed",
        L"Cannot find the device with SN",
        L"Security code expiration",
        L"Failed to check security code, you can use local GUI to reset the password",
        L"Failed to check security code, you can use app or tunewerk to reset the password",
        L"Failed to check security code, you can use web to reset the password",
        L"Failed to generate security code",
        L"Failed to get contact information",
        L"Failed to get QR code information",
        L"Cannot reset the uninitialized device",
        L"This contact information is not supported",
        L"The client response time out",
        L"Too many attempts, ban check",
    };
    // -1 gives Unknown error, 0 to 18 index the table (4 gives Security code error), and any other
    // code gives Login failed.
    if (code == -1)
        return L"Unknown error";
    if (code >= 0 && code < int(sizeof texts / sizeof texts[0]))
        return texts[code];
    return L"Login failed.";
}

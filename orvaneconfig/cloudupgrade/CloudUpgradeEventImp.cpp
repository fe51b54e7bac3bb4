/*
 * Runs the cloud-upgrade page, which lists devices with their check, download and upgrade state
 * and drives a check run, batch download, batch upgrade, package import (Get) and export (Save).
 * Create sweeps leftovers in the download folder, builds the page and keeps a weak self-reference,
 * and OnCreate makes the controls, which OnSize places. Rows come from found, stored and remote
 * devices and share one layout: check widget, columns, hidden Mac column, and download and upgrade
 * buttons that ShowStoredState or a check reveals. The tool handlers refuse while searching,
 * importing, checking, downloading, upgrading or saving, and otherwise pass the work to
 * CCloudUpgradeUILogic. m_devices, m_remoteMap and the counters m_nChecking, m_nChecksInFlight and
 * m_nRowsPresent are the state these steps share, and ResetDeviceList clears them all together.
 */
#include "CloudUpgradeEventImp.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "CloudAcountDlg.h"
#include "CloudOfflinePackage.h"
#include "CloudUpgradeUILogic.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFileReplace.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFStreamConvert.h"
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
#include "partialfile.h"
#include "controls/SFFileDialog.h"
#include "lists/SFListNotify.h"
#include "search/DeviceListUILogic.h"
#include "timer/SFTimer.h"

using SF_SOFT_BASE::CSFStreamConvert;
using SF_SOFT_BASE::SF_CP_GBK;

namespace {

// Style bits ORed into the controls' Create calls. The page backdrop takes only kVisible, and the
// list's backdrop adds kChild.
constexpr unsigned long kVisible = 0x10000000UL;
constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kTabStop = 0x00010000UL;
constexpr int kPageGrey = 0xF5EFED; // red 237, green 239, blue 245
constexpr int kWhite = 0xFFFFFF;
constexpr unsigned kLinkBlue = 0xFF0000;
// The most characters read from a list cell when matching IP, MAC or SN, both in CellUtf8 calls
// and in HighlightFirstRowWithIp.
constexpr int kCellChars = 63;
// An offline package refused for its room (diskreserve.h): what it needs, what stays free.
constexpr const wchar_t* kPackageNeedsRoom
    = L"Not enough room: the package needs %1 MB, and %2 MB of the download folder's disk are kept free.";

// Each array gives a button's four images in the order its _n, _h, _p, _d names show, and
// dlgkit::ButtonImages turns the array into a skin. Arrays whose last entry repeats the first keep
// the normal look when disabled.
const wchar_t* const kGetImages[4] = {L"cloud_get_n.png", L"cloud_get_h.png", L"cloud_get_p.png", L"cloud_get_d.png"};
const wchar_t* const kSaveImages[4]
    = {L"cloud_save_n.png", L"cloud_save_h.png", L"cloud_save_p.png", L"cloud_save_d.png"};
const wchar_t* const kToolImages[4] = {L"button_h.png", L"button_h.png", L"button_p.png", L"button_d.png"};
const wchar_t* const kRowImages[4] = {L"upgrade_n.png", L"upgrade_h.png", L"upgrade_p.png", L"upgrade_d.png"};
const wchar_t* const kOkImages[4] = {L"ok.png", L"ok_hover.png", L"ok_press.png", L"ok.png"};
const wchar_t* const kErrorImages[4] = {L"error.png", L"erro_hover.png", L"erro_press.png", L"error.png"};
const wchar_t* const kRefreshImages[4] = {L"uodate_nor.png", L"uodate_hov.png", L"uodate_pre.png", L"uodate_nor.png"};

// "V" and the version, or nothing for an empty version.
std::string VersionCell(const char* version, size_t size)
{
    // FieldString reads at most size bytes, so a version field that fills its buffer without a
    // terminator still yields a bounded string.
    const std::string v = FieldString(version, size);
    // The version is cut to 127 characters before the "V" is added. For example, "2.800.1" gives
    // "V2.800.1", and "" gives an empty cell rather than a lone "V".
    return v.empty() ? std::string() : "V" + v.substr(0, 127);
}

// The multibyte length a path has in code page 936.
size_t Cp936Length(const std::wstring& text)
{
    // Byte length, not character count, is what the fixed multibyte buffers limit. A path of
    // Chinese characters takes about two bytes per character here, while ASCII takes one.
    CSFStreamConvert convert(text.c_str(), SF_CP_GBK);
    return convert.GetMultiByteString().size();
}

std::string Utf8Of(const std::wstring& text)
{
    // toStdString yields UTF-8, which is what access() and the download helpers below are given.
    return QString::fromStdWString(text).toStdString();
}

// A label's width for its text, at least usual.
int FitLabelWidth(CSFStatic* label, int usual)
{
    // Controls that are not QLabels keep the usual width, since only a QLabel's font metrics can
    // be measured here.
    auto* l = dynamic_cast<QLabel*>(label);
    // Text narrower than usual still gets the usual width, so short translations keep the standard
    // layout.
    return l ? std::max(usual, l->fontMetrics().horizontalAdvance(l->text())) : usual;
}

// The width an icon button needs: its text clear of the icon at its left (as wide as the
// button is high), which its leading blanks keep the centred text off; at least usual.
int FitIconButtonWidth(CSFButton* button, int usual, int height)
{
    // Pixels kept clear on each side of the text when the button is no wider than that.
    constexpr int kTextMargin = 6;
    auto* b = dynamic_cast<QAbstractButton*>(button);
    // A control that is not a QAbstractButton cannot be measured, so it keeps the usual width.
    if (!b)
        return usual;
    const QFontMetrics m = b->fontMetrics();
    const QString text = b->text();
    int lead = 0;
    // Counts the leading blanks whose width offsets the centred text from the icon.
    while (lead < text.size() && text[lead] == QLatin1Char(' '))
        ++lead;
    const int all = m.horizontalAdvance(text);
    // With width W, centred text starts at (W - all) / 2 + lead, and it clears an icon as wide as
    // height when W >= 2 * (height - lead) + all. For height 30, a lead of 12 px and a text of 40
    // px, that gives 76, against 52 for the margins, so usual 78 wins.
    return std::max({usual, all + 2 * kTextMargin, 2 * (height - m.horizontalAdvance(text.left(lead))) + all});
}

} // namespace

// Model holds the family icon before its text, Version a "V" before the version and the
// check column "check failed" beside its Result and Refresh buttons: they take from the NO.
// (no narrower than the header's least section either way), IP and DownLoad columns, which
// their texts and buttons leave room in.
const CCloudUpgradeEventImp::ColumnSpec CCloudUpgradeEventImp::kColumns[COL_COUNT] = {
    {L"", 0.04f, 0},        {L"NO.", 0.03f, 0},      {L"Model", 0.165f, 1},          {L"IP", 0.11f, 1},
    {L"SN", 0.13f, 1},      {L"Version", 0.155f, 1}, {L"ScalableVersion", 0.14f, 0}, {L"DownLoad", 0.11f, 0},
    {L"Upgrade", 0.12f, 0}, {L"Mac", 0.0f, 0},
};

// Routes the list's check-all and row-check commands to OnCheckChanged, the five tool ids to their
// handlers, and the list's click and header-click notifications. The "click here" link shares
// ID_BTN_GET, so it runs OnBtnGetIngfo like Get.
SF_BEGIN_MSGMAP(CCloudUpgradeEventImp)
SF_ON_COMMAND(SF_LIST_ID_CHECKALL, OnCheckChanged)
SF_ON_COMMAND(SF_LIST_ID_ROWCHECK, OnCheckChanged)
SF_ON_COMMAND(CCloudUpgradeEventImp::ID_BTN_GET, OnBtnGetIngfo)
SF_ON_COMMAND(CCloudUpgradeEventImp::ID_BTN_SAVE, OnBtnSaveInfo)
SF_ON_COMMAND(CCloudUpgradeEventImp::ID_BTN_DOWNLOADFILE, OnBtnDownLoadFile)
SF_ON_COMMAND(CCloudUpgradeEventImp::ID_BTN_KEYUPGRADE, OnBtnKeyUpgrade)
SF_ON_COMMAND(CCloudUpgradeEventImp::ID_BTN_CHECKREFRUSH, OnBtnCheckRefrush)
SF_ON_NOTIFY(SF_LVN_CLICK, CCloudUpgradeEventImp::ID_LIST, OnItemClicked)
SF_ON_NOTIFY(SF_LVN_HEADERCLICK, CCloudUpgradeEventImp::ID_LIST, OnHeaderSorted)
SF_END_MSGMAP()

// ---- creation -------------------------------------------------------------------------------

CCloudUpgradeEventImp::CCloudUpgradeEventImp() : m_pTimer(std::make_shared<CSFTimer>()) {}

// Builds the page through its shared pointer only. m_self and m_host must be set before
// CreateView, since OnCreate locks both to hand the page to its logic and account dialog.
std::shared_ptr<CCloudUpgradeEventImp> CCloudUpgradeEventImp::Create(std::weak_ptr<ICloudUpgradeHost> host)
{
    // What a download killed with its program left (the tool page sweeps its unpacks alike).
    const std::string downloads = Utf8Of(CConfigRegistry::Instance().DownloadPath);
    // With no download folder configured, nothing is swept.
    if (!downloads.empty()) {
        orvpartial::SweepPartialFiles(downloads);
        // And the staging folders of a Get or Save whose program was killed: otherwise only
        // the next Get or Save there takes them. One may hold an unpack's 10 000 packages, so
        // on a thread of its own, which the run's end does not wait for (a sweep cut off keeps
        // the folder's mark for the next one).
        try {
            // The lambda captures its own copy of the folder path, because the thread is detached
            // and may outlive this call and this page.
            std::thread([downloads] { SFSweepStagingFolders(downloads); }).detach();
        } catch (const std::system_error&) {
            // No thread now: the next Get or Save sweeps them.
        }
    }
    std::shared_ptr<CCloudUpgradeEventImp> page(new CCloudUpgradeEventImp);
    // A weak self-reference lets later code hand out shared pointers to the page (OnCreate,
    // OnBtnSaveInfo) without keeping it alive itself.
    page->m_self = page;
    page->m_host = std::move(host);
    page->CreateView();
    return page;
}

CCloudUpgradeEventImp::~CCloudUpgradeEventImp()
{
    // The wait dialog is released before the view that holds it.
    ReleaseOwnDialog(m_pWaitBox.get(), m_pWaitDialog);
    ReleaseOwnView(this, m_pView);
}

int CCloudUpgradeEventImp::CreateView()
{
    std::shared_ptr<ICloudUpgradeHost> host = m_host.lock();
    // An expired host gives an empty weak_ptr, which PageParentWnd is then given. The function
    // always returns 0.
    CreateListPageView(this, m_pView, L"CloudUpgrade", PageParentWnd(std::weak_ptr<IPageHost>(host)), ID_VIEW);
    return 0;
}

void CCloudUpgradeEventImp::SetListSkin(ListCtrlStyle& s)
{
    // Starts from the shared device-list style and then overrides a single value for this page.
    InitDeviceListStyle(s, L"FCE2C6");
    s.nValue[3] = 40;
}

CSFButton* CCloudUpgradeEventImp::GetToolButton(unsigned id) const
{
    // Maps the five tool ids to their buttons. Any other id gives nullptr, and ID_BTN_GET gives
    // the Get button, not the link that shares its id.
    switch (id) {
    case ID_BTN_GET:
        return m_pBtnGet;
    case ID_BTN_SAVE:
        return m_pBtnSave;
    case ID_BTN_DOWNLOADFILE:
        return m_pBtnDownLoadFile;
    case ID_BTN_KEYUPGRADE:
        return m_pBtnKeyUpgrade;
    case ID_BTN_CHECKREFRUSH:
        return m_pBtnCheckRefrush;
    default:
        return nullptr;
    }
}

// Makes, in order, the page logic, the hidden account dialog, two backdrops, the empty-list
// prompt, Get and Save, the hidden list, three disabled tool buttons, and the wait box. It always
// returns 1.
int CCloudUpgradeEventImp::OnCreate()
{
    void* wnd = GetUIWnd();
    std::shared_ptr<ICloudUpgradeHost> host = m_host.lock();
    m_pCloudUILogic
        = CCloudUpgradeUILogic::Create(std::weak_ptr<ICloudUpgradePage>(m_self.lock()), std::weak_ptr<IPageHost>(host));
    // Hidden until a row whose check failed for its account asks for another one.
    m_pAcountDlg = CCloudAcountDlg::Create(m_self.lock(), wnd);

    // Every control starts at a fixed size, and OnSize gives each its place and width.
    const RECT square = {0, 0, 300, 300};
    m_pBackView = CreateBackdropView(wnd, kPageGrey, kVisible, square);
    m_pListView = CreateBackdropView(wnd, kWhite, kChild | kVisible, square);

    // The prompt has three parts: this text right-aligned against the link, the link, and the
    // closing text. The statics take id unsigned(-1), so they raise no command.
    m_pEmptyText1 = CreateSFStatic(nullptr);
    m_pEmptyText1->Create(GetLangText(L"search devices failed,please"), kVisible | kTabStop, RECT{0, 0, 300, 24}, wnd,
                          unsigned(-1));
    m_pEmptyText1->SetTextAlignFlag(0x26);
    m_pEmptyText1->SetTextSize(13);
    m_pBtnClickHere = CreateSFButton(this);
    m_pBtnClickHere->Create(GetLangText(L"click here"), kVisible | kTabStop, RECT{0, 0, 145, 35}, wnd, ID_BTN_GET);
    m_pBtnClickHere->SetTextColor(kLinkBlue);
    m_pEmptyText2 = CreateSFStatic(nullptr);
    m_pEmptyText2->Create(GetLangText(L"to get device's information."), kVisible | kTabStop, RECT{0, 0, 300, 24}, wnd,
                          unsigned(-1));
    m_pEmptyText2->SetTextAlignFlag(0x24);
    m_pEmptyText2->SetTextSize(13);

    // Creates a button with its translated caption and applies the four-image skin. The skin is a
    // local handed over by pointer for the SetSkin call.
    auto tool = [&](CSFButton*& b, const wchar_t* key, unsigned id, const wchar_t* const images[4], int w, int h) {
        b = CreateSFButton(this);
        b->Create(GetLangText(key), kVisible | kTabStop, RECT{0, 0, w, h}, wnd, id);
        ImageButtonStyle skin = dlgkit::ButtonImages(images);
        b->SetSkin(&skin);
    };
    // The leading blanks in the caption keep the centred text off the icon, and FitIconButtonWidth
    // counts them when sizing.
    tool(m_pBtnGet, L"    Get", ID_BTN_GET, kGetImages, 160, 30);
    m_pBtnGet->SetToolTipText(GetLangText(L"Import device/updates information."));
    tool(m_pBtnSave, L"    Save", ID_BTN_SAVE, kSaveImages, 160, 30);
    m_pBtnSave->SetToolTipText(GetLangText(L"Export device information."));

    ListCtrlStyle style;
    SetListSkin(style);
    DeviceListSetup list;
    list.id = ID_LIST;
    list.style = kVisible | kTabStop | 0x1UL;
    list.reserved = false;
    list.checkImages = RowCheckImages();
    // keys is local to OnCreate, so the list is given pointers into an array that lives only until
    // this function returns. The titles themselves are string literals.
    const wchar_t* keys[COL_COUNT];
    for (int c = 0; c < COL_COUNT; ++c) {
        keys[c] = kColumns[c].title;
        // By the kColumns table, only Model, IP, SN and Version are made sortable.
        if (kColumns[c].sortable)
            list.sortable.push_back(c);
    }
    list.columnKeys = keys;
    list.columnCount = COL_COUNT;
    m_pList = CreateDeviceList(this, wnd, square, style, list);
    m_pList->SetHeaderSortEnable(1);
    m_pList->SetSortIndicatorShown(1);
    // The Mac column stays hidden but still holds each row's MAC text, and for a remote row its
    // item data holds the recorder's row plus one.
    m_pList->SetColumnHidden(COL_MAC, true);
    // The list stays hidden until ShowEmptyTip or EnableListControls shows it.
    m_pList->ShowWindow(0);

    // The three lower buttons start disabled. The first found row enables them through
    // InsertFoundRow and EnableListControls.
    for (CSFButton** b : {&m_pBtnDownLoadFile, &m_pBtnKeyUpgrade, &m_pBtnCheckRefrush}) {
        // The id and caption key are picked by which member pointer the loop is at, so the three
        // buttons share the tool call.
        const unsigned id = b == &m_pBtnDownLoadFile ? ID_BTN_DOWNLOADFILE
            : b == &m_pBtnKeyUpgrade                 ? ID_BTN_KEYUPGRADE
                                                     : ID_BTN_CHECKREFRUSH;
        const wchar_t* key = b == &m_pBtnDownLoadFile ? L"DownLoadFile"
            : b == &m_pBtnKeyUpgrade                  ? L"KeyUpgrade"
                                                      : L"CheckRefrush";
        tool(*b, key, id, kToolImages, 145, 35);
        (*b)->SetTextColor(0xFFFFFF);
        (*b)->EnableWindow(0);
    }

    // The wait box is made once here, and RunWaitBox reuses it for every message.
    CreateWaitBox(L"Get remote information...", wnd, m_pWaitBox, m_pWaitDialog);
    if (m_pWaitDialog)
        m_pWaitDialog->CenterWindow(nullptr);
    return 1;
}

using dlgkit::FitButtonWidth;

void CCloudUpgradeEventImp::OnSize(unsigned, int w, int h)
{
    // m_pBtnCheckRefrush is made after every control this method moves, so until OnCreate has made
    // it, a resize does nothing.
    if (!m_pBtnCheckRefrush)
        return;
    m_pBackView->MoveWindow(0, 0, w, h);
    // Get and Save, and the prompt's parts below, take their places and grow to longer
    // translations.
    const int getW = FitIconButtonWidth(m_pBtnGet, 78, 30);
    // Save sits 10 px right of Get, however wide Get's translation made it.
    m_pBtnGet->MoveWindow(20, 20, getW, 30);
    m_pBtnSave->MoveWindow(20 + getW + 10, 20, FitIconButtonWidth(m_pBtnSave, 78, 30), 30);
    // The list is inset 8 px at each side and runs from y = 60 to h - 60, which leaves the bottom
    // strip for the three tool buttons at h - 40.
    const int listW = w - 16;
    const int listH = h - 120;
    m_pList->MoveWindow(8, 60, listW, listH);
    m_pListView->MoveWindow(8, 60, listW, listH);
    // The fractions of the columns before Mac add up to 1, so the columns fill the list. At listW
    // 1000, for example, Model gets 165 px and NO. gets 30 px.
    for (int c = 0; c < COL_MAC; ++c)
        m_pList->SetColumnWidth(c, int(float(listW) * kColumns[c].fraction));
    // The prompt sits at half the list's height plus 10, measured from the page's top, not the
    // list's.
    const int mid = listH / 2;
    const int text1W = FitLabelWidth(m_pEmptyText1, 170);
    // The link's left edge is fixed at x = 430, and the first text ends there. A 170 px text spans
    // 260 to 430, and a longer translation grows to the left.
    m_pEmptyText1->MoveWindow(430 - text1W, mid + 10, text1W, 24);
    const int linkW = FitButtonWidth(m_pBtnClickHere, 80);
    m_pBtnClickHere->MoveWindow(430, mid + 10, linkW, 24);
    m_pEmptyText2->MoveWindow(430 + linkW, mid + 10, FitLabelWidth(m_pEmptyText2, 170), 24);
    // Three 125 px buttons with 10 px gaps, ending 15 px from the right edge: from w-410 to w-285,
    // from w-275 to w-150, and from w-140 to w-15.
    m_pBtnDownLoadFile->MoveWindow(w - 410, h - 40, 125, 30);
    m_pBtnKeyUpgrade->MoveWindow(w - 275, h - 40, 125, 30);
    m_pBtnCheckRefrush->MoveWindow(w - 140, h - 40, 125, 30);
}

// ---- helpers --------------------------------------------------------------------------------

std::shared_ptr<CDeviceListUILogic> CCloudUpgradeEventImp::ListLogic() const
{
    std::shared_ptr<ICloudUpgradeHost> host = m_host.lock();
    // Gives nullptr when the host is gone or has no list logic, and callers check for it.
    return host ? host->GetDeviceListUILogic() : nullptr;
}

std::string CCloudUpgradeEventImp::CellUtf8(int row, int column, int maxChars) const
{
    return ListCellUtf8(m_pList, row, column, maxChars);
}

void CCloudUpgradeEventImp::Attention(const wchar_t* key, bool onMainWindow)
{
    ::ShowAttention(key, onMainWindow ? PageParentWnd(std::weak_ptr<IPageHost>(m_host.lock())) : GetUIWnd());
}

void CCloudUpgradeEventImp::ShowAttention(const wchar_t* key)
{
    // The interface entry point always uses the page window.
    Attention(key);
}

std::string CCloudUpgradeEventImp::DownloadFolder() const
{
    return Utf8Of(CConfigRegistry::Instance().DownloadPath);
}

bool CCloudUpgradeEventImp::DownloadFolderExists() const
{
    const std::wstring& path = CConfigRegistry::Instance().DownloadPath;
    // An empty path counts as missing. access with F_OK tests only that the path exists, not that
    // it can be written.
    return !path.empty() && access(Utf8Of(path).c_str(), F_OK) == 0;
}

const wchar_t* CCloudUpgradeEventImp::CheckDownloadPath() const
{
    const std::wstring& path = CConfigRegistry::Instance().DownloadPath;
    // Existence is tested before length, so a missing folder reports only that. A nullptr result
    // means the folder can be used, and any other result is a language key for Attention.
    if (!DownloadFolderExists())
        return L"Download Path is not exist.";
    // The limit is counted in wide characters here, while Get and Save measure their own paths in
    // code-page bytes.
    if (path.size() > kMaxDownloadPathChars)
        return L"Download Path is too long.";
    return nullptr;
}

bool CCloudUpgradeEventImp::AskCloudNotice()
{
    std::shared_ptr<ICloudUpgradeHost> host = m_host.lock();
    // With the host gone, the notice counts as declined and the caller stops.
    return host && host->CheckNotice(GetLangText(L"CloudNotice"), 1) != 0;
}

int CCloudUpgradeEventImp::CountTicked() const
{
    return CountCheckedRows(m_pList);
}

int CCloudUpgradeEventImp::IsDownloading() const
{
    // Before OnCreate has made the logic, no download or upgrade is reported.
    return m_pCloudUILogic ? m_pCloudUILogic->IsDownloading() : 0;
}

int CCloudUpgradeEventImp::IsUpgrading() const
{
    return m_pCloudUILogic ? m_pCloudUILogic->IsUpgrading() : 0;
}

int CCloudUpgradeEventImp::IsSorting() const
{
    // An export writes its rows across turns of the event loop like a rebuild.
    return (m_pList && m_pList->IsSorting()) || m_bSortRebuilding || m_pSave ? 1 : 0;
}

int CCloudUpgradeEventImp::IsStopping() const
{
    return m_pCloudUILogic ? m_pCloudUILogic->IsStopPending() : 0;
}

// ---- the device list ------------------------------------------------------------------------

void CCloudUpgradeEventImp::ResetDeviceList()
{
    // The generation changes on every reset, so a value taken before the reset no longer matches
    // after it.
    ++m_nListGeneration;
    RowsLeftOrMoved();
    if (m_pList) {
        m_pList->DeleteAllItems();
        m_pList->SetAllCheck(0);
        m_pList->SetHeaderSortEnable(1);
        m_pList->SetSortIndicatorShown(0);
    }
    // Clearing this makes the next found row call EnableListControls again.
    m_nRowsPresent = 0;
    m_nCurDevice = 0;
    m_nNumber = 0;
    m_nChecksDone = 0;
    m_nChecking = 0;
    // -1 means no row is current until OnItemClicked sets one.
    m_nCurRow = -1;
    m_devices.clear();
    m_ipMarks.Reset();
    m_checkMap.clear();
    m_remoteMap.clear();
}

void CCloudUpgradeEventImp::AddDeviceInfo(const DEVICE_INFO* device)
{
    // A null device is ignored. Devices join m_devices through m_ipMarks, which ResetDeviceList
    // resets together with that vector.
    if (device)
        m_ipMarks.Add(m_devices, *device);
}

void CCloudUpgradeEventImp::AppendRow(int row, const DEVICE_SEARCH_INFO& r, const std::string& model, int number)
{
    // Lays out the columns shared by found and stored rows. The Mac column's item data is not set
    // here, and StartCheckRun reads a zero there as a local row.
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    m_pList->SetItemCheckWidget(row, COL_CHECK, check);
    SetListItemInt(m_pList, row, COL_NO, number);
    SetListItemTextA(m_pList, row, COL_MODEL, model.c_str());
    SetListItemTextA(m_pList, row, COL_IP, FieldString(r.szIP).c_str());
    SetListItemTextA(m_pList, row, COL_SN, FieldString(r.szSerialNo).c_str());
    SetListItemTextA(m_pList, row, COL_VERSION, VersionCell(r.szDevSoftVersion, sizeof r.szDevSoftVersion).c_str());
    SetListItemTextA(m_pList, row, COL_MAC, FieldString(r.szMac).c_str());
}

int CCloudUpgradeEventImp::InsertFoundRow(const DEVICE_SEARCH_INFO& r, bool highlight, const std::string& model,
                                          const wchar_t* state)
{
    // Only the first row of a listing enables the tool buttons and shows the list.
    if (!m_nRowsPresent) {
        EnableListControls(true);
        m_nRowsPresent = 1;
    }
    const int row = m_pList->GetItemCount();
    // Found rows are numbered by their position, so row 0 shows 1.
    AppendRow(row, r, model, row + 1);
    SetListItemText(m_pList, row, COL_CHECKSTATE, state);
    // Adds the hidden download and upgrade buttons along with the model's family icon.
    SetRowOperations(&r, row, false);
    m_pList->SetTableItemColor(row);
    if (highlight)
        m_pList->SetRowColor(row);
    return row;
}

void CCloudUpgradeEventImp::InsertDevice(const DEVICE_SEARCH_INFO* r, bool highlight)
{
    if (m_pList && r)
        InsertFoundRow(*r, highlight, FieldString(r->szDetailType), L"");
}

void CCloudUpgradeEventImp::InsertCheckingDevice(const DEVICE_SEARCH_INFO* r, bool highlight)
{
    if (!m_pList || !r)
        return;
    const std::string devClass = GetDevClass(FieldString(r->szDeviceType), FieldString(r->szDetailType));
    // The model cell shows the device class, or "unkown" when none is found, and the state reads
    // "checking..." until a result arrives.
    InsertFoundRow(*r, highlight, devClass.empty() ? std::string("unkown") : devClass, GetLangText(L"checking..."));
    // Always false just after an insert, so this hides the prompt and shows the list.
    ShowEmptyTip(m_pList->GetItemCount() <= 0);
}

void CCloudUpgradeEventImp::InsertStoredDevice(const DEVICE_INFO* d, bool highlight)
{
    if (!m_pList || !d)
        return;
    const DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    const std::string devClass = GetDevClass(FieldString(r.szDeviceType), FieldString(r.szDetailType));
    // A stored device with no class gets no row, though it may still be in m_devices.
    if (devClass.empty())
        return;
    const int row = m_pList->GetItemCount();
    // Stored rows are numbered from m_nNumber, which only this method advances and ResetDeviceList
    // sets to 0.
    AppendRow(row, r, devClass, m_nNumber++);
    SetRowOperations(&r, row, false);
    // Restores the saved check, version and download state rather than starting from
    // "checking...".
    ShowStoredState(row, d->byCloudCheckOk, d->nCloudCheckResult, d->byCloudHasNewVersion, d->szCloudNewestVersion,
                    d->nCloudUpgradeState, d->nCloudDownloadProgress);
    m_pList->SetTableItemColor(row);
    if (highlight)
        m_pList->SetRowColor(row);
}

void CCloudUpgradeEventImp::InsertRemoteDevice(const strudevice* d, int recorderRowPlusOne)
{
    if (!m_pList || !d)
        return;
    const int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    // Remote rows put their check widget in the NO. column and get no number. The IP column shows
    // the device ID.
    m_pList->SetItemCheckWidget(row, COL_NO, check);
    SetListItemTextA(m_pList, row, COL_MODEL, FieldString(d->Type).c_str());
    SetListItemTextA(m_pList, row, COL_IP, FieldString(d->DeviceID).c_str());
    SetListItemTextA(m_pList, row, COL_SN, FieldString(d->SN).c_str());
    SetListItemTextA(m_pList, row, COL_VERSION, FieldString(d->SWVersion).c_str());
    SetListItemTextA(m_pList, row, COL_MAC, FieldString(d->Mac).c_str());
    // Stores the recorder's row plus one, so zero is left to mean a local row. A recorder at row 4
    // stores 5, and StartCheckRun reads row 4's MAC back.
    m_pList->SetItemData(row, static_cast<unsigned long>(recorderRowPlusOne), COL_MAC);
    // A null search record with noIcon set adds the row's buttons without a family icon.
    SetRowOperations(nullptr, row, true);
    ShowStoredState(row, d->CheckResult, d->ErrorCode, d->HasNewVersion, d->NewVersion, d->DownLoadStatus,
                    d->DownloadProgress);
    m_pList->SetTableItemColor(row);
}

void CCloudUpgradeEventImp::ShowCheckFailed(int row, int errorCode)
{
    SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"check failed"));
    ImageButtonStyle error = dlgkit::ButtonImages(kErrorImages);
    ImageButtonStyle refresh = dlgkit::ButtonImages(kRefreshImages);
    std::wstring resultTip = GetLangText(L"Result");
    std::wstring refreshTip = GetLangText(L"Refresh");
    // Puts Result and Refresh buttons into the state cell beside its "check failed" text.
    m_pList->AddOneOperateBtnEx(row, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, resultTip.c_str(), error, 16, 16, 60,
                                ID_ROW_REFRESH, refreshTip.c_str(), refresh);
    // The error code is kept in the state cell's item data, beside the buttons.
    m_pList->SetItemData(row, static_cast<unsigned long>(errorCode), COL_CHECKSTATE);
}

void CCloudUpgradeEventImp::ShowStoredState(int row, int checkResult, int errorCode, int hasNew, const char* newVersion,
                                            int downloadStatus, int progress)
{
    // A failed check wins over everything else, and a passed check with no newer version shows
    // only that.
    if (checkResult == 0) {
        ShowCheckFailed(row, errorCode);
        return;
    }
    if (hasNew == 0) {
        SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"no new version"));
        return;
    }
    // A newer version shows its number (at most 64 bytes read), and then the download status picks
    // the buttons.
    SetListItemTextA(m_pList, row, COL_CHECKSTATE, FieldString(newVersion, 64).c_str());
    // Status 0 shows DownLoad. Status 2 shows Continue with the saved progress. Status 3 hides the
    // button, writes "finish" and shows Upgrade. Status 4 shows "fail,again". Any other status
    // shows only the version.
    switch (downloadStatus) {
    case 0:
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, true);
        break;
    case 2:
        m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"Continue"));
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, true);
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD_PROGRESS, true);
        m_pList->SetProgress(row, progress, ID_ROW_DOWNLOAD_PROGRESS);
        break;
    case 3:
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
        SetListItemText(m_pList, row, COL_DOWNLOAD, GetLangText(L"finish"));
        m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, true);
        break;
    case 4:
        m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"fail,again"));
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, true);
        break;
    default:
        break;
    }
}

void CCloudUpgradeEventImp::SetRowOperations(const DEVICE_SEARCH_INFO* r, int row, bool noIcon)
{
    // Rows outside the list, or a missing list, are ignored.
    if (!m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    if (!noIcon && r) {
        int family = GetDevFamily(FieldString(r->szDeviceType));
        // A device type of an unknown family falls back to the detail type, and a family without
        // an icon leaves the cell plain.
        if (family == DEV_FAMILY_OTHERS)
            family = GetDevFamily(FieldString(r->szDetailType));
        if (const wchar_t* icon = GetDevFamilyIcon(family))
            m_pList->SetItemIcon(row, COL_MODEL, GetSkinPath(icon).c_str());
    }
    ImageButtonStyle images = dlgkit::ButtonImages(kRowImages);
    ImageButtonStyle result = dlgkit::ButtonImages(kOkImages);
    std::wstring download = GetLangText(L"DownLoad");
    m_pList->AddOperateBtnEx(row, COL_DOWNLOAD, download.c_str(), ID_ROW_DOWNLOAD, images, 90, 23, result, L"", 0);
    std::wstring upgrade = GetLangText(L"Upgrade");
    std::wstring resultTip = GetLangText(L"Result");
    m_pList->AddOperateBtnEx(row, COL_UPGRADE, upgrade.c_str(), ID_ROW_UPGRADE, images, 76, 23, result,
                             resultTip.c_str(), 86);
    // Every button and progress bar added above starts hidden, so a new row shows none until
    // ShowStoredState or a check result reveals them.
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_PROGRESS, false);
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, false);
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_RESULT, false);
    m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD_PROGRESS, false);
    m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
}

void CCloudUpgradeEventImp::SetRowColorByIp(std::string ip)
{
    // Highlights only the first row whose IP cell, read up to kCellChars, matches.
    HighlightFirstRowWithIp(m_pList, COL_IP, ip, kCellChars);
}

void CCloudUpgradeEventImp::ShowEmptyTip(bool empty)
{
    // The prompt and the list are shown in turn, never both. m_bEmptyTipShown records which one is
    // up.
    m_bEmptyTipShown = empty;
    for (CSFStatic* s : {m_pEmptyText1, m_pEmptyText2})
        if (s)
            s->ShowWindow(empty ? 1 : 0);
    if (m_pBtnClickHere)
        m_pBtnClickHere->ShowWindow(empty ? 1 : 0);
    if (m_pList)
        m_pList->ShowWindow(empty ? 0 : 1);
}

void CCloudUpgradeEventImp::EnableListControls(bool enable)
{
    for (CSFButton* b : {m_pBtnSave, m_pBtnDownLoadFile, m_pBtnKeyUpgrade, m_pBtnCheckRefrush})
        if (b)
            b->EnableWindow(enable ? 1 : 0);
    // Enabling also shows the list, and disabling leaves the list's visibility as it was.
    if (m_pList && enable)
        m_pList->ShowWindow(1);
}

int CCloudUpgradeEventImp::FindDeviceIndex(int row)
{
    // A negative row, which a click outside the rows can give, matches no device.
    if (row < 0)
        return -1;
    // Matches the row's IP and MAC cells against m_devices, and StartCheckRun treats a negative
    // result as not found.
    return FindListedDevice(m_devices, CellUtf8(row, COL_IP, kCellChars), CellUtf8(row, COL_MAC, kCellChars));
}

int CCloudUpgradeEventImp::FindLocalUpgradeTask(std::string mac)
{
    if (!m_pCloudUILogic)
        return -1;
    // MACs are compared in lower case, so "AA:BB" and "aa:bb" name the same task.
    const std::string key = LowerCopy(mac);
    const auto tasks = m_pCloudUILogic->GetTaskList();
    for (size_t i = 0; i < tasks.size(); ++i) {
        const CCloudUpgradeTaskInfo& t = *tasks[i];
        // Only local tasks (no remote target) that are not finished count, and the result indexes
        // GetTaskList.
        if (t.remote.nRemoteTarget < 0 && t.nState != CCloudUpgradeTaskInfo::STATE_FINISHED
            && LowerCopy(FieldString(t.szMac)) == key)
            return int(i);
    }
    return -1;
}

bool CCloudUpgradeEventImp::IsRemoteUpgrading(std::string mac)
{
    if (!m_pCloudUILogic)
        return false;
    const std::string key = LowerCopy(mac);
    for (const auto& task : m_pCloudUILogic->GetTaskList())
        if (task->remote.nRemoteTarget >= 0 && task->nState == CCloudUpgradeTaskInfo::STATE_RUNNING
            && LowerCopy(FieldString(task->szMac)) == key)
            return true;
    return false;
}

void CCloudUpgradeEventImp::MarkDeviceUpgraded(const char* ip, const char* mac)
{
    if (!ip || !mac)
        return;
    const std::string key = UpperCopy(mac);
    // The IP must match exactly and the MAC in any case, and every such device is marked, not only
    // the first.
    for (DEVICE_INFO& d : m_devices)
        if (FieldString(d.stuSearchInfo.szIP) == ip && UpperCopy(FieldString(d.stuSearchInfo.szMac)) == key)
            d.byCloudUpgraded = 1;
}

// ---- tool buttons ---------------------------------------------------------------------------

void CCloudUpgradeEventImp::OnBtnDownLoadFile()
{
    // Each refusal comes before the next test, so importing or checking is reported ahead of
    // anything else.
    if (RefuseWhileImporting())
        return;
    if (m_nChecking) {
        Attention(L"Now checking,please wait...");
        return;
    }
    // While downloads run, the button works as Cancel instead of starting more.
    if (m_pCloudUILogic && m_pCloudUILogic->IsDownloading()) {
        // The downloads may have ended while the question was up: OK then cancels nothing.
        if (::ShowAttention(L"Are you to cancel the DownLoad ?", GetUIWnd(), MSGBOX_OKCANCEL) != 2
            && m_pCloudUILogic->IsDownloading())
            m_pCloudUILogic->BatchStopDownload();
        return;
    }
    if (CountTicked() == 0) {
        Attention(L"Please select a device to download.");
        return;
    }
    // The folder is checked before the cloud notice, so a bad path never raises the notice.
    if (const wchar_t* refusal = CheckDownloadPath()) {
        Attention(refusal);
        return;
    }
    if (!AskCloudNotice())
        return;
    StartBatchDownload();
}

void CCloudUpgradeEventImp::OnBtnKeyUpgrade()
{
    if (RefuseWhileImporting())
        return;
    if (m_nChecking) {
        Attention(L"Now checking,please wait...");
        return;
    }
    if (m_pCloudUILogic && m_pCloudUILogic->IsUpgrading()) {
        // A stop already asked for only gets a wait message, not a second question.
        if (m_pCloudUILogic->IsUserStopping())
            Attention(L"Stop upgrading,please wait...");
        else if (::ShowAttention(L"Are you to stop the Upgrade ?", GetUIWnd(), MSGBOX_OKCANCEL) != 2
                 && m_pCloudUILogic->IsUpgrading()) // not when the batch ended meanwhile
            m_pCloudUILogic->StopUpgrade();
        return;
    }
    if (CountTicked() == 0) {
        Attention(L"Please select a upgrade device.");
        return;
    }
    StartBatchUpgrade();
}

bool CCloudUpgradeEventImp::RefuseCheckRun()
{
    // Reports only the first reason found, in the order checking, downloading, upgrading, nothing
    // ticked.
    const wchar_t* refusal = nullptr;
    if (m_nChecking)
        refusal = L"Now checking,please wait...";
    else if (IsDownloading())
        refusal = L"Downloading,please wait...";
    else if (IsUpgrading())
        refusal = L"Upgrading,please wait...";
    else if (CountTicked() == 0)
        refusal = L"Please select a device to check.";
    if (refusal)
        Attention(refusal);
    return refusal != nullptr;
}

void CCloudUpgradeEventImp::OnBtnCheckRefrush()
{
    if (!m_pBtnCheckRefrush || RefuseWhileImporting())
        return;
    // The caption decides the action. SetToolOperateEnable sets it to StopCheck during a run and
    // back to CheckRefrush after, and up to 63 characters are read.
    wchar_t caption[64] = {0};
    m_pBtnCheckRefrush->GetWindowTextW(caption, 63);
    const std::wstring text = caption;
    if (text == GetLangText(L"StopCheck")) {
        // The stop flag is set on the page and on the logic, and then the wait box runs modally
        // until it is ended.
        SetStopCheck(1);
        if (m_pCloudUILogic)
            m_pCloudUILogic->SetStopCheck(1);
        RunWaitBox(L"Stop Checking,please wait...");
        return;
    }
    if (text == GetLangText(L"CheckRefrush")) {
        if (!DownloadFolderExists()) {
            Attention(L"Download Path is not exist.");
            return;
        }
        if (RefuseCheckRun())
            return;
        if (!AskCloudNotice())
            return;
        // Disables the tools, switches the caption to StopCheck, and turns header sorting off for
        // the run.
        SetOperateEnable(false);
        if (m_pList)
            m_pList->SetHeaderSortEnable(0);
    }
    // Work may have started while the notice was up (a check of a newly listed device).
    if (RefuseCheckRun())
        return;
    // A caption matching neither key still reaches this check and the run.
    StartCheckRun();
}

void CCloudUpgradeEventImp::StartCheckRun()
{
    SetResultButtonsEnabled(0);
    // The counters are reset even when no row starts, so m_nChecking is 1 from here on.
    m_nChecksInFlight = 0;
    m_nChecking = 1;
    m_nChecksDone = 0;
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        if (!m_pList->IsCheck(row))
            continue;
        // Zero marks a local row. Any other value is the recorder's row plus one, kept by
        // InsertRemoteDevice.
        const unsigned long kind = m_pList->GetItemData(row, COL_MAC);
        if (kind == 0) {
            const int index = FindDeviceIndex(row);
            // A ticked row without its device is left alone and not counted.
            if (index < 0)
                continue;
            DEVICE_INFO& d = m_devices[size_t(index)];
            const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
            // A zeroed request is handed to the logic along with the device's address and
            // credentials.
            tagNET_IN_CLOUD_UPGRADER_CHECK request{};
            if (m_pCloudUILogic)
                m_pCloudUILogic->CloudUpgradeCheck(FieldString(r.szIP), r.nPort, FieldString(d.szUserName),
                                                   FieldString(d.szPassword), FieldString(r.szMac), &request,
                                                   FieldString(r.szSerialNo), r.byPwdResetWay);
            // The saved download and upgrade state is cleared, so the coming result starts from
            // nothing.
            d.nCloudUpgradeState = 0;
            d.nCloudDownloadProgress = 0;
            d.nCloudUpgradeStatus = 0;
        } else {
            // For a kind of 5, the recorder is row 4, and its MAC keys m_remoteMap.
            const std::string recorderMac = CellUtf8(int(kind) - 1, COL_MAC, kCellChars);
            const std::string sn = UpperCopy(CellUtf8(row, COL_SN, kCellChars));
            auto it = m_remoteMap.find(UpperCopy(recorderMac));
            strudevice* found = nullptr;
            if (it != m_remoteMap.end())
                for (strudevice& s : it->second)
                    if (UpperCopy(FieldString(s.SN)) == sn) {
                        found = &s;
                        break;
                    }
            // A remote row without its record is left alone and not counted.
            if (!found)
                continue;
            found->DownLoadStatus = 0;
            found->DownloadProgress = 0;
            found->UpgradeStatus = 0;
            StartRemoteCheck(found, recorderMac, row);
        }
        // Only rows that started a check are cleared, marked "checking..." and counted in flight.
        ClearRowState(row);
        SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"checking..."));
        ++m_nChecksInFlight;
        m_pList->SetTableItemColor(row);
    }
}

void CCloudUpgradeEventImp::ClearRowState(int row)
{
    // Hides every button and progress bar of the row and resets the button captions, so a
    // "Continue" or "fail,again" from an earlier state does not carry over.
    m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, false);
    m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_REFRESH, false);
    m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
    m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD_PROGRESS, false);
    SetListItemText(m_pList, row, COL_DOWNLOAD, L"");
    m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"DownLoad"));
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, false);
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_PROGRESS, false);
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_RESULT, false);
    m_pList->SetOpeBtnText(row, ID_ROW_UPGRADE, GetLangText(L"Upgrade"));
}

void CCloudUpgradeEventImp::OnBtnGetIngfo()
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    // A running search refuses the import, with the message on the main window.
    if (logic && logic->IsSearching()) {
        Attention(L"Searching,please wait...", true);
        return;
    }
    if (RefuseWhileBusy())
        return;
    // The importing flag is set on the list logic for the import, and only the failing paths below
    // clear it here.
    if (logic)
        logic->SetImporting(true);
    // Captures logic by reference, which is safe only because the lambda is called within this
    // function.
    auto endImport = [&logic] {
        if (logic)
            logic->SetImporting(false);
    };
    std::wstring path;
    if (!ChoosePackage(nullptr, path)) {
        endImport();
        return;
    }
    // The path has to fit the 520-byte buffer it is kept in as multibyte text.
    if (Cp936Length(path) > kPathBufferBytes - 1) {
        Attention(L"Path Length too Long.");
        endImport();
        return;
    }
    const std::string package = Utf8Of(path);
    if (access(package.c_str(), F_OK) != 0) {
        Attention(L"File is not exist.");
        endImport();
        return;
    }
    if (!DownloadFolderExists()) {
        Attention(L"Download Path is not exist.");
        endImport();
        return;
    }
    UnpackRoom room;
    bool lacking = false;
    // Failure reports through room and lacking, which choose among the three messages below.
    std::shared_ptr<CUnpackedPackage> unpacked = UnpackWithItsList(package, &room, &lacking);
    if (!unpacked) {
        if (SFAppQuitting()) {
            // The unpack was stopped for the program's end: nothing more to say.
            endImport();
            return;
        }
        if (room.refused) {
            // The room needed is rounded up to whole MB and the reserve down: 5 MB and one byte
            // needed shows 6, while a reserve one byte short of 1 MB shows 0.
            constexpr uint64_t kMB = 1024 * 1024;
            ShowAttentionText(QString::fromWCharArray(GetLangText(kPackageNeedsRoom))
                                  .arg((room.needed + kMB - 1) / kMB)
                                  .arg(room.reserve / kMB)
                                  .toStdWString(),
                              GetUIWnd());
        } else if (lacking) {
            Attention(L"File is not exist.maybe insufficient download path space.");
        } else {
            Attention(L"Import device list failed,maybe template error.");
        }
        endImport();
        return;
    }
    // Upgrade progress is hidden and remote rows collapsed before the package's list is read.
    HideAllUpgradeProgress();
    CollapseAllRemoteRows();
    // Read where it was unpacked: the download folder's list file stays until the read
    // has taken the package's.
    PostReadExcelEx(unpacked);
}

bool CCloudUpgradeEventImp::ChoosePackage(const wchar_t* mode, std::wstring& path)
{
    // The dialog gets a folder record and a path buffer of kPathBufferBytes wide characters. A
    // cancelled dialog returns false and leaves path untouched.
    std::vector<wchar_t> folderRecord(SF_FOLDER_RECORD_SIZE, L'\0');
    wchar_t chosen[kPathBufferBytes] = {0};
    if (!SFShowFileDialog(folderRecord.data(), chosen, int(kPathBufferBytes), 1, 0, mode, nullptr, 0x800006, L"(*.7z)",
                          GetUIWnd()))
        return false;
    path = chosen;
    // A path holding ".7z" anywhere is taken as it is.
    if (Utf8Of(path).find(".7z") == std::string::npos)
        path += L".7z";
    return true;
}

bool CCloudUpgradeEventImp::RefuseWhileBusy()
{
    if (RefuseWhileImporting())
        return true;
    // A Save's wait box is up: only a command already queued gets here.
    if (IsUpgrading() || IsDownloading() || m_pSave) {
        Attention(L"Now operating,please wait...", true);
        return true;
    }
    if (m_nChecking) {
        Attention(L"Now checking,please wait...");
        return true;
    }
    return false;
}

void CCloudUpgradeEventImp::OnBtnSaveInfo()
{
    if (RefuseWhileBusy())
        return;
    // Nothing is exported unless a row is ticked, and that is checked before the file dialog
    // opens.
    if (CountTicked() == 0) {
        Attention(L"Please select devices to export.");
        return;
    }
    std::wstring path;
    if (!ChoosePackage(L"SaveMode", path))
        return;
    // Measured before it is formatted into the export's buffer.
    if (Cp936Length(path) > kMaxExportPathBytes) {
        Attention(L"Exporting path is too long.");
        return;
    }
    // Nothing of a Save asked for once the program's end has begun starts: no task, no wait
    // box (its answer could come only once the close is over).
    if (LumivoBase::ProgramEnding())
        return;
    // The task keeps its own copy of the path (UTF-8).
    SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::Task_SaveInfo, "CCloudUpgradeEventImp::OnBtnSaveInfo",
                 m_self.lock(), Utf8Of(path));
    // The task is queued before the modal wait box starts, so it is already waiting when the box's
    // run begins.
    RunWaitBox(L"Exporting,please wait...");
}

void CCloudUpgradeEventImp::SetOperateEnable(bool enable)
{
    SetToolOperateEnable(enable);
    // Covers the tools and every row's buttons, and a missing list only skips the rows.
    for (int row = 0; m_pList && row < m_pList->GetItemCount(); ++row)
        SetRowOperateEnable(row, enable);
}

void CCloudUpgradeEventImp::SetToolOperateEnable(bool enable)
{
    for (CSFButton* b : {m_pBtnGet, m_pBtnSave, m_pBtnDownLoadFile, m_pBtnKeyUpgrade})
        if (b)
            b->EnableWindow(enable ? 1 : 0);
    // The check button is never disabled here. Its caption flips instead, which OnBtnCheckRefrush
    // reads as start or stop.
    if (m_pBtnCheckRefrush)
        m_pBtnCheckRefrush->SetWindowTextW(GetLangText(enable ? L"CheckRefrush" : L"StopCheck"));
}

void CCloudUpgradeEventImp::SetRowOperateEnable(int row, bool enable)
{
    // Sets the whole row first, and then the check cell's Result and Refresh buttons by id.
    m_pList->SetBtnEnable(row, enable);
    m_pList->SetBtnEnable(row, ID_ROW_CHECK_RESULT, enable);
    m_pList->SetBtnEnable(row, ID_ROW_REFRESH, enable);
}

// ---- the please-wait box --------------------------------------------------------------------

void CCloudUpgradeEventImp::RunWaitBox(const wchar_t* key)
{
    // Without a wait box, the message is dropped and nothing blocks.
    if (!m_pWaitBox || !m_pWaitDialog)
        return;
    m_pWaitBox->SetMsgText(GetLangText(key));
    m_pWaitDialog->CenterWindow(nullptr);
    // Blocks until HideWaitBox or CloseWaitBoxOnTimer ends the dialog.
    m_pWaitDialog->DoModalDlg();
}

void CCloudUpgradeEventImp::HideWaitBox()
{
    // Ended as a dialog, not merely hidden: a modal run returns and leaves no modal window
    // behind to block the others.
    if (m_pWaitDialog)
        m_pWaitDialog->MFCCancel();
}

void CCloudUpgradeEventImp::KillWaitTimer()
{
    if (m_pTimer)
        m_pTimer->KillTimer();
}

void CCloudUpgradeEventImp::CloseWaitBoxOnTimer(int, void* page)
{
    // A timer callback gets the page back from its void pointer and ignores a null one.
    auto* self = static_cast<CCloudUpgradeEventImp*>(page);
    if (!self)
        return;
    // The dialog is ended before its timer is killed.
    self->HideWaitBox();
    self->KillWaitTimer();
}

// ---- the list's notifications ---------------------------------------------------------------

void CCloudUpgradeEventImp::OnItemClicked(NMHDR* header, unsigned)
{
    if (!header)
        return;
    // The notification is read as NMITEMACTIVATE to get the clicked row.
    const int row = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
    // m_nCurDevice becomes -1 when the row has no device in m_devices, as a remote row or a click
    // below the rows gives.
    m_nCurDevice = FindDeviceIndex(row);
    m_nCurRow = row;
}

void CCloudUpgradeEventImp::EnableHeaderSort(bool enable)
{
    if (m_pList)
        m_pList->SetHeaderSortEnable(enable ? 1 : 0);
}

// ---- the page's waits ------------------------------------------------------------------------

namespace {
// Shared by every page and atomic, so any thread can set it.
std::atomic<int> g_pageWaitDivisor{1};
}

int CCloudUpgradeEventImp::PageWaitMs(int milliseconds)
{
    // A negative wait gives 0, and the divisor is at least 1. 500 ms with a divisor of 4 waits 125
    // ms.
    return std::max(0, milliseconds) / std::max(1, g_pageWaitDivisor.load());
}

void CCloudUpgradeEventImp::PauseOnUiThread(int milliseconds)
{
    // Sleeps the calling thread, so nothing else runs on it during the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(PageWaitMs(milliseconds)));
}

void CCloudUpgradeEventImp::SetPageWaitDivisor(int divisor)
{
    // A divisor of zero or below is taken as 1, which keeps full-length waits.
    g_pageWaitDivisor = std::max(1, divisor);
}

/*
 * Lists the uninitialized IPv4 devices the logic found, each row ticked. It turns the ticked rows
 * into a selection of indices into the logic's device list, matched by IP and MAC. Initialize
 * hands that selection to the logic, prepares the password page and closes with OK, whose handler
 * clears the rows but keeps the selection. A header click rebuilds the list from copies of its
 * rows, sorting numerically by IP when the IP column was clicked. Cancel and Reset drop both the
 * rows and the selection.
 */
#include "SearchDevUninitEventImp.h"

#include <QCoreApplication>

#include <cstring>
#include <string>

#include "DevInitRows.h"
#include "DevInitUILogic.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/TextHelper.h"
#include "lists/SFListNotify.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr unsigned kRed = 0x0000FF;     // (255, 0, 0)
constexpr unsigned kDarkRed = 0x3636B9; // (185, 54, 54)

// The empty first key heads the check column.
const wchar_t* const kColumnKeys[CSearchDevUninitEventImp::COL_COUNT] = {L"", L"NO.", L"Type", L"Model",
                                                                         L"IP", L"MAC", L"Version"};
const int kColumnShares[CSearchDevUninitEventImp::COL_COUNT - 1] = {8, 8, 15, 18, 16, 18};

// Direction of the numeric IP sort, one per process; every header click inverts it.
bool g_bUninitSortAscending = false;

} // namespace

SF_BEGIN_MSGMAP(CSearchDevUninitEventImp)
SF_ON_COMMAND(CSearchDevUninitEventImp::ID_INITIALIZE, OnBtnInitialize)
SF_ON_COMMAND(CSearchDevUninitEventImp::ID_CLOSE, OnBtnClose)
SF_ON_NOTIFY(SF_LVN_HEADERCLICK, CSearchDevUninitEventImp::ID_LIST, OnHeaderClicked)
SF_END_MSGMAP()

std::shared_ptr<CSearchDevUninitEventImp> CSearchDevUninitEventImp::Create(std::weak_ptr<CDevInitUILogic> logic,
                                                                           void* parent)
{
    auto page = std::make_shared<CSearchDevUninitEventImp>();
    page->m_logic = std::move(logic);
    page->m_pDialog = dlgkit::MakeDialog(page.get(), parent, L"Device Initialize", kWidth, kHeight,
                                         L"bgColorWhite.png");
    return page;
}

CSearchDevUninitEventImp::~CSearchDevUninitEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

void CSearchDevUninitEventImp::InitListStyle(ListCtrlStyle& style)
{
    InitDeviceListStyle(style, L"FCE2C6");
}

int CSearchDevUninitEventImp::OnInitDialog(int create)
{
    if (!create || m_pList)
        return 1;
    void* wnd = GetUIWnd();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);

    m_pCount = dlgkit::MakeLabel(wnd, L"", RECT{18, 40, 68, 70});
    m_pCount->SetTextColor(kRed);
    m_pCount->SetTextSize(16);
    m_pCount->SetTextAlignFlag(2);
    m_pCountNoun = dlgkit::MakeLabel(wnd, L"devices uninitialized", RECT{73, 40, 500, 70});
    m_pCountNoun->SetTextSize(16);

    m_pList = devinitrows::MakeList(this, wnd, ID_LIST, kColumnKeys, COL_COUNT, &m_pListPanel);
    ImageRadioBox check = RowCheckImages();
    m_pList->InsertColumnCheck(COL_CHECK, check);
    // Only Type through Version sort; the check and number columns do not.
    for (int c = COL_TYPE; c <= COL_VERSION; ++c)
        m_pList->SetColumnSortEnable(c, 1);
    m_pList->SetHeaderSortEnable(1);
    m_pList->SetSortIndicatorShown(1);
    LayoutList();

    CSFStatic* note = dlgkit::MakeWrappedLabel(
        wnd, L"*The list only shows device in the LAN, you cannot initialize crossing LAN.",
        RECT{18, kHeight - 45, kWidth - 125, kHeight - 10});
    note->SetTextColor(kDarkRed);
    m_pInitialize = dlgkit::MakeTextButton(this, wnd, L"Initialize",
                                           RECT{kWidth - 118, kHeight - 40, kWidth - 18, kHeight - 15}, ID_INITIALIZE);
    SetCountText(0);
    return 1;
}

void CSearchDevUninitEventImp::LayoutList()
{
    devinitrows::PlaceList(m_pListPanel, m_pList, RECT{18, 75, kWidth - 18, kHeight - 53}, kColumnShares, COL_COUNT);
}

void CSearchDevUninitEventImp::SetCountText(int count)
{
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
    if (m_pCountNoun)
        m_pCountNoun->SetStaticText(GetCountLangText(count, L"device uninitialized", L"devices uninitialized"));
}

void CSearchDevUninitEventImp::AddDevice(const DEVICE_SEARCH_INFO* r)
{
    // Only IPv4 records are listed; others are dropped here and on every rebuild after a header
    // click.
    if (!m_pList || !r || r->iIPVersion != 4)
        return;
    std::string cls = devinitrows::DeviceClass(*r);
    if (cls.empty())
        return;
    int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    m_pList->SetItemCheckWidget(row, COL_CHECK, check);
    m_pList->SetItemText(row, COL_NO, std::to_wstring(row + 1).c_str());
    devinitrows::SetDeviceColumns(m_pList, row, COL_TYPE, *r, cls);
    // Each new row arrives ticked and the header check is set again, so adding a device ticks the
    // select-all box.
    m_pList->SetCheck(row, 1);
    m_pList->SetAllCheck(1);
    // The count shows listed rows, not ticked ones.
    SetCountText(m_pList->GetItemCount());
}

int CSearchDevUninitEventImp::FindDeviceIndex(int row)
{
    // Returns -1 when the logic is gone, there is no list or device list, or the row is out of
    // range. Otherwise the row's IP and MAC text is matched against the logic's device list.
    std::shared_ptr<CDevInitUILogic> logic = m_logic.lock();
    std::vector<DEVICE_INFO_PTR>* devices = logic ? logic->GetDeviceList() : nullptr;
    if (row < 0 || !m_pList || !devices || row >= m_pList->GetItemCount())
        return -1;
    wchar_t mac[64] = {0}, ip[64] = {0};
    m_pList->GetItemText(row, COL_MAC, mac, 63);
    m_pList->GetItemText(row, COL_IP, ip, 63);
    return CDevInitUILogic::FindDevice(*devices, dlgkit::Utf8(ip), dlgkit::Utf8(mac));
}

void CSearchDevUninitEventImp::OnBtnInitialize()
{
    // The selection is rebuilt from the ticked rows on every press.
    m_selection.clear();
    for (int row = 0; m_pList && row < m_pList->GetItemCount(); ++row) {
        if (!m_pList->IsCheck(row))
            continue;
        // A device gone from the found list since it was handed over has no index: left out.
        int index = FindDeviceIndex(row);
        if (index >= 0)
            m_selection.push_back(index);
    }
    std::shared_ptr<CDevInitUILogic> logic = m_logic.lock();
    // A non-empty selection implies the list exists, so the call below uses m_pList without a
    // check.
    if (m_selection.empty() || !logic) {
        ShowAttention(L"Please select one device at least.", GetUIWnd());
        return;
    }
    logic->SetSelection(m_selection);
    // Passes the number of listed rows, not of ticked ones, with the first selected index: 5 rows
    // with rows 1 and 3 ticked pass 5 and row 1's index.
    logic->PrepareInitPage(m_pList->GetItemCount(), m_selection.front());
    if (m_pDialog)
        m_pDialog->MFCOK();
}

void CSearchDevUninitEventImp::OnBtnClose()
{
    if (m_pDialog)
        m_pDialog->MFCCancel();
}

void CSearchDevUninitEventImp::OnHeaderClicked(int* column, unsigned)
{
    std::shared_ptr<CDevInitUILogic> logic = m_logic.lock();
    std::vector<DEVICE_INFO_PTR>* devices = logic ? logic->GetDeviceList() : nullptr;
    if (!column || !m_pList || !devices)
        return;
    // Rows are copied out before ClearRows deletes the items they are read from.
    std::vector<DEVICE_INFO> rows = ListedDevices(m_pList, COL_NO, COL_IP, COL_MAC, *devices);
    // Only the IP column is sorted here, in the direction held before this click; any other column
    // re-adds the rows in the order ListedDevices gives.
    if (*column == COL_IP)
        SortByIpKey(rows, g_bUninitSortAscending);
    g_bUninitSortAscending = !g_bUninitSortAscending;
    ClearRows();
    for (const DEVICE_INFO& d : rows) {
        // AddDevice ticks every re-added row, so ticks made before the click are lost.
        AddDevice(&d.stuSearchInfo);
        // Lets pending Qt events run between rows.
        QCoreApplication::processEvents();
    }
}

void CSearchDevUninitEventImp::ClearRows()
{
    if (!m_pList)
        return;
    m_pList->DeleteAllItems();
    // Clears the select-all check and shows a count of 0.
    m_pList->SetAllCheck(0);
    SetCountText(0);
}

void CSearchDevUninitEventImp::Reset()
{
    m_selection.clear();
    ClearRows();
    if (m_pList) {
        m_pList->SetHeaderSortEnable(1);
        // Sorting stays enabled, but the indicator is hidden for the next search.
        m_pList->SetSortIndicatorShown(0);
    }
}

void CSearchDevUninitEventImp::Dlg_OnOK()
{
    // The selection stays for the activation that follows.
    ClearRows();
    if (m_pList) {
        m_pList->SetHeaderSortEnable(1);
        m_pList->SetSortIndicatorShown(0);
    }
}

void CSearchDevUninitEventImp::Dlg_OnCancel()
{
    // Cancel clears the logic's accepting flag, then drops the selection and the rows.
    if (std::shared_ptr<CDevInitUILogic> logic = m_logic.lock())
        logic->SetAccepting(false);
    Reset();
}

void CSearchDevUninitEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Escape runs the full cancel here, unlike the password page, whose cancel is empty.
    if (key == 13)
        OnBtnInitialize();
    else if (key == 27)
        Dlg_OnCancel();
}

#include "SearchDevUninitEventImp.h"

#include <QCoreApplication>
#include <QString>

#include <cstring>
#include <string>

#include "DevInitUILogic.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"
#include "lists/SFListNotify.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr unsigned kRed = 0x0000FF;     // (255, 0, 0)
constexpr unsigned kDarkRed = 0x3636B9; // (185, 54, 54)
constexpr unsigned kPanel = 0xF5EFED;   // (237, 239, 245)

const wchar_t* const kColumnKeys[CSearchDevUninitEventImp::COL_COUNT] = {L"", L"NO.", L"Type", L"Model",
                                                                         L"IP", L"MAC", L"Version"};
const int kColumnShares[CSearchDevUninitEventImp::COL_COUNT - 1] = {8, 8, 15, 18, 16, 18};

// Direction of the numeric IP sort, one per process; every header click inverts it.
bool g_bUninitSortAscending = false;

std::wstring Wide(const char* utf8, size_t width)
{
    return QString::fromUtf8(utf8, int(strnlen(utf8, width))).toStdWString();
}

std::string Field(const char* text, size_t width)
{
    return std::string(text, strnlen(text, width));
}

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
    if (GetUIWnd())
        DestroySFDialog(m_pDialog);
    m_pDialog = nullptr;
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
    CSFStatic* countLabel = dlgkit::MakeLabel(wnd, L"devices uninitialized", RECT{73, 40, 500, 70});
    countLabel->SetTextSize(16);

    m_pListPanel = CreateSFView(nullptr);
    m_pListPanel->SetBGClr(kPanel);
    m_pListPanel->Create(nullptr, L"", kChild | kVisible, RECT{0, 0, 10, 10}, wnd, 0);
    m_pList = CreateSFListCtrl(this);
    m_pList->Create(kChild | kVisible, RECT{0, 0, 10, 10}, wnd, ID_LIST, false);
    ListCtrlStyle style;
    InitListStyle(style);
    m_pList->SetSkin(&style);
    m_pList->SetShowGrid(0);
    m_pList->SetExtendedStyle(32);
    ImageRadioBox check = RowCheckImages();
    m_pList->InsertColumnCheck(COL_CHECK, check);
    for (int c = 0; c < COL_COUNT; ++c)
        m_pList->InsertColumn(c, kColumnKeys[c][0] ? GetLangText(kColumnKeys[c]) : L"", 0, 50, c);
    for (int c = COL_TYPE; c <= COL_VERSION; ++c)
        m_pList->SetColumnSortEnable(c, 1);
    m_pList->SetHeaderSortEnable(1);
    m_pList->SetSortIndicatorShown(1);
    LayoutList();

    CSFStatic* note = dlgkit::MakeLabel(wnd, L"*The list only shows device in the LAN, you cannot initialize crossing LAN.",
                                        RECT{18, kHeight - 45, kWidth - 125, kHeight - 10});
    note->SetWordWrap(1);
    note->SetTextColor(kDarkRed);
    m_pInitialize = dlgkit::MakeTextButton(this, wnd, L"Initialize",
                                           RECT{kWidth - 118, kHeight - 40, kWidth - 18, kHeight - 15}, ID_INITIALIZE);
    SetCountText(0);
    return 1;
}

void CSearchDevUninitEventImp::LayoutList()
{
    const int left = 18, top = 75, right = kWidth - 18, bottom = kHeight - 53;
    m_pListPanel->MoveWindow(left - 1, top - 1, right - left + 3, bottom - top + 3);
    m_pList->MoveWindow(left, top, right - left, bottom - top);
    const int width = right - left;
    int used = 0;
    for (int c = 0; c < COL_VERSION; ++c) {
        m_pList->SetColumnWidth(c, width * kColumnShares[c] / 100);
        used += width * kColumnShares[c] / 100;
    }
    // A little short of the rest, so the frame never needs a horizontal scroll bar.
    m_pList->SetColumnWidth(COL_VERSION, width - used - 4);
}

void CSearchDevUninitEventImp::SetCountText(int count)
{
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
}

void CSearchDevUninitEventImp::AddDevice(const DEVICE_SEARCH_INFO* r)
{
    if (!m_pList || !r || r->iIPVersion != 4)
        return;
    std::string cls = GetDevClass(Field(r->szDeviceType, sizeof r->szDeviceType),
                                  Field(r->szDetailType, sizeof r->szDetailType));
    if (cls.empty())
        return;
    int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    ImageRadioBox check = RowCheckImages();
    m_pList->SetItemCheckWidget(row, COL_CHECK, check);
    m_pList->SetItemText(row, COL_NO, std::to_wstring(row + 1).c_str());
    m_pList->SetItemText(row, COL_TYPE, Wide(cls.c_str(), cls.size()).c_str());
    m_pList->SetItemText(row, COL_MODEL, Wide(r->szDetailType, sizeof r->szDetailType).c_str());
    m_pList->SetItemText(row, COL_IP, Wide(r->szIP, sizeof r->szIP).c_str());
    m_pList->SetItemText(row, COL_MAC, Wide(r->szMac, sizeof r->szMac).c_str());
    std::wstring version;
    if (r->szDevSoftVersion[0])
        version = L"V" + Wide(r->szDevSoftVersion, sizeof r->szDevSoftVersion);
    m_pList->SetItemText(row, COL_VERSION, version.c_str());
    m_pList->SetCheck(row, 1);
    m_pList->SetAllCheck(1);
    SetCountText(m_pList->GetItemCount());
}

int CSearchDevUninitEventImp::FindDeviceIndex(int row)
{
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
    if (m_selection.empty() || !logic) {
        ShowMessageBox(GetLangText(L"Please select one device at least."), GetLangText(L"Attention"), GetUIWnd(),
                       MSGBOX_OK);
        return;
    }
    logic->SetSelection(m_selection);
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
    std::vector<DEVICE_INFO> rows = ListedDevices(m_pList, COL_NO, COL_IP, COL_MAC, *devices);
    if (*column == COL_IP)
        SortByIpKey(rows, g_bUninitSortAscending);
    g_bUninitSortAscending = !g_bUninitSortAscending;
    ClearRows();
    for (const DEVICE_INFO& d : rows) {
        AddDevice(&d.stuSearchInfo);
        QCoreApplication::processEvents();
    }
}

void CSearchDevUninitEventImp::ClearRows()
{
    if (!m_pList)
        return;
    m_pList->DeleteAllItems();
    m_pList->SetAllCheck(0);
    SetCountText(0);
}

void CSearchDevUninitEventImp::Reset()
{
    m_selection.clear();
    ClearRows();
    if (m_pList) {
        m_pList->SetHeaderSortEnable(1);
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
    if (std::shared_ptr<CDevInitUILogic> logic = m_logic.lock())
        logic->SetAccepting(false);
    Reset();
}

void CSearchDevUninitEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    if (key == 13)
        OnBtnInitialize();
    else if (key == 27)
        Dlg_OnCancel();
}

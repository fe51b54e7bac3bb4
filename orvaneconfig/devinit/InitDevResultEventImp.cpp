/*
 * Shows the outcome of an activation run. SetTotal fixes how many reports to expect and must come
 * before them, and AddRow adds one row per device. Each Task_DevInit_Ret call counts a report,
 * gives its row a Result button with the stored outcome, and advances the progress bar and the
 * activated count. Once the reports reach the total, the wait text and bar hide, and Finish, Enter
 * or the close button may close the page; before that they only show a wait message. A Result
 * click asks the logic to show that row's details.
 */
#include "InitDevResultEventImp.h"

#include <string>

#include "DevInitRows.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/DialogKit.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/OwnWindows.h"
#include "common/SdkErrorText.h"

using dlgkit::kChild;
using dlgkit::kVisible;

namespace {

constexpr unsigned kRed = 0x0000FF; // (255, 0, 0)
constexpr int kMargin = 18;
constexpr int kListTop = 110;
constexpr int kProgressWidth = 480;

const wchar_t* const kColumnKeys[CInitDevResultEventImp::COL_COUNT]
    = {L"NO.", L"", L"Type", L"Model", L"IP", L"MAC", L"Version"};
// One share fewer than columns: COL_COUNT is 7, and there are 6 shares.
const int kColumnShares[CInitDevResultEventImp::COL_COUNT - 1] = {6, 5, 14, 20, 16, 19};

} // namespace

SF_BEGIN_MSGMAP(CInitDevResultEventImp)
SF_ON_COMMAND(CInitDevResultEventImp::ID_FINISH, OnBtnFinish)
SF_ON_COMMAND(CInitDevResultEventImp::ID_CLOSE, OnBtnClose)
SF_END_MSGMAP()

std::shared_ptr<CInitDevResultEventImp> CInitDevResultEventImp::Create(std::weak_ptr<CDevInitUILogic> logic,
                                                                       void* parent)
{
    auto page = std::make_shared<CInitDevResultEventImp>();
    page->m_logic = std::move(logic);
    page->m_pDialog
        = dlgkit::MakeDialog(page.get(), parent, L"Device Initialize", kWidth, kHeight, L"bgColorWhite.png");
    return page;
}

CInitDevResultEventImp::~CInitDevResultEventImp()
{
    ReleaseOwnDialog(this, m_pDialog);
}

int CInitDevResultEventImp::OnInitDialog(int create)
{
    // Builds once; a later create call finds the list and returns.
    if (!create || m_pList)
        return 1;
    void* wnd = GetUIWnd();
    m_pClose = dlgkit::MakeCloseButton(this, wnd, kWidth, ID_CLOSE);

    m_pCount = dlgkit::MakeLabel(wnd, L"", RECT{kMargin, 40, 68, 70});
    m_pCount->SetTextColor(kRed);
    m_pCount->SetTextSize(16);
    m_pCount->SetTextAlignFlag(2);
    m_pCountLabel = dlgkit::MakeLabel(wnd, L"devices have been activated!", RECT{73, 40, kWidth - kMargin, 70});
    m_pCountLabel->SetTextSize(16);

    // With the page 680 wide, the bar starts at 680 - 18 - 480 = 182, and the wait label ends 6
    // before it, at 176.
    const int barLeft = kWidth - kMargin - kProgressWidth;
    m_pWait = dlgkit::MakeLabel(wnd, L"Activating, please wait...", RECT{kMargin, 78, barLeft - 6, 100});
    m_pWait->SetTextSize(12);
    m_pProgress = CreateSFProgressCtrl(nullptr);
    m_pProgress->Create(kChild | kVisible, RECT{barLeft, 86, barLeft + kProgressWidth, 92}, wnd, 0);
    ImageProgressCtrlStyle bar;
    bar[0] = L"progress_active.png";
    bar[1] = L"progress_maskleft.png";
    bar[2] = L"progress_maskright.png";
    m_pProgress->SetSkin(&bar);
    m_pProgress->SetRange(0, 100);
    m_pProgress->SetTextVisible(0);

    m_pList = devinitrows::MakeList(this, wnd, ID_LIST, kColumnKeys, COL_COUNT, &m_pListPanel);
    m_pList->SetHeaderSortEnable(0);
    m_pList->SetSortIndicatorShown(0);
    LayoutList();

    m_pFinish = dlgkit::MakeTextButton(
        this, wnd, L"Finish", RECT{kWidth - kMargin - 72, kHeight - 40, kWidth - kMargin, kHeight - 15}, ID_FINISH);
    ShowWaiting();
    return 1;
}

void CInitDevResultEventImp::LayoutList()
{
    devinitrows::PlaceList(m_pListPanel, m_pList, RECT{kMargin, kListTop, kWidth - kMargin, kHeight - 53},
                           kColumnShares, COL_COUNT);
}

void CInitDevResultEventImp::ShowWaiting()
{
    if (m_pWait)
        m_pWait->ShowWindow(1);
    if (m_pProgress) {
        m_pProgress->SetPos(0);
        m_pProgress->ShowWindow(1);
    }
    // The shown count goes to 0 though m_nActivated is left unchanged; only Reset zeroes the
    // counters.
    ShowActivated(0);
}

void CInitDevResultEventImp::ShowActivated(int count)
{
    if (m_pCount)
        m_pCount->SetStaticText(std::to_wstring(count).c_str());
    if (m_pCountLabel)
        m_pCountLabel->SetStaticText(
            GetCountLangText(count, L"device has been activated!", L"devices have been activated!"));
}

void CInitDevResultEventImp::ClearRows()
{
    if (m_pList)
        m_pList->DeleteAllItems();
}

void CInitDevResultEventImp::Reset()
{
    // Zeroes the total too, so SetTotal must be called again before the next run's reports are
    // accepted.
    m_nReported = m_nActivated = m_nTotal = 0;
    ShowWaiting();
    ClearRows();
}

void CInitDevResultEventImp::Dlg_OnOK()
{
    // The counters stay until the next activation resets the page.
    ShowWaiting();
    ClearRows();
}

void CInitDevResultEventImp::AddRow(const DEVICE_SEARCH_INFO* record)
{
    if (!m_pList || !record)
        return;
    std::string cls = devinitrows::DeviceClass(*record);
    // A record with no device class is skipped, so row numbers count only the rows actually added.
    if (cls.empty())
        return;
    int row = m_pList->GetItemCount();
    m_pList->InsertItem(row, L"");
    m_pList->SetItemText(row, COL_NO, std::to_wstring(row + 1).c_str());
    devinitrows::SetDeviceColumns(m_pList, row, COL_TYPE, *record, cls);
}

// With a total of 0, every report is dropped by the guard below, which also keeps the progress
// division from dividing by zero.
void CInitDevResultEventImp::Task_DevInit_Ret(int row, int accountResult, int paramResult, unsigned long error)
{
    // Every device of the run reports once; anything more belongs to no row of it.
    if (row < 0 || m_nReported >= m_nTotal)
        return;
    // Any positive account result counts as activated, whether or not the parameters succeeded.
    if (accountResult > 0)
        ++m_nActivated;
    // A row past the list's end still counts as reported but gets no button or values.
    if (m_pList && row < m_pList->GetItemCount()) {
        ImageButtonStyle images = dlgkit::ResultButtonImages(accountResult > 0 && paramResult > 0);
        m_pList->AddOneOperateBtn(row, COL_RESULT, ID_RESULT, GetLangText(L"Result"), images, 16, 16, 8);
        // Value 0 marks an account set with failed settings (account nonzero, parameters 0); every
        // other case stores 1, and the Result click then shows the error text.
        m_pList->SetItemData(row, accountResult != 0 && paramResult == 0 ? 0 : 1, DATA_SETTINGS);
        m_pList->SetItemData(row, error, DATA_ERROR);
    }
    ++m_nReported;
    // The percentage is truncated: 2 of 3 reported gives int(66.67) = 66.
    if (m_pProgress)
        m_pProgress->SetPos(int(m_nReported * 100.0 / m_nTotal));
    ShowActivated(m_nActivated);
    if (m_nReported == m_nTotal) {
        if (m_pWait)
            m_pWait->ShowWindow(0);
        if (m_pProgress)
            m_pProgress->ShowWindow(0);
    }
}

void CInitDevResultEventImp::OnButton(int id, int row)
{
    if (unsigned(id) != ID_RESULT || !m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    wchar_t ip[64] = {0};
    m_pList->GetItemText(row, COL_IP, ip, 63);
    // Settings value 0 selects the fixed cloud-settings message; otherwise the stored error code
    // is turned into SDK error text.
    std::wstring text = m_pList->GetItemData(row, DATA_SETTINGS) == 0
        ? std::wstring(GetLangText(L"Acount has been initialized succeed, but the cloud settings failed"))
        : GetSdkErrorText(unsigned(m_pList->GetItemData(row, DATA_ERROR)));
    if (std::shared_ptr<CDevInitUILogic> logic = m_logic.lock())
        logic->ShowResultDetails(dlgkit::Utf8(ip).c_str(), GetLangText(L"Activation"), text);
}

void CInitDevResultEventImp::OnBtnFinish()
{
    // Closes only once every device has reported; a total of 0 with no reports closes at once.
    if (m_nReported == m_nTotal) {
        if (m_pDialog)
            m_pDialog->MFCOK();
        return;
    }
    ShowAttention(L"Activating, please wait...", GetUIWnd());
}

void CInitDevResultEventImp::OnDlgKeyDown(unsigned, unsigned key)
{
    // Enter goes through the same wait check as Finish.
    if (key == 13)
        OnBtnFinish();
}

// The buttons of a row: DownLoad, Upgrade, the upgrade result, the check Result and Refresh.
#include "CloudUpgradeEventImp.h"

#include "CloudAcountDlg.h"
#include "CloudPackagePath.h"
#include "CloudUpgradeLogic.h"
#include "CloudUpgradeUILogic.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "UpgradeTypes.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/TextHelper.h"
#include "timer/SFTimer.h"

namespace {

// The most characters read from a list cell when its IP or MAC text is taken as UTF-8; every
// CellUtf8 call in this page passes it.
constexpr int kCellChars = 63;
// The page's pauses after a row's download or upgrade starts and after a stop, and the
// longest the stop's wait box stays up without an answer.
constexpr int kStartPauseMs = 800;
constexpr int kStopPauseMs = 500;
// The wait is passed through PageWaitMs before it reaches the timer, so the box may stay up for a
// different time than this figure.
constexpr int kStopWaitMs = 30000;

// A click on DownLoad starts a download from these states: none yet, to be continued (as
// the batch takes it) and failed.
bool StartsDownload(int status)
{
    // Status 1 (running) is handled as a stop by both callers before this test, so any other
    // value, such as 3, makes the DownLoad click do nothing.
    return status == 0 || status == 2 || status == 4;
}

} // namespace

// Turns a row's check code, kept in the item data of COL_CHECKSTATE, into untranslated text;
// ShowRowResult translates it. For example, code 3 gives UpgradeErrorText(3 +
// UPGRADE_LOGIN_FAILED).
const wchar_t* CCloudUpgradeEventImp::CheckResultText(int code)
{
    // 1 to 10 are the library's login errors, which the upgrade results keep at 8 to 17.
    if (code >= 1 && code <= 10)
        return UpgradeErrorText(code + UPGRADE_LOGIN_FAILED);
    // Any code outside 1 to 10 and not one of the three check constants, including 0 and
    // negatives, falls through to "Login failed.".
    switch (code) {
    case CLOUD_CHECK_CANCELED:
        return L"Check Cancel.";
    case CLOUD_CHECK_NETWORK:
        return L"network error, maybe timeout";
    case CLOUD_CHECK_FAILED:
        return L"Fail";
    default:
        return L"Login failed.";
    }
}

// A missing list or a row out of range is ignored and leaves the current row and device as they
// were. For a remote row, FindDeviceIndex may give a negative index, which is kept in m_nCurDevice
// as it is.
void CCloudUpgradeEventImp::OnButton(int id, int row)
{
    if (!m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    // The click on a row's button makes it the current row, as a click on the row does.
    m_nCurRow = row;
    m_nCurDevice = FindDeviceIndex(row);
    switch (id) {
    case ID_ROW_DOWNLOAD:
        RowDownload(row);
        break;
    case ID_ROW_UPGRADE:
        RowUpgrade(row);
        break;
    case ID_ROW_UPGRADE_RESULT:
        // The upgrade result code lives in the item data of COL_CHECK, not in COL_CHECKSTATE where
        // the check code is kept.
        ShowRowResult(row, L"Upgrade", UpgradeErrorText(int(m_pList->GetItemData(row, COL_CHECK))));
        break;
    case ID_ROW_CHECK_RESULT:
        ShowRowResult(row, L"CheckVersion", CheckResultText(int(m_pList->GetItemData(row, COL_CHECKSTATE))));
        break;
    case ID_ROW_REFRESH:
        RowRefresh(row);
        break;
    default:
        break;
    }
}

// The host is held weakly; if it is already gone, the click shows nothing.
void CCloudUpgradeEventImp::ShowRowResult(int row, const wchar_t* operation, const wchar_t* result)
{
    const std::string ip = CellUtf8(row, COL_IP, kCellChars);
    if (std::shared_ptr<ICloudUpgradeHost> host = m_host.lock())
        host->ShowOperateResultText(ip.c_str(), GetLangText(operation), GetLangText(result));
}

void CCloudUpgradeEventImp::SelectRow(int row)
{
    int rows[1] = {row};
    m_pList->SetItemSelected(rows, 1, true);
}

// ---- DownLoad -------------------------------------------------------------------------------

void CCloudUpgradeEventImp::ShowRowDownloadStarted(int row)
{
    // The same button now reads Stop but is disabled at once, so the download that was just queued
    // cannot be stopped by a second, quick click.
    m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"Stop"));
    m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD_PROGRESS, true);
    m_pList->SetBtnEnable(row, ID_ROW_DOWNLOAD, false);
}

// The task is added before LinkSameFileDownloads runs, so the new task is linked too. If a
// download is already running, the task only joins that run. The page button text, the start and
// the pause happen only when nothing is downloading yet.
void CCloudUpgradeEventImp::QueueRowDownload(int row, const char* ip, const char* mac, const std::string& path,
                                             const std::string& url, bool pause)
{
    m_pCloudUILogic->AddDownloadTask(ip, mac, row, path, url);
    LinkSameFileDownloads();
    if (m_pCloudUILogic->IsDownloading()) {
        m_pCloudUILogic->DownloadNext();
        return;
    }
    if (m_pBtnDownLoadFile)
        m_pBtnDownLoadFile->SetWindowTextW(GetLangText(L"Stop downloading"));
    m_pCloudUILogic->StartRowDownload(row);
    if (pause)
        PauseOnUiThread(kStartPauseMs);
}

// The item data of a row's MAC cell picks the branch. 0 means a local device in m_devices; any
// other value means a remote record, with the recorder on row value minus 1 (value 3 means row 2).
void CCloudUpgradeEventImp::RowDownload(int row)
{
    if (!m_pCloudUILogic)
        return;
    if (m_pCloudUILogic->IsDownloading() && m_pCloudUILogic->IsStoppingDownload()) {
        Attention(L"Stop Downloading,please wait...");
        return;
    }
    const unsigned long kind = m_pList->GetItemData(row, COL_MAC);
    // Header sorting is turned off before any check below, so it stays off even when the click
    // then returns early.
    m_pList->SetHeaderSortEnable(0);
    SelectRow(row);

    if (kind != 0) {
        strudevice* entry = FindRemoteRecord(row);
        if (!entry)
            return;
        // A running remote download is stopped at once: its status and labels are reset first, and
        // no wait box is shown, unlike the local stop below.
        if (entry->DownLoadStatus == 1) {
            entry->DownLoadStatus = 0;
            m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"DownLoad"));
            if (m_pBtnDownLoadFile)
                m_pBtnDownLoadFile->SetWindowTextW(GetLangText(L"DownLoadFile"));
            m_pCloudUILogic->StopSingleDownload(FieldString(entry->IP), FieldString(entry->Mac), row);
            return;
        }
        if (!StartsDownload(entry->DownLoadStatus))
            return;
        std::string path;
        if (!CloudPackagePath(FieldString(entry->UpgradeFileName), path)) {
            Attention(L"No file can be download.");
            return;
        }
        // If the notice is declined, nothing has been changed yet: the status and the buttons stay
        // as they were.
        if (!AskCloudNotice())
            return;
        // Found again: the notice ran the event loop, which may have changed the records.
        entry = FindRemoteRecord(row);
        if (!entry)
            return;
        entry->DownLoadStatus = 1;
        ShowRowDownloadStarted(row);
        QueueRowDownload(row, FieldString(entry->IP).c_str(), FieldString(entry->Mac).c_str(), path,
                         FieldString(entry->PackageUrl), false);
        return;
    }

    const int index = FindDeviceIndex(row);
    if (index < 0)
        return;
    DEVICE_INFO& device = m_devices[size_t(index)];
    const std::string ip = FieldString(device.stuSearchInfo.szIP);
    const std::string mac = FieldString(device.stuSearchInfo.szMac);
    // The state is cleared before the stop is asked for. The timer is set before the wait box is
    // run, so the box is closed after the wait even if no answer comes.
    if (device.nCloudUpgradeState == 1) {
        device.nCloudUpgradeState = 0;
        if (!m_pCloudUILogic->StopSingleDownload(ip, mac, row))
            return; // nothing to wait for: no stop is out
        PauseOnUiThread(kStopPauseMs);
        if (m_pTimer)
            m_pTimer->SetTimer(PageWaitMs(kStopWaitMs), &CCloudUpgradeEventImp::CloseWaitBoxOnTimer, this);
        RunWaitBox(L"Stop Downloading,please wait...");
        return;
    }
    if (!StartsDownload(device.nCloudUpgradeState))
        return;
    // A row without its check record (or whose package has no plain file name) has nothing
    // to download: it is left as it is.
    const std::string key = UpperCopy(CellUtf8(row, COL_MAC, kCellChars));
    auto check = m_checkMap.find(key);
    if (check == m_checkMap.end())
        return;
    std::string path;
    if (!CloudPackagePath(FieldString(device.szCloudPackageFile), path)) {
        Attention(L"No file can be download.");
        return;
    }
    // The URL is copied out before the notice, so the map iterator is not used once the event loop
    // has run.
    const std::string url = FieldString(check->second.stuAnswer.PackageUrl);
    if (!AskCloudNotice())
        return;
    // CheckDownloadPath gives refusal text or null, and it is tested only after the user has
    // accepted the notice.
    if (const wchar_t* refusal = CheckDownloadPath()) {
        Attention(refusal);
        return;
    }
    // Found again: the notice ran the event loop, which may have listed more devices.
    const int again = FindDeviceIndex(row);
    if (again < 0)
        return;
    m_devices[size_t(again)].nCloudUpgradeState = 1;
    ShowRowDownloadStarted(row);
    // A local start pauses here and again after StartRowDownload (pause is true), and the row is
    // selected again after the first pause.
    PauseOnUiThread(kStartPauseMs);
    SelectRow(row);
    QueueRowDownload(row, ip.c_str(), mac.c_str(), path, url, true);
}

// ---- Upgrade --------------------------------------------------------------------------------

void CCloudUpgradeEventImp::QueueRowUpgrade(int row, bool pause)
{
    m_pList->SetBtnEnable(row, ID_ROW_UPGRADE, false);
    m_pList->SetOpeBtnText(row, ID_ROW_UPGRADE, GetLangText(L"Stop"));
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_PROGRESS, true);
    if (pause)
        SelectRow(row);
    LinkSameDeviceUpgrades();
    if (m_pCloudUILogic->IsUpgrading()) {
        m_pCloudUILogic->UpgradeNext();
        return;
    }
    if (m_pBtnKeyUpgrade) {
        m_pBtnKeyUpgrade->SetWindowTextW(GetLangText(L"Stop upgrading"));
        if (pause)
            m_pBtnKeyUpgrade->EnableWindow(0);
    }
    m_pCloudUILogic->StartUpgrade(0, 0);
    if (pause)
        PauseOnUiThread(kStartPauseMs);
}

void CCloudUpgradeEventImp::RowUpgrade(int row)
{
    if (!m_pCloudUILogic)
        return;
    if (m_pCloudUILogic->IsUpgrading() && m_pCloudUILogic->IsUserStopping()) {
        Attention(L"Stop upgrading,please wait...");
        return;
    }
    const std::string mac = CellUtf8(row, COL_MAC, kCellChars);
    // The previous upgrade result button is hidden before anything else, even if the click then
    // returns early.
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_RESULT, false);
    const unsigned long kind = m_pList->GetItemData(row, COL_MAC);
    m_pList->SetHeaderSortEnable(0);

    if (kind != 0) {
        // The row value minus 1 is the recorder's row: value 1 points to row 0.
        const int recorderRow = int(kind) - 1;
        const int recorder = FindDeviceIndex(recorderRow);
        strudevice* entry = FindRemoteRecord(row);
        if (!entry || recorder < 0)
            return;
        // A running remote upgrade is stopped here with no wait, and its status is reset before
        // the stop is asked for.
        if (entry->UpgradeStatus == 1) {
            entry->UpgradeStatus = 0;
            m_pList->SetOpeBtnText(row, ID_ROW_UPGRADE, GetLangText(L"Upgrade"));
            m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_PROGRESS, false);
            m_pCloudUILogic->StopUpgradeSingle(row);
            return;
        }
        std::string path;
        if (!CloudPackagePath(FieldString(entry->UpgradeFileName), path)) {
            Attention(L"No device can upgrade.");
            return;
        }
        const DEVICE_INFO& d = m_devices[size_t(recorder)];
        const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
        // The block holds the record's target, what FindLocalUpgradeTask gives for the recorder's
        // MAC, and the record's vendor. The device ID is copied in after, with CopyFieldText.
        CLOUD_REMOTE_BLOCK block = {entry->UpgradeTarget, FindLocalUpgradeTask(FieldString(r.szMac)), {},
                                    entry->Vendor};
        CopyFieldText(block.szDeviceID, entry->DeviceID);
        entry->UpgradeStatus = 1;
        // Port, IP, account and MAC are the recorder's, while the serial and software version are
        // the record's. The status is set to 1 before the task is added.
        m_pCloudUILogic->AddUpgradeTask(r.nPort, FieldString(r.szIP).c_str(), FieldString(d.szUserName).c_str(),
                                        FieldString(d.szPassword).c_str(), FieldString(r.szMac).c_str(),
                                        FieldString(entry->SN).c_str(), row, path, &block,
                                        FieldString(entry->SWVersion).c_str());
        QueueRowUpgrade(row, false);
        return;
    }

    // The check uses this row's own MAC text, so a local row is refused while any remote row under
    // that MAC is upgrading.
    if (IsRemoteUpgrading(mac)) {
        Attention(L"Local device is not allowed to upgrade when remote device is upgrading");
        return;
    }
    const int index = FindDeviceIndex(row);
    if (index < 0)
        return;
    DEVICE_INFO& device = m_devices[size_t(index)];
    // Any nonzero status makes the click a stop; unlike the remote stop above, this path leaves
    // the status as it is.
    if (device.nCloudUpgradeStatus != 0) {
        m_pCloudUILogic->StopUpgradeSingle(row);
        SelectRow(row);
        return;
    }
    // The device upgraded is the first of the row's IP and MAC; a row without one, or
    // whose package has no plain file name, has nothing to upgrade.
    const int upgraded = FindBatchDevice(row);
    if (upgraded < 0)
        return;
    const DEVICE_INFO& d = m_devices[size_t(upgraded)];
    std::string path;
    if (!CloudPackagePath(FieldString(d.szCloudPackageFile), path)) {
        Attention(L"No device can upgrade.");
        return;
    }
    device.nCloudUpgradeStatus = 1;
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    // Local upgrades send a block with -1 in its first two fields, no device ID and 0 in the last.
    const CLOUD_REMOTE_BLOCK block = {-1, -1, {}, 0};
    m_pCloudUILogic->AddUpgradeTask(r.nPort, FieldString(r.szIP).c_str(), FieldString(d.szUserName).c_str(),
                                    FieldString(d.szPassword).c_str(), FieldString(r.szMac).c_str(),
                                    FieldString(r.szSerialNo).c_str(), row, path, &block);
    QueueRowUpgrade(row, true);
}

// ---- Refresh --------------------------------------------------------------------------------

void CCloudUpgradeEventImp::RowRefresh(int row)
{
    const unsigned long kind = m_pList->GetItemData(row, COL_MAC);
    // A row without its device or record has nothing to check again: left as it is.
    if (kind == 0 ? FindDeviceIndex(row) < 0 : FindRemoteRecord(row) == nullptr)
        return;
    // These resets happen before the notice, so they stay in place even when the user declines it.
    SetOperateEnable(true);
    SetResultButtonsEnabled(1);
    m_nChecksInFlight = 0;
    if (!AskCloudNotice())
        return;
    const int code = int(m_pList->GetItemData(row, COL_CHECKSTATE));
    // Codes 1 and 2 are among the login errors that CheckResultText maps; for them no check is
    // started here and the row's cells are left unchanged.
    if (code == 1 || code == 2) {
        // The account was refused: another one is asked for, and the dialog's OK checks the
        // current device with it.
        if (m_pAcountDlg && m_pAcountDlg->GetDialog())
            m_pAcountDlg->GetDialog()->DoModalDlg();
        return;
    }
    // Looked up again: the notice ran the event loop.
    const int index = kind == 0 ? FindDeviceIndex(row) : -1;
    strudevice* entry = kind == 0 ? nullptr : FindRemoteRecord(row);
    if (index < 0 && !entry)
        return;
    m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, false);
    m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_REFRESH, false);
    SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"checking..."));
    m_pList->SetTableItemColor(row);
    SelectRow(row);
    if (entry) {
        // A remote check is sent with the recorder's MAC, read from the row the item data points
        // to.
        StartRemoteCheck(entry, CellUtf8(int(kind) - 1, COL_MAC, kCellChars), row);
        return;
    }
    const DEVICE_INFO& d = m_devices[size_t(index)];
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    // The request is sent empty, with all of its fields zero.
    const tagNET_IN_CLOUD_UPGRADER_CHECK request{};
    if (m_pCloudUILogic)
        m_pCloudUILogic->CloudUpgradeCheck(FieldString(r.szIP), r.nPort, FieldString(d.szUserName),
                                           FieldString(d.szPassword), FieldString(r.szMac), &request,
                                           FieldString(r.szSerialNo), r.byPwdResetWay);
}

// The download and upgrade batches, the row operations the scheduler calls, and the
// remote rows under a recorder.
#include "CloudUpgradeEventImp.h"

#include <cstdlib>
#include <cstring>

#include "CloudPackagePath.h"
#include "CloudUpgradeUILogic.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/TextHelper.h"
#include "host/PageHost.h"

namespace {

// The module number reported to the host through OnModuleStopped when a batch ends with its button
// enabled.
constexpr int kCloudModule = 4;
// Passed to CellUtf8 for every IP, MAC and serial number cell this page reads and compares.
constexpr int kCellChars = 63;

} // namespace

// ---- rows and their records -----------------------------------------------------------------

bool CCloudUpgradeEventImp::IsRemoteRow(int row) const
{
    // A remote row carries its recorder's row plus one as item data in the MAC column, so zero
    // marks a local device's row and anything else a remote one.
    return m_pList && row >= 0 && row < m_pList->GetItemCount() && m_pList->GetItemData(row, COL_MAC) != 0;
}

std::vector<strudevice>* CCloudUpgradeEventImp::RemoteListOfRow(int row)
{
    if (!IsRemoteRow(row))
        return nullptr;
    // Item data 5 means the recorder sits in row 4; that row's MAC cell, upper-cased, is the key
    // of m_remoteMap.
    const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
    auto it = m_remoteMap.find(UpperCopy(CellUtf8(recorderRow, COL_MAC, kCellChars)));
    return it == m_remoteMap.end() ? nullptr : &it->second;
}

strudevice* CCloudUpgradeEventImp::FindRemoteRecord(int row)
{
    std::vector<strudevice>* list = RemoteListOfRow(row);
    if (!list)
        return nullptr;
    // Serial numbers match without regard to case, and the first record with the row's serial is
    // the one returned.
    const std::string sn = UpperCopy(CellUtf8(row, COL_SN, kCellChars));
    for (strudevice& s : *list)
        if (UpperCopy(FieldString(s.SN)) == sn)
            return &s;
    return nullptr;
}

int CCloudUpgradeEventImp::FindBatchDevice(int row)
{
    // Both texts must be equal here (two empty MACs are); the first device with the row's
    // IP and MAC is the row's, whatever its state.
    const std::string ip = CellUtf8(row, COL_IP, kCellChars);
    const std::string mac = LowerCopy(CellUtf8(row, COL_MAC, kCellChars));
    // IP is compared exactly and MAC lower-cased; -1 when no device in m_devices has both.
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const DEVICE_SEARCH_INFO& r = m_devices[i].stuSearchInfo;
        if (FieldString(r.szIP) == ip && LowerCopy(FieldString(r.szMac)) == mac)
            return int(i);
    }
    return -1;
}

int CCloudUpgradeEventImp::FindDeviceRow(const DEVICE_INFO& device) const
{
    if (!m_pList)
        return -1;
    const std::string ip = UpperCopy(FieldString(device.stuSearchInfo.szIP));
    const std::string mac = UpperCopy(FieldString(device.stuSearchInfo.szMac));
    // Only local rows (item data 0) are searched, with IP and MAC upper-cased, so a remote row
    // never matches a device; the first match wins.
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        if (m_pList->GetItemData(row, COL_MAC) == 0 && UpperCopy(CellUtf8(row, COL_IP, kCellChars)) == ip
            && UpperCopy(CellUtf8(row, COL_MAC, kCellChars)) == mac)
            return row;
    return -1;
}

int CCloudUpgradeEventImp::FindDeviceByMac(const std::string& mac) const
{
    const std::string key = UpperCopy(mac);
    // Only IPv4 devices that currently have a local row count; a device with this MAC but no row
    // is passed over.
    for (size_t i = 0; i < m_devices.size(); ++i)
        if (IsIPv4(&m_devices[i].stuSearchInfo) && UpperCopy(FieldString(m_devices[i].stuSearchInfo.szMac)) == key
            && FindDeviceRow(m_devices[i]) >= 0)
            return int(i);
    return -1;
}

// ---- the batches ----------------------------------------------------------------------------

bool CCloudUpgradeEventImp::QueueRowDownload(int row)
{
    std::string path;
    // A local row needs its device, a check answer offering a new version, a download state other
    // than 3 (set by a successful download) and a plain package name; otherwise nothing is queued
    // and the result is false.
    if (!IsRemoteRow(row)) {
        const int index = FindBatchDevice(row);
        if (index < 0)
            return false;
        const DEVICE_INFO& d = m_devices[size_t(index)];
        // Check answers are keyed by the row's MAC, upper-cased.
        auto check = m_checkMap.find(UpperCopy(CellUtf8(row, COL_MAC, kCellChars)));
        if (check == m_checkMap.end() || check->second.stuAnswer.HasNewVersion == 0 || d.nCloudUpgradeState == 3
            || !CloudPackagePath(FieldString(d.szCloudPackageFile), path))
            return false;
        m_pCloudUILogic->AddDownloadTask(d.stuSearchInfo.szIP, d.stuSearchInfo.szMac, row, path,
                                         FieldString(check->second.stuAnswer.PackageUrl));
    } else {
        const strudevice* s = FindRemoteRecord(row);
        // A remote row needs the same from its own record: a new version, a download state other
        // than 3 and a plain file name.
        if (!s || s->HasNewVersion == 0 || s->DownLoadStatus == 3
            || !CloudPackagePath(FieldString(s->UpgradeFileName), path))
            return false;
        m_pCloudUILogic->AddDownloadTask(FieldString(s->IP).c_str(), FieldString(s->Mac).c_str(), row, path,
                                         FieldString(s->PackageUrl));
    }
    return true;
}

int CCloudUpgradeEventImp::QueueTickedRows(bool download)
{
    int count = 0;
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        if (!m_pList->IsCheck(row))
            continue;
        // An upgrade batch hides each ticked row's previous upgrade result first, even when that
        // row then fails to queue.
        if (!download)
            m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_RESULT, false);
        // Only rows that were queued get their running controls and are counted; a count of 0
        // tells the caller that nothing was queued.
        if (download ? QueueRowDownload(row) : QueueRowUpgrade(row)) {
            SetRowRunning(row, download);
            ++count;
        }
    }
    return count;
}

void CCloudUpgradeEventImp::StartBatchDownload()
{
    if (!m_pList || !m_pCloudUILogic)
        return;
    // Tasks of the previous download batch are cleared before this batch's rows are queued.
    m_pCloudUILogic->ClearDownVecTask();
    if (QueueTickedRows(true) == 0) {
        Attention(L"No file can be download.");
        return;
    }
    // Header sorting goes off only once something is queued; the queued tasks carry row numbers.
    EnableHeaderSort(false);
    // Tasks that share one file are linked before every download starts.
    LinkSameFileDownloads();
    m_pCloudUILogic->StartAllDownloads();
}

bool CCloudUpgradeEventImp::QueueRowUpgrade(int row)
{
    std::string path;
    const DEVICE_INFO* login = nullptr; // the device the task logs in to
    std::string sn, version;
    // A local row passes the block as initialized here; only a remote row fills in its target,
    // parent task, device ID and value.
    CLOUD_REMOTE_BLOCK block = {-1, -1, {}, 0};
    if (!IsRemoteRow(row)) {
        const int index = FindBatchDevice(row);
        if (index < 0)
            return false;
        login = &m_devices[size_t(index)];
        // A local row upgrades only once its download state is 3, which OnDownloadResult sets on
        // success.
        if (login->nCloudUpgradeState != 3 || !CloudPackagePath(FieldString(login->szCloudPackageFile), path))
            return false;
        sn = FieldString(login->stuSearchInfo.szSerialNo);
    } else {
        // A remote device is upgraded through its recorder, after the recorder's own task.
        const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
        const int recorder = FindDeviceIndex(recorderRow);
        const strudevice* s = FindRemoteRecord(row);
        // A remote row needs its recorder's device, its own record, a finished download (3) and a
        // plain file name; the task then logs in with the recorder's port, address and
        // credentials, but with the remote device's serial and version.
        if (recorder < 0 || !s || s->DownLoadStatus != 3 || !CloudPackagePath(FieldString(s->UpgradeFileName), path))
            return false;
        login = &m_devices[size_t(recorder)];
        sn = FieldString(s->SN);
        version = FieldString(s->SWVersion);
        block.nRemoteTarget = s->UpgradeTarget;
        // The parent task is looked up by the recorder's MAC, upper-cased.
        block.nParentTask = FindLocalUpgradeTask(UpperCopy(CellUtf8(recorderRow, COL_MAC, kCellChars)));
        CopyFieldText(block.szDeviceID, s->DeviceID);
        block.nRemoteValue = s->Vendor;
    }
    const DEVICE_SEARCH_INFO& r = login->stuSearchInfo;
    m_pCloudUILogic->AddUpgradeTask(r.nPort, r.szIP, FieldString(login->szUserName).c_str(),
                                    FieldString(login->szPassword).c_str(), r.szMac, sn.c_str(), row, path, &block,
                                    version.c_str());
    return true;
}

void CCloudUpgradeEventImp::StartBatchUpgrade()
{
    if (!m_pList || !m_pCloudUILogic)
        return;
    // A new batch with a stop of its own: the batch before keeps its stop.
    m_pCloudUILogic->ClearUpgradeVecTask();
    if (QueueTickedRows(false) == 0) {
        Attention(L"No device can upgrade.");
        return;
    }
    // Upgrades of one device are linked before StartUpgrade(0, 0) runs the batch; sorting goes off
    // after the start here, whereas the download batch turns it off before.
    LinkSameDeviceUpgrades();
    m_pCloudUILogic->StartUpgrade(0, 0);
    EnableHeaderSort(false);
}

void CCloudUpgradeEventImp::LinkSameFileDownloads()
{
    if (m_pCloudUILogic)
        m_pCloudUILogic->LinkSameFileDownloads();
}

void CCloudUpgradeEventImp::LinkSameDeviceUpgrades()
{
    if (m_pCloudUILogic)
        m_pCloudUILogic->LinkSameDeviceUpgrades();
}

// ---- the row operations of the scheduler ----------------------------------------------------

void CCloudUpgradeEventImp::SetRowRunning(int row, bool download)
{
    if (!m_pList)
        return;
    // A download row shows Stop on its button but keeps that button disabled and shows its bar at
    // 0; the batch download button is renamed but stays enabled.
    if (download) {
        m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"Stop"));
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, true);
        m_pList->SetBtnEnable(row, ID_ROW_DOWNLOAD, false);
        if (m_pBtnDownLoadFile)
            m_pBtnDownLoadFile->SetWindowTextW(GetLangText(L"Stop downloading"));
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD_PROGRESS, true);
        m_pList->SetProgress(row, 0, ID_ROW_DOWNLOAD_PROGRESS);
        return;
    }
    // An upgrade row calls SetBtnEnable for the whole row, and the batch upgrade button is both
    // renamed and disabled.
    m_pList->SetBtnEnable(row, false);
    m_pList->SetOpeBtnText(row, ID_ROW_UPGRADE, GetLangText(L"Stop"));
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, true);
    if (m_pBtnKeyUpgrade) {
        m_pBtnKeyUpgrade->SetWindowTextW(GetLangText(L"Stop upgrading"));
        m_pBtnKeyUpgrade->EnableWindow(0);
    }
    m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_PROGRESS, true);
    m_pList->SetProgress(row, 0, ID_ROW_UPGRADE_PROGRESS);
}

void CCloudUpgradeEventImp::SetRowJobState(int row, bool download)
{
    if (IsRemoteRow(row)) {
        // Every record of the row's serial number: one device listed twice runs once.
        const std::string sn = UpperCopy(CellUtf8(row, COL_SN, kCellChars));
        if (std::vector<strudevice>* list = RemoteListOfRow(row))
            for (strudevice& s : *list)
                if (UpperCopy(FieldString(s.SN)) == sn)
                    (download ? s.DownLoadStatus : s.UpgradeStatus) = 1;
        return;
    }
    // Download writes nCloudUpgradeState and upgrade writes nCloudUpgradeStatus, the same fields
    // that OnDownloadResult and ResetRowOperation set to 3 or 0.
    const int index = FindDeviceIndex(row);
    if (index >= 0) {
        DEVICE_INFO& d = m_devices[size_t(index)];
        (download ? d.nCloudUpgradeState : d.nCloudUpgradeStatus) = 1;
    }
}

void CCloudUpgradeEventImp::SetRowDownloading(int row)
{
    SetRowJobState(row, true);
}

void CCloudUpgradeEventImp::SetRowUpgrading(int row)
{
    SetRowJobState(row, false);
}

void CCloudUpgradeEventImp::SetRowProgress(int row, int percent, int controlId)
{
    if (m_pList)
        m_pList->SetProgress(row, percent, unsigned(controlId));
}

void CCloudUpgradeEventImp::EnableRowButton(int row, int controlId, bool enable)
{
    if (m_pList)
        m_pList->SetBtnEnable(row, controlId, enable);
}

// The row's buttons and the batch button of the same job kind change together; a missing batch
// button is skipped.
void CCloudUpgradeEventImp::EnableRowButtons(int row, bool enable, bool download)
{
    if (m_pList)
        m_pList->SetBtnEnable(row, enable);
    if (CSFButton* button = download ? m_pBtnDownLoadFile : m_pBtnKeyUpgrade)
        button->EnableWindow(enable ? 1 : 0);
}

// Callers check m_pList first. On success the download button and bar go, "finish" is written and
// the upgrade button appears; on failure the button stays and offers a retry.
void CCloudUpgradeEventImp::ShowDownloadEnd(int row, bool ok)
{
    m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD_PROGRESS, false);
    if (ok) {
        m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
        SetListItemText(m_pList, row, COL_DOWNLOAD, GetLangText(L"finish"));
        m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, true);
        m_pList->SetTableItemColor(row);
    } else {
        m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"fail,again"));
    }
}

void CCloudUpgradeEventImp::OnDownloadResult(int row, bool ok)
{
    if (!m_pList || row < 0 || row >= m_pList->GetItemCount())
        return;
    // The row's buttons come back on however the download ended.
    m_pList->SetBtnEnable(row, true);
    if (IsRemoteRow(row)) {
        // A remote row whose record is gone shows nothing of the result.
        if (strudevice* s = FindRemoteRecord(row)) {
            s->DownLoadStatus = ok ? 3 : 0;
            ShowDownloadEnd(row, ok);
        }
        return;
    }
    const int index = FindDeviceIndex(row);
    if (index < 0)
        return;
    // 3 marks the file as downloaded, which QueueRowUpgrade requires; 0 lets the row be queued for
    // download again.
    m_devices[size_t(index)].nCloudUpgradeState = ok ? 3 : 0;
    // A failed local download holds the UI thread for 500 ms before its row shows the failure.
    if (!ok)
        PauseOnUiThread(500);
    ShowDownloadEnd(row, ok);
    m_pList->SetItemSelected(&row, 1, true);
}

void CCloudUpgradeEventImp::ResetRowOperation(int row, bool download)
{
    if (!m_pList)
        return;
    // Sorting goes off even when a local row's device is not found; its controls are then left as
    // they were.
    EnableHeaderSort(false);
    if (IsRemoteRow(row)) {
        if (strudevice* s = FindRemoteRecord(row))
            (download ? s->DownLoadStatus : s->UpgradeStatus) = 0;
    } else {
        const int index = FindDeviceIndex(row);
        if (index < 0)
            return;
        DEVICE_INFO& d = m_devices[size_t(index)];
        (download ? d.nCloudUpgradeState : d.nCloudUpgradeStatus) = 0;
    }
    const unsigned button = download ? ID_ROW_DOWNLOAD : ID_ROW_UPGRADE;
    const unsigned bar = download ? ID_ROW_DOWNLOAD_PROGRESS : ID_ROW_UPGRADE_PROGRESS;
    // The button gets its idle caption back, and its bar is hidden and set to 0.
    m_pList->SetOpeBtnText(row, int(button), GetLangText(download ? L"DownLoad" : L"Upgrade"));
    m_pList->SetItemShow(row, download ? COL_DOWNLOAD : COL_UPGRADE, bar, false);
    m_pList->SetProgress(row, 0, bar);
}

void CCloudUpgradeEventImp::EndBatch(CSFButton* button, const wchar_t* caption, bool enable, bool report)
{
    if (button)
        button->EnableWindow(enable ? 1 : 0);
    // An end that keeps its button disabled neither reports the module stopped nor restores the
    // caption.
    if (!enable)
        return;
    // A close of the program that waits for this module goes on.
    if (std::shared_ptr<ICloudUpgradeHost> host = m_host.lock(); host && report)
        host->OnModuleStopped(kCloudModule);
    if (button)
        button->SetWindowTextW(GetLangText(caption));
}

void CCloudUpgradeEventImp::EndDownloadBatch(bool enable)
{
    // The module has not stopped while an upgrade batch still runs (or stops): that batch's
    // end reports it, and a close waiting for it must not cut its stop short.
    EndBatch(m_pBtnDownLoadFile, L"DownLoadFile", enable, !IsUpgrading());
}

void CCloudUpgradeEventImp::EndUpgradeBatch(bool enable)
{
    // An upgrade batch's end always reports the module stopped once it enables its button.
    EndBatch(m_pBtnKeyUpgrade, L"KeyUpgrade", enable, true);
}

void CCloudUpgradeEventImp::HideAllUpgradeProgress()
{
    if (!m_pList)
        return;
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE_RESULT, false);
}

// ---- remote checks and rows -----------------------------------------------------------------

void CCloudUpgradeEventImp::RemoteDeviceUpgraded(int row, const char* sn, const char* version)
{
    // Nothing changes unless the record for the row still has the serial being reported (compared
    // without case).
    strudevice* s = FindRemoteRecord(row);
    // A version the record cannot hold whole is not kept cut.
    if (!s || !sn || !version || UpperCopy(FieldString(s->SN)) != UpperCopy(sn)
        || std::strlen(version) >= sizeof s->SWVersion)
        return;
    CopyFieldText(s->SWVersion, sizeof s->SWVersion, version, std::strlen(version));
    // The list shows the version as it now stands in the record.
    SetListItemTextA(m_pList, row, COL_VERSION, FieldString(s->SWVersion).c_str());
    // What the service offers it now; the row shows the answer.
    const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
    // The recorder's MAC is read from the row named by this row's item data minus one.
    StartRemoteCheck(s, CellUtf8(recorderRow, COL_MAC, kCellChars), row);
}

void CCloudUpgradeEventImp::StartRemoteCheck(strudevice* device, std::string recorderMac, int row)
{
    // Inside a check run the run counts its checks; resetting then would leave the run
    // without an end.
    if (!m_nChecking)
        m_nChecksInFlight = 0;
    // Without the UI logic or a device no check starts, though the counter may already have been
    // reset.
    if (m_pCloudUILogic && device)
        m_pCloudUILogic->RemoteUpgraderCheck(device, std::move(recorderMac), row);
}

void CCloudUpgradeEventImp::ShowRemoteResult(int row, const strudevice& s)
{
    m_pList->SetOpeBtnText(row, ID_ROW_DOWNLOAD, GetLangText(L"DownLoad"));
    ShowStoredState(row, s.CheckResult, s.ErrorCode, s.HasNewVersion, s.NewVersion, s.DownLoadStatus,
                    s.DownloadProgress);
    m_pList->SetTableItemColor(row);
}

void CCloudUpgradeEventImp::RemoteCheckResult(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK> answer, int result,
                                              std::string sn, std::string recorderMac, int row)
{
    // Every result takes one off the checks in flight, even when its recorder or device is no
    // longer in m_remoteMap.
    --m_nChecksInFlight;
    auto it = m_remoteMap.find(UpperCopy(recorderMac));
    if (it != m_remoteMap.end()) {
        const std::string key = UpperCopy(sn);
        strudevice* found = nullptr;
        for (strudevice& s : it->second)
            if (UpperCopy(FieldString(s.SN)) == key) {
                found = &s;
                break;
            }
        bool shownInRow = false;
        if (found) {
            // A check counts as good only with a non-zero result and an answer; a failed one keeps
            // the record's earlier version, address and file name.
            const bool ok = result != 0 && answer;
            found->CheckResult = ok ? 1 : 0;
            if (ok) {
                // A fresh answer sets the download state back to 0, so QueueRowUpgrade refuses the
                // row until it is downloaded again.
                found->DownLoadStatus = 0;
                found->HasNewVersion = answer->HasNewVersion ? 1 : 0;
                CopyFieldText(found->NewVersion, answer->NewVersion);
                CopyFieldText(found->PackageUrl, answer->PackageUrl);
                // The file name is what follows the address's last "/": ".../fw/a.bin" gives
                // "a.bin"; without a "/" the field keeps its old name.
                TakePackageFileName(found->UpgradeFileName, FieldString(found->PackageUrl));
            }
            if (row >= 0) {
                // A shown remote row takes its own result; the rows stay as they are.
                shownInRow = true;
                if (m_pList && row < m_pList->GetItemCount())
                    ShowRemoteResult(row, *found);
            } else {
                // Results of remote devices without a row count for their recorder until
                // every one of them has its result.
                if (m_remoteResultsMac != it->first) {
                    // A result for another recorder restarts the count at zero for that recorder.
                    m_remoteResultsMac = it->first;
                    m_nRemoteResults = 0;
                }
                ++m_nRemoteResults;
            }
        }
        // Once a recorder's rowless results match its record count, for example 3 of 3, its remote
        // rows are laid out under its row and the wait box closes.
        const int counted = m_remoteResultsMac == it->first ? m_nRemoteResults : 0;
        if (!shownInRow && size_t(counted) == it->second.size()) {
            m_nRemoteResults = 0;
            const int recorder = FindDeviceByMac(it->first);
            if (recorder >= 0)
                ExpandRemoteRows(recorder, FindDeviceRow(m_devices[size_t(recorder)]));
            HideWaitBox();
        }
    }
    // The last check in flight ends the run, whichever row it had.
    if (m_nChecksInFlight == 0 && m_nChecking)
        EndCheckRun();
}

void CCloudUpgradeEventImp::ExpandRemoteRows(int deviceIndex, int row)
{
    if (!m_pList || deviceIndex < 0 || size_t(deviceIndex) >= m_devices.size() || row < 0
        || row >= m_pList->GetItemCount())
        return;
    DEVICE_INFO& recorder = m_devices[size_t(deviceIndex)];
    // The flag marks the recorder as expanded; RelistBelow, ShowAllRemoteRows and
    // CollapseAllRemoteRows read it.
    recorder.byCloudRowFlag = 1;
    m_pList->SetAllCheck(0);
    EnableHeaderSort(false);
    // Every row below the recorder's goes, its remote rows are inserted at the row just below it,
    // and RelistBelow then adds back the local devices that now lack a row.
    m_pList->DeleteAppointRows(row + 1, m_pList->GetItemCount());
    RowsLeftOrMoved();
    auto it = m_remoteMap.find(UpperCopy(FieldString(recorder.stuSearchInfo.szMac)));
    if (it != m_remoteMap.end())
        for (const strudevice& s : it->second)
            InsertRemoteDevice(&s, row + 1);
    RelistBelow(row);
}

void CCloudUpgradeEventImp::RelistBelow(int row)
{
    // Numbering carries on from the number shown in the given row: 7 there makes m_nNumber 8.
    m_nNumber = std::atoi(CellUtf8(row, COL_NO, 9).c_str()) + 1;
    for (const DEVICE_INFO& d : m_devices) {
        // Only IPv4 devices without a row are added back, in the order of m_devices.
        if (!IsIPv4(&d.stuSearchInfo) || FindDeviceRow(d) >= 0)
            continue;
        const int before = m_pList->GetItemCount();
        InsertStoredDevice(&d, d.bIPConflict != 0);
        // An insert that added no row, or a device not expanded, gets no remote rows; an expanded
        // one has them inserted at before + 1, one past the row count taken before its own insert.
        if (m_pList->GetItemCount() == before || !d.byCloudRowFlag)
            continue;
        auto it = m_remoteMap.find(UpperCopy(FieldString(d.stuSearchInfo.szMac)));
        if (it != m_remoteMap.end())
            for (const strudevice& s : it->second)
                InsertRemoteDevice(&s, before + 1);
    }
}

void CCloudUpgradeEventImp::CollapseRemoteRows(int deviceIndex, int row)
{
    if (!m_pList || deviceIndex < 0 || size_t(deviceIndex) >= m_devices.size() || row < 0
        || row >= m_pList->GetItemCount())
        return;
    m_devices[size_t(deviceIndex)].byCloudRowFlag = 0;
    m_pList->SetAllCheck(0);
    // Unlike expanding, collapsing turns header sorting back on.
    EnableHeaderSort(true);
    m_pList->DeleteAppointRows(row + 1, m_pList->GetItemCount());
    RowsLeftOrMoved();
    RelistBelow(row);
}

void CCloudUpgradeEventImp::CollapseAllRemoteRows()
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (!m_devices[i].byCloudRowFlag)
            continue;
        // An expanded device that has no row only loses its flag; no rows are deleted for it.
        const int row = FindDeviceRow(m_devices[i]);
        if (row >= 0)
            CollapseRemoteRows(int(i), row);
        else
            m_devices[i].byCloudRowFlag = 0;
    }
}

void CCloudUpgradeEventImp::ShowAllRemoteRows()
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const DEVICE_INFO& d = m_devices[i];
        // Devices already expanded, not IPv4, or without remote records are skipped.
        if (d.byCloudRowFlag || !IsIPv4(&d.stuSearchInfo))
            continue;
        auto it = m_remoteMap.find(UpperCopy(FieldString(d.stuSearchInfo.szMac)));
        if (it == m_remoteMap.end() || it->second.empty())
            continue;
        const int row = FindDeviceRow(d);
        if (row >= 0)
            ExpandRemoteRows(int(i), row);
    }
}

// ---- a row after the rows were rebuilt ------------------------------------------------------

void CCloudUpgradeEventImp::RestoreRowState(DEVICE_INFO* device)
{
    if (!m_pList || !device)
        return;
    const int row = FindDeviceRow(*device);
    if (row < 0)
        return;
    const DEVICE_SEARCH_INFO& r = device->stuSearchInfo;
    SetListItemTextA(m_pList, row, COL_SN, FieldString(r.szSerialNo).c_str());
    const std::string version = FieldString(r.szDevSoftVersion);
    // The version shows with a "V" before at most its first 127 characters; an empty version
    // leaves the cell empty.
    SetListItemTextA(m_pList, row, COL_VERSION, version.empty() ? "" : ("V" + version.substr(0, 127)).c_str());
    // What the row showed before goes first; the state shows only its own controls.
    ClearRowState(row);
    SetListItemText(m_pList, row, COL_CHECKSTATE, L"");
    // Never checked: nothing to tell.
    if (device->byCloudCheckOk == 0 && device->nCloudCheckResult == 0)
        return;
    // The stored check, version and download state come back in the row exactly as ShowStoredState
    // draws them for a live result.
    ShowStoredState(row, device->byCloudCheckOk, device->nCloudCheckResult, device->byCloudHasNewVersion,
                    device->szCloudNewestVersion, device->nCloudUpgradeState, device->nCloudDownloadProgress);
}

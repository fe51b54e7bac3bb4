// The offline package: export of the ticked rows and import of a package.
#include "CloudUpgradeEventImp.h"

#include <QFileInfo>
#include <QString>

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "CloudListFile.h"
#include "CloudOfflinePackage.h"
#include "CloudPackagePath.h"
#include "SFFileReplace.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "common/AddrHelper.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"

namespace {

constexpr int kCellChars = 63;

// Takes a file away; true when it is gone (or never was).
bool RemoveFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

// The package of a downloaded record when its file is in the download folder; empty when
// the name is not a plain file name or no such file is there.
std::string PresentPackage(const char* fileName, size_t size)
{
    std::string path;
    if (!CloudPackagePath(FieldString(fileName, size), path) || !QFileInfo(QString::fromStdString(path)).isFile())
        return std::string();
    return path;
}

bool SameText(const std::string& a, const std::string& b)
{
    return UpperCopy(a) == UpperCopy(b);
}

} // namespace

bool CCloudUpgradeEventImp::PackFile(std::string archive, std::string file)
{
    return ::PackFile(archive, file);
}

bool CCloudUpgradeEventImp::UnpackPackage(const std::string& package)
{
    return ::UnpackPackage(package);
}

// ---- export ---------------------------------------------------------------------------------

strudevice* CCloudUpgradeEventImp::FindRemoteOfRow(int row, std::string& recorderMac)
{
    const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
    if (recorderRow < 0 || recorderRow >= m_pList->GetItemCount())
        return nullptr;
    recorderMac = UpperCopy(CellUtf8(recorderRow, COL_MAC, kCellChars));
    const std::string mac = CellUtf8(row, COL_MAC, kCellChars);
    auto it = m_remoteMap.find(recorderMac);
    if (it == m_remoteMap.end())
        return nullptr;
    for (strudevice& s : it->second)
        if (SameText(FieldString(s.Mac), mac))
            return &s;
    return nullptr;
}

void CCloudUpgradeEventImp::Task_SaveInfo(std::string archive)
{
    std::string table;
    const wchar_t* refusal = CheckDownloadPath();
    if (!refusal && !CloudPackagePath(CCloudListFile::kFileName, table))
        refusal = L"Download Path is not exist.";
    if (refusal || !m_pList) {
        HideWaitBox();
        Attention(refusal ? refusal : L"Export device list failed!");
        return;
    }
    auto post = [this](bool ok, bool fileInUse, bool failed) {
        SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::Task_SaveInfo_Ret,
                     "CCloudUpgradeEventImp::Task_SaveInfo", m_self.lock(), ok, fileInUse, failed);
    };
    // Packed beside the archive and put in its place only when whole: a failed export
    // leaves an older archive of that name as it was.
    CSFStagedFile staged(archive);
    if (!staged.IsOpen()) {
        post(false, false, false);
        return;
    }
    const std::string& building = staged.StagedPath();
    // A list file that cannot go (held, or not a file at all) would pass the old one on.
    CCloudListFile file(table.c_str());
    if (!RemoveFile(table) || !file.WriteListHeader()) {
        post(false, true, false);
        return;
    }

    // A downloaded package goes into the archive; one missing here is written, and kept,
    // as not downloaded, so the other machine does not offer a file it never got.
    auto packDevice = [&](DEVICE_INFO& d, std::string& name) {
        name.clear();
        if (d.nCloudUpgradeState != 3)
            return true;
        const std::string package = PresentPackage(d.szCloudPackageFile, sizeof d.szCloudPackageFile);
        if (package.empty()) {
            d.nCloudUpgradeState = 0;
            std::memset(d.szCloudPackageFile, 0, sizeof d.szCloudPackageFile);
            RestoreRowState(&d);
            return true;
        }
        name = FieldString(d.szCloudPackageFile);
        return PackFile(building, package);
    };
    auto writeDevice = [&](int row) {
        const int index = FindDeviceIndex(row);
        if (index < 0)
            return false;
        DEVICE_INFO& d = m_devices[size_t(index)];
        CLOUDCHECK check{};
        auto it = m_checkMap.find(UpperCopy(CellUtf8(row, COL_MAC, kCellChars)));
        if (it != m_checkMap.end())
            check = it->second;
        std::string name;
        if (!packDevice(d, name))
            return false;
        file.WriteDeviceRow(&d.stuSearchInfo, &check, d.nCloudUpgradeState, name.c_str(), d.byCloudCheckOk != 0,
                            FieldString(d.szUserName), FieldString(d.szPassword), FieldString(d.szCloudText));
        return true;
    };
    auto writeRemote = [&](strudevice& s, const std::string& recorderMac) {
        if (s.DownLoadStatus == 3) {
            const std::string package = PresentPackage(s.UpgradeFileName, sizeof s.UpgradeFileName);
            if (package.empty()) {
                s.DownLoadStatus = 0;
                std::memset(s.UpgradeFileName, 0, sizeof s.UpgradeFileName);
            } else if (!PackFile(building, package)) {
                return false;
            }
        }
        file.WriteRemoteDeviceRow(&s, recorderMac);
        return true;
    };

    bool written = true;
    std::string lastRecorder;
    for (int row = 0; written && row < m_pList->GetItemCount(); ++row) {
        if (!m_pList->IsCheck(row))
            continue;
        if (m_pList->GetItemData(row, COL_MAC) == 0) {
            written = writeDevice(row);
            continue;
        }
        std::string recorderMac;
        strudevice* remote = FindRemoteOfRow(row, recorderMac);
        const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
        // Its recorder's row goes first, once, when the user did not tick it.
        if (remote && !m_pList->IsCheck(recorderRow) && recorderMac != lastRecorder)
            written = writeDevice(recorderRow);
        written = written && remote && writeRemote(*remote, recorderMac);
        lastRecorder = recorderMac;
    }
    if (!written) {
        post(false, false, true);
        return;
    }
    if (!file.Commit()) {
        post(false, true, false);
        return;
    }
    post(PackFile(building, table) && staged.Commit(), false, false);
}

void CCloudUpgradeEventImp::Task_SaveInfo_Ret(bool ok, bool fileInUse, bool failed)
{
    HideWaitBox();
    if (ok)
        Attention(L"Export device list succeed!");
    else if (!failed && fileInUse)
        Attention(L"Export failed, maybe the file is being used by another process.");
    else
        Attention(L"Export device list failed!");
}

// ---- import ---------------------------------------------------------------------------------

bool CCloudUpgradeEventImp::UnpackWithoutOldList(const std::string& package, const std::string& table)
{
    return RemoveFile(table) && UnpackPackage(package);
}

void CCloudUpgradeEventImp::PostReadExcelEx(const std::string& table)
{
    // The login is the settings', read here on the UI thread where they change.
    const CloudListLogin login = CCloudListFile::SettingsLogin();
    SF_POST_TASK(LumivoBase::ML_HELPER, &CCloudUpgradeEventImp::ReadExcelEx, "CCloudUpgradeEventImp::OnBtnGetIngfo",
                 m_self.lock(), QString::fromStdString(table).toStdWString(), login.user, login.password);
}

bool CCloudUpgradeEventImp::ReadExcelEx(std::wstring tablePath, std::string user, std::string password)
{
    // Read into maps of its own: the page's are the UI thread's until the result hands
    // these over.
    CloudCheckMap checks;
    RemoteDeviceMap remotes;
    std::vector<DEVICE_INFO> devices;
    CCloudListFile file(QString::fromStdWString(tablePath).toUtf8().constData());
    const CloudListReadStatus status = file.ReadList(checks, remotes, devices, {user, password});
    int error = 0;
    if (status == CLOUD_LIST_CANNOT_OPEN)
        error = 2;
    else if (status != CLOUD_LIST_READ_OK)
        error = 1;
    if (error) {
        checks.clear();
        remotes.clear();
        devices.clear();
    }
    // Posted whatever happened: the result clears the import flag.
    SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::ReadExcelEx_Ret, "CCloudUpgradeEventImp::ReadExcelEx",
                 m_self.lock(), std::move(devices), error, std::move(checks), std::move(remotes));
    return error == 0;
}

void CCloudUpgradeEventImp::ClearForImport()
{
    if (m_pList) {
        m_pList->SetAllCheck(0);
        m_pList->DeleteAllItems();
        m_pList->SetHeaderSortEnable(1);
        m_pList->SetSortIndicatorShown(0);
    }
    m_nRowsPresent = 0;
    m_nNumber = 0;
    m_nCurDevice = 0;
    m_nCurRow = -1;
    m_nChecksDone = 0;
    m_nImportedNew = 0;
    m_nChecking = 0;
    m_devices.clear();
    m_ipMarks.Reset();
}

namespace {

// The listed device with this MAC (letters without case) and IPv4; null when none.
DEVICE_INFO* FindIPv4ByMac(std::vector<DEVICE_INFO>& devices, const std::string& mac)
{
    for (DEVICE_INFO& d : devices)
        if (d.stuSearchInfo.iIPVersion == 4 && SameText(FieldString(d.stuSearchInfo.szMac), mac))
            return &d;
    return nullptr;
}

// What a package says of a device, over the listed record.
void TakeImportedState(DEVICE_INFO& to, const DEVICE_INFO& from)
{
    DEVICE_SEARCH_INFO& r = to.stuSearchInfo;
    const DEVICE_SEARCH_INFO& f = from.stuSearchInfo;
    std::memcpy(r.szDevSoftVersion, f.szDevSoftVersion, sizeof r.szDevSoftVersion);
    std::memcpy(r.szSerialNo, f.szSerialNo, sizeof r.szSerialNo);
    r.nPort = f.nPort;
    to.byCloudCheckOk = from.byCloudCheckOk;
    to.byCloudHasNewVersion = from.byCloudHasNewVersion;
    to.nCloudUpgradeState = from.nCloudUpgradeState;
    std::memcpy(to.szCloudNewestVersion, from.szCloudNewestVersion, sizeof to.szCloudNewestVersion);
    std::memcpy(to.szCloudPackageFile, from.szCloudPackageFile, sizeof to.szCloudPackageFile);
    std::memcpy(to.szUserName, from.szUserName, sizeof to.szUserName);
    std::memcpy(to.szPassword, from.szPassword, sizeof to.szPassword);
}

} // namespace

void CCloudUpgradeEventImp::ReadExcelEx_Ret(std::vector<DEVICE_INFO> devices, int error, CloudCheckMap checks,
                                            RemoteDeviceMap remotes)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (error != 0) {
        if (logic)
            logic->SetImporting(false);
        Attention(L"Import device list failed,maybe template error.");
        return;
    }
    ClearForImport();
    for (auto& c : checks)
        m_checkMap[c.first] = c.second;
    // A recorder's remote devices are the package's list of them, not added to an older
    // one: importing a package twice lists each once.
    for (auto& r : remotes)
        m_remoteMap[r.first] = std::move(r.second);
    if (logic)
        logic->SetShownCount(0);

    int shown = 0; // imported devices that have a row
    std::set<std::string> checking; // of those, the ones checked again (upper-case MAC)
    for (const DEVICE_INFO& imported : devices) {
        DEVICE_INFO_PTR copy = NewDeviceInfo();
        *copy = imported;
        DEVICE_SEARCH_INFO& r = copy->stuSearchInfo;
        if (!IsValidIPv4(FieldString(r.szIP).c_str()))
            continue;
        r.iIPVersion = 4;
        const std::string mac = FieldString(r.szMac);
        const bool offered = copy->byCloudCheckOk == 1 && copy->byCloudHasNewVersion == 1;
        if (DEVICE_INFO* listed = FindIPv4ByMac(m_devices, mac)) {
            TakeImportedState(*listed, *copy);
            ShowImportedDevice(listed);
        } else {
            const size_t before = m_devices.size();
            if (logic)
                logic->InsertCloudUpgradeDevice(copy);
            if (m_devices.size() == before)
                continue; // not taken by the device list
            // Its result comes from the package: counted as done, as a row without one
            // would keep a run of re-checks from ending.
            if (copy->byCloudHasNewVersion)
                ++m_nChecksDone;
            DEVICE_INFO* added = FindIPv4ByMac(m_devices, mac);
            if (added && copy->byCloudHasNewVersion) {
                TakeImportedState(*added, *copy);
                ShowImportedDevice(added);
            }
        }
        ++shown;
        if (!offered)
            checking.insert(UpperCopy(mac));
        else
            checking.erase(UpperCopy(mac));
    }
    ShowAllRemoteRows();
    // Remote rows take their results from the package too.
    for (int row = 0; m_pList && row < m_pList->GetItemCount(); ++row)
        if (m_pList->GetItemData(row, COL_MAC) != 0)
            ++m_nChecksDone;
    // Rows listed again under a recorder show the stored state; a device whose check the
    // import has just started still reads "checking..." until its result comes.
    for (int row = 0; m_pList && !checking.empty() && row < m_pList->GetItemCount(); ++row) {
        const int index = m_pList->GetItemData(row, COL_MAC) == 0 ? FindDeviceIndex(row) : -1;
        if (index < 0 || !checking.count(UpperCopy(FieldString(m_devices[size_t(index)].stuSearchInfo.szMac))))
            continue;
        ClearRowState(row);
        SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"checking..."));
        m_pList->SetTableItemColor(row);
    }
    if (shown == m_nImportedNew)
        SetOperateEnable(true); // every imported device has its result
    else if (m_nChecking && m_pList && m_pList->GetItemCount() == m_nChecksDone)
        EndCheckRun(); // the re-checks' results all came while the rows were listed
    if (logic)
        logic->SetImporting(false);
    Attention(L"Import device list completed.");
}

void CCloudUpgradeEventImp::ShowImportedDevice(DEVICE_INFO* d)
{
    if (!m_pList || !d)
        return;
    const DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    const std::string ip = FieldString(r.szIP);
    const std::string mac = FieldString(r.szMac);
    const std::string version = FieldString(r.szDevSoftVersion);
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        if (!SameText(CellUtf8(row, COL_IP, kCellChars), ip) || !SameText(CellUtf8(row, COL_MAC, kCellChars), mac))
            continue;
        SetListItemTextA(m_pList, row, COL_SN, FieldString(r.szSerialNo).c_str());
        SetListItemTextA(m_pList, row, COL_VERSION, version.empty() ? "" : ("V" + version).c_str());
        if (d->byCloudCheckOk == 1 && d->byCloudHasNewVersion == 1) {
            ++m_nImportedNew;
            m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, false);
            m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_REFRESH, false);
            SetListItemTextA(m_pList, row, COL_CHECKSTATE, FieldString(d->szCloudNewestVersion).c_str());
            m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
            if (d->nCloudUpgradeState == 3) {
                SetListItemText(m_pList, row, COL_DOWNLOAD, GetLangText(L"finish"));
                m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, true);
                m_pList->SetBtnEnable(row, ID_ROW_UPGRADE, false);
            } else {
                m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, false);
            }
        } else {
            m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
            m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, false);
            m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, false);
            m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_REFRESH, false);
            SetListItemText(m_pList, row, COL_DOWNLOAD, L"");
            SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"checking..."));
            --m_nChecksDone;
            CheckNewDevice(d);
        }
        m_pList->SetTableItemColor(row);
    }
}

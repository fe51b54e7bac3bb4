// The offline package: export of the ticked rows and import of a package.
#include "CloudUpgradeEventImp.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>

#include "CloudListFile.h"
#include "CloudOfflinePackage.h"
#include "CloudPackagePath.h"
#include "SFFileReplace.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/AddrHelper.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/ListPageKit.h"
#include "common/MsgBox.h"
#include "common/SlicedWork.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"

namespace {

constexpr int kCellChars = 63;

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

// Whether a file at path (absolute) is on the disk of folder: the file system of its own
// folder is folder's.
bool OnTheDiskOf(const std::string& path, const std::string& folder)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat in, of;
    return ::stat(dir.c_str(), &in) == 0 && ::stat(folder.c_str(), &of) == 0 && in.st_dev == of.st_dev;
}

} // namespace

bool CCloudUpgradeEventImp::PackFile(std::string archive, std::string file)
{
    return ::PackFile(archive, file);
}

bool CCloudUpgradeEventImp::UnpackPackage(const std::string& package, UnpackRoom* room)
{
    return ::UnpackPackage(package, room);
}

// ---- export ---------------------------------------------------------------------------------

strudevice* CCloudUpgradeEventImp::FindRemoteOfRow(int row, std::string& recorderMac)
{
    const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
    if (recorderRow < 0 || recorderRow >= m_pList->GetItemCount())
        return nullptr;
    recorderMac = UpperCopy(CellUtf8(recorderRow, COL_MAC, kCellChars));
    const std::string mac = CellUtf8(row, COL_MAC, kCellChars);
    const std::string sn = CellUtf8(row, COL_SN, kCellChars);
    auto it = m_remoteMap.find(recorderMac);
    if (it == m_remoteMap.end())
        return nullptr;
    // Devices behind one recorder may share a MAC (its own) or have none: of those the row
    // shows, the one at its place among the rows below the recorder, which list the records
    // in order.
    const size_t place = size_t(row - recorderRow - 1);
    strudevice* first = nullptr;
    for (size_t i = 0; i < it->second.size(); ++i) {
        strudevice& s = it->second[i];
        if (!SameText(FieldString(s.Mac), mac) || !SameText(FieldString(s.SN), sn))
            continue;
        if (i == place)
            return &s;
        if (!first)
            first = &s;
    }
    return first;
}

// One export: the archive being packed beside its target, the list file, and how far the
// rows have come. The page may change between turns: rows only appended leave the rows the
// export began with as they were; rows taken away or moved fail it, which leaves an older
// archive as it was. Once the rows are in, a thread of its own finishes the files: from then
// on only it touches them.
struct CCloudUpgradeEventImp::SaveJob {
    std::unique_ptr<CSFStagedFile> staged;
    std::unique_ptr<CCloudListFile> file;
    std::unique_ptr<CListedDeviceIndex> index;
    std::shared_ptr<CSlicedWork> work;
    unsigned rowsMoved = 0;
    int rowCount = 0;
    int next = 0;
    size_t deviceCount = 0, indexed = 0; // the index is made in steps too
    int counted = 0, ticked = 0, written = 0; // so are the ticked rows counted
    bool listFailed = false; // a row's write into the list file failed
    std::string lastRecorder;
    std::vector<std::string> packages; // downloaded packages of the rows, in order, once each
    std::set<std::string> packed;
    SaveEnd end = SAVE_FAILED; // the writer's result
    QElapsedTimer shown; // the wait box's count was last brought up to date
    bool archiveOnDownloadDisk = false;

    // How the list file failed.
    SaveEnd ListFailure() const { return EndOfSave({SaveFailure::LIST_FILE, file->Errno(), true}); }
    // How the archive failed, with the system error its step met.
    SaveEnd ArchiveFailure(int error) const
    {
        return EndOfSave({SaveFailure::ARCHIVE, error, archiveOnDownloadDisk});
    }

    // The list file flushed, the packages and the list (from where it is staged) packed,
    // then the archive and the list file put in place of the older ones together, one step
    // the run-end cut waits for or comes before: a Save that fails or is cut on the way
    // leaves both as they were, one that ends leaves both new. Flushing and 7-Zip's start
    // take long on a long list. Whatever the end, the staged archive and list file are gone
    // when it returns: the job lives on in the result told to the page, whose box must find
    // nothing beside the archive.
    void Write()
    {
        if (!file->Finish()) {
            end = ListFailure();
        } else {
            bool ok = true;
            int packError = 0;
            for (const std::string& package : packages)
                ok = ok && ::PackFile(staged->StagedPath(), package, &packError);
            ok = ok && ::PackFile(staged->StagedPath(), file->StagedPath(), &packError);
            CSFStagedFile* list = file->FinishedStage();
            if (!ok) // 7-Zip writes the archive alone
                end = ArchiveFailure(packError);
            else if (!list)
                end = SAVE_FAILED;
            else if (SFCommitTogether({staged.get(), list}))
                end = SAVE_DONE;
            else // told by the file whose commit failed
                end = list->Error().empty() ? ArchiveFailure(staged->Errno()) : ListFailure();
        }
        staged.reset();
        file.reset();
    }
};

namespace {
constexpr qint64 kSaveProgressMs = 100;
} // namespace

void CCloudUpgradeEventImp::Task_SaveInfo(std::string archive)
{
    std::string table;
    const wchar_t* refusal = CheckDownloadPath();
    if (!refusal && !CloudPackagePath(CCloudListFile::kFileName, table))
        refusal = L"Download Path is not exist.";
    if (refusal || !m_pList || m_pSave) {
        HideWaitBox();
        Attention(refusal ? refusal : L"Export device list failed!");
        return;
    }
    auto post = [this](SaveEnd end) {
        SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::Task_SaveInfo_Ret,
                     "CCloudUpgradeEventImp::Task_SaveInfo", m_self.lock(), end);
    };
    auto job = std::make_shared<SaveJob>();
    // Packed beside the archive and put in its place only when whole: a failed export
    // leaves an older archive of that name as it was.
    job->staged = std::make_unique<CSFStagedFile>(archive);
    // A full disk of the archive's is the download folder's only when it is that disk.
    job->archiveOnDownloadDisk = OnTheDiskOf(job->staged->Target(), DownloadFolder());
    if (!job->staged->IsOpen()) {
        post(job->ArchiveFailure(job->staged->Errno()));
        return;
    }
    // The list file too is written beside the older one, which stays until the archive is
    // in place. One that cannot be replaced (not a writable plain file, or a folder that
    // refuses) is told as held by another, as one that could not be deleted was; nothing
    // is deleted to find out.
    job->file = std::make_unique<CCloudListFile>(table.c_str());
    if (!job->file->WriteListHeader()) {
        const SaveEnd end = job->ListFailure();
        job.reset();
        post(end);
        return;
    }
    job->index = std::make_unique<CListedDeviceIndex>();
    job->deviceCount = m_devices.size();
    job->index->Reserve(job->deviceCount);
    job->rowsMoved = m_nRowsMoved;
    job->rowCount = m_pList->GetItemCount();
    job->shown.start();
    m_pSave = job;
    std::weak_ptr<CCloudUpgradeEventImp> page = m_self;
    // The job holds its work: the step holds the job only while it runs.
    std::weak_ptr<SaveJob> weakJob = job;
    job->work = CSlicedWork::Start(
        [page, weakJob] {
            std::shared_ptr<CCloudUpgradeEventImp> alive = page.lock();
            std::shared_ptr<SaveJob> running = weakJob.lock();
            return alive && running && alive->SaveStep(*running);
        },
        kSaveRowsPerTurn);
}

bool CCloudUpgradeEventImp::SaveStep(SaveJob& job)
{
    if (m_pSave.get() != &job)
        return false;
    auto end = [this](SaveEnd how) {
        m_pSave.reset();
        SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::Task_SaveInfo_Ret,
                     "CCloudUpgradeEventImp::Task_SaveInfo", m_self.lock(), how);
        return false;
    };
    // The program ends: the staged archive goes with the job, the old one stays, and its wait
    // box goes with it (the loop's end is told, so closing it cannot end the close early).
    if (SFAppQuitting()) {
        m_pSave.reset();
        HideWaitBox();
        return false;
    }
    if (job.rowsMoved != m_nRowsMoved || !m_pList || m_pList->GetItemCount() < job.rowCount
        || m_devices.size() < job.deviceCount)
        return end(SAVE_FAILED);
    if (job.counted < job.rowCount) {
        job.ticked += m_pList->IsCheck(job.counted++) ? 1 : 0;
        return true;
    }
    if (job.indexed < job.deviceCount) {
        job.index->Add(m_devices[job.indexed], int(job.indexed));
        ++job.indexed;
        return true;
    }
    if (job.next < job.rowCount) {
        // A row the list file could not take (a full disk) ends the Save at once.
        if (!SaveRow(job, job.next++))
            return end(job.listFailed ? job.ListFailure() : SAVE_FAILED);
        if (job.shown.elapsed() >= kSaveProgressMs && m_pWaitBox) {
            job.shown.restart();
            m_pWaitBox->SetMsgText(QString::fromWCharArray(GetLangText(L"Exporting %1 of %2 devices,please wait..."))
                                       .arg(job.written)
                                       .arg(job.ticked)
                                       .toStdWString()
                                       .c_str());
        }
        return true;
    }
    StartSaveWriter(m_pSave);
    return false;
}

void CCloudUpgradeEventImp::StartSaveWriter(const std::shared_ptr<SaveJob>& job)
{
    std::weak_ptr<CCloudUpgradeEventImp> page = m_self;
    // Under the program's end watch: an end while it writes does not wait for it (the old
    // archive stays whole), and the process then leaves without the libraries' clean-up.
    std::thread([page, job] {
        job->index.reset(); // the rows are in: freed here, not on the UI thread
        if (LumivoBase::RunUnlessProgramEnds([job] { job->Write(); }))
            SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::Task_SaveWritten_Ret,
                         "CCloudUpgradeEventImp::StartSaveWriter", page.lock(), job);
    }).detach();
}

void CCloudUpgradeEventImp::Task_SaveWritten_Ret(std::shared_ptr<SaveJob> job)
{
    if (!job || job != m_pSave)
        return;
    m_pSave.reset();
    Task_SaveInfo_Ret(job->end);
}

bool CCloudUpgradeEventImp::SaveRow(SaveJob& job, int row)
{
    if (!m_pList->IsCheck(row))
        return true;
    ++job.written;
    // A downloaded package goes into the archive (packed once the rows are in); one missing
    // here is written, and kept, as not downloaded, so the other machine does not offer a
    // file it never got.
    auto pack = [&job](const std::string& package) {
        if (job.packed.insert(package).second)
            job.packages.push_back(package);
    };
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
        pack(package);
        return true;
    };
    auto writeDevice = [&](int at) {
        const int index = job.index->Find(CellUtf8(at, COL_IP, kCellChars), CellUtf8(at, COL_MAC, kCellChars));
        if (index < 0 || size_t(index) >= m_devices.size())
            return false;
        DEVICE_INFO& d = m_devices[size_t(index)];
        CLOUDCHECK check{};
        auto it = m_checkMap.find(UpperCopy(CellUtf8(at, COL_MAC, kCellChars)));
        if (it != m_checkMap.end())
            check = it->second;
        std::string name;
        if (!packDevice(d, name))
            return false;
        job.listFailed = !job.file->WriteDeviceRow(&d.stuSearchInfo, &check, d.nCloudUpgradeState, name.c_str(),
                                                   d.byCloudCheckOk != 0, FieldString(d.szUserName),
                                                   FieldString(d.szPassword), FieldString(d.szCloudText));
        return !job.listFailed;
    };
    auto writeRemote = [&](strudevice& s, const std::string& recorderMac) {
        if (s.DownLoadStatus == 3) {
            const std::string package = PresentPackage(s.UpgradeFileName, sizeof s.UpgradeFileName);
            if (package.empty()) {
                s.DownLoadStatus = 0;
                std::memset(s.UpgradeFileName, 0, sizeof s.UpgradeFileName);
            } else {
                pack(package);
            }
        }
        job.listFailed = !job.file->WriteRemoteDeviceRow(&s, recorderMac);
        return !job.listFailed;
    };

    if (m_pList->GetItemData(row, COL_MAC) == 0)
        return writeDevice(row);
    std::string recorderMac;
    strudevice* remote = FindRemoteOfRow(row, recorderMac);
    const int recorderRow = int(m_pList->GetItemData(row, COL_MAC)) - 1;
    // Its recorder's row goes first, once, when the user did not tick it.
    bool written = true;
    if (remote && !m_pList->IsCheck(recorderRow) && recorderMac != job.lastRecorder)
        written = writeDevice(recorderRow);
    written = written && remote && writeRemote(*remote, recorderMac);
    job.lastRecorder = recorderMac;
    return written;
}

CCloudUpgradeEventImp::SaveEnd CCloudUpgradeEventImp::EndOfSave(const SaveFailure& failure)
{
    const bool noRoom = failure.error == ENOSPC || failure.error == EDQUOT;
    if (failure.file != SaveFailure::NO_FILE && noRoom && failure.downloadDisk)
        return SAVE_NO_ROOM;
    return failure.file == SaveFailure::LIST_FILE ? SAVE_LIST_HELD : SAVE_FAILED;
}

void CCloudUpgradeEventImp::Task_SaveInfo_Ret(SaveEnd end)
{
    HideWaitBox();
    if (end == SAVE_DONE)
        Attention(L"Export device list succeed!");
    else if (end == SAVE_LIST_HELD)
        Attention(L"Export failed, maybe the file is being used by another process.");
    else if (end == SAVE_NO_ROOM)
        Attention(L"insufficient download path diskspace."); // whichever file met it
    else
        Attention(L"Export device list failed!");
}

// ---- import ---------------------------------------------------------------------------------

std::shared_ptr<CUnpackedPackage> CCloudUpgradeEventImp::UnpackWithItsList(const std::string& package, UnpackRoom* room,
                                                                           bool* lacking)
{
    // Nothing is taken away or put in place yet: an unpack that fails, is stopped or brings
    // no list file leaves the list file of the last Get or Save as it was.
    return ::UnpackPackageStaged(package, DownloadFolder(), room, CCloudListFile::kFileName, lacking);
}

void CCloudUpgradeEventImp::PostReadExcelEx(const std::shared_ptr<CUnpackedPackage>& unpacked)
{
    // The login is the settings', read here on the UI thread where they change.
    const CloudListLogin login = CCloudListFile::SettingsLogin();
    SF_POST_TASK(LumivoBase::ML_HELPER, &CCloudUpgradeEventImp::ReadUnpackedList,
                 "CCloudUpgradeEventImp::OnBtnGetIngfo", m_self.lock(), unpacked, login.user, login.password);
}

namespace {

// The rows of a list file (read into rows of their own, compact: the page's maps are the UI
// thread's, and the records are made there as the rows are handed over); the import's error:
// 0 read, 1 refused, 2 not opened.
int ReadImportRows(const std::string& path, CloudListRows& rows)
{
    CCloudListFile file(path.c_str());
    const CloudListReadStatus status = file.ReadRows(rows);
    const int error = status == CLOUD_LIST_READ_OK ? 0 : status == CLOUD_LIST_CANNOT_OPEN ? 2 : 1;
    if (error)
        rows.Clear();
    return error;
}

} // namespace

bool CCloudUpgradeEventImp::ReadExcelEx(std::wstring tablePath, std::string user, std::string password)
{
    CloudListRows rows;
    const int error = ReadImportRows(QString::fromStdWString(tablePath).toUtf8().toStdString(), rows);
    // Posted whatever happened: the result clears the import flag.
    SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::ReadExcelEx_Ret, "CCloudUpgradeEventImp::ReadExcelEx",
                 m_self.lock(), std::move(rows), error, user, password);
    return error == 0;
}

void CCloudUpgradeEventImp::ReadUnpackedList(std::shared_ptr<CUnpackedPackage> unpacked, std::string user,
                                             std::string password)
{
    CloudListRows rows;
    int error = unpacked ? ReadImportRows(unpacked->Path() + "/" + CCloudListFile::kFileName, rows) : 2;
    // The list file in the download folder is the record of the last Get or Save: the
    // package takes its place (with its packages, all at once) only with a list the read
    // took. Its staging folder is gone before the result is told. Once the program's end has
    // begun nothing is put in place (Place) and the folder goes now, not after the worker
    // loops' wait with the end's cut.
    if (unpacked && error == 0 && !unpacked->Place()) {
        error = 1;
        rows.Clear();
    }
    if (unpacked)
        unpacked->Drop();
    // Posted whatever happened: the result clears the import flag.
    SF_POST_TASK(LumivoBase::ML_MAIN, &CCloudUpgradeEventImp::ReadExcelEx_Ret,
                 "CCloudUpgradeEventImp::ReadUnpackedList", m_self.lock(), std::move(rows), error, user, password);
}

void CCloudUpgradeEventImp::ClearForImport()
{
    if (m_pList) {
        m_pList->SetAllCheck(0);
        m_pList->DeleteAllItems();
        RowsLeftOrMoved();
        // Sorted only once every row is in (a sort rebuilds the rows from the records).
        m_pList->SetHeaderSortEnable(0);
        m_pList->SetSortIndicatorShown(0);
    }
    m_nRowsPresent = 0;
    m_nNumber = 0;
    m_nCurDevice = 0;
    m_nCurRow = -1;
    m_nChecksDone = 0;
    m_nImportedNew = 0;
    m_nImportedKept = 0;
    m_nChecking = 0;
    m_devices.clear();
    m_ipMarks.Reset();
}

namespace {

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

// The key of a row's IP and MAC cells as the row search compares them: letters in any case.
std::string RowKey(const std::string& ip, const std::string& mac)
{
    return UpperCopy(ip) + '\n' + UpperCopy(mac);
}

} // namespace

// An import: the package's rows, handed to the page a slice at a time, with look-ups of
// what it has listed so far (the list only grows while the import runs).
struct CCloudUpgradeEventImp::ImportJob {
    enum Phase { REMOTES, DEVICES, REMOTE_ROWS, OPERATE, CHECKS };
    CloudListRows rows;
    CloudListLogin login;
    unsigned generation = 0; // a search or a sort since has emptied the list: the import ends
    Phase phase = REMOTES;
    size_t next = 0; // in the phase's rows
    std::set<std::string> replacedRecorders; // remote lists this package replaced
    std::unordered_map<std::string, size_t> deviceByMac; // upper-case MAC: the first IPv4 device
    size_t devicesIndexed = 0;
    std::unordered_map<std::string, std::vector<int>> rowsByKey; // RowKey: the rows showing it
    int rowsIndexed = 0;
    int shown = 0; // imported devices that have a row
    std::set<std::string> checking; // of those, the ones checked again (upper-case MAC)
    std::vector<size_t> toCheck; // devices of the page checked once every row is in
    // The device list is taking a device whose result the package holds: it is not checked.
    bool handingOverResult = false;
    // What the rows' and tool buttons' operations become once every row is in: off for the
    // checks, on when every device has its result, else as they are (-1).
    int operate = -1;
    std::shared_ptr<CSlicedWork> work;
};

bool CCloudUpgradeEventImp::RefuseWhileImporting()
{
    if (!m_pImport)
        return false;
    Attention(L"Now operating,please wait...");
    return true;
}

bool CCloudUpgradeEventImp::ImportedResultStands(const DEVICE_INFO& d)
{
    return d.byCloudCheckOk == 1 && (d.byCloudHasNewVersion == 0 || d.nCloudUpgradeState == 3);
}

void CCloudUpgradeEventImp::ReadExcelEx_Ret(CloudListRows rows, int error, std::string user, std::string password)
{
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (error != 0) {
        if (logic)
            logic->SetImporting(false);
        // Stopped for the program's end: nothing to say.
        if (!LumivoBase::ProgramEnding())
            Attention(L"Import device list failed,maybe template error.");
        return;
    }
    if (m_pImport && m_pImport->work)
        m_pImport->work->Cancel();
    ClearForImport();
    if (logic)
        logic->SetShownCount(0);
    auto job = std::make_shared<ImportJob>();
    job->rows = std::move(rows);
    job->login = {user, password};
    job->generation = m_nListGeneration;
    m_devices.reserve(job->rows.devices.size()); // no copy of them all while the rows come
    m_pImport = job;
    std::weak_ptr<CCloudUpgradeEventImp> page = m_self;
    job->work = CSlicedWork::Start(
        [page] {
            std::shared_ptr<CCloudUpgradeEventImp> alive = page.lock();
            return alive && alive->ImportStep();
        },
        kImportStepsPerTurn);
}

void CCloudUpgradeEventImp::IndexImported()
{
    ImportJob& job = *m_pImport;
    for (; job.devicesIndexed < m_devices.size(); ++job.devicesIndexed) {
        const DEVICE_SEARCH_INFO& r = m_devices[job.devicesIndexed].stuSearchInfo;
        if (r.iIPVersion == 4)
            job.deviceByMac.emplace(UpperCopy(FieldString(r.szMac)), job.devicesIndexed);
    }
    for (; m_pList && job.rowsIndexed < m_pList->GetItemCount(); ++job.rowsIndexed) {
        const int row = job.rowsIndexed;
        job.rowsByKey[RowKey(CellUtf8(row, COL_IP, kCellChars), CellUtf8(row, COL_MAC, kCellChars))].push_back(row);
    }
}

DEVICE_INFO* CCloudUpgradeEventImp::ImportedDeviceByMac(const std::string& mac)
{
    IndexImported();
    auto it = m_pImport->deviceByMac.find(UpperCopy(mac));
    return it == m_pImport->deviceByMac.end() ? nullptr : &m_devices[it->second];
}

bool CCloudUpgradeEventImp::ImportStep()
{
    std::shared_ptr<ImportJob> job = m_pImport;
    if (!job)
        return false;
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (job->generation != m_nListGeneration || !m_pList) {
        // A search (or a sort) has emptied the list since: what is left would list devices
        // of no search.
        EndImport(false);
        return false;
    }
    switch (job->phase) {
    case ImportJob::REMOTES:
        if (job->next < job->rows.remotes.size()) {
            // A recorder's remote devices are the package's list of them, not added to an
            // older one: importing a package twice lists each once.
            const CloudListRemote& row = job->rows.remotes[job->next++];
            const std::string key = row.Key();
            std::vector<strudevice>& list = m_remoteMap[key];
            if (job->replacedRecorders.insert(key).second)
                list.clear();
            list.emplace_back();
            row.ToRemote(list.back());
            return true;
        }
        job->phase = ImportJob::DEVICES;
        job->next = 0;
        return true;
    case ImportJob::DEVICES:
        if (job->next < job->rows.devices.size()) {
            ImportDevice(job->rows.devices[job->next++], logic);
            return true;
        }
        job->rows.devices = {};
        job->phase = ImportJob::REMOTE_ROWS;
        return true;
    case ImportJob::REMOTE_ROWS:
        ShowImportedRemoteRows();
        // The rows below a recorder were listed again: the row look-up is no longer theirs.
        job->rowsByKey.clear();
        job->rowsIndexed = 0;
        job->phase = ImportJob::OPERATE;
        job->next = 0;
        if (!job->toCheck.empty()) {
            // The check run's switch, once for all the checks the import starts.
            m_nChecksInFlight = 0;
            SetResultButtonsEnabled(0);
            job->operate = 0;
        } else if (job->shown == m_nImportedNew + m_nImportedKept) {
            job->operate = 1; // every imported device has its result
        }
        return true;
    case ImportJob::OPERATE:
        if (job->operate >= 0 && int(job->next) < m_pList->GetItemCount()) {
            SetRowOperateEnable(int(job->next++), job->operate != 0);
            return true;
        }
        if (job->operate >= 0)
            SetToolOperateEnable(job->operate != 0);
        job->phase = ImportJob::CHECKS;
        job->next = 0;
        return true;
    case ImportJob::CHECKS:
        if (job->next < job->toCheck.size()) {
            const size_t index = job->toCheck[job->next++];
            if (index < m_devices.size())
                RequestCheck(m_devices[index]);
            return true;
        }
        EndImport(true);
        return false;
    }
    return false;
}

void CCloudUpgradeEventImp::ImportDevice(const CloudListDevice& row, const std::shared_ptr<CDeviceListUILogic>& logic)
{
    ImportJob& job = *m_pImport;
    CLOUDCHECK check;
    row.ToCheck(check);
    m_checkMap[row.Key()] = check; // a later row of the MAC replaces it
    DEVICE_INFO_PTR copy = NewDeviceInfo();
    row.ToDevice(*copy, job.login);
    DEVICE_SEARCH_INFO& r = copy->stuSearchInfo;
    if (!IsValidIPv4(FieldString(r.szIP).c_str()))
        return;
    r.iIPVersion = 4;
    const std::string mac = FieldString(r.szMac);
    // A result the package holds stands: a check that worked and offered nothing, or
    // offered a package that came with it. Any other is no result here: checked again (an
    // offer without its package cannot be downloaded, the file has no package address).
    const bool result = ImportedResultStands(*copy);
    if (!result)
        copy->byCloudCheckOk = copy->byCloudHasNewVersion = 0;
    if (DEVICE_INFO* listed = ImportedDeviceByMac(mac)) {
        TakeImportedState(*listed, *copy);
        ShowImportedDevice(listed);
    } else {
        const size_t before = m_devices.size();
        if (logic) {
            // The device list checks a device without a new version: not one whose result
            // stands.
            job.handingOverResult = result;
            logic->InsertCloudUpgradeDevice(copy);
            job.handingOverResult = false;
        }
        if (m_devices.size() == before)
            return; // not taken by the device list
        // Its result comes from the package: counted as done, as a row without one would
        // keep a run of re-checks from ending.
        if (result)
            ++m_nChecksDone;
        DEVICE_INFO* added = ImportedDeviceByMac(mac);
        if (added && result) {
            TakeImportedState(*added, *copy);
            ShowImportedDevice(added);
        }
    }
    ++job.shown;
    if (result)
        job.checking.erase(UpperCopy(mac));
    else
        job.checking.insert(UpperCopy(mac));
}

bool CCloudUpgradeEventImp::QueueImportCheck(const DEVICE_INFO* device)
{
    if (!m_pImport || !device)
        return false;
    ImportJob& job = *m_pImport;
    if (job.handingOverResult)
        return true; // its result comes from the package
    // The device list hands over its own record; the page's copy was appended just before.
    size_t index = m_devices.size();
    if (device >= m_devices.data() && device < m_devices.data() + m_devices.size())
        index = size_t(device - m_devices.data());
    else if (!m_devices.empty()
             && FieldString(m_devices.back().stuSearchInfo.szIP) == FieldString(device->stuSearchInfo.szIP)
             && FieldString(m_devices.back().stuSearchInfo.szMac) == FieldString(device->stuSearchInfo.szMac))
        index = m_devices.size() - 1;
    if (index >= m_devices.size())
        return false;
    m_nChecking = 1;
    job.toCheck.push_back(index);
    return true;
}

void CCloudUpgradeEventImp::ShowImportedRemoteRows()
{
    ImportJob& job = *m_pImport;
    const unsigned generation = m_nListGeneration;
    if (m_remoteMap.empty())
        return;
    ShowAllRemoteRows();
    // Remote rows take their results from the package too.
    bool relisted = false;
    for (int row = 0; row < m_pList->GetItemCount(); ++row)
        if (m_pList->GetItemData(row, COL_MAC) != 0) {
            ++m_nChecksDone;
            relisted = true;
        }
    if (!relisted || job.checking.empty() || generation != m_nListGeneration)
        return;
    // Rows listed again under a recorder show the stored state; a device to be checked
    // again reads "checking..." until its result comes.
    for (int row = 0; row < m_pList->GetItemCount(); ++row) {
        if (m_pList->GetItemData(row, COL_MAC) != 0
            || !job.checking.count(UpperCopy(CellUtf8(row, COL_MAC, kCellChars))))
            continue;
        ClearRowState(row);
        SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"checking..."));
        m_pList->SetTableItemColor(row);
    }
}

void CCloudUpgradeEventImp::EndImport(bool completed)
{
    std::shared_ptr<ImportJob> job = m_pImport;
    m_pImport.reset();
    std::shared_ptr<CDeviceListUILogic> logic = ListLogic();
    if (logic)
        logic->SetImporting(false);
    if (!job || !completed)
        return;
    if (m_nChecking && m_pList && m_pList->GetItemCount() == m_nChecksDone)
        EndCheckRun(); // the re-checks' results all came while the checks were handed out
    if (!m_nChecking)
        EnableHeaderSort(true);
    Attention(L"Import device list completed.");
}

std::vector<int> CCloudUpgradeEventImp::RowsShowing(const std::string& ip, const std::string& mac)
{
    std::vector<int> rows;
    if (m_pImport) {
        IndexImported();
        auto it = m_pImport->rowsByKey.find(RowKey(ip, mac));
        if (it != m_pImport->rowsByKey.end())
            rows = it->second;
        return rows;
    }
    for (int row = 0; m_pList && row < m_pList->GetItemCount(); ++row)
        if (RowKey(CellUtf8(row, COL_IP, kCellChars), CellUtf8(row, COL_MAC, kCellChars)) == RowKey(ip, mac))
            rows.push_back(row);
    return rows;
}

void CCloudUpgradeEventImp::ShowImportedDevice(DEVICE_INFO* d)
{
    if (!m_pList || !d)
        return;
    const DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    const std::string version = FieldString(r.szDevSoftVersion);
    for (int row : RowsShowing(FieldString(r.szIP), FieldString(r.szMac))) {
        SetListItemTextA(m_pList, row, COL_SN, FieldString(r.szSerialNo).c_str());
        SetListItemTextA(m_pList, row, COL_VERSION, version.empty() ? "" : ("V" + version).c_str());
        if (ImportedResultStands(*d)) {
            m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_CHECK_RESULT, false);
            m_pList->SetItemShow(row, COL_CHECKSTATE, ID_ROW_REFRESH, false);
            m_pList->SetItemShow(row, COL_DOWNLOAD, ID_ROW_DOWNLOAD, false);
            if (d->byCloudHasNewVersion) {
                ++m_nImportedNew;
                SetListItemTextA(m_pList, row, COL_CHECKSTATE, FieldString(d->szCloudNewestVersion).c_str());
                SetListItemText(m_pList, row, COL_DOWNLOAD, GetLangText(L"finish"));
                m_pList->SetItemShow(row, COL_UPGRADE, ID_ROW_UPGRADE, true);
                m_pList->SetBtnEnable(row, ID_ROW_UPGRADE, false);
            } else {
                ++m_nImportedKept;
                SetListItemText(m_pList, row, COL_CHECKSTATE, GetLangText(L"no new version"));
                SetListItemText(m_pList, row, COL_DOWNLOAD, L"");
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

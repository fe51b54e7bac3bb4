// Import of a device list workbook on the local upgrade page. The workbook is read on a
// thread of its own while a wait box holds the page (not on the helper loop, where a cloud
// version check may wait 15 s for its service), then its new devices become rows a few at
// a time, one task of the UI loop after another, so the window keeps answering; a box ends
// the import with how many devices it added or why the file was refused.
#include "UpgradeEventImp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "SFBase.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "common/MsgBox.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"

using LumivoBase::ML_MAIN;

// One import: what its reader read, and how far the UI loop has come.
struct UpgradeImportJob {
    enum Outcome { READ, UNAVAILABLE, REFUSED };

    std::weak_ptr<CUpgradeEventImp> page;
    std::string path;
    // The status texts of the current language, taken on the UI thread: the lookup is
    // not the reader's to call.
    QString initialized, notInitialized;

    // Filled by the reader.
    Outcome outcome = REFUSED;
    orvxl::ERefusal refusal = orvxl::ERefusal::CannotOpen;
    std::vector<DEVICE_INFO> read;
    bool cut = false;

    // UI loop.
    unsigned generation = 0;
    std::unordered_set<std::string> listed;
    size_t next = 0;
    int added = 0;
    bool ended = false;

    // Reader: the workbook in a session of its own.
    void Task_Read()
    {
        CSaveToExcel excel;
        if (!excel.Open(path)) {
            outcome = UNAVAILABLE;
        } else if (!excel.OpenedFile()) {
            outcome = REFUSED;
            refusal = excel.OpenRefusal();
        } else {
            outcome = READ;
        }
        if (outcome == READ) {
            excel.ReadDeviceList(read, initialized, notInitialized);
            cut = excel.ReadWasCut();
        }
        excel.Close();
    }
    void Task_Read_Ret(std::shared_ptr<UpgradeImportJob> self)
    {
        if (std::shared_ptr<CUpgradeEventImp> p = page.lock())
            p->Task_ImportRead_Ret(std::move(self));
    }
    void Task_ReadThenReturn(std::shared_ptr<UpgradeImportJob> self)
    {
        Task_Read();
        SF_POST_TASK(ML_MAIN, &UpgradeImportJob::Task_Read_Ret, "UpgradeImportJob::Task_ReadThenReturn", self, self);
    }
};

namespace {

// The reader's thread: reads, hands the job to the UI loop and ends.
unsigned ReadOnItsOwnThread(void* arg)
{
    std::unique_ptr<std::shared_ptr<UpgradeImportJob>> job(static_cast<std::shared_ptr<UpgradeImportJob>*>(arg));
    (*job)->Task_ReadThenReturn(*job);
    return 0;
}

// Rows added in one turn of the event loop: at most this many, and no longer than the slice.
constexpr size_t kRowsPerTurn = 200;
constexpr qint64 kSliceMs = 10;

// What the box says of a file the workbook readers refused (the language key).
const wchar_t* RefusalText(orvxl::ERefusal refusal)
{
    switch (refusal) {
    case orvxl::ERefusal::NotWorkbook:
        return L"The file is not a workbook.";
    case orvxl::ERefusal::TooManyCells:
        return L"The file holds too many cells to import.";
    case orvxl::ERefusal::TooLarge:
        return L"The file is too large to import.";
    default:
        return L"Open excel failed.";
    }
}

} // namespace

int CUpgradeEventImp::ImportFrom(const std::string& utf8Path)
{
    if (m_pImport || m_pExport)
        return 0; // the wait box holds the page while one runs
    auto job = std::make_shared<UpgradeImportJob>();
    job->page = weak_from_this();
    job->path = utf8Path;
    job->initialized = QString::fromWCharArray(GetLangText(L"Initialized"));
    job->notInitialized = QString::fromWCharArray(GetLangText(L"Not initialized"));
    job->generation = m_nListGeneration;
    m_pImport = job;

    // The thread is detached: it holds the job until its result is posted.
    auto* arg = new std::shared_ptr<UpgradeImportJob>(job);
    SF_SOFT_BASE::CSFThread reader;
    if (!reader.Start(0, &ReadOnItsOwnThread, arg, 0, nullptr)) {
        delete arg;
        // No thread could be made: the read runs here.
        job->Task_Read();
        SF_POST_TASK(ML_MAIN, &CUpgradeEventImp::Task_ImportRead_Ret, "CUpgradeEventImp::ImportFrom",
                     shared_from_this(), job);
    }
    MakeWaitBox();
    // The box has no button; a key that closes it only brings it back while the import runs.
    // Once the program ends the box returns at once (or is not shown any more), and showing it
    // again would spin.
    while (!job->ended && m_pWaitDialog && !SFAppQuitting() && !LumivoBase::ProgramEnding()) {
        m_pWaitDialog->CenterWindow(nullptr);
        m_pWaitDialog->DoModalDlg();
    }
    // No wait box (made, or any more): the steps still run in turns, until the program's
    // end, which ends the import (its rows would go into a list that goes, and a large list
    // would hold the end for seconds).
    while (!job->ended && !SFAppQuitting() && !LumivoBase::ProgramEnding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (SFAppQuitting() || (!job->ended && LumivoBase::ProgramEnding())) {
        if (job == m_pImport)
            EndImport();
        return job->added; // no box to show any more
    }

    switch (job->outcome) {
    case UpgradeImportJob::UNAVAILABLE:
        Message(L"Open excel failed.");
        break;
    case UpgradeImportJob::REFUSED:
        Message(RefusalText(job->refusal));
        break;
    default:
        if (job->cut)
            Message(CSaveToExcel::kReadCutText);
        if (job->added == 0)
            Message(L"No device was imported from the file.");
        else
            ShowAttentionText(
                QString::fromWCharArray(GetCountLangText(job->added, L"%1 device was imported from the file.",
                                                         L"%1 devices were imported from the file."))
                    .arg(job->added)
                    .toStdWString(),
                GetUIWnd());
        break;
    }
    return job->added;
}

void CUpgradeEventImp::Task_ImportRead_Ret(std::shared_ptr<UpgradeImportJob> job)
{
    if (!job || job != m_pImport)
        return;
    if (job->outcome != UpgradeImportJob::READ) {
        EndImport();
        return;
    }
    for (const DEVICE_INFO& d : m_devices)
        job->listed.insert(FieldString(d.stuSearchInfo.szIP, sizeof d.stuSearchInfo.szIP));
    m_devices.reserve(m_devices.size() + job->read.size());
    Task_ImportRows(job);
}

void CUpgradeEventImp::Task_ImportRows(std::shared_ptr<UpgradeImportJob> job)
{
    if (!job || job != m_pImport)
        return;
    // A search or refill emptied the page meanwhile: the rest of the file would go into
    // another list than the one it was read for.
    if (job->generation != m_nListGeneration) {
        EndImport();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const size_t stop = std::min(job->read.size(), job->next + kRowsPerTurn);
    for (size_t took = 0; job->next < stop && (took == 0 || slice.elapsed() < kSliceMs); ++took) {
        DEVICE_INFO& d = job->read[job->next++];
        // The first row of an IP wins; a device the page lists already is dropped.
        if (!job->listed.insert(FieldString(d.stuSearchInfo.szIP, sizeof d.stuSearchInfo.szIP)).second)
            continue;
        d.stuSearchInfo.iIPVersion = 4;
        InsertDevice(&d.stuSearchInfo, false);
        d.bIPConflict = false;
        // Page-local: an upgrade logs in directly with the default login of the settings.
        d.bProxyLogin = 0;
        CDeviceListUILogic::SetLoginFromSettings(d);
        m_devices.push_back(d);
        ++job->added;
    }
    if (job->next < job->read.size()) {
        SF_POST_TASK(ML_MAIN, &CUpgradeEventImp::Task_ImportRows, "CUpgradeEventImp::Task_ImportRows",
                     shared_from_this(), job);
        return;
    }
    EndImport();
}

void CUpgradeEventImp::EndImport()
{
    if (m_pImport) {
        m_pImport->ended = true;
        m_pImport->read.clear();
        m_pImport->read.shrink_to_fit();
    }
    m_pImport.reset();
    if (m_pWaitDialog)
        m_pWaitDialog->MFCCancel();
}

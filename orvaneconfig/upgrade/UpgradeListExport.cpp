// Export of the checked rows to a device list workbook on the local upgrade page. The rows'
// devices are found through an index made once (a walk of the stored devices per row grew
// with the square of the list) and copied a slice at a time, one task of the UI loop after
// another; then a thread of its own writes and saves the workbook from that copy while the
// wait box says how far it has come. The page may change meanwhile: the copy is the
// writer's alone, and a list emptied or reordered before the copy is whole fails the export.
// The file is replaced only by a whole new one; the program's end abandons the export.
#include "UpgradeEventImp.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"
#include "UpgradeFileCheck.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "common/ListPageKit.h"
#include "common/MsgBox.h"
#include "common/SlicedWork.h"

using LumivoBase::ML_MAIN;

// One export: the copy of the rows, taken on the UI loop, then the writer's progress.
struct UpgradeExportJob {
    std::weak_ptr<CUpgradeEventImp> page;
    std::string path;
    DeviceListTexts texts; // taken on the UI thread: the lookup is not the writer's to call

    // UI loop, while the copy is taken.
    unsigned generation = 0;
    int rowCount = 0; // rows listed at the start; rows added later are not exported
    int nextRow = 0;
    size_t deviceCount = 0, indexed = 0; // the index is made in steps too
    std::unique_ptr<CListedDeviceIndex> index;
    std::shared_ptr<CSlicedWork> taking;
    bool failed = false;

    // The writer's once the copy is whole. In blocks: a vector's growth moved every row
    // copied so far in one step (70 ms at 65 536 rows).
    std::deque<DeviceSheetRow> rows;
    size_t total = 0; // rows' count, for the wait box (the writer frees the rows)
    std::atomic<size_t> written{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> saving{false};
    bool ok = false; // read on the UI loop after the writer's result arrived

    bool ended = false;

    // Writer: the workbook in a session of its own; stops between rows when told.
    void Write()
    {
        CSaveToExcel excel;
        ok = excel.Open(std::string()) && excel.WriteDeviceListHeader(texts);
        for (size_t i = 0; ok && i < rows.size(); ++i) {
            if ((i & 255) == 0 && (stop.load() || LumivoBase::ProgramEnding())) {
                ok = false;
                break;
            }
            ok = excel.WriteDeviceRow(rows[i], texts);
            written.store(i + 1);
        }
        if (ok && !stop.load()) {
            saving = true;
            ok = excel.SaveAs(path);
        }
        excel.Close();
        // Freed here, not on the UI thread.
        std::deque<DeviceSheetRow>().swap(rows);
    }
    void Task_Written_Ret(std::shared_ptr<UpgradeExportJob> self)
    {
        if (std::shared_ptr<CUpgradeEventImp> p = page.lock())
            p->Task_ExportWritten_Ret(std::move(self));
    }
};

namespace {

// Rows copied in one turn of the event loop: at most this many, and no longer than the slice.
constexpr int kRowsPerTurn = 2000;
// How often the wait box's count is brought up to date.
constexpr int kProgressMs = 100;

} // namespace

bool CUpgradeEventImp::MakeWaitBox()
{
    if (!m_pWaitDialog)
        CreateWaitBox(L"Now operating,please wait...", GetUIWnd(), m_pWaitBox, m_pWaitDialog);
    return m_pWaitDialog != nullptr;
}

bool CUpgradeEventImp::ExportTo(const std::string& utf8Folder)
{
    if (m_pExport || m_pImport)
        return false; // the wait box holds the page while one runs
    // A path too long for the file's 520-byte form writes nothing.
    const std::string path = utf8Folder + "/Device.xls";
    if (UpgradePathBytes(path) > 519 || !m_pList) {
        Message(L"Export device list failed!");
        return false;
    }
    auto job = std::make_shared<UpgradeExportJob>();
    job->page = weak_from_this();
    job->path = path;
    job->texts = DeviceListTexts::Current();
    job->generation = m_nListGeneration;
    job->rowCount = m_pList->GetItemCount();
    job->index = std::make_unique<CListedDeviceIndex>();
    job->deviceCount = m_devices.size();
    job->index->Reserve(job->deviceCount);
    m_pExport = job;

    std::weak_ptr<CUpgradeEventImp> weak = weak_from_this();
    // The job holds its work: the step holds the job only while it runs.
    std::weak_ptr<UpgradeExportJob> weakJob = job;
    job->taking = CSlicedWork::Start(
        [weak, weakJob] {
            std::shared_ptr<CUpgradeEventImp> page = weak.lock();
            std::shared_ptr<UpgradeExportJob> running = weakJob.lock();
            return page && running && page->TakeExportRow(*running);
        },
        kRowsPerTurn);

    QTimer progress;
    progress.setInterval(kProgressMs);
    QObject::connect(&progress, &QTimer::timeout, [this, job] { ShowExportProgress(*job); });
    progress.start();
    if (MakeWaitBox()) {
        m_pWaitBox->SetMsgText(GetLangText(L"Exporting,please wait..."));
        // The box has no button; a key that closes it only brings it back while the export
        // runs. Once the program ends the box returns at once (or is not shown any more), and
        // showing it again would spin.
        while (!job->ended && m_pWaitDialog && !SFAppQuitting() && !LumivoBase::ProgramEnding()) {
            m_pWaitDialog->CenterWindow(nullptr);
            m_pWaitDialog->DoModalDlg();
        }
    }
    while (!job->ended && !SFAppQuitting() && !LumivoBase::ProgramEnding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    progress.stop();
    if (m_pWaitBox)
        m_pWaitBox->SetMsgText(GetLangText(L"Now operating,please wait..."));
    if (!job->ended) {
        // The program ends: the writer stops at its next row (a save under way is left to the
        // program's end, which does not wait for it), and nothing more is said.
        job->stop = true;
        if (job == m_pExport)
            EndExport();
        return false;
    }
    const bool ok = !job->failed && job->ok;
    Message(ok ? L"Export device list succeed!" : L"Export device list failed!");
    return ok;
}

bool CUpgradeEventImp::TakeExportRow(UpgradeExportJob& job)
{
    if (m_pExport.get() != &job)
        return false;
    // Emptied or reordered meanwhile: the rows the user chose are not the rows there now.
    if (job.generation != m_nListGeneration || !m_pList || m_pList->GetItemCount() < job.rowCount
        || m_devices.size() < job.deviceCount) {
        job.failed = true;
        EndExport();
        return false;
    }
    if (job.indexed < job.deviceCount) {
        job.index->Add(m_devices[job.indexed], int(job.indexed));
        ++job.indexed;
        return true;
    }
    if (job.nextRow >= job.rowCount) {
        StartExportWriter(m_pExport);
        return false;
    }
    const int row = job.nextRow++;
    if (m_pList->IsCheck(row)) {
        const int i = job.index->Find(CellUtf8(row, COL_IP, 64), CellUtf8(row, COL_MAC, 64));
        if (i >= 0 && size_t(i) < m_devices.size())
            job.rows.push_back(DeviceSheetRow::Of(m_devices[size_t(i)].stuSearchInfo));
    }
    return true;
}

void CUpgradeEventImp::StartExportWriter(const std::shared_ptr<UpgradeExportJob>& job)
{
    job->total = job->rows.size();
    // The writer runs under the program's end watch: an end while it saves does not wait for
    // it (the cut takes its staging folder, the old list stays whole), and the process then leaves
    // without the libraries' clean-up it could meet.
    std::thread([job] {
        job->index.reset(); // the copy is whole: the UI loop is done with it
        if (LumivoBase::RunUnlessProgramEnds([job] { job->Write(); }))
            SF_POST_TASK(ML_MAIN, &UpgradeExportJob::Task_Written_Ret, "CUpgradeEventImp::StartExportWriter", job, job);
    }).detach();
}

void CUpgradeEventImp::Task_ExportWritten_Ret(std::shared_ptr<UpgradeExportJob> job)
{
    if (job && job == m_pExport)
        EndExport();
}

void CUpgradeEventImp::ShowExportProgress(const UpgradeExportJob& job)
{
    if (!m_pWaitBox || job.total == 0 || job.taking->IsRunning())
        return;
    const QString text = QString::fromWCharArray(GetLangText(L"Exporting %1 of %2 devices,please wait..."))
                             .arg(job.written.load())
                             .arg(job.total);
    m_pWaitBox->SetMsgText(text.toStdWString().c_str());
}

void CUpgradeEventImp::EndExport()
{
    if (m_pExport) {
        m_pExport->ended = true;
        if (m_pExport->taking)
            m_pExport->taking->Cancel();
    }
    m_pExport.reset();
    if (m_pWaitDialog)
        m_pWaitDialog->MFCCancel();
}

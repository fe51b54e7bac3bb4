// The upgrade page's Export of its checked rows on a shown window, every row checked: the
// page finds the rows' devices through an index made once, copies them a slice at a time and
// writes the workbook on a thread of its own behind its wait box. Against the export as it
// ran before, in one piece on the GUI thread: each row's device found by a walk of the
// stored devices (FindListedDevice), the rows written and the workbook saved. Prints, per
// row count, the total time and the longest block of the GUI thread (gap between ticks of a
// 1 ms timer) of each side, with the GUI thread's own CPU time in its busiest gap ("busy": the
// block without the time a loaded machine kept the thread waiting), and each side's time of
// the look-ups alone; and the longest block
// of the closing message box alone over the same list (both sides show one). The walk per row
// grows with the square of the list: from rows=50000 on, the old side's look-ups are timed
// on 5000 rows spread evenly over the list and scaled to the list ("est."), and its write is
// not run.
// Both sides run once unmeasured first (2000 rows).
//
//   QT_QPA_PLATFORM=offscreen bench_list_export [rows ...] [rounds=3]   (default 20000 100000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "common/ListPageKit.h"
#include "common/MsgBox.h"
#include "upgrade_page_bench.h"

namespace {

using upgradebench::AnswerBoxes;
using upgradebench::Figures;
using upgradebench::Median;

void Fill(CUpgradeEventImp& page, int rows)
{
    page.ResetDeviceList();
    upgradebench::FlushDeletes();
    for (int i = 1; i <= rows; ++i) {
        DEVICE_INFO d;
        std::memset(&d, 0, sizeof d);
        DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
        r.iIPVersion = 4;
        std::snprintf(r.szIP, sizeof r.szIP, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        std::snprintf(r.szMac, sizeof r.szMac, "02:7b:00:%02x:%02x:%02x", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "IPC");
        std::snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-CAM-%d", i % 7);
        std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "ZQSN%08d", i);
        std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "2.%d.0", i % 13);
        r.nPort = 37777;
        page.AddDeviceInfo(&d);
        page.InsertDevice(&r, false);
        page.GetListCtrl()->SetCheck(i - 1, 1);
    }
}

std::string Cell(CSFListCtrl* list, int row, int column)
{
    return ListCellUtf8(list, row, column, 64);
}

// The export as it ran before, in one piece; lookupRows > 0: only that many look-ups, no
// write. The look-ups' time in *lookupMs.
void ExportAsBefore(CUpgradeEventImp& page, const std::string& folder, int lookupRows, double* lookupMs)
{
    CSFListCtrl* list = page.GetListCtrl();
    const std::vector<DEVICE_INFO>& devices = page.GetDevices();
    QElapsedTimer lookups;
    qint64 lookupNs = 0;
    CSaveToExcel excel;
    const bool write = lookupRows <= 0;
    if (write)
        excel.Open(std::string()) && excel.WriteDeviceListHeader();
    // A sample spread over the list when not writing: a row's walk is as long as its
    // device's place in the list.
    const int stride = write ? 1 : std::max(1, list->GetItemCount() / lookupRows);
    for (int row = 0; row < list->GetItemCount(); row += stride) {
        if (!list->IsCheck(row))
            continue;
        lookups.start();
        const int i = FindListedDevice(devices, Cell(list, row, CUpgradeEventImp::COL_IP),
                                       Cell(list, row, CUpgradeEventImp::COL_MAC));
        lookupNs += lookups.nsecsElapsed();
        if (write && i >= 0)
            excel.WriteDeviceRow(&devices[size_t(i)].stuSearchInfo);
    }
    if (write && !excel.SaveAs(folder + "/Device.xls"))
        std::printf("!! the old side's save failed\n");
    *lookupMs = lookupNs / 1e6;
}

// The landed side's look-ups alone: the index made once, a look-up per row.
double IndexLookupMs(CUpgradeEventImp& page)
{
    CSFListCtrl* list = page.GetListCtrl();
    QElapsedTimer clock;
    clock.start();
    CListedDeviceIndex index(page.GetDevices());
    int found = 0;
    for (int row = 0; row < list->GetItemCount(); ++row)
        found += index.Find(Cell(list, row, CUpgradeEventImp::COL_IP), Cell(list, row, CUpgradeEventImp::COL_MAC)) >= 0;
    const double ms = clock.nsecsElapsed() / 1e6;
    if (found != list->GetItemCount())
        std::printf("!! the index found %d of %d\n", found, list->GetItemCount());
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    upgradebench::UseProgramSkin(app);
    int rounds = 3;
    const std::vector<int> counts = upgradebench::RowCounts(argc, argv, {20000, 100000}, rounds);
    using namespace LumivoBase;
    std::shared_ptr<CSFMessageLoop> ui = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(ui, ML_MAIN);

    auto host = std::make_shared<upgradebench::BenchHost>();
    std::shared_ptr<CUpgradeEventImp> page = CUpgradeEventImp::Create(host);
    upgradebench::ShowAlone(page->GetView());
    QCoreApplication::processEvents();
    char folder[] = "/tmp/bench_list_export_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;

    auto landed = [&](int n) {
        bool ok = false;
        const Figures f = upgradebench::Measure([&] { ok = page->ExportTo(dir); }, AnswerBoxes);
        if (!ok)
            std::printf("!! the page's export of %d rows failed\n", n);
        return f;
    };
    auto before = [&](int lookupRows, double* lookupMs) {
        return upgradebench::Measure([&] { ExportAsBefore(*page, dir, lookupRows, lookupMs); });
    };
    {
        Fill(*page, 2000);
        double unused = 0;
        landed(2000);
        before(0, &unused);
    }
    std::printf("rows   | page export ms | longest block ms | busy ms | index look-ups ms | before: ms | "
                "longest block ms | walk look-ups ms\n");
    for (int n : counts) {
        Fill(*page, n);
        const bool estimate = n >= 50000;
        std::vector<double> pageMs, pageBlock, pageBusy, indexMs, oldMs, oldBlock, walkMs, boxBlock;
        for (int round = 0; round < rounds; ++round) {
            const Figures a = landed(n);
            pageMs.push_back(a.totalMs);
            pageBlock.push_back(a.longestBlockMs);
            pageBusy.push_back(a.longestBusyMs);
            indexMs.push_back(IndexLookupMs(*page));
            // The closing box alone over this list, as both sides show it.
            boxBlock.push_back(
                upgradebench::Measure([&] { ShowAttention(L"Export device list succeed!", page->GetUIWnd()); },
                                      AnswerBoxes)
                    .longestBlockMs);
            double walk = 0;
            const Figures b = before(estimate ? 5000 : 0, &walk);
            oldMs.push_back(b.totalMs);
            oldBlock.push_back(b.longestBlockMs);
            walkMs.push_back(estimate ? walk * std::max(1, n / 5000) : walk);
        }
        std::printf("%6d | the closing box alone: longest block %.1f ms\n", n, Median(boxBlock));
        if (estimate)
            std::printf("%6d | %14.1f | %16.1f | %7.1f | %17.1f | %10s | %16s | %11.0f est.\n", n, Median(pageMs),
                        Median(pageBlock), Median(pageBusy), Median(indexMs), "-", "-", Median(walkMs));
        else
            std::printf("%6d | %14.1f | %16.1f | %7.1f | %17.1f | %10.1f | %16.1f | %16.1f\n", n, Median(pageMs),
                        Median(pageBlock), Median(pageBusy), Median(indexMs), Median(oldMs), Median(oldBlock),
                        Median(walkMs));
        std::fflush(stdout);
    }
    page.reset();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    const std::string cleanup = "rm -rf '" + dir + "'";
    SFSetApplication(nullptr);
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

// The cloud page's Save of its ticked rows on a shown window, every row ticked, as the Save
// button runs it once the chooser has its path: the export posted to the GUI loop and the
// wait box run modally, the rows found through an index made once and written a slice at a
// time, the list packed into the archive with the real 7-Zip, the closing box answered at
// once. Against the Save as it ran before, in one piece on the GUI thread: each row's device
// found by a walk of the stored devices (FindListedDevice), the rows written and packed. Prints,
// per row count, each side's total time and longest block of the GUI thread (gap between
// ticks of a 1 ms timer), and each side's look-ups alone (the index: made, then a look-up per
// row with its cells read). The walk per row grows with the square of the list: from
// rows=50000 on, the old side's look-ups are timed on 5000 rows spread evenly over the list
// and scaled to the list ("est."), and its write is not run. Both sides run once
// unmeasured first (2000 rows).
//
//   QT_QPA_PLATFORM=offscreen bench_cloud_export [rows ...] [rounds=3]   (default 20000 100000)
#include <QApplication>
#include <QElapsedTimer>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CloudListFile.h"
#include "CloudOfflinePackage.h"
#include "CloudShownPage.h"
#include "CloudUpgradeEventImp.h"
#include "SFConfigRegistry.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "common/ListPageKit.h"
#include "common/SevenZip.h"
#include "common/TextHelper.h"
#include "upgrade_page_bench.h"

using namespace LumivoBase;

namespace {

using Page = CCloudUpgradeEventImp;
using upgradebench::Median;

double ThreadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Figures {
    double totalMs = 0, longestBlockMs = 0;
    // The most CPU time the GUI thread spent between two ticks: what the work itself held
    // the loop for, apart from waits for a CPU on a loaded machine.
    double longestBusyMs = 0;
};

// Runs action from the event loop with a 1 ms ticker beside it; onTick runs on every tick.
Figures Measure(const std::function<void()>& action, const std::function<void()>& onTick = nullptr)
{
    QElapsedTimer clock;
    qint64 lastTick = -1, longest = 0;
    double lastCpu = 0, busiest = 0;
    bool done = false;
    QTimer ticker;
    ticker.setInterval(1);
    auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = ThreadCpuMs();
        longest = std::max(longest, now - lastTick);
        busiest = std::max(busiest, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        tick();
        if (onTick)
            onTick();
    });
    Figures f;
    QTimer::singleShot(0, [&] {
        clock.start();
        lastTick = 0;
        lastCpu = ThreadCpuMs();
        ticker.start();
        action();
        f.totalMs = clock.nsecsElapsed() / 1e6;
        tick();
        ticker.stop();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    f.longestBlockMs = longest / 1e6;
    f.longestBusyMs = busiest;
    upgradebench::FlushDeletes();
    return f;
}

class Host : public ICloudUpgradeHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    int CheckNotice(const wchar_t*, int) override { return 1; }
    void ShowOperateResultText(const char*, std::wstring, std::wstring) override {}
    std::shared_ptr<CDeviceListUILogic> logic;
};

// rows invented cameras, each listed and ticked as a search lists them.
void Fill(Page& page, int rows)
{
    page.ResetDeviceList();
    upgradebench::FlushDeletes();
    for (int i = 1; i <= rows; ++i) {
        DEVICE_INFO d;
        std::memset(&d, 0, sizeof d);
        DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
        r.iIPVersion = 4;
        std::snprintf(r.szIP, sizeof r.szIP, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        std::snprintf(r.szMac, sizeof r.szMac, "02:7c:00:%02x:%02x:%02x", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "IPC");
        std::snprintf(r.szDetailType, sizeof r.szDetailType, "ZQ-CAM-%d", i % 7);
        std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "ZQSN%08d", i);
        std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "2.%d.0", i % 13);
        r.nPort = 37777;
        d.byCloudCheckOk = 1;
        page.AddDeviceInfo(&d);
        page.InsertDevice(&r, false);
        page.GetListCtrl()->SetCheck(i - 1, 1);
    }
}

std::string Cell(Page& page, int row, int column)
{
    return ListCellUtf8(page.GetListCtrl(), row, column, 63);
}

// The Save as it ran before, in one piece; lookupRows > 0: only that many look-ups, no
// write. The look-ups' time in *lookupMs.
bool SaveAsBefore(Page& page, const std::string& archive, const std::string& table, int lookupRows, double* lookupMs)
{
    CSFListCtrl* list = page.GetListCtrl();
    const std::vector<DEVICE_INFO>& devices = page.GetDevices();
    const bool write = lookupRows <= 0;
    CCloudListFile file(table.c_str());
    bool ok = !write || file.WriteListHeader();
    QElapsedTimer lookups;
    qint64 lookupNs = 0;
    const int stride = write ? 1 : std::max(1, list->GetItemCount() / lookupRows);
    for (int row = 0; row < list->GetItemCount(); row += stride) {
        if (!list->IsCheck(row))
            continue;
        lookups.start();
        const std::string mac = Cell(page, row, Page::COL_MAC);
        const int i = FindListedDevice(devices, Cell(page, row, Page::COL_IP), mac);
        lookupNs += lookups.nsecsElapsed();
        if (!write || i < 0)
            continue;
        const DEVICE_INFO& d = devices[size_t(i)];
        CLOUDCHECK check{};
        auto it = page.GetCheckMap().find(UpperCopy(mac));
        if (it != page.GetCheckMap().end())
            check = it->second;
        ok = ok
            && file.WriteDeviceRow(&d.stuSearchInfo, &check, d.nCloudUpgradeState, "", d.byCloudCheckOk != 0,
                                   FieldString(d.szUserName), FieldString(d.szPassword), FieldString(d.szCloudText));
    }
    *lookupMs = lookupNs / 1e6;
    if (!write)
        return true;
    ::unlink(archive.c_str());
    return ok && file.Commit() && PackFile(archive, table);
}

// The landed side's look-ups alone: the index made once, a look-up per row.
double IndexLookupMs(Page& page)
{
    const int rows = page.GetListCtrl()->GetItemCount();
    QElapsedTimer clock;
    clock.start();
    CListedDeviceIndex index(page.GetDevices());
    int found = 0;
    for (int row = 0; row < rows; ++row)
        found += index.Find(Cell(page, row, Page::COL_IP), Cell(page, row, Page::COL_MAC)) >= 0;
    const double ms = clock.nsecsElapsed() / 1e6;
    if (found != rows)
        std::printf("!! the index found %d of %d\n", found, rows);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    upgradebench::UseProgramSkin(app);
    int rounds = 3;
    const std::vector<int> counts = upgradebench::RowCounts(argc, argv, {20000, 100000}, rounds);
    if (sevenzip::Program().isEmpty()) {
        std::fprintf(stderr, "no 7-Zip (scripts/deps.sh installs it)\n");
        return 1;
    }
    std::shared_ptr<CSFMessageLoop> ui = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(ui, ML_MAIN);
    char folder[] = "/tmp/bench_cloud_export_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder, downloads = dir + "/downloads", archive = dir + "/devices.7z";
    const std::string oldTable = dir + "/CloudUpgradeTemplate.csv";
    if (::mkdir(downloads.c_str(), 0700) != 0)
        return 1;
    CConfigRegistry::Instance().DownloadPath = QString::fromStdString(downloads).toStdWString();
    CConfigRegistry::Instance().CloudEnable = true;

    auto host = std::make_shared<Host>();
    auto screens = std::make_shared<cloudtest::CloudScreens>();
    std::shared_ptr<Page> page = cloudtest::ShowCloudPage(host, screens);
    QCoreApplication::processEvents();

    // The closing box is answered; the wait box is the page's to end.
    bool succeeded = false, answered = false;
    auto answer = [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == dynamic_cast<QWidget*>(page->GetWaitDialog()))
            return;
        for (QLabel* l : box->findChildren<QLabel*>())
            succeeded = succeeded || l->text() == QStringLiteral("Export device list succeed!");
        answered = true;
        QTest::keyClick(box, Qt::Key_Return);
    };
    auto landed = [&](int n) {
        succeeded = answered = false;
        ::unlink(archive.c_str());
        const Figures f = Measure(
            [&] {
                SF_POST_TASK(ML_MAIN, &Page::Task_SaveInfo, "bench", page, archive);
                page->RunWaitBox(L"Exporting,please wait...");
                while (!answered || page->IsSaving())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            },
            answer);
        if (!succeeded)
            std::printf("!! the page's Save of %d rows failed\n", n);
        return f;
    };
    auto before = [&](int lookupRows, double* lookupMs) {
        bool ok = true;
        const Figures f = Measure([&] { ok = SaveAsBefore(*page, archive, oldTable, lookupRows, lookupMs); });
        if (!ok)
            std::printf("!! the old side's Save failed\n");
        return f;
    };
    {
        Fill(*page, 2000);
        double unused = 0;
        landed(2000);
        before(0, &unused);
    }
    std::printf("rows   | page Save ms | longest block ms (busy) | index look-ups ms | before: ms | longest block ms | "
                "walk look-ups ms\n");
    for (int n : counts) {
        QElapsedTimer filling;
        filling.start();
        Fill(*page, n);
        // The list lays out and paints its new rows in the loop's next turns: not the Save's.
        const Figures settle = Measure([] {
            QElapsedTimer settling;
            settling.start();
            while (settling.elapsed() < 500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        });
        std::printf("%6d | listed in %.0f ms; then the first turns block %.1f ms (busy %.1f)\n", n,
                    filling.nsecsElapsed() / 1e6, settle.longestBlockMs, settle.longestBusyMs);
        const bool estimate = n >= 50000;
        std::vector<double> pageMs, pageBlock, pageBusy, indexMs, oldMs, oldBlock, walkMs;
        for (int round = 0; round < rounds; ++round) {
            const Figures a = landed(n);
            pageMs.push_back(a.totalMs);
            pageBlock.push_back(a.longestBlockMs);
            pageBusy.push_back(a.longestBusyMs);
            indexMs.push_back(IndexLookupMs(*page));
            double walk = 0;
            const Figures b = before(estimate ? 5000 : 0, &walk);
            oldMs.push_back(b.totalMs);
            oldBlock.push_back(b.longestBlockMs);
            walkMs.push_back(estimate ? walk * std::max(1, n / 5000) : walk);
        }
        if (estimate)
            std::printf("%6d | %12.1f | %16.1f (%5.1f) | %17.1f | %10s | %16s | %11.0f est.\n", n, Median(pageMs),
                        Median(pageBlock), Median(pageBusy), Median(indexMs), "-", "-", Median(walkMs));
        else
            std::printf("%6d | %12.1f | %16.1f (%5.1f) | %17.1f | %10.1f | %16.1f | %16.1f\n", n, Median(pageMs),
                        Median(pageBlock), Median(pageBusy), Median(indexMs), Median(oldMs), Median(oldBlock),
                        Median(walkMs));
        std::fflush(stdout);
    }
    page.reset();
    host->logic.reset();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    CConfigRegistry::Instance().DownloadPath.clear();
    SFSetApplication(nullptr);
    const std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

// The upgrade page's Import of a device list workbook on a shown window: the page reads the
// workbook on a thread of its own behind its wait box and adds the rows across turns of the
// event loop. Against the same work in one piece on the GUI thread (the workbook read with
// the page's own reader, then every row inserted), as the import used to run. Prints, per
// row count, the median total time of each side and the longest block of the GUI thread
// (gap between ticks of a 1 ms timer). The lists have the five columns Type, Model, IP,
// Port and MAC. Both sides run once unmeasured first.
//
//   QT_QPA_PLATFORM=offscreen bench_upgrade_import [rows ...] [rounds=3]   (default 10000 20000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "DeviceListSheet.h"
#include "SFBase.h"
#include "SFListTree.h"
#include "SFMessageLoop.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "upgrade_page_bench.h"

namespace {

using upgradebench::AnswerBoxes;
using upgradebench::BenchHost;
using upgradebench::Figures;
using upgradebench::Median;
using upgradebench::ShowAlone;

// The import as it ran before: the workbook read and every row inserted in one piece.
int ImportInOnePiece(CUpgradeEventImp& page, const std::string& path)
{
    CSaveToExcel excel;
    std::vector<DEVICE_INFO> read;
    if (excel.Open(path))
        excel.ReadDeviceList(read);
    excel.Close();
    for (DEVICE_INFO& d : read) {
        d.stuSearchInfo.iIPVersion = 4;
        page.InsertDevice(&d.stuSearchInfo, false);
        page.AddDeviceInfo(&d);
    }
    return int(read.size());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    upgradebench::UseProgramSkin(app);
    int rounds = 3;
    const std::vector<int> counts = upgradebench::RowCounts(argc, argv, {10000, 20000}, rounds);
    // The program's UI loop: the page's reader hands its result there and the rows step
    // through it.
    using namespace LumivoBase;
    std::shared_ptr<CSFMessageLoop> ui = CSFMessageLoop::Create(0);
    CSFMessageLoopManager::Instance()->AddMessageLoop(ui, ML_MAIN);

    auto host = std::make_shared<BenchHost>();
    std::shared_ptr<CUpgradeEventImp> page = CUpgradeEventImp::Create(host);
    ShowAlone(page->GetView());
    QCoreApplication::processEvents();
    char folder[] = "/tmp/bench_upgrade_import_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;

    auto run = [&](const std::string& path, int n, bool inPieces) {
        page->ResetDeviceList();
        upgradebench::FlushDeletes();
        int added = 0;
        const Figures f = upgradebench::Measure(
            [&] { added = inPieces ? page->ImportFrom(path) : ImportInOnePiece(*page, path); }, AnswerBoxes);
        if (added != n || page->GetListCtrl()->GetItemCount() != n)
            std::printf("!! %s added %d of %d rows, the list shows %d\n", inPieces ? "the page" : "one piece", added, n,
                        page->GetListCtrl()->GetItemCount());
        return f;
    };
    {
        const std::string warm = dir + "/warm.xlsx";
        upgradesheet::WriteListRows(warm, 500);
        run(warm, 500, true);
        run(warm, 500, false);
    }
    std::printf("rows   | page import ms | longest block ms | in one piece ms | longest block ms\n");
    for (int n : counts) {
        const std::string path = dir + "/list" + std::to_string(n) + ".xlsx";
        if (!upgradesheet::WriteListRows(path, n)) {
            std::printf("!! cannot write %s\n", path.c_str());
            continue;
        }
        std::vector<double> pageMs, pageBlock, pieceMs, pieceBlock;
        for (int round = 0; round < rounds; ++round) {
            const Figures a = run(path, n, true);
            pageMs.push_back(a.totalMs);
            pageBlock.push_back(a.longestBlockMs);
            const Figures b = run(path, n, false);
            pieceMs.push_back(b.totalMs);
            pieceBlock.push_back(b.longestBlockMs);
        }
        std::printf("%6d | %14.1f | %16.1f | %15.1f | %16.1f\n", n, Median(pageMs), Median(pageBlock), Median(pieceMs),
                    Median(pieceBlock));
        std::fflush(stdout);
        unlink(path.c_str());
    }
    page.reset();
    CSFMessageLoopManager::Instance()->AddMessageLoop(nullptr, ML_MAIN);
    const std::string cleanup = "rm -rf '" + dir + "'";
    SFSetApplication(nullptr);
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

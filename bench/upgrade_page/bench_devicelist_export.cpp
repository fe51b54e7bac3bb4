// The upgrade page's Export of a device list workbook, as the page drives the workbook
// session: the header, one row per device (the row writer finds the row below the used
// range and fits the ten columns after every row), then the save. Against the same rows
// written with the sheet looked at whole for the used range and the column widths after
// every row, as the row writer did before it kept them as it went (its time grew with the
// square of the rows: 8000 rows took 9.4 s). Prints, per row count, the median time of the
// rows alone and with the save for each side, and each side's time per row. Both sides run
// once unmeasured first; both files must read back with every device.
//
//   bench_devicelist_export [rows ...] [rounds=3]   (default 1000 2000 4000 8000)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "SaveToExcel.h"
#include "upgrade_page_bench.h"

namespace {

DEVICE_SEARCH_INFO Device(int i)
{
    DEVICE_SEARCH_INFO d;
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.szDeviceType, sizeof d.szDeviceType, "IPC");
    std::snprintf(d.szDetailType, sizeof d.szDetailType, "ZQ-CAM-%d", i % 7);
    std::snprintf(d.szIP, sizeof d.szIP, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
    d.nPort = 37777;
    std::snprintf(d.szMac, sizeof d.szMac, "02:7b:00:%02x:%02x:%02x", (i >> 16) & 255, (i >> 8) & 255, i & 255);
    std::snprintf(d.szSerialNo, sizeof d.szSerialNo, "ZQSN%08d", i);
    std::snprintf(d.szDevSoftVersion, sizeof d.szDevSoftVersion, "2.%d.0", i % 13);
    std::snprintf(d.szSubmask, sizeof d.szSubmask, "255.255.0.0");
    std::snprintf(d.szGateway, sizeof d.szGateway, "10.0.0.1");
    d.byInitStatus = uint8_t(i % 3 == 0 ? 1 : 2);
    return d;
}

// What the row writer did besides writing its cells, before: the used range and the widths
// of the fitted columns from a look at every cell of the sheet.
void LookAtEveryCell(const CSaveToExcel& excel)
{
    int lastRow = 0, firstColumn = orvxl::kMaxColumn, lastColumn = 1;
    std::vector<double> widest(10, 0.0);
    for (const auto& kv : excel.Workbook()->ActiveSheet()->Cells()) {
        lastRow = std::max(lastRow, kv.first.first);
        firstColumn = std::min(firstColumn, kv.first.second);
        lastColumn = std::max(lastColumn, kv.first.second);
        if (kv.first.second <= 10)
            widest[size_t(kv.first.second - 1)] = std::max(widest[size_t(kv.first.second - 1)], kv.second.width);
    }
    volatile double keep = widest[0] + lastRow + firstColumn + lastColumn;
    (void)keep;
}

struct Times {
    double rowsMs = 0;
    double totalMs = 0;
};

Times Export(const std::string& path, int rows, bool lookAtEveryCell)
{
    QElapsedTimer clock;
    clock.start();
    CSaveToExcel excel;
    excel.Open(path);
    excel.WriteDeviceListHeader();
    for (int i = 1; i <= rows; ++i) {
        if (lookAtEveryCell) {
            LookAtEveryCell(excel); // the used range
            LookAtEveryCell(excel); // the widths after the row
        }
        const DEVICE_SEARCH_INFO d = Device(i);
        excel.WriteDeviceRow(&d);
    }
    Times t;
    t.rowsMs = double(clock.nsecsElapsed()) / 1e6;
    if (!excel.SaveAs(path))
        std::printf("!! the save of %d rows failed: %s\n", rows, excel.LastNote().c_str());
    excel.Close();
    t.totalMs = double(clock.nsecsElapsed()) / 1e6;
    // Read back: every device is in the file.
    std::vector<DEVICE_INFO> read;
    CSaveToExcel back;
    if (back.Open(path))
        back.ReadDeviceList(read);
    if (int(read.size()) != rows)
        std::printf("!! %d of %d devices read back\n", int(read.size()), rows);
    unlink(path.c_str());
    return t;
}

using upgradebench::Median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 3;
    const std::vector<int> counts = upgradebench::RowCounts(argc, argv, {1000, 2000, 4000, 8000}, rounds);
    char folder[] = "/tmp/bench_devicelist_export_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/Device.xls";
    Export(path, 200, false);
    Export(path, 200, true);
    std::printf("rows  | writer rows ms | with save ms | us/row | whole-sheet rows ms | with save ms | us/row\n");
    for (int n : counts) {
        std::vector<double> rowsMs, totalMs, oldRowsMs, oldTotalMs;
        for (int round = 0; round < rounds; ++round) {
            const Times a = Export(path, n, false);
            rowsMs.push_back(a.rowsMs);
            totalMs.push_back(a.totalMs);
            const Times b = Export(path, n, true);
            oldRowsMs.push_back(b.rowsMs);
            oldTotalMs.push_back(b.totalMs);
        }
        std::printf("%5d | %14.1f | %12.1f | %6.1f | %19.1f | %12.1f | %6.1f\n", n, Median(rowsMs), Median(totalMs),
                    1000 * Median(rowsMs) / n, Median(oldRowsMs), Median(oldTotalMs), 1000 * Median(oldRowsMs) / n);
        std::fflush(stdout);
    }
    rmdir(folder);
    return 0;
}

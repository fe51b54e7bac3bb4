// The list control against a plain QTableWidget doing the same work on a shown
// window: fill N rows of 10 text columns with a check column, sort by a column,
// check every row. Both sides first run once unmeasured (fonts, styles, allocator and
// caches warm for both), then take turns for a few measured rounds; prints the median
// time of each step for both and their ratio.
//
//   bench_sflist [rows=10000] [rounds=3] [list-first|plain-first]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>

#include "lists/SFQTListCells.h"
#include "lists/SFQTListCtrl.h"

namespace {

constexpr int kColumns = 10;

std::wstring CellText(int row, int col)
{
    // Column 3 is what both sort by: scattered, so the sort has work to do.
    const int key = col == 3 ? (row * 7919) % 100003 : row;
    return L"c" + std::to_wstring(col) + L"-" + std::to_wstring(key);
}

double Time(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    QCoreApplication::processEvents(); // the placing and painting the step caused
    return t.nsecsElapsed() / 1e6;
}

struct Figures {
    double fill, sort, checkAll;
};

Figures RunList(int rows, QWidget* window)
{
    CSFListCtrl* list = CreateSFListCtrl(nullptr);
    auto* widget = static_cast<CSFQTListCtrl*>(list);
    list->Create(0, RECT{0, 0, 1000, 700}, window, 1, true);
    ImageRadioBox box;
    list->InsertColumnCheck(0, box);
    for (int c = 0; c < kColumns; ++c)
        list->InsertColumn(c, (L"h" + std::to_wstring(c)).c_str(), 0, -1, -1);
    list->SetHeaderSortEnable(1);
    list->SetColumnSortEnable(3, 1);
    widget->show();
    QCoreApplication::processEvents();

    Figures f{};
    f.fill = Time([&] {
        for (int r = 0; r < rows; ++r) {
            list->InsertItem(r, CellText(r, 0).c_str());
            for (int c = 1; c < kColumns; ++c)
                list->SetItemText(r, c, CellText(r, c).c_str());
            list->SetItemCheckWidget(r, 0, box);
        }
    });
    f.sort = Time([&] { list->EmitHeadClickFun(3); });
    f.checkAll = Time([&] {
        list->SetAllCheck(1);
        widget->OnAllCheckClicked();
    });
    if (list->IsCheck(rows - 1) != 1)
        std::fprintf(stderr, "list: last row not checked\n");
    delete widget;
    return f;
}

Figures RunPlain(int rows, QWidget* window)
{
    auto* table = new QTableWidget(window);
    table->setGeometry(0, 0, 1000, 700);
    table->setColumnCount(kColumns);
    table->show();
    QCoreApplication::processEvents();

    Figures f{};
    f.fill = Time([&] {
        for (int r = 0; r < rows; ++r) {
            table->insertRow(r);
            for (int c = 0; c < kColumns; ++c) {
                auto* item = new QTableWidgetItem(QString::fromStdWString(CellText(r, c)));
                if (c == 0)
                    item->setCheckState(Qt::Unchecked);
                table->setItem(r, c, item);
            }
            table->setRowHeight(r, 30);
        }
    });
    f.sort = Time([&] { table->sortItems(3, Qt::AscendingOrder); });
    f.checkAll = Time([&] {
        for (int r = 0; r < table->rowCount(); ++r)
            table->item(r, 0)->setCheckState(Qt::Checked);
    });
    delete table;
    return f;
}

Figures Median(std::vector<Figures> runs)
{
    const auto mid = [&](double Figures::*step) {
        std::vector<double> v;
        for (const Figures& f : runs)
            v.push_back(f.*step);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return Figures{mid(&Figures::fill), mid(&Figures::sort), mid(&Figures::checkAll)};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const bool listFirst = argc > 3 && std::strcmp(argv[3], "list-first") == 0;
    QWidget window;
    window.resize(1000, 700);
    window.show();

    // Warm-up: each side once, unmeasured, in the chosen order.
    if (listFirst) {
        RunList(rows, &window);
        RunPlain(rows, &window);
    } else {
        RunPlain(rows, &window);
        RunList(rows, &window);
    }
    std::vector<Figures> listRuns, plainRuns;
    for (int i = 0; i < rounds; ++i) {
        // Alternating who goes first evens out what one side leaves to the other.
        if ((i % 2 == 0) == listFirst) {
            listRuns.push_back(RunList(rows, &window));
            plainRuns.push_back(RunPlain(rows, &window));
        } else {
            plainRuns.push_back(RunPlain(rows, &window));
            listRuns.push_back(RunList(rows, &window));
        }
    }
    const Figures list = Median(listRuns);
    const Figures plain = Median(plainRuns);
    std::printf("%d rows x %d columns, check column (list: check-box widgets; plain: checkable items)\n", rows,
                kColumns);
    std::printf("warm-up of both, then median of %d rounds, %s first\n", rounds, listFirst ? "list" : "plain");
    std::printf("%-12s %12s %12s %8s\n", "step", "list ms", "plain ms", "ratio");
    const struct {
        const char* name;
        double a, b;
    } steps[] = {{"fill", list.fill, plain.fill}, {"sort", list.sort, plain.sort},
                 {"check all", list.checkAll, plain.checkAll}};
    for (const auto& s : steps)
        std::printf("%-12s %12.1f %12.1f %8.2f\n", s.name, s.a, s.b, s.b > 0 ? s.a / s.b : 0.0);
    return 0;
}

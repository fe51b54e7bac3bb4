// A home-list-like list of 5 000 devices with check, progress and button cells.
// It fills the list, scrolls it, sorts it by a header click, checks all rows with
// the header box and saves a screenshot after each step; the times are printed.
//   sflist_demo <folder for the PNG files> [rows]
#include <cstdio>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "SFListTestKit.h"
#include "lists/SFQTListCells.h"
#include "lists/SFQTListCtrl.h"

namespace {

// Runs the event loop for ms milliseconds in slices of at most 10 ms. Unlike one processEvents
// pass, this lets timers and deferred repaints finish before a screenshot is taken.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Times fn together with one processEvents pass, so the work the step posted is included. Prints
// the label and the time on one aligned line and returns the time so it can be added to the total.
double Step(const char* what, const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    QCoreApplication::processEvents();
    // nsecsElapsed gives fractional milliseconds: 12 345 678 ns prints as 12.3.
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%-34s %9.1f ms\n", what, ms);
    return ms;
}

void Shot(QWidget* w, const QString& folder, const char* name)
{
    // grab renders the widget and all its children into a pixmap, which is saved as folder/name.
    w->grab().save(folder + "/" + name, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The folder defaults to "." and the row count to 5000. A non-numeric count makes atoi return
    // 0, which leaves the list empty.
    const int rows = argc > 2 ? std::atoi(argv[2]) : 5000;

    // The skin folder must exist and be the skin root before the pictures are written and before
    // any style names them.
    SFListTestSkin();
    SFListTestPicture("chk_on.png", 16, 16, QColor(40, 140, 240));
    SFListTestPicture("chk_off.png", 16, 16, QColor(220, 220, 220));
    SFListTestPicture("btn_nor.png", 60, 22, QColor(60, 160, 90));
    SFListTestPicture("btn_hov.png", 60, 22, QColor(80, 190, 110));
    SFListTestPicture("btn_pre.png", 60, 22, QColor(30, 120, 60));
    SFListTestPicture("btn_dis.png", 60, 22, QColor(170, 170, 170));
    SFListTestPicture("prog_chunk.png", 8, 16, QColor(50, 170, 80));
    SFListTestPicture("prog_back.png", 8, 16, QColor(230, 230, 230));

    QWidget screen;
    screen.setWindowTitle("Device list");
    screen.resize(1180, 700);
    std::vector<std::string> log;
    SFRecordingListSink sink(&log);
    CSFListCtrl* list = CreateSFListCtrl(&sink);
    // The cast reaches the Qt side of the list: its scroll bar, its header and its check-all box.
    auto* widget = static_cast<CSFQTListCtrl*>(list);

    ListCtrlStyle style;
    style[41] = L"f6f7fa";
    style[42] = L"FcFcFc";
    style.nValue[2] = 40;
    style.nValue[3] = 30;
    list->SetSkin(&style);
    list->Create(0x10010001, RECT{10, 10, 1170, 690}, &screen, 1020, true);
    list->SetShowGrid(0);
    ImageRadioBox check;
    for (int i = 0; i < 8; ++i)
        check[i] = i < 3 || i == 6 ? L"chk_on.png" : L"chk_off.png";
    list->InsertColumnCheck(0, check);
    const wchar_t* titles[] = {L"", L"No.", L"Device Type", L"IP Address", L"MAC Address", L"Serial No.", L"Progress",
                               L"Operation"};
    for (int c = 0; c < 8; ++c)
        list->InsertColumn(c, titles[c], 0, -1, -1);
    const int widths[] = {40, 70, 150, 150, 170, 200, 180, 200};
    for (int c = 0; c < 8; ++c)
        list->SetColumnWidth(c, widths[c]);
    // Header sorting is switched on, but only columns 2 to 5 (type, IP, MAC, serial) accept it.
    list->SetHeaderSortEnable(1);
    for (int c : {2, 3, 4, 5})
        list->SetColumnSortEnable(c, 1);
    screen.show();

    ImageButtonStyle button;
    button[0] = L"btn_nor.png";
    button[1] = L"btn_hov.png";
    button[2] = L"btn_pre.png";
    button[3] = L"btn_dis.png";
    ImageProgressCtrlStyle progress;
    progress[0] = L"prog_chunk.png";
    progress[1] = L"prog_back.png";
    const wchar_t* kinds[] = {L"IPC", L"NVR", L"SD", L"DVR"};

    double total = 0;
    total += Step("fill rows", [&] {
        for (int r = 0; r < rows; ++r) {
            list->InsertItem(r, L"");
            list->SetItemText(r, 1, std::to_wstring(r + 1).c_str());
            // (r*7)%4 spreads the device kinds: rows 0, 1 and 2 get IPC, DVR and SD.
            list->SetItemText(r, 2, kinds[(r * 7) % 4]);
            list->SetItemText(r, 3,
                              (L"10.1." + std::to_wstring((r * 37) % 250) + L"." + std::to_wstring(r % 250 + 1)).c_str());
            wchar_t mac[32];
            // The MAC ends in the low three bytes of r: row 300 (0x12c) gives 3c:ef:8c:00:01:2c.
            std::swprintf(mac, 32, L"3c:ef:8c:%02x:%02x:%02x", (r >> 16) & 0xff, (r >> 8) & 0xff, r & 0xff);
            list->SetItemText(r, 4, mac);
            // 100000 + (r*7919)%900000 always has six digits. Row 2 gives 7F0115838.
            list->SetItemText(r, 5, (L"7F0" + std::to_wstring(100000 + (r * 7919) % 900000)).c_str());
            list->SetItemCheckWidget(r, 0, check);
            list->SetItemProgress(r, 6, 1113, progress);
            // The modulo keeps the position within 0 to 100; row 10 gives 130%101 = 29.
            list->SetProgress(r, (r * 13) % 101, 1113);
            list->AddOneOperateBtn(r, 7, 1156, L"Upgrade", button, 60, 22, 20);
        }
        list->SetTableColor();
    });
    Pump(200);
    Shot(&screen, folder, "sflist_1_filled.png");

    QScrollBar* bar = widget->verticalScrollBar();
    total += Step("scroll 40 steps down", [&] {
        for (int i = 0; i < 40; ++i) {
            // Each page step is followed by event processing, so every page is laid out and drawn
            // as in a real scroll, and its cell widgets are built.
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            QCoreApplication::processEvents();
        }
    });
    total += Step("scroll to the middle", [&] {
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
    });
    Pump(100);
    Shot(&screen, folder, "sflist_2_scrolled.png");

    QHeaderView* header = widget->horizontalHeader();
    // The click point lies 10 px inside the IP Address section, at mid height of the header.
    const QPoint ipHeader(header->sectionViewportPosition(3) + 10, header->height() / 2);
    total += Step("sort by IP (header click)", [&] { SFListClick(header->viewport(), ipHeader); });
    // A second click on the same header sorts in the other order.
    total += Step("sort again (other order)", [&] { SFListClick(header->viewport(), ipHeader); });
    bar->setValue(0);
    Pump(100);
    Shot(&screen, folder, "sflist_3_sorted.png");

    CSFQTRadioBox* all = widget->CheckAllBox();
    // A click at the centre of the header check box is meant to check every row. The loop below
    // counts how many rows actually ended up checked.
    total += Step("check all (header box)", [&] { SFListClick(all, all->rect().center()); });
    int checked = 0;
    for (int r = 0; r < list->GetItemCount(); ++r)
        checked += list->IsCheck(r);
    std::printf("checked rows: %d of %d\n", checked, list->GetItemCount());
    bar->setValue(bar->maximum());
    Pump(100);
    Shot(&screen, folder, "sflist_4_checked.png");
    std::printf("%-34s %9.1f ms\n", "total", total);
    // The exit code is 0 only when every row is checked, so a script can use the demo as a
    // pass/fail check. An empty list also passes, since 0 equals 0.
    return checked == list->GetItemCount() ? 0 : 1;
}

// Scene "check": a check run on ticked rows (checking, then a new version, no new version
// and check failed), the stop while a late answer is pending, and the header sort by IP
// both ways.
#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "CloudDemoScenes.h"
#include "CloudUpgradeUILogic.h"
#include "SFListTree.h"
#include "lists/SFListNotify.h"
#include "service.h"

namespace {

using namespace clouddemo;

// kTicked is the number of leading rows ticked. kLateMs is the delay, in milliseconds, of one
// device's answer.
constexpr int kTicked = 6;
constexpr int kLateMs = 4000;

// A click on the middle of a column's header, as the pointer gives it.
void ClickHeader(CSFListCtrl* rows, int column)
{
    // When the list is not a QTableWidget, nothing is clicked. The point is the section's centre:
    // a section at 120 that is 80 wide, in a header 24 high, is clicked at (160, 12).
    auto* table = dynamic_cast<QTableWidget*>(rows);
    if (!table)
        return;
    QHeaderView* header = table->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void PrintRows(CSFListCtrl* rows, int count)
{
    // Bounded by both count and the row count, so asking for more rows than exist is harmless.
    for (int row = 0; row < count && row < rows->GetItemCount(); ++row) {
        wchar_t ip[64] = {0}, state[64] = {0};
        rows->GetItemText(row, Page::COL_IP, ip, 63);
        rows->GetItemText(row, Page::COL_CHECKSTATE, state, 63);
        std::printf("   row %2d  %-14ls %ls%s\n", row, ip, state, rows->IsCheck(row) ? "  (ticked)" : "");
    }
}

int TickedRows(CSFListCtrl* rows)
{
    int n = 0;
    for (int row = 0; row < rows->GetItemCount(); ++row)
        n += rows->IsCheck(row) ? 1 : 0;
    return n;
}

// The first min(6, row count) rows are ticked.
void Run(Context& c)
{
    for (int row = 0; row < kTicked && row < c.rows->GetItemCount(); ++row)
        c.rows->SetCheck(row, 1);
    // The last ticked device's answer comes late, so that the stop has one to wait for.
    const int lateRow = std::min(kTicked, c.rows->GetItemCount()) - 1;
    const int lateIndex = c.page->FindDeviceIndex(lateRow);
    std::string lateSn;
    // Only with the fixture's own service: the last ticked device's serial gets a 4000 ms delay,
    // and the log is cleared so that the later read holds only this run's checks.
    if (!c.running && lateIndex >= 0) {
        lateSn = c.page->GetDevices()[size_t(lateIndex)].stuSearchInfo.szSerialNo;
        Json::Value late;
        late["cmd"] = "script";
        late["sn"] = lateSn;
        late["lateMs"] = kLateMs;
        c.service.Control(late);
        Json::Value clear;
        clear["cmd"] = "clearLog";
        c.service.Control(clear);
    }

    std::printf("3. CheckRefrush on %d ticked rows: checking...\n", kTicked);
    // Run from the event loop so that the screenshot shows the page while checking.
    QTimer::singleShot(0, [&c] {
        c.page->OnBtnCheckRefrush();
        c.shots(c.window);
    });
    demokit::Wait(c.stepMs);
    // With its own service one check, the late one, may still be in flight; with --running none
    // may.
    demokit::Wait(30000, [&c] { return c.page->GetChecksInFlight() <= (c.running ? 0 : 1); });
    PrintRows(c.rows, kTicked);
    c.step("4. the answers: a new version, check failed (two recorders refuse the password), no new version; "
           "one answer late, the check button reads StopCheck");

    c.press(&Page::OnBtnCheckRefrush, "5. StopCheck while the late answer is pending: the wait box stays until it "
                                      "arrives");
    // The button now reads StopCheck, so pressing it again stops the run. The wait allows kLateMs
    // + 5000 = 9000 ms.
    demokit::Wait(kLateMs + 5000, [&c] { return c.page->IsChecking() == 0; });
    PrintRows(c.rows, kTicked);
    c.step("6. the late answer ended the run: CheckRefrush again, the tool buttons back");
    if (!c.running) {
        Json::Value ask;
        ask["cmd"] = "log";
        const Json::Value log = c.service.Control(ask);
        // Entries without "kind" are checks; package entries carry one. The late device is marked
        // by its serial.
        std::printf("   the service's log: %u checks\n", log["entries"].size());
        for (const Json::Value& e : log["entries"])
            if (!e.isMember("kind"))
                std::printf("   check sn %s credential1 %s credential2 %s verified %d status %d%s\n",
                            e["sn"].asCString(), e["credential1"].asCString(), e["credential2"].asCString(),
                            e["verified"].asBool() ? 1 : 0, e["status"].asInt(),
                            e["sn"].asString() == lateSn ? "  (late)" : "");
    }

    // The account a user types into the Login dialog after Refresh on a refused recorder.
    const int refusedRow = 2;
    // A click on row 2, reported as the list's item click, selects the refused recorder before the
    // account is applied. doneBefore is taken first, so the wait ends only on a newly finished
    // check.
    NMITEMACTIVATE click{};
    click.iItem = refusedRow;
    c.page->OnItemClicked(&click.hdr, Page::ID_LIST);
    const int doneBefore = c.page->GetChecksDone();
    c.page->CheckWithAccount("admin", "wexol");
    c.shots(c.window);
    demokit::Wait(30000, [&c, doneBefore] { return c.page->GetChecksDone() > doneBefore; });
    PrintRows(c.rows, kTicked);
    c.step("7. row 3 checked again with the account admin/wexol: its recorder's new version");

    // Rows 1, 4 and 7 are ticked, so that the count printed after the sort shows what the sort did
    // to the ticks.
    for (int row : {1, 4, 7})
        c.rows->SetCheck(row, 1);
    c.step("8. three rows ticked before the sort");
    // Each header click starts a sort; the wait allows up to 10 seconds for IsSorting to report 0.
    ClickHeader(c.rows, Page::COL_IP);
    demokit::Wait(10000, [&c] { return c.page->IsSorting() == 0; });
    std::printf("   %d rows ticked after the sort\n", TickedRows(c.rows));
    PrintRows(c.rows, 12);
    c.step("9. the first sort by IP: by number, downwards, no row ticked");
    // A second click on the same header sorts the other way.
    ClickHeader(c.rows, Page::COL_IP);
    demokit::Wait(10000, [&c] { return c.page->IsSorting() == 0; });
    PrintRows(c.rows, 12);
    c.step("10. the next sort by IP: upwards");
}

// Registers Run under the scene name "check".
const SceneAdd kScene("check", Run);

} // namespace

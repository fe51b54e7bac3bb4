// Row check boxes of a long list are kept as data and get their widget only when
// their row comes into sight; these tests check that what the user then sees and
// what the screen reads agree with every change made while the row was out of sight.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "SFListTestKit.h"
#include "lists/SFQTListCells.h"
#include "controls/SFQTButton.h"
#include "lists/SFListNotify.h"
#include "lists/SFQTListCtrl.h"

namespace {

constexpr int kRows = 2000;

class LazyListTest : public SFListAppFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        SFListTestSkin();
        screen.resize(900, 600);
        list = static_cast<CSFQTListCtrl*>(CreateSFListCtrl(&sink));
        list->Create(0x10010001, RECT{0, 0, 880, 580}, &screen, 1020, true);
        screen.show();
        for (int c = 0; c < 4; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, -1, -1);
        list->InsertColumnCheck(0, style);
        for (int r = 0; r < kRows; ++r) {
            list->InsertItem(r, L"");
            // Column 2 holds keys that run backwards, of equal length, so they sort as text.
            list->SetItemText(r, 2, Key(r).c_str());
            list->SetItemCheckWidget(r, 0, style);
        }
        QApplication::processEvents(); // the layout a real event loop would run
    }
    static std::wstring Key(int r) { return L"k" + std::to_wstring(90000 - r); }
    // Scrolls the row to the top of the list, as the scroll bar would.
    void ScrollTo(int row)
    {
        list->scrollTo(list->model()->index(row, 2), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
    }
    // The box shown in the row's check cell; null when the row has none built.
    CSFQTRadioBox* Box(int row) const
    {
        QWidget* view = list->indexWidget(list->model()->index(row, 0));
        return view ? view->findChild<CSFQTRadioBox*>() : nullptr;
    }
    int BuiltBoxes() const { return list->viewport()->findChildren<CSFQTRadioBox*>().size(); }
    // The button of the id in a cell; null when the cell has none built.
    CSFQTButton* CellButton(int row, int col, int id) const
    {
        QWidget* view = list->indexWidget(list->model()->index(row, col));
        if (!view)
            return nullptr;
        for (CSFQTButton* b : view->findChildren<CSFQTButton*>())
            if (int(b->GetID()) == id)
                return b;
        return nullptr;
    }
    // Sorts by the keys, ascending (row r goes to kRows-1-r), then deletes the first row.
    void SortByKeyAndDeleteFirstRow()
    {
        list->SetHeaderSortEnable(1);
        list->SetColumnSortEnable(2, 1);
        list->EmitHeadClickFun(2);
        QApplication::processEvents();
        list->DeleteRow(0);
    }
    // The key shown in the row, after scrolling it into sight.
    std::wstring KeyInSight(int row)
    {
        ScrollTo(row);
        wchar_t key[16] = {};
        list->GetItemText(row, 2, key, 16);
        return key;
    }

    ImageRadioBox style;
    SFRecordingScreen screen;
    SFRecordingListSink sink{&screen.own};
    CSFQTListCtrl* list = nullptr;
};

TEST_F(LazyListTest, OnlyRowsInSightGetWidgets)
{
    EXPECT_NE(Box(0), nullptr);
    EXPECT_EQ(Box(kRows - 1), nullptr);
    EXPECT_LT(BuiltBoxes(), 60);
    ScrollTo(1000);
    EXPECT_NE(Box(1000), nullptr);
    EXPECT_LT(BuiltBoxes(), 120);
}

TEST_F(LazyListTest, ChangesOutOfSightShowWhenScrolledIn)
{
    // Each case changes a row never shown, reads it back, then scrolls to it.
    struct Case {
        const char* name;
        int row;
        int check;         // SetCheck value, -1 for none
        bool disable;      // SetCheckEnable(row, false) before check-all
        bool checkAll;     // the user checks the header box
        int expectCheck;
        bool expectEnabled;
    } cases[] = {
        {"set check", 1500, 1, false, false, 1, true},
        {"set then clear", 1560, 0, false, false, 0, true},
        {"check-all reaches it", 1620, -1, false, true, 1, true},
        {"disabled row keeps its state", 1680, -1, true, true, 0, false},
        {"disabled row keeps its check", 1740, 1, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollTo(0);
        list->SetAllCheck(0);
        list->OnAllCheckClicked(); // every enabled row unchecked
        ASSERT_EQ(Box(c.row), nullptr) << "the row must not have been in sight";
        if (c.check >= 0) {
            EXPECT_EQ(list->SetCheck(c.row, c.check), 1);
        }
        if (c.disable)
            list->SetCheckEnable(c.row, false);
        if (c.checkAll) {
            screen.log->clear();
            SFListClick(list->CheckAllBox(), list->CheckAllBox()->rect().center());
            EXPECT_EQ(screen.log->back(), "cmd 2132 id 2132");
        }
        EXPECT_EQ(list->IsCheck(c.row), c.expectCheck);
        ScrollTo(c.row);
        CSFQTRadioBox* box = Box(c.row);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->GetCheck(), c.expectCheck);
        EXPECT_EQ(box->isEnabled(), c.expectEnabled);
        EXPECT_EQ(list->IsCheck(c.row), c.expectCheck);
        list->SetCheckEnable(c.row, true);
    }
}

TEST_F(LazyListTest, RowClickCountsRowsNeverShown)
{
    list->SetAllCheck(1);
    list->OnAllCheckClicked();
    list->SetCheck(1900, 0); // far below, never built
    SFListClick(Box(0), Box(0)->rect().center()); // unchecks row 0
    SFListClick(Box(0), Box(0)->rect().center()); // checks it again
    EXPECT_EQ(screen.log->back(), "cmd 2133 id 2133");
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 0) << "row 1900 is unchecked";
    list->SetCheck(1900, 1);
    SFListClick(Box(0), Box(0)->rect().center());
    SFListClick(Box(0), Box(0)->rect().center());
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 1);
}

TEST_F(LazyListTest, SortCarriesUnbuiltChecksWithTheirRows)
{
    for (int r : {3, 1200, 1999})
        list->SetCheck(r, 1);
    list->SetHeaderSortEnable(1);
    list->SetColumnSortEnable(2, 1);
    list->EmitHeadClickFun(2); // ascending: the keys run backwards, so row r goes to kRows-1-r
    QApplication::processEvents();
    const std::set<int> checked = {kRows - 1 - 3, kRows - 1 - 1200, 0};
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(list->IsCheck(r), checked.count(r) ? 1 : 0) << r;
    for (int r : checked) {
        ScrollTo(r);
        ASSERT_NE(Box(r), nullptr) << r;
        EXPECT_EQ(Box(r)->GetCheck(), 1) << r;
        wchar_t key[16] = {};
        list->GetItemText(r, 2, key, 16);
        EXPECT_EQ(std::wstring(key), Key(kRows - 1 - r)) << "the check went with its row " << r;
    }
    ScrollTo(kRows - 1 - 1199);
    EXPECT_EQ(Box(kRows - 1 - 1199)->GetCheck(), 0);
}

TEST_F(LazyListTest, DeletingRowsRenumbersUnbuiltChecks)
{
    for (int r : {10, 1000, 1001, 1700})
        list->SetCheck(r, 1);
    std::set<int> removed;
    list->DeleteCheckedRows(removed);
    EXPECT_EQ(removed, (std::set<int>{10, 1000, 1001, 1700}));
    EXPECT_EQ(list->GetItemCount(), kRows - 4);
    for (int r = 0; r < list->GetItemCount(); ++r)
        ASSERT_EQ(list->IsCheck(r), 0) << r;
    list->SetCheck(1500, 1); // was row 1503
    list->DeleteRow(100);
    EXPECT_EQ(list->IsCheck(1499), 1);
    ScrollTo(1499);
    wchar_t key[16] = {};
    list->GetItemText(1499, 2, key, 16);
    EXPECT_EQ(std::wstring(key), Key(1503));
    ASSERT_NE(Box(1499), nullptr);
    EXPECT_EQ(Box(1499)->GetCheck(), 1);
}

TEST_F(LazyListTest, AnotherCellWidgetReplacesAnUnbuiltCheck)
{
    ImageButtonStyle button;
    list->SetCheck(1800, 1);
    list->SetSingleItem(1800, 0, L"tip", button, 600);
    EXPECT_EQ(list->IsCheck(1800), 0);
    EXPECT_EQ(list->SetCheck(1800, 1), 0);
    ScrollTo(1800);
    EXPECT_EQ(Box(1800), nullptr);
    EXPECT_EQ(list->CellButtonCount(1800, 600), 1);
    // A check box set again on a shown cell takes the button's place at once.
    list->SetItemCheckWidget(1800, 0, style);
    ASSERT_NE(Box(1800), nullptr);
    EXPECT_EQ(list->IsCheck(1800), 0);
}

TEST_F(LazyListTest, ProgressSetOutOfSightShowsWhenScrolledIn)
{
    ImageProgressCtrlStyle bar;
    for (int r : {5, 1600})
        list->SetItemProgress(r, 3, 1113, bar);
    list->SetProgress(1600, 65, 1113);
    list->SetProgress(5, 20, 1113);
    ScrollTo(1600);
    QWidget* cell = list->indexWidget(list->model()->index(1600, 3));
    ASSERT_NE(cell, nullptr);
    auto* progress = cell->findChild<CSFQTProgressCtrl*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->GetPos(), 65);
}

TEST_F(LazyListTest, ClearingTheListDropsUnbuiltChecks)
{
    list->SetCheck(1900, 1);
    list->DeleteAllItems();
    EXPECT_EQ(list->IsCheck(1900), 0);
    list->InsertItem(0, L"again");
    EXPECT_EQ(list->SetCheck(0, 1), 0);
    std::set<int> rows;
    list->DeleteCheckedRows(rows);
    EXPECT_TRUE(rows.empty());
}

} // namespace

// The three row buttons follow the same rule as the check boxes.
class LazyButtonsTest : public LazyListTest {
protected:
    void SetUp() override
    {
        LazyListTest::SetUp();
        for (int r = 0; r < kRows; ++r) {
            // A tool tip of its own per row shows which row's buttons a cell holds.
            const std::wstring tip = Key(r);
            list->SetItemWidget(r, 3, tip.c_str(), L"details", L"web", styles[0], styles[1], styles[2]);
        }
        QApplication::processEvents();
    }
    CSFQTButton* Button(int row, int id) const { return CellButton(row, 3, id); }
    int BuiltButtons() const { return list->viewport()->findChildren<CSFQTButton*>().size(); }

    ImageButtonStyle styles[3];
};

TEST_F(LazyButtonsTest, OnlyRowsInSightGetButtons)
{
    ASSERT_NE(Button(0, SF_LIST_ID_BUTTON1), nullptr);
    EXPECT_EQ(Button(kRows - 1, SF_LIST_ID_BUTTON1), nullptr);
    EXPECT_LT(BuiltButtons(), 3 * 60);
    ScrollTo(1500);
    ASSERT_NE(Button(1500, SF_LIST_ID_BUTTON1), nullptr);
    EXPECT_EQ(Button(1500, SF_LIST_ID_BUTTON1)->toolTip().toStdWString(), Key(1500));
    EXPECT_LT(BuiltButtons(), 3 * 120);
}

TEST_F(LazyButtonsTest, ChangesOutOfSightShowWhenScrolledIn)
{
    list->SetItemShow(1500, 3, SF_LIST_ID_BUTTON1, false);
    list->SetItemShow(1500, 3, SF_LIST_ID_BUTTON2, false);
    list->SetItemShow(1500, 3, SF_LIST_ID_BUTTON2, true);
    list->SetRowEnable(1600, false);
    EXPECT_EQ(Button(1500, SF_LIST_ID_BUTTON1), nullptr) << "nothing built by the changes";
    ScrollTo(1500);
    ASSERT_NE(Button(1500, SF_LIST_ID_BUTTON1), nullptr);
    EXPECT_FALSE(Button(1500, SF_LIST_ID_BUTTON1)->isVisible());
    EXPECT_TRUE(Button(1500, SF_LIST_ID_BUTTON2)->isVisible());
    EXPECT_TRUE(Button(1500, SF_LIST_ID_BUTTON3)->isVisible());
    EXPECT_TRUE(Button(1500, SF_LIST_ID_BUTTON3)->isEnabled());
    ScrollTo(1600);
    for (int id : {SF_LIST_ID_BUTTON1, SF_LIST_ID_BUTTON2, SF_LIST_ID_BUTTON3}) {
        ASSERT_NE(Button(1600, id), nullptr);
        EXPECT_FALSE(Button(1600, id)->isEnabled()) << id;
    }
    // A look-up by row builds the row's buttons at once.
    EXPECT_EQ(list->CellButtonCount(1900, SF_LIST_ID_BUTTON3), 1);
}

TEST_F(LazyButtonsTest, ClickOnAButtonBuiltLateNamesItsRow)
{
    ScrollTo(1700);
    CSFQTButton* web = Button(1700, SF_LIST_ID_BUTTON3);
    ASSERT_NE(web, nullptr);
    SFListClick(web, web->rect().center());
    EXPECT_EQ(screen.log->back(), "cmd 2135 id 2135");
    EXPECT_NE(std::find(screen.log->begin(), screen.log->end(), "button 2135 row 1700"), screen.log->end());
}

TEST_F(LazyButtonsTest, SortAndDeleteCarryUnbuiltButtonsWithTheirRows)
{
    SortByKeyAndDeleteFirstRow();
    for (int r : {0, 900, kRows - 2}) {
        const std::wstring key = KeyInSight(r);
        ASSERT_NE(Button(r, SF_LIST_ID_BUTTON1), nullptr) << r;
        EXPECT_EQ(Button(r, SF_LIST_ID_BUTTON1)->toolTip().toStdWString(), key) << r;
    }
    list->DeleteAllItems();
    list->InsertItem(0, L"");
    EXPECT_EQ(list->CellButtonCount(0, SF_LIST_ID_BUTTON1), 0) << "cleared rows leave no buttons behind";
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

TEST_F(LazyListTest, RowsArrivingOnePerTurnArePaintedAtMostOncePerFrame)
{
    list->DeleteAllItems();
    QApplication::processEvents();
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    int added = 0;
    int paintsAtLastRow = 0;
    QTimer feeder; // one row per turn of the event loop, as the GUI loop hands them over
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        list->InsertItem(added, L"");
        list->SetItemText(added, 2, Key(added).c_str());
        ++added;
        paintsAtLastRow = counter.paints;
    });
    QElapsedTimer clock;
    clock.start();
    feeder.start(0);
    // A fifth of a second of rows at least, and until the list has been painted a few
    // times: a busy machine gives the loop fewer turns, a list that waits for the rows to
    // stop is never painted meanwhile.
    constexpr int kPaintsWhileFilling = 8;
    while ((clock.elapsed() < 320 || counter.paints < kPaintsWhileFilling) && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    feeder.stop();
    const qint64 frames = clock.elapsed() / 16 + 1;
    const int duringFill = counter.paints;
    ASSERT_GT(added, 2 * frames) << "rows must come faster than frames for this test to mean anything";
    // Timers slip on a busy machine, so a frame or two more than the count of 16 ms slots
    // can pass; painting per row (thousands) or at twice the frame rate would not.
    EXPECT_LE(duringFill, frames * 3 / 2 + 2) << added << " rows";
    EXPECT_GE(duringFill, kPaintsWhileFilling) << "the list is still painted while it fills";
    QElapsedTimer after;
    after.start();
    while (counter.paints == paintsAtLastRow && after.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GT(counter.paints, paintsAtLastRow) << "the last row is painted after it came";
    list->viewport()->removeEventFilter(&counter);
}

// Rows with cell buttons arriving one per turn, as the upgrade page refills its list:
// the view is laid out once per frame meanwhile, yet scrolling to the bottom reaches the
// row just added, and once the rows stop the scroll bar covers them all.
TEST_F(LazyListTest, RowsArrivingInAFrameAreLaidOutByTheFrameAndByScrollToBottom)
{
    list->DeleteAllItems();
    QApplication::processEvents();
    ImageButtonStyle buttons;
    int added = 0;
    bool bottomSeen = true;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        list->InsertItem(added, L"");
        list->SetItemText(added, 2, Key(added).c_str());
        list->AddOperateBtn(added, 3, L"Go", 1103, buttons, 40, 20);
        if (added % 50 == 49) {
            list->ScrollToBottom();
            const int top = list->rowViewportPosition(added);
            bottomSeen = bottomSeen && top >= 0 && top + list->rowHeight(added) <= list->viewport()->height();
        }
        ++added;
    });
    feeder.start(0);
    QElapsedTimer clock;
    clock.start();
    while (added < 400 && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    feeder.stop();
    ASSERT_GE(added, 400);
    EXPECT_TRUE(bottomSeen) << "a row added within the frame was out of sight after ScrollToBottom";
    QTest::qWait(60);
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const int last = list->GetItemCount() - 1;
    const int top = list->rowViewportPosition(last);
    EXPECT_GE(top, 0);
    EXPECT_LE(top + list->rowHeight(last), list->viewport()->height()) << "the scroll bar covers every row";
    // The last row's button is placed on its row and shown.
    QWidget* cell = list->indexWidget(list->model()->index(last, 3));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(cell->y(), top);
    // Cells that came while the frame held its painting paint again once it ends.
    int held = 0;
    for (QWidget* w : list->viewport()->findChildren<QWidget*>())
        held += w->updatesEnabled() ? 0 : 1;
    EXPECT_EQ(held, 0) << "cell widgets still refuse to paint after the frame";
}

TEST_F(LazyListTest, RowsShowingTheSameIconShareIt)
{
    const QString file = SFListTestSkin() + "row_icon.png";
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    ASSERT_TRUE(icon.save(file));
    for (int r : {0, 1, 1500})
        list->SetItemIcon(r, 2, file.toStdWString().c_str());
    QFile::remove(file);
    for (int r : {0, 1, 1500}) {
        ASSERT_NE(list->item(r, 2), nullptr);
        EXPECT_FALSE(list->item(r, 2)->icon().isNull()) << r;
    }
    EXPECT_EQ(list->item(1, 2)->icon().cacheKey(), list->item(0, 2)->icon().cacheKey());
    EXPECT_EQ(list->item(1500, 2)->icon().cacheKey(), list->item(0, 2)->icon().cacheKey());
}

// Operate cells (a captioned button, in column 7 with a progress bar under it) follow the
// same rule: a row built late shows what a row built at once shows after the same calls.
class LazyOperateTest : public LazyListTest {
protected:
    static constexpr int kBrowse = 1102, kUpgrade = 1103, kBar = 1113;
    void SetUp() override
    {
        LazyListTest::SetUp();
        for (int c = 4; c < 8; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, -1, -1);
        for (int c = 0; c < 8; ++c)
            list->SetColumnWidth(c, 100);
        for (int r = 0; r < kRows; ++r) {
            // The browse caption names the row, to see that a cell built late is its row's.
            list->AddOperateBtn(r, 6, Key(r).c_str(), kBrowse, style6, 84, 23);
            list->AddOperateBtn(r, 7, L"Upgrade", kUpgrade, style7, 76, 23);
            list->SetItemShow(r, 7, kBar, false);
            list->SetItemShow(r, 7, kUpgrade, true);
        }
        QApplication::processEvents();
    }
    QWidget* Cell(int row, int col) const { return list->indexWidget(list->model()->index(row, col)); }
    CSFQTButton* Button(int row, int col, int id) const { return CellButton(row, col, id); }
    // What the user sees of the row's operate cells.
    std::string State(int row) const
    {
        std::string s;
        for (auto [col, id] : {std::pair{6, kBrowse}, std::pair{7, kUpgrade}}) {
            CSFQTButton* b = Button(row, col, id);
            s += b ? std::string(b->isHidden() ? "hidden" : "shown") + (b->isEnabled() ? "/on " : "/off ") : "none ";
        }
        QWidget* view = Cell(row, 7);
        auto* bar = view ? view->findChild<CSFQTProgressCtrl*>() : nullptr;
        s += bar ? std::string(bar->isHidden() ? "bar hidden " : "bar shown ") + std::to_string(bar->GetPos()) : "no bar";
        return s;
    }

    ImageButtonStyle style6, style7;
};

TEST_F(LazyOperateTest, OnlyRowsInSightGetOperateCells)
{
    ASSERT_NE(Button(0, 7, kUpgrade), nullptr);
    EXPECT_EQ(Cell(kRows - 1, 6), nullptr);
    EXPECT_EQ(Cell(kRows - 1, 7), nullptr);
    EXPECT_LT(list->viewport()->findChildren<CSFQTButton*>().size(), 2 * 60);
    EXPECT_LT(list->viewport()->findChildren<CSFQTProgressCtrl*>().size(), 60);
    ScrollTo(1500);
    ASSERT_NE(Button(1500, 6, kBrowse), nullptr);
    EXPECT_EQ(Button(1500, 6, kBrowse)->text().toStdWString(), Key(1500));
    // A look-up by row builds the row's cells at once.
    EXPECT_NE(list->CellWidget(1900, 7), nullptr);
    EXPECT_EQ(list->CellButtonCount(1950, kUpgrade), 1);
}

TEST_F(LazyOperateTest, ChangesOutOfSightShowAsOnARowBuiltAtOnce)
{
    // The calls the upgrade page makes on a row; each case runs them on a row in sight
    // and on one never shown, then compares both once the second is scrolled in.
    using Calls = std::function<void(CSFQTListCtrl*, int)>;
    const struct {
        const char* name;
        Calls calls;
    } cases[] = {
        {"as added", [](CSFQTListCtrl*, int) {}},
        {"waiting: buttons off, bar shown",
         [](CSFQTListCtrl* l, int r) {
             l->SetBtnEnable(r, false);
             l->SetItemShow(r, 7, kUpgrade, false);
             l->SetItemShow(r, 7, kBar, true);
         }},
        {"progress", [](CSFQTListCtrl* l, int r) {
             l->SetItemShow(r, 7, kUpgrade, false);
             l->SetItemShow(r, 7, kBar, true);
             l->SetProgress(r, 40, kBar);
         }},
        {"done: buttons back, bar reset",
         [](CSFQTListCtrl* l, int r) {
             l->SetProgress(r, 70, kBar);
             l->SetBtnEnable(r, true);
             l->SetItemShow(r, 7, kUpgrade, true);
             l->SetItemShow(r, 7, kBar, false);
             l->SetProgress(r, 0, kBar);
         }},
        {"browse hidden", [](CSFQTListCtrl* l, int r) { l->SetItemShow(r, 6, kBrowse, false); }},
        {"one button off", [](CSFQTListCtrl* l, int r) { l->SetBtnEnable(r, kBrowse, false); }},
        {"row off", [](CSFQTListCtrl* l, int r) { l->SetRowEnable(r, false); }},
    };
    int shownRow = 2, hiddenRow = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollTo(0);
        ASSERT_EQ(Cell(hiddenRow, 7), nullptr) << "the row must not have been in sight";
        c.calls(list, shownRow);
        c.calls(list, hiddenRow);
        const std::string expected = State(shownRow);
        ScrollTo(hiddenRow);
        EXPECT_EQ(State(hiddenRow), expected);
        shownRow += 1;
        hiddenRow += 100;
    }
    EXPECT_EQ(State(2), "shown/on shown/on bar hidden 0") << "the first case is the added row";
}

TEST_F(LazyOperateTest, SortAndDeleteCarryUnbuiltCellsWithTheirRows)
{
    list->SetItemShow(1500, 7, kUpgrade, false);
    SortByKeyAndDeleteFirstRow();
    for (int r : {0, 900, kRows - 2}) {
        const std::wstring key = KeyInSight(r);
        ASSERT_NE(Button(r, 6, kBrowse), nullptr) << r;
        EXPECT_EQ(Button(r, 6, kBrowse)->text().toStdWString(), key) << r;
    }
    const int moved = kRows - 1 - 1500 - 1; // sorted, then one row above it deleted
    ScrollTo(moved);
    ASSERT_NE(Button(moved, 7, kUpgrade), nullptr);
    EXPECT_TRUE(Button(moved, 7, kUpgrade)->isHidden()) << "the hide asked before the sort went with its row";
    // A click on a cell built late names its row.
    CSFQTButton* browse = Button(moved, 6, kBrowse);
    SFListClick(browse, browse->rect().center());
    EXPECT_NE(std::find(screen.log->begin(), screen.log->end(), "button 1102 row " + std::to_string(moved)),
              screen.log->end());
    list->DeleteAllItems();
    list->InsertItem(0, L"");
    EXPECT_EQ(list->CellWidget(0, 6), nullptr) << "cleared rows leave no cells behind";
}

// AddOperateBtnEx's cells (a captioned button over a thin bar; in the result column also a
// small result button) wait for their row in the same way: what is asked of them meanwhile
// answers as it would on cells built at once.
class LazyOperateExTest : public LazyListTest {
protected:
    static constexpr int kDownload = 1232, kDownloadBar = 1186, kUpgrade = 1103, kUpgradeBar = 1113, kResult = 1156,
                         kOther = 1187;
    void SetUp() override
    {
        LazyListTest::SetUp();
        SFListTestPicture("ex_btn.png", 90, 23, Qt::blue);
        SFListTestPicture("ex_ok.png", 16, 16, Qt::green);
        SFListTestPicture("ex_off.png", 16, 16, Qt::gray);
        for (int c = 4; c < 9; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, -1, -1);
        for (int c = 0; c < 7; ++c)
            list->SetColumnWidth(c, 60);
        list->SetColumnWidth(7, 120);
        list->SetColumnWidth(8, 130);
        for (int r = 0; r < kRows; ++r)
            AddRow(r);
        QApplication::processEvents();
    }
    static ImageButtonStyle Skin(const wchar_t* picture)
    {
        ImageButtonStyle s;
        for (int i = 0; i < 3; ++i)
            s[i] = picture;
        s[3] = L"ex_off.png";
        return s;
    }
    // A row as the cloud page lists it: both cells, then everything in them hidden.
    void AddRow(int r)
    {
        ImageButtonStyle main = Skin(L"ex_btn.png");
        ImageButtonStyle result = Skin(L"ex_ok.png");
        list->SetItemText(r, 7, L"");
        list->AddOperateBtnEx(r, 7, L"DownLoad", kDownload, main, 90, 23, result, L"", 0);
        list->AddOperateBtnEx(r, 8, L"Upgrade", kUpgrade, main, 76, 23, result, L"Result", 86);
        list->SetItemShow(r, 8, kUpgradeBar, false);
        list->SetItemShow(r, 8, kUpgrade, false);
        list->SetItemShow(r, 8, kResult, false);
        list->SetItemShow(r, 7, kDownloadBar, false);
        list->SetItemShow(r, 7, kDownload, false);
    }
    QWidget* Cell(int row, int col) const { return list->indexWidget(list->model()->index(row, col)); }
    // What the user sees of the row's two cells: every button and bar, shown or not, where,
    // its caption, tip, picture and value.
    std::string State(int row) const
    {
        std::string s;
        for (int col : {7, 8}) {
            QWidget* cell = Cell(row, col);
            if (!cell) {
                s += "none | ";
                continue;
            }
            auto place = [](const QWidget* w) {
                const QRect g = w->geometry();
                return std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x"
                    + std::to_string(g.height());
            };
            const QTableWidgetItem* item = list->item(row, col);
            s += "cell " + std::to_string(cell->width()) + "x" + std::to_string(cell->height()) + " bg "
                + (item ? item->background().color().name().toStdString() : "-") + ": ";
            std::vector<std::pair<int, std::string>> parts;
            for (const CSFQTButton* b : cell->findChildren<CSFQTButton*>()) {
                parts.emplace_back(b->GetID(),
                                   std::string(b->isHidden() ? "hidden" : "shown") + (b->isEnabled() ? "/on " : "/off ")
                                       + place(b) + " '" + b->text().toStdString() + "' '" + b->toolTip().toStdString()
                                       + "' pic " + std::to_string(b->CurrentPicture().cacheKey()));
            }
            for (const CSFQTProgressCtrl* p : cell->findChildren<CSFQTProgressCtrl*>()) {
                parts.emplace_back(p->GetControlId(),
                                   std::string(p->isHidden() ? "hidden " : "shown ") + std::to_string(p->value()) + " "
                                       + place(p) + (p->isTextVisible() ? " text" : ""));
            }
            std::sort(parts.begin(), parts.end());
            for (const auto& part : parts)
                s += std::to_string(part.first) + " " + part.second + "; ";
            s += "| ";
        }
        return s;
    }
};

TEST_F(LazyOperateExTest, OnlyRowsInSightGetTheirCells)
{
    ASSERT_NE(Cell(0, 8), nullptr);
    EXPECT_EQ(Cell(kRows - 1, 7), nullptr);
    EXPECT_EQ(Cell(kRows - 1, 8), nullptr);
    EXPECT_LT(list->findChildren<CSFQTProgressCtrl*>().size(), 2 * 60);
    EXPECT_LT(list->findChildren<CSFQTButton*>().size(), 3 * 60);
    ScrollTo(1500);
    ASSERT_NE(Cell(1500, 8), nullptr);
    EXPECT_NE(State(1500).find("1156 hidden"), std::string::npos) << State(1500);
    // A look-up by row builds the row's cells at once.
    EXPECT_NE(list->CellWidget(1900, 7), nullptr);
    EXPECT_EQ(list->CellButtonCount(1950, kResult), 1);
}

TEST_F(LazyOperateExTest, ChangesOutOfSightShowAsOnARowBuiltAtOnce)
{
    // The calls the cloud page makes on its rows; each case runs them on a row in sight and
    // on one never shown, which they must not build, and compares both once the second is
    // scrolled in.
    using Calls = std::function<void(CSFQTListCtrl*, int)>;
    const struct {
        const char* name;
        Calls calls;
    } cases[] = {
        {"as listed", [](CSFQTListCtrl*, int) {}},
        {"offered",
         [](CSFQTListCtrl* l, int r) {
             l->SetOpeBtnText(r, kDownload, L"DownLoad");
             l->SetItemShow(r, 7, kDownload, true);
         }},
        {"paused at 37",
         [](CSFQTListCtrl* l, int r) {
             l->SetOpeBtnText(r, kDownload, L"Continue");
             l->SetItemShow(r, 7, kDownload, true);
             l->SetItemShow(r, 7, kDownloadBar, true);
             l->SetProgress(r, 37, kDownloadBar);
         }},
        {"downloading, its button off",
         [](CSFQTListCtrl* l, int r) {
             l->SetOpeBtnText(r, kDownload, L"Stop");
             l->SetItemShow(r, 7, kDownload, true);
             l->SetBtnEnable(r, kDownload, false);
             l->SetItemShow(r, 7, kDownloadBar, true);
             l->SetProgress(r, 0, kDownloadBar);
             l->SetProgress(r, 55, kDownloadBar);
         }},
        {"upgrading, the row's buttons off",
         [](CSFQTListCtrl* l, int r) {
             l->SetBtnEnable(r, false);
             l->SetOpeBtnText(r, kUpgrade, L"Stop");
             l->SetItemShow(r, 8, kUpgrade, true);
             l->SetItemShow(r, 8, kUpgradeBar, true);
             l->SetProgress(r, 30, kUpgradeBar);
         }},
        {"upgraded: result shown, buttons on again",
         [](CSFQTListCtrl* l, int r) {
             l->SetItemShow(r, 8, kUpgrade, true);
             l->SetItemShow(r, 8, kResult, true);
             l->SetBtnEnable(r, false);
             l->SetBtnEnable(r, true);
         }},
        {"result shown, hidden again, off",
         [](CSFQTListCtrl* l, int r) {
             l->SetItemShow(r, 8, kResult, true);
             l->SetItemShow(r, 8, kResult, false);
             l->SetBtnEnable(r, kResult, false);
         }},
        {"row off, one button on again",
         [](CSFQTListCtrl* l, int r) {
             l->SetRowEnable(r, false);
             l->SetBtnEnable(r, kUpgrade, true);
         }},
        {"values outside the bar's range leave it",
         [](CSFQTListCtrl* l, int r) {
             l->SetItemShow(r, 7, kDownloadBar, true);
             l->SetProgress(r, 70, kDownloadBar);
             l->SetProgress(r, 150, kDownloadBar);
             l->SetProgress(r, -3, kDownloadBar);
         }},
        {"a bar back at zero, hidden",
         [](CSFQTListCtrl* l, int r) {
             l->SetItemShow(r, 8, kUpgradeBar, true);
             l->SetProgress(r, 60, kUpgradeBar);
             l->SetProgress(r, 0, kUpgradeBar);
             l->SetItemShow(r, 8, kUpgradeBar, false);
         }},
        {"calls naming an id no cell has change nothing",
         [](CSFQTListCtrl* l, int r) {
             l->SetItemShow(r, 6, kOther, true);
             l->SetBtnEnable(r, kOther, false);
             l->SetOpeBtnText(r, kOther, L"other");
             l->SetProgress(r, 10, kOther);
         }},
    };
    // Rows of the same parity: a cell's item takes its row's colour.
    int shownRow = 2, hiddenRow = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollTo(0);
        ASSERT_NE(Cell(shownRow, 8), nullptr) << "the row must be in sight";
        ASSERT_EQ(Cell(hiddenRow, 7), nullptr) << "the row must not have been in sight";
        c.calls(list, shownRow);
        c.calls(list, hiddenRow);
        EXPECT_EQ(Cell(hiddenRow, 7), nullptr) << "the calls built the row's cells";
        EXPECT_EQ(Cell(hiddenRow, 8), nullptr) << "the calls built the row's cells";
        const std::string expected = State(shownRow);
        ScrollTo(hiddenRow);
        EXPECT_EQ(State(hiddenRow), expected);
        shownRow += 1;
        hiddenRow += 81;
    }
    EXPECT_EQ(State(2).find("none"), std::string::npos) << "the first row has both cells";
}

TEST_F(LazyOperateExTest, ClicksOnCellsBuiltLateNameTheirRow)
{
    list->SetItemShow(1700, 7, kDownload, true);
    list->SetItemShow(1700, 8, kResult, true);
    ScrollTo(1700);
    ASSERT_NE(Cell(1700, 8), nullptr);
    for (int id : {kDownload, kResult}) {
        SCOPED_TRACE(id);
        CSFQTButton* button = CellButton(1700, id == kDownload ? 7 : 8, id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        screen.log->clear();
        SFListClick(button, button->rect().center());
        const std::string named = "button " + std::to_string(id) + " row 1700";
        EXPECT_NE(std::find(screen.log->begin(), screen.log->end(), named), screen.log->end());
        const std::string command = "cmd " + std::to_string(id) + " id " + std::to_string(id);
        EXPECT_NE(std::find(screen.log->begin(), screen.log->end(), command), screen.log->end())
            << "the page's window gets the command";
    }
}

TEST_F(LazyOperateExTest, SortAndDeleteCarryUnbuiltCellsWithTheirRows)
{
    list->SetOpeBtnText(1500, kDownload, L"Continue");
    list->SetItemShow(1500, 7, kDownload, true);
    list->SetItemShow(1500, 7, kDownloadBar, true);
    list->SetProgress(1500, 35, kDownloadBar);
    list->SetItemShow(1500, 8, kResult, true);
    SortByKeyAndDeleteFirstRow();
    const int moved = kRows - 1 - 1500 - 1; // sorted, then one row above it deleted
    EXPECT_EQ(KeyInSight(moved), Key(1500));
    const std::string state = State(moved);
    EXPECT_NE(state.find("1232 shown/on"), std::string::npos) << state;
    EXPECT_NE(state.find("'Continue' 'Continue'"), std::string::npos) << state;
    EXPECT_NE(state.find("1186 shown 35"), std::string::npos) << state;
    EXPECT_NE(state.find("1156 shown"), std::string::npos) << state;
    const std::string next = State(moved + 1);
    EXPECT_NE(next.find("1232 hidden/on"), std::string::npos) << next;
    EXPECT_NE(next.find("1156 hidden"), std::string::npos) << next;
    list->DeleteAllItems();
    list->InsertItem(0, L"");
    EXPECT_EQ(list->CellWidget(0, 7), nullptr) << "cleared rows leave no cells behind";
    list->SetProgress(0, 20, kDownloadBar);
    EXPECT_EQ(list->CellWidget(0, 7), nullptr);
}

// Buttons a screen describes (AddOperateCtrlDesc) wait for their row in the same way; a row
// built late shows what a row given ready-made buttons (AddOperateCtrl) shows after the
// same calls.
class LazyDescribedTest : public LazyListTest {
protected:
    static constexpr int kQr = 1269, kXml = 1270, kReset = 1271, kResult = 1156;
    void SetUp() override
    {
        LazyListTest::SetUp();
        SFListTestPicture("dq_nor.png", 20, 20, Qt::blue);
        SFListTestPicture("dq_ok.png", 16, 16, Qt::green);
        SFListTestPicture("dq_err.png", 16, 16, Qt::red);
        for (int c = 4; c < 9; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, -1, -1);
        for (int c = 0; c < 9; ++c)
            list->SetColumnWidth(c, 90);
        for (int r = 0; r < kRows; ++r)
            AddButtons(r, false);
        QApplication::processEvents();
    }
    struct Button {
        int col, x, y, id;
        const wchar_t* text;
        const wchar_t* tip;
        const wchar_t* picture;
        int w, h;
    };
    // A password page's row: two icons in one cell, a captioned button, a small hidden icon.
    static const std::vector<Button>& RowButtons()
    {
        static const std::vector<Button> buttons = {
            {7, 10, 5, kQr, L"", L"QR", L"dq_nor.png", 20, 20},
            {7, 44, 5, kXml, L"", L"XML", L"dq_nor.png", 20, 20},
            {8, 10, 3, kReset, L"Reset", L"Password Reset", L"dq_nor.png", 76, 23},
            {3, 60, 7, kResult, L"", nullptr, L"dq_err.png", 16, 16},
        };
        return buttons;
    }
    static ImageButtonStyle Skin(const wchar_t* picture)
    {
        ImageButtonStyle s;
        for (int i = 0; i < 4; ++i)
            s[i] = picture;
        return s;
    }
    // The row's buttons described, or made the way a screen makes them and handed over.
    void AddButtons(int row, bool made) { AddButtons(list, row, made); }
    void AddButtons(CSFQTListCtrl* to, int row, bool made)
    {
        for (const Button& b : RowButtons()) {
            if (made) {
                auto* button = new CSFQTButton(nullptr);
                button->Create(b.text, 0x50000000UL, RECT{0, 0, b.w, b.h}, &screen, unsigned(b.id));
                ImageButtonStyle s = Skin(b.picture);
                button->SetSkin(&s);
                if (b.tip)
                    button->SetToolTipText(b.tip);
                button->SetTextColor(0xFFFFFF);
                button->MoveWindow(0, 0, b.w, b.h);
                to->AddOperateCtrl(row, b.col, b.x, b.y, button);
            } else {
                OperateCtrlDesc d;
                d.id = unsigned(b.id);
                d.text = b.text;
                d.hasTip = b.tip != nullptr;
                d.tip = b.tip ? b.tip : L"";
                d.style = Skin(b.picture);
                d.w = b.w;
                d.h = b.h;
                d.textColour = 0xFFFFFF;
                to->AddOperateCtrlDesc(row, b.col, b.x, b.y, d);
            }
        }
        to->ShowOperateCtrl(row, 3, kResult, 0);
    }
    // What the user sees of the row's buttons: shown, enabled, place, caption, tip, picture.
    std::string State(int row) const { return State(list, row); }
    static std::string State(CSFQTListCtrl* in, int row)
    {
        std::string s;
        for (const Button& b : RowButtons()) {
            QWidget* cell = in->indexWidget(in->model()->index(row, b.col));
            CSFQTButton* w = nullptr;
            for (CSFQTButton* c : cell ? cell->findChildren<CSFQTButton*>() : QList<CSFQTButton*>())
                if (int(c->GetID()) == b.id)
                    w = c;
            if (!w) {
                s += "none; ";
                continue;
            }
            const QRect g = w->geometry();
            s += std::string(w->isHidden() ? "hidden" : "shown") + (w->isEnabled() ? "/on " : "/off ")
                + std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x"
                + std::to_string(g.height()) + " '" + w->text().toStdString() + "' '" + w->toolTip().toStdString()
                + "' pic " + std::to_string(w->CurrentPicture().cacheKey()) + "; ";
        }
        return s;
    }
};

TEST_F(LazyDescribedTest, OnlyRowsInSightGetDescribedButtons)
{
    ASSERT_NE(CellButton(0, 8, kReset), nullptr);
    EXPECT_EQ(list->indexWidget(list->model()->index(kRows - 1, 8)), nullptr);
    EXPECT_LT(list->findChildren<CSFQTButton*>().size(), 4 * 60);
    ScrollTo(1500);
    ASSERT_NE(CellButton(1500, 7, kXml), nullptr);
    EXPECT_NE(CellButton(1500, 7, kQr), nullptr) << "two buttons described for one cell share it";
    // A look-up by row builds the row's buttons at once.
    EXPECT_NE(list->CellWidget(1900, 8), nullptr);
}

TEST_F(LazyDescribedTest, ChangesOutOfSightShowAsOnARowGivenMadeButtons)
{
    using Calls = std::function<void(CSFQTListCtrl*, int)>;
    const struct {
        const char* name;
        Calls calls;
    } cases[] = {
        {"as added", [](CSFQTListCtrl*, int) {}},
        {"row off", [](CSFQTListCtrl* l, int r) { l->SetRowEnable(r, false); }},
        {"result shown in its new skin",
         [](CSFQTListCtrl* l, int r) {
             ImageButtonStyle ok = Skin(L"dq_ok.png");
             l->SetBtnCtrlSkin(r, 3, kResult, ok);
             l->ShowOperateCtrl(r, 3, kResult, 1);
         }},
        {"shown, then hidden again",
         [](CSFQTListCtrl* l, int r) {
             l->ShowOperateCtrl(r, 3, kResult, 1);
             l->ShowOperateCtrl(r, 3, kResult, 0);
         }},
        {"one button off, then on by id",
         [](CSFQTListCtrl* l, int r) {
             l->EnableOperateCtrl(r, 8, kReset, 0);
             l->SetBtnEnable(r, kQr, false);
             l->SetBtnEnable(r, kReset, true);
         }},
        {"hidden through the row's item show", [](CSFQTListCtrl* l, int r) { l->SetItemShow(r, 7, kXml, false); }},
        {"a call naming another cell changes nothing",
         [](CSFQTListCtrl* l, int r) {
             l->ShowOperateCtrl(r, 8, kQr, 0);
             l->EnableOperateCtrl(r, 7, kReset, 0);
         }},
    };
    // A list of the same columns whose rows are given made buttons.
    SFRecordingScreen other;
    other.resize(900, 600);
    auto* made = static_cast<CSFQTListCtrl*>(CreateSFListCtrl(nullptr));
    made->Create(0x10010001, RECT{0, 0, 880, 580}, &other, 1021, true);
    other.show();
    for (int c = 0; c < 9; ++c)
        made->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, -1, -1);
    for (int c = 0; c < 9; ++c)
        made->SetColumnWidth(c, 90);
    int madeRow = 0, hiddenRow = 1200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollTo(0);
        ASSERT_EQ(CellButton(hiddenRow, 8, kReset), nullptr) << "the row must not have been in sight";
        made->InsertItem(madeRow, L"");
        AddButtons(made, madeRow, true);
        c.calls(made, madeRow);
        c.calls(list, hiddenRow);
        QApplication::processEvents();
        const std::string expected = State(made, madeRow);
        ScrollTo(hiddenRow);
        EXPECT_EQ(State(hiddenRow), expected);
        madeRow += 1;
        hiddenRow += 100;
    }
    EXPECT_EQ(State(made, 0).find("none"), std::string::npos) << "made buttons are all in their cells";
}

TEST_F(LazyDescribedTest, SortAndDeleteCarryUnbuiltButtonsWithTheirRows)
{
    list->ShowOperateCtrl(1500, 3, kResult, 1);
    SortByKeyAndDeleteFirstRow();
    const int moved = kRows - 1 - 1500 - 1; // sorted, then one row above it deleted
    ScrollTo(moved);
    EXPECT_EQ(KeyInSight(moved), Key(1500));
    ASSERT_NE(CellButton(moved, 3, kResult), nullptr);
    EXPECT_FALSE(CellButton(moved, 3, kResult)->isHidden()) << "the show asked before the sort went with its row";
    EXPECT_TRUE(CellButton(moved + 1, 3, kResult)->isHidden());
    // A click on a button built late names its row.
    CSFQTButton* reset = CellButton(moved, 8, kReset);
    ASSERT_NE(reset, nullptr);
    SFListClick(reset, reset->rect().center());
    EXPECT_NE(std::find(screen.log->begin(), screen.log->end(), "button 1271 row " + std::to_string(moved)),
              screen.log->end());
    list->DeleteAllItems();
    list->InsertItem(0, L"");
    EXPECT_EQ(list->CellWidget(0, 8), nullptr) << "cleared rows leave no buttons behind";
}

namespace {
// Pixels of the window darker than the threshold in a rectangle, as the screen shows it
// (what was painted there, not painted again for a picture).
int InkOnScreen(QWidget* window, const QRect& area, int threshold)
{
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shown.rect().contains(x, y) && qGray(shown.pixel(x, y)) < threshold)
                ++ink;
    return ink;
}
} // namespace

// A list that comes into sight with its first rows (a page showing its list for the first
// device a search finds) holds its painting for the frame of arriving rows: its header's
// titles must still be painted on the screen afterwards.
TEST_F(LazyListTest, AListShownWhileRowsArriveShowsItsHeader)
{
    SFRecordingScreen window;
    window.resize(900, 600);
    auto* fresh = static_cast<CSFQTListCtrl*>(CreateSFListCtrl(&sink));
    fresh->Create(0x10010001, RECT{0, 0, 880, 580}, &window, 1021, true);
    window.show();
    for (int c = 0; c < 4; ++c)
        fresh->InsertColumn(c, (L"Title" + std::to_wstring(c)).c_str(), 0, -1, -1);
    fresh->InsertColumnCheck(0, style);
    fresh->ShowWindow(0);
    QTest::qWait(50);
    int added = 0;
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (added == 1)
            fresh->ShowWindow(1);
        fresh->InsertItem(added, L"");
        fresh->SetItemText(added, 2, Key(added).c_str());
        fresh->SetItemCheckWidget(added, 0, style);
        ++added;
    });
    feeder.start(0);
    QElapsedTimer clock;
    clock.start();
    while (added < 60 && clock.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    feeder.stop();
    ASSERT_GE(added, 60);
    QTest::qWait(100);
    // The titled sections left of the last one, which reaches the scroll bar's corner.
    QHeaderView* header = fresh->horizontalHeader();
    for (int c = 0; c < 3; ++c) {
        const QRect section(header->mapTo(&window, QPoint(header->sectionViewportPosition(c), 0)),
                            QSize(header->sectionSize(c), header->height()));
        EXPECT_GT(InkOnScreen(&window, section, 110), 5) << "title of column " << c;
    }
}

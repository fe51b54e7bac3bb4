/*
 * Tests the Qt list control through its CSFListCtrl calls and its QTableWidget side. They cover
 * row and column insertion, text access, header sorting and its refusal, and widgets that must
 * follow their rows through sorts and deletions. They also cover deferred deletion of cleared
 * items, check-all logic, notification order and the rules that link the alarm combo cells.
 * ListTest builds a fresh list inside a recording screen for every test, and the list's sink
 * writes into that screen's own log. Window events and sink callbacks therefore arrive in one
 * ordered string sequence, which tests compare against expected entries. SFListAppFirst is the
 * first base, so the application exists before the screen member is constructed.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "SFListTestKit.h"
#include "lists/SFQTListCells.h"
#include "lists/SFQTListCtrl.h"

namespace {

// The same id is passed to Create and appears at the end of every expected " id 1020" entry.
constexpr int kListId = 1020;

// Base classes are constructed before members, so SFListAppFirst creates the QApplication before
// the QWidget member screen is built.
class ListTest : public SFListAppFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        SFListTestSkin();
        screen.resize(900, 600);
        list = static_cast<CSFQTListCtrl*>(CreateSFListCtrl(&sink));
        // Showing the screen gives cells real geometry, which clicks, visualRect and lazily built
        // cell widgets depend on.
        list->Create(0x10010001, RECT{0, 0, 880, 580}, &screen, kListId, true);
        screen.show();
    }
    void Columns(int n)
    {
        for (int c = 0; c < n; ++c)
            list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, -1, -1);
    }
    // Appends a row whose cells are "<prefix><row>" in every column.
    int Row(const std::wstring& col0, const std::vector<std::wstring>& rest = {})
    {
        // Inserting at the current count appends. rest[i] then goes into column i+1, so col0 fills
        // column 0.
        const int row = list->InsertItem(list->GetItemCount(), col0.c_str());
        for (size_t i = 0; i < rest.size(); ++i)
            list->SetItemText(row, static_cast<int>(i) + 1, rest[i].c_str());
        return row;
    }
    std::wstring Text(int row, int col) const
    {
        wchar_t buf[64] = {};
        // A length of 64 yields at most 63 characters plus the terminator.
        list->GetItemText(row, col, buf, 64);
        return buf;
    }
    std::vector<std::wstring> Column(int col) const
    {
        std::vector<std::wstring> texts;
        for (int r = 0; r < list->GetItemCount(); ++r)
            texts.push_back(Text(r, col));
        return texts;
    }
    void ClickHeader(int col)
    {
        QHeaderView* header = list->horizontalHeader();
        // The click lands 5 px inside the section's left edge, at mid height, in the header
        // viewport's coordinates.
        SFListClick(header->viewport(), QPoint(header->sectionViewportPosition(col) + 5, header->height() / 2));
    }
    QPoint CellCentre(int row, int col) const
    {
        // The point is in viewport coordinates, ready for clicks sent to list->viewport().
        return list->visualRect(list->model()->index(row, col)).center();
    }
    // The box the user clicks in a row's check cell.
    CSFQTRadioBox* RowBox(int row, int col = 0) const
    {
        QWidget* view = list->indexWidget(list->model()->index(row, col));
        // The result is null when the cell has no widget, for example when its row has not yet
        // been built.
        return view ? view->findChild<CSFQTRadioBox*>() : nullptr;
    }
    void CheckColumn(int rows)
    {
        ImageRadioBox style;
        list->InsertColumnCheck(0, style);
        // Adds a default-styled check column at 0 and one box for each of the first rows.
        for (int r = 0; r < rows; ++r)
            list->SetItemCheckWidget(r, 0, style);
    }
    // A left click in the middle of a widget, as the pointer gives it.
    static void Press(QWidget* w)
    {
        // On null, the ASSERT ends only this helper; the calling test continues.
        ASSERT_NE(w, nullptr);
        SFListClick(w, w->rect().center());
    }
    bool Logged(const std::string& entry) const
    {
        // Looks for the entry anywhere in the log, regardless of order.
        return std::find(screen.log->begin(), screen.log->end(), entry) != screen.log->end();
    }

    SFRecordingScreen screen;
    // The sink writes into screen.own, which screen.log also points at, so both sources share one
    // log.
    SFRecordingListSink sink{&screen.own};
    CSFQTListCtrl* list = nullptr;
};

TEST_F(ListTest, InsertOverwritesTheFirstCellAndAppendsAnEmptyRow)
{
    Columns(3);
    for (int r = 0; r < 5; ++r)
        Row(L"r" + std::to_wstring(r), {L"x" + std::to_wstring(r)});
    // Inserting at 2 overwrites only column 0 of row 2. A blank row is appended at the end, and
    // column 1 keeps its old texts.
    EXPECT_EQ(list->InsertItem(2, L"new"), 2);
    EXPECT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"r0", L"r1", L"new", L"r3", L"r4", L""}));
    EXPECT_EQ(Column(1), (std::vector<std::wstring>{L"x0", L"x1", L"x2", L"x3", L"x4", L""}));
    EXPECT_EQ(list->item(5, 0), nullptr);
    // The new row 2 is expected to get the default height of 30.
    EXPECT_EQ(list->rowHeight(2), 30);
    // Valid positions run from 0 to the row count: with 6 rows, -1 and 7 are refused with -1 and
    // nothing changes.
    for (int bad : {-1, 7}) {
        EXPECT_EQ(list->InsertItem(bad, L"no"), -1) << bad;
        EXPECT_EQ(list->GetItemCount(), 6) << bad;
    }
}

TEST_F(ListTest, ColumnsAreInsertedInRangeAndShareTheWidth)
{
    Columns(2);
    // Index 3 is past the two existing columns and is refused; index 2, equal to the count, is
    // accepted next.
    EXPECT_EQ(list->InsertColumn(3, L"far", 0, -1, -1), -1);
    EXPECT_EQ(list->GetColCount(), 2);
    EXPECT_EQ(list->InsertColumn(2, L"third", 0, -1, -1), 2);
    EXPECT_EQ(list->GetColCount(), 3);
    for (int c = 0; c < 2; ++c) // the last one stretches to the edge
        EXPECT_EQ(list->columnWidth(c), 880 / 3) << c;
    EXPECT_FALSE(list->isColumnHidden(2));
    // A third argument of 1 inserts the column hidden.
    EXPECT_EQ(list->InsertColumn(0, L"hidden", 1, -1, -1), 0);
    EXPECT_TRUE(list->isColumnHidden(0));
    // Inserting at 0 shifted "third" to index 3; an index past the last column reads as an empty
    // QString.
    EXPECT_EQ(list->GetHoriazontalHeaderText(3), QString("third"));
    EXPECT_EQ(list->GetHoriazontalHeaderText(4), QString());
}

TEST_F(ListTest, NewTextDropsTheCellData)
{
    Columns(3);
    Row(L"a");
    Row(L"b");
    // The data comes before the column: this stores 7 at row 1, column 2.
    EXPECT_EQ(list->SetItemData(1, 7, 2), 1);
    EXPECT_EQ(list->GetItemData(1, 2), 7u);
    EXPECT_EQ(list->SetItemText(1, 2, L"text"), 1);
    // Writing text to the cell resets its data to 0.
    EXPECT_EQ(list->GetItemData(1, 2), 0u);
    // Row 2 does not exist with two rows, so the call returns -1 as unsigned long.
    EXPECT_EQ(list->GetItemData(2, 0), static_cast<unsigned long>(-1));
    EXPECT_EQ(list->SetItemData(-1, 1, 0), 0);
    EXPECT_EQ(list->SetItemText(0, 3, L"no column"), 0);
}

TEST_F(ListTest, ItemTextIsTerminatedWithinTheBuffer)
{
    Columns(2);
    Row(L"abcdef");
    struct Case {
        int len;
        int result;
        std::wstring text;
    } cases[] = {{3, 2, L"ab"}, {1, 0, L""}, {6, 5, L"abcde"}, {7, 6, L"abcdef"}, {40, 6, L"abcdef"}};
    for (const Case& c : cases) {
        wchar_t buf[48];
        std::fill(std::begin(buf), std::end(buf), L'#');
        EXPECT_EQ(list->GetItemText(0, 0, buf, c.len), c.result) << c.len;
        EXPECT_EQ(std::wstring(buf), c.text) << c.len;
        // The buffer was prefilled with '#', so any write past len would show up at buf[len].
        EXPECT_EQ(buf[c.len], L'#') << "nothing written past len " << c.len;
    }
    wchar_t buf[4] = {L'#', L'#', L'#', L'#'};
    // A length of 0 writes nothing at all and returns 0.
    EXPECT_EQ(list->GetItemText(0, 0, buf, 0), 0);
    EXPECT_EQ(buf[0], L'#');
    // An out-of-range row or column returns -1.
    EXPECT_EQ(list->GetItemText(1, 0, buf, 4), -1);
    EXPECT_EQ(list->GetItemText(0, 2, buf, 4), -1);
}

TEST_F(ListTest, TextAlignmentFlagsTranslate)
{
    Columns(1);
    const struct {
        unsigned format;
        int align;
    } cases[] = {{0x25, 0x184}, {0, 0x1}, {0x2, 0x2}, {0x3, 0x2}, {0x1, 0x4}, {0x10, 0x2201}, {0x8824, 0x181}};
    // Each format handed to SetColumnTextAlign must read back through ColumnAlign as the paired
    // value.
    for (const auto& c : cases) {
        list->SetColumnTextAlign(0, c.format);
        EXPECT_EQ(list->ColumnAlign(0), c.align) << std::hex << c.format;
    }
    // An alignment set before a row exists is applied to the item created later.
    list->SetColumnTextAlign(0, 0x25);
    Row(L"x");
    EXPECT_EQ(list->item(0, 0)->textAlignment(), 0x184);
}

TEST_F(ListTest, HeaderClicksAlternateOneOrderForAllColumns)
{
    Columns(5);
    const std::vector<std::wstring> names = {L"b", L"a", L"c"};
    // Rows b, a and c carry their name in columns 2, 3 and 4, so every column sorts the same way.
    for (const auto& n : names)
        Row(n, {L"", n, n, n});
    list->SetHeaderSortEnable(1);
    for (int c : {2, 3, 4})
        list->SetColumnSortEnable(c, 1);

    const std::vector<std::wstring> down = {L"c", L"b", L"a"}, up = {L"a", L"b", L"c"};
    struct Step {
        int col;
        bool program;
        std::vector<std::wstring> order;
    } steps[] = {{2, false, down}, {2, false, up}, {3, false, down}, {4, true, up}, {2, false, up}, {2, false, down}};
    for (const Step& s : steps) {
        screen.log->clear();
        if (s.program)
            list->EmitHeadClickFun(s.col);
        else
            ClickHeader(s.col);
        EXPECT_EQ(Column(s.col), s.order) << "column " << s.col;
        // Every sort, whether clicked or requested by the program, sends a header notification
        // carrying the column.
        EXPECT_TRUE(Logged("header " + std::to_string(s.col) + " id " + std::to_string(kListId)));
        EXPECT_EQ(list->horizontalHeader()->sortIndicatorOrder(),
                  s.order == up ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

TEST_F(ListTest, RefusedHeaderClicksOnlyHideTheIndicator)
{
    Columns(3);
    list->SetHeaderSortEnable(1);
    list->SetColumnSortEnable(0, 1);
    list->SetColumnSortEnable(2, 1);
    list->SetSortIndicatorShown(1);
    // Three refused cases: a click on an empty list, a click on column 0, and a click on a column
    // that is not sortable.
    ClickHeader(2); // empty list
    Row(L"z", {L"1", L"1"});
    Row(L"y", {L"2", L"2"});
    ClickHeader(0); // column 0 never sorts
    ClickHeader(1); // not sortable
    // None of these clicks notifies the window, and the sort indicator stays hidden.
    EXPECT_TRUE(screen.log->empty());
    EXPECT_FALSE(list->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"z", L"y"}));
    // With header sorting off, even sortable column 2 sorts nothing and reports nothing.
    list->SetHeaderSortEnable(0);
    ClickHeader(2);
    EXPECT_TRUE(screen.log->empty());
}

// A user's header click while sorting is off is refused at the click, for good: its
// receiver may say why in a modal box during which sorting comes back on, and the click
// still sorts nothing. Only a sortable column's click is refused in words; a program's
// sort request is no user click and is not.
TEST_F(ListTest, HeaderClickRefusedAtTheClickSortsNothingAfterItsReceiver)
{
    Columns(3);
    for (const auto& n : {L"b", L"a", L"c"})
        Row(n, {n, n});
    list->SetColumnSortEnable(2, 1);
    const std::vector<std::wstring> listed = {L"b", L"a", L"c"};
    std::vector<int> refused;
    QObject::connect(list, &CSFQTListCtrl::HeaderClickRefused, [&](int col) {
        refused.push_back(col);
        // As a modal box does: the event loop runs, and in it sorting comes back on.
        QEventLoop box;
        // The zero-delay timer runs inside the nested loop, so sorting is switched back on before
        // the receiver returns.
        QTimer::singleShot(0, [&] {
            list->SetHeaderSortEnable(1);
            box.quit();
        });
        box.exec();
    });
    for (bool wasOn : {false, true}) {
        SCOPED_TRACE(wasOn ? "switched off" : "never on");
        // Two starting states: sorting never on, and sorting switched on and then off again.
        list->SetHeaderSortEnable(wasOn ? 1 : 0);
        list->SetHeaderSortEnable(0);
        refused.clear();
        screen.log->clear();
        ClickHeader(1); // not sortable
        ClickHeader(0);
        list->EmitHeadClickFun(2);
        // Clicks on non-sortable columns and the program's request raise no refusal; only the
        // click on sortable column 2 below does.
        EXPECT_TRUE(refused.empty());
        ClickHeader(2);
        EXPECT_EQ(refused, std::vector<int>{2});
        // Sorting came back on during the receiver, yet the refused click still sorts nothing and
        // sends no notification.
        EXPECT_EQ(Column(2), listed) << "the refused click sorted once its receiver returned";
        EXPECT_TRUE(screen.log->empty());
        // Sorting is on again: the next click is the user's and sorts.
        ClickHeader(2);
        EXPECT_NE(Column(2), listed);
        EXPECT_TRUE(Logged("header 2 id " + std::to_string(kListId)));
        EXPECT_EQ(refused.size(), 1u);
        // The original row order is restored so the second pass starts from the same listing.
        list->DeleteAllItems();
        for (const auto& n : listed)
            Row(n, {n, n});
    }
}

TEST_F(ListTest, SortKeepsWidgetsWithTheirRowsAndRowNumbersFollow)
{
    Columns(4);
    for (const wchar_t* n : {L"b", L"c", L"a"})
        Row(L"", {n, n});
    CheckColumn(3);
    list->SetCheck(0, 1); // "b"
    list->SetHeaderSortEnable(1);
    list->SetColumnSortEnable(2, 1);
    // After the ascending sort "b" sits in row 1. Both IsCheck and the box drawn in that row must
    // follow it.
    list->EmitHeadClickFun(2);
    ASSERT_EQ(Column(2), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_EQ(list->IsCheck(0), 0);
    EXPECT_EQ(list->IsCheck(1), 1);
    EXPECT_EQ(RowBox(1)->GetCheck(), 1) << "the box moved with its row";
    // Checking the new row 2 must reach the box now drawn there.
    list->SetCheck(2, 1);
    EXPECT_EQ(RowBox(2)->GetCheck(), 1);
}

// After a header sort every look-up by row reaches the widgets now drawn in that row:
// cell buttons and their progress bars, progress cells, edit fields, operate controls and
// row check boxes. Rows keyed by text, and (second case) rows left without any item,
// which the list can only follow through their cells.
TEST_F(ListTest, SortLeavesEveryRowLookUpOnTheWidgetsOfItsRow)
{
    for (const bool itemless : {false, true}) {
        SCOPED_TRACE(itemless ? "rows without items" : "rows with items");
        list->DeleteAllItems();
        // DeleteAllItems keeps the columns, so the nine columns are made only on the first pass.
        if (list->GetColCount() == 0)
            Columns(9);
        const std::vector<std::wstring> keys = {L"d", L"b", L"e", L"a", L"c"};
        const int n = static_cast<int>(keys.size());
        for (int r = 0; r < n; ++r)
            Row(L"", {keys[r]});
        if (itemless) {
            // A sixth row with no item at all, holding widgets of its own.
            list->SetRowCount(n + 1);
            delete list->takeItem(n, 0);
        }
        const int rows = list->GetItemCount();
        ImageButtonStyle style;
        ImageProgressCtrlStyle barStyle;
        ImageRadioBox check;
        list->InsertColumnCheck(0, check);
        std::vector<CSFQTButton*> operate;
        for (int r = 0; r < rows; ++r) {
            list->SetItemCheckWidget(r, 0, check);
            // Each row gets a check box in column 0, an operate button in 7, a progress cell in 6,
            // an edit field in 5 and a separate operate control in 8.
            list->AddOperateBtn(r, 7, L"Upgrade", 1103, style, 60, 20);
            list->SetItemProgress(r, 6, 1114, barStyle);
            list->SetItemEditCtrl(r, 5, 0);
            // The field itself, so that the row without items keeps none.
            list->indexWidget(list->model()->index(r, 5))->findChild<CSFQTEditCtrl*>()->SetWindowTextW(
                std::to_wstring(r).c_str());
            auto* button = new CSFQTButton(nullptr);
            button->Create(L"op", 0x10000000, RECT{0, 0, 20, 20}, &screen, 900);
            list->AddOperateCtrl(r, 8, 2, 2, button);
            operate.push_back(button);
        }
        // Remembers, per original row, its widgets.
        std::vector<QWidget*> upgradeCell, progressCell;
        for (int r = 0; r < rows; ++r) {
            // Records which cell widgets belong to each original row.
            upgradeCell.push_back(list->indexWidget(list->model()->index(r, 7)));
            progressCell.push_back(list->indexWidget(list->model()->index(r, 6)));
        }
        list->SetCheck(1, 1); // "b"
        list->SetHeaderSortEnable(1);
        list->SetColumnSortEnable(1, 1);
        list->EmitHeadClickFun(1);
        // IsSorting reads 0 once the request returns, so the sort has finished synchronously.
        ASSERT_EQ(list->IsSorting(), 0);
        std::vector<std::wstring> sorted = Column(1);
        // The itemless row must sort after all keyed rows. Cutting to n entries then leaves
        // exactly the five keys; with items only, the resize changes nothing.
        sorted.resize(n);
        ASSERT_EQ(sorted, (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));
        for (int r = 0; r < rows; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            // Which original row is drawn here now: the edit field carries it.
            wchar_t buf[16] = {};
            // With the trailing 0 the text is read from the edit field, which gives the original
            // row number.
            ASSERT_GT(list->GetItemText(r, 5, buf, 16, 0), 0);
            const int was = std::stoi(buf);
            ASSERT_EQ(list->indexWidget(list->model()->index(r, 7)), upgradeCell[was]);
            ASSERT_EQ(list->indexWidget(list->model()->index(r, 6)), progressCell[was]);
            EXPECT_EQ(list->IsCheck(r), was == 1 ? 1 : 0);
            // Id 1114 reaches the bar in the column-6 cell, and id 1113 reaches the bar inside the
            // column-7 button cell of the same original row.
            list->SetProgress(r, 10 + r, 1114);
            EXPECT_EQ(progressCell[was]->findChild<CSFQTProgressCtrl*>()->GetPos(), 10 + r);
            list->SetProgress(r, 50 + r, 1113);
            EXPECT_EQ(upgradeCell[was]->findChild<CSFQTProgressCtrl*>()->GetPos(), 50 + r);
            list->SetItemShow(r, 7, 1103, false);
            EXPECT_TRUE(upgradeCell[was]->findChild<CSFQTButton*>()->isHidden());
            screen.log->clear();
            // The pressed control must report the row it is drawn in now, not the row it was added
            // to.
            Press(operate[was]);
            EXPECT_TRUE(Logged("button 900 row " + std::to_string(r))) << "the operate control names its row";
            list->ShowOperateCtrl(r, 8, 900, 0);
            EXPECT_TRUE(operate[was]->isHidden());
            list->EnableOperateCtrl(r, 8, 900, 0);
            EXPECT_FALSE(operate[was]->isEnabled());
        }
        // Disabling one row reaches that row's buttons only.
        list->SetBtnEnable(2, false);
        for (int r = 0; r < rows; ++r) {
            wchar_t buf[16] = {};
            list->GetItemText(r, 5, buf, 16, 0);
            EXPECT_EQ(upgradeCell[std::stoi(buf)]->findChild<CSFQTButton*>()->isEnabled(), r != 2) << r;
        }
        // A short wait lets the deferred deletion of replaced cells run before the next pass
        // clears the list.
        QTest::qWait(1); // the replaced cells go
    }
}

// The header sort against QTableWidget::sortItems on the same cells, ascending and then
// descending: texts in mixed case with ties (equal cells keep their rows' order) and empty
// cells, numbers shown as numbers, a column filled in some rows only. The other cells, the
// selected row and a built check box go with their rows. Under a collating locale "a" and
// "B" compare otherwise than their code units do.
TEST_F(ListTest, SortOrdersRowsAsTheTableItselfDoes)
{
    const QLocale locale;
    // The current default locale is kept and English (US) set, so the list and the reference
    // compare texts the same way; the old locale is restored at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        const char* name;
        // An invalid key means the cell gets no item at all.
        std::vector<QVariant> keys; // invalid: no item in the cell
    } cases[] = {
        {"texts", {"b", "B", "a", "", "A", "b", "ab", "", "Ab", "a"}},
        {"numbers", {10, 9, 100, 9, -1, 0}},
        {"partly filled", {"c", "a", QVariant(), "b", QVariant(), "a"}},
    };
    Columns(4);
    ImageRadioBox check;
    list->InsertColumnCheck(0, check);
    list->SetHeaderSortEnable(1);
    list->SetColumnSortEnable(2, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list->DeleteAllItems();
        QTableWidget reference(0, 3);
        const int n = static_cast<int>(c.keys.size());
        reference.setRowCount(n);
        for (int r = 0; r < n; ++r) {
            const std::wstring id = std::to_wstring(r);
            Row(id, {L"x" + id});
            reference.setItem(r, 0, new QTableWidgetItem(QString::fromStdWString(id)));
            reference.setItem(r, 1, new QTableWidgetItem(QString::fromStdWString(L"x" + id)));
            if (c.keys[size_t(r)].isValid()) {
                list->SetItemText(r, 2, L"");
                // The key is stored as display data, so an int stays a number rather than becoming
                // text.
                list->item(r, 2)->setData(Qt::DisplayRole, c.keys[size_t(r)]);
                auto* key = new QTableWidgetItem;
                key->setData(Qt::DisplayRole, c.keys[size_t(r)]);
                reference.setItem(r, 2, key);
            }
            list->SetItemCheckWidget(r, 3, check);
        }
        // Row 2 is checked and row 1 selected so the test can follow both through each sort.
        list->SetCheck(2, 1);
        int selected = 1;
        list->SetItemSelected(&selected, 1, true);
        // Renders each row as "c0|c1|c2|", with "-" where a cell has no item.
        auto rows = [](QTableWidget& table) {
            std::vector<std::string> texts;
            for (int r = 0; r < table.rowCount(); ++r) {
                std::string row;
                for (int col = 0; col < 3; ++col)
                    row += (table.item(r, col) ? table.item(r, col)->text().toStdString() : "-") + "|";
                texts.push_back(row);
            }
            return texts;
        };
        // The program's sort (ascending), then two clicks, which turn the order.
        std::set<Qt::SortOrder> orders;
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            // Step 0 is the program's request and sorts ascending. Steps 1 and 2 are clicks, which
            // turn the order each time.
            if (step == 0)
                list->EmitHeadClickFun(2);
            else
                list->OnHeaderClicked(2);
            const Qt::SortOrder order = list->horizontalHeader()->sortIndicatorOrder();
            orders.insert(order);
            // The reference table is sorted by the order the list ended with, and both tables must
            // then list the same rows.
            reference.sortItems(2, order);
            ASSERT_EQ(rows(*list), rows(reference));
            std::set<int> picked;
            list->GetSelectRow(picked);
            ASSERT_EQ(picked.size(), 1u);
            EXPECT_EQ(Text(*picked.begin(), 0), L"1") << "the selection went with its row";
            for (int r = 0; r < n; ++r) {
                // The checked row is found by its id "2" in column 0, wherever it moved.
                const bool checked = Text(r, 0) == L"2";
                EXPECT_EQ(list->IsCheck(r), checked ? 1 : 0) << r;
                // Only built boxes are checked; rows whose widgets have not been built are
                // skipped.
                if (CSFQTRadioBox* box = RowBox(r, 3)) {
                    EXPECT_EQ(box->GetCheck(), checked ? 1 : 0) << "built box of row " << r;
                }
            }
            EXPECT_NE(RowBox(0, 3), nullptr) << "rows in sight have their boxes";
        }
        // Collecting the orders proves that the three steps used both directions.
        EXPECT_EQ(orders.size(), 2u) << "both directions";
    }
    QLocale::setDefault(locale);
}

TEST_F(ListTest, DeleteRowRenumbersTheCellsBelow)
{
    Columns(4);
    for (int r = 0; r < 4; ++r)
        Row(L"r" + std::to_wstring(r));
    CheckColumn(4);
    ImageButtonStyle style;
    for (int r = 1; r <= 3; ++r)
        list->SetSingleItem(r, 3, L"tip", style, 500);
    list->SetCheck(3, 1);
    list->DeleteRow(2);
    // The removed row's widgets go through deferred deletion, which a short wait lets run.
    QTest::qWait(20); // the removed row's widgets are deleted by now

    EXPECT_EQ(list->GetItemCount(), 3);
    // After row 2 is removed, the former row 3 is row 2 and keeps its button and its check; there
    // is no row 3 any more.
    EXPECT_EQ(list->CellButtonCount(1, 500), 1);
    EXPECT_EQ(list->CellButtonCount(2, 500), 1);
    EXPECT_EQ(list->CellButtonCount(3, 500), 0);
    EXPECT_EQ(list->IsCheck(2), 1) << "the former row 3";
    EXPECT_EQ(list->IsCheck(3), 0);

    // The button now in row 2 reports row 2, and the check-all box walks only live boxes.
    QWidget* cell = list->indexWidget(list->model()->index(2, 3));
    ASSERT_NE(cell, nullptr);
    auto* button = cell->findChild<CSFQTButton*>();
    ASSERT_NE(button, nullptr);
    screen.log->clear();
    // The moved button reports its new row, 2.
    Press(button);
    EXPECT_TRUE(Logged("button 500 row 2"));
    // Setting the header box and then handling its click checks all three live rows.
    list->SetAllCheck(1);
    list->OnAllCheckClicked();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(list->IsCheck(r), 1) << r;
}

// An item that counts its deletions.
class CountedItem : public QTableWidgetItem {
public:
    explicit CountedItem(int* deleted) : QTableWidgetItem(QStringLiteral("x")), m_deleted(deleted) {}
    // The counter must outlive the items, because deletions keep happening until the list is
    // destroyed.
    ~CountedItem() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// Fills rows x cols cells of the list with counted items; returns how many.
int FillCounted(CSFQTListCtrl* list, int rows, int cols, int* deleted)
{
    list->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            list->setItem(r, c, new CountedItem(deleted));
    // For example, 3000 rows x 8 columns gives 24000 items.
    return rows * cols;
}

// Clearing a long list leaves it empty at once; its old items go a bounded share per turn
// of the event loop, every one of them, and none is reported as an edited cell.
TEST_F(ListTest, ClearedItemsGoAShareAPerTurnAndAllOfThem)
{
    Columns(8);
    int deleted = 0;
    const int rows = 3000;
    const int total = FillCounted(list, rows, 8, &deleted);
    // More than two shares of items guarantee the deletion spans at least three turns of the event
    // loop.
    ASSERT_GT(size_t(total), 2 * CSFQTListCtrl::kClearedItemsPerTurn);
    ASSERT_GT(size_t(rows), CSFQTListCtrl::kClearedItemsPerTurn);
    CheckColumn(rows); // a row record each, which waits with the items
    int changed = 0;
    QObject::connect(list, &QTableWidget::itemChanged, list, [&changed] { ++changed; });
    ASSERT_EQ(list->DeleteAllItems(), 1);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(deleted, 0) << "nothing deleted in the clearing turn";
    // Items and row records wait together: 24000 + 3000 = 27000.
    EXPECT_EQ(list->PendingItemDeletions(), size_t(total + rows));
    EXPECT_EQ(list->IsCheck(0), 0) << "no row record is left in the list";

    // New rows work while the old items wait.
    Row(L"new", {L"a"});
    EXPECT_EQ(Text(0, 1), L"a");
    changed = 0;
    // itemChanged is counted from here on, and one pass of the loop must delete between 1 and one
    // share of items.
    QCoreApplication::processEvents();
    EXPECT_GT(deleted, 0);
    EXPECT_LE(size_t(deleted), CSFQTListCtrl::kClearedItemsPerTurn) << "one turn deletes one share";
    // Allows up to 5 s for all deferred deletions to finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->PendingItemDeletions() == 0; }, 5000));
    EXPECT_EQ(deleted, total);
    EXPECT_EQ(Text(0, 1), L"a");
    EXPECT_EQ(changed, 0);

    // A short list is cleared at once.
    deleted = 0;
    list->DeleteAllItems();
    // 80 items are below the deferral threshold and are deleted within the clearing call.
    const int few = FillCounted(list, 10, 8, &deleted);
    list->DeleteAllItems();
    EXPECT_EQ(deleted, few);
    EXPECT_EQ(list->PendingItemDeletions(), 0u);
}

// A second clear while items wait adds its own; the waiting items are bounded (the oldest
// beyond the bound go at once); destroying the list deletes whatever still waits.
TEST_F(ListTest, ClearedItemsAreBoundedAndGoWithTheList)
{
    Columns(10);
    int deleted = 0;
    const int first = FillCounted(list, 3000, 10, &deleted);
    CheckColumn(3000);
    list->DeleteAllItems();
    const int second = FillCounted(list, 1000, 10, &deleted);
    list->DeleteAllItems();
    EXPECT_EQ(deleted, 0);
    // Waiting are 30000 items and 3000 row records from the first clear, plus 10000 items from the
    // second: 43000. The second fill has no check column and adds no records.
    EXPECT_EQ(list->PendingItemDeletions(), size_t(first + second + 3000));

    // Rounding down to whole rows of 10 gives the big clear about kMaxClearedItems items.
    const int rows = int(CSFQTListCtrl::kMaxClearedItems / 10);
    const int big = FillCounted(list, rows, 10, &deleted);
    list->DeleteAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->PendingItemDeletions(), CSFQTListCtrl::kMaxClearedItems);
    // Everything over the bound goes at once, records first. Of the 43000 + big - kMax items and
    // records over the bound, the 3000 records are not counted, which leaves first + second + big
    // - kMax counted items.
    EXPECT_EQ(size_t(deleted), size_t(first + second + big) - CSFQTListCtrl::kMaxClearedItems)
        << "the records went first, then the oldest items";

    delete list;
    // Deleting the list removes every item still waiting, which the counter then confirms.
    list = nullptr;
    EXPECT_EQ(deleted, first + second + big);
}

TEST_F(ListTest, DeletingCheckedRowsLeavesTheOthersAddressable)
{
    Columns(2);
    for (int r = 0; r < 6; ++r)
        Row(L"r" + std::to_wstring(r));
    CheckColumn(6);
    for (int r : {1, 2, 4})
        list->SetCheck(r, 1);
    std::set<int> removed;
    list->DeleteCheckedRows(removed);
    // The removed set holds the original indices of the checked rows.
    EXPECT_EQ(removed, (std::set<int>{1, 2, 4}));
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"r0", L"r3", L"r5"}));
    QTest::qWait(20);
    // Once the deferred deletions have run, row 2 (formerly r5) is reached through its own box.
    list->SetCheck(2, 1);
    EXPECT_EQ(RowBox(2)->GetCheck(), 1);
    EXPECT_EQ(list->IsCheck(1), 0);

    // Only r0 remains afterwards, and the check-all state is applied again, logged as command
    // 2132.
    EXPECT_EQ(list->DeleteAppointRows(1, 3), 1);
    EXPECT_EQ(Column(0), (std::vector<std::wstring>{L"r0"}));
    EXPECT_TRUE(Logged("cmd 2132 id 2132")) << "the check-all state is applied again";
}

TEST_F(ListTest, CheckAllSkipsDisabledRowsAndFollowsRowClicks)
{
    Columns(3);
    for (int r = 0; r < 4; ++r)
        Row(L"r" + std::to_wstring(r));
    CheckColumn(4);
    // Row 1 is disabled, so the check-all click passes it over and the expected states are 1, 0,
    // 1, 1.
    list->SetCheckEnable(1, false);

    Press(list->CheckAllBox());
    EXPECT_EQ(screen.log->back(), "cmd 2132 id 2132");
    const int expected[] = {1, 0, 1, 1};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(list->IsCheck(r), expected[r]) << r;

    // Row clicks: the header box is checked exactly when every row box is.
    Press(RowBox(0));
    EXPECT_EQ(screen.log->back(), "cmd 2133 id 2133");
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 0);
    // Row 0 is checked again, but row 1 is still unchecked, so the header box stays clear. It
    // turns on only when row 1 is enabled and checked too.
    Press(RowBox(0));
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 0) << "row 1 is still unchecked";
    list->SetCheckEnable(1, true);
    Press(RowBox(1));
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 1);

    // SetAllCheck touches the header box only and tells nobody.
    const size_t logged = screen.log->size();
    // SetAllCheck changes only the header box; the rows keep their state and no entry is logged.
    list->SetAllCheck(0);
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 0);
    EXPECT_EQ(list->IsCheck(2), 1);
    EXPECT_EQ(screen.log->size(), logged);
}

TEST_F(ListTest, RowClickWithoutRowBoxesChecksTheHeaderBox)
{
    Columns(2);
    ImageRadioBox style;
    list->InsertColumnCheck(0, style);
    // With no row boxes at all, the header box simply takes the reported state.
    list->OnCheckClicked(1);
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 1);
    list->OnCheckClicked(0);
    EXPECT_EQ(list->CheckAllBox()->GetCheck(), 0);
}

TEST_F(ListTest, ClickNotificationsComeInOrder)
{
    Columns(4);
    for (int r = 0; r < 3; ++r)
        Row(L"r" + std::to_wstring(r), {L"a", L"b"});
    // Row 1, column 1 holds data 77, which the cell button's click notification must carry.
    list->SetItemData(1, 77, 1);
    ImageButtonStyle style;
    list->SetItemWidget(1, 3, nullptr, L"second", nullptr, style, style, style);

    // A row click: the sink hears of the release, then the window of the item.
    SFListClick(list->viewport(), CellCentre(2, 2));
    // The sink hears of the release first; then the window gets the click on row 2, column 2, with
    // data 0.
    EXPECT_EQ(*screen.log, (std::vector<std::string>{"release 1", "click 2,2 data 0 id 1020"}));

    // A cell button: the item notification of column 1, the sink, then the command.
    screen.log->clear();
    QWidget* cell = list->indexWidget(list->model()->index(1, 3));
    ASSERT_NE(cell, nullptr);
    const auto buttons = cell->findChildren<CSFQTButton*>();
    ASSERT_EQ(buttons.size(), 1);
    Press(buttons[0]);
    // A cell button sends the item notification of column 1 with its data first, then the sink's
    // button call, then the command. It also selects row 1.
    EXPECT_EQ(*screen.log,
              (std::vector<std::string>{"click 1,1 data 77 id 1020", "button 2134 row 1", "cmd 2134 id 2134"}));
    EXPECT_EQ(list->IsSelected(1), 1);
    EXPECT_EQ(list->IsSelected(2), 0);

    screen.log->clear();
    // A single click comes before the double click, as a pointer delivers them. Only presence is
    // checked, because other entries arrive too.
    SFListClick(list->viewport(), CellCentre(0, 1)); // the first click of the two
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(0, 1));
    EXPECT_TRUE(Logged("dblclk 0,1 data 0 id 1020")) << ::testing::PrintToString(*screen.log);
}

TEST_F(ListTest, OperateControlsReportOnlyWithASink)
{
    Columns(3);
    Row(L"r0", {L"a"});
    // A second list without a sink, built in the same screen, is the comparison.
    auto* quiet = static_cast<CSFQTListCtrl*>(CreateSFListCtrl(nullptr));
    quiet->Create(0, RECT{0, 0, 400, 300}, &screen, 7, true);
    quiet->InsertColumn(0, L"a", 0, -1, -1);
    quiet->InsertColumn(1, L"b", 0, -1, -1);
    quiet->InsertItem(0, L"x");
    for (CSFQTListCtrl* l : {list, quiet}) {
        auto* button = new CSFQTButton(nullptr);
        button->Create(L"op", 0x10000000, RECT{0, 0, 20, 20}, &screen, 900);
        l->AddOperateCtrl(0, 1, 2, 2, button);
        screen.log->clear();
        Press(button);
        const bool commanded = Logged("cmd 900 id 900");
        // Only the list with a sink turns the press into command 900.
        EXPECT_EQ(commanded, l == list);
    }
}

TEST_F(ListTest, OnlyTheFirstRowOfASelectionIsUsed)
{
    Columns(2);
    for (int r = 0; r < 8; ++r)
        Row(L"r" + std::to_wstring(r));
    int rows[] = {4, 6};
    list->SetItemSelected(rows, 2, true);
    std::set<int> selected;
    list->GetSelectRow(selected);
    // Of the two rows given, only the first (4) is selected.
    EXPECT_EQ(selected, (std::set<int>{4}));
    // A null row array leaves the current selection unchanged.
    list->SetItemSelected(nullptr, 1, true);
    selected.clear();
    list->GetSelectRow(selected);
    EXPECT_EQ(selected, (std::set<int>{4}));
}

TEST_F(ListTest, ReAddingAButtonKeepsOneEntry)
{
    Columns(3);
    Row(L"r0");
    ImageButtonStyle style;
    list->AddOneOperateBtn(0, 2, 321, L"tip", style, 20, 20, 4);
    // Adding the same id again replaces the button rather than adding a second one.
    list->AddOneOperateBtn(0, 2, 321, L"tip", style, 20, 20, 4);
    EXPECT_EQ(list->CellButtonCount(0, 321), 1);
    list->DeleteOneOperateBtn(0, 2, 321);
    EXPECT_EQ(list->CellButtonCount(0, 321), 0);
    // Deleting the only button also removes the cell's widget.
    EXPECT_EQ(list->indexWidget(list->model()->index(0, 2)), nullptr);
}

TEST_F(ListTest, ProgressAndEditCellsAreFoundByRow)
{
    Columns(8);
    Row(L"r0");
    Row(L"r1");
    ImageProgressCtrlStyle bar;
    list->SetItemProgress(1, 6, 1113, bar);
    list->SetProgress(1, 40, 1113);
    // Row 0 has no bar, so this call must change nothing and must not fail.
    list->SetProgress(0, 90, 1113); // no bar there
    auto* progress = list->indexWidget(list->model()->index(1, 6))->findChild<CSFQTProgressCtrl*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->GetPos(), 40);

    list->SetItemEditCtrl(1, 5, 0);
    wchar_t buf[16] = L"held";
    // With the trailing 0 the text goes through the edit field. A new field reads "0" (length 1),
    // and after writing it reads "123" (length 3).
    EXPECT_EQ(list->GetItemText(1, 5, buf, 16, 0), 1);
    EXPECT_EQ(std::wstring(buf), L"0");
    EXPECT_EQ(list->SetItemText(1, 5, L"123", 0), 1);
    EXPECT_EQ(list->GetItemText(1, 5, buf, 16, 0), 3);
    EXPECT_EQ(std::wstring(buf), L"123");
    wcscpy(buf, L"held");
    // A row without a field leaves the buffer as it was and returns 4, the length of "held".
    EXPECT_EQ(list->GetItemText(0, 5, buf, 16, 0), 4) << "a row without an edit field leaves the buffer";
}

// ---------------------------------------------------------------------------
// Alarm-setting cells

class AlarmTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        Columns(6);
        std::wstring items[8];
        for (int i = 0; i < 8; ++i)
            items[i] = L"item" + std::to_wstring(i);
        ImageComboBoxStyle style;
        for (int r = 0; r < 2; ++r) {
            Row(L"in" + std::to_wstring(r));
            for (int kind = 0; kind < 5; ++kind)
                list->SetItemComboBox(r, kind + 1, kind, r, style, nullptr, nullptr, items);
        }
    }
    CSFQTComboBox* Combo(int row, int kind) const
    {
        // The cell widget must exist, which it does for the two rows built in SetUp.
        return list->indexWidget(list->model()->index(row, kind + 1))->findChild<CSFQTComboBox*>();
    }
    // As the user would choose: the combo reports the change itself.
    void Choose(int row, int kind, int index) { Combo(row, kind)->setCurrentIndex(index); }
};

TEST_F(AlarmTest, CellsStartAsTheKindsSay)
{
    // The kinds start with 8, 2, 4, 6 and 6 entries. Kind 1 starts at index 1, and kinds 3 and 4
    // start disabled.
    EXPECT_EQ(Combo(0, 0)->count(), 8);
    EXPECT_EQ(Combo(0, 1)->count(), 2);
    EXPECT_EQ(Combo(0, 1)->GetCurSel(), 1);
    EXPECT_EQ(Combo(0, 2)->count(), 4);
    EXPECT_TRUE(Combo(0, 2)->isEnabled());
    for (int kind : {3, 4}) {
        EXPECT_EQ(Combo(0, kind)->count(), 6);
        EXPECT_FALSE(Combo(0, kind)->isEnabled());
    }
}

TEST_F(AlarmTest, RulesTable)
{
    // Start: Type 0, Status s0, both delays at d0 (enabled when s0 is 1); then the
    // user picks index v in one combo; the row's Status and delays end as given.
    struct Case {
        const char* name;
        int type, s0, d0;
        int kind, v;
        int status, statusOn, enDelay, exDelay, delaysOn;
    } cases[] = {
        {"type 7 resets status and delays", 0, 1, 3, 0, 7, 0, 0, 0, 0, 0},
        {"type 3 with status 1 falls back", 0, 1, 3, 0, 3, 0, 1, 0, 0, 0},
        {"type 3 with status 2 keeps all", 0, 2, 0, 0, 3, 2, 1, 0, 0, 0},
        {"another type enables status", 7, 0, 0, 0, 2, 0, 1, 0, 0, 0},
        {"status 1 enables delays at 2", 0, 0, 0, 2, 1, 1, 1, 2, 2, 1},
        {"status 1 under type 3 bounces", 3, 0, 0, 2, 1, 0, 1, 0, 0, 0},
        {"status 2 resets delays", 0, 1, 4, 2, 2, 2, 1, 0, 0, 0},
        {"endelay 0 turns the alarm off", 0, 1, 4, 3, 0, 0, 1, 0, 0, 0},
        {"exdelay 0 turns the alarm off", 0, 1, 4, 4, 0, 0, 1, 0, 0, 0},
        {"endelay 5 changes nothing else", 0, 1, 4, 3, 5, 1, 1, 5, 4, 1},
    };
    for (const Case& c : cases) {
        // Only rows 0 and 1 get values; the other six entries of each array are zero.
        int type[8] = {c.type, c.type}, kind1[8] = {1, 1}, status[8] = {c.s0, c.s0}, en[8] = {c.d0, c.d0},
            ex[8] = {c.d0, c.d0};
        list->SetAlarmInfomation(type, kind1, status, en, ex);
        // The log is cleared after the setup, so only the user's change is heard.
        screen.log->clear();
        Choose(1, c.kind, c.v);
        // The alarm row follows the row that was changed.
        EXPECT_EQ(list->AlarmRow(), 1) << c.name;
        EXPECT_EQ(Combo(1, 2)->GetCurSel(), c.status) << c.name;
        EXPECT_EQ(Combo(1, 2)->isEnabled(), c.statusOn != 0) << c.name;
        EXPECT_EQ(Combo(1, 3)->GetCurSel(), c.enDelay) << c.name;
        EXPECT_EQ(Combo(1, 4)->GetCurSel(), c.exDelay) << c.name;
        EXPECT_EQ(Combo(1, 3)->isEnabled(), c.delaysOn != 0) << c.name;
        EXPECT_EQ(Combo(1, 4)->isEnabled(), c.delaysOn != 0) << c.name;
        // Row 0 is another alarm input and keeps its values.
        EXPECT_EQ(Combo(0, 2)->GetCurSel(), c.s0) << c.name;
        // The screen hears exactly the user's change.
        const unsigned bases[] = {0x30000000u, 0x40000000u, 0x50000000u, 0x70000000u, 0x80000000u};
        // The select id is the kind's base plus the row: kind 2 gives 0x50000001, so the entry
        // reads "select 1342177281 <v>".
        const std::string heard = "select " + std::to_string(static_cast<int>(bases[c.kind] + 1)) + " " +
                                  std::to_string(c.v);
        EXPECT_EQ(*screen.log, std::vector<std::string>{heard}) << c.name;
    }
}

TEST_F(AlarmTest, KindOneChangeOnlyMovesTheAlarmRow)
{
    Choose(1, 2, 1);
    ASSERT_EQ(list->AlarmRow(), 1);
    Choose(0, 1, 0);
    EXPECT_EQ(list->AlarmRow(), 0);
    // Changing kind 1 on row 0 only moves the alarm row; row 1's delay, set to 2 by the status
    // choice, stays as it was.
    EXPECT_EQ(Combo(1, 3)->GetCurSel(), 2) << "no rule ran";
}

TEST_F(AlarmTest, SetAndGetExchangeArraysByPosition)
{
    int type[8] = {7, 1}, kind1[8] = {0, 1}, status[8] = {1, 2}, en[8] = {3, 1}, ex[8] = {4, 5};
    list->SetAlarmInfomation(type, kind1, status, en, ex);
    // Type 7 with status 1: no rule runs, Status is off but both delays are on.
    EXPECT_FALSE(Combo(0, 2)->isEnabled());
    EXPECT_TRUE(Combo(0, 3)->isEnabled());
    EXPECT_FALSE(Combo(1, 3)->isEnabled());
    list->GetAlarmInfo();
    // Get reports eight values per array by row position; rows without cells read 0.
    EXPECT_EQ(sink.lastAlarm[0], (std::vector<int>{7, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sink.lastAlarm[1], (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sink.lastAlarm[2], (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sink.lastAlarm[3], (std::vector<int>{3, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sink.lastAlarm[4], (std::vector<int>{4, 5, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AlarmTest, MoreRowsThanTheArraysHoldAreLeftOut)
{
    std::wstring items[8];
    ImageComboBoxStyle style;
    for (int r = 2; r < 10; ++r) {
        Row(L"in" + std::to_wstring(r));
        // Eight more rows get a Type cell, ten in all.
        list->SetItemComboBox(r, 1, 0, r, style, nullptr, nullptr, items);
    }
    int type[8] = {1, 2, 3, 4, 5, 6, 7, 1}, zero[8] = {};
    list->SetAlarmInfomation(type, zero, zero, zero, zero); // ten Type cells, eight values
    // Row 7 takes type[7] = 1, while rows 8 and 9 get no value from the arrays.
    EXPECT_EQ(Combo(7, 0)->GetCurSel(), 1);
    list->GetAlarmInfo();
    EXPECT_EQ(sink.lastAlarm[0].size(), 8u);
    EXPECT_EQ(sink.lastAlarm[0][7], 1);
}

TEST(AlarmEmpty, NoCellsReportZeros)
{
    // Outside the fixture the application must be created directly. The list is never Created, so
    // it has no cells and every reported value is 0.
    SFListTestApp();
    std::vector<std::string> log;
    SFRecordingListSink sink(&log);
    std::unique_ptr<CSFListCtrl> list(CreateSFListCtrl(&sink));
    list->GetAlarmInfo();
    for (const auto& values : sink.lastAlarm)
        EXPECT_EQ(values, std::vector<int>(8, 0));
}

} // namespace

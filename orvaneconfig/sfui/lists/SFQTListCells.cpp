// Cell widgets of the list control and the bookkeeping that maps them to rows.
#include <algorithm>
#include <vector>

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include "SFQTListCells.h"
#include "SFQTListCtrl.h"
#include "SFTraceLog.h"
#include "backend/SFQTChrome.h"
#include "backend/SFQTView.h"
#include "pictures/SFQTPictureCtrl.h"

namespace {

// The entries of one row, moved out of a row-keyed multimap in their order.
template <class Map> std::vector<typename Map::mapped_type> TakeRow(Map& map, int row)
{
    // For a multimap, equal_range yields the row's entries in insertion order. Handing back a
    // separate vector lets callers build cells that add to this same map while they loop.
    auto range = map.equal_range(row);
    std::vector<typename Map::mapped_type> taken;
    for (auto it = range.first; it != range.second; ++it)
        taken.push_back(std::move(it->second));
    map.erase(range.first, range.second);
    return taken;
}

// Moves every entry to the row to() gives; a negative answer drops it.
template <class K, class To> void RemapRowValues(QMap<K, int>& map, const To& to)
{
    // erase returns the following iterator, so dropping an entry never skips the next one.
    for (auto it = map.begin(); it != map.end();) {
        const int row = to(it.value());
        if (row < 0) {
            it = map.erase(it);
        } else {
            // Only the value changes, so the map's key order is untouched.
            it.value() = row;
            ++it;
        }
    }
}

// The same for a row-keyed std::map or multimap: its nodes are moved, not copied, and keep
// their order among equal rows; gone(value) is called for an entry dropped.
template <class Map, class To, class Gone> void RekeyRows(Map& map, const To& to, const Gone& gone)
{
    // Put back in the order of their new rows, each at the end: inserting each node at its
    // own place searched the whole tree for every entry after a sort.
    std::vector<typename Map::node_type> nodes;
    // Each pair holds a new row and the node's place in nodes. Sorting these pairs leaves the
    // nodes themselves where they are.
    std::vector<std::pair<int, size_t>> order;
    nodes.reserve(map.size());
    order.reserve(map.size());
    while (!map.empty()) {
        // Every node is taken out before keys change, so no node sits among stale keys while
        // others are renumbered.
        auto node = map.extract(map.begin());
        const int row = to(node.key());
        if (row < 0) {
            gone(node.mapped());
            continue;
        }
        node.key() = row;
        order.emplace_back(row, nodes.size());
        nodes.push_back(std::move(node));
    }
    // stable_sort keeps the extraction order, which is the old map order, among nodes that land on
    // the same row. Entries of old rows 5 and 7 both sent to row 5 keep row 5's first.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Rows arrive in ascending order, so inserting with end() as the hint puts each node in place
    // without a search.
    for (const auto& entry : order)
        map.insert(map.end(), std::move(nodes[entry.second]));
}

template <class V, class To> void RemapRowKeys(QMap<int, V>& map, const To& to)
{
    // A fresh map is built because QMap keys cannot change in place. If two old rows map to the
    // same new row, insert replaces, so the later old row's value wins.
    QMap<int, V> moved;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int row = to(it.key());
        if (row >= 0)
            moved.insert(row, it.value());
    }
    map.swap(moved);
}

// Each widget's row taken from the row of the container it sits in; entries
// whose container is in no cell any more are dropped.
template <class K> void RowsFromContainers(QMap<K, int>& map, const QHash<const QWidget*, int>& rows)
{
    for (auto it = map.begin(); it != map.end();) {
        const auto found = rows.constFind(static_cast<const QWidget*>(it.key())->parentWidget());
        if (found == rows.constEnd()) {
            it = map.erase(it);
        } else {
            it.value() = found.value();
            ++it;
        }
    }
}

// self says whether the stored widget is itself a cell container (check views) or sits inside one
// (combos). Widgets found in no cell are dropped.
template <class V> void KeysFromContainers(QMap<int, V*>& map, const QHash<const QWidget*, int>& rows, bool self)
{
    QMap<int, V*> moved;
    for (V* w : map) {
        const QWidget* container = self ? static_cast<const QWidget*>(w) : static_cast<const QWidget*>(w)->parentWidget();
        const auto found = rows.constFind(container);
        if (found != rows.constEnd())
            moved.insert(found.value(), w);
    }
    map.swap(moved);
}

// The cell of every record of a row-keyed map, marked so that it can be found again
// after the table reordered its rows.
template <class Map> std::vector<QPersistentModelIndex> MarkCells(const QAbstractItemModel* model, const Map& map)
{
    // One mark per record, in the map's iteration order. FollowCells pairs marks back to records
    // by that order.
    std::vector<QPersistentModelIndex> marks;
    marks.reserve(map.size());
    for (const auto& entry : map)
        marks.emplace_back(model->index(entry.first, entry.second.col));
    return marks;
}

// Moves every record to the row its marked cell went to; gone(record) is called for a
// record whose cell left the table.
template <class Map, class Gone>
void FollowCells(Map& map, const std::vector<QPersistentModelIndex>& marks, const Gone& gone)
{
    // A size mismatch means the map changed between marking and following. Pairing would then be
    // wrong, so nothing moves.
    if (marks.size() != map.size())
        return;
    Map moved;
    size_t i = 0;
    for (auto& entry : map) {
        const QPersistentModelIndex& mark = marks[i++];
        // A persistent index becomes invalid when its row leaves the model, and otherwise follows
        // the row through a sort.
        if (mark.isValid())
            moved.emplace(mark.row(), entry.second);
        else
            gone(entry.second);
    }
    map.swap(moved);
}

} // namespace

// ---------------------------------------------------------------------------
// Containers and bookkeeping

CSFQTView* CSFQTListCtrl::NewContainer(bool listIsSink)
{
    // With listIsSink the list receives the container's events; otherwise the container has no
    // sink.
    auto* view = new CSFQTView(listIsSink ? static_cast<ISFViewEvent*>(this) : nullptr);
    view->setParent(this);
    view->SetBGClr(-1);
    return view;
}

void CSFQTListCtrl::SetCellContainer(int row, int col, CSFQTView* view)
{
    // A record still waiting to build into this cell is dropped, so it cannot later replace the
    // container set here.
    DropPendingCheck(row, col);
    DropPendingButtons(row, col);
    // Remembers which columns ever held widgets, so PlaceVisibleCells and RenumberFromContainers
    // scan only those.
    m_setWidgetColumns.insert(col);
    const QModelIndex index = model()->index(row, col);
    // The place from the header, not visualRect(): that would run the table's
    // whole pending layout once per added row. The container stands there before the
    // view shows it: shown anywhere else (at the top left) it would make the view
    // repaint, walking every cell widget, once per added row.
    const QRect place(columnViewportPosition(col), rowViewportPosition(row), columnWidth(col), rowHeight(row));
    view->setGeometry(place);
    // setIndexWidget moves the container into the viewport, and the table deletes the cell's
    // previous widget.
    setIndexWidget(index, view);
    // Only the cells in sight are shown: Qt clips every shown child against its
    // shown siblings, which makes thousands of shown cells slow to add and scroll.
    if (view->parentWidget() != viewport())
        return;
    // Reached only once the table has taken the container into its viewport.
    view->setGeometry(place);
    // Cells placed in sight join m_shownCells, so the next PlaceVisibleCells hides them when they
    // scroll away.
    if (place.intersects(viewport()->rect()))
        m_shownCells.append(view);
    else
        view->hide();
}

void CSFQTListCtrl::RemoveCellWidget(int row, int col)
{
    DropPendingCheck(row, col);
    DropPendingButtons(row, col);
    // Clearing the index widget lets the table delete the old container. Its tracked children's
    // destroyed handlers then clear them from the maps.
    setIndexWidget(model()->index(row, col), nullptr);
}

void CSFQTListCtrl::updateEditorGeometries()
{
    // Replaces the table's placement of every index widget with placing only the rows in sight.
    PlaceVisibleCells();
}

void CSFQTListCtrl::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    // The base class scrolls first so rowAt reads the new positions.
    PlaceVisibleCells();
}

void CSFQTListCtrl::PlaceVisibleCells()
{
    QList<QPointer<QWidget>> shown;
    const QRect area = viewport()->rect();
    const int count = rowCount();
    // Nothing is placed when the table is empty, or when it has no widget column and no record
    // waiting to build.
    if (count > 0
        && (!m_setWidgetColumns.isEmpty() || !m_mapRowChecks.empty() || !m_mapPendingButtons.empty()
            || !m_mapPendingOperate.empty() || !m_mapPendingCtrls.empty())) {
        // rowAt gives -1 outside the rows. A missing first row falls back to 0 and a missing last
        // row to the last row, so a tall view over 10 rows covers rows 0 to 9.
        int first = rowAt(area.top());
        int last = rowAt(area.bottom());
        first = first < 0 ? 0 : first;
        last = last < 0 ? count - 1 : last;
        // Pending checks and buttons in range are built first, so their containers exist when the
        // loop below shows them.
        BuildChecksInSight(first, last);
        BuildButtonsInSight(first, last);
        for (int r = first; r <= last; ++r) {
            for (int c : m_setWidgetColumns) {
                const QModelIndex index = model()->index(r, c);
                QWidget* w = indexWidget(index);
                if (!w)
                    continue;
                // Here the full visualRect is affordable, because only rows in sight are placed.
                w->setGeometry(visualRect(index));
                w->show();
                shown.append(w);
            }
        }
    }
    // QPointer reads null for containers deleted since the last pass, so those are skipped.
    for (const QPointer<QWidget>& w : m_shownCells) {
        if (w && !shown.contains(w))
            w->hide();
    }
    // Replaced rather than merged, so the list holds only what is shown now.
    m_shownCells = shown;
}

QWidget* CSFQTListCtrl::CheckAllView() const
{
    return m_pHeaderCheckView;
}

void CSFQTListCtrl::Track(QObject* widget)
{
    // The property marks a widget already connected, so tracking it twice still gives one
    // destroyed handler.
    if (widget->property("sfListTracked").toBool())
        return;
    widget->setProperty("sfListTracked", true);
    // The handler belongs to m_pTracker's connection and stops when that object goes.
    connect(widget, &QObject::destroyed, m_pTracker, [this](QObject* gone) { OnCellWidgetDestroyed(gone); });
}

void CSFQTListCtrl::OnCellWidgetDestroyed(QObject* widget)
{
    // A widget that left with its cell must never be reached through the maps.
    const auto button = m_mapCellButtons.find(widget);
    if (button != m_mapCellButtons.end()) {
        // The row lookup is updated before the map entry that holds the row goes.
        m_buttonRows.Remove(button.value(), widget);
        m_mapCellButtons.erase(button);
    }
    m_hashCellIds.remove(widget);
    // Only a box recorded as built is searched for, and at most one record holds it.
    if (m_setBuiltChecks.remove(widget)) {
        for (auto it = m_mapRowChecks.begin(); it != m_mapRowChecks.end(); ++it) {
            if (static_cast<QObject*>(static_cast<QWidget*>(it->second.box)) == widget) {
                m_mapRowChecks.erase(it);
                break;
            }
        }
    }
    // Value maps may hold the widget under several keys, so every match is removed. Key maps hold
    // it at most once, so dropKey stops at the first.
    auto dropValue = [widget](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (static_cast<QObject*>(static_cast<QWidget*>(it.value())) == widget)
                it = map.erase(it);
            else
                ++it;
        }
    };
    auto dropKey = [widget](auto& map) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (static_cast<QObject*>(static_cast<QWidget*>(it.key())) == widget) {
                map.erase(it);
                return;
            }
        }
    };
    // Progress bars leave through their own connection (DropProgress).
    dropKey(m_mapEditCells);
    // The check-view set tells quickly whether the value search is needed at all.
    if (m_setCheckViews.remove(widget))
        dropValue(m_mapCheckViews);
    dropValue(m_mapTypeCombos);
    dropValue(m_mapKind1Combos);
    dropValue(m_mapStatusCombos);
    dropValue(m_mapEnDelayCombos);
    dropValue(m_mapExDelayCombos);
    // Operate keys are heap objects owned by m_mapOperateCtrls, so they are deleted with their
    // entry. The row lookup is invalidated rather than patched.
    if (m_setOperateButtons.remove(widget)) {
        m_operateRows.Invalidate();
        for (auto it = m_mapOperateCtrls.begin(); it != m_mapOperateCtrls.end();) {
            if (static_cast<QObject*>(static_cast<QWidget*>(it.value())) == widget) {
                delete it.key();
                it = m_mapOperateCtrls.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The header box can go with its container. The pointer is cleared so SetAllCheck and the
    // click handlers skip it.
    if (widget == static_cast<QObject*>(static_cast<QWidget*>(m_pCheckAll)))
        m_pCheckAll = nullptr;
}

void CSFQTListCtrl::DropProgress(CSFQTProgressCtrl* bar)
{
    // bar is only a key here: the widget is being destroyed.
    const auto found = m_mapProgress.find(bar);
    if (found == m_mapProgress.end())
        return;
    // Removed from the row lookup under its stored row, which RemapRows and RenumberFromContainers
    // keep current.
    m_progressRows.Remove(found.value(), bar);
    m_mapProgress.erase(found);
}

CSFQTProgressCtrl* CSFQTListCtrl::FindProgress(int row, int id)
{
    // A pending operate cell that would hold this bar is built first, so the look-up sees it.
    BuildPendingWith(row, id, true);
    // The first in map order, as every look-up by row and id takes it.
    CSFQTProgressCtrl* first = nullptr;
    for (CSFQTProgressCtrl* bar : m_progressRows.Of(row, m_mapProgress)) {
        // m_mapProgress is keyed by pointer, so the lowest address among the row's bars with this
        // id is the first in map order.
        if (m_hashCellIds.value(bar) == id && (!first || bar < first))
            first = bar;
    }
    return first;
}

QList<OperateCtrlKey*> CSFQTListCtrl::OperateKeysOfRow(int row)
{
    // The lambda gives each entry's row and key for the lookup to index.
    return m_operateRows.Of(row, m_mapOperateCtrls, [](auto it) { return std::make_pair(it.key()->nRow, it.key()); });
}

CSFQTButton* CSFQTListCtrl::FindOperate(int row, int col, int id)
{
    for (OperateCtrlKey* key : OperateKeysOfRow(row)) {
        if (key->nCtrlId == id && key->nCol == col)
            return m_mapOperateCtrls.value(key);
    }
    return nullptr;
}

void CSFQTListCtrl::InvalidateRowLookups()
{
    // Each lookup caches entries per row. Any renumbering makes them stale, so all three are
    // dropped together.
    m_buttonRows.Invalidate();
    m_progressRows.Invalidate();
    m_operateRows.Invalidate();
}

void CSFQTListCtrl::RemapRows(const std::function<int(int)>& to)
{
    // Invalidated first, since every map below may change rows.
    InvalidateRowLookups();
    RemapRowValues(m_mapCellButtons, to);
    // A dropped check whose box was built is also removed from m_setBuiltChecks, so
    // OnCellWidgetDestroyed will not search for it.
    RekeyRows(m_mapRowChecks, to, [this](const RowCheckCell& cell) {
        if (cell.box)
            m_setBuiltChecks.remove(static_cast<QWidget*>(cell.box));
    });
    // Pending records hold no widgets, so dropping one needs nothing more.
    auto keep = [](const auto&) {};
    RekeyRows(m_mapPendingButtons, to, keep);
    RekeyRows(m_mapPendingOperate, to, keep);
    RekeyRows(m_mapPendingCtrls, to, keep);
    RemapRowValues(m_mapProgress, to);
    RemapRowValues(m_mapEditCells, to);
    RemapRowKeys(m_mapCheckViews, to);
    RemapRowKeys(m_mapTypeCombos, to);
    RemapRowKeys(m_mapKind1Combos, to);
    RemapRowKeys(m_mapStatusCombos, to);
    RemapRowKeys(m_mapEnDelayCombos, to);
    RemapRowKeys(m_mapExDelayCombos, to);
    for (auto it = m_mapOperateCtrls.begin(); it != m_mapOperateCtrls.end();) {
        OperateCtrlKey* key = it.key();
        const int row = to(key->nRow);
        if (row < 0) {
            // The map owns its keys, so a key whose row leaves is deleted here.
            delete key;
            it = m_mapOperateCtrls.erase(it);
        } else {
            key->nRow = row;
            ++it;
        }
    }
}

void CSFQTListCtrl::ForgetRows(int first, int count)
{
    if (count <= 0)
        return;
    // Rows before first stay, the removed run maps to -1, and later rows shift up. With first 3
    // and count 2, row 2 stays, rows 3 and 4 go, and row 6 becomes 4.
    RemapRows([first, count](int row) { return row < first ? row : row < first + count ? -1 : row - count; });
}

void CSFQTListCtrl::RemoveRowSet(const std::set<int>& rows)
{
    std::vector<int> gone;
    // A std::set gives ascending, unique rows. Rows outside the table are ignored.
    for (int r : rows) {
        if (r >= 0 && r < rowCount())
            gone.push_back(r);
    }
    if (gone.empty())
        return;
    // Whole runs at a time, from the last run up, so earlier row numbers hold.
    size_t end = gone.size();
    // Runs are gathered from the end backwards. Rows {1,2,5,6,7} make two calls: 5 to 7 first,
    // then 1 to 2.
    while (end > 0) {
        size_t begin = end - 1;
        while (begin > 0 && gone[begin - 1] == gone[begin] - 1)
            --begin;
        model()->removeRows(gone[begin], static_cast<int>(end - begin));
        end = begin;
    }
    // lower_bound counts the removed rows before each survivor, and the survivor moves up by that
    // count. With {1,2,5,6,7} removed, row 4 becomes 2 and row 8 becomes 3.
    RemapRows([&gone](int row) {
        const auto at = std::lower_bound(gone.begin(), gone.end(), row);
        if (at != gone.end() && *at == row)
            return -1;
        return row - static_cast<int>(at - gone.begin());
    });
}

bool CSFQTListCtrl::HasRowRecords() const
{
    // True when any row-keyed record exists, pending or built, in any of the maps RemapRows
    // renumbers.
    return !m_mapRowChecks.empty() || !m_mapPendingButtons.empty() || !m_mapPendingOperate.empty()
        || !m_mapPendingCtrls.empty() || !m_mapCellButtons.isEmpty() || !m_mapProgress.isEmpty()
        || !m_mapEditCells.isEmpty() || !m_mapCheckViews.isEmpty() || !m_mapOperateCtrls.isEmpty()
        || !m_mapTypeCombos.isEmpty() || !m_mapKind1Combos.isEmpty() || !m_mapStatusCombos.isEmpty()
        || !m_mapEnDelayCombos.isEmpty() || !m_mapExDelayCombos.isEmpty();
}

std::vector<const QTableWidgetItem*> CSFQTListCtrl::RowItems() const
{
    const int rows = rowCount();
    const int cols = columnCount();
    // One item per row, taken from the first column that has one. It identifies the row across a
    // sort.
    std::vector<const QTableWidgetItem*> items(static_cast<size_t>(rows), nullptr);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols && !items[r]; ++c)
            items[r] = item(r, c);
        // A row with no item cannot be followed, so the whole result is empty.
        if (!items[r])
            return {};
    }
    return items;
}

std::vector<int> CSFQTListCtrl::RowsAfterSort(const std::vector<const QTableWidgetItem*>& before) const
{
    // before must come from RowItems with the current row count; any other input gives an empty
    // result.
    if (before.empty() || static_cast<int>(before.size()) != rowCount())
        return {};
    QHash<const QTableWidgetItem*, int> oldRow;
    oldRow.reserve(static_cast<int>(before.size()));
    for (size_t r = 0; r < before.size(); ++r)
        oldRow.insert(before[r], static_cast<int>(r));
    const std::vector<const QTableWidgetItem*> after = RowItems();
    if (after.size() != before.size())
        return {};
    std::vector<int> moved(before.size(), -1);
    for (size_t r = 0; r < after.size(); ++r) {
        const auto found = oldRow.constFind(after[r]);
        // An item that was not there before, or an old row claimed twice, means rows cannot be
        // matched one to one. The result is then empty.
        if (found == oldRow.constEnd() || moved[found.value()] != -1)
            return {};
        // moved[old] holds the new row: three rows reversed by a sort give {2, 1, 0}.
        moved[found.value()] = static_cast<int>(r);
    }
    return moved;
}

void CSFQTListCtrl::RenumberAfterSort(const std::vector<int>& moved)
{
    // Rows outside the vector are dropped.
    RemapRows([&moved](int row) { return row >= 0 && row < static_cast<int>(moved.size()) ? moved[row] : -1; });
}

void CSFQTListCtrl::RenumberFromContainers()
{
    // Without widget columns there are no containers to read rows back from.
    if (m_setWidgetColumns.isEmpty())
        return;
    QHash<const QWidget*, int> rows;
    const int count = rowCount();
    rows.reserve(count * m_setWidgetColumns.size());
    for (int c : m_setWidgetColumns) {
        // Maps each container to the row it sits in now, so after the table moved its index
        // widgets every record's row can be read from its container.
        for (int r = 0; r < count; ++r) {
            if (const QWidget* w = indexWidget(model()->index(r, c)))
                rows.insert(w, r);
        }
    }
    InvalidateRowLookups();
    RowsFromContainers(m_mapCellButtons, rows);
    RowsFromContainers(m_mapProgress, rows);
    RowsFromContainers(m_mapEditCells, rows);
    KeysFromContainers(m_mapCheckViews, rows, true);
    KeysFromContainers(m_mapTypeCombos, rows, false);
    KeysFromContainers(m_mapKind1Combos, rows, false);
    KeysFromContainers(m_mapStatusCombos, rows, false);
    KeysFromContainers(m_mapEnDelayCombos, rows, false);
    KeysFromContainers(m_mapExDelayCombos, rows, false);
    for (auto it = m_mapOperateCtrls.begin(); it != m_mapOperateCtrls.end();) {
        // Operate buttons sit inside containers, so their row comes from their parent. Keys whose
        // container left the table are deleted.
        const auto found = rows.constFind(static_cast<QWidget*>(it.value())->parentWidget());
        if (found == rows.constEnd()) {
            delete it.key();
            it = m_mapOperateCtrls.erase(it);
        } else {
            it.key()->nRow = found.value();
            ++it;
        }
    }
}

std::vector<QPersistentModelIndex> CSFQTListCtrl::MarkCheckCells() const
{
    // Call before the table reorders rows, and pass the result to FollowCheckCells afterwards
    // without changing m_mapRowChecks in between.
    return MarkCells(model(), m_mapRowChecks);
}

void CSFQTListCtrl::FollowCheckCells(const std::vector<QPersistentModelIndex>& marks)
{
    FollowCells(m_mapRowChecks, marks, [this](const RowCheckCell& cell) {
        // A dropped record's built box is forgotten as in RemapRows.
        if (cell.box)
            m_setBuiltChecks.remove(static_cast<QWidget*>(cell.box));
    });
}

int CSFQTListCtrl::CellButtonCount(int row, int id) const
{
    // The row's pending cells are built first so their buttons are counted.
    BuildPendingCells(row);
    int n = 0;
    for (auto it = m_mapCellButtons.cbegin(); it != m_mapCellButtons.cend(); ++it)
        n += it.value() == row && m_hashCellIds.value(it.key()) == id;
    return n;
}

QWidget* CSFQTListCtrl::CellWidget(int row, int col) const
{
    BuildPendingCells(row);
    // Built first so the widget returned is the one a pending record would have put there.
    return indexWidget(model()->index(row, col));
}

QList<QObject*> CSFQTListCtrl::ButtonsOfRow(int row, int id) const
{
    // Described buttons are never cell buttons: they may wait.
    BuildPendingWith(row, id, false);
    // Returns every cell button of the row whatever its id; callers filter by id.
    return m_buttonRows.Of(row, m_mapCellButtons);
}

CSFQTButton* CSFQTListCtrl::FindCellButton(int row, int id) const
{
    // The first in map order, as every look-up by row and id takes it.
    CSFQTButton* first = nullptr;
    for (QObject* w : ButtonsOfRow(row, id)) {
        // The map is keyed by pointer, so the lowest address is the first in map order, the same
        // choice FindProgress makes.
        if (m_hashCellIds.value(w) == id && (!first || w < static_cast<QObject*>(first)))
            first = qobject_cast<CSFQTButton*>(w);
    }
    return first;
}

void CSFQTListCtrl::DropCellButtons(int row, int id1, int id2)
{
    // id2's pending records are built here, and ButtonsOfRow builds id1's. No pending record can
    // later recreate a button dropped below.
    BuildPendingWith(row, id2, false);
    for (QObject* w : ButtonsOfRow(row, id1)) {
        const int id = m_hashCellIds.value(w);
        if (id == id1 || id == id2) {
            // Only the records go. The widgets stay in their container until the cell is replaced.
            m_mapCellButtons.remove(w);
            m_buttonRows.Remove(row, w);
        }
    }
}

// ---------------------------------------------------------------------------
// Buttons

CSFQTButton* CSFQTListCtrl::NewCellButton(CSFQTView* view, int row, const wchar_t* caption, const wchar_t* tip,
                                          int id, ImageButtonStyle& style, int w, int h, int y)
{
    // Created without a parent; Create is handed the container view.
    auto* button = new CSFQTButton(nullptr);
    button->Create(caption, 0x10010000, RECT{0, 0, w, h}, view, static_cast<unsigned>(id));
    button->setGeometry(0, y, w, h);
    button->SetSkin(&style);
    button->SetToolTipText(tip);
    // Recorded by id, by row and in the row lookup, and tracked, so clicks and look-ups find it
    // and its destruction clears it.
    m_hashCellIds.insert(button, id);
    m_mapCellButtons.insert(button, row);
    m_buttonRows.Add(row, button);
    Track(button);
    view->m_nRowTop = y;
    view->PlaceWidget(button);
    connect(button, &QAbstractButton::clicked, this, &CSFQTListCtrl::OnClicked);
    return button;
}

void CSFQTListCtrl::TrackProgress(CSFQTProgressCtrl* bar, int row)
{
    m_mapProgress.insert(bar, row);
    m_progressRows.Add(row, bar);
    Track(bar);
    // A bar has a second destroyed handler, DropProgress; OnCellWidgetDestroyed leaves bars to it.
    connect(bar, &QObject::destroyed, m_pTracker, [this, bar] { DropProgress(bar); });
}

CSFQTProgressCtrl* CSFQTListCtrl::NewCellProgress(CSFQTView* view, int row, unsigned id, int w, int h)
{
    auto* bar = new CSFQTProgressCtrl(this);
    bar->Create(0x10000000, RECT{0, 0, w, h}, view, id);
    bar->SetPos(0);
    bar->ModifyStyleEx(0x20000, 0, 0x20);
    m_hashCellIds.insert(bar, static_cast<int>(id));
    TrackProgress(bar, row);
    return bar;
}

namespace {

constexpr int kOperateBarId = 1113;
constexpr int kOperateBarColumn = 7;
// AddOperateBtnEx's cells have a thin bar in the download and result columns, and the small
// result button in the result column.
constexpr int kExDownloadColumn = 7;
constexpr int kExResultColumn = 8;
constexpr int kExDownloadBarId = 1186;
constexpr int kExResultButtonId = 1156;
constexpr int kExBarHeight = 5;
constexpr int kExResultButtonSize = 16;
constexpr size_t kOperateSpecsKept = 8;
// A new bar's range: a value outside it leaves the bar as it was.
constexpr int kBarMin = 0;
constexpr int kBarMax = 100;

} // namespace

std::array<CSFQTListCtrl::OperatePart, CSFQTListCtrl::kOperateParts> CSFQTListCtrl::PartsOf(const OperateCellSpec& spec,
                                                                                            int col)
{
    // The main button exists only when the cell was given text.
    std::array<OperatePart, kOperateParts> parts;
    parts[kPartButton] = {spec.hasText, spec.id};
    if (!spec.ex) {
        // A plain cell has a bar only in the operate-bar column: column 7 gets bar 1113.
        parts[kPartBar] = {col == kOperateBarColumn, kOperateBarId};
        return parts;
    }
    // In an Ex cell, column 7 gets the thin download bar 1186, column 8 gets bar 1113 plus the
    // small result button 1156, and any other column gets no bar.
    parts[kPartBar] = {col == kExDownloadColumn || col == kExResultColumn,
                       col == kExResultColumn ? kOperateBarId : kExDownloadBarId};
    parts[kPartSmall] = {col == kExResultColumn, kExResultButtonId};
    return parts;
}

CSFQTListCtrl::OperateCellSpec CSFQTListCtrl::OperateSpec(const wchar_t* text, int id, const ImageButtonStyle& style,
                                                          int w, int h)
{
    OperateCellSpec spec;
    // A null text means no main button. An empty string is stored so that descriptions still
    // compare.
    spec.hasText = text != nullptr;
    spec.text = text ? text : L"";
    spec.id = id;
    spec.style = style;
    spec.w = w;
    spec.h = h;
    return spec;
}

void CSFQTListCtrl::AddOperateBtn(int row, int col, const wchar_t* text, int id, ImageButtonStyle& style, int w, int h)
{
    AddOperateCell(row, col, OperateSpec(text, id, style, w, h));
}

void CSFQTListCtrl::AddOperateBtnEx(int row, int col, const wchar_t* text, int id, ImageButtonStyle& style, int w,
                                    int h, ImageButtonStyle& style2, const wchar_t* tip2, int x2)
{
    // Older buttons of the id in the row are dropped first, so look-ups find the new one.
    DropCellButtons(row, id, id);
    OperateCellSpec spec = OperateSpec(text, id, style, w, h);
    spec.ex = true;
    spec.style2 = style2;
    spec.hasTip2 = tip2 != nullptr;
    spec.tip2 = tip2 ? tip2 : L"";
    spec.x2 = x2;
    AddOperateCell(row, col, std::move(spec));
    // The cell's item takes the row's background. A cell without an item is left as it is.
    if (QTableWidgetItem* cell = item(row, col))
        cell->setBackground(RowBackground(row));
}

void CSFQTListCtrl::AddOperateCell(int row, int col, OperateCellSpec spec)
{
    // Rows in sight and rows outside the table are built at once. Only rows that exist but are out
    // of sight wait until PlaceVisibleCells brings them into view.
    if (row < 0 || row >= rowCount() || RowInSight(row)) {
        BuildOperateCell(row, col, spec, nullptr);
        return;
    }
    // A page adds the same few cells to every row: the rows share their descriptions.
    auto sameStyle = [](const ImageButtonStyle& a, const ImageButtonStyle& b) {
        // Styles compare by their strText arrays only.
        return std::equal(std::begin(a.strText), std::end(a.strText), std::begin(b.strText));
    };
    auto same = [&](const std::shared_ptr<const OperateCellSpec>& other) {
        return other->ex == spec.ex && other->hasText == spec.hasText && other->text == spec.text
            && other->id == spec.id && other->w == spec.w && other->h == spec.h && sameStyle(other->style, spec.style)
            && sameStyle(other->style2, spec.style2) && other->hasTip2 == spec.hasTip2 && other->tip2 == spec.tip2
            && other->x2 == spec.x2;
    };
    // A matching description is shared by pointer, so thousands of rows keep only a handful of
    // copies.
    auto found = std::find_if(m_vecOperateSpecs.begin(), m_vecOperateSpecs.end(), same);
    std::shared_ptr<const OperateCellSpec> shared;
    if (found != m_vecOperateSpecs.end()) {
        shared = *found;
    } else {
        // At most eight are kept, the oldest dropped first. Records still pending hold their own
        // shared pointer, so a dropped description lives on while they wait.
        if (m_vecOperateSpecs.size() >= kOperateSpecsKept)
            m_vecOperateSpecs.erase(m_vecOperateSpecs.begin());
        shared = std::make_shared<const OperateCellSpec>(std::move(spec));
        m_vecOperateSpecs.push_back(shared);
    }
    // What the cell showed goes now, as it would when the new cell took its place.
    RemoveCellWidget(row, col);
    // Several operate cells of one row may wait in different columns; the multimap keeps them all.
    PendingOperate pending;
    pending.col = col;
    pending.spec = std::move(shared);
    m_mapPendingOperate.emplace(row, std::move(pending));
}

void CSFQTListCtrl::BuildOperateCell(int row, int col, const OperateCellSpec& spec, const PendingOperate* asked)
{
    const std::array<OperatePart, kOperateParts> parts = PartsOf(spec, col);
    CSFQTView* view = NewContainer(spec.ex);
    // AddOperateBtnEx's button leaves room for its bar under it.
    const int y = (m_nRowHeight - spec.h - (spec.ex ? kExBarHeight : 0)) / 2;
    // Replays what was asked of the part while it waited: text (also as tooltip), then enabled,
    // then shown. Each is applied only if it was set.
    auto play = [asked](CSFQTButton* button, int part) {
        if (!asked)
            return;
        const PendingPart& was = asked->asked[part];
        if (was.text) {
            button->SetWindowTextW(was.text->c_str());
            button->SetToolTipText(was.text->c_str());
        }
        if (was.enabled >= 0)
            button->EnableWindow(was.enabled);
        if (was.shown >= 0)
            button->ShowWindow(was.shown);
    };
    if (parts[kPartButton].has) {
        ImageButtonStyle style = spec.style;
        CSFQTButton* button =
            NewCellButton(view, row, spec.text.c_str(), spec.text.c_str(), spec.id, style, spec.w, spec.h, y);
        button->SetTextColor(0xffffff);
        play(button, kPartButton);
    }
    if (parts[kPartBar].has) {
        const unsigned id = static_cast<unsigned>(parts[kPartBar].id);
        CSFQTProgressCtrl* bar = NewCellProgress(view, row, id, spec.w, spec.ex ? kExBarHeight : spec.h);
        if (spec.ex) {
            bar->SetTextVisible(0);
            // The Ex bar sits right under the button.
            view->m_nRowTop = y + spec.h;
        }
        view->PlaceProgressCtrl(bar);
        // Position asked while pending is always replayed; shown only if it was asked.
        if (asked) {
            const PendingPart& was = asked->asked[kPartBar];
            bar->SetPos(was.pos);
            if (was.shown >= 0)
                bar->ShowWindow(was.shown);
        }
    }
    if (parts[kPartSmall].has) {
        // The small button is placed at the fixed left x2.
        view->m_nFixedLeft = spec.x2;
        ImageButtonStyle style2 = spec.style2;
        const int size = kExResultButtonSize;
        CSFQTButton* small = NewCellButton(view, row, L"", spec.hasTip2 ? spec.tip2.c_str() : nullptr,
                                           parts[kPartSmall].id, style2, size, size, y + 4);
        small->setMinimumSize(size, size);
        small->setMaximumSize(size, size);
        play(small, kPartSmall);
    }
    SetCellContainer(row, col, view);
}

void CSFQTListCtrl::BuildPendingOperate(int row) const
{
    // Taken out first: building a cell may add to the map.
    const std::vector<PendingOperate> cells = TakeRow(m_mapPendingOperate, row);
    // The look-ups that need built cells are const, so building goes through a const_cast.
    auto* self = const_cast<CSFQTListCtrl*>(this);
    for (const PendingOperate& cell : cells)
        self->BuildOperateCell(row, cell.col, *cell.spec, &cell);
}

void CSFQTListCtrl::BuildPendingCells(int row) const
{
    // Order: three-button cell, then operate cells, then described controls.
    BuildPendingButtons(row);
    BuildPendingOperate(row);
    BuildPendingCtrls(row);
}

// bar chooses whether the bar part or the button parts are matched.
bool CSFQTListCtrl::PendingOperateHolds(int row, int id, bool bar) const
{
    auto range = m_mapPendingOperate.equal_range(row);
    for (auto it = range.first; it != range.second; ++it) {
        const std::array<OperatePart, kOperateParts> parts = PartsOf(*it->second.spec, it->second.col);
        for (int p = 0; p < kOperateParts; ++p) {
            if (parts[p].has && parts[p].id == id && (p == kPartBar) == bar)
                return true;
        }
    }
    return false;
}

bool CSFQTListCtrl::PendingButtonsHold(int row, int id) const
{
    const auto found = m_mapPendingButtons.find(row);
    if (found == m_mapPendingButtons.end())
        return false;
    static const int ids[3] = {SF_LIST_ID_BUTTON1, SF_LIST_ID_BUTTON2, SF_LIST_ID_BUTTON3};
    for (int i = 0; i < 3; ++i) {
        if (found->second.spec->has[i] && ids[i] == id)
            return true;
    }
    return false;
}

bool CSFQTListCtrl::BuiltWithId(int row, int id, bool bar) const
{
    auto withId = [this, id](const auto& widgets) {
        for (const auto* w : widgets) {
            if (m_hashCellIds.value(w) == id)
                return true;
        }
        return false;
    };
    return bar ? withId(m_progressRows.Of(row, m_mapProgress)) : withId(m_buttonRows.Of(row, m_mapCellButtons));
}

void CSFQTListCtrl::BuildPendingWith(int row, int id, bool bar) const
{
    // Builds only pending records that would make a widget with this id, so other rows and ids
    // stay lazy.
    if (!bar && PendingButtonsHold(row, id))
        BuildPendingButtons(row);
    if (PendingOperateHolds(row, id, bar))
        BuildPendingOperate(row);
}

CSFQTListCtrl::PendingPart* CSFQTListCtrl::SolePendingPart(int row, int id, bool bar)
{
    // Finds the pending part where a state change can be stored instead of building. It must be
    // the only widget of this id and kind the row will have, so later look-ups are bound to find
    // it.
    PendingPart* found = nullptr;
    int count = 0;
    auto range = m_mapPendingOperate.equal_range(row);
    for (auto it = range.first; it != range.second; ++it) {
        const std::array<OperatePart, kOperateParts> parts = PartsOf(*it->second.spec, it->second.col);
        for (int p = 0; p < kOperateParts; ++p) {
            if (parts[p].has && parts[p].id == id && (p == kPartBar) == bar) {
                found = &it->second.asked[p];
                ++count;
            }
        }
    }
    // With others of the id beside it, which one a look-up finds is settled by building.
    if (count != 1 || (!bar && PendingButtonsHold(row, id)) || BuiltWithId(row, id, bar))
        return nullptr;
    return found;
}

bool CSFQTListCtrl::KeepPendingShow(int row, int id, bool show)
{
    // The shown widget is the row's button of the id, else its progress bar of the id.
    PendingPart* part = SolePendingPart(row, id, false);
    // A bar is tried only when no button of the id waits or exists in the row.
    if (!part && !PendingOperateHolds(row, id, false) && !PendingButtonsHold(row, id) && !BuiltWithId(row, id, false))
        part = SolePendingPart(row, id, true);
    if (!part)
        return false;
    part->shown = show ? 1 : 0;
    return true;
}

void CSFQTListCtrl::AddOneOperateBtn(int row, int col, int id, const wchar_t* tip, ImageButtonStyle& style, int w,
                                     int h, int x)
{
    DropCellButtons(row, id, id);
    // The new container replaces whatever the cell held.
    CSFQTView* view = NewContainer(true);
    if (tip) {
        view->m_nFixedLeft = x;
        // The button stands at the fixed left x. Without a tip the cell gets an empty container.
        CSFQTButton* button = NewCellButton(view, row, L"", tip, id, style, w, h, (m_nRowHeight - h) / 2);
        button->setMinimumSize(w, h);
        button->setMaximumSize(w, h);
    }
    SetCellContainer(row, col, view);
    if (QTableWidgetItem* cell = item(row, col))
        cell->setData(Qt::UserRole, 1u);
    viewport()->update();
}

void CSFQTListCtrl::AddOneOperateBtnEx(int row, int col, int id, const wchar_t* tip, ImageButtonStyle& style,
                                       int w, int h, int x, int id2, const wchar_t* tip2,
                                       ImageButtonStyle& style2)
{
    qCDebug(lcOrvTrace, "AddOneOperateBtnEx...row:%d, col:%d", row, col);
    DropCellButtons(row, id, id2);
    CSFQTView* view = NewContainer(true);
    const int y = (m_nRowHeight - h) / 2;
    // The buttons stand beside the cell's text, never on it (a longer translation).
    constexpr int kGapAfterText = 4;
    // With x 10 and cell text ending at 60, the first button stands at 64 and the second at 64 + w
    // + 5.
    x = std::max(x, CellTextEnd(row, col) + kGapAfterText);
    auto fixed = [&](int left, int bid, const wchar_t* btip, ImageButtonStyle& bstyle) {
        view->m_nFixedLeft = left;
        CSFQTButton* button = NewCellButton(view, row, L"", btip, bid, bstyle, w, h, y);
        button->setMinimumSize(w, h);
        button->setMaximumSize(w, h);
    };
    if (tip)
        fixed(x, id, tip, style);
    if (tip2)
        fixed(x + w + 5, id2, tip2, style2);
    SetCellContainer(row, col, view);
    if (QTableWidgetItem* cell = item(row, col))
        cell->setBackground(RowBackground(row));
    viewport()->update();
}

void CSFQTListCtrl::SetItemWidget(int row, int col, const wchar_t* tip1, const wchar_t* tip2, const wchar_t* tip3,
                                  ImageButtonStyle& style1, ImageButtonStyle& style2, ImageButtonStyle& style3)
{
    RowButtonsSpec spec;
    const wchar_t* tips[3] = {tip1, tip2, tip3};
    ImageButtonStyle* styles[3] = {&style1, &style2, &style3};
    for (int i = 0; i < 3; ++i) {
        spec.has[i] = tips[i] != nullptr;
        spec.tips[i] = tips[i] ? tips[i] : L"";
        spec.styles[i] = *styles[i];
    }
    auto same = [&spec](const RowButtonsSpec& other) {
        for (int i = 0; i < 3; ++i) {
            if (spec.has[i] != other.has[i] || spec.tips[i] != other.tips[i] ||
                !std::equal(std::begin(spec.styles[i].strText), std::end(spec.styles[i].strText),
                            std::begin(other.styles[i].strText)))
                return false;
        }
        return true;
    };
    // The shared description is replaced only when tips or styles differ from the last call's, so
    // rows added alike share one copy.
    if (!m_pRowButtonsSpec || !same(*m_pRowButtonsSpec))
        m_pRowButtonsSpec = std::make_shared<const RowButtonsSpec>(spec);
    if (RowInSight(row)) {
        BuildRowButtons(row, col, *m_pRowButtonsSpec);
        return;
    }
    // What the cell showed goes now, as it would when the new buttons took its place.
    RemoveCellWidget(row, col);
    PendingButtons pending;
    pending.col = col;
    pending.spec = m_pRowButtonsSpec;
    // A row has one pending three-button record. A later call for the row replaces the earlier
    // one, whatever its column.
    m_mapPendingButtons[row] = pending;
}

void CSFQTListCtrl::BuildRowButtons(int row, int col, const RowButtonsSpec& spec)
{
    CSFQTView* view = NewContainer(false);
    // Up to three 24-pixel buttons centred in the row. A slot with no tip is skipped, along with
    // its id.
    const int y = (m_nRowHeight - 24) / 2;
    static const int ids[3] = {SF_LIST_ID_BUTTON1, SF_LIST_ID_BUTTON2, SF_LIST_ID_BUTTON3};
    for (int i = 0; i < 3; ++i) {
        if (!spec.has[i])
            continue;
        ImageButtonStyle style = spec.styles[i];
        CSFQTButton* button = NewCellButton(view, row, L"", spec.tips[i].c_str(), ids[i], style, 24, 24, y);
        button->setMinimumSize(24, 24);
        button->setMaximumSize(24, 24);
    }
    SetCellContainer(row, col, view);
}

void CSFQTListCtrl::BuildPendingButtons(int row) const
{
    auto found = m_mapPendingButtons.find(row);
    if (found == m_mapPendingButtons.end())
        return;
    // Copied and erased before building, so SetBtnEnable and SetItemShow below find no pending
    // record and act on the built buttons.
    const PendingButtons pending = found->second;
    m_mapPendingButtons.erase(found);
    auto* self = const_cast<CSFQTListCtrl*>(this);
    self->BuildRowButtons(row, pending.col, *pending.spec);
    // The replay disables the whole row, reaching every built button of the row, not only these
    // three.
    if (!pending.enabled)
        self->SetBtnEnable(row, false);
    for (int id : pending.hiddenIds) {
        // A shown button's slot holds 0.
        if (id)
            self->SetItemShow(row, pending.col, static_cast<unsigned>(id), false);
    }
}

void CSFQTListCtrl::BuildButtonsInSight(int first, int last)
{
    std::vector<int> rows;
    // Rows from the three pending maps in range are merged, then sorted and deduplicated so each
    // row builds once.
    for (auto it = m_mapPendingButtons.lower_bound(first); it != m_mapPendingButtons.end() && it->first <= last; ++it)
        rows.push_back(it->first);
    for (auto it = m_mapPendingOperate.lower_bound(first); it != m_mapPendingOperate.end() && it->first <= last; ++it)
        if (rows.empty() || rows.back() != it->first)
            rows.push_back(it->first);
    for (auto it = m_mapPendingCtrls.lower_bound(first); it != m_mapPendingCtrls.end() && it->first <= last; ++it)
        rows.push_back(it->first);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        BuildPendingCells(row);
}

void CSFQTListCtrl::DropPendingButtons(int row, int col)
{
    auto found = m_mapPendingButtons.find(row);
    if (found != m_mapPendingButtons.end() && found->second.col == col)
        m_mapPendingButtons.erase(found);
    auto range = m_mapPendingOperate.equal_range(row);
    for (auto it = range.first; it != range.second;) {
        if (it->second.col == col)
            it = m_mapPendingOperate.erase(it);
        else
            ++it;
    }
    auto ctrls = m_mapPendingCtrls.equal_range(row);
    for (auto it = ctrls.first; it != ctrls.second;) {
        if (it->second.col == col)
            it = m_mapPendingCtrls.erase(it);
        else
            ++it;
    }
}

std::vector<QPersistentModelIndex> CSFQTListCtrl::MarkPendingButtons() const
{
    return MarkCells(model(), m_mapPendingButtons);
}

void CSFQTListCtrl::FollowPendingButtons(const std::vector<QPersistentModelIndex>& marks)
{
    FollowCells(m_mapPendingButtons, marks, [](const PendingButtons&) {});
}

std::vector<QPersistentModelIndex> CSFQTListCtrl::MarkPendingOperate() const
{
    return MarkCells(model(), m_mapPendingOperate);
}

void CSFQTListCtrl::FollowPendingOperate(const std::vector<QPersistentModelIndex>& marks)
{
    FollowCells(m_mapPendingOperate, marks, [](const PendingOperate&) {});
}

void CSFQTListCtrl::SetSingleItem(int row, int col, const wchar_t* tip, ImageButtonStyle& style, int id)
{
    CSFQTView* view = NewContainer(false);
    if (tip) {
        CSFQTButton* button = NewCellButton(view, row, L"", tip, id, style, 24, 24, (m_nRowHeight - 24) / 2);
        button->setMinimumSize(24, 24);
        button->setMaximumSize(24, 24);
    }
    SetCellContainer(row, col, view);
}

void CSFQTListCtrl::SetItemExpand(int row, int, unsigned id, ImageButtonStyle& style, const wchar_t* tip)
{
    // Only a built button is changed.
    if (CSFQTButton* button = FindCellButton(row, static_cast<int>(id))) {
        button->SetSkin(&style);
        button->SetToolTipText(tip);
    }
}

void CSFQTListCtrl::SetOpeBtnText(int row, int id, const wchar_t* text)
{
    // If the row's only button of the id is still pending, the text is kept and replayed when it
    // builds.
    if (PendingPart* part = SolePendingPart(row, id, false)) {
        part->text = std::make_shared<const std::wstring>(text ? text : L"");
        return;
    }
    if (CSFQTButton* button = FindCellButton(row, id)) {
        button->SetWindowTextW(text);
        button->SetToolTipText(text);
    }
}

void CSFQTListCtrl::SetBtnEnable(int row, int id, bool enable)
{
    // Pending described controls and operate parts only record the state. A pending three-button
    // cell with this id is built instead, so the state reaches real buttons.
    auto ctrls = m_mapPendingCtrls.equal_range(row);
    for (auto it = ctrls.first; it != ctrls.second; ++it) {
        if (static_cast<int>(it->second.desc->id) == id)
            it->second.enabled = enable ? 1 : 0;
    }
    auto operate = m_mapPendingOperate.equal_range(row);
    for (auto it = operate.first; it != operate.second; ++it) {
        const std::array<OperatePart, kOperateParts> parts = PartsOf(*it->second.spec, it->second.col);
        for (int p : {kPartButton, kPartSmall}) {
            if (parts[p].has && parts[p].id == id)
                it->second.asked[p].enabled = enable ? 1 : 0;
        }
    }
    if (PendingButtonsHold(row, id))
        BuildPendingButtons(row);
    const QList<QObject*> buttons = m_buttonRows.Of(row, m_mapCellButtons);
    KeepScroll([&](auto restore) {
        for (QObject* w : buttons) {
            if (m_hashCellIds.value(w) == id) {
                if (auto* button = qobject_cast<CSFQTButton*>(w))
                    button->EnableWindow(enable);
                restore();
            }
        }
        for (OperateCtrlKey* key : OperateKeysOfRow(row)) {
            if (key->nCtrlId == id) {
                m_mapOperateCtrls.value(key)->setEnabled(enable);
                restore();
            }
        }
    });
}

void CSFQTListCtrl::SetBtnEnable(int row, bool enable)
{
    auto pending = m_mapPendingButtons.find(row);
    if (pending != m_mapPendingButtons.end())
        pending->second.enabled = enable; // the row's other buttons are built already
    auto ctrls = m_mapPendingCtrls.equal_range(row);
    for (auto it = ctrls.first; it != ctrls.second; ++it)
        it->second.enabled = enable ? 1 : 0;
    auto operate = m_mapPendingOperate.equal_range(row);
    for (auto it = operate.first; it != operate.second; ++it) {
        for (int p : {kPartButton, kPartSmall})
            it->second.asked[p].enabled = enable ? 1 : 0;
    }
    const QList<QObject*> buttons = m_buttonRows.Of(row, m_mapCellButtons);
    KeepScroll([&](auto restore) {
        for (QObject* w : buttons) {
            if (auto* button = qobject_cast<CSFQTButton*>(w))
                button->EnableWindow(enable);
            restore();
        }
        for (OperateCtrlKey* key : OperateKeysOfRow(row)) {
            m_mapOperateCtrls.value(key)->setEnabled(enable);
            restore();
        }
    });
}

void CSFQTListCtrl::SetItemShow(int row, int col, unsigned id, bool show)
{
    const int cid = static_cast<int>(id);
    auto pending = m_mapPendingButtons.find(row);
    // For a pending three-button cell in this column, hiding is recorded by slot: 0 means shown,
    // otherwise the id.
    if (pending != m_mapPendingButtons.end() && pending->second.col == col) {
        const RowButtonsSpec& spec = *pending->second.spec;
        static const int ids[3] = {SF_LIST_ID_BUTTON1, SF_LIST_ID_BUTTON2, SF_LIST_ID_BUTTON3};
        for (int i = 0; i < 3; ++i) {
            if (ids[i] == cid && spec.has[i]) {
                pending->second.hiddenIds[i] = show ? 0 : cid;
                return;
            }
        }
    }
    // Next comes a pending operate part that is the only one of its id.
    if (KeepPendingShow(row, cid, show))
        return;
    // Look-ups run in order: built cell button, bar, pending described control, then built
    // described control.
    KeepScroll([&](auto) {
        if (CSFQTButton* button = FindCellButton(row, cid)) {
            button->ShowWindow(show);
            return;
        }
        // FindProgress builds a pending operate cell holding a bar of this id first.
        if (CSFQTProgressCtrl* bar = FindProgress(row, cid)) {
            bar->ShowWindow(show);
            return;
        }
        if (PendingCtrl* pending = FindPendingCtrl(row, col, cid)) {
            pending->shown = show ? 1 : 0;
            return;
        }
        if (CSFQTButton* control = FindOperate(row, col, cid))
            control->setVisible(show);
    });
}

void CSFQTListCtrl::DeleteOneOperateBtn(int row, int col, unsigned id)
{
    CSFQTButton* button = FindCellButton(row, static_cast<int>(id));
    if (!button)
        return;
    // The records go before the cell's container, whose removal takes the button with it.
    m_mapCellButtons.remove(button);
    m_buttonRows.Remove(row, button);
    RemoveCellWidget(row, col);
}

// ---------------------------------------------------------------------------
// Buttons the screen made

void CSFQTListCtrl::AddOperateCtrl(int row, int col, int x, int y, CSFButton* abstractButton)
{
    // Only Qt-backed buttons can be placed; anything else is ignored.
    auto* button = dynamic_cast<CSFQTButton*>(abstractButton);
    if (!button)
        return;
    // Described buttons of the row come first, in the order they were added.
    BuildPendingCtrls(row);
    const int id = static_cast<int>(button->GetID());
    // An earlier control of the same id and column in the row is forgotten and its key freed. Its
    // widget is left where it is.
    for (OperateCtrlKey* key : OperateKeysOfRow(row)) {
        if (key->nCtrlId == id && key->nCol == col) {
            m_mapOperateCtrls.remove(key);
            m_operateRows.Remove(row, key);
            delete key;
        }
    }
    // Keys are heap objects owned by m_mapOperateCtrls.
    auto* key = new OperateCtrlKey{id, row, col};
    m_mapOperateCtrls.insert(key, button);
    m_operateRows.Add(row, key);
    m_setOperateButtons.insert(button);
    Track(button);
    // The cell's container is reused when it is a view, so several controls can share one cell.
    auto* view = qobject_cast<CSFQTView*>(indexWidget(model()->index(row, col)));
    if (!view) {
        view = NewContainer(true);
        SetCellContainer(row, col, view);
    }
    // Moved into the container and placed at x, y within it.
    button->setParent(view);
    button->show();
    view->m_nRowTop = y;
    view->m_nFixedLeft = x;
    view->PlaceWidget(button);
    // UniqueConnection keeps a button added twice from reporting each click twice.
    connect(button, &QAbstractButton::clicked, this, &CSFQTListCtrl::OnWidgetBtnClicked, Qt::UniqueConnection);
}

void CSFQTListCtrl::AddOperateCtrlDesc(int row, int col, int x, int y, const OperateCtrlDesc& desc)
{
    // Descriptions compare by every field, and styles by their strText.
    auto same = [&desc](const std::shared_ptr<const OperateCtrlDesc>& other) {
        return other->id == desc.id && other->text == desc.text && other->hasTip == desc.hasTip
            && other->tip == desc.tip && other->w == desc.w && other->h == desc.h
            && other->textColour == desc.textColour
            && std::equal(std::begin(desc.style.strText), std::end(desc.style.strText),
                          std::begin(other->style.strText));
    };
    PendingCtrl pending;
    pending.col = col;
    pending.x = x;
    pending.y = y;
    auto found = std::find_if(m_vecCtrlDescs.begin(), m_vecCtrlDescs.end(), same);
    if (found != m_vecCtrlDescs.end()) {
        pending.desc = *found;
    } else {
        if (m_vecCtrlDescs.size() >= kOperateSpecsKept)
            m_vecCtrlDescs.erase(m_vecCtrlDescs.begin());
        pending.desc = std::make_shared<const OperateCtrlDesc>(desc);
        m_vecCtrlDescs.push_back(pending.desc);
    }
    const int id = static_cast<int>(desc.id);
    // A button taking the place of one of the same id in the cell is made at once, as are
    // those of rows in sight (and of rows the table does not have).
    bool now = row < 0 || row >= rowCount() || RowInSight(row) || FindPendingCtrl(row, col, id);
    // Also built at once when a built control of the same id already holds the column, so the new
    // one replaces it in order.
    for (OperateCtrlKey* key : OperateKeysOfRow(row))
        now = now || (key->nCtrlId == id && key->nCol == col);
    if (now) {
        BuildCtrl(row, pending);
        return;
    }
    // Several described controls may wait for one row. They build in the order they were added.
    m_mapPendingCtrls.emplace(row, std::move(pending));
}

CSFQTListCtrl::PendingCtrl* CSFQTListCtrl::FindPendingCtrl(int row, int col, int id)
{
    auto range = m_mapPendingCtrls.equal_range(row);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.col == col && static_cast<int>(it->second.desc->id) == id)
            return &it->second;
    }
    return nullptr;
}

void CSFQTListCtrl::BuildCtrl(int row, const PendingCtrl& pending)
{
    const OperateCtrlDesc& desc = *pending.desc;
    auto* button = new CSFQTButton(nullptr);
    // Created with the list as parent; AddOperateCtrl moves it into the cell's container.
    button->Create(desc.text.c_str(), 0x50000000UL, RECT{0, 0, desc.w, desc.h}, this, desc.id);
    ImageButtonStyle style = desc.style;
    button->SetSkin(&style);
    if (desc.hasTip)
        button->SetToolTipText(desc.tip.c_str());
    button->SetTextColor(desc.textColour);
    button->MoveWindow(0, 0, desc.w, desc.h);
    AddOperateCtrl(row, pending.col, pending.x, pending.y, button);
    // State asked while pending is applied after placement: skin, then enabled, then shown.
    if (pending.skin) {
        ImageButtonStyle skin = *pending.skin;
        button->SetSkin(&skin);
    }
    // A value of -1 means the state was never asked for.
    if (pending.enabled >= 0)
        button->setEnabled(pending.enabled == 1);
    if (pending.shown >= 0)
        button->setVisible(pending.shown == 1);
}

void CSFQTListCtrl::BuildPendingCtrls(int row) const
{
    const std::vector<PendingCtrl> cells = TakeRow(m_mapPendingCtrls, row);
    auto* self = const_cast<CSFQTListCtrl*>(this);
    for (const PendingCtrl& cell : cells)
        self->BuildCtrl(row, cell);
}

std::vector<QPersistentModelIndex> CSFQTListCtrl::MarkPendingCtrls() const
{
    return MarkCells(model(), m_mapPendingCtrls);
}

void CSFQTListCtrl::FollowPendingCtrls(const std::vector<QPersistentModelIndex>& marks)
{
    FollowCells(m_mapPendingCtrls, marks, [](const PendingCtrl&) {});
}

void CSFQTListCtrl::ShowOperateCtrl(int row, int col, int id, int show)
{
    if (PendingCtrl* pending = FindPendingCtrl(row, col, id)) {
        // Only show == 1 counts as shown; any other value is stored as hidden.
        pending->shown = show == 1 ? 1 : 0;
        return;
    }
    if (CSFQTButton* button = FindOperate(row, col, id))
        button->setVisible(show == 1);
}

void CSFQTListCtrl::EnableOperateCtrl(int row, int col, int id, int enable)
{
    if (PendingCtrl* pending = FindPendingCtrl(row, col, id)) {
        pending->enabled = enable == 1 ? 1 : 0;
        return;
    }
    if (CSFQTButton* button = FindOperate(row, col, id))
        button->setEnabled(enable == 1);
}

void CSFQTListCtrl::SetBtnCtrlSkin(int row, int col, int id, ImageButtonStyle& style)
{
    if (PendingCtrl* pending = FindPendingCtrl(row, col, id)) {
        pending->skin = std::make_shared<const ImageButtonStyle>(style);
        return;
    }
    if (CSFQTButton* button = FindOperate(row, col, id))
        button->SetSkin(&style);
}

// ---------------------------------------------------------------------------
// Clicks

void CSFQTListCtrl::OnClicked()
{
    // Only buttons recorded as cell buttons report. Their row comes from the map, which
    // renumbering keeps current.
    auto* button = qobject_cast<CSFQTButton*>(sender());
    if (!button)
        return;
    const auto found = m_mapCellButtons.constFind(button);
    if (found == m_mapCellButtons.constEnd())
        return;
    int row = found.value();
    const int id = m_hashCellIds.value(button);
    // Selects column 1 of the row as if it had been clicked, then tells the sink and the parent
    // the button's id.
    ClickNotify(item(row, 1));
    SetItemSelected(&row, 1, true);
    if (m_pEvent)
        m_pEvent->OnButton(id, row);
    SendToParent(SF_MSG_COMMAND, 0, nullptr, id);
}

void CSFQTListCtrl::OnWidgetBtnClicked()
{
    auto* button = qobject_cast<CSFQTButton*>(sender());
    if (!button)
        return;
    const OperateCtrlKey* key = nullptr;
    // Found by scanning values, since the map is keyed by key objects.
    for (auto it = m_mapOperateCtrls.cbegin(); it != m_mapOperateCtrls.cend(); ++it) {
        if (it.value() == button) {
            key = it.key();
            break;
        }
    }
    if (!key)
        return;
    int row = key->nRow;
    const int id = key->nCtrlId;
    ClickNotify(item(row, 1));
    SetItemSelected(&row, 1, true);
    // Unlike OnClicked, the parent hears of the click only when there is a sink.
    if (m_pEvent) {
        m_pEvent->OnButton(id, row);
        SendToParent(SF_MSG_COMMAND, 0, nullptr, id);
    }
}

// ---------------------------------------------------------------------------
// Check boxes

int CSFQTListCtrl::InsertColumnCheck(int, ImageRadioBox& style)
{
    // The header box gets its own 40-pixel-wide container of header height, raised above the
    // header.
    m_pHeaderCheckView = NewContainer(false);
    m_pCheckAll = new CSFQTRadioBox(this);
    m_pCheckAll->SetSkin(&style);
    m_pCheckAll->Create(L"", 0x10010000, RECT{0, 0, 16, 16}, m_pHeaderCheckView, SF_LIST_ID_CHECKALL);
    const int y = (m_nHeaderHeight - 16) / 2;
    m_pCheckAll->setGeometry(0, y, 16, 16);
    Track(m_pCheckAll);
    m_pHeaderCheckView->m_nRowTop = y;
    m_pHeaderCheckView->PlaceRadioBox(m_pCheckAll);
    m_pHeaderCheckView->resize(40, m_nHeaderHeight);
    m_pHeaderCheckView->show();
    m_pHeaderCheckView->raise();
    return 0;
}

namespace {

bool SameStyle(const ImageRadioBox& a, const ImageRadioBox& b)
{
    return std::equal(std::begin(a.strText), std::end(a.strText), std::begin(b.strText));
}

} // namespace

void CSFQTListCtrl::SetItemCheckWidget(int row, int col, ImageRadioBox& style)
{
    // One style object is shared by every row while the style's strText stays the same.
    if (!m_pRowCheckStyle || !SameStyle(*m_pRowCheckStyle, style))
        m_pRowCheckStyle = std::make_shared<const ImageRadioBox>(style);
    // A still-pending check in the same cell is replaced, not added beside it.
    DropPendingCheck(row, col);
    RowCheckCell record;
    record.col = col;
    record.style = m_pRowCheckStyle;
    // The row may already hold a built box. The new record goes after it, and FindRowCheck takes
    // the last one.
    RowCheckCell& cell = m_mapRowChecks.emplace(row, record)->second;
    if (RowInSight(row)) {
        BuildRowCheck(row, cell);
    } else if (indexWidget(model()->index(row, col))) {
        // What the cell showed goes now, as it would when the new box took its place.
        setIndexWidget(model()->index(row, col), nullptr);
    }
}

bool CSFQTListCtrl::RowInSight(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    // A row position makes the header add up every section again after each added
    // row. No row is lower than the header's minimum, so a row whose least possible top
    // is below the view is out of sight without asking.
    const QHeaderView* rows = verticalHeader();
    // The shortcut is used only with no hidden rows, so every row above has at least the minimum
    // height. With minimum 20, visual index 50 and offset 0, the least top is 1000, out of sight
    // in a 600-pixel view.
    if (rows->hiddenSectionCount() == 0) {
        const qint64 leastTop =
            qint64(rows->visualIndex(row)) * std::max(1, rows->minimumSectionSize()) - rows->offset();
        if (leastTop >= viewport()->height())
            return false;
    }
    const int top = rowViewportPosition(row);
    // A row partly visible at either edge counts as in sight.
    return top + rowHeight(row) > 0 && top < viewport()->height();
}

void CSFQTListCtrl::BuildRowCheck(int row, RowCheckCell& cell)
{
    CSFQTView* view = NewContainer(false);
    auto* box = new CSFQTRadioBox(this);
    box->SetSkin(const_cast<ImageRadioBox*>(cell.style.get()));
    box->Create(L"", 0x10010000, RECT{0, 0, 16, 16}, view, SF_LIST_ID_ROWCHECK);
    const int y = (m_nRowHeight - 16) / 2;
    box->setGeometry(0, y, 16, 16);
    // State recorded while pending carries over to the new box.
    if (cell.checked)
        box->SetCheck(1);
    if (!cell.enabled)
        box->SetEnabled(0);
    cell.box = box;
    // Recorded so destruction and drops can tell a built box from a pending record.
    m_setBuiltChecks.insert(static_cast<QWidget*>(box));
    Track(box);
    view->m_nRowTop = y;
    view->PlaceRadioBox(box);
    // The container is tracked too, because its destruction must clear it from m_mapCheckViews.
    Track(view);
    m_setCheckViews.insert(view);
    SetCellContainer(row, cell.col, view);
    m_mapCheckViews.insert(row, view);
}

void CSFQTListCtrl::BuildChecksInSight(int first, int last)
{
    std::vector<std::pair<int, RowCheckCell*>> pending;
    for (auto it = m_mapRowChecks.lower_bound(first); it != m_mapRowChecks.end() && it->first <= last; ++it) {
        if (!it->second.box)
            pending.emplace_back(it->first, &it->second);
    }
    for (const auto& p : pending)
        BuildRowCheck(p.first, *p.second);
}

void CSFQTListCtrl::DropPendingCheck(int row, int col)
{
    auto range = m_mapRowChecks.equal_range(row);
    for (auto it = range.first; it != range.second;) {
        // Only a record without a built box is dropped. Built ones stay until their box is
        // destroyed.
        if (!it->second.box && it->second.col == col)
            it = m_mapRowChecks.erase(it);
        else
            ++it;
    }
}

CSFQTListCtrl::RowCheckCell* CSFQTListCtrl::FindRowCheck(int row)
{
    // The box added last to the row.
    auto range = m_mapRowChecks.equal_range(row);
    if (range.first == range.second)
        return nullptr;
    // In a multimap the last of equal keys is the one inserted last.
    return &std::prev(range.second)->second;
}

int CSFQTListCtrl::CheckOf(const RowCheckCell& cell)
{
    // A pending record answers from its stored state, so checks can be read and set before the box
    // exists.
    return cell.box ? cell.box->GetCheck() : (cell.checked ? 1 : 0);
}

bool CSFQTListCtrl::CheckEnabled(const RowCheckCell& cell)
{
    return cell.box ? cell.box->IsEnabled() != 0 : cell.enabled;
}

void CSFQTListCtrl::ApplyCheck(RowCheckCell& cell, int check)
{
    cell.checked = check != 0;
    if (cell.box)
        cell.box->SetCheck(check);
}

int CSFQTListCtrl::SetCheck(int row, int check)
{
    RowCheckCell* cell = FindRowCheck(row);
    if (!cell)
        return 0;
    ApplyCheck(*cell, check);
    return 1;
}

int CSFQTListCtrl::IsCheck(int row)
{
    const RowCheckCell* cell = FindRowCheck(row);
    return cell ? CheckOf(*cell) : 0;
}

void CSFQTListCtrl::SetCheckEnable(int row, bool enable)
{
    // Every check of the row, pending or built, takes the state.
    auto range = m_mapRowChecks.equal_range(row);
    for (auto it = range.first; it != range.second; ++it) {
        it->second.enabled = enable;
        if (it->second.box)
            it->second.box->SetEnabled(enable);
    }
}

void CSFQTListCtrl::SetAllCheck(int check)
{
    if (m_pCheckAll)
        m_pCheckAll->SetCheck(check);
}

void CSFQTListCtrl::RADIO_OnClicked(int check, int id, POINT)
{
    if (id == SF_LIST_ID_CHECKALL)
        OnAllCheckClicked();
    else
        OnCheckClicked(check);
}

void CSFQTListCtrl::OnAllCheckClicked()
{
    // Without the header box there is no state to spread.
    if (!m_pCheckAll)
        return;
    const int state = m_pCheckAll->GetCheck();
    // Disabled rows keep their state, and pending rows store the new one for when they are built.
    for (auto& entry : m_mapRowChecks) {
        if (CheckEnabled(entry.second))
            ApplyCheck(entry.second, state);
    }
    SendToParent(SF_MSG_COMMAND, 0, nullptr, SF_LIST_ID_CHECKALL);
}

void CSFQTListCtrl::OnCheckClicked(BOOL check)
{
    bool all = check != 0;
    // The header is checked only when this click checked its box and every row is checked. The
    // first unchecked row stops the scan.
    for (auto it = m_mapRowChecks.cbegin(); all && it != m_mapRowChecks.cend(); ++it)
        all = CheckOf(it->second) != 0;
    if (m_pCheckAll)
        m_pCheckAll->SetCheck(all ? 1 : 0);
    SendToParent(SF_MSG_COMMAND, 0, nullptr, SF_LIST_ID_ROWCHECK);
}

// ---------------------------------------------------------------------------
// Progress bars, pictures and edit fields

void CSFQTListCtrl::SetItemProgress(int row, int col, unsigned id, ImageProgressCtrlStyle style)
{
    CSFQTView* view = NewContainer(false);
    auto* bar = new CSFQTProgressCtrl(this);
    bar->SetSkin(&style);
    bar->Create(0x10000000, RECT{0, 0, 100, 16}, view, id);
    bar->SetPos(0);
    bar->ModifyStyleEx(0x20000, 0, 0x20);
    m_hashCellIds.insert(bar, static_cast<int>(id));
    TrackProgress(bar, row);
    // Centres the 16-pixel bar in the row.
    view->m_nRowTop = (m_nRowHeight - 16) / 2;
    view->PlaceProgressCtrl(bar);
    SetCellContainer(row, col, view);
}

void CSFQTListCtrl::SetProgress(int row, int pos, unsigned id)
{
    if (PendingPart* part = SolePendingPart(row, static_cast<int>(id), true)) {
        // A pending bar stores only positions 0 to 100; any other value leaves it as it was.
        if (pos >= kBarMin && pos <= kBarMax)
            part->pos = pos;
        return;
    }
    if (CSFQTProgressCtrl* bar = FindProgress(row, static_cast<int>(id)))
        bar->SetPos(pos);
}

void CSFQTListCtrl::SetItemPicture(int row, int col, const wchar_t* image)
{
    CSFQTView* view = NewContainer(true);
    if (image) {
        auto* picture = new CSFQTPictureCtrl(nullptr);
        picture->Create(L"", 0x10010000, RECT{0, 0, 16, 16}, view, 0);
        const int y = (m_nRowHeight - 16) / 2;
        // The picture stands 100 pixels into its container, centred vertically.
        picture->setGeometry(100, y, 16, 16);
        picture->SetImage(image, false);
        view->m_nRowTop = y;
    }
    SetCellContainer(row, col, view);
    if (QTableWidgetItem* cell = item(row, col))
        cell->setData(Qt::UserRole, 1u);
}

void CSFQTListCtrl::SetItemEditCtrl(int row, int col, int)
{
    CSFQTView* view = NewContainer(false);
    auto* edit = new CSFQTEditCtrl(this);
    edit->setMinimumSize(180, 24);
    edit->setMaximumSize(180, 24);
    edit->SetMaxLength(11);
    // The id is the edit-field base plus the row: row 3 gets 0x40000003. The id keeps that value
    // when later renumbering moves the row.
    edit->Create(0x10000000, RECT{0, 0, 180, 24}, view, 0x40000000u + static_cast<unsigned>(row), false);
    edit->SetWindowTextW(L"0");
    edit->SetNumType(1);
    m_mapEditCells.insert(edit, row);
    Track(edit);
    // Placed as if 26 pixels high, centred in the row.
    view->m_nRowTop = (m_nRowHeight - 26) / 2;
    view->PlaceEditCtrl(edit);
    SetCellContainer(row, col, view);
}

namespace {

template <class Map> CSFQTEditCtrl* FirstEditOfRow(const Map& map, int row)
{
    // Scans by value. With several edits in one row, the lowest pointer wins.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value() == row)
            return it.key();
    }
    return nullptr;
}

} // namespace

int CSFQTListCtrl::GetItemText(int row, int col, wchar_t* buf, int len, int) const
{
    // Out-of-range cells return -1 and leave buf untouched.
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return -1;
    // The table item's text is never read; only a row's edit field fills buf.
    if (CSFQTEditCtrl* edit = FirstEditOfRow(m_mapEditCells, row))
        edit->GetWindowTextW(buf, len);
    if (!buf || len <= 0)
        return 0;
    // The edit field terminates within len; a row without one leaves buf as it was.
    int n = 0;
    // Counts up to the first terminator or len, so a buffer with no terminator yields len.
    while (n < len && buf[n] != L'\0')
        ++n;
    return n;
}

int CSFQTListCtrl::SetItemText(int row, int col, const wchar_t* text, int)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount() || !text)
        return 0;
    // The cell gets a new item, and the row's edit field, if any, mirrors the text.
    setItem(row, col, new QTableWidgetItem(SFWideToQString(text)));
    if (CSFQTEditCtrl* edit = FirstEditOfRow(m_mapEditCells, row))
        edit->SetWindowTextW(text);
    return 1;
}

void CSFQTListCtrl::OnLButtonDown(unsigned, POINT point)
{
    // A point with no item leaves the current item unchanged.
    if (QTableWidgetItem* cell = itemAt(point.x, point.y))
        setCurrentItem(cell);
}

// ---------------------------------------------------------------------------
// Following the horizontal scroll

void CSFQTListCtrl::OnHeaderPosChanged(int pos)
{
    if (!m_pHeaderCheckView)
        return;
    BuildChecksInSight(0, 0); // the header box follows the box of row 0
    if (rowCount() == 0) {
        // With no rows, the header box shows only while scrolled to the start.
        m_pHeaderCheckView->setVisible(pos == 0);
    } else if (QWidget* first = indexWidget(model()->index(0, 0))) {
        // Otherwise it follows row 0's column-0 container horizontally.
        m_pHeaderCheckView->move(first->x(), m_pHeaderCheckView->y());
    }
    if (m_mapProgress.isEmpty())
        return;
    auto widths = [this](int from, int to) {
        int sum = 0;
        for (int c = from; c <= to; ++c)
            sum += columnWidth(c);
        return sum;
    };
    int x6, x7;
    // Before the last scroll step, x6 and x7 are the summed widths of the columns from pos through
    // 5 and through 6; pos 2 makes x6 the widths of columns 2 to 5. At the maximum they are
    // measured back from the right edge.
    if (pos < m_nHScrollMax) {
        x6 = pos > 5 ? 0 : widths(pos, 5);
        x7 = pos > 6 ? 0 : widths(pos, 6);
    } else {
        x6 = width() - widths(6, columnCount() - 1);
        x7 = width() - widths(7, columnCount() - 1);
    }
    for (int r = 0; r < rowCount(); ++r) {
        QWidget* w6 = indexWidget(model()->index(r, 6));
        if (!w6)
            continue;
        w6->move(x6, w6->y());
        if (QWidget* w7 = indexWidget(model()->index(r, 7)))
            w7->move(x7, w7->y());
    }
}

// ---------------------------------------------------------------------------
// Deleting rows

int CSFQTListCtrl::DeleteAllItems()
{
    // Every row-keyed record goes, since all rows go.
    m_mapCellButtons.clear();
    InvalidateRowLookups();
    m_setCheckViews.clear();
    m_setOperateButtons.clear();
    m_mapCheckViews.clear();
    // Long lists' row records go with their items, a share per turn.
    ClearedRecords records;
    records.checks.swap(m_mapRowChecks);
    records.buttons.swap(m_mapPendingButtons);
    records.operate.swap(m_mapPendingOperate);
    records.ctrls.swap(m_mapPendingCtrls);
    // Large record sets go to the reaper to be freed in batches. Smaller ones are freed when
    // records leaves scope.
    if (records.Size() > kClearedItemsPerTurn) {
        m_clearedRecords.push_back(std::move(records));
        m_pItemReaper->start();
    }
    m_setBuiltChecks.clear();
    m_mapProgress.clear();
    m_mapEditCells.clear();
    // The map owns its keys, so they are deleted before it clears.
    for (OperateCtrlKey* key : m_mapOperateCtrls.keys())
        delete key;
    m_mapOperateCtrls.clear();
    // The alarm table's rows leave with the others.
    m_mapTypeCombos.clear();
    m_mapKind1Combos.clear();
    m_mapStatusCombos.clear();
    m_mapEnDelayCombos.clear();
    m_mapExDelayCombos.clear();
    // A large table's items are taken out here and deleted over later timer turns.
    TakeItemsForLater();
    // Removing the rows releases every cell container with them. Each shown one it hides
    // would add its own rectangle to the window's dirty region, a union that grows with
    // each of them: the viewport is repainted once instead.
    std::vector<QPointer<QWidget>> quiet;
    if (viewport()->isVisible()) {
        for (QObject* child : viewport()->children()) {
            if (!child->isWidgetType())
                continue;
            auto* w = static_cast<QWidget*>(child);
            if (w->isVisible() && w->updatesEnabled()) {
                w->setAttribute(Qt::WA_UpdatesDisabled, true);
                quiet.emplace_back(w);
            }
        }
    }
    setRowCount(0);
    clearContents();
    for (const QPointer<QWidget>& w : quiet) {
        // Updates are turned back on only for widgets that survived and are still visible.
        if (w && w->isVisible())
            w->setAttribute(Qt::WA_UpdatesDisabled, false);
    }
    if (!quiet.empty())
        viewport()->update();
    return 1;
}

void CSFQTListCtrl::TakeItemsForLater()
{
    const int rows = rowCount();
    const int cols = columnCount();
    const size_t cells = size_t(rows) * size_t(cols);
    // Small tables keep their items for clearContents to delete at once.
    if (cells <= kClearedItemsPerTurn)
        return;
    // Each take tells the model's watchers of a changed cell; the rows go right after,
    // which tells them all they need.
    {
        // Signals are blocked only while items are taken. setRowCount(0) afterwards tells the
        // watchers.
        const QSignalBlocker quiet(model());
        m_vecClearedItems.reserve(m_vecClearedItems.size() + cells);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                if (QTableWidgetItem* cell = takeItem(r, c))
                    m_vecClearedItems.push_back(cell);
            }
        }
    }
    // Bounded: beyond the limit the oldest go at once.
    while (!m_clearedRecords.empty() && PendingItemDeletions() > kMaxClearedItems)
        m_clearedRecords.pop_front();
    // Once record batches are trimmed, the oldest items at the front are deleted at once until no
    // more than kMaxClearedItems wait.
    if (m_vecClearedItems.size() > kMaxClearedItems) {
        const size_t excess = m_vecClearedItems.size() - kMaxClearedItems;
        for (size_t i = 0; i < excess; ++i)
            delete m_vecClearedItems[i];
        m_vecClearedItems.erase(m_vecClearedItems.begin(), m_vecClearedItems.begin() + excess);
    }
    if (!m_vecClearedItems.empty())
        m_pItemReaper->start();
}

size_t CSFQTListCtrl::PendingItemDeletions() const
{
    size_t n = m_vecClearedItems.size();
    for (const ClearedRecords& records : m_clearedRecords)
        n += records.Size();
    return n;
}

size_t CSFQTListCtrl::ClearedRecords::Drop(size_t count)
{
    // Drops up to count entries from checks, then buttons, operate and ctrls, and returns how many
    // went.
    size_t done = 0;
    auto drop = [&](auto& map) {
        while (done < count && !map.empty()) {
            map.erase(map.begin());
            ++done;
        }
    };
    drop(checks);
    drop(buttons);
    drop(operate);
    drop(ctrls);
    return done;
}

void CSFQTListCtrl::DeleteClearedItems(bool all)
{
    if (all) {
        for (QTableWidgetItem* cell : m_vecClearedItems)
            delete cell;
        std::vector<QTableWidgetItem*>().swap(m_vecClearedItems);
        m_clearedRecords.clear();
        m_pItemReaper->stop();
        return;
    }
    // Each turn frees at most kClearedItemsPerTurn items from the vector's end, and any budget
    // left frees records. If 200 items are left out of a budget of 500, the 200 go and 300 records
    // follow.
    const size_t count = std::min(m_vecClearedItems.size(), kClearedItemsPerTurn);
    const size_t from = m_vecClearedItems.size() - count;
    for (size_t i = from; i < m_vecClearedItems.size(); ++i)
        delete m_vecClearedItems[i];
    m_vecClearedItems.resize(from);
    size_t left = kClearedItemsPerTurn - count;
    while (left > 0 && !m_clearedRecords.empty()) {
        left -= m_clearedRecords.front().Drop(left);
        if (m_clearedRecords.front().Size() == 0)
            m_clearedRecords.pop_front();
    }
    if (m_vecClearedItems.empty())
        std::vector<QTableWidgetItem*>().swap(m_vecClearedItems); // the memory of the list too
    // The timer keeps running while anything waits and stops once both are empty.
    if (m_vecClearedItems.empty() && m_clearedRecords.empty())
        m_pItemReaper->stop();
    else
        m_pItemReaper->start();
}

void CSFQTListCtrl::DeleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Records are renumbered after the table has removed the row.
    removeRow(row);
    ForgetRows(row, 1);
}

int CSFQTListCtrl::DeleteAppointRows(int first, int last)
{
    first = std::max(0, first);
    // last is exclusive: first 2 and last 5 remove rows 2, 3 and 4.
    last = std::min(last, rowCount());
    if (first < last) {
        model()->removeRows(first, last - first);
        ForgetRows(first, last - first);
    }
    // Spreads the header box's state again over the rows that remain.
    if (m_pCheckAll)
        OnAllCheckClicked();
    viewport()->update();
    return 1;
}

void CSFQTListCtrl::DeleteSelectedItems(std::set<int>& rows)
{
    // rows is filled with the selection and still holds it when the call returns.
    GetSelectRow(rows);
    RemoveRowSet(rows);
}

void CSFQTListCtrl::DeleteCheckedRows(std::set<int>& rows)
{
    // Every row with a checked record is added to rows, which may already hold others.
    for (const auto& entry : m_mapRowChecks) {
        if (CheckOf(entry.second))
            rows.insert(entry.first);
    }
    RemoveRowSet(rows);
}

#include "SFQTListCtrl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <typeinfo>

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QClipboard>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "backend/SFQTChrome.h"
#include "controls/SFControlKit.h"
#include "backend/SFQTView.h"
#include "backend/SFQtProcess.h"

CSFListCtrl* CreateSFListCtrl(ISFListCtrlEvent* sink)
{
    return new CSFQTListCtrl(sink);
}

namespace {

constexpr int kFillFrameMs = 16; // one frame at 60 Hz

// The model's persistent-index calls, which a table model makes for its own sort.
struct ModelAccess : QAbstractItemModel {
    using QAbstractItemModel::changePersistentIndexList;
    using QAbstractItemModel::persistentIndexList;
};

// Ranks of the items under their own comparison (operator<, as the table's sort uses
// it): equal items share a rank. Guessed from the texts' code units, then checked along
// the guessed order with the items' comparison, which sorts itself only when the check
// fails. Empty when the comparison is no ordering.
std::vector<int> SortRanks(QTableWidgetItem* const* items, int count)
{
    if (count <= 0)
        return {};
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    auto itemLess = [items](int a, int b) { return *items[a] < *items[b]; };
    std::vector<QString> texts(static_cast<size_t>(count));
    bool textual = true;
    for (int i = 0; i < count && textual; ++i) {
        const QVariant shown = items[i]->data(Qt::DisplayRole);
        if (shown.userType() == QMetaType::QString)
            texts[size_t(i)] = shown.toString();
        else
            textual = shown.isValid() ? false : textual;
    }
    if (textual)
        std::stable_sort(order.begin(), order.end(),
                         [&texts](int a, int b) { return texts[size_t(a)] < texts[size_t(b)]; });
    else
        std::stable_sort(order.begin(), order.end(), itemLess);
    std::vector<int> ranks(static_cast<size_t>(count), 0);
    auto rankAlong = [&] {
        ranks[size_t(order[0])] = 0;
        for (int k = 1; k < count; ++k) {
            const int a = order[size_t(k - 1)];
            const int b = order[size_t(k)];
            if (itemLess(a, b))
                ranks[size_t(b)] = ranks[size_t(a)] + 1;
            else if (!itemLess(b, a))
                ranks[size_t(b)] = ranks[size_t(a)];
            else
                return false;
        }
        return true;
    };
    if (rankAlong())
        return ranks;
    if (!textual)
        return {};
    std::stable_sort(order.begin(), order.end(), itemLess);
    return rankAlong() ? ranks : std::vector<int>();
}

} // namespace

CSFQTListCtrl::CSFQTListCtrl(ISFListCtrlEvent* sink) : QTableWidget(nullptr), CSFListCtrl(sink)
{
    auto* header = new QHeaderView(Qt::Horizontal, this);
    header->setDefaultAlignment(Qt::AlignLeft);
    setHorizontalHeader(header);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header->setStretchLastSection(true);
    header->setSectionsClickable(true);
    // The list's own and only handler of a header click, whenever sorting is switched on.
    connect(header, &QHeaderView::sectionClicked, this, &CSFQTListCtrl::OnHeaderSectionClicked);
    setFocusPolicy(Qt::NoFocus);

    m_pCopyAction = new QAction(this);
    m_pTracker = new QObject(this);
    m_pFillFrame = new QTimer(this);
    m_pFillFrame->setSingleShot(true);
    m_pFillFrame->setInterval(kFillFrameMs);
    connect(m_pFillFrame, &QTimer::timeout, this, &CSFQTListCtrl::EndFillFrame);
    m_pItemReaper = new QTimer(this);
    m_pItemReaper->setSingleShot(true);
    m_pItemReaper->setInterval(0);
    connect(m_pItemReaper, &QTimer::timeout, this, [this] { DeleteClearedItems(); });
    connect(this, &QTableWidget::itemDoubleClicked, this, &CSFQTListCtrl::OnItemDBClicked);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &CSFQTListCtrl::OnHeaderPosChanged);
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CSFQTListCtrl::OnrangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CSFQTListCtrl::OnVerPosBarChanged);
    connect(m_pCopyAction, &QAction::triggered, this, &CSFQTListCtrl::OnCopy);
    // A new row count lays the table out at once; while rows arrive that waits for the
    // end of the frame (see rowsInserted).
    disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this, SLOT(rowCountChanged(int, int)));
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &CSFQTListCtrl::OnRowCountChanged);
}

CSFQTListCtrl::~CSFQTListCtrl()
{
    for (OperateCtrlKey* key : m_mapOperateCtrls.keys())
        delete key;
    m_mapOperateCtrls.clear();
    DeleteClearedItems(true);
    // Nothing may call back into the list once its own part is gone.
    delete m_pTracker;
    m_pTracker = nullptr;
    disconnect(this, nullptr, this, nullptr);
    // Cell containers tell their sink (this list) when they go; they must go while
    // the list is still whole, not later with the table's base class.
    qDeleteAll(findChildren<CSFQTView*>(QString(), Qt::FindDirectChildrenOnly));
    qDeleteAll(viewport()->findChildren<CSFQTView*>(QString(), Qt::FindDirectChildrenOnly));
    m_mapCellButtons.clear();
    m_mapRowChecks.clear();
    m_mapPendingButtons.clear();
    m_mapPendingOperate.clear();
    m_mapPendingCtrls.clear();
    m_setBuiltChecks.clear();
    m_mapCheckViews.clear();
    m_mapProgress.clear();
    m_mapEditCells.clear();
    m_pCheckAll = nullptr;
}

// ---------------------------------------------------------------------------
// Window

int CSFQTListCtrl::Create(unsigned long, const RECT& rect, void* parent, unsigned id, bool)
{
    setParent(static_cast<QWidget*>(parent));
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_nCtrlId = static_cast<int>(id);
    return 1;
}

int CSFQTListCtrl::SetSkin(ListCtrlStyle* style)
{
    if (!style)
        return 0;
    m_clrEvenRow = SFParseSkinColor((*style)[41]);
    m_clrOddRow = SFParseSkinColor((*style)[42]);
    m_nHeaderHeight = style->nValue[2];
    m_nRowHeight = style->nValue[3];
    horizontalHeader()->setFixedHeight(m_nHeaderHeight);
    return 1;
}

void CSFQTListCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTListCtrl::MoveWindow(RECT* rect)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTListCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTListCtrl::SetObjectName(const wchar_t* name)
{
    const QString text = SFWideToQString(name);
    horizontalHeader()->setObjectName(text);
    setObjectName(text);
}

void CSFQTListCtrl::SetHorizontalHeaderVisible(int visible)
{
    horizontalHeader()->setVisible(visible != 0);
}

void CSFQTListCtrl::ScrollToBottom()
{
    // The bottom of every row added so far.
    RunOwedLayout();
    scrollToBottom();
}

void CSFQTListCtrl::SetShowGrid(int on)
{
    setShowGrid(on != 0);
}

void CSFQTListCtrl::EnableWindow(int enable)
{
    setEnabled(enable != 0);
}

void CSFQTListCtrl::SetSelectionStyle(unsigned mode)
{
    if (mode <= 4)
        setSelectionMode(static_cast<QAbstractItemView::SelectionMode>(mode));
}

void CSFQTListCtrl::SetVerticalHeaderHide()
{
    horizontalHeader()->hide();
}

void CSFQTListCtrl::SetSortIndicatorShown(int on)
{
    horizontalHeader()->setSortIndicatorShown(on != 0);
}

void CSFQTListCtrl::ShowHorizontalScrollBar(int show)
{
    horizontalScrollBar()->setVisible(show != 0);
}

void CSFQTListCtrl::paintEvent(QPaintEvent* e)
{
    QTableWidget::paintEvent(e);
}

// ---------------------------------------------------------------------------
// Columns

int CSFQTListCtrl::InsertColumn(int col, const wchar_t* text, int hidden, int, int)
{
    if (col < 0 || col > m_strHeaderLabels.size())
        return -1;
    m_strHeaderLabels.insert(col, SFWideToQString(text));
    const int count = m_strHeaderLabels.size();
    setColumnCount(count);
    const int width = this->width() / count;
    for (int c = 0; c < count; ++c)
        setColumnWidth(c, width);
    if (hidden == 1)
        setColumnHidden(col, true);
    setHorizontalHeaderLabels(m_strHeaderLabels);
    m_mapSortColumns[col] = 0;
    return col;
}

int CSFQTListCtrl::InsertColumnNew(int col, const wchar_t* text, int apply)
{
    if (col < 0 || col > m_strHeaderLabels.size())
        return -1;
    m_strHeaderLabels.insert(col, SFWideToQString(text));
    if (apply) {
        setColumnCount(m_strHeaderLabels.size());
        setHorizontalHeaderLabels(m_strHeaderLabels);
    }
    return col;
}

void CSFQTListCtrl::SetColumnSortEnable(int col, int enable)
{
    m_mapSortColumns[col] = enable;
}

int CSFQTListCtrl::SetColumnWidth(int col, int width)
{
    setColumnWidth(col, width);
    return 1;
}

void CSFQTListCtrl::SetColumnTextAlign(int col, unsigned format)
{
    int align;
    if (format & 0x2)
        align = Qt::AlignRight;
    else if (format & 0x1)
        align = Qt::AlignHCenter;
    else
        align = Qt::AlignLeft;
    if (format & 0x4)
        align |= Qt::AlignVCenter;
    if (format & 0x10)
        align |= Qt::TextWrapAnywhere | Qt::TextDontClip;
    if (format & 0x20)
        align |= Qt::TextSingleLine;
    m_mapColumnAlign[col] = align;
}

void CSFQTListCtrl::SetColumnHeaderText(int col, const wchar_t* text)
{
    if (col < 0 || col >= m_strHeaderLabels.size())
        return;
    m_strHeaderLabels[col] = SFWideToQString(text);
    setHorizontalHeaderLabels(m_strHeaderLabels);
}

void CSFQTListCtrl::SetColumnHidden(int col, bool hide)
{
    setColumnHidden(col, hide);
}

int CSFQTListCtrl::GetColCount()
{
    return columnCount();
}

QString CSFQTListCtrl::GetHoriazontalHeaderText(int col)
{
    if (col < 0 || col >= m_strHeaderLabels.size())
        return QString();
    return m_strHeaderLabels[col];
}

void CSFQTListCtrl::DeleteColumn(int col)
{
    removeColumn(col);
    if (col >= 0 && col < m_strHeaderLabels.size())
        m_strHeaderLabels.removeAt(col);
}

// ---------------------------------------------------------------------------
// Rows, texts and data

QTableWidgetItem* CSFQTListCtrl::NewItem(const wchar_t* text, int col) const
{
    auto* item = new QTableWidgetItem(SFWideToQString(text));
    const auto align = m_mapColumnAlign.constFind(col);
    if (align != m_mapColumnAlign.constEnd())
        item->setTextAlignment(align.value());
    return item;
}

int CSFQTListCtrl::CellTextEnd(int row, int col) const
{
    const QTableWidgetItem* cell = item(row, col);
    if (!cell || (cell->text().isEmpty() && cell->icon().isNull()))
        return 0;
    // As wide as the view lays the cell's icon and text out, margins included.
    return itemDelegate()->sizeHint(viewOptions(), indexFromItem(cell)).width();
}

void CSFQTListCtrl::StopEditNotify()
{
    disconnect(this, &QTableWidget::itemChanged, this, &CSFQTListCtrl::OnWidgetItemChanged);
}

int CSFQTListCtrl::InsertItem(int row, const wchar_t* text)
{
    StopEditNotify();
    const int count = rowCount();
    if (row < 0 || row > count)
        return -1;
    // New rows take the header's default height; setting each row's height instead
    // makes the header walk its sections once per added row.
    QHeaderView* rows = verticalHeader();
    if (rows->defaultSectionSize() != m_nRowHeight && rows->minimumSectionSize() <= m_nRowHeight)
        rows->setDefaultSectionSize(m_nRowHeight);
    setRowCount(count + 1);
    setItem(row, 0, NewItem(text, 0));
    if (rowHeight(row) != m_nRowHeight)
        setRowHeight(row, m_nRowHeight);
    return row;
}

void CSFQTListCtrl::rowsInserted(const QModelIndex& parent, int first, int last)
{
    // The view would place every cell widget again for each new row, which makes
    // filling a long list quadratic; one placing pass after the burst is enough. Within
    // a frame of arriving rows only the first lays the view out at once: each layout
    // raises both scroll bars, which repaints them and all that lies under them.
    if (isVisible()) {
        if (m_pFillFrame->isActive())
            m_bLayoutOwed = true;
        else
            scheduleDelayedItemsLayout();
        HoldPaintForFrame();
    } else {
        QTableWidget::rowsInserted(parent, first, last);
    }
}

void CSFQTListCtrl::HoldPaintForFrame()
{
    // Rows come one per turn of the event loop; painting the table after each of them
    // took about half of the time of a fill, and its frame and scroll bar, which change
    // with each row, as much again. The list's own widgets hold their updates for a frame,
    // each by itself: setUpdatesEnabled() would walk every cell widget twice a frame.
    if (m_pFillFrame->isActive())
        return;
    for (QWidget* w : FillFrameWidgets())
        w->setAttribute(Qt::WA_UpdatesDisabled, true);
    m_pFillFrame->start();
}

void CSFQTListCtrl::EndFillFrame()
{
    for (QWidget* w : FillFrameWidgets())
        w->setAttribute(Qt::WA_UpdatesDisabled, false);
    std::vector<QPointer<QWidget>> held;
    held.swap(m_vecHeldChildren);
    for (const QPointer<QWidget>& w : held)
        if (w && w->parentWidget() == viewport() && !w->updatesEnabled() &&
            !w->testAttribute(Qt::WA_ForceUpdatesDisabled))
            w->setUpdatesEnabled(true);
    RunOwedLayout();
    if (isVisible()) {
        update();
        // A list shown while it held its painting had its frame's children (the header with
        // its titles, the select-all box, the scroll bars) passed over: none is dirty now.
        for (QObject* child : children())
            if (child->isWidgetType() && child != viewport() && static_cast<QWidget*>(child)->isVisible())
                static_cast<QWidget*>(child)->update();
        horizontalHeader()->viewport()->update();
        verticalScrollBar()->update();
        viewport()->repaint();
    }
}

void CSFQTListCtrl::OnRowCountChanged(int before, int now)
{
    if (now > before && isVisible() && m_pFillFrame->isActive()) {
        m_bLayoutOwed = true;
        return;
    }
    rowCountChanged(before, now);
}

bool CSFQTListCtrl::viewportEvent(QEvent* e)
{
    // Each cell container the view shows asks the scroll area to lay out its children,
    // which raises both scroll bars and repaints what lies under them: while rows arrive
    // that is done once, at the end of the frame.
    if (e->type() == QEvent::LayoutRequest && m_pFillFrame->isActive()) {
        m_bLayoutOwed = true;
        return true;
    }
    if (e->type() == QEvent::ChildAdded && m_pFillFrame->isActive()) {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (child->isWidgetType())
            m_vecHeldChildren.emplace_back(static_cast<QWidget*>(child));
    }
    return QTableWidget::viewportEvent(e);
}

void CSFQTListCtrl::RunOwedLayout()
{
    if (!m_bLayoutOwed)
        return;
    m_bLayoutOwed = false;
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
}

std::array<QWidget*, 3> CSFQTListCtrl::FillFrameWidgets()
{
    return {this, viewport(), verticalScrollBar()};
}

void CSFQTListCtrl::SetRowCount(int rows)
{
    const int before = rowCount();
    if (rows < before)
        ForgetRows(rows, before - rows);
    setRowCount(rows);
}

int CSFQTListCtrl::GetItemCount() const
{
    return rowCount();
}

int CSFQTListCtrl::SetItemText(int row, int col, const wchar_t* text)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return 0;
    setItem(row, col, NewItem(text, col));
    setWordWrap(false);
    return 1;
}

int CSFQTListCtrl::GetItemText(int row, int col, wchar_t* buf, int len) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return -1;
    if (!buf || len <= 0)
        return 0;
    const QTableWidgetItem* cell = item(row, col);
    const std::wstring text = cell ? cell->text().toStdWString() : std::wstring();
    // Room is kept for the terminator, which the caller's buffer always gets.
    const int n = std::min(len - 1, static_cast<int>(text.size()));
    std::copy(text.begin(), text.begin() + n, buf);
    buf[n] = L'\0';
    return n;
}

unsigned long CSFQTListCtrl::GetItemData(int row, int col) const
{
    if (row < 0 || row >= rowCount())
        return static_cast<unsigned long>(-1);
    const QTableWidgetItem* cell = item(row, col);
    return cell ? cell->data(Qt::UserRole).toUInt() : 0;
}

int CSFQTListCtrl::SetItemData(int row, unsigned long data, int col)
{
    if (row < 0 || row >= rowCount())
        return 0;
    QTableWidgetItem* cell = item(row, col);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, col, cell);
    }
    cell->setData(Qt::UserRole, static_cast<unsigned>(data));
    return 1;
}

void CSFQTListCtrl::SetItemIcon(int row, int col, const wchar_t* path)
{
    if (QTableWidgetItem* cell = item(row, col))
        cell->setIcon(SFLoadIconFile(SFWideToQString(path)));
}

void CSFQTListCtrl::SetToolTipText(int row, int col, const wchar_t* text)
{
    if (QTableWidgetItem* cell = item(row, col))
        cell->setToolTip(SFWideToQString(text));
}

void CSFQTListCtrl::ResizeRowsToContents()
{
    resizeRowsToContents();
}

// ---------------------------------------------------------------------------
// Selection and colours

void CSFQTListCtrl::SetItemSelected(int* rows, int, bool select)
{
    if (!rows)
        return;
    const int row = rows[0];
    KeepScroll([&](auto restore) {
        clearSelection();
        restore();
        for (int c = 0; c < columnCount(); ++c) {
            if (QTableWidgetItem* cell = item(row, c)) {
                cell->setSelected(select);
                restore();
            }
        }
    });
}

int CSFQTListCtrl::IsSelected(int row)
{
    const QTableWidgetItem* cell = item(row, 0);
    return cell && cell->isSelected() ? 1 : 0;
}

void CSFQTListCtrl::GetSelectRow(std::set<int>& rows)
{
    for (const QTableWidgetItem* cell : selectedItems())
        rows.insert(cell->row());
}

QColor CSFQTListCtrl::RowBackground(int row) const
{
    return row % 2 ? m_clrOddRow : m_clrEvenRow;
}

void CSFQTListCtrl::ColourRow(int row, const QColor& colour)
{
    for (int c = 0; c < columnCount(); ++c) {
        if (QTableWidgetItem* cell = item(row, c))
            cell->setData(Qt::BackgroundRole, colour);
    }
}

void CSFQTListCtrl::SetTableColor()
{
    for (int r = 0; r < rowCount(); ++r)
        ColourRow(r, RowBackground(r));
}

void CSFQTListCtrl::SetTableItemColor(int row)
{
    if (rowCount() == 0)
        return;
    ColourRow(row, RowBackground(row));
}

void CSFQTListCtrl::SetRowColor(int row)
{
    if (rowCount() == 0)
        return;
    ColourRow(row, QColor(230, 110, 100));
}

void CSFQTListCtrl::SetRowEnable(int row, bool enable)
{
    SetBtnEnable(row, enable);
    const QBrush text(enable ? QColor(0, 0, 0) : QColor(127, 127, 127));
    for (int c = 0; c < columnCount(); ++c) {
        if (QTableWidgetItem* cell = item(row, c))
            cell->setForeground(text);
    }
}

// ---------------------------------------------------------------------------
// Notifications

bool CSFQTListCtrl::SendToParent(int message, int code, void* data, int value)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return false;
    CSFCustomEvent event(message, code, data, value);
    QCoreApplication::sendEvent(parent, &event);
    return true;
}

void CSFQTListCtrl::NotifyItem(int code, QTableWidgetItem* item)
{
    NMITEMACTIVATE record;
    std::memset(&record, 0, sizeof(record));
    record.iItem = item->row();
    record.iSubItem = item->column();
    record.lParam = static_cast<LPARAM>(item->data(Qt::UserRole).toUInt());
    SendToParent(SF_MSG_NOTIFY, code, &record, m_nCtrlId);
}

void CSFQTListCtrl::CloseOpenEditor()
{
    if (m_nEditRow == -1)
        return;
    if (QTableWidgetItem* open = item(m_nEditRow, m_nEditCol))
        closePersistentEditor(open);
}

void CSFQTListCtrl::ClickNotify(QTableWidgetItem* cell)
{
    if (!cell || !parentWidget())
        return;
    CloseOpenEditor();
    NotifyItem(SF_LVN_CLICK, cell);
}

void CSFQTListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    QTableWidget::mouseReleaseEvent(e);
    const bool anySelected = !selectedItems().isEmpty();
    if (m_pEvent)
        m_pEvent->Selection_OnMouseRelease(anySelected ? 1 : 0);
    const int c = std::max(0, currentColumn());
    const int r = std::max(0, currentRow());
    if (anySelected)
        ClickNotify(item(r, c));
    if (c == m_nCopyColumn && e->button() == Qt::RightButton) {
        auto* menu = new QMenu(this);
        menu->addAction(m_pCopyAction);
        menu->exec(QCursor::pos());
        menu->deleteLater();
    }
}

void CSFQTListCtrl::SetCopyParas(const wchar_t* icon, const wchar_t* text, int col)
{
    m_pCopyAction->setIcon(QIcon(SFGetSkinPath() + SFWideToQString(icon)));
    m_pCopyAction->setText(SFWideToQString(text));
    m_nCopyColumn = col;
}

void CSFQTListCtrl::OnCopy()
{
    if (const QTableWidgetItem* cell = item(currentRow(), currentColumn()))
        QApplication::clipboard()->setText(cell->text());
}

void CSFQTListCtrl::OnrangeChanged(int, int max)
{
    m_nHScrollMax = max;
}

void CSFQTListCtrl::OnCellChanged(int, int, int)
{
    viewport()->update();
}

// ---------------------------------------------------------------------------
// Sorting

void CSFQTListCtrl::SetHeaderSortEnable(int enable)
{
    if (enable == 0)
        horizontalHeader()->setSortIndicatorShown(false);
    m_bHeaderSort = enable;
}

void CSFQTListCtrl::EmitHeadClickFun(int col)
{
    m_bForceAscending = true;
    OnHeaderClicked(col);
}

void CSFQTListCtrl::OnHeaderSectionClicked(int col)
{
    if (m_bHeaderSort != 0) {
        OnHeaderClicked(col);
        return;
    }
    // Refused now and for good: a receiver that says why in a modal box runs the event loop,
    // in which sorting may come back on; nothing after it may sort for this click.
    if (col > 0 && m_mapSortColumns.value(col, 0) != 0)
        emit HeaderClickRefused(col);
}

void CSFQTListCtrl::OnHeaderClicked(int col)
{
    QHeaderView* header = horizontalHeader();
    if (m_bHeaderSort == 0)
        return;
    if (col <= 0 || rowCount() == 0 || m_mapSortColumns.value(col, 0) == 0) {
        header->setSortIndicatorShown(false);
        return;
    }
    if (m_bSorting == 1) {
        header->setSortIndicator(col, m_bSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
        return;
    }
    m_bSorting = 1;
    header->setSortIndicatorShown(true);
    Qt::SortOrder order;
    if (m_bForceAscending) {
        order = Qt::AscendingOrder;
        m_bForceAscending = false;
    } else if (m_bSortDescending) {
        order = Qt::AscendingOrder;
        m_bSortDescending = false;
    } else {
        order = Qt::DescendingOrder;
        m_bSortDescending = true;
    }
    const std::vector<int> sortedInPlace = SortRowsInPlace(col, order);
    if (!sortedInPlace.empty()) {
        header->setSortIndicator(col, order);
        if (HasRowRecords())
            RenumberAfterSort(sortedInPlace);
        int sorted = col;
        SendToParent(SF_MSG_NOTIFY, SF_LVN_HEADERCLICK, &sorted, m_nCtrlId);
        m_bSorting = 0;
        return;
    }
    // The rows' records follow their rows through one item of each row; only rows
    // without any item need their cells marked.
    const bool records = HasRowRecords();
    const std::vector<const QTableWidgetItem*> rowItems = records ? RowItems() : std::vector<const QTableWidgetItem*>();
    std::vector<QPersistentModelIndex> checkCells, buttonCells, operateCells, ctrlCells;
    if (records && rowItems.empty()) {
        checkCells = MarkCheckCells();
        buttonCells = MarkPendingButtons();
        operateCells = MarkPendingOperate();
        ctrlCells = MarkPendingCtrls();
    }
    sortItems(col, order);
    // The header flips its own arrow on a click; show the order actually used.
    header->setSortIndicator(col, order);
    if (records) {
        const std::vector<int> moved = RowsAfterSort(rowItems);
        if (!moved.empty()) {
            RenumberAfterSort(moved);
        } else {
            FollowCheckCells(checkCells);
            FollowPendingButtons(buttonCells);
            FollowPendingOperate(operateCells);
            FollowPendingCtrls(ctrlCells);
            RenumberFromContainers();
        }
    }
    int sorted = col;
    SendToParent(SF_MSG_NOTIFY, SF_LVN_HEADERCLICK, &sorted, m_nCtrlId);
    m_bSorting = 0;
}

std::vector<int> CSFQTListCtrl::SortRowsInPlace(int col, Qt::SortOrder order)
{
    const int rows = rowCount();
    const int cols = columnCount();
    if (rows <= 0 || col < 0 || col >= cols)
        return {};
    // cells[c * rows + r]; a column is moved only when every row or no row has its item.
    std::vector<QTableWidgetItem*> cells(size_t(rows) * size_t(cols), nullptr);
    std::vector<char> filled(static_cast<size_t>(cols), 0);
    for (int c = 0; c < cols; ++c) {
        int count = 0;
        for (int r = 0; r < rows; ++r) {
            QTableWidgetItem* cell = item(r, c);
            if (!cell)
                continue;
            // A subclass may hold more than the data and flags that move.
            if (typeid(*cell) != typeid(QTableWidgetItem))
                return {};
            cells[size_t(c) * size_t(rows) + size_t(r)] = cell;
            ++count;
        }
        if (count != 0 && count != rows)
            return {};
        filled[size_t(c)] = count != 0;
    }
    std::vector<int> source(static_cast<size_t>(rows)); // source[new row] = old row
    std::iota(source.begin(), source.end(), 0);
    if (filled[size_t(col)]) {
        const std::vector<int> ranks = SortRanks(&cells[size_t(col) * size_t(rows)], rows);
        if (ranks.empty())
            return {};
        const bool ascending = order == Qt::AscendingOrder;
        std::stable_sort(source.begin(), source.end(), [&ranks, ascending](int a, int b) {
            return ascending ? ranks[size_t(a)] < ranks[size_t(b)] : ranks[size_t(b)] < ranks[size_t(a)];
        });
    }
    std::vector<int> moved(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        moved[size_t(source[size_t(r)])] = r;

    QAbstractItemModel* table = model();
    emit table->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Along each cycle of the permutation with one spare: item assignment copies the data
    // (shared) and the flags and tells nobody.
    QTableWidgetItem spare;
    std::vector<char> done(static_cast<size_t>(rows));
    for (int c = 0; c < cols; ++c) {
        if (!filled[size_t(c)])
            continue;
        QTableWidgetItem** column = &cells[size_t(c) * size_t(rows)];
        std::fill(done.begin(), done.end(), 0);
        for (int start = 0; start < rows; ++start) {
            if (done[size_t(start)] || source[size_t(start)] == start)
                continue;
            spare = *column[start];
            int r = start;
            while (source[size_t(r)] != start) {
                *column[r] = *column[source[size_t(r)]];
                done[size_t(r)] = 1;
                r = source[size_t(r)];
            }
            *column[r] = spare;
            done[size_t(r)] = 1;
        }
    }
    // What the table's own sort moves: every persistent index (cell widgets, selection,
    // current cell, the headers' marks) to its row's new place.
    const QModelIndexList from = (table->*(&ModelAccess::persistentIndexList))();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const int r = index.row();
        to.append(r >= 0 && r < rows ? table->index(moved[size_t(r)], index.column()) : index);
    }
    (table->*(&ModelAccess::changePersistentIndexList))(from, to);
    emit table->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return moved;
}

// ---------------------------------------------------------------------------
// In-place editing

void CSFQTListCtrl::EditorMode(int col)
{
    m_vecEditColumns.append(col);
}

void CSFQTListCtrl::OnItemDBClicked(QTableWidgetItem* cell)
{
    if (!cell || !parentWidget())
        return;
    CloseOpenEditor();
    if (m_vecEditColumns.contains(cell->column())) {
        setCurrentItem(cell);
        openPersistentEditor(cell);
        editItem(cell);
        m_nEditRow = cell->row();
        m_nEditCol = cell->column();
    }
    NotifyItem(SF_LVN_DBLCLK, cell);
}

void CSFQTListCtrl::SetItemEditable(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    if (!cell)
        return;
    cell->setFlags(cell->flags() | Qt::ItemIsEditable);
    connect(this, &QAbstractItemView::doubleClicked, this, &CSFQTListCtrl::OnWidgetItemDBClicked);
}

void CSFQTListCtrl::OnWidgetItemDBClicked(const QModelIndex& index)
{
    QTableWidgetItem* cell = item(index.row(), index.column());
    if (!cell)
        return;
    if (index.column() != 5) {
        StopEditNotify();
        return;
    }
    m_strEditText = cell->text();
    editItem(cell);
    connect(this, &QTableWidget::itemChanged, this, &CSFQTListCtrl::OnWidgetItemChanged, Qt::UniqueConnection);
}

void CSFQTListCtrl::OnWidgetItemChanged(QTableWidgetItem* cell)
{
    if (cell && parentWidget())
        NotifyItem(SF_LVN_ITEMEDITED, cell);
}

void CSFQTListCtrl::SetItemEdit(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    if (!cell)
        return;
    const bool wasConnected =
        disconnect(this, &QTableWidget::itemChanged, this, &CSFQTListCtrl::OnWidgetItemChanged);
    cell->setText(m_strEditText);
    if (wasConnected)
        connect(this, &QTableWidget::itemChanged, this, &CSFQTListCtrl::OnWidgetItemChanged,
                Qt::UniqueConnection);
}

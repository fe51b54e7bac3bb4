// The Qt list control: a table of text cells with per-cell data, header-click
// sorting, row colours, cell widgets (buttons, check boxes, progress bars,
// pictures, edit fields, alarm-setting combos) and notifications to its window.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QColor>
#include <QHash>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QStringList>
#include <QTableWidget>
#include <QVector>

#include "SFListNotify.h"
#include "SFListTree.h"

class QAction;
class QTimer;
class CSFQTButton;
class CSFQTComboBox;
class CSFQTEditCtrl;
class CSFQTProgressCtrl;
class CSFQTRadioBox;
class CSFQTView;

// Key of a button the screen made and put into a cell.
struct OperateCtrlKey {
    int32_t nCtrlId;
    int32_t nRow;
    int32_t nCol;
};

// Widgets of a widget -> row map found by their row: kept up to date while widgets come and
// go, rebuilt from the map in one pass after rows moved.
template <class W> class CSFRowLookup {
public:
    void Add(int row, W* w)
    {
        if (!m_bStale)
            m_rows.insert(row, w);
    }
    void Remove(int row, W* w)
    {
        if (!m_bStale)
            m_rows.remove(row, w);
    }
    void Invalidate()
    {
        m_bStale = true;
        m_rows.clear();
    }
    // Map from widget to row.
    template <class Map> QList<W*> Of(int row, const Map& map)
    {
        return Of(row, map, [](auto it) { return std::make_pair(it.value(), it.key()); });
    }
    // Any map; pick(iterator) gives the entry's row and widget.
    template <class Map, class Pick> QList<W*> Of(int row, const Map& map, const Pick& pick)
    {
        if (m_bStale) {
            m_rows.reserve(map.size());
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const auto entry = pick(it);
                m_rows.insert(entry.first, entry.second);
            }
            m_bStale = false;
        }
        return m_rows.values(row);
    }

private:
    QMultiHash<int, W*> m_rows;
    bool m_bStale = true;
};

class CSFQTListCtrl : public QTableWidget,
                      public CSFListCtrl,
                      public ISFRadioBoxEvent,
                      public ISFButtonEvent,
                      public ISFProgressCtrlEvent,
                      public ISFNumSpinerEvent,
                      public ISFViewEvent,
                      public ISFEditCtrlEvent,
                      public ISFComboBoxEvent {
    Q_OBJECT

public:
    explicit CSFQTListCtrl(ISFListCtrlEvent* sink);
    ~CSFQTListCtrl() override;

    // CSFListCtrl
    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id, bool reserved) override;
    void SetCursor() override {}
    int SetSkin(ListCtrlStyle* style) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int GetCheck(int) const override { return 0; }
    int GetColumn(int, void*) const override { return 0; }
    int GetItemCount() const override;
    unsigned long GetItemData(int row, int col) const override;
    int GetItemText(int row, int col, wchar_t* buf, int len, int) const override;
    int GetItemText(int row, int col, wchar_t* buf, int len) const override;
    void* GetFirstSelectedItemPosition() const override { return nullptr; }
    int GetNextSelectedItem(void*&) const override { return -1; }
    unsigned long GetExtendedStyle() override { return 0; }
    int SetCheck(int row, int check) override;
    int SetItemData(int row, unsigned long data, int col) override;
    int SetItemText(int row, int col, const wchar_t* text, int) override;
    int SetItemText(int row, int col, const wchar_t* text) override;
    int SubItemHitTest(void*) override { return -1; }
    int InsertColumn(int col, const wchar_t* text, int hidden, int, int) override;
    int InsertColumnNew(int col, const wchar_t* text, int apply) override;
    int InsertColumnCheck(int col, ImageRadioBox& style) override;
    int InsertItem(int row, const wchar_t* text) override;
    unsigned long SetExtendedStyle(unsigned long) override { return 0; }
    void SetColumnSortEnable(int col, int enable) override;
    int DeleteAllItems() override;
    void DeleteSelectedItems(std::set<int>& rows) override;
    void SetItemSelected(int* rows, int count, bool select) override;
    int SetColumnWidth(int col, int width) override;
    void SetColumnTextAlign(int col, unsigned format) override;
    void SetItemWidget(int row, int col, const wchar_t* tip1, const wchar_t* tip2, const wchar_t* tip3,
                       ImageButtonStyle& style1, ImageButtonStyle& style2, ImageButtonStyle& style3) override;
    void SetSingleItem(int row, int col, const wchar_t* tip, ImageButtonStyle& style, int id) override;
    void SetItemProgress(int row, int col, unsigned id, ImageProgressCtrlStyle style) override;
    void SetItemCheckWidget(int row, int col, ImageRadioBox& style) override;
    void SetItemIcon(int row, int col, const wchar_t* path) override;
    void SetObjectName(const wchar_t* name) override;
    void SetHorizontalHeaderVisible(int visible) override;
    void ScrollToBottom() override;
    void SetToolTipText(int row, int col, const wchar_t* text) override;
    void SetShowGrid(int on) override;
    void SetColumnHeaderText(int col, const wchar_t* text) override;
    void EnableWindow(int enable) override;
    void SetSelectionStyle(unsigned mode) override;
    void EditorMode(int col) override;
    int IsSelected(int row) override;
    int IsCheck(int row) override;
    void GetSelectRow(std::set<int>& rows) override;
    void SetHeaderSortEnable(int enable) override;
    void SetColumnHidden(int col, bool hide) override;
    void SetVerticalHeaderHide() override;
    void SetSortIndicatorShown(int on) override;
    void SetItemEditable(int row, int col) override;
    void SetItemEdit(int row, int col) override;
    void SetItemEditCtrl(int row, int col, int) override;
    void SetRowColor(int row) override;
    void EmitHeadClickFun(int col) override;
    void AddOperateBtn(int row, int col, const wchar_t* text, int id, ImageButtonStyle& style, int w,
                       int h) override;
    void SetBtnEnable(int row, int id, bool enable) override;
    void SetBtnEnable(int row, bool enable) override;
    void SetRowEnable(int row, bool enable) override;
    void SetCheckEnable(int row, bool enable) override;
    void SetAllCheck(int check) override;
    void SetItemShow(int row, int col, unsigned id, bool show) override;
    void SetProgress(int row, int pos, unsigned id) override;
    void SetItemPicture(int row, int col, const wchar_t* image) override;
    void DeleteCheckedRows(std::set<int>& rows) override;
    void AddOneOperateBtn(int row, int col, int id, const wchar_t* tip, ImageButtonStyle& style, int w, int h,
                          int x) override;
    void DeleteOneOperateBtn(int row, int col, unsigned id) override;
    void DeleteRow(int row) override;
    void SetCopyParas(const wchar_t* icon, const wchar_t* text, int col) override;
    void ShowHorizontalScrollBar(int show) override;
    void SetRowCount(int rows) override;
    int GetColCount() override;
    void ResizeRowsToContents() override;
    void SetTableColor() override;
    void SetTableItemColor(int row) override;
    QString GetHoriazontalHeaderText(int col) override;
    void DeleteColumn(int col) override;
    void SetHorHeaderResizeMode(QHeaderView::ResizeMode) override {}
    int DeleteAppointRows(int first, int last) override;
    void SetItemExpand(int row, int col, unsigned id, ImageButtonStyle& style, const wchar_t* tip) override;
    void AddOperateBtnEx(int row, int col, const wchar_t* text, int id, ImageButtonStyle& style, int w, int h,
                         ImageButtonStyle& style2, const wchar_t* tip2, int x2) override;
    void SetOpeBtnText(int row, int id, const wchar_t* text) override;
    void AddOneOperateBtnEx(int row, int col, int id, const wchar_t* tip, ImageButtonStyle& style, int w, int h,
                            int x, int id2, const wchar_t* tip2, ImageButtonStyle& style2) override;
    void SetItemComboBox(int row, int col, int kind, int n, ImageComboBoxStyle& style, const wchar_t*,
                         const wchar_t*, std::wstring* items) override;
    void GetAlarmInfo() override;
    void SetAlarmInfomation(int* type, int* kind1, int* status, int* enDelay, int* exDelay) override;
    int IsSorting() override { return m_bSorting; }
    void AddOperateCtrl(int row, int col, int x, int y, CSFButton* button) override;
    void AddOperateCtrlDesc(int row, int col, int x, int y, const OperateCtrlDesc& desc) override;
    void SetBtnCtrlSkin(int row, int col, int id, ImageButtonStyle& style) override;
    void ShowOperateCtrl(int row, int col, int id, int show) override;
    void EnableOperateCtrl(int row, int col, int id, int enable) override;

    // Sinks of the widgets the list makes inside cells.
    void RADIO_OnClicked(int check, int id, POINT point) override;
    void OnLButtonDown(unsigned flags, POINT point) override;
    using ISFComboBoxEvent::SelectChanged;
    void SelectChanged(int id, int index, void* combo) override;
    void PROGRESS_OnStart() override {}
    void PROGRESS_OnStep() override {}
    void PROGRESS_OnEnd() override {}

    // The list's own (and its cell containers') message map: none.
    const SF_MSGMAP* GetSFMessageMap() const override { return nullptr; }

    // Read-only views for the tests and the demo.
    bool IsSortDescending() const { return m_bSortDescending; }
    int AlarmRow() const { return m_nAlarmRow; }
    int HScrollMax() const { return m_nHScrollMax; }
    CSFQTRadioBox* CheckAllBox() const { return m_pCheckAll; }
    QWidget* CheckAllView() const;
    int CellButtonCount(int row, int id) const;
    // The widget of a cell, built first if it waits for its row to come into sight.
    QWidget* CellWidget(int row, int col) const;
    int ColumnAlign(int col) const { return m_mapColumnAlign.value(col, -1); }
    // Items and row records of cleared rows not deleted yet.
    size_t PendingItemDeletions() const;

    // Items DeleteAllItems takes out at most before some are deleted at once, and how many
    // a turn of the event loop deletes.
    static constexpr size_t kMaxClearedItems = size_t(1) << 18;
    static constexpr size_t kClearedItemsPerTurn = 2048;

public slots:
    void OnAllCheckClicked();
    void OnClicked();
    void OnCheckClicked(BOOL check);
    void OnWidgetBtnClicked();
    void OnHeaderPosChanged(int pos);
    void OnStatusChanged(int);
    void OnEnDelayChanged(int);
    void OnExDelayChanged(int);
    void OnTypeChanged(int);
    void OnItemDBClicked(QTableWidgetItem* item);
    void OnHeaderClicked(int col);
    // A user's click on a header: whether it sorts is decided here, once, with sorting as it
    // is at the click.
    void OnHeaderSectionClicked(int col);
    void OnWidgetItemDBClicked(const QModelIndex& index);
    void OnWidgetItemChanged(QTableWidgetItem* item);
    void OnCopy();
    void OnrangeChanged(int min, int max);
    void OnCellChanged(int, int, int);
    void OnVerPosBarChanged(int) {}
    void OnHeaderOffset(int, int, int) {}

signals:
    // A user clicked a sortable column's header while sorting is off. Whatever a receiver
    // does meanwhile (a modal box, during which sorting may come back on), that click does
    // not sort.
    void HeaderClickRefused(int col);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void updateEditorGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void OnCellWidgetDestroyed(QObject* widget);
    void OnRowCountChanged(int before, int now);
    void HoldPaintForFrame();
    void EndFillFrame();
    // What holds its painting while rows arrive.
    std::array<QWidget*, 3> FillFrameWidgets();
    // Lays the view out now if rows arrived since it last was.
    void RunOwedLayout();
    // Places and shows the cell widgets of the rows in sight and hides the others.
    void PlaceVisibleCells();
    // Sends a custom event to the Qt parent; false when there is none.
    bool SendToParent(int message, int code, void* data, int value);
    void NotifyItem(int code, QTableWidgetItem* item);
    // The click notification of one item.
    void ClickNotify(QTableWidgetItem* item);
    void CloseOpenEditor();
    QTableWidgetItem* NewItem(const wchar_t* text, int col) const;
    // Where the cell's text, after its icon, ends: pixels from the cell's left edge.
    int CellTextEnd(int row, int col) const;
    QColor RowBackground(int row) const;
    void ColourRow(int row, const QColor& colour);
    void StopEditNotify();

    // Cell containers and the bookkeeping of the widgets in them.
    CSFQTView* NewContainer(bool listIsSink);
    void SetCellContainer(int row, int col, CSFQTView* view);
    void RemoveCellWidget(int row, int col);
    CSFQTButton* NewCellButton(CSFQTView* view, int row, const wchar_t* caption, const wchar_t* tip, int id,
                               ImageButtonStyle& style, int w, int h, int y);
    CSFQTProgressCtrl* NewCellProgress(CSFQTView* view, int row, unsigned id, int w, int h);
    void Track(QObject* widget);
    void DropCellButtons(int row, int id1, int id2);
    CSFQTButton* FindCellButton(int row, int id) const;
    // The row's built buttons, after building the pending cells that hold one of id.
    QList<QObject*> ButtonsOfRow(int row, int id) const;
    // A row check box is kept as plain data and gets its widget only when its row
    // comes into sight; until then its state lives in the record.
    struct RowCheckCell {
        int col = 0;
        bool checked = false;
        bool enabled = true;
        std::shared_ptr<const ImageRadioBox> style;
        CSFQTRadioBox* box = nullptr; // once built, the widget holds the state
    };
    using RowCheckMap = std::multimap<int, RowCheckCell>;
    RowCheckCell* FindRowCheck(int row);
    static int CheckOf(const RowCheckCell& cell);
    static bool CheckEnabled(const RowCheckCell& cell);
    static void ApplyCheck(RowCheckCell& cell, int check);
    void BuildRowCheck(int row, RowCheckCell& cell);
    void BuildChecksInSight(int first, int last);
    bool RowInSight(int row) const;
    // A container or removal at (row, col) ends a check box not yet built there.
    void DropPendingCheck(int row, int col);
    // The three row buttons of SetItemWidget are kept as data in the same way: built when
    // their row comes into sight or when anything asks for the row's buttons.
    struct RowButtonsSpec {
        bool has[3] = {false, false, false};
        std::wstring tips[3];
        ImageButtonStyle styles[3];
    };
    struct PendingButtons {
        int col = 0;
        std::shared_ptr<const RowButtonsSpec> spec;
        bool enabled = true;
        int hiddenIds[3] = {0, 0, 0}; // ids SetItemShow hid before the build
    };
    // AddOperateBtn's and AddOperateBtnEx's cells are kept as data in the same way. What is
    // asked of a cell's own widgets before the build is kept in it and played on them when
    // it is built.
    struct OperateCellSpec {
        bool ex = false; // AddOperateBtnEx's cell
        bool hasText = false;
        std::wstring text;
        int id = 0;
        ImageButtonStyle style;
        int w = 0;
        int h = 0;
        // AddOperateBtnEx's small result button (in its result column only).
        ImageButtonStyle style2;
        bool hasTip2 = false;
        std::wstring tip2;
        int x2 = 0;
    };
    // The widgets of an operate cell: its captioned button, its progress bar and the small
    // result button.
    enum OperatePartIndex { kPartButton, kPartBar, kPartSmall, kOperateParts };
    struct OperatePart {
        bool has = false;
        int id = 0;
    };
    static std::array<OperatePart, kOperateParts> PartsOf(const OperateCellSpec& spec, int col);
    // What was asked of one of them: the last show, enable, caption (with its tip) and value.
    struct PendingPart {
        signed char shown = -1; // -1: nothing asked
        signed char enabled = -1;
        int pos = 0; // what a new bar shows
        std::shared_ptr<const std::wstring> text;
    };
    struct PendingOperate {
        int col = 0;
        std::shared_ptr<const OperateCellSpec> spec;
        PendingPart asked[kOperateParts];
    };
    using PendingOperateMap = std::multimap<int, PendingOperate>;
    static OperateCellSpec OperateSpec(const wchar_t* text, int id, const ImageButtonStyle& style, int w, int h);
    // Builds the cell, or keeps it as data until its row comes into sight.
    void AddOperateCell(int row, int col, OperateCellSpec spec);
    void BuildOperateCell(int row, int col, const OperateCellSpec& spec, const PendingOperate* asked);
    void BuildPendingOperate(int row) const;
    // The row's button (bar) of id that a pending cell holds, when it is the row's only one,
    // built or not: what a look-up of id would find, kept until the build.
    PendingPart* SolePendingPart(int row, int id, bool bar);
    // Whether a pending operate cell of the row holds a button (bar) of id.
    bool PendingOperateHolds(int row, int id, bool bar) const;
    // Whether the row's pending SetItemWidget buttons hold one of id.
    bool PendingButtonsHold(int row, int id) const;
    // Whether the row has a built button (bar) of id.
    bool BuiltWithId(int row, int id, bool bar) const;
    // Builds the row's pending cells when one holds a button (bar) of id: no other can
    // change what a look-up of id finds.
    void BuildPendingWith(int row, int id, bool bar) const;
    // A show of the row's button or bar id that only a pending cell can answer is kept in it.
    bool KeepPendingShow(int row, int id, bool show);
    // Builds every pending cell of the row.
    void BuildPendingCells(int row) const;
    // AddOperateCtrlDesc's buttons are kept as data in the same way; shows, enables and
    // skins asked of one before the build are played on it when it is built.
    struct PendingCtrl {
        int col = 0;
        int x = 0;
        int y = 0;
        std::shared_ptr<const OperateCtrlDesc> desc;
        signed char shown = -1; // last show asked (-1: none)
        signed char enabled = -1; // last enable asked
        std::shared_ptr<const ImageButtonStyle> skin; // last skin asked
    };
    using PendingCtrlMap = std::multimap<int, PendingCtrl>;
    PendingCtrl* FindPendingCtrl(int row, int col, int id);
    void BuildCtrl(int row, const PendingCtrl& pending);
    void BuildPendingCtrls(int row) const;
    std::vector<QPersistentModelIndex> MarkPendingCtrls() const;
    void FollowPendingCtrls(const std::vector<QPersistentModelIndex>& marks);
    void BuildRowButtons(int row, int col, const RowButtonsSpec& spec);
    // Builds the pending buttons of the row, if any (also from const look-ups: the
    // buttons are then what the row would always have had).
    void BuildPendingButtons(int row) const;
    void BuildButtonsInSight(int first, int last);
    void DropPendingButtons(int row, int col);
    std::vector<QPersistentModelIndex> MarkPendingButtons() const;
    void FollowPendingButtons(const std::vector<QPersistentModelIndex>& marks);
    std::vector<QPersistentModelIndex> MarkPendingOperate() const;
    void FollowPendingOperate(const std::vector<QPersistentModelIndex>& marks);
    // Marks the cell of every row check box before the table reorders its rows, and
    // moves the records to where their cells went afterwards.
    std::vector<QPersistentModelIndex> MarkCheckCells() const;
    void FollowCheckCells(const std::vector<QPersistentModelIndex>& marks);
    // Row bookkeeping after rows [first, first + count) left the table.
    void ForgetRows(int first, int count);
    void RemapRows(const std::function<int(int)>& to);
    // Removes the rows of the set that are in the table, and their bookkeeping.
    void RemoveRowSet(const std::set<int>& rows);
    // Row bookkeeping after the table reordered its rows; moved[old row] is the new row.
    void RenumberAfterSort(const std::vector<int>& moved);
    // One item of every row (its first), to follow the rows through a sort; empty when a
    // row has none.
    std::vector<const QTableWidgetItem*> RowItems() const;
    // moved[old row] = new row from the items taken before the sort; empty when a row
    // cannot be followed.
    std::vector<int> RowsAfterSort(const std::vector<const QTableWidgetItem*>& before) const;
    // Sorts the rows by column col as sortItems() would (same order, same persistent
    // indexes moved, so cell widgets and selection go with their rows) by moving the
    // cells' contents instead of the items: Qt's own sort compares through variants and
    // lists every cell twice. Returns moved[old row] = new row, or nothing (and changes
    // nothing) when the cells are not all plain items filling each column in every row or
    // in none.
    std::vector<int> SortRowsInPlace(int col, Qt::SortOrder order);
    // Operate control of (id, row, col), or null.
    CSFQTButton* FindOperate(int row, int col, int id);
    QList<OperateCtrlKey*> OperateKeysOfRow(int row);
    void TrackProgress(CSFQTProgressCtrl* bar, int row);
    void DropProgress(CSFQTProgressCtrl* bar);
    // The rows' bookkeeping from the cells their widgets sit in now.
    void RenumberFromContainers();
    // Any row-keyed record the rows' order matters to.
    bool HasRowRecords() const;
    CSFQTProgressCtrl* FindProgress(int row, int id);
    // Every lookup by row starts again from its map.
    void InvalidateRowLookups();
    // Takes the items out of every cell for DeleteClearedItems, so that removing the rows
    // deletes none of them.
    void TakeItemsForLater();
    // Deletes a turn's share of the taken items (all of them when all), and asks for another
    // turn while some are left.
    void DeleteClearedItems(bool all = false);
    // Runs fn(restore) and puts the vertical scroll position back afterwards; fn may
    // call restore() to put it back between its own steps too.
    template <class Fn> void KeepScroll(Fn fn)
    {
        QScrollBar* bar = verticalScrollBar();
        const int pos = bar->value();
        fn([bar, pos] { bar->setValue(pos); });
        bar->setValue(pos);
    }

    // Alarm-setting cells.
    CSFQTComboBox* AlarmCombo(const QMap<int, CSFQTComboBox*>& map) const;
    static void ResetCombo(CSFQTComboBox* combo);
    void DelayChanged(const QMap<int, CSFQTComboBox*>& changed, const QMap<int, CSFQTComboBox*>& other);

    QStringList m_strHeaderLabels;
    int m_nCtrlId = -1;
    QColor m_clrEvenRow{252, 252, 252};
    QColor m_clrOddRow{246, 247, 250};
    int m_nRowHeight = 30;
    int m_nHeaderHeight = 40;
    int m_nEditRow = -1;
    int m_nEditCol = -1;
    bool m_bSortDescending = false;
    bool m_bForceAscending = false;
    QVector<int> m_vecEditColumns;
    QMap<QObject*, int> m_mapCellButtons;
    RowCheckMap m_mapRowChecks;
    QMap<int, CSFQTView*> m_mapCheckViews;
    QMap<CSFQTProgressCtrl*, int> m_mapProgress;
    QMap<CSFQTEditCtrl*, int> m_mapEditCells;
    QMap<int, int> m_mapColumnAlign;
    QString m_strEditText;
    CSFQTView* m_pHeaderCheckView = nullptr;
    CSFQTRadioBox* m_pCheckAll = nullptr;
    int m_bHeaderSort = 0;
    QMap<OperateCtrlKey*, CSFQTButton*> m_mapOperateCtrls;
    int m_nHScrollMax = 0;
    QAction* m_pCopyAction = nullptr;
    int m_nCopyColumn = -1;
    QMap<int, CSFQTComboBox*> m_mapTypeCombos;
    QMap<int, CSFQTComboBox*> m_mapKind1Combos;
    QMap<int, CSFQTComboBox*> m_mapStatusCombos;
    QMap<int, CSFQTComboBox*> m_mapEnDelayCombos;
    QMap<int, CSFQTComboBox*> m_mapExDelayCombos;
    QMap<int, int> m_mapSortColumns;
    int m_nAlarmRow = 0;
    int m_bSorting = 0;
    // Built row check boxes, to know a destroyed one without walking every row.
    QSet<const QObject*> m_setBuiltChecks;
    // Style of the row check boxes last added, shared by the rows using it.
    std::shared_ptr<const ImageRadioBox> m_pRowCheckStyle;
    // Row buttons not built yet, by row; the description last added is shared by the rows alike.
    mutable std::map<int, PendingButtons> m_mapPendingButtons;
    std::shared_ptr<const RowButtonsSpec> m_pRowButtonsSpec;
    // Operate cells not built yet, by row; rows alike share their descriptions.
    mutable PendingOperateMap m_mapPendingOperate;
    std::vector<std::shared_ptr<const OperateCellSpec>> m_vecOperateSpecs;
    // Described buttons not made yet, by row; rows alike share their descriptions.
    mutable PendingCtrlMap m_mapPendingCtrls;
    std::vector<std::shared_ptr<const OperateCtrlDesc>> m_vecCtrlDescs;
    // Control id of every button and progress bar made for a cell.
    QHash<const QObject*, int> m_hashCellIds;
    // The maps' widgets by row.
    mutable CSFRowLookup<QObject> m_buttonRows;
    mutable CSFRowLookup<CSFQTProgressCtrl> m_progressRows;
    CSFRowLookup<OperateCtrlKey> m_operateRows;
    // Row check containers and operate controls, to know a destroyed one without a walk.
    QSet<const QObject*> m_setCheckViews;
    QSet<const QObject*> m_setOperateButtons;
    // Cell containers currently shown (those in sight).
    QList<QPointer<QWidget>> m_shownCells;
    // Receiver of the cell widgets' destruction; goes first when the list goes.
    QObject* m_pTracker = nullptr;
    // Columns that ever got a cell container (searched after a sort).
    QSet<int> m_setWidgetColumns;
    // While rows arrive the view is painted at most once per frame: the first new row
    // holds its painting back and this timer paints it once the frame has passed.
    QTimer* m_pFillFrame = nullptr;
    // Rows arrived within the frame after the layout that its first row asked for.
    bool m_bLayoutOwed = false;
    // Widgets put into the viewport while it held its painting: Qt gives each the held
    // state of its new parent, which only they can be released from.
    std::vector<QPointer<QWidget>> m_vecHeldChildren;
    // Items of cleared rows, out of the table, deleted a share per turn: deleting tens of
    // thousands at once blocked the window for tens of milliseconds.
    std::vector<QTableWidgetItem*> m_vecClearedItems;
    // The row records of cleared rows, deleted the same way after the items.
    struct ClearedRecords {
        RowCheckMap checks;
        std::map<int, PendingButtons> buttons;
        PendingOperateMap operate;
        PendingCtrlMap ctrls;
        size_t Size() const { return checks.size() + buttons.size() + operate.size() + ctrls.size(); }
        // Deletes up to count records; returns how many it did.
        size_t Drop(size_t count);
    };
    std::deque<ClearedRecords> m_clearedRecords;
    QTimer* m_pItemReaper = nullptr;
};

// Factory of the list control; declared with the others in SFFactory.h.
CSFListCtrl* CreateSFListCtrl(ISFListCtrlEvent* sink);

/*
 * Puts a one-column QTreeWidget behind the CSFTreeCtrl interface, where callers pass items as
 * opaque void* handles that Item turns back into QTreeWidgetItem pointers. Changes made through
 * the API run inside Quiet, which cuts the widget's signals so the m_pEvent sink hears only user
 * actions. Check boxes spread their state down to descendants and up to ancestors. A release in an
 * item's check zone records m_pPendingCheck, and OnItemClick then applies that spread for the
 * click. Highlighted items live in m_mapHilight, keyed by item pointer, so deleting an item also
 * removes its entry there and clears m_pPendingCheck.
 */
#include "SFQTTreeCtrl.h"

#include <vector>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "SFTraceLog.h"
#include "backend/SFQTChrome.h"
#include "backend/SFQtProcess.h"

namespace {

// Width of the check-box zone at the start of an item's row.
constexpr int kCheckZone = 20;
// A parent with more children than this is folded while they all change.
constexpr int kFoldAbove = 30;

// Only a full Qt::Checked counts here, so a partly checked item reads as unchecked, unlike
// GetCheck, which reports any state other than Unchecked.
bool IsChecked(const QTreeWidgetItem* item)
{
    return item->checkState(0) == Qt::Checked;
}

} // namespace

// Returns a new control on the heap. Once Create gives it a parent widget, Qt's parent-child
// ownership deletes it along with that parent.
CSFTreeCtrl* CreateSFTreeCtrl(ISFTreeCtrlEvent* sink)
{
    return new CSFQTTreeCtrl(sink);
}

// The single column has no visible header and resizes to its contents, so long texts widen the
// column instead of being cut. Connect runs last, so the signals are live from the start.
CSFQTTreeCtrl::CSFQTTreeCtrl(ISFTreeCtrlEvent* sink) : QTreeWidget(nullptr), CSFTreeCtrl(sink)
{
    setColumnCount(1);
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setFocusPolicy(Qt::ClickFocus);
    setAnimated(true);
    setIconSize(QSize(50, 50));
    setMouseTracking(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    Connect();
}

CSFQTTreeCtrl::~CSFQTTreeCtrl()
{
    // Cutting the links before clearing the map means no slot of this class runs while the object
    // is being torn down.
    Disconnect();
    m_mapHilight.clear();
}

void CSFQTTreeCtrl::Connect()
{
    // Qt::UniqueConnection lets Connect be called again, as Quiet does each time, without doubling
    // a link, so each signal still reaches its slot once.
    connect(this, &QTreeWidget::itemChanged, this, &CSFQTTreeCtrl::OnItemChanged, Qt::UniqueConnection);
    connect(this, &QTreeWidget::itemClicked, this, &CSFQTTreeCtrl::OnItemClick, Qt::UniqueConnection);
    connect(this, &QTreeWidget::currentItemChanged, this, &CSFQTTreeCtrl::OnCurItemChanged, Qt::UniqueConnection);
}

void CSFQTTreeCtrl::Disconnect()
{
    disconnect(this, &QTreeWidget::itemChanged, this, &CSFQTTreeCtrl::OnItemChanged);
    disconnect(this, &QTreeWidget::itemClicked, this, &CSFQTTreeCtrl::OnItemClick);
    disconnect(this, &QTreeWidget::currentItemChanged, this, &CSFQTTreeCtrl::OnCurItemChanged);
}

// Runs fn with the three signals cut and reconnects from the guard's destructor, so reconnection
// happens on a normal return and when fn throws. Calls do not nest: an inner Quiet reconnects when
// it ends, while the outer one is still running.
template <class Fn> auto CSFQTTreeCtrl::Quiet(Fn fn) -> decltype(fn())
{
    Disconnect();
    struct Reconnect {
        CSFQTTreeCtrl* tree;
        ~Reconnect() { tree->Connect(); }
    } reconnect{this};
    return fn();
}

// ---------------------------------------------------------------------------
// Window

int CSFQTTreeCtrl::Create(unsigned long style, const RECT& rect, void* parent, unsigned id, int, int checkBoxes)
{
    // parent must be a QWidget. Width and height here are right minus left and bottom minus top.
    setParent(static_cast<QWidget*>(parent));
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_nCtrlId = id;
    m_bCheckBox = checkBoxes != 0;
    // Of the style bits, only the visible flag is read.
    setVisible((style & SF_WS_VISIBLE) != 0);
    return 1;
}

int CSFQTTreeCtrl::SetSkin(UITreeCtrlStyle* style)
{
    if (!style)
        return 0;
    // Skin entries 5 and 6 give the text and highlight colours, and entries 7 and 8 give the file
    // names of the on and off pictures, which SetItemIcon(data, on) uses.
    m_clrText = SFParseSkinColor((*style)[5]);
    m_clrHilight = SFParseSkinColor((*style)[6]);
    // When a load fails the picture is reset to a null pixmap, so icons set later come out empty
    // rather than showing whatever was there before.
    if (!m_picOn.load(SFGetSkinPath() + SFWideToQString((*style)[7])))
        m_picOn = QPixmap();
    if (!m_picOff.load(SFGetSkinPath() + SFWideToQString((*style)[8])))
        m_picOff = QPixmap();
    return 1;
}

void CSFQTTreeCtrl::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTTreeCtrl::MoveWindow(RECT* rect)
{
    if (rect)
        setGeometry(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTTreeCtrl::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTTreeCtrl::GetClientRect(RECT* rect)
{
    if (rect)
        *rect = RECT{0, 0, width() - 1, height() - 1};
}

void CSFQTTreeCtrl::SetEnable(int enable)
{
    setEnabled(enable != 0);
    // Only exactly 1 takes the focus; a value such as 2 enables the control without focusing it.
    if (enable == 1)
        setFocus();
}

void CSFQTTreeCtrl::SetObjectName(const wchar_t* name)
{
    setObjectName(SFWideToQString(name));
}

// ---------------------------------------------------------------------------
// Navigation

void* CSFQTTreeCtrl::GetChildItem(void* item) const
{
    if (!item)
        return nullptr;
    // SF_TVI_ROOT is a marker rather than an item, and it maps to the first top-level item.
    if (item == SF_TVI_ROOT)
        return topLevelItem(0);
    QTreeWidgetItem* it = Item(item);
    return it->childCount() ? it->child(0) : nullptr;
}

// Counts three levels only: top-level items, their children and their grandchildren. For one top
// item whose two children hold 3 and 0 items, the count is 1 + (1+3) + (1+0) = 6, and anything
// deeper is left out.
unsigned CSFQTTreeCtrl::GetCount() const
{
    unsigned count = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = topLevelItem(i);
        ++count;
        for (int j = 0; j < top->childCount(); ++j)
            count += 1 + top->child(j)->childCount();
    }
    return count;
}

unsigned CSFQTTreeCtrl::GetChildrenCount(void* item) const
{
    return item ? static_cast<unsigned>(Item(item)->childCount()) : 0;
}

void* CSFQTTreeCtrl::GetRootItem() const
{
    return topLevelItem(0);
}

// Top-level items have no Qt parent, so they give null here.
void* CSFQTTreeCtrl::GetParentItem(void* item) const
{
    return item ? Item(item)->parent() : nullptr;
}

void* CSFQTTreeCtrl::GetNextSiblingItem(void* item) const
{
    if (!item)
        return nullptr;
    QTreeWidgetItem* it = Item(item);
    if (QTreeWidgetItem* parent = it->parent())
        return parent->child(parent->indexOfChild(it) + 1);
    return topLevelItem(indexOfTopLevelItem(it) + 1);
}

void* CSFQTTreeCtrl::GetPrevSiblingItem(void* item) const
{
    if (!item)
        return nullptr;
    QTreeWidgetItem* it = Item(item);
    if (QTreeWidgetItem* parent = it->parent()) {
        const int at = parent->indexOfChild(it);
        // An index of 0 means there is no earlier sibling, so the guard stops the lookup from
        // reaching -1.
        return at > 0 ? parent->child(at - 1) : nullptr;
    }
    const int at = indexOfTopLevelItem(it);
    return at > 0 ? topLevelItem(at - 1) : nullptr;
}

void CSFQTTreeCtrl::ExpandTreeItem(void* item, unsigned code)
{
    if (item)
        Item(item)->setExpanded(code != 0);
}

// Exact, case-sensitive text match on column 0. Under a real parent the search looks at each child
// and then at that child's own children before moving on, so the first match in that order wins.
// Under SF_TVI_ROOT it looks at top-level items only.
void* CSFQTTreeCtrl::FindChildItem(const wchar_t* text, void* parent) const
{
    if (!parent)
        return nullptr;
    const QString wanted = SFWideToQString(text);
    if (parent == SF_TVI_ROOT) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (topLevelItem(i)->text(0) == wanted)
                return topLevelItem(i);
        }
        return nullptr;
    }
    const QTreeWidgetItem* p = Item(parent);
    for (int i = 0; i < p->childCount(); ++i) {
        QTreeWidgetItem* child = p->child(i);
        if (child->text(0) == wanted)
            return child;
        for (int j = 0; j < child->childCount(); ++j) {
            if (child->child(j)->text(0) == wanted)
                return child->child(j);
        }
    }
    return nullptr;
}

int CSFQTTreeCtrl::ItemHasChildren(void* item) const
{
    if (!item)
        return 0;
    if (item == SF_TVI_ROOT)
        return topLevelItemCount();
    // Returns the number of children, not just 0 or 1.
    return Item(item)->childCount();
}

void CSFQTTreeCtrl::ExpangAll()
{
    expandAll();
}

bool CSFQTTreeCtrl::IsExpang(void* item)
{
    // Neither this nor SetExpang checks for null, so item must be a live handle.
    return Item(item)->isExpanded();
}

void CSFQTTreeCtrl::SetExpang(void* item, bool expand)
{
    Item(item)->setExpanded(expand);
}

// ---------------------------------------------------------------------------
// Item values and texts

unsigned long CSFQTTreeCtrl::GetItemData(void* item) const
{
    if (!item)
        return 0xFFFFFFFFul;
    // An item whose data was never set has an empty QVariant, which converts to 0. A null handle
    // gives the all-ones value instead.
    return Item(item)->data(0, Qt::UserRole).toUInt();
}

int CSFQTTreeCtrl::SetItemData(void* item, unsigned long data)
{
    if (!item)
        return 0;
    // The value is stored as unsigned int, so where unsigned long is 64 bits the high bits do not
    // survive.
    Item(item)->setData(0, Qt::UserRole, static_cast<unsigned>(data));
    return 1;
}

// Copies at most max-1 characters plus a terminator, but always returns the full length. For
// "Alpha" with max 4, buf gets "Alp" and the result is 5. SF_TVI_ROOT on an empty tree gives null
// and so -1.
int CSFQTTreeCtrl::GetTreeItemText(void* item, wchar_t* buf, int max)
{
    if (item == SF_TVI_ROOT)
        item = topLevelItem(0);
    if (!item)
        return -1;
    const std::wstring text = Item(item)->text(0).toStdWString();
    if (buf && max > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buf);
        buf[n] = L'\0';
    }
    return static_cast<int>(text.size());
}

unsigned CSFQTTreeCtrl::GetItemState(void* item, unsigned) const
{
    if (!item)
        return 0xFFFFFFFFu;
    // The state mask is ignored; the result is 1 for a selected item and 0 otherwise.
    return Item(item)->isSelected() ? 1 : 0;
}

void CSFQTTreeCtrl::SetToolTipText(void* item, const wchar_t* text)
{
    if (item)
        Item(item)->setToolTip(0, SFWideToQString(text));
}

int CSFQTTreeCtrl::SetItemIcon(void* item, const wchar_t* file)
{
    if (!item)
        return 0;
    Item(item)->setIcon(0, QIcon(SFGetSkinPath() + SFWideToQString(file)));
    return 1;
}

// Finds the first item whose stored data equals data, checking each top-level item before its
// children and going no deeper than the children. The break inside the inner loop leaves only that
// loop; the !found test ends the outer one.
int CSFQTTreeCtrl::SetItemIcon(unsigned long data, int on)
{
    const unsigned wanted = static_cast<unsigned>(data);
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (top->data(0, Qt::UserRole).toUInt() == wanted) {
            found = top;
            break;
        }
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->data(0, Qt::UserRole).toUInt() == wanted) {
                found = top->child(j);
                break;
            }
        }
    }
    if (!found)
        return 0;
    found->setIcon(0, QIcon(on ? m_picOn : m_picOff));
    return 1;
}

// The mark is the icon in column 1, and the second column is added the first time one is set. If
// the picture fails to load, any earlier mark stays. With a non-empty name, item must not be null.
// mouseReleaseEvent checks this column-1 icon when a child row is clicked.
void CSFQTTreeCtrl::SetItemIconBack(void* item, const wchar_t* file)
{
    // An empty name takes the mark away.
    if (!file || !*file) {
        if (item && columnCount() >= 2)
            Item(item)->setIcon(1, QIcon());
        return;
    }
    QPixmap picture;
    if (!picture.load(SFGetSkinPath() + SFWideToQString(file)))
        return;
    if (columnCount() < 2)
        setColumnCount(2);
    Item(item)->setIcon(1, QIcon(picture));
}

int CSFQTTreeCtrl::SetItemEnable(void* item, int disable)
{
    if (!item)
        return 0;
    // Run under Quiet because the disabled state and colour changes would otherwise reach
    // OnItemChanged and be reported as a check change.
    Quiet([&] {
        QTreeWidgetItem* it = Item(item);
        it->setDisabled(disable != 0);
        it->setForeground(0, disable ? QColor(0, 255, 0) : QColor(255, 0, 0));
    });
    return 1;
}

int CSFQTTreeCtrl::IsItemInTree(void* item) const
{
    if (!item)
        return 0;
    // Walks the live items only; the handle itself is never dereferenced.
    std::vector<const QTreeWidgetItem*> pending;
    for (int i = 0; i < topLevelItemCount(); ++i)
        pending.push_back(topLevelItem(i));
    while (!pending.empty()) {
        const QTreeWidgetItem* it = pending.back();
        pending.pop_back();
        if (it == item)
            return 1;
        for (int i = 0; i < it->childCount(); ++i)
            pending.push_back(it->child(i));
    }
    return 0;
}

// Preorder: fn sees each item before any of its children, at every depth.
void CSFQTTreeCtrl::ForEachItem(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn)
{
    fn(item);
    for (int i = 0; i < item->childCount(); ++i)
        ForEachItem(item->child(i), fn);
}

void CSFQTTreeCtrl::SetItemUserCheckable(void* item, int on)
{
    QTreeWidgetItem* it = Item(item);
    const Qt::ItemFlags flags = on ? it->flags() | Qt::ItemIsUserCheckable : it->flags() & ~Qt::ItemIsUserCheckable;
    // Only a real change is reported, so only then is there a report to swallow.
    if (flags == it->flags())
        return;
    // The flag is set before setFlags because, with both ends on one thread, the itemChanged
    // report arrives during that call, and OnItemChanged swallows it and clears the flag.
    m_bSuppressNext = true;
    it->setFlags(flags);
}

void CSFQTTreeCtrl::SetUserCheckable(int on)
{
    // Reaches every item at every depth.
    for (int i = 0; i < topLevelItemCount(); ++i)
        ForEachItem(topLevelItem(i), [this, on](QTreeWidgetItem* it) { SetItemUserCheckable(it, on); });
}

// ---------------------------------------------------------------------------
// Inserting and deleting

void* CSFQTTreeCtrl::InsertItem(const wchar_t* text, void* parent, void* after)
{
    if (!parent)
        return nullptr;
    // Quiet keeps the text, colour and check setup from being reported as user changes. When a
    // checkbox is not wanted, the user-checkable flag is cleared instead of leaving an empty box.
    // The new item itself is returned as the handle.
    return Quiet([&]() -> void* {
        auto* item = new QTreeWidgetItem;
        if (m_bCheckBox)
            item->setCheckState(0, Qt::Unchecked);
        else
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setText(0, SFWideToQString(text));
        item->setForeground(0, m_clrText);
        if (parent == SF_TVI_ROOT) {
            const int at = after == SF_TVI_LAST ? 0 : indexOfTopLevelItem(Item(after)) + 1;
            insertTopLevelItem(at, item);
        } else {
            QTreeWidgetItem* p = Item(parent);
            if (after == SF_TVI_LAST)
                p->addChild(item);
            else
                p->insertChild(p->indexOfChild(Item(after)) + 1, item);
        }
        return item;
    });
}

// Works children first and always takes child(0), because each removal moves the rest up. Every
// item is detached and has its highlight entry and pending-check pointer cleared before it is
// deleted, so neither is left pointing at freed memory.
void CSFQTTreeCtrl::DeleteSubtree(QTreeWidgetItem* item)
{
    while (item->childCount() > 0)
        DeleteSubtree(item->child(0));
    if (QTreeWidgetItem* parent = item->parent())
        parent->removeChild(item);
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    if (m_pPendingCheck == item)
        m_pPendingCheck = nullptr;
    m_mapHilight.remove(item);
    delete item;
}

int CSFQTTreeCtrl::DeleteItem(void* item)
{
    if (!item)
        return 0;
    Quiet([&] { DeleteSubtree(Item(item)); });
    return 1;
}

int CSFQTTreeCtrl::DeleteAllItems()
{
    while (topLevelItemCount() > 0)
        DeleteSubtree(topLevelItem(0));
    m_mapHilight.clear();
    m_pPendingCheck = nullptr;
    return 1;
}

// ---------------------------------------------------------------------------
// Checks

void CSFQTTreeCtrl::SetState(QTreeWidgetItem* item, bool checked)
{
    // Writes only on a real change, so items that already hold the state raise no itemChanged.
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) != state)
        item->setCheckState(0, state);
}

void CSFQTTreeCtrl::CheckChildren(QTreeWidgetItem* item, bool checked)
{
    // An expanded parent with more than 30 children is folded during the change and opened again
    // afterwards, so 31 children are folded while 30 are not. The recursion reaches every depth.
    const bool fold = item->isExpanded() && item->childCount() > kFoldAbove;
    if (fold)
        item->setExpanded(false);
    for (int i = 0; i < item->childCount(); ++i) {
        qCDebug(lcOrvTrace, "SetChildItemCheck:%d", i);
        QTreeWidgetItem* child = item->child(i);
        SetState(child, checked);
        CheckChildren(child, checked);
    }
    if (fold)
        item->setExpanded(true);
}

void CSFQTTreeCtrl::CheckDown(QTreeWidgetItem* item, bool checked)
{
    CheckChildren(item, checked);
}

// Walks up through the ancestors. When unchecking, each checked ancestor is unchecked and the walk
// stops at the first one that is already unchecked. When checking, an ancestor becomes checked
// only once all its other children are checked; for children A and B with B checked, checking A
// checks their parent and then tests the grandparent.
void CSFQTTreeCtrl::CheckUp(QTreeWidgetItem* item, bool checked)
{
    for (QTreeWidgetItem* parent = item->parent(); parent; item = parent, parent = item->parent()) {
        if (IsChecked(parent)) {
            if (checked)
                return;
            parent->setCheckState(0, Qt::Unchecked);
        } else {
            if (!checked)
                return;
            for (int i = 0; i < parent->childCount(); ++i) {
                if (parent->child(i) != item && !IsChecked(parent->child(i)))
                    return;
            }
            parent->setCheckState(0, Qt::Checked);
        }
    }
}

int CSFQTTreeCtrl::SetCheck(void* item, int check)
{
    if (!item)
        return 0;
    if (!m_bCheckBox)
        return 1;
    // Under Quiet the sink hears none of these changes. Without check boxes the call does nothing
    // and still returns 1.
    Quiet([&] {
        QTreeWidgetItem* it = Item(item);
        SetState(it, check != 0);
        CheckDown(it, check != 0);
        CheckUp(it, check != 0);
    });
    return 1;
}

int CSFQTTreeCtrl::GetCheck(void* item) const
{
    return item && Item(item)->checkState(0) != Qt::Unchecked ? 1 : 0;
}

void CSFQTTreeCtrl::SetAllItemCheck(int check)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        // This runs outside Quiet, so the changes it makes can reach OnItemChanged and the sink.
        top->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
        CheckChildren(top, check != 0);
    }
}

int CSFQTTreeCtrl::IsAllItemCheck()
{
    // Only top-level items are tested, and an empty tree gives 0.
    if (topLevelItemCount() == 0)
        return 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->checkState(0) == Qt::Unchecked)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Highlighting

void CSFQTTreeCtrl::SetItemHilight(void* item, int on)
{
    if (!item)
        return;
    Quiet([&] {
        QTreeWidgetItem* it = Item(item);
        if (on) {
            it->setForeground(0, m_clrHilight);
            // The map is keyed by item pointer, which is why DeleteSubtree removes the entry
            // before freeing the item. scrollToItem brings the newly highlighted item into view.
            m_mapHilight.insert(it, m_clrHilight);
            scrollToItem(it);
        } else {
            it->setForeground(0, m_clrText);
            m_mapHilight.remove(it);
        }
    });
}

int CSFQTTreeCtrl::IsItemHilight(void* item)
{
    return item && m_mapHilight.contains(Item(item)) ? 1 : 0;
}

// Looks at direct children only, or at the top-level items for SF_TVI_ROOT.
int CSFQTTreeCtrl::IsAnyChildItemHilight(void* item)
{
    if (!item)
        return 0;
    if (item == SF_TVI_ROOT) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            if (m_mapHilight.contains(topLevelItem(i)))
                return 1;
        }
        return 0;
    }
    const QTreeWidgetItem* it = Item(item);
    for (int i = 0; i < it->childCount(); ++i) {
        if (m_mapHilight.contains(it->child(i)))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Events

void CSFQTTreeCtrl::OnItemChanged(QTreeWidgetItem* item, int)
{
    // itemChanged fires for any data change, not just a check, and each report passes the current
    // check state. A swallowed report, or one that arrives with no sink, clears m_bSuppressNext.
    if (m_pEvent && !m_bSuppressNext)
        m_pEvent->OnItemCheckStateChanged(item, IsChecked(item) ? 1 : 0);
    else
        m_bSuppressNext = false;
}

void CSFQTTreeCtrl::OnItemClick(QTreeWidgetItem* item, int)
{
    // mouseReleaseEvent sets m_pPendingCheck before the base handler emits itemClicked, so only a
    // click in the check zone spreads the state it reads here. That spreading is not under Quiet,
    // so each item it changes is reported as well. The pointer stays set after a check and is
    // cleared after an uncheck.
    if (item && item == m_pPendingCheck) {
        const bool checked = IsChecked(item);
        CheckDown(item, checked);
        CheckUp(item, checked);
        if (!checked)
            m_pPendingCheck = nullptr;
    }
    if (m_pEvent)
        m_pEvent->OnItemClick(item, 0);
}

void CSFQTTreeCtrl::mousePressEvent(QMouseEvent* e)
{
    QTreeWidget::mousePressEvent(e);
}

void CSFQTTreeCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        if (QTreeWidgetItem* item = itemAt(e->pos())) {
            const QRect row = visualItemRect(item);
            const int x = e->pos().x();
            // The zone is the first 20 pixels of the row's rect: with the row starting at 40, x =
            // 50 is inside and x = 60 is outside.
            const bool inZone = x >= row.left() && x < row.left() + kCheckZone;
            if (inZone) {
                const bool checkable = (item->flags() & Qt::ItemIsUserCheckable) != 0;
                if (checkable)
                    m_pPendingCheck = item;
                if (m_pEvent)
                    m_pEvent->OnItemCheckBoxClick(item, checkable ? 1 : 0);
            } else if (item->parent() && !item->icon(1).isNull() && x >= row.left() + kCheckZone &&
                       row.contains(e->pos()) && m_pEvent) {
                POINT at{e->pos().x(), e->pos().y()};
                m_pEvent->OnItemDbClick(item, at);
            }
        }
    }
    // The base handler always runs, so selection, the check toggle and itemClicked still happen.
    QTreeWidget::mouseReleaseEvent(e);
}

void CSFQTTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Other buttons are dropped, and the base handler never sees them.
    if (e->button() != Qt::LeftButton)
        return;
    QTreeWidgetItem* item = itemAt(e->pos());
    if (!item)
        return;
    // Top-level items keep the default double click, which folds or unfolds them.
    if (!item->parent()) {
        QTreeWidget::mouseDoubleClickEvent(e);
        return;
    }
    // Child items open on a double click instead of folding.
    if (e->pos().x() > visualItemRect(item).left() + kCheckZone && m_pEvent) {
        POINT at{e->pos().x(), e->pos().y()};
        m_pEvent->OnItemDbClick(item, at);
    }
}

// The base handler is never called, so keys only reach the sink and do not move the tree's
// selection.
void CSFQTTreeCtrl::keyPressEvent(QKeyEvent* e)
{
    if (m_pEvent)
        m_pEvent->OnDlgKeyDown(static_cast<unsigned>(e->modifiers()), static_cast<unsigned>(e->key()));
}

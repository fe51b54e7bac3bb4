/*
 * Tests of CSFQTTreeCtrl, made through CreateSFTreeCtrl with a TreeSink that logs every event it
 * receives as a string. SetUp creates the control, and each test then calls Make to choose
 * check-box mode and show it before it inserts any items. Item handles are QTreeWidgetItem
 * pointers, so tests check results both through the control's own calls and directly through the
 * QTreeWidget items. The sink's log shows which events fired and in what order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QTest>

#include "SFListTestKit.h"
#include "TerminalLines.h"
#include "lists/SFQTTreeCtrl.h"

namespace {

// Each event becomes "<kind> <item text> [value]", so tests can check order with the whole log and
// counts with Count.
class TreeSink : public ISFTreeCtrlEvent {
public:
    void OnItemDbClick(void* item, POINT&) override { log.push_back("dbl " + Name(item)); }
    int OnItemClick(void* item, unsigned) override
    {
        log.push_back("click " + Name(item));
        return 1;
    }
    void OnItemCheckStateChanged(void* item, int checked) override
    {
        log.push_back("changed " + Name(item) + " " + std::to_string(checked));
    }
    void OnItemCheckBoxClick(void* item, unsigned checkable) override
    {
        log.push_back("box " + Name(item) + " " + std::to_string(checkable));
    }
    void OnDlgKeyDown(unsigned, unsigned key) override { log.push_back("key " + std::to_string(key)); }

    // A null handle becomes "null" rather than being cast.
    static std::string Name(void* item)
    {
        return item ? static_cast<QTreeWidgetItem*>(item)->text(0).toStdString() : "null";
    }
    // rfind(prefix, 0) == 0 is a starts-with test, so "changed" counts every change and "changed
    // A" counts only A's.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : log)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> log;
};

// Listed first among the bases, so by C++ rules it is built before the window and sink members.
class TreeTest : public SFListAppFirst, public ::testing::Test {
protected:
    void SetUp() override
    {
        SFListTestApp();
        window.resize(400, 600);
        // The cast lets tests use the QTreeWidget calls of the returned control.
        tree = static_cast<CSFQTTreeCtrl*>(CreateSFTreeCtrl(&sink));
    }
    void Make(bool checkBoxes)
    {
        // The last argument chooses check boxes; with 0, the no-check-box test shows that items
        // are not user-checkable.
        tree->Create(SF_WS_VISIBLE, RECT{0, 0, 380, 580}, &window, 1061, 0, checkBoxes ? 1 : 0);
        window.show();
    }
    void* Add(const wchar_t* text, void* parent) { return tree->InsertItem(text, parent, SF_TVI_LAST); }
    static QTreeWidgetItem* It(void* h) { return static_cast<QTreeWidgetItem*>(h); }
    std::vector<std::string> TopNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            names.push_back(tree->topLevelItem(i)->text(0).toStdString());
        return names;
    }
    // A click on the item's check box, where the pointer would press it.
    void ClickBox(void* item)
    {
        // 8 px in from the item's left edge at its vertical middle, inside the item's rectangle.
        const QRect r = tree->visualItemRect(It(item));
        SFListClick(tree->viewport(), QPoint(r.left() + 8, r.center().y()));
    }

    QWidget window;
    TreeSink sink;
    CSFQTTreeCtrl* tree = nullptr;
};

TEST_F(TreeTest, TopLevelInsertsGoFirstChildrenGoLast)
{
    Make(true);
    // Top-level items inserted with SF_TVI_LAST still go to the front, so A, B, C end as C, B, A.
    void* a = Add(L"A", SF_TVI_ROOT);
    Add(L"B", SF_TVI_ROOT);
    Add(L"C", SF_TVI_ROOT);
    EXPECT_EQ(TopNames(), (std::vector<std::string>{"C", "B", "A"}));
    // Behind a named top-level item, and in front of all for a handle that is none.
    tree->InsertItem(L"D", SF_TVI_ROOT, a);
    tree->InsertItem(L"E", SF_TVI_ROOT, SF_TVI_FIRST);
    EXPECT_EQ(TopNames(), (std::vector<std::string>{"E", "C", "B", "A", "D"}));

    void* x = Add(L"X1", a);
    Add(L"X2", a);
    // Inserting behind X1 puts X1b between X1 and X2.
    tree->InsertItem(L"X1b", a, x);
    std::vector<std::string> children;
    for (int i = 0; i < It(a)->childCount(); ++i)
        children.push_back(It(a)->child(i)->text(0).toStdString());
    EXPECT_EQ(children, (std::vector<std::string>{"X1", "X1b", "X2"}));
    // A null parent inserts nothing and returns null.
    EXPECT_EQ(tree->InsertItem(L"Z", nullptr, SF_TVI_LAST), nullptr);
    EXPECT_TRUE(sink.log.empty()) << "inserting is quiet";
}

TEST_F(TreeTest, SetCheckSpreadsBothWaysWithoutEvents)
{
    Make(true);
    void* g = Add(L"G", SF_TVI_ROOT);
    void* p = Add(L"P", g);
    void* x = Add(L"X", p);
    void* y = Add(L"Y", p);
    void* x1 = Add(L"X1", x);

    // A check spreads down to every descendant and returns 1.
    EXPECT_EQ(tree->SetCheck(g, 1), 1);
    for (void* h : {g, p, x, y, x1})
        EXPECT_EQ(tree->GetCheck(h), 1) << TreeSink::Name(h);
    // Unchecking X clears X1 below it and P and G above it, while sibling Y keeps its check.
    EXPECT_EQ(tree->SetCheck(x, 0), 1);
    EXPECT_EQ(tree->GetCheck(x1), 0);
    EXPECT_EQ(tree->GetCheck(p), 0);
    EXPECT_EQ(tree->GetCheck(g), 0);
    EXPECT_EQ(tree->GetCheck(y), 1);
    // Checking the one unchecked child checks the parent and, in turn, its parent.
    tree->SetCheck(x, 1);
    EXPECT_EQ(tree->GetCheck(p), 1);
    EXPECT_EQ(tree->GetCheck(g), 1);
    // None of the spreading above was reported to the sink.
    EXPECT_EQ(sink.Count("changed"), 0);
    // A null handle returns 0.
    EXPECT_EQ(tree->SetCheck(nullptr, 1), 0);
}

// A tick spreading over many children is the program's business, not the terminal's.
TEST_F(TreeTest, ATickSpreadingToChildrenPrintsNothing)
{
    Make(true);
    void* g = Add(L"G", SF_TVI_ROOT);
    for (const wchar_t* name : {L"A", L"B", L"C"})
        Add(name, g);
    tree->ExpangAll();
    // Collects terminal lines while it lives; after the box click and SetCheck the test expects
    // none.
    TerminalDebugLines terminal;
    ClickBox(g);
    tree->SetCheck(g, 0);
    EXPECT_EQ(tree->GetCheck(g), 0);
    EXPECT_EQ(terminal.lines(), QStringList());
}

TEST_F(TreeTest, SetCheckWithoutCheckBoxesChangesNothing)
{
    Make(false);
    void* a = Add(L"A", SF_TVI_ROOT);
    // Returns 1 although the item stays unchecked and gets no user-checkable flag.
    EXPECT_EQ(tree->SetCheck(a, 1), 1);
    EXPECT_EQ(tree->GetCheck(a), 0);
    EXPECT_FALSE(It(a)->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(TreeTest, MouseChecksSpreadAndAreReported)
{
    Make(true);
    void* g = Add(L"G", SF_TVI_ROOT);
    void* p = Add(L"P", g);
    void* x = Add(L"X", p);
    void* y = Add(L"Y", p);
    tree->ExpangAll();
    // Gives the view time after expanding, so visualItemRect has positions that can be clicked.
    QTest::qWait(50);

    ClickBox(x);
    EXPECT_EQ(tree->GetCheck(x), 1);
    EXPECT_EQ(tree->GetCheck(p), 0) << "Y is still unchecked";
    // The 1 in "box X 1" is the checkable argument, not the new state; it stays 1 when X is
    // unchecked below.
    EXPECT_EQ(sink.Count("box X 1"), 1);
    EXPECT_EQ(sink.Count("changed X 1"), 1);

    ClickBox(y);
    EXPECT_EQ(tree->GetCheck(p), 1);
    // Checking Y completes P's children, which checks P, and P completes G's.
    EXPECT_EQ(tree->GetCheck(g), 1) << "P was G's only child";
    EXPECT_EQ(sink.Count("changed P 1"), 1);
    EXPECT_EQ(sink.Count("changed G 1"), 1);

    sink.log.clear();
    ClickBox(x);
    EXPECT_EQ(tree->GetCheck(x), 0);
    EXPECT_EQ(tree->GetCheck(p), 0);
    EXPECT_EQ(tree->GetCheck(g), 0);
    EXPECT_EQ(tree->GetCheck(y), 1);
    // The toggle, then the ancestors, then the click itself.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"box X 1", "changed X 0", "changed P 0", "changed G 0", "click X"}));
}

// SetItemData reports a "changed" event carrying the current check state (0 here), but only when
// the stored value actually changes.
TEST_F(TreeTest, SetItemDataReportsOnlyARealChange)
{
    Make(true);
    void* a = Add(L"A", SF_TVI_ROOT);
    EXPECT_EQ(tree->GetItemData(a), 0u);
    EXPECT_EQ(tree->SetItemData(a, 42), 1);
    EXPECT_EQ(tree->GetItemData(a), 42u);
    EXPECT_EQ(sink.Count("changed A 0"), 1);
    // The same value again reports nothing, so the count stays at 1.
    tree->SetItemData(a, 42);
    EXPECT_EQ(sink.Count("changed"), 1);
    // A null handle reads back as 0xFFFFFFFF and cannot be set.
    EXPECT_EQ(tree->GetItemData(nullptr), 0xFFFFFFFFul);
    EXPECT_EQ(tree->SetItemData(nullptr, 1), 0);
}

TEST_F(TreeTest, UserCheckableChangesAreSwallowedOnlyWhenTheyHappen)
{
    Make(true);
    void* a = Add(L"A", SF_TVI_ROOT);
    // A is already checkable, so the later SetItemData change is still reported.
    tree->SetItemUserCheckable(a, 1); // already so: no change and nothing left to swallow
    tree->SetItemData(a, 7);
    EXPECT_EQ(sink.Count("changed A"), 1);
    // Clearing checkability on every item removes A's flag without reporting a change.
    tree->SetUserCheckable(0);
    EXPECT_FALSE(It(a)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(sink.Count("changed"), 1);
}

TEST_F(TreeTest, CountsAndSearchesReachTwoLevelsDown)
{
    Make(true);
    // An empty tree has no root, a count of 0 and is not all-checked.
    EXPECT_EQ(tree->IsAllItemCheck(), 0);
    EXPECT_EQ(tree->GetRootItem(), nullptr);
    EXPECT_EQ(tree->GetCount(), 0u);
    void* top = Add(L"top", SF_TVI_ROOT);
    void* child = Add(L"child", top);
    void* grand = Add(L"grand", child);
    Add(L"great", grand);
    // Four levels were added but the count is 3, so the fourth is not counted.
    EXPECT_EQ(tree->GetCount(), 3u);
    // From top, the search finds a grandchild but not a great-grandchild. From SF_TVI_ROOT, it
    // finds only top-level items.
    EXPECT_EQ(tree->FindChildItem(L"grand", top), grand);
    EXPECT_EQ(tree->FindChildItem(L"great", top), nullptr);
    EXPECT_EQ(tree->FindChildItem(L"child", SF_TVI_ROOT), nullptr);
    EXPECT_EQ(tree->FindChildItem(L"top", SF_TVI_ROOT), top);
    EXPECT_EQ(tree->FindChildItem(L"Child", top), nullptr) << "the search is case-sensitive";
    EXPECT_EQ(tree->ItemHasChildren(SF_TVI_ROOT), 1);
    EXPECT_EQ(tree->GetParentItem(top), nullptr);
    EXPECT_EQ(tree->GetChildItem(SF_TVI_ROOT), top);
}

TEST_F(TreeTest, ItemTextIsTerminatedInsideTheBuffer)
{
    Make(true);
    void* a = Add(L"Camera", SF_TVI_ROOT);
    wchar_t buf[8];
    std::fill(std::begin(buf), std::end(buf), L'#');
    // Returns the full length 6 but copies only 3 characters plus a terminator into the 4 slots,
    // leaving buf[4] untouched.
    EXPECT_EQ(tree->GetTreeItemText(a, buf, 4), 6);
    EXPECT_EQ(std::wstring(buf), L"Cam");
    EXPECT_EQ(buf[4], L'#');
    // SF_TVI_ROOT reads the first top-level item, which is Camera here; a null handle gives -1.
    EXPECT_EQ(tree->GetTreeItemText(SF_TVI_ROOT, buf, 8), 6);
    EXPECT_EQ(std::wstring(buf), L"Camera");
    EXPECT_EQ(tree->GetTreeItemText(nullptr, buf, 8), -1);
}

TEST_F(TreeTest, EnableColoursAndHighlights)
{
    Make(true);
    UITreeCtrlStyle style;
    style[5] = L"FFFFFF";
    style[6] = L"00FF00";
    tree->SetSkin(&style);
    void* a = Add(L"A", SF_TVI_ROOT);
    void* b = Add(L"B", a);
    struct Case {
        int disable;
        bool enabled;
        QColor colour;
    } cases[] = {{1, false, QColor(0, 255, 0)}, {0, true, QColor(255, 0, 0)}, {5, false, QColor(0, 255, 0)}};
    for (const Case& c : cases) {
        EXPECT_EQ(tree->SetItemEnable(a, c.disable), 1);
        EXPECT_EQ(!It(a)->isDisabled(), c.enabled) << c.disable;
        EXPECT_EQ(It(a)->foreground(0).color(), c.colour) << c.disable;
    }
    // The highlighted child shows (0,255,0) and makes its parent report a highlighted child until
    // the child is deleted.
    tree->SetItemHilight(b, 1);
    EXPECT_EQ(tree->IsItemHilight(b), 1);
    EXPECT_EQ(tree->IsAnyChildItemHilight(a), 1);
    EXPECT_EQ(It(b)->foreground(0).color(), QColor(0, 255, 0));
    tree->DeleteItem(b);
    EXPECT_EQ(tree->IsAnyChildItemHilight(a), 0);
    EXPECT_EQ(sink.Count("changed"), 0);
}

TEST_F(TreeTest, KeysAreReportedAndMoveNothing)
{
    Make(true);
    void* a = Add(L"A", SF_TVI_ROOT);
    Add(L"B", SF_TVI_ROOT);
    tree->setCurrentItem(It(a));
    // Each key reaches OnDlgKeyDown with its Qt key code, and the current item stays A.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down})
        QTest::keyClick(tree, key);
    EXPECT_EQ(tree->currentItem(), It(a));
    EXPECT_EQ(sink.Count("key " + std::to_string(Qt::Key_Down)), 2);
    EXPECT_EQ(sink.Count("key " + std::to_string(Qt::Key_Up)), 1);
}

TEST_F(TreeTest, AllItemCheckLooksAtTopLevelOnly)
{
    Make(true);
    void* a = Add(L"A", SF_TVI_ROOT);
    void* b = Add(L"B", SF_TVI_ROOT);
    void* a1 = Add(L"A1", a);
    // Checks A, B and A1 and reports each one, hence three changes.
    tree->SetAllItemCheck(1);
    EXPECT_EQ(tree->IsAllItemCheck(), 1);
    EXPECT_EQ(tree->GetCheck(a1), 1);
    EXPECT_EQ(sink.Count("changed"), 3) << "every change is reported";
    tree->SetCheck(a1, 0);
    EXPECT_EQ(tree->GetCheck(a), 0);
    EXPECT_EQ(tree->IsAllItemCheck(), 0);
    tree->SetCheck(a, 1);
    // Unchecking A1 directly through Qt leaves A checked, so IsAllItemCheck still counts only
    // top-level items.
    It(a1)->setCheckState(0, Qt::Unchecked); // a child alone does not count
    EXPECT_EQ(tree->IsAllItemCheck(), 1);
    tree->SetCheck(b, 0);
    EXPECT_EQ(tree->IsAllItemCheck(), 0);
}

} // namespace

namespace {

TEST_F(TreeTest, ItemInTreeUntilDeletedWithoutFollowingTheHandle)
{
    Make(true);
    void* group = Add(L"IPC", SF_TVI_ROOT);
    void* first = Add(L"10.0.0.1", group);
    void* second = Add(L"10.0.0.2", group);
    void* grandChild = Add(L"ch1", second);
    // Membership holds at every level, not only the top.
    for (void* item : {group, first, second, grandChild})
        EXPECT_EQ(tree->IsItemInTree(item), 1);
    EXPECT_EQ(tree->IsItemInTree(nullptr), 0);
    // An item of another tree is not this tree's.
    QTreeWidgetItem foreign;
    EXPECT_EQ(tree->IsItemInTree(&foreign), 0);

    // Deleting an item also takes its descendants out of the tree, while their sibling stays in.
    tree->DeleteItem(second);
    EXPECT_EQ(tree->IsItemInTree(second), 0);
    EXPECT_EQ(tree->IsItemInTree(grandChild), 0);
    EXPECT_EQ(tree->IsItemInTree(first), 1);
    tree->DeleteAllItems();
    for (void* item : {group, first})
        EXPECT_EQ(tree->IsItemInTree(item), 0);
    // A handle that was never an item (a stale number) is only compared.
    EXPECT_EQ(tree->IsItemInTree(reinterpret_cast<void*>(uintptr_t(0x10))), 0);
}

} // namespace

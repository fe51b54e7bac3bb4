// The device tree of the batch system configuration page, offscreen: group order,
// ticked counts, recorder groups, result marks, the filter and double clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "SysDeviceFilter.h"
#include "SysTreeEventImp.h"
#include "common/LangText.h"
#include "modal_script.h"

using modaltest::App;
using modaltest::ModalScript;

namespace {

// Stands in for the configuration page. Each report from the tree is appended to a vector, so
// tests can check both the order and the last value. configuring is flipped by a test to act as a
// running batch, and GetUIWnd gives no parent window.
class Owner : public ISysTreeOwner {
public:
    void* GetUIWnd() const override { return nullptr; }
    bool IsConfiguring() override { return configuring; }
    void SetFilterText(std::string text) override { filters.push_back(text); }
    void ShowCheckedCount(int count) override { counts.push_back(count); }
    void ShowDeviceResult(void* item, std::string label) override { shown.emplace_back(item, label); }
    bool configuring = false;
    std::vector<std::string> filters;
    std::vector<int> counts;
    std::vector<std::pair<void*, std::string>> shown;
};

class TreeTest : public ::testing::Test {
protected:
    // Creates the tree for the shared owner and stops the test early if the view or the tree
    // control is missing. It then sizes and shows the view so rows get real geometry, which the
    // mouse tests need from visualItemRect.
    void SetUp() override
    {
        tree = CSysTreeEventImp::Create(owner);
        ASSERT_NE(tree->GetView(), nullptr);
        ASSERT_NE(tree->GetTreeCtrl(), nullptr);
        RECT r = {0, 0, 200, 400};
        tree->GetView()->MoveWindow(&r);
        tree->GetView()->ShowWindow(1);
    }
    // All helpers below assume the tree control is a QTreeWidget; the cast yields null otherwise.
    QTreeWidget* Widget() { return dynamic_cast<QTreeWidget*>(tree->GetTreeCtrl()); }
    // Reads the column 0 text of each top-level item, which is each group name in display order.
    std::vector<std::string> Groups()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Widget()->topLevelItemCount(); ++i)
            out.push_back(Widget()->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    // The g check makes an out-of-range group give an empty list, since topLevelItem returns null
    // for a bad index.
    std::vector<std::string> Children(int group)
    {
        std::vector<std::string> out;
        QTreeWidgetItem* g = Widget()->topLevelItem(group);
        for (int i = 0; g && i < g->childCount(); ++i)
            out.push_back(g->child(i)->text(0).toStdString());
        return out;
    }

    // Members are destroyed in reverse order, so tree goes first, then owner, and app outlives
    // both.
    App app;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<CSysTreeEventImp> tree;
};

// The expected order is IPC, SD, DVR, NVR, Others, with unknown family names after Others. Adding
// a family twice makes no second group.
TEST_F(TreeTest, GroupsKeepTheFamilyOrderWhateverTheInsertionOrder)
{
    struct Case {
        std::vector<std::wstring> added;
        std::vector<std::string> groups;
    } cases[] = {
        {{L"NVR"}, {"NVR"}},
        {{L"NVR", L"DVR"}, {"DVR", "NVR"}},
        {{L"SD", L"NVR", L"DVR"}, {"SD", "DVR", "NVR"}},
        {{L"IPC", L"NVR", L"DVR"}, {"IPC", "DVR", "NVR"}},
        {{L"NVR", L"Others", L"DVR", L"SD", L"IPC"}, {"IPC", "SD", "DVR", "NVR", "Others"}},
        {{L"Others", L"Mystery", L"IPC"}, {"IPC", "Others", "Mystery"}},
        {{L"DVR", L"SD", L"DVR", L"IPC", L"SD"}, {"IPC", "SD", "DVR"}},
    };
    for (const Case& c : cases) {
        // Clears the tree so groups from the previous case do not carry over.
        tree->DeleteAllItems();
        for (size_t i = 0; i < c.added.size(); ++i)
            tree->AddDeviceItem(c.added[i], "device " + std::to_string(i), unsigned(i));
        // Streaming the size helps identify which case failed.
        EXPECT_EQ(Groups(), c.groups) << c.groups.size();
    }
    // A group's devices stay in the order they came; groups carry no device index.
    EXPECT_EQ(Children(1), (std::vector<std::string>{"device 1", "device 4"}));
    // After the last case (DVR, SD, DVR, IPC, SD), group 1 is SD with devices 1 and 4, and group 2
    // is DVR with devices 0 and 2.
    EXPECT_EQ(Children(2), (std::vector<std::string>{"device 0", "device 2"}));
    CSFTreeCtrl* t = tree->GetTreeCtrl();
    // The root item is the IPC group, marked kGroupData. Its first child is the IPC device added
    // at index 3, so its data is 3.
    EXPECT_EQ(t->GetItemData(t->GetRootItem()), CSysTreeEventImp::kGroupData);
    EXPECT_EQ(t->GetItemData(t->GetChildItem(t->GetRootItem())), 3u);
    // Labels are UTF-8.
    tree->AddDeviceItem(L"IPC", "Kamera \xC3\xBC", 9);
    // A device added later to an existing group is appended at the end of that group, with its
    // bytes unchanged.
    EXPECT_EQ(Children(0).back(), "Kamera \xC3\xBC");
}

TEST_F(TreeTest, TicksCountAndRecorderGroupsAreFoundByTheirExactNames)
{
    std::vector<void*> items;
    // NVRX shares a prefix with NVR but must not count as a recorder group.
    for (const wchar_t* g : {L"IPC", L"IPC", L"SD", L"Others", L"NVRX"})
        items.push_back(tree->AddDeviceItem(g, "d", 0));
    CSFTreeCtrl* t = tree->GetTreeCtrl();
    for (void* item : items)
        t->SetCheck(item, 1);
    // All five ticked devices count, across four groups.
    EXPECT_EQ(tree->GetCheckedCount(), 5);
    EXPECT_FALSE(tree->IsRecorderChecked());

    void* nvr = tree->AddDeviceItem(L"NVR", "n", 0);
    void* dvr = tree->AddDeviceItem(L"DVR", "d", 0);
    // Adding recorder devices without ticking them does not make a recorder count as checked.
    EXPECT_FALSE(tree->IsRecorderChecked());
    t->SetCheck(dvr, 1);
    EXPECT_TRUE(tree->IsRecorderChecked());
    // Gives 6, from the five earlier ticks plus dvr.
    EXPECT_EQ(tree->GetCheckedCount(), 6);

    // Disabling reaches both the recorder devices and their group items, and leaves the other
    // groups enabled.
    tree->EnableRecorderItems(false);
    auto* nvrItem = static_cast<QTreeWidgetItem*>(nvr);
    auto* dvrItem = static_cast<QTreeWidgetItem*>(dvr);
    EXPECT_TRUE(nvrItem->isDisabled());
    EXPECT_TRUE(dvrItem->parent()->isDisabled());
    EXPECT_FALSE(static_cast<QTreeWidgetItem*>(items[0])->isDisabled());
    EXPECT_FALSE(static_cast<QTreeWidgetItem*>(items[4])->isDisabled()); // "NVRX" is no recorder group
    tree->EnableRecorderItems(true);
    EXPECT_FALSE(nvrItem->isDisabled());
    EXPECT_FALSE(dvrItem->parent()->isDisabled());

    // A click reports the new count to the page.
    Widget()->expandAll();
    QTreeWidgetItem* first = static_cast<QTreeWidgetItem*>(items[0]);
    Widget()->scrollToItem(first);
    QRect row = Widget()->visualItemRect(first);
    // Clicks 60 pixels into the first row. The page should then be told a count of 6.
    QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.center().y()));
    ASSERT_FALSE(owner->counts.empty());
    EXPECT_EQ(owner->counts.back(), 6);
}

// Only result 1 shows the ok mark in column 1. Zero, 2, 50 and -1 all show the error mark.
// Repeating 1 after 0 checks that the mark switches back.
TEST_F(TreeTest, ResultMarksAreOkOnlyForOne)
{
    void* item = tree->AddDeviceItem(L"IPC", "d", 0);
    auto* w = static_cast<QTreeWidgetItem*>(item);
    // Both marks are loaded from the Skin folder under the application path; a missing file ends
    // the test at the asserts.
    const QImage ok = QPixmap(QString::fromStdWString(SFGetAppPath()) + "/Skin/ok.png").toImage();
    const QImage error = QPixmap(QString::fromStdWString(SFGetAppPath()) + "/Skin/error.png").toImage();
    ASSERT_FALSE(ok.isNull());
    ASSERT_FALSE(error.isNull());
    struct Case {
        int result;
        bool isOk;
    } cases[] = {{1, true}, {0, false}, {2, false}, {50, false}, {1, true}, {-1, false}};
    for (const Case& c : cases) {
        tree->SetItemResult(item, c.result);
        // Renders the icon at ok's size and format so that QImage equality compares like with
        // like.
        QImage shown = w->icon(1).pixmap(ok.size()).toImage().convertToFormat(ok.format());
        EXPECT_EQ(shown == ok, c.isOk) << c.result;
        EXPECT_EQ(shown == error.convertToFormat(ok.format()), !c.isOk) << c.result;
    }
}

TEST_F(TreeTest, FilterIsRefusedDuringABatchAndHandsUtf8TextOtherwise)
{
    tree->AddDeviceItem(L"IPC", "d", 0);
    auto* edit = dynamic_cast<QLineEdit*>(tree->GetFilterEdit());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "nvr");
    // Key_unknown with text inserts the non-ASCII bytes as typed text.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUtf8("\xC3\xBC"), Qt::NoModifier);

    owner->configuring = true;
    // The script presses Return on the modal message box that ApplyFilter raises during a batch.
    // It also records the box's text.
    ModalScript script({ModalScript::Press(Qt::Key_Return)});
    tree->ApplyFilter();
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(script.texts.size(), 1u);
    EXPECT_NE(script.texts[0].find(QString::fromWCharArray(GetLangText(L"Setting,please wait...")).toStdString()),
              std::string::npos);
    // During a batch, the owner gets no filter text and the tree keeps its groups.
    EXPECT_TRUE(owner->filters.empty());
    EXPECT_EQ(Groups(), std::vector<std::string>{"IPC"});

    owner->configuring = false;
    // Outside a batch, Return in the edit passes the typed text to the owner as UTF-8 with its
    // case kept.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(owner->filters, std::vector<std::string>{"nvr\xC3\xBC"});
    tree->ClearFilterText();
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(TreeTest, DoubleClickShowsADevicesResultButNotAGroups)
{
    void* item = tree->AddDeviceItem(L"SD", "192.0.2.7", 4);
    Widget()->expandAll();
    QApplication::processEvents();
    POINT at{0, 0};
    // Calling the handler directly on the root, which is a group item, reports nothing to the
    // owner.
    tree->OnItemDbClick(tree->GetTreeCtrl()->GetRootItem(), at);
    EXPECT_TRUE(owner->shown.empty());

    auto* w = static_cast<QTreeWidgetItem*>(item);
    QRect row = Widget()->visualItemRect(w);
    ASSERT_TRUE(row.isValid());
    // A real double click on the device row reports that item and its label.
    QTest::mouseDClick(Widget()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 40, row.center().y()));
    ASSERT_EQ(owner->shown.size(), 1u);
    EXPECT_EQ(owner->shown[0].first, item);
    EXPECT_EQ(owner->shown[0].second, "192.0.2.7");
}

// Empty text passes every IPv4 record. An exact family name in any case matches all types of that
// family. Any other text is matched as a substring of the type or the address.
TEST(SysDeviceFilter, FamilyNamesFreeTextAndAddressVersions)
{
    // Invented fleet: device type, IP version, address.
    struct Device {
        const char* type;
        int ipVersion;
        const char* ip;
    } fleet[] = {
        {"IPC-HX2", 4, "192.0.2.10"},     {"SD4C22", 4, "192.0.2.11"},       {"NVR5208", 4, "192.0.2.12"},
        {"XVR DVR-8", 4, "192.0.2.13"},   {"Door Station", 4, "192.0.2.14"}, {"IPC-HX2", 6, "2001:db8::10"},
        {"IP Camera", 4, "198.51.100.2"},
    };
    struct Case {
        const char* filter;
        std::vector<int> shown; // indexes into the fleet
    } cases[] = {
        {"", {0, 1, 2, 3, 4, 6}},
        {"ipc", {0, 6}}, // a family name in any case keeps the whole family
        {"Ip Camera", {0, 6}},
        {"nvr", {2}},
        {"DvR", {3}},
        {"ipc2", {}}, // a family name with a digit is free text
        {"NVR5", {2}},
        {"HX2", {0}}, // the IPv6 record never passes
        {"192.0.2.1", {0, 1, 2, 3, 4}},
        {"2001", {}},
        {"station", {4}},
        {"others", {}}, // not a family name: free text
    };
    // IsDeviceInFilter upper-cases its filter argument in place, so each case works on a fresh
    // copy.
    for (const Case& c : cases) {
        std::string filter = c.filter;
        std::vector<int> shown;
        for (int i = 0; i < int(sizeof fleet / sizeof fleet[0]); ++i)
            if (SysConfig::IsDeviceInFilter(filter, fleet[i].type, fleet[i].ipVersion, fleet[i].ip))
                shown.push_back(i);
        EXPECT_EQ(shown, c.shown) << c.filter;
        std::string upper = c.filter;
        for (char& ch : upper)
            ch = char(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(filter, upper); // the stored text is upper-cased in place
    }
    // TreeGroupOf maps a device type to its tree group. A type with no family match, such as Door,
    // goes to Others.
    struct Group {
        const char* type;
        const wchar_t* group;
    } groups[]
        = {{"IPC-HX2", L"IPC"}, {"PTZ dome", L"SD"}, {"XVR DVR-8", L"DVR"}, {"NVS", L"NVR"}, {"Door", L"Others"}};
    for (const Group& g : groups)
        EXPECT_EQ(SysConfig::TreeGroupOf(g.type), g.group) << g.type;
}

} // namespace

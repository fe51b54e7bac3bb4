// The device configuration page's device tree offscreen: the fixed group order, IPv4
// only, the filter by family or address, clicks and double-clicks, and the account the
// page stores in the selected device.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <string>
#include <vector>

#include "../pwdreset/pwdreset_ui_kit.h"
#include "DevConfigTestKit.h"
#include "DevTreeEventImp.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"

using devcfgtest::W;

namespace {

// Plays the page's side of IDevTreeOwner for the tree: it reports the window and the saving state
// that the tests set, and records every LoadSelectedDevice request so the tests can see what was
// selected when a double-click asked for a load.
struct Owner : IDevTreeOwner {
    void* GetPageWnd() const override { return window; }
    bool IsSetting() override { return setting; }
    // Records the tree's selection at the moment of the request, so a test can tell whether a
    // double-click selected its device before asking. The value -1 means nothing was selected, and
    // -2 means the tree had already been released.
    void LoadSelectedDevice() override { loads.push_back(tree.lock() ? tree.lock()->GetSelected() : -2); }
    QWidget* window = nullptr;
    bool setting = false;
    std::vector<int> loads; // the selection at each request
    // Held weakly so that the owner does not keep the tree alive. It is set only after Create
    // returns, so a request made during Create would record -2.
    std::weak_ptr<CDevTreeEventImp> tree;
};

// Invented devices on documentation and loopback addresses.
DEVICE_INFO_PTR Device(const char* type, const char* ip, int version = 4)
{
    // Builds a found device with only the search fields that the tree and the filter read. The
    // version defaults to 4 because only IPv4 devices reach the tree.
    DEVICE_INFO_PTR d = NewDeviceInfo();
    d->stuSearchInfo.iIPVersion = version;
    // Copies at most one byte less than the field holds, so an over-long address is cut instead of
    // overflowing the buffer.
    std::strncpy(d->stuSearchInfo.szIP, ip, sizeof d->stuSearchInfo.szIP - 1);
    std::strncpy(d->stuSearchInfo.szDeviceType, type, sizeof d->stuSearchInfo.szDeviceType - 1);
    return d;
}

class DevTreeTest : public ::testing::Test {
protected:
    // The parent window is sized and shown before the tree is built, and the view is then given
    // its own geometry. Without real geometry the rows would have no visible rectangles to click.
    void SetUp() override
    {
        window.resize(400, 600);
        window.show();
        owner = std::make_shared<Owner>();
        owner->window = &window;
        tree = CDevTreeEventImp::Create(owner);
        // The weak link lets Owner::LoadSelectedDevice ask the tree for its selection without
        // owning it.
        owner->tree = tree;
        ASSERT_NE(tree->GetView(), nullptr);
        // A 212 by 580 view is tall enough for every row in these cases to be laid out, so
        // visualItemRect stays valid.
        tree->GetView()->MoveWindow(0, 0, 212, 580);
    }
    // Releases the tree while the window and the application members still exist, because members
    // are destroyed in reverse order only after this runs.
    void TearDown() override { tree.reset(); }

    // What the page does for a found device.
    void Add(const DEVICE_INFO_PTR& d)
    {
        // Devices that are not IPv4 are dropped before the tree sees them. This is why the IPv6
        // device in FilterByFamilyOrAddress never appears and is never counted.
        if (d->stuSearchInfo.iIPVersion == 4)
            tree->InsertDevice(d, CDevTreeEventImp::GroupOf(d->stuSearchInfo.szDeviceType), d->stuSearchInfo.szIP, 0,
                               true);
    }
    // The tree control is a QTreeWidget underneath. The cast gives the tests Qt access for item
    // lookup and clicks.
    QTreeWidget* Widget() { return dynamic_cast<QTreeWidget*>(tree->GetTreeCtrl()); }
    // "GROUP: ip ip | GROUP: ip" as shown.
    std::string Shown()
    {
        // An empty tree gives an empty string, so a filter that matches nothing compares equal to
        // "".
        std::string out;
        QTreeWidget* w = Widget();
        for (int g = 0; g < w->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = w->topLevelItem(g);
            // The separator is written only before the second and later groups, so one group reads
            // as "IPC: a b".
            out += (g ? " | " : "") + group->text(0).toStdString() + ":";
            for (int i = 0; i < group->childCount(); ++i)
                out += " " + group->child(i)->text(0).toStdString();
        }
        return out;
    }
    void Filter(const char* text, bool byEnter)
    {
        // The box is cleared first so the typed text replaces any earlier filter. The filter is
        // then applied by Return or by the button, depending on the case.
        auto* edit = dynamic_cast<QLineEdit*>(tree->GetFilterEdit());
        edit->clear();
        QTest::keyClicks(edit, text);
        if (byEnter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(W(tree->GetFilterButton()), Qt::LeftButton);
    }
    QTreeWidgetItem* Item(const char* ip)
    {
        // The search is exact and recursive, so group captions such as "SD" or "IPC" also match.
        // The first match is returned, which lets Click and OnItemDbClick reach group nodes by
        // name.
        const QList<QTreeWidgetItem*> found = Widget()->findItems(ip, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    void Click(const char* ip, bool twice)
    {
        // Groups are expanded and events processed first. A collapsed child has no visible
        // rectangle, and the click would miss it.
        Widget()->expandAll();
        QApplication::processEvents();
        QTreeWidgetItem* item = Item(ip);
        ASSERT_NE(item, nullptr) << ip;
        const QRect row = Widget()->visualItemRect(item);
        ASSERT_TRUE(row.isValid());
        // The click lands 40 pixels right of the row's left edge, at its vertical centre, so it
        // falls inside the item's row.
        const QPoint at(row.left() + 40, row.center().y());
        if (twice)
            QTest::mouseDClick(Widget()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        else
            QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Declared first so the application exists before the window is built and outlives everything
    // declared after it.
    devcfgtest::App app;
    QWidget window;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<CDevTreeEventImp> tree;
    // Collects the message boxes that the code shows. FilterIsRefusedWhileTheEncodePageSaves reads
    // them back with Take.
    pwdui::BoxAnswerer answers;
};

TEST_F(DevTreeTest, GroupsKeepTheirOrderWhateverComesFirst)
{
    const struct {
        std::vector<std::pair<const char*, const char*>> devices; // type, IP
        const char* shown;
    } cases[] = {
        {{{"SD", "192.0.2.1"}, {"IPC", "192.0.2.2"}, {"NVR", "192.0.2.3"}, {"XYZ-9", "192.0.2.4"}},
         "IPC: 192.0.2.2 | SD: 192.0.2.1 | NVR: 192.0.2.3 | Others: 192.0.2.4"},
        {{{"NVR", "192.0.2.3"}, {"DVR", "192.0.2.5"}, {"IP CAMERA", "192.0.2.6"}, {"PTZ", "192.0.2.7"}},
         "IPC: 192.0.2.6 | SD: 192.0.2.7 | DVR: 192.0.2.5 | NVR: 192.0.2.3"},
        {{{"", "192.0.2.9"}, {"SD", "192.0.2.8"}, {"SD", "192.0.2.1"}}, "SD: 192.0.2.8 192.0.2.1 | Others: 192.0.2.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Clears the tree between cases so each case starts with no groups and no shown devices.
        tree->Clear(true);
        for (const auto& d : c.devices)
            Add(Device(d.first, d.second));
        EXPECT_EQ(Shown(), c.shown);
        ASSERT_EQ(tree->ShownDevices().size(), c.devices.size());
        // A device node's data is its index in the shown devices.
        for (size_t i = 0; i < c.devices.size(); ++i) {
            QTreeWidgetItem* item = Item(c.devices[i].second);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(tree->GetTreeCtrl()->GetItemData(item), i);
            EXPECT_EQ(tree->ShownDevices()[i]->stuSearchInfo.szIP, std::string(c.devices[i].second));
        }
    }
}

TEST_F(DevTreeTest, FilterByFamilyOrAddress)
{
    // Four IPv4 devices go in: two in the IPC family, one SD and one NVR. The IPv6 one is dropped
    // by Add.
    Add(Device("IPC", "192.0.2.10"));
    Add(Device("SD", "192.0.2.20"));
    Add(Device("IP CAMERA", "198.51.100.7"));
    Add(Device("NVR", "192.0.2.30"));
    Add(Device("IPC", "fd00::1", 6)); // never shown
    // Matching ignores letter case and checks both the family and the address. "ipc" keeps both
    // IPC devices, including the "IP CAMERA" one. "PTZ" keeps the SD group, and "10.9.9" leaves an
    // empty tree.
    const struct {
        const char* filter;
        bool byEnter;
        const char* shown;
    } cases[] = {
        {"ipc", false, "IPC: 192.0.2.10 198.51.100.7"},
        {"192.0.2", true, "IPC: 192.0.2.10 | SD: 192.0.2.20 | NVR: 192.0.2.30"},
        {"", false, "IPC: 192.0.2.10 198.51.100.7 | SD: 192.0.2.20 | NVR: 192.0.2.30"},
        {"nvr", true, "NVR: 192.0.2.30"},
        {"PTZ", false, "SD: 192.0.2.20"},
        {"10.9.9", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Filter("", false);
        Click("192.0.2.20", false);
        ASSERT_EQ(tree->GetSelected(), 1);
        Filter(c.filter, c.byEnter);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(tree->GetSelected(), -1) << "a filter drops the selection";
        EXPECT_EQ(tree->GetSelectedDevice(), nullptr);
        EXPECT_TRUE(W(tree->GetFilterButton())->isEnabled());
        // The full device list keeps all four devices whatever the filter hides.
        EXPECT_EQ(tree->AllDevices().size(), 4u);
    }
    // Nothing shown, nothing selected: a double-click that reaches the tree asks with no
    // selection (the page refuses with "Please select one device.").
    POINT at{0, 0};
    // The last case left the tree empty, so a null item is passed and the owner records the
    // selection at request time, which is -1.
    tree->OnItemDbClick(nullptr, at);
    ASSERT_EQ(owner->loads.size(), 1u);
    EXPECT_EQ(owner->loads[0], -1);

    // A device found after a filter is appended to the filtered tree and empties the box.
    Filter("nvr", false);
    // This is added while "nvr" filters the tree. The SD group is placed before NVR by the fixed
    // order without the filtered list being rebuilt, and the filter box is emptied.
    Add(Device("SD", "192.0.2.40"));
    EXPECT_EQ(Shown(), "SD: 192.0.2.40 | NVR: 192.0.2.30") << "no rebuild; the new group still takes its place";
    EXPECT_TRUE(dynamic_cast<QLineEdit*>(tree->GetFilterEdit())->text().isEmpty());
    EXPECT_EQ(tree->AllDevices().size(), 5u);
    // Shown devices now hold the filtered NVR device plus the new one, while the full list holds
    // five.
    EXPECT_EQ(tree->ShownDevices().size(), 2u);
}

TEST_F(DevTreeTest, FilterIsRefusedWhileTheEncodePageSaves)
{
    Add(Device("IPC", "192.0.2.10"));
    Add(Device("SD", "192.0.2.20"));
    Click("192.0.2.20", false);
    // With IsSetting returning true, the filter is refused with a single message box and the tree
    // and its selection stay as they were.
    owner->setting = true;
    Filter("ipc", false);
    const std::vector<std::string> seen = answers.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Attention|Setting,please wait...|");
    EXPECT_EQ(Shown(), "IPC: 192.0.2.10 | SD: 192.0.2.20");
    EXPECT_EQ(tree->GetSelected(), 1) << "the selection stays";
}

TEST_F(DevTreeTest, ClicksSelectAndDoubleClicksOpen)
{
    Add(Device("SD", "192.0.2.20"));
    Add(Device("IPC", "192.0.2.10"));
    Click("192.0.2.10", false);
    EXPECT_EQ(tree->GetSelected(), 1);
    ASSERT_NE(tree->GetSelectedDevice(), nullptr);
    EXPECT_STREQ(tree->GetSelectedDevice()->stuSearchInfo.szIP, "192.0.2.10");
    // Item finds the "SD" group node. Clicking a group leaves the device selection at 1 and
    // requests no load.
    Click("SD", false);
    EXPECT_EQ(tree->GetSelected(), 1) << "a group keeps the selection";
    EXPECT_TRUE(owner->loads.empty());

    Click("192.0.2.20", true);
    ASSERT_FALSE(owner->loads.empty());
    EXPECT_EQ(owner->loads.back(), 0) << "the double-clicked device is selected first";
    // The tree control folds a group on a double-click; should one reach the pane, it opens
    // the device selected before.
    owner->loads.clear();
    POINT at{0, 0};
    // Calls the pane directly with the IPC group node. It loads the device that is still selected,
    // index 0, rather than anything tied to the group.
    tree->OnItemDbClick(Item("IPC"), at);
    ASSERT_EQ(owner->loads.size(), 1u);
    EXPECT_EQ(owner->loads.back(), 0);
}

TEST_F(DevTreeTest, AccountOfTheSelectedDevice)
{
    DEVICE_INFO_PTR d = Device("IPC", "192.0.2.10");
    std::strcpy(d->szUserName, "someone-else");
    // Fills the old password up to the last byte, so the later shorter password must overwrite the
    // whole field, not just a prefix of it.
    std::memset(d->szPassword, 'q', sizeof d->szPassword - 1);
    Add(d);
    // Nothing is selected yet, so the account call changes nothing.
    tree->SetSelectedDeviceAccount("admin", "nothing");
    EXPECT_STREQ(d->szUserName, "someone-else") << "no selection, no change";
    Click("192.0.2.10", false);
    tree->SetSelectedDeviceAccount("admin", "Fresh2Pass");
    EXPECT_STREQ(d->szUserName, "admin");
    EXPECT_STREQ(d->szPassword, "Fresh2Pass") << "the old, longer password is zeroed first";
    // Forty and eighty characters are cut to 31 and 63, which leaves room for the terminator in
    // each field.
    tree->SetSelectedDeviceAccount(std::string(40, 'u'), std::string(80, 'p'));
    EXPECT_EQ(std::string(d->szUserName), std::string(31, 'u'));
    EXPECT_EQ(std::string(d->szPassword), std::string(63, 'p'));
}

} // namespace

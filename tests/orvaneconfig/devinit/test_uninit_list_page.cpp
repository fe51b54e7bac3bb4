// The activation wizard's list page driven as a user would: rows handed over, unchecked
// rows left out of the selection, the numeric IP order on the header, Escape, and a
// device gone from the found list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "DevInitUILogic.h"
#include "InitDevEventImp.h"
#include "SFControl.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "SearchDevUninitEventImp.h"
#include "common/LangText.h"
#include "message_catcher.h"
#include "../ipconfig/modal_script.h"
#include "../home/home_test_kit.h"
#include "../search/search_test_util.h"
#include "search/DeviceListUILogic.h"

using namespace searchtest;
using devinittest::MessageCatcher;
using modaltest::App;

namespace {

// Looked up through GetLangText so the expected text matches whatever language the suite runs in;
// converted from the wide string to std::string to compare with the caught messages.
std::string AtLeastOne()
{
    return QString::fromWCharArray(GetLangText(L"Please select one device at least.")).toStdString();
}

class UninitListPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dialog logic is built on listLogic, so handed devices are later looked up in that
        // found list; PrepareDevInit creates the pages under window before GetListPage can return
        // one.
        window.resize(900, 700);
        listLogic = CDeviceListUILogic::Create(std::make_shared<IDeviceListScreens>());
        logic = CDevInitUILogic::Create(listLogic);
        ASSERT_NE(logic, nullptr);
        logic->PrepareDevInit(&window);
        page = logic->GetListPage();
        ASSERT_NE(page, nullptr);
        // Shown and processed before the list control is asserted, so it exists and is laid out
        // for header clicks.
        page->GetDialog()->ShowWindow(1);
        QApplication::processEvents();
        ASSERT_NE(page->GetListCtrl(), nullptr);
    }
    void TearDown() override
    {
        // Guarded because a failed assert in SetUp can leave page null.
        if (page)
            page->GetDialog()->ShowWindow(0);
    }
    // Adds to the found list and hands the device to the page.
    void Hand(const char* ip, const char* mac, int ipVersion = 4)
    {
        DevSpec spec;
        spec.ip = ip;
        spec.mac = mac;
        spec.ipVersion = ipVersion;
        // Every handed device is built with initStatus 1; ipVersion defaults to 4, and 6 is used
        // below for a device the page does not list.
        spec.initStatus = 1;
        DEVICE_INFO_PTR dev = MakeDevice(spec);
        // Pushed into the found list before being handed, so its index there is what a selection
        // later reports.
        listLogic->GetDeviceList().push_back(dev);
        logic->AddUninitDevice(&dev->stuSearchInfo);
    }
    // Reads a column's texts top to bottom as displayed, so after a sort it gives the new order.
    std::vector<std::string> Column(int column) { return SFListColumn(page->GetListCtrl(), column); }
    void ClickHeader(int column) { SFListClickHeader(page->GetListCtrl(), column); }
    QString CountText()
    {
        auto* label = dynamic_cast<QLabel*>(page->GetCount());
        // "?" for a count that is not a QLabel, so a comparison fails with a visible value instead
        // of crashing.
        return label ? label->text() : QString("?");
    }

    // Declared first so the application object is built before window and the logics.
    App app;
    QWidget window;
    std::shared_ptr<CDeviceListUILogic> listLogic;
    std::shared_ptr<CDevInitUILogic> logic;
    std::shared_ptr<CSearchDevUninitEventImp> page;
};

TEST_F(UninitListPageTest, UncheckedRowsAreLeftOutAndThePasswordPageCountsAllListed)
{
    const char* ips[5] = {"10.7.0.1", "10.7.0.2", "10.7.0.3", "10.7.0.4", "10.7.0.5"};
    const char* macs[5] = {"0e:77:00:00:00:01", "0e:77:00:00:00:02", "0e:77:00:00:00:03", "0e:77:00:00:00:04",
                           "0e:77:00:00:00:05"};
    Hand("10.7.0.99", "0e:77:00:00:00:99"); // found, but not handed over: indexes are into the whole list
    page->Reset();
    for (int i = 0; i < 5; ++i)
        Hand(ips[i], macs[i]);
    EXPECT_EQ(CountText(), "5");
    // COL_NO numbers the listed rows from 1 in order.
    EXPECT_EQ(Column(CSearchDevUninitEventImp::COL_NO), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    page->GetListCtrl()->SetCheck(1, 0);
    page->GetListCtrl()->SetCheck(3, 0);
    page->OnBtnInitialize();
    // The ticked rows 0, 2 and 4 map to found indexes 1, 3 and 5, not to their row numbers.
    EXPECT_EQ(logic->GetSelection(), (std::vector<int>{1, 3, 5}));
    auto* count = dynamic_cast<QLabel*>(logic->GetInitPage()->GetCount());
    ASSERT_NE(count, nullptr);
    // The password page counts all 5 listed rows, not the 3 selected.
    EXPECT_EQ(count->text(), "5");
}

TEST_F(UninitListPageTest, IpHeaderSortsByNumberAfterAnotherHeaderAndChecksEveryRowAgain)
{
    Hand("10.0.0.10", "0e:77:00:00:01:0a");
    Hand("10.0.0.9", "0e:77:00:00:01:09");
    Hand("10.0.0.100", "0e:77:00:00:01:64");
    Hand("9.0.0.1", "0e:77:00:00:01:01");
    // Row 0 is unticked before sorting, so the check below shows the sort ticks every row again.
    page->GetListCtrl()->SetCheck(0, 0);
    // Sorting by model first means the IP click comes after another header and must still start in
    // ascending order.
    ClickHeader(CSearchDevUninitEventImp::COL_MODEL);
    ClickHeader(CSearchDevUninitEventImp::COL_IP);
    EXPECT_EQ(Column(CSearchDevUninitEventImp::COL_IP),
              (std::vector<std::string>{"9.0.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));
    // Numbers are given anew from 1 in the sorted order rather than carried with the rows.
    EXPECT_EQ(Column(CSearchDevUninitEventImp::COL_NO), (std::vector<std::string>{"1", "2", "3", "4"}));
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(page->GetListCtrl()->IsCheck(r)) << "row " << r;
    EXPECT_EQ(CountText(), "4");
    // The direction advanced: the next click on IP gives the reverse order.
    ClickHeader(CSearchDevUninitEventImp::COL_IP);
    EXPECT_EQ(Column(CSearchDevUninitEventImp::COL_IP),
              (std::vector<std::string>{"10.0.0.100", "10.0.0.10", "10.0.0.9", "9.0.0.1"}));
}

TEST_F(UninitListPageTest, EscapeEmptiesTheListAndKeepsThePage)
{
    Hand("10.7.1.1", "0e:77:00:00:02:01");
    Hand("10.7.1.2", "0e:77:00:00:02:02");
    // 27 is the Escape key code; the first argument is passed as 0.
    page->OnDlgKeyDown(0, 27);
    EXPECT_EQ(page->GetListCtrl()->GetItemCount(), 0);
    EXPECT_EQ(CountText(), "0");
    EXPECT_FALSE(logic->IsAccepting());
    MessageCatcher catcher;
    // With no rows left, Initialize refuses with the at-least-one message and selects nothing.
    page->OnBtnInitialize();
    ASSERT_EQ(catcher.texts.size(), 1u);
    EXPECT_NE(catcher.texts[0].find(AtLeastOne()), std::string::npos);
    EXPECT_TRUE(logic->GetSelection().empty());
}

TEST_F(UninitListPageTest, RowsThatCannotBeActivatedHereAreNotSelected)
{
    // Not listed at all: an IPv6 device. Listed but gone from the found list before Initialize.
    Hand("fe80::17", "0e:77:00:00:03:01", 6);
    Hand("10.7.2.1", "0e:77:00:00:03:02");
    // Only the IPv4 device appears: the IPv6 one was handed but not listed.
    EXPECT_EQ(Column(CSearchDevUninitEventImp::COL_IP), (std::vector<std::string>{"10.7.2.1"}));
    // Empties only the found list; the page still shows 10.7.2.1.
    listLogic->GetDeviceList().clear();
    MessageCatcher catcher;
    // The listed row has no found device left behind it, so nothing is selected and the
    // at-least-one message appears.
    page->OnBtnInitialize();
    ASSERT_EQ(catcher.texts.size(), 1u);
    EXPECT_NE(catcher.texts[0].find(AtLeastOne()), std::string::npos);
    EXPECT_TRUE(logic->GetSelection().empty());
    // One gone, one still there: only the one still there is selected.
    Hand("10.7.2.2", "0e:77:00:00:03:03");
    page->OnBtnInitialize();
    EXPECT_EQ(logic->GetSelection(), (std::vector<int>{0}));
}

} // namespace

namespace {

TEST_F(UninitListPageTest, Screenshots)
{
    // Skipped unless shots are wanted; the lambda runs once per language with a suffix for the
    // file name.
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    modaltest::InSuiteLanguage([&](const QString& suffix) {
        // Reset on each pass so rows from the previous language do not pile up; the logic is set
        // accepting before the rows are handed.
        page->Reset();
        logic->SetAccepting(true);
        // Handed out of numeric order in the last part (10, 9, 100), as in the sort test.
        Hand("10.7.3.10", "0e:77:00:00:04:0a");
        Hand("10.7.3.9", "0e:77:00:00:04:09");
        Hand("10.7.3.100", "0e:77:00:00:04:64");
        QTest::qWait(100);
        modaltest::Shot(dynamic_cast<QWidget*>(page->GetDialog()), "devinit_list" + suffix);
    });
}

} // namespace

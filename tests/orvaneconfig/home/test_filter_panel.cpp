// The filter band of the home page offscreen, driven with clicks and keys, re-filtering
// the real device list logic's results from an emulated fleet of every kind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../emulator/emu_fixture.h"
#include "../search/search_test_util.h"
#include "SFControl.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "home/FilterMainEventImp.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListUILogic.h"
#include "home_test_kit.h"

using namespace searchtest;
using F = CFilterMainEventImp;
using hometest::App;
using hometest::HomeScreens;

namespace {


using TestHost = hometest::PlainHost;


// Answers the next modal box with Enter after recording its texts; ends with the object.
class ModalAnswer {
public:
    // The timer is owned by the object, so it polls every 10 ms only while the object lives. If no
    // box appears before the object goes out of scope, polling stops and texts stays empty, which
    // the size checks in the tests report.
    ModalAnswer()
    {
        // The tests read texts right after the click that raises the box, so this handler has to
        // run from the event loop the box itself keeps while it is shown.
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // Stopping before answering makes each object answer one box only; a second box in the
            // same scope would stay open.
            m_timer.stop();
            std::string all;
            for (QLabel* l : modal->findChildren<QLabel*>())
                all += l->text().toStdString() + "|";
            texts.push_back(all);
            QTest::keyClick(modal, Qt::Key_Return);
        });
        m_timer.start(10);
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

// The fleet: one access-control device (an "other" kind) first, then the cycle below.
Json::Value OtherDevice()
{
    Json::Value devices(Json::arrayValue);
    Json::Value d;
    d["kind"] = "IPC";
    d["type"] = "ACS";
    d["model"] = "Demo ACS Gate";
    devices.append(d);
    return devices;
}
const std::vector<std::string> kKinds = {"IPC", "IPC", "SD", "DVR", "NVR", "IPC-uninit", "NVR-uninit", "SD-v6"};
// StartSearch asks for this many addresses from the first fleet address, and Search then waits for
// exactly this many rows. The search that must stay busy asks for one address more.
constexpr int kDevices = 8; // IPC 2 (1 not initialised), SD 2, DVR 1, NVR 2 (1), others 1

class FilterPanelTest : public ::testing::Test {
protected:
    // The network layer is set up before the page exists, and the panel is taken from the page
    // that ShowPage wired to the screens.
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        page = hometest::ShowPage(window, host, screens);
        panel = page->GetFilterPanel();
        ASSERT_TRUE(panel);
    }
    // Teardown runs in reverse of SetUp, so QXNet_Cleanup runs only after the panel, the page and
    // the host's list logic are released.
    void TearDown() override
    {
        panel.reset();
        page.reset();
        host->logic.reset();
        QXNet_Cleanup();
    }
    // Pump spins the event loop in 5 ms slices until done() holds. It returns false once ms run
    // out (15 s by default), so callers can ASSERT on a hang.
    static bool Pump(const std::function<bool()>& done, int ms = 15000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // Waits only until the logic reports that it is searching, not until the search ends.
    void StartSearch(int count)
    {
        page->SetSearchRange(SF_SEARCH_IPRANGE, count, fleet.Ip(0));
        page->RefreshSearch();
        ASSERT_TRUE(Pump([&] { return host->logic->IsSearching(); }));
    }
    void Search()
    {
        StartSearch(kDevices);
        // The search ends first, then the posted rows get 3 s to reach kDevices; on failure the
        // current row count is printed.
        ASSERT_TRUE(Pump([&] { return !host->logic->IsSearching(); }));
        ASSERT_TRUE(Pump([&] { return Rows() == kDevices; }, 3000)) << Rows();
    }
    int Rows() { return SFListRows(page->GetListCtrl()); }
    std::string Cell(int row, int col) { return SFListCell(page->GetListCtrl(), row, col); }
    // Waits for the posted re-filter to settle on the expected row count.
    void ExpectRows(int rows)
    {
        // The Pump result is ignored and the final EXPECT reports any miss. The extra 30 ms wait
        // catches a later re-filter, so a count that only passes through the expected value fails.
        Pump([&] { return Rows() == rows; }, 3000);
        QTest::qWait(30);
        EXPECT_EQ(Rows(), rows);
    }
    template <class W, class C> W* Widget(C* control)
    {
        // A null cast is recorded as a failure but still returned to the caller.
        W* w = dynamic_cast<W*>(control);
        EXPECT_NE(w, nullptr);
        return w;
    }
    void Click(unsigned id)
    {
        QRadioButton* r = Widget<QRadioButton>(panel->GetToggle(id));
        // Clicking the radio's centre with the mouse runs the panel's own click handling, as a
        // user's click would.
        QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier, r->rect().center());
    }
    bool Checked(unsigned id) { return panel->GetToggle(id)->GetCheck() != 0; }
    QLineEdit* Keyword() { return Widget<QLineEdit>(panel->GetKeywordEdit()); }
    QComboBox* IpVersion() { return Widget<QComboBox>(panel->GetIpVersionBox()); }

    App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    emutest::Fleet fleet{kDevices - 1, kKinds, OtherDevice()};
    QWidget window;
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
    std::shared_ptr<HomeScreens> screens = std::make_shared<HomeScreens>();
    std::shared_ptr<CSearchDevEventImp> page;
    std::shared_ptr<CFilterMainEventImp> panel;
};

TEST_F(FilterPanelTest, StartsShowingEverythingAndIsTheHomeFilter)
{
    // Type mask 31 has all five type bits set, init mask 3 has both state bits set, and version 4
    // is the IPv4 choice. The separate IPv4 and IPv6 toggles stay hidden.
    EXPECT_EQ(page->GetFilter().get(), static_cast<IHomeFilter*>(panel.get()));
    EXPECT_EQ(panel->GetDevTypeFilter(), 31);
    EXPECT_EQ(panel->GetInitStateFilter(), 3);
    EXPECT_EQ(panel->GetIpVersionFilter(), 4);
    EXPECT_EQ(panel->GetKeyword(), "");
    for (unsigned id : {F::ID_ALL, F::ID_IPC, F::ID_SD, F::ID_DVR, F::ID_NVR, F::ID_OTHERS, F::ID_UNINIT, F::ID_INIT})
        EXPECT_TRUE(Checked(id)) << id;
    EXPECT_FALSE(Widget<QWidget>(panel->GetToggle(F::ID_IPV4))->isVisible());
    EXPECT_FALSE(Widget<QWidget>(panel->GetToggle(F::ID_IPV6))->isVisible());
    // The band spans the page's top 76 pixels.
    QWidget* band = Widget<QWidget>(panel->GetView());
    EXPECT_EQ(band->geometry(), QRect(0, 0, 1100, 76));
    EXPECT_TRUE(band->isVisible());
}

TEST_F(FilterPanelTest, TogglesRefilterTheList)
{
    ASSERT_TRUE(fleet.started);
    Search();
    // Each case clicks one toggle and expects the masks, the All box and the row count that
    // follow. The masks imply IPC=1, SD=2, DVR=4, NVR=8 and others=16. For example, NVR alone
    // gives 8, then adding SD gives 10, DVR gives 14 and IPC gives 15. Not initialised is state
    // bit 1 and initialised is state bit 2.
    struct Case {
        unsigned toggle;
        int families;
        int init;
        bool all;
        int rows;
    } cases[] = {
        {F::ID_IPC, 30, 3, false, 6},    // one type off takes All off
        {F::ID_IPC, 31, 3, true, 8},     // the fifth type back puts All back
        {F::ID_ALL, 0, 3, false, 0},     // All off takes every type off
        {F::ID_ALL, 31, 3, true, 8},
        {F::ID_ALL, 0, 3, false, 0},
        {F::ID_NVR, 8, 3, false, 2},     // one type on leaves All off
        {F::ID_SD, 10, 3, false, 4},
        {F::ID_DVR, 14, 3, false, 5},
        {F::ID_IPC, 15, 3, false, 7},
        {F::ID_OTHERS, 31, 3, true, 8},  // the last missing type puts All on
        {F::ID_UNINIT, 31, 2, true, 6},  // initialised only
        {F::ID_INIT, 31, 0, true, 0},    // neither state
        {F::ID_UNINIT, 31, 1, true, 2},  // not initialised only
        {F::ID_INIT, 31, 3, true, 8},
        {F::ID_OTHERS, 15, 3, false, 7},
        {F::ID_DVR, 11, 3, false, 6},
    };
    // Numbers each case in the trace, so a failure names the step in the sequence.
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(step++));
        Click(c.toggle);
        EXPECT_EQ(panel->GetDevTypeFilter(), c.families);
        EXPECT_EQ(panel->GetInitStateFilter(), c.init);
        EXPECT_EQ(Checked(F::ID_ALL), c.all);
        ExpectRows(c.rows);
        for (int r = 0; r < Rows(); ++r) {
            // Each remaining row's type must map to a family bit that is in the mask.
            EXPECT_TRUE(GetDevFamily(Cell(r, CSearchDevEventImp::COL_TYPE)) & c.families) << Cell(r, 3);
            // Any state text other than "Initialized" counts as not initialised (bit 1), matching
            // the state bits in the cases.
            int state = Cell(r, CSearchDevEventImp::COL_STATE) == "Initialized" ? 2 : 1;
            EXPECT_TRUE(state & c.init) << Cell(r, CSearchDevEventImp::COL_STATE);
        }
    }
}

TEST_F(FilterPanelTest, KeywordFiltersOnEnterAndOnTheButton)
{
    ASSERT_TRUE(fleet.started);
    Search();
    QLineEdit* edit = Keyword();
    // GetKeyword follows the field as it is typed. The list is re-filtered only by Enter or the
    // button.
    QTest::keyClicks(edit, "demo nvr");
    EXPECT_EQ(panel->GetKeyword(), "demo nvr");
    QTest::keyClick(edit, Qt::Key_Return);
    ExpectRows(2);
    for (int r = 0; r < Rows(); ++r)
        EXPECT_EQ(Cell(r, CSearchDevEventImp::COL_TYPE), "NVR");

    // The button filters by what the field holds now.
    edit->clear();
    // A fleet address as the keyword leaves exactly that device's row.
    std::string ip = fleet.Ip(3);
    QTest::keyClicks(edit, QString::fromStdString(ip));
    QPushButton* button = Widget<QPushButton>(panel->GetFilterButton());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ExpectRows(1);
    EXPECT_EQ(Cell(0, CSearchDevEventImp::COL_IP), ip);

    // An empty field shows every device again.
    edit->clear();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ExpectRows(kDevices);

    // A long keyword is read to its first 63 characters.
    panel->GetKeywordEdit()->SetWindowTextW(std::wstring(70, L'k').c_str());
    EXPECT_EQ(panel->GetKeyword(), std::string(63, 'k'));
    panel->ClearKeyword();
    EXPECT_EQ(panel->GetKeyword(), "");
}

TEST_F(FilterPanelTest, IpVersionChoiceFiltersAndSwitchesTheBatchButtons)
{
    ASSERT_TRUE(fleet.started);
    Search();
    QComboBox* box = IpVersion();
    struct Case {
        Qt::Key key;
        int version;
        bool batch;
    } cases[] = {{Qt::Key_Down, 6, false}, {Qt::Key_Up, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Down moves the box from IPv4 to IPv6, which switches the batch buttons off; Up goes back
        // to IPv4 and switches them on.
        QTest::keyClick(box, c.key);
        EXPECT_EQ(panel->GetIpVersionFilter(), c.version);
        EXPECT_EQ(page->AreBatchButtonsEnabled(), c.batch);
        // An address search finds the devices' IPv4 records only.
        int expected = 0;
        // Counts the logic's devices whose search record has the chosen IP version; the next check
        // requires all of them to be IPv4.
        for (const DEVICE_INFO_PTR& d : host->logic->GetDeviceList())
            expected += d->stuSearchInfo.iIPVersion == c.version ? 1 : 0;
        EXPECT_EQ(expected, c.version == 4 ? kDevices : 0);
        ExpectRows(expected);
        for (int r = 0; r < Rows(); ++r) {
            // A colon in the address cell marks an IPv6 row.
            bool v6 = Cell(r, CSearchDevEventImp::COL_IP).find(':') != std::string::npos;
            EXPECT_EQ(v6, c.version == 6) << Cell(r, CSearchDevEventImp::COL_IP);
        }
    }
}

TEST_F(FilterPanelTest, ChangesAreTakenBackWhileSearching)
{
    ASSERT_TRUE(fleet.started);
    // Unchecking IPC through the control changes the type mask to 30 with no message, because no
    // search is running yet.
    panel->GetToggle(F::ID_IPC)->SetCheck(0);
    // One silent address keeps the search's batch waiting.
    StartSearch(kDevices + 1);
    // During the search, each click, whether checking, unchecking or on All, brings one Attention
    // box and leaves the toggle as it was.
    for (unsigned id : {F::ID_SD, F::ID_ALL, F::ID_IPC, F::ID_UNINIT}) {
        SCOPED_TRACE(id);
        bool before = Checked(id);
        ModalAnswer answer;
        Click(id);
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_NE(answer.texts[0].find("Searching,please wait..."), std::string::npos) << answer.texts[0];
        EXPECT_NE(answer.texts[0].find("Attention"), std::string::npos) << answer.texts[0];
        EXPECT_EQ(Checked(id), before);
    }
    EXPECT_EQ(panel->GetDevTypeFilter(), 30);
    EXPECT_EQ(panel->GetInitStateFilter(), 3);
    {
        ModalAnswer answer;
        // The refused version change keeps IPv4 and the batch buttons on.
        QTest::keyClick(IpVersion(), Qt::Key_Down);
        ASSERT_EQ(answer.texts.size(), 1u);
        EXPECT_NE(answer.texts[0].find("Searching,please wait..."), std::string::npos);
        EXPECT_EQ(panel->GetIpVersionFilter(), 4);
        EXPECT_TRUE(page->AreBatchButtonsEnabled());
    }
    // A refused keyword filter only empties the field, without a message.
    QTest::keyClicks(Keyword(), "nvr");
    // FilterNow returns 0 here and empties the keyword field.
    EXPECT_EQ(panel->FilterNow(), 0);
    EXPECT_EQ(panel->GetKeyword(), "");
    // Checking every type is refused too.
    panel->CheckAllDevTypes();
    EXPECT_FALSE(Checked(F::ID_IPC));

    // Once the search is over, the same CheckAllDevTypes call restores mask 31 and all rows.
    ASSERT_TRUE(Pump([&] { return !host->logic->IsSearching(); }));
    panel->CheckAllDevTypes();
    EXPECT_EQ(panel->GetDevTypeFilter(), 31);
    ExpectRows(kDevices);
}

} // namespace

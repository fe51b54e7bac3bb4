// The activation wizard in the program's home page against an emulated fleet, driven by
// keys and clicks: Activate hands the ticked devices over, the four pages run one after
// another, the result page fills as the devices report and closes only when all have.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "../home/home_test_kit.h"
#include "../ipconfig/modal_script.h"
#include "../search/search_test_util.h"
#include "DevInitUILogic.h"
#include "InitDevCloudEventImp.h"
#include "InitDevEventImp.h"
#include "InitDevResultEventImp.h"
#include "ModifyIPUILogic.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "SearchDevUninitEventImp.h"
#include "common/LangText.h"
#include "emu_fixture.h"
#include "search/DeviceListUILogic.h"

using namespace searchtest;
using modaltest::ModalScript;

namespace {

std::string Text(const wchar_t* key)
{
    // Translated text for a key, converted to UTF-8, so it can be searched for inside the captured
    // dialog texts.
    return QString::fromWCharArray(GetLangText(key)).toStdString();
}

// One result dialog the home page asked the host to show.
struct ResultShown {
    std::string ip, operation, result;
};

// The program around the home page: records the result dialogs it is asked to show.
class Host : public hometest::PlainHost {
public:
    // Records each request instead of showing a dialog, so tests can check the IP, operation and
    // result of every Result button click.
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override
    {
        shown.push_back(ResultShown{ip, QString::fromStdWString(operation).toStdString(),
                                    QString::fromStdWString(result).toStdString()});
    }
    std::vector<ResultShown> shown;
};

// The home page's screen, also told which devices were initialised.
class Screens : public hometest::HomeScreens {
public:
    // Passes the mark on to the home page, so the row's state column changes; the first wizard
    // test reads it from COL_STATE.
    void Home_SetDeviceInitialized(DEVICE_SEARCH_INFO* r, bool hl) override { page->SetDeviceInitialized(r, hl); }
};

QAbstractButton* ButtonIn(QWidget* parent, const QString& text)
{
    // Hidden buttons are skipped, so a button with the same caption on a page that is not shown is
    // not picked. Returns nullptr when nothing matches.
    for (QAbstractButton* b : parent->findChildren<QAbstractButton*>())
        if (b->isVisible() && (b->text() == text || b->toolTip() == text))
            return b;
    return nullptr;
}

void Click(QWidget* parent, const wchar_t* key)
{
    QAbstractButton* b = ButtonIn(parent, QString::fromWCharArray(GetLangText(key)));
    // A fatal assertion here leaves only this helper; the message names the translated caption
    // that was not found.
    ASSERT_NE(b, nullptr) << Text(key);
    QTest::mouseClick(b, Qt::LeftButton);
}

template <class Control> QWidget* Widget(Control* control)
{
    // Controls come as interfaces, so they are cast to QWidget. The check is non-fatal and the
    // result may be null.
    QWidget* w = dynamic_cast<QWidget*>(control);
    EXPECT_NE(w, nullptr);
    return w;
}

class DevInitWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        // Builds the home page in window and fills host->logic and host->devInit, which the
        // fixture keeps as its own handles.
        page = hometest::ShowPage(window, host, screens);
        logic = host->logic;
        devInit = host->devInit;
        ASSERT_NE(devInit, nullptr);
    }
    void TearDown() override
    {
        // The page goes first, then the host's wizard logic and list logic, all before the network
        // library is cleaned up.
        page.reset();
        host->devInit.reset();
        host->logic.reset();
        QXNet_Cleanup();
    }
    // One home row per device; source 1 is the network-card search.
    DEVICE_INFO_PTR AddRow(const std::string& ip, const std::string& mac, BYTE initStatus, BYTE resetWays = 0x15,
                           int source = 1, int manual = 0)
    {
        // The record is added both to the list logic and to the home page, so row r of the page
        // and entry r of the list are the same device.
        DevSpec spec;
        spec.ip = ip.c_str();
        spec.mac = mac.c_str();
        spec.initStatus = initStatus;
        DEVICE_INFO_PTR dev = MakeDevice(spec);
        dev->nSearchSource = source;
        dev->bManualAdd = manual;
        dev->stuSearchInfo.byPwdResetWay = resetWays;
        logic->GetDeviceList().push_back(dev);
        page->InsertDevice(&dev->stuSearchInfo, false);
        return dev;
    }
    void AddFleet(emutest::Fleet& fleet)
    {
        ASSERT_TRUE(fleet.started);
        // Every fleet device is added with initStatus 1 and the emulator's own reset ways.
        for (int i = 0; i < fleet.emu.Count(); ++i)
            AddRow(fleet.Ip(i), fleet.Mac(i), 1, BYTE(fleet.emu.Device(i)["resetWays"].asInt()));
    }
    void TickAll()
    {
        for (int r = 0; r < page->GetListCtrl()->GetItemCount(); ++r)
            page->GetListCtrl()->SetCheck(r, 1);
    }
    // Presses Activate and runs the steps on the windows that come up, one step each.
    std::vector<std::string> Activate(std::vector<ModalScript::Step> steps)
    {
        // The script exists before the click, so it answers every window the click opens. The
        // click returns only after those windows have closed, which is why Done and texts are read
        // right after it.
        ModalScript script(std::move(steps));
        QAbstractButton* activate
            = ButtonIn(Widget(page->GetView()), QString::fromWCharArray(GetLangText(L"Activate")));
        EXPECT_NE(activate, nullptr);
        // Without the button nothing is clicked, the script is left with unused steps, and the
        // Done check fails.
        if (activate)
            QTest::mouseClick(activate, Qt::LeftButton);
        EXPECT_TRUE(script.Done()) << "steps left over";
        return script.texts;
    }
    void TypePasswords(const QString& password, const QString& contact)
    {
        std::shared_ptr<CInitDevEventImp> init = devInit->GetInitPage();
        // The password goes into both fields so that they match. The contact may be empty.
        QTest::keyClicks(Widget(init->GetPasswordEdit()), password);
        QTest::keyClicks(Widget(init->GetConfirmEdit()), password);
        QTest::keyClicks(Widget(init->GetContactEdit()), contact);
    }
    std::vector<std::string> ListPageIps()
    {
        std::vector<std::string> ips;
        CSFListCtrl* list = devInit->GetListPage()->GetListCtrl();
        for (int r = 0; r < list->GetItemCount(); ++r) {
            // 64 wide characters; at most 63 are copied, which leaves room for the terminator.
            wchar_t ip[64] = {0};
            list->GetItemText(r, CSearchDevUninitEventImp::COL_IP, ip, 63);
            ips.push_back(QString::fromWCharArray(ip).toStdString());
        }
        return ips;
    }

    modaltest::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 1};
    QWidget window;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<CSearchDevEventImp> page;
    std::shared_ptr<CDeviceListUILogic> logic;
    std::shared_ptr<CDevInitUILogic> devInit;
};

TEST_F(DevInitWizardTest, ThreeDevicesTheSecondOfTheOtherWayFromActivateToFinish)
{
    // Devices 0 and 2 reset by phone, device 1 by e-mail. Device 0 answers late, so the
    // result page opens with its result outstanding; device 2 takes its account but not
    // its parameters.
    emutest::Fleet fleet(3, {"IPC-uninit"});
    // Rows are added in fleet order, so home rows 0 to 2 are devices 0 to 2.
    AddFleet(fleet);
    ASSERT_TRUE(fleet.emu.InjectFault(0, "initAccount", "delay", 0, 3000)); // well inside the 7 s wait
    ASSERT_TRUE(fleet.emu.InjectFault(2, "initParams", "error", QXNET_ERR_NOT_SUPPORTED));
    TickAll();
    std::shared_ptr<CInitDevResultEventImp> result;
    int reportedAtOpen = -1;
    unsigned long row1Error = 0;
    bool buttonAtOpen[3] = {};
    // The steps in order: the list page, the password page, the cloud page, the result page, the
    // refusal box, and the result page again.
    std::vector<std::string> texts = Activate({
        [&](QWidget* w) {
            EXPECT_EQ(ListPageIps(), (std::vector<std::string>{fleet.Ip(0), fleet.Ip(1), fleet.Ip(2)}));
            QTest::keyClick(w, Qt::Key_Return);
        },
        [&](QWidget* w) {
            TypePasswords("Quokka#77", "13800000001");
            QTest::keyClick(w, Qt::Key_Return);
        },
        [&](QWidget* w) {
            // Clears the auto-check toggle and leaves cloud access ticked.
            QTest::mouseClick(dynamic_cast<QAbstractButton*>(devInit->GetCloudPage()->GetAutoCheckToggle()),
                              Qt::LeftButton);
            QTest::keyClick(w, Qt::Key_Return);
        },
        [&](QWidget* w) {
            // The fourth window is the result page. Its state is captured here, before any device
            // has answered; only row 1's refusal is in.
            result = devInit->GetResultPage();
            reportedAtOpen = result->GetReported();
            row1Error = result->GetListCtrl()->GetItemData(1, CInitDevResultEventImp::DATA_ERROR);
            auto* table = dynamic_cast<QTableWidget*>(result->GetListCtrl());
            for (int r = 0; r < 3; ++r) {
                QWidget* cell = table->cellWidget(r, CInitDevResultEventImp::COL_RESULT);
                buttonAtOpen[r] = cell && !cell->findChildren<QAbstractButton*>().isEmpty();
            }
            Click(w, L"Finish"); // refused: device 0 has not reported
        },
        ModalScript::Press(Qt::Key_Return), // the refusal's box
        [&](QWidget* w) {
            // After the refusal box closes, the result page is the active window again. Waits up
            // to 20 s for all three reports.
            EXPECT_TRUE(WaitUntil(
                [&] {
                    QApplication::processEvents();
                    return result->GetReported() == 3;
                },
                20000));
            // Each row's Result button, as the user clicks it.
            auto* table = dynamic_cast<QTableWidget*>(result->GetListCtrl());
            for (int r = 0; r < 3; ++r) {
                QWidget* cell = table->cellWidget(r, CInitDevResultEventImp::COL_RESULT);
                QList<QAbstractButton*> buttons
                    = cell ? cell->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
                ASSERT_EQ(buttons.size(), 1) << "row " << r;
                QTest::mouseClick(buttons[0], Qt::LeftButton);
            }
            // Once all three have reported, the wait label and the progress bar are hidden. The
            // count is "2", for devices 0 and 2, which took accounts.
            EXPECT_TRUE(Widget(result->GetWaitLabel())->isHidden());
            EXPECT_TRUE(Widget(result->GetProgress())->isHidden());
            EXPECT_EQ(dynamic_cast<QLabel*>(result->GetCount())->text(), "2");
            // Return now closes the result page, because nothing is outstanding.
            QTest::keyClick(w, Qt::Key_Return);
        },
    });
    ASSERT_NE(result, nullptr);
    // Row 1 reported at once, before any device did; its row only had a button then.
    EXPECT_EQ(reportedAtOpen, 1);
    EXPECT_EQ(row1Error, DEVINIT_ERR_RESET_WAY);
    EXPECT_FALSE(buttonAtOpen[0]);
    EXPECT_TRUE(buttonAtOpen[1]);
    // Six windows for six steps; texts[4] is the refusal box raised by Finish.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_NE(texts[4].find(Text(L"Activating, please wait...")), std::string::npos) << texts[4];
    EXPECT_FALSE(devInit->GetResultPage()->GetDialog() && Widget(devInit->GetResultPage()->GetDialog())->isVisible());

    // Account calls go only to devices 0 and 2, in selection order. Device 0 comes first despite
    // its 3 s delay.
    std::vector<Json::Value> calls = fleet.emu.Calls("initAccount");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["mac"].asString(), fleet.Mac(0));
    EXPECT_EQ(calls[1]["mac"].asString(), fleet.Mac(2));
    Json::Value d0 = fleet.emu.Device(0);
    EXPECT_TRUE(d0["initialized"].asBool());
    EXPECT_EQ(d0["users"][0]["password"].asString(), "Quokka#77");
    EXPECT_EQ(d0["resetPhone"].asString(), "13800000001");
    // Cloud access was left ticked and is stored as 2; auto check was cleared and is stored as 1.
    EXPECT_EQ(d0["cloudAccess"].asInt(), 2);
    EXPECT_EQ(d0["autoCheck"].asInt(), 1);
    EXPECT_FALSE(fleet.emu.Device(1)["initialized"].asBool());
    EXPECT_TRUE(fleet.emu.Device(2)["initialized"].asBool());

    // One result dialog per Result button click, in row order.
    ASSERT_EQ(host->shown.size(), 3u);
    const char* expected[3] = {"Success", "Reset password mode not match",
                               "Acount has been initialized succeed, but the cloud settings failed"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(host->shown[size_t(r)].ip, fleet.Ip(r));
        EXPECT_EQ(host->shown[size_t(r)].operation, "Activation");
        EXPECT_EQ(host->shown[size_t(r)].result, expected[r]);
    }
    // Both devices with an account are initialised on the home list, the other is not.
    for (int r = 0; r < 3; ++r) {
        wchar_t state[64] = {0};
        page->GetListCtrl()->GetItemText(r, CSearchDevEventImp::COL_STATE, state, 63);
        // The state text equals the translated "Initialized" exactly for rows 0 and 2.
        EXPECT_EQ(QString::fromWCharArray(state) == QString::fromWCharArray(GetLangText(L"Initialized")), r != 1)
            << "row " << r;
        EXPECT_EQ((logic->GetDeviceList()[size_t(r)]->stuSearchInfo.byInitStatus & 0x02) != 0, r != 1);
    }
}

TEST_F(DevInitWizardTest, CancellingAnInputPagePostsNothingAndTheNextRunStartsAfresh)
{
    emutest::Fleet fleet(2, {"IPC-uninit"});
    AddFleet(fleet);
    TickAll();
    // Run 1 ends on the password page's close button.
    Activate({ModalScript::Press(Qt::Key_Return), [&](QWidget* w) {
                  TypePasswords("Quokka#77", "");
                  Click(w, L"Close");
              }});
    // Run 2: the password page is empty again; both cloud toggles are cleared, then the
    // cloud page is closed.
    QString passwordAtRun2 = "?";
    Activate({ModalScript::Press(Qt::Key_Return),
              [&](QWidget* w) {
                  // Read before typing, to see what run 1 left behind.
                  passwordAtRun2 = dynamic_cast<QLineEdit*>(devInit->GetInitPage()->GetPasswordEdit())->text();
                  TypePasswords("Quokka#77", "13800000001");
                  QTest::keyClick(w, Qt::Key_Return);
              },
              [&](QWidget* w) {
                  std::shared_ptr<CInitDevCloudEventImp> cloud = devInit->GetCloudPage();
                  QTest::mouseClick(dynamic_cast<QAbstractButton*>(cloud->GetCloudToggle()), Qt::LeftButton);
                  QTest::mouseClick(dynamic_cast<QAbstractButton*>(cloud->GetAutoCheckToggle()), Qt::LeftButton);
                  Click(w, L"Close");
              }});
    EXPECT_EQ(passwordAtRun2, "");
    // Run 3: the cloud page shows both toggles ticked again.
    int cloudAccess = -1, autoCheck = -1;
    Activate({ModalScript::Press(Qt::Key_Return),
              [&](QWidget* w) {
                  TypePasswords("Quokka#77", "13800000001");
                  QTest::keyClick(w, Qt::Key_Return);
              },
              [&](QWidget* w) {
                  devInit->GetCloudPage()->GetOptions(cloudAccess, autoCheck);
                  Click(w, L"Close");
              }});
    EXPECT_EQ(cloudAccess, 1);
    EXPECT_EQ(autoCheck, 1);
    // Gives any stray task 300 ms to reach the emulator before checking that no account call was
    // made.
    QTest::qWait(300);
    EXPECT_TRUE(fleet.emu.Calls("initAccount").empty());
    EXPECT_FALSE(fleet.emu.Device(0)["initialized"].asBool());
}

// Which ticked rows Activate hands over, and what it says about the others.
struct ActivateCase {
    // The case's name, shown through SCOPED_TRACE.
    const char* name;
    struct Row {
        // By the case names, 1 is a factory-new device and 2 an initialised one.
        BYTE initStatus;
        // 1 is the network-card search; the "imported" case uses 0.
        int source;
        int manual;
        bool ticked;
    };
    std::vector<Row> rows;
    std::vector<const wchar_t*> messages; // keys, in order
    std::vector<int> listed; // rows shown on the list page; empty: no wizard
};

TEST_F(DevInitWizardTest, ActivateHandsOverOnlyTickedFactoryNewDevicesOfThisNetwork)
{
    const wchar_t* other = L"Device in other network can't be initialized.";
    const wchar_t* none = L"Please select one device that have not been initialized.";
    // Tracing "imported and local": row 0 is imported, which brings up the other-network box. Row
    // 1 is listed. Row 2 is initialised and is dropped without a box. Row 3 is not ticked. The
    // list page therefore shows only 10.31.0.2.
    const ActivateCase cases[] = {
        {"nothing ticked", {{1, 1, 0, false}}, {none}, {}},
        {"only initialised", {{2, 1, 0, true}, {2, 1, 0, true}}, {none}, {}},
        {"imported and local", {{1, 0, 0, true}, {1, 1, 0, true}, {2, 1, 0, true}, {1, 1, 0, false}}, {other}, {1}},
        {"manually added only", {{1, 1, 1, true}}, {other}, {}},
        {"local ones", {{1, 1, 0, true}, {2, 1, 0, true}, {1, 1, 0, true}}, {}, {0, 2}},
    };
    for (const ActivateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the list and the page are cleared, so each case starts at row 0 and its rows line
        // up with ips.
        logic->GetDeviceList().clear();
        page->ClearDeviceList();
        std::vector<std::string> ips;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            ips.push_back("10.31.0." + std::to_string(i + 1));
            AddRow(ips.back(), "0e:31:00:00:00:0" + std::to_string(i + 1), c.rows[i].initStatus, 0x15, c.rows[i].source,
                   c.rows[i].manual);
            // A result of an earlier IP change in every row's IP cell.
            ImageButtonStyle images;
            page->GetListCtrl()->AddOneOperateBtn(int(i), CSearchDevEventImp::COL_IP,
                                                  CSearchDevEventImp::CMD_ROW_MODIFYRESULT, L"Result", images, 16, 16,
                                                  100);
            page->GetListCtrl()->SetCheck(int(i), c.rows[i].ticked ? 1 : 0);
        }
        std::vector<ModalScript::Step> steps;
        // One Return per expected box. A list-page step is added only when the wizard is expected
        // to open.
        for (size_t m = 0; m < c.messages.size(); ++m)
            steps.push_back(ModalScript::Press(Qt::Key_Return));
        std::vector<std::string> listed;
        if (!c.listed.empty())
            steps.push_back([&](QWidget* w) {
                listed = ListPageIps();
                Click(w, L"Close");
            });
        std::vector<std::string> texts = Activate(steps);
        // Each step met exactly one window, so no box appeared beyond the expected ones.
        ASSERT_EQ(texts.size(), steps.size());
        for (size_t m = 0; m < c.messages.size(); ++m)
            EXPECT_NE(texts[m].find(Text(c.messages[m])), std::string::npos) << texts[m];
        std::vector<std::string> expected;
        for (int r : c.listed)
            expected.push_back(ips[size_t(r)]);
        EXPECT_EQ(listed, expected);
        auto* table = dynamic_cast<QTableWidget*>(page->GetListCtrl());
        // The earlier Result button is gone from every ticked row and kept on every unticked row,
        // whether or not the wizard opened.
        for (size_t i = 0; i < c.rows.size(); ++i) {
            QWidget* cell = table->cellWidget(int(i), CSearchDevEventImp::COL_IP);
            bool button = cell && !cell->findChildren<QAbstractButton*>().isEmpty();
            EXPECT_EQ(button, !c.rows[i].ticked) << "row " << i;
        }
    }
}

TEST_F(DevInitWizardTest, ActivateWaitsForARunningIpChange)
{
    // The first device's IP change has been started when Activate is pressed.
    emutest::Fleet fleet(2, {"IPC", "IPC-uninit"});
    ASSERT_TRUE(fleet.started);
    // Device 0 is initialised (initStatus 2) and takes the IP change; device 1 is factory-new.
    DEVICE_INFO_PTR changing = AddRow(fleet.Ip(0), fleet.Mac(0), 2);
    AddRow(fleet.Ip(1), fleet.Mac(1), 1, BYTE(fleet.emu.Device(1)["resetWays"].asInt()));
    // The home page's own IP-change logic is used, so Activate can see that a change is running.
    std::shared_ptr<CModifyIPUILogic> modify = page->GetModifyIPUILogic();
    modify->SetModifyParam(fleet.Ip(0), "255.0.0.0", "", 0, 0);
    modify->ClearDevices();
    modify->AddDevice(changing, 0);
    modify->StartModifyIP();
    ASSERT_TRUE(modify->IsModifying());
    TickAll();
    // While the change runs, Activate brings up one box and no wizard.
    std::vector<std::string> texts = Activate({ModalScript::Press(Qt::Key_Return)});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(Text(L"Modifying,please wait...")), std::string::npos) << texts[0];
    // Waits up to 20 s for the IP change to finish.
    EXPECT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return !modify->IsModifying();
        },
        20000));
    // Once it is done, the same press opens the wizard.
    std::vector<std::string> listed;
    Activate({[&](QWidget* w) {
        listed = ListPageIps();
        Click(w, L"Close");
    }});
    // Only device 1 is listed, because device 0 is initialised.
    EXPECT_EQ(listed, (std::vector<std::string>{fleet.Ip(1)}));
}

TEST_F(DevInitWizardTest, TheResultPageCountsProgressAndAccountsAndClosesOnlyWhenAllReported)
{
    // Drives the result page directly, without a run. The dialog is shown non-modally so that
    // Finish, Close and the desktop's close can be tried on it.
    devInit->SetHost(page);
    devInit->PrepareDevInit(&window);
    std::shared_ptr<CInitDevResultEventImp> result = devInit->GetResultPage();
    ASSERT_NE(result, nullptr);
    CSFDialog* dialog = result->GetDialog();
    dialog->ShowWindow(1);
    // With a total of 4, each report moves the progress bar by 25.
    result->SetTotal(4);
    const char* ips[4] = {"10.32.0.1", "10.32.0.2", "10.32.0.3", "10.32.0.4"};
    for (int i = 0; i < 4; ++i) {
        DevSpec spec;
        spec.ip = ips[i];
        DEVICE_INFO_PTR d = MakeDevice(spec);
        result->AddRow(&d->stuSearchInfo);
    }
    auto* bar = dynamic_cast<QProgressBar*>(result->GetProgress());
    auto* count = dynamic_cast<QLabel*>(result->GetCount());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(count, nullptr);
    // The expected progress is reports so far × 100 / 4: 25, 50 and 75 after the first three. The
    // fourth is not checked, because the bar is hidden by then.
    struct Report {
        int account, params;
        unsigned long error;
        int progress; // after this report
        const char* count; // activated so far
        const char* shownText; // the Result button's text
    };
    // The count includes only reports with an account. Rows 0 and 1 have one, so the count stays
    // "2" after rows 2 and 3.
    const Report reports[4] = {
        {1, 1, 0, 25, "1", "Success"},
        {1, 0, QXNET_ERR_NOT_SUPPORTED, 50, "2", "Acount has been initialized succeed, but the cloud settings failed"},
        {0, 0, QXNET_ERR_SYSTEM, 75, "2", "System error"},
        {0, 0, DEVINIT_ERR_RESET_WAY, 100, "2", "Reset password mode not match"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(Widget(result->GetWaitLabel())->isHidden());
        if (i == 3) {
            // Closing while one is outstanding is refused, whichever way it is asked.
            ModalScript script({ModalScript::Press(Qt::Key_Return), ModalScript::Press(Qt::Key_Return)});
            result->OnBtnFinish();
            result->OnBtnClose();
            EXPECT_TRUE(script.Done());
            EXPECT_TRUE(modaltest::Contains(script.texts, Text(L"Activating, please wait...")));
            EXPECT_TRUE(Widget(dialog)->isVisible());
            // So is the desktop's close of the window.
            EXPECT_FALSE(Widget(dialog)->close());
            EXPECT_TRUE(Widget(dialog)->isVisible());
        }
        result->Task_DevInit_Ret(i, reports[i].account, reports[i].params, reports[i].error);
        if (i < 3) {
            EXPECT_EQ(bar->value(), reports[i].progress);
        }
        EXPECT_EQ(count->text().toStdString(), reports[i].count);
        // Clicks row i's Result button; the host receives one dialog with that row's IP and text.
        result->OnButton(CInitDevResultEventImp::ID_RESULT, i);
        ASSERT_EQ(host->shown.size(), size_t(i + 1));
        EXPECT_EQ(host->shown.back().ip, ips[i]);
        EXPECT_EQ(host->shown.back().result, reports[i].shownText);
    }
    EXPECT_TRUE(Widget(result->GetWaitLabel())->isHidden());
    EXPECT_TRUE(bar->isHidden());
    // A late duplicate belongs to no device of this run.
    result->Task_DevInit_Ret(0, 1, 1, 0);
    EXPECT_EQ(result->GetActivated(), 2);
    EXPECT_EQ(result->GetReported(), 4);
    // Hidden, then run modally: the Return press ends DoModalDlg with 1, and the rows are expected
    // to be gone afterwards.
    dialog->ShowWindow(0);
    ModalScript finish({ModalScript::Press(Qt::Key_Return)});
    EXPECT_EQ(dialog->DoModalDlg(), 1);
    EXPECT_EQ(result->GetListCtrl()->GetItemCount(), 0);
}

TEST_F(DevInitWizardTest, Screenshots)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    // Runs once per language; the suffix keeps each language's image files apart.
    modaltest::InSuiteLanguage([&](const QString& suffix) {
        devInit->PrepareDevInit(&window);
        std::shared_ptr<CInitDevResultEventImp> result = devInit->GetResultPage();
        result->SetTotal(3);
        const char* ips[3] = {"10.33.0.1", "10.33.0.2", "10.33.0.3"};
        for (const char* ip : ips) {
            DevSpec spec;
            spec.ip = ip;
            result->AddRow(&MakeDevice(spec)->stuSearchInfo);
        }
        // For the first shot, row 0 has succeeded, row 1 is refused and row 2 is still
        // outstanding.
        result->Task_DevInit_Ret(0, 1, 1, 0);
        result->Task_DevInit_Ret(1, 0, 0, DEVINIT_ERR_RESET_WAY);
        result->GetDialog()->ShowWindow(1);
        QTest::qWait(100);
        modaltest::Shot(Widget(result->GetDialog()), "devinit_result" + suffix);
        // The last report completes the run before the second shot.
        result->Task_DevInit_Ret(2, 1, 0, QXNET_ERR_NOT_SUPPORTED);
        QTest::qWait(50);
        modaltest::Shot(Widget(result->GetDialog()), "devinit_result_done" + suffix);
        // Hidden, so the next language's run starts with the dialog closed.
        result->GetDialog()->ShowWindow(0);
    });
}

} // namespace

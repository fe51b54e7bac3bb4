// The batch system configuration page with the device list logic feeding its tree, and
// its dispatcher running a batch against an emulated fleet, offscreen.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConfigLogic.h"
#include "FindPasswordDlg.h"
#include "FindPasswordXmlDlg.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "SysConfigEventImp.h"
#include "SysConfigHost.h"
#include "common/LangText.h"
#include "emu_fixture.h"
#include "modal_script.h"
#include "qxnetsdk.h"
#include "rst_support.h"
#include "run_command.h"
#include "search/DeviceListUILogic.h"
#include "search_test_util.h"
#include "sysconfig_jobs.h"
#include "sysconfig_pump.h"
#include "xltest_util.h"

using LumivoBase::ML_MAIN;
using LumivoBase::ML_SDK;
using modaltest::App;
using modaltest::ModalScript;
using searchtest::TestLoop;

namespace {

// Hands the list logic's screen callbacks to the page: each call locks the weak page link and
// calls the matching page method, so rows reach the tree only through the page's own code. The
// adapter never owns the page.
class Screens : public IDeviceListScreens {
public:
    void Sys_ClearDeviceTree() override { page.lock()->ClearDeviceTree(); }
    void Sys_DeleteAllTreeItems() override { page.lock()->DeleteAllTreeItems(); }
    // The filter decision stays with the page: type, IP version and IP pass unchanged, and the
    // returned flag decides whether the list logic adds the record.
    bool Sys_IsDeviceInFilter(const std::string& type, int ipVersion, const std::string& ip) override
    {
        return page.lock()->IsDeviceInFilter(type, ipVersion, ip);
    }
    // The unnamed flag is dropped; only the record and its position reach the page.
    void Sys_AddDevice(const DEVICE_SEARCH_INFO* record, bool, int position) override
    {
        page.lock()->AddDevice(record, position);
    }
    void Sys_ExpandDeviceTree() override { page.lock()->ExpandDeviceTree(); }
    // Filled in SetUp after CSysConfigEventImp::Create, because the page is created after the list
    // logic that was given these screens.
    std::weak_ptr<CSysConfigEventImp> page;
};

// One result report captured from the host; a single code is kept as a one-element vector, so
// tests compare both report forms the same way.
struct Shown {
    std::string ip;
    int operation;
    std::vector<int> codes;
};

// Host the page talks to: it has no main window, hands out the shared list logic, records every
// result report in shown and every notice kind in notices, and answers each notice with agree.
class Host : public ISysConfigHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return list; }
    void ShowOperateResult(const char* ip, int operation, int code) override { shown.push_back({ip, operation, {code}}); }
    void ShowOperateResults(const char* ip, int operation, std::vector<int> codes) override
    {
        shown.push_back({ip, operation, codes});
    }
    // Keeps the notice kind and ignores its text; the reset tests expect exactly one notice, of
    // kind 0, for each reset run.
    int CheckNotice(const wchar_t*, int kind) override
    {
        notices.push_back(kind);
        return agree;
    }
    std::shared_ptr<CDeviceListUILogic> list;
    std::vector<Shown> shown;
    std::vector<int> notices;
    // 1 agrees to the notice; the reset-branch cases set 0 to see the page stop after a refusal.
    int agree = 1;
};

// Builds one page over a real list logic and a recording host; each test adds records, runs
// FilterPage(DLP_SYSCONFIG) to fill the tree, then drives the page by calls or by clicks on its
// offscreen widgets.
class SysConfigPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // For looking at the page: SYSCONFIG_LANG picks the language its texts are made in.
        if (const char* lang = std::getenv("SYSCONFIG_LANG"))
            g_nLangIndex = std::atoi(lang);
        // The order matters: the list logic is made with the screens first, the page then gets it
        // back through host->GetDeviceListUILogic, and only then can the screens point at the
        // page.
        host->list = CDeviceListUILogic::Create(screens);
        page = CSysConfigEventImp::Create(host);
        screens->page = page;
        // Every helper below dereferences the view and the tree, so a missing one ends the test
        // here.
        ASSERT_NE(page->GetView(), nullptr);
        ASSERT_NE(page->GetSysTree(), nullptr);
        // The page is laid out at 900 by 500; the helpers find tab controls by their y position,
        // so those positions assume this size (GbPageTest moves it to 1000 by 680).
        RECT r = {0, 0, 900, 500};
        page->GetView()->MoveWindow(&r);
    }
    void TearDown() override
    {
        // Cleanup runs only when QXNet_Init succeeded, and before the SDK loop is dropped.
        if (sdkUp)
            QXNet_Cleanup();
        sdk.reset();
    }
    // The device loop on its own worker thread and the SDK, for a test against the emulator;
    // both go when the test ends.
    void StartSdk()
    {
        // A failed init returns before sdkUp is set, so TearDown skips QXNet_Cleanup; callers wrap
        // this in ASSERT_NO_FATAL_FAILURE so the test stops as well.
        sdk = std::make_unique<TestLoop>(ML_SDK, 1);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        sdkUp = true;
    }
    // Appends one search record with port 37777 and user admin to the list logic's device list;
    // each text is cut to one byte less than its field.
    void AddRecord(const std::string& type, const std::string& ip, int ipVersion = 4, const std::string& mac = "",
                   const std::string& password = "admin123", const std::string& serial = "",
                   const std::string& localIp = "")
    {
        DEVICE_INFO_PTR d = NewDeviceInfo();
        DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        r.iIPVersion = ipVersion;
        r.nPort = 37777;
        std::strncpy(r.szIP, ip.c_str(), sizeof(r.szIP) - 1);
        std::strncpy(r.szMac, mac.c_str(), sizeof(r.szMac) - 1);
        std::strncpy(r.szDeviceType, type.c_str(), sizeof(r.szDeviceType) - 1);
        std::strncpy(r.szSerialNo, serial.c_str(), sizeof(r.szSerialNo) - 1);
        std::strncpy(r.szLocalIP, localIp.c_str(), sizeof(r.szLocalIP) - 1);
        r.byPwdResetWay = 0x15; // phone, request file, new QR code
        r.byPwdResetAbility = 1;
        std::strncpy(d->szUserName, "admin", sizeof(d->szUserName) - 1);
        std::strncpy(d->szPassword, password.c_str(), sizeof(d->szPassword) - 1);
        // Nothing reaches the tree here: the record waits in the list until
        // FilterPage(DLP_SYSCONFIG) runs the filter and the screens callbacks.
        host->list->GetDeviceList().push_back(d);
    }
    // True when done turned true within ms, 30 s unless given.
    bool Pump(const std::function<bool()>& done, int ms = 30000) { return sysconfigtest::PumpUntil(done, ms); }
    QTreeWidget* Tree() { return dynamic_cast<QTreeWidget*>(page->GetSysTree()->GetTreeCtrl()); }
    // "group: ip ip | group: ip" in tree order.
    std::string Shape()
    {
        std::string out;
        for (int g = 0; g < Tree()->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = Tree()->topLevelItem(g);
            // The separator goes only before the second and later groups.
            out += (g ? " | " : "") + group->text(0).toStdString() + ":";
            for (int i = 0; i < group->childCount(); ++i)
                out += " " + group->child(i)->text(0).toStdString();
        }
        return out;
    }
    void TickAll()
    {
        // Ticks every device row through the page's own tree control, walking group handles and
        // their children; the group rows are left as they are.
        CSFTreeCtrl* t = page->GetSysTree()->GetTreeCtrl();
        for (void* g = t->GetRootItem(); g; g = t->GetNextSiblingItem(g))
            for (void* d = t->GetChildItem(g); d; d = t->GetNextSiblingItem(d))
                t->SetCheck(d, 1);
    }
    QTreeWidgetItem* DeviceItem(const std::string& ip)
    {
        // Returns the first row in any group whose text equals ip, or null when the device is not
        // in the tree.
        for (int g = 0; g < Tree()->topLevelItemCount(); ++g)
            for (int i = 0; i < Tree()->topLevelItem(g)->childCount(); ++i)
                if (Tree()->topLevelItem(g)->child(i)->text(0).toStdString() == ip)
                    return Tree()->topLevelItem(g)->child(i);
        return nullptr;
    }
    bool Marked(const std::string& ip)
    {
        QTreeWidgetItem* item = DeviceItem(ip);
        // A result mark is an icon in column 1; a row without one, or no row at all, counts as
        // unmarked.
        return item && !item->icon(1).isNull();
    }
    // The skin image a device's result mark shows ("ok", "error"), empty without one.
    std::string Mark(const std::string& ip)
    {
        QTreeWidgetItem* item = DeviceItem(ip);
        if (!item || item->icon(1).isNull())
            return "";
        // The icon is drawn at each skin image's size and format and compared pixel by pixel; a
        // skin file that fails to load is skipped, and an icon matching neither gives "other".
        for (const char* name : {"ok", "error"}) {
            const QImage skin = QPixmap(QString::fromStdWString(SFGetAppPath()) + "/Skin/" + name + ".png").toImage();
            if (!skin.isNull() && item->icon(1).pixmap(skin.size()).toImage().convertToFormat(skin.format()) == skin)
                return name;
        }
        return "other";
    }
    void TickOnly(std::initializer_list<std::string> ips)
    {
        // Unticks every device row first, then ticks the listed ones; an empty list leaves nothing
        // ticked.
        CSFTreeCtrl* t = page->GetSysTree()->GetTreeCtrl();
        for (void* g = t->GetRootItem(); g; g = t->GetNextSiblingItem(g))
            for (void* d = t->GetChildItem(g); d; d = t->GetNextSiblingItem(d))
                t->SetCheck(d, 0);
        for (const std::string& ip : ips)
            t->SetCheck(DeviceItem(ip), 1);
    }

    QWidget* TabView() { return dynamic_cast<QWidget*>(page->GetSysTab()->GetView()); }
    // A control of the tab screen by its text and its place on the page.
    template <class W> W* TabControl(const wchar_t* key, int y)
    {
        // Texts go through GetLangText, so the match holds in any language. The y tells apart
        // buttons sharing a text, such as the two Save buttons at 335 and 562; the tab radio
        // buttons sit at y 0. Null when nothing matches.
        const QString text = QString::fromStdWString(GetLangText(key));
        for (W* w : TabView()->findChildren<W*>())
            if (w->text() == text && w->geometry().y() == y)
                return w;
        return nullptr;
    }
    void Click(QWidget* w)
    {
        // A null widget fails the test and nothing is clicked; otherwise the click lands 5 px in
        // from the top left and events are processed so its effects are in place before the next
        // check.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QApplication::processEvents();
    }
    bool CountShown(int n)
    {
        // The label for n ticked devices is built from two translated pieces around the number,
        // e.g. n = 2 gives GetLangText("You have choose ") + "2" + GetLangText(" devices"); true
        // only if some label of the tab has exactly that text.
        const QString text = QString::fromStdWString(std::wstring(GetLangText(L"You have choose ")) + std::to_wstring(n)
                                                     + GetLangText(L" devices"));
        for (QLabel* l : TabView()->findChildren<QLabel*>())
            if (l->text() == text)
                return true;
        return false;
    }

    static QWidget* Window(CSFDialog* d) { return dynamic_cast<QWidget*>(d); }
    static void Type(CSFEditCtrl* edit, const std::string& text)
    {
        // The edit is cleared and typed into key by key, so its own input handling runs as it
        // would for a user, which setText would bypass.
        auto* e = dynamic_cast<QLineEdit*>(edit);
        ASSERT_NE(e, nullptr);
        e->clear();
        QTest::keyClicks(e, QString::fromStdString(text));
    }
    static void ClickWizard(CFindPasswordXmlDlg& wizard, unsigned id)
    {
        // Clicks the centre of wizard button id; a hidden or missing button fails with the id in
        // the message.
        auto* b = dynamic_cast<QWidget*>(wizard.GetButton(id));
        ASSERT_TRUE(b && b->isVisible()) << id;
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
    }
    // Runs script every 10 ms while dialog is the modal window, and presses Return on
    // any message box over it; a dialog still open after a minute is closed, so a stuck
    // step fails instead of hanging.
    void DriveModal(QWidget* dialog, std::function<void()> script)
    {
        // Each call replaces the previous timer, so only the newest script runs, and the
        // one-minute clock restarts.
        m_driver = std::make_unique<QTimer>();
        m_driverClock.start();
        QObject::connect(m_driver.get(), &QTimer::timeout, [this, dialog, script] {
            QWidget* modal = QApplication::activeModalWidget();
            // Between dialogs nothing is modal, and the tick waits.
            if (!modal)
                return;
            // A wait box has no button: it ends by itself.
            if (modal != dialog && !modal->findChild<QPushButton*>())
                return;
            if (modal != dialog) {
                // The first label's text goes to boxes and every label's text, each followed by
                // "|", to boxTexts, where tests search for a message.
                boxes.push_back(modal->findChild<QLabel*>() ? modal->findChild<QLabel*>()->text().toStdString() : "");
                for (QLabel* l : modal->findChildren<QLabel*>())
                    boxTexts += l->text().toStdString() + "|";
                QTest::keyClick(modal, Qt::Key_Return);
                return;
            }
            // Checked only while the dialog itself is modal, so boxes answered in time never trip
            // it.
            if (m_driverClock.elapsed() > 60000) {
                QTest::keyClick(modal, Qt::Key_Escape);
                return;
            }
            // The script runs on every 10 ms tick, so scripts keep their own state and act once
            // per stage.
            script();
        });
        m_driver->start(10);
    }
    // Drives the request-file wizard through an import: result at the import step, then
    // password twice at the password step (saved first as shot, when given); step counts
    // the stages done (2: both).
    void DriveImport(const QString& result, const std::string& password, int& step, const char* shot = nullptr)
    {
        // The wizard is fetched before it opens and captured by value, so it stays alive as long
        // as the timer holds the lambda.
        std::shared_ptr<CFindPasswordXmlDlg> wizard = page->GetFindPasswordXmlDlg();
        step = 0;
        DriveModal(Window(wizard->GetDialog()), [this, wizard, result, password, shot, &step] {
            // Stage 0 waits for wizard step 2, stage 1 for step 3; moving step on first makes each
            // stage act only once although the timer keeps firing.
            if (step == 0 && wizard->GetStep() == 2) {
                step = 1;
                // The path is handed to the wizard directly, with no file chooser.
                wizard->SetPathForTest(result.toStdWString());
                ClickWizard(*wizard, CFindPasswordXmlDlg::ID_NEXT);
            } else if (step == 1 && wizard->GetStep() == 3) {
                step = 2;
                if (shot)
                    Grab(shot, Window(wizard->GetDialog()));
                Type(wizard->GetEdit(CFindPasswordXmlDlg::ID_NEW_PASSWORD), password);
                Type(wizard->GetEdit(CFindPasswordXmlDlg::ID_CONFIRM), password);
                ClickWizard(*wizard, CFindPasswordXmlDlg::ID_NEXT);
            }
        });
    }
    // Box texts collected by the DriveModal driver over the whole test; tests that inspect
    // boxTexts clear it before a run.
    std::vector<std::string> boxes;
    std::string boxTexts;
    std::unique_ptr<QTimer> m_driver;
    QElapsedTimer m_driverClock;
    // A result file with the codes of one serial, created now.
    static bool WriteResult(const std::string& path, const std::string& serial, const std::vector<std::string>& codes,
                            int daysAgo = 0)
    {
        // daysAgo counts whole days of 86400 s, e.g. 4 puts the time 345600 s back, past the three
        // days the old-file test relies on.
        const time_t when = time(nullptr) - time_t(daysAgo) * 86400;
        char created[32];
        struct tm local;
        localtime_r(&when, &local);
        // Local time as year-month-day, "T", then hours:minutes:seconds, without a zone.
        strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%S", &local);
        // One device element carrying the serial, holding one code element per code in the given
        // order, inside an rstinfo root of version 2.
        std::string xml = "<?xml version=\"1.0\"?><rstinfo><version>2</version><create>" + std::string(created)
            + "</create><devicelist><device SN=\"" + serial + "\">";
        for (const std::string& c : codes)
            xml += "<code>" + c + "</code>";
        xml += "</device></devicelist></rstinfo>";
        QFile f(QString::fromStdString(path));
        // True only when the file opened and every byte was written; QFile closes it when f goes
        // out of scope.
        return f.open(QIODevice::WriteOnly) && f.write(xml.data(), qint64(xml.size())) == qint64(xml.size());
    }

    // SYSCONFIG_GRAB_DIR: the page (or a box over it) is saved there for looking at it.
    void Grab(const char* name, QWidget* widget = nullptr)
    {
        const char* dir = std::getenv("SYSCONFIG_GRAB_DIR");
        // Without the variable nothing is saved and the test runs unchanged.
        if (!dir)
            return;
        // Pending events are processed first so the grab shows the latest state.
        QApplication::processEvents();
        if (!widget)
            widget = dynamic_cast<QWidget*>(page->GetView());
        ASSERT_NE(widget, nullptr);
        // The language index ends the file name, so grabs made in different languages do not
        // overwrite each other.
        EXPECT_TRUE(widget->grab().save(QString(dir) + "/" + name + QString::number(g_nLangIndex) + ".png"));
    }

    // The application object is the first member, so it exists before the loops and the page are
    // built and is destroyed after them.
    App app;
    TestLoop ui{ML_MAIN, 0};
    // Made only by StartSdk and reset in TearDown after QXNet_Cleanup.
    std::unique_ptr<TestLoop> sdk;
    bool sdkUp = false;
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<CSysConfigEventImp> page;
};

TEST_F(SysConfigPageTest, FilterFeedsTheTreeAndOutlivesANewSearch)
{
    // Three IPv4 kinds and one IPv6 NVR; the IPv6 record is in no expected shape, not even for
    // "nvr" or the empty filter, so this tree never shows it.
    AddRecord("IPC-HX100", "10.9.0.1");
    AddRecord("NVR-X8", "10.9.0.2");
    AddRecord("DVR-A4", "10.9.0.3");
    AddRecord("NVR-X16", "fd00::5", 6);
    struct Case {
        std::string filter;
        std::string shape;
    } cases[] = {
        {"", "IPC: 10.9.0.1 | DVR: 10.9.0.3 | NVR: 10.9.0.2"},
        {"nvr", "NVR: 10.9.0.2"},
        {"x8", "NVR: 10.9.0.2"},
        {"nvr1", ""},
        {"0.3", "DVR: 10.9.0.3"},
    };
    // Groups come out as IPC, DVR, NVR, not in the order added, and are named by the type's text
    // before the dash; the filter matches the type regardless of case ("nvr", "x8") or part of the
    // IP ("0.3"), and "nvr1" matches nothing.
    for (const Case& c : cases) {
        // Clearing first stops the previous case's rows from satisfying the wait.
        Tree()->clear();
        page->SetFilterText(c.filter);
        // When no group is expected the wait is cut to 300 ms, since nothing will arrive; its
        // result is not checked, the shape is.
        Pump([&] { return Tree()->topLevelItemCount() > 0; }, c.shape.empty() ? 300 : 5000);
        EXPECT_EQ(Shape(), c.shape) << c.filter;
    }
    page->SetFilterText("nvr");
    ASSERT_TRUE(Pump([&] { return Shape() == "NVR: 10.9.0.2"; }, 5000));
    // A new search clears the tree and the box, but the refill still takes the old filter.
    page->ClearDeviceTree();
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    // FilterPage plays the refill after a search; the filter text set earlier must still apply to
    // it.
    host->list->FilterPage(DLP_SYSCONFIG);
    ASSERT_TRUE(Pump([&] { return Tree()->topLevelItemCount() > 0; }, 5000));
    EXPECT_EQ(Shape(), "NVR: 10.9.0.2");
}

TEST_F(SysConfigPageTest, AnUnterminatedRecordIsCutAtItsField)
{
    DEVICE_INFO_PTR d = NewDeviceInfo();
    d->stuSearchInfo.iIPVersion = 4;
    // The IP and MAC fields are filled to their full size with no terminating zero.
    std::memset(d->stuSearchInfo.szIP, '7', sizeof(d->stuSearchInfo.szIP));
    std::memset(d->stuSearchInfo.szMac, 'M', sizeof(d->stuSearchInfo.szMac));
    page->AddDevice(&d->stuSearchInfo, 0);
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    // The row text is exactly the field's size in '7's, so the page reads no further than the
    // field.
    EXPECT_EQ(Tree()->topLevelItem(0)->child(0)->text(0).toStdString(),
              std::string(sizeof(d->stuSearchInfo.szIP), '7'));
    // A null record and a negative position are both ignored: the group keeps its single row.
    page->AddDevice(nullptr, 0);
    page->AddDevice(&d->stuSearchInfo, -1);
    EXPECT_EQ(Tree()->topLevelItem(0)->childCount(), 1);
}

TEST_F(SysConfigPageTest, DispatcherRunsTheTickedDevicesAndShowsTheirResults)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    // Shortens each job's connect wait to 2 s so the batches end quickly.
    CConfigLogic::JobWaits().connectMs = 2000;
    {
        // The fleet lives in this inner block, so the emulated devices are gone before TearDown
        // runs QXNet_Cleanup; the later tests use the same block for the same reason.
        const std::vector<std::string> kinds = {"IPC", "NVR", "DVR"};
        emutest::Fleet fleet(3, kinds);
        ASSERT_TRUE(fleet.started);
        for (int i = 0; i < 3; ++i)
            AddRecord(kinds[size_t(i)], fleet.Ip(i), 4, fleet.Mac(i), i == 1 ? "other-pass1" : "admin123");
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(2)) != nullptr; }, 5000));

        // Nothing ticked: a message, and nothing starts.
        ModalScript none({ModalScript::Press(Qt::Key_Return)});
        // Nothing is ticked yet: the reboot request ends with one box, which the script answers
        // with Return, and no job is made.
        page->SysConfig(SYSCONFIG_MANUALREBOOT, false);
        ASSERT_EQ(none.texts.size(), 1u);
        EXPECT_NE(none.texts[0].find("Please select one device."), std::string::npos);
        EXPECT_FALSE(page->IsConfiguring());
        EXPECT_TRUE(page->GetConfigUILogic()->GetJobs().empty());

        TickAll();
        fleet.emu.ClearLog();
        // The batch runs in the background: right after the call the page is configuring with one
        // job per ticked device.
        page->SysConfig(SYSCONFIG_PCSYNC, false);
        EXPECT_TRUE(page->IsConfiguring());
        EXPECT_EQ(page->GetJobCount(), 3);
        // A second operation while one runs is refused and keeps the current type.
        ModalScript busy({ModalScript::Press(Qt::Key_Return)});
        // While the first batch runs, a second request only shows the wait message.
        page->SysConfig(SYSCONFIG_MANUALREBOOT, false);
        ASSERT_EQ(busy.texts.size(), 1u);
        EXPECT_NE(busy.texts[0].find("Setting,please wait..."), std::string::npos);
        EXPECT_EQ(page->GetCurrentType(), SYSCONFIG_PCSYNC);
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); }));

        // Three logins but two logouts: the device whose login failed has no session to close.
        EXPECT_EQ(fleet.emu.Calls("login").size(), 3u);
        EXPECT_EQ(fleet.emu.Calls("logout").size(), 2u);
        EXPECT_TRUE(Marked(fleet.Ip(1)));
        EXPECT_TRUE(Marked(fleet.Ip(0)));

        // Double clicks: each device shows its code (success for the clock set).
        page->ShowDeviceResult(DeviceItem(fleet.Ip(0)), fleet.Ip(0));
        ASSERT_EQ(host->shown.size(), 1u);
        EXPECT_EQ(host->shown[0].codes, std::vector<int>{SYSCONFIG_ERROR_SUCCESS});
        host->shown.clear();
        page->ShowDeviceResult(DeviceItem(fleet.Ip(1)), fleet.Ip(1));
        ASSERT_EQ(host->shown.size(), 1u);
        EXPECT_EQ(host->shown[0].ip, fleet.Ip(1));
        EXPECT_EQ(host->shown[0].operation, SYSCONFIG_PCSYNC);
        EXPECT_EQ(host->shown[0].codes, std::vector<int>{SYSCONFIG_ERROR_LOGIN_PASSWORD});

        // Nothing ticked after a batch leaves its marks and results.
        for (int i = 0; i < 3; ++i)
            page->GetSysTree()->GetTreeCtrl()->SetCheck(DeviceItem(fleet.Ip(i)), 0);
        ModalScript again({ModalScript::Press(Qt::Key_Return)});
        page->SysConfig(SYSCONFIG_MANUALREBOOT, false);
        EXPECT_TRUE(Marked(fleet.Ip(1)));
        EXPECT_EQ(page->GetConfigUILogic()->GetJobResult(DeviceItem(fleet.Ip(1))), SYSCONFIG_ERROR_LOGIN_PASSWORD);

        // The next batch without that device clears its old mark.
        page->GetSysTree()->GetTreeCtrl()->SetCheck(DeviceItem(fleet.Ip(0)), 1);
        page->SysConfig(SYSCONFIG_PCSYNC, false);
        EXPECT_FALSE(Marked(fleet.Ip(1)));
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); }));
        // A device without a result in this batch shows nothing.
        host->shown.clear();
        // Device 1 has no job in the new batch, so the double click reports nothing.
        page->ShowDeviceResult(DeviceItem(fleet.Ip(1)), fleet.Ip(1));
        EXPECT_TRUE(host->shown.empty());
    }
}

TEST_F(SysConfigPageTest, EveryTabButtonRunsABatchOverTheTickedDevicesAndTheCountFollowsTheTicks)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().connectMs = 2000;
    {
        emutest::Fleet fleet(3, {"IPC", "SD", "NVR"});
        ASSERT_TRUE(fleet.started);
        // Set on every device before the batches; the reboot and restore rows later wait up to 3 s
        // for each device to be online again.
        Json::Value quickReboot;
        quickReboot["rebootMs"] = 200;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(fleet.emu.Set(i, quickReboot));
        // Shown so mouse clicks reach the widgets and the geometry used to find controls is laid
        // out.
        page->GetView()->ShowWindow(1);
        for (int i = 0; i < 3; ++i)
            AddRecord(i == 2 ? "NVR" : "IPC", fleet.Ip(i), 4, fleet.Mac(i));
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(2)) != nullptr; }, 5000));
        // No device is ticked yet, so the label reads 0.
        EXPECT_TRUE(CountShown(0));
        // Two of three ticked; a click in the tree shows the count.
        page->GetSysTree()->GetTreeCtrl()->SetCheck(DeviceItem(fleet.Ip(0)), 1);
        page->GetSysTree()->GetTreeCtrl()->SetCheck(DeviceItem(fleet.Ip(2)), 1);
        Tree()->scrollToItem(DeviceItem(fleet.Ip(1)));
        QRect row = Tree()->visualItemRect(DeviceItem(fleet.Ip(1)));
        // The click lands 60 px into the unticked device 1's row; the count still reading 2 shows
        // the click did not tick it.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.center().y()));
        EXPECT_TRUE(CountShown(2));

        // Each case picks its tab (tab values 1065 to 1067 index the tabs list below), clicks one
        // button found by text and y, and expects that operation type; the Timing tab has two Save
        // buttons, told apart by y 335 and 562.
        struct Case {
            unsigned tab;
            const wchar_t* key;
            int y;
            int type;
        } cases[] = {
            {1065, L"Sync PC", 84, SYSCONFIG_PCSYNC},
            {1065, L"Manual Sync", 134, SYSCONFIG_MANUALSYNC},
            {1065, L"Save", 335, SYSCONFIG_DST},
            {1065, L"Save", 562, SYSCONFIG_NTP},
            {1066, L"OK", 159, SYSCONFIG_AUTOREBOOT},
            {1066, L"Reboot", 286, SYSCONFIG_MANUALREBOOT},
            {1067, L"Factory Default", 104, SYSCONFIG_RESTORE},
        };
        const wchar_t* const tabs[] = {L"Timing", L"Reboot", L"Restore"};
        for (const Case& c : cases) {
            // The tab radio buttons sit at y 0; c.tab - 1065 gives 0, 1 or 2.
            Click(TabControl<QRadioButton>(tabs[c.tab - 1065], 0));
            fleet.emu.ClearLog();
            // Answers one confirmation box, for the buttons that ask before starting.
            ModalScript confirm({ModalScript::Press(Qt::Key_Return)});
            Click(TabControl<QPushButton>(c.key, c.y));
            EXPECT_EQ(page->GetCurrentType(), c.type);
            ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); })) << c.type;
            // Only devices 0 and 2 are ticked, and they log in in tree order.
            std::vector<Json::Value> logins = fleet.emu.Calls("login");
            ASSERT_EQ(logins.size(), 2u) << c.type;
            EXPECT_EQ(logins[0]["ip"].asString(), fleet.Ip(0));
            EXPECT_EQ(logins[1]["ip"].asString(), fleet.Ip(2));
            // The tab's values are ones the devices take.
            for (const auto& job : page->GetConfigUILogic()->GetJobs())
                EXPECT_EQ(job->result, SYSCONFIG_ERROR_SUCCESS) << c.type << " " << job->ip;
            // Reboot and restore must reach both devices; waiting for them to come back keeps the
            // next case's logins from meeting a device still restarting.
            if (c.type == SYSCONFIG_MANUALREBOOT || c.type == SYSCONFIG_RESTORE) {
                // The devices restart: their logouts may meet a closed session.
                EXPECT_EQ(fleet.emu.Calls("reboot").size(), 2u) << c.type;
                for (int i : {0, 2})
                    ASSERT_TRUE(emutest::WaitFor([&] { return fleet.emu.Device(i)["online"].asBool(); }, 3000));
            } else {
                // The other operations end with one logout per device.
                EXPECT_EQ(fleet.emu.Calls("logout").size(), 2u) << c.type;
            }
        }
    }
}

TEST_F(SysConfigPageTest, PasswordBatchesChangeFindAndResetThroughThePage)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().connectMs = 2000;
    CConfigLogic::JobWaits().resetMs = 2000;
    {
        // One group: the tree's order is the fleet's.
        emutest::Fleet fleet(6, {"IPC"});
        ASSERT_TRUE(fleet.started);
        // An address used as every record's local IP; each resetPassword call is later expected to
        // come from it.
        const std::string card = emutest::BaseAddress(900);
        for (int i = 0; i < 6; ++i)
            AddRecord("IPC", fleet.Ip(i), 4, fleet.Mac(i), "admin123", fleet.emu.Device(i)["serial"].asString(), card);
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(5)) != nullptr; }, 5000));
        std::shared_ptr<CConfigUILogic> logic = page->GetConfigUILogic();
        auto logsIn
            = [&](int i, const char* password) { return sysconfigtest::LogsIn(fleet.Ip(i), "admin", password); };

        // Password change over six: the fourth's password is not the old one typed.
        Json::Value other;
        other["users"][0]["user"] = "admin";
        other["users"][0]["password"] = "other-pass1";
        ASSERT_TRUE(fleet.emu.Set(3, other));
        TickAll();
        // As a user would: the DevPassword page, its three edits and OK.
        page->GetView()->ShowWindow(1);
        Click(TabControl<QRadioButton>(L"DevPassword", 0));
        const QLineEdit* const none = nullptr;
        std::vector<QLineEdit*> edits(3, nullptr);
        // The three edits are told apart by their top-left corners (150,126), (150,171) and
        // (150,254); only visible ones count, since other tabs' edits share the tab view.
        for (QLineEdit* e : TabView()->findChildren<QLineEdit*>())
            for (int k = 0; k < 3; ++k)
                if (e->isVisibleTo(TabView())
                    && e->geometry().topLeft()
                        == QPoint(150,
                                  k == 0       ? 126
                                      : k == 1 ? 171
                                               : 254))
                    edits[size_t(k)] = e;
        ASSERT_TRUE(edits[0] != none && edits[1] != none && edits[2] != none);
        QTest::keyClicks(edits[0], "admin123");
        // The space goes as it is typed, and its mark stays until the next clean change.
        QTest::keyClicks(edits[1], "Newpass123 ");
        EXPECT_EQ(edits[1]->text(), "Newpass123");
        QTest::keyClicks(edits[2], "Newpass123");
        Grab("sysconfig_devpassword_");
        // The OK button shares y 254 with the confirm edit.
        Click(TabControl<QPushButton>(L"OK", 254));
        EXPECT_EQ(page->GetCurrentType(), SYSCONFIG_MODIFYPASSWORD);
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); }));
        // Every device but 3 takes the new password and refuses the old; device 3 gets an error
        // mark and keeps its own.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Mark(fleet.Ip(i)), i == 3 ? "error" : "ok") << i;
            if (i != 3) {
                EXPECT_TRUE(logsIn(i, "Newpass123")) << i;
                EXPECT_FALSE(logsIn(i, "admin123")) << i;
            }
        }
        EXPECT_TRUE(logsIn(3, "other-pass1"));
        page->ShowDeviceResult(DeviceItem(fleet.Ip(3)), fleet.Ip(3));
        ASSERT_EQ(host->shown.size(), 1u);
        EXPECT_EQ(host->shown[0].codes, std::vector<int>{SYSCONFIG_ERROR_LOGIN_PASSWORD});

        // The video password over four: found on the third, the fourth never asked.
        for (int i = 0; i < 4; ++i) {
            Json::Value s;
            s["users"][0]["user"] = "admin";
            s["users"][0]["password"] = "admin123";
            if (i >= 2)
                s["recordPasswords"]["ch01_0815.dav"] = "Vid-Pass-77";
            ASSERT_TRUE(fleet.emu.Set(i, s));
        }
        TickOnly({fleet.Ip(0), fleet.Ip(1), fleet.Ip(2), fleet.Ip(3)});
        fleet.emu.ClearLog();
        // The file by the page's chooser, then Get Video Password; the third device's
        // password is shown in its box.
        QTemporaryDir videos;
        const QString video = videos.path() + "/ch01_0815.dav";
        // An empty file is enough: only its name is sent, as the recordFilePassword calls show.
        QFile(video).open(QIODevice::WriteOnly);
        Click(TabControl<QRadioButton>(L"Video Password", 0));
        // The chooser is filled through its name box, the way a user types a path.
        ModalScript chooser({[&](QWidget* w) {
            auto* line = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(line, nullptr);
            line->setText(video);
            QTest::keyClick(line, Qt::Key_Return);
        }});
        Click(TabControl<QPushButton>(L"Browse", 104));
        ASSERT_TRUE(chooser.Done());
        Grab("sysconfig_videopassword_");
        // The box with the found password is grabbed, then closed.
        ModalScript found({[this](QWidget* box) {
            Grab("sysconfig_videopassword_box_", box);
            QTest::keyClick(box, Qt::Key_Return);
        }});
        Click(TabControl<QPushButton>(L"Get Video Password", 139));
        EXPECT_EQ(page->GetCurrentType(), SYSCONFIG_VIDEOFILEPWD);
        // The run counts as done only when the batch is over and the box has been answered.
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring() && found.Done(); }));
        ASSERT_EQ(found.texts.size(), 1u);
        // The box shows the translated label directly followed by the password.
        const std::string shown
            = QString::fromStdWString(GetLangText(L"Video Password:")).toStdString() + "Vid-Pass-77";
        EXPECT_NE(found.texts[0].find(shown), std::string::npos) << found.texts[0];
        // Every call names the file only, never its folder.
        for (const Json::Value& call : fleet.emu.Calls("recordFilePassword"))
            EXPECT_EQ(call["args"]["file"].asString(), "ch01_0815.dav");
        // The search stops at the first device that answers: 0 and 1 fail, 2 succeeds, and 3 is
        // neither marked nor contacted, leaving three calls in all.
        EXPECT_EQ(Mark(fleet.Ip(0)), "error");
        EXPECT_EQ(Mark(fleet.Ip(1)), "error");
        EXPECT_EQ(Mark(fleet.Ip(2)), "ok");
        EXPECT_EQ(Mark(fleet.Ip(3)), "");
        Json::Value fourth;
        fourth["cmd"] = "log";
        fourth["device"] = 3;
        // A "log" control command for device 3; no entries means it was never contacted.
        EXPECT_EQ(fleet.emu.Control(fourth)["entries"].size(), 0u);
        EXPECT_EQ(fleet.emu.Calls("recordFilePassword").size(), 3u);
        // SYSCONFIG_GRAB_DIR: the page with these marks is saved there.
        if (const char* dir = std::getenv("SYSCONFIG_GRAB_DIR")) {
            page->GetView()->ShowWindow(1);
            QApplication::processEvents();
            auto* view = dynamic_cast<QWidget*>(page->GetView());
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(view->grab().save(QString(dir) + "/sysconfig_password_marks_" + QString::number(g_nLangIndex)
                                          + ".png"));
        }

        // A reset with the device's current security code, through the dialog the page
        // opens once the notice is agreed; the description answers while it is open.
        TickOnly({fleet.Ip(4)});
        fleet.emu.ClearLog();
        std::shared_ptr<CFindPasswordDlg> qr = page->GetFindPasswordDlg();
        ASSERT_NE(qr, nullptr);
        bool typed = false;
        // The driver waits until the security code edit is enabled, then types the code, the new
        // password twice and Return; typed keeps it from doing so again.
        DriveModal(Window(qr->GetDialog()), [&] {
            auto* code = dynamic_cast<QLineEdit*>(qr->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE));
            if (typed || !code || !code->isEnabled())
                return;
            typed = true;
            Grab("sysconfig_findpwd_code_", Window(qr->GetDialog()));
            Type(qr->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE), fleet.emu.SecurityCode(4));
            Type(qr->GetEdit(CFindPasswordDlg::ID_NEW_PASSWORD), "Reset-pass4");
            Type(qr->GetEdit(CFindPasswordDlg::ID_CONFIRM), "Reset-pass4");
            QTest::keyClick(Window(qr->GetDialog()), Qt::Key_Return);
        });
        // SysConfig returns only after the dialog closes, so typed can be checked at once, and the
        // host saw exactly one notice, of kind 0.
        page->SysConfig(SYSCONFIG_PASSWORDRESET, false);
        EXPECT_TRUE(typed);
        EXPECT_EQ(host->notices, std::vector<int>{0});
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); }));
        EXPECT_EQ(Mark(fleet.Ip(4)), "ok");
        EXPECT_TRUE(logsIn(4, "Reset-pass4"));
        std::vector<Json::Value> resets = fleet.emu.Calls("resetPassword");
        ASSERT_EQ(resets.size(), 1u);
        // The reset went out from the card address the record carries.
        EXPECT_EQ(resets[0]["source"].asString(), card);

        // A reset by result file through the continue button's import: code1 refused,
        // code2 taken; the device is found by its serial, not by a tick.
        TickOnly({});
        // Asks device 5 for its reset description before the import; the helper must report
        // success.
        ASSERT_TRUE(sysconfigtest::AskResetDescription(fleet.Mac(5)));
        QTemporaryDir files;
        const QString result = files.path() + "/result.xml";
        // Three codes for device 5's serial, only the middle one being its current security code.
        ASSERT_TRUE(WriteResult(result.toStdString(), fleet.emu.Device(5)["serial"].asString(),
                                {"WRONG111", fleet.emu.SecurityCode(5), "WRONG333"}));
        // With the flag set, the DevPassword tab shows the continue button at y 493.
        CConfigRegistry::Instance().PasswordResetXmlFlag = true;
        fleet.emu.ClearLog();
        int step = 0;
        // Drives the import wizard from its import step and grabs the password step as
        // sysconfig_findpwd_file_.
        DriveImport(result, "Reset-pass5", step, "sysconfig_findpwd_file_");
        Click(TabControl<QRadioButton>(L"DevPassword", 0));
        QPushButton* resume = TabControl<QPushButton>(L"Continue modify password,please import xml file", 493);
        ASSERT_TRUE(resume && resume->isVisibleTo(TabView()));
        Click(resume);
        // Both wizard stages ran, the flag is cleared, the button hidden and device 5 ticked
        // through its serial.
        EXPECT_EQ(step, 2);
        EXPECT_FALSE(CConfigRegistry::Instance().PasswordResetXmlFlag) << "the import clears it";
        EXPECT_FALSE(resume->isVisibleTo(TabView()));
        EXPECT_TRUE(page->GetSysTree()->GetTreeCtrl()->GetCheck(DeviceItem(fleet.Ip(5))));
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); }));
        EXPECT_EQ(Mark(fleet.Ip(5)), "ok");
        EXPECT_TRUE(logsIn(5, "Reset-pass5"));
        // Two attempts: the first code refused with QXNET_ERR_SECURITY_CODE, the second accepted,
        // so the third code is never tried.
        resets = fleet.emu.Calls("resetPassword");
        ASSERT_EQ(resets.size(), 2u);
        EXPECT_EQ(resets[0]["result"].asUInt(), QXNET_ERR_SECURITY_CODE);
        EXPECT_EQ(resets[1]["result"].asString(), "ok");
        for (const Json::Value& r : resets)
            EXPECT_EQ(r["source"].asString(), card);
    }
}

// ---- password reset branches ------------------------------------------------------------

TEST_F(SysConfigPageTest, ResetBranchesRefuseOrOpenTheirDialogAndCancelEnablesTheRecorders)
{
    // No device answers here: every branch ends before a reset job starts.
    struct Case {
        // Each case ticks devices IPC records carrying the given reset way and ability bytes,
        // answers the notice with agree, and names the message expected among the box texts and
        // which dialog should open.
        const char* name;
        int devices;
        uint8_t ways;
        uint8_t ability;
        int agree;
        const char* message; // null: none
        bool qrDialog;
        bool wizard;
    } cases[] = {
        {"no reset way", 1, 0x10, 1, 1, "Password reset has been disabled.", false, false},
        {"notice refused", 1, 0x15, 1, 0, nullptr, false, false},
        {"one device: security-code dialog", 1, 0x01, 1, 1, nullptr, true, false},
        {"file way only, ability 0", 1, 0x00, 0, 1, nullptr, true, false},
        {"two devices: the wizard at once", 2, 0x15, 1, 1, nullptr, false, true},
    };
    // Each case starts from an empty list and tree, so no rows of the last case linger.
    for (const Case& c : cases) {
        host->list->GetDeviceList().clear();
        Tree()->clear();
        for (int i = 0; i < c.devices; ++i) {
            AddRecord("IPC", "10.77.0." + std::to_string(i + 1));
            DEVICE_SEARCH_INFO& r = host->list->GetDeviceList().back()->stuSearchInfo;
            r.byPwdResetWay = c.ways;
            r.byPwdResetAbility = c.ability;
        }
        // An NVR record, never ticked, whose disabled state shows whether the recorders were given
        // back.
        AddRecord("NVR-X8", "10.77.0.9");
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem("10.77.0.9") != nullptr; }, 5000)) << c.name;
        TickOnly({"10.77.0.1"});
        if (c.devices == 2)
            page->GetSysTree()->GetTreeCtrl()->SetCheck(DeviceItem("10.77.0.2"), 1);
        // Recorder rows are disabled first, so their re-enabling can be seen afterwards.
        page->GetSysTree()->EnableRecorderItems(false);
        host->agree = c.agree;
        host->notices.clear();
        bool qrSeen = false;
        bool wizardSeen = false;
        boxTexts.clear();
        m_driver = std::make_unique<QTimer>();
        // A timer of its own instead of DriveModal: the dialogs are found by IsDlgVisible and
        // closed through OnBtnClose whatever box is modal over them, while other boxes are
        // recorded and answered with Return.
        QObject::connect(m_driver.get(), &QTimer::timeout, [&] {
            // The dialogs are closed as their close button does, even under their wait box.
            if (page->GetFindPasswordDlg()->GetDialog()->IsDlgVisible()) {
                qrSeen = true;
                page->GetFindPasswordDlg()->OnBtnClose();
                return;
            }
            if (page->GetFindPasswordXmlDlg()->GetDialog()->IsDlgVisible()) {
                wizardSeen = true;
                page->GetFindPasswordXmlDlg()->OnBtnClose();
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            for (QLabel* l : modal->findChildren<QLabel*>())
                boxTexts += l->text().toStdString() + "|";
            QTest::keyClick(modal, Qt::Key_Return);
        });
        m_driver->start(10);
        // The call returns only after every box and dialog of the branch is closed; the timer is
        // dropped right after.
        page->SysConfig(SYSCONFIG_PASSWORDRESET, false);
        m_driver.reset();
        // Every branch asks the notice exactly once, including the one stopped for having no reset
        // way.
        EXPECT_EQ(host->notices, std::vector<int>{0}) << c.name;
        EXPECT_EQ(qrSeen, c.qrDialog) << c.name;
        EXPECT_EQ(wizardSeen, c.wizard) << c.name;
        if (c.message)
            EXPECT_NE(boxTexts.find(c.message), std::string::npos) << c.name << ": " << boxTexts;
        else
            EXPECT_EQ(boxTexts, "") << c.name;
        EXPECT_FALSE(page->IsConfiguring()) << c.name;
        // A cancelled dialog gives the recorders back; a refusal before any dialog does not.
        EXPECT_EQ(DeviceItem("10.77.0.9")->isDisabled(), !(c.qrDialog || c.wizard)) << c.name;
    }
}

TEST_F(SysConfigPageTest, RequestFileOfThreeDevicesWithTwoAnswersIsSealedAndSummed)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().resetMs = 400; // the silent device's wait, not the real 3 s
    CConfigRegistry& settings = CConfigRegistry::Instance();
    const bool before = settings.PasswordResetXmlFlag;
    {
        emutest::Fleet fleet(3, {"IPC"});
        ASSERT_TRUE(fleet.started);
        const std::string card = emutest::BaseAddress(900);
        // Device 2's record has a MAC of its own rather than its emulated device's, and the
        // summary expects only 2 of 3 devices to answer.
        for (int i = 0; i < 3; ++i)
            AddRecord("IPC", fleet.Ip(i), 4, i == 2 ? "02:00:5e:00:99:99" : fleet.Mac(i), "admin123",
                      fleet.emu.Device(i)["serial"].asString(), card);
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(2)) != nullptr; }, 5000));
        QTemporaryDir dir;
        // A folder that does not exist, a key file that does not exist (with the request going to
        // plain.xml), and a good folder with the page's own key.
        struct Case {
            const char* name;
            QString path;
            std::string key;
            bool sealed;
        } cases[] = {
            {"folder missing", dir.path() + "/none/ExportFile.xml", page->GetPublicKeyPath(), false},
            {"key missing", dir.path() + "/plain.xml", (dir.path() + "/no-key.pem").toStdString(), false},
            {"sealed", dir.path() + "/ExportFile.xml", page->GetPublicKeyPath(), true},
        };
        for (const Case& c : cases) {
            // Each case starts with the flag off, so its value afterwards shows what that case
            // did.
            settings.PasswordResetXmlFlag = false;
            page->SetPublicKeyPath(c.key);
            TickAll();
            std::shared_ptr<CFindPasswordXmlDlg> wizard = page->GetFindPasswordXmlDlg();
            int step = 0;
            int stepAfter = 0;
            boxTexts.clear();
            // Stage 0 waits for wizard step 1 and hands over the export path; stage 1 waits until
            // the wizard stops waiting and a box has been answered, notes the step reached and
            // leaves with Escape.
            DriveModal(Window(wizard->GetDialog()), [&] {
                if (step == 0 && wizard->GetStep() == 1) {
                    step = 1;
                    wizard->SetPathForTest(c.path.toStdWString());
                    ClickWizard(*wizard, CFindPasswordXmlDlg::ID_NEXT);
                } else if (step == 1 && !wizard->IsWaiting() && !boxTexts.empty()) {
                    step = 2;
                    stepAfter = wizard->GetStep();
                    QTest::keyClick(Window(wizard->GetDialog()), Qt::Key_Escape);
                }
            });
            page->SysConfig(SYSCONFIG_PASSWORDRESET, false);
            EXPECT_EQ(step, 2) << c.name;
            // Every case shows the summary; only the failures add "Export File Failed.", and only
            // sealing moves the wizard to step 2 and sets the flag.
            EXPECT_NE(boxTexts.find("All of 3 devices, 2 devices get description succeed."), std::string::npos)
                << c.name << ": " << boxTexts;
            EXPECT_EQ(boxTexts.find("Export File Failed.") == std::string::npos, c.sealed) << c.name;
            EXPECT_EQ(stepAfter, c.sealed ? 2 : 1) << c.name;
            EXPECT_EQ(settings.PasswordResetXmlFlag, c.sealed) << c.name;
            EXPECT_FALSE(page->IsConfiguring());
        }
        // Sealing failed: the plain request stays where it was written.
        QFile plain(dir.path() + "/plain.xml");
        ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
        rstsupport::Request request;
        const QByteArray bytes = plain.readAll();
        ASSERT_TRUE(rstsupport::ParseRequest(std::vector<unsigned char>(bytes.begin(), bytes.end()), request));
        EXPECT_EQ(request.devices.size(), 2u);
        // Sealed: the support's key opens it to the two answers and this PC's address.
        std::string why;
        std::vector<unsigned char> opened;
        // The fixture's private key opens the sealed file; its request names the two answering
        // serials in no fixed order, so both lists are sorted before comparing.
        ASSERT_TRUE(rstsupport::OpenEnvelope(FIXTURE_DIR "/support_private.pem",
                                             rstsupport::ReadBytes((dir.path() + "/ExportFile.xml").toStdString()),
                                             opened, &why))
            << why;
        request = rstsupport::Request();
        ASSERT_TRUE(rstsupport::ParseRequest(opened, request));
        ASSERT_EQ(request.devices.size(), 2u);
        std::vector<std::string> serials
            = {rstsupport::SerialOf(request.devices[0]), rstsupport::SerialOf(request.devices[1])};
        std::sort(serials.begin(), serials.end());
        std::vector<std::string> expected
            = {fleet.emu.Device(0)["serial"].asString(), fleet.emu.Device(1)["serial"].asString()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(serials, expected);
        char ip[256] = {};
        char mac[256] = {};
        // The request also carries this PC's IP and MAC exactly as GetLocalIpAndMac reports them.
        CSysConfigEventImp::GetLocalIpAndMac(ip, mac, 256, 256);
        EXPECT_EQ(request.ip, ip);
        EXPECT_EQ(request.mac, mac);
        // The page keeps the last case's sealed path.
        EXPECT_EQ(page->GetExportPath(), (dir.path() + "/ExportFile.xml").toStdString());
        // The continue button follows the saved flag.
        page->GetView()->ShowWindow(1);
        Click(TabControl<QRadioButton>(L"DevPassword", 0));
        QPushButton* resume = TabControl<QPushButton>(L"Continue modify password,please import xml file", 493);
        ASSERT_NE(resume, nullptr);
        EXPECT_TRUE(resume->isVisibleTo(TabView()));
    }
    // The registry is one instance shared by all tests, so its flag is put back.
    settings.PasswordResetXmlFlag = before;
}

TEST_F(SysConfigPageTest, MoreThan256DevicesAreRefusedBeforeAnyDescriptionIsAsked)
{
    for (int i = 0; i < 257; ++i)
        AddRecord("IPC", "10.78." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
    host->list->FilterPage(DLP_SYSCONFIG);
    ASSERT_TRUE(Pump([&] { return DeviceItem("10.78.1.57") != nullptr; }, 5000));
    TickAll();
    bool wizardSeen = false;
    DriveModal(Window(page->GetFindPasswordXmlDlg()->GetDialog()), [&] {
        wizardSeen = true;
        QTest::keyClick(Window(page->GetFindPasswordXmlDlg()->GetDialog()), Qt::Key_Escape);
    });
    page->SysConfig(SYSCONFIG_PASSWORDRESET, false);
    // All 257 jobs are made, yet the page refuses before the wizard opens; the DriveModal driver
    // records and answers the refusal box although its own dialog never shows.
    EXPECT_EQ(page->GetJobCount(), 257);
    EXPECT_FALSE(wizardSeen);
    EXPECT_NE(boxTexts.find("At most 256 devices can be reset by one request file."), std::string::npos) << boxTexts;
    EXPECT_FALSE(page->IsConfiguring());
}

TEST_F(SysConfigPageTest, SerialMatchingTicksTheFirstNonRecorderOfEachSerial)
{
    // SER-A has an IPC and an SD device, SER-B only a recorder, SER-C one IPC; the recorder is
    // ticked beforehand.
    AddRecord("IPC", "10.79.0.1", 4, "", "admin123", "SER-A");
    AddRecord("SD-Z1", "10.79.0.2", 4, "", "admin123", "SER-A");
    AddRecord("NVR-X8", "10.79.0.3", 4, "", "admin123", "SER-B");
    AddRecord("IPC", "10.79.0.4", 4, "", "admin123", "SER-C");
    host->list->FilterPage(DLP_SYSCONFIG);
    ASSERT_TRUE(Pump([&] { return DeviceItem("10.79.0.4") != nullptr; }, 5000));
    TickOnly({"10.79.0.3"});
    CSFTreeCtrl* tree = page->GetSysTree()->GetTreeCtrl();
    // codes maps each serial to its codes; found is the expected return and ticked the rows
    // expected to end up ticked, in tree order.
    struct Case {
        std::map<std::string, std::vector<std::string>> codes;
        bool found;
        std::vector<std::string> ticked;
    } cases[] = {
        {{{"SER-A", {"1"}}, {"SER-C", {"2"}}, {"SER-X", {"3"}}}, true, {"10.79.0.1", "10.79.0.4"}},
        {{{"SER-B", {"1"}}}, false, {}},
    };
    for (const Case& c : cases) {
        ModalScript box({ModalScript::Press(Qt::Key_Return)});
        EXPECT_EQ(page->CheckDevicesBySerial(c.codes), c.found);
        std::vector<std::string> ticked;
        for (const char* ip : {"10.79.0.1", "10.79.0.2", "10.79.0.3", "10.79.0.4"})
            if (tree->GetCheck(DeviceItem(ip)))
                ticked.push_back(ip);
        EXPECT_EQ(ticked, c.ticked);
        // The jobs follow the ticks: one per ticked row, in tree order.
        EXPECT_EQ(page->GetJobCount(), int(c.ticked.size()));
        std::vector<std::string> jobs;
        for (const auto& job : page->GetConfigUILogic()->GetJobs())
            jobs.push_back(job->ip);
        EXPECT_EQ(jobs, c.ticked);
        if (c.found) {
            EXPECT_TRUE(box.texts.empty());
        } else {
            ASSERT_EQ(box.texts.size(), 1u);
            EXPECT_NE(box.texts[0].find("Can't find devices of the same serial number."), std::string::npos);
        }
    }
}

TEST_F(SysConfigPageTest, AResultFileOlderThanThreeDaysEndsItsDevicesWithTheInvalidCode)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().connectMs = 2000;
    CConfigLogic::JobWaits().resetMs = 2000;
    CConfigRegistry& settings = CConfigRegistry::Instance();
    const bool before = settings.PasswordResetXmlFlag;
    {
        emutest::Fleet fleet(2, {"IPC"});
        ASSERT_TRUE(fleet.started);
        const std::string card = emutest::BaseAddress(900);
        for (int i = 0; i < 2; ++i)
            AddRecord("IPC", fleet.Ip(i), 4, fleet.Mac(i), "admin123", fleet.emu.Device(i)["serial"].asString(), card);
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(1)) != nullptr; }, 5000));
        QTemporaryDir files;
        const QString result = files.path() + "/old.xml";
        // Device 1's current code, in a file dated four days back.
        ASSERT_TRUE(WriteResult(result.toStdString(), fleet.emu.Device(1)["serial"].asString(),
                                {fleet.emu.SecurityCode(1)}, 4));
        int step = 0;
        DriveImport(result, "Late-pass1", step);
        // With true, the run enters the import wizard that DriveImport waits for; both stages must
        // be done when it returns.
        page->SysConfig(SYSCONFIG_PASSWORDRESET, true);
        EXPECT_EQ(step, 2);
        ASSERT_TRUE(Pump([&] { return !page->IsConfiguring(); }));
        // Only device 1, named by the file, gets a job, and it ends with the invalid-code result
        // while device 0 stays unmarked and unticked.
        EXPECT_EQ(page->GetJobCount(), 1) << "only the device the file names";
        EXPECT_EQ(page->GetConfigUILogic()->GetJobResult(DeviceItem(fleet.Ip(1))), SYSCONFIG_ERROR_CODE_INVALID);
        EXPECT_EQ(Mark(fleet.Ip(1)), "error");
        EXPECT_EQ(Mark(fleet.Ip(0)), "");
        EXPECT_TRUE(page->GetSysTree()->GetTreeCtrl()->GetCheck(DeviceItem(fleet.Ip(1))));
        EXPECT_FALSE(page->GetSysTree()->GetTreeCtrl()->GetCheck(DeviceItem(fleet.Ip(0))));
    }
    settings.PasswordResetXmlFlag = before;
}

// Whether the card reports IFF_RUNNING within limitMs.
bool WaitRunning(const char* card, int limitMs)
{
    // Polls the card's flags every 20 ms through a datagram socket used only as an ioctl handle; a
    // limit of 5000 allows at most 251 checks. False when the socket cannot be made.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    bool running = false;
    for (int waited = 0; !running && waited <= limitMs; waited += 20) {
        // The zeroed request plus a copy of at most IFNAMSIZ - 1 bytes keeps the name terminated.
        ifreq request {};
        std::strncpy(request.ifr_name, card, IFNAMSIZ - 1);
        running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        if (!running)
            usleep(20000);
    }
    close(fd);
    return running;
}

TEST(PcAddress, LastUsableIPv4AndTheFirstRunningCardInAPrivateNamespace)
{
    // A child in a network namespace of its own (no route out, gone with the child): a
    // card that is down, then a running one with two addresses and its running peer;
    // loopback up as well.
    int pipeFd[2];
    // The pipe carries the child's answer back to the parent.
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on every path, so it runs none of the parent's gtest or exit
    // handlers; 2 means no namespace, 3 a failed setup command, 5 card0 not running, 4 a failed
    // write and 0 success.
    if (child == 0) {
        close(pipeFd[0]);
        // A fresh network namespace, so the host's own cards are never touched.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(2);
        // veth pairs: the peer named in "peer name" comes first in the card list.
        const std::vector<std::vector<std::string>> setup = {
            {"ip", "link", "set", "lo", "up"},
            {"ip", "link", "add", "down1", "type", "veth", "peer", "name", "down0"},
            {"ip", "link", "set", "down0", "address", "02:00:5e:10:20:99"},
            {"ip", "addr", "add", "10.201.1.1/24", "dev", "down0"},
            {"ip", "link", "add", "peer0", "type", "veth", "peer", "name", "card0"},
            {"ip", "link", "set", "card0", "address", "02:00:5e:10:20:30"},
            {"ip", "link", "set", "peer0", "address", "02:00:5e:10:20:31"},
            {"ip", "addr", "add", "10.201.0.1/24", "dev", "card0"},
            {"ip", "addr", "add", "10.201.0.2/24", "dev", "card0"},
            {"ip", "link", "set", "peer0", "up"},
            {"ip", "link", "set", "card0", "up"},
        };
        for (const auto& command : setup)
            if (searchtest::RunCommand(command) != 0)
                _exit(3);
        // The kernel applies a veth's carrier in deferred work, so "up" is not yet "running";
        // wait for it (a busy machine can take a second), bounded.
        if (!WaitRunning("card0", 5000))
            _exit(5);
        char ip[256] = {};
        char mac[256] = {};
        CSysConfigEventImp::GetLocalIpAndMac(ip, mac, 256, 256);
        // Two lines, IP then MAC, for the parent to compare.
        const std::string out = std::string(ip) + "\n" + mac + "\n";
        if (write(pipeFd[1], out.data(), out.size()) != ssize_t(out.size()))
            _exit(4);
        _exit(0);
    }
    // The parent closes its write end so the read loop sees end of file once the child exits.
    close(pipeFd[1]);
    std::string got;
    char buffer[600];
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    close(pipeFd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 2 and 3 mean the machine cannot make the namespace or cards, so the test is skipped;
    // any other nonzero code fails below.
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no network namespace or dummy card can be made here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The later of card0's two addresses and card0's MAC in upper case; lo and the earlier down0
    // are passed over.
    EXPECT_EQ(got, "10.201.0.2\n02:00:5E:10:20:30\n");
}

// ---- certificate rows ------------------------------------------------------------------

// A self-signed certificate named cn, made with the openssl command; its path.
std::string MakeCert(const QString& folder, const std::string& name, const std::string& cn)
{
    // Runs the openssl command with a fresh P-256 key thrown away to /dev/null and a two-day
    // certificate; returns the path, or an empty string when the command fails.
    const std::string path = folder.toStdString() + "/" + name;
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN="
        + cn + " -keyout /dev/null -out " + path + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// Adds certificate-row helpers; each row is found by its path edit's top-left corner at x 105.
class CertPageTest : public SysConfigPageTest {
protected:
    // The certificate page's path edit of a row, by its place on the page.
    QLineEdit* CertEdit(int y)
    {
        for (QLineEdit* e : TabView()->findChildren<QLineEdit*>())
            if (e->geometry().topLeft() == QPoint(105, y))
                return e;
        return nullptr;
    }
    void SetCertPath(int y, const std::string& text)
    {
        QLineEdit* edit = CertEdit(y);
        ASSERT_NE(edit, nullptr) << y;
        edit->setText(QString::fromStdString(text));
    }
    // Runs the batch of type with every modal box answered by Return; the boxes' texts.
    std::vector<std::string> RunRow(int type)
    {
        // Two Return presses answer up to two boxes; the wait is checked with EXPECT, so the texts
        // still come back after a timeout.
        ModalScript answers({ModalScript::Press(Qt::Key_Return), ModalScript::Press(Qt::Key_Return)});
        page->SysConfig(type, false);
        EXPECT_TRUE(Pump([&] { return !page->IsConfiguring(); }));
        return answers.texts;
    }
    // The codes of the device's last result, or an empty list when the page reports none.
    std::vector<int> Codes(const std::string& ip)
    {
        host->shown.clear();
        page->ShowDeviceResult(DeviceItem(ip), ip);
        return host->shown.empty() ? std::vector<int>() : host->shown[0].codes;
    }
    // The y positions of the rows' path edits on the certificate tab.
    static constexpr int kOutY = 249, kCaY = 338, kCrlY = 372, kEncryptY = 406, kRemoteY = 440, kUserY = 474;
};

// The hidden page shown by the test: requests of three devices (levels 3, 3 and 2), the CA
// and user imports, and an encryption folder with certificates for two.
TEST_F(CertPageTest, CertificateRowsRunThroughThePage)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().connectMs = 2000;
    CConfigLogic::JobWaits().certStateMs = 2000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        const std::vector<std::string> kinds = {"IPC", "NVR", "SD"};
        emutest::Fleet fleet(3, kinds);
        ASSERT_TRUE(fleet.started);
        for (int i = 0; i < 3; ++i)
            AddRecord(kinds[size_t(i)], fleet.Ip(i), 4, fleet.Mac(i));
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(2)) != nullptr; }, 5000));
        // The certificate tab is made visible, the page shown, then that tab picked.
        page->GetSysTab()->SetCertificateTabHidden(false);
        page->GetView()->ShowWindow(1);
        QRadioButton* certTab = TabControl<QRadioButton>(L"Certificate", 0);
        ASSERT_NE(certTab, nullptr);
        Click(certTab);
        TickAll();

        SetCertPath(kOutY, dir.path().toStdString());
        std::vector<std::string> boxes = RunRow(SYSCONFIG_CERTREQUEST);
        ASSERT_EQ(boxes.size(), 1u);
        // The request batch ends with one box mentioning GB28181.
        EXPECT_NE(boxes[0].find("GB28181"), std::string::npos) << boxes[0];
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Mark(fleet.Ip(i)), "ok") << i;
            const std::string id = fleet.emu.Device(i)["gbId"].asString();
            // Each device's request file is named after its GB id, then the translated "Public"
            // and "Encryption", joined by "_", with ".csr"; openssl must verify its signature.
            const std::string csr = dir.path().toStdString() + "/" + id + "_"
                + QString::fromStdWString(GetLangText(L"Public")).toStdString() + "_"
                + QString::fromStdWString(GetLangText(L"Encryption")).toStdString() + ".csr";
            EXPECT_EQ(std::system(("openssl req -verify -noout -in '" + csr + "' 2>/dev/null").c_str()), 0) << csr;
        }

        const std::string ca = MakeCert(dir.path(), "ca.pem", "Demo-Root");
        ASSERT_FALSE(ca.empty());
        SetCertPath(kCaY, ca);
        // The CA and user rows end without boxes; each device then reports success and holds two
        // certificates.
        EXPECT_TRUE(RunRow(SYSCONFIG_CACERT).empty());
        SetCertPath(kUserY, MakeCert(dir.path(), "user.pem", "demo-user"));
        EXPECT_TRUE(RunRow(SYSCONFIG_USERCERT).empty());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Codes(fleet.Ip(i)), std::vector<int>{SYSCONFIG_ERROR_SUCCESS}) << i;
            EXPECT_EQ(fleet.emu.Device(i)["certs"]["certificates"].size(), 2u) << i;
        }

        // Encryption certificates (named ID "_" anything) for the first two devices only.
        QDir(dir.path()).mkdir("enc");
        // The files are named d0.pem and d1.pem; only the certificate's subject carries the GB id,
        // so the match must come from inside the certificate.
        for (int i = 0; i < 2; ++i)
            ASSERT_FALSE(MakeCert(dir.path() + "/enc", "d" + std::to_string(i) + ".pem",
                                  fleet.emu.Device(i)["gbId"].asString() + "_enc")
                             .empty());
        fleet.emu.ClearLog();
        SetCertPath(kEncryptY, dir.path().toStdString() + "/enc");
        EXPECT_TRUE(RunRow(SYSCONFIG_ENCRYPTCERT).empty());
        EXPECT_EQ(Mark(fleet.Ip(0)), "ok");
        EXPECT_EQ(Mark(fleet.Ip(1)), "ok");
        // Device 2 has no certificate in the folder: it ends with CERT_NOT_FOUND and gets no
        // import call, while device 0 gets exactly one.
        EXPECT_EQ(Mark(fleet.Ip(2)), "error");
        EXPECT_EQ(Codes(fleet.Ip(2)), std::vector<int>{SYSCONFIG_ERROR_CERT_NOT_FOUND});
        EXPECT_EQ(fleet.emu.Calls("importCertificate", 0).size(), 1u);
        EXPECT_TRUE(fleet.emu.Calls("importCertificate", 2).empty());
        EXPECT_EQ(fleet.emu.Device(1)["certs"]["certificates"][2]["kind"].asInt(), 4);
        Grab("sysconfig_certificate_marks_");
    }
}

// The request row refuses a full disk (inside a mount namespace of the test with a full
// tmpfs) and goes on when the free space cannot be asked.
TEST_F(CertPageTest, RequestRowRefusesAFullDisk)
{
    // Runs twice: the outer run starts this binary again inside a user and mount namespace where
    // the folder is a full tmpfs, and the inner run, told by ORV_TEST_FULL_FOLDER, does the
    // checks.
    const char* full = std::getenv("ORV_TEST_FULL_FOLDER");
    if (!full) {
        // A probe: without namespaces the test is skipped.
        if (std::system("unshare -Urm true 2>/dev/null") != 0)
            GTEST_SKIP() << "no mount namespace can be made here";
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString();
        // A 64 KiB tmpfs is mounted over the temp folder (exit 77 if that fails) and dd writes up
        // to 64 blocks of 4 KiB, more than fits, leaving it full; only this test then runs with
        // the variable set.
        const std::string cmd = "unshare -Urm sh -c 'mount -t tmpfs -o size=64k none " + folder
            + " || exit 77; dd if=/dev/zero of=" + folder + "/fill bs=4k count=64 2>/dev/null; ORV_TEST_FULL_FOLDER="
            + folder + " exec " + QCoreApplication::applicationFilePath().toStdString()
            + " --gtest_filter=CertPageTest.RequestRowRefusesAFullDisk'";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // The outer run passes only when the inner run exits with 0.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        return;
    }
    struct statvfs fs;
    ASSERT_EQ(statvfs(full, &fs), 0);
    // Available blocks times fragment size, counted in 64 bits, must be zero.
    ASSERT_EQ(uint64_t(fs.f_bavail) * fs.f_frsize, 0u) << "the folder is not full";
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().connectMs = 2000;
    {
        emutest::Fleet fleet(1, {"IPC"});
        ASSERT_TRUE(fleet.started);
        AddRecord("IPC", fleet.Ip(0), 4, fleet.Mac(0));
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(0)) != nullptr; }, 5000));
        page->GetSysTab()->SetCertificateTabHidden(false);
        page->GetView()->ShowWindow(1);
        TickAll();
        SetCertPath(kOutY, full);
        std::vector<std::string> boxes = RunRow(SYSCONFIG_CERTREQUEST);
        // Two boxes, the second the full-disk message, and no device is contacted.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[1].find("Disk space is full."), std::string::npos) << boxes[1];
        EXPECT_TRUE(fleet.emu.Calls("login").empty());
        // A folder whose space cannot be asked lets the export go on (and fail there).
        SetCertPath(kOutY, std::string(full) + "/missing");
        boxes = RunRow(SYSCONFIG_CERTREQUEST);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(Codes(fleet.Ip(0)), std::vector<int>{SYSCONFIG_ERROR_CERT_REQUEST});
    }
}

// ---- GB28181 and server rows ----------------------------------------------------------

class GbPageTest : public CertPageTest {
protected:
    void ShowCertificatePage()
    {
        // Tall enough for the server block at the page's foot.
        RECT r = {0, 0, 1000, 680};
        page->GetView()->MoveWindow(&r);
        page->GetSysTab()->SetCertificateTabHidden(false);
        page->GetView()->ShowWindow(1);
        Click(TabControl<QRadioButton>(L"Certificate", 0));
    }
    QLineEdit* EditAt(int x, int y)
    {
        // Only visible edits count, since hidden rows keep edits at the same places.
        for (QLineEdit* e : TabView()->findChildren<QLineEdit*>())
            if (e->geometry().topLeft() == QPoint(x, y) && e->isVisible())
                return e;
        return nullptr;
    }
    // The four octet fields of the server address control, left to right.
    std::vector<QLineEdit*> Octets()
    {
        std::vector<QLineEdit*> fields;
        // The address control at (105,563) is itself a line edit holding four child edits; sorting
        // by x gives them left to right.
        QLineEdit* control = EditAt(105, 563);
        if (control)
            for (QLineEdit* f : control->findChildren<QLineEdit*>())
                fields.push_back(f);
        std::sort(fields.begin(), fields.end(), [](QLineEdit* a, QLineEdit* b) { return a->x() < b->x(); });
        return fields;
    }
    void TypeServer(const std::vector<std::string>& octets, const std::string& port)
    {
        std::vector<QLineEdit*> fields = Octets();
        ASSERT_EQ(fields.size(), 4u);
        // Each octet and the port are cleared and typed key by key, so their input filters run.
        for (size_t k = 0; k < 4; ++k) {
            fields[k]->clear();
            QTest::keyClicks(fields[k], QString::fromStdString(octets[k]));
        }
        QLineEdit* edit = EditAt(390, 563);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(port));
    }
    // A chooser step: the path typed into its name box, then Return.
    static ModalScript::Step Choose(const QString& path)
    {
        return [path](QWidget* w) {
            auto* line = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(line, nullptr);
            line->setText(path);
            QTest::keyClick(line, Qt::Key_Return);
        };
    }
    // A box step: the box saved for looking at it (SYSCONFIG_GRAB_DIR), then Return.
    ModalScript::Step GrabAndClose(const char* name)
    {
        return [this, name](QWidget* box) {
            Grab(name, box);
            QTest::keyClick(box, Qt::Key_Return);
        };
    }
    // Clicks button and answers the boxes that follow with Return; their texts.
    std::vector<std::string> ClickAnswering(QWidget* button, std::vector<ModalScript::Step> steps = {})
    {
        // Two Return presses follow the given steps, so boxes after the scripted ones are answered
        // as well.
        steps.push_back(ModalScript::Press(Qt::Key_Return));
        steps.push_back(ModalScript::Press(Qt::Key_Return));
        ModalScript script(steps);
        Click(button);
        // Waits up to 30 s for the batch to end and no modal to remain; the wait's result is not
        // checked, the texts are.
        Pump([&] { return !page->IsConfiguring() && !QApplication::activeModalWidget(); }, 30000);
        return script.texts;
    }
    static std::string Text(const wchar_t* key) { return QString::fromStdWString(GetLangText(key)).toStdString(); }
};

// The template chosen by name in the save chooser reads back with its headers in openpyxl;
// filled for four devices (two by name, two of level 3) plus two without a row, it imports
// field by field; a server address and port then reach every ticked device.
TEST_F(GbPageTest, TemplateDownloadImportAndServerAddressThroughThePage)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    CConfigLogic::JobWaits().connectMs = 2000;
    CConfigLogic::JobWaits().certStateMs = 2000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder with a Chinese name: the paths are UTF-8 all the way.
    const QString folder = dir.path() + QString::fromUtf8("/国标模板");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        const std::vector<std::string> kinds = {"IPC", "NVR", "SD", "NVR", "IPC", "DVR"};
        emutest::Fleet fleet(6, kinds);
        ASSERT_TRUE(fleet.started);
        // Devices 2 and 3, of the four given rows, report V3 and V4; they get both servers
        // written, the others only the first.
        const char* levels[6] = {"V2", "V2", "V3", "V4", "V2", "V3"};
        for (int i = 0; i < 6; ++i) {
            Json::Value s;
            s["certState"] = levels[i];
            ASSERT_TRUE(fleet.emu.Set(i, s));
            AddRecord(kinds[size_t(i)], fleet.Ip(i), 4, fleet.Mac(i));
        }
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(5)) != nullptr; }, 5000));
        ShowCertificatePage();
        TickAll();

        // Download under the default name: ".xlsx" is there, nothing is started.
        QPushButton* download = TabControl<QPushButton>(L"Download", 129);
        ASSERT_NE(download, nullptr);
        // The chooser gets a name without extension and the file is saved with ".xlsx" added; the
        // second box confirms the download and no device is logged into.
        std::vector<std::string> boxes
            = ClickAnswering(download, {Choose(folder + "/GB28181_Templet"), GrabAndClose("sysconfig_gb28181_saved_")});
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[1].find(Text(L"Templet download succeed.")), std::string::npos) << boxes[1];
        EXPECT_TRUE(fleet.emu.Calls("login").empty());
        const QString templ = folder + "/GB28181_Templet.xlsx";
        // The workbook is dumped by the test's workbook helper; each cell's value is element 1 of
        // its array.
        const QJsonObject cells = xltest::SheetOf(xltest::Dump(templ), 0)["cells"].toObject();
        const char* headers[] = {"A1",  "IP",
                                 "B1",  "AllEnable",
                                 "C1",  "Server1-Enable",
                                 "H1",  "Server1-Password",
                                 "T1",  "Server1-AlarmLevel",
                                 "V1",  "Server2-Enable",
                                 "AN1", "Server2-AudioOutPutChnId"};
        // headers holds reference and expected text in pairs, so k steps by 2.
        for (size_t k = 0; k < sizeof headers / sizeof headers[0]; k += 2)
            EXPECT_EQ(cells[headers[k]].toArray().at(1).toString().toStdString(), headers[k + 1]) << headers[k];
        Grab("sysconfig_gb28181_");

        // The rows of the first four devices, written by openpyxl; devices 5 and 6 have none.
        QJsonObject rows;
        QJsonArray header;
        for (int c = 0; c < 40; ++c) {
            // Copies 40 header cells from the template: c < 26 gives A to Z, later ones "A" plus a
            // letter, e.g. c = 26 gives AA and c = 39 gives AN.
            const QString ref = (c < 26 ? QString(QChar('A' + c)) : "A" + QString(QChar('A' + c - 26))) + "1";
            header.append(cells[ref].toArray().at(1));
        }
        rows["1"] = header;
        for (int i = 0; i < 4; ++i) {
            // Each row: IP, AllEnable (true for devices 0 and 2), then 19 cells per server, 2 + 2
            // × 19 = 40 columns; e.g. Server1-Password falls in H and Server2-Enable in V,
            // matching the headers checked above.
            QJsonArray r{QString::fromStdString(fleet.Ip(i)), i % 2 == 0};
            for (int server = 0; server < 2; ++server) {
                const QString t = QString("d%1s%2").arg(i).arg(server + 1);
                // The Enable cell is 2 for server 1 and 1 for server 2; the level-3 devices later
                // show these as AccessMode 3 and 2.
                r.append(2 - server);
                r.append(t + "sip");
                r.append(t + ".example");
                r.append(QString("192.0.2.%1").arg(10 * i + server));
                r.append(t + "dev");
                r.append(t + "pw");
                r.append(5060 + i);
                r.append(6000 + server);
                r.append(3600 + i);
                // This cell is not checked below.
                r.append(60);
                r.append(30 + i);
                r.append(3 + server);
                r.append(t + "civ");
                r.append(t + "ivd");
                r.append(t + "ch");
                r.append(1 + server);
                r.append(t + "al");
                r.append(3 + server);
                r.append(t + "au");
            }
            rows[QString::number(i + 2)] = r;
        }
        const QJsonObject workbooks{{"filled.xlsx", rows}};
        // Written by the python helper through openpyxl into the same folder as filled.xlsx.
        xltest::Python({"write", folder, QString::fromUtf8(QJsonDocument(workbooks).toJson(QJsonDocument::Compact))});

        // Browse picks it; Import runs the batch.
        EXPECT_TRUE(ClickAnswering(TabControl<QPushButton>(L"Browse", 129), {Choose(folder + "/filled.xlsx")}).size()
                    == 1u);
        // Browse leaves the chosen path in the edit at (105,129).
        EXPECT_EQ(EditAt(105, 129)->text(), folder + "/filled.xlsx");
        boxes = ClickAnswering(TabControl<QPushButton>(L"Import", 129));
        // No box when the import works; each of the four rows then reaches its device.
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_EQ(page->GetCurrentType(), SYSCONFIG_GB28181);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Mark(fleet.Ip(i)), "ok") << i;
            const Json::Value gb = fleet.emu.Device(i)["gb28181"];
            const bool ex = i >= 2;
            const std::string t = "d" + std::to_string(i) + "s";
            // By name: server 1 and the switch; level 3: both servers and their access modes.
            EXPECT_EQ(gb["Enable"].asInt(), ex ? 1 : (i % 2 == 0 ? 1 : 0)) << i;
            for (int server = 0; server < (ex ? 2 : 1); ++server) {
                const Json::Value& v = gb["Servers"][server];
                const std::string p = t + std::to_string(server + 1);
                EXPECT_EQ(v["SipServerId"].asString(), p + "sip") << i;
                EXPECT_EQ(v["Domain"].asString(), p + ".example") << i;
                EXPECT_EQ(v["SipServerIp"].asString(), "192.0.2." + std::to_string(10 * i + server)) << i;
                EXPECT_EQ(v["DeviceID"].asString(), p + "dev") << i;
                EXPECT_EQ(v["Password"].asString(), p + "pw") << i;
                EXPECT_EQ(v["LocalSipPort"].asInt(), 5060 + i) << i;
                EXPECT_EQ(v["SipServerPort"].asInt(), 6000 + server) << i;
                EXPECT_EQ(v["RegExpires"].asInt(), 3600 + i) << i;
                EXPECT_EQ(v["KeepAlive"].asInt(), 30 + i) << i;
                EXPECT_EQ(v["MaxTimeouts"].asInt(), 3 + server) << i;
                EXPECT_EQ(v["CivilCode"].asString(), p + "civ") << i;
                EXPECT_EQ(v["IntervideoId"].asString(), p + "ivd") << i;
                EXPECT_EQ(v["Channels"][0]["ID"].asString(), p + "ch") << i;
                EXPECT_EQ(v["Channels"][0]["Level"].asInt(), 1 + server) << i;
                EXPECT_EQ(v["Alarms"][0]["ID"].asString(), p + "al") << i;
                EXPECT_EQ(v["Alarms"][0]["Level"].asInt(), 3 + server) << i;
                if (ex) {
                    EXPECT_EQ(v["AccessMode"].asInt(), 3 - server) << i;
                    EXPECT_EQ(v["AudioOuts"][0].asString(), p + "au") << i;
                }
            }
            // Devices 0 and 1 keep their own second server.
            if (!ex) {
                EXPECT_EQ(gb["Servers"][1]["DeviceID"].asString(), "") << "server 2 stays the device's";
            }
        }
        // Device 4 has no row and reports NOROW; device 5, of level V3 and also without a row,
        // reports the general GB28181 code.
        EXPECT_EQ(Mark(fleet.Ip(4)), "error");
        EXPECT_EQ(Codes(fleet.Ip(4)), std::vector<int>{SYSCONFIG_ERROR_GB28181_NOROW});
        EXPECT_EQ(Mark(fleet.Ip(5)), "error");
        EXPECT_EQ(Codes(fleet.Ip(5)), std::vector<int>{SYSCONFIG_ERROR_GB28181});
        Grab("sysconfig_gb28181_marks_");

        // Server Save: an empty octet, then an empty port (the address is kept), then both.
        QPushButton* save = TabControl<QPushButton>(L"Save", 563);
        ASSERT_NE(save, nullptr);
        fleet.emu.ClearLog();
        // An empty third octet is refused as an invalid address.
        TypeServer({"192", "0", "", "7"}, "7100");
        boxes = ClickAnswering(save);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(Text(L"Invalid IP address.")), std::string::npos) << boxes[0];
        TypeServer({"198", "51", "100", "7"}, "");
        boxes = ClickAnswering(save);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(Text(L"Port is null.")), std::string::npos) << boxes[0];
        // After the port refusal the tab still holds the typed address, and no device was
        // contacted.
        std::string kept;
        int port = -1;
        page->GetSysTab()->GetServerInfo(&kept, &port);
        EXPECT_EQ(kept, "198.51.100.7");
        EXPECT_TRUE(fleet.emu.Calls("login").empty());
        TypeServer({"198", "51", "100", "7"}, "07100");
        // The leading zero is dropped as it is typed.
        EXPECT_EQ(EditAt(390, 563)->text(), "7100") << "the live filter";
        EXPECT_TRUE(ClickAnswering(save).empty());
        EXPECT_EQ(page->GetCurrentType(), SYSCONFIG_SERVERINFO);
        // Saving the server reaches all six ticked devices, including the two whose import failed.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Mark(fleet.Ip(i)), "ok") << i;
            EXPECT_EQ(fleet.emu.Device(i)["serverAddress"]["Address"].asString(), "198.51.100.7") << i;
            EXPECT_EQ(fleet.emu.Device(i)["serverAddress"]["Port"].asInt(), 7100) << i;
        }
        Grab("sysconfig_server_");
    }
}

// Import with nothing chosen: the tab's message, then the page's, and no batch; the results
// of the batch before stay readable.
TEST_F(GbPageTest, ImportWithoutAPathShowsTwoMessagesAndStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartSdk());
    {
        emutest::Fleet fleet(1, {"IPC"});
        ASSERT_TRUE(fleet.started);
        AddRecord("IPC", fleet.Ip(0), 4, fleet.Mac(0));
        host->list->FilterPage(DLP_SYSCONFIG);
        ASSERT_TRUE(Pump([&] { return DeviceItem(fleet.Ip(0)) != nullptr; }, 5000));
        ShowCertificatePage();
        TickAll();
        TypeServer({"198", "51", "100", "7"}, "7100");
        // A server batch first gives device 0 a result that must survive the failed imports.
        ASSERT_TRUE(ClickAnswering(TabControl<QPushButton>(L"Save", 563)).empty());
        ASSERT_EQ(Mark(fleet.Ip(0)), "ok");
        fleet.emu.ClearLog();
        // With no path, the tab and then the page each show a box.
        std::vector<std::string> boxes = ClickAnswering(TabControl<QPushButton>(L"Import", 129));
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[0].find(Text(L"Path is null.")), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[1].find(Text(L"Read file data failed.")), std::string::npos) << boxes[1];
        // A chosen file that is no workbook gives no rows: only the page's message.
        QTemporaryDir dir;
        QFile junk(dir.path() + "/junk.xlsx");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a workbook");
        junk.close();
        // A file whose text is no workbook.
        EditAt(105, 129)->setText(junk.fileName());
        boxes = ClickAnswering(TabControl<QPushButton>(L"Import", 129));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(Text(L"Read file data failed.")), std::string::npos) << boxes[0];
        EXPECT_TRUE(fleet.emu.Calls("login").empty());
        EXPECT_EQ(Mark(fleet.Ip(0)), "ok") << "the server batch's result";
        EXPECT_EQ(Codes(fleet.Ip(0)), std::vector<int>{SYSCONFIG_ERROR_SUCCESS});
        EXPECT_EQ(page->GetCurrentType(), SYSCONFIG_SERVERINFO);
    }
}

// Browse takes a workbook whose path is under 260 bytes in code page 936, where each Chinese
// character of the folder counts two bytes (three in UTF-8).
TEST_F(GbPageTest, BrowseMeasuresThePathInCodePage936)
{
    ShowCertificatePage();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 60 copies of one Chinese character: 120 bytes in code page 936, 180 in UTF-8.
    const QString folder = dir.path() + "/" + QString(60, QChar(0x56FD)); // 120 bytes in code page 936
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder's length in code page 936 plus the "/" before the name, holding when the temp
    // path is ASCII; e.g. a 10-byte temp path gives UTF-8 size 191, so before = 191 - 180 + 120 +
    // 1 = 132.
    const int before = int(folder.toUtf8().size()) - 180 + 120 + 1; // code page 936 bytes up to the name
    QLineEdit* edit = EditAt(105, 129);
    ASSERT_NE(edit, nullptr);
    for (int bytes : {259, 260}) {
        // The name is padded with 'w' so the path is exactly bytes long in code page 936: with
        // before 132 and 259, 122 w's plus ".xlsx" give 132 + 122 + 5 = 259, while its UTF-8
        // length is 319.
        const QString path = folder + "/" + QString(bytes - before - 5, QChar('w')) + ".xlsx";
        ASSERT_GT(path.toUtf8().size(), 260) << "longer in UTF-8";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.close();
        edit->clear();
        std::vector<std::string> boxes = ClickAnswering(TabControl<QPushButton>(L"Browse", 129), {Choose(path)});
        // 259 bytes is taken into the edit with a single box; 260 brings a second box and leaves
        // the edit empty.
        if (bytes == 259) {
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(edit->text(), path);
        } else {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_NE(boxes[1].find(Text(L"Path Length too Long.")), std::string::npos) << boxes[1];
            EXPECT_TRUE(edit->text().isEmpty());
        }
    }
}

// A machine without the workbook layer: Download and Import say the workbook did not open;
// nothing is written and no batch starts.
TEST_F(GbPageTest, WithoutTheWorkbookLayerNothingOpens)
{
    ShowCertificatePage();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Turns the workbook layer off for both buttons.
    orvxl::CWorkbookApp::SetAvailable(false);
    std::vector<std::string> boxes
        = ClickAnswering(TabControl<QPushButton>(L"Download", 129),
                         {Choose(dir.path() + "/tpl"), GrabAndClose("sysconfig_gb28181_noexcel_")});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find(Text(L"Open excel failed.")), std::string::npos) << boxes[1];
    // Download writes nothing into the folder.
    EXPECT_TRUE(xltest::Entries(dir.path()).isEmpty());
    AddRecord("IPC", "10.9.0.1");
    host->list->FilterPage(DLP_SYSCONFIG);
    ASSERT_TRUE(Pump([&] { return DeviceItem("10.9.0.1") != nullptr; }, 5000));
    TickAll();
    EditAt(105, 129)->setText(dir.path() + "/any.xlsx");
    boxes = ClickAnswering(TabControl<QPushButton>(L"Import", 129));
    // Turned back on before the assertions, so a failing check cannot leave it off for the tests
    // after.
    orvxl::CWorkbookApp::SetAvailable(true);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(Text(L"Open excel failed.")), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find(Text(L"Read file data failed.")), std::string::npos) << boxes[1];
    // Import shows the open failure, then the read failure, and no batch runs.
    EXPECT_FALSE(page->IsConfiguring());
}

} // namespace

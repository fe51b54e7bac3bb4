// The template application tab offscreen, on a template page fed by the real device list:
// the tree's groups and kinds, the apply checks and messages, the jobs it builds, and
// batches against emulated devices through the modal progress dialog (finished, cancelled,
// and overtaken by a new search).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SFControl.h"
#include "SFListTree.h"
#include "SFMedia.h"
#include "SFWindow.h"
#include "TemplateApplyResultDlg.h"
#include "TemplateConfigLogic.h"
#include "TemplateEventImp.h"
#include "TemplateHost.h"
#include "TemplateInfoEventImp.h"
#include "TemplateProgressDlg.h"
#include "TemplateUsingEventImp.h"
#include "emu_fixture.h"
#include "modal_script.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"
#include "search_test_util.h"
#include "sysconfig_pump.h"
#include "template_apply_fixture.h"
#include "template_tree_kit.h"

using LumivoBase::ML_MAIN;
using LumivoBase::ML_SDK;
using modaltest::ModalScript;
using searchtest::TestLoop;

namespace {

// Routes the device list's screen calls to the template page through a weak pointer, so calls made
// while no page exists, or after TearDown releases it, fall through and do nothing.
class Screens : public IDeviceListScreens {
public:
    void Tpl_ClearDeviceTree() override
    {
        if (auto p = page.lock())
            p->ClearDeviceTree();
    }
    bool Tpl_IsTemplateKindDevice(const DEVICE_SEARCH_INFO* record) override
    {
        auto p = page.lock();
        // With no live page every record counts as not of the template's kind, so the list adds
        // nothing to any tree.
        return p && p->IsTemplateKindDevice(record);
    }
    void Tpl_AddDevice(const DEVICE_SEARCH_INFO* record, bool listed, int position) override
    {
        if (auto p = page.lock())
            p->AddDevice(record, listed, position);
    }
    // Set in SetUp once the page exists; it is weak so the list, held by the host, never keeps the
    // page alive.
    std::weak_ptr<CTemplateEventImp> page;
};

// Gives the page its device list and nothing else: there is no main window, and a stopped module
// is ignored.
class Host : public ITemplateHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return list; }
    std::shared_ptr<CDeviceListUILogic> list;
};

using tpltree::ClickOn;
using tpltree::W;

std::string Text(CSFStatic* label)
{
    // Only 511 of the 512 slots are offered, so the zeroed last slot always ends the string;
    // longer label text is cut.
    wchar_t text[512] = {};
    label->GetStaticText(text, 511);
    return QString::fromWCharArray(text).toStdString();
}

std::string Lang(const wchar_t* key)
{
    // Expectations are built from the same language table the code under test reads, so they hold
    // in whatever language is loaded.
    return QString::fromWCharArray(GetLangText(key)).toStdString();
}

class UsingTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is made before the page because the page gets it through the host;
        // screens->page is set only afterwards, so any list callback made before that reaches
        // nothing.
        host->list = CDeviceListUILogic::Create(screens);
        page = CTemplateEventImp::Create(host);
        screens->page = page;
        ASSERT_NE(page->GetView(), nullptr);
        tab = page->GetTemplateUsing();
        ASSERT_TRUE(tab);
        RECT r = {0, 0, 1000, 600};
        // A fixed 1000x600 size and a shown view give the tree and the summary real geometry,
        // which the summary layout test reads.
        page->GetView()->MoveWindow(&r);
        W(page->GetView())->show();
        page->ShowUsingTab(1);
        QApplication::processEvents();
        // The process id in the stem keeps apart the template files of test processes running at
        // once, e.g. "/tmp/orv_using_4242_IPC.xml".
        stem = "/tmp/orv_using_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override
    {
        // The script goes first so no step is left to answer a modal during teardown; tab and page
        // are released before QXNet_Cleanup, which runs only if StartSdk got past QXNet_Init, and
        // the SDK loop is destroyed last.
        script.reset();
        for (const std::string& f : files)
            remove(f.c_str());
        tab.reset();
        page.reset();
        if (sdkUp)
            QXNet_Cleanup();
        sdk.reset();
    }
    // The SDK loop on a worker thread and the device library, for batches.
    void StartSdk()
    {
        sdk = std::make_unique<TestLoop>(ML_SDK, 1);
        // If Init fails, the assertion returns from here with sdkUp still false, so TearDown skips
        // the cleanup.
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        sdkUp = true;
        applytest::ShortenWaits();
    }
    // A template file of a kind ("IPC", "SD", ...), handed over as the manager does.
    std::string HandOver(const char* kind)
    {
        std::string text = applytest::TemplateText(applytest::TemplateValues{});
        // Replaces the three letters of the root tag's name after the leading '<'; rfind locates
        // the closing tag and +2 skips "</". For "SD" the text goes from "<IPC...</IPC>" to
        // "<SD...</SD>"; a kind of any length works, since exactly three characters are replaced
        // each time.
        text.replace(1, 3, kind);
        text.replace(text.rfind("</IPC>") + 2, 3, kind);
        const std::string path = stem + kind + ".xml";
        files.push_back(path);
        // EXPECT rather than ASSERT, so a failed write or load is reported while the remaining
        // hand-over steps still run.
        EXPECT_TRUE(applytest::WriteText(path, text));
        EXPECT_TRUE(tab->LoadTemplateFile(path));
        tab->ShowTemplateInfo(path);
        tab->SetApplyMode(3);
        tab->SetTemplatePath(path);
        tab->ResetApplyState();
        // The rest of the hand-over, such as the list refilling the tree, arrives through events,
        // hence the pump.
        RunUi();
        return path;
    }
    // A device as a search answer gives it to the list.
    void Found(const std::string& type, const std::string& ip, const std::string& mac, int version = 4,
               const std::string& password = "admin123", int port = 37777)
    {
        DEVICE_INFO_PTR d = NewDeviceInfo();
        // The record is stamped with the list's current search number, as an answer of the running
        // search would be.
        d->bySearchNo = host->list->GetSearchNo();
        DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        r.iIPVersion = version;
        r.nPort = port;
        std::strncpy(r.szIP, ip.c_str(), sizeof r.szIP - 1);
        std::strncpy(r.szMac, mac.c_str(), sizeof r.szMac - 1);
        std::strncpy(r.szDeviceType, type.c_str(), sizeof r.szDeviceType - 1);
        std::strncpy(r.szDetailType, ("TX-" + type).c_str(), sizeof r.szDetailType - 1);
        r.byInitStatus = 2;
        host->list->Task_InsertDevice(d);
        // The login of the device's own account, as the login dialog stores it.
        std::strncpy(d->szUserName, "admin", sizeof d->szUserName - 1);
        std::strncpy(d->szPassword, password.c_str(), sizeof d->szPassword - 1);
    }
    static std::string Mac(int n)
    {
        char mac[18];
        // Only the low byte of n is used, so the last octet is always two hex digits: Mac(1) gives
        // "02:7e:51:00:00:01", and Mac(257) gives the same. The 18 bytes hold the 17 characters
        // and the terminator.
        snprintf(mac, sizeof mac, "02:7e:51:00:00:%02x", n & 0xff);
        return mac;
    }
    void RunUi()
    {
        // The condition never becomes true, so this always pumps events for the whole 30 ms.
        sysconfigtest::PumpUntil([] { return false; }, 30);
    }
    // Returns true when done turned true before ms milliseconds passed; the one-minute default
    // leaves room for emulated batches.
    bool Pump(const std::function<bool()>& done, int ms = 60000) { return sysconfigtest::PumpUntil(done, ms); }

    // The tree control's widget is reached by dynamic_cast, which yields null if it is not a
    // QTreeWidget.
    QTreeWidget* Tree() { return dynamic_cast<QTreeWidget*>(tab->GetTreeCtrl()); }
    std::string Shape() { return tpltree::Shape(Tree()); }
    QTreeWidgetItem* Item(const std::string& ip) { return tpltree::Find(Tree(), ip); }
    void Check(std::initializer_list<std::string> ips)
    {
        for (const std::string& ip : ips)
            ASSERT_NO_FATAL_FAILURE(tpltree::ClickCheck(Tree(), ip));
    }
    std::string Mark(const std::string& ip) { return tpltree::Mark(Item(ip)); }
    int Marked() { return tpltree::Marked(Tree()); }
    std::vector<std::string> JobIps()
    {
        std::vector<std::string> ips;
        // The addresses come in the order the logic holds its jobs, which the job test compares
        // against the tree's order.
        for (const auto& job : tab->GetConfigUILogic()->Jobs())
            ips.push_back(job->strIp);
        return ips;
    }
    // OK pressed with steps answering what opens; true when every step ran.
    bool ApplyWith(std::vector<ModalScript::Step> steps)
    {
        // The script is in place before the click because the refusal boxes or the apply dialog
        // open modally inside the click's handling; Done tells whether every step was used.
        script = std::make_unique<ModalScript>(std::move(steps));
        ClickOn(tab->GetOkButton());
        QApplication::processEvents();
        return script->Done();
    }
    ModalScript::Step DialogButton(bool ok)
    {
        auto dlg = tab->GetApplyDlg();
        // The dialog is captured when the step is built; the widget the script passes in is not
        // looked at.
        return [dlg, ok](QWidget*) { ClickOn(ok ? dlg->GetOkButton() : dlg->GetCancelButton()); };
    }
    bool DialogOpen() { return W(tab->GetApplyDlg()->GetDialog())->isVisible(); }

    // Declared first, so the application exists before every widget member and outlives them all.
    modaltest::App app;
    TestLoop ui{ML_MAIN, 0};
    std::unique_ptr<TestLoop> sdk;
    bool sdkUp = false;
    // Both are made with the fixture; SetUp ties them to the list and the page.
    std::shared_ptr<Screens> screens = std::make_shared<Screens>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<CTemplateEventImp> page;
    std::shared_ptr<CTemplateUsingEventImp> tab;
    std::unique_ptr<ModalScript> script;
    std::string stem;
    std::vector<std::string> files;
};

TEST_F(UsingTabTest, GroupsKeepTheirOrderWhateverOrderDevicesArriveIn)
{
    const struct {
        std::vector<std::string> types;
        const char* shape;
    } cases[] = {
        {{"NVR-Q16", "SD-Dome22"}, "SD: 10.1.0.2 | NVR: 10.1.0.1"},
        {{"Doorbell-7", "NVR-Q16", "IPC-HX2431"}, "IPC: 10.1.0.3 | NVR: 10.1.0.2 | Others: 10.1.0.1"},
        {{"IPC-HX2431", "DVR-ch16", "Doorbell-7", "SD-Dome22", "NVR-Q16", "IPC-HX2431"},
         "IPC: 10.1.0.1 10.1.0.6 | SD: 10.1.0.4 | DVR: 10.1.0.2 | NVR: 10.1.0.5 | Others: 10.1.0.3"},
        {{"DVR-ch16", "Doorbell-7", "PTZ-Q400"}, "SD: 10.1.0.3 | DVR: 10.1.0.1 | Others: 10.1.0.2"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty tree.
        page->ClearDeviceTree();
        for (size_t i = 0; i < c.types.size(); ++i) {
            DEVICE_SEARCH_INFO record{};
            record.iIPVersion = 4;
            std::strncpy(record.szDeviceType, c.types[i].c_str(), sizeof record.szDeviceType - 1);
            snprintf(record.szIP, sizeof record.szIP, "10.1.0.%d", int(i) + 1);
            page->AddDevice(&record, false, int(i));
        }
        EXPECT_EQ(Shape(), c.shape);
        // Groups carry -1, devices their place in the list.
        CSFTreeCtrl* t = tab->GetTreeCtrl();
        for (void* g = t->GetRootItem(); g; g = t->GetNextSiblingItem(g)) {
            EXPECT_EQ(t->GetItemData(g), CTemplateUsingEventImp::kGroupData);
            for (void* d = t->GetChildItem(g); d; d = t->GetNextSiblingItem(d)) {
                wchar_t ip[32] = {};
                t->GetTreeItemText(d, ip, 31);
                EXPECT_EQ(int(t->GetItemData(d)) + 1,
                          std::stoi(QString::fromWCharArray(ip).section('.', 3).toStdString()));
            }
        }
    }
    // Nothing is checked after direct adds, and zero takes the plural text.
    EXPECT_EQ(Text(tab->GetStatusText()), Lang(L"You have choose ") + "0" + Lang(L" devices"));
}

TEST_F(UsingTabTest, TheListFillsTheTreeWithIPv4DevicesOfTheTemplatesKind)
{
    HandOver("IPC");
    EXPECT_EQ(Text(tab->GetKindCaption()), Lang(L"IPC Template"));
    Found("IPC-HX2431", "10.2.0.1", Mac(1));
    Found("SD-Dome22", "10.2.0.2", Mac(2));
    Found("IPC-HX2431", "fd00::17", Mac(3), 6);
    Found("NVR-Q16", "10.2.0.4", Mac(4));
    Found("IPC-B210", "10.2.0.5", Mac(5));
    Found("PTZ-Q400", "10.2.0.6", Mac(6));
    EXPECT_EQ(Shape(), "IPC: 10.2.0.1 10.2.0.5");
    Check({"10.2.0.5"});
    // One checked device takes the singular text.
    EXPECT_EQ(Text(tab->GetStatusText()), Lang(L"You have choose ") + "1" + Lang(L" device")) << "one device";

    // An SD template replaces it: the tree empties at once and the list refills it later.
    HandOver("SD");
    EXPECT_EQ(tab->GetTemplateKind(), CTemplateUsingEventImp::KIND_SD);
    EXPECT_EQ(Text(tab->GetKindCaption()), Lang(L"SD Template"));
    // The refill is asynchronous, so the pump waits up to five seconds for the first group; the
    // check made under the IPC template is gone, hence zero.
    ASSERT_TRUE(Pump([&] { return Tree()->topLevelItemCount() > 0; }, 5000));
    EXPECT_EQ(Shape(), "SD: 10.2.0.2 10.2.0.6");
    EXPECT_EQ(Text(tab->GetStatusText()), Lang(L"You have choose ") + "0" + Lang(L" devices"));

    // A new search empties it.
    page->ClearDeviceTree();
    EXPECT_EQ(Shape(), "");
    // An unreadable file keeps the caption.
    tab->ShowTemplateInfo(stem + "missing.xml");
    EXPECT_EQ(Text(tab->GetKindCaption()), Lang(L"SD Template"));
}

TEST_F(UsingTabTest, ApplyRefusesWithItsMessages)
{
    const std::string noTemplate = "No template file to apply, please load a template file or edit one!";
    const std::string noDevice = "please select the devices you need to apply!";
    const std::string busy = "Setting,please wait...";
    // The cases run in order on one fixture, each from the state the previous one left; the
    // template arrives only in the second.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string message;
    };
    const Case cases[] = {
        {"no template", [] {}, noTemplate},
        {"none checked", [&] { HandOver("IPC"); }, noDevice},
        {"every checked item stale",
         [&] {
             Check({"10.3.0.1", "10.3.0.2"});
             // One device moved to another address, the other left the list.
             std::strcpy(host->list->GetDeviceList()[0]->stuSearchInfo.szIP, "10.3.0.9");
             host->list->GetDeviceList().pop_back();
         },
         noDevice},
        {"a batch running",
         [&] {
             // A job posted to an SDK loop nobody runs: the batch stays busy.
             tab->GetConfigUILogic()->AddJob(37777, "10.3.0.1", "admin", "pw", Mac(1).c_str(), 1, 0);
             tab->GetConfigUILogic()->StartConfig();
         },
         busy},
    };
    // Both devices are found before any case, so they are already in the list when the template
    // arrives.
    Found("IPC-HX2431", "10.3.0.1", Mac(1));
    Found("IPC-HX2431", "10.3.0.2", Mac(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Each refusal must show exactly one message box, answered with Return; its text must
        // contain the translated message, and the apply dialog must stay closed.
        ASSERT_TRUE(ApplyWith({ModalScript::Press(Qt::Key_Return)}));
        ASSERT_EQ(script->texts.size(), 1u);
        // The message is turned into a wide key so it is looked up in the language table, like the
        // box's own text.
        EXPECT_NE(script->texts[0].find(Lang(QString::fromStdString(c.message).toStdWString().c_str())),
                  std::string::npos)
            << script->texts[0];
        EXPECT_FALSE(DialogOpen());
    }
}

TEST_F(UsingTabTest, JobsFollowTheTreeOrderAndLeaveStaleItemsOut)
{
    HandOver("IPC");
    // Arrival order differs from the tree's; the devices of other kinds go in as the list
    // of a mixed page would put them.
    Found("IPC-HX2431", "10.4.0.1", Mac(1), 4, "pw-one", 37001);
    Found("IPC-HX2431", "10.4.0.2", Mac(2), 4, "pw-two", 37002);
    Found("IPC-HX2431", "10.4.0.3", Mac(3));
    for (int i : {3, 4, 5}) {
        const std::string type = i == 3 ? "NVR-Q16" : i == 4 ? "SD-Dome22" : "IPC-B210";
        Found(type, "10.4.0." + std::to_string(i + 1), Mac(i + 1));
        const DEVICE_SEARCH_INFO& rec = host->list->GetDeviceList().back()->stuSearchInfo;
        if (i != 5)
            page->AddDevice(&rec, false, i);
    }
    host->list->GetDeviceList()[5]->bProxyLogin = 1;
    EXPECT_EQ(Shape(), "IPC: 10.4.0.1 10.4.0.2 10.4.0.3 10.4.0.6 | SD: 10.4.0.5 | NVR: 10.4.0.4");
    Check({"10.4.0.4", "10.4.0.5", "10.4.0.6", "10.4.0.2", "10.4.0.3"});
    // 10.4.0.3 changed its address since it was listed: stale.
    std::strcpy(host->list->GetDeviceList()[2]->stuSearchInfo.szIP, "10.4.0.33");
    // An old result mark on an unchecked item, which apply must clear as well.
    tab->GetTreeCtrl()->SetItemIconBack(Item("10.4.0.1"), L"/ok.png");

    std::string question;
    // The single step checks that the modal window is the apply dialog, keeps its question and
    // presses Cancel.
    ASSERT_TRUE(ApplyWith({[&](QWidget* w) {
        question = Text(tab->GetApplyDlg()->GetLabel());
        EXPECT_EQ(w, W(tab->GetApplyDlg()->GetDialog()));
        DialogButton(false)(w);
    }}));
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(JobIps(), (std::vector<std::string>{"10.4.0.2", "10.4.0.6", "10.4.0.5", "10.4.0.4"}));
    EXPECT_EQ(question,
              Lang(L"configure ") + "4" + Lang(L" device(s) using template ") + stem + "IPC.xml"
                  + Lang(L", continue?"));
    // Every old mark went before the dialog opened, checked or not.
    EXPECT_EQ(Marked(), 0);
    const auto& jobs = tab->GetConfigUILogic()->Jobs();
    EXPECT_EQ(jobs[0]->strUser, "admin");
    EXPECT_EQ(jobs[0]->strPassword, "pw-two");
    EXPECT_EQ(jobs[0]->nPort, 37002);
    EXPECT_EQ(jobs[0]->strMac, Mac(2));
    EXPECT_EQ(jobs[0]->bP2P, 0);
    EXPECT_EQ(jobs[1]->bP2P, 1);
    EXPECT_EQ(jobs[1]->hTreeItem, tab->ItemHandle(Item("10.4.0.6")));
    // Cancel before OK started nothing.
    EXPECT_FALSE(tab->GetConfigUILogic()->IsBusy());
    EXPECT_EQ(tab->GetConfigUILogic()->PostedCount(), 0);
    // The tab hands its apply mode to the config logic.
    EXPECT_EQ(tab->GetApplyMode(), tab->GetConfigUILogic()->GetApplyMode());
}

// Adds a fleet of emulated IPC devices reached through the real SDK loop, so whole batches run.
class UsingTabEmuTest : public UsingTabTest {
protected:
    void StartFleet(int count, Json::Value devices = Json::Value())
    {
        // The SDK starts before the fleet and the hand-over; the log is cleared after the devices
        // are found, so later call counts cover only the batch.
        ASSERT_NO_FATAL_FAILURE(StartSdk());
        fleet = std::make_unique<emutest::Fleet>(count, std::vector<std::string>{"IPC"}, devices);
        ASSERT_TRUE(fleet->started);
        HandOver("IPC");
        for (int i = 0; i < count; ++i)
            Found("IPC-HX2431", fleet->Ip(i), fleet->Mac(i));
        fleet->emu.ClearLog();
    }
    std::string Ip(int i) { return fleet->Ip(i); }
    // Counts the writes device i received: each setConfigByType call, plus each transmitJson call
    // whose request method is configManager.setConfig. Reads do not count.
    size_t Written(int i)
    {
        size_t n = fleet->emu.Calls("setConfigByType", i).size();
        for (const Json::Value& c : fleet->emu.Calls("transmitJson", i))
            n += c["args"]["request"]["method"].asString() == "configManager.setConfig" ? 1 : 0;
        return n;
    }
    std::unique_ptr<emutest::Fleet> fleet;
};

TEST_F(UsingTabEmuTest, ThreeDevicesOneWithAnotherPasswordGetOkAndErrorMarks)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(4));
    // Device 1 now logs in with a password the emulator refuses.
    std::strcpy(host->list->GetDeviceList()[1]->szPassword, "wrong-pass1");
    Check({Ip(0), Ip(1), Ip(2)});
    // Device 3 is unchecked but carries an old error mark, which must be gone after the batch.
    tab->GetTreeCtrl()->SetItemIconBack(Item(Ip(3)), L"/error.png");
    std::string running;
    ASSERT_TRUE(ApplyWith({[&](QWidget* w) {
        DialogButton(true)(w);
        // The label is read right after OK, while the batch runs, so it shows the running text
        // with the count 3.
        running = Text(tab->GetApplyDlg()->GetLabel());
    }}));
    ASSERT_TRUE(Pump([&] { return !DialogOpen() && !tab->GetConfigUILogic()->IsBusy(); }));
    EXPECT_EQ(running,
              "3" + Lang(L" device(s) are configuring template ") + stem + "IPC.xml" + Lang(L", please wait......"));
    EXPECT_EQ(Mark(Ip(0)), "ok");
    EXPECT_EQ(Mark(Ip(1)), "error");
    EXPECT_EQ(Mark(Ip(2)), "ok");
    EXPECT_EQ(Mark(Ip(3)), "") << "not part of the batch";
    // The progress bar ends at 3, the number of devices in the batch.
    EXPECT_EQ(W(tab->GetApplyDlg()->GetProgress())->property("value").toInt(), 3);
    EXPECT_GT(Written(0), 0u);
    EXPECT_GT(Written(2), 0u);
    // The failed login left device 1 without any write, and the unchecked device 3 got none
    // either.
    EXPECT_EQ(Written(1), 0u);
    EXPECT_EQ(Written(3), 0u);
    // A double click on a device without a result opens nothing; on one with a result its
    // "Details", closed here with Esc.
    POINT at{0, 0};
    // Device 3 has no result, so no window opens.
    tab->OnItemDbClick(Item(Ip(3)), at);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    std::string details;
    ModalScript closer({[&](QWidget* w) {
        details = Text(tab->GetResultDlg()->GetSummary());
        QTest::keyClick(w, Qt::Key_Escape);
    }});
    tab->OnItemDbClick(Item(Ip(1)), at);
    EXPECT_TRUE(closer.Done());
    EXPECT_EQ(details, Lang(L"Did not configed template ") + stem + "IPC.xml" + Lang(L", login failed!"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // "Using Template" again: the marks and the jobs go.
    tab->ResetApplyState();
    EXPECT_EQ(Marked(), 0);
    EXPECT_TRUE(tab->GetConfigUILogic()->Jobs().empty());
    // The checks stay, so the status still counts 3.
    EXPECT_EQ(Text(tab->GetStatusText()), Lang(L"You have choose ") + "3" + Lang(L" devices"));
}

TEST_F(UsingTabTest, SummaryShowsTheHandedOverTemplateBesideTheTree)
{
    std::shared_ptr<CTemplateInfoEventImp> summary = tab->GetSummaryView();
    ASSERT_TRUE(summary);
    QWidget* view = W(summary->GetView());
    EXPECT_EQ(view->parentWidget(), W(tab->GetView()));
    const RECT r = tab->GetSummaryRect();
    // The RECT's right and bottom edges become width and height: 10,20 to 110,70 gives QRect(10,
    // 20, 100, 50).
    EXPECT_EQ(view->geometry(), QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    EXPECT_LT(view->geometry().right(), W(tab->GetArrowPicture())->x()) << "left of the arrow";

    HandOver("DVR");
    const applytest::TemplateValues v;
    EXPECT_EQ(Text(tab->GetKindCaption()), Lang(L"DVR Template"));
    // The name row shows the file's name without its folder or ".xml".
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_NAME)), "orv_using_" + std::to_string(getpid()) + "_DVR");
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_BRIGHTNESS)), std::to_string(v.brightness));
    // The default template values show WDR as the backlight mode, with the wdr value as its level.
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_BLC_MODE)), "WDR");
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_BLC_LEVEL)), std::to_string(v.wdr));
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_MAIN_BITRATE)), std::to_string(v.bitRate));

    // An empty path empties it; the caption empties too.
    tab->ShowTemplateInfo("");
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_NAME)), "");
    EXPECT_EQ(Text(summary->GetValue(CTemplateInfoEventImp::ROW_BRIGHTNESS)), "");
    EXPECT_EQ(Text(tab->GetKindCaption()), "");
}

TEST_F(UsingTabEmuTest, DetailsOfEachDeviceByItsResult)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(3));
    // 1 refuses the password; 2 refuses every encode write.
    std::strcpy(host->list->GetDeviceList()[1]->szPassword, "wrong-pass1");
    Json::Value match;
    match["request"]["method"] = "configManager.setConfig";
    // Only device 2's transmitJson requests with method configManager.setConfig fail, with
    // ILLEGAL_PARAM; its login and other calls go through, so its encode rows fail while its video
    // rows do not.
    ASSERT_TRUE(fleet->emu.InjectFault(2, "transmitJson", "error", QXNET_ERR_ILLEGAL_PARAM, 0, 100, match));
    Check({Ip(0), Ip(1), Ip(2)});
    ASSERT_TRUE(ApplyWith({DialogButton(true)}));
    ASSERT_TRUE(Pump([&] { return !DialogOpen() && !tab->GetConfigUILogic()->IsBusy(); }));
    EXPECT_EQ(Mark(Ip(0)), "ok");
    EXPECT_EQ(Mark(Ip(1)), "error");
    EXPECT_EQ(Mark(Ip(2)), "error");

    using D = CTemplateApplyResultDlg;
    std::shared_ptr<D> dlg = tab->GetResultDlg();
    const std::string path = stem + "IPC.xml";
    struct Case {
        std::string ip, summary;
        bool encodeError, videoError;
    };
    const Case cases[] = {
        {Ip(2), Lang(L"Config template ") + path + Lang(L" failed!"), true, false},
        {Ip(1), Lang(L"Did not configed template ") + path + Lang(L", login failed!"), true, true},
        {Ip(0), Lang(L"Successfully configed template ") + path, false, false},
    };
    const applytest::TemplateValues v;
    // For each device the Details dialog opens on a double click, is read while it is the modal
    // window, and is closed with Esc.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        std::string summary;
        std::vector<std::wstring> encodeIcons, videoIcons;
        int brightness = -1;
        bool visible = false;
        ModalScript closer({[&](QWidget* w) {
            visible = w == W(dlg->GetDialog());
            summary = Text(dlg->GetSummary());
            // Encode rows run from ROW_MAIN_STREAM_TYPE to ROW_EXTRA_AUDIO_ENCODE, and video rows
            // from ROW_COLOR_MODE to ROW_FILE_MANAGE.
            for (int row = D::ROW_MAIN_STREAM_TYPE; row <= D::ROW_EXTRA_AUDIO_ENCODE; ++row)
                encodeIcons.push_back(dlg->GetIconImage(row));
            for (int row = D::ROW_COLOR_MODE; row <= D::ROW_FILE_MANAGE; ++row)
                videoIcons.push_back(dlg->GetIconImage(row));
            brightness = dlg->GetSlider(D::ROW_BRIGHTNESS)->GetPos();
            QTest::keyClick(w, Qt::Key_Escape);
        }});
        POINT at{0, 0};
        tab->OnItemDbClick(Item(c.ip), at);
        ASSERT_TRUE(closer.Done());
        EXPECT_TRUE(visible) << "Details was the modal window";
        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(brightness, v.brightness) << "values from the template file";
        const std::wstring encode = c.encodeError ? L"/error_32x32.png" : L"/ok_32x32.png";
        const std::wstring video = c.videoError ? L"/error_32x32.png" : L"/ok_32x32.png";
        for (size_t i = 0; i < encodeIcons.size(); ++i) {
            const int row = D::ROW_MAIN_STREAM_TYPE + int(i);
            // The main I-frame and SVC rows are left out of the icon check.
            if (row != D::ROW_MAIN_IFRAME && row != D::ROW_MAIN_SVC) {
                EXPECT_EQ(encodeIcons[i], encode) << row;
            }
        }
        for (const std::wstring& icon : videoIcons)
            EXPECT_EQ(icon, video);
    }
}

TEST_F(UsingTabEmuTest, SevenDevicesCancelledWhileRunningWaitForThePostedJobs)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(7));
    // Each login is delayed, so the batch is still at its logins when Cancel is pressed.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(fleet->emu.InjectFault(i, "login", "delay", 0, 150));
    for (int i = 0; i < 7; ++i)
        Check({Ip(i)});
    auto dlg = tab->GetApplyDlg();
    // While the dialog is open: its text and animation, and the marks as they come.
    struct Seen {
        std::string label;
        bool animation;
        int marks;
    };
    std::vector<Seen> seen;
    QTimer watch;
    // Every 5 ms, while the dialog is open with Cancel disabled, a sample of the label, the
    // animation's visibility and the count of marks is kept.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (DialogOpen() && !W(dlg->GetCancelButton())->isEnabled())
            seen.push_back({Text(dlg->GetLabel()), W(dlg->GetWaitAnimation())->isVisible(), Marked()});
    });
    watch.start(5);
    ASSERT_TRUE(ApplyWith({[&](QWidget* w) {
        // OK and then Cancel in one step, so the cancel comes right after the batch starts.
        DialogButton(true)(w);
        DialogButton(false)(w);
    }}));
    ASSERT_TRUE(Pump([&] { return !DialogOpen(); }));
    watch.stop();
    EXPECT_FALSE(tab->GetConfigUILogic()->IsBusy());

    const std::string cancelling
        = Lang(L"devices are canceled configuration template ") + stem + "IPC.xml" + Lang(L", please wait......");
    ASSERT_FALSE(seen.empty());
    for (const Seen& s : seen) {
        EXPECT_EQ(s.label, cancelling);
        EXPECT_TRUE(s.animation);
    }
    // Reports came while the dialog stayed open, and it closed only after the last one.
    EXPECT_GT(seen.back().marks, seen.front().marks);
    // Only kMaxQueued jobs were posted before the stop; the other checked devices never got one.
    EXPECT_EQ(tab->GetConfigUILogic()->PostedCount(), CTemplateConfigUILogic::kMaxQueued);
    // The posted jobs end at the stop, before anything is applied: the first one, cancelled
    // in its login, asks nothing more, the others do not log in.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Mark(Ip(i)), i < CTemplateConfigUILogic::kMaxQueued ? "error" : "") << i;
    for (int i = 1; i < 7; ++i)
        EXPECT_TRUE(fleet->emu.Calls("login", i).empty()) << i;
    for (const char* op : {"getConfigByType", "setConfigByType", "transmitJson"})
        EXPECT_TRUE(fleet->emu.Calls(op, 0).empty()) << op;
}

TEST_F(UsingTabEmuTest, ANewSearchWhileReportsArePendingMarksNothingNew)
{
    ASSERT_NO_FATAL_FAILURE(StartFleet(3));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fleet->emu.InjectFault(i, "login", "delay", 0, 200));
    Check({Ip(0), Ip(1), Ip(2)});
    bool refilled = false;
    ASSERT_TRUE(ApplyWith({[&](QWidget* w) {
        DialogButton(true)(w);
        // The list empties the tree for a new search and the same devices come again,
        // into new items (freed memory may well be reused for them).
        page->ClearDeviceTree();
        for (int i = 0; i < 3; ++i) {
            const DEVICE_SEARCH_INFO& rec = host->list->GetDeviceList()[size_t(i)]->stuSearchInfo;
            page->AddDevice(&rec, false, i);
        }
        refilled = true;
    }}));
    // Waits until the rebuild has happened, the dialog has closed and the logic is idle, all
    // together.
    ASSERT_TRUE(Pump([&] { return refilled && !DialogOpen() && !tab->GetConfigUILogic()->IsBusy(); }));
    EXPECT_EQ(Shape(), "IPC: " + Ip(0) + " " + Ip(1) + " " + Ip(2));
    EXPECT_EQ(Marked(), 0);
    // The new items are known by new numbers, whatever memory they got.
    for (int i = 0; i < 3; ++i)
        for (const auto& job : tab->GetConfigUILogic()->Jobs())
            EXPECT_NE(tab->ItemHandle(Item(Ip(i))), job->hTreeItem) << i;
    // Every job ended and its late report was dropped.
    for (const auto& job : tab->GetConfigUILogic()->Jobs())
        EXPECT_TRUE(job->bEnded) << job->strIp;
    // The new items have no result to open.
    POINT at{0, 0};
    tab->OnItemDbClick(Item(Ip(0)), at);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace

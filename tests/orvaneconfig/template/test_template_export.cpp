// The export screen of the template manager tab inside the running main frame, filled by
// the frame's own device list from a search of an emulated fleet, driven as a user drives
// it: the filter box and button, clicks on the tree, the use button, the progress dialog
// and the message boxes answered. Ends with the whole road: a DVR exported into the DVR
// form, saved, and applied to two other DVRs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "FrameTestKit.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "TemplateConfigUILogic.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateKindForm.h"
#include "TemplateLoadEventImp.h"
#include "TemplateProgressDlg.h"
#include "TemplateTreeEventImp.h"
#include "TempletOptionDlg.h"
#include "emu_fixture.h"
#include "modal_script.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"
#include "template_apply_fixture.h"
#include "template_roundtrip_kit.h"

using modaltest::ModalScript;

namespace {

ShellTestApp* g_app = nullptr;
const char kPassword[] = "admin123";

// The fleet: the range search covers the first seven; the last one is for a manual add.
enum Device { NVR0, SD1, IPC2, DVR3, DVR4, DVR5, OTHER6, IPC7, kDevices };
constexpr int kSearched = 7;

template <class Ctrl> QWidget* W(Ctrl* ctrl)
{
    return dynamic_cast<QWidget*>(ctrl);
}

template <class Ctrl> void Click(Ctrl* ctrl)
{
    QWidget* w = dynamic_cast<QWidget*>(ctrl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

template <class Ctrl> bool Visible(Ctrl* ctrl)
{
    QWidget* w = dynamic_cast<QWidget*>(ctrl);
    return w && w->isVisible();
}

class ExportInFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShellInShotLanguage();
        ASSERT_TRUE(fleet.started);
        Json::Value other;
        other["type"] = "Encoder-E4"; // of no family
        ASSERT_TRUE(fleet.emu.Set(OTHER6, other));

        frame = CMainFrameEventImp::Create();
        window = static_cast<QWidget*>(frame->GetUIWnd());
        window->installEventFilter(&catcher);
        list = frame->GetDeviceListUILogic();
        ASSERT_TRUE(PumpUntil([&] { return !list->IsSearching(); }, 15000));
        // The search settings' account is the fleet's (the frame set its own defaults).
        CConfigRegistry& cfg = CConfigRegistry::Instance();
        savedUser = cfg.User;
        savedPassword = cfg.LoginPassword;
        saved = true;
        cfg.User = L"admin";
        cfg.LoginPassword = QString(kPassword).toStdWString();
        frame->SetSearchRange(SF_SEARCH_IPRANGE, kSearched, fleet.Ip(0));
        frame->RefreshSearch();
        ASSERT_TRUE(PumpUntil([&] { return list->IsSearching(); }, 5000));
        ASSERT_TRUE(PumpUntil([&] { return list->GetDeviceList().size() == size_t(kSearched) && !list->IsSearching(); },
                              15000));
        ASSERT_EQ(frame->SwitchPage(6), 1);
        page = frame->GetTemplateEventImp();
        tab = page->GetTemplateEdit();
        screen = tab->GetTemplateLoad();
        ASSERT_TRUE(screen);
        tree = screen->GetTree();
        ASSERT_TRUE(tree);
    }
    void TearDown() override
    {
        script.reset();
        for (const QString& f : made)
            QFile::remove(f);
        if (saved) {
            CConfigRegistry::Instance().User = savedUser;
            CConfigRegistry::Instance().LoginPassword = savedPassword;
        }
        tree.reset();
        screen.reset();
        tab.reset();
        page.reset();
        QXNet_Cleanup(); // no callback may reach a frame that is gone
        frame.reset();
    }

    QTreeWidget* Tree() const { return dynamic_cast<QTreeWidget*>(tree->GetTreeCtrl()); }
    QLineEdit* FilterBox() const { return dynamic_cast<QLineEdit*>(tree->GetFilterEdit()); }
    // The tree as "group address" lines, groups and devices in their order.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> out;
        QTreeWidget* t = Tree();
        for (int g = 0; g < t->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = t->topLevelItem(g);
            for (int d = 0; d < group->childCount(); ++d)
                out.push_back(group->text(0).toStdString() + " " + group->child(d)->text(0).toStdString());
        }
        return out;
    }
    std::vector<std::string> Lines(std::initializer_list<std::pair<const char*, int>> devices)
    {
        std::vector<std::string> out;
        for (const auto& d : devices)
            out.push_back(std::string(d.first) + " " + fleet.Ip(d.second));
        return out;
    }
    // Every device of the search that the screen lists, by group.
    std::vector<std::string> WholeFleet()
    {
        return Lines({{"IPC", IPC2}, {"DVR", DVR3}, {"DVR", DVR4}, {"DVR", DVR5}, {"NVR", NVR0}, {"PTZ", SD1}});
    }
    void ClickRow(const QString& text)
    {
        QTreeWidget* t = Tree();
        t->expandAll();
        QApplication::processEvents();
        const QList<QTreeWidgetItem*> found = t->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        const QRect row = t->visualItemRect(found.front());
        ASSERT_TRUE(row.isValid());
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 40, row.center().y()));
    }
    void ClickDevice(int device) { ClickRow(QString::fromStdString(fleet.Ip(device))); }
    // Types into the filter box and applies it with the button or Enter.
    void TypeFilter(const QString& text, bool byEnter)
    {
        QLineEdit* e = FilterBox();
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        if (byEnter)
            QTest::keyClick(e, Qt::Key_Return);
        else
            Click(tree->GetFilterButton());
    }
    // New, OK on "Export template from device?": the export screen.
    void OpenExportScreen()
    {
        ASSERT_TRUE(ClickWith(tab->GetNewButton(), {Press(Qt::Key_Return)}));
        ASSERT_TRUE(Said("Export template from device?"));
        ASSERT_EQ(tab->IsEditing(), CTemplateEditEventImp::EDITOR_EXPORT);
    }
    template <class Ctrl> bool ClickWith(Ctrl* ctrl, std::vector<ModalScript::Step> steps)
    {
        script = std::make_unique<ModalScript>(std::move(steps));
        Click(ctrl);
        QApplication::processEvents();
        return script->Done();
    }
    static ModalScript::Step Press(Qt::Key key) { return ModalScript::Press(key); }
    // Clicks a button of the export dialog.
    ModalScript::Step DialogButton(bool ok)
    {
        auto dlg = screen->GetApplyDialog();
        return [dlg, ok](QWidget*) { Click(ok ? dlg->GetOkButton() : dlg->GetCancelButton()); };
    }
    static std::string Tr(const wchar_t* key) { return QString::fromWCharArray(GetLangText(key)).toStdString(); }
    std::string Question(int device) { return Tr(L"Export template from ") + fleet.Ip(device) + Tr(L", continue?"); }
    bool Said(const char* text) const
    {
        const std::wstring key = QString::fromUtf8(text).toStdWString();
        return script
            && modaltest::Contains(script->texts, QString::fromWCharArray(GetLangText(key.c_str())).toStdString());
    }
    size_t Calls(const char* op, int device) { return fleet.emu.Calls(op, device).size(); }
    // Types a name of this run into the name box and saves through Save As with OK; the file.
    QString SaveUnderName(const QString& stem)
    {
        const QString name = QString("%1 %2").arg(stem).arg(getpid());
        const QString file = QString::fromStdWString(SFGetAppPath()) + "/" + name + ".xml";
        made.push_back(file);
        auto* nameBox = dynamic_cast<QLineEdit*>(tab->GetNameBox());
        nameBox->setFocus();
        QTest::keyClicks(nameBox, name);
        auto saveAs = tab->GetSaveAsDialog();
        EXPECT_TRUE(ClickWith(tab->GetSaveAsButton(), {[saveAs](QWidget*) { Click(saveAs->GetOkButton()); }}));
        EXPECT_TRUE(QFile::exists(file));
        return file;
    }

    emutest::Fleet fleet{kDevices, {"NVR", "SD", "IPC", "DVR", "DVR", "DVR", "IPC", "IPC"}};
    std::shared_ptr<CMainFrameEventImp> frame;
    QWidget* window = nullptr;
    std::shared_ptr<CDeviceListUILogic> list;
    std::shared_ptr<CTemplateEventImp> page;
    std::shared_ptr<CTemplateEditEventImp> tab;
    std::shared_ptr<CTemplateLoadEventImp> screen;
    std::shared_ptr<CTemplateTreeEventImp> tree;
    MessageCatcher catcher;
    std::unique_ptr<ModalScript> script;
    std::wstring savedUser, savedPassword;
    bool saved = false;
    std::vector<QString> made;
};

TEST_F(ExportInFrame, TheScreenListsTheSearchAndFilters)
{
    OpenExportScreen();
    EXPECT_TRUE(Visible(screen->GetView()));
    EXPECT_TRUE(Visible(tree->GetView()));
    EXPECT_FALSE(Visible(tab->GetSaveAsButton()));
    wchar_t use[64] = {};
    tab->GetUseButton()->GetWindowTextW(use, 63);
    EXPECT_EQ(QString::fromWCharArray(use), QString::fromWCharArray(GetLangText(L"Export Template")));
    // The column (12, 10)-(262, H - 10); a view takes its rectangle inclusively.
    const QRect column = W(tree->GetView())->geometry();
    EXPECT_EQ(column, QRect(QPoint(12, 10), QPoint(262, W(screen->GetView())->height() - 10)));
    // Found devices arrive unfiltered; the device of no family never.
    EXPECT_EQ(Listing(), WholeFleet());

    const std::string base = fleet.Ip(0).substr(0, fleet.Ip(0).rfind('.') + 1);
    const struct {
        QString typed;
        bool byEnter;
        std::vector<std::string> listed;
    } cases[] = {
        {"nvr", false, Lines({{"NVR", NVR0}})},
        {"Dvr", true, Lines({{"DVR", DVR3}, {"DVR", DVR4}, {"DVR", DVR5}})},
        {"ptz", false, Lines({{"PTZ", SD1}})},
        {"IPC", true, Lines({{"IPC", IPC2}})},
        // Not a family's name: a piece of the type or of the address.
        {"vr", false, Lines({{"DVR", DVR3}, {"DVR", DVR4}, {"DVR", DVR5}, {"NVR", NVR0}})},
        {QString::fromStdString(base), true, WholeFleet()},
        {QString::fromStdString(fleet.Ip(DVR4)), false, Lines({{"DVR", DVR4}})},
        {"encoder", true, {}}, // passes the test, but its device belongs to no family
        {"", false, WholeFleet()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.byEnter ? " (Enter)" : " (button)"));
        TypeFilter(c.typed, c.byEnter);
        EXPECT_TRUE(PumpUntil([&] { return Listing() == c.listed; }, 5000));
        EXPECT_EQ(Listing(), c.listed);
        EXPECT_EQ(screen->GetFilter(), c.typed.toUpper().toStdString());
    }
    // 70 characters are applied as their first 63.
    const QString longText = QString("abcdefghij").repeated(7);
    TypeFilter(longText, false);
    EXPECT_TRUE(PumpUntil([&] { return Listing().empty(); }, 5000));
    EXPECT_EQ(screen->GetFilter(), longText.left(63).toUpper().toStdString());
    EXPECT_TRUE(catcher.messages.empty());
}

TEST_F(ExportInFrame, GroupsStayInTheirOrderWhateverArrivesFirst)
{
    screen->ClearDeviceTree();
    ASSERT_TRUE(Listing().empty());
    // NVR, PTZ, IPC, DVR, as a search may bring them.
    for (Device device : {NVR0, SD1, IPC2, DVR3}) {
        for (const DEVICE_INFO_PTR& d : list->GetDeviceList())
            if (fleet.Ip(device) == d->stuSearchInfo.szIP)
                screen->InsertDevice(d);
    }
    std::vector<std::string> groups;
    for (int g = 0; g < Tree()->topLevelItemCount(); ++g)
        groups.push_back(Tree()->topLevelItem(g)->text(0).toStdString());
    EXPECT_EQ(groups, (std::vector<std::string>{"IPC", "DVR", "NVR", "PTZ"}));
    EXPECT_EQ(Listing(), Lines({{"IPC", IPC2}, {"DVR", DVR3}, {"NVR", NVR0}, {"PTZ", SD1}}));
}

TEST_F(ExportInFrame, OnlyADeviceNodeSelects)
{
    OpenExportScreen();
    const std::string device = fleet.Ip(DVR4);
    const struct {
        const char* what;
        std::vector<QString> clicks;
        bool asks; // the dialog comes up instead of the message
    } cases[] = {
        {"nothing", {}, false},
        {"a group", {"DVR"}, false},
        {"a device, then a group", {QString::fromStdString(device), "IPC"}, false},
        {"a group, then a device", {"NVR", QString::fromStdString(device)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& row : c.clicks)
            ASSERT_NO_FATAL_FAILURE(ClickRow(row));
        // Cancel while the dialog asks closes it at once; Return answers a message box.
        ASSERT_TRUE(ClickWith(tab->GetUseButton(), {c.asks ? DialogButton(false) : Press(Qt::Key_Return)}));
        ASSERT_EQ(script->texts.size(), 1u);
        if (c.asks) {
            EXPECT_TRUE(modaltest::Contains(script->texts, Question(DVR4)));
            EXPECT_FALSE(Said("Please select one device."));
        } else {
            EXPECT_TRUE(Said("Please select one device."));
        }
        EXPECT_FALSE(Visible(screen->GetApplyDialog()->GetDialog()));
        EXPECT_EQ(screen->IsExporting(), 0);
    }
    EXPECT_EQ(Calls("login", DVR4), 0u) << "nothing was exported";
}

TEST_F(ExportInFrame, ANewSearchEmptiesTheTreeAndTheSelectionAndFiltersWaitForIt)
{
    OpenExportScreen();
    TypeFilter("nvr", false);
    ASSERT_TRUE(PumpUntil([&] { return Listing() == Lines({{"NVR", NVR0}}); }, 5000));
    ASSERT_NO_FATAL_FAILURE(ClickDevice(NVR0));
    ASSERT_TRUE(tree->GetSelectedDevice());

    frame->RefreshSearch();
    EXPECT_TRUE(Listing().empty());
    EXPECT_TRUE(FilterBox()->text().isEmpty());
    EXPECT_FALSE(tree->GetSelectedDevice());
    ASSERT_TRUE(PumpUntil([&] { return list->IsSearching(); }, 5000));
    // While it runs the filter is refused and kept.
    script = std::make_unique<ModalScript>(std::vector<ModalScript::Step>{Press(Qt::Key_Return)});
    TypeFilter("ipc", true);
    EXPECT_TRUE(script->Done());
    EXPECT_TRUE(Said("Searching,please wait..."));
    EXPECT_EQ(screen->GetFilter(), "NVR");
    // The devices it finds come in as they arrive, without the filter.
    ASSERT_TRUE(PumpUntil([&] { return !list->IsSearching() && list->GetDeviceList().size() == size_t(kSearched); },
                          15000));
    EXPECT_TRUE(PumpUntil([&] { return Listing() == WholeFleet(); }, 5000));
    EXPECT_FALSE(tree->GetSelectedDevice()) << "until a device node is clicked again";
    ASSERT_NO_FATAL_FAILURE(ClickDevice(IPC2));
    ASSERT_TRUE(tree->GetSelectedDevice());
    EXPECT_EQ(std::string(tree->GetSelectedDevice()->stuSearchInfo.szIP), fleet.Ip(IPC2));
}

TEST_F(ExportInFrame, AFailedLoginSaysExportFailed)
{
    Json::Value state, admin;
    admin["user"] = "admin";
    admin["password"] = "other-pass9";
    state["users"].append(admin);
    ASSERT_TRUE(fleet.emu.Set(DVR4, state));
    OpenExportScreen();
    ASSERT_NO_FATAL_FAILURE(ClickDevice(DVR4));
    ASSERT_TRUE(ClickWith(tab->GetUseButton(), {DialogButton(true), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("Export template failed"));
    EXPECT_EQ(script->texts.size(), 2u);
    EXPECT_EQ(Calls("login", DVR4), 1u);
    EXPECT_FALSE(Visible(screen->GetApplyDialog()->GetDialog()));
    EXPECT_EQ(screen->IsExporting(), 0);
    EXPECT_EQ(tab->IsEditing(), CTemplateEditEventImp::EDITOR_EXPORT) << "the manager is not touched";
}

TEST_F(ExportInFrame, CancelDuringASlowExportShowsNothingAndFiltersWaitForIt)
{
    Json::Value match;
    match["name"] = "VideoColor";
    ASSERT_TRUE(fleet.emu.InjectFault(DVR4, "getConfig", "delay", 0, 3000, 1, match));
    OpenExportScreen();
    ASSERT_NO_FATAL_FAILURE(ClickDevice(DVR4));
    fleet.emu.ClearLog();
    auto readStarted = [&] {
        for (const Json::Value& e : fleet.emu.Calls("getConfig", DVR4))
            if (e["args"]["name"].asString() == "VideoColor")
                return true;
        return false;
    };
    std::string filterWhileRunning;
    auto dlg = screen->GetApplyDialog();
    ASSERT_FALSE(ClickWith(tab->GetUseButton(),
                           {
                               [&](QWidget*) {
                                   Click(dlg->GetOkButton());
                                   ASSERT_TRUE(PumpUntil(readStarted, 10000));
                                   ASSERT_EQ(screen->IsExporting(), 1);
                                   // The filter box is refused while the export runs.
                                   TypeFilter("dvr", true);
                                   filterWhileRunning = screen->GetFilter();
                               },
                               Press(Qt::Key_Return), // on "Getting,please wait..."
                               DialogButton(false), // Cancel, back on the dialog
                               Press(Qt::Key_Return), // a box after the cancel: there must be none
                           }));
    EXPECT_TRUE(Said("Getting,please wait..."));
    EXPECT_EQ(filterWhileRunning, "");
    // The dialog, the refusal, the dialog again: nothing after the cancel.
    EXPECT_EQ(script->texts.size(), 3u);
    EXPECT_FALSE(Visible(dlg->GetDialog()));
    EXPECT_EQ(screen->IsExporting(), 0);
    EXPECT_EQ(tab->IsEditing(), CTemplateEditEventImp::EDITOR_EXPORT);
    // The read answered late and well, the device was logged out; its result was dropped.
    EXPECT_EQ(Calls("logout", DVR4), 1u);
    EXPECT_EQ(Calls("transmitJson", DVR4), 0u) << "nothing was read after the cancel";
    EXPECT_TRUE(catcher.messages.empty());
}

// A manual add finishing while the dialog asks refills the lists and empties the tree's
// selection: OK then closes the dialog and asks for a device instead of exporting nothing.
TEST_F(ExportInFrame, ASelectionEmptiedWhileTheDialogAsksIsSaid)
{
    OpenExportScreen();
    ASSERT_NO_FATAL_FAILURE(ClickDevice(DVR3));
    auto dlg = screen->GetApplyDialog();
    fleet.emu.ClearLog();
    ASSERT_TRUE(ClickWith(tab->GetUseButton(),
                          {
                              [&](QWidget*) {
                                  frame->StartManualAddSearch(fleet.Ip(IPC7));
                                  ASSERT_TRUE(PumpUntil(
                                      [&] { return list->GetDeviceList().size() == size_t(kSearched + 1); }, 10000));
                                  ASSERT_FALSE(tree->GetSelectedDevice());
                                  Click(dlg->GetOkButton());
                              },
                              Press(Qt::Key_Return),
                          }));
    EXPECT_TRUE(modaltest::Contains(script->texts, Question(DVR3)));
    EXPECT_TRUE(Said("Please select one device."));
    EXPECT_FALSE(Visible(dlg->GetDialog()));
    EXPECT_EQ(screen->IsExporting(), 0);
    PumpFor(200);
    EXPECT_EQ(Calls("login", DVR3), 0u);
    // The refilled tree holds the added device too.
    EXPECT_TRUE(PumpUntil([&] { return Listing().size() == WholeFleet().size() + 1; }, 5000));
}

// An export started after another template was open takes none of its name: Save As and
// Using Template refuse the empty name instead of offering that template's file, which
// keeps its content.
TEST_F(ExportInFrame, AnExportAfterAnOpenTemplateKeepsNoneOfItsName)
{
    ASSERT_TRUE(ClickWith(tab->GetNewButton(), {Press(Qt::Key_Escape)}));
    ASSERT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_IPC);
    const QString file = SaveUnderName("TplWalk");
    ASSERT_TRUE(QFile::exists(file));
    auto* nameBox = dynamic_cast<QLineEdit*>(tab->GetNameBox());
    const QString name = nameBox->text();
    ASSERT_FALSE(ClickWith(tab->GetReturnButton(), {Press(Qt::Key_Escape)})) << "saved: no question";
    // Opened again through the load dialog, then closed.
    auto load = tab->GetLoadDialog();
    ASSERT_TRUE(ClickWith(tab->GetLoadButton(), {[load, file](QWidget*) {
                              auto* e = dynamic_cast<QLineEdit*>(load->GetPathEdit());
                              e->selectAll();
                              QTest::keyClick(e, Qt::Key_Delete);
                              QTest::keyClicks(e, file);
                              Click(load->GetOkButton());
                          }}));
    ASSERT_EQ(nameBox->text(), name);
    ASSERT_FALSE(ClickWith(tab->GetReturnButton(), {Press(Qt::Key_Escape)}));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();

    OpenExportScreen();
    ASSERT_NO_FATAL_FAILURE(ClickDevice(DVR3));
    EXPECT_FALSE(ClickWith(tab->GetUseButton(), {DialogButton(true), Press(Qt::Key_Return)}));
    ASSERT_EQ(tab->IsEditing(), CTemplateEditEventImp::EDITOR_OPEN);
    ASSERT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_DVR);
    ASSERT_EQ(nameBox->text(), QString()) << "the exported template has no name yet";
    for (CSFButton* button : {tab->GetSaveAsButton(), tab->GetUseButton()}) {
        ASSERT_TRUE(ClickWith(button, {Press(Qt::Key_Return)}));
        EXPECT_TRUE(Said("The Template Name can't be empty."));
        EXPECT_EQ(script->texts.size(), 1u) << "no path dialog, no overwrite question";
    }
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before) << "the IPC template is untouched";
}

// The whole road: New, OK; a DVR exported into the DVR form; saved; applied to two other
// DVRs, which then hold the source's values in everything the apply writes.
TEST_F(ExportInFrame, ADVRExportedSavedAndAppliedMakesTwoOtherDVRsEqual)
{
    const int source = DVR3;
    const std::vector<int> targets = {DVR4, DVR5};
    const int profile = 2; // switch mode 4: always the "Normal" profile
    for (int device : {source, int(DVR4), int(DVR5)}) {
        Json::Value clock;
        clock["clock"] = "2031-05-06 12:00:00";
        clock["clockFrozen"] = true;
        ASSERT_TRUE(fleet.emu.Set(device, clock));
    }
    const std::string p = "/" + std::to_string(profile);
    ASSERT_NO_FATAL_FAILURE(roundtrip::ChangeImages(fleet.emu, source, [&](Json::Value& ch) {
        ch["1301" + p]["brightness"] = 61, ch["1301" + p]["contrast"] = 42;
        ch["1301" + p]["saturation"] = 37, ch["1301" + p]["gammaHue"] = 55;
        ch["1309" + p]["mode"] = 4, ch["1309" + p]["hlcLevel"] = 80;
        ch["1316" + p]["mode"] = 2;
        ch["1300"]["mode"] = 4;
    }));
    // Channel 0 saved from the configuration window on the source, other values on the targets.
    ASSERT_NO_FATAL_FAILURE(roundtrip::CommitEncode(fleet.Ip(source), kPassword, 10, 0));
    for (int t : targets)
        ASSERT_NO_FATAL_FAILURE(roundtrip::CommitEncode(fleet.Ip(t), kPassword, 20, 1));
    const Json::Value src = fleet.emu.Device(source);
    const Json::Value wantImages = roundtrip::WrittenImages(src["images"][0], profile, false);
    const Json::Value wantMain = roundtrip::WrittenMembers(src["encodes"][0]["MainFormat"][0], false);
    const Json::Value wantExtra = roundtrip::WrittenMembers(src["encodes"][0]["ExtraFormat"][0], true);
    for (int t : targets) {
        const Json::Value before = fleet.emu.Device(t);
        ASSERT_NE(roundtrip::WrittenImages(before["images"][0], profile, false), wantImages) << "apart at first";
        ASSERT_NE(roundtrip::WrittenMembers(before["encodes"][0]["MainFormat"][0], false), wantMain);
    }

    // New, OK: the fleet by group; "nvr" leaves the NVR.
    OpenExportScreen();
    EXPECT_EQ(Listing(), WholeFleet());
    TypeFilter("nvr", false);
    EXPECT_TRUE(PumpUntil([&] { return Listing() == Lines({{"NVR", NVR0}}); }, 5000));
    TypeFilter("", true);
    ASSERT_TRUE(PumpUntil([&] { return Listing() == WholeFleet(); }, 5000));
    const bool shots = modaltest::ShotsWanted();
    if (shots) {
        SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
        ASSERT_NO_FATAL_FAILURE(ClickDevice(source));
        QApplication::processEvents();
        modaltest::InSuiteLanguage([&](const QString& s) { modaltest::Shot(window, "tpl_export_screen" + s); });
    }

    // The DVR exported: the dialog runs its three steps and the DVR form opens with its values.
    ASSERT_NO_FATAL_FAILURE(ClickDevice(source));
    auto dlg = screen->GetApplyDialog();
    // A box after a good export would be answered by the second step: there must be none.
    EXPECT_FALSE(ClickWith(tab->GetUseButton(), {DialogButton(true), Press(Qt::Key_Return)}));
    auto* bar = dynamic_cast<QProgressBar*>(dlg->GetProgress());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3) << "the worker's three steps";
    EXPECT_EQ(script->texts.size(), 1u) << "no message after a good export";
    EXPECT_FALSE(Visible(dlg->GetDialog()));
    ASSERT_EQ(tab->IsEditing(), CTemplateEditEventImp::EDITOR_OPEN);
    ASSERT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_DVR);
    std::shared_ptr<CTemplateKindForm> form = tab->GetForm(CTemplateEditEventImp::KIND_DVR);
    EXPECT_TRUE(Visible(form->GetView()));
    EXPECT_FALSE(Visible(screen->GetView()));
    tagTEMPLATEINFO shown{};
    ASSERT_TRUE(form->ReadForm(&shown));
    EXPECT_EQ(shown.stuColor.nBrightness, 61);
    EXPECT_EQ(shown.stuColor.nContrast, 42);
    EXPECT_EQ(shown.stuColor.nSaturation, 37);
    EXPECT_EQ(shown.stuColor.nHue, 55);
    EXPECT_EQ(shown.stuEncode.nMainFrameRate, 10);
    EXPECT_EQ(shown.stuEncode.nMainBitRateControl, 0);
    EXPECT_EQ(shown.stuEncode.nMainBitRate, src["encodes"][0]["MainFormat"][0]["Video"]["BitRate"].asInt());
    if (shots)
        modaltest::InSuiteLanguage([&](const QString& s) { modaltest::Shot(window, "tpl_export_dvr_form" + s); });

    // Saved under a name of this run.
    const QString file = SaveUnderName("TplExport");
    ASSERT_TRUE(QFile::exists(file));

    // Applied to the two other DVRs.
    auto owner = std::make_shared<applytest::RecordingOwner>();
    std::shared_ptr<CTemplateConfigUILogic> apply = CTemplateConfigUILogic::Create(owner);
    apply->SetTemplatePath(file.toStdString());
    for (int t : targets)
        apply->AddJob(37777, fleet.Ip(t).c_str(), "admin", kPassword, fleet.Mac(t).c_str(), t, 0);
    apply->StartConfig();
    ASSERT_TRUE(PumpUntil([&] { return !apply->IsBusy(); }, 60000));
    for (int t : targets) {
        SCOPED_TRACE("device " + std::to_string(t));
        EXPECT_EQ(applytest::Flags(apply->GetResult(t)), std::vector<unsigned>{TEMPLATE_APPLY_SUCCESS});
        const Json::Value after = fleet.emu.Device(t);
        const int channels = int(after["images"].size());
        ASSERT_GE(channels, 1);
        for (int ch = 0; ch < channels; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            EXPECT_EQ(roundtrip::WrittenImages(after["images"][ch], profile, false), wantImages);
            EXPECT_EQ(roundtrip::WrittenMembers(after["encodes"][ch]["MainFormat"][0], false), wantMain);
            EXPECT_EQ(roundtrip::WrittenMembers(after["encodes"][ch]["ExtraFormat"][0], true), wantExtra);
        }
    }
}

} // namespace

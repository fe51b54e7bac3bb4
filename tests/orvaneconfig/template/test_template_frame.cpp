// The template page and its manager tab inside the running main frame, driven as a user
// drives them: clicks on the page's buttons, typing into the name box, and the message
// boxes, path dialogs and choosers answered. Templates go to the application folder under
// names of this run, removed afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../search/card_namespace.h"
#include "FrameTestKit.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "TemplateEditEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateFormKit.h"
#include "TemplateKindForm.h"
#include "TemplateUsingEventImp.h"
#include "emu_fixture.h"
#include "home/SearchDevEventImp.h"
#include "login/UserSearchSettingEventImp.h"
#include "search/DeviceListUILogic.h"
#include "TemplateXmlReader.h"
#include "TempletOptionDlg.h"
#include "modal_script.h"
#include "template_tree_kit.h"
#include "qxnetsdk.h"

using modaltest::ModalScript;

namespace {

ShellTestApp* g_app = nullptr;

using tpltree::ClickOn;
using tpltree::W;

template <class Ctrl> bool Shown(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    return w && w->isVisible();
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

class TemplateInFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
        // German for screenshots (ORV_SHOT_LANG=1); the texts load on first use.
        g_nLangIndex = qgetenv("ORV_SHOT_LANG") == "1" ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(BeforeFrame());
        frame = CMainFrameEventImp::Create();
        QWidget* window = static_cast<QWidget*>(frame->GetUIWnd());
        window->installEventFilter(&catcher);
        ASSERT_EQ(frame->SwitchPage(6), 1);
        page = frame->GetTemplateEventImp();
        ASSERT_TRUE(page);
        tab = page->GetTemplateEdit();
        ASSERT_TRUE(tab);
        // The frame searches as it starts, and a hand-over is refused while a search runs.
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
        appDir = QString::fromStdWString(SFGetAppPath());
        stem = QString("TplTest %1 ").arg(getpid());
    }
    // What must exist before the frame starts (its search finds devices at once).
    virtual void BeforeFrame() {}
    void TearDown() override
    {
        script.reset();
        for (const QString& f : made) {
            QFile::remove(f);
            QDir(f).removeRecursively();
        }
        tab.reset();
        page.reset();
        QXNet_Cleanup(); // no callback may reach a frame that is gone
        frame.reset();
    }
    // A template name of this run, and its file in the application folder.
    QString Name(const QString& tail)
    {
        const QString name = stem + tail;
        made.push_back(FileOf(name));
        return name;
    }
    QString FileOf(const QString& name) const { return appDir + "/" + name + ".xml"; }
    QLineEdit* NameBox() const { return dynamic_cast<QLineEdit*>(tab->GetNameBox()); }
    void TypeName(const QString& name)
    {
        QLineEdit* e = NameBox();
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        // Letters outside Latin-1 come from an input method, as the user's IME commits them.
        for (const QChar c : name) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(e, QString(c));
                continue;
            }
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(e, &commit);
        }
    }
    // Clicks ctrl while script answers what opens; true when every step ran.
    template <class Ctrl> bool ClickWith(Ctrl* ctrl, std::vector<ModalScript::Step> steps)
    {
        script = std::make_unique<ModalScript>(std::move(steps));
        ClickOn(ctrl);
        QApplication::processEvents();
        return script->Done();
    }
    // Clicks ctrl and tells whether a modal window came up (it is closed with Escape).
    template <class Ctrl> bool AskedOn(Ctrl* ctrl) { return ClickWith(ctrl, {Press(Qt::Key_Escape)}); }
    static ModalScript::Step Press(Qt::Key key) { return ModalScript::Press(key); }
    // In a path dialog: the path box's text is checked, then OK or Cancel clicked.
    ModalScript::Step PathDialog(const std::shared_ptr<CTempletOptionDlg>& dlg, bool ok, std::string* shown = nullptr)
    {
        return [dlg, ok, shown](QWidget*) {
            if (shown)
                *shown = dynamic_cast<QLineEdit*>(dlg->GetPathEdit())->text().toStdString();
            ClickOn(ok ? dlg->GetOkButton() : dlg->GetCancelButton());
        };
    }
    ModalScript::Step TypePathAndOk(const std::shared_ptr<CTempletOptionDlg>& dlg, const QString& path)
    {
        return [dlg, path](QWidget*) {
            auto* e = dynamic_cast<QLineEdit*>(dlg->GetPathEdit());
            e->selectAll();
            QTest::keyClick(e, Qt::Key_Delete);
            QTest::keyClicks(e, path);
            ClickOn(dlg->GetOkButton());
        };
    }
    // The message in the language of the run.
    bool Said(const char* text) const
    {
        const std::wstring key = QString::fromUtf8(text).toStdWString();
        return script && modaltest::Contains(script->texts, Utf8(QString::fromWCharArray(GetLangText(key.c_str()))));
    }
    // New, Cancel on the export question: an empty IPC template.
    void OpenEmptyTemplate()
    {
        ASSERT_TRUE(ClickWith(tab->GetNewButton(), {Press(Qt::Key_Escape)}));
        ASSERT_TRUE(Said("Export template from device?"));
        ASSERT_EQ(tab->IsEditing(), 1);
    }
    tagTEMPLATEINFO FileRecord(const QString& file)
    {
        tagTEMPLATEINFO r{};
        CTemplateXmlReader reader(Utf8(file));
        EXPECT_EQ(reader.ReadTemplate(&r), 1);
        return r;
    }

    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<CTemplateEventImp> page;
    std::shared_ptr<CTemplateEditEventImp> tab;
    MessageCatcher catcher;
    std::unique_ptr<ModalScript> script;
    QString appDir, stem;
    std::vector<QString> made;
};

TEST_F(TemplateInFrame, StartingChoiceAndTheNewEmptyTemplate)
{
    EXPECT_TRUE(Shown(tab->GetLoadButton()));
    EXPECT_TRUE(Shown(tab->GetNewButton()));
    EXPECT_FALSE(Shown(tab->GetSaveAsButton()));
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 1);
    EXPECT_EQ(page->GetApplyTabButton()->GetCheck(), 0);
    OpenEmptyTemplate();
    EXPECT_FALSE(Shown(tab->GetLoadButton()));
    for (int kind : {0, 1, 2, 3})
        EXPECT_TRUE(Shown(tab->GetKindButton(kind))) << kind;
    EXPECT_FALSE(Shown(tab->GetKindButton(CTemplateEditEventImp::KIND_OTHER)));
    EXPECT_EQ(tab->GetKindButton(CTemplateEditEventImp::KIND_IPC)->GetCheck(), 1);
    EXPECT_TRUE(Shown(tab->GetForm(CTemplateEditEventImp::KIND_IPC)->GetView()));
    EXPECT_FALSE(Shown(tab->GetForm(CTemplateEditEventImp::KIND_SD)->GetView()));
    EXPECT_TRUE(NameBox()->text().isEmpty());
    for (CSFButton* b : {tab->GetSaveAsButton(), tab->GetUseButton(), tab->GetReturnButton()})
        EXPECT_TRUE(Shown(b));

    // One kind is always checked; clicking another moves the check and the form.
    ClickOn(tab->GetKindButton(CTemplateEditEventImp::KIND_IPC));
    EXPECT_EQ(tab->GetKindButton(CTemplateEditEventImp::KIND_IPC)->GetCheck(), 1);
    ClickOn(tab->GetKindButton(CTemplateEditEventImp::KIND_DVR));
    EXPECT_EQ(tab->GetKindButton(CTemplateEditEventImp::KIND_IPC)->GetCheck(), 0);
    EXPECT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_DVR);
    EXPECT_TRUE(Shown(tab->GetForm(CTemplateEditEventImp::KIND_DVR)->GetView()));
    EXPECT_FALSE(Shown(tab->GetForm(CTemplateEditEventImp::KIND_IPC)->GetView()));

    // Leaving the page and coming back shows the starting choice, with no question.
    ASSERT_EQ(frame->SwitchPage(0), 1);
    ASSERT_EQ(frame->SwitchPage(6), 1);
    EXPECT_EQ(tab->IsEditing(), 0);
    EXPECT_TRUE(Shown(tab->GetLoadButton()));
    EXPECT_FALSE(Shown(tab->GetForm(CTemplateEditEventImp::KIND_DVR)->GetView()));
}

TEST_F(TemplateInFrame, NameTable)
{
    OpenEmptyTemplate();
    const std::string forbidden = "\\ / : ? \" < > |";
    // Empty, and a slash: refused with their messages, no dialog.
    TypeName("");
    ASSERT_TRUE(ClickWith(tab->GetSaveAsButton(), {Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("The Template Name can't be empty."));
    EXPECT_EQ(script->texts.size(), 1u);
    TypeName("Lobby/North");
    ASSERT_TRUE(ClickWith(tab->GetSaveAsButton(), {Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("Template name can't contain these chars:"));
    EXPECT_TRUE(Said(forbidden.c_str()));
    EXPECT_EQ(script->texts.size(), 1u);

    // Accepted names reach the save-as dialog as <appdir>/<name>.xml.
    const QString blanks = Name("   ").right(3); // only the blanks are typed
    made.back() = FileOf(blanks);
    const QString longName = Name(QString(140, QLatin1Char('n'))).left(129);
    const QString chinese = Name(QString::fromUtf8("大厅北门"));
    struct {
        QString typed, kept;
    } cases[] = {{blanks, blanks}, {longName, longName.left(128)}, {chinese, chinese}};
    for (const auto& k : cases) {
        SCOPED_TRACE(Utf8(k.typed));
        TypeName(k.typed);
        EXPECT_EQ(NameBox()->text(), k.kept);
        std::string shown;
        ASSERT_TRUE(ClickWith(tab->GetSaveAsButton(), {PathDialog(tab->GetSaveAsDialog(), false, &shown)}));
        EXPECT_EQ(shown, Utf8(FileOf(k.kept)));
    }
    made.push_back(FileOf(longName.left(128)));
    // The Chinese name is written under its UTF-8 name and reads back as it.
    TypeName(chinese);
    ASSERT_TRUE(ClickWith(tab->GetSaveAsButton(), {PathDialog(tab->GetSaveAsDialog(), true)}));
    ASSERT_TRUE(QFile::exists(FileOf(chinese)));
    const tagTEMPLATEINFO r = FileRecord(FileOf(chinese));
    EXPECT_EQ(QString::fromWCharArray(r.szName), chinese);
}

TEST_F(TemplateInFrame, CancelOnTheOverwriteQuestionWritesNothing)
{
    OpenEmptyTemplate();
    const QString name = Name("Kept");
    {
        QFile f(FileOf(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    TypeName(name);
    ASSERT_TRUE(ClickWith(tab->GetUseButton(), {Press(Qt::Key_Escape)}));
    EXPECT_TRUE(Said("The file is already exist, do you want to cover?"));
    ASSERT_TRUE(ClickWith(tab->GetSaveAsButton(), {PathDialog(tab->GetSaveAsDialog(), true), Press(Qt::Key_Escape)}));
    EXPECT_TRUE(Said("The file is already exist, do you want to cover?"));
    QFile f(FileOf(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    EXPECT_EQ(tab->IsEditing(), 1);
}

TEST_F(TemplateInFrame, SaveAsBrowseWithAnEmptyNameProposesTempletXml)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OpenEmptyTemplate();
    TypeName("");
    auto dlg = tab->GetSaveAsDialog();
    script = std::make_unique<ModalScript>(std::vector<ModalScript::Step>{
        [dlg](QWidget*) { ClickOn(dlg->GetBrowseButton()); },
        [&](QWidget* w) {
            auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr) << "the folder chooser";
            QTest::keyClicks(name, dir.path());
            QTest::keyClick(name, Qt::Key_Return);
        },
        PathDialog(dlg, true)});
    dlg->GetDialog()->DoModalDlg();
    ASSERT_TRUE(script->Done());
    const QString file = dir.path() + "/Templet.xml";
    EXPECT_EQ(dlg->GetPath(), Utf8(file));
    // The empty name box is what the form writes; the file is there.
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(TemplateInFrame, EditorCycle)
{
    OpenEmptyTemplate();
    const QString name = Name("Cycle");
    TypeName(name);
    ClickOn(tab->GetKindButton(CTemplateEditEventImp::KIND_SD));
    auto sd = tab->GetForm(CTemplateEditEventImp::KIND_SD);
    tplform::Choose(sd->Controls().pCmbDayNight, 2);
    tplform::Choose(sd->Controls().main.pCmbEncodeMode, TPL_ENC_MJPG);
    ASSERT_TRUE(ClickWith(tab->GetSaveAsButton(), {PathDialog(tab->GetSaveAsDialog(), true)}));
    ASSERT_TRUE(QFile::exists(FileOf(name)));
    const tagTEMPLATEINFO saved = sd->StoredRecord();
    EXPECT_STREQ(saved.stuEncode.szMainCodeMode, "MJPG");
    // Return without a change: no question.
    EXPECT_FALSE(AskedOn(tab->GetReturnButton()));
    EXPECT_EQ(tab->IsEditing(), 0);
    EXPECT_FALSE(Shown(sd->GetView()));

    // Load brings it back into the SD form.
    ASSERT_TRUE(ClickWith(tab->GetLoadButton(), {TypePathAndOk(tab->GetLoadDialog(), FileOf(name))}));
    EXPECT_EQ(tab->IsEditing(), 1);
    EXPECT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_SD);
    EXPECT_TRUE(Shown(sd->GetView()));
    EXPECT_EQ(NameBox()->text(), name);
    tagTEMPLATEINFO now{};
    ASSERT_TRUE(sd->ReadForm(&now));
    EXPECT_TRUE(now == saved);
    EXPECT_TRUE(now == FileRecord(FileOf(name)));
    EXPECT_FALSE(sd->IsModified());

    // Return after a change asks; Cancel in the save-as dialog still closes the editor.
    tplform::Choose(sd->Controls().pCmbDayNight, 0);
    ASSERT_TRUE(ClickWith(tab->GetReturnButton(), {Press(Qt::Key_Return), PathDialog(tab->GetSaveAsDialog(), false)}));
    EXPECT_TRUE(Said("Whether to save current template?"));
    EXPECT_EQ(tab->IsEditing(), 0);
    EXPECT_TRUE(FileRecord(FileOf(name)) == saved) << "nothing written";

    // Return after a change with a refused name stays.
    ASSERT_TRUE(ClickWith(tab->GetLoadButton(), {TypePathAndOk(tab->GetLoadDialog(), FileOf(name))}));
    tplform::Choose(sd->Controls().pCmbDayNight, 1);
    TypeName("");
    ASSERT_TRUE(ClickWith(tab->GetReturnButton(), {Press(Qt::Key_Return), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("The Template Name can't be empty."));
    EXPECT_EQ(tab->IsEditing(), 1);

    // New, Cancel: all four forms back to their defaults and an empty name.
    tplform::Choose(tab->GetForm(CTemplateEditEventImp::KIND_NVR)->Controls().pCmbColorMode, 2);
    OpenEmptyTemplate();
    EXPECT_TRUE(NameBox()->text().isEmpty());
    EXPECT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_IPC);
    for (int kind : {0, 1, 2, 3}) {
        tagTEMPLATEINFO r{};
        ASSERT_TRUE(tab->GetForm(kind)->ReadForm(&r));
        EXPECT_TRUE(r == tab->GetForm(kind)->DefaultRecord()) << kind;
    }
}

TEST_F(TemplateInFrame, LoadRefusesAnotherRoot)
{
    const QString other = Name("Other");
    {
        QFile f(FileOf(other));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Camera><VideoColor/><BLCMode/><DayNightMode/><Encode/><PcSyn/></Camera>");
    }
    ASSERT_TRUE(ClickWith(tab->GetLoadButton(),
                          {TypePathAndOk(tab->GetLoadDialog(), FileOf(other)), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("Error to load template, It's an invalid template!"));
    EXPECT_EQ(tab->IsEditing(), 0);
}

TEST_F(TemplateInFrame, TabButtons)
{
    // The shown tab's button clicked stays checked.
    ClickOn(page->GetManagerTabButton());
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 1);
    EXPECT_TRUE(Shown(tab->GetView()));
    // The application tab without a template, and from the export screen.
    ASSERT_TRUE(ClickWith(page->GetApplyTabButton(), {Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("No template file to apply, please load a template file or edit one!"));
    EXPECT_EQ(page->GetApplyTabButton()->GetCheck(), 0);
    ASSERT_TRUE(ClickWith(tab->GetNewButton(), {Press(Qt::Key_Return)}));
    ASSERT_EQ(tab->IsEditing(), 2);
    EXPECT_TRUE(Shown(tab->GetUseButton()));
    EXPECT_FALSE(Shown(tab->GetSaveAsButton()));
    ASSERT_TRUE(ClickWith(page->GetApplyTabButton(), {Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("No template file to apply, please load a template file or edit one!"));
    EXPECT_EQ(page->GetApplyTabButton()->GetCheck(), 0);
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 1);
    // Return on the export screen never asks.
    EXPECT_FALSE(AskedOn(tab->GetReturnButton()));
    EXPECT_EQ(tab->IsEditing(), 0);

    // A window width of 801: buttons of 400.
    W(page->GetView())->resize(801, 600);
    QApplication::processEvents();
    EXPECT_EQ(W(page->GetManagerTabButton())->geometry(), QRect(0, 0, 400, 60));
    EXPECT_EQ(W(page->GetApplyTabButton())->geometry(), QRect(400, 0, 400, 60));
    EXPECT_EQ(W(tab->GetView())->geometry().top(), 60);
}

TEST_F(TemplateInFrame, FailedSaveIsSaidAndNothingHandedOver)
{
    OpenEmptyTemplate();
    const QString name = Name("Blocked");
    // A folder where the file goes: the replace cannot happen, even as root.
    ASSERT_TRUE(QDir().mkpath(FileOf(name) + "/inside"));
    TypeName(name);
    ASSERT_TRUE(ClickWith(page->GetApplyTabButton(), {Press(Qt::Key_Return), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("The file is already exist, do you want to cover?"));
    EXPECT_TRUE(Said("Save Template Failed."));
    EXPECT_EQ(page->GetApplyTabButton()->GetCheck(), 0);
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 1);
    EXPECT_TRUE(Shown(tab->GetView()));
}

TEST_F(TemplateInFrame, UsingTemplateHandsOverAndReturnBringsTheFileBack)
{
    OpenEmptyTemplate();
    const QString name = Name("Handed");
    TypeName(name);
    ClickOn(tab->GetKindButton(CTemplateEditEventImp::KIND_SD));
    std::shared_ptr<CTemplateUsingEventImp> applyTab = page->GetTemplateUsing();
    ASSERT_TRUE(applyTab);
    EXPECT_FALSE(Shown(applyTab->GetView()));
    ASSERT_TRUE(ClickWith(tab->GetUseButton(), {}));
    ASSERT_TRUE(QFile::exists(FileOf(name)));
    // The application tab shows the saved file's kind; the editor stays open behind it.
    EXPECT_TRUE(Shown(applyTab->GetView()));
    EXPECT_FALSE(Shown(tab->GetView()));
    EXPECT_EQ(page->GetApplyTabButton()->GetCheck(), 1);
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 0);
    EXPECT_EQ(applyTab->GetTemplatePath(), Utf8(FileOf(name)));
    EXPECT_EQ(applyTab->GetApplyMode(), 3);
    EXPECT_EQ(applyTab->GetTemplateKind(), CTemplateUsingEventImp::KIND_SD);
    wchar_t caption[64] = {};
    applyTab->GetKindCaption()->GetStaticText(caption, 63);
    EXPECT_EQ(QString::fromWCharArray(caption), QString::fromWCharArray(GetLangText(L"SD Template")));
    EXPECT_EQ(tab->IsEditing(), 1);

    // Back on the manager tab (its button, or Return) the editor shows the saved file.
    tab->GetKindButton(CTemplateEditEventImp::KIND_IPC)->SetCheck(1);
    TypeName("changed meanwhile");
    ClickOn(page->GetManagerTabButton());
    EXPECT_TRUE(Shown(tab->GetView()));
    EXPECT_FALSE(Shown(applyTab->GetView()));
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 1);
    EXPECT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_SD);
    EXPECT_EQ(NameBox()->text(), name);

    // The page's application button hands it over again; Return on that tab comes back.
    ASSERT_TRUE(ClickWith(page->GetApplyTabButton(), {Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("The file is already exist, do you want to cover?"));
    EXPECT_TRUE(Shown(applyTab->GetView()));
    ClickOn(applyTab->GetReturnButton());
    EXPECT_TRUE(Shown(tab->GetView()));
    EXPECT_EQ(tab->IsEditing(), 1);
    EXPECT_EQ(page->GetManagerTabButton()->GetCheck(), 1);
}

// An emulated fleet found by the frame's own search: a recorder with cameras on two of its
// sixteen channels, and four cameras, one of which has another password.
class TemplateApplyInFrame : public TemplateInFrame {
protected:
    void BeforeFrame() override
    {
        CConfigRegistry::Instance().User = L"admin";
        Json::Value recorder;
        recorder["kind"] = "DVR-ch16";
        for (int i = 0; i < 16; ++i)
            recorder["cameraStates"].append(i == 0 || i == 5 ? 2 : 0);
        Json::Value devices(Json::arrayValue);
        devices.append(recorder);
        opts.count = 4; // the cameras, after the recorder
        opts.start = emutest::BaseAddress(1);
        opts.kinds = {"IPC"};
        opts.devices = devices;
        opts.searchPort = emutest::FreeUdpPort();
        opts.password = QString::fromWCharArray(CUserSearchSettingEventImp::kDefaultPassword).toStdString();
        opts.lockSeconds = 60;
        setenv("QXSDK_SEARCH_PORT", std::to_string(opts.searchPort).c_str(), 1);
        std::string err;
        ASSERT_TRUE(emu.Start(opts, &err)) << err;
        Json::Value state, admin;
        admin["user"] = "admin";
        admin["password"] = "other-pass9";
        state["users"].append(admin);
        ASSERT_TRUE(emu.Set(3, state));
    }
    std::string Ip(int i) { return emu.Device(i)["ip"].asString(); }
    // Waits until the frame's search has listed the whole fleet.
    void Search()
    {
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
        frame->GetSearchDevEventImp()->SetSearchRange(SF_SEARCH_NIC, 0, "");
        frame->RefreshSearch();
        ASSERT_TRUE(PumpUntil([&] { return frame->GetDeviceListUILogic()->GetDeviceList().size() >= 5u; }, 15000))
            << Shape();
        ASSERT_TRUE(PumpUntil([&] { return !frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    }
    QTreeWidget* Tree() const { return dynamic_cast<QTreeWidget*>(applyTab->GetTreeCtrl()); }
    // The tree's shape, and the fleet's addresses and kinds.
    std::string Shape()
    {
        std::string out = tpltree::Shape(Tree());
        for (int i = 0; i < 5; ++i)
            out += "; " + Ip(i) + " " + emu.Device(i)["kind"].asString();
        return out;
    }
    std::set<std::string> TreeIps() const
    {
        std::set<std::string> ips;
        for (int g = 0; g < Tree()->topLevelItemCount(); ++g)
            for (int i = 0; i < Tree()->topLevelItem(g)->childCount(); ++i)
                ips.insert(Tree()->topLevelItem(g)->child(i)->text(0).toStdString());
        return ips;
    }
    void Check(const std::string& ip) { tpltree::ClickCheck(Tree(), ip); }
    std::string Mark(const std::string& ip) const { return tpltree::Mark(tpltree::Find(Tree(), ip)); }
    // OK, then OK in the apply dialog; waits until the batch has closed the dialog.
    void ApplyAndWait()
    {
        auto dlg = applyTab->GetApplyDlg();
        ASSERT_TRUE(ClickWith(applyTab->GetOkButton(), {[dlg](QWidget*) { ClickOn(dlg->GetOkButton()); }}));
        auto over = [&] { return !W(dlg->GetDialog())->isVisible() && !applyTab->GetConfigUILogic()->IsBusy(); };
        ASSERT_TRUE(PumpUntil(over, 60000));
    }
    std::set<int> ChannelsWritten(int device)
    {
        std::set<int> channels;
        for (const Json::Value& c : emu.Calls("setConfigByType", device))
            channels.insert(c["args"]["channel"].asInt());
        for (const Json::Value& c : emu.Calls("transmitJson", device))
            if (c["args"]["request"]["method"].asString() == "configManager.setConfig")
                channels.insert(c["args"]["request"]["params"]["channel"].asInt());
        return channels;
    }
    static void ChooseText(CSFComboBox* list, const char* text)
    {
        auto* box = dynamic_cast<QComboBox*>(list);
        ASSERT_NE(box, nullptr);
        const int index = box->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        tplform::Choose(list, index);
        ASSERT_EQ(box->currentIndex(), index) << text;
    }

    devemu::FleetOptions opts;
    devemu::Emulator emu;
    std::shared_ptr<CTemplateUsingEventImp> applyTab;
};

TEST_F(TemplateApplyInFrame, IpcTemplateOnThreeCamerasThenADvrTemplateOnTheRecorder)
{
    RUN_WHERE_A_CARD_ADDRESS_IS(); // the devices are found by the network-card search
    ASSERT_NO_FATAL_FAILURE(Search());
    applyTab = page->GetTemplateUsing();
    ASSERT_TRUE(applyTab);

    // An IPC template: H.264, 1080P, 25 fps, AAC.
    OpenEmptyTemplate();
    const QString name = Name("Lobby IPC");
    TypeName(name);
    const TemplateStreamControls& main = tab->GetForm(CTemplateEditEventImp::KIND_IPC)->Controls().main;
    ASSERT_NO_FATAL_FAILURE(ChooseText(main.pCmbEncodeMode, "H.264"));
    ASSERT_NO_FATAL_FAILURE(ChooseText(main.pCmbResolution, "1080P"));
    ASSERT_TRUE(tplform::Drag(main.pSldFrameRate, 25));
    if (!main.pRadAudio->GetCheck())
        ClickOn(main.pRadAudio);
    ASSERT_NO_FATAL_FAILURE(ChooseText(main.pCmbAudioEncode, "AAC"));
    ASSERT_TRUE(ClickWith(tab->GetUseButton(), {}));
    const tagTEMPLATEINFO saved = FileRecord(FileOf(name));
    EXPECT_STREQ(saved.stuEncode.szMainCodeMode, "H.264");
    EXPECT_EQ(saved.stuEncode.nMainFrameRate, 25);
    EXPECT_EQ(saved.stuEncode.bMainAudioEnable, 1);
    EXPECT_STREQ(saved.stuEncode.szMainAudioEncode, "AAC");

    // The application tab: the caption and, once the list has refilled it, the cameras only.
    ASSERT_TRUE(Shown(applyTab->GetView()));
    wchar_t caption[64] = {};
    applyTab->GetKindCaption()->GetStaticText(caption, 63);
    EXPECT_EQ(QString::fromWCharArray(caption), QString::fromWCharArray(GetLangText(L"IPC Template")));
    const std::set<std::string> cameras = {Ip(1), Ip(2), Ip(3), Ip(4)};
    ASSERT_TRUE(PumpUntil([&] { return TreeIps() == cameras; }, 5000)) << Shape();
    for (int i : {1, 2, 3})
        ASSERT_NO_FATAL_FAILURE(Check(Ip(i)));
    emu.ClearLog();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWait());
    EXPECT_TRUE(Said("configure "));
    EXPECT_EQ(Mark(Ip(1)), "ok");
    EXPECT_EQ(Mark(Ip(2)), "ok");
    EXPECT_EQ(Mark(Ip(3)), "error");
    EXPECT_EQ(Mark(Ip(4)), "");
    for (int i : {1, 2}) {
        EXPECT_FALSE(ChannelsWritten(i).empty()) << i;
        const Json::Value f = emu.Device(i)["encodes"][0]["MainFormat"][0];
        EXPECT_EQ(f["Video"]["Compression"].asString(), "H.264") << i;
        EXPECT_EQ(f["Video"]["Width"].asInt(), 1920) << i;
        EXPECT_EQ(f["Video"]["Height"].asInt(), 1080) << i;
        EXPECT_EQ(f["Video"]["FPS"].asInt(), 25) << i;
        EXPECT_TRUE(f["AudioEnable"].asBool()) << i;
        EXPECT_EQ(f["Audio"]["Compression"].asString(), "AAC") << i;
    }
    for (int i : {0, 3, 4})
        EXPECT_TRUE(ChannelsWritten(i).empty()) << i;

    // Return brings the file back into the editor.
    ClickOn(applyTab->GetReturnButton());
    EXPECT_TRUE(Shown(tab->GetView()));
    EXPECT_EQ(NameBox()->text(), name);

    // A DVR template opened with "Other Template>>": the recorder only, and only its two
    // channels with a camera are written.
    QString dvrText;
    {
        QFile f(FileOf(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        dvrText = QString::fromUtf8(f.readAll()).replace("<IPC>", "<DVR>").replace("</IPC>", "</DVR>");
    }
    const QString dvr = FileOf(Name("Recorder DVR"));
    {
        QFile f(dvr);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dvrText.toUtf8());
    }
    ASSERT_TRUE(ClickWith(page->GetApplyTabButton(), {Press(Qt::Key_Return)}));
    ASSERT_TRUE(Shown(applyTab->GetView()));
    ASSERT_TRUE(ClickWith(applyTab->GetOtherButton(), {TypePathAndOk(applyTab->GetPathDlg(), dvr)}));
    applyTab->GetKindCaption()->GetStaticText(caption, 63);
    EXPECT_EQ(QString::fromWCharArray(caption), QString::fromWCharArray(GetLangText(L"DVR Template")));
    ASSERT_TRUE(PumpUntil([&] { return TreeIps() == std::set<std::string>{Ip(0)}; }, 5000));
    ASSERT_NO_FATAL_FAILURE(Check(Ip(0)));
    emu.ClearLog();
    ASSERT_NO_FATAL_FAILURE(ApplyAndWait());
    EXPECT_EQ(Mark(Ip(0)), "ok");
    EXPECT_EQ(ChannelsWritten(0), (std::set<int>{0, 5}));
    // The path dialog marked the editor: Return loads the DVR file into it.
    ClickOn(applyTab->GetReturnButton());
    EXPECT_EQ(tab->CheckedKind(), CTemplateEditEventImp::KIND_DVR);
}

TEST_F(TemplateApplyInFrame, ScreenshotsWhenAsked)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    RUN_WHERE_A_CARD_ADDRESS_IS();
    SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
    QWidget* window = static_cast<QWidget*>(frame->GetUIWnd());
    ASSERT_NO_FATAL_FAILURE(Search());
    applyTab = page->GetTemplateUsing();
    OpenEmptyTemplate();
    TypeName(Name("Lobby North"));
    ASSERT_TRUE(ClickWith(tab->GetUseButton(), {}));
    ASSERT_TRUE(PumpUntil([&] { return TreeIps().size() == 4u; }, 5000));
    for (int i : {1, 3})
        ASSERT_NO_FATAL_FAILURE(Check(Ip(i)));
    modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(window, "tpl_apply_tab" + suffix); });
    for (int i : {1, 3})
        ASSERT_TRUE(emu.InjectFault(i, "login", "delay", 0, 300));
    auto dlg = applyTab->GetApplyDlg();
    ASSERT_TRUE(ClickWith(applyTab->GetOkButton(), {[&](QWidget* w) {
        modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(w, "tpl_apply_ask" + suffix); });
        ClickOn(dlg->GetOkButton());
        modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(w, "tpl_apply_running" + suffix); });
        ClickOn(dlg->GetCancelButton());
        modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(w, "tpl_apply_cancel" + suffix); });
    }}));
    ASSERT_TRUE(PumpUntil([&] { return !W(dlg->GetDialog())->isVisible(); }, 30000));
    modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(window, "tpl_apply_marks" + suffix); });
}

TEST(TemplatePageDevices, GroupsByFamilyAndOnlyIPv4)
{
    const struct {
        int version;
        const char* type;
        const wchar_t* group;
    } cases[] = {
        {4, "IPC-HX2431", L"IPC"}, {4, "PTZ-Q400", L"SD"},      {4, "SD-Dome22", L"SD"}, {4, "NVR-Q16", L"NVR"},
        {4, "DVR-ch16", L"DVR"},   {4, "Doorbell-7", L"Others"}, {6, "IPC-HX2431", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        DEVICE_SEARCH_INFO record{};
        record.iIPVersion = k.version;
        std::strncpy(record.szDeviceType, k.type, sizeof record.szDeviceType - 1);
        const wchar_t* group = CTemplateEventImp::DeviceGroup(record);
        if (!k.group)
            EXPECT_EQ(group, nullptr);
        else
            EXPECT_STREQ(group, k.group);
    }
}

TEST_F(TemplateInFrame, ScreenshotsWhenAsked)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    // The program's look: its style sheet, as start-up loads it.
    SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
    QWidget* window = static_cast<QWidget*>(frame->GetUIWnd());
    QApplication::processEvents();
    modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(window, "tpl_page_choice" + suffix); });
    OpenEmptyTemplate();
    TypeName("Lobby North");
    QApplication::processEvents();
    modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(window, "tpl_page_editor" + suffix); });
}

} // namespace

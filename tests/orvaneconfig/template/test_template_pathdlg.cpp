// The template path dialog in its three modes, driven as a user drives it: typing into
// the path box, clicks, Enter and Escape, the choosers and the message boxes answered.
// The editor and the application tab are small recording stand-ins.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "../common/ProgramApp.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "TemplatePathHosts.h"
#include "TemplateWriter.h"
#include "TempletOptionDlg.h"
#include "backend/SFQtProcess.h"
#include "modal_script.h"

using modaltest::ModalScript;

namespace {

modaltest::App& TheApp()
{
    return testkit::ProgramApp<modaltest::App>();
}

// Records every call it receives as a string in calls, so tests can compare the exact sequence the
// dialog produced; its own window is handed out as the parent for the path dialog.
class Editor : public ITemplatePathEditor {
public:
    void* GetPathDialogParent() override { return &window; }
    void LoadTemplate(std::string path) override { calls.push_back("load " + path); }
    int SaveTemplate(std::string path) override
    {
        calls.push_back("save " + path);
        QFile f(QString::fromStdString(path));
        // Returns 1 only when the file opens for writing and all five bytes land, so a later
        // FileBytes read of "saved" shows that this save really wrote the file.
        return f.open(QIODevice::WriteOnly) && f.write("saved") == 5 ? 1 : 0;
    }
    void GetTemplateName(wchar_t* text, int size) override
    {
        // Copies at most size - 1 wide characters and always terminates, so with size 8 the name
        // "Lobby North" comes back as "Lobby N"; size must be at least 1.
        const size_t n = std::min(name.size(), size_t(size - 1));
        name.copy(text, n);
        text[n] = L'\0';
    }
    void SetEditing(int editing) override { calls.push_back("editing " + std::to_string(editing)); }
    QWidget window;
    std::wstring name;
    std::vector<std::string> calls;
};

// Records calls like Editor; accept is what LoadTemplateFile answers, so a test can make the tab
// refuse a template and see the dialog stop there.
class ApplyTab : public ITemplatePathApplyTab {
public:
    void* GetPathDialogParent() override { return &window; }
    bool LoadTemplateFile(std::string path) override
    {
        calls.push_back("load " + path);
        return accept;
    }
    void ShowTemplateInfo(std::string path) override { calls.push_back("show " + path); }
    void SetApplyMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void SetTemplatePath(std::string path) override { calls.push_back("path " + path); }
    QWidget window;
    bool accept = true;
    std::vector<std::string> calls;
};

QByteArray FileBytes(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened yields an empty array rather than failing the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteText(const std::string& path, const char* text)
{
    QFile f(QString::fromStdString(path));
    // ASSERT_TRUE in a void helper leaves only this helper on failure; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void WriteTemplate(const std::string& path)
{
    // Writes a value-initialized record through WriteTemplateFile, giving a file the dialog
    // accepts as a template.
    tagTEMPLATEINFO r{};
    ASSERT_TRUE(WriteTemplateFile(path, "DVR", r));
}

class PathDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Path builds every test file inside dir, so a failed temporary directory stops the test
        // here; editor and tab are fresh for each test.
        ASSERT_TRUE(dir.isValid());
        editor = std::make_shared<Editor>();
        tab = std::make_shared<ApplyTab>();
    }
    std::shared_ptr<CTempletOptionDlg> Make(int mode)
    {
        // Only MODE_OPEN gets the apply tab; in the other modes tab->calls must stay empty.
        return CTempletOptionDlg::Create(editor, mode == CTempletOptionDlg::MODE_OPEN ? tab : nullptr, mode);
    }
    // Runs the dialog modally while script answers it; true when every step ran.
    bool Run(const std::shared_ptr<CTempletOptionDlg>& dlg, std::vector<ModalScript::Step> steps)
    {
        // A new script per run means Said and script->texts see only the texts of the latest run,
        // not earlier ones.
        script = std::make_unique<ModalScript>(std::move(steps));
        dlg->GetDialog()->CenterWindow(nullptr);
        dlg->GetDialog()->DoModalDlg();
        // Lets events queued while the dialog closed be handled before Done is read.
        QApplication::processEvents();
        return script->Done();
    }
    static QLineEdit* Box(const std::shared_ptr<CTempletOptionDlg>& dlg)
    {
        return dynamic_cast<QLineEdit*>(dlg->GetPathEdit());
    }
    static std::string BoxText(const std::shared_ptr<CTempletOptionDlg>& dlg)
    {
        return Box(dlg)->text().toStdString();
    }
    static void Click(CSFButton* button)
    {
        auto* w = dynamic_cast<QWidget*>(button);
        // Clicks the centre of the button so the press lands inside it.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
    }
    // The user empties the path box and types path.
    static void Type(const std::shared_ptr<CTempletOptionDlg>& dlg, const std::string& path)
    {
        QLineEdit* e = Box(dlg);
        e->setFocus();
        e->selectAll();
        // Select-all then Delete empties the box through the keyboard, so the edit reacts as it
        // would to a user before each character is typed.
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, QString::fromStdString(path));
    }
    ModalScript::Step TypeAndClickOk(const std::shared_ptr<CTempletOptionDlg>& dlg, const std::string& path)
    {
        // The step copies dlg and path, so it stays valid after this helper returns; the widget it
        // is given is not used.
        return [dlg, path](QWidget*) {
            Type(dlg, path);
            Click(dlg->GetOkButton());
        };
    }
    ModalScript::Step TypeAndEnter(const std::shared_ptr<CTempletOptionDlg>& dlg, const std::string& path)
    {
        return [dlg, path](QWidget*) {
            Type(dlg, path);
            // Return goes to the path box, not to OK, so this checks that Enter in the box accepts
            // the dialog.
            QTest::keyClick(Box(dlg), Qt::Key_Return);
        };
    }
    // In a chooser: picks path and presses its accepting button; an empty path cancels.
    static ModalScript::Step Choose(const QString& path)
    {
        return [path](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            // qobject_cast gives null when the window on top is not a file chooser, which fails
            // the step.
            ASSERT_NE(d, nullptr) << "a chooser is on top";
            if (path.isEmpty()) {
                // reject closes the chooser as its Cancel button would.
                d->reject();
                return;
            }
            // Types the whole path into the chooser's name box and presses Enter.
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setFocus();
            name->clear();
            QTest::keyClicks(name, path);
            QTest::keyClick(name, Qt::Key_Return);
        };
    }
    // Tests answer message boxes with it: Return for OK, Escape for cancel.
    static ModalScript::Step Press(Qt::Key key) { return ModalScript::Press(key); }
    bool Said(const char* text) const { return modaltest::Contains(script->texts, text); }
    std::string Path(const std::string& name) const { return (dir.path() + "/").toStdString() + name; }

    // Declared first, so the application exists before any widget member or SetUp builds one.
    modaltest::App& app = TheApp();
    QTemporaryDir dir;
    std::shared_ptr<Editor> editor;
    std::shared_ptr<ApplyTab> tab;
    std::unique_ptr<ModalScript> script;
};

TEST(PathDialogLength, FileNameBytesBeforeTheExtension)
{
    // Only the file name after the last separator is measured, extension included: 128 letters
    // plus ".xml" is 132 bytes and passes, 129 plus ".xml" is 133 and fails, and 128 plus ".json"
    // is also 133 and fails; a 600-byte folder in front of Lobby.xml passes.
    const struct {
        std::string path;
        bool ok;
    } cases[] = {
        {"/t/" + std::string(128, 'a') + ".xml", true},
        {"/t/" + std::string(129, 'a') + ".xml", false},
        {"C:\\t\\" + std::string(129, 'a') + ".xml", false},
        {std::string(300, 'a') + ".xml", true}, // no separator: the name counts as empty
        {"/t/a", true},
        {"/t/", true},
        {"/" + std::string(600, 'd') + "/Lobby.xml", true},
        {"/t/" + std::string(128, 'a') + ".json", false}, // the extension is not looked at
    };
    for (const auto& k : cases) {
        // Tags a failing case with its path length.
        SCOPED_TRACE(k.path.size());
        EXPECT_EQ(CTempletOptionDlg::PathLengthOk(k.path), k.ok);
    }
    // Either '/' or '\\' separates: the name after the last one is returned, and a path without
    // one gives an empty name.
    EXPECT_EQ(CTempletOptionDlg::GetFileName("/a/b\\c.xml"), "c.xml");
    EXPECT_EQ(CTempletOptionDlg::GetFileName("c.xml"), "");
}

TEST_F(PathDialog, TitlesAndTheStartingPath)
{
    // Titles are indexed by the mode value, so the loop covers modes 0 to 2 in this order.
    const char* titles[] = {"Load Template", "Save As", "Open File"};
    for (int mode = 0; mode < 3; ++mode) {
        auto dlg = Make(mode);
        auto* w = dynamic_cast<QWidget*>(dlg->GetDialog());
        ASSERT_NE(w, nullptr);
        bool titled = false;
        // The title is looked for in the dialog's labels rather than its window title.
        for (QLabel* l : w->findChildren<QLabel*>())
            titled = titled || l->text().toStdString() == titles[mode];
        EXPECT_TRUE(titled) << titles[mode];
        EXPECT_EQ(w->size(), QSize(600, 220));
        EXPECT_FALSE(w->isVisible());
        // Every mode starts with Templet.xml in the application's folder, before anything is
        // shown.
        EXPECT_EQ(BoxText(dlg), QString::fromStdWString(SFGetAppPath()).toStdString() + "/Templet.xml");
        EXPECT_EQ(dlg->GetMode(), mode);
    }
}

TEST_F(PathDialog, LongFileNameRefusedWithTheDialogOpen)
{
    auto dlg = Make(CTempletOptionDlg::MODE_LOAD);
    // 129 letters plus ".xml" makes a 133-byte file name, refused; the accepted one is 132 bytes.
    const std::string refused = Path(std::string(129, 'n') + ".xml");
    const std::string accepted = Path(std::string(128, 'n') + ".xml");
    WriteTemplate(accepted);
    bool openAfterMessage = false;
    ASSERT_TRUE(Run(dlg, {TypeAndClickOk(dlg, refused), Press(Qt::Key_Return),
                          [&](QWidget* w) {
                              // The widget on top after the message is the dialog itself and still
                              // visible, which shows that the refusal returned to the dialog
                              // instead of closing it.
                              openAfterMessage = w == dynamic_cast<QWidget*>(dlg->GetDialog()) && w->isVisible();
                              TypeAndEnter(dlg, accepted)(w);
                          }}));
    EXPECT_TRUE(Said("Path Length too Long."));
    EXPECT_TRUE(openAfterMessage);
    // Only the accepted path reached the editor; the refused one was never loaded.
    EXPECT_EQ(editor->calls, std::vector<std::string>{"load " + accepted});
    EXPECT_EQ(dlg->GetPath(), accepted);
}

TEST_F(PathDialog, LoadRefusesAFileThatIsNoTemplate)
{
    auto dlg = Make(CTempletOptionDlg::MODE_LOAD);
    const std::string other = Path("other.xml");
    // Well-formed XML that is not a template must be refused before the editor is called.
    WriteText(other, "<Camera><VideoColor/></Camera>");
    ASSERT_TRUE(Run(dlg, {TypeAndClickOk(dlg, other), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("Error to load template, It's an invalid template!"));
    EXPECT_TRUE(editor->calls.empty());
    // A missing file the same way.
    ASSERT_TRUE(Run(dlg, {TypeAndEnter(dlg, Path("missing.xml")), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("Error to load template, It's an invalid template!"));
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(PathDialog, BrowseFillsThePathBoxWhichIsKept)
{
    auto dlg = Make(CTempletOptionDlg::MODE_LOAD);
    const std::string file = Path("Lobby.xml");
    WriteTemplate(file);
    // Browse, pick the file, then Cancel: nothing is loaded, the box keeps the choice.
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) { Click(dlg->GetBrowseButton()); }, Choose(QString::fromStdString(file)),
                          [&](QWidget*) {
                              EXPECT_EQ(BoxText(dlg), file);
                              Click(dlg->GetCancelButton());
                          }}));
    EXPECT_TRUE(editor->calls.empty());
    // The next run shows it still; a chooser cancelled changes nothing; Escape closes.
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) {
                              EXPECT_EQ(BoxText(dlg), file);
                              Click(dlg->GetBrowseButton());
                          },
                          Choose(QString()),
                          [&](QWidget* w) {
                              EXPECT_EQ(BoxText(dlg), file);
                              QTest::keyClick(w, Qt::Key_Escape);
                          }}));
    EXPECT_TRUE(editor->calls.empty());
    // Typed text is kept between runs too.
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) {
        // The typed path need not exist, since Cancel closes without checking it.
        Type(dlg, "/typed/elsewhere.xml");
        Click(dlg->GetCancelButton());
    }}));
    EXPECT_EQ(BoxText(dlg), "/typed/elsewhere.xml");
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) {
        EXPECT_EQ(BoxText(dlg), "/typed/elsewhere.xml");
        Type(dlg, file);
        Click(dlg->GetOkButton());
    }}));
    // Only the last run, ended with OK, loaded anything.
    EXPECT_EQ(editor->calls, std::vector<std::string>{"load " + file});
}

TEST_F(PathDialog, SaveAsBrowseProposesAFileInTheChosenFolder)
{
    auto dlg = Make(CTempletOptionDlg::MODE_SAVE_AS);
    const QString folder = dir.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(folder));
    // An empty name box gives Templet.xml.
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) { Click(dlg->GetBrowseButton()); }, Choose(folder),
                          [&](QWidget*) { Click(dlg->GetOkButton()); }}));
    const std::string templet = folder.toStdString() + "/Templet.xml";
    EXPECT_EQ(dlg->GetPath(), templet);
    // The file did not exist yet, so OK saved without a question.
    EXPECT_EQ(editor->calls, std::vector<std::string>{"save " + templet});
    // A name gives <name>.xml; a cancelled chooser leaves the box.
    editor->name = L"Lobby North";
    editor->calls.clear();
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) { Click(dlg->GetBrowseButton()); }, Choose(folder),
                          [&](QWidget*) {
                              // The editor's name is used as it stands, space included.
                              EXPECT_EQ(BoxText(dlg), folder.toStdString() + "/Lobby North.xml");
                              Click(dlg->GetBrowseButton());
                          },
                          Choose(QString()),
                          [&](QWidget*) {
                              EXPECT_EQ(BoxText(dlg), folder.toStdString() + "/Lobby North.xml");
                              Click(dlg->GetCancelButton());
                          }}));
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(PathDialog, SaveAsOverAnExistingFileAsksFirst)
{
    auto dlg = Make(CTempletOptionDlg::MODE_SAVE_AS);
    const std::string file = Path("Lobby.xml");
    WriteText(file, "old");
    // SetPath fills the box without running the dialog.
    dlg->SetPath(file);
    EXPECT_EQ(BoxText(dlg), file);
    // Cancel on the question: nothing written, the dialog gone.
    ASSERT_TRUE(Run(dlg, {[&](QWidget*) { Click(dlg->GetOkButton()); }, Press(Qt::Key_Escape)}));
    EXPECT_TRUE(Said("The file is already exist, do you want to cover?"));
    EXPECT_TRUE(editor->calls.empty());
    EXPECT_EQ(FileBytes(file), "old");
    // Escape on the question cancels the save and also closes the dialog.
    EXPECT_FALSE(dynamic_cast<QWidget*>(dlg->GetDialog())->isVisible());
    // OK on it: written.
    ASSERT_TRUE(Run(dlg, {[&](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, Press(Qt::Key_Return)}));
    EXPECT_EQ(editor->calls, std::vector<std::string>{"save " + file});
    EXPECT_EQ(FileBytes(file), "saved");
    // A new file is written without a question.
    editor->calls.clear();
    const std::string fresh = Path("Fresh.xml");
    ASSERT_TRUE(Run(dlg, {TypeAndEnter(dlg, fresh)}));
    EXPECT_EQ(editor->calls, std::vector<std::string>{"save " + fresh});
    // One recorded text is what a run without a message box leaves.
    EXPECT_EQ(script->texts.size(), 1u) << "no message box";
}

TEST_F(PathDialog, OpenHandsAWholeLongPathToTheApplyTab)
{
    auto dlg = Make(CTempletOptionDlg::MODE_OPEN);
    // Over 600 characters, in folders of legal length.
    QString folder = dir.path();
    // Adds components of 120 characters (121 with the slash) until the folder reaches 600; each
    // component stays within the file-name limit, and only Lobby.xml is measured.
    while (folder.size() < 600)
        folder += "/" + QString(120, QLatin1Char('f'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string file = folder.toStdString() + "/Lobby.xml";
    ASSERT_GT(file.size(), 600u);
    WriteTemplate(file);
    ASSERT_TRUE(Run(dlg, {TypeAndEnter(dlg, file)}));
    // On success the tab is told, in this order, to load, show the information, set mode 3 and
    // take the path; the editor is then set to editing 1.
    const std::vector<std::string> expected = {"load " + file, "show " + file, "mode 3", "path " + file};
    EXPECT_EQ(tab->calls, expected);
    EXPECT_EQ(editor->calls, std::vector<std::string>{"editing 1"});
    EXPECT_EQ(dlg->GetPath(), file);
}

TEST_F(PathDialog, OpenStopsWhenRefused)
{
    auto dlg = Make(CTempletOptionDlg::MODE_OPEN);
    const std::string file = Path("Lobby.xml");
    WriteTemplate(file);
    tab->accept = false;
    ASSERT_TRUE(Run(dlg, {TypeAndClickOk(dlg, file)}));
    // A refused load stops the sequence: nothing is shown, no mode or path is set and the editor
    // is not touched.
    EXPECT_EQ(tab->calls, std::vector<std::string>{"load " + file});
    EXPECT_TRUE(editor->calls.empty());
    // No template: nothing reaches the tab.
    tab->calls.clear();
    const std::string other = Path("other.xml");
    WriteText(other, "<IPC><VideoColor/></IPC>");
    ASSERT_TRUE(Run(dlg, {TypeAndClickOk(dlg, other), Press(Qt::Key_Return)}));
    EXPECT_TRUE(Said("Error to load template, It's an invalid template!"));
    // The template check runs before the tab is asked to load, so an invalid file never reaches
    // it.
    EXPECT_TRUE(tab->calls.empty());
}

// The longest gap between two ticks of a 10 ms timer on the GUI thread while it lives.
class StallMeter {
public:
    // The clock starts at construction, so the first tick measures from here; each tick keeps the
    // largest restart value, the milliseconds since the previous tick. Ticks come only while the
    // GUI thread's event loop runs, nested modal loops included, so any block there shows as a
    // long gap.
    StallMeter()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.start(10);
    }
    qint64 Longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// A file far past a template's size (one element of 100 000 attributes, 1.09 MB) and a FIFO
// named like a template are refused as no template, and the window keeps answering: that
// file took 43 s to parse on the GUI thread, and the FIFO blocked it for ever. Save As onto
// the FIFO asks first and does not wait on it either.
TEST_F(PathDialog, HostileFilesAreRefusedWithoutHoldingTheWindow)
{
    const std::string huge = Path("huge.xml");
    {
        // One Channel element with 100 000 attributes, each like a17="1", between the surrounding
        // elements.
        std::string text = "<IPC><VideoColor enable=\"1\"><Channel";
        for (int i = 0; i < 100000; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        text += "/></VideoColor><BLCMode/><DayNightMode/><Encode/><PcSyn/></IPC>";
        WriteText(huge, text.c_str());
    }
    const std::string fifo = Path("x.xml");
    // A named pipe in the temporary folder, named like a template file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Should an open wait on the FIFO, a writer lets it go every 5 s (so the test ends, and
    // the stall shows).
    struct Releaser {
        explicit Releaser(const std::string& fifo)
            : thread([this, fifo] {
                  for (int tick = 1; !done; ++tick) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      if (tick % 50 == 0) {
                          // A non-blocking open for writing fails while no reader has the pipe
                          // open, so this does nothing then; when a reader waits in open, it lets
                          // that open return.
                          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                          if (fd >= 0)
                              ::close(fd);
                      }
                  }
              })
        {
        }
        ~Releaser()
        {
            // done is declared before thread, so it is initialized before the thread starts
            // reading it; setting it lets the loop end within 100 ms for the join.
            done = true;
            thread.join();
        }
        std::atomic<bool> done{false};
        std::thread thread;
    } release(fifo);
    StallMeter meter;
    // Four runs: the huge file and the pipe, each in Load and Open mode, each with a new dialog.
    for (int mode : {CTempletOptionDlg::MODE_LOAD, CTempletOptionDlg::MODE_OPEN})
        for (const std::string& file : {huge, fifo}) {
            SCOPED_TRACE(file);
            auto dlg = Make(mode);
            EXPECT_TRUE(Run(dlg, {TypeAndClickOk(dlg, file), Press(Qt::Key_Return)}));
            EXPECT_TRUE(Said("Error to load template, It's an invalid template!"));
            QWidget* open = QApplication::activeModalWidget();
            // Anything still modal after a run is closed with Escape so the next run starts clean.
            if (open)
                QTest::keyClick(open, Qt::Key_Escape);
        }
    auto saveAs = Make(CTempletOptionDlg::MODE_SAVE_AS);
    saveAs->SetPath(fifo);
    // The pipe exists, so Save As asks before writing; Escape cancels without the save waiting on
    // it.
    EXPECT_TRUE(Run(saveAs, {[&](QWidget*) { Click(saveAs->GetOkButton()); }, Press(Qt::Key_Escape)}));
    EXPECT_TRUE(Said("The file is already exist, do you want to cover?"));
    const qint64 longest = meter.Longest();
    EXPECT_TRUE(editor->calls.empty());
    EXPECT_TRUE(tab->calls.empty());
    // Far above a refusal on a loaded machine, far below the parse or the FIFO's wait; the
    // window's figures are bench_template_pathdlg's.
    EXPECT_LT(longest, 2000);
}

TEST_F(PathDialog, ScreenshotsWhenAsked)
{
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    const char* names[] = {"tpl_pathdlg_load", "tpl_pathdlg_saveas", "tpl_pathdlg_open"};
    for (int mode = 0; mode < 3; ++mode) {
        auto dlg = Make(mode);
        // mode is captured by value so each step names its own screenshot; InSuiteLanguage calls
        // back once per language suffix.
        ASSERT_TRUE(Run(dlg, {[&, mode](QWidget* w) {
            modaltest::InSuiteLanguage([&](const QString& suffix) { modaltest::Shot(w, names[mode] + suffix); });
            Click(dlg->GetCancelButton());
        }}));
    }
}

} // namespace

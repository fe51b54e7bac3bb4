// The tool packages page driven by clicks, with packages the 7-Zip command makes here:
// installing, starting, upgrading, refusing and removing tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FileKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "../common/RunTestAlone.h"
#include "FrameTestKit.h"
#include "OtherToolEventImp.h"
#include "SFConfigRegistry.h"
#include "SFControl.h"
#include "SFFileReplace.h"
#include "SFProgramEnd.h"
#include "SFWindow.h"

namespace {

ShellTestApp* g_app = nullptr;

class ToolHost : public IOtherToolHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    void ShowMainWnd(int show) override { shows.push_back(show); }
    std::vector<int> shows;
};

// Screenshots for a look by eye, when asked for.
void Shot(QWidget* w, const char* name)
{
    const QByteArray dir = qgetenv("ORV_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

QString AppDir()
{
    return QCoreApplication::applicationDirPath();
}

void Write(const QString& path, const QByteArray& text)
{
    ASSERT_TRUE(WriteFile(path, text)) << path.toStdString();
}

// What a writer killed half way through its save of target left: the folder its files are
// in, inside its staging folder (sfreplace_helper, built with the file-replace tests).
QString KilledWriterLeft(const QString& target)
{
    QProcess writer;
    writer.start(QCoreApplication::applicationDirPath() + "/../sfreplace_helper", {target});
    if (!writer.waitForStarted(10000))
        return QString();
    QByteArray staged;
    while (!staged.endsWith('\n') && writer.waitForReadyRead(30000))
        staged += writer.readAll();
    writer.kill();
    writer.waitForFinished(10000);
    return QFileInfo(QString::fromUtf8(staged.trimmed())).path();
}

// An unpack left in the program's folder: its own folder or the old shared one.
bool UnpackLeft()
{
    for (const QString& name : QDir(AppDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (name == "App" || name.startsWith(".App.new-"))
            return true;
    return false;
}

QByteArray Read(const QString& path)
{
    return ReadFile(path);
}

struct Package {
    QString name = "Kettle";
    QString version = "R1.0.0.1";
    QString image = "kettle_nor.png";
    bool program = true;
    bool config = true;
    QString format = "7z";
    int descriptionPadding = 0; // spaces added to the description
    bool link = false;          // a symbolic link to /etc/passwd beside the program
    bool bigEntry = false;      // an entry big.bin whose headers claim 2 GiB (zip only)
    int programPadding = 0;     // NUL bytes after the program's script (a large program)
};

// Sets the uncompressed size of big.bin in the zip's local and central headers to 2 GiB;
// the entry holds one byte, so nothing large is ever written by making or listing it.
void ClaimTwoGiB(const QString& archive)
{
    QByteArray zip = Read(archive);
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    int patched = 0;
    for (int at = 0; (at = zip.indexOf("big.bin", at)) >= 0; at += 7) {
        if (at >= 30 && zip.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4)) {
            put32(at - 30 + 22, 0x80000000u);
            ++patched;
        } else if (at >= 46 && zip.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4)) {
            put32(at - 46 + 24, 0x80000000u);
            ++patched;
        }
    }
    EXPECT_EQ(patched, 2);
    Write(archive, zip);
}

// Makes an archive of a tool whose program appends its version to marker.
QString MakePackage(const QTemporaryDir& work, const Package& p, const QString& marker)
{
    static int serial = 0;
    const QString root = work.path() + QString("/src%1").arg(++serial);
    Write(root + "/Config/AppInfo.xml",
          QString("<?xml version=\"1.0\"?>\n<Root><UIConfig><Language value=\"0\"/></UIConfig><APPConfig "
                  "Name=\"%1\" Version=\"%2\" UIHover=\"%3\" UINormal=\"%3\" UIDown=\"%3\" UIDisable=\"%3\"/></Root>\n")
                  .arg(p.name, p.version, p.image)
                  .toUtf8() +
              QByteArray(p.descriptionPadding, ' '));
    if (p.link) {
        EXPECT_EQ(symlink("/etc/passwd", (root + "/lnk").toUtf8().constData()), 0);
    }
    if (p.bigEntry)
        Write(root + "/big.bin", "x");
    if (p.program)
        Write(root + "/" + p.name + ".exe",
              ("#!/bin/sh\necho " + p.version + " >> '" + marker + "'\n").toUtf8() + QByteArray(p.programPadding, '\0'));
    // Each file names its version: an install of two versions shows.
    const QByteArray v = p.version.toUtf8();
    if (p.config)
        Write(root + "/Config/" + p.name + "_config.xml", "<c v=\"" + v + "\"/>");
    Write(root + "/Lang/" + p.name + "_Lang_0.xml", "<l v=\"" + v + "\"/>");
    Write(root + "/Lang/" + p.name + "_Lang_1.xml", "<l v=\"" + v + "\"/>");
    Write(root + "/Manual/" + p.name + "_Operation Manual.pdf", "pdf " + v);
    if (!p.image.isEmpty())
        Write(root + "/Skin/" + p.image, Read(AppDir() + "/Skin/add_nor.png"));
    const QString archive = root + "." + p.format;
    QProcess zip;
    zip.setWorkingDirectory(root);
    QStringList args = {"a", "-t" + p.format, archive, "."};
    if (p.link)
        args << "-snl";
    if (p.bigEntry)
        args << "-mx0";
    zip.start(COtherToolEventImp::SevenZip(), args);
    EXPECT_TRUE(zip.waitForFinished(30000));
    if (p.bigEntry)
        ClaimTwoGiB(archive);
    return archive;
}

// Answers the boxes that come up (Enter), remembering their texts.
class Answerer : public QObject {
public:
    Answerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            QString texts;
            for (QLabel* l : modal->findChildren<QLabel*>())
                texts += l->text() + "|";
            boxes << texts;
            QTest::keyClick(modal, answer);
        });
        m_timer.start(10);
    }
    QStringList boxes;
    Qt::Key answer = Qt::Key_Return;

private:
    QTimer m_timer;
};

class OtherToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!g_app)
            g_app = new ShellTestApp;
        PrepareShell();
    }
    void SetUp() override
    {
        ASSERT_TRUE(AppDir().endsWith("/othertool_suite")) << "the suite must not write the program's own files";
        ASSERT_FALSE(COtherToolEventImp::SevenZip().isEmpty()) << "scripts/deps.sh installs 7-Zip";
        for (const char* d : {"Config", "Manual", "App", "AppStage"})
            COtherToolEventImp::RemoveDir(AppDir() + "/" + d);
        for (const QString& f : QDir(AppDir()).entryList({"*.exe"}, QDir::Files))
            QFile::remove(AppDir() + "/" + f);
        for (const QString& f : QDir(AppDir() + "/Lang").entryList({"*_Lang_*"}, QDir::Files))
            QFile::remove(AppDir() + "/Lang/" + f);
        for (const QString& f : QDir(AppDir() + "/Skin").entryList({"kettle*.png"}, QDir::Files))
            QFile::remove(AppDir() + "/Skin/" + f);
        Write(AppDir() + "/Config/config.xml",
              "<?xml version=\"1.0\"?>\n<Setting><UIConfig><Language value=\"0\"/></UIConfig><Foreign/></Setting>\n");
        CConfigRegistry::Instance().Language = 0;
        marker = work.path() + "/marker";
    }
    void TearDown() override
    {
        COtherToolEventImp::SetPackageChooser(nullptr);
        COtherToolEventImp::SetSevenZipProgram(nullptr);
        COtherToolEventImp::SetPackageLimits(PackageLimits());
        LumivoBase::ForgetProgramEnd();
    }

    void MakePage()
    {
        page = COtherToolEventImp::Create(host);
        view = dynamic_cast<QWidget*>(page->GetView());
        ASSERT_NE(view, nullptr);
        view->setGeometry(0, 0, 1000, 640);
        view->show();
        PumpFor(20);
    }
    QWidget* Slot(int k) const { return dynamic_cast<QWidget*>(FindButton(COtherToolEventImp::kToolId + k)); }
    QWidget* Delete(int k) const { return dynamic_cast<QWidget*>(FindButton(COtherToolEventImp::kDeleteId + k)); }
    CSFButton* FindButton(unsigned id) const
    {
        int i = 0;
        for (QWidget* w : view->findChildren<QWidget*>()) {
            if (auto* b = dynamic_cast<CSFButton*>(w)) {
                // Tool and delete buttons are made in turns, 21 pairs.
                const unsigned made = (i % 2 == 0 ? COtherToolEventImp::kToolId : COtherToolEventImp::kDeleteId) + i / 2;
                ++i;
                if (made == id)
                    return b;
            }
        }
        return nullptr;
    }
    // Picks the package through Add and waits for the installation's end.
    void Install(const QString& archive)
    {
        COtherToolEventImp::SetPackageChooser([archive](void*) { return archive; });
        const int n = int(page->Tools().size());
        const int before = answerer.boxes.size();
        QTest::mouseClick(Slot(n < 21 ? n : 0), Qt::LeftButton);
        // A box came up (the question or a refusal) and no installation runs any more
        // (the Edit switch is off while one does).
        auto* edit = view->findChild<QRadioButton*>();
        EXPECT_TRUE(PumpUntil([&] { return answerer.boxes.size() > before && edit->isEnabled(); }, 8000));
        PumpFor(30);
    }
    QString LastBox() const { return answerer.boxes.isEmpty() ? QString() : answerer.boxes.last(); }
    // The body of the cut-install tests, in the process started for its case.
    void CutDuringAnUpgrade();
    int Runs() const { return Read(marker).count('\n'); }

    std::shared_ptr<ToolHost> host = std::make_shared<ToolHost>();
    std::shared_ptr<COtherToolEventImp> page;
    QWidget* view = nullptr;
    QTemporaryDir work;
    QString marker;
    Answerer answerer;
};

TEST_F(OtherToolTest, SlotsFollowTheListAndEditMode)
{
    for (int tools : {0, 2, 21}) {
        QByteArray list;
        for (int i = 0; i < tools; ++i)
            list += QString("<APP Name=\"T%1\" Version=\"R1.0.0.1\" UIHover=\"a.png\" UINormal=\"a.png\" "
                                           "UIDown=\"a.png\" UIDisable=\"a.png\"/>").arg(i).toUtf8();
        Write(AppDir() + "/Config/config.xml",
              "<?xml version=\"1.0\"?>\n<Setting><APPConfig>" + list + "</APPConfig></Setting>\n");
        MakePage();
        ASSERT_EQ(int(page->Tools().size()), tools);
        for (int k = 0; k < 21; ++k) {
            EXPECT_EQ(Slot(k)->isVisible(), k <= tools) << tools << " slot " << k; // the Add slot too
            EXPECT_FALSE(Delete(k)->isVisible()) << tools << " slot " << k;
        }
        auto* edit = view->findChild<QRadioButton*>();
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, 10));
        for (int k = 0; k < 21; ++k) {
            EXPECT_EQ(Slot(k)->isVisible(), k < tools) << "edit, " << tools << " slot " << k; // no Add
            if (k < tools) {
                EXPECT_FALSE(Slot(k)->isEnabled());
            }
            EXPECT_EQ(Delete(k)->isVisible(), k < tools) << "edit, " << tools << " slot " << k;
        }
        page.reset();
    }
    // A tool whose program is gone.
    MakePage();
    QTest::mouseClick(Slot(0), Qt::LeftButton);
    PumpUntil([&] { return !answerer.boxes.isEmpty(); }, 2000);
    EXPECT_TRUE(LastBox().contains("The application directory dose not exist.")) << LastBox().toStdString();
}

TEST_F(OtherToolTest, InstallStartUpgradeRefuseAndRemove)
{
    MakePage();
    // New tool from a .7z: a button with name and version, files in place.
    Install(MakePackage(work, Package(), marker));
    ASSERT_EQ(page->Tools().size(), 1u) << LastBox().toStdString();
    EXPECT_EQ(page->Tools()[0].Version, L"R1.0.0.1");
    EXPECT_EQ(page->Tools()[0].images[0], L"kettle_nor.png");
    EXPECT_TRUE(QFile::exists(AppDir() + "/Skin/kettle_nor.png"));
    EXPECT_TRUE(QFile::exists(AppDir() + "/Config/Kettle_config.xml"));
    EXPECT_TRUE(QFile::exists(AppDir() + "/Lang/Kettle_Lang_0.xml"));
    EXPECT_FALSE(UnpackLeft());
    EXPECT_TRUE(Read(AppDir() + "/Config/config.xml").contains("Name=\"Kettle\""));
    EXPECT_TRUE(Read(AppDir() + "/Config/config.xml").contains("<Foreign/>"));
    // Started: the main window hidden meanwhile.
    QTest::mouseClick(Slot(0), Qt::LeftButton);
    EXPECT_EQ(Read(marker), QByteArray("R1.0.0.1\n"));
    EXPECT_EQ(host->shows, (std::vector<int>{0, 1}));

    // Same, lower, and a name that leaves the folder: refused, nothing changes.
    struct Refusal {
        Package p;
        const char* message;
    };
    Package same, lower, escape, noProgram;
    lower.version = "T9.9.9.9";
    escape.name = "../x";
    escape.version = "R2.0.0.0";
    noProgram.name = "Empty";
    noProgram.program = false;
    const Refusal refusals[] = {{same, "Application has installed already."},
                                {lower, "New version is lower than installed."},
                                {escape, "Invalid version format."},
                                {noProgram, "Failed to install application."}};
    for (const Refusal& r : refusals) {
        Install(MakePackage(work, r.p, marker));
        EXPECT_TRUE(LastBox().contains(r.message)) << r.message << " / " << LastBox().toStdString();
        ASSERT_EQ(page->Tools().size(), 1u) << r.message;
        EXPECT_EQ(page->Tools()[0].Version, L"R1.0.0.1");
        EXPECT_FALSE(UnpackLeft()) << r.message;
    }
    EXPECT_FALSE(QFile::exists(AppDir() + "/../x.exe"));

    // An upgrade whose copy fails keeps the installed version whole and startable.
    Package broken;
    broken.version = "R1.0.0.5";
    broken.config = false;
    Install(MakePackage(work, broken, marker));
    EXPECT_TRUE(LastBox().contains("Failed to install application.")) << LastBox().toStdString();
    ASSERT_EQ(page->Tools().size(), 1u);
    EXPECT_EQ(page->Tools()[0].Version, L"R1.0.0.1");
    EXPECT_TRUE(QFile::exists(AppDir() + "/Config/Kettle_config.xml"));
    QTest::mouseClick(Slot(0), Qt::LeftButton);
    EXPECT_EQ(Read(marker), QByteArray("R1.0.0.1\nR1.0.0.1\n"));

    // An upgrade from a .zip with new images and no stale file from an earlier unpack.
    Package up;
    up.version = "R1.0.0.2";
    up.image = "kettle2.png";
    up.format = "zip";
    // An unpack a killed install left (a writer of the program's own, killed half way): swept.
    const QString dead = KilledWriterLeft(AppDir() + "/App");
    ASSERT_FALSE(dead.isEmpty());
    Write(dead + "/Kettle.exe", "#!/bin/sh\necho stale >> '" + marker.toUtf8() + "'\n");
    Install(MakePackage(work, up, marker));
    EXPECT_FALSE(UnpackLeft()) << "a dead unpack stays";
    ASSERT_EQ(page->Tools().size(), 1u);
    EXPECT_EQ(page->Tools()[0].Version, L"R1.0.0.2") << LastBox().toStdString();
    EXPECT_EQ(page->Tools()[0].images[1], L"kettle2.png");
    EXPECT_TRUE(QFile::exists(AppDir() + "/Skin/kettle2.png"));
    QTest::mouseClick(Slot(0), Qt::LeftButton);
    EXPECT_TRUE(Read(marker).endsWith("R1.0.0.2\n")) << Read(marker).constData();

    // Empty image names: the default images.
    Package plain;
    plain.name = "Plain";
    plain.image = "";
    Install(MakePackage(work, plain, marker));
    ASSERT_EQ(page->Tools().size(), 2u) << LastBox().toStdString();
    EXPECT_EQ(page->Tools()[1].images[0], L"appDefault_nor.png");
    EXPECT_EQ(page->Tools()[1].images[1], L"appDefault_hov.png");
    EXPECT_EQ(page->Tools()[1].images[2], L"appDefault_pre.png");
    EXPECT_EQ(page->Tools()[1].images[3], L"appDefault_dis.png");

    Shot(view, "othertool");
    // Edit mode and the delete button remove the tool and its files.
    QTest::mouseClick(view->findChild<QRadioButton*>(), Qt::LeftButton, {}, QPoint(10, 10));
    Shot(view, "othertool_edit");
    QTest::mouseClick(Delete(0), Qt::LeftButton);
    PumpFor(50);
    ASSERT_EQ(page->Tools().size(), 1u);
    EXPECT_EQ(page->Tools()[0].Name, L"Plain");
    EXPECT_FALSE(QFile::exists(AppDir() + "/Kettle.exe"));
    EXPECT_TRUE(QFile::exists(AppDir() + "/Plain.exe"));
    EXPECT_FALSE(QFile::exists(AppDir() + "/Config/Kettle_config.xml"));
    EXPECT_FALSE(Read(AppDir() + "/Config/config.xml").contains("Kettle"));
}

// Packages that would fill the disk, lead out of the unpack folder, hand over a huge
// description or keep 7-Zip busy are refused before anything is unpacked, and the window
// keeps answering all the while (a 1 ms timer measures its longest gap).
// Two Adds at once (two instances of the program, or two pages here): each unpacks into a
// folder of its own, so the one that reads a description while the other's install has
// unpacked takes nothing of the other's files.
TEST_F(OtherToolTest, TwoAddsAtOnceKeepEachOthersUnpack)
{
    const QString real = COtherToolEventImp::SevenZip();
    const QString flag = work.path() + "/unpack";
    // The install's unpack waits, once done, until the other Add has read its description.
    const QString paused = work.path() + "/paused-7z";
    Write(paused, ("#!/bin/sh\nif [ \"$1\" = x ]; then '" + real + "' \"$@\"; touch '" + flag + ".done'; "
                   "while [ ! -e '" + flag + ".go' ]; do sleep 0.02; done; exit 0; fi\nexec '" + real + "' \"$@\"\n")
                      .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(paused, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    COtherToolEventImp::SetSevenZipProgram([paused] { return paused; });
    MakePage();
    COtherToolEventImp::SetPackageChooser([archive = MakePackage(work, Package(), marker)](void*) { return archive; });
    QTest::mouseClick(Slot(0), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(flag + ".done"); }, 20000)) << LastBox().toStdString();

    // The other page starts (and sweeps) and reads its package's description; its question is
    // answered No.
    std::shared_ptr<COtherToolEventImp> first = page;
    QWidget* firstView = view;
    Package other;
    other.name = "Heron";
    const QString otherArchive = MakePackage(work, other, marker);
    MakePage();
    COtherToolEventImp::SetPackageChooser([otherArchive](void*) { return otherArchive; });
    answerer.answer = Qt::Key_Escape;
    const int before = answerer.boxes.size();
    QTest::mouseClick(Slot(0), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return answerer.boxes.size() > before; }, 8000));
    EXPECT_TRUE(LastBox().contains("Heron")) << LastBox().toStdString();
    PumpFor(30);
    answerer.answer = Qt::Key_Return;

    // The first install goes on with its own files.
    page = first;
    view = firstView;
    Write(flag + ".go", "");
    auto* edit = view->findChild<QRadioButton*>();
    ASSERT_TRUE(PumpUntil([&] { return edit->isEnabled(); }, 20000));
    PumpFor(30);
    EXPECT_FALSE(LastBox().contains("Failed to install application.")) << LastBox().toStdString();
    ASSERT_EQ(page->Tools().size(), 1u);
    EXPECT_EQ(page->Tools()[0].Name, L"Kettle");
    EXPECT_TRUE(QFile::exists(AppDir() + "/Kettle.exe"));
    EXPECT_FALSE(UnpackLeft());
}

// The close begins while the install copies a large program into place: the copies stop,
// nothing staged stays, the installed version is whole and no box shows.
TEST_F(OtherToolTest, TheProgramsEndStopsTheInstallsCopies)
{
    MakePage();
    Install(MakePackage(work, Package(), marker));
    ASSERT_EQ(page->Tools().size(), 1u) << LastBox().toStdString();
    const QByteArray installed = Read(AppDir() + "/Kettle.exe");
    Package large;
    large.version = "R1.0.0.2";
    large.programPadding = 64 << 20;
    COtherToolEventImp::SetPackageChooser([archive = MakePackage(work, large, marker)](void*) { return archive; });
    // The end begins once the program's copy is staged (the files before it are).
    std::atomic<bool> watching{true}, ended{false};
    std::thread watcher([&] {
        while (watching && !ended) {
            for (const QString& name : QDir(AppDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                if (name.startsWith(".Kettle.exe.new-") && !ended) {
                    LumivoBase::NoteProgramEnd();
                    ended = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int boxes = answerer.boxes.size();
    QTest::mouseClick(Slot(1), Qt::LeftButton);
    auto staged = [] {
        QStringList out;
        for (const char* sub : {"", "/Config", "/Lang", "/Manual"})
            for (const QString& name : QDir(AppDir() + sub).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                if (name.contains(".new-"))
                    out << QString(sub) + "/" + name;
        return out;
    };
    const bool done = PumpUntil([&] { return ended && staged().isEmpty() && !UnpackLeft(); }, 20000);
    PumpFor(100);
    watching = false;
    watcher.join();
    ASSERT_TRUE(ended) << "the copy never came";
    EXPECT_TRUE(done) << "left staged: " << staged().join(' ').toStdString();
    EXPECT_TRUE(Read(AppDir() + "/Kettle.exe") == installed) << "the copies went on";
    EXPECT_FALSE(UnpackLeft());
    // The question only; no box of the install's end, and the list has the installed version.
    EXPECT_EQ(answerer.boxes.size(), boxes + 1) << LastBox().toStdString();
    ASSERT_EQ(page->Tools().size(), 1u);
    EXPECT_EQ(page->Tools()[0].Version, L"R1.0.0.1");
}

// An install's commit held once the file whose path ends so is in place (the seam only holds).
std::string g_holdAfter;
std::atomic<bool> g_commitHeld{false}, g_releaseCommit{false};

void HoldAfterPlaced(StagingPoint point, const std::string& path)
{
    if (point != StagingPoint::FilePlaced || path.size() < g_holdAfter.size()
        || path.compare(path.size() - g_holdAfter.size(), g_holdAfter.size(), g_holdAfter) != 0)
        return;
    g_commitHeld = true;
    for (int i = 0; i < 20000 && !g_releaseCommit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The program is cut (as its run-end cut does, SFCutLiveStagingFolders) during an upgrade:
// with its commit held after one of the tool's files is in place (at: that file), or while
// the program's copy is staged (at: "copies"). Afterwards the tool is the old version whole
// or the new one whole (its files and its button image), and nothing staged or half copied
// stays; a cut that comes between the commits waits for them, one that meets the copies
// comes before them. In a process of its own (ORV_TOOL_CUT names the case): a cut is for good.
TEST_F(OtherToolTest, AnInstallCutBetweenItsCommitsIsTheNewVersionWhole)
{
    if (std::getenv("ORV_TOOL_CUT"))
        return CutDuringAnUpgrade();
    for (const char* at : {"Config", "Lang", "exe", "Manual"}) {
        SCOPED_TRACE(at);
        RunCurrentTestAlone("ORV_TOOL_CUT", at);
    }
}

TEST_F(OtherToolTest, AnInstallCutDuringItsCopiesIsTheOldVersionWhole)
{
    if (std::getenv("ORV_TOOL_CUT"))
        return CutDuringAnUpgrade();
    RunCurrentTestAlone("ORV_TOOL_CUT", "copies");
}

void OtherToolTest::CutDuringAnUpgrade()
{
    const QString at = std::getenv("ORV_TOOL_CUT");
    const QMap<QString, QString> files = {{"Config", "/Config/Kettle_config.xml"},
                                          {"Lang", "/Lang/Kettle_Lang_0.xml"},
                                          {"exe", "/Kettle.exe"},
                                          {"Manual", "/Manual/Kettle_Operation Manual.pdf"}};
    MakePage();
    Install(MakePackage(work, Package(), marker));
    ASSERT_EQ(page->Tools().size(), 1u) << LastBox().toStdString();
    Package up;
    up.version = "R1.0.0.2";
    up.image = "kettle2.png";
    if (at == "copies")
        up.programPadding = 64 << 20;
    COtherToolEventImp::SetPackageChooser([archive = MakePackage(work, up, marker)](void*) { return archive; });

    std::atomic<bool> cutDone{false}, watching{true};
    std::thread cutter;
    auto cutNow = [&] {
        SFCutLiveStagingFolders();
        cutDone = true;
    };
    if (at == "copies") {
        cutter = std::thread([&] {
            while (watching && !cutDone) {
                for (const QString& name : QDir(AppDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
                    if (name.startsWith(".Kettle.exe.new-") && !cutDone)
                        cutNow();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    } else {
        ASSERT_TRUE(files.contains(at));
        g_holdAfter = QFile::encodeName(files[at]).toStdString();
        SFSetStagingSeamForTests(HoldAfterPlaced);
    }
    auto* edit = view->findChild<QRadioButton*>();
    QTest::mouseClick(Slot(1), Qt::LeftButton);
    if (at != "copies") {
        ASSERT_TRUE(PumpUntil([&] { return g_commitHeld.load(); }, 20000)) << "the commit never came";
        cutter = std::thread(cutNow);
        PumpFor(300);
        EXPECT_FALSE(cutDone) << "the cut came between the install's commits";
        g_releaseCommit = true;
    }
    const bool ended = PumpUntil([&] { return cutDone && edit->isEnabled(); }, 20000);
    watching = false;
    cutter.join();
    SFSetStagingSeamForTests(nullptr);
    ASSERT_TRUE(ended) << "the install never ended";
    PumpFor(30);

    const bool isNew = QFile::exists(AppDir() + "/Skin/kettle2.png");
    const QByteArray version = isNew ? "R1.0.0.2" : "R1.0.0.1";
    for (const QString& rel : files)
        EXPECT_TRUE(Read(AppDir() + rel).contains(version)) << rel.toStdString() << " is not " << version.constData();
    EXPECT_EQ(isNew, at != "copies") << "the cut came before the commits only where it met the copies";
    QStringList left;
    for (const char* sub : {"", "/Config", "/Lang", "/Manual", "/Skin"})
        for (const QString& name :
             QDir(AppDir() + sub).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.contains(".new-") || name.startsWith("qt_temp."))
                left << QString(sub) + "/" + name;
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(OtherToolTest, HostilePackagesAreRefusedBeforeAnythingIsWritten)
{
    MakePage();
    const QString real = COtherToolEventImp::SevenZip();
    const QString slow = work.path() + "/slow7z";
    Write(slow, ("#!/bin/sh\nsleep 3\nexec '" + real + "' \"$@\"\n").toUtf8());
    QFile::setPermissions(slow, QFile::permissions(slow) | QFileDevice::ExeOwner);
    Package big, link, described, slowly;
    big.format = "zip";
    big.bigEntry = true;
    link.link = true;
    described.descriptionPadding = 50 << 20;
    struct Case {
        const char* name;
        Package p;
        bool slow;
    } cases[] = {
        {"entry of 2 GiB", big, false},
        {"symbolic link", link, false},
        {"description of 50 MB", described, false},
        {"7-Zip out of time", slowly, true},
    };
    for (const Case& c : cases) {
        const QString archive = MakePackage(work, c.p, marker);
        PackageLimits limits;
        if (c.slow)
            limits.listTimeoutMs = 500;
        COtherToolEventImp::SetPackageLimits(limits);
        COtherToolEventImp::SetSevenZipProgram([&] { return c.slow ? slow : real; });
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer tick;
        // Measured while 7-Zip is asked, up to the box that answers the user.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget())
                tick.stop();
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        tick.start(1);
        Install(archive);
        tick.stop();
        COtherToolEventImp::SetSevenZipProgram(nullptr);
        std::printf("%s: longest gap of the window %lld ms\n", c.name, static_cast<long long>(longest));
        EXPECT_TRUE(LastBox().contains("The package cannot be installed")) << c.name << ": " << LastBox().toStdString();
        EXPECT_TRUE(page->Tools().empty()) << c.name;
        EXPECT_FALSE(UnpackLeft()) << c.name;
        EXPECT_FALSE(QFile::exists(AppDir() + "/Kettle.exe")) << c.name;
        // A window that waited for 7-Zip would stand still for its whole run (3 s slow).
        // Starting and killing 7-Zip are short waits of their own, up to 1 s on a loaded
        // machine: the bound stays under the slow run.
        EXPECT_LT(longest, 2500) << c.name;
    }
    // With the bounds back, a plain package still installs.
    Install(MakePackage(work, Package(), marker));
    ASSERT_EQ(page->Tools().size(), 1u) << LastBox().toStdString();
}

} // namespace

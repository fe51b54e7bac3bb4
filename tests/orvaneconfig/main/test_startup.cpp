// Start-up and shut-down as a user runs the program, against an in-process device
// emulator; the guard around the run and the Qt translation choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SFConfigRegistry.h"
#include "SFMessageLoop.h"
#include "ShellTestApp.h"
#include "common/LangText.h"
#include "emu_fixture.h"
#include "frame/ShellTrace.h"
#include "startup/AppStartup.h"

namespace {

std::vector<std::string> g_steps;
bool g_loopsAtSettings = true;
bool g_loopsAtPages = false;

void OnStep(const char* step)
{
    const std::string s = step;
    g_steps.push_back(s);
    auto manager = LumivoBase::CSFMessageLoopManager::Instance();
    if (s == "settings-loaded")
        g_loopsAtSettings = manager->GetMessageLoop(LumivoBase::ML_SDK) != nullptr;
    if (s == "pages-created") {
        g_loopsAtPages = true;
        for (int id = 1; id <= 4; ++id)
            g_loopsAtPages = g_loopsAtPages && manager->GetMessageLoop(id) != nullptr;
    }
    if (s == "event-loop") {
        // The user closes the main window once it is up.
        QTimer::singleShot(300, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMainWindow*>(w) && w->isVisible())
                    w->close();
            }
        });
    }
}

TEST(Startup, RunsInOrderAndEndsWithZeroAfterTheStagedClose)
{
    emutest::Fleet fleet(3);
    ASSERT_TRUE(fleet.started);
    SetShellStepObserver(&OnStep);
    int argc = 1;
    char name[] = "orvaneconfig";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunGuarded([&] { return OrvaneconfigMain(argc, argv); }), 0);
    SetShellStepObserver(nullptr);

    const std::vector<std::string> expected = {
        "application",      "skin",          "settings-loaded",     "language",     "loops-registered",
        "resolution-loaded", "pages-created", "sdk-initialised",     "device-list-created",
        "first-search",     "main-window-shown", "event-loop",      "modules-stopping", "modules-stopped",
        "sdk-cleanup",      "event-loop-ended", "worker-loops-ended", "windows-destroyed", "frame-released",
    };
    EXPECT_EQ(g_steps, expected);
    EXPECT_FALSE(g_loopsAtSettings) << "no loop exists while the settings load";
    EXPECT_TRUE(g_loopsAtPages) << "all four loops exist before any page is made";
    EXPECT_EQ(g_nLangIndex, CConfigRegistry::Instance().Language);
}

TEST(Startup, GuardEndsTheRunOnTheThreeCaughtKindsOnly)
{
    struct Case {
        const char* name;
        std::function<int()> body;
        int expected;
    };
    const Case cases[] = {
        {"normal", [] { return 0; }, 0},
        {"own code", [] { return 7; }, 7},
        {"out of range", []() -> int { return std::string("ab").at(5); }, kGuardedExitCode},
        {"length", []() -> int { throw std::length_error("too long"); }, kGuardedExitCode},
        {"weak pointer", []() -> int { std::shared_ptr<int> p{std::weak_ptr<int>()}; return *p; }, kGuardedExitCode},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunGuarded(c.body), c.expected) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.expected != kGuardedExitCode) << c.name << ": " << err;
    }
    EXPECT_THROW(RunGuarded([]() -> int { throw std::runtime_error("crash handler's"); }), std::runtime_error);
}

TEST(Startup, GermanQtTranslationOnlyForLanguageOneAndALoadableFile)
{
    ShellTestApp app;
    const std::wstring appDir = SFGetAppPath();
    QTemporaryDir empty;
    QTemporaryDir damaged;
    {
        std::ofstream bad((damaged.path() + "/qt_de.qm").toStdString(), std::ios::binary);
        bad << "not a translation";
    }
    struct Case {
        std::wstring dir;
        int lang;
        bool installed;
    };
    const Case cases[] = {
        {appDir, 0, false},
        {empty.path().toStdWString(), 1, false},
        {damaged.path().toStdWString(), 1, false},
        {appDir, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallQtTranslation(c.dir, c.lang), c.installed) << c.lang;
}

// The program's font: Tahoma from the given files at the size it had; nothing changes
// without a loadable Tahoma.
TEST(Startup, TahomaBecomesTheApplicationFontWhenItLoads)
{
    ShellTestApp app;
    const QFont before = QApplication::font();
    if (!QFontDatabase().families().contains("Tahoma")) {
        QTemporaryDir dir;
        const QString damaged = dir.path() + "/tahoma.ttf";
        {
            QFile bad(damaged);
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write("not a font");
        }
        for (const QStringList& files : {QStringList(), QStringList{dir.path() + "/none.ttf"}, QStringList{damaged}}) {
            EXPECT_FALSE(InstallAppFont(files)) << files.join(",").toStdString();
            EXPECT_EQ(QApplication::font(), before);
        }
    }
    const QStringList files = DefaultTahomaFiles();
    if (!QFile::exists(files.first()) && !QFontDatabase().families().contains("Tahoma"))
        GTEST_SKIP() << "no Tahoma here (scripts/deps.sh installs fonts-wine)";
    EXPECT_TRUE(InstallAppFont(files));
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QString("Tahoma"));
    EXPECT_EQ(QApplication::font().pointSizeF(), before.pointSizeF());
    EXPECT_EQ(QApplication::font().pixelSize(), before.pixelSize());
}

// A part of the window whose end takes half a minute, as a loaded machine may make it.
class SlowToGo : public QObject {
public:
    explicit SlowToGo(QObject* parent) : QObject(parent) {}
    ~SlowToGo() override { std::this_thread::sleep_for(std::chrono::seconds(30)); }
};

void OnStepSlowEnd(const char* step)
{
    if (std::string(step) != "event-loop")
        return;
    QTimer::singleShot(300, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
                new SlowToGo(w);
                w->close();
            }
        }
    });
}

// Run only by the test below, in a process of its own: the run's end takes longer than its
// bound, so the run-end cut ends the process in the middle of this test.
TEST(StartupCutChild, ARunWhoseEndIsCut)
{
    if (!std::getenv("ORV_STARTUP_CUT_CHILD"))
        GTEST_SKIP() << "run by Startup.ACutOfTheRunsEndInsideATestFailsTheTestProgram";
    emutest::Fleet fleet(1);
    ASSERT_TRUE(fleet.started);
    SetShellStepObserver(&OnStepSlowEnd);
    int argc = 1;
    char name[] = "orvaneconfig";
    char* argv[] = {name, nullptr};
    RunGuarded([&] { return OrvaneconfigMain(argc, argv); });
    SetShellStepObserver(nullptr);
    ADD_FAILURE() << "the run's end was not cut";
}

// A test program whose test runs the frame, and whose run's end is cut (the frame slow to
// go on a loaded machine) ends with 0 from the cut, the program's own code: that must not
// count as a pass with the tests after it never run. It fails, naming the test.
TEST(Startup, ACutOfTheRunsEndInsideATestFailsTheTestProgram)
{
    if (std::getenv("ORV_STARTUP_CUT_CHILD"))
        GTEST_SKIP() << "the child runs only its own test";
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command = std::string("ORV_STARTUP_CUT_CHILD=1 QT_QPA_PLATFORM=offscreen '") + self
        + "' --gtest_filter=StartupCutChild.ARunWhoseEndIsCut 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string said;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
        said.append(buffer, n);
    const int status = ::pclose(child);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_NE(WEXITSTATUS(status), 0) << "the cut test program ended as a pass:\n" << said;
    EXPECT_NE(said.find("quick_exit ended the test program during StartupCutChild.ARunWhoseEndIsCut"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("the run's end was not cut"), std::string::npos) << said;
}

} // namespace

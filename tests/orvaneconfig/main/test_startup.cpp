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

#include <fstream>
#include <stdexcept>
#include <string>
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

} // namespace

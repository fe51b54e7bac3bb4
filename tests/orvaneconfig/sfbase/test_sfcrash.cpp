/*
 * Tests the crash handler by running a fresh copy of the sfcrash_helper program from a temporary
 * folder in each mode, then checking the exit code and the report written beside that copy as
 * "<executable>.dmp". Because each test uses its own copy, each gets its own dump path. The
 * log-hook tests set g_hQXLogModule and g_pfnSLogA before calling SF_LOG, then reset both to
 * nullptr so later tests again see no library loaded.
 */
#include "SFCrashHandler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

QString HelperPath()
{
    char self[4096];
    // readlink does not terminate its result, so one byte is kept free for the '\0'; on failure n
    // is -1 and the buffer becomes an empty string.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = '\0';
    return QFileInfo(QString::fromUtf8(self)).absolutePath() + "/sfcrash_helper";
}

struct CrashRun {
    int exitCode = -1;
    bool crashedBySignal = false;
    QString out;
};

// Runs a copy of the helper from `dir`, so parallel tests each get their own dump file.
CrashRun RunHelper(const QString& dir, const QString& name, const char* mode)
{
    QString copy = dir + "/" + name;
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(HelperPath(), copy)) << HelperPath().toStdString();
    // The owner must be able to execute the copy, or QProcess cannot start it.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QProcess p;
    p.start(copy, {QString::fromLatin1(mode)});
    EXPECT_TRUE(p.waitForFinished(30000));
    CrashRun r;
    // After a CrashExit, exitCode() is not meaningful; the handler tests require a normal exit,
    // meaning the handler caught the signal and chose the code itself.
    r.crashedBySignal = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return r;
}

QString ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

struct SignalCase {
    const char* mode;
    const char* signalLine;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.mode; }

class CrashOnWorker : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CrashOnWorker, WritesReportBesideExecutableAndExitsWith1)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each parameter's mode picks the fault the helper raises; the handler must turn it into exit
    // code 1 plus a report naming the matching signal line.
    CrashRun r = RunHelper(dir.path(), "helper", GetParam().mode);
    ASSERT_FALSE(r.crashedBySignal);
    EXPECT_EQ(r.exitCode, 1);
    QString report = ReadAll(dir.path() + "/helper.dmp");
    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.contains(GetParam().signalLine)) << report.left(400).toStdString();
    // The helper prints its faulting thread's identifier on standard output, and the report must
    // name that same thread on a line of its own.
    EXPECT_TRUE(report.contains("thread: " + r.out + "\n")) << r.out.toStdString();
    EXPECT_TRUE(report.contains("executable: " + dir.path() + "/helper\n"));
    EXPECT_TRUE(report.contains("backtrace:\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashOnWorker,
                         ::testing::Values(SignalCase{"segv", "signal: 11 (SIGSEGV)"},
                                           SignalCase{"bus", "signal: 7 (SIGBUS)"},
                                           SignalCase{"fpe", "signal: 8 (SIGFPE)"},
                                           SignalCase{"ill", "signal: 4 (SIGILL)"},
                                           SignalCase{"abort", "signal: 6 (SIGABRT)"},
                                           SignalCase{"overflow", "signal: 11 (SIGSEGV)"}),
                         [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.mode); });

TEST(CrashHandler, FaultInsideTheHandlerExitsWith23)
{
    QTemporaryDir dir;
    CrashRun r = RunHelper(dir.path(), "helper", "nested");
    ASSERT_FALSE(r.crashedBySignal);
    // A second fault raised while the handler runs ends the process with 23 and writes no report.
    EXPECT_EQ(r.exitCode, 23);
    EXPECT_FALSE(QFile::exists(dir.path() + "/helper.dmp"));
}

TEST(CrashHandler, ModeZeroInstallsNothing)
{
    QTemporaryDir dir;
    CrashRun r = RunHelper(dir.path(), "helper", "uninstalled");
    // The fault ends the process the default way (or through a sanitizer's own handler).
    EXPECT_TRUE(r.crashedBySignal || r.exitCode != 0);
    EXPECT_NE(r.exitCode, 4);
    EXPECT_FALSE(QFile::exists(dir.path() + "/helper.dmp"));
}

// Builds a folder under `base` so that `<folder>/<name>` is exactly `length` characters.
QString PathOfLength(const QString& base, const QString& name, int length)
{
    QString dir = base;
    // Example: a base of 20 characters, name "h", length 252. The loop adds 100, then 100, then 28
    // 'd's, giving a folder of 250 characters plus "/h" for 252. When only one character is
    // missing, room is 0 and a bare "/" is added instead.
    while (dir.size() + 1 + name.size() < length) {
        int room = length - (dir.size() + 1 + name.size()) - 1; // the folder's own '/'
        if (room <= 0) {
            dir += "/";
            continue;
        }
        dir += "/" + QString(qMin(room, 100), QChar('d'));
    }
    QDir().mkpath(dir);
    return dir;
}

TEST(CrashHandler, LongPathCutsTheDumpNameAt255)
{
    QTemporaryDir base;
    QString dir = PathOfLength(base.path(), "h", 252);
    ASSERT_EQ((dir + "/h").size(), 252);
    CrashRun r = RunHelper(dir, "h", "segv");
    EXPECT_EQ(r.exitCode, 1);
    // The dump path is cut at 255 characters, so 252 plus ".dmp" keeps only ".dm".
    EXPECT_TRUE(QFile::exists(dir + "/h.dm"));
    EXPECT_FALSE(QFile::exists(dir + "/h.dmp"));
}

TEST(CrashHandler, PathWithNoRoomForTheSuffixWritesNothingButStillExits1)
{
    QTemporaryDir base;
    QString dir = PathOfLength(base.path(), "h", 255);
    ASSERT_EQ((dir + "/h").size(), 255);
    CrashRun r = RunHelper(dir, "h", "segv");
    EXPECT_EQ(r.exitCode, 1);
    // With a 255-character path nothing fits beside it, yet the handler still exits with 1 and
    // leaves the executable untouched.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"h"}); // the program itself is intact
    EXPECT_TRUE(QFileInfo(dir + "/h").size() > 1000);
}

// ---- log hook -------------------------------------------------------------------

std::string g_logged;
void FakeSLogA(const char* function, int line, int level, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The record keeps the function name, whether the line number is positive, the level, and the
    // text formatted into at most 255 characters.
    g_logged = std::string(function) + "|" + std::to_string(line > 0) + "|" + std::to_string(level) + "|" + text;
}

struct CUpgradeLogic {
    int evaluated = 0;
    int Count() { return ++evaluated; }
    void Task_StartUpgrade(const char* ip) { SF_LOG(1, "upgrade %s try %d", ip, Count()); }
};

TEST(LogHook, SkippedWhileNoLibraryIsLoaded)
{
    g_logged.clear();
    CUpgradeLogic logic;
    logic.Task_StartUpgrade("127.0.0.1");
    EXPECT_EQ(g_logged, "");
    // SF_LOG checks the hooks before its arguments are evaluated, so Count() never runs and
    // evaluated stays 0.
    EXPECT_EQ(logic.evaluated, 0); // arguments are not even evaluated
    EXPECT_EQ(g_hQXLogModule, nullptr);
    EXPECT_EQ(g_pfnSLogA, nullptr);
    EXPECT_EQ(g_pfnSLogW, nullptr);
}

TEST(LogHook, LoadedLibraryGetsClassMethodLineLevelAndText)
{
    int module = 0;
    g_hQXLogModule = &module;
    g_pfnSLogA = &FakeSLogA;
    CUpgradeLogic logic;
    logic.Task_StartUpgrade("127.0.0.1");
    g_hQXLogModule = nullptr;
    g_pfnSLogA = nullptr;
    // The name passed to the hook carries the enclosing namespace and the class, but no return
    // type or parameters.
    EXPECT_EQ(g_logged, "{anonymous}::CUpgradeLogic::Task_StartUpgrade|1|1|upgrade 127.0.0.1 try 1");
}

struct NameCase {
    const char* pretty;
    const char* expect;
};

TEST(LogHook, FunctionNameIsClassAndMethod)
{
    // SFLogFunctionName drops the return type, the parameter list and any trailing qualifier,
    // leaving class and method, or the bare function name.
    const NameCase cases[] = {
        {"void CUpgradeLogic::Task_StartUpgrade(const char*)", "CUpgradeLogic::Task_StartUpgrade"},
        {"int CFoo::Bar() const", "CFoo::Bar"},
        {"std::string CFoo::Name(int, std::string)", "CFoo::Name"},
        {"void Plain()", "Plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SFLogFunctionName(c.pretty), c.expect) << c.pretty;
}

} // namespace

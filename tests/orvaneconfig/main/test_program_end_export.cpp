// Close during the upgrade page's Export of 100000 rows ends the process within seconds of the
// click, and Device.xls is whole: the list that was there before (or none), or the new one
// with every row. The same for the cloud page's Save and its archive, and its list file in
// the download folder. Both ran on the GUI thread in one piece, so the click was taken only
// when they had ended (minutes for this list). The program is program_end_helper, as
// main runs it (built with test_program_end, whose folder it shares: one at a time).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ProgramRunKit.h"
#include "SaveToExcel.h"
#include "common/SevenZip.h"

namespace {

using namespace runkit;

// From the click to the process gone; the export held it for minutes.
constexpr long long kEndBoundMs = 5000;
constexpr int kRows = 100000;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "program_end_export";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

long long MonotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The helper in mode, its work given arg, clicked while the work runs (the report's line
// running once, at the click): the process is gone within kEndBoundMs of the click.
void RunAndClose(const QString& mode, const QString& arg, const QString& running, const QString& report,
                 const QProcessEnvironment& more = QProcessEnvironment())
{
    const QString helper = QFileInfo(QCoreApplication::applicationDirPath() + "/program_end_suite/program_end_helper")
                               .canonicalFilePath();
    ASSERT_FALSE(helper.isEmpty()) << "the helper is built beside test_program_end";
    const QString appDir = QFileInfo(helper).path();
    {
        QFile settings(appDir + "/Config/config.xml");
        QDir().mkpath(appDir + "/Config");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("<Setting><UIConfig><Language value=\"0\"/></UIConfig></Setting>\n");
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORV_END_REPORT", report);
    env.insert(more);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(helper, {mode, "close", arg});
    ASSERT_TRUE(program.waitForStarted(10000));
    KilledAtScopeEnd ends{program};

    // Start-up and 100000 rows take seconds on a loaded machine.
    ASSERT_TRUE(
        WaitFor([&] { return Lines(report).count("clicked") || program.state() == QProcess::NotRunning; }, 180000))
        << "never clicked; the program said:\n"
        << Read(report).toStdString();
    const QStringList click = Lines(report)["clicked"];
    ASSERT_EQ(click.size(), 2) << Read(report).toStdString();
    ASSERT_EQ(Count(report, running), 1) << "the work was not running at the click";
    const long long clickedAt = click[1].toLongLong();
    program.waitForFinished(int(kEndBoundMs * 2));
    const long long goneAt = MonotonicMs();
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "still running " << goneAt - clickedAt << " ms after the click";
    EXPECT_LT(goneAt - clickedAt, kEndBoundMs) << "the process ended that long after the click";
    std::printf("gone %lld ms after the click\n", goneAt - clickedAt);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Main's run returned, or on a loaded machine its end was cut at the bound; either way
    // the program ends as its own, with 0.
    const int cut = Read(report).contains("\nstep run-end-cut ") ? 1 : 0;
    EXPECT_EQ(Count(report, "ended") + cut, 1) << "main's run did not return";
    EXPECT_EQ(program.exitCode(), 0);
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Clicked 0.5 s in, and while the writer saves (its staging folder there) with the writer's
// waiter late to see the end, as a loaded machine makes it: nothing of the export is left
// beside the list once the process has gone.
TEST(ProgramEndExport, CloseDuringALargeExportEndsWithinSecondsLeavingTheListWhole)
{
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray older = "the list of last week";
    // With an older list there: a run takes most of 20 s in a Debug build.
    struct Run {
        const char* mode;
        const char* running;
    };
    for (const Run& run : {Run{"export", "exporting"}, Run{"export-saving", "saving-list"}}) {
        SCOPED_TRACE(run.mode);
        const bool oldFile = true;
        const QString folder = dir.path() + "/" + run.mode;
        const QString target = folder + "/Device.xls";
        ASSERT_TRUE(QDir().mkpath(folder));
        if (oldFile) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(older) == older.size());
        }
        RunAndClose(run.mode, folder, run.running, dir.path() + "/report-" + run.mode);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Entries(folder), QStringList{"Device.xls"}) << "something of the export is left";

        // Whole: the old bytes (or no file), or a workbook with every row.
        QFile f(target);
        if (!f.exists()) {
            EXPECT_FALSE(oldFile) << "the older list went";
            continue;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (oldFile && bytes == older)
            continue;
        CSaveToExcel excel;
        ASSERT_TRUE(excel.Open(target.toStdString()));
        ASSERT_TRUE(excel.OpenedFile()) << "Device.xls is not a workbook: " << excel.LastNote();
        std::vector<DEVICE_INFO> read;
        excel.ReadDeviceList(read, "Initialized", "Not initialized");
        EXPECT_EQ(read.size(), size_t(kRows)) << "a new list without all its rows";
    }
}

// The archive a cloud Save replaces, in dir/packages, and the download folder's list file
// beside it (dir/packages/downloads), both there with the bytes of an older Save.
struct OlderSave {
    explicit OlderSave(const QString& dir)
        : folder(dir + "/packages"), archive(folder + "/devices.7z"),
          list(folder + "/downloads/CloudUpgradeTemplate.csv")
    {
        laid = QDir().mkpath(folder + "/downloads");
        for (const auto& file : {std::make_pair(archive, olderArchive), std::make_pair(list, olderList)}) {
            QFile f(file.first);
            laid = laid && f.open(QIODevice::WriteOnly) && f.write(file.second) == file.second.size();
        }
    }
    bool Laid() const { return laid; }
    const QString folder, archive, list;
    const QByteArray olderArchive = "the package of last week", olderList = "the list of last week\r\n";

private:
    bool laid = false;
};

// The cloud page's Save of 100000 ticked rows into an archive that is there, closed as mode
// clicks (its work running at the click); heldZip: the 7-Zip it runs, empty for the
// installed one. The old archive stays as it was, or the new one holds the list of every
// row; the download folder's list file is the one of the archive there: the last Save's
// beside the old archive, the new archive's beside the new one; nothing of the Save is left
// beside either.
void CloseDuringACloudSave(const char* mode, const char* running, bool heldZip)
{
    App();
    const QString zip = sevenzip::Program();
    ASSERT_FALSE(zip.isEmpty()) << "scripts/deps.sh installs 7-Zip";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env;
    if (heldZip) {
        // A 7-Zip that holds itself stopped when it packs the list file (it only waits).
        const QString held = dir.path() + "/held-7z";
        QFile f(held);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            ("#!/bin/sh\ncase \"$*\" in *CloudUpgradeTemplate.csv*) kill -STOP $$;; esac\nexec '" + zip + "' \"$@\"\n")
                .toUtf8());
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert("ORV_END_7Z", held);
    }
    const OlderSave save(dir.path());
    ASSERT_TRUE(save.Laid());
    const QString &folder = save.folder, &archive = save.archive, &list = save.list;
    const QByteArray &older = save.olderArchive, &olderList = save.olderList;
    const QString report = dir.path() + "/report";
    RunAndClose(mode, archive, running, report, env);
    if (::testing::Test::HasFatalFailure())
        return;
    if (heldZip) {
        const pid_t zipPid = pid_t(Lines(report)["held"].value(1).toLongLong());
        ASSERT_GT(zipPid, 0);
        EXPECT_TRUE(WaitFor([&] { return !Alive(zipPid); }, 10000)) << "7-Zip went on";
        if (Alive(zipPid))
            ::kill(zipPid, SIGKILL);
    }

    EXPECT_EQ(Entries(folder).join(' ').toStdString(), "devices.7z downloads") << "something of the Save is left";
    EXPECT_EQ(Entries(folder + "/downloads").join(' ').toStdString(), "CloudUpgradeTemplate.csv")
        << "something of the Save is left";
    QFile f(archive), l(list);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the older archive went";
    ASSERT_TRUE(l.open(QIODevice::ReadOnly)) << "the older list file went";
    const QByteArray listed = l.readAll();
    if (f.readAll() == older) {
        EXPECT_EQ(listed, olderList) << "the list file is not the last Save's";
        return;
    }
    // A new archive: its list file whole, a line for every row after the header.
    QProcess unpack;
    unpack.start(zip, {"e", "-so", archive, "CloudUpgradeTemplate.csv"});
    ASSERT_TRUE(unpack.waitForFinished(60000));
    ASSERT_EQ(unpack.exitCode(), 0) << "the new archive is not whole";
    const QByteArray packed = unpack.readAllStandardOutput();
    EXPECT_EQ(packed.count("\r\n"), kRows + 1) << "a new list without all its rows";
    // Put in place with the archive, one step the cut waits for or comes before.
    EXPECT_TRUE(listed == packed) << "a new archive beside a list file not its own";
}

// Clicked 0.5 s into the Save, while its rows are written.
TEST(ProgramEndExport, CloseDuringALargeCloudSaveEndsWithinSecondsLeavingTheArchiveWhole)
{
    CloseDuringACloudSave("cloud-save", "saving", false);
}

// Clicked while 7-Zip packs the list file, once every row is written.
TEST(ProgramEndExport, CloseWhileALargeCloudSavePacksLeavesTheArchiveAndListFileWhole)
{
    CloseDuringACloudSave("cloud-save-packing", "held", true);
}

// A cloud Save asked for as the close begins: the close clicked while the Save's chooser is
// open or its replace question is, then that answered; or the Save clicked while the close
// waits for its modules. The answer (or the Save's click) comes in the close's last step,
// queued as the close's quit waits to be delivered, or a seeded few ms after the click. The
// Save does not start: the process ends within the bound, the close gone through (its modules
// stopped or not waited for, the device library cleaned up) before the event loop's end,
// and the older archive and list file are as they were, with nothing beside them. A Save
// let through used to open its wait box with the quit still waiting: the box drops it (Qt
// does for a window shown or a loop entered) and nothing closed the box, so the event loop
// never ended.
struct SaveAtTheEnd {
    std::string at; // chooser, question, closing
    std::string answer; // "end" or ms after the click
};

void RunASaveAtTheEnd(const SaveAtTheEnd& row)
{
    App();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const OlderSave save(dir.path());
    ASSERT_TRUE(save.Laid());
    const QString &folder = save.folder, &archive = save.archive, &list = save.list;
    const QByteArray &older = save.olderArchive, &olderList = save.olderList;
    const QString report = dir.path() + "/report";
    QProcessEnvironment env;
    env.insert("ORV_END_AT", QString::fromStdString(row.at));
    env.insert("ORV_END_ANSWER", QString::fromStdString(row.answer));
    RunAndClose("cloud-save-end", archive, "clicked", report, env);
    if (::testing::Test::HasFatalFailure())
        return;
    const QString said = Read(report);
    // The row ran as it says: the window open at the click, and an answer queued in the
    // close's last step given (one due later may find the process gone).
    if (row.at != "closing") {
        EXPECT_EQ(Count(report, "open"), 1) << "no " << row.at << " was open at the click:\n" << said.toStdString();
    }
    if (row.answer == "end") {
        EXPECT_GE(Count(report, "answered"), 1) << said.toStdString();
    }
    // Nothing of the Save held the loop: the close went through before its end, and the
    // bound from the close's beginning had nothing to cut.
    const int cleanedUp = said.indexOf("\nstep sdk-cleanup "), loopEnded = said.indexOf("\nstep event-loop-ended ");
    EXPECT_TRUE(cleanedUp > 0 && loopEnded > cleanedUp) << "the event loop ended before the close had gone through:\n"
                                                         << said.toStdString();
    EXPECT_FALSE(said.contains("\nstep event-loop-end-cut ")) << said.toStdString();

    EXPECT_EQ(Entries(folder).join(' ').toStdString(), "devices.7z downloads") << "something of the Save is left";
    EXPECT_EQ(Entries(folder + "/downloads").join(' ').toStdString(), "CloudUpgradeTemplate.csv")
        << "something of the Save is left";
    EXPECT_EQ(Read(archive), older) << "the older archive went";
    EXPECT_EQ(Read(list), olderList) << "the older list file went";
    const QStringList answered = Lines(report)["answered"];
    std::printf("  %s, answer %s: %s\n", row.at.c_str(), row.answer.c_str(),
                answered.isEmpty() ? "gone before the answer" : ("answered " + answered.value(1)).toStdString().c_str());
}

// The three ways in, each answered in the close's last step, then seeded moments: where the
// close meets the Save and how many ms after the click its answer (or the Save's click)
// comes. ORV_RANDOM_ORDERS=N runs N seeds (ORV_RANDOM_SEED=S only seed S).
TEST(ProgramEndExport, ACloudSaveAskedForAsTheCloseBeginsDoesNotStartNorKeepTheProcess)
{
    for (const char* at : {"chooser", "question", "closing"}) {
        SCOPED_TRACE(at);
        RunASaveAtTheEnd({at, "end"});
    }
    const char* orders = std::getenv("ORV_RANDOM_ORDERS");
    const char* only = std::getenv("ORV_RANDOM_SEED");
    const int first = only ? std::atoi(only) : 1;
    const int last = only ? first : orders ? std::max(1, std::atoi(orders)) : 3;
    for (int seed = first; seed <= last; ++seed) {
        std::mt19937 draw{unsigned(seed)};
        const char* ats[] = {"chooser", "question", "closing"};
        const std::string at = ats[draw() % 3];
        // The close waits 1.5 s for its modules in the closing rows; the others' windows are
        // answered within a few turns of the click, or end with the loop.
        const int spread = at == "closing" ? 1400 : 60;
        const std::string answer = draw() % 4 == 0 ? "end" : std::to_string(draw() % unsigned(spread + 1));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + at + ", answer " + answer);
        std::printf("seed %d:\n", seed);
        RunASaveAtTheEnd({at, answer});
    }
}

} // namespace

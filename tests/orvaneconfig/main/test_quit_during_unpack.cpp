// Closing the program while the cloud page's Get unpacks a package: the program (as main
// runs it, quit_during_unpack_helper) ends within seconds with bounded memory, its 7-Zip is
// gone and nothing of the unpack is left in the download folder; after the language button,
// one instance runs afterwards, started once the old one had let go. 7-Zip holds itself
// stopped at the start of the unpack (a large package keeps it busy as long), so the click
// comes during the unpack on any machine; a wait that runs a local event loop per turn spins
// once the program quits and would never end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "common/SevenZip.h"
#include "ProgramRunKit.h"
#include "emu_fixture.h"

namespace {

using namespace runkit;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "quit_during_unpack";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

long RssKb(qint64 pid)
{
    for (const QByteArray& line : Read(QString("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

TEST(QuitDuringUnpack, TheProgramEndsAtOnceAndLeavesNothingOfTheUnpack)
{
    App();
    const QString helper = QFileInfo(QCoreApplication::applicationDirPath() + "/quit_suite/quit_during_unpack_helper")
                               .canonicalFilePath();
    ASSERT_FALSE(helper.isEmpty()) << "the helper is built beside the suite";
    const QString zip = sevenzip::Program();
    ASSERT_FALSE(zip.isEmpty()) << "scripts/deps.sh installs 7-Zip";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A package as Save makes one: the list file and a 16 MiB firmware package, stored.
    const QString stage = dir.path() + "/stage";
    ASSERT_TRUE(QDir().mkpath(stage));
    ASSERT_TRUE(Write(stage + "/CloudUpgradeTemplate.csv", "list\n"));
    QByteArray firmware(16 << 20, '\0');
    QRandomGenerator(129).fillRange(reinterpret_cast<quint32*>(firmware.data()), firmware.size() / 4);
    ASSERT_TRUE(Write(stage + "/pkg_big.bin", firmware));
    firmware.clear();
    const QString package = dir.path() + "/offline.7z";
    QProcess pack;
    pack.setWorkingDirectory(stage);
    pack.start(zip, {"a", "-t7z", "-mx=0", package, "CloudUpgradeTemplate.csv", "pkg_big.bin"});
    ASSERT_TRUE(pack.waitForFinished(120000) && pack.exitCode() == 0) << "7-Zip did not pack";

    // The 7-Zip the program runs holds itself at the start of an unpack, then is the real one.
    const QString held = dir.path() + "/held-7z";
    ASSERT_TRUE(Write(held, ("#!/bin/sh\n[ \"$1\" = x ] && kill -STOP $$\nexec '" + zip + "' \"$@\"\n").toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(held, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString config = QFileInfo(helper).path() + "/Config";
    ASSERT_TRUE(QDir().mkpath(config));
    const struct {
        const char* name;
        const char* action;
        bool restarts;
    } cases[] = {{"Close", "close", false}, {"the language button", "german", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString downloads = dir.path() + QString("/downloads-%1").arg(++n);
        const QString report = dir.path() + QString("/report-%1").arg(n);
        ASSERT_TRUE(QDir().mkpath(downloads));
        ASSERT_TRUE(Write(config + "/config.xml",
                          "<Setting><UIConfig><Language value=\"0\"/><DownloadPath value=\"" + downloads.toUtf8()
                              + "\"/></UIConfig></Setting>\n"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ORV_QUIT_REPORT", report);
        env.insert("ORV_QUIT_DOWNLOADS", downloads);
        env.insert("ORV_QUIT_7Z", held);
        env.insert("QXSDK_SEARCH_PORT", QString::number(emutest::FreeUdpPort()));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(helper, {package, c.action});
        ASSERT_TRUE(program.waitForStarted(10000));
        qint64 zipPid = 0;
        qint64 nextPid = 0;
        // Whatever the outcome, nothing of this case runs on.
        struct Ends {
            QProcess& program;
            qint64& zip;
            qint64& next;
            ~Ends()
            {
                program.kill();
                program.waitForFinished(10000);
                for (qint64 pid : {zip, next})
                    if (pid > 0)
                        ::kill(pid_t(pid), SIGKILL);
            }
        } ends{program, zipPid, nextPid};

        // Start-up, the page, Get and its chooser take seconds on a loaded machine.
        ASSERT_TRUE(WaitFor([&] { return Lines(report).count("held") || program.waitForFinished(0); }, 90000))
            << "the unpack never came; the program said:\n"
            << Read(report).toStdString();
        const QStringList hold = Lines(report)["held"];
        ASSERT_EQ(hold.size(), 3) << "the program said:\n" << Read(report).toStdString();
        zipPid = hold[1].toLongLong();
        const long heldKb = hold[2].toLong();
        ASSERT_GT(zipPid, 0);

        // A wait that spins never ends while 7-Zip is held, and grows: a gigabyte ends the look.
        long peakKb = 0;
        const bool ended = WaitFor(
            [&] {
                peakKb = std::max(peakKb, RssKb(program.processId()));
                return program.state() == QProcess::NotRunning || program.waitForFinished(0)
                    || peakKb > heldKb + (1 << 20);
            },
            30000);
        EXPECT_TRUE(ended && program.state() == QProcess::NotRunning) << "the program did not end";
        EXPECT_LT(peakKb, heldKb + (1 << 20)) << "it grew on after the click";
        // Main returns, or under load the run's end is cut at its bound: with 0 either way,
        // and with nothing of the unpack left.
        const QStringList end = Lines(report)["ended"];
        if (end.size() == 3) {
            EXPECT_EQ(end[1].toStdString(), "0");
            EXPECT_LT(end[2].toLong() - heldKb, 64 * 1024) << "its high-water mark grew after the click";
        } else {
            EXPECT_TRUE(end.isEmpty()) << "the program said:\n" << Read(report).toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "neither returned nor cut";
            EXPECT_EQ(program.exitCode(), 0) << "neither returned nor cut";
        }
        EXPECT_FALSE(Alive(zipPid)) << "7-Zip went on";
        const QStringList left
            = QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << "left in the download folder: " << left.join(' ').toStdString();

        if (!c.restarts) {
            EXPECT_EQ(Count(report, "next"), 0);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return Count(report, "next") > 0; }, 30000)) << "no next instance";
        const QStringList next = Lines(report)["next"];
        ASSERT_EQ(next.size(), 4);
        nextPid = next[1].toLongLong();
        EXPECT_EQ(next[2].toStdString(), "staged=0") << "started while the old one still unpacked";
        EXPECT_EQ(next[3].toStdString(), "sevenzip=gone") << "started while the old one's 7-Zip ran";
        EXPECT_EQ(Count(report, "next"), 1) << "started more than once";
        EXPECT_TRUE(Alive(nextPid));
        EXPECT_EQ(Running(helper), 1) << "one instance runs afterwards";
    }
}

} // namespace

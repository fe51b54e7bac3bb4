// The program's end is bounded whatever runs: Close and the language button at a moment
// inside long work (the tool page's install held in its unpack, writing its unpack and
// making its copies, the cloud page's Get held in its unpack, remote cloud checks against
// a service that never answers and one whose packets are dropped, a cloud download under
// way and one as it starts, a search of a range where nothing answers, a local upgrade
// batch, a workbook's import, a window that takes a minute to go, a Get's renames and its
// clean-up held until the end's cuts wait for them) end the process within seconds of the
// click, leave nothing staged or downloaded (a Get: its older set or its new one, whole)
// and, after the language button, one instance runs, started once the old one has gone.
// And an install or a download killed outright leaves nothing once the program has
// started again.
// The program is program_end_helper, as main runs it; the suite looks on from outside.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/SevenZip.h"
#include "ProgramRunKit.h"
#include "emu_fixture.h"

namespace {

using namespace runkit;

// From the click to the process gone. The close ends the long work at once and takes well
// under a second; a close that waits for a remote check (5 s each) or for the held unpack
// (its limit is minutes) crosses it, also on a loaded machine.
constexpr long long kEndBoundMs = 5000;
constexpr int kToolBytes = 96 << 20;
// The Get of the held rows: enough names that its renames and its clean-up are work (the
// cut's removal of them takes a while on a loaded disk), few enough for a row of seconds.
constexpr int kGetNames = 200;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "program_end";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

long long MonotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// What an unpack or a staged copy leaves in a folder: the old unpack folder, staging folders.
QStringList Staged(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name == "App" || (name.startsWith('.') && name.contains(".new-")))
            out << name;
    return out;
}

// When the report says the program's step began (-1: it did not).
long long StepMs(const QString& report, const char* step)
{
    const QByteArray start = QByteArray("step ") + step + " ";
    long long at = -1;
    for (const QByteArray& line : Read(report).split('\n'))
        if (line.startsWith(start))
            at = line.mid(start.size()).toLongLong();
    return at;
}

QStringList StagedAnywhere(const QString& appDir)
{
    QStringList out;
    for (const char* sub : {"", "/Config", "/Lang", "/Manual"})
        for (const QString& name : Staged(appDir + sub))
            out << QString(sub) + "/" + name;
    return out;
}

// A cloud service on loopback: silent takes the request and never answers; dropping lets
// its backlog fill, so the kernel drops every later connection's packets; trickling answers
// a large package a KiB at a time, ten times a second.
class Service {
public:
    enum Kind { Silent, Dropping, Trickling };
    explicit Service(Kind kind)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_fd, kind == Dropping ? 0 : 64) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        if (kind == Dropping) {
            // The backlog's one place taken, never accepted.
            for (int i = 0; i < 2; ++i) {
                const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
                m_held.push_back(c);
            }
            return;
        }
        m_thread = std::thread([this, kind] {
            while (!m_stop) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    break;
                m_held.push_back(c);
                if (kind == Trickling)
                    Trickle(c);
            }
        });
    }
    ~Service()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
        for (int c : m_held)
            ::close(c);
    }
    QString Url(const char* path) const { return QString("http://127.0.0.1:%1/%2").arg(m_port).arg(path); }
    bool Up() const { return m_port != 0; }

private:
    void Trickle(int c)
    {
        char request[4096];
        (void)!::recv(c, request, sizeof request, 0);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n";
        if (::send(c, head.data(), head.size(), MSG_NOSIGNAL) < 0)
            return;
        const std::string kib(1024, 'p');
        while (!m_stop && ::send(c, kib.data(), kib.size(), MSG_NOSIGNAL) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;
    std::thread m_thread;
};

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        helper = QFileInfo(QCoreApplication::applicationDirPath() + "/program_end_suite/program_end_helper")
                     .canonicalFilePath();
        ASSERT_FALSE(helper.isEmpty()) << "the helper is built beside the suite";
        appDir = QFileInfo(helper).path();
        // An older build's shared unpack folder, from a run before this one.
        QDir(appDir + "/App").removeRecursively();
        zip = sevenzip::Program();
        ASSERT_FALSE(zip.isEmpty()) << "scripts/deps.sh installs 7-Zip";
        ASSERT_TRUE(dir.isValid());
        // A tool package, and a 7-Zip that holds itself at the start of an unpack.
        const QString stage = dir.path() + "/stage";
        ASSERT_TRUE(Write(stage + "/Config/AppInfo.xml",
                          "<?xml version=\"1.0\"?>\n<Root><UIConfig><Language value=\"0\"/></UIConfig>"
                          "<APPConfig Name=\"Ovenbird\" Version=\"R1.0.0.1\" UIHover=\"\" UINormal=\"\" UIDown=\"\" "
                          "UIDisable=\"\"/></Root>\n"));
        // A program large enough that a click lands inside its unpack and its copy (zeros: the
        // package stays small).
        ASSERT_TRUE(Write(stage + "/Ovenbird.exe", "#!/bin/sh\nexit 0\n" + QByteArray(kToolBytes, '\0')));
        ASSERT_TRUE(Write(stage + "/Config/Ovenbird_config.xml", "<Ovenbird/>\n"));
        ASSERT_TRUE(Write(stage + "/Lang/Ovenbird_Lang_0.xml", "<Lang/>\n"));
        ASSERT_TRUE(Write(stage + "/Manual/Ovenbird_Operation Manual.pdf", "manual\n"));
        package = dir.path() + "/ovenbird.7z";
        QProcess pack;
        pack.setWorkingDirectory(stage);
        pack.start(zip, {"a", "-t7z", "-mx=1", package, "Config", "Lang", "Manual", "Ovenbird.exe"});
        ASSERT_TRUE(pack.waitForFinished(60000) && pack.exitCode() == 0) << "7-Zip did not pack";
        // An offline package as the cloud page's Save makes one: the list file and a firmware file.
        ASSERT_TRUE(Write(dir.path() + "/offline/CloudUpgradeTemplate.csv", "list\n"));
        ASSERT_TRUE(Write(dir.path() + "/offline/pkg_small.bin", QByteArray(1 << 20, 'f')));
        offline = dir.path() + "/offline.7z";
        QProcess save;
        save.setWorkingDirectory(dir.path() + "/offline");
        save.start(zip, {"a", "-t7z", "-mx=0", offline, "CloudUpgradeTemplate.csv", "pkg_small.bin"});
        ASSERT_TRUE(save.waitForFinished(60000) && save.exitCode() == 0) << "7-Zip did not pack";
        downloads = dir.path() + "/downloads";
        ASSERT_TRUE(QDir().mkpath(downloads));
        held = dir.path() + "/held-7z";
        ASSERT_TRUE(Write(held, ("#!/bin/sh\n[ \"$1\" = x ] && kill -STOP $$\nexec '" + zip + "' \"$@\"\n").toUtf8()));
        ASSERT_TRUE(QFile::setPermissions(held, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void TearDown() override
    {
        for (const char* name : {"/Ovenbird.exe", "/Config/Ovenbird_config.xml", "/Lang/Ovenbird_Lang_0.xml"})
            QFile::remove(appDir + name);
    }

    // Fresh settings (English, no tools) and a report of its own for the next run.
    QString NextRun()
    {
        EXPECT_TRUE(Write(appDir + "/Config/config.xml", "<Setting><UIConfig><Language value=\"0\"/><DownloadPath value=\""
                                                             + downloads.toUtf8() + "\"/></UIConfig></Setting>\n"));
        return dir.path() + QString("/report-%1").arg(++runs);
    }
    void Start(QProcess& program, const QString& report, const QStringList& args, const QString& url = QString(),
               const QString& at = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ORV_END_REPORT", report);
        env.insert("ORV_END_7Z", held);
        env.insert("ORV_END_URL", url);
        env.insert("ORV_END_AT", at);
        env.insert("ORV_END_RANGE", QString::fromStdString(emutest::BaseAddress(1)));
        env.insert("ORV_END_DEVICES", devices);
        env.insert("QXSDK_SEARCH_PORT", QString::number(emutest::FreeUdpPort()));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(helper, args);
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    // An offline package as Save makes one: kGetNames invented firmware packages and a list
    // file naming them; and an older set of the same names for the download folder.
    void MakeGetPackage()
    {
        const QString stage = dir.path() + "/get";
        QByteArray list;
        for (int i = 0; i < 26; ++i)
            list += "T" + QByteArray::number(i) + ",";
        list += "\r\n";
        for (int i = 0; i < kGetNames; ++i) {
            const QString name = QString::asprintf("pkg-%04d.bin", i);
            list += QString::asprintf("IPC,ZQ-CAM-INVENTED,,10.77.%d.%d,37777,0,,,0,,,,,,0,,,x,0,,,3,02:7e:00:00:%02x:%02x,",
                                      i >> 8, i & 255, i >> 8, i & 255)
                        .toUtf8()
                + name.toUtf8() + ",1,x\r\n";
            getSet[name] = {"older " + name.toUtf8() + "\n", "newer " + name.toUtf8() + "\n"};
        }
        getSet["CloudUpgradeTemplate.csv"] = {"the list of an older Get\n", list};
        for (const auto& file : getSet)
            ASSERT_TRUE(Write(stage + "/" + file.first, file.second.second));
        getPackage = dir.path() + "/get.7z";
        QProcess pack;
        pack.setWorkingDirectory(stage);
        pack.start(zip, {"a", "-t7z", "-mx=0", getPackage, "."});
        ASSERT_TRUE(pack.waitForFinished(60000) && pack.exitCode() == 0) << "7-Zip did not pack";
    }
    void LayOlderSet()
    {
        QDir(downloads).removeRecursively();
        for (const auto& file : getSet)
            ASSERT_TRUE(Write(downloads + "/" + file.first, file.second.first));
    }
    // Which set the download folder holds after a Get: "older" or "newer" whole, or what is
    // mixed; beside: what else is there (a staging folder).
    std::string SetHeld(QStringList& beside) const
    {
        int older = 0, newer = 0;
        QStringList other;
        for (const auto& file : getSet) {
            const QByteArray bytes = Read(downloads + "/" + file.first);
            if (bytes == file.second.first)
                ++older;
            else if (bytes == file.second.second)
                ++newer;
            else
                other << file.first;
        }
        beside.clear();
        for (const QString& name :
             QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!getSet.count(name))
                beside << name;
        if (older == int(getSet.size()))
            return "older";
        if (newer == int(getSet.size()))
            return "newer";
        return QString("mixed: %1 older, %2 newer, neither: %3").arg(older).arg(newer).arg(other.join(' ')).toStdString();
    }

    QString helper, appDir, zip, package, offline, downloads, held;
    QString devices; // the fleet's ip/mac pairs for an upgrade batch
    QString getPackage;
    std::map<QString, std::pair<QByteArray, QByteArray>> getSet; // name: older bytes, newer bytes
    QTemporaryDir dir;
    int runs = 0;
};

TEST_F(ProgramEnd, CloseAndTheLanguageButtonEndTheProcessWithinSecondsWhateverRuns)
{
    Service silent(Service::Silent), dropping(Service::Dropping), trickling(Service::Trickling);
    ASSERT_TRUE(silent.Up() && dropping.Up() && trickling.Up());
    // Two cameras that take a firmware file at 32 KiB/s: a batch of a 1 MiB file sends for
    // half a minute.
    Json::Value slow(Json::arrayValue);
    for (int i = 0; i < 2; ++i) {
        Json::Value d;
        d["kind"] = "IPC";
        d["upgrade"]["speed"] = 32 * 1024;
        d["upgrade"]["installMs"] = 100;
        d["upgrade"]["rebootMs"] = 100;
        d["upgrade"]["outcome"] = "ok";
        slow.append(d);
    }
    emutest::Fleet fleet(0, {}, slow);
    ASSERT_TRUE(fleet.started);
    for (int i = 0; i < 2; ++i)
        devices += QString::fromStdString(fleet.Ip(i) + "/" + fleet.Mac(i) + ",");
    const QString firmware = dir.path() + "/fw.bin";
    QByteArray image = QByteArray("QX\x01\x00ORVN", 8) + "\nFWVER=7.1.0-made-up\n";
    image += QByteArray((1 << 20) - image.size(), 'f');
    ASSERT_TRUE(Write(firmware, image));
    ASSERT_NO_FATAL_FAILURE(MakeGetPackage());
    // A Get's step held at a phase until the click and the end's cuts (get-at): half of its
    // names placed, the first file of its clean-up gone.
    const QString halfPlaced = QString("renames@%1").arg((kGetNames + 1) / 2);
    const struct {
        const char* name;
        const char* work;
        QString url;
        QString package;
        QString at = QString(); // get-at: the Get's phase at the click
    } works[] = {{"the tool install's unpack", "install", QString(), package},
                 {"the tool install's unpack writing", "unpack", QString(), package},
                 {"the tool install's copies", "copy", QString(), package},
                 {"Get's unpack of an offline package", "get", QString(), offline},
                 {"remote checks, the service silent", "checks", silent.Url("check"), QString()},
                 {"remote checks, the packets dropped", "checks", dropping.Url("check"), QString()},
                 {"a cloud download", "download", trickling.Url("pkg.bin"), QString()},
                 {"a cloud download as it starts", "download-starting", trickling.Url("pkg.bin"), QString()},
                 {"a search of a large range", "search", QString(), QString()},
                 {"a local upgrade batch", "upgrade", QString(), firmware},
                 {"a workbook's import", "import", QString(), QString()},
                 {"a window that takes a minute to go", "slow-end", QString(), QString()},
                 {"Get's renames, held until the end's cuts", "get-at", QString(), getPackage, halfPlaced},
                 {"Get's clean-up, held until the end's cuts", "get-at", QString(), getPackage, "cleanup@1"}};
    for (const auto& w : works) {
        for (const char* button : {"close", "german"}) {
            SCOPED_TRACE(std::string(w.name) + ", " + button);
            const QString report = NextRun();
            if (!w.at.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(LayOlderSet());
            }
            QProcess program;
            Start(program, report, {w.work, button, w.package}, w.url, w.at);
            qint64 nextPid = 0;
            struct Ends {
                QProcess& program;
                qint64& next;
                ~Ends()
                {
                    program.kill();
                    program.waitForFinished(10000);
                    if (next > 0)
                        ::kill(pid_t(next), SIGKILL);
                }
            } ends{program, nextPid};

            // Start-up, the page and the work take seconds on a loaded machine.
            ASSERT_TRUE(WaitFor([&] { return Lines(report).count("clicked") || program.state() == QProcess::NotRunning; },
                                90000))
                << "never clicked; the program said:\n"
                << Read(report).toStdString();
            const QStringList click = Lines(report)["clicked"];
            ASSERT_EQ(click.size(), 2) << Read(report).toStdString();
            const long long clickedAt = click[1].toLongLong();
            program.waitForFinished(int(kEndBoundMs * 2));
            const long long goneAt = MonotonicMs();
            if (program.state() != QProcess::NotRunning) { // the other rows still tell
                ADD_FAILURE() << "still running " << goneAt - clickedAt << " ms after the click; the program said:\n"
                              << Read(report).toStdString();
                continue;
            }
            // The report holds the close's and the run's end's steps, each with its time.
            EXPECT_LT(goneAt - clickedAt, kEndBoundMs) << "the process ended that long after the click; the program said:\n"
                                                       << Read(report).toStdString();
            // Where the time went: the event loop's end and main's return, after the click.
            const long long loopEndedAt = StepMs(report, "event-loop-ended");
            const QStringList ended = Lines(report)["ended"];
            std::printf("%s, %s: gone %lld ms after the click (the event loop ended at %lld, main %s %lld)\n", w.name,
                        button, goneAt - clickedAt, loopEndedAt - clickedAt, ended.isEmpty() ? "cut at" : "returned at",
                        ended.isEmpty() ? goneAt - clickedAt : ended.value(2).toLongLong() - clickedAt);
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            // Main's run returned, or its end was cut at the bound (a cut after its return, which
            // get-at tells, is the process's end's); only the row made to hold the end is cut idle.
            const QByteArray said = Read(report);
            const int cutAt = said.indexOf("\nstep run-end-cut "), returnedAt = said.indexOf("\nended ");
            const int cut = cutAt >= 0 && (returnedAt < 0 || cutAt < returnedAt) ? 1 : 0;
            EXPECT_EQ(Count(report, "ended") + cut, 1) << "main's run did not return";
            // Cut or not, the program ends as its own: with 0.
            EXPECT_EQ(program.exitCode(), 0);
            if (std::string(w.work) == "slow-end") {
                EXPECT_EQ(cut, 1) << "the run's end was not cut";
                // The save held inside its write at the cut: the list before it, whole, and
                // nothing of the save beside it.
                ASSERT_EQ(Count(report, "held-list"), 1) << "no save was held";
                EXPECT_EQ(Read(report + ".held"), QByteArray("the list of last week\n"));
                const QString heldName = QFileInfo(report).fileName() + ".held";
                EXPECT_EQ(QDir(dir.path())
                              .entryList({"." + heldName + ".new-*"}, QDir::AllEntries | QDir::Hidden | QDir::System)
                              .join(' ')
                              .toStdString(),
                          "")
                    << "the held save left its staging folder";
            }
            if (std::string(w.work) == "download") {
                EXPECT_GE(Lines(report)["partial"].value(1).toInt(), 1) << "no download ran at the click";
            }
            if (std::string(w.work) == "import") {
                EXPECT_LT(Lines(report)["imported"].value(1).toInt(), 20000) << "the import had ended at the click";
            }
            const QStringList zipHeld = Lines(report)["held"];
            if (zipHeld.size() == 2) {
                EXPECT_FALSE(Alive(zipHeld[1].toLongLong())) << "7-Zip went on";
            }
            EXPECT_EQ(StagedAnywhere(appDir).join(' ').toStdString(), "") << "left staged";
            if (!w.at.isEmpty()) {
                // The click came in the phase, while its step was held.
                EXPECT_EQ(Lines(report)["at"].value(1), w.at.section(QRegularExpression("[@+]"), 0, 0))
                    << Read(report).toStdString();
                EXPECT_EQ(Count(report, "holding"), 1) << "the step was not held";
                // Looked at as the process left it, before any sweep: the group, once begun, is
                // put in place whole, and the staging folder with the older set swapped into it
                // is gone.
                QStringList beside;
                EXPECT_EQ(SetHeld(beside), "newer");
                EXPECT_EQ(beside.join(' ').toStdString(), "") << "left in the download folder beside the set";
                // The language's save does not wait for the Get's step: it has returned, and the
                // close begun, while the step is still held, which only the end's cuts let go (or
                // the process ended with it held).
                const long long saved = StepMs(report, "modules-stopping");
                const long long letGo = Lines(report).count("released") ? Lines(report)["released"].value(1).toLongLong()
                                                                         : goneAt;
                std::printf("  the save (the click to the close's first step) %lld ms; the step let go %lld ms after the "
                            "click\n",
                            saved - clickedAt, letGo - clickedAt);
                if (std::string(button) == "german") {
                    EXPECT_LT(saved, letGo)
                        << "the language's save waited for the Get's step; the program said:\n"
                        << Read(report).toStdString();
                }
                QDir(downloads).removeRecursively();
                QDir().mkpath(downloads);
            } else {
                const QStringList downloaded
                    = QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                EXPECT_TRUE(downloaded.isEmpty()) << "left in the download folder: " << downloaded.join(' ').toStdString();
            }

            if (std::string(button) == "close") {
                EXPECT_EQ(Count(report, "next"), 0);
                continue;
            }
            ASSERT_TRUE(WaitFor([&] { return Count(report, "next") > 0; }, 30000)) << "no next instance";
            nextPid = Lines(report)["next"].value(1).toLongLong();
            EXPECT_EQ(Count(report, "next"), 1) << "started more than once";
            EXPECT_EQ(Lines(report)["next"].value(2).toStdString(), "0") << "the next instance ran beside this one";
            EXPECT_EQ(Running(helper), 1) << "one instance runs afterwards";
        }
    }
}

// An event loop that never gets its quit once the close has begun (a window shown or a local
// loop entered after the close posted it drops it, as Qt does): the process is cut at the
// bound from the close's beginning, not earlier, and leaves nothing staged. Without that
// bound the run's end, armed after the loop, never starts and the process stays.
TEST_F(ProgramEnd, AnEventLoopKeptFromItsEndIsCutAtItsBoundFromTheClose)
{
    const QString report = NextRun();
    QProcess program;
    Start(program, report, {"held-loop", "close"});
    KilledAtScopeEnd ends{program};
    ASSERT_TRUE(WaitFor([&] { return Lines(report).count("clicked") || program.state() == QProcess::NotRunning; },
                        90000))
        << Read(report).toStdString();
    const long long bound = Lines(report)["bound"].value(1).toLongLong();
    ASSERT_GT(bound, 0) << Read(report).toStdString();
    const long long clickedAt = Lines(report)["clicked"].value(1).toLongLong();
    program.waitForFinished(int(bound + kEndBoundMs * 2));
    const long long goneAt = MonotonicMs();
    ASSERT_EQ(program.state(), QProcess::NotRunning)
        << "still running " << goneAt - clickedAt << " ms after the click:\n" << Read(report).toStdString();
    EXPECT_LT(goneAt - clickedAt, bound + kEndBoundMs) << Read(report).toStdString();
    long long closeBeganAt = -1, cutAt = -1;
    for (const QByteArray& line : Read(report).split('\n')) {
        if (line.startsWith("step modules-stopping "))
            closeBeganAt = line.split(' ').value(2).toLongLong();
        if (line.startsWith("step event-loop-end-cut "))
            cutAt = line.split(' ').value(2).toLongLong();
    }
    ASSERT_GT(cutAt, 0) << "not cut at the bound:\n" << Read(report).toStdString();
    EXPECT_GE(cutAt - closeBeganAt, bound) << "cut before its bound";
    EXPECT_EQ(Count(report, "ended"), 0) << "main's run returned";
    std::printf("cut %lld ms after the close began, gone %lld ms after the click\n", cutAt - closeBeganAt,
                goneAt - clickedAt);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(StagedAnywhere(appDir).join(' ').toStdString(), "") << "left staged";
}

// kill -9 during the install's unpack or a cloud download (power lost, the process
// killed): the unpack or the partial file is left, and the next start sweeps it.
TEST_F(ProgramEnd, AKilledInstallOrDownloadLeavesNothingAfterTheNextStart)
{
    Service trickling(Service::Trickling);
    ASSERT_TRUE(trickling.Up());
    const struct {
        const char* work;
        const char* at; // the report's line once the work is under way
        QString url;
    } works[] = {{"install", "held", QString()}, {"download", "partial", trickling.Url("pkg.bin")}};
    for (const auto& w : works) {
        SCOPED_TRACE(w.work);
        const QString report = NextRun();
        {
            QProcess program;
            Start(program, report, {w.work, "none", package}, w.url);
            // Killed once the work is under way, where the other test clicks.
            ASSERT_TRUE(WaitFor([&] { return Lines(report).count(w.at) || program.state() == QProcess::NotRunning; },
                                90000))
                << Read(report).toStdString();
            ::kill(pid_t(program.processId()), SIGKILL);
            ASSERT_TRUE(program.waitForFinished(10000));
            const QStringList zipHeld = Lines(report)["held"];
            if (zipHeld.size() == 2) {
                ASSERT_TRUE(WaitFor([&] { return !Alive(zipHeld[1].toLongLong()); }, 10000))
                    << "7-Zip outlived the program";
            }
        }
        const auto left = [&] {
            return StagedAnywhere(appDir)
                + QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        ASSERT_FALSE(left().isEmpty()) << "the kill left nothing to sweep";

        const QString again = NextRun();
        QProcess program;
        Start(program, again, {"start", "close"});
        ASSERT_TRUE(program.waitForFinished(90000)) << Read(again).toStdString();
        EXPECT_EQ(Count(again, "ended"), 1);
        EXPECT_EQ(left().join(' ').toStdString(), "") << "the killed work's files stay";
    }
}

} // namespace

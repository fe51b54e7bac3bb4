// The offline package's 7-Zip steps against the real 7-Zip: what an archive holds after
// packing (listed with 7-Zip: top level, stored, a repeated name replaced), unpacking into
// the download folder with UTF-8 names, and the packages refused or failing, which leave
// nothing behind, as do unpacks stopped for the reserve taken meanwhile or for the program's
// end. The disk short of room is a tmpfs in a mount namespace of the suite's own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "../common/RunTestAlone.h"
#include "CloudOfflinePackage.h"
#include "PrivateMounts.h"
#include "SFConfigRegistry.h"
#include "SFFileReplace.h"
#include "SFProgramEnd.h"
#include "SevenZipEntries.h"
#include "backend/SFQtProcess.h"
#include "common/SevenZip.h"

namespace {

using cloudtest::Entries;

using cloudtest::g_noPrivateMounts;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "offline_package";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

std::string U(const QString& s)
{
    return s.toUtf8().toStdString();
}

QString Write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile f(folder + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return f.fileName();
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every name in folder, hidden ones too.
std::set<std::string> Listing(const QString& folder)
{
    std::set<std::string> names;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        names.insert(U(name));
    return names;
}

// Whether the process of this id runs (a zombie nobody has reaped yet counts as gone).
bool Runs(const QByteArray& pid)
{
    const QByteArray stat = Read("/proc/" + QString::fromUtf8(pid.trimmed()) + "/stat");
    return stat != "<missing>" && !stat.contains(") Z ");
}

// A 7-Zip in place of the real one: lists with it, and unpacks with it after what `before`
// says (shell) and then does what `after` says, with $out the folder it unpacks into.
QString FakeSevenZip(const QString& folder, const QString& after, const QString& before = QString())
{
    const QString path = folder + "/fake-7z";
    Write(folder, "fake-7z",
          ("#!/bin/sh\nreal='" + sevenzip::Program()
           + "'\n"
             "case \"$1\" in\n"
             "x) for a; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n   "
           + before + "\n   \"$real\" \"$@\" >/dev/null\n   " + after
           + "\n;;\n"
             "*) exec \"$real\" \"$@\";;\nesac\n")
              .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A disk short of room: a tmpfs of 260 MiB at path, whose reserve is the 256 MiB floor (4 MiB
// to take), unmounted with it.
struct SmallDisk {
    explicit SmallDisk(const QString& at) : path(at)
    {
        mounted = QDir().mkpath(path)
            && mount("tmpfs", path.toUtf8().constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=260m,mode=0755") == 0;
        if (!mounted)
            why = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted)
            umount2(path.toUtf8().constData(), MNT_DETACH);
    }
    const QString path;
    bool mounted = false;
    std::string why;
};

constexpr uint64_t kMiB = 1 << 20;

// A package (made in folder) holding "zeros.bin" of mib MiB.
bool ZerosPackage(const QString& folder, const QString& package, int mib)
{
    QFile::remove(package);
    Write(folder, "zeros.bin", QByteArray(int(mib * kMiB), '\0'));
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(sevenzip::Program(), {"a", "-t7z", "-mx=1", package, "zeros.bin"});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

class OfflinePackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_FALSE(sevenzip::Program().isEmpty()) << "scripts/deps.sh installs 7-Zip";
        ASSERT_TRUE(dir.isValid());
        src = dir.path() + QString::fromUtf8("/Quelle ä");
        out = dir.path() + QString::fromUtf8("/Pakete ü");
        ASSERT_TRUE(QDir().mkpath(src) && QDir().mkpath(out));
    }
    void TearDown() override { sevenzip::SetProgram(nullptr); }
    QTemporaryDir dir;
    QString src, out;
};

// The list file and two packages at the archive's top level, stored; packing a file of a
// name the archive holds replaces that entry; everything comes back whole, UTF-8 names too.
TEST_F(OfflinePackage, PackedFilesLieStoredAtTheTopLevelAndComeBackWhole)
{
    const QString archive = dir.path() + QString::fromUtf8("/Export ö.7z");
    const QByteArray firmware(300 * 1024, '\x5a');
    const QString list = Write(src, "CloudUpgradeTemplate.csv", "old list\n");
    ASSERT_TRUE(PackFile(U(archive), U(list)));
    ASSERT_TRUE(PackFile(U(archive), U(Write(src, "pkg_a.bin", firmware))));
    ASSERT_TRUE(PackFile(U(archive), U(Write(src, QString::fromUtf8("pkg_ß.bin"), "beta"))));
    // The export writes its list file anew and packs it again.
    ASSERT_TRUE(PackFile(U(archive), U(Write(src, "CloudUpgradeTemplate.csv", "new list\n"))));

    const std::map<QString, QString> expected = {
        {"CloudUpgradeTemplate.csv", "Copy"}, {"pkg_a.bin", "Copy"}, {QString::fromUtf8("pkg_ß.bin"), "Copy"}};
    EXPECT_EQ(Entries(archive), expected);

    // A file of the folder with a packed name is overwritten; others stay.
    Write(out, "pkg_a.bin", "stale");
    Write(out, "other.bin", "kept");
    ASSERT_TRUE(UnpackPackageTo(U(archive), U(out)));
    EXPECT_EQ(Read(out + "/CloudUpgradeTemplate.csv"), "new list\n");
    EXPECT_EQ(Read(out + "/pkg_a.bin"), firmware);
    EXPECT_EQ(Read(out + QString::fromUtf8("/pkg_ß.bin")), "beta");
    EXPECT_EQ(Read(out + "/other.bin"), "kept");

    // The download folder of the settings.
    const QString downloads = dir.path() + "/Downloads";
    ASSERT_TRUE(QDir().mkpath(downloads));
    CConfigRegistry::Instance().DownloadPath = downloads.toStdWString();
    EXPECT_TRUE(UnpackPackage(U(archive)));
    EXPECT_EQ(Read(downloads + "/pkg_a.bin"), firmware);
}

// Each failure is reported, and an unpack that fails leaves the folder's files alone.
TEST_F(OfflinePackage, FailuresAreReported)
{
    const QString good = dir.path() + "/good.7z";
    ASSERT_TRUE(PackFile(U(good), U(Write(src, "a.bin", "a"))));
    // A package holding a link (whatever it names, a later copy could follow it out).
    QFile::link("/etc/hostname", src + "/link");
    QProcess p;
    p.setWorkingDirectory(src);
    p.start(sevenzip::Program(), {"a", "-snl", dir.path() + "/link.7z", "link"});
    ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0);

    QByteArray broken = Read(good);
    broken.truncate(broken.size() / 2);
    const struct {
        const char* name;
        QString program; // empty: the one found
        QString package;
        QString into;
    } unpacks[] = {
        {"garbage", "", Write(dir.path(), "garbage.7z", "not an archive at all"), out},
        {"cut in half", "", Write(dir.path(), "half.7z", broken), out},
        {"missing", "", dir.path() + "/none.7z", out},
        {"a link inside", "", dir.path() + "/link.7z", out},
        {"no such folder", "", good, dir.path() + "/none"},
        {"no 7-Zip", dir.path() + "/no-7zip", good, out},
    };
    for (const auto& c : unpacks) {
        SCOPED_TRACE(c.name);
        Write(out, "a.bin", "mine");
        const QString program = c.program;
        sevenzip::SetProgram(program.isEmpty() ? std::function<QString()>() : [program] { return program; });
        UnpackRoom room;
        EXPECT_FALSE(UnpackPackageTo(U(c.package), U(c.into), &room));
        EXPECT_FALSE(room.refused) << "said to be refused for its room";
        EXPECT_EQ(Read(out + "/a.bin"), "mine");
        EXPECT_FALSE(QFileInfo(out + "/link").exists());
    }
    sevenzip::SetProgram(nullptr);
    // Packing: a file that is not there (7-Zip only warns of its errno=2), a broken archive to
    // add to (7-Zip stops on an error of its own, told as some errno), no 7-Zip; none of them
    // is a full disk.
    int told = -1;
    EXPECT_FALSE(PackFile(U(dir.path() + "/x.7z"), U(src + "/none.bin"), &told));
    EXPECT_EQ(told, 0);
    told = -1;
    EXPECT_FALSE(PackFile(U(dir.path() + "/garbage.7z"), U(src + "/a.bin"), &told));
    EXPECT_TRUE(told != ENOSPC && told != EDQUOT) << told;
    sevenzip::SetProgram([this] { return dir.path() + "/no-7zip"; });
    told = -1;
    EXPECT_FALSE(PackFile(U(dir.path() + "/y.7z"), U(src + "/a.bin"), &told));
    EXPECT_EQ(told, 0);
    // The good package still unpacks.
    sevenzip::SetProgram(nullptr);
    EXPECT_TRUE(UnpackPackageTo(U(good), U(out)));
    EXPECT_EQ(Read(out + "/a.bin"), "a");

    // A package that must hold a list file and holds none, or a folder of its name, moves
    // nothing; one that holds it unpacks whole.
    const QString nested = dir.path() + "/nested";
    ASSERT_TRUE(QDir().mkpath(nested + "/CloudUpgradeTemplate.csv"));
    Write(nested + "/CloudUpgradeTemplate.csv", "inner", "not the list");
    const QString folderNamed = dir.path() + "/folder.7z";
    ASSERT_TRUE(PackFile(U(folderNamed), U(nested + "/CloudUpgradeTemplate.csv")));
    ASSERT_TRUE(PackFile(U(folderNamed), U(Write(src, "b.bin", "b"))));
    const QString listed = dir.path() + "/listed.7z";
    ASSERT_TRUE(PackFile(U(listed), U(Write(src, "CloudUpgradeTemplate.csv", "list\n"))));
    ASSERT_TRUE(PackFile(U(listed), U(src + "/b.bin")));
    for (const QString& package : {good, folderNamed}) {
        SCOPED_TRACE(package.toStdString());
        bool lacking = false;
        EXPECT_FALSE(UnpackPackageTo(U(package), U(out), nullptr, "CloudUpgradeTemplate.csv", &lacking));
        EXPECT_TRUE(lacking);
        EXPECT_FALSE(QFileInfo::exists(out + "/b.bin")) << "something of it was moved";
        EXPECT_FALSE(QFileInfo::exists(out + "/CloudUpgradeTemplate.csv"));
    }
    bool lacking = false;
    EXPECT_TRUE(UnpackPackageTo(U(listed), U(out), nullptr, "CloudUpgradeTemplate.csv", &lacking));
    EXPECT_FALSE(lacking);
    EXPECT_EQ(Read(out + "/CloudUpgradeTemplate.csv"), "list\n");
    EXPECT_EQ(Read(out + "/b.bin"), "b");
}

// The system error 7-Zip stopped on begins a line of its standard error; a warning's, or a
// file's name holding the same letters, is not it.
TEST(SevenZipErrors, TheErrorItStoppedOnIsTheLastLineThatBeginsWithIt)
{
    const struct {
        const char* name;
        const char* errors;
        int err;
    } cases[] = {
        {"a full disk", "\n\nSystem ERROR:\nerrno=28 : No space left on device\n", ENOSPC},
        {"a spent quota, told in German", "System ERROR:\nerrno=122 : Plattenplatz-Quota überschritten", EDQUOT},
        {"a warning only", "\nWARNING: errno=28 : No space left on device\n/tmp/a.bin\n", 0},
        {"a file's name", "\nWARNING: errno=2 : No such file or directory\n/tmp/errno=28\n", 0},
        {"the last of two", "errno=5 : Input/output error\nerrno=28 : No space left on device\n", ENOSPC},
        {"no number", "\nerrno= : what\n", 0},
        {"a number beyond any error", "\nerrno=99999999999999999999 : what\n", 0},
        {"nothing", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sevenzip::ReportedErrno(QByteArray(c.errors)), c.err) << c.name;
}

// An unpack that does not end whole leaves the folder as it found it: nothing it wrote,
// no staging folder, the files that were there untouched.
TEST_F(OfflinePackage, AnUnpackThatFailsLeavesNothing)
{
    // A stored entry whose bytes are damaged half way: 7-Zip writes it and ends with 2.
    QByteArray firmware(2 << 20, '\0');
    for (int i = 0; i < firmware.size(); ++i)
        firmware[i] = char((i * 131) ^ (i >> 9));
    const QString damaged = dir.path() + "/damaged.7z";
    ASSERT_TRUE(PackFile(U(damaged), U(Write(src, "CloudUpgradeTemplate.csv", "list\n"))));
    ASSERT_TRUE(PackFile(U(damaged), U(Write(src, "pkg_big.bin", firmware))));
    QByteArray bytes = Read(damaged);
    const int at = bytes.indexOf(firmware.mid(1 << 20, 64));
    ASSERT_GT(at, 0);
    for (int i = 0; i < 64; ++i)
        bytes[at + i] = char(~bytes[at + i]);
    Write(dir.path(), "damaged.7z", bytes);
    const QString good = dir.path() + "/good.7z";
    ASSERT_TRUE(PackFile(U(good), U(Write(src, "CloudUpgradeTemplate.csv", "list\n"))));
    ASSERT_TRUE(PackFile(U(good), U(Write(src, "pkg_big.bin", firmware))));

    const struct {
        const char* name;
        QString package;
        QString after; // empty: the real 7-Zip alone
    } cases[] = {
        {"a damaged entry", damaged, ""},
        {"7-Zip killed once it has written", good, "kill -9 $$"},
        {"more written than the listing said", good, "head -c 4194304 /dev/zero > \"$out/extra.bin\"; exec sleep 30"},
        {"7-Zip failing after it has written", good, "exit 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(out, "a.bin", "mine");
        Write(out, "pkg_big.bin", "the good old package");
        const QString program = c.after.isEmpty() ? QString() : FakeSevenZip(dir.path(), c.after);
        sevenzip::SetProgram(program.isEmpty() ? std::function<QString()>() : [program] { return program; });
        EXPECT_FALSE(UnpackPackageTo(U(c.package), U(out)));
        sevenzip::SetProgram(nullptr);
        EXPECT_EQ(Listing(out), (std::set<std::string>{"a.bin", "pkg_big.bin"}));
        EXPECT_EQ(Read(out + "/a.bin"), "mine");
        EXPECT_TRUE(Read(out + "/pkg_big.bin") == "the good old package") << "a failed unpack replaced a file";
    }
    // The same package, whole, unpacks.
    EXPECT_TRUE(UnpackPackageTo(U(good), U(out)));
    EXPECT_EQ(Listing(out), (std::set<std::string>{"a.bin", "pkg_big.bin", "CloudUpgradeTemplate.csv"}));
    EXPECT_TRUE(Read(out + "/pkg_big.bin") == firmware);
}

// A package whose entries would leave less than the reserve free on the folder's disk is
// refused before a byte is unpacked, and says so; one that leaves it is unpacked. The disk
// is a tmpfs of 260 MiB, whose reserve is the 256 MiB floor.
TEST_F(OfflinePackage, APackageThatWouldEatTheReserveIsRefused)
{
    if (!g_noPrivateMounts.empty())
        GTEST_SKIP() << g_noPrivateMounts;
    const SmallDisk disk(dir.path() + "/small");
    ASSERT_TRUE(disk.mounted) << disk.why;
    const QString& small = disk.path;
    const struct {
        const char* name;
        int mib;
        bool fits;
    } cases[] = {
        {"10 MiB into 4 MiB above the reserve", 10, false},
        {"5 MiB into 4 MiB above the reserve", 5, false},
        {"1 MiB", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = dir.path() + QString("/zeros-%1.7z").arg(c.mib);
        ASSERT_TRUE(ZerosPackage(src, package, c.mib));
        UnpackRoom room;
        EXPECT_EQ(UnpackPackageTo(U(package), U(small), &room), c.fits);
        EXPECT_EQ(room.refused, !c.fits);
        if (c.fits) {
            EXPECT_EQ(Listing(small), std::set<std::string>{"zeros.bin"});
            QFile::remove(small + "/zeros.bin");
        } else {
            EXPECT_EQ(room.needed, c.mib * kMiB);
            EXPECT_EQ(room.reserve, 256 * kMiB);
            EXPECT_TRUE(Listing(small).empty()) << "written before the room was looked at";
        }
    }
}

// Other writers share the disk: an unpack that fitted when it began is stopped once what is
// still to come would take the reserve, or once the reserve is taken, and leaves nothing
// (said as a refusal for room). The disk is a tmpfs of 260 MiB, whose reserve is the 256 MiB
// floor: 4 MiB to take, of which the package takes 3.
TEST_F(OfflinePackage, TheReserveIsWatchedWhileItUnpacks)
{
    if (!g_noPrivateMounts.empty())
        GTEST_SKIP() << g_noPrivateMounts;
    const SmallDisk disk(dir.path() + "/small");
    ASSERT_TRUE(disk.mounted) << disk.why;
    const QString& small = disk.path;
    const QString package = dir.path() + "/zeros.7z";
    ASSERT_TRUE(ZerosPackage(src, package, 3));
    // Another writer takes 2 MiB of the 4: the 3 the package needs take the reserve.
    const QString fill = "head -c 2097152 /dev/zero > '" + small + "/filler'";
    // The program run is a wrapper whose 7-Zip, its child, is still to write when the run
    // is stopped (as a loaded machine has it: the stop comes while 7-Zip writes).
    const QString childPid = dir.path() + "/child.pid";
    const QString wrapped = "sh -c 'sleep 2; exec \"$0\" \"$@\" >/dev/null' \"$real\" \"$@\" & echo $! > '"
        + childPid + "'; " + fill + "; wait; exit 0";
    const struct {
        const char* name;
        QString before, after; // of the unpack by the real 7-Zip
    } cases[] = {
        {"the room taken as 7-Zip starts", fill, ""},
        // Only a look while it runs stops it: 7-Zip has all but ended.
        {"the reserve taken while 7-Zip runs on", "", fill + "; exec sleep 60"},
        {"the room taken while a wrapper's 7-Zip is to write", wrapped, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(childPid);
        const QString fake = FakeSevenZip(dir.path(), c.after, c.before);
        sevenzip::SetProgram([fake] { return fake; });
        UnpackRoom room;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(UnpackPackageTo(U(package), U(small), &room));
        sevenzip::SetProgram(nullptr);
        EXPECT_LT(clock.elapsed(), 30000) << "the unpack ran on into the reserve";
        EXPECT_TRUE(room.refused);
        EXPECT_EQ(room.needed, 3 * kMiB);
        EXPECT_EQ(room.reserve, 256 * kMiB);
        if (QFile::exists(childPid)) {
            const QByteArray pid = Read(childPid);
            ASSERT_TRUE(pid.endsWith('\n'));
            EXPECT_FALSE(Runs(pid)) << "what 7-Zip's run started goes on after the stop";
            // What a runaway leaves shows once it has done.
            for (int i = 0; i < 300 && Runs(pid); ++i)
                QThread::msleep(100);
        }
        EXPECT_EQ(Listing(small), std::set<std::string>{"filler"});
        for (const std::string& name : Listing(small))
            QFile::remove(small + "/" + QString::fromStdString(name));
    }
    // Alone on the disk it fits.
    EXPECT_TRUE(UnpackPackageTo(U(package), U(small)));
    EXPECT_EQ(Listing(small), std::set<std::string>{"zeros.bin"});
}

// The program ends (its event loop told to end, as when its last window closes) while an
// unpack waits on the GUI thread: the wait ends at once, 7-Zip is killed and nothing is
// left; once the event loop has returned, unpacks run again. A wait that ran a local event
// loop per turn spun after the end (each returned at once) until 7-Zip ended by itself.
TEST_F(OfflinePackage, AnUnpackOnTheGuiThreadEndsWithTheProgram)
{
    const QString good = dir.path() + "/good.7z";
    ASSERT_TRUE(PackFile(U(good), U(Write(src, "pkg_a.bin", "firmware a"))));
    const QString pidFile = dir.path() + "/7z.pid";
    // 7-Zip has unpacked and is still at work, for all the wait knows.
    const QString fake = FakeSevenZip(dir.path(), "echo $$ > '" + pidFile + "'; exec sleep 60");
    sevenzip::SetProgram([fake] { return fake; });
    Write(out, "a.bin", "mine");
    bool unpacked = true;
    QTimer::singleShot(0, [&] { unpacked = UnpackPackageTo(U(good), U(out)); });
    QElapsedTimer sinceEnd;
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
        if (!Read(pidFile).endsWith('\n'))
            return;
        end.stop();
        sinceEnd.start();
        QCoreApplication::quit();
    });
    end.start(10);
    App().exec();
    ASSERT_TRUE(sinceEnd.isValid()) << "7-Zip never started";
    EXPECT_LT(sinceEnd.elapsed(), 30000) << "the wait ran on after the end";
    EXPECT_FALSE(unpacked);
    EXPECT_FALSE(Runs(Read(pidFile))) << "7-Zip went on";
    EXPECT_EQ(Listing(out), std::set<std::string>{"a.bin"});
    EXPECT_EQ(Read(out + "/a.bin"), "mine");
    EXPECT_FALSE(SFAppQuitting()) << "the end outlived its event loop";
    sevenzip::SetProgram(nullptr);
    EXPECT_TRUE(UnpackPackageTo(U(good), U(out)));
    EXPECT_EQ(Read(out + "/pkg_a.bin"), "firmware a");
}

// The first name an unpack puts in place holds it there (the seam only holds) until released,
// or for a bound; which name that was.
std::atomic<bool> g_placedHeld{false}, g_releasePlaced{false};
std::string g_heldName;

void HoldFirstPlaced(StagingPoint point, const std::string& path)
{
    if (point != StagingPoint::FilePlaced || g_placedHeld)
        return;
    g_heldName = path.substr(path.rfind('/') + 1);
    g_placedHeld = true;
    for (int i = 0; i < 20000 && !g_releasePlaced; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A package of a list file, two packages and a folder, unpacked (on a thread of its own) into
// out, which holds an older list file and an older package a; held once the first name is in
// place while meanwhile runs (the name held given). Whether it was unpacked, and held.
bool UnpackHeld(const QString& src, const QString& archive, const QString& out,
                const std::function<void(const std::string& held)>& meanwhile, bool& held)
{
    PackFile(U(archive), U(Write(src, "CloudUpgradeTemplate.csv", "new list")));
    PackFile(U(archive), U(Write(src, "pkg_a.bin", "new a")));
    PackFile(U(archive), U(Write(src, "pkg_b.bin", "new b")));
    QDir().mkpath(src + "/docs");
    Write(src + "/docs", "readme.txt", "new docs");
    PackFile(U(archive), U(src + "/docs"));
    Write(out, "CloudUpgradeTemplate.csv", "old list");
    Write(out, "pkg_a.bin", "old a");
    g_placedHeld = false;
    g_releasePlaced = false;
    SFSetStagingSeamForTests(&HoldFirstPlaced);
    std::atomic<bool> done{false};
    bool unpacked = false;
    std::thread unpack([&] {
        unpacked = UnpackPackageTo(U(archive), U(out));
        done = true;
    });
    for (int i = 0; i < 60000 && !g_placedHeld && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held = g_placedHeld;
    if (held)
        meanwhile(g_heldName);
    g_releasePlaced = true;
    unpack.join();
    SFSetStagingSeamForTests(nullptr);
    return unpacked;
}

// An unpack's names are put in place as one step for the run-end cut (SFCutLiveStagingFolders,
// as CutTheProcess runs it): held once the first is in place, a cut of the process waits for
// all of them, and the package is there whole, nothing of its staging beside it. In a process
// of its own: a cut is for good.
TEST_F(OfflinePackage, ACutWhileAnUnpackIsPutInPlaceWaitsForAllOfIt)
{
    if (!RunningAlone("ORV_UNPACK_CUT")) {
        RunCurrentTestAlone("ORV_UNPACK_CUT");
        return;
    }
    bool held = false, waited = false;
    const bool unpacked = UnpackHeld(
        src, dir.path() + "/cut.7z", out,
        [&](const std::string&) {
            std::atomic<bool> cutDone{false};
            std::thread cutter([&] {
                SFCutLiveStagingFolders();
                cutDone = true;
            });
            for (int i = 0; i < 300 && !cutDone; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waited = !cutDone;
            g_releasePlaced = true;
            cutter.join();
        },
        held);
    ASSERT_TRUE(held) << "nothing held the cut out while the unpack was put in place";
    EXPECT_TRUE(waited) << "the cut came between the unpack's names";
    EXPECT_TRUE(unpacked);
    EXPECT_EQ(Listing(out), (std::set<std::string>{"CloudUpgradeTemplate.csv", "docs", "pkg_a.bin", "pkg_b.bin"}));
    EXPECT_EQ(Read(out + "/CloudUpgradeTemplate.csv"), "new list");
    EXPECT_EQ(Read(out + "/pkg_a.bin"), "new a");
    EXPECT_EQ(Read(out + "/pkg_b.bin"), "new b");
    EXPECT_EQ(Read(out + "/docs/readme.txt"), "new docs");
}

// A name of the unpack that can no longer take its place once the first is in place (taken
// by a folder meanwhile) fails the unpack: the names put in place before it go back, the
// older files are as they were, and nothing of the package stays.
TEST_F(OfflinePackage, AnUnpackThatCannotAllTakeItsPlaceTakesNone)
{
    std::string taken;
    bool held = false;
    const bool unpacked = UnpackHeld(
        src, dir.path() + "/taken.7z", out,
        [&](const std::string& first) {
            // A file of the package not yet in place.
            for (const char* name : {"CloudUpgradeTemplate.csv", "pkg_a.bin", "pkg_b.bin"})
                if (first != name && taken.empty())
                    taken = name;
            const QString path = out + "/" + QString::fromStdString(taken);
            QFile::remove(path);
            ASSERT_TRUE(QDir().mkpath(path));
            Write(path, "mine", "the user's");
        },
        held);
    ASSERT_TRUE(held) << "the unpack's names were not put in place as one step";
    ASSERT_FALSE(taken.empty());
    SCOPED_TRACE(taken + " taken");
    EXPECT_FALSE(unpacked);
    std::set<std::string> expected = {"CloudUpgradeTemplate.csv", "pkg_a.bin", taken};
    EXPECT_EQ(Listing(out), expected) << "something of the package stayed";
    for (const auto& old :
         std::map<std::string, QByteArray>{{"CloudUpgradeTemplate.csv", "old list"}, {"pkg_a.bin", "old a"}})
        if (old.first != taken) {
            EXPECT_EQ(Read(out + "/" + QString::fromStdString(old.first)), old.second) << old.first;
        }
    EXPECT_EQ(Listing(out + "/" + QString::fromStdString(taken)), std::set<std::string>{"mine"});
}

// The end of the program noted while an unpack is put in place, at a point of Place held by
// its seam (which only holds): once its first file is forced to disk, or once all are and no
// name is in place yet. Nothing of the package goes in place, the older files stay whole and
// nothing of it is left; the program's end is forgotten again.
std::atomic<PlacePoint> g_endAt{PlacePoint::Syncing};
std::atomic<bool> g_endNoted{false}, g_syncedAll{false};

void NoteTheEndAt(PlacePoint point)
{
    if (point == PlacePoint::Synced)
        g_syncedAll = true;
    if (point != g_endAt || g_endNoted.exchange(true))
        return;
    LumivoBase::NoteProgramEnd();
}

TEST_F(OfflinePackage, AnUnpackPutsNothingInPlaceOnceTheProgramsEndHasBegun)
{
    constexpr int kFiles = 200;
    struct Forget {
        ~Forget()
        {
            SetPlaceSeamForTests(nullptr);
            LumivoBase::ForgetProgramEnd();
        }
    } forget;
    const QString archive = dir.path() + "/many.7z";
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(PackFile(U(archive), U(Write(src, QString("pkg_%1.bin").arg(i), "new"))));
    for (PlacePoint at : {PlacePoint::Syncing, PlacePoint::Synced}) {
        SCOPED_TRACE(at == PlacePoint::Syncing ? "while its files are forced to disk" : "once they are");
        for (int i = 0; i < kFiles; ++i)
            Write(out, QString("pkg_%1.bin").arg(i), "old");
        const std::set<std::string> before = Listing(out);
        std::unique_ptr<CUnpackedPackage> unpacked = UnpackPackageStaged(U(archive), U(out));
        ASSERT_TRUE(unpacked);
        g_endAt = at;
        g_endNoted = g_syncedAll = false;
        SetPlaceSeamForTests(&NoteTheEndAt);
        EXPECT_FALSE(unpacked->Place());
        SetPlaceSeamForTests(nullptr);
        EXPECT_TRUE(g_endNoted) << "the end was never noted";
        if (at == PlacePoint::Syncing)
            EXPECT_FALSE(g_syncedAll) << "its files were still forced to disk after the end began";
        LumivoBase::ForgetProgramEnd();
        EXPECT_EQ(Listing(out), before) << "something of the package is left";
        int replaced = 0;
        for (int i = 0; i < kFiles; ++i)
            replaced += Read(out + QString("/pkg_%1.bin").arg(i)) == "old" ? 0 : 1;
        EXPECT_EQ(replaced, 0) << "older packages replaced";
    }
}

// A 7-Zip run goes with the program that waits for it: killed meanwhile, the program leaves
// no 7-Zip writing on (into a staging folder nobody claims any more).
TEST_F(OfflinePackage, SevenZipEndsWithAKilledProgram)
{
    const QString pidFile = dir.path() + "/7z.pid";
    const QString fake = dir.path() + "/slow-7z";
    Write(dir.path(), "slow-7z", ("#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n").toUtf8());
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + "/sevenzip_run_helper", {fake});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray pid;
    for (int i = 0; i < 300 && !pid.endsWith('\n'); ++i) {
        QThread::msleep(100);
        pid = Read(pidFile);
    }
    ASSERT_TRUE(pid.endsWith('\n')) << "7-Zip never started";
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    for (int i = 0; i < 100 && Runs(pid); ++i)
        QThread::msleep(100);
    EXPECT_FALSE(Runs(pid)) << "7-Zip went on after its program was killed";
}

} // namespace

// The offline package's 7-Zip steps against the real 7-Zip: what an archive holds after
// packing (listed with 7-Zip: top level, stored, a repeated name replaced), unpacking into
// the download folder with UTF-8 names, and the packages refused or failing.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <string>

#include "CloudOfflinePackage.h"
#include "SFConfigRegistry.h"
#include "SevenZipEntries.h"
#include "common/SevenZip.h"

namespace {

using cloudtest::Entries;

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
        EXPECT_FALSE(UnpackPackageTo(U(c.package), U(c.into)));
        EXPECT_EQ(Read(out + "/a.bin"), "mine");
        EXPECT_FALSE(QFileInfo(out + "/link").exists());
    }
    sevenzip::SetProgram(nullptr);
    // Packing: a file that is not there, a broken archive to add to, no 7-Zip.
    EXPECT_FALSE(PackFile(U(dir.path() + "/x.7z"), U(src + "/none.bin")));
    EXPECT_FALSE(PackFile(U(dir.path() + "/garbage.7z"), U(src + "/a.bin")));
    sevenzip::SetProgram([this] { return dir.path() + "/no-7zip"; });
    EXPECT_FALSE(PackFile(U(dir.path() + "/y.7z"), U(src + "/a.bin")));
    // The good package still unpacks.
    sevenzip::SetProgram(nullptr);
    EXPECT_TRUE(UnpackPackageTo(U(good), U(out)));
    EXPECT_EQ(Read(out + "/a.bin"), "a");
}

} // namespace

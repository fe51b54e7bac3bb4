// Replacing a file whole: the three forms of SFFileReplace.h behave alike on modes,
// owners, links, FIFOs, failures and what killed writers left.
#include "SFFileReplace.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes bytes to path through one form; false when the form reports a failure.
struct Form {
    const char* name;
    std::function<bool(const std::string& path, const std::string& bytes, std::string* error)> replace;
};

const std::vector<Form>& Forms()
{
    static const std::vector<Form> forms = {
        {"bytes at once",
         [](const std::string& path, const std::string& bytes, std::string* error) {
             return SFReplaceFile(path, bytes.data(), bytes.size(), error);
         }},
        {"bytes as they come",
         [](const std::string& path, const std::string& bytes, std::string* error) {
             // The writes' results are left to the commit, as a writer of rows may do.
             CSFReplaceWriter writer(path);
             const size_t half = bytes.size() / 2;
             writer.Write(bytes.data(), half);
             writer.Write(bytes.data() + half, bytes.size() - half);
             const bool ok = writer.Commit();
             *error = writer.Error();
             return ok;
         }},
        {"a file another writer makes",
         [](const std::string& path, const std::string& bytes, std::string* error) {
             CSFStagedFile staged(path);
             bool ok = staged.IsOpen();
             if (ok) {
                 // As a library writing its own file does: it makes the file at the path.
                 std::ofstream out(staged.StagedPath(), std::ios::binary);
                 out.write(bytes.data(), std::streamsize(bytes.size()));
                 out.close();
                 ok = bool(out) && staged.Commit();
             }
             *error = staged.Error();
             return ok;
         }},
    };
    return forms;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

std::string LinkText(const std::string& path)
{
    char text[4096] = {};
    const ssize_t n = ::readlink(path.c_str(), text, sizeof text - 1);
    return n > 0 ? std::string(text, size_t(n)) : std::string();
}

std::string Helper()
{
    return QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath().toStdString() + "/sfreplace_helper";
}

// Where a writer (sfreplace_helper, another process) stages its new file for target; it
// has written part of it and waits to be killed.
std::string StartWriter(QProcess& writer, const std::string& target)
{
    writer.start(QString::fromStdString(Helper()), {QString::fromStdString(target)});
    EXPECT_TRUE(writer.waitForStarted(10000)) << Helper();
    std::string staged;
    while (staged.empty() || staged.back() != '\n') {
        if (!writer.waitForReadyRead(30000))
            break;
        staged += writer.readAll().toStdString();
    }
    EXPECT_FALSE(staged.empty()) << writer.readAllStandardError().toStdString();
    if (!staged.empty())
        staged.pop_back();
    return staged;
}

// The staging folder that holds a staged file (the writer's files are one folder down).
std::string StagingFolderOf(const std::string& staged)
{
    const std::string data = staged.substr(0, staged.rfind('/'));
    return data.substr(0, data.rfind('/'));
}

// What a writer killed half way through its save of target leaves: its staging folder, as
// a real writer made it. The folder's path.
std::string KilledWriterLeft(const std::string& target)
{
    QProcess writer;
    const std::string staged = StartWriter(writer, target);
    writer.kill();
    EXPECT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(::access(staged.c_str(), F_OK), 0) << "the killed writer left nothing";
    return StagingFolderOf(staged);
}

class FileReplaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string Dir() const { return m_dir.path().toStdString(); }
    std::string File(const std::string& name) const { return Dir() + "/" + name; }

    QTemporaryDir m_dir;
};

TEST_F(FileReplaceTest, TheReplacedFileKeepsItsModeAndANewOneTheUmasks)
{
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.name);
        for (mode_t mode : {0600, 0640, 0664, 0755}) {
            const std::string path = File("kept.txt");
            WriteAll(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            std::string error;
            EXPECT_TRUE(form.replace(path, "new bytes", &error)) << std::oct << mode << ": " << error;
            EXPECT_EQ(ReadAll(path), "new bytes") << std::oct << mode;
            EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
            ::chmod(path.c_str(), 0600);
            ::unlink(path.c_str());
        }
        // A new file gets what a file made in place gets: never a private temporary's 0600.
        for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
            const std::string path = File("new.txt");
            const mode_t old = ::umask(mask);
            std::string error;
            EXPECT_TRUE(form.replace(path, "fresh", &error)) << error;
            ::umask(old);
            EXPECT_EQ(ModeOf(path), 0666 & ~mask) << std::oct << mask;
            EXPECT_EQ(ReadAll(path), "fresh");
            ::unlink(path.c_str());
        }
        EXPECT_TRUE(Listing(Dir()).empty()) << "nothing is left beside the file";
    }
}

TEST_F(FileReplaceTest, LinksAreWrittenThroughAndStayLinks)
{
    ASSERT_EQ(::mkdir(File("real").c_str(), 0700), 0);
    const std::string real = File("real/target.txt");
    const struct {
        const char* name;
        std::string link; // what the path given to the form points at
        std::string second; // where a chain's middle link points on to
        bool targetExists;
    } cases[] = {
        {"absolute", real, "", true},
        {"relative", "real/target.txt", "", true},
        {"chain of two", "middle", "real/target.txt", true},
        {"target not made yet", "real/target.txt", "", false},
    };
    for (const Form& form : Forms()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.name);
            const std::string path = File("link.txt");
            ::unlink(path.c_str());
            ::unlink(File("middle").c_str());
            ::unlink(real.c_str());
            if (c.targetExists) {
                WriteAll(real, "old");
                ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
            }
            ASSERT_EQ(::symlink(c.link.c_str(), path.c_str()), 0);
            if (!c.second.empty()) {
                ASSERT_EQ(::symlink(c.second.c_str(), File("middle").c_str()), 0);
            }
            std::string error;
            EXPECT_TRUE(form.replace(path, "through the link", &error)) << error;
            EXPECT_EQ(LinkText(path), c.link) << "the link stays a link";
            EXPECT_EQ(ReadAll(real), "through the link");
            if (c.targetExists) {
                EXPECT_EQ(ModeOf(real), 0640u);
            }
            EXPECT_EQ(Listing(File("real")), std::set<std::string>{"target.txt"}) << "nothing beside the target";
        }
    }
}

// A FIFO in the file's place is neither opened (which would wait for a reader) nor replaced.
TEST_F(FileReplaceTest, AFifoIsRefusedWithoutWaiting)
{
    const std::string fifo = File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.name);
        std::string error;
        auto done = std::async(std::launch::async, [&] { return form.replace(fifo, "bytes", &error); });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Release the waiting open, so the test ends with its failure instead of hanging.
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            done.wait();
            ::close(reader);
            ADD_FAILURE() << "the replacement waited on the FIFO";
            continue;
        }
        EXPECT_FALSE(done.get());
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        struct stat st;
        ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(Listing(Dir()), std::set<std::string>{"pipe"});
    }
}

// Every failure leaves the old file as it was and nothing beside it.
TEST_F(FileReplaceTest, AFailureLeavesTheOldFile)
{
    const std::string big(64 * 1024, 'x');
    const struct {
        const char* name;
        std::function<void(const std::string& path)> arrange;
        std::function<void()> undo;
        const char* why; // part of the error
    } cases[] = {
        {"read-only file", [](const std::string& path) { ::chmod(path.c_str(), 0444); }, [] {}, "is read-only"},
        {"a write beyond the file size limit",
         [](const std::string&) {
             ::signal(SIGXFSZ, SIG_IGN);
             const rlimit small = {16 * 1024, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [] {
             const rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &none);
         },
         ""},
        {"no folder beside the target may be made", [this](const std::string&) { ::chmod(Dir().c_str(), 0500); },
         [this] { ::chmod(Dir().c_str(), 0700); }, "cannot create a folder beside"},
    };
    for (const Form& form : Forms()) {
        for (const auto& c : cases) {
            // root may make files in a folder without write permission.
            if (::geteuid() == 0 && std::string(c.why) == "cannot create a folder beside")
                continue;
            SCOPED_TRACE(std::string(form.name) + ", " + c.name);
            const std::string path = File("good.txt");
            WriteAll(path, "good data");
            ::chmod(path.c_str(), 0640);
            c.arrange(path);
            std::string error;
            const bool replaced = form.replace(path, big, &error);
            c.undo();
            ::chmod(path.c_str(), 0640);
            EXPECT_FALSE(replaced);
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            EXPECT_EQ(ReadAll(path), "good data");
            EXPECT_EQ(ModeOf(path), 0640u);
            EXPECT_EQ(Listing(Dir()), std::set<std::string>{"good.txt"}) << "nothing is left beside the file";
        }
    }
}

TEST_F(FileReplaceTest, WhatIsNoFileIsNotReplaced)
{
    ASSERT_EQ(::mkdir(File("folder").c_str(), 0700), 0);
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.name);
        std::string error;
        EXPECT_FALSE(form.replace(File("folder"), "bytes", &error));
        EXPECT_FALSE(form.replace(File("missing/file.txt"), "bytes", &error));
        EXPECT_FALSE(form.replace("", "bytes", &error));
        EXPECT_EQ(Listing(Dir()), std::set<std::string>{"folder"});
        EXPECT_TRUE(Listing(File("folder")).empty());
    }
}

// The staged file is the writer's to make; without one, or without a commit, nothing changes.
TEST_F(FileReplaceTest, AStageWithoutItsFileOrCommitChangesNothing)
{
    const std::string path = File("kept.txt");
    WriteAll(path, "old");
    {
        CSFStagedFile staged(path);
        ASSERT_TRUE(staged.IsOpen()) << staged.Error();
        EXPECT_EQ(staged.Target(), path);
        EXPECT_NE(::access(staged.StagedPath().c_str(), F_OK), 0) << "nothing is made at the staged path";
        EXPECT_FALSE(staged.Commit()) << "no file was written";
        EXPECT_FALSE(staged.Commit()) << "once only";
    }
    {
        CSFStagedFile staged(path);
        WriteAll(staged.StagedPath(), "never committed");
    }
    {
        CSFReplaceWriter writer(path);
        EXPECT_TRUE(writer.Write("dropped", 7));
    }
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(Listing(Dir()), std::set<std::string>{"kept.txt"});
}

// A target whose name is near the length limit still gets its folder beside it.
TEST_F(FileReplaceTest, ALongNameIsReplaced)
{
    const std::string name = std::string(240, 'n') + ".xlsx";
    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.name);
        std::string error;
        EXPECT_TRUE(form.replace(File(name), form.name, &error)) << error;
        EXPECT_EQ(ReadAll(File(name)), form.name);
        EXPECT_EQ(Listing(Dir()), std::set<std::string>{name});
    }
}

// The set-user-id and set-group-id bits stay only where their owner or group is given
// back: a writer that cannot (another's file written through its group or other bits)
// makes a file of its own, which must not run as that writer under the old file's bits.
TEST_F(FileReplaceTest, SetIdBitsStayOnlyWithTheirOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: files of other owners are made and written as another user";
    constexpr uid_t kOwner = 4242, kWriter = 4243;
    const struct {
        const char* name;
        uid_t writer; // 0: this process, as root
        bool writerInOwnersGroup;
        mode_t mode, expected;
        uid_t expectedUid;
        gid_t expectedGid;
    } cases[] = {
        {"root's own file", 0, false, 06755, 06755, 0, 0},
        {"another's file, given back to it by root", 0, false, 06775, 06775, kOwner, kOwner},
        {"set-group-id alone, given back", 0, false, 02771, 02771, kOwner, kOwner},
        {"another's file written through its other bits", kWriter, false, 06777, 0777, kWriter, kWriter},
        {"another's file, its group kept by a writer in it", kWriter, true, 06777, 02777, kWriter, kOwner},
    };
    ASSERT_EQ(::chmod(Dir().c_str(), 0777), 0) << "the other writer makes its folder here";
    for (const Form& form : Forms()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.name);
            const std::string path = File("tool.bin");
            WriteAll(path, "old");
            const uid_t owner = c.expectedUid == 0 ? 0 : kOwner;
            ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
            ASSERT_EQ(ModeOf(path), c.mode);
            bool replaced = false;
            if (c.writer == 0) {
                std::string error;
                replaced = form.replace(path, "new tool", &error);
                EXPECT_TRUE(replaced) << error;
            } else {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    const gid_t groups[] = {kWriter, kOwner};
                    std::string error;
                    const bool ok = ::setgroups(c.writerInOwnersGroup ? 2 : 1, groups) == 0
                        && ::setresgid(kWriter, kWriter, kWriter) == 0 && ::setresuid(c.writer, c.writer, c.writer) == 0
                        && form.replace(path, "new tool", &error);
                    ::_exit(ok ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                replaced = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                EXPECT_TRUE(replaced) << "the other writer's replacement failed";
            }
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(ReadAll(path), replaced ? "new tool" : "old");
            EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
            EXPECT_EQ(st.st_uid, c.expectedUid);
            EXPECT_EQ(st.st_gid, c.expectedGid);
            ::unlink(path.c_str());
            EXPECT_TRUE(Listing(Dir()).empty()) << "nothing is left beside the file";
        }
    }
}

// A writer killed half way leaves its private folder with the part it wrote; the next save
// into that folder sweeps it, and only it: what a live writer (another process, or another
// save of this one) holds, and what only looks alike, stays.
TEST_F(FileReplaceTest, WhatAKilledWriterLeftGoesWithTheNextSave)
{
    const std::string path = File("devices.csv");
    auto exists = [](const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0;
    };
    // A staging folder's mark as a real writer wrote it, and the same for another folder's
    // name (the mark names the folder that holds it).
    const std::string sample = KilledWriterLeft(File("sample"));
    const std::string sampleMark = ReadAll(sample + "/mark");
    const std::string sampleName = sample.substr(sample.rfind('/') + 1);
    ASSERT_NE(sampleMark.find(sampleName), std::string::npos) << sampleMark;
    ASSERT_TRUE(SFReplaceFile(File("sample"), "s", 1)); // and it is swept
    ASSERT_FALSE(exists(sample));
    ::unlink(File("sample").c_str());
    auto markFor = [&](const std::string& name) {
        std::string mark = sampleMark;
        return mark.replace(mark.find(sampleName), sampleName.size(), name);
    };
    // A folder of a staging folder's name and mode, as a user might have one, filled by make.
    auto folder = [this](const std::string& p, std::function<void(const std::string&)> fill, mode_t mode = 01700) {
        ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
        fill(p);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    };
    auto withMark = [&](const std::string& p, const std::string& mark) {
        WriteAll(p + "/mark", mark);
        ::mkdir((p + "/data").c_str(), 0700);
        WriteAll(p + "/data/devices.csv", "the user's");
    };
    auto name = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };

    // Names only alike; folders of the right name and mode without a whole mark (a user's);
    // one that is another user's.
    ASSERT_EQ(::mkdir(File("elsewhere").c_str(), 0700), 0);
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        bool rootOnly;
    } alike[] = {
        {".a.new-ABCDE", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {"b.new-ABCDEF", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {".c.new-ABC_EF", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {".d.new-ABCDEF", [](const std::string& p) { WriteAll(p, "a plain file"); }, false},
        {".e.new-ABCDEF",
         [this](const std::string& p) { EXPECT_EQ(::symlink(File("elsewhere").c_str(), p.c_str()), 0); }, false},
        {".f.new-ABCDEF", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, false},
        {".g.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [&](const std::string& q) { withMark(q, markFor(name(q))); });
             EXPECT_EQ(::chown(p.c_str(), 4242, 4242), 0);
         },
         true},
        // The mode alone, with a user's files in it, or empty.
        {".h.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [](const std::string& q) { WriteAll(q + "/devices.csv", "the user's"); });
         },
         false},
        {".i.new-ABCDEF", [&](const std::string& p) { folder(p, [](const std::string&) {}); }, false},
        // A whole mark, but in a folder of another mode.
        {".j.new-ABCDEF",
         [&](const std::string& p) {
             folder(
                 p, [&](const std::string& q) { withMark(q, markFor(name(q))); }, 0700);
         },
         false},
        // A mark naming another folder, cut short, longer, of another magic.
        {".k.new-ABCDEF",
         [&](const std::string& p) { folder(p, [&](const std::string& q) { withMark(q, sampleMark); }); }, false},
        {".l.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [&](const std::string& q) {
                 const std::string m = markFor(name(q));
                 withMark(q, m.substr(0, m.size() - 2) + "\n");
             });
         },
         false},
        {".m.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [&](const std::string& q) { withMark(q, markFor(name(q)) + std::string(1 << 20, 'x')); });
         },
         false},
        {".n.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [&](const std::string& q) {
                 std::string m = markFor(name(q));
                 m[0] = 'X';
                 withMark(q, m);
             });
         },
         false},
        // A whole mark with a user's file beside it, or reached through a link.
        {".o.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [&](const std::string& q) {
                 withMark(q, markFor(name(q)));
                 WriteAll(q + "/notes.txt", "the user's");
             });
         },
         false},
        {".p.new-ABCDEF",
         [&](const std::string& p) {
             folder(p, [&](const std::string& q) {
                 WriteAll(File("elsewhere/mark"), markFor(name(q)));
                 EXPECT_EQ(::symlink(File("elsewhere/mark").c_str(), (q + "/mark").c_str()), 0);
             });
         },
         false},
    };
    std::set<std::string> kept = {"devices.csv", "elsewhere"};
    for (const auto& a : alike) {
        if (a.rootOnly && ::geteuid() != 0)
            continue;
        a.make(File(a.name));
        ASSERT_TRUE(exists(File(a.name))) << a.name;
        kept.insert(a.name);
    }
    WriteAll(File("elsewhere/inside"), "kept");
    // Control: a folder marked as the lookalikes above are, but whole, is taken as a leftover.
    const std::string whole = File(".q.new-ABCDEF");
    folder(whole, [&](const std::string& q) { withMark(q, markFor(name(q))); });
    // And one whose removal was cut off half way: its data folder moved aside, not yet emptied.
    const std::string halfRemoved = KilledWriterLeft(File("half.csv"));
    ASSERT_EQ(::rename((halfRemoved + "/data").c_str(), (halfRemoved + "/gone").c_str()), 0);

    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.name);
        WriteAll(path, "old");
        QProcess writer;
        const std::string staged = StartWriter(writer, path);
        const std::string folder = StagingFolderOf(staged);
        ASSERT_TRUE(exists(staged)) << staged;
        ASSERT_EQ(folder.rfind(Dir() + "/.devices.csv.new-", 0), 0u) << folder;

        // While it lives, saves beside it (another process's, then this one's own) leave it.
        std::string error;
        EXPECT_TRUE(form.replace(path, "beside a live writer", &error)) << error;
        EXPECT_FALSE(exists(whole)) << "a leftover with a whole mark stays";
        EXPECT_FALSE(exists(halfRemoved)) << "a leftover whose removal was cut off stays";
        EXPECT_TRUE(exists(staged)) << "a live writer's file was swept";
        {
            CSFStagedFile live(File("other.csv"));
            ASSERT_TRUE(live.IsOpen()) << live.Error();
            EXPECT_TRUE(form.replace(path, "beside two", &error)) << error;
            EXPECT_EQ(::access(StagingFolderOf(live.StagedPath()).c_str(), F_OK), 0)
                << "this process's own live save was swept";
            WriteAll(live.StagedPath(), "other");
            EXPECT_TRUE(live.Commit()) << live.Error();
        }
        ::unlink(File("other.csv").c_str());

        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_TRUE(exists(staged)) << "the kill left nothing to sweep";

        EXPECT_TRUE(form.replace(path, "after the kill", &error)) << error;
        EXPECT_EQ(ReadAll(path), "after the kill");
        EXPECT_FALSE(exists(folder)) << "the killed writer's folder stays";
        EXPECT_EQ(Listing(Dir()), kept);
        EXPECT_EQ(ReadAll(File("elsewhere/inside")), "kept") << "a link was followed";
        EXPECT_EQ(ReadAll(File(".h.new-ABCDEF/devices.csv")), "the user's");
    }
}

// The staging folders a process keeps track of are bounded: one more is refused (nothing
// made), and once one goes another can be made.
TEST_F(FileReplaceTest, LiveStagingFoldersAreBounded)
{
    std::vector<std::unique_ptr<CSFStagingFolder>> live;
    for (;;) {
        auto folder = std::make_unique<CSFStagingFolder>(Dir(), "many");
        if (!folder->IsOpen()) {
            EXPECT_EQ(folder->Errno(), EMFILE);
            break;
        }
        live.push_back(std::move(folder));
        ASSERT_LE(live.size(), 512u) << "no bound";
    }
    EXPECT_GE(live.size(), 16u) << "too few writers at once";
    EXPECT_EQ(Listing(Dir()).size(), live.size()) << "the refused one left something";
    live.pop_back();
    EXPECT_TRUE(CSFStagingFolder(Dir(), "many").IsOpen());
    live.clear();
    EXPECT_TRUE(Listing(Dir()).empty());
}

// A process cut while its writers save (the program's run-end cut: one writer held inside
// its save, the others at seeded paces, the cut at a seeded moment) leaves no staging
// folder, and every file is the old one or a whole new one: new only if its commit began
// before the cut, and always if the commit was said to succeed.
TEST_F(FileReplaceTest, ACutProcessLeavesNoPiecesAndNoCommitAfterIt)
{
    constexpr int kSeeds = 24, kWriters = 4, kChunks = 6;
    auto newBytes = [](int writer) {
        std::string bytes;
        for (int c = 0; c < kChunks; ++c)
            bytes += "new " + std::to_string(writer) + " chunk " + std::to_string(c) + " " + std::string(4000, 'n')
                + "\n";
        return bytes;
    };
    int cutInsideCommit = 0, lateCommits = 0, replaced = 0;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string dir = File("run" + std::to_string(seed)), report = File("report" + std::to_string(seed));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        std::set<std::string> targets;
        for (int i = 0; i < kWriters; ++i) {
            WriteAll(dir + "/t" + std::to_string(i), "old " + std::to_string(i) + std::string(9000, 'o'));
            targets.insert("t" + std::to_string(i));
        }
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QString::fromStdString(Helper()),
                     {"cut", QString::fromStdString(dir), QString::number(seed), QString::fromStdString(report)});
        ASSERT_TRUE(helper.waitForStarted(10000));
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 0);

        // The report, in the order its lines were written.
        std::vector<std::string> lines;
        std::istringstream said(ReadAll(report));
        for (std::string line; std::getline(said, line);)
            lines.push_back(line);
        auto at
            = [&](const std::string& line) { return int(std::find(lines.begin(), lines.end(), line) - lines.begin()); };
        const int cut = at("cut");
        ASSERT_LT(cut, int(lines.size())) << "the helper was never cut";
        ASSERT_LT(at("held 0"), cut) << "writer 0 was not held inside its save at the cut";

        EXPECT_EQ(Listing(dir), targets) << "pieces of a save stay after the cut";
        for (int i = 0; i < kWriters; ++i) {
            SCOPED_TRACE("writer " + std::to_string(i));
            const std::string w = std::to_string(i);
            const std::string now = ReadAll(dir + "/t" + w);
            const bool isNew = now == newBytes(i);
            EXPECT_TRUE(isNew || now == "old " + w + std::string(9000, 'o')) << "neither whole: " << now.size();
            const int committing = at("committing " + w), committed = at("committed " + w);
            if (committed < int(lines.size())) {
                EXPECT_TRUE(isNew) << "a commit said to succeed left the old file";
            }
            if (committing < int(lines.size()) && committing > cut) {
                ++lateCommits;
                EXPECT_FALSE(isNew) << "a commit begun after the cut replaced the file";
                EXPECT_EQ(committed, int(lines.size())) << "a commit begun after the cut succeeded";
            }
            if (committing < cut && committed > cut)
                ++cutInsideCommit; // the commit not said to have succeeded by the cut
            replaced += isNew ? 1 : 0;
        }
    }
    std::printf("commits begun after the cut %d, cut inside a commit %d, files replaced %d\n", lateCommits,
                cutInsideCommit, replaced);
}

// The held steps of HeldCut: a writer between its folder and its mark, the cut before a
// folder's mark. Each hold ends when released, or after a bound.
std::atomic<bool> g_writerHeld{false}, g_releaseWriter{false}, g_cutHeld{false}, g_releaseCut{false};
thread_local bool t_cutting = false;
// A commit is held once it has put this target in place (empty: none is).
std::string g_holdPlaced;
std::atomic<bool> g_placedHeld{false}, g_releasePlaced{false};

void HoldUntil(std::atomic<bool>& held, const std::atomic<bool>& release)
{
    held = true;
    for (int i = 0; i < 10000 && !release; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HoldSteps(StagingPoint point, const std::string&)
{
    if (point == StagingPoint::FolderMade && !t_cutting)
        HoldUntil(g_writerHeld, g_releaseWriter);
    else if (point == StagingPoint::CutMarkNext && t_cutting)
        HoldUntil(g_cutHeld, g_releaseCut);
}

void HoldPlaced(StagingPoint point, const std::string& path)
{
    if (point == StagingPoint::FilePlaced && path == g_holdPlaced)
        HoldUntil(g_placedHeld, g_releasePlaced);
}

bool WaitFor(const std::atomic<bool>& flag, int ms)
{
    for (int i = 0; i < ms && !flag; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// In a process of its own (a cut is for good): a writer of the form is held between making
// its staging folder and its mark while the cut begins; then the writer goes on, the cut
// goes on, and the writer writes its file after the cut, as a thread the exit has not
// reached yet does. The process then ends as the cut ends it.
[[noreturn]] void HeldCut(const std::string& target, bool byPath)
{
    SFSetStagingSeamForTests(HoldSteps);
    std::atomic<bool> made{false}, cut{false};
    std::thread writer([&] {
        // Not destroyed: the process ends with it still at work.
        auto* out = byPath ? nullptr : new CSFReplaceWriter(target);
        auto* staged = byPath ? new CSFStagedFile(target) : nullptr;
        made = true;
        WaitFor(cut, 20000);
        const std::string bytes(5000, 'n');
        if (out)
            out->Write(bytes.data(), bytes.size());
        else
            std::ofstream(staged->StagedPath(), std::ios::binary) << bytes;
    });
    if (!WaitFor(g_writerHeld, 20000))
        std::_Exit(3);
    std::thread cutter([] {
        t_cutting = true;
        SFCutLiveStagingFolders();
    });
    // The cut reaches the folder's mark while the writer is held, or waits for the folder.
    WaitFor(g_cutHeld, 300);
    g_releaseWriter = true;
    WaitFor(made, 20000);
    WaitFor(g_cutHeld, 2000);
    g_releaseCut = true;
    cutter.join();
    cut = true;
    writer.join();
    std::_Exit(0);
}

// A cut that comes while a writer makes its staging folder (held between the folder and
// its mark) leaves no folder without its mark, whatever the writer does after it: the next
// save beside the target sweeps everything but the target.
TEST_F(FileReplaceTest, ACutDuringAFoldersMakingLeavesNothingUnmarked)
{
    for (bool byPath : {false, true}) {
        SCOPED_TRACE(byPath ? "a file another writer makes" : "bytes as they come");
        const std::string dir = File(byPath ? "path" : "bytes"), target = dir + "/devices.csv";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        WriteAll(target, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            HeldCut(target, byPath);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        SFSweepStagingFolders(dir);
        EXPECT_EQ(Listing(dir), std::set<std::string>{"devices.csv"}) << "a folder without its mark stays";
        EXPECT_EQ(ReadAll(target), "old");
    }
}

// Files staged for targets (each with its own new bytes), committed together.
struct StagedSet {
    std::vector<std::unique_ptr<CSFStagedFile>> files;
    std::vector<CSFStagedFile*> Pointers() const
    {
        std::vector<CSFStagedFile*> out;
        for (const auto& f : files)
            out.push_back(f.get());
        return out;
    }
};

StagedSet Stage(const std::vector<std::string>& targets)
{
    StagedSet set;
    for (const std::string& target : targets) {
        set.files.push_back(std::make_unique<CSFStagedFile>(target));
        EXPECT_TRUE(set.files.back()->IsOpen()) << set.files.back()->Error();
        WriteAll(set.files.back()->StagedPath(), "new " + target);
    }
    return set;
}

// Files committed together are all replaced, or (a step failing at any of them: a target
// that became a folder, a file its writer never made) all as they were, new ones not made,
// and nothing of the commit stays beside them.
TEST_F(FileReplaceTest, FilesCommittedTogetherAreAllReplacedOrNone)
{
    const std::vector<std::string> names = {"a.xml", "b.xml", "tool.exe", "c.pdf"};
    const std::set<std::string> existing = {"a.xml", "tool.exe", "c.pdf"}; // b.xml is new
    struct Case {
        const char* what;
        int at; // the file that fails (-1: none)
        bool folder; // its target became a folder; else its writer made no file
    };
    std::vector<Case> cases = {{"all succeed", -1, false}};
    for (int at = 0; at < int(names.size()); ++at) {
        cases.push_back({"a target became a folder", at, true});
        cases.push_back({"a writer made no file", at, false});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.at));
        const std::string dir = File("set" + std::to_string(++n));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        std::vector<std::string> targets;
        for (const std::string& name : names) {
            targets.push_back(dir + "/" + name);
            if (existing.count(name))
                WriteAll(targets.back(), "old " + name);
        }
        StagedSet set = Stage(targets);
        std::set<std::string> expected(existing.begin(), existing.end());
        if (c.at >= 0 && c.folder) {
            ::unlink(targets[c.at].c_str());
            ASSERT_EQ(::mkdir(targets[c.at].c_str(), 0700), 0);
            expected.insert(names[c.at]);
        } else if (c.at >= 0) {
            ::unlink(set.files[c.at]->StagedPath().c_str());
        }
        std::string error;
        const bool ok = SFCommitTogether(set.Pointers(), &error);
        EXPECT_EQ(ok, c.at < 0) << error;
        if (ok) {
            EXPECT_EQ(Listing(dir), std::set<std::string>(names.begin(), names.end()));
            for (const std::string& target : targets)
                EXPECT_EQ(ReadAll(target), "new " + target);
            continue;
        }
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Listing(dir), expected) << "a new file stays, or pieces of the commit";
        for (size_t i = 0; i < names.size(); ++i)
            if (existing.count(names[i]) && !(c.folder && int(i) == c.at)) {
                EXPECT_EQ(ReadAll(targets[i]), "old " + names[i]) << names[i];
            }
        if (c.folder) {
            EXPECT_TRUE(Listing(targets[c.at]).empty()) << "the folder in the way was changed";
        }
    }
}

// In a process of its own: three files committed together, held once the first is in place
// while the cut begins; the cut's wait is told on standard output ("waited" when it had not
// ended 300 ms into the hold).
[[noreturn]] void CutBetweenCommits(const std::vector<std::string>& targets)
{
    SFSetStagingSeamForTests(HoldPlaced);
    g_holdPlaced = targets.front();
    StagedSet set = Stage(targets);
    std::thread commit([&] { SFCommitTogether(set.Pointers()); });
    if (!WaitFor(g_placedHeld, 20000))
        std::_Exit(3);
    std::atomic<bool> cutDone{false};
    std::thread cutter([&] {
        SFCutLiveStagingFolders();
        cutDone = true;
    });
    const bool waited = !WaitFor(cutDone, 300);
    g_releasePlaced = true;
    cutter.join();
    commit.join();
    std::printf("%s\n", waited ? "waited" : "went on");
    std::fflush(stdout);
    std::_Exit(0);
}

// A cut that comes between the files of one commit waits for the commit (the files are all
// new) and leaves nothing beside them.
TEST_F(FileReplaceTest, ACutBetweenFilesCommittedTogetherWaitsForThemAll)
{
    std::vector<std::string> targets;
    for (const char* name : {"a.xml", "b.xml", "tool.exe"}) {
        targets.push_back(File(name));
        WriteAll(targets.back(), std::string("old ") + name);
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        CutBetweenCommits(targets);
    }
    ::close(out[1]);
    char said[64] = {};
    const ssize_t n = ::read(out[0], said, sizeof said - 1);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::string(said, size_t(std::max<ssize_t>(n, 0))), "waited\n") << "the cut came between the files";
    EXPECT_EQ(Listing(Dir()), (std::set<std::string>{"a.xml", "b.xml", "tool.exe"}));
    for (const std::string& target : targets)
        EXPECT_EQ(ReadAll(target), "new " + target) << target;
}

// Whether bytes are a whole save of writer i of sfreplace_helper's churn, or its old file.
bool WholeChurn(int writer, const std::string& bytes)
{
    if (bytes == "old " + std::to_string(writer))
        return true;
    const std::string head = "writer " + std::to_string(writer) + " save ";
    const size_t end = bytes.find('\n');
    return bytes.size() == 6000 && bytes.compare(0, head.size(), head) == 0 && end != std::string::npos
        && bytes.find_first_not_of("0123456789", head.size()) == end
        && bytes.find_first_not_of(char('a' + writer), end + 1) == std::string::npos;
}

// Runs sfreplace_helper in mode (cut after a seeded 0-20 ms) for every seed, a few at once,
// each in a folder of its own that prepare fills first, and checks the folder it left.
// ORV_RANDOM_ORDERS=N runs N seeds (ORV_RANDOM_SEED=S only seed S).
void SeededCuts(const std::string& base, const char* mode, int seedsInCi,
                const std::function<void(const std::string&)>& prepare,
                const std::function<void(const std::string&)>& check)
{
    const char* orders = std::getenv("ORV_RANDOM_ORDERS");
    const char* only = std::getenv("ORV_RANDOM_SEED");
    const int first = only ? std::atoi(only) : 1, last = only ? first : orders ? std::atoi(orders) : seedsInCi;
    constexpr int kAtOnce = 4;
    std::vector<int> seeds;
    for (int seed = first; seed <= last; ++seed)
        seeds.push_back(seed);
    for (size_t at = 0; at < seeds.size(); at += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> helpers;
        std::vector<std::string> dirs;
        for (size_t i = at; i < std::min(seeds.size(), at + kAtOnce); ++i) {
            const std::string dir = base + "/" + mode + std::to_string(seeds[i]);
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
            prepare(dir);
            helpers.push_back(std::make_unique<QProcess>());
            helpers.back()->setProcessChannelMode(QProcess::ForwardedChannels);
            helpers.back()->start(QString::fromStdString(Helper()),
                                  {mode, QString::fromStdString(dir), QString::number(seeds[i])});
            dirs.push_back(dir);
        }
        for (size_t i = 0; i < helpers.size(); ++i) {
            SCOPED_TRACE("seed " + std::to_string(seeds[at + i]));
            ASSERT_TRUE(helpers[i]->waitForFinished(60000));
            EXPECT_EQ(helpers[i]->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(helpers[i]->exitCode(), 0);
            check(dirs[i]);
            // Runs far past the CI count would otherwise keep every seed's files to the end.
            QDir(QString::fromStdString(dirs[i])).removeRecursively();
        }
    }
    std::printf("seeds %d..%d: ", first, last);
}

// Eight writers replace their files over and over and the process is cut after a seeded
// 0-20 ms (the run-end cut; the making of folders and the cut's steps slowed at random):
// what stays beside the targets is only what the next save there sweeps, and every target
// is whole. ORV_RANDOM_ORDERS=N runs N seeds (ORV_RANDOM_SEED=S only seed S).
TEST_F(FileReplaceTest, SeededCutsOfManyWritersLeaveNothingUnmarked)
{
    constexpr int kWriters = 8;
    int kept = 0, failed = 0;
    auto prepare = [](const std::string& dir) {
        for (int w = 0; w < kWriters; ++w)
            WriteAll(dir + "/t" + std::to_string(w), "old " + std::to_string(w));
    };
    auto check = [&](const std::string& dir) {
        std::set<std::string> targets;
        for (int w = 0; w < kWriters; ++w) {
            targets.insert("t" + std::to_string(w));
            const std::string now = ReadAll(dir + "/t" + std::to_string(w));
            EXPECT_TRUE(WholeChurn(w, now)) << "writer " << w << ": " << now.size() << " bytes";
        }
        kept += int(Listing(dir).size() - targets.size());
        SFSweepStagingFolders(dir);
        const bool clean = Listing(dir) == targets;
        EXPECT_TRUE(clean) << "left unmarked beside the targets";
        failed += clean ? 0 : 1;
    };
    SeededCuts(Dir(), "churn", 96, prepare, check);
    std::printf("marked folders kept for the sweep %d, seeds with something unmarked %d\n", kept, failed);
}

// The save a file of sfreplace_helper's sets holds (0: its old bytes), or -1 when it is no
// whole save of that file.
int SetSave(int set, int file, const std::string& bytes)
{
    if (bytes == "old s" + std::to_string(set) + "-" + std::to_string(file))
        return 0;
    const std::string head = "set " + std::to_string(set) + " file " + std::to_string(file) + " save ";
    const size_t end = bytes.find('\n');
    if (bytes.size() != 3000 || bytes.compare(0, head.size(), head) != 0 || end == std::string::npos
        || end == head.size() || bytes.find_first_not_of("0123456789", head.size()) != end
        || bytes.find_first_not_of(char('A' + set), end + 1) != std::string::npos)
        return -1;
    return std::atoi(bytes.c_str() + head.size());
}

// The files of sfreplace_helper's sets 0..sets-1, each with its old bytes.
void PrepareSets(const std::string& dir, int sets)
{
    for (int set = 0; set < sets; ++set)
        for (int f = 0; f < 3; ++f) {
            const std::string name = "s" + std::to_string(set) + "-" + std::to_string(f);
            WriteAll(dir + "/" + name, "old " + name);
        }
}

// The save whose files set holds (0: the old ones), each whole, their names added to names;
// -1 when they are of more than one save.
int SetHolds(const std::string& dir, int set, std::set<std::string>& names)
{
    std::set<int> saves;
    for (int f = 0; f < 3; ++f) {
        const std::string name = "s" + std::to_string(set) + "-" + std::to_string(f);
        names.insert(name);
        const int save = SetSave(set, f, ReadAll(dir + "/" + name));
        EXPECT_GE(save, 0) << name << " is no whole save";
        saves.insert(save);
    }
    EXPECT_EQ(saves.size(), 1u) << "set " << set << " holds files of saves " << ::testing::PrintToString(saves);
    return saves.size() == 1 ? *saves.begin() : -1;
}

// Four writers replace sets of three files over and over, each save one step (committed
// together, or renamed together out of one staging folder as an unpack is), and the process
// is cut after a seeded 0-20 ms (the run-end cut; the steps slowed between their files): every
// set is of one save, each file whole, and nothing is left beside them but what the next
// save there sweeps. ORV_RANDOM_ORDERS=N runs N seeds (ORV_RANDOM_SEED=S only seed S).
TEST_F(FileReplaceTest, SeededCutsOfFilesPutInPlaceTogetherLeaveEachSetOfOneSave)
{
    constexpr int kSets = 4;
    int saved = 0, mixed = 0;
    auto prepare = [](const std::string& dir) { PrepareSets(dir, kSets); };
    auto check = [&](const std::string& dir) {
        std::set<std::string> targets;
        for (int set = 0; set < kSets; ++set) {
            const int save = SetHolds(dir, set, targets);
            mixed += save < 0 ? 1 : 0;
            saved += save > 0 ? 1 : 0;
        }
        SFSweepStagingFolders(dir);
        EXPECT_EQ(Listing(dir), targets) << "left unmarked beside the targets";
    };
    SeededCuts(Dir(), "sets", 96, prepare, check);
    std::printf("sets saved %d, sets of mixed saves %d\n", saved, mixed);
}

// A cut of a staging folder of 10 000 files (as a Get's unpack holds them) and, once its
// removal has begun, the process's end on another thread, as the run-end watch and main's
// end may meet: by a second cut, or by leaving as main does (by returning only when no
// staging folder is live). The process ends once the folder is gone; nothing of it is left.
TEST_F(FileReplaceTest, TwoCutsOfALargeFolderLeaveNothing)
{
    for (const char* second : {"cut", "leave"}) {
        SCOPED_TRACE(std::string("the second ") + second + "s");
        const std::string dir = File(second);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QString::fromStdString(Helper()), {"two-cuts", QString::fromStdString(dir), "10000", second});
        ASSERT_TRUE(helper.waitForStarted(10000));
        ASSERT_TRUE(helper.waitForFinished(120000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 0);
        const std::set<std::string> left = Listing(dir);
        EXPECT_TRUE(left.empty()) << "left: " << *left.begin() << " holding "
                                  << Listing(dir + "/" + *left.begin() + "/gone").size() << " files";
    }
}

// Sets of files put in place together, a large writer putting 1000 files over the older
// ones as one step (as a Get's unpack), and two cuts of the process at seeded moments, the
// second a seeded 0-10 ms after the first: no staging folder is left at all (the download
// folder has no sweep at the next start but the cloud page's), each set is of one save, and
// the large set too. ORV_RANDOM_ORDERS=N runs N seeds (ORV_RANDOM_SEED=S only seed S).
TEST_F(FileReplaceTest, SeededTwoCutsOfWritersAndGroupsLeaveNothing)
{
    constexpr int kSets = 2, kBig = 1000;
    int bigSaved = 0, setsSaved = 0;
    auto prepare = [](const std::string& dir) {
        PrepareSets(dir, kSets);
        ASSERT_EQ(::mkdir((dir + "/big").c_str(), 0700), 0);
        for (int i = 0; i < kBig; ++i)
            WriteAll(dir + "/big/" + std::to_string(i), "old\n");
    };
    auto check = [&](const std::string& dir) {
        std::set<std::string> names = {"big"}, bigNames;
        for (int set = 0; set < kSets; ++set)
            setsSaved += SetHolds(dir, set, names) > 0 ? 1 : 0;
        std::set<std::string> bigSaves;
        for (int i = 0; i < kBig; ++i) {
            bigNames.insert(std::to_string(i));
            bigSaves.insert(ReadAll(dir + "/big/" + std::to_string(i)));
        }
        EXPECT_EQ(bigSaves.size(), 1u) << "the large set holds files of " << bigSaves.size() << " saves";
        bigSaved += bigSaves.count("old\n") ? 0 : 1;
        EXPECT_EQ(Listing(dir), names) << "something of a save is left";
        EXPECT_EQ(Listing(dir + "/big"), bigNames) << "something of the large save is left";
    };
    SeededCuts(Dir(), "cutters", 32, prepare, check);
    std::printf("large sets saved %d, small sets saved %d\n", bigSaved, setsSaved);
}

// Holds one thread's long work (a group's renames once its first name is in place, a
// folder's removal once its first file has gone) until released, or for 60 s at most.
thread_local bool t_longWork = false;
std::atomic<StagingPoint> g_holdLongAt{StagingPoint::FolderMade};
std::atomic<bool> g_longHeld{false}, g_releaseLong{false};

void HoldLongWork(StagingPoint point, const std::string&)
{
    if (!t_longWork || point != g_holdLongAt || g_longHeld)
        return;
    g_longHeld = true;
    for (int i = 0; i < 60000 && !g_releaseLong; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A replace (a settings save, in each form) beside another thread's long work: a group of
// 10 000 names put in place, or the removal of a folder of 10 000 files, held half way. It
// returns while that work still runs, in another folder or in the same one; the work then
// ends whole.
TEST_F(FileReplaceTest, AReplaceNeverWaitsForAnotherThreadsLongWork)
{
    constexpr int kNames = 10000;
    // Well above a 4 KiB save beside a hog (its fsync included); held work never ends in it.
    constexpr auto kBound = std::chrono::seconds(15);
    struct Row {
        const char* what;
        StagingPoint holdAt;
    };
    SFSetStagingSeamForTests(HoldLongWork);
    struct Unset {
        ~Unset() { SFSetStagingSeamForTests(nullptr); }
    } unset;
    const std::string bytes(4096, 's');
    for (const Row& row : {Row{"a group of renames", StagingPoint::FilePlaced}, Row{"a removal", StagingPoint::Removing}}) {
        SCOPED_TRACE(row.what);
        const std::string downloads = File(std::string("downloads-") + (row.holdAt == StagingPoint::Removing ? "r" : "g"));
        const std::string config = downloads + "-config";
        ASSERT_EQ(::mkdir(downloads.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
        auto stage = std::make_unique<CSFStagingFolder>(downloads, "packages");
        ASSERT_TRUE(stage->IsOpen());
        std::vector<std::pair<std::string, std::string>> renames;
        for (int i = 0; i < kNames; ++i) {
            const std::string name = std::to_string(i);
            WriteAll(stage->Path() + "/" + name, "new " + name);
            renames.emplace_back(stage->Path() + "/" + name, downloads + "/" + name);
        }
        g_holdLongAt = row.holdAt;
        g_longHeld = false;
        g_releaseLong = false;
        std::atomic<bool> workDone{false};
        bool placed = row.holdAt == StagingPoint::Removing;
        std::thread work([&] {
            t_longWork = true;
            if (row.holdAt == StagingPoint::FilePlaced)
                placed = SFRenameTogether(renames);
            stage.reset();
            workDone = true;
        });
        struct Release {
            std::thread& t;
            ~Release()
            {
                g_releaseLong = true;
                if (t.joinable())
                    t.join();
            }
        } release{work};
        ASSERT_TRUE(WaitFor(g_longHeld, 60000)) << "the long work never got half way";
        for (const std::string& target : {config + "/config.xml", downloads + "/CloudUpgradeTemplate.csv"}) {
            for (const Form& form : Forms()) {
                SCOPED_TRACE(target + ", " + form.name);
                auto save = std::async(std::launch::async, [&] {
                    std::string error;
                    return form.replace(target, bytes, &error) ? std::string() : "failed: " + error;
                });
                const bool returned = save.wait_for(kBound) == std::future_status::ready;
                EXPECT_TRUE(returned) << "the replace waited for the other's work";
                EXPECT_FALSE(workDone) << "the long work was not held";
                if (!returned)
                    g_releaseLong = true; // it ends only once the work does
                EXPECT_EQ(save.get(), "");
                EXPECT_EQ(ReadAll(target), bytes);
            }
        }
        g_releaseLong = true;
        work.join();
        EXPECT_TRUE(placed);
        std::set<std::string> expected = {"CloudUpgradeTemplate.csv"};
        if (row.holdAt == StagingPoint::FilePlaced)
            for (int i = 0; i < kNames; ++i)
                expected.insert(std::to_string(i));
        EXPECT_EQ(Listing(downloads), expected) << "the long work did not end whole";
        EXPECT_EQ(Listing(config), std::set<std::string>{"config.xml"});
    }
}

// However many folders of the user's look like staging folders, a save beside them still
// sweeps every dead one: a sweep that looked at only so many names would leave them for ever.
TEST_F(FileReplaceTest, LookalikesOfAnyNumberHideNoLeftover)
{
    constexpr int kDead = 8, kLookalikes = 1000;
    // The dead ones first: a folder listed newest first shows them last.
    std::vector<std::string> dead;
    for (int i = 0; i < kDead; ++i) {
        const std::string folder = KilledWriterLeft(File("dead" + std::to_string(i)));
        dead.push_back(folder.substr(folder.rfind('/') + 1));
    }
    // Of a staging folder's name and mode too, half of them empty: only the mark tells.
    std::set<std::string> lookalikes;
    for (int i = 0; i < kLookalikes; ++i) {
        const std::string name = ".user" + std::to_string(i) + ".new-ABCDEF";
        ASSERT_EQ(::mkdir(File(name).c_str(), 0700), 0);
        if (i % 2)
            WriteAll(File(name + "/devices.csv"), "the user's");
        ASSERT_EQ(::chmod(File(name).c_str(), 01700), 0);
        lookalikes.insert(name);
    }

    std::string error;
    ASSERT_TRUE(SFReplaceFile(File("devices.csv"), "new", 3, &error)) << error;
    const std::set<std::string> left = Listing(Dir());
    std::vector<std::string> deadLeft, userGone;
    for (const std::string& name : dead)
        if (left.count(name))
            deadLeft.push_back(name);
    for (const std::string& name : lookalikes)
        if (!left.count(name))
            userGone.push_back(name);
    EXPECT_TRUE(deadLeft.empty()) << deadLeft.size() << " dead staging folders stay, " << deadLeft.front();
    EXPECT_TRUE(userGone.empty()) << userGone.size() << " of the user's folders were swept";
    EXPECT_EQ(left.size(), lookalikes.size() + 1);
}

// A dead staging folder may hold a bind mount (a user's, or one a tool made), which shows
// another folder's files under the same file system: the sweep removes the dead folder's
// own files and never what the mount shows. Run in a user and mount namespace of a child's
// own, so the mount needs no privilege and ends with the child.
TEST_F(FileReplaceTest, ASweepNeverEntersAMountInsideADeadFolder)
{
    const struct {
        const char* name;
        const char* mountAt; // inside the dead folder
    } cases[] = {{"at its top", "mnt"}, {"deeper down", "a/b/mnt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = File(std::string("case-") + (c.mountAt[0] == 'm' ? "1" : "2"));
        const std::string users = work + "/users";
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
        WriteAll(users + "/photo.jpg", "the user's");
        // The killed writer's own files are in its data folder.
        const std::string dead = KilledWriterLeft(work + "/devices.csv") + "/data";
        ASSERT_EQ(QProcess::execute("mkdir", {"-p", QString::fromStdString(dead + "/" + c.mountAt)}), 0);
        WriteAll(dead + "/a.part", "left too");
        // The child's answer: 0 all held, 77 no namespaces here, else which check failed.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const uid_t uid = ::geteuid();
            const gid_t gid = ::getegid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit(77);
            WriteAll("/proc/self/setgroups", "deny");
            WriteAll("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            WriteAll("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(users.c_str(), (dead + "/" + c.mountAt).c_str(), nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            if (ReadAll(dead + "/" + c.mountAt + "/photo.jpg") != "the user's")
                ::_exit(77);
            std::string error;
            if (!SFReplaceFile(work + "/devices.csv", "new", 3, &error))
                ::_exit(1);
            if (ReadAll(users + "/photo.jpg") != "the user's")
                ::_exit(2); // emptied through the mount
            if (::access((dead + "/devices.csv").c_str(), F_OK) == 0 || ::access((dead + "/a.part").c_str(), F_OK) == 0)
                ::_exit(3); // the dead folder's own files stay
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "no user namespaces here";
        EXPECT_NE(WEXITSTATUS(status), 1) << "the save failed";
        EXPECT_NE(WEXITSTATUS(status), 2) << "the sweep removed the user's files through the mount";
        EXPECT_NE(WEXITSTATUS(status), 3) << "the dead folder's own files stay";
        EXPECT_EQ(ReadAll(users + "/photo.jpg"), "the user's");
        // The mount went with the child: what is left of the dead folder goes with the next save.
        std::string error;
        EXPECT_TRUE(SFReplaceFile(work + "/devices.csv", "newer", 5, &error)) << error;
        EXPECT_EQ(Listing(work), (std::set<std::string>{"devices.csv", "users"}));
    }
}

} // namespace

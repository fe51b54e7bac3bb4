// Replacing a file whole: the three forms of SFFileReplace.h behave alike on modes,
// owners, links, FIFOs, failures and what killed writers left.
#include "SFFileReplace.h"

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

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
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
    const QString helper = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).absolutePath() + "/sfreplace_helper";
    const std::string path = File("devices.csv");
    // Started, and once it has written part of its file, where that is.
    auto startWriter = [&](QProcess& writer) {
        writer.start(helper, {QString::fromStdString(path)});
        EXPECT_TRUE(writer.waitForStarted(10000)) << helper.toStdString();
        std::string staged;
        while (staged.empty() || staged.back() != '\n') {
            if (!writer.waitForReadyRead(30000))
                break;
            staged += writer.readAll().toStdString();
        }
        EXPECT_FALSE(staged.empty()) << writer.readAllStandardError().toStdString();
        if (!staged.empty())
            staged.pop_back();
        return staged.substr(0, staged.rfind('/'));
    };
    auto exists = [](const std::string& p) {
        struct stat st;
        return ::lstat(p.c_str(), &st) == 0;
    };

    // Names only alike, a folder of the right name without a staging folder's mode (a
    // user's), and one that is another user's.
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
         [](const std::string& p) {
             ::mkdir(p.c_str(), 01700);
             EXPECT_EQ(::chown(p.c_str(), 4242, 4242), 0);
         },
         true},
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

    for (const Form& form : Forms()) {
        SCOPED_TRACE(form.name);
        WriteAll(path, "old");
        QProcess writer;
        const std::string folder = startWriter(writer);
        ASSERT_TRUE(exists(folder)) << folder;
        ASSERT_EQ(folder.rfind(Dir() + "/.devices.csv.new-", 0), 0u) << folder;

        // While it lives, saves beside it (another process's, then this one's own) leave it.
        std::string error;
        EXPECT_TRUE(form.replace(path, "beside a live writer", &error)) << error;
        EXPECT_TRUE(exists(folder + "/devices.csv")) << "a live writer's file was swept";
        {
            CSFStagedFile live(File("other.csv"));
            ASSERT_TRUE(live.IsOpen()) << live.Error();
            EXPECT_TRUE(form.replace(path, "beside two", &error)) << error;
            EXPECT_EQ(::access(live.StagedPath().substr(0, live.StagedPath().rfind('/')).c_str(), F_OK), 0)
                << "this process's own live save was swept";
            WriteAll(live.StagedPath(), "other");
            EXPECT_TRUE(live.Commit()) << live.Error();
        }
        ::unlink(File("other.csv").c_str());

        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_TRUE(exists(folder + "/devices.csv")) << "the kill left nothing to sweep";

        EXPECT_TRUE(form.replace(path, "after the kill", &error)) << error;
        EXPECT_EQ(ReadAll(path), "after the kill");
        EXPECT_FALSE(exists(folder)) << "the killed writer's folder stays";
        EXPECT_EQ(Listing(Dir()), kept);
        EXPECT_EQ(ReadAll(File("elsewhere/inside")), "kept") << "a link was followed";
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
        dead.push_back(".dead" + std::to_string(i) + ".new-ABCDEF");
        ASSERT_EQ(::mkdir(File(dead.back()).c_str(), 01700), 0);
        WriteAll(File(dead.back() + "/devices.csv"), "left by a killed writer");
    }
    std::set<std::string> lookalikes;
    for (int i = 0; i < kLookalikes; ++i) {
        const std::string name = ".user" + std::to_string(i) + ".new-ABCDEF";
        ASSERT_EQ(::mkdir(File(name).c_str(), 0700), 0);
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
        const std::string users = work + "/users", dead = work + "/.devices.csv.new-AbC123";
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(users.c_str(), 0700), 0);
        WriteAll(users + "/photo.jpg", "the user's");
        ASSERT_EQ(::mkdir(dead.c_str(), 01700), 0);
        ASSERT_EQ(QProcess::execute("mkdir", {"-p", QString::fromStdString(dead + "/" + c.mountAt)}), 0);
        WriteAll(dead + "/devices.csv", "left by a killed writer");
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

#include "SFFileReplace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "writerlock.h"

namespace {

// The kernel's own limit on links followed while resolving one name.
constexpr int kMaxLinkHops = 40;
// The private folder's name holds at most this much of the target's name, so a target
// name near the length limit still gets one.
constexpr size_t kNameInFolder = 32;

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start of a UTF-8 name, cut before a character, never inside one.
std::string Prefix(const std::string& name, size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80)
        --bytes;
    return name.substr(0, bytes);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A staging folder is made anew when its name was taken or a sweep took it before it was
// claimed; more in a row would mean something else is wrong.
constexpr int kMakeAttempts = 8;
// A staging folder's mode: only its owner may enter it; the sticky bit (no use on a folder
// of one owner's own files) narrows what a sweep looks at. A user's folder may carry the
// same bits, so the mark inside decides.
constexpr mode_t kStagingMode = S_ISVTX | S_IRWXU;
constexpr size_t kStagingLetters = 6;
// Inside a staging folder: the mark, and the folder its writer fills (Path()), so that what
// counts or moves a writer's files never meets the mark.
constexpr char kMarkName[] = "mark";
constexpr char kDataName[] = "data";
// The data folder on its way out.
constexpr char kGoneName[] = "gone";
// The mark's text: this line, the staging folder's own name and a line of random hex. A
// user's folder does not hold that by chance.
constexpr char kMarkMagic[] = "orvaneconfig staging folder 1\n";
constexpr size_t kNonceBytes = 16;
// No mark is longer: the magic, a name (at most 255 bytes) and the nonce, with their ends.
constexpr size_t kMaxMarkBytes = 512;
// Writers of one process at once; one more is refused rather than kept track of without end.
constexpr size_t kMaxLiveStagingFolders = 256;

// The mount a path is on: a bind mount of a folder of the same file system has the same
// device number but a mount of its own.
struct MountOf {
    dev_t dev = 0;
    uint64_t id = 0;
    bool idKnown = false;
    bool root = false; // the path is a mount's root
};

bool LookUpMount(const char* path, MountOf& out)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
        return false;
    out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.idKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    out.id = sx.stx_mnt_id;
    out.root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

std::atomic<void (*)(StagingPoint, const std::string&)> g_seam{nullptr};

void Seam(StagingPoint point, const std::string& path)
{
    if (void (*seam)(StagingPoint, const std::string&) = g_seam.load())
        seam(point, path);
}

// The tree being removed: its mount and the folders seen, parents before children.
struct TreeWalk {
    MountOf top;
    std::string root;
    std::vector<std::string> folders;
    bool emptying = false; // its first file has gone
};
// The walk of this thread: nftw's callback takes no argument of ours. One per thread, so a
// removal never waits for another's, however large that tree is.
thread_local TreeWalk* g_walk = nullptr;

int RemoveFilesOf(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type != FTW_D) {
        ::unlink(path);
        if (!g_walk->emptying) {
            g_walk->emptying = true;
            Seam(StagingPoint::Removing, g_walk->root);
        }
        return FTW_CONTINUE;
    }
    MountOf here;
    const bool elsewhere = !LookUpMount(path, here) || here.dev != g_walk->top.dev
        || (here.idKnown && g_walk->top.idKnown && here.id != g_walk->top.id)
        || (here.root && !g_walk->folders.empty());
    if (elsewhere) // another mount in the tree (a bind mount too): what it shows is not ours
        return FTW_SKIP_SUBTREE;
    g_walk->folders.push_back(path);
    return FTW_CONTINUE;
}

// Removes a folder with everything in it (a writer may leave files and folders of its own
// there), following no link and never entering another mount, a bind mount of the same
// file system included: files first, then the folders deepest first.
void RemoveTree(const std::string& folder)
{
    TreeWalk walk;
    walk.root = folder;
    // A folder that is itself a mount's root shows another's files: left as it is.
    if (!LookUpMount(folder.c_str(), walk.top) || walk.top.root)
        return;
    g_walk = &walk;
    ::nftw(folder.c_str(), RemoveFilesOf, 16, FTW_PHYS | FTW_MOUNT | FTW_ACTIONRETVAL);
    g_walk = nullptr;
    for (auto it = walk.folders.rbegin(); it != walk.folders.rend(); ++it)
        ::rmdir(it->c_str());
}

// Whether name has the shape of a staging folder's name.
bool IsStagingFolderName(const std::string& name)
{
    // "." + at least one byte of the target's name + ".new-" + six letters or digits.
    static const std::string mark = ".new-";
    if (name.size() < 2 + mark.size() + kStagingLetters || name[0] != '.')
        return false;
    const size_t at = name.size() - kStagingLetters - mark.size();
    if (name.compare(at, mark.size(), mark) != 0)
        return false;
    for (size_t i = name.size() - kStagingLetters; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

std::string MarkText(const std::string& folderName, const unsigned char (&nonce)[kNonceBytes])
{
    static const char kHex[] = "0123456789abcdef";
    std::string text = kMarkMagic + folderName + "\n";
    for (unsigned char b : nonce) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text + "\n";
}

// Whether the folder at path is a staging folder by its mark: a plain file of this user's
// that holds exactly the magic, this folder's name and a nonce, and beside it nothing but
// the data folder. Read as anything found on disk: bounded, links not followed.
bool HoldsStagingMark(const std::string& path)
{
    const int fd = ::open((path + "/" + kMarkName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    char text[kMaxMarkBytes + 1];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && st.st_size <= off_t(kMaxMarkBytes)) {
        do
            n = ::read(fd, text, sizeof text);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    if (n < 0)
        return false;
    const std::string mark(text, size_t(n));
    const std::string head = kMarkMagic + NameOf(path) + "\n";
    if (mark.size() != head.size() + 2 * kNonceBytes + 1 || mark.compare(0, head.size(), head) != 0
        || mark.back() != '\n')
        return false;
    for (size_t i = head.size(); i + 1 < mark.size(); ++i)
        if (!((mark[i] >= '0' && mark[i] <= '9') || (mark[i] >= 'a' && mark[i] <= 'f')))
            return false;
    // A staging folder holds its mark and its data folder only (that folder on its way out
    // too): anything else is not ours.
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool only = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == kMarkName)
            continue;
        struct stat seen;
        if ((name != kDataName && name != kGoneName)
            || ::fstatat(::dirfd(dir), entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode)) {
            only = false;
            break;
        }
    }
    ::closedir(dir);
    return only;
}

// Removes a staging folder: its data first and the mark last, so that one cut off half way
// still carries its mark for the next sweep. The data folder is first moved out of a
// writer's reach (one still at work by path finds no folder to make files in, and cannot
// refill it while it is emptied). What cannot go (another mount inside) keeps the mark.
void RemoveStaging(const std::string& folder, bool cut = false)
{
    const std::string data = folder + "/" + kDataName, gone = folder + "/" + kGoneName;
    ::rename(data.c_str(), gone.c_str());
    for (const std::string& part : {gone, data}) {
        RemoveTree(part);
        if (::rmdir(part.c_str()) != 0 && errno != ENOENT)
            return;
    }
    if (cut)
        Seam(StagingPoint::CutMarkNext, folder);
    ::unlink((folder + "/" + kMarkName).c_str());
    ::rmdir(folder.c_str());
}

// This process's live staging folders (their outer folders), known to the cut from before
// each exists until after it is gone, and the cut itself. Its lock is held for a few
// instructions only, never over file work, so no writer waits for another's: the making of a
// folder (folder, mark and data folder) and a group of names put in place are steps counted
// under it, and the cut waits until no step is under way. So the cut meets only whole
// folders and never comes between the names of a group, and once it has come no step begins.
struct LiveRegistry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> folders;
    int steps = 0; // makings and groups under way
    bool cut = false; // the cut has come: no step begins
    bool removed = false; // the cut has removed what it found
};

// Never destroyed: a cut may come from the run-end watch while the exit's clean-up runs.
LiveRegistry& Live()
{
    static LiveRegistry* const live = new LiveRegistry;
    return *live;
}

enum class Step { Begun, Cut, Full };

// Begins a step unless the cut has come; making: the folder the step makes, live from now on
// (at most kMaxLiveStagingFolders at once).
Step BeginStep(const std::string* making = nullptr)
{
    LiveRegistry& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.cut)
        return Step::Cut;
    if (making) {
        if (live.folders.size() >= kMaxLiveStagingFolders)
            return Step::Full;
        live.folders.push_back(*making);
    }
    ++live.steps;
    return Step::Begun;
}

void Forget(LiveRegistry& live, const std::string& folder)
{
    auto it = std::find(live.folders.begin(), live.folders.end(), folder);
    if (it != live.folders.end())
        live.folders.erase(it);
}

// Ends a step; unmade: the folder it was to make, which is not there.
void EndStep(const std::string* unmade = nullptr)
{
    LiveRegistry& live = Live();
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        if (unmade)
            Forget(live, *unmade);
        --live.steps;
    }
    live.changed.notify_all();
}

void ForgetLive(const std::string& folder)
{
    LiveRegistry& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    Forget(live, folder);
}

// How a name put in place is taken back.
enum class Undo { None, Swapped, Made };

// A name a writer made in its staging folder (from), put at its place (to). mayGo: what may
// be swapped out of that place (a plain file where a staged file goes; anything but a
// folder for an unpack's file); null: nothing, a folder goes only where nothing is.
struct Placing {
    Placing(std::string f, std::string t, bool (*may)(mode_t)) : from(std::move(f)), to(std::move(t)), mayGo(may) {}
    std::string from, to;
    bool (*mayGo)(mode_t);
    Undo undo = Undo::None;
    std::string error;
    int err = 0; // the system's number of the error
};

bool IsPlainFile(mode_t mode)
{
    return S_ISREG(mode);
}

bool IsNoFolder(mode_t mode)
{
    return !S_ISDIR(mode);
}

// Under the cut's lock: p.from at p.to. Where more follow, an old one is swapped into the
// stage rather than replaced, so a later failure can swap it back; a name that is not there
// is made only where none is, so taking it back takes nothing of another's.
bool Place(Placing& p, bool undoable)
{
    const char* from = p.from.c_str();
    const char* to = p.to.c_str();
    auto fail = [&p](const std::string& what, int err) {
        p.error = err ? what + ": " + std::strerror(err) : what;
        p.err = err;
        return false;
    };
    p.undo = Undo::None;
    for (int attempt = 0; (undoable || !p.mayGo) && attempt < 3; ++attempt) {
        if (p.mayGo && ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
            struct stat was;
            // What came out must be what may go: anything else put there meanwhile goes back.
            if (::lstat(from, &was) != 0 || !p.mayGo(was.st_mode)) {
                ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
                return fail(p.to + (p.mayGo == IsPlainFile ? " is not a regular file" : " is a folder"), 0);
            }
            p.undo = Undo::Swapped;
            return true;
        }
        if (!p.mayGo || errno == ENOENT) {
            if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
                p.undo = Undo::Made;
                return true;
            }
            if (errno == EEXIST && p.mayGo) // made meanwhile: swapped at the next attempt
                continue;
        }
        // A file system that cannot swap two names: replaced as a lone file is, for good.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fail("cannot rename " + p.from + " to " + p.to, errno);
        break;
    }
    struct stat there;
    if (!p.mayGo && ::lstat(to, &there) == 0)
        return fail("cannot rename " + p.from + " to " + p.to, EEXIST);
    if (::rename(from, to) != 0)
        return fail("cannot rename " + p.from + " to " + p.to, errno);
    return true;
}

void Unplace(const Placing& p)
{
    if (p.undo == Undo::Swapped)
        ::renameat2(AT_FDCWD, p.from.c_str(), AT_FDCWD, p.to.c_str(), RENAME_EXCHANGE);
    else if (p.undo == Undo::Made)
        ::renameat2(AT_FDCWD, p.to.c_str(), AT_FDCWD, p.from.c_str(), RENAME_NOREPLACE);
}

// Puts every name in place, all or none, as one step: the cut waits for these renames or
// comes before them, and once it has come nothing more is put in place; other writers do
// not wait for them, however many there are. True when all are in place; else the failure is the
// error of its placing.
bool PlaceAll(std::vector<Placing>& all)
{
    if (all.empty())
        return false;
    if (BeginStep() != Step::Begun) {
        all.front().error = "the program ended before " + all.front().to + " was replaced: " + std::strerror(ECANCELED);
        all.front().err = ECANCELED;
        return false;
    }
    size_t placed = 0;
    for (; placed < all.size(); ++placed) {
        if (!Place(all[placed], placed + 1 < all.size()))
            break;
        Seam(StagingPoint::FilePlaced, all[placed].to);
    }
    const bool ok = placed == all.size();
    if (!ok)
        while (placed-- > 0)
            Unplace(all[placed]);
    EndStep();
    return ok;
}

// The folders of the places, forced to disk: the new names must reach it too.
void SyncFoldersOf(const std::vector<Placing>& all)
{
    std::vector<std::string> dirs;
    for (const Placing& p : all) {
        const std::string dir = DirectoryOf(p.to);
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    }
    for (const std::string& dir : dirs) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// Makes the staging folder at folder whole (claimed, its mark and its data folder); its
// descriptor, or -errno (EEXIST, ENOENT and EAGAIN: another name may do).
int MakeStagingFolder(const std::string& folder, const unsigned char (&nonce)[kNonceBytes])
{
    // Made with its mode at once (the umask touches neither the owner's bits nor it).
    if (::mkdir(folder.c_str(), kStagingMode) != 0)
        return -errno;
    Seam(StagingPoint::FolderMade, folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        ::rmdir(folder.c_str());
        return -err;
    }
    if (orvlock::ClaimMade(fd, folder) == orvlock::Claim::Lost) {
        // A sweep holds it, and leaves it: it has no mark yet.
        ::close(fd);
        ::rmdir(folder.c_str());
        return -EAGAIN;
    }
    // The mark, then the data folder: a writer killed in between leaves a marked folder.
    const std::string mark = folder + "/" + kMarkName, data = folder + "/" + kDataName;
    // The error is the failing step's own (a full disk is told by it), taken before the next
    // call may change errno; none of those a new attempt mends.
    int err = 0;
    auto failed = [&err](bool done) {
        if (!done && err == 0)
            err = errno && errno != EEXIST && errno != ENOENT && errno != EAGAIN ? errno : EIO;
        return !done;
    };
    const int markFd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!failed(markFd >= 0)) {
        const std::string text = MarkText(NameOf(folder), nonce);
        failed(WriteAll(markFd, text.data(), text.size()));
        failed(::close(markFd) == 0);
    }
    if (err == 0)
        failed(::mkdir(data.c_str(), S_IRWXU) == 0);
    if (err != 0) {
        ::unlink(mark.c_str());
        ::rmdir(folder.c_str());
        ::close(fd);
        return -err;
    }
    return fd;
}

} // namespace

// ---- the staging folder ---------------------------------------------------------------

size_t SFSweepStagingFolders(const std::string& dir)
{
    return orvlock::SweepUnclaimed(dir, true, kStagingMode, IsStagingFolderName, HoldsStagingMark,
                                   [](const std::string& folder) { RemoveStaging(folder); });
}

size_t SFCutLiveStagingFolders()
{
    LiveRegistry& live = Live();
    std::vector<std::string> found;
    {
        std::unique_lock<std::mutex> lock(live.mutex);
        if (live.cut) {
            // One cut: a second one (the run-end watch's beside the process's end) waits
            // until the first has removed what it found, so neither ends the process
            // while folders are half removed.
            live.changed.wait(lock, [&live] { return live.removed; });
            return 0;
        }
        // No step begins from now on; the makings and groups under way end first, so what
        // it takes is whole.
        live.cut = true;
        live.changed.wait(lock, [&live] { return live.steps == 0; });
        found = live.folders;
    }
    // A writer may still be writing: its next step finds its folder gone and fails. The
    // targets are outside the folders and not touched. What a writer still makes inside
    // meanwhile keeps the folder, and its mark, for the next sweep. Each stays live until it
    // is gone, so the process does not leave by its exit beside the removal.
    for (const std::string& folder : found) {
        RemoveStaging(folder, true);
        ForgetLive(folder);
    }
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        live.removed = true;
    }
    live.changed.notify_all();
    return found.size();
}

void SFCutTheProcess(int code)
{
    SFCutLiveStagingFolders();
    // The first to get here ends the process; another waits for that.
    static std::atomic_flag leaving = ATOMIC_FLAG_INIT;
    if (leaving.test_and_set())
        for (;;)
            ::pause();
    std::quick_exit(code);
}

size_t SFLiveStagingFolders()
{
    LiveRegistry& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.folders.size();
}

void SFSetStagingSeamForTests(void (*seam)(StagingPoint, const std::string&))
{
    g_seam = seam;
}

CSFStagingFolder::CSFStagingFolder(const std::string& dir, const std::string& name)
{
    SFSweepStagingFolders(dir);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        unsigned char random[kStagingLetters], nonce[kNonceBytes];
        if (::RAND_bytes(random, sizeof random) != 1 || ::RAND_bytes(nonce, sizeof nonce) != 1) {
            m_errno = EIO;
            return;
        }
        std::string folder = dir + "/." + Prefix(name, kNameInFolder) + ".new-";
        for (unsigned char r : random)
            folder += kLetters[r % (sizeof kLetters - 1)];
        // Made whole in one step, live from before it exists: a cut comes before the folder
        // exists or after it holds its mark and data folder, never in between (it would find
        // no data folder, take a mark made meanwhile and leave a folder no sweep knows).
        const Step step = BeginStep(&folder);
        if (step != Step::Begun) {
            m_errno = step == Step::Cut ? ECANCELED : EMFILE;
            return;
        }
        const int made = MakeStagingFolder(folder, nonce);
        EndStep(made < 0 ? &folder : nullptr);
        if (made >= 0) {
            m_folder = folder;
            m_path = folder + "/" + kDataName;
            m_fd = made;
            m_errno = 0;
            return;
        }
        m_errno = -made;
        if (m_errno != EEXIST && m_errno != ENOENT && m_errno != EAGAIN)
            return;
    }
}


CSFStagingFolder::~CSFStagingFolder()
{
    Remove();
}

void CSFStagingFolder::Remove()
{
    if (m_path.empty())
        return;
    // Removed while still claimed: no sweep takes it half way.
    RemoveStaging(m_folder);
    ForgetLive(m_folder);
    m_path.clear();
    m_folder.clear();
    ::close(m_fd);
    m_fd = -1;
}

std::string SFResolveLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof(buffer) - 1);
        if (n <= 0)
            return current;
        const std::string target(buffer, static_cast<size_t>(n));
        current = target[0] == '/' ? target : DirectoryOf(current) + "/" + target;
    }
    return current;
}

// ---- the staged file ------------------------------------------------------------------

CSFStagedFile::CSFStagedFile(const std::string& path) : m_target(SFResolveLinks(path))
{
    if (path.empty() || NameOf(m_target).empty()) {
        Fail("no file name", 0);
        return;
    }
    struct stat old;
    m_bExisted = ::stat(m_target.c_str(), &old) == 0;
    if (m_bExisted) {
        if (!S_ISREG(old.st_mode)) {
            Fail(m_target + " is not a regular file", 0);
            return;
        }
        // Replacing by rename would bypass a read-only mode: respect it as a write would.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            Fail(m_target + " is read-only", 0);
            return;
        }
        if (::access(m_target.c_str(), W_OK) != 0) {
            Fail(m_target + " is not writable", errno);
            return;
        }
        m_mode = old.st_mode & 07777;
        m_uid = old.st_uid;
        m_gid = old.st_gid;
    } else if (errno != ENOENT) {
        Fail(m_target, errno);
        return;
    }
    // A folder only this process may enter: the writer's file cannot be raced or swapped,
    // and a writer that insists on making its file itself finds nothing in the way.
    m_folder = std::make_unique<CSFStagingFolder>(DirectoryOf(m_target), NameOf(m_target));
    if (!m_folder->IsOpen()) {
        Fail("cannot create a folder beside " + m_target, m_folder->Errno());
        m_folder.reset();
        return;
    }
    m_staged = m_folder->Path() + "/" + NameOf(m_target);
}

CSFStagedFile::~CSFStagedFile()
{
    Cancel();
}

bool CSFStagedFile::Fail(const std::string& what, int err)
{
    return Failed(err ? what + ": " + std::strerror(err) : what, err);
}

bool CSFStagedFile::Failed(const std::string& error, int err)
{
    if (m_error.empty()) {
        m_error = error;
        m_errno = err;
    }
    return false;
}

void CSFStagedFile::Cancel()
{
    m_folder.reset();
}

bool CSFStagedFile::Commit()
{
    int fd = -1;
    return OpenStaged(fd) && CommitOpen(fd);
}

bool CSFStagedFile::OpenStaged(int& fd)
{
    if (!IsOpen())
        return Fail("nothing staged for " + m_target, 0);
    struct stat st;
    if (::lstat(m_staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail("no new file was written for " + m_target, 0);
        Cancel();
        return false;
    }
    fd = ::open(m_staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot open " + m_staged, errno);
        Cancel();
        return false;
    }
    return true;
}

bool CSFStagedFile::CommitOpen(int fd)
{
    if (!Prepare(fd)) {
        Cancel();
        return false;
    }
    return PlaceTogether({this});
}

bool CSFStagedFile::Prepare(int fd)
{
    // The first failure wins; every later step is skipped.
    auto step = [this](bool done, const std::string& failure) {
        if (!done && m_error.empty())
            Fail(failure, errno);
    };
    if (m_bExisted) {
        // Only a privileged caller can give the file back to its owner; others keep theirs
        // (and the old group where they are in it). The owner goes first: a change of
        // owner clears the set-id bits, which the mode then puts back where they belong.
        if (::fchown(fd, m_uid, m_gid) != 0) {
            const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), m_gid);
            (void)groupKept;
        }
        struct stat now;
        const bool known = ::fstat(fd, &now) == 0;
        mode_t mode = m_mode;
        if (!known || now.st_uid != m_uid)
            mode &= ~mode_t(S_ISUID);
        if (!known || now.st_gid != m_gid)
            mode &= ~mode_t(S_ISGID);
        step(::fchmod(fd, mode) == 0, "cannot keep the mode of " + m_target);
    }
    if (m_error.empty())
        step(::fsync(fd) == 0, "cannot flush " + m_staged);
    step(::close(fd) == 0, "cannot close " + m_staged);
    return m_error.empty();
}

bool CSFStagedFile::PlaceTogether(const std::vector<CSFStagedFile*>& files)
{
    std::vector<Placing> all;
    for (CSFStagedFile* file : files)
        all.emplace_back(file->m_staged, file->m_target, IsPlainFile);
    const bool ok = PlaceAll(all);
    for (size_t i = 0; i < files.size(); ++i)
        if (!all[i].error.empty())
            files[i]->Failed(all[i].error, all[i].err);
    // The stages go (with the old files swapped into them); the new names must reach the
    // disk too.
    for (CSFStagedFile* file : files)
        file->Cancel();
    if (ok)
        SyncFoldersOf(all);
    return ok;
}

bool SFCommitTogether(const std::vector<CSFStagedFile*>& files, std::string* error)
{
    bool ok = !files.empty();
    for (CSFStagedFile* file : files) {
        int fd = -1;
        ok = ok && file->OpenStaged(fd) && file->Prepare(fd);
    }
    ok = ok && CSFStagedFile::PlaceTogether(files);
    for (CSFStagedFile* file : files) {
        file->Cancel();
        if (error && error->empty() && !file->Error().empty())
            *error = file->Error();
    }
    if (error && !ok && error->empty())
        *error = "nothing to commit";
    return ok;
}

bool SFRenameTogether(const std::vector<std::pair<std::string, std::string>>& renames, std::string* error)
{
    std::vector<Placing> all;
    std::string failure = renames.empty() ? "nothing to rename" : "";
    for (const auto& rename : renames) {
        struct stat made;
        if (::lstat(rename.first.c_str(), &made) != 0) {
            failure = "nothing was made at " + rename.first + ": " + std::strerror(errno);
            break;
        }
        all.emplace_back(rename.first, rename.second, S_ISDIR(made.st_mode) ? nullptr : IsNoFolder);
    }
    const bool ok = failure.empty() && PlaceAll(all);
    for (const Placing& p : all)
        if (failure.empty())
            failure = p.error;
    if (ok)
        SyncFoldersOf(all);
    if (error && !ok)
        *error = failure;
    return ok;
}

// ---- the writer -------------------------------------------------------------------------

CSFReplaceWriter::CSFReplaceWriter(const std::string& path) : m_stage(path)
{
    if (!m_stage.IsOpen())
        return;
    m_fd = ::open(m_stage.StagedPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_stage.Fail("cannot create " + m_stage.StagedPath(), errno);
        m_stage.Cancel();
    }
}

CSFReplaceWriter::~CSFReplaceWriter()
{
    Cancel();
}

bool CSFReplaceWriter::Write(const void* data, size_t size)
{
    if (m_fd < 0 || m_bFailed)
        return false;
    if (!WriteAll(m_fd, static_cast<const char*>(data), size)) {
        m_bFailed = true;
        m_stage.Fail("cannot write " + m_stage.StagedPath(), errno);
    }
    return !m_bFailed;
}

bool CSFReplaceWriter::Commit()
{
    if (m_fd < 0)
        return m_stage.Fail("nothing open for " + m_stage.Target(), 0);
    if (m_bFailed) {
        Cancel();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    return m_stage.CommitOpen(fd);
}

void CSFReplaceWriter::Cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_stage.Cancel();
}

bool SFReplaceFile(const std::string& path, const char* data, size_t size, std::string* error)
{
    CSFReplaceWriter writer(path);
    const bool ok = writer.IsOpen() && writer.Write(data, size) && writer.Commit();
    if (!ok && error)
        *error = writer.Error();
    return ok;
}

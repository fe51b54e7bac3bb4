#include "SFFileReplace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Empties the private folder (a writer may leave files of its own there) and removes it.
void RemoveFolder(const std::string& folder)
{
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && ::unlink((folder + "/" + name).c_str()) != 0)
                ::rmdir((folder + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

} // namespace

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
    std::string folder = DirectoryOf(m_target) + "/." + Prefix(NameOf(m_target), kNameInFolder) + ".new-XXXXXX";
    if (!::mkdtemp(&folder[0])) {
        Fail("cannot create a folder beside " + m_target, errno);
        return;
    }
    m_folder = folder;
    m_staged = m_folder + "/" + NameOf(m_target);
}

CSFStagedFile::~CSFStagedFile()
{
    Cancel();
}

bool CSFStagedFile::Fail(const std::string& what, int err)
{
    if (m_error.empty())
        m_error = err ? what + ": " + std::strerror(err) : what;
    return false;
}

void CSFStagedFile::Cancel()
{
    if (m_folder.empty())
        return;
    RemoveFolder(m_folder);
    m_folder.clear();
}

bool CSFStagedFile::Commit()
{
    if (!IsOpen())
        return Fail("nothing staged for " + m_target, 0);
    struct stat st;
    if (::lstat(m_staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail("no new file was written for " + m_target, 0);
        Cancel();
        return false;
    }
    const int fd = ::open(m_staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot open " + m_staged, errno);
        Cancel();
        return false;
    }
    return CommitOpen(fd);
}

bool CSFStagedFile::CommitOpen(int fd)
{
    // The first failure wins; every later step is skipped and the new file removed.
    auto step = [this](bool done, const std::string& failure) {
        if (!done && m_error.empty())
            Fail(failure, errno);
    };
    if (m_bExisted) {
        step(::fchmod(fd, m_mode) == 0, "cannot keep the mode of " + m_target);
        // Only a privileged caller can give the file back to its owner; others keep theirs.
        const bool sameOwner = ::fchown(fd, m_uid, m_gid) == 0;
        (void)sameOwner;
    }
    if (m_error.empty())
        step(::fsync(fd) == 0, "cannot flush " + m_staged);
    step(::close(fd) == 0, "cannot close " + m_staged);
    if (m_error.empty())
        step(::rename(m_staged.c_str(), m_target.c_str()) == 0, "cannot rename " + m_staged + " to " + m_target);
    if (!m_error.empty()) {
        Cancel();
        return false;
    }
    RemoveFolder(m_folder);
    m_folder.clear();
    // The new name itself must reach the disk too.
    const int dir = ::open(DirectoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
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

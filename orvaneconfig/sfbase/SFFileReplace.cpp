#include "SFFileReplace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own limit on links followed while resolving one name.
constexpr int kMaxLinkHops = 40;

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(std::string* error, const std::string& what, int err)
{
    if (error)
        *error = err ? what + ": " + std::strerror(err) : what;
    return false;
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

// A new file beside target, made with O_EXCL so no stale or foreign file is reused.
int CreateBeside(const std::string& target, std::string* temp)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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

bool SFReplaceFile(const std::string& path, const char* data, size_t size, std::string* error)
{
    const std::string target = SFResolveLinks(path);

    struct stat old;
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        if (!S_ISREG(old.st_mode))
            return Fail(error, target + " is not a regular file", 0);
        // Replacing by rename would bypass a read-only mode: respect it as a write would.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Fail(error, target + " is read-only", 0);
        if (::access(target.c_str(), W_OK) != 0)
            return Fail(error, target + " is not writable", errno);
    } else if (errno != ENOENT) {
        return Fail(error, target, errno);
    }

    std::string temp;
    const int fd = CreateBeside(target, &temp);
    if (fd < 0)
        return Fail(error, "cannot create a file beside " + target, errno);

    // The first failure wins; every later step is skipped and the new file removed.
    std::string what;
    int err = 0;
    auto step = [&](bool done, const std::string& failure) {
        if (!done && what.empty()) {
            err = errno;
            what = failure;
        }
    };
    if (existed) {
        step(::fchmod(fd, old.st_mode & 07777) == 0, "cannot keep the mode of " + target);
        // Only a privileged caller can give the file back to its owner; others keep theirs.
        const bool sameOwner = ::fchown(fd, old.st_uid, old.st_gid) == 0;
        (void)sameOwner;
    }
    if (what.empty())
        step(WriteAll(fd, data, size), "cannot write " + temp);
    if (what.empty())
        step(::fsync(fd) == 0, "cannot flush " + temp);
    step(::close(fd) == 0, "cannot close " + temp);
    if (what.empty())
        step(::rename(temp.c_str(), target.c_str()) == 0, "cannot rename " + temp + " to " + target);
    if (!what.empty()) {
        ::unlink(temp.c_str());
        return Fail(error, what, err);
    }
    // The new name itself must reach the disk too.
    const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

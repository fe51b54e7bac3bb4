// What a writer makes under a temporary name beside its target (a private staging folder,
// a partial download) carries the writer's mark, permission bits that a user's entry of a
// like name does not have (and where bits could match by chance, a mark the caller checks),
// and the writer's claim: an advisory lock (flock) on it, held
// for as long as the writer works. The kernel drops the lock with its process, so what a
// killed writer left is unclaimed and a later writer sweeps it; what a live writer holds,
// another process's included, is never taken. Where the file system has no such locks
// nothing is claimed and nothing is swept.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace orvlock {

enum class Claim {
    Held, // the writer's own from now on
    Unsupported, // no locks on this file system: go on without
    Lost, // a sweep took it first: make another
};

// Claims fd, just made at path by the caller.
inline Claim ClaimMade(int fd, const std::string& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Claim::Lost : Claim::Unsupported;
    // A sweep may have taken the name between its making and the lock.
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev
        || held.st_ino != named.st_ino)
        return Claim::Lost;
    return Claim::Held;
}

// At most this many marked entries are tried by one sweep; the rest wait for the next.
constexpr size_t kMaxSweptPerCall = 256;

// Removes each entry of folder whose name isMine accepts, that is a folder (folders true)
// or a plain file of this user's with exactly the permission bits mark (the writer's own
// mark: a user's entry of a like name has other bits), that isMarked(path) accepts (a
// writer's mark inside it; looked at again once claimed) and that no writer claims:
// remove(path) runs while the sweep holds the claim. Every name is looked at; only marked
// entries count toward the budget, so lookalikes of any number hide no leftover. Returns
// how many were removed.
template <typename IsMine, typename IsMarked, typename Remove>
size_t SweepUnclaimed(const std::string& folder, bool folders, mode_t mark, IsMine isMine, IsMarked isMarked,
                      Remove remove)
{
    struct Marked {
        std::string path;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Marked> marked;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (!isMine(std::string(entry->d_name)))
                continue;
            struct stat seen;
            if (::fstatat(::dirfd(dir), entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || seen.st_uid != ::geteuid()
                || !(folders ? S_ISDIR(seen.st_mode) : S_ISREG(seen.st_mode)) || (seen.st_mode & 07777) != mark)
                continue;
            std::string path = folder + "/" + entry->d_name;
            if (!isMarked(path))
                continue;
            marked.push_back({std::move(path), seen.st_dev, seen.st_ino});
            if (marked.size() >= kMaxSweptPerCall)
                break;
        }
        ::closedir(dir);
    }
    size_t removed = 0;
    for (const Marked& m : marked) {
        const int fd
            = ::open(m.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folders ? O_DIRECTORY : 0));
        if (fd < 0)
            continue;
        struct stat held;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_dev == m.dev
            && held.st_ino == m.ino && isMarked(m.path)) {
            remove(m.path);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

// The same where the permission bits are the whole mark.
template <typename IsMine, typename Remove>
size_t SweepUnclaimed(const std::string& folder, bool folders, mode_t mark, IsMine isMine, Remove remove)
{
    return SweepUnclaimed(
        folder, folders, mark, isMine, [](const std::string&) { return true; }, remove);
}

} // namespace orvlock

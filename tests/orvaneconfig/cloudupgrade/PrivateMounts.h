// A mount namespace of the test process's own, made before main (and so before any thread
// starts, which would stay in the machine's): a small tmpfs mounted there is a disk short of
// room that nobody else sees, and 7-Zip, started from the main thread, sees it too.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace cloudtest {

// Empty when the namespace is there; else why not (the test then skips).
inline const std::string g_noPrivateMounts = [] {
    if (geteuid() != 0)
        return std::string("needs root: the short disk is a tmpfs in a private mount namespace");
    if (unshare(CLONE_NEWNS) != 0)
        return "no private mount namespace here: " + std::string(std::strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "mounts cannot be made private here: " + std::string(std::strerror(errno));
    return std::string();
}();

} // namespace cloudtest

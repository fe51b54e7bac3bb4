// Commands the namespace tests run in a child process (ip, the emulator).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace searchtest {

// Starts argv in a child process with its output and errors written to log (none: the
// test's own); the child's id, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& log = std::string())
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!log.empty()) {
            freopen(log.c_str(), "w", stdout);
            freopen(log.c_str(), "a", stderr);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Runs argv and waits, its output dropped unless !quiet; its exit code, or -1.
inline int RunCommand(const std::vector<std::string>& argv, bool quiet = true)
{
    const pid_t pid = Spawn(argv, quiet ? "/dev/null" : "");
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace searchtest

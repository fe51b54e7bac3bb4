/*
 * Turns fatal signals into a readable crash report written beside the executable.
 * InstallCrashHandler registers HandlerEntry to run on an alternate signal stack.
 * CrashExceptionFilter counts entries so that only the first one calls WriteCrashDump, which
 * writes through raw file descriptors rather than stdio. Other threads get their own alternate
 * stack from SFCrashThreadBegin only after installation has set g_installed. The log function
 * pointers are defined here, and SFLogFunctionName trims a full signature down to a short name for
 * SF_LOG.
 */
#include "SFCrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

void* g_hQXLogModule = nullptr;
PFN_SLogA g_pfnSLogA = nullptr;
PFN_SLogW g_pfnSLogW = nullptr;

namespace {

// Lock-free, so safe to touch from a signal handler on any thread.
std::atomic<int> g_filterEntries{0};
std::atomic<bool> g_installed{false};
std::atomic<void (*)()> g_dumpHook{nullptr};
// Stays open between calls only when fsync fails with an error other than EINVAL; a later dump
// then reuses it and writes an empty executable path.
int g_dumpFd = -1;

constexpr size_t kAltStackSize = 64 * 1024;
constexpr size_t kMaxPath = 255;
// Non-null means this thread's alternate stack is already installed, which makes
// GiveThreadAltStack safe to call repeatedly.
thread_local void* t_altStack = nullptr;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void HandlerEntry(int sig, siginfo_t* info, void* context)
{
    CrashExceptionFilter(sig, info, context);
}

bool GiveThreadAltStack()
{
    if (t_altStack)
        return true;
    void* mem = std::malloc(kAltStackSize);
    if (!mem)
        return false;
    stack_t ss = {};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    // On failure the memory is freed, and the thread keeps taking signals on its normal stack.
    if (sigaltstack(&ss, nullptr) != 0) {
        std::free(mem);
        return false;
    }
    t_altStack = mem;
    return true;
}

// Async-signal-safe output helpers: no allocation, no stdio.
void Put(int fd, const char* s)
{
    size_t len = std::strlen(s);
    while (len > 0) {
        ssize_t n = ::write(fd, s, len);
        if (n <= 0)
            return;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

void PutNumber(int fd, unsigned long long v, unsigned base)
{
    char buf[32];
    // Digits are filled from the end of the buffer; 32 bytes hold the 20 decimal digits of the
    // largest 64-bit value. For example, v=255 in base 16 becomes "ff" and prints as "0xff".
    int i = sizeof(buf) - 1;
    buf[i] = '\0';
    do {
        buf[--i] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v && i > 0);
    if (base == 16)
        Put(fd, "0x");
    Put(fd, buf + i);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// A missing or unreadable file adds nothing to the report; copying stops at the first short write.
void CopyFile(int fd, const char* path)
{
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof(buf))) > 0)
        if (::write(fd, buf, static_cast<size_t>(n)) != n)
            break;
    ::close(in);
}

} // namespace

int InstallCrashHandler(int mode)
{
    if (mode != 0) {
        // The first backtrace() loads the unwinder; do it now, not inside the handler.
        void* frames[4];
        backtrace(frames, 4);
        // Gives an alternate stack to the installing thread only; threads started later need
        // SFCrashThreadBegin.
        GiveThreadAltStack();
        struct sigaction sa = {};
        sa.sa_sigaction = HandlerEntry;
        // NODEFER lets a fault inside the handler re-enter it and end the process with 23.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int sig : kSignals)
            sigaction(sig, &sa, nullptr);
        g_installed = true;
    }
    // Returns 0 whether or not the sigaction calls succeeded.
    return 0;
}

void CrashExceptionFilter(int sig, siginfo_t* info, void* context)
{
    // fetch_add returns the previous count, so the first entry sees 1 and continues, while any
    // second entry from any thread sees 2 or more. The count never goes back down.
    if (g_filterEntries.fetch_add(1) + 1 >= 2)
        _exit(23);
    WriteCrashDump(sig, info, context);
    // _exit skips atexit handlers and stdio flushing, neither of which is async-signal-safe.
    _exit(1);
}

void WriteCrashDump(int sig, siginfo_t* info, void* /*context*/)
{
    if (void (*hook)() = g_dumpHook.load())
        hook();

    char exe[kMaxPath + 1];
    if (g_dumpFd < 0) {
        // readlink does not add a terminator and reads at most 255 bytes, so exe[n] always stays
        // inside the buffer.
        ssize_t n = ::readlink("/proc/self/exe", exe, kMaxPath);
        if (n <= 0)
            return;
        exe[n] = '\0';
        char dump[kMaxPath + 1];
        size_t len = static_cast<size_t>(n);
        std::memcpy(dump, exe, len);
        const char suffix[] = ".dmp";
        // The suffix is appended only while there is room: a 253-byte path gets ".d", giving 255
        // bytes.
        for (size_t i = 0; suffix[i] && len < kMaxPath; ++i)
            dump[len++] = suffix[i];
        dump[len] = '\0';
        // A path so long that the suffix was cut off entirely would overwrite the program.
        if (std::strcmp(dump, exe) == 0)
            return;
        // O_TRUNC replaces a report left by an earlier run.
        g_dumpFd = ::open(dump, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else {
        exe[0] = '\0';
    }
    if (g_dumpFd < 0)
        return;

    int fd = g_dumpFd;
    Put(fd, "Crash report\nexecutable: ");
    Put(fd, exe);
    Put(fd, "\nprocess: ");
    PutNumber(fd, static_cast<unsigned long long>(::getpid()), 10);
    Put(fd, "\nthread: ");
    PutNumber(fd, static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
    Put(fd, "\nsignal: ");
    PutNumber(fd, static_cast<unsigned long long>(sig), 10);
    Put(fd, " (");
    Put(fd, SignalName(sig));
    Put(fd, ")\n");
    if (info) {
        Put(fd, "code: ");
        // The code goes through unsigned first, so a negative si_code such as -1 prints as
        // 4294967295.
        PutNumber(fd, static_cast<unsigned long long>(static_cast<unsigned>(info->si_code)), 10);
        Put(fd, "\nfault address: ");
        PutNumber(fd, reinterpret_cast<unsigned long long>(info->si_addr), 16);
        Put(fd, "\n");
    }
    Put(fd, "backtrace:\n");
    void* frames[128];
    int count = backtrace(frames, 128);
    // Writes the symbols straight to fd instead of building them in an allocated array.
    backtrace_symbols_fd(frames, count, fd);
    Put(fd, "memory map:\n");
    CopyFile(fd, "/proc/self/maps");
    // EINVAL means the descriptor cannot be synced, so it is closed anyway.
    if (::fsync(fd) == 0 || errno == EINVAL) {
        ::close(fd);
        g_dumpFd = -1;
    }
}

void SFCrashThreadBegin()
{
    if (g_installed)
        GiveThreadAltStack();
}

void SFCrashThreadEnd()
{
    // The stack is disabled before it is freed, so no signal can be delivered onto released
    // memory.
    if (!t_altStack)
        return;
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    std::free(t_altStack);
    t_altStack = nullptr;
}

void SetCrashDumpHook(void (*hook)())
{
    g_dumpHook = hook;
}

// A null pointer gives an empty string. Without a '(' the whole text is kept, and without a space
// everything before the '(' is kept.
std::string SFLogFunctionName(const char* prettyFunction)
{
    // "void CFoo::Bar(int) const" -> "CFoo::Bar"
    std::string s = prettyFunction ? prettyFunction : "";
    size_t paren = s.find('(');
    if (paren != std::string::npos)
        s.erase(paren);
    size_t space = s.rfind(' ');
    if (space != std::string::npos)
        s.erase(0, space + 1);
    return s;
}

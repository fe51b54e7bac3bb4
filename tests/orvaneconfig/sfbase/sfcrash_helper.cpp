// Faults on purpose, in the way the first argument names, after installing the crash handler.
// Prints the faulting thread's id first, so the test can match it with the report.
#include "SFBase.h"
#include "SFCrashHandler.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_mode;

// A real access fault; a near-null address rather than null itself, so a build with
// UBSan's null check still faults instead of stopping in the check.
void BadWrite(int value)
{
    volatile int* p = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16));
    *p = value;
}

void Fault()
{
    if (g_mode == "abort") {
        std::abort();
    } else if (g_mode == "overflow") {
        volatile char pad[4096];
        pad[0] = 1;
        Fault();
        pad[1] = pad[0];
    } else if (g_mode == "segv" || g_mode == "nested" || g_mode == "uninstalled") {
        BadWrite(1);
    } else if (g_mode == "bus") {
        raise(SIGBUS);
    } else if (g_mode == "fpe") {
        raise(SIGFPE);
    } else if (g_mode == "ill") {
        raise(SIGILL);
    }
}

unsigned Worker(void*)
{
    std::printf("%u\n", static_cast<unsigned>(SF_SOFT_BASE::SFGetCurrentThreadId()));
    std::fflush(stdout);
    Fault();
    return 0;
}

void FaultInHandler()
{
    BadWrite(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    g_mode = argv[1];
    InstallCrashHandler(g_mode == "uninstalled" ? 0 : 1);
    if (g_mode == "nested")
        SetCrashDumpHook(&FaultInHandler);
    SF_SOFT_BASE::CSFThread thread;
    if (!thread.Start(0, &Worker, nullptr, 0, nullptr))
        return 3;
    SF_SOFT_BASE::SFWaitForThread(thread.GetThreadInfo()->hThread, 10000);
    return 4; // the fault did not end the process
}

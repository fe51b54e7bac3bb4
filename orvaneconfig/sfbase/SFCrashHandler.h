// Crash handling and the optional outside log hook.
#pragma once

#include <csignal>
#include <string>

// Installs the crash handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT with mode
// non-zero; mode 0 installs nothing. Returns 0.
int InstallCrashHandler(int mode);

// The signal handler: the first entry writes "<executable path>.dmp" and ends the process
// with exit code 1; any later or nested entry ends it with exit code 23. Never returns.
[[noreturn]] void CrashExceptionFilter(int sig, siginfo_t* info, void* context);

// Writes the readable crash report (signal, thread, fault address, backtrace, memory map)
// beside the executable. Only the handler calls it.
void WriteCrashDump(int sig, siginfo_t* info, void* context);

// Called at the start and end of threads that CSFThread starts: gives each its own
// alternate signal stack so a stack overflow still reaches the handler.
void SFCrashThreadBegin();
void SFCrashThreadEnd();

// Test seam: called by the handler right before it writes the report.
void SetCrashDumpHook(void (*hook)());

// ---- log hook ---------------------------------------------------------------
// The outside log library is never loaded, so every log call is skipped; the pointers
// stay null for the whole run.
typedef void (*PFN_SLogA)(const char* function, int line, int level, const char* format, ...);
typedef void (*PFN_SLogW)(const wchar_t* function, int line, int level, const wchar_t* format, ...);
extern void* g_hQXLogModule;
extern PFN_SLogA g_pfnSLogA;
extern PFN_SLogW g_pfnSLogW;

// "Class::Method" from the compiler's full function signature.
std::string SFLogFunctionName(const char* prettyFunction);

#define SF_LOG(level, format, ...)                                                                    \
    do {                                                                                              \
        if (g_hQXLogModule && g_pfnSLogA)                                                             \
            g_pfnSLogA(SFLogFunctionName(__PRETTY_FUNCTION__).c_str(), __LINE__, (level), (format),   \
                       ##__VA_ARGS__);                                                                \
    } while (0)

// Log front end and level printers, build version record, error texts, assertion.
#pragma once

#include "qelproxy.h"

#include <cstdint>
#include <map>
#include <string>

#define QEL_PRINTF(fmtPos, argPos) __attribute__((format(printf, fmtPos, argPos)))

namespace Vantor {
namespace Infra {

enum LogLevel { LOG_ERROR = 1, LOG_WARN = 2, LOG_INFO = 3, LOG_TRACE = 4, LOG_DEBUG = 5 };

// Front end: drops levels above the threshold, prints "<file:line>message" as one line
// through the printer of the level (unknown levels go to the trace printer). Always 0.
int logPrint(const char* file, int line, const char* func, int level, const char* fmt, ...) QEL_PRINTF(5, 6);
int getLogLevel();

// Level printers: prefix, then the text; number of characters written, 0 when filtered.
// Their own fixed threshold lets only error and warn lines through.
int printError(const char* fmt, ...) QEL_PRINTF(1, 2);
int printWarn(const char* fmt, ...) QEL_PRINTF(1, 2);
int printInfo(const char* fmt, ...) QEL_PRINTF(1, 2);
int printTrace(const char* fmt, ...) QEL_PRINTF(1, 2);
int printDebug(const char* fmt, ...) QEL_PRINTF(1, 2);

struct CBuildVersion {
    char name[32];
    int majorVer;
    int minorVer;
    int revision;
    int build;
    int year;
    int month; // 1-12, 13 when the date text names no month
    int day;

    CBuildVersion(const char* name, int majorVer, int minorVer, int revision, const char* buildText, const char* dateText);
    // "[*] name a.b.c.d Built in y/mm/dd [*]\n" into buf; returns its length.
    int format(char* buf, unsigned size) const;
    void print() const;
};

// Process-wide table of error texts.
class CErrorMessageManager {
public:
    static CErrorMessageManager* instance();
    void setErrorMessage(uint32_t code, const char* text);
    // Empty when no text is registered.
    std::string getErrorMessage(uint32_t code);

private:
    CErrorMessageManager() = default;
    CMutex m_lock;
    std::map<uint32_t, std::string> m_texts;
};

[[noreturn]] void assertionFailed(const char* expr, const char* func, const char* file, long line);
[[noreturn]] void assertionFailed(const char* expr, const char* func, const char* file, long line, const char* msg);

} // namespace Infra

// The NAT layer reaches the front end under its own namespace.
namespace NATTraver {
using Infra::logPrint;
using Infra::setLogLevel;
} // namespace NATTraver
} // namespace Vantor

#define QEL_ASSERT(expr) \
    ((expr) ? (void)0 : ::Vantor::Infra::assertionFailed(#expr, __FUNCTION__, __FILE__, __LINE__))
#define QEL_ASSERT_MSG(expr, msg) \
    ((expr) ? (void)0 : ::Vantor::Infra::assertionFailed(#expr, __FUNCTION__, __FILE__, __LINE__, msg))

#define QEL_LOG(level, fmt, ...) \
    ::Vantor::Infra::logPrint(__FILE__, __LINE__, __FUNCTION__, level, fmt, ##__VA_ARGS__)
#define QEL_LOG_ERROR(fmt, ...) QEL_LOG(::Vantor::Infra::LOG_ERROR, fmt, ##__VA_ARGS__)
#define QEL_LOG_WARN(fmt, ...) QEL_LOG(::Vantor::Infra::LOG_WARN, fmt, ##__VA_ARGS__)
#define QEL_LOG_INFO(fmt, ...) QEL_LOG(::Vantor::Infra::LOG_INFO, fmt, ##__VA_ARGS__)
#define QEL_LOG_TRACE(fmt, ...) QEL_LOG(::Vantor::Infra::LOG_TRACE, fmt, ##__VA_ARGS__)
#define QEL_LOG_DEBUG(fmt, ...) QEL_LOG(::Vantor::Infra::LOG_DEBUG, fmt, ##__VA_ARGS__)

/*
 * Filters log calls by a threshold, passes each message to registered observers and prints it
 * through fixed-threshold console printers. It also parses build-version records, keeps the
 * process-wide error-text table and aborts on failed assertions. A printer writes a time, level
 * word and thread-id prefix only when g_lineStart says a line begins, and colours output only on a
 * terminal.
 */
#include "Infra3/Log.h"

#include "Infra3/Mutex.h"
#include "Infra3/TestSeams.h"
#include "Infra3/Time.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Vantor {
namespace Infra {

namespace {
std::atomic<int> g_logLevel{5};
const int kPrinterLevel = 3; // fixed: only error (2) and warn (3) printers pass
// Shared by all printers and threads: true when the next text starts a line, the only time a
// prefix and colour are written.
std::atomic<bool> g_lineStart{true};

// ANSI colours standing in for the console attributes, used only on a terminal.
const char* ansiColour(int winColour)
{
    switch (winColour) {
    case 4: return "\033[31m";
    case 6: return "\033[33m";
    case 2: return "\033[32m";
    case 3: return "\033[36m";
    default: return "\033[37m";
    }
}

// Returns 0 when ownLevel exceeds kPrinterLevel; otherwise returns the characters printed from one
// 8192-byte buffer.
int vprintLevel(int ownLevel, const char* word, int colour, const char* fmt, va_list ap)
{
    if (kPrinterLevel < ownLevel)
        return 0;
    char buf[8192];
    int len = 0;
    const bool tty = isatty(STDOUT_FILENO) == 1;
    if (g_lineStart.load()) {
        if (tty) {
            fflush(stdout);
            fputs(ansiColour(colour), stdout);
        }
        CTime now;
        CTime::loadLocalTime(now);
        len = snprintf(buf, sizeof buf, "%02d:%02d:%02d|[%s] [ver:%s] %s%s tid:%d ", now.hour, now.minute, now.second,
                       "", "", word, "", getCurrentThreadId());
    }
    // vsnprintf returns the untruncated length. A 40-character prefix plus 9000 characters gives
    // 9040, which is cut to 8191 and treated as a finished line.
    int n = vsnprintf(buf + len, sizeof buf - static_cast<size_t>(len), fmt, ap);
    if (n < 0)
        n = 0;
    len += n;
    const bool full = len >= static_cast<int>(sizeof buf) - 1;
    if (full)
        len = static_cast<int>(sizeof buf) - 1;
    fputs(buf, stdout);
    // The colour is reset only when a line ends, so text built over several calls keeps one
    // colour.
    if (full || (len > 0 && buf[len - 1] == '\n')) {
        g_lineStart.store(true);
        if (tty)
            fputs("\033[0m", stdout);
    } else {
        g_lineStart.store(false);
    }
    return len;
}

#define QEL_DEFINE_PRINTER(name, level, word, colour) \
    int name(const char* fmt, ...)                    \
    {                                                 \
        va_list ap;                                   \
        va_start(ap, fmt);                            \
        int n = vprintLevel(level, word, colour, fmt, ap); \
        va_end(ap);                                   \
        return n;                                     \
    }
} // namespace

// Against kPrinterLevel 3, only printError (2) and printWarn (3) print; the others return 0.
QEL_DEFINE_PRINTER(printError, 2, "error ", 4)
QEL_DEFINE_PRINTER(printWarn, 3, "warn  ", 6)
QEL_DEFINE_PRINTER(printInfo, 4, "info  ", 2)
QEL_DEFINE_PRINTER(printTrace, 5, "trace ", 7)
QEL_DEFINE_PRINTER(printDebug, 6, "debug ", 3)

namespace {
// Test seam: observers of every line that passes the threshold. Calls run under the
// lock, so removal waits for a call in progress; the count keeps the product path free.
std::atomic<int> g_observerCount{0};
CMutex& observerLock()
{
    static CMutex lock;
    return lock;
}
std::vector<std::pair<LogObserverFn, void*>>& observers()
{
    static std::vector<std::pair<LogObserverFn, void*>> list;
    return list;
}

void notifyObservers(int level, const char* file, int line, const char* func, const char* text)
{
    if (g_observerCount.load() == 0)
        return;
    CMutexGuard guard(observerLock());
    // A null func reaches observers as an empty string.
    for (const auto& o : observers())
        o.first(o.second, level, file, line, func ? func : "", text);
}
} // namespace

// A null fn is ignored; a pair added twice is called twice.
void addLogObserver(LogObserverFn fn, void* ctx)
{
    if (!fn)
        return;
    CMutexGuard guard(observerLock());
    observers().emplace_back(fn, ctx);
    g_observerCount.store(static_cast<int>(observers().size()));
}

// Removes only the first matching pair.
void removeLogObserver(LogObserverFn fn, void* ctx)
{
    CMutexGuard guard(observerLock());
    auto& list = observers();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == fn && it->second == ctx) {
            list.erase(it);
            break;
        }
    }
    g_observerCount.store(static_cast<int>(list.size()));
}

CLogCapture::CLogCapture() { addLogObserver(&CLogCapture::record, this); }

CLogCapture::~CLogCapture() { removeLogObserver(&CLogCapture::record, this); }

// ctx is the registering CLogCapture; its own lock guards m_lines against logging threads and
// readers.
void CLogCapture::record(void* ctx, int level, const char* file, int line, const char* func, const char* text)
{
    auto* self = static_cast<CLogCapture*>(ctx);
    CMutexGuard guard(self->m_lock);
    self->m_lines.push_back(CLoggedLine{level, file, line, func, text});
}

// Returns a copy, so callers can iterate while logging goes on.
std::vector<CLoggedLine> CLogCapture::lines() const
{
    CMutexGuard guard(m_lock);
    return m_lines;
}

// Exact text match; level 0 matches every level.
int CLogCapture::count(const std::string& text, int level) const
{
    CMutexGuard guard(m_lock);
    int n = 0;
    for (const auto& l : m_lines) {
        if (l.text == text && (level == 0 || l.level == level))
            ++n;
    }
    return n;
}

int CLogCapture::countContaining(const std::string& part) const
{
    CMutexGuard guard(m_lock);
    int n = 0;
    for (const auto& l : m_lines) {
        if (l.text.find(part) != std::string::npos)
            ++n;
    }
    return n;
}

void CLogCapture::clear()
{
    CMutexGuard guard(m_lock);
    m_lines.clear();
}

// The default 5 (LOG_DEBUG) lets every defined level reach the observers.
void setLogLevel(int level) { g_logLevel.store(level); }

int getLogLevel() { return g_logLevel.load(); }

int logPrint(const char* file, int line, const char* func, int level, const char* fmt, ...)
{
    if (level > g_logLevel.load())
        return 0;
    // Messages are cut at 10239 characters.
    char msg[10240];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // Keeps the text after the last '/' or '\\': "src/net/a.cpp" becomes "a.cpp".
    const char* base = file ? file : "";
    for (const char* p = base; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    // Observers see every message that passed g_logLevel, even levels the printers then drop.
    notifyObservers(level, base, line, func, msg);
    // Each call is one line: the library's messages carry no newline of their own, and
    // without one the printers would glue the next message on without its prefix.
    const size_t len = strlen(msg);
    const char* end = len > 0 && msg[len - 1] == '\n' ? "" : "\n";
    // Only LOG_ERROR and LOG_WARN reach printers under kPrinterLevel; LOG_TRACE and unknown levels
    // go to printTrace.
    switch (level) {
    case LOG_ERROR: printError("<%s:%d>%s%s", base, line, msg, end); break;
    case LOG_WARN: printWarn("<%s:%d>%s%s", base, line, msg, end); break;
    case LOG_INFO: printInfo("<%s:%d>%s%s", base, line, msg, end); break;
    case LOG_DEBUG: printDebug("<%s:%d>%s%s", base, line, msg, end); break;
    default: printTrace("<%s:%d>%s%s", base, line, msg, end); break;
    }
    fflush(stdout);
    return 0;
}

// month starts at 13 and keeps it when the first three letters of dateText name no month.
CBuildVersion::CBuildVersion(const char* nm, int maj, int min, int rev, const char* buildText, const char* dateText)
    : majorVer(maj), minorVer(min), revision(rev), build(0), year(0), month(13), day(0)
{
    snprintf(name, sizeof name, "%s", nm ? nm : "");
    if (buildText) {
        // A leading digit is read directly. Otherwise a run of letters, '$' and ':' is skipped, so
        // "$Rev: 1234 $" gives 1234; with no number the result is 0.
        if (isdigit(static_cast<unsigned char>(buildText[0])))
            build = atoi(buildText);
        else if (sscanf(buildText, "%*[$a-zA-Z:]%d", &build) != 1)
            build = 0;
    }
    if (dateText && strlen(dateText) >= 3) {
        static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        for (int i = 0; i < 12; ++i) {
            if (strncmp(dateText, kMonths[i], 3) == 0) {
                month = i + 1;
                break;
            }
        }
        // Reads day then year after the month name, as in the "Mmm dd yyyy" form of __DATE__.
        if (sscanf(dateText + 3, "%d %d", &day, &year) != 2) {
            // a partial date keeps what was read
        }
    }
}

// snprintf's result is the untruncated length, so a value of size or more means buf was cut.
int CBuildVersion::format(char* buf, unsigned size) const
{
    return snprintf(buf, size, "[*] %s %d.%d.%d.%d Built in %d/%2d/%2d [*]\n", name, majorVer, minorVer, revision, build,
                    year, month, day);
}

void CBuildVersion::print() const
{
    char buf[160];
    format(buf, sizeof buf);
    printInfo("%s", buf);
}

namespace {
CMutex& singletonLock()
{
    static CMutex lock;
    return lock;
}
// destroyErrorManager deletes the table at exit and nulls the pointer, so a later instance()
// builds a fresh one.
CErrorMessageManager* g_errorManager = nullptr;
void destroyErrorManager()
{
    delete g_errorManager;
    g_errorManager = nullptr;
}
} // namespace

// The lock makes concurrent first calls build one table; atexit is registered only then.
CErrorMessageManager* CErrorMessageManager::instance()
{
    CMutexGuard guard(singletonLock());
    if (!g_errorManager) {
        g_errorManager = new CErrorMessageManager;
        if (atexit(destroyErrorManager) != 0)
            printInfo("%s:%s atexit failed, line : %d\n", __FILE__, __FUNCTION__, __LINE__);
    }
    return g_errorManager;
}

void CErrorMessageManager::setErrorMessage(uint32_t code, const char* text)
{
    CMutexGuard guard(m_lock);
    // A null text is stored as empty, replacing any earlier text.
    m_texts[code] = text ? text : "";
}

std::string CErrorMessageManager::getErrorMessage(uint32_t code)
{
    CMutexGuard guard(m_lock);
    auto it = m_texts.find(code);
    return it == m_texts.end() ? std::string() : it->second;
}

namespace {
[[noreturn]] void customAbort(const char* expr)
{
    // perror writes expr followed by the text of the current errno to stderr.
    perror(expr);
    printInfo("custom_abort, line : %d\n", 31);
    abort();
}
} // namespace

// Writes the expression and location to stderr, then aborts; never returns.
void assertionFailed(const char* expr, const char* func, const char* file, long line)
{
    fprintf(stderr, "***** Internal Program Error - assertion (%s) failed in %s: %s(%ld)\n", expr, func, file, line);
    customAbort(expr);
}

void assertionFailed(const char* expr, const char* func, const char* file, long line, const char* msg)
{
    fprintf(stderr, "***** Internal Program Error - assertion (%s) failed in %s: %s(%ld): %s\n", expr, func, file, line,
            msg);
    customAbort(expr);
}

} // namespace Infra
} // namespace Vantor

/*
 * Provides Windows-style synchronisation, thread, file, time and shell helpers on POSIX and Qt.
 * Each class keeps its state behind a pointer allocated in its constructor. Events and thread
 * handles pair a mutex with a condition variable, files keep a descriptor cast into a HANDLE, and
 * the lock wraps a recursive mutex. A thread started by CSFThread::Start shares a
 * reference-counted block with its HANDLE object. SFWaitForThread and SFGetThreadExitCode read
 * completion and the exit code from that block, even after the thread itself has ended.
 */
#include "SFBase.h"
#include "SFCrashHandler.h"

#include <QDesktopServices>
#include <QDir>
#include <QString>
#include <QUrl>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace SF_SOFT_BASE {

namespace {

// Waits on a predicate with a Windows-style time: negative means without end.
template <class Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int milliseconds, Pred pred)
{
    // An untimed wait always reports success; a timed wait returns the predicate's final value, so
    // a signal that arrives right at the timeout still counts.
    if (milliseconds < 0) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), pred);
}

} // namespace

// ---- events ---------------------------------------------------------------

struct SFEventState {
    // bCreated gates Set, Reset and Wait; Close clears it but keeps the block, so Create can run
    // again on the same object.
    int bCreated = 0;
    int bManualReset = 0;
    HANDLE hEvent = nullptr; // points at this block once created
    bool signalled = false;
    std::mutex mutex;
    std::condition_variable cv;
};

// Uses nothrow allocation: if it fails, m_pState stays null and every method returns its failure
// value (0, or −1 from Wait).
CSFEvent::CSFEvent() : m_pState(new (std::nothrow) SFEventState) {}

CSFEvent::~CSFEvent()
{
    Close();
    delete m_pState;
}

int CSFEvent::Create(int initialState, int manualReset)
{
    if (!m_pState)
        return 0;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->bManualReset = manualReset ? 1 : 0;
    // Create may be called again; it resets both the signal and the mode.
    m_pState->signalled = initialState != 0;
    m_pState->hEvent = m_pState;
    m_pState->bCreated = 1;
    return 1;
}

int CSFEvent::Set()
{
    if (!m_pState)
        return 0;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    if (!m_pState->bCreated)
        return 0;
    m_pState->signalled = true;
    // A manual-reset event stays signalled and releases every waiter; an auto-reset event wakes a
    // single waiter, which clears the flag in Wait.
    if (m_pState->bManualReset)
        m_pState->cv.notify_all();
    else
        m_pState->cv.notify_one();
    return 1;
}

int CSFEvent::Reset()
{
    if (!m_pState)
        return 0;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    if (!m_pState->bCreated)
        return 0;
    m_pState->signalled = false;
    return 1;
}

int CSFEvent::Wait(int milliseconds)
{
    if (!m_pState)
        return -1;
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    if (!m_pState->bCreated)
        return -1;
    SFEventState* s = m_pState;
    // WAIT_TIMEOUT when the flag is still false as time runs out; 0 milliseconds checks the flag
    // once without blocking.
    if (!WaitFor(lock, s->cv, milliseconds, [s] { return s->signalled; }))
        return static_cast<int>(WAIT_TIMEOUT);
    if (!s->bManualReset)
        s->signalled = false; // an auto-reset event releases one waiter
    return static_cast<int>(WAIT_OBJECT_0);
}

int CSFEvent::Close()
{
    if (!m_pState)
        return 0;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    // The state block is not freed here; the destructor deletes it after calling Close.
    m_pState->bCreated = 0;
    m_pState->hEvent = nullptr;
    return 1;
}

// ---- threads --------------------------------------------------------------

namespace {

constexpr uint32_t kThreadMagic = 0x53465448; // "SFTH"

// Owned jointly by the running thread and the handle object; whichever lets go last frees it.
struct SFThreadShared {
    SF_THREAD_ROUTINE routine = nullptr;
    void* arg = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    DWORD tid = 0;
    bool tidReady = false;
    bool finished = false;
    unsigned exitCode = 0;
};

// What a thread HANDLE points at; it shares the state with the running thread so either
// may go first.
struct SFThreadHandleObj {
    uint32_t magic = kThreadMagic;
    std::shared_ptr<SFThreadShared> shared;
};

SFThreadHandleObj* HandleObj(HANDLE h)
{
    // Any other non-null value is read as an SFThreadHandleObj, so it must point at readable
    // memory; the magic check turns away objects of other kinds.
    if (!h || h == INVALID_HANDLE_VALUE)
        return nullptr;
    auto* obj = static_cast<SFThreadHandleObj*>(h);
    return obj->magic == kThreadMagic ? obj : nullptr;
}

void* ThreadTrampoline(void* p)
{
    // Takes ownership of the heap shared_ptr that Start passed in and copies it into a local
    // before freeing the holder.
    std::unique_ptr<std::shared_ptr<SFThreadShared>> holder(static_cast<std::shared_ptr<SFThreadShared>*>(p));
    std::shared_ptr<SFThreadShared> s = *holder;
    holder.reset();
    {
        // Publishing the id under the mutex releases Start, which blocks until tidReady is true.
        std::lock_guard<std::mutex> lock(s->mutex);
        s->tid = SFGetCurrentThreadId();
        s->tidReady = true;
    }
    s->cv.notify_all();
    SFCrashThreadBegin();
    // The routine's return value becomes the exit code that SFGetThreadExitCode reports.
    unsigned code = s->routine(s->arg);
    SFCrashThreadEnd();
    // OpenSSL's per-thread clean-up would otherwise run at the thread's exit, after the end
    // is signalled, when a waiter may already be tearing OpenSSL down for the program's exit.
    OPENSSL_thread_stop();
    {
        // finished is set last, so a waiter woken by it sees the exit code, with the crash-handler
        // and OpenSSL clean-up already done.
        std::lock_guard<std::mutex> lock(s->mutex);
        s->exitCode = code;
        s->finished = true;
    }
    s->cv.notify_all();
    return nullptr;
}

} // namespace

DWORD SFGetCurrentThreadId()
{
    // The kernel thread id from the gettid system call, not the pthread_t value.
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

CSFThread::CSFThread() : m_pInfo(new (std::nothrow) SFThreadInfo{0, nullptr}) {}

CSFThread::~CSFThread()
{
    // Only the handle object is freed; the detached thread keeps running on its own reference to
    // the shared block.
    if (m_pInfo && m_pInfo->hThread)
        delete HandleObj(m_pInfo->hThread);
    delete m_pInfo;
}

int CSFThread::Start(unsigned stackSize, SF_THREAD_ROUTINE routine, void* arg, unsigned creationFlags,
                     unsigned* threadId)
{
    if (!m_pInfo || !routine)
        return 0;
    // A second Start reports success without starting anything.
    if (m_pInfo->bStarted || m_pInfo->hThread)
        return 1;
    // Suspended creation has no counterpart here, so it fails.
    if (creationFlags & CREATE_SUSPENDED)
        return 0;

    auto shared = std::make_shared<SFThreadShared>();
    shared->routine = routine;
    shared->arg = arg;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 0;
    // Detached, so no join is needed; completion is visible only through the finished flag.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    // A heap copy handed to the new thread, which deletes it; if creation fails, it is deleted
    // here instead.
    auto* holder = new std::shared_ptr<SFThreadShared>(shared);
    pthread_t th;
    int rc = pthread_create(&th, &attr, ThreadTrampoline, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete holder;
        return 0;
    }

    // The id is the kernel's, known only once the thread runs.
    DWORD tid;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->cv.wait(lock, [&] { return shared->tidReady; });
        tid = shared->tid;
    }
    // The handle exists only after the thread has started and published its id.
    auto* obj = new SFThreadHandleObj;
    obj->shared = shared;
    m_pInfo->hThread = obj;
    m_pInfo->bStarted = 1;
    if (threadId)
        *threadId = tid;
    return 1;
}

DWORD SFWaitForThread(HANDLE hThread, int milliseconds)
{
    SFThreadHandleObj* obj = HandleObj(hThread);
    if (!obj)
        return WAIT_FAILED;
    SFThreadShared* s = obj->shared.get();
    std::unique_lock<std::mutex> lock(s->mutex);
    return WaitFor(lock, s->cv, milliseconds, [s] { return s->finished; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool SFGetThreadExitCode(HANDLE hThread, unsigned* exitCode)
{
    SFThreadHandleObj* obj = HandleObj(hThread);
    if (!obj)
        return false;
    std::lock_guard<std::mutex> lock(obj->shared->mutex);
    // While the thread is still running, false is returned and exitCode is left alone.
    if (!obj->shared->finished)
        return false;
    if (exitCode)
        *exitCode = obj->shared->exitCode;
    return true;
}

// ---- recursive lock -------------------------------------------------------

struct SFCriticalSection {
    // Recursive: the owning thread may lock again and must unlock as many times as it locked.
    std::recursive_mutex mutex;
};

CSFToolMutex::CSFToolMutex() : m_pSection(new SFCriticalSection) {}

CSFToolMutex::~CSFToolMutex()
{
    delete m_pSection;
}

void CSFToolMutex::Lock()
{
    m_pSection->mutex.lock();
}

void CSFToolMutex::Unlock()
{
    m_pSection->mutex.unlock();
}

// m_bLocked starts at 1 even for a null mutex; Unlock then only clears it.
CSFToolAutoMutexLock::CSFToolAutoMutexLock(CSFToolMutex* mutex) : m_pMutex(mutex), m_bLocked(1)
{
    if (m_pMutex)
        m_pMutex->Lock();
}

CSFToolAutoMutexLock::~CSFToolAutoMutexLock()
{
    Unlock();
}

void CSFToolAutoMutexLock::Unlock()
{
    // Clearing m_bLocked makes every later call, including the destructor's, do nothing, so an
    // early Unlock is not repeated.
    if (m_bLocked && m_pMutex)
        m_pMutex->Unlock();
    m_bLocked = 0;
}

// ---- files ----------------------------------------------------------------

namespace {

int FdOf(HANDLE h)
{
    // The descriptor is stored as the pointer's integer value; INVALID_HANDLE_VALUE marks a file
    // with no descriptor.
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

} // namespace

CSFFile::CSFFile() : m_pHandle(new HANDLE(INVALID_HANDLE_VALUE)) {}

CSFFile::~CSFFile()
{
    Close();
    delete m_pHandle;
}

int CSFFile::Open(const char* path, DWORD desiredAccess, DWORD /*shareMode*/, DWORD creationDisposition,
                  DWORD /*flagsAndAttributes*/)
{
    if (!path)
        return 0;
    // GENERIC_ALL counts as both read and write. Example: GENERIC_READ | GENERIC_WRITE with
    // OPEN_ALWAYS gives O_RDWR | O_CREAT | O_CLOEXEC; with neither bit set, the file opens
    // read-only.
    bool wantRead = desiredAccess & (GENERIC_READ | GENERIC_ALL);
    bool wantWrite = desiredAccess & (GENERIC_WRITE | GENERIC_ALL);
    int flags = O_CLOEXEC;
    flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!wantWrite)
            return 0; // Windows asks for write access to truncate
        flags |= O_TRUNC;
        break;
    default:
        return 0;
    }
    // New files get mode 0644 before the umask is applied; the share mode and the attributes are
    // not mapped.
    int fd = ::open(path, flags, 0644);
    if (fd < 0)
        return 0;
    struct stat st;
    // Directories are refused; open alone would accept one opened read-only.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    // The previous descriptor is closed only once the new one is known to be good, so a failed
    // Open leaves the old file open.
    Close();
    *m_pHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
    return 1;
}

int CSFFile::Read(void* buffer, int bytes)
{
    if (*m_pHandle == INVALID_HANDLE_VALUE || !buffer || bytes <= 0)
        return 0;
    size_t done = 0;
    // Loops over short reads, retrying on EINTR, until all bytes arrive or end of file or an error
    // stops it. The count read so far is returned, so a short result means end of file or an
    // error.
    while (done < static_cast<size_t>(bytes)) {
        ssize_t n = ::read(FdOf(*m_pHandle), static_cast<char*>(buffer) + done, static_cast<size_t>(bytes) - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int CSFFile::GetFileSize(DWORD* high, DWORD* low)
{
    // lseek to the end also moves the file position there, so a following Read starts at the end
    // unless Seek is called first. A closed file or a failed lseek reports size 0, and the
    // function still returns 1.
    off_t end = *m_pHandle == INVALID_HANDLE_VALUE ? -1 : ::lseek(FdOf(*m_pHandle), 0, SEEK_END);
    uint64_t size = end < 0 ? 0 : static_cast<uint64_t>(end);
    if (high)
        *high = static_cast<DWORD>(size >> 32);
    if (low)
        *low = static_cast<DWORD>(size & 0xffffffffu);
    return 1;
}

int CSFFile::Seek(unsigned low, int high, int origin)
{
    if (*m_pHandle == INVALID_HANDLE_VALUE)
        return 1;
    // high supplies the upper 32 bits: high 1 with low 0 gives 4294967296.
    int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
    int whence = SEEK_SET;
    if (origin == FILE_CURRENT)
        whence = SEEK_CUR;
    else if (origin == FILE_END) {
        whence = SEEK_END;
        // FILE_END counts backwards: low 10, high 0 lands 10 bytes before the end. Any origin
        // other than FILE_CURRENT and FILE_END is taken from the start, and 1 is returned whatever
        // lseek does.
        offset = -offset;
    }
    ::lseek(FdOf(*m_pHandle), static_cast<off_t>(offset), whence);
    return 1;
}

void CSFFile::Close()
{
    // Resetting to INVALID_HANDLE_VALUE makes repeated Close calls, such as the destructor's, do
    // nothing.
    if (*m_pHandle != INVALID_HANDLE_VALUE)
        ::close(FdOf(*m_pHandle));
    *m_pHandle = INVALID_HANDLE_VALUE;
}

// ---- time -----------------------------------------------------------------

CSFTime::CSFTime(int year, int month, int day, int hour, int minute, int second)
    : m_nYear(year), m_nMonth(month), m_nDay(day), m_nHour(hour), m_nMinute(minute), m_nSecond(second)
{
}

CSFTime CSFTime::GetCurrentTime()
{
    time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return CSFTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

int64_t CSFTime::GetTime() const
{
    struct tm t = {};
    // Years from 2038 on are clamped to 2037: 2040 is read as 2037, with the same month, day and
    // time.
    t.tm_year = (m_nYear >= 2038 ? 2037 : m_nYear) - 1900;
    t.tm_mon = m_nMonth - 1;
    t.tm_mday = m_nDay;
    t.tm_hour = m_nHour;
    t.tm_min = m_nMinute;
    t.tm_sec = m_nSecond;
    // −1 lets mktime decide daylight saving from the local rules; mktime also normalises
    // out-of-range fields, so month 13 becomes January of the next year.
    t.tm_isdst = -1;
    time_t v = ::mktime(&t);
    // Times before the epoch and mktime failures both come back as 0.
    return v < 0 ? 0 : static_cast<int64_t>(v);
}

// ---- system ---------------------------------------------------------------

void CSFSystem::ShellOpen(const char* pathOrAddress)
{
    if (!pathOrAddress || !*pathOrAddress)
        return;
    // fromUserInput turns a local path (a relative one is resolved against the current directory)
    // or an address into a URL; an invalid result opens nothing.
    QUrl url = QUrl::fromUserInput(QString::fromUtf8(pathOrAddress), QDir::currentPath());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void CSFSystem::Sleep(int milliseconds)
{
    // Zero or negative values yield the time slice instead of sleeping.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    else
        std::this_thread::yield();
}

} // namespace SF_SOFT_BASE

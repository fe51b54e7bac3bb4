// Thin wrappers over threads, events, locks, files, time and two system calls.
// They keep the Windows-style interfaces the rest of the program is written against.
#pragma once

#include "wincompat.h"

#include <cstdint>

namespace SF_SOFT_BASE {

// ---- events ---------------------------------------------------------------

struct SFEventState;

class CSFEvent {
public:
    CSFEvent();
    virtual ~CSFEvent();
    CSFEvent(const CSFEvent&) = delete;
    CSFEvent& operator=(const CSFEvent&) = delete;

    // 1 on success, 0 on failure.
    int Create(int initialState, int manualReset);
    int Set();
    int Reset();
    // WAIT_OBJECT_0 or WAIT_TIMEOUT; -1 when not created. A negative time
    // (INFINITE passed as int) waits without end.
    int Wait(int milliseconds);
    int Close();

private:
    SFEventState* m_pState;
};

// ---- threads --------------------------------------------------------------

typedef unsigned (*SF_THREAD_ROUTINE)(void* arg);

#ifndef CREATE_SUSPENDED
#define CREATE_SUSPENDED 0x00000004u
#endif

// What a CSFThread keeps; callers take the handle from it to wait for the thread.
struct SFThreadInfo {
    int bStarted;
    HANDLE hThread;
};

class CSFThread {
public:
    CSFThread();
    virtual ~CSFThread();
    CSFThread(const CSFThread&) = delete;
    CSFThread& operator=(const CSFThread&) = delete;

    // 1 when started (or already started), 0 when the thread cannot be created.
    // Suspended creation cannot be honoured here and is refused with 0.
    int Start(unsigned stackSize, SF_THREAD_ROUTINE routine, void* arg, unsigned creationFlags,
              unsigned* threadId);
    SFThreadInfo* GetThreadInfo() { return m_pInfo; }

private:
    SFThreadInfo* m_pInfo;
};

// Waits for a thread started by CSFThread to end: WAIT_OBJECT_0, WAIT_TIMEOUT, or
// WAIT_FAILED for a bad handle. A negative time waits without end.
DWORD SFWaitForThread(HANDLE hThread, int milliseconds);
// The routine's return value once the thread has ended; false before.
bool SFGetThreadExitCode(HANDLE hThread, unsigned* exitCode);
// Kernel id of the calling thread, as GetCurrentThreadId gives it on Windows.
DWORD SFGetCurrentThreadId();

// ---- recursive lock -------------------------------------------------------

struct SFCriticalSection;

class CSFToolMutex {
public:
    CSFToolMutex();
    virtual ~CSFToolMutex();
    CSFToolMutex(const CSFToolMutex&) = delete;
    CSFToolMutex& operator=(const CSFToolMutex&) = delete;

    // Entered and left through CSFToolAutoMutexLock.
    void Lock();
    void Unlock();

private:
    SFCriticalSection* m_pSection;
};

class CSFToolAutoMutexLock {
public:
    explicit CSFToolAutoMutexLock(CSFToolMutex* mutex);
    virtual ~CSFToolAutoMutexLock();
    CSFToolAutoMutexLock(const CSFToolAutoMutexLock&) = delete;
    CSFToolAutoMutexLock& operator=(const CSFToolAutoMutexLock&) = delete;

    void Unlock();

private:
    CSFToolMutex* m_pMutex;
    int m_bLocked;
};

// ---- files ----------------------------------------------------------------

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_ALL 0x10000000u
#endif
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#endif
#ifndef CREATE_NEW
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif
#ifndef FILE_BEGIN
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#endif

class CSFFile {
public:
    CSFFile();
    virtual ~CSFFile();
    CSFFile(const CSFFile&) = delete;
    CSFFile& operator=(const CSFFile&) = delete;

    // Path is UTF-8. 1 and the file kept open on success; 0 on failure, state unchanged.
    int Open(const char* path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
             DWORD flagsAndAttributes);
    // Bytes read; 0 on failure or at the end.
    int Read(void* buffer, int bytes);
    // Moves to the end and gives the size as two 32-bit halves; leaves the pointer at the end.
    int GetFileSize(DWORD* high, DWORD* low);
    // With FILE_END the offset counts back from the end.
    int Seek(unsigned low, int high, int origin);
    void Close();

private:
    HANDLE* m_pHandle;
};

// ---- time -----------------------------------------------------------------

class CSFTime {
public:
    CSFTime(int year, int month, int day, int hour, int minute, int second);
    ~CSFTime() {}

    static CSFTime GetCurrentTime();
    // Seconds since 1970 (UTC) of this local date-time; years from 2038 on count as 2037,
    // times before 1970 as 0.
    int64_t GetTime() const;

    int GetYear() const { return m_nYear; }
    int GetMonth() const { return m_nMonth; }
    int GetDay() const { return m_nDay; }
    int GetHour() const { return m_nHour; }
    int GetMinute() const { return m_nMinute; }
    int GetSecond() const { return m_nSecond; }

private:
    int32_t m_nYear;
    int32_t m_nMonth;
    int32_t m_nDay;
    int32_t m_nHour;
    int32_t m_nMinute;
    int32_t m_nSecond;
};

// ---- system ---------------------------------------------------------------

class CSFSystem {
public:
    // Opens a file, folder or web address with the desktop's default handler.
    static void ShellOpen(const char* pathOrAddress);
    static void Sleep(int milliseconds);
};

} // namespace SF_SOFT_BASE

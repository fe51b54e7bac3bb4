/*
 * Tests the SF_SOFT_BASE wrappers for events, threads, the recursive mutex, files, calendar time
 * and system calls, each driven only through its public calls. Results are checked against the
 * Windows-style return values the wrappers use, such as WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_FAILED
 * and the file disposition constants. Parameterized suites read case tables, and a PrintTo
 * overload plus a name lambda make each case show under its own name. The file fixture writes a
 * 100-byte file into a temporary folder, and the time fixture forces TZ to UTC and restores it
 * afterwards. The system test routes desktop URLs to a Qt slot, which is why the moc output is
 * included at the end.
 */
#include "SFBase.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace SF_SOFT_BASE;

namespace {

// ---- events -------------------------------------------------------------------

TEST(SFEvent, NotCreatedAnswersWithFailureValues)
{
    // A default-constructed event was never created, yet Close still answers 1 while Set and Reset
    // answer 0.
    CSFEvent ev;
    EXPECT_EQ(ev.Wait(static_cast<int>(INFINITE)), -1); // returns at once, never blocks
    EXPECT_EQ(ev.Set(), 0);
    EXPECT_EQ(ev.Reset(), 0);
    EXPECT_EQ(ev.Close(), 1);
}

// A nonzero initial value creates the event signalled; a nonzero manual value keeps it signalled
// after a wait. For example, AutoSignalled has its first Wait(0) consume the signal
// (WAIT_OBJECT_0), so its second Wait(0) times out.
struct EventCase {
    const char* name;
    int initial;
    int manual;
    int firstWait;  // result of Wait(0) right after Create
    int secondWait; // result of a second Wait(0)
};

// Without this overload, gtest would print the raw bytes of a failing case instead of its name.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class SFEventStates : public ::testing::TestWithParam<EventCase> {};

TEST_P(SFEventStates, InitialStateAndResetKind)
{
    const EventCase& c = GetParam();
    CSFEvent ev;
    ASSERT_EQ(ev.Create(c.initial, c.manual), 1);
    EXPECT_EQ(ev.Wait(0), c.firstWait);
    EXPECT_EQ(ev.Wait(0), c.secondWait);
    // Every case ends the same way. In an auto-reset case the Wait just below consumes the signal,
    // so Reset acts on a clear event and must still answer 1; in a manual case, Reset is what
    // clears it.
    EXPECT_EQ(ev.Set(), 1);
    EXPECT_EQ(ev.Wait(0), static_cast<int>(WAIT_OBJECT_0));
    EXPECT_EQ(ev.Reset(), 1);
    EXPECT_EQ(ev.Wait(0), static_cast<int>(WAIT_TIMEOUT));
    EXPECT_EQ(ev.Close(), 1);
    // After Close the event answers Wait as an uncreated one does.
    EXPECT_EQ(ev.Wait(0), -1);
}

const int kSig = static_cast<int>(WAIT_OBJECT_0);
const int kTo = static_cast<int>(WAIT_TIMEOUT);

// The name lambda turns each case's name into its test id, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SFEventStates,
                         ::testing::Values(EventCase{"ManualSignalled", 1, 1, kSig, kSig},
                                           EventCase{"AutoSignalled", 1, 0, kSig, kTo},
                                           EventCase{"ManualClear", 0, 1, kTo, kTo},
                                           EventCase{"AutoClear", 0, 0, kTo, kTo}),
                         [](const ::testing::TestParamInfo<EventCase>& i) { return std::string(i.param.name); });

TEST(SFEvent, SetFromAnotherThreadReleasesWaiter)
{
    CSFEvent ev;
    ASSERT_EQ(ev.Create(0, 0), 1);
    // The Set may land before or after the main thread enters Wait; either way the signal stays
    // pending until the wait consumes it.
    std::thread setter([&] { ev.Set(); });
    EXPECT_EQ(ev.Wait(10000), static_cast<int>(WAIT_OBJECT_0));
    setter.join();
}

TEST(SFEvent, AutoResetReleasesOneWaiterPerSet)
{
    CSFEvent ev;
    ASSERT_EQ(ev.Create(0, 0), 1);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait(10000) == static_cast<int>(WAIT_OBJECT_0))
                ++released;
        });
    // Each Set waits until one more waiter has been released. A signalled event does not count
    // Sets, so two Sets before any waiter woke would free only one thread, and the last waiter
    // would time out after 10 s.
    for (int i = 0; i < 3; ++i) {
        ev.Set();
        // Each set is consumed by exactly one waiter before the next.
        while (released.load() < i + 1)
            std::this_thread::yield();
    }
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 3);
    // All three signals were consumed, so the auto-reset event is left clear.
    EXPECT_EQ(ev.Wait(0), static_cast<int>(WAIT_TIMEOUT));
}

// ---- threads ------------------------------------------------------------------

struct ThreadProbe {
    // The routine counts its entries in runs and stores the id it sees in tid; release holds it
    // inside the routine until the test sets it.
    std::atomic<int> runs{0};
    std::atomic<unsigned> tid{0};
    CSFEvent release;
};

// Returns 42 so the test can recognise the exit code it reads back through SFGetThreadExitCode.
unsigned ProbeRoutine(void* arg)
{
    auto* p = static_cast<ThreadProbe*>(arg);
    p->tid = SFGetCurrentThreadId();
    ++p->runs;
    p->release.Wait(static_cast<int>(INFINITE));
    return 42;
}

TEST(SFThread, StartsOnceReportsIdAndExitCode)
{
    ThreadProbe probe;
    // Manual reset, so the one Set further down stays signalled and cannot be lost to a timing
    // race.
    ASSERT_EQ(probe.release.Create(0, 1), 1);
    CSFThread thread;
    unsigned id = 0;
    // Arguments: stack size 0 (the default), routine, argument, flags 0, and where to store the
    // new thread's id.
    ASSERT_EQ(thread.Start(0, ProbeRoutine, &probe, 0, &id), 1);
    EXPECT_EQ(thread.GetThreadInfo()->bStarted, 1);
    HANDLE h = thread.GetThreadInfo()->hThread;
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, SFGetCurrentThreadId());

    // A second start starts nothing.
    EXPECT_EQ(thread.Start(0, ProbeRoutine, &probe, 0, nullptr), 1);
    EXPECT_EQ(thread.GetThreadInfo()->hThread, h);

    // While the routine is blocked on release, the thread has not ended: a zero wait times out and
    // no exit code is available yet.
    EXPECT_EQ(SFWaitForThread(h, 0), WAIT_TIMEOUT);
    unsigned code = 0;
    EXPECT_FALSE(SFGetThreadExitCode(h, &code));
    probe.release.Set();
    ASSERT_EQ(SFWaitForThread(h, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(SFGetThreadExitCode(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(probe.runs.load(), 1);
    // The id returned by Start matches the one the thread saw for itself, and the routine ran only
    // once despite the second Start.
    EXPECT_EQ(probe.tid.load(), id);
}

TEST(SFThread, RefusesWhatItCannotHonour)
{
    ThreadProbe probe;
    CSFThread thread;
    // Start answers 0 for the CREATE_SUSPENDED flag and for a null routine, and neither call marks
    // the thread as started.
    EXPECT_EQ(thread.Start(0, ProbeRoutine, &probe, CREATE_SUSPENDED, nullptr), 0);
    EXPECT_EQ(thread.Start(0, nullptr, &probe, 0, nullptr), 0);
    EXPECT_EQ(thread.GetThreadInfo()->bStarted, 0);
    EXPECT_EQ(SFWaitForThread(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(probe.runs.load(), 0);
}

TEST(SFThread, HonoursStackSize)
{
    // 1 MiB of locals needs more than a small default would give, less than asked for.
    struct Big {
        static unsigned Routine(void* arg)
        {
            // Writing to both ends of the 1 MiB buffer makes the thread touch the whole range of
            // its stack.
            volatile char buf[1 << 20];
            buf[0] = 1;
            buf[sizeof(buf) - 1] = 2;
            *static_cast<int*>(arg) = buf[0] + buf[sizeof(buf) - 1];
            return 0;
        }
    };
    int result = 0;
    CSFThread thread;
    // Asks for 4 MiB, which leaves room for the 1 MiB buffer.
    ASSERT_EQ(thread.Start(4u << 20, Big::Routine, &result, 0, nullptr), 1);
    ASSERT_EQ(SFWaitForThread(thread.GetThreadInfo()->hThread, 10000), WAIT_OBJECT_0);
    // 1 + 2 = 3 is only stored if the routine got past both writes without faulting.
    EXPECT_EQ(result, 3);
}

// ---- lock ---------------------------------------------------------------------

TEST(SFToolMutex, IsRecursiveAndUnlockIsNotRepeated)
{
    CSFToolMutex mutex;
    {
        CSFToolAutoMutexLock outer(&mutex);
        CSFToolAutoMutexLock inner(&mutex); // same thread takes it again
        // The explicit Unlock leaves the section once, so the destructor of inner must skip its
        // own unlock.
        inner.Unlock();
    } // inner's destructor must not leave a second time; outer leaves once
    // If the section were left too often or too rarely, another thread could not take it now.
    std::atomic<bool> took{false};
    std::thread other([&] {
        CSFToolAutoMutexLock lock(&mutex);
        took = true;
    });
    other.join();
    EXPECT_TRUE(took.load());
}

TEST(SFToolMutex, ExcludesOtherThreads)
{
    CSFToolMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CSFToolAutoMutexLock lock(&mutex);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 20000 increments gives 80000; any lost update would leave the count lower.
    EXPECT_EQ(counter, 80000);
}

// ---- files --------------------------------------------------------------------

class SFFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The non-ASCII file name goes through toStdString as UTF-8, so Open must accept UTF-8
        // paths.
        m_path = (m_dir.path() + QStringLiteral("/\u8BBE\u5907.bin")).toStdString();
        std::ofstream out(m_path, std::ios::binary);
        // Byte i sits at offset i, so every value read back is also its offset.
        for (int i = 0; i < 100; ++i)
            out.put(static_cast<char>(i));
    }
    QTemporaryDir m_dir;
    std::string m_path;
};

TEST_F(SFFileTest, OpenReadSizeAndSeek)
{
    CSFFile f;
    ASSERT_EQ(f.Open(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 1);
    unsigned char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 4), 4);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[3], 3);

    // high starts at 99 so the check below shows that GetFileSize really writes 0 into it.
    DWORD high = 99, low = 0;
    EXPECT_EQ(f.GetFileSize(&high, &low), 1);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 100u);
    EXPECT_EQ(f.Read(buf, 4), 0); // the pointer was left at the end

    // Here a positive distance from FILE_END counts back from the end: 100 - 16 = 84.
    EXPECT_EQ(f.Seek(16, 0, FILE_END), 1);
    EXPECT_EQ(f.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], 84); // 16 bytes before the end

    EXPECT_EQ(f.Seek(10, 0, FILE_BEGIN), 1);
    // Offset 10 plus 5 from the current position gives offset 15, whose byte is 15.
    EXPECT_EQ(f.Seek(5, 0, FILE_CURRENT), 1);
    EXPECT_EQ(f.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], 15);

    // After reading offset 15 the pointer is at 16, so 8 bytes cover offsets 16..23.
    EXPECT_EQ(f.Read(buf, 8), 8);
    EXPECT_EQ(buf[7], 23);
    f.Close();
    EXPECT_EQ(f.Read(buf, 1), 0);
}

TEST_F(SFFileTest, FailedOpenLeavesOpenFileAlone)
{
    CSFFile f;
    ASSERT_EQ(f.Open(m_path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0), 1);
    std::string missing = m_dir.path().toStdString() + "/missing";
    // The failed open must keep the earlier handle, so the read below still starts at offset 0.
    EXPECT_EQ(f.Open(missing.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0), 0);
    unsigned char b = 0xff;
    EXPECT_EQ(f.Read(&b, 1), 1);
    EXPECT_EQ(b, 0);
    // A directory cannot be opened as a file.
    EXPECT_EQ(f.Open(m_dir.path().toStdString().c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0), 0);
}

struct DispositionCase {
    const char* name;
    DWORD disposition;
    bool fileExists;
    int expectOpen;
    // expectSize is never read when expectOpen is 0.
    int expectSize; // -1 when not opened
};

void PrintTo(const DispositionCase& c, std::ostream* os) { *os << c.name; }

class SFFileDisposition : public SFFileTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(SFFileDisposition, CreatesTruncatesOrKeeps)
{
    const DispositionCase& c = GetParam();
    // An existing case uses the fixture's 100-byte file; a missing case uses a name that was never
    // created.
    std::string path = c.fileExists ? m_path : m_dir.path().toStdString() + "/new.bin";
    CSFFile f;
    ASSERT_EQ(f.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, c.disposition, 0), c.expectOpen);
    if (c.expectOpen) {
        DWORD high = 0, low = 0;
        f.GetFileSize(&high, &low);
        EXPECT_EQ(static_cast<int>(low), c.expectSize);
    }
}

// Sizes follow the disposition: OPEN_ALWAYS keeps the 100 existing bytes, while CREATE_ALWAYS and
// TRUNCATE_EXISTING cut them to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SFFileDisposition,
    ::testing::Values(DispositionCase{"CreateNewOnExisting", CREATE_NEW, true, 0, -1},
                      DispositionCase{"CreateNewOnMissing", CREATE_NEW, false, 1, 0},
                      DispositionCase{"CreateAlwaysTruncates", CREATE_ALWAYS, true, 1, 0},
                      DispositionCase{"OpenExistingOnMissing", OPEN_EXISTING, false, 0, -1},
                      DispositionCase{"OpenAlwaysKeeps", OPEN_ALWAYS, true, 1, 100},
                      DispositionCase{"OpenAlwaysCreates", OPEN_ALWAYS, false, 1, 0},
                      DispositionCase{"TruncateExisting", TRUNCATE_EXISTING, true, 1, 0}),
    [](const ::testing::TestParamInfo<DispositionCase>& i) { return std::string(i.param.name); });

// ---- time ---------------------------------------------------------------------

class SFTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_oldTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
        // Fixing the zone at UTC makes the expected seconds machine-independent; tzset makes the C
        // library reread TZ.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        // Puts back the caller's zone, or removes TZ if there was none, so later tests see the
        // environment unchanged.
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string m_oldTz;
    bool m_hadTz = false;
};

struct TimeCase {
    const char* name;
    int y, mo, d, h, mi, s;
    int64_t expect;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class SFTimeValues : public SFTimeTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(SFTimeValues, GetTime)
{
    const TimeCase& c = GetParam();
    CSFTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.GetTime(), c.expect);
}

// Later years are clamped to 2037 but keep their month and day: 2127427200 - 2114380800 = 13046400
// s = 151 days, which is 2037-06-01. Times before 1970 give 0.
INSTANTIATE_TEST_SUITE_P(Cases, SFTimeValues,
                         ::testing::Values(TimeCase{"Epoch", 1970, 1, 1, 0, 0, 0, 0},
                                           TimeCase{"Y2K", 2000, 1, 1, 0, 0, 1, 946684801},
                                           TimeCase{"Year2037", 2037, 1, 1, 0, 0, 0, 2114380800},
                                           TimeCase{"Year2040TakenAs2037", 2040, 1, 1, 0, 0, 0, 2114380800},
                                           TimeCase{"Year2038TakenAs2037", 2038, 6, 1, 0, 0, 0, 2127427200},
                                           TimeCase{"Before1970IsZero", 1969, 12, 31, 23, 59, 59, 0}),
                         [](const ::testing::TestParamInfo<TimeCase>& i) { return std::string(i.param.name); });

TEST_F(SFTimeTest, DaylightSavingLeftToTheLibrary)
{
    // The zone change lives only inside this test; TearDown restores it.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 12:00 local is 10:00 UTC in summer and 11:00 UTC in winter.
    EXPECT_EQ(CSFTime(2024, 7, 1, 12, 0, 0).GetTime(), 1719828000);
    EXPECT_EQ(CSFTime(2024, 1, 15, 12, 0, 0).GetTime(), 1705316400);
}

TEST_F(SFTimeTest, CurrentTimeFieldsRoundTrip)
{
    time_t before = ::time(nullptr);
    // Bracketing the call with time() bounds GetTime even if a second ticks over between the
    // calls.
    CSFTime now = CSFTime::GetCurrentTime();
    time_t after = ::time(nullptr);
    EXPECT_GE(now.GetMonth(), 1);
    EXPECT_LE(now.GetMonth(), 12);
    EXPECT_GE(now.GetYear(), 2024);
    EXPECT_GE(now.GetTime(), static_cast<int64_t>(before));
    EXPECT_LE(now.GetTime(), static_cast<int64_t>(after));
}

// ---- system -------------------------------------------------------------------

class UrlSink : public QObject {
    Q_OBJECT
public:
    // Filled in the order the handlers fire, which the test relies on when indexing.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

TEST(SFSystem, ShellOpenHandsTheDesktopAFileOrWebAddress)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // QDesktopServices needs an application object, and QCoreApplication keeps a reference to
    // argc, so argc must outlive app.
    QCoreApplication app(argc, argv);
    UrlSink sink;
    // Sends file and http URLs to the sink's open slot, so no real program is launched; the slot
    // name must match a slot that moc has registered.
    QDesktopServices::setUrlHandler("file", &sink, "open");
    QDesktopServices::setUrlHandler("http", &sink, "open");
    QTemporaryDir dir;
    QString manual = dir.path() + QStringLiteral("/Manual/\u624B\u518C.pdf");
    CSFSystem::ShellOpen(manual.toUtf8().constData());
    CSFSystem::ShellOpen("http://127.0.0.1/help");
    // An empty argument must reach no handler, which is why exactly two URLs are expected.
    CSFSystem::ShellOpen("");
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(sink.urls.size(), 2);
    // The local path arrives as a file URL built from it.
    EXPECT_EQ(sink.urls[0], QUrl::fromLocalFile(manual));
    EXPECT_EQ(sink.urls[1], QUrl("http://127.0.0.1/help"));
}

TEST(SFSystem, SleepWaitsAtLeastTheTime)
{
    auto start = std::chrono::steady_clock::now();
    CSFSystem::Sleep(20);
    // Only a lower bound is checked, because the scheduler may overshoot.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

} // namespace

#include "test_sfbase_wrappers.moc"

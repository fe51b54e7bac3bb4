/*
 * Tests the logging front end logPrint and the level printers. logPrint filters by the threshold
 * set with setLogLevel and cuts the source path to its base name. It hands the text to printers
 * that write only error and warn lines to stdout. Each line carries a prefix with the time, an
 * empty bracket field, a version field, the level word and the thread id. Output is captured with
 * qeltest::captureStdout. The same file also covers CBuildVersion parsing, CErrorMessageManager
 * and the assertion macros.
 */
#include "Infra3/Log.h"
#include "Infra3/Mutex.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace Vantor::Infra;

namespace {
class LogTest : public testing::Test {
protected:
    // The level set through setLogLevel outlives the fixture, so every test ends by restoring 5.
    void TearDown() override { setLogLevel(5); }

    static std::string capture(const std::function<void()>& f) { return qeltest::captureStdout(f); }
};
} // namespace

TEST_F(LogTest, FilterTableLevelByThreshold)
{
    // Levels and thresholds include values outside the printed range. Example: threshold 3 prints
    // levels 1 and 2, threshold 1 prints only level 1, and threshold 0 prints nothing.
    const int levels[] = {-1, 0, 1, 2, 3, 4, 5, 6};
    const int thresholds[] = {0, 1, 2, 3, 5, 9};
    for (int threshold : thresholds) {
        for (int level : levels) {
            setLogLevel(threshold);
            std::string out = capture([&] { logPrint("a/b.cpp", 7, "f", level, "msg %d\n", level); });
            // The printers pass only error and warn, whatever the front end lets through.
            const bool expected = level <= threshold && (level == 1 || level == 2);
            EXPECT_EQ(!out.empty(), expected) << "level " << level << " threshold " << threshold << ": " << out;
        }
    }
}

TEST_F(LogTest, LineFormat)
{
    struct {
        int level;
        const char* word;
    } cases[] = {{1, "error "}, {2, "warn  "}};
    for (const auto& c : cases) {
        std::string out = capture([&] { logPrint("/src/x/proto.cpp", 42, "fn", c.level, "hello %s %d\n", "w", 7); });
        // Expected line: time and a bar, empty [] and [ver:] fields, the level word, a space, tid,
        // <base:line>, then the message. The function name "fn" does not appear.
        const std::string expect = std::string("^\\d\\d:\\d\\d:\\d\\d\\|\\[\\] \\[ver:\\] ") + c.word + " tid:" +
                                   std::to_string(getCurrentThreadId()) + " <proto\\.cpp:42>hello w 7\n$";
        EXPECT_TRUE(std::regex_match(out, std::regex(expect))) << out;
    }
}

TEST_F(LogTest, BaseNameAfterLastSeparatorOfEitherKind)
{
    // The base name is the text after the last / or \, whichever comes later. "dir/" yields an
    // empty name.
    const char* paths[][2] = {{"C:\\src/Infra3\\Log.cpp", "<Log.cpp:1>"},
                              {"src\\nat/dir/Sock.cpp", "<Sock.cpp:1>"},
                              {"plain.cpp", "<plain.cpp:1>"},
                              {"dir/", "<:1>"}};
    for (auto& p : paths) {
        std::string out = capture([&] { logPrint(p[0], 1, "f", 1, "x\n"); });
        EXPECT_NE(out.find(p[1]), std::string::npos) << p[0] << " -> " << out;
    }
}

// The library's own messages carry no newline: every front-end call still ends its line,
// so the next message gets its prefix; one that has a newline gets no second one.
TEST_F(LogTest, EachFrontEndCallIsOneLine)
{
    struct {
        int level;
        const char* fmt;
        const char* word;
        const char* text;
    } cases[] = {
        {1, "Too many sessions, curSessionNum: %d", "error ", "Too many sessions, curSessionNum: 300"},
        {2, "Session count: %d", "warn  ", "Session count: 300"},
        {2, "ends itself %d\n", "warn  ", "ends itself 300"},
        {1, "", "error ", ""},
        {2, "after empty %d", "warn  ", "after empty 300"},
    };
    // All five calls are captured together, so the regex checks that each one starts its own
    // prefixed line. The empty format still produces a line.
    std::string out = capture([&] {
        for (const auto& c : cases)
            logPrint("dir/ICEAgent.cpp", 303, "f", c.level, c.fmt, 300);
    });
    std::string expect = "^";
    for (const auto& c : cases)
        expect += std::string("\\d\\d:\\d\\d:\\d\\d\\|\\[\\] \\[ver:\\] ") + c.word + " tid:\\d+ <ICEAgent\\.cpp:303>" +
                  c.text + "\n";
    EXPECT_TRUE(std::regex_match(out, std::regex(expect + "$"))) << out;
}

TEST_F(LogTest, TextWithoutNewlineIsContinuedWithoutPrefix)
{
    std::string out = capture([] {
        // These printer calls have no file or line. The first has no newline, so the second
        // continues the same line without a new prefix.
        printWarn("part one ");
        printWarn("two\n");
        printError("next\n");
    });
    std::regex re("^\\d\\d:\\d\\d:\\d\\d\\|\\[\\] \\[ver:\\] warn   tid:\\d+ part one two\n"
                  "\\d\\d:\\d\\d:\\d\\d\\|\\[\\] \\[ver:\\] error  tid:\\d+ next\n$");
    EXPECT_TRUE(std::regex_match(out, re)) << out;
}

TEST_F(LogTest, PrinterReturnsCharactersKeptAndCutsAtBufferSize)
{
    int n = 0;
    std::string out = capture([&] { n = printError("%s\n", "abc"); });
    // The return value equals the characters written, prefix included.
    EXPECT_EQ(n, static_cast<int>(out.size()));
    // The info, debug and trace printers write nothing and return 0.
    EXPECT_EQ(capture([&] { n = printInfo("info\n"); }), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(printDebug("d\n"), 0);
    EXPECT_EQ(printTrace("t\n"), 0);

    const std::string big(9000, 'x');
    out = capture([&] { n = printError("%s\n", big.c_str()); });
    // A 9000-character message is cut so that the whole output, prefix included, is 8191
    // characters.
    EXPECT_EQ(n, 8191);
    EXPECT_EQ(out.size(), 8191u);
    // A full buffer ends the line: the next text gets its prefix again.
    out = capture([&] { printError("after\n"); });
    EXPECT_TRUE(std::regex_match(out, std::regex("^\\d\\d:\\d\\d:\\d\\d\\|.*after\n$"))) << out;
}

TEST_F(LogTest, FrontEndAlwaysReturnsZero)
{
    // logPrint returns 0 whether it prints or filters the message out.
    EXPECT_EQ(capture([] { EXPECT_EQ(logPrint("f.cpp", 1, "f", 1, "e\n"), 0); }).empty(), false);
    setLogLevel(0);
    EXPECT_EQ(getLogLevel(), 0);
    EXPECT_EQ(capture([] { EXPECT_EQ(logPrint("f.cpp", 1, "f", 1, "e\n"), 0); }), "");
}

TEST(BuildVersionTest, ParsesBuildAndDateTexts)
{
    struct {
        const char* build;
        const char* date;
        int b, y, m, d;
    } cases[] = {
        {"$Version$", "May 16 2019", 0, 2019, 5, 16},
        {"1234", "Jan  2 2024", 1234, 2024, 1, 2},
        {"$Rev: 77", "Dec 31 1999", 77, 1999, 12, 31},
        {"Windows", "Xyz 1 2020", 0, 2020, 13, 1},
    };
    for (const auto& c : cases) {
        CBuildVersion v("NATTraver", 5, 3, 0, c.build, c.date);
        EXPECT_EQ(v.build, c.b) << c.build;
        EXPECT_EQ(v.year, c.y) << c.date;
        EXPECT_EQ(v.month, c.m) << c.date;
        EXPECT_EQ(v.day, c.d) << c.date;
    }
}

TEST(BuildVersionTest, FormatAndNameCut)
{
    CBuildVersion v("NATTraver", 5, 3, 0, "Windows", "May  6 2019");
    char buf[128];
    v.format(buf, sizeof buf);
    // Month and day are padded to width 2 with spaces, and the build number 0 is the fourth
    // version part.
    EXPECT_STREQ(buf, "[*] NATTraver 5.3.0.0 Built in 2019/ 5/ 6 [*]\n");

    CBuildVersion longName("0123456789012345678901234567890123456789", 1, 2, 3, "4", "Oct 10 2010");
    // A long name is cut to its first 31 characters.
    EXPECT_STREQ(longName.name, "0123456789012345678901234567890");
    // Info lines never pass the printers' own threshold.
    testing::internal::CaptureStdout();
    v.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ErrorMessageManagerTest, StoresTextsPerCode)
{
    CErrorMessageManager* m = CErrorMessageManager::instance();
    ASSERT_EQ(m, CErrorMessageManager::instance());
    m->setErrorMessage(0x7001, "first");
    // A null text is stored as empty. Unknown codes also return empty, and setting a code again
    // replaces its text.
    m->setErrorMessage(0x7002, nullptr);
    EXPECT_EQ(m->getErrorMessage(0x7001), "first");
    EXPECT_EQ(m->getErrorMessage(0x7002), "");
    m->setErrorMessage(0x7001, "replaced");
    EXPECT_EQ(m->getErrorMessage(0x7001), "replaced");
    EXPECT_EQ(m->getErrorMessage(0x7003), "");
}

TEST(AssertionDeathTest, StopsTheProcessWithExpressionAndPlace)
{
    // The threadsafe death-test style re-runs the test binary for the child, which is needed once
    // other threads have run in this process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The message carries the expression text, the file name and the line in parentheses. The _MSG
    // form appends a colon and the given text.
    EXPECT_DEATH(QEL_ASSERT(1 + 1 == 3), "assertion \\(1 \\+ 1 == 3\\) failed in .*test_log\\.cpp\\([0-9]+\\)");
    EXPECT_DEATH(QEL_ASSERT_MSG(false, "why"), "assertion \\(false\\) failed in .*: why");
}

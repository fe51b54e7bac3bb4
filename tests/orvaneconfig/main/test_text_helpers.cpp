// Text, password, flag-set and list-cell helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "SFListTree.h"
#include "SFTask.h"
#include "common/TextHelper.h"

namespace {

// StrToUpper returns the byte length and changes only a to z; the two UTF-8 bytes of the non-ASCII
// letter are left as they are, so "1\xc3\xa4z" becomes "1\xc3\xa4Z".
TEST(TextHelper, StrToUpperChangesOnlyAsciiLetters)
{
    std::string s = "ab-Cd 1\xc3\xa4z";
    EXPECT_EQ(StrToUpper(s), static_cast<int>(s.size()));
    EXPECT_EQ(s, "AB-CD 1\xc3\xa4Z");
}

struct PwdCase {
    const wchar_t* pwd;
    int strength;
    bool valid;
};

TEST(TextHelper, PasswordStrengthAndCharacterRules)
{
    // Strength and validity are checked apart, so a case can score well and still be refused:
    // "abc;123" reaches strength 2 from its points, yet ";" makes it invalid. The empty password
    // scores 0 and is invalid.
    const PwdCase cases[] = {
        {L"", 0, false},
        {L"abc", 1, false},         // 5 + 10, one class
        {L"abc123", 1, true},       // 10 + 10 + 20 + 2 = 42
        {L"Abcdef12", 2, true},     // 25 + 20 + 20 + 2
        {L"Abcdef1!", 3, true},     // 25 + 20 + 10 + 10 + 5
        {L"abcdef1!", 2, true},     // 25 + 10 + 10 + 10 + 3 = 58
        {L"abcdefgh", 1, false},    // 25 + 10
        {L"12345678!?", 3, true},   // 25 + 20 + 25, no letters so no bonus: 70 is strong
        {L"abc 123", 1, false},     // space is forbidden
        {L"abc;123", 2, false},     // 10 + 10 + 20 + 10 + 3; ";" is forbidden
        {L"abc\u00e4123", 1, false}, // a non-ASCII letter is in no class
    };
    for (const PwdCase& c : cases) {
        // The length is counted here and passed in, so each helper reads exactly these characters;
        // it is streamed so that a failure names its case.
        const int len = static_cast<int>(std::wcslen(c.pwd));
        EXPECT_EQ(GetPwdStrength(c.pwd, len), c.strength) << len;
        EXPECT_EQ(IsPwdCharsValid(c.pwd, len), c.valid) << len;
    }
}

// The return is 0 when a character was removed and 1 when there was none. Only the first illegal
// character goes ("ab;c:d" keeps its ":"), and one at the very end is removed too, shortening the
// text.
TEST(TextHelper, RemoveIllegalPwdCharRemovesOnlyTheFirst)
{
    wchar_t text[] = L"ab;c:d";
    EXPECT_EQ(RemoveIllegalPwdChar(text, 6), 0);
    EXPECT_STREQ(text, L"abc:d");
    wchar_t clean[] = L"abcd";
    EXPECT_EQ(RemoveIllegalPwdChar(clean, 4), 1);
    EXPECT_STREQ(clean, L"abcd");
    wchar_t last[] = L"abc&";
    EXPECT_EQ(RemoveIllegalPwdChar(last, 4), 0);
    EXPECT_STREQ(last, L"abc");
}

// An empty text counts as alphanumeric. "_" fails IsAlnumString but passes IsValidUserName, while
// "-" fails a user name. A server name may hold dots, hyphens and underscores, but not a space,
// and it may not be empty.
TEST(TextHelper, NameRules)
{
    EXPECT_TRUE(IsAlnumString(L"", 0));
    EXPECT_TRUE(IsAlnumString(L"aZ09", 4));
    EXPECT_FALSE(IsAlnumString(L"a_b", 3));
    EXPECT_TRUE(IsValidUserName("admin_1", 7));
    EXPECT_FALSE(IsValidUserName("ad-min", 6));
    EXPECT_TRUE(IsValidServerName("pool.ntp-1_x.org"));
    EXPECT_FALSE(IsValidServerName(""));
    EXPECT_FALSE(IsValidServerName("ntp server"));
}

// Digits are read in either case. With "4A6" only one whole pair is written, so odd[1] keeps its
// 0; odd[2] starts as 0x77 only to sit past the data.
TEST(TextHelper, HexConversions)
{
    unsigned char out[4] = {0, 0, 0, 0};
    HexStrToBytes("4A6b", out);
    EXPECT_EQ(out[0], 0x4A);
    EXPECT_EQ(out[1], 0x6B);
    unsigned char odd[3] = {0, 0, 0x77};
    HexStrToBytes("4A6", odd);
    EXPECT_EQ(odd[0], 0x4A);
    EXPECT_EQ(odd[1], 0x00) << "an odd last digit is ignored";

    // The buffer is filled with 'x' first, so the STREQ shows that BytesToHexStr writes lowercase
    // digits and its own terminator.
    char hex[8];
    std::memset(hex, 'x', sizeof hex);
    BytesToHexStr(std::string("\x05\xAB", 2), hex);
    EXPECT_STREQ(hex, "05ab");
}

TEST(TextHelper, NumberTexts)
{
    struct Case {
        const wchar_t* text;
        int maxDigits;
        int ret;
        int out;
    };
    // The return is 0 when reading stopped at a non-digit and 1 otherwise. "12a" still stores 12,
    // "1234" read with at most 2 digits stores 12 and returns 1, and "x1" leaves the -5 sentinel
    // in place.
    const Case cases[] = {
        {L"12a", 4, 0, 12},
        {L"1234", 2, 1, 12},
        {L"7", 5, 1, 7},
        {L"x1", 3, 0, -5}, // out untouched
    };
    for (const Case& c : cases) {
        int out = -5;
        EXPECT_EQ(WStrToInt(c.text, &out, c.maxDigits), c.ret);
        EXPECT_EQ(out, c.out);
    }
    wchar_t buffer[64];
    // The count includes the minus sign: "-305" is 4 characters.
    EXPECT_EQ(IntToWStr(-305, buffer), 4);
    EXPECT_STREQ(buffer, L"-305");
}

TEST(TextHelper, ReadDecimalSaturatesAndStopsAtTheFirstNonDigit)
{
    // Leading spaces are skipped and a sign is taken. Text without digits gives 0, and values out
    // of range saturate at INT_MAX or INT_MIN instead of wrapping.
    const std::pair<const char*, int> cases[] = {
        {"1500", 1500},
        {"  48000 Hz", 48000},
        {"-7x", -7},
        {"+12", 12},
        {"", 0},
        {"Customized", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"12 34", 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadDecimal(c.first), c.second) << c.first;
}

TEST(TextHelper, ReplaceNeverRescansInsertedText)
{
    // Each replacement is skipped over, so "aaa" with "a" to "ba" ends as "bababa" instead of
    // growing without end.
    EXPECT_EQ(WStrReplaceAll(L"a.b.c", L".", L".."), L"a..b..c");
    EXPECT_EQ(WStrReplaceAll(L"aaa", L"a", L"ba"), L"bababa");
    EXPECT_EQ(WStrReplaceAll(L"xyz", L"q", L"r"), L"xyz");
}

TEST(TextHelper, SafeStrCpyFillsAndCuts)
{
    // The buffer holds 8 bytes, but the size passed is 7, so buf[7] shows whether anything beyond
    // size was written. A short source zero-fills up to size, so buf[6] is '\0'. A long one fills
    // exactly 7 bytes, "abcdefg", and leaves no terminator.
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    SafeStrCpy(buf, 7, "abc");
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[6], '\0');
    EXPECT_EQ(buf[7], 'x') << "only size bytes are touched";
    SafeStrCpy(buf, 7, "abcdefghij");
    EXPECT_EQ(std::string(buf, 7), "abcdefg");
}

TEST(TextHelper, FileNames)
{
    EXPECT_EQ(GetFileNameFromPath("/a/b/c.bin"), "c.bin");
    EXPECT_EQ(GetFileNameFromPath("c.bin"), "c.bin");
    EXPECT_EQ(GetFileNameW(L"C:\\dir\\fw.bin"), L"fw.bin");
    // Both "/" and "\\" count as separators, even when mixed in one path.
    EXPECT_EQ(GetFileNameW(L"/x\\y/z.bin"), L"z.bin");
    EXPECT_EQ(GetFileNameW(L"plain"), L"plain");
}

// Formats a moment as local date and time in the "%Y-%m-%dT%H:%M:%S" form that GetElapsedDays is
// given.
std::string LocalText(time_t when)
{
    struct tm local;
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

TEST(TextHelper, ElapsedDays)
{
    // The expectations round the age up to whole days: 10 hours gives 1, 30 hours gives 2 and 60
    // hours gives 3. Four days gives -1, and so does a date in the future.
    const time_t now = time(nullptr);
    EXPECT_EQ(GetElapsedDays(LocalText(now - 10 * 3600)), 1);
    EXPECT_EQ(GetElapsedDays(LocalText(now - 30 * 3600)), 2);
    EXPECT_EQ(GetElapsedDays(LocalText(now - 60 * 3600)), 3);
    EXPECT_EQ(GetElapsedDays(LocalText(now - 4 * 86400)), -1);
    EXPECT_EQ(GetElapsedDays(LocalText(now + 86400)), -1) << "a future date";
}

TEST(TextHelper, BitFlags)
{
    // The expectations put flag n in word n/4 at bit n%4. Flag 5 is word 1, value 2, and flag 127
    // is word 31, value 8. The 32 words therefore hold flags 0 to 127, and 128 is past the end.
    uint32_t block[32];
    std::memset(block, 0xFF, sizeof block);
    ResetBitFlags(block);
    for (uint32_t w : block)
        EXPECT_EQ(w, 0u);
    SetBitFlagOn(block, 5);
    EXPECT_EQ(block[1], 2u);
    SetBitFlagOn(block, 127);
    EXPECT_EQ(block[31], 8u);
    EXPECT_TRUE(TestBitFlag(block, 5));
    EXPECT_FALSE(TestBitFlag(block, 4));
    SetBitFlagOff(block, 5);
    EXPECT_EQ(block[1], 0u);
    SetBitFlagOn(block, 128); // outside the block: ignored
    EXPECT_FALSE(TestBitFlag(block, 128));
}

// Records the cells it is given.
class RecordingList : public CSFListCtrl {
public:
    // It is built with a null parent and overrides SetItemText, so the helpers can be watched
    // without a real list; the fields keep -1 until the first call.
    RecordingList() : CSFListCtrl(nullptr) {}
    int SetItemText(int row, int column, const wchar_t* text) override
    {
        lastRow = row;
        lastColumn = column;
        lastText = text;
        return 1;
    }
    int lastRow = -1;
    int lastColumn = -1;
    std::wstring lastText;
};

TEST(TextHelper, ListCellSetters)
{
    // A null list must be accepted by all three setters without effect; these calls only prove
    // that nothing crashes.
    SetListItemText(nullptr, 0, 0, L"x"); // ignored
    SetListItemTextA(nullptr, 0, 0, "x");
    SetListItemInt(nullptr, 0, 0, 1);
    RecordingList list;
    SetListItemText(&list, 2, 3, L"abc");
    EXPECT_EQ(list.lastRow, 2);
    EXPECT_EQ(list.lastColumn, 3);
    EXPECT_EQ(list.lastText, L"abc");
    // The narrow setter takes UTF-8, so the two bytes \xc3\x9f reach the list as the one wide
    // character U+00DF.
    SetListItemTextA(&list, 1, 1, "Stra\xc3\x9f" "e");
    EXPECT_EQ(list.lastText, L"Stra\u00dfe");
    SetListItemInt(&list, 0, 4, -42);
    EXPECT_EQ(list.lastText, L"-42");
}

// Where a task was posted is recorded (and its "PostMessage" line printed) only while
// the trace is on, and the line only when the task's level is within the global one.
TEST(TextHelper, TaskDebugInfo)
{
    using LumivoBase::CTaskBase;
    struct Case {
        int traceSwitch;
        int globalLevel;
        int taskLevel;
        bool stored;
        bool printed;
    };
    // The cases read as switch/global/task. With the switch at 0 nothing is stored even at levels
    // that would print. Case 1/1/2 stores everything but prints nothing, since task level 2 is
    // above global level 1.
    const Case cases[] = {
        {0, 2, 1, false, false}, {1, 1, 1, true, true}, {1, 1, 2, true, false},
        {1, 0, 1, true, false},  {1, 2, 2, true, true},
    };
    for (const Case& c : cases) {
        std::shared_ptr<LumivoBase::CSFTask> task = LumivoBase::CreateTask([] {});
        CTaskBase::SetTraceSwitch(c.traceSwitch);
        CTaskBase::SetGlobalTraceLevel(c.globalLevel);
        ::testing::internal::CaptureStderr();
        SetTaskDebugInfo(task, 3, "src/x.cpp", 77, "&CX::Task_Do", "CXUI::Do", c.taskLevel);
        const std::string out = ::testing::internal::GetCapturedStderr();
        // The switch and level are put back right after the call, before any expectation, so a
        // failing case cannot leave tracing on for the next one.
        CTaskBase::SetTraceSwitch(0);
        CTaskBase::SetGlobalTraceLevel(1);
        const std::string where = std::to_string(c.traceSwitch) + "/" + std::to_string(c.globalLevel) + "/" +
                                  std::to_string(c.taskLevel);
        EXPECT_EQ(task->GetMessageLoopName(), c.stored ? "ML_SDK" : "UNKNOWN") << where;
        EXPECT_EQ(task->GetFileName(), c.stored ? "src/x.cpp" : "") << where;
        EXPECT_EQ(task->GetLine(), c.stored ? 77 : 0) << where;
        EXPECT_EQ(task->GetTaskName(), c.stored ? "&CX::Task_Do" : "") << where;
        EXPECT_EQ(task->GetCallerName(), c.stored ? "CXUI::Do" : "") << where;
        EXPECT_EQ(task->GetTraceLevel(), c.stored ? c.taskLevel : 1) << where;
        EXPECT_EQ(out.find("PostMessage") != std::string::npos, c.printed) << where << ": " << out;
        if (c.printed) {
            EXPECT_NE(out.find("<&CX::Task_Do> called by <CXUI::Do> at file src/x.cpp, line 77."), std::string::npos)
                << out;
        }
    }
    std::shared_ptr<LumivoBase::CSFTask> none;
    CTaskBase::SetTraceSwitch(1);
    // A null task pointer with tracing on must be skipped, not dereferenced.
    SetTaskDebugInfo(none, 3, "a", 1, "b", "c", 1); // an empty task is left alone
    CTaskBase::SetTraceSwitch(0);
}

} // namespace

/*
 * Checks CSFStreamConvert, which converts between wide text and narrow bytes in a chosen code page
 * and keeps both forms in buffers it owns. A parameterised suite converts each known case both
 * ways and checks that the wide buffer is the object's own copy of the input. Further tests cover
 * code page 0 acting as 936, UTF-8 passed through wide text into 936, and empty and
 * default-constructed objects. Others cover repeated conversions on one object, unmappable or
 * invalid input becoming replacement characters, an unknown code page, and text long enough to
 * cross conversion chunks.
 */
#include "SFStreamConvert.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using SF_SOFT_BASE::CSFStreamConvert;

namespace {

struct RoundTrip {
    const char* name;
    std::wstring wide;
    int codePage;
    std::string bytes;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class StreamConvertRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(StreamConvertRoundTrip, WideToNarrowGivesKnownBytesAndBack)
{
    const RoundTrip& c = GetParam();
    CSFStreamConvert toNarrow(c.wide.c_str(), c.codePage);
    ASSERT_NE(toNarrow.GetMultiByte(), nullptr);
    EXPECT_EQ(toNarrow.GetMultiByteString(), c.bytes);
    // The wide buffer keeps a copy of the input.
    ASSERT_NE(toNarrow.GetWideChar(), nullptr);
    EXPECT_EQ(std::wstring(toNarrow.GetWideChar()), c.wide);
    // Different addresses show the object copied the text rather than keeping the caller's
    // pointer.
    EXPECT_NE(toNarrow.GetWideChar(), c.wide.c_str());

    // Feeding the expected bytes back with the same code page must give the original wide text,
    // while the narrow buffer keeps the bytes as given.
    CSFStreamConvert toWide(c.bytes.c_str(), c.codePage);
    ASSERT_NE(toWide.GetWideChar(), nullptr);
    EXPECT_EQ(std::wstring(toWide.GetWideChar()), c.wide);
    EXPECT_EQ(toWide.GetMultiByteString(), c.bytes);
}

// The name generator makes each instance report under its case name, such as Chinese936, instead
// of an index.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamConvertRoundTrip,
    ::testing::Values(
        RoundTrip{"Ascii936", L"Device 192.168.1.108", 936, "Device 192.168.1.108"},
        RoundTrip{"Chinese936", L"\x4E2D\x6587", 936, "\xD6\xD0\xCE\xC4"},
        RoundTrip{"ChineseDefaultPage", L"\x8BBE\x5907", 0, "\xC9\xE8\xB1\xB8"},
        RoundTrip{"Euro936", L"\x20AC", 936, "\x80"},
        RoundTrip{"MixedUtf8", L"IPC-\x4E2D\x6587", 65001, "IPC-\xE4\xB8\xAD\xE6\x96\x87"},
        RoundTrip{"AstralUtf8", L"\x1F600", 65001, "\xF0\x9F\x98\x80"},
        RoundTrip{"Latin1252", L"Caf\xE9", 1252, "Caf\xE9"}),
    [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

// Non-ASCII text is needed here, since plain ASCII would come out the same in 936 and 65001 and
// could not tell the pages apart.
TEST(StreamConvert, CodePageZeroMeans936)
{
    const wchar_t* text = L"\x4E2D\x6587 abc \x8BBE\x5907";
    CSFStreamConvert zero(text, 0);
    CSFStreamConvert gbk(text, 936);
    CSFStreamConvert utf8(text, 65001);
    EXPECT_EQ(zero.GetMultiByteString(), gbk.GetMultiByteString());
    EXPECT_NE(zero.GetMultiByteString(), utf8.GetMultiByteString());
}

TEST(StreamConvert, Utf8ThroughWideToGbk)
{
    CSFStreamConvert fromUtf8("\xE4\xB8\xAD\xE6\x96\x87", 65001);
    // The first object's wide buffer feeds the second, so the first must still be alive when the
    // second is built.
    CSFStreamConvert toGbk(fromUtf8.GetWideChar(), 936);
    EXPECT_EQ(toGbk.GetMultiByteString(), "\xD6\xD0\xCE\xC4");
}

TEST(StreamConvert, EmptyInputGivesEmptyAllocatedBuffers)
{
    // Every code page, 0 included, must allocate terminated empty buffers for empty input rather
    // than leave them null.
    for (int cp : {0, 936, 65001}) {
        CSFStreamConvert w(L"", cp);
        ASSERT_NE(w.GetMultiByte(), nullptr) << cp;
        ASSERT_NE(w.GetWideChar(), nullptr) << cp;
        EXPECT_EQ(w.GetMultiByte()[0], '\0');
        EXPECT_EQ(w.GetWideChar()[0], L'\0');
        CSFStreamConvert n("", cp);
        ASSERT_NE(n.GetMultiByte(), nullptr) << cp;
        ASSERT_NE(n.GetWideChar(), nullptr) << cp;
        EXPECT_EQ(n.GetWideChar()[0], L'\0');
    }
}

// With no conversion both pointers stay null, yet GetMultiByteString still gives an empty string.
TEST(StreamConvert, DefaultConstructedHasNullBuffers)
{
    CSFStreamConvert c;
    EXPECT_EQ(c.GetMultiByte(), nullptr);
    EXPECT_EQ(c.GetWideChar(), nullptr);
    EXPECT_EQ(c.GetMultiByteString(), "");
}

TEST(StreamConvert, ConvertingAgainReplacesBothBuffers)
{
    CSFStreamConvert c;
    char* first = c.ToMultiByte(L"\x4E2D", 936);
    EXPECT_STREQ(first, "\xD6\xD0");
    wchar_t* wide = c.ToWideChar("\xCE\xC4", 936);
    EXPECT_EQ(std::wstring(wide), L"\x6587");
    // The narrow buffer now holds the new input, not the earlier result.
    EXPECT_STREQ(c.GetMultiByte(), "\xCE\xC4");
    // Converting empty text afterwards also empties the wide buffer, so each call replaces both
    // sides.
    EXPECT_EQ(c.ToMultiByte(L"", 936)[0], '\0');
    EXPECT_EQ(c.GetWideChar()[0], L'\0');
}

class StreamConvertUnmappable : public ::testing::TestWithParam<RoundTrip> {};

// Each case puts the unmappable part between mappable text, so the expected bytes show the
// substitute and prove that conversion carried on past it.
TEST_P(StreamConvertUnmappable, BecomesDefaultCharacterAndContinues)
{
    const RoundTrip& c = GetParam();
    CSFStreamConvert conv(c.wide.c_str(), c.codePage);
    EXPECT_EQ(conv.GetMultiByteString(), c.bytes);
}

// The lone 0xD800 is an unpaired surrogate with no valid encoding, so the 65001 output has a
// replacement sequence in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamConvertUnmappable,
    ::testing::Values(
        RoundTrip{"HangulIn936", L"a\xD55C" L"b", 936, "a?b"},
        RoundTrip{"EmojiIn936", L"\x4E2D\x1F600\x6587", 936, "\xD6\xD0?\xCE\xC4"},
        RoundTrip{"SurrogateToUtf8", std::wstring(L"x") + wchar_t(0xD800) + L"y", 65001, "x\xEF\xBF\xBDy"}),
    [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(StreamConvert, InvalidNarrowInputIsReplacedNotTruncated)
{
    // A lone continuation byte in UTF-8 and a cut double-byte character in 936.
    CSFStreamConvert u("a\x80z", 65001);
    EXPECT_EQ(std::wstring(u.GetWideChar()), L"a\xFFFDz");
    // The last lead byte has no partner, so it becomes a single question mark and the text before
    // it is kept.
    CSFStreamConvert g("\xD6\xD0\xD6", 936);
    EXPECT_EQ(std::wstring(g.GetWideChar()), L"\x4E2D?");
}

TEST(StreamConvert, UnknownCodePageGivesEmptyAllocatedOutput)
{
    // For a code page the converter does not know, the narrow buffer is allocated but left empty,
    // while the wide buffer still holds the input.
    CSFStreamConvert c(L"abc\x4E2D", 987654);
    ASSERT_NE(c.GetMultiByte(), nullptr);
    EXPECT_EQ(c.GetMultiByteString(), "");
    EXPECT_EQ(std::wstring(c.GetWideChar()), L"abc\x4E2D");
}

TEST(StreamConvert, LongTextCrossesConversionChunks)
{
    std::wstring wide;
    std::string gbk;
    // 5000 repetitions give 10000 wide characters and 15000 bytes, long enough for the conversion
    // to cross its chunks in both directions.
    for (int i = 0; i < 5000; ++i) {
        wide += L"\x4E2D" L"a";
        gbk += "\xD6\xD0" "a";
    }
    CSFStreamConvert n(wide.c_str(), 936);
    EXPECT_EQ(n.GetMultiByteString(), gbk);
    CSFStreamConvert w(gbk.c_str(), 936);
    EXPECT_EQ(std::wstring(w.GetWideChar()), wide);
}

} // namespace

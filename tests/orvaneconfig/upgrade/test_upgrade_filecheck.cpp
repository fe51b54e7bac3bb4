// The firmware file check: the kinds by the first 8 bytes, and a chosen file's path
// length in code page 936 bytes, its opening and its size.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UpgradeFileCheck.h"

namespace {

// Builds the string byte by byte, so a case can hold NUL bytes and bytes above 0x7F; a C string
// literal passed to std::string would stop at its first NUL.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += char(c);
    return s;
}

TEST(UpgradeFileKind, FirstEightBytes)
{
    const struct {
        std::string head;
        bool accepted;
    } cases[] = {
        {"QX" + std::string(6, '\0'), true},
        {"QK" + std::string(6, '\0'), false},
        {"QKxxRFID", true}, // RFID at bytes 4 to 7 takes any start
        {"PK\x03\x04xxxx", true},
        {"PQ\x03\x04xxxx", false},
        {"UAxxxxxx", true},
        {Bytes({'U', 0, 1, 2, 3, 4, 5, 6}), true},
        {"UHxxxxxx", false},
        {"UKxxxxxx", false},
        {Bytes({'U', 0x80, 1, 2, 3, 4, 5, 6}), false},
        {Bytes({'U', 0x80, 1, 2, 'R', 'F', 'I', 'D'}), true},
        {"UHxxRFID", true},
        {Bytes({0xC0, 0x80, 0, 0, 0, 0, 0, 0}), true},
        {Bytes({0xC0, 0x81, 0, 0, 0, 0, 0, 0}), false},
        {"abcdRFID", true},
        {"abcdRFIX", false},
        {"abcdrfid", false},
        {std::string(8, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.head));
        // Guards the table itself: IsUpgradeFileKind is always given a length of 8 here, so a
        // shorter case string would make it read past the string's bytes.
        ASSERT_EQ(c.head.size(), 8u);
        EXPECT_EQ(IsUpgradeFileKind(reinterpret_cast<const unsigned char*>(c.head.data()), 8), c.accepted);
    }
    // Fewer than 8 bytes are never a firmware file.
    EXPECT_FALSE(IsUpgradeFileKind(reinterpret_cast<const unsigned char*>("PKxxxxx"), 7));
}

// Each test gets its own temporary folder; made keeps every file and folder a test creates, in the
// order it created them.
class UpgradeFileCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/orv_fwcheck_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // Removes entries newest first, so a folder's contents go before the folder; unlink fails
        // on a folder, and the || then tries rmdir instead.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (unlink(it->c_str()) == 0) || rmdir(it->c_str());
        rmdir(dir.c_str());
    }
    // The path is recorded even when fopen failed, and returned so a call can pass it straight to
    // CheckUpgradeFile.
    std::string Write(const std::string& path, const std::string& content)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        made.push_back(path);
        return path;
    }
    std::string Dir(const std::string& path)
    {
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        made.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> made;
};

TEST_F(UpgradeFileCheckTest, FilesBySizeKindAndOpening)
{
    const struct {
        const char* name;
        std::string content;
        UpgradeFileCheck result;
    } cases[] = {
        {"eight.bin", "PK\x03\x04xxxx", UPGRADE_FILE_OK},
        {"seven.bin", "PK\x03\x04xxx", UPGRADE_FILE_TOO_SHORT},
        {"empty.bin", "", UPGRADE_FILE_TOO_SHORT},
        {"text.txt", "just some text", UPGRADE_FILE_WRONG_KIND}, // the name plays no part
        {"image.dat", "QX" + std::string(100, 'z'), UPGRADE_FILE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file lives in the test's folder, so TearDown removes it.
        EXPECT_EQ(CheckUpgradeFile(Write(dir + "/" + c.name, c.content)), c.result);
    }
    EXPECT_EQ(CheckUpgradeFile(dir + "/missing.bin"), UPGRADE_FILE_OPEN_FAILED);
    // An empty path gets the same result as a missing file.
    EXPECT_EQ(CheckUpgradeFile(""), UPGRADE_FILE_OPEN_FAILED);
    const wchar_t* caption = nullptr;
    EXPECT_STREQ(UpgradeFileCheckText(UPGRADE_FILE_PATH_TOO_LONG, &caption), L"Path Length too Long.");
    EXPECT_STREQ(caption, L"Attention");
    EXPECT_STREQ(UpgradeFileCheckText(UPGRADE_FILE_OPEN_FAILED, &caption), L"Failed to open file.");
    EXPECT_STREQ(caption, L"Error");
    EXPECT_STREQ(UpgradeFileCheckText(UPGRADE_FILE_TOO_SHORT, &caption), L"Not BIOS upgrade file.");
    EXPECT_STREQ(UpgradeFileCheckText(UPGRADE_FILE_WRONG_KIND, &caption), L"Not BIOS upgrade file.");
    // A good file has no message: the text is nullptr.
    EXPECT_EQ(UpgradeFileCheckText(UPGRADE_FILE_OK, &caption), nullptr);
}

TEST_F(UpgradeFileCheckTest, PathLimitCountsCodePage936Bytes)
{
    // "固件" is 2 characters, 4 bytes in code page 936 and 6 in UTF-8.
    const std::string word = "\xE5\x9B\xBA\xE4\xBB\xB6";
    // One byte for the slash plus two characters of two bytes each gives 5; in UTF-8 the same path
    // is 7 bytes.
    EXPECT_EQ(UpgradePathBytes("/" + word), 5u);
    EXPECT_EQ(UpgradePathBytes("/tmp/a.bin"), 10u);
    // A character code page 936 lacks: the UTF-8 bytes count.
    EXPECT_EQ(UpgradePathBytes("/\xF0\x9F\x98\x80.bin"), 9u);

    // Folders of Chinese names until the whole path is 259 or 260 bytes in code page 936.
    std::string path = dir;
    // Each folder adds 41 bytes: a slash and 20 characters of two bytes. The loop stops once the
    // path reaches 78 bytes, so it ends at 118 bytes or fewer, which leaves room for a file name
    // of either length.
    while (UpgradePathBytes(path) + 1 + 40 * 4 + 20 < 259)
        path = Dir(path + "/" + [&] {
            std::string s;
            for (int i = 0; i < 20; ++i)
                s += word;
            return s;
        }());
    for (size_t want : {size_t(259), size_t(260)}) {
        SCOPED_TRACE(want);
        std::string file = path + "/";
        // Fill with Chinese pairs (2 bytes each), then ASCII for the last byte if odd.
        while (UpgradePathBytes(file) + 2 + 4 <= want)
            file += "\xE5\x9B\xBA";
        while (UpgradePathBytes(file) + 4 < want)
            file += "x";
        file += ".bin";
        ASSERT_EQ(UpgradePathBytes(file), want);
        // Only the 259-byte file is written: the 260-byte path must be refused as too long before
        // any open, not reported as missing.
        if (want == 259) {
            Write(file, "PK\x03\x04xxxx");
            EXPECT_EQ(CheckUpgradeFile(file), UPGRADE_FILE_OK) << "kept whole and opened";
        } else {
            EXPECT_EQ(CheckUpgradeFile(file), UPGRADE_FILE_PATH_TOO_LONG);
        }
    }
}

} // namespace

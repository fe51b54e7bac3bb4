// Certificate reading with certificates made by the openssl command, and the
// YUV 4:2:0 conversion.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/CertPicHelper.h"

namespace {

// Each test gets its own temporary directory, and m_count numbers the files in it, so several
// certificates made by one test never overwrite each other.
class CertTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no openssl command is given
    // a path under a directory that does not exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A self-signed certificate with the given common name, PEM and DER.
    std::string MakeCert(const std::string& cn, bool der)
    {
        // Successive calls give the bases 0, 1, 2 and so on, and each base gets its own .key, .pem
        // and, when asked, .der file.
        const std::string base = m_dir.path().toStdString() + "/" + std::to_string(m_count++);
        const std::string pem = base + ".pem";
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout " + base +
                          ".key -out " + pem + " -subj '/O=Test/CN=" + cn + "' >/dev/null 2>&1";
        // An empty string stands for any non-zero exit of openssl; every caller asserts on it
        // before loading.
        if (std::system(cmd.c_str()) != 0)
            return std::string();
        if (!der)
            return pem;
        // DER is converted from the PEM just written, so a DER case leaves both files behind.
        const std::string out = base + ".der";
        cmd = "openssl x509 -in " + pem + " -outform DER -out " + out + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0 ? out : std::string();
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

// As these cases show, the prefix is the common name up to its first underscore: "DEV_1_2" gives
// "DEV", a leading underscore gives an empty prefix, and a name without one gives -1.
TEST_F(CertTest, CommonNamePrefixFromPemAndDer)
{
    const struct {
        const char* cn;
        bool der;
        int result;
        const char* prefix;
    } cases[] = {
        {"ABC_123", false, 0, "ABC"},
        {"ABC_123", true, 0, "ABC"},
        {"DEV_1_2", false, 0, "DEV"},
        {"_lead", false, 0, ""},
        {"NoUnderscore", false, -1, nullptr},
    };
    for (const auto& c : cases) {
        const std::string file = MakeCert(c.cn, c.der);
        ASSERT_FALSE(file.empty()) << "openssl failed for " << c.cn;
        // The second argument is true for PEM, so each file is read in the format it was written
        // in.
        X509* cert = LoadX509Cert(file.c_str(), !c.der);
        ASSERT_NE(cert, nullptr) << c.cn;
        char buffer[64];
        EXPECT_EQ(GetX509CommonName(cert, buffer, sizeof(buffer)), c.result) << c.cn;
        // On -1 the buffer is not compared, because no content is expected from a failed call.
        if (c.prefix) {
            EXPECT_STREQ(buffer, c.prefix);
        }
        X509_free(cert);
    }
}

TEST_F(CertTest, WrongFormatBrokenAndMissingFilesGiveNull)
{
    const std::string der = MakeCert("X_1", true);
    const std::string pem = MakeCert("X_1", false);
    ASSERT_FALSE(der.empty());
    ASSERT_FALSE(pem.empty());
    // The import tries PEM first and DER second.
    EXPECT_EQ(LoadX509Cert(der.c_str(), true), nullptr);
    EXPECT_EQ(LoadX509Cert(pem.c_str(), false), nullptr);

    // The broken file keeps only the first half of the PEM text, so neither the PEM nor the DER
    // reader accepts it.
    const std::string broken = m_dir.path().toStdString() + "/broken.pem";
    std::ifstream in(pem);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(broken) << text.substr(0, text.size() / 2);
    EXPECT_EQ(LoadX509Cert(broken.c_str(), true), nullptr);
    EXPECT_EQ(LoadX509Cert(broken.c_str(), false), nullptr);

    // The missing file is also expected to print its error, and the capture checks for that
    // message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadX509Cert((m_dir.path().toStdString() + "/none.pem").c_str(), true), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("BIO_new_file  failed, the err:"), std::string::npos);
}

TEST_F(CertTest, ArgumentFailuresPrintAndReturnMinusOne)
{
    char buffer[8];
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetX509CommonName(nullptr, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the argument x509 is null!\n");

    const std::string pem = MakeCert("Long_Name", false);
    X509* cert = LoadX509Cert(pem.c_str(), true);
    ASSERT_NE(cert, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetX509CommonName(cert, nullptr, 8), -1);
    EXPECT_EQ(GetX509CommonName(cert, buffer, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the argument commonNameBuf is null!\nthe argument commonNameBuf is null!\n");
    testing::internal::CaptureStdout();
    char small[6];
    // Cut by the buffer: "Long_" fits as "Long_" minus the terminator, so "Long" before "_".
    EXPECT_EQ(GetX509CommonName(cert, small, sizeof(small)), 0);
    // Reading the capture ends it, and a capture must end before the next one starts; the text
    // itself is not checked.
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(small, "Long");
    X509_free(cert);
}

// The inputs are y, c1 and c2; the expected output bytes are r, g and b, at byte offsets 0 to 2 of
// each four-byte pixel.
struct Pixel {
    int y, c1, c2;
    int r, g, b;
};

// One 2x2 block of equal samples gives four equal pixels.
TEST(YuvToRgb, PixelValues)
{
    // Each test calls this before converting, so none depends on another test having run first.
    InitYUVTables();
    // With neutral chroma 128, luma 16 gives 0, 235 gives 254 and 0 stays 0; c1 240 pushes red up,
    // and c2 16 pushes blue down.
    const Pixel cases[] = {
        {16, 128, 128, 0, 0, 0},       {235, 128, 128, 254, 254, 254}, {100, 128, 128, 97, 97, 97},
        {180, 240, 128, 255, 99, 190}, {180, 128, 16, 190, 234, 0},    {0, 128, 128, 0, 0, 0},
    };
    for (const Pixel& p : cases) {
        const uint8_t luma[4] = {uint8_t(p.y), uint8_t(p.y), uint8_t(p.y), uint8_t(p.y)};
        const uint8_t c1 = uint8_t(p.c1);
        const uint8_t c2 = uint8_t(p.c2);
        uint8_t out[16] = {0};
        // As used here, the arguments are: destination, its stride in pixels, luma, the two chroma
        // planes, luma stride, chroma stride, width, height.
        YUV420ToRGB32(out, 2, luma, &c1, &c2, 2, 1, 2, 2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i * 4 + 0], p.r) << "y " << p.y << " c1 " << p.c1 << " c2 " << p.c2;
            EXPECT_EQ(out[i * 4 + 1], p.g) << "y " << p.y << " c1 " << p.c1 << " c2 " << p.c2;
            EXPECT_EQ(out[i * 4 + 2], p.b) << "y " << p.y << " c1 " << p.c1 << " c2 " << p.c2;
            EXPECT_EQ(out[i * 4 + 3], 255);
        }
    }
}

TEST(YuvToRgb, OddEdgesAreNotWrittenAndNegativeHeightFlips)
{
    InitYUVTables();
    // 3x3 picture: only the top-left 2x2 block is written.
    const uint8_t luma[9] = {100, 100, 100, 100, 100, 100, 100, 100, 100};
    const uint8_t c[1] = {128};
    // Every byte starts at 7, so a pixel the conversion skipped still shows 7.
    std::vector<uint8_t> out(9 * 4, 7);
    YUV420ToRGB32(out.data(), 3, luma, c, c, 3, 1, 3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const bool written = x < 2 && y < 2;
            // Only the first byte of each pixel is checked: 97 is the value that luma 100 gives in
            // PixelValues.
            EXPECT_EQ(out[(y * 3 + x) * 4], written ? 97 : 7) << x << "," << y;
        }
    }

    // Height -2: the lower source row lands in the upper destination row.
    const uint8_t rows[4] = {16, 16, 235, 235};
    uint8_t flipped[16] = {0};
    // The source rows are black (16) over white (235); with height -2, bytes 0 and 4 of the upper
    // destination row get 254, and bytes 8 and 12 get 0.
    YUV420ToRGB32(flipped, 2, rows, c, c, 2, 1, 2, -2);
    EXPECT_EQ(flipped[0], 254);
    EXPECT_EQ(flipped[4], 254);
    EXPECT_EQ(flipped[8], 0);
    EXPECT_EQ(flipped[12], 0);
}

TEST(YuvToRgb, ChromaIsSharedPerTwoByTwoBlock)
{
    InitYUVTables();
    // 4x2 picture, two blocks with different chroma; destination stride wider than the picture.
    const uint8_t luma[8] = {180, 180, 180, 180, 180, 180, 180, 180};
    const uint8_t c1[2] = {240, 128};
    const uint8_t c2[2] = {128, 16};
    std::vector<uint8_t> out(6 * 2 * 4, 7);
    YUV420ToRGB32(out.data(), 6, luma, c1, c2, 4, 2, 4, 2);
    // Columns 0 and 1 use chroma entry 0 and match the {180, 240, 128} case of PixelValues;
    // columns 2 and 3 use entry 1.
    const int expected[4][3] = {{255, 99, 190}, {255, 99, 190}, {190, 234, 0}, {190, 234, 0}};
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &out[(row * 6 + x) * 4];
            EXPECT_EQ(p[0], expected[x][0]);
            EXPECT_EQ(p[1], expected[x][1]);
            EXPECT_EQ(p[2], expected[x][2]);
        }
        // Pixel 4 of each row lies past the width of 4 but inside the stride of 6, so it keeps its
        // 7.
        EXPECT_EQ(out[(row * 6 + 4) * 4], 7) << "beyond the width";
    }
}

} // namespace

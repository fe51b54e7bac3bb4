// The QR picture file: byte-exact bitmap header, 4 x 4 pixels per module without a quiet
// zone, readable by QImage and, with a white border added, decodable back to its text.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

#include "QRCodeBmp.h"

namespace {

// Reads the four bytes starting at at as one little-endian number, the byte order of bitmap header
// fields; the caller keeps at + 3 inside b.
uint32_t U32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Two-byte counterpart of U32, for the 16-bit header fields such as the signature, planes and bit
// depth.
uint16_t U16(const std::string& b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

std::string ReadAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty string, which then fails the size assertion before any
    // byte is indexed.
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// What zbarimg reads from image, given the quiet zone the file leaves out.
std::string Decode(const QImage& image, const QTemporaryDir& dir)
{
    // A 16 pixel white margin on each side gives four modules of quiet zone at 4 pixels per
    // module, which the decoder needs around the symbol.
    QImage framed(image.width() + 32, image.height() + 32, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(16, 16, image);
    const QString png = dir.filePath("framed.png");
    if (!framed.save(png))
        return "(not saved)";
    QProcess p;
    p.start(QStandardPaths::findExecutable("zbarimg"), {"--raw", "-q", png});
    // Waits at most 20 seconds; the marker strings returned on failure never equal a test text, so
    // the comparison shows them as the decoded value.
    if (!p.waitForFinished(20000))
        return "(no answer)";
    // With --raw zbarimg prints only the decoded payload; trimmed drops the line end after it.
    return p.readAllStandardOutput().trimmed().toStdString();
}

// Invented texts: one that fits a version 1 symbol (21 modules) at level L, one that needs 29.
const char kShortText[] = "ORV-DEMO-0001";
const char kLongText[] = "sn=DEMOIP0A1B2C3D&mac=02:00:5e:10:00:01&nonce=7f3a";

TEST(PwdResetQRCode, VersionOneFileIsByteExact)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("SN.bmp").toStdString();
    ASSERT_TRUE(CreateQRCodeBmp(kShortText, QR_ECLEVEL_L, path));
    const std::string b = ReadAll(QString::fromStdString(path));
    // 84 pixels (21 modules x 4) at 3 bytes each make 252-byte rows, a multiple of 4 and so
    // unpadded: 54 + 84 x 252 = 21222.
    ASSERT_EQ(b.size(), 21222u);
    // Offset, width in bytes and expected value of each header field; the height of -84 marks rows
    // stored top-down, so pixel row 0 sits right after the 54-byte header.
    const struct {
        size_t at;
        int size;
        uint32_t value;
    } fields[] = {
        {0, 2, 0x4D42}, {2, 4, 21222}, {6, 2, 0},  {8, 2, 0},  {10, 4, 54}, {14, 4, 40},
        {18, 4, 84},    {22, 4, uint32_t(-84)},   {26, 2, 1}, {28, 2, 24}, {30, 4, 0},  {34, 4, 0},
        {38, 4, 0},     {42, 4, 0},               {46, 4, 0}, {50, 4, 0},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.at);
        // Width 2 selects the 16-bit reader, any other width the 32-bit one.
        EXPECT_EQ(f.size == 2 ? U16(b, f.at) : U32(b, f.at), f.value);
    }

    // Every module is a 4 x 4 block of one colour, black for the symbol's dark modules.
    QRcode* code = QRcode_encodeString(kShortText, 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->width, 21);
    const size_t rowBytes = 84 * 3;
    int dark = 0;
    for (int i = 0; i < 21; ++i)
        for (int j = 0; j < 21; ++j) {
            // libqrencode sets the low bit of a module byte for a dark module.
            const bool isDark = code->data[i * 21 + j] & 1;
            dark += isDark;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 12; ++x) {
                    // Module (i, j) covers pixel rows 4i to 4i+3 and, at 3 bytes per pixel, bytes
                    // 12j to 12j+11 of each row; module (1, 2) starts at 54 + 4 x 252 + 24 = 1086.
                    const uint8_t v = uint8_t(b[54 + size_t(4 * i + y) * rowBytes + size_t(12 * j + x)]);
                    ASSERT_EQ(v, isDark ? 0 : 0xFF) << i << "," << j;
                }
        }
    QRcode_free(code);
    // Proves the loop compared real dark modules and not only a white field.
    EXPECT_GT(dark, 100);
    // The symbol's finder pattern starts at the very first pixel: no quiet zone.
    EXPECT_EQ(uint8_t(b[54]), 0);
}

TEST(PwdResetQRCode, LargerSymbolSizesFollowTheModuleCount)
{
    const std::string b = pwdqr::EncodeQRCodeBmp(kLongText, QR_ECLEVEL_L);
    // The long text needs 29 modules: 116 pixels, 348-byte rows, 54 + 116 x 348 = 40422 bytes.
    ASSERT_EQ(b.size(), 40422u);
    // Offset 18 holds the width in pixels.
    EXPECT_EQ(U32(b, 18), 116u);
    // Level H needs a larger symbol for the same text.
    const std::string high = pwdqr::EncodeQRCodeBmp(kLongText, QR_ECLEVEL_H);
    EXPECT_GT(U32(high, 18), 116u);
    // Empty text yields an empty buffer rather than a picture.
    EXPECT_TRUE(pwdqr::EncodeQRCodeBmp("", QR_ECLEVEL_L).empty());
}

TEST(PwdResetQRCode, PictureOpensAndDecodesToItsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bmp = dir.filePath("SN.bmp");
    ASSERT_TRUE(CreateQRCodeBmp(kLongText, QR_ECLEVEL_L, bmp.toStdString()));
    QImage image(bmp);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 116);
    // The top-left finder pattern makes the first pixel black.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(115, 115), QColor(Qt::white)) << "the bottom right corner has no finder pattern";

    if (QStandardPaths::findExecutable("zbarimg").isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    // Decode adds the quiet zone the file leaves out before zbarimg reads the picture.
    EXPECT_EQ(Decode(image, dir), kLongText);
}

TEST(PwdResetQRCode, HighLevelIsNeverSmallerAndBothLevelsDecode)
{
    if (QStandardPaths::findExecutable("zbarimg").isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Invented texts from one character to the length of a long device description.
    const std::string texts[] = {
        "Z",
        kShortText,
        kLongText,
        "sn=DEMOIP9Z8Y7X6W&mac=02:00:5e:7f:00:2a&nonce=0b1c2d3e4f506172&model=ORV-CAM-X1&ver=1",
        std::string(180, 'q') + "|end",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        int width[2] = {0, 0};
        const QRecLevel levels[2] = {QR_ECLEVEL_L, QR_ECLEVEL_H};
        for (int i = 0; i < 2; ++i) {
            const QString bmp = dir.filePath(QString("level%1.bmp").arg(i));
            ASSERT_TRUE(CreateQRCodeBmp(text, levels[i], bmp.toStdString()));
            QImage image(bmp);
            ASSERT_FALSE(image.isNull());
            width[i] = image.width();
            EXPECT_EQ(Decode(image, dir), text) << "level " << i;
        }
        // The same text at level H must not give a narrower picture than at level L.
        EXPECT_GE(width[1], width[0]);
    }
}

TEST(PwdResetQRCode, UnwritableFileFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path inside a folder that does not exist cannot be created, so the call fails.
    EXPECT_FALSE(CreateQRCodeBmp(kShortText, QR_ECLEVEL_L, dir.filePath("missing/SN.bmp").toStdString()));
    if (QFile::exists("/dev/full")) {
        // Writing to /dev/full fails for lack of space, so an incomplete write has to be reported
        // as failure.
        EXPECT_FALSE(CreateQRCodeBmp(kShortText, QR_ECLEVEL_L, "/dev/full")) << "a short write is a failure";
    }
}

} // namespace

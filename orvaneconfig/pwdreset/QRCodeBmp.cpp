/*
 * Turns text into a QR symbol with libqrencode and builds a complete bitmap file in memory.
 * CreateQRCodeBmp then writes that file to disk through SFReplaceFile. EncodeQRCodeBmp fills the
 * 54-byte header first and then the pixel rows. Both functions give up (empty string, or false)
 * before anything is written when encoding fails.
 */
#include "QRCodeBmp.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "SFFileReplace.h"
#include "backend/SFQtProcess.h"

namespace pwdqr {

namespace {

// Little-endian stores into a buffer that is already sized, as the bitmap header fields require;
// the caller keeps at and at + 1 (or at + 3) inside the buffer.
void Put16(std::string& out, size_t at, uint16_t v)
{
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

void Put32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

std::string EncodeQRCodeBmp(const std::string& text, QRecLevel level)
{
    if (text.empty())
        return std::string();
    std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeString(text.c_str(), 0, level, QR_MODE_8, 1));
    if (!code || code->width <= 0)
        return std::string();
    const size_t w = size_t(code->width);
    const size_t side = w * kPixelsPerModule;
    // Example: a 21-module symbol gives side 84 and rowBytes 252, so the file is 54 + 252 × 84 =
    // 21222 bytes.
    const size_t rowBytes = (side * 3 + 3) / 4 * 4; // 12w is a multiple of 4 already
    const size_t pixelBytes = rowBytes * side;

    std::string file(kBmpHeaderBytes + pixelBytes, '\0');
    Put16(file, 0, 0x4D42);
    Put32(file, 2, uint32_t(file.size()));
    Put32(file, 10, uint32_t(kBmpHeaderBytes));
    Put32(file, 14, 40);
    Put32(file, 18, uint32_t(side));
    Put32(file, 22, uint32_t(-int32_t(side))); // negative height: the first row is the top one
    Put16(file, 26, 1);
    Put16(file, 28, 24);

    char* pixels = &file[kBmpHeaderBytes];
    // Every pixel starts white (all three colour bytes 0xFF), so only dark modules need painting.
    std::fill(pixels, pixels + pixelBytes, char(0xFF));
    for (size_t i = 0; i < w; ++i) {
        for (size_t j = 0; j < w; ++j) {
            // Bit 0 of each libqrencode module byte marks a dark module; module (i, j) becomes a 4
            // × 4 black block whose top-left pixel is at row i·4, column j·4.
            if (!(code->data[i * w + j] & 1))
                continue;
            for (size_t y = 0; y < kPixelsPerModule; ++y) {
                char* row = pixels + (i * kPixelsPerModule + y) * rowBytes + j * kPixelsPerModule * 3;
                std::fill(row, row + kPixelsPerModule * 3, char(0));
            }
        }
    }
    return file;
}

std::string QRCodeBmpPath()
{
    return QString::fromStdWString(SFGetAppPath() + L"/SN.bmp").toStdString();
}

} // namespace pwdqr

bool CreateQRCodeBmp(const std::string& text, QRecLevel level, const std::string& path)
{
    const std::string bytes = pwdqr::EncodeQRCodeBmp(text, level);
    if (bytes.empty())
        return false;
    if (SFReplaceFile(path, bytes.data(), bytes.size()))
        return true;
    std::printf("Unable to open file\n");
    return false;
}

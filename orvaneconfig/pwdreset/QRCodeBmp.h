// The QR picture of a reset description: the text as a QR symbol (smallest version that
// fits, 8-bit mode, case-sensitive), four by four pixels per module and no quiet zone,
// written as a 24-bit top-down bitmap.
#pragma once

#include <qrencode.h>

#include <cstddef>
#include <string>

namespace pwdqr {

constexpr int kPixelsPerModule = 4;
constexpr size_t kBmpHeaderBytes = 54;

// The bitmap file's bytes for text; empty when the text cannot be encoded.
std::string EncodeQRCodeBmp(const std::string& text, QRecLevel level);

// "<application folder>/SN.bmp", UTF-8.
std::string QRCodeBmpPath();

} // namespace pwdqr

// Writes the bitmap of text to path (UTF-8), replacing any earlier file; false when the
// text cannot be encoded or the file not written whole.
bool CreateQRCodeBmp(const std::string& text, QRecLevel level, const std::string& path);

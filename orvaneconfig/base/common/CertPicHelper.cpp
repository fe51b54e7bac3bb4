/*
 * Reads X.509 certificates through OpenSSL and cuts their common name at its first underscore, and
 * converts planar YUV 4:2:0 frames to 32-bit pixels. The conversion uses integer tables that
 * InitYUVTables fills once; YUV420ToRGB32 walks the frame in 2 x 2 blocks and PutPixel mixes each
 * luma sample with the block's chroma pair.
 */
#include "CertPicHelper.h"

#include <cstdio>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

X509* LoadX509Cert(const char* path, bool pem)
{
    BIO* bio = path ? BIO_new_file(path, "r") : nullptr;
    if (!bio) {
        char err[512] = {0};
        ERR_error_string_n(ERR_get_error(), err, sizeof(err));
        printf("BIO_new_file  failed, the err:%s!\n", err);
        return nullptr;
    }
    // The file is parsed as PEM text when pem is set and as binary DER otherwise; the BIO is freed
    // either way and the certificate outlives it.
    X509* cert = pem ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : d2i_X509_bio(bio, nullptr);
    BIO_free(bio);
    // A failed read leaves its reason queued; the next caller must not see it.
    if (!cert)
        ERR_clear_error();
    return cert;
}

int GetX509CommonName(X509* cert, char* buffer, int size)
{
    if (!cert) {
        printf("the argument x509 is null!\n");
        return -1;
    }
    if (!buffer || size <= 0) {
        printf("the argument commonNameBuf is null!\n");
        return -1;
    }
    X509_NAME* subject = X509_get_subject_name(cert);
    if (!subject) {
        printf("X509_get_subject_name failed!\n");
        return -1;
    }
    // The call returns the name's length, or -1 when the subject has no common name entry.
    if (X509_NAME_get_text_by_NID(subject, NID_commonName, buffer, size) < 0) {
        buffer[0] = '\0';
        printf("get cn failed!\n");
        return -1;
    }
    // Only a name with an underscore is accepted: "cam_01" leaves "cam" in buffer, while "cam"
    // returns -1 with the whole name still there.
    char* cut = std::strchr(buffer, '_');
    if (!cut) {
        printf("the cert not support the cn:%s\n", buffer);
        return -1;
    }
    *cut = '\0';
    return 0;
}

namespace {

// BT.601 limited range coefficients in units of 1/8192.
int g_luma[256];
int g_blue2[256];
int g_green2[256];
int g_green1[256];
int g_red1[256];

inline uint8_t Clamp(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void PutPixel(uint8_t* p, int y, int c1, int c2)
{
    // By the coefficients chroma1 acts as Cr and chroma2 as Cb; each sum is in units of 1/8192 and
    // the shift scales it back before clamping.
    const int l = g_luma[y];
    // >> on negative ints is an arithmetic shift with the compilers we build with.
    p[0] = Clamp((l + g_red1[c1]) >> 13);
    p[1] = Clamp((l - (g_green2[c2] + g_green1[c1])) >> 13);
    p[2] = Clamp((l + g_blue2[c2]) >> 13);
    p[3] = 255;
}

} // namespace

void InitYUVTables()
{
    for (int i = 0; i < 256; ++i) {
        // Luma 16 maps to 0 and luma 235 to 9535 x 219 = 2088165, which shifted right by 13 gives
        // 254.
        g_luma[i] = 9535 * (i - 16);
        g_blue2[i] = 16531 * (i - 128);
        g_green2[i] = 3203 * (i - 128);
        g_green1[i] = 6660 * (i - 128);
        g_red1[i] = 13074 * (i - 128);
    }
}

void YUV420ToRGB32(uint8_t* dst, int dstStridePixels, const uint8_t* luma, const uint8_t* chroma1,
                   const uint8_t* chroma2, int lumaStride, int chromaStride, int width, int height)
{
    if (!dst || !luma || !chroma1 || !chroma2 || width <= 0 || height == 0)
        return;
    if (height < 0) {
        height = -height;
        // Example: height -4 reads luma from row 3 and, with two chroma rows, chroma from row 1,
        // then walks upwards with the negated strides.
        luma += static_cast<ptrdiff_t>(height - 1) * lumaStride;
        const int chromaRows = height / 2;
        if (chromaRows > 0) {
            chroma1 += static_cast<ptrdiff_t>(chromaRows - 1) * chromaStride;
            chroma2 += static_cast<ptrdiff_t>(chromaRows - 1) * chromaStride;
        }
        lumaStride = -lumaStride;
        chromaStride = -chromaStride;
    }
    const ptrdiff_t dstRow = static_cast<ptrdiff_t>(dstStridePixels) * 4;
    // Each pass covers two luma rows that share one chroma row, so luma advances two strides and
    // chroma only one.
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t* y0 = luma;
        const uint8_t* y1 = luma + lumaStride;
        uint8_t* d0 = dst;
        uint8_t* d1 = dst + dstRow;
        for (int col = 0; col + 1 < width; col += 2) {
            // Each chroma sample serves a 2 x 2 pixel block, so column col uses chroma index col /
            // 2.
            const int c1 = chroma1[col / 2];
            const int c2 = chroma2[col / 2];
            PutPixel(d0 + col * 4, y0[col], c1, c2);
            PutPixel(d0 + col * 4 + 4, y0[col + 1], c1, c2);
            PutPixel(d1 + col * 4, y1[col], c1, c2);
            PutPixel(d1 + col * 4 + 4, y1[col + 1], c1, c2);
        }
        luma += 2 * static_cast<ptrdiff_t>(lumaStride);
        chroma1 += chromaStride;
        chroma2 += chromaStride;
        dst += 2 * dstRow;
    }
}

// X.509 certificate reading for the certificate import, and planar YUV 4:2:0 to
// 32-bit pixel conversion for the live video picture.
#pragma once

#include <cstdint>

#include <openssl/x509.h>

// The certificate at path, PEM or DER; null when it cannot be read. The caller frees
// it with X509_free.
X509* LoadX509Cert(const char* path, bool pem);

// The subject common name up to its first "_" into buffer (terminated): 0. A name
// without "_" or any failure: -1, with a line on standard output.
int GetX509CommonName(X509* cert, char* buffer, int size);

// Builds the conversion tables; call once before the first YUV420ToRGB32.
void InitYUVTables();

// Pixels in memory order red, green, blue, 255. A negative height reads the source
// bottom-up (the picture comes out flipped). An odd last row or column is not written.
void YUV420ToRGB32(uint8_t* dst, int dstStridePixels, const uint8_t* luma, const uint8_t* chroma1,
                   const uint8_t* chroma2, int lumaStride, int chromaStride, int width, int height);

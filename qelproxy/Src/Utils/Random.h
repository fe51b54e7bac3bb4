// Values a peer must not be able to guess (channel and session ids, the socket port base,
// port-guess plans): drawn from OpenSSL's generator, never from rand() seeded by the clock.
#pragma once

#include <openssl/rand.h>

#include <cstdint>
#include <random>

namespace Vantor {
namespace Utils {

// A uniform 32-bit value.
inline uint32_t randomU32()
{
    unsigned char b[4];
    if (RAND_bytes(b, sizeof b) != 1) {
        // The system's own source when OpenSSL's fails; never a clock-seeded generator.
        static thread_local std::random_device device;
        return static_cast<uint32_t>(device());
    }
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8
        | b[3];
}

// A uniform value of 0 to 0x7FFFFFFF, the range of glibc's rand().
inline int randomInt()
{
    return static_cast<int>(randomU32() & 0x7FFFFFFFu);
}

} // namespace Utils
} // namespace Vantor

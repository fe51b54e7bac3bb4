// SHA-1 digests (FIPS 180-1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vantor {
namespace Utils {

enum { Sha1HashSize = 20 };

struct Sha1Context;

class CSha1 {
public:
    CSha1();
    ~CSha1();
    CSha1(const CSha1&) = delete;
    CSha1& operator=(const CSha1&) = delete;

    // Null or empty input is ignored; after final the bytes start a new message.
    void update(const void* data, size_t len);
    // Writes the 20-byte digest; stops the process when hash is null or len < 20.
    void final(uint8_t* hash, size_t len);

private:
    Sha1Context* m_ctx;
};

} // namespace Utils
} // namespace Vantor

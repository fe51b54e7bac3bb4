/*
 * Checks the SHA-1 class against fixed digests: whole messages, the same message fed in chunks of
 * varying size, repeated final calls and a restart, ignored null or empty input, and the assertion
 * on a short or null output buffer. A last test checks the product's version record. Each test
 * builds a CSha1, feeds it with update and reads the 20-byte digest through final, which the
 * helpers turn into lowercase hex for comparison.
 */
#include "Utils/Sha1.h"
#include "Utils/Version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using Vantor::Utils::CSha1;

namespace {
// Formats exactly 20 bytes, the SHA-1 digest length, as 40 lowercase hex digits, so the caller
// must pass at least that many.
std::string hex(const uint8_t* d)
{
    std::string s;
    char b[3];
    for (int i = 0; i < 20; ++i) {
        // Each byte gives two hex digits plus the terminating NUL, which is why b holds 3 chars.
        snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// Finishes the hash into a local 20-byte buffer. As FinalTwiceAndRestartAfterFinal shows, the
// object can be read again or fed a new message afterwards.
std::string digestOf(CSha1& h)
{
    uint8_t d[20];
    h.final(d, sizeof d);
    return hex(d);
}
} // namespace

TEST(CSha1Test, Fips180Vectors)
{
    struct {
        std::string msg;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (auto& c : cases) {
        CSha1 h;
        h.update(c.msg.data(), c.msg.size());
        EXPECT_EQ(digestOf(h), c.digest) << c.msg.size();
    }
}

TEST(CSha1Test, PiecewiseUpdateEqualsWhole)
{
    const std::string msg(1000000, 'a');
    CSha1 h;
    // step cycles 1, 2, ..., 97, 1, ..., so chunk edges fall at ever-different offsets inside the
    // hash blocks. min trims the last chunk so off never passes the end.
    for (size_t off = 0, step = 1; off < msg.size(); off += step, step = step % 97 + 1)
        h.update(msg.data() + off, std::min(step, msg.size() - off));
    EXPECT_EQ(digestOf(h), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(CSha1Test, FinalTwiceAndRestartAfterFinal)
{
    CSha1 h;
    h.update("a", 1);
    const std::string first = digestOf(h);
    EXPECT_EQ(first, "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8");
    EXPECT_EQ(digestOf(h), first);
    h.update("abc", 3); // starts a new message
    EXPECT_EQ(digestOf(h), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(CSha1Test, NullOrEmptyUpdateIsIgnored)
{
    CSha1 h;
    h.update("ab", 2);
    // A null pointer with a nonzero length and a zero length both add nothing, so the digest is
    // that of "ab" followed by "c".
    h.update(nullptr, 5);
    h.update("zzz", 0);
    h.update("c", 1);
    EXPECT_EQ(digestOf(h), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(CSha1DeathTest, ShortOutputStops)
{
    // The threadsafe style re-executes the test binary for each death check instead of forking the
    // current process, which may hold other threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    CSha1 h;
    uint8_t d[19];
    EXPECT_DEATH(h.final(d, sizeof d), "assertion \\(hash != NULL && len >= Sha1HashSize\\)");
    EXPECT_DEATH(h.final(nullptr, 20), "assertion \\(hash != NULL && len >= Sha1HashSize\\)");
}

TEST(NatTraverVersionTest, NameNumbersAndBuildDate)
{
    const auto& v = Vantor::Utils::natTraverVersion();
    EXPECT_STREQ(v.name, "NATTraver");
    EXPECT_EQ(v.majorVer, 5);
    EXPECT_EQ(v.minorVer, 3);
    EXPECT_EQ(v.revision, 0);
    EXPECT_EQ(v.build, 0);
    EXPECT_GE(v.year, 2020);
    EXPECT_GE(v.month, 1);
    EXPECT_LE(v.month, 12);
}

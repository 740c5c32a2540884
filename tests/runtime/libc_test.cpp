// The runtime's memory functions and generator, against the host C library
// and the generator's recurrence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "firmware_libc.h"
#include "reference_generator.h"

namespace {

// Holds the runtime's memory functions against the host library on random buffers, and its
// generator against known draws and a reference implementation. Each round starts both sides from
// the same bytes and compares the whole buffers, so a write outside the range shows up too.
// Comparison results are first reduced to -1, 0 or 1, because memcmp promises only a sign.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Memory, CopyMoveFillAndCompareMatchTheHostLibrary) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(1673);
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> base(160);
        for (auto& b : base) b = static_cast<unsigned char>(rng());
        // The furthest range ends at 49 + 39 = 88, inside the 160 bytes; n can be 0, which has to
        // leave the buffer alone.
        size_t n = rng() % 40, from = rng() % 50, to = rng() % 50;  // ranges overlap often

        std::vector<unsigned char> want = base, got = base;
        std::memmove(want.data() + to, want.data() + from, n);
        EXPECT_EQ(vesko_memmove(got.data() + to, got.data() + from, n), got.data() + to);
        EXPECT_EQ(got, want) << "memmove " << n << " bytes from " << from << " to " << to;

        want = base, got = base;
        // The source ends at 88 or before, so a target from 100 on cannot overlap it, and 107 + 39
        // = 146 still fits.
        size_t apart = 100 + rng() % 8;  // disjoint; both sides word-aligned now and then
        std::memcpy(want.data() + apart, want.data() + from, n);
        EXPECT_EQ(vesko_memcpy(got.data() + apart, got.data() + from, n), got.data() + apart);
        EXPECT_EQ(got, want) << "memcpy " << n << " bytes from " << from << " to " << apart;

        want = base, got = base;
        int fill = static_cast<int>(rng());  // only its low byte counts
        std::memset(want.data() + from, fill, n);
        EXPECT_EQ(vesko_memset(got.data() + from, fill, n), got.data() + from);
        EXPECT_EQ(got, want) << "memset " << n;

        std::vector<unsigned char> other = base;
        // Changes at most one byte, so equal ranges and ranges with a late difference both occur.
        // Testing n first avoids a remainder by zero.
        if (n > 0 && rng() % 2) other[from + rng() % n] = static_cast<unsigned char>(rng());
        EXPECT_EQ(sign(vesko_memcmp(base.data() + from, other.data() + from, n)),
                  sign(std::memcmp(base.data() + from, other.data() + from, n)));
    }
    // Bytes compare as unsigned.
    const unsigned char a[] = {0x01}, b[] = {0x80};
    // Read as signed char, 0x80 would be -128 and the order would turn round.
    EXPECT_LT(vesko_memcmp(a, b, 1), 0);
    EXPECT_GT(vesko_memcmp(b, a, 1), 0);
}

TEST(Memory, StrlenCountsUpToTheFirstZero) {
    for (const char* s : {"", "a", "Hello World", "two\0parts"}) EXPECT_EQ(vesko_strlen(s), std::strlen(s));
}

TEST(Generator, FollowsTheRecurrence) {
    // Seed 770 (build time 17:36:49): the draws of the sorted-bytes example.
    vesko_srand(770);
    // The low bytes of these draws are 137, 151, 226, 123 and 207, the numbers the sorted-bytes
    // program prints for this build time.
    for (int want : {1673, 32407, 22498, 5499, 7375}) EXPECT_EQ(vesko_rand(), want);
    // Seed 2053 (16:30:52).
    vesko_srand(2053);
    for (int want : {28455, 26657, 8192, 4098, 372}) EXPECT_EQ(vesko_rand(), want);
    // Any seed, the wrapping ones too.
    for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu, 123456789u}) {
        vesko_srand(seed);
        testsupport::ReferenceGenerator reference(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(vesko_rand(), reference.next()) << "seed " << seed << " draw " << i;
        }
    }
}

}  // namespace

// The generator seed comes from the time text the board library was built
// with; each test binary links a board library built at a fixed time.
#include <gtest/gtest.h>

#include <cstring>

#include "board.h"
#include "sim/board.h"
#include "sim/host_session.h"
#include "firmware_libc.h"
#include "reference_generator.h"

namespace {

using testsupport::ReferenceGenerator;

TEST(Seed, ComesFromTheBuildTime) {
    ASSERT_STREQ(BOARD_BuildTime, EXPECTED_TIME);
    sim::Board board;
    sim::host::ScopedBoard attach(board);
    BOARD_Init();
    const int first = vesko_rand();
    if (std::strcmp(EXPECTED_TIME, "17:36:49") == 0) {
        // seed 0x0302: the worked example's draws
        const int expected[] = {1673, 32407, 22498, 5499, 7375};
        EXPECT_EQ(first, expected[0]);
        for (int i = 1; i < 5; ++i) EXPECT_EQ(vesko_rand(), expected[i]);
    } else {
        // 00:00:00: high byte '0' ^ ':' = 0x0A, low byte '0' ^ '0' = 0
        ReferenceGenerator ref(0x0A00);
        EXPECT_EQ(first, ref.next());
        for (int i = 1; i < 5; ++i) EXPECT_EQ(vesko_rand(), ref.next());
    }
}

TEST(Seed, SecondInitStartsTheSequenceOver) {
    sim::Board board;
    sim::host::ScopedBoard attach(board);
    BOARD_Init();
    int a = vesko_rand(), b = vesko_rand();
    BOARD_Init();
    EXPECT_EQ(vesko_rand(), a);
    EXPECT_EQ(vesko_rand(), b);
}

}  // namespace

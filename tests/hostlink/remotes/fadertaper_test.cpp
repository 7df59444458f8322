// The fader taper both ways, its ends and its table points.
#include "remotes/fadertaper.h"

#include <gtest/gtest.h>

using namespace Corvale;

namespace {

struct TaperCase {
    int32 input;
    int32 direction;
    int32 expected;
};

class FaderTaper : public ::testing::TestWithParam<TaperCase> {};

TEST_P(FaderTaper, Converts)
{
    const TaperCase& c = GetParam();
    EXPECT_EQ(faderTaper(c.input, c.direction), c.expected) << c.input << " direction " << c.direction;
}

// Worked from the points 0/0 and 640/418: position 320 gives 320 * 418 / 640 = 209, and position 1
// gives 0.65, cut to 0. The way back takes host value 1 as 2, so 2 * 640 / 418 = 3.06 becomes 3,
// while 0 itself stays 0.
INSTANTIATE_TEST_SUITE_P(Points, FaderTaper,
                         ::testing::Values(
                             // Table points both ways.
                             TaperCase{12800, 0, 12928}, TaperCase{12928, 1, 12800}, TaperCase{640, 0, 418},
                             TaperCase{418, 1, 640}, TaperCase{8624, 0, 7430}, TaperCase{7430, 1, 8624},
                             // Between points, truncated; direction 1 interpolates input + 1.
                             TaperCase{11760, 0, 11359}, TaperCase{11359, 1, 11760}, TaperCase{1, 0, 0},
                             TaperCase{320, 0, 209}, TaperCase{1, 1, 3},
                             // The ends: the top stop stays in the host's 14-bit range.
                             TaperCase{16368, 0, 16383}, TaperCase{16383, 0, 16383}, TaperCase{20000, 0, 16383},
                             TaperCase{16383, 1, 16369}, TaperCase{16382, 1, 16368}, TaperCase{-5, 0, 0},
                             TaperCase{0, 0, 0}, TaperCase{-1, 1, 0}, TaperCase{0, 1, 0}));

TEST(FaderTaperRange, StaysInsideBothRangesAndRises)
{
    int32 last = 0;
    // The sweep starts below 0 and ends above 16383, so the clamping at both ends is covered too.
    // Equal neighbours are allowed, since truncation maps positions 0 and 1 both to 0, but a fall
    // is not.
    for (int32 p = -10; p <= 16400; ++p) {
        const int32 v = faderTaper(p, kTaperToHost);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 16383);
        ASSERT_GE(v, last) << p;
        last = v;
    }
    last = 0;
    for (int32 v = -10; v <= 16400; ++v) {
        const int32 p = faderTaper(v, kTaperToUnit);
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 16369);
        ASSERT_GE(p, last) << v;
        last = p;
    }
}

} // namespace

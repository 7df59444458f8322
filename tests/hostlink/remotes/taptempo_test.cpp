#include "remotes/taptempo.h"

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Corvale::NTapTempo;

namespace {

// Taps at the given times (ms); the result of the last tap.
bool tapAt(NTapTempo& t, plat::ManualClock& clock, std::initializer_list<int64_t> times, double current)
{
    bool result = false;
    int64_t at = clock.nowNs() / 1000000;
    for (int64_t ms : times) {
        clock.advanceMs(ms - at);
        at = ms;
        result = t.tap(current);
    }
    return result;
}

} // namespace

TEST(TapTempo, ThreeTapsAfterTheProjectTempoGiveTheAveragedTempo)
{
    plat::ScopedManualClock clock;
    NTapTempo t;
    // At 100 BPM the slots start at 600 ms; the newest interval counts twice.
    EXPECT_FALSE(tapAt(t, *clock, {0, 500}, 100.0));
    EXPECT_TRUE(tapAt(t, *clock, {1000}, 100.0));
    EXPECT_NEAR(t.tempo(), 4 * 60000.0 / (600 + 500 + 500 + 500), 1e-9);
    EXPECT_NEAR(t.tempo(), 114.2857, 1e-4);
    // Each further tap gives a new tempo.
    EXPECT_TRUE(tapAt(t, *clock, {1500}, 100.0));
    EXPECT_NEAR(t.tempo(), 120.0, 1e-9);
}

TEST(TapTempo, APauseOfOver2000MsStartsOver)
{
    plat::ScopedManualClock clock;
    NTapTempo t;
    EXPECT_FALSE(tapAt(t, *clock, {0, 500}, 100.0));
    EXPECT_FALSE(tapAt(t, *clock, {2501}, 100.0)); // 2001 ms later: a first tap again
    EXPECT_FALSE(tapAt(t, *clock, {3001}, 100.0));
    EXPECT_TRUE(tapAt(t, *clock, {3501}, 100.0));
    EXPECT_NEAR(t.tempo(), 114.2857, 1e-4);
    // Exactly 2000 ms still counts.
    EXPECT_TRUE(tapAt(t, *clock, {5501}, 100.0));
}

TEST(TapTempo, TheResultStaysWithin30And300)
{
    struct Case {
        double current;
        int64_t step;
        double expected;
    };
    const Case cases[] = {{300.0, 10, 300.0}, {20.0, 2000, 30.0}, {120.0, 500, 120.0}};
    for (const auto& c : cases) {
        plat::ScopedManualClock clock(1);
        NTapTempo t;
        ASSERT_TRUE(tapAt(t, *clock, {1000, 1000 + c.step, 1000 + 2 * c.step}, c.current)) << c.current;
        EXPECT_NEAR(t.tempo(), c.expected, 1e-9) << c.current;
    }
}

TEST(TapTempo, AProjectTempoThatIsNoTempoSeedsNothing)
{
    const double bad[] = {0.0, -100.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    for (double current : bad) {
        plat::ScopedManualClock clock;
        NTapTempo t;
        EXPECT_FALSE(tapAt(t, *clock, {0, 500, 1000, 1500, 2000}, current)) << current;
        EXPECT_EQ(t.tempo(), 0.0);
    }
    // A tiny tempo seeds the longest interval there is, and still ends in range.
    plat::ScopedManualClock clock;
    NTapTempo t;
    EXPECT_TRUE(tapAt(t, *clock, {0, 500, 1000}, 1e-9));
    EXPECT_EQ(t.tempo(), 30.0);
}

// Encoder acceleration against an injected host clock.
#include "sdk/encoder.h"
#include "sdk/funknownhelpers.h"

#include "sim/host/simhost.h"

#include <gtest/gtest.h>

using namespace Corvale;
using sim::host::SimHost;

namespace {

class Accelerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        setHostContext(&host.context());
        host.clock().fixed = 10000;
    }
    void TearDown() override { setHostContext(nullptr); }
    int32 turn(NEncoderAccelerator& a, int32 value, uint32 atMs, uint8 encoder = 0, const int32* table = nullptr,
               int32 length = 0)
    {
        host.clock().fixed = atMs;
        EXPECT_TRUE(a.step(value, encoder, table, length));
        return value;
    }
    SimHost host;
};

const int32 kJogTable[16] = {1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 6, 8, 12};

} // namespace

TEST_F(Accelerator, FirstStepIsNotAccelerated)
{
    NEncoderAccelerator a(8, 4);
    EXPECT_EQ(turn(a, 5, 100), 63); // 5 steps at once is a big step with threshold 4
    NEncoderAccelerator b(8, 255);
    EXPECT_EQ(turn(b, 5, 100), 5);
    EXPECT_EQ(turn(b, 66, 1000), 126); // 2 down
    EXPECT_EQ(turn(b, 1, 5000, 3), 1);
    EXPECT_EQ(turn(b, 65, 9000, 3), 127);
}

TEST_F(Accelerator, SteadyQuickTurnFollowsTheDefaultTable)
{
    NEncoderAccelerator a(8, 4);
    const int32 expected[] = {1, 4, 8, 12, 13, 33, 38, 44, 52, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
    // 2 ms apart: the whole history (20 steps) lies within the window.
    uint32 t = 1000;
    for (int32 e : expected) {
        EXPECT_EQ(turn(a, 1, t, 2), e) << t;
        t += 2;
    }
    NEncoderAccelerator down(1, 4);
    t = 1000;
    for (int32 e : expected) {
        EXPECT_EQ(turn(down, 65, t), 128 - e) << t;
        t += 2;
    }
    // 10 ms apart only seven steps fit the window: the run stops growing.
    NEncoderAccelerator spaced(1, 4);
    t = 1000;
    int32 last = 0;
    for (int i = 0; i < 12; ++i, t += 10)
        last = turn(spaced, 1, t);
    EXPECT_EQ(last, 38);
}

TEST_F(Accelerator, TheWindowIsSixtyMilliseconds)
{
    NEncoderAccelerator a(1, 4);
    EXPECT_EQ(turn(a, 1, 1000), 1);
    EXPECT_EQ(turn(a, 1, 1030), 4); // 30 ms apart
    NEncoderAccelerator b(1, 4);
    EXPECT_EQ(turn(b, 1, 1000), 1);
    EXPECT_EQ(turn(b, 1, 1070), 1); // 70 ms apart
    EXPECT_EQ(turn(b, 1, 1130), 4); // 60 ms counts
}

TEST_F(Accelerator, ADirectionChangeStartsANewRun)
{
    NEncoderAccelerator a(1, 4);
    turn(a, 1, 1000);
    turn(a, 1, 1010);
    EXPECT_EQ(turn(a, 1, 1020), 8);
    EXPECT_EQ(turn(a, 65, 1030), 127);
    EXPECT_EQ(turn(a, 65, 1040), 124);
}

TEST_F(Accelerator, BigStepsAndTheHvThreshold)
{
    NEncoderAccelerator qc(8, 4);
    EXPECT_EQ(turn(qc, 10, 1000), 63);
    EXPECT_EQ(turn(qc, 74, 5000), 65);
    EXPECT_EQ(turn(qc, 3, 9000), 3);
    EXPECT_EQ(turn(qc, 16, 20000), 16); // above 15 is no big step
    NEncoderAccelerator hv(1, 255);
    EXPECT_EQ(turn(hv, 10, 1000), 10);
    EXPECT_EQ(turn(hv, 74, 5000), 118);
}

TEST_F(Accelerator, ACallersTableEndsInItsLastStepAtItsLength)
{
    NEncoderAccelerator hv(1, 255);
    uint32 t = 1000;
    std::vector<int32> out;
    for (int i = 0; i < 18; ++i, t += 2)
        out.push_back(turn(hv, 1, t, 0, kJogTable, 16));
    EXPECT_EQ(out[0], 1);   // run 1: not accelerated
    EXPECT_EQ(out[1], 1);   // run 2: table[2]
    EXPECT_EQ(out[2], 2);   // run 3: table[3]
    EXPECT_EQ(out[14], 12); // run 15: table[15]
    EXPECT_EQ(out[15], 63); // run 16 = the table's length: the full step
    EXPECT_EQ(out[17], 63);
}

TEST_F(Accelerator, NoMovementStaysNoMovement)
{
    NEncoderAccelerator a(1, 4);
    EXPECT_EQ(turn(a, 64, 1000), 0); // not 128, which reads as a full-range step
    EXPECT_EQ(turn(a, 0, 1010), 0);
    EXPECT_EQ(turn(a, 1, 1020), 1); // zero steps do not count towards a run
}

TEST_F(Accelerator, RefusesWithoutAClockOrForAnEncoderOutOfRange)
{
    NEncoderAccelerator a(2, 4);
    int32 v = 3;
    EXPECT_FALSE(a.step(v, 2));
    EXPECT_EQ(v, 3);
    host.withhold(IHostClock::iid);
    EXPECT_FALSE(a.step(v, 0));
    EXPECT_EQ(v, 3);
    host.offer(IHostClock::iid);
    EXPECT_FALSE(a.resetEncoder(2));
    EXPECT_TRUE(a.resetEncoder(1));
    EXPECT_TRUE(a.resetAll());
    NEncoderAccelerator none(0, 4);
    EXPECT_TRUE(none.resetAll());
}

TEST_F(Accelerator, ResetStartsTheRunAgain)
{
    NEncoderAccelerator a(1, 4);
    turn(a, 1, 1000);
    EXPECT_EQ(turn(a, 1, 1010), 4);
    a.resetAll();
    EXPECT_EQ(turn(a, 1, 1020), 1);
}

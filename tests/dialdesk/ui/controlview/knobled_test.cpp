// The knob LED: which frame a position shows under each LED type, and the
// fade between frames.
#include "CMemAPIWrapper.h"
#include "cknobled.h"

#include <gtest/gtest.h>

#include <QPropertyAnimation>

namespace {

TEST(CKnobLED, FrameTable)
{
    // Type 2 is dark at 64 and grows towards both ends, while type 3 is fullest at 64. An unknown
    // type or a position outside 0 to 127 gives frame 0.
    struct Case {
        int type;
        int value;
        int frame;
    } cases[] = {
        {0, 0, 0},   {0, 1, 1},   {0, 32, 1},  {0, 33, 2},  {0, 63, 2},  {0, 64, 3},   {0, 94, 3},
        {0, 95, 4},  {0, 126, 4}, {0, 127, 5}, {1, 0, 5},   {1, 64, 2},  {1, 127, 0},  {2, 0, 5},
        {2, 16, 4},  {2, 17, 3},  {2, 48, 2},  {2, 63, 1},  {2, 64, 0},  {2, 65, 1},   {2, 94, 2},
        {2, 110, 3}, {2, 126, 4}, {2, 127, 5}, {3, 0, 0},   {3, 40, 3},  {3, 64, 5},   {3, 100, 2},
        {3, 127, 0}, {4, 127, 0}, {-1, 64, 0}, {0, 128, 0}, {0, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKnobLED::ledFrame(c.type, c.value), c.frame) << "type " << c.type << " value " << c.value;
}

class Led : public ::testing::Test {
protected:
    Led()
    {
        mem.initialize(); // no unit
        led.setControllerID(1003);
        led.setMemAPI(&mem);
    }
    // Sets the type and the position in the model first, then refreshes the LED once, so that it
    // sees both together.
    void show(int type, int value)
    {
        mem.setParam(3, 1503, type);
        mem.setKnobValue(1003, value);
        led.updateFromParam();
    }
    // Declared before the LED, which keeps a pointer to it, and so destroyed after it.
    CMemAPIWrapper mem;
    CKnobLED led;
};

TEST_F(Led, AGrowingRingFadesTheHigherFrameInAndAShrinkingOneOut)
{
    QPropertyAnimation* fade = led.animation();
    EXPECT_EQ(fade->duration(), 200);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(fade->propertyName(), "alpha");

    show(0, 40); // frame 2
    show(0, 100); // frame 4
    EXPECT_EQ(led.knobValue(), 100);
    EXPECT_EQ(led.previousFrame(), 2);
    EXPECT_EQ(led.currentFrame(), 4);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->startValue().toInt(), 0);
    EXPECT_EQ(fade->endValue().toInt(), 255);

    show(0, 10); // frame 1
    EXPECT_EQ(led.previousFrame(), 4);
    EXPECT_EQ(led.currentFrame(), 1);
    EXPECT_EQ(fade->startValue().toInt(), 255);
    EXPECT_EQ(fade->endValue().toInt(), 0);
    // Jumps to the end of the 200 ms fade instead of waiting for it.
    fade->setCurrentTime(200);
    EXPECT_EQ(led.alpha(), 0);
}

TEST_F(Led, APositionThatKeepsTheFrameStartsNoFade)
{
    show(0, 40);
    // The first show() faded from frame 0 to 2. Stopping that fade means that a running state
    // later could only come from a new one.
    led.animation()->stop();
    show(0, 50); // still frame 2
    EXPECT_EQ(led.animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(led.previousFrame(), 0);
    EXPECT_EQ(led.currentFrame(), 2);
    // Another LED type changes the frame at the same position.
    show(2, 50);
    // At position 50 type 0 shows frame 2 and type 2 shows frame 1.
    EXPECT_EQ(led.currentFrame(), 1);
}

} // namespace

/*
 * Drives a CSpinButton with presses, wheel events, keys and a fake memory, and checks its value,
 * the picture row it draws and its two arrow halves. The Stepper helper holds the window, the
 * memory and the spin button, and finds the row by looking at what was drawn. Presses go through
 * the window so that Qt picks the half under the pointer, while wheel and move events are sent
 * straight to a widget. A short press steps at its release, so press() and release() belong
 * together. Tests that see a flash call checkUpdate() themselves instead of waiting for the timer.
 */
#include "conoffbutton.h"
#include "cspinbutton.h"
#include "widget_fixtures.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>

using namespace wtest;

namespace {

// The stepper is 13 x 30; its picture cells are 13 x 13, centred.
const QSize kCell(13, 13);
const QPoint kProbe(6, 15);

// The spin button is a child of host, which deletes it; the pointer kept here owns nothing.
struct Stepper {
    Host host;
    FakeMemory memory;
    CSpinButton* spin;

    Stepper(int minimum, int maximum, int value)
    {
        spin = new CSpinButton(&host);
        spin->setGeometry(50, 40, 13, 30);
        spin->setCombinedImage(statePicture(1, 5, kCell));
        // The range goes in before the value, because QAbstractSlider bounds a value to the range
        // it has at that moment: -3 set while the minimum is still 0 would become 0.
        spin->setRange(minimum, maximum);
        spin->setValue(value);
        spin->show();
        settle();
    }
    // Without this call the stepper works on its own value and no memory takes part.
    void bind(int id)
    {
        spin->setControllerID(id);
        spin->setMemAPI(&memory);
        spin->setPortName(kPort);
    }
    // Reads the row back from the drawn picture, so a missing repaint or a wrong cell shows up
    // even when imageRow() is right.
    int row() { return drawnRow(*spin, kProbe, 5); }
    // A real press and release through the window, so the half under the
    // pointer takes it.
    void press(QPoint local)
    {
        pointTo(spin, local);
        QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, spin->mapTo(&host, local));
    }
    void release(QPoint local)
    {
        QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, spin->mapTo(&host, local));
    }
    // delta is the vertical angle; 120 is one notch of a common wheel, and positive means away
    // from the user.
    void wheel(int delta)
    {
        QWheelEvent e(QPointF(kProbe), QPointF(spin->mapToGlobal(kProbe)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &e);
    }
};

TEST(CSpinButton, DefaultsAndHalves)
{
    Stepper s(0, 10, 0);
    // 0x84 is Qt::AlignVCenter (0x80) with Qt::AlignHCenter (0x04).
    EXPECT_EQ(int(s.spin->alignment()), 0x84);
    EXPECT_EQ(s.spin->property("imageCategories").toInt(), 1);
    // A negative count is refused and the old one stays.
    s.spin->setImageCategories(-1);
    EXPECT_EQ(s.spin->imageCategories(), 1);
    EXPECT_EQ(s.spin->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(s.spin->sizeHint(), QSize(16, 16));
    // With several base classes the CMemAPIProxy part can have another address than the object
    // itself, so the expected pointer is cast to that base before it becomes void*.
    EXPECT_EQ(s.spin->qt_metacast("CMemAPIProxy"), static_cast<void*>(static_cast<CMemAPIProxy*>(s.spin)));
    for (COnOffButton* half : {s.spin->upButton(), s.spin->downButton()}) {
        // Halves that took the focus would also take the keys meant for the stepper.
        EXPECT_EQ(half->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(half->autoRepeat());
        // The toolkit's repeat timing.
        EXPECT_EQ(half->autoRepeatDelay(), 300);
        EXPECT_EQ(half->autoRepeatInterval(), 100);
    }
    EXPECT_EQ(s.spin->upButton()->geometry(), QRect(0, 0, 13, 15));
    EXPECT_EQ(s.spin->downButton()->geometry(), QRect(0, 15, 13, 15));
    // Every resize places them again; an odd height gives the lower half the
    // extra line.
    s.spin->resize(13, 21);
    EXPECT_EQ(s.spin->upButton()->geometry(), QRect(0, 0, 13, 10));
    EXPECT_EQ(s.spin->downButton()->geometry(), QRect(0, 10, 13, 11));
}

// The picture row and the halves at and near the limits.
TEST(CSpinButton, RowsAndHalvesAtTheLimits)
{
    // Row 0 is the minimum, 1 a value between the limits, 4 the maximum. With equal limits, as in
    // 5..5, row 0 wins over row 4 and both halves are off. In 0..1 there is no value in between,
    // so row 1 does not occur.
    struct Case {
        int minimum, maximum, value;
        int row;
        bool up, down;
    };
    const Case cases[] = {
        {0, 10, 0, 0, true, false},  {0, 10, 1, 1, true, true},  {0, 10, 9, 1, true, true},
        {0, 10, 10, 4, false, true}, {0, 1, 1, 4, false, true},   {0, 1, 0, 0, true, false},
        {5, 5, 5, 0, false, false},  {-3, 3, -3, 0, true, false}, {-3, 3, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " = " << c.value);
        Stepper s(c.minimum, c.maximum, c.value);
        EXPECT_EQ(s.spin->imageRow(), c.row);
        EXPECT_EQ(s.row(), c.row);
        EXPECT_EQ(s.spin->upButton()->isEnabled(), c.up);
        EXPECT_EQ(s.spin->downButton()->isEnabled(), c.down);
    }
}

TEST(CSpinButton, OneStepFromTheMinimum)
{
    Stepper s(0, 10, 0);
    // The lower half was disabled at 0, so the step has to change the picture and enable that half
    // as well.
    s.spin->stepUp();
    EXPECT_EQ(s.spin->value(), 1);
    EXPECT_EQ(s.row(), 1);
    EXPECT_TRUE(s.spin->downButton()->isEnabled());

    // In 0..1 the same single step goes from one limit to the other, from row 0 straight to row 4.
    Stepper t(0, 1, 0);
    t.spin->stepUp();
    EXPECT_EQ(t.row(), 4);
    EXPECT_FALSE(t.spin->upButton()->isEnabled());
}

TEST(CSpinButton, ARangeChangeRedrawsTheLimitPicture)
{
    Stepper s(0, 10, 5);
    EXPECT_EQ(s.row(), 1);
    // The value stays 5, so no value change is reported; the new picture and the disabled half
    // must come from the range change itself.
    s.spin->setMaximum(5);
    EXPECT_EQ(s.row(), 4);
    EXPECT_FALSE(s.spin->upButton()->isEnabled());
}

TEST(CSpinButton, PressingAHalfShowsItAndReleasingSteps)
{
    Stepper s(0, 10, 5);
    s.press(QPoint(6, 3));
    EXPECT_TRUE(s.spin->upButton()->isDown());
    EXPECT_EQ(s.row(), 2);
    EXPECT_EQ(s.spin->value(), 5);
    s.release(QPoint(6, 3));
    EXPECT_EQ(s.spin->value(), 6);
    EXPECT_EQ(s.row(), 1);

    s.press(QPoint(6, 25));
    EXPECT_EQ(s.row(), 3);
    s.release(QPoint(6, 25));
    EXPECT_EQ(s.spin->value(), 5);
    EXPECT_EQ(s.row(), 1);
}

TEST(CSpinButton, InvertedControlsSwapTheHalves)
{
    Stepper s(0, 10, 5);
    // The upper half now steps down, 5 to 4, and a wheel turn upwards does the same, 4 to 3.
    s.spin->setInvertedControls(true);
    s.press(QPoint(6, 3));
    s.release(QPoint(6, 3));
    EXPECT_EQ(s.spin->value(), 4);
    s.wheel(120);
    EXPECT_EQ(s.spin->value(), 3);
}

// Holding a half repeats the step until the limit, where the half gives up.
TEST(CSpinButton, HoldingAHalfRepeatsUntilTheLimit)
{
    Stepper s(0, 4, 0);
    // The toolkit's 300 ms and 100 ms, shortened for the test.
    s.spin->upButton()->setAutoRepeatDelay(3);
    s.spin->upButton()->setAutoRepeatInterval(1);
    QSignalSpy changes(s.spin, &QAbstractSlider::valueChanged);
    s.press(QPoint(6, 3));
    QElapsedTimer clock;
    // The time limit ends the loop if the repeat never gets to 4, so a failure is reported instead
    // of a hang.
    clock.start();
    while (s.spin->value() < 4 && clock.elapsed() < 5000)
        QTest::qWait(2);
    EXPECT_EQ(s.spin->value(), 4);
    // One signal for each step from 0 to 4: none is skipped or doubled.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_FALSE(s.spin->upButton()->isEnabled());
    // The mouse button is still held here. The half must come up as it is disabled, or row 2 would
    // cover the limit picture.
    EXPECT_FALSE(s.spin->upButton()->isDown());
    EXPECT_EQ(s.row(), 4);
    QTest::qWait(10);
    s.release(QPoint(6, 3));
    EXPECT_EQ(s.spin->value(), 4);
}

TEST(CSpinButton, APressOnAHalfAtItsLimitStaysWithTheStepper)
{
    // Counts the presses that reach it. The override leaves the event accepted, so it travels no
    // further.
    struct Parent : QWidget {
        using QWidget::QWidget;
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    Host host;
    Parent parent(&host);
    parent.setGeometry(0, 0, 200, 200);
    parent.show();
    // Declared after its parent and so destroyed first; a parent that went first would try to
    // delete this stack object.
    CSpinButton spin(&parent);
    spin.setGeometry(10, 10, 13, 30);
    spin.setRange(0, 10);
    spin.setValue(10);
    spin.show();
    settle();
    // At the maximum the upper half is disabled; the press ends at the stepper.
    pointTo(&spin, QPoint(6, 3));
    // Through the window, so Qt chooses the receiver. The later press at (6, 25) is given to the
    // stepper directly, since the enabled lower half would take it otherwise.
    QTest::mousePress(host.windowHandle(), Qt::LeftButton, {}, spin.mapTo(&host, QPoint(6, 3)));
    QTest::mouseRelease(host.windowHandle(), Qt::LeftButton, {}, spin.mapTo(&host, QPoint(6, 3)));
    EXPECT_EQ(parent.presses, 0);
    EXPECT_EQ(spin.value(), 10);
    // Anywhere else a press reaching the stepper goes on to its parent.
    QTest::mousePress(&spin, Qt::LeftButton, {}, QPoint(6, 25));
    QTest::mouseRelease(&spin, Qt::LeftButton, {}, QPoint(6, 25));
    EXPECT_EQ(parent.presses, 1);
}

TEST(CSpinButton, WheelStepsShowThePressedHalfBriefly)
{
    // A wheel step has no release to end the pressed look, so a 100 ms single-shot timer does it
    // by way of checkUpdate(), which also has to stop the timer when called early.
    Stepper s(0, 10, 5);
    s.wheel(120);
    EXPECT_EQ(s.spin->value(), 6);
    EXPECT_EQ(s.row(), 2);
    EXPECT_TRUE(s.spin->flashTimer()->isActive());
    EXPECT_TRUE(s.spin->flashTimer()->isSingleShot());
    EXPECT_EQ(s.spin->flashTimer()->interval(), 100);
    // What the timer does when it runs out.
    s.spin->checkUpdate();
    EXPECT_EQ(s.row(), 1);
    EXPECT_FALSE(s.spin->flashTimer()->isActive());

    s.wheel(-360); // one step, whatever the size
    EXPECT_EQ(s.spin->value(), 5);
    EXPECT_EQ(s.row(), 3);
    s.spin->checkUpdate();

    // An angle of 0, as a purely sideways scroll has, is neither a step up nor a step down.
    s.wheel(0);
    EXPECT_EQ(s.spin->value(), 5);
    EXPECT_FALSE(s.spin->flashTimer()->isActive());
}

TEST(CSpinButton, WheelAtTheLimitDoesNothing)
{
    Stepper s(0, 10, 10);
    s.wheel(120);
    EXPECT_EQ(s.spin->value(), 10);
    EXPECT_EQ(s.row(), 4);
    EXPECT_FALSE(s.spin->flashTimer()->isActive());
    // Outside its rectangle the wheel is not the stepper's.
    s.spin->setValue(5);
    QWheelEvent outside(QPointF(6, 40), QPointF(s.spin->mapToGlobal(QPoint(6, 40))), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.spin, &outside);
    EXPECT_EQ(s.spin->value(), 5);
}

TEST(CSpinButton, KeyStepsFlashThenShowTheNewState)
{
    // flashRow is the row right after the key, after the one once checkUpdate() has run. Page Up
    // from 0 gives 5, row 2 and then 1. End from 0 gives 10 and row 4 both times, though the timer
    // runs there too.
    struct Case {
        Qt::Key key;
        int start, value, flashRow, after;
    };
    // A step onto a limit shows the limit picture at once.
    const Case cases[] = {
        {Qt::Key_Up, 5, 6, 2, 1},       {Qt::Key_Right, 5, 6, 2, 1},   {Qt::Key_PageUp, 0, 5, 2, 1},
        {Qt::Key_End, 0, 10, 4, 4},     {Qt::Key_Down, 5, 4, 3, 1},    {Qt::Key_Left, 5, 4, 3, 1},
        {Qt::Key_PageDown, 10, 5, 3, 1}, {Qt::Key_Home, 7, 0, 0, 0},   {Qt::Key_Up, 10, 10, 4, 4},
        {Qt::Key_Down, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " from " << c.start);
        Stepper s(0, 10, c.start);
        // Makes the page keys land on 5, between the limits, where the pressed picture can be
        // seen.
        s.spin->setPageStep(5);
        QTest::keyClick(s.spin, c.key);
        EXPECT_EQ(s.spin->value(), c.value);
        EXPECT_EQ(s.row(), c.flashRow);
        // Only a possible step flashes.
        EXPECT_EQ(s.spin->flashTimer()->isActive(), c.start != c.value);
        s.spin->checkUpdate();
        EXPECT_EQ(s.row(), c.after);
    }
}

TEST(CSpinButton, StepsReachTheMemory)
{
    Stepper s(0, 127, 0);
    s.memory.setOnline(true);
    s.bind(30);
    s.memory.params.setParameter(30, 64);
    s.memory.setParameter(30, 64); // shown
    EXPECT_EQ(s.spin->value(), 64);
    // Drops what the setup sent, so the count below covers the step alone.
    s.memory.sent.clear();

    s.press(QPoint(6, 3));
    s.release(QPoint(6, 3));
    EXPECT_EQ(s.memory.getParameter(30), 65);
    ASSERT_EQ(s.memory.sent.size(), 1u);
    EXPECT_EQ(s.memory.sent[0].port, kPort);
    EXPECT_EQ(s.memory.sent[0].id, 30);
    EXPECT_EQ(s.memory.sent[0].value, 65);

    // A refused send puts the stored value back.
    s.memory.sendResult = false;
    // Tries 66; the refusal must undo it in the memory and in the stepper.
    s.wheel(120);
    EXPECT_EQ(s.memory.getParameter(30), 65);
    EXPECT_EQ(s.spin->value(), 65);
}

// A view that shows other values lets go of a held arrow: the repeat stops,
// the release steps nothing, and moving over the half does not hold it again.
TEST(CSpinButton, LettingGoOfAHeldHalfEndsTheRepeat)
{
    // The maximum is far away, so it cannot be what ends the repeat.
    Stepper s(0, 100, 10);
    s.spin->upButton()->setAutoRepeatDelay(3);
    s.spin->upButton()->setAutoRepeatInterval(3);
    s.press(QPoint(6, 3));
    QElapsedTimer clock;
    clock.start();
    while (s.spin->value() < 12 && clock.elapsed() < 5000)
        QTest::qWait(2);
    ASSERT_GE(s.spin->value(), 12);

    s.spin->releaseHalves();
    // Read after letting go, because the repeat may have run past 12 during the last wait.
    const int held = s.spin->value();
    EXPECT_FALSE(s.spin->upButton()->isDown());
    EXPECT_EQ(s.row(), 1);
    // Ten repeat intervals, enough for a repeat that is still running to show.
    QTest::qWait(30);
    EXPECT_EQ(s.spin->value(), held);
    // The left button still counts as held. A plain QAbstractButton goes down again when such a
    // move enters it, which would start the stepping anew.
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 4), QPointF(s.spin->upButton()->mapToGlobal(QPoint(6, 4))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.spin->upButton(), &move);
    EXPECT_FALSE(s.spin->upButton()->isDown());
    QTest::qWait(30);
    s.release(QPoint(6, 3));
    EXPECT_EQ(s.spin->value(), held);

    // Nothing held: nothing happens; the next press steps as always.
    s.spin->releaseHalves();
    s.press(QPoint(6, 25));
    s.release(QPoint(6, 25));
    EXPECT_EQ(s.spin->value(), held - 1);
}

} // namespace

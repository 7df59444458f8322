// The image slider: its picture, its range, and the same relative drag as
// the text slider with its own step factors.
#include "cimageslider.h"
#include "ctextslider.h"
#include "widget_fixtures.h"

#include <QSignalSpy>

using namespace wtest;

namespace {

// One slider with four frames on a host widget that owns it. press(), move() and release() imitate
// the mouse.
struct Slider {
    Host host;
    CImageSlider* slider;

    Slider()
    {
        slider = new CImageSlider(&host);
        slider->setGeometry(60, 40, 60, 15);
        slider->setTotalImages(4);
        slider->show();
        settle();
    }
    // Repeats the integer rounding of the slider's own centre: 60 by 15 pixels give (29, 7). A
    // drag parks the cursor there.
    QPoint centre() const { return slider->mapToGlobal(QPoint((slider->width() - 1) / 2, (slider->height() - 1) / 2)); }
    void press(Qt::MouseButton button = Qt::LeftButton)
    {
        // The press lands off centre, so a test can see the cursor being moved to the centre.
        pointTo(slider, QPoint(5, 4));
        QTest::mousePress(slider, button, {}, QPoint(5, 4));
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(slider, button, {}, slider->mapFromGlobal(QCursor::pos()));
    }
    void move(int dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Every move is measured from the centre and the real cursor stays put, so dy is the step
        // of this one event, not a running total.
        const QPoint global = centre() + QPoint(0, dy);
        // Built by hand with the left button reported as held, whichever button press() used.
        QMouseEvent e(QEvent::MouseMove, QPointF(slider->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                      Qt::LeftButton, modifiers);
        QApplication::sendEvent(slider, &e);
    }
};

TEST(CImageSlider, StepFactors)
{
    // The ranges sit on both sides of each limit: 8 and 9, 16 and 17, 32 and 33, 999 and 1000.
    // Shift quarters the step up to 999; from 1000 it stays at 0.25 while the plain step jumps to
    // 10.
    struct Case {
        int range;
        double plain;
        double shifted;
    } cases[] = {
        {3, 0.125, 0.03125}, {8, 0.125, 0.03125}, {9, 0.25, 0.0625}, {16, 0.25, 0.0625}, {17, 0.5, 0.125},
        {32, 0.5, 0.125},    {33, 1.0, 0.25},     {999, 1.0, 0.25},  {1000, 10.0, 0.25}, {5000, 10.0, 0.25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CImageSlider::dragStepFactor(c.range, false), c.plain) << c.range;
        EXPECT_EQ(CImageSlider::dragStepFactor(c.range, true), c.shifted) << c.range;
        // The text slider's table, as it stands, gives the same steps.
        EXPECT_EQ(CTextSlider::dragStepFactor(c.range, false), c.plain) << c.range;
        EXPECT_EQ(CTextSlider::dragStepFactor(c.range, true), c.shifted) << c.range;
    }
}

TEST(CImageSlider, FramesAndRange)
{
    Slider s;
    EXPECT_EQ(s.slider->minimum(), 0);
    EXPECT_EQ(s.slider->maximum(), 3);
    // Zero and negative counts are ignored, and the four frames stay.
    s.slider->setTotalImages(0);
    s.slider->setTotalImages(-2);
    EXPECT_EQ(s.slider->totalImages(), 4);
    EXPECT_EQ(s.slider->maximum(), 3);
    EXPECT_EQ(s.slider->focusPolicy(), Qt::ClickFocus);

    s.slider->setImage(statePicture(1, 4, QSize(20, 5)));
    for (int v = 0; v < 4; ++v) {
        s.slider->setValue(v);
        EXPECT_EQ(drawnRow(*s.slider, QPoint(30, 7), 4), v);
    }
}

TEST(CImageSlider, DragStepsCarryTheRemainder)
{
    Slider s;
    QSignalSpy actions(s.slider, &QAbstractSlider::actionTriggered);
    s.press();
    EXPECT_TRUE(s.slider->isDragging());
    EXPECT_TRUE(s.slider->isSliderDown());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_EQ(QCursor::pos(), s.centre());
    s.move(-16); // 16 x 0.125
    EXPECT_EQ(s.slider->value(), 2);
    // A jump of two steps is reported as one action.
    EXPECT_EQ(actions.count(), 1);
    s.release();
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    s.slider->setValue(0);
    s.press();
    // 4 x 0.125 is half a step, so the value stays and the half is kept; the next 4 pixels
    // complete the step.
    s.move(-4);
    EXPECT_EQ(s.slider->value(), 0);
    s.move(-4);
    EXPECT_EQ(s.slider->value(), 1);
    s.move(30); // down, and no lower than 0
    EXPECT_EQ(s.slider->value(), 0);
    s.release();
}

TEST(CImageSlider, ARightButtonPressStartsNoDrag)
{
    Slider s;
    s.press(Qt::RightButton);
    EXPECT_TRUE(s.slider->isSliderDown());
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // If this were a drag, 40 x 0.125 would ask for five steps and the value would leave 0.
    s.move(-40);
    EXPECT_EQ(s.slider->value(), 0);
    s.release(Qt::RightButton);
    EXPECT_FALSE(s.slider->isSliderDown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(CImageSlider, WheelAndFocusLoss)
{
    Slider s;
    // A delta of 120 is one notch of an ordinary wheel, worth one step here.
    QWheelEvent up(QPointF(5, 5), QPointF(s.slider->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.slider, &up);
    EXPECT_EQ(s.slider->value(), 1);
    s.slider->setInvertedControls(true);
    // The same event now lowers the value, from 1 back to 0.
    QApplication::sendEvent(s.slider, &up);
    EXPECT_EQ(s.slider->value(), 0);

    s.press();
    // No release follows, so the loss of focus itself has to end the drag and give the cursor
    // back.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(s.slider, &out);
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_FALSE(s.slider->isSliderDown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

/*
 * Checks CTextSlider, which shows its value as text and changes it by dragging, wheel, keys or
 * typing, and CLineEdit, the line it opens for typing. During a drag the slider hides the pointer
 * and puts it back to its centre after a move, so the helper gives a move as a distance from the
 * centre, not from the last place. Typing runs from a double-click through the line edit to
 * Return, which sets the value, or to Escape, which drops the text. The CLineEdit tests use the
 * line alone, with a second widget to take the focus away. The pointer and the override cursor
 * belong to the whole application, so a test that starts a drag also ends it.
 */
#include "clineedit.h"
#include "ctextslider.h"
#include "widget_fixtures.h"

#include <QContextMenuEvent>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

using namespace wtest;

namespace {

// The slider is a child of host, which deletes it; the pointer kept here owns nothing.
struct Slider {
    Host host;
    FakeMemory memory;
    CTextSlider* slider;

    Slider(int minimum, int maximum, int value)
    {
        slider = new CTextSlider(&host);
        slider->setGeometry(60, 40, 64, 16);
        // The range goes in before the value: under the 0..99 that QAbstractSlider starts with, a
        // value of 120 would be cut to 99.
        slider->setRange(minimum, maximum);
        slider->setValue(value);
        slider->show();
        settle();
    }
    void bind(int id)
    {
        slider->setControllerID(id);
        slider->setMemAPI(&memory);
        slider->setPortName(kPort);
    }
    // For the 64 x 16 slider this is the local point (31, 7), since QRect::center() rounds down.
    QPoint centre() const { return slider->mapToGlobal(slider->rect().center()); }
    void press(Qt::MouseButton button = Qt::LeftButton, QPoint local = QPoint(10, 4))
    {
        // The slider goes by where the pointer really is, not by the position in the event; with
        // the pointer elsewhere the press would be dropped.
        pointTo(slider, local);
        QTest::mousePress(slider, button, {}, local);
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        // Released where the pointer is now, which after a drag is the slider's centre and not the
        // place of the press.
        QTest::mouseRelease(slider, button, {}, slider->mapFromGlobal(QCursor::pos()));
    }
    // One move of the held left button, dy pixels below the centre.
    void move(int dy, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Counted from the centre because the slider puts the pointer back there; a negative dy is
        // upwards and raises the value.
        const QPoint global = centre() + QPoint(0, dy);
        QMouseEvent e(QEvent::MouseMove, QPointF(slider->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                      Qt::LeftButton, modifiers);
        // The event alone carries the movement. The real pointer stays where it is, so the slider
        // must take the distance from the event.
        QApplication::sendEvent(slider, &e);
    }
    void wheel(int delta)
    {
        QWheelEvent e(QPointF(5, 5), QPointF(slider->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &e);
    }
    // Works with the pointer over the slider, as a press does; with direct edit on, the left
    // button opens the line edit.
    void doubleClick(Qt::MouseButton button = Qt::LeftButton)
    {
        pointTo(slider, QPoint(10, 4));
        // The second press of a double-click, and its release.
        QTest::mouseDClick(slider, button, {}, QPoint(10, 4));
        QTest::mouseRelease(slider, button, {}, QPoint(10, 4));
    }
    // The text is selected when an edit begins, so the typed text replaces it. The end key decides
    // the outcome: Return takes the text over, Escape drops it.
    void type(const QString& text, Qt::Key end = Qt::Key_Return)
    {
        QTest::keyClicks(slider->lineEdit(), text);
        QTest::keyClick(slider->lineEdit(), end);
    }
};

// Qt::CustomCursor stands for no override cursor; the tests look for the blank and the wait
// cursor, so it cannot be mistaken for either.
Qt::CursorShape overrideShape()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::CustomCursor;
}

TEST(CTextSlider, DefaultsAndProperties)
{
    CTextSlider slider;
    // 0x81 is Qt::AlignVCenter (0x80) with Qt::AlignLeft (0x01).
    EXPECT_EQ(int(slider.alignment()), 0x81);
    EXPECT_EQ(slider.format(), QStringLiteral("%.0f"));
    EXPECT_EQ(slider.offset(), 0.0);
    EXPECT_EQ(slider.multiplier(), 1.0);
    EXPECT_FALSE(slider.directEdit());
    // Compared with a fresh QLineEdit, so the test holds whatever limit Qt has by default.
    EXPECT_EQ(slider.editMaxLength(), QLineEdit().maxLength());
    EXPECT_EQ(slider.editInputMask(), QString());
    EXPECT_EQ(slider.editValidatorRegExp(), QString());
    EXPECT_EQ(slider.property("controllerID").toInt(), 0);
    EXPECT_EQ(slider.textColor(), QColor(0, 0, 0, 255));
    EXPECT_EQ(slider.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(slider.sizeHint(), QSize(64, 16));
    EXPECT_EQ(slider.minimumSizeHint(), QSize(0, 0));
    // Asking for the line edit makes it if there is none yet, so it exists here without an edit
    // ever having begun.
    ASSERT_NE(slider.lineEdit(), nullptr);
    EXPECT_TRUE(slider.lineEdit()->isHidden());
    EXPECT_EQ(slider.lineEdit()->parentWidget(), &slider);
    // DoubleBuffer and CMemAPIProxy are separate base parts with addresses of their own, so each
    // name must give the pointer to its own part.
    EXPECT_EQ(slider.qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(&slider)));
    EXPECT_EQ(slider.qt_metacast("CMemAPIProxy"), static_cast<void*>(static_cast<CMemAPIProxy*>(&slider)));
    // The alignment goes to the edit line as well.
    slider.setProperty("alignment", QVariant::fromValue(Qt::Alignment(Qt::AlignCenter)));
    EXPECT_EQ(slider.lineEdit()->alignment(), Qt::AlignCenter);
}

// The factor is the number of steps per pixel: 1/8 up to a range of 8, 1/4 up to 16, 1/2 up to 32,
// then 1, and 10 from 1000 on. Shift takes a quarter of it, but for 2000 it gives 0.25 and not
// 2.5, so a large range can still be set finely.
TEST(CTextSlider, DragStepFactors)
{
    struct Case {
        int range;
        bool shift;
        double factor;
    };
    const Case cases[] = {
        {0, false, 0.125},  {8, false, 0.125},   {9, false, 0.25},  {16, false, 0.25}, {17, false, 0.5},
        {32, false, 0.5},   {33, false, 1.0},    {999, false, 1.0}, {1000, false, 10}, {2000, false, 10},
        {8, true, 0.03125}, {16, true, 0.0625},  {32, true, 0.125}, {127, true, 0.25}, {2000, true, 0.25},
    };
    // The factors are powers of two or whole numbers, which a double holds exactly, so plain
    // equality will do.
    for (const Case& c : cases)
        EXPECT_EQ(CTextSlider::dragStepFactor(c.range, c.shift), c.factor) << c.range << " " << c.shift;
}

// Real drags: the value follows the pointer's vertical movement, up raises it.
TEST(CTextSlider, DraggingChangesTheValuePerPixel)
{
    // The minimum is 0, so maximum is also the range that picks the factor. For 0..15 it is 0.25:
    // 8 pixels up make 2 steps, 5 to 7. With Shift it is 0.0625, and 16 pixels make 1 step, 5 to
    // 6.
    struct Case {
        int maximum, start, pixels;
        bool shift;
        int value;
    };
    const Case cases[] = {
        {127, 60, -10, false, 70},   // one step per pixel
        {127, 60, 4, false, 56},
        {15, 5, -8, false, 7},       // one step per four pixels
        {5, 1, -8, false, 2},        // one step per eight pixels
        {32, 10, -8, false, 14},     // one step per two pixels
        {2000, 100, -3, false, 130}, // ten steps per pixel
        {2000, 100, -8, true, 102},  // a quarter step per pixel with Shift
        {127, 60, -8, true, 62},
        {15, 5, -16, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "0.." << c.maximum << " by " << c.pixels << (c.shift ? " shift" : ""));
        Slider s(0, c.maximum, c.start);
        QSignalSpy actions(s.slider, &QAbstractSlider::actionTriggered);
        s.press();
        s.move(c.pixels, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(s.slider->value(), c.value);
        // One move is one action, however many steps it makes. The assertion also guards the read
        // of the first entry below.
        ASSERT_EQ(actions.count(), 1);
        // A drag reports SliderMove, while typed entry reports SliderNoAction, so a listener can
        // tell the two apart.
        EXPECT_EQ(actions.at(0).at(0).toInt(), int(QAbstractSlider::SliderMove));
        s.release();
    }
}

TEST(CTextSlider, SlowMovementIsNotLost)
{
    // With a range of 5 a pixel is 1/8 step. Seven moves add up to 7/8 and still show 0, the
    // eighth completes the step. The slider has to keep the fraction between moves; if it were
    // dropped each time, a slow drag would never get anywhere.
    Slider s(0, 5, 0);
    s.press();
    for (int i = 0; i < 7; ++i) {
        s.move(-1);
        EXPECT_EQ(s.slider->value(), 0);
    }
    s.move(-1);
    EXPECT_EQ(s.slider->value(), 1);
    // And back down.
    for (int i = 0; i < 8; ++i)
        s.move(1);
    EXPECT_EQ(s.slider->value(), 0);
    s.release();
}

TEST(CTextSlider, DraggingBeyondTheRangeStopsAtTheLimit)
{
    Slider s(0, 127, 120);
    QSignalSpy actions(s.slider, &QAbstractSlider::actionTriggered);
    s.press();
    // 120 + 20 would be 140 and is cut to 127. The next move upwards changes nothing and so
    // reports no action either.
    s.move(-20);
    EXPECT_EQ(s.slider->value(), 127);
    EXPECT_EQ(actions.count(), 1);
    s.move(-5);
    EXPECT_EQ(s.slider->value(), 127);
    EXPECT_EQ(actions.count(), 1);
    // A move reported at the centre (the pointer put back) does nothing.
    s.move(0);
    EXPECT_EQ(actions.count(), 1);
    s.release();
}

TEST(CTextSlider, TheDragHidesAndHoldsThePointer)
{
    Slider s(0, 127, 10);
    QSignalSpy pressed(s.slider, &QAbstractSlider::sliderPressed);
    // Kept for the end: the release has to bring the pointer back to exactly this place.
    const QPoint pressAt = s.slider->mapToGlobal(QPoint(3, 2));
    s.press(Qt::LeftButton, QPoint(3, 2));
    EXPECT_TRUE(s.slider->isSliderDown());
    EXPECT_TRUE(s.slider->isDragging());
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(s.slider->testAttribute(Qt::WA_UnderMouse));
    EXPECT_EQ(overrideShape(), Qt::BlankCursor);
    EXPECT_EQ(QCursor::pos(), s.centre());
    s.move(-7);
    EXPECT_EQ(QCursor::pos(), s.centre());
    // Lets events from putting the pointer back arrive; they must not count as movement, so the
    // value at the end is 10 + 7 = 17.
    settle();
    s.release();
    EXPECT_FALSE(s.slider->isSliderDown());
    EXPECT_FALSE(s.slider->isDragging());
    // No override cursor at all may be left, or the pointer would stay hidden in the whole
    // application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QCursor::pos(), pressAt);
    EXPECT_EQ(s.slider->value(), 17);
}

// The whole way through the window: the moves the slider makes itself when
// it puts the pointer back arrive too, and change nothing.
TEST(CTextSlider, DragThroughTheWindow)
{
    Slider s(0, 127, 10);
    QWindow* window = s.host.windowHandle();
    const QPoint local = s.slider->mapTo(&s.host, QPoint(10, 4));
    pointTo(s.slider, QPoint(10, 4));
    QTest::mousePress(window, Qt::LeftButton, {}, local);
    settle();
    EXPECT_TRUE(s.slider->isDragging());
    // In the host's coordinates, because the moves below are given to the window and not to the
    // slider.
    const QPoint centre = s.host.mapFromGlobal(s.centre());
    // The offscreen desktop drops a move to where the last one went, so the
    // steps differ.
    for (int dy : {4, 5, 4}) {
        QTest::mouseMove(window, centre - QPoint(0, dy));
        EXPECT_EQ(QCursor::pos(), s.centre());
        settle();
    }
    // 10 + 4 + 5 + 4: each move counts from the centre, and the way back to it takes nothing away
    // again.
    EXPECT_EQ(s.slider->value(), 23);
    EXPECT_EQ(QCursor::pos(), s.centre());
    QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
    settle();
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_EQ(QCursor::pos(), s.slider->mapToGlobal(QPoint(10, 4)));
    EXPECT_EQ(s.slider->value(), 23);
}

TEST(CTextSlider, OtherButtonsSetItDownWithoutADrag)
{
    Slider s(0, 127, 10);
    // Somebody else's busy cursor stays where it is.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    s.press(Qt::RightButton);
    EXPECT_TRUE(s.slider->isSliderDown());
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    // The move reports the left button as held, yet without a drag begun by a left press it
    // changes nothing.
    s.move(-10);
    EXPECT_EQ(s.slider->value(), 10);
    s.release(Qt::RightButton);
    EXPECT_FALSE(s.slider->isSliderDown());
    // Override cursors form a stack. A release that took one off without having put one on would
    // remove this wait cursor.
    EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    // Takes off the test's own cursor; an empty stack afterwards shows that the slider left
    // nothing on it.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(CTextSlider, APressWithThePointerOutsideIsDropped)
{
    Slider s(0, 127, 10);
    // The slider covers x 0 to 63. The event below still says (10, 4), which is inside, so the
    // pointer's place alone makes the slider drop the press.
    pointTo(s.slider, QPoint(64, 4)); // one past the right edge
    QTest::mousePress(s.slider, Qt::LeftButton, {}, QPoint(10, 4));
    EXPECT_FALSE(s.slider->isSliderDown());
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseRelease(s.slider, Qt::LeftButton, {}, QPoint(10, 4));
}

TEST(CTextSlider, LosingTheFocusEndsTheDrag)
{
    Slider s(0, 127, 10);
    // Declared after the Slider and so destroyed before the host, its parent, which would
    // otherwise try to delete a stack object.
    QLineEdit other(&s.host);
    other.setGeometry(0, 100, 50, 20);
    other.show();
    s.press();
    // The press has to bring the focus first, or there would be none to lose below.
    ASSERT_TRUE(s.slider->hasFocus());
    s.move(-2);
    other.setFocus();
    settle();
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_FALSE(s.slider->isSliderDown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The pointer stays at the centre.
    EXPECT_EQ(QCursor::pos(), s.centre());
    // The release that comes after the drag has ended finds nothing to do; the value stays at 10 +
    // 2.
    QTest::mouseRelease(s.slider, Qt::LeftButton, {}, QPoint(10, 4));
    EXPECT_EQ(s.slider->value(), 12);
}

TEST(CTextSlider, TheWheelTakesTheFocusAndStepsOnce)
{
    Slider s(0, 127, 10);
    s.slider->setSingleStep(2);
    // 360 is three notches but counts as one single step of 2, and -15, a fraction of a notch, as
    // a whole one. The sign alone matters, and 0 is no step.
    s.wheel(360);
    EXPECT_TRUE(s.slider->hasFocus());
    EXPECT_EQ(s.slider->value(), 12);
    s.wheel(-15);
    EXPECT_EQ(s.slider->value(), 10);
    s.wheel(0);
    EXPECT_EQ(s.slider->value(), 10);
    s.slider->setInvertedControls(true);
    // With inverted controls a turn upwards lowers the value, 10 to 8.
    s.wheel(120);
    EXPECT_EQ(s.slider->value(), 8);
}

TEST(CTextSlider, KeysAreTheSlidersOwn)
{
    Slider s(0, 127, 10);
    // Page Up then goes from 11 to 23, which could not be mistaken for a single step.
    s.slider->setPageStep(12);
    s.slider->setFocus();
    QTest::keyClick(s.slider, Qt::Key_Up);
    EXPECT_EQ(s.slider->value(), 11);
    QTest::keyClick(s.slider, Qt::Key_PageUp);
    EXPECT_EQ(s.slider->value(), 23);
    QTest::keyClick(s.slider, Qt::Key_End);
    EXPECT_EQ(s.slider->value(), 127);
    QTest::keyClick(s.slider, Qt::Key_Home);
    EXPECT_EQ(s.slider->value(), 0);
}

TEST(CTextSlider, ShowsTheFormattedValue)
{
    // The shown number is made from the value, the multiplier and the offset: 7 * 0.5 gives 3.5,
    // 15 + 1 gives 16, and 64 - 64 with a forced sign gives +0.
    struct Case {
        const char* format;
        double offset, multiplier;
        int value;
        const char* text;
    };
    // %% prints a percent sign and takes no argument, so it is allowed beside the one number. %*f
    // would take its width from a further int and %s would read a pointer; with neither passed,
    // such formats must not reach the formatting.
    const Case cases[] = {
        {"%.0f", 0, 1, 42, "42"},      {"%.0f", 1, 1, 0, "1"},           {"%.1f", 0, 0.5, 7, "3.5"},
        {"%5.2f%%", 0, 1, 42, "42.00%"}, {"Ch %.0f", 1, 1, 15, "Ch 16"},  {"%+.0f", -64, 1, 64, "+0"},
        // Formats that would read anything but the one double show the number.
        {"%s", 0, 1, 42, "42"},        {"%.0f %d", 0, 1, 42, "42"},      {"%*f", 0, 1, 42, "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Slider s(0, 127, c.value);
        s.slider->setFormat(QString::fromLatin1(c.format));
        s.slider->setOffset(c.offset);
        s.slider->setMultiplier(c.multiplier);
        drawn(*s.slider);
        EXPECT_EQ(s.slider->displayText().trimmed(), QString::fromLatin1(c.text));
    }
}

TEST(CTextSlider, DrawsTheTextInItsColourAndNothingWhileEditing)
{
    Slider s(0, 127, 88);
    s.slider->setTextColor(QColor(255, 0, 0));
    s.slider->setAlignment(Qt::AlignCenter);
    QImage image = drawn(*s.slider);
    // Counts pure red pixels only. Smoothed glyph edges can be blends of red, so one exact match
    // is enough.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            red += image.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_GT(red, 0);
    s.slider->setDirectEdit(true);
    s.doubleClick();
    image = drawn(*s.slider);
    // Alpha 0 means that the slider painted nothing, so its own text cannot show behind the line
    // edit. The assertion stops at the first wrong pixel instead of reporting one after the other.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
}

TEST(CTextSlider, DirectEntryWithAnOffset)
{
    Slider s(0, 15, 0);
    s.bind(12);
    s.memory.setOnline(true);
    s.slider->setDirectEdit(true);
    // The stored value and the shown one now differ by 1: 0 is shown as 1, and a typed 16 has to
    // be stored as 15.
    s.slider->setOffset(1);
    s.slider->setMultiplier(1);
    s.slider->setEditMaxLength(3);
    settle();
    EXPECT_EQ(s.slider->displayText(), QStringLiteral("1"));

    QSignalSpy actions(s.slider, &QAbstractSlider::actionTriggered);
    QSignalSpy started(s.slider->lineEdit(), &CLineEdit::started);
    s.doubleClick();
    CLineEdit* line = s.slider->lineEdit();
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->geometry(), s.slider->rect());
    EXPECT_EQ(line->text(), QStringLiteral("1"));
    // With the old text selected, the first key typed replaces it.
    EXPECT_EQ(line->selectedText(), QStringLiteral("1"));
    EXPECT_EQ(line->maxLength(), 3);
    EXPECT_TRUE(line->hasFocus());
    EXPECT_EQ(started.count(), 1);
    // With a whole multiplier and offset the line takes whole numbers; a multiplier such as 0.5
    // brings a QDoubleValidator instead.
    EXPECT_NE(qobject_cast<const QIntValidator*>(line->validator()), nullptr);

    s.type(QStringLiteral("16"));
    EXPECT_EQ(s.slider->value(), 15);
    EXPECT_TRUE(line->isHidden());
    // The focus goes back to the slider, so its keys work right after the entry.
    EXPECT_TRUE(s.slider->hasFocus());
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).toInt(), int(QAbstractSlider::SliderNoAction));
    EXPECT_EQ(s.memory.getParameter(12), 15);
    // Return also makes the line lose the focus, which is another way to accept; the entry must
    // still be sent just once.
    ASSERT_EQ(s.memory.sent.size(), 1u);
    EXPECT_EQ(s.memory.sent[0].value, 15);
    settle();
    EXPECT_EQ(s.slider->displayText(), QStringLiteral("16"));
}

TEST(CTextSlider, DirectEntryWithAFractionalMultiplier)
{
    // Typing reverses the display: 3.5 / 0.5 = 7, and 3.7 / 0.5 = 7.4 is cut to 7. In doubles 0.3
    // / 0.1 comes out just below 3 and 1.2 / 0.1 just below 12, so plain cutting would give 2 and
    // 11; the conversion has to allow for that. 1e30 / 0.5 fits no int and must be bounded to
    // 0..127 before it becomes one.
    struct Case {
        double multiplier;
        const char* format;
        const char* typed;
        int value;
    };
    const Case cases[] = {
        {0.5, "%.1f", "3.5", 7},
        {0.5, "%.1f", "3.7", 7},   // truncated towards zero
        {0.1, "%.1f", "0.3", 3},   // the shown value typed back gives the same value
        {0.1, "%.1f", "1.2", 12},
        {0.5, "%.1f", "1e30", 127}, // any size stays inside the range
        {0.5, "%.1f", "-1e30", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Slider s(0, 127, 0);
        s.slider->setDirectEdit(true);
        s.slider->setMultiplier(c.multiplier);
        s.slider->setFormat(QString::fromLatin1(c.format));
        settle();
        s.doubleClick();
        EXPECT_NE(qobject_cast<const QDoubleValidator*>(s.slider->lineEdit()->validator()), nullptr);
        s.type(QString::fromLatin1(c.typed));
        EXPECT_EQ(s.slider->value(), c.value);
        EXPECT_TRUE(s.slider->lineEdit()->isHidden());
    }
}

TEST(CTextSlider, EscapeLeavesTheValue)
{
    Slider s(0, 127, 40);
    s.slider->setDirectEdit(true);
    settle();
    QSignalSpy aborted(s.slider->lineEdit(), &CLineEdit::aborted);
    QSignalSpy actions(s.slider, &QAbstractSlider::actionTriggered);
    s.doubleClick();
    // The typed 99 must not leave a trace: the line shows 40 again, the value stays and no action
    // is reported.
    s.type(QStringLiteral("99"), Qt::Key_Escape);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(s.slider->lineEdit()->text(), QStringLiteral("40"));
    EXPECT_EQ(s.slider->value(), 40);
    // The flag outlasts the edit, so it can be asked for after the line is hidden.
    EXPECT_TRUE(s.slider->isAborted());
    EXPECT_TRUE(s.slider->lineEdit()->isHidden());
    EXPECT_TRUE(s.slider->hasFocus());
    EXPECT_EQ(actions.count(), 0);
}

TEST(CTextSlider, TheLineEditIsMadeAtTheFirstEditWithWhatWasSetBefore)
{
    Slider s(0, 127, 40);
    // At this point there is no line edit to take the alignment and colour, so the slider has to
    // keep them and hand them over when it makes one.
    s.slider->setDirectEdit(true);
    s.slider->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    s.slider->setEditTextColor(QColor(10, 20, 30));
    settle();
    // Drawing and setting up never make one: most sliders are never typed into.
    (void)drawn(*s.slider);
    // Looks for the child directly, because lineEdit() would make the very object whose absence is
    // checked.
    EXPECT_EQ(s.slider->findChild<CLineEdit*>(), nullptr);
    EXPECT_FALSE(s.slider->isEditing());
    s.doubleClick();
    CLineEdit* line = s.slider->findChild<CLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line, s.slider->lineEdit());
    EXPECT_TRUE(s.slider->isEditing());
    EXPECT_EQ(line->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(line->palette().color(QPalette::Text), QColor(10, 20, 30));
    EXPECT_EQ(line->text(), QStringLiteral("40"));
    // Colour changes reach the line edit once it exists.
    s.slider->setEditTextColor(QColor(200, 100, 0));
    EXPECT_EQ(line->palette().color(QPalette::Text), QColor(200, 100, 0));
    QTest::keyClick(line, Qt::Key_Escape);
    EXPECT_FALSE(s.slider->isEditing());
    // Setting things and ending the edit went on with the same line edit and made no second one.
    EXPECT_EQ(s.slider->findChildren<CLineEdit*>().size(), 1);
}

TEST(CTextSlider, DoubleClicksThatOpenNoEditor)
{
    Slider s(0, 127, 40);
    settle();
    // The helper's lineEdit() checks here are for hidden and not for absent, since asking for the
    // line makes it.
    s.doubleClick(); // direct edit off
    EXPECT_TRUE(s.slider->lineEdit()->isHidden());
    s.slider->setDirectEdit(true);
    s.doubleClick(Qt::RightButton);
    EXPECT_TRUE(s.slider->lineEdit()->isHidden());
    pointTo(s.slider, QPoint(10, 20)); // pointer below the slider
    QTest::mouseDClick(s.slider, Qt::LeftButton, {}, QPoint(10, 4));
    QTest::mouseRelease(s.slider, Qt::LeftButton, {}, QPoint(10, 4));
    EXPECT_TRUE(s.slider->lineEdit()->isHidden());
}

TEST(CTextSlider, EditsReachTheMemory)
{
    Slider s(0, 127, 0);
    s.bind(21);
    s.memory.setOnline(true);
    // The memory tells the slider about the new value, which brings it to 50 without any user
    // action.
    s.memory.setParameter(21, 50);
    EXPECT_EQ(s.slider->value(), 50);
    // Leaves the list empty, so what is counted below comes from the drag.
    s.memory.sent.clear();

    s.press();
    // One move of three pixels is one change of value, and so one store and one send.
    s.move(-3);
    s.release();
    EXPECT_EQ(s.memory.getParameter(21), 53);
    ASSERT_EQ(s.memory.sent.size(), 1u);
    EXPECT_EQ(s.memory.sent[0].port, kPort);
    EXPECT_EQ(s.memory.sent[0].type, 3);
    EXPECT_EQ(s.memory.sent[0].id, 21);

    // Offline: stored only.
    s.memory.setOnline(false);
    s.wheel(120);
    EXPECT_EQ(s.memory.getParameter(21), 54);
    EXPECT_EQ(s.memory.sent.size(), 1u);

    // A refused send: back to the stored value, with either kind of memory.
    s.memory.setOnline(true);
    s.memory.sendResult = false;
    // Tries 55; the refusal returns both the memory and the slider to 54.
    s.wheel(120);
    EXPECT_EQ(s.memory.getParameter(21), 54);
    EXPECT_EQ(s.slider->value(), 54);
    // The memory no longer reports what is stored, so the slider cannot rely on being told about
    // the old value and has to show 54 by itself.
    s.memory.notifyOnStore = false;
    s.wheel(-120);
    EXPECT_EQ(s.memory.getParameter(21), 54);
    EXPECT_EQ(s.slider->value(), 54);
}

// A view that shows other values ends the slider's drag and drops its typed
// text: what comes after changes nothing.
TEST(CTextSlider, EndingTheEditStopsTheDragAndDropsTheTypedText)
{
    Slider s(0, 127, 10);
    s.bind(21);
    s.memory.setOnline(true);
    s.memory.setParameter(21, 10);
    s.memory.sent.clear();

    s.press();
    s.move(-2);
    ASSERT_EQ(s.slider->value(), 12);
    // Ends the drag but keeps what it has reached: the value stays 12 and does not go back to 10.
    s.slider->endEdit();
    EXPECT_FALSE(s.slider->isDragging());
    EXPECT_FALSE(s.slider->isSliderDown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The button still counts as held, but the drag is over. Neither this move nor the release may
    // change the value.
    s.move(-3);
    s.release();
    EXPECT_EQ(s.slider->value(), 12);

    s.slider->setDirectEdit(true);
    s.doubleClick();
    ASSERT_TRUE(s.slider->isEditing());
    QTest::keyClicks(s.slider->lineEdit(), "99");
    s.slider->endEdit();
    EXPECT_FALSE(s.slider->isEditing());
    EXPECT_TRUE(s.slider->isAborted());
    // Return and the loss of focus are the two ways to accept a text. After endEdit() neither may
    // bring the 99 into the value or the memory.
    QTest::keyClick(s.slider->lineEdit(), Qt::Key_Return);
    s.slider->lineEdit()->clearFocus();
    EXPECT_EQ(s.slider->value(), 12);
    EXPECT_EQ(s.memory.getParameter(21), 12);
    // The one entry comes from the drag to 12.
    EXPECT_EQ(s.memory.sent.size(), 1u);

    // Nothing under way: nothing happens, and the next drag works.
    s.slider->endEdit();
    s.press();
    s.move(-1);
    s.release();
    EXPECT_EQ(s.slider->value(), 13);
}

// ---------------------------------------------------------------- CLineEdit

struct Line {
    Host host;
    // A member that gets host as its parent. It is declared after host and so destroyed first; the
    // other way round host would try to delete it.
    QWidget other;
    CLineEdit* line;
    std::vector<int> parentKeys;

    Line()
    {
        // On the heap and owned by host, unlike the widget beside it.
        line = new CLineEdit(&host);
        line->setGeometry(10, 10, 80, 16);
        line->show();
        other.setParent(&host);
        other.setFocusPolicy(Qt::StrongFocus);
        other.setGeometry(10, 50, 80, 16);
        other.show();
        settle();
    }
};

TEST(CLineEdit, Defaults)
{
    CLineEdit line;
    EXPECT_EQ(line.focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(line.hasFrame());
    EXPECT_EQ(line.validatorRegExp(), QString());
    EXPECT_FALSE(line.endTrim());
    EXPECT_EQ(line.validator(), nullptr);
    EXPECT_EQ(line.property("controllerID").toInt(), 0);
    EXPECT_EQ(line.qt_metacast("CMemAPIProxy"), static_cast<void*>(static_cast<CMemAPIProxy*>(&line)));
}

TEST(CLineEdit, ReturnAcceptsOnceAndTrims)
{
    Line l;
    l.line->setEndTrim(true);
    QSignalSpy started(l.line, &CLineEdit::started);
    QSignalSpy accepted(l.line, &CLineEdit::accepted);
    // Getting the focus is what begins an edit and emits started().
    l.line->setFocus();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(l.line->isEditing());
    // A typed tab would move the focus; the text holds one all the same.
    l.line->insert(QStringLiteral("12 \t "));
    // The trim at the end takes the whole run of spaces and tabs, not just the last character.
    QTest::keyClick(l.line, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(l.line->text(), QStringLiteral("12"));
    // Return gives up the focus, and losing the focus accepts too. The count of 1 shows that the
    // second way finds the edit already over.
    EXPECT_FALSE(l.line->hasFocus());
    EXPECT_FALSE(l.line->isEditing());
    // Outside an edit accept() does nothing, so it cannot report the same text twice.
    l.line->accept();
    EXPECT_EQ(accepted.count(), 1);
}

TEST(CLineEdit, EscapePutsTheOldTextBack)
{
    Line l;
    l.line->setText(QStringLiteral("abc"));
    QSignalSpy aborted(l.line, &CLineEdit::aborted);
    QSignalSpy accepted(l.line, &CLineEdit::accepted);
    l.line->setFocus();
    // Changes the text first; otherwise putting the old one back could not be told from leaving it
    // alone.
    QTest::keyClicks(l.line, QStringLiteral("xyz"));
    QTest::keyClick(l.line, Qt::Key_Escape);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_EQ(l.line->text(), QStringLiteral("abc"));
    EXPECT_FALSE(l.line->hasFocus());
    // abort() outside an edit does nothing.
    l.line->abort();
    EXPECT_EQ(aborted.count(), 1);
}

TEST(CLineEdit, LeavingAcceptsAcceptableTextAndAbortsTheRest)
{
    Line l;
    // The pattern wants at least one digit. An empty line may stand while typing but is not
    // acceptable when the line is left.
    l.line->setValidatorRegExp(QStringLiteral("[0-9]+"));
    l.line->setText(QStringLiteral("5"));
    QSignalSpy aborted(l.line, &CLineEdit::aborted);
    QSignalSpy accepted(l.line, &CLineEdit::accepted);

    // Left unchanged: accepted all the same.
    l.line->setFocus();
    l.other.setFocus();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(l.line->isEditing());

    l.line->setFocus();
    // Puts the cursor behind the 5, so that Backspace has something to delete.
    QTest::keyClick(l.line, Qt::Key_End);
    QTest::keyClick(l.line, Qt::Key_Backspace);
    EXPECT_EQ(l.line->text(), QString());
    // Leaving with the empty text aborts the edit, which brings back the 5 from before it.
    l.other.setFocus();
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(l.line->text(), QStringLiteral("5"));

    l.line->setFocus();
    // Typed behind the restored 5, which gives 57, an acceptable text.
    QTest::keyClicks(l.line, QStringLiteral("7"));
    l.other.setFocus();
    EXPECT_EQ(accepted.count(), 2);
    EXPECT_EQ(l.line->text(), QStringLiteral("57"));

    // Once more without a change.
    l.line->setFocus();
    // The edits before must have left the line ready for another one, whether they were accepted
    // or aborted.
    EXPECT_TRUE(l.line->isEditing());
    l.other.setFocus();
    EXPECT_FALSE(l.line->isEditing());
    EXPECT_EQ(accepted.count(), 3);
}

TEST(CLineEdit, ValidatorFromThePattern)
{
    Line l;
    l.line->setValidatorRegExp(QStringLiteral("[a-c]+"));
    EXPECT_NE(qobject_cast<const QRegularExpressionValidator*>(l.line->validator()), nullptr);
    l.line->setFocus();
    // The d is refused as it is typed, and the c after it still goes in.
    QTest::keyClicks(l.line, QStringLiteral("abdc"));
    EXPECT_EQ(l.line->text(), QStringLiteral("abc"));
    // An empty pattern takes the validator away, so any text is acceptable again.
    l.line->setValidatorRegExp(QString());
    EXPECT_EQ(l.line->validator(), nullptr);
    // Case counts.
    l.line->setValidatorRegExp(QStringLiteral("a+"));
    l.line->clear();
    QTest::keyClicks(l.line, QStringLiteral("aA"));
    EXPECT_EQ(l.line->text(), QStringLiteral("a"));
}

TEST(CLineEdit, NoKeyPressReachesTheParent)
{
    // Counts the key presses passed up to it. A plain QLineEdit ignores keys it has no use for,
    // such as F5 or Up, and Qt then offers them to the parent.
    struct Parent : QWidget {
        using QWidget::QWidget;
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    };
    Host host;
    Parent parent(&host);
    parent.setGeometry(0, 0, 200, 100);
    parent.show();
    CLineEdit line(&parent);
    line.show();
    line.setFocus();
    // The first Escape ends the edit, the second arrives when none is running; neither may go on
    // to the parent.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_F5, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Escape, Qt::Key_Escape})
        QTest::keyClick(&line, key);
    EXPECT_EQ(parent.keys, 0);
}

TEST(CLineEdit, OwnContextMenu)
{
    // A copy of what the test needs from a menu action, since the checks run after the menu has
    // closed.
    struct Item {
        QString text;
        bool enabled;
        bool separator;
    };
    Line l;
    l.line->setText(QStringLiteral("hello"));
    // Part of the text is selected, so cut and copy have something to work on and Select All still
    // has something to add.
    l.line->setSelection(0, 2);
    std::vector<Item> items;
    QString name;
    QFont font;
    // The open menu runs its own event loop and sendEvent() returns only when it closes. The
    // reader is therefore queued beforehand, runs inside that loop and has to close the menu, or
    // the test would hang.
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        name = menu->objectName();
        font = menu->font();
        for (QAction* a : menu->actions())
            items.push_back({a->text(), a->isEnabled(), a->isSeparator()});
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), l.line->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(l.line, &event);

    EXPECT_EQ(name, QStringLiteral("qt_edit_menu"));
    EXPECT_EQ(font.family(), QStringLiteral("Norvane RDX7 Bold"));
    EXPECT_EQ(font.pointSize(), 7);
    // An item's text is its label, a tab and the shortcut. The shortcut is asked from Qt in the
    // platform's own spelling, so the test is not tied to one system.
    auto key = [](QKeySequence::StandardKey k) {
        return QLatin1Char('\t') + QKeySequence(k).toString(QKeySequence::NativeText);
    };
    // Stops here if the count is wrong, before the items are read by index.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].text, QStringLiteral("&Undo") + key(QKeySequence::Undo));
    // QLineEdit::setText() clears the undo history, so there is nothing to undo yet.
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[1].text, QStringLiteral("&Redo") + key(QKeySequence::Redo));
    EXPECT_TRUE(items[2].separator);
    EXPECT_EQ(items[3].text, QStringLiteral("Cu&t") + key(QKeySequence::Cut));
    EXPECT_TRUE(items[3].enabled);
    EXPECT_EQ(items[4].text, QStringLiteral("&Copy") + key(QKeySequence::Copy));
    EXPECT_TRUE(items[4].enabled);
    EXPECT_EQ(items[5].text, QStringLiteral("&Paste") + key(QKeySequence::Paste));
    EXPECT_TRUE(items[6].separator);
    EXPECT_EQ(items[7].text, QStringLiteral("Select All") + key(QKeySequence::SelectAll));
    EXPECT_TRUE(items[7].enabled);

    // Read-only: copy and select all only; nothing selected, all of it
    // selectable. A password line copies nothing.
    items.clear();
    // Undo, redo, cut and paste would change the text and drop out with the separator between the
    // groups; copy, one separator and Select All are the 3 items left.
    l.line->setReadOnly(true);
    l.line->setEchoMode(QLineEdit::Password);
    // With everything selected, a plain read-only line could copy. That copy is off here comes
    // from the password mode.
    l.line->selectAll();
    // Queued anew, because a single-shot timer is spent after the first menu.
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            items.push_back({a->text(), a->isEnabled(), a->isSeparator()});
        menu->close();
    });
    QApplication::sendEvent(l.line, &event);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].enabled); // copy
    EXPECT_TRUE(items[1].separator);
    EXPECT_FALSE(items[2].enabled); // all selected already
}

} // namespace

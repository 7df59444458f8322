/*
 * Checks COnOffButton and CRadioButton, which draw one cell of a combined image for their state
 * and tie their check to a parameter in a memory. A click stores the button's value there and,
 * while the memory is online, sends it; a change of the parameter comes back as a new check state.
 * Bound wires one button to a FakeMemory, whose stored values, sent messages and store count the
 * tests read. The pointer has to be moved onto a radio button before a press, because the button
 * looks at the real pointer position too.
 */
#include "conoffbutton.h"
#include "cradiobutton.h"
#include "widget_fixtures.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace wtest;

namespace {

// Bound gives its button this same size, so one cell fills it exactly.
const QSize kCell(20, 10);

// Records the mouse events that reach it.
class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QEvent::Type> events;

protected:
    // None of these handlers calls its base or ignores the event, so an event recorded here stops
    // here and does not climb on to the host.
    void mousePressEvent(QMouseEvent* e) override { events.push_back(e->type()); }
    void mouseReleaseEvent(QMouseEvent* e) override { events.push_back(e->type()); }
    void mouseMoveEvent(QMouseEvent* e) override { events.push_back(e->type()); }
};

// A shown button on its own memory, which is online from the start. The host is the button's
// parent and deletes it, so a test must not.
template <class Button>
struct Bound {
    Host host;
    FakeMemory memory;
    QButtonGroup group;
    Button* button;

    explicit Bound(int id = 7)
    {
        button = new Button(&host);
        // Radio buttons live in exclusive groups.
        if (qobject_cast<QRadioButton*>(button))
            group.addButton(button);
        button->setGeometry(40, 30, 20, 10);
        // A push button is not checkable by default, and one that is not checkable would not
        // follow its parameter.
        button->setCheckable(true);
        // One column and three rows: unchecked, checked and down.
        button->setCombinedImage(statePicture(1, 3, kCell));
        button->setProperty("controllerID", id);
        button->setMemAPI(&memory);
        button->setPortName(kPort);
        button->show();
        settle();
        // Comes last, so that nothing written during the wiring is sent and the tests can count
        // sends from zero.
        memory.setOnline(true);
    }
    void click(Qt::MouseButton b = Qt::LeftButton)
    {
        // QTest passes the position in the event only. CRadioButton also asks where the pointer is
        // and drops a press made with the pointer elsewhere.
        pointTo(button, QPoint(5, 5));
        QTest::mouseClick(button, b, {}, QPoint(5, 5));
    }
};

TEST(ImageButtons, DefaultsAndProperties)
{
    COnOffButton onOff;
    // 0x84 is AlignHCenter (0x04) with AlignVCenter (0x80).
    EXPECT_EQ(int(onOff.alignment()), 0x84);
    EXPECT_EQ(onOff.property("offStateTrigger").toInt(), int(COnOffButton::buttonRelease));
    EXPECT_EQ(onOff.property("onStateTrigger").toInt(), int(COnOffButton::buttonRelease));
    EXPECT_EQ(onOff.onValue(), 1);
    EXPECT_EQ(onOff.offValue(), 0);
    EXPECT_TRUE(onOff.hasDownImage());
    EXPECT_EQ(onOff.imageCategories(), 1);
    EXPECT_EQ(onOff.property("controllerID").toInt(), 0);
    EXPECT_EQ(onOff.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(onOff.qt_metacast("DoubleBuffer"), static_cast<void*>(static_cast<DoubleBuffer*>(&onOff)));
    EXPECT_EQ(onOff.qt_metacast("CMemAPIProxy"), static_cast<void*>(static_cast<CMemAPIProxy*>(&onOff)));

    CRadioButton radio;
    EXPECT_EQ(int(radio.alignment()), 0x84);
    EXPECT_EQ(radio.property("radioStateTrigger").toInt(), int(CRadioButton::buttonRelease));
    EXPECT_EQ(radio.onValue(), 0);
    EXPECT_TRUE(radio.hasDownImage());
    EXPECT_EQ(radio.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(radio.qt_metacast("CMemAPIProxy"), static_cast<void*>(static_cast<CMemAPIProxy*>(&radio)));

    // The count divides the image's width into cells, so zero and negative values must end as 1,
    // by the setter as well as by the property.
    for (int n : {0, -3}) {
        onOff.setImageCategories(n);
        radio.setProperty("imageCategories", n);
        EXPECT_EQ(onOff.imageCategories(), 1);
        EXPECT_EQ(radio.imageCategories(), 1);
    }
    radio.setProperty("radioStateTrigger", int(CRadioButton::buttonPush));
    EXPECT_EQ(radio.radioStateTrigger(), CRadioButton::buttonPush);
}

// The state row drawn for each pressed and checked state, with and without
// the down row.
TEST(ImageButtons, StateRows)
{
    struct Case {
        bool hasDown, checked, down;
        int row;
    };
    // With a down row, a pressed button shows row 2 whether it is checked or not. Without one it
    // borrows the checked row, so {false, false, true} gives row 1, the same as a checked button.
    const Case cases[] = {
        {true, false, false, 0}, {true, true, false, 1}, {true, false, true, 2}, {true, true, true, 2},
        {false, false, false, 0}, {false, true, false, 1}, {false, false, true, 1}, {false, true, true, 1},
    };
    Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasDown << c.checked << c.down);
        const int rows = c.hasDown ? 3 : 2;
        COnOffButton onOff(&host);
        CRadioButton radio(&host);
        // QAbstractButton has no setters for the image settings, so they are set by property name
        // and one loop serves both classes.
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(&onOff), static_cast<QAbstractButton*>(&radio)}) {
            b->setGeometry(0, 0, 20, 10);
            b->setProperty("combinedImage", statePicture(2, rows, kCell));
            b->setProperty("imageCategories", 2);
            b->setProperty("hasDownImage", c.hasDown);
            b->setCheckable(true);
            b->show();
        }
        settle();
        onOff.setChecked(c.checked);
        radio.setChecked(c.checked);
        onOff.setDown(c.down);
        radio.setDown(c.down);
        // setDown belongs to QAbstractButton and is not virtual, so the test asks for the redraw
        // itself instead of counting on it.
        onOff.invalidate();
        radio.invalidate();
        EXPECT_EQ(onOff.imageRow(), c.row);
        EXPECT_EQ(drawnRow(onOff, QPoint(10, 5), rows), c.row);
        EXPECT_EQ(drawnRow(radio, QPoint(10, 5), rows), c.row);
        // Only the first column is drawn.
        EXPECT_EQ(drawnRow(onOff, QPoint(10, 5), rows, 1), -1);
    }
}

// The cell sits where the alignment puts it; the image's cell width follows
// imageCategories.
TEST(ImageButtons, CellPlacement)
{
    struct Case {
        Qt::Alignment alignment;
        QPoint origin;
    };
    // Widget 50 x 31, cell 20 x 10.
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, {0, 0}},        {Qt::AlignRight | Qt::AlignBottom, {30, 21}},
        {Qt::AlignCenter, {15, 10}},                   {Qt::AlignHCenter | Qt::AlignTop, {15, 0}},
        {Qt::AlignLeft | Qt::AlignVCenter, {0, 10}},   {Qt::AlignJustify | Qt::AlignBaseline, {0, 0}},
    };
    Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        CRadioButton radio(&host);
        radio.setGeometry(0, 0, 50, 31);
        radio.setCombinedImage(statePicture(3, 3, kCell));
        radio.setImageCategories(3);
        // AlignCenter gives (50 - 20) / 2 = 15 across and (31 - 10) / 2 = 10 down, with the half
        // pixel dropped. Right and bottom give 50 - 20 = 30 and 31 - 10 = 21. AlignJustify and
        // AlignBaseline are treated as left and top.
        radio.setAlignment(c.alignment);
        radio.show();
        settle();
        const QImage image = drawn(radio);
        EXPECT_EQ(image.pixelColor(c.origin).rgb(), cellColour(0, 0).rgb());
        EXPECT_EQ(image.pixelColor(c.origin + QPoint(19, 9)).rgb(), cellColour(0, 0).rgb());
        // At x 0 there is no pixel to the left of the cell to look at; in the same way a cell at x
        // 30 ends at the widget's right edge, 30 + 20 = 50.
        if (c.origin.x() > 0) {
            EXPECT_EQ(image.pixelColor(c.origin + QPoint(-1, 0)).alpha(), 0);
        }
        if (c.origin.x() + 20 < 50) {
            EXPECT_EQ(image.pixelColor(c.origin + QPoint(20, 0)).alpha(), 0);
        }
    }
    // A cell wider than the widget starts left of it when centred.
    CRadioButton narrow(&host);
    narrow.setGeometry(0, 0, 11, 10);
    narrow.setCombinedImage(statePicture(1, 3, kCell));
    narrow.show();
    settle();
    // (11 - 20) / 2 lies between -5 and -4, so pixel 0 shows the inside of the cell and not its
    // left edge.
    EXPECT_EQ(drawnRow(narrow, QPoint(0, 5), 3), 0);
    // An empty image draws nothing.
    narrow.setCombinedImage(QPixmap());
    // The earlier cell must be gone from the buffer too, which leaves the pixel fully transparent.
    EXPECT_EQ(drawn(narrow).pixelColor(5, 5).alpha(), 0);
}

TEST(COnOffButton, ClicksWriteOnAndOffValuesAndSendWhileOnline)
{
    Bound<COnOffButton> b;
    b.memory.setOnline(false);
    b.button->setOnValue(64);
    b.button->setOffValue(3);
    // The button is unchecked, so its off-value is stored at once, while the on-value 64 waits for
    // a click.
    EXPECT_EQ(b.memory.getParameter(7), 3);
    b.memory.setOnline(true);
    b.click();
    EXPECT_TRUE(b.button->isChecked());
    EXPECT_EQ(b.memory.getParameter(7), 64);
    // Only the click was sent. The 3 stored while offline did not follow when the memory came
    // online.
    ASSERT_EQ(b.memory.sent.size(), 1u);
    EXPECT_EQ(b.memory.sent[0].port, kPort);
    EXPECT_EQ(b.memory.sent[0].type, 3);
    EXPECT_EQ(b.memory.sent[0].id, 7);
    EXPECT_EQ(b.memory.sent[0].value, 64);

    // Offline the edit stays in the model.
    b.memory.setOnline(false);
    b.click();
    EXPECT_FALSE(b.button->isChecked());
    EXPECT_EQ(b.memory.getParameter(7), 3);
    EXPECT_EQ(b.memory.sent.size(), 1u);

    // A refused send restores the value and the button follows it.
    b.memory.setOnline(true);
    b.memory.sendResult = false;
    b.click();
    EXPECT_EQ(b.memory.getParameter(7), 3);
    EXPECT_FALSE(b.button->isChecked());
    // The refused attempt is recorded too, so the count rises although the parameter went back to
    // 3.
    EXPECT_EQ(b.memory.sent.size(), 2u);
}

TEST(COnOffButton, FailedSendWithAProductMemoryStillShowsTheStoredValue)
{
    Bound<COnOffButton> b;
    // This memory does not report its own stores, so no notification tells the button that its
    // value was taken back. It has to look at the stored value itself after the failed send.
    b.memory.notifyOnStore = false;
    b.memory.sendResult = false;
    b.click();
    EXPECT_EQ(b.memory.getParameter(7), 0);
    EXPECT_FALSE(b.button->isChecked());
}

TEST(COnOffButton, ShowsTheParameter)
{
    Bound<COnOffButton> b;
    b.memory.setOnline(false);
    b.button->setOnValue(5);
    b.button->setOffValue(2);
    // setOffValue has just stored a 2. Counting starts here so that the 3 expected below are the
    // test's own setParameter calls with 5, 9 and 2.
    b.memory.stores = 0;
    b.memory.setParameter(7, 5);
    EXPECT_TRUE(b.button->isChecked());
    b.memory.setParameter(7, 9);   // neither value: unchanged
    EXPECT_TRUE(b.button->isChecked());
    b.memory.setParameter(7, 2);
    EXPECT_FALSE(b.button->isChecked());
    // Shown values are not written back.
    EXPECT_EQ(b.memory.stores, 3);

    // A button that is not checkable never follows.
    b.button->setCheckable(false);
    b.memory.setParameter(7, 5);
    EXPECT_FALSE(b.button->isChecked());
}

TEST(COnOffButton, SettingAValueWritesItWhileItsStateHolds)
{
    Bound<COnOffButton> b;
    b.memory.setOnline(false);
    b.button->setOnValue(9);   // unchecked: not written
    EXPECT_EQ(b.memory.stores, 0);
    // The button is unchecked, so the off-value is the current one and is stored straight away.
    b.button->setOffValue(4);
    EXPECT_EQ(b.memory.getParameter(7), 4);
}

TEST(COnOffButton, ArrowKeysAreSwallowed)
{
    Host host;
    COnOffButton first(&host);
    COnOffButton second(&host);
    first.setCheckable(true);
    // A neighbour below gives an arrow key somewhere to move the focus, as QAbstractButton does by
    // default; without it the focus checks would prove little.
    second.setGeometry(0, 30, 20, 20);
    first.show();
    second.show();
    first.setFocus();
    settle();
    // If the focus never arrived, the loop would test nothing, so the test stops here.
    ASSERT_TRUE(first.hasFocus());
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down}) {
        QTest::keyClick(&first, key);
        EXPECT_TRUE(first.hasFocus());
        EXPECT_FALSE(first.isChecked());
    }
    // Other keys are the push button's own.
    QTest::keyClick(&first, Qt::Key_Space);
    EXPECT_TRUE(first.isChecked());
}

// A press trigger adds a click at the press to the one at the release.
TEST(COnOffButton, PushTriggers)
{
    Bound<COnOffButton> b;
    b.memory.setOnline(false);
    b.button->setOnStateTrigger(COnOffButton::buttonPush);
    pointTo(b.button, QPoint(5, 5));
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b.button->isChecked());
    EXPECT_EQ(b.memory.getParameter(7), 1);
    // Already checked, but still held, so the down row wins.
    EXPECT_EQ(b.button->imageRow(), 2);
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    // The release clicks as well and undoes the press: off, on, off.
    EXPECT_FALSE(b.button->isChecked());

    // With both triggers the second sees the state the first left.
    b.button->setOffStateTrigger(COnOffButton::buttonPush);
    // Both triggers fire at this press, off to on to off, and the click at the release then leaves
    // the button on.
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(b.button->isChecked());
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b.button->isChecked());

    // Only the left button triggers.
    QTest::mousePress(b.button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b.button->isChecked());
    QTest::mouseRelease(b.button, Qt::RightButton, {}, QPoint(5, 5));
}

TEST(COnOffButton, TheWholeRectangleHits)
{
    Bound<COnOffButton> b;
    // (19, 9) and (0, 0) are the last and first pixels of the 20 x 10 button. Both must hit,
    // whatever the image shows there.
    QTest::mouseClick(b.button, Qt::LeftButton, {}, QPoint(19, 9));
    EXPECT_TRUE(b.button->isChecked());
    QTest::mouseClick(b.button, Qt::LeftButton, {}, QPoint(0, 0));
    EXPECT_FALSE(b.button->isChecked());
}

TEST(CRadioButton, CheckingWritesTheOnValue)
{
    Bound<CRadioButton> b;
    // Not stored yet, as the button is unchecked; the single send counted below is the click's.
    b.button->setOnValue(12);
    b.click();
    EXPECT_TRUE(b.button->isChecked());
    EXPECT_EQ(b.memory.getParameter(7), 12);
    ASSERT_EQ(b.memory.sent.size(), 1u);
    EXPECT_EQ(b.memory.sent[0].value, 12);
    // Clicking a checked radio button writes nothing more.
    b.click();
    EXPECT_TRUE(b.button->isChecked());
    EXPECT_EQ(b.memory.sent.size(), 1u);
    // A new on-value while checked is written at once.
    b.button->setOnValue(13);
    EXPECT_EQ(b.memory.getParameter(7), 13);
    EXPECT_EQ(b.memory.sent.size(), 2u);
}

TEST(CRadioButton, KeepsItsCheckAfterAFailedSend)
{
    Bound<CRadioButton> b;
    b.button->setOnValue(12);
    b.memory.sendResult = false;
    b.click();
    // COnOffButton falls back in this case, but a radio button does not: the restored 0 is merely
    // a value other than its 12, and such a value does not uncheck it.
    EXPECT_TRUE(b.button->isChecked());
    EXPECT_EQ(b.memory.getParameter(7), 0);
}

TEST(CRadioButton, ShowsTheParameter)
{
    Bound<CRadioButton> b;
    b.button->setOnValue(4);
    b.memory.setOnline(false);
    b.memory.setParameter(7, 3);
    EXPECT_FALSE(b.button->isChecked());
    b.memory.setParameter(7, 4);
    EXPECT_TRUE(b.button->isChecked());
    // Another value never unchecks it.
    b.memory.setParameter(7, 5);
    // Unchecking is left to the exclusive group, which clears this button when another one in it
    // is checked.
    EXPECT_TRUE(b.button->isChecked());
}

TEST(CRadioButton, PushTriggerChecksAtThePressWithAnyButton)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(int(button));
        Bound<CRadioButton> b;
        b.button->setOnValue(2);
        b.button->setRadioStateTrigger(CRadioButton::buttonPush);
        QSignalSpy clicked(b.button, &QAbstractButton::clicked);
        pointTo(b.button, QPoint(5, 5));
        QTest::mousePress(b.button, button, {}, QPoint(5, 5));
        EXPECT_TRUE(b.button->isChecked());
        EXPECT_EQ(b.memory.getParameter(7), 2);
        // The click is already reported at the press, and for the right button too, which a plain
        // QAbstractButton ignores.
        EXPECT_EQ(clicked.count(), 1);
        QTest::mouseRelease(b.button, button, {}, QPoint(5, 5));
        EXPECT_TRUE(b.button->isChecked());
    }
}

TEST(CRadioButton, ReleaseTriggerChecksAtTheRelease)
{
    Bound<CRadioButton> b;
    pointTo(b.button, QPoint(5, 5));
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(b.button->isChecked());
    // Held but not yet checked: the down row shows during the press, and the checked row only
    // after the release.
    EXPECT_EQ(b.button->imageRow(), 2);
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b.button->isChecked());
    EXPECT_EQ(b.button->imageRow(), 1);
}

TEST(CRadioButton, APressWithThePointerElsewhereIsDropped)
{
    Host host;
    Recorder parent(&host);
    parent.setGeometry(0, 0, 200, 100);
    parent.show();
    // Declared after its parent, so it is destroyed first and the parent does not try to delete
    // it.
    CRadioButton radio(&parent);
    radio.setGeometry(40, 30, 20, 10);
    radio.setRadioStateTrigger(CRadioButton::buttonPush);
    radio.show();
    settle();
    // The event says inside, the pointer is one pixel off the bottom edge.
    pointTo(&radio, QPoint(5, 10));
    QTest::mousePress(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(radio.isChecked());
    EXPECT_FALSE(radio.isDown());
    // Dropped means swallowed: an ignored press would have climbed to the parent and been
    // recorded.
    EXPECT_TRUE(parent.events.empty());
    // The edges count as inside.
    pointTo(&radio, QPoint(19, 9));
    // The pointer decides again, now on the last pixel inside, (19, 9), while the event still says
    // (5, 5).
    QTest::mousePress(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(radio.isChecked());
    QTest::mouseRelease(&radio, Qt::LeftButton, {}, QPoint(5, 5));
}

TEST(CRadioButton, UncheckedPushButtonPassesMovesAndReleasesOn)
{
    Host host;
    Recorder parent(&host);
    parent.setGeometry(0, 0, 200, 100);
    parent.show();
    CRadioButton radio(&parent);
    radio.setGeometry(40, 30, 20, 10);
    radio.setRadioStateTrigger(CRadioButton::buttonPush);
    radio.show();
    settle();
    // Showing the widgets may have brought moves of its own, which must not count.
    parent.events.clear();
    // A drag that began elsewhere moves over it.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), radio.mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Sent by hand because no press on this button came first. sendEvent delivers at once and
    // offers a mouse event that the button ignores to its parent, which is how the Recorder gets
    // it.
    QApplication::sendEvent(&radio, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), radio.mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&radio, &release);
    EXPECT_EQ(parent.events, (std::vector<QEvent::Type>{QEvent::MouseMove, QEvent::MouseButtonRelease}));

    // Once checked, they are the button's own.
    pointTo(&radio, QPoint(5, 5));
    QTest::mousePress(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(radio.isChecked());
    parent.events.clear();
    QTest::mouseMove(&radio, QPoint(6, 6));
    QTest::mouseRelease(&radio, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_TRUE(parent.events.empty());
}

TEST(ImageButtons, StateChangesRedrawOnce)
{
    Bound<CRadioButton> b;
    // Draws once to clear the dirty mark, so that the mark seen below comes from setChecked alone.
    drawn(*b.button);
    EXPECT_FALSE(b.button->isDirty());
    b.button->setChecked(true);
    EXPECT_TRUE(b.button->isDirty());
    EXPECT_EQ(drawnRow(*b.button, QPoint(10, 5), 3), 1);
}

} // namespace

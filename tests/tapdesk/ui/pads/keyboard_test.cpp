#include "ckeyboard.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The keyboard as the normal view holds it: a 976-pixel frame that slides
// inside a 391-pixel visible area, on a white ground.
struct Keys {
    QWidget area;
    QWidget* frame;
    CKeyboard* keyboard;

    Keys()
    {
        area.setGeometry(50, 50, 391, 44);
        frame = new QWidget(&area);
        frame->setGeometry(0, 0, 976, 44);
        frame->setAutoFillBackground(true);
        QPalette white = frame->palette();
        white.setColor(QPalette::Window, Qt::white);
        frame->setPalette(white);
        keyboard = new CKeyboard(frame);
        keyboard->setGeometry(frame->rect());
        keyboard->setMouseTracking(true);
        area.show();
        settle();
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(at), QPointF(keyboard->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(keyboard, &e);
    }
    void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
    void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
    void move(QPoint at, bool held) { send(QEvent::MouseMove, at, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton); }
    QImage picture() { return frame->grab().toImage(); }
};

// What a partly transparent highlight leaves on the white ground.
QColor overWhite(const QColor& c)
{
    const auto mix = [&](int v) { return (v * c.alpha() + 255 * (255 - c.alpha()) + 127) / 255; };
    return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

TEST(CKeyboard, HitTest)
{
    struct Case {
        int x, y;
        int note; // -1: no key
    };
    const Case cases[] = {
        {0, 30, -1},   {1, 30, 0},     {7, 10, 0},     {8, 10, -1},   {9, 10, 1},    {11, 30, 0},
        {12, 30, -1},  {14, 30, 2},    {16, 24, 1},    {16, 25, -1},  {464, 10, 61}, {880, 10, 116},
        {89, 30, 11},  {91, 30, -1},  {92, 30, 12},   {971, 10, 127}, {973, 30, 127}, {974, 30, -1}, {974, 10, -1},
        {1001, 30, -1}, {1002, 30, -1}, {500, 43, -1},  {500, -1, -1},
    };
    CKeyboard keyboard;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        keyboard.setNote(100);
        const bool hit = keyboard.hitTest(c.x, c.y, true);
        EXPECT_EQ(hit, c.note >= 0);
        EXPECT_EQ(keyboard.selectedNote(), hit ? c.note : 100);
    }
}

TEST(CKeyboard, LastOctaveEndsOnAWideG)
{
    // No black key right of the last G: its upper part reaches offset 62,
    // and keys 8-11 are never tried there.
    EXPECT_EQ(CKeyboard::keyRects(10, 7), (QVector<QRect>{QRect(QPoint(967, 0), QPoint(973, 25)),
                                                           QRect(QPoint(963, 26), QPoint(973, 42))}));
    EXPECT_EQ(CKeyboard::keyRects(9, 7).first(), QRect(QPoint(876, 0), QPoint(878, 25)));
    EXPECT_TRUE(CKeyboard::keyRects(10, 8).isEmpty());
    EXPECT_TRUE(CKeyboard::keyRects(11, 0).isEmpty());
    EXPECT_EQ(CKeyboard::keyRects(0, 1), (QVector<QRect>{QRect(QPoint(9, 0), QPoint(16, 24))}));
    CKeyboard keyboard;
    EXPECT_TRUE(keyboard.hitTest(971, 5, false));
    EXPECT_EQ(keyboard.hoverNote(), 127);
}

TEST(CKeyboard, ClicksChooseNotesOnlyWhenEditable)
{
    Keys k;
    QSignalSpy notes(k.keyboard, &CKeyboard::noteChanged);
    k.press(QPoint(464, 10));
    EXPECT_EQ(notes.count(), 0);
    EXPECT_FALSE(k.keyboard->isPressed());

    k.keyboard->setEditable(true);
    k.press(QPoint(464, 10));
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes.takeFirst().at(0).toInt(), 61);
    EXPECT_TRUE(k.keyboard->isPressed());
    k.release(QPoint(464, 10));
    EXPECT_FALSE(k.keyboard->isPressed());

    // A press beside the keys sends the previous selection again.
    k.press(QPoint(0, 30));
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes.takeFirst().at(0).toInt(), 61);
    k.release(QPoint(0, 30));

    // Other buttons do nothing.
    k.send(QEvent::MouseButtonPress, QPoint(1, 30), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(notes.count(), 0);
}

TEST(CKeyboard, DraggingCarriesTheSelection)
{
    Keys k;
    k.keyboard->setEditable(true);
    QSignalSpy notes(k.keyboard, &CKeyboard::noteChanged);
    k.move(QPoint(14, 30), false);
    EXPECT_TRUE(k.keyboard->isHovering());
    EXPECT_EQ(notes.count(), 0);

    k.press(QPoint(1, 30));
    k.move(QPoint(14, 30), true);
    k.move(QPoint(27, 30), true);
    // Off the keys the last key under the mouse is sent again.
    k.move(QPoint(27, 43), true);
    EXPECT_FALSE(k.keyboard->isHovering());
    QList<int> sent;
    for (const auto& args : notes)
        sent << args.at(0).toInt();
    EXPECT_EQ(sent, (QList<int>{0, 2, 4, 4}));
    EXPECT_EQ(k.keyboard->selectedNote(), 4);

    k.release(QPoint(27, 43));
    k.move(QPoint(40, 30), false);
    EXPECT_EQ(notes.count(), 4);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(k.keyboard, &leave);
    EXPECT_FALSE(k.keyboard->isHovering());
}

TEST(CKeyboard, PaintsHoverAndSelection)
{
    Keys k;
    k.keyboard->setShowSelection(true);
    k.keyboard->setNote(2); // D: lower part x 14-24
    k.move(QPoint(40, 30), false); // F
    QImage image = k.picture();
    EXPECT_TRUE(near(image.pixelColor(20, 35), overWhite(CKeyboard::keySelectedColor)));
    EXPECT_TRUE(near(image.pixelColor(18, 10), overWhite(CKeyboard::keySelectedColor)));
    EXPECT_TRUE(near(image.pixelColor(45, 35), overWhite(CKeyboard::keyHoverColor)));
    EXPECT_EQ(image.pixelColor(30, 35), QColor(Qt::white));
    // Black key C# between them stays untouched.
    EXPECT_EQ(image.pixelColor(12, 10), QColor(Qt::white));

    // Hovering the selected key paints only the selection.
    k.move(QPoint(20, 35), false);
    image = k.picture();
    EXPECT_TRUE(near(image.pixelColor(20, 35), overWhite(CKeyboard::keySelectedColor)));
    EXPECT_EQ(image.pixelColor(45, 35), QColor(Qt::white));

    // Without the selection shown only the hover key is painted.
    k.keyboard->setShowSelection(false);
    k.move(QPoint(45, 35), false);
    image = k.picture();
    EXPECT_EQ(image.pixelColor(20, 35), QColor(Qt::white));
    EXPECT_TRUE(near(image.pixelColor(45, 35), overWhite(CKeyboard::keyHoverColor)));
}

TEST(CKeyboard, ScrollsAWhollyHiddenSelectionIntoView)
{
    Keys k;
    QSignalSpy slides(k.keyboard, &CKeyboard::slideKeyboard);
    // Not shown: no scrolling.
    k.keyboard->setNote(127);
    EXPECT_EQ(slides.count(), 0);

    k.keyboard->setShowSelection(true);
    k.keyboard->setNote(127);
    ASSERT_EQ(slides.count(), 1);
    EXPECT_EQ(slides.takeFirst().at(0).toInt(), 45);
    // A key partly in view (D#4 at 386-393) does not scroll; the next white
    // key wholly right of it scrolls one step.
    k.keyboard->setNote(51);
    EXPECT_EQ(slides.count(), 0);
    k.keyboard->setNote(52);
    ASSERT_EQ(slides.count(), 1);
    EXPECT_EQ(slides.takeFirst().at(0).toInt(), 1);

    // Scrolled fully right, note 0 lies 45 steps to the left.
    k.frame->move(-585, 0);
    k.keyboard->setNote(0);
    ASSERT_EQ(slides.count(), 1);
    EXPECT_EQ(slides.takeFirst().at(0).toInt(), -45);
    k.keyboard->setNote(127);
    EXPECT_EQ(slides.count(), 0);
}

} // namespace

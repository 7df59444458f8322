/*
 * Checks the slider that shows a note by name and lets the user type one. parseNote is tested
 * directly; the other tests build a new Slider, which holds a visible slider at value 60 in a host
 * window. Typing follows one path: a double click opens the edit line, Return ends it, and the
 * value changes only if the text is a valid note.
 */
#include "clineedit.h"
#include "cnoteslider.h"
#include "padconstants.h"
#include "widget_fixtures.h"

#include <QSignalSpy>
#include <QValidator>

using namespace wtest;

namespace {

TEST(CNoteSlider, ParsesNumbersAndNoteNames)
{
    struct Case {
        const char* text;
        int note;
    };
    // Names count from C-2 as 0, so c#3 is (3 + 2) * 12 + 1 = 61. G#8 would be 128, one past the
    // last note, and gives -1 like text that is no note.
    const Case cases[] = {
        {"c#3", 61}, {"C#3", 61}, {"61", 61}, {"0", 0},    {"127", 127}, {"g8", 127}, {"C-2", 0},
        {"c-2", 0},  {"B2", 59},  {"128", -1}, {"-1", -1}, {"H2", -1},   {"", -1},    {"C#", -1},
        {"G#8", -1}, {"Func 1", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNoteSlider::parseNote(QString::fromLatin1(c.text)), c.note) << c.text;
}

struct Slider {
    // The host is the slider's parent and deletes it, so the raw pointer needs no delete.
    Host host;
    CNoteSlider* slider;

    Slider()
    {
        slider = new CNoteSlider(&host);
        slider->setGeometry(60, 40, 61, 15);
        // QAbstractSlider limits values to its maximum, 99 by default, so note 127 needs this
        // first.
        slider->setMaximum(127);
        slider->setDirectEdit(true);
        slider->setAlignment(Qt::AlignCenter);
        slider->setValue(60);
        slider->show();
        settle();
    }
    void doubleClick()
    {
        pointTo(slider, QPoint(10, 4));
        QTest::mouseDClick(slider, Qt::LeftButton, {}, QPoint(10, 4));
    }
    void type(const QString& text)
    {
        // Selects the note name the line opened with, so the new text replaces it.
        QTest::keyClick(slider->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(slider->lineEdit(), text);
        QTest::keyClick(slider->lineEdit(), Qt::Key_Return);
    }
};

TEST(CNoteSlider, ShowsTheNoteName)
{
    Slider s;
    drawn(*s.slider);
    EXPECT_EQ(s.slider->displayText(), QStringLiteral("C3"));
    s.slider->setValue(127);
    drawn(*s.slider);
    EXPECT_EQ(s.slider->displayText(), QStringLiteral("G8"));
    // The edit line takes any text.
    EXPECT_TRUE(s.slider->lineEdit()->inputMask().isEmpty());
    ASSERT_NE(s.slider->lineEdit()->validator(), nullptr);
    QString text = QStringLiteral("H2 anything");
    int pos = 0;
    // QLineEdit reports Return only for acceptable text, so even a wrong note must pass here;
    // parsing rejects it later.
    EXPECT_EQ(s.slider->lineEdit()->validator()->validate(text, pos), QValidator::Acceptable);
}

TEST(CNoteSlider, AValueAbove127PaintsNothing)
{
    Slider s;
    // With the maximum left at 127, the value 130 would be cut down before painting.
    s.slider->setMaximum(200);
    s.slider->setValue(130);
    s.slider->invalidate();
    const QImage image = drawn(*s.slider);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
}

TEST(CNoteSlider, TypedNotes)
{
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"c#3", 61}, {"61", 61}, {"128", 60}, {"H2", 60}, {"a-1", 21}, {"-3", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new slider per case restores the value to 60, which rejected texts must leave in
        // place.
        Slider s;
        QSignalSpy actions(s.slider, &QAbstractSlider::actionTriggered);
        s.doubleClick();
        ASSERT_TRUE(s.slider->lineEdit()->isVisible());
        // The line opens on the note name, not the number.
        EXPECT_EQ(s.slider->lineEdit()->text(), QStringLiteral("C3"));
        EXPECT_EQ(s.slider->lineEdit()->geometry(), s.slider->rect());
        s.type(QString::fromLatin1(c.text));
        EXPECT_EQ(s.slider->value(), c.value);
        // An accepted note triggers one action, a rejected text none.
        EXPECT_EQ(actions.count(), c.value != 60 ? 1 : 0);
        if (!actions.isEmpty()) {
            EXPECT_EQ(actions.first().at(0).toInt(), int(QAbstractSlider::SliderNoAction));
        }
        // Accepted or not, the line closes.
        EXPECT_FALSE(s.slider->lineEdit()->isVisible());
        EXPECT_TRUE(s.slider->hasFocus());
    }
}

TEST(CNoteSlider, NoDirectEditWithoutTheFlag)
{
    Slider s;
    s.slider->setDirectEdit(false);
    s.doubleClick();
    EXPECT_FALSE(s.slider->lineEdit()->isVisible());
}

TEST(CNoteSlider, DragCursorOnTheParentOrTheApplication)
{
    Slider s;
    // Inside a note pad the parent shows the drag cursor.
    s.slider->setCursorOnParent(true);
    s.slider->setDragCursor(QCursor(Qt::BlankCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(s.host.cursor().shape(), Qt::BlankCursor);
    s.slider->restoreDragCursor();
    EXPECT_EQ(s.host.cursor().shape(), Qt::ArrowCursor);

    s.slider->setCursorOnParent(false);
    s.slider->setDragCursor(QCursor(Qt::BlankCursor));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    // The override cursor belongs to the whole application, so it must be restored or it would
    // remain for later tests.
    s.slider->restoreDragCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

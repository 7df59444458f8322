/*
 * Tests CSlideEditor, which joins a slider and a stepper into one editor for a parameter held in a
 * memory. The Editor fixture builds one on a host window, connects all three parts to a FakeMemory
 * and puts it online. An edit on either part moves the other and is stored and sent; a value from
 * the memory goes the other way and is only shown. The tests check this through the memory's
 * stores and sent records and the editor's valueChanged and selected signals. Offline edits are
 * stored but not sent.
 */
#include "clineedit.h"
#include "conoffbutton.h"
#include "cspinbutton.h"
#include "ctextslider.h"
#include "endedits.h"
#include "frameresources.h"
#include "slideeditor.h"
#include "widget_fixtures.h"

#include <QSignalSpy>
#include <QSlider>
#include <QWheelEvent>

using namespace wtest;

namespace {

struct Editor {
    Host host;
    FakeMemory memory;
    CSlideEditor* editor;
    CTextSlider* slider;

    // The quick-control editor's CC number field: (8, 142)-(80, 156), 0..127.
    explicit Editor(bool fullWidth = true, int id = 1103)
    {
        static const int once = initFrameworkResources();
        (void)once;
        slider = new CTextSlider;
        slider->setRange(0, 127);
        slider->setAlignment(Qt::AlignCenter);
        slider->setDirectEdit(true);
        editor = new CSlideEditor(&host);
        // QRect from two points includes both: 8 to 80 is 73 pixels wide and 142 to 156 is 15
        // high.
        editor->setEditor(slider, QRect(QPoint(8, 142), QPoint(80, 156)), fullWidth);
        editor->setControllerID(id);
        // What the main window's binding does for every binding in the tree.
        for (CMemAPIProxy* proxy : {static_cast<CMemAPIProxy*>(editor), static_cast<CMemAPIProxy*>(slider),
                                    static_cast<CMemAPIProxy*>(editor->stepper())}) {
            proxy->setMemAPI(&memory);
            proxy->setPortName(kPort);
        }
        editor->show();
        settle();
        memory.setOnline(true);
    }
    void clickStepper(bool up)
    {
        CSpinButton* spin = editor->stepper();
        // The stepper is 35 high, so y 5 is in the upper half and y 30 in the lower.
        const QPoint local(9, up ? 5 : spin->height() - 5);
        const QPoint at = spin->mapTo(&host, local);
        QCursor::setPos(host.mapToGlobal(at));
        QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, at);
    }
};

TEST(CSlideEditor, Layout)
{
    struct Case {
        bool fullWidth;
        int sliderWidth;
    };
    for (const Case& c : {Case{true, 73}, Case{false, 60}}) {
        SCOPED_TRACE(c.fullWidth);
        Editor e(c.fullWidth);
        // 10 pixels more above and below, 6 more to the right.
        EXPECT_EQ(e.editor->geometry(), QRect(QPoint(8, 132), QPoint(86, 166)));
        // qt_metacast has to return the address of the CMemAPIProxy base, which can differ from
        // that of the whole object; hence the cast to the base before the cast to void*.
        EXPECT_EQ(e.editor->qt_metacast("CMemAPIProxy"),
                  static_cast<void*>(static_cast<CMemAPIProxy*>(e.editor)));
        EXPECT_EQ(e.editor->property("controllerID").toInt(), 1103);
        EXPECT_EQ(e.slider->parentWidget(), e.editor);
        // Narrowed, the slider ends at x 60, where the stepper begins; at full width it runs 13
        // pixels beneath it, from 60 to 72.
        EXPECT_EQ(e.slider->geometry(), QRect(0, 10, c.sliderWidth, 15));
        EXPECT_TRUE(e.slider->isVisible());
        CSpinButton* spin = e.editor->stepper();
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->parentWidget(), e.editor);
        // The 13-pixel picture plus 6: from x 60 to the editor's right edge.
        EXPECT_EQ(spin->geometry(), QRect(60, 0, 19, 35));
        // 0x81 is Qt::AlignLeft (0x01) with Qt::AlignVCenter (0x80).
        EXPECT_EQ(int(spin->alignment()), 0x81);
        EXPECT_EQ(spin->combinedImage().size(), QSize(13, 65));
        EXPECT_EQ(spin->minimum(), 0);
        EXPECT_EQ(spin->maximum(), 127);
        // Raised above the slider.
        EXPECT_EQ(e.editor->childAt(65, 17)->parentWidget(), spin);
        // The picture sits at the left, vertically centred: (0, 11).
        EXPECT_EQ(spin->imageRow(), 0);
        // Row 0 is the top 13 pixels of the 65-pixel picture, which has room for five such cells;
        // it is expected at y (35 - 13) / 2 = 11.
        const QImage cell = QImage(QStringLiteral(":/images/vrx_spin.png")).copy(0, 0, 13, 13);
        const QImage shot = drawn(*spin);
        EXPECT_EQ(shot.copy(0, 11, 13, 13).convertToFormat(QImage::Format_ARGB32),
                  cell.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(CSlideEditor, StepperTakesTheSlidersRangeAndValue)
{
    static const int once = initFrameworkResources();
    (void)once;
    Host host;
    auto* slider = new CTextSlider;
    slider->setRange(1, 127);
    slider->setValue(1);
    // On the stack and a child of host, so it has to be declared after it: destroyed first, it
    // leaves the host's child list before the host deletes its children.
    CSlideEditor editor(&host);
    editor.setEditor(slider, QRect(0, 0, 70, 15), true);
    EXPECT_EQ(editor.stepper()->minimum(), 1);
    EXPECT_EQ(editor.stepper()->value(), 1);
    EXPECT_FALSE(editor.stepper()->downButton()->isEnabled());
}

TEST(CSlideEditor, MovesBySlidersCorner)
{
    Editor e;
    // The position is for the slider's corner. The slider lies 10 pixels below the editor's top,
    // so the editor itself goes to y 30.
    e.editor->moveEditor(30, 40);
    EXPECT_EQ(e.editor->pos(), QPoint(30, 30));
    EXPECT_EQ(e.slider->mapTo(&e.host, QPoint(0, 0)), QPoint(30, 40));
}

TEST(CSlideEditor, EditsThroughTheSliderAndTheStepper)
{
    Editor e;
    QSignalSpy changed(e.editor, &CSlideEditor::valueChanged);
    QSignalSpy selected(e.editor, &CSlideEditor::selected);

    // A drag on the slider.
    pointTo(e.slider, QPoint(30, 7));
    QTest::mousePress(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    EXPECT_EQ(selected.count(), 1); // sliderPressed
    const QPoint centre = e.slider->mapToGlobal(e.slider->rect().center());
    // Five pixels up raise the value from 0 to 5. A move event names no button of its own, but the
    // left one has to be listed as held, or it would be no drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(e.slider->mapFromGlobal(centre - QPoint(0, 5))),
                     QPointF(centre - QPoint(0, 5)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(e.slider, &move);
    QTest::mouseRelease(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    EXPECT_EQ(e.slider->value(), 5);
    EXPECT_EQ(e.editor->stepper()->value(), 5);
    EXPECT_EQ(e.editor->value(), 5);
    EXPECT_EQ(e.memory.getParameter(1103), 5);
    ASSERT_EQ(e.memory.sent.size(), 1u);
    EXPECT_EQ(e.memory.sent[0].port, kPort);
    EXPECT_EQ(e.memory.sent[0].type, 3);
    EXPECT_EQ(e.memory.sent[0].id, 1103);
    EXPECT_EQ(e.memory.sent[0].value, 5);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 5);
    EXPECT_EQ(selected.count(), 2); // the drag's slider action
    EXPECT_EQ(selected.at(0).at(0).value<QWidget*>(), e.editor);

    // A click on the stepper's upper half.
    e.clickStepper(true);
    EXPECT_EQ(e.editor->stepper()->value(), 6);
    EXPECT_EQ(e.slider->value(), 6);
    EXPECT_EQ(e.memory.getParameter(1103), 6);
    EXPECT_EQ(e.memory.sent.size(), 2u);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(selected.count(), 3);

    // Typed in.
    pointTo(e.slider, QPoint(30, 7));
    QTest::mouseDClick(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    QTest::mouseRelease(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    QTest::keyClicks(e.slider->lineEdit(), QStringLiteral("100"));
    QTest::keyClick(e.slider->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(e.editor->stepper()->value(), 100);
    EXPECT_EQ(e.memory.getParameter(1103), 100);
    EXPECT_EQ(e.memory.sent.size(), 3u);
    EXPECT_EQ(changed.count(), 3);

    // Offline: stored, not sent.
    e.memory.setOnline(false);
    e.editor->setValue(7);
    EXPECT_EQ(e.memory.getParameter(1103), 7);
    EXPECT_EQ(e.editor->stepper()->value(), 7);
    EXPECT_EQ(e.memory.sent.size(), 3u);
}

TEST(CSlideEditor, ARefusedSendPutsBothBack)
{
    // Run with and without the memory's notification on a store, since the put-back has to work in
    // both cases.
    for (bool productMemory : {false, true}) {
        SCOPED_TRACE(productMemory);
        Editor e;
        e.memory.notifyOnStore = !productMemory;
        e.editor->setValue(20);
        QSignalSpy changed(e.editor, &CSlideEditor::valueChanged);
        e.memory.sendResult = false;
        e.clickStepper(false);
        EXPECT_EQ(e.memory.getParameter(1103), 20);
        EXPECT_EQ(e.slider->value(), 20);
        EXPECT_EQ(e.editor->stepper()->value(), 20);
        // How many signals come is left open; the last one has to carry the value put back, or
        // listeners would keep the refused 19.
        ASSERT_GE(changed.count(), 1);
        EXPECT_EQ(changed.last().at(0).toInt(), 20);
    }
}

TEST(CSlideEditor, ShowsTheParameterWithoutWritingItBack)
{
    Editor e;
    e.memory.stores = 0;
    e.memory.sent.clear();
    e.memory.setParameter(1103, 77); // from the unit
    EXPECT_EQ(e.slider->value(), 77);
    EXPECT_EQ(e.editor->stepper()->value(), 77);
    // The one store is the test's own setParameter; writing the value back would make it two.
    EXPECT_EQ(e.memory.stores, 1);
    EXPECT_TRUE(e.memory.sent.empty());
}

TEST(CSlideEditor, AgreeingPartsDoNotWriteAgain)
{
    Editor e;
    e.editor->setValue(9);
    e.memory.stores = 0;
    QSignalSpy changed(e.editor, &CSlideEditor::valueChanged);
    // Either part echoing the shared value writes nothing.
    e.editor->valueChange(9);
    // Emitted by hand, as a part does after taking the shared value, to show that an equal value
    // goes no further.
    emit e.editor->stepper()->valueChanged(9);
    emit e.slider->valueChanged(9);
    EXPECT_EQ(e.memory.stores, 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST(CSlideEditor, ValueColourForTextSlidersOnly)
{
    Editor e;
    const QColor light(240, 240, 255);
    e.editor->setValueColor(light);
    EXPECT_EQ(e.slider->textColor(), light);
    EXPECT_TRUE(e.slider->isDirty());
    // A palette keeps a colour per group, so setting one group would leave the text in the old
    // colour when the field is disabled or the window inactive.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(e.slider->lineEdit()->palette().color(group, QPalette::Text), light);

    // Another slider (an image slider, say) keeps its look.
    Host host;
    auto* other = new QSlider;
    CSlideEditor editor(&host);
    editor.setEditor(other, QRect(8, 104, 73, 15), false);
    const QPalette before = other->palette();
    editor.setValueColor(light);
    EXPECT_EQ(other->palette(), before);
    // The width is still cut from 73 to 60: making room for the stepper does not depend on the
    // slider's type.
    EXPECT_EQ(other->width(), 60);
}

TEST(CSlideEditor, WithoutASlider)
{
    Host host;
    FakeMemory memory;
    CSlideEditor editor(&host);
    editor.setControllerID(5);
    editor.setMemAPI(&memory);
    editor.setValue(3);
    EXPECT_EQ(editor.value(), 0);
    editor.valueChange(3);
    memory.setParameter(5, 9);
    editor.setValueColor(Qt::red);
    // Counts only the test's setParameter; setValue and valueChange wrote nothing without a
    // slider.
    EXPECT_EQ(memory.stores, 1);
}

TEST(CSlideEditor, TheStepperWheelSelectsTheEditor)
{
    Editor e;
    QSignalSpy selected(e.editor, &CSlideEditor::selected);
    CSpinButton* spin = e.editor->stepper();
    // An angle of 120 is one notch of a common wheel, so the value goes from 0 to 1.
    QWheelEvent wheel(QPointF(5, 17), QPointF(spin->mapToGlobal(QPoint(5, 17))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(spin, &wheel);
    EXPECT_EQ(e.editor->value(), 1);
    EXPECT_EQ(selected.count(), 1);
}

// A stored value the slider cannot show (here above its maximum) is shown
// as the nearest it can, and the stored one is kept: nothing is written or
// sent. Those who hear valueChanged can tell it was the memory's.
TEST(CSlideEditor, AValueFromTheMemoryIsShownNotWritten)
{
    Editor e;
    e.memory.stores = 0;
    e.memory.sent.clear();
    std::vector<bool> showing;
    // isShowingParam is read inside the handler, because it holds only while the memory's value is
    // being passed on and is false again afterwards.
    QObject::connect(e.editor, &CSlideEditor::valueChanged,
                     [&](int) { showing.push_back(e.editor->isShowingParam()); });
    e.memory.setParameter(1103, 200); // from the unit
    EXPECT_EQ(e.slider->value(), 127);
    EXPECT_EQ(e.editor->stepper()->value(), 127);
    EXPECT_EQ(e.memory.getParameter(1103), 200);
    EXPECT_EQ(e.memory.stores, 1);
    EXPECT_TRUE(e.memory.sent.empty());
    EXPECT_EQ(showing, std::vector<bool>{true});
    EXPECT_FALSE(e.editor->isShowingParam());

    // The user's own edit is written and sent, and not taken for the memory's.
    e.clickStepper(false);
    // The step starts from the shown 127 and not from the stored 200, so 126 replaces the 200.
    EXPECT_EQ(e.memory.getParameter(1103), 126);
    EXPECT_EQ(e.memory.sent.size(), 1u);
    EXPECT_EQ(showing, (std::vector<bool>{true, false}));
}

// What the user is doing in an editor ends with endEdit: a held stepper
// arrow, a drag and a typed entry.
TEST(CSlideEditor, EndingTheEditEndsWhatIsUnderWay)
{
    Editor e;
    e.editor->setValue(20);
    e.memory.sent.clear();
    CSpinButton* spin = e.editor->stepper();
    // With repeats 3 ms apart, the 30 ms wait below would change the value several times if the
    // arrow were still held.
    spin->upButton()->setAutoRepeatDelay(3);
    spin->upButton()->setAutoRepeatInterval(3);
    const QPoint at = spin->mapTo(&e.host, QPoint(9, 5));
    QCursor::setPos(e.host.mapToGlobal(at));
    QTest::mousePress(e.host.windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(spin->upButton()->isDown());
    endEditsIn(&e.host);
    EXPECT_FALSE(spin->upButton()->isDown());
    QTest::qWait(30);
    QTest::mouseRelease(e.host.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(e.editor->value(), 20);

    pointTo(e.slider, QPoint(30, 7));
    QTest::mousePress(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    ASSERT_TRUE(e.slider->isDragging());
    // The press is not released before the double-click opens the typed entry; afterwards neither
    // a drag nor an entry may be left.
    QTest::mouseDClick(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    ASSERT_TRUE(e.slider->isEditing());
    QTest::keyClicks(e.slider->lineEdit(), QStringLiteral("100"));
    endEditsIn(&e.host);
    EXPECT_FALSE(e.slider->isDragging());
    EXPECT_FALSE(e.slider->isEditing());
    // Return and the release arrive after the edit was ended, so the typed 100 must not be taken
    // over.
    QTest::keyClick(e.slider->lineEdit(), Qt::Key_Return);
    QTest::mouseRelease(e.slider, Qt::LeftButton, {}, QPoint(30, 7));
    EXPECT_EQ(e.editor->value(), 20);
    EXPECT_EQ(e.memory.getParameter(1103), 20);
    EXPECT_TRUE(e.memory.sent.empty());
}

} // namespace

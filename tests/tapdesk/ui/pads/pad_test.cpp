/*
 * Checks pads that carry a value editor or a text label: how they limit and show a value, how they
 * look when pressed or selected, and how they trade values with a parameter store. The Pads
 * fixture builds a visible parent view, places pads in it and can bind the proxies below it to a
 * fake store. Values then run both ways: a notification from the store moves the editor, and a
 * value set on the pad is stored and, when online, sent. Tests that look at positions or colours
 * draw the pad first.
 */
#include "clineedit.h"
#include "cnoteslider.h"
#include "cpad.h"
#include "cspinbutton.h"
#include "ctext.h"
#include "frameresources.h"
#include "padconstants.h"
#include "slideeditor.h"
#include "widget_fixtures.h"

#include <QSignalSpy>

using namespace wtest;

namespace {

// Stands in for a view: takes the pads' value changes.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent) : QWidget(parent) { setGeometry(0, 0, 400, 300); }
    int changes = 0;
public slots:
    void padValueChanged() { ++changes; }
};

// The host is the Qt parent of the view and the view that of the pads, so Qt deletes them; a test
// must not delete the pointers it gets from here.
struct Pads {
    Host host;
    FakeMemory memory;
    View* view;

    Pads()
    {
        // A function-local static runs its initializer once per process, however many tests build
        // a Pads.
        static const int once = initFrameworkResources();
        (void)once;
        memory.notifyOnStore = false;
        view = new View(&host);
        view->show();
    }
    // What the main window's binding does for every binding below the view.
    void bind()
    {
        // A lambda cannot name itself, so it is passed in as self to recurse. A child that is no
        // widget is bound if it is a proxy, but its own children are not visited.
        const auto visit = [&](auto&& self, QObject* root) -> void {
            for (QObject* child : root->children()) {
                if (CMemAPIProxy* proxy = dynamic_cast<CMemAPIProxy*>(child)) {
                    proxy->setMemAPI(&memory);
                    proxy->setPortName(kPort);
                }
                if (child->isWidgetType())
                    self(self, child);
            }
        };
        visit(visit, view);
    }
    template <class Pad>
    Pad* place(Pad* pad)
    {
        pad->setCombinedImage(QPixmap(padImages.at(5)));
        pad->setGeometry(QRect(20, 20, 91, 91));
        pad->setRadioStateTrigger(CRadioButton::buttonPush);
        pad->show();
        settle();
        return pad;
    }
    CPad* velocityPad()
    {
        auto* pad = new CPad(view);
        pad->createEditor();
        return place(pad);
    }
    CNotePad* notePad()
    {
        auto* pad = new CNotePad(view);
        pad->createNoteEditor(view);
        return place(pad);
    }
};

TEST(CPad, VelocityEditor)
{
    Pads p;
    CPad* pad = p.velocityPad();
    ASSERT_NE(pad->editor(), nullptr);
    EXPECT_TRUE(pad->isCheckable());
    EXPECT_TRUE(pad->hasDownImage());
    EXPECT_EQ(pad->editor()->parentWidget(), pad);
    QAbstractSlider* slider = pad->editor()->slider();
    ASSERT_NE(qobject_cast<CTextSlider*>(slider), nullptr);
    EXPECT_EQ(qobject_cast<CNoteSlider*>(slider), nullptr);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 127);
    EXPECT_EQ(pad->value(), 1);
    EXPECT_TRUE(static_cast<CTextSlider*>(slider)->directEdit());
    EXPECT_EQ(int(static_cast<CTextSlider*>(slider)->alignment()), int(Qt::AlignHCenter | Qt::AlignVCenter));
    // The value field fills padValueRect; the stepper sits over its right end.
    EXPECT_EQ(slider->width(), 61);
    EXPECT_EQ(slider->height(), 15);
    drawn(*pad);
    EXPECT_EQ(slider->mapTo(pad, QPoint(0, 0)), QPoint(13, 34));
    // The editor surrounds its value field: it starts 10 rows higher (34 - 10 = 24), is 6 wider
    // (61 + 6 = 67) and 20 taller (15 + 20 = 35).
    EXPECT_EQ(pad->editor()->geometry(), QRect(13, 24, 67, 35));

    // The slider limits values to 1..127. 0 becomes 1, which it already holds, so no change is
    // reported; 200 becomes 127 and is reported once.
    pad->setValue(0);
    EXPECT_EQ(pad->value(), 1);
    pad->setValue(200);
    EXPECT_EQ(pad->value(), 127);
    // 0 kept the minimum, so only the second one changed the value.
    EXPECT_EQ(p.view->changes, 1);
}

TEST(CPad, NoteEditor)
{
    Pads p;
    CNotePad* pad = p.notePad();
    auto* slider = qobject_cast<CNoteSlider*>(pad->editor()->slider());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 127);
    EXPECT_EQ(slider->pageStep(), 12);
    EXPECT_TRUE(slider->directEdit());
    EXPECT_TRUE(slider->cursorOnParent());
    EXPECT_EQ(pad->value(), 0);
    pad->setValue(61);
    EXPECT_EQ(pad->value(), 61);
    EXPECT_EQ(p.view->changes, 1);
    drawn(*slider);
    // 61 is 5 * 12 + 1, the second semitone of its octave, and the octave shown is 5 - 2 = 3.
    EXPECT_EQ(slider->displayText(), QStringLiteral("C#3"));
}

TEST(CPad, WithoutAnEditor)
{
    Pads p;
    // Without createEditor the pad has nothing to hold a value or a parameter id, so the calls
    // below must do nothing and the store finds no proxy for 2003.
    auto* pad = new CPad(p.view);
    EXPECT_EQ(pad->editor(), nullptr);
    EXPECT_EQ(pad->value(), 0);
    pad->setValue(50);
    pad->bindParameter(2003);
    EXPECT_EQ(pad->value(), 0);
    p.bind();
    EXPECT_TRUE(p.memory.proxies(2003).isEmpty());
    pad->focusEditor();
    drawn(*pad);
}

TEST(CPad, TheEditorCarriesTheParameter)
{
    Pads p;
    CNotePad* pad = p.notePad();
    pad->bindParameter(3005);
    EXPECT_EQ(pad->editor()->controllerID(), 3005);
    // The editor is the registered proxy, not the pad, whose own id stays 0; a lookup by parameter
    // therefore has to return the editor.
    EXPECT_EQ(pad->controllerID(), 0);
    p.bind();
    EXPECT_EQ(p.memory.proxies(3005), (QList<CMemAPIProxy*>{pad->editor()}));
    // Bound again under another id: the old registration goes.
    pad->bindParameter(3006);
    EXPECT_TRUE(p.memory.proxies(3005).isEmpty());
    EXPECT_EQ(p.memory.proxies(3006), (QList<CMemAPIProxy*>{pad->editor()}));

    p.memory.params.setParameter(3006, 40);
    p.memory.notifyProxies(3006);
    EXPECT_EQ(pad->value(), 40);
    EXPECT_TRUE(p.memory.sent.empty());

    // A value set on the pad is written and, online, sent once.
    p.memory.setOnline(true);
    pad->setValue(72);
    EXPECT_EQ(p.memory.params.parameter(3006), 72);
    ASSERT_EQ(p.memory.sent.size(), 1u);
    EXPECT_EQ(p.memory.sent[0].type, 3);
    EXPECT_EQ(p.memory.sent[0].id, 3006);
    EXPECT_EQ(p.memory.sent[0].value, 72);
    // A refused send puts the stored value back.
    p.memory.sendResult = false;
    pad->setValue(80);
    EXPECT_EQ(pad->value(), 72);
    EXPECT_EQ(p.memory.params.parameter(3006), 72);
}

TEST(CPad, SelectingTheValueSelectsThePad)
{
    Pads p;
    CPad* pad = p.velocityPad();
    EXPECT_FALSE(pad->isChecked());
    QSignalSpy clicks(pad, &QAbstractButton::clicked);
    // The pad must answer with a click and not with setChecked alone: setChecked emits toggled but
    // not clicked, and code listening for clicks would miss the selection.
    emit pad->editor()->selected(pad->editor());
    EXPECT_TRUE(pad->isChecked());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(pad->editor()->slider()->hasFocus());

    // Pressing the value field selects it as well.
    CNotePad* note = p.notePad();
    // place puts both pads at (20, 20). At x = 200 this one is clear of the first, which ends at x
    // = 110.
    note->move(200, 20);
    settle();
    QAbstractSlider* slider = note->editor()->slider();
    pointTo(slider, QPoint(30, 7));
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(30, 7));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(30, 7));
    EXPECT_TRUE(note->isChecked());
    EXPECT_TRUE(slider->hasFocus());
}

TEST(CPad, PressedAndSelectedLook)
{
    Pads p;
    CPad* pad = p.velocityPad();
    auto* slider = static_cast<CTextSlider*>(pad->editor()->slider());
    drawn(*pad);
    EXPECT_EQ(slider->textColor(), padTextColorNormal);
    EXPECT_EQ(pad->editor()->pos(), QPoint(13, 24));

    // While pressed, the editor moves one pixel right and down, from (13, 24) to (14, 25).
    pad->setDown(true);
    pad->invalidate();
    drawn(*pad);
    EXPECT_EQ(slider->textColor(), padTextColorActive);
    EXPECT_EQ(pad->editor()->pos(), QPoint(14, 25));
    EXPECT_EQ(slider->lineEdit()->palette().color(QPalette::Text), padTextColorActive);

    pad->setDown(false);
    // Checked but not pressed, the pad keeps the active text colour while the editor goes back to
    // its place.
    pad->setChecked(true);
    pad->invalidate();
    drawn(*pad);
    EXPECT_EQ(slider->textColor(), padTextColorActive);
    EXPECT_EQ(pad->editor()->pos(), QPoint(13, 24));
}

TEST(CStaticPad, Label)
{
    Pads p;
    // Until createLabel is called there is nowhere to keep a text: setText is dropped and text
    // stays empty.
    auto* bare = new CStaticPad(p.view);
    EXPECT_EQ(bare->text(), QString());
    bare->setText(QStringLiteral("E-2"));
    EXPECT_EQ(bare->text(), QString());
    bare->focusOnLabel();
    drawn(*bare);

    auto* pad = new CStaticPad(p.view);
    pad->createLabel();
    p.place(pad);
    ASSERT_NE(pad->label(), nullptr);
    EXPECT_TRUE(pad->isCheckable());
    EXPECT_EQ(pad->label()->geometry(), padValueRect);
    EXPECT_EQ(int(pad->label()->alignment()), int(Qt::AlignHCenter | Qt::AlignVCenter));
    pad->setText(QStringLiteral("Func 3"));
    EXPECT_EQ(pad->text(), QStringLiteral("Func 3"));

    drawn(*pad);
    EXPECT_EQ(pad->label()->palette().color(QPalette::Active, QPalette::Text), padTextColorNormal);
    pad->setDown(true);
    pad->invalidate();
    drawn(*pad);
    EXPECT_EQ(pad->label()->pos(), QPoint(14, 35));
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(pad->label()->palette().color(group, QPalette::Text), padTextColorActive);
    pad->setDown(false);
    pad->invalidate();
    drawn(*pad);
    EXPECT_EQ(pad->label()->pos(), QPoint(13, 34));

    // A click selects the pad and gives its label the focus.
    pointTo(pad, QPoint(45, 70));
    // Row 70 is below the label, which covers rows 34 to 48, so the pad itself takes the click.
    QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(45, 70));
    EXPECT_TRUE(pad->isChecked());
    EXPECT_TRUE(pad->label()->hasFocus());
}

} // namespace

#include "pad_test.moc"

// A knob's panel: its parts, the factory preset, selection, the clipboard
// and the context menu; with the simulated unit, what a paste sends.
#include "CMemAPIWrapper.h"
#include "ccontrolview.h"
#include "cimageslider.h"
#include "cknobled.h"
#include "ctextslider.h"
#include "frameresources.h"
#include "productconstants.h"
#include "slideeditor.h"

#include "qcunit/qcunit.h"
#include "testwait.h"
#include "widget_fixtures.h"
#include "windowkit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>

using namespace wtest;

namespace {

// Stands for the main window: the slots a panel calls.
class Window : public QWidget {
    Q_OBJECT
public:
    int editMenuUpdates = 0;
    int copies = 0;
    int pastes = 0;
public slots:
    void setEditMenuEnable() { ++editMenuUpdates; }
    void copy() { ++copies; }
    void paste() { ++pastes; }
};

// The clipboard takes ownership of the QMimeData, so nothing here deletes it. The call replaces
// whatever the clipboard held, leaving the one given format.
void putOnClipboard(const QString& type, const QByteArray& payload)
{
    auto* data = new QMimeData;
    data->setData(type, payload);
    QApplication::clipboard()->setMimeData(data);
}

// Eight panels over one model with no unit attached, so these tests see the effects in the model,
// the clipboard and the window's counters.
class Panel : public ::testing::Test {
protected:
    Panel()
    {
        initFrameworkResources();
        // The clipboard outlives a test. Left full, it could make canPaste() true or enable Paste
        // in the next one, hence the clearing here and in the destructor.
        QApplication::clipboard()->clear();
        mem.initialize();
        window.setGeometry(100, 100, 446, 680);
        for (int knob = 0; knob < qc::Knobs; ++knob) {
            // The window is the panel's parent and deletes it; views only borrows the pointer.
            auto* view = new CControlView(&window, &mem);
            view->setupKnob(knob);
            // Four columns and two rows: knob 5 has column 1 and row 1, so it sits at x = 23 + 103
            // = 126 and y = 58 + 283 = 341.
            view->setGeometry(23 + 103 * (knob % 4), 58 + 283 * (knob / 4), 87, 279);
            views.push_back(view);
        }
        // Runs after the loop, when all the panels already exist under the window.
        windowkit::bindProxies(&window, &mem, devicePortName);
        window.show();
        settle();
    }
    ~Panel() override { QApplication::clipboard()->clear(); }

    // Declared before the window so that it is destroyed after it: the panels hold a pointer to
    // this model until the window deletes them.
    CMemAPIWrapper mem;
    Window window;
    std::vector<CControlView*> views;
};

TEST_F(Panel, HoldsTheLedAndFiveEditorsBoundToTheKnobsIds)
{
    CControlView* v = views[3];
    EXPECT_EQ(v->knob(), 3);
    // In these ids the hundreds give the setting and the last digit the knob: 1003 is the position
    // of knob 3, 1303 its maximum.
    EXPECT_EQ(v->knobLED()->controllerID(), 1003);
    EXPECT_EQ(v->knobLED()->geometry(), QRect(0, 0, 87, 87));
    struct Part {
        CSlideEditor* editor;
        int id;
        QRect sliderPlace;
        int maximum;
    } parts[] = {
        {v->ccNumberEditor(), 1103, CControlView::ccNumberRect, 127},
        {v->midiChannelEditor(), 1203, CControlView::midiChannelRect, 15},
        {v->maxEditor(), 1303, CControlView::maxRect, 127},
        {v->minEditor(), 1403, CControlView::minRect, 127},
        {v->ledTypeEditor(), 1503, CControlView::ledTypeRect, 3},
    };
    for (const Part& p : parts) {
        ASSERT_NE(p.editor, nullptr);
        EXPECT_EQ(p.editor->controllerID(), p.id);
        EXPECT_EQ(p.editor->slider()->maximum(), p.maximum) << p.id;
        // The slider's place is relative to its editor, so the editor's own position is added to
        // get panel coordinates. Just the corner is compared, not the size.
        EXPECT_EQ(p.editor->slider()->geometry().topLeft() + p.editor->pos(), p.sliderPlace.topLeft()) << p.id;
        // One proxy per id shows that binding registered the editor once and not again.
        EXPECT_EQ(mem.proxies(p.id).size(), 1) << p.id;
    }
    auto* channel = qobject_cast<CTextSlider*>(v->midiChannelEditor()->slider());
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->offset(), 1.0);
    EXPECT_TRUE(channel->directEdit());
    EXPECT_EQ(channel->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    auto* led = qobject_cast<CImageSlider*>(v->ledTypeEditor()->slider());
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->totalImages(), 4);
    EXPECT_FALSE(led->image().isNull());
    EXPECT_EQ(led->width(), 73 - 13); // the stepper's picture width less
}

TEST_F(Panel, FactoryPresetOfEachKnob)
{
    // Kinds count from 1 but the factory table's columns from 0, hence kind - 1.
    for (int knob = 0; knob < qc::Knobs; ++knob)
        for (int kind = qc::FirstSetting; kind <= qc::LastSetting; ++kind)
            EXPECT_EQ(mem.getParameter(qc::parameterId(kind, knob)), qc::factory[knob][kind - 1]);
    // Position and CC number are moved off their factory values first, so that the preset has
    // something to restore.
    mem.setKnobValue(1002, 50);
    mem.setParameter(1102, 1);
    views[2]->loadFactoryPreset();
    EXPECT_EQ(mem.knobValue(1002), 0);
    EXPECT_EQ(mem.getParameter(1102), 10);
}

TEST_F(Panel, SelectionKindsAndWhatTheyCopy)
{
    CControlView* v = views[1];
    QSignalSpy selected(v, &CControlView::selected);
    EXPECT_EQ(v->selectionKind(), CControlView::WholeKnob);
    EXPECT_EQ(v->selectedWidget(), nullptr);

    // Setting a value does not select the editor; the sliderSelect() call after it does.
    v->midiChannelEditor()->setValue(15); // shown as 16
    v->sliderSelect(v->midiChannelEditor());
    EXPECT_EQ(v->selectionKind(), CControlView::MIDIChannel);
    EXPECT_EQ(selected.count(), 1);
    // The signal's argument is the knob's index, here panel 1.
    EXPECT_EQ(selected.at(0).at(0).toInt(), 1);
    v->copy();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), QStringList{mimeTypeMIDIChannel});
    // The clipboard carries the stored value as decimal text, not the displayed 16.
    EXPECT_EQ(data->data(mimeTypeMIDIChannel), "15");

    // The CC editor takes no channel and no knob.
    v->sliderSelect(v->ccNumberEditor());
    EXPECT_EQ(v->selectionKind(), CControlView::CCNumber);
    // The clipboard still holds the MIDI channel copied above, a format this editor refuses.
    EXPECT_FALSE(v->canPaste());
    putOnClipboard(mimeTypeKnob, {});
    EXPECT_FALSE(v->canPaste());
    putOnClipboard(mimeTypeCCNumber, "200");
    // canPaste() goes by the format and not by the number: 200 is accepted here and brought down
    // to 127 when pasted.
    EXPECT_TRUE(v->canPaste());
    v->paste();
    EXPECT_EQ(mem.getParameter(1101), 127); // clamped by the slider
    // Text that is no number is still pasted, as 0: the parameter drops from 127.
    putOnClipboard(mimeTypeCCNumber, "abc");
    v->paste();
    EXPECT_EQ(mem.getParameter(1101), 0);

    v->sliderSelect(v->ledTypeEditor());
    EXPECT_EQ(v->selectionKind(), CControlView::LEDType);
    v->knobSelect();
    EXPECT_EQ(v->selectionKind(), CControlView::WholeKnob);
    EXPECT_EQ(v->selectedWidget(), v->knobLED());
    v->sliderSelect(v->knobLED()); // not an editor: nothing
    EXPECT_EQ(v->selectedWidget(), v->knobLED());
    // Channel, CC number, LED type and whole knob make four; the ignored call on the LED adds
    // none.
    EXPECT_EQ(selected.count(), 4);
}

TEST_F(Panel, AKnobOnTheClipboardFromElsewherePastesNothing)
{
    putOnClipboard(mimeTypeKnob, {});
    const QVariantMap before = mem.parameterMap();
    // The format alone makes canPaste() true. The payload is empty and no panel here has copied a
    // knob, so paste() finds no settings to apply and the model stays as it was.
    EXPECT_TRUE(views[4]->canPaste());
    views[4]->paste();
    EXPECT_EQ(mem.parameterMap(), before);
}

TEST_F(Panel, ClicksAndSelectionsAskTheWindowToUpdateItsEditMenu)
{
    QTest::mouseClick(views[0]->knobLED(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(window.editMenuUpdates, 1);
    // Emits the editor's own signal instead of calling sliderSelect(), so the connection to the
    // panel is tested as well.
    emit views[0]->ccNumberEditor()->selected(views[0]->ccNumberEditor());
    EXPECT_EQ(window.editMenuUpdates, 2);
    EXPECT_EQ(views[0]->selectionKind(), CControlView::CCNumber);
}

TEST_F(Panel, ContextMenuOnlyWhereTheCursorIs)
{
    CControlView* v = views[0];
    CSlideEditor* editor = v->maxEditor();
    // The cursor elsewhere: the event goes on.
    pointTo(&window, QPoint(300, 600));
    // The event names a point inside the editor while the cursor is outside it. The false result
    // and the unchanged selection show that the real cursor position decides.
    QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, QPoint(2, 2), editor->mapToGlobal(QPoint(2, 2)));
    EXPECT_FALSE(v->eventFilter(editor, &elsewhere));
    EXPECT_EQ(v->selectionKind(), CControlView::WholeKnob);

    // Over the editor: selected, and the menu opens (closed here at once).
    pointTo(editor, QPoint(5, 12));
    // Queued before eventFilter() is called: a menu that runs its own event loop holds that call
    // until it closes, and the timer fires inside the loop.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QContextMenuEvent here(QContextMenuEvent::Mouse, QPoint(5, 12), editor->mapToGlobal(QPoint(5, 12)));
    EXPECT_TRUE(v->eventFilter(editor, &here));
    EXPECT_EQ(v->selectionKind(), CControlView::Maximum);

    QMenu* menu = v->createContextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "&Copy");
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text(), "&Paste");
    // The fixture emptied the clipboard, so there is nothing to paste.
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    // The action reaches the window's copy slot, which just counts, so the clipboard stays empty.
    menu->actions()[0]->trigger();
    EXPECT_EQ(window.copies, 1);
    // The caller owns the menu that createContextMenu() returns.
    delete menu;
}

// With the unit online: a whole knob onto another panel goes as one record.
TEST(PanelWithUnit, PastingAKnobSendsOneRecordForTheTargetOnly)
{
    initFrameworkResources();
    auto unit = std::make_shared<sim::QcUnit>();
    plat::mme::attachProvider(unit);
    {
        // The inner block destroys the panels, the window and the model, in that order, before the
        // providers are detached at the end.
        CMemAPIWrapper mem;
        mem.initialize();
        Window window;
        // Declared after the window, so they are destroyed before it and leave its list of
        // children. The window therefore never tries to delete these stack objects.
        CControlView two(&window, &mem), five(&window, &mem);
        two.setupKnob(2);
        five.setupKnob(5);
        windowkit::bindProxies(&window, &mem, devicePortName);
        // Puts the model online by hand, with no start-up exchange, so the paste's record is the
        // one message the unit receives.
        mem.setOnline(true);
        two.knobSelect();
        two.copy();
        five.knobSelect();
        ASSERT_TRUE(five.canPaste());
        five.paste();
        // Lets messages still under way reach the unit before its list is read.
        plat::mme::flushCallbacks();
        std::vector<sim::Bytes> got;
        for (const auto& r : unit->received())
            got.push_back(r.bytes);
        ASSERT_EQ(got.size(), 1u);
        // The record is addressed to knob 5 but carries the settings of knob 2.
        EXPECT_EQ(got[0], sim::qc::knobRecord(5, sim::qc::Memory::factory().knobs[2]));
        EXPECT_EQ(mem.getParameter(1505), 2);
        QApplication::clipboard()->clear();
    }
    plat::mme::detachAllProviders();
}

} // namespace

#include "controlview_test.moc"

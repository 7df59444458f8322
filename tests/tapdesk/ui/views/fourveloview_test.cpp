/*
 * Checks the four-velocity view: sixteen pads in four rows, a note editor for each column, eight
 * banks, and an edit type that makes a row share one velocity. A change goes from the widget into
 * the model and, when online, to a simulated unit whose recorded messages are compared byte by
 * byte. What was clicked last decides what copy and paste work on, so the tests click a bank, pad
 * or note editor before either. Most go online just before the step they measure, to keep the
 * preparing clicks out of the recorded messages. The edit-type button is also tested alone, with a
 * counting parent.
 */
#include "cbuttongroups.h"
#include "cnoteslider.h"
#include "cpad.h"
#include "slideeditor.h"
#include "view_fixtures.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>

using namespace vtest;
using sim::pd::Bytes;

namespace {

// Reads mode 1, the four-velocity mode, where the pad velocities are parameters 2000 to 2015 in
// pad order.
int velocity(CMemAPIWrapper& model, int bank, int pad)
{
    return model.param(1, bank, 2000 + pad);
}

bool samePicture(const QPixmap& a, const QString& path)
{
    return a.toImage() == QPixmap(path).toImage();
}

TEST(C4VeloSetupView, Layout)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    EXPECT_EQ(view->size(), QSize(446, 606));
    EXPECT_EQ(view->objectName(), QStringLiteral("FourVeloSetupView"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("4 velosity setup"));
    EXPECT_EQ(view->font().family(), QStringLiteral("Norvane RDX10 Bold"));
    for (int b = 0; b < 8; ++b) {
        ASSERT_NE(view->bankButton(b), nullptr);
        EXPECT_EQ(view->bankButton(b)->geometry(), fourVeloBankRects[b]);
    }
    EXPECT_EQ(view->bankButton(8), nullptr);
    for (int j = 0; j < 16; ++j) {
        CPad* pad = view->pad(j);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->parentWidget(), view);
        EXPECT_EQ(pad->geometry(), padRects[j]);
        EXPECT_EQ(pad->editor()->controllerID(), 2000 + j);
        EXPECT_EQ(pad->editor()->slider()->minimum(), 1);
    }
    for (int k = 0; k < 4; ++k) {
        CSlideEditor* editor = view->lineEditor(k);
        ASSERT_NE(editor, nullptr);
        const QRect r = C4VeloSetupView::lineEditorRects[k];
        // The four columns lie 103 apart. For k = 2 the value field is at x = 37 + 206 = 243; the
        // editor around it begins at (243, 483) and is 67 by 35.
        EXPECT_EQ(r, QRect(37 + 103 * k, 493, 61, 15));
        EXPECT_EQ(editor->geometry(), QRect(r.x(), r.y() - 10, r.width() + 6, r.height() + 20));
        EXPECT_EQ(editor->slider()->width(), 61);
        EXPECT_NE(qobject_cast<CNoteSlider*>(editor->slider()), nullptr);
        EXPECT_EQ(editor->controllerID(), 2100 + k);
    }
    EXPECT_EQ(view->editTypeButton()->geometry(), QRect(335, 64, 84, 29));
    // Four states of 29 rows each, one below the other: 4 * 29 = 116.
    EXPECT_EQ(view->editTypeButton()->image().size(), QSize(84, 116));
    EXPECT_TRUE(view->editTypeButton()->isCheckable());
    EXPECT_EQ(view->editTypeButton()->controllerID(), 2300);

    const QImage grab = view->grab().toImage();
    EXPECT_EQ(grab.size(), QSize(446, 606));
    grab.save(QStringLiteral("/tmp/vrx_views/four_velocity_view.png"));
}

TEST(C4VeloSetupView, FactoryDataAndRequests)
{
    Views v(1);
    for (int b = 0; b < 8; ++b) {
        // The integer division gives the pads of a row the same velocity: 31, 63, 95 and 127 from
        // the first row to the fourth.
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(velocity(v.model, b, j), 31 + 32 * (j / 4));
        // Each bank starts four notes above the one before: bank 1, column 0 is 39, and bank 7,
        // column 3 is 35 + 28 + 3 = 66.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(v.model.param(1, b, 2100 + k), 35 + 4 * b + k);
        EXPECT_EQ(v.model.param(1, b, 2300), 1);
    }
    EXPECT_EQ(v.model.padParams()->selectedBank(1, 2200), 0);
    EXPECT_TRUE(v.fourVelo->editTypeButton()->isChecked());
    EXPECT_EQ(v.fourVelo->lineEditor(2)->value(), 37);
    EXPECT_EQ(v.fourVelo->pad(13)->value(), 127);
    // Pad 0 selected: row 0 marked.
    EXPECT_TRUE(samePicture(v.fourVelo->backgroundPixmap(), fourVeloLineImages.at(0)));

    v.unit.clear();
    EXPECT_TRUE(v.fourVelo->requestAllBanks());
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 8u);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(messages[b].bytes, sim::pd::bankRequest(1, b));
}

TEST(C4VeloSetupView, EditTypeOnSharesARowsVelocity)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    v.goOnline();
    // The pad has to be the selected one, or its velocity is copied to no other. Pad 5 is in row 5
    // / 4 = 1, so pads 4 to 7 will change together.
    clickOn(view->pad(5));
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::CurrentState}));
    EXPECT_TRUE(samePicture(view->backgroundPixmap(), fourVeloLineImages.at(1)));

    v.unit.clear();
    view->pad(5)->setValue(80);
    for (int j = 4; j < 8; ++j)
        EXPECT_EQ(view->pad(j)->value(), 80);
    EXPECT_EQ(view->pad(0)->value(), 31);
    EXPECT_EQ(view->pad(9)->value(), 95);
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 4u);
    // The last three bytes are bank, pad and velocity. The pad that was changed goes first, then
    // the rest of its row in ascending order.
    EXPECT_EQ(messages[0].bytes, frame({0x04, 0x01, 0x01, 0x00, 0x05, 80}));
    EXPECT_EQ(messages[1].bytes, frame({0x04, 0x01, 0x01, 0x00, 0x04, 80}));
    EXPECT_EQ(messages[2].bytes, frame({0x04, 0x01, 0x01, 0x00, 0x06, 80}));
    EXPECT_EQ(messages[3].bytes, frame({0x04, 0x01, 0x01, 0x00, 0x07, 80}));
    EXPECT_TRUE(samePicture(view->backgroundPixmap(), fourVeloLineImages.at(1)));
}

TEST(C4VeloSetupView, ABankChangeCopiesEachRowsLeftmostVelocity)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    // In bank 2, row 1 becomes 70, 63, 90, 63 and row 3 becomes 127, 20, 127, 127. Levelling each
    // row to its leftmost pad then alters pads 5, 6, 7 and 13, which gives the four velocity
    // messages below.
    v.model.setParam(1, 2, 2004, 70);
    v.model.setParam(1, 2, 2006, 90);
    v.model.setParam(1, 2, 2013, 20);
    v.goOnline();
    clickOn(view->bankButton(2));
    for (int j = 4; j < 8; ++j)
        EXPECT_EQ(velocity(v.model, 2, j), 70);
    for (int j = 12; j < 16; ++j)
        EXPECT_EQ(velocity(v.model, 2, j), 127);
    // The selection, then the four pads that differed from their row's first.
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::CurrentState, sim::pd::PadVelocity, sim::pd::PadVelocity,
                                                sim::pd::PadVelocity, sim::pd::PadVelocity}));
    EXPECT_EQ(view->focusKind(), C4VeloSetupView::Bank);
}

TEST(C4VeloSetupView, EditTypeOffKeepsVelocitiesApart)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    // Selected before going online, so that the pad's own selection message is not among those
    // counted.
    clickOn(view->pad(6));
    v.goOnline();
    // A plain click: the current bank only, one type-10 message.
    clickOn(view->editTypeButton());
    EXPECT_FALSE(view->editTypeButton()->isChecked());
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, frame({0x04, 0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(v.model.param(1, 0, 2300), 0);
    EXPECT_EQ(v.model.param(1, 1, 2300), 1);
    // With sharing off no row is marked, whichever pad is selected.
    EXPECT_TRUE(samePicture(view->backgroundPixmap(), fourVeloImage));

    v.unit.clear();
    view->pad(6)->setValue(50);
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::PadVelocity}));
    EXPECT_EQ(view->pad(5)->value(), 63);
    clickOn(view->pad(10));
    EXPECT_TRUE(samePicture(view->backgroundPixmap(), fourVeloImage));
}

TEST(C4VeloSetupView, ShiftClickSetsTheEditTypeOfEveryBank)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    v.goOnline();
    clickOn(view->editTypeButton(), QPoint(20, 10), Qt::ShiftModifier);
    EXPECT_TRUE(view->editTypeButton()->allBanks());
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    Bytes expected;
    for (int b = 0; b < 8; ++b) {
        // One frame per bank, in bank order, joined into a single message. A frame adds 8 bytes to
        // its 5 of content, so the whole is 8 * 13 = 104.
        const Bytes one = frame({0x04, 0x01, 0x02, b, 0x00});
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(messages[0].bytes.size(), 104u);
    EXPECT_EQ(messages[0].bytes, expected);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(v.model.param(1, b, 2300), 0);

    // Offline the change is stored in every bank and nothing is sent.
    v.model.setOnline(false);
    v.unit.clear();
    // The first click left every bank at 0, so this one sets them all to 1.
    clickOn(view->editTypeButton(), QPoint(20, 10), Qt::ShiftModifier);
    EXPECT_TRUE(view->editTypeButton()->isChecked());
    EXPECT_TRUE(v.unit.messages().empty());
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(v.model.param(1, b, 2300), 1);
}

TEST(C4VeloSetupView, NoPadSelected)
{
    // Before any refresh no pad is checked: a changed velocity is copied to
    // no other pad, and row 0 is marked.
    Unit unit;
    CMemAPIWrapper model;
    model.initialize();
    Window window;
    auto* view = new C4VeloSetupView(&window, &model);
    view->initialize();
    window.bindProxies(&model, &window);
    model.setCurrentMode(1000, 1);
    // setChecked emits no clicked signal, so sharing is on without a user's click having happened;
    // the pad group still has no selection and reports -1.
    view->editTypeButton()->setChecked(true);
    EXPECT_EQ(view->padGroup()->checkedId(), -1);
    view->pad(1)->setValue(99);
    EXPECT_EQ(velocity(model, 0, 1), 99);
    EXPECT_EQ(velocity(model, 0, 0), 31);
    EXPECT_EQ(velocity(model, 0, 2), 31);
    // The view puts its pictures up when it is shown.
    EXPECT_TRUE(view->backgroundPixmap().isNull());
    window.show();
    EXPECT_TRUE(samePicture(view->backgroundPixmap(), fourVeloLineImages.at(0)));
    // A bank change still evens out each row.
    view->bankClicked(0);
    // Levelling starts from the leftmost pad and needs no selection: pad 0 still holds 31, and pad
    // 1 gives up its 99.
    EXPECT_EQ(velocity(model, 0, 1), 31);
}

TEST(C4VeloSetupView, CopyAndPasteABank)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    clickOn(view->bankButton(1));
    view->lineEditor(0)->setValue(60);
    clickOn(view->pad(12));
    // Sharing is on, so pads 13 to 15 take 100 as well.
    view->pad(12)->setValue(100);
    // copy goes by what was clicked last. The bank button is clicked again, or the pad's velocity
    // would be copied in place of the bank.
    clickOn(view->bankButton(1));
    view->copy();
    EXPECT_TRUE(clipboardHas(mimeType4VeloBank));
    // The clipboard carries the format name alone, so paste depends on the copied bank being kept
    // inside the program.
    EXPECT_TRUE(clipboardBytes(mimeType4VeloBank).isEmpty());

    clickOn(view->bankButton(4));
    EXPECT_TRUE(view->canPaste());
    v.goOnline();
    view->paste();
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes.size(), 32u);
    // Bank 4 and edit type 1, then one group per column: its note and its four velocities from row
    // 0 to row 3. Bank 1 had the notes 39 to 42, with the first now 60, and row 3 holds the 100.
    // The 24 bytes of content and 8 around them make 32.
    EXPECT_EQ(messages[0].bytes, frame({0x03, 0x01, 0x04, 0x01, 60, 31, 63, 95, 100, 40, 31, 63, 95, 100, 41, 31,
                                        63, 95, 100, 42, 31, 63, 95, 100}));
    EXPECT_EQ(v.model.param(1, 4, 2100), 60);
    EXPECT_EQ(view->lineEditor(0)->value(), 60);
    EXPECT_EQ(view->pad(12)->value(), 100);
}

TEST(C4VeloSetupView, CopyAndPasteVelocitiesAndNotes)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    clickOn(view->pad(9));
    view->copy();
    // Single values travel as decimal text. Pad 9 is in row 9 / 4 = 2, hence 95.
    EXPECT_EQ(clipboardBytes(mimeTypeVelo), QByteArray("95"));

    clickOn(view->bankButton(3));
    clickOn(view->pad(2));
    EXPECT_TRUE(view->canPaste());
    v.goOnline();
    view->paste();
    // One paste on pad 2 reaches pads 0 to 3, because sharing is on in bank 3 too.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(velocity(v.model, 3, j), 95);
    EXPECT_EQ(v.unit.messages().size(), 4u);

    // A velocity of 0 stays at the editor's minimum.
    putForeignData(mimeTypeVelo, "0");
    v.unit.clear();
    view->paste();
    EXPECT_EQ(velocity(v.model, 3, 2), 1);
    EXPECT_EQ(v.unit.messages().front().bytes, frame({0x04, 0x01, 0x01, 0x03, 0x02, 1}));

    // Notes: select a column editor by pressing its value.
    QAbstractSlider* slider = view->lineEditor(3)->slider();
    clickOn(slider, QPoint(30, 7));
    EXPECT_EQ(view->focusKind(), C4VeloSetupView::NoteEditor);
    EXPECT_EQ(view->focusWidget(), view->lineEditor(3));
    view->copy();
    // The factory note of bank 3, column 3: 35 + 4 * 3 + 3 = 50.
    EXPECT_EQ(clipboardBytes(mimeTypeNote), QByteArray::number(35 + 12 + 3));
    clickOn(view->lineEditor(0)->slider(), QPoint(30, 7));
    v.unit.clear();
    view->paste();
    EXPECT_EQ(v.model.param(1, 3, 2100), 50);
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The third byte tells what is set: 0 for a note, where a velocity has 1 and the edit type 2.
    // Bank, column and note follow.
    EXPECT_EQ(messages[0].bytes, frame({0x04, 0x01, 0x00, 0x03, 0x00, 50}));
}

TEST(C4VeloSetupView, NotesAndVelocitiesBetweenViews)
{
    Views v(1);
    // A column note copied here ...
    clickOn(v.fourVelo->lineEditor(1)->slider(), QPoint(30, 7));
    v.fourVelo->copy();
    EXPECT_EQ(clipboardBytes(mimeTypeNote), QByteArray("36"));

    // ... pasted onto a note pad of the normal view.
    v.model.setCurrentMode(1000, 0);
    v.show(v.normal);
    clickOn(v.normal->notePad(4));
    EXPECT_TRUE(v.normal->canPaste());
    v.goOnline();
    v.normal->paste();
    // Each mode keeps its own bank: this note lands in bank 3 of mode 0, while the column note
    // further down goes to bank 0 of mode 1.
    EXPECT_EQ(v.model.param(0, 3, 3004), 36);
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::NormalNote}));

    // And a note pad's note onto a column editor.
    v.normal->notePad(4)->setValue(72);
    v.normal->copy();
    v.model.setCurrentMode(1000, 1);
    v.show(v.fourVelo);
    clickOn(v.fourVelo->lineEditor(2)->slider(), QPoint(30, 7));
    v.unit.clear();
    v.fourVelo->paste();
    EXPECT_EQ(v.model.param(1, 0, 2102), 72);
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::LineNote}));

    // A velocity does not paste onto a note, nor a normal bank onto a
    // four-velocity bank.
    clickOn(v.fourVelo->pad(0));
    v.fourVelo->copy();
    v.model.setCurrentMode(1000, 0);
    v.show(v.normal);
    clickOn(v.normal->notePad(4));
    EXPECT_FALSE(v.normal->canPaste());
    clickOn(v.normal->bankButton(2));
    v.normal->copy();
    v.model.setCurrentMode(1000, 1);
    v.show(v.fourVelo);
    clickOn(v.fourVelo->bankButton(5));
    EXPECT_FALSE(v.fourVelo->canPaste());
    const QVariantMap before = v.model.parameterMap();
    v.unit.clear();
    // Called although canPaste said no: paste has to refuse the wrong kind of content by itself.
    v.fourVelo->paste();
    EXPECT_EQ(v.model.parameterMap(), before);
    EXPECT_TRUE(v.unit.messages().empty());
}

TEST(C4VeloSetupView, ForeignClipboardContentChangesNothing)
{
    struct Case {
        const char* what;
        QString format;
        QByteArray bytes;
        int focus; // 0 bank, 1 pad, 2 note editor
    };
    const Case cases[] = {
        {"text on a pad", QStringLiteral("text/plain"), "61", 1},
        {"text on a note", QStringLiteral("text/plain"), "61", 2},
        {"no number", mimeTypeVelo, "loud", 1},
        {"no note number", mimeTypeNote, "C3", 2},
        {"bank marker without a copied bank", mimeType4VeloBank, "", 0},
        {"normal bank marker", mimeTypeNormalBank, "", 0},
    };
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.focus == 0)
            clickOn(view->bankButton(6));
        else if (c.focus == 1)
            clickOn(view->pad(3));
        else
            clickOn(view->lineEditor(1)->slider(), QPoint(30, 7));
        // Taken after the click, so that anything the click stores is not counted against paste.
        const QVariantMap before = v.model.parameterMap();
        v.goOnline();
        putForeignData(c.format, c.bytes);
        // For the program's own formats canPaste is not checked; whatever it answers, paste must
        // reject content it cannot use.
        if (c.format == QStringLiteral("text/plain")) {
            EXPECT_FALSE(view->canPaste());
        }
        view->paste();
        EXPECT_EQ(v.model.parameterMap(), before);
        EXPECT_TRUE(v.unit.messages().empty());
    }
}

TEST(C4VeloSetupView, ContextMenuOnANoteEditor)
{
    Views v(1);
    C4VeloSetupView* view = v.fourVelo;
    std::vector<bool> enabled;
    // The menu runs its own event loop inside sendEvent, so the timer is set up first and fires
    // while the menu is open.
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            enabled.push_back(a->isEnabled());
        menu->actions().at(0)->trigger();
        menu->close();
    });
    CSlideEditor* editor = view->lineEditor(2);
    QCursor::setPos(editor->mapToGlobal(QPoint(20, 15)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 15), editor->mapToGlobal(QPoint(20, 15)));
    QApplication::sendEvent(editor, &event);
    EXPECT_EQ(view->focusKind(), C4VeloSetupView::NoteEditor);
    EXPECT_EQ(view->focusWidget(), editor);
    // Copy always; Paste only with a note on the clipboard.
    EXPECT_EQ(enabled, (std::vector<bool>{true, false}));
    EXPECT_EQ(v.window.copies, 1);
}

// Stands in for the view: counts the edit-type button's presses.
class PressCounter : public QWidget {
    Q_OBJECT
public:
    int presses = 0;
public slots:
    void veloModeChanged() { ++presses; }
};

TEST(CEditTypeButton, TogglesAtThePressAndDrawsFourStates)
{
    PressCounter parent;
    parent.setGeometry(100, 100, 200, 100);
    auto* button = new CEditTypeButton(&parent);
    button->setCheckable(true);
    button->setGeometry(10, 10, 84, 29);
    // Each state of the strip is one plain colour, so a single pixel tells which of the four was
    // drawn.
    QImage states(84, 116, QImage::Format_ARGB32);
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int r = 0; r < 4; ++r)
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 84; ++x)
                states.setPixelColor(x, 29 * r + y, colours[r]);
    button->setImage(QPixmap::fromImage(states));
    parent.show();
    settle();
    // Draws the button and gives the strip's row it used, or -1 if the centre pixel has none of
    // the colours. Row 0 is checked, 1 checked and down, 2 unchecked, 3 unchecked and down.
    const auto row = [&] {
        button->invalidate();
        static_cast<DoubleBuffer*>(button)->render();
        const QColor c = button->bufferPixmap().toImage().pixelColor(40, 14);
        for (int r = 0; r < 4; ++r)
            if (c == colours[r])
                return r;
        return -1;
    };
    EXPECT_EQ(row(), 2);
    QSignalSpy toggles(button, &QAbstractButton::toggled);
    QCursor::setPos(button->mapToGlobal(QPoint(20, 10)));
    // A plain QAbstractButton toggles at the release. Here the press does it, and the release must
    // not toggle a second time, so the count stays at 1.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(toggles.count(), 1);
    // Before and after the toggle.
    EXPECT_EQ(parent.presses, 2);
    EXPECT_EQ(row(), 1);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(button->isChecked());
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_EQ(row(), 0);
    button->setDown(true);
    button->setChecked(false);
    EXPECT_EQ(row(), 3);
    button->setDown(false);

    // Arrow keys neither move the focus nor toggle.
    button->setFocus();
    // QAbstractButton would take an arrow key as a move to a neighbouring button.
    for (int key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down})
        QTest::keyClick(button, Qt::Key(key));
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(button->isChecked());

    // Without a picture it draws nothing.
    button->setImage(QPixmap());
    // A null pixmap has no rows to cut a state from, and rendering has to cope with that.
    static_cast<DoubleBuffer*>(button)->render();
}

} // namespace

#include "fourveloview_test.moc"

/*
 * Drives the normal-mode pad view with real clicks, key presses and clipboard data, then compares
 * what the widgets show, what the model stores and which bytes reach a simulated unit. Each test
 * builds its own Views fixture, which opens on user bank 3 with pad 0 selected. Most tests prepare
 * their selection first and call goOnline just before the step under test, because goOnline also
 * empties the unit's message log. Bank buttons 0 to 7 stand for editable user banks and 8 to 15
 * for static banks, and what has the focus decides what copy and paste act on.
 */
#include "cbuttongroups.h"
#include "ckeyboard.h"
#include "cnoteslider.h"
#include "cpad.h"
#include "ctext.h"
#include "slideeditor.h"
#include "view_fixtures.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

using namespace vtest;
using sim::pd::Bytes;

namespace {

// Reads the stored note from the model and not from the pad widget, so a test can tell a stored
// change from one that is merely displayed. Bank and pad count from 0; pad 15 has controller 3015.
int bankNote(CMemAPIWrapper& model, int bank, int pad)
{
    return model.param(0, bank, 3000 + pad);
}

TEST(CNormalView, Layout)
{
    Views v;
    CNormalView* view = v.normal;
    EXPECT_EQ(view->size(), QSize(446, 606));
    EXPECT_EQ(view->pos(), QPoint(0, 74));
    EXPECT_EQ(view->objectName(), QStringLiteral("NormalView"));
    EXPECT_EQ(view->windowTitle(), QStringLiteral("UserView"));
    EXPECT_EQ(view->font().family(), QStringLiteral("Norvane RDX10 Bold"));
    EXPECT_EQ(view->font().pointSize(), 10);
    // The style strategy is a set of flags, so the mask checks this one bit and lets others be
    // set.
    EXPECT_EQ(view->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    EXPECT_FALSE(view->acceptDrops());
    EXPECT_EQ(view->backgroundPixmap().size(), QSize(446, 606));

    for (int b = 0; b < 16; ++b) {
        CRadioButton* bank = view->bankButton(b);
        ASSERT_NE(bank, nullptr);
        EXPECT_EQ(bank->parentWidget(), view);
        EXPECT_EQ(bank->geometry(), normalBankRects[b]) << b;
        // Three 31 x 31 state pictures stacked top to bottom, as bankImage in the image generator
        // draws them.
        EXPECT_EQ(bank->combinedImage().size(), QSize(31, 93));
        // Push triggering makes the button act on the press; the doubled menu update in the bank
        // button test follows from it.
        EXPECT_EQ(bank->radioStateTrigger(), CRadioButton::buttonPush);
    }
    // Note pads and static pads share one rectangle, since only one of the two areas is visible at
    // a time.
    EXPECT_EQ(view->notePadArea()->geometry(), QRect(25, 101, 400, 391));
    EXPECT_EQ(view->staticPadArea()->geometry(), QRect(25, 101, 400, 391));
    for (int k = 0; k < 16; ++k) {
        CNotePad* pad = view->notePad(k);
        CStaticPad* label = view->staticPad(k);
        ASSERT_NE(pad, nullptr);
        ASSERT_NE(label, nullptr);
        // A pad's own position is relative to the pad area, so both corners are mapped into the
        // view before they are compared with the table.
        EXPECT_EQ(QRect(pad->mapTo(view, QPoint(0, 0)), pad->size()), padRects[k]) << k;
        EXPECT_EQ(QRect(label->mapTo(view, QPoint(0, 0)), label->size()), padRects[k]) << k;
        EXPECT_EQ(pad->combinedImage().size(), QSize(91, 273));
        EXPECT_EQ(pad->editor()->controllerID(), 3000 + k);
        EXPECT_EQ(pad->editor()->slider()->mapTo(pad, QPoint(0, 0)), padValueRect.topLeft());
        EXPECT_EQ(label->label()->geometry(), padValueRect);
    }
    EXPECT_EQ(view->keyboardScrollBar->geometry(), QRect(27, 491, 391, 13));
    EXPECT_EQ(view->keyboardScrollBar->orientation(), Qt::Horizontal);
    EXPECT_EQ(view->keyboardScrollBar->minimum(), 0);
    // The keyboard is 976 pixels wide and its window 391, which leaves 585 to scroll: 45 steps of
    // 13 pixels, one white key each.
    EXPECT_EQ(view->keyboardScrollBar->maximum(), 45);
    EXPECT_EQ(view->keyboardScrollBar->singleStep(), 1);
    // Seven white keys of 13 pixels make 91, so a page is one octave.
    EXPECT_EQ(view->keyboardScrollBar->pageStep(), 7);
    EXPECT_EQ(view->visibleKeyboardArea->geometry(), QRect(27, 505, 391, 44));
    EXPECT_EQ(view->keyboardView->geometry(), QRect(0, 0, 976, 44));
    EXPECT_EQ(view->keyboardView->backgroundPixmap().size(), QSize(976, 44));
    EXPECT_TRUE(view->keyboardView->hasMouseTracking());
    EXPECT_EQ(view->keyboard()->geometry(), QRect(0, 0, 976, 44));
    EXPECT_TRUE(view->keyboard()->hasMouseTracking());

    const QImage grab = view->grab().toImage();
    EXPECT_EQ(grab.size(), QSize(446, 606));
    // The picture is for looking at. The result of the save is not tested, so a missing directory
    // does not fail the test.
    grab.save(QStringLiteral("/tmp/vrx_views/normal_view.png"));
}

TEST(CNormalView, StartsOnTheFactoryBankWithoutSending)
{
    Views v;
    // Bank 0 has its own factory table. The other banks run on in steps of 16: bank 1 holds 4 to
    // 19, bank 3 holds 36 to 51 and bank 7 holds 100 to 115.
    for (int b = 0; b < 8; ++b)
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(bankNote(v.model, b, k), b == 0 ? CMemAPIWrapper::factoryNormalNote(0, k) : 16 * b - 12 + k);
    EXPECT_EQ(v.model.padParams()->selectedBank(0, 3100), 3);

    // A refresh while online shows the model and sends nothing.
    v.goOnline();
    // The log was emptied by goOnline, so anything found in it after this call would come from the
    // refresh.
    v.normal->updateView();
    settle();
    EXPECT_TRUE(v.unit.messages().empty());
    EXPECT_EQ(v.normal->bankGroup()->checkedId(), 3);
    EXPECT_EQ(v.normal->notePadGroup()->checkedId(), 0);
    EXPECT_EQ(v.normal->staticPadGroup()->checkedId(), 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(v.normal->notePad(k)->value(), 36 + k);
    EXPECT_TRUE(v.normal->notePadArea()->isVisible());
    EXPECT_FALSE(v.normal->staticPadArea()->isVisible());
    EXPECT_EQ(v.normal->keyboard()->selectedNote(), 36);
    EXPECT_TRUE(v.normal->keyboard()->isEditable());
    EXPECT_TRUE(v.normal->keyboard()->showSelection());
    // Copy acts on the selected pad.
    EXPECT_EQ(v.normal->focusKind(), CNormalView::NotePad);
    // The view's focus widget is checked along with the kind, as both must name the same pad for
    // the Edit commands.
    EXPECT_EQ(v.normal->focusWidget(), v.normal->notePad(0));
}

TEST(CNormalView, RequestsTheEightUserBanks)
{
    Views v;
    // Drops whatever the fixture's setup sent. The test never calls goOnline, yet the requests
    // below are still expected to arrive.
    v.unit.clear();
    EXPECT_TRUE(v.normal->requestAllBanks());
    const auto messages = v.unit.messages();
    // An assertion and not an expectation, because the loop below indexes the list up to 7.
    ASSERT_EQ(messages.size(), 8u);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(messages[b].bytes, sim::pd::bankRequest(0, b));
    // With neither a window nor a model there is nothing to send through, and the call reports
    // that by returning false.
    CNormalView bare(nullptr, nullptr);
    EXPECT_FALSE(bare.requestAllBanks());
}

TEST(CNormalView, BankButtonsSelectUserAndStaticBanks)
{
    Views v;
    v.goOnline();
    CNormalView* view = v.normal;

    // Taken before the click, since building the fixture may already have raised the counter.
    const int menuUpdates = v.window.editMenuUpdates;
    clickOn(view->bankButton(5));
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::CurrentState}));
    EXPECT_EQ(v.model.currentBank(), 5);
    EXPECT_EQ(view->focusKind(), CNormalView::UserBank);
    EXPECT_EQ(view->focusWidget(), view->bankButton(5));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(view->notePad(k)->value(), 68 + k);
    // Checked at the press, clicked again by the release.
    EXPECT_EQ(v.window.editMenuUpdates, menuUpdates + 2);

    // The selected bank again: nothing stored, nothing sent.
    v.unit.clear();
    clickOn(view->bankButton(5));
    EXPECT_TRUE(v.unit.messages().empty());

    // Static bank 10: labels, no note editing from the keyboard.
    v.unit.clear();
    // Button 10 is static bank 2, counted from button 8, so its labels begin at 16 * 2 = 32 in the
    // label table.
    clickOn(view->bankButton(10));
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::CurrentState}));
    EXPECT_EQ(view->focusKind(), CNormalView::StaticBank);
    EXPECT_TRUE(view->staticPadArea()->isVisible());
    EXPECT_FALSE(view->notePadArea()->isVisible());
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(view->staticPad(k)->text(), staticPadLabels.at(32 + k));
    EXPECT_EQ(view->staticPad(0)->text(), noteNames.at(36));
    EXPECT_FALSE(view->keyboard()->isEditable());
    EXPECT_TRUE(view->keyboard()->showSelection());
    EXPECT_TRUE(view->canCopy());
    // The selected static pad's label shows on the keyboard.
    EXPECT_EQ(view->keyboard()->selectedNote(), 36);
    clickOn(view->staticPad(6));
    EXPECT_EQ(view->focusKind(), CNormalView::StaticPad);
    EXPECT_EQ(view->keyboard()->selectedNote(), 42);
    // The two pad groups keep the same selection, so pad 6 stays selected when the view changes
    // between user and static banks.
    EXPECT_EQ(view->notePadGroup()->checkedId(), 6);
    EXPECT_TRUE(view->staticPad(6)->label()->hasFocus());
    v.unit.clear();
    // Bank 5 was the last user bank chosen and pad 6 is selected, so a note edit that slipped
    // through would be expected here.
    const int before = bankNote(v.model, 5, 6);
    // The same key press that sets note 61 in the PadsAndKeyboard test; here the keyboard is not
    // editable and must ignore it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(464, 10), QPointF(464, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->keyboard(), &press);
    EXPECT_TRUE(v.unit.messages().empty());
    EXPECT_EQ(bankNote(v.model, 5, 6), before);

    // Bank 15: the function bank, neither shown on the keyboard nor copied.
    clickOn(view->bankButton(15));
    EXPECT_EQ(view->staticPad(0)->text(), QStringLiteral("Func 1"));
    EXPECT_EQ(view->staticPad(15)->text(), QStringLiteral("Func 16"));
    EXPECT_FALSE(view->keyboard()->showSelection());
    EXPECT_FALSE(view->canCopy());
    clickOn(view->staticPad(2));
    EXPECT_FALSE(view->canCopy());
    // Pad 2 is selected, but a function has no note to show, so the keyboard's selection falls
    // back to 0.
    EXPECT_EQ(view->keyboard()->selectedNote(), 0);
}

TEST(CNormalView, PadsAndKeyboard)
{
    Views v;
    v.goOnline();
    CNormalView* view = v.normal;
    clickOn(view->notePad(9));
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::CurrentState}));
    EXPECT_EQ(v.model.currentPad(), 9);
    EXPECT_EQ(view->staticPadGroup()->checkedId(), 9);
    EXPECT_EQ(view->focusWidget(), view->notePad(9));
    // The view names the pad as its focus widget while the real keyboard focus sits on the slider
    // inside it, ready for typing.
    EXPECT_TRUE(view->notePad(9)->editor()->slider()->hasFocus());
    EXPECT_EQ(view->keyboard()->selectedNote(), 45);

    // A key click sets the selected pad's note and sends it.
    v.unit.clear();
    // Octave 5 starts at x = 91 * 5 + 1 = 456 and its C sharp 8 pixels further, so x = 464 hits
    // key 5 * 12 + 1 = 61. The event goes straight to the keyboard widget, so the point need not
    // be scrolled into view.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(464, 10), QPointF(464, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->keyboard(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(464, 10), QPointF(464, 10), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->keyboard(), &release);
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    // After the two leading bytes come bank 3, pad 9 and note 61; frame adds the header and the
    // closing byte. The release has added no second message.
    EXPECT_EQ(messages[0].bytes, frame({0x04, 0x00, 0x03, 0x09, 61}));
    EXPECT_EQ(bankNote(v.model, 3, 9), 61);
    EXPECT_EQ(view->notePad(9)->value(), 61);
    EXPECT_EQ(view->keyboard()->selectedNote(), 61);

    // Typing a note name into the pad moves the keyboard's selection.
    v.unit.clear();
    view->notePad(9)->setValue(100);
    EXPECT_EQ(v.unit.types(), (std::vector<int>{sim::pd::NormalNote}));
    EXPECT_EQ(view->keyboard()->selectedNote(), 100);
    // E6 lay wholly right of the visible keys: scrolled 29 steps.
    EXPECT_EQ(view->keyboardScrollBar->value(), 29);
    // E6 ends at x = 765. After 29 steps of 13 pixels the window shows 377 to 767; 28 steps would
    // end at 754 and cut the key off.
    EXPECT_EQ(view->keyboardView->x(), -377);
    view->notePad(9)->setValue(0);
    EXPECT_EQ(view->keyboardScrollBar->value(), 0);
    EXPECT_EQ(view->keyboardView->x(), 0);
}

TEST(CNormalView, ScrollBarSlidesTheKeyboard)
{
    Views v;
    v.normal->keyboardScrollBar->setValue(45);
    EXPECT_EQ(v.normal->keyboardView->pos(), QPoint(-585, 0));
    // The argument is a relative number of scroll steps, so -5 leads from 45 to 40, and 40 * 13 =
    // 520 pixels.
    v.normal->calledSlideKeyboard(-5);
    EXPECT_EQ(v.normal->keyboardScrollBar->value(), 40);
    EXPECT_EQ(v.normal->keyboardView->pos(), QPoint(-520, 0));
    // 40 + 100 is past the end, and the scroll bar holds the value at its maximum of 45.
    v.normal->calledSlideKeyboard(100);
    EXPECT_EQ(v.normal->keyboardScrollBar->value(), 45);
}

TEST(CNormalView, CopyAndPasteANoteBetweenBanks)
{
    Views v;
    CNormalView* view = v.normal;
    clickOn(view->notePad(2));
    view->copy();
    // Pad 2 of bank 3 holds 36 + 2 = 38, and the clipboard carries it as decimal text.
    EXPECT_EQ(clipboardBytes(mimeTypeNote), QByteArray("38"));
    EXPECT_TRUE(view->canCopy());

    clickOn(view->bankButton(6));
    clickOn(view->notePad(7));
    EXPECT_TRUE(view->canPaste());
    // Going online only now keeps the messages of the two selection clicks out of the log, so the
    // single message below is the paste's.
    v.goOnline();
    view->paste();
    EXPECT_EQ(bankNote(v.model, 6, 7), 38);
    EXPECT_EQ(view->notePad(7)->value(), 38);
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes, frame({0x04, 0x00, 0x06, 0x07, 38}));
    // The source pad must keep its note: this is a copy and not a move.
    EXPECT_EQ(bankNote(v.model, 3, 2), 38);
}

TEST(CNormalView, CopyAStaticPadAsItsNote)
{
    Views v;
    CNormalView* view = v.normal;
    clickOn(view->bankButton(14));
    clickOn(view->staticPad(15));
    view->copy();
    // Static pads are labelled by name, but the copy holds the note's number under the same type a
    // note pad uses, so it fits a user pad.
    EXPECT_EQ(clipboardBytes(mimeTypeNote), QByteArray::number(noteNames.indexOf(QStringLiteral("G7"))));
    // A static pad takes no paste.
    EXPECT_FALSE(view->canPaste());
    v.goOnline();
    view->paste();
    EXPECT_TRUE(v.unit.messages().empty());
}

TEST(CNormalView, PasteAStaticBankOntoAUserBank)
{
    Views v;
    CNormalView* view = v.normal;
    clickOn(view->bankButton(10));
    view->copy();
    // Only the index of the static bank, 10 - 8 = 2, is stored; the notes are worked out when
    // pasting.
    EXPECT_EQ(clipboardBytes(mimeTypeNormalStaticBank), QByteArray("2"));

    clickOn(view->bankButton(1));
    EXPECT_TRUE(view->canPaste());
    v.goOnline();
    view->paste();
    // Each pad writes and sends its own note.
    const auto messages = v.unit.messages();
    // Bank 1 held 4 + k and receives 36 + k, so all sixteen pads change and send.
    ASSERT_EQ(messages.size(), 16u);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(bankNote(v.model, 1, k), 36 + k);
        EXPECT_EQ(messages[k].bytes, frame({0x04, 0x00, 0x01, k, 36 + k}));
    }
    // Onto bank 0 only the pads whose note changes send.
    clickOn(view->bankButton(0));
    // Removes the message that the click on bank 0 has just sent.
    v.unit.clear();
    view->paste();
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(bankNote(v.model, 0, k), 36 + k);
    // Three of bank 0's factory notes already equal 36 + k, which leaves 16 - 3 = 13 to send.
    EXPECT_EQ(v.unit.messages().size(), 13u);
}

TEST(CNormalView, PasteAUserBankSendsOneDump)
{
    Views v;
    CNormalView* view = v.normal;
    clickOn(view->bankButton(2));
    view->copy();
    EXPECT_TRUE(clipboardHas(mimeTypeNormalBank));
    // The type is only a marker without bytes, so the copied notes themselves do not travel over
    // the system clipboard.
    EXPECT_TRUE(clipboardBytes(mimeTypeNormalBank).isEmpty());

    clickOn(view->bankButton(6));
    v.goOnline();
    view->paste();
    // Ten leading bytes, the last being bank 6, then sixteen notes and the end byte make 27. Bank
    // 2 supplies notes 16 * 2 - 12 = 20 to 35.
    Bytes dump = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x06, 0x02, 0x03, 0x00, 0x06};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(bankNote(v.model, 6, k), 20 + k);
        EXPECT_EQ(view->notePad(k)->value(), 20 + k);
        dump.push_back(uint8_t(20 + k));
    }
    dump.push_back(0xF7);
    const auto messages = v.unit.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].bytes.size(), 27u);
    EXPECT_EQ(messages[0].bytes, dump);
}

TEST(CNormalView, ForeignClipboardContentChangesNothing)
{
    struct Case {
        const char* what;
        QString format;
        QByteArray bytes;
        bool onBank; // focus on a user bank, else on a note pad
    };
    const Case cases[] = {
        {"text on a pad", QStringLiteral("text/plain"), "61", false},
        {"text on a bank", QStringLiteral("text/plain"), "61", true},
        {"no number under the note type", mimeTypeNote, "C#3", false},
        {"no number under the static-bank type", mimeTypeNormalStaticBank, "x", true},
        {"static bank out of range", mimeTypeNormalStaticBank, "8", true},
        {"negative static bank", mimeTypeNormalStaticBank, "-1", true},
        // Another editor's bank marker: this editor's own bank clipboard is empty.
        {"bank marker without a copied bank", mimeTypeNormalBank, "", true},
        {"four-velocity bank on a normal bank", mimeType4VeloBank, "", true},
        {"velocity on a note pad", mimeTypeVelo, "61", false},
    };
    Views v;
    CNormalView* view = v.normal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cast gives both branches a common pointer type; a bank button and a note pad do not
        // convert to each other.
        clickOn(c.onBank ? static_cast<QWidget*>(view->bankButton(4)) : view->notePad(4));
        // Taken after the click, because selecting a bank or pad changes the model too. The
        // goOnline that follows drops the click's message.
        const QVariantMap before = v.model.parameterMap();
        v.goOnline();
        putForeignData(c.format, c.bytes);
        view->paste();
        EXPECT_EQ(v.model.parameterMap(), before);
        EXPECT_TRUE(v.unit.messages().empty());
    }
}

TEST(CNormalView, ContextMenu)
{
    Views v;
    CNormalView* view = v.normal;
    clickOn(view->notePad(3));
    view->copy();

    struct Item {
        QString text;
        QString shortcut;
        bool enabled;
    };
    std::vector<Item> items;
    QFont font;
    bool triggered = false;
    // The context menu runs its own event loop inside sendEvent below, so this timer has to be set
    // first and fires while the menu is open.
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Inside the lambda a failed assertion leaves only the lambda; the triggered flag carries
        // the failure out to the test.
        ASSERT_NE(menu, nullptr);
        font = menu->font();
        for (QAction* a : menu->actions())
            items.push_back({a->text(), a->shortcut().toString(), a->isEnabled()});
        menu->actions().at(1)->trigger();
        triggered = true;
        menu->close();
    });
    // A right-click on a pad selects it first.
    CNotePad* pad = view->notePad(12);
    // The real pointer must be over the pad as well, since the view opens no menu once the pointer
    // has left.
    QCursor::setPos(pad->mapToGlobal(QPoint(40, 70)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 70), pad->mapToGlobal(QPoint(40, 70)));
    QApplication::sendEvent(pad, &event);
    ASSERT_TRUE(triggered);
    EXPECT_EQ(view->notePadGroup()->checkedId(), 12);
    EXPECT_EQ(view->focusWidget(), pad);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, QStringLiteral("&Copy"));
    EXPECT_EQ(items[0].shortcut, QStringLiteral("Ctrl+C"));
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].text, QStringLiteral("&Paste"));
    EXPECT_EQ(items[1].shortcut, QStringLiteral("Ctrl+V"));
    EXPECT_TRUE(items[1].enabled);
    EXPECT_EQ(font.family(), QStringLiteral("Norvane RDX7 Bold"));
    EXPECT_EQ(font.pointSize(), 7);
    // The chosen command goes to the main window.
    EXPECT_EQ(v.window.pastes, 1);

    // On the function bank Copy is disabled; with nothing fitting, Paste too.
    items.clear();
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            items.push_back({a->text(), a->shortcut().toString(), a->isEnabled()});
        menu->close();
    });
    CRadioButton* bank = view->bankButton(15);
    QCursor::setPos(bank->mapToGlobal(QPoint(10, 10)));
    QContextMenuEvent onBank(QContextMenuEvent::Mouse, QPoint(10, 10), bank->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(bank, &onBank);
    EXPECT_EQ(view->bankGroup()->checkedId(), 15);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].enabled);
    // The clipboard still holds the note from pad 3, and a note does not fit a bank.
    EXPECT_FALSE(items[1].enabled);
}

TEST(CNormalView, NoMenuOnceThePointerHasLeft)
{
    Views v;
    CNormalView* view = v.normal;
    QWidget* popup = nullptr;
    // Should a menu open after all, this closes it, so that the test fails and does not hang in
    // the menu's event loop.
    QTimer::singleShot(0, [&] {
        popup = QApplication::activePopupWidget();
        if (popup)
            popup->close();
    });
    CNotePad* pad = view->notePad(12);
    // The pad is 91 x 91, so (200, 200) is off it, while the event still claims a position inside.
    QCursor::setPos(pad->mapToGlobal(QPoint(200, 200)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 70), pad->mapToGlobal(QPoint(40, 70)));
    QApplication::sendEvent(pad, &event);
    // Without a menu no nested event loop has run, so the timer gets its turn here.
    settle();
    EXPECT_EQ(popup, nullptr);
    EXPECT_NE(view->notePadGroup()->checkedId(), 12);
}

} // namespace

/*
 * Keeps two sets of sixteen pads in the same place, one with editable notes and one with fixed
 * labels, and mirrors the checked pad between them. A bank change runs through updatedBank, which
 * ends open edits, shows the matching set and lets padValueChanged pass the checked pad's note to
 * the keyboard. A note chosen on the keyboard comes back through calledNoteChanged into the
 * checked pad. Clicks on a bank or on a visible pad also record a focus kind and widget, by which
 * copy, paste and the menu checks choose what to act on. Call initialize before using the page.
 */
#include "cnormalview.h"
#include "picturestore.h"

#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "cbuttongroups.h"
#include "ckeyboard.h"
#include "cpad.h"
#include "editmenu.h"
#include "endedits.h"
#include "padconstants.h"
#include "padunit.h"
#include "viewclipboard.h"
#include "windowutils.h"

#include <QContextMenuEvent>
#include <QMimeData>

namespace {

constexpr int userBanks = pad::BanksPerMode;
// The last bank. The keyboard shows no selection for it, and canCopy refuses its bank and pads.
constexpr int funcBank = pad::NormalBanks - 1;
constexpr int padCount = pad::Pads;
constexpr int normalMode = pad::NormalMode;
constexpr int normalBankId = pad::NormalBankId;
constexpr int noteId = pad::NormalNoteId;

// The bounding box of the pad rectangles, the container of each pad set.
const QRect padArea(25, 101, 400, 391);

// The note a static pad's label names; 0 for a label that is no note name.
int labelNote(const QString& label)
{
    // The position in noteNames is the note number. indexOf gives -1 for an unknown label, which
    // becomes 0 here, so a caller that must tell "no note" from note 0 has to search the list
    // itself, as copy does.
    const int note = noteNames.indexOf(label);
    return note < 0 ? 0 : note;
}

} // namespace

CNormalView::CNormalView(QWidget* parent, CMemAPIWrapper* memAPI)
    : CFrame(parent)
    , m_memAPI(memAPI)
{
}

CNormalView::~CNormalView() = default;

// setupUi comes first because createKeyboard needs keyboardView and keyboardScrollBar. The preset
// comes last because it sets the current bank, and updatedBank uses the pads and the keyboard
// without null checks.
void CNormalView::initialize()
{
    setupUi(this);
    createBankButtons();
    createNotePads();
    createStaticPads();
    createKeyboard();
    adjustFonts(this);
    m_focusKind = NotePad;
    // Null while no pad is checked. copy and paste put this pointer through qobject_cast, which
    // keeps null as null, so they then touch no note.
    m_focusWidget = m_notePadGroup->checkedButton();
    loadFactoryPreset();
}

void CNormalView::createBankButtons()
{
    m_bankGroup = new CBankButtonGroup(this);
    connect(m_bankGroup, &QButtonGroup::idClicked, this, &CNormalView::bankClicked);
    // Connected after bankClicked on purpose: Qt calls slots in the order of connection, so the
    // focus kind is already new when the window refreshes its edit menu.
    connectEditMenuUpdate(m_bankGroup, SIGNAL(idClicked(int)), this);
    connect(m_bankGroup, &CBankButtonGroup::updatedBank, this, &CNormalView::updatedBank);
    m_bankGroup->setControllerID(normalBankId);
    m_bankGroup->registerProxy();
    for (int b = 0; b < 16; ++b) {
        auto* button = new CRadioButton(this);
        button->setCombinedImagePicture(bankImages.at(b));
        button->setHasDownImage(true);
        button->setCheckable(true);
        button->setGeometry(normalBankRects[b]);
        button->setRadioStateTrigger(CRadioButton::buttonPush);
        // Lets eventFilter see right-clicks on the button and open the edit menu there.
        button->installEventFilter(this);
        m_bankGroup->addButton(button, b);
    }
}

// The pads sit in a container of their own, so that updatedBank can show or hide the whole set
// with one call. Each pad is tied to one note parameter of the current bank.
void CNormalView::createNotePads()
{
    m_notePadGroup = new CPadButtonGroup(this);
    connect(m_notePadGroup, &QButtonGroup::idClicked, this, &CNormalView::padClicked);
    connectEditMenuUpdate(m_notePadGroup, SIGNAL(idClicked(int)), this);
    m_notePadGroup->setControllerID(pad::PadId);
    m_notePadGroup->registerProxy();
    m_notePadArea = new QWidget(this);
    m_notePadArea->setGeometry(padArea);
    for (int k = 0; k < padCount; ++k) {
        auto* pad = new CNotePad(m_notePadArea);
        pad->createNoteEditor(this);
        pad->setCombinedImagePicture(padImages.at(k));
        pad->bindParameter(noteId + k);
        // padRects is in view coordinates, but the pad's parent is the container. A pad at (25,
        // 101) in the view goes to (0, 0) in the container.
        pad->setGeometry(padRects[k].translated(-padArea.topLeft()));
        pad->setRadioStateTrigger(CRadioButton::buttonPush);
        m_notePadGroup->addButton(pad, k);
        pad->installEventFilter(this);
    }
}

// This group uses the same controller id as the note pads, so both follow one pad selection. The
// pads bind no parameter; their text comes from updatedBank.
void CNormalView::createStaticPads()
{
    m_staticPadGroup = new CPadButtonGroup(this);
    connect(m_staticPadGroup, &QButtonGroup::idClicked, this, &CNormalView::staticPadClicked);
    m_staticPadGroup->setControllerID(pad::PadId);
    m_staticPadGroup->registerProxy();
    m_staticPadArea = new QWidget(this);
    m_staticPadArea->setGeometry(padArea);
    for (int k = 0; k < padCount; ++k) {
        auto* pad = new CStaticPad(m_staticPadArea);
        pad->createLabel();
        pad->setCombinedImagePicture(padImages.at(k));
        pad->setGeometry(padRects[k].translated(-padArea.topLeft()));
        pad->setRadioStateTrigger(CRadioButton::buttonPush);
        m_staticPadGroup->addButton(pad, k);
        pad->installEventFilter(this);
    }
}

void CNormalView::createKeyboard()
{
    m_keyboard = new CKeyboard(keyboardView);
    m_keyboard->setGeometry(keyboardView->rect());
    m_keyboard->setMouseTracking(true);
    // The scroll bar holds the keyboard's position. A slide asked for by the keyboard only changes
    // the bar's value, and this connection then moves the keys.
    connect(keyboardScrollBar, &QScrollBar::valueChanged, this, &CNormalView::slideKeyboard);
    connect(m_keyboard, &CKeyboard::noteChanged, this, &CNormalView::calledNoteChanged);
    connect(m_keyboard, &CKeyboard::slideKeyboard, this, &CNormalView::calledSlideKeyboard);
}

void CNormalView::loadFactoryPreset()
{
    if (!m_memAPI)
        return;
    for (int bank = 0; bank < userBanks; ++bank)
        for (int pad = 0; pad < padCount; ++pad)
            m_memAPI->setParam(normalMode, bank, noteId + pad, CMemAPIWrapper::factoryNormalNote(bank, pad));
    // Selecting the bank needs the bank group, while the notes above are written without it.
    if (m_bankGroup)
        m_memAPI->setCurrentBankOfMode(normalMode, normalBankId, CMemAPIWrapper::FactoryNormalBank);
}

bool CNormalView::requestAllBanks()
{
    if (!m_memAPI)
        return false;
    // Becomes true only through a successful request, so the result is true only when the loop got
    // through every user bank.
    bool ok = false;
    for (int bank = 0; bank < userBanks; ++bank) {
        ok = m_memAPI->requestBank(normalMode, bank);
        if (!ok)
            break;
    }
    return ok;
}

void CNormalView::updateView()
{
    if (!m_memAPI)
        return;
    m_memAPI->notifyBank();
    if (CParamManagerWrapper* params = m_memAPI->padParams())
        m_memAPI->notifyProxies(params->currentPadId());
}

// Null before the group exists and for an id without a button, such as the -1 that checkedId gives
// when nothing is checked. Callers test the result instead of the id.
CNotePad* CNormalView::notePad(int pad) const
{
    return m_notePadGroup ? qobject_cast<CNotePad*>(m_notePadGroup->button(pad)) : nullptr;
}

CStaticPad* CNormalView::staticPad(int pad) const
{
    return m_staticPadGroup ? qobject_cast<CStaticPad*>(m_staticPadGroup->button(pad)) : nullptr;
}

CRadioButton* CNormalView::bankButton(int bank) const
{
    return m_bankGroup ? qobject_cast<CRadioButton*>(m_bankGroup->button(bank)) : nullptr;
}

int CNormalView::checkedBank() const
{
    return m_bankGroup ? m_bankGroup->checkedId() : -1;
}

void CNormalView::bankClicked(int id)
{
    // Ids below userBanks are user banks: 7 gives UserBank, 8 gives StaticBank. The focus is set
    // here and not in updatedBank, so a bank change that arrives by the group's signal leaves it
    // alone.
    m_focusKind = id < userBanks ? UserBank : StaticBank;
    m_focusWidget = m_bankGroup->button(id);
    updatedBank();
}

void CNormalView::updatedBank()
{
    if (!m_bankGroup)
        return;
    // What the user was doing belongs to the bank shown until now.
    endEditsIn(this);
    // With no button checked this is -1, which takes the user bank path below.
    const int b = checkedBank();
    m_keyboard->setEditable(b < userBanks);
    m_keyboard->setShowSelection(b != funcBank);
    // The sets cover the same area, so exactly one is left visible. padClicked and
    // staticPadClicked rely on this to tell a real click from a mirrored one.
    if (b < userBanks) {
        m_notePadArea->show();
        m_notePadArea->raise();
        m_staticPadArea->hide();
        if (m_memAPI)
            m_memAPI->notifyBankParams();
    } else {
        m_staticPadArea->show();
        m_staticPadArea->raise();
        m_notePadArea->hide();
        // The labels lie in one list, sixteen to a static bank. For bank 9, pad 3 the index is (9
        // - 8) * 16 + 3 = 19.
        for (int k = 0; k < padCount; ++k)
            staticPad(k)->setText(staticPadLabels.at((b - userBanks) * padCount + k));
    }
    // Must stay last: it reads the checked pad, whose content has just been brought to the new
    // bank.
    padValueChanged();
}

void CNormalView::padClicked(int id)
{
    CNotePad* pad = notePad(id);
    // Clicking the mirror pad below fires the other group's signal, whose handler clicks back. The
    // visibility test ends that exchange, because the hidden set's handler returns here before it
    // changes the focus.
    if (!pad || !m_notePadArea->isVisible())
        return;
    // Both pad sets keep the same pad selected.
    if (CStaticPad* mirror = staticPad(m_notePadGroup->checkedId()))
        mirror->click();
    pad->focusEditor();
    m_focusKind = NotePad;
    m_focusWidget = pad;
    padValueChanged();
}

void CNormalView::staticPadClicked(int id)
{
    CStaticPad* pad = staticPad(id);
    if (!pad || !m_staticPadArea->isVisible())
        return;
    if (CNotePad* mirror = notePad(m_staticPadGroup->checkedId()))
        mirror->click();
    pad->focusOnLabel();
    m_focusKind = StaticPad;
    m_focusWidget = pad;
    padValueChanged();
}

void CNormalView::padValueChanged()
{
    if (!m_bankGroup || !m_notePadGroup)
        return;
    int note = 0;
    // The hidden set also has a checked pad, so the bank decides which one is read. A static label
    // that names no note gives 0.
    if (checkedBank() >= userBanks) {
        if (CStaticPad* pad = staticPad(m_staticPadGroup->checkedId()))
            note = labelNote(pad->text());
    } else if (CNotePad* pad = notePad(m_notePadGroup->checkedId())) {
        note = pad->value();
    }
    m_keyboard->setNote(note);
}

void CNormalView::calledNoteChanged(int note)
{
    // Static banks have fixed notes, so a note from the keyboard is dropped for them.
    if (checkedBank() >= userBanks || !m_notePadGroup)
        return;
    if (CNotePad* pad = notePad(m_notePadGroup->checkedId())) {
        pad->setValue(note);
        pad->focusEditor();
    }
}

void CNormalView::calledSlideKeyboard(int steps)
{
    // QScrollBar limits the value to its range and signals only a real change, so a slide past
    // either end stops at the last position.
    keyboardScrollBar->setValue(keyboardScrollBar->value() + steps);
}

void CNormalView::slideKeyboard()
{
    // A higher value moves the keys left, by one keyStep for each unit; the vertical position
    // stays.
    keyboardView->move(-CKeyboard::keyStep * keyboardScrollBar->value(), keyboardView->y());
}

void CNormalView::copy()
{
    auto* data = new QMimeData;
    switch (m_focusKind) {
    case UserBank:
        if (m_bankGroup && m_memAPI) {
            // The bank's notes stay in the model's own copy. The clipboard gets only the format as
            // a marker, which canPaste and paste look for.
            m_memAPI->copyBank();
            data->setData(mimeTypeNormalBank, QByteArray());
        }
        break;
    case NotePad:
        if (auto* pad = qobject_cast<CNotePad*>(m_focusWidget))
            data->setData(mimeTypeNote, QByteArray::number(pad->value()));
        break;
    case StaticBank:
        // Stored counting from the first static bank, so bank 10 is written as 2. paste uses the
        // number in this form to index the labels.
        if (m_bankGroup)
            data->setData(mimeTypeNormalStaticBank, QByteArray::number(checkedBank() - userBanks));
        break;
    case StaticPad:
        if (auto* pad = qobject_cast<CStaticPad*>(m_focusWidget)) {
            // Searched directly and not through labelNote, which would turn a label without a note
            // into note 0 and copy that.
            const int note = noteNames.indexOf(pad->text());
            if (note >= 0)
                data->setData(mimeTypeNote, QByteArray::number(note));
        }
        break;
    default:
        break;
    }
    setClipboardData(data);
}

bool CNormalView::canCopy() const
{
    return !((m_focusKind == StaticBank || m_focusKind == StaticPad) && checkedBank() == funcBank);
}

bool CNormalView::canPaste() const
{
    const QMimeData* data = clipboardData();
    if (!data)
        return false;
    switch (m_focusKind) {
    case UserBank:
        // A user bank accepts either kind of bank, a note pad only a note. Static banks and pads
        // fall to the default, since they can't be edited.
        return data->hasFormat(mimeTypeNormalBank) || data->hasFormat(mimeTypeNormalStaticBank);
    case NotePad:
        return data->hasFormat(mimeTypeNote);
    default:
        return false;
    }
}

void CNormalView::paste()
{
    const QMimeData* data = clipboardData();
    if (!data)
        return;
    int number = 0;
    switch (m_focusKind) {
    case UserBank:
        if (data->hasFormat(mimeTypeNormalBank) && m_memAPI) {
            // Only a normal bank this editor copied, and only onto a user bank.
            if (!modelHoldsBank(m_memAPI, noteId) || m_memAPI->currentBank() >= userBanks)
                return;
            // The model changes first, so that the widgets and then the outgoing message take the
            // new notes.
            m_memAPI->pasteBank();
            m_memAPI->notifyBank();
            m_memAPI->sendMessage(devicePortName, pad::NormalBank, 0);
        } else if (clipboardNumber(data, mimeTypeNormalStaticBank, &number)) {
            // The number comes from the clipboard and indexes staticPadLabels, so it is checked
            // before use. Number 2, pad 5 reads entry 2 * 16 + 5 = 37.
            if (number < 0 || number >= userBanks)
                return;
            // Each pad writes and sends its own note.
            for (int k = 0; k < padCount; ++k)
                if (CNotePad* pad = notePad(k))
                    pad->setValue(labelNote(staticPadLabels.at(number * padCount + k)));
        }
        break;
    case NotePad:
        if (auto* pad = qobject_cast<CNotePad*>(m_focusWidget))
            if (clipboardNumber(data, mimeTypeNote, &number))
                pad->setValue(number);
        break;
    default:
        break;
    }
}

bool CNormalView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && pointerOverWidget(widget)) {
            // The click comes before the menu because it moves the focus to this widget. canCopy
            // and canPaste, and the command chosen, then refer to what was right-clicked.
            if (auto* button = qobject_cast<CRadioButton*>(widget))
                button->click();
            execEditMenu(this, static_cast<QContextMenuEvent*>(event), canCopy(), canPaste());
            return true;
        }
    }
    return CFrame::eventFilter(watched, event);
}

// Presses on the background go on to the main window, which drags itself.
void CNormalView::mousePressEvent(QMouseEvent* e)
{
    // Calls QWidget's handler directly, past CFrame's. It ignores the event, and Qt then offers an
    // ignored mouse event to the parent.
    QWidget::mousePressEvent(e);
}

void CNormalView::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
}

void CNormalView::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
}

/*
 * Shows and edits the four-velocity mode of the pad controller: bank buttons, pads, line note
 * editors and an edit-type button, tied to model parameters by id. initialize() builds the
 * children, so it has to run before the page is of use. While edit type is on, the four pads of a
 * row share one velocity, and syncParamOfItemsOnLine() does the copying and picks the matching
 * background. m_syncing and m_refreshing stop value changes made by the page itself from starting
 * another copy. Clicks and selections record m_focusKind and m_focusWidget, which decide what
 * copy, paste and canPaste act on.
 */
#include "c4velosetupview.h"
#include "picturestore.h"

#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"
#include "cbuttongroups.h"
#include "cnoteslider.h"
#include "cpad.h"
#include "editmenu.h"
#include "endedits.h"
#include "padconstants.h"
#include "padunit.h"
#include "slideeditor.h"
#include "viewclipboard.h"
#include "windowutils.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>

namespace {

constexpr int banks = pad::BanksPerMode;
constexpr int padCount = pad::Pads;
constexpr int lines = pad::Lines;
constexpr int fourVeloMode = pad::FourVeloMode;
constexpr int bankId = pad::FourVeloBankId;
// Start of a run of consecutive ids: pad j uses velocityId + j, and in the same way line k uses
// lineNoteId + k.
constexpr int velocityId = pad::FourVeloVelocityId;
constexpr int lineNoteId = pad::LineNoteId;
constexpr int editTypeId = pad::EditTypeId;

const char* const editTypeImage = ":images/vrx_pd_on_off_btn.png";

} // namespace

// ---------------------------------------------------------------- edit type

CEditTypeButton::CEditTypeButton(QWidget* parent)
    : QPushButton(parent)
    , DoubleBuffer(this)
{
    // Direct connections run in the order they are made, so on a press checkUpdate comes before
    // the parent's veloModeChanged.
    connect(this, &QAbstractButton::pressed, this, &CEditTypeButton::checkUpdate, Qt::DirectConnection);
    // The slot is looked up by name, so the button also works under a parent that lacks it;
    // indexOfSlot then gives -1 and nothing is connected.
    if (parent && parent->metaObject()->indexOfSlot("veloModeChanged()") >= 0)
        connect(this, SIGNAL(pressed()), parent, SLOT(veloModeChanged()), Qt::DirectConnection);
    connect(this, &QAbstractButton::released, this, &CEditTypeButton::checkUpdate, Qt::DirectConnection);
    connect(this, &QAbstractButton::toggled, this, &CEditTypeButton::checkUpdate, Qt::DirectConnection);
    setFlat(true);
}

CEditTypeButton::~CEditTypeButton() = default;

void CEditTypeButton::setImage(const QPixmap& image)
{
    m_buttonImage = image;
    invalidate();
}

int CEditTypeButton::imageRow() const
{
    // Rows of the picture from the top: checked, checked and down, unchecked, unchecked and down.
    // A checked button held down therefore uses row 1, an unchecked one at rest row 2.
    if (isChecked())
        return isDown() ? 1 : 0;
    return isDown() ? 3 : 2;
}

void CEditTypeButton::paintBuffer(QPainter* painter)
{
    if (m_buttonImage.isNull())
        return;
    // The picture stacks four equal rows; one 116 pixels high would give rows of 29, and row 2
    // would start at y = 58.
    const int h = m_buttonImage.height() / 4;
    painter->drawPixmap(0, 0, m_buttonImage, 0, imageRow() * h, m_buttonImage.width(), h);
}

void CEditTypeButton::updateFromParam()
{
    if (isCheckable())
        setChecked(paramValue() != 0);
}

// Brings the parameter in line with the button. If the write is refused, updateFromParam puts the
// button back, which emits toggled and enters here again. With the parameter at 0 and a refused 1,
// the inner call compares 0 with 0 and writes nothing, so the recursion ends.
void CEditTypeButton::checkUpdate()
{
    const int v = isChecked() ? 1 : 0;
    if (v != paramValue()) {
        const bool ok = m_allBanks ? changeParamInAllBanks(v) : setParamValue(v);
        if (!ok)
            updateFromParam();
    }
    invalidate();
}

bool CEditTypeButton::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    // Goes directly to QWidget::event, bypassing the event() of QPushButton and QAbstractButton;
    // the mouse and key handlers below are still reached from there.
    return QWidget::event(e);
}

void CEditTypeButton::mousePressEvent(QMouseEvent* e)
{
    // Has to be set before click(), because checkUpdate runs inside that call and reads it to
    // choose between one bank and all banks.
    m_allBanks = e->modifiers() & Qt::ShiftModifier;
    // Toggled at the press: the parameter is written once, here.
    if (isCheckable() && e->button() == Qt::LeftButton)
        click();
    // click() emits pressed before it toggles, so the parent's first veloModeChanged still sees
    // the old state. The base handler sets the button down and emits pressed again, and this
    // second call syncs the pads with the new state.
    QAbstractButton::mousePressEvent(e);
}

// The base handler is left out on purpose: it would click a second time and undo the toggle made
// at the press.
void CEditTypeButton::mouseReleaseEvent(QMouseEvent*)
{
    // The press already toggled; the release only lifts the button.
    setDown(false);
    invalidate();
}

void CEditTypeButton::keyPressEvent(QKeyEvent* e)
{
    // A key toggles the button as a click does: Shift is read from it, not
    // left over from an earlier click.
    m_allBanks = e->modifiers() & Qt::ShiftModifier;
    // Arrow keys are swallowed here and in keyReleaseEvent; the base class would use them to move
    // the focus to a neighbouring widget.
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return;
    default:
        QPushButton::keyPressEvent(e);
    }
}

void CEditTypeButton::keyReleaseEvent(QKeyEvent* e)
{
    // The space bar toggles on release, so the Shift state at this moment decides whether the
    // write goes to all banks.
    m_allBanks = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return;
    default:
        QPushButton::keyReleaseEvent(e);
    }
}

// ---------------------------------------------------------------- view

const QRect C4VeloSetupView::lineEditorRects[4] = {
    QRect(37, 493, 61, 15),
    QRect(140, 493, 61, 15),
    QRect(243, 493, 61, 15),
    QRect(346, 493, 61, 15),
};
const QRect C4VeloSetupView::editTypeRect = QRect(335, 64, 84, 29);

// Creates no children; that is left to initialize(). memAPI may be null, and the methods that use
// it test for that.
C4VeloSetupView::C4VeloSetupView(QWidget* parent, CMemAPIWrapper* memAPI)
    : CFrame(parent)
    , m_memAPI(memAPI)
{
}

C4VeloSetupView::~C4VeloSetupView() = default;

void C4VeloSetupView::setVisible(bool visible)
{
    // Loaded before the base class shows the frame, so the first paint already has its pictures.
    if (visible)
        showPictures();
    CFrame::setVisible(visible);
}

bool C4VeloSetupView::event(QEvent* e)
{
    // Shown with its window without being shown itself.
    if (e->type() == QEvent::Show)
        showPictures();
    return CFrame::event(e);
}

void C4VeloSetupView::showPictures()
{
    // Pictures are fetched once, at the first show, which keeps a page that is never opened from
    // loading them.
    if (m_picturesShown)
        return;
    m_picturesShown = true;
    if (m_editTypeButton)
        m_editTypeButton->setImage(storedPicture(QString::fromLatin1(editTypeImage)));
    setBackgroundPixmap(storedPicture(m_background));
}

void C4VeloSetupView::setBackgroundPicture(const QString& path)
{
    // The path is kept even before the first show. Until then a change of row only replaces the
    // path, and showPictures() loads whichever one was set last.
    m_background = path;
    if (m_picturesShown)
        setBackgroundPixmap(storedPicture(path));
}

void C4VeloSetupView::initialize()
{
    m_background = fourVeloImage;
    setupUi(this);
    createBankButtons();
    createPads();
    createLineEditors();
    createEditTypeButton();
    adjustFonts(this);
    // The pads must exist by now, since the initial focus is the checked pad. With no pad checked
    // the widget is null, and copying or pasting a velocity finds no pad to act on.
    m_focusKind = Pad;
    m_focusWidget = m_padGroup->checkedButton();
    // Comes last because it tests m_editTypeButton and m_bankGroup, and would skip their
    // parameters if they were not created yet.
    loadFactoryPreset();
}

void C4VeloSetupView::createBankButtons()
{
    m_bankGroup = new CBankButtonGroup(this);
    connect(m_bankGroup, &QButtonGroup::idClicked, this, &C4VeloSetupView::bankClicked);
    connectEditMenuUpdate(m_bankGroup, SIGNAL(idClicked(int)), this);
    connect(m_bankGroup, &CBankButtonGroup::updatedBank, this, &C4VeloSetupView::updatedBank);
    m_bankGroup->setControllerID(bankId);
    m_bankGroup->registerProxy();
    for (int b = 0; b < banks; ++b) {
        auto* button = new CRadioButton(this);
        button->setCombinedImagePicture(bankImages.at(b));
        button->setHasDownImage(true);
        button->setCheckable(true);
        button->setGeometry(fourVeloBankRects[b]);
        button->setRadioStateTrigger(CRadioButton::buttonPush);
        // Sends the button's context-menu events through eventFilter(); the pads and line editors
        // are hooked up the same way.
        button->installEventFilter(this);
        // The id is the bank number, so idClicked hands bankClicked() the bank directly.
        m_bankGroup->addButton(button, b);
    }
}

void C4VeloSetupView::createPads()
{
    m_padGroup = new CPadButtonGroup(this);
    connect(m_padGroup, &QButtonGroup::idClicked, this, &C4VeloSetupView::padClicked);
    connectEditMenuUpdate(m_padGroup, SIGNAL(idClicked(int)), this);
    m_padGroup->setControllerID(pad::PadId);
    m_padGroup->registerProxy();
    for (int j = 0; j < padCount; ++j) {
        auto* pad = new CPad(this);
        pad->createEditor();
        pad->setCombinedImagePicture(padImages.at(j));
        pad->setGeometry(padRects[j]);
        pad->bindParameter(velocityId + j);
        pad->setRadioStateTrigger(CRadioButton::buttonPush);
        m_padGroup->addButton(pad, j);
        pad->installEventFilter(this);
    }
}

void C4VeloSetupView::createLineEditors()
{
    for (int k = 0; k < lines; ++k) {
        auto* slider = new CNoteSlider(nullptr);
        slider->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        slider->setDirectEdit(true);
        // Notes go up to 127, and a page step of 12 semitones moves by an octave.
        slider->setMaximum(127);
        slider->setPageStep(12);
        auto* editor = new CSlideEditor(this);
        editor->setEditor(slider, lineEditorRects[k], true);
        connect(editor, &CSlideEditor::selected, this, &C4VeloSetupView::calledSliderSelected);
        connectEditMenuUpdate(editor, SIGNAL(selected(QWidget*)), this);
        editor->installEventFilter(this);
        editor->setControllerID(lineNoteId + k);
        editor->registerProxy();
        m_lineEditors[k] = editor;
    }
}

void C4VeloSetupView::createEditTypeButton()
{
    m_editTypeButton = new CEditTypeButton(this);
    m_editTypeButton->setControllerID(editTypeId);
    m_editTypeButton->registerProxy();
    m_editTypeButton->setCheckable(true);
    m_editTypeButton->setGeometry(editTypeRect);
}

// Fills every bank in the model. Velocities depend on the pad alone, line notes on both bank and
// line.
void C4VeloSetupView::loadFactoryPreset()
{
    if (!m_memAPI)
        return;
    for (int b = 0; b < banks; ++b) {
        for (int j = 0; j < padCount; ++j)
            m_memAPI->setParam(fourVeloMode, b, velocityId + j, CMemAPIWrapper::factoryVelocity(j));
        for (int k = 0; k < lines; ++k)
            m_memAPI->setParam(fourVeloMode, b, lineNoteId + k, CMemAPIWrapper::factoryLineNote(b, k));
        if (m_editTypeButton)
            m_memAPI->setParam(fourVeloMode, b, editTypeId, CMemAPIWrapper::FactoryEditType);
    }
    // Selected after the loop, so the bank that becomes current already holds its factory values.
    if (m_bankGroup)
        m_memAPI->setCurrentBankOfMode(fourVeloMode, bankId, CMemAPIWrapper::FactoryFourVeloBank);
}

// Stops at the first bank whose request fails, so true means that the requests for all banks
// succeeded.
bool C4VeloSetupView::requestAllBanks()
{
    if (!m_memAPI)
        return false;
    bool ok = false;
    for (int bank = 0; bank < banks; ++bank) {
        ok = m_memAPI->requestBank(fourVeloMode, bank);
        if (!ok)
            break;
    }
    return ok;
}

// Gives null before createPads() and for an id without a button, such as the -1 of an empty
// selection; callers rely on this.
CPad* C4VeloSetupView::pad(int pad) const
{
    return m_padGroup ? qobject_cast<CPad*>(m_padGroup->button(pad)) : nullptr;
}

CRadioButton* C4VeloSetupView::bankButton(int bank) const
{
    return m_bankGroup ? qobject_cast<CRadioButton*>(m_bankGroup->button(bank)) : nullptr;
}

CSlideEditor* C4VeloSetupView::lineEditor(int line) const
{
    return line >= 0 && line < lines ? m_lineEditors[line] : nullptr;
}

// Copies velocities along rows of four while edit type is on. From the leftmost, every row is
// levelled: pads 5, 6 and 7 take the value of pad 4. Otherwise only the checked pad's row changes:
// with pad 6 checked, pads 4, 5 and 7 take its value. With edit type off, only the plain
// background is restored.
void C4VeloSetupView::syncParamOfItemsOnLine(bool fromLeftmost)
{
    QMutexLocker locker(&m_syncMutex);
    // Set while the mutex is held: a padValueChanged raised by setValue below then returns early
    // instead of asking for the mutex this thread already owns.
    m_syncing = true;
    if (m_editTypeButton && m_padGroup) {
        if (m_editTypeButton->isChecked()) {
            // Without a checked pad this is -1, and -1 / 4 truncates to 0. The row then picks a
            // valid background, while pad(-1) is null and a copy from the selection does nothing.
            const int c = m_padGroup->checkedId();
            // No selection counts as row 0.
            const int row = c / 4;
            for (int i = 0; i < padCount; ++i) {
                int source;
                if (fromLeftmost) {
                    source = 4 * (i / 4);
                    if (i == source)
                        continue;
                } else {
                    if (i / 4 != row || i == c)
                        continue;
                    source = c;
                }
                CPad* from = pad(source);
                CPad* to = pad(i);
                if (from && to)
                    to->setValue(from->value());
            }
            setBackgroundPicture(fourVeloLineImages.at(row));
        } else {
            setBackgroundPicture(fourVeloImage);
        }
        invalidate();
    }
    m_syncing = false;
}

void C4VeloSetupView::padClicked(int id)
{
    CPad* clicked = pad(id);
    if (clicked)
        clicked->focusEditor();
    m_focusKind = Pad;
    m_focusWidget = clicked;
    // Only the background follows the selection here, no velocity is copied. The range test
    // protects the picture lookup: id 6 gives picture 1.
    if (m_editTypeButton && m_editTypeButton->isChecked() && id >= 0 && id < padCount) {
        setBackgroundPicture(fourVeloLineImages.at(id / 4));
        invalidate();
    }
}

void C4VeloSetupView::bankClicked(int id)
{
    m_focusKind = Bank;
    if (m_bankGroup)
        m_focusWidget = m_bankGroup->button(id);
    updatedBank();
}

void C4VeloSetupView::updatedBank()
{
    // What the user was doing belongs to the bank shown until now.
    endEditsIn(this);
    // The widgets receive the new bank's values one by one. A sync in between would spread a
    // velocity over a row that is only partly updated, so it is held back until the single call at
    // the end.
    m_refreshing = true;
    if (m_editTypeButton)
        m_editTypeButton->invalidate();
    if (m_memAPI)
        m_memAPI->notifyBankParams();
    m_refreshing = false;
    syncParamOfItemsOnLine(true);
}

// CEditTypeButton finds this slot by its name as text, so renaming it would drop the connection
// without a compile error.
void C4VeloSetupView::veloModeChanged()
{
    // The model's mutex before the view's own.
    if (m_memAPI)
        m_memAPI->lock();
    syncParamOfItemsOnLine(true);
    if (m_memAPI)
        m_memAPI->unlock();
}

void C4VeloSetupView::padValueChanged()
{
    // A velocity from the unit is only shown; copying the selected pad's
    // over it would send the old value back.
    if (auto* editor = qobject_cast<CSlideEditor*>(sender()); editor && editor->isShowingParam())
        return;
    // Values set by a running sync or bank refresh must not start another sync; any other change
    // spreads the checked pad's velocity over its row.
    if (!m_syncing && !m_refreshing)
        syncParamOfItemsOnLine(false);
}

void C4VeloSetupView::calledSliderSelected(QWidget* widget)
{
    if (!widget)
        return;
    m_focusKind = NoteEditor;
    m_focusWidget = widget;
}

void C4VeloSetupView::updateView()
{
    if (!m_memAPI)
        return;
    m_memAPI->notifyBank();
    if (CParamManagerWrapper* params = m_memAPI->padParams())
        m_memAPI->notifyProxies(params->currentPadId());
}

void C4VeloSetupView::copy()
{
    auto* data = new QMimeData;
    switch (m_focusKind) {
    case Bank:
        if (m_memAPI) {
            // The bank's contents stay with the model; the clipboard gets an empty entry whose
            // format alone marks that a bank was copied. Velocities and notes travel as decimal
            // text, so 100 becomes the three characters "100".
            m_memAPI->copyBank();
            data->setData(mimeType4VeloBank, QByteArray());
        }
        break;
    case Pad:
        if (auto* p = qobject_cast<CPad*>(m_focusWidget))
            data->setData(mimeTypeVelo, QByteArray::number(p->value()));
        break;
    case NoteEditor:
        if (auto* editor = qobject_cast<CSlideEditor*>(m_focusWidget))
            data->setData(mimeTypeNote, QByteArray::number(editor->value()));
        break;
    default:
        break;
    }
    setClipboardData(data);
}

bool C4VeloSetupView::canPaste() const
{
    const QMimeData* data = clipboardData();
    if (!data)
        return false;
    // The format must match the focused kind, so a copied velocity cannot be pasted into a note
    // editor. For a bank, paste() also checks what the model holds.
    switch (m_focusKind) {
    case Bank:
        return data->hasFormat(mimeType4VeloBank);
    case Pad:
        return data->hasFormat(mimeTypeVelo);
    case NoteEditor:
        return data->hasFormat(mimeTypeNote);
    default:
        return false;
    }
}

void C4VeloSetupView::paste()
{
    const QMimeData* data = clipboardData();
    if (!data)
        return;
    int number = 0;
    switch (m_focusKind) {
    case Bank:
        // Only a four-velocity bank this editor copied.
        if (data->hasFormat(mimeType4VeloBank) && m_memAPI && modelHoldsBank(m_memAPI, velocityId)) {
            // The model takes the bank first, so both the notification and the message to the
            // device follow the change.
            m_memAPI->pasteBank();
            m_memAPI->notifyBank();
            m_memAPI->sendMessage(devicePortName, pad::FourVeloBank, 0);
        }
        break;
    case Pad:
        // The value is set only when the focus is still a pad and the clipboard yields a number;
        // otherwise the pad keeps its velocity.
        if (auto* p = qobject_cast<CPad*>(m_focusWidget))
            if (clipboardNumber(data, mimeTypeVelo, &number))
                p->setValue(number);
        break;
    case NoteEditor:
        if (auto* editor = qobject_cast<CSlideEditor*>(m_focusWidget))
            if (clipboardNumber(data, mimeTypeNote, &number))
                editor->setValue(number);
        break;
    default:
        break;
    }
}

bool C4VeloSetupView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && pointerOverWidget(widget)) {
            // Selects the widget under the pointer before the menu opens. This updates m_focusKind
            // and m_focusWidget, so canPaste() below and the menu's commands apply to that widget
            // rather than to the one focused earlier.
            if (auto* button = qobject_cast<CRadioButton*>(widget))
                button->click();
            else if (auto* editor = qobject_cast<CSlideEditor*>(widget))
                calledSliderSelected(editor);
            execEditMenu(this, static_cast<QContextMenuEvent*>(event), true, canPaste());
            return true;
        }
    }
    return CFrame::eventFilter(watched, event);
}

// This and the two handlers below call QWidget directly, so any mouse handling in CFrame is
// bypassed for this page.
void C4VeloSetupView::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
}

void C4VeloSetupView::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
}

void C4VeloSetupView::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
}

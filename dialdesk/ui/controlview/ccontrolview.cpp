/*
 * Builds the panel of one knob and ties its parts to the model and the main window. setupKnob
 * stores the knob number first, because the parts derive their parameter ids from it, then creates
 * the parts and loads the factory settings. A selected signal from a part, or a context-menu event
 * over it, ends in sliderSelect or knobSelect, which record the widget and its kind. That pair
 * steers copy, canPaste and paste: a whole knob goes through the model, a single setting travels
 * on the clipboard as decimal text.
 */
#include "ccontrolview.h"

#include "CMemAPIWrapper.h"
#include "cimageslider.h"
#include "cknobled.h"
#include "ctextslider.h"
#include "picturestore.h"
#include "productconstants.h"
#include "slideeditor.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMimeData>

CControlView::CControlView(QWidget* mainWindow, CMemAPIWrapper* model)
    : QWidget(mainWindow)
    , m_model(model)
    , m_mainWindow(mainWindow)
{
}

CControlView::~CControlView() = default;

QString CControlView::mimeType(int kind)
{
    switch (kind) {
    case WholeKnob:
        return mimeTypeKnob;
    case CCNumber:
        return mimeTypeCCNumber;
    case MIDIChannel:
        return mimeTypeMIDIChannel;
    case Maximum:
        return mimeTypeMax;
    case Minimum:
        return mimeTypeMin;
    case LEDType:
        return mimeTypeLEDType;
    default:
        return QString();
    }
}

void CControlView::setupKnob(int knob)
{
    m_knob = knob;
    // The ring has to exist before createLEDTypeEditor, which connects to it, and the editors
    // before loadFactoryPreset, which takes the parameter ids from them.
    createKnobLED();
    createCCNumberEditor();
    createMIDIChannelEditor();
    createMaxEditor();
    createMinEditor();
    createLEDTypeEditor();
    loadFactoryPreset();
    adjustFonts(this);
}

void CControlView::createKnobLED()
{
    m_led = new CKnobLED(this);
    m_led->setGeometry(ledRect);
    m_led->setControllerID(qc::parameterId(qc::KnobValue, m_knob));
    m_led->registerProxy();
    m_led->installEventFilter(this);
    connect(m_led, &CKnobLED::selected, this, &CControlView::knobSelect);
    // The main window is known here only as a QWidget, so its slot is named as text and looked up
    // at run time; renaming setEditMenuEnable() there would still compile but break the link.
    if (m_mainWindow)
        connect(m_led, SIGNAL(selected()), m_mainWindow, SLOT(setEditMenuEnable()));
}

// Gives an editor what the panel needs from it: registration as a proxy, its context-menu events
// through eventFilter, and selection through sliderSelect. Its controller ID is set before this is
// called.
void CControlView::watch(CSlideEditor* editor)
{
    editor->registerProxy();
    editor->installEventFilter(this);
    connect(editor, &CSlideEditor::selected, this, &CControlView::sliderSelect);
    if (m_mainWindow)
        connect(editor, SIGNAL(selected(QWidget*)), m_mainWindow, SLOT(setEditMenuEnable()));
}

CSlideEditor* CControlView::createTextEditor(const QRect& rect, int kind, int maximum, int displayOffset)
{
    auto* slider = new CTextSlider;
    slider->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    slider->setDirectEdit(true);
    slider->setRange(0, maximum);
    // The range stays that of the stored value; only the channel editor passes an offset, 1, so
    // that a stored 15 is shown as 16.
    if (displayOffset)
        slider->setOffset(displayOffset);
    auto* editor = new CSlideEditor(this);
    editor->setEditor(slider, rect, true);
    editor->setControllerID(qc::parameterId(kind, m_knob));
    watch(editor);
    return editor;
}

void CControlView::createCCNumberEditor()
{
    m_ccNumber = createTextEditor(ccNumberRect, qc::CCNumber, qc::ranges[qc::CCNumber].maximum, 0);
}

void CControlView::createMIDIChannelEditor()
{
    m_midiChannel = createTextEditor(midiChannelRect, qc::MIDIChannel, qc::ranges[qc::MIDIChannel].maximum, 1);
}

void CControlView::createMaxEditor()
{
    m_max = createTextEditor(maxRect, qc::Maximum, qc::ranges[qc::Maximum].maximum, 0);
}

void CControlView::createMinEditor()
{
    m_min = createTextEditor(minRect, qc::Minimum, qc::ranges[qc::Minimum].maximum, 0);
}

void CControlView::createLEDTypeEditor()
{
    auto* slider = new CImageSlider;
    slider->setImage(storedPicture(ledTypeImage));
    slider->setTotalImages(ledTypeFrames);
    m_ledType = new CSlideEditor(this);
    m_ledType->setEditor(slider, ledTypeRect, false);
    m_ledType->setControllerID(qc::parameterId(qc::LEDType, m_knob));
    watch(m_ledType);
    // A new LED type can call for another frame at the same knob position, so the ring works out
    // its frame again.
    if (m_led)
        connect(m_ledType, &CSlideEditor::valueChanged, m_led, &CKnobLED::updateLED);
}

void CControlView::loadFactoryPreset()
{
    if (!m_model)
        return;
    m_model->setKnobValue(qc::parameterId(qc::KnobValue, m_knob), 0);
    // Each editor's own id tells which setting it needs: on knob 2 the id 1102 gives kind 1, and
    // the factory table holds CC number 10 there. Editors not yet created are skipped.
    for (CSlideEditor* editor : {m_ccNumber, m_midiChannel, m_max, m_min, m_ledType}) {
        if (!editor)
            continue;
        const int id = editor->controllerID();
        m_model->setParam(m_knob, id, qc::factorySetting(m_knob, qc::kindOf(id)));
    }
}

void CControlView::sliderSelect(QWidget* slider)
{
    auto* editor = qobject_cast<CSlideEditor*>(slider);
    if (!editor)
        return;
    // Taking the knob off the id leaves the setting's base: 1305 on knob 5 becomes 1300, the
    // maximum. This holds only while m_knob is the knob the editors were created for, so a later
    // setKnob with another number would send the switch to its default.
    const int base = editor->controllerID() - m_knob;
    switch (base) {
    case 1100:
        m_kind = CCNumber;
        break;
    case 1200:
        m_kind = MIDIChannel;
        break;
    case 1300:
        m_kind = Maximum;
        break;
    case 1400:
        m_kind = Minimum;
        break;
    case 1500:
        m_kind = LEDType;
        break;
    default:
        m_kind = WholeKnob;
        break;
    }
    m_selected = editor;
    emit selected(m_knob);
}

void CControlView::knobSelect()
{
    m_kind = WholeKnob;
    m_selected = m_led;
    emit selected(m_knob);
}

// For a whole knob the clipboard receives only the type as a marker, while copyKnob tells the
// model which knob is meant. The clipboard takes ownership of the QMimeData, so it is not deleted
// here.
void CControlView::copy()
{
    auto* data = new QMimeData;
    if (m_kind == WholeKnob) {
        if (m_model) {
            m_model->copyKnob(m_knob);
            data->setData(mimeTypeKnob, QByteArray());
        }
    } else if (auto* editor = qobject_cast<CSlideEditor*>(m_selected)) {
        data->setData(mimeType(m_kind), QByteArray::number(editor->value()));
    }
    QApplication::clipboard()->setMimeData(data);
}

bool CControlView::canPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The type must match the selected kind, so a copied CC number does not enable Paste on a MIDI
    // channel.
    return data && data->hasFormat(mimeType(m_kind));
}

void CControlView::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    if (m_kind == WholeKnob) {
        // With nothing copied in this program the paste is refused.
        if (m_model && data->hasFormat(mimeTypeKnob))
            m_model->pasteKnob(m_knob);
        return;
    }
    if (auto* editor = qobject_cast<CSlideEditor*>(m_selected))
        editor->setValue(data->data(mimeType(m_kind)).toInt());
}

QMenu* CControlView::createContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setFont(QFont(FONT_BOLD_7));
    adjustFonts(menu);
    QAction* copyAction = menu->addAction(MENU_COPY);
    copyAction->setShortcut(SHORTCUT_COPY);
    QAction* pasteAction = menu->addAction(MENU_PASTE);
    pasteAction->setShortcut(SHORTCUT_PASTE);
    pasteAction->setEnabled(canPaste());
    // The actions go to the main window's slots and not to this panel's own copy() and paste().
    if (m_mainWindow) {
        connect(copyAction, SIGNAL(triggered()), m_mainWindow, SLOT(copy()));
        connect(pasteAction, SIGNAL(triggered()), m_mainWindow, SLOT(paste()));
    }
    return menu;
}

void CControlView::showContextMenu(const QPoint& globalPosition)
{
    QMenu* menu = createContextMenu();
    // exec() returns only when the menu has closed, so the menu can be deleted right after it.
    menu->exec(globalPosition);
    delete menu;
}

bool CControlView::eventFilter(QObject* object, QEvent* event)
{
    if (isVisible() && event->type() == QEvent::ContextMenu && object->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(object);
        const QRect global(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        // The cursor must really be over the part; a context-menu event raised from the keyboard
        // while the mouse is elsewhere is passed on.
        if (global.contains(QCursor::pos())) {
            // Selecting comes before the menu is built, because canPaste judges the clipboard by
            // the kind selected at that moment.
            if (qobject_cast<CSlideEditor*>(widget))
                sliderSelect(widget);
            else
                knobSelect();
            showContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

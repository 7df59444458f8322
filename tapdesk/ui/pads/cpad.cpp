/*
 * Builds radio-button pads that hold a slider editor or a fixed label, and keeps the inner widget
 * in step with the button's state. A create method must run before a pad has anything inside;
 * until then the value, text and focus methods do nothing or return 0 or an empty string. For
 * editor pads, selecting the editor clicks the pad through calledClicked, and value changes go to
 * the view's slot. Position and text colour are refreshed during painting.
 */
#include "cpad.h"

#include "cnoteslider.h"
#include "ctext.h"
#include "ctextslider.h"
#include "padconstants.h"
#include "slideeditor.h"

#include <QPainter>
#include <QPalette>

namespace {

// Connects the editor's value changes to the view's padValueChanged slot,
// when the view has one.
void connectToView(CSlideEditor* editor, QWidget* view)
{
    // The slot is looked up by name, so the view can be of a class this code does not know, and
    // one without the slot is left unconnected.
    if (view && view->metaObject()->indexOfSlot("padValueChanged()") >= 0)
        QObject::connect(editor, SIGNAL(valueChanged(int)), view, SLOT(padValueChanged()));
}

QPoint valueOrigin(bool down)
{
    const int shift = down ? 1 : 0;
    return padValueRect.topLeft() + QPoint(shift, shift);
}

} // namespace

CPad::CPad(QWidget* parent)
    : CRadioButton(parent)
{
}

CPad::~CPad() = default;

void CPad::attachEditor(CTextSlider* slider, QWidget* view)
{
    setHasDownImage(true);
    setCheckable(true);
    m_editor = new CSlideEditor(this);
    m_editor->setEditor(slider, padValueRect, true);
    connectToView(m_editor, view);
    connect(m_editor, &CSlideEditor::selected, this, &CPad::calledClicked);
}

void CPad::createEditor()
{
    auto* slider = new CTextSlider(nullptr);
    slider->setValue(1);
    slider->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    slider->setDirectEdit(true);
    slider->setMinimum(1);
    slider->setMaximum(127);
    attachEditor(slider, parentWidget());
}

int CPad::value() const
{
    return m_editor ? m_editor->value() : 0;
}

void CPad::setValue(int value)
{
    if (m_editor)
        m_editor->setValue(value);
}

void CPad::bindParameter(int id)
{
    if (!m_editor)
        return;
    // The order matters: the editor is unregistered while it still has its old ID and registered
    // once it has the new one.
    m_editor->unregisterProxy();
    m_editor->setControllerID(id);
    m_editor->registerProxy();
}

void CPad::focusEditor()
{
    if (m_editor && m_editor->slider() && m_editor->isVisible())
        m_editor->slider()->setFocus(Qt::MouseFocusReason);
}

QColor CPad::valueColor() const
{
    return isDown() || isChecked() ? padTextColorActive : padTextColorNormal;
}

void CPad::paintBuffer(QPainter* painter)
{
    CRadioButton::paintBuffer(painter);
    if (!m_editor)
        return;
    m_editor->setValueColor(valueColor());
    const QPoint origin = valueOrigin(isDown());
    m_editor->moveEditor(origin.x(), origin.y());
}

void CPad::calledClicked()
{
    // The click comes first and the focus second, so that the keyboard ends up in the editor
    // whatever the click did to the focus.
    click();
    focusEditor();
}

CNotePad::CNotePad(QWidget* parent)
    : CPad(parent)
{
}

CNotePad::~CNotePad() = default;

void CNotePad::createNoteEditor(QWidget* view)
{
    auto* slider = new CNoteSlider(nullptr);
    slider->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    slider->setDirectEdit(true);
    slider->setMaximum(127);
    // A page step of 12 is one octave, for instance from 60 to 72.
    slider->setPageStep(12);
    slider->setCursorOnParent(true);
    attachEditor(slider, view);
}

void CNotePad::calledClicked()
{
    // attachEditor connects the editor to CPad's slot, not to this one.
    CPad::calledClicked();
}

CStaticPad::CStaticPad(QWidget* parent)
    : CRadioButton(parent)
{
}

CStaticPad::~CStaticPad() = default;

void CStaticPad::createLabel()
{
    setHasDownImage(true);
    setCheckable(true);
    m_label = new CText(this);
    m_label->setGeometry(padValueRect);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, &CStaticPad::focusOnLabel);
}

QString CStaticPad::text() const
{
    return m_label ? m_label->text() : QString();
}

void CStaticPad::setText(const QString& text)
{
    if (m_label)
        m_label->setText(text);
}

void CStaticPad::focusOnLabel()
{
    if (m_label && isVisible())
        m_label->setFocus(Qt::MouseFocusReason);
}

void CStaticPad::paintBuffer(QPainter* painter)
{
    CRadioButton::paintBuffer(painter);
    if (!m_label)
        return;
    // The same rule as CPad::valueColor, so both kinds of pad change colour alike.
    const QColor colour = isDown() || isChecked() ? padTextColorActive : padTextColorNormal;
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::Text, colour);
    m_label->setPalette(palette);
    m_label->invalidate();
    m_label->move(valueOrigin(isDown()));
}

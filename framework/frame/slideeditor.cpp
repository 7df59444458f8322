/*
 * Joins a slider and a stepper into one editor that keeps both at the same value. Each child
 * reports its changes to valueChange, which passes the value to the parameter and to the other
 * child, then emits valueChanged. updateFromParam runs the other way, from the parameter to the
 * slider, with m_showingParam set so that nothing is written back. setEditor has to run first,
 * because the slider and the stepper are null until then.
 */
#include "slideeditor.h"
#include "picturestore.h"

#include "cspinbutton.h"
#include "ctextslider.h"

#include <QAbstractSlider>
#include <QPixmap>

namespace {
const char* const spinPath = ":/images/vrx_spin.png";
}

CSlideEditor::CSlideEditor(QWidget* parent)
    : QWidget(parent)
{
}

CSlideEditor::~CSlideEditor() = default;

void CSlideEditor::setEditor(QAbstractSlider* slider, const QRect& rect, bool fullWidth)
{
    const QPixmap spin = storedPicture(QString::fromLatin1(spinPath));
    // The corners are inclusive, so the editor is 6 wider and 20 higher than rect. For a rect 80
    // wide and a picture 16 wide the editor is 86 wide; the slider ends at 64 and the stepper
    // starts there, at 86 - 22.
    setGeometry(QRect(QPoint(rect.left(), rect.top() - 10), QPoint(rect.right() + 6, rect.bottom() + 10)));

    if (slider) {
        m_slider = slider;
        slider->setParent(this);
        slider->setGeometry(0, 10, rect.width() - (fullWidth ? 0 : spin.width()), rect.height());
        slider->show();
        connect(slider, &QAbstractSlider::sliderPressed, this, &CSlideEditor::editorSelect);
        connect(slider, &QAbstractSlider::actionTriggered, this, &CSlideEditor::editorSelect);
        connect(slider, &QAbstractSlider::valueChanged, this, &CSlideEditor::valueChange);
    }

    m_stepper = new CSpinButton(this);
    const int x = width() - (spin.width() + 6);
    m_stepper->setGeometry(x, 0, width() - x, height());
    m_stepper->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_stepper->setCombinedImage(spin);
    if (m_slider) {
        // Copied once, so the slider needs its range and value before setEditor is called.
        m_stepper->setRange(m_slider->minimum(), m_slider->maximum());
        m_stepper->setValue(m_slider->value());
    }
    m_stepper->raise();
    m_stepper->show();
    // Connected last, so taking over the slider's range and value does not reach valueChange as an
    // edit.
    connect(m_stepper, &QAbstractSlider::actionTriggered, this, &CSlideEditor::editorSelect);
    connect(m_stepper, &QAbstractSlider::valueChanged, this, &CSlideEditor::valueChange);
}

void CSlideEditor::setValue(int value)
{
    // The slider's own signal then carries the value to the stepper and the parameter, just as a
    // user's edit would.
    if (m_slider)
        m_slider->setValue(value);
}

int CSlideEditor::value() const
{
    return m_slider ? m_slider->value() : 0;
}

void CSlideEditor::setValueColor(const QColor& color)
{
    CTextSlider* text = qobject_cast<CTextSlider*>(m_slider);
    if (!text)
        return;
    text->setTextColor(color);
    text->invalidate();
    text->setEditTextColor(color);
}

void CSlideEditor::moveEditor(int x, int y)
{
    move(x, y - 10);
}

void CSlideEditor::updateFromParam()
{
    if (!m_slider)
        return;
    // The former state is put back at the end, so a nested call does not clear the flag for the
    // outer one.
    const bool outer = m_showingParam;
    m_showingParam = true;
    m_slider->setValue(paramValue());
    m_showingParam = outer;
}

void CSlideEditor::editorSelect()
{
    emit selected(this);
}

void CSlideEditor::valueChange(int value)
{
    if (!m_slider || !m_stepper)
        return;
    // Equal values mark the echo of the copying below. When the stepper goes from 40 to 41,
    // setting the slider to 41 re-enters here with both at 41 and stops.
    if (m_slider->value() == m_stepper->value())
        return;
    // The stored value is shown as the slider can show it, never written
    // back: the unit's own change would otherwise go back to it.
    if (!m_showingParam && !setParamValue(value))
        value = paramValue();
    m_slider->setValue(value);
    m_stepper->setValue(value);
    emit valueChanged(value);
}

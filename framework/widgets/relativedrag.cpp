/*
 * Turns the pointer's vertical distance from a fixed centre into slider steps. A press records
 * where the pointer was and where the centre lies, and each move measures from that centre and
 * returns the pointer to it. Release needs the recorded position before end() clears the drag
 * state.
 */
#include "relativedrag.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>

RelativeDrag::RelativeDrag(QAbstractSlider* slider, StepFactor factor)
    : hideCursor([](const QCursor& cursor) { QApplication::setOverrideCursor(cursor); })
    , restoreCursor([] { QApplication::restoreOverrideCursor(); })
    , m_slider(slider)
    , m_factor(factor)
{
}

void RelativeDrag::press(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // A fraction left from an earlier drag must not count in this one.
    m_remainder = 0;
    m_pressPosition = QCursor::pos();
    m_centre = m_slider->mapToGlobal(m_slider->rect().center());
    m_slider->setAttribute(Qt::WA_UnderMouse, true);
    // Override cursors stack up, so a second press before the release must not push another that
    // would never be popped.
    if (!m_cursorHidden) {
        hideCursor(QCursor(Qt::BlankCursor));
        m_cursorHidden = true;
    }
    if (QCursor::pos() != m_centre)
        QCursor::setPos(m_centre);
}

void RelativeDrag::move(QMouseEvent* e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint global = e->globalPosition().toPoint();
    // Putting the cursor back at the centre reports a move there as well.
    if (global == m_centre)
        return;
    const double f = m_factor(m_slider->maximum() - m_slider->minimum(), e->modifiers() & Qt::ShiftModifier);
    const int c = global.y() + m_remainder - m_centre.y();
    const int d = int(c * f);
    // The pixels not yet turned into steps, with the factor as divisor, so it must not be zero. At
    // 0.25, a move of 6 pixels down gives d = 1 and leaves 6 - 4 = 2; 2 more pixels make 4, one
    // full step.
    m_remainder = int(c - d / f);
    const int old = m_slider->value();
    m_slider->setValue(old - d);
    // setValue keeps the value within the range, so a drag against a limit changes nothing and
    // sends no action.
    if (m_slider->value() != old)
        emit m_slider->actionTriggered(QAbstractSlider::SliderMove);
    QCursor::setPos(m_centre);
}

void RelativeDrag::release(QMouseEvent* e)
{
    // Checked before end(), which clears m_dragging. Letting go of another button ends the drag
    // too, but leaves the pointer where it is.
    if (m_dragging && e->button() == Qt::LeftButton && QCursor::pos() != m_pressPosition)
        QCursor::setPos(m_pressPosition);
    end();
}

void RelativeDrag::end()
{
    m_slider->setSliderDown(false);
    m_dragging = false;
    // Without a hidden cursor there is nothing to restore, and popping anyway could remove an
    // override set elsewhere.
    if (m_cursorHidden) {
        m_cursorHidden = false;
        restoreCursor();
    }
}

void RelativeDrag::wheelStep(QAbstractSlider* slider, QWheelEvent* e)
{
    const QPoint angle = e->angleDelta();
    // A purely horizontal turn counts as well; when both angles are zero no step is taken, yet the
    // event is accepted.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const bool inverted = slider->invertedControls();
    if (delta > 0)
        slider->triggerAction(inverted ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
    else if (delta < 0)
        slider->triggerAction(inverted ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    e->accept();
}

/*
 * Shows the slider's value as one frame of a picture strip and keeps that value in step with the
 * parameter behind the proxy. Mouse input goes to the RelativeDrag helper, a value change runs
 * updateValue, and updateFromParam brings a change in from the parameter side. Each route that
 * alters the picture or the value ends in invalidate(), and paintBuffer then draws the frame.
 */
#include "cimageslider.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

CImageSlider::CImageSlider(QWidget* parent)
    : QAbstractSlider(parent)
    , DoubleBuffer(this)
    , m_drag(this, &CImageSlider::dragStepFactor)
{
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QAbstractSlider::valueChanged, this, &CImageSlider::updateValue);
    if (!setParamValue(value()))
        setValue(paramValue());
    invalidate();
}

CImageSlider::~CImageSlider() = default;

void CImageSlider::setImage(const QPixmap& image)
{
    m_image = image;
    invalidate();
}

void CImageSlider::setTotalImages(int n)
{
    if (n <= 0)
        return;
    m_totalImages = n;
    setRange(0, n - 1);
    invalidate();
}

// The fewer the values, the longer the drag for each: a range of 4 falls in the first row, 0.125,
// so one step takes 8 pixels, or 32 with Shift.
double CImageSlider::dragStepFactor(int range, bool shift)
{
    struct Row {
        int upTo;
        double factor;
        double withShift;
    };
    static constexpr Row table[] = {
        {8, 0.125, 0.03125}, {16, 0.25, 0.0625}, {32, 0.5, 0.125}, {999, 1.0, 0.25},
    };
    for (const Row& row : table)
        if (range <= row.upTo)
            return shift ? row.withShift : row.factor;
    return shift ? 0.25 : 10.0;
}

void CImageSlider::paintBuffer(QPainter* painter)
{
    if (m_image.isNull() || m_totalImages <= 0)
        return;
    // With four frames in a strip 60 pixels high each is 15 high, and value 2 is cut from y = 30.
    // This relies on the range starting at 0, as setTotalImages sets it.
    const int frameHeight = m_image.height() / m_totalImages;
    const QRect source(0, value() * frameHeight, m_image.width(), frameHeight);
    painter->drawPixmap(rect(), m_image, source);
}

void CImageSlider::updateFromParam()
{
    setValue(paramValue());
}

void CImageSlider::updateValue()
{
    // When setParamValue returns false the slider falls back to the parameter's value. If that
    // differs, setValue emits valueChanged and this slot runs once more inside the call.
    if (!setParamValue(value()))
        setValue(paramValue());
    invalidate();
}

bool CImageSlider::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

void CImageSlider::mousePressEvent(QMouseEvent* e)
{
    setSliderDown(true);
    m_drag.press(e);
}

void CImageSlider::mouseReleaseEvent(QMouseEvent* e)
{
    m_drag.release(e);
}

void CImageSlider::mouseMoveEvent(QMouseEvent* e)
{
    m_drag.move(e);
}

void CImageSlider::wheelEvent(QWheelEvent* e)
{
    RelativeDrag::wheelStep(this, e);
}

void CImageSlider::focusOutEvent(QFocusEvent* e)
{
    // Losing the focus in mid-drag ends the drag here, without waiting for a mouse release.
    if (m_drag.isDragging())
        m_drag.end();
    QAbstractSlider::focusOutEvent(e);
}

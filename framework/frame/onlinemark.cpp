/*
 * Paints the lamp under a white layer whose opacity the animation drives through setAlpha(), each
 * step asking for a repaint. setupAnimation() has to come before turnOn() and turnOff(), which do
 * nothing without it.
 */
#include "onlinemark.h"
#include "picturestore.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPropertyAnimation>

namespace {
const char* const lampPath = ":/images/vrx_led_online.png";
}

COnlineMark::COnlineMark(QWidget* parent)
    : QWidget(parent)
    , m_lamp(storedPicture(QString::fromLatin1(lampPath)))
{
}

COnlineMark::~COnlineMark() = default;

void COnlineMark::setupAnimation()
{
    if (!m_animation) {
        m_animation = new QPropertyAnimation(this, "alpha", this);
        m_animation->setDuration(animationDuration);
        m_animation->setEasingCurve(QEasingCurve::InQuad);
    }
    // Loaded afresh, so that a second call does not halve m_lamp again. The lower half is kept: of
    // a 20 by 40 picture, 20 by 20 from y = 20.
    const QPixmap whole = storedPicture(QString::fromLatin1(lampPath));
    m_lamp = whole.copy(0, whole.height() / 2, whole.width(), whole.height() / 2);
    resize(m_lamp.size());
    update();
}

void COnlineMark::setAlpha(int alpha)
{
    m_alpha = alpha;
    update();
}

void COnlineMark::turnOn()
{
    fade(255, 0);
}

void COnlineMark::turnOff()
{
    fade(0, 255);
}

void COnlineMark::fade(int from, int to)
{
    if (!m_animation)
        return;
    // start() does nothing on a running animation, so a fade under way is stopped first.
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

void COnlineMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), m_lamp);
    painter.fillRect(rect(), QColor(255, 255, 255, m_alpha));
}

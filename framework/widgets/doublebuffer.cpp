#include "doublebuffer.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

DoubleBuffer::DoubleBuffer(QWidget* widget)
    : m_widget(widget)
{
}

DoubleBuffer::~DoubleBuffer() = default;

void DoubleBuffer::invalidate()
{
    if (!m_polished)
        return;
    m_dirty = true;
    m_widget->update();
}

void DoubleBuffer::render()
{
    if (!m_dirty)
        return;
    if (const QPixmap* whole = wholePicture(); whole && whole->size() == m_widget->size()) {
        m_pixmap = *whole;
        m_dirty = false;
        return;
    }
    m_pixmap = QPixmap(m_widget->size());
    if (!m_pixmap.isNull()) {
        // A widget that paints all its pixels itself needs no clear ground.
        if (!m_widget->testAttribute(Qt::WA_OpaquePaintEvent))
            m_pixmap.fill(Qt::transparent);
        QPainter painter(&m_pixmap);
        preparePainter(painter);
        paintBuffer(&painter);
        painter.end();
    }
    m_dirty = false;
}

void DoubleBuffer::preparePainter(QPainter& painter) const
{
    painter.setPen(m_widget->palette().color(m_widget->foregroundRole()));
    painter.setBackground(m_widget->palette().brush(m_widget->backgroundRole()));
    painter.setFont(m_widget->font());
    painter.setRenderHint(QPainter::TextAntialiasing, false);
}

bool DoubleBuffer::bufferEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        if (drawsStraight()) {
            m_pixmap = QPixmap();
            m_dirty = false;
            QPainter painter(m_widget);
            preparePainter(painter);
            paintBuffer(&painter);
            return true;
        }
        render();
        QPainter painter(m_widget);
        painter.drawPixmap(0, 0, m_pixmap);
        return true;
    }
    case QEvent::Polish:
        // A window polishes all its widgets when it is first shown, hidden
        // ones too: the picture is drawn at the first paint instead, so a
        // widget that is not shown yet, or is covered by an opaque one, costs
        // nothing.
        m_polished = true;
        return true;
    default:
        return false;
    }
}

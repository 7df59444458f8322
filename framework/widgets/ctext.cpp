/*
 * Draws a text through the double buffer and asks for a redraw whenever the text or its alignment
 * is set.
 */
#include "ctext.h"

#include <QPainter>

CText::CText(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
}

CText::~CText() = default;

void CText::setText(const QString& text)
{
    m_text = text;
    invalidate();
}

void CText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void CText::paintBuffer(QPainter* painter)
{
    painter->setPen(palette().color(QPalette::Text));
    // QRect takes inclusive corners, hence the minus one: a width of 100 covers 0 to 99.
    painter->drawText(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)), int(m_alignment), m_text);
}

QSize CText::sizeHint() const { return QSize(100, 20); }
QSize CText::minimumSizeHint() const { return QSize(0, 0); }

bool CText::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

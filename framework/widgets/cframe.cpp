#include "cframe.h"

#include <QPainter>

CFrame::CFrame(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
    , DoubleBuffer(this)
{
    setFocusPolicy(Qt::ClickFocus);
}

CFrame::~CFrame() = default;

void CFrame::setBackgroundPixmap(const QPixmap& pixmap)
{
    m_background = pixmap;
    invalidate();
}

void CFrame::paintBuffer(QPainter* painter)
{
    painter->drawPixmap(0, 0, m_background);
}

QSize CFrame::sizeHint() const { return QSize(100, 100); }
QSize CFrame::minimumSizeHint() const { return QSize(0, 0); }

bool CFrame::event(QEvent* e)
{
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

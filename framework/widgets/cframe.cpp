/*
 * Draws a pixmap at the frame's top left corner through the DoubleBuffer base. A new picture or a
 * resize recomputes whether the toolkit may skip what lies behind. Events go to bufferEvent first
 * and reach QWidget::event only when it returns false.
 */
#include "cframe.h"

#include <QEvent>
#include <QPainter>

#include <typeinfo>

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
    updateOpaque();
    invalidate();
}

void CFrame::updateOpaque()
{
    // An opaque background that covers the whole frame leaves nothing of what
    // lies behind it to be seen: the toolkit need not draw that first.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_background.isNull() && !m_background.hasAlphaChannel()
                                              && m_background.width() >= width()
                                              && m_background.height() >= height());
}

void CFrame::paintBuffer(QPainter* painter)
{
    painter->drawPixmap(0, 0, m_background);
}

bool CFrame::drawsOnlyBackground() const
{
    // The exact type is compared, so a subclass gets false here even if it changes no drawing,
    // until it overrides this method.
    return typeid(*this) == typeid(CFrame);
}

const QPixmap* CFrame::wholePicture() const
{
    // Stricter than updateOpaque: an opaque 200 by 100 picture covers a 100 by 100 frame there,
    // but is refused here because the sizes differ.
    if (!drawsOnlyBackground() || m_background.isNull() || m_background.hasAlphaChannel()
        || m_background.size() != size())
        return nullptr;
    // The pointer refers to the member itself, so it shows the new picture after
    // setBackgroundPixmap and dies with the frame.
    return &m_background;
}

QSize CFrame::sizeHint() const { return QSize(100, 100); }
QSize CFrame::minimumSizeHint() const { return QSize(0, 0); }

bool CFrame::event(QEvent* e)
{
    if (e->type() == QEvent::Resize)
        updateOpaque();
    if (bufferEvent(e))
        return false;
    return QWidget::event(e);
}

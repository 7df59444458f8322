// Off-screen drawing for the editors' widgets: a widget paints itself into a
// pixmap (paintBuffer) and the pixmap is copied to the screen in one step.
//
// A widget class derives from its toolkit widget first, then DoubleBuffer,
// and overrides event() with the shared body:
//     if (bufferEvent(e)) return false;
//     return QWidget::event(e);
// Every setter of a drawn property calls invalidate().
#pragma once

#include <QPixmap>

class QEvent;
class QPainter;
class QWidget;

class DoubleBuffer {
public:
    explicit DoubleBuffer(QWidget* widget);
    virtual ~DoubleBuffer();
    virtual void paintBuffer(QPainter* painter) = 0;

    // Marks the picture for redrawing and schedules a repaint; ignored until
    // the widget has been polished.
    void invalidate();
    // Draws the picture again when it is marked.
    void render();
    // The buffer's share of the widget's events; true when it finished one.
    bool bufferEvent(QEvent* event);

    bool isDirty() const { return m_dirty; }
    bool isPolished() const { return m_polished; }
    const QPixmap& bufferPixmap() const { return m_pixmap; }

protected:
    // A picture that by itself is the whole drawing at the widget's size: the
    // buffer shares it instead of drawing a copy. None by default.
    virtual const QPixmap* wholePicture() const { return nullptr; }
    // True for a widget whose whole drawing is a few pictures, cheap enough to
    // draw again at every paint: it draws straight to the screen and keeps no
    // buffer (a window-sized one costs more to allocate and fill than the
    // drawing it saves). The drawing must be plain painting over what is
    // behind, as the buffer's copy to the screen would put it. False by
    // default.
    virtual bool drawsStraight() const { return false; }

private:
    // What QPainter::initFrom gave: the widget's pen, background and font.
    void preparePainter(QPainter& painter) const;

    QWidget* m_widget;
    bool m_dirty = true;
    bool m_polished = false;
    QPixmap m_pixmap;
};

// A double-buffered frame showing a background picture; the base of the
// editors' main windows and views.
#pragma once

#include "doublebuffer.h"

#include <QFrame>
#include <QPixmap>

class CFrame : public QFrame, public DoubleBuffer {
    Q_OBJECT
    Q_PROPERTY(QPixmap backgroundPixmap READ backgroundPixmap WRITE setBackgroundPixmap)
public:
    explicit CFrame(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFrame() override;

    QPixmap backgroundPixmap() const { return m_background; }
    void setBackgroundPixmap(const QPixmap& pixmap);

    void paintBuffer(QPainter* painter) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    // True when the frame draws nothing but its background (this class's own
    // drawing): a plain frame; a subclass that keeps this drawing says so.
    virtual bool drawsOnlyBackground() const;
    // The background itself, when it is opaque, exactly the frame's size and
    // all the frame draws.
    const QPixmap* wholePicture() const override;

private:
    void updateOpaque();

    QPixmap m_background;
};

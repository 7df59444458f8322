// A slider shown as one frame of a film-strip picture (frame = value), and
// dragged with a hidden cursor as the text slider is.
#pragma once

#include "CMemAPIProxy.h"
#include "doublebuffer.h"
#include "relativedrag.h"

#include <QAbstractSlider>
#include <QPixmap>

class CImageSlider : public QAbstractSlider, public DoubleBuffer, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(QPixmap image READ image WRITE setImage)
    Q_PROPERTY(int totalImages READ totalImages WRITE setTotalImages)
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    explicit CImageSlider(QWidget* parent = nullptr);
    ~CImageSlider() override;

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    int totalImages() const { return m_totalImages; }
    // n frames stacked top to bottom; the range becomes 0..n-1. n <= 0 is
    // ignored.
    void setTotalImages(int n);

    bool isDragging() const { return m_drag.isDragging(); }
    // Steps per pixel of a drag over `range` values.
    static double dragStepFactor(int range, bool shift);

    void paintBuffer(QPainter* painter) override;
    void updateFromParam() override;

public slots:
    void updateValue();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QPixmap m_image;
    int m_totalImages = 1;
    RelativeDrag m_drag;
};

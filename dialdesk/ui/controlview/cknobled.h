// A knob's LED ring as the unit shows it: the frame of the ring picture
// that the knob's position selects under the knob's LED type. A change of
// frame fades the higher of the two frames in (ring growing) or out (ring
// shrinking) over the lower one in 200 ms.
#pragma once

#include "CMemAPIProxyWrapper.h"

#include <QWidget>

class QPropertyAnimation;

class CKnobLED : public QWidget, public CMemAPIProxyWrapper {
    Q_OBJECT
    Q_PROPERTY(int alpha READ alpha WRITE setAlpha)
public:
    explicit CKnobLED(QWidget* parent = nullptr);
    ~CKnobLED() override;

    // The frame 0-5 of LED type `type` for knob position `value`.
    static int ledFrame(int type, int value);
    // Where the ring is drawn in the widget.
    static constexpr QRect ringRect = QRect(22, 22, 43, 43);

    int alpha() const { return m_alpha; }
    void setAlpha(int alpha);
    int knobValue() const { return m_knobValue; }
    int previousFrame() const { return m_previousFrame; }
    int currentFrame() const { return m_currentFrame; }
    QPropertyAnimation* animation() const { return m_animation; }

    void updateFromParam() override;

signals:
    void selected();

public slots:
    void updateLED();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_knobValue = 0;
    QPropertyAnimation* m_animation = nullptr;
    int m_alpha = 0;
    int m_previousFrame = 0;
    int m_currentFrame = 0;
};

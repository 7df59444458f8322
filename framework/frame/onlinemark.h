// The lamp that fades in while the unit answers and fades out when the link
// is lost: the lit lamp under a white veil whose opacity is `alpha`
// (255 off, 0 on). It starts off.
#pragma once

#include <QPixmap>
#include <QWidget>

class QPropertyAnimation;

class COnlineMark : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int alpha READ alpha WRITE setAlpha)
public:
    static constexpr int animationDuration = 1000;

    explicit COnlineMark(QWidget* parent = nullptr);
    ~COnlineMark() override;

    // Cuts the lit lamp out of its picture, sizes the mark to it and makes
    // the fade; before it the mark does not fade.
    void setupAnimation();

    int alpha() const { return m_alpha; }
    void setAlpha(int alpha);
    QPixmap lampPixmap() const { return m_lamp; }
    QPropertyAnimation* animation() const { return m_animation; }

public slots:
    void turnOn();
    void turnOff();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void fade(int from, int to);

    int m_alpha = 255;
    QPixmap m_lamp;
    QPropertyAnimation* m_animation = nullptr;
};

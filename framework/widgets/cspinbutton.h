// A small up/down stepper bound to one parameter: a slider without a track
// whose upper half steps the value up and whose lower half steps it down,
// drawn from one picture with five states:
//   row 0 at the minimum, 1 in between, 2 up pressed, 3 down pressed,
//   4 at the maximum.
// The halves are invisible COnOffButtons that give the press, auto-repeat
// and release behaviour.
#pragma once

#include "CMemAPIProxy.h"
#include "doublebuffer.h"

#include <QAbstractSlider>
#include <QPixmap>

class COnOffButton;
class QTimer;

class CSpinButton : public QAbstractSlider, public DoubleBuffer, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(int imageCategories READ imageCategories WRITE setImageCategories)
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    // How long a wheel or key step shows the pressed picture.
    static constexpr int flashInterval = 100;

    explicit CSpinButton(QWidget* parent = nullptr);
    ~CSpinButton() override;

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QPixmap combinedImage() const { return m_combinedImage; }
    void setCombinedImage(const QPixmap& image);
    int imageCategories() const { return m_imageCategories; }
    void setImageCategories(int categories);

    COnOffButton* upButton() const { return m_upButton; }
    COnOffButton* downButton() const { return m_downButton; }
    QTimer* flashTimer() const { return m_flashTimer; }
    // The state picture row shown now.
    int imageRow() const;

    // Lets go of a held half: its repeat stops, and neither the release nor a
    // move over it while the mouse button is still down steps again.
    void releaseHalves();

    void paintBuffer(QPainter* painter) override;
    void updateFromParam() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void checkUpdate();
    void updateValue();
    void stepDown();
    void stepUp();

protected:
    bool event(QEvent* e) override;
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void placeHalves();
    void enableHalves();
    void flash(bool up);

    Qt::Alignment m_alignment = Qt::AlignCenter;
    QPixmap m_combinedImage;
    int m_imageCategories = 1;
    COnOffButton* m_upButton;
    COnOffButton* m_downButton;
    QTimer* m_flashTimer;
    bool m_upShownPressed;
    bool m_downShownPressed;
};

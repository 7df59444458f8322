// A push button drawn from one combined picture of its states and bound to
// one parameter: `onValue` while checked, `offValue` while unchecked. Unbound
// it serves as the window's title buttons and as the halves of CSpinButton.
#pragma once

#include "CMemAPIProxy.h"
#include "doublebuffer.h"

#include <QPixmap>
#include <QPushButton>

class COnOffButton : public QPushButton, public DoubleBuffer, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TOnOffStateTrigger offStateTrigger READ offStateTrigger WRITE setOffStateTrigger)
    Q_PROPERTY(TOnOffStateTrigger onStateTrigger READ onStateTrigger WRITE setOnStateTrigger)
    Q_PROPERTY(int onValue READ onValue WRITE setOnValue)
    Q_PROPERTY(int offValue READ offValue WRITE setOffValue)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(bool hasDownImage READ hasDownImage WRITE setHasDownImage)
    Q_PROPERTY(int imageCategories READ imageCategories WRITE setImageCategories)
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    // When a press toggles the button: at the release (the toolkit's way) or
    // already when the left button goes down, in addition to the release.
    enum TOnOffStateTrigger { buttonRelease = 0, buttonPush = 1 };
    Q_ENUM(TOnOffStateTrigger)

    explicit COnOffButton(QWidget* parent = nullptr);
    ~COnOffButton() override;

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    TOnOffStateTrigger offStateTrigger() const { return m_offStateTrigger; }
    void setOffStateTrigger(TOnOffStateTrigger trigger) { m_offStateTrigger = trigger; }
    TOnOffStateTrigger onStateTrigger() const { return m_onStateTrigger; }
    void setOnStateTrigger(TOnOffStateTrigger trigger) { m_onStateTrigger = trigger; }
    int onValue() const { return m_onValue; }
    void setOnValue(int value);
    int offValue() const { return m_offValue; }
    void setOffValue(int value);
    QPixmap combinedImage() const { return m_combinedImage; }
    void setCombinedImage(const QPixmap& image);
    bool hasDownImage() const { return m_hasDownImage; }
    void setHasDownImage(bool hasDownImage);
    int imageCategories() const { return m_imageCategories; }
    void setImageCategories(int categories);

    // The state picture row shown now: 2 pressed (with a down image),
    // 1 checked or pressed, 0 released.
    int imageRow() const;

    void paintBuffer(QPainter* painter) override;
    void updateFromParam() override;

public slots:
    void checkUpdate();

protected:
    bool event(QEvent* e) override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    Qt::Alignment m_alignment = Qt::AlignCenter;
    TOnOffStateTrigger m_offStateTrigger = buttonRelease;
    TOnOffStateTrigger m_onStateTrigger = buttonRelease;
    int m_onValue = 1;
    int m_offValue = 0;
    QPixmap m_combinedImage;
    bool m_hasDownImage = true;
    int m_imageCategories = 1;
    bool m_lastDown;
    bool m_lastChecked;
};

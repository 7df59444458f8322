// A radio button drawn from one combined picture of its states and bound to
// one parameter: it writes `onValue` when it becomes checked. Banks, pads and
// the mode tabs of the editors derive from it.
#pragma once

#include "CMemAPIProxy.h"
#include "doublebuffer.h"

#include <QPixmap>
#include <QRadioButton>

class CRadioButton : public QRadioButton, public DoubleBuffer, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TRadioStateTrigger radioStateTrigger READ radioStateTrigger WRITE setRadioStateTrigger)
    Q_PROPERTY(int onValue READ onValue WRITE setOnValue)
    Q_PROPERTY(QPixmap combinedImage READ combinedImage WRITE setCombinedImage)
    Q_PROPERTY(bool hasDownImage READ hasDownImage WRITE setHasDownImage)
    Q_PROPERTY(int imageCategories READ imageCategories WRITE setImageCategories)
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    // When a press checks the button: at the release (the toolkit's way) or
    // already when a mouse button goes down.
    enum TRadioStateTrigger { buttonRelease = 0, buttonPush = 1 };
    Q_ENUM(TRadioStateTrigger)

    explicit CRadioButton(QWidget* parent = nullptr);
    ~CRadioButton() override;

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    TRadioStateTrigger radioStateTrigger() const { return m_radioStateTrigger; }
    void setRadioStateTrigger(TRadioStateTrigger trigger) { m_radioStateTrigger = trigger; }
    int onValue() const { return m_onValue; }
    void setOnValue(int value);
    QPixmap combinedImage() const;
    void setCombinedImage(const QPixmap& image);
    // The compiled-in picture at `path` as the combined image, decoded (once
    // for all buttons showing it) when the button is first drawn or its image
    // is asked for: a button that stays covered costs no decoding.
    void setCombinedImagePicture(const QString& path);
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
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Qt::Alignment m_alignment = Qt::AlignCenter;
    TRadioStateTrigger m_radioStateTrigger = buttonRelease;
    int m_onValue = 0;
    mutable QPixmap m_combinedImage;
    mutable QString m_combinedImagePath; // not decoded yet
    bool m_hasDownImage = true;
    int m_imageCategories = 1;
    bool m_lastDown;
    bool m_lastChecked;
};

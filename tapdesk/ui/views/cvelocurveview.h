// The main window's page for the velocity curve: sixteen curve pads choose
// the unit's curve (one setting for the whole unit); the view draws the
// chosen curve's graph and name.
#pragma once

#include "cframe.h"
#include "ui_velocurveview.h"

class CCurvePadButtonGroup;
class CMemAPIWrapper;
class CRadioButton;

class CVeloCurveView : public CFrame, public Ui::VeloCurveView {
    Q_OBJECT
public:
    // Where the graph is drawn, and the start of the name's base line.
    static const QRect curveGraphRect;
    static const QPoint curveNamePos;

    CVeloCurveView(QWidget* parent, CMemAPIWrapper* memAPI);
    ~CVeloCurveView() override;

    void initialize();
    // Curve 0, "Normal (B)"; nothing is sent.
    void loadFactoryPreset();
    void updateView();

    CCurvePadButtonGroup* curveGroup() const { return m_curveGroup; }
    CRadioButton* curvePad(int curve) const;

    void paintBuffer(QPainter* painter) override;

public slots:
    void padClicked(int id);

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // The view starts hidden: its pictures (background and curve pads) are
    // decoded when it is first shown.
    void showPictures();

    CCurvePadButtonGroup* m_curveGroup = nullptr;
    CMemAPIWrapper* m_memAPI = nullptr;
    bool m_picturesShown = false;
};

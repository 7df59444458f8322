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

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    CCurvePadButtonGroup* m_curveGroup = nullptr;
    CMemAPIWrapper* m_memAPI = nullptr;
};

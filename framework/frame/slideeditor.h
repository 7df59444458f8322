// The editors' composite value editor: a value slider (a CTextSlider, or
// another slider such as an image slider) with a CSpinButton stepper at its
// right end, bound to one parameter. The slider and the stepper stay unbound;
// the editor's own binding carries the parameter.
#pragma once

#include "CMemAPIProxy.h"

#include <QWidget>

class CSpinButton;
class QAbstractSlider;

class CSlideEditor : public QWidget, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    explicit CSlideEditor(QWidget* parent = nullptr);
    ~CSlideEditor() override;

    // Lays the editor out around `rect` (the slider's place in the parent):
    // 10 pixels more above and below, 6 more to the right, the stepper over
    // the right end at full height; the slider loses the stepper's picture
    // width unless `fullWidth`.
    void setEditor(QAbstractSlider* slider, const QRect& rect, bool fullWidth);

    void setValue(int value);
    int value() const;
    // Colour of the value text and of its edit line; text sliders only.
    void setValueColor(const QColor& color);
    // Moves the editor so that the slider's top-left corner lands on (x, y).
    void moveEditor(int x, int y);

    QAbstractSlider* slider() const { return m_slider; }
    CSpinButton* stepper() const { return m_stepper; }

    void updateFromParam() override;
    // True while the editor shows the stored value (updateFromParam): a
    // valueChanged then is the memory's value, not the user's edit.
    bool isShowingParam() const { return m_showingParam; }

signals:
    void selected(QWidget* editor);
    void valueChanged(int value);

public slots:
    void editorSelect();
    void valueChange(int value);

private:
    QAbstractSlider* m_slider = nullptr;
    CSpinButton* m_stepper = nullptr;
    bool m_showingParam = false;
};

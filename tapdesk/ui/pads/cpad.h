// The unit's pads as image radio buttons. CPad carries a velocity editor
// (four-velocity view), CNotePad a note editor (normal view, user banks) and
// CStaticPad a fixed label (normal view, static banks). The editor or label
// sits inside the pad and moves one pixel down and right while the pad is
// pressed; its text turns light while the pad is pressed or selected.
#pragma once

#include "cradiobutton.h"

class CSlideEditor;
class CText;

class CPad : public CRadioButton {
    Q_OBJECT
public:
    explicit CPad(QWidget* parent = nullptr);
    ~CPad() override;

    // Makes the pad a velocity pad (1-127) bound through its editor; the
    // editor's changes go to the parent view's padValueChanged slot.
    virtual void createEditor();

    CSlideEditor* editor() const { return m_editor; }
    // The editor's value; 0 without an editor.
    int value() const;
    // Sets the editor's value, which writes the bound parameter as a user
    // edit does; nothing without an editor.
    void setValue(int value);
    // Binds the editor (not the pad) to the parameter.
    void bindParameter(int id);
    void focusEditor();

    void paintBuffer(QPainter* painter) override;

    // The text colour of the pad's value in its present state.
    QColor valueColor() const;

signals:
    void padClicked(CPad* pad);

public slots:
    // The user selected the pad's editor: select the pad as well.
    void calledClicked();

protected:
    // Builds the editor around `slider` and connects its changes to `view`.
    void attachEditor(class CTextSlider* slider, QWidget* view);

    CSlideEditor* m_editor = nullptr;
};

class CNotePad : public CPad {
    Q_OBJECT
public:
    explicit CNotePad(QWidget* parent = nullptr);
    ~CNotePad() override;

    // Makes the pad a note pad (0-127, shown as note names); the editor's
    // changes go to the given view's padValueChanged slot.
    virtual void createNoteEditor(QWidget* view);

signals:
    void padClicked(CNotePad* pad);

public slots:
    void calledClicked();
};

class CStaticPad : public CRadioButton {
    Q_OBJECT
public:
    explicit CStaticPad(QWidget* parent = nullptr);
    ~CStaticPad() override;

    void createLabel();
    CText* label() const { return m_label; }
    // The label's text; empty without a label.
    QString text() const;
    void setText(const QString& text);

    void paintBuffer(QPainter* painter) override;

public slots:
    void focusOnLabel();

private:
    CText* m_label = nullptr;
};

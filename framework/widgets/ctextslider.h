// The editors' numeric value field: a slider with no track or handle that
// shows its value as formatted text (value x multiplier + offset). It is
// changed by dragging the mouse up and down with a hidden cursor held at the
// widget's centre, by the wheel and by the keyboard, and can be typed into
// after a double-click through the CLineEdit it owns.
#pragma once

#include "CMemAPIProxy.h"
#include "doublebuffer.h"
#include "relativedrag.h"

#include <QAbstractSlider>
#include <QColor>

class CLineEdit;
class QCursor;
class QValidator;

class CTextSlider : public QAbstractSlider, public DoubleBuffer, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QString format READ format WRITE setFormat)
    Q_PROPERTY(double offset READ offset WRITE setOffset)
    Q_PROPERTY(double multiplier READ multiplier WRITE setMultiplier)
    Q_PROPERTY(bool directEdit READ directEdit WRITE setDirectEdit)
    Q_PROPERTY(int editMaxLength READ editMaxLength WRITE setEditMaxLength)
    Q_PROPERTY(QString editInputMask READ editInputMask WRITE setEditInputMask)
    Q_PROPERTY(QString editValidatorRegExp READ editValidatorRegExp WRITE setEditValidatorRegExp)
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    explicit CTextSlider(QWidget* parent = nullptr);
    ~CTextSlider() override;

    // Hides or shows the pointer for a drag; subclasses may put it on
    // another widget.
    virtual void setDragCursor(const QCursor& cursor);
    virtual void restoreDragCursor();

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    QString format() const { return m_format; }
    void setFormat(const QString& format);
    double offset() const { return m_offset; }
    void setOffset(double offset);
    double multiplier() const { return m_multiplier; }
    void setMultiplier(double multiplier);
    bool directEdit() const { return m_directEdit; }
    void setDirectEdit(bool directEdit) { m_directEdit = directEdit; }
    int editMaxLength() const { return m_editMaxLength; }
    void setEditMaxLength(int length) { m_editMaxLength = length; }
    QString editInputMask() const { return m_editInputMask; }
    void setEditInputMask(const QString& mask) { m_editInputMask = mask; }
    QString editValidatorRegExp() const { return m_editValidatorRegExp; }
    void setEditValidatorRegExp(const QString& pattern) { m_editValidatorRegExp = pattern; }

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    // The text last drawn; a direct edit starts from it.
    QString displayText() const { return m_displayText; }
    void setDisplayText(const QString& text) { m_displayText = text; }
    // The value as shown: the format applied to value x multiplier + offset.
    QString formattedValue() const;
    // The line edit for typing a value, made at the first call.
    CLineEdit* lineEdit();
    // True while the line edit is open for typing.
    bool isEditing() const;
    // Text colour of the line edit, now or when it is made.
    void setEditTextColor(const QColor& color);
    bool isAborted() const { return m_aborted; }
    void setAborted(bool aborted) { m_aborted = aborted; }
    bool isDragging() const { return m_drag.isDragging(); }
    // Ends a drag where it is and drops typed text that was not accepted.
    void endEdit();

    // Steps per pixel of a drag over `range` values, a quarter with Shift.
    static double dragStepFactor(int range, bool shift);

    void paintBuffer(QPainter* painter) override;
    void updateFromParam() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Takes the typed text as the new value.
    virtual void acceptEdit();
    void abortEdit();
    void updateValue();

protected:
    // Called once when the line edit is made, for a subclass's own set-up.
    virtual void prepareLineEdit(CLineEdit* line);
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    // Puts the chosen text colour, if any, on the line edit, if it is made.
    void applyEditTextColor();

    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QString m_format = QStringLiteral("%.0f");
    double m_offset = 0.0;
    double m_multiplier = 1.0;
    bool m_directEdit = false;
    int m_editMaxLength = 32767; // a line edit's own limit
    QString m_editInputMask;
    QString m_editValidatorRegExp;
    RelativeDrag m_drag;
    CLineEdit* m_editor = nullptr;
    bool m_aborted = false;
    QColor m_textColor = QColor(0, 0, 0, 255);
    QColor m_editTextColor; // invalid: the line edit's palette as it is
    QString m_displayText;
    // The number validator made for the last direct edit.
    QValidator* m_editValidator = nullptr;
};

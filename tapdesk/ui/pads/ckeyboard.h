// The strip of 128 piano keys under the normal view's pads. It draws no keys
// of its own: it lies transparently over the keyboard picture of its parent
// frame and paints only the selected and the hovered key. A click chooses a
// note; the selected note follows the selected pad.
#pragma once

#include <QColor>
#include <QRect>
#include <QVector>
#include <QWidget>

class CKeyboard : public QWidget {
    Q_OBJECT
public:
    // One octave is seven white keys of 13 pixels; octave o starts at
    // x = 91 o + 1. Ten full octaves and C ... G of the eleventh.
    static constexpr int octaveWidth = 91;
    static constexpr int keyStep = 13;
    static constexpr int octaves = 11;

    explicit CKeyboard(QWidget* parent = nullptr);
    ~CKeyboard() override;

    // Selects the note and, with the selection shown, scrolls it into the
    // visible part of the keyboard.
    void setNote(int note);
    int selectedNote() const { return m_selectedOctave * 12 + m_selectedKey; }
    int hoverNote() const { return m_hoverOctave * 12 + m_hoverKey; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool showSelection() const { return m_showSelection; }
    void setShowSelection(bool show) { m_showSelection = show; }
    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return m_pressed; }

    // The key under (x, y) in keyboard coordinates, stored as the selection
    // or as the hover key; false (nothing stored) when no key is there.
    bool hitTest(int x, int y, bool asSelection);
    // The rectangles of a key in keyboard coordinates (upper and lower part
    // of a white key, the one rectangle of a black key); empty for a key the
    // keyboard does not have.
    static QVector<QRect> keyRects(int octave, int key);

    static const QColor keySelectedColor;
    static const QColor keyHoverColor;

signals:
    void noteChanged(int note);
    void slideKeyboard(int steps);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void scrollToSelection();

    int m_selectedOctave = 0;
    int m_selectedKey = 0;
    int m_hoverOctave = 0;
    int m_hoverKey = 0;
    bool m_hovering = false;
    bool m_showSelection = false;
    bool m_pressed = false;
    bool m_editable = false;
};

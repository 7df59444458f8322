// The relative drag of the editors' sliders: a left-button press hides the
// cursor and holds it at the slider's centre; each move changes the value by
// the distance moved times a step factor (moving up raises it), the part of
// a step too small to count is carried to the next move, and the cursor goes
// back to the centre; the release puts the cursor back where the drag began.
// Each slider kind brings its table of step factors.
#pragma once

#include <QPoint>

#include <functional>

class QAbstractSlider;
class QCursor;
class QMouseEvent;
class QWheelEvent;

class RelativeDrag {
public:
    // Steps per pixel over a slider's range (maximum - minimum), with or
    // without Shift.
    using StepFactor = double (*)(int range, bool shift);

    RelativeDrag(QAbstractSlider* slider, StepFactor factor);

    // How the cursor is hidden and shown again; the application's override
    // cursor unless the slider says otherwise.
    std::function<void(const QCursor&)> hideCursor;
    std::function<void()> restoreCursor;

    // Left button: the drag starts. Any other: nothing.
    void press(QMouseEvent* e);
    void move(QMouseEvent* e);
    void release(QMouseEvent* e);
    // Ends a drag without moving the cursor (focus lost); the slider is no
    // longer down.
    void end();

    // The wheel: one single step up for a positive delta, down for a
    // negative one (swapped when the slider's controls are inverted).
    static void wheelStep(QAbstractSlider* slider, QWheelEvent* e);

    bool isDragging() const { return m_dragging; }
    int remainder() const { return m_remainder; }
    StepFactor stepFactor() const { return m_factor; }

private:
    QAbstractSlider* m_slider;
    StepFactor m_factor;
    bool m_dragging = false;
    int m_remainder = 0;
    QPoint m_pressPosition;
    QPoint m_centre;
    // The cursor is hidden; only then is there one to restore.
    bool m_cursorHidden = false;
};

#include "ckeyboard.h"

#include <QMouseEvent>
#include <QPainter>

const QColor CKeyboard::keySelectedColor = QColor(218, 51, 224, 200);
const QColor CKeyboard::keyHoverColor = QColor(200, 150, 200, 200);

namespace {

// Inclusive corners (left, top, right, bottom) relative to the octave's
// start. A white key is its narrow part between the black keys plus its full
// lower part; a black key is one rectangle.
struct Corners {
    int left, top, right, bottom;
};

struct KeyShape {
    Corners parts[2];
    int count;
};

// White keys are 13 wide at the bottom, 11 of them drawn; black keys 8 wide
// and one pixel shorter than the white keys' upper parts.
constexpr int whiteBottom = 42;
constexpr int upperBottom = 25;
constexpr int blackBottom = 24;

constexpr Corners lower(int white) { return {white * 13, upperBottom + 1, white * 13 + 10, whiteBottom}; }
constexpr Corners upper(int left, int right) { return {left, 0, right, upperBottom}; }
constexpr Corners black(int left) { return {left, 0, left + 7, blackBottom}; }

constexpr KeyShape keyShapes[12] = {
    {{upper(0, 6), lower(0)}, 2},     // C
    {{black(8)}, 1},                  // C#
    {{upper(17, 19), lower(1)}, 2},   // D
    {{black(21)}, 1},                 // D#
    {{upper(30, 36), lower(2)}, 2},   // E
    {{upper(39, 45), lower(3)}, 2},   // F
    {{black(47)}, 1},                 // F#
    {{upper(56, 58), lower(4)}, 2},   // G
    {{black(60)}, 1},                 // G#
    {{upper(69, 71), lower(5)}, 2},   // A
    {{black(73)}, 1},                 // A#
    {{upper(82, 88), lower(6)}, 2},   // B
};

// The last octave ends on G, which has no black key to its right.
constexpr int lastOctave = 10;
constexpr int lastOctaveKeys = 8;
constexpr Corners lastG = upper(56, 62);

int keysIn(int octave)
{
    return octave == lastOctave ? lastOctaveKeys : 12;
}

QVector<Corners> shape(int octave, int key)
{
    QVector<Corners> parts;
    if (octave < 0 || octave > lastOctave || key < 0 || key >= keysIn(octave))
        return parts;
    const KeyShape& s = keyShapes[key];
    for (int i = 0; i < s.count; ++i)
        parts.append(s.parts[i]);
    if (octave == lastOctave && key == 7)
        parts[0] = lastG;
    return parts;
}

int octaveStart(int octave)
{
    return CKeyboard::octaveWidth * octave + 1;
}

} // namespace

CKeyboard::CKeyboard(QWidget* parent)
    : QWidget(parent)
{
}

CKeyboard::~CKeyboard() = default;

QVector<QRect> CKeyboard::keyRects(int octave, int key)
{
    QVector<QRect> rects;
    const int x0 = octaveStart(octave);
    for (const Corners& c : shape(octave, key))
        rects.append(QRect(QPoint(c.left + x0, c.top), QPoint(c.right + x0, c.bottom)));
    return rects;
}

bool CKeyboard::hitTest(int x, int y, bool asSelection)
{
    if (x < 1)
        return false;
    // The octave is the number of octave boundaries x has reached.
    int octave = 0;
    for (int k = 0; k < 10; ++k)
        if (x >= 92 + octaveWidth * k)
            ++octave;
    if (x >= 92 + octaveWidth * 10)
        return false;
    const int lx = x - octaveStart(octave);
    for (int key = 0; key < keysIn(octave); ++key) {
        for (const Corners& c : shape(octave, key)) {
            if (c.left <= lx && lx <= c.right && c.top <= y && y <= c.bottom) {
                if (asSelection) {
                    m_selectedOctave = octave;
                    m_selectedKey = key;
                } else {
                    m_hoverOctave = octave;
                    m_hoverKey = key;
                }
                return true;
            }
        }
    }
    return false;
}

void CKeyboard::setNote(int note)
{
    m_selectedOctave = note / 12;
    m_selectedKey = note % 12;
    update();
    if (m_showSelection)
        scrollToSelection();
}

void CKeyboard::scrollToSelection()
{
    // The keyboard's frame moves left inside a narrower visible area.
    const QWidget* frame = parentWidget();
    const QWidget* area = frame ? frame->parentWidget() : nullptr;
    const QVector<Corners> parts = shape(m_selectedOctave, m_selectedKey);
    if (!area || parts.isEmpty())
        return;
    const Corners& r = parts.last();
    const int fx = frame->x();
    const int w = area->width();
    const int left = fx + octaveStart(m_selectedOctave) + r.left;
    const int end = left + (r.right - r.left) + 1;
    int steps = 0;
    if (end < 0)
        steps = (left - 2) / keyStep;
    else if (left >= w)
        steps = (end - w + 2) / keyStep;
    if (steps != 0)
        emit slideKeyboard(steps);
}

void CKeyboard::mousePressEvent(QMouseEvent* e)
{
    if (!m_editable || e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    // A press beside the keys sends the previous selection again.
    const QPoint p = e->position().toPoint();
    hitTest(p.x(), p.y(), true);
    emit noteChanged(m_selectedKey + m_selectedOctave * 12);
    update();
}

void CKeyboard::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
}

void CKeyboard::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    m_hovering = hitTest(p.x(), p.y(), false);
    if (m_pressed) {
        // Dragging carries the selection along; off the keys the last key
        // under the mouse stays chosen.
        m_selectedOctave = m_hoverOctave;
        m_selectedKey = m_hoverKey;
        emit noteChanged(m_selectedKey + m_selectedOctave * 12);
    }
    update();
}

void CKeyboard::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void CKeyboard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto fill = [&](int octave, int key, const QColor& colour) {
        for (const QRect& r : keyRects(octave, key))
            painter.fillRect(r, colour);
    };
    if (m_hovering && (m_hoverOctave != m_selectedOctave || m_hoverKey != m_selectedKey))
        fill(m_hoverOctave, m_hoverKey, keyHoverColor);
    if (m_showSelection)
        fill(m_selectedOctave, m_selectedKey, keySelectedColor);
}

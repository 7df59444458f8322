// Draws every picture of the editors' panels and writes them as PNG files
// under framework/frame/images, tapdesk/resources/images and
// dialdesk/resources/images of the given source tree; and the icons of the
// drivers' control panels under driver/panel/images.
#include "paint.h"
#include "pngform.h"

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace art;

namespace {

// The four output directories are set once in main, before the first save, and not changed
// afterwards.
QString g_frameDir;
QString g_padDir;
QString g_qcDir;
QString g_driverPanelDir;
// Raised by save after each successful write and printed at the end; a full run reaches 82.
int g_written = 0;

// Writes one picture as dir/name.png. The caller states the size it expects, and a mismatch or
// failed write ends the program with status 1; pictures saved before that stay on disk.
void save(const QImage& image, const QString& dir, const QString& name, int w, int h)
{
    // Checked before writing, so a picture of the wrong size never replaces the existing file.
    if (image.width() != w || image.height() != h) {
        std::fprintf(stderr, "%s: %dx%d, expected %dx%d\n", qPrintable(name), image.width(), image.height(), w, h);
        std::exit(1);
    }
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!writePicture(image, path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    ++g_written;
}

// Stacks equally sized state pictures top to bottom.
QImage stack(int w, int h, int rows, const std::function<void(QPainter&, int)>& draw)
{
    // One tall strip holds all states: three rows of 91 pixels give a pad picture of 91 x 273.
    QImage image = canvas(w, h * rows);
    for (int row = 0; row < rows; ++row) {
        // A new painter for each row keeps the pen, brush, clip and transformation of one state
        // from leaking into the next.
        QPainter p(&image);
        // Moving the origin comes before the clip, so the clip and all drawing code use
        // coordinates local to the row.
        p.translate(0, h * row);
        // Glows and shadows may reach beyond a picture; the clip keeps them out of the
        // neighbouring states.
        p.setClipRect(0, 0, w, h);
        draw(p, row);
    }
    return image;
}

// ---------------------------------------------------------------- panel

// Metal panel with its outer edge; `edges` says which edges are the unit's
// (views continue the window, so their top edge is not).
void panel(QImage& image, quint32 seed, bool topEdge)
{
    brushedMetal(image, image.rect(), metal, seed);
    QPainter p(&image);
    sheen(p, image.rect(), 0.06, 0.10);
    // Without a top edge the outline starts 20 pixels above the picture, so its top line and upper
    // corners fall outside and only the sides and the bottom show.
    const QRectF edge = topEdge ? QRectF(image.rect()) : QRectF(image.rect()).adjusted(0, -20, 0, 0);
    bevel(p, edge, 7, QColor(255, 255, 255, 70), QColor(0, 0, 0, 150), 1.0);
    // A second, fainter bevel one pixel further in; its radius is one smaller, so the corners stay
    // parallel.
    bevel(p, edge.adjusted(1, 1, -1, -1), 6, QColor(255, 255, 255, 25), QColor(0, 0, 0, 60), 1.0);
}

// A dark line with a light one right below reads as a cut in the metal. The half pixels centre
// each one-pixel pen on a pixel row, so whole values of y give rows y and y + 1.
void groove(QPainter& p, double x1, double x2, double y)
{
    p.save();
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.drawLine(QPointF(x1, y + 0.5), QPointF(x2, y + 0.5));
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawLine(QPointF(x1, y + 1.5), QPointF(x2, y + 1.5));
    p.restore();
}

// Prints the model name at the left and the caption at the right, ending at x = 150 + 276 = 426,
// below a groove at the given height. The default model suits the pad pictures; the quick-control
// window passes its own.
void footer(QPainter& p, int top, const QString& right, const QString& model = QStringLiteral("VRX-PD"))
{
    groove(p, 18, 428, top);
    printText(p, QRectF(22, top + 8, 200, 26), Qt::AlignLeft | Qt::AlignVCenter, model,
              font(21, true, false, 1.5), print);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // A short accent dash in the gap after the model name, which begins at x = 22.
    p.drawRoundedRect(QRectF(128, top + 19, 16, 3), 1.5, 1.5);
    p.restore();
    printText(p, QRectF(150, top + 8, 276, 26), Qt::AlignRight | Qt::AlignVCenter, right, font(9, true, true, 1.2),
              printDim);
}

// ---------------------------------------------------------------- pads

enum PadState { Released = 0, Checked = 1, Pressed = 2 };

// The rubber pad in its recess; answers the LCD rectangle.
void padBody(QPainter& p, int size, PadState state, quint32 seed)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(1, 1, size - 2, size - 2);
    well(p, outer, 10, QColor(16, 17, 19), 1.2);
    // A pressed pad sinks one pixel down and half a pixel to the right. The display, number and
    // grip lines compute the same shift for themselves, so a change here must be made there too.
    const double shift = state == Pressed ? 1 : 0;
    const QRectF body = QRectF(4, 4, size - 8, size - 8).translated(shift * 0.5, shift);
    // Shadow of the pad on the floor of the recess.
    if (state != Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(body.translated(0, 1.5), 8, 8);
    }
    if (state == Released) {
        rubber(p, body, 8, QColor(126, 130, 138), QColor(92, 95, 102), seed);
    } else {
        // Checked and pressed pads are both lit; pressed uses darker blues and a weaker glow, so
        // the press stays visible on a selected pad.
        const QColor top = state == Pressed ? QColor(52, 72, 170) : QColor(74, 100, 222);
        const QColor bottom = state == Pressed ? QColor(30, 40, 104) : QColor(42, 58, 150);
        rubber(p, body, 8, top, bottom, seed);
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(body, 8, 8);
        // This replaces the row clip set by stack, and the restore below brings that one back. The
        // body is 83 pixels wide, so the glow's radius of 51 passes its sides and has to be cut at
        // the rubber's edge.
        p.setClipPath(clip);
        glow(p, body.center(), body.width() * 0.62, QColor(150, 175, 255), state == Pressed ? 0.8 : 1.2);
        p.restore();
    }
    // Moulded edge: light on top, dark below; pressed pads lose the light.
    bevel(p, body, 8, QColor(255, 255, 255, state == Pressed ? 30 : 90), QColor(0, 0, 0, 120), 1.2);
    // A blue rim 1.5 pixels outside the body, with the radius grown by the same amount, marks both
    // lit states.
    if (state != Released)
        bevel(p, body.adjusted(-1.5, -1.5, 1.5, 1.5), 9.5, QColor(120, 150, 255, 120), QColor(80, 110, 255, 90), 1.0);
}

// The display's place inside the pad, shared by the window and by the curve name written into it,
// so the two cannot drift apart when the pad is pressed.
QRectF padLcd(PadState state)
{
    const double shift = state == Pressed ? 1 : 0;
    return QRectF(11, 32, 65, 19).translated(shift * 0.5, shift);
}

void padLcdWindow(QPainter& p, PadState state)
{
    // Light when released and dark when lit; ink placed on it has to change with the state, as
    // curvePadImage does.
    lcd(p, padLcd(state), state == Released ? QColor(214, 222, 226) : QColor(18, 24, 58), 2.5);
}

// Draws the label at the top left and the status dot at the top right, both moved with the pressed
// pad.
void padNumber(QPainter& p, PadState state, const QString& label)
{
    const double shift = state == Pressed ? 1 : 0;
    const QColor c = state == Released ? QColor(40, 42, 46, 200) : QColor(220, 228, 255, 230);
    text(p, QRectF(10 + shift * 0.5, 8 + shift, 40, 14), Qt::AlignLeft | Qt::AlignTop, label, font(10, true), c);
    // Status dot: lit while the pad is selected.
    const QPointF dot(78 + shift * 0.5, 14 + shift);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 120), 0.8));
    p.setBrush(state == Released ? QColor(70, 72, 78) : QColor(200, 255, 255));
    p.drawEllipse(dot, 2.4, 2.4);
    p.restore();
    // The glow is laid over the finished dot, after the painter's state has been restored.
    if (state != Released)
        glow(p, dot, 7, accent, 1.3);
}

// The index counts from 0 and the printed number from 1. The seed depends on the pad and not on
// the state, so all three rows of one strip are drawn with the same one.
QImage padImage(int index)
{
    return stack(91, 91, 3, [&](QPainter& p, int row) {
        // The row number is the PadState value, so the order of that enum fixes the order of the
        // pictures in the strip.
        const auto state = PadState(row);
        padBody(p, 91, state, 400 + index);
        padLcdWindow(p, state);
        padNumber(p, state, QString::number(index + 1));
        // Engraved grip lines in the lower part of the pad.
        const double shift = state == Pressed ? 1 : 0;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // Three lines at y = 62, 68 and 74, each a dark stroke with a light one below it, like the
        // groove of the panel.
        for (int i = 0; i < 3; ++i) {
            const double y = 62 + i * 6 + shift;
            p.setPen(QPen(QColor(0, 0, 0, state == Released ? 55 : 70), 1));
            p.drawLine(QPointF(30 + shift * 0.5, y), QPointF(61 + shift * 0.5, y));
            p.setPen(QPen(QColor(255, 255, 255, state == Released ? 35 : 45), 1));
            p.drawLine(QPointF(30 + shift * 0.5, y + 1), QPointF(61 + shift * 0.5, y + 1));
        }
        p.restore();
    });
}

// ---------------------------------------------------------------- curves

double curveValue(int curve, double x)
{
    // Input and result both run from 0 to 1. In the power curves an exponent below 1 lifts soft
    // playing and one above 1 lowers it: x = 0.5 gives about 0.66 for 0.6 and 0.78 for 0.35, but
    // 0.31 for 1.7 and 0.14 for 2.8.
    switch (curve) {
    case 0: return x;
    case 1: return std::pow(x, 0.6);
    case 2: return std::pow(x, 0.35);
    case 3: return std::pow(x, 1.7);
    case 4: return std::pow(x, 2.8);
    case 5: {
        // The bare logistic function runs from about 0.011 to 0.989, so the next line stretches it
        // to meet 0 and 1 exactly.
        auto s = [](double t) { return 1.0 / (1.0 + std::exp(-9.0 * (t - 0.5))); };
        return (s(x) - s(0)) / (s(1) - s(0));
    }
    // Steep at both ends and flat in the middle, the opposite of case 5: x = 0.1 gives about 0.2
    // and x = 0.5 gives 0.5.
    case 6: return std::acos(1.0 - 2.0 * x) / M_PI;
    // Rounds up to the next quarter, so 0.25 stays 0.25 and 0.26 becomes 0.5. The tiny subtraction
    // keeps a rounding error at a boundary from adding a step.
    case 7: return x <= 0 ? 0.0 : std::ceil(x * 4.0 - 1e-9) / 4.0;
    // Curves 8 to 15 ignore x and give a fixed velocity out of 127: 16 for curve 8 and 112 for
    // curve 14. Curve 15 would reach 128, so one is taken off to give 127.
    default: return (16.0 * (curve - 7) - (curve == 15 ? 1 : 0)) / 127.0;
    }
}

// Indexed like the cases of curveValue, so the two must keep the same order; entries 8 to 15 spell
// out the fixed velocities computed there.
const char* const kCurveNames[16] = {"Normal (B)", "A", "A Hard", "C", "C Hard", "S", "S Reverse", "4 Step",
                                     "16", "32", "48", "64", "80", "96", "112", "127"};

// Draws curve k into r: x is the played velocity, y the sent one.
void curvePath(QPainter& p, const QRectF& r, int curve, const QColor& c, double width)
{
    QPainterPath path;
    // 96 divides by 4, so the boundaries of the step curve fall exactly on sample points.
    const int steps = 96;
    for (int i = 0; i <= steps; ++i) {
        const double x = double(i) / steps;
        // Picture coordinates grow downwards, so the value is taken off the bottom edge.
        const QPointF pt(r.left() + x * r.width(), r.bottom() - curveValue(curve, x) * r.height());
        // Where the step curve jumps, a point at the new x but the old height is added first,
        // which makes the riser vertical. Without it the jump from 0.25 to 0.5 would slope across
        // one sample.
        if (i == 0)
            path.moveTo(pt);
        else if (curve == 7 && curveValue(curve, x) != curveValue(curve, double(i - 1) / steps))
            path.lineTo(QPointF(pt.x(), r.bottom() - curveValue(curve, double(i - 1) / steps) * r.height())),
                path.lineTo(pt);
        else
            path.lineTo(pt);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath also fills with the current brush, which would close the curve into a solid shape.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// Used for the graph cells and for the display in curveView, so a cell laid over the display shows
// no edge.
const QColor kViewLcd(196, 212, 220);
const QColor kViewLcdInk(22, 36, 46);

// One cell of 45 x 45 for each of the 16 curves, in the order of curveValue, which makes the strip
// 720 pixels high.
QImage curveGraphs()
{
    return stack(45, 45, 16, [&](QPainter& p, int k) {
        // The cell is filled completely, so it hides the curve shown before it.
        p.fillRect(QRect(0, 0, 45, 45), kViewLcd);
        // Frame and dotted grid of the display.
        p.setPen(QPen(QColor(22, 36, 46, 150), 1));
        p.drawRect(QRect(2, 2, 40, 40));
        // Grid lines at 12, 22 and 32 quarter the frame in both directions, with a dot on every
        // second pixel.
        for (int i = 1; i < 4; ++i) {
            for (int j = 3; j < 42; j += 2) {
                p.fillRect(QRect(2 + i * 10, j, 1, 1), QColor(22, 36, 46, 55));
                p.fillRect(QRect(j, 2 + i * 10, 1, 1), QColor(22, 36, 46, 55));
            }
        }
        // The half pixels keep the curve between 3.5 and 41.5, inside the frame drawn from 2 to
        // 42.
        curvePath(p, QRectF(3.5, 3.5, 38, 38), k, kViewLcdInk, 1.6);
    });
}

// The same pad as in padImage, with the curve's name in the display and a small graph in place of
// the grip lines.
QImage curvePadImage(int index)
{
    return stack(91, 91, 3, [&](QPainter& p, int row) {
        const auto state = PadState(row);
        padBody(p, 91, state, 700 + index);
        padLcdWindow(p, state);
        padNumber(p, state, QString::number(index + 1));
        const QRectF lcdRect = padLcd(state);
        const QColor ink = state == Released ? QColor(0, 0, 0) : QColor(230, 230, 255);
        text(p, lcdRect, Qt::AlignCenter, QString::fromLatin1(kCurveNames[index]), font(11, true), ink);
        // The curve printed on the rubber below the name.
        const double shift = state == Pressed ? 1 : 0;
        // The graph starts at y = 56, below the display, which ends at 32 + 19 = 51.
        const QRectF graph(31 + shift * 0.5, 56 + shift, 29, 24);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(state == Released ? QColor(40, 42, 46, 110) : QColor(200, 210, 255, 120), 1));
        p.drawLine(graph.bottomLeft(), graph.bottomRight());
        p.drawLine(graph.bottomLeft(), graph.topLeft());
        p.restore();
        curvePath(p, graph, index, state == Released ? QColor(30, 32, 36) : QColor(235, 240, 255), 1.6);
    });
}

// ---------------------------------------------------------------- banks

QImage bankImage(int index)
{
    // Indexes 0 to 7 are user banks and light up in the accent colour; 8 to 15 are static banks
    // and light up orange.
    const bool user = index < 8;
    const QColor lit = user ? accent : QColor(255, 170, 40);
    return stack(31, 31, 3, [&](QPainter& p, int row) {
        const auto state = PadState(row);
        p.setRenderHint(QPainter::Antialiasing);
        well(p, QRectF(0.5, 0.5, 30, 30), 5, QColor(14, 15, 17), 1.0);
        const double shift = state == Pressed ? 1 : 0;
        const QRectF key = QRectF(3, 3, 25, 25).translated(0, shift);
        if (state == Released) {
            rubber(p, key, 4, QColor(74, 78, 85), QColor(50, 53, 58), 900 + index);
        } else {
            // QColor::darker divides the brightness, so 150 means two thirds of it. The colour is
            // toned down because the glow drawn on top brightens it again.
            rubber(p, key, 4, lit.darker(state == Pressed ? 190 : 150), lit.darker(state == Pressed ? 280 : 230),
                   900 + index);
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(key, 4, 4);
            // Keeps the glow, whose radius of 16 exceeds half the key's width of 12.5, from
            // spilling into the recess.
            p.setClipPath(clip);
            glow(p, key.center(), 16, lit, state == Pressed ? 0.8 : 1.2);
            p.restore();
        }
        bevel(p, key, 4, QColor(255, 255, 255, state == Pressed ? 25 : 70), QColor(0, 0, 0, 130), 1.0);
        const QColor ink = state == Released ? print : QColor(255, 255, 255);
        // Both groups print 1 to 8: index 10 shows 3.
        text(p, key, Qt::AlignCenter, QString::number(index % 8 + 1), font(12, true), ink);
    });
}

// ---------------------------------------------------------------- keyboard

struct KeyRect {
    // Pixel edges relative to the octave's left side. Right and bottom are included, as in QRect's
    // two-point constructor, so a black key from 8 to 15 is 8 pixels wide.
    int l, t, r, b;
};
// Twelve semitones from C. A white key has a narrow upper part and a full lower part; a black key
// uses the first rectangle only, and -1 marks the second as absent.
const KeyRect kKeyRects[12][2] = {
    {{0, 0, 6, 25}, {0, 26, 10, 42}},   {{8, 0, 15, 24}, {-1, 0, -1, 0}},  {{17, 0, 19, 25}, {13, 26, 23, 42}},
    {{21, 0, 28, 24}, {-1, 0, -1, 0}},  {{30, 0, 36, 25}, {26, 26, 36, 42}}, {{39, 0, 45, 25}, {39, 26, 49, 42}},
    {{47, 0, 54, 24}, {-1, 0, -1, 0}},  {{56, 0, 58, 25}, {52, 26, 62, 42}}, {{60, 0, 67, 24}, {-1, 0, -1, 0}},
    {{69, 0, 71, 25}, {65, 26, 75, 42}}, {{73, 0, 80, 24}, {-1, 0, -1, 0}}, {{82, 0, 88, 25}, {78, 26, 88, 42}},
};

bool isBlack(int key)
{
    return key == 1 || key == 3 || key == 6 || key == 8 || key == 10;
}

QImage keyboard()
{
    // Ten octaves of 91 pixels and a last one that stops at G fit into 976 pixels.
    QImage image = canvas(976, 44);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(12, 12, 14));
    for (int o = 0; o < 11; ++o) {
        // 10 * 12 + 8 = 128 keys, numbers 0 to 127.
        const int keys = o == 10 ? 8 : 12;
        // An octave is seven white keys spaced 13 pixels apart, 91 in all, after one pixel of
        // margin at the left.
        const int x0 = 91 * o + 1;
        for (int k = 0; k < keys; ++k) {
            // A copy, because the last key changes its rectangle and the table serves every
            // octave.
            KeyRect rects[2] = {kKeyRects[k][0], kKeyRects[k][1]};
            // The last G has no black key to its right, so its upper part widens from 58 to 62 and
            // meets the edge of the lower part.
            if (o == 10 && k == 7)
                rects[0].r = 62;
            if (isBlack(k))
                continue;
            // White key: narrow upper part and the full lower part, in
            // ivory that darkens towards the player.
            for (const KeyRect& kr : rects) {
                const QRect r(QPoint(x0 + kr.l, kr.t), QPoint(x0 + kr.r, kr.b));
                // The gradient spans the full key height for both rectangles, so their shades meet
                // without a seam.
                QLinearGradient g(r.left(), 0, r.left(), 43);
                g.setColorAt(0, QColor(226, 226, 220));
                g.setColorAt(0.8, QColor(246, 245, 238));
                g.setColorAt(1, QColor(206, 205, 198));
                p.fillRect(r, g);
            }
            const QRect lower(QPoint(x0 + rects[1].l, rects[1].t), QPoint(x0 + rects[1].r, rects[1].b));
            // QRect::bottom is the last row inside the rectangle, so this darkens the key's front
            // edge without leaving the key.
            p.fillRect(QRect(lower.left(), lower.bottom(), lower.width(), 1), QColor(160, 158, 150));
            // The marks begin at -2: key 0 is C-2 and key 60, in octave 5, is C3.
            if (k == 0) {
                // Octave mark on every C.
                text(p, QRectF(lower.left(), 31, lower.width(), 11), Qt::AlignHCenter | Qt::AlignBottom,
                     QString::number(o - 2), font(8, true), QColor(110, 112, 118));
            }
        }
        for (int k = 0; k < keys; ++k) {
            if (!isBlack(k))
                continue;
            const KeyRect& kr = kKeyRects[k][0];
            const QRect r(QPoint(x0 + kr.l, kr.t), QPoint(x0 + kr.r, kr.b));
            // Runs across the key and not down it, with the bright spot left of the middle, which
            // makes the black key look rounded.
            QLinearGradient g(r.left(), 0, r.right(), 0);
            g.setColorAt(0, QColor(20, 20, 22));
            g.setColorAt(0.35, QColor(58, 58, 62));
            g.setColorAt(1, QColor(14, 14, 16));
            p.fillRect(r, g);
            // Lacquer highlight near the front edge.
            p.fillRect(QRect(r.left() + 1, r.bottom() - 4, r.width() - 2, 3), QColor(90, 92, 98));
            p.fillRect(QRect(r.left() + 2, r.top(), 1, r.height() - 6), QColor(255, 255, 255, 28));
        }
    }
    // Shadow of the cabinet edge over the keys.
    QLinearGradient shade(0, 0, 0, 5);
    shade.setColorAt(0, QColor(0, 0, 0, 130));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 0, 976, 5), shade);
    return image;
}

// ---------------------------------------------------------------- tabs and buttons

QImage tabImage(const QString& label)
{
    return stack(133, 28, 3, [&](QPainter& p, int row) {
        const auto state = PadState(row);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The shape reaches y = 30.5 in a row of 28 pixels, so the clip cuts off its rounded
        // bottom and the tab stays open towards the view below.
        const QRectF r(0.5, 0.5, 132, 30);
        shape.addRoundedRect(r, 6, 6);
        QLinearGradient g(0, 0, 0, 28);
        if (state == Released) {
            g.setColorAt(0, QColor(50, 53, 58));
            g.setColorAt(1, QColor(34, 36, 40));
        } else {
            // Both lit states end in the panel's metal colour at the bottom, so the active tab
            // runs into the panel.
            g.setColorAt(0, state == Pressed ? QColor(62, 65, 71) : QColor(78, 82, 89));
            g.setColorAt(1, metal);
        }
        p.fillPath(shape, g);
        p.setPen(QPen(QColor(0, 0, 0, 170), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
        p.setPen(QPen(QColor(255, 255, 255, state == Released ? 30 : 70), 1));
        p.drawLine(QPointF(6, 1.5), QPointF(127, 1.5));
        if (state != Released) {
            p.setPen(Qt::NoPen);
            p.setBrush(state == Pressed ? accent.darker(140) : accent);
            p.drawRoundedRect(QRectF(10, 3, 113, 2), 1, 1);
            glow(p, QPointF(66, 4), 40, accent, 0.35);
        } else {
            // The strip below the tabs shows through as a shadow line.
            p.fillRect(QRectF(0, 26, 133, 2), QColor(0, 0, 0, 80));
        }
        const QColor ink = state == Released ? printDim : state == Pressed ? accent.darker(120) : QColor(235, 250, 255);
        printText(p, QRectF(0, 5 + (state == Pressed ? 1 : 0), 133, 22), Qt::AlignCenter, label,
                  font(10.5, true, true, 1.0), ink);
    });
}

// The bar behind the tabs, in whatever width the caller needs. The recess is taller than the
// 29-pixel picture, so its lower edge is cut away and two straight lines close the bar instead.
QImage tabBack(int width)
{
    QImage image = canvas(width, 29);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    well(p, QRectF(0.5, 0.5, width - 1, 32), 6, QColor(22, 24, 27), 1.0);
    p.fillRect(QRect(0, 27, width, 1), QColor(0, 0, 0, 160));
    p.fillRect(QRect(0, 28, width, 1), QColor(120, 126, 134));
    return image;
}

QImage onOffButton()
{
    // Rows: on, on pressed, off, off pressed.
    return stack(84, 29, 4, [&](QPainter& p, int row) {
        // The upper two rows are the on states and the odd rows the pressed ones, so row 1 is on
        // and pressed and row 2 is off and released.
        const bool on = row < 2;
        const bool down = row % 2 == 1;
        p.setRenderHint(QPainter::Antialiasing);
        well(p, QRectF(0.5, 0.5, 83, 28), 5, QColor(14, 15, 17), 1.0);
        const QRectF key = QRectF(2.5, 2.5, 79, 23).translated(0, down ? 1 : 0);
        rubber(p, key, 4, down ? QColor(58, 61, 67) : QColor(82, 86, 93), down ? QColor(40, 42, 46) : QColor(54, 57, 62),
               1200 + row);
        bevel(p, key, 4, QColor(255, 255, 255, down ? 25 : 75), QColor(0, 0, 0, 140), 1.0);
        const QPointF led(key.left() + 10, key.center().y());
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.setBrush(on ? QColor(190, 255, 200) : QColor(30, 52, 36));
        p.drawEllipse(led, 3.2, 3.2);
        if (on)
            glow(p, led, 11, ledGreen, 1.4);
        // The text leaves 18 pixels at the left for the light and keeps the same wording in every
        // state; only its brightness follows on and off.
        printText(p, key.adjusted(18, 0, -4, 0), Qt::AlignCenter, QStringLiteral("ROW LINK"), font(10, true, true, 0.6),
                  on ? QColor(235, 240, 245) : printDim);
    });
}

enum class Glyph { Close, Minimise, Pin };

// Two rows, released and pressed. onDark changes just the highlight of the released button; the
// pressed one looks the same on either ground.
QImage titleButton(Glyph glyph, bool onDark)
{
    return stack(20, 20, 2, [&](QPainter& p, int row) {
        const bool down = row == 1;
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawEllipse(c, 9.6, 9.6);
        // The gradient's centre sits up and to the left of the button, which makes the flat disc
        // look domed and lit from there.
        QRadialGradient dome(c - QPointF(3, 4), 13);
        if (down) {
            dome.setColorAt(0, QColor(60, 64, 70));
            dome.setColorAt(1, QColor(28, 30, 33));
        } else {
            dome.setColorAt(0, onDark ? QColor(150, 156, 164) : QColor(170, 175, 182));
            dome.setColorAt(1, QColor(70, 74, 80));
        }
        p.setBrush(dome);
        p.drawEllipse(c, 8.4, 8.4);
        bevel(p, QRectF(1.6, 1.6, 16.8, 16.8), 8.4, QColor(255, 255, 255, down ? 30 : 110), QColor(0, 0, 0, 120), 0.9);
        const QColor ink = down ? accent : QColor(28, 30, 34);
        p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        switch (glyph) {
        case Glyph::Close:
            p.drawLine(QPointF(6.8, 6.8), QPointF(13.2, 13.2));
            p.drawLine(QPointF(13.2, 6.8), QPointF(6.8, 13.2));
            break;
        case Glyph::Minimise:
            p.drawLine(QPointF(6.5, 12.5), QPointF(13.5, 12.5));
            break;
        // The pin needs a thinner pen and a filled head, so it changes both tools; nothing after
        // it in the row relies on the earlier ones.
        case Glyph::Pin: {
            p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(ink);
            QPainterPath head;
            head.addRoundedRect(QRectF(7.5, 5, 5, 5.5), 1, 1);
            p.drawPath(head);
            p.drawLine(QPointF(6, 10.8), QPointF(14, 10.8));
            p.drawLine(QPointF(10, 11), QPointF(10, 15.5));
            break;
        }
        }
        if (down)
            glow(p, c, 9, accent, 0.5);
    });
}

// Row 0 is unlit and row 1 lit. The plate fills the whole picture, so either row fully covers the
// other when they are exchanged.
QImage onlineLed()
{
    return stack(37, 37, 2, [&](QPainter& p, int row) {
        const bool lit = row == 1;
        p.setRenderHint(QPainter::Antialiasing);
        // Light indicator plate, matching the white cover of the unlit mark.
        QLinearGradient plate(0, 0, 0, 37);
        plate.setColorAt(0, QColor(250, 251, 252));
        plate.setColorAt(1, QColor(226, 230, 234));
        p.fillRect(QRect(0, 0, 37, 37), plate);
        const QPointF c(18.5, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 155, 160));
        p.drawEllipse(c, 8.5, 8.5);
        QRadialGradient dome(c - QPointF(2, 2.5), 9);
        if (lit) {
            dome.setColorAt(0, QColor(235, 255, 240));
            dome.setColorAt(0.4, QColor(90, 255, 130));
            dome.setColorAt(1, QColor(20, 150, 60));
        } else {
            dome.setColorAt(0, QColor(110, 140, 115));
            dome.setColorAt(1, QColor(40, 62, 46));
        }
        p.setBrush(dome);
        p.drawEllipse(c, 6.5, 6.5);
        if (lit)
            glow(p, c, 17, ledGreen, 1.3);
        text(p, QRectF(0, 26, 37, 10), Qt::AlignCenter, QStringLiteral("ONLINE"), font(7, true, true, 0.0),
             lit ? QColor(20, 110, 50) : QColor(110, 115, 120));
    });
}

QImage spin()
{
    // Rows: at minimum, between, up pressed, down pressed, at maximum.
    return stack(13, 13, 5, [&](QPainter& p, int row) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body(0.5, 0.5, 12, 12);
        QLinearGradient g(0, 0, 0, 13);
        g.setColorAt(0, QColor(86, 90, 97));
        g.setColorAt(0.5, QColor(60, 63, 69));
        g.setColorAt(1, QColor(40, 42, 46));
        p.setPen(QPen(QColor(10, 10, 12), 1));
        p.setBrush(g);
        p.drawRoundedRect(body, 2.5, 2.5);
        // The pressed half gets a dark ground under its arrow; the other three rows have none.
        if (row == 2 || row == 3) {
            const QRectF half = row == 2 ? QRectF(1, 1, 11, 5.5) : QRectF(1, 6.5, 11, 5.5);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(18, 20, 22));
            p.drawRoundedRect(half, 2, 2);
        }
        p.setPen(QPen(QColor(0, 0, 0, 140), 1));
        p.drawLine(QPointF(2, 6.5), QPointF(11, 6.5));
        // At the maximum only the upper arrow is dimmed and at the minimum only the lower one, to
        // show which way the value can still go.
        const bool upOn = row != 4;
        const bool downOn = row != 0;
        auto colour = [&](bool on, bool pressed) {
            // Pressed wins over enabled, so the arrow being held shows the accent colour.
            return pressed ? accent : on ? QColor(225, 230, 236) : QColor(96, 100, 106);
        };
        p.setPen(Qt::NoPen);
        p.setBrush(colour(upOn, row == 2));
        p.drawPolygon(QPolygonF({QPointF(6.5, 2.2), QPointF(9.6, 5.3), QPointF(3.4, 5.3)}));
        p.setBrush(colour(downOn, row == 3));
        p.drawPolygon(QPolygonF({QPointF(6.5, 10.8), QPointF(9.6, 7.7), QPointF(3.4, 7.7)}));
    });
}

QImage statusFrame()
{
    QImage image = canvas(285, 42);
    brushedMetal(image, image.rect(), QColor(66, 70, 76), 77, 0.7);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Round the plate's corners.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, 285, 42), 7, 7);
    p.fillPath(plate, Qt::black);
    // Back to normal painting, because DestinationIn would take just the opacity of what follows
    // and none of its colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    bevel(p, QRectF(0, 0, 285, 42), 7, QColor(255, 255, 255, 90), QColor(0, 0, 0, 160), 1.0);
    well(p, QRectF(5, 6, 275, 30), 3, QColor(8, 10, 14), 1.2);
    // Unlit segments behind the bar.
    for (int x = 8; x + 7 <= 278; x += 9)
        p.fillRect(QRectF(x, 10, 7, 22), QColor(20, 34, 44));
    return image;
}

// The lit counterpart of the segments in statusFrame, with the same size and spacing. Laid at (6,
// 7) on the frame they coincide, 2 + 6 = 8 and 3 + 7 = 10, and both loops draw 30 of them.
QImage statusBar()
{
    QImage image = canvas(273, 28);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(8, 10, 14));
    for (int x = 2; x + 7 <= 272; x += 9) {
        const double t = double(x) / 273;
        // Green falls from 0.92 to 0.62 while red rises to 0.25, so the bar turns from cyan to a
        // deeper blue; all parts stay within the 0 to 1 that fromRgbF accepts.
        const QColor c = QColor::fromRgbF(0.0 + 0.25 * t, 0.62 + 0.3 * (1 - t), 1.0);
        QLinearGradient g(0, 3, 0, 25);
        g.setColorAt(0, c.lighter(150));
        g.setColorAt(0.5, c);
        g.setColorAt(1, c.darker(150));
        p.fillRect(QRectF(x, 3, 7, 22), g);
    }
    glow(p, QPointF(136, 14), 150, accent, 0.25);
    return image;
}

// ---------------------------------------------------------------- window and views

QImage windowBack()
{
    QImage image = canvas(446, 680);
    // This is the entire window, so it gets the top edge that the views leave out.
    panel(image, 11, true);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Title area: buttons plate, menu plate, brand, online window.
    well(p, QRectF(8.5, 11.5, 79, 28), 6, QColor(26, 28, 31), 1.0);
    p.setPen(QPen(QColor(0, 0, 0, 160), 1));
    // White ground for the menu, framed by a bevel with dark on top so that it looks sunk.
    p.setBrush(QColor(255, 255, 255));
    p.drawRoundedRect(QRectF(97.5, 15.5, 115, 26), 2, 2);
    bevel(p, QRectF(96.5, 14.5, 117, 28), 3, QColor(0, 0, 0, 120), QColor(255, 255, 255, 70));
    printText(p, QRectF(226, 8, 120, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VRX"),
              font(25, true, false, 3.0), print);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(228, 36, 62, 2.5), 1.2, 1.2);
    printText(p, QRectF(298, 12, 96, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("USB MIDI"),
              font(8.5, true, true, 1.0), printDim);
    printText(p, QRectF(298, 24, 96, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CONTROL UNIT"),
              font(8.5, true, true, 1.0), printDim);
    // The recess is 40 pixels square, enough for the 37-pixel online light.
    well(p, QRectF(400.5, 3.5, 40, 40), 4, QColor(200, 204, 208), 0.6);
    groove(p, 8, 438, 43);
    // Corners the views leave visible beside the tabs, and the screws of
    // the lower panel.
    for (const QPointF& c : {QPointF(12, 668), QPointF(434, 668), QPointF(12, 60), QPointF(434, 60)})
        screw(p, c, 4.2, 30 + c.x());
    return image;
}

// To be called before the view opens its own painter, because panel opens one on the same image
// and an image takes only one at a time.
void viewBase(QImage& image, quint32 seed)
{
    panel(image, seed, false);
}

// Two lines of text 14 pixels apart, the second smaller and dimmer, placed left of the ribbon that
// starts at x = 124.5.
void bankLabels(QPainter& p, int y, const QString& first, const QString& second)
{
    printText(p, QRectF(25, y, 96, 15), Qt::AlignLeft | Qt::AlignVCenter, first, font(10, true, true, 1.2), print);
    printText(p, QRectF(25, y + 14, 96, 15), Qt::AlignLeft | Qt::AlignVCenter, second, font(8.5, true, true, 1.0),
              printDim);
}

// The height given is the top of the 31-pixel bank keys; the ribbon adds 3.5 pixels above and
// below them, 38 in all.
void bankStrip(QPainter& p, int y)
{
    // Ribbon the bank keys sit on.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawRoundedRect(QRectF(124.5, y - 3.5, 302, 38), 5, 5);
    bevel(p, QRectF(124.5, y - 3.5, 302, 38), 5, QColor(0, 0, 0, 90), QColor(255, 255, 255, 35));
}

// Pads count from the bottom left, to the right and then upwards, which is why the heights are
// listed in falling order. Pad 0 is at (25, 401), pad 5 at (128, 301) and pad 15 at (334, 101).
QRect padRect(int i)
{
    static const int xs[4] = {25, 128, 231, 334};
    static const int ys[4] = {401, 301, 201, 101};
    return QRect(xs[i % 4], ys[i / 4], 91, 91);
}

void padField(QPainter& p)
{
    // A sunken deck the pad recesses are cut into.
    QRectF deck(15.5, 93.5, 415, 406);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawRoundedRect(deck, 9, 9);
    bevel(p, deck, 9, QColor(0, 0, 0, 100), QColor(255, 255, 255, 40));
    // The recesses are drawn into the background itself, at the places of the pad pictures.
    for (int i = 0; i < 16; ++i) {
        const QRect r = padRect(i);
        well(p, QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, QColor(16, 17, 19), 1.0);
    }
}

// The bay at the bottom, 399 x 65 from (23.5, 487.5), encloses both the scroll bar at (27, 491)
// and the 391 x 44 keyboard window at (27, 505) that the view's layout test expects.
QImage normalView()
{
    QImage image = canvas(446, 606);
    viewBase(image, 21);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    bankStrip(p, 7);
    bankStrip(p, 42);
    bankLabels(p, 8, QStringLiteral("USER"), QStringLiteral("BANK 1-8"));
    bankLabels(p, 43, QStringLiteral("STATIC"), QStringLiteral("BANK 1-8"));
    padField(p);
    // Keyboard bay: scroll bar and the visible part of the keys.
    well(p, QRectF(23.5, 487.5, 399, 65), 4, QColor(10, 10, 12), 1.0);
    printText(p, QRectF(24, 555, 200, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NOTE  C-2 \u2013 G8"),
              font(8, true, true, 0.8), printDim);
    footer(p, 568, QStringLiteral("NORMAL MODE"));
    return image;
}

// Draws a light bar on both sides of each pad row and lights those of litRow. Rows count from the
// bottom as in padRect; -1 matches none and leaves all dark.
void rowMarks(QPainter& p, int litRow)
{
    static const int rowTop[4] = {401, 301, 201, 101};
    for (int row = 0; row < 4; ++row) {
        const bool lit = row == litRow;
        for (double x : {6.0, 434.0}) {
            const QRectF bar(x, rowTop[row] + 10, 6, 71);
            well(p, bar.adjusted(-1, -1, 1, 1), 3, QColor(12, 12, 14), 0.6);
            p.setPen(Qt::NoPen);
            p.setBrush(lit ? QColor(170, 250, 255) : QColor(24, 44, 50));
            p.drawRoundedRect(bar.adjusted(1, 1, -1, -1), 2, 2);
            if (lit) {
                // Three round glows 22 pixels apart overlap into one long one along the 71-pixel
                // bar.
                glow(p, bar.center() + QPointF(0, -22), 14, accent, 1.2);
                glow(p, bar.center(), 14, accent, 1.2);
                glow(p, bar.center() + QPointF(0, 22), 14, accent, 1.2);
            }
        }
        if (lit) {
            p.save();
            p.setPen(QPen(QColor(0, 233, 241, 150), 1.5));
            p.setBrush(QColor(0, 233, 241, 22));
            // The frame starts 4.5 pixels above the pads and is 100 high, the distance between
            // rows, so it does not reach into the next row.
            p.drawRoundedRect(QRectF(19.5, rowTop[row] - 4.5, 407, 100), 11, 11);
            p.restore();
        }
    }
}

// Pass -1 for the plain picture or 0 to 3 for the one with that pad row lit.
QImage fourVeloView(int litRow)
{
    QImage image = canvas(446, 606);
    viewBase(image, 31);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    bankStrip(p, 25);
    bankLabels(p, 26, QStringLiteral("BANK"), QStringLiteral("4 VELOCITY 1-8"));
    printText(p, QRectF(150, 64, 178, 29), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("EDIT TYPE"),
              font(9, true, true, 1.2), printDim);
    padField(p);
    // After padField, so that the frame and tint of the lit row lie on top of the recesses.
    rowMarks(p, litRow);
    printText(p, QRectF(25, 70, 120, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VELOCITY"),
              font(9, true, true, 1.2), printDim);
    // Column note windows under the pads.
    for (int k = 0; k < 4; ++k) {
        // Columns are 103 pixels apart, like the pads in padRect, so each note window stays under
        // its own column.
        const double x = 37 + 103 * k;
        lcd(p, QRectF(x - 2, 492, 65, 17), QColor(214, 222, 226), 2.5);
        printText(p, QRectF(x - 2, 512, 65, 12), Qt::AlignCenter, QStringLiteral("NOTE %1").arg(k + 1),
                  font(8, true, true, 0.8), printDim);
    }
    footer(p, 568, QStringLiteral("4 VELOCITY MODE"));
    return image;
}

QImage curveView()
{
    QImage image = canvas(446, 606);
    viewBase(image, 41);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    printText(p, QRectF(25, 18, 120, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VELOCITY"),
              font(11, true, true, 1.4), print);
    printText(p, QRectF(25, 36, 120, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CURVE"),
              font(11, true, true, 1.4), print);
    // The display: curve name at the left, graph at the right; flat so the
    // graph strips blend in.
    const QRectF display(150, 12, 258, 54);
    bevel(p, display.adjusted(-2, -2, 2, 2), 5, QColor(0, 0, 0, 170), QColor(255, 255, 255, 70), 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kViewLcd);
    p.drawRoundedRect(display, 3, 3);
    text(p, QRectF(160, 15, 120, 11), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CURVE"),
         font(8, true, true, 1.0), QColor(22, 36, 46, 150));
    p.setPen(QPen(QColor(22, 36, 46, 60), 1));
    // Divides the display at x = 348.5 into the name on its left and the graph on its right.
    p.drawLine(QPointF(348.5, 16), QPointF(348.5, 62));
    padField(p);
    printText(p, QRectF(25, 70, 400, 16), Qt::AlignLeft | Qt::AlignVCenter,
              QStringLiteral("SELECT A CURVE FOR ALL PADS"), font(9, true, true, 1.2), printDim);
    footer(p, 568, QStringLiteral("VELOCITY CURVE"));
    return image;
}

// The about and splash background: the unit seen from above, slightly
// raised off the page, with its controls drawn by `controls` inside `body`.
QImage infoView(const QString& model, const QString& caption, quint32 seed,
                const std::function<void(QPainter&, const QRectF&)>& controls)
{
    QImage image = canvas(421, 580);
    brushedMetal(image, image.rect(), QColor(30, 32, 36), 51, 0.6);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Lightens the metal around the drawn unit and darkens it towards the corners.
    QRadialGradient light(QPointF(210, 190), 300);
    light.setColorAt(0, QColor(255, 255, 255, 30));
    light.setColorAt(1, QColor(0, 0, 0, 90));
    p.fillRect(image.rect(), light);
    bevel(p, QRectF(0, 0, 421, 580), 6, QColor(255, 255, 255, 60), QColor(0, 0, 0, 170));

    const QRectF body(88, 36, 246, 318);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(body.translated(4, 8), 16, 16);
    // The unit's surface is made as a separate square picture, since brushedMetal fills a plain
    // rectangle, and is then drawn through the rounded outline.
    QImage skin = canvas(246, 318);
    brushedMetal(skin, skin.rect(), metal, seed);
    {
        // Lives in its own block so that it has finished with the skin before the skin is drawn.
        QPainter s(&skin);
        sheen(s, skin.rect(), 0.12, 0.18);
    }
    QPainterPath bodyPath;
    bodyPath.addRoundedRect(body, 16, 16);
    p.save();
    p.setClipPath(bodyPath);
    p.drawImage(body.topLeft(), skin);
    p.restore();
    bevel(p, body, 16, QColor(255, 255, 255, 110), QColor(0, 0, 0, 170), 1.5);
    printText(p, QRectF(104, 46, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, model, font(13, true, false, 1.5), print);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(106, 68, 30, 2), 1, 1);
    // Status LED.
    glow(p, QPointF(314, 56), 9, ledGreen, 1.3);
    p.setBrush(QColor(200, 255, 210));
    p.drawEllipse(QPointF(314, 56), 2.2, 2.2);
    // Called once the body is finished, so the controls lie on top. The painter still uses the
    // whole picture's coordinates; the rectangle only tells where the body is.
    controls(p, body);
    printText(p, QRectF(104, 336, 220, 12), Qt::AlignRight | Qt::AlignVCenter, caption, font(8, true, true, 1.2),
              printDim);

    groove(p, 116, 401, 378);
    // Brand block beside the texts the views write at x 116.
    printText(p, QRectF(18, 488, 90, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VRX"),
              font(26, true, false, 2.0), print);
    // Set again because the callback may have left another pen or brush.
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(20, 524, 60, 2.5), 1.2, 1.2);
    return image;
}

QImage padInfoView()
{
    return infoView(QStringLiteral("VRX-PD"), QStringLiteral("PAD CONTROLLER"), 61, [](QPainter& p, const QRectF&) {
        // The bank keys and the pads of the unit.
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            // Eight keys 27.5 pixels apart end at 104 + 7 * 27.5 + 20 = 316.5, inside the body's
            // right edge at 334.
            const QRectF key(104 + i * 27.5, 80, 20, 9);
            p.setBrush(i == 0 ? accent : QColor(30, 32, 36));
            p.drawRoundedRect(key, 2, 2);
        }
        for (int i = 0; i < 16; ++i) {
            const int col = i % 4, row = i / 4;
            // Row 0 is the lowest, as on the panel: its pads start at y = 288 and those of row 3
            // at 120.
            const QRectF pad(102 + col * 56, 290 - row * 56 - 2, 50, 50);
            // Two pads are shown lit for the look of the picture; they stand for no setting.
            const bool lit = i == 5 || i == 10;
            well(p, pad.adjusted(-2, -2, 2, 2), 7, QColor(14, 15, 17), 0.8);
            if (lit)
                rubber(p, pad, 6, QColor(80, 106, 230), QColor(44, 60, 156), 1300 + i);
            else
                rubber(p, pad, 6, QColor(126, 130, 138), QColor(92, 95, 102), 1300 + i);
            bevel(p, pad, 6, QColor(255, 255, 255, 80), QColor(0, 0, 0, 120));
            if (lit) {
                p.save();
                QPainterPath clip;
                clip.addRoundedRect(pad, 6, 6);
                p.setClipPath(clip);
                glow(p, pad.center(), 34, QColor(150, 175, 255), 1.2);
                p.restore();
            }
        }
    });
}

// ---------------------------------------------------------------- quick control

// The LED ring around a knob: 11 LEDs from seven to five o'clock.
constexpr int kRingLeds = 11;

// Centre of LED i on the ring, with i from 0 to kRingLeds - 1. The positions are 27 degrees apart:
// LED 0 is at 225 degrees, LED 5 at the top and LED 10 at -45.
QPointF ringLed(const QPointF& centre, double radius, int i)
{
    const double degrees = 225.0 - 270.0 * i / (kRingLeds - 1);
    const double a = degrees * M_PI / 180.0;
    // Angles run counterclockwise while picture rows grow downwards, hence the minus before the
    // sine.
    return centre + QPointF(std::cos(a) * radius, -std::sin(a) * radius);
}

// A knob cap with its pointer at `turn` (0..1 of the travel).
void knobCap(QPainter& p, const QPointF& c, double r, double turn, quint32 seed)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 130));
    p.drawEllipse(c + QPointF(0, 1.5), r + 1, r + 1);
    QRadialGradient body(c - QPointF(r * 0.35, r * 0.45), r * 1.6);
    body.setColorAt(0, QColor(120, 124, 132));
    body.setColorAt(0.55, QColor(62, 65, 71));
    body.setColorAt(1, QColor(24, 26, 29));
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    // Knurled edge.
    p.setPen(QPen(QColor(0, 0, 0, 90), 0.8));
    for (int i = 0; i < 36; ++i) {
        // A tick every 10 degrees, each shifted a little by noise so that the edge does not look
        // ruled.
        const double a = (i * 10.0 + noise(seed, i) * 2.0) * M_PI / 180.0;
        const QPointF d(std::cos(a), std::sin(a));
        p.drawLine(c + d * (r - 2.2), c + d * (r - 0.4));
    }
    p.setPen(Qt::NoPen);
    QRadialGradient top(c - QPointF(r * 0.2, r * 0.3), r * 0.8);
    top.setColorAt(0, QColor(96, 100, 108));
    top.setColorAt(1, QColor(44, 46, 51));
    p.setBrush(top);
    p.drawEllipse(c, r * 0.72, r * 0.72);
    // The same 270-degree travel as ringLed, so a turn of i / (kRingLeds - 1) points exactly at
    // LED i, and 0.5 points straight up.
    const double a = (225.0 - 270.0 * turn) * M_PI / 180.0;
    const QPointF d(std::cos(a), -std::sin(a));
    p.setPen(QPen(QColor(235, 240, 245), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + d * (r * 0.25), c + d * (r * 0.68));
    p.restore();
}

// Frame f lights the first LEDs of the ring: none in frame 0, all in frame 5.
QImage knobRing()
{
    return stack(43, 43, 6, [&](QPainter& p, int frame) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(21.5, 21.5);
        // Rounds frame * 11 / 5, so the six frames light 0, 2, 4, 7, 9 and 11 LEDs.
        const int lit = int(std::lround(frame * double(kRingLeds) / 5.0));
        for (int i = 0; i < kRingLeds; ++i) {
            const QPointF at = ringLed(c, 18.0, i);
            // Unlit LEDs are left out because the window background already draws them; this
            // picture only adds light.
            if (i < lit) {
                glow(p, at, 5.5, accent, 1.0);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(200, 255, 255));
                p.drawEllipse(at, 1.7, 1.7);
            }
        }
    });
}

// One picture per LED type: how the ring follows the knob, as a bar graph.
QImage ledTypes()
{
    return stack(60, 15, 4, [&](QPainter& p, int type) {
        p.setRenderHint(QPainter::Antialiasing);
        lcd(p, QRectF(0.5, 0.5, 59, 14), QColor(18, 22, 28), 2.5);
        for (int i = 0; i < kRingLeds; ++i) {
            // -1 at the first bar, 0 at the middle one and 1 at the last, so types 2 and 3 come
            // out symmetric.
            const double x = (i - 5) / 5.0; // -1 .. 1
            double h = 0;
            switch (type) {
            case 0: h = (i + 1) / double(kRingLeds); break;            // fills from the left
            case 1: h = (kRingLeds - i) / double(kRingLeds); break;    // fills from the right
            case 2: h = 0.2 + 0.8 * std::fabs(x); break;               // spreads from the centre
            default: h = 1.0 - 0.8 * std::fabs(x); break;              // gathers to the centre
            }
            // At least one pixel and at most ten; the bars stand on a common base line at y = 12.
            const double barHeight = 1 + 9 * h;
            const QRectF bar(5 + i * 4.6, 12 - barHeight, 3, barHeight);
            p.setPen(Qt::NoPen);
            // Taller bars are also more opaque, reaching 110 + 145 = 255 at full height.
            p.setBrush(QColor(0, 233, 241, int(110 + 145 * h)));
            p.drawRect(bar);
        }
    });
}

// Left edges of the four knob columns, 103 pixels apart like the pad columns.
const int kQcPanelXs[4] = {23, 126, 229, 332};
const int kQcPanelYs[2] = {13, 296}; // below the window's title area

// The lower part of the quick-control window: eight knob panels.
QImage qcMainWindow()
{
    // Heights here count from below the title area, and the panel is drawn without a top edge
    // because it continues the window.
    QImage image = canvas(446, 635);
    panel(image, 71, false);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont label = font(8, true, true, 1.0);
    struct Editor {
        int y;
        const char* name;
    };
    // Each height is the top of the editor's field; its caption goes 15 pixels above it, and the
    // fields follow every 38 pixels.
    const Editor editors[] = {{104, "LED TYPE"}, {142, "CC No."}, {180, "MIDI CH"}, {218, "MAX"}, {256, "MIN"}};
    for (int k = 0; k < 8; ++k) {
        const QPointF origin(kQcPanelXs[k % 4], kQcPanelYs[k / 4]);
        p.save();
        // From here to the restore all positions are relative to the knob's own panel, so one set
        // of numbers serves all eight. Knob 5, for example, starts at (126, 296).
        p.translate(origin);
        const QRectF plate(0.5, 0.5, 86, 278);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 45));
        p.drawRoundedRect(plate, 7, 7);
        bevel(p, plate, 7, QColor(0, 0, 0, 100), QColor(255, 255, 255, 40));
        printText(p, QRectF(6, 4, 30, 12), Qt::AlignLeft | Qt::AlignVCenter, QString::number(k + 1),
                  font(10, true, false, 0.5), print);
        // The ring's floor and the knob inside it.
        well(p, QRectF(20.5, 20.5, 45, 45), 22.5, QColor(16, 17, 19), 0.8);
        // The dark ring, with the same radius and dot size as knobRing, so lit dots cover unlit
        // ones exactly.
        for (int i = 0; i < kRingLeds; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(22, 44, 50));
            p.drawEllipse(ringLed(QPointF(43, 43), 18.0, i), 1.7, 1.7);
        }
        knobCap(p, QPointF(43, 43), 12.5, 0.5, 900 + k);
        for (const Editor& e : editors) {
            printText(p, QRectF(8, e.y - 15, 73, 12), Qt::AlignLeft | Qt::AlignVCenter,
                      QString::fromLatin1(e.name), label, printDim);
            // The LED type gets no field here, since its pictures from ledTypes bring their own
            // display window.
            if (e.y != 104)
                lcd(p, QRectF(6.5, e.y - 1.5, 76, 18), QColor(214, 222, 226), 2.5);
        }
        p.restore();
    }
    footer(p, 585, QStringLiteral("QUICK CONTROLLER"), QStringLiteral("VRX-QC"));
    return image;
}

QImage qcInfoView()
{
    return infoView(QStringLiteral("VRX-QC"), QStringLiteral("QUICK CONTROLLER"), 63, [](QPainter& p, const QRectF&) {
        for (int i = 0; i < 8; ++i) {
            const QPointF c(130 + (i % 4) * 54, 150 + (i / 4) * 100);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            well(p, QRectF(c.x() - 23, c.y() - 23, 46, 46), 23, QColor(16, 17, 19), 0.8);
            // Spreads the rings over different lengths, 3, 6, 9, 1, 4, 7, 10 and 2 LEDs; the added
            // 1 keeps at least one lit.
            const int lit = (i * 3 + 2) % kRingLeds + 1;
            for (int l = 0; l < kRingLeds; ++l) {
                const QPointF at = ringLed(c, 18.5, l);
                p.setPen(Qt::NoPen);
                if (l < lit) {
                    glow(p, at, 5, accent, 0.9);
                    p.setBrush(QColor(200, 255, 255));
                } else {
                    p.setBrush(QColor(22, 44, 50));
                }
                p.drawEllipse(at, 1.6, 1.6);
            }
            p.restore();
            // The pointer faces the last lit LED: with 3 lit the turn is 2 / 10 = 0.2, the place
            // of LED 2.
            knobCap(p, c, 13, (lit - 1) / double(kRingLeds - 1), 1400 + i);
        }
    });
}

// ---------------------------------------------------------------- control panels

// An arrow icon of the control panels' dialog (32 pixels, shown at 10): a
// thick dark-cyan arrow that still reads at a third of its size. `quarter`
// turns it clockwise from pointing right.
QImage panelArrow(int quarter)
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The origin goes to the centre first, so that the rotation turns the arrow on the spot. A
    // positive angle turns clockwise, so quarter 1 points down.
    p.translate(16, 16);
    p.rotate(90.0 * quarter);
    QPainterPath arrow;
    arrow.moveTo(-14, -5);
    arrow.lineTo(1, -5);
    arrow.lineTo(1, -13);
    arrow.lineTo(15, 0);
    arrow.lineTo(1, 13);
    arrow.lineTo(1, 5);
    arrow.lineTo(-14, 5);
    arrow.closeSubpath();
    // Defined in the turned coordinates, so the shading turns along with the arrow.
    QLinearGradient g(0, -13, 0, 13);
    g.setColorAt(0, QColor(0, 150, 170));
    g.setColorAt(1, QColor(0, 92, 112));
    // Mitred joins keep the tip and corners sharp when the icon is shown small.
    p.setPen(QPen(QColor(0, 48, 60), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(g);
    p.drawPath(arrow);
    return image;
}

// The picture of the control panels' dialog and the applets' icon (48
// pixels): the unit's MIDI socket, five pins in a metal face with the cyan
// ring of the unit's print.
QImage panelPicture()
{
    QImage image = canvas(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(24, 24);
    // Square mounting plate with its screws.
    QLinearGradient plate(0, 1, 0, 47);
    plate.setColorAt(0, QColor(84, 88, 95));
    plate.setColorAt(1, metalDark);
    p.setPen(QPen(QColor(16, 17, 19), 1));
    p.setBrush(plate);
    p.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 6, 6);
    bevel(p, QRectF(2.5, 2.5, 43, 43), 5, QColor(255, 255, 255, 70), QColor(0, 0, 0, 110));
    screw(p, QPointF(7, 7), 2.2, 20);
    screw(p, QPointF(41, 41), 2.2, 65);
    // The socket: a dark hole with the cyan ring around it.
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    // A full disc; the socket face of radius 15 drawn over it leaves a ring 2.5 pixels wide.
    p.drawEllipse(c, 17.5, 17.5);
    glow(p, c, 21, accent, 0.5);
    QRadialGradient face(c - QPointF(4, 5), 20);
    face.setColorAt(0, QColor(70, 74, 80));
    face.setColorAt(1, QColor(22, 23, 26));
    p.setBrush(face);
    p.setPen(QPen(QColor(10, 10, 12), 1));
    p.drawEllipse(c, 15, 15);
    // The key notch at the top and the five pins on their half circle.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(8, 8, 10));
    p.drawRoundedRect(QRectF(22, 8.5, 4, 5), 1, 1);
    for (int i = 0; i < 5; ++i) {
        // From 180 to 360 degrees in steps of 45, which is the lower half of the circle. The row
        // is then raised by 2 pixels, so the middle pin lands at (24, 31.5).
        const double a = (180.0 + 45.0 * i) * M_PI / 180.0;
        const QPointF pin = c + QPointF(std::cos(a) * 9.5, -std::sin(a) * 9.5) + QPointF(0, -2);
        p.setBrush(QColor(6, 6, 8));
        // A dark hole first, with the smaller gold pin on top, so a dark rim stays around each
        // pin.
        p.drawEllipse(pin, 2.6, 2.6);
        QRadialGradient gold(pin - QPointF(0.6, 0.6), 1.8);
        gold.setColorAt(0, QColor(250, 226, 150));
        gold.setColorAt(1, QColor(150, 116, 40));
        p.setBrush(gold);
        p.drawEllipse(pin, 1.5, 1.5);
    }
    return image;
}

} // namespace

// Writes the given PNG files again, pixel for pixel, in the form their names
// ask for (see pngform.h).
int recode(int argc, char** argv)
{
    // The file names start at index 2, after the program name and the option.
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        // Loaded in full before the same path is written, and kept for the comparison below.
        const QImage image(path);
        // Each file is replaced in place, and the first failure ends the run; files already done
        // stay recoded and later ones are untouched.
        if (image.isNull() || !writePicture(image, path)) {
            std::fprintf(stderr, "cannot recode %s\n", argv[i]);
            return 1;
        }
        // Both sides are converted to one format, so a file that changes its channel count without
        // changing a pixel still counts as equal. The file has been replaced by the time this is
        // found.
        if (QImage(path).convertToFormat(QImage::Format_ARGB32) != image.convertToFormat(QImage::Format_ARGB32)) {
            std::fprintf(stderr, "%s changed in recoding\n", argv[i]);
            return 1;
        }
    }
    std::printf("%d pictures recoded\n", argc - 2);
    return 0;
}

int main(int argc, char** argv)
{
    // Must happen before the application object is built, which picks its platform then. It lets
    // the tool run without a display, while a platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Needed before any text is painted, since Qt's fonts depend on it.
    QGuiApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--recode") == 0)
        return recode(argc, argv);
    // The source tree to write into; without an argument it is the current directory.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    g_frameDir = root + QStringLiteral("/framework/frame/images");
    g_padDir = root + QStringLiteral("/tapdesk/resources/images");
    // mkpath creates missing parents too and accepts a directory that is already there. If it
    // fails, the first save into that directory reports it.
    QDir().mkpath(g_frameDir);
    g_qcDir = root + QStringLiteral("/dialdesk/resources/images");
    QDir().mkpath(g_padDir);
    QDir().mkpath(g_qcDir);
    g_driverPanelDir = root + QStringLiteral("/driver/panel/images");
    QDir().mkpath(g_driverPanelDir);

    save(windowBack(), g_frameDir, QStringLiteral("vrx_back"), 446, 680);
    // The expected height is the row height times the number of states, here 2 * 20; the other
    // strips follow the same rule.
    save(titleButton(Glyph::Close, false), g_frameDir, QStringLiteral("vrx_btn_close"), 20, 40);
    save(titleButton(Glyph::Minimise, false), g_frameDir, QStringLiteral("vrx_btn_minimum"), 20, 40);
    save(titleButton(Glyph::Pin, false), g_frameDir, QStringLiteral("vrx_btn_pin"), 20, 40);
    save(titleButton(Glyph::Close, true), g_frameDir, QStringLiteral("vrx_btn_close_info"), 20, 40);
    save(onlineLed(), g_frameDir, QStringLiteral("vrx_led_online"), 37, 74);
    save(spin(), g_frameDir, QStringLiteral("vrx_spin"), 13, 65);
    save(statusFrame(), g_frameDir, QStringLiteral("vrx_back_status_bar"), 285, 42);
    save(statusBar(), g_frameDir, QStringLiteral("vrx_status_bar"), 273, 28);

    for (int i = 0; i < 16; ++i) {
        // File names count from 1 while the drawing functions count from 0.
        save(padImage(i), g_padDir, QStringLiteral("vrx_pd_pad_%1").arg(i + 1), 91, 273);
        save(curvePadImage(i), g_padDir, QStringLiteral("vrx_pd_curve_%1").arg(i + 1), 91, 273);
        save(bankImage(i), g_padDir, QStringLiteral("vrx_pd_bank_%1").arg(i + 1), 31, 93);
    }
    save(normalView(), g_padDir, QStringLiteral("vrx_pd_normal"), 446, 606);
    save(fourVeloView(-1), g_padDir, QStringLiteral("vrx_pd_4velo"), 446, 606);
    for (int row = 0; row < 4; ++row)
        save(fourVeloView(row), g_padDir, QStringLiteral("vrx_pd_4velo_%1").arg(row + 1), 446, 606);
    save(curveView(), g_padDir, QStringLiteral("vrx_pd_velo_curve"), 446, 606);
    save(keyboard(), g_padDir, QStringLiteral("vrx_pd_128key"), 976, 44);
    save(curveGraphs(), g_padDir, QStringLiteral("vrx_pd_velo_curve_images"), 45, 720);
    save(onOffButton(), g_padDir, QStringLiteral("vrx_pd_on_off_btn"), 84, 116);
    save(tabImage(QStringLiteral("NORMAL")), g_padDir, QStringLiteral("vrx_pd_normal_tab"), 133, 84);
    save(tabImage(QStringLiteral("4 VELOCITY")), g_padDir, QStringLiteral("vrx_pd_4velo_tab"), 133, 84);
    save(tabImage(QStringLiteral("VELOCITY CURVE")), g_padDir, QStringLiteral("vrx_pd_velo_curve_tab"), 133, 84);
    // Two widths of the same bar, 393 and 264 pixels.
    save(tabBack(393), g_padDir, QStringLiteral("vrx_pd_tab_back_l"), 393, 29);
    save(tabBack(264), g_padDir, QStringLiteral("vrx_pd_tab_back_s"), 264, 29);
    save(padInfoView(), g_padDir, QStringLiteral("vrx_pd_info_view"), 421, 580);

    save(qcMainWindow(), g_qcDir, QStringLiteral("vrx_qc_main_window"), 446, 635);
    save(qcInfoView(), g_qcDir, QStringLiteral("vrx_qc_info_view"), 421, 580);
    save(knobRing(), g_qcDir, QStringLiteral("vrx_qc_knob"), 43, 258);
    save(ledTypes(), g_qcDir, QStringLiteral("vrx_qc_led"), 60, 60);

    save(panelPicture(), g_driverPanelDir, QStringLiteral("vrx_panel_picture"), 48, 48);
    // Listed in the order of the quarter turns in panelArrow, clockwise from right, because the
    // index is passed on as the turn.
    const char* const arrows[4] = {"right", "down", "left", "up"};
    for (int quarter = 0; quarter < 4; ++quarter)
        save(panelArrow(quarter), g_driverPanelDir, QStringLiteral("vrx_panel_arrow_%1").arg(QLatin1String(arrows[quarter])),
             32, 32);

    std::printf("%d pictures written\n", g_written);
    return 0;
}

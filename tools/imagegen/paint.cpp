/*
 * Paints the metal, rubber, fittings and lettering of a hardware panel, mostly as layers of
 * translucent gradients. brushedMetal writes pixels straight into the QImage and wipes what was
 * there, so it has to run before the helpers that blend over it through a QPainter. The metal and
 * rubber grain both come from noise, which depends on its arguments alone, so equal seeds give
 * equal pictures. Helpers that change the painter's settings restore them before returning.
 */
#include "paint.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <vector>

namespace art {

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill, leftover bytes would show
    // wherever nothing is painted.
    image.fill(Qt::transparent);
    return image;
}

// Mixes by xor-shifts and odd multipliers, each of which can be undone, so two different inputs
// never share a result. Zero maps to zero.
quint32 hash(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

double noise(quint32 seed, int i)
{
    // The low 16 bits, 0 to 65535, divided by 32767.5 span 0 to 2, and the subtraction centres
    // them on zero. Unsigned wrap-around in the product is harmless, and a negative i simply wraps
    // too.
    return (hash(seed * 0x9E3779B9U + quint32(i)) & 0xFFFF) / 32767.5 - 1.0;
}

void brushedMetal(QImage& image, const QRect& area, const QColor& base, quint32 seed, double strength)
{
    // Clipping to the image keeps the raw row writes below inside its memory. The noise is indexed
    // from the clipped corner, not from the image origin.
    const QRect r = area.intersected(image.rect());
    // Each row gets a streak level, smoothed over a few rows, plus grain
    // that runs along the row.
    std::vector<double> rows(r.height() + 8);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = noise(seed, int(i));
    for (int y = 0; y < r.height(); ++y) {
        // The weights add up to 1, so the streak stays within 5 * strength either way. Reading
        // rows[y + 2] is why the vector is longer than the height.
        const double streak = (rows[y] * 0.5 + rows[y + 1] * 0.3 + rows[y + 2] * 0.2) * 5.0 * strength;
        // Treating the row as QRgb needs a 32-bit ARGB format such as canvas() makes. With alpha
        // 255, premultiplied and plain values are the same.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r.top() + y));
        double run = 0;
        for (int x = 0; x < r.width(); ++x) {
            // A running average: 85 % of the old value is kept, so neighbouring pixels resemble
            // each other and form horizontal scratches.
            run = run * 0.85 + noise(seed + 7 + y, x) * 0.15;
            // One offset serves the three channels, so brightness varies but hue hardly does. At
            // strength 1 it reaches at most 5 + 9 + 1.5 = 15.5 levels, so the clamp matters for
            // very dark or bright bases.
            const double v = streak + run * 9.0 * strength + noise(seed + 99, y * 977 + x) * 1.5;
            auto c = [&](int ch) { return std::clamp(int(std::lround(ch + v)), 0, 255); };
            line[r.left() + x] = qRgba(c(base.red()), c(base.green()), c(base.blue() + 1), 255);
        }
    }
}

void sheen(QPainter& p, const QRectF& r, double top, double bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, int(255 * top)));
    g.setColorAt(0.45, QColor(255, 255, 255, 0));
    g.setColorAt(1, QColor(0, 0, 0, int(255 * bottom)));
    p.fillRect(r, g);
}

void bevel(QPainter& p, const QRectF& r, double radius, const QColor& light, const QColor& dark, double width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, light);
    // The middle alpha is half the average of the two, which lets the edge fade where light turns
    // to dark. Alphas 140 and 60 give 50.
    g.setColorAt(0.5, QColor((light.red() + dark.red()) / 2, (light.green() + dark.green()) / 2,
                             (light.blue() + dark.blue()) / 2, (light.alpha() + dark.alpha()) / 4));
    g.setColorAt(1, dark);
    p.setPen(QPen(QBrush(g), width));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving in by half the width keeps the stroke inside r. For
    // width 1 and whole coordinates it fills exactly one pixel.
    const double h = width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), radius, radius);
    p.restore();
}

void well(QPainter& p, const QRectF& r, double radius, const QColor& fill, double depth)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    p.setClipPath(path);
    // Inner shadow: darker at the top, a little at the left.
    QLinearGradient top(r.topLeft(), r.topLeft() + QPointF(0, 6 * depth));
    // The cap stops the alpha at 225 from depth 1.5 upwards; depth 2 would otherwise ask for 300,
    // beyond the 255 limit. The shadow's reach, 6 * depth, keeps growing.
    top.setColorAt(0, QColor(0, 0, 0, int(150 * std::min(depth, 1.5))));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(r, top);
    QLinearGradient left(r.topLeft(), r.topLeft() + QPointF(4 * depth, 0));
    left.setColorAt(0, QColor(0, 0, 0, int(90 * std::min(depth, 1.5))));
    left.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(r, left);
    // The clip must be off before the bevel, or it would trim the antialiased rim.
    p.setClipping(false);
    // Light catches the lower edge of the recess.
    bevel(p, r, radius, QColor(0, 0, 0, 140), QColor(255, 255, 255, 60));
    p.restore();
}

void screw(QPainter& p, const QPointF& c, double radius, double angle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The highlight sits up and to the left of the centre. It is set before the rotation, so
    // turning the screw moves the slots but not the light.
    QRadialGradient head(c - QPointF(radius * 0.35, radius * 0.35), radius * 1.3);
    head.setColorAt(0, QColor(200, 204, 210));
    head.setColorAt(0.6, QColor(120, 124, 130));
    head.setColorAt(1, QColor(60, 62, 66));
    p.setPen(QPen(QColor(20, 20, 22, 200), 0.8));
    p.setBrush(head);
    p.drawEllipse(c, radius, radius);
    p.translate(c);
    p.rotate(angle);
    p.setPen(QPen(QColor(40, 42, 46), radius * 0.28, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-radius * 0.6, 0), QPointF(radius * 0.6, 0));
    p.drawLine(QPointF(0, -radius * 0.6), QPointF(0, radius * 0.6));
    p.restore();
}

void glow(QPainter& p, const QPointF& c, double radius, const QColor& colour, double strength)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(c, radius);
    QColor inner = colour;
    // Full opacity is reached near strength 1.8 here, while the middle stop keeps brightening
    // until about 5.6.
    inner.setAlphaF(std::min(1.0, 0.55 * strength));
    QColor mid = colour;
    mid.setAlphaF(std::min(1.0, 0.18 * strength));
    QColor outer = colour;
    outer.setAlpha(0);
    g.setColorAt(0, inner);
    g.setColorAt(0.45, mid);
    g.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, radius, radius);
    p.restore();
}

QFont font(double pixelSize, bool bold, bool condensed, double spacing)
{
    QFont f(condensed ? QStringLiteral("DejaVu Sans Condensed") : QStringLiteral("DejaVu Sans"));
    // Qt rejects pixel sizes of zero or less, hence the floor of 1.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (spacing != 0.0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

void text(QPainter& p, const QRectF& r, int flags, const QString& s, const QFont& f, const QColor& c)
{
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
    p.restore();
}

void printText(QPainter& p, const QRectF& r, int flags, const QString& s, const QFont& f, const QColor& c)
{
    // The shadow goes first so that the lettering covers it.
    text(p, r.translated(0, 1), flags, s, f, QColor(0, 0, 0, 150));
    text(p, r, flags, s, f, c);
}

void rubber(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom, quint32 seed)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(path, g);
    // Grain of the moulded rubber.
    p.setClipPath(path);
    // The aligned rectangle grows to whole pixels, and the clip path trims the overhang and the
    // corners.
    const QRect ri = r.toAlignedRect();
    for (int y = ri.top(); y <= ri.bottom(); ++y) {
        for (int x = ri.left(); x <= ri.right(); ++x) {
            // Indexed by position, so two pads with one seed but different places get different
            // grain.
            const double n = noise(seed, y * 1031 + x);
            // The noise is evenly spread, so about 45 % of the pixels get a speck.
            if (std::abs(n) > 0.55)
                p.fillRect(QRect(x, y, 1, 1), n > 0 ? QColor(255, 255, 255, 9) : QColor(0, 0, 0, 12));
        }
    }
    p.restore();
}

void lcd(QPainter& p, const QRectF& r, const QColor& back, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Bezel, glass, then a faint reflection across the top half.
    bevel(p, r.adjusted(-1, -1, 1, 1), radius + 1, QColor(0, 0, 0, 170), QColor(255, 255, 255, 70));
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, back.darker(112));
    g.setColorAt(0.25, back);
    g.setColorAt(1, back.darker(104));
    p.fillPath(path, g);
    p.setClipPath(path);
    // A shadow three pixels deep under the upper edge makes the glass look set back.
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 3));
    shade.setColorAt(0, QColor(0, 0, 0, 60));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(r, shade);
    p.restore();
}

} // namespace art

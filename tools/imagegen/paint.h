// Drawing helpers for the hardware-panel look: brushed metal, bevels,
// rubber, LEDs and silkscreen print.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace art {

// Palette of the unit.
inline const QColor metal(58, 61, 66);
inline const QColor metalDark(34, 36, 40);
inline const QColor print(196, 201, 208);    // silkscreen
inline const QColor printDim(128, 134, 142);
inline const QColor accent(0, 233, 241);     // the unit's cyan
inline const QColor padLight(86, 118, 255);  // pad back-light
inline const QColor ledGreen(60, 255, 110);

QImage canvas(int w, int h);
// Deterministic noise.
quint32 hash(quint32 x);
double noise(quint32 seed, int i); // -1..1

// Horizontal brushed-metal texture inside r (pixels replaced).
void brushedMetal(QImage& image, const QRect& r, const QColor& base, quint32 seed, double strength = 1.0);
// Top-down light on everything already drawn inside r.
void sheen(QPainter& p, const QRectF& r, double top = 0.10, double bottom = 0.12);

void bevel(QPainter& p, const QRectF& r, double radius, const QColor& light, const QColor& dark, double width = 1.0);
// A recessed area: dark fill and an inner shadow along the top and left.
void well(QPainter& p, const QRectF& r, double radius, const QColor& fill, double depth = 1.0);
void screw(QPainter& p, const QPointF& c, double radius, double angle);
void glow(QPainter& p, const QPointF& c, double radius, const QColor& colour, double strength = 1.0);

QFont font(double pixelSize, bool bold = true, bool condensed = true, double spacing = 0.0);
void text(QPainter& p, const QRectF& r, int flags, const QString& s, const QFont& f, const QColor& c);
// Text with a one-pixel engraved shadow below it.
void printText(QPainter& p, const QRectF& r, int flags, const QString& s, const QFont& f, const QColor& c);

// Rubber surface inside a rounded rectangle: gradient plus fine grain.
void rubber(QPainter& p, const QRectF& r, double radius, const QColor& top, const QColor& bottom, quint32 seed);

// A small LCD window.
void lcd(QPainter& p, const QRectF& r, const QColor& back, double radius = 2.0);

} // namespace art

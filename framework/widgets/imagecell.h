// Cutting one state picture out of a combined image (a grid of equally sized
// cells) and placing it in a widget, as the image buttons and the stepper do.
#pragma once

#include <Qt>
#include <QPoint>
#include <QSize>

class QPainter;
class QPixmap;

// Top-left corner of a cell of `cell` size placed in a widget of `widget` size
// by `alignment`: right, horizontal centre or left; bottom, vertical centre or
// top. Divisions truncate towards zero, so a cell wider than the widget may
// start left of it.
QPoint alignedCellOrigin(Qt::Alignment alignment, const QSize& widget, const QSize& cell);

// Draws row `row` of the first column of `image`, cut into `columns` x `rows`
// cells, unscaled at its aligned place. An empty image draws nothing.
void drawImageCell(QPainter* painter, const QPixmap& image, int columns, int rows, int row,
                   Qt::Alignment alignment, const QSize& widget);

// The state row an image button shows: 2 pressed (when the picture has a down
// row), 1 checked or pressed, 0 released.
int imageButtonRow(bool hasDownImage, bool down, bool checked);

/*
 * Divides a picture into equal cells, places one by the alignment flags and copies it unscaled.
 * imageButtonRow turns button state into a row number of the kind drawImageCell takes.
 */
#include "imagecell.h"

#include <QPainter>
#include <QPixmap>

QPoint alignedCellOrigin(Qt::Alignment alignment, const QSize& widget, const QSize& cell)
{
    // Right is tested before centre, so it wins if both flags are set. A 25-pixel cell centred in
    // a 20-pixel widget starts at -5 / 2 = -2.
    int x = 0;
    if (alignment & Qt::AlignRight)
        x = widget.width() - cell.width();
    else if (alignment & Qt::AlignHCenter)
        x = (widget.width() - cell.width()) / 2;
    int y = 0;
    if (alignment & Qt::AlignBottom)
        y = widget.height() - cell.height();
    else if (alignment & Qt::AlignVCenter)
        y = (widget.height() - cell.height()) / 2;
    return QPoint(x, y);
}

void drawImageCell(QPainter* painter, const QPixmap& image, int columns, int rows, int row,
                   Qt::Alignment alignment, const QSize& widget)
{
    if (image.isNull() || columns < 1 || rows < 1)
        return;
    // Pixels left over by the division are never drawn: 100 pixels in 3 rows give cells 33 high.
    const QSize cell(image.width() / columns, image.height() / rows);
    // An image smaller than its grid has no cells (an empty source rectangle
    // would draw the whole picture).
    if (cell.isEmpty())
        return;
    const QPoint origin = alignedCellOrigin(alignment, widget, cell);
    painter->drawPixmap(origin, image, QRect(QPoint(0, row * cell.height()), cell));
}

int imageButtonRow(bool hasDownImage, bool down, bool checked)
{
    // Down is tested before checked, so a pressed checked button shows row 2; without a down row
    // it shows row 1.
    if (hasDownImage && down)
        return 2;
    return checked || down ? 1 : 0;
}

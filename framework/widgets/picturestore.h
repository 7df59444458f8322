// The editors' compiled-in pictures, decoded once and shared by every widget
// that shows them.
#pragma once

#include <QImage>
#include <QPixmap>

class QString;

// The picture at `path` (a resource path such as ":/images/vrx_back.png"),
// decoded at the first request and kept in the pixmap cache, so later requests
// and every widget showing it share that one copy. A null pixmap when there
// is no such picture.
QPixmap storedPicture(const QString& path);

// Decodes a PNG file in the form the first frame's pictures are written in
// (8-bit RGB or RGBA, no interlace, every row unfiltered, deflate blocks
// stored uncompressed): RGB32 or premultiplied ARGB32. A null image for any
// other file or damaged data.
QImage decodeStoredPng(const uchar* data, qint64 size);

// The editors' compiled-in pictures, decoded once and shared by every widget
// that shows them.
#pragma once

#include <QImage>
#include <QPixmap>

class QString;

// The picture at `path` (a resource path such as ":/images/vrx_back.png"),
// decoded at the first request and kept in the pixmap cache, so later requests
// and every widget showing it share that one copy. A null pixmap when there
// is no such picture. An opaque compiled-in picture in the block-per-row form
// (see wrapStoredPng) is not decoded: the pixmap shows the compiled-in bytes
// themselves, as RGB888. Resources registered from a file at run time must
// stay registered while their pictures are in use.
QPixmap storedPicture(const QString& path);

// Decodes a PNG file in the form the first frame's pictures are written in
// (8-bit RGB or RGBA, no interlace, every row unfiltered, deflate blocks
// stored uncompressed): RGB32 or premultiplied ARGB32. A null image for any
// other file or damaged data.
QImage decodeStoredPng(const uchar* data, qint64 size);

// An opaque PNG in the form the first frame's pictures are written in
// (the stored form above, 8-bit RGB, each row one stored block of its own in
// a single IDAT chunk, so the rows lie at a fixed stride) as an RGB888 image
// over `data` itself: nothing is copied, and `data` must outlive the image
// and every copy of it. A null image for any other file or damaged data.
QImage wrapStoredPng(const uchar* data, qint64 size);

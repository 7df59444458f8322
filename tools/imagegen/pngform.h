// How the pictures are written. The editors decode the pictures of their
// first frame while the user waits, so those are written in the PNG form that
// decodes fastest: deflate's stored blocks (no compression) and no row filter,
// three channels when the picture is opaque. Each row is a stored block of its
// own (block header, filter byte, pixels) in a single IDAT chunk, so the rows
// lie at a fixed stride in the file and an opaque picture can be drawn
// straight from the editor's compiled-in data. Pictures shown only later keep
// the toolkit's compressed form, which is a quarter of the size.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace art {

// True for pictures that no editor shows in its first frame (by file name
// without extension).
bool shownLater(const QString& name);

// The PNG file of `image` in the fast-decoding form; empty when a row does not
// fit in one block (wider than 16383 pixels).
QByteArray storedPng(const QImage& image);

// Writes `image` to `path` in the form its name asks for; false on failure.
bool writePicture(const QImage& image, const QString& path);

} // namespace art

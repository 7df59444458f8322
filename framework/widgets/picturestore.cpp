#include "picturestore.h"

#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QResource>
#include <QString>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

quint32 big32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// Puts the unfiltered rows of a stored PNG into an image, row by row, as the
// deflate blocks deliver their bytes.
class RowSink {
public:
    RowSink(int width, int height, int channels)
        : m_image(width, height, channels == 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied)
        , m_channels(channels)
        , m_row(size_t(width) * size_t(channels) + 1)
    {
    }

    // False when a row is not of filter type None or the data runs past the
    // last row.
    bool take(const uchar* data, size_t size)
    {
        while (size > 0) {
            if (m_y >= m_image.height())
                return false;
            const size_t n = std::min(size, m_row.size() - m_filled);
            std::memcpy(m_row.data() + m_filled, data, n);
            m_filled += n;
            data += n;
            size -= n;
            if (m_filled == m_row.size() && !finishRow())
                return false;
        }
        return true;
    }

    bool complete() const { return !m_image.isNull() && m_y == m_image.height(); }
    QImage take() { return std::move(m_image); }

private:
    bool finishRow()
    {
        if (m_row[0] != 0)
            return false;
        const uchar* s = m_row.data() + 1;
        auto* d = reinterpret_cast<QRgb*>(m_image.scanLine(m_y));
        const int w = m_image.width();
        if (m_channels == 3) {
            for (int x = 0; x < w; ++x, s += 3)
                d[x] = qRgb(s[0], s[1], s[2]);
        } else {
            // Most pixels of the pictures are wholly opaque or wholly clear.
            for (int x = 0; x < w; ++x, s += 4) {
                const uchar a = s[3];
                d[x] = a == 0xFF ? qRgb(s[0], s[1], s[2])
                     : a == 0    ? 0
                                 : qPremultiply(qRgba(s[0], s[1], s[2], a));
            }
        }
        ++m_y;
        m_filled = 0;
        return true;
    }

    QImage m_image;
    int m_channels;
    std::vector<uchar> m_row;
    size_t m_filled = 0;
    int m_y = 0;
};

} // namespace

namespace {

// What a PNG file's chunks say, for the forms read here.
struct PngChunks {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The deflate stream, possibly split over several IDAT chunks.
    std::vector<std::pair<const uchar*, size_t>> data;
};

// Reads the chunk structure of an 8-bit RGB or RGBA PNG without interlace;
// false for any other file or damaged structure.
bool readChunks(const uchar* data, qint64 size, PngChunks& png)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, signature, 8) != 0)
        return false;
    bool ended = false;
    for (qint64 pos = 8; pos + 12 <= size && !ended;) {
        const quint32 length = big32(data + pos);
        const uchar* type = data + pos + 4;
        const uchar* body = data + pos + 8;
        if (length > quint32(size - pos - 12))
            return false;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13 || pos != 8)
                return false;
            const quint32 w = big32(body), h = big32(body + 4);
            const uchar depth = body[8], colour = body[9];
            if (w == 0 || h == 0 || w > 16384 || h > 16384 || depth != 8 || (colour != 2 && colour != 6) ||
                body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            png.width = int(w);
            png.height = int(h);
            png.channels = colour == 2 ? 3 : 4;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            png.data.emplace_back(body, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            return false; // a critical chunk we do not know (a palette, say)
        }
        pos += qint64(length) + 12;
    }
    return ended && png.channels != 0 && !png.data.empty();
}

// zlib header: deflate, no preset dictionary.
bool zlibHeaderOk(const uchar* z, size_t size)
{
    return size >= 2 && (z[0] & 0x0F) == 8 && !(z[1] & 0x20) && ((z[0] << 8) | z[1]) % 31 == 0;
}

} // namespace

QImage decodeStoredPng(const uchar* data, qint64 size)
{
    PngChunks png;
    if (!readChunks(data, size, png))
        return {};
    size_t streamSize = 0;
    for (const auto& part : png.data)
        streamSize += part.second;
    std::vector<uchar> joined;
    const uchar* z = png.data.front().first;
    if (png.data.size() > 1) {
        joined.reserve(streamSize);
        for (const auto& [p, n] : png.data)
            joined.insert(joined.end(), p, p + n);
        z = joined.data();
    }
    if (!zlibHeaderOk(z, streamSize))
        return {};
    RowSink rows(png.width, png.height, png.channels);
    size_t pos = 2;
    for (bool last = false; !last;) {
        // Each stored block: a header byte (last flag, type 0), then its length
        // and the length's complement, both little-endian, then the bytes.
        if (pos + 5 > streamSize || (z[pos] & 0x06) != 0)
            return {};
        last = z[pos] & 0x01;
        const size_t n = size_t(z[pos + 1]) | size_t(z[pos + 2]) << 8;
        const size_t complement = size_t(z[pos + 3]) | size_t(z[pos + 4]) << 8;
        if ((n ^ 0xFFFF) != complement || pos + 5 + n > streamSize)
            return {};
        if (!rows.take(z + pos + 5, n))
            return {};
        pos += 5 + n;
    }
    return rows.complete() ? rows.take() : QImage();
}

QImage wrapStoredPng(const uchar* data, qint64 size)
{
    PngChunks png;
    if (!readChunks(data, size, png) || png.channels != 3 || png.data.size() != 1)
        return {};
    const auto [z, streamSize] = png.data.front();
    // Each row one stored block: its 5-byte header, the filter byte, the pixels;
    // the stream's 2-byte header before them, its 4-byte check value after.
    const size_t row = size_t(png.width) * 3 + 1;
    const size_t stride = 5 + row;
    if (streamSize != 2 + stride * size_t(png.height) + 4 || !zlibHeaderOk(z, streamSize))
        return {};
    const uchar length[4] = {uchar(row), uchar(row >> 8), uchar(~row), uchar(~row >> 8)};
    for (int y = 0; y < png.height; ++y) {
        const uchar* block = z + 2 + size_t(y) * stride;
        const uchar flags = y == png.height - 1 ? 1 : 0; // last block, stored
        if (block[0] != flags || std::memcmp(block + 1, length, 4) != 0 || block[5] != 0)
            return {};
    }
    // Three bytes a pixel need no alignment; the toolkit reads this format
    // byte by byte, and never writes to data it was given as const.
    return QImage(z + 2 + 6, png.width, png.height, qsizetype(stride), QImage::Format_RGB888);
}

namespace {

QPixmap readPicture(const QString& path)
{
    // The first frame's pictures are read straight out of the compiled-in data.
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        // An opaque picture with a block per row is shown from where it lies:
        // no decoding, no memory of its own. Kept as it is: the raster
        // pixmap would otherwise convert it to RGB32, a copy.
        QImage image = wrapStoredPng(resource.data(), resource.size());
        if (!image.isNull())
            return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
        image = decodeStoredPng(resource.data(), resource.size());
        if (!image.isNull())
            return QPixmap::fromImage(std::move(image));
    }
    // Any other PNG. Read as such, the reader goes straight to its PNG
    // decoder; left to find the format, it first loads every image plug-in to
    // ask whether it reads PNG too.
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return QPixmap(path); // some other format: let the toolkit find out
    return QPixmap::fromImage(std::move(image));
}

} // namespace

QPixmap storedPicture(const QString& path)
{
    const QString key = QStringLiteral("vrx-picture:") + path;
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    picture = readPicture(path);
    if (!picture.isNull())
        QPixmapCache::insert(key, picture);
    return picture;
}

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
            for (int x = 0; x < w; ++x, s += 4)
                d[x] = qPremultiply(qRgba(s[0], s[1], s[2], s[3]));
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

QImage decodeStoredPng(const uchar* data, qint64 size)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data || size < 8 || std::memcmp(data, signature, 8) != 0)
        return {};
    // The deflate stream may be split over several IDAT chunks.
    std::vector<std::pair<const uchar*, size_t>> parts;
    size_t streamSize = 0;
    int width = 0, height = 0, channels = 0;
    bool ended = false;
    for (qint64 pos = 8; pos + 12 <= size && !ended;) {
        const quint32 length = big32(data + pos);
        const uchar* type = data + pos + 4;
        const uchar* body = data + pos + 8;
        if (length > quint32(size - pos - 12))
            return {};
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13 || pos != 8)
                return {};
            const quint32 w = big32(body), h = big32(body + 4);
            const uchar depth = body[8], colour = body[9];
            if (w == 0 || h == 0 || w > 16384 || h > 16384 || depth != 8 || (colour != 2 && colour != 6) ||
                body[10] != 0 || body[11] != 0 || body[12] != 0)
                return {};
            width = int(w);
            height = int(h);
            channels = colour == 2 ? 3 : 4;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            parts.emplace_back(body, length);
            streamSize += length;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (!(type[0] & 0x20)) {
            return {}; // a critical chunk we do not know (a palette, say)
        }
        pos += qint64(length) + 12;
    }
    if (!ended || channels == 0 || parts.empty())
        return {};
    std::vector<uchar> joined;
    const uchar* z = parts.front().first;
    if (parts.size() > 1) {
        joined.reserve(streamSize);
        for (const auto& [p, n] : parts)
            joined.insert(joined.end(), p, p + n);
        z = joined.data();
    }
    // zlib header: deflate, no preset dictionary.
    if (streamSize < 2 || (z[0] & 0x0F) != 8 || (z[1] & 0x20) || ((z[0] << 8) | z[1]) % 31 != 0)
        return {};
    RowSink rows(width, height, channels);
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

namespace {

QImage readPicture(const QString& path)
{
    // The first frame's pictures are read straight out of the compiled-in data.
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        QImage image = decodeStoredPng(resource.data(), resource.size());
        if (!image.isNull())
            return image;
    }
    // Any other PNG. Read as such, the reader goes straight to its PNG
    // decoder; left to find the format, it first loads every image plug-in to
    // ask whether it reads PNG too.
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

QPixmap storedPicture(const QString& path)
{
    const QString key = QStringLiteral("vrx-picture:") + path;
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    QImage image = readPicture(path);
    if (image.isNull())
        picture = QPixmap(path); // some other format: let the toolkit find out
    else
        picture = QPixmap::fromImage(std::move(image));
    if (!picture.isNull())
        QPixmapCache::insert(key, picture);
    return picture;
}

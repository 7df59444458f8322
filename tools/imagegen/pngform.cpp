/*
 * Encodes pictures as PNG files in one of two ways, chosen by file name. writePicture sends names
 * that shownLater accepts to Qt's own encoder and the others to storedPng, which assembles the
 * whole file in memory. There, the pixel rows become a zlib stream of uncompressed blocks, and
 * appendChunk wraps header, stream and end marker with their lengths and checksums.
 */
#include "pngform.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <array>

namespace art {

namespace {

quint32 crc32(const QByteArray& bytes)
{
    // Built on the first call and kept, so later calls cost one lookup per byte.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBig32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length counts the data alone, but the checksum covers the type as well. An empty chunk such
// as IEND therefore still has a valid CRC.
void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBig32(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendBig32(out, crc32(typed));
}

// Alpha is the fourth byte of each pixel, so the image must already be Format_RGBA8888.
bool opaque(const QImage& rgba)
{
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
            if (line[4 * x + 3] != 0xFF)
                return false;
    }
    return true;
}

} // namespace

bool shownLater(const QString& name)
{
    // The four-velocity and curve views' backgrounds, pictures and pads and the
    // edit-type button; the views' tabs are in the first frame.
    if (name.endsWith(QLatin1String("_tab")))
        return false;
    static const QStringList later = {QStringLiteral("vrx_pd_4velo"), QStringLiteral("vrx_pd_velo_curve"),
                                      QStringLiteral("vrx_pd_curve_"), QStringLiteral("vrx_pd_on_off_btn")};
    for (const QString& prefix : later)
        if (name.startsWith(prefix))
            return true;
    return false;
}

QByteArray storedPng(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const bool rgb = opaque(rgba);
    const int channels = rgb ? 3 : 4;
    const int width = rgba.width(), height = rgba.height();
    // One stored block per row: the filter byte and the row's pixels.
    const qsizetype row = qsizetype(width) * channels + 1;
    // A stored block's length field has 16 bits. Four channels fit up to 16383 pixels (65533
    // bytes), three up to 21844.
    if (rgba.isNull() || row > 0xFFFF)
        return {};
    QByteArray stream;
    stream.reserve(2 + (5 + row) * height + 4);
    stream.append(char(0x78)).append(char(0x01)); // deflate, 32 KiB window, no dictionary
    quint32 a = 1, b = 0; // Adler-32 of the rows
    for (int y = 0; y < height; ++y) {
        stream.append(char(y == height - 1 ? 1 : 0)); // last-block flag, type stored
        // Low byte first, then the complement in the same order. An RGB row of 100 pixels has 301
        // bytes, 0x012D, written as 2D 01 D2 FE.
        stream.append(char(row)).append(char(row >> 8));
        stream.append(char(~row)).append(char(~row >> 8));
        stream.append('\0'); // filter type None
        const uchar* line = rgba.constScanLine(y);
        // With three channels this copies red, green and blue and skips the alpha byte.
        for (int x = 0; x < width; ++x)
            stream.append(reinterpret_cast<const char*>(line + 4 * x), channels);
        // Adler-32 covers the unpacked data, so it starts at the filter byte and leaves out the
        // five block header bytes.
        for (qsizetype i = stream.size() - row; i < stream.size(); ++i) {
            a = (a + quint8(stream[i])) % 65521;
            b = (b + a) % 65521;
        }
    }
    appendBig32(stream, b << 16 | a);
    QByteArray header;
    appendBig32(header, quint32(width));
    appendBig32(header, quint32(height));
    header.append(char(8)).append(char(rgb ? 2 : 6)).append(3, '\0'); // 8 bits, RGB/RGBA, deflate, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", stream);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

bool writePicture(const QImage& image, const QString& path)
{
    if (shownLater(QFileInfo(path).completeBaseName()))
        return image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
    QFile file(path);
    const QByteArray png = storedPng(image);
    // The emptiness test comes first so that a picture that cannot be encoded does not truncate an
    // existing file.
    return !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

} // namespace art

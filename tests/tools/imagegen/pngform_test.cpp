#include "pngform.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray bytes(const std::vector<uchar>& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Each row is one stored deflate block (header byte with the last-block flag,
// length and its complement little-endian, filter byte 0, the pixels) in one
// IDAT chunk; RGB when opaque, RGBA otherwise.
TEST(StoredPng, WritesOneStoredBlockPerRow)
{
    QImage rgb(2, 2, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(1, 2, 3));
    rgb.setPixel(1, 0, qRgb(4, 5, 6));
    rgb.setPixel(0, 1, qRgb(7, 8, 9));
    rgb.setPixel(1, 1, qRgb(10, 11, 12));
    QImage rgba(1, 2, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(1, 2, 3, 0x80));
    rgba.setPixel(0, 1, qRgba(4, 5, 6, 0xFF));
    const struct {
        const char* what;
        QImage image;
        std::vector<uchar> png;
    } cases[] = {
        {"opaque 2x2",
         rgb,
         {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                                     // signature
          0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, // IHDR
          0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73,                   //
          0x00, 0x00, 0x00, 0x1E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01,                         // IDAT, zlib
          0x00, 0x07, 0x00, 0xF8, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,             // row 0
          0x01, 0x07, 0x00, 0xF8, 0xFF, 0x00, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,             // row 1, last
          0x01, 0x8F, 0x00, 0x4F, 0xCF, 0x17, 0xCA, 0xF8,                                     // Adler-32, CRC
          0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}},           // IEND
        {"translucent 1x2",
         rgba,
         {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                                     // signature
          0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, // IHDR
          0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x99, 0x81, 0xB6, 0x27,                   //
          0x00, 0x00, 0x00, 0x1A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01,                         // IDAT, zlib
          0x00, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x80,                         // row 0
          0x01, 0x05, 0x00, 0xFA, 0xFF, 0x00, 0x04, 0x05, 0x06, 0xFF,                         // row 1, last
          0x04, 0x62, 0x01, 0x95, 0x84, 0x4E, 0x45, 0x45,                                     // Adler-32, CRC
          0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}},           // IEND
    };
    for (const auto& c : cases) {
        const QByteArray png = art::storedPng(c.image);
        EXPECT_EQ(png.toHex(' '), bytes(c.png).toHex(' ')) << c.what;
        // The toolkit reads it back as it was.
        const QImage read = QImage::fromData(png, "PNG");
        EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), c.image.convertToFormat(QImage::Format_ARGB32))
            << c.what;
    }
}

TEST(StoredPng, LargePictureReadsBackThroughTheToolkit)
{
    // Rows of several hundred bytes, both channel counts.
    for (const bool alpha : {false, true}) {
        QImage image(446, 7, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x, y * 30, x ^ y, alpha ? (x + y) & 0xFF : 0xFF));
        const QByteArray png = art::storedPng(image);
        ASSERT_FALSE(png.isEmpty()) << alpha;
        EXPECT_EQ(png.size(), 8 + 25 + 12 + 2 + 7 * (5 + 1 + 446 * (alpha ? 4 : 3)) + 4 + 12) << alpha;
        EXPECT_EQ(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32), image) << alpha;
    }
}

TEST(StoredPng, ARowTooLongForOneBlockIsNotWritten)
{
    QImage wide(16384, 1, QImage::Format_ARGB32);
    wide.fill(qRgba(1, 2, 3, 4)); // four channels: 65537 bytes a row
    EXPECT_TRUE(art::storedPng(wide).isEmpty());
    wide.fill(qRgb(1, 2, 3)); // three: 49153
    EXPECT_FALSE(art::storedPng(wide).isEmpty());
}

} // namespace

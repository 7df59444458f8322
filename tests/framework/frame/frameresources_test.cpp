/*
 * Checks the pictures compiled into the program and the store that turns them into pixmaps. Tests
 * that read those pictures call initFrameworkResources first, so each can run alone. Through
 * storedPicture, opaque pictures laid out one uncompressed block per row are shown straight from
 * the compiled-in bytes, transparent ones are decoded into pixels of their own, and ordinary
 * compressed PNG files still load. decodeStoredPng and wrapStoredPng are also called directly on
 * altered copies of the bytes, to fix which layouts each accepts. Images read by Qt itself serve
 * as the reference for the pixels.
 */
#include "cframe.h"
#include "frameresources.h"
#include "picturestore.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QResource>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct Picture {
    const char* name;
    int width, height;
};

// Sizes are those of the whole file, with the states stacked from top to bottom: 20 x 40 holds two
// rows 20 high, and 13 x 65 holds five rows 13 high.
const Picture kPictures[] = {
    {"vrx_back.png", 446, 680},          {"vrx_btn_close.png", 20, 40},      {"vrx_btn_minimum.png", 20, 40},
    {"vrx_btn_pin.png", 20, 40},         {"vrx_btn_close_info.png", 20, 40}, {"vrx_led_online.png", 37, 74},
    {"vrx_spin.png", 13, 65},            {"vrx_back_status_bar.png", 285, 42}, {"vrx_status_bar.png", 273, 28},
};

TEST(FrameworkResources, EveryPictureIsThereAtItsSize)
{
    EXPECT_EQ(initFrameworkResources(), 1);
    EXPECT_EQ(initFrameworkResources(), 1); // registering twice is harmless
    for (const Picture& picture : kPictures) {
        const QImage image(QStringLiteral(":/images/") + QLatin1String(picture.name));
        ASSERT_FALSE(image.isNull()) << picture.name;
        EXPECT_EQ(image.size(), QSize(picture.width, picture.height)) << picture.name;
    }
}

TEST(FrameworkResources, PathWithoutSlashNamesTheSameFile)
{
    initFrameworkResources();
    for (const char* name : {"vrx_btn_close_info.png", "vrx_back_status_bar.png", "vrx_status_bar.png"}) {
        const QImage withSlash(QStringLiteral(":/images/") + QLatin1String(name));
        const QImage withoutSlash(QStringLiteral(":images/") + QLatin1String(name));
        ASSERT_FALSE(withoutSlash.isNull()) << name;
        EXPECT_EQ(withSlash, withoutSlash) << name;
    }
}

TEST(FrameworkResources, OnlineLampIsLitInTheLowerRow)
{
    initFrameworkResources();
    const QImage led(QStringLiteral(":/images/vrx_led_online.png"));
    // The lamp picture is 74 high with two states of 37, so the point (18, 16) of the upper state
    // lies at (18, 53) in the lower one.
    const QColor unlit = led.pixelColor(18, 16);
    const QColor lit = led.pixelColor(18, 37 + 16);
    EXPECT_GT(lit.green(), unlit.green() + 60);
}

} // namespace

namespace {

TEST(FrameworkResources, StateRowsAreDistinct)
{
    initFrameworkResources();
    // Each number is how many equally high states are stacked in that picture; a new state in a
    // file needs its count changed here.
    const std::pair<const char*, int> combined[] = {
        {"vrx_btn_close.png", 2}, {"vrx_btn_minimum.png", 2}, {"vrx_btn_pin.png", 2},
        {"vrx_btn_close_info.png", 2}, {"vrx_led_online.png", 2}, {"vrx_spin.png", 5},
    };
    for (const auto& [name, rows] : combined) {
        const QImage image(QStringLiteral(":/images/") + QLatin1String(name));
        const int h = image.height() / rows;
        // The division drops a remainder, so multiplying back catches a height that does not split
        // evenly: 65 / 5 * 5 is 65 again, but 66 would also give 65.
        ASSERT_EQ(h * rows, image.height()) << name;
        // Starting b after a compares each pair once, which makes ten comparisons for the five
        // rows of the spin picture.
        for (int a = 0; a < rows; ++a)
            for (int b = a + 1; b < rows; ++b)
                EXPECT_NE(image.copy(0, a * h, image.width(), h), image.copy(0, b * h, image.width(), h))
                    << name << " rows " << a << " and " << b;
    }
}

} // namespace

namespace {

TEST(PictureStore, EveryPictureIsDecodedOnceAndShownAsTheToolkitReadsIt)
{
    initFrameworkResources();
    for (const Picture& picture : kPictures) {
        const QString path = QStringLiteral(":/images/") + QLatin1String(picture.name);
        const QPixmap first = storedPicture(path);
        ASSERT_FALSE(first.isNull()) << picture.name;
        EXPECT_EQ(first.size(), QSize(picture.width, picture.height)) << picture.name;
        // A second request shares the first one's pixels.
        EXPECT_EQ(storedPicture(path).cacheKey(), first.cacheKey()) << picture.name;
        // QImage comparison needs equal formats, and the store's format depends on the picture, so
        // both sides are brought to ARGB32 first.
        EXPECT_EQ(first.toImage().convertToFormat(QImage::Format_ARGB32),
                  QImage(path).convertToFormat(QImage::Format_ARGB32))
            << picture.name;
    }
}

TEST(PictureStore, AMissingPictureIsNull)
{
    initFrameworkResources();
    EXPECT_TRUE(storedPicture(QStringLiteral(":/images/no_such_picture.png")).isNull());
    EXPECT_TRUE(storedPicture(QString()).isNull());
}

} // namespace

namespace {

// Copies the bytes, so a test can damage them without touching the resource. QResource::data()
// does not unpack, so this yields a PNG file only if the resource compiler left the entry
// uncompressed.
QByteArray compiledIn(const char* path)
{
    const QResource resource(QString::fromLatin1(path));
    return QByteArray(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
}

// The image has to own its pixels: one test passes a temporary byte array, which is gone before
// the image is compared.
QImage decoded(const QByteArray& png)
{
    return decodeStoredPng(reinterpret_cast<const uchar*>(png.constData()), png.size());
}

TEST(PictureStore, StoredFormDecodesAsTheToolkitReadsIt)
{
    initFrameworkResources();
    // One opaque picture (three channels) and one with transparency.
    for (const char* path : {":/images/vrx_back.png", ":/images/vrx_btn_close.png"}) {
        const QImage image = decoded(compiledIn(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
                  QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32))
            << path;
    }
}

TEST(PictureStore, OtherFormsAndDamagedDataDecodeToNothing)
{
    initFrameworkResources();
    const QByteArray good = compiledIn(":/images/vrx_btn_close.png");
    ASSERT_FALSE(decoded(good).isNull());
    // Signature 8, IHDR chunk 25, IDAT length and type 8: the zlib header is
    // at 41, the first block's header at 43, the first row's filter at 48.
    struct Case {
        const char* what;
        // Edits a private copy in place. The IHDR fields start at offset 16: width at 16, height
        // at 20, bit depth at 24, colour type at 25, interlace at 28. The IDAT length follows at
        // 33.
        std::function<void(QByteArray&)> damage;
    };
    // Each entry breaks one thing. Setting byte 16 turns the width 20 into 0x7F000014; 0x79 at 41
    // changes the zlib method from 8 to 9; or-ing 0x02 into 43 changes the block type from stored
    // to compressed; chopping 12 bytes removes exactly the IEND chunk.
    const Case cases[] = {
        {"nothing", [](QByteArray& b) { b.clear(); }},
        {"signature only", [](QByteArray& b) { b.truncate(8); }},
        {"header only", [](QByteArray& b) { b.truncate(33); }},
        {"half the rows", [](QByteArray& b) { b.truncate(b.size() / 2); }},
        {"no end chunk", [](QByteArray& b) { b.chop(12); }},
        {"palette colour type", [](QByteArray& b) { b[25] = 3; }},
        {"16-bit samples", [](QByteArray& b) { b[24] = 16; }},
        {"interlaced", [](QByteArray& b) { b[28] = 1; }},
        {"huge width", [](QByteArray& b) { b[16] = 0x7F; }},
        {"chunk longer than the file", [](QByteArray& b) { b[33] = 0x7F; }},
        {"not deflate", [](QByteArray& b) { b[41] = 0x79; }},
        {"compressed block", [](QByteArray& b) { b[43] = char(b[43] | 0x02); }},
        {"bad length complement", [](QByteArray& b) { b[46] = char(b[46] ^ 0x01); }},
        {"filtered row", [](QByteArray& b) { b[48] = 1; }},
    };
    for (const Case& c : cases) {
        // Starts again from the intact bytes, so damage does not add up from case to case.
        QByteArray bytes = good;
        c.damage(bytes);
        EXPECT_TRUE(decoded(bytes).isNull()) << c.what;
    }
    // The length is not zero here, so the pointer itself must be checked before anything is read.
    EXPECT_TRUE(decodeStoredPng(nullptr, 100).isNull());
}

TEST(PictureStore, CompressedPngFilesStillLoad)
{
    // A picture in the toolkit's compressed form is not the stored form but
    // is read all the same.
    QImage source(7, 5, QImage::Format_ARGB32);
    source.fill(QColor(10, 200, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(source.save(&buffer, "PNG"));
    // The strict decoder has to refuse this file; otherwise the load below would not show that
    // storedPicture has another way to read it.
    EXPECT_TRUE(decoded(png).isNull());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compressed.png"));
    ASSERT_TRUE(source.save(path, "PNG"));
    const QPixmap picture = storedPicture(path);
    ASSERT_FALSE(picture.isNull());
    // The reference goes through QPixmap as well, so both images have had the same conversion of
    // their half-transparent pixels.
    EXPECT_EQ(picture.toImage(), QPixmap(path).toImage());
    EXPECT_EQ(picture.size(), source.size());
}

} // namespace

namespace {

// Signature 8, IHDR chunk 25, IDAT length and type 8, zlib header 2: the first
// row's block header.
constexpr qsizetype kFirstBlock = 8 + 25 + 8 + 2;

// The opaque pictures: written a block per row, shown from where they lie.
const char* const kOpaque[] = {":/images/vrx_back.png", ":/images/vrx_back_status_bar.png",
                               ":/images/vrx_status_bar.png", ":/images/vrx_led_online.png"};

// Skips the 5-byte block header and the row's filter byte, which puts the first pixel at offset
// 49. The pointer outlives the temporary QResource because it points at the registered data, not
// at a copy.
const uchar* firstPixel(const char* path)
{
    return QResource(QString::fromLatin1(path)).data() + kFirstBlock + 6;
}

TEST(PictureStore, OpaquePicturesAreShownFromTheCompiledInData)
{
    initFrameworkResources();
    for (const char* path : kOpaque) {
        const QPixmap picture = storedPicture(QString::fromLatin1(path));
        const QImage image = picture.toImage();
        EXPECT_EQ(image.format(), QImage::Format_RGB888) << path;
        EXPECT_FALSE(picture.hasAlphaChannel()) << path;
        // Equal addresses prove that no pixels were copied. constBits() is needed, since bits()
        // would detach the image and return another address.
        EXPECT_EQ(image.constBits(), firstPixel(path)) << path;
        // The step from row to row also spans the next row's block header and filter byte: a
        // 273-pixel row gives 5 + 1 + 819 = 825 bytes, which is not a multiple of four.
        EXPECT_EQ(image.bytesPerLine(), 5 + 1 + 3 * image.width()) << path;
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32),
                  QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32))
            << path;
    }
    // A picture with transparency is decoded as before.
    EXPECT_EQ(storedPicture(QStringLiteral(":/images/vrx_btn_close.png")).toImage().format(),
              QImage::Format_ARGB32_Premultiplied);
}

TEST(PictureStore, DrawingOrCopyingAShownInPlacePictureLeavesItInPlace)
{
    initFrameworkResources();
    const char* path = ":/images/vrx_back.png";
    const QPixmap picture = storedPicture(QString::fromLatin1(path));
    const QImage expected = QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_RGB32);
    // Drawn onto an RGB32 surface, as onto a window's buffer.
    QImage surface(picture.size(), QImage::Format_RGB32);
    QPainter painter(&surface);
    painter.drawPixmap(0, 0, picture);
    painter.drawPixmap(QRect(10, 10, 30, 20), picture, QRect(100, 200, 30, 20)); // a frame of it
    painter.end();
    // Repeats the same two drawing steps on the image read by Qt, so the comparison covers both
    // the full draw and the partial one.
    QImage framed = expected;
    QPainter(&framed).drawImage(QRect(10, 10, 30, 20), expected, QRect(100, 200, 30, 20));
    EXPECT_EQ(surface, framed);
    EXPECT_EQ(picture.copy(100, 200, 30, 20).toImage().convertToFormat(QImage::Format_RGB32),
              expected.copy(100, 200, 30, 20));
    // Neither the drawing nor the copy may have made the store swap its picture for one with
    // pixels elsewhere.
    EXPECT_EQ(storedPicture(QString::fromLatin1(path)).toImage().constBits(), firstPixel(path));
    // A frame showing it as its whole drawing shares it and shows it as is.
    CFrame frame;
    // With the frame exactly as large as the picture, the opaque background covers it whole, which
    // is the condition for sharing the pixmap instead of drawing into a buffer.
    frame.resize(picture.size());
    frame.setBackgroundPixmap(picture);
    EXPECT_TRUE(frame.testAttribute(Qt::WA_OpaquePaintEvent));
    frame.show();
    QApplication::processEvents();
    QApplication::processEvents();
    // Equal cache keys mean the frame holds the very same pixmap data, not a drawn copy that
    // merely looks alike.
    EXPECT_EQ(frame.bufferPixmap().cacheKey(), picture.cacheKey());
    EXPECT_EQ(frame.grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_EQ(storedPicture(QString::fromLatin1(path)).toImage().constBits(), firstPixel(path));
    // Painting into a copy paints into a copy of the pixels: the compiled-in
    // data is never written, and what the store hands out stays as it was.
    QPixmap marked = storedPicture(QString::fromLatin1(path));
    QPainter(&marked).fillRect(0, 0, 5, 5, Qt::green);
    EXPECT_EQ(marked.toImage().pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(storedPicture(QString::fromLatin1(path)).toImage().convertToFormat(QImage::Format_RGB32), expected);
    // Reads the resource again without the store, so a write that went through to the compiled-in
    // bytes would show up here.
    EXPECT_EQ(QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_RGB32), expected);
}

// Unlike the result of decoded(), this image points into the given bytes, so the array must stay
// alive and unchanged while the image is in use.
QImage wrapped(const QByteArray& png)
{
    return wrapStoredPng(reinterpret_cast<const uchar*>(png.constData()), png.size());
}

// Little-endian 16-bit value at `at`.
void put16(QByteArray& b, qsizetype at, int v)
{
    // The casts keep the low eight bits: 400 is 0x190 and is stored as 0x90, 0x01, the byte order
    // of deflate's block lengths.
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}

TEST(PictureStore, OnlyTheExactBlockPerRowFormIsShownInPlace)
{
    initFrameworkResources();
    // 273 x 28 RGB: rows of 1 + 819 bytes, 825 apart with their block headers.
    const QByteArray good = compiledIn(":/images/vrx_status_bar.png");
    const QImage toolkit = QImage(QStringLiteral(":/images/vrx_status_bar.png")).convertToFormat(QImage::Format_RGB32);
    const qsizetype row = 820, stride = 825;
    // Offset of the block header of row y. The flag byte is at +0, the length at +1, its
    // complement at +3, the filter byte at +5 and the first pixel at +6; row 3 starts at 43 + 3 *
    // 825 = 2518.
    const auto block = [&](int y) { return kFirstBlock + y * stride; };
    {
        const QImage image = wrapped(good);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar*>(good.constData()) + kFirstBlock + 6);
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), toolkit);
    }
    enum Outcome { Null, SamePixels };
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> change;
        // Only this outcome varies, because wrapStoredPng has to refuse each of the cases.
        Outcome decoded; // what the general stored-form decoder makes of it
    };
    // Row 27 is the last of the 28, so only its block carries the last-block flag. Byte 23 is the
    // low byte of the height, and setting it to 27 leaves one row of data too many.
    const Case cases[] = {
        {"a row split over two blocks",
         [&](QByteArray& b) {
             // Still stored blocks, but the rows no longer lie at one stride.
             put16(b, block(0) + 1, 400);
             // The first row's 820 bytes become blocks of 400 and 420. The inserted header makes
             // the data five bytes longer, so the IDAT length has to grow as well, to 2 + 23100 +
             // 4 + 5 = 23111. The chunk's CRC is not recomputed, so the expected pixels also
             // depend on the decoder accepting a stale one.
             put16(b, block(0) + 3, 400 ^ 0xFFFF);
             const char header[5] = {0, char(420 & 0xFF), char(420 >> 8), char(~420 & 0xFF), char(~420 >> 8)};
             b.insert(block(0) + 5 + 400, header, 5);
             const quint32 length = quint32(2 + 28 * stride + 4 + 5);
             for (int i = 0; i < 4; ++i)
                 b[33 + i] = char(length >> (24 - 8 * i));
         },
         SamePixels},
        {"a row block one byte short",
         [&](QByteArray& b) {
             // Length and complement agree here, so the block header itself is valid. A decoder
             // that follows the lengths then looks for the next header one byte early, on the last
             // colour byte of row 3.
             put16(b, block(3) + 1, row - 1);
             put16(b, block(3) + 3, (row - 1) ^ 0xFFFF);
         },
         Null},
        {"a row block's length without its complement", [&](QByteArray& b) { put16(b, block(3) + 1, row - 1); }, Null},
        {"a filtered row", [&](QByteArray& b) { b[block(5) + 5] = 1; }, Null},
        {"no last-block flag", [&](QByteArray& b) { b[block(27)] = 0; }, Null},
        {"the last-block flag on the first row", [&](QByteArray& b) { b[block(0)] = 1; }, Null},
        {"a compressed block", [&](QByteArray& b) { b[block(9)] = 0x02; }, Null},
        {"one row fewer in the header", [&](QByteArray& b) { b[23] = 27; }, Null},
        {"not deflate", [&](QByteArray& b) { b[41] = 0x79; }, Null},
        {"truncated", [&](QByteArray& b) { b.truncate(block(20)); }, Null},
    };
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.change(bytes);
        // Refusing to wrap does not mean the data is unreadable: the split row must still decode
        // to the right pixels below.
        EXPECT_TRUE(wrapped(bytes).isNull()) << c.what;
        const QImage image = decoded(bytes);
        if (c.decoded == Null)
            EXPECT_TRUE(image.isNull()) << c.what;
        else
            EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), toolkit) << c.what;
    }
    // A picture with transparency in the same layout is decoded, not wrapped.
    const QByteArray translucent = compiledIn(":/images/vrx_btn_close.png");
    EXPECT_TRUE(wrapped(translucent).isNull());
    EXPECT_FALSE(decoded(translucent).isNull());
    EXPECT_TRUE(wrapStoredPng(nullptr, 100).isNull());
}

} // namespace

#include "frameresources.h"
#include "picturestore.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QResource>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct Picture {
    const char* name;
    int width, height;
};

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
    const QColor unlit = led.pixelColor(18, 16);
    const QColor lit = led.pixelColor(18, 37 + 16);
    EXPECT_GT(lit.green(), unlit.green() + 60);
}

} // namespace

namespace {

TEST(FrameworkResources, StateRowsAreDistinct)
{
    initFrameworkResources();
    const std::pair<const char*, int> combined[] = {
        {"vrx_btn_close.png", 2}, {"vrx_btn_minimum.png", 2}, {"vrx_btn_pin.png", 2},
        {"vrx_btn_close_info.png", 2}, {"vrx_led_online.png", 2}, {"vrx_spin.png", 5},
    };
    for (const auto& [name, rows] : combined) {
        const QImage image(QStringLiteral(":/images/") + QLatin1String(name));
        const int h = image.height() / rows;
        ASSERT_EQ(h * rows, image.height()) << name;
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

QByteArray compiledIn(const char* path)
{
    const QResource resource(QString::fromLatin1(path));
    return QByteArray(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
}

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
        std::function<void(QByteArray&)> damage;
    };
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
        QByteArray bytes = good;
        c.damage(bytes);
        EXPECT_TRUE(decoded(bytes).isNull()) << c.what;
    }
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
    EXPECT_TRUE(decoded(png).isNull());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compressed.png"));
    ASSERT_TRUE(source.save(path, "PNG"));
    const QPixmap picture = storedPicture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.toImage(), QPixmap(path).toImage());
    EXPECT_EQ(picture.size(), source.size());
}

} // namespace

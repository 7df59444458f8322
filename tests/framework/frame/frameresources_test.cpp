#include "frameresources.h"
#include "picturestore.h"

#include <QImage>
#include <gtest/gtest.h>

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

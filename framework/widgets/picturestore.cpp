#include "picturestore.h"

#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QString>

#include <utility>

QPixmap storedPicture(const QString& path)
{
    const QString key = QStringLiteral("vrx-picture:") + path;
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // Our pictures are PNG files. Read as such, the reader goes straight to its
    // PNG decoder; left to find the format, it first loads every image plug-in
    // to ask whether it reads PNG too.
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        picture = QPixmap(path); // some other format: let the toolkit find out
    else
        picture = QPixmap::fromImage(std::move(image));
    if (!picture.isNull())
        QPixmapCache::insert(key, picture);
    return picture;
}

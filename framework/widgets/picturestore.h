// The editors' compiled-in pictures, decoded once and shared by every widget
// that shows them.
#pragma once

#include <QPixmap>

class QString;

// The picture at `path` (a resource path such as ":/images/vrx_back.png"),
// decoded at the first request and kept in the pixmap cache, so later requests
// and every widget showing it share that one copy. A null pixmap when there
// is no such picture.
QPixmap storedPicture(const QString& path);

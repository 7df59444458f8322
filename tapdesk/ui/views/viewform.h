// What every editing view's form sets first: its name, the fixed page size,
// the interface font and the background picture (none given: the view puts
// its picture up itself, when it is first shown).
#pragma once

#include "cframe.h"
#include "picturestore.h"
#include "uistrings.h"

#include <QFont>
#include <QPixmap>
#include <QString>

namespace Ui {

inline void setupViewFrame(CFrame* view, const QString& objectName, const QString& background)
{
    if (view->objectName().isEmpty())
        view->setObjectName(objectName);
    view->resize(446, 606);
    QFont font;
    font.setFamilies({FONT_BOLD_10});
    font.setPointSize(10);
    font.setStyleStrategy(QFont::NoAntialias);
    view->setFont(font);
    if (!background.isEmpty())
        view->setBackgroundPixmap(storedPicture(background));
}

} // namespace Ui

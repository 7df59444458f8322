// Form of the four-velocity setup view: size, font and background.
#pragma once

#include "cframe.h"
#include "uistrings.h"

#include <QCoreApplication>
#include <QFont>
#include <QMetaObject>
#include <QPixmap>

namespace Ui {

class FourVeloSetupView {
public:
    void setupUi(CFrame* view)
    {
        if (view->objectName().isEmpty())
            view->setObjectName(QStringLiteral("FourVeloSetupView"));
        view->resize(446, 606);
        QFont font;
        font.setFamilies({FONT_BOLD_10});
        font.setPointSize(10);
        font.setStyleStrategy(QFont::NoAntialias);
        view->setFont(font);
        view->setBackgroundPixmap(QPixmap(QStringLiteral(":/images/vrx_pd_4velo.png")));
        retranslateUi(view);
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("FourVeloSetupView", "4 velosity setup", nullptr));
    }
};

} // namespace Ui

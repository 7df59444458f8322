// Form of the four-velocity setup view: size, font and background.
#pragma once

#include "viewform.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Ui {

class FourVeloSetupView {
public:
    void setupUi(CFrame* view)
    {
        // The background (":/images/vrx_pd_4velo.png", or a row's) is put up
        // by the view when it is first shown.
        setupViewFrame(view, QStringLiteral("FourVeloSetupView"), QString());
        retranslateUi(view);
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("FourVeloSetupView", "4 velosity setup", nullptr));
    }
};

} // namespace Ui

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
        setupViewFrame(view, QStringLiteral("FourVeloSetupView"), QStringLiteral(":/images/vrx_pd_4velo.png"));
        retranslateUi(view);
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("FourVeloSetupView", "4 velosity setup", nullptr));
    }
};

} // namespace Ui

// Form of the velocity-curve view: size, font and background.
#pragma once

#include "viewform.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Ui {

class VeloCurveView {
public:
    void setupUi(CFrame* view)
    {
        setupViewFrame(view, QStringLiteral("VeloCurveView"), QStringLiteral(":/images/vrx_pd_velo_curve.png"));
        retranslateUi(view);
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("VeloCurveView", "VeloCurveView", nullptr));
    }
};

} // namespace Ui

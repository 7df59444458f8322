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
        // The background is put up by the view when it is first shown.
        setupViewFrame(view, QStringLiteral("VeloCurveView"), QString());
        retranslateUi(view);
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("VeloCurveView", "VeloCurveView", nullptr));
    }
};

} // namespace Ui

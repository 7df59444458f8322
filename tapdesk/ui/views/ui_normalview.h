// Form of the normal view: size, font and background of the view, the
// keyboard's scroll bar and the visible part of the 976-pixel keyboard.
#pragma once

#include "cframe.h"
#include "uistrings.h"

#include <QCoreApplication>
#include <QFont>
#include <QMetaObject>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>

namespace Ui {

class NormalView {
public:
    QScrollBar* keyboardScrollBar = nullptr;
    QWidget* visibleKeyboardArea = nullptr;
    CFrame* keyboardView = nullptr;

    void setupUi(CFrame* view)
    {
        if (view->objectName().isEmpty())
            view->setObjectName(QStringLiteral("NormalView"));
        view->resize(446, 606);
        QFont font;
        font.setFamilies({FONT_BOLD_10});
        font.setPointSize(10);
        font.setStyleStrategy(QFont::NoAntialias);
        view->setFont(font);
        view->setAcceptDrops(false);
        view->setBackgroundPixmap(QPixmap(QStringLiteral(":/images/vrx_pd_normal.png")));

        keyboardScrollBar = new QScrollBar(view);
        keyboardScrollBar->setObjectName(QStringLiteral("keyboardScrollBar"));
        keyboardScrollBar->setGeometry(QRect(27, 491, 391, 13));
        keyboardScrollBar->setMaximum(45);
        keyboardScrollBar->setSingleStep(1);
        keyboardScrollBar->setPageStep(7);
        keyboardScrollBar->setOrientation(Qt::Horizontal);

        visibleKeyboardArea = new QWidget(view);
        visibleKeyboardArea->setObjectName(QStringLiteral("visibleKeyboardArea"));
        visibleKeyboardArea->setGeometry(QRect(27, 505, 391, 44));

        keyboardView = new CFrame(visibleKeyboardArea);
        keyboardView->setObjectName(QStringLiteral("keyboardView"));
        keyboardView->setGeometry(QRect(0, 0, 976, 44));
        keyboardView->setMouseTracking(true);
        keyboardView->setBackgroundPixmap(QPixmap(QStringLiteral(":/images/vrx_pd_128key.png")));

        retranslateUi(view);
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("NormalView", "UserView", nullptr));
    }
};

} // namespace Ui

// Form of the normal view: size, font and background of the view, the
// keyboard's scroll bar and the visible part of the 976-pixel keyboard.
#pragma once

#include "viewform.h"
#include "picturestore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScrollBar>
#include <QWidget>

namespace Ui {

// Pointers to widgets the view owns and deletes as their parent; they stay null until setupUi has
// run.
class NormalView {
public:
    QScrollBar* keyboardScrollBar = nullptr;
    QWidget* visibleKeyboardArea = nullptr;
    CFrame* keyboardView = nullptr;

    void setupUi(CFrame* view)
    {
        setupViewFrame(view, QStringLiteral("NormalView"), QStringLiteral(":/images/vrx_pd_normal.png"));
        view->setAcceptDrops(false);

        keyboardScrollBar = new QScrollBar(view);
        keyboardScrollBar->setObjectName(QStringLiteral("keyboardScrollBar"));
        keyboardScrollBar->setGeometry(QRect(27, 491, 391, 13));
        // 976 - 391 = 585 pixels of the keyboard are out of sight, which over 45 steps comes to 13
        // pixels a step; a page of 7 steps is 91 pixels. Change this with either width.
        keyboardScrollBar->setMaximum(45);
        keyboardScrollBar->setSingleStep(1);
        keyboardScrollBar->setPageStep(7);
        keyboardScrollBar->setOrientation(Qt::Horizontal);

        visibleKeyboardArea = new QWidget(view);
        visibleKeyboardArea->setObjectName(QStringLiteral("visibleKeyboardArea"));
        visibleKeyboardArea->setGeometry(QRect(27, 505, 391, 44));

        // Child of the narrower area, which clips it, so moving this frame sideways chooses the
        // part that shows.
        keyboardView = new CFrame(visibleKeyboardArea);
        keyboardView->setObjectName(QStringLiteral("keyboardView"));
        keyboardView->setGeometry(QRect(0, 0, 976, 44));
        keyboardView->setMouseTracking(true);
        keyboardView->setBackgroundPixmap(storedPicture(QStringLiteral(":/images/vrx_pd_128key.png")));

        retranslateUi(view);
        // Matches slots to children by object name, so the names must be set before this call.
        QMetaObject::connectSlotsByName(view);
    }

    void retranslateUi(CFrame* view)
    {
        view->setWindowTitle(QCoreApplication::translate("NormalView", "UserView", nullptr));
    }
};

} // namespace Ui

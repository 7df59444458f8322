// The main window's form: background, font, title, the three title-strip
// buttons and the three mode tabs.
#pragma once

#include "conoffbutton.h"
#include "picturestore.h"
#include "cradiobutton.h"

#include <QFont>
#include <QMetaObject>
#include <QPixmap>
#include <QWidget>

// Builds the main window's fixed content at hard-coded pixel positions, with no layout manager.
// CMainWindow inherits the form and calls setupUi from setUpFrame; until then the button pointers
// are null. Two helpers create the buttons as children of the window, which therefore owns and
// deletes them, and the signals are connected once all of them exist.
class CFrame;

namespace Ui {

class MainWindow {
public:
    COnOffButton* closeWindowBtn = nullptr;
    COnOffButton* minimumWindowBtn = nullptr;
    COnOffButton* holdWindowInFrontBtn = nullptr;
    CRadioButton* fourVeloSetupModeBtn = nullptr;
    CRadioButton* curveSetupBtn = nullptr;
    CRadioButton* normalModeBtn = nullptr;

    // A template because setBackgroundPixmap is called on the window's own type; plain QWidget has
    // no such method.
    template <class Window>
    void setupUi(Window* window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("MainWindow"));
        window->resize(446, 680);
        window->setFixedSize(446, 680);
        QFont font(QStringLiteral("Norvane RDX10 Bold"));
        font.setPointSize(10);
        font.setStyleStrategy(QFont::NoAntialias);
        window->setFont(font);
        window->setBackgroundPixmap(storedPicture(QStringLiteral(":/images/vrx_back.png")));

        closeWindowBtn = titleButton(window, "closeWindowBtn", 13, ":/images/vrx_btn_close.png");
        minimumWindowBtn = titleButton(window, "minimumWindowBtn", 38, ":/images/vrx_btn_minimum.png");
        holdWindowInFrontBtn = titleButton(window, "holdWindowInFrontBtn", 63, ":/images/vrx_btn_pin.png");
        // Without this the button would never emit toggled, the signal setUpFrame connects to
        // callStaysOnTop.
        holdWindowInFrontBtn->setCheckable(true);

        // The tabs overlap by three pixels, the normal tab in the middle.
        fourVeloSetupModeBtn = tab(window, "fourVeloSetupModeBtn", 26, ":/images/vrx_pd_4velo_tab.png");
        curveSetupBtn = tab(window, "curveSetupBtn", 286, ":/images/vrx_pd_velo_curve_tab.png");
        // Created last, so it stacks above both neighbours where they overlap: 26 + 133 = 159
        // passes its left edge at 156, and its right edge, 289, passes 286.
        normalModeBtn = tab(window, "normalModeBtn", 156, ":/images/vrx_pd_normal_tab.png");

        retranslateUi(window);
        // Goes through closeEvent, which can still refuse when maybeSave returns false.
        QObject::connect(closeWindowBtn, &QAbstractButton::clicked, window, &QWidget::close);
        QObject::connect(minimumWindowBtn, &QAbstractButton::clicked, window, &QWidget::showMinimized);
        // Matches slots named on_<objectName>_<signal> to child widgets, so it has to follow the
        // creation and naming of the buttons.
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QWidget* window) { window->setWindowTitle(QStringLiteral("VRX-PD Editor")); }

private:
    static COnOffButton* titleButton(QWidget* window, const char* name, int x, const char* picture)
    {
        auto* button = new COnOffButton(window);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 15, 20, 20);
        button->setFlat(true);
        button->setCombinedImage(storedPicture(QString::fromLatin1(picture)));
        button->setHasDownImage(false);
        button->setControllerID(0);
        return button;
    }

    static CRadioButton* tab(QWidget* window, const char* name, int x, const char* picture)
    {
        auto* button = new CRadioButton(window);
        button->setObjectName(QString::fromLatin1(name));
        // The tabs end at y = 45 + 28 = 73, just above CMainWindow::viewPosition at 74.
        button->setGeometry(x, 45, 133, 28);
        button->setRadioStateTrigger(CRadioButton::buttonPush);
        button->setCombinedImage(storedPicture(QString::fromLatin1(picture)));
        button->setHasDownImage(true);
        return button;
    }
};

} // namespace Ui

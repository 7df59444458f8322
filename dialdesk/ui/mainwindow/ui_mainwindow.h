// The main window's form: size, font, background, title and the three
// title-strip buttons.
#pragma once

#include "conoffbutton.h"
#include "picturestore.h"

#include <QFont>
#include <QMetaObject>
#include <QPixmap>
#include <QWidget>

namespace Ui {

// The button pointers are null until setupUi has run. The buttons get the window as parent, so Qt
// deletes them with it and this class frees nothing.
class MainWindow {
public:
    COnOffButton* closeWindowBtn = nullptr;
    COnOffButton* minimizeWindowBtn = nullptr;
    COnOffButton* holdWindowInFrontBtn = nullptr;

    // The window buttons carry ids of their own; no parameter of the model
    // has them.
    static constexpr int closeButtonId = 100;
    static constexpr int minimizeButtonId = 101;
    static constexpr int holdButtonId = 102;

    // A template, since the window must offer setBackgroundPixmap, which QWidget does not have.
    template <class Window>
    void setupUi(Window* window)
    {
        if (window->objectName().isEmpty())
            window->setObjectName(QStringLiteral("MainWindow"));
        window->resize(446, 680);
        // Panels, overlay and lamp sit at absolute pixels, so the size is locked. The last panel
        // ends at 332 + 87 = 419 across and 341 + 279 = 620 down, inside 446 by 680.
        window->setFixedSize(446, 680);
        window->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        QFont font(QStringLiteral("Norvane RDX10 Bold"));
        font.setPointSize(10);
        font.setWeight(QFont::Normal);
        font.setStyleStrategy(QFont::NoAntialias);
        window->setFont(font);
        window->setBackgroundPixmap(storedPicture(QStringLiteral(":/images/vrx_back.png")));

        // The buttons are 20 pixels wide and start 24 apart (14, 38, 62), which leaves gaps of 4.
        closeWindowBtn = titleButton(window, "closeWindowBtn", 14, ":/images/vrx_btn_close.png", closeButtonId);
        minimizeWindowBtn =
            titleButton(window, "minimizeWindowBtn", 38, ":/images/vrx_btn_minimum.png", minimizeButtonId);
        holdWindowInFrontBtn = titleButton(window, "holdWindowInFrontBtn", 62, ":/images/vrx_btn_pin.png", holdButtonId);
        // Checkable, so a click flips the button and it stays that way until the next one.
        holdWindowInFrontBtn->setCheckable(true);

        retranslateUi(window);
        QObject::connect(closeWindowBtn, &QAbstractButton::clicked, window, &QWidget::close);
        QObject::connect(minimizeWindowBtn, &QAbstractButton::clicked, window, &QWidget::showMinimized);
        // Qt pairs slots with child objects by object name here, so the buttons must exist and be
        // named by now.
        QMetaObject::connectSlotsByName(window);
    }

    void retranslateUi(QWidget* window) { window->setWindowTitle(QStringLiteral("VRX-QC Editor")); }

private:
    static COnOffButton* titleButton(QWidget* window, const char* name, int x, const char* picture, int id)
    {
        auto* button = new COnOffButton(window);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 14, 20, 20);
        button->setFlat(true);
        button->setCombinedImage(storedPicture(QString::fromLatin1(picture)));
        button->setHasDownImage(false);
        button->setControllerID(id);
        return button;
    }
};

} // namespace Ui

// The program entry both editors share. Each program's main is
//     return runEditor<CMainWindow, CStyle>(argc, argv);
// with its own main window (a CInstanceWindow) and style; the message and
// mutex names come from the program's productconstants.h.
#pragma once

#include "application.h"
#include "frameresources.h"
#include "instancehandover.h"
#include "instancewindow.h"
#include <productconstants.h>

#include <QString>

template <class MainWindow, class Style>
int runEditor(int argc, char** argv)
{
    applicationMessage = RegisterWindowMessageW(applicationMessageName);
    if (!applicationMessage)
        return 0;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, applicationMutexName);
    if (!mutex)
        return 0;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        handOverToRunningInstance(argc, argv);
        return 0;
    }

    int code = 0;
    {
        CApplication application(argc, argv);
        QApplication::setStyle(new Style);
        initFrameworkResources();
        {
            MainWindow window;
            window.initialize();
            if (argc > 1 && argv[1])
                window.setDocumentPath(QString::fromLocal8Bit(argv[1]));
            window.show();
            applicationMainWindow = &window;
            QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application, &QCoreApplication::quit);
            code = application.exec();
            CloseHandle(mutex);
            applicationMainWindow = nullptr; // the window goes now; the application after it
        }
    }
    return code != 0 ? 1 : 0;
}

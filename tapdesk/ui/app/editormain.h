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

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <thread>

// Leak-checked builds only. A QThread's own thread lets go of its per-thread
// data in its very last steps, after wait() has returned and the QThread
// object may be gone: ours when the window closes, the toolkit's (its D-Bus
// connection thread under X11) in its static destructors after main. The
// leak check that runs at exit counts that data as lost when the process
// ends first. Registered before the application object exists, this runs
// after every destructor the toolkit registers later and before the check.
inline void awaitEndingThreads()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        int threads = 0;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(tasks))
                threads += entry->d_name[0] != '.';
            closedir(tasks);
        }
        if (threads <= 1 || std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
#endif

// Without its message or its mutex the program cannot keep to one instance:
// it ends at once, and says why, with a code that tells the caller.
inline int editorStartFailed(const char* program, const char* what)
{
    std::fprintf(stderr, "%s: %s (error %lu)\n", program && *program ? program : "editor", what,
                 static_cast<unsigned long>(GetLastError()));
    return 1;
}

template <class MainWindow, class Style>
int runEditor(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : nullptr;
#if defined(__SANITIZE_ADDRESS__)
    [[maybe_unused]] static const bool awaitAtExit = std::atexit(awaitEndingThreads) == 0;
#endif
    applicationMessage = RegisterWindowMessageW(applicationMessageName);
    if (!applicationMessage)
        return editorStartFailed(program, "cannot register the hand-over window message");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, applicationMutexName);
    if (!mutex)
        return editorStartFailed(program, "cannot create the single-instance mutex");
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
            // Known before start-up runs: the splash that opens it may end
            // while initialize still waits for the unit.
            if (argc > 1 && argv[1])
                window.setDocumentPath(QString::fromLocal8Bit(argv[1]));
            window.initialize();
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

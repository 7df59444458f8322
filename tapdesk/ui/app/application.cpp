#include "application.h"

#include "instancehandover.h"
#include "instancewindow.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QWidget>

UINT applicationMessage = 0;
CInstanceWindow* applicationMainWindow = nullptr;

CApplication::CApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    installNativeEventFilter(this);
    // The menu bar's and the splash's fonts.
    m_fontWarmUp.start({interfaceFont(FONT_BOLD_7), interfaceFont(FONT_REGULAR_8)});
}

CApplication::~CApplication()
{
    m_fontWarmUp.finish();
}

bool CApplication::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType != "windows_generic_MSG")
        return false;
    return winEventFilter(static_cast<MSG*>(message), result);
}

bool CApplication::winEventFilter(MSG* message, qintptr* result)
{
    CInstanceWindow* window = applicationMainWindow;
    if (!window || applicationMessage == 0 || message->message != applicationMessage)
        return false;
    QWidget* widget = window->mainWidget();
    if (message->hwnd != reinterpret_cast<HWND>(widget->winId()))
        return true;

    if (widget->isMinimized())
        widget->showNormal();
    // Windows lets a process take the foreground only from the thread that
    // has it: borrow that thread's input while activating.
    const DWORD windowThread = GetWindowThreadProcessId(message->hwnd, nullptr);
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const BOOL attached = AttachThreadInput(windowThread, foregroundThread, TRUE);
    widget->activateWindow();
    widget->raise();
    if (attached)
        AttachThreadInput(windowThread, foregroundThread, FALSE);

    if (message->wParam == 0)
        return true;
    QString path;
    if (readHandOverPath(DWORD(message->lParam), ULONG_PTR(message->wParam), &path) && !window->isInitialising()) {
        window->setDocumentPath(path);
        window->applicationFileOpen();
    }
    return true;
}

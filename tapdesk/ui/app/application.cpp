#include "application.h"

#include "instancehandover.h"
#include "instancewindow.h"

#include <QTimer>
#include <QWidget>

#include <utility>

UINT applicationMessage = 0;
CInstanceWindow* applicationMainWindow = nullptr;

CApplication::CApplication(int& argc, char** argv, CFontWarmUp* fontWarmUp)
    : QApplication(argc, argv)
    , m_fontWarmUp(fontWarmUp)
{
    installNativeEventFilter(this);
    if (m_fontWarmUp)
        m_fontWarmUp->begin();
}

CApplication::~CApplication()
{
    if (m_fontWarmUp)
        m_fontWarmUp->finish();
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
    // The block is the sender's and goes when this message is answered: it
    // is read now, whenever the document is opened.
    if (readHandOverPath(DWORD(message->lParam), ULONG_PTR(message->wParam), &path) && !window->isInitialising())
        openHandedDocument(path);
    return true;
}

void CApplication::openHandedDocument(const QString& path)
{
    if (!activeModalWidget()) {
        CInstanceWindow* window = applicationMainWindow;
        window->setDocumentPath(path);
        window->applicationFileOpen();
        return;
    }
    // The latest start's document is the one the user wants now.
    m_pendingDocument = path;
    if (!m_pendingTimer) {
        m_pendingTimer = new QTimer(this);
        m_pendingTimer->setInterval(pendingCheckMs);
        connect(m_pendingTimer, &QTimer::timeout, this, &CApplication::openPendingDocument);
    }
    m_pendingTimer->start();
}

void CApplication::openPendingDocument()
{
    // Timers also run inside a dialog's own loop.
    if (activeModalWidget())
        return;
    m_pendingTimer->stop();
    const QString path = std::exchange(m_pendingDocument, QString());
    CInstanceWindow* window = applicationMainWindow;
    if (path.isEmpty() || !window || window->isInitialising())
        return;
    window->setDocumentPath(path);
    window->applicationFileOpen();
}

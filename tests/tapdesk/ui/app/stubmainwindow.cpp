/*
 * Turns window events and document openings into short texts, kept in order in m_events and sent
 * out through happened() at the same moment.
 */
#include "stubmainwindow.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

CStubMainWindow::CStubMainWindow() : QWidget(nullptr) { resize(446, 680); }

void CStubMainWindow::initialize() { m_initialising = true; }

void CStubMainWindow::finishInitialising()
{
    // Runs before the flag is cleared, so a listener that hears "opened" still finds
    // isInitialising() true.
    applicationFileOpen();
    m_initialising = false;
}

void CStubMainWindow::applicationFileOpen()
{
    if (!m_documentPath.isEmpty())
        record("opened " + m_documentPath);
}

bool CStubMainWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange:
        // oldState() is the state before the change; a change that leaves the window minimised is
        // no restore.
        if ((static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && !isMinimized())
            record("restored");
        break;
    case QEvent::WindowActivate:
        record("activated");
        break;
    case QEvent::ZOrderChange:
        record("raised");
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void CStubMainWindow::record(const QString& event)
{
    m_events << event;
    emit happened(event);
}

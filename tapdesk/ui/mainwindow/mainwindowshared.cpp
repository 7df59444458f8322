// The pieces of the main window that both editor programs build from this
// one source (vrx_add_editor_piece, PIECE mainwindow), each with its own
// cmainwindow.h, CMemAPIWrapper.h and productconstants.h: the manual, the
// window drag and the binding of the widget tree. The program's CMainWindow
// provides m_memApi (its CMemAPIWrapper), m_dragging and m_dragOffset.
#include <CMemAPIWrapper.h>
#include <cmainwindow.h>
#include <productconstants.h>

#include "windowkit.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

void CMainWindow::manual()
{
    windowkit::openManual(this, windowkit::manualFile(windowkit::programFilesFolder(), manualPath));
}

void CMainWindow::bindProxies(QObject* root)
{
    windowkit::bindProxies(root, m_memApi, devicePortName);
}

void CMainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragOffset = event->globalPosition().toPoint() - pos();
    m_dragging = true;
}

void CMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void CMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        const QRect window = frameGeometry();
        bool held = false;
        for (QScreen* screen : screens)
            held = held || windowkit::screenHoldsWindow(window, screen->geometry());
        if (!held) {
            const QPoint cursor = event->globalPosition().toPoint();
            QScreen* under = QGuiApplication::screenAt(cursor);
            if (!under)
                under = QGuiApplication::primaryScreen();
            move(windowkit::dropPosition(window, cursor, m_dragOffset, under->geometry()));
        }
    }
    m_dragging = false;
    m_dragOffset = QPoint(0, 0);
}

// For the demo and the documentation: with VRX_SCREENSHOT set to a file
// name, the program writes a picture of its main window to that file once
// the window shows the unit online (splash gone, online lamp lit); with
// VRX_LOST_SCREENSHOT, once the unit that was online is lost (lamp out, the
// warning up).
// Built into both editor programs (vrx_add_editor_piece, PIECE program),
// each against its own main window.
#include <CMemAPIWrapper.h>
#include <cmainwindow.h>

#include "application.h"
#include "onlinemark.h"

#include <QApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>

#include <memory>

namespace {

bool showsUnitOnline(CMainWindow* window)
{
    return window && window->isVisible() && !window->isInitialising() && window->memApi()
        && window->memApi()->isOnline() && window->onlineMark() && window->onlineMark()->alpha() == 0
        && window->overlay() && !window->overlay()->isVisible();
}

// Pictures the main window once the last repaints of the views landed.
void saveSoon(const QString& file)
{
    QTimer::singleShot(500, qApp, [file] {
        auto* w = dynamic_cast<CMainWindow*>(applicationMainWindow);
        if (!w)
            return;
        // Whole or not at all: a test polls for the picture.
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly) && w->grab().save(&out, "PNG"))
            out.commit();
    });
}

void watchForScreenshot()
{
    const QString file = qEnvironmentVariable("VRX_SCREENSHOT");
    if (file.isEmpty())
        return;
    auto* timer = new QTimer(qApp);
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, file] {
        auto* window = dynamic_cast<CMainWindow*>(applicationMainWindow);
        if (!showsUnitOnline(window))
            return;
        timer->stop();
        saveSoon(file);
    });
    timer->start();
}
Q_COREAPP_STARTUP_FUNCTION(watchForScreenshot)

void watchForLostLink()
{
    const QString file = qEnvironmentVariable("VRX_LOST_SCREENSHOT");
    if (file.isEmpty())
        return;
    auto* timer = new QTimer(qApp);
    timer->setInterval(200);
    auto wasOnline = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, file, wasOnline] {
        auto* window = dynamic_cast<CMainWindow*>(applicationMainWindow);
        if (showsUnitOnline(window)) {
            *wasOnline = true;
            return;
        }
        if (!*wasOnline || !window || !window->memApi() || window->memApi()->isOnline())
            return;
        timer->stop();
        saveSoon(file);  // the warning is modal: this runs inside its loop
    });
    timer->start();
}
Q_COREAPP_STARTUP_FUNCTION(watchForLostLink)

} // namespace

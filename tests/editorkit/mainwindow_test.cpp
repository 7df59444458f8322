// The main window's shared pieces built for the stub program: the widgets
// bound to its model and port, its manual, the window drag.
#include "CMemAPIProxy.h"
#include "cmainwindow.h"
#include "windowkit.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// A QObject, so that it can be found among the window's descendants, and a proxy, so that it can
// be bound. The controller ID is set on construction and is therefore in place before bindProxies
// runs.
class Bound : public QObject, public CMemAPIProxy {
public:
    explicit Bound(QObject* parent, int id) : QObject(parent) { setControllerID(id); }
    void updateFromParam() override {}
};

TEST(EditorKitMainWindow, BindsTheWidgetsToTheProgramsModelAndPort)
{
    // Declared before the window so that it is destroyed after it: the window and the proxy inside
    // it hold its address.
    CMemAPIWrapper model;
    CMainWindow window;
    window.m_memApi = &model;
    // Placed under a child of the window, not under the window itself, so the binding has to look
    // deeper than the direct children. The parent widget deletes it.
    auto* bound = new Bound(new QWidget(&window), 7);
    window.bindProxies(&window);
    EXPECT_EQ(bound->memAPI(), &model);
    EXPECT_EQ(bound->portName(), "Stub Unit-3");
    EXPECT_EQ(model.proxies(7).size(), 1);
    bound->unregisterProxy();
}

TEST(EditorKitMainWindow, OpensTheProgramsManual)
{
    CMainWindow window;
    QUrl opened;
    // Records the URL instead of starting a viewer. The former opener is put back before the
    // checks, as this one refers to a local variable.
    const auto previous = windowkit::setDocumentOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    // Only an existing manual is opened.
    const QString file = windowkit::manualFile(windowkit::programFilesFolder(), "\\Stub\\Maker\\Stub_Manual.pdf");
    QDir().mkpath(QFileInfo(file).path());
    // An empty file is enough. The temporary QFile closes at the end of the statement and leaves
    // the file on disk.
    QFile(file).open(QIODevice::WriteOnly);
    window.manual();
    windowkit::setDocumentOpener(previous);
    EXPECT_EQ(opened, QUrl::fromLocalFile(file));
    QFile::remove(file);
}

TEST(EditorKitMainWindow, TheSplashTellsTheProgramAndTheLockHoldsTheMenusAndViews)
{
    CMemAPIWrapper model;
    CMainWindow window;
    window.m_memApi = &model;
    window.m_overlay = new QWidget(&window);
    window.m_initialising = true;
    window.windowLock();
    window.createSplashView();
    EXPECT_EQ(window.m_splashView, nullptr); // nothing over a locked window
    window.windowUnlock();
    EXPECT_EQ(window.m_lockCount, 0);
    window.createSplashView();
    ASSERT_NE(window.m_splashView, nullptr);
    EXPECT_TRUE(window.m_overlay->isVisibleTo(&window));
    // Emitted by hand so that the test need not wait for the splash. The flag was set to true
    // above, so reading false shows that start-up was ended here.
    emit window.m_splashView->finished();
    EXPECT_EQ(model.backups, 1);
    EXPECT_FALSE(window.isInitialising());
    emit window.m_splashView->closed();
    EXPECT_EQ(window.infoViewsHidden, 1);
    // No document named: nothing opened, nothing sent.
    window.applicationFileOpen();
    EXPECT_EQ(window.wholeSetsSent, 0);
}

TEST(EditorKitMainWindow, DragsTheWindow)
{
    CMainWindow window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    // Taken after show, so the drag is measured from where the window really is, not from the
    // requested position.
    const QPoint start = window.pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), QPointF(110, 105), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    window.mousePressEvent(&press);
    EXPECT_TRUE(window.m_dragging);
    // The global position goes from (110, 105) to (150, 135), so the window must move by (40, 30).
    // The local position stays the same, as it does under a window that follows the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 5), QPointF(150, 135), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    window.mouseMoveEvent(&move);
    EXPECT_EQ(window.pos(), start + QPoint(40, 30));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 5), QPointF(150, 135), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    window.mouseReleaseEvent(&release);
    EXPECT_FALSE(window.m_dragging);
}

} // namespace

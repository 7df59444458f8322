// The pieces of the main window that both editor programs build from this
// one source (vrx_add_editor_piece, PIECE mainwindow), each with its own
// cmainwindow.h, CMemAPIWrapper.h, CFileWrapper.h and productconstants.h:
// the window's frame, model and document (setUpFrame), its online lamp,
// overlay, splash and supervision (setUpStatus), the order it goes in
// (tearDown), the handshake and the goodbye, the splash and about views,
// the window lock, the document commands, closing, the manual, the window
// drag and the binding of the widget tree.
//
// The program's CMainWindow provides: m_memApi (its CMemAPIWrapper),
// m_menuManager, m_fileWrapper, m_connectionMonitor, m_onlineMark,
// m_overlay, m_splashView, m_aboutView, m_handshake, m_startupCancelled,
// m_initialising, m_lockCount, m_documentPath, m_dragging, m_dragOffset,
// m_readTimer, m_readClock, m_readRetries, closeWindowBtn, and the slots
// hideInfoView(), backupMemAPI(), endInitialize() and sendWholeSet() (the
// whole set to the unit after it was replaced); its CMemAPIWrapper reads
// the unit's memory at start (beginStartupRead, requestMissing,
// isStartupReadComplete, closeStartupRead); its productconstants.h names
// infoViewImage.
#include <CFileWrapper.h>
#include <CMemAPIWrapper.h>
#include <cmainwindow.h>
#include <productconstants.h>

#include "CConnectionMonitor.h"
#include "CConnectionTiming.h"
#include "picturestore.h"
#include "CMessageManager.h"
#include "CStartConnectionManager.h"
#include "menumanager.h"
#include "onlinemark.h"
#include "overlapview.h"
#include "windowkit.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

void CMainWindow::setUpFrame()
{
    m_initialising = true;
    setWindowFlags((windowFlags() & ~(Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint)) | Qt::FramelessWindowHint);
    setupUi(this);
    adjustFonts(this);
    connect(holdWindowInFrontBtn, &QAbstractButton::toggled, this, &CMainWindow::callStaysOnTop);

    // Only the editor's own data leaves the clipboard.
    windowkit::clearOwnClipboard(clipboardMimePrefix);

    m_menuManager = new CMenuManager;
    m_menuManager->createMenuBar(this);

    m_memApi = new CMemAPIWrapper;
    m_memApi->initialize();

    m_fileWrapper = new CFileWrapper(this, m_memApi);
    m_fileWrapper->setDefaultFolder();
}

void CMainWindow::setUpStatus()
{
    m_onlineMark = new COnlineMark(this);
    m_onlineMark->setupAnimation();
    m_onlineMark->move(onlineMarkPosition);

    m_overlay = new QWidget(this);
    m_overlay->setGeometry(overlayGeometry);
    m_overlay->hide();

    createSplashView();

    m_connectionMonitor = new CConnectionMonitor(this, m_memApi, devicePortName);
    connect(m_connectionMonitor, &CConnectionMonitor::connected, m_onlineMark, &COnlineMark::turnOn);
    connect(m_connectionMonitor, &CConnectionMonitor::disconnected, this, &CMainWindow::disconnectDevice);
}

void CMainWindow::tearDown()
{
    // Supervision ends first in every case: no keep-alive may run against
    // the model once it is gone, online or not.
    if (m_connectionMonitor)
        m_connectionMonitor->stop();
    if (m_memApi && m_memApi->isOnline())
        closeDevice();
    // The overlay views call the window's slots when they go: they go while
    // the window is still whole.
    delete m_overlay;
    m_overlay = nullptr;
    // Stopped above; it leaves the model when it goes, so it goes first.
    delete m_connectionMonitor;
    m_connectionMonitor = nullptr;
    // The model closes its ports, and with them the dispatch thread, before
    // any binding goes: a message from the unit can no longer reach a
    // widget that is being destroyed. The bindings it leaves let go of it.
    delete m_memApi;
    m_memApi = nullptr;
    delete m_menuManager;
    m_menuManager = nullptr;
    delete m_fileWrapper;
    m_fileWrapper = nullptr;
    windowkit::clearOwnClipboard(clipboardMimePrefix);
}

void CMainWindow::setDocumentPath(const QString& path)
{
    m_documentPath = path;
}

bool CMainWindow::connectDevice()
{
    if (!m_memApi)
        return false;
    CStartConnectionManager handshake(m_memApi, devicePortName);
    m_handshake = &handshake;
    const bool connected = handshake.waitForConnection();
    m_handshake = nullptr;
    if (!connected || m_startupCancelled)
        return false;
    if (m_connectionMonitor)
        m_connectionMonitor->start();
    return true;
}

void CMainWindow::closeDevice()
{
    if (m_connectionMonitor)
        m_connectionMonitor->stop();
    if (m_memApi)
        m_memApi->sendMessage(devicePortName, CMessageManager::Closing, 0);
}

void CMainWindow::disconnectDevice()
{
    if (m_onlineMark)
        m_onlineMark->turnOff();
    if (m_menuManager) {
        m_menuManager->setEditActionEnabled(CMenuManager::RevertAction, false);
        m_menuManager->setEditActionEnabled(CMenuManager::FactoryPresetAction, false);
    }
}

void CMainWindow::createSplashView()
{
    if (m_lockCount > 0 || !m_overlay)
        return;
    m_splashView = new CSplashView(m_overlay, this, storedPicture(infoViewImage));
    m_splashView->setup(familyText, versionText, noticeText);
    connect(m_splashView, &CSplashView::closed, this, &CMainWindow::hideInfoView);
    connect(m_splashView, &CSplashView::finished, this, &CMainWindow::backupMemAPI);
    connect(m_splashView, &CSplashView::finished, this, &CMainWindow::applicationFileOpen);
    connect(m_splashView, &CSplashView::finished, this, &CMainWindow::endInitialize);
    m_splashView->setAttribute(Qt::WA_DeleteOnClose);
    m_splashView->setGeometry(0, 0, m_overlay->width(), m_overlay->height());
    // While the splash stands it covers the whole overlay with its opaque
    // picture, so nothing under it is drawn: the view beneath (and the
    // pictures it alone shows) is drawn when the splash starts to leave.
    m_overlay->setAttribute(Qt::WA_OpaquePaintEvent);
    const auto uncover = [overlay = m_overlay] { overlay->setAttribute(Qt::WA_OpaquePaintEvent, false); };
    connect(m_splashView, &CSplashView::finished, m_overlay, uncover);
    connect(m_splashView, &QObject::destroyed, m_overlay, uncover);
    m_overlay->raise();
    m_overlay->show();
    m_splashView->showSplash();
}

void CMainWindow::about()
{
    if (m_lockCount > 0 || !m_overlay)
        return;
    m_aboutView = new CAboutView(m_overlay, this, storedPicture(infoViewImage));
    m_aboutView->setup(familyText, versionText, noticeText);
    connect(m_aboutView, &CAboutView::closed, this, &CMainWindow::hideInfoView);
    m_aboutView->setAttribute(Qt::WA_DeleteOnClose);
    m_aboutView->setGeometry(0, 0, m_overlay->width(), m_overlay->height());
    m_overlay->raise();
    m_overlay->show();
    m_aboutView->showView();
}

void CMainWindow::watchStartupRead()
{
    if (!m_splashView)
        return;
    if (!m_readTimer) {
        m_readTimer = new QTimer(this);
        connect(m_readTimer, &QTimer::timeout, this, [this] { pollStartupRead(); });
    }
    m_readRetries = 0;
    m_readClock.start();
    m_readTimer->start(qMin(readPollMs, CConnectionTiming::startupRetryMs()));
}

void CMainWindow::pollStartupRead()
{
    if (!m_memApi || !m_splashView || m_splashView->hasFinished()) {
        m_readTimer->stop();
        return;
    }
    // The editor is ready once the unit's memory is in; until then the
    // splash stands, at most until its own time-out ends the read.
    if (m_memApi->isStartupReadComplete()) {
        m_readTimer->stop();
        m_splashView->editorReady();
        return;
    }
    if (m_readRetries < CConnectionTiming::StartupRetries
        && m_readClock.elapsed() >= CConnectionTiming::startupRetryMs()) {
        ++m_readRetries;
        m_memApi->requestMissing();
        m_readClock.restart();
    }
}

void CMainWindow::backupMemAPI()
{
    if (!m_memApi)
        return;
    if (m_readTimer)
        m_readTimer->stop();
    // What has not come by now is not the unit's memory as far as the
    // editor knows: the snapshot leaves it out and the user hears of it,
    // once the start-up work is over.
    const bool whole = m_memApi->closeStartupRead().isEmpty();
    m_memApi->backupInitialState();
    if (!whole) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                showWarning(this, TITLE_READ_INCOMPLETE, MSG_READ_INCOMPLETE, QMessageBox::Ok, QMessageBox::Ok);
            },
            Qt::QueuedConnection);
    }
}

void CMainWindow::applicationFileOpen()
{
    if (m_documentPath.isEmpty() || !m_fileWrapper)
        return;
    if (!m_initialising && !m_fileWrapper->maybeSave())
        return;
    if (m_fileWrapper->openFile(m_documentPath) && m_memApi)
        sendWholeSet();
}

void CMainWindow::windowLock()
{
    if (m_lockCount <= 0) {
        if (m_menuManager)
            m_menuManager->setMenuBarEnabled(false);
        m_lockCount = 0;
    }
    ++m_lockCount;
}

void CMainWindow::windowUnlock()
{
    --m_lockCount;
    if (m_lockCount > 0)
        return;
    if (m_menuManager)
        m_menuManager->setMenuBarEnabled(true);
    QApplication::restoreOverrideCursor();
    m_lockCount = 0;
}

void CMainWindow::setCloseButtonEnabled(bool isEnable)
{
    closeWindowBtn->setVisible(isEnable);
}

void CMainWindow::callStaysOnTop(bool isTop)
{
    setStaysOnTop(this, isTop);
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    if (m_initialising) {
        // Still starting: no question. A wait for the unit ends here.
        if (m_handshake) {
            m_startupCancelled = true;
            m_handshake->cancel();
        }
        event->accept();
        return;
    }
    if (m_fileWrapper && !m_fileWrapper->maybeSave()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CMainWindow::open()
{
    if (m_fileWrapper && m_fileWrapper->openWithDialog() && m_memApi)
        sendWholeSet();
}

void CMainWindow::save()
{
    if (m_fileWrapper)
        m_fileWrapper->save();
}

void CMainWindow::saveAs()
{
    if (m_fileWrapper)
        m_fileWrapper->saveAs();
}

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

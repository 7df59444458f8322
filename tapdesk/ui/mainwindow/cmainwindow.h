// tapdesk's only top-level window: a frameless picture window with its own
// title strip, mode tabs, the three editing views, the online lamp, the menu
// bar and an overlay area for the splash and about views. It owns the model,
// the document binding and the menu manager, runs the start-up sequence
// (handshake with the unit, requests for its memory, splash, initial-state
// snapshot, document from the command line), and tells the unit when the
// editor goes.
//
// What both editors' main windows do alike is the editor kit's shared
// main-window source (mainwindowshared.cpp), built for this program.
#pragma once

#include "cframe.h"
#include "instancewindow.h"
#include "overlapview.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>

class C4VeloSetupView;
class CConnectionMonitor;
class CFileWrapper;
class CMemAPIWrapper;
class CMenuManager;
class CModeButtonGroup;
class CNormalView;
class COnlineMark;
class CStartConnectionManager;
class QTimer;
class CVeloCurveView;

class CMainWindow : public CFrame, public Ui::MainWindow, public CInstanceWindow {
    Q_OBJECT
public:
    // Where the views sit, and the overlay that hosts splash and about.
    static constexpr QPoint viewPosition = QPoint(0, 74);
    static constexpr QRect overlayGeometry = QRect(12, 45, 421, 580);
    static constexpr QPoint onlineMarkPosition = QPoint(403, 6);
    static constexpr QPoint tabStripPosition = QPoint(26, 45);

    CMainWindow();
    ~CMainWindow() override;

    void initialize();
    // The editor kit's parts of initialize and of the destructor: the
    // frame, menus, model and document; the lamp, overlay, splash and
    // supervision; everything the window owns but its own views, in the
    // order it must go.
    void setUpFrame();
    void setUpStatus();
    void tearDown();
    // The window itself, for the application object's hand-over.
    QWidget* mainWidget() override { return this; }
    void setDocumentPath(const QString& path) override;
    QString documentPath() const { return m_documentPath; }
    // From the start of initialize until the splash view has finished.
    bool isInitialising() const override { return m_initialising; }
    // The window was closed while start-up still waited for the unit.
    bool isStartupCancelled() const { return m_startupCancelled; }
    // The start-up handshake is waiting for the unit now.
    bool isConnecting() const { return m_handshake != nullptr; }

    // The handshake; true when the unit answered (the monitor then runs).
    bool connectDevice();
    void closeDevice();
    void bindProxies(QObject* root);
    void installEventFilters(QWidget* root);
    void showView(QWidget* view);
    void createSplashView();
    // After the start-up requests: asks again for what has not come, and
    // tells the splash the editor is ready once everything is in.
    void watchStartupRead();
    void pollStartupRead();

    CMemAPIWrapper* memApi() const { return m_memApi; }
    CMenuManager* menuManager() const { return m_menuManager; }
    CFileWrapper* fileWrapper() const { return m_fileWrapper; }
    C4VeloSetupView* fourVeloView() const { return m_fourVeloView; }
    CVeloCurveView* curveView() const { return m_curveView; }
    CNormalView* normalView() const { return m_normalView; }
    CModeButtonGroup* modeGroup() const { return m_modeGroup; }
    COnlineMark* onlineMark() const { return m_onlineMark; }
    CConnectionMonitor* connectionMonitor() const { return m_connectionMonitor; }
    QWidget* overlay() const { return m_overlay; }
    CSplashView* splashView() const { return m_splashView; }
    CAboutView* aboutView() const { return m_aboutView; }
    int lockCount() const { return m_lockCount; }
    bool isDragging() const { return m_dragging; }
    QPoint dragOffset() const { return m_dragOffset; }

    void paintBuffer(QPainter* painter) override;

public slots:
    void windowLock();
    void windowUnlock();
    void setCloseButtonEnabled(bool isEnable);
    void callStaysOnTop(bool isTop);
    void calledButtonClicked(int mode);
    void setEditMenuEnable();
    void disconnectDevice();
    void open();
    void save();
    void saveAs();
    void copy();
    void paste();
    void revert();
    void factoryReset();
    void manual();
    void about();
    void hideInfoView();
    void backupMemAPI();
    // Opens the stored document (asking to save a modified one first, once
    // started) and sends the whole set to the unit.
    void applicationFileOpen() override;
    void endInitialize();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    // Two pictures (background and tab strip): drawn straight to the screen, no
    // window-sized buffer.
    bool drawsStraight() const override { return true; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void sendWholeSet();

    CMemAPIWrapper* m_memApi = nullptr;
    CMenuManager* m_menuManager = nullptr;
    CFileWrapper* m_fileWrapper = nullptr;
    int m_lockCount = 0;
    bool m_dragging = false;
    bool m_initialising = false;
    QPoint m_dragOffset;
    C4VeloSetupView* m_fourVeloView = nullptr;
    CVeloCurveView* m_curveView = nullptr;
    CNormalView* m_normalView = nullptr;
    CModeButtonGroup* m_modeGroup = nullptr;
    COnlineMark* m_onlineMark = nullptr;
    CConnectionMonitor* m_connectionMonitor = nullptr;
    QWidget* m_overlay = nullptr;
    QPointer<CSplashView> m_splashView;
    QPointer<CAboutView> m_aboutView;
    QString m_documentPath;
    CStartConnectionManager* m_handshake = nullptr;
    bool m_startupCancelled = false;
    static constexpr int readPollMs = 50;
    QTimer* m_readTimer = nullptr;
    QElapsedTimer m_readClock;
    int m_readRetries = 0;
};

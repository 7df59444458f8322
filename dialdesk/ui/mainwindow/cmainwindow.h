// dialdesk's only top-level window: a frameless picture window with its own
// title strip, the eight knob panels, the online lamp, the menu bar and an
// overlay area for the splash and about views. It owns the model, the
// document binding and the menu manager, runs the start-up sequence
// (handshake with the unit, the data request, splash, initial-state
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

#include <QList>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class CConnectionMonitor;
class CControlView;
class CFileWrapper;
class CMemAPIWrapper;
class CMenuManager;
class COnlineMark;
class CStartConnectionManager;
class QTimer;

class CMainWindow : public CFrame, public Ui::MainWindow, public CInstanceWindow {
    Q_OBJECT
public:
    static constexpr QRect overlayGeometry = QRect(QPoint(12, 45), QPoint(432, 624));
    static constexpr QPoint onlineMarkPosition = QPoint(403, 6);
    // Panel k's place: two rows of four.
    static QRect panelGeometry(int knob);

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
    QWidget* mainWidget() override { return this; }
    void setDocumentPath(const QString& path) override;
    QString documentPath() const { return m_documentPath; }
    bool isInitialising() const override { return m_initialising; }
    bool isStartupCancelled() const { return m_startupCancelled; }
    bool isConnecting() const { return m_handshake != nullptr; }

    // The handshake; true when the unit answered (the monitor then runs).
    bool connectDevice();
    void closeDevice();
    void bindProxies(QObject* root);
    void createSplashView();
    // After the start-up requests: asks again for what has not come, and
    // tells the splash the editor is ready once everything is in.
    void watchStartupRead();
    void pollStartupRead();
    void loadFactoryPresets();

    CMemAPIWrapper* memApi() const { return m_memApi; }
    CMenuManager* menuManager() const { return m_menuManager; }
    CFileWrapper* fileWrapper() const { return m_fileWrapper; }
    const QList<CControlView*>& controlViews() const { return m_controlViews; }
    COnlineMark* onlineMark() const { return m_onlineMark; }
    CConnectionMonitor* connectionMonitor() const { return m_connectionMonitor; }
    QWidget* overlay() const { return m_overlay; }
    CSplashView* splashView() const { return m_splashView; }
    CAboutView* aboutView() const { return m_aboutView; }
    int lockCount() const { return m_lockCount; }
    int selectedKnob() const { return m_selectedKnob; }
    bool isDragging() const { return m_dragging; }

    void paintBuffer(QPainter* painter) override;

public slots:
    void windowLock();
    void windowUnlock();
    void setCloseButtonEnabled(bool isEnable);
    void callStaysOnTop(bool isTop);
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
    void conViewSelect(int index);
    void hideInfoView();
    void backupMemAPI();
    void applicationFileOpen() override;
    void endInitialize();

protected:
    // Two pictures (background and lower picture): drawn straight to the screen, no
    // window-sized buffer.
    bool drawsStraight() const override { return true; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Notifies and sends the eight knobs, knob 0 first.
    void sendWholeSet();
    CControlView* selectedView() const;

    CMemAPIWrapper* m_memApi = nullptr;
    CMenuManager* m_menuManager = nullptr;
    CFileWrapper* m_fileWrapper = nullptr;
    int m_lockCount = 0;
    bool m_dragging = false;
    bool m_initialising = false;
    QPoint m_dragOffset;
    QList<CControlView*> m_controlViews;
    COnlineMark* m_onlineMark = nullptr;
    CConnectionMonitor* m_connectionMonitor = nullptr;
    QWidget* m_overlay = nullptr;
    QPointer<CSplashView> m_splashView;
    QPointer<CAboutView> m_aboutView;
    int m_selectedKnob = 0;
    QString m_documentPath;
    CStartConnectionManager* m_handshake = nullptr;
    bool m_startupCancelled = false;
    static constexpr int readPollMs = 50;
    QTimer* m_readTimer = nullptr;
    QElapsedTimer m_readClock;
    int m_readRetries = 0;
};

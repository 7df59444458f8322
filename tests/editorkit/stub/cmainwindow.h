// The stub program's main window: the members the kit's main-window and
// program sources use, nothing else.
#pragma once

#include "CMemAPIWrapper.h"
#include "instancewindow.h"
#include "overlapview.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QString>
#include <QWidget>

// The class holds only pointers to these types, so their names are enough here; a source that uses
// the objects needs the headers.
class CConnectionMonitor;
class CFileWrapper;
class CMenuManager;
class COnlineMark;
class QTimer;
class CStartConnectionManager;

// The members are public so that tests can set and read the state directly. There is no Q_OBJECT,
// so connections to these methods need a function pointer or a lambda, not a slot name.
class CMainWindow : public QWidget, public CInstanceWindow {
public:
    QWidget* mainWidget() override { return this; }
    // False in a new window: a test that needs the start-up phase sets the flag itself, and
    // endInitialize clears it.
    bool isInitialising() const override { return m_initialising; }

    // The kit's main-window source.
    void setUpFrame();
    void setUpStatus();
    void tearDown();
    void setDocumentPath(const QString& path) override;
    void applicationFileOpen() override;
    bool connectDevice();
    void closeDevice();
    void disconnectDevice();
    void createSplashView();
    void about();
    void backupMemAPI();
    void watchStartupRead();
    void pollStartupRead();
    void windowLock();
    void windowUnlock();
    void setCloseButtonEnabled(bool isEnable);
    void callStaysOnTop(bool isTop);
    void open();
    void save();
    void saveAs();
    void manual();
    void bindProxies(QObject* root);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // What the program gives the kit.
    void hideInfoView() { ++infoViewsHidden; }
    void endInitialize() { m_initialising = false; }
    // Sends nothing and only counts, so a test can tell whether a whole set would have gone out.
    void sendWholeSet() { ++wholeSetsSent; }
    int infoViewsHidden = 0;
    int wholeSetsSent = 0;

    // The kit's program source.
    CMemAPIWrapper* memApi() const { return m_memApi; }
    COnlineMark* onlineMark() const { return m_onlineMark; }
    QWidget* overlay() const { return m_overlay; }

    // Null until set from outside. A test can point it at a model on its own stack, which must
    // then outlive the window.
    CMemAPIWrapper* m_memApi = nullptr;
    CMenuManager* m_menuManager = nullptr;
    CFileWrapper* m_fileWrapper = nullptr;
    CConnectionMonitor* m_connectionMonitor = nullptr;
    COnlineMark* m_onlineMark = nullptr;
    QWidget* m_overlay = nullptr;
    // QPointer becomes null when the view is destroyed, so a closed and deleted view leaves no
    // dangling pointer.
    QPointer<CSplashView> m_splashView;
    QPointer<CAboutView> m_aboutView;
    CStartConnectionManager* m_handshake = nullptr;
    bool m_startupCancelled = false;
    bool m_initialising = false;
    // A count, not a flag: it is back at 0 once a lock has been matched by its unlock.
    int m_lockCount = 0;
    QString m_documentPath;
    bool m_dragging = false;
    QPoint m_dragOffset;
    static constexpr int readPollMs = 50;
    QTimer* m_readTimer = nullptr;
    QElapsedTimer m_readClock;
    int m_readRetries = 0;
    QWidget* closeWindowBtn = nullptr;
    QAbstractButton* holdWindowInFrontBtn = nullptr;
    // Creates no widgets, so the two button pointers above stay null unless something else sets
    // them.
    void setupUi(QWidget*) {}
    static constexpr QPoint onlineMarkPosition = QPoint(0, 0);
    static constexpr QRect overlayGeometry = QRect(0, 0, 100, 100);
};

/*
 * Builds the editor's main window: three views at one position, switched by a group of tab buttons
 * and all working on the same m_memApi. initialize creates the views, then the filters and the
 * starting selections; with a unit present it also connects and requests the unit's banks and
 * state. A tab id runs through calledButtonClicked, which shows and refreshes the view and then
 * sets the Edit menu. Copy and paste go by the current mode in m_memApi, not by the tab.
 */
#include "cmainwindow.h"
#include "picturestore.h"

#include "CConnectionMonitor.h"
#include "CFileWrapper.h"
#include "CMemAPIWrapper.h"
#include "CStartConnectionManager.h"
#include "c4velosetupview.h"
#include "cbuttongroups.h"
#include "cnormalview.h"
#include "cvelocurveview.h"
#include "endedits.h"
#include "menumanager.h"
#include "onlinemark.h"
#include "overlapview.h"
#include "productconstants.h"
#include "uistrings.h"
#include "windowkit.h"
#include "windowutils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace {
const QString tabStripLong = QStringLiteral(":images/vrx_pd_tab_back_l.png");
const QString tabStripShort = QStringLiteral(":images/vrx_pd_tab_back_s.png");

// Button ids of the tabs, as calledButtonClicked receives them. 0 and 1 are also the unit's mode
// numbers; the curve view has no mode of its own and is shown while the mode is normal.
constexpr int normalTab = 0;
constexpr int fourVeloTab = 1;
constexpr int curveTab = 2;
} // namespace

CMainWindow::CMainWindow() : CFrame(nullptr) {}

CMainWindow::~CMainWindow()
{
    // The views go after the teardown but before the CFrame part of the window. Each pointer is
    // cleared at once, because showView and the command handlers test these pointers and so pass
    // over a view that is gone.
    tearDown();
    delete m_fourVeloView;
    m_fourVeloView = nullptr;
    delete m_normalView;
    m_normalView = nullptr;
    delete m_curveView;
    m_curveView = nullptr;
}

void CMainWindow::initialize()
{
    setUpFrame();

    m_fourVeloView = new C4VeloSetupView(this, m_memApi);
    m_fourVeloView->initialize();
    m_fourVeloView->move(viewPosition);
    m_normalView = new CNormalView(this, m_memApi);
    m_normalView->initialize();
    m_normalView->move(viewPosition);
    m_curveView = new CVeloCurveView(this, m_memApi);
    m_curveView->initialize();
    m_curveView->move(viewPosition);
    // The window opens in normal mode (set below, shown by notifyMode): the
    // other two views are drawn, and their pictures decoded, when a tab
    // first shows them, not under the splash at start.
    m_fourVeloView->hide();
    m_curveView->hide();

    m_modeGroup = new CModeButtonGroup(this);
    m_modeGroup->setControllerID(CMemAPIWrapper::ModeId);
    m_modeGroup->addButton(fourVeloSetupModeBtn, fourVeloTab);
    m_modeGroup->addButton(normalModeBtn, normalTab);
    m_modeGroup->addButton(curveSetupBtn, curveTab);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &CMainWindow::calledButtonClicked);

    bindProxies(this);
    // Walks the widget tree as it is now, so it has to follow the creation of the views; a widget
    // added later gets no filter from this call.
    installEventFilters(this);

    m_memApi->setCurrentMode(CMemAPIWrapper::ModeId, 0);
    m_memApi->setCurrentPad(CMemAPIWrapper::PadId, 0);

    setUpStatus();

    // Read once: the same answer decides the start-up path, the two menu entries below and who
    // ends the splash.
    const bool unitPresent = m_memApi->isDeviceOutputEnabled();
    if (unitPresent) {
        // The window is there while the unit is waited for, so a unit that
        // never answers leaves a program the user can see and close. The
        // splash shows meanwhile but counts nothing: its minimum time runs
        // from the requests below, so what the unit answers to them is in
        // the snapshot taken when it ends, however long the wait was.
        show();
        if (m_splashView)
            m_splashView->holdCount();
        connectDevice();
        // Nothing has been requested from the unit yet at this point, and the close is queued
        // because a close made here would be undone by main's show().
        if (m_startupCancelled) {
            // main shows the window once more; it closes at once.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        m_memApi->notifyMode();
        m_memApi->beginStartupRead();
        m_fourVeloView->requestAllBanks();
        m_normalView->requestAllBanks();
        m_memApi->requestCurrentState();
        if (m_splashView)
            m_splashView->resumeCount();
        watchStartupRead();
    } else {
        show();
        m_memApi->notifyMode();
        // notifyMode shows the normal view, and showView raises what it shows, so the overlay is
        // put back on top afterwards.
        m_overlay->raise();
    }
    // Both commands stay disabled for a program started without the unit.
    m_menuManager->setEditActionEnabled(CMenuManager::RevertAction, unitPresent);
    m_menuManager->setEditActionEnabled(CMenuManager::FactoryPresetAction, unitPresent);

    // With the unit the editor is ready once its memory is in.
    if (m_splashView && !unitPresent)
        m_splashView->editorReady();
}

// Installs this window as the filter of root and of every widget below it, depth first, so that
// eventFilter sees key events whichever widget has the focus. Children that are not widgets are
// skipped together with whatever is below them. Running it twice does no harm: Qt keeps one entry
// per filter object.
void CMainWindow::installEventFilters(QWidget* root)
{
    if (!root)
        return;
    root->installEventFilter(this);
    for (QObject* child : root->children()) {
        if (child->isWidgetType())
            installEventFilters(static_cast<QWidget*>(child));
    }
}

// Hides the other views before showing the given one; a null view hides all three. Views not
// created yet are skipped.
void CMainWindow::showView(QWidget* view)
{
    for (QWidget* each : {static_cast<QWidget*>(m_fourVeloView), static_cast<QWidget*>(m_normalView),
                          static_cast<QWidget*>(m_curveView)}) {
        if (each && each != view) {
            // Nothing begun in a view outlives it: the unit may have switched
            // the mode under a held arrow, a drag or a typed entry.
            endEditsIn(each);
            each->hide();
        }
    }
    if (view) {
        view->show();
        view->raise();
    }
    // Raising the view has put it above the overlay, which must stay in front for as long as it is
    // visible.
    if (m_overlay && m_overlay->isVisible())
        m_overlay->raise();
}

void CMainWindow::hideInfoView()
{
    if (m_overlay)
        m_overlay->hide();
    if (m_memApi)
        m_memApi->notifyPad();
}

void CMainWindow::endInitialize()
{
    // Storing values in the parameter tree marks the set modified, so what start-up stored would
    // count as the user's edit. The mark is cleared here, at the end of initialisation.
    if (m_memApi)
        m_memApi->setModified(false);
    m_initialising = false;
}

void CMainWindow::calledButtonClicked(int mode)
{
    switch (mode) {
    case normalTab:
        // The curve button belongs to the normal mode: it is shown here and hidden for
        // four-velocity. The curve case leaves it as it is.
        curveSetupBtn->show();
        showView(m_normalView);
        if (m_normalView)
            m_normalView->updateView();
        break;
    case fourVeloTab:
        curveSetupBtn->hide();
        showView(m_fourVeloView);
        if (m_fourVeloView)
            m_fourVeloView->updateView();
        break;
    case curveTab:
        showView(m_curveView);
        if (m_curveView)
            m_curveView->updateView();
        break;
    default:
        break;
    }
    // Has to follow showView, because the menu state depends on whether the normal view is
    // visible. An unknown id changes no view but still gets here.
    setEditMenuEnable();
    invalidate();
}

void CMainWindow::paintBuffer(QPainter* painter)
{
    CFrame::paintBuffer(painter);
    // The short strip goes with the hidden curve button of the four-velocity tab; the normal and
    // curve tabs both use the long one. Before the button group exists the long strip is drawn.
    const bool fourVelo = m_modeGroup && m_modeGroup->checkedId() == fourVeloTab;
    painter->drawPixmap(tabStripPosition, storedPicture(fourVelo ? tabStripShort : tabStripLong));
}

bool CMainWindow::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true ends the event here, so neither key moves the focus between the controls.
        // Both press and release are taken; all other events go on to CFrame.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    return CFrame::eventFilter(object, event);
}

// File and Edit commands.

void CMainWindow::sendWholeSet()
{
    if (m_memApi)
        m_memApi->sendWholeSet();
}

// The current mode picks the view. The normal view is asked first whether it has something to
// copy; the four-velocity view is not, which matches setEditMenuEnable, where Copy is always
// enabled in that mode.
void CMainWindow::copy()
{
    if (!m_memApi)
        return;
    switch (m_memApi->currentMode()) {
    case CMemAPIWrapper::NormalMode:
        if (m_normalView && m_normalView->canCopy())
            m_normalView->copy();
        break;
    case CMemAPIWrapper::FourVeloMode:
        if (m_fourVeloView)
            m_fourVeloView->copy();
        break;
    default:
        break;
    }
}

void CMainWindow::paste()
{
    if (!m_memApi)
        return;
    switch (m_memApi->currentMode()) {
    case CMemAPIWrapper::NormalMode:
        // Asked again although the menu entry follows the same test: the clipboard may have
        // changed since the menu was last set.
        if (m_normalView && m_normalView->canPaste())
            m_normalView->paste();
        break;
    case CMemAPIWrapper::FourVeloMode:
        if (m_fourVeloView && m_fourVeloView->canPaste())
            m_fourVeloView->paste();
        break;
    default:
        break;
    }
}

// Both entries start out disabled and are enabled only by the current mode's case. With the curve
// tab open the mode is normal but the normal view is hidden, so both stay disabled; an unknown
// mode gives the same result.
void CMainWindow::setEditMenuEnable()
{
    if (!m_memApi || !m_menuManager)
        return;
    bool copyEnabled = false;
    bool pasteEnabled = false;
    switch (m_memApi->currentMode()) {
    case CMemAPIWrapper::NormalMode:
        // Hidden while the velocity-curve view is shown.
        if (m_normalView && m_normalView->isVisible()) {
            copyEnabled = m_normalView->canCopy();
            pasteEnabled = m_normalView->canPaste();
        }
        break;
    case CMemAPIWrapper::FourVeloMode:
        copyEnabled = true;
        pasteEnabled = m_fourVeloView && m_fourVeloView->canPaste();
        break;
    default:
        break;
    }
    m_menuManager->setEditActionEnabled(CMenuManager::CopyAction, copyEnabled);
    m_menuManager->setEditActionEnabled(CMenuManager::PasteAction, pasteEnabled);
}

void CMainWindow::revert()
{
    if (!m_memApi)
        return;
    // No is the default button, and any answer but Yes leaves everything as it is.
    if (showQuestion(this, TITLE_REVERT, MSG_REVERT, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_memApi->revertToInitialState();
}

void CMainWindow::factoryReset()
{
    if (!m_memApi)
        return;
    if (showQuestion(this, TITLE_FACTORY_PRESET, MSG_FACTORY_PRESET, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Mode and pad go back to 0 before the views load their presets. Each view loads its own share
    // of the values, so the whole set is sent last, once all three have finished; sent earlier, it
    // would still hold old values.
    m_memApi->setCurrentMode(CMemAPIWrapper::ModeId, 0);
    m_memApi->setCurrentPad(CMemAPIWrapper::PadId, 0);
    if (m_fourVeloView)
        m_fourVeloView->loadFactoryPreset();
    if (m_curveView)
        m_curveView->loadFactoryPreset();
    if (m_normalView)
        m_normalView->loadFactoryPreset();
    sendWholeSet();
}

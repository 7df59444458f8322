#include "cmainwindow.h"

#include "CConnectionMonitor.h"
#include "CFileWrapper.h"
#include "CMemAPIWrapper.h"
#include "CMessageManager.h"
#include "CStartConnectionManager.h"
#include "ccontrolview.h"
#include "menumanager.h"
#include "onlinemark.h"
#include "overlapview.h"
#include "picturestore.h"
#include "productconstants.h"
#include "uistrings.h"
#include "windowkit.h"
#include "windowutils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

QRect CMainWindow::panelGeometry(int knob)
{
    static constexpr int xs[4] = {23, 126, 229, 332};
    static constexpr int ys[2] = {58, 341};
    return QRect(xs[knob % 4], ys[(knob / 4) % 2], 87, 279);
}

CMainWindow::CMainWindow() : CFrame(nullptr) {}

CMainWindow::~CMainWindow()
{
    tearDown();
    qDeleteAll(m_controlViews);
    m_controlViews.clear();
}

void CMainWindow::initialize()
{
    setUpFrame();

    for (int knob = 0; knob < qc::Knobs; ++knob) {
        auto* view = new CControlView(this, m_memApi);
        view->setupKnob(knob);
        view->setGeometry(panelGeometry(knob));
        view->setKnob(knob);
        m_controlViews.append(view);
        connect(view, &CControlView::selected, this, &CMainWindow::conViewSelect);
    }

    bindProxies(this);
    loadFactoryPresets();

    setUpStatus();

    const bool unitPresent = m_memApi->isDeviceOutputEnabled();
    bool reading = false;
    show();
    if (unitPresent) {
        // The window is there while the unit is waited for, so a unit that
        // never answers leaves a program the user can see and close. The
        // splash shows meanwhile but counts nothing: its minimum time runs
        // from the data request, so the unit's answer is in the snapshot
        // taken when it ends, however long the wait was.
        if (m_splashView)
            m_splashView->holdCount();
        const bool connected = connectDevice();
        if (m_startupCancelled) {
            // main shows the window once more; it closes at once.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        // The unit's settings are asked for only once it has answered.
        if (connected) {
            m_memApi->beginStartupRead();
            m_memApi->requestDeviceData();
            reading = true;
        }
        if (m_splashView)
            m_splashView->resumeCount();
        if (reading)
            watchStartupRead();
    }
    m_menuManager->setEditActionEnabled(CMenuManager::RevertAction, unitPresent);
    m_menuManager->setEditActionEnabled(CMenuManager::FactoryPresetAction, unitPresent);

    // While the unit's settings are read the editor is ready once they are in.
    if (m_splashView && !reading)
        m_splashView->editorReady();
}

void CMainWindow::loadFactoryPresets()
{
    for (CControlView* view : std::as_const(m_controlViews)) {
        view->loadFactoryPreset();
        if (m_memApi)
            m_memApi->notifyKnob(view->knob());
    }
}

void CMainWindow::sendWholeSet()
{
    if (!m_memApi)
        return;
    m_memApi->giveAllKnobs();
    for (int knob = 0; knob < qc::Knobs; ++knob) {
        m_memApi->notifyKnob(knob);
        m_memApi->sendMessage(devicePortName, qc::KnobRecord, knob);
    }
}

void CMainWindow::hideInfoView()
{
    if (m_overlay)
        m_overlay->hide();
}

void CMainWindow::endInitialize()
{
    if (m_memApi)
        m_memApi->setModified(false);
    m_initialising = false;
    setFocus(Qt::MouseFocusReason);
}

void CMainWindow::conViewSelect(int index)
{
    m_selectedKnob = index;
}

CControlView* CMainWindow::selectedView() const
{
    return m_selectedKnob >= 0 && m_selectedKnob < m_controlViews.size() ? m_controlViews.at(m_selectedKnob)
                                                                         : nullptr;
}

void CMainWindow::paintBuffer(QPainter* painter)
{
    CFrame::paintBuffer(painter);
    const QPixmap lower = storedPicture(mainWindowImage);
    painter->drawPixmap(QPoint(0, height() - lower.height()), lower);
}

// File and Edit commands.

void CMainWindow::setEditMenuEnable()
{
    if (!m_menuManager)
        return;
    CControlView* view = selectedView();
    m_menuManager->setEditActionEnabled(CMenuManager::CopyAction, view != nullptr);
    m_menuManager->setEditActionEnabled(CMenuManager::PasteAction, view && view->canPaste());
}

void CMainWindow::copy()
{
    if (CControlView* view = selectedView())
        view->copy();
}

void CMainWindow::paste()
{
    CControlView* view = selectedView();
    if (view && view->canPaste())
        view->paste();
}

void CMainWindow::revert()
{
    if (!m_memApi)
        return;
    if (showQuestion(this, TITLE_REVERT, MSG_REVERT, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_memApi->restoreInitialState();
}

void CMainWindow::factoryReset()
{
    if (!m_memApi)
        return;
    if (showQuestion(this, TITLE_FACTORY_PRESET, MSG_FACTORY_PRESET, QMessageBox::Yes | QMessageBox::No,
                     QMessageBox::No)
        != QMessageBox::Yes)
        return;
    loadFactoryPresets();
    m_memApi->giveAllKnobs();
    for (int knob = 0; knob < qc::Knobs; ++knob)
        m_memApi->sendMessage(devicePortName, qc::KnobRecord, knob);
}

/*
 * Supervises the link with a keep-alive thread and a watchdog timer that both end in
 * connectionError(). The thread only sends and emits; its errors return to the monitor as queued
 * calls. The online flag lives in the memory object, and the lost and stopped flags make start() a
 * one-time affair. Teardown halts the thread first and only then detaches from the memory, which
 * the thread reads through the monitor.
 */
#include "CConnectionMonitor.h"

#include "CConnectionTiming.h"
#include "CMemAPI.h"
#include "CMessageManager.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QTimer>
#include <QWidget>

CConnectionThread::CConnectionThread(CConnectionMonitor* monitor) : m_monitor(monitor) {}

// Destroying a QThread that still runs is fatal, and run() uses the mutex and condition held here,
// so the thread has to end first.
CConnectionThread::~CConnectionThread()
{
    stop();
}

void CConnectionThread::stop()
{
    {
        // Changing the flag under the mutex keeps the wake-up from falling between run()'s check
        // and its wait, which would cost a whole interval. Nothing sets the flag back, so a
        // stopped thread cannot send again.
        QMutexLocker lock(&m_pauseMutex);
        m_running = false;
        m_pause.wakeAll();
    }
    wait();
}

void CConnectionThread::run()
{
    if (!m_monitor)
        return;
    while (m_running) {
        if (CMemAPI* memory = m_monitor->memory()) {
            // A failed send does not end the loop; the queued connectionError() stops the thread.
            if (!memory->sendMessage(m_monitor->portName(), CMessageManager::KeepAlive, 0))
                emit m_monitor->currentThreadConnectionError();
        }
        QMutexLocker lock(&m_pauseMutex);
        QDeadlineTimer next(CConnectionTiming::keepAliveMs());
        // The deadline is fixed, so a spurious wake-up waits only for the remainder.
        while (m_running && !next.hasExpired())
            m_pause.wait(&m_pauseMutex, next);
    }
}

CConnectionMonitor::CConnectionMonitor(QObject* parent, CMemAPI* memory, const QString& portName)
    : QObject(parent), m_memory(memory), m_portName(portName), m_watchdog(new QTimer(this)),
      m_thread(new CConnectionThread(this))
{
    m_watchdog->setSingleShot(false);
    // Never early: the whole interval of silence counts before the link is lost.
    m_watchdog->setTimerType(Qt::PreciseTimer);
    m_watchdog->setInterval(CConnectionTiming::watchdogMs());
    connect(m_watchdog, &QTimer::timeout, this, &CConnectionMonitor::connectionError);
    connect(this, &CConnectionMonitor::currentThreadParamChanged, this, &CConnectionMonitor::paramChanged,
            Qt::QueuedConnection);
    connect(this, &CConnectionMonitor::currentThreadConnectionError, this, &CConnectionMonitor::connectionError,
            Qt::QueuedConnection);
    if (m_memory)
        m_memory->setConnectionObserver(this);
}

CConnectionMonitor::~CConnectionMonitor()
{
    stopSupervision();
    // The thread has no QObject parent, unlike the watchdog, so it is deleted by hand.
    delete m_thread;
    m_thread = nullptr;
    if (m_memory && m_memory->connectionObserver() == this)
        m_memory->setConnectionObserver(nullptr);
}

void CConnectionMonitor::start()
{
    if (m_stopped || m_lost)
        return;
    m_thread->start(QThread::InheritPriority);
    m_watchdog->start(CConnectionTiming::watchdogMs());
    if (m_memory && !m_memory->sendMessage(m_portName, CMessageManager::KeepAlive, 0))
        emit currentThreadConnectionError();
}

void CConnectionMonitor::stop()
{
    m_stopped = true;
    stopSupervision();
    if (m_memory && m_memory->connectionObserver() == this)
        m_memory->setConnectionObserver(nullptr);
    // Cleared only after the thread has ended, since run() fetches this pointer on every round.
    m_memory = nullptr;
}

void CConnectionMonitor::stopSupervision()
{
    m_watchdog->stop();
    if (m_thread)
        m_thread->stop();
}

void CConnectionMonitor::sendKeepMessage()
{
    if (m_memory && !m_memory->sendMessage(m_portName, CMessageManager::KeepAlive, 0))
        emit currentThreadConnectionError();
}

void CConnectionMonitor::paramChanged()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        emit currentThreadParamChanged();
        return;
    }
    // Before start, after a loss and after stop the answer means nothing.
    if (!m_watchdog->isActive())
        return;
    // Restarting a running timer begins the full interval again.
    m_watchdog->start();
    if (m_memory && !m_memory->isOnline()) {
        m_memory->setOnline(true);
        emit connected();
    }
}

void CConnectionMonitor::connectionError()
{
    // An error still queued when the editor closed.
    if (m_stopped)
        return;
    m_lost = true;
    if (m_memory) {
        if (m_memory->isOnline()) {
            m_memory->setOnline(false);
            emit disconnected();
        }
        m_memory->setOutputEnabled(m_portName, false);
    }
    // The watchdog repeats, so it must stop before the message box, or it could fire again while
    // the box is open.
    stopSupervision();
    showWarning(qobject_cast<QWidget*>(parent()), TITLE_LOST_CONNECTION, MSG_LOST_CONNECTION, QMessageBox::Ok,
                QMessageBox::Ok);
}

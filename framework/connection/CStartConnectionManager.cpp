/*
 * Repeats the connection request until the unit answers or the wait is cancelled.
 * waitForConnection() sends and waits in turn, while paramChanged() and cancel() reach it from
 * other threads through the two atomic flags. Neither flag is ever set back, so an object serves
 * one handshake. m_waitMutex guards m_loop, through which cancel() finds a running event loop.
 */
#include "CStartConnectionManager.h"

#include "CConnectionTiming.h"
#include "CMemAPI.h"
#include "CMessageManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

CStartConnectionManager::CStartConnectionManager(CMemAPI* memory, const QString& portName)
    : m_memory(memory), m_portName(portName)
{
    if (m_memory)
        m_memory->setStartManager(this);
}

CStartConnectionManager::~CStartConnectionManager()
{
    if (!m_memory)
        return;
    // The dispatch thread calls the start manager while it holds this mutex.
    QMutexLocker lock(&m_memory->mutex());
    // A newer manager may hold the slot by now; its registration must stay.
    if (m_memory->startManager() == this)
        m_memory->setStartManager(nullptr);
}

void CStartConnectionManager::paramChanged()
{
    m_running = false;
}

bool CStartConnectionManager::waitForConnection()
{
    bool result = false;
    while (m_running && !m_cancelled) {
        if (m_memory)
            result = m_memory->sendMessage(m_portName, CMessageManager::StartRequest, 0);
        // The answer does not cut the wait short: it is noticed when the
        // interval has run out.
        waitInterval(CConnectionTiming::startRequestMs());
    }
    return m_cancelled ? false : result;
}

void CStartConnectionManager::cancel()
{
    QMutexLocker lock(&m_waitMutex);
    m_cancelled = true;
    // Queued, so that a quit posted before exec() starts still takes effect; a direct call at that
    // moment would be lost.
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    m_wake.wakeAll();
}

void CStartConnectionManager::waitInterval(int ms)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        {
            QMutexLocker lock(&m_waitMutex);
            // Tested under the mutex cancel() takes: an earlier cancel is seen here, a later one
            // finds m_loop set.
            if (m_cancelled)
                return;
            m_loop = &loop;
        }
        timer.start(ms);
        // -1: the application is quitting and runs no event loop any more.
        const int result = loop.exec();
        {
            QMutexLocker lock(&m_waitMutex);
            m_loop = nullptr;
        }
        // Without the cancel, exec() would fail at once in every round and the handshake loop
        // would spin.
        if (result < 0)
            cancel();
        return;
    }
    QMutexLocker lock(&m_waitMutex);
    QDeadlineTimer deadline(ms);
    while (!m_cancelled && !deadline.hasExpired())
        m_wake.wait(&m_waitMutex, deadline);
}

// Supervision of the link to the unit. Once started, a keep-alive thread
// sends the keep-alive message at its interval and a watchdog timer, which
// every keep-alive answer restarts, runs out when the unit falls silent. A
// silent unit or a keep-alive that cannot be sent ends the link for good:
// the memory goes offline, sending is disabled, supervision stops and the
// user is told to reconnect the unit and restart the editor.
//
// Everything that touches the watchdog, the online flag, the signals and the
// message box runs on the GUI thread; answers from the dispatch thread and
// send errors from the keep-alive thread come over through two queued
// self-connections.
#pragma once

#include "CMemAPIObserver.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class CConnectionMonitor;
class CMemAPI;
class QTimer;

// Sends a keep-alive at every interval until stopped; its first goes out as
// soon as it starts.
class CConnectionThread : public QThread {
    Q_OBJECT
public:
    explicit CConnectionThread(CConnectionMonitor* monitor);
    ~CConnectionThread() override;

    // Clears the running flag, cuts the current pause short and waits for
    // the thread to end.
    void stop();
    bool isRunningFlag() const { return m_running.load(); }

protected:
    void run() override;

private:
    CConnectionMonitor* m_monitor;
    std::atomic<bool> m_running{true};
    QMutex m_pauseMutex;
    QWaitCondition m_pause;
};

class CConnectionMonitor : public QObject, public CMemAPIObserver {
    Q_OBJECT
public:
    // The parent (the main window) gets connected and disconnected; the
    // monitor registers as the memory's connection observer.
    CConnectionMonitor(QObject* parent, CMemAPI* memory, const QString& portName);
    ~CConnectionMonitor() override;

    // Keep-alive thread, watchdog and one keep-alive at once.
    void start();
    // The editor is closing: watchdog and keep-alive thread stop, and the
    // monitor lets go of the memory (no answer or error reaches it after).
    // Call it while the memory still exists.
    void stop();

    CMemAPI* memory() const { return m_memory; }
    QString portName() const { return m_portName; }
    QTimer* watchdog() const { return m_watchdog; }
    CConnectionThread* keepAliveThread() const { return m_thread; }
    bool isLost() const { return m_lost; }
    bool isStopped() const { return m_stopped; }

signals:
    void connected();
    void disconnected();
    void currentThreadParamChanged();
    void currentThreadConnectionError();

public slots:
    void sendKeepMessage();
    void connectionError();
    // A keep-alive answer, on any thread.
    void paramChanged() override;

private:
    void stopSupervision();

    CMemAPI* m_memory;
    QString m_portName;
    QTimer* m_watchdog;
    CConnectionThread* m_thread;
    bool m_lost = false;
    bool m_stopped = false;
};

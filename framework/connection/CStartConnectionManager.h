// The start-up handshake: the connection request goes to the unit once per
// interval, without a limit, until the unit's answer (handed over by
// CMemAPI::handleMessage on the MIDI dispatch thread) ends it.
//
// While it waits on the GUI thread the application's events keep flowing,
// so the user can still see and close the program; closing calls cancel(),
// which ends the wait at once.
#pragma once

#include "CMemAPIObserver.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

class CMemAPI;
class QEventLoop;

class CStartConnectionManager : public CMemAPIObserver {
public:
    // Registers as the memory's start manager.
    CStartConnectionManager(CMemAPI* memory, const QString& portName);
    // Unregisters under the memory's mutex, so a late answer reaches nobody.
    virtual ~CStartConnectionManager();

    // The unit answered.
    void paramChanged() override;

    // The handshake. True when the unit answered and the last request could
    // be sent; false when it was never sent, failed, or the wait was
    // cancelled.
    bool waitForConnection();

    // Any thread: ends the handshake without an answer.
    void cancel();

    bool isRunning() const { return m_running.load(); }
    bool isCancelled() const { return m_cancelled.load(); }
    CMemAPI* memory() const { return m_memory; }
    QString portName() const { return m_portName; }

    CStartConnectionManager(const CStartConnectionManager&) = delete;
    CStartConnectionManager& operator=(const CStartConnectionManager&) = delete;

private:
    void waitInterval(int ms);

    CMemAPI* m_memory;
    QString m_portName;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_cancelled{false};

    QMutex m_waitMutex;
    QWaitCondition m_wake;
    QEventLoop* m_loop = nullptr;
};

// Carries a binding's change notification from another thread to the GUI
// thread through a queued self-connection.
#pragma once

#include <QObject>

class CMemAPIProxy;

class CMemProxyEventObject : public QObject {
    Q_OBJECT
public:
    explicit CMemProxyEventObject(CMemAPIProxy* owner);
    ~CMemProxyEventObject() override;

    CMemAPIProxy* owner() const { return m_owner; }

signals:
    void paramUpdateSignal();

public slots:
    void paramUpdateSlot();

private:
    CMemAPIProxy* m_owner;
};

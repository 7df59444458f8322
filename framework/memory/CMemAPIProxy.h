// Binds one object, nearly always a widget, to one parameter id of a
// CMemAPI: told whenever the parameter changes, and carries the user's edits
// to the memory and, while the unit is online, to the unit.
#pragma once

#include "CMemAPIObserver.h"

#include <QString>

class CMemAPI;
class CMemProxyEventObject;

class CMemAPIProxy : public CMemAPIObserver {
public:
    CMemAPIProxy();

    // Any thread; the widget itself is only ever refreshed on the GUI thread.
    void paramChanged() override;
    virtual ~CMemAPIProxy();
    // Reads the bound value with paramValue() and shows it.
    virtual void updateFromParam() = 0;

    int controllerID() const { return m_controllerID; }
    // Re-registering under a new id is the caller's job.
    void setControllerID(int id) { m_controllerID = id; }
    CMemAPI* memAPI() const { return m_memAPI; }
    // Keeps the memory and registers with it. A binding leaves its memory
    // when it is destroyed; a memory destroyed first lets go of its bindings.
    void setMemAPI(CMemAPI* memAPI);
    QString portName() const { return m_portName; }
    void setPortName(const QString& name) { m_portName = name; }
    CMemProxyEventObject* eventObject() const { return m_eventObject; }

    void registerProxy();
    void unregisterProxy();
    int paramValue() const;
    // The user's edit: stored, and sent while online; on a failed send the
    // old value is put back and the result is false.
    bool setParamValue(int value);

    CMemAPIProxy(const CMemAPIProxy&) = delete;
    CMemAPIProxy& operator=(const CMemAPIProxy&) = delete;

private:
    friend class CMemAPI;
    // The memory is going: nothing of it is touched from now on.
    void memAPIDestroyed() { m_memAPI = nullptr; }

    int m_controllerID = 0;
    CMemAPI* m_memAPI = nullptr;
    QString m_portName;
    CMemProxyEventObject* m_eventObject;
};

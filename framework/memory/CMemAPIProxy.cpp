/*
 * Joins a bound object to one parameter id of the memory, in both directions. Edits pass through
 * setParamValue into the memory and, while online, out as a message; changes come back through
 * paramChanged, which refreshes on the GUI thread or hands itself over to it through the event
 * object. setMemAPI registers under the id held at that moment, so the id has to be set first.
 */
#include "CMemAPIProxy.h"

#include "CMemAPI.h"
#include "CMemProxyEventObject.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

CMemAPIProxy::CMemAPIProxy() : m_eventObject(new CMemProxyEventObject(this)) {}

CMemAPIProxy::~CMemAPIProxy()
{
    // Unregistered first: a notification from the dispatch thread that is
    // under way ends before the binding goes (the memory's mutex), and none
    // starts after. Queued notifications die with the event object.
    if (m_memAPI)
        m_memAPI->detachProxy(this);
    delete m_eventObject;
}

void CMemAPIProxy::setMemAPI(CMemAPI* memAPI)
{
    if (m_memAPI && m_memAPI != memAPI)
        m_memAPI->detachProxy(this);
    m_memAPI = memAPI;
    if (m_memAPI) {
        m_memAPI->attachProxy(this);
        m_memAPI->addProxy(m_controllerID, this);
    }
}

void CMemAPIProxy::registerProxy()
{
    if (m_memAPI)
        m_memAPI->addProxy(m_controllerID, this);
}

void CMemAPIProxy::unregisterProxy()
{
    if (m_memAPI)
        m_memAPI->removeProxy(m_controllerID, this);
}

int CMemAPIProxy::paramValue() const
{
    return m_memAPI ? m_memAPI->getParameter(m_controllerID) : 0;
}

bool CMemAPIProxy::setParamValue(int value)
{
    if (!m_memAPI)
        return true;
    const int old = m_memAPI->getParameter(m_controllerID);
    if (value == old)
        return true;
    // Id 0 is the unset default: the edit is neither stored nor sent, yet counts as done.
    if (m_controllerID == 0)
        return true;
    m_memAPI->setParameter(m_controllerID, value);
    if (!m_memAPI->isOnline())
        return true;
    // The call passes the id, not the value, so the value is stored beforehand. If 64 was edited
    // to 70 and the send fails, 64 goes back.
    if (!m_memAPI->sendMessage(m_portName, 3, m_controllerID)) {
        m_memAPI->setParameter(m_controllerID, old);
        return false;
    }
    return true;
}

void CMemAPIProxy::paramChanged()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        updateFromParam();
        if (qobject_cast<QApplication*>(app)) {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        }
        return;
    }
    // The queued slot calls paramChanged again, this time on the GUI thread, where the branch
    // above refreshes.
    emit m_eventObject->paramUpdateSignal();
}

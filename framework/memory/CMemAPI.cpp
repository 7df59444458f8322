/*
 * Connects MIDI ports, message coding, the parameter store and the bindings that show parameters.
 * Incoming bytes pass from receiveMessage to handleMessage, which alerts an observer; outgoing
 * messages are built in sendMessage and handed to a port. A parameter write goes to the parameter
 * manager first and then to the bindings registered under its id. m_mutex guards bindings and
 * observers, m_portsMutex the port maps. The managers and the port list may be null, in which case
 * calls fail or return neutral values.
 */
#include "CMemAPI.h"

#include "CMIDIInput_Win.h"
#include "CMIDIOutput_Win.h"
#include "CMIDIPort.h"
#include "CMemAPIObserver.h"
#include "CMemAPIProxy.h"
#include "CMessageManager.h"
#include "CParamManager.h"

#include <QMutexLocker>

#include <memory>

CMemAPI::CMemAPI() = default;

CMemAPI::~CMemAPI()
{
    // The product has closed its ports by now; the objects are ours.
    qDeleteAll(m_inputPorts);
    qDeleteAll(m_outputPorts);
    // Bindings that outlive the memory (the window's widgets go after it)
    // must not reach back into it.
    QMutexLocker lock(&m_mutex);
    // Walks the set itself, not a copy, so memAPIDestroyed must not call detachProxy.
    for (CMemAPIProxy* proxy : std::as_const(m_attached))
        proxy->memAPIDestroyed();
    m_attached.clear();
    m_proxies.clear();
}

bool CMemAPI::receiveMessage(const uchar* data, int length)
{
    CMessageManager* manager = m_messageManager;
    // False covers three cases alike: no message manager, bytes that do not parse, and a message
    // that nobody handled.
    if (!manager)
        return false;
    int type = 0;
    QVariantMap map;
    if (!manager->parseMessage(data, length, &type, &map))
        return false;
    return handleMessage(type, map);
}

void CMemAPI::setParameter(int id, int value)
{
    // Id 0 stands for "no parameter" here and in the binding registration.
    if (id == 0 || !m_paramManager)
        return;
    m_paramManager->setParameter(id, value);
    // Comes after the store, so a binding that reads the parameter back gets the new value. It
    // also runs when the value did not change.
    notifyProxies(id);
}

int CMemAPI::getParameter(int id)
{
    // Without a manager the answer is 0, which a caller cannot tell from a stored 0.
    return m_paramManager ? m_paramManager->parameter(id) : 0;
}

bool CMemAPI::sendMessage(const QString& portName, int type, int arg)
{
    CMIDIOutput* port = outputPort(portName);
    if (!port)
        return false;
    CMessageManager* manager = m_messageManager;
    if (!manager)
        return false;
    QVariantMap data;
    prepareMessageData(type, arg, data);   // an incomplete map fails the build
    int size = manager->messageSize(type);
    // Stops before the cast below, where a negative size would turn into a huge allocation.
    if (size <= 0)
        return false;
    std::unique_ptr<uchar[]> buffer(new uchar[size_t(size)]);
    // The size goes in by address, so buildMessage can adjust it; send uses the value left there.
    bool ok = manager->buildMessage(type, data, buffer.get(), &size);
    if (ok)
        ok = port->send(buffer.get(), size);
    return ok;
}

bool CMemAPI::prepareMessageData(int type, int arg, QVariantMap& data)
{
    Q_UNUSED(arg);
    Q_UNUSED(data);
    // Adds nothing to the map and only tells whether the type lies between the two enumerators,
    // both included. Message types handled here must stay inside that range.
    return type >= CMessageManager::StartRequest && type <= CMessageManager::Closing;
}

bool CMemAPI::handleMessage(int type, const QVariantMap& data)
{
    Q_UNUSED(data);
    // Held so an observer cannot unregister and go away during the call.
    QMutexLocker lock(&m_mutex);
    switch (type) {
    case CMessageManager::StartRequest:
        if (!m_startManager)
            return false;
        // The observer runs on the calling thread with the mutex held, so it should return quickly
        // and not wait for a thread that needs this object.
        m_startManager->paramChanged();
        return true;
    case CMessageManager::KeepAlive:
        if (!m_connectionObserver)
            return false;
        m_connectionObserver->paramChanged();
        return true;
    // Accepted without telling anyone, so the caller does not take it for an unknown message.
    case CMessageManager::Closing:
        return true;
    default:
        return false;
    }
}

QVariantMap CMemAPI::parameterMap() const
{
    return m_paramManager ? m_paramManager->parameterMap() : QVariantMap();
}

void CMemAPI::setParameterMap(const QVariantMap& map)
{
    if (m_paramManager)
        m_paramManager->setParameterMap(map);
}

void CMemAPI::setModified(bool modified)
{
    if (m_paramManager)
        m_paramManager->setModified(modified);
}

bool CMemAPI::isModified() const
{
    return m_paramManager && m_paramManager->isModified();
}

void CMemAPI::lock()
{
    // The same mutex that guards the bindings and observers: while it is held, notifications and
    // registrations on other threads wait. Each call needs a matching unlock().
    m_mutex.lock();
}

void CMemAPI::unlock()
{
    m_mutex.unlock();
}

void CMemAPI::addProxy(int id, CMemAPIProxy* proxy)
{
    if (id == 0)
        return;
    QMutexLocker lock(&m_mutex);
    // A binding added twice under one id is listed twice and told twice; removal takes out both
    // entries.
    m_proxies[id].append(proxy);
}

void CMemAPI::attachProxy(CMemAPIProxy* proxy)
{
    QMutexLocker lock(&m_mutex);
    // Attaching is separate from registering under an id: it only ensures that the proxy hears of
    // this object's destruction.
    m_attached.insert(proxy);
}

void CMemAPI::detachProxy(CMemAPIProxy* proxy)
{
    QMutexLocker lock(&m_mutex);
    m_attached.remove(proxy);
    for (auto it = m_proxies.begin(); it != m_proxies.end();) {
        it->removeAll(proxy);
        // erase() already returns the next entry, so the iterator advances only when the list
        // stays. Dropping empty lists keeps the map to ids that have bindings.
        it = it->isEmpty() ? m_proxies.erase(it) : std::next(it);
    }
}

void CMemAPI::removeProxy(int id, CMemAPIProxy* proxy)
{
    if (id == 0)
        return;
    QMutexLocker lock(&m_mutex);
    auto it = m_proxies.find(id);
    if (it == m_proxies.end())
        return;
    it->removeAll(proxy);
    if (it->isEmpty())
        m_proxies.erase(it);
}

void CMemAPI::notifyProxies(int id)
{
    // The mutex stays held while the bindings are told, so a binding that
    // unregisters on another thread waits until its call is over. The copy
    // lets a binding unregister itself from inside the call.
    QMutexLocker lock(&m_mutex);
    // Telling a binding that unregisters itself works only if the same thread may lock m_mutex
    // again.
    const QList<CMemAPIProxy*> list = m_proxies.value(id);
    for (CMemAPIProxy* proxy : list)
        proxy->paramChanged();
}

QList<CMemAPIProxy*> CMemAPI::proxies(int id) const
{
    QMutexLocker lock(&m_mutex);
    // The caller gets a copy of the list, but the lock ends here and does not keep the bindings
    // themselves alive.
    return m_proxies.value(id);
}

int CMemAPI::inputIndex(const QString& name) const
{
    // -1 also stands for a missing port list, so callers need just one test for a negative index.
    return m_portList ? m_portList->findInputIndex(name) : -1;
}

int CMemAPI::outputIndex(const QString& name) const
{
    return m_portList ? m_portList->findOutputIndex(name) : -1;
}

bool CMemAPI::openInputPort(const QString& name)
{
    const int index = inputIndex(name);
    if (index < 0)
        return false;
    CMIDIInput* port = nullptr;
    {
        // Lookup and creation share one lock, so two threads cannot create two objects for one
        // index. The lock ends before open(), so other lookups do not wait for the device.
        QMutexLocker lock(&m_portsMutex);
        port = m_inputPorts.value(index);
        if (!port) {
            port = new CMIDIInput_Win;
            // The key is the position in the port list, not the name; a name leads back to its
            // object only while that position stays the same.
            m_inputPorts.insert(index, port);
            port->initialize();
            // Set before the port opens, so the first message already has a receiver.
            port->setReceiver(this);
        }
    }
    if (!port->open(index)) {
        // The closed object stays in the map, and a later attempt uses it again.
        port->close();
        return false;
    }
    return true;
}

bool CMemAPI::openOutputPort(const QString& name)
{
    const int index = outputIndex(name);
    if (index < 0)
        return false;
    CMIDIOutput* port = nullptr;
    {
        QMutexLocker lock(&m_portsMutex);
        port = m_outputPorts.value(index);
        if (!port) {
            port = new CMIDIOutput_Win;
            m_outputPorts.insert(index, port);
            port->initialize();
        }
    }
    if (!port->open(index)) {
        port->close();
        return false;
    }
    return true;
}

CMIDIInput* CMemAPI::inputPort(const QString& name) const
{
    const int index = inputIndex(name);
    if (index < 0)
        return nullptr;
    QMutexLocker lock(&m_portsMutex);
    // Null if the name is unknown or was never opened. A port that was closed is still returned,
    // so a non-null result does not mean it is open.
    return m_inputPorts.value(index);
}

CMIDIOutput* CMemAPI::outputPort(const QString& name) const
{
    const int index = outputIndex(name);
    if (index < 0)
        return nullptr;
    QMutexLocker lock(&m_portsMutex);
    return m_outputPorts.value(index);
}

void CMemAPI::closeInputPort(const QString& name)
{
    if (CMIDIInput* port = inputPort(name))
        port->close();
}

void CMemAPI::closeOutputPort(const QString& name)
{
    // Only closes the port; the object remains until the destructor deletes it.
    if (CMIDIOutput* port = outputPort(name))
        port->close();
}

bool CMemAPI::isOutputEnabled(const QString& name) const
{
    CMIDIOutput* port = outputPort(name);
    // An output without a port object counts as disabled.
    return port && port->isEnabled();
}

void CMemAPI::setOutputEnabled(const QString& name, bool enabled)
{
    if (CMIDIOutput* port = outputPort(name))
        port->setEnabled(enabled);
}

CMemAPIObserver* CMemAPI::startManager() const
{
    QMutexLocker lock(&m_mutex);
    return m_startManager;
}

void CMemAPI::setStartManager(CMemAPIObserver* observer)
{
    QMutexLocker lock(&m_mutex);
    // Waits for a running handleMessage on another thread. After a call with null returns, the old
    // observer gets no further calls from there and can be deleted.
    m_startManager = observer;
}

CMemAPIObserver* CMemAPI::connectionObserver() const
{
    QMutexLocker lock(&m_mutex);
    return m_connectionObserver;
}

void CMemAPI::setConnectionObserver(CMemAPIObserver* observer)
{
    QMutexLocker lock(&m_mutex);
    m_connectionObserver = observer;
}

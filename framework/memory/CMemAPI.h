// The editor's parameter memory and its link to the unit: the current
// parameter set, the bindings registered per parameter id, the open MIDI
// ports, the product's message manager and the online flag. Products derive
// their own memory and override the message operations.
#pragma once

#include "CMIDITransportObserver.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>

class CMemAPIObserver;
class CMemAPIProxy;
class CMessageManager;
class CMIDIInput;
class CMIDIOutput;
class CMIDIPort;
class CParamManager;

class CMemAPI : public CMIDITransportObserver {
public:
    CMemAPI();

    // The receive path: parse one message from the unit and act on it. Runs
    // on the MIDI dispatch thread.
    bool receiveMessage(const uchar* data, int length) override;
    virtual ~CMemAPI();
    virtual void setParameter(int id, int value);
    virtual int getParameter(int id);
    // The send path: build the message of `type` for `arg` and send it.
    virtual bool sendMessage(const QString& portName, int type, int arg);
    virtual bool prepareMessageData(int type, int arg, QVariantMap& data);
    virtual bool handleMessage(int type, const QVariantMap& data);

    // Parameters.
    QVariantMap parameterMap() const;
    void setParameterMap(const QVariantMap& map);
    void setModified(bool modified);
    bool isModified() const;
    void lock();
    void unlock();
    QRecursiveMutex& mutex() { return m_mutex; }

    // Bindings.
    void addProxy(int id, CMemAPIProxy* proxy);
    void removeProxy(int id, CMemAPIProxy* proxy);
    void notifyProxies(int id);
    QList<CMemAPIProxy*> proxies(int id) const;
    // Every binding that was given this memory, registered under an id or
    // not: told when the memory goes. detachProxy also unregisters it under
    // every id.
    void attachProxy(CMemAPIProxy* proxy);
    void detachProxy(CMemAPIProxy* proxy);

    // Ports, by name through the port list.
    bool openInputPort(const QString& name);
    bool openOutputPort(const QString& name);
    CMIDIInput* inputPort(const QString& name) const;
    CMIDIOutput* outputPort(const QString& name) const;
    void closeInputPort(const QString& name);
    void closeOutputPort(const QString& name);
    bool isOutputEnabled(const QString& name) const;
    void setOutputEnabled(const QString& name, bool enabled);

    // What the product sets up (not owned).
    CParamManager* paramManager() const { return m_paramManager; }
    void setParamManager(CParamManager* manager) { m_paramManager = manager; }
    CMessageManager* messageManager() const { return m_messageManager; }
    void setMessageManager(CMessageManager* manager) { m_messageManager = manager; }
    CMIDIPort* portList() const { return m_portList; }
    void setPortList(CMIDIPort* ports) { m_portList = ports; }

    // The start-up handshake and the connection monitor register here.
    CMemAPIObserver* startManager() const;
    void setStartManager(CMemAPIObserver* observer);
    CMemAPIObserver* connectionObserver() const;
    void setConnectionObserver(CMemAPIObserver* observer);

    bool isOnline() const { return m_online.load(); }
    void setOnline(bool online) { m_online.store(online); }

    CMemAPI(const CMemAPI&) = delete;
    CMemAPI& operator=(const CMemAPI&) = delete;

protected:
    CParamManager* m_paramManager = nullptr;
    QMap<int, QList<CMemAPIProxy*>> m_proxies;
    QSet<CMemAPIProxy*> m_attached;
    QMap<int, CMIDIInput*> m_inputPorts;
    QMap<int, CMIDIOutput*> m_outputPorts;
    CMessageManager* m_messageManager = nullptr;
    mutable QRecursiveMutex m_mutex;
    CMemAPIObserver* m_startManager = nullptr;
    CMemAPIObserver* m_connectionObserver = nullptr;
    CMIDIPort* m_portList = nullptr;
    std::atomic<bool> m_online{false};

private:
    int inputIndex(const QString& name) const;
    int outputIndex(const QString& name) const;

    // Guards the two port maps: senders look ports up from several threads.
    mutable QMutex m_portsMutex;
};

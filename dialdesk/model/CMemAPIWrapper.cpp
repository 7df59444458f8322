/*
 * Holds the knob settings, positions and clipboard, and moves them between the program and the
 * unit. On the way out, sendMessage lets a knob's record through and prepareMessageData supplies
 * the map it is built from. On the way in, handleMessage stores a parsed map under the mutex and
 * notifies the bound proxies. m_startupRead steers both directions: which records may go out,
 * which late answers are dropped and which knobs a revert touches. Until initialize has run, reads
 * give 0 and writes are ignored.
 */
#include "CMemAPIWrapper.h"

#include "CMIDIOutput.h"
#include "CMIDIPortWrapper.h"
#include "CMessageManagerWrapper.h"
#include "CParamManagerWrapper.h"
#include "productconstants.h"

#include <QMutexLocker>

#include <memory>

CMemAPIWrapper::CMemAPIWrapper() = default;

CMemAPIWrapper::~CMemAPIWrapper()
{
    // Closing the input stops its dispatch thread, so nothing from the unit
    // reaches the managers deleted below.
    if (m_portList) {
        closeInputPort(devicePortName);
        closeOutputPort(devicePortName);
    }
    // The pointers are cleared as well as deleted because the base class destructor still runs
    // after this body and must not meet a freed object.
    delete m_messageManager;
    m_messageManager = nullptr;
    delete m_portList;
    m_portList = nullptr;
    delete m_knobClipboard;
    m_knobClipboard = nullptr;
    delete m_knobValues;
    m_knobValues = nullptr;
    delete m_paramManager;
    m_paramManager = nullptr;
}

void CMemAPIWrapper::initialize()
{
    // Each object is made only when absent, so a second call keeps the stored values and just
    // opens the ports again.
    if (!m_messageManager)
        m_messageManager = new CMessageManagerWrapper;
    if (!m_paramManager)
        m_paramManager = new CParamManagerWrapper;
    // The stores exist before the input opens: the unit may speak at once.
    if (!m_knobClipboard)
        m_knobClipboard = new CParamManager;
    if (!m_knobValues)
        m_knobValues = new CParamManager;
    if (!m_portList) {
        CMIDIPortWrapper* ports = new CMIDIPortWrapper;
        ports->updateInputPorts();
        ports->updateOutputPorts();
        m_portList = ports;
    }
    openInputPort(devicePortName);
    openOutputPort(devicePortName);
}

bool CMemAPIWrapper::isDeviceOutputEnabled() const
{
    return m_portList && isOutputEnabled(devicePortName);
}

CParamManagerWrapper* CMemAPIWrapper::knobParams() const
{
    return dynamic_cast<CParamManagerWrapper*>(m_paramManager);
}

void CMemAPIWrapper::setParameter(int id, int value)
{
    if (!qc::isSettingId(id))
        return;
    if (CParamManagerWrapper* params = knobParams())
        params->setParam(qc::knobOf(id), id, value);
}

int CMemAPIWrapper::getParameter(int id)
{
    if (!qc::isSettingId(id))
        return 0;
    CParamManagerWrapper* params = knobParams();
    return params ? params->param(qc::knobOf(id), id) : 0;
}

void CMemAPIWrapper::setParam(int knob, int id, int value)
{
    // Only id 0 is refused here, so the caller must pass a knob that fits the id; setParameter
    // derives it instead, for example knob 3 from 1203.
    if (id == 0)
        return;
    if (CParamManagerWrapper* params = knobParams())
        params->setParam(knob, id, value);
}

void CMemAPIWrapper::setKnobValue(int id, int value)
{
    if (id == 0 || !m_knobValues)
        return;
    m_knobValues->setParameter(id, value);
}

int CMemAPIWrapper::knobValue(int id) const
{
    if (id == 0 || !m_knobValues)
        return 0;
    return m_knobValues->parameter(id);
}

bool CMemAPIWrapper::sendMessage(const QString& portName, int type, int arg)
{
    // The arg is checked before knobOf, so a window button's id is not taken for a knob. Sending a
    // knob the unit never gave would overwrite its real settings with whatever the model holds.
    if (type == qc::KnobRecord && (qc::isKnob(arg) || qc::isSettingId(arg))
        && m_startupRead.isUnknown(qc::knobOf(arg)))
        return true;
    return CMemAPI::sendMessage(portName, type, arg);
}

bool CMemAPIWrapper::prepareMessageData(int type, int arg, QVariantMap& data)
{
    if (type != qc::KnobRecord)
        return CMemAPI::prepareMessageData(type, arg, data);
    // A bare knob (the main window, revert) or one of its setting ids (a
    // binding); a window button's id names no knob.
    if (!qc::isKnob(arg) && !qc::isSettingId(arg))
        return false;
    // The map gets one entry, the knob number, holding that knob's settings by id. Without a
    // parameter manager nothing is added, and buildKnobMessage refuses an empty map.
    fillKnobData(qc::knobOf(arg), &data);
    return true;
}

bool CMemAPIWrapper::handleMessage(int type, const QVariantMap& data)
{
    switch (type) {
    case qc::KnobRecord: {
        // One that was still owed when the start-up read ended is older
        // than what was sent since.
        bool ok = false;
        // firstKey needs a map that is not empty; otherwise ok stays false, the start-up check is
        // skipped and applyKnobData finds nothing to store. One key is enough, as parseKnobMessage
        // puts a single knob in each map.
        const int knob = data.isEmpty() ? -1 : data.firstKey().toInt(&ok);
        if (ok && !m_startupRead.answered(knob))
            return true;
        applyKnobData(data);
        return true;
    }
    case qc::KnobValueReport:
        applyKnobValues(data);
        return true;
    default:
        return CMemAPI::handleMessage(type, data);
    }
}

void CMemAPIWrapper::notifyKnob(int knob)
{
    CParamManagerWrapper* params = knobParams();
    if (!params)
        return;
    const QVariantMap map = params->knobData(knob);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        notifyProxies(it.key().toInt());
}

void CMemAPIWrapper::fillKnobData(int knob, QVariantMap* data) const
{
    CParamManagerWrapper* params = knobParams();
    if (!data || !params)
        return;
    data->insert(CParamManager::key(knob), params->knobData(knob));
}

void CMemAPIWrapper::applyKnobData(const QVariantMap& data)
{
    CParamManagerWrapper* params = knobParams();
    if (!params)
        return;
    QMutexLocker lock(&m_mutex);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        bool ok = false;
        const int knob = it.key().toInt(&ok);
        if (!ok || !qc::isKnob(knob))
            continue;
        params->setKnobData(knob, it.value().toMap());
        // The mutex is still held here, so nothing that a notification runs may wait for a thread
        // that needs it.
        notifyKnob(knob);
    }
}

void CMemAPIWrapper::applyKnobValues(const QVariantMap& data)
{
    if (!m_knobValues)
        return;
    QMutexLocker lock(&m_mutex);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        bool ok = false;
        // Keys here are position ids, 1000 to 1007, where applyKnobData takes bare knob numbers.
        const int id = it.key().toInt(&ok);
        if (!ok || !qc::isKnobValueId(id))
            continue;
        m_knobValues->setParameter(id, it.value().toInt());
        notifyProxies(id);
    }
}

bool CMemAPIWrapper::requestDeviceData()
{
    CMIDIOutput* port = outputPort(devicePortName);
    auto* manager = dynamic_cast<CMessageManagerWrapper*>(m_messageManager);
    if (!port || !manager)
        return false;
    // Marked before the send because the records arrive on the dispatch thread and may come before
    // send returns.
    for (int knob = 0; knob < qc::Knobs; ++knob)
        m_startupRead.requested(knob);
    int size = manager->messageSize(qc::DataRequest);
    std::unique_ptr<uchar[]> buffer(new uchar[size_t(size)]);
    return manager->buildDataRequest(buffer.get(), &size) && port->send(buffer.get(), size);
}

void CMemAPIWrapper::copyKnob(int knob)
{
    CParamManagerWrapper* params = knobParams();
    if (m_knobClipboard && params)
        m_knobClipboard->setParameterMap(params->knobData(knob));
}

bool CMemAPIWrapper::hasCopiedKnob() const
{
    return m_knobClipboard && !m_knobClipboard->parameterMap().isEmpty();
}

bool CMemAPIWrapper::pasteKnob(int knob)
{
    CParamManagerWrapper* params = knobParams();
    if (!params || !qc::isKnob(knob) || !hasCopiedKnob())
        return false;
    // The clipboard still carries the source knob's ids: knob 2, copied as 1102 to 1502, lands on
    // knob 5 as 1105 to 1505.
    params->setKnobData(knob, m_knobClipboard->parameterMap());
    // Has to precede sendMessage, which withholds the record of a knob still counted as unknown.
    m_startupRead.give(knob);
    notifyKnob(knob);
    return sendMessage(devicePortName, qc::KnobRecord, knob);
}

void CMemAPIWrapper::backupInitialState()
{
    m_initialState = parameterMap();
}

void CMemAPIWrapper::restoreInitialState()
{
    if (!m_startupRead.hasUnread()) {
        setParameterMap(m_initialState);
    } else if (CParamManagerWrapper* params = knobParams()) {
        // Only the knobs the unit gave go back; the others stay as they
        // are, in the model and in the unit.
        QMutexLocker lock(&m_mutex);
        for (int knob = 0; knob < qc::Knobs; ++knob) {
            if (!m_startupRead.isUnread(knob))
                params->setKnobData(knob, m_initialState.value(CParamManager::key(knob)).toMap());
        }
    }
    // Runs after the lock above is released. With knob 6 unread, all eight knobs are notified but
    // no record of knob 6 is sent.
    for (int knob = 0; knob < qc::Knobs; ++knob) {
        notifyKnob(knob);
        if (!m_startupRead.isUnread(knob))
            sendMessage(devicePortName, qc::KnobRecord, knob);
    }
}

void CMemAPIWrapper::beginStartupRead()
{
    QList<int> knobs;
    for (int knob = 0; knob < qc::Knobs; ++knob)
        knobs.append(knob);
    m_startupRead.begin(knobs);
}

// With nothing missing this succeeds without any traffic; a single missing knob repeats the
// request for all eight.
bool CMemAPIWrapper::requestMissing()
{
    // The unit answers the one request with all eight records.
    return m_startupRead.missing().isEmpty() || requestDeviceData();
}

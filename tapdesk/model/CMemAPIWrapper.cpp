#include "CMemAPIWrapper.h"

#include "CMIDIOutput.h"
#include "CMIDIPortWrapper.h"
#include "CMessageManagerWrapper.h"
#include "CParamManager.h"
#include "CParamManagerWrapper.h"
#include "productconstants.h"

#include <QMutexLocker>

#include <iterator>
#include <memory>

namespace {

constexpr int FactoryDrumNotes[CMemAPIWrapper::Pads] = {35, 36, 38, 40, 39, 44, 42, 46,
                                                        41, 45, 47, 48, 51, 55, 49, 56};
constexpr int FactoryRowVelocities[4] = {31, 63, 95, 127};

int lastValue(const QVariantMap& map)
{
    return map.isEmpty() ? 0 : std::prev(map.cend()).value().toInt();
}

int lastKey(const QVariantMap& map)
{
    return map.isEmpty() ? 0 : std::prev(map.cend()).key().toInt();
}

} // namespace

int CMemAPIWrapper::factoryNormalNote(int bank, int pad)
{
    if (pad < 0 || pad >= Pads)
        return 0;
    if (bank == 0)
        return FactoryDrumNotes[pad];
    return 4 + 16 * (bank - 1) + pad;
}

int CMemAPIWrapper::factoryVelocity(int pad)
{
    return pad >= 0 && pad < Pads ? FactoryRowVelocities[pad / 4] : 0;
}

int CMemAPIWrapper::factoryLineNote(int bank, int line)
{
    return 35 + 4 * bank + line;
}

bool CMemAPIWrapper::isParamOfMode(int mode, int id)
{
    if (mode == NormalMode)
        return id >= NormalNoteId && id < NormalNoteId + Pads;
    if (mode == FourVeloMode)
        return (id >= FourVeloVelocityId && id < FourVeloVelocityId + Pads)
               || (id >= LineNoteId && id < LineNoteId + Lines) || id == EditTypeId;
    return false;
}

CMemAPIWrapper::CMemAPIWrapper() = default;

CMemAPIWrapper::~CMemAPIWrapper()
{
    // Closing the input stops its dispatch thread, so nothing from the unit
    // reaches the managers deleted below.
    if (m_portList) {
        closeInputPort(devicePortName);
        closeOutputPort(devicePortName);
    }
    delete m_messageManager;
    m_messageManager = nullptr;
    delete m_portList;
    m_portList = nullptr;
    delete m_bankClipboard;
    m_bankClipboard = nullptr;
    delete m_curveStore;
    m_curveStore = nullptr;
    delete m_paramManager;
    m_paramManager = nullptr;
}

void CMemAPIWrapper::initialize()
{
    if (!m_messageManager)
        m_messageManager = new CMessageManagerWrapper;
    if (!m_paramManager)
        m_paramManager = new CParamManagerWrapper;
    // The stores exist before the input opens: the unit may speak at once.
    if (!m_bankClipboard)
        m_bankClipboard = new CParamManager;
    if (!m_curveStore)
        m_curveStore = new CParamManager;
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
    return isOutputEnabled(devicePortName);
}

bool CMemAPIWrapper::sendMessage(const QString& portName, int type, int id)
{
    if (type == CMessageManager::ParameterChange) {
        switch (id / 100 * 100) {
        case NormalNoteId:
            type = CMessageManagerWrapper::NormalNote;
            break;
        case LineNoteId:
            type = CMessageManagerWrapper::LineNote;
            break;
        case FourVeloVelocityId:
            type = CMessageManagerWrapper::PadVelocity;
            break;
        case EditTypeId:
            type = CMessageManagerWrapper::EditType;
            break;
        default:
            break;   // no message of its own: the send fails
        }
    }
    switch (type) {
    case CMessageManagerWrapper::NormalNote:
    case CMessageManagerWrapper::LineNote:
    case CMessageManagerWrapper::PadVelocity:
    case CMessageManagerWrapper::EditType:
    case CMessageManagerWrapper::EditTypeAllBanks:
        if (!isParamOfMode(currentMode(), id))
            return false;
        break;
    default:
        break;
    }
    if (withholds(type))
        return true;
    return CMemAPI::sendMessage(portName, type, id);
}

bool CMemAPIWrapper::prepareMessageData(int type, int id, QVariantMap& data)
{
    switch (type) {
    case CMessageManager::StartRequest:
    case CMessageManager::KeepAlive:
    case CMessageManager::Closing:
        return true;
    case CMessageManagerWrapper::NormalBank:
    case CMessageManagerWrapper::FourVeloBank:
        fillBankData(data);
        return true;
    case CMessageManagerWrapper::AllBanks:
        fillAllBanks(data);
        return true;
    case CMessageManagerWrapper::NormalNote:
    case CMessageManagerWrapper::LineNote:
    case CMessageManagerWrapper::PadVelocity:
    case CMessageManagerWrapper::EditType:
        fillParamData(id, data);
        return true;
    case CMessageManagerWrapper::EditTypeAllBanks:
        fillParamAllBanks(id, data);
        return true;
    case CMessageManagerWrapper::CurrentState:
        fillCurrentState(data);
        return true;
    default:
        return false;
    }
}

bool CMemAPIWrapper::handleMessage(int type, const QVariantMap& data)
{
    switch (type) {
    case CMessageManagerWrapper::NormalBank:
    case CMessageManagerWrapper::FourVeloBank: {
        // A bank comes only as an answer: one that was still owed when the
        // start-up read ended is older than what was sent since.
        const int mode = data.isEmpty() ? -1 : data.firstKey().toInt();
        const QVariantMap banks = data.value(CParamManager::key(mode)).toMap();
        const int bank = banks.isEmpty() ? -1 : banks.firstKey().toInt();
        if (!m_startupRead.answered(bankItem(mode, bank)))
            return true;
        applyBankData(data);
        return true;
    }
    case CMessageManagerWrapper::NormalNote:
    case CMessageManagerWrapper::LineNote:
    case CMessageManagerWrapper::PadVelocity:
    case CMessageManagerWrapper::EditType:
        applyParamData(data);
        return true;
    case CMessageManagerWrapper::CurrentState:
        if (!m_startupRead.answered(StateItem))
            return true;
        applyCurrentState(data);
        return true;
    default:
        return CMemAPI::handleMessage(type, data);
    }
}

bool CMemAPIWrapper::requestBank(int mode, int bank)
{
    CMIDIOutput* port = outputPort(devicePortName);
    auto* manager = dynamic_cast<CMessageManagerWrapper*>(m_messageManager);
    if (!port || !manager)
        return false;
    m_startupRead.requested(bankItem(mode, bank));
    int size = manager->messageSize(CMessageManagerWrapper::BankRequest);
    std::unique_ptr<uchar[]> buffer(new uchar[size_t(size)]);
    return manager->buildBankRequest(mode, bank, buffer.get(), &size) && port->send(buffer.get(), size);
}

bool CMemAPIWrapper::requestCurrentState()
{
    CMIDIOutput* port = outputPort(devicePortName);
    auto* manager = dynamic_cast<CMessageManagerWrapper*>(m_messageManager);
    if (!port || !manager)
        return false;
    m_startupRead.requested(StateItem);
    int size = manager->messageSize(CMessageManagerWrapper::CurrentStateRequest);
    std::unique_ptr<uchar[]> buffer(new uchar[size_t(size)]);
    return manager->buildCurrentStateRequest(buffer.get(), &size) && port->send(buffer.get(), size);
}

bool CMemAPIWrapper::requestAllBanks(int mode)
{
    bool ok = false;
    for (int bank = 0; bank < BanksPerMode; ++bank) {
        ok = requestBank(mode, bank);
        if (!ok)
            break;
    }
    return ok;
}

bool CMemAPIWrapper::sendWholeSet()
{
    m_startupRead.giveAll();
    notifyMode();
    const bool banks = sendMessage(devicePortName, CMessageManagerWrapper::AllBanks, 0);
    const bool state = sendMessage(devicePortName, CMessageManagerWrapper::CurrentState, 0);
    return banks && state;
}

void CMemAPIWrapper::fillBankData(QVariantMap& data) const
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&params->mutex());
    data.insert(CParamManager::key(params->currentMode()),
                QVariantMap{{CParamManager::key(params->currentBank()), params->currentBankData()}});
}

void CMemAPIWrapper::fillAllBanks(QVariantMap& data) const
{
    const QVariantMap tree = parameterMap();
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        data.insert(it.key(), it.value());
}

void CMemAPIWrapper::fillParamData(int id, QVariantMap& data) const
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&params->mutex());
    const int mode = params->currentMode();
    const int bank = params->currentBank();
    const QVariantMap bankMap{{CParamManager::key(id), params->param(mode, bank, id)}};
    data.insert(CParamManager::key(mode), QVariantMap{{CParamManager::key(bank), bankMap}});
}

void CMemAPIWrapper::fillParamAllBanks(int id, QVariantMap& data) const
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    const QVariantMap banks = params->paramInAllBanks(id);
    for (auto it = banks.cbegin(); it != banks.cend(); ++it)
        data.insert(it.key(), it.value());
}

void CMemAPIWrapper::fillCurrentState(QVariantMap& data) const
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&params->mutex());
    data.insert(CParamManager::key(ModeId), params->currentMode());
    data.insert(CParamManager::key(PadId), params->currentPad());
    data.insert(CParamManager::key(NormalBankId), params->selectedBank(NormalMode, NormalBankId));
    data.insert(CParamManager::key(FourVeloBankId), params->selectedBank(FourVeloMode, FourVeloBankId));
    data.insert(CParamManager::key(CurveId), currentCurve());
}

void CMemAPIWrapper::applyBankData(const QVariantMap& data)
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&m_mutex);
    for (auto mode = data.cbegin(); mode != data.cend(); ++mode) {
        const QVariantMap banks = mode.value().toMap();
        for (auto bank = banks.cbegin(); bank != banks.cend(); ++bank)
            params->setBankData(mode.key().toInt(), bank.key().toInt(), bank.value().toMap());
    }
}

void CMemAPIWrapper::applyParamData(const QVariantMap& data)
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&m_mutex);
    for (auto mode = data.cbegin(); mode != data.cend(); ++mode) {
        const QVariantMap banks = mode.value().toMap();
        for (auto bank = banks.cbegin(); bank != banks.cend(); ++bank) {
            const QVariantMap ids = bank.value().toMap();
            for (auto id = ids.cbegin(); id != ids.cend(); ++id)
                params->setParam(mode.key().toInt(), bank.key().toInt(), id.key().toInt(), id.value().toInt());
        }
    }
    // The bank on screen, which need not be the one that changed.
    notifyBankParams();
}

void CMemAPIWrapper::applyCurrentState(const QVariantMap& data)
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&m_mutex);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const int value = it.value().toInt();
        switch (it.key().toInt()) {
        case ModeId:
            params->setModeSelection(ModeId, value);
            break;
        case PadId:
            params->setPadSelection(PadId, value);
            break;
        case FourVeloBankId:
            params->setBankSelection(FourVeloMode, FourVeloBankId, value);
            break;
        case NormalBankId:
            params->setBankSelection(NormalMode, NormalBankId, value);
            break;
        case CurveId:
            if (m_curveStore && (value != currentCurve() || curveId() != CurveId)) {
                m_curveStore->setParameter(CurveId, value);
                setModified(true);
            }
            break;
        default:
            break;
        }
    }
    // The mode binding refreshes the whole window.
    notifyProxies(params->currentModeId());
}

CParamManagerWrapper* CMemAPIWrapper::padParams() const
{
    return dynamic_cast<CParamManagerWrapper*>(m_paramManager);
}

void CMemAPIWrapper::setParameter(int id, int value)
{
    CParamManagerWrapper* params = padParams();
    if (!params || id == 0)
        return;
    QMutexLocker lock(&params->mutex());
    const int mode = params->currentMode();
    if (isParamOfMode(mode, id))
        params->setParam(mode, params->currentBank(), id, value);
}

int CMemAPIWrapper::getParameter(int id)
{
    CParamManagerWrapper* params = padParams();
    if (!params || id == 0)
        return 0;
    QMutexLocker lock(&params->mutex());
    return params->param(params->currentMode(), params->currentBank(), id);
}

void CMemAPIWrapper::setParam(int mode, int bank, int id, int value)
{
    if (CParamManagerWrapper* params = padParams(); params && id != 0)
        params->setParam(mode, bank, id, value);
}

int CMemAPIWrapper::param(int mode, int bank, int id) const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->param(mode, bank, id) : 0;
}

void CMemAPIWrapper::setParamInAllBanks(int id, int value)
{
    CParamManagerWrapper* params = padParams();
    if (!params || id == 0)
        return;
    QMutexLocker lock(&params->mutex());
    if (isParamOfMode(params->currentMode(), id))
        params->setParamInAllBanks(id, value);
}

int CMemAPIWrapper::currentMode() const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->currentMode() : 0;
}

int CMemAPIWrapper::currentBank() const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->currentBank() : 0;
}

int CMemAPIWrapper::currentPad() const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->currentPad() : 0;
}

void CMemAPIWrapper::setCurrentMode(int id, int value)
{
    if (CParamManagerWrapper* params = padParams(); params && id != 0)
        params->setModeSelection(id, value);
}

void CMemAPIWrapper::setCurrentBank(int id, int value)
{
    CParamManagerWrapper* params = padParams();
    if (!params || id == 0)
        return;
    QMutexLocker lock(&params->mutex());
    params->setBankSelection(params->currentMode(), id, value);
}

void CMemAPIWrapper::setCurrentBankOfMode(int mode, int id, int value)
{
    if (CParamManagerWrapper* params = padParams(); params && id != 0)
        params->setBankSelection(mode, id, value);
}

void CMemAPIWrapper::setCurrentPad(int id, int value)
{
    if (CParamManagerWrapper* params = padParams(); params && id != 0)
        params->setPadSelection(id, value);
}

int CMemAPIWrapper::currentCurve() const
{
    return m_curveStore ? lastValue(m_curveStore->parameterMap()) : 0;
}

int CMemAPIWrapper::curveId() const
{
    return m_curveStore ? lastKey(m_curveStore->parameterMap()) : 0;
}

void CMemAPIWrapper::setCurveValue(int id, int value)
{
    if (!m_curveStore)
        return;
    m_curveStore->setParameter(id, value);
    setModified(true);
}

void CMemAPIWrapper::setCurveMap(const QVariantMap& map)
{
    if (m_curveStore)
        m_curveStore->setParameterMap(map);
}

QVariantMap CMemAPIWrapper::currentModeMap() const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->modeMap() : QVariantMap();
}

QVariantMap CMemAPIWrapper::currentBankMap() const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->bankMap() : QVariantMap();
}

QVariantMap CMemAPIWrapper::currentPadMap() const
{
    CParamManagerWrapper* params = padParams();
    return params ? params->padMap() : QVariantMap();
}

QVariantMap CMemAPIWrapper::curveMap() const
{
    return m_curveStore ? m_curveStore->parameterMap() : QVariantMap();
}

void CMemAPIWrapper::copyBank()
{
    CParamManagerWrapper* params = padParams();
    if (params && m_bankClipboard)
        m_bankClipboard->setParameterMap(params->currentBankData());
}

void CMemAPIWrapper::pasteBank()
{
    CParamManagerWrapper* params = padParams();
    if (!params || !m_bankClipboard)
        return;
    QMutexLocker lock(&params->mutex());
    params->setCurrentBankData(m_bankClipboard->parameterMap());
    m_startupRead.give(bankItem(params->currentMode(), params->currentBank()));
}

void CMemAPIWrapper::backupInitialState()
{
    QMutexLocker lock(&m_mutex);
    m_initialParameters = parameterMap();
    m_initialModeSelection = currentModeMap();
    m_initialBankSelection = currentBankMap();
    m_initialPadSelection = currentPadMap();
    m_initialCurve = curveMap();
}

void CMemAPIWrapper::restoreInitialState()
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    // One update as far as the unit's data arriving meanwhile is concerned.
    QMutexLocker lock(&m_mutex);
    QMutexLocker paramsLock(&params->mutex());
    setParameterMap(m_initialParameters);
    params->setModeMap(m_initialModeSelection);
    params->setBankMap(m_initialBankSelection);
    params->setPadMap(m_initialPadSelection);
    if (m_curveStore)
        m_curveStore->setParameterMap(m_initialCurve);
}

void CMemAPIWrapper::loadFactoryData()
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    QMutexLocker lock(&m_mutex);
    QMutexLocker paramsLock(&params->mutex());
    setCurrentMode(ModeId, NormalMode);
    setCurrentPad(PadId, 0);
    for (int bank = 0; bank < BanksPerMode; ++bank) {
        for (int pad = 0; pad < Pads; ++pad)
            setParam(FourVeloMode, bank, FourVeloVelocityId + pad, factoryVelocity(pad));
        for (int line = 0; line < Lines; ++line)
            setParam(FourVeloMode, bank, LineNoteId + line, factoryLineNote(bank, line));
        setParam(FourVeloMode, bank, EditTypeId, FactoryEditType);
    }
    setCurrentBankOfMode(FourVeloMode, FourVeloBankId, FactoryFourVeloBank);
    setCurveValue(CurveId, FactoryCurve);
    for (int bank = 0; bank < BanksPerMode; ++bank) {
        for (int pad = 0; pad < Pads; ++pad)
            setParam(NormalMode, bank, NormalNoteId + pad, factoryNormalNote(bank, pad));
    }
    setCurrentBankOfMode(NormalMode, NormalBankId, FactoryNormalBank);
}

void CMemAPIWrapper::notifyMode()
{
    if (CParamManagerWrapper* params = padParams())
        notifyProxies(params->currentModeId());
}

void CMemAPIWrapper::notifyBank()
{
    if (CParamManagerWrapper* params = padParams())
        notifyProxies(params->currentBankId());
}

void CMemAPIWrapper::notifyPad()
{
    if (CParamManagerWrapper* params = padParams())
        notifyProxies(params->currentPadId());
}

void CMemAPIWrapper::notifyBankParams()
{
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    const QVariantMap bank = params->currentBankData();
    for (auto it = bank.cbegin(); it != bank.cend(); ++it)
        notifyProxies(it.key().toInt());
}

void CMemAPIWrapper::notifyCurve()
{
    const QVariantMap curve = curveMap();
    for (auto it = curve.cbegin(); it != curve.cend(); ++it)
        notifyProxies(it.key().toInt());
}

#include "CMemAPIWrapper.h"

#include "CParamManager.h"
#include "CParamManagerWrapper.h"

#include <QMutexLocker>

#include <iterator>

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

CMemAPIWrapper::CMemAPIWrapper() = default;

CMemAPIWrapper::~CMemAPIWrapper()
{
    delete m_bankClipboard;
    m_bankClipboard = nullptr;
    delete m_curveStore;
    m_curveStore = nullptr;
    delete m_paramManager;
    m_paramManager = nullptr;
}

void CMemAPIWrapper::initialize()
{
    if (!m_paramManager)
        m_paramManager = new CParamManagerWrapper;
    if (!m_bankClipboard)
        m_bankClipboard = new CParamManager;
    if (!m_curveStore)
        m_curveStore = new CParamManager;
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
    params->setParam(params->currentMode(), params->currentBank(), id, value);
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
    if (CParamManagerWrapper* params = padParams(); params && id != 0)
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
    if (params && m_bankClipboard)
        params->setCurrentBankData(m_bankClipboard->parameterMap());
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

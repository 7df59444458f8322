// CMemAPIWrapper: the start-up read of the unit's memory and what depends
// on it (the sends withheld, Revert).
#include "CMemAPIWrapper.h"

#include "CMIDIOutput.h"
#include "CParamManagerWrapper.h"
#include "productconstants.h"

#include <QMutexLocker>

#include <memory>
#include <utility>

void CMemAPIWrapper::beginStartupRead()
{
    QList<int> items;
    for (int item = 0; item <= StateItem; ++item)
        items.append(item);
    m_startupRead.begin(items);
}

bool CMemAPIWrapper::requestMissing()
{
    bool ok = true;
    for (int item : m_startupRead.missing()) {
        if (item == StateItem)
            ok = requestCurrentState() && ok;
        else
            ok = requestBank(item / BanksPerMode, item % BanksPerMode) && ok;
    }
    return ok;
}

bool CMemAPIWrapper::withholds(int type) const
{
    switch (type) {
    case CMessageManagerWrapper::CurrentState:
        return m_startupRead.isUnknown(StateItem);
    case CMessageManagerWrapper::NormalBank:
    case CMessageManagerWrapper::FourVeloBank:
        return m_startupRead.isUnknown(bankItem(currentMode(), currentBank()));
    case CMessageManagerWrapper::AllBanks:
        for (int item = 0; item < StateItem; ++item) {
            if (m_startupRead.isUnknown(item))
                return true;
        }
        return false;
    default:
        return false;
    }
}

bool CMemAPIWrapper::sendBank(int mode, int bank)
{
    CMIDIOutput* port = outputPort(devicePortName);
    CMessageManager* manager = m_messageManager;
    CParamManagerWrapper* params = padParams();
    if (!port || !manager || !params)
        return false;
    const int type = mode == NormalMode ? CMessageManagerWrapper::NormalBank : CMessageManagerWrapper::FourVeloBank;
    const QVariantMap data{
        {CParamManager::key(mode), QVariantMap{{CParamManager::key(bank), params->bankData(mode, bank)}}}};
    int size = manager->messageSize(type);
    std::unique_ptr<uchar[]> buffer(new uchar[size_t(size)]);
    return manager->buildMessage(type, data, buffer.get(), &size) && port->send(buffer.get(), size);
}

void CMemAPIWrapper::revertToInitialState()
{
    if (!m_startupRead.hasUnread()) {
        restoreInitialState();
        sendWholeSet();
        return;
    }
    CParamManagerWrapper* params = padParams();
    if (!params)
        return;
    // Only what the unit gave goes back; the rest stays as it is, in the
    // model and in the unit.
    QList<std::pair<int, int>> banks;
    const bool state = !m_startupRead.isUnread(StateItem);
    {
        QMutexLocker lock(&m_mutex);
        QMutexLocker paramsLock(&params->mutex());
        for (int mode : {NormalMode, FourVeloMode}) {
            const QVariantMap initialBanks = m_initialParameters.value(CParamManager::key(mode)).toMap();
            for (int bank = 0; bank < BanksPerMode; ++bank) {
                if (m_startupRead.isUnread(bankItem(mode, bank)))
                    continue;
                params->setBankData(mode, bank, initialBanks.value(CParamManager::key(bank)).toMap());
                banks.append({mode, bank});
            }
        }
        if (state) {
            params->setModeMap(m_initialModeSelection);
            params->setBankMap(m_initialBankSelection);
            params->setPadMap(m_initialPadSelection);
            if (m_curveStore)
                m_curveStore->setParameterMap(m_initialCurve);
        }
        setModified(true);
    }
    notifyMode();
    for (const auto& [mode, bank] : std::as_const(banks))
        sendBank(mode, bank);
    if (state)
        sendMessage(devicePortName, CMessageManagerWrapper::CurrentState, 0);
}

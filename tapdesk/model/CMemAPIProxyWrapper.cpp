/*
 * Reads and changes the pad's current selections, and sets one parameter in all banks at once. A
 * change is stored in the memory first and then sent when the unit is online; if sending fails,
 * the old values are stored back and false is returned. Offline, the stored change alone counts as
 * success.
 */
#include "CMemAPIProxyWrapper.h"

#include "CMemAPIWrapper.h"
#include "CParamManagerWrapper.h"

#include <QMutexLocker>

CMemAPIProxyWrapper::CMemAPIProxyWrapper() = default;
CMemAPIProxyWrapper::~CMemAPIProxyWrapper() = default;

CMemAPIWrapper* CMemAPIProxyWrapper::padMemory() const
{
    return dynamic_cast<CMemAPIWrapper*>(memAPI());
}

int CMemAPIProxyWrapper::currentMode() const
{
    CMemAPIWrapper* mem = padMemory();
    return mem ? mem->currentMode() : 0;
}

int CMemAPIProxyWrapper::currentBank() const
{
    CMemAPIWrapper* mem = padMemory();
    // Without a pad memory the answer is 0, which is also a valid bank; the other getters fall
    // back the same way.
    return mem ? mem->currentBank() : 0;
}

int CMemAPIProxyWrapper::currentPad() const
{
    CMemAPIWrapper* mem = padMemory();
    return mem ? mem->currentPad() : 0;
}

int CMemAPIProxyWrapper::currentCurve() const
{
    CMemAPIWrapper* mem = padMemory();
    return mem ? mem->currentCurve() : 0;
}

// The common course of the four change methods, which differ only in the getter and setter they
// pass as member pointers.
template <typename Read, typename Store>
bool CMemAPIProxyWrapper::changeSelection(int value, bool send, Read read, Store store)
{
    CMemAPIWrapper* mem = padMemory();
    if (!mem)
        return true;
    const int old = (mem->*read)();
    // An unchanged value is neither stored nor sent again.
    if (value == old)
        return true;
    (mem->*store)(controllerID(), value);
    if (!mem->isOnline() || !send)
        return true;
    // The message is not given the new value, so the store has to come before it.
    const bool ok = mem->sendMessage(portName(), CMessageManagerWrapper::CurrentState, 0);
    // Going from bank 2 to 5, a failed send stores 2 again and reports false.
    if (!ok)
        (mem->*store)(controllerID(), old);
    return ok;
}

bool CMemAPIProxyWrapper::changeMode(int value, bool send)
{
    return changeSelection(value, send, &CMemAPIWrapper::currentMode, &CMemAPIWrapper::setCurrentMode);
}

bool CMemAPIProxyWrapper::changeBank(int value, bool send)
{
    return changeSelection(value, send, &CMemAPIWrapper::currentBank, &CMemAPIWrapper::setCurrentBank);
}

bool CMemAPIProxyWrapper::changePad(int value, bool send)
{
    return changeSelection(value, send, &CMemAPIWrapper::currentPad, &CMemAPIWrapper::setCurrentPad);
}

bool CMemAPIProxyWrapper::changeCurve(int value, bool send)
{
    return changeSelection(value, send, &CMemAPIWrapper::currentCurve, &CMemAPIWrapper::setCurveValue);
}

bool CMemAPIProxyWrapper::changeParamInAllBanks(int value)
{
    CMemAPIWrapper* mem = padMemory();
    CParamManagerWrapper* params = mem ? mem->padParams() : nullptr;
    const int id = controllerID();
    if (!params || id == 0)
        return true;
    // Every bank's own value, read in the same hold as the change.
    QVariantMap old;
    {
        // Both mutexes are held only for this block, so they are released before the message is
        // sent.
        QMutexLocker memoryLock(&mem->mutex());
        QMutexLocker paramsLock(&params->mutex());
        // Not the current mode's: nothing to store, and nothing to restore.
        if (!CMemAPIWrapper::isParamOfMode(params->currentMode(), id))
            return false;
        // Shaped {mode: {bank: {id: value}}}; it must be read before the next line overwrites the
        // values.
        old = params->paramInAllBanks(id);
        mem->setParamInAllBanks(id, value);
    }
    if (!mem->isOnline())
        return true;
    const bool ok = mem->sendMessage(portName(), CMessageManagerWrapper::EditTypeAllBanks, id);
    if (!ok) {
        // One hold for the whole restore, so that no thread taking this mutex finds only some
        // banks put back.
        QMutexLocker memoryLock(&mem->mutex());
        for (auto mode = old.cbegin(); mode != old.cend(); ++mode) {
            const QVariantMap banks = mode.value().toMap();
            // Each bank gets its own value back: if banks 0 and 1 held 40 and 52 and both were set
            // to 60, they return to 40 and 52.
            for (auto bank = banks.cbegin(); bank != banks.cend(); ++bank)
                mem->setParam(mode.key().toInt(), bank.key().toInt(), id,
                              bank.value().toMap().value(CParamManager::key(id)).toInt());
        }
    }
    return ok;
}

/*
 * Holds the parameter values as nested maps, mode to bank to id, next to the maps that record the
 * selected mode, bank and pad. The selection steers the "current" methods: the mode is read first,
 * and the bank is then looked up under that mode. Methods take m_mutex and then call others that
 * take it again, so the mutex has to allow repeated locking by one thread. Writes to parameter
 * values set m_modified; changes to the selection do not.
 */
#include "CParamManagerWrapper.h"

#include <QMutexLocker>

namespace {

// The value of a selection map's first entry and its key as numbers.
int firstValue(const QVariantMap& map)
{
    // An empty selection counts as 0, and so does a value that is not a number.
    return map.isEmpty() ? 0 : map.constBegin().value().toInt();
}

int firstKey(const QVariantMap& map)
{
    return map.isEmpty() ? 0 : map.constBegin().key().toInt();
}

} // namespace

CParamManagerWrapper::CParamManagerWrapper() = default;
CParamManagerWrapper::~CParamManagerWrapper() = default;

int CParamManagerWrapper::param(int mode, int bank, int id) const
{
    QMutexLocker lock(&m_mutex);
    // A missing mode or bank yields an empty map, so the chain ends in an invalid value and the
    // result is 0. A caller cannot tell that from a stored 0.
    const QVariant value = m_params.value(key(mode)).toMap().value(key(bank)).toMap().value(key(id));
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? n : 0;
}

void CParamManagerWrapper::setParam(int mode, int bank, int id, int value)
{
    QMutexLocker lock(&m_mutex);
    // In place: copying the mode's and the bank's maps for every value made
    // loading a whole set quadratic in its size.
    mapIn(mapIn(m_params[key(mode)])[key(bank)]).insert(key(id), value);
    m_modified = true;
}

void CParamManagerWrapper::setBankData(int mode, int bank, const QVariantMap& map)
{
    QMutexLocker lock(&m_mutex);
    // value() gives a copy, so the mode's map is changed and then stored back. The bank is
    // replaced as a whole: ids absent from the new map are gone, while the other banks stay.
    QVariantMap modeMap = m_params.value(key(mode)).toMap();
    modeMap.insert(key(bank), map);
    m_params.insert(key(mode), modeMap);
    m_modified = true;
}

QVariantMap CParamManagerWrapper::bankData(int mode, int bank) const
{
    QMutexLocker lock(&m_mutex);
    return m_params.value(key(mode)).toMap().value(key(bank)).toMap();
}

QVariantMap CParamManagerWrapper::currentBankData() const
{
    // Holding the lock across the three calls keeps another thread from changing the selection
    // between reading the mode, the bank and the data.
    QMutexLocker lock(&m_mutex);
    return bankData(currentMode(), currentBank());
}

void CParamManagerWrapper::setCurrentBankData(const QVariantMap& map)
{
    QMutexLocker lock(&m_mutex);
    setBankData(currentMode(), currentBank(), map);
}

void CParamManagerWrapper::setParamInAllBanks(int id, int value)
{
    QMutexLocker lock(&m_mutex);
    const QString modeKey = key(currentMode());
    if (m_params.contains(modeKey)) {
        QVariantMap modeMap = m_params.value(modeKey).toMap();
        // Reaches only banks already stored for the mode. With banks 0 and 3 present, those two
        // get the value and no others are created.
        for (auto it = modeMap.begin(); it != modeMap.end(); ++it) {
            QVariantMap bankMap = it.value().toMap();
            bankMap.insert(key(id), value);
            it.value() = bankMap;
        }
        m_params.insert(modeKey, modeMap);
    }
    m_modified = true;
}

QVariantMap CParamManagerWrapper::paramInAllBanks(int id) const
{
    // Returns {mode: {bank: {id: value}}} with a single id per bank, the shape
    // buildEditTypeAllBanks takes. A bank without the id contributes 0.
    QMutexLocker lock(&m_mutex);
    const int mode = currentMode();
    const QVariantMap modeMap = m_params.value(key(mode)).toMap();
    QVariantMap banks;
    for (auto it = modeMap.cbegin(); it != modeMap.cend(); ++it)
        banks.insert(it.key(), QVariantMap{{key(id), param(mode, it.key().toInt(), id)}});
    return QVariantMap{{key(mode), banks}};
}

void CParamManagerWrapper::setModeSelection(int id, int value)
{
    QMutexLocker lock(&m_mutex);
    // Replaces the value of the same id and leaves other ids in place. currentMode reads the entry
    // whose key sorts first, which need not be the one set last.
    m_modeSelection.insert(key(id), value);
}

void CParamManagerWrapper::setBankSelection(int mode, int id, int value)
{
    QMutexLocker lock(&m_mutex);
    // Selections are kept per mode, so changing the mode brings back the bank chosen there
    // earlier.
    QVariantMap modeMap = m_bankSelection.value(key(mode)).toMap();
    modeMap.insert(key(id), value);
    m_bankSelection.insert(key(mode), modeMap);
}

void CParamManagerWrapper::setPadSelection(int id, int value)
{
    QMutexLocker lock(&m_mutex);
    m_padSelection.insert(key(id), value);
}

void CParamManagerWrapper::setModeMap(const QVariantMap& map)
{
    QMutexLocker lock(&m_mutex);
    m_modeSelection = map;
}

void CParamManagerWrapper::setBankMap(const QVariantMap& map)
{
    QMutexLocker lock(&m_mutex);
    m_bankSelection = map;
}

void CParamManagerWrapper::setPadMap(const QVariantMap& map)
{
    QMutexLocker lock(&m_mutex);
    m_padSelection = map;
}

QVariantMap CParamManagerWrapper::modeMap() const
{
    QMutexLocker lock(&m_mutex);
    return m_modeSelection;
}

QVariantMap CParamManagerWrapper::bankMap() const
{
    QMutexLocker lock(&m_mutex);
    return m_bankSelection;
}

QVariantMap CParamManagerWrapper::padMap() const
{
    QMutexLocker lock(&m_mutex);
    return m_padSelection;
}

int CParamManagerWrapper::currentMode() const
{
    QMutexLocker lock(&m_mutex);
    return firstValue(m_modeSelection);
}

int CParamManagerWrapper::currentModeId() const
{
    QMutexLocker lock(&m_mutex);
    // The key of the first entry is the id of the selection, and its value is what currentMode
    // returns.
    return firstKey(m_modeSelection);
}

int CParamManagerWrapper::currentBank() const
{
    QMutexLocker lock(&m_mutex);
    return firstValue(m_bankSelection.value(key(currentMode())).toMap());
}

int CParamManagerWrapper::currentBankId() const
{
    QMutexLocker lock(&m_mutex);
    return firstKey(m_bankSelection.value(key(currentMode())).toMap());
}

int CParamManagerWrapper::currentPad() const
{
    QMutexLocker lock(&m_mutex);
    return firstValue(m_padSelection);
}

int CParamManagerWrapper::currentPadId() const
{
    QMutexLocker lock(&m_mutex);
    return firstKey(m_padSelection);
}

int CParamManagerWrapper::selectedBank(int mode, int id) const
{
    QMutexLocker lock(&m_mutex);
    // Looks up the given mode and id directly, independent of the current mode, and gives 0 when
    // nothing is stored.
    return m_bankSelection.value(key(mode)).toMap().value(key(id)).toInt();
}

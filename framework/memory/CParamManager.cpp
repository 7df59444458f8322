/*
 * Keeps a parameter set as a map from decimal-text ids to variants, copying whole sets in and out
 * under the mutex.
 */
#include "CParamManager.h"

#include <QMutexLocker>

CParamManager::CParamManager() = default;
CParamManager::~CParamManager() = default;

int CParamManager::parameter(int id) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_params.constFind(key(id));
    if (it == m_params.cend())
        return 0;
    bool ok = false;
    const int value = it->toInt(&ok);
    return ok ? value : 0;
}

void CParamManager::setParameter(int id, int value)
{
    QMutexLocker lock(&m_mutex);
    m_params.insert(key(id), value);
    m_modified = true;
}

void CParamManager::setParameterMap(const QVariantMap& map)
{
    QMutexLocker lock(&m_mutex);
    m_params = map;
    m_modified = true;
}

QVariantMap CParamManager::parameterMap() const
{
    QMutexLocker lock(&m_mutex);
    return m_params;
}

QVariantMap& CParamManager::mapIn(QVariant& variant)
{
    if (variant.metaType() != QMetaType::fromType<QVariantMap>())
        variant = QVariantMap(variant.toMap());
    // data() detaches shared storage, so writing through the reference leaves other copies of the
    // variant alone. No lock is taken here: a caller changing m_params must hold the mutex.
    return *static_cast<QVariantMap*>(variant.data());
}

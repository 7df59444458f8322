/*
 * Keeps the settings as a map of maps, the outer key being the knob and the inner one the
 * setting's id, both turned to text by key(); readers get a copied value or map and writers change
 * the inner map in place, all under one lock.
 */
#include "CParamManagerWrapper.h"

#include "quickcontrol.h"

#include <QMutexLocker>

CParamManagerWrapper::CParamManagerWrapper() = default;
CParamManagerWrapper::~CParamManagerWrapper() = default;

int CParamManagerWrapper::param(int knob, int id) const
{
    QMutexLocker lock(&m_mutex);
    return m_params.value(key(knob)).toMap().value(key(id), 0).toInt();
}

QVariantMap CParamManagerWrapper::knobData(int knob) const
{
    QMutexLocker lock(&m_mutex);
    return m_params.value(key(knob)).toMap();
}

void CParamManagerWrapper::setParam(int knob, int id, int value)
{
    QMutexLocker lock(&m_mutex);
    // In place: copying the knob's map for every value made loading a whole
    // set quadratic in its size.
    mapIn(m_params[key(knob)]).insert(key(id), value);
    m_modified = true;
}

void CParamManagerWrapper::setKnobData(int knob, const QVariantMap& given)
{
    QMutexLocker lock(&m_mutex);
    QVariantMap& map = mapIn(m_params[key(knob)]);
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        bool ok = false;
        const int id = it.key().toInt(&ok);
        if (!ok || !qc::isSettingId(id))
            continue;
        // The id is rebuilt for the target: for knob 2, a value given under 1205 has kind (1205 -
        // 1000) / 100 = 2 and lands on 1202.
        map.insert(key(qc::parameterId(qc::kindOf(id), knob)), it.value().toInt());
    }
    m_modified = true;
}

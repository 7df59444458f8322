// The VRX-QC's parameter set: {knob: {id: value}} for the eight knobs and
// their five settings (ids 1100-1507). Knob positions never live here.
// Keys are decimal text; every operation holds the recursive mutex for its
// whole read-modify-write, and every write marks the set modified.
#pragma once

#include "CParamManager.h"

#include <QVariantMap>

class CParamManagerWrapper : public CParamManager {
public:
    CParamManagerWrapper();
    ~CParamManagerWrapper() override;

    // 0 when absent.
    int param(int knob, int id) const;
    // A copy of the knob's map (empty when absent).
    QVariantMap knobData(int knob) const;
    void setParam(int knob, int id, int value);
    // Stores each given value as the same setting of this knob: a value
    // under 1200 + j (knob j's channel) lands on 1200 + knob. Settings the
    // given map does not name keep their value; entries that are no knob
    // setting are left out.
    void setKnobData(int knob, const QVariantMap& given);
};

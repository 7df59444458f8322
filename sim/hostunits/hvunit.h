// A VRX-HV as the host sees it at the MIDI level: one cable; an endless knob
// (relative controller 60) with its push button, four function keys, three
// mode keys, Lock and two browse keys, each key with an LED.
#pragma once

#include "unitbase.h"

namespace sim::hostunits {

class HVUnit final : public UnitBase {
public:
    ~HVUnit() override { detach(); }
    enum Key {
        kF1 = 54,
        kHV = 120,
        kBrowseLeft = 48,
        kBrowseRight = 49,
        kVolume = 117,
        kLock = 119,
        kJog = 118,
        kKnobButton = 58,
    };
    enum { kKnob = 60 };

    explicit HVUnit(host::SimHost& host, int unit = 1) : UnitBase(host, "Corvale VRX-HV", unit, 1, 1) {}
    void turnKnob(int steps) { turn(kKnob, steps); }
};

} // namespace sim::hostunits
